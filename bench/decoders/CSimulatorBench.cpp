// The simulator with 100 karts: the time to start them (the constructor) and to delete them
// (every kart asked to stop, then joined), and the process CPU they take while a run is going,
// with laps of the default 30 s and with the shortest laps (minimum 0 s, about 1.1 to 3.1 s).

#include "common/base/CCriticalSection.h"
#include "common/base/CThread.h"
#include "common/decoders/CSimulator.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>

namespace
{
const unsigned int kKarts = 100;

CDecoderSettings Settings(int minLaptime)
{
    CDecoderSettings s;
    s.type = 1;
    s.location = 7;
    s.simuMinLaptime = minLaptime;
    s.simuTimelines = 3;
    s.simuTransponders = kKarts;
    return s;
}

// A running race and the queue the karts push into.
struct SRun
{
    SRun()
    {
        CEnterScope lock(race, "bench");
        race.runState = CRaceState::Running;
    }
    std::unique_ptr<CSimulator> Simulator(int minLaptime)
    {
        return std::unique_ptr<CSimulator>(new CSimulator(&queue, Settings(minLaptime), none, race));
    }

    CEvents queue;
    CRaceState race;
    const CArray<unsigned long long> none;
};

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_SimulatorStartHundredKarts(benchmark::State& state)
{
    SRun run;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<CSimulator> simulator = run.Simulator(30);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(simulator.get());
        simulator.reset();
    }
}
BENCHMARK(BM_SimulatorStartHundredKarts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Deleted while every kart is in the middle of a lap (in its pit exit or a sector wait).
void BM_SimulatorDeleteHundredKarts(benchmark::State& state)
{
    SRun run;
    for (auto _ : state)
    {
        std::unique_ptr<CSimulator> simulator = run.Simulator(30);
        // Past the first wait of 1 to 3 s: every kart has left the pit.
        CThread::SleepMs(3200);
        const auto start = std::chrono::steady_clock::now();
        simulator.reset();
        state.SetIterationTime(Seconds(start));
        run.queue.Clear();
    }
}
BENCHMARK(BM_SimulatorDeleteHundredKarts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Some seconds of a run after the karts are out (35 s for laps of 30 s and more, so that every kart
// passes its timelines, 10 s for the shortest laps); the CPU time of the whole process (mostly the
// karts' threads) per second of wall time, and the passings per second.
void BM_SimulatorCpuHundredKarts(benchmark::State& state)
{
    const int minLaptime = static_cast<int>(state.range(0));
    const double window = static_cast<double>(state.range(1));
    SRun run;
    CEvents& queue = run.queue;
    double cpu = 0;
    double passings = 0;
    double wall = 0;
    for (auto _ : state)
    {
        std::unique_ptr<CSimulator> simulator = run.Simulator(minLaptime);
        CThread::SleepMs(3200);
        queue.Clear();
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        CEvent event;
        unsigned long long taken = 0;
        while (Seconds(start) < window)
        {
            while (queue.Pop(event))
                ++taken;
            CThread::SleepMs(100);
        }
        const double seconds = Seconds(start);
        cpu += CpuSeconds() - cpuBefore;
        wall += seconds;
        passings += static_cast<double>(taken);
        state.SetIterationTime(seconds);
        simulator.reset();
        queue.Clear();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["passings_per_s"] = passings / wall;
}
BENCHMARK(BM_SimulatorCpuHundredKarts)
    ->Args({30, 35})
    ->Args({0, 10})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace
