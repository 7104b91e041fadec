// The GUI command's stream form against bytes written by hand from its layout, bounded reads of
// damaged input, its remote-command event, and the GUI-command ring, alone and shared by several
// producer threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvent.h"
#include "common/race/CRunType.h"
#include "tests/base/LogCapture.h"
#include "tests/race/GoldenBytes.h"

namespace
{

// Lowercase hex text makes a mismatch readable as bytes in the failure message.
std::string Hex(const CByteArray& bytes)
{
    return BytesToHex(ToBytes(bytes));
}

// A failed write is recorded but does not end the test, so the caller's comparison still shows
// which bytes had reached the stream.
std::string Written(const CGuiCommand& command)
{
    CStream out;
    EXPECT_TRUE(command.Write(out));
    return Hex(out.toByteArray());
}

CByteArray FromHex(const std::string& hex)
{
    return ToByteArray(HexToBytes(hex));
}

// The layout is one code byte, four length bytes with the high byte first, then the info. Code 19
// with "12" gives 13, 00000002, 3132.
TEST(GuiCommand, WritesCodeByteLengthAndInfo)
{
    struct SCase
    {
        int code;
        const char* text;
        const char* hex;
    };
    // 300 is 0x12c and travels as 2c, 258 is 0x102 and travels as 02, and -1 travels as ff. The
    // length counts bytes, not characters: the six letters of "Grüppe" take seven bytes in UTF-8.
    const SCase cases[] = {
        {300, "", "2c00000000"}, // only the low 8 bits of the code travel
        {0, "", "0000000000"},
        {-1, "", "ff00000000"},
        {258, "", "0200000000"},
        {19, "12", "13000000023132"},
        {29, "Gr\xc3\xbcppe", "1d000000074772c3bc707065"},
        {41, "1024", "290000000431303234"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        const CGuiCommand command(c.code, CString(c.text));
        EXPECT_EQ(c.hex, Written(command));
        EXPECT_EQ(0, command.flaggingPoint);
    }
    // Leaving the text out must give the same five bytes as an empty text.
    EXPECT_EQ("2c00000000", Written(CGuiCommand(300)));
}

// The six bytes sent are 2c, 00000001, 37. The flagging point is not among them, so a read can
// neither deliver it nor may it disturb the one the reader already holds.
TEST(GuiCommand, ReadsBackTheCodeByteAndNotTheFlaggingPoint)
{
    CGuiCommand sent(300, CString("7"));
    sent.flaggingPoint = 7;
    CByteArray bytes;
    {
        // The inner block ends the writing stream before others read from the same array.
        CStream out(&bytes, 0);
        ASSERT_TRUE(sent.Write(out));
    }

    CGuiCommand fresh;
    CStream in(&bytes, 0);
    ASSERT_TRUE(fresh.Read(in));
    EXPECT_EQ(44, fresh.command);
    EXPECT_EQ("37", Hex(fresh.info));
    EXPECT_EQ(0, fresh.flaggingPoint);

    // Code and flagging point start with values of their own, so the test can tell a field that
    // was overwritten (12 becomes 44) from one left alone (5 stays 5).
    CGuiCommand held(12);
    held.flaggingPoint = 5;
    CStream again(&bytes, 0);
    ASSERT_TRUE(held.Read(again));
    EXPECT_EQ(44, held.command);
    EXPECT_EQ(5, held.flaggingPoint);
}

// A read fails when the code byte is absent or when the length claims more than the stream still
// holds. A missing or partial length counts as an empty info and succeeds.
TEST(GuiCommand, ReadStaysWithinTheBytesThereAndAllocatesNothingForAHostileLength)
{
    struct SCase
    {
        const char* input;
        bool ok;
        int command;
        const char* info;
        // After a refused length the code and the four length bytes are consumed and the info
        // bytes stay: for 1300000005313233 that leaves 3.
        unsigned left; // bytes the read leaves in the stream
    };
    // ffffffff would be -1 as a signed 32-bit number and 7fffffff is the largest positive one, so
    // the bound has to hold under either reading. In 1300000002313233ff only two info bytes belong
    // to the command, and 33 and ff remain for the next read.
    const SCase cases[] = {
        {"", false, 0, "", 0},
        {"13", true, 0x13, "", 0},         // ends after the code byte
        {"130000", true, 0x13, "", 0},     // a length cut short reads as none
        {"1300000000", true, 0x13, "", 0}, // an empty info
        {"13000000023132", true, 0x13, "3132", 0},
        {"1300000002313233ff", true, 0x13, "3132", 2},
        {"1300000005313233", false, 0x13, "", 3},
        {"13ffffffff", false, 0x13, "", 0},
        {"137fffffff3132", false, 0x13, "", 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.input);
        CByteArray bytes = FromHex(c.input);
        CStream in(&bytes, 0);
        CGuiCommand command;
        EXPECT_EQ(c.ok, command.Read(in));
        EXPECT_EQ(c.command, command.command);
        EXPECT_EQ(c.info, Hex(command.info));
        EXPECT_EQ(c.left, in.Count());
        // A capacity of zero shows that no buffer was reserved before the length was checked
        // against the bytes present; otherwise the ffffffff case would ask for about 4 GB.
        if (command.info.count == 0)
        {
            EXPECT_EQ(0u, command.info.capacity);
        }
    }
}

TEST(GuiCommand, LogsTheLengthItRefuses)
{
    // The capture has to exist before the read that logs.
    CLogCapture capture;
    CByteArray bytes = FromHex("13ffffffff3132");
    CStream in(&bytes, 0);
    CGuiCommand command;
    EXPECT_FALSE(command.Read(in));
    // The length is printed unsigned, and the 2 bytes left are the 3132 behind it.
    EXPECT_TRUE(CLogCapture::Contains("CGuiCommand::Read: info of 4294967295 bytes, 2 left"));
}

TEST(GuiCommand, RunTypeCommandCarriesTheRunTypeForm)
{
    CRunType runType;
    runType.type = CRunType::Final;
    runType.sorting = CRunType::TotalTime;
    runType.durationType = CRunType::MinutesPlusOneLap;
    runType.scoringMode = CRunType::Formula1;
    runType.timingMethod = CRunType::FirstPassingLapStart;
    runType.defaultValue = 20;
    runType.stopCountingAfterFinnish = true;
    runType.countRemainingUp = true;
    runType.name = "Karting Cup";
    runType.autoStart = true;
    runType.autoChangeEnabled = true;
    runType.autoChangeMinutes = 20;
    runType.autoChangeBeforeSeconds = 30;
    runType.autoChangeAfterSeconds = 45;

    const CGuiCommand command(runType);
    EXPECT_EQ(CGuiCommand::SetRunType, command.command);
    // The golden bytes cover the whole stream form, code byte and length included, not just the
    // run type.
    EXPECT_EQ(BytesToHex(LoadGolden("guicommand_runtype.bytes")), Written(command));

    // The stream needs an array it may modify and the command is const, so a copy is read.
    CByteArray info = command.info;
    CStream in(&info, 0);
    CRunType read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_TRUE(read == runType);
    // Checked by itself, so the flag is covered whether or not the comparison above includes it.
    EXPECT_TRUE(read.autoStart);
}

// When the run type fails to write itself, the constructor must fall back to None with an empty
// info, so that no partly written run type is left to send.
TEST(GuiCommand, RunTypeThatCannotBeWrittenGivesNoCommand)
{
    CRunType runType;
    runType.name = CString(std::string(70000, 'x').c_str());
    const CGuiCommand command(runType);
    EXPECT_EQ(CGuiCommand::None, command.command);
    EXPECT_EQ(0u, command.info.count);
}

TEST(GuiCommand, RemoteCommandEventCarriesCodeAndText)
{
    struct SCase
    {
        int code;
        const char* info; // hex
        unsigned long long value;
        const char* note; // UTF-8
    };
    // -1 becomes 4294967295: the code is widened as an unsigned 32-bit number, without its sign
    // filling the upper half of the 64-bit value. 300 stays 300 here, although the stream form
    // cuts it to 44.
    const SCase cases[] = {
        {CGuiCommand::TakeTime, "3132", 19, "12"},
        {CGuiCommand::Start, "", 2, ""},
        {300, "", 300, ""}, // the event keeps the whole code
        {-1, "", 0xFFFFFFFFull, ""},
        {CGuiCommand::SelectGroup, "4772c3bc707065", 29, "Gr\xc3\xbcppe"},
        {CGuiCommand::ShowHeat, "48e9", 31, "H\xc3\xa9"}, // a byte that is no UTF-8 stands for itself
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        CGuiCommand command(c.code);
        // The info is set as raw bytes because 48e9 is not valid UTF-8; the lone e9 becomes the
        // character é, c3a9 in the note.
        command.info = FromHex(c.info);
        command.flaggingPoint = 4;
        // One event made before and one after the call bracket its time stamp; equal stamps are
        // allowed, as all three may fall on the same clock tick.
        const CEvent before(CEvent::None, 0, 0);
        const CEvent event = command.toEvent();
        const CEvent after(CEvent::None, 0, 0);
        EXPECT_EQ(CEvent::RemoteCommand, event.type);
        EXPECT_EQ(c.value, event.value);
        EXPECT_EQ(std::string(c.note), std::string(event.note.c_str()));
        EXPECT_TRUE(event.competitorNumber.IsEmpty());
        EXPECT_LE(before.time, event.time);
        EXPECT_GE(after.time, event.time);
    }
}

TEST(GuiCommand, CopiesDeepAndClears)
{
    CGuiCommand command(CGuiCommand::SetTrackName, CString("North"));
    command.flaggingPoint = 3;
    CGuiCommand copy(command);
    CGuiCommand assigned;
    assigned = command;
    // Changing the source after copying exposes a shared buffer: both copies must still begin with
    // 4e, the N, and not with 53.
    command.info.data[0] = 'S';
    for (const CGuiCommand* c : {&copy, &assigned})
    {
        EXPECT_EQ(CGuiCommand::SetTrackName, c->command);
        EXPECT_EQ("4e6f727468", Hex(c->info));
        EXPECT_EQ(3, c->flaggingPoint);
    }
    copy.Clear();
    EXPECT_EQ(0, copy.command);
    EXPECT_EQ(0u, copy.info.count);
    EXPECT_EQ(0, copy.flaggingPoint);
}

TEST(GuiCommandRing, HoldsFiveHundredElevenAndRefusesTheNext)
{
    CGuiCommandRing ring;
    EXPECT_TRUE(ring.IsEmpty());
    // Each command carries its index as text, so the pops below can prove the order and find a
    // gap.
    for (unsigned i = 0; i < 511; ++i)
        ASSERT_TRUE(ring.Push(CGuiCommand(CGuiCommand::TakeTime, CString::fromUInt(i)))) << i;
    EXPECT_EQ(511u, ring.Count());
    EXPECT_FALSE(ring.Push(CGuiCommand(CGuiCommand::Start)));
    EXPECT_EQ(511u, ring.Count());

    CGuiCommand out;
    ASSERT_TRUE(ring.Pop(out));
    EXPECT_EQ("0", std::string(out.info.toString().c_str()));
    // One pop makes room for exactly one push, so the second is refused again.
    EXPECT_TRUE(ring.Push(CGuiCommand(CGuiCommand::Start)));
    EXPECT_FALSE(ring.Push(CGuiCommand(CGuiCommand::Start)));

    // Oldest first, the refused commands nowhere.
    for (unsigned i = 1; i < 511; ++i)
    {
        ASSERT_TRUE(ring.Pop(out));
        ASSERT_EQ(CString::fromUInt(i), out.info.toString());
    }
    // The Start accepted after the first pop comes out last. Had a refused one been stored, the
    // ring would not be empty afterwards.
    ASSERT_TRUE(ring.Pop(out));
    EXPECT_EQ(CGuiCommand::Start, out.command);
    EXPECT_TRUE(ring.IsEmpty());

    // A pop from an empty ring must leave its target as it was, so the target is given a value to
    // lose.
    out = CGuiCommand(CGuiCommand::Warning, CString("9"));
    EXPECT_FALSE(ring.Pop(out));
    EXPECT_EQ(CGuiCommand::Warning, out.command);
}

TEST(GuiCommandRing, TheProgramRingHasFiveHundredTwelveSlots)
{
    CGuiCommand out;
    // This ring is global and may hold commands from earlier tests, so it is emptied before
    // counting.
    while (g_guiCommands.Pop(out))
    {
    }
    unsigned pushed = 0;
    // The limit of 600 ends the loop even if the ring never refuses.
    while (pushed < 600 && g_guiCommands.Push(CGuiCommand(CGuiCommand::ClearTimerView)))
        ++pushed;
    EXPECT_EQ(511u, pushed);
    // Counting back down to zero shows that as many came out as went in, and leaves the shared
    // ring empty for other tests.
    while (g_guiCommands.Pop(out))
        --pushed;
    EXPECT_EQ(0u, pushed);
    EXPECT_TRUE(g_guiCommands.IsEmpty());
}

TEST(GuiCommandRing, ConcurrentProducersAndOneConsumerLoseAndReorderNothing)
{
    const unsigned producers = 4;
    const unsigned perProducer = 3000;
    // Producers and consumer share one deadline, so a stuck ring fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    CGuiCommandRing ring;
    std::atomic<bool> gaveUp(false);

    std::vector<std::thread> threads;
    for (unsigned p = 0; p < producers; ++p)
    {
        // The number p is captured by value because the loop changes it while the thread starts.
        // The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back(
            [&, p]
            {
                for (unsigned i = 0; i < perProducer && !gaveUp; ++i)
                {
                    // The code names the producer, counted from 1, so a default command with code
                    // 0 cannot pass for one of them.
                    CGuiCommand command(static_cast<int>(p + 1), CString::fromUInt(i));
                    command.flaggingPoint = static_cast<int>(p);
                    // A full ring refuses; the producer tries again until the consumer made room.
                    while (!ring.Push(command))
                    {
                        if (std::chrono::steady_clock::now() > deadline)
                        {
                            gaveUp = true;
                            return;
                        }
                        std::this_thread::yield();
                    }
                }
            });
    }

    // Holds the next index expected from each producer. Order is promised only within a producer;
    // how the four interleave is open.
    std::vector<unsigned> next(producers, 0);
    unsigned received = 0;
    bool inOrder = true;
    while (received < producers * perProducer && !gaveUp)
    {
        if (ring.IsEmpty())
        {
            if (std::chrono::steady_clock::now() > deadline)
                gaveUp = true;
            std::this_thread::yield();
            continue;
        }
        CGuiCommand command;
        // This is the only consumer, so nobody can take the command between the test for empty and
        // the pop.
        const bool popped = ring.Pop(command);
        // Code 0 wraps to 4294967295 here and is caught by the range test before it can index the
        // vector.
        const unsigned p = static_cast<unsigned>(command.command - 1);
        if (!popped || p >= producers)
        {
            // The loop is left with a break, not a return, because the threads still have to be
            // joined; destroying a joinable std::thread ends the program.
            ADD_FAILURE() << "a pop after a non-empty test failed or gave a stranger's command";
            gaveUp = true;
            break;
        }
        EXPECT_EQ(static_cast<int>(p), command.flaggingPoint);
        // A lost, doubled or swapped command shows as a wrong index: with 5 expected, a 6 clears
        // the flag.
        if (command.info.toString() != CString::fromUInt(next[p]))
            inOrder = false;
        ++next[p];
        ++received;
    }
    for (std::thread& t : threads)
        t.join();

    EXPECT_FALSE(gaveUp);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(producers * perProducer, received);
    for (unsigned p = 0; p < producers; ++p)
        EXPECT_EQ(perProducer, next[p]);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(0u, ring.Count());
}

} // namespace
