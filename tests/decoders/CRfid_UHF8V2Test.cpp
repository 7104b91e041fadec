/*
 * Runs the CRfid_UHF8V2 driver against a scripted reader process, then compares it with the other
 * UHF drivers and creates four drivers through the decoder factory. Expected answers and tag
 * numbers come from the Python script, so the C++ code is checked against a second implementation.
 * A test starts a fake, creates the driver, waits for its three opening frames (query, set
 * parameters, device information) and then injects answers or tag reports. Results are read from
 * the received frames, the shared log and the event queue, always by waiting, since the driver
 * runs on its own thread. Drivers are declared after their fakes so that the shutdown frame still
 * finds a reader.
 */
#include "common/base/CAvlThreadSafeTree.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CRfid_69XX.h"
#include "common/decoders/CRfid_UHF8.h"
#include "common/decoders/CRfid_UHF8V2.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"
#include "tests/decoders/FakeReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const char* kScript = LW_TEST_DATA_DIR "/fake_uhf8_reader.py";
const std::string kPython = "/usr/bin/python3 ";

// The fake UHF8V2 reader; frames are given as command code and data in hex.
class CV2Fake : public CFakeReaderProcess
{
public:
    explicit CV2Fake(std::vector<std::string> arguments) : CFakeReaderProcess(kScript, With(arguments)) {}
    // Returns command and data of each frame so far. EXPECT is used because ASSERT cannot stand in
    // a function that returns a value; a bad frame fails the test but the rest are still returned.
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        for (const std::string& frame : Frames())
        {
            // Head, length and address are checked here once for all tests.
            EXPECT_EQ(frame.substr(0, 4), "5357") << frame;
            // The length field has two bytes and counts everything after itself: "53570003ff2034"
            // is 7 bytes, less head and length gives 3.
            EXPECT_EQ(std::stoul(frame.substr(4, 4), nullptr, 16), frame.size() / 2 - 4) << frame;
            EXPECT_EQ(frame.substr(8, 2), "ff") << frame;
            // Cuts five bytes in front and the checksum behind, so "53570003ff2034" becomes "20".
            out.push_back(frame.substr(10, frame.size() - 12));
        }
        return out;
    }
    // Counts all frames since the fake started, on every connection together.
    bool WaitReceived(size_t count, int ms = 15000)
    {
        return WaitUntil([&] { return Received().size() >= count; }, ms);
    }
    // Counts exact matches of command and data, so "20" does not count a longer frame that merely
    // begins with 20.
    size_t CountOf(const std::string& frame)
    {
        const std::vector<std::string> frames = Received();
        return static_cast<size_t>(std::count(frames.begin(), frames.end(), frame));
    }

private:
    static std::vector<std::string> With(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "v2");
        return arguments;
    }
};

// Runs the script once as a helper and returns the first line it prints, such as a complete answer
// frame with length and checksum. If nothing is printed the result is an empty string.
std::string FakeLine(const std::string& arguments)
{
    CPeerProcess fake(kPython + kScript + " " + arguments);
    std::string line;
    fake.Line(line);
    return line;
}

// A tag record: length, tag type, antenna, EPC, RSSI.
std::string Record(const std::string& epc, int antenna = 1)
{
    // Room for six hex digits and the terminator.
    char head[8];
    // The length counts tag type, antenna, EPC and RSSI but not itself, hence EPC bytes + 3. For
    // 0a0b0c0d on antenna 1 that is 4 + 3 = 7, and the record is 072101 0a0b0c0d 40.
    std::snprintf(head, sizeof head, "%02x21%02x", static_cast<unsigned>(epc.size() / 2 + 3), antenna);
    return head + epc + "40";
}

// The tag number as the script computes it, independent of UhfTagNumber. If the script prints no
// number, stoull throws and the test fails.
unsigned long long PythonTagNumber(const std::string& epc)
{
    return std::stoull(FakeLine("any tagnumber " + epc));
}

// Power 26, beep on, region 2, antenna 1: the block of a network reader.
const std::string kNetworkBlock = "020100001a01044e000000000100001e0a0f000104";
// Differs from the network block in the first byte alone, 00 instead of 02.
const std::string kSerialBlock = "000100001a01044e000000000100001e0a0f000104";
// Built from kNetworkBlock at start-up. Constants in one source file are initialized in the order
// they are written, so this has to stay below it.
const std::string kSetNetwork = "21c155" + kNetworkBlock;

