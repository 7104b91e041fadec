// The display program as scripts/run trackboard starts it with this build: on an X server of its
// own, after the timing program it starts first (its web server on). "Running" is pressed through
// the accessibility tree, the link to 127.0.0.1:8080 comes up and the status says so, and closing
// the display program ends both programs and the X server with exit code 0. The road is
// trackboard_xvfb.py on a private D-Bus session bus, as the timing program's acceptance road;
// labelled "acceptance" like it. The screenshot is kept in the build folder
// (tests/screenshots/trackboard/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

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

} // namespace

TEST(TrackboardXvfbTest, ScriptsRunTrackboardFollowsTheLapwrightItStartedAndEndsWithIt)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/dbus-run-session",
                             "/usr/libexec/at-spi-bus-launcher", "/usr/bin/nc"})
        if (!Installed(tool))
            GTEST_SKIP() << tool << " is missing";
    if (std::system("/usr/bin/python3 -c 'import pyatspi, Xlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pyatspi or python3-xlib is missing";
    char pattern[] = "/tmp/lw_trackboard_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string root = pattern;
    for (const char* folder : {"/home", "/config", "/lock", "/runtime"})
        ASSERT_EQ(0, mkdir((root + folder).c_str(), 0700));
    const std::string artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/trackboard";
    RunCommand("mkdir -p '" + artefacts + "'");
    const std::string findings = RunCommand(
        "cd '" + root + "' && XDG_RUNTIME_DIR='" + root + "/runtime' timeout 400 dbus-run-session -- /usr/bin/python3 '" +
        LW_TEST_DATA_DIR + "/trackboard_xvfb.py' '" + root + "' '" + LW_SOURCE_DIR + "' '" + LW_BUILD_DIR_OF_TESTS +
        "' '" + artefacts + "' 2>&1");
    const std::vector<std::string> expected = {
        "printed yes",         "screenshot command True", "x server own",      "trackboard window shown",
        "lapwright window shown", "trackboard accessible True", "running pressed True", "link up True",
        "status connected True", "screenshot True",       "close 0",           "exit 0",
        "lapwright gone True", "server gone True",        "address kept True", "sanitizer none",
        "done trackboard"};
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
