/*
 * Runs the reader driver against a Python fake reader, over TCP or a pseudo-terminal pair, and
 * checks it from outside. A test starts the fake, builds a driver with shortened time-outs, then
 * waits on the frames the fake received, the captured log lines or the passings in the event
 * queue. Orders sent through Do make the fake answer, stay silent, drop the connection or report
 * tags. The antenna mask and the tag-number table are shared across drivers, so tests reset them
 * where leftovers would matter. The fake is declared before the driver, so the driver is destroyed
 * first and its shut-down command still finds a peer.
 */
#include "common/base/CAvlThreadSafeTree.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CRfid_69XX.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"
#include "tests/decoders/FakeReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{
// Used in two ways: as the long-running fake reader, and as a one-shot tool whose first argument
// ("tagnumbers", "collision" or "response") makes it print lines that the tests take as input or
// expected values.
const char* kFakeScript = LW_TEST_DATA_DIR "/fake_uhf_reader.py";

// Waits up to 15 s for the condition.
template <class F> bool WaitFor(F condition, int ms = 15000) { return WaitUntil(condition, ms); }

// The fake reader; frames are given as command code and data in hex.
class CFakeReader : public CFakeReaderProcess
{
public:
    explicit CFakeReader(const std::vector<std::string>& arguments) : CFakeReaderProcess(kFakeScript, arguments) {}

    // The frames received, as command code and data in hex, in order.
    std::vector<std::string> Received()
    {
        std::vector<std::string> frames;
        for (const std::string& frame : Frames())
        {
            // Length, address, command and two CRC bytes make five bytes, or ten hex digits.
            // Anything shorter could not be cut up by the substr calls below.
            if (frame.size() < 10)
                continue;
            // Length and address are checked here once for all tests.
            EXPECT_EQ(std::stoul(frame.substr(0, 2), nullptr, 16), frame.size() / 2 - 1) << frame;
            EXPECT_EQ(frame.substr(2, 2), "ff") << frame;
            // Drops the two leading bytes and the two CRC bytes. A type query of ten digits,
            // "04ff21" plus four CRC digits, has length byte 4 = 10 / 2 - 1 and leaves "21".
            frames.push_back(frame.substr(4, frame.size() - 8));
        }
        return frames;
    }
    // Returns as soon as at least this many frames are there, so it does not prove that no more
    // follow. Tests that care compare the whole list afterwards.
    bool WaitReceived(size_t count) { return WaitFor([&] { return Received().size() >= count; }); }
};

// The configuration of each family in wire order (power 30, beep on, region 5, antenna 1),
// from the protocol's tables.
const std::vector<std::string> kFixedConfig = {"3500", "6601", "3f01", "4001", "2f1e",
                                               "224bc0", "3e00", "3d00", "810200", "3501"};
// The fifth entry, "2f1e", is the power command (0x1e = 30). The test of an unanswered command
// relies on that position.
const std::vector<std::string> kDesktopConfig = {"7600", "6601", "3f01", "4001",
                                                 "2f1e", "224bc0", "75000000040001000000", "7601"};
// The first two literals have no comma between them and join into one frame, "35010204000100". A
// comma there would make two entries and shift the expected count.
const std::vector<std::string> kIntegratedConfig = {"350102040001" "00", "2f1e", "224bc0", "3d0400"};

// What a test expects of one reader family: the type code the fake reports, the kind the driver
// derives from it, and the frames for configuration, shut-down and heart beat.
struct SFamily
{
    const char* typeCode;
    int kind;
    std::vector<std::string> config;
    const char* shutdown;
    const char* heartBeat;
};
const SFamily kFamilies[] = {
    {"0x8b", 1, kFixedConfig, "3500", "36"},
    {"0x20", 2, kDesktopConfig, "7600", "77"},
    {"0x0d", 4, kIntegratedConfig, "350002050001" "00", "36"},
};

// Time-outs in milliseconds, short enough to keep the tests quick. Tests that need the driver to
// stay in one state raise single values, mostly the response time-out.
CRfid_69XX::STimeouts Fast()
{
    CRfid_69XX::STimeouts t;
    t.response = 400;
    t.heartBeat = 60000; // out of the way unless a test wants it
    t.shutdown = 300;
    t.settle = 50;
    t.retry = 100;
    return t;
}

