/*
 * Checks the byte form of a race state and of its lap records: what the writer puts out, what the
 * reader restores and which input it refuses. Tests either compare a form with a golden table on
 * disk, or write a state, read the bytes through a CStream and write again, so that a difference
 * shows as unequal bytes. Refusal tests damage a good form, or write an impossible value into it,
 * and look at both the result of Read and the log. The byte offsets used for this are tied to the
 * layout, which ends with the last record, a four-byte finish lap and a two-byte check value. A
 * change to the layout therefore touches the golden tables, the offsets and the builders
 * FullRecord and SetGoldenHeader together.
 */
#include <functional>

#include <gtest/gtest.h>

#include "GoldenBytes.h"
#include "tests/base/LogCapture.h"
#include "RaceTestKit.h"
#include "common/base/Checksum.h"

using namespace kit;

namespace {

// The header values that the golden race-state tables hold.
void SetGoldenHeader(CRaceState& state)
{
    state.runNumber = 2;
    // The second argument of Append is a repeat count, so this adds one best sector of 30000. Both
    // the header table and the records table start from these values; a change here breaks both
    // comparisons.
    state.bestSectors.Append(30000ULL, 1);
    state.name = "Final";
    state.group = "A";
    state.length = "1200";
    state.minLapTime = 20;
}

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
    // Opening crossings at 10500, 10600 and 10700 ms; they start the first lap of each kart and
    // count none.
    for (unsigned long long kart = 5; kart <= 7; ++kart)
        kit.Pass(10000 + static_cast<long long>(kart) * 100, kart);
    for (int lap = 1; lap <= 3; ++lap) {
        const long long base = 10000 + lap * 30000;
        for (unsigned long long kart = 5; kart <= 7; ++kart) {
            // The karts spread out by 100 ms per kart number and lap: kart 5 ends lap 1 at 40500,
            // kart 7 ends lap 3 at 102100. Events are in time order for one kart but not across
            // karts, since kart 6 reaches its first sector at 22600, after kart 5's 40500 has been
            // handled.
            const long long at = base + static_cast<long long>(kart) * 100 * lap;
            kit.Pass(at - 18000, kart, 1);
            kit.Pass(at - 9000, kart, 2);
            kit.Pass(at, kart);
        }
    }
    // Kart 6 ended its third lap at 101800, so both pit events come after its last counted
    // crossing.
    kit.Pass(102000, 6, 0, 4);
    kit.Pass(110000, 6, 0, 5);
    kit.For(111000, CEvent::TimePenalty, 5, 10);
    // Built by hand because it needs a note text; the kart is named by its number. The two-byte
    // UTF-8 character at the end lets the tests see that text survives as bytes. Kart 7 gets this
    // one penalty, which the record round trip relies on.
    CEvent note(CEvent::PositionPenalty, T0 + 112000, 2);
    note.competitorNumber = "7";
    note.note = "Blocking \xc3\xa9";
    kit.Handle(note);
    kit.Flag(113000, CEvent::FlagYellow, 2);
    // The flag comes before the last crossing, so kart 5 passes in the finish phase and the state
    // is left with finishing set.
    kit.Command(114000, CEvent::FlagCheckered);
    kit.Pass(130000, 5);
}

