// The columns of the timer table, the passing log, the shown result on the Results page and the
// lap log at 1920 x 1080, offscreen: each shown caption and cell text, as the view draws it, fits
// its column for a run of ten realistic names and for a long one; the name column takes what the
// others leave of the view; a new run sizes them again, while a column the operator sized by
// dragging its edge keeps that width. Pictures of the pages are kept in the build folder
// (tests/screenshots/).

#include "tests/timing/RaceClockTestKit.h"
#include "tests/timing/TwelveKartRun.h"
#include "timing/dialogs/CLapLogDialog.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <string>
#include <vector>

#include <sys/stat.h>

using namespace raceclock;
using eventpump::kNow;

namespace
{

struct SDriver
{
    const char* number;
    const char* firstname;
    const char* surname;
};

// Names as a race day brings them, and one transponder no competitor holds.
const SDriver kDrivers[] = {
    {"1001", "Annika", "Lindqvist-Bergström"},
    {"", "(Transponder 9912345)", ""},
    {"1003", "Maximilian", "von Hohenstein-Ebersberg"},
    {"1004", "Jean-Baptiste", "Delacroix"},
    {"1005", "Siobhán", "Ní Dhomhnaill"},
    {"1006", "Aleksandr", "Kuznetsov"},
    {"1007", "Ngozi", "Okonkwo-Adeyemi"},
    {"1008", "Mateusz", "Wiśniewski"},
    {"1009", "Kristóf", "Szabó-Nagy"},
    {"1010", "Oliver", "Smith"},
};

// The lap record of driver i after some laps of a qualify: lap times around 31 s.
CLapRecord Record(unsigned i, const SDriver& driver)
{
    CLapRecord record;
    record.competitor.number = driver.number;
    record.competitor.firstname = driver.firstname;
    record.competitor.surname = driver.surname;
    record.competitor.transponder_1 = CString::fromUInt(9912345 + i);
    record.competitor.nationality = "FIN";
    record.ruid = i + 1;
    record.pos = i + 1;
    record.grid = i + 1;
    record.lap = 12 - i / 3;
    record.laptime = 31179 + 117 * i;
    record.bestlap = 5;
    record.bestlaptime = 30874 + 93 * i;
    record.secondbestlaptime = 30911 + 101 * i;
    record.diff = 1234 * i;
    record.gap = 345 * i;
    record.onTrack = true;
    record.startReference = kNow - 400000;
    record.time = kNow - 400000 + 376543 + 811 * i;
    record.timestamp = kNow + i;
    return record;
}

std::vector<CLapRecord> TenRecords()
{
    std::vector<CLapRecord> records;
    for (unsigned i = 0; i < sizeof kDrivers / sizeof kDrivers[0]; ++i)
        records.push_back(Record(i, kDrivers[i]));
    return records;
}

// The width a cell of the view needs so that nothing of it is elided: its text in the view's
// font, its picture, and the item margins Qt's delegate keeps on either side.
int NeededWidth(const QTableView* view, const QModelIndex& index)
{
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    int width = QFontMetrics(view->font()).horizontalAdvance(index.data(Qt::DisplayRole).toString()) + margin;
    const QVariant picture = index.data(Qt::DecorationRole);
    if (picture.canConvert<QPixmap>() && !picture.value<QPixmap>().isNull())
        width += picture.value<QPixmap>().width() + margin;
    else if (picture.canConvert<QImage>() && !picture.value<QImage>().isNull())
        width += picture.value<QImage>().width() + margin;
    else if (picture.canConvert<QIcon>() && !picture.value<QIcon>().isNull())
        width += view->iconSize().width() + margin;
    return width;
}

// "caption: text" of every shown cell whose text is cut, "caption" of a cut caption.
std::vector<std::string> CutCells(CTableEditor* table)
{
    const QTableView* view = table->GetTableView();
    const QHeaderView* header = view->horizontalHeader();
    std::vector<std::string> cut;
    for (int section = 0; section < header->count(); ++section)
    {
        if (header->isSectionHidden(section))
            continue;
        const QString caption = view->model()->headerData(section, Qt::Horizontal).toString();
        if (QFontMetrics(header->font()).horizontalAdvance(caption) > header->sectionSize(section))
            cut.push_back(caption.toStdString());
        for (int row = 0; row < view->model()->rowCount(); ++row)
        {
            const QModelIndex index = view->model()->index(row, section);
            if (NeededWidth(view, index) > header->sectionSize(section))
                cut.push_back(caption.toStdString() + ": " + index.data().toString().toStdString() + " (" +
                              std::to_string(NeededWidth(view, index)) + " > " +
                              std::to_string(header->sectionSize(section)) + ")");
        }
    }
    return cut;
}

// The section whose caption this is, -1 when none is shown.
int Section(CTableEditor* table, const char* caption)
{
    const QHeaderView* header = table->GetTableView()->horizontalHeader();
    for (int section = 0; section < header->count(); ++section)
        if (!header->isSectionHidden(section) &&
            table->GetTableView()->model()->headerData(section, Qt::Horizontal).toString() == caption)
            return section;
    return -1;
}

// The width of the widest caption or cell of the section, as CutCells measures them.
int WidestText(CTableEditor* table, int section)
{
    const QTableView* view = table->GetTableView();
    const QHeaderView* header = view->horizontalHeader();
    int widest = QFontMetrics(header->font()).horizontalAdvance(
        view->model()->headerData(section, Qt::Horizontal).toString());
    for (int row = 0; row < view->model()->rowCount(); ++row)
    {
        const QModelIndex index = view->model()->index(row, section);
        widest = std::max(widest, NeededWidth(view, index));
        // A cell drawn by a widget of its own (the gaps) needs what the widget asks for.
        if (const QWidget* widget = view->indexWidget(index))
            widest = std::max(widest, widget->sizeHint().width());
    }
    return widest;
}

// Qt's header margins and sort indicator room on top of a text.
int Slack(const QTableView* view)
{
    const QHeaderView* header = view->horizontalHeader();
    return 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
           view->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 16;
}

// Every shown section is at most a little wider than its widest text, but the name one, which
// takes what the others leave of the view; when they need more than the view, the view scrolls
// and the name has no room to spare either.
void ExpectNameTakesTheRest(CTableEditor* table)
{
    const QTableView* view = table->GetTableView();
    const QHeaderView* header = view->horizontalHeader();
    const int name = Section(table, "Name");
    ASSERT_GE(name, 0);
    const int slack = Slack(view);
    int last = -1;
    for (int visual = 0; visual < header->count(); ++visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            last = header->logicalIndex(visual);
    for (int section = 0; section < header->count(); ++section)
    {
        if (header->isSectionHidden(section) || section == name)
            continue;
        // The last section, which the header stretches, keeps at least the header's default length.
        const int allowed = WidestText(table, section) + slack;
        EXPECT_LE(header->sectionSize(section),
                  section == last ? std::max(allowed, header->defaultSectionSize()) : allowed)
            << view->model()->headerData(section, Qt::Horizontal).toString().toStdString();
    }
    const int others = header->length() - header->sectionSize(name);
    if (others + WidestText(table, name) + slack < view->viewport()->width())
    {
        EXPECT_EQ(view->viewport()->width(), header->length());
        EXPECT_EQ(view->viewport()->width() - others, header->sectionSize(name));
    }
    else
        EXPECT_LE(header->sectionSize(name), WidestText(table, name) + slack);
}

void KeepPicture(QWidget* widget, const char* name)
{
    const std::string folder = std::string(LW_TEST_BINARY_DIR) + "/screenshots";
    mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(widget->grab().save(QString::fromStdString(folder + "/" + name), "PNG"));
}

// The operator drags the right edge of the section by dx pixels.
void DragEdge(CTableEditor* table, int section, int dx)
{
    QHeaderView* header = table->GetTableView()->horizontalHeader();
    QWidget* area = header->viewport();
    const QPoint edge(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                      header->height() / 2);
    const QPoint to = edge + QPoint(dx, 0);
    QMouseEvent press(QEvent::MouseButtonPress, edge, area->mapToGlobal(edge), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(area, &press);
    QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, area->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(area, &release);
}

class CColumnWidthsTest : public CClockTest
{
public:
    void SetUp() override
    {
        CClockTest::SetUp();
        window->resize(1920, 1080);
        window->show();
        ShowPage("tabTimer");
        ui().logPanel->setCurrentIndex(0);
        QCoreApplication::processEvents();
    }

    void SetRecords(const std::vector<CLapRecord>& list, unsigned long long raceTime)
    {
        CArray<CLapRecord> records;
        for (const CLapRecord& record : list)
            records.Append(record, 1);
        app().raceState.SetLapRecords(records);
        CEnterScope lock(app().raceState, "test");
        app().raceState.raceTime = raceTime;
    }
    CTableEditor* Timer() { return ui().timer; }
};

} // namespace

TEST_F(CColumnWidthsTest, TenRealisticNamesAndTheirTimesAreShownWhole)
{
    ASSERT_EQ(QSize(1920, 1080), window->size());
    SetRecords(TenRecords(), kNow + 20);
    app().updateLiveTiming();
    ASSERT_EQ(10u, Timer()->GetRowCount());
    // The table formats its times with minutes: a 31.179 s lap reads 00:31:179.
    const QModelIndex lap = Timer()->GetTableView()->model()->index(0, Section(Timer(), "Lap time"));
    EXPECT_EQ(QString("00:31:179"), lap.data().toString());
    EXPECT_EQ(std::vector<std::string>(), CutCells(Timer()));
    // A picture for a person to look at, kept in the build folder; nothing compares its pixels.
    const std::string folder = std::string(LW_TEST_BINARY_DIR) + "/screenshots";
    mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(window->grab().save(QString::fromStdString(folder + "/timer-1920x1080.png"), "PNG"));
}

TEST_F(CColumnWidthsTest, LaterValuesWidenAColumnAndANewRunSizesThemAgainButTheOperatorsWidth)
{
    SetRecords(TenRecords(), kNow + 20);
    app().updateLiveTiming();
    ASSERT_EQ(std::vector<std::string>(), CutCells(Timer()));

    // A longer total time in the same run.
    std::vector<CLapRecord> later = TenRecords();
    later[3].time += 3600000;
    later[3].timestamp = kNow + 100;
    SetRecords(later, kNow + 100);
    app().updateLiveTiming();
    EXPECT_EQ(std::vector<std::string>(), CutCells(Timer()));

    // The operator makes the name column narrower by hand.
    const int name = Section(Timer(), "Name");
    ASSERT_GE(name, 0);
    const int before = Timer()->GetTableView()->horizontalHeader()->sectionSize(name);
    DragEdge(Timer(), name, -40);
    const int own = Timer()->GetTableView()->horizontalHeader()->sectionSize(name);
    ASSERT_EQ(before - 40, own);

    // The next run, fewer karts with a longer name: the columns follow it, the name keeps its width.
    std::vector<CLapRecord> next = {Record(0, {"7", "Bartholomew-Alexander", "Featherstonehaugh"}),
                                    Record(1, {"8", "Li", "Na"})};
    next[0].laptime = 1000 * 60 * 2 + 3456;
    SetRecords(next, kNow + 200);
    app().updateLiveTiming();
    ASSERT_EQ(2u, Timer()->GetRowCount());
    EXPECT_EQ(own, Timer()->GetTableView()->horizontalHeader()->sectionSize(name));
    std::vector<std::string> cut = CutCells(Timer());
    ASSERT_EQ(1u, cut.size());
    EXPECT_EQ(0u, cut[0].find("Name: Bartholomew-Alexander Featherstonehaugh")) << cut[0];
}

TEST_F(CColumnWidthsTest, TheOperatorsWidthIsKeptInTheSettings)
{
    SetRecords(TenRecords(), kNow + 20);
    app().updateLiveTiming();
    const int name = Section(Timer(), "Name");
    DragEdge(Timer(), name, 25);
    const int own = Timer()->GetTableView()->horizontalHeader()->sectionSize(name);
    Timer()->SaveSettings();

    // As at the next start: the stored state back, then a run of its own.
    Timer()->on_resetToDefaults_clicked();
    Timer()->LoadSettings(false);
    SetRecords({Record(0, {"7", "Li", "Na"})}, kNow + 200);
    app().updateLiveTiming();
    EXPECT_EQ(own, Timer()->GetTableView()->horizontalHeader()->sectionSize(name));
    EXPECT_EQ(std::vector<std::string>(), CutCells(Timer()));
}

TEST_F(CColumnWidthsTest, ThePassingLogShowsItsTimesAndEventsWhole)
{
    Click("start");
    for (unsigned i = 0; i < 10; ++i)
    {
        clock.Advance(3100);
        Queue(Passing(9912345 + i, clock.NowMs()));
    }
    Pump();
    CTableEditor* log = ui().log->GetTableEditor();
    ASSERT_GE(log->GetRowCount(), 10u);
    EXPECT_EQ(std::vector<std::string>(), CutCells(log));
}

TEST_F(CColumnWidthsTest, ALongNameAndLongTimesAreShownWhole)
{
    std::vector<CLapRecord> records = TenRecords();
    records[4] = Record(4, {"1005", "Anna-Maria Leopoldine", "Lindqvist-Bergström af Hohenzollern"});
    records[6].time += 3600000;
    SetRecords(records, kNow + 20);
    app().updateLiveTiming();
    QCoreApplication::processEvents();
    EXPECT_EQ(std::vector<std::string>(), CutCells(Timer()));
    ExpectNameTakesTheRest(Timer());
    KeepPicture(window.get(), "timer-long-name-1920x1080.png");
}

TEST_F(CColumnWidthsTest, TheShownResultOnTheResultsPageIsShownWhole)
{
    ShowPage("tabResults");
    QCoreApplication::processEvents();
    std::vector<CLapRecord> records = TenRecords();
    records[0].time += 3 * 3600000;
    CArray<CLapRecord> list;
    for (const CLapRecord& record : records)
        list.Append(record, 1);
    app().shownRaceState.Clear();
    app().shownRaceState.name = CString("Sunday");
    app().shownRaceState.SetLapRecords(list);
    app().showSelectedRace();
    QCoreApplication::processEvents();
    CTableEditor* shown = ui().selectedResult;
    ASSERT_EQ(10u, shown->GetRowCount());
    EXPECT_EQ(std::vector<std::string>(), CutCells(shown));
    ExpectNameTakesTheRest(shown);
    KeepPicture(window.get(), "results-1920x1080.png");
}

TEST_F(CColumnWidthsTest, TheShownResultKeepsTheWidthsTheOperatorStored)
{
    ShowPage("tabResults");
    app().shownRaceState.Clear();
    CArray<CLapRecord> list;
    for (const CLapRecord& record : TenRecords())
        list.Append(record, 1);
    app().shownRaceState.SetLapRecords(list);
    app().showSelectedRace();
    QCoreApplication::processEvents();
    CTableEditor* shown = ui().selectedResult;
    const int name = Section(shown, "Name");
    ASSERT_GE(name, 0);
    // Set up by hand and stored (the setup's Done): shown again with the stored widths.
    shown->GetTableView()->horizontalHeader()->resizeSection(name, 123);
    shown->on_setup_clicked();
    shown->GetTableView()->horizontalHeader()->resizeSection(name, 123);
    shown->on_done_clicked();
    app().showSelectedRace();
    QCoreApplication::processEvents();
    EXPECT_EQ(123, shown->GetTableView()->horizontalHeader()->sectionSize(name));
}

TEST_F(CColumnWidthsTest, TheLapLogDialogShowsItsEntriesWhole)
{
    std::vector<scenario::SKart> karts = twelvekarts::kKarts;
    karts[3].surname = "David Lindqvist-Bergström";
    karts[7].surname = "Maximilian von Hohenstein-Ebersberg";
    scenario::CRun run(karts);
    run.RunAll(twelvekarts::Race(3));
    CLapLogDialog dialog(&run.state, nullptr, app().selectedResultColumns, window.get());
    dialog.timer().stop();
    dialog.setWindowState(Qt::WindowNoState);
    dialog.resize(1920, 1080);
    dialog.show();
    QCoreApplication::processEvents();
    CTableEditor* log = dialog.table();
    ASSERT_GT(log->GetRowCount(), 40u);
    EXPECT_EQ(std::vector<std::string>(), CutCells(log));
    ExpectNameTakesTheRest(log);
    const int name = Section(log, "Name");
    EXPECT_GT(log->GetTableView()->horizontalHeader()->sectionSize(name),
              WidestText(log, name) + Slack(log->GetTableView()));
    KeepPicture(&dialog, "laplog-1920x1080.png");
    // A narrower dialog and the full width again: the name column follows, the others stay whole.
    for (int width : {1300, 1920})
    {
        dialog.resize(width, 1080);
        QCoreApplication::processEvents();
        EXPECT_EQ(std::vector<std::string>(), CutCells(log)) << width;
        ExpectNameTakesTheRest(log);
    }
}
