/*
 * Checks the binary form of an event, its CRC, and the display values derived from it. Two sample
 * events, a bare passing and a penalty with texts and competitor, are compared with golden files
 * and then damaged, cut or extended to see that reading fails. The form can be written and read
 * through a stream or straight through a byte array, and both roads must agree even on broken
 * input. Read expects the event to end the stream, while ReadNext takes events one after another
 * from a shared buffer. The remaining tests cover assignment, clearing, display classes, type
 * names and the eight-byte decoder block.
 */
#include <gtest/gtest.h>

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/race/CEvent.h"
#include "tests/base/LogCapture.h"
#include "tests/race/GoldenBytes.h"

#include <vector>

namespace
{

// The copy stops at the first null character, so two texts that differ behind a null look equal
// here. Tests that care also compare the byte forms.
std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

// Fixed and not zero: the constructor replaces a time of 0 with the current time, and the bytes
// would then differ from run to run.
const unsigned long long At = 1700000000123ull;

// The small case, with no texts and no competitor. The decoder values are type 5, location 7,
// timeline 0, loop 0 and passing number 1111.
CEvent PassingEvent()
{
    CEvent event(CEvent::Passing, At, 0);
    event.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, 1111);
    event.passing = CPassing(12345, 0, 3);
    return event;
}

// The full case: texts, a competitor and an original time 1123 ms before the event time, which
// makes it a corrected event.
CEvent PenaltyEvent()
{
    CEvent event(CEvent::Penalty5Sec, At, 5);
    event.flagPost = 2;
    event.originalTime = 1699999999000ull;
    event.competitorNumber = "12";
    event.note = "jump start";
    event.competitor.datasource = 1;
    event.competitor.uid = "345";
    event.competitor.transponder_1 = "4711";
    event.competitor.number = "12";
    event.competitor.firstname = "Jörg";
    event.competitor.surname = "Smith";
    event.competitor.classname = "KZ2";
    return event;
}

// The result is the verdict on the bytes. On failure the event may still hold the fields read so
// far, so callers must not take filled fields for success.
bool ReadBytes(const Bytes& bytes, CEvent& event)
{
    CStream stream;
    WriteInto(stream, bytes);
    return event.Read(stream);
}

} // namespace

TEST(CEventTest, PassingMatchesTheHandBuiltForm)
{
    const Bytes golden = LoadGolden("event_passing.bytes");
    EXPECT_EQ(golden, ToBytes(PassingEvent().toByteArray()));
}

TEST(CEventTest, EventWithCompetitorAndTextsMatchesTheHandBuiltForm)
{
    const Bytes golden = LoadGolden("event_penalty.bytes");
    EXPECT_EQ(golden, ToBytes(PenaltyEvent().toByteArray()));
}

// Compares the CRC with an independent implementation, since golden files alone would not cover
// the other events. The CRC is the last two bytes of a form, high byte first.
TEST(CEventTest, CrcAgreesWithPythonBinascii)
{
    std::vector<Bytes> forms;
    for (const CEvent& event : {PassingEvent(), PenaltyEvent(), CEvent(CEvent::RunStart, 1, 0)})
        forms.push_back(ToBytes(event.toByteArray()));
    // The CRC covers whatever the writer put into the stream before the event.
    CStream prefixed;
    // The prefix byte becomes part of the body handed to Python, so the CRC matches only if the
    // writer counted it too.
    prefixed.WriteByte(0x42);
    PenaltyEvent().Write(prefixed);
    forms.push_back(StreamBytes(prefixed));

    // The CRC does not cover itself, so its two bytes are cut off first.
    std::vector<Bytes> bodies;
    for (const Bytes& form : forms)
        bodies.push_back(Bytes(form.begin(), form.end() - 2));
    // One call handles all bodies. Without Python the number of results differs and the test fails
    // instead of passing unchecked.
    const std::vector<int> crcs = PythonRecordCrcs(bodies);
    ASSERT_EQ(forms.size(), crcs.size()) << "python3 not available";
    for (size_t i = 0; i < forms.size(); ++i)
        EXPECT_EQ(crcs[i], (forms[i][forms[i].size() - 2] << 8) | forms[i].back()) << i;
}

