// The schedule in the whole window: the start-time chain and run numbers (against a Python model
// of the chain over random schedules), moves and duplicates, choosing a scheduled run, the
// auto-run switch and competitors dropped onto a scheduled run; the stored table read back with
// the sqlite3 CLI.

#include "common/base/CDateTime.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Drives the main window's schedule table and compares what the operator would see with what is
// stored and what is loaded into the live run. A test adds rows with Add, calls scheduleUpdate to
// chain starts and give numbers, then reads the editor through Shown, the database through Sql and
// the rows left to run through Remaining. The auto-run tests step scheduleAutoRunStep by hand
// against a manual clock, so no real time has to pass. Some state is global (the Ctrl flag, the
// auto-run hold and end flags, the preparation wait) and must be put back, or it leaks into the
// next test.
extern bool g_ctrlPressed;

namespace
{

// A start is a time of day in milliseconds: 9 h 20 min is 560 minutes, stored as 33600000. Minutes
// of 60 or more simply carry into the next hour.
CVariant Time(unsigned hours, unsigned minutes)
{
    CDateTime time;
    time.SetMsTime((hours * 60ull + minutes) * 60000ull);
    return CVariant(time);
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    // The separator depends on whether anything has been written yet, so an empty part at the
    // front leaves no space behind it.
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

class CScheduleTest : public eventpump::CPumpTest
{
protected:
    // Reads the database from outside the program, so a change that reached the editor but was not
    // stored makes the test fail.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }

    // Builds a row from the table's own columns and inserts it, leaving "no" unset for
    // scheduleUpdate to fill. The ASSERT at the end returns from this helper alone; the calling
    // test is marked failed but runs on.
    void Add(const char* day, unsigned hours, unsigned minutes, int duration, const char* pause = "",
             const char* group = "G", const char* type = "Final", const char* heat = "", int quantity = 10)
    {
        CRow row = ui().schedule->GetColumns();
        row.ClearValues();
        row["day"] = CVariant(CString(day));
        row["start"] = Time(hours, minutes);
        row["duration"] = CVariant(duration);
        // A row is either a break or a run: with a pause text the group, type, heat and quantity
        // stay cleared. The text may be empty but not null, since its first character is read.
        if (pause[0] != '\0')
            row["pause"] = CVariant(CString(pause));
        else
        {
            row["racinggroup"] = CVariant(CString(group));
            row["type"] = CVariant(CString(type));
            row["heat"] = CVariant(CString(heat));
            row["quantity"] = CVariant(quantity);
        }
        ASSERT_TRUE(ui().schedule->Insert(row));
    }
    // "no/day/hh:mm/duration" of the rows in table order.
    std::string Shown()
    {
        std::vector<std::string> out;
        CTableEditor* schedule = ui().schedule;
        for (unsigned i = 0; i < schedule->GetRowCount(); ++i)
        {
            CRow row = schedule->GetRow(static_cast<int>(i));
            // Whole minutes since midnight: 33600000 / 60000 = 560, printed below as 09:20.
            const unsigned long long minutes = row["start"].toUInt64() / 60000;
            char clock[16];
            // The hour is not wrapped at 24, so a chain that runs past midnight shows as 24:10 and
            // not as 00:10.
            snprintf(clock, sizeof clock, "%02llu:%02llu", minutes / 60, minutes % 60);
            out.push_back(Str(row["no"].toString()) + "/" + Str(row["day"].toString()) + "/" + clock + "/" +
                          Str(row["duration"].toString()));
        }
        return Join(out);
    }
    // Offers the two run types that the schedule rows refer to by name. Their default of 5 differs
    // from the quantities the tests put in rows, so a test can tell which of the two was used.
    void AddRunTypes()
    {
        CArray<CRunType> types;
        const char* names[] = {"Qualify", "Final"};
        const int codes[] = {1, 3};
        for (int i = 0; i < 2; ++i)
        {
            CRunType type;
            type.name = CString(names[i]);
            type.type = codes[i];
            type.defaultValue = 5;
            types.Append(type, 1);
        }
        RunTypeList().Set(types);
        app().showRunTypes();
    }
    // Gives "type:heat" for each row left to run. A break has neither and shows as a bare ":". The
    // list is shared, so count and data are read under its lock, which is released before the text
    // is joined.
    std::string Remaining()
    {
        CRows& remaining = RemainingSchedule();
        remaining.Lock();
        std::vector<std::string> out;
        for (unsigned i = 0; i < remaining.count; ++i)
            out.push_back(Str(remaining.data[i]["type"].toString()) + ":" + Str(remaining.data[i]["heat"].toString()));
        remaining.Unlock();
        return Join(out);
    }

    // Keeps the dialogs a test caused in asked, as kind, title and text, for comparison with the
    // expected list.
    settingswindow::CAnswers dialogs;
};

} // namespace

// Only the first start of a day counts. The rows typed in at 09:05 and 09:10 move to 09:00 + 20 =
// 09:20 and 09:20 + 15 = 09:35, while day 2 begins afresh at its own 08:30.
TEST_F(CScheduleTest, RecomputeChainsEachDayFromItsFirstStartAndNumbersOnlyTheRuns)
{
    Add("1", 9, 0, 20);
    Add("1", 9, 5, 15);
    Add("1", 9, 10, 10);
    Add("2", 8, 30, 30);
    app().scheduleUpdate(true);
    EXPECT_EQ("1/1/09:00/20 2/1/09:20/15 3/1/09:35/10 4/2/08:30/30", Shown());
    // Stored so: the table agrees with the editor.
    EXPECT_EQ("1|540\n2|560\n3|575\n4|510",
              Sql("SELECT no || '|' || (start / 60000) FROM schedule ORDER BY day, start"));

    // The second row a break: it keeps its own number, the runs go 1, 2, 3.
    CRow second = ui().schedule->GetRow(1);
    second["pause"] = CVariant(CString("Lunch"));
    second["no"] = CVariant(CString("B"));
    ASSERT_TRUE(ui().schedule->Update(1, second, false));
    app().scheduleUpdate(true);
    // The break keeps its 15 minutes in the chain, so the row after it stays at 09:35 although its
    // number drops from 3 to 2.
    EXPECT_EQ("1/1/09:00/20 B/1/09:20/15 2/1/09:35/10 3/2/08:30/30", Shown());
}

TEST_F(CScheduleTest, AChainPastMidnightCountsOnAndAnEmptyTableOnlyClearsTheList)
{
    // With no rows the update has nothing to chain; it must leave both the list and the table
    // empty.
    app().scheduleUpdate(true);
    EXPECT_EQ(0, ui().timerSchedule->GetCount());
    EXPECT_EQ("", Shown());
    Add("1", 23, 50, 20);
    // The chain follows table order, not the typed start: this 08:00 row stays second and is moved
    // behind the first.
    Add("1", 8, 0, 10);
    app().scheduleUpdate(false);
    EXPECT_EQ("1/1/23:50/20 2/1/24:10/10", Shown());
    // 23:50 is minute 1430; with 20 more it is 1450, or 87000000 ms. The stored value passes the
    // 86400000 of a full day, which keeps the row sorted after its predecessor.
    EXPECT_EQ("87000000", Sql("SELECT start FROM schedule WHERE no = '2'"));
}

TEST_F(CScheduleTest, RandomSchedulesFollowThePythonModelOfTheChain)
{
    // A fixed seed makes a failing schedule repeatable with the same C library; the trace names
    // the round.
    std::srand(112);
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        ui().schedule->DeleteAllRows();
        std::string input;
        const int rows = 3 + std::rand() % 8;
        for (int i = 0; i < rows; ++i)
        {
            // Day 0 becomes an empty day text, so rows without a day are chained too.
            const int day = std::rand() % 3;
            const unsigned hours = 7 + std::rand() % 10;
            const unsigned minutes = std::rand() % 60;
            const int duration = 5 + std::rand() % 40;
            const bool pause = std::rand() % 4 == 0;
            const std::string dayText = day == 0 ? "" : std::to_string(day);
            Add(dayText.c_str(), hours, minutes, duration, pause ? "Break" : "");
            // The model gets "day,start minute,duration,break;" per row, such as "1,540,20,0;" for
            // a 20 minute run at 09:00 on day 1.
            input += dayText + "," + std::to_string(hours * 60 + minutes) + "," + std::to_string(duration) + "," +
                     (pause ? "1" : "0") + ";";
        }
        app().scheduleUpdate(true);
        // The input is quoted because the shell would otherwise end the command at its first
        // semicolon.
        const std::string model = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                             "/schedule_model.py' '" + input + "'");
        // The command's output keeps its final newline, so one is added to the expected side.
        EXPECT_EQ(model, Shown() + "\n");
    }
}

TEST_F(CScheduleTest, MovesExchangeTheRowsButNotTheirStartsAndDuplicatesGetNewKeys)
{
    Add("1", 9, 0, 20, "", "G", "Qualify");
    Add("1", 9, 20, 15, "", "H", "Final");
    Add("1", 9, 35, 10, "", "K", "Final");
    app().scheduleUpdate(true);
    // Moving the first row up or the last row down has no neighbour to exchange with, and the
    // stored order stays as it was.
    emit ui().schedule->MoveUp(0);
    emit ui().schedule->MoveDown(2);
    EXPECT_EQ("G|540\nH|560\nK|575", Sql("SELECT racinggroup || '|' || (start / 60000) FROM schedule ORDER BY start"));
    emit ui().schedule->MoveDown(0);
    // H now first at 09:00 for its 15 minutes, G after it at 09:15.
    EXPECT_EQ("1/1/09:00/15 2/1/09:15/20 3/1/09:35/10", Shown());
    EXPECT_EQ("H|540\nG|555\nK|575", Sql("SELECT racinggroup || '|' || (start / 60000) FROM schedule ORDER BY start"));
    // The selection goes along with the moved row, from 0 to 1.
    EXPECT_EQ(1, ui().schedule->GetSelectedRow());

    // The duplicate is made of the selected row, here K. Four distinct uids for four rows show
    // that the copy did not take over its original's key.
    ui().schedule->SelectRow(2, false);
    app().duplicateScheduleEvents();
    EXPECT_EQ("4", Sql("SELECT count(DISTINCT uid) FROM schedule"));
    EXPECT_EQ("2", Sql("SELECT count(*) FROM schedule WHERE racinggroup = 'K'"));
}

