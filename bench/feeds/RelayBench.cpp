// The relay publisher with 40 karts on 127.0.0.1 in one process. WebSocket mode: from one
// passing applied to the live race state to the publisher's frame arriving at a minimal relay
// server (a plain socket that answers the handshake and pings and reads frames), with the
// frame's bytes;
// p50 and p99 as counters, in ms. HTTP mode: the JSON bytes of a post after one passing and of
// a whole-run post, and the time to build them.

#include "common/base/CCriticalSection.h"
#include "common/feeds/CRelayClient.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/web/CHttpClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Two benchmarks start from the same filled race state, whose stamps all equal T0, and change it
// through Pass. The latency one changes the state on the benchmark thread, while a CRelayClient
// holding a pointer to that state sends frames to CMiniRelay, whose own thread notes size and
// arrival time. The two threads meet only in the relay's atomics: a rise of the frame counter
// tells the benchmark that the other two values are ready. The JSON one needs no socket and calls
// toJson directly.
const unsigned long long T0 = 1760000000000ULL;

// Takes no lock itself, so it runs before a publisher is given the state. Kart numbers start at 1
// but record indexes at 0: index 7 is kart 8.
void Fill(CRaceState& state, unsigned karts)
{
    state.name = "Final A";
    state.runNumber = 1;
    state.runState = CRaceState::Running;
    for (unsigned i = 1; i <= karts; ++i)
    {
        CLapRecord record;
        record.ruid = i;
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
    // The publisher may be reading the state meanwhile, so the direct write to raceTime is made
    // inside the state's scope.
    CEnterScope hold(state, "bench");
    state.raceTime = stamp;
}

// Answers one client's handshake (the client's key is fixed, so is the answer) and then
// notes the arrival time and payload length of every frame it reads.
class CMiniRelay
{
public:
    CMiniRelay()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at 0, so the system picks a free one; getsockname then tells which, for
        // the client's URL.
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Started last, because Run uses the listener at once.
        m_thread = std::thread([this] { Run(); });
    }
    ~CMiniRelay()
    {
        m_run = false;
        // Joined before the listener is closed, since Run may still be polling it. Wait's 100 ms
        // limit lets the thread notice the cleared flag even if nobody ever connected.
        m_thread.join();
        close(m_listener);
    }

    int port = 0;
    std::atomic<long long> lastFrameNs{0};
    std::atomic<unsigned long long> lastFrameBytes{0};
    std::atomic<unsigned> frames{0};

private:
    bool Wait(int fd)
    {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 100) > 0;
    }

    void Run()
    {
        while (m_run && !Wait(m_listener))
        {
        }
        if (!m_run)
            return;
        // One connection is served for the object's whole life; after it ends the thread finishes
        // and a reconnect gets no answer.
        const int fd = accept(m_listener, nullptr, nullptr);
        std::string in;
        char buffer[65536];
        bool open = false;
        while (m_run)
        {
            if (!Wait(fd))
                continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            in.append(buffer, size_t(n));
            if (!open)
            {
                const size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                // Only the request is cut off; bytes read along with it may already be the start
                // of a frame.
                in.erase(0, end + 4);
                const std::string answer =
                    std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                    CHttpClient::kWebSocketAccept + "\r\n\r\n";
                if (write(fd, answer.data(), answer.size()) < 0)
                    break;
                open = true;
            }
            // Whole frames only: header, extended length, mask, payload.
            for (;;)
            {
                if (in.size() < 2)
                    break;
                const unsigned char* b = reinterpret_cast<const unsigned char*>(in.data());
                // The low 7 bits are the length itself up to 125; 126 means a 16-bit length
                // follows, 127 a 64-bit one. Bytes FE 01 2C give (1 << 8) | 44 = 300, with the
                // payload at offset 8 after the mask, so 308 bytes must be buffered before the
                // frame is handled.
                unsigned long long length = b[1] & 0x7F;
                size_t at = 2;
                if (length == 126 && in.size() >= 4)
                    length = (b[2] << 8) | b[3], at = 4;
                else if (length == 127 && in.size() >= 10)
                {
                    length = 0;
                    for (int i = 0; i < 8; ++i)
                        length = (length << 8) | b[2 + i];
                    at = 10;
                }
                else if (length >= 126)
                    break;
                // A client's frames are masked, so four key bytes always stand before the payload.
                at += 4;
                if (in.size() < at + length)
                    break;
                if ((b[0] & 0x0F) == 9 && length < 126)
                {
                    // A pong with the ping's unmasked payload, or the publisher drops the link.
                    std::string pong(1, char(0x8A));
                    pong += char(length);
                    // The key repeats every four bytes and lies just before the payload, hence at
                    // - 4.
                    for (unsigned long long i = 0; i < length; ++i)
                        pong += char(b[at + i] ^ b[at - 4 + (i % 4)]);
                    if (write(fd, pong.data(), pong.size()) < 0)
                        break;
                }
                if ((b[0] & 0x0F) == 2)
                {
                    // Size and time are stored before the counter rises, so a thread that sees the
                    // new count reads this frame's values or later ones.
                    lastFrameBytes = length;
                    lastFrameNs = std::chrono::steady_clock::now().time_since_epoch().count();
                    ++frames;
                }
                in.erase(0, at + length);
            }
        }
        close(fd);
    }

    int m_listener = -1;
    std::atomic<bool> m_run{true};
    std::thread m_thread;
};

