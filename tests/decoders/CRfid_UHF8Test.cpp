/*
 * Runs the CRfid_UHF8 driver against a scripted reader in a separate process, over TCP or a
 * pseudo-terminal pair, and judges it by the frames the reader received, the log text and the
 * passings in the queue. The driver works on its own thread, so a test starts the fake, gives it
 * commands, creates the driver and then polls for an effect with a time limit. Received frames
 * accumulate from the start of the fake and across reconnections, which is why tests address them
 * by index: four configuration frames first, then inventories. In each test the driver is declared
 * after its fake and is destroyed first.
 */
#include "common/decoders/CRfid_UHF8.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"
#include "tests/decoders/FakeReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const char* kScript = LW_TEST_DATA_DIR "/fake_uhf8_reader.py";

// The fake UHF8 reader; frames are given as command code and data in hex.
class CUhf8Fake : public CFakeReaderProcess
{
public:
    // The protocol name goes in front of the caller's arguments, so a test passes just the
    // transport, such as "tcp", or "serial" and a pty path.
    explicit CUhf8Fake(std::vector<std::string> arguments) : CFakeReaderProcess(kScript, With(arguments)) {}
    // Returns the frames so far without their envelope. It uses EXPECT because ASSERT needs a
    // function returning void, so a malformed frame is reported and the loop goes on.
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        for (const std::string& frame : Frames())
        {
            // Head, address and length are checked here once for all tests.
            EXPECT_EQ(frame.substr(0, 4), "0aff") << frame;
            // The length byte counts what follows it: "0aff0221d4" is 5 bytes, less head, address
            // and the length itself gives 2.
            EXPECT_EQ(std::stoul(frame.substr(4, 2), nullptr, 16), frame.size() / 2 - 3) << frame;
            // Drops three bytes in front and the checksum at the end: "0aff058501020664" becomes
            // "85010206".
            out.push_back(frame.substr(6, frame.size() - 8));
        }
        return out;
    }
    // The count is a total since the fake started, configuration included, not the number of new
    // frames. Extra frames are fine, since a polling driver may send more while this waits.
    bool WaitReceived(size_t count, int ms = 15000)
    {
        return WaitUntil([&] { return Received().size() >= count; }, ms);
    }
    // Has the next inventory answer the tag and waits until it went out.
    bool Tag(int antenna, const std::string& epc)
    {
        // Read before the command goes out; read afterwards, a quick inventory could already have
        // raised the count and the wait would miss it.
        const int before = Count("TAGSENT");
        return Do("tag " + std::to_string(antenna) + " " + epc) &&
               WaitUntil([&] { return Count("TAGSENT") > before; });
    }

private:
    static std::vector<std::string> With(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "uhf8");
        return arguments;
    }
};

// The frames each connection begins with, in this order, for the default Settings(): 1e is the
// power of 30, and the last byte of 2701 is the antenna mask with just antenna 1 on.
const std::vector<std::string> kConfig = {"21", "2200", "251e02", "2701"};
const std::string kInventory = "85010206";

// Shortens two limits, in milliseconds, so that failure paths run quickly. Tests that measure
// recovery time use DefaultTimeouts() instead.
CRfid_UHF8::STimeouts Fast()
{
    CRfid_UHF8::STimeouts t = CRfid_UHF8::DefaultTimeouts();
    t.response = 400;
    t.retry = 100;
    return t;
}

// The port can stay 0 here: Network() replaces it with the one the fake listens on, and a serial
// reader is found by its address alone.
CDecoderSettings Settings(int type, const std::string& address, int port = 0)
{
    CDecoderSettings settings;
    settings.type = type;
    settings.location = 7;
    settings.address = CString(address.c_str());
    settings.port = port;
    settings.ant1 = true;
    settings.power = 30;
    settings.triggerTime = 200;
    return settings;
}

// Builds the log text expected for a reading. The EPC is turned from hex into bytes first because
// UhfTagNumber works on bytes, and the log shows its number, not the EPC.
std::string TagLine(int antenna, const std::string& epc)
{
    CByteArray bytes;
    // Takes two digits per byte; the i + 1 bound leaves out an odd last digit instead of reading
    // past the end.
    for (size_t i = 0; i + 1 < epc.size(); i += 2)
        bytes.Append(static_cast<unsigned char>(std::stoi(epc.substr(i, 2), nullptr, 16)), 1);
    return "Ant " + std::to_string(antenna) + ", Tag " + std::to_string(UhfTagNumber(bytes));
}

