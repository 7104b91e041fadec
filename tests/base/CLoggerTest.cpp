#include "common/base/CLogger.h"

#include "common/base/CByteArray.h"
#include "common/base/CFifo.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// "hh:mm:ss:zzz " and "xxxxxxxx " before the dashes and the text.
const size_t kPrefixLength = 13 + 9;

std::vector<std::string> g_callbackLines;

void Capture(const char* line)
{
    g_callbackLines.push_back(line);
}

std::string LocalDate()
{
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Where a log named without a folder goes: below the folder of this test binary.
std::string ProgramLogFolder()
{
    char* real = realpath(LW_TEST_BINARY_DIR, nullptr);
    std::string folder = real ? real : LW_TEST_BINARY_DIR;
    free(real);
    return folder + "/lapwright/logs/";
}

// "hh:mm:ss:zzz xxxxxxxx " with the digits in range: hour below 24, minute
// and second below 60, lower-case hexadecimal for the thread.
bool HasPrefixForm(const std::string& line)
{
    if (line.size() < kPrefixLength)
        return false;
    const char* form = "99:59:59:999 ffffffff ";
    for (size_t i = 0; i < kPrefixLength; ++i)
    {
        char c = line[i];
        char f = form[i];
        if (f == ':' || f == ' ')
        {
            if (c != f)
                return false;
        }
        else if (f == 'f')
        {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }
        else if (c < '0' || c > f)
        {
            return false;
        }
    }
    return std::stoi(line.substr(0, 2)) < 24;
}

// The number of leading dashes of a text.
size_t Dashes(const std::string& text)
{
    size_t n = 0;
    while (n < text.size() && text[n] == '-')
        ++n;
    return n;
}

class CLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_logName = m_dir + "/TEST";
        SetErrorsOnly(false);
        SetGlobalLogger(nullptr);
        // The file logger takes the date once; made again if local midnight
        // passed meanwhile, so the file is found under the date kept here.
        do
        {
            m_date = LocalDate();
            m_file.reset();
            g_callbackLines.clear();
            m_file.reset(new CLogger(CString(m_logName.c_str()), &Capture, true, false));
        } while (LocalDate() != m_date);
    }

    void TearDown() override
    {
        SetGlobalLogger(nullptr);
        SetLoggingMuted(false);
        SetErrorsOnly(false);
        m_file.reset();
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        RemoveTempFolder(m_dir);
    }

    std::string LogPath() const { return m_logName + "_" + m_date + ".log"; }

    std::vector<std::string> FileLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(LogPath());
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    // The lines after the BEGIN banner, without their time and thread prefix.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (size_t i = 1; i < g_callbackLines.size(); ++i)
            texts.push_back(g_callbackLines[i].substr(kPrefixLength));
        return texts;
    }

    std::string m_dir;
    std::string m_logName;
    std::string m_date; // the local date the file logger was made on
    std::unique_ptr<CLogger> m_file;
};

typedef std::vector<std::string> Lines;
} // namespace

TEST_F(CLoggerTest, FileLoggerNamesFileAfterLogNameAndDateAndWritesBanners)
{
    EXPECT_EQ(Utf8(GetLogFileName()), LogPath());
    SetGlobalLogger(m_file.get());
    m_file->Log("hello");
    SetGlobalLogger(nullptr);
    m_file.reset();
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(kPrefixLength), "---------- BEGIN (" + m_logName + ") ----------");
    EXPECT_EQ(lines[1].substr(kPrefixLength), "hello");
    EXPECT_EQ(lines[2].substr(kPrefixLength), m_logName + " - OUT");
    EXPECT_EQ(lines[3].substr(kPrefixLength), "---------- END (" + m_logName + ") ----------");
    // The callback saw the same lines, without line ends.
    EXPECT_EQ(g_callbackLines, lines);
}

