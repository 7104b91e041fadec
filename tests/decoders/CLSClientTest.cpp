/*
 * Checks the client side of a lap-timing link at three depths: payload bytes in memory, whole
 * frames against a fake server process, and the clock arithmetic of race events. The link tests
 * give the fake a text command, let its bytes arrive on the socket and poll the client until a
 * decoded message comes out. The clock tests skip the socket: they build race payloads by hand,
 * decode them against a manually set clock and look at the stored lap record. Lap records and the
 * client name are static and outlive a test, so their state has to be cleared, restored or kept
 * apart by fresh transponders.
 */
#include "common/decoders/CLSClient.h"

#include "common/base/CSocketClient.h"
#include "common/base/CStream.h"
#include "common/race/CRaceClock.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/DuplexPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* kFake = LW_TEST_DATA_DIR "/fake_lapsnapper_server.py";
const unsigned long long kNow = 1767000000000ull;

// Little-endian bytes, written here by hand rather than by the code under test.
void Put(std::vector<unsigned char>& out, unsigned long long value, unsigned width)
{
    // Padding runs may be wider than the value: for width 9 the ninth byte is written as 0 without
    // a shift, because shifting a 64-bit value by 64 is undefined.
    for (unsigned i = 0; i < width; ++i)
        out.push_back(static_cast<unsigned char>(i < 8 ? value >> (8 * i) : 0));
}

CByteArray Bytes(const std::vector<unsigned char>& bytes)
{
    return CByteArray(bytes.data(), static_cast<unsigned>(bytes.size()));
}

std::string Hex(const CByteArray& bytes) { return std::string(bytes.toHex().toString().c_str()); }

// Builds the 'K' record, which carries the base count that event counts are added to. After the
// 5-byte head and 9 zero bytes the transponder sits at offset 14 and the base ticks at 19; with
// the last 8 zeros the payload is 31 bytes long.
CByteArray RaceFirst(unsigned transponder, unsigned baseTicks)
{
    std::vector<unsigned char> p = {0x55, 0xAA, 0, 0, 'K'};
    Put(p, 0, 9);
    Put(p, transponder, 3);
    Put(p, 0, 2);
    Put(p, baseTicks, 4);
    Put(p, 0, 8);
    return Bytes(p);
}

// Builds the 'L' record: transponder at offset 10, lap at 13, event ticks at 15. The driver text
// starts at 19 and has neither a length nor a terminator, so it runs to the end of the payload,
// and an empty one leaves 19 bytes.
CByteArray RaceSecond(unsigned transponder, unsigned lap, unsigned eventTicks, const std::string& driver = "")
{
    std::vector<unsigned char> p = {0x55, 0xAA, 0, 0, 'L'};
    Put(p, 0, 5);
    Put(p, transponder, 3);
    Put(p, lap, 2);
    Put(p, eventTicks, 4);
    p.insert(p.end(), driver.begin(), driver.end());
    return Bytes(p);
}

// Decodes one race event payload at the clock's time.
std::unique_ptr<CLSClient::COldRaceEvent> Race(const CByteArray& payload, const CRaceClock& clock)
{
    std::unique_ptr<CLSClient::COldRaceEvent> event(new CLSClient::COldRaceEvent(&clock));
    event->payload = payload;
    // A refused payload turns into null, which callers can tell from a record that decodes but
    // yields no passing, where passingTime is 0.
    if (!event->Decode())
        event.reset();
    return event;
}

CLSClient::SLapRecord Record(unsigned transponder)
{
    CLSClient::SLapRecord* found = CLSClient::LapRecords().Find(transponder);
    return found ? *found : CLSClient::SLapRecord();
}

// Ticks of the server's 6250 Hz counter that give ms as w (the smallest such count).
unsigned TicksFor(unsigned long long ms) { return static_cast<unsigned>((ms * 6250 + 999) / 1000); }

