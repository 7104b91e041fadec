// The hit collector's Hit with 200 tags in range while its thread sweeps,
// beside a plain std::map under a std::mutex doing the same bookkeeping with
// a sweeping thread of its own; and one sweep over 200 tags.

#include "common/decoders/CSimpleDecoder.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace
{
const unsigned long long TagCount = 200;

CDecoderSettings Settings()
{
    CDecoderSettings s;
    s.type = 10;
    s.location = 7;
    s.triggerTime = 2000;
    return s;
}

void BM_CSimpleDecoderHit(benchmark::State& state)
{
    CEvents queue(16);
    CSimpleDecoder collector(&queue, Settings()); // its thread sweeps every 100 ms
    unsigned long long i = 0;
    for (auto _ : state)
    {
        collector.Hit(1 + i % TagCount);
        ++i;
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()));
}
BENCHMARK(BM_CSimpleDecoderHit);

// The same bookkeeping on standard parts: find or insert the tag's record,
// count the read and stamp it with the PC clock; a thread sweeps the map
// every 100 ms for records not read for 2 s.
void BM_StdMapHit(benchmark::State& state)
{
    struct SRecord
    {
        unsigned long long firstSeen, lastSeen;
        unsigned int hits;
    };
    std::mutex mutex;
    std::map<unsigned long long, SRecord> records;
    std::atomic<bool> stop(false);
    std::thread sweeper([&] {
        while (!stop)
        {
            {
                std::lock_guard<std::mutex> hold(mutex);
                const unsigned long long now = CRaceClock::System().NowMs();
                for (auto it = records.begin(); it != records.end();)
                    it = it->second.lastSeen + 2000 < now ? records.erase(it) : std::next(it);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    unsigned long long i = 0;
    for (auto _ : state)
    {
        const unsigned long long tag = 1 + i % TagCount;
        std::lock_guard<std::mutex> hold(mutex);
        const unsigned long long now = CRaceClock::System().NowMs();
        auto it = records.find(tag);
        if (it == records.end())
            it = records.emplace(tag, SRecord{now, now, 0}).first;
        ++it->second.hits;
        it->second.lastSeen = now;
        ++i;
    }
    stop = true;
    sweeper.join();
    state.SetItemsProcessed(static_cast<long long>(state.iterations()));
}
BENCHMARK(BM_StdMapHit);

// One sweep over 200 tags: none due (/0) or all due, each pushing its passing (/1).
void BM_CSimpleDecoderSweep(benchmark::State& state)
{
    const bool due = state.range(0) != 0;
    CEvents queue(1000);
    CManualRaceClock clock(1000000);
    CSimpleDecoder collector(&queue, Settings(), nullptr, &clock);
    for (auto _ : state)
    {
        state.PauseTiming();
        clock.Set(1000000);
        for (unsigned long long tag = 1; tag <= TagCount; ++tag)
            collector.Hit(tag);
        queue.Clear();
        state.ResumeTiming();
        // Set just before the sweep, so that the collector's own thread is
        // unlikely to take the due tags first.
        clock.Set(due ? 1000000 + 2001 : 1000000 + 1000);
        collector.Sweep();
    }
}
BENCHMARK(BM_CSimpleDecoderSweep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
