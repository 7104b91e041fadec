// The master/slave record's stream form against bytes written by hand from its layout (check
// values from Python's binascii), reads that stay within a record's own length, and assignment
// through the stream form.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/base/CDateTime.h"
#include "common/base/CList.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "tests/race/GoldenBytes.h"

namespace
{

// Builds records of the three kinds (1 for an event, 2 for a command, 3 for a race state
// snapshot), writes them to a CStream and compares the bytes with hex strings or golden files. A
// form starts with a four-byte length and a kind byte. For events and snapshots a two-byte check
// value follows, which Python computes at run time because the golden files stop short of it.
// Further tests read forms back, feed in short or damaged input, and assign one record to another
// to see which fields survive. Race states run on manual clocks, so their bytes do not depend on
// when the test runs.
const unsigned long long T0 = 1700000000000ULL; // 0x18bcfe56800

std::string Hex(const CByteArray& bytes)
{
    return BytesToHex(ToBytes(bytes));
}

std::string Text(const CString& text)
{
    return std::string(text.c_str());
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a string. After a failed write the hex of whatever is in the stream is
// still returned and compared.
std::string Written(const CSlaveEvent& record)
{
    CStream out;
    EXPECT_TRUE(record.Write(out));
    return Hex(out.toByteArray());
}

// Takes the first operand by value and appends to that copy, so the caller's bytes stay as they
// were and can be reused in a longer sequence.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// High byte first, as the check values stand in the stream: 0x1234 gives 12 34. The casts keep
// only the low eight bits of each part.
Bytes Word16(int value)
{
    return Bytes{static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// The event of event_remote.bytes.
CEvent RemoteEvent(const char* number)
{
    CEvent event(CEvent::RemoteCommand, T0, 300);
    event.flagPost = 3;
    event.competitorNumber = number;
    event.note = "go";
    return event;
}

// The race state of slaveevent_racestate.bytes, with two lap records the snapshot leaves out.
void FillSnapshotState(CRaceState& state)
{
    state.runNumber = 4;
    state.runType.type = CRunType::Final;
    state.runType.name = "Final";
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 15;
    state.name = "Club";
    state.group = "A";
    state.heat = "H2";
    // Gives ruid 1 with lap 4 and ruid 2 with lap 5. Two records are enough to tell the whole
    // state (count 2) from one read back from a snapshot (count 0).
    for (unsigned id = 1; id <= 2; ++id)
    {
        CLapRecord record;
        record.ruid = id;
        record.lap = id + 3;
        state.AppendLapRecord(record);
    }
    // Set after the appends, so this fixed value stands whatever they do to the race time. The
    // golden bytes depend on it.
    state.raceTime = T0 + 2048;
}

// Milliseconds from a to b on the clock of the day, either way round midnight.
long long DayDistance(unsigned long long a, unsigned long long b)
{
    // The remainder drops whole days, then a result beyond half a day is moved by one day to the
    // short way round. From 23:59:59 (86399000) to 00:00:01 (1000) the difference is -86398000;
    // adding 86400000 gives 2000. The operands are made signed first, since an unsigned
    // subtraction would wrap when b is less than a.
    const long long day = 86400000;
    long long d = (static_cast<long long>(b) - static_cast<long long>(a)) % day;
    if (d > day / 2)
        d -= day;
    if (d < -day / 2)
        d += day;
    return d;
}

TEST(SlaveEvent, CommandRecordsMatchTheirLayout)
{
    struct SCase
    {
        const char* name;
        std::function<CSlaveEvent()> build;
        const char* hex;
    };
    // Each form is the length of what follows it, kind 02, one code byte, a four-byte info length
    // and the info. Code 300 is 0x12c, and only its low byte 2c is written. With the text "7" the
    // length is 7: kind, code, four length bytes and the byte 37. An empty event list still has
    // four info bytes, its zero count.
    const SCase cases[] = {
        {"code 300", [] { return CSlaveEvent(300); }, "00000006022c00000000"},
        {"code 2", [] { return CSlaveEvent(CGuiCommand::Start); },
         "000000060202"
         "00000000"},
        {"command with text", [] { return CSlaveEvent(CGuiCommand(CGuiCommand::TakeTime, CString("7"))); },
         "000000070213"
         "00000001"
         "37"},
        {"empty event list", [] { return CSlaveEvent(CGuiCommand::AddEvents, CList<CEvent>()); },
         "0000000a0225"
         "00000004"
         "00000000"},
        {"result row",
         [] {
             return CSlaveEvent(ToByteArray(Bytes{0x00, 0x01, 0xab}));
         },
         "000000090222"
         "00000003"
         "0001ab"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CSlaveEvent record = c.build();
        EXPECT_EQ(CSlaveEvent::GuiCommand, record.kind);
        EXPECT_EQ(c.hex, Written(record));
    }
    const CSlaveEvent rows(ToByteArray(Bytes{1, 2}));
    // A record built from a bare byte array becomes an InsertResultRow command with those bytes as
    // its info, without a length or count of its own in front.
    EXPECT_EQ(CGuiCommand::InsertResultRow, rows.command.command);
    EXPECT_EQ("0102", Hex(rows.command.info));
}

TEST(SlaveEvent, TimingEventRecordMatchesItsLayoutAndReadsBack)
{
    const CSlaveEvent record(RemoteEvent("7"));
    EXPECT_EQ(CSlaveEvent::TimingEvent, record.kind);
    CStream out;
    ASSERT_TRUE(record.Write(out));
    const Bytes form = StreamBytes(out);
    const Bytes golden = LoadGolden("slaveevent_event.bytes");
    // The golden file holds everything but the trailing check value, hence the two extra bytes.
    // The size is asserted first because the next line cuts two bytes off the end of the form.
    ASSERT_EQ(golden.size() + 2, form.size());
    EXPECT_EQ(BytesToHex(golden), BytesToHex(Bytes(form.begin(), form.end() - 2)));
    // The check value covers the kind byte: it is the first byte of the event's stream.
    const std::vector<int> crcs = PythonRecordCrcs({Bytes(golden.begin() + 4, golden.end())});
    // An empty result means Python could not be run. Asserting the size keeps the index below
    // within the vector.
    ASSERT_EQ(1u, crcs.size()) << "python3 not available";
    EXPECT_EQ(crcs[0], (form[form.size() - 2] << 8) | form[form.size() - 1]);

    CStream in(ToByteArray(form), 0);
    CSlaveEvent read;
    ASSERT_TRUE(read.Read(in));
    // Nothing may be left over: the check value belongs to the record and has to be consumed with
    // it, or the next record would start two bytes too early.
    EXPECT_FALSE(in.HasData());
    EXPECT_EQ(CSlaveEvent::TimingEvent, read.kind);
    EXPECT_EQ(CEvent::RemoteCommand, read.event.type);
    EXPECT_EQ(T0, read.event.time);
    EXPECT_EQ(300u, read.event.value);
    EXPECT_EQ(3, read.event.flagPost);
    EXPECT_EQ("7", Text(read.event.competitorNumber));
    EXPECT_EQ("go", Text(read.event.note));
}

TEST(SlaveEvent, EventListCommandWritesEachEventBehindTheCount)
{
    CList<CEvent> events;
    events.AddTail(RemoteEvent("7"));
    events.AddTail(RemoteEvent("8"));
    const CSlaveEvent record(CGuiCommand::AddEvents, events);
    EXPECT_EQ(CGuiCommand::AddEvents, record.command.command);

    // Both events are written into the one stream over info, so each check value covers
    // everything before it, the count included.
    const Bytes first = LoadGolden("event_remote.bytes");
    Bytes second = first;
    // Changing this one byte turns the golden form of number "7" into that of "8", so no second
    // golden file is needed. It works because both numbers are one character long and no length
    // changes.
    second[37] = '8'; // the competitor number's one byte
    const Bytes head = Cat(Bytes{0, 0, 0, 2}, first);
    const std::vector<int> firstCrc = PythonRecordCrcs({head});
    ASSERT_EQ(1u, firstCrc.size()) << "python3 not available";
    // The second check value runs over the count, the first event, the first check value and the
    // second event. The first value therefore has to be appended before the second can be
    // computed.
    const Bytes withSecond = Cat(Cat(head, Word16(firstCrc[0])), second);
    const std::vector<int> secondCrc = PythonRecordCrcs({withSecond});
    ASSERT_EQ(1u, secondCrc.size());
    const Bytes expected = Cat(withSecond, Word16(secondCrc[0]));
    EXPECT_EQ(BytesToHex(expected), Hex(record.command.info));
}

TEST(SlaveEvent, SnapshotCarriesTheHeaderAndNoRecords)
{
    // The state is given the clock's address. Declaring the clock first means that it is destroyed
    // after the state.
    CManualRaceClock clock(T0);
    CRaceState state;
    state.SetClock(&clock);
    FillSnapshotState(state);
    ASSERT_EQ(2u, state.GetLapRecordCount());

    CSlaveEvent record(state);
    EXPECT_EQ(CSlaveEvent::RaceStateSnapshot, record.kind);
    EXPECT_EQ(2u, record.raceState.GetLapRecordCount()); // the record holds the whole state
    CManualRaceClock writeClock(T0 + 5000);
    // The record's own copy of the state gets a second manual clock, five seconds on, so the
    // written bytes are fixed by the test and not by the time of the run.
    record.raceState.SetClock(&writeClock);

    CStream out;
    ASSERT_TRUE(record.Write(out));
    const Bytes form = StreamBytes(out);
    const Bytes golden = LoadGolden("slaveevent_racestate.bytes");
    ASSERT_EQ(golden.size() + 2, form.size());
    EXPECT_EQ(BytesToHex(golden), BytesToHex(Bytes(form.begin(), form.end() - 2)));
    // The four length bytes are skipped: the check value starts at the kind byte, as it does for
    // an event.
    const std::vector<int> crcs = PythonRecordCrcs({Bytes(golden.begin() + 4, golden.end())});
    ASSERT_EQ(1u, crcs.size()) << "python3 not available";
    EXPECT_EQ(crcs[0], (form[form.size() - 2] << 8) | form[form.size() - 1]);

    CStream in(ToByteArray(form), 0);
    CSlaveEvent read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(CSlaveEvent::RaceStateSnapshot, read.kind);
    EXPECT_EQ(4u, read.raceState.runNumber);
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), read.raceState.runState);
    EXPECT_TRUE(read.raceState.runType == state.runType);
    EXPECT_EQ("A", Text(read.raceState.group));
    EXPECT_EQ("H2", Text(read.raceState.heat));
    EXPECT_EQ("Club", Text(read.raceState.name));
    EXPECT_EQ(0u, read.raceState.GetLapRecordCount());
}

TEST(SlaveEvent, KindOutsideOneToThreeWritesNothingAndAssignmentKeepsTheTarget)
{
    // A valid command whose kind is then overwritten with 7. Together with the default record of
    // kind 0 it covers both sides of the range 1 to 3.
    CSlaveEvent unknown(CGuiCommand::Start);
    unknown.kind = 7;
    const CSlaveEvent none;
    const CSlaveEvent* sources[] = {&none, &unknown};
    for (const CSlaveEvent* source : sources)
    {
        const CSlaveEvent& from = *source;
        SCOPED_TRACE(from.kind);
        CStream out;
        EXPECT_FALSE(from.Write(out));
        // A refused write must leave no bytes behind, not even a length, or a reader of the stream
        // would take the remains for the start of a record.
        EXPECT_EQ(0u, out.BufferCount());

        // The target starts with distinct values, both in fields the form carries (command, info)
        // and in fields it does not (flaggingPoint, timeStamp). A partial assignment would show in
        // one of them.
        CSlaveEvent target(CGuiCommand(CGuiCommand::TakeTime, CString("7")));
        target.command.flaggingPoint = 2;
        target.timeStamp = 1234;
        target = from;
        EXPECT_EQ(CSlaveEvent::GuiCommand, target.kind);
        EXPECT_EQ(CGuiCommand::TakeTime, target.command.command);
        EXPECT_EQ("37", Hex(target.command.info));
        EXPECT_EQ(2, target.command.flaggingPoint);
        EXPECT_EQ(1234u, target.timeStamp);
    }
    EXPECT_EQ(0, none.kind);
    EXPECT_EQ(0u, none.timeStamp);
    // Copying a record that cannot be written gives a default one: kind 0 and no time stamp.
    const CSlaveEvent copy(none);
    EXPECT_EQ(0, copy.kind);
    EXPECT_EQ(0u, copy.timeStamp);
}

TEST(SlaveEvent, AssignmentGoesThroughTheStreamForm)
{
    CGuiCommand command(CGuiCommand::FlagYellow);
    command.flaggingPoint = 7;
    CSlaveEvent source(command);
    // The stamp 5 must not arrive in the target. It is not part of the form, and the target is
    // expected to carry the present time of day instead.
    source.timeStamp = 5;
    CSlaveEvent target;
    target = source;
    EXPECT_EQ(CSlaveEvent::GuiCommand, target.kind);
    EXPECT_EQ(CGuiCommand::FlagYellow, target.command.command);
    EXPECT_EQ(0, target.command.flaggingPoint); // not in the form
    EXPECT_LT(std::abs(DayDistance(CurrentDateTime().GetMsTime(), target.timeStamp)), 5000);

    const CSlaveEvent copied(CSlaveEvent(RemoteEvent("9")));
    EXPECT_EQ(CSlaveEvent::TimingEvent, copied.kind);
    EXPECT_EQ("9", Text(copied.event.competitorNumber));

    // A snapshot's form is the header alone, so a copy of it has no lap records.
    CManualRaceClock clock(T0);
    CRaceState state;
    state.SetClock(&clock);
    FillSnapshotState(state);
    const CSlaveEvent snapshot(state);
    CSlaveEvent snapshotCopy;
    snapshotCopy = snapshot;
    EXPECT_EQ(CSlaveEvent::RaceStateSnapshot, snapshotCopy.kind);
    EXPECT_EQ(4u, snapshotCopy.raceState.runNumber);
    EXPECT_EQ(0u, snapshotCopy.raceState.GetLapRecordCount());
}

TEST(SlaveEvent, ReadStaysWithinItsOwnLength)
{
    struct SCase
    {
        const char* input;
        bool ok;
        int kind;
        unsigned consumed;
    };
    // The last column counts the bytes taken from the stream. Without four bytes for a length
    // nothing is taken; if the body is shorter than its length says, only the length is. In the
    // ffffffff case the reader stops after 4 + 6 = 10 bytes, since the info length exceeds what
    // the record holds. In the last case N is 2, so the record ends after its code: it is read as
    // a command without info, and the second record stays in the stream.
    const SCase cases[] = {
        {"", false, 0, 0},
        {"000000", false, 0, 0}, // no whole length: left unread
        {"00000000"
         "00000006022c00000000",
         false, 0, 4},                       // N = 0
        {"00000006022c000000", false, 0, 4}, // one byte short of N
        {"0000000107", false, 0, 5},         // unknown kind
        {"0000000102", false, 2, 5},         // a command without its code byte
        {"00000006"
         "0213ffffffff",
         false, 2, 10}, // a hostile info length
        {"00000003"
         "030000",
         false, 3, 7}, // a snapshot cut short
        // The command's length lies beyond N: it is not looked for in the next record.
        {"00000002022c"
         "00000006022c00000000",
         true, 2, 6},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.input);
        CStream in(ToByteArray(HexToBytes(c.input)), 0);
        const unsigned size = in.Count();
        CSlaveEvent read;
        EXPECT_EQ(c.ok, read.Read(in));
        // The kind is set as soon as a known kind byte has been read, even if the rest then fails.
        // An unknown kind such as 07 leaves it at 0.
        EXPECT_EQ(c.kind, read.kind);
        EXPECT_EQ(c.consumed, size - in.Count());
        // No buffer may be reserved on the word of a length field. With ffffffff as the info
        // length that would be about 4 GB.
        EXPECT_EQ(0u, read.command.info.capacity);
    }
}

TEST(SlaveEvent, DamagedEventOrSnapshotFailsItsCheck)
{
    CManualRaceClock clock(T0);
    CRaceState state;
    state.SetClock(&clock);
    FillSnapshotState(state);
    const CSlaveEvent records[] = {CSlaveEvent(RemoteEvent("7")), CSlaveEvent(state)};
    for (const CSlaveEvent& record : records)
    {
        SCOPED_TRACE(record.kind);
        CStream out;
        ASSERT_TRUE(record.Write(out));
        Bytes form = StreamBytes(out);
        // Byte 20 lies behind the length (bytes 0 to 3) and the kind (byte 4). The record keeps
        // its frame, and the flipped bit falls in the part the check value covers.
        form[20] ^= 0x01;
        CStream in(ToByteArray(form), 0);
        CSlaveEvent read;
        EXPECT_FALSE(read.Read(in));
        // A record that fails its check is still consumed whole, so a reader could go on with the
        // one behind it.
        EXPECT_FALSE(in.HasData());
    }
}

TEST(SlaveEvent, RecordsFollowEachOtherInOneBuffer)
{
    CManualRaceClock clock(T0);
    CRaceState state;
    state.SetClock(&clock);
    FillSnapshotState(state);
    const CSlaveEvent sent[] = {CSlaveEvent(CGuiCommand(CGuiCommand::SelectGroup, CString("A"))),
                                CSlaveEvent(RemoteEvent("7")), CSlaveEvent(state),
                                CSlaveEvent(CGuiCommand::EndOfRun)};
    CStream stream;
    for (const CSlaveEvent& record : sent)
        ASSERT_TRUE(record.Write(stream));

    std::vector<int> kinds;
    // One object reads the whole sequence, so a record must also load properly over the contents
    // of an earlier one of another kind.
    CSlaveEvent read;
    while (stream.HasData())
    {
        // ASSERT leaves the test at the first failed read. A read that fails without taking bytes
        // would otherwise keep this loop running for ever.
        ASSERT_TRUE(read.Read(stream));
        kinds.push_back(read.kind);
        if (read.kind == CSlaveEvent::GuiCommand)
            kinds.push_back(read.command.command);
    }
    EXPECT_EQ((std::vector<int>{2, CGuiCommand::SelectGroup, 1, 3, 2, CGuiCommand::EndOfRun}), kinds);
}

TEST(SlaveEvent, ConstructorsStampTheLocalTimeOfDay)
{
    CRaceState state;
    CList<CEvent> events;
    const CSlaveEvent records[] = {
        CSlaveEvent(RemoteEvent("7")),   CSlaveEvent(CGuiCommand(CGuiCommand::Start)),
        CSlaveEvent(CGuiCommand::Start), CSlaveEvent(CGuiCommand::AddEvents, events),
        CSlaveEvent(CByteArray()),       CSlaveEvent(state),
    };
    // Read after the records are built. Only the time of day is compared, because DayDistance
    // drops whole days, so the date part of either value does not matter.
    const unsigned long long now = CurrentDateTime().GetMsTime();
    for (const CSlaveEvent& record : records)
    {
        SCOPED_TRACE(record.kind);
        EXPECT_LT(std::abs(DayDistance(now, record.timeStamp)), 5000);
        EXPECT_EQ(0u, record.spare.count);
    }
}

} // namespace