// A client connected to the fake server.
class CLSClientLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLSClient::LapRecords().Clear();
        const std::string line = fake.WaitForLine("PORT ", 10000);
        ASSERT_FALSE(line.empty());
        client.Open(CString("127.0.0.1"), CString("\x01\x02\x03\x04"), std::stoi(line.substr(5)));
        // Both ends have to report the connection before a test goes on; a command given to the
        // fake earlier could find it without a client to send to.
        ASSERT_TRUE(client.GetSocketClient()->WaitForAlive(10000));
        ASSERT_TRUE(fake.WaitForCount("CONNECTED 1", 1, 10000));
    }

    // Polls for up to 10 s until a message comes; null when none did.
    std::unique_ptr<CLSClient::CBaseMessage> Next()
    {
        for (int i = 0; i < 5000; ++i)
        {
            std::unique_ptr<CLSClient::CBaseMessage> message = client.Poll();
            if (message)
                return message;
            // Asks for one byte more than is buffered, so half a frame already in the stream does
            // not end the wait at once. With 2 ms a turn, 5000 turns make up the 10 seconds.
            client.GetSocketClient()->WaitForReceive(client.GetSocketClient()->receiveStream.Count() + 1, 2);
        }
        return nullptr;
    }

    // A message of another type is used up and destroyed, and the caller gets null just as when
    // nothing came.
    template <class T> std::unique_ptr<T> NextAs()
    {
        std::unique_ptr<CLSClient::CBaseMessage> message = Next();
        T* typed = dynamic_cast<T*>(message.get());
        if (typed)
            message.release();
        return std::unique_ptr<T>(typed);
    }

    // Members are destroyed in reverse order, so the client goes before the clock it was given and
    // before the server process it is connected to.
    CLogCapture log;
    CDuplexPeer fake{{"/usr/bin/python3", kFake}};
    CManualRaceClock clock{kNow};
    CLSClient client{&clock};
};
} // namespace

TEST(CLSClientTest, ClientToServerPayloadsFollowTheirTables)
{
    CLSClient::SetClientName(CString("\x01\x02\x03\x04"));
    CLSClient::CServerInformationRequest request;
    ASSERT_TRUE(request.Encode());
    // 10000 is 0x2710 and 100000 is 0x186A0, each in four little-endian bytes; then comes the name
    // with a one-byte length in front, 04 01020304.
    EXPECT_EQ(Hex(request.payload), "10270000a08601000401020304");

    CLSClient::CStartSession start;
    ASSERT_TRUE(start.Encode());
    EXPECT_EQ(start.payload.count, 40u);
    EXPECT_EQ(Hex(start.payload), "10270000a0860100a0860100000000000000" // 10000, value1, interface, 0, 0
                                  "4d0401000100eb03ee03"                 // 1101, 1, 1, 1003, 1006
                                  "000000000000000000000000");

    CLSClient::CStopSession stop;
    ASSERT_TRUE(stop.Encode());
    EXPECT_EQ(Hex(stop.payload), "10270000a0860100a0860100c90b0000");

    CLSClient::CDriverData data;
    CLSClient::CDriverRecord record;
    record.firstValue = 7;
    record.secondValue = 258;
    record.firstText = CString("Ann");
    record.secondText = CString("");
    data.records.Append(record, 1);
    ASSERT_TRUE(data.Encode());
    EXPECT_EQ(Hex(data.payload), "10270000a0860100a086010001000000" "07000000" "02010000" "03416e6e" "00");

    CStream frame(CByteArray(), 0);
    request.Write(frame);
    // The 6-byte header holds type 6000 (0x1770) in two bytes and the length in four. The length
    // counts the header as well: 13 payload bytes plus 6 give 19, or 0x13.
    EXPECT_EQ(Hex(frame.toByteArray()), "701713000000" "10270000a08601000401020304");
}

