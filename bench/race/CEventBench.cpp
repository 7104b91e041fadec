/*
 * Times an event's round trip through its stream form: written to a new stream, then read back
 * into another event. The trip is run for a bare passing and for one with a competitor, each on a
 * stream as constructed and on one marked as owned by its thread. A plain struct written to a byte
 * vector and read back gives the figure to compare with. Events are built before the loops, so
 * their construction is not timed.
 */
#include <benchmark/benchmark.h>

#include "bench/race/PlainEvent.h"
#include "common/base/CStream.h"
#include "common/race/CEvent.h"

namespace {

CEvent Passing()
{
    CEvent event(CEvent::Passing, 1700000000123ull, 0);
    event.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, 1111);
    event.passing = CPassing(12345, 0, 3);
    return event;
}

CEvent WithCompetitor()
{
    // Starts from the bare passing, so the two cases differ by the competitor's fields alone.
    CEvent event = Passing();
    event.competitor.datasource = 1;
    event.competitor.uid = "345";
    event.competitor.transponder_1 = "12345";
    event.competitor.number = "12";
    event.competitor.firstname = "John";
    event.competitor.surname = "Smith";
    event.competitor.classname = "KZ2";
    return event;
}

void WriteAndRead(benchmark::State& state, const CEvent& event)
{
    // One target is reused for all passes, while the stream is new in each.
    CEvent read;
    for (auto _ : state) {
        CStream stream;
        event.Write(stream);
        benchmark::DoNotOptimize(read.Read(stream));
    }
    state.SetItemsProcessed(state.iterations());
}

// As the queue and an assignment use it: a stream of this thread's own, without its lock.
void WriteAndReadOwned(benchmark::State& state, const CEvent& event)
{
    CEvent read;
    for (auto _ : state) {
        CStream stream;
        // Set before the first write so that both the write and the read go without the lock; this
        // holds because the stream never leaves this thread.
        stream.SetThreadOwned(true);
        event.Write(stream);
        benchmark::DoNotOptimize(read.Read(stream));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EventWriteRead_Passing(benchmark::State& state) { WriteAndRead(state, Passing()); }
void BM_EventWriteRead_PassingOwnStream(benchmark::State& state) { WriteAndReadOwned(state, Passing()); }
void BM_EventWriteRead_WithCompetitorOwnStream(benchmark::State& state)
{
    WriteAndReadOwned(state, WithCompetitor());
}
void BM_EventWriteRead_WithCompetitor(benchmark::State& state) { WriteAndRead(state, WithCompetitor()); }

void BM_PlainWriteRead_Passing(benchmark::State& state)
{
    PlainEvent event;
    event.type = 11;
    event.time = 1700000000123ull;
    event.decoderType = 5;
    event.location = 7;
    event.passingNumber = 1111;
    event.transponder = 12345;
    event.hitCount = 3;
    PlainEvent read;
    for (auto _ : state) {
        // New in each pass, like the stream, so its allocations are timed too.
        std::vector<uint8_t> bytes;
        PlainWrite(event, bytes);
        benchmark::DoNotOptimize(PlainRead(bytes, read));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_EventWriteRead_Passing);
BENCHMARK(BM_EventWriteRead_WithCompetitor);
BENCHMARK(BM_EventWriteRead_PassingOwnStream);
BENCHMARK(BM_EventWriteRead_WithCompetitorOwnStream);
BENCHMARK(BM_PlainWriteRead_Passing);