TEST(CEventTest, ReadsTheHandBuiltFormBack)
{
    CEvent event;
    ASSERT_TRUE(ReadBytes(LoadGolden("event_penalty.bytes"), event));
    EXPECT_EQ(CEvent::Penalty5Sec, event.type);
    EXPECT_EQ(2, event.flagPost);
    EXPECT_EQ(At, event.time);
    EXPECT_EQ(5u, event.value);
    EXPECT_EQ(1699999999000ull, event.originalTime);
    EXPECT_EQ("12", Str(event.competitorNumber));
    EXPECT_EQ("jump start", Str(event.note));
    EXPECT_EQ(0u, event.passing.transponder);
    EXPECT_EQ("345", Str(event.competitor.uid));
    EXPECT_EQ("Jörg", Str(event.competitor.firstname));

    // The same object is read again on purpose: the competitor of the penalty must be gone after a
    // passing that has none.
    ASSERT_TRUE(ReadBytes(LoadGolden("event_passing.bytes"), event));
    EXPECT_EQ(CEvent::Passing, event.type);
    EXPECT_EQ(12345u, event.passing.transponder);
    EXPECT_EQ(3u, event.passing.hitCount);
    EXPECT_EQ(7u, event.decoderInfo.location);
    EXPECT_EQ(1111u, event.decoderInfo.passingNumber);
    EXPECT_TRUE(event.competitor.IsEmpty());
}

TEST(CEventTest, EveryChangedByteIsDetected)
{
    CLogCapture log;
    for (const char* name : {"event_passing.bytes", "event_penalty.bytes"})
    {
        const Bytes golden = LoadGolden(name);
        for (size_t i = 0; i < golden.size(); ++i)
        {
            // The masks change the lowest bit, the highest bit and all bits of a byte. None is
            // zero, so the byte really differs, and the loop reaches the CRC bytes as well.
            for (unsigned char flip : {0x01, 0x80, 0xFF})
            {
                Bytes damaged = golden;
                damaged[i] ^= flip;
                CEvent event;
                EXPECT_FALSE(ReadBytes(damaged, event)) << name << " byte " << i;
            }
        }
    }
    EXPECT_TRUE(log.Contains("CEvent CRC verification failed?"));
}

TEST(CEventTest, EveryTruncationIsDetected)
{
    const Bytes golden = LoadGolden("event_penalty.bytes");
    // Starts at 0, so the empty form is among the cuts, and stops one byte short of the whole.
    for (size_t n = 0; n < golden.size(); ++n)
    {
        CEvent event;
        EXPECT_FALSE(ReadBytes(Bytes(golden.begin(), golden.begin() + n), event)) << n;
    }
}

// The CRC has to be the last thing in the stream. One extra byte makes Read fail although the
// transponder is already in place, so the return value is what counts.
TEST(CEventTest, AByteAfterTheCrcFailsAlthoughEveryFieldWasRead)
{
    CLogCapture log;
    Bytes bytes = LoadGolden("event_passing.bytes");
    bytes.push_back(0);
    CEvent event;
    EXPECT_FALSE(ReadBytes(bytes, event));
    EXPECT_EQ(12345u, event.passing.transponder);
    EXPECT_TRUE(log.Contains("ERROR: CEvent CRC verification failed?"));
}

// Read on the first event fails because the second one follows it. Sequences need ReadNext.
TEST(CEventTest, TwoEventsInOneStreamCannotBeReadOneByOne)
{
    CStream stream;
    PassingEvent().Write(stream);
    PassingEvent().Write(stream);
    CEvent event;
    EXPECT_FALSE(event.Read(stream));
}

// Reading may begin behind a prefix, because the check runs over the stream from its start just as
// the writer's did.
TEST(CEventTest, ReadsAnEventBehindAPrefixTheReaderConsumedFirst)
{
    CStream stream;
    stream.WriteByte(0x42);
    PenaltyEvent().Write(stream);
    EXPECT_EQ(0x42, stream.ReadByte());
    CEvent event;
    EXPECT_TRUE(event.Read(stream));
    EXPECT_EQ("jump start", Str(event.note));
}

TEST(CEventTest, ReadOfAnEmptyStreamFails)
{
    CStream stream;
    CEvent event = PassingEvent();
    EXPECT_FALSE(event.Read(stream));
    // The event was a passing before the call, so a failed read does not keep the old type.
    EXPECT_EQ(CEvent::None, event.type);
}

