// The race engine through a 24-hour race of 100 karts on 45 s laps over three timelines (575,000
// passings, EnduranceRun.h), fed as fast as it takes them. One round of the field (300 passings)
// is timed passing by passing at lap 5 and after 1 %, 10 %, 50 % and 100 % of the race, with the
// standings walk (SortLapRecords) and the copy of every record out (GetLapRecords, what the
// live views read) at the same points, the process's resident size there and the whole state's
// stream form (what a newly connecting display receives): its size, writing and reading. The
// passings are handed over as the event pump does, taking the changed record back without its
// per-lap lists.
// Run with --benchmark_filter=Endurance; one iteration is one whole race.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

#include "bench/race/EnduranceRun.h"

namespace
{

using namespace endurance_run;

double Us(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

struct SPoint
{
    std::string name;
    unsigned long long at; // events handled before the timed round
    std::vector<double> passings;
    double sortUs = 1e30;
    double copyUs = 1e30;
    unsigned int lap = 0;
    double residentMB = 0;
    double formBytes = 0;
    double writeUs = 1e30;
    double readUs = 1e30;
    double copyMB = 0;
};

void BM_EnduranceEngine(benchmark::State& bench)
{
    const unsigned int round = kKarts * kTimelines;
    std::vector<SPoint> points;
    points.push_back(SPoint{"lap5", 5ull * round, {}, 1e30, 1e30, 0, 0, 0, 1e30, 1e30});
    for (double share : kShares)
        points.push_back(SPoint{"at" + std::to_string(static_cast<int>(share * 100)) + "pct",
                                static_cast<unsigned long long>(share * kEvents) - round, {}, 1e30, 1e30, 0, 0, 0, 1e30, 1e30});
    const double startMB = ResidentMB();
    double totalSeconds = 0;
    for (auto _ : bench)
    {
        CManualRaceClock clock(race_run::T0);
        CEvents queue(16);
        CRaceState* state = new CRaceState(&queue);
        Prepare(*state, clock);
        state->handleEvent(CEvent(CEvent::RunStart, race_run::T0, 0));
        CGenerator generator;
        const auto raceStart = std::chrono::steady_clock::now();
        unsigned long long handled = 0;
        for (SPoint& point : points)
        {
            for (; handled < point.at; ++handled)
            {
                const CEvent& event = generator.Next();
                clock.Set(event.time);
                benchmark::DoNotOptimize(state->handleEvent(event, CRaceState::WithoutLapLists));
            }
            for (unsigned int i = 0; i < round; ++i, ++handled)
            {
                const CEvent& event = generator.Next();
                clock.Set(event.time);
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(state->handleEvent(event, CRaceState::WithoutLapLists));
                point.passings.push_back(Us(start));
            }
            point.lap = generator.Lap();
            for (int k = 0; k < 5; ++k)
            {
                auto start = std::chrono::steady_clock::now();
                {
                    CEnterScope lock(*state, "bench");
                    state->SortLapRecords();
                }
                point.sortUs = std::min(point.sortUs, Us(start));
                CArray<CLapRecord> records;
                start = std::chrono::steady_clock::now();
                state->GetLapRecords(records);
                point.copyUs = std::min(point.copyUs, Us(start));
            }
            point.residentMB = ResidentMB();
            // The whole state's stream form, as a display that connects now receives it, and its
            // reading on the display's side.
            for (int k = 0; k < 3; ++k)
            {
                auto start = std::chrono::steady_clock::now();
                CByteArray form = state->toByteArray(0, false);
                point.writeUs = std::min(point.writeUs, Us(start));
                point.formBytes = static_cast<double>(form.count);
                start = std::chrono::steady_clock::now();
                CStream in(&form, 0);
                CRaceState read;
                benchmark::DoNotOptimize(read.Read(in));
                point.readUs = std::min(point.readUs, Us(start));
            }
            {
                // What such a display holds of the race: one state read from the form.
                CByteArray form = state->toByteArray(0, false);
                // Heap in use rather than resident size: the form passes above left freed blocks
                // the copy may take again.
                const double before = static_cast<double>(mallinfo2().uordblks);
                CStream in(&form, 0);
                CRaceState* copy = new CRaceState;
                copy->Read(in);
                point.copyMB = (static_cast<double>(mallinfo2().uordblks) - before) / (1024.0 * 1024.0);
                delete copy;
            }
        }
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - raceStart).count();
        delete state;
    }
    const double base = [&] {
        double sum = 0;
        for (double us : points[0].passings)
            sum += us;
        return sum / static_cast<double>(points[0].passings.size());
    }();
    for (SPoint& point : points)
    {
        double sum = 0;
        for (double us : point.passings)
            sum += us;
        const double mean = sum / static_cast<double>(point.passings.size());
        std::sort(point.passings.begin(), point.passings.end());
        bench.counters[point.name + "_lap"] = point.lap;
        bench.counters[point.name + "_mean_us"] = mean;
        bench.counters[point.name + "_p99_us"] = point.passings[point.passings.size() * 99 / 100];
        bench.counters[point.name + "_ratio"] = mean / base;
        bench.counters[point.name + "_sort_us"] = point.sortUs;
        bench.counters[point.name + "_copy_us"] = point.copyUs;
        bench.counters[point.name + "_rss_mb"] = point.residentMB - startMB;
        bench.counters[point.name + "_form_bytes"] = point.formBytes;
        bench.counters[point.name + "_form_write_us"] = point.writeUs;
        bench.counters[point.name + "_form_read_us"] = point.readUs;
        bench.counters[point.name + "_display_copy_mb"] = point.copyMB;
    }
    bench.counters["race_s"] = totalSeconds / static_cast<double>(bench.iterations());
    bench.counters["passings_per_s"] =
        static_cast<double>(bench.iterations()) * static_cast<double>(kEvents) / totalSeconds;
}
BENCHMARK(BM_EnduranceEngine)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
