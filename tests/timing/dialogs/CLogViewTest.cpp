// The passing log view: its form, the rows of the run's time window, lap times (read back with
// the sqlite3 CLI), the filters, and appending batches in one transaction that a failed write
// keeps for the next call.

#include "tests/base/LogCapture.h"
#include "tests/timing/LogViewTestKit.h"
#include "tests/web/PeerProcess.h"
#include "common/widgets/QOverwrittenTableView.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace logkit;

namespace
{

const unsigned long long T0 = scenario::T0;

// Receives the view's scroll requests as the main window's slot does.
class CScrollReceiver : public QObject
{
    Q_OBJECT
public slots:
    void setScrollToBottom(bool set) { calls.push_back(set); }

public:
    std::vector<bool> calls;
};

CDriver Named(const char* uid, const char* surname, unsigned long long transponder)
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = uid;
    driver.number = uid;
    driver.firstname = "Test";
    driver.surname = surname;
    driver.transponder_1 = CString::fromUInt64(transponder);
    return driver;
}

TEST(CLogView, FormCarriesItsNamesAndTexts)
{
    CLogRig rig;
    CLogView& view = *rig.view;
    EXPECT_EQ(QStringLiteral("Form"), view.windowTitle());
    QGroupBox* box = view.findChild<QGroupBox*>(QStringLiteral("groupBox_4"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(QStringLiteral("Filter"), box->title());
    ASSERT_NE(nullptr, rig.Filter());
    ASSERT_NE(nullptr, rig.SfBox());
    EXPECT_EQ(QStringLiteral("SF passings only"), rig.SfBox()->text());
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"updateCompetitorRecords", "Update competitor records ..."},
        {"postAddEvent", "Add new event ..."},
        {"undoModifiedEvent", "Undo modified ...."},
        {"removeSelectedEvent", "Delete selected event(s) ..."},
    };
    for (const auto& b : buttons)
    {
        QPushButton* button = view.findChild<QPushButton*>(QString::fromUtf8(b.first));
        ASSERT_NE(nullptr, button) << b.first;
        EXPECT_EQ(QString::fromUtf8(b.second), button->text());
    }
    CTableEditor* editor = view.GetTableEditor();
    EXPECT_EQ(QStringLiteral("log"), editor->objectName());
    EXPECT_FALSE(editor->IsSortingEnabled());
    EXPECT_TRUE(editor->GetModel().IsLogTable());
    // The context entries by their icons.
    const QMap<QString, QString>& menus = editor->GetCustomMenus();
    EXPECT_EQ(4, menus.size());
    EXPECT_EQ(QStringLiteral("Ignore selected lap time ..."),
              menus.value(QStringLiteral(":/pictures/brush.png")));
    EXPECT_EQ(QStringLiteral("Add new event ..."), menus.value(QStringLiteral(":/pictures/add.png")));
    EXPECT_EQ(QStringLiteral("Undo modified ..."), menus.value(QStringLiteral(":/icons/undo.png")));
    EXPECT_EQ(QStringLiteral("Split lap time ..."), menus.value(QStringLiteral(":/pictures/split.png")));
    EXPECT_STREQ("CEventWidget", editor->GetWidgetFactory1()->metaObject()->className());
    ASSERT_TRUE(rig.opened);
    EXPECT_EQ(QStringLiteral("log"), toQString(editor->GetTableName()));
}

