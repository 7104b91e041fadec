// The decoders' remote commands as the programs route them: into the GUI-command ring.

#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CLWV2_Decoder.h"
#include "common/decoders/RemoteCommands.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/PtyEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

namespace
{
// The script path is built from the test data directory at compile time. A caller adds the
// script's arguments, such as " event 0", and runs the whole string as one command.
const std::string kFake =
    std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/../../decoders/data/fake_serial_decoders.py";

// The ring is shared by the whole process, so a command left by one test would be popped by the
// next. Tests call this before they push anything.
void DrainRing()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
}
} // namespace

TEST(RemoteCommandSink, PushesTheCommandWithItsTextIntoTheRing)
{
    DrainRing();
    RegisterRemoteCommandSink();
    EXPECT_TRUE(PushRemoteCommand(7, CString("3")));
    CGuiCommand command;
    ASSERT_TRUE(g_guiCommands.Pop(command));
    EXPECT_EQ(command.command, 7);
    EXPECT_STREQ(command.info.toString().c_str(), "3");
    EXPECT_EQ(command.flaggingPoint, 0);
    // The sink is process-wide too. Clearing it keeps commands of later tests out of the ring.
    SetRemoteCommandSink(nullptr);
}

TEST(RemoteCommandSink, AFullRingIsCountedAndLogged)
{
    CLogCapture log;
    DrainRing();
    RegisterRemoteCommandSink();
    // The ring takes Slots - 1 commands, so this loop fills it exactly and the next push must be
    // refused.
    for (unsigned i = 0; i + 1 < CGuiCommandRing::Slots; ++i)
        ASSERT_TRUE(PushRemoteCommand(2, CString("0")));
    // The refusal counter is never reset here, so the test compares it with its value just before
    // the push.
    const unsigned long long before = GetRefusedRemoteCommands();
    EXPECT_FALSE(PushRemoteCommand(11, CString("0")));
    EXPECT_EQ(GetRefusedRemoteCommands(), before + 1);
    EXPECT_EQ(CLogCapture::Count("ERROR: Remote command 11 dropped: the command ring is full"), 1);
    DrainRing();
    SetRemoteCommandSink(nullptr);
}

// Two drivers on their own ports push while the pump pops: nothing is lost.
TEST(RemoteCommandSink, ConcurrentDriversPushIntoOneRing)
{
    DrainRing();
    RegisterRemoteCommandSink();
    CEvents queue(100);
    CRaceState raceState;
    CLWV2_Decoder::STimings timings;
    timings.openRetryMs = 100;
    timings.byteGapMs = 1;
    const int perDriver = 100;

    CPtyPair pty[2];
    std::unique_ptr<CPtyEnd> end[2];
    std::unique_ptr<CLWV2_Decoder> driver[2];
    for (int d = 0; d < 2; ++d)
    {
        ASSERT_TRUE(pty[d].Ready());
        end[d].reset(new CPtyEnd(pty[d].a));
        CDecoderSettings settings;
        settings.type = DecoderLapwrightV2;
        settings.address = CString(pty[d].b.c_str());
        driver[d].reset(new CLWV2_Decoder(&queue, settings, &raceState, timings));
        // Seeing these bytes shows that the driver has opened its port and is sending, so what the
        // test writes next has a reader.
        ASSERT_TRUE(end[d]->ReadUntil("ARRRRRR"));
    }
    const std::string hello = FakeBytes(kFake + " event 0");
    for (int d = 0; d < 2; ++d)
    {
        // The hello is written again on every round until the driver reports a connection, so one
        // that arrives too early does no harm.
        ASSERT_TRUE(WaitFor([&] {
            end[d]->Write(hello);
            return WaitFor([&] { return driver[d]->isConnected(); }, 1);
        }));
    }

    const unsigned long long refusedBefore = GetRefusedRemoteCommands();
    std::atomic<bool> stop(false);
    std::atomic<int> popped(0);
    std::set<std::pair<int, std::string>> seen; // the pump's alone until it is joined
    std::thread pump([&] {
        CGuiCommand command;
        while (!stop.load())
        {
            while (g_guiCommands.Pop(command))
            {
                // The set folds duplicates while popped counts every command. Both totals must
                // reach 200, which rules out losses and repeats alike.
                seen.insert(std::make_pair(command.command, std::string(command.info.toString().c_str())));
                ++popped;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::string lines[2];
    for (int d = 0; d < 2; ++d)
    {
        // The command number names the driver and the text numbers the line: "E,500,0,101,7" must
        // come out as command 101 with the text "7".
        for (int i = 0; i < perDriver; ++i)
            lines[d] += "E,500,0," + std::to_string(100 + d) + "," + std::to_string(i) + "\n";
    }
    // One writer per port makes both drivers push at the same time. Each thread sets only its own
    // element of written, which is read after the joins.
    std::thread writers[2];
    bool written[2] = {false, false};
    for (int d = 0; d < 2; ++d)
        writers[d] = std::thread([&, d] { written[d] = end[d]->Write(lines[d]); });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_TRUE(written[0] && written[1]);
    EXPECT_TRUE(WaitFor([&] { return popped.load() >= 2 * perDriver; }, 30));
    // The drivers are destroyed before the pump stops, so nothing is pushed once the pump has
    // gone.
    for (int d = 0; d < 2; ++d)
        driver[d].reset();
    stop = true;
    // After the join no other thread touches seen, so it can be read without a lock.
    pump.join();

    EXPECT_EQ(popped.load(), 2 * perDriver);
    EXPECT_EQ(seen.size(), static_cast<size_t>(2 * perDriver));
    for (int d = 0; d < 2; ++d)
    {
        for (int i = 0; i < perDriver; ++i)
            EXPECT_EQ(seen.count(std::make_pair(100 + d, std::to_string(i))), 1u) << d << " " << i;
    }
    EXPECT_EQ(GetRefusedRemoteCommands(), refusedBefore);
    EXPECT_EQ(queue.Count(), 0u);
    SetRemoteCommandSink(nullptr);
}