// Text lengths travel in one byte, so 255 is the largest that fits; 256 would be cut to 0. A
// longer text has to make Encode return false rather than be shortened.
TEST(CLSClientTest, TextsLongerThan255BytesFailTheEncoding)
{
    CLSClient::CDriverData data;
    CLSClient::CDriverRecord record;
    record.firstText = CString(std::string(255, 'a').c_str());
    data.records.Append(record, 1);
    EXPECT_TRUE(data.Encode());
    data.records.data[0].secondText = CString(std::string(256, 'b').c_str());
    EXPECT_FALSE(data.Encode());

    CLSClient::SetClientName(CString(std::string(256, 'c').c_str()));
    CLSClient::CServerInformationRequest request;
    EXPECT_FALSE(request.Encode());
    // The name outlives this test, and a 256-byte one would fail the requests of tests run after
    // it.
    CLSClient::SetClientName(CString("\x01\x02\x03\x04"));
}

TEST(CLSClientTest, BaseMessagesNeitherEncodeNorDecodeAndOnlyThreeTypesAreCreated)
{
    CLSClient::CBaseMessage base(6001);
    EXPECT_FALSE(base.Encode());
    EXPECT_FALSE(base.Decode());
    // Type 6000 is one the client itself sends, so it too must give null when it arrives as a
    // received frame. The 24 payload bytes keep a short payload from being the reason for null.
    for (unsigned type : {6000u, 6002u, 6200u, 6201u, 0u})
    {
        CLSClient::CBaseMessage frame(type);
        frame.payload = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
        EXPECT_EQ(CLSClient::CBaseMessage::Create(frame), nullptr) << type;
    }
}

TEST(CLSClientTest, FrameReadNeedsTheWholeFrameAndRefusesImpossibleLengths)
{
    struct SCase
    {
        std::vector<unsigned char> bytes;
        bool read;
        // Separates the two ways to fail: with false more bytes may complete the frame, with true
        // no further byte can help and the link has to be restarted.
        bool badLength;
    };
    // D6 17 is type 6102. Length 8 promises two payload bytes and one is there. The length is read
    // over all four bytes: 70000 is 0x11170, and its lower half alone would be 4464, which would
    // look like a frame still on its way.
    const SCase cases[] = {
        {{0xD6, 0x17, 6, 0, 0, 0}, true, false},          // empty payload
        {{0xD6, 0x17, 8, 0, 0, 0, 1}, false, false},      // one byte short
        {{0xD6, 0x17, 8, 0}, false, false},               // header cut
        {{0xD6, 0x17, 0, 0, 0, 0}, false, true},          // 0
        {{0xD6, 0x17, 5, 0, 0, 0, 1, 2}, false, true},    // 5
        {{0xD6, 0x17, 1, 0, 1, 0}, false, true},          // 65537
        {{0xD6, 0x17, 0x70, 0x11, 1, 0}, false, true},    // 70000
    };
    for (const SCase& c : cases)
    {
        CStream stream(Bytes(c.bytes), 0);
        CLSClient::CBaseMessage frame;
        bool badLength = false;
        EXPECT_EQ(frame.Read(stream, &badLength), c.read) << c.bytes.size();
        EXPECT_EQ(badLength, c.badLength) << c.bytes.size();
        if (c.read)
            EXPECT_EQ(frame.type, 6102u);
    }
}

TEST_F(CLSClientLinkTest, SendWritesTheFrameOfARequest)
{
    CLSClient::CServerInformationRequest request;
    // The request was not encoded by the test, so Send has to fill the payload itself before
    // writing the frame.
    ASSERT_TRUE(client.Send(request));
    const std::string line = fake.WaitForLine("FRAME 1 6000 ", 10000);
    EXPECT_EQ(line, "FRAME 1 6000 70171300000010270000a08601000401020304");
    EXPECT_EQ(client.GetPort(), std::stoi(fake.WaitForLine("PORT ", 0).substr(5)));
}