TEST_F(CScheduleTest, ChoosingARunLoadsTheLiveRunOnlyWhileStopped)
{
    AddRunTypes();
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "H"}}));
    Add("1", 9, 0, 20, "", "G", "Qualify", "", 7);
    Add("1", 9, 20, 15, "", "H", "Final", "B", 12);
    Add("1", 9, 35, 10, "Break");
    app().scheduleUpdate(true);
    // Remembers how far the event feed had got, so that the search below sees just the events
    // caused by the click.
    const unsigned sent = masterevents::Position(app().raceState);
    app().scheduleClicked(1);
    // What remains starts with the chosen row itself: the Final in heat B, then the break as ":".
    EXPECT_EQ("Final:B :", Remaining());
    EXPECT_EQ("H", ui().selectedGroup->currentText().toStdString());
    EXPECT_EQ("Final", ui().selectedType->currentText().toStdString());
    // The row's quantity of 12 replaces the type's default of 5, while the type code 3 comes from
    // the run type list.
    EXPECT_EQ(12u, app().raceState.runType.defaultValue);
    EXPECT_EQ(3, app().raceState.runType.type);
    EXPECT_EQ("B", ui().runningHeat->currentText().toStdString());
    // isHidden asks about the widget's own hidden state, so the check does not need the main
    // window to be on screen.
    EXPECT_FALSE(ui().runningHeatLayout->isHidden());
    bool snapshot = false;
    for (const CSlaveEvent& event : masterevents::Since(app().raceState, sent))
        snapshot = snapshot || event.kind == CSlaveEvent::RaceStateSnapshot;
    EXPECT_TRUE(snapshot);

    // Ctrl held: nothing.
    g_ctrlPressed = true;
    app().scheduleClicked(0);
    g_ctrlPressed = false;
    EXPECT_EQ("Final:B :", Remaining());

    // A run going: only the remaining schedule changes.
    {
        // The state is changed under its lock, and the scope ends before scheduleClicked is
        // called, so the lock is not held across that call.
        CEnterScope lock(app().raceState, "test");
        app().raceState.runState = CRaceState::Running;
    }
    app().scheduleClicked(0);
    // The list now starts at row 0, but the type and group chosen earlier stay, because a run
    // under way must not be replaced.
    EXPECT_EQ("Qualify: Final:B :", Remaining());
    EXPECT_EQ("Final", ui().selectedType->currentText().toStdString());
    EXPECT_EQ("H", ui().selectedGroup->currentText().toStdString());
    // Past the last row: nothing remains.
    app().scheduleClicked(3);
    EXPECT_EQ("", Remaining());
}

