#include <functional>

#include <gtest/gtest.h>

#include "GoldenBytes.h"
#include "tests/base/LogCapture.h"
#include "RaceTestKit.h"
#include "common/base/Checksum.h"

using namespace kit;

namespace {

// A run with something in every part of the form: three karts, sectors, penalties, pit
// visits, a flag, the finish phase.
void RaceABit(CKit& kit)
{
    kit.state.runType.sorting = CRunType::TotalTime;
    kit.state.runType.name = "Final";
    kit.state.name = "Club race";
    kit.state.group = "2";
    kit.state.track = "North loop";
    kit.state.length = "1150.5";
    kit.state.minLapTime = 10;
    kit.Command(1000, CEvent::RunStart);
    for (unsigned long long kart = 5; kart <= 7; ++kart)
        kit.Pass(10000 + static_cast<long long>(kart) * 100, kart);
    for (int lap = 1; lap <= 3; ++lap) {
        const long long base = 10000 + lap * 30000;
        for (unsigned long long kart = 5; kart <= 7; ++kart) {
            const long long at = base + static_cast<long long>(kart) * 100 * lap;
            kit.Pass(at - 18000, kart, 1);
            kit.Pass(at - 9000, kart, 2);
            kit.Pass(at, kart);
        }
    }
    kit.Pass(102000, 6, 0, 4);
    kit.Pass(110000, 6, 0, 5);
    kit.For(111000, CEvent::TimePenalty, 5, 10);
    CEvent note(CEvent::PositionPenalty, T0 + 112000, 2);
    note.competitorNumber = "7";
    note.note = "Blocking \xc3\xa9";
    kit.Handle(note);
    kit.Flag(113000, CEvent::FlagYellow, 2);
    kit.Command(114000, CEvent::FlagCheckered);
    kit.Pass(130000, 5);
}

TEST(RaceStateStream, RoundTripGivesTheSameForm)
{
    CKit kit;
    RaceABit(kit);
    const CByteArray form = kit.state.toByteArray(0, false);
    ASSERT_GT(form.count, 500u);

    CRaceState copy;
    copy.SetClock(&kit.clock);
    CByteArray bytes(form);
    CStream in(&bytes, 0);
    ASSERT_TRUE(copy.Read(in));
    EXPECT_EQ(ToBytes(form), ToBytes(copy.toByteArray(0, false)));

    EXPECT_EQ(kit.state.GetLapRecordCount(), copy.GetLapRecordCount());
    for (unsigned int i = 0; i < copy.GetLapRecordCount(); ++i)
        EXPECT_EQ(ToBytes(RecordBytes(kit.state.lapRecords[i])), ToBytes(RecordBytes(copy.lapRecords[i])));
    EXPECT_EQ("Club race", Str(copy.name));
    EXPECT_EQ("Final", Str(copy.runType.name));
    EXPECT_TRUE(copy.finishing);
    EXPECT_EQ(kit.state.raceTime, copy.raceTime);
    EXPECT_EQ(kit.state.GetRunningTime(), copy.GetRunningTime());
    EXPECT_EQ(kit.state.GetRunningTime(), copy.receivedRunningTime);
    // The write time comes back as the offset of a stopwatch started at reading.
    EXPECT_NEAR(static_cast<double>(kit.clock.NowMs()),
                static_cast<double>(copy.writtenAt.ElapsedWithOffset()), 60000.0);
    // What the form does not carry comes back as a cleared state has it.
    EXPECT_FALSE(copy.HasLapLog());
    EXPECT_EQ(0u, copy.flagStates.count);
    EXPECT_EQ(0u, copy.startTime);
}

TEST(RaceStateStream, HeaderLayoutMatchesTheTable)
{
    CManualRaceClock clock(T0);
    CRaceState state;
    state.SetClock(&clock);
    state.runNumber = 2;
    state.bestSectors.Append(30000ULL, 1);
    state.name = "Final";
    state.group = "A";
    state.length = "1200";
    state.minLapTime = 20;
    const Bytes form = ToBytes(state.toByteArray(0, false));
    const Bytes golden = LoadGolden("racestate_header.bytes");
    ASSERT_EQ(golden.size() + 2, form.size());
    EXPECT_EQ(BytesToHex(golden), BytesToHex(Bytes(form.begin(), form.end() - 2)));
    const std::vector<int> crcs = PythonRecordCrcs({golden});
    if (crcs.size() != 1)
        GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(crcs[0], (form[form.size() - 2] << 8) | form[form.size() - 1]);
}

TEST(RaceStateStream, HeaderOnlyAndSinceTimeSelectRecords)
{
    CKit kit;
    kit.Command(1000, CEvent::RunStart);
    kit.Pass(10000, 5);
    kit.Pass(20000, 6);
    kit.Pass(30000, 7);
    struct SCase {
        unsigned long long since;
        bool headerOnly;
        unsigned int records;
    };
    const SCase cases[] = {
        {0, false, 3}, {0, true, 0}, {T0 + 15000, false, 2}, {T0 + 15000, true, 0},
        // The last passing's record was also placed by the sort, just after the race time.
        {T0 + 30000, false, 1}, {T0 + 30001, false, 0}, {T0 + 1, false, 3},
    };
    for (const SCase& c : cases) {
        CByteArray bytes = kit.state.toByteArray(c.since, c.headerOnly);
        CRaceState read;
        CStream in(&bytes, 0);
        ASSERT_TRUE(read.Read(in));
        EXPECT_EQ(c.records, read.GetLapRecordCount()) << c.since << " " << c.headerOnly;
        EXPECT_EQ(kit.state.raceTime, read.raceTime);
    }
}

TEST(RaceStateStream, AllRecordsAreWrittenWhateverTheirTimestamps)
{
    CRaceState state;
    CLapRecord record;
    record.competitor.transponder_1 = "1";
    state.AppendLapRecord(record);
    CByteArray bytes = state.toByteArray(0, false);
    CRaceState read;
    CStream in(&bytes, 0);
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(1u, read.GetLapRecordCount());
}

struct SDamage {
    const char* name;
    std::function<void(Bytes&)> damage;
};

TEST(RaceStateStream, DamagedFormsAreRefused)
{
    CKit kit;
    RaceABit(kit);
    const Bytes form = ToBytes(kit.state.toByteArray(0, false));
    const SDamage cases[] = {
        {"last byte missing", [](Bytes& b) { b.pop_back(); }},
        {"check value missing", [](Bytes& b) { b.resize(b.size() - 2); }},
        {"finish lap and check value missing", [](Bytes& b) { b.resize(b.size() - 6); }},
        {"half the form", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }},
        {"trailing bytes", [](Bytes& b) { b.insert(b.end(), 7, 0x55); }},
        {"a byte of the run type", [](Bytes& b) { b[60] ^= 0x01; }},
        {"a byte of the finish lap", [](Bytes& b) { b[b.size() - 3] ^= 0x01; }},
        {"a byte of the last record", [](Bytes& b) { b[b.size() - 7] ^= 0x10; }},
    };
    for (const SDamage& c : cases) {
        CLogCapture log;
        Bytes damaged = form;
        c.damage(damaged);
        CByteArray bytes = ToByteArray(damaged);
        CRaceState read;
        CStream in(&bytes, 0);
        EXPECT_FALSE(read.Read(in)) << c.name;
        EXPECT_TRUE(log.Contains("Failed to read raceState?")) << c.name;
    }
}