namespace
{

// Events whose forms take every road of the array form and of the stream's.
std::vector<CEvent> FormCases()
{
    // Includes a default event, whose type is None and whose texts are empty.
    std::vector<CEvent> cases = {PassingEvent(), PenaltyEvent(), CEvent(CEvent::RunStart, At, 0), CEvent()};
    CEvent texts = PassingEvent();
    texts.competitorNumber = "12";
    texts.note = "late";
    cases.push_back(texts);
    // Values too wide for their place in the form. The type keeps its low 16 bits, 0x12345
    // becoming 0x2345, and timeline and loop id keep their low byte, 0x203 becoming 0x03. Both
    // roads must cut them alike.
    CEvent wide = PassingEvent();
    wide.type = static_cast<CEvent::Type>(0x12345);
    wide.flagPost = 255;
    wide.reserved = 0x1122334455667788ull;
    wide.value = ~0ull;
    wide.originalTime = 0;
    wide.decoderInfo = CEvent::SDecoderInfo(0x1FF, 0x107, 0x203, 0x3FF, 0xFEDCBA98u);
    wide.passing = CPassing(~0ull, 0x12345, 0x1FFFF);
    wide.passing.preparedPosition = 0x1AB;
    cases.push_back(wide);
    // The note is padded to 255 characters, the most a single byte can count. The next case adds
    // one more.
    CEvent longest = PassingEvent();
    longest.note = CString("x").PadRight(CChar(static_cast<unsigned int>('y')), 255);
    cases.push_back(longest);
    CEvent tooLong = longest;
    tooLong.note += "z";
    cases.push_back(tooLong);
    CEvent accented = PassingEvent();
    accented.competitorNumber = "Jörg";
    cases.push_back(accented);
    // Index 3 lies beyond the two characters of "ab" and index 2 is not set, so the text does not
    // simply grow by one character.
    CEvent withNull = PassingEvent();
    withNull.note = "ab";
    withNull.note[3] = CChar(static_cast<unsigned int>('c'));
    cases.push_back(withNull);
    // A number alone is identifying data, so this competitor is written although it has neither
    // source nor uid.
    CEvent numbered = PassingEvent();
    numbered.competitor.number = "7";
    cases.push_back(numbered);
    return cases;
}

// The stream works on the array through a pointer, so the array is declared first and outlives it.
bool ReadThroughStream(const Bytes& bytes, CEvent& event)
{
    CByteArray form = ToByteArray(bytes);
    CStream stream(&form, 0);
    return event.Read(stream);
}

} // namespace

TEST(CEventTest, FormWrittenIntoAnArrayIsTheStreamForm)
{
    for (const CEvent& event : FormCases())
    {
        // Filled with 300 bytes of 0xAA, longer than the short forms: a writer that failed to set
        // the new length would leave some of them at the end.
        CByteArray form = ToByteArray(Bytes(300, 0xAA));
        EXPECT_TRUE(event.WriteForm(form));
        EXPECT_EQ(ToBytes(event.toByteArray()), ToBytes(form)) << BytesToHex(ToBytes(form));
    }
}

// Each event is tried whole, empty, with a byte too many, cut at every length and with one bit
// changed in every byte. Both readers must give the same verdict and also leave the same event
// behind when they fail.
TEST(CEventTest, FormReadFromAnArrayIsReadAsFromAStream)
{
    CLogCapture log;
    for (const CEvent& event : FormCases())
    {
        const Bytes sound = ToBytes(event.toByteArray());
        std::vector<Bytes> forms = {sound, Bytes(), Bytes(sound.begin(), sound.end() - 1)};
        forms.push_back(sound);
        forms.back().push_back(0);
        for (size_t i = 0; i < sound.size(); ++i)
        {
            forms.push_back(Bytes(sound.begin(), sound.begin() + i));
            forms.push_back(sound);
            forms.back()[i] ^= (i % 2) ? 0x01 : 0x80;
        }
        for (const Bytes& bytes : forms)
        {
            // Both targets start as a penalty, so a field that one reader clears and the other
            // forgets shows up as a difference.
            CEvent fromStream = PenaltyEvent();
            const bool streamRead = ReadThroughStream(bytes, fromStream);
            CEvent fromArray = PenaltyEvent();
            CByteArray form = ToByteArray(bytes);
            EXPECT_EQ(streamRead, fromArray.ReadForm(form)) << BytesToHex(bytes);
            // Reading must leave the caller's array as it was.
            EXPECT_EQ(bytes, ToBytes(form));
            EXPECT_EQ(fromStream.type, fromArray.type);
            EXPECT_EQ(fromStream.originalTime, fromArray.originalTime);
            EXPECT_EQ(Str(fromStream.note), Str(fromArray.note));
            EXPECT_EQ(Str(fromStream.competitor.number), Str(fromArray.competitor.number));
            // The byte form catches what the field checks above miss, such as characters behind a
            // null.
            EXPECT_EQ(ToBytes(fromStream.toByteArray()), ToBytes(fromArray.toByteArray()))
                << BytesToHex(bytes);
        }
    }
    EXPECT_TRUE(log.Contains("CEvent CRC verification failed?"));
}

