// Whole runs, end to end: tables of events at absolute times through the race engine, with
// the standings checked against the model in RaceScenario.h.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/base/LogCapture.h"
#include "RaceScenario.h"
#include "RaceScenarioRuns.h"

using namespace scenario;

namespace {

// Turns the engine's text into a std::string, so that the assertions compare the characters and
// print them on failure.
std::string Str(const CString& text)
{
    return text.c_str();
}

// Copies the flag array into a vector, so that one comparison covers both its length and its
// entries. The length matters: the tests tell one flag for the whole track from a list by flagging
// point.
std::vector<int> FlagStates(const CRaceState& state)
{
    return std::vector<int>(state.flagStates.data, state.flagStates.data + state.flagStates.count);
}

// The laps scenarios' run: five laps, ranked by total time.
void SetFiveLapsByTotalTime(CRun& run)
{
    run.state.runType.durationType = CRunType::Laps;
    run.state.runType.defaultValue = 5;
    run.state.runType.sorting = CRunType::TotalTime;
    // With this method the tests expect the total time to run from the start of the run for all
    // karts, while the first lap still begins at a kart's first crossing.
    run.state.runType.timingMethod = CRunType::TrackLapStart;
}

// Checks every kart's laps, lap times, bests and standing against the model.
void ExpectStandings(CRun& run, const std::vector<SModelKart>& model,
                     const std::vector<SStanding>& standings)
{
    // The model is indexed by kart, while the standings name the karts to check, so a kart missing
    // from the standings is not checked here. The bests are held to the plain lap times; a run
    // whose stop adds the penalty to the bests has to use ExpectPlaces instead.
    for (const SStanding& expected : standings) {
        const SModelKart& kart = model[static_cast<size_t>(expected.kart)];
        const CLapRecord record = run.Record(expected.kart);
        SCOPED_TRACE(std::string("kart #") + run.karts[static_cast<size_t>(expected.kart)].number);
        EXPECT_EQ(kart.laps, record.lap);
        EXPECT_EQ(kart.lapTimes, ToVector(record.laptimes));
        // With fewer than two laps there is no second best, and with none no best either; the
        // record must then read 0. Lap times of 30000 and 28000 give a best of 28000 and a second
        // best of 30000.
        const std::vector<unsigned long long> sorted = Sorted(kart.lapTimes);
        EXPECT_EQ(sorted.size() > 0 ? sorted[0] : 0, record.bestlaptime);
        EXPECT_EQ(sorted.size() > 1 ? sorted[1] : 0, record.secondbestlaptime);
        EXPECT_EQ(expected.position, record.pos);
        EXPECT_EQ(expected.diff, record.diff);
        EXPECT_EQ(expected.gap, record.gap);
    }
}

using Ranking = std::function<std::vector<SStanding>(const std::vector<SModelKart>&)>;

// Checks the standings of every kart that has a record against the model's ranking.
void ExpectPlaces(CRun& run, const std::vector<SModelKart>& model, const std::vector<SStanding>& standings)
{
    // Looks at laps, position, diff and gap but not at lap times or bests, so it also fits the
    // middle of a run and bests that carry a penalty.
    for (const SStanding& expected : standings) {
        const CLapRecord record = run.Record(expected.kart);
        SCOPED_TRACE(std::string("kart #") + run.karts[static_cast<size_t>(expected.kart)].number);
        EXPECT_EQ(model[static_cast<size_t>(expected.kart)].laps, record.lap);
        EXPECT_EQ(expected.position, record.pos);
        EXPECT_EQ(expected.diff, record.diff);
        EXPECT_EQ(expected.gap, record.gap);
    }
}

// Runs the rows up to until one by one and, after every passing once the standings have
// first been sorted, compares them with the model's ranking of the rows so far.
void RunComparingStandings(CRun& run, const std::vector<SRow>& rows, long long until,
                           const Ranking& rank, bool lapsFromStart = false)
{
    // Goes on from run.next, so successive calls on one run take the table piece by piece and must
    // be given the same table with growing limits. A row exactly at the limit is included, and the
    // rows must be in time order, since the loop ends at the first later one. A limit of 1LL << 60
    // lies beyond the tables' times and runs them to the end.
    while (run.next < rows.size() && rows[run.next].at <= until) {
        const SRow& row = rows[run.next];
        run.Step(row);
        ++run.next;
        // Commands, flags, penalties, pit rows and clock ticks are carried out but not compared. A
        // stop that adds penalties to the bests therefore does not clash with a ranking that
        // leaves them out.
        if (row.type != CEvent::Passing && row.type != CEvent::Ignored)
            continue;
        // Comparing begins with the first row that starts or counts a lap here; the order before
        // that is not the model's ranking. Counting a lap must be enough by itself, because with
        // the off-area lap start no row is marked as starting one. The mark is kept in the run, so
        // it outlasts this call.
        if (row.location == 7 && (row.expect == StartsLap || row.expect == CountsLap))
            run.sorted = true;
        if (!run.sorted)
            continue;
        SCOPED_TRACE("after the row at " + std::to_string(row.at));
        // run.next has already moved on, so the copy includes the row just carried out. The model
        // is worked out anew from these rows each time and takes nothing over from the engine or
        // from an earlier comparison.
        const std::vector<SRow> sofar(rows.begin(), rows.begin() + static_cast<long>(run.next));
        const std::vector<SModelKart> model = Expected(sofar, run.karts.size(), lapsFromStart);
        ExpectPlaces(run, model, rank(model));
    }
}

TEST(RaceScenario, LapsRunByTotalTime)
{
    // Created ahead of the run so that it catches the messages about refused passings. The
    // messages show why a passing was refused, which the standings alone cannot.
    CLogCapture log;
    CRun run(LapsKarts);
    SetFiveLapsByTotalTime(run);
    // Twenty seconds: the crossing logged further down with 15000 ms falls short of it and must
    // not count as a lap.
    run.state.minLapTime = 20;

    // One start time per kart, the same for all three because the total counts from the start of
    // the run.
    const std::vector<unsigned long long> startedAt(3, T0 + 10000);
    const Ranking byTotal = [&](const std::vector<SModelKart>& m) {
        return RankByTotalTime(m, startedAt, false);
    };
    run.RunTo(LapsRun, 2000);
    EXPECT_EQ(CRaceState::Prepared, run.state.runState);
    EXPECT_EQ(1u, run.state.runNumber);
    ASSERT_EQ(3u, run.state.GetLapRecordCount());
    for (int k = 0; k < 3; ++k) {
        const CLapRecord record = run.Record(k);
        EXPECT_EQ(static_cast<unsigned int>(k + 1), record.grid);
        // The numbers start at 1 in the order in which the karts are listed, so a ruid of 0 is
        // free to mean no record.
        EXPECT_EQ(static_cast<unsigned int>(k + 1), record.ruid);
        EXPECT_TRUE(record.onTrack);
        EXPECT_EQ(0u, record.lap);
        EXPECT_EQ(CEvent::DidNotFinish, record.flag); // seen while the run was not running
    }

    RunComparingStandings(run, LapsRun, 13000, byTotal);
    for (int k = 0; k < 3; ++k) {
        // Being seen in the running race clears the mark the karts had before the start. The
        // reference is the start at 10000 for all three, whenever they crossed the line.
        EXPECT_EQ(0, run.Record(k).flag);
        EXPECT_EQ(T0 + 10000, run.Record(k).startReference);
    }

    RunComparingStandings(run, LapsRun, 43800, byTotal);
    EXPECT_TRUE(log.Contains("Ignore diff: 2 800 => "));
    // The last row was refused, and its result carries no record: real ones are numbered from 1.
    EXPECT_EQ(0u, run.lastResult.ruid);

    run.RunTo(LapsRun, 50000);
    EXPECT_EQ(CEvent::FlagRed, run.state.flag);
    // A flag for the whole track takes a single entry.
    EXPECT_EQ(std::vector<int>({CEvent::FlagRed}), FlagStates(run.state));
    run.RunTo(LapsRun, 52000);
    EXPECT_EQ(CEvent::FlagRed, run.state.flag);
    // The yellow belongs to flagging point 3, so the list grows to four entries with 0 in the
    // first three. The flag of the whole track stays red, although its entry is gone from the
    // list.
    EXPECT_EQ(std::vector<int>({0, 0, 0, CEvent::FlagYellow}), FlagStates(run.state));
    EXPECT_EQ(3u, run.state.lastFlaggingPoint);
    run.RunTo(LapsRun, 55000);
    EXPECT_EQ(CEvent::FlagClear, run.state.flag);
    // Clearing the track also drops the entries by flagging point: the list is back to one.
    EXPECT_EQ(std::vector<int>({CEvent::FlagClear}), FlagStates(run.state));

    run.RunTo(LapsRun, 60000);
    // The penalty is #12's; the track stays clear.
    EXPECT_EQ(CEvent::FlagClear, run.state.flag);
    EXPECT_EQ("", Str(run.state.flagCompetitorNumber));
    {
        const CLapRecord berg = run.Record(0);
        EXPECT_EQ(5u, berg.timepenalty);
        ASSERT_EQ(1u, berg.penalties.count);
        EXPECT_EQ(2u, berg.penalties[0].lap); // one lap done, the second under way
        // The penalty is kept with the kart's record and does not show as a flag on it.
        EXPECT_EQ(0, berg.flag);
    }

    RunComparingStandings(run, LapsRun, 89000, byTotal);
    // The refused rows leave the standings as they were; the messages tell the two reasons apart,
    // a time older than one already seen and a lap under the minimum.
    EXPECT_TRUE(log.Contains("Ignore older passing time #; diff = 1000"));
    EXPECT_TRUE(log.Contains("Ignore minLapTime #7=>15000"));

    run.RunTo(LapsRun, 90000);
    EXPECT_TRUE(run.Record(2).inPit);
    // A kart in the pit does not count as on the track, which leaves two of the three.
    EXPECT_EQ(2u, run.state.GetCarsOnTrack());
    run.RunTo(LapsRun, 115000);
    EXPECT_FALSE(run.Record(2).inPit);
    EXPECT_EQ(std::vector<unsigned long long>({T0 + 90000}), ToVector(run.Record(2).pitInTimes));
    EXPECT_EQ(std::vector<unsigned long long>({T0 + 115000}), ToVector(run.Record(2).pitOutTimes));

    RunComparingStandings(run, LapsRun, 140000, byTotal);
    EXPECT_FALSE(run.state.IsFinished());
    EXPECT_EQ(0, run.state.GetRemainingLaps(true)); // the leader's last lap is under way
    // With true the lap under way is left out, with false it is counted. After four of five laps
    // that gives 5 - 4 - 1 = 0 and 5 - 4 = 1.
    EXPECT_EQ(1, run.state.GetRemainingLaps(false));

    run.RunTo(LapsRun, 161000);
    EXPECT_TRUE(run.state.finishing);
    // Once the finish begins, the karts stay marked until they are done one by one. No end-of-run
    // command may be queued while one of them is still out.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(run.Record(k).awaitingFinish);
    EXPECT_TRUE(run.EndOfRunCommands().empty());

    RunComparingStandings(run, LapsRun, 164500, byTotal);
    EXPECT_TRUE(run.state.IsFinished());
    EXPECT_FALSE(run.Record(0).onTrack);
    EXPECT_FALSE(run.Record(0).awaitingFinish);
    // IsFinished is already true with the first kart in, so it does not mean that the whole field
    // is done; the empty command list shows the difference.
    EXPECT_TRUE(run.Record(2).awaitingFinish);
    EXPECT_TRUE(run.EndOfRunCommands().empty());

    run.RunTo(LapsRun, 175000);
    EXPECT_TRUE(log.Contains("Lap record not found"));
    const std::vector<CEvent> commands = run.EndOfRunCommands();
    ASSERT_EQ(1u, commands.size());
    // The command carries the time of the event that completed the finish, 172000, and not that of
    // the later rows up to 175000.
    EXPECT_EQ(T0 + 172000, commands[0].time);

    run.RunAll(LapsRun);
    EXPECT_EQ(CRaceState::Stopped, run.state.runState);
    EXPECT_EQ(T0 + 180000, run.state.stopTime);
    // The earlier call has taken the command out, so an empty list here shows that neither the
    // later passings nor the stop queued a second one.
    EXPECT_TRUE(run.EndOfRunCommands().empty());

    const std::vector<SModelKart> model = Expected(LapsRun, LapsKarts.size());
    const std::vector<unsigned long long> starts(3, T0 + 10000);
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));
    // Switching the penalties on and off again must lead back to the order on the road, so the
    // records have to keep the times without penalty. The lap times and bests checked by
    // ExpectStandings stay the same throughout; just places and distances change.
    run.state.ApplyPenalties(true);
    ExpectStandings(run, model, RankByTotalTime(model, starts, true));
    EXPECT_EQ(1u, run.Record(1).pos); // the penalty costs the road winner the race
    run.state.ApplyPenalties(false);
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));

    EXPECT_EQ(29500u, run.state.bestLapTime);
    EXPECT_EQ(CEvent::FlagCheckered, run.state.flag);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0, run.Record(k).flag);
}