// Settings with antenna 1 only, matching the "3f01" and "2f1e" frames in the tables above. Type 10
// is the network driver and 11 the serial one. The port can stay 0 because Network fills in the
// fake's port.
CDecoderSettings Settings(int type, const std::string& address, int port = 0)
{
    CDecoderSettings settings;
    settings.type = type;
    settings.location = 7;
    settings.timeline = 0;
    settings.address = CString(address.c_str());
    settings.port = port;
    settings.ant1 = true;
    settings.beep = true;
    settings.power = 30;
    settings.region = 5;
    settings.triggerTime = 200;
    return settings;
}

// Takes the first list by value, so the shared tables passed in stay unchanged.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Collects events until at least the wanted number has arrived. It can return more, since each
// pass empties the queue, or fewer when the time runs out, so callers must check the size
// themselves.
std::vector<CEvent> Drain(CEvents& queue, size_t want, int ms = 15000)
{
    std::vector<CEvent> events;
    WaitFor(
        [&] {
            CEvent event;
            while (queue.Pop(event))
                events.push_back(event);
            return events.size() >= want;
        },
        ms);
    return events;
}

// Owns the log capture and the queue that the drivers write to. Drivers are locals of the test
// bodies, so they are gone before the queue they hold a pointer to.
class CRfid_69XXTest : public ::testing::Test
{
protected:
    // The mask is global and gathers the antennas of the drivers created. Bits left by an earlier
    // test would change the expected antenna command "3f01".
    CRfid_69XXTest() { rfidAntennaMask.store(0); }

    // A network driver on a fresh fake of the type code, configured.
    std::unique_ptr<CRfid_69XX> Network(CFakeReader& fake, CDecoderSettings settings,
                                        const CRfid_69XX::STimeouts& timeouts = Fast())
    {
        // Replaces the port on the local copy only; the caller's settings stay as they were.
        settings.port = fake.Port();
        return std::unique_ptr<CRfid_69XX>(new CRfid_69XX(&queue, settings, ConnectionMode::Network, timeouts));
    }

    CLogCapture log;
    CEvents queue{1000};
};
} // namespace

TEST_F(CRfid_69XXTest, ANetworkReaderIsAskedItsTypeThenConfiguredAndShutDownByItsFamily)
{
    for (const SFamily& family : kFamilies)
    {
        rfidAntennaMask.store(0);
        CFakeReader fake({"tcp", family.typeCode});
        std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"));
        // The type query "21" has to come first, because its answer decides which configuration
        // follows.
        const std::vector<std::string> expected = With({"21"}, family.config);
        ASSERT_TRUE(fake.WaitReceived(expected.size())) << family.typeCode;
        EXPECT_EQ(fake.Received(), expected);
        EXPECT_EQ(driver->GetReaderKind(), family.kind);
        EXPECT_TRUE(driver->isConnected());
        // The frames are read right after this with no further wait, so the destructor must not
        // return before the shut-down command has gone out.
        driver.reset();
        EXPECT_EQ(fake.Received(), With(expected, {family.shutdown})) << family.typeCode;
    }
    // The log is not cleared between families, so these lines check what all three runs left
    // together. Numbers are logged in decimal: type 139 is 0x8b and cmd 53 is 0x35.
    EXPECT_TRUE(CLogCapture::Contains("Connected to 127.0.0.1:"));
    EXPECT_TRUE(CLogCapture::Contains("Fixed reader"));
    EXPECT_TRUE(CLogCapture::Contains("DesktopReader_V2"));
    EXPECT_TRUE(CLogCapture::Contains("Integrated reader; UHFREADER188"));
    EXPECT_TRUE(CLogCapture::Contains("Version = 2.5"));
    EXPECT_TRUE(CLogCapture::Contains("Reader type = 139"));
    EXPECT_TRUE(CLogCapture::Contains("Output power = 30"));
    EXPECT_TRUE(CLogCapture::Contains("InvScan time = 10"));
    EXPECT_TRUE(CLogCapture::Contains("Inv. Antenna = 1"));
    EXPECT_TRUE(CLogCapture::Contains("Response OK (cmd=53)"));
    EXPECT_FALSE(CLogCapture::Contains("Response OK (cmd=61)")); // 0x3D is answered silently
}

TEST_F(CRfid_69XXTest, ADroppedConnectionIsConfiguredAgainWithoutANewQuery)
{
    CFakeReader fake({"tcp", "0x8b"});
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"));
    ASSERT_TRUE(fake.WaitReceived(1 + kFixedConfig.size()));
    ASSERT_TRUE(fake.Do("drop"));
    ASSERT_TRUE(WaitFor([&] { return fake.Count("CONNECTED") == 2; }));
    // One query and two full configurations, 1 + 2 * 10 = 21 frames. The driver keeps the family
    // it learned on the first connection, so "21" must not appear again.
    ASSERT_TRUE(fake.WaitReceived(1 + 2 * kFixedConfig.size()));
    EXPECT_EQ(fake.Received(), With(With({"21"}, kFixedConfig), kFixedConfig));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Socket client not alive, waiting; address 127.0.0.1"));
}