class CRfid_UHF8Test : public ::testing::Test
{
protected:
    std::unique_ptr<CRfid_UHF8> Network(CUhf8Fake& fake, CDecoderSettings settings,
                                        const CRfid_UHF8::STimeouts& timeouts = Fast())
    {
        // The settings are taken by value, so filling in the port leaves the caller's copy alone.
        settings.port = fake.Port();
        return std::unique_ptr<CRfid_UHF8>(new CRfid_UHF8(&queue, settings, ConnectionMode::Network, timeouts));
    }
    std::unique_ptr<CRfid_UHF8> Serial(const CRfid_UHF8::STimeouts& timeouts = Fast())
    {
        return std::unique_ptr<CRfid_UHF8>(
            new CRfid_UHF8(&queue, Settings(16, pty.b), ConnectionMode::Serial, timeouts));
    }
    // Counts just the frames equal to kInventory, so configuration frames and the empty command do
    // not enter the number.
    size_t Inventories(CUhf8Fake& fake)
    {
        const std::vector<std::string> frames = fake.Received();
        return static_cast<size_t>(std::count(frames.begin(), frames.end(), kInventory));
    }

    // Fixture members outlive the locals of a test body, so the queue whose address the driver was
    // given is still there when the driver is destroyed.
    CLogCapture log;
    CEvents queue{1000};
    // The fake opens end a and the driver end b, so what one writes the other reads.
    CPtyPair pty;
};
} // namespace

TEST_F(CRfid_UHF8Test, ANewSerialReaderIsConfiguredThenPolledWithInventories)
{
    ASSERT_TRUE(pty.Ready());
    CUhf8Fake fake({"serial", pty.a});
    ASSERT_TRUE(fake.Do("unmute"));
    std::unique_ptr<CRfid_UHF8> driver = Serial();
    // Four configuration frames and two inventories; the second inventory shows that polling goes
    // on after the first answer.
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 2));
    std::vector<std::string> frames = fake.Received();
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 4), kConfig);
    EXPECT_EQ(frames[4], kInventory);
    EXPECT_EQ(frames[5], kInventory);
    const std::vector<std::string> whole = fake.Frames();
    // Whole frames pin the checksum, the two's complement of the byte sum: 0a + ff + 02 + 21 is
    // 12c, the low byte is 2c, and 100 - 2c gives d4.
    EXPECT_EQ(whole[0], "0aff0221d4");
    EXPECT_EQ(whole[1], "0aff032200d2");
    EXPECT_EQ(whole[4], "0aff058501020664");
    // High byte major, low byte minor: 0x0307 is logged as 3.7. It needs a wait because the fake
    // records a command before the driver has handled the answer.
    EXPECT_TRUE(WaitUntil([&] { return driver->GetVersion() == 0x0307u; }));
    EXPECT_TRUE(CLogCapture::Contains("Version = 3.7"));
    EXPECT_TRUE(CLogCapture::Contains("handleResponseQueue - IN"));
    // The log gives command codes in decimal; 33 is 0x21, the first configuration frame.
    EXPECT_TRUE(CLogCapture::Contains("Response OK (cmd=33)"));
    EXPECT_TRUE(driver->isConnected());
    ASSERT_TRUE(fake.Tag(1, "e2000017221101441890abcd"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains(TagLine(1, "e2000017221101441890abcd")); }));
    // No shut-down command: the inventories are all that follow.
    const size_t before = fake.Received().size();
    // Destroying the driver ends its thread, so the frames read next are final.
    driver.reset();
    frames = fake.Received();
    for (size_t i = 4; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], kInventory) << i;
    // One more inventory may have gone out between the count and the destruction, hence the + 1.
    EXPECT_LE(frames.size(), before + 1);
}

