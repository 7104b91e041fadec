/*
 * Runs the serial decoder driver against a pseudo-terminal pair: the test writes lines into one
 * end, the driver opens the other and answers with queued events, remote commands, log texts and
 * its connected state. A Python script produces the bytes of the lines and also plays the LED
 * server. Lines with a device time are samples that tie the device clock to a manual clock, and
 * passings are mapped through them. The driver works beside the test, so checks wait for a result,
 * and a marker line sent last shows that the lines before it made no event.
 */
#include "common/decoders/CLWV2_Decoder.h"

#include "common/base/CCriticalSection.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/RemoteCommands.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/PtyEnd.h"

#include <gtest/gtest.h>

#include <time.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_serial_decoders.py";
const unsigned long long kNow = 1700000000000ull;

std::string V2(const std::string& args) { return FakeBytes(kFake + " " + args); }

struct SCommand
{
    int code;
    std::string text;
};
std::mutex g_commandsMutex;
std::vector<SCommand> g_commands;

// The sink takes no context, so commands go to a global list. The mutex is needed because the
// driver can call it while a test reads the list.
bool Capture(int code, const CString& text)
{
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    g_commands.push_back(SCommand{code, text.c_str()});
    return true;
}

std::vector<SCommand> Commands()
{
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    return g_commands;
}

CDecoderSettings Settings(const std::string& address)
{
    CDecoderSettings settings;
    settings.type = DecoderLapwrightV2;
    settings.location = 7;
    settings.timeline = 1;
    settings.address = CString(address.c_str());
    return settings;
}

// Shortens the pauses so that tests of retries and echoes end quickly. The test that measures the
// pauses leaves these out and takes the driver's own.
CLWV2_Decoder::STimings Fast()
{
    CLWV2_Decoder::STimings timings;
    timings.openRetryMs = 100;
    timings.echoTimeoutSeconds = 1;
    timings.byteGapMs = 1;
    return timings;
}

class CLWV2DecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.Ready());
        {
            std::lock_guard<std::mutex> hold(g_commandsMutex);
            g_commands.clear();
        }
        SetRemoteCommandSink(&Capture);
    }
    void TearDown() override
    {
        // The driver goes first, so it is not there to hand over a command while the sink is being
        // taken away.
        driver.reset();
        SetRemoteCommandSink(nullptr);
    }

    // The driver on the pty, woken and past its flush: an "E,0" line, which only connects,
    // until it is connected.
    void Start(const CDecoderSettings& settings, const CLWV2_Decoder::STimings& timings = Fast())
    {
        // The test end is open before the driver starts, so the wake-up bytes the driver writes
        // are not missed.
        end.reset(new CPtyEnd(pty.a));
        ASSERT_TRUE(end->IsOpen());
        driver.reset(new CLWV2_Decoder(&queue, settings, &raceState, timings));
        driver->SetClock(&clock);
        ASSERT_TRUE(end->ReadUntil("ARRRRRR"));
        const std::string hello = V2("event 0");
        ASSERT_TRUE(WaitFor([&] {
            end->Write(hello);
            return WaitFor([&] { return driver->isConnected(); }, 1);
        }));
    }

    // Returns as soon as enough events are there, so it can bring more than wanted, or fewer once
    // the wait runs out. Callers therefore check the exact number, and prove a line silent by
    // sending a line with a known event after it.
    std::vector<CEvent> Drain(unsigned want)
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
    CPtyPair pty;
    CEvents queue{1000};
    CManualRaceClock clock{kNow};
    CRaceState raceState;
    std::unique_ptr<CPtyEnd> end;
    std::unique_ptr<CLWV2_Decoder> driver;
};
} // namespace

TEST(CLWV2HexTest, ReadsHexAsTheByteArrayDoes)
{
    struct SCase
    {
        const char* text;
        unsigned long long value;
    };
    // An empty text is 0, a leading blank is skipped and lower case counts. Of more than 16 digits
    // the last 16 remain, so the leading 11 drops out of the 18-digit case.
    const SCase cases[] = {{"A1B2C3", 0xA1B2C3}, {"001F4A0", 0x1F4A0}, {" 05", 5}, {"abc", 0xABC},
                           {"", 0},           {"1122334455667788AB", 0x22334455667788ABull}};
    for (const SCase& c : cases)
        EXPECT_EQ(CLWV2_Decoder::hexToUInt64(CString(c.text)), c.value) << c.text;
}