TEST_F(CRfid_69XXTest, ANetworkDriverIsNotConnectedUntilAResponseIsHandled)
{
    CFakeReader fake({"tcp", "0x8b"});
    ASSERT_TRUE(fake.Do("mute"));
    CRfid_69XX::STimeouts timeouts = Fast();
    // Keeps the muted query from timing out, which would reconnect and disturb the frame count and
    // the state under test.
    timeouts.response = 60000;
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"), timeouts);
    ASSERT_TRUE(fake.WaitReceived(1));
    // Gives the driver time to report a connection too early. The TCP connection is already up and
    // the query sent, but that alone must not count as connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(driver->isConnected());
    // A short reader-information answer with a status other than 0 still sets the family.
    ASSERT_TRUE(fake.Do("response 0x21 0xfe 020520"));
    EXPECT_TRUE(WaitFor([&] { return driver->isConnected(); }));
    // The driver counts as connected as soon as it takes the answer in hand, before it has read
    // the family out of it.
    EXPECT_TRUE(WaitFor([&] { return driver->GetReaderKind() == 2; })) << driver->GetReaderKind();
    // The last data byte, 0x20, is the type, 32 in decimal. The answer stops there and carries no
    // power byte, so the power is expected to be logged as 0.
    EXPECT_TRUE(CLogCapture::Contains("Reader type = 32"));
    EXPECT_TRUE(CLogCapture::Contains("Output power = 0"));
}

TEST_F(CRfid_69XXTest, AnUnansweredCommandReconnectsAndConfiguresTheNewConnection)
{
    CFakeReader fake({"tcp", "0x20"});
    // 0x2f is the power command, so the driver gets stuck in the middle of its configuration and
    // not at the type query.
    ASSERT_TRUE(fake.Do("ignore 0x2f"));
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("Response timeout; Reconnect!") >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return fake.Count("CONNECTED") == 2; }));
    // The first connection got the configuration up to the power command.
    ASSERT_TRUE(fake.WaitReceived(1 + 5 + kDesktopConfig.size()));
    // Five commands, the last being the unanswered "2f1e". The next one must not be sent while an
    // answer is outstanding, and the new connection starts the configuration from its beginning
    // instead of resuming.
    std::vector<std::string> first(kDesktopConfig.begin(), kDesktopConfig.begin() + 5);
    EXPECT_EQ(fake.Received(), With(With({"21"}, first), kDesktopConfig));
    EXPECT_EQ(CLogCapture::Count("Response timeout; Reconnect!"), 1);
}

TEST_F(CRfid_69XXTest, HeartBeatsFollowSilenceOnTheNetwork)
{
    for (const SFamily& family : kFamilies)
    {
        CLogCapture::ClearTexts();
        CFakeReader fake({"tcp", family.typeCode});
        CRfid_69XX::STimeouts timeouts = Fast();
        timeouts.heartBeat = 300;
        std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"), timeouts);
        // Number of frames for the query and the configuration, and so also the index of the first
        // frame after them.
        const size_t configured = 1 + family.config.size();
        ASSERT_TRUE(fake.WaitReceived(configured + 2)) << family.typeCode;
        std::vector<std::string> frames = fake.Received();
        EXPECT_EQ(frames[configured], family.heartBeat);
        EXPECT_EQ(frames[configured + 1], family.heartBeat);
        // Stops the driver thread before counting, so the frames and the log lines are both final.
        // The shut-down frame falls into the counted range but differs from the heart beat.
        driver.reset();
        frames = fake.Received();
        const long beats = std::count(frames.begin() + configured, frames.end(), std::string(family.heartBeat));
        // One line per heart beat queued, not one per pass while it waits.
        EXPECT_EQ(CLogCapture::Count("Transmit heart beat"), beats) << family.typeCode;
    }
}