// Short limits in milliseconds for everything a test would otherwise wait out. Tests about the
// heart beat lower that one value themselves.
CRfid_UHF8V2::STimeouts Fast()
{
    CRfid_UHF8V2::STimeouts t;
    t.response = 400;
    t.heartBeat = 60000; // out of the way unless a test wants it
    t.shutdown = 300;
    t.settle = 50;
    t.retry = 100;
    return t;
}

// Power, beep, region and antenna here have to agree with the two blocks above; changing one of
// them changes the expected frames.
CDecoderSettings Settings(int type, const std::string& address, int port = 0)
{
    CDecoderSettings settings;
    settings.type = type;
    settings.location = 7;
    settings.address = CString(address.c_str());
    settings.port = port;
    settings.ant1 = true;
    settings.beep = true;
    settings.power = 26;
    settings.region = 2;
    settings.triggerTime = 200;
    return settings;
}

// Collects events until the wanted number is there or the time is up, and returns what it has.
// That can be fewer or more than wanted, so callers compare the size or the content.
std::vector<CEvent> Drain(CEvents& queue, size_t want, int ms = 15000)
{
    std::vector<CEvent> events;
    WaitUntil(
        [&] {
            // Empties the queue on each poll. Events are kept outside the lambda because a popped
            // one cannot be read again.
            CEvent event;
            while (queue.Pop(event))
                events.push_back(event);
            return events.size() >= want;
        },
        ms);
    return events;
}

class CRfid_UHF8V2Test : public ::testing::Test
{
protected:
    std::unique_ptr<CRfid_UHF8V2> Network(CV2Fake& fake, CDecoderSettings settings = Settings(22, "127.0.0.1"),
                                          const CRfid_UHF8V2::STimeouts& timeouts = Fast())
    {
        // Changes the local copy of the settings; the port is known only once the fake is
        // listening.
        settings.port = fake.Port();
        return std::unique_ptr<CRfid_UHF8V2>(
            new CRfid_UHF8V2(&queue, settings, ConnectionMode::Network, timeouts));
    }
    // A network driver on its fake, configured.
    std::unique_ptr<CRfid_UHF8V2> Configured(CV2Fake& fake, const CRfid_UHF8V2::STimeouts& timeouts = Fast())
    {
        // Returns after the answer to the last opening command has been logged, not merely after
        // the command was sent. Tests that count frames or log lines can then start without
        // configuration answers still on the way.
        std::unique_ptr<CRfid_UHF8V2> driver = Network(fake, Settings(22, "127.0.0.1"), timeouts);
        EXPECT_TRUE(fake.WaitReceived(3));
        EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Serial number    = 0a0b0c0d"); }));
        return driver;
    }

    CLogCapture log;
    // Shared by all drivers of a test and destroyed after them, as fixture members outlive the
    // locals of the test body.
    CEvents queue{1000};
};
} // namespace

TEST_F(CRfid_UHF8V2Test, ANewNetworkReaderIsQueriedThenConfiguredAndShutDown)
{
    CV2Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8V2> driver = Network(fake);
    ASSERT_TRUE(fake.WaitReceived(3));
    // The query comes first because the set command carries the device type, c1, and goes out only
    // when that type is known.
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"20", kSetNetwork, "10"}));
    const std::vector<std::string> whole = fake.Frames();
    EXPECT_EQ(whole[0], "53570003ff2034");
    // 1a is 26: address, command, two bytes of device type data, the 21-byte block and the
    // checksum.
    EXPECT_EQ(whole[1], "5357001aff21c155020100001a01044e000000000100001e0a0f00010459");
    EXPECT_EQ(whole[2], "53570003ff1044");
    EXPECT_EQ(driver->GetReaderType(), 1);
    EXPECT_TRUE(WaitUntil([&] { return driver->isConnected(); }));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Serial number    = 0a0b0c0d"); }));
    // The zeros for work mode, power, frequency and antennas are what the fake reports before it
    // has been configured; the heart beat test sees the new values.
    for (const char* line : {"Query device parameters to find out reader type...", "Reader type: CR_RU_5508",
                             "Work mode = 0", "RFPower   = 0", "Frequency = 0:0", "Antennas  = 0:0",
                             "Initialize reader, type = 1", "Response OK (cmd=Set device param)",
                             "Software version = 1.2", "Hardware version = 3.4", "Connected to 127.0.0.1:"})
        EXPECT_TRUE(CLogCapture::Contains(line)) << line;
    // The destructor sends the shutdown frame, so the frames are read after it and their number is
    // final.
    driver.reset();
    const std::vector<std::string> frames = fake.Received();
    ASSERT_EQ(frames.size(), 4u);
    // Every antenna off.
    EXPECT_EQ(frames[3], "21c155" + kNetworkBlock.substr(0, 36) + "000004");
}