TEST_F(CLoggerTest, ErrorThroughGlobalLoggerEndsRunWithError)
{
    SetGlobalLogger(m_file.get());
    LogGlobalError("disk full");
    SetGlobalLogger(nullptr);
    LogGlobalError("no logger, no line");
    m_file.reset();
    EXPECT_EQ(Texts(), (Lines{"ERROR: disk full", m_logName + " - OUT WITH ERROR",
                              "---------- END (" + m_logName + ") ----------"}));
}

TEST_F(CLoggerTest, ContainerComplaintsReachTheGlobalLogger)
{
    SetGlobalLogger(m_file.get());
    CFifo<int> tooSmall(1);
    EXPECT_TRUE(tooSmall.IsFull());
    EXPECT_EQ(Texts(), Lines{"ERROR: Ring buffer is full!"});
}

TEST_F(CLoggerTest, LinePrefixHoldsTimeThreadIdAndDashes)
{
    {
        CLogger scope("Scope");
        scope.Log("inside");
    }
    char mainThread[16];
    std::snprintf(mainThread, sizeof mainThread, "%08x", static_cast<unsigned int>(getpid()));
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines)
    {
        EXPECT_TRUE(HasPrefixForm(line)) << line;
        // The main thread's kernel id is the process id.
        EXPECT_EQ(line.substr(13, 8), mainThread) << line;
    }
    std::string text = lines[2].substr(kPrefixLength);
    EXPECT_EQ(Dashes(text), 1u);
    EXPECT_EQ(text.substr(1), "inside");
}

TEST_F(CLoggerTest, ScopesWriteInAndOutAroundIndentedLines)
{
    {
        CLogger outer("Outer");
        {
            CLogger inner("Inner", CString("3, \"x\""));
            inner.Log("work");
        }
        outer.Log("after");
    }
    EXPECT_EQ(Texts(), (Lines{"Outer - IN", "-Inner(3, \"x\") - IN", "--work", "-Inner(3, \"x\") - OUT",
                              "-after", "Outer - OUT"}));
}

TEST_F(CLoggerTest, SplitsTextEvery160Characters)
{
    struct Case
    {
        int length;
        std::vector<int> lines;
    } cases[] = {{0, {}}, {1, {1}}, {160, {160}}, {161, {160, 1}}, {320, {160, 160}}, {321, {160, 160, 1}}};
    for (const Case& c : cases)
    {
        g_callbackLines.assign(1, "");
        // Two-byte characters: the split counts characters, not bytes.
        std::string text;
        for (int i = 0; i < c.length; ++i)
            text += "\xC3\xA9";
        m_file->Log(CString(text.c_str()));
        std::vector<int> got;
        for (const std::string& t : Texts())
            got.push_back(static_cast<int>(t.size() / 2));
        EXPECT_EQ(got, c.lines) << c.length;
    }
}

TEST_F(CLoggerTest, ErrorsOnlyKeepsErrorLinesWhileDepthStillCounts)
{
    SetErrorsOnly(true);
    {
        CLogger outer("Outer");
        outer.Log("plain");
        outer.Log("an error in lower case");
        outer.Log("some ERROR inside");
        {
            CLogger inner("Inner");
            inner.LogError("bad");
        }
        outer.SetResult(true);
    }
    EXPECT_EQ(Texts(), (Lines{"-some ERROR inside", "--ERROR: bad", "-Inner - OUT WITH ERROR"}));
}

TEST_F(CLoggerTest, DepthStopsAtThirtyDashes)
{
    std::vector<std::unique_ptr<CLogger>> scopes;
    for (int i = 0; i < 35; ++i)
        scopes.emplace_back(new CLogger("Nest"));
    scopes.back()->Log("deep");
    std::vector<std::string> texts = Texts();
    EXPECT_EQ(texts.back(), std::string(30, '-') + "deep");
    EXPECT_EQ(texts[29], std::string(29, '-') + "Nest - IN");
    EXPECT_EQ(texts[34], std::string(30, '-') + "Nest - IN");
    while (!scopes.empty())
        scopes.pop_back();
    CLogger after("After");
    EXPECT_EQ(Texts().back(), "After - IN");
}

