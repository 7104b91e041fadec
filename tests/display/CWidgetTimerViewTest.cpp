// The display's result table: races played through the race engine on a timing-side state and
// handed to the display's state as the data client hands it, then read off the table's model.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableEditorModel.h"
#include "display/panels/CWidgetTimerView.h"
#include "tests/base/LogCapture.h"
#include "tests/race/RaceTestKit.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <set>

using namespace monitortest;

namespace
{

class CWidgetTimerViewTest : public CMonitorTest
{
protected:
    void TearDown() override
    {
        panels.clear();
        CMonitorTest::TearDown();
    }

    CWidgetTimerView& Panel(bool live = true)
    {
        panels.emplace_back(new CWidgetTimerView(&display, &folders, live, nullptr));
        CWidgetTimerView& panel = *panels.back();
        testers.emplace_back(new QAbstractItemModelTester(&Model(panel), QAbstractItemModelTester::FailureReportingMode::Warning));
        return panel;
    }
    static CTableEditorModel& Model(CWidgetTimerView& panel) { return panel.tableEditor()->GetModel(); }

    // What the client does with a received state: stream form written, read, merged.
    void Hand()
    {
        CByteArray bytes = kit.state.toByteArray(0, false);
        CRaceState received;
        CStream in(&bytes, 0);
        ASSERT_TRUE(received.Read(in));
        display.UpdateDeltaState(received);
    }

    static std::string Cell(CWidgetTimerView& panel, int row, const char* column)
    {
        CTableEditorModel& model = Model(panel);
        const int c = panel.tableEditor()->GetColumns().IndexOf(CString(column));
        EXPECT_GE(c, 0) << column;
        return model.data(model.index(row, c), Qt::DisplayRole).toString().toStdString();
    }
    static std::vector<std::string> Column(CWidgetTimerView& panel, const char* column)
    {
        std::vector<std::string> cells;
        for (unsigned row = 0; row < panel.tableEditor()->GetRowCount(); ++row)
            cells.push_back(Cell(panel, row, column));
        return cells;
    }

    // Karts 1 to 3 start, then cross in the order and at the times given (ms after T0).
    void Start(unsigned karts = 3)
    {
        kit.Command(1000, CEvent::RunStart);
        for (unsigned k = 1; k <= karts; ++k)
            kit.Pass(2000 + k * 100, k);
    }

    kit::CKit kit;
    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    std::vector<std::unique_ptr<CWidgetTimerView>> panels;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(CWidgetTimerViewTest, BeforeAnyDataTheTableIsEmptyUnderTheWaitingTitle)
{
    CWidgetTimerView& panel = Panel();
    EXPECT_EQ("CWidgetTimerView", panel.objectName().toStdString());
    EXPECT_EQ("timer", panel.tableEditor()->objectName().toStdString());
    EXPECT_EQ(QSize(400, 300), panel.size());
    panel.UpdateView();
    EXPECT_EQ(0u, panel.tableEditor()->GetRowCount());
    EXPECT_EQ("Waiting data from server ...", Utf8(Model(panel).GetTitle()));
}

TEST_F(CWidgetTimerViewTest, LapsLapTimesAndBestsFollowTheScriptedTimesAndPosCountsRows)
{
    CWidgetTimerView& panel = Panel();
    Start();
    // Lap times per kart: 1: 60.0, 58.5; 2: 61.2, 62.0; 3: 65.0 (one lap only).
    kit.Pass(2100 + 60000, 1);
    kit.Pass(2200 + 61200, 2);
    kit.Pass(2300 + 65000, 3);
    kit.Pass(2100 + 60000 + 58500, 1);
    kit.Pass(2200 + 61200 + 62000, 2);
    Hand();
    panel.UpdateView();
    ASSERT_EQ(3u, panel.tableEditor()->GetRowCount());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(panel, "pos"));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(panel, "number"));
    EXPECT_EQ((std::vector<std::string>{"2", "2", "1"}), Column(panel, "lap"));
    EXPECT_EQ((std::vector<std::string>{"00:58:500", "01:02:000", "01:05:000"}), Column(panel, "laptime"));
    EXPECT_EQ((std::vector<std::string>{"00:58:500", "01:01:200", "01:05:000"}), Column(panel, "bestlaptime"));
    EXPECT_EQ((std::vector<std::string>{"2", "1", "1"}), Column(panel, "bestlap"));
}