TEST_F(CRfid_69XXTest, AnUnansweredHeartBeatIsLoggedOnceWhileItsAnswerIsAwaited)
{
    CFakeReader fake({"tcp", "0x8b"});
    ASSERT_TRUE(fake.Do("ignore 0x36"));
    CRfid_69XX::STimeouts timeouts = Fast();
    timeouts.heartBeat = 200;
    // Far beyond the pause below however late a loaded machine wakes this thread.
    timeouts.response = 60000;
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"), timeouts);
    const size_t configured = 1 + kFixedConfig.size();
    ASSERT_TRUE(fake.WaitReceived(configured + 1));
    EXPECT_EQ(fake.Received()[configured], "36");
    // Three heart-beat intervals inside the response time-out: the heart beat is still awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Still exactly one frame past the configuration: a waiting heart beat holds back further
    // ones, although its 200 ms interval has passed three times.
    EXPECT_EQ(fake.Received().size(), configured + 1);
    EXPECT_EQ(CLogCapture::Count("Transmit heart beat"), 1);
}

TEST_F(CRfid_69XXTest, TagsBecomePassingsUnderTheSharedTagNumber)
{
    // The table of known numbers is shared by the whole process. Entries from an earlier test
    // could add collision warnings and upset the count below.
    ClearUhfTagNumbers();
    CFakeReader fake({"tcp", "0x0d"});
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"));
    ASSERT_TRUE(fake.WaitReceived(1 + kIntegratedConfig.size()));
    // The five reports come well within the 200 ms trigger time, so they merge into one passing
    // with five hits, while each report still gets its own log line.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(fake.Do("tag 4 0 313233343536373839"));
    std::vector<CEvent> events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CEvent::Passing);
    // 0xA69D is 42653 in decimal, the number looked for in the log below.
    EXPECT_EQ(events[0].passing.transponder, 0xA69Du);
    EXPECT_EQ(events[0].passing.hitCount, 5u);
    EXPECT_EQ(events[0].decoderInfo.decoderType, 10u);
    EXPECT_EQ(events[0].decoderInfo.location, 7u);
    EXPECT_EQ(CLogCapture::Count("Tag 42653"), 5);

    // Random EPCs, numbered by Python.
    CPeerProcess numbers(std::string("/usr/bin/python3 ") + kFakeScript + " tagnumbers 6 7");
    // Each line of the script's output holds an EPC and the tag number the script computed for it,
    // which checks the driver's numbering against a second implementation.
    std::vector<unsigned long long> expected;
    std::string line;
    while (numbers.Line(line))
    {
        std::istringstream in(line);
        std::string epc;
        unsigned long long number;
        in >> epc >> number;
        expected.push_back(number);
        ASSERT_TRUE(fake.Do("tag 4 0 " + epc));
    }
    events = Drain(queue, expected.size());
    std::vector<unsigned long long> got;
    for (const CEvent& event : events)
        got.push_back(event.passing.transponder);
    // Passings are compared as a sorted set, because their order is not part of the check. Equal
    // numbers are reduced to one, since tags sharing a number share a passing.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    // Two EPCs of one number: one passing and one warning.
    CPeerProcess collision(std::string("/usr/bin/python3 ") + kFakeScript + " collision 3");
    ASSERT_TRUE(collision.Line(line));
    std::istringstream in(line);
    std::string first, second;
    unsigned long long number = 0;
    in >> first >> second >> number;
    // Three reports, one of the first EPC and two of the second, must add up to three hits on one
    // number. The repeated second EPC must not warn again.
    ASSERT_TRUE(fake.Do("tag 4 0 " + first));
    ASSERT_TRUE(fake.Do("tag 4 0 " + second));
    ASSERT_TRUE(fake.Do("tag 4 0 " + second));
    events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, number);
    EXPECT_EQ(events[0].passing.hitCount, 3u);
    EXPECT_EQ(CLogCapture::Count("WARNING: EPC "), 1);
    ClearUhfTagNumbers();
}

