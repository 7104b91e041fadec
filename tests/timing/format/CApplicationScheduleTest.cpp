// The schedule in the whole window: the start-time chain and run numbers (against a Python model
// of the chain over random schedules), moves and duplicates, choosing a scheduled run, the
// auto-run switch and competitors dropped onto a scheduled run; the stored table read back with
// the sqlite3 CLI.

#include "common/base/CDateTime.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/feeds/CRaceServer.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"
#include "tests/web/Peers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

// Modifier flag of the application that scheduleClicked reads. It is global and outlives the
// fixture, so a test that sets it must put it back to false.
extern bool g_ctrlPressed;

namespace
{

// Gives a time of day as milliseconds since midnight: 9 and 20 become 560 minutes, 33600000.
// Minutes of 60 or more carry into the hour, so the auto-run tests can pass now % 60 + 1 without
// wrapping it themselves.
CVariant Time(unsigned hours, unsigned minutes)
{
    CDateTime time;
    time.SetMsTime((hours * 60ull + minutes) * 60000ull);
    return CVariant(time);
}

// Puts the parts on one line so that a whole table can be compared with a single expected string.
// No parts give an empty string.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

// Base of the schedule tests: Add enters rows through the table editor, Shown reads them back from
// the editor, Sql reads them from the database file, and Remaining reads the shared list that a
// chosen run leaves behind. Comparing these shows whether the window and the stored data agree.
class CScheduleTest : public eventpump::CPumpTest
{
protected:
    // Asks the sqlite3 program rather than the application's own connection, so the answer holds
    // only what has really been written to the database.
    std::string Sql(const std::string& sql) { return Cli(EventDatabase(), sql); }

    // A non-empty pause makes the row a break, and then group, type, heat and quantity are left
    // unset. The start given here is only a wish: scheduleUpdate replaces it for rows after the
    // first of a day.
    void Add(const char* day, unsigned hours, unsigned minutes, int duration, const char* pause = "",
             const char* group = "G", const char* type = "Final", const char* heat = "", int quantity = 10)
    {
        // The editor's own columns give the row its shape. Clearing the values keeps anything not
        // set below empty.
        CRow row = ui().schedule->GetColumns();
        row.ClearValues();
        row["day"] = CVariant(CString(day));
        row["start"] = Time(hours, minutes);
        row["duration"] = CVariant(duration);
        if (pause[0] != '\0')
            row["pause"] = CVariant(CString(pause));
        else
        {
            row["racinggroup"] = CVariant(CString(group));
            row["type"] = CVariant(CString(type));
            row["heat"] = CVariant(CString(heat));
            row["quantity"] = CVariant(quantity);
        }
        // A failed ASSERT leaves only this helper, so the calling test goes on and fails later on
        // the rows it expects.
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
            // The hours are not wrapped at 24, so a chain past midnight stays visible: 87000000 ms
            // are 1450 minutes and print as 24:10.
            const unsigned long long minutes = row["start"].toUInt64() / 60000;
            char clock[16];
            snprintf(clock, sizeof clock, "%02llu:%02llu", minutes / 60, minutes % 60);
            out.push_back(Str(row["no"].toString()) + "/" + Str(row["day"].toString()) + "/" + clock + "/" +
                          Str(row["duration"].toString()));
        }
        return Join(out);
    }
    // Sets up the two run types that the rows name. Their default of 5 differs from the quantities
    // the tests give, so a value taken from the schedule row can be told from the type's own.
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
        // Called after the list is set, since the window has to show the new types before a test
        // can expect one to be selected.
        app().showRunTypes();
    }
    // Lists the remaining schedule as "type:heat". A run without a heat ends in the colon, as
    // "Qualify:", and a break has neither value and shows as a lone ":".
    std::string Remaining()
    {
        CRows& remaining = RemainingSchedule();
        // The list is shared with other threads, so the lock is held for the whole walk over count
        // and data.
        remaining.Lock();
        std::vector<std::string> out;
        for (unsigned i = 0; i < remaining.count; ++i)
            out.push_back(Str(remaining.data[i]["type"].toString()) + ":" + Str(remaining.data[i]["heat"].toString()));
        remaining.Unlock();
        return Join(out);
    }

    // Stands in for the message boxes and keeps the text of each in asked, with its kind first, so
    // a test can check exactly what the user was shown.
    settingswindow::CAnswers dialogs;
};

} // namespace

