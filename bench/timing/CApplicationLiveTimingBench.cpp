// One second of the live timing view: updateLiveTiming with 40 and 100 karts in a running run
// when one record changed since the last copy (one row rewritten) and when every record changed
// (every row rewritten). The prediction half runs each time, leader and last competitor on the
// same lap. Offscreen, in a home folder of its
// own, the live race state on a clock of the benchmark's.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/Dialogs.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QSpinBox>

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
        BenchHome("/tmp/lw_livetiming_bench_XXXXXX");
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->stopTimers();
        world->window->raceState.SetClock(&world->clock);
        // The karts stay on track: the prediction runs on every tick.
        world->window->form().movePitAfter->setValue(0);
    }
    return *world;
}

// A running 60-minute run with the karts a few laps in, copied once into the table.
void RunWithKarts(SWorld& world, unsigned karts)
{
    CApplication& app = *world.window;
    world.clock.Set(kT0);
    app.raceState.ClearLapRecords();
    app.updateLiveTiming();
    CArray<CLapRecord> records;
    for (unsigned i = 0; i < karts; ++i)
    {
        CLapRecord record;
        record.competitor.number = CString(std::to_string(i + 1).c_str());
        record.competitor.firstname = "First";
        record.competitor.surname = CString("Driver ") + record.competitor.number;
        record.ruid = i + 1;
        record.pos = i + 1;
        record.lap = 5;
        record.bestlap = 3;
        record.laptime = 60000 + i * 100;
        record.bestlaptime = 59000 + i * 100;
        record.lapStart = kT0 + i * 100;
        record.time = record.lapStart;
        record.timestamp = record.lapStart;
        record.onTrack = true;
        records.Append(record, 1);
    }
    app.raceState.SetLapRecords(records);
    {
        CEnterScope lock(app.raceState, "bench");
        app.raceState.runState = CRaceState::Running;
        app.raceState.runType.sorting = CRunType::TotalTime;
        app.raceState.runType.durationType = CRunType::Minutes;
        app.raceState.runType.defaultValue = 60;
        app.raceState.raceTime = kT0 + karts * 100;
    }
    world.clock.Set(kT0 + 600000);
    app.updateLiveTiming();
}

// The records of the first `changed` karts stamped anew, and the race time moved on.
void Change(SWorld& world, unsigned changed, unsigned long long stamp)
{
    CRaceState& state = world.window->raceState;
    CEnterScope lock(state, "bench");
    for (unsigned i = 0; i < changed && i < state.lapRecords.Count(); ++i)
        state.lapRecords[i].timestamp = stamp;
    state.raceTime = stamp;
}

void BM_LiveTimingTick(benchmark::State& state)
{
    SWorld& world = World();
    const unsigned karts = static_cast<unsigned>(state.range(0));
    const unsigned changed = state.range(1) ? karts : 1;
    RunWithKarts(world, karts);
    unsigned long long stamp = kT0 + 1000000;
    for (auto _ : state)
    {
        state.PauseTiming();
        Change(world, changed, ++stamp);
        world.clock.Advance(1000);
        state.ResumeTiming();
        world.window->updateLiveTiming();
    }
    state.counters["karts"] = karts;
    state.counters["changed"] = changed;
    g_decoderEvents.Clear();
}
BENCHMARK(BM_LiveTimingTick)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
