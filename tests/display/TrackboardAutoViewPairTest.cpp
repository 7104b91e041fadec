// The automated panel of the real pair on an X server of its own (auto_view_xvfb.py): Lapwright
// with a simulator and its web server on, Trackboard with "Automated panels" alone on 127.0.0.1,
// control by the loopback rule. Between runs the banner scrolls; F5 on Lapwright's Timer page
// switches to Autostart and the panel shows the start lights (red lamps sampled at the lamp
// centres); once the display's own start command has started the run and the lights are out it
// shows the laps to go (read by Tesseract, as Lapwright has them), and the chequered flag when
// nothing is left. Labelled "acceptance" and run under the fixed-port locks; screenshots are kept
// in the build folder (tests/screenshots/auto-view/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

TEST(TrackboardPairTest, AutomatedPanelsScrollTheBannerBetweenRunsThenFollowTheLightsTheLapsToGoAndTheEnd)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xdpyinfo", "/usr/bin/import",
                             "/usr/bin/nc", "/usr/bin/tesseract", "/usr/bin/convert"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    char pattern[] = "/tmp/lw_autoview_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string root = pattern;
    const std::string artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/auto-view";
    RunCommand("mkdir -p '" + artefacts + "'");
    const std::string findings =
        RunCommand("timeout 400 /usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/auto_view_xvfb.py' '" +
                   root + "' '" + LW_SOURCE_DIR + "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' 2>&1");
    const std::vector<std::string> expected = {"x server up",
                                               "lapwright web server True",
                                               "timing window shown",
                                               "monitor view shown True",
                                               "banner moves True",
                                               "timer tab found",
                                               "autostart True",
                                               "run state running",
                                               "length sent",
                                               "remaining 10",
                                               "remaining page True",
                                               "length zero sent",
                                               "remaining zero True",
                                               "chequered flag True",
                                               "trackboard still running True",
                                               "lapwright still running True",
                                               "sanitizer none",
                                               "done automated panels"};
    for (const std::string& line : expected)
        EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
    // At least one step of the countdown was seen on the lights page.
    const size_t lamps = findings.find("\nlights page red lamps ");
    ASSERT_NE(std::string::npos, lamps) << findings;
    EXPECT_NE("none", findings.substr(lamps + 23, 4)) << findings;
    if (HasFailure())
    {
        const std::string run = FileText(root + "/trackboard.log") + FileText(root + "/lapwright.log");
        ADD_FAILURE() << findings << "--- logs (end)\n" << run.substr(run.size() > 8000 ? run.size() - 8000 : 0);
    }
    else
        RemoveTree(root);
}
