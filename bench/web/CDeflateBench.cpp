#include "bench/database/RaceStateSample.h"
#include "common/base/CStream.h"
#include "common/web/CDeflate.h"
#include "common/web/CHuffman.h"
#include "tests/web/SampleBytes.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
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
        s += "<tr class=\"row\"><td class=\"pos\">" + std::to_string(rng() % 30) +
             "</td><td class=\"kart\">" + std::to_string(rng() % 99) + "</td><td class=\"name\">Driver " +
             std::to_string(rng() % 40) + "</td><td class=\"lap\">0:4" + std::to_string(rng() % 10) + "." +
             std::to_string(rng() % 1000) + "</td></tr>\n";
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

namespace
{
// Our Compress at the level over plain; with check, zlib must inflate the
// result to plain again.
void RunOurs(benchmark::State& state, const Bytes& plain, int level, const std::string& label, bool check);

// zlib's raw deflate at the level over plain.
void RunZlib(benchmark::State& state, const Bytes& plain, int level, const std::string& label)
{
    Bytes out;
    for (auto _ : state)
    {
        out = Deflate(plain, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["size"] = double(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(label + " zlib -" + std::to_string(level));
}
} // namespace

static void BM_CDeflateCompress(benchmark::State& state)
{
    RunOurs(state, CompressInput(int(state.range(0))), int(state.range(1)), kCompressNames[state.range(0)],
            false);
}
BENCHMARK(BM_CDeflateCompress)->ArgsProduct({{0, 1, 2}, {1, 4}})->Unit(benchmark::kMillisecond);

static void BM_ZlibCompress(benchmark::State& state)
{
    RunZlib(state, CompressInput(int(state.range(0))), int(state.range(1)), kCompressNames[state.range(0)]);
}
BENCHMARK(BM_ZlibCompress)->ArgsProduct({{0, 1, 2}, {1, 6}})->Unit(benchmark::kMillisecond);

// The goals of the speed work: deflate and inflate on three real inputs
// beside zlib in the same run: the licence texts of
// /usr/share/common-licenses, the race-state JSON of 40 karts of 30 laps,
// and Debian's libstdc++ as a binary. Our level 4 (the highest) against zlib
// -6 and our level 1 (what the web server codes with) against zlib -1, with
// the compressed size as a counter; inflate of zlib -6 data.
namespace
{
Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every licence text, in name order, one after the other.
Bytes Licences()
{
    const std::string folder = "/usr/share/common-licenses";
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_type == DT_REG)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    Bytes all;
    for (const std::string& name : names)
    {
        const Bytes text = ReadFile(folder + "/" + name);
        all.insert(all.end(), text.begin(), text.end());
    }
    return all;
}

Bytes RaceJson()
{
    CRaceState state;
    FillRaceState(state, 40, 30);
    const CByteArray json = state.toJson(0, true, true, 0);
    return Bytes(json.data, json.data + json.count);
}

const Bytes& GoalInput(int which)
{
    static const Bytes inputs[] = {Licences(), RaceJson(),
                                   ReadFile("/usr/lib/x86_64-linux-gnu/libstdc++.so.6")};
    return inputs[which];
}

const char* kGoalNames[] = {"licences", "race-json", "libstdc++"};

bool ZlibInflate(const Bytes& packed, Bytes& out)
{
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<unsigned char*>(packed.data());
    z.avail_in = unsigned(packed.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    return ok;
}

// Level pairs by number: our 4 with zlib 6, our 1 with zlib 1.
const int kOurs[] = {4, 1};
const int kZlib[] = {6, 1};
} // namespace

namespace
{
void RunOurs(benchmark::State& state, const Bytes& plain, int level, const std::string& label, bool check)
{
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
    Bytes back(plain.size());
    if (check && (!ZlibInflate(Bytes(out.data, out.data + out.count), back) || back != plain))
        state.SkipWithError("zlib does not inflate our output to the input");
    state.counters["size"] = double(out.count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(label + " level " + std::to_string(level));
}
} // namespace

static void BM_GoalDeflateOurs(benchmark::State& state)
{
    RunOurs(state, GoalInput(int(state.range(0))), kOurs[state.range(1)], kGoalNames[state.range(0)], true);
}
BENCHMARK(BM_GoalDeflateOurs)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

static void BM_GoalDeflateZlib(benchmark::State& state)
{
    RunZlib(state, GoalInput(int(state.range(0))), kZlib[state.range(1)], kGoalNames[state.range(0)]);
}
BENCHMARK(BM_GoalDeflateZlib)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Inflate of zlib -6 data, a fresh decoder and output per run as the HTTP and
// gzip readers make them.
static void BM_GoalInflateOurs(benchmark::State& state)
{
    const Bytes& plain = GoalInput(int(state.range(0)));
    const Bytes packed = Deflate(plain, 6);
    CByteArray input(packed.data(), unsigned(packed.size()));
    for (auto _ : state)
    {
        CStream in(&input, 1);
        CStream out;
        CDeflate d(2);
        if (!d.Uncompress(in, out) || out.BufferCount() != plain.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.GetByteArray()->data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(kGoalNames[state.range(0)]);
}
BENCHMARK(BM_GoalInflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

static void BM_GoalInflateZlib(benchmark::State& state)
{
    const Bytes& plain = GoalInput(int(state.range(0)));
    const Bytes packed = Deflate(plain, 6);
    for (auto _ : state)
    {
        Bytes out(plain.size());
        if (!ZlibInflate(packed, out))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(kGoalNames[state.range(0)]);
}
BENCHMARK(BM_GoalInflateZlib)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
