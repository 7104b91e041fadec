/*
 * Drives CLlrp against a fake RFID reader, a Node script in a child process, and checks the whole
 * exchange: configuring the reader, turning tag reports into passings, keeping the link alive,
 * recovering from faults and clearing the reader at the end. Commands set how the fake answers or
 * make it send reports, and its MSG, CONNECTED and CLOSED lines show what the driver did on which
 * connection. Passings come out of the fixture's queue, and the log capture shows the path taken
 * inside. Expected tag numbers come from a separate Python calculation, and one test has tshark
 * decode the real traffic.
 */
#include "common/decoders/CLlrp.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/DuplexPeer.h"
#include "tests/decoders/LlrpPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace
{
const char* kFake = LW_TEST_DATA_DIR "/fake_llrp_reader.js";

// Polls every 5 ms and looks once more after the last sleep, so a condition that turns true at the
// very end still counts. A negated call, as in EXPECT_FALSE, costs the full time, because it has
// to wait for nothing to happen.
template <class F> bool WaitFor(F condition, int ms = 15000)
{
    for (int i = 0; i < ms / 5; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The popping happens inside the condition, which WaitFor calls many times, so events pile up
// across the rounds. On a timeout the shorter list is returned; callers compare the size.
std::vector<CEvent> Drain(CEvents& queue, size_t want, int ms = 15000)
{
    std::vector<CEvent> events;
    WaitFor(
        [&]
        {
            CEvent event;
            while (queue.Pop(event))
                events.push_back(event);
            return events.size() >= want;
        },
        ms);
    return events;
}

// Short pauses; the twelve receive waits before a keep-alive are kept. The waits for an answer
// stay long: on a loaded machine the fake reader answers late, and a late answer is still one
// (the tests of a missing answer set their own).
CLlrp::STimings Quick()
{
    CLlrp::STimings timings;
    timings.startMs = 10;
    timings.pauseMs = 50;
    timings.connectionStatusMs = 15000;
    timings.transactMs = 10000;
    // Twelve of these waits lie before a keep-alive, so a quiet link is probed after about 600 ms.
    // A test that stays idle longer than that gets additional START_ROSPEC messages.
    timings.receiveMs = 50;
    timings.shutdownMs = 3000;
    return timings;
}

// Compared as text with what the fake prints, so the order of the keys and the spacing count as
// well. The ROSpecID 123 is the one that the later enable and start requests name. With N at 1 the
// reader reports after each tag instead of collecting them.
const char* kAddRoSpecJson =
    R"({"ROSpec":{"ROSpecID":123,"Priority":0,"CurrentState":"Disabled","ROBoundarySpec":{"ROSpecStartTrigger":)"
    R"({"ROSpecStartTriggerType":"Null"},"ROSpecStopTrigger":{"ROSpecStopTriggerType":"Null","DurationTriggerValue":0}},)"
    R"("AISpec":{"AntennaIDs":[0],"AISpecStopTrigger":{"AISpecStopTriggerType":"Null","DurationTrigger":0},)"
    R"("InventoryParameterSpec":{"InventoryParameterSpecID":1234,"ProtocolID":"EPCGlobalClass1Gen2"}},)"
    R"("ROReportSpec":{"ROReportTrigger":"Upon_N_Tags_Or_End_Of_ROSpec","N":1,"TagReportContentSelector":)"
    R"({"EnableROSpecID":0,"EnableSpecIndex":0,"EnableInventoryParameterSpecID":0,"EnableAntennaID":0,)"
    R"("EnableChannelIndex":0,"EnablePeakRSSI":0,"EnableFirstSeenTimestamp":0,"EnableLastSeenTimestamp":0,)"
    R"("EnableTagSeenCount":0,"EnableAccessSpecID":0}}}})";

// A loopback port nobody listens on (taken and let go).
int FreePort()
{
    // The port is left at zero, so bind lets the system pick a free one and getsockname tells
    // which. A failure of either call gives -1.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The capture tool prints a running total, so only the last line counts: "Packets: 12" gives 12.
// Before the first such line the count is 0.
int LastPacketCount(CDuplexPeer& capture)
{
    const std::vector<std::string> lines = capture.Lines("Packets: ");
    return lines.empty() ? 0 : std::stoi(lines.back().substr(9));
}

// Knocks at the free port until dumpcap counts the knock: everything before it is then in the file.
bool ProbeUntilCaptured(CDuplexPeer& capture, int port)
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        // Both values are taken before the knock, since the line that reports it may come right
        // after.
        const int before = LastPacketCount(capture);
        const int lines = capture.Count("Packets: ");
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The result is ignored because a refusal is what is wanted: the SYN and the RST that
        // answers it are the two packets looked for below.
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        close(fd);
        // A new total must have been printed and must have grown by at least the two packets of
        // this knock. If not, the next attempt knocks again, for at most 50 rounds of up to a
        // second each.
        if (capture.WaitForCount("Packets: ", lines + 1, 500) &&
            WaitFor([&] { return LastPacketCount(capture) >= before + 2; }, 500))
            return true;
    }
    return false;
}

class CLlrpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tag numbers are kept outside the driver, so those handed out in an earlier test would
        // otherwise still be known here.
        ClearUhfTagNumbers();
        const std::string line = fake.WaitForLine("PORT ", 15000);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with port
        // 0.
        ASSERT_FALSE(line.empty()) << "the fake reader did not start (node, tests/node_modules)";
        port = std::stoi(line.substr(5));
        settings.type = DecoderLlrp;
        settings.location = 7;
        settings.address = CString("127.0.0.1");
        settings.triggerTime = 200;
    }

    // Returns without waiting for the connection. Commands given to the fake before this call
    // therefore hold from the first message on.
    void Start(const CLlrp::STimings& timings = Quick())
    {
        // The new driver is built before reset deletes the old one, so for a moment both would
        // talk to the reader. Tests that start twice call driver.reset() first.
        driver.reset(new CLlrp(&queue, settings, port, timings));
    }

    // Started and through its configuration on connection k.
    void StartConfigured(int k = 1, const CLlrp::STimings& timings = Quick())
    {
        Start(timings);
        // The fake prints the line when the request arrives, but the driver counts as connected
        // only after it has handled the answer, so both have to be awaited.
        ASSERT_TRUE(fake.WaitForCount("MSG " + std::to_string(k) + " START_ROSPEC 202", 1, 15000));
        ASSERT_TRUE(WaitFor([&] { return driver->isConnected(); }));
    }

    // The messages of connection k in order of arrival, without their prefix. The search starts
    // behind "MSG " and so finds the space after k however many digits it has: "MSG 1
    // DELETE_ROSPEC 102 ..." becomes "DELETE_ROSPEC 102 ...".
    std::vector<std::string> Received(int k)
    {
        std::vector<std::string> out;
        for (const std::string& line : fake.Lines("MSG " + std::to_string(k) + " "))
            out.push_back(line.substr(line.find(' ', 4) + 1));
        return out;
    }

    // Cuts off what the log puts in front of the text, so that whole lines can be compared, order
    // included.
    std::vector<std::string> HitLines()
    {
        std::vector<std::string> out;
        for (const std::string& line : CLogCapture::Lines())
        {
            const size_t at = line.find("HIT: (");
            if (at != std::string::npos)
                out.push_back(line.substr(at));
        }
        return out;
    }

    // The order of these members matters. The log comes first, so it is there before the fake and
    // the driver start and goes after them. The driver comes last, so if a test leaves it running,
    // it is destroyed while the fake can still answer and the queue still exists.
    CLogCapture log;
    CDuplexPeer fake{{"/usr/bin/node", kFake}};
    CEvents queue{1000};
    CDecoderSettings settings;
    int port = 0;
    std::unique_ptr<CLlrp> driver;
};
} // namespace