// Laps = 5 with no counting past the target, the chequered flag shown once the leader has
// done its five laps: every car's next crossing is its last, the leader's without a sixth
// lap, a lapped car's with the lap it completes.
const std::vector<SRow> FlaggedAfterFiveLaps = {
    Command(5000, CEvent::RunStart),
    Pass(6000, 0, StartsLap),
    Pass(6500, 1, StartsLap),
    Pass(7000, 2, StartsLap),
    Pass(36000, 0, CountsLap),
    Pass(37500, 1, CountsLap),
    Pass(47000, 2, CountsLap),
    Pass(66000, 0, CountsLap),
    Pass(68500, 1, CountsLap),
    Pass(87000, 2, CountsLap),
    Pass(96000, 0, CountsLap),
    Pass(99500, 1, CountsLap),
    Pass(126000, 0, CountsLap),
    Pass(127000, 2, CountsLap),
    Pass(130500, 1, CountsLap),
    Pass(156000, 0, CountsLap), // the leader's fifth
    Flag(156500, CEvent::FlagCheckered, 0),
    Pass(156800, 0, Refused), // the same crossing seen again, just after the flag
    Pass(161500, 1, CountsLap),
    Pass(167000, 2, CountsLap), // lapped: its fourth lap, and its last
    Pass(186000, 0, Refused),   // the leader's finish, no sixth lap
    Pass(207000, 2, Refused),   // finished
    Command(210000, CEvent::RunStop),
};