TEST_F(CRfid_UHF8V2Test, AnotherDeviceTypeIsAskedAgainUntilItIsTheKnownOne)
{
    CV2Fake fake({"tcp"});
    // Must come before the driver, whose first act is the query.
    ASSERT_TRUE(fake.Do("devicetype 0xc2"));
    std::unique_ptr<CRfid_UHF8V2> driver = Network(fake);
    // Three queries show that it keeps asking; until the type is known, no set command may be
    // sent.
    ASSERT_TRUE(WaitUntil([&] { return fake.CountOf("20") >= 3; }));
    EXPECT_EQ(fake.CountOf(kSetNetwork), 0u);
    EXPECT_EQ(driver->GetReaderType(), 0);
    EXPECT_TRUE(CLogCapture::Contains("Unknown device type: 194"));
    ASSERT_TRUE(fake.Do("devicetype 0xc1"));
    ASSERT_TRUE(WaitUntil([&] { return fake.CountOf("10") == 1; }));
    std::vector<std::string> frames = fake.Received();
    // Counted from the end, because the number of queries before the type changed depends on
    // timing. The last frame is "10", the one before it the set command.
    EXPECT_EQ(frames[frames.size() - 2], kSetNetwork);
    EXPECT_EQ(driver->GetReaderType(), 1);
    // A later answer of another type makes the type unknown again.
    ASSERT_TRUE(fake.Do("devicetype 0xc3"));
    ASSERT_TRUE(fake.Do("send " + FakeLine("v2 response 0x20 1 c355")));
    EXPECT_TRUE(WaitUntil([&] { return driver->GetReaderType() == 0; }));
    EXPECT_TRUE(CLogCapture::Contains("Unknown device type: 195"));
}

TEST_F(CRfid_UHF8V2Test, TheReaderTypeSurvivesAReconnection)
{
    CV2Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8V2> driver = Configured(fake);
    ASSERT_TRUE(fake.Do("drop"));
    ASSERT_TRUE(WaitUntil([&] { return fake.Count("CONNECTED") == 2; }));
    ASSERT_TRUE(fake.WaitReceived(5));
    // The second connection has no "20": the type learned on the first one is kept, so the driver
    // goes straight to the set command.
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"20", kSetNetwork, "10", kSetNetwork, "10"}));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Socket client not alive, waiting; address 127.0.0.1"));
}

TEST_F(CRfid_UHF8V2Test, ASerialReaderOfUnknownTypeIsConfiguredWithoutReopening)
{
    // Declared before the fake and the driver, so both ends of the line are still open when those
    // two are destroyed.
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CV2Fake fake({"serial", pty.a});
    ASSERT_TRUE(fake.Do("unmute"));
    std::unique_ptr<CRfid_UHF8V2> driver(
        new CRfid_UHF8V2(&queue, Settings(23, pty.b), ConnectionMode::Serial, Fast()));
    ASSERT_TRUE(fake.WaitReceived(3));
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"20", "21c155" + kSerialBlock, "10"}));
    // Two passes over one open port: the first sends the query, the second configures the reader
    // once its type is known.
    EXPECT_EQ(CLogCapture::Count("initReader - IN"), 2);
    EXPECT_TRUE(WaitUntil([&] { return driver->isConnected(); }));
    driver.reset();
    // The first 18 bytes of the block stay as they were, the two antenna bytes become 0000 and the
    // last byte is kept.
    EXPECT_EQ(fake.Received().back(), "21c155" + kSerialBlock.substr(0, 36) + "000004");
}

