// The main window's one-second clock: one tick of clockUpdate with 40 and with 100 karts in a
// running timed run (every duty that is built; the schedule's auto-run and the registration desk
// are still placeholders), and one tick at the end of a timed run, which queues its TIME ENDED.
// Offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/SettingsStore.h"
#include "timing/window/CApplication.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <memory>
#include <string>

namespace
{

const unsigned long long kT0 = 1714816800000ull;

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
    CManualRaceClock clock{kT0};
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (!world)
    {
        BenchApp();
        char pattern[] = "/tmp/lw_clock_bench_XXXXXX";
        const std::string home = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("LAPWRIGHT_LOCK_DIR", home.c_str(), 1);
        SetAppFolders(CString(home.c_str()), CString("lapwright/"));
        settingsStore().clear();
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->raceState.SetClock(&world->clock);
    }
    return *world;
}

// A running 60-minute run with the karts on their first lap, the clock at running time 10:00.
void RunWithKarts(SWorld& world, unsigned karts)
{
    CApplication& app = *world.window;
    world.clock.Set(kT0);
    app.raceState.ClearLapRecords();
    {
        CEnterScope lock(app.raceState, "bench");
        app.raceState.runType.name = "Final";
        app.raceState.runType.type = CRunType::Final;
        app.raceState.runType.durationType = CRunType::Minutes;
        app.raceState.runType.defaultValue = 60;
    }
    g_decoderEvents.Clear();
    g_decoderEvents.Push(CEvent(CEvent::RunStart, kT0, 0));
    for (unsigned i = 0; i < karts; ++i)
    {
        CEvent passing(CEvent::Passing, kT0 + 1000 + i * 10, 0);
        passing.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, 0);
        passing.passing = CPassing(500000 + i, 0, 3);
        g_decoderEvents.Push(passing);
    }
    app.flushDecoderEvents();
    world.clock.Set(kT0 + 600000);
    app.clockUpdate();
}

void BM_ClockTick(benchmark::State& state)
{
    SWorld& world = World();
    RunWithKarts(world, static_cast<unsigned>(state.range(0)));
    for (auto _ : state)
    {
        world.clock.Advance(1000);
        world.window->clockUpdate();
    }
    state.counters["karts"] = world.window->raceState.GetLapRecordCount();
    g_decoderEvents.Clear();
}
BENCHMARK(BM_ClockTick)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);

// The tick at the end of the run, which queues the TIME ENDED; the pump is not timed.
void BM_ClockTickAtTimeEnded(benchmark::State& state)
{
    SWorld& world = World();
    RunWithKarts(world, 100);
    for (auto _ : state)
    {
        state.PauseTiming();
        world.clock.Set(kT0 + 3599000);
        world.window->clockUpdate();
        world.clock.Set(kT0 + 3600000);
        state.ResumeTiming();
        world.window->clockUpdate();
        state.PauseTiming();
        g_decoderEvents.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClockTickAtTimeEnded)->Unit(benchmark::kMicrosecond);

} // namespace
