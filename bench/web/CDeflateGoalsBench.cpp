// Deflate and inflate on three real inputs beside zlib in the same run: the
// licence texts of /usr/share/common-licenses, the race-state JSON of 40 karts
// of 30 laps, and Debian's libstdc++ as a binary. Our level 4 (the highest)
// against zlib -6 and our level 1 (what the web server codes with) against
// zlib -1, with the compressed size as a counter; inflate of zlib -6 data.

#include "bench/database/RaceStateSample.h"
#include "common/base/CStream.h"
#include "common/web/CDeflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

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

const Bytes& Input(int which)
{
    static const Bytes inputs[] = {Licences(), RaceJson(),
                                   ReadFile("/usr/lib/x86_64-linux-gnu/libstdc++.so.6")};
    return inputs[which];
}

const char* kNames[] = {"licences", "race-json", "libstdc++"};

Bytes ZlibDeflate(const Bytes& in, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

static void BM_GoalDeflateOurs(benchmark::State& state)
{
    const Bytes& plain = Input(int(state.range(0)));
    const int level = kOurs[state.range(1)];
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
    // What zlib makes of ours must be the input again.
    Bytes back(plain.size());
    if (!ZlibInflate(Bytes(out.data, out.data + out.count), back) || back != plain)
        state.SkipWithError("zlib does not inflate our output to the input");
    state.counters["size"] = double(out.count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(std::string(kNames[state.range(0)]) + " level " + std::to_string(level));
}
BENCHMARK(BM_GoalDeflateOurs)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

static void BM_GoalDeflateZlib(benchmark::State& state)
{
    const Bytes& plain = Input(int(state.range(0)));
    const int level = kZlib[state.range(1)];
    Bytes out;
    for (auto _ : state)
    {
        out = ZlibDeflate(plain, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["size"] = double(out.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(std::string(kNames[state.range(0)]) + " zlib -" + std::to_string(level));
}
BENCHMARK(BM_GoalDeflateZlib)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Inflate of zlib -6 data, a fresh decoder and output per run as the HTTP and
// gzip readers make them.
static void BM_GoalInflateOurs(benchmark::State& state)
{
    const Bytes& plain = Input(int(state.range(0)));
    const Bytes packed = ZlibDeflate(plain, 6);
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
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_GoalInflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

static void BM_GoalInflateZlib(benchmark::State& state)
{
    const Bytes& plain = Input(int(state.range(0)));
    const Bytes packed = ZlibDeflate(plain, 6);
    for (auto _ : state)
    {
        Bytes out(plain.size());
        if (!ZlibInflate(packed, out))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_GoalInflateZlib)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