TEST(RaceStateStream, RoundTripGivesTheSameForm)
{
    CKit kit;
    RaceABit(kit);
    const CByteArray form = kit.state.toByteArray(0, false);
    // Guards against a comparison of two nearly empty forms, which would pass without proving
    // anything.
    ASSERT_GT(form.count, 500u);

    CRaceState copy;
    // The form carries its write time, so the copy must run on the same clock for the two forms to
    // be equal byte by byte.
    copy.SetClock(&kit.clock);
    CByteArray bytes(form);
    CStream in(&bytes, 0);
    ASSERT_TRUE(copy.Read(in));
    EXPECT_EQ(ToBytes(form), ToBytes(copy.toByteArray(0, false)));

    EXPECT_EQ(kit.state.GetLapRecordCount(), copy.GetLapRecordCount());
    // The whole forms were compared above; going record by record tells which one differs when
    // that fails.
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
    SetGoldenHeader(state);
    const Bytes form = ToBytes(state.toByteArray(0, false));
    const Bytes golden = LoadGolden("racestate_header.bytes");
    // The table stops before the check value, which makes up the two extra bytes.
    ASSERT_EQ(golden.size() + 2, form.size());
    EXPECT_EQ(BytesToHex(golden), BytesToHex(Bytes(form.begin(), form.end() - 2)));
    const std::vector<int> crcs = PythonRecordCrcs({golden});
    // The layout has been compared by now, so a skip gives up just the independent calculation of
    // the check value.
    if (crcs.size() != 1)
        GTEST_SKIP() << "python3 not available";
    // The check value is stored high byte first: bytes 0x12 0x34 stand for 0x1234.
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
    // T0 + 15000 leaves out kart 5, last changed before that time, and keeps 6 and 7. The pair T0
    // + 30000 and T0 + 30001 pins the edge to one millisecond. A header-only form has no records
    // whatever the time.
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
        // The race time belongs to the header, so it must arrive even when no record was selected.
        EXPECT_EQ(kit.state.raceTime, read.raceTime);
    }
}

TEST(RaceStateStream, AllRecordsAreWrittenWhateverTheirTimestamps)
{
    CRaceState state;
    // Nothing here gives the record a timestamp. A time of 0 must mean the whole list and not a
    // search for newer records, or such a record would be lost.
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
    // Edits the bytes in place; it is handed a fresh copy of the good form, so the cases don't add
    // up.
    std::function<void(Bytes&)> damage;
};

TEST(RaceStateStream, DamagedFormsAreRefused)
{
    CKit kit;
    RaceABit(kit);
    const Bytes form = ToBytes(kit.state.toByteArray(0, false));
    // Offsets count from the end: two bytes of check value, four of finish lap, then the last
    // record. So size - 3 is the final byte of the finish lap and size - 7 the final byte of the
    // record. Extra bytes after a complete form are as wrong as missing ones.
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
        // A new capture for each case, so that the message of an earlier case can't satisfy the
        // check below.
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
    // Marker, version and write time take the first 13 bytes; the check value takes the last two.
    Bytes old(form.begin() + 13, form.end() - 2);
    const CByteArray oldArray = ToByteArray(old);
    // The old check value must be calculated anew, as it covers the form without those 13 bytes.
    const unsigned short crc = CalcCrc16Ccitt(oldArray, oldArray.count);
    Bytes withCheck = old;
    withCheck.push_back(static_cast<unsigned char>(crc >> 8));
    withCheck.push_back(static_cast<unsigned char>(crc));
    // Three endings are accepted: with check value, without it, and without both check value and
    // finish lap.
    const Bytes shortForms[] = {withCheck, old, Bytes(old.begin(), old.end() - 4)};
    for (const Bytes& variant : shortForms) {
        CByteArray bytes = ToByteArray(variant);
        CRaceState read;
        CStream in(&bytes, 0);
        ASSERT_TRUE(read.Read(in)) << variant.size();
        EXPECT_EQ(3u, read.GetLapRecordCount());
        EXPECT_EQ("Club race", Str(read.name));
    }
    // A check value may be absent from an old form, but one that is present has to match; flipping
    // its lowest bit is enough for a refusal.
    withCheck.back() ^= 1;
    CByteArray bytes = ToByteArray(withCheck);
    CRaceState read;
    CStream in(&bytes, 0);
    EXPECT_FALSE(read.Read(in));
}

