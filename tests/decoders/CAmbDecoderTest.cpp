/*
 * Drives CAMB20Decoder and CAMB_P98 in two ways and checks the passings they queue, their
 * connected flag, their clock sample and the lines they log. The live tests send frames built by a
 * Python fake through a pseudo-terminal pair or a TCP port. The others give the driver a port that
 * does not exist and hand text straight to ParseLine, ParseRecord or HandleByte, so they need no
 * waiting. A live driver reads on its own thread, so those tests first bring it to connected with
 * Handshake or let DrainUntil wait for events, and destroy it before the last look at the queue.
 */
#include "common/decoders/CAMB20Decoder.h"
#include "common/decoders/CAMB_P98.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <memory>

namespace
{
// LW_TEST_DATA_DIR has to be a string literal: it is joined to the script name at compile time,
// with no operator between them.
const std::string kFake = std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR "/fake_line_decoder.py";

// The bytes of the named frames, from the fake decoder.
std::string Frames(const std::string& names)
{
    // The names are separated by spaces and become arguments of the fake, which prints its answer
    // as hexadecimal text.
    CPeerProcess fake(kFake + " frames " + names);
    std::string out, line;
    while (fake.Line(line))
    {
        // Two digits make one byte, so "0d0a" becomes a carriage return and a line feed. An odd
        // last digit is ignored, and a pair that does not start with a number makes std::stoi
        // throw, which fails the test.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            out += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Writes to one end of the pseudo-terminal pair.
class CPtyWriter
{
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. A failed open leaves -1 in m_fd, which Write and the destructor both check.
    explicit CPtyWriter(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~CPtyWriter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Write(const std::string& bytes)
    {
        // A partial write counts as a failure and the rest is not sent, so a true result means
        // that the whole frame sequence was handed over.
        return m_fd >= 0 && write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    int m_fd;
};

// Sends the status frame until the driver reports connected (up to 10 s).
bool Handshake(CPtyWriter& writer, CDecoder& driver, const std::string& status)
{
    for (int i = 0; i < 100; ++i)
    {
        // Sent again about every 100 ms, because the driver opens its port on its own thread and
        // may not be listening yet when the first frame goes out. That is also why the result of a
        // single write does not matter here.
        writer.Write(status);
        for (int j = 0; j < 10; ++j)
        {
            if (driver.isConnected())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

// Waits up to 10 s for the condition.
template <class F> bool WaitFor(F condition)
{
    // 3000 polls with 10 ms between them give up after about 30 s; a condition that holds returns
    // at once.
    for (int i = 0; i < 3000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look, for a condition that came true during the last sleep.
    return condition();
}

// Collects events until at least the wanted number has arrived or WaitFor gives up. The result can
// be shorter or longer than asked for, so callers assert its size before they index it.
std::vector<CEvent> DrainUntil(CEvents& queue, unsigned want)
{
    std::vector<CEvent> events;
    WaitFor([&] {
        CEvent event;
        // Empties the queue on each poll. The vector lives outside the lambda, so events from
        // earlier polls are kept and counted too.
        while (queue.Pop(event))
            events.push_back(event);
        return events.size() >= want;
    });
    return events;
}

// Location 7 and timeline 1 are arbitrary marks that the tests look for again in the decoderInfo
// of the events.
CDecoderSettings Settings(int type, const std::string& address)
{
    CDecoderSettings settings;
    settings.type = type;
    settings.location = 7;
    settings.timeline = 1;
    settings.address = CString(address.c_str());
    return settings;
}
} // namespace

TEST(CAMB20DecoderTest, LinesOverAPseudoTerminal)
{
    CLogCapture log;
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CPtyWriter writer(pty.a);
    // Declared before the driver, which is given its address. Locals are destroyed in reverse
    // order, so the queue outlives the driver even when an assertion leaves the test early.
    CEvents queue(100);
    std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, Settings(6, pty.b), CAMB20Decoder::Serial));
    ASSERT_TRUE(Handshake(writer, *driver, Frames("amb_status")));

    // Four frames but two events: the time line and the passing without hits put nothing in the
    // queue.
    ASSERT_TRUE(writer.Write(Frames("amb_time amb_at_passing amb_dollar_no_hits amb_dollar_passing")));
    std::vector<CEvent> events = DrainUntil(queue, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].passing.transponder, 7u);
    EXPECT_EQ(events[0].passing.hitCount, 5u);
    EXPECT_EQ(events[1].passing.transponder, 255u);
    EXPECT_EQ(events[1].passing.hitCount, 3u);
    for (const CEvent& event : events)
    {
        EXPECT_EQ(event.type, CEvent::Passing);
        EXPECT_EQ(event.decoderInfo.decoderType, 6u);
        EXPECT_EQ(event.decoderInfo.location, 7u);
        EXPECT_EQ(event.decoderInfo.timeline, 1u);
        EXPECT_NE(event.time, 0u);
    }
    EXPECT_TRUE(WaitFor([&] { return driver->isConnected(); }));

    ASSERT_TRUE(writer.Write(Frames("amb_tab amb_bad_status")));
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Count("ERROR: Received invalid data: #abcde") == 1; }));
    // Needs no wait of its own: the tab (byte 9) was sent ahead of the bad status, whose log line
    // has already been seen.
    EXPECT_EQ(CLogCapture::Count("ERROR: Received byte ignored: 9"), 1);
    // The flag falls just after the line is logged.
    EXPECT_TRUE(WaitFor([&] { return !driver->isConnected(); }));
    ASSERT_TRUE(Handshake(writer, *driver, Frames("amb_status")));
    ASSERT_TRUE(writer.Write(Frames("amb_overlong amb_junk")));
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Count("ERROR: Received invalid data: xyz") == 1; }));
    EXPECT_EQ(CLogCapture::Count("ERROR: Received data ignored"), 1);
    // The 201st byte started a new line that the next line end closed.
    EXPECT_EQ(CLogCapture::Count("ERROR: Received invalid data: 9xyz"), 0);
    // With the driver gone nothing can be added any more, so an empty queue now shows that the
    // damaged input produced no event.
    driver.reset();
    CEvent extra;
    EXPECT_FALSE(queue.Pop(extra));
}

