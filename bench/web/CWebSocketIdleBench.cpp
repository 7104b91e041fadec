#include "common/base/CSocket.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "common/web/CWebSession.h"
#include "tests/web/Peers.h"
#include "tests/web/SilentWebSockets.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// The CPU that 200 idle WebSocket connections cost the server: clients that upgraded to the
// live race page (web/websocket.script, as the race server serves it) and then send nothing,
// so the page has nothing to send. Process CPU time over 5 s of wall time, as cores. The
// reference is the same crowd on a page that also reads the clock, so that each of its idle runs
// must run it (every 100 ms, as every page ran before).

namespace
{
const unsigned kClients = 200;
const int kWindowMs = 5000;

double ProcessCpuSeconds()
{
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void IdleWebSockets(benchmark::State& state, const std::string& page)
{
    std::string why;
    if (!silentws::EnsureDescriptors(4 * kClients + 256, why))
    {
        state.SkipWithError(why.c_str());
        return;
    }
    char pattern[] = "/tmp/lw_idlebench_XXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    mkdir((folder + "/web").c_str(), 0700);
    peers::WriteFile(folder + "/web/page.script", page);
    CWebServer::SetDocumentRoot(CString(folder.c_str()), true);
    std::unique_ptr<CSocket> listener(new CSocket(0));
    // No idle time-out: the silent clients stay for the whole measurement.
    std::unique_ptr<CSocketServer<CWebServer> > server(new CSocketServer<CWebServer>(listener.get(), 0));
    server->SetMaxHandlersPerAddress(kClients);
    const int port = listener->GetPort();
    silentws::CCrowd crowd;
    // The accept loop takes about ten connections a second.
    for (unsigned opened = 0; opened < kClients; opened += 50)
    {
        crowd.Open("127.0.0.1", port, "/web/page.script", 50);
        crowd.Pump(60000);
    }
    const unsigned upgraded = crowd.WithStatus("101");
    // Let the first idle runs settle.
    crowd.Listen(1000);
    for (auto _ : state)
    {
        const double cpu = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cores"] = (ProcessCpuSeconds() - cpu) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["upgraded"] = upgraded;
    state.counters["kept"] = unsigned(server->Count());
    crowd.CloseAll();
    server->RequestStop();
    server.reset();
    listener.reset();
    CWebServer::SetDocumentRoot(CString(), true);
    CWebSession::Sessions().Clear();
    peers::Run("rm -rf '" + folder + "'");
}

std::string LivePage()
{
    return peers::ReadFile(std::string(LW_TEST_DATA_DIR) + "/../../../resources/web/websocket.script");
}

void BM_IdleWebSockets_LivePage(benchmark::State& state)
{
    IdleWebSockets(state, LivePage());
}

void BM_IdleWebSockets_PageReadingTheClock(benchmark::State& state)
{
    IdleWebSockets(state, "$t = getMsTime();\n" + LivePage());
}
} // namespace

BENCHMARK(BM_IdleWebSockets_LivePage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWebSockets_PageReadingTheClock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