TEST_F(CRfid_UHF8V2Test, TagReportsGiveOneHitPerRecordUpToAShortOne)
{
    CV2Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8V2> driver = Configured(fake);
    const std::string a = "e20000172211014418900001", b = "e20000172211014418900002", c = "0a0b0c0d";
    // Three records in one report, with antennas 1, 2 and 8, so that each record's own antenna is
    // read and not that of the first.
    ASSERT_TRUE(fake.Do("active 3 " + Record(a, 1) + Record(b, 2) + Record(c, 8)));
    std::vector<CEvent> events = Drain(queue, 3);
    std::vector<unsigned long long> got, want = {PythonTagNumber(a), PythonTagNumber(b), PythonTagNumber(c)};
    for (const CEvent& event : events)
        got.push_back(event.passing.transponder);
    // Passings need not arrive in the order of the records, so both lists are sorted before the
    // comparison.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(CLogCapture::Contains("Received 3 tags"));
    EXPECT_TRUE(CLogCapture::Contains("EPC         = " + a));
    EXPECT_TRUE(CLogCapture::Contains("Transponder = " + std::to_string(PythonTagNumber(c))));
    EXPECT_TRUE(CLogCapture::Contains("antenna     = 8"));

    // Count 2, the second record cut short: one hit and the error.
    const std::string d = "0d0d0d01", e = "0d0d0d02";
    // Eight digits are four bytes, 07 21 01 0d. The record announces 7 bytes after its length and
    // only 3 are there, so reading stops at it while the complete record before it still counts.
    ASSERT_TRUE(fake.Do("active 2 " + Record(d) + Record(e).substr(0, 8)));
    events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, PythonTagNumber(d));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("ERROR: Tag reading error!"); }));

    // An inventory answer with count 0: nothing.
    CLogCapture::ClearTexts();
    ASSERT_TRUE(fake.Do("send " + FakeLine("v2 response 0x01 1 0000")));
    // A real report sent after the empty one. When it is logged the empty one has been handled,
    // and a single "Received " line proves that count 0 logged none.
    ASSERT_TRUE(fake.Do("active 1 " + Record(c)));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Received 1 tags"); }));
    // The blank at the end matters: it keeps the "Received:" lines out of the count.
    EXPECT_EQ(CLogCapture::Count("Received "), 1);
    EXPECT_FALSE(CLogCapture::Contains("Response OK"));
}

TEST_F(CRfid_UHF8V2Test, AThreeHundredByteAnswerIsHandledOnceComplete)
{
    CV2Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8V2> driver = Configured(fake);
    std::string records;
    for (int i = 0; i < 18; ++i)
    {
        // 24 hex digits and the terminator; the last byte differs per record, which makes 18
        // different tags.
        char epc[32];
        std::snprintf(epc, sizeof epc, "3000000000000000000000%02x", i);
        records += Record(epc);
    }
    // Seven bytes, then the count 0x12 = 18, the records and four closing bytes. Each record takes
    // 16 bytes, so 7 + 1 + 18 * 16 + 4 = 300. The two literals are joined by the compiler and
    // split just to show the count.
    const std::string data = "00000000000000" "12" + records + "00000000";
    ASSERT_EQ(data.size(), 600u);
    const std::string frame = FakeLine("v2 response 0x45 1 " + data);
    // Address, command, status, 300 data bytes and checksum make 304 = 0x0130. The high byte of
    // the length is not zero, so a reader of the low byte alone would take 48.
    ASSERT_EQ(frame.substr(4, 4), "0130"); // 304 bytes after the length
    // 400 digits are the first 200 bytes, which already hold the length, the count and several
    // complete records.
    ASSERT_TRUE(fake.Do("send " + frame.substr(0, 400)));
    // Well after the first part has arrived: nothing is taken from it yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(CLogCapture::Contains("Received 18 tags"));
    ASSERT_TRUE(fake.Do("send " + frame.substr(400)));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Received 18 tags"); }));
    EXPECT_EQ(Drain(queue, 18).size(), 18u);
    // One line per record shows that nothing was read twice when the second part arrived.
    EXPECT_EQ(CLogCapture::Count("Transponder = "), 18);
}