TEST(CAMB20DecoderTest, TimeOfDayPassingIsAClockSample)
{
    CManualRaceClock clock;
    clock.Set(1000000000000ull);
    CEvents queue(10);
    // No port: the driver's thread only retries opening it.
    std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, Settings(6, "/nonexistent/tty"), 0));
    driver->SetClock(&clock);
    // Reads as transponder 07, time 12:03:00, hundredths 15 and hit count 05.
    std::string line = "@071203001505";
    driver->ParseLine(line);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(driver->GetClockSamples(), 1);
    // PC time minus decoder time: 12:03:00.15 is 43380150 ms into the day, so the offset is
    // 999956619850. Adding the decoder time back gives the PC time expected for the event below.
    EXPECT_EQ(driver->GetClockOffset(), 1000000000000ll - (12 * 3600000ll + 3 * 60000ll + 0 + 150));
    CEvent event;
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.time, 1000000000000ull);
    EXPECT_TRUE(driver->isConnected());
}

TEST(CAMB20DecoderTest, PassingLinesWithACharacterThatIsNoDigitOfItsFieldAreDropped)
{
    struct SCase
    {
        const char* line;
        unsigned long long transponder; // 0: dropped with the log line
        unsigned int hits;
    };
    // After the "$", characters 5 to 10 are the transponder and 19 to 20 the hit count, both
    // hexadecimal: 0000FF is 255 and 03 is 3. The "@" lines are decimal. One literal is split
    // after \x7f because the digits behind it would otherwise be read as part of the escape.
    const SCase cases[] = {
        {"$12340000FF0000EA60035678", 255, 3},
        {"$00000000ff0000ea60035678", 255, 3}, // lower case is hexadecimal too
        {"$abcD0000FF0000EA6003eF09", 255, 3},
        {"@071203001505", 7, 5},
        // Any character that is no digit of the field's base, below "0" too:
        // skipping it would shift the digits after it into another value.
        {"$0000000FF0000EA60&3Aa600", 0, 0},
        {"$12340 00FF0000EA60035678", 0, 0},
        {"$1234/000FF0000EA60035678", 0, 0},
        {"$12340000FF-000EA60035678", 0, 0},
        {"$12340000FF0000EA6.035678", 0, 0},
        {"$12340000FF0000EA60\t35678", 0, 0},
        {"$1234G000FF0000EA60035678", 0, 0},
        {"$12340000FG0000EA60035678", 0, 0},
        {"$12340000FF000:EA60035678", 0, 0},
        {"$12340000FF0000EA6z035678", 0, 0},
        {"$12340000FF0000EA600x5678", 0, 0},
        // The same in the positions that are not read (1-4 and 21-24): a line
        // damaged there may be damaged where nothing shows it.
        {"$zz!z0000ff0000ea6003....", 0, 0},
        {"$ &:.0000FF0000EA60035678", 0, 0},
        {"$12340000FF0000EA6003 -/G", 0, 0},
        {"$G2340000FF0000EA60035678", 0, 0},
        {"$123g0000FF0000EA60035678", 0, 0},
        {"$12:40000FF0000EA60035678", 0, 0},
        {"$12340000FF0000EA6003Z678", 0, 0},
        {"$12340000FF0000EA600356x8", 0, 0},
        {"$12340000FF0000EA6003567G", 0, 0},
        {"$12340000FF0000EA6003567 ", 0, 0},
        {"$12340000FF0000EA6003\x7f" "678", 0, 0},
        {"@07120300150x", 0, 0},
        {"@07120:001505", 0, 0},
        {"@071203 01505", 0, 0},
        {"@0712030015 5", 0, 0},
        {"@0 1203001505", 0, 0},
        {"@0-1203001505", 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        CLogCapture log;
        CEvents queue(10);
        std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, Settings(6, "/nonexistent/tty"), 0));
        // Connects the driver first, so that the cleared flag after a damaged line is a real
        // change and not the initial state.
        std::string status = "#abcd";
        driver->ParseLine(status);
        ASSERT_TRUE(driver->isConnected());
        std::string line = c.line;
        driver->ParseLine(line);
        EXPECT_TRUE(line.empty());
        CEvent event;
        if (c.transponder)
        {
            ASSERT_TRUE(queue.Pop(event));
            EXPECT_EQ(event.passing.transponder, c.transponder);
            EXPECT_EQ(event.passing.hitCount, c.hits);
            EXPECT_TRUE(driver->isConnected());
            EXPECT_EQ(CLogCapture::Count("Invalid line"), 0);
        }
        else
        {
            EXPECT_FALSE(queue.Pop(event));
            EXPECT_FALSE(driver->isConnected());
            // The log line must quote the whole line as received, with the damaged character in
            // it.
            EXPECT_EQ(CLogCapture::Count(std::string("ERROR: Invalid line: ") + c.line), 1);
        }
    }
}

