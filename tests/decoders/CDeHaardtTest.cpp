#include "common/decoders/CDeHaardtBeacon.h"
#include "common/decoders/CDeHaardtServer.h"

#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/PtyEnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_dehaardt_host.py";

CDecoderSettings HostSettings(const std::string& address, long long msOffset = 0)
{
    CDecoderSettings settings;
    settings.type = DecoderDeHaardtHostNetwork;
    settings.address = CString(address.c_str());
    settings.msOffset = msOffset;
    return settings;
}

CDecoderSettings BeaconSettings(unsigned int loop)
{
    CDecoderSettings settings;
    settings.type = DecoderDeHaardtBeacon;
    settings.location = 7;
    settings.timeline = loop;
    settings.loopId = loop;
    return settings;
}

unsigned int QueuedCount(unsigned int loop)
{
    CRWLock::ReadScope scope(deHaardtLoopQueues.GetLock());
    CEvents* queue = deHaardtLoopQueues.Find(loop);
    return queue ? queue->Count() : 0;
}

std::vector<CEvent> PopAll(unsigned int loop)
{
    std::vector<CEvent> events;
    CRWLock::ReadScope scope(deHaardtLoopQueues.GetLock());
    if (CEvents* queue = deHaardtLoopQueues.Find(loop))
    {
        CEvent event;
        while (queue->Pop(event))
            events.push_back(event);
    }
    return events;
}

// A fake host on a loopback port serving the messages to the driver it starts.
struct STcpHost
{
    explicit STcpHost(const std::string& messages, long long msOffset = 0) : peer(kFake + " tcp " + messages)
    {
        std::string line;
        if (peer.Line(line) && line.rfind("PORT ", 0) == 0)
            port = std::stoi(line.substr(5));
        if (port > 0)
            driver.reset(new CDeHaardtServer(nullptr, HostSettings("127.0.0.1", msOffset), ConnectionMode::Network,
                                             port));
    }
    // Waits until the driver has read count lines.
    bool WaitLines(int count)
    {
        return WaitFor([&] { return CLogCapture::Count("DeHaardt: ") >= count; });
    }
    CPeerProcess peer;
    int port = 0;
    std::unique_ptr<CDeHaardtServer> driver;
};

class CDeHaardtTest : public ::testing::Test
{
protected:
    void SetUp() override { deHaardtLoopQueues.Clear(); }
    void TearDown() override { deHaardtLoopQueues.Clear(); }

    std::vector<CEvent> Drain(CEvents& queue, unsigned want)
    {
        std::vector<CEvent> events;
        WaitFor([&] {
            CEvent event;
            while (queue.Pop(event))
                events.push_back(event);
            return events.size() >= want;
        });
        return events;
    }

    CLogCapture log;
};
} // namespace

TEST_F(CDeHaardtTest, APassingMessageQueuesOnePassingForItsLoop)
{
    const unsigned int sequence = deHaardtSequence.load();
    STcpHost host("passing", 7);
    ASSERT_GT(host.port, 0);
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(3) == 1; }));
    EXPECT_TRUE(host.driver->isConnected());
    const std::vector<CEvent> events = PopAll(3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CEvent::Passing);
    EXPECT_EQ(events[0].passing.transponder, 1234567u);
    EXPECT_EQ(events[0].time, 5007u);
    EXPECT_EQ(events[0].passing.hitCount, 12u);
    EXPECT_EQ(events[0].decoderInfo.passingNumber, sequence);
    EXPECT_EQ(events[0].decoderInfo.decoderType, 0u); // the beacon stamps it
    EXPECT_TRUE(log.Contains("Connected to 127.0.0.1:" + std::to_string(host.port)));
    EXPECT_TRUE(log.Contains("Passing event 1234567, loopId = 3"));
}

TEST_F(CDeHaardtTest, MessagesOverTcpQueueWhatTheyNameAndLogOnlyMalformedPassings)
{
    struct SCase
    {
        const char* name;
        const char* invalid; // logged after "Invalid message: ", null when not
    };
    const SCase cases[] = {
        {"lap0", nullptr},
        {"transponder0", nullptr},
        {"five", "#1:2 /S1234567:232 \\LAP3,0,5000,0,0"},
        {"seven", "#1:2 /S1234567:232 \\LAP3,0,5000,0,0,12,1"},
        {"status", "#1:2 /S1234567:100 \\abc"},
        {"no_hash", nullptr},
        {"one_token", nullptr},
        {"two_fields", nullptr},
    };
    std::string names;
    for (const SCase& c : cases)
        names += std::string(c.name) + " ";
    STcpHost host(names);
    ASSERT_GT(host.port, 0);
    ASSERT_TRUE(host.WaitLines(8));
    // The last message's passing is queued after its log line.
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(5) == 1; }));
    for (const SCase& c : cases)
        if (c.invalid)
            EXPECT_TRUE(log.Contains(std::string("Invalid message: ") + c.invalid)) << c.name;
    EXPECT_EQ(log.Count("Invalid message: "), 3);
    EXPECT_EQ(QueuedCount(3), 0u);
    EXPECT_EQ(QueuedCount(0), 0u);
    // Of two field tokens the last counts.
    EXPECT_EQ(QueuedCount(4), 0u);
    const std::vector<CEvent> events = PopAll(5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 6000u);
    EXPECT_EQ(events[0].passing.hitCount, 2u);
}