TEST_F(CLlrpTest, ItResetsTheReaderAndInstallsAndStartsOneRoSpec)
{
    StartConfigured();
    // The order is part of the check: old settings and ROSpecs go before the new one is added, and
    // it must be added and enabled before it can be started. ROSpecID 0 in the delete request
    // stands for every ROSpec.
    EXPECT_EQ(Received(1), (std::vector<std::string>{
                               R"(SET_READER_CONFIG 101 {"ResetToFactoryDefault":1})",
                               R"(DELETE_ROSPEC 102 {"ROSpecID":0})",
                               std::string("ADD_ROSPEC 201 ") + kAddRoSpecJson,
                               R"(ENABLE_ROSPEC 202 {"ROSpecID":123})",
                               R"(START_ROSPEC 202 {"ROSpecID":123})",
                           }));
    for (const char* text :
         {"run - IN", "LLRP-Q: 0", "LLRP-Q: 1", "checkConnectionStatus - IN", "clearConfiguration - IN",
          "resetConfigurationToFactoryDefaults - IN", "deleteAllROSpecs - IN", "addROSpec - IN",
          "enableROSpec - IN", "startROSpec - IN"})
        EXPECT_TRUE(CLogCapture::Contains(text)) << text;
    EXPECT_FALSE(CLogCapture::Contains("ERROR"));
}