// The driver starts unconnected here. A good time line therefore has to set the flag by itself and
// give one clock sample, while a damaged one does neither.
TEST(CAMB20DecoderTest, TimeLinesWithACharacterThatIsNoDigitAreDropped)
{
    struct SCase
    {
        const char* line;
        bool sample;
    };
    const SCase cases[] = {
        {"@12345600", true}, {"@1234560.", false}, {"@12:45600", false}, {"@ 2345600", false}, {"@1234/600", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        CLogCapture log;
        CEvents queue(10);
        std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, Settings(6, "/nonexistent/tty"), 0));
        std::string line = c.line;
        driver->ParseLine(line);
        EXPECT_TRUE(line.empty());
        EXPECT_EQ(driver->GetClockSamples(), c.sample ? 1 : 0);
        EXPECT_EQ(driver->isConnected(), c.sample);
        EXPECT_EQ(CLogCapture::Count(std::string("ERROR: Invalid line: ") + c.line), c.sample ? 0 : 1);
    }
}

TEST(CAMB20DecoderTest, LinesOverTcp)
{
    CLogCapture log;
    CPeerProcess fake(kFake + " tcp amb_status amb_at_passing amb_dollar_passing");
    std::string line;
    ASSERT_TRUE(fake.Line(line));
    // rfind with position 0 tests for a prefix. The number after these five characters is the port
    // the fake listens on, which is known only once it runs.
    ASSERT_EQ(line.rfind("PORT ", 0), 0u);
    CDecoderSettings settings = Settings(6, "127.0.0.1");
    settings.port = std::stoi(line.substr(5));
    CEvents queue(100);
    std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, settings, CAMB20Decoder::Network));
    std::vector<CEvent> events = DrainUntil(queue, 2);
    driver.reset();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].passing.transponder, 7u);
    EXPECT_EQ(events[1].passing.transponder, 255u);
    EXPECT_EQ(CLogCapture::Count("Connected to 127.0.0.1:" + std::to_string(settings.port)), 1);
    // Read after the driver has been destroyed, so waiting for the fake's closing line cannot hold
    // up a connection still in use.
    EXPECT_TRUE(fake.Line(line));
    EXPECT_EQ(line, "DONE");
}

