// The end of a run and the way back after a crash, on the whole main window with its event
// database in a real file: the end of a run of 40 karts after 30 laps each with 200 passings still
// queued (drained, logged, stopped and saved); saveResults alone on that stopped run; and the
// recovery of a two-hour run's log (40 karts, 3 timelines, 30 s laps: 28,800 passings) from the
// question answered to the decoders started again. Offscreen, in a home folder of its own. Each
// benchmark builds its own window and drops it: run them with --benchmark_filter=Results (the
// other benchmarks of the binary keep a window of their own, and a process holds one).

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/SettingsStore.h"
#include "timing/dialogs/CLogView.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{

const unsigned long long kT0 = 1714816800000ull;
const unsigned kKarts = 40;

// Every question answered Yes, every warning passed over.
class CYesDialogs : public CQuietDialogs
{
public:
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
};

// A fresh home per benchmark, the window in it, its run on a clock of the benchmark's.
struct SWorld
{
    SWorld()
    {
        BenchApp();
        char pattern[] = "/tmp/lw_results_bench_XXXXXX";
        home = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("LAPWRIGHT_LOCK_DIR", home.c_str(), 1);
        SetAppFolders(CString(home.c_str()), CString("lapwright/"));
        settingsStore().clear();
        setDialogHandler(&dialogs);
        window = std::make_unique<CApplication>();
        window->stopTimers();
        window->startingUp = false;
        window->raceState.SetClock(&clock);
        g_decoderEvents.Clear();
    }
    ~SWorld()
    {
        g_decoderEvents.Clear();
        window.reset();
        setDialogHandler(nullptr);
        std::system(("rm -rf '" + home + "'").c_str());
    }
    void Start() { QMetaObject::invokeMethod(window.get(), "on_start_clicked"); }
    CEvent Passing(unsigned kart, unsigned timeline, unsigned long long time)
    {
        CEvent event(CEvent::Passing, time, 0);
        event.decoderInfo = CEvent::SDecoderInfo(5, 7, timeline, 0, 0);
        event.passing = CPassing(100000ull + kart, 0, 3);
        return event;
    }
    // Laps of every kart from base on, straight into the engine as the pump applies them (not
    // logged).
    void Laps(unsigned long long base, unsigned laps)
    {
        for (unsigned lap = 0; lap <= laps; ++lap)
            for (unsigned kart = 0; kart < kKarts; ++kart)
            {
                const unsigned long long at = base + 1000 + lap * 30000ull + kart * 500;
                clock.Set(at);
                window->raceState.handleEvent(Passing(kart, 0, at));
            }
    }

    std::string home;
    CYesDialogs dialogs;
    CManualRaceClock clock{kT0};
    std::unique_ptr<CApplication> window;
};

void BM_ResultsEndOfRunWith200Queued(benchmark::State& state)
{
    SWorld world;
    unsigned long long base = kT0;
    for (auto _ : state)
    {
        state.PauseTiming();
        base += 10000000;
        world.clock.Set(base);
        world.Start();
        world.Laps(base, 30);
        for (unsigned i = 0; i < 200; ++i)
        {
            const unsigned long long at = base + 1000 + (31 + i / kKarts) * 30000ull + (i % kKarts) * 500;
            g_decoderEvents.Push(world.Passing(i % kKarts, 0, at));
        }
        world.clock.Set(base + 1000 + 37 * 30000ull);
        state.ResumeTiming();
        QMetaObject::invokeMethod(world.window.get(), "on_endOfRun_clicked");
    }
    state.counters["results"] = world.window->form().resultSummary->GetRowCount();
}
BENCHMARK(BM_ResultsEndOfRunWith200Queued)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResultsSaveResultsAlone(benchmark::State& state)
{
    SWorld world;
    world.Start();
    world.Laps(kT0, 30);
    {
        CEnterScope lock(world.window->raceState, "bench");
        world.window->raceState.runState = CRaceState::Stopped;
    }
    unsigned long long start = kT0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each save a run of its own start, so that none is taken for one stored already.
        start += 1000;
        {
            CEnterScope lock(world.window->raceState, "bench");
            world.window->raceState.firstStartTime = start;
            world.window->raceState.startTime = start;
            world.window->raceState.stopTime = start + 2000000;
        }
        state.ResumeTiming();
        world.window->saveResults();
    }
    state.counters["results"] = world.window->form().resultSummary->GetRowCount();
}
BENCHMARK(BM_ResultsSaveResultsAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ResultsRecoverTwoHourRun(benchmark::State& state)
{
    SWorld world;
    CDecoderSettings simulator;
    simulator.type = DecoderSimulator;
    simulator.location = LocationTimingLine;
    simulator.simuMinLaptime = 30;
    simulator.simuTimelines = 1;
    simulator.simuTransponders = 1;
    world.window->storeDecoder(-1, simulator, false);
    world.window->form().decodersRunning->setChecked(true); // the start leaves the decoders alone
    world.Start();
    // Two hours of 30 s laps, every passing through the pump into the log.
    const unsigned laps = 240;
    for (unsigned lap = 0; lap < laps; ++lap)
    {
        for (unsigned kart = 0; kart < kKarts; ++kart)
            for (unsigned timeline = 0; timeline < 3; ++timeline)
            {
                const unsigned long long at = kT0 + 1000 + lap * 30000ull + timeline * 10000 + kart * 200;
                // Timelines 1 and 2 are the intermediates; 0 ends the lap.
                g_decoderEvents.Push(world.Passing(kart, timeline == 0 ? 0 : timeline, at));
            }
        world.clock.Set(kT0 + 1000 + (lap + 1) * 30000ull);
        world.window->flushDecoderEvents();
    }
    world.window->form().decodersStopped->setChecked(true);
    unsigned rows = 0;
    for (auto _ : state)
    {
        world.window->recoverRaceState();
        state.PauseTiming();
        rows = world.window->form().log->GetRowCount();
        world.window->form().decodersStopped->setChecked(true);
        QMetaObject::invokeMethod(world.window.get(), "on_decodersStopped_clicked");
        g_decoderEvents.Clear();
        state.ResumeTiming();
    }
    state.counters["logRows"] = rows;
    CLapRecord record;
    world.window->raceState.GetLapRecord(0, record);
    state.counters["laps"] = record.lap;
}
BENCHMARK(BM_ResultsRecoverTwoHourRun)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