TEST_F(CLWV2DecoderTest, APassingLineGivesOnePassingAtTheMappedMiddlePlusTheOffset)
{
    CDecoderSettings settings = Settings(pty.b);
    settings.msOffset = 250;
    Start(settings);
    ASSERT_TRUE(end->Write(V2("passing A1B2C3 05 001F4A0 001F7A0")));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    const CEvent& passing = events[0];
    EXPECT_EQ(passing.type, CEvent::Passing);
    // The first sample maps the middle, 0x1F4A0 and 0x1F7A0 halved, to now.
    EXPECT_EQ(passing.time, kNow + 250);
    EXPECT_EQ(passing.passing.transponder, 0xA1B2C3u);
    EXPECT_EQ(passing.passing.hitCount, 5u);
    EXPECT_EQ(passing.decoderInfo.decoderType, 2u);
    EXPECT_EQ(passing.decoderInfo.location, 7u);
    EXPECT_EQ(passing.decoderInfo.timeline, 1u);
    EXPECT_EQ(CLogCapture::Count("Set base clock 128544 "), 1);

    // Equal times give nothing; a last time before the first is a huge span.
    ASSERT_TRUE(end->Write(V2("passing A1B2C3 05 001F4A0 001F4A0") + V2("passing A1B2C3 05 001F7A0 001F4A0") +
                           V2("event 12")));
    const std::vector<CEvent> rest = Drain(1);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].type, CEvent::CompetitorData);
    // The span is unsigned: 128160 - 128928 is -768, which wraps to 2^64 - 768 and so fails the
    // length limit.
    EXPECT_EQ(CLogCapture::Count("Do not accept too long event; ponder=10597059, hitCount=5, "
                                 "TTL=18446744073709550848ms"),
              1);
    // Neither refused line may serve as a clock sample.
    EXPECT_EQ(CLogCapture::Count("Fine-tune base clock"), 0);
    EXPECT_TRUE(driver->isConnected());
}

TEST_F(CLWV2DecoderTest, AClockLineSamplesTheClockAndMakesNoEvent)
{
    Start(Settings(pty.b));
    ASSERT_TRUE(end->Write(V2("clock 128000")));
    // The sample has to be logged before the clock moves, or it could be taken at the later time.
    // The offset is kNow - 128000.
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("Set base clock 128000 -> 1699999872000") == 1; }));
    clock.Set(kNow + 1000);
    ASSERT_TRUE(end->Write(V2("clock 129000") + V2("event 12")));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CEvent::CompetitorData);
    EXPECT_EQ(CLogCapture::Count("Fine-tune base clock (129000): 1699999872000 -> 1699999872000 (diff=0)"), 1);
    EXPECT_EQ(driver->GetLinkMode(), CLWV2_Decoder::EventLines);
}

TEST_F(CLWV2DecoderTest, EventLinesGiveTheirEventsCommandsAndClockSamples)
{
    Start(Settings(pty.b));
    // A command, a time line, a competitor-data event stamped now, and a passing with its own
    // timeline; each line with a time is a clock sample.
    ASSERT_TRUE(end->Write(V2("event 500 0 7 3") + V2("event 10 128000") + V2("event 12") +
                           V2("event 11 129000 1234 5 3")));
    const std::vector<CEvent> events = Drain(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, CEvent::CompetitorData);
    EXPECT_EQ(events[0].time, kNow);
    EXPECT_EQ(events[0].decoderInfo.timeline, 1u);
    EXPECT_EQ(events[1].type, CEvent::Passing);
    // Transponders in event lines are decimal, while those in passing lines, such as A1B2C3, are
    // hex.
    EXPECT_EQ(events[1].passing.transponder, 1234u);
    EXPECT_EQ(events[1].passing.hitCount, 5u);
    // The line's own timeline 3 takes the place of the 1 from the settings, which the event
    // without one keeps.
    EXPECT_EQ(events[1].decoderInfo.timeline, 3u);
    EXPECT_EQ(events[1].decoderInfo.decoderType, 2u);
    // No msOffset, and the second sample moves the offset by half its difference.
    EXPECT_EQ(events[1].time, 129000 + (kNow - 128000 + kNow - 129000) / 2);
    const std::vector<SCommand> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    // In E,500,0,7,3 the 7 is the code and the 3 its text.
    EXPECT_EQ(commands[0].code, 7);
    EXPECT_EQ(commands[0].text, "3");
    EXPECT_EQ(CLogCapture::Count("Lanemate: E,500,0,7,3"), 1);
    EXPECT_EQ(CLogCapture::Count("Set base clock 128000 "), 1);
    EXPECT_EQ(CLogCapture::Count("Remote command 7 queued"), 1);
}