TEST(CLogView, RefreshSelectsTheRunsWindowAndWithoutAStartOnlyRowsFromNow)
{
    CLogRig rig;
    for (long long at : {-5000LL, 0LL, 1000LL, 9000LL, 20000LL})
        ASSERT_TRUE(rig.Put(Passing(T0 + at, 5)));
    const std::vector<unsigned long long> noStart = {T0 + 1000, T0 + 9000, T0 + 20000};
    const struct
    {
        unsigned long long start, stop, now;
        std::vector<unsigned long long> shown;
    } cases[] = {
        {0, 0, T0 + 1000, noStart},
        {0, T0 + 9000, T0 + 1000, {T0 + 1000, T0 + 9000}},
        {T0, 0, T0 + 50000, {T0, T0 + 1000, T0 + 9000, T0 + 20000}},
        {T0, T0 + 9000, T0 + 50000, {T0, T0 + 1000, T0 + 9000}},
    };
    for (const auto& c : cases)
    {
        rig.state.firstStartTime = c.start;
        rig.state.startTime = c.start;
        rig.state.stopTime = c.stop;
        rig.clock.Set(c.now);
        rig.view->Refresh(false);
        std::vector<unsigned long long> times;
        for (unsigned r = 0; r < rig.view->GetRowCount(); ++r)
            times.push_back(rig.view->GetRow(int(r))["datetime"].toUInt64());
        EXPECT_EQ(c.shown, times) << "start " << c.start << " stop " << c.stop;
    }
    // Only rows from now on, whatever the run's window.
    rig.clock.Set(T0 + 9000);
    rig.view->filterFromNow();
    ASSERT_EQ(2u, rig.view->GetRowCount());
    EXPECT_EQ(T0 + 9000, rig.view->GetRow(0)["datetime"].toUInt64());
}

// One row of a lap-time table: the event and the lap time the row must get (-1: none).
struct SLapRow
{
    long long at;
    unsigned long long transponder;
    unsigned int location;
    unsigned int timeline;
    CEvent::Type type;
    long long lap;
};

// Minimum lap 20 s; two karts.
const std::vector<SLapRow> kLapTable = {
    {1000, 1001, 7, 0, CEvent::Passing, 0},   // first passing of A; 0 is no lap time
    {1500, 1002, 7, 0, CEvent::Passing, 0},   // first of B
    {11000, 1001, 7, 1, CEvent::Passing, -1}, // intermediate timeline: no lap time
    {31000, 1001, 7, 0, CEvent::Passing, 30000},
    {35000, 1001, 7, 0, CEvent::Passing, 0},     // 4 s: too quick, not the new reference
    {40000, 1002, 7, 0, CEvent::Ignored, 38500}, // ignored passings count
    {50000, 0, 0, 0, CEvent::FlagYellow, -1},
    {62000, 1001, 7, 0, CEvent::Passing, 31000}, // from 31000, not from the quick one
    {63000, 1001, 4, 0, CEvent::Passing, -1},    // pit in
    {70000, 1002, 7, 0, CEvent::Passing, 30000},
};

std::vector<CEvent> Events(const std::vector<SLapRow>& table)
{
    std::vector<CEvent> events;
    for (const SLapRow& row : table)
        events.push_back(Passing(T0 + row.at, row.transponder, row.location, row.timeline, row.type));
    return events;
}

std::string ExpectedLaps(const std::vector<SLapRow>& table)
{
    std::string text;
    for (const SLapRow& row : table)
    {
        if (!text.empty())
            text += "\n";
        text += std::to_string(T0 + row.at) + "|" + std::to_string(row.lap < 0 ? 0 : row.lap);
    }
    return text;
}

// A lap time of 0 is stored as no value.
const char* const kStoredLaps = "SELECT datetime, IFNULL(laptime, 0) FROM log ORDER BY datetime";

TEST(CLogView, LapTimesFollowTheMinimumLapAndReachTheTable)
{
    CLogRig rig;
    rig.state.minLapTime = 20;
    const std::vector<CEvent> events = Events(kLapTable);
    // Two batches: the second continues the first's references. The first arrives unsorted.
    std::vector<CEvent> firstBatch(events.begin(), events.begin() + 5);
    std::swap(firstBatch[0], firstBatch[3]);
    rig.Append(firstBatch);
    rig.Append(std::vector<CEvent>(events.begin() + 5, events.end()));
    EXPECT_EQ(ExpectedLaps(kLapTable), rig.Cli(kStoredLaps));
    // Nothing is hidden without a filter.
    EXPECT_EQ(std::vector<bool>(kLapTable.size(), true), rig.Visible());

    // A refresh computes them again from the rows and stores what differs.
    ASSERT_EQ("", rig.Cli("UPDATE log SET laptime = NULL"));
    rig.state.firstStartTime = T0;
    rig.view->Refresh(false);
    ASSERT_EQ(kLapTable.size(), rig.view->GetRowCount());
    EXPECT_EQ(ExpectedLaps(kLapTable), rig.Cli(kStoredLaps));
    for (unsigned r = 0; r < kLapTable.size(); ++r)
    {
        const unsigned long long lap =
            kLapTable[r].lap > 0 ? static_cast<unsigned long long>(kLapTable[r].lap) : 0;
        EXPECT_EQ(lap, rig.view->GetRow(int(r))["laptime"].toUInt64()) << r;
    }
}