TEST_F(CLlrpTest, AReportOfThreeTagsGivesThreeHitsInReportOrder)
{
    StartConfigured();
    const std::vector<std::string> epcs = {"300833b2ddd9014000000001", "300833b2ddd9014000000002",
                                           "300833b2ddd9014000000003"};
    const std::vector<unsigned long long> numbers = LlrpPeers::PythonTagNumbers(epcs);
    ASSERT_EQ(numbers.size(), 3u);
    ASSERT_TRUE(fake.Command("tags96 " + epcs[0] + "," + epcs[1] + "," + epcs[2]));
    const std::vector<CEvent> events = Drain(queue, 3);
    ASSERT_EQ(events.size(), 3u);
    // The passings are compared as a multiset, because the order in which they leave the queue is
    // not what is checked. The order within the report is checked on the HIT lines below.
    std::multiset<unsigned long long> got, want(numbers.begin(), numbers.end());
    for (const CEvent& event : events)
    {
        got.insert(event.passing.transponder);
        EXPECT_EQ(event.passing.hitCount, 1u);
        EXPECT_EQ(event.type, CEvent::Passing);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(HitLines(), (std::vector<std::string>{
                              "HIT: (EPC96;" + epcs[0] + ") => " + std::to_string(numbers[0]),
                              "HIT: (EPC96;" + epcs[1] + ") => " + std::to_string(numbers[1]),
                              "HIT: (EPC96;" + epcs[2] + ") => " + std::to_string(numbers[2]),
                          }));
}

TEST_F(CLlrpTest, AnEpc96AndAnEpcDataOfTheSameBytesAreOneTag)
{
    StartConfigured();
    const std::string epc = "e20000172211014718900cd1";
    const std::vector<unsigned long long> numbers =
        LlrpPeers::PythonTagNumbers({epc, "e2801160600002054e2b0a1a0b0c0d0e"});
    ASSERT_EQ(numbers.size(), 2u);
    ASSERT_TRUE(fake.Command("tags96 " + epc));
    // The second command repeats the first tag in the other EPC form. Both forms must lead to the
    // same number and the same passing, which then counts two hits, while the long EPC becomes a
    // tag of its own.
    ASSERT_TRUE(fake.Command("tagsdata " + epc + ",e2801160600002054e2b0a1a0b0c0d0e"));
    std::vector<CEvent> events = Drain(queue, 2);
    ASSERT_EQ(events.size(), 2u);
    // Sorted by hits, most first, so the tag that was read twice is at index 0 whichever passing
    // left the queue first.
    std::sort(events.begin(), events.end(),
              [](const CEvent& a, const CEvent& b) { return a.passing.hitCount > b.passing.hitCount; });
    EXPECT_EQ(events[0].passing.transponder, numbers[0]);
    EXPECT_EQ(events[0].passing.hitCount, 2u);
    EXPECT_EQ(events[1].passing.transponder, numbers[1]);
    // The second read of the shared tag writes no line of its own, so its only line shows the
    // EPC96 form that came first.
    EXPECT_EQ(HitLines(), (std::vector<std::string>{
                              "HIT: (EPC96;" + epc + ") => " + std::to_string(numbers[0]),
                              "HIT: (EPC;e2801160600002054e2b0a1a0b0c0d0e) => " + std::to_string(numbers[1]),
                          }));
}

TEST_F(CLlrpTest, TheSameTagTwoHundredAndFiftyTimesWritesTheHitLineThrice)
{
    StartConfigured();
    const std::string epc = "300833b2ddd9014000000001";
    ASSERT_TRUE(fake.Command("repeat 250 " + epc));
    const std::vector<CEvent> events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    // Thinning out the log must not touch the count: 250 reads are one passing with 250 hits,
    // though only three lines are written.
    EXPECT_EQ(events[0].passing.hitCount, 250u);
    EXPECT_EQ(HitLines().size(), 3u);
}

TEST_F(CLlrpTest, ATagWithoutAKnownEpcIsLoggedButRegistersNoHit)
{
    StartConfigured();
    // A TagReportData holding only an AntennaID, then a tag as a marker.
    ASSERT_TRUE(fake.Command("raw 043d000000110000000900f000078100ff"));
    // Sent on the same connection after the report without an EPC. Once its passing is here, that
    // report has been handled too.
    ASSERT_TRUE(fake.Command("tags96 000000000000000000000007"));
    const std::vector<CEvent> events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, LlrpPeers::PythonTagNumbers({"000000000000000000000007"}).at(0));
    // Half a second without another event shows that the unknown tag was not merely late.
    EXPECT_FALSE(WaitFor([&] { return queue.HasEvents(); }, 500));
    ASSERT_GE(HitLines().size(), 1u);
    // The line carries 65535 although no passing follows. It is the first one because the marker's
    // line was written after it.
    EXPECT_EQ(HitLines()[0], "HIT: (Unknown;) => 65535");
}

