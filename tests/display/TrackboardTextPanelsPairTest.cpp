// The timing program under UTC with a simulator, its web server and RMonitor feed, and the display
// program under Europe/Helsinki with the clock, title, remaining-time and cars-on-track panels and
// the lap counter on a socat pair, each on an X server of their own (text_panels_pair.py). A run
// started through the race-control page: Tesseract reads the clock as Helsinki time, the
// remaining count as the feed has it (a time within 2 s of its time to go, else its laps to go)
// and the cars as Lapwright counts them; the lap counter's lines say the same. Labelled "acceptance" with the
// other runs of the real pair; screenshots are kept in the build folder (tests/screenshots/text-panels/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/XvfbRunKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

TEST(TrackboardPairTest, ARunShowsHelsinkiTimeTheRemainingAndTheCarsAndTheLapCounterSaysTheSame)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xdpyinfo", "/usr/bin/import",
                             "/usr/bin/tesseract", "/usr/bin/nc", "/usr/bin/socat"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    const std::string key = "text-panels-5c1e";
    const std::string root = xvfbrun::MakeRoot("lw_textpanels");
    ASSERT_FALSE(root.empty());
    xvfbrun::WriteSimulatorSettings(root, key, 3, 2, true);
    const std::string artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/text-panels";
    RunCommand("mkdir -p '" + artefacts + "'");
    const std::string findings = RunCommand(
        "timeout 400 /usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/text_panels_pair.py' '" + root +
        "' '" + LW_SOURCE_DIR + "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' '" + key + "' 2>&1");
    const std::vector<std::string> expected = {"x server up",
                                               "counter link True",
                                               "lapwright web server True",
                                               "monitor view shown True",
                                               "counter lines True",
                                               "timed run type Run type selected",
                                               "running True",
                                               "feed time to go True",
                                               "clock is Helsinki time True",
                                               "remaining agrees with the feed True",
                                               "cars equal lapwright's True",
                                               "counter line running, remaining as the feed True",
                                               "trackboard still running True",
                                               "lapwright still running True",
                                               "sanitizer none",
                                               "done text panels"};
    for (const std::string& line : expected)
        EXPECT_NE(std::string::npos, ("\n" + findings).find("\n" + line + "\n")) << line;
    if (HasFailure())
    {
        const std::string run = FileText(root + "/trackboard.log") + FileText(root + "/lapwright.log");
        ADD_FAILURE() << findings << "--- logs (end)\n"
                      << run.substr(run.size() > 8000 ? run.size() - 8000 : 0);
    }
    else
        RemoveTree(root);
}