TEST(CLogView, StartFinishBoxHidesOtherPassingsButNeverIgnoredOnesOrOtherEvents)
{
    CLogRig rig;
    rig.Append(Events(kLapTable));
    rig.SfBox()->setChecked(true);
    std::vector<bool> expected;
    for (const SLapRow& row : kLapTable)
        expected.push_back(row.type != CEvent::Passing || (row.location == 7 && row.timeline == 0));
    EXPECT_EQ(expected, rig.Visible());
    rig.SfBox()->setChecked(false);
    EXPECT_EQ(std::vector<bool>(kLapTable.size(), true), rig.Visible());
}

// Passings of three named karts, a flag and an ignored passing.
std::vector<CEvent> NamedEvents()
{
    std::vector<CEvent> events = {
        Passing(T0 + 1000, 1001),
        Passing(T0 + 2000, 1002),
        Passing(T0 + 3000, 1003),
        CEvent(CEvent::FlagRed, T0 + 4000, 0),
        Passing(T0 + 5000, 1002, 7, 0, CEvent::Ignored),
        Passing(T0 + 6000, 1001),
    };
    const CDriver drivers[] = {Named("12", "Berg", 1001), Named("7", "\xC3\x96hman", 1002),
                               Named("3", "Cruz", 1003)};
    for (CEvent& event : events)
        if (event.passing.transponder != 0)
            event.competitor = drivers[event.passing.transponder - 1001];
    return events;
}