TEST(RaceScenario, LapsRunFlaggedAfterTheLeadersLastLap)
{
    CLogCapture log;
    CRun run(LapsKarts);
    SetFiveLapsByTotalTime(run);
    // With this set, a kart that already has its five laps gets no sixth: the leader's crossing at
    // 186000 ends its race without adding a lap.
    run.state.runType.stopCountingAfterFinnish = true;
    run.state.minLapTime = 20;

    run.RunTo(FlaggedAfterFiveLaps, 156000);
    EXPECT_EQ(5u, run.Record(0).lap);
    EXPECT_EQ(0, run.state.GetRemainingLaps(true));
    // Five laps done do not start the finish by themselves in this run; it waits for the chequered
    // flag at 156500.
    EXPECT_FALSE(run.state.finishing);

    run.RunTo(FlaggedAfterFiveLaps, 156800);
    EXPECT_TRUE(run.state.IsFinished());
    // 800 is the time since the kart's last crossing, 156800 - 156000. The passing comes after the
    // flag but must not be taken for the leader's finish, or the kart would be done without
    // driving its last lap. That is why kart 0 is still among those awaited.
    EXPECT_TRUE(log.Contains("Ignore diff: 1 800 => "));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(run.Record(k).awaitingFinish) << k;

    run.RunTo(FlaggedAfterFiveLaps, 167000);
    // The two others cross at 161500 and 167000 and are done. The leader was past the line before
    // the flag came out, so it still has a whole lap to go and holds up the end of the run.
    for (int k = 1; k < 3; ++k) {
        EXPECT_FALSE(run.Record(k).awaitingFinish) << k;
        EXPECT_FALSE(run.Record(k).onTrack) << k;
    }
    EXPECT_TRUE(run.Record(0).awaitingFinish);
    EXPECT_TRUE(run.EndOfRunCommands().empty());

    run.RunTo(FlaggedAfterFiveLaps, 186000);
    // The crossing is refused as a lap and still counts as the finish, so refusing a lap and
    // completing the finish must stay separate. As the last kart in, the leader also sets the time
    // of the end-of-run command.
    EXPECT_FALSE(run.Record(0).onTrack);
    EXPECT_FALSE(run.Record(0).awaitingFinish);
    const std::vector<CEvent> commands = run.EndOfRunCommands();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(T0 + 186000, commands[0].time);

    run.RunAll(FlaggedAfterFiveLaps);
    EXPECT_EQ(CRaceState::Stopped, run.state.runState);
    EXPECT_TRUE(run.EndOfRunCommands().empty());

    const std::vector<SModelKart> model = Expected(FlaggedAfterFiveLaps, LapsKarts.size());
    const std::vector<unsigned long long> starts(3, T0 + 5000);
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));
    // Crossings at 47000, 87000, 127000 and 167000 after the lap start at 7000 make four laps: a
    // lapped kart finishes without reaching the target.
    EXPECT_EQ(4u, run.Record(2).lap);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0, run.Record(k).flag) << k;
}

// Two minutes by total time, the total counting from each kart's first passing.
const std::vector<SRow> MinutesRun = {
    Command(5000, CEvent::RunStart),
    Pass(7000, 0, StartsLap),
    Pass(8000, 1, StartsLap),
    Pass(32000, 0, CountsLap),
    Pass(34000, 1, CountsLap),
    ClockTick(36000),
    Pass(57000, 0, CountsLap),
    Pass(61000, 1, CountsLap),
    Pass(82000, 0, CountsLap),
    Pass(88000, 1, CountsLap),
    Pass(107000, 0, CountsLap),
    Pass(115000, 1, CountsLap),
    ClockTick(124999),
    ClockTick(125000), // two minutes after the start
    Flag(126000, CEvent::FlagCheckered, 0),
    Pass(132000, 0, CountsLap),
    Pass(142000, 1, CountsLap),
    Command(150000, CEvent::RunStop),
};

