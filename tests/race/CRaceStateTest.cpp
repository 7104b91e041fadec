/*
 * Exercises the race state through its public calls and fields: time and lap limits, finish
 * detection, record lists, searches, titles, clearing and copying. The fixture is itself a race
 * kit, so a test sets the run type, sends commands and passings at offsets from T0 and moves a
 * manual clock before it asks the state. Moving the clock alone changes no stored value;
 * PauseCheck is the step that stores the remaining laps and fixes the finish lap, while the
 * getters just calculate. Many expected numbers sit on either side of a limit, so the start at T0
 * + 1000 has to be taken off when working them out.
 */
#include <gtest/gtest.h>

#include "tests/base/LogCapture.h"
#include "RaceTestKit.h"
#include "common/base/CStringArray.h"

using namespace kit;

namespace {

// Deriving from CKit puts state, clock, queue, Command and Pass in reach of the tests without a
// prefix. The test framework builds a new fixture for each test, so nothing carries over between
// them.
class RaceState : public ::testing::Test, public CKit {
protected:
    void Minutes(unsigned int minutes)
    {
        state.runType.durationType = CRunType::Minutes;
        state.runType.defaultValue = minutes;
    }
    void LapsOf(unsigned int laps)
    {
        state.runType.durationType = CRunType::Laps;
        state.runType.defaultValue = laps;
    }
    // Of the flags held at false, the third adds the hours form (02:30:00) and the fourth makes
    // the text count down even when the run type asks for counting up; the tests that need them
    // call GetRemaining directly.
    std::string Remaining(bool countUp = false)
    {
        return Str(state.GetRemaining(false, countUp, false, false, false));
    }
    CLapRecord Record(const char* number, unsigned int lap = 0)
    {
        CLapRecord record;
        record.competitor.number = number;
        record.lap = lap;
        return record;
    }
};

struct SDurationCase {
    int type;
    unsigned int value;
    bool withHours;
    const char* text;
};

TEST_F(RaceState, DurationTexts)
{
    // Without hours, 15 minutes read as minutes and seconds but 90 as hours and minutes, 01:30.
    // Extra laps don't show in the text, and an unknown duration type gives an empty one.
    const SDurationCase cases[] = {
        {CRunType::Minutes, 15, false, "15:00"},
        {CRunType::Minutes, 90, false, "01:30"},
        {CRunType::Minutes, 90, true, "01:30:00"},
        {CRunType::Laps, 12, false, "12"},
        {CRunType::MinutesPlusTwoLaps, 5, false, "05:00"},
        {7, 5, false, ""},
    };
    for (const SDurationCase& c : cases) {
        state.runType.durationType = c.type;
        state.runType.defaultValue = c.value;
        EXPECT_EQ(c.text, Str(state.GetDurationText(c.withHours))) << c.type << " " << c.value;
    }
}

TEST_F(RaceState, RemainingTimeCountsDownWhileRunning)
{
    Minutes(10);
    // Before the start the whole duration remains.
    EXPECT_EQ("10:00", Remaining());
    EXPECT_EQ("00:00", Remaining(true));
    Command(1000, CEvent::RunStart);
    // The run started at T0 + 1000, so 61 seconds have gone: 600 - 61 = 539, or 08:59.
    clock.Set(T0 + 62000);
    EXPECT_EQ("08:59", Remaining());
    EXPECT_EQ("01:01", Remaining(true));
    EXPECT_EQ(539u, state.GetRemainingTime());
    // The run type can ask for counting up by itself, with the same result as the argument.
    state.runType.countRemainingUp = true;
    EXPECT_EQ("01:01", Remaining());
    EXPECT_EQ("08:59", Str(state.GetRemaining(false, false, false, true, false)));
}

TEST_F(RaceState, LongRunsShowHours)
{
    Minutes(150);
    // Above an hour the short form drops the seconds.
    EXPECT_EQ("02:30", Remaining());
    EXPECT_EQ("02:30:00", Str(state.GetRemaining(false, false, true, false, false)));
}

TEST_F(RaceState, NoTimeLimitLeavesADay)
{
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 0;
    // A duration of 0 means no limit and is given as 86399 seconds, one short of 24 hours. It does
    // not run down after the start, so the run can't end by time.
    EXPECT_EQ(86399u, state.GetRemainingTime());
    Command(1000, CEvent::RunStart);
    EXPECT_EQ(86399u, state.GetRemainingTime());
    EXPECT_FALSE(state.IsFinished());
}

TEST_F(RaceState, RemainingLapsCountTheLapUnderWay)
{
    LapsOf(10);
    state.AppendLapRecord(Record("1", 7));
    EXPECT_EQ(10, state.GetRemainingLaps(true)); // stopped: the whole run
    state.runState = CRaceState::Running;
    // The record stands at 7 of 10 laps, which leaves 3.
    EXPECT_EQ(3, state.GetRemainingLaps(false));
    EXPECT_EQ(3, state.GetRemainingLaps(true)); // no lap under way
    // A start time for the lap is what marks it as under way. With true that lap is taken off as
    // well: 10 - 7 - 1 = 2.
    state.lapRecords[0].lapStart = T0;
    EXPECT_EQ(3, state.GetRemainingLaps(false));
    EXPECT_EQ(2, state.GetRemainingLaps(true));
    // Stores the count that leaves out the lap under way.
    state.PauseCheck();
    EXPECT_EQ(2, state.remainingLaps);
    // All laps done with a lap start still set would give -1; the result is held at 0.
    state.lapRecords[0].lap = 10;
    EXPECT_EQ(0, state.GetRemainingLaps(true));
    EXPECT_EQ("0", Str(state.GetRemaining(false, false, false, false, false)));
    // Counting up, the same call gives the laps done.
    EXPECT_EQ("10", Str(state.GetRemaining(false, true, false, false, false)));
    EXPECT_TRUE(state.IsFinished());
}

TEST_F(RaceState, GettersChangeNothing)
{
    state.runType.durationType = CRunType::MinutesPlusOneLap;
    state.runType.defaultValue = 1;
    state.AppendLapRecord(Record("1", 12));
    Command(1000, CEvent::RunStart);
    // 69 seconds after the start of a one-minute run: time is up, but no finish lap has been
    // stored yet.
    clock.Set(T0 + 70000);
    // Taken after the clock was moved, because the form contains the write time; a later move
    // would make the comparison fail without any fault in the getters.
    const CByteArray before = state.toByteArray(0, false);
    EXPECT_EQ(0u, state.GetRemainingTime());
    // Worked out on the fly: the leader has 12 laps, finishes the 13th and drives one more, so 14
    // - 12 = 2.
    EXPECT_EQ("2", Str(state.GetRemaining(false, false, false, false, false)));
    state.GetRemainingLaps(true);
    state.GetDurationText(true);
    state.IsFinished();
    state.GetRunningTime();
    EXPECT_EQ(0u, state.finishLap);
    EXPECT_EQ(before.count, state.toByteArray(0, false).count);
    EXPECT_TRUE(before == state.toByteArray(0, false));
    // The clock step fixes the finish lap: the leader's lap under way, then one more.
    state.PauseCheck();
    EXPECT_EQ(14u, state.finishLap);
    EXPECT_EQ(T0 + 70000, state.raceTime);
    EXPECT_EQ(2, state.GetRemainingLaps(false));
}

struct SExtraLapsCase {
    int type;
    unsigned int finishLap; // with the leader on 2 laps and the third under way
    unsigned int laps;      // counted in all
};

// The time runs out during the leader's third lap: it finishes that lap and one (or two)
// more; with counting stopped there, later crossings count nothing.
TEST(RaceStateExtraLaps, TimePlusLapsRunsEndAtTheirFinishLap)
{
    const SExtraLapsCase cases[] = {
        {CRunType::MinutesPlusOneLap, 4, 4},
        {CRunType::MinutesPlusTwoLaps, 5, 5},
    };
    for (const SExtraLapsCase& c : cases) {
        SCOPED_TRACE(c.type);
        CKit kit;
        kit.state.runType.durationType = c.type;
        kit.state.runType.defaultValue = 1;
        // Needed for the lap totals below; it is what keeps crossings after the finish lap from
        // counting.
        kit.state.runType.stopCountingAfterFinnish = true;
        kit.Command(1000, CEvent::RunStart);
        // Crossings at 5000, 30000 and 55000: the first opens a lap, the others complete two.
        for (long long at = 5000; at <= 55000; at += 25000)
            kit.Pass(at, 5);
        // One millisecond before the minute is up, as the run started at 1000.
        kit.clock.Set(T0 + 60999);
        kit.state.PauseCheck();
        EXPECT_EQ(0u, kit.state.finishLap);
        // 9999 stands in for the remaining laps as long as the finish lap is not known.
        EXPECT_EQ(9999, kit.state.GetRemainingLaps(false));
        kit.clock.Set(T0 + 61000);
        kit.state.PauseCheck();
        EXPECT_EQ(c.finishLap, kit.state.finishLap);
        EXPECT_EQ(static_cast<int>(c.finishLap - 2), kit.state.GetRemainingLaps(false));
        // Six more crossings would bring the total to 8 laps; counting has to stop at 4 or 5.
        // PauseCheck after each one must not move the finish lap along.
        for (long long at = 80000; at <= 205000; at += 25000) {
            kit.Pass(at, 5);
            kit.state.PauseCheck();
        }
        EXPECT_EQ(c.laps, kit.Rec(5).lap);
        EXPECT_EQ(c.finishLap, kit.state.finishLap);
        EXPECT_EQ(0, kit.state.GetRemainingLaps(false));
        EXPECT_TRUE(kit.state.IsFinished());
    }
}

TEST_F(RaceState, FixingTheFinishLapNeverTakesTheRaceTimeBack)
{
    state.runType.durationType = CRunType::MinutesPlusOneLap;
    state.runType.defaultValue = 1;
    Command(1000, CEvent::RunStart);
    Pass(5000, 5);
    // Ends lap 1 at a time 20 seconds ahead of where the clock is put next.
    Pass(90000, 5); // event times ahead of the PC clock
    clock.Set(T0 + 70000);
    state.PauseCheck();
    // Lap 2 is under way when time runs out, plus one more. The race time keeps the later value
    // from the passing and is not set to the clock's T0 + 70000.
    EXPECT_EQ(3u, state.finishLap);
    EXPECT_EQ(T0 + 90000, state.raceTime);
}

TEST_F(RaceState, FinishTests)
{
    EXPECT_TRUE(state.IsFinished()); // stopped
    Minutes(10);
    Command(1000, CEvent::RunStart);
    EXPECT_FALSE(state.IsFinished());
    // The flag ends the run with more than nine minutes left.
    Command(2000, CEvent::FlagCheckered);
    EXPECT_TRUE(state.IsFinished());
    // The first state has finished, so the time limit gets a kit of its own: 60999 is one
    // millisecond short of the minute, 61000 is exactly on it.
    CKit other;
    other.state.runType.durationType = CRunType::Minutes;
    other.state.runType.defaultValue = 1;
    other.Command(1000, CEvent::RunStart);
    other.clock.Set(T0 + 60999);
    EXPECT_FALSE(other.state.IsFinished());
    other.clock.Set(T0 + 61000);
    EXPECT_TRUE(other.state.IsFinished());
}

TEST_F(RaceState, LapCountWithoutRecordsComesFromTheRemainingLaps)
{
    LapsOf(10);
    state.remainingLaps = 4;
    // With no record to ask, the laps done are the limit less the remaining ones: 10 - 4.
    EXPECT_EQ(6u, state.GetLapCount());
    // More remaining than the limit would wrap around in unsigned arithmetic; 0 is expected
    // instead.
    state.remainingLaps = 11;
    EXPECT_EQ(0u, state.GetLapCount());
    Minutes(10);
    EXPECT_EQ(0u, state.GetLapCount());
}

TEST_F(RaceState, ListOperations)
{
    state.AppendLapRecord(Record("1"));
    state.AppendLapRecord(Record("2"));
    state.AppendLapRecord(Record("3"));
    // An index past the end leaves the list alone.
    state.RemoveLapRecord(7);
    EXPECT_EQ(3u, state.GetLapRecordCount());
    // Setting index 5 in a list of three grows it to six; indexes 3 and 4 are filled in between.
    state.SetLapRecord(5, Record("6"));
    EXPECT_EQ(6u, state.GetLapRecordCount());
    // The needed length, index + 1, would wrap to 0 here, so the call has to leave the list as it
    // is.
    state.SetLapRecord(0xFFFFFFFFu, Record("7")); // no list that long: nothing to overwrite
    EXPECT_EQ(6u, state.GetLapRecordCount());
    CLapRecord out;
    EXPECT_FALSE(state.GetLapRecord(6, out));
    EXPECT_TRUE(state.GetLapRecord(5, out));
    EXPECT_EQ("6", Str(out.competitor.number));
    // Takes out number 2; the later records move down, which puts number 3 at index 1.
    state.RemoveLapRecord(1);
    CArray<CLapRecord> all;
    EXPECT_EQ(5u, state.GetLapRecords(all));
    EXPECT_EQ("3", Str(all[1].competitor.number));
    CLapRecord wanted = Record("3");
    EXPECT_TRUE(state.FindCompetitorNo(wanted));
    wanted.competitor.number = "9";
    EXPECT_FALSE(state.FindCompetitorNo(wanted));
}

TEST_F(RaceState, ClassesInOrderOfFirstAppearance)
{
    // Case counts, so junior and Junior are two classes, and the empty name is one too: four
    // classes from five records.
    const char* classes[] = {"Senior", "junior", "Senior", "Junior", ""};
    for (const char* name : classes) {
        CLapRecord record;
        record.competitor.classname = name;
        state.AppendLapRecord(record);
    }
    const CStringArray found = state.GetClasses();
    ASSERT_EQ(4u, found.count);
    EXPECT_EQ("junior", Str(found[1]));
    EXPECT_EQ("Junior", Str(found[2]));
    EXPECT_EQ(2u, state.GetLapRecords(CString("Senior")).count);
    // An empty class name selects the whole list, not just the record without a class.
    EXPECT_EQ(5u, state.GetLapRecords(CString()).count);
}

TEST_F(RaceState, FindLapRecordByIdOrTransponder)
{
    CLapRecord record;
    record.competitor.datasource = 2;
    record.competitor.uid = "345";
    record.competitor.transponder_2 = "777";
    record.ruid = 9;
    state.AppendLapRecord(record);
    // The id joins data source and uid: 2 * 100000 + 345.
    EXPECT_EQ(9u, state.FindLapRecord(200345).ruid);
    EXPECT_EQ(9u, state.FindLapRecord(CString("777")).ruid);
    // A failed search returns a record with ruid 0, so callers can test for that.
    EXPECT_EQ(0u, state.FindLapRecord(CString("778")).ruid);
    EXPECT_EQ(0u, state.FindLapRecord(1).ruid);
}

TEST_F(RaceState, FirstAndLastMoving)
{
    CLapRecord first;
    CLapRecord last;
    EXPECT_FALSE(state.FindFirstAndLastMoving(first, last));
    CLapRecord moving = Record("1");
    moving.onTrack = true;
    state.AppendLapRecord(Record("0"));
    state.AppendLapRecord(moving);
    // One moving kart is not enough for true, yet first has been filled in by then.
    EXPECT_FALSE(state.FindFirstAndLastMoving(first, last));
    EXPECT_EQ("1", Str(first.competitor.number));
    moving.competitor.number = "2";
    state.AppendLapRecord(moving);
    EXPECT_TRUE(state.FindFirstAndLastMoving(first, last));
    EXPECT_EQ("2", Str(last.competitor.number));
}

TEST_F(RaceState, CarsWithoutPassingsMoveToThePit)
{
    state.moveToPit = 30;
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Pass(20000, 6);
    // Kart 5 has been silent for 35 seconds and kart 6 for 25, on either side of the limit of 30.
    clock.Set(T0 + 45000);
    state.CheckMoveToPit();
    EXPECT_FALSE(Rec(5).onTrack);
    EXPECT_TRUE(Rec(6).onTrack);
    // The moved record gets a new timestamp, which is how a change is picked up by those asking
    // for changes since a time.
    EXPECT_EQ(T0 + 45000, Rec(5).timestamp);
    EXPECT_EQ(T0 + 45000, state.raceTime);
    EXPECT_EQ(1u, state.GetCarsOnTrack());
}

TEST_F(RaceState, RecordsChangedSinceATime)
{
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Pass(20000, 6);
    unsigned long long since = T0 + 15000;
    CArray<CLapRecord> changed;
    // The time is passed in and out: it comes back as T0 + 20000, ready for the next call.
    EXPECT_EQ(1u, state.GetNewLapRecords(since, changed));
    EXPECT_EQ(T0 + 20000, since);
    CLapRecord update = Rec(6);
    update.competitor.surname = "Renamed";
    clock.Set(T0 + 30000);
    EXPECT_TRUE(state.UpdateCompetitorRecord(update));
    EXPECT_EQ("Renamed", Str(Rec(6).competitor.surname));
    EXPECT_EQ(T0 + 30000, Rec(6).timestamp);
    // The record is looked up by ruid, so an unknown one is refused even though the kart number
    // exists.
    update.ruid = 77;
    EXPECT_FALSE(state.UpdateCompetitorRecord(update));
    clock.Set(T0 + 40000);
    state.ClearLapRecordTimeStamps();
    // Despite the name, the timestamps are set to the current time and not to 0, which marks the
    // records as changed.
    EXPECT_EQ(T0 + 40000, Rec(5).timestamp);
    // Index 9 does not exist; the call just has to return.
    state.ResetLapRecordTimestamp(9);
}

TEST_F(RaceState, StopTimeIsNeverBeforeTheFirstStart)
{
    clock.Set(T0 + 5000);
    state.EnsureStopTime(false);
    // With no start on record, false leaves the stop time unset.
    EXPECT_EQ(0u, state.stopTime);
    state.firstStartTime = T0 + 9000;
    // The clock, at T0 + 5000, is behind the first start at T0 + 9000, so the start time is used.
    state.EnsureStopTime(true);
    EXPECT_EQ(T0 + 9000, state.stopTime);
}

TEST_F(RaceState, TitleJoinsItsParts)
{
    state.name = "Final A";
    state.runType.name = "Final";
    state.heat = "2";
    state.group = "3";
    state.firstStartTime = T0;
    // 3723000 ms is 1 hour, 2 minutes and 3 seconds.
    state.stopTime = T0 + 3723000;
    CDateTime start;
    start.SetEpochMs(T0, true);
    CDateTime stop;
    stop.SetEpochMs(T0 + 3723000, true);
    // The expected times go through the same CDateTime calls, so no hour of the day is written
    // into the test.
    const std::string times =
        " (" + Str(start.toString("hh:mm:ss")) + "-" + Str(stop.toString("hh:mm:ss")) + ")";
    // A group that is a number gets a # in front; a word such as Juniors is shown as it is.
    EXPECT_EQ("Final A / Final 2 / #3" + times, Str(state.GetRaceTitle(true, true, true)));
    EXPECT_EQ("Final 2", Str(state.GetRaceTitle(false, false, false)));
    state.group = "Juniors";
    EXPECT_EQ("Final 2 / Juniors", Str(state.GetRaceTitle(false, false, true)));
}

TEST_F(RaceState, ClearAndClearLapRecords)
{
    state.SetIgnorePlainTransponders(true);
    state.SetFlaggingPoint(2);
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Command(11000, CEvent::LightsGreen);
    state.name = "Heat";
    // Drops the records and puts run state and lights back, but keeps the name and run number of
    // the race.
    state.ClearLapRecords();
    EXPECT_TRUE(state.HasNoLapRecords());
    EXPECT_EQ(CRaceState::Stopped, state.runState);
    EXPECT_EQ(CEvent::LightsOff, state.lights);
    EXPECT_EQ("Heat", Str(state.name));
    EXPECT_EQ(1u, state.runNumber);
    // Goes further and clears the header and the flagging point too, while the setting for plain
    // transponders survives.
    state.Clear();
    EXPECT_TRUE(state.name.IsEmpty());
    EXPECT_EQ(0u, state.runNumber);
    EXPECT_EQ(0u, state.GetFlaggingPoint());
    EXPECT_TRUE(state.ignorePlainTransponders);
}

TEST_F(RaceState, AppendedEventsGoToTheGivenQueue)
{
    state.AppendEvent(CEvent(CEvent::Notification, T0, 0));
    EXPECT_EQ(1u, queue.Count());
    // A state that was given no queue falls back on its own, which must not block or overwrite
    // when full.
    CRaceState own;
    own.AppendEvent(CEvent(CEvent::Notification, T0, 0));
    own.AppendEvent(CEvent(CEvent::Notification, T0, 0)); // two slots hold one event
    EXPECT_EQ(1u, own.ownQueue.Count());
}

TEST_F(RaceState, CopyKeepsTheLapLogButNotTheFlagPicture)
{
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Flag(11000, CEvent::FlagYellow, 2);
    const CRaceState copy(state);
    // The copy constructor keeps the lap log, unlike assignment. The casts are there because these
    // calls are not const.
    EXPECT_TRUE(const_cast<CRaceState&>(copy).HasLapLog());
    EXPECT_EQ(0u, copy.flagStates.count);
    EXPECT_EQ(1u, const_cast<CRaceState&>(copy).GetLapRecordCount());
    // The copy points to its own queue, so events appended to it don't end up with the source.
    EXPECT_EQ(&copy.ownQueue, copy.eventQueue);
}

TEST_F(RaceState, FlaggingPointIsLogged)
{
    // The capture has to exist before the call whose message it should catch.
    CLogCapture log;
    state.SetFlaggingPoint(4);
    EXPECT_TRUE(log.Contains("Flagging point set to 4"));
}

} // namespace