TEST(CAMB_P98Test, RecordsOverAPseudoTerminal)
{
    CLogCapture log;
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CPtyWriter writer(pty.a);
    CEvents queue(100);
    std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, Settings(9, pty.b)));
    // Bytes outside a frame are dropped without a word.
    ASSERT_TRUE(Handshake(writer, *driver, Frames("p98_junk p98_status")));
    // Six records, of which the first and the last are good. The last one shows that the reader
    // finds its way back after a record that was cut off.
    ASSERT_TRUE(writer.Write(Frames("p98_passing p98_repeat p98_six_items p98_bad_crc p98_cut p98_after_cut")));
    std::vector<CEvent> events = DrainUntil(queue, 2);
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Count("Wrong number of items: 6") == 1; }));
    ASSERT_TRUE(writer.Write(Frames("p98_other")));
    // Records are handled in order, so once this one has cleared the flag the earlier ones have
    // been dealt with.
    EXPECT_TRUE(WaitFor([&] { return !driver->isConnected(); }));
    driver.reset();
    CEvent extra;
    // Picks up anything that came after the first two events; a surplus event then fails the size
    // check below.
    while (queue.Pop(extra))
        events.push_back(extra);

    // The repeated record, the short one, the damaged one (after matching
    // CRCs) and the cut one give nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].passing.transponder, 1234u);
    EXPECT_EQ(events[0].passing.hitCount, 3u);
    EXPECT_EQ(events[1].passing.transponder, 1235u);
    EXPECT_EQ(events[1].passing.hitCount, 4u);
    for (const CEvent& event : events)
    {
        EXPECT_EQ(event.decoderInfo.decoderType, 9u);
        EXPECT_EQ(event.decoderInfo.location, 7u);
    }
    EXPECT_EQ(CLogCapture::Count("SOR_REPEAT, ignore"), 1);
    EXPECT_EQ(CLogCapture::Count("ERROR: Invalid CRC"), 1);
    EXPECT_EQ(CLogCapture::Count("ERROR: Failed to open serial port"), 0);
}

TEST(CAMB_P98Test, FractionIsADecimalFractionOfASecond)
{
    struct SCase
    {
        const char* time;
        unsigned long long ms;
    };
    // The digits after the point are decimal places, not a count of milliseconds: "12.5" is 500 ms
    // and "12.05" is 50 ms. Places beyond the third are cut off, not rounded, so "12.3456" gives
    // 345 ms.
    const SCase cases[] = {{"12.5", 12500}, {"12.345", 12345}, {"12.3456", 12345}, {"12", 12000}, {"12.05", 12050}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.time);
        CManualRaceClock clock;
        const unsigned long long pc = 1000000000000ull;
        CEvents queue(10);
        std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, Settings(9, "/nonexistent/tty")));
        driver->SetClock(&clock);
        // Records without a valid CRC item: the check never trusted, they pass.
        clock.Set(pc);
        driver->ParseRecord("@\t1\t2\t5\t12.000\t1\t6\tx0000");
        // Moves the PC clock by the same amount as the decoder time. For "12.5" both advance 500
        // ms, the offset stays at pc - 12000, and the event falls on pc + 500.
        clock.Set(pc + (c.ms - 12000));
        driver->ParseRecord(std::string("@\t1\t2\t5\t") + c.time + "\t1\t6\tx0000");
        CEvent first, second;
        ASSERT_TRUE(queue.Pop(first));
        ASSERT_TRUE(queue.Pop(second));
        // The same offset twice: the decoder time maps to the PC time exactly.
        EXPECT_EQ(second.time, pc + (c.ms - 12000));
    }
}