TEST(CDeHaardtMessageTest, DecodingSplitsTokensAndKeepsTheLastFieldToken)
{
    struct SCase
    {
        const char* line;
        bool ok;
        const char* transponder;
        const char* command;
        std::vector<std::string> fields;
    };
    const SCase cases[] = {
        {"#1:2 /S1234567:232 \\LAP3,0,5000,0,0,12", true, "1234567", "232", {"LAP3", "0", "5000", "0", "0", "12"}},
        {"#1:2 /S12 \\a,b", true, "12", "", {"a", "b"}},
        {"#1:2 \\x,y /S9:232", true, "", "", {"x", "y"}},
        {"#1:2 /S1:232 \\a \\b,c", true, "1", "232", {"b", "c"}},
        {"#1:2  /S1:232", true, "1", "232", {}}, // two spaces: an empty second token, no "/S" token after
        {"#1:2", false, "", "", {}},
        {"x#1:2 /S1:232", false, "", "", {}},
        {"", false, "", "", {}},
    };
    for (const SCase& c : cases)
    {
        CString transponder, command;
        CStringArray fields;
        EXPECT_EQ(CDeHaardtServer::decodeMessage(CString(c.line), transponder, command, fields), c.ok) << c.line;
        if (!c.ok)
            continue;
        if (std::string(c.line) == "#1:2  /S1:232")
        {
            EXPECT_STREQ(transponder.c_str(), "") << c.line;
            continue;
        }
        EXPECT_STREQ(transponder.c_str(), c.transponder) << c.line;
        EXPECT_STREQ(command.c_str(), c.command) << c.line;
        ASSERT_EQ(fields.count, c.fields.size()) << c.line;
        for (unsigned i = 0; i < fields.count; ++i)
            EXPECT_STREQ(fields[i].c_str(), c.fields[i].c_str()) << c.line;
    }
}

TEST_F(CDeHaardtTest, TwoHostsNumberTheirPassingsFromOneSequence)
{
    const unsigned int sequence = deHaardtSequence.load();
    STcpHost first("passing:11:6:1000");
    STcpHost second("passing:12:6:2000");
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(6) == 2; }));
    const std::vector<CEvent> events = PopAll(6);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].decoderInfo.passingNumber, events[1].decoderInfo.passingNumber);
    for (const CEvent& event : events)
    {
        EXPECT_GE(event.decoderInfo.passingNumber, sequence);
        EXPECT_LT(event.decoderInfo.passingNumber, sequence + 2);
    }
}

TEST_F(CDeHaardtTest, ALoopWithoutABeaconFillsItsQueueAndCountsWhatItRefuses)
{
    STcpHost host("many:20001:9");
    ASSERT_GT(host.port, 0);
    // A ring of DefaultSize slots holds one event less.
    const unsigned int room = CEvents::DefaultSize - 1;
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(9) + host.driver->GetRefusedCount() == 20001; }, 120))
        << QueuedCount(9);
    EXPECT_EQ(QueuedCount(9), room);
    EXPECT_EQ(host.driver->GetRefusedCount(), 20001u - room);
}

TEST_F(CDeHaardtTest, SerialHostGetsTheTimingModeCommandAndItsPassingsAreQueued)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CDecoderSettings settings = HostSettings(pty.b);
    settings.type = DecoderDeHaardtHostSerial;
    CDeHaardtServer driver(nullptr, settings, ConnectionMode::Serial);
    {
        CPeerProcess fake(kFake + " serial " + pty.a + " passing five");
        std::string line;
        ASSERT_TRUE(fake.Line(line));
        EXPECT_EQ(line, "MODE");
        ASSERT_TRUE(fake.Line(line));
        EXPECT_EQ(line, "SENT");
    }
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(3) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return driver.isConnected(); }));
    EXPECT_TRUE(log.Contains("Serial port open!"));
    // Only the network mode logs a refused passing message.
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("DeHaardt: ") >= 2; }));
    EXPECT_EQ(log.Count("Invalid message: "), 0);
}

TEST_F(CDeHaardtTest, SerialLineWithoutAnEndIsHandledAfterASilence)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CDecoderSettings settings = HostSettings(pty.b);
    CDeHaardtServer driver(nullptr, settings, ConnectionMode::Serial);
    CPeerProcess fake(kFake + " serial " + pty.a + " unended");
    std::string line;
    ASSERT_TRUE(fake.Line(line));
    ASSERT_EQ(line, "MODE");
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(3) == 1; }));
    const std::vector<CEvent> events = PopAll(3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, 4242u);
}

TEST_F(CDeHaardtTest, AReopenedSerialPortKeepsThePassingsQueuedBefore)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CDeHaardtServer driver(nullptr, HostSettings(pty.b), ConnectionMode::Serial);
    {
        CPeerProcess fake(kFake + " serial " + pty.a + " passing");
        std::string line;
        ASSERT_TRUE(fake.Line(line));
        ASSERT_EQ(line, "MODE");
    }
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(3) == 1; }));
    pty.Kill();
    pty.Launch();
    ASSERT_TRUE(pty.Ready());
    {
        CPeerProcess fake(kFake + " serial " + pty.a + " passing:77:3:9000");
        std::string line;
        ASSERT_TRUE(fake.Line(line));
        ASSERT_EQ(line, "MODE"); // sent again after the reopening
    }
    ASSERT_TRUE(WaitFor([&] { return QueuedCount(3) == 2; }));
    const std::vector<CEvent> events = PopAll(3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].passing.transponder, 1234567u);
    EXPECT_EQ(events[1].passing.transponder, 77u);
}

TEST_F(CDeHaardtTest, BeaconDropsRepeatsWithinTwoSecondsOfHostTime)
{
    struct SCase
    {
        unsigned int loop;
        std::vector<unsigned long long> times;
        std::vector<unsigned long long> accepted;
    };
    const SCase cases[] = {
        {1, {10000, 11500, 13000, 15100}, {10000, 15100}},
        {2, {20000, 22000, 24001}, {20000, 24001}}, // exactly 2000 ms later is a repeat
    };
    for (const SCase& c : cases)
    {
        log.ClearTexts();
        CEvents owner(1000);
        std::string names;
        for (unsigned long long t : c.times)
            names += "passing:501:" + std::to_string(c.loop) + ":" + std::to_string(t) + " ";
        CDeHaardtBeacon beacon(&owner, BeaconSettings(c.loop));
        EXPECT_FALSE(beacon.isConnected());
        STcpHost host(names);
        ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("Accept: ") + CLogCapture::Count("Ignore: ") ==
                                         static_cast<int>(c.times.size()); }))
            << c.loop;
        const std::vector<CEvent> events = Drain(owner, c.accepted.size());
        ASSERT_EQ(events.size(), c.accepted.size()) << c.loop;
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_TRUE(log.Contains("Accept: " + std::to_string(c.accepted[i]) + " 501")) << c.loop;
            EXPECT_EQ(events[i].decoderInfo.decoderType, static_cast<unsigned>(DecoderDeHaardtBeacon));
            EXPECT_EQ(events[i].decoderInfo.location, 7u);
            EXPECT_EQ(events[i].decoderInfo.timeline, c.loop);
            EXPECT_EQ(events[i].passing.transponder, 501u);
            // Mapped onto the PC clock.
            EXPECT_GT(events[i].time, beacon.NowMs() - 60000);
            EXPECT_LT(events[i].time, beacon.NowMs() + 60000);
        }
        EXPECT_EQ(log.Count("Ignore: "), static_cast<int>(c.times.size() - c.accepted.size())) << c.loop;
        EXPECT_TRUE(beacon.isConnected());
    }
}

TEST_F(CDeHaardtTest, TwoBeaconsOnOneLoopWarnAndShareItsPassings)
{
    CEvents owner(1000);
    CDeHaardtBeacon first(&owner, BeaconSettings(4));
    EXPECT_EQ(log.Count("sector beacons serve loop 4"), 0);
    CDeHaardtBeacon second(&owner, BeaconSettings(4));
    EXPECT_EQ(log.Count("2 sector beacons serve loop 4"), 1);
    STcpHost host("passing:1:4:1000 passing:2:4:1000 passing:3:4:1000");
    EXPECT_EQ(Drain(owner, 3).size(), 3u);
}

TEST_F(CDeHaardtTest, ConcurrentBeaconsTakeEveryPassingTheHostQueues)
{
    CEvents owner(20000);
    std::vector<std::unique_ptr<CDeHaardtBeacon>> beacons;
    for (unsigned int loop = 1; loop <= 3; ++loop)
        beacons.emplace_back(new CDeHaardtBeacon(&owner, BeaconSettings(loop)));
    STcpHost host("many:1000:1 many:1000:2 many:1000:3");
    const std::vector<CEvent> events = Drain(owner, 3000);
    EXPECT_EQ(events.size(), 3000u);
}
