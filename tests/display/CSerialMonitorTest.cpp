// The external lap counter on a pseudo-terminal pair made by socat in the test's folder: the
// counter writes to one end ("A"), Python reads the other ("B") and keeps every byte in a file.
// The race clock is stood still through its reader, in UTC, so that the lines are exact. Last,
// the main window makes and ends the counter with its client.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CSerialPort.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "display/CSerialMonitor.h"
#include "display/RaceClock.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Tests the lap counter's output over a real terminal device, with helper processes on the far
// side. CPtyPair starts socat and the Python reader, the counter writes to end "A" from its own
// thread, and the tests poll the reader's file through WaitFor() until the expected bytes are
// there. The fixture supplies the race state, the two texts and their lock, and these have to
// outlive the counter. WaitFor() looks every 10 ms and gives up with false after its limit, so a
// lost line becomes a failed check and not a hang.
bool WaitFor(const std::function<bool()>& condition, int ms = 15000)
{
    const long long until = MonotonicMs() + ms;
    while (!condition())
    {
        if (MonotonicMs() > until)
            return false;
        usleep(10000);
    }
    return true;
}

// 14:32:07 UTC on a fixed date.
unsigned long long StillClock(CRaceState&)
{
    // The reader gives milliseconds, so the seconds are widened before they are multiplied. The
    // extra 250 ms must not show: the lines still say 14:32:07.
    return static_cast<unsigned long long>(EpochSecondsFromUtcFields(2026, 6, 1, 14, 32, 7)) * 1000 + 250;
}

// The output is opened for appending and without a buffer. Unbuffered, the bytes are in the file
// as soon as they are read; appending, the reader goes on at the new end after ClearOutput() has
// cut the file to nothing, where a kept offset would leave a gap of zero bytes. O_NOCTTY keeps the
// pty from becoming the reader's controlling terminal. A read error, as when the other end has
// gone, ends the script.
const char* const kReader = "import os, sys\n"
                            "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY)\n"
                            "out = open(sys.argv[2], 'ab', buffering=0)\n"
                            "while True:\n"
                            "    try:\n"
                            "        data = os.read(fd, 4096)\n"
                            "    except OSError:\n"
                            "        break\n"
                            "    if not data:\n"
                            "        break\n"
                            "    out.write(data)\n";

// Starts a program with its output thrown away and returns its pid, or -1 when fork() fails, which
// End() takes as nothing to end. The pointers lead into the strings of "args", which stay alive
// through the call, and execvp() needs the null at the end. The list is built before fork(), so
// the child has little left to do.
pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        // Reached only when the program could not be started. _exit() leaves without running the
        // test program's exit handlers or writing its buffers a second time from the child.
        _exit(127);
    }
    return pid;
}