TEST_F(CLlrpTest, ABrokenReportKeepsTheTagsBeforeTheFault)
{
    StartConfigured();
    // Two tags, the second TagReportData running past the message.
    ASSERT_TRUE(fake.Command("raw 043d000000230000000900f000118d00000000000000000000000800f0002000000000"));
    const std::vector<CEvent> events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, LlrpPeers::PythonTagNumbers({"000000000000000000000008"}).at(0));
    // Only the fault and what follows it in that message are given up; the tag read before it has
    // already become a passing.
    EXPECT_EQ(CLogCapture::Count("rest dropped after 1 tags"), 1);
    // The connection stays in step: the next report is read.
    ASSERT_TRUE(fake.Command("tags96 00000000000000000000000e"));
    EXPECT_EQ(Drain(queue, 1).size(), 1u);
    EXPECT_TRUE(driver->isConnected());
    EXPECT_EQ(fake.Count("CONNECTED"), 1);
}

TEST_F(CLlrpTest, AReportArrivingBeforeAResponseIsKept)
{
    // Holding back the answer keeps the driver waiting inside its START_ROSPEC exchange. The
    // report then reaches it where a response is expected, and has to be put by instead of being
    // dropped or taken for an error.
    ASSERT_TRUE(fake.Command("hold START_ROSPEC"));
    Start();
    ASSERT_TRUE(fake.WaitForCount("MSG 1 START_ROSPEC", 1, 15000));
    ASSERT_TRUE(fake.Command("tags96 000000000000000000000009"));
    ASSERT_TRUE(fake.Command("release"));
    const std::vector<CEvent> events = Drain(queue, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, LlrpPeers::PythonTagNumbers({"000000000000000000000009"}).at(0));
    EXPECT_TRUE(driver->isConnected());
    EXPECT_EQ(fake.Count("CONNECTED"), 1);
}

TEST_F(CLlrpTest, ReportsSplitIntoBytesOrSharingAWriteAreRead)
{
    StartConfigured();
    // The message is built by the llrpjs library and not by the driver's own code, so a mistake in
    // the driver's reading cannot cancel itself out.
    const std::vector<std::string> built = LlrpPeers::Llrpjs(
        {R"(encode {"type":"RO_ACCESS_REPORT","id":5,"data":{"TagReportData":{"EPC_96":{"EPC":"00000000000000000000000a"}}}})"});
    ASSERT_EQ(built.size(), 1u);
    // One message spread over many small writes, then two messages in a single write: the driver
    // has to cut the stream by the length in each header and not by what one read returns.
    ASSERT_TRUE(fake.Command("bytewise " + built[0]));
    ASSERT_TRUE(fake.Command("repeat 2 00000000000000000000000b"));
    std::vector<CEvent> events = Drain(queue, 2);
    ASSERT_EQ(events.size(), 2u);
    // One hit against two tells the tags apart, so sorting by hits puts the first command's tag at
    // index 0.
    std::sort(events.begin(), events.end(),
              [](const CEvent& a, const CEvent& b) { return a.passing.hitCount < b.passing.hitCount; });
    const std::vector<unsigned long long> numbers =
        LlrpPeers::PythonTagNumbers({"00000000000000000000000a", "00000000000000000000000b"});
    EXPECT_EQ(events[0].passing.transponder, numbers.at(0));
    EXPECT_EQ(events[0].passing.hitCount, 1u);
    EXPECT_EQ(events[1].passing.transponder, numbers.at(1));
    EXPECT_EQ(events[1].passing.hitCount, 2u);
}