TEST_F(CRfid_69XXTest, TheAntennaCommandCarriesEveryDriversAntennasAndTagsFollowTheirOwn)
{
    CFakeReader first({"tcp", "0x8b"});
    CFakeReader second({"tcp", "0x8b"});
    CDecoderSettings one = Settings(10, "127.0.0.1");
    CDecoderSettings three = Settings(10, "127.0.0.1");
    three.ant1 = false;
    three.ant3 = true;
    CRfid_69XX::STimeouts timeouts = Fast();
    timeouts.settle = 400; // both constructors run before either driver configures its reader
    std::unique_ptr<CRfid_69XX> a = Network(first, one, timeouts);
    std::unique_ptr<CRfid_69XX> b = Network(second, three, timeouts);
    // Each driver's own mask has one bit per antenna: antenna 1 gives 1 and antenna 3 gives 4. The
    // command sent to both readers carries the union, 1 | 4 = 5.
    EXPECT_EQ(a->GetAntennaMask(), 1u);
    EXPECT_EQ(b->GetAntennaMask(), 4u);
    ASSERT_TRUE(first.WaitReceived(1 + kFixedConfig.size()));
    ASSERT_TRUE(second.WaitReceived(1 + kFixedConfig.size()));
    // Index 3 is the antenna command: "21", "3500" and "6601" come before it.
    EXPECT_EQ(first.Received()[3], "3f05");
    EXPECT_EQ(second.Received()[3], "3f05");

    // Antenna byte 2 (antenna 2), then 4 (antenna 3), then 1 (antenna 1) to each.
    for (CFakeReader* fake : {&first, &second})
    {
        ASSERT_TRUE(fake->Do("tag 1 2 0a0b0c0d"));
        ASSERT_TRUE(fake->Do("tag 1 4 0a0b0c0e"));
        ASSERT_TRUE(fake->Do("tag 1 1 0a0b0c0f"));
    }
    std::vector<CEvent> events = Drain(queue, 2);
    // Two passings are expected, but six tags were reported. The pause lets a wrongly accepted one
    // arrive, so that it shows up in the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CEvent more;
    while (queue.Pop(more))
        events.push_back(more);
    std::vector<unsigned long long> got;
    for (const CEvent& event : events)
        got.push_back(event.passing.transponder);
    std::sort(got.begin(), got.end());
    // The EPC ending in 0e was seen on antenna 3 and only the second driver takes it; the one
    // ending in 0f was seen on antenna 1 and only the first takes it. The antenna 2 report belongs
    // to neither.
    std::vector<unsigned long long> expected = {UhfTagNumber(CByteArray("\x0a\x0b\x0c\x0e", 4)),
                                                UhfTagNumber(CByteArray("\x0a\x0b\x0c\x0f", 4))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(CLogCapture::Contains("Ant 1, Tag "));
    EXPECT_TRUE(CLogCapture::Contains(", count 1"));
}

TEST_F(CRfid_69XXTest, TheAntennaByteIsFilteredByTheEnabledAntennas)
{
    // One report and the outcome expected for it. The first number of a tag order matches the
    // reader kind. The last case has antenna byte 0, which is accepted although only antenna 1 is
    // enabled.
    struct Case
    {
        const char* typeCode;
        bool ant2;
        const char* report; // antenna byte 2
        const char* marker; // antenna 1, always accepted
        bool accepted;
    } cases[] = {
        {"0x8b", false, "tag 1 2 c0ffee01", "tag 1 1 ffffffff", false},
        {"0x8b", true, "tag 1 2 c0ffee01", "tag 1 1 ffffffff", true},
        {"0x20", false, "tag 2 2 c0ffee01 200", "tag 2 1 ffffffff 200", false},
        {"0x20", true, "tag 2 2 c0ffee01 200", "tag 2 1 ffffffff 200", true},
        {"0x09", false, "tag 4 0 c0ffee01", "tag 4 0 ffffffff", true},
    };
    const unsigned long long tag = UhfTagNumber(CByteArray("\xc0\xff\xee\x01", 4));
    const unsigned long long marker = UhfTagNumber(CByteArray("\xff\xff\xff\xff", 4));
    for (const Case& c : cases)
    {
        rfidAntennaMask.store(0);
        CFakeReader fake({"tcp", c.typeCode});
        CDecoderSettings settings = Settings(10, "127.0.0.1");
        settings.ant2 = c.ant2;
        std::unique_ptr<CRfid_69XX> driver = Network(fake, settings);
        // Tag reports differ between the families, so the driver has to know the kind before the
        // first one is sent.
        ASSERT_TRUE(WaitFor([&] { return driver->GetReaderKind() != 0; }));
        ASSERT_TRUE(fake.Do(c.report));
        ASSERT_TRUE(fake.Do(c.marker));
        // The tag's passing, when there is one, comes no later than the marker's.
        std::vector<CEvent> events;
        // Reading until the marker shows up proves that a filtered tag is absent without a fixed
        // pause: had it been accepted, it would already be in the list.
        ASSERT_TRUE(WaitFor([&] {
            CEvent event;
            while (queue.Pop(event))
                events.push_back(event);
            return std::any_of(events.begin(), events.end(),
                               [&](const CEvent& e) { return e.passing.transponder == marker; });
        })) << c.typeCode;
        const long seen = std::count_if(events.begin(), events.end(),
                                        [&](const CEvent& e) { return e.passing.transponder == tag; });
        EXPECT_EQ(seen, c.accepted ? 1 : 0) << c.typeCode << " " << c.report << " ant2=" << c.ant2;
    }
    EXPECT_TRUE(CLogCapture::Contains("Ant 2, Tag "));
    EXPECT_TRUE(CLogCapture::Contains(", RSSI 200"));
}

TEST_F(CRfid_69XXTest, BadFramesAreFlushedAndTheDriverRecovers)
{
    CFakeReader fake({"tcp", "0x0d"});
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"));
    ASSERT_TRUE(fake.WaitReceived(1 + kIntegratedConfig.size()));
    // Has the script build a complete frame, CRC included, and returns it as hex text. Unlike an
    // order to the running fake, this lets the cases damage, join or split the bytes before
    // sending.
    auto frame = [](const std::string& args) {
        CPeerProcess peer(std::string("/usr/bin/python3 ") + kFakeScript + " response " + args);
        std::string line;
        peer.Line(line);
        return line;
    };
    const std::string tagA = frame("0xee 0 aa01");
    const std::string tagB = frame("0xee 0 aa02");
    const std::string tagC = frame("0xee 0 aa03");
    const std::string tagD = frame("0xee 0 aa04");
    // An order to the fake, the log texts it must cause, and the EPC that must be logged as a tag.
    // A tag of 0 means that none is looked for.
    struct Case
    {
        std::string order;
        std::vector<std::string> logs;
        unsigned long long tag;
    } cases[] = {
        // Address 0x01: out of sync, flushed; a good frame afterwards is taken.
        {"send 05013600" "0000", {"Out of sync..."}, 0},
        {"send " + tagA, {}, 0xaa01},
        // A CRC error, then a normal frame.
        {"send " + tagB.substr(0, tagB.size() - 4) + "0000",
         {"ERROR: CRC: ", "handleReceivedData failed; Flush and recover ..."}, 0},
        {"send " + tagB, {}, 0xaa02},
        // Byte by byte, and two frames in one write.
        {"bytewise " + tagC, {}, 0xaa03},
        {"send " + tagD + tagC, {"Tag " + std::to_string(UhfTagNumber(CByteArray("\xaa\x03", 2)))}, 0xaa04},
        // A status other than 0.
        {"response 0x22 0xfb", {"Received:", "Response description: No tag in the field."}, 0},
        {"send " + tagB, {}, 0xaa02},
    };
    for (const Case& c : cases)
    {
        // Tag B is sent in two cases, so without this a line from the earlier case would satisfy
        // the later one.
        CLogCapture::ClearTexts();
        ASSERT_TRUE(fake.Do(c.order));
        for (const std::string& line : c.logs)
            EXPECT_TRUE(WaitFor([&] { return CLogCapture::Contains(line); }, 3000)) << c.order << ": " << line;
        if (c.tag)
        {
            // Splits the EPC into its two bytes, high byte first: 0xaa01 becomes aa 01, as in the
            // frames above.
            const unsigned short epc = static_cast<unsigned short>(c.tag);
            const unsigned char raw[2] = {static_cast<unsigned char>(epc >> 8), static_cast<unsigned char>(epc)};
            const std::string want = "Tag " + std::to_string(UhfTagNumber(CByteArray(raw, 2)));
            EXPECT_TRUE(WaitFor([&] { return CLogCapture::Contains(want); }, 3000)) << c.order;
        }
        // Let the flush of a bad frame finish before the next order.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST_F(CRfid_69XXTest, AnUnknownConnectionModeEndsTheThread)
{
    std::unique_ptr<CRfid_69XX> driver(
        new CRfid_69XX(&queue, Settings(10, "127.0.0.1"), static_cast<ConnectionMode>(3), Fast()));
    EXPECT_TRUE(WaitFor([&] { return !driver->IsRunning(); }));
    EXPECT_FALSE(driver->isConnected());
}

// Adds a pseudo-terminal pair: the fake works on end a and the driver opens end b as its serial
// port.
class CRfid_69XXSerialTest : public CRfid_69XXTest
{
protected:
    std::unique_ptr<CRfid_69XX> Serial(const CRfid_69XX::STimeouts& timeouts = Fast())
    {
        return std::unique_ptr<CRfid_69XX>(
            new CRfid_69XX(&queue, Settings(11, pty.b), ConnectionMode::Serial, timeouts));
    }

    CPtyPair pty;
};

TEST_F(CRfid_69XXSerialTest, ASerialReaderIsAskedItsTypeThenConfiguredWithoutReopening)
{
    for (const SFamily& family : kFamilies)
    {
        CLogCapture::ClearTexts();
        ASSERT_TRUE(pty.Ready());
        CFakeReader fake({"serial", pty.a, family.typeCode});
        ASSERT_TRUE(fake.Do("unmute"));
        std::unique_ptr<CRfid_69XX> driver = Serial();
        const std::vector<std::string> expected = With({"21"}, family.config);
        ASSERT_TRUE(fake.WaitReceived(expected.size())) << family.typeCode;
        EXPECT_EQ(fake.Received(), expected) << family.typeCode;
        EXPECT_TRUE(driver->isConnected());
        // Opened once: one queue from the open, one from the answer.
        EXPECT_EQ(CLogCapture::Count("initReader - IN"), 2);
        driver.reset();
        // The shut-down must be the very last frame; nothing may follow it once the driver is
        // deleted.
        EXPECT_EQ(fake.Received().back(), family.shutdown);
    }
}

TEST_F(CRfid_69XXSerialTest, ASilentSerialReaderGetsTheEmptyCommandAndNeverAHeartBeat)
{
    CFakeReader fake({"serial", pty.a, "0x8b"});
    ASSERT_TRUE(fake.Do("unmute"));
    CRfid_69XX::STimeouts timeouts = Fast();
    // A network driver would send heart beats at this interval. On the serial line the same
    // silence must bring the command "00" instead.
    timeouts.heartBeat = 100;
    std::unique_ptr<CRfid_69XX> driver = Serial(timeouts);
    const size_t configured = 1 + kFixedConfig.size();
    ASSERT_TRUE(fake.WaitReceived(configured + 2));
    std::vector<std::string> frames = fake.Received();
    EXPECT_EQ(frames[configured], "00");
    EXPECT_EQ(frames[configured + 1], "00");
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string("36")), 0);
    EXPECT_FALSE(CLogCapture::Contains("Transmit heart beat"));
    EXPECT_TRUE(CLogCapture::Contains("Response OK (cmd=0)"));
}

TEST_F(CRfid_69XXSerialTest, AnUnansweredSerialCommandIsLoggedOnceAndTheNextGoesOut)
{
    CFakeReader fake({"serial", pty.a, "0x0d"});
    ASSERT_TRUE(fake.Do("ignore 0x2f"));
    std::unique_ptr<CRfid_69XX> driver = Serial();
    ASSERT_TRUE(fake.WaitReceived(1 + kIntegratedConfig.size()));
    // The exact list shows that the ignored "2f1e" is neither repeated nor followed by a new
    // configuration. In spite of the log text, the serial driver simply goes on with "224bc0".
    EXPECT_EQ(fake.Received(), With({"21"}, kIntegratedConfig));
    EXPECT_EQ(CLogCapture::Count("Response timeout; Reconnect!"), 1);
}

TEST_F(CRfid_69XXSerialTest, APortThatWillNotOpenIsRetried)
{
    std::unique_ptr<CRfid_69XX> driver(
        new CRfid_69XX(&queue, Settings(11, "/nonexistent/tty"), ConnectionMode::Serial, Fast()));
    // A second message proves that the driver tried again after the first failure instead of
    // ending its thread.
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Count("ERROR: Error while opening serial port /nonexistent/tty") >= 2; }));
    EXPECT_FALSE(driver->isConnected());
}

