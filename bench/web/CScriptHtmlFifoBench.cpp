// Push and pop of 1 KB entries through the page built-ins, one interpreter and one session per
// thread, all threads on one process-wide FIFO: one iteration is one page run that pushes an entry
// and pops the next one. Beside it the same traffic on a plain ring of 256 strings under one
// mutex, each thread keeping its own reading position: what the pages' FIFO costs on top of
// copying the bytes under a lock.

#include "common/base/CStream.h"
#include "common/script/CScriptHtml.h"
#include "common/web/CWebSession.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

namespace
{
const size_t kEntryBytes = 1024;

void BM_PushPop1K(benchmark::State& state)
{
    CWebSession session(CString(("bench" + std::to_string(state.thread_index())).c_str()));
    CScriptHtml script;
    script.SetSession(&session);
    script.Load(CString("push('bench', $d) pop('bench')"));
    script.GetVariables()[CElement("d", CTokens::VARIABLE)] = CVariant(CString(std::string(kEntryBytes, 'x').c_str()));
    CStream out;
    size_t popped = 0;
    for (auto _ : state)
    {
        out.Clear();
        script.Run(out);
        popped += out.toByteArray().count;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetBytesProcessed(state.iterations() * 2 * kEntryBytes);
    // Every pop finds an entry: the thread's own push at the least.
    state.counters["popped_bytes"] = benchmark::Counter(double(popped), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PushPop1K)->Threads(1)->UseRealTime();
BENCHMARK(BM_PushPop1K)->Threads(8)->UseRealTime();

// The reference: one ring of 256 slots that never refuses a push, under one mutex.
struct SPlainRing
{
    std::mutex lock;
    std::string slots[256];
    unsigned writeIndex = 0;
};

SPlainRing& PlainRing()
{
    static SPlainRing ring;
    return ring;
}

void BM_PlainRingPushPop1K(benchmark::State& state)
{
    SPlainRing& ring = PlainRing();
    const std::string entry(kEntryBytes, 'x');
    unsigned position = 0;
    {
        std::lock_guard<std::mutex> hold(ring.lock);
        position = ring.writeIndex;
    }
    std::string result;
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ring.slots[ring.writeIndex] = entry;
            ring.writeIndex = (ring.writeIndex + 1) % 256;
        }
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            result.clear();
            if (position != ring.writeIndex)
            {
                result = ring.slots[position];
                position = (position + 1) % 256;
            }
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetBytesProcessed(state.iterations() * 2 * kEntryBytes);
}
BENCHMARK(BM_PlainRingPushPop1K)->Threads(1)->UseRealTime();
BENCHMARK(BM_PlainRingPushPop1K)->Threads(8)->UseRealTime();
} // namespace
