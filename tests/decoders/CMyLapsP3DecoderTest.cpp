/*
 * Runs the P3 decoder driver against a Python fake over TCP or a pseudo terminal and compares the
 * events the driver queued with what the fake says it sent. The fake is started first and
 * announces itself with a PORT or READY line; only then is the driver built, so there is something
 * to connect to. ReadReport blocks until the fake has given its verdict, Drain then collects the
 * events, and CheckPassings matches the two by passing number. The last test uses no fake and
 * writes records into the terminal itself.
 */
#include "common/decoders/CMyLapsP3Decoder.h"
#include "common/decoders/CP3Record.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/FakePeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace
{
const char* kFake = LW_TEST_DATA_DIR "/fake_p3_decoder.py";
const long long kOffsetMs = 3600000; // the fake decoder's clock runs an hour behind

// One SENT line without its leading passing number, which becomes the key in the multimap. The
// other four values are read in the order of the fields.
struct SSent
{
    unsigned long long transponder;
    unsigned long long decoderMs;
    unsigned int hits;
    unsigned int flags;
};

// Reads the fake's report up to its RESULT line.
std::string ReadReport(CPeerProcess& fake, std::multimap<unsigned int, SSent>& sent)
{
    std::string line;
    // Line() returning false ends the loop, and the "no result" returned then fails the callers'
    // comparison with "ok".
    while (fake.Line(line))
    {
        if (line.rfind("SENT ", 0) == 0)
        {
            std::istringstream in(line.substr(5));
            unsigned int number;
            SSent s;
            in >> number >> s.transponder >> s.decoderMs >> s.hits >> s.flags;
            // A multimap keeps both entries when a number is sent twice, so the size check in
            // CheckPassings can notice the repeat.
            sent.emplace(number, s);
        }
        else if (line.rfind("RESULT ", 0) == 0)
            return line.substr(7);
    }
    return "no result";
}

// Pops what the driver has queued, waiting up to 10 s for at least want events.
std::vector<CEvent> Drain(CEvents& queue, unsigned want)
{
    std::vector<CEvent> events;
    for (int i = 0; i < 1000; ++i)
    {
        CEvent event;
        while (queue.Pop(event))
            events.push_back(event);
        // Checked after the queue has been emptied, so more than want events can come back. After
        // the time-out the shorter list is returned without a failure; callers have to check the
        // contents.
        if (events.size() >= want)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events;
}

// Expects one FlagStart and each passing from first to last exactly once, in whatever order. A
// failed ASSERT leaves only this function, and the calling test carries on.
void CheckPassings(const std::vector<CEvent>& events, const std::multimap<unsigned int, SSent>& sent,
                   unsigned int first, unsigned int last)
{
    std::map<unsigned int, int> seen;
    int flags = 0;
    for (const CEvent& event : events)
    {
        if (event.type == CEvent::FlagStart)
        {
            ++flags;
            continue;
        }
        ASSERT_EQ(event.type, CEvent::Passing);
        const unsigned int number = event.decoderInfo.passingNumber;
        ++seen[number];
        auto it = sent.find(number);
        // Has to stop here when the number is unknown, because the lines below dereference the
        // iterator.
        ASSERT_NE(it, sent.end()) << "invented passing " << number;
        EXPECT_EQ(event.passing.transponder, it->second.transponder) << number;
        EXPECT_EQ(event.passing.hitCount, it->second.hits) << number;
        EXPECT_EQ(event.decoderInfo.decoderType, 3u);
        EXPECT_EQ(event.decoderInfo.location, 7u);
        // Only bit 0 of the flags decides the note: 1 and 3 give "B!", 2 gives an empty note.
        EXPECT_EQ(event.note, CString((it->second.flags & 1) ? "B!" : ""));
        // Decoder time plus the clock offset the time records taught.
        const long long expected = static_cast<long long>(it->second.decoderMs) + kOffsetMs;
        // A decoderMs of 1000 must arrive as 3601000, give or take 300 ms.
        EXPECT_NEAR(static_cast<double>(event.time), static_cast<double>(expected), 300.0) << number;
    }
    for (unsigned int n = first; n <= last; ++n)
        EXPECT_EQ(seen[n], 1) << "passing " << n;
    // The loop above has added a zero entry for each missing number, so a size that is too large
    // means a passing outside the range. For 101 to 114 the size must be 14.
    EXPECT_EQ(seen.size(), last - first + 1);
    // Asked once: nothing was sent twice.
    EXPECT_EQ(sent.size(), last - first + 1);
    EXPECT_EQ(flags, 1);
}

// The port is 0 for serial drivers, whose address is the terminal's path. With last at 100, the
// driver treats 101 as the next passing it is owed.
CDecoderSettings Settings(int type, const std::string& address, int port, unsigned int last)
{
    CDecoderSettings settings;
    settings.type = type;
    settings.location = 7;
    settings.address = CString(address.c_str());
    settings.port = port;
    settings.lastPassingNumber = last;
    return settings;
}
} // namespace

TEST(CMyLapsP3DecoderTest, NetworkSessionGapsFaultsAndWatchdogReconnect)
{
    CLogCapture log;
    CPeerProcess fake(std::string("/usr/bin/python3 ") + kFake + " tcp 2 " + std::to_string(kOffsetMs) + " 100");
    std::string line;
    ASSERT_TRUE(fake.Line(line));
    // Checked before the number is parsed, since std::stoi throws on text that is not a number.
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    const int port = std::stoi(line.substr(5));

    CEvents queue(1000);
    std::unique_ptr<CMyLapsP3Decoder> driver(
        new CMyLapsP3Decoder(&queue, Settings(3, "127.0.0.1", port, 100), 2, CMyLapsP3Decoder::Network));
    std::multimap<unsigned int, SSent> sent;
    EXPECT_EQ(ReadReport(fake, sent), "ok");
    // Fifteen events are the 14 passings 101 to 114 plus the FlagStart.
    const std::vector<CEvent> events = Drain(queue, 15);
    EXPECT_EQ(driver->GetLastPassingNumber(), 114u);
    driver.reset();

    CheckPassings(events, sent, 101, 114);
    EXPECT_EQ(CLogCapture::Count("ERROR: handleMessage error: CRC error"), 1);
    // Each gap must be requested once and with exact bounds. The first starts at 101 because the
    // settings gave 100 as the last passing number.
    EXPECT_EQ(CLogCapture::Count("NOTE: Requested passings 101...105"), 1);
    EXPECT_EQ(CLogCapture::Count("NOTE: Requested passings 109...110"), 1);
    EXPECT_EQ(CLogCapture::Count("NOTE: Requested passings 113...114"), 1);
    EXPECT_EQ(CLogCapture::Count("Checking watchdog status; 6"), 1);
    // The socket's idle time-out (10 s) may close the silent link before the
    // watchdog's eleventh step does; either way the link comes back.
    EXPECT_GE(CLogCapture::Count("P3 device doesn't response; Close connection!") +
                  CLogCapture::Count("Connection is not alive!"),
              1);
    EXPECT_EQ(CLogCapture::Count(" - decoder type = TranX"), 1);
    EXPECT_EQ(CLogCapture::Count("- AuxilaryOutput = 1"), 1);
    EXPECT_EQ(CLogCapture::Count("TOR_WATCHDOG"), 1);
}

TEST(CMyLapsP3DecoderTest, TranXOverAPseudoTerminal)
{
    CLogCapture log;
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    // The fake gets end a of the terminal pair and the driver end b. The pair is declared first,
    // so it outlives both of them.
    CPeerProcess fake(std::string("/usr/bin/python3 ") + kFake + " serial " + pty.a + " 1 " +
                      std::to_string(kOffsetMs) + " 100");
    std::string line;
    ASSERT_TRUE(fake.Line(line));
    ASSERT_EQ(line, "READY");

    CEvents queue(1000);
    CDecoderSettings settings = Settings(3, pty.b, 0, 100);
    std::unique_ptr<CMyLapsP3Decoder> driver(new CMyLapsP3Decoder(&queue, settings, 1, CMyLapsP3Decoder::Serial));
    std::multimap<unsigned int, SSent> sent;
    EXPECT_EQ(ReadReport(fake, sent), "ok");
    const std::vector<CEvent> events = Drain(queue, 13);
    // Has to be asked before the reset, while the driver still exists.
    EXPECT_TRUE(driver->isConnected());
    driver.reset();
    CheckPassings(events, sent, 101, 112);
    EXPECT_EQ(CLogCapture::Count("ERROR: handleMessage error: CRC error"), 1);
}

TEST(CMyLapsP3DecoderTest, ASilentDecoderIsReconnectedAndFirstContactRepeated)
{
    CLogCapture log;
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CPeerProcess fake(std::string("/usr/bin/python3 ") + kFake + " silent " + pty.a + " 2 0 0");
    std::string line;
    ASSERT_TRUE(fake.Line(line));
    ASSERT_EQ(line, "READY");
    CEvents queue(10);
    std::unique_ptr<CMyLapsP3Decoder> driver(
        new CMyLapsP3Decoder(&queue, Settings(4, pty.b, 0, 0), 2, CMyLapsP3Decoder::Serial));
    std::multimap<unsigned int, SSent> sent;
    // The fake's "ok" is the evidence for the second contact; the log counts below only show that
    // the watchdog stepped up to 10 and closed the link once.
    EXPECT_EQ(ReadReport(fake, sent), "ok");
    EXPECT_FALSE(driver->isConnected());
    driver.reset();
    EXPECT_EQ(CLogCapture::Count("Checking watchdog status; 6"), 1);
    EXPECT_EQ(CLogCapture::Count("Checking watchdog status; 10"), 1);
    EXPECT_EQ(CLogCapture::Count("P3 device doesn't response; Close connection!"), 1);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(CMyLapsP3DecoderTest, RequestLimits)
{
    CLogCapture log;
    CPeerProcess fake(std::string("/usr/bin/python3 ") + kFake + " tcp 2 0 100 limits");
    std::string line;
    ASSERT_TRUE(fake.Line(line));
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    CEvents queue(100);
    std::unique_ptr<CMyLapsP3Decoder> driver(new CMyLapsP3Decoder(
        &queue, Settings(3, "127.0.0.1", std::stoi(line.substr(5)), 100), 2, CMyLapsP3Decoder::Network));
    std::multimap<unsigned int, SSent> sent;
    EXPECT_EQ(ReadReport(fake, sent), "ok");
    const std::vector<CEvent> events = Drain(queue, 2);
    EXPECT_EQ(driver->GetLastPassingNumber(), 30001u);
    driver.reset();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(CLogCapture::Count("Do not request more than 1000 records!"), 1);
    EXPECT_EQ(CLogCapture::Count("NOTE: Requested passings 4000...5000"), 1);
    // Passing 20001 after 100 leaves a gap of 19900 numbers, which is above the limit and is
    // skipped. Passing 30001 then leaves 20002 to 30000, which is 9999 numbers and is still
    // requested.
    EXPECT_EQ(CLogCapture::Count("NOTE: Do not request passings 101...20000 (>10000)"), 1);
    EXPECT_EQ(CLogCapture::Count("NOTE: Requested passings 20002...30000"), 1);
}

TEST(CMyLapsP3DecoderTest, ASerialPortThatHungUpIsOpenedAgain)
{
    CLogCapture log;
    CPtyPair pty;
    ASSERT_TRUE(pty.Ready());
    CEvents queue(1000);
    std::unique_ptr<CMyLapsP3Decoder> driver(
        new CMyLapsP3Decoder(&queue, Settings(8, pty.b, 0, 0), 1, CMyLapsP3Decoder::Serial));
    // Writes the passing until it comes through (up to 10 s); true when it did.
    auto deliver = [&](unsigned int number) {
        CP3Record record = CP3Record::MakePassing(false, 1);
        record.SetValue(1, number, 4);
        record.SetValue(3, 500 + number, 4);
        record.SetValue(4, 1000000ull * number, 8);
        record.SetValue(6, 2, 2);
        const CByteArray bytes = record.ToBytes();
        // Fifty writes with 20 waits of 10 ms each make the 10 s. The record is written again each
        // round because bytes sent while the driver has no open port can be lost.
        for (int i = 0; i < 50; ++i)
        {
            // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test
            // process. A failed open just costs one round.
            const int fd = open(pty.a.c_str(), O_RDWR | O_NOCTTY);
            if (fd >= 0)
            {
                const ssize_t written = write(fd, bytes.data, bytes.count);
                (void)written;
                close(fd);
            }
            for (int j = 0; j < 20; ++j)
            {
                CEvent event;
                bool found = false;
                // Empties the queue even after a match. Late copies of passing 1 cannot satisfy
                // deliver(2), because the number is compared.
                while (queue.Pop(event))
                    found = found || event.decoderInfo.passingNumber == number;
                if (found)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return false;
    };
    ASSERT_TRUE(deliver(1));
    pty.Kill();
    // The driver must notice the hang-up before the terminal is started again, otherwise the test
    // would not prove that the port was reopened.
    for (int i = 0; i < 1000 && CLogCapture::Count("Connection is not alive!") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(CLogCapture::Count("Connection is not alive!"), 1);
    pty.Launch();
    ASSERT_TRUE(pty.Ready());
    EXPECT_TRUE(deliver(2));
    driver.reset();
}
