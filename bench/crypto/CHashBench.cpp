// Digest speed over a 64 MB file against coreutils (portable C) and openssl
// (hardware-assisted) run as child processes on the same file, and HMAC-SHA256
// of a 64-byte message.

#include "common/base/CByteArray.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CHashMD5.h"
#include "common/crypto/CHashSHA.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times digests of one shared random file two ways: in process, by reading pieces into a hash
// object, and by running an external program on the same path. Both get the path from TestFile(),
// whose first call writes the file before a timed loop begins. Both report kFileSize bytes per
// iteration, so their throughputs compare directly. The HMAC case stands apart: it uses no file
// and counts messages instead of bytes. environ is declared here because POSIX leaves that to the
// program, and BM_Tool hands it to the child.
extern char** environ;

namespace
{
// 64u << 20 is 67108864 bytes, a whole multiple of the 1 MiB chunk in TestFile(), so 64 writes
// give exactly this size and the byte counts reported below hold.
const size_t kFileSize = 64u << 20;

// The benchmark file, written once with random bytes and removed at exit.
const std::string& TestFile()
{
    static const std::string path = [] {
        // mkstemp replaces the six X characters in place, so the name has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/lw_hash_bench_XXXXXX";
        const int fd = mkstemp(name);
        // A fixed seed gives the same file contents in every run.
        std::mt19937_64 rng(64);
        std::vector<unsigned long long> chunk(1 << 17);
        for (size_t written = 0; written < kFileSize; written += chunk.size() * 8)
        {
            for (auto& w : chunk)
                w = rng();
            if (write(fd, chunk.data(), chunk.size() * 8) < 0)
                std::abort();
        }
        close(fd);
        // The exit handler is a plain function pointer and can capture nothing, so it needs a
        // static name. This string is complete before the handler is registered and therefore
        // outlives it; path is finished later and is destroyed before the handler runs.
        static std::string kept = name;
        std::atexit([] { unlink(kept.c_str()); });
        return std::string(name);
    }();
    return path;
}

// Reads the file in 64 KiB pieces as a program would and hashes each.
template <class THash> void BM_Ours(benchmark::State& state)
{
    const std::string& file = TestFile();
    CByteArray buffer;
    buffer.Fill(0, 64 * 1024);
    THash hash;
    for (auto _ : state)
    {
        FILE* in = std::fopen(file.c_str(), "rb");
        hash.Init();
        size_t n;
        // The request is the smaller of the capacity and 65536, so fread cannot write past the
        // buffer, and a larger capacity does not change the piece size.
        while ((n = std::fread(buffer.data, 1, buffer.capacity < 65536 ? buffer.capacity : 65536, in)) > 0)
        {
            // Update goes by count, so it must be set to what was read; otherwise a short last
            // piece would drag in bytes of the one before.
            buffer.count = unsigned(n);
            hash.Update(buffer);
        }
        std::fclose(in);
        hash.Final();
        benchmark::DoNotOptimize(hash.GetHash());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// One run of a program on the file, output to /dev/null, timed from spawn to exit.
void BM_Tool(benchmark::State& state, std::vector<std::string> args)
{
    const std::string& file = TestFile();
    // The path must be appended before the pointers are taken, since growing the vector can move
    // its strings. {"sha1sum"} becomes sha1sum, the path and the closing null that posix_spawnp
    // needs.
    args.push_back(file);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        {
            state.SkipWithError("cannot start the reference program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const auto end = std::chrono::steady_clock::now();
        // A child killed by a signal has no exit status, so WIFEXITED is tested first. Leaving by
        // break still reaches the destroy call after the loop.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("the reference program failed");
            break;
        }
        // The registrations with UseManualTime take this interval as the iteration's time; it
        // includes process start and program loading as well as hashing.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_HmacSha256_64Bytes(benchmark::State& state)
{
    CByteArray key;
    // A 32-byte key is shorter than SHA-256's 64-byte block, so HMAC pads it and does not hash it
    // first.
    key.Fill(0x0B, 32);
    CByteArray message;
    message.Fill(0x5A, 64);
    CHashSHA256 hash;
    CByteArray mac;
    for (auto _ : state)
    {
        hash.Hmac(key, message, mac);
        benchmark::DoNotOptimize(mac.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
} // namespace

// Wall time is used so that waiting on file reads counts, as it does in the spawn-to-exit time of
// the tools.
BENCHMARK_TEMPLATE(BM_Ours, CHashSHA256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, sha256sum, {"sha256sum"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Tool, openssl_sha256, {"openssl", "dgst", "-sha256"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Ours, CHashSHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, sha1sum, {"sha1sum"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Tool, openssl_sha1, {"openssl", "dgst", "-sha1"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Ours, CHashMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, md5sum, {"md5sum"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Tool, openssl_md5, {"openssl", "dgst", "-md5"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Ours, CHashSHA512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, sha512sum, {"sha512sum"})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HmacSha256_64Bytes);