TEST_F(CLlrpTest, AnErrorMessageToAddRoSpecLeadsToANewConnection)
{
    ASSERT_TRUE(fake.Command("error ADD_ROSPEC"));
    Start();
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 15000));
    // The error stays set, so the second connection may have met it too by now.
    EXPECT_GE(CLogCapture::Count("ERROR: Received unexpected message: ADD_ROSPEC_RESPONSE"), 1);
    EXPECT_GE(CLogCapture::Count("ERROR: No response?"), 1);
    EXPECT_GE(CLogCapture::Count("ERROR: Closing connection and trying again ..."), 1);
    // The reader is cleared before the connection closes, and nothing is enabled.
    ASSERT_TRUE(fake.WaitForCount("CLOSED 1", 1, 15000));
    const std::vector<std::string> first = Received(1);
    // Three requests up to the failed ADD_ROSPEC, then the two that clear the reader. An
    // ENABLE_ROSPEC among them would mean that the driver went on after the error.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[3], R"(SET_READER_CONFIG 101 {"ResetToFactoryDefault":1})");
    EXPECT_EQ(first[4], R"(DELETE_ROSPEC 102 {"ROSpecID":0})");
    // Holds on later connections as well, since the fake goes on refusing the ROSpec.
    EXPECT_FALSE(driver->isConnected());
}

TEST_F(CLlrpTest, AFailedConnectionAttemptIsClearedClosedAndRetried)
{
    ASSERT_TRUE(fake.Command("status Failed_A_Client_Initiated_Connection_Already_Exists"));
    Start();
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 15000));
    ASSERT_TRUE(fake.WaitForCount("CLOSED 1", 1, 15000));
    // No ADD_ROSPEC: the driver learns from the first notification that it was refused, and only
    // clears the reader before it closes.
    EXPECT_EQ(Received(1), (std::vector<std::string>{R"(SET_READER_CONFIG 101 {"ResetToFactoryDefault":1})",
                                                     R"(DELETE_ROSPEC 102 {"ROSpecID":0})"}));
    EXPECT_GE(CLogCapture::Count("Connection attempt failed with status 2"), 1);
    ASSERT_TRUE(fake.Command("status Success"));
    // A later connection is configured in full.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            for (const std::string& line : fake.Lines("MSG "))
                if (line.find(" START_ROSPEC 202 ") != std::string::npos)
                    return true;
            return false;
        }));
    EXPECT_TRUE(WaitFor([&] { return driver->isConnected(); }));
}

TEST_F(CLlrpTest, StatusFailuresAreLoggedWithTheirCodeAndDescription)
{
    // The first case sends a description, and the log gives code and text. The second sends none
    // and gets the line for a failure without a code.
    struct SCase
    {
        const char* command;
        const char* line;
    } cases[] = {
        {"fail ENABLE_ROSPEC M_FieldError bad field", "ERROR: Value=101, description=bad field"},
        {"fail START_ROSPEC R_DeviceError", "ERROR: Failed without error code?"},
    };
    for (const SCase& c : cases)
    {
        ASSERT_TRUE(fake.Command(c.command));
        Start();
        EXPECT_TRUE(WaitFor([&] { return CLogCapture::Contains(c.line); })) << c.line;
        EXPECT_TRUE(
            WaitFor([&] { return CLogCapture::Contains("Closing connection and trying again ..."); }));
        EXPECT_TRUE(CLogCapture::Contains("checkStatus")) << c.line;
        // The driver has to be gone before the texts are cleared. Otherwise it could still write
        // lines of this case into the log of the next one, which would then pass on them.
        driver.reset();
        CLogCapture::ClearTexts();
    }
}