TEST_F(CLSClientLinkTest, ATimeEventInTwoPiecesIsDecodedOnceAfterTheSecond)
{
    ASSERT_TRUE(fake.Command("time 20000 300 4711 2 4a6f686e20536d697468 9 1234567890123 10"));
    CSocketClient& socket = *client.GetSocketClient();
    // The first piece is ten bytes: the 6-byte header and four of the payload. The length is known
    // by then, and Poll must still wait for the rest.
    ASSERT_TRUE(socket.WaitForReceive(10, 10000));
    EXPECT_EQ(client.Poll(), nullptr);
    // A second poll shows that the first one put the read position back; otherwise it would take
    // payload bytes for a header.
    EXPECT_EQ(client.Poll(), nullptr);
    EXPECT_EQ(socket.receiveStream.Count(), 10u); // read again from the frame's start
    ASSERT_TRUE(fake.Command("rest"));
    std::unique_ptr<CLSClient::CTimeEvent> event = NextAs<CLSClient::CTimeEvent>();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->productId, 20000u);
    EXPECT_EQ(event->serverVersion, 300u);
    EXPECT_EQ(event->transponderId, 4711u);
    EXPECT_EQ(event->transponderInstace, 2u);
    EXPECT_EQ(event->transponderName.toString(), CString("John Smith"));
    EXPECT_EQ(event->extraValue, 9u);
    EXPECT_EQ(event->globalTime, 1234567890123ull);
    EXPECT_EQ(event->lap, 0u);
    EXPECT_FALSE(event->hasLap);
    EXPECT_EQ(client.Poll(), nullptr);
    EXPECT_EQ(socket.receiveStream.Count(), 0u);
    EXPECT_EQ(CLogCapture::Count("transponderName=(len=10)John Smith"), 1);
    EXPECT_EQ(CLogCapture::Count("transponderId=4711,transponderInstace=2"), 1);
    EXPECT_EQ(CLogCapture::Count("lap=0,lapTime=0,globalTime=1234567890123"), 1);
}

TEST_F(CLSClientLinkTest, AnEmptyNameReadsExtraValueAndGlobalTimeAfterTheCount)
{
    // The dash stands for an empty name, which takes no bytes after its zero count. A reader that
    // skipped a byte there would shift both later fields. 9876543210 does not fit in 32 bits, so
    // the upper half of globalTime is checked as well.
    ASSERT_TRUE(fake.Command("time 20000 100 12 0 - 77 9876543210"));
    std::unique_ptr<CLSClient::CTimeEvent> event = NextAs<CLSClient::CTimeEvent>();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->transponderName.count, 0u);
    EXPECT_EQ(event->extraValue, 77u);
    EXPECT_EQ(event->globalTime, 9876543210ull);
}

TEST_F(CLSClientLinkTest, FramesOfOtherTypesAndFailedDecodingAreConsumed)
{
    ASSERT_TRUE(fake.Command("frame 6002 0102030405"));
    ASSERT_TRUE(fake.Command("time 20000 300 0 0 - 0 5"));                      // transponder 0
    ASSERT_TRUE(fake.Command("race aa5500004c"));                               // marker reversed
    ASSERT_TRUE(fake.Command("race 55aa00004b00"));                             // "K" cut short
    ASSERT_TRUE(fake.Command("time 20000 300 5 0 - 0 6"));
    // NextAs looks at the first message that comes, so transponder 5 here means the four frames
    // before it produced none and were removed from the stream.
    std::unique_ptr<CLSClient::CTimeEvent> event = NextAs<CLSClient::CTimeEvent>();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->transponderId, 5u);
    EXPECT_EQ(client.Poll(), nullptr);
    EXPECT_EQ(CLogCapture::Count("Race event without its marker 55 AA"), 1);
    EXPECT_EQ(CLogCapture::Count("First passing record cut short"), 1);
    EXPECT_EQ(CLogCapture::Count("Frame length"), 0);
}