// Speeds travel in hundredths, rounded to the nearest one.
TEST(RaceStateStream, SpeedTravelsInHundredths)
{
    struct SCase {
        double speed;
        double read;
    };
    // 12.345 is stored a little above 12.345, 12.344 and 0.29 a little below.
    const SCase cases[] = {{12.345, 12.35}, {12.344, 12.34}, {99.999, 100.0}, {0.29, 0.29},
                           {-3.0, 0.0}, {1e12, 42949672.95}};
    for (const SCase& c : cases) {
        CLapRecord record;
        record.speed = c.speed;
        record.tspeed = c.speed;
        CByteArray bytes = RecordBytes(record);
        CLapRecord read;
        CStream in(&bytes, 0);
        ASSERT_TRUE(read.Read(in));
        EXPECT_DOUBLE_EQ(c.read, read.speed) << c.speed;
        EXPECT_DOUBLE_EQ(c.read, read.tspeed) << c.speed;
    }
}

// The speed and top speed are the 39th and 40th items, 12 bytes before the end of the form.
Bytes WithSpeeds(Bytes form, unsigned int speed, unsigned int tspeed)
{
    // Speed fills the first four of these 12 bytes and top speed the next four; the last four stay
    // as they were.
    const size_t at = form.size() - 12;
    for (int i = 0; i < 4; ++i) {
        // High byte first: 8765 hundredths (87.65) is 0x223D and becomes 00 00 22 3D.
        form[at + i] = static_cast<unsigned char>(speed >> (24 - 8 * i));
        form[at + 4 + i] = static_cast<unsigned char>(tspeed >> (24 - 8 * i));
    }
    return form;
}

// Every copy of a record goes through its form: a speed read from a form must write the
// same hundredths again, or it drifts down by one at each copy (0.29 came back as 0.28).
TEST(RaceStateStream, SpeedsKeepTheirHundredthsThroughEveryCopy)
{
    const Bytes plain = ToBytes(RecordBytes(CLapRecord()));
    unsigned int changed = 0;
    // Speed climbs from 0 to 1000.00 while top speed counts down from the 32-bit maximum, so one
    // loop covers both ends of the range.
    for (unsigned int hundredths = 0; hundredths <= 100000; ++hundredths) {
        const Bytes form = WithSpeeds(plain, hundredths, 4294967295u - hundredths);
        CByteArray bytes = ToByteArray(form);
        CStream in(&bytes, 0);
        CLapRecord read;
        ASSERT_TRUE(read.Read(in));
        // Counted instead of asserted here, so that a rounding fault gives one failure with its
        // extent and not up to 100001 messages.
        if (ToBytes(RecordBytes(read)) != form)
            ++changed;
    }
    EXPECT_EQ(0u, changed);

    CLapRecord record;
    record.speed = 0.29;
    CLapRecord copy(record);
    // The record is read back from its own bytes five times; a loss of one hundredth per pass
    // would add up to 0.24.
    for (int i = 0; i < 5; ++i) {
        CByteArray bytes = RecordBytes(copy);
        CStream in(&bytes, 0);
        ASSERT_TRUE(copy.Read(in));
    }
    EXPECT_DOUBLE_EQ(0.29, copy.speed);
}

