// The display window built and deleted with five panels chosen (stand-ins of clock and title,
// the flags, a top-4 and a remaining panel in their connection wrappers), beside the same form
// alone on a plain dialog: what choosing, building, wrapping and theming the panels adds.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Settings.h"
#include "display/CMonitorClientHandle.h"
#include "display/panels/CMonitorDialog.h"
#include "ui_CMonitorDialog.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>

#include <stdlib.h>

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
    return app;
}

void BM_MonitorDialogFivePanels(benchmark::State& state)
{
    App();
    const int kinds[] = {1, 2, 7, 14, 4};
    for (int n = 1; n <= 5; ++n)
        setSetting(QStringLiteral("panel%1").arg(n), kinds[n - 1]);
    setSetting(QStringLiteral("displayClientStatus"), QStringLiteral("TRUE"));
    CRaceState raceState;
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CMonitorClient* client = nullptr;
    CMonitorClientHandle handle(client);
    CString remaining, counter, cars;
    bool fullStateWanted = false;
    CCriticalSection statusLock;
    const CUrl url(CString("ws://127.0.0.1:8080/web/websocket.script"));
    for (auto _ : state)
    {
        CMonitorDialog dialog(&raceState, &folders, &handle, &remaining, &counter, &fullStateWanted, false, false,
                              &cars, url, &statusLock, nullptr);
        benchmark::DoNotOptimize(&dialog);
    }
}
BENCHMARK(BM_MonitorDialogFivePanels)->Unit(benchmark::kMicrosecond);

void BM_MonitorDialogFormOnly(benchmark::State& state)
{
    App();
    for (auto _ : state)
    {
        QDialog dialog;
        Ui_CMonitorDialog form;
        form.setupUi(&dialog);
        benchmark::DoNotOptimize(&form);
    }
}
BENCHMARK(BM_MonitorDialogFormOnly)->Unit(benchmark::kMicrosecond);

} // namespace