TEST_F(CLWV2DecoderTest, LinesWithoutATimeLeaveAFixedClockAndTheMappedPassingsAlone)
{
    Start(Settings(pty.b));
    for (int i = 0; i < 10; ++i)
    {
        clock.Set(kNow + 1000ull * i);
        const std::string time = std::to_string(128000 + 1000 * i);
        ASSERT_TRUE(end->Write(V2("clock " + time)));
        // The first sample is logged as "Set base clock 128000", later ones as "Fine-tune base
        // clock (129000)", hence the bracket from the second on. Waiting for each line pins it to
        // its own clock time.
        ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("base clock " + std::string(i ? "(" : "") + time) == 1; }));
    }
    ASSERT_TRUE(driver->IsClockFixed());
    // Three command lines over more than two seconds: taken as samples, they would re-base it.
    for (int i = 0; i < 3; ++i)
    {
        clock.Advance(1500);
        ASSERT_TRUE(end->Write(V2("event 500 0 7 3")));
        ASSERT_TRUE(WaitFor([&] { return Commands().size() == static_cast<size_t>(i + 1); }));
    }
    clock.Set(kNow + 84560);
    // A written time of 0 counts like a missing one: the event is stamped with the present time
    // and the clock is not sampled.
    ASSERT_TRUE(end->Write(V2("event 12 0") + V2("passing 00000A 01 0033E40 0033E60")));
    const std::vector<CEvent> events = Drain(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time, kNow + 84560);
    // 0x33E50 = 212560: 84560 ms after the first clock line.
    EXPECT_EQ(events[1].time, kNow + 84560);
    EXPECT_EQ(CLogCapture::Count("Re-base clock"), 0);
}

TEST_F(CLWV2DecoderTest, DamagedLinesAreRefusedAndChangeNothing)
{
    Start(Settings(pty.b));
    const char* damaged[] = {
        "E,5O0,0,2,3",               // a letter O for a zero: not a command
        "E,500,0,2,3,0,1",           // seven fields
        "E,12,1 2",                  // a blank inside a number
        "E,70000",                   // a type beyond 16 bits
        "E,99999999999999999999999", // beyond 64 bits
        "A1B2G3,05,001F4A0,001F7A0", // a G in a passing field
        "0001F4G0",                  // and in a clock line
    };
    std::string bytes;
    for (const char* line : damaged)
        bytes += V2(std::string("text '") + line + "'");
    ASSERT_TRUE(end->Write(bytes + V2("event 13 0 1")));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CEvent::Loop); // only the marker
    for (const char* line : damaged)
    {
        EXPECT_EQ(CLogCapture::Count(std::string("Received invalid data: ") + line), 1) << line;
        EXPECT_EQ(CLogCapture::Count(std::string("Lanemate: ") + line), 0) << line;
    }
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(CLogCapture::Count("base clock"), 0);
    EXPECT_EQ(driver->GetClockSamples(), 0);
    // A refused line is logged but leaves the link up, unlike an overlong line or an LED line in
    // the wrong mode.
    EXPECT_TRUE(driver->isConnected());
}

TEST_F(CLWV2DecoderTest, LongLinesAndControlBytes)
{
    Start(Settings(pty.b));
    const std::string longest(200, 'A');
    // 200 characters are still a line: its content is refused and the link stays. One more and the
    // line is thrown away unparsed and the driver reports itself disconnected.
    ASSERT_TRUE(end->Write(longest + "\n"));
    // The logger shortens long lines.
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("Received invalid data: " + longest.substr(0, 100)) == 1; }));
    EXPECT_TRUE(driver->isConnected());
    ASSERT_TRUE(end->Write(std::string(201, 'B') + "\n"));
    ASSERT_TRUE(WaitFor([&] { return !driver->isConnected(); }));
    EXPECT_EQ(CLogCapture::Count("ERROR: Received data ignored"), 1);
    EXPECT_EQ(CLogCapture::Count("Received invalid data: B"), 0);
    // A control byte is dropped and the line goes on.
    ASSERT_TRUE(end->Write(std::string("E,1\x07" "2\r")));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CEvent::CompetitorData);
    EXPECT_EQ(CLogCapture::Count("ERROR: Received byte ignored: 7"), 1);
    EXPECT_TRUE(driver->isConnected());
}

TEST_F(CLWV2DecoderTest, AClosedPortIsReopenedWokenAndTheClockFixedAnew)
{
    Start(Settings(pty.b));
    ASSERT_TRUE(end->Write(V2("clock 128000")));
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("Set base clock 128000 ") == 1; }));
    end.reset();
    pty.Kill();
    ASSERT_TRUE(WaitFor([&] { return !driver->isConnected(); }));
    // The failed attempts show that the driver noticed the loss and is retrying before the pair is
    // brought back.
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("ERROR: Failed to open serial port ") >= 1; }));
    pty.Launch();
    ASSERT_TRUE(pty.Ready());
    end.reset(new CPtyEnd(pty.a));
    ASSERT_TRUE(end->ReadUntil("ARRRRRR"));
    const std::string again = V2("clock 128000");
    // The line is repeated because what arrives before the driver's flush is lost, as in Start.
    ASSERT_TRUE(WaitFor([&] {
        end->Write(again);
        return WaitFor([] { return CLogCapture::Count("Set base clock 128000 ") >= 2; }, 1);
    }));
    // The first sample on the new port sets the clock afresh.
    const std::vector<std::string> texts = CLogCapture::Texts();
    // Finds the last failed open, since the log still holds the sample from the first port. The
    // first clock text after it must be a "Set" and not a fine-tuning.
    size_t reopened = 0;
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].find("Failed to open serial port") != std::string::npos)
            reopened = i;
    ASSERT_GT(reopened, 0u);
    std::string sample;
    for (size_t i = reopened; i < texts.size() && sample.empty(); ++i)
        if (texts[i].find("base clock") != std::string::npos)
            sample = texts[i];
    EXPECT_EQ(sample.find("Set base clock 128000 "), 0u) << sample;
    EXPECT_EQ(driver->GetLinkMode(), CLWV2_Decoder::EventLines); // kept across ports
    EXPECT_TRUE(driver->isConnected());
}

TEST_F(CLWV2DecoderTest, LedInAnotherModeIsAnErrorAndTheModeStays)
{
    Start(Settings(pty.b));
    // Start has already put the link into event-line mode, so LED is no longer accepted as a
    // greeting here.
    ASSERT_TRUE(end->Write(V2("text LED")));
    ASSERT_TRUE(WaitFor([&] { return !driver->isConnected(); }));
    EXPECT_EQ(CLogCapture::Count("LW_V2 LED Server ERROR:"), 1);
    EXPECT_EQ(CLogCapture::Count("Received: LED"), 1);
    EXPECT_EQ(CLogCapture::Count("LED server detected"), 0);
    EXPECT_EQ(driver->GetLinkMode(), CLWV2_Decoder::EventLines);
}