TEST_F(CScheduleTest, RecomputeChainsEachDayFromItsFirstStartAndNumbersOnlyTheRuns)
{
    // The wished starts of day 1 overlap on purpose. Only 09:00 counts: 20 minutes later is 09:20,
    // and 15 more give 09:35, whatever the rows asked for. Day 2 starts afresh at its own 08:30.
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
    // The break still takes its 15 minutes, so the third row stays at 09:35, but it uses up no run
    // number: that row drops from 3 to 2.
    ASSERT_TRUE(ui().schedule->Update(1, second, false));
    app().scheduleUpdate(true);
    EXPECT_EQ("1/1/09:00/20 B/1/09:20/15 2/1/09:35/10 3/2/08:30/30", Shown());
}

TEST_F(CScheduleTest, AChainPastMidnightCountsOnAndAnEmptyTableOnlyClearsTheList)
{
    app().scheduleUpdate(true);
    EXPECT_EQ(0, ui().timerSchedule->GetCount());
    EXPECT_EQ("", Shown());
    // The first row ends at 1430 + 20 = 1450 minutes. The second asks for 08:00 of the same day,
    // yet it follows in table order and gets 24:10 instead of moving to the front.
    Add("1", 23, 50, 20);
    Add("1", 8, 0, 10);
    app().scheduleUpdate(false);
    EXPECT_EQ("1/1/23:50/20 2/1/24:10/10", Shown());
    // The stored start also runs past one day's 86400000 ms, which keeps the rows in order when
    // they are sorted by start.
    EXPECT_EQ("87000000", Sql("SELECT start FROM schedule WHERE no = '2'"));
}

TEST_F(CScheduleTest, RandomSchedulesFollowThePythonModelOfTheChain)
{
    // A fixed seed repeats the same sequence of schedules with the same C library, so a failing
    // round can be run again.
    std::srand(112);
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        // Rows of the round before would otherwise join the chain and be absent from the model's
        // input.
        ui().schedule->DeleteAllRows();
        std::string input;
        // Three to ten rows, with days drawn from none, 1 and 2 in mixed order, so rows of one day
        // are often not neighbours. About one row in four is a break.
        const int rows = 3 + std::rand() % 8;
        for (int i = 0; i < rows; ++i)
        {
            const int day = std::rand() % 3;
            const unsigned hours = 7 + std::rand() % 10;
            const unsigned minutes = std::rand() % 60;
            const int duration = 5 + std::rand() % 40;
            const bool pause = std::rand() % 4 == 0;
            const std::string dayText = day == 0 ? "" : std::to_string(day);
            Add(dayText.c_str(), hours, minutes, duration, pause ? "Break" : "");
            // One record for each row, as day,start in minutes,duration,break flag. A run without
            // a day at 09:05 for 20 minutes reads ",545,20,0;".
            input += dayText + "," + std::to_string(hours * 60 + minutes) + "," + std::to_string(duration) + "," +
                     (pause ? "1" : "0") + ";";
        }
        app().scheduleUpdate(true);
        // The quotes around the input matter: its semicolons would otherwise end the shell
        // command.
        const std::string model = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                             "/schedule_model.py' '" + input + "'");
        // The model prints its line with a newline at the end, which Shown does not have.
        EXPECT_EQ(model, Shown() + "\n");
    }
}