TEST(RaceScenario, MinutesRunByTotalTime)
{
    CRun run(MinutesKarts);
    run.state.runType.durationType = CRunType::Minutes;
    run.state.runType.defaultValue = 2;
    run.state.runType.sorting = CRunType::TotalTime;
    // Each kart's total runs from its own first crossing. Both do five laps: kart 0 takes 132000 -
    // 7000 = 125000 ms and kart 1 takes 142000 - 8000 = 134000 ms, so they are 9 s apart on total
    // time, though 10 s apart on the road.
    run.state.runType.timingMethod = CRunType::FirstPassingLapStart;
    run.state.minLapTime = 15;

    EXPECT_EQ("02:00", Str(run.state.GetRemaining(false, false, false, false, false)));
    run.RunTo(MinutesRun, 5000);
    // Nothing has run off yet at the moment of the start, so the text is the same as before it.
    EXPECT_EQ("02:00", Str(run.state.GetRemaining(false, false, false, false, false)));
    run.RunTo(MinutesRun, 36000);
    // 36000 is 31 s after the start at 5000, which leaves 1:29 of the two minutes. With the second
    // argument true the text gives the time gone instead of the time left.
    EXPECT_EQ("01:29", Str(run.state.GetRemaining(false, false, false, false, false)));
    EXPECT_EQ("00:31", Str(run.state.GetRemaining(false, true, false, false, false)));
    // A run by minutes alone has no finish lap, and the count reads 9999. The run with an extra
    // lap reads the same until its finish lap is fixed.
    EXPECT_EQ(9999, run.state.GetRemainingLaps(true));
    run.RunTo(MinutesRun, 124999);
    // The two ticks lie on either side of the end at 5000 + 120000 = 125000. The clock step alone
    // finishes the run; the chequered flag follows a second later.
    EXPECT_FALSE(run.state.IsFinished());
    run.RunTo(MinutesRun, 125000);
    EXPECT_TRUE(run.state.IsFinished());
    EXPECT_EQ("00:00", Str(run.state.GetRemaining(false, false, false, false, false)));

    run.RunAll(MinutesRun);
    EXPECT_EQ(1u, run.EndOfRunCommands().size());

    const std::vector<SModelKart> model = Expected(MinutesRun, MinutesKarts.size());
    // Taken from the model's first crossings, 7000 and 8000, and not from the engine, so that the
    // start references are checked on their own before the totals that rest on them.
    const std::vector<unsigned long long> starts = {model[0].firstCrossing, model[1].firstCrossing};
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(starts[static_cast<size_t>(k)], run.Record(k).startReference);
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));
}

TEST(RaceScenario, MinutesPlusOneLapRun)
{
    CRun run(MinutesKarts);
    run.state.runType.durationType = CRunType::MinutesPlusOneLap;
    run.state.runType.defaultValue = 2;
    run.state.runType.sorting = CRunType::TotalTime;
    run.state.runType.stopCountingAfterFinnish = true;
    run.state.minLapTime = 20;

    run.RunTo(MinutesPlusLapRun, 124000);
    // One second before the time is up the finish lap is still open, as it depends on how many
    // laps the leader has by then.
    EXPECT_EQ(0u, run.state.finishLap);
    EXPECT_EQ(9999, run.state.GetRemainingLaps(false));
    EXPECT_EQ("00:01", Str(run.state.GetRemaining(false, false, false, false, false)));
    EXPECT_FALSE(run.state.IsFinished());

    // Reading the remaining laps before the clock step fixes nothing...
    run.clock.Set(T0 + 125000);
    // The text already counts laps because the clock has passed the two minutes. It is a plain
    // read: fixing the finish lap here would let a display that asks for the text change the race.
    EXPECT_EQ("2", Str(run.state.GetRemaining(false, false, false, false, false)));
    EXPECT_EQ(0u, run.state.finishLap);
    // ... the clock step does.
    run.RunTo(MinutesPlusLapRun, 125000);
    // Three laps are done at this point, so the finish lap is the one under way plus the extra
    // one: 3 + 1 + 1 = 5. Hence two laps remain with the current one counted and one without it.
    EXPECT_EQ(5u, run.state.finishLap);
    EXPECT_EQ(T0 + 125000, run.state.raceTime);
    EXPECT_EQ(2, run.state.GetRemainingLaps(false));
    EXPECT_EQ(1, run.state.GetRemainingLaps(true));
    EXPECT_EQ("1", Str(run.state.GetRemaining(true, false, false, true, true)));
    // From here on the texts count laps and not the clock, so the part already gone starts again
    // from 0.
    EXPECT_EQ("0", Str(run.state.GetRemaining(false, true, false, false, false)));
    EXPECT_EQ("1", Str(run.state.GetDurationText(false)));
    EXPECT_FALSE(run.state.IsFinished());

    run.RunTo(MinutesPlusLapRun, 156000);
    EXPECT_TRUE(run.state.IsFinished());
    // The run is finished once its finish lap is done, but the command waits for the other kart.
    EXPECT_TRUE(run.EndOfRunCommands().empty());
    run.RunAll(MinutesPlusLapRun);
    EXPECT_EQ(1u, run.EndOfRunCommands().size());

    const std::vector<SModelKart> model = Expected(MinutesPlusLapRun, MinutesKarts.size());
    const std::vector<unsigned long long> starts(2, T0 + 5000);
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));
    EXPECT_EQ(5u, run.Record(0).lap);
}