double Percentile(std::vector<double>& v, unsigned p)
{
    // Sorts the caller's vector in place. With 40 samples p50 takes index 20 and p99 index 39, the
    // largest; the min keeps p = 100 inside the vector.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * p / 100)];
}

void BM_RelayFrameAfterOnePassing40Karts(benchmark::State& bench)
{
    CRaceState live;
    Fill(live, 40);
    CMiniRelay relay;
    const std::string url = "ws://127.0.0.1:" + std::to_string(relay.port) + "/relay";
    std::unique_ptr<CRelayClient> client(new CRelayClient(&live, CString(url.c_str())));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (relay.frames.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before any passing, so this is the size of a frame sent for the filled state, or 0 if
    // none came within 30 seconds.
    const unsigned long long wholeRun = relay.lastFrameBytes.load();
    std::vector<double> latencies;
    std::minstd_rand next(7);
    unsigned lap = 1, late = 0;
    unsigned long long stamp = T0;
    for (auto _ : bench)
    {
        ++lap;
        stamp += 1000;
        // Passings come at any moment of the publisher's 500 ms idle pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(next() % 600));
        // Taken after the pause, so frames that arrived during it do not end the wait below.
        const unsigned before = relay.frames.load();
        const auto start = std::chrono::steady_clock::now();
        // Laps 2 to 41 over the 40 iterations touch indexes 2 to 39, then 0 and 1: each kart
        // passes once.
        Pass(live, lap % 40, lap, stamp);
        while (relay.frames.load() == before &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool missed = relay.frames.load() == before;
        // Uses the arrival time noted by the relay thread, so the 200 microsecond polling step is
        // not added to the latency. A miss counts as 2000 ms and stays in the percentiles.
        const double ms =
            missed ? 2000.0 : double(relay.lastFrameNs.load() - start.time_since_epoch().count()) / 1e6;
        late += missed;
        latencies.push_back(ms);
        bench.SetIterationTime(ms / 1000.0);
    }
    bench.counters["late"] = late;
    bench.counters["p50_ms"] = Percentile(latencies, 50);
    bench.counters["p99_ms"] = Percentile(latencies, 99);
    bench.counters["frame_bytes"] = double(relay.lastFrameBytes.load());
    bench.counters["whole_run_frame_bytes"] = double(wholeRun);
    // The publisher goes first, while the relay and the race state it points to still exist.
    client.reset();
}
BENCHMARK(BM_RelayFrameAfterOnePassing40Karts)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// The body of an HTTP-mode post, as the publisher builds it: header, no details.
void BM_RelayJsonPost40Karts(benchmark::State& bench)
{
    CRaceState live;
    Fill(live, 40);
    Pass(live, 7, 2, T0 + 1000);
    // With argument 1, since is T0: only the record at index 7, stamped T0 + 1000, is later than
    // it, the other 39 being at T0. Argument 0 asks from time zero, for the whole run.
    const unsigned long long since = bench.range(0) ? T0 : 0;
    size_t bytes = 0;
    for (auto _ : bench)
        bytes = live.toJson(since, true, false, 0).count;
    bench.counters["json_bytes"] = double(bytes);
}
BENCHMARK(BM_RelayJsonPost40Karts)->ArgName("afterOnePassing")->Arg(1)->Arg(0);
} // namespace