TEST_F(CScheduleTest, MovesExchangeTheRowsButNotTheirStartsAndDuplicatesGetNewKeys)
{
    // Each row has its own group, so the queries below can tell which run sits at which start.
    Add("1", 9, 0, 20, "", "G", "Qualify");
    Add("1", 9, 20, 15, "", "H", "Final");
    Add("1", 9, 35, 10, "", "K", "Final");
    app().scheduleUpdate(true);
    // The first row cannot go up nor the last one down, so both requests must leave the table as
    // it was.
    emit ui().schedule->MoveUp(0);
    emit ui().schedule->MoveDown(2);
    EXPECT_EQ("G|540\nH|560\nK|575", Sql("SELECT racinggroup || '|' || (start / 60000) FROM schedule ORDER BY start"));
    // The starts belong to the places, not the rows, and the chain is then worked out again. H
    // takes 09:00 and G follows at 09:15; K keeps 09:35, because 15 + 20 minutes end where 20 + 15
    // did.
    emit ui().schedule->MoveDown(0);
    // H now first at 09:00 for its 15 minutes, G after it at 09:15.
    EXPECT_EQ("1/1/09:00/15 2/1/09:15/20 3/1/09:35/10", Shown());
    EXPECT_EQ("H|540\nG|555\nK|575", Sql("SELECT racinggroup || '|' || (start / 60000) FROM schedule ORDER BY start"));
    // The selection goes with the moved row, so repeated moves act on the same run.
    EXPECT_EQ(1, ui().schedule->GetSelectedRow());

    ui().schedule->SelectRow(2, false);
    app().duplicateScheduleEvents();
    // Four different keys among the rows show that the copy of K did not keep the uid of its
    // source.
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
    // Marks the place in the event stream before the click, so that only events the click caused
    // are searched below.
    const unsigned sent = masterevents::Position(app().raceState);
    app().scheduleClicked(1);
    // The chosen row itself is part of what remains; the second entry is the break.
    EXPECT_EQ("Final:B :", Remaining());
    EXPECT_EQ("H", ui().selectedGroup->currentText().toStdString());
    EXPECT_EQ("Final", ui().selectedType->currentText().toStdString());
    // The row's quantity of 12 has replaced the type's default of 5 in the live run.
    EXPECT_EQ(12u, app().raceState.runType.defaultValue);
    EXPECT_EQ(3, app().raceState.runType.type);
    EXPECT_EQ("B", ui().runningHeat->currentText().toStdString());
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
        CEnterScope lock(app().raceState, "test");
        // Set directly under the lock, without going through a real start. The lock ends with the
        // block, before the click that follows.
        app().raceState.runState = CRaceState::Running;
    }
    app().scheduleClicked(0);
    // The remaining schedule now begins at row 0, while the selected type and group below still
    // belong to the run chosen before.
    EXPECT_EQ("Qualify: Final:B :", Remaining());
    EXPECT_EQ("Final", ui().selectedType->currentText().toStdString());
    EXPECT_EQ("H", ui().selectedGroup->currentText().toStdString());
    // Past the last row: nothing remains.
    app().scheduleClicked(3);
    // The three rows have indices 0 to 2, so 3 must give an empty list instead of reading past the
    // end.
    EXPECT_EQ("", Remaining());
}

