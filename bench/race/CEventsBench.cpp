/*
 * Compares the event queue with two plain ones, in speed and in heap use. For speed, Drain starts
 * one or four producer threads that share a fixed number of pushes while the benchmark's own
 * thread pops until it has them all. Each queue then starts the next iteration empty. For memory,
 * a queue is built and deleted in each pass and the heap in use is read on either side of its
 * construction.
 */
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <thread>
#include <vector>

#include "bench/race/PlainEvent.h"
#include "common/race/CEvents.h"

namespace {

CEvent Passing(unsigned long long n)
{
    CEvent event(CEvent::Passing, 1700000000123ull + n, n);
    event.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, static_cast<unsigned int>(n));
    event.passing = CPassing(12345, 0, 3);
    return event;
}

PlainEvent PlainPassing(unsigned long long n)
{
    PlainEvent event;
    event.type = 11;
    event.time = 1700000000123ull + n;
    event.value = n;
    event.transponder = 12345;
    event.hitCount = 3;
    return event;
}

const unsigned long long Total = 20000;

// producers threads push Total events between them while this thread pops them all.
template <class Queue, class Event>
void Drain(benchmark::State& state, unsigned int producers, Queue& queue, Event (*make)(unsigned long long))
{
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned int p = 0; p < producers; ++p)
            threads.emplace_back([&queue, p, producers, make] {
                // Made once per thread, so the loop measures pushes and not the making of events.
                const Event event = make(p);
                // Each producer takes every producers-th number: with four, each pushes 5000
                // times, 20000 together. A refused push is tried again after a yield, so none is
                // lost and the popping loop can reach Total.
                for (unsigned long long i = p; i < Total; i += producers)
                    while (!queue.Push(event))
                        std::this_thread::yield();
            });
        Event out;
        unsigned long long received = 0;
        while (received < Total)
            if (queue.Pop(out))
                ++received;
        // Joined after the pops, since a producer that meets a full queue gets on only when slots
        // are freed.
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * Total);
}

void BM_QueueProducers(benchmark::State& state)
{
    CEvents queue;
    Drain(state, static_cast<unsigned int>(state.range(0)), queue, &Passing);
}

void BM_PlainQueueProducers(benchmark::State& state)
{
    // Given the default size of CEvents, so that both queues refuse a push at the same fill.
    PlainQueue queue(CEvents::DefaultSize);
    Drain(state, static_cast<unsigned int>(state.range(0)), queue, &PlainPassing);
}

void BM_WaitingQueueProducers(benchmark::State& state)
{
    PlainWaitingQueue queue(CEvents::DefaultSize);
    Drain(state, static_cast<unsigned int>(state.range(0)), queue, &PlainPassing);
}

// Heap taken by one preallocated queue of the default 20000 slots.
void BM_QueueMemory(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        CEvents* queue = new CEvents(0);
        bytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(queue);
        delete queue;
    }
    state.counters["heap_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    // The whole queue's heap spread over its slots, so fixed parts count too; sizeof_CEvent beside
    // it shows how much is more than the bare object.
    state.counters["bytes_per_slot"] = static_cast<double>(bytes) / CEvents::DefaultSize;
    state.counters["sizeof_CEvent"] = sizeof(CEvent);
}

void BM_PlainQueueMemory(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        PlainQueue* queue = new PlainQueue(CEvents::DefaultSize);
        bytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(queue);
        delete queue;
    }
    state.counters["heap_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

// Wall-clock time, because the producers' work happens on other threads than the one being timed.
BENCHMARK(BM_QueueProducers)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_PlainQueueProducers)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_WaitingQueueProducers)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_QueueMemory)->Iterations(3);
BENCHMARK(BM_PlainQueueMemory)->Iterations(3);