TEST_F(CLSClientLinkTest, AServerInfoResponseLogsItsProductAndSucceedsWithAProductId)
{
    ASSERT_TRUE(fake.Command("info"));
    std::unique_ptr<CLSClient::CServerInfoResponse> response = NextAs<CLSClient::CServerInfoResponse>();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->productId, 20000u);
    EXPECT_EQ(response->version, 300u);
    EXPECT_EQ(response->firstText, CString("LapSnapper"));
    EXPECT_EQ(response->secondText, CString("fake"));
    EXPECT_EQ(response->extraValue, 7u);
    EXPECT_EQ(CLogCapture::Count("productId=20000,version=300,interface=100000"), 1);
}

TEST_F(CLSClientLinkTest, AnUnsupportedRaceEventCodeIsLoggedInLowerCaseHexAndCarriesNoPassing)
{
    ASSERT_TRUE(fake.Command("race 55aa00004d"));
    std::unique_ptr<CLSClient::COldRaceEvent> event = NextAs<CLSClient::COldRaceEvent>();
    // Unlike a payload without its marker, an unknown code still comes out as a message. Whoever
    // handles it must look at passingTime, where 0 means there is nothing to count. 0x4d is 'M',
    // neither 'K' nor 'L'.
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->passingTime, 0u);
    EXPECT_EQ(CLogCapture::Count("Unsupported event 4d"), 1);
    EXPECT_EQ(CLogCapture::Count("--- LAPSNAPPER RACE EVENT ---"), 1);
}

TEST_F(CLSClientLinkTest, ASecondRecordWithoutDriverTextHasAnEmptyDriverAndTicksCount6250ASecond)
{
    ASSERT_TRUE(fake.Command("raceK 77 0"));
    ASSERT_TRUE(fake.Command("raceL 77 3 6250 -"));
    std::unique_ptr<CLSClient::COldRaceEvent> first = NextAs<CLSClient::COldRaceEvent>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->transponder, 77u);
    std::unique_ptr<CLSClient::COldRaceEvent> second = NextAs<CLSClient::COldRaceEvent>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->transponder, 77u);
    EXPECT_EQ(second->driver.count, 0u);
    // Base 0 plus event 6250 is 6250 ticks; times 1000 and divided by 6250 that gives 1000 ms.
    EXPECT_EQ(Record(77).lastMs, 1000u);
    EXPECT_EQ(Record(77).eventTicks, 6250u);
    EXPECT_EQ(CLogCapture::Count("Passing#1"), 1);
    EXPECT_EQ(CLogCapture::Count("Transponder=77"), 1);
    EXPECT_EQ(CLogCapture::Count("Passing#2"), 1);
    EXPECT_EQ(CLogCapture::Count("transponder=77 lap=3 time=6250 driver="), 1);
}