TEST_F(CLoggerTest, DepthFollowsTheSwitchesAtConstructionAndDestruction)
{
    SetLoggingEnabled(false);
    {
        CLogger quiet("Quiet");
        SetLoggingEnabled(true);
        // Lowers the depth it never raised; the floor keeps it at 0.
    }
    {
        CLogger next("Next");
        next.Log("line");
    }
    EXPECT_EQ(Texts(), (Lines{"Quiet - OUT", "Next - IN", "-line", "Next - OUT"}));
}

TEST_F(CLoggerTest, ErrorWhileLoggingOffStillEndsScopeWithError)
{
    {
        CLogger scope("Scope");
        SetLoggingEnabled(false);
        scope.LogError("unseen");
        SetLoggingEnabled(true);
    }
    EXPECT_EQ(Texts(), (Lines{"Scope - IN", "Scope - OUT WITH ERROR"}));
}

TEST_F(CLoggerTest, ReturnLogsTheTextAndLineOfAFailure)
{
    struct Case
    {
        bool ok;
        const char* text;
        int line;
        Lines texts;
    } cases[] = {
        {false, "bad input", 12, {"-ERROR: bad input, (line=12)", "S - OUT WITH ERROR"}},
        {false, "bad input", 0, {"-ERROR: bad input", "S - OUT WITH ERROR"}},
        {false, "", 12, {"S - OUT WITH ERROR"}},
        {true, "not written", 12, {"S - OUT"}},
    };
    for (const Case& c : cases)
    {
        g_callbackLines.assign(1, "");
        bool result;
        {
            CLogger scope("S");
            scope.LogError("earlier"); // Return decides the final status
            g_callbackLines.assign(1, "");
            result = scope.Return(c.ok, CString(c.text), c.line);
        }
        EXPECT_EQ(result, c.ok);
        EXPECT_EQ(Texts(), c.texts) << c.text;
    }
}

TEST_F(CLoggerTest, StatusCodeNamesTheOutLine)
{
    const char* expected[] = {
        "S - OUT",
        "S - OUT WITH ERROR",
        "S - OUT WITH ERROR (2=illegalCharacter)",
        "S - OUT WITH ERROR (3=unexpectedToken)",
        "S - OUT WITH ERROR (4=internalParsingError)",
        "S - OUT WITH ERROR (5=asciiHexError)",
        "S - OUT WITH ERROR (6=base64Error)",
        "S - OUT WITH ERROR (7=connectionError)",
        "S - OUT WITH ERROR (8=emptyResponse)",
        "S - OUT WITH ERROR (9=parsingFailed)",
        "S - OUT WITH ERROR (10=noData)",
        "S - OUT WITH ERROR (11=insertFailed)",
        "S - OUT WITH ERROR (12=updateFailed)",
        "S - OUT WITH ERROR (13=)",
        "S - OUT WITH ERROR (-1=)",
    };
    int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -1};
    for (int i = 0; i < 15; ++i)
    {
        g_callbackLines.assign(1, "");
        {
            CLogger scope("S");
            g_callbackLines.assign(1, "");
            scope.SetStatus(static_cast<ResultCode>(codes[i]));
        }
        EXPECT_EQ(Texts(), Lines{expected[i]});
    }
}

TEST_F(CLoggerTest, LogHexWritesSixteenBytesALine)
{
    const unsigned char bytes[17] = {'A', 'z', '0', '9', ' ', '.', 0x00, 0x7F, 0x80, 0xC0, 0xC1, 0xE9,
                                     0xFF, '_', '~', '\n', 0xFF};
    SetErrorsOnly(true); // does not apply to dumps
    m_file->LogHex(CByteArray(bytes, 17));
    EXPECT_EQ(Texts(), (Lines{
                           "41 7a 30 39 20 2e 00 7f 80 c0 c1 e9 ff 5f 7e 0a   Az09......\xC3\x81\xC3\xA9\xC3\xBF...",
                           "ff" + std::string(46, ' ') + "  \xC3\xBF",
                       }));
    g_callbackLines.assign(1, "");
    m_file->LogHex(CByteArray());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CLoggerTest, MutedOrDisabledLoggingWritesNothing)
{
    SetLoggingMuted(true);
    {
        CLogger scope("Muted");
        scope.Log("line");
        scope.LogHex(CByteArray("ab", 2));
    }
    SetLoggingMuted(false);
    SetLoggingEnabled(false);
    {
        CLogger scope("Off");
        scope.Log("line");
    }
    SetLoggingEnabled(true);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CLoggerTest, CleanupUnmutesThenEndsTheGlobalLogger)
{
    SetGlobalLogger(m_file.release());
    SetLoggingMuted(true);
    LogGlobalLine("muted line");
    LoggerCleanup();
    EXPECT_EQ(GetGlobalLogger(), nullptr);
    EXPECT_FALSE(IsLoggingMuted());
    EXPECT_EQ(Texts(), (Lines{m_logName + " - OUT", "---------- END (" + m_logName + ") ----------"}));
    // Nothing is left to write through, and a second cleanup is harmless.
    LogGlobalLine("after the end");
    LoggerCleanup();
    EXPECT_EQ(Texts().size(), 2u);
}

TEST_F(CLoggerTest, CleanupLeavesMutedWhileLoggingIsOff)
{
    SetGlobalLogger(m_file.release());
    SetLoggingEnabled(false);
    SetLoggingMuted(true);
    LoggerCleanup();
    EXPECT_EQ(GetGlobalLogger(), nullptr);
    EXPECT_TRUE(IsLoggingMuted());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CLoggerTest, DefaultLoggerWritesNoLineOfItsOwn)
{
    {
        CLogger plain;
        plain.LogError("counted");
    }
    EXPECT_EQ(Texts(), Lines{"ERROR: counted"});
}

TEST_F(CLoggerTest, ErrorLoggerWritesThroughGlobalLogger)
{
    CErrorLogger errors("Parser");
    EXPECT_FALSE(errors.Return(false)); // no global logger yet
    SetGlobalLogger(m_file.get());
    EXPECT_TRUE(errors.Return(true));
    EXPECT_TRUE(errors.Return(true, CString("fine"), 3));
    EXPECT_FALSE(errors.Return(false));
    EXPECT_FALSE(errors.Return(false, CString("token"), 0));
    EXPECT_EQ(Texts(), (Lines{"Parser: ERROR", "Parser: ERROR: token (line=0)"}));
}