TEST_F(CScheduleTest, AutoRunWithoutASelectedRowSaysSoAndSwitchesOff)
{
    Add("1", 9, 0, 20);
    app().scheduleUpdate(true);
    ui().schedule->ClearSelection();
    // A real click, so the switch's own handler runs. With no row to begin from, it takes the
    // check mark back after the warning.
    ui().scheduleAutoRun->click();
    EXPECT_FALSE(ui().scheduleAutoRun->isChecked());
    EXPECT_EQ((std::vector<std::string>{
                  "warning Information: Please select scheduler row before starting autorun-mode"}),
              dialogs.asked);
    ui().schedule->SelectRow(0, false);
    ui().scheduleAutoRun->click();
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());
    // While auto-run is on, neither the table nor the list may be used, since a change of row by
    // hand would compete with the row that auto-run follows. Switching off gives them back.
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
    // Stored for the same group and type as the scheduled run but under subgroup A. The drop below
    // goes to the run without a heat and must not overwrite this order.
    app().StoreStartingOrder(a, CString("Final"), 8, CString("G"), CString("A"), true, false);

    CRows dropped;
    for (int i = 0; i < 2; ++i)
    {
        CRow d;
        d["uid"] = CVariant(60 + i);
        d["firstname"] = CVariant(CString(i == 0 ? "T1" : "T2"));
        // The positions fall, 5 and then 4, against the order of the rows. T1 still ends up with
        // grid 1, so the grid follows the dropped order and not pos.
        d["pos"] = CVariant(5 - i);
        dropped.AppendCopy(d);
    }
    CString source("transponders");
    dialogs.asked.clear();
    emit ui().timerSchedule->DroppedRows(source, dropped);
    EXPECT_EQ((std::vector<std::string>{"question Question: Move competitors to scheduled run 'Final'?"}), dialogs.asked);
    // Each starting order is one record however many competitors it holds: two were dropped, yet
    // the count for the empty heat is 1. Descending order puts A before the empty heat.
    EXPECT_EQ("A|1\n|1", Sql("SELECT ifnull(heat, '') || '|' || count(*) FROM startingorders WHERE type = 8 "
                             "GROUP BY heat ORDER BY heat DESC"));
    CRows stored;
    // Loads the order for the run now selected in the window, so the two rows below are the
    // dropped ones and not subgroup A's.
    ASSERT_TRUE(app().updateFixedStartingOrderTable());
    CTableEditor* fixed = ui().fixedSoTable;
    ASSERT_EQ(2u, fixed->GetRowCount());
    CRow first = fixed->GetRow(0);
    EXPECT_EQ("T1", Str(first["firstname"].toString()));
    EXPECT_EQ("2", Str(first["datasource"].toString()));
    EXPECT_EQ("1", Str(first["grid"].toString()));
}

namespace
{

// Drives auto-run step by step on the test clock. The hold counter, the pending end and the
// preparation wait are not part of the window and outlive it, so both SetUp and TearDown put them
// back.
class CAutoRunTest : public CScheduleTest
{
protected:
    void SetUp() override
    {
        CScheduleTest::SetUp();
        // Without this wait a run is prepared and started within the step that finds it due.
        CApplication::prepareWaitMs = 0;
        g_autoRunHold = 0;
        g_autoRunEndPending = false;
        ui().decodersRunning->setChecked(true);
    }
    void TearDown() override
    {
        CApplication::prepareWaitMs = 1000;
        g_autoRunHold = 0;
        g_autoRunEndPending = false;
        CScheduleTest::TearDown();
    }
    // The clock's local time of day, in whole minutes.
    unsigned Minutes()
    {
        // Local time, because the schedule's starts are local times of day; another zone would put
        // the rows hours away from the clock.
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
        const std::string name = "C" + std::to_string(i);
        const std::string transponder = std::to_string(1000 + i);
        ASSERT_TRUE(AddRow(ui().competitors,
                           {{"firstname", name.c_str()}, {"racinggroup", "G"}, {"transponder_1", transponder.c_str()}}));
    }
    CRow header = ui().competitors->GetColumns();
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    // Competitor columns plus grid and datasource, the two values that a starting order adds to a
    // competitor.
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
    // Due one minute from now for one minute, so the chain puts the second row at now + 2, the
    // start it asks for.
    Add("1", now / 60, now % 60 + 1, 1, "", "G", "Final");
    Add("1", (now + 2) / 60, (now + 2) % 60, 1, "", "G", "Final");
    app().scheduleUpdate(true);
    ui().schedule->SelectRow(0, false);
    // Selecting the row tells auto-run where to begin; choosing it loads its group and type into
    // the live run. Both are needed before the switch goes on.
    app().scheduleClicked(0);
    ui().scheduleAutoRun->click();
    ASSERT_TRUE(ui().scheduleAutoRun->isChecked());