TEST_F(CLlrpTest, TwelveSilentWaitsSendOneKeepAliveAndNoAnswerReconnects)
{
    CLlrp::STimings timings = Quick();
    // Shorter than in Quick, as this test waits for a missing answer to run out, yet long enough
    // for a slow machine to answer the keep-alives before that.
    timings.transactMs = 3000;
    StartConfigured(1, timings);
    // The first START_ROSPEC belongs to the configuration; the second and third are keep-alives,
    // which send the same request again. Measuring between those two leaves out the time that
    // configuring takes.
    ASSERT_TRUE(fake.WaitForCount("MSG 1 START_ROSPEC", 2, 15000));
    const auto second = std::chrono::steady_clock::now();
    ASSERT_TRUE(fake.WaitForCount("MSG 1 START_ROSPEC", 3, 15000));
    const auto third = std::chrono::steady_clock::now();
    // Twelve receive waits of 50 ms lie between two keep-alives.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(third - second).count(), 12 * 50 - 20);
    EXPECT_EQ(CLogCapture::Count("keepAlive - IN"), 2);
    EXPECT_EQ(fake.Count("MSG 1 START_ROSPEC 202 {\"ROSpecID\":123}"), 3);
    // The next keep-alive finds no answer, so after about 600 ms of silence and 3000 ms of waiting
    // the driver gives up the link, well within the 15 seconds below.
    ASSERT_TRUE(fake.Command("answer off"));
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 15000));
    EXPECT_GE(CLogCapture::Count("ERROR: transact failed: no response within 3000 ms"), 1);
    EXPECT_TRUE(CLogCapture::Contains("LLRP-Q: 11"));
    EXPECT_TRUE(CLogCapture::Contains("LLRP-Q: 98"));
}

TEST_F(CLlrpTest, ADroppedConnectionIsTakenUpAgain)
{
    StartConfigured();
    ASSERT_TRUE(fake.Command("close"));
    // START_ROSPEC is the last step of the configuration, so seeing it on connection 2 shows that
    // the new link went through all of it.
    ASSERT_TRUE(fake.WaitForCount("MSG 2 START_ROSPEC 202", 1, 15000));
    EXPECT_TRUE(WaitFor([&] { return driver->isConnected(); }));
    ASSERT_TRUE(fake.Command("tags96 00000000000000000000000c"));
    EXPECT_EQ(Drain(queue, 1).size(), 1u);
}

TEST_F(CLlrpTest, AMalformedLengthEndsTheConnection)
{
    StartConfigured();
    // An LLRP header alone takes 10 bytes, so a length of 9 cannot be true. With it the start of
    // the next message is lost, and only a new connection brings the stream back in step.
    ASSERT_TRUE(fake.Command("raw 043d0000000900000001"));
    ASSERT_TRUE(fake.WaitForCount("CONNECTED 2", 1, 15000));
    EXPECT_GE(CLogCapture::Count("framing error: message length 9 outside 10 to 32768"), 1);
}

TEST_F(CLlrpTest, AMessageOfAnotherVersionIsSkipped)
{
    StartConfigured();
    // Unlike a bad length, a foreign version leaves the framing intact: the driver can step over
    // the 14 bytes and read the tag report behind them on the same connection.
    ASSERT_TRUE(fake.Command("raw 083e0000000e0000000100000000"));
    ASSERT_TRUE(fake.Command("tags96 00000000000000000000000d"));
    EXPECT_EQ(Drain(queue, 1).size(), 1u);
    EXPECT_EQ(CLogCapture::Count("LLRP message of version 2 skipped (14 bytes)"), 1);
    EXPECT_EQ(fake.Count("CONNECTED"), 1);
}

TEST_F(CLlrpTest, DeletingTheDriverClearsTheReaderBeforeClosing)
{
    StartConfigured();
    driver.reset();
    // The fake prints CLOSED after the messages of that connection, so from here on the list of
    // lines is complete.
    ASSERT_TRUE(fake.WaitForCount("CLOSED 1", 1, 15000));
    const std::vector<std::string> lines = fake.Lines("");
    std::vector<std::string> tail;
    // Other output of the fake is left out, so that the last three entries are the two clearing
    // requests and the close, in that order.
    for (const std::string& line : lines)
        if (line.compare(0, 4, "MSG ") == 0 || line.compare(0, 7, "CLOSED ") == 0)
            tail.push_back(line);
    ASSERT_GE(tail.size(), 3u);
    tail.erase(tail.begin(), tail.end() - 3);
    EXPECT_EQ(tail, (std::vector<std::string>{R"(MSG 1 SET_READER_CONFIG 101 {"ResetToFactoryDefault":1})",
                                              R"(MSG 1 DELETE_ROSPEC 102 {"ROSpecID":0})", "CLOSED 1"}));
    EXPECT_TRUE(CLogCapture::Contains("LLRP-Q: 100"));
    EXPECT_TRUE(CLogCapture::Contains("LLRP-Q: 101"));
    EXPECT_FALSE(CLogCapture::Contains("Failed to clear configuration?"));
}