namespace
{
struct SLedLine
{
    // Epoch milliseconds of the line's first and last byte, from which the test works out the
    // pause between bytes.
    long long first;
    long long last;
    int bytes;
    std::string text;
};

// "LINE <first> <last> <bytes> <text>" lines of the LED fake up to "DONE".
std::vector<SLedLine> LedLines(CPeerProcess& fake)
{
    std::vector<SLedLine> lines;
    std::string line;
    while (fake.Line(line) && line != "DONE")
    {
        std::istringstream in(line);
        std::string word;
        SLedLine led;
        in >> word >> led.first >> led.last >> led.bytes;
        std::getline(in, led.text);
        if (!led.text.empty())
            led.text.erase(0, 1);
        lines.push_back(led);
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    // An empty field after the last comma is not returned, so a line with an empty group would
    // count six fields.
    while (std::getline(in, field, ','))
        fields.push_back(field);
    return fields;
}

// The LED line shows local time, so the epoch value is turned into local seconds of the day for
// the comparison.
int SecondOfDay(long long epochMs)
{
    const time_t seconds = static_cast<time_t>(epochMs / 1000);
    tm local;
    localtime_r(&seconds, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}
} // namespace

TEST_F(CLWV2DecoderTest, AnLedServerGetsTheRunEverySecondAndMustEchoIt)
{
    {
        CEnterScope hold(raceState, "test");
        raceState.runState = 4;
        raceState.lights = 302;
        raceState.lastFlaggingPoint = 2;
        // The index equals lastFlaggingPoint, which is why 106 shows up as the fifth field of the
        // line.
        raceState.flagStates.ElementAt(2) = CEvent::Type(106);
        raceState.group = CString("Juniors");
    }
    const std::string remaining = raceState.GetRemaining(false, false, false, false, false).c_str();
    CPeerProcess fake(kFake + " led " + pty.a + " 3 echo");
    CPtyEnd keepOpen(pty.a); // the pair stays up after the fake is gone
    driver.reset(new CLWV2_Decoder(&queue, Settings(pty.b), &raceState)); // the given pauses
    const std::vector<SLedLine> lines = LedLines(fake);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(WaitFor([&] { return driver->isConnected(); }));
    EXPECT_EQ(driver->GetLinkMode(), CLWV2_Decoder::LedServer);
    EXPECT_EQ(CLogCapture::Count("LED server detected"), 1);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i].text);
        const std::vector<std::string> fields = Fields(lines[i].text);
        ASSERT_EQ(fields.size(), 7u);
        ASSERT_EQ(fields[0].size(), 8u);
        const int shown = std::stoi(fields[0].substr(0, 2)) * 3600 + std::stoi(fields[0].substr(3, 2)) * 60 +
                          std::stoi(fields[0].substr(6, 2));
        const int sent = SecondOfDay(lines[i].first);
        // The time in the text may be up to two seconds older than the arrival of its first byte,
        // but not newer.
        EXPECT_TRUE(shown <= sent && sent - shown <= 2) << sent;
        EXPECT_EQ(fields[1], "4");
        EXPECT_EQ(fields[2], "302");
        EXPECT_EQ(fields[3], "2");
        EXPECT_EQ(fields[4], "106");
        EXPECT_EQ(fields[5], remaining);
        EXPECT_EQ(fields[6], "Juniors");
        // About 20 ms after every byte.
        const double gap = double(lines[i].last - lines[i].first) / (lines[i].bytes - 1);
        EXPECT_GE(gap, 15.0);
        EXPECT_LE(gap, 200.0);
        if (i > 0)
        {
            // Two lines may not fall into the same epoch second; the half-second floor also rules
            // out a pair sent just before and just after the second changes.
            EXPECT_GT(lines[i].first / 1000, lines[i - 1].first / 1000);
            EXPECT_GE(lines[i].first - lines[i - 1].first, 500);
        }
    }
    EXPECT_EQ(CLogCapture::Count("LW_V2 LED Server ERROR:"), 0);
    // The fake echoes no more: five seconds later the link counts as lost.
    EXPECT_TRUE(WaitFor([&] { return !driver->isConnected(); }, 15));
}

TEST_F(CLWV2DecoderTest, AWrongEchoIsLoggedAndDisconnects)
{
    CPeerProcess fake(kFake + " led " + pty.a + " 2 wrong");
    CPtyEnd keepOpen(pty.a);
    driver.reset(new CLWV2_Decoder(&queue, Settings(pty.b), &raceState, Fast()));
    const std::vector<SLedLine> lines = LedLines(fake);
    // A wrong echo does not stop the driver from sending: the second line still comes.
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("Received: X" + lines[0].text) == 1; }));
    EXPECT_GE(CLogCapture::Count("LW_V2 LED Server ERROR:"), 1);
    // The text begins with the time of day, so the error for the second line is not counted here.
    EXPECT_EQ(CLogCapture::Count("Expected: " + lines[0].text), 1);
    EXPECT_FALSE(driver->isConnected());
}
