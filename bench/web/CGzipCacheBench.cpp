/*
 * Times two loops over the same generated page, one computing only its MD5 digest, the other
 * computing the digest and then asking the cache for the gzip member stored under it. The cache is
 * filled once before timing, so compression is in neither result and the difference between the
 * two is the cost of the lookup.
 */
#include "common/base/CStream.h"
#include "common/crypto/CHashMD5.h"
#include "common/web/CGZipHeader.h"
#include "common/web/CGzipCache.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

// What a gzip-cache hit costs a response of a 100 KB page (the digest of the
// body, the lookup and the copy of the member) beside the digest alone.

namespace
{
CByteArray Page100K()
{
    // The fixed seed gives both benchmarks the same page, so their times can be subtracted.
    std::mt19937 rng(17);
    std::string s = "<html><body><table>\n";
    while (s.size() < (100 << 10))
        s += "<tr><td>" + std::to_string(rng() % 30) + "</td><td>Driver " + std::to_string(rng() % 40) +
             "</td><td>0:4" + std::to_string(rng() % 10) + "." + std::to_string(rng() % 1000) + "</td></tr>\n";
    // The loop stops up to one row past the limit, and the cut brings the page to exactly 102400
    // bytes, even in the middle of a row.
    s.resize(100 << 10);
    return CByteArray(s.data(), unsigned(s.size()));
}
} // namespace

static void BM_Md5Of100KPage(benchmark::State& state)
{
    const CByteArray page = Page100K();
    for (auto _ : state)
    {
        CHashMD5 md5;
        CByteArray digest = md5.Compute(page);
        benchmark::DoNotOptimize(digest.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page.count);
}
BENCHMARK(BM_Md5Of100KPage)->Unit(benchmark::kMicrosecond);

static void BM_GzipCacheHitOf100KPage(benchmark::State& state)
{
    const CByteArray page = Page100K();
    CGzipCache cache;
    {
        CHashMD5 md5;
        // The page is const, so the input stream gets the address of a copy.
        CByteArray copy = page;
        CStream in(&copy, 0);
        CStream out;
        CGZipHeader header;
        header.Compress(in, out, 1);
        // The key is the digest of the uncompressed page, the same one the timed loop computes.
        cache.Store(md5.Compute(page), *out.GetByteArray());
    }
    CByteArray member;
    for (auto _ : state)
    {
        CHashMD5 md5;
        const CByteArray digest = md5.Compute(page);
        if (!cache.Lookup(digest, member))
            state.SkipWithError("no hit");
        benchmark::DoNotOptimize(member.data);
    }
    state.counters["member"] = double(member.count);
    state.SetBytesProcessed(int64_t(state.iterations()) * page.count);
}
BENCHMARK(BM_GzipCacheHitOf100KPage)->Unit(benchmark::kMicrosecond);