TEST_F(CRfid_UHF8V2Test, BadFramesAreFlushedAndTheDriverRecovers)
{
    CV2Fake fake({"tcp"});
    std::unique_ptr<CRfid_UHF8V2> driver = Configured(fake);
    const std::string good = FakeLine("v2 response 0x45 1 0000000000000001" + Record("0a0a0a0a"));
    // The same frame with its checksum replaced by 00; everything before that is well formed, so
    // the checksum alone is at fault.
    const std::string bad = good.substr(0, good.size() - 2) + "00";
    ASSERT_TRUE(fake.Do("send 4355"));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Out of sync..."); }));
    // Let the flush that follows the log line finish, on a loaded machine too.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(fake.Do("send " + bad));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("handleReceivedData failed; Flush and recover ..."); }));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Checksum: "));
    // As above: the driver throws away what is waiting when it recovers, and the good frame must
    // not be among it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The frame arrives in single bytes, so the driver has to put it together over many reads.
    ASSERT_TRUE(fake.Do("bytewise " + good));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Received 1 tags"); }));
    // A failing status names the command.
    ASSERT_TRUE(fake.Do("send " + FakeLine("v2 response 0x2b 0")));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Failed: cmd=Read device time"); }));
    EXPECT_TRUE(CLogCapture::Contains("Received:"));
    ASSERT_TRUE(fake.Do("send " + FakeLine("v2 response 0x41 1")));
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Start reading for active mode"); }));
}

TEST_F(CRfid_UHF8V2Test, ActiveModeSendsAHeartBeatAfterSilence)
{
    CV2Fake fake({"tcp"});
    CRfid_UHF8V2::STimeouts timeouts = Fast();
    // Short enough for two beats within the test, and both are sent while the reader reports no
    // tags.
    timeouts.heartBeat = 300;
    std::unique_ptr<CRfid_UHF8V2> driver = Configured(fake, timeouts);
    ASSERT_TRUE(fake.WaitReceived(5));
    const std::vector<std::string> frames = fake.Received();
    // The heart beat is the parameter query again, so each answer also refreshes what the driver
    // knows of the reader.
    EXPECT_EQ(frames[3], "20");
    EXPECT_EQ(frames[4], "20");
    EXPECT_TRUE(CLogCapture::Contains("Transmit heart beat"));
    // In active mode the reader reports by itself; an inventory command would mean that the driver
    // is polling.
    EXPECT_EQ(fake.CountOf("01"), 0u);
    // The answer shows the block the reader keeps.
    EXPECT_TRUE(WaitUntil([] { return CLogCapture::Contains("Work mode = 1"); }));
    // These are values from kNetworkBlock: 1a is 26, 4e is 78 and the antenna bytes are 0001.
    EXPECT_TRUE(CLogCapture::Contains("RFPower   = 26"));
    EXPECT_TRUE(CLogCapture::Contains("Frequency = 0:78"));
    EXPECT_TRUE(CLogCapture::Contains("Antennas  = 0:1"));
}

TEST_F(CRfid_UHF8V2Test, CommandModeKeepsOneInventoryOutstanding)
{
    CV2Fake fake({"tcp"});
    // Keeps the reader in command mode even though the set command asks for active mode, so the
    // driver learns the mode from an answer only.
    ASSERT_TRUE(fake.Do("workmode 0"));
    // Slow answers give the driver the chance to queue a second inventory before the first is
    // answered, which is what the maximum below would show.
    ASSERT_TRUE(fake.Do("delay 60"));
    CRfid_UHF8V2::STimeouts timeouts = Fast();
    timeouts.heartBeat = 200;
    std::unique_ptr<CRfid_UHF8V2> driver = Configured(fake, timeouts);
    // The heart beat's answer reports command mode; inventories follow.
    ASSERT_TRUE(WaitUntil([&] { return fake.CountOf("01") >= 6; }));
    // This is the highest number reached so far, so one look catches an overlap at any earlier
    // moment. It is checked again after tags have been delivered.
    EXPECT_EQ(driver->GetMostInventoriesQueued(), 1u);
    ASSERT_TRUE(fake.Do("inventory " + Record("0c0c0c0c") + Record("0c0c0c0d")));
    std::vector<CEvent> events = Drain(queue, 2);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(CLogCapture::Contains("Received 2 tags"));
    EXPECT_EQ(driver->GetMostInventoriesQueued(), 1u);
    EXPECT_FALSE(CLogCapture::Contains("Response timeout"));
}