TEST_F(CLlrpTest, ConcurrentDeletionDuringAnExchangeShutsItDownAtOnce)
{
    StartConfigured();
    ASSERT_TRUE(fake.Command("answer off"));
    CLlrp::STimings timings = Quick();
    // An exchange may now take a minute while clearing at shutdown gets only 200 ms. A deletion
    // that waited for the exchange to run out would be far over the limit checked below.
    timings.transactMs = 60000;
    timings.shutdownMs = 200;
    // Removes the configured driver first, so that the next one opens connection 2 and meets the
    // silent reader with its very first request.
    driver.reset();
    Start(timings);
    // At this point the driver has sent a request and is waiting for the answer, which is the
    // state the deletion has to break into.
    ASSERT_TRUE(fake.WaitForCount("MSG 2 SET_READER_CONFIG", 1, 15000));
    const auto before = std::chrono::steady_clock::now();
    driver.reset();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    EXPECT_LT(took, 30000);
    EXPECT_TRUE(CLogCapture::Contains("Failed to clear configuration?"));
    EXPECT_TRUE(fake.WaitForCount("CLOSED 2", 1, 15000));
}

TEST_F(CLlrpTest, AnUnreachableReaderIsTriedAgainAndAgain)
{
    // A port that was free a moment ago.
    settings.address = CString("127.0.0.1");
    // Replaces the fake's port, so the driver never reaches the fake. The test relies on nothing
    // listening on port 1.
    port = 1;
    Start();
    // Two of these lines are needed: one would only show that the first attempt failed, not that
    // another followed.
    EXPECT_TRUE(WaitFor(
        []
        { return CLogCapture::Count("ERROR: Connection error: cannot connect to 127.0.0.1:1 (-1)") >= 2; }));
    EXPECT_FALSE(driver->isConnected());
    EXPECT_TRUE(CLogCapture::Contains("LLRP-Q: 99"));
}

TEST_F(CLlrpTest, SlowWithTheRealWaitsItConfiguresAndKeepsTheReaderAlive)
{
    const auto before = std::chrono::steady_clock::now();
    // With the default timings at least a second passes before the configuration is through, and
    // the first keep-alive comes after twelve receive waits of one second. The checks allow 20 and
    // 50 ms less for the delay in noticing a line.
    Start(CLlrp::STimings());
    ASSERT_TRUE(fake.WaitForCount("MSG 1 START_ROSPEC", 1, 15000));
    const auto configured = std::chrono::steady_clock::now();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(configured - before).count(), 1000 - 20);
    ASSERT_TRUE(fake.WaitForCount("MSG 1 START_ROSPEC", 2, 30000));
    const auto keepAlive = std::chrono::steady_clock::now();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(keepAlive - configured).count(),
              12000 - 50);
    EXPECT_EQ(fake.Count("CONNECTED"), 1);
    driver.reset();
    EXPECT_TRUE(fake.WaitForCount("CLOSED 1", 1, 15000));
}

