/*
 * Compares CSocket with plain socket calls over loopback TCP, for short exchanges, for sending and
 * for receiving, and measures the processor time of an idle CSocketClient against a bare poll
 * loop. Each benchmark opens its own listener on a free port, connects, and accepts the other end
 * on the same thread. In the transfer tests a helper thread plays the peer with plain calls, so
 * only the measured side differs. Helper threads end when their connection ends or a flag is set,
 * so that has to happen before they are joined.
 */
#include "common/base/CSocket.h"
#include "common/base/CSocketClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Loopback transfers through CSocket against plain send()/recv() on the same kind of
// connection, and the processor time a connection thread spends waiting for data.

namespace
{
// A multiple of every call size used below, so the loops move exactly this amount: 8192 calls of
// 4096 bytes, or 32 calls of 1 MiB.
const long kStreamBytes = 32L << 20;

// Leaves the port at 0, so the system picks a free one, and reads the choice back with
// getsockname. The caller owns the returned descriptor.
int Listener(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 4);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// The system completes the connection into the listener's queue, so connect returns before accept4
// is called. That lets one thread do both in turn.
int ConnectRaw(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// send may take only part of the data, so the loop goes on with the rest. With MSG_NOSIGNAL a
// closed peer gives an error here; otherwise SIGPIPE would end the process.
bool SendRaw(int fd, const char* data, int n)
{
    while (n > 0)
    {
        ssize_t r = send(fd, data, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        data += r;
        n -= static_cast<int>(r);
    }
    return true;
}

// A stream does not keep message borders, so one message may arrive in several pieces. False when
// the peer closes or an error occurs before n bytes are there.
bool RecvRaw(int fd, char* data, int n)
{
    while (n > 0)
    {
        ssize_t r = recv(fd, data, n, 0);
        if (r <= 0)
            return false;
        data += r;
        n -= static_cast<int>(r);
    }
    return true;
}

// Sends back every byte, with plain calls; the same peer for both contenders.
void RawEcho(int fd)
{
    std::vector<char> buffer(1 << 16);
    for (;;)
    {
        // Waits here between messages; the result 0 after the other side closes is what ends the
        // thread.
        ssize_t r = recv(fd, buffer.data(), buffer.size(), 0);
        if (r <= 0 || !SendRaw(fd, buffer.data(), static_cast<int>(r)))
            return;
    }
}

// Counts what arrives, with plain calls, and tells when a given total has come.
class RawSink
{
public:
    explicit RawSink(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
    // The thread leaves its loop only when recv reports the end or an error. The connection must
    // therefore be closed or shut down before the sink is destroyed, or the join never returns.
    ~RawSink() { m_thread.join(); }

    // The total counts from the creation of the sink, not from the last call, because m_received
    // is never reset. A closed connection ends the wait as well, since no more bytes can come.
    void WaitFor(long total)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_received >= total || m_closed; });
    }

private:
    void Run()
    {
        std::vector<char> buffer(1 << 16);
        for (;;)
        {
            // Receives outside the lock, so that WaitFor can check the count while this thread
            // waits for data.
            ssize_t r = recv(m_fd, buffer.data(), buffer.size(), 0);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (r <= 0)
            {
                m_closed = true;
                m_done.notify_all();
                return;
            }
            m_received += r;
            m_done.notify_all();
        }
    }

    // Borrowed: the sink never closes it, and the caller does so after the sink is gone.
    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_done;
    long m_received = 0;
    bool m_closed = false;
    // Declared last because members are initialized in this order: the thread starts at once and
    // uses the mutex, the condition and the counters above.
    std::thread m_thread;
};

// User plus system time of the whole process, all threads included, so helper threads count in the
// difference of two calls.
double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One second of sleep per iteration: the processor time the process spent meanwhile, in
// percent of one core.
double IdleCpuPercent(benchmark::State& state)
{
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        const double before = CpuSeconds();
        usleep(1000000);
        cpu += CpuSeconds() - before;
        clock_gettime(CLOCK_MONOTONIC, &end);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 3.0 s it is 2 - 0.9
        // = 1.1 s.
        wall += (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    }
    // Summed over all iterations before dividing: 0.03 s of processor time in 3 s gives 1 percent.
    return 100 * cpu / wall;
}
} // namespace