TEST_F(CRfid_UHF8V2Test, SlowTheRealTimeOutsDriveHeartBeatAndReconnection)
{
    CV2Fake fake({"tcp"});
    // STimeouts() holds the values used outside the tests; this is the one test that waits them
    // out.
    std::unique_ptr<CRfid_UHF8V2> driver = Network(fake, Settings(22, "127.0.0.1"), CRfid_UHF8V2::STimeouts());
    ASSERT_TRUE(fake.WaitReceived(3));
    const auto configuredAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(fake.WaitReceived(4, 20000));
    const auto beatAt = std::chrono::steady_clock::now();
    EXPECT_EQ(fake.Received()[3], "20");
    // A little under 5000 ms, because the start is taken when the poll notices the third frame,
    // slightly after it was sent. Only lower limits are checked, so a slow machine cannot break
    // them.
    EXPECT_GE(beatAt - configuredAt, std::chrono::milliseconds(4900));
    ASSERT_TRUE(fake.Do("swallow 0x20"));
    ASSERT_TRUE(WaitUntil([&] { return fake.Count("CONNECTED") == 2; }, 20000));
    // Another heart beat interval of 5 s, then about 2 s without an answer before the driver
    // reconnects, again with 100 ms to spare.
    EXPECT_GE(std::chrono::steady_clock::now() - beatAt, std::chrono::milliseconds(5000 + 1900));
    EXPECT_EQ(CLogCapture::Count("Response timeout "), 1);
    EXPECT_TRUE(CLogCapture::Contains("ms; Reconnect!"));
    // The known reader is configured on the new connection.
    ASSERT_TRUE(fake.WaitReceived(7, 5000));
    // Frames 0 to 2 are the opening, 3 the answered beat, 4 the swallowed one. The new connection
    // therefore begins at 5, with the set command and no query.
    EXPECT_EQ(fake.Received()[5], kSetNetwork);
    const auto deleteAt = std::chrono::steady_clock::now();
    driver.reset();
    // The destructor gives the reader time to take the shutdown frame, so deleting a driver blocks
    // the caller for about that long.
    EXPECT_GE(std::chrono::steady_clock::now() - deleteAt, std::chrono::milliseconds(2400));
    EXPECT_EQ(fake.Received().back(), "21c155" + kNetworkBlock.substr(0, 36) + "000004");
}

TEST_F(CRfid_UHF8V2Test, AnUnknownConnectionModeEndsTheThread)
{
    // Neither serial nor network: the thread has to end by itself, without trying to connect.
    std::unique_ptr<CRfid_UHF8V2> driver(
        new CRfid_UHF8V2(&queue, Settings(22, "127.0.0.1"), static_cast<ConnectionMode>(3), Fast()));
    EXPECT_TRUE(WaitUntil([&] { return !driver->IsRunning(); }));
    EXPECT_FALSE(driver->isConnected());
}

// One EPC through a reader of each UHF protocol gives one number, the one Python computes.
TEST_F(CRfid_UHF8V2Test, OneEpcGivesOneNumberOnEveryUhfReader)
{
    const std::string epc = "e28011700000020a1b2c3d4e";
    const unsigned long long want = PythonTagNumber(epc);
    // This value lives outside the test and may have been changed by an earlier one, so it is put
    // back to 0 before any driver starts.
    rfidAntennaMask.store(0);
    CDecoderSettings settings = Settings(22, "127.0.0.1");
    settings.triggerTime = 200;

    CV2Fake v2({"tcp"});
    std::unique_ptr<CRfid_UHF8V2> v2Driver = Configured(v2);
    ASSERT_TRUE(v2.Do("active 1 " + Record(epc)));

    CFakeReaderProcess uhf8(kScript, {"uhf8", "tcp"});
    settings.type = 15;
    settings.port = uhf8.Port();
    // Three drivers fill one queue. Each is declared after its own reader, and locals are
    // destroyed in reverse order, so no driver loses its reader first.
    CRfid_UHF8 uhf8Driver(&queue, settings, ConnectionMode::Network);
    // The fake keeps the tag for the next inventory, so it does not matter whether the driver is
    // connected yet.
    ASSERT_TRUE(uhf8.Do("tag 1 " + epc));

    CFakeReaderProcess crc16(LW_TEST_DATA_DIR "/fake_uhf_reader.py", {"tcp", "0x0d"});
    settings.type = 10;
    settings.port = crc16.Port();
    CRfid_69XX::STimeouts crcTimeouts;
    crcTimeouts.settle = 50;
    crcTimeouts.shutdown = 300;
    CRfid_69XX crcDriver(&queue, settings, ConnectionMode::Network, crcTimeouts);
    // This driver has to recognize the kind of its reader first; the tag is held back until then.
    ASSERT_TRUE(WaitUntil([&] { return crcDriver.GetReaderKind() != 0; }));
    ASSERT_TRUE(crc16.Do("tag 4 0 " + epc));

    std::vector<CEvent> events = Drain(queue, 3);
    ASSERT_EQ(events.size(), 3u);
    std::vector<unsigned> types;
    for (const CEvent& event : events)
    {
        // The decoder type is printed on failure, as it is the only thing that tells which driver
        // gave another number.
        EXPECT_EQ(event.passing.transponder, want) << event.decoderInfo.decoderType;
        types.push_back(event.decoderInfo.decoderType);
    }
    // The three passings come in any order. Sorted types show one from each driver and not, for
    // example, two from the same one.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<unsigned>{10, 15, 22}));
}