TEST(CLogView, TextFilterMatchesTheLowerCasedDescriptionOfPassingsOnly)
{
    CLogRig rig;
    CScrollReceiver receiver;
    rig.host.receiver = &receiver;
    rig.view->bind(&rig.state, &rig.host, nullptr, nullptr, nullptr, nullptr, nullptr, false, true);
    rig.view->bind(&rig.state, &rig.host, nullptr, nullptr, nullptr, nullptr, nullptr, false, true);
    rig.Append(NamedEvents());
    const struct
    {
        const char* typed;
        std::vector<bool> shown;
    } cases[] = {
        {"BERG", {true, false, false, true, true, true}},
        // Ö is lowered as A-Z are: U+00C0..U+00DF.
        {"\xC3\x96HM", {false, true, false, true, true, false}},
        {"nobody", {false, false, false, true, true, false}},
        {"", {true, true, true, true, true, true}},
    };
    for (const auto& c : cases)
    {
        rig.Filter()->clear();
        // Typed, as an edit of the field: the empty case deletes what it typed.
        if (std::string(c.typed).empty())
        {
            QTest::keyClicks(rig.Filter(), QStringLiteral("x"));
            QTest::keyClick(rig.Filter(), Qt::Key_Backspace);
        }
        else
        {
            QTest::keyClicks(rig.Filter(), QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(c.shown, rig.Visible()) << c.typed;
    }
    // Every edit asks the owner to stop following the newest row, through one connection.
    ASSERT_FALSE(receiver.calls.empty());
    for (bool set : receiver.calls)
        EXPECT_FALSE(set);
    const size_t edits = receiver.calls.size();
    QTest::keyClicks(rig.Filter(), QStringLiteral("x"));
    EXPECT_EQ(edits + 1, receiver.calls.size());
}

TEST(CLogView, LowerCasingTouchesOnlyAsciiCapitalsAndLatinOneCapitals)
{
    const struct
    {
        std::vector<unsigned int> in, out;
    } cases[] = {
        {{'A', 'Z', 'a', '0', '@', '['}, {'a', 'z', 'a', '0', '@', '['}},
        {{0xC0, 0xD6, 0xD7, 0xDF, 0xBF, 0xE0}, {0xE0, 0xF6, 0xF7, 0xFF, 0xBF, 0xE0}},
        {{0x100, 0x391, 0x410}, {0x100, 0x391, 0x410}}, // no other alphabet
    };
    for (const auto& c : cases)
    {
        CString text;
        for (unsigned int code : c.in)
            text += code;
        const CString lower = CLogView::LowerFilterText(text);
        std::vector<unsigned int> got;
        for (int i = 0; i < lower.Length(); ++i)
            got.push_back(lower.GetAt(i).Value());
        EXPECT_EQ(c.out, got);
    }
}

TEST(CLogView, CompetitorFilterShowsTheirPassingsLeavesADashAndSkipsAnEqualList)
{
    CLogRig rig;
    rig.Append(NamedEvents());
    CStringArray uids;
    uids.Append(CString("12"), 1);
    uids.Append(CString("3"), 1);
    rig.view->filterCompetitors(uids);
    const std::vector<bool> theirs = {true, false, true, true, true, true};
    EXPECT_EQ(theirs, rig.Visible());
    EXPECT_EQ(QStringLiteral("-"), rig.Filter()->text());

    // The same list again filters nothing: a row shown by hand stays shown.
    rig.view->GetTableEditor()->SetRowVisible(1, true);
    rig.view->filterCompetitors(uids);
    EXPECT_TRUE(rig.Visible()[1]);
    // Another list filters again.
    CStringArray one;
    one.Append(CString("7"), 1);
    rig.view->filterCompetitors(one);
    EXPECT_EQ((std::vector<bool>{false, true, false, true, true, false}), rig.Visible());

    // The SF box shows the rows without the competitor restriction; the "-" filters as text.
    rig.Filter()->clear();
    rig.SfBox()->setChecked(true);
    EXPECT_EQ(std::vector<bool>(6, true), rig.Visible());
    rig.SfBox()->setChecked(false);
    // After an edit of the text field the same list filters again.
    QTest::keyClicks(rig.Filter(), QStringLiteral("a"));
    rig.view->filterCompetitors(one);
    EXPECT_EQ((std::vector<bool>{false, true, false, true, true, false}), rig.Visible());
}

TEST(CLogView, RefreshKeepsATextFilterUnlessToldToClearIt)
{
    CLogRig rig;
    rig.state.firstStartTime = T0;
    rig.Append(NamedEvents());
    QTest::keyClicks(rig.Filter(), QStringLiteral("cruz"));
    const std::vector<bool> cruz = {false, false, true, true, true, false};
    EXPECT_EQ(cruz, rig.Visible());
    rig.view->Refresh(false);
    EXPECT_EQ(QStringLiteral("cruz"), rig.Filter()->text());
    EXPECT_EQ(cruz, rig.Visible());
    rig.view->Refresh(true);
    EXPECT_EQ(QString(), rig.Filter()->text());
    EXPECT_EQ(std::vector<bool>(6, true), rig.Visible());

    // A competitor filter's "-" comes back as a text filter no description holds.
    CStringArray one;
    one.Append(CString("12"), 1);
    rig.view->filterCompetitors(one);
    rig.view->Refresh(false);
    EXPECT_EQ(QStringLiteral("-"), rig.Filter()->text());
    EXPECT_EQ((std::vector<bool>{false, false, false, true, true, false}), rig.Visible());
}

// A log of n rows written by the sqlite3 CLI: one passing of transponder 9 every 30 s.
void FillLog(CLogRig& rig, unsigned n)
{
    CRow row;
    ASSERT_TRUE(WriteEventToRow(Passing(T0, 9, 4), row));
    const CByteArray bytes = row["event"].toByteArray();
    ASSERT_TRUE(rig.Put(Passing(T0, 9, 4)));
    const std::string stored = rig.Cli("SELECT quote(event) FROM log");
    ASSERT_EQ("", rig.Cli("DELETE FROM log"));
    ASSERT_EQ("", rig.Cli("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(n - 1) + ") INSERT INTO log (datetime, event) SELECT " +
                          std::to_string(T0) + " + i * 30000, " + stored + " FROM n"));
    ASSERT_EQ(std::to_string(n), rig.Cli("SELECT count(*) FROM log"));
}

TEST(CLogView, AppendingToALongLogFiltersOnlyTheNewRowsAndContinuesTheirLapTimes)
{
    CLogRig rig;
    const unsigned n = 50000;
    FillLog(rig, n);
    // The last old row is a start/finish passing of kart 1001.
    ASSERT_TRUE(rig.Put(Passing(T0 + n * 30000ULL, 1001)));
    rig.state.firstStartTime = T0;
    rig.view->Refresh(false);
    ASSERT_EQ(n + 1, rig.view->GetRowCount());
    // A full pass would show this row again.
    rig.view->GetTableEditor()->SetRowVisible(7, false);

    const unsigned long long last = T0 + n * 30000ULL;
    rig.Append({Passing(last + 31000, 1001), Passing(last + 40000, 1002)}, true);
    ASSERT_EQ(n + 3, rig.view->GetRowCount());
    EXPECT_FALSE(rig.view->GetTableEditor()->IsRowVisible(7));
    EXPECT_EQ("31000\n0", rig.Cli("SELECT IFNULL(laptime, 0) FROM log WHERE datetime > " +
                                  std::to_string(last) + " ORDER BY datetime"));
    EXPECT_EQ(31000u, rig.view->GetRow(int(n + 1))["laptime"].toUInt64());
}

TEST(CLogView, AppendedRowsWidenTheColumnsThatDoNotFitThemBehindAThousandOthers)
{
    // Qt measures a column over 1,000 rows: a hidden view's first ones, never the new ones.
    CLogRig rig;
    const unsigned n = 1500;
    FillLog(rig, n);
    rig.state.firstStartTime = T0;
    rig.view->Refresh(false);
    ASSERT_EQ(n, rig.view->GetRowCount());
    CTableEditor* editor = rig.view->GetTableEditor();
    QTableView* view = editor->GetTableView();
    const int section = editor->GetRowsRef().Header().IndexOf(CString("event"));
    ASSERT_GE(section, 0);
    const int before = view->horizontalHeader()->sectionSize(section);

    const unsigned long long last = T0 + (n - 1) * 30000ULL;
    rig.Append({Passing(last + 1000, 123456789012345ULL, 4)});
    ASSERT_EQ(n + 1, rig.view->GetRowCount());
    const QModelIndex added = view->model()->index(int(n), section);
    ASSERT_NE(std::string::npos, added.data().toString().toStdString().find("123456789012345"));
    const int wanted = static_cast<QOverwrittenTableView*>(view)->CellsWidth(section, int(n), int(n) + 1);
    ASSERT_GT(wanted, before);
    ASSERT_GT(QFontMetrics(view->font()).horizontalAdvance(added.data().toString()), before);
    EXPECT_GE(view->horizontalHeader()->sectionSize(section), wanted);

    // A narrower row later leaves the width as it is.
    const int widened = view->horizontalHeader()->sectionSize(section);
    rig.Append({Passing(last + 2000, 9, 4)});
    EXPECT_EQ(widened, view->horizontalHeader()->sectionSize(section));
}

// A python3 peer that counts the log's rows as fast as it can until told to stop, printing
// every count it sees.
const char* const kPoller = R"(
import os, sqlite3, sys, time
path, stop = sys.argv[1], sys.argv[2]
db = sqlite3.connect(path, timeout=10)
print('ready', flush=True)
seen = set()
while not os.path.exists(stop):
    seen.add(db.execute('SELECT count(*) FROM log').fetchone()[0])
    time.sleep(0.001)  # leave the writer room to commit
seen.add(db.execute('SELECT count(*) FROM log').fetchone()[0])
print(' '.join(str(n) for n in sorted(seen)), flush=True)
)";

TEST(CLogView, AnotherProcessNeverSeesPartOfABatch)
{
    CLogRig rig;
    const std::string script = rig.temp.File("poller.py");
    std::ofstream(script) << kPoller;
    const std::string stop = rig.temp.File("stop");
    peers::CPeerProcess poller({"/usr/bin/python3", script, rig.path, stop}, false);
    ASSERT_EQ("ready", poller.ReadLine(10000));
    const unsigned batches = 6;
    const unsigned size = 200;
    for (unsigned b = 0; b < batches; ++b)
    {
        std::vector<CEvent> events;
        for (unsigned i = 0; i < size; ++i)
            events.push_back(Passing(T0 + (b * size + i) * 100ULL, 1000 + i % 20));
        rig.Append(events);
    }
    std::ofstream(stop) << "stop";
    const std::string counts = poller.ReadLine(10000);
    ASSERT_FALSE(counts.empty());
    std::istringstream in(counts);
    unsigned count = 0;
    std::set<unsigned> seen;
    while (in >> count)
    {
        seen.insert(count);
        EXPECT_EQ(0u, count % size) << "a reader saw " << count << " rows";
    }
    EXPECT_TRUE(seen.count(batches * size));
    EXPECT_EQ(batches * size, rig.view->GetRowCount());
}