// Unknown karts all carry "(Transponder N)", which the narrow name column cuts to the same
// "(Tra...": the summary names them by their transponder; a known kart keeps its name.
TEST_F(CWidgetTimerViewTest, UnknownKartsAreNamedByTheirTransponderAndKnownOnesByTheirName)
{
    CWidgetTimerView& panel = Panel(true);
    Start(1);
    kit.PlainPass(2500, 4711001);
    kit.PlainPass(2600, 4711002);
    kit.Pass(2100 + 60000, 1);
    Hand();
    panel.UpdateView();
    ASSERT_EQ(3u, panel.tableEditor()->GetRowCount());
    const std::vector<std::string> names = Column(panel, "name_fs");
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "4711001"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "4711002"));
    EXPECT_EQ(0, std::count_if(names.begin(), names.end(),
                               [](const std::string& name) { return name.find("Transponder") != std::string::npos; }));
    const std::string known = Cell(panel, 0, "name_fs");
    EXPECT_FALSE(known.empty());
    EXPECT_EQ(std::string::npos, known.find("4711")) << known;
    // The previous run's summary names them alike.
    kit.Command(2100 + 70000, CEvent::RunStop);
    Hand();
    CWidgetTimerView& previous = Panel(false);
    previous.UpdateView();
    const std::vector<std::string> stopped = Column(previous, "name_fs");
    EXPECT_EQ(1, std::count(stopped.begin(), stopped.end(), "4711001")) << stopped.size();
}

TEST_F(CWidgetTimerViewTest, OnePassingRewritesOnlyTheRowsThatChanged)
{
    CWidgetTimerView& panel = Panel();
    Start();
    kit.Pass(2100 + 60000, 1);
    kit.Pass(2200 + 61000, 2);
    kit.Pass(2300 + 62000, 3);
    Hand();
    panel.UpdateView();
    QSignalSpy changed(&Model(panel), &QAbstractItemModel::dataChanged);
    // The leader laps again and keeps its place: only its row.
    kit.Pass(2100 + 60000 + 60000, 1);
    Hand();
    panel.UpdateView();
    std::set<int> rows;
    for (const QList<QVariant>& signal : changed)
    {
        const QModelIndex from = signal.at(0).toModelIndex();
        const QModelIndex to = signal.at(1).toModelIndex();
        for (int r = from.row(); r <= to.row(); ++r)
            rows.insert(r);
    }
    EXPECT_EQ((std::set<int>{0}), rows);
    EXPECT_EQ("2", Cell(panel, 0, "lap"));
    // Nothing new: nothing done.
    changed.clear();
    panel.UpdateView();
    EXPECT_EQ(0, changed.count());
}

TEST_F(CWidgetTimerViewTest, ARecordWithChangeStampZeroStaysBlank)
{
    CWidgetTimerView& panel = Panel();
    Start(2);
    kit.state.ClearLapRecordTimeStamps();
    CLapRecord record;
    ASSERT_TRUE(kit.state.GetLapRecord(1, record));
    record.timestamp = 0;
    kit.state.SetLapRecord(1, record);
    kit.Pass(2100 + 60000, 1);
    Hand();
    // The display keeps the stamps it received.
    CLapRecord shown;
    ASSERT_TRUE(display.GetLapRecord(1, shown));
    ASSERT_EQ(0u, shown.timestamp);
    panel.UpdateView();
    ASSERT_EQ(2u, panel.tableEditor()->GetRowCount());
    EXPECT_EQ("1", Cell(panel, 0, "number"));
    EXPECT_EQ("", Cell(panel, 1, "number"));
}

TEST_F(CWidgetTimerViewTest, ANewRunNumberIsLoggedAndRebuildsTheTable)
{
    CLogCapture log;
    CWidgetTimerView& panel = Panel();
    kit.state.runNumber = 3; // the start makes it run 4
    Start();
    Hand();
    panel.UpdateView();
    ASSERT_EQ(4u, display.runNumber);
    ASSERT_EQ(3u, panel.tableEditor()->GetRowCount());
    kit.Command(80000, CEvent::RunStop);
    kit.state.ClearLapRecords();
    kit.Command(90000, CEvent::RunStart);
    kit.state.runNumber = 5;
    kit.Pass(91000, 7);
    Hand();
    QSignalSpy reset(&Model(panel), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&Model(panel), &QAbstractItemModel::rowsRemoved);
    panel.UpdateView();
    bool logged = false;
    for (const std::string& line : CLogCapture::Texts())
        logged = logged || line.find("Run number updated from 4 to 5") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_GT(reset.count() + removed.count(), 0);
    EXPECT_EQ((std::vector<std::string>{"7"}), Column(panel, "number"));
}

