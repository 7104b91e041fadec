/*
 * Runs the web decoder client against a Python fake of its service, which is a process of its own
 * on this machine. Commands to the fake go through a fifo, and its acknowledgements and request
 * reports come back as lines that are kept for later checks. The client pushes its passings into
 * the fixture's event queue, which the test thread empties into a list. The fake must be up before
 * the client, which needs its port, and the client must end first. Steps that leave no event are
 * followed through the captured log.
 */
#include "common/feeds/CLWdotCom.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/PeerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The fake's clock runs an hour and a bit ahead, under a zone with daylight saving.
const long long kClockOffsetMs = 3600123;
const long long kMsOffset = 250;

// The fake web service with the fifo its commands go through.
class CFakeService
{
public:
    // A clock year, when given, goes to the fake as an extra last argument; an empty one leaves
    // the argument out.
    explicit CFakeService(const std::string& clockYear = std::string())
    {
        // mkdtemp writes the name it chose over the X characters, so the pattern must be a
        // writable array.
        char pattern[] = "/tmp/lw_webdec_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        m_fifo = m_dir + "/commands";
        // The fifo has to exist before the process starts, as its path is one of the arguments.
        mkfifo(m_fifo.c_str(), 0600);
        std::vector<std::string> argv = {"/usr/bin/python3", LW_TEST_DATA_DIR "/fake_web_decoder.py", m_fifo,
                                         std::to_string(kClockOffsetMs)};
        if (!clockYear.empty())
            argv.push_back(clockYear);
        peer.reset(new peers::CPeerProcess(argv));
        // Opening a fifo for writing blocks until a reader has it open. Without the port as a sign
        // of life, a fake that failed to start would hang the test here.
        if (peer->port > 0)
            m_commands = open(m_fifo.c_str(), O_WRONLY);
    }
    // The fifo is closed and the process ended before the files go, and the fifo is removed before
    // its directory, since rmdir takes only an empty one.
    ~CFakeService()
    {
        if (m_commands >= 0)
            close(m_commands);
        peer.reset();
        unlink(m_fifo.c_str());
        rmdir(m_dir.c_str());
    }
    int Port() const { return peer->port; }

