/*
 * Runs CLapSnapper against a Python fake server in a child process and checks what it sends, logs
 * and queues. A test steers the fake with text commands, which make it send messages to the driver
 * over TCP, and reads the driver's requests back as FRAME lines tagged with the connection number.
 * The events the driver makes of the messages land in the fixture's queue, where Drain and Settle
 * collect them. Time is a manual clock standing at kNow, so passing times can be compared exactly.
 * The last test takes the other way in, from a config section through the decoder factory.
 */
#include "common/decoders/CLapSnapper.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/DuplexPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* kFake = LW_TEST_DATA_DIR "/fake_lapsnapper_server.py";
const unsigned long long kNow = 1767000000000ull;
// Added to the time of a passing but not to that of competitor data: in the two-word name test the
// first carries kNow + 250, the second plain kNow.
const long long kMsOffset = 250;

// Shortens the waits so that a keep-alive check falls due after 50 silent passes of 10 ms, about
// half a second instead of the ten seconds of the default timings.
CLapSnapper::STimings Fast()
{
    CLapSnapper::STimings timings;
    timings.notAliveWaitMs = 50;
    timings.silentWaitMs = 10;
    timings.keepAlivePasses = 50;
    return timings;
}

// Packs a name into one word, because the fake's commands are split by spaces: "Max" becomes
// "4d6178". An empty text becomes "-", so that the field is still there and the ones after it keep
// their place.
std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: a negative char would shift to a negative index into digits.
    for (unsigned char c : text)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex.empty() ? "-" : hex;
}

// A driver connected to the fake server, with the PC clock standing at kNow.
class CLapSnapperTest : public ::testing::Test
{
protected:
    void Start(const CLapSnapper::STimings& timings = Fast())
    {
        // The lap records are reached through a static call and not through the driver, so entries
        // of an earlier test would otherwise still be there and change which events the race
        // messages give.
        CLSClient::LapRecords().Clear();
        const std::string line = fake.WaitForLine("PORT ", 10000);
        // A fatal failure here leaves only Start, not the test that called it; the test then goes
        // on until a check of its own stops it.
        ASSERT_FALSE(line.empty());
        CDecoderSettings settings;
        settings.type = DecoderLapSnapper;
        settings.location = 7;
        settings.timeline = 2;
        settings.msOffset = kMsOffset;
        settings.address = CString("127.0.0.1");
        driver.reset(new CLapSnapper(&queue, settings, std::stoi(line.substr(5)), timings));
        // The clock has to be in place before the first time event, as that event ties server time
        // to the PC time. The tests send such events only after Start has returned.
        driver->SetClock(&clock);
        ASSERT_TRUE(fake.WaitForCount("CONNECTED 1", 1, 10000));
    }

    void TearDown() override { driver.reset(); }

