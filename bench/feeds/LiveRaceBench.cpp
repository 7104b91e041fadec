// The live race to displays over WebSocket, on 127.0.0.1 in one process: from a change of the
// race state (a passing applied by the timing program) to the change merged into every
// display's race state, with 1 and 50 display clients (p50 and p99 as counters, in ms); the
// frame bytes a display gets after one passing in a field of 40 karts; and the process's CPU
// for 200 idle displays (the server's connections with their idle page runs, plus the clients'
// socket threads, so an upper bound for the server).

#include "common/base/CCriticalSection.h"
#include "common/base/CFile.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/web/CHttpClient.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const unsigned long long T0 = 1760000000000ULL;
const std::string kResources = std::string(LW_FEEDS_FAKES_DIR) + "/../../../resources";

bool ReadRepositoryResource(const CString& path, CByteArray& out)
{
    CString name(path);
    const std::string text = name.c_str(0);
    if (text.compare(0, 2, ":/") != 0 || text.find("..") != std::string::npos)
        return false;
    return ReadDiskFile(CString((kResources + text.substr(1)).c_str()), out);
}

struct SHost
{
    CRaceState raceState;
    bool fullStateWanted = true;
    CString carsOnTrackText;
    int clientStatus = 0;
    unsigned long long updateTime = 0;
    CString secondRemainingText;
    CString remainingText;
    CCriticalSection statusLock;

    SMonitorHost Refs()
    {
        return SMonitorHost{raceState,  fullStateWanted,     carsOnTrackText, clientStatus,
                            updateTime, secondRemainingText, remainingText,   statusLock};
    }
};

void Fill(CRaceState& state, unsigned karts)
{
    state.name = "Final A";
    state.runNumber = 1;
    state.runState = CRaceState::Running;
    for (unsigned i = 1; i <= karts; ++i)
    {
        CLapRecord record;
        record.competitor.number = CString(std::to_string(i).c_str());
        record.competitor.surname = CString(("Driver " + std::to_string(i)).c_str());
        record.lap = 1;
        record.timestamp = T0;
        state.AppendLapRecord(record);
    }
    state.raceTime = T0;
}

void Pass(CRaceState& state, unsigned index, unsigned lap, unsigned long long stamp)
{
    CLapRecord record;
    state.GetLapRecord(index, record);
    record.lap = lap;
    record.timestamp = stamp;
    state.SetLapRecord(index, record);
    CEnterScope hold(state, "bench");
    state.raceTime = stamp;
}

bool Merged(CRaceState& state, unsigned index, unsigned lap)
{
    CLapRecord record;
    return state.GetLapRecord(index, record) && record.lap == lap;
}

// The display client merges what its page sends; the mode-request counter is the process's,
// so many clients in one process would wait for one another's requests. One real client is
// measured; the other displays are plain WebSockets that asked for the race state, each read
// by a thread of its own, so that the server sends to all of them.
struct SRawDisplay
{
    CHttpClient client;
    std::atomic<long long> lastFrameNs{0};
    std::atomic<bool> run{true};
    std::thread reader;

    explicit SRawDisplay(const std::string& url)
    {
        client.SetTimeOut(200);
        client.Open(CUrl(CString(url.c_str())), nullptr, 0, 0, false, 100, false, 5);
        const char request[] = "{ 'mode': 'raceState' }";
        client.WriteWebSocketBytes(CByteArray(request, sizeof request - 1), true, 2);
        reader = std::thread([this] {
            while (run)
            {
                CByteArray payload;
                if (client.ReadWebSocketBytes(payload) && client.GetWsOpCode() == 2)
                    lastFrameNs = std::chrono::steady_clock::now().time_since_epoch().count();
                else if (client.GetWsOpCode() == 9)
                    client.WriteWebSocketBytes(payload, true, 10);
            }
        });
    }
    ~SRawDisplay()
    {
        run = false;
        reader.join();
    }
};

