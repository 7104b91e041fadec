// Pictures of the main window's pages taken on a real X server (Xvfb) and kept in the build
// folder (tests/screenshots/) for a person to look at; nothing compares their pixels. The test
// runs this binary again under xvfb-run with the xcb platform, where the child test shows the
// window, turns to each page and grabs the window from the X server.

#include "tests/base/TestBytes.h"
#include "tests/timing/MainWindowTestKit.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

using namespace mainwindow;

namespace
{

const char* const kFolderVariable = "LW_SCREENSHOT_DIR";

std::string Folder()
{
    return std::string(LW_TEST_BINARY_DIR) + "/screenshots";
}

// The pictures the child writes: the centre pages, then the log panel's pages.
std::vector<std::string> PictureNames()
{
    std::vector<std::string> names;
    for (const char* page : {"selectDatabases", "tabParticipants", "tabGrids", "tabTimer", "tabResults",
                             "tabSetupWiget", "tabAbout"})
        names.push_back(std::string("mainwindow-") + page + ".png");
    for (const char* page : {"RunningLog", "SelectedLog", "bestLapTimesTab", "viewScheduleTab"})
        names.push_back(std::string("mainwindow-log-") + page + ".png");
    return names;
}

bool GrabInto(CApplication& window, const std::string& path)
{
    window.repaint();
    QCoreApplication::processEvents();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
    return !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
}

// The child: only runs when the parent test started it under Xvfb.
TEST(CApplicationFormScreenshotChild, GrabsEveryPage)
{
    const char* folder = std::getenv(kFolderVariable);
    if (!folder)
        GTEST_SKIP() << "run by SavesAPictureOfEveryPageUnderXvfb";
    TestApp();
    ASSERT_EQ("xcb", QGuiApplication::platformName().toStdString());
    CApplication window(CApplication::FormOnly);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    QTabWidget* centre = Find<QTabWidget>(window, "tabWidget");
    QTabWidget* log = Find<QTabWidget>(window, "logPanel");
    ASSERT_TRUE(centre && log);
    for (int i = 0; i < centre->count(); ++i)
    {
        centre->setCurrentIndex(i);
        const std::string name = centre->widget(i)->objectName().toStdString();
        EXPECT_TRUE(GrabInto(window, std::string(folder) + "/mainwindow-" + name + ".png")) << name;
    }
    centre->setCurrentIndex(0);
    for (int i = 0; i < log->count(); ++i)
    {
        log->setCurrentIndex(i);
        const std::string name = log->widget(i)->objectName().toStdString();
        EXPECT_TRUE(GrabInto(window, std::string(folder) + "/mainwindow-log-" + name + ".png")) << name;
    }
}

TEST(CApplicationFormScreenshotTest, SavesAPictureOfEveryPageUnderXvfb)
{
    if (std::getenv(kFolderVariable))
        GTEST_SKIP() << "inside the child";
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run (xvfb) is missing";
    const std::string folder = Folder();
    mkdir(folder.c_str(), 0755);
    for (const std::string& name : PictureNames())
        unlink((folder + "/" + name).c_str());

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // X's client libraries keep memory to the end of the process: no leak check in the child.
    const std::string command = "/bin/sh '" LW_TEST_DATA_DIR "/xvfb_run.sh' '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb " +
                                std::string(kFolderVariable) + "='" + folder + "' ASAN_OPTIONS=detect_leaks=0 '" +
                                self + "' --gtest_filter=CApplicationFormScreenshotChild.GrabsEveryPage 2>&1; echo \"exit=$?\"";
    const std::string output = CommandOutput(command);
    ASSERT_NE(std::string::npos, output.find("exit=0")) << output;
    ASSERT_EQ(std::string::npos, output.find("SKIPPED ]")) << output;

    for (const std::string& name : PictureNames())
    {
        const QImage picture(QString::fromStdString(folder + "/" + name));
        EXPECT_FALSE(picture.isNull()) << name << "\n" << output;
        EXPECT_EQ(QSize(1136, 967), picture.size()) << name;
    }
    std::cout << "screenshots in " << folder << "\n";
}

} // namespace