TEST_F(CScheduleTest, AutoRunWithoutASelectedRowSaysSoAndSwitchesOff)
{
    Add("1", 9, 0, 20);
    app().scheduleUpdate(true);
    // Auto-run starts from the selected row, so the warning case needs the selection to be empty.
    ui().schedule->ClearSelection();
    ui().scheduleAutoRun->click();
    EXPECT_FALSE(ui().scheduleAutoRun->isChecked());
    EXPECT_EQ((std::vector<std::string>{
                  "warning Information: Please select scheduler row before starting autorun-mode"}),
              dialogs.asked);
    ui().schedule->SelectRow(0, false);
    ui().scheduleAutoRun->click();
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());
    // The table and the list are disabled while auto-run is on, so the rows it steps through
    // cannot be edited or chosen by hand. Switching it off enables them again.
    EXPECT_FALSE(ui().schedule->isEnabled());
    EXPECT_FALSE(ui().timerSchedule->isEnabled());
    ui().scheduleAutoRun->click();
    EXPECT_TRUE(ui().schedule->isEnabled());
}

TEST_F(CScheduleTest, DroppedTransponderRowsBecomeTheRunsFixedOrderAndLeaveSubgroupAAlone)
{
    AddRunTypes();
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
    Add("1", 9, 0, 20, "", "G", "Final", "");
    app().scheduleUpdate(true);
    // The list as its view fills it: one item per schedule row.
    ui().timerSchedule->Clear();
    ui().timerSchedule->AddItem(CString("Final"));
    // The drop goes to the selected item, whose row decides type, group and subgroup; here the
    // subgroup is empty.
    ui().timerSchedule->SelectRow(0, false);
    // A fixed order of subgroup A first.
    CRow header;
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    CRows a(header);
    CRow row = header;
    row["grid"] = CVariant(1);
    row["uid"] = CVariant(50);
    row["firstname"] = CVariant(CString("Kept"));
    a.AppendCopy(row);
    app().StoreStartingOrder(a, CString("Final"), 8, CString("G"), CString("A"), true, false);

    CRows dropped;
    for (int i = 0; i < 2; ++i)
    {
        CRow d;
        d["uid"] = CVariant(60 + i);
        d["firstname"] = CVariant(CString(i == 0 ? "T1" : "T2"));
        // The positions run against the drop order, T1 with 5 and T2 with 4. T1 must nevertheless
        // get grid 1, since the grid follows the order of the dropped rows.
        d["pos"] = CVariant(5 - i);
        dropped.AppendCopy(d);
    }
    CString source("transponders");
    dialogs.asked.clear();
    emit ui().timerSchedule->DroppedRows(source, dropped);
    EXPECT_EQ((std::vector<std::string>{"question Question: Move competitors to scheduled run 'Final'?"}), dialogs.asked);
    // A whole starting order is one stored row, so two competitors add one and not two. ifnull
    // shows a missing heat as empty text, and the descending sort puts A before it.
    EXPECT_EQ("A|1\n|1", Sql("SELECT ifnull(heat, '') || '|' || count(*) FROM startingorders WHERE type = 8 "
                             "GROUP BY heat ORDER BY heat DESC"));
    CRows stored;
    // Reloads the fixed order table from the database, so the checks below see the stored order
    // and not the dropped rows.
    ASSERT_TRUE(app().updateFixedStartingOrderTable());
    CTableEditor* fixed = ui().fixedSoTable;
    ASSERT_EQ(2u, fixed->GetRowCount());
    CRow first = fixed->GetRow(0);
    EXPECT_EQ("T1", Str(first["firstname"].toString()));
    // Rows from the transponder list carry source 2; the competitor rows stored by the auto-run
    // test carry 1.
    EXPECT_EQ("2", Str(first["datasource"].toString()));
    EXPECT_EQ("1", Str(first["grid"].toString()));
}