// One message out and its echo back: the cost per call of a short exchange.
static void BM_CSocketRoundTrip(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    CSocket socket(CString("127.0.0.1"), port, 0);
    socket.SetTimeOut(5000);
    // accept4 is evaluated on this thread, before the peer thread starts, so the echo begins with
    // a connected descriptor.
    std::thread peer(RawEcho, accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<char> out(size, 'x');
    std::vector<char> in(size);
    for (auto _ : state)
    {
        // Each message must come back whole before the next one leaves, so at most one is under
        // way.
        if (socket.SendBytes(out.data(), size) != size || socket.ReceiveBytes(in.data(), size) != size)
        {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // Closing ends the peer's recv; joining first would wait forever.
    socket.CloseSocket();
    peer.join();
    close(listener);
    // Counts the message once per exchange, although it travels both ways.
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CSocketRoundTrip)->Arg(64)->Arg(4096)->ArgNames({"bytes"})->UseRealTime();

static void BM_PosixRoundTrip(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    int fd = ConnectRaw(port);
    std::thread peer(RawEcho, accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<char> out(size, 'x');
    std::vector<char> in(size);
    for (auto _ : state)
    {
        if (!SendRaw(fd, out.data(), size) || !RecvRaw(fd, in.data(), size))
        {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // Wakes the peer's recv with an end of stream, so that the join returns; the descriptor itself
    // is closed afterwards.
    shutdown(fd, SHUT_RDWR);
    peer.join();
    close(fd);
    close(listener);
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PosixRoundTrip)->Arg(64)->Arg(4096)->ArgNames({"bytes"})->UseRealTime();

// 32 MiB streamed in calls of the given size to a plain reader.
static void BM_CSocketSend(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    CSocket socket(CString("127.0.0.1"), port, 0);
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<char> out(size, 'x');
    long total = 0;
    {
        // The inner block destroys the sink, and so joins its thread, before its descriptor is
        // closed below.
        RawSink sink(peer);
        for (auto _ : state)
        {
            for (long sent = 0; sent < kStreamBytes; sent += size)
                socket.SendBytes(out.data(), size);
            total += kStreamBytes;
            // Sending only fills the system's buffers; waiting for the reader puts the delivery of
            // all bytes into the time. The total keeps growing: the third iteration waits for 96
            // MiB.
            sink.WaitFor(total);
        }
        socket.CloseSocket();
    }
    close(peer);
    close(listener);
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
// Wall time, because part of the work is done by the reader's thread and processor time of this
// thread would miss it.
BENCHMARK(BM_CSocketSend)->Arg(4096)->Arg(65536)->Arg(1 << 20)->ArgNames({"bytes"})->UseRealTime();

static void BM_PosixSend(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    int fd = ConnectRaw(port);
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<char> out(size, 'x');
    long total = 0;
    {
        RawSink sink(peer);
        for (auto _ : state)
        {
            for (long sent = 0; sent < kStreamBytes; sent += size)
                SendRaw(fd, out.data(), size);
            total += kStreamBytes;
            sink.WaitFor(total);
        }
        // Has to come before the end of this block, where the sink joins its thread.
        shutdown(fd, SHUT_RDWR);
    }
    close(fd);
    close(peer);
    close(listener);
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_PosixSend)->Arg(4096)->Arg(65536)->Arg(1 << 20)->ArgNames({"bytes"})->UseRealTime();

// 32 MiB from a plain sender, read in calls of the given size.
static void BM_CSocketReceive(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const bool blocking = state.range(1) != 0;
    int port = 0;
    int listener = Listener(port);
    CSocket socket(CString("127.0.0.1"), port, 0);
    if (!blocking)
        socket.SetNonBlocking();
    socket.SetTimeOut(5000);
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<char> out(1 << 16, 'x');
    std::vector<char> in(size);
    for (auto _ : state)
    {
        // Sending needs its own thread: 32 MiB do not fit into the socket buffers, so a single
        // thread would block in send with nobody reading.
        std::thread sender([&] {
            for (long sent = 0; sent < kStreamBytes; sent += static_cast<long>(out.size()))
                SendRaw(peer, out.data(), static_cast<int>(out.size()));
        });
        for (long got = 0; got < kStreamBytes;)
        {
            // May bring fewer bytes than asked for, so the loop counts what arrived and not the
            // number of calls.
            int r = socket.ReceiveBytes(in.data(), size);
            if (r <= 0)
                break;
            got += r;
        }
        // The sender is finished before the next iteration starts another one, so two never write
        // to the same connection.
        sender.join();
    }
    close(peer);
    close(listener);
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
// Runs all four combinations of the two sizes with blocking and non-blocking mode.
BENCHMARK(BM_CSocketReceive)
    ->ArgsProduct({{4096, 65536}, {1, 0}})
    ->ArgNames({"bytes", "blocking"})
    ->UseRealTime();

static void BM_PosixReceive(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    int fd = ConnectRaw(port);
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<char> out(1 << 16, 'x');
    std::vector<char> in(size);
    for (auto _ : state)
    {
        std::thread sender([&] {
            for (long sent = 0; sent < kStreamBytes; sent += static_cast<long>(out.size()))
                SendRaw(peer, out.data(), static_cast<int>(out.size()));
        });
        for (long got = 0; got < kStreamBytes;)
        {
            // Takes whatever has arrived, up to size, instead of insisting on full blocks as
            // RecvRaw does.
            ssize_t r = recv(fd, in.data(), size, 0);
            if (r <= 0)
                break;
            got += r;
        }
        sender.join();
    }
    close(fd);
    close(peer);
    close(listener);
    state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_PosixReceive)->Arg(4096)->Arg(65536)->ArgNames({"bytes"})->UseRealTime();

// A connected client with nothing to do, for one second: processor time of the process
// (the connection thread; the benchmark's own thread sleeps) in percent of one core.
static void BM_CSocketClientIdle(benchmark::State& state)
{
    const unsigned interval = static_cast<unsigned>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    CSocketClient client;
    client.Open(CString("127.0.0.1"), port, false, nullptr, 0, 0, false, interval, true, 4);
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // The loop over state runs inside this call, so the client stays connected and idle for all
    // its iterations.
    const double cpuPercent = IdleCpuPercent(state);
    client.Close();
    close(peer);
    close(listener);
    state.counters["cpu_percent"] = cpuPercent;
}
// The iteration count is fixed, since each one sleeps for a second: three seconds per interval.
// The result is the cpu_percent counter, not the time.
BENCHMARK(BM_CSocketClientIdle)->Arg(1)->Arg(10)->Arg(100)->ArgNames({"poll_ms"})->Iterations(3)->UseRealTime();

// The least a waiting loop costs: a thread that polls the descriptor with the same interval.
static void BM_PollIdle(benchmark::State& state)
{
    const int interval = static_cast<int>(state.range(0));
    int port = 0;
    int listener = Listener(port);
    int fd = ConnectRaw(port);
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::atomic<bool> stop(false);
    std::thread waiter([&] {
        while (!stop.load())
        {
            // Nobody writes to this connection, so each poll runs into its timeout: about 100
            // wake-ups per second at 10 ms.
            pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, interval);
        }
    });
    const double cpuPercent = IdleCpuPercent(state);
    // The waiter sees the flag after its current poll, at most about one interval later. It is
    // joined before fd is closed because it still polls that descriptor.
    stop = true;
    waiter.join();
    close(fd);
    close(peer);
    close(listener);
    state.counters["cpu_percent"] = cpuPercent;
}
BENCHMARK(BM_PollIdle)->Arg(1)->Arg(10)->Arg(100)->ArgNames({"poll_ms"})->Iterations(3)->UseRealTime();