// A lap record with every field set, as in tests/race/data/laprecord_full.bytes.
CLapRecord FullRecord()
{
    // The values must agree with laprecord_full.bytes and also with racestate_records.bytes, which
    // holds this record as its first.
    CLapRecord record;
    record.ruid = 7;
    record.competitor.datasource = 1;
    record.competitor.uid = "345";
    record.competitor.transponder_1 = "4711";
    record.competitor.number = "12";
    // A hex escape takes in as many hex digits as follow; it ends here because r is not one. A
    // name going on with a letter from a to f would need a split literal.
    record.competitor.firstname = "J\xc3\xb6rg";
    record.competitor.surname = "Smith";
    record.competitor.classname = "KZ2";
    record.sorting = 2;
    record.pos = 2;
    record.grid = 3;
    record.lap = 4;
    record.timepenalty = 5;
    record.gridpenalty = 6;
    record.timeline = 401;
    record.bestlap = 3;
    record.location = 1;
    record.diff = 1000;
    record.gap = 500;
    record.onTrack = true;
    record.inPit = true;
    record.awaitingFinish = true;
    CPenalty first;
    first.time = T0 + 123;
    first.type = CEvent::TimePenalty;
    first.lap = 3;
    first.value = 5;
    first.text = "jump start";
    CPenalty second;
    second.time = T0 + 60000;
    second.type = CEvent::PositionPenalty;
    second.lap = 4;
    second.value = 2;
    second.text = "\xc3\xa9";
    record.penalties.Append(first, 1);
    record.penalties.Append(second, 1);
    const unsigned long long sectors[] = {10000, 11000};
    // The two best sectors add up to the theoretical best set further down: 9000 + 9900 = 18900.
    const unsigned long long best[] = {9000, 9900};
    const unsigned long long second_[] = {10000, 10500};
    for (int i = 0; i < 2; ++i) {
        record.sectors.Append(sectors[i], 1);
        record.bestsectors.Append(best[i], 1);
        record.secondbestsectors.Append(second_[i], 1);
    }
    record.bestsectorlap.Append(2u, 1);
    record.bestsectorlap.Append(3u, 1);
    for (unsigned int lap = 1; lap <= 4; ++lap)
        record.leaderLap.Append(lap, 1);
    // One entry more than there are laps, indexed by lap: entry 4 is 2, in agreement with lap 4
    // and position 2 above.
    const unsigned int positions[] = {0, 3, 2, 2, 2};
    for (unsigned int p : positions)
        record.positions.Append(p, 1);
    record.timestamp = T0 + 95001;
    record.lapStart = T0 + 91000;
    record.lastTimelinePassing = T0 + 101000;
    record.time = T0 + 101000;
    record.startReference = T0 + 1000;
    record.laptime = 30500;
    record.bestlaptime = 29900;
    record.secondbestlaptime = 30000;
    record.theoreticalbest = 18900;
    // Consistent with the fields above: lap 3 is the best with 29900, lap 2 the second best with
    // 30000, and the last is the current 30500.
    const unsigned long long laps[] = {31004, 30000, 29900, 30500};
    for (unsigned long long t : laps)
        record.laptimes.Append(t, 1);
    record.pitInTimes.Append(T0 + 60000, 1);
    record.pitOutTimes.Append(T0 + 75000, 1);
    // A list of lists with unequal lengths, one and two entries, so a reader that took a fixed
    // inner length would lose its place.
    CArray<unsigned long long> lap0;
    lap0.Append(T0 + 1000, 1);
    CArray<unsigned long long> lap1;
    lap1.Append(T0 + 32000, 1);
    lap1.Append(T0 + 41000, 1);
    record.passingTimes.Append(lap0, 1);
    record.passingTimes.Append(lap1, 1);
    record.flag = 101;
    record.speed = 87.65;
    record.tspeed = 91.23;
    record.average = 30500;
    return record;
}

// The lap-log snapshot is built without copying the lists it leaves empty: every other field
// must still come across, as in a whole copy with those lists emptied.
TEST(RaceStateStream, LapLogSnapshotKeepsEveryFieldButTheEmptiedLists)
{
    CLapRecord record = FullRecord();
    // FullRecord leaves these two flags alone; they are set here and checked one by one on the
    // snapshot, beside the comparison of bytes.
    record.skipNextLap = true;
    record.applyTimePenalties = true;
    CLapRecord expected(record);
    // Setting count to 0 empties a list as far as the form is concerned. Penalties and the sector
    // time lists are not in this group and must come across whole.
    expected.positions.count = 0;
    expected.bestsectorlap.count = 0;
    expected.leaderLap.count = 0;
    expected.laptimes.count = 0;
    expected.pitInTimes.count = 0;
    expected.pitOutTimes.count = 0;
    expected.passingTimes.count = 0;
    const CLapRecord snapshot = CLapRecord::LapLogSnapshot(record);
    EXPECT_EQ(BytesToHex(ToBytes(RecordBytes(expected))), BytesToHex(ToBytes(RecordBytes(snapshot))));
    EXPECT_TRUE(snapshot.skipNextLap);
    EXPECT_TRUE(snapshot.applyTimePenalties);
    // The source must keep its lists: emptying them in the record itself would destroy the running
    // lap times.
    EXPECT_EQ(4u, record.laptimes.count);
}