    // Not yet its time.
    app().scheduleAutoRunStep();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    // A full minute brings the clock to the row's start wherever in the minute the test began.
    clock.Advance(60000);
    app().scheduleAutoRunStep();
    Pump();
    EXPECT_NE(static_cast<unsigned>(CRaceState::Stopped), RunState());
    // Starting a run sets the hold to 10, and each later step takes one off. Until it reaches 0 a
    // step decides nothing.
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
    Add("1", now / 60, now % 60, 5, "Break");
    Add("1", (now + 5) / 60, (now + 5) % 60, 5, "", "G", "Qualify");
    app().scheduleUpdate(true);
    ui().schedule->SelectRow(0, false);
    ui().scheduleAutoRun->click();
    // One step is enough: the break is due at once and is passed, and the run after it is chosen
    // but not started, since its start is five minutes away.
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
    // Cleared after the list is filled, so that the counts below hold only what the click wrote.
    settingswindow::LogLines().clear();
    app().scheduleClicked(1);
    EXPECT_EQ(1, ui().timerSchedule->GetCurrentRow());
    EXPECT_EQ("Final:A", Remaining());
    EXPECT_EQ(1, LinesHolding("timerSchedule_currentRowChanged - IN"));
    // Two entries for one click: the outer call moves the list's current row, whose signal enters
    // scheduleClicked a second time. The row change itself must happen only once.
    EXPECT_EQ(2, LinesHolding("scheduleClicked - IN"));
    EXPECT_EQ("A", ui().runningHeat->currentText().toStdString());
}

namespace
{

// A day run by auto-run alone: two-lap runs of group G, the clock driven by the test.
class CAutoRunDayTest : public CAutoRunTest
{
protected:
    void SetUp() override
    {
        CAutoRunTest::SetUp();
        // The test ticks the clock itself: the window's own tick would spend the held seconds.
        app().stopTimers();
        // Short enough for a test to wait in real time until the green flag goes.
        CApplication::autoRunGreenFlagMs = 50;
    }
    void TearDown() override
    {
        CApplication::autoRunGreenFlagMs = 30000;
        CAutoRunTest::TearDown();
    }
    void LapRunTypes()
    {
        CArray<CRunType> types;
        CRunType type;
        type.name = CString("Final");
        type.type = CRunType::Final;
        type.sorting = CRunType::TotalTime;
        // The duration is counted in laps, so a row's quantity of 2 means a two-lap run, and
        // passings alone can finish it without the clock running out.
        type.durationType = CRunType::Laps;
        type.timingMethod = CRunType::TrackLapStart;
        type.defaultValue = 5;
        types.Append(type, 1);
        RunTypeList().Set(types);
        app().showRunTypes();
    }
    // Gives the group two competitors with transponders 1000 and 1001, the numbers FinishTheRun
    // sends, and a fixed order from which auto-run can prepare each run unaided.
    void GroupWithFixedOrder()
    {
        ASSERT_TRUE(AddRow(ui().groups, {{"name", "G"}}));
        for (int i = 0; i < 2; ++i)
        {
            const std::string name = "C" + std::to_string(i);
            const std::string transponder = std::to_string(1000 + i);
            ASSERT_TRUE(AddRow(ui().competitors, {{"firstname", name.c_str()},
                                                  {"racinggroup", "G"},
                                                  {"transponder_1", transponder.c_str()}}));
        }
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
    }
    // Each kart crosses three times, 15 s apart, from 2 s after the clock's time: two laps.
    void FinishTheRun()
    {
        // The passings fall at 2, 2.5, 17, 17.5, 32 and 32.5 seconds after this time. The first
        // crossing of a kart begins its lap 1, so three crossings complete two laps.
        const unsigned long long start = clock.NowMs();
        for (int crossing = 0; crossing < 3; ++crossing)
            for (int kart = 0; kart < 2; ++kart)
            {
                const unsigned long long at = start + 2000 + crossing * 15000ull + kart * 500ull;
                // The clock goes to the moment of the passing before it is queued, so arrival and
                // passing time agree.
                clock.Set(at);
                Queue(Passing(1000 + kart, at));
                Pump();
            }
        // Back to the time at the call, so the caller stays on whole minutes from the start of the
        // day and decides itself when the next row is due.
        clock.Set(start);
    }
    void Tick()
    {
        // The window's regular tick, which includes the auto-run step; the pump then handles the
        // events it raised.
        app().clockUpdate();
        Pump();
    }
    // Counts saved results in the database file, so a run that has ended but is not yet written
    // does not count.
    int Results() { return std::atoi(Sql("SELECT count(*) FROM results").c_str()); }
    int Flag() { return app().raceState.flag; }
};

} // namespace

TEST_F(CAutoRunDayTest, ADayRunsItselfEndingAndSavingEachFinishedRunOnceAndLeavingTheLastGoing)
{
    LapRunTypes();
    GroupWithFixedOrder();
    const unsigned now = Minutes();
    // Three two-lap runs a minute apart with a break before the third; the chain sets the starts.
    Add("1", now / 60, now % 60 + 1, 1, "", "G", "Final", "", 2);
    Add("1", now / 60, now % 60 + 2, 1, "", "G", "Final", "", 2);
    Add("1", now / 60, now % 60 + 3, 1, "Break");
    Add("1", now / 60, now % 60 + 4, 1, "", "G", "Final", "", 2);
    app().scheduleUpdate(true);
    const unsigned long long dayStart = clock.NowMs();
    ui().schedule->SelectRow(0, false);
    app().scheduleClicked(0);
    ui().autorunShowGreenFlag->setChecked(true);
    ui().scheduleAutoRun->click();
    ASSERT_TRUE(ui().scheduleAutoRun->isChecked());
    // The first row is due only a minute later, so this tick must not start it.
    Tick();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        clock.Set(dayStart + (run + 1) * 60000ull);
        Tick();
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
        // Prepared from the group's fixed order.
        CArray<CLapRecord> records;
        app().raceState.GetLapRecords(records);
        EXPECT_EQ(2u, records.count);
        // The row's two laps, not the type's default of 5.
        EXPECT_EQ(2u, app().raceState.runType.defaultValue);
        EXPECT_EQ(CEvent::FlagGreen, Flag());
        // The flag goes after 50 ms of real time while the test clock stands still, so the event
        // loop has to run here.
        EXPECT_TRUE(QTest::qWaitFor(
            [&]
            {
                Pump();
                return Flag() != CEvent::FlagGreen;
            },
            10000));
        // The held seconds: nothing happens, not even with the run finished and the next row due.
        FinishTheRun();
        ASSERT_TRUE(app().raceState.IsFinished());
        clock.Set(dayStart + (run + 2) * 60000ull);
        // These ten ticks use up the hold set at the start. Though the run is finished and the
        // next row due, the row, the results and the pending end stay as they were.
        for (int i = 0; i < 10; ++i)
            Tick();
        EXPECT_FALSE(g_autoRunEndPending);
        EXPECT_EQ(run, Results());
        EXPECT_EQ(run, ui().schedule->GetSelectedRow());
        // Finished and the next row due: ended and saved once, the next row chosen.
        Tick();
        EXPECT_TRUE(g_autoRunEndPending);
        Tick();
        EXPECT_FALSE(g_autoRunEndPending);
        EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
        EXPECT_EQ(run + 1, ui().schedule->GetSelectedRow());
        // The result may reach the database after the run has stopped, so it is waited for instead
        // of read at once.
        EXPECT_TRUE(QTest::qWaitFor(
            [&]
            {
                Pump();
                return Results() == run + 1;
            },
            10000));
    }
    // The break passes at its time: the run after it is chosen, not yet started.
    Tick();
    EXPECT_EQ(3, ui().schedule->GetSelectedRow());
    EXPECT_EQ("Final:", Remaining());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());

    clock.Set(dayStart + 4 * 60000ull);
    Tick();
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_TRUE(ui().scheduleAutoRun->isChecked());
    // The last run of the day under way: auto-run switches off and leaves it going.
    Tick();
    EXPECT_FALSE(ui().scheduleAutoRun->isChecked());
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    // Leaves time for an unwanted save to arrive: the third run is still going, so the count must
    // stay at the two that finished.
    QTest::qWait(200);
    Pump();
    EXPECT_EQ(2, Results());
}

