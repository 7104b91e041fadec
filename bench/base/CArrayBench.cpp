/*
 * Times the growth of an int array from empty to n elements, in CArray and in std::vector. The
 * container is built and destroyed inside every iteration, so allocation and growth are part of
 * the figure.
 */
#include "common/base/CArray.h"

#include <benchmark/benchmark.h>

#include <vector>

// Appending one element at a time from empty, against the standard vector as the reference.

static void BM_CArrayAppend(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        CArray<int> a;
        for (int k = 0; k < n; ++k)
            a.Append(k, 1);
        benchmark::DoNotOptimize(a.data);
        // Makes the compiler assume the stored elements are read, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CArrayAppend)->Arg(16)->Arg(1000)->Arg(100000);

static void BM_VectorPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> v;
        for (int k = 0; k < n; ++k)
            v.push_back(k);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(16)->Arg(1000)->Arg(100000);