TEST_F(CLSClientLinkTest, ImpossibleFrameLengthsRestartTheLinkAndLaterFramesDecode)
{
    int connection = 1;
    for (unsigned total : {0u, 5u, 70000u})
    {
        // A sound frame right after the bad header belongs to the lost link and must not decode.
        ASSERT_TRUE(fake.Command("header 6110 " + std::to_string(total)));
        ASSERT_TRUE(fake.Command("time 20000 300 1 0 - 0 5"));
        ++connection;
        const std::string connected = "CONNECTED " + std::to_string(connection);
        for (int i = 0; i < 5000 && fake.Count(connected) == 0; ++i)
        {
            // Poll is what notices the bad length, so the loop has to keep calling it while it
            // waits for the new connection.
            EXPECT_EQ(client.Poll(), nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(fake.Count("CLOSED " + std::to_string(connection - 1)), 1) << total;
        ASSERT_EQ(fake.Count(connected), 1) << total;
        EXPECT_EQ(CLogCapture::Count("Frame length " + std::to_string(total) + " out of range"), 1) << total;
        ASSERT_TRUE(client.GetSocketClient()->WaitForAlive(10000));
        // The transponder differs from the 1 sent on the old connection and from round to round
        // (900, 905, 70900), so a late event cannot pass for this one.
        ASSERT_TRUE(fake.Command("time 20000 300 " + std::to_string(900 + total) + " 0 - 0 5"));
        std::unique_ptr<CLSClient::CTimeEvent> event = NextAs<CLSClient::CTimeEvent>();
        ASSERT_NE(event, nullptr) << total;
        EXPECT_EQ(event->transponderId, 900 + total);
    }
}

// ---- clock arithmetic of the race events -------------------------------------

TEST(CLSClientClockTest, TheFirstSecondRecordGivesNoPassingAndSetsTheTimeline)
{
    CLogCapture log;
    CLSClient::LapRecords().Clear();
    CManualRaceClock clock(kNow);
    ASSERT_NE(Race(RaceFirst(101, 0), clock), nullptr);
    std::unique_ptr<CLSClient::COldRaceEvent> first = Race(RaceSecond(101, 1, 6250, "Ann"), clock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->passingTime, 0u);
    EXPECT_EQ(CLogCapture::Count("Fix timeline!"), 1);
    // w = 1000: the offset maps it to now.
    EXPECT_EQ(Record(101).offsetMs, 1000 - kNow);
    clock.Advance(1000);
    std::unique_ptr<CLSClient::COldRaceEvent> second = Race(RaceSecond(101, 2, 12500, "Ann"), clock);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->passingTime, kNow + 1000);
    EXPECT_EQ(CLogCapture::Count("Timeline diff: 0 ms"), 1);
    EXPECT_EQ(second->driver.toString(), CString("Ann"));
}

TEST(CLSClientClockTest, DifferencesAbove25MsAreSteeredByATenthAndAbove200MsFixed)
{
    struct SCase
    {
        long long diff;
        const char* line; // nullptr: no correction
        // Passing time is w minus the offset, so a server running ahead (positive diff) is held
        // back by a larger offset. Above 25 and up to 200 ms a tenth is added, cut toward zero: 26
        // gives 2 and -26 gives -2. Beyond that the whole difference is added.
        long long offsetChange;
    };
    const SCase cases[] = {
        {0, nullptr, 0},         {25, nullptr, 0},      {-25, nullptr, 0},    {26, "Slow fix...", 2},
        {-26, "Slow fix...", -2}, {200, "Slow fix...", 20}, {-200, "Slow fix...", -20}, {201, "Fix timeline!", 201},
        {-201, "Fix timeline!", -201}, {-999, "Fix timeline!", -999},
    };
    for (const SCase& c : cases)
    {
        CLogCapture log;
        CLSClient::LapRecords().Clear();
        CManualRaceClock clock(kNow);
        Race(RaceFirst(202, 0), clock);
        Race(RaceSecond(202, 1, 6250), clock); // w = 1000 at kNow
        const unsigned long long offset = Record(202).offsetMs;
        // One second later by the server, diff later by the PC.
        clock.Set(static_cast<unsigned long long>(static_cast<long long>(kNow) + 1000 - c.diff));
        // Drops the first record's own "Fix timeline!", which would otherwise be counted for the
        // case.
        CLogCapture::ClearTexts();
        std::unique_ptr<CLSClient::COldRaceEvent> event = Race(RaceSecond(202, 2, 12500), clock);
        ASSERT_NE(event, nullptr);
        // The passing keeps the time before the correction.
        EXPECT_EQ(event->passingTime, kNow + 1000) << c.diff;
        const std::string diffLine = "Timeline diff: " + std::to_string(c.diff < 0 ? -c.diff : c.diff) + " ms";
        EXPECT_EQ(CLogCapture::Count(diffLine), 1) << c.diff;
        EXPECT_EQ(CLogCapture::Count("Slow fix..."), c.line && std::string(c.line) == "Slow fix..." ? 1 : 0) << c.diff;
        EXPECT_EQ(CLogCapture::Count("Fix timeline!"), c.line && std::string(c.line) == "Fix timeline!" ? 1 : 0)
            << c.diff;
        EXPECT_EQ(static_cast<long long>(Record(202).offsetMs - offset), c.offsetChange) << c.diff;
    }
}

TEST(CLSClientClockTest, PassingTimesRunOnAcrossAWrapOfTheTickCounter)
{
    CLogCapture log;
    CLSClient::LapRecords().Clear();
    CManualRaceClock clock(kNow);
    const unsigned base = 12345;
    Race(RaceFirst(303, base), clock);
    // Four seconds before the event counter wraps, then a record a second.
    unsigned ticks = static_cast<unsigned>((1ull << 32) - 4 * 6250);
    Race(RaceSecond(303, 0, ticks), clock);
    std::vector<unsigned long long> times;
    for (int lap = 1; lap <= 8; ++lap)
    {
        clock.Advance(1000);
        ticks += 6250; // wraps at the fourth
        std::unique_ptr<CLSClient::COldRaceEvent> event = Race(RaceSecond(303, lap, ticks), clock);
        ASSERT_NE(event, nullptr);
        times.push_back(event->passingTime);
        // One wrap of the counter is worth 687194767.36 ms, and base 12345 is 1975.2 ms, so whole
        // milliseconds can be off by one.
        EXPECT_NEAR(static_cast<double>(event->passingTime), static_cast<double>(clock.NowMs()), 1.0) << lap;
    }
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 1000.0, 1.0) << i;
    EXPECT_EQ(CLogCapture::Count("fix counter overflow"), 1);
    EXPECT_EQ(CLogCapture::Count("Fix timeline!"), 1); // the first record's only
}