TEST_F(CLlrpTest, ALoopbackCaptureOfASessionDecodesInTsharkWithoutAMalformedPacket)
{
    // An array and not a pointer to a literal, because mkdtemp writes the name it has chosen over
    // the X characters.
    char folder[] = "/tmp/lw_llrp_capture_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/session.pcapng";
    const std::string p = std::to_string(port);
    // Refused connections to a free port mark points in the capture.
    const int probe = FreePort();
    ASSERT_GT(probe, 0);
    {
        CDuplexPeer capture{{"/usr/bin/python3", LW_TEST_DATA_DIR "/capture_loopback.py", file, "tcp", "port",
                             p, "or", "tcp", "port", std::to_string(probe)}};
        ASSERT_FALSE(capture.WaitForLine("Capturing on", 15000).empty()) << "dumpcap cannot capture on lo";
        // Done before the driver starts, so that the capture is known to be running and the
        // connection notification cannot be missed.
        ASSERT_TRUE(ProbeUntilCaptured(capture, probe));
        StartConfigured();
        ASSERT_TRUE(fake.Command("tags96 300833b2ddd9014000000001"));
        ASSERT_EQ(Drain(queue, 1).size(), 1u);
        driver.reset();
        ASSERT_TRUE(fake.WaitForCount("CLOSED 1", 1, 15000));
        // A second knock after the close: once it is counted, the packets before it are in the
        // file, and stopping loses none of the session.
        ASSERT_TRUE(ProbeUntilCaptured(capture, probe));
        // The capture must have ended, and its process be gone with this block, before tshark
        // reads the file.
        capture.Send("stop");
        ASSERT_FALSE(capture.WaitForLine("STOPPED", 15000).empty());
    }
    // The reader's port differs from run to run, so tshark has to be told to decode it as LLRP.
    const std::string read = "/usr/bin/tshark -r " + file + " -d tcp.port==" + p + ",llrp 2>/dev/null";
    EXPECT_EQ(LlrpPeers::Run(read + " -Y _ws.malformed", {}), std::vector<std::string>{});
    const std::vector<std::string> fields = LlrpPeers::Run(
        read +
            " -Y llrp -T fields -E separator=';' -E occurrence=f -e llrp.type -e llrp.id -e "
            "llrp.param.rospec_id "
            "-e llrp.param.priority -e llrp.param.cur_state -e llrp.param.rospec_start_trig_type "
            "-e llrp.param.rospec_stop_trig_type -e llrp.param.duration_trig -e llrp.param.antenna_count "
            "-e llrp.param.aispec_stop_trig_type -e llrp.param.inventory_spec_id -e llrp.param.protocol_id "
            "-e llrp.param.ro_report_trig -e llrp.param.n_2 -e llrp.rospec -e llrp.param.epc "
            "-e llrp.param.conn_status -e llrp.param.status_code",
        {});
    // One row per message in the order on the wire, 18 fields each, empty where a message lacks
    // the field. The first is the type, and a response has the type of its request plus 10, as in
    // 3 and 13. The ROSpecID 123 is in the third field when the ROSpec is added, but in the
    // fifteenth when it is enabled or started. A keep-alive would show as another pair of 22 and
    // 32.
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "63;0;;;;;;;;;;;;;;;0;", // the connection notification
                          "3;101;;;;;;;;;;;;;;;;", // factory reset
                          "13;101;;;;;;;;;;;;;;;;0",
                          "21;102;;;;;;;;;;;;;0;;;", // every ROSpec
                          "31;102;;;;;;;;;;;;;;;;0",
                          "20;201;123;0;0;0;0;0;1;0;1234;1;2;1;;;;", // the ROSpec
                          "30;201;;;;;;;;;;;;;;;;0",
                          "24;202;;;;;;;;;;;;;123;;;",
                          "34;202;;;;;;;;;;;;;;;;0",
                          "22;202;;;;;;;;;;;;;123;;;",
                          "32;202;;;;;;;;;;;;;;;;0",
                          "61;1000;;;;;;;;;;;;;;300833b2ddd9014000000001;;",
                          "3;101;;;;;;;;;;;;;;;;", // cleared at the end
                          "13;101;;;;;;;;;;;;;;;;0",
                          "21;102;;;;;;;;;;;;;0;;;",
                          "31;102;;;;;;;;;;;;;;;;0",
                      }));
    RemoveTempFolder(folder);
}

TEST(CLlrpFactoryTest, ATypeEighteenSectionGetsTheLlrpDriver)
{
    CLogCapture log;
    CConfig config;
    ASSERT_TRUE(config.LoadAscii(CString("decoder_0 { type = 18; location = 7; address = \"127.0.0.1\"; }")));
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
    CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    ASSERT_EQ(GetDecoderCount(), 1);
    // The list holds decoders of several kinds, so the cast tells whether the factory built a
    // CLlrp for type 18.
    EXPECT_NE(dynamic_cast<CLlrp*>(decoderList.data[0]), nullptr);
    EXPECT_FALSE(CLogCapture::Contains("is not available yet"));
    // No reader is set up for this test, so the new driver has to report that it is not connected.
    EXPECT_FALSE(IsDecoderConnected(0));
    // Stops the driver and empties the global list, on which other tests count as well.
    DeleteDecoders();
    EXPECT_EQ(GetDecoderCount(), 0);
}