// A run rebuilt from its event list, as the log view does after a crash or a script feeds
// a state, knows nothing of the clock steps the live run had between the events; replayed
// with the clock step at each event's time it reaches the same laps, finish lap and finish.
TEST(RaceScenario, MinutesPlusOneLapRunReplayedFromItsEventsEndsAsTheLiveRun)
{
    CRun live(MinutesKarts);
    CRun replayed(MinutesKarts);
    // Both runs get the same settings, so a difference between them can come just from the way the
    // events are fed in.
    for (CRun* run : {&live, &replayed}) {
        run->state.runType.durationType = CRunType::MinutesPlusOneLap;
        run->state.runType.defaultValue = 2;
        run->state.runType.sorting = CRunType::TotalTime;
        run->state.runType.stopCountingAfterFinnish = true;
        run->state.minLapTime = 20;
    }
    // The replaying state's own clock stands a day later: only the events' times count.
    replayed.clock.Set(T0 + 86400000ULL);

    const size_t stop = MinutesPlusLapRun.size() - 1;
    // The stop has to be the table's last row, because the test holds it back to compare the two
    // states while the race is still on.
    ASSERT_EQ(CEvent::RunStop, MinutesPlusLapRun[stop].type);
    const std::vector<SRow> beforeStop(MinutesPlusLapRun.begin(), MinutesPlusLapRun.begin() + stop);
    live.RunAll(beforeStop);
    // The ticks are left out because an event list does not hold them. The live run fixes its
    // finish lap on such a tick at 125000, so ReplayEvent has to take the clock step itself from
    // the time of the next event, before a later crossing can change the leader's lap count.
    for (const SRow& row : beforeStop)
        if (row.type != Tick)
            replayed.state.ReplayEvent(replayed.Build(row));

    EXPECT_EQ(5u, live.state.finishLap);
    EXPECT_EQ(live.state.finishLap, replayed.state.finishLap);
    EXPECT_EQ(live.state.GetRemainingLaps(true), replayed.state.GetRemainingLaps(true));
    EXPECT_TRUE(live.state.IsFinished());
    EXPECT_TRUE(replayed.state.IsFinished());
    // The replay must queue the end-of-run command just as the live run did, neither dropping nor
    // doubling it.
    EXPECT_EQ(live.EndOfRunCommands().size(), replayed.EndOfRunCommands().size());
    ASSERT_EQ(live.state.GetLapRecordCount(), replayed.state.GetLapRecordCount());
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const CLapRecord a = live.Record(k);
        const CLapRecord b = replayed.Record(k);
        EXPECT_EQ(a.lap, b.lap);
        EXPECT_EQ(a.pos, b.pos);
        EXPECT_EQ(ToVector(a.laptimes), ToVector(b.laptimes));
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.awaitingFinish, b.awaitingFinish);
        EXPECT_EQ(a.onTrack, b.onTrack);
    }

    // The live run goes on from run.next. The rows before the stop are the front part of this same
    // table, so the index still fits and just the stop is left to run.
    live.RunAll(MinutesPlusLapRun);
    replayed.state.ReplayEvent(replayed.Build(MinutesPlusLapRun[stop]));
    // The running time after the stop must come from the events' times; taken from the replaying
    // state's clock it would be a day too long.
    EXPECT_EQ(live.state.stopTime, replayed.state.stopTime);
    EXPECT_EQ(live.state.GetRunningTime(), replayed.state.GetRunningTime());
    EXPECT_EQ(live.state.pausedRunningTime, replayed.state.pausedRunningTime);
    EXPECT_EQ(5u, replayed.Record(0).lap);
    // The replay leaves the state on its own clock.
    EXPECT_EQ(T0 + 86400000ULL, replayed.state.Now());
}

// Three laps by total time with the off-area lap start: the start begins every kart's
// first lap, so its first crossing of the line completes one.
const std::vector<SRow> OffAreaRun = {
    Command(5000, CEvent::RunStart),
    Pass(36000, 0, CountsLap), // 31 s from the start
    Pass(38000, 1, CountsLap), // 33 s
    Pass(66000, 0, CountsLap),
    Pass(67000, 1, CountsLap),
    Pass(95500, 1, CountsLap), // kart 1 takes the lead on the last lap
    Pass(97000, 0, CountsLap),
    Command(100000, CEvent::RunStop),
};

TEST(RaceScenario, OffAreaLapStartCountsTheFirstLapFromTheStart)
{
    CRun run(MinutesKarts);
    run.state.runType.durationType = CRunType::Laps;
    run.state.runType.defaultValue = 3;
    run.state.runType.sorting = CRunType::TotalTime;
    run.state.runType.timingMethod = CRunType::OffAreaLapStart;
    run.state.minLapTime = 20;
    const std::vector<unsigned long long> starts(2, T0 + 5000);
    const Ranking byTotal = [&](const std::vector<SModelKart>& m) {
        return RankByTotalTime(m, starts, false);
    };

    // The last argument tells the model that the first lap begins with the start, so that it
    // counts a lap where the other timing methods would begin one.
    RunComparingStandings(run, OffAreaRun, 36000, byTotal, true);
    const CLapRecord first = run.Record(0);
    EXPECT_EQ(1u, first.lap);
    EXPECT_EQ(std::vector<unsigned long long>({31000}), ToVector(first.laptimes));
    // The reference stays at the start of the run, while the next lap begins at the crossing:
    // 36000 - 5000 = 31000 is the first lap time.
    EXPECT_EQ(T0 + 5000, first.startReference);
    EXPECT_EQ(T0 + 36000, first.lapStart);
    EXPECT_EQ(0, first.flag);
    // One of three laps is done and the second is under way, which leaves one.
    EXPECT_EQ(1, run.state.GetRemainingLaps(true));

    RunComparingStandings(run, OffAreaRun, 1LL << 60, byTotal, true);
    EXPECT_EQ(CRaceState::Stopped, run.state.runState);
    const std::vector<SModelKart> model = Expected(OffAreaRun, MinutesKarts.size(), true);
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));
    EXPECT_EQ(1u, run.Record(1).pos);
    // Both have three laps from the same start, so the distance is that between their last
    // crossings: 97000 - 95500 = 1500.
    EXPECT_EQ(1500u, run.Record(0).diff);
}