// The clock is read before and after, and equality is allowed because all three readings can fall
// in one millisecond. The new event keeps original time 0, and reading its form sets it to the
// event time. The two are then equal, so the event shows as a blue flag (3) and not as corrected
// (15).
TEST(CEventTest, TimeZeroTakesTheCurrentTimeAndTheStreamFormFillsOriginalTime)
{
    const unsigned long long before = CurrentDateTime().ToEpochMs();
    CEvent event(CEvent::FlagBlue, 0, 0);
    const unsigned long long after = CurrentDateTime().ToEpochMs();
    EXPECT_GE(event.time, before);
    EXPECT_LE(event.time, after);
    EXPECT_EQ(0u, event.originalTime);

    CEvent read;
    ASSERT_TRUE(ReadBytes(ToBytes(event.toByteArray()), read));
    EXPECT_EQ(read.time, read.originalTime);
    EXPECT_EQ(3, read.GetDisplayClass());
}

// 0x10000 sets a bit just above the 16 that the form stores, so the type comes back as plain
// RunStop.
TEST(CEventTest, TypeKeepsItsLowSixteenBits)
{
    CEvent event(static_cast<CEvent::Type>(0x10000 + CEvent::RunStop), At, 0);
    CEvent read;
    ASSERT_TRUE(ReadBytes(ToBytes(event.toByteArray()), read));
    EXPECT_EQ(CEvent::RunStop, read.type);
}

// The source is changed after the assignment, which would show in the copy if texts or competitor
// were shared.
TEST(CEventTest, AssignmentIsADeepCheckedCopy)
{
    CEvent source = PenaltyEvent();
    source.reserved = 0x1122334455667788ull;
    CEvent copy;
    EXPECT_TRUE(copy.Assign(source));
    source.note = "changed";
    source.competitor.uid = "1";
    EXPECT_EQ("jump start", Str(copy.note));
    EXPECT_EQ("345", Str(copy.competitor.uid));
    EXPECT_EQ(0x1122334455667788ull, copy.reserved);
    EXPECT_EQ(1699999999000ull, copy.originalTime);

    CEvent constructed(source);
    EXPECT_EQ("changed", Str(constructed.note));
    EXPECT_EQ(0x1122334455667788ull, constructed.reserved);
}

// A slot used again must not credit a passing to the previous competitor: the key is now the
// transponder "12345" and no longer "1|345".
TEST(CEventTest, AssigningAnEventWithoutCompetitorLeavesNoEarlierUid)
{
    CEvent slot = PenaltyEvent();
    slot = PassingEvent();
    EXPECT_TRUE(slot.competitor.uid.IsEmpty());
    EXPECT_EQ(0u, slot.competitor.datasource);
    EXPECT_EQ("12345", Str(slot.GetCompetitorKey()));
}

TEST(CEventTest, ClearEmptiesEverything)
{
    CEvent event = PenaltyEvent();
    event.Clear();
    EXPECT_EQ(CEvent::None, event.type);
    // Clear leaves time at 0, whereas the constructor would turn a 0 into the current time.
    EXPECT_EQ(0u, event.time);
    EXPECT_EQ(0u, event.originalTime);
    EXPECT_TRUE(event.note.IsEmpty());
    EXPECT_TRUE(event.competitor.uid.IsEmpty());
    EXPECT_EQ(0u, event.passing.transponder);
}