namespace
{

// Adds what auto-run needs to the schedule fixture: no wait before a start, the global counters at
// zero and the decoders marked as running.
class CAutoRunTest : public CScheduleTest
{
protected:
    void SetUp() override
    {
        CScheduleTest::SetUp();
        CApplication::prepareWaitMs = 0;
        g_autoRunHold = 0;
        g_autoRunEndPending = false;
        ui().decodersRunning->setChecked(true);
    }
    void TearDown() override
    {
        // These are static or global and outlive the window, so they are reset here for later
        // tests.
        CApplication::prepareWaitMs = 1000;
        g_autoRunHold = 0;
        g_autoRunEndPending = false;
        CScheduleTest::TearDown();
    }
    // The clock's local time of day, in whole minutes.
    unsigned Minutes()
    {
        // Schedule starts are local times of day, so the clock is converted first: 10:00 UTC is
        // minute 600 in UTC but 720 two hours further east.
        return static_cast<unsigned>(
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(clock.NowMs()), Qt::LocalTime).time().msecsSinceStartOfDay() /
            60000);
    }
    unsigned RunState() { return app().raceState.runState; }
};

} // namespace

TEST_F(CAutoRunTest, ARunStartsAtItsTimeTheHeldSecondsDoNothingAndTheLastRunSwitchesAutoRunOff)
{
    AddRunTypes();
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
    for (int i = 0; i < 2; ++i)
    {
        // The strings are named variables because AddRow receives bare pointers into them, which
        // must stay valid during the call.
        const std::string name = "C" + std::to_string(i);
        const std::string transponder = std::to_string(1000 + i);
        ASSERT_TRUE(AddRow(ui().competitors,
                           {{"firstname", name.c_str()}, {"racinggroup", "G"}, {"transponder_1", transponder.c_str()}}));
    }
    // The order's columns are those of the competitor table plus grid and source, so values can be
    // copied over from a competitor row.
    CRow header = ui().competitors->GetColumns();
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    CRows order(header);
    for (int i = 0; i < 2; ++i)
    {
        CRow row = header;
        row.ClearValues();
        row.CopyValuesFrom(ui().competitors->GetRow(i));
        row["datasource"] = CVariant(1);
        row["grid"] = CVariant(i + 1);
        order.AppendCopy(row);
    }
    app().StoreStartingOrder(order, CString("Final"), 8, CString("G"), CString(), true, false);
    const unsigned now = Minutes();
    // The first run is due one minute from now. Should now % 60 be 59, Time gets 60 minutes, which
    // still adds up to the next full hour.
    Add("1", now / 60, now % 60 + 1, 1, "", "G", "Final");
    Add("1", (now + 2) / 60, (now + 2) % 60, 1, "", "G", "Final");
    app().scheduleUpdate(true);
    ui().schedule->SelectRow(0, false);
    app().scheduleClicked(0);
    ui().scheduleAutoRun->click();
    ASSERT_TRUE(ui().scheduleAutoRun->isChecked());

    // Not yet its time.
    app().scheduleAutoRunStep();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    // One minute on, the first row is due. The step asks for the start, and the pump then works
    // off what was queued.
    clock.Advance(60000);
    app().scheduleAutoRunStep();
    Pump();
    EXPECT_NE(static_cast<unsigned>(CRaceState::Stopped), RunState());
    // After a start the next ten steps are held; the loop below counts them down to 0 without any
    // other effect.
    EXPECT_EQ(10, g_autoRunHold);
    EXPECT_EQ("C0/1 C1/2", [&] {
        CArray<CLapRecord> records;
        app().raceState.GetLapRecords(records);
        std::vector<std::string> out;
        for (unsigned i = 0; i < records.count; ++i)
            out.push_back(Str(records.data[i].competitor.firstname) + "/" + std::to_string(records.data[i].grid));
        return Join(out);
    }());
    for (int i = 0; i < 10; ++i)
        app().scheduleAutoRunStep();
    EXPECT_EQ(0, g_autoRunHold);
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());
    // The next row is due but the run has not finished: it goes on.
    clock.Advance(120000);
    app().scheduleAutoRunStep();
    EXPECT_FALSE(g_autoRunEndPending);
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());

    // The last row of the day under way: auto-run switches itself off and the run goes on.
    ui().schedule->SelectRow(1, false);
    app().scheduleAutoRunStep();
    EXPECT_FALSE(ui().scheduleAutoRun->isChecked());
    EXPECT_TRUE(ui().schedule->isEnabled());
    EXPECT_NE(static_cast<unsigned>(CRaceState::Stopped), RunState());
}