TEST_F(CScheduleTest, TheWebServerGivesTheRemainingScheduleFromTheChosenRunAsJsonPort8080)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    LW_REQUIRE_PEER("/usr/bin/jq");
    AddRunTypes();
    Add("1", 9, 0, 20, "", "G", "Qualify", "1");
    Add("1", 9, 20, 15, "", "H", "Final", "B");
    Add("1", 9, 35, 10, "Lunch");
    app().scheduleUpdate(true);
    // The middle row is chosen, so the answer must leave out Qualify and begin with Final.
    app().scheduleClicked(1);
    app().findChild<QAbstractButton*>(QStringLiteral("checkWebServer"))->setChecked(true);
    ASSERT_NE(nullptr, g_raceServer);
    ASSERT_TRUE(g_raceServer->IsRunning());
    const std::string url = "'http://127.0.0.1:8080/web/schedule.script?mode=remaining'";
    int status = -1;
    // The exit status is that of jq, the last command of the pipe, so this fails when the answer
    // is empty or not valid JSON.
    peers::Run("/usr/bin/curl -s --max-time 10 " + url + " | /usr/bin/jq -e . >/dev/null", &status);
    EXPECT_EQ(0, status);
    // The rows in their order: "row_0", "row_1", ... beside the header.
    const std::string read =
        RunCommand("/usr/bin/curl -s --max-time 10 " + url +
                   " | /usr/bin/python3 -c 'import json,sys\n"
                   "d = json.load(sys.stdin)\n"
                   "rows = [d[\"row_%d\" % i] for i in range(len(d) - 1)]\n"
                   "print(\" \".join((r.get(\"type\") or r.get(\"pause\")) + \"/\" + "
                   "str(r.get(\"heat\") or \"\") for r in rows))'");
    EXPECT_EQ("Final/B Lunch/\n", read);
    app().findChild<QAbstractButton*>(QStringLiteral("checkWebServer"))->setChecked(false);
}

