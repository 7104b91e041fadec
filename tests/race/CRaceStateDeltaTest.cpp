#include <gtest/gtest.h>

#include "GoldenBytes.h"
#include "RaceScenario.h"
#include "RaceTestKit.h"

using namespace kit;

namespace {

// Sends the source's changes since the client's last race time, as the race-state page
// does, and merges them as a display client does.
class CLink {
public:
    explicit CLink(CRaceState& source) : source(source) { client.SetClock(&clock); }

    unsigned int Send()
    {
        CByteArray bytes = source.toByteArray(since, false);
        sentBytes = bytes.count;
        CRaceState received;
        received.SetClock(&clock);
        CStream in(&bytes, 0);
        EXPECT_TRUE(received.Read(in));
        client.UpdateDeltaState(received);
        since = received.raceTime;
        return received.GetLapRecordCount();
    }

    CRaceState& source;
    CManualRaceClock clock{T0};
    CRaceState client;
    unsigned long long since = 0;
    unsigned int sentBytes = 0;
};

CRaceState Received(CRaceState& source)
{
    CByteArray bytes = source.toByteArray(0, false);
    CRaceState received;
    CStream in(&bytes, 0);
    received.Read(in);
    return received;
}

struct SFlagCase {
    unsigned int point;
    int shown;
    int received;
    int after;
};

TEST(RaceStateDelta, FlaggingPointsPastTheLineTakeOnlyRedAndSlow)
{
    const SFlagCase cases[] = {
        {0, CEvent::FlagYellow, CEvent::FlagClear, CEvent::FlagClear},
        {1, CEvent::FlagClear, CEvent::FlagYellow, CEvent::FlagYellow},
        {3, CEvent::FlagYellow, CEvent::FlagClear, CEvent::FlagYellow},
        {3, CEvent::FlagYellow, CEvent::FlagRed, CEvent::FlagRed},
        {3, CEvent::FlagRed, CEvent::FlagClear, CEvent::FlagClear},
        {3, CEvent::FlagSlow, CEvent::FlagClear, CEvent::FlagClear},
        {3, CEvent::FlagClear, CEvent::FlagSlow, CEvent::FlagSlow},
        {3, CEvent::FlagClear, CEvent::FlagBlue, CEvent::FlagClear},
    };
    for (const SFlagCase& c : cases) {
        CRaceState source;
        source.flag = c.received;
        CRaceState shown;
        shown.SetFlaggingPoint(c.point);
        shown.flag = c.shown;
        shown.UpdateDeltaState(Received(source));
        EXPECT_EQ(c.after, shown.flag) << c.point << " " << c.shown << " " << c.received;
    }
}

TEST(RaceStateDelta, StoppedStateUpdatesOnlyTheHeader)
{
    CKit source;
    source.Command(1000, CEvent::RunStart);
    source.Pass(10000, 5);
    CLink link(source.state);
    link.Send();
    ASSERT_EQ(1u, link.client.GetLapRecordCount());

    source.Pass(20000, 6);
    source.Command(30000, CEvent::LightsRed);
    source.Command(31000, CEvent::RunStop);
    source.state.runType.name = "Changed";
    link.Send();
    EXPECT_EQ(1u, link.client.GetLapRecordCount());
    EXPECT_EQ(CEvent::LightsRed, link.client.lights);
    EXPECT_EQ(CRaceState::Stopped, link.client.runState);
    EXPECT_EQ(T0 + 31000, link.client.stopTime);
    EXPECT_TRUE(link.client.runType.name.IsEmpty());
}

TEST(RaceStateDelta, NewRunEmptiesTheShownList)
{
    CKit first;
    first.Command(1000, CEvent::RunStart);
    first.Pass(10000, 5);
    CLink link(first.state);
    link.Send();
    CKit second;
    second.Command(1000, CEvent::RunStart);
    second.Command(2000, CEvent::RunStop);
    second.Command(3000, CEvent::RunPrepared); // run number 2
    second.Pass(10000, 6);
    link.client.UpdateDeltaState(Received(second.state));
    ASSERT_EQ(1u, link.client.GetLapRecordCount());
    EXPECT_EQ("6", Str(link.client.lapRecords[0].competitor.number));
    EXPECT_EQ(2u, link.client.runNumber);
}

TEST(RaceStateDelta, RecordsMatchByEitherTransponder)
{
    CRaceState shown;
    CLapRecord own;
    own.competitor.transponder_1 = "100";
    own.competitor.transponder_2 = "200";
    shown.AppendLapRecord(own);
    shown.runState = CRaceState::Running;

    CRaceState source;
    source.runState = CRaceState::Running;
    CLapRecord update;
    update.competitor.transponder_1 = "200";
    update.lap = 4;
    source.AppendLapRecord(update);
    shown.UpdateDeltaState(Received(source));
    ASSERT_EQ(1u, shown.GetLapRecordCount());
    EXPECT_EQ(4u, shown.lapRecords[0].lap);
}

TEST(RaceStateDelta, RecordWithoutTransponderIsReplacedNotAddedAgain)
{
    CRaceState source;
    source.runState = CRaceState::Running;
    CLapRecord anonymous;
    anonymous.ruid = 3;
    anonymous.competitor.surname = "Nobody";
    source.AppendLapRecord(anonymous);
    CLapRecord unnumbered; // no transponder and no record id
    unnumbered.competitor.surname = "Ghost";
    source.AppendLapRecord(unnumbered);

    CRaceState shown;
    for (unsigned int lap = 1; lap <= 3; ++lap) {
        source.lapRecords[0].lap = lap;
        source.lapRecords[1].lap = lap;
        shown.UpdateDeltaState(Received(source));
    }
    ASSERT_EQ(2u, shown.GetLapRecordCount());
    for (unsigned int i = 0; i < 2; ++i)
        EXPECT_EQ(3u, shown.lapRecords[i].lap);
}

// Two received records with one record id, one of them without a transponder: the second
// used to take the first's place, which came back as a new record at the next merge
// (2, 3, 4, 5 records over four merges).
TEST(RaceStateDelta, RepeatedMergeOfTheSameFrameChangesNothing)
{
    CRaceState source;
    source.runState = CRaceState::Running;
    CLapRecord timed;
    timed.ruid = 4;
    timed.competitor.transponder_1 = "4711";
    timed.lap = 3;
    source.AppendLapRecord(timed);
    CLapRecord plain;
    plain.ruid = 4;
    plain.competitor.surname = "Nobody";
    plain.lap = 2;
    source.AppendLapRecord(plain);
    CLapRecord other;
    other.ruid = 5;
    other.competitor.transponder_1 = "12";
    source.AppendLapRecord(other);
    const CRaceState received = Received(source);

    CManualRaceClock clock(T0);
    CRaceState shown;
    shown.SetClock(&clock);
    shown.UpdateDeltaState(received);
    ASSERT_EQ(3u, shown.GetLapRecordCount());
    const Bytes once = ToBytes(shown.toByteArray(0, false));
    for (int merge = 2; merge <= 5; ++merge) {
        shown.UpdateDeltaState(received);
        EXPECT_EQ(3u, shown.GetLapRecordCount()) << merge;
    }
    EXPECT_EQ(BytesToHex(once), BytesToHex(ToBytes(shown.toByteArray(0, false))));
}

TEST(RaceStateDelta, DeltaWithoutRecordsDoesNotResort)
{
    CKit source;
    source.Command(1000, CEvent::RunStart);
    source.Pass(10000, 5);
    source.Pass(11000, 6);
    CLink link(source.state);
    link.Send();
    source.Command(12000, CEvent::LightsRed);
    link.Send();
    // Put the shown list out of order; a merge without records must leave it so.
    const CLapRecord first = link.client.lapRecords[0];
    link.client.lapRecords[0] = link.client.lapRecords[1];
    link.client.lapRecords[1] = first;
    source.Command(13000, CEvent::LightsGreen);
    EXPECT_EQ(0u, link.Send());
    EXPECT_EQ("6", Str(link.client.lapRecords[0].competitor.number));
    EXPECT_EQ(CEvent::LightsGreen, link.client.lights);
}

// A passing that arrives after a newer event (a decoder a little behind the operator's
// clock), or a penalty at the same millisecond as the last frame, changes a record without
// moving the race time on: the client that already has that race time must still get it.
TEST(RaceStateDelta, ChangesThatDoNotAdvanceTheRaceTimeStillReachTheClient)
{
    CKit source;
    source.state.runType.sorting = CRunType::TotalTime;
    source.Command(1000, CEvent::RunStart);
    source.Pass(10000, 5);
    source.Pass(11000, 6);
    CLink link(source.state);
    link.Send();
    source.Command(40000, CEvent::LightsRed);
    link.Send();
    ASSERT_EQ(T0 + 40000, link.since);
    EXPECT_EQ(0u, link.Send()); // nothing changed

    source.Pass(39500, 5); // its first lap, older than the race time
    link.Send();
    EXPECT_EQ(1u, link.client.FindLapRecord(CString("5")).lap);

    source.For(40000, CEvent::TimePenalty, 6, 5); // the same millisecond as the race time
    link.Send();
    EXPECT_EQ(5u, link.client.FindLapRecord(CString("6")).timepenalty);

    source.For(39000, CEvent::Penalty3Sec, 5);
    link.Send();
    EXPECT_EQ(3u, link.client.FindLapRecord(CString("5")).timepenalty);
    for (unsigned int i = 0; i < source.state.GetLapRecordCount(); ++i)
        EXPECT_EQ(BytesToHex(ToBytes(RecordBytes(source.state.lapRecords[i]))),
                  BytesToHex(ToBytes(RecordBytes(link.client.lapRecords[i]))))
            << "record " << i;
}

// Event times may run ahead of the PC clock (a decoder offset): a car timed out, or a
// competitor edited, by the PC clock must neither take the race time back nor be stamped
// before what the client has.
TEST(RaceStateDelta, ChangesByThePcClockReachTheClientWhenEventsRunAhead)
{
    CKit source;
    source.state.moveToPit = 5;
    source.Command(1000, CEvent::RunStart);
    source.Pass(10000, 6);
    source.Pass(30000, 5);
    CLink link(source.state);
    link.Send();
    source.clock.Set(T0 + 16000);
    source.state.CheckMoveToPit();
    EXPECT_FALSE(source.Rec(6).onTrack);
    EXPECT_EQ(T0 + 30000, source.state.raceTime);
    link.Send();
    EXPECT_FALSE(link.client.FindLapRecord(CString("6")).onTrack);

    CLapRecord edited = source.Rec(5);
    edited.competitor.surname = "Renamed";
    ASSERT_TRUE(source.state.UpdateCompetitorRecord(edited));
    EXPECT_EQ(T0 + 30000, source.state.raceTime);
    link.Send();
    EXPECT_EQ("Renamed", Str(link.client.FindLapRecord(CString("5")).competitor.surname));
}

// A whole run sent as deltas after every event: the client ends each step with the
// source's records, byte for byte, and with its header. The client sorts after every merge,
// the source only when a lap or a correction asks for it, so the source is sent with its
// standings brought up to date.
TEST(RaceStateDelta, DeltasRebuildTheSourceThroughoutARun)
{
    const std::vector<scenario::SKart> karts = {
        {"12", 1012, "Berg"}, {"7", 1007, "Aalto"}, {"3", 1003, "Cruz"}};
    const int A = 0, B = 1, C = 2;
    using namespace scenario;
    const std::vector<SRow> rows = {
        Command(0, CEvent::RunPrepared),
        Pass(1000, A, NoLap),
        Pass(1500, B, NoLap),
        Command(10000, CEvent::RunStart),
        Pass(12000, A, StartsLap),
        Pass(12500, B, StartsLap),
        Pass(13000, C, StartsLap),
        Pass(25000, A, NoLap, 1),
        Pass(26000, B, NoLap, 1),
        Pass(42000, A, CountsLap),
        Pass(41500, B, CountsLap), // late
        ForKart(43000, CEvent::PositionPenalty, A, 1),
        Pass(45000, C, CountsLap),
        ForKart(46000, CEvent::Penalty10Sec, C),
        Pass(55000, A, NoLap, 1),
        PitIn(56000, B),
        Pass(72500, A, CountsLap),
        PitOut(80000, B),
        Pass(78000, C, CountsLap),
        Flag(90000, CEvent::FlagCheckered, 0),
        Pass(101000, A, CountsLap),
        Pass(104000, B, CountsLap),
        Pass(108000, C, CountsLap),
    };
    CRun run(karts);
    run.state.runType.sorting = CRunType::TotalTime;
    run.state.ApplyPenalties(true);
    CLink link(run.state);
    link.client.ApplyPenalties(true);
    for (const SRow& row : rows) {
        run.Step(row);
        run.state.SortLapRecords();
        link.clock.Set(run.clock.NowMs());
        link.Send();
        SCOPED_TRACE(row.at);
        ASSERT_EQ(run.state.GetLapRecordCount(), link.client.GetLapRecordCount());
        for (unsigned int i = 0; i < run.state.GetLapRecordCount(); ++i)
            EXPECT_EQ(BytesToHex(ToBytes(RecordBytes(run.state.lapRecords[i]))),
                      BytesToHex(ToBytes(RecordBytes(link.client.lapRecords[i]))))
                << "record " << i;
        EXPECT_EQ(run.state.runState, link.client.runState);
        EXPECT_EQ(run.state.finishing, link.client.finishing);
        EXPECT_EQ(run.state.flag, link.client.flag);
        EXPECT_EQ(run.state.raceTime, link.client.raceTime);
        EXPECT_EQ(run.state.bestLapTime, link.client.bestLapTime);
        EXPECT_EQ(run.state.GetRunningTime(), link.client.GetRunningTime());
    }
}

} // namespace