// Best lap with the passing restart: one crossing of the line starts a lap, the next ends
// it and puts the kart in the pit lane until it starts again. The stop adds the time
// penalty to the bests.
const std::vector<SRow> PassingRestartRun = {
    Command(5000, CEvent::RunStart),
    Pass(10000, 0, StartsLap),
    Pass(12000, 1, StartsLap),
    Pass(40000, 0, CountsLap), // 30 s
    Pass(44000, 1, CountsLap), // 32 s
    Pass(60000, 0, StartsLap),
    Pass(65000, 1, StartsLap),
    Pass(88000, 0, CountsLap), // 28 s
    Pass(94000, 1, CountsLap), // 29 s
    ForKart(95000, CEvent::Penalty5Sec, 0),
    Command(100000, CEvent::RunStop),
};

TEST(RaceScenario, PassingRestartAlternatesLapsAndTheStopPenalisesTheBests)
{
    CRun run(MinutesKarts);
    run.state.runType.durationType = CRunType::Minutes;
    run.state.runType.defaultValue = 10;
    run.state.runType.sorting = CRunType::BestLap;
    run.state.runType.timingMethod = CRunType::SFPassingRestart;
    // Leaves penalties out, as the engine does until the stop: the penalty row at 95000 must not
    // move kart 0 from first place.
    const Ranking byBest = [](const std::vector<SModelKart>& m) { return RankByBestLap(m, false); };

    RunComparingStandings(run, PassingRestartRun, 40000, byBest);
    // The crossing at 40000 ended the lap, so no lap is under way and lapStart goes back to 0. The
    // start reference stays at the first crossing; the restart at 60000 sets a new lapStart and
    // takes the kart out of the pit.
    EXPECT_TRUE(run.Record(0).inPit);
    EXPECT_EQ(0u, run.Record(0).lapStart);
    EXPECT_EQ(T0 + 10000, run.Record(0).startReference);
    RunComparingStandings(run, PassingRestartRun, 60000, byBest);
    EXPECT_FALSE(run.Record(0).inPit);
    EXPECT_EQ(T0 + 60000, run.Record(0).lapStart);
    RunComparingStandings(run, PassingRestartRun, 95000, byBest);
    EXPECT_EQ(1u, run.Record(0).pos);

    // The one row left is the stop, which is not compared with the ranking by plain bests. The
    // places after it are checked below against the ranking with penalties.
    RunComparingStandings(run, PassingRestartRun, 1LL << 60, byBest);
    const std::vector<SModelKart> model = Expected(PassingRestartRun, MinutesKarts.size());
    ExpectPlaces(run, model, RankByBestLap(model, true));
    EXPECT_EQ(1u, run.Record(1).pos); // 29 s beats 28 s + 5 s
    // Both bests get the five seconds: 28000 + 5000 and 30000 + 5000. Kart 1's best is 29000, so
    // kart 0 is now 33000 - 29000 = 4000 behind.
    EXPECT_EQ(33000u, run.Record(0).bestlaptime);
    EXPECT_EQ(35000u, run.Record(0).secondbestlaptime);
    EXPECT_EQ(4000u, run.Record(0).diff);
    // The penalty goes into the bests and leaves the lap times as driven, so ExpectStandings,
    // which works out the bests from the lap times, would fail here.
    EXPECT_EQ(std::vector<unsigned long long>({30000, 28000}), ToVector(run.Record(0).laptimes));
    // The time between the end of one lap and the next start, 44000 to 65000 for this kart, does
    // not count as a lap.
    EXPECT_EQ(2u, run.Record(1).lap);
}

// Four karts by total time: a position penalty and a black flag.
const std::vector<SRow> PenalisedRun = {
    Command(5000, CEvent::RunStart),
    Pass(6000, 0, StartsLap),
    Pass(6500, 1, StartsLap),
    Pass(7000, 2, StartsLap),
    Pass(7500, 3, StartsLap),
    Pass(36000, 0, CountsLap),
    Pass(37000, 1, CountsLap),
    Pass(38000, 2, CountsLap),
    Pass(39000, 3, CountsLap),
    ForKart(40000, CEvent::PositionPenalty, 0, 2),
    ForKart(41000, CEvent::FlagBlack, 1),
    Pass(66000, 0, CountsLap),
    Pass(67500, 1, CountsLap),
    Pass(68000, 2, CountsLap),
    Pass(70000, 3, CountsLap),
    Command(80000, CEvent::RunStop),
};

TEST(RaceScenario, GridPenaltyAndBlackFlagMoveKartsBack)
{
    CRun run(FourKarts);
    SetFiveLapsByTotalTime(run);
    const std::vector<unsigned long long> starts(4, T0 + 5000);
    const Ranking byTotal = [&](const std::vector<SModelKart>& m) {
        return RankByTotalTime(m, starts, false);
    };
    // The penalty and the flag come at 40000 and 41000, and the passings of the second lap are
    // then compared with the model. So the black flag must move the kart back while the run is on,
    // without the penalties switch.
    RunComparingStandings(run, PenalisedRun, 1LL << 60, byTotal);
    EXPECT_EQ(CEvent::FlagBlack, run.Record(1).flag);
    EXPECT_EQ(4u, run.Record(1).pos); // second on the road, last with the black flag
    EXPECT_EQ(2u, run.Record(0).gridpenalty);
    EXPECT_EQ(1u, run.Record(0).pos); // position penalties wait for the penalties switch

    const std::vector<SModelKart> model = Expected(PenalisedRun, FourKarts.size());
    run.state.ApplyPenalties(true);
    ExpectPlaces(run, model, RankByTotalTime(model, starts, true));
    // On the road the order is kart 0, 1, 2, 3. The black flag puts kart 1 last, and two places
    // back take kart 0 from first to third, behind karts 2 and 3.
    EXPECT_EQ(3u, run.Record(0).pos);
    EXPECT_EQ(1u, run.Record(2).pos);
    EXPECT_EQ(4u, run.Record(1).pos);
    // The position penalty has to come off again with the switch, while the black flag keeps its
    // effect.
    run.state.ApplyPenalties(false);
    ExpectPlaces(run, model, RankByTotalTime(model, starts, false));
}

