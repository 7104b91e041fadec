// CLint products and divisions beside GMP's mpz on the same operands.
#include "common/base/CByteArray.h"
#include "common/crypto/CLint.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>

namespace
{
// Times multiplication and division of large integers in CLint and in GMP. Operands come from
// RandomBytes with fixed seeds, and each GMP case repeats the seeds of its CLint partner, so both
// libraries work on equal numbers. Operands are built before the loops. The CLint cases create
// their results anew in each pass, while the GMP cases reuse mpz variables initialised once.
CByteArray RandomBytes(unsigned n, unsigned seed)
{
    std::mt19937 rng(seed);
    CByteArray bytes;
    bytes.Grow(n);
    bytes.count = n;
    for (unsigned k = 0; k < n; ++k)
        bytes.data[k] = static_cast<unsigned char>(rng());
    // Byte 0 is the most significant one, and setting its top bit also keeps the divisors from
    // being zero. n must be at least 1; the callers pass 128 or 256.
    bytes.data[0] |= 0x80; // full bit length
    return bytes;
}

void ToMpz(mpz_t out, const CByteArray& bytes)
{
    // One-byte words, most significant first, with no unused bits: the bytes 01 00 import as 256.
    mpz_import(out, bytes.count, 1, 1, 1, 0, bytes.data);
}

// Operand sizes in bits: a 2048-bit product, and a 2048-bit dividend over a 1024-bit divisor
// (the shape of a reduction modulo an RSA prime).
const unsigned kBits = 2048;

void BM_CLintMultiply2048(benchmark::State& state)
{
    const CLint a(RandomBytes(kBits / 8, 1), false), b(RandomBytes(kBits / 8, 2), false);
    for (auto _ : state)
    {
        CLint p = a * b;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_CLintMultiply2048);

void BM_GmpMultiply2048(benchmark::State& state)
{
    mpz_t a, b, p;
    // mpz_inits and mpz_clears take a variable list and stop at the null pointer, so it must stay
    // last.
    mpz_inits(a, b, p, nullptr);
    ToMpz(a, RandomBytes(kBits / 8, 1));
    ToMpz(b, RandomBytes(kBits / 8, 2));
    for (auto _ : state)
    {
        mpz_mul(p, a, b);
        // mpz_mul writes its result through a pointer; the clobber makes the compiler treat that
        // memory as read.
        benchmark::ClobberMemory();
    }
    mpz_clears(a, b, p, nullptr);
}
BENCHMARK(BM_GmpMultiply2048);

void BM_CLintDivMod2048By1024(benchmark::State& state)
{
    const CLint a(RandomBytes(kBits / 8, 3), false), b(RandomBytes(kBits / 16, 4), false);
    for (auto _ : state)
    {
        // Divide is called on q itself, so each pass needs a new copy of a, and that copy is part
        // of the time.
        CLint q(a), r;
        q.Divide(b, r);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CLintDivMod2048By1024);

void BM_GmpDivMod2048By1024(benchmark::State& state)
{
    mpz_t a, b, q, r;
    mpz_inits(a, b, q, r, nullptr);
    ToMpz(a, RandomBytes(kBits / 8, 3));
    ToMpz(b, RandomBytes(kBits / 16, 4));
    for (auto _ : state)
    {
        mpz_tdiv_qr(q, r, a, b);
        benchmark::ClobberMemory();
    }
    mpz_clears(a, b, q, r, nullptr);
}
BENCHMARK(BM_GmpDivMod2048By1024);

// The product of two 2048-bit values divided by one of them: 4096 over 2048 bits.
void BM_CLintDivMod4096By2048(benchmark::State& state)
{
    const CLint m(RandomBytes(kBits / 8, 5), false);
    // The dividend is an exact multiple of m, so the quotient is the seed 6 value and the
    // remainder is zero.
    const CLint a = m * CLint(RandomBytes(kBits / 8, 6), false);
    for (auto _ : state)
    {
        CLint q(a), r;
        q.Divide(m, r);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_CLintDivMod4096By2048);

void BM_GmpDivMod4096By2048(benchmark::State& state)
{
    mpz_t m, b, a, q, r;
    mpz_inits(m, b, a, q, r, nullptr);
    ToMpz(m, RandomBytes(kBits / 8, 5));
    ToMpz(b, RandomBytes(kBits / 8, 6));
    mpz_mul(a, m, b);
    for (auto _ : state)
    {
        mpz_tdiv_qr(q, r, a, m);
        benchmark::ClobberMemory();
    }
    mpz_clears(m, b, a, q, r, nullptr);
}
BENCHMARK(BM_GmpDivMod4096By2048);
} // namespace