TEST(CEventTest, CompetitorKeyFromUidElseTransponder)
{
    EXPECT_EQ("1|345", Str(PenaltyEvent().GetCompetitorKey()));
    EXPECT_EQ("12345", Str(PassingEvent().GetCompetitorKey()));
}

// The type sets the class, and for a passing the location does: 5 gives 12, 4 gives 5, 6 gives 0,
// others tested here 1. A note overrides the location, turning 12 into 5. An original time that
// differs from the event time gives 15, for a passing as for a run stop. An unknown type falls
// back to 1.
TEST(CEventTest, DisplayClassByTypeLocationNoteAndCorrection)
{
    struct Case
    {
        int type;
        unsigned int location;
        const char* note;
        bool corrected;
        int displayClass;
    } cases[] = {
        {CEvent::Passing, 5, "", false, 12},
        {CEvent::Passing, 4, "", false, 5},
        {CEvent::Passing, 6, "", false, 0},
        {CEvent::Passing, 7, "", false, 1},
        {CEvent::Passing, 0, "", false, 1},
        {CEvent::Passing, 5, "remark", false, 5},
        {CEvent::Passing, 7, "", true, 15},
        {CEvent::FlagClear, 0, "", false, 1},
        {CEvent::FlagBlue, 0, "", false, 3},
        {CEvent::FlagDoubleYellow, 0, "", false, 1},
        {CEvent::FlagBlackRemovable, 0, "", false, 3},
        {CEvent::Ignored, 0, "", false, 3},
        {CEvent::ClearPenalties, 0, "", false, 4},
        {CEvent::RemoveCompetitor, 0, "", false, 1},
        {CEvent::PositionPenalty, 0, "", false, 1},
        {CEvent::ClearPreviousPenalty, 0, "", false, 4},
        {CEvent::LightsOff, 0, "", false, 12},
        {CEvent::LightsRed, 0, "", false, 11},
        {CEvent::LightsGreenBlinking, 0, "", false, 12},
        {CEvent::LightsYellow, 0, "", false, 10},
        {CEvent::LightsOrangeBlinking, 0, "", false, 16},
        {CEvent::LightsBlack, 0, "", false, 11},
        {CEvent::RunStart, 0, "", false, 0},
        {CEvent::RunUndoAutoStop, 0, "", false, 1},
        {CEvent::RunTimeEnded, 0, "", false, 0},
        {CEvent::RemoteCommand, 0, "", false, 1},
        {CEvent::UpdateScoreboard, 0, "", false, 0},
        {CEvent::UpdateBestLapTime, 0, "", false, 4},
        {CEvent::RunStop, 0, "", true, 15},
        {999, 0, "", false, 1},
    };
    for (const Case& c : cases)
    {
        CEvent event(static_cast<CEvent::Type>(c.type), At, 0);
        event.decoderInfo.location = c.location;
        event.note = c.note;
        if (c.corrected)
            event.originalTime = At - 500;
        EXPECT_EQ(c.displayClass, event.GetDisplayClass()) << c.type << " at " << c.location;
    }
}