TEST_F(CLoggerTest, ProfileLineShowsElapsedMilliseconds)
{
    struct Profiled : CLogger
    {
        explicit Profiled(unsigned int start) : CLogger() { m_profilingStart = start; }
    };
    Profiled idle(0);
    idle.LogProfile("never");
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned int msOfDay = static_cast<unsigned int>((now.tv_sec % 86400) * 1000 + now.tv_nsec / 1000000);
    Profiled started(msOfDay > 5 ? msOfDay - 5 : 1);
    started.LogProfile("step");
    std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string head = "PROFILER: step (";
    ASSERT_EQ(texts[0].compare(0, head.size(), head), 0) << texts[0];
    std::string rest = texts[0].substr(head.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    EXPECT_GT(digits, 0u) << texts[0];
    EXPECT_EQ(rest.substr(digits), "ms)") << texts[0];
}

TEST_F(CLoggerTest, LogPathGoesToDefaultFolderWithoutSlash)
{
    std::string date = LocalDate();
    struct Case
    {
        const char* name;
        std::string path;
    } cases[] = {
        {"LAPWRIGHT", ProgramLogFolder() + "LAPWRIGHT_" + date + ".log"},
        {"logs\\LAPWRIGHT", ProgramLogFolder() + "logs\\LAPWRIGHT_" + date + ".log"},
        {"/var/log/lw/LAPWRIGHT", "/var/log/lw/LAPWRIGHT_" + date + ".log"},
        {"rel/LAPWRIGHT", "rel/LAPWRIGHT_" + date + ".log"},
    };
    for (const Case& c : cases)
    {
        // Disabled: nothing is written anywhere.
        CLogger logger(CString(c.name), nullptr, false, false);
        EXPECT_EQ(Utf8(GetLogFileName()), c.path);
        EnsureLogPath();
        EXPECT_EQ(Utf8(GetLogFileName()), c.path);
    }
}


TEST_F(CLoggerTest, MissingLogFolderIsMadeAndTheFirstLineKept)
{
    m_file.reset();
    const std::string name = m_dir + "/made/for/the/log/RUN";
    {
        CLogger run(CString(name.c_str()), nullptr, true, false);
        CLogger scope("Scope");
        scope.Log("inside");
    }
    std::vector<std::string> lines;
    {
        std::ifstream in(name + "_" + LocalDate() + ".log");
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    const Lines texts = {"---------- BEGIN (" + name + ") ----------", "Scope - IN", "-inside",
                         "Scope - OUT", name + " - OUT", "---------- END (" + name + ") ----------"};
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_TRUE(HasPrefixForm(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(kPrefixLength), texts[i]);
    }
    SetLoggingEnabled(false);
    ASSERT_EQ(system(("rm -rf '" + m_dir + "/made'").c_str()), 0);
}

TEST_F(CLoggerTest, ConcurrentLinesArriveWholeWithTheirOwnThreadId)
{
    const int threads = 8;
    const int lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([t] {
            CLogger scope("Worker");
            for (int i = 0; i < lines; ++i)
                scope.Log(CString(("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                   std::string(150, 'x'))
                                      .c_str()));
        });
    }
    for (std::thread& w : workers)
        w.join();

    // Every long text became two lines; each thread's lines carry one id and
    // arrive in order; no line is cut short or mixed with another.
    std::vector<std::string> file = FileLines();
    ASSERT_EQ(file.size(), 1u + threads * (2u + 2u * lines));
    std::vector<std::string> ids(threads);
    std::vector<int> next(threads, 0);
    std::vector<bool> tailDue(threads, false);
    for (size_t k = 1; k < file.size(); ++k)
    {
        const std::string& line = file[k];
        ASSERT_TRUE(HasPrefixForm(line)) << line;
        std::string id = line.substr(13, 8);
        std::string text = line.substr(kPrefixLength);
        text = text.substr(Dashes(text));
        if (text == "Worker - IN" || text == "Worker - OUT")
            continue;
        if (text.compare(0, 7, "thread ") == 0)
        {
            int t = std::stoi(text.substr(7));
            ASSERT_GE(t, 0);
            ASSERT_LT(t, threads);
            if (ids[t].empty())
                ids[t] = id;
            EXPECT_EQ(ids[t], id);
            EXPECT_FALSE(tailDue[t]);
            std::string expected = "thread " + std::to_string(t) + " line " + std::to_string(next[t]) +
                                   std::string(150, 'x');
            EXPECT_EQ(text, expected.substr(0, 160));
            tailDue[t] = true;
            continue;
        }
        // A tail line: find whose it is by the thread id.
        int owner = -1;
        for (int t = 0; t < threads; ++t)
            if (ids[t] == id && tailDue[t])
                owner = t;
        ASSERT_GE(owner, 0) << line;
        std::string expected = "thread " + std::to_string(owner) + " line " + std::to_string(next[owner]) +
                               std::string(150, 'x');
        EXPECT_EQ(text, expected.substr(160));
        tailDue[owner] = false;
        ++next[owner];
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], lines);
    // All scopes have closed: the shared depth is back at 0.
    g_callbackLines.assign(1, "");
    CLogger after("After");
    EXPECT_EQ(Texts(), Lines{"After - IN"});
}

// In a fresh process (the death-test child is this binary started anew), a
// log path was never set: the default name is used.
TEST(CLoggerDeathTest, UnnamedLogGoesToDefaultFileInDefaultFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string expected = ProgramLogFolder() + "DIVevadez_" + LocalDate() + ".log";
    EXPECT_EXIT(
        {
            EnsureLogPath();
            std::exit(Utf8(GetLogFileName()) == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