TEST(CAMB_P98Test, TimeItemsThatDoNotFitAreDropped)
{
    struct SCase
    {
        const char* time;
        bool fits;
        unsigned long long ms;
    };
    // Accepted times run from 0 to 9223372036854775807 ms, the largest signed 64-bit value; one
    // millisecond more is refused. Text that is no number counts as 0 seconds, and a signed
    // fraction is subtracted: "12.-5" is 12000 - 50, while "0.-5" falls below zero.
    const SCase cases[] = {
        {"0.5", true, 500},
        {"12.-5", true, 11950},
        {"abc.5", true, 500},
        {"9223372036854775.807", true, 9223372036854775807ull},
        {"9223372036854775.808", false, 0},
        {"9223372036854776", false, 0},
        {"35555555555555555", false, 0},
        // Past 64 bits: no longer wrapped into some small time.
        {"18446744073709551617.000", false, 0},
        {"-5.000", false, 0},
        {"0.-5", false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.time);
        CLogCapture log;
        CManualRaceClock clock;
        const unsigned long long pc = 1000000000000ull;
        clock.Set(pc);
        CEvents queue(10);
        std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, Settings(9, "/nonexistent/tty")));
        driver->SetClock(&clock);
        driver->ParseRecord(std::string("@\t1\t2\t5\t") + c.time + "\t1\t6\tx0000");
        CEvent event;
        if (c.fits)
        {
            ASSERT_TRUE(queue.Pop(event));
            EXPECT_EQ(event.passing.transponder, 5u);
            // The subtraction is unsigned and wraps for the largest time; the cast turns it back
            // into the negative offset, which still fits in 64 bits.
            EXPECT_EQ(driver->GetClockOffset(), static_cast<long long>(pc - c.ms));
            EXPECT_EQ(CLogCapture::Count("Time out of range"), 0);
        }
        else
        {
            EXPECT_FALSE(queue.Pop(event));
            // A refused time must not reach the clock either, or it would shift the times of later
            // passings.
            EXPECT_EQ(driver->GetClockSamples(), 0);
            EXPECT_EQ(CLogCapture::Count(std::string("ERROR: Time out of range: ") + c.time), 1);
        }
    }

    // The smallest such frame on the line.
    CLogCapture log;
    CEvents queue(10);
    std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, Settings(9, "/nonexistent/tty")));
    // Goes through HandleByte to cover the framing as well: byte 1 opens the frame, the carriage
    // return closes it, and tabs separate the items, several of them empty.
    for (unsigned char b : std::string("\x01@\t\t\t1\t35555555555555555\t\t1\r"))
        driver->HandleByte(b);
    CEvent event;
    EXPECT_FALSE(queue.Pop(event));
    EXPECT_EQ(CLogCapture::Count("ERROR: Time out of range: 35555555555555555"), 1);
}

TEST(CAMB_P98Test, ShortRecordsCountAsCrcMismatches)
{
    CLogCapture log;
    CEvents queue(10);
    std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, Settings(9, "/nonexistent/tty")));
    driver->ParseRecord("#ab");
    EXPECT_EQ(CLogCapture::Count("ERROR: Invalid CRC"), 1);
    // No CRC has matched on this driver yet, so the mismatch is logged but the record still counts
    // as a sign of life.
    EXPECT_TRUE(driver->isConnected());
    driver->ParseRecord("");
    EXPECT_EQ(CLogCapture::Count("ERROR: Message was empty?"), 1);
}