TEST_F(CRfid_69XXTest, SlowTheRealTimeOutsDriveHeartBeatAndReconnection)
{
    CFakeReader fake({"tcp", "0x8b"});
    // Default time-outs here, in place of the shortened ones, so this test takes many seconds.
    std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"), CRfid_69XX::STimeouts());
    const size_t configured = 1 + kFixedConfig.size();
    ASSERT_TRUE(fake.WaitReceived(configured));
    const auto configuredAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(fake.WaitReceived(configured + 1));
    const auto beatAt = std::chrono::steady_clock::now();
    EXPECT_EQ(fake.Received()[configured], "36");
    // The lower bound sits 100 ms under the five-second interval, because the start time is taken
    // only once polling has noticed the last configuration frame.
    EXPECT_GE(beatAt - configuredAt, std::chrono::milliseconds(4900));
    ASSERT_TRUE(fake.Do("ignore 0x36"));
    ASSERT_TRUE(WaitFor([&] { return fake.Count("CONNECTED") == 2; }, 20000));
    const auto reconnectAt = std::chrono::steady_clock::now();
    // The next heart beat comes five seconds after the first and goes unanswered. About two more
    // seconds pass before the response time-out, again with 100 ms of slack: at least 6900 ms in
    // total.
    EXPECT_GE(reconnectAt - beatAt, std::chrono::milliseconds(5000 + 1900));
    EXPECT_EQ(CLogCapture::Count("Response timeout; Reconnect!"), 1);
    const auto deleteAt = std::chrono::steady_clock::now();
    driver.reset();
    // Deleting takes time as well: the destructor has to allow for the shut-down before it
    // returns.
    EXPECT_GE(std::chrono::steady_clock::now() - deleteAt, std::chrono::milliseconds(2400));
}