    // Pops what the driver has queued, waiting up to 10 s for at least want events.
    std::vector<CEvent> Drain(unsigned want)
    {
        std::vector<CEvent> events;
        for (int i = 0; i < 1000; ++i)
        {
            CEvent event;
            while (queue.Pop(event))
                events.push_back(event);
            // Checked after the queue is emptied, so the result can hold more than want. After the
            // last round whatever came is returned, and the caller has to compare the size.
            if (events.size() >= want)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return events;
    }

    // Waits up to 10 s until the driver has taken the fake's commands so far: a time event of
    // a marker transponder has come through as a passing. serverTime: one that agrees with
    // the clock fix so far, so that the marker leaves it alone.
    std::vector<CEvent> Settle(unsigned marker, unsigned long long serverTime)
    {
        // The marker travels the same link as the commands before it, so once its passing is out,
        // their events are out too. That makes it possible to show that something did not come,
        // without a fixed sleep.
        EXPECT_TRUE(fake.Command("time 20000 300 " + std::to_string(marker) + " 0 - 0 " + std::to_string(serverTime)));
        std::vector<CEvent> events;
        for (int i = 0; i < 1000; ++i)
        {
            CEvent event;
            bool seen = false;
            while (queue.Pop(event))
            {
                // Markers are told apart by transponder alone, so each call needs a number that no
                // real event of the test uses; hence the 9001 to 9005.
                if (event.passing.transponder == marker)
                    seen = true;
                else
                    events.push_back(event);
            }
            if (seen)
                return events;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "marker " << marker << " never came";
        return events;
    }

    // Takes the full expected time, so the caller adds kMsOffset itself. Type, location and
    // timeline are the values that Start put into the settings.
    void ExpectPassing(const CEvent& event, unsigned long long transponder, unsigned long long time)
    {
        EXPECT_EQ(event.type, CEvent::Passing);
        EXPECT_EQ(event.passing.transponder, transponder);
        EXPECT_EQ(event.passing.hitCount, 1u);
        EXPECT_EQ(event.decoderInfo.decoderType, 12u);
        EXPECT_EQ(event.decoderInfo.location, 7u);
        EXPECT_EQ(event.decoderInfo.timeline, 2u);
        EXPECT_EQ(event.time, time);
    }

    CLogCapture log;
    CDuplexPeer fake{{"/usr/bin/python3", kFake}};
    CManualRaceClock clock{kNow};
    CEvents queue{1000};
    // Declared last and so destroyed first: the driver was given pointers to the queue and the
    // clock and must not outlive them.
    std::unique_ptr<CLapSnapper> driver;
};
} // namespace

TEST_F(CLapSnapperTest, TheFirstPassSendsOneServerInformationRequestAndAnAnswerConnects)
{
    Start();
    EXPECT_EQ(fake.WaitForLine("FRAME 1 ", 10000), "FRAME 1 6000 70171300000010270000a08601000401020304");
    // The request alone does not make the driver connected, the answer does, and that arrives some
    // time after the FRAME line; hence the polling.
    for (int i = 0; i < 1000 && !driver->isConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(driver->isConnected());
    EXPECT_EQ(CLogCapture::Count("ServerInfoRequest"), 1);
    EXPECT_GE(CLogCapture::Count("Message received"), 1);
    EXPECT_EQ(CLogCapture::Count("run - IN"), 1);
}

TEST_F(CLapSnapperTest, ASteadyStreamSendsNoKeepAliveAndStaysConnected)
{
    // A check after 50 silent passes of 40 ms: two seconds without a message.
    CLapSnapper::STimings timings = Fast();
    timings.silentWaitMs = 40;
    Start(timings);
    // The opening request must be counted before the stream begins. From then on a second FRAME 1
    // 6000 could only be a keep-alive, which the steady messages have to hold back.
    ASSERT_TRUE(fake.WaitForCount("FRAME 1 6000", 1, 10000));
    ASSERT_TRUE(fake.Command("stream 60 50 42"));
    EXPECT_EQ(fake.Count("FRAME 1 6000"), 1);
    EXPECT_TRUE(driver->isConnected());
    const std::vector<CEvent> events = Drain(60);
    EXPECT_EQ(events.size(), 60u);
    EXPECT_EQ(fake.Count("FRAME 1 6000"), 1);
    EXPECT_EQ(fake.Count("CONNECTED"), 1);
}

TEST_F(CLapSnapperTest, ASilentServerGetsSixRequestsMoreThenANewConnection)
{
    CLapSnapper::STimings timings = Fast();
    timings.silentWaitMs = 5;
    timings.keepAlivePasses = 10;
    // Set before Start, so that even the opening request stays unanswered. With 10 passes of 5 ms
    // the checks then follow each other about every 50 ms.
    ASSERT_TRUE(fake.Command("answer off"));
    Start(timings);
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 30000));
    // The first request, then six that found the one before unanswered; the next check ends the link.
    EXPECT_EQ(fake.Count("FRAME 1 6000"), 7);
    EXPECT_EQ(fake.Count("CLOSED 1"), 1);
    EXPECT_GE(CLogCapture::Count("ERROR: Client not responding; Reconnect..."), 1);
    EXPECT_GE(CLogCapture::Count("Client not alive; Sleep..."), 1);
    // The new link is asked at once.
    EXPECT_TRUE(fake.WaitForCount("FRAME 2 6000", 1, 10000));
    // The fake still keeps silent on the second link, and an open socket without an answer does
    // not count as connected.
    EXPECT_FALSE(driver->isConnected());
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(CLapSnapperTest, SlowASilentServerIsLeftAfterAMinuteOfRequestsWithTheRealWaits)
{
    ASSERT_TRUE(fake.Command("answer off"));
    const auto started = std::chrono::steady_clock::now();
    Start(CLapSnapper::STimings());
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 150000));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(fake.Count("FRAME 1 6000"), 7);
    // Seven checks 50 silent passes of 200 ms apart: a minute at the least.
    EXPECT_GE(seconds, 60);
    EXPECT_EQ(CLogCapture::Count("ERROR: Client not responding; Reconnect..."), 1);
}

TEST_F(CLapSnapperTest, ATwoWordNamePushesCompetitorDataOnceThenThePassing)
{
    Start();
    ASSERT_TRUE(fake.Command("time 20000 300 4711 1 " + Hex("John Smith") + " 0 1000000"));
    std::vector<CEvent> events = Drain(2);
    ASSERT_EQ(events.size(), 2u);
    // Competitor data goes ahead of the passing, so that whoever reads the queue knows the name
    // when the passing arrives. The race events further down have the opposite order.
    EXPECT_EQ(events[0].type, CEvent::CompetitorData);
    EXPECT_EQ(events[0].time, kNow);
    EXPECT_EQ(events[0].competitor.regid, CString("4711"));
    EXPECT_EQ(events[0].competitor.transponder_1, CString("4711"));
    EXPECT_EQ(events[0].competitor.firstname, CString("John"));
    EXPECT_EQ(events[0].competitor.surname, CString("Smith"));
    // The first sample sets the clock offset: the server time maps to now.
    ExpectPassing(events[1], 4711, kNow + kMsOffset);

    // Clock and server time move on by the same 1000 ms. Server time 1000000 was tied to kNow, so
    // 1001000 gives kNow + 1000, and the offset of 250 comes on top.
    clock.Advance(1000);
    ASSERT_TRUE(fake.Command("time 20000 300 4711 1 " + Hex(" John Smith ") + " 0 1001000"));
    events = Settle(9001, 1001000);
    ASSERT_EQ(events.size(), 1u);
    ExpectPassing(events[0], 4711, kNow + 1000 + kMsOffset);
    EXPECT_EQ(CLogCapture::Count("Driver record already sent; John Smith"), 1);

    // A changed name for the same transponder is sent again. The first two words become first name
    // and surname, and the third, Junior, is dropped.
    ASSERT_TRUE(fake.Command("time 20000 300 4711 1 " + Hex("Jane Doe Junior") + " 0 1002000"));
    events = Settle(9002, 1001000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, CEvent::CompetitorData);
    EXPECT_EQ(events[0].competitor.firstname, CString("Jane"));
    EXPECT_EQ(events[0].competitor.surname, CString("Doe"));
    EXPECT_EQ(events[1].type, CEvent::Passing);
}

TEST_F(CLapSnapperTest, AnEmptyNamePushesOnlyThePassing)
{
    Start();
    // Two spaces are sent as "2020", not as "-", so this covers a name that is empty only after
    // trimming.
    ASSERT_TRUE(fake.Command("time 20000 300 815 0 " + Hex("  ") + " 0 5000"));
    const std::vector<CEvent> events = Settle(9003, 5000);
    ASSERT_EQ(events.size(), 1u);
    ExpectPassing(events[0], 815, kNow + kMsOffset);
    EXPECT_GE(CLogCapture::Count("Driver is empty; Transponder"), 1);
}

TEST_F(CLapSnapperTest, ATimeEventOfAVersion100ServerGivesItsPassing)
{
    Start();
    ASSERT_TRUE(fake.Command("time 20000 100 816 0 - 0 5000"));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    ExpectPassing(events[0], 816, kNow + kMsOffset);
}

