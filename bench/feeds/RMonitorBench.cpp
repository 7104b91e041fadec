// One RMonitor feed cycle for a field of karts and a number of connected clients on 127.0.0.1,
// whose bytes a reader thread drains: a cycle in which every kart completed a lap (the busiest
// second of a run), a cycle with no change, and the race-state lock held for the cycle's copy
// of the lap records. Counters: bytes per cycle and client (one cycle a second, so bytes
// per second per client).

#include "common/feeds/CRMonitorServer.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const unsigned long long T0 = 1700000000000ULL;

// A lap run of karts on a manual clock, each kart a lap further at every Lap().
class CRun
{
public:
    explicit CRun(unsigned karts) : queue(16), state(&queue), karts(karts)
    {
        clock.Set(T0);
        state.SetClock(&clock);
        state.runType.sorting = CRunType::TotalTime;
        state.runType.durationType = CRunType::Laps;
        state.runType.defaultValue = 100000;
        Handle(CEvent(CEvent::RunPrepared, T0, 0));
        Handle(CEvent(CEvent::RunStart, T0 + 1000, 0));
        Lap();
    }

    void Lap()
    {
        at += 60000;
        for (unsigned k = 0; k < karts; ++k)
        {
            CEvent event(CEvent::Passing, at + k * 200, 0);
            event.passing.transponder = 1000 + k;
            event.competitor.datasource = 1;
            event.competitor.uid = CString::fromUInt(k + 1);
            event.competitor.regid = CString("R") + CString::fromUInt(k + 1);
            event.competitor.number = CString::fromUInt(k + 1);
            event.competitor.transponder_1 = CString::fromUInt(1000 + k);
            event.competitor.firstname = "Driver";
            event.competitor.surname = CString("Number ") + CString::fromUInt(k + 1);
            event.competitor.classname = k % 2 ? "Senior" : "Junior";
            event.decoderInfo.location = 7;
            Handle(event);
        }
    }

    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;

private:
    void Handle(const CEvent& event)
    {
        clock.Set(event.time);
        state.handleEvent(event);
    }

    unsigned karts;
    unsigned long long at = T0 + 1000;
};

// Clients that connect and read everything on one thread.
class CReaders
{
public:
    CReaders(int port, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
        {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<unsigned short>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fds.push_back(fd);
        }
        thread = std::thread([this] { Drain(); });
    }
    ~CReaders()
    {
        stop = true;
        thread.join();
        for (int fd : fds)
            close(fd);
    }

    std::atomic<unsigned long long> bytes{0};

private:
    void Drain()
    {
        std::vector<pollfd> polls;
        for (int fd : fds)
            polls.push_back(pollfd{fd, POLLIN, 0});
        char buffer[65536];
        while (!stop)
        {
            if (poll(polls.data(), polls.size(), 20) <= 0)
                continue;
            for (pollfd& p : polls)
                if (p.revents & POLLIN)
                {
                    const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
                    if (n > 0)
                        bytes += static_cast<unsigned long long>(n);
                }
        }
    }

    std::vector<int> fds;
    std::thread thread;
    std::atomic<bool> stop{false};
};

struct SSetUp
{
    SSetUp(unsigned karts, unsigned clients)
        : run(karts), server(&run.state, 0, 0), readers(server.GetPort(), clients)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.Count() < clients && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        feed = server.StartFeed();
        // The first cycle announces everyone; the ones measured only send what changed.
        server.RunCycle(feed);
    }

    // Waits until every queue is empty, so that no client falls behind by more than a cycle.
    void Settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.Waiting() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // Settled, and the readers have had everything sent so far.
    unsigned long long Received()
    {
        Settle();
        unsigned long long before;
        do
        {
            before = readers.bytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (readers.bytes != before);
        return before;
    }

    CRun run;
    CRMonitorServer server;
    CReaders readers;
    CRMonitorServer::SFeedState feed;
};

// Args: karts, clients.
void BM_FeedCycleEveryKartLapped(benchmark::State& bench)
{
    const unsigned karts = static_cast<unsigned>(bench.range(0));
    const unsigned clients = static_cast<unsigned>(bench.range(1));
    SSetUp setUp(karts, clients);
    unsigned long long cycles = 0;
    const unsigned long long before = setUp.Received();
    for (auto _ : bench)
    {
        bench.PauseTiming();
        setUp.Settle();
        setUp.run.Lap();
        bench.ResumeTiming();
        setUp.server.RunCycle(setUp.feed);
        ++cycles;
    }
    const unsigned long long after = setUp.Received();
    bench.counters["bytes/cycle/client"] = benchmark::Counter(static_cast<double>(after - before) / clients / cycles);
}
// The senders poll every 100 ms, so each settled iteration costs that much wall time.
BENCHMARK(BM_FeedCycleEveryKartLapped)
    ->Args({40, 1})
    ->Args({40, 50})
    ->Args({100, 1})
    ->Args({100, 50})
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

// Args: karts, clients.
void BM_FeedCycleNoChange(benchmark::State& bench)
{
    const unsigned karts = static_cast<unsigned>(bench.range(0));
    const unsigned clients = static_cast<unsigned>(bench.range(1));
    SSetUp setUp(karts, clients);
    for (auto _ : bench)
        setUp.server.RunCycle(setUp.feed);
}
BENCHMARK(BM_FeedCycleNoChange)->Args({40, 1})->Args({40, 50})->Args({100, 1})->Args({100, 50})->Unit(benchmark::kMicrosecond);

// Args: karts. The race-state lock is held only for this copy in a cycle; the feed makes its
// second order from it outside the lock. BM_TwoLockedCopies is what two copies under the lock
// would hold it for.
void BM_LockHeldForTheCopy(benchmark::State& bench)
{
    CRun run(static_cast<unsigned>(bench.range(0)));
    CArray<CLapRecord> raceOrder;
    for (auto _ : bench)
    {
        run.state.GetLapRecords(raceOrder);
        benchmark::DoNotOptimize(raceOrder.count);
    }
}
BENCHMARK(BM_LockHeldForTheCopy)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_TwoLockedCopies(benchmark::State& bench)
{
    CRun run(static_cast<unsigned>(bench.range(0)));
    CArray<CLapRecord> raceOrder;
    CArray<CLapRecord> bestLapOrder;
    for (auto _ : bench)
    {
        run.state.GetLapRecords(raceOrder);
        run.state.GetLapRecords(bestLapOrder);
        benchmark::DoNotOptimize(raceOrder.count + bestLapOrder.count);
    }
}
BENCHMARK(BM_TwoLockedCopies)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);
} // namespace