TEST_F(CRfid_69XXTest, ConcurrentDeletingWhileTheThreadSendsHeartBeats)
{
    for (int round = 0; round < 3; ++round)
    {
        CFakeReader fake({"tcp", "0x20"});
        CRfid_69XX::STimeouts timeouts = Fast();
        // At 1 ms the thread is almost constantly queueing and sending heart beats when the
        // destructor adds its own command.
        timeouts.heartBeat = 1;
        timeouts.shutdown = 200;
        std::unique_ptr<CRfid_69XX> driver = Network(fake, Settings(10, "127.0.0.1"), timeouts);
        ASSERT_TRUE(fake.WaitReceived(1 + kDesktopConfig.size() + 3));
        // isConnected from another thread while the driver thread writes the flag.
        CRfid_69XX* raw = driver.get();
        std::thread watcher([raw] {
            for (int i = 0; i < 20000; ++i)
                (void)raw->isConnected();
        });
        // Must come before the driver is deleted, since the watcher works on the bare pointer.
        watcher.join();
        // The destructor appends its shut-down while the thread takes heart beats from the queue.
        driver.reset();
        // The shut-down went out among the heart beats.
        const std::vector<std::string> frames = fake.Received();
        // The search skips the query and the configuration, because "7600" is also the first
        // configuration command and would be found there even if no shut-down was sent.
        EXPECT_NE(std::find(frames.begin() + 1 + kDesktopConfig.size(), frames.end(), std::string("7600")),
                  frames.end());
    }
}

