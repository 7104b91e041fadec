// The columns of the timer table and of the passing log at 1920 x 1080, offscreen: each shown cell's
// text, as the view draws it, fits its column for a run of ten realistic names; a new run sizes
// them again, while a column the operator sized by dragging its edge keeps that width. A picture
// of the Timer page is kept in the build folder (tests/screenshots/).

#include "tests/timing/RaceClockTestKit.h"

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

// "caption: text" of every shown cell whose text is cut.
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