// The guard matters because kill() with 0 or -1 addresses many processes at once. Waiting for the
// child leaves no zombie and means that it is really gone on return; setting -1 makes a second
// call harmless.
void End(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The socat pair in a folder of its own and Python reading B into a file; both ended with it.
class CPtyPair
{
public:
    CPtyPair() : a(folder.File("A")), b(folder.File("B")), out(folder.File("out")) {}
    ~CPtyPair() { Unlink(); }

    void Link()
    {
        // Old names are removed first, so that the wait below sees the links of this socat and not
        // leftovers.
        unlink(a.c_str());
        unlink(b.c_str());
        // Raw mode without echo passes the bytes through unchanged; otherwise the terminal could
        // turn a line feed into two characters and send input back.
        socat = Spawn({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
        ASSERT_TRUE(WaitFor([&]() { return access(a.c_str(), F_OK) == 0 && access(b.c_str(), F_OK) == 0; }))
            << "socat made no links";
        reader = Spawn({"python3", "-c", kReader, b, out});
        // Python's start-up is the slow part; what is written before it reads waits in the pty.
        usleep(100000);
    }
    // May be called more than once, as the tests, TearDown() and the destructor do, because End()
    // resets the pids.
    void Unlink()
    {
        End(socat);
        End(reader);
    }
    // Reads the whole file anew at each call. Before the reader has made the file the result is
    // empty.
    std::string Output() const
    {
        std::ifstream in(out, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void ClearOutput() { std::ofstream(out, std::ios::binary | std::ios::trunc); }
    // The first line that came, with its line feed; empty when none did.
    std::string FirstLine(int ms = 15000) const
    {
        // Filled by the condition itself, so after success it holds the very bytes in which the
        // line feed was found, perhaps with later lines behind it.
        std::string seen;
        if (!WaitFor([&]() { return (seen = Output()).find('\n') != std::string::npos; }, ms))
            return std::string();
        return seen.substr(0, seen.find('\n') + 1);
    }

    // Declared before the paths because members are built in this order and the paths come from
    // it. It also goes last, after the destructor has ended both processes.
    CTempFolder folder;
    const std::string a, b, out;

private:
    pid_t socat = -1, reader = -1;
};

class CSerialMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (access("/usr/bin/socat", X_OK) != 0)
            GTEST_SKIP() << "socat is not installed (scripts/packages lists it)";
        const char* zone = getenv("TZ");
        // Copied, because the pointer from getenv() may not survive the setenv() below. The flag
        // beside it tells an unset variable from an empty one.
        oldZone = zone ? zone : "";
        hadZone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        SetRaceClockReader(&StillClock);
        a = pty.a;
        // The values that the formats print: Running comes out as 4, followed in format 2 by the
        // lights 305, the flagging point 0 and the flag 100.
        CEnterScope hold(state, "test");
        state.runState = CRaceState::Running;
        state.lights = 305;
        state.flag = 100;
        state.flaggingPoint = 0;
        state.group = CString("Heat A");
    }

    void TearDown() override
    {
        // The counter ends first, since its thread still uses the port, the state and the texts.
        // The clock's reader is taken away once nobody asks it any more.
        monitor.reset();
        pty.Unlink();
        SetRaceClockReader(nullptr);
        if (hadZone)
            setenv("TZ", oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void Link() { pty.Link(); }
    void Unlink() { pty.Unlink(); }
    std::string Output() const { return pty.Output(); }
    void ClearOutput() { pty.ClearOutput(); }

    // The first whole line the counter writes in the format (or the first "N/A").
    std::string FirstLine(int mode)
    {
        // Cleared before the new counter starts, so that a line from the case before cannot be
        // taken for this one.
        ClearOutput();
        monitor.reset(
            new CSerialMonitor(CString(a.c_str()), &state, &counterText, &carsText, mode, &textLock));
        // Formats 0 to 2 end their line with a line feed. Other numbers give a bare "N/A", which
        // has to serve as its own end mark.
        const std::string end = mode >= 0 && mode <= 2 ? "\n" : "N/A";
        std::string seen;
        EXPECT_TRUE(WaitFor(
            [&]()
            {
                seen = Output();
                return seen.find(end) != std::string::npos;
            }))
            << seen;
        monitor.reset();
        const size_t at = seen.find(end);
        // On a timeout the bytes seen so far are returned, so the failed comparison shows what did
        // arrive.
        return at == std::string::npos ? seen : seen.substr(0, at + end.size());
    }
    void Texts(const char* counter, const char* cars)
    {
        // The same lock that the counter is given, since a running counter may be reading the
        // texts.
        CEnterScope hold(textLock, "test");
        counterText = CString(counter);
        carsText = CString(cars);
    }

    CPtyPair pty;
    std::string a, oldZone;
    bool hadZone = false;
    CRaceState state;
    CString counterText, carsText;
    CCriticalSection textLock;
    // Declared last and so destroyed first, before the state, texts and lock whose addresses it
    // was given.
    std::unique_ptr<CSerialMonitor> monitor;
};

TEST_F(CSerialMonitorTest, TheLineFormatsGoOutExactlyAsUtf8WithOneLineFeed)
{
    Link();
    // Format 0 is state, remaining and cars; 1 is clock, remaining and group; 2 adds lights,
    // flagging point and flag after the state. Cars text that is empty or no number becomes 0,
    // while the remaining text goes out as it is, even empty. A comma in the group is not quoted,
    // so a receiver must take the group as the rest of the line. "50% A" shows that a percent sign
    // is not taken as formatting.
    const struct
    {
        int mode;
        const char* group;
        const char* counter;
        const char* cars;
        const char* line;
    } cases[] = {
        {0, "Heat A", "05:12", "8", "4,05:12,8\n"},
        {1, "Heat A", "05:12", "8", "14:32:07,05:12,Heat A\n"},
        {2, "Heat A", "05:12", "8", "14:32:07,4,305,0,100,05:12,Heat A\n"},
        {1, "", "05:12", "8", "14:32:07,05:12,\n"},
        {1, "A,B \xc3\x84", "05:12", "8", "14:32:07,05:12,A,B \xc3\x84\n"},
        {2, "50% A", "05:12", "8", "14:32:07,4,305,0,100,05:12,50% A\n"},
        {0, "Heat A", "05:12", "", "4,05:12,0\n"},
        {0, "Heat A", "05:12", "x", "4,05:12,0\n"},
        {0, "Heat A", "--:--", "8", "4,--:--,8\n"},
        {0, "Heat A", "", "8", "4,,8\n"},
        {3, "Heat A", "05:12", "8", "N/A"},
        {-1, "Heat A", "05:12", "8", "N/A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        {
            // The scope ends before the counter is made, so its thread can enter the state.
            CEnterScope hold(state, "test");
            state.group = CString(c.group);
        }
        Texts(c.counter, c.cars);
        EXPECT_EQ(c.line, FirstLine(c.mode));
    }
    // "N/A" has no line end: two seconds give two of them side by side.
    ClearOutput();
    // Another number outside 0 to 2. Six bytes are two answers of three.
    monitor.reset(new CSerialMonitor(CString(a.c_str()), &state, &counterText, &carsText, 7, &textLock));
    std::string seen;
    EXPECT_TRUE(WaitFor([&]() { return (seen = Output()).size() >= 6; })) << seen;
    EXPECT_EQ("N/AN/A", seen.substr(0, 6));
}

TEST_F(CSerialMonitorTest, BeforeAnyStateTheLineIsStoppedAtThisComputersTime)
{
    Link();
    // Back to the computer's own clock. TZ is still UTC, which is why gmtime_r() gives the time to
    // compare with.
    SetRaceClockReader(nullptr);
    CRaceState fresh;
    Texts("", "0");
    ClearOutput();
    monitor.reset(new CSerialMonitor(CString(a.c_str()), &fresh, &counterText, &carsText, 2, &textLock));
    std::string seen;
    ASSERT_TRUE(WaitFor([&]() { return (seen = Output()).find('\n') != std::string::npos; })) << seen;
    const time_t now = time(nullptr);
    // The counter holds the address of the local state, so it has to end before this function
    // does.
    monitor.reset();
    char expectedPrefix[16];
    tm parts;
    gmtime_r(&now, &parts);
    strftime(expectedPrefix, sizeof expectedPrefix, "%H:%M", &parts);
    // The seconds may have turned between the line and this reading.
    EXPECT_EQ(std::string(expectedPrefix), seen.substr(0, 5)) << seen;
    // After the eight characters of the time come 1 for stopped, 300 for the lights, 0 and 100,
    // then an empty remaining text and an empty group.
    EXPECT_EQ(",1,300,0,100,,\n", seen.substr(8)) << seen;
}

TEST_F(CSerialMonitorTest, TheTextsAreReadUnderTheRaceStatesLockWhenThatIsTheSharedOne)
{
    Link();
    Texts("2", "11");
    ClearOutput();
    // A CRaceState can itself be entered as a lock and here serves for the texts too. The line
    // must still come out when both locks are one object.
    monitor.reset(new CSerialMonitor(CString(a.c_str()), &state, &counterText, &carsText, 0, &state));
    std::string seen;
    ASSERT_TRUE(WaitFor([&]() { return (seen = Output()).find('\n') != std::string::npos; })) << seen;
    EXPECT_EQ("4,2,11\n", seen.substr(0, seen.find('\n') + 1));
}

TEST_F(CSerialMonitorTest, AMissingPortIsTriedOnceASecondAndWrittenOnceItComes)
{
    // Made before the counter, so that the first failure to open is counted. Link() has not been
    // called, so the port does not exist yet.
    CLogCapture log;
    Texts("05:12", "8");
    monitor.reset(new CSerialMonitor(CString(a.c_str()), &state, &counterText, &carsText, 0, &textLock));
    const std::string failed = "Failed to open " + a;
    ASSERT_TRUE(WaitFor([&]() { return CLogCapture::Count(failed) >= 1; }));
    const long long first = MonotonicMs();
    ASSERT_TRUE(WaitFor([&]() { return CLogCapture::Count(failed) >= 3; }));
    const long long third = MonotonicMs();
    // Two periods of a second and the time to try.
    EXPECT_GE(third - first, 1900);
    // From the first failure to the third are two pauses, about 2000 ms. The lower limit allows
    // for the polling, the upper one for a slow machine.
    EXPECT_LE(third - first, 4000);
    EXPECT_TRUE(CLogCapture::Contains("Invalid serial port"));
    EXPECT_TRUE(CLogCapture::Contains("-- run - IN") || CLogCapture::Contains("run - IN"));

    // The same counter goes on running; it has to find the port by itself on one of its next
    // tries.
    Link();
    std::string seen;
    ASSERT_TRUE(WaitFor([&]() { return (seen = Output()).find('\n') != std::string::npos; })) << seen;
    EXPECT_EQ("4,05:12,8\n", seen.substr(0, seen.find('\n') + 1));
    monitor.reset();
    EXPECT_TRUE(CLogCapture::Contains("~CSerialMonitor - IN"));
}

TEST_F(CSerialMonitorTest, WhileRunningTheCounterHoldsThePortAndClosingItFreesThePort)
{
    Link();
    Texts("05:12", "8");
    monitor.reset(new CSerialMonitor(CString(a.c_str()), &state, &counterText, &carsText, 0, &textLock));
    ASSERT_TRUE(WaitFor([&]() { return Output().find('\n') != std::string::npos; }));
    CSerialPort other;
    // A second open of the same port must fail while the counter has it, so two writers cannot mix
    // their lines.
    EXPECT_FALSE(other.Open(CString(a.c_str()), 9600));
    const long long before = MonotonicMs();
    monitor.reset();
    // Back, with the port free: a stop that is not heard never returns.
    EXPECT_LT(MonotonicMs() - before, 10000);
    EXPECT_TRUE(other.Open(CString(a.c_str()), 9600));
}

TEST_F(CSerialMonitorTest, ALinkThatGoesAndComesBackGetsItsLinesAgain)
{
    CLogCapture log;
    Link();
    Texts("05:12", "8");
    monitor.reset(new CSerialMonitor(CString(a.c_str()), &state, &counterText, &carsText, 0, &textLock));
    ASSERT_TRUE(WaitFor([&]() { return Output().find('\n') != std::string::npos; }));
    Unlink();
    // The next write fails: the port is closed, and opening fails while the device is away.
    ASSERT_TRUE(WaitFor([&]() { return CLogCapture::Count("Failed to open " + a) >= 1; }));
    // The loss is reported once, while the failures to open may repeat for as long as the device
    // is away.
    EXPECT_EQ(1, CLogCapture::Count("Lost " + a));
    // Cleared after the old reader has ended, so the line found below must have come over the new
    // link.
    ClearOutput();
    Link();
    std::string seen;
    ASSERT_TRUE(WaitFor([&]() { return (seen = Output()).find('\n') != std::string::npos; })) << seen;
    EXPECT_EQ("4,05:12,8\n", seen.substr(0, seen.find('\n') + 1));
}

// Built on the window's fixture, so the still clock and the prepared race state do not apply here.
// The test reads format 0, which has no time in it.
class CLapCounterWindowTest : public monitortest::CMonitorTest
{
};

TEST_F(CLapCounterWindowTest, TheClientSwitchedOnStartsTheCounterAndSwitchedOffFreesThePort)
{
    if (access("/usr/bin/socat", X_OK) != 0)
        GTEST_SKIP() << "socat is not installed (scripts/packages lists it)";
    CPtyPair pty;
    pty.Link();
    CMonitor& w = Window();
    w.ui->externalCounterDisplayUsed->setChecked(true);
    w.ui->externalCounterDisplayPort->addItem(QString::fromStdString(pty.a));
    // The added port is the last item, whatever ports the machine has; the counter takes its name
    // from the chosen text.
    w.ui->externalCounterDisplayPort->setCurrentIndex(w.ui->externalCounterDisplayPort->count() - 1);
    w.ui->serialMode->setCurrentIndex(0);
    {
        // The cars text belongs to the window and is changed under its status lock.
        CEnterScope hold(w.statusLock, "test");
        w.carsOnTrackText = CString("8");
    }
    // The options are set before this, because checking the switch makes the client and the
    // counter at once.
    w.ui->openClient->setChecked(true);
    ASSERT_NE(nullptr, w.lapCounter);
    EXPECT_EQ(pty.a, Utf8(w.lapCounter->portName));
    {
        CEnterScope hold(w.statusLock, "test");
        EXPECT_TRUE(w.fullStateWanted);
    }
    // No run under way: stopped, no remaining, the client's cars.
    EXPECT_EQ("1,,8\n", pty.FirstLine());
    // Ending the client must also end the counter, or the port would stay taken and the open below
    // would fail.
    w.ui->closeClient->setChecked(true);
    EXPECT_EQ(nullptr, w.lapCounter);
    CSerialPort other;
    EXPECT_TRUE(other.Open(CString(pty.a.c_str()), 9600));
}

TEST_F(CLapCounterWindowTest, WithoutTheOptionNoCounterIsMade)
{
    CMonitor& w = Window();
    w.ui->externalCounterDisplayUsed->setChecked(false);
    w.ui->openClient->setChecked(true);
    // The client is opened all the same, so the missing counter is due to the option alone. No
    // port is needed, hence no check for socat.
    EXPECT_EQ(nullptr, w.lapCounter);
}

} // namespace