TEST(RaceStateStream, LapRecordWithEveryFieldMatchesTheTable)
{
    const Bytes golden = LoadGolden("laprecord_full.bytes");
    // Stops at an empty or cut-off table before the long hex comparison.
    ASSERT_GT(golden.size(), 400u);
    EXPECT_EQ(BytesToHex(golden), BytesToHex(ToBytes(RecordBytes(FullRecord()))));

    CByteArray bytes = ToByteArray(golden);
    CStream in(&bytes, 0);
    CLapRecord read;
    ASSERT_TRUE(read.Read(in));
    // In a state the records follow one another, so reading one has to consume exactly its own
    // bytes.
    EXPECT_TRUE(in.AtEnd());
    // Reading the table and writing it again closes the circle: a field that the reader dropped or
    // swapped would change the bytes.
    EXPECT_EQ(BytesToHex(golden), BytesToHex(ToBytes(RecordBytes(read))));
    EXPECT_EQ("J\xc3\xb6rg", Str(read.competitor.firstname));
    EXPECT_EQ(2u, read.penalties.count);
    EXPECT_EQ("\xc3\xa9", Str(read.penalties[1].text));
    EXPECT_EQ(T0 + 41000, read.passingTimes[1][1]);
    EXPECT_DOUBLE_EQ(87.65, read.speed);
    EXPECT_DOUBLE_EQ(91.23, read.tspeed);
    EXPECT_EQ(101, read.flag);
}

TEST(RaceStateStream, StateWithRecordsMatchesTheTable)
{
    CManualRaceClock clock(T0);
    CRaceState state;
    state.SetClock(&clock);
    SetGoldenHeader(state);
    state.finishLap = 5;
    state.AppendLapRecord(FullRecord());
    // An almost empty record after the full one shows that the reader finds the start of the
    // second record.
    CLapRecord plain;
    plain.ruid = 8;
    plain.flag = CEvent::DidNotStart;
    state.AppendLapRecord(plain);
    const Bytes form = ToBytes(state.toByteArray(0, false));
    const Bytes golden = LoadGolden("racestate_records.bytes");
    ASSERT_EQ(golden.size() + 2, form.size());
    EXPECT_EQ(BytesToHex(golden), BytesToHex(Bytes(form.begin(), form.end() - 2)));

    CByteArray bytes = ToByteArray(form);
    CStream in(&bytes, 0);
    CRaceState read;
    read.SetClock(&clock);
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(2u, read.GetLapRecordCount());
    EXPECT_EQ(5u, read.finishLap);
    EXPECT_EQ(ToBytes(RecordBytes(FullRecord())), ToBytes(RecordBytes(read.lapRecords[0])));

    const std::vector<int> crcs = PythonRecordCrcs({golden});
    if (crcs.size() != 1)
        GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(crcs[0], (form[form.size() - 2] << 8) | form[form.size() - 1]);
}

// The lap count is the 6th item of a record. A count above what the position list can carry
// was not written by this system; the standings would grow every record's position list to
// it (a lap of 2^30 asks for 4 GiB).
Bytes WithLap(Bytes form, unsigned int lap)
{
    // 14 bytes in all, valid just for a record with an empty competitor; any text in it would move
    // the lap count.
    const size_t at = 4 + 1 + 1 + 4 * 2; // ruid, empty competitor, sorting, pos, grid
    for (int i = 0; i < 4; ++i)
        form[at + i] = static_cast<unsigned char>(lap >> (24 - 8 * i));
    return form;
}

