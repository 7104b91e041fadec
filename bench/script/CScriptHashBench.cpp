// hash(sha256, $data) of 1 MiB through a script run, beside CHashSHA256
// called directly on the same bytes.
#include "common/base/CStream.h"
#include "common/crypto/CHashSHA.h"
#include "common/script/CScript.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// Shared by both benchmarks, so their byte rates can be compared directly.
const unsigned kSize = 1024u * 1024u;

CByteArray RandomData()
{
    // The fixed seed gives the same bytes on every call, so both benchmarks hash identical data.
    std::mt19937 generator(21);
    CByteArray data;
    // Brings the array to its full size first; the loop then overwrites each byte in place.
    data.Append(static_cast<unsigned char>(0), kSize);
    for (unsigned k = 0; k < kSize; ++k)
        data.data[k] = static_cast<unsigned char>(generator());
    return data;
}

void BM_ScriptHashSha256(benchmark::State& state)
{
    CScript script;
    script.GetVariables()[CElement("data", CTokens::VARIABLE)] = CVariant(RandomData());
    if (!script.Load(CString("hash(sha256, $data)")))
        state.SkipWithError("script did not load");
    CStream out;
    for (auto _ : state)
    {
        // A raw SHA-256 digest is 32 bytes, where hex text would be 64. As the stream is shared by
        // all passes, the test also requires it to hold exactly one digest after each run.
        if (!script.Run(out) || out.Count() != 32)
            state.SkipWithError("script failed");
        benchmark::DoNotOptimize(out.GetByteArray()->data);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * kSize);
}
BENCHMARK(BM_ScriptHashSha256)->Unit(benchmark::kMillisecond);

void BM_DirectSha256(benchmark::State& state)
{
    const CByteArray data = RandomData();
    // One hash object serves all passes, so each Compute has to start afresh.
    CHashSHA256 hash;
    for (auto _ : state)
    {
        CByteArray digest = hash.Compute(data);
        benchmark::DoNotOptimize(digest.data);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * kSize);
}
BENCHMARK(BM_DirectSha256)->Unit(benchmark::kMillisecond);
} // namespace
