// One timer pass of the clock, title, remaining-time and cars-on-track panels, with a value that
// changed since the last pass and with one that did not, and one line of the lap counter.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/CSerialMonitor.h"
#include "display/RaceClock.h"
#include "display/panels/CWidgetCarsOnTrack.h"
#include "display/panels/CWidgetClock.h"
#include "display/panels/CWidgetRemaining.h"
#include "display/panels/CWidgetTitle.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

namespace
{

// Times single refreshes of text panels by calling their update methods directly, without waiting
// for a timer. The panel benchmarks follow one pattern: App provides the Qt application, the panel
// is built over local data, sized and shown, and the loop optionally alters that data before
// asking for an update. The argument picks the case, with 0 leaving the data alone. Where a lock
// guards the data, it is held just for the change and released before the update. The lap counter
// case needs no widget and formats a fixed set of fields.
QApplication* App()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = {name, nullptr};
    // Must come before the application is constructed, since Qt picks its platform then. A
    // platform already set in the environment is kept.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt allows one application object per process, so an existing one is reused.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// The clock moves a minute at each call of a changing pass.
unsigned long long g_clockMs = 1780000000000ULL;
unsigned long long BenchClock(CRaceState&)
{
    return g_clockMs;
}

CAppFolders& Folders()
{
    static CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    return folders;
}

void BM_ClockUpdate(benchmark::State& state)
{
    App();
    // The global reader is set before the panel is built and taken out after the loop, so
    // BenchClock does not stay installed for later benchmarks.
    SetRaceClockReader(&BenchClock);
    const bool changing = state.range(0) != 0;
    CRaceState shown;
    CWidgetClock panel(&shown, &Folders(), nullptr);
    panel.resize(400, 200);
    panel.show();
    for (auto _ : state)
    {
        // One minute in milliseconds. The clock is never set back, so it keeps its value between
        // runs of this benchmark.
        if (changing)
            g_clockMs += 60000;
        panel.UpdateClock();
    }
    SetRaceClockReader(nullptr);
}
BENCHMARK(BM_ClockUpdate)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TitleUpdate(benchmark::State& state)
{
    App();
    const bool changing = state.range(0) != 0;
    CRaceState shown;
    shown.runState = CRaceState::Running;
    shown.name = CString("Final");
    shown.group = CString("Heat A");
    CWidgetTitle panel(&shown, &Folders(), nullptr);
    panel.resize(626, 70);
    panel.show();
    unsigned n = 0;
    for (auto _ : state)
    {
        if (changing)
        {
            CEnterScope hold(shown, "bench");
            // The count alternates the names: pass 1 gives Final, pass 2 Final B, pass 3 Final
            // again, so from the second pass on the name differs from the one before.
            shown.name = (++n & 1) ? CString("Final") : CString("Final B");
        }
        panel.updateView();
    }
}
BENCHMARK(BM_TitleUpdate)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RemainingUpdate(benchmark::State& state)
{
    App();
    const bool changing = state.range(0) != 0;
    CRaceState shown;
    shown.runState = CRaceState::Running;
    // The panel is given pointers to these texts and the lock, so they are declared before it and
    // destroyed after it.
    CString remainingText, counterText("05:12");
    CCriticalSection lock;
    CWidgetRemaining panel(&shown, &Folders(), &remainingText, &counterText, &lock, nullptr);
    panel.resize(460, 300);
    panel.show();
    // Handles the events pending after show, so that they do not fall into the first timed pass.
    QApplication::processEvents();
    unsigned n = 0;
    for (auto _ : state)
    {
        if (changing)
        {
            CEnterScope hold(lock, "bench");
            counterText = (++n & 1) ? CString("05:11") : CString("05:12");
        }
        panel.updateView();
    }
}
BENCHMARK(BM_RemainingUpdate)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CarsUpdate(benchmark::State& state)
{
    App();
    // 0 unchanged, 1 a new value of as many digits, 2 a new number of digits (a refit).
    const int change = static_cast<int>(state.range(0));
    CString carsText("12");
    CCriticalSection lock;
    CWidgetCarsOnTrack panel(&Folders(), &carsText, &lock, nullptr);
    panel.resize(400, 300);
    panel.show();
    QApplication::processEvents();
    unsigned n = 0;
    for (auto _ : state)
    {
        if (change)
        {
            CEnterScope hold(lock, "bench");
            ++n;
            // Change 1 alternates 12 and 18, keeping two digits; change 2 alternates 9 and 10, so
            // the digit count changes at every pass.
            carsText = change == 1 ? CString((n & 1) ? "12" : "18") : CString((n & 1) ? "9" : "10");
        }
        panel.updateDisplay();
    }
}
BENCHMARK(BM_CarsUpdate)->ArgName("change")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LapCounterLine(benchmark::State& state)
{
    CSerialMonitor::SFields fields;
    // Read once before the loop, so all passes format the same line; the timing includes the
    // conversion to bytes.
    fields.clockMs = g_clockMs;
    fields.runState = 4;
    fields.lights = 305;
    fields.counterText = CString("05:12");
    fields.carsOnTrackText = CString("8");
    fields.runningGroup = CString("Heat A");
    for (auto _ : state)
        benchmark::DoNotOptimize(CSerialMonitor::FormatLine(fields, 2).toByteArray(0));
}
BENCHMARK(BM_LapCounterLine)->Unit(benchmark::kMicrosecond);

} // namespace