TEST(RaceStateStream, LapCountsBeyondTheFormAreRefused)
{
    CLapRecord plain;
    plain.grid = 1;
    const Bytes form = ToBytes(RecordBytes(plain));
    struct SCase {
        unsigned int lap;
        bool accepted;
    };
    // The position list has one entry more than the laps, as in FullRecord, so 65534 laps need
    // 65535 entries. That is the last count accepted; 65535 laps is the first refused.
    const SCase cases[] = {{65534, true}, {65535, false}, {1u << 30, false}, {4294967295u, false}};
    for (const SCase& c : cases) {
        CLogCapture log;
        CByteArray bytes = ToByteArray(WithLap(form, c.lap));
        CStream in(&bytes, 0);
        CLapRecord read;
        EXPECT_EQ(c.accepted, read.Read(in)) << c.lap;
        EXPECT_EQ(!c.accepted, log.Contains("lap count")) << c.lap;
    }

    // The same record inside a display frame: the frame is refused, and a state that holds
    // such a record all the same keeps its position lists small.
    CManualRaceClock clock(T0);
    CRaceState source;
    source.SetClock(&clock);
    source.runState = CRaceState::Running;
    source.AppendLapRecord(plain);
    Bytes frame = ToBytes(source.toByteArray(0, false));
    const Bytes recordForm = ToBytes(RecordBytes(plain));
    // Six bytes follow the single record: the finish lap and the check value.
    const size_t at = frame.size() - 6 - recordForm.size();
    // Proves the offset before anything is overwritten; a wrong one would damage some other field
    // and the test could pass for the wrong reason.
    ASSERT_EQ(recordForm, Bytes(frame.begin() + at, frame.begin() + at + recordForm.size()));
    const Bytes hostile = WithLap(recordForm, 1u << 30);
    std::copy(hostile.begin(), hostile.end(), frame.begin() + at);
    CByteArray unchecked = ToByteArray(Bytes(frame.begin(), frame.end() - 2));
    // The check value is made to fit the changed bytes. Otherwise the frame would be refused for
    // its check value and the lap count would never be put to the test.
    const unsigned short crc = CalcCrc16Ccitt(unchecked, unchecked.count);
    frame[frame.size() - 2] = static_cast<unsigned char>(crc >> 8);
    frame[frame.size() - 1] = static_cast<unsigned char>(crc);
    CByteArray bytes = ToByteArray(frame);
    CStream in(&bytes, 0);
    CRaceState received;
    received.SetClock(&clock);
    EXPECT_FALSE(received.Read(in));

    CRaceState shown;
    shown.SetClock(&clock);
    // A refused Read does not empty its target: the record with 2^30 laps is still in received and
    // moves on to shown. Callers have to go by the result of Read.
    shown.UpdateDeltaState(received);
    ASSERT_EQ(1u, shown.GetLapRecordCount());
    EXPECT_EQ(1u << 30, shown.lapRecords[0].lap);
    shown.SortLapRecords();
    // Sorting must leave the list empty here instead of growing it to the lap count.
    EXPECT_EQ(0u, shown.lapRecords[0].positions.count);
}

TEST(RaceStateStream, LapRecordRoundTripKeepsEveryList)
{
    CKit kit;
    RaceABit(kit);
    const CLapRecord source = kit.Rec(7);
    // These two conditions make the indexes used at the end of the test valid.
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
    // One call adds 65536 equal entries, one more than a 16-bit count can express.
    state.bestSectors.Append(1ULL, 65536);
    CByteArray bytes = state.toByteArray(0, false);
    // At eight bytes an entry this shows that the writer put out the whole list; the limit is
    // enforced on reading.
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
    // Without a lap log in the source, its absence from the copy would prove nothing.
    ASSERT_TRUE(kit.state.HasLapLog());
    CRaceState copy;
    copy.SetClock(&kit.clock);
    copy.SetFlaggingPoint(3);
    copy = kit.state;
    EXPECT_EQ(3u, copy.GetLapRecordCount());
    EXPECT_FALSE(copy.HasLapLog());
    EXPECT_EQ(kit.state.runNumber, copy.runNumber);
    EXPECT_EQ(kit.state.firstStartTime, copy.firstStartTime);
    // Equal bytes depend on the shared clock here too, because of the write time.
    EXPECT_EQ(ToBytes(kit.state.toByteArray(0, false)), ToBytes(copy.toByteArray(0, false)));
}

} // namespace
