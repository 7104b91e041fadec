/*
 * Writes and reads a run of 32-bit words through CStream, with its lock and in thread-owned mode,
 * and does the same by hand on a byte vector. The difference between the first two shows the price
 * of locking per word, and the vector shows what the packing alone costs. Each object lives across
 * all iterations and is cleared or rewound at the start of each; the read tests fill it once
 * before the timed loop.
 */
#include "common/base/CStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// 32-bit word writes and reads, each under the stream's lock, against a plain
// std::vector of bytes with the same big-endian packing and no lock.

namespace
{
// One iteration moves 400000 bytes, four for each word.
const unsigned kWords = 100000;
}

static void BM_CStreamWriteWord32(benchmark::State& state)
{
    CStream s;
    for (auto _ : state)
    {
        s.Clear();
        for (unsigned i = 0; i < kWords; ++i)
            s.WriteWord32(i);
        benchmark::DoNotOptimize(s.GetByteArray()->data);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_CStreamWriteWord32);

static void BM_CStreamReadWord32(benchmark::State& state)
{
    CStream s;
    for (unsigned i = 0; i < kWords; ++i)
        s.WriteWord32(i);
    for (auto _ : state)
    {
        // Back to the first word; without it the second iteration would start behind the last one.
        s.Seek(0);
        unsigned sum = 0;
        for (unsigned i = 0; i < kWords; ++i)
            sum += s.ReadWord32();
        // The sum makes every word read count, so the compiler cannot leave reads out.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_CStreamReadWord32);

// The same on a stream that belongs to this thread and leaves its lock out.
static void BM_CStreamWriteWord32ThreadOwned(benchmark::State& state)
{
    CStream s;
    // Set before the first word, so that all the timed writes run in this mode.
    s.SetThreadOwned(true);
    for (auto _ : state)
    {
        s.Clear();
        for (unsigned i = 0; i < kWords; ++i)
            s.WriteWord32(i);
        benchmark::DoNotOptimize(s.GetByteArray()->data);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_CStreamWriteWord32ThreadOwned);

static void BM_CStreamReadWord32ThreadOwned(benchmark::State& state)
{
    CStream s;
    s.SetThreadOwned(true);
    for (unsigned i = 0; i < kWords; ++i)
        s.WriteWord32(i);
    for (auto _ : state)
    {
        s.Seek(0);
        unsigned sum = 0;
        for (unsigned i = 0; i < kWords; ++i)
            sum += s.ReadWord32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_CStreamReadWord32ThreadOwned);

static void BM_VectorWriteWord32(benchmark::State& state)
{
    std::vector<unsigned char> v;
    for (auto _ : state)
    {
        // Keeps the capacity, so the vector grows only in the first iteration.
        v.clear();
        for (unsigned i = 0; i < kWords; ++i)
        {
            // Highest byte first: the last word, 99999, is stored as 00 01 86 9F.
            const unsigned char bytes[4] = {(unsigned char)(i >> 24), (unsigned char)(i >> 16),
                                            (unsigned char)(i >> 8), (unsigned char)i};
            v.insert(v.end(), bytes, bytes + 4);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_VectorWriteWord32);

static void BM_VectorReadWord32(benchmark::State& state)
{
    std::vector<unsigned char> v;
    for (unsigned i = 0; i < kWords; ++i)
    {
        const unsigned char bytes[4] = {(unsigned char)(i >> 24), (unsigned char)(i >> 16), (unsigned char)(i >> 8),
                                        (unsigned char)i};
        v.insert(v.end(), bytes, bytes + 4);
    }
    for (auto _ : state)
    {
        size_t pos = 0;
        unsigned sum = 0;
        for (unsigned i = 0; i < kWords; ++i)
        {
            // The bounds check a reader needs per word. It never fires here, as the vector holds
            // exactly kWords words, but its cost belongs in the comparison.
            if (v.size() - pos < 4)
                break;
            sum += unsigned(v[pos]) << 24 | unsigned(v[pos + 1]) << 16 | unsigned(v[pos + 2]) << 8 | v[pos + 3];
            pos += 4;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_VectorReadWord32);