// Total time over two intermediate timelines: the standings change between the lines.
const std::vector<SRow> IntermediateRun = {
    Command(5000, CEvent::RunStart),
    Pass(6000, 0, StartsLap),
    Pass(6500, 1, StartsLap),
    Pass(7000, 2, StartsLap),
    Pass(16000, 0, NoLap, 1),
    Pass(16200, 1, NoLap, 1),
    Pass(25000, 1, NoLap, 2), // kart 1 is by before the second timeline
    Pass(25400, 0, NoLap, 2),
    Pass(26000, 2, NoLap, 1),
    Pass(35000, 1, CountsLap),
    Pass(35300, 0, CountsLap),
    Pass(37000, 2, NoLap, 2),
    Pass(45000, 0, NoLap, 1), // kart 0 back in front
    Pass(45500, 1, NoLap, 1),
    Pass(47000, 2, CountsLap),
    Pass(54000, 0, NoLap, 2),
    Pass(55000, 1, NoLap, 2),
    Pass(64000, 0, CountsLap),
    Pass(64500, 1, CountsLap),
};

TEST(RaceScenario, RankingOnIntermediateTimelines)
{
    CRun run(LapsKarts);
    SetFiveLapsByTotalTime(run);
    const std::vector<unsigned long long> starts(3, T0 + 5000);
    const Ranking byTotal = [&](const std::vector<SModelKart>& m) {
        return RankByTotalTime(m, starts, false);
    };
    RunComparingStandings(run, IntermediateRun, 25000, byTotal);
    // Kart 0 was ahead at the first timeline, 16000 against 16200, but kart 1 reached the second
    // one first at 25000. The place changes there, without waiting for the line.
    EXPECT_EQ(1u, run.Record(1).pos);
    // The value is the laps times 100 plus the timeline: no lap and timeline 2 give 2 here, and
    // two laps at the line give the 200 checked at the end.
    EXPECT_EQ(2u, run.Record(1).timeline); // no lap yet, the second timeline
    EXPECT_EQ(2u, run.Record(0).pos);
    RunComparingStandings(run, IntermediateRun, 26000, byTotal);
    // Kart 2 is as far behind as it was at the first timeline.
    EXPECT_EQ(26000u - 16200u, run.Record(2).diff);
    RunComparingStandings(run, IntermediateRun, 45000, byTotal);
    // Kart 1 crossed the line first at 35000, but kart 0 is the first to reach the next timeline
    // in the second lap and so leads again.
    EXPECT_EQ(1u, run.Record(0).pos);
    RunComparingStandings(run, IntermediateRun, 1LL << 60, byTotal);
    EXPECT_EQ(2u, run.Record(0).lap);
    EXPECT_EQ(200u, run.Record(0).timeline);
}

// At the chequered flag one kart finishes, one goes to the pit and one has stopped out on
// the track: the run ends when that one times out.
const std::vector<SRow> PitAndTimeOutFinish = {
    Command(5000, CEvent::RunStart),
    Pass(6000, 0, StartsLap),
    Pass(6500, 1, StartsLap),
    Pass(7000, 2, StartsLap),
    Pass(36000, 0, CountsLap),
    Pass(37000, 1, CountsLap),
    Pass(38000, 2, CountsLap),
    Flag(50000, CEvent::FlagCheckered, 0),
    Pass(66000, 0, CountsLap), // finished
    PitIn(67000, 1),           // to the pit instead of the line
    ClockTick(70000),          // kart 2 not yet given up
    ClockTick(71000),          // kart 2 times out, 20 s after the flag
    ClockTick(72000),
    Command(80000, CEvent::RunStop),
};

TEST(RaceScenario, PittedAndTimedOutCarsAtTheFinishLetTheRunEnd)
{
    CRun run(LapsKarts);
    SetFiveLapsByTotalTime(run);
    // In seconds, counted from the chequered flag at 50000. At 70000 exactly 20 s have passed and
    // kart 2 is still waited for; the tick at 71000 is the first one past the limit.
    run.state.moveToPit = 20;
    const std::vector<unsigned long long> starts(3, T0 + 5000);

    run.RunTo(PitAndTimeOutFinish, 66000);
    EXPECT_TRUE(run.EndOfRunCommands().empty());
    run.RunTo(PitAndTimeOutFinish, 67000);
    EXPECT_TRUE(run.Record(1).inPit);
    // Going to the pit after the flag ends the kart's race as a crossing would, though without a
    // lap. The run still waits for kart 2.
    EXPECT_FALSE(run.Record(1).onTrack);
    EXPECT_TRUE(run.EndOfRunCommands().empty());
    run.RunTo(PitAndTimeOutFinish, 70000);
    EXPECT_TRUE(run.Record(2).onTrack);
    EXPECT_TRUE(run.EndOfRunCommands().empty());
    run.RunTo(PitAndTimeOutFinish, 71000);
    EXPECT_FALSE(run.Record(2).onTrack);
    const std::vector<CEvent> commands = run.EndOfRunCommands();
    ASSERT_EQ(1u, commands.size());
    // No passing ends this run, so the command takes the time of the clock step that gave up the
    // last kart.
    EXPECT_EQ(T0 + 71000, commands[0].time);
    run.RunAll(PitAndTimeOutFinish);
    // The kart that timed out must not be handled again by the tick at 72000 or the stop, or a
    // second command would appear.
    EXPECT_TRUE(run.EndOfRunCommands().empty());

    const std::vector<SModelKart> model = Expected(PitAndTimeOutFinish, LapsKarts.size());
    // The two karts that did not reach the line after the flag keep the lap they had and are
    // ranked behind kart 0, which has two.
    ExpectStandings(run, model, RankByTotalTime(model, starts, false));
    EXPECT_EQ(0u, run.state.GetCarsOnTrack());
}