TEST_F(CScheduleTest, ConcurrentReadersOfTheRemainingScheduleSeeItWholeWhileRowsAreChosen)
{
    AddRunTypes();
    // Rows every ten minutes from 08:00 to 09:50, each with its index as heat, so a heat read from
    // the list names its row.
    for (int i = 0; i < 12; ++i)
        Add("1", 8 + i / 6, (i % 6) * 10, 10, "", "G", "Final", std::to_string(i).c_str());
    app().scheduleUpdate(true);
    std::atomic<bool> stop{false};
    // The readers only count what they find wrong; the expectations are checked on the main thread
    // after they have ended.
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    CRows& remaining = RemainingSchedule();
                    // One lock covers both the JSON text and the look at the rows, so the two
                    // describe the same state of the list.
                    remaining.Lock();
                    const CString json = remaining.toJson(true);
                    // The rest of the day from one row on: its last row is always the day's last.
                    if (remaining.count > 0 && remaining.data[remaining.count - 1]["heat"].toString() != CString("11"))
                        ++torn;
                    if (remaining.count > 0 && json.IsEmpty())
                        ++torn;
                    remaining.Unlock();
                    ++reads;
                    // A pause between reads, as a web client's, leaves the GUI thread its turn.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    for (int round = 0; round < 200; ++round)
        app().scheduleClicked(round % 12);
    // The readers use variables of this function by reference, so they must be stopped and joined
    // before it returns.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_GT(reads.load(), 0);
    // The last round is 199, and 199 % 12 is 7, so rows 7 to 11 remain.
    EXPECT_EQ("Final:7 Final:8 Final:9 Final:10 Final:11", Remaining());
}
