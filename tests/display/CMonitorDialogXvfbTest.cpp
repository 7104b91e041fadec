// The display window of the real program on an X server of its own (monitor_view_xvfb.py):
// Trackboard starts with "autoStart", the remaining panel in its connection wrapper and the
// address 127.0.0.1 while no Lapwright runs, and Tesseract reads "Connecting..." and
// "Server:127.0.0.1" off "Monitor View"; once a Lapwright with its web server on runs, the
// wrapped panel shows. With one screen, "secondaryDisplay" leaves the window at its own size.
// Labelled "acceptance" and run under the fixed-port locks (8080, and 8081 of the display
// program). Screenshots are kept in the build folder (tests/screenshots/monitor-view/).

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

TEST(CMonitorDialogXvfbTest, MonitorViewShowsTheConnectionPanelUntilLapwrightServesThenTheWrappedPanel)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/xdpyinfo",
                             "/usr/bin/import", "/usr/bin/tesseract", "/usr/bin/nc"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    char pattern[] = "/tmp/lw_monitorview_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string root = pattern;
    const std::string artefacts = std::string(LW_TEST_BINARY_DIR) + "/screenshots/monitor-view";
    RunCommand("mkdir -p '" + artefacts + "'");
    const std::string findings =
        RunCommand("timeout 400 /usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/monitor_view_xvfb.py' '" +
                   root + "' '" + LW_SOURCE_DIR + "' '" + LW_BUILD_DIR_OF_TESTS + "' '" + artefacts + "' 2>&1");
    const std::vector<std::string> expected = {
        "x server up",         "lapwright running before False", "monitor view shown True",
        "one screen size 705x529", "reads connecting True",      "lapwright web server True",
        "wrapped panel shown True", "trackboard still running True", "sanitizer none",
        "done monitor view"};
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
