// The top-three panel on the real pair (top_pair.py): Lapwright with a simulator of five karts in a
// best-lap practice, five competitors in its participants; Trackboard with "Top-3" alone. After
// some laps Tesseract reads the three rows' numbers and times off screenshots, and they are
// Lapwright's own records in its order as websocket.script sends them in the jsonRecords mode:
// the leader's best lap, then "+" each one's difference to it. Labelled "acceptance" with the
// other runs of the real pair; screenshots are kept in the build folder (tests/screenshots/top/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/XvfbRunKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

TEST(TrackboardPairTest, TopThreeShowsTheLeadersBestLapAndTheOthersDifferencesAsLapwrightHasThem)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xdpyinfo", "/usr/bin/import",
                             "/usr/bin/convert", "/usr/bin/tesseract", "/usr/bin/nc"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    if (std::system("/usr/bin/python3 -c 'import websockets, Xlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-websockets or python3-xlib is missing";
    const std::string key = "top-three-9d4b";
    const std::string root = xvfbrun::MakeRoot("lw_top");
    ASSERT_FALSE(root.empty());
    xvfbrun::WriteSimulatorSettings(root, key, 5, 3);
    const std::string artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/top";
    RunCommand("mkdir -p '" + artefacts + "'");
    const std::string findings =
        RunCommand("timeout 400 /usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/top_pair.py' '" + root +
                   "' '" + LW_SOURCE_DIR + "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' '" + key + "' 2>&1");
    const std::vector<std::string> expected = {"x server up",
                                               "first start window shown",
                                               "participants made True",
                                               "first start closed True",
                                               "first start exit 0",
                                               "lapwright web server True",
                                               "monitor view shown True",
                                               "monitor view size 1280x720",
                                               "display linked True",
                                               "run type Run type selected",
                                               "practice chosen True",
                                               "start GUI command sent",
                                               "running True",
                                               "length GUI command sent",
                                               "sorting 1",
                                               "laps driven True",
                                               "rows equal lapwright's True",
                                               "trackboard still running True",
                                               "lapwright still running True",
                                               "sanitizer none",
                                               "done top three"};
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