TEST(CRfid_69XXFactoryTest, SectionsOfTypesTenAndElevenCreateTheDriver)
{
    CLogCapture log;
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CFakeReader network({"tcp", "0x8b"});
    CFakeReader serial({"serial", pty.a, "0x8b"});
    ASSERT_TRUE(serial.Do("unmute"));
    // Keeps the network decoder unconnected while the serial one answers, so the two states can be
    // told apart below.
    ASSERT_TRUE(network.Do("mute"));
    CConfig config;
    const std::string text = "decoder_0 { type = 10; location = 7; address = \"127.0.0.1\"; port = " +
                             std::to_string(network.Port()) + "; ant1 = 1; } decoder_1 { type = 11; location = 4; "
                             "address = \"" + pty.b + "\"; ant2 = 1; }";
    ASSERT_TRUE(config.LoadAscii(CString(text.c_str())));
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
    // Stale bits that CreateDecoders must clear: afterwards the mask is 3, antenna 1 of the first
    // section plus antenna 2 of the second.
    rfidAntennaMask.store(0xF0);
    CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    ASSERT_EQ(GetDecoderCount(), 2);
    EXPECT_NE(dynamic_cast<CRfid_69XX*>(decoderList.data[0]), nullptr);
    EXPECT_NE(dynamic_cast<CRfid_69XX*>(decoderList.data[1]), nullptr);
    EXPECT_EQ(rfidAntennaMask.load(), 3u);
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=RFID-69XX-TCP, location=7"));
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=RFID-69XX-Serial, location=4"));
    // The serial reader answers; the network one is silent until unmuted.
    EXPECT_TRUE(WaitFor([] { return IsDecoderConnected(1); }));
    // An index asks about one decoder, and -1 about all of them together, so a single unconnected
    // decoder makes it false.
    EXPECT_FALSE(IsDecoderConnected(0));
    EXPECT_FALSE(IsDecoderConnected(-1));
    ASSERT_TRUE(network.Do("response 0x21 0 02058b000000"));
    EXPECT_TRUE(WaitFor([] { return IsDecoderConnected(-1); }));
    // The decoder list is global, while the queues' peers, the race state and the trees are locals
    // here. The drivers have to go before those do.
    DeleteDecoders();
    EXPECT_EQ(GetDecoderCount(), 0);
}
