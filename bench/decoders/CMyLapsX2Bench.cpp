// Passings from the SDK's passing callback through the loop queue and a loop decoder into
// the event queue, beside pushing the same events straight into a CEvents; process CPU time,
// so the loop decoder's 500 ms pause costs nothing. And the delay a passing waits between
// the callback and the event queue.

#include "common/decoders/CMyLapsX2Decoder.h"
#include "common/decoders/MylapsSdk.h"
#include "common/decoders/X2Bridge.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "tests/decoders/X2Simulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
const unsigned int Batch = 5000;

CDecoderSettings LoopSettings()
{
    CDecoderSettings s;
    s.type = 14;
    s.loopId = 1;
    s.location = 7;
    return s;
}

// The records of one batch, each transponder later than in the batch before.
std::vector<CX2Simulator::Record> MakeBatch(unsigned long long& timeUs)
{
    std::vector<CX2Simulator::Record> records;
    for (unsigned int i = 0; i < Batch; ++i)
        records.push_back(CX2Simulator::PassingRecord({1, 100 + i, 3, timeUs += 1000}));
    return records;
}

// Waits until the loop decoder has handed the batch on; the reference does not pop either.
void WaitFor(CEvents& queue, unsigned int want)
{
    while (queue.Count() < want)
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // seldom: polling costs CPU time too
}

void BM_X2PassingThroughLoopDecoder(benchmark::State& state)
{
    CEvents events;
    CMyLapsX2Decoder decoder(&events, LoopSettings());
    unsigned long long timeUs = 1765929600000000ULL;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<CX2Simulator::Record> records = MakeBatch(timeUs);
        std::vector<void*> pointers;
        for (CX2Simulator::Record& r : records)
            pointers.push_back(r.data());
        state.ResumeTiming();
        X2OnPassings(nullptr, MDP_PASSING_LIVE, pointers.data(), Batch, nullptr);
        WaitFor(events, Batch);
        state.PauseTiming();
        events.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * Batch);
}
BENCHMARK(BM_X2PassingThroughLoopDecoder)->MeasureProcessCPUTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

void BM_CEventsPushSameEvents(benchmark::State& state)
{
    CEvents events;
    std::vector<CEvent> list;
    for (unsigned int i = 0; i < Batch; ++i)
    {
        CEvent event(CEvent::Passing, 1765929600000ULL + i, 0);
        event.passing.transponder = 100 + i;
        event.passing.hitCount = 3;
        event.decoderInfo.decoderType = 14;
        event.decoderInfo.location = 7;
        list.push_back(event);
    }
    for (auto _ : state)
    {
        for (const CEvent& event : list)
            events.Push(event);
        state.PauseTiming();
        events.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * Batch);
}
BENCHMARK(BM_CEventsPushSameEvents)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Wall time from the callback to the event queue for one passing.
void BM_X2PassingDelay(benchmark::State& state)
{
    CEvents events;
    CMyLapsX2Decoder decoder(&events, LoopSettings());
    unsigned long long timeUs = 1765929700000000ULL;
    CEvent event;
    for (auto _ : state)
    {
        CX2Simulator::Record record = CX2Simulator::PassingRecord({1, 7, 1, timeUs += 1000});
        void* pointer = record.data();
        X2OnPassings(nullptr, MDP_PASSING_LIVE, &pointer, 1, nullptr);
        while (!events.Pop(event))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}
BENCHMARK(BM_X2PassingDelay)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace
