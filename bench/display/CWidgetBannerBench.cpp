// The banner's 30 ms tick on the GUI thread, a display's width and a fifth of its height: the
// usual tick that moves the picture on show, the same with the view's repaint, and the tick that
// starts the next picture (scene cleared, clock drawn or picture taken, view fitted). Beside it
// the schedule panel's drawRows for five lines (every line a left and a right text picture, two
// passes to find the widest), its rows fetched from the tests' schedule server on 127.0.0.1.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CString.h"
#include "common/database/CRows.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/CAppFolders.h"
#include "display/CMonitorClientHandle.h"
#include "display/panels/CWidgetBanner.h"
#include "display/panels/CWidgetSchedule.h"
#include "timing/window/TimingEntry.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

QApplication* App()
{
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = {name, nullptr};
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    registerResources();
    return app;
}

// Two sponsor pictures, a wide and a square one, in a folder of their own.
QString SponsorFolder(QTemporaryDir& dir)
{
    QImage wide(400, 120, QImage::Format_RGB32);
    wide.fill(QColor(200, 30, 30));
    QPainter(&wide).fillRect(40, 20, 320, 80, QColor(250, 250, 250));
    wide.save(dir.filePath(QStringLiteral("a_wide.png")));
    QImage square(180, 180, QImage::Format_RGB32);
    square.fill(QColor(20, 60, 200));
    square.save(dir.filePath(QStringLiteral("b_square.png")));
    return dir.path() + QLatin1Char('/');
}

// state.range(0): 0 the tick alone, 1 with the view's repaint.
void BM_BannerTick(benchmark::State& state)
{
    App();
    QTemporaryDir dir;
    CRaceState race;
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CMonitorClient* none = nullptr;
    CMonitorClientHandle handle(none);
    CWidgetBanner panel(&race, &folders, &handle, nullptr);
    panel.setup(SponsorFolder(dir));
    panel.resize(1280, 256);
    panel.show();
    // Exposed first, or a repaint draws nothing.
    for (int i = 0; i < 20; ++i)
    {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QWidget* viewport = panel.view()->viewport();
    int painted = 0;
    for (auto _ : state)
    {
        panel.update();
        if (state.range(0))
            viewport->repaint();
        ++painted;
    }
    state.counters["viewport"] = viewport->width();
    benchmark::DoNotOptimize(painted);
}
BENCHMARK(BM_BannerTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The tick that starts a picture: the clock and the two pictures in turn.
void BM_BannerNextPicture(benchmark::State& state)
{
    App();
    QTemporaryDir dir;
    CRaceState race;
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CMonitorClient* none = nullptr;
    CMonitorClientHandle handle(none);
    CWidgetBanner panel(&race, &folders, &handle, nullptr);
    panel.setup(SponsorFolder(dir));
    panel.resize(1280, 256);
    panel.show();
    for (auto _ : state)
    {
        state.PauseTiming();
        // A hidden tick abandons the picture on show.
        panel.hide();
        panel.update();
        panel.show();
        state.ResumeTiming();
        panel.update();
    }
}
BENCHMARK(BM_BannerNextPicture)->Unit(benchmark::kMicrosecond);

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Five entries: three heats, a pause and a long group name that has to lose its first words.
std::string FiveRows()
{
    CRow header;
    header["start"] = CVariant(CString());
    header["duration"] = CVariant(0);
    header["pause"] = CVariant(CString());
    header["racinggroup"] = CVariant(CString());
    header["heat"] = CVariant(CString());
    CRows rows(header);
    const struct
    {
        const char* start;
        int duration;
        const char* pause;
        const char* group;
        const char* heat;
    } entries[] = {{"10:30", 10, "", "Junior A", "Heat 1"},
                   {"10:45", 10, "", "Senior B", "Heat 1"},
                   {"11:00", 0, "Lunch break", "", ""},
                   {"12:00", 12, "", "Cadet Rotax Mini Max Open Class", "Final"},
                   {"12:15", 10, "", "Junior A", "Heat 2"}};
    for (const auto& e : entries)
    {
        CRow row = header;
        row["start"] = CVariant(CString(e.start));
        row["duration"] = CVariant(e.duration);
        row["pause"] = CVariant(CString(e.pause));
        row["racinggroup"] = CVariant(CString(e.group));
        row["heat"] = CVariant(CString(e.heat));
        rows.Append(row);
    }
    return std::string(rows.toJson(header, true).c_str());
}

void BM_ScheduleDrawRows(benchmark::State& state)
{
    App();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/reply") << FiveRows();
    const std::string command = "/usr/bin/python3 '" LW_DISPLAY_TEST_DATA "/schedule_server.py' '" + folder +
                                "' >/dev/null 2>&1 & echo $!";
    FILE* pipe = popen(command.c_str(), "r");
    int server = 0;
    if (pipe)
    {
        if (fscanf(pipe, "%d", &server) != 1)
            server = 0;
        pclose(pipe);
    }
    for (int i = 0; i < 500 && access((folder + "/port").c_str(), R_OK) != 0; ++i)
        QThread::msleep(20);
    CScheduleUpdate::setPort(atoi(ReadFile(folder + "/port").c_str()));
    CScheduleUpdate::setStepMs(10);
    CRaceState race;
    race.runState = CRaceState::Stopped;
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    const CUrl url(CString("ws://127.0.0.1:50000/"));
    {
        CWidgetSchedule panel(&race, &folders, &url, 5, nullptr);
        panel.resize(1280, 640);
        panel.show();
        for (int i = 0; i < 500 && !panel.hasRows(); ++i)
            QThread::msleep(20);
        if (!panel.hasRows())
            state.SkipWithError("no schedule rows came");
        for (auto _ : state)
            panel.drawRows();
        state.counters["passes"] = benchmark::Counter(panel.drawCount(), benchmark::Counter::kAvgIterations);
    }
    CScheduleUpdate::setPort(0);
    CScheduleUpdate::setStepMs(0);
    if (server > 0)
        kill(server, SIGTERM);
}
BENCHMARK(BM_ScheduleDrawRows)->Unit(benchmark::kMillisecond);

} // namespace