// Best lap over three timelines: sector times, best and second-best sectors, the
// theoretical best, speed.
const std::vector<SRow> SectorRun = {
    Command(5000, CEvent::RunStart),
    Pass(10000, 0, StartsLap),
    Pass(11000, 1, StartsLap),
    Pass(20000, 0, NoLap, 1),
    Pass(22000, 1, NoLap, 1),
    Pass(32000, 0, NoLap, 2),
    Pass(34500, 1, NoLap, 2),
    Pass(40000, 0, CountsLap),
    Pass(43000, 1, CountsLap),
    Pass(49500, 0, NoLap, 1),
    Pass(54000, 1, NoLap, 1),
    Pass(61000, 0, NoLap, 2),
    Pass(65000, 1, NoLap, 2),
    Pass(70500, 0, CountsLap),
    Pass(73500, 1, CountsLap),
    Pass(80500, 0, NoLap, 1),
    Pass(84000, 1, NoLap, 1),
    Pass(91000, 0, NoLap, 2),
    Pass(95500, 1, NoLap, 2),
    Pass(99000, 0, CountsLap),
    Pass(104000, 1, CountsLap),
};

struct SSectorModel {
    std::vector<std::vector<unsigned long long>> sectors; // [lap][sector]
};

// Sector times straight from the table: from each timeline passing to the next.
SSectorModel SectorsOf(const std::vector<SRow>& rows, int kart)
{
    // Works without the engine: a sector is the time between two passings that follow each other.
    // Kart 0's first lap, passed at 10000, 20000, 32000 and 40000, gives 10000, 12000 and 8000.
    // The kart's first passing in the table has to be at timeline 0, because the later ones are
    // added to a lap that is already open.
    SSectorModel model;
    unsigned long long last = 0;
    bool lapStarted = false;
    for (const SRow& row : rows) {
        if (row.kart != kart || row.type != CEvent::Passing)
            continue;
        const unsigned long long at = T0 + static_cast<unsigned long long>(row.at);
        // Just the first crossing opens a lap without closing a sector. A later one does both: it
        // ends the last sector of its lap and opens the next.
        if (row.timeline == 0 && !lapStarted) {
            lapStarted = true;
            model.sectors.push_back({});
        } else {
            model.sectors.back().push_back(at - last);
            if (row.timeline == 0)
                model.sectors.push_back({});
        }
        last = at;
    }
    // The last crossing has opened a lap with no sectors yet. The table must end with a crossing
    // of the line; sectors of a half-done lap would be dropped here as well.
    model.sectors.pop_back(); // the lap under way
    return model;
}

TEST(RaceScenario, SectorsOverThreeTimelines)
{
    CRun run(MinutesKarts);
    run.state.runType.durationType = CRunType::Laps;
    run.state.runType.defaultValue = 10;
    run.state.runType.sorting = CRunType::BestLap;
    // The speed checked at the end needs the track length. It is given as text.
    run.state.length = "1200";
    RunComparingStandings(run, SectorRun, 1LL << 60,
                          [](const std::vector<SModelKart>& m) { return RankByBestLap(m, false); });

    // 0 means no time yet. The smallest time of both karts is kept for each sector and compared
    // with the state's own bests after the loop.
    std::vector<unsigned long long> stateBest(3, 0);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const SSectorModel model = SectorsOf(SectorRun, k);
        const CLapRecord record = run.Record(k);
        ASSERT_EQ(3u, model.sectors.size());
        ASSERT_EQ(3u, record.bestsectors.count);
        unsigned long long theoretical = 0;
        for (size_t s = 0; s < 3; ++s) {
            std::vector<unsigned long long> times;
            for (const auto& lap : model.sectors)
                times.push_back(lap[s]);
            const std::vector<unsigned long long> sorted = Sorted(times);
            // The record's sectors are those of the last full lap, while the bests are picked from
            // all three laps.
            EXPECT_EQ(model.sectors.back()[s], record.sectors[static_cast<unsigned int>(s)]);
            EXPECT_EQ(sorted[0], record.bestsectors[static_cast<unsigned int>(s)]);
            // Equal times are kept apart: kart 0 drives the last sector in 8000 twice, so its best
            // and its second best are both 8000.
            EXPECT_EQ(sorted[1], record.secondbestsectors[static_cast<unsigned int>(s)]);
            // The index counts from 0, and std::find gives the first match, so an equal time later
            // on must not replace the lap on record. For kart 0's last sector, driven in 8000,
            // 9500 and 8000, that is lap 0 and not lap 2.
            const unsigned int bestLapIndex =
                static_cast<unsigned int>(std::find(times.begin(), times.end(), sorted[0]) - times.begin());
            EXPECT_EQ(bestLapIndex, record.bestsectorlap[static_cast<unsigned int>(s)]);
            theoretical += sorted[0];
            if (stateBest[s] == 0 || sorted[0] < stateBest[s])
                stateBest[s] = sorted[0];
        }
        // The sum of the best sectors, wherever they were driven: 9500 + 10500 + 8000 = 28000 for
        // kart 0, half a second under its best real lap of 28500.
        EXPECT_EQ(theoretical, record.theoreticalbest);
        std::vector<unsigned long long> laps;
        for (const auto& lap : model.sectors)
            laps.push_back(lap[0] + lap[1] + lap[2]);
        EXPECT_EQ(laps, ToVector(record.laptimes));
        // Every timeline passing of every lap is on record.
        ASSERT_EQ(4u, record.passingTimes.count);
        // Four entries come from three full laps and the one opened by the last crossing. A full
        // lap holds three times: the line and the two timelines after it.
        EXPECT_EQ(3u, record.passingTimes[1].count);
        EXPECT_EQ(300u, record.timeline);
    }
    EXPECT_EQ(stateBest, ToVector(run.state.bestSectors));

    const CLapRecord fast = run.Record(0);
    EXPECT_EQ(28500u, fast.bestlaptime);
    EXPECT_EQ(1u, fast.pos);
    EXPECT_EQ(2u, run.Record(1).pos);
    // Ranked by best lap, the distance is the difference of the bests, 30500 - 28500, and with two
    // karts diff and gap are the same.
    EXPECT_EQ(2000u, run.Record(1).diff);
    EXPECT_EQ(2000u, run.Record(1).gap);
    // Metres per millisecond times 3600 are kilometres per hour: 1200 m in 28.5 s are about 151.6.
    // The last lap is also the best one here, so it does not show which of the two the speed is
    // taken from.
    EXPECT_NEAR(1200.0 / 28500.0 * 3600.0, fast.speed, 1e-9);
    EXPECT_NEAR(fast.speed, fast.tspeed, 1e-9);
}

} // namespace