    // Sends one command and waits for its acknowledgement; the reports read meanwhile are kept.
    bool Command(const std::string& command)
    {
        const std::string line = command + "\n";
        // A short write counts as a failure, because the fake would see only part of a line.
        if (m_commands < 0 || write(m_commands, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return false;
        // Reports already kept satisfy this wait too, so a command repeated word for word needs
        // the reports cleared first to wait for its own acknowledgement.
        return WaitReport("OK " + command);
    }
    // Waits up to 30 s for a report that begins with the text.
    bool WaitReport(const std::string& prefix)
    {
        // Looks through the kept reports first, since the line may have been read while waiting
        // for another. rfind from position 0 tests only the beginning.
        for (const std::string& seen : reports)
            if (seen.rfind(prefix, 0) == 0)
                return true;
        const auto start = std::chrono::steady_clock::now();
        while (peers::SecondsSince(start) < 30)
        {
            const std::string line = peer->ReadLine(200);
            if (line.empty())
                continue;
            reports.push_back(line);
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    // Reads what has been reported so far.
    void Collect()
    {
        const auto start = std::chrono::steady_clock::now();
        // Stops at the first pause in the reports, or after about 2 s if the fake keeps reporting
        // without one.
        for (std::string line = peer->ReadLine(50); !line.empty() && peers::SecondsSince(start) < 2;
             line = peer->ReadLine(50))
            reports.push_back(line);
    }
    // Counts over everything kept since the last clear, after fetching what is still waiting to be
    // read.
    int CountReports(const std::string& prefix)
    {
        Collect();
        int n = 0;
        for (const std::string& seen : reports)
            n += seen.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> reports;

private:
    std::string m_dir;
    std::string m_fifo;
    // -1 means that no fifo is open; sending and closing both test for it.
    int m_commands = -1;
    std::unique_ptr<peers::CPeerProcess> peer;
};

// Location, timeline and loop have different values, so fields swapped on the way into an event
// would show.
CDecoderSettings Settings()
{
    CDecoderSettings settings;
    settings.type = DecoderLapwrightWeb;
    settings.address = CString("127.0.0.1");
    settings.location = 7;
    settings.timeline = 1;
    settings.loopId = 4;
    settings.msOffset = kMsOffset;
    return settings;
}

// Short pauses keep the ten clock samples and the reconnections from slowing the tests.
CLWdotCom::STimings FastTimings()
{
    CLWdotCom::STimings timings;
    timings.clockPauseMs = 10;
    timings.clockRetryMs = 100;
    timings.webSocketRetryMs = 100;
    return timings;
}

class CLWdotComTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "Europe/Amsterdam", 1);
        // tzset makes the C library take up the changed TZ.
        tzset();
    }
    void TearDown() override
    {
        // The client ends first, while its server still runs and the time zone is still set.
        driver.reset();
        fake.reset();
        unsetenv("TZ");
        tzset();
    }
    // Starts the fake and the driver, and waits for the WebSocket.
    void Start()
    {
        fake.reset(new CFakeService());
        ASSERT_GT(fake->Port(), 0);
        driver.reset(new CLWdotCom(&owner, Settings(), fake->Port(), FastTimings()));
        // The fake's report covers only its own end of the WebSocket, so the client's log line is
        // awaited as well.
        ASSERT_TRUE(fake->WaitReport("WS "));
        ASSERT_TRUE(WaitReading());
    }
    // The driver has its end of the WebSocket and reads from it.
    static bool WaitReading()
    {
        return peers::WaitFor([] { return CLogCapture::Contains("Reading WebSocket bytes..."); }, 30);
    }
    // The passings until want have come (up to 30 s).
    std::vector<CEvent> Drain(unsigned want)
    {
        // The result of the wait is dropped: after a timeout the caller gets fewer events and its
        // comparison fails.
        WaitFor(want);
        return events;
    }
    bool WaitFor(unsigned want)
    {
        // Events add up over the whole test, so the number wanted counts from its start: 2, then
        // 4, then 5 in the reconnection test. More than wanted also ends the wait.
        return peers::WaitFor(
            [&] {
                CEvent event;
                while (owner.Pop(event))
                    events.push_back(event);
                return events.size() >= want;
            },
            30);
    }
    std::vector<unsigned> Ids()
    {
        std::vector<unsigned> ids;
        for (const CEvent& event : events)
            ids.push_back(event.decoderInfo.passingNumber);
        return ids;
    }

    // The log and the event queue are declared before the client, so they are destroyed after it.
    CLogCapture log;
    CEvents owner{10000};
    std::unique_ptr<CFakeService> fake;
    std::unique_ptr<CLWdotCom> driver;
    std::vector<CEvent> events;
};
} // namespace

TEST_F(CLWdotComTest, TenClockSamplesComeBeforeTheWebSocket)
{
    Start();
    std::string opened;
    // Keeps the last WebSocket report if there are several.
    for (const std::string& report : fake->reports)
        if (report.rfind("WS ", 0) == 0)
            opened = report;
    // The number behind "WS " must be at least 10. The client's own count below must be exactly
    // 10.
    EXPECT_GE(std::atoi(opened.substr(3).c_str()), 10) << opened;
    // The tolerance of 1000 ms is far below an hour, so daylight saving applied on one side only
    // would fail the next check.
    EXPECT_EQ(driver->GetClockSamples(), 10);
    // PC time minus decoder time: the fake's clock is ahead by the offset, daylight saving
    // included on both sides.
    EXPECT_NEAR(static_cast<double>(driver->GetClockOffset()), static_cast<double>(-kClockOffsetMs), 1000.0);
}

// Record 15 after 11 reveals the gap 12 to 14. It is delivered at once and the three missing ones
// follow, so the order of arrival is 10, 11, 15, 12, 13, 14.
TEST_F(CLWdotComTest, MissedRecordsAreFetchedInOrderAfterTheRecordThatShowedTheGap)
{
    Start();
    // Stored records can be fetched by id but are not pushed, which is what makes them missed.
    for (int id = 12; id <= 14; ++id)
        ASSERT_TRUE(fake->Command("store " + std::to_string(id) + " " + std::to_string(1000 + id)));
    ASSERT_TRUE(fake->Command("send 10 1010"));
    ASSERT_TRUE(fake->Command("send 11 1011"));
    ASSERT_TRUE(fake->Command("send 15 1015"));
    Drain(6);
    EXPECT_EQ(Ids(), (std::vector<unsigned>{10, 11, 15, 12, 13, 14}));
    EXPECT_EQ(log.Count("Missed events [12...14]"), 1);
    // The first record sets the last id without a gap check.
    EXPECT_EQ(log.Count("Missed events"), 1);
    // The limit of 5 s below allows for the run time of the test, while a clock offset left out
    // would be off by more than an hour.
    const unsigned long long now = driver->NowMs();
    for (const CEvent& event : events)
    {
        EXPECT_EQ(event.passing.transponder, 1000u + event.decoderInfo.passingNumber);
        EXPECT_EQ(event.passing.hitCount, 1u);
        EXPECT_EQ(event.decoderInfo.decoderType, static_cast<unsigned>(DecoderLapwrightWeb));
        EXPECT_EQ(event.decoderInfo.location, 7u);
        EXPECT_EQ(event.decoderInfo.timeline, 1u);
        EXPECT_EQ(event.decoderInfo.loopId, 4u);
        // The decoder's clock mapped onto the PC's, plus the offset of the settings.
        EXPECT_NEAR(static_cast<double>(event.time), static_cast<double>(now + kMsOffset), 5000.0);
    }
    // One request for each missing record, and none for those that were pushed.
    EXPECT_EQ(fake->CountReports("GET /passing.json?id="), 3);
}

TEST_F(CLWdotComTest, RecordsWithoutAPassingOrWithBadTimesSetOrClearTheConnection)
{
    Start();
    // An open WebSocket alone does not count as connected; a record has to arrive first.
    EXPECT_FALSE(driver->isConnected());
    // Transponder 0 makes this a record without a passing: it sets the connection and gives no
    // event. Id 0 further down does the same.
    ASSERT_TRUE(fake->Command("send 20 0"));
    ASSERT_TRUE(peers::WaitFor([&] { return driver->isConnected(); }, 10));
    ASSERT_TRUE(fake->Command("raw not json"));
    ASSERT_TRUE(peers::WaitFor([&] { return !driver->isConnected(); }, 10));
    EXPECT_TRUE(log.Contains("LWDotCom; JSON parsing failed?"));
    ASSERT_TRUE(fake->Command("send 0 5"));
    ASSERT_TRUE(peers::WaitFor([&] { return driver->isConnected(); }, 10));
    // The year 2201 is refused and clears the connection, and the log quotes the time that was
    // refused.
    ASSERT_TRUE(fake->Command("send 22 8 2201"));
    ASSERT_TRUE(peers::WaitFor([&] { return !driver->isConnected(); }, 10));
    EXPECT_TRUE(log.Contains("LWDotCom; Invalid time?"));
    EXPECT_TRUE(log.Contains("\"2201-"));
    // A record of the year 2200 still counts.
    ASSERT_TRUE(fake->Command("send 21 7 2200"));
    Drain(1);
    // Record 21 was sent last, so a single event shows that records 20, 0 and 22 gave none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, 7u);
    EXPECT_EQ(events[0].decoderInfo.passingNumber, 21u);
    EXPECT_TRUE(driver->isConnected());
}

// A record of the year 2200 is accepted, but a clock reading of that year is not, and without
// samples the client must not go on to the WebSocket.
TEST_F(CLWdotComTest, AClockOfTheYear2200IsNoSample)
{
    // Start() is not used here, because it waits for a WebSocket that must not be opened.
    fake.reset(new CFakeService("2200"));
    ASSERT_GT(fake->Port(), 0);
    driver.reset(new CLWdotCom(&owner, Settings(), fake->Port(), FastTimings()));
    // Waiting for clock report 15 goes past the ten samples that would normally be enough.
    ASSERT_TRUE(fake->WaitReport("CLOCK 15"));
    EXPECT_EQ(driver->GetClockSamples(), 0);
    // The client is ended before counting, so that it cannot open a WebSocket afterwards.
    driver.reset();
    EXPECT_EQ(fake->CountReports("WS "), 0);
}

TEST_F(CLWdotComTest, RecordsStoredWhileTheWebSocketWasDownArriveOnceEach)
{
    Start();
    ASSERT_TRUE(fake->Command("send 30 1030"));
    ASSERT_TRUE(fake->Command("send 31 1031"));
    ASSERT_TRUE(WaitFor(2));
    ASSERT_TRUE(fake->Command("drop"));
    ASSERT_TRUE(fake->Command("store 32 1032"));
    ASSERT_TRUE(fake->Command("store 33 1033"));
    ASSERT_TRUE(fake->WaitReport("WS "));
    // After the reconnection the client asks for the latest record, 33. The last one it had was
    // 31, so 32 is missing and is fetched after 33.
    ASSERT_TRUE(WaitFor(4));
    EXPECT_TRUE(log.Contains("Verify latest record..."));
    EXPECT_TRUE(log.Contains("Missed events [32...32]"));
    // A reconnection with nothing missed verifies the latest record again: it was pushed.
    fake->reports.clear();
    ASSERT_TRUE(fake->Command("drop"));
    ASSERT_TRUE(fake->WaitReport("WS "));
    // Record 33 is offered a second time and recognised, so it gives no second event.
    ASSERT_TRUE(peers::WaitFor([] { return CLogCapture::Contains("record 33 taken before"); }, 30));
    // 34 follows 33 directly and opens no gap, which makes it the fifth and last event.
    ASSERT_TRUE(fake->Command("send 34 1034"));
    ASSERT_TRUE(WaitFor(5));
    EXPECT_EQ(Ids(), (std::vector<unsigned>{30, 31, 33, 32, 34}));
}

// The gap from 41 to 1000000039 spans 999999999 records. 999995904 are given up, which leaves 4095
// queued: 41 to 4135.
TEST_F(CLWdotComTest, AJumpInTheNumberingQueuesOnlyWhatTheRingHolds)
{
    Start();
    ASSERT_TRUE(fake->Command("send 40 1040"));
    ASSERT_TRUE(fake->Command("send 1000000040 1041"));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_TRUE(log.Contains("Missed events [41...1000000039]"));
    EXPECT_EQ(log.Count("999995904 missed records not fetched"), 1);
    // The first of them is asked for; the rest would take a while at one request per poll.
    ASSERT_TRUE(peers::WaitFor([] { return CLogCapture::Contains("Fetch lost record 41 ..."); }, 30));
    // Ending the client makes the log counts final. 4136 is the first id beyond the queue, and
    // 4095 is an upper limit because the client is stopped long before it has asked for them all.
    driver.reset();
    EXPECT_EQ(log.Count("Fetch lost record 4136 ..."), 0);
    EXPECT_LE(log.Count("Fetch lost record "), 4095);
}

TEST_F(CLWdotComTest, ALostRecordReplyWithAnotherIdIsDropped)
{
    Start();
    // From here on the fake answers a request for any id with its latest record.
    ASSERT_TRUE(fake->Command("latest_for_all"));
    ASSERT_TRUE(fake->Command("send 50 1050"));
    ASSERT_TRUE(fake->Command("send 53 1053"));
    // 51 and 52 are missing after 53, and both replies carry 53, so two drops are expected and 53
    // must not be delivered again.
    ASSERT_TRUE(peers::WaitFor([] { return CLogCapture::Count("got record 53: dropped") == 2; }, 30));
    ASSERT_TRUE(fake->Command("send 54 1054"));
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(Ids(), (std::vector<unsigned>{50, 53, 54}));
    // Two requests in all: a dropped reply is not asked for again.
    EXPECT_EQ(fake->CountReports("GET /passing.json?id="), 2);
}

TEST_F(CLWdotComTest, TheFactoryMakesTheClientForItsType)
{
    // The factory needs the creator registered before it reads the configuration, where type 17
    // selects this client.
    RegisterWebDecoder();
    CConfig config;
    ASSERT_TRUE(config.LoadAscii(CString("decoder_0 { type = 17; address = \"127.0.0.1\"; }")));
    // These are handed to the factory by name and live until the end of the test, past the
    // deletion of the decoders below.
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
    CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    ASSERT_EQ(GetDecoderCount(), 1);
    EXPECT_NE(dynamic_cast<CLWdotCom*>(decoderList.data[0]), nullptr);
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=Lap-Wright Online Decoder"));
    DeleteDecoders();
    // The registration is global, so it is taken back for the tests that follow.
    SetDecoderCreator(DecoderLapwrightWeb, nullptr);
}