TEST_F(CRfid_UHF8Test, ASilentSerialReaderGetsTheEmptyCommandAfterFiftyPolls)
{
    CUhf8Fake fake({"serial", pty.a});
    // Set before the driver exists, so that the very first inventory is the one left unanswered.
    ASSERT_TRUE(fake.Do("swallow 0x85"));
    std::unique_ptr<CRfid_UHF8> driver = Serial();
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 3));
    const std::vector<std::string> frames = fake.Received();
    EXPECT_EQ(frames[4], kInventory);
    // Frame 4 is the unanswered inventory, 5 the empty command and 6 the next inventory, so
    // polling resumes once the empty command is answered.
    EXPECT_EQ(frames[5], "00");
    EXPECT_EQ(fake.Frames()[5], "0aff0200f5");
    EXPECT_EQ(frames[6], kInventory);
    EXPECT_TRUE(CLogCapture::Contains("Response OK (cmd=0)"));
    // On this path silence is met with the empty command and not with the response time-out.
    EXPECT_FALSE(CLogCapture::Contains("Response timeout"));
}

TEST_F(CRfid_UHF8Test, APortThatWillNotOpenIsRetried)
{
    std::unique_ptr<CRfid_UHF8> driver(
        new CRfid_UHF8(&queue, Settings(16, "/nonexistent/tty"), ConnectionMode::Serial, Fast()));
    // One failed attempt logs one line, so a second line is the proof of a retry.
    EXPECT_TRUE(WaitUntil(
        [] { return CLogCapture::Count("ERROR: Error while opening serial port /nonexistent/tty") >= 2; }));
    EXPECT_FALSE(driver->isConnected());
}

TEST_F(CRfid_UHF8Test, TagsAreAcceptedByTheAntennaRule)
{
    // A tag passes when its antenna value shares a bit with the mask, or when both are zero. The
    // antenna is a set of bits, not an index: mask 0x04 takes antenna 0x05 because 4 & 5 is 4,
    // while mask 0x03 refuses 0x04.
    struct Case
    {
        unsigned mask;
        int antenna;
        bool accepted;
    } cases[] = {
        {0x00, 0x00, true}, {0x00, 0x01, false}, {0x01, 0x00, false}, {0x01, 0x01, true},
        {0x03, 0x01, true}, {0x03, 0x02, true},  {0x03, 0x03, true},  {0x03, 0x04, false},
        {0x0F, 0x08, true}, {0x04, 0x05, true},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // The marker line can be the same in two cases, as for the first two, where its antenna is
        // 0. An old one left in the log would end the wait below too early.
        CLogCapture::ClearTexts();
        CUhf8Fake fake({"tcp"});
        CDecoderSettings settings = Settings(15, "127.0.0.1");
        settings.ant1 = c.mask & 1;
        settings.ant2 = c.mask & 2;
        settings.ant3 = c.mask & 4;
        settings.ant4 = c.mask & 8;
        std::unique_ptr<CRfid_UHF8> driver = Network(fake, settings);
        ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 1));
        char maskHex[3];
        std::snprintf(maskHex, sizeof maskHex, "%02x", c.mask);
        // The mask goes out in the fourth configuration frame, so mask 0x0f gives "270f".
        EXPECT_EQ(fake.Received()[3], std::string("27") + maskHex);
        EXPECT_EQ(driver->GetAntennaMask(), c.mask);
        // Eight hex digits and the terminator. The counter gives every case its own EPC, so a
        // match cannot come from another tag.
        char epc[9];
        std::snprintf(epc, sizeof epc, "c0ffee%02x", ++n);
        ASSERT_TRUE(fake.Tag(c.antenna, epc));
        // A marker the mask always takes comes after it.
        const int markerAntenna = c.mask == 0 ? 0 : static_cast<int>(c.mask & (~c.mask + 1));
        // The marker uses the lowest set bit of the mask, 1 for 0x0F and 4 for 0x04, or antenna 0
        // for an empty mask. Once its line is logged the tag before it has been dealt with, so a
        // missing line means refused and not merely late.
        ASSERT_TRUE(fake.Tag(markerAntenna, "ffffffff"));
        ASSERT_TRUE(WaitUntil([&] { return CLogCapture::Contains(TagLine(markerAntenna, "ffffffff")); }));
        EXPECT_EQ(CLogCapture::Contains(TagLine(c.antenna, epc)), c.accepted)
            << "mask " << c.mask << " antenna " << c.antenna;
    }
}