// Numbers without a name, such as 14, 605 and -1, give an empty text. Punctuation and capitals are
// compared exactly.
TEST(CEventTest, TypeNames)
{
    struct Case
    {
        int type;
        const char* name;
    } cases[] = {
        {0, ""},
        {10, "Time"},
        {11, "Passing"},
        {14, ""},
        {15, "Ignored"},
        {105, "Flag; Slipery track"},
        {112, "Flag: Double yellow"},
        {124, "Flag; Black (removable)"},
        {205, "Penalty"},
        {303, "Lights; Red with yellow"},
        {407, "TIME ENDED"},
        {500, ""},
        {600, "UPDATE SCOREBOARD"},
        {604, "Update best lap time"},
        {605, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, Str(CEvent::GetTypeName(c.type))) << c.type;
}

// Four values take one byte each, then the passing number takes four, highest byte first.
TEST(CDecoderInfoTest, WritesEightBytesInFieldOrder)
{
    CEvent::SDecoderInfo info(5, 7, 2, 9, 0x01020304);
    CStream stream;
    EXPECT_TRUE(info.Write(stream));
    EXPECT_EQ(HexToBytes("05"
                         "07"
                         "02"
                         "09"
                         "01020304"),
              StreamBytes(stream));

    CEvent::SDecoderInfo read;
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(5u, read.decoderType);
    EXPECT_EQ(7u, read.location);
    EXPECT_EQ(2u, read.timeline);
    EXPECT_EQ(9u, read.loopId);
    EXPECT_EQ(0x01020304u, read.passingNumber);
}

TEST(CDecoderInfoTest, KeepsOnlyTheLowByteOfTimelineAndLoopId)
{
    CEvent::SDecoderInfo info(1, 7, 0x102, 0x1FE, 0);
    CStream stream;
    info.Write(stream);
    CEvent::SDecoderInfo read;
    read.Read(stream);
    EXPECT_EQ(2u, read.timeline);
    EXPECT_EQ(0xFEu, read.loopId);
}

// Two of eight bytes are enough for Read to return true, and the rest becomes 0 in place of the
// old nines. A short block is therefore not reported here; for an event the CRC check does that.
TEST(CDecoderInfoTest, ShortDataReadsAsZero)
{
    CStream stream;
    WriteInto(stream, HexToBytes("0506"));
    CEvent::SDecoderInfo read(9, 9, 9, 9, 9);
    EXPECT_TRUE(read.Read(stream));
    EXPECT_EQ(5u, read.decoderType);
    EXPECT_EQ(6u, read.location);
    EXPECT_EQ(0u, read.timeline);
    EXPECT_EQ(0u, read.loopId);
    EXPECT_EQ(0u, read.passingNumber);
}

// Location 1 counts on any timeline tried here, location 7 only on timeline 0. Timeline 0 alone is
// not enough, as locations 4 and 0 show.
TEST(CDecoderInfoTest, StartFinishIsLocationOneOrTimelineZeroAtATimeline)
{
    struct Case
    {
        unsigned int location, timeline;
        bool startFinish;
    } cases[] = {{7, 0, true}, {1, 0, true}, {1, 3, true}, {7, 2, false}, {4, 0, false}, {0, 0, false}};
    for (const Case& c : cases)
    {
        CEvent::SDecoderInfo info(0, c.location, c.timeline, 0, 0);
        EXPECT_EQ(c.startFinish, info.IsStartFinish()) << c.location << "/" << c.timeline;
    }
}

// A count and several events written one after another into one buffer, as the events added to
// a stored run travel between instances.
TEST(CEventTest, ReadsEventAfterEventOfOneBufferUpToTheFirstDamagedOne)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    out.WriteWord32(3);
    const CEvent written[] = {PassingEvent(), PenaltyEvent(), PassingEvent()};
    // Remembers where each event ends in the buffer, which is also where the next one begins.
    std::vector<unsigned> ends;
    for (const CEvent& event : written)
    {
        ASSERT_TRUE(event.Write(out));
        ends.push_back(bytes.count);
    }

    {
        CStream in(bytes, 0);
        EXPECT_EQ(3u, in.ReadWord32());
        for (const CEvent& event : written)
        {
            CEvent read;
            ASSERT_TRUE(read.ReadNext(in));
            EXPECT_EQ(event.type, read.type);
            EXPECT_EQ(event.competitorNumber, read.competitorNumber);
            EXPECT_EQ(event.passing.transponder, read.passing.transponder);
        }
        EXPECT_TRUE(in.AtEnd());
    }

    // A byte of the second event changed: the first still reads, the second does not.
    CLogCapture log;
    CByteArray damaged = bytes;
    // ends[0] is the offset of the second event's first byte, so this changes its fourth byte and
    // leaves the first event untouched.
    damaged.data[ends[0] + 3] ^= 0x10;
    CStream in(damaged, 0);
    in.ReadWord32();
    CEvent read;
    EXPECT_TRUE(read.ReadNext(in));
    EXPECT_FALSE(read.ReadNext(in));
    EXPECT_TRUE(log.Contains("CEvent CRC verification failed?"));

    // Read alone, an event of such a buffer fails: its CRC covers what came before it.
    CStream whole(bytes, 0);
    // With the count consumed, the first event is next, but two more follow it and Read wants its
    // CRC at the end of the stream.
    whole.ReadWord32();
    EXPECT_FALSE(read.Read(whole));
}