void BM_PassingToDisplays(benchmark::State& bench)
{
    SetResourceReader(&ReadRepositoryResource);
    const unsigned displays = unsigned(bench.range(0));
    CRaceState live;
    Fill(live, 40);
    std::unique_ptr<CRaceServer> server(new CRaceServer(&live, CString(":"), CString(), CString(), CString(), 0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server->GetPort()) + "/web/websocket.script";
    SHost host;
    CWSMonitorClient::ResetModeRequests();
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(CUrl(CString(url.c_str())), host.Refs()));
    std::vector<std::unique_ptr<SRawDisplay>> others;
    for (unsigned i = 1; i < displays; ++i)
        others.emplace_back(new SRawDisplay(url));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.raceState.GetLapRecordCount() != 40 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<double> latencies, fanOut;
    unsigned lap = 1, late = 0;
    unsigned long long stamp = T0;
    for (auto _ : bench)
    {
        ++lap;
        stamp += 1000;
        const unsigned index = lap % 40;
        const auto start = std::chrono::steady_clock::now();
        const long long startNs = start.time_since_epoch().count();
        Pass(live, index, lap, stamp);
        while (!Merged(host.raceState, index, lap) && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        late += ms >= 2000;
        latencies.push_back(ms);
        bench.SetIterationTime(ms / 1000.0);
        // Every other display has its frame too before the next passing.
        long long lastNs = startNs;
        for (auto& other : others)
        {
            while (other->lastFrameNs.load() < startNs && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            lastNs = std::max(lastNs, other->lastFrameNs.load());
        }
        if (!others.empty())
            fanOut.push_back(double(lastNs - startNs) / 1e6);
    }
    auto percentile = [](std::vector<double>& v, unsigned p) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * p / 100)];
    };
    bench.counters["late"] = late;
    bench.counters["p50_ms"] = percentile(latencies, 50);
    bench.counters["p99_ms"] = percentile(latencies, 99);
    if (!fanOut.empty())
    {
        bench.counters["all_p50_ms"] = percentile(fanOut, 50);
        bench.counters["all_p99_ms"] = percentile(fanOut, 99);
    }
    client.reset();
    others.clear();
    server.reset();
    SetResourceReader(nullptr);
}
BENCHMARK(BM_PassingToDisplays)->Arg(1)->Arg(50)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_FrameAfterOnePassing40Karts(benchmark::State& bench)
{
    CRaceState live;
    Fill(live, 40);
    Pass(live, 7, 2, T0 + 1000);
    size_t bytes = 0;
    for (auto _ : bench)
        bytes = live.toByteArray(T0, false).count;
    bench.counters["frame_bytes"] = double(bytes);
    bench.counters["whole_state_bytes"] = double(live.toByteArray(0, false).count);
}
BENCHMARK(BM_FrameAfterOnePassing40Karts);

double ProcessCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 200 displays that have asked for the race state and wait for changes that do not come.
void BM_IdleDisplays200(benchmark::State& bench)
{
    SetResourceReader(&ReadRepositoryResource);
    CRaceState live;
    Fill(live, 40);
    std::unique_ptr<CRaceServer> server(new CRaceServer(&live, CString(":"), CString(), CString(), CString(), 0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server->GetPort()) + "/web/websocket.script";
    std::vector<std::unique_ptr<CHttpClient>> displays;
    for (int i = 0; i < 200; ++i)
    {
        displays.emplace_back(new CHttpClient);
        displays.back()->SetTimeOut(5000);
        displays.back()->Open(CUrl(CString(url.c_str())), nullptr, 0, 0, false, 100, false, 5);
        const char request[] = "{ 'mode': 'raceState' }";
        displays.back()->WriteWebSocketBytes(CByteArray(request, sizeof request - 1), true, 2);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto _ : bench)
    {
        const double cpu = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bench.counters["cpu_percent_of_a_core"] = 100.0 * (ProcessCpuSeconds() - cpu) / wall;
        bench.SetIterationTime(wall);
    }
    displays.clear();
    server.reset();
    SetResourceReader(nullptr);
}
BENCHMARK(BM_IdleDisplays200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