TEST(CLSClientClockTest, ConcurrentDecodersOfOneTransponderSetItsTimelineOnce)
{
    CLSClient::LapRecords().Clear();
    CManualRaceClock clock(kNow);
    const int rounds = 300;
    const int perRound = 4;
    std::atomic<int> arrived(0);
    std::vector<unsigned long long> times[2];
    auto decoder = [&](int self) {
        for (int round = 0; round < rounds; ++round)
        {
            arrived.fetch_add(1);
            // Holds a thread until both have arrived: round 0 waits for 2, round 1 for 4. Both
            // then start on a transponder without a record, which is when two decoders could each
            // take the timeline as unset.
            while (arrived.load() < 2 * (round + 1))
                std::this_thread::yield();
            const unsigned transponder = 1000 + static_cast<unsigned>(round);
            // Both threads send the same base, and one may do so after the other has set the
            // timeline; that must not clear it.
            Race(RaceFirst(transponder, 500), clock);
            for (int i = 0; i < perRound; ++i)
            {
                std::unique_ptr<CLSClient::COldRaceEvent> event = Race(RaceSecond(transponder, 1, 6250), clock);
                // A failed decode is stored as 1, which is neither 0 nor kNow and so spoils the
                // counts below.
                times[self].push_back(event ? event->passingTime : 1);
            }
        }
    };
    std::thread first(decoder, 0);
    std::thread second(decoder, 1);
    first.join();
    second.join();
    for (int round = 0; round < rounds; ++round)
    {
        int zero = 0;
        int now = 0;
        for (int self = 0; self < 2; ++self)
            for (int i = 0; i < perRound; ++i)
            {
                const unsigned long long t = times[self][static_cast<size_t>(round * perRound + i)];
                zero += t == 0;
                now += t == kNow;
            }
        // One record of the round set the timeline; every other one found it set.
        EXPECT_EQ(zero, 1) << round;
        // The clock stands still and the event counts are equal, so the 7 remaining records of the
        // 8 map exactly to kNow.
        EXPECT_EQ(now, 2 * perRound - 1) << round;
        const CLSClient::SLapRecord record = Record(1000 + static_cast<unsigned>(round));
        EXPECT_EQ(record.lastMs, (500u + 6250u) * 1000 / 6250);
        EXPECT_EQ(record.offsetMs, record.lastMs - kNow);
    }
}
