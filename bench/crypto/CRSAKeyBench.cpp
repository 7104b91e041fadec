// RSA-2048 private and public operations, a 2048-bit modular power and key generation, beside
// openssl's own figures (`openssl speed`, `openssl genpkey`, run in the same process) and GMP's
// mpz_powm.
#include "common/base/CByteArray.h"
#include "common/crypto/CMontgomery.h"
#include "common/crypto/CRSAKey.h"

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

namespace
{
// Times the raw RSA operations, modular power and key generation of CRSAKey and CMontgomery beside
// openssl and GMP. The private and public cases share one static key, generated on first use ahead
// of their loops. Operands come from RandomBelow with fixed seeds, which lets the two
// modular-power cases rebuild the same modulus, exponent and base. The openssl cases start a
// process and either parse its printed table or time the whole command.
const CRSAKey& Key()
{
    static CRSAKey key = [] {
        CRSAKey k;
        k.Generate(2048);
        return k;
    }();
    return key;
}

CLint RandomBelow(unsigned bits, unsigned seed)
{
    std::mt19937 rng(seed);
    CByteArray bytes;
    bytes.Grow(bits / 8);
    bytes.count = bits / 8;
    for (unsigned k = 0; k < bytes.count; ++k)
        bytes.data[k] = static_cast<unsigned char>(rng());
    // Clearing the top bit keeps the value below 2^(bits-1). For 2048 bits that is 256 bytes and a
    // value under 2^2047, which is less than any modulus of full 2048-bit length, as the RSA
    // operations require.
    bytes.data[0] &= 0x7f;
    return CLint(bytes, false);
}

using benchkit::Output;

void BM_RsaPrivate2048(benchmark::State& state)
{
    const CRSAKey& key = Key();
    const CLint c = RandomBelow(2048, 1);
    for (auto _ : state)
    {
        CLint m = key.PrivateOperation(c);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_RsaPrivate2048)->Unit(benchmark::kMicrosecond);

void BM_RsaPublic2048(benchmark::State& state)
{
    const CRSAKey& key = Key();
    const CLint m = RandomBelow(2048, 2);
    for (auto _ : state)
    {
        CLint c = key.PublicOperation(m);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_RsaPublic2048)->Unit(benchmark::kMicrosecond);

// openssl's single-core sign and verify times for the same size, in microseconds.
void BM_OpensslSpeedRsa2048(benchmark::State& state)
{
    double sign = 0, verify = 0;
    for (auto _ : state)
    {
        const std::string text = Output("openssl speed -seconds 3 rsa2048 2>/dev/null");
        const size_t at = text.find("rsa 2048 bits");
        if (at == std::string::npos)
        {
            state.SkipWithError("openssl speed gave no rsa2048 line");
            return;
        }
        // The label is 13 characters long, so parsing starts right after it. In "0.000256s
        // 0.000012s" sign takes 0.000256, s takes the unit letter and verify takes 0.000012; the
        // counters then show 256 and 12 microseconds.
        std::istringstream in(text.substr(at + 13));
        std::string s, v;
        in >> sign >> s >> verify;
    }
    state.counters["sign_us"] = sign * 1e6;
    state.counters["verify_us"] = verify * 1e6;
}
BENCHMARK(BM_OpensslSpeedRsa2048)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ModPower2048(benchmark::State& state)
{
    CLint n = RandomBelow(2048, 3);
    // RandomBelow leaves bit 2047 clear, so it is set to give a full-length modulus. Bit 0 makes
    // the modulus odd, without which Montgomery reduction has no inverse to work with.
    n.SetBit(2047, true);
    n.SetBit(0, true);
    const CMontgomery context(n);
    // The base is reduced below n and then converted, both before the loop, so Power is timed
    // without the conversion. mpz_powm below is given the plain base.
    const CLint base = context.ToMontgomery(RandomBelow(2048, 4) % n);
    CLint e = RandomBelow(2048, 5);
    // A set top bit fixes the exponent length at 2048 bits, so the number of squarings does not
    // depend on the seed.
    e.SetBit(2047, true);
    for (auto _ : state)
    {
        CLint r = context.Power(base, e);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ModPower2048)->Unit(benchmark::kMicrosecond);

void BM_GmpPowm2048(benchmark::State& state)
{
    // Seeds 3, 5 and 4 and the same forced bits as in BM_ModPower2048 give the same modulus,
    // exponent and base; a change to one case must be made in the other.
    CLint nl = RandomBelow(2048, 3);
    nl.SetBit(2047, true);
    nl.SetBit(0, true);
    CLint el = RandomBelow(2048, 5);
    el.SetBit(2047, true);
    const CLint bl = RandomBelow(2048, 4) % nl;
    mpz_t n, e, b, r;
    mpz_inits(n, e, b, r, nullptr);
    // The arrays are named so that their data pointers stay valid through the imports, which read
    // the most significant byte first.
    const CByteArray nb = nl.toByteArray(true, 0), eb = el.toByteArray(true, 0), bb = bl.toByteArray(true, 0);
    mpz_import(n, nb.count, 1, 1, 1, 0, nb.data);
    mpz_import(e, eb.count, 1, 1, 1, 0, eb.data);
    mpz_import(b, bb.count, 1, 1, 1, 0, bb.data);
    for (auto _ : state)
    {
        mpz_powm(r, b, e, n);
        benchmark::ClobberMemory();
    }
    mpz_clears(n, e, b, r, nullptr);
}
BENCHMARK(BM_GmpPowm2048)->Unit(benchmark::kMicrosecond);

// Key generation times vary with where the primes fall: the mean over several keys.
void BM_RsaGenerate2048(benchmark::State& state)
{
    for (auto _ : state)
    {
        CRSAKey key;
        key.Generate(2048);
        benchmark::DoNotOptimize(key.n);
    }
}
// With the count fixed at 20, this case and the openssl one average over equally many keys.
BENCHMARK(BM_RsaGenerate2048)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_OpensslGenpkey2048(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The time covers the shell, the start of openssl and the generation. The work is done in
        // a child process, so wall time is the column to read, not CPU time.
        const int rc = std::system("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out /dev/null "
                                   "2>/dev/null");
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_OpensslGenpkey2048)->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace
