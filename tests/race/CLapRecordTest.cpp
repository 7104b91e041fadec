/*
 * Pins down how penalties and lap records behave: their stream form, texts, best times, averages,
 * resets and copies. The penalty tests run on a fixture because their texts depend on process-wide
 * state, the time zone and the event type name map. The record tests need no such setup and build
 * their own records. For the average, ComputeAverage walks the whole lap list and serves as the
 * reference, while UpdateAverage must give the same value however the lap list came to change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/base/CAvlThreadSafeTree.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CPenalty.h"
#include "tests/race/GoldenBytes.h"

namespace {

// Gives gtest a type it can compare and print. The conversion goes through a C string, so text
// after an embedded null would not take part in a comparison.
std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

// 2023-11-14 22:13:20.123 UTC.
const unsigned long long At = 1700000000123ull;

// Fixture for tests whose result depends on the local time zone or on g_eventTypeNames. Both
// outlive a test, so a change made in one test is still there in the next unless SetUp or the test
// itself puts it back.
class CPenaltyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument overwrites a TZ already set on the machine, and tzset makes the C
        // library take it up. Without both, At would print as another hour than the 22:13:20 that
        // the text cases expect.
        setenv("TZ", "UTC", 1);
        tzset();
        // Codes without a name are skipped so that filling the map gives them no entry. The test
        // of the unnamed type relies on that when it counts the map's entries.
        for (int code = 0; code < 1000; ++code) {
            CString name = CEvent::GetTypeName(code);
            if (name.IsNotEmpty())
                g_eventTypeNames[static_cast<CEvent::Type>(code)] = name;
        }
    }
};

// Sets the fields directly instead of going through the event constructor, so the lap is stored
// exactly as given, with nothing added for a lap under way.
CPenalty Entry(unsigned int type, unsigned int lap, unsigned int value, const char* text = "")
{
    CPenalty penalty;
    penalty.time = At;
    penalty.type = type;
    penalty.lap = lap;
    penalty.value = value;
    penalty.text = text;
    return penalty;
}

}  // namespace

TEST_F(CPenaltyTest, WritesTheHandBuiltFormAndReadsItBack)
{
    CPenalty penalty = Entry(CEvent::TimePenalty, 3, 5, "jump start");
    CStream stream;
    EXPECT_TRUE(penalty.Write(stream));
    EXPECT_EQ(LoadGolden("penalty_time.bytes"), StreamBytes(stream));

    CPenalty read;
    // Leftover text shows that Read replaces the old value and does not add to it.
    read.text = "old";
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(At, read.time);
    // The literal is the number behind CEvent::TimePenalty. Renumbering the enum fails here, where
    // comparing with the enum name would still pass.
    EXPECT_EQ(204u, read.type);
    EXPECT_EQ(3u, read.lap);
    EXPECT_EQ(5u, read.value);
    EXPECT_EQ("jump start", Str(read.text));
}

TEST_F(CPenaltyTest, ReadFailsWhenAnyValueIsMissing)
{
    const Bytes golden = LoadGolden("penalty_time.bytes");
    // Each n keeps the first n bytes of the stored form, so the penalty is cut off at a different
    // point each time, from an empty stream on. The golden file must hold at least 23 bytes, or
    // the iterator range would run past its end.
    for (size_t n : {size_t(0), size_t(7), size_t(8), size_t(9), size_t(16), size_t(21), size_t(23)}) {
        CStream stream;
        WriteInto(stream, Bytes(golden.begin(), golden.begin() + n));
        CPenalty read;
        EXPECT_FALSE(read.Read(stream)) << n;
    }
}

// The lap passed in is 2. While the run is on, the penalty belongs to the lap after it, so 3 is
// stored; when it is not running, the 2 stays.
TEST_F(CPenaltyTest, FromAnEventCountsTheLapUnderWayWhileRunning)
{
    // The event's value is wider than 32 bits on purpose: the penalty keeps only the low half, so
    // 0x100000007 becomes 7.
    CEvent event(CEvent::Penalty5Sec, At, 0x100000007ull);
    event.note = "contact";
    CPenalty running(event, 2, true);
    EXPECT_EQ(3u, running.lap);
    EXPECT_EQ(7u, running.value);
    EXPECT_EQ(117u, running.type);
    EXPECT_EQ(At, running.time);
    EXPECT_EQ("contact", Str(running.text));
    EXPECT_EQ(2u, CPenalty(event, 2, false).lap);
}

TEST_F(CPenaltyTest, Texts)
{
    // The parts come in the order time, lap, type name, note, amount, and empty ones are left out.
    // The lap is stored from zero and shown plus one, only when it is below lapLimit: 3 with limit
    // 10 gives "lap 4", 4 with limit 4 gives none. A position penalty shows no lap even below the
    // limit. A value of 0 gives no amount, and the unit follows the type.
    struct Case {
        CPenalty penalty;
        bool withTime;
        unsigned int lapLimit;
        const char* text;
    } cases[] = {
        {Entry(CEvent::Penalty5Sec, 3, 0), true, 10, "22:13:20, lap 4, Penalty; 5 sec"},
        {Entry(CEvent::TimePenalty, 3, 10), true, 2, "22:13:20, Time penalty, 10 sec(s)"},
        {Entry(CEvent::PositionPenalty, 1, 2), false, 10, "Penalty, +2 position(s)"},
        {Entry(CEvent::PositionPenalty, 1, 2), true, 10, "22:13:20, Penalty, +2 position(s)"},
        {Entry(CEvent::AddLaps, 0, 1, "recount"), false, 5, "lap 1, Add lap(s), recount, 1 lap(s)"},
        {Entry(CEvent::RemoveLaps, 4, 2), false, 4, "Remove lap(s), 2 lap(s)"},
        {Entry(CEvent::FlagBlack, 0, 0, "unsafe"), false, 0, "Flag; Black, unsafe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Str(c.penalty.toString(c.withTime, c.lapLimit)));
}

TEST_F(CPenaltyTest, TypeWithoutNameGainsAnEmptyNameOnFirstLookup)
{
    // This must be a type for which GetTypeName returns an empty text; otherwise SetUp would have
    // given it a name.
    const CEvent::Type unnamed = CEvent::RemoteCommand;
    // The map is process-wide: start from no entry, whatever ran before.
    g_eventTypeNames.Remove(unnamed);
    // Counted after the removal, so the first toString must add exactly one entry. The lookup
    // inserts what it does not find, and the second call finds that entry and adds nothing.
    const unsigned int before = g_eventTypeNames.GetCount();
    // An empty name still keeps its place between the separators, unlike an empty note, which is
    // why two commas follow each other.
    EXPECT_EQ("lap 1, , 3 sec(s)", Str(Entry(unnamed, 0, 3).toString(false, 5)));
    EXPECT_EQ(before + 1, g_eventTypeNames.GetCount());
    Entry(unnamed, 0, 3).toString(false, 5);
    EXPECT_EQ(before + 1, g_eventTypeNames.GetCount());
}

TEST_F(CPenaltyTest, UnitWordsCanBeReplaced)
{
    // The words are given in the order lap, position, second, and hold for all penalties in the
    // process.
    CPenalty::SetUnitWords("Runde(n)", "Platz/Plätze", "Sek.");
    EXPECT_EQ("Time penalty, 5 Sek.", Str(Entry(CEvent::TimePenalty, 9, 5).toString(false, 1)));
    EXPECT_EQ("Penalty, +1 Platz/Plätze", Str(Entry(CEvent::PositionPenalty, 0, 1).toString(false, 9)));
    // Puts the default words back for the tests that run later. The checks above are EXPECTs,
    // which do not leave the function, so this line is reached even when one of them fails.
    CPenalty::SetUnitWords("lap(s)", "position(s)", "sec(s)");
}

TEST_F(CPenaltyTest, RecordJoinsItsPenaltyTexts)
{
    CLapRecord record;
    record.penalties.Append(Entry(CEvent::FlagBlue, 0, 0), 1);
    record.penalties.Append(Entry(CEvent::TimePenalty, 2, 5), 1);
    // Penalties are joined with the same ", " that separates the parts inside one penalty. The
    // limit of 0 suppresses the lap for both, as no lap is below it.
    EXPECT_EQ("Flag; Blue, Time penalty, 5 sec(s)", Str(record.PenaltiesToString(false, 0)));
    EXPECT_EQ(2u, record.GetPenalties().count);
}

TEST(CLapRecordTest, NewRecordDefaults)
{
    CLapRecord record;
    EXPECT_EQ(1u, record.sorting);
    EXPECT_TRUE(record.inPit);
    EXPECT_FALSE(record.onTrack);
    EXPECT_EQ(0, record.flag);
    EXPECT_EQ(0u, record.pos);
    EXPECT_EQ(0u, record.laptimes.count);
    EXPECT_EQ(0.0, record.speed);
}

TEST(CLapRecordTest, RecordFromAPassingWithoutCompetitorIsNamedAfterItsTransponder)
{
    CEvent event(CEvent::Passing, At, 0);
    event.passing.transponder = 1234;
    CLapRecord record(event);
    EXPECT_EQ(At, record.time);
    EXPECT_EQ("1234", Str(record.competitor.transponder_1));
    EXPECT_EQ("(Transponder 1234)", Str(record.competitor.firstname));
    // The surname and first name are joined with a space even when the surname is empty, hence the
    // leading blank. A number goes in front as "#7, ".
    EXPECT_EQ(" (Transponder 1234)", Str(record.GetDisplayName()));
    record.competitor.number = "7";
    record.competitor.surname = "Doe";
    EXPECT_EQ("#7, Doe (Transponder 1234)", Str(record.GetDisplayName()));
}

TEST(CLapRecordTest, RecordFromAnEventWithCompetitorKeepsIt)
{
    CEvent event(CEvent::Passing, At, 0);
    event.passing.transponder = 1234;
    event.competitor.surname = "Smith";
    // Differs from the passing's transponder, so the test can tell a competitor that was kept from
    // one built out of the passing.
    event.competitor.transponder_1 = "99";
    CLapRecord record(event);
    EXPECT_EQ("99", Str(record.competitor.transponder_1));
    EXPECT_TRUE(record.competitor.firstname.IsEmpty());
}

TEST(CLapRecordTest, UpdateBestKeepsBestAndSecondBest)
{
    struct Case {
        unsigned long long best, second, newTime;
        unsigned long long bestAfter, secondAfter;
        unsigned int bestLapAfter;
    } cases[] = {
        {60000, 61000, 60000, 60000, 60000, 1},  // equal to the best: second best
        {60000, 61000, 59000, 59000, 60000, 9},  // faster: old best moves down
        {60000, 61000, 62000, 60000, 61000, 1},  // slower than both: nothing
        {60000, 61000, 60500, 60000, 60500, 1},
        {60000, 0, 65000, 60000, 65000, 1},      // first second best
        {0, 0, 70000, 70000, 0, 9},              // first best
        {60000, 0, 50000, 50000, 60000, 9},
        {60000, 55000, 50000, 50000, 55000, 9},  // old best not below the second best
    };
    // Zero stands for no time yet. A faster lap pushes the old best down only if there is no
    // second best or the old best beats it: with 60000 and 55000, a lap of 50000 becomes the best
    // and 55000 stays second. A lap equal to the best becomes second best, and the earlier lap
    // keeps the best lap number.
    for (const Case& c : cases) {
        unsigned int bestLap = 1;
        unsigned long long best = c.best, second = c.second;
        UpdateBest(c.newTime, 9, bestLap, best, second);
        EXPECT_EQ(c.bestAfter, best) << c.newTime;
        EXPECT_EQ(c.secondAfter, second) << c.newTime;
        EXPECT_EQ(c.bestLapAfter, bestLap) << c.newTime;
    }
}

TEST(CLapRecordTest, SetIfLower)
{
    // A slot of 0 counts as empty, so the first value is stored although it is not lower. After
    // that an equal value is refused, and the result tells whether the slot changed.
    unsigned long long slot = 0;
    EXPECT_TRUE(SetIfLower(500, slot));
    EXPECT_EQ(500u, slot);
    EXPECT_FALSE(SetIfLower(600, slot));
    EXPECT_FALSE(SetIfLower(500, slot));
    EXPECT_TRUE(SetIfLower(400, slot));
    EXPECT_EQ(400u, slot);
}

TEST(CLapRecordTest, AverageLeavesOutLapsAboveOneAndAHalfTimesTheMean)
{
    // The first pass takes the mean of all laps, the second averages the non-zero laps up to 1.5
    // times that mean. For 60000, 61000 and 200000 the mean is 107000 and the limit 160500, so
    // 200000 drops out and 121000 / 2 gives 60500.
    struct Case {
        std::vector<unsigned long long> laps;
        unsigned int average;
    } cases[] = {
        {{60000, 61000, 200000}, 60500},
        {{0, 0}, 0},
        {{}, 0},
        {{60000}, 60000},
        {{0, 60000, 62000}, 60000},  // a zero lowers the mean (limit 61 s) but never counts
        {{1, 2, 2}, 1},              // truncated
    };
    for (const Case& c : cases) {
        CLapRecord record;
        // A stale value shows that the result is also stored when it is 0, as for an empty list.
        record.average = 12345;
        for (unsigned long long t : c.laps)
            record.laptimes.Append(t, 1);
        EXPECT_EQ(c.average, record.ComputeAverage());
        EXPECT_EQ(c.average, record.average);
    }
}

// The engine's laps come through AppendLapTime, whose kept sums give the average without a walk
// over every lap: after each lap the average must be the two-pass rule's over the same list,
// also when the mean moves a lap across the 1.5 times limit (in and out again), with zero laps,
// with lap times where a double sum would no longer be exact, and after the list was changed
// another way (set in place and recomputed, emptied, replaced by a copy's).
TEST(CLapRecordTest, AverageKeptAsTheLapsComeIsTheTwoPassAverage)
{
    // One such lap is exact in a double, but Big + (Big - 1) + 3 is 2^53 + 2, beyond the range in
    // which a double holds every integer.
    const unsigned long long Big = 1ull << 52;
    // A new lap can change which earlier laps count. After 10000 three times and 20000, the limit
    // is 18750 and 20000 is out; the next lap of 30000 raises the mean to 16000 and the limit to
    // 24000, and 20000 is back in.
    struct SCase {
        const char* name;
        std::vector<unsigned long long> laps;
    } cases[] = {
        {"steady", {45000, 45100, 44900, 45050, 45000}},
        {"pit lap left out", {45000, 45000, 90000, 45000, 45000}},
        {"left out, then back in as the mean rises, then out again",
         {10000, 10000, 10000, 20000, 30000, 30000, 10000, 10000, 10000, 10000, 10000, 10000, 10000}},
        {"exactly 1.5 times the mean stays in", {10000, 10000, 17500}},
        {"zero laps lower the mean but never count", {0, 60000, 62000, 0, 0, 91000}},
        {"only zeros", {0, 0, 0}},
        {"truncated", {1, 2, 2}},
        {"equal times", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"sum past 2^53", {Big, Big - 1, 3, Big, 7, 1}},
        {"a time past 2^53", {40000, 1ull << 60, 40000, 40000}},
        {"largest times", {18446744073709551615ull, 18446744073709551615ull, 1}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLapRecord record;
        for (size_t i = 0; i < c.laps.size(); ++i) {
            record.AppendLapTime(c.laps[i]);
            // The reference is computed on a copy because ComputeAverage writes to its record.
            // Called on the record itself, it could put right the very sums that UpdateAverage is
            // being tested on.
            CLapRecord twoPass(record);
            const unsigned int expected = twoPass.ComputeAverage();
            EXPECT_EQ(expected, record.UpdateAverage()) << "after lap " << i + 1;
            EXPECT_EQ(expected, record.average);
        }
    }

    // Changed another way between laps.
    CLapRecord record;
    for (unsigned long long t : {45000ull, 46000ull, 47000ull})
        record.AppendLapTime(t);
    record.UpdateAverage();
    record.laptimes[1] = 200000; // in place, as an edit does, then recomputed
    EXPECT_EQ(46000u, record.ComputeAverage());
    // The next lap must build on the edited list: 200000 is still above the limit, and the other
    // three laps give 137000 / 3, truncated to 45666.
    record.AppendLapTime(45000);
    EXPECT_EQ(CLapRecord(record).ComputeAverage(), record.UpdateAverage());
    CLapRecord other;
    for (unsigned long long t : {30000ull, 31000ull, 32000ull, 33000ull})
        other.laptimes.Append(t, 1);
    // Both lists hold four laps, so a check of the count alone would miss the replacement.
    record.laptimes = other.laptimes; // replaced by another list of the same length
    EXPECT_EQ(31500u, record.UpdateAverage());
    record.AppendLapTime(34000);
    EXPECT_EQ(32000u, record.UpdateAverage());
    record.ResetResults();
    EXPECT_EQ(0u, record.UpdateAverage());
    record.AppendLapTime(50000);
    EXPECT_EQ(50000u, record.UpdateAverage());
    // The copy carries on from the same laps with sums of its own: its new lap moves it to 51000
    // and leaves the original at 50000.
    CLapRecord copy(record);
    copy.AppendLapTime(52000);
    EXPECT_EQ(51000u, copy.UpdateAverage());
    EXPECT_EQ(50000u, record.UpdateAverage());
}

// Lap times come from streams too: a record whose one lap time is 5e9 ms (the list
// ...00000001 000000012a05f200... in its form) has a mean beyond 32 bits, held at the
// largest value.
TEST(CLapRecordTest, AverageBeyondThirtyTwoBitsIsHeldAtTheLargestValue)
{
    CLapRecord plain;
    CByteArray bytes;
    {
        CStream out(&bytes, 0);
        ASSERT_TRUE(plain.Write(out));
    }
    std::string hex = BytesToHex(ToBytes(bytes));
    // The lap-time list follows the nine times at byte 141 (after ruid, competitor, sorting,
    // ten numbers, three flags, the penalty count and six empty lists): its count 0 becomes
    // count 1 and 5e9 ms.
    ASSERT_EQ("00000000", hex.substr(2 * 141, 8));
    // Two hex digits make a byte, so the four-byte count sits at digit 282. The count and the time
    // are written high byte first, 5e9 being 0x12a05f200. The check before this stops the test if
    // the layout has moved, before another field is overwritten.
    hex.replace(2 * 141, 8, "00000001000000012a05f200");
    CByteArray form = ToByteArray(HexToBytes(hex));
    CStream in(&form, 0);
    CLapRecord read;
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(1u, read.laptimes.count);
    EXPECT_EQ(5000000000ull, read.laptimes[0]);
    // Merely cutting the mean to 32 bits would give 705032704, a believable but wrong average.
    EXPECT_EQ(4294967295u, read.ComputeAverage());

    // The sum of these two laps does not fit in 64 bits. Wrapped, it would give a mean of about
    // half a lap, both laps would lie above 1.5 times that, and the average would come out as 0.
    CLapRecord huge;
    huge.laptimes.Append(18446744073709551615ull, 1);
    huge.laptimes.Append(18446744073709551615ull, 1);
    EXPECT_EQ(4294967295u, huge.ComputeAverage());
}

TEST(CLapRecordTest, ResetResultsKeepsIdentityFlagsAndPitVisits)
{
    CLapRecord record;
    record.competitor.surname = "Smith";
    record.ruid = 4;
    record.grid = 2;
    record.time = At;
    record.flag = CEvent::FlagBlue;
    record.lap = 5;
    record.pos = 1;
    record.bestlaptime = 60000;
    record.laptimes.Append(60000ull, 1);
    record.pitInTimes.Append(At - 1000, 1);
    record.pitOutTimes.Append(At - 500, 1);
    record.penalties.Append(CPenalty(), 1);
    record.passingTimes.ElementAt(2).Append(At, 1);
    record.speed = 80.5;

    // The reset returns the record's last time and makes it the new startReference, so the next
    // results count from that passing.
    EXPECT_EQ(At, record.ResetResults());
    EXPECT_EQ(At, record.startReference);
    EXPECT_EQ(0u, record.lap);
    EXPECT_EQ(0u, record.pos);
    EXPECT_EQ(0u, record.bestlaptime);
    EXPECT_EQ(0u, record.laptimes.count);
    EXPECT_EQ(0u, record.penalties.count);
    EXPECT_EQ(0u, record.passingTimes.count);
    EXPECT_EQ(4u, record.ruid);
    EXPECT_EQ(2u, record.grid);
    EXPECT_EQ(CEvent::FlagBlue, record.flag);
    EXPECT_EQ(1u, record.pitInTimes.count);
    EXPECT_EQ(1u, record.pitOutTimes.count);
    EXPECT_EQ(80.5, record.speed);
    EXPECT_EQ("Smith", Str(record.competitor.surname));
}

TEST(CLapRecordTest, LapLogSnapshotDropsThePerLapListsPassingTimesAndPitVisits)
{
    CLapRecord record;
    record.lap = 3;
    record.laptimes.Append(60000ull, 3);
    record.positions.Append(1u, 3);
    record.leaderLap.Append(1u, 3);
    record.bestsectorlap.Append(2u, 2);
    record.bestsectors.Append(20000ull, 2);
    record.pitInTimes.Append(At, 1);
    record.pitOutTimes.Append(At, 1);
    // ElementAt(2) grows the outer list to three elements, which is why the source is later
    // expected to hold 3 although only one was filled.
    record.passingTimes.ElementAt(2).Append(At, 2);

    CLapRecord snapshot = CLapRecord::LapLogSnapshot(record);
    EXPECT_EQ(3u, snapshot.lap);
    EXPECT_EQ(2u, snapshot.bestsectors.count);
    EXPECT_EQ(0u, snapshot.laptimes.count);
    EXPECT_EQ(0u, snapshot.positions.count);
    EXPECT_EQ(0u, snapshot.leaderLap.count);
    // The lap numbers of the best sectors are dropped although the sector times themselves stay in
    // the snapshot.
    EXPECT_EQ(0u, snapshot.bestsectorlap.count);
    EXPECT_EQ(0u, snapshot.pitInTimes.count);
    EXPECT_EQ(0u, snapshot.pitOutTimes.count);
    EXPECT_EQ(0u, snapshot.passingTimes.count);
    EXPECT_EQ(3u, record.laptimes.count);
    EXPECT_EQ(3u, record.passingTimes.count);
    // Taking the snapshot must not leave the source sharing its passing times with another record.
    EXPECT_FALSE(record.passingTimes.IsShared());
    EXPECT_EQ(1u, record.pitInTimes.count);
}

TEST(CLapRecordTest, CopiesAreDeep)
{
    CLapRecord record;
    record.competitor.uid = "1";
    record.competitor.surname = "Smith";
    record.laptimes.Append(60000ull, 1);
    record.passingTimes.ElementAt(0).Append(At, 1);
    CLapRecord copy(record);
    // Changed after the copy was made, in the flat list and in the nested one, so storage shared
    // at either level would show up as a 1 in the copy.
    record.laptimes[0] = 1;
    record.passingTimes[0][0] = 1;
    EXPECT_EQ(60000u, copy.laptimes[0]);
    EXPECT_EQ(At, copy.passingTimes[0].GetLast());
    EXPECT_EQ("Smith", Str(copy.competitor.surname));

    // Clear goes further than ResetResults: the competitor is emptied too, and inPit has its
    // starting value of true.
    record.Clear();
    EXPECT_TRUE(record.competitor.uid.IsEmpty());
    EXPECT_EQ(0u, record.laptimes.count);
    EXPECT_TRUE(record.inPit);
}

TEST(CLapRecordTest, DataSourceFourOrFive)
{
    CLapRecord record;
    // The neighbours 3 and 6 check that the range ends on both sides.
    for (unsigned int source : {3u, 4u, 5u, 6u}) {
        record.competitor.datasource = source;
        EXPECT_EQ(source == 4 || source == 5, record.competitor.IsDataSource4or5());
    }
}

// The standings ask for the average at every sort; it is recomputed whenever the lap times
// are not the ones it was computed from, whatever way they were replaced.
TEST(CLapRecordTest, UpdateAverageFollowsEveryChangeOfTheLapTimes)
{
    CLapRecord record;
    EXPECT_EQ(0u, record.UpdateAverage());
    record.laptimes.Append(60000ull, 1);
    EXPECT_EQ(60000u, record.UpdateAverage());
    record.laptimes.Append(62000ull, 1);
    EXPECT_EQ(61000u, record.UpdateAverage());
    EXPECT_EQ(61000u, record.UpdateAverage());

    // An average set from elsewhere (a stream, a merge) is not taken for the computed one.
    record.average = 5;
    EXPECT_EQ(61000u, record.UpdateAverage());

    // A whole record assigned over this one, with as many laps.
    CLapRecord other;
    other.laptimes.Append(30000ull, 1);
    other.laptimes.Append(32000ull, 1);
    other.ComputeAverage();
    // Remembers the address to prove that the assignment reuses the same storage. With two laps
    // before and after, neither the address nor the count reveals the change, yet the average must
    // move from 61000 to 31000.
    const unsigned long long* storage = record.laptimes.data;
    record = other;
    EXPECT_EQ(storage, record.laptimes.data);
    EXPECT_EQ(31000u, record.UpdateAverage());

    // Emptied and refilled in the same storage.
    record.Clear();
    record.laptimes.Append(40000ull, 1);
    record.laptimes.Append(44000ull, 1);
    EXPECT_EQ(42000u, record.UpdateAverage());
    record.ResetResults();
    EXPECT_EQ(0u, record.UpdateAverage());

    // A lap time changed in place at either end.
    record.laptimes.Append(40000ull, 1);
    record.laptimes.Append(44000ull, 1);
    EXPECT_EQ(42000u, record.UpdateAverage());
    // No ComputeAverage follows this edit, so UpdateAverage has to notice the changed value by
    // itself: (40000 + 48000) / 2 is 44000.
    record.laptimes[1] = 48000;
    EXPECT_EQ(44000u, record.UpdateAverage());
}
