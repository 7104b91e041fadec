// The race engine at the finish (places, the chequered flag, the end of the run), at the limits
// of what its lists carry, and the replay's clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/base/LogCapture.h"
#include "EngineTestKit.h"

using namespace kit;

namespace {

// ---- The finish ----

struct SCrossing {
    unsigned long long kart;
    long long at;
};

struct SFinishCase {
    const char* name;
    bool stopCounting;
    std::vector<SCrossing> crossings; // after the start lap (every kart crosses at 10 s)
    std::vector<unsigned long long> order;
    std::vector<unsigned int> laps; // in the order's order
};

// A 3-lap heat by total time: once the first car has completed its laps, each car's next line
// crossing is its finish, and laps it drives after that (counted unless the run type stops
// counting them) do not change its place.
TEST_F(Engine, PlacesStayAsTheCarsFinishedWhateverLapsFollow)
{
    const SFinishCase cases[] = {
        {"the second car passes the winner on the lap after", false,
         {{1002, 100494}, {1001, 100507}, {1001, 130000}, {1002, 130100}},
         {1002, 1001}, {4, 4}},
        {"two laps after, the same", false,
         {{1002, 100494}, {1001, 100507}, {1001, 130000}, {1002, 130100}, {1001, 160000}, {1002, 160200}},
         {1002, 1001}, {5, 5}},
        {"three cars keep the order of their finishing crossings", false,
         {{1001, 100000}, {1003, 102000}, {1002, 104000}, {1002, 120000}, {1003, 134000}},
         {1001, 1003, 1002}, {3, 4, 4}},
        {"the winner goes to the pit, the runner-up drives on", false,
         {{1001, 100000}, {1002, 101000}, {1002, 131000}, {1002, 161000}},
         {1001, 1002}, {3, 5}},
        {"a car on its last lap is still behind the finished ones", false,
         {{1001, 100000}, {1001, 130000}},
         {1001, 1002}, {4, 2}},
        {"laps stopped at the finish, the same places", true,
         {{1002, 100494}, {1001, 100507}, {1001, 130000}, {1002, 130100}},
         {1002, 1001}, {3, 3}},
    };
    for (const SFinishCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKit kit;
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.state.runType.durationType = CRunType::Laps;
        kit.state.runType.defaultValue = 3;
        kit.state.runType.stopCountingAfterFinnish = c.stopCounting;
        kit.Command(1000, CEvent::RunStart);
        // Every car starts its first lap at 10 s and drives two laps of 30 s.
        for (unsigned long long kart : {1001ULL, 1002ULL, 1003ULL}) {
            if (std::find(c.order.begin(), c.order.end(), kart) == c.order.end())
                continue;
            kit.Pass(10000 + static_cast<long long>(kart - 1001) * 10, kart);
        }
        for (int lap = 1; lap <= 2; ++lap)
            for (unsigned long long kart : c.order)
                kit.Pass(10000 + lap * 30000 + static_cast<long long>(kart - 1001) * 10, kart);
        for (const SCrossing& crossing : c.crossings)
            kit.Pass(crossing.at, crossing.kart);
        std::vector<unsigned long long> order;
        std::vector<unsigned int> laps;
        CArray<CLapRecord> records;
        kit.state.GetLapRecords(records);
        for (unsigned int i = 0; i < records.count; ++i) {
            order.push_back(records.data[i].competitor.transponder_1.toUInt64());
            laps.push_back(records.data[i].lap);
            EXPECT_EQ(i + 1, records.data[i].pos);
        }
        EXPECT_EQ(c.order, order);
        EXPECT_EQ(c.laps, laps);
        // A display copy ranks them the same.
        CByteArray bytes = kit.state.toByteArray(0, false);
        CRaceState shown;
        CStream in(&bytes, 0);
        ASSERT_TRUE(shown.Read(in));
        shown.SortLapRecords();
        CArray<CLapRecord> copies;
        shown.GetLapRecords(copies);
        std::vector<unsigned long long> shownOrder;
        for (unsigned int i = 0; i < copies.count; ++i)
            shownOrder.push_back(copies.data[i].competitor.transponder_1.toUInt64());
        EXPECT_EQ(c.order, shownOrder);
    }
}

TEST_F(Engine, FirstCarToCompleteTheLapsShowsTheChequeredFlag)
{
    state.runType.sorting = CRunType::TotalTime;
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 2;
    Command(1000, CEvent::RunStart);
    Pass(10000, 5);
    Pass(11000, 6);
    Flag(20000, CEvent::FlagYellow, 0);
    Pass(40000, 5);
    Pass(41000, 6);
    EXPECT_EQ(CEvent::FlagYellow, state.flag);
    Pass(70000, 5);
    EXPECT_EQ(CEvent::FlagCheckered, state.flag);
    EXPECT_TRUE(state.IsFinished());
    // Not the finish phase of the operator's flag: no car is waited for, nothing ends the run.
    EXPECT_FALSE(state.finishing);
    Pass(71000, 6);
    EXPECT_EQ(0u, EndOfRunCount());
    EXPECT_EQ(static_cast<unsigned int>(CRaceState::Running), state.runState);
    // The operator's chequered flag still starts it.
    Command(72000, CEvent::FlagCheckered);
    EXPECT_TRUE(state.finishing);

    // A red flag stays out over the finish.
    CKit red;
    red.state.runType.durationType = CRunType::Laps;
    red.state.runType.defaultValue = 1;
    red.Command(1000, CEvent::RunStart);
    red.Pass(10000, 5);
    red.Flag(20000, CEvent::FlagRed, 0);
    red.Pass(40000, 5);
    EXPECT_EQ(CEvent::FlagRed, red.state.flag);
}

TEST_F(Engine, ChequeredFlagEndsEachCarsRunAtItsNextCrossing)
{
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Pass(40000, 5);
    Pass(41000, 6);
    Command(50000, CEvent::FlagCheckered);
    EXPECT_EQ(CEvent::FlagCheckered, state.flag);
    Pass(70000, 5);
    EXPECT_FALSE(Rec(5).onTrack);
    EXPECT_FALSE(Rec(5).awaitingFinish);
    EXPECT_EQ(0u, EndOfRunCount());
    Pass(71000, 6);
    EXPECT_EQ(1u, EndOfRunCount());
    EXPECT_EQ(0u, Pass(100000, 5).ruid); // a finished car is no longer timed
    EXPECT_EQ(2u, Rec(5).lap);
    EXPECT_EQ(0u, Pass(100000, 7).ruid); // no newcomers in the finish phase
    EXPECT_EQ(2u, state.GetLapRecordCount());
    EXPECT_EQ(0u, EndOfRunCount());
}

TEST_F(Engine, EndOfRunGoesOutOncePerFinishPhase)
{
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Command(20000, CEvent::RunAutoStop);
    Pass(28000, 5, 1);
    // Car 6 times out while awaiting the finish; car 5 then finishes, which ends the run.
    state.moveToPit = 5;
    clock.Set(T0 + 30000);
    state.CheckMoveToPit();
    EXPECT_FALSE(Rec(6).onTrack);
    EXPECT_TRUE(Rec(5).onTrack);
    Pass(40000, 5);
    EXPECT_EQ(1u, EndOfRunCount());
    // Car 6 crosses after all: its last lap counts, but the command has gone out already.
    Pass(61000, 6);
    EXPECT_EQ(1u, Rec(6).lap);
    EXPECT_EQ(0u, EndOfRunCount());
    // A new finish phase sends its own.
    Command(62000, CEvent::RunUndoAutoStop);
    EXPECT_FALSE(state.finishing);
    Pass(70000, 5, 0, 5); // back on track through the pit exit
    Command(71000, CEvent::FlagCheckered);
    EXPECT_TRUE(Rec(5).awaitingFinish);
    Pass(90000, 5);
    EXPECT_EQ(1u, EndOfRunCount());
}

struct SFlagKart {
    unsigned long long kart;
    long long first;      // the crossing that starts its first lap
    long long lap;        // each lap, the loop at timeline 1 halfway
    unsigned int driven;  // laps driven to the line, then one more loop passing
    unsigned int laps;    // laps in the result
    long long finishedAt; // the line crossing the result ends at
};

struct SFlagRunCase {
    const char* name;
    int durationType;
    unsigned int length;
    bool stopCounting;
    long long operatorFlag; // 0: none
    std::vector<SFlagKart> karts; // in the result's order
};

// A lap-limited final and a 2-minute run with an intermediate loop: the cars drive on after
// the chequered flag, through the loop and the line. Each one's result ends at its first line
// crossing from the flag on: the total time is that crossing's, never a later loop's, and with
// laps stopped at the finish (as a new race starts) its laps and lap times end there too.
TEST_F(Engine, ResultOfALimitedRunEndsAtTheLineCrossingAfterTheFlag)
{
    const SFlagRunCase cases[] = {
        {"2-lap final, laps stopped at the finish", CRunType::Laps, 2, true, 0,
         {{1001, 10000, 30000, 4, 2, 70000}, {1002, 10100, 30200, 2, 2, 70500}}},
        {"2-lap final counting on: the winner's time is still the finish's", CRunType::Laps, 2, false, 0,
         {{1001, 10000, 30000, 4, 4, 70000}, {1002, 10100, 30200, 2, 2, 70500}}},
        {"2-minute run, the operator's flag at the end of the time", CRunType::Minutes, 2, true, 121000,
         {{1001, 10000, 65000, 3, 2, 140000}, {1002, 10200, 65500, 3, 2, 141200}}},
        {"2-minute run, the same without stopping the count", CRunType::Minutes, 2, false, 121000,
         {{1001, 10000, 65000, 3, 2, 140000}, {1002, 10200, 65500, 3, 2, 141200}}},
    };
    for (const SFlagRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKit kit;
        kit.state.runType.type = CRunType::Final;
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.state.runType.durationType = c.durationType;
        kit.state.runType.defaultValue = c.length;
        kit.state.runType.stopCountingAfterFinnish = c.stopCounting;
        kit.Command(1000, CEvent::RunStart);
        struct SAt {
            long long at;
            unsigned long long kart;
            unsigned int timeline;
        };
        std::vector<SAt> passings;
        for (const SFlagKart& k : c.karts) {
            passings.push_back({k.first, k.kart, 0});
            for (unsigned int lap = 0; lap < k.driven; ++lap) {
                const long long begin = k.first + lap * k.lap;
                passings.push_back({begin + k.lap / 2, k.kart, 1});
                passings.push_back({begin + k.lap, k.kart, 0});
            }
            passings.push_back({k.first + k.driven * k.lap + k.lap / 2, k.kart, 1});
        }
        std::stable_sort(passings.begin(), passings.end(), [](const SAt& a, const SAt& b) { return a.at < b.at; });
        bool flagged = c.operatorFlag == 0;
        for (const SAt& p : passings) {
            if (!flagged && p.at > c.operatorFlag) {
                kit.Command(c.operatorFlag, CEvent::FlagCheckered);
                flagged = true;
            }
            kit.Pass(p.at, p.kart, p.timeline);
        }
        EXPECT_EQ(CEvent::FlagCheckered, kit.state.flag);
        unsigned int most = 0;
        for (const SFlagKart& k : c.karts)
            most = std::max(most, k.laps);
        EXPECT_EQ(most, kit.state.GetLapCount());

        // Read back from its stream form (a saved run, a display copy) without a new sort.
        CByteArray bytes = kit.state.toByteArray(0, false);
        CRaceState shown;
        CStream in(&bytes, 0);
        ASSERT_TRUE(shown.Read(in));
        for (CRaceState* state : {&kit.state, &shown}) {
            CArray<CLapRecord> records;
            state->GetLapRecords(records);
            ASSERT_EQ(c.karts.size(), records.count);
            for (unsigned int i = 0; i < records.count; ++i) {
                const CLapRecord& r = records.data[i];
                const SFlagKart& k = c.karts[i];
                SCOPED_TRACE(k.kart);
                EXPECT_EQ(k.kart, r.competitor.transponder_1.toUInt64());
                EXPECT_EQ(k.laps, r.lap);
                EXPECT_EQ(k.laps, r.laptimes.count);
                EXPECT_EQ(T0 + k.finishedAt, r.RankedTime());
            }
        }
    }
}

TEST_F(Engine, CarWithAllItsLapsFinishesAtItsCrossingAfterTheFlag)
{
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 1;
    state.runType.stopCountingAfterFinnish = true;
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Pass(40000, 5); // the leader has its lap
    Command(41000, CEvent::FlagCheckered);
    Pass(42000, 6); // the second car gets its lap and finishes
    EXPECT_EQ(0u, EndOfRunCount());
    Pass(70000, 5); // not counted, but it ends the leader's run
    EXPECT_EQ(1u, Rec(5).lap);
    EXPECT_FALSE(Rec(5).awaitingFinish);
    EXPECT_EQ(1u, EndOfRunCount());
}

TEST_F(Engine, FinishingCrossingWithoutALapFacesTheGates)
{
    CLogCapture log;
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 1;
    state.runType.stopCountingAfterFinnish = true;
    Started(CRunType::TrackLapStart, 20);
    Pass(10000, 5);
    Pass(11000, 6);
    Pass(40000, 5); // the leader has its lap
    Command(40200, CEvent::FlagCheckered);
    Pass(40800, 5); // the same crossing seen again
    EXPECT_TRUE(log.Contains("Ignore diff: 1 800 => "));
    EXPECT_TRUE(Rec(5).awaitingFinish);
    Pass(39500, 5); // an older one
    EXPECT_TRUE(Rec(5).awaitingFinish);
    Pass(48000, 5); // too soon to be a lap
    EXPECT_TRUE(log.Contains("Ignore minLapTime #5=>8000"));
    EXPECT_TRUE(Rec(5).awaitingFinish);
    EXPECT_TRUE(Rec(5).onTrack);
    Pass(42000, 6);
    EXPECT_EQ(0u, EndOfRunCount()); // the leader has not finished yet
    Pass(70000, 5);
    EXPECT_FALSE(Rec(5).awaitingFinish);
    EXPECT_EQ(1u, Rec(5).lap);
    EXPECT_EQ(1u, EndOfRunCount());
}

TEST_F(Engine, CarGoingToThePitAfterTheFlagDoesNotHoldBackTheEnd)
{
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Pass(40000, 5);
    Pass(41000, 6);
    Command(50000, CEvent::FlagCheckered);
    Pass(70000, 5);
    EXPECT_EQ(0u, EndOfRunCount());
    Pass(72000, 6, 0, 4); // pit entry instead of the line
    EXPECT_TRUE(Rec(6).inPit);
    EXPECT_FALSE(Rec(6).onTrack);
    EXPECT_EQ(1u, EndOfRunCount());
    // Out of the pit and over the line after all: its lap counts, no second command.
    Pass(80000, 6, 0, 5);
    Pass(95000, 6);
    EXPECT_EQ(2u, Rec(6).lap);
    EXPECT_FALSE(Rec(6).awaitingFinish);
    EXPECT_EQ(0u, EndOfRunCount());
}

TEST_F(Engine, CarGoingToThePitFirstLeavesTheOthersToEndTheRun)
{
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Command(50000, CEvent::FlagCheckered);
    Pass(52000, 6, 0, 4);
    EXPECT_EQ(0u, EndOfRunCount()); // car 5 is still out
    Pass(70000, 5);
    EXPECT_EQ(1u, EndOfRunCount());
}

TEST_F(Engine, CarTimingOutAfterTheOthersFinishedEndsTheRun)
{
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Command(20000, CEvent::FlagCheckered);
    Pass(40000, 5);
    EXPECT_EQ(0u, EndOfRunCount());
    state.moveToPit = 30;
    clock.Set(T0 + 41000);
    state.CheckMoveToPit();
    EXPECT_TRUE(Rec(6).onTrack);
    EXPECT_EQ(0u, EndOfRunCount());
    clock.Set(T0 + 52000); // 30 s after the flag stamped it
    state.CheckMoveToPit();
    EXPECT_FALSE(Rec(6).onTrack);
    EXPECT_EQ(1u, EndOfRunCount());
    clock.Set(T0 + 90000);
    state.CheckMoveToPit();
    EXPECT_EQ(0u, EndOfRunCount());
}

// Found by fuzzing: laps added up to the cap and then driven passed the lists' limit, and
// the state could no longer be written.
TEST_F(Engine, PassingsNeverTakeARecordPastWhatTheFormCarries)
{
    CLogCapture log;
    Started();
    Pass(10000, 5);
    For(11000, CEvent::AddLaps, 5, 1000000);
    EXPECT_EQ(65534u, Rec(5).lap);
    Pass(40000, 5);
    Pass(70000, 5);
    EXPECT_TRUE(log.Contains("Ignore lap beyond the lap limit #5=>65534"));
    const CLapRecord record = Rec(5);
    EXPECT_EQ(65534u, record.lap);
    EXPECT_GE(65535u, record.passingTimes.count);
    EXPECT_GE(65535u, record.positions.count);
    CKit read;
    ReadBack(state, read.state);
    EXPECT_EQ(65534u, read.Rec(5).lap);

    // Below the cap the passings count as ever.
    For(80000, CEvent::UpdateLapCount, 5, 65532);
    Pass(100000, 5);
    EXPECT_EQ(65533u, Rec(5).lap);
    EXPECT_EQ(std::vector<unsigned long long>({90000}), Vec(Rec(5).laptimes));
}

TEST_F(Engine, FullPenaltyListRefusesFurtherPenalties)
{
    CLogCapture log;
    Started();
    Pass(10000, 5);
    CLapRecord record = Rec(5);
    record.penalties.Grow(65535);
    for (unsigned int i = 0; i < 65535; ++i)
        record.penalties.Append(CPenalty(), 1);
    state.SetLapRecord(0, record);
    For(11000, CEvent::TimePenalty, 5, 5);
    For(12000, CEvent::Penalty10Sec, 5);
    For(13000, CEvent::FlagBlack, 5, 3);
    For(14000, CEvent::PositionPenalty, 5, 1);
    For(15000, CEvent::RemoveLaps, 5, 1);
    EXPECT_TRUE(log.Contains("Ignore penalty #5: the penalty list is full"));
    EXPECT_EQ(0u, Rec(5).timepenalty);
    EXPECT_EQ(0u, Rec(5).gridpenalty);
    EXPECT_EQ(65535u, Rec(5).penalties.count);
    EXPECT_NE(0u, state.toByteArray(0, false).count);
}

TEST_F(Engine, PassingPointNumbersBeyondTheListLimitRecordNoPassingTime)
{
    Started();
    Pass(10000, 5);
    Pass(20000, 5, 70000);
    EXPECT_EQ(70000u, Rec(5).location);
    EXPECT_GE(65535u, Rec(5).passingTimes[0].count);
    EXPECT_NE(0u, state.toByteArray(0, false).count);
}

// The replay's clock stands at each event's time and never goes back before the race
// time, as the live clock never did; the state's own clock is untouched.
TEST(EngineReplay, ClockStandsAtTheEventTimeAndNeverGoesBack)
{
    CManualRaceClock own(T0 + 999999999ULL);
    CRaceState state;
    state.SetClock(&own);
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 1;
    CEvent start(CEvent::RunStart, T0 + 1000, 0);
    state.ReplayEvent(start);
    EXPECT_EQ(T0 + 1000, state.startTime);
    EXPECT_EQ(own.NowMs(), state.Now());
    CEvent pause(CEvent::RunPause, T0 + 31000, 0);
    state.ReplayEvent(pause);
    EXPECT_EQ(30000u, state.pausedRunningTime);
    // An event older than the race time: the clock stays at the race time.
    CEvent late(CEvent::Notification, T0 + 20000, 0);
    state.ReplayEvent(late);
    EXPECT_EQ(30000u, state.pausedRunningTime);
    EXPECT_EQ(T0 + 31000, state.raceTime);
    CEvent stop(CEvent::RunStop, T0 + 51000, 0);
    state.ReplayEvent(stop);
    EXPECT_EQ(30000u, state.pausedRunningTime); // held over the twenty seconds paused
    EXPECT_EQ(T0 + 51000, state.stopTime);
}

TEST_F(Engine, ResultIsTheRecordBeforeTheResort)
{
    Started();
    Pass(10000, 5);
    Pass(11000, 6);
    Pass(40000, 6);
    const CLapRecord result = Pass(39500, 5); // late, and faster: it takes the lead
    EXPECT_EQ("5", Str(result.competitor.number));
    EXPECT_EQ(2u, result.pos); // as the event left it, before the standings moved it
    EXPECT_EQ(1u, Rec(5).pos);
    EXPECT_EQ(T0 + 39500, result.time);
    CArray<CLapRecord> log;
    EXPECT_EQ(4u, state.GetLapLog(0, log));
    EXPECT_EQ(0u, log[3].laptimes.count); // snapshots carry no lap list
    EXPECT_EQ(1u, log[3].lap);
    EXPECT_EQ(1u, log[3].pos);
}

} // namespace