TEST(CRfid_UHF8FactoryTest, SectionsOfTypesFifteenSixteenTwentyTwoAndTwentyThreeCreateTheDrivers)
{
    // A plain TEST without the fixture, so it needs a log capture of its own, in place before the
    // factory writes its lines.
    CLogCapture log;
    CPtyPair uhf8Pty, v2Pty;
    ASSERT_TRUE(uhf8Pty.Ready());
    ASSERT_TRUE(v2Pty.Ready());
    CFakeReaderProcess uhf8Network(kScript, {"uhf8", "tcp"});
    CFakeReaderProcess uhf8Serial(kScript, {"uhf8", "serial", uhf8Pty.a});
    CFakeReaderProcess v2Network(kScript, {"v2", "tcp"});
    CFakeReaderProcess v2Serial(kScript, {"v2", "serial", v2Pty.a});
    ASSERT_TRUE(uhf8Serial.Do("unmute"));
    ASSERT_TRUE(v2Serial.Do("unmute"));
    CConfig config;
    // The sections put network and serial readers in turn, with the ports the fakes got at run
    // time. Each serial fake holds end a of its pty, so the address given is end b.
    const std::string text =
        "decoder_0 { type = 15; location = 7; address = \"127.0.0.1\"; port = " + std::to_string(uhf8Network.Port()) +
        "; ant1 = 1; } decoder_1 { type = 16; location = 4; address = \"" + uhf8Pty.b +
        "\"; ant1 = 1; } decoder_2 { type = 22; location = 5; address = \"127.0.0.1\"; port = " +
        std::to_string(v2Network.Port()) + "; ant1 = 1; } decoder_3 { type = 23; location = 6; address = \"" +
        v2Pty.b + "\"; ant1 = 1; }";
    ASSERT_TRUE(config.LoadAscii(CString(text.c_str())));
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
    CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    ASSERT_EQ(GetDecoderCount(), 4);
    // The list holds the drivers in section order, so index 0 is decoder_0. The cast gives null
    // for a driver of another class, which a check of the count alone would not notice.
    EXPECT_NE(dynamic_cast<CRfid_UHF8*>(decoderList.data[0]), nullptr);
    EXPECT_NE(dynamic_cast<CRfid_UHF8*>(decoderList.data[1]), nullptr);
    EXPECT_NE(dynamic_cast<CRfid_UHF8V2*>(decoderList.data[2]), nullptr);
    EXPECT_NE(dynamic_cast<CRfid_UHF8V2*>(decoderList.data[3]), nullptr);
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=UHF8-TCP, location=7"));
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=UHF8-Serial, location=4"));
    // Types 22 and 23 are logged under the same names as 15 and 16, so the location is what tells
    // the lines apart.
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=UHF8-TCP, location=5"));
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=UHF8-Serial, location=6"));
    EXPECT_FALSE(CLogCapture::Contains("is not available yet"));
    EXPECT_TRUE(WaitUntil([] { return IsDecoderConnected(-1); }));
    // Each reached its own reader.
    EXPECT_TRUE(WaitUntil([&] { return !uhf8Network.Frames().empty() && !uhf8Serial.Frames().empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return !v2Network.Frames().empty() && !v2Serial.Frames().empty(); }));
    // The drivers belong to a global list, not to this test. They are deleted here while the fakes
    // and ptys still exist, and the list is left empty for the next test.
    DeleteDecoders();
    EXPECT_EQ(GetDecoderCount(), 0);
}