TEST_F(CRfid_UHF8Test, TagsBecomePassingsUnderTheSharedTagNumber)
{
    CUhf8Fake fake({"tcp"});
    CDecoderSettings settings = Settings(15, "127.0.0.1");
    settings.triggerTime = 3000; // inventories follow each other at about 220 ms
    std::unique_ptr<CRfid_UHF8> driver = Network(fake, settings);
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 1));
    // Tag() returns after the reading went out, so these are three separate inventories, all well
    // inside the 3000 ms trigger time, and they belong to one passing.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fake.Tag(1, "313233343536373839"));
    std::vector<CEvent> events;
    ASSERT_TRUE(WaitUntil([&] {
        // Pop removes events, so they are collected outside the lambda, which may run many times.
        CEvent event;
        while (queue.Pop(event))
            events.push_back(event);
        return !events.empty();
    }));
    EXPECT_EQ(events[0].type, CEvent::Passing);
    EXPECT_EQ(events[0].passing.transponder, 0xA69Du);
    // Three readings make one passing with three hits, while the log keeps a line for each
    // reading. 0xA69D is the 42653 seen in that line.
    EXPECT_EQ(events[0].passing.hitCount, 3u);
    EXPECT_EQ(events[0].decoderInfo.decoderType, 15u);
    EXPECT_EQ(CLogCapture::Count("Ant 1, Tag 42653"), 3);
}

TEST_F(CRfid_UHF8Test, AReconnectionSendsTheSameAntennaMask)
{
    CUhf8Fake fake({"tcp"});
    CDecoderSettings settings = Settings(15, "127.0.0.1");
    settings.ant2 = true;
    std::unique_ptr<CRfid_UHF8> driver = Network(fake, settings);
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 1));
    ASSERT_TRUE(fake.Do("drop"));
    ASSERT_TRUE(WaitUntil([&] { return fake.Count("CONNECTED") == 2; }));
    // Waits for the mask frame of the second connection. It is the last of the four, so the whole
    // second configuration has arrived by then. Antennas 1 and 2 give mask 03.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> frames = fake.Received();
        return std::count(frames.begin(), frames.end(), std::string("2703")) == 2;
    }));
    std::vector<std::string> frames = fake.Received();
    // The search skips the first configuration, whose own "21" would otherwise be found.
    const auto second = std::find(frames.begin() + 4, frames.end(), std::string("21"));
    ASSERT_NE(second, frames.end());
    // Guards the range built next, which would run past the end with fewer than four frames left.
    ASSERT_GE(frames.end() - second, 4);
    EXPECT_EQ(std::vector<std::string>(second, second + 4),
              (std::vector<std::string>{"21", "2200", "251e02", "2703"}));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Socket client not alive; address 127.0.0.1"));
}

TEST_F(CRfid_UHF8Test, AChecksumErrorIsFollowedByNormalFrames)
{
    CUhf8Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8> driver = Network(fake, Settings(15, "127.0.0.1"));
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 1));
    // The bytes before the checksum add up to b9, so the right value is 100 - b9 = 47, and the
    // frame carries 00.
    ASSERT_TRUE(fake.Do("send 0b00040000aa00"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("ERROR: checksum: 47 != 00"); }));
    // Noise before a head is skipped.
    ASSERT_TRUE(fake.Do("send 0102030405"));
    ASSERT_TRUE(fake.Tag(1, "0a0b0c0d"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains(TagLine(1, "0a0b0c0d")); }));
    // A failed inventory is no tag and no line.
    ASSERT_TRUE(fake.Do("send 0b000208eb"));
    ASSERT_TRUE(fake.Tag(1, "0a0b0c0e"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains(TagLine(1, "0a0b0c0e")); }));
    EXPECT_FALSE(CLogCapture::Contains("Response description"));
}

