// A race on the track's screens, end to end, on the programs as "scripts/run trackboard" starts
// them with this build: a fresh HOME (Lapwright's web server and RMonitor feed on, one simulator
// of ten karts with 10 s laps, no control key, competitors seeded; the display's settings as a
// first start writes them, following localhost with its window and client started by itself,
// its log on, the panels Summary, Passing, Start lights, Remaining and Top-3, or the first
// start's own). The display's summary follows the laps of the event log, Lapwright's Timer page
// and the RMonitor feed; it rides out a Lapwright killed with SIGKILL and recovered; its start
// lights start the next run; its configuration refuses a post without its key. Closing the
// display ends scripts/run trackboard and the Lapwright it started. With the first start's own
// layout (title, passing, flags, summary) the screen shows the leader's row, the run's title and
// the flag as Lapwright sets it: no chequered flag through an unlimited green practice, then
// yellow. The road is trackboard_acceptance.py on a private D-Bus session bus; labelled
// "acceptance", run apart one at a time; screenshots are kept in the build folder
// (tests/screenshots/trackboard-acceptance/).

#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/XvfbRunKit.h"
#include "tests/widgets/QtApp.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

bool Installed(const char* path)
{
    return access(path, X_OK) == 0;
}

// The display's settings file in the test's home: what a first start writes
// (TrackboardStartSettings), with the choices of this road written over it by our store; the
// first start's panels kept where firstStartPanels is set.
bool WriteDisplaySettings(const std::string& root, bool firstStartPanels)
{
    const std::string file = root + "/home/lapwright/settings/monitor.bin";
    RunCommand("mkdir -p '" + root + "/home/lapwright/settings' && ASAN_OPTIONS=detect_leaks=0 '" +
               LW_BUILD_DIR_OF_TESTS + "/display/TrackboardStartSettings' '" + file + "' 2>&1");
    TestApp();
    const QByteArray oldHome = qgetenv("HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    SetAppFolders(CString((root + "/start").c_str()), CString("lapwright/"));
    bool done = loadSettingsFile("settings/monitor.bin");
    setSetting("address", "localhost");
    setSetting("autoStart", "TRUE");
    setSetting("generateLogFile", "TRUE");
    // Summary, Passing, Start lights, Remaining and Top-3, by their index in the panel lists.
    const int panels[] = {8, 5, 3, 4, 13};
    for (int n = 0; n < 5 && !firstStartPanels; ++n)
        setSetting(QStringLiteral("panel%1").arg(n + 1), panels[n]);
    done = saveSettingsFile("settings/monitor.bin") && done;
    settingsStore().clear();
    qputenv("HOME", oldHome);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    return done;
}

class TrackboardAcceptanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool :
             {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/dbus-run-session",
              "/usr/libexec/at-spi-bus-launcher", "/usr/bin/tesseract", "/usr/bin/convert", "/usr/bin/curl"})
            if (!Installed(tool))
                GTEST_SKIP() << tool << " is missing";
        if (std::system("/usr/bin/python3 -c 'import pyatspi, Xlib, PyQt5' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3-pyatspi, python3-xlib or python3-pyqt5 is missing";
        root = xvfbrun::MakeRoot("lw_tb_acceptance");
        ASSERT_FALSE(root.empty());
        xvfbrun::WriteSimulatorSettings(root, "", 10, 10, true);
        artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/trackboard-acceptance";
        RunCommand("mkdir -p '" + artefacts + "'");
    }
    void TearDown() override
    {
        if (!root.empty() && !HasFailure())
            RemoveTree(root);
    }

    void Road(const std::string& scenario, bool firstStartPanels = false)
    {
        ASSERT_TRUE(WriteDisplaySettings(root, firstStartPanels));
        findings = RunCommand("cd '" + root + "' && timeout 800 /usr/bin/python3 '" + LW_TEST_DATA_DIR +
                              "/trackboard_acceptance.py' " + scenario + " '" + root + "' '" + LW_SOURCE_DIR +
                              "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' 2>&1");
    }

    // Every finding named, each a whole line; on a failure the outputs of the starts are shown.
    void ExpectFindings(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
        if (HasFailure())
        {
            std::string outputs;
            for (const char* step : {"first", "follow", "restart", "close", "layout"})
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

const std::vector<std::string> kFirstStart = {
    "first program printed", "first window shown",     "first databases 4",
    "first exit 0",          "first server gone True", "first sanitizer none",
};

const std::vector<std::string> kBothUp = {"both printed yes", "timing window shown", "display window shown",
                                          "monitor log state read"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST_F(TrackboardAcceptanceTest, DisplayFollowsTheLapsRidesOutAKilledLapwrightAndStartsTheNextRun)
{
    Road("follow");
    ExpectFindings(Join({kFirstStart,
                         kBothUp,
                         {"timer page chosen",
                          "start row shown",
                          "decoders running",
                          "raceinfo running",
                          "laps driven",
                          "display rows 10",
                          "display laps equal",
                          "display names text",
                          "timer rows 10",
                          "timer laps equal",
                          "running feed laps equal",
                          "running display and feed equal",
                          "top3 numbers feed's first three",
                          "killed yes",
                          "remaining after kill --:--",
                          "display after kill running",
                          "question shown",
                          "display reconnected yes",
                          "recovered rows 10",
                          "recovered laps equal",
                          "timer tab clicked",
                          "raceinfo stopped",
                          "stopped summary order lapwright's",
                          "autostart True",
                          "start rows one more",
                          "config post answer 200",
                          "config post changed False",

                          "stopped button clicked",
                          "decoders stopped",
                          "restarted close 0",
                          "restarted exit 0",
                          "display window close 0",
                          "display close 0",
                          "exit 0",
                          "server gone True",
                          "sanitizer none",
                          "done follow"}}));
}

TEST_F(TrackboardAcceptanceTest, ClosingTheDisplayEndsScriptsRunAndTheLapwrightItStarted)
{
    Road("close");
    ExpectFindings(Join({kFirstStart,
                         kBothUp,
                         {"display window close 0", "display close 0", "exit 0", "lapwright ended True",
                          "settings saved True", "server gone True", "sanitizer none", "done close"}}));
}

TEST_F(TrackboardAcceptanceTest, FirstStartLayoutShowsTheLeaderTheTitleAndTheFlagLapwrightSets)
{
    Road("layout", true);
    ExpectFindings(Join({kFirstStart,
                         kBothUp,
                         {"places CWidgetFlags CWidgetPassing CWidgetTimerView CWidgetTitle",
                          "timer page chosen",
                          "start row shown",
                          "decoders running",
                          "raceinfo running",
                          "laps driven",
                          "display rows 10",
                          "display laps equal",
                          "display leader first row",
                          "leader row text readable",
                          "display title Free practise",
                          "practice chequer none",
                          "boards flag yellow",
                          "yellow shown True",
                          "yellow held yes",
                          "raceinfo stopped",
                          "display window close 0",
                          "display close 0",
                          "exit 0",
                          "server gone True",
                          "sanitizer none",
                          "done layout"}}));
}
