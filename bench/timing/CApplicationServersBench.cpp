// Turning a server of the main window off while clients hold connections: the web server with
// 100 idle connections (opened, nothing sent) and the RMonitor server with 20 scoreboards that
// read nothing. Each is the time the switch's change keeps the GUI thread, from the check box
// change to the server's threads ended. Beside them the same switch off without any client.
// Offscreen, on the fixed ports 8080 and 50000 of 127.0.0.1 (nothing else may hold them).

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/feeds/CRaceServer.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include "bench/timing/TimingBenchKit.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

CApplication& Window()
{
    BenchApp();
    static CApplication* window = new CApplication(CApplication::FormOnly);
    return *window;
}

// Connected sockets to 127.0.0.1:port that send and read nothing; closed with the object.
class CIdleClients
{
public:
    CIdleClients(int port, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<unsigned short>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                fds.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
    }
    ~CIdleClients()
    {
        for (int fd : fds)
            close(fd);
    }
    size_t Count() const { return fds.size(); }

private:
    std::vector<int> fds;
};

// Waits (up to 30 s: the web server takes in about ten connections a second) until the
// condition holds.
template <class F> bool WaitUntil(F condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each iteration: the switch on, the idle clients connected and taken in (ready), then the
// timed switch off; the clients close afterwards, outside the time.
template <class Ready>
void TimeSwitchOff(benchmark::State& state, QCheckBox* box, int port, int clients, Ready ready)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        box->setChecked(true);
        std::unique_ptr<CIdleClients> idle(new CIdleClients(port, clients));
        const char* error = ready(*idle);
        if (error)
        {
            state.SkipWithError(error);
            box->setChecked(false);
            break;
        }
        state.ResumeTiming();
        box->setChecked(false);
        state.PauseTiming();
        idle.reset();
        state.ResumeTiming();
    }
    state.counters["clients"] = clients;
}

void BM_WebServerOff(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    TimeSwitchOff(state, Window().form().checkWebServer, CRaceServer::kDefaultPort, clients,
                  [&](const CIdleClients&) -> const char*
                  {
                      if (!g_raceServer || !g_raceServer->IsRunning())
                          return "port 8080 is taken";
                      if (!WaitUntil([&] { return g_raceServer->Count() == clients; }))
                          return "the connections did not all arrive";
                      return nullptr;
                  });
}
BENCHMARK(BM_WebServerOff)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RMonitorServerOff(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    TimeSwitchOff(state, Window().form().checkRMonitor, 50000, clients,
                  [&](const CIdleClients& idle) -> const char*
                  {
                      if (static_cast<int>(idle.Count()) != clients)
                          return "port 50000 is not ours";
                      // The feed takes its clients in on its own thread: a moment for the last.
                      std::this_thread::sleep_for(std::chrono::milliseconds(clients ? 300 : 0));
                      return nullptr;
                  });
}
BENCHMARK(BM_RMonitorServerOff)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
