// CRC-32 and Adler-32 beside zlib's.
#include "common/base/CByteArray.h"
#include "common/base/Checksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

namespace
{

// Measures checksum throughput on a short and a long buffer, pairing the CRC-32 and Adler-32
// functions with zlib's. The buffer is filled from a generator with a fixed seed before timing
// starts, so every function sees the same bytes for a given size. One shared template runs the
// loop, and each benchmark passes it a small lambda.
CByteArray RandomBytes(unsigned int n)
{
    std::mt19937 rng(1);
    CByteArray a;
    for (unsigned int i = 0; i < n; i++)
        a.Append(static_cast<unsigned char>(rng()), 1);
    return a;
}

// Runs the checksum over state.range(0) random bytes.
template <class Checksum>
void RunChecksum(benchmark::State& state, Checksum checksum)
{
    const CByteArray a = RandomBytes(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(checksum(a));
    // Each iteration covers the whole buffer, so 1000 iterations at 64 bytes report 64000 bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CalcCrc32(benchmark::State& state)
{
    RunChecksum(state, [](const CByteArray& a) { return CalcCrc32(a); });
}

void BM_ZlibCrc32(benchmark::State& state)
{
    RunChecksum(state, [](const CByteArray& a) { return crc32(0L, a.data, a.count); });
}

void BM_CalcAdler32(benchmark::State& state)
{
    RunChecksum(state, [](const CByteArray& a) { return CalcAdler32(a); });
}

void BM_ZlibAdler32(benchmark::State& state)
{
    // zlib takes the running value as its first argument; a new Adler-32 starts at 1, a new CRC-32
    // at 0.
    RunChecksum(state, [](const CByteArray& a) { return adler32(1L, a.data, a.count); });
}

void BM_CalcCrc16Ccitt(benchmark::State& state)
{
    RunChecksum(state, [](const CByteArray& a) { return CalcCrc16Ccitt(a); });
}

} // namespace

// A decoder frame and a large record.
BENCHMARK(BM_CalcCrc32)->Arg(64)->Arg(65536);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(65536);
BENCHMARK(BM_CalcAdler32)->Arg(64)->Arg(65536);
BENCHMARK(BM_ZlibAdler32)->Arg(64)->Arg(65536);
BENCHMARK(BM_CalcCrc16Ccitt)->Arg(64)->Arg(65536);
