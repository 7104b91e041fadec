/*
 * Measures tree lookups and find-or-insert for int and text keys, in CAvlTree and std::map alike.
 * The key lists come from fixed seeds and are cached per size, so both containers see the same
 * keys in the same insertion and probe order. Single-threaded lookups fill their map before the
 * timed loop, while find-or-insert builds a new map in each iteration. The threaded pair shares
 * one map and one probe list among all threads, filled once by static initializers.
 */
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/base/CString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

// Lookups and find-or-insert of present and new keys, against std::map with
// the same key type and order as the reference.

namespace
{

std::vector<int> IntKeys(int n)
{
    std::vector<int> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[size_t(i)] = i * 7919;
    // The fixed seed repeats the same order in each run, which keeps results comparable.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    return keys;
}

std::vector<CString> TextKeys(int n)
{
    std::vector<CString> keys;
    keys.reserve(size_t(n));
    char text[32];
    for (int key : IntKeys(n))
    {
        // The texts share their first eight characters, so a comparison has to go past them to
        // find a difference. Key 7919 becomes "Session-00001eef", 16 characters, which fits the
        // buffer.
        std::snprintf(text, sizeof text, "Session-%08x", unsigned(key));
        keys.push_back(CString(text));
    }
    return keys;
}

template <class K> const std::vector<K>& Keys(int n);
template <> const std::vector<int>& Keys<int>(int n)
{
    // One list per size, made at the first request. A std::map never moves its elements, so a
    // returned reference stays valid when a list of another size is added later.
    static std::map<int, std::vector<int> > cache;
    std::vector<int>& keys = cache[n];
    if (keys.empty())
        keys = IntKeys(n);
    return keys;
}
template <> const std::vector<CString>& Keys<CString>(int n)
{
    static std::map<int, std::vector<CString> > cache;
    std::vector<CString>& keys = cache[n];
    if (keys.empty())
        keys = TextKeys(n);
    return keys;
}

// The lookup order differs from the insertion order.
template <class K> std::vector<K> Probes(int n)
{
    // Works on a copy: shuffling the cached list itself would change the insertion order of later
    // benchmarks.
    std::vector<K> probes = Keys<K>(n);
    std::shuffle(probes.begin(), probes.end(), std::mt19937(2));
    return probes;
}

template <class K> void BM_AvlFind(benchmark::State& state)
{
    const int n = int(state.range(0));
    CAvlTree<K, int> map;
    for (const K& key : Keys<K>(n))
        map[key] = 1;
    const std::vector<K> probes = Probes<K>(n);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(probes[i]));
        // Wraps by comparison, which spares the timed loop a division for each lookup.
        if (++i == probes.size())
            i = 0;
    }
}

template <class K> void BM_StdMapFind(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::map<K, int> map;
    for (const K& key : Keys<K>(n))
        map[key] = 1;
    const std::vector<K> probes = Probes<K>(n);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(probes[i]));
        if (++i == probes.size())
            i = 0;
    }
}

// Find-or-insert from an empty map up to n keys, then again over the
// present keys.
template <class K> void BM_AvlFindOrInsert(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<K>& keys = Keys<K>(n);
    const std::vector<K> probes = Probes<K>(n);
    for (auto _ : state)
    {
        // Built inside the loop, so that each iteration starts with no keys; destroying the tree
        // is timed too.
        CAvlTree<K, int> map;
        for (const K& key : keys)
            ++map[key];
        for (const K& key : probes)
            ++map[key];
        benchmark::DoNotOptimize(map.GetRoot());
    }
    // Each iteration makes two passes over n keys, the first inserting and the second finding them
    // present.
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

template <class K> void BM_StdMapFindOrInsert(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<K>& keys = Keys<K>(n);
    const std::vector<K> probes = Probes<K>(n);
    for (auto _ : state)
    {
        std::map<K, int> map;
        for (const K& key : keys)
            ++map[key];
        for (const K& key : probes)
            ++map[key];
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

BENCHMARK_TEMPLATE(BM_AvlFind, int)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_StdMapFind, int)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_AvlFind, CString)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_StdMapFind, CString)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_AvlFindOrInsert, int)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdMapFindOrInsert, int)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AvlFindOrInsert, CString)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdMapFindOrInsert, CString)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Lookups in one locked map of 10000 text keys from 1 to 8 threads at once.
CAvlThreadSafeTree<CString, int>& SharedMap()
{
    static CAvlThreadSafeTree<CString, int> map;
    // The static initializer runs exactly once, and other threads that arrive meanwhile wait for
    // it, so none sees a half-filled map. The map is declared first because the lambda writes into
    // it.
    static const bool filled = [] {
        for (const CString& key : TextKeys(10000))
            map[key] = 1;
        return true;
    }();
    (void)filled;
    return map;
}

const std::vector<CString>& SharedProbes()
{
    // Built once under the same guarantee and constant afterwards, so the threads can read it
    // without a lock.
    static const std::vector<CString> probes = [] {
        std::vector<CString> p = TextKeys(10000);
        std::shuffle(p.begin(), p.end(), std::mt19937(2));
        return p;
    }();
    return probes;
}

void BM_LockedFind(benchmark::State& state)
{
    CAvlThreadSafeTree<CString, int>& map = SharedMap();
    const std::vector<CString>& probes = SharedProbes();
    // Spreads the threads over the list so that they do not ask for the same key in step: thread 0
    // starts at 0, thread 3 at 3711.
    size_t i = size_t(state.thread_index()) * 1237 % probes.size();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(probes[i]));
        if (++i == probes.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockedFind)->ThreadRange(1, 8)->UseRealTime();

// The same lookups in a plain map without any lock, the limit.
void BM_UnlockedFind(benchmark::State& state)
{
    // Filled once by the first thread. The timed loop calls nothing but Find; a write added there
    // would race with the other threads, as no lock is taken.
    static CAvlTree<CString, int> map;
    static const bool filled = [] {
        for (const CString& key : TextKeys(10000))
            map[key] = 1;
        return true;
    }();
    (void)filled;
    const std::vector<CString>& probes = SharedProbes();
    size_t i = size_t(state.thread_index()) * 1237 % probes.size();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(probes[i]));
        if (++i == probes.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnlockedFind)->ThreadRange(1, 8)->UseRealTime();

} // namespace