TEST(CLogView, AFailedBatchIsKeptWarnedOnceAndStoredFirstInTimeOrder)
{
    CLogRig rig;
    CLogCapture log;
    rig.Append({Passing(T0 + 1000, 1001)});
    ASSERT_EQ("1", rig.Cli("SELECT count(*) FROM log"));
    // The table refuses one row of the batch: none of it may stay.
    ASSERT_EQ("", rig.Cli("CREATE TRIGGER refuse BEFORE INSERT ON log WHEN NEW.datetime = " +
                          std::to_string(T0 + 3000) + " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    rig.Append({Passing(T0 + 3000, 1002), Passing(T0 + 2000, 1001)});
    EXPECT_EQ("1", rig.Cli("SELECT count(*) FROM log"));
    EXPECT_EQ(1u, rig.view->GetRowCount());
    EXPECT_EQ(2u, rig.view->GetPendingRowCount());
    rig.Append({Passing(T0 + 4000, 1003)});
    EXPECT_EQ(3u, rig.view->GetPendingRowCount());
    EXPECT_EQ(1u, rig.view->GetRowCount());
    ASSERT_EQ(1u, rig.dialogs.warnings.size());
    EXPECT_NE(std::string::npos, rig.dialogs.warnings[0].find("refused")) << rig.dialogs.warnings[0];
    EXPECT_EQ(2, CLogCapture::Count("ERROR: Log rows not stored"));

    ASSERT_EQ("", rig.Cli("DROP TRIGGER refuse"));
    rig.Append({Passing(T0 + 2500, 1002)});
    EXPECT_EQ(0u, rig.view->GetPendingRowCount());
    const std::string times = std::to_string(T0 + 1000) + "\n" + std::to_string(T0 + 2000) + "\n" +
                              std::to_string(T0 + 2500) + "\n" + std::to_string(T0 + 3000) + "\n" +
                              std::to_string(T0 + 4000);
    EXPECT_EQ(times, rig.Cli("SELECT datetime FROM log ORDER BY uid"));
    ASSERT_EQ(5u, rig.view->GetRowCount());
    EXPECT_EQ(T0 + 4000, rig.view->GetRow(4)["datetime"].toUInt64());
    // Lap times as if the rows had come in time: 1001 from 1000 to 2000.
    EXPECT_EQ("0\n1000\n0\n500\n0", rig.Cli("SELECT IFNULL(laptime, 0) FROM log ORDER BY uid"));
    EXPECT_EQ(1u, rig.dialogs.warnings.size());

    // After a write that worked, the next failure warns again.
    ASSERT_EQ(
        "", rig.Cli("CREATE TRIGGER refuse BEFORE INSERT ON log BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    rig.Append({Passing(T0 + 5000, 1001)});
    EXPECT_EQ(2u, rig.dialogs.warnings.size());
}

// A python3 peer that holds the database's write lock until it is ended.
const char* const kLocker = R"(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute('BEGIN EXCLUSIVE')
print('locked', flush=True)
time.sleep(60)
)";

TEST(CLogView, ADatabaseLockedByAnotherProcessKeepsTheBatchForTheNextCall)
{
    CLogRig rig;
    CLogCapture log;
    const std::string script = rig.temp.File("locker.py");
    std::ofstream(script) << kLocker;
    std::unique_ptr<peers::CPeerProcess> locker(
        new peers::CPeerProcess({"/usr/bin/python3", script, rig.path}, false));
    ASSERT_EQ("locked", locker->ReadLine(10000));
    rig.Append({Passing(T0 + 2000, 1001), Passing(T0 + 1000, 1002)});
    EXPECT_EQ(2u, rig.view->GetPendingRowCount());
    EXPECT_EQ(0u, rig.view->GetRowCount());
    ASSERT_EQ(1u, rig.dialogs.warnings.size());
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Log rows not stored"));

    locker.reset(); // ends the peer, which lets the lock go
    rig.Append({Passing(T0 + 1500, 1003)});
    EXPECT_EQ(0u, rig.view->GetPendingRowCount());
    EXPECT_EQ(std::to_string(T0 + 1000) + "\n" + std::to_string(T0 + 1500) + "\n" + std::to_string(T0 + 2000),
              rig.Cli("SELECT datetime FROM log ORDER BY uid"));
    EXPECT_EQ(3u, rig.view->GetRowCount());
    EXPECT_EQ(1u, rig.dialogs.warnings.size());
}

// Without a selection, past the ends, with nothing dropped and without a main window to open
// the row actions dialog, the editing slots leave the log as it is and ask nothing.
TEST(CLogView, EditingSlotsWithNothingToWorkOnChangeNothing)
{
    CLogRig rig;
    rig.Append(NamedEvents());
    CTableEditor* editor = rig.view->GetTableEditor();
    editor->ClearSelection();
    CString table("log");
    CRows rows;
    const int last = static_cast<int>(editor->GetRowCount()) - 1;
    const std::vector<std::pair<std::string, std::function<void()>>> triggers = {
        {"move up row 0", [&] { emit editor->MoveUp(0); }},
        {"move down the last row", [&] { emit editor->MoveDown(last); }},
        {"nothing dropped", [&] { emit editor->DroppedRows(table, 1, rows); }},
        {"undo", [&] { rig.view->findChild<QPushButton*>(QStringLiteral("undoModifiedEvent"))->click(); }},
        {"delete", [&] { rig.view->findChild<QPushButton*>(QStringLiteral("removeSelectedEvent"))->click(); }},
    };
    const std::string before = rig.Cli("SELECT uid, datetime, hex(event), laptime FROM log");
    for (const auto& t : triggers)
    {
        t.second();
        EXPECT_EQ(before, rig.Cli("SELECT uid, datetime, hex(event), laptime FROM log")) << t.first;
    }
    bool allowEdit = true;
    emit editor->DoubleClicked(0, allowEdit);
    EXPECT_FALSE(allowEdit) << "no row form without the row actions dialog";
    EXPECT_EQ(before, rig.Cli("SELECT uid, datetime, hex(event), laptime FROM log"));
    EXPECT_TRUE(rig.dialogs.warnings.empty());
    EXPECT_TRUE(rig.dialogs.questions.empty());
}

TEST(CLogView, EditButtonsHideTogetherWithTheMovePanel)
{
    CLogRig rig;
    rig.view->show();
    QWidget* buttons = rig.view->findChild<QWidget*>(QStringLiteral("buttons"));
    ASSERT_NE(nullptr, buttons);
    EXPECT_TRUE(buttons->isVisible());
    rig.view->showEditButtons(false);
    EXPECT_FALSE(buttons->isVisible());
    rig.view->showEditButtons(true);
    EXPECT_TRUE(buttons->isVisible());
}

} // namespace

#include "CLogViewTest.moc"