// The form of old writers: no marker, version or write time, and it may stop short.
TEST(RaceStateStream, UnversionedFormIsRead)
{
    CKit kit;
    RaceABit(kit);
    const Bytes form = ToBytes(kit.state.toByteArray(0, false));
    Bytes old(form.begin() + 13, form.end() - 2);
    const CByteArray oldArray = ToByteArray(old);
    const unsigned short crc = CalcCrc16Ccitt(oldArray, oldArray.count);
    Bytes withCheck = old;
    withCheck.push_back(static_cast<unsigned char>(crc >> 8));
    withCheck.push_back(static_cast<unsigned char>(crc));
    const Bytes shortForms[] = {withCheck, old, Bytes(old.begin(), old.end() - 4)};
    for (const Bytes& variant : shortForms) {
        CByteArray bytes = ToByteArray(variant);
        CRaceState read;
        CStream in(&bytes, 0);
        ASSERT_TRUE(read.Read(in)) << variant.size();
        EXPECT_EQ(3u, read.GetLapRecordCount());
        EXPECT_EQ("Club race", Str(read.name));
    }
    withCheck.back() ^= 1;
    CByteArray bytes = ToByteArray(withCheck);
    CRaceState read;
    CStream in(&bytes, 0);
    EXPECT_FALSE(read.Read(in));
}

TEST(RaceStateStream, SpeedTravelsInHundredths)
{
    CLapRecord record;
    record.speed = 12.345;
    record.tspeed = 99.999;
    CByteArray bytes = RecordBytes(record);
    CLapRecord read;
    CStream in(&bytes, 0);
    ASSERT_TRUE(read.Read(in));
    EXPECT_DOUBLE_EQ(12.34, read.speed);
    EXPECT_DOUBLE_EQ(99.99, read.tspeed);
}

TEST(RaceStateStream, LapRecordRoundTripKeepsEveryList)
{
    CKit kit;
    RaceABit(kit);
    const CLapRecord source = kit.Rec(7);
    ASSERT_GT(source.passingTimes.count, 2u);
    ASSERT_EQ(1u, source.penalties.count);
    CByteArray bytes = RecordBytes(source);
    CLapRecord read;
    CStream in(&bytes, 0);
    ASSERT_TRUE(read.Read(in));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(ToBytes(RecordBytes(source)), ToBytes(RecordBytes(read)));
    EXPECT_EQ("Blocking \xc3\xa9", Str(read.penalties[0].text));
    EXPECT_EQ(Vec(source.passingTimes[2]), Vec(read.passingTimes[2]));
}

TEST(RaceStateStream, OverlongBestSectorListIsRefused)
{
    CLogCapture log;
    CRaceState state;
    state.bestSectors.Append(1ULL, 65536);
    CByteArray bytes = state.toByteArray(0, false);
    ASSERT_GT(bytes.count, 65536u * 8);
    CRaceState read;
    CStream in(&bytes, 0);
    EXPECT_FALSE(read.Read(in));
    EXPECT_TRUE(log.Contains("Buffer too long"));
    EXPECT_TRUE(log.Contains("Failed to read raceState?"));
}

TEST(RaceStateStream, AssignmentCopiesRecordsAndHeaderButNotTheLapLog)
{
    CKit kit;
    RaceABit(kit);
    ASSERT_TRUE(kit.state.HasLapLog());
    CRaceState copy;
    copy.SetClock(&kit.clock);
    copy.SetFlaggingPoint(3);
    copy = kit.state;
    EXPECT_EQ(3u, copy.GetLapRecordCount());
    EXPECT_FALSE(copy.HasLapLog());
    EXPECT_EQ(kit.state.runNumber, copy.runNumber);
    EXPECT_EQ(kit.state.firstStartTime, copy.firstStartTime);
    EXPECT_EQ(ToBytes(kit.state.toByteArray(0, false)), ToBytes(copy.toByteArray(0, false)));
}

} // namespace
