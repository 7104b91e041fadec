/*
 * Times Base64 encoding, Base64 decoding and hex output of CByteArray over one shared
 * pseudo-random buffer, each paired with a simple reference coder. The buffer is created at the
 * first request and only read afterwards. Both decoders get the same text, produced by CByteArray
 * before the timed loop. Every result is built anew in each iteration, so its allocation is timed
 * as well.
 */
#include "common/base/CByteArray.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

// Base64 and hex of a 5 MB buffer, against straightforward table-driven
// coders into a std::string as the reference.

namespace
{
const unsigned kSize = 5 * 1024 * 1024;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const CByteArray& Input()
{
    static const CByteArray input = [] {
        CByteArray a;
        std::mt19937 rng(5);
        // The room must exist before the bytes are written through data. Such writes do not touch
        // count, so it is set by hand after the loop.
        a.Grow(kSize);
        for (unsigned i = 0; i < kSize; ++i)
            a.data[i] = (unsigned char)rng();
        a.count = kSize;
        return a;
    }();
    return input;
}

// Turns three bytes into four characters of six bits each: 4D 61 6E gives the values 19, 22, 5 and
// 46, which is "TWFu".
std::string ReferenceEncode(const unsigned char* p, size_t n)
{
    std::string out;
    // Exact size with padding, rounded up to whole groups of four: 5 bytes need 8 characters.
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 3 <= n because n - 3 would wrap round for an unsigned n below 3.
    for (; i + 3 <= n; i += 3)
    {
        out += kAlphabet[p[i] >> 2];
        out += kAlphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)];
        out += kAlphabet[((p[i + 1] & 15) << 2) | (p[i + 2] >> 6)];
        out += kAlphabet[p[i + 2] & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "=". The 5
    // MiB input leaves two.
    if (i < n)
    {
        out += kAlphabet[p[i] >> 2];
        if (i + 1 < n)
        {
            out += kAlphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)];
            out += kAlphabet[(p[i + 1] & 15) << 2];
        }
        else
        {
            out += kAlphabet[(p[i] & 3) << 4];
            out += '=';
        }
        out += '=';
    }
    return out;
}

// Collects six bits per character and emits a byte as soon as eight are there. It stops at the
// first character outside the alphabet, which is how the padding "=" ends the text.
std::string ReferenceDecode(const std::string& text)
{
    static const std::string values = [] {
        // Every byte value starts as -1, so only the 64 characters of the alphabet get a value
        // that is not negative.
        std::string v(256, char(-1));
        for (int i = 0; i < 64; ++i)
            v[(unsigned char)kAlphabet[i]] = char(i);
        return v;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int have = 0;
    for (unsigned char c : text)
    {
        const signed char v = (signed char)values[c];
        if (v < 0)
            break;
        bits = bits << 6 | unsigned(v);
        have += 6;
        if (have >= 8)
        {
            have -= 8;
            // After two characters 12 bits are held: the upper 8 go out and 4 remain. The cast to
            // char drops older bits still standing above them.
            out += char(bits >> have);
        }
    }
    return out;
}

std::string ReferenceHex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i)
    {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
} // namespace

static void BM_CByteArrayToBase64(benchmark::State& state)
{
    const CByteArray& in = Input();
    for (auto _ : state)
    {
        CByteArray out = in.toBase64();
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_CByteArrayToBase64)->Unit(benchmark::kMillisecond);

static void BM_ReferenceBase64Encode(benchmark::State& state)
{
    const CByteArray& in = Input();
    for (auto _ : state)
    {
        std::string out = ReferenceEncode(in.data, in.count);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReferenceBase64Encode)->Unit(benchmark::kMillisecond);

static void BM_CByteArraySetBase64(benchmark::State& state)
{
    const CByteArray text = Input().toBase64();
    for (auto _ : state)
    {
        CByteArray out;
        out.SetBase64(text);
        benchmark::DoNotOptimize(out.data);
    }
    // Counts the decoded bytes, not the longer Base64 text, so encoding and decoding rates refer
    // to the same amount of data.
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_CByteArraySetBase64)->Unit(benchmark::kMillisecond);

static void BM_ReferenceBase64Decode(benchmark::State& state)
{
    const CByteArray encoded = Input().toBase64();
    const std::string text((const char*)encoded.data, encoded.count);
    for (auto _ : state)
    {
        std::string out = ReferenceDecode(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReferenceBase64Decode)->Unit(benchmark::kMillisecond);

static void BM_CByteArrayToHex(benchmark::State& state)
{
    const CByteArray& in = Input();
    for (auto _ : state)
    {
        CByteArray out = in.toHex(false, false, false, false, 0);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_CByteArrayToHex)->Unit(benchmark::kMillisecond);

static void BM_ReferenceHex(benchmark::State& state)
{
    const CByteArray& in = Input();
    for (auto _ : state)
    {
        std::string out = ReferenceHex(in.data, in.count);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ReferenceHex)->Unit(benchmark::kMillisecond);
