// The start lights' and the flags' updates (every 100 and 200 ms on the GUI thread), at the
// window sizes of a display: the pass with nothing changed, which only reads the race state and
// writes the text line, and the pass after a change, which loads, scales and sets the pictures.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetLights.h"
#include "timing/window/TimingEntry.h"

#include <benchmark/benchmark.h>

#include <QApplication>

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
    registerResources();
    return app;
}

// state.range(0): 0 nothing changes between passes, 1 the lights change at every pass.
void BM_LightsUpdate(benchmark::State& state)
{
    App();
    CRaceState race;
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CString remaining("12:34");
    CCriticalSection lock;
    CWidgetLights panel(&race, &folders, &remaining, true, nullptr, &lock);
    panel.resize(1280, 640);
    panel.show();
    race.lights = CEvent::LightsGreen;
    panel.updateView();
    int pass = 0;
    for (auto _ : state)
    {
        if (state.range(0))
            race.lights = (++pass & 1) ? CEvent::LightsYellow : CEvent::LightsGreen;
        panel.updateView();
    }
}
BENCHMARK(BM_LightsUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FlagsUpdate(benchmark::State& state)
{
    App();
    CRaceState race;
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CString remaining("12:34");
    CCriticalSection lock;
    CWidgetFlags panel(&race, &folders, &remaining, false, nullptr, &lock);
    panel.resize(1280, 640);
    panel.show();
    race.runState = CRaceState::Running;
    race.flag = CEvent::FlagYellow;
    panel.updateView();
    int pass = 0;
    for (auto _ : state)
    {
        if (state.range(0))
            race.flag = (++pass & 1) ? CEvent::FlagGreen : CEvent::FlagYellow;
        panel.updateView();
    }
}
BENCHMARK(BM_FlagsUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
