#include "common/base/CStream.h"
#include "common/web/CDeflate.h"
#include "common/web/CHuffman.h"
#include "tests/web/SampleBytes.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

// Inflate speed of our decoder beside zlib's inflate on the same raw deflate
// bytes, measured in output bytes per second; and the byte compressor beside
// zlib's Huffman-only deflate.

namespace
{
using samples::Bytes;
using samples::Json;
using samples::Random;
using samples::Text;

Bytes Deflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = unsigned(in.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const size_t kSize = 4 << 20;

// Inputs by number: text -6, JSON -6, stored (random, level 0), JSON -1, JSON -9.
struct SCase
{
    Bytes plain, packed;
};

const SCase& Case(int which)
{
    static std::vector<SCase> cases;
    if (cases.empty())
    {
        const Bytes text = Text(kSize), json = Json(kSize), random = Random(kSize);
        cases.push_back({text, Deflate(text, 6)});
        cases.push_back({json, Deflate(json, 6)});
        cases.push_back({random, Deflate(random, 0)});
        cases.push_back({json, Deflate(json, 1)});
        cases.push_back({json, Deflate(json, 9)});
    }
    return cases[which];
}

const char* kNames[] = {"text-6", "json-6", "stored", "json-1", "json-9"};
} // namespace

static void BM_CDeflateInflate(benchmark::State& state)
{
    const SCase& c = Case(int(state.range(0)));
    CByteArray input(c.packed.data(), unsigned(c.packed.size()));
    // One output stream for every run, as zlib gets one output buffer: the
    // first run sizes it, later runs find the room there.
    CStream out;
    for (auto _ : state)
    {
        CStream in(&input, 1);
        out.Clear();
        CDeflate d(2);
        if (!d.Uncompress(in, out) || out.BufferCount() != c.plain.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.GetByteArray()->data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.plain.size()));
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_CDeflateInflate)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

static void BM_ZlibInflate(benchmark::State& state)
{
    const SCase& c = Case(int(state.range(0)));
    Bytes out(c.plain.size());
    for (auto _ : state)
    {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<unsigned char*>(c.packed.data());
        z.avail_in = unsigned(c.packed.size());
        z.next_out = out.data();
        z.avail_out = unsigned(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.plain.size()));
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Byte compressor on 1 MiB of text, with the compressed size as a counter.
static void BM_CHuffmanCompress(benchmark::State& state)
{
    const Bytes text = Text(1 << 20);
    const CByteArray in(text.data(), unsigned(text.size()));
    CByteArray out;
    for (auto _ : state)
    {
        CHuffman h;
        h.Compress(in, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["size"] = double(out.count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CHuffmanCompress)->Unit(benchmark::kMillisecond);

static void BM_CHuffmanUncompress(benchmark::State& state)
{
    const Bytes text = Text(1 << 20);
    const CByteArray in(text.data(), unsigned(text.size()));
    CByteArray packed, out;
    CHuffman h;
    h.Compress(in, packed);
    for (auto _ : state)
    {
        CHuffman r;
        r.Uncompress(packed, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CHuffmanUncompress)->Unit(benchmark::kMillisecond);

static void BM_ZlibHuffmanOnly(benchmark::State& state)
{
    const Bytes text = Text(1 << 20);
    Bytes out;
    for (auto _ : state)
    {
        out = Deflate(text, 6, Z_HUFFMAN_ONLY);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["size"] = double(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ZlibHuffmanOnly)->Unit(benchmark::kMillisecond);

// Compression: our levels 1 and 4 beside zlib -1 and -6 on the same inputs in
// the same run, with the compressed size as a counter. Inputs by number:
// web page, race-state JSON, 10 MB of text.
namespace
{
Bytes Page(size_t n)
{
    std::mt19937 rng(17);
    std::string s = "<!DOCTYPE html><html><head><title>Results</title><link rel=\"stylesheet\" "
                    "href=\"style.css\"></head><body><table class=\"results\">\n";
    while (s.size() < n)
        s += "<tr class=\"row\"><td class=\"pos\">" + std::to_string(rng() % 30) + "</td><td class=\"kart\">" +
             std::to_string(rng() % 99) + "</td><td class=\"name\">Driver " + std::to_string(rng() % 40) +
             "</td><td class=\"lap\">0:4" + std::to_string(rng() % 10) + "." + std::to_string(rng() % 1000) +
             "</td></tr>\n";
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

const Bytes& CompressInput(int which)
{
    static const Bytes inputs[] = {Page(100 << 10), Json(1 << 20), Text(10 << 20)};
    return inputs[which];
}

const char* kCompressNames[] = {"page-100K", "json-1M", "text-10M"};
} // namespace

static void BM_CDeflateCompress(benchmark::State& state)
{
    const Bytes& plain = CompressInput(int(state.range(0)));
    const int level = int(state.range(1));
    CByteArray input(plain.data(), unsigned(plain.size()));
    CByteArray out;
    for (auto _ : state)
    {
        out.count = 0;
        CDeflate d(level);
        if (!d.Compress(&input, &out, true))
            state.SkipWithError("compress failed");
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["size"] = double(out.count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(std::string(kCompressNames[state.range(0)]) + " level " + std::to_string(level));
}
BENCHMARK(BM_CDeflateCompress)
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

static void BM_ZlibCompress(benchmark::State& state)
{
    const Bytes& plain = CompressInput(int(state.range(0)));
    const int level = int(state.range(1));
    Bytes out;
    for (auto _ : state)
    {
        out = Deflate(plain, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["size"] = double(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(std::string(kCompressNames[state.range(0)]) + " zlib -" + std::to_string(level));
}
BENCHMARK(BM_ZlibCompress)
    ->ArgsProduct({{0, 1, 2}, {1, 6}})
    ->Unit(benchmark::kMillisecond);
