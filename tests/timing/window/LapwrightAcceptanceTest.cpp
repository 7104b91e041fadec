// A race at the desk, end to end, on the program as scripts/run starts it with this build: a first
// start in a fresh HOME (web server and RMonitor feed on, one simulator of ten karts with 5 s laps,
// no control key), competitors seeded, laps of the simulated karts on the Timer page and on the
// scoreboard in a headless chromium, a competitor's blue flag under the track's yellow, a command
// from the page refused, the run ended with Escape; and a run killed
// with SIGKILL, recovered with Yes or declined with No; and a decoder added in the decoder settings
// dialog, kept over a restart. The road itself is acceptance.py, run on a
// private D-Bus session bus where it reads and presses the window's widgets through AT-SPI. Each
// test checks its findings line by line and that no sanitizer reported anything. Labelled
// "acceptance": scripts/test runs them apart, one at a time; screenshots are kept in the build
// folder (tests/screenshots/acceptance/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/XvfbRunKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

bool Installed(const char* path)
{
    return access(path, X_OK) == 0;
}

class LapwrightAcceptanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/dbus-run-session",
                                 "/usr/libexec/at-spi-bus-launcher", "/usr/bin/chromium", "/usr/bin/node"})
            if (!Installed(tool))
                GTEST_SKIP() << tool << " is missing";
        if (std::system("/usr/bin/python3 -c 'import pyatspi, Xlib' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3-pyatspi or python3-xlib is missing";
        root = xvfbrun::MakeRoot("lw_acceptance");
        ASSERT_FALSE(root.empty());
        // The RMonitor feed on as well: the road reads the track flag from its heartbeat.
        xvfbrun::WriteSimulatorSettings(root, "", 10, 5, true);
        artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/acceptance";
        RunCommand("mkdir -p '" + artefacts + "'");
    }
    void TearDown() override
    {
        if (!root.empty() && !HasFailure())
            RemoveTree(root);
    }

    // The road of the scenario; its findings, and the outputs of scripts/run after them.
    std::string Road(const std::string& scenario)
    {
        const std::string command = "cd '" + root + "' && timeout 400 /usr/bin/python3 '" + LW_TEST_DATA_DIR +
                                    "/acceptance.py' " + scenario + " '" + root + "' '" + LW_SOURCE_DIR +
                                    "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' 2>&1";
        findings = RunCommand(command);
        return findings;
    }

    // Every finding named, each a whole line; on a failure the outputs of the starts are shown.
    void ExpectFindings(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
        if (HasFailure())
        {
            std::string outputs;
            for (const char* step : {"first", "race", "kill", "recover", "decline", "add", "restart", "correct", "laplog"})
            {
                const std::string text = FileText(root + "/run-" + step + ".log");
                if (!text.empty())
                    outputs += std::string("--- run-") + step + ".log (end)\n" +
                               text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
            }
            ADD_FAILURE() << findings << outputs;
        }
    }

    std::string root;
    std::string artefacts;
    std::string findings;
};

// What every road begins with: the first start, its databases, its end.
const std::vector<std::string> kFirstStart = {
    "first program printed", "first window shown",     "first databases 4",
    "first exit 0",          "first server gone True", "first sanitizer none",
};

// A run started from the Timer page with F1.
const std::vector<std::string> kRunStarted = {
    "timer page chosen", "start row shown", "decoders running", "raceinfo running", "timer page again chosen",
};

// The run ended with Escape, the decoders stopped, the window closed.
const std::vector<std::string> kEnded = {
    "raceinfo stopped", "results 1", "recovery file gone True", "setup page chosen", "decoders stopped",
    "close 0",          "exit 0",    "server gone True",        "results after 1",   "integrity ok",
    "sanitizer none",
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST_F(LapwrightAcceptanceTest, LapsOnScreenAndInABrowserThenEscapeEndsTheRun)
{
    Road("race");
    ExpectFindings(Join({kFirstStart,
                         kRunStarted,
                         {"laps driven", "timer rows 10", "timer laps equal", "timer names text",
                          "yellow flag out", "boards flag yellow", "heartbeat flag Yellow",
                          "competitor number 22", "blue flag logged", "timer yellow kept",
                          "boards flag still yellow", "heartbeat flag still Yellow",
                          "monitor page Running", "monitor page laps equal", "monitor page names text",
                          "monitor page screenshot True", "monitor answer 200 Remote control not allowed",
                          "raceinfo after refusal running", "passings after refusal logged"},
                         kEnded,
                         {"done race"}}));
}

// A lap added after the fact from the log below the Timer page, while the run goes on.
TEST_F(LapwrightAcceptanceTest, ALapAddedFromTheLogShowsOnTheTimerPage)
{
    Road("correct");
    ExpectFindings(Join({kFirstStart,
                         kRunStarted,
                         {"laps driven", "add event dialog shown", "search 22", "added lap logged", "timer lap one more"},
                         kEnded,
                         {"done correct"}}));
}

// The lap log of the live run: its chart grows while the run goes on, and it opens again.
TEST_F(LapwrightAcceptanceTest, LapLogChartGrowsDuringTheRunAndTheLogOpensAgain)
{
    Road("laplog");
    ExpectFindings(Join({kFirstStart,
                         kRunStarted,
                         {"laps driven", "lap log first shown", "chart columns grown", "chart headers laps",
                          "lap log first closed yes", "lap log second shown", "lap log second closed yes"},
                         kEnded,
                         {"done laplog"}}));
}

TEST_F(LapwrightAcceptanceTest, KilledRunIsRecoveredWithEveryLoggedPassing)
{
    Road("recover");
    ExpectFindings(
        Join({kFirstStart,
              kRunStarted,
              {"passings seen", "killed exit 137", "killed server gone True", "killed sanitizer none",
               "recovery file True", "killed integrity ok", "question shown", "decoders running",
               "raceinfo running", "integrity ok", "rows kept True", "new passings logged",
               "old passings before restart True", "timer page chosen", "timer rows 10", "timer laps equal",
               "monitor page Running", "monitor page laps equal", "monitor page names text"},
              kEnded,
              {"done recover"}}));
}

TEST_F(LapwrightAcceptanceTest, KilledRunDeclinedAtTheRestartRestoresNothing)
{
    Road("decline");
    ExpectFindings(Join(
        {kFirstStart,
         kRunStarted,
         {"passings seen", "killed exit 137", "recovery file True", "killed integrity ok", "question shown",
          "recovery file gone True", "raceinfo stopped", "timer page chosen", "timer rows none", "results 0",
          "rows kept True", "close 0", "exit 0", "server gone True", "sanitizer none", "done decline"}}));
}

// The operator adds a simulator in the decoder settings dialog (the dialog of three types kept as
// screenshots); it is still listed after a restart and its passings are logged.
TEST_F(LapwrightAcceptanceTest, ADecoderAddedInTheDialogIsListedAfterARestartAndDrives)
{
    Road("decoder");
    ExpectFindings(Join({kFirstStart,
                         {"setup page chosen", "decoders before 1", "dialog shown", "type Simulator",
                          "type MyLaps P3 (network)", "type UHF-CRC16 RFID (network)",
                          "type UHF-CRC16 RFID (serial)", "dialog screenshot True", "decoders after 2",
                          "new decoder listed", "close 0", "exit 0", "server gone True", "decoders kept 2"},
                         kRunStarted,
                         {"new simulator passings logged"},
                         kEnded,
                         {"done decoder"}}));
}