TEST_F(CLapSnapperTest, RaceEventsGiveThePassingThenCompetitorData)
{
    Start();
    ASSERT_TRUE(fake.Command("raceK 88 0"));
    // Neither raceK nor the first raceL gives an event. The marker that follows carries kNow as
    // its server time, which ties server time to PC time with no difference.
    ASSERT_TRUE(fake.Command("raceL 88 1 6250 " + Hex("Max")));
    // The first second record only sets the timeline.
    EXPECT_TRUE(Settle(9004, kNow).empty());
    clock.Advance(1000);
    ASSERT_TRUE(fake.Command("raceL 88 2 12500 " + Hex(" Max Power ")));
    std::vector<CEvent> events = Drain(2);
    ASSERT_EQ(events.size(), 2u);
    // The passing time is PC time already; the clock fix is sampled on it.
    ExpectPassing(events[0], 88, kNow + 1000 + kMsOffset);
    // Here the name is trimmed but not split: "Max Power" stands whole in firstname, while regid
    // and surname stay empty, unlike the data made from a time event.
    EXPECT_EQ(events[1].type, CEvent::CompetitorData);
    EXPECT_EQ(events[1].competitor.transponder_1, CString("88"));
    EXPECT_EQ(events[1].competitor.firstname, CString("Max Power"));
    EXPECT_TRUE(events[1].competitor.regid.IsEmpty());
    EXPECT_TRUE(events[1].competitor.surname.IsEmpty());

    clock.Advance(1000);
    // The same name again gives no second competitor record, so the passing comes alone.
    ASSERT_TRUE(fake.Command("raceL 88 3 18750 " + Hex("Max Power")));
    events = Settle(9005, kNow + 2000);
    ASSERT_EQ(events.size(), 1u);
    ExpectPassing(events[0], 88, kNow + 2000 + kMsOffset);
}

TEST_F(CLapSnapperTest, EventsPushedIntoItsOwnQueueAreDropped)
{
    Start();
    // PushEvent accepts the events, the driver then empties its own queue, and nothing may leak
    // from there into the shared one.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(driver->PushEvent(CEvent(CEvent::FlagYellow, kNow, 0)));
    for (int i = 0; i < 1000 && driver->GetOwnQueue().Count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(driver->GetOwnQueue().Count(), 0u);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(CLapSnapperTest, ALostLinkIsTakenUpAgain)
{
    Start();
    ASSERT_TRUE(fake.WaitForCount("FRAME 1 6000", 1, 10000));
    ASSERT_TRUE(fake.Command("close"));
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 30000));
    EXPECT_GE(CLogCapture::Count("Client not alive; Sleep..."), 1);
    // The time command must wait for the request on the new link; sent earlier, it could find no
    // connection to go out on.
    ASSERT_TRUE(fake.WaitForCount("FRAME 2 6000", 1, 10000));
    ASSERT_TRUE(fake.Command("time 20000 300 817 0 - 0 5000"));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, 817u);
}

TEST(CLapSnapperFactoryTest, AType12SectionStartsTheLapSnapperDriver)
{
    CLogCapture log;
    CConfig config;
    ASSERT_TRUE(config.LoadAscii(CString("decoder_0 { type = 12; location = 7; address = \"127.0.0.1\"; }")));
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
    CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    ASSERT_EQ(GetDecoderCount(), 1);
    CLapSnapper* driver = dynamic_cast<CLapSnapper*>(decoderList.data[0]);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetName(), CString("CLapSnapper"));
    EXPECT_EQ(driver->GetSettings().location, 7);
    EXPECT_EQ(CLogCapture::Count("is not available yet"), 0);
    EXPECT_EQ(CLogCapture::Count("Decoder type=LapSnapper, location=7"), 1);
    // Events for the decoders reach its own queue.
    PushEventToDecoders(CEvent(CEvent::FlagRed, 0, 0));
    // The decoder list is global, so it has to be emptied here, or the next factory test would not
    // find a count of 1.
    DeleteDecoders();
    EXPECT_EQ(GetDecoderCount(), 0);
}