TEST_F(CAutoRunTest, ABreakPassesAtItsTimeAndTheNextRowIsChosen)
{
    AddRunTypes();
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
    const unsigned now = Minutes();
    // The break is due at once, so a single step is enough to pass it. The next row starts five
    // minutes later and is therefore chosen but not started.
    Add("1", now / 60, now % 60, 5, "Break");
    Add("1", (now + 5) / 60, (now + 5) % 60, 5, "", "G", "Qualify");
    app().scheduleUpdate(true);
    ui().schedule->SelectRow(0, false);
    ui().scheduleAutoRun->click();
    app().scheduleAutoRunStep();
    EXPECT_EQ(1, ui().schedule->GetSelectedRow());
    EXPECT_EQ("Qualify:", Remaining());
    EXPECT_EQ("Qualify", ui().selectedType->currentText().toStdString());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
}

TEST_F(CScheduleTest, ChoosingThroughTheListChoosesOnceWithoutWaitingOnTheRemainingScheduleLock)
{
    AddRunTypes();
    Add("1", 9, 0, 20, "", "G", "Qualify");
    Add("1", 9, 20, 20, "", "G", "Final", "A");
    app().scheduleUpdate(true);
    // The list as its view fills it: selecting its row chooses the run again, which is skipped.
    ui().timerSchedule->AddItem(CString("Qualify"));
    ui().timerSchedule->AddItem(CString("Final"));
    // Lines logged during the set-up are dropped, so the counts below belong to the one call.
    settingswindow::LogLines().clear();
    app().scheduleClicked(1);
    EXPECT_EQ(1, ui().timerSchedule->GetCurrentRow());
    EXPECT_EQ("Final:A", Remaining());
    EXPECT_EQ(1, LinesHolding("timerSchedule_currentRowChanged - IN"));
    // The second entry is the nested call made when the list selects its row. It is skipped early,
    // or the run would be loaded twice.
    EXPECT_EQ(2, LinesHolding("scheduleClicked - IN"));
    EXPECT_EQ("A", ui().runningHeat->currentText().toStdString());
}