TEST_F(CRfid_UHF8Test, AShortVersionAnswerGivesZeroZeroAndAFailedCommandItsStatusText)
{
    CUhf8Fake fake({"tcp"});
    // Both commands are given before the driver starts, because the version query and 0x25 are
    // sent once, right after connecting.
    ASSERT_TRUE(fake.Do("version"));
    ASSERT_TRUE(fake.Do("fail 0x25 0x02"));
    std::unique_ptr<CRfid_UHF8> driver = Network(fake, Settings(15, "127.0.0.1"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Version = 0.0"); }));
    EXPECT_EQ(driver->GetVersion(), 0u);
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Response description: Fail to sset parameter"); }));
    EXPECT_TRUE(CLogCapture::Contains("Received:"));
    // 39 is 0x27, the command after the failed 0x25, so a failing status does not stop the
    // configuration.
    EXPECT_TRUE(CLogCapture::Contains("Response OK (cmd=39)"));
}

TEST_F(CRfid_UHF8Test, ANetworkDriverIsConnectedWhileItsClientLives)
{
    // Held by pointer so that the reader can be ended in mid-test while its driver lives on.
    std::unique_ptr<CUhf8Fake> fake(new CUhf8Fake({"tcp"}));
    // With the fake mute the first query stays open, and the test itself supplies the answer once
    // that query has been received.
    ASSERT_TRUE(fake->Do("mute"));
    std::unique_ptr<CRfid_UHF8> driver = Network(*fake, Settings(15, "127.0.0.1"));
    ASSERT_TRUE(fake->WaitReceived(1));
    ASSERT_TRUE(fake->Do("unmute"));
    ASSERT_TRUE(fake->Do("send 0b000200f3")); // status 0 to the query
    EXPECT_TRUE(WaitUntil([&] { return driver->isConnected(); }));
    fake.reset();
    EXPECT_TRUE(WaitUntil([&] { return !driver->isConnected(); }));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Socket client not alive; address 127.0.0.1"));
}

TEST_F(CRfid_UHF8Test, ALostInventoryAnswerDoesNotEndThePolling)
{
    CUhf8Fake fake({"tcp"});
    // Uses the default limits, since the point is how soon a driver with real settings recovers.
    std::unique_ptr<CRfid_UHF8> driver = Network(fake, Settings(15, "127.0.0.1"), CRfid_UHF8::DefaultTimeouts());
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 1));
    ASSERT_TRUE(fake.Do("swallow 0x85"));
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(fake.Tag(1, "0a0b0c0d"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains(TagLine(1, "0a0b0c0d")); }, 4000));
    // Measured from the lost answer, so it also covers the reconnection and the wait inside Tag(),
    // which the limit of the wait above does not.
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::milliseconds(4000));
    EXPECT_EQ(CLogCapture::Count("Response timeout; Reconnect!"), 1);
    // The first connection and exactly one more: the lost answer costs a single reconnection.
    EXPECT_EQ(fake.Count("CONNECTED"), 2);
}

TEST_F(CRfid_UHF8Test, AReaderThatRestartsIsConfiguredAgainAndPolled)
{
    CUhf8Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8> driver = Network(fake, Settings(15, "127.0.0.1"), CRfid_UHF8::DefaultTimeouts());
    ASSERT_TRUE(fake.WaitReceived(kConfig.size() + 1));
    ASSERT_TRUE(fake.Do("restart 0x85"));
    const auto restart = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return fake.Count("CONNECTED") == 2; }, 4000));
    ASSERT_TRUE(fake.Tag(1, "0a0b0c0f"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains(TagLine(1, "0a0b0c0f")); }, 4000));
    EXPECT_LT(std::chrono::steady_clock::now() - restart, std::chrono::milliseconds(4000));
    const std::vector<std::string> frames = fake.Received();
    // "21" opens each configuration, so two of them mean one per connection.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string("21")), 2);
}

TEST_F(CRfid_UHF8Test, AnUnknownConnectionModeEndsTheThread)
{
    // The value 3 stands for a mode the driver does not handle; its thread has to end by itself
    // instead of retrying.
    std::unique_ptr<CRfid_UHF8> driver(
        new CRfid_UHF8(&queue, Settings(15, "127.0.0.1"), static_cast<ConnectionMode>(3), Fast()));
    EXPECT_TRUE(WaitUntil([&] { return !driver->IsRunning(); }));
    EXPECT_FALSE(driver->isConnected());
}
