// Log lines per second through the global file logger, from one and from
// eight threads, and the cost of a scope logger while logging is off, beside
// an empty function call.

#include "common/base/CLogger.h"
#include "common/base/CString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// Folder and logger of the current run, set by OpenLog and used by CloseLog; the timed threads
// reach the logger only through GetGlobalLogger().
std::string g_dir;
CLogger* g_logger = nullptr;

void OpenLog(const benchmark::State& state)
{
    if (state.thread_index() != 0)
        return;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/lw_bench_log_XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_dir = folder;
    g_logger = new CLogger(CString((g_dir + "/BENCH").c_str()), nullptr, true, false);
    SetGlobalLogger(g_logger);
}

void CloseLog(const benchmark::State& state)
{
    if (state.thread_index() != 0)
        return;
    // Unregistered before the delete, so that the global pointer does not refer to a destroyed
    // logger.
    SetGlobalLogger(nullptr);
    delete g_logger;
    g_logger = nullptr;
    SetLoggingEnabled(false);
    std::string command = "rm -rf '" + g_dir + "'";
    if (system(command.c_str()) != 0)
        std::abort();
}

void BM_LogLine(benchmark::State& state)
{
    const CString text("Accept: Loop=1, Transponder=1234567, hitCount=12");
    for (auto _ : state)
        GetGlobalLogger()->Log(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine)->Setup(OpenLog)->Teardown(CloseLog)->Threads(1)->Threads(8)->UseRealTime();

// The limit of one open, write and close per line: the same through stdio.
void BM_RawAppendLine(benchmark::State& state)
{
    char folder[] = "/tmp/lw_bench_raw_XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    const std::string path = std::string(folder) + "/raw.log";
    // Prefix and text are one ready-made string, so no formatting is timed here.
    const std::string line = "00:00:00:000 0000abcd Accept: Loop=1, Transponder=1234567, hitCount=12\n";
    for (auto _ : state)
    {
        FILE* f = fopen(path.c_str(), "ab+");
        fwrite(line.data(), 1, line.size(), f);
        fclose(f);
    }
    state.SetItemsProcessed(state.iterations());
    unlink(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_RawAppendLine);

// Must stay a real call: inlined, it could not be compared with PlainWork. The logger is
// constructed on entry and destroyed on return, and both are timed.
__attribute__((noinline)) int ScopedWork(int x)
{
    CLogger logger("ScopedWork");
    return x + 1;
}

__attribute__((noinline)) int PlainWork(int x)
{
    // Keeps the compiler from treating the function as free of effects and merging or dropping its
    // calls.
    benchmark::ClobberMemory();
    return x + 1;
}

void BM_ScopeLoggerOff(benchmark::State& state)
{
    // The switch is global, so it is set here and does not depend on which benchmark ran before.
    SetLoggingEnabled(false);
    int x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(x = ScopedWork(x));
}
BENCHMARK(BM_ScopeLoggerOff);

void BM_PlainCall(benchmark::State& state)
{
    int x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(x = PlainWork(x));
}
BENCHMARK(BM_PlainCall);

} // namespace
