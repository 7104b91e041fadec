// The timing and the display program as scripts/run trackboard starts them with this build, one
// control key stored (protected) in both programs' settings, the display starting its window and
// client by itself. The road is trackboard_pair.py, on a private D-Bus session bus: a browser without the key changes nothing
// and sends nothing on; headless chromium logged in on the display's 8081 picks a panel, which
// restarts the client and is kept as the third panel, and a logged-in page's event reaches the
// timing program's event log as a passing. A display with another key than the timing
// program's (key_pair.py) still follows the race on one link and says on its screen that its
// key was refused. Labelled "acceptance" like the other runs of the programs themselves.

#include "common/crypto/SecretText.h"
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
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

const char kKey[] = "pair-key-7f3a91";

bool Installed(const char* path)
{
    return access(path, X_OK) == 0;
}

// The display's own settings file in the test's home, written by our store as the program writes
// it: the timing program's address, the window and client started with the program, the key.
void WriteDisplaySettings(const std::string& root, const std::string& key)
{
    TestApp();
    const QByteArray oldHome = qgetenv("HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ForgetSecretKey();
    SetAppFolders(CString((root + "/start").c_str()), CString("lapwright/"));
    settingsStore().clear();
    setSetting("address", "localhost");
    setSetting("autoStart", "TRUE");
    EXPECT_TRUE(setSecretSetting("remoteControlKey", QString::fromStdString(key)));
    EXPECT_TRUE(saveSettingsFile("settings/monitor.bin"));
    settingsStore().clear();
    ForgetSecretKey();
    qputenv("HOME", oldHome);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace

TEST(TrackboardPairTest, LoggedInBrowserPicksThePanelAndSendsAPassingThroughTheDisplayOthersNothing)
{
    const std::string tests = std::string(LW_SOURCE_DIR) + "/tests";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/dbus-run-session",
                             "/usr/libexec/at-spi-bus-launcher", "/usr/bin/chromium", "/usr/bin/node",
                             "/usr/bin/sqlite3", "/usr/bin/curl"})
        if (!Installed(tool))
            GTEST_SKIP() << tool << " is missing";
    if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pyatspi is missing";
    if (access((tests + "/node_modules/playwright-core/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "playwright-core missing (npm ci in tests/)";
    const std::string root = xvfbrun::MakeRoot("lw_pair");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(0, mkdir((root + "/runtime").c_str(), 0700));
    xvfbrun::WriteSimulatorSettings(root, kKey);
    WriteDisplaySettings(root, kKey);
    // The page that pushes the passing, in the user's document folder the display serves.
    const std::string web = root + "/home/lapwright/documentRoot/web";
    RunCommand("mkdir -p '" + web + "' && printf \"event(11, '23') 'done'\" > '" + web + "/ev.script'");

    const std::string findings =
        RunCommand("cd '" + root + "' && XDG_RUNTIME_DIR='" + root + "/runtime' timeout 400 dbus-run-session -- "
                   "/usr/bin/python3 '" + LW_TEST_DATA_DIR + "/trackboard_pair.py' '" + root + "' '" + LW_SOURCE_DIR +
                   "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + kKey + "' 2>&1");
    const std::vector<std::string> expected = {
        "printed yes",
        "display window shown",
        "link up True",
        "config server Connected to localhost",
        "trackboard accessible True",
        "panel shown before False",
        "panel3 before 0",
        "panel3 kept True",
        "panel browser login: ok",
        "panel browser form: shown",
        "panel browser post: saved",
        "display window reopened True",
        "client restarted True",
        "panel3 after 14",
        "panel shown after True",
        "plain event answer done",
        "event browser login: ok",
        "event browser event answer: done",
        "passings of 23 1",
        "key in log False",
        "sanitizer none",
        "done pair"};
    for (const std::string& line : expected)
        EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
    if (HasFailure())
    {
        const std::string run = FileText(root + "/run.log");
        ADD_FAILURE() << findings << "--- run.log (end)\n" << run.substr(run.size() > 8000 ? run.size() - 8000 : 0);
    }
    else
        RemoveTree(root);
}

TEST(TrackboardPairTest, ADisplayWithAnotherKeyFollowsTheRaceKeepsItsLinkAndSaysTheKeyWasRefused)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/dbus-run-session",
                             "/usr/libexec/at-spi-bus-launcher", "/usr/bin/curl", "/usr/bin/import"})
        if (!Installed(tool))
            GTEST_SKIP() << tool << " is missing";
    if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pyatspi is missing";
    const std::string root = xvfbrun::MakeRoot("lw_keypair");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(0, mkdir((root + "/runtime").c_str(), 0700));
    xvfbrun::WriteSimulatorSettings(root, kKey);
    WriteDisplaySettings(root, std::string(kKey) + "-other");
    // A page both programs serve from the same user folder, each with its own race state.
    const std::string web = root + "/home/lapwright/documentRoot/web";
    RunCommand("mkdir -p '" + web + "' && printf \"getRaceNumber() '|' getRaceTime()\" > '" + web + "/race.script'");

    const std::string findings =
        RunCommand("cd '" + root + "' && XDG_RUNTIME_DIR='" + root + "/runtime' timeout 400 dbus-run-session -- "
                   "/usr/bin/python3 '" + LW_TEST_DATA_DIR + "/key_pair.py' '" + root + "' '" + LW_SOURCE_DIR +
                   "' '" + LW_BUILD_DIR_OF_TESTS + "' 2>&1");
    const std::vector<std::string> expected = {"printed yes",
                                               "display window shown",
                                               "timing race True",
                                               "display follows True",
                                               "link kept True",
                                               "status Connected to localhost",
                                               "trackboard accessible True",
                                               "refusal shown True",
                                               "lapwright below half a core True",
                                               "sanitizer none",
                                               "done pair"};
    for (const std::string& line : expected)
        EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
    if (HasFailure())
    {
        const std::string run = FileText(root + "/run.log");
        ADD_FAILURE() << findings << "--- run.log (end)\n" << run.substr(run.size() > 8000 ? run.size() - 8000 : 0);
    }
    else
        RemoveTree(root);
}
