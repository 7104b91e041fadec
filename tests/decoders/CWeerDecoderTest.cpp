/*
 * Runs a CWeerDecoder against a pseudo-terminal pair: the test writes raw bytes into one end, the
 * driver reads the other as its serial port and puts passings into a queue that the test drains. A
 * frame is ff, a high byte with bit 0x40 set, and a low byte. The tests cover single frames and
 * rejected ones, a frame split by a pause, a burst, and a port that vanishes and returns. The
 * terminals must be ready before the driver starts, and the driver must be connected before
 * anything is written.
 */
#include "common/decoders/CWeerDecoder.h"

#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/PtyEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace
{
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_serial_decoders.py";

// The numbers are separated by spaces, and the script turns them into the bytes of their frames.
std::string Frames(const std::string& numbers) { return FakeBytes(kFake + " weer " + numbers); }

CDecoderSettings Settings(const std::string& address)
{
    CDecoderSettings settings;
    settings.type = DecoderWeer;
    settings.location = 7;
    settings.timeline = 2;
    settings.triggerTime = 100;
    settings.address = CString(address.c_str());
    return settings;
}

class CWeerDecoderTest : public ::testing::Test
{
protected:
    // The order matters: the driver's address is the link pty.b, which exists once the pair is
    // ready, and waiting for the connection keeps the first bytes of a test from being sent to a
    // port nobody reads yet.
    void SetUp() override
    {
        ASSERT_TRUE(pty.Ready());
        end.reset(new CPtyEnd(pty.a));
        driver.reset(new CWeerDecoder(&queue, Settings(pty.b), 100));
        ASSERT_TRUE(WaitFor([&] { return driver->isConnected(); }));
    }
    void TearDown() override { driver.reset(); }

    // The passings until want have come (up to 10 s), then whatever is left.
    std::vector<CEvent> Drain(unsigned want)
    {
        std::vector<CEvent> events;
        // The result of the wait is ignored, so after a timeout the caller gets what did arrive
        // and its own count check fails. One poll empties the queue, so more than want can come
        // back.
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
    // Declared before the driver, which holds a pointer to it: members are destroyed in reverse
    // order, so the queue outlives its user.
    CEvents queue{1000};
    std::unique_ptr<CPtyEnd> end;
    std::unique_ptr<CWeerDecoder> driver;
};
} // namespace

TEST_F(CWeerDecoderTest, FramesGiveTheirNumbersOrTheirLines)
{
    struct SCase
    {
        std::string bytes;
        unsigned long long number; // 0: no passing
        const char* line;          // null: nothing logged
    };
    // The number is the low four bits of the high byte followed by the low byte: 41 2c is 0x12C,
    // or 300, and ff 41 is 0xF41, or 3905. These literals become strings up to their first zero
    // byte, so a case with a 00 byte would need an explicit length.
    const SCase cases[] = {
        {"\xFF\x41\x2C", 300, nullptr},
        {"\xFF\x40\xFE", 0, "WEER: transponderId < 0xFF, q=2"},
        {"\xFF\x40\xFF", 0, "WEER: recover q=2"},
        {"\xFF\x0F\x2C", 0, nullptr},
        {"\xFF\xFF\x41", 3905, nullptr}, // the second 0xFF has bit 0x40: it is the high byte
    };
    // A new marker per case, starting at 1001, keeps one case's marker from being taken for a
    // repeat of the last one.
    unsigned long long marker = 1000;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.number);
        CLogCapture::ClearTexts();
        // A frame of its own after each case: once its passing is out, the case is done.
        ASSERT_TRUE(end->Write(c.bytes + Frames(std::to_string(++marker))));
        const std::vector<CEvent> events = Drain(c.number ? 2 : 1);
        std::vector<unsigned long long> numbers;
        for (const CEvent& event : events)
            numbers.push_back(event.passing.transponder);
        std::vector<unsigned long long> want;
        if (c.number)
            want.push_back(c.number);
        want.push_back(marker);
        // Both lists are sorted because the check is about which numbers came out, not in which
        // order.
        std::sort(numbers.begin(), numbers.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(numbers, want);
        // Counting the common prefix also catches a second or unexpected driver message, which the
        // check for the exact line would miss.
        EXPECT_EQ(CLogCapture::Count("WEER: "), c.line ? 1 : 0);
        if (c.line)
            EXPECT_EQ(CLogCapture::Count(c.line), 1);
        for (const CEvent& event : events)
        {
            EXPECT_EQ(event.type, CEvent::Passing);
            EXPECT_EQ(event.passing.hitCount, 1u);
            EXPECT_EQ(event.decoderInfo.decoderType, 5u);
            EXPECT_EQ(event.decoderInfo.timeline, 2u);
        }
    }
}

TEST_F(CWeerDecoderTest, AFrameInPiecesIsOneNumber)
{
    // 4f gives the high part 0xF and the later fe completes 0xFFE, which is 4094. A driver that
    // dropped its state between reads would lose the number.
    ASSERT_TRUE(end->Write("\xFF\x4F"));
    // A pause the driver reads through (it polls every 10 ms); the state carries over.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(end->Write("\xFE"));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, 4094u);
}

TEST_F(CWeerDecoderTest, ABurstOfFiftyTranspondersGivesOnePassingEach)
{
    std::string numbers;
    for (int n = 300; n < 350; ++n)
        numbers += std::to_string(n) + " ";
    ASSERT_TRUE(end->Write(Frames(numbers)));
    const std::vector<CEvent> events = Drain(50);
    std::map<unsigned long long, int> seen;
    for (const CEvent& event : events)
        seen[event.passing.transponder] += 1;
    // Fifty different numbers among fifty events means no number came twice, and the first and
    // last keys then pin the range to 300 to 349.
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(events.size(), 50u);
    EXPECT_EQ(seen.begin()->first, 300u);
    EXPECT_EQ(seen.rbegin()->first, 349u);
}

TEST_F(CWeerDecoderTest, AHungUpPortIsOpenedAgain)
{
    // The test's end is closed before the pair is ended, as it belongs to a terminal that is about
    // to go away.
    end.reset();
    pty.Kill();
    ASSERT_TRUE(WaitFor([&] { return !driver->isConnected(); }));
    // Waiting for a failed attempt while the links are gone proves that the driver keeps going
    // after an error, before the port comes back under the same path.
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("ERROR: Failed to open serial port ") >= 1; }));
    pty.Launch();
    ASSERT_TRUE(pty.Ready());
    ASSERT_TRUE(WaitFor([&] { return driver->isConnected(); }));
    // Opened anew because pty.a now leads to a different terminal.
    end.reset(new CPtyEnd(pty.a));
    ASSERT_TRUE(end->Write(Frames("777")));
    const std::vector<CEvent> events = Drain(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].passing.transponder, 777u);
}
