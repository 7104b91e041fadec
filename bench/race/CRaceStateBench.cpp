// The race engine under load: whole runs of passings through handleEvent beside a plain C++
// engine doing the same work (PlainEngine.h), and the race-state stream form of a full field.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

#include "bench/race/RaceRun.h"

namespace
{

using race_run::Prepare;
using race_run::Race;
using race_run::T0;

// Each passing's least time over the iterations: on a shared machine the time a passing takes
// when nothing else gets in the way, which is what the two engines' costs compare by.
void KeepBest(const std::vector<double>& perPassing, std::vector<double>& best)
{
    for (size_t i = 0; i < perPassing.size() && i < best.size(); ++i)
        best[i] = std::min(best[i], perPassing[i]);
}

// The mean, p50 and p99 of the least times of the passings from first on (the engine's run
// start before them is left out).
void BestCounters(benchmark::State& bench, const std::vector<double>& times, size_t first)
{
    std::vector<double> best(times.begin() + static_cast<long>(first), times.end());
    double sum = 0;
    for (double us : best)
        sum += us;
    std::sort(best.begin(), best.end());
    bench.counters["best_mean_us"] = sum / static_cast<double>(best.size());
    bench.counters["best_p50_us"] = best[best.size() / 2];
    bench.counters["best_p99_us"] = best[best.size() * 99 / 100];
}

void BM_HandlePassing(benchmark::State& bench)
{
    const unsigned int karts = static_cast<unsigned int>(bench.range(0));
    const unsigned int timelines = static_cast<unsigned int>(bench.range(1));
    const std::vector<CEvent> events = Race(karts, 50, timelines);
    std::vector<double> perPassing;
    perPassing.reserve(events.size());
    std::vector<double> best(events.size(), 1e30);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        CManualRaceClock clock(T0);
        CEvents queue(16);
        CRaceState* state = new CRaceState(&queue);
        Prepare(*state, clock);
        perPassing.clear();
        bench.ResumeTiming();
        for (const CEvent& event : events)
        {
            clock.Set(event.time);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(state->handleEvent(event));
            const auto end = std::chrono::steady_clock::now();
            perPassing.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        bench.PauseTiming();
        delete state;
        KeepBest(perPassing, best);
        bench.ResumeTiming();
    }
    std::sort(perPassing.begin(), perPassing.end());
    bench.counters["p50_us"] = perPassing[perPassing.size() / 2];
    bench.counters["p99_us"] = perPassing[perPassing.size() * 99 / 100];
    BestCounters(bench, best, 1);
    bench.SetItemsProcessed(static_cast<long long>(bench.iterations()) *
                            static_cast<long long>(events.size()));
}
BENCHMARK(BM_HandlePassing)
    ->Args({10, 1})
    ->Args({40, 1})
    ->Args({100, 1})
    ->Args({10, 4})
    ->Args({40, 4})
    ->Args({100, 4})
    ->Unit(benchmark::kMillisecond);

using race_run::PlainRace;

void BM_PlainHandlePassing(benchmark::State& bench)
{
    const unsigned int karts = static_cast<unsigned int>(bench.range(0));
    const unsigned int timelines = static_cast<unsigned int>(bench.range(1));
    const std::vector<PlainPassing> passings = PlainRace(Race(karts, 50, timelines));
    std::vector<double> perPassing;
    perPassing.reserve(passings.size());
    std::vector<double> best(passings.size(), 1e30);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        PlainEngine* engine = new PlainEngine(race_run::PlainFor());
        perPassing.clear();
        bench.ResumeTiming();
        for (const PlainPassing& p : passings)
        {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(engine->Passing(p));
            const auto end = std::chrono::steady_clock::now();
            perPassing.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        bench.PauseTiming();
        delete engine;
        KeepBest(perPassing, best);
        bench.ResumeTiming();
    }
    std::sort(perPassing.begin(), perPassing.end());
    bench.counters["p50_us"] = perPassing[perPassing.size() / 2];
    bench.counters["p99_us"] = perPassing[perPassing.size() * 99 / 100];
    BestCounters(bench, best, 0);
    // The run's one start event is counted with the engine's passings.
    bench.SetItemsProcessed(static_cast<long long>(bench.iterations()) *
                            static_cast<long long>(passings.size() + 1));
}
BENCHMARK(BM_PlainHandlePassing)->Args({100, 1})->Args({100, 4})->Unit(benchmark::kMillisecond);

// The two engines side by side: every iteration drives one whole run through each, the
// engine first in one iteration and the plain engine first in the next, so that both meet
// the same machine (a neighbour's build slows every run of a stretch of time, not one
// engine's repetitions). One unmeasured run of each before the first warms the caches and
// the heap. The rates count the run's start event with the passings on both sides; the p99
// is taken over every passing of every iteration. Ratios are the engine's over the plain
// engine's: above 1 the engine has the higher rate, and the higher p99.
void BM_EngineAgainstPlain(benchmark::State& bench)
{
    const unsigned int karts = static_cast<unsigned int>(bench.range(0));
    const unsigned int timelines = static_cast<unsigned int>(bench.range(1));
    const std::vector<CEvent> events = Race(karts, 50, timelines);
    const std::vector<PlainPassing> passings = PlainRace(events);
    std::vector<double> enginePassings;
    std::vector<double> plainPassings;
    double engineSeconds = 0;
    double plainSeconds = 0;
    // One run through the engine; its time, with its passings' times appended when wanted.
    auto engineRun = [&](std::vector<double>* times) {
        CManualRaceClock clock(T0);
        CEvents queue(16);
        CRaceState* state = new CRaceState(&queue);
        Prepare(*state, clock);
        const auto first = std::chrono::steady_clock::now();
        for (const CEvent& event : events)
        {
            clock.Set(event.time);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(state->handleEvent(event));
            const auto end = std::chrono::steady_clock::now();
            if (times)
                times->push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        delete state;
        return seconds;
    };
    auto plainRun = [&](std::vector<double>* times) {
        PlainEngine* engine = new PlainEngine(race_run::PlainFor());
        const auto first = std::chrono::steady_clock::now();
        for (const PlainPassing& p : passings)
        {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(engine->Passing(p));
            const auto end = std::chrono::steady_clock::now();
            if (times)
                times->push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        delete engine;
        return seconds;
    };
    engineRun(nullptr);
    plainRun(nullptr);
    bool engineFirst = true;
    for (auto _ : bench)
    {
        double engine = 0;
        double plain = 0;
        if (engineFirst)
        {
            engine = engineRun(&enginePassings);
            plain = plainRun(&plainPassings);
        }
        else
        {
            plain = plainRun(&plainPassings);
            engine = engineRun(&enginePassings);
        }
        engineFirst = !engineFirst;
        engineSeconds += engine;
        plainSeconds += plain;
        bench.SetIterationTime(engine + plain);
    }
    const double runs = static_cast<double>(bench.iterations());
    const double items = static_cast<double>(events.size());
    std::sort(enginePassings.begin(), enginePassings.end());
    std::sort(plainPassings.begin(), plainPassings.end());
    const double engineP99 = enginePassings[enginePassings.size() * 99 / 100];
    const double plainP99 = plainPassings[plainPassings.size() * 99 / 100];
    bench.counters["engine_per_s"] = runs * items / engineSeconds;
    bench.counters["plain_per_s"] = runs * items / plainSeconds;
    bench.counters["rate_ratio"] = plainSeconds / engineSeconds;
    bench.counters["engine_p99_us"] = engineP99;
    bench.counters["plain_p99_us"] = plainP99;
    bench.counters["p99_ratio"] = engineP99 / plainP99;
    bench.counters["engine_p50_us"] = enginePassings[enginePassings.size() / 2];
    bench.counters["plain_p50_us"] = plainPassings[plainPassings.size() / 2];
}
BENCHMARK(BM_EngineAgainstPlain)
    ->Args({100, 1})
    ->Args({100, 4})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// The cost of a passing as the run goes on: in one run of 55 laps, the passings of one round
// of the field (karts times timelines, from the first passing of lap 5, and of lap 50) are
// timed one by one. A passing should cost about the same at lap 50 as at lap 5, although
// each record then holds ten times the passing times. The time reported is that of the two
// rounds together; the counters give the mean per passing in each and their ratio.
void BM_PassingAtLap(benchmark::State& bench)
{
    const unsigned int karts = static_cast<unsigned int>(bench.range(0));
    const unsigned int timelines = static_cast<unsigned int>(bench.range(1));
    const unsigned int laps[2] = {5, 50};
    std::vector<unsigned int> lapOf;
    const std::vector<CEvent> events = Race(karts, 55, timelines, &lapOf);
    const size_t window = static_cast<size_t>(karts) * timelines;
    size_t first[2] = {0, 0};
    for (int w = 0; w < 2; ++w)
        while (first[w] < events.size() && lapOf[first[w]] < laps[w])
            ++first[w];
    double total[2] = {0, 0};
    std::vector<double> perPassing[2];
    for (auto _ : bench)
    {
        CManualRaceClock clock(T0);
        CEvents queue(16);
        CRaceState* state = new CRaceState(&queue);
        Prepare(*state, clock);
        double timed = 0;
        for (size_t i = 0; i < events.size(); ++i)
        {
            clock.Set(events[i].time);
            int w = -1;
            for (int k = 0; k < 2; ++k)
                if (i >= first[k] && i < first[k] + window)
                    w = k;
            if (w < 0)
            {
                benchmark::DoNotOptimize(state->handleEvent(events[i]));
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(state->handleEvent(events[i]));
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            total[w] += us;
            timed += us;
            perPassing[w].push_back(us);
        }
        bench.SetIterationTime(timed / 1e6);
        delete state;
    }
    const double runs = static_cast<double>(bench.iterations());
    const double lap5 = total[0] / (runs * window);
    const double lap50 = total[1] / (runs * window);
    bench.counters["lap5_us"] = lap5;
    bench.counters["lap50_us"] = lap50;
    bench.counters["ratio"] = lap50 / lap5;
    for (int w = 0; w < 2; ++w)
        std::sort(perPassing[w].begin(), perPassing[w].end());
    bench.counters["lap5_p99_us"] = perPassing[0][perPassing[0].size() * 99 / 100];
    bench.counters["lap50_p99_us"] = perPassing[1][perPassing[1].size() * 99 / 100];
    bench.SetItemsProcessed(static_cast<long long>(bench.iterations()) * static_cast<long long>(2 * window));
}
BENCHMARK(BM_PassingAtLap)->Args({100, 1})->Args({100, 4})->UseManualTime()->Unit(benchmark::kMillisecond);

// 40 karts after 30 laps over four timelines.
struct SField
{
    SField() : queue(16), state(&queue)
    {
        clock.Set(T0);
        Prepare(state, clock);
        events = Race(40, 31, 4);
        // Stop just after the 30th lap of the leader: the rest is for the delta.
        for (size_t i = 0; i + 1 < events.size(); ++i)
        {
            clock.Set(events[i].time);
            state.handleEvent(events[i]);
        }
    }
    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
    std::vector<CEvent> events;
};

SField& Field()
{
    static SField field;
    return field;
}

void BM_WriteStreamForm(benchmark::State& bench)
{
    CRaceState& state = Field().state;
    size_t bytes = 0;
    for (auto _ : bench)
    {
        const CByteArray form = state.toByteArray(0, false);
        bytes = form.count;
        benchmark::DoNotOptimize(form.data);
    }
    bench.counters["bytes"] = static_cast<double>(bytes);
    bench.SetBytesProcessed(static_cast<long long>(bench.iterations() * bytes));
}
BENCHMARK(BM_WriteStreamForm)->Unit(benchmark::kMicrosecond);

void BM_ReadStreamForm(benchmark::State& bench)
{
    const CByteArray form = Field().state.toByteArray(0, false);
    for (auto _ : bench)
    {
        CByteArray bytes(form);
        CStream in(&bytes, 0);
        CRaceState read;
        benchmark::DoNotOptimize(read.Read(in));
    }
    bench.SetBytesProcessed(static_cast<long long>(bench.iterations() * form.count));
}
BENCHMARK(BM_ReadStreamForm)->Unit(benchmark::kMicrosecond);

// The limit for moving the same bytes: a copy of the finished form.
void BM_CopyStreamFormBytes(benchmark::State& bench)
{
    const CByteArray form = Field().state.toByteArray(0, false);
    std::vector<unsigned char> target(form.count);
    for (auto _ : bench)
    {
        std::memcpy(target.data(), form.data, form.count);
        benchmark::DoNotOptimize(target.data());
    }
    bench.SetBytesProcessed(static_cast<long long>(bench.iterations() * form.count));
}
BENCHMARK(BM_CopyStreamFormBytes)->Unit(benchmark::kMicrosecond);

// What a display client receives after one more passing.
void BM_DeltaAfterOnePassing(benchmark::State& bench)
{
    SField& field = Field();
    CRaceState state(field.state);
    state.SetClock(&field.clock);
    const unsigned long long since = state.raceTime;
    state.handleEvent(field.events.back());
    size_t bytes = 0;
    unsigned int records = 0;
    for (auto _ : bench)
    {
        const CByteArray delta = state.toByteArray(since, false);
        bytes = delta.count;
        benchmark::DoNotOptimize(delta.data);
    }
    CByteArray delta = state.toByteArray(since, false);
    CStream in(&delta, 0);
    CRaceState read;
    read.Read(in);
    records = read.GetLapRecordCount();
    bench.counters["bytes"] = static_cast<double>(bytes);
    bench.counters["records"] = records;
    bench.counters["full_bytes"] = static_cast<double>(state.toByteArray(0, false).count);
}
BENCHMARK(BM_DeltaAfterOnePassing)->Unit(benchmark::kMicrosecond);

} // namespace