TEST_F(CWidgetTimerViewTest, ARemovedCompetitorRebuildsWhileRunningButNotAfterTheStop)
{
    CWidgetTimerView& panel = Panel();
    Start();
    Hand();
    panel.UpdateView();
    ASSERT_EQ(3u, panel.tableEditor()->GetRowCount());
    // Running: kart 3 taken out and the whole state handed again; the table is rebuilt.
    ASSERT_TRUE(kit.state.RemoveCompetitorRecord(kit.Rec(3)));
    kit.Pass(2100 + 60000, 1);
    display.ClearLapRecords();
    Hand();
    ASSERT_EQ(2u, display.GetLapRecordCount());
    QSignalSpy reset(&Model(panel), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&Model(panel), &QAbstractItemModel::rowsRemoved);
    panel.UpdateView();
    EXPECT_GT(reset.count() + removed.count(), 0);
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Column(panel, "number"));
    // Stopped: a stopped state merges no records, so the display's own state loses one.
    kit.Command(70000, CEvent::RunStop);
    Hand();
    panel.UpdateView();
    {
        CEnterScope hold(display, "test");
        display.RemoveLapRecord(1);
        display.raceTime += 1;
    }
    ASSERT_EQ(1u, display.GetLapRecordCount());
    panel.UpdateView();
    EXPECT_EQ(2u, panel.tableEditor()->GetRowCount());
    EXPECT_EQ("1", Cell(panel, 0, "number"));
}

TEST_F(CWidgetTimerViewTest, ThePreviousRunTableChangesOnlyOnceWhenTheRunStops)
{
    CWidgetTimerView& panel = Panel(false);
    kit.state.runNumber = 2; // the start makes it run 3
    Start();
    kit.Pass(2100 + 60000, 1);
    Hand();
    panel.UpdateView();
    EXPECT_EQ(0u, panel.tableEditor()->GetRowCount());
    kit.Command(70000, CEvent::RunStop);
    Hand();
    panel.UpdateView();
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(panel, "number"));
    EXPECT_EQ("1", Cell(panel, 0, "lap"));
    QSignalSpy reset(&Model(panel), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&Model(panel), &QAbstractItemModel::dataChanged);
    panel.UpdateView();
    EXPECT_EQ(0, reset.count());
    EXPECT_EQ(0, changed.count());
    // The next run leaves it in place until it stops in turn.
    kit.state.ClearLapRecords();
    kit.Command(90000, CEvent::RunStart);
    kit.state.runNumber = 4;
    kit.Pass(91000, 9);
    Hand();
    panel.UpdateView();
    EXPECT_EQ(3u, panel.tableEditor()->GetRowCount());
    kit.Command(95000, CEvent::RunStop);
    Hand();
    panel.UpdateView();
    EXPECT_EQ((std::vector<std::string>{"9"}), Column(panel, "number"));
}

TEST_F(CWidgetTimerViewTest, FlagsShowTheirLabelsAndUnknownValuesTheirNumber)
{
    CWidgetTimerView& panel = Panel();
    Start();
    const struct
    {
        unsigned kart;
        int flag;
        const char* shown;
    } cases[] = {{1, 104, "104"}, {2, 0, " "}, {3, 123, "DNF"}};
    for (const auto& c : cases)
    {
        CLapRecord record;
        ASSERT_TRUE(kit.state.GetLapRecord(c.kart - 1, record));
        ASSERT_EQ(Utf8(CString::fromUInt64(c.kart)), Utf8(record.competitor.number));
        record.flag = c.flag;
        kit.state.SetLapRecord(c.kart - 1, record);
    }
    Hand();
    panel.UpdateView();
    for (const auto& c : cases)
    {
        unsigned row = 0;
        ASSERT_TRUE(panel.tableEditor()->FindRow(CString("number"), CVariant(CString::fromUInt64(c.kart)), row));
        std::string shown = Cell(panel, row, "flag");
        EXPECT_EQ(std::string(c.shown) == " " ? "" : c.shown, shown == " " ? "" : shown) << c.kart;
    }
}

TEST_F(CWidgetTimerViewTest, HighContrastHighlightsNoRowAndOtherThemesMarkTheLastFinishLineRow)
{
    Start();
    Hand();
    for (int theme : {0, 2})
    {
        SCOPED_TRACE(theme);
        setSetting(QStringLiteral("stylesheet"), theme);
        CWidgetTimerView& panel = Panel();
        panel.UpdateView();
        EXPECT_EQ(theme == 2 ? -1 : 2, Model(panel).GetHighlightedRow());
    }
}

// Relative luminance and contrast as the accessibility guidelines give them.
double Luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
QColor Over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    return QColor(int(std::lround(top.red() * a + under.red() * (1 - a))),
                  int(std::lround(top.green() * a + under.green() * (1 - a))),
                  int(std::lround(top.blue() * a + under.blue() * (1 - a))));
}

TEST_F(CWidgetTimerViewTest, EveryRowReadsWellOnEveryTheme)
{
    // Ten karts, the last one at the line: even and odd rows, and the marked row.
    Start(10);
    Hand();
    for (int theme : {0, 1, 2, 7})
    {
        SCOPED_TRACE("stylesheet " + std::to_string(theme));
        setSetting(QStringLiteral("stylesheet"), theme);
        CWidgetTimerView& panel = Panel();
        panel.resize(900, 600);
        panel.show();
        panel.UpdateView();
        QTableView* view = panel.tableEditor()->GetTableView();
        ASSERT_EQ(10u, panel.tableEditor()->GetRowCount());
        const QPalette palette = view->palette();
        const QColor base = palette.color(QPalette::Base);
        EXPECT_EQ(theme == 1 ? QColor(Qt::white) : QColor(Qt::black), base);
        CTableEditorModel& model = Model(panel);
        const int name = panel.tableEditor()->GetColumns().IndexOf(CString("name_fs"));
        const int number = panel.tableEditor()->GetColumns().IndexOf(CString("number"));
        ASSERT_GE(name, 0);
        // What the roles say, against the background the view paints under them.
        for (int row = 0; row < 10; ++row)
            for (int column : {number, name})
            {
                const QModelIndex at = model.index(row, column);
                const QVariant fore = model.data(at, Qt::ForegroundRole);
                const QVariant back = model.data(at, Qt::BackgroundRole);
                const QColor text = fore.isValid() ? fore.value<QBrush>().color() : palette.color(QPalette::Text);
                const QColor under = back.isValid() ? Over(back.value<QBrush>().color(), base) : base;
                EXPECT_GE(Contrast(text, under), 4.5) << "row " << row << " column " << column << " text "
                                                      << text.name().toStdString() << " on "
                                                      << under.name().toStdString();
            }
        // And what is painted: in every row the number's cell holds ink far from its background.
        QApplication::processEvents();
        const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 0; row < 10; ++row)
        {
            const QRect cell = view->visualRect(model.index(row, number));
            ASSERT_TRUE(cell.isValid()) << row;
            const QColor paper = shot.pixelColor(cell.left() + 1, cell.top() + 1);
            double best = 1;
            for (int y = cell.top(); y <= cell.bottom() && y < shot.height(); ++y)
                for (int x = cell.left(); x <= cell.right() && x < shot.width(); ++x)
                    best = std::max(best, Contrast(shot.pixelColor(x, y), paper));
            EXPECT_GE(best, 4.5) << "row " << row << " painted on " << paper.name().toStdString();
        }
        panel.hide();
    }
}

TEST_F(CWidgetTimerViewTest, OnlyTheExactTextTrueHidesHeaderAndTitle)
{
    for (const char* value : {"TRUE", "true", ""})
    {
        SCOPED_TRACE(value);
        setSetting(QStringLiteral("hideResultHeader"), QString::fromLatin1(value));
        CWidgetTimerView& panel = Panel();
        panel.show();
        const bool hidden = std::string(value) == "TRUE";
        EXPECT_EQ(hidden, panel.tableEditor()->GetTableView()->horizontalHeader()->isHidden());
        panel.hide();
    }
}

TEST_F(CWidgetTimerViewTest, AColumnLayoutChangedInOnePanelComesBackInTheNext)
{
    int moved = -1;
    {
        CWidgetTimerView& first = Panel();
        QHeaderView* header = first.tableEditor()->GetTableView()->horizontalHeader();
        moved = header->logicalIndex(1);
        header->moveSection(1, 4);
        panels.clear();
        testers.clear();
    }
    CWidgetTimerView& second = Panel(false);
    QHeaderView* header = second.tableEditor()->GetTableView()->horizontalHeader();
    EXPECT_EQ(4, header->visualIndex(moved));
}

} // namespace
