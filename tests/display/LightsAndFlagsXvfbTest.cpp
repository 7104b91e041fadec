// The start lights and the flags of the real pair on an X server of their own
// (lights_flags_xvfb.py): Lapwright with a simulator and its web server on, Trackboard with
// "Start lights" and "Flags" on 127.0.0.1, control by the loopback rule. F5 on Lapwright's Timer
// page switches to Autostart; screenshots show one to four red lamps, sampled at the lamp
// centres, and the display's own start command makes Lapwright's run running (its raceinfo and
// the START row of its event log). A yellow flag shows the yellow picture, then the black flag
// (Lapwright's button with no kart chosen) blinks. Labelled "acceptance" and run under the
// fixed-port locks; screenshots are kept in the build folder (tests/screenshots/lights-flags/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

TEST(LightsAndFlagsXvfbTest, AutostartCountsDownOnTheDisplayWhichStartsTheRunAndFlagsFollow)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xdpyinfo", "/usr/bin/import",
                             "/usr/bin/nc"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    char pattern[] = "/tmp/lw_lightsflags_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string root = pattern;
    const std::string artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/lights-flags";
    RunCommand("mkdir -p '" + artefacts + "'");
    const std::string findings =
        RunCommand("timeout 400 /usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/lights_flags_xvfb.py' '" +
                   root + "' '" + LW_SOURCE_DIR + "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' 2>&1");
    const std::vector<std::string> expected = {"x server up",
                                               "lapwright web server True",
                                               "timing window shown",
                                               "monitor view shown True",
                                               "lamps before dark",
                                               "display linked True",
                                               "timer tab found",
                                               "autostart True",
                                               "step 1 red off off off / off off",
                                               "step 2 red red off off / off off",
                                               "step 3 red red red off / off off",
                                               "step 4 red red red red / off off",
                                               "run state running",
                                               "start logged True",
                                               "length sent",
                                               "remaining 10",
                                               "yellow sent",
                                               "yellow shown True",
                                               "black sent",
                                               "black blinks dark lit",
                                               "trackboard still running True",
                                               "lapwright still running True",
                                               "sanitizer none",
                                               "done lights and flags"};
    for (const std::string& line : expected)
        EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
    if (HasFailure())
    {
        const std::string run = FileText(root + "/trackboard.log") + FileText(root + "/lapwright.log");
        ADD_FAILURE() << findings << "--- logs (end)\n" << run.substr(run.size() > 8000 ? run.size() - 8000 : 0);
    }
    else
        RemoveTree(root);
}
