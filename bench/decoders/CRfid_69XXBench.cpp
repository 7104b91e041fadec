// Tag-report frames of the CRC16 UHF protocol framed by their length byte,
// read and CRC-checked by CDLCommand, filtered by ReadTagReport and numbered
// by UhfTagNumber, beside one CalcCrc16Mcrf4xx over the same bytes (the
// floor: every frame's CRC is checked); and the process CPU of one idle
// network and one idle serial driver whose reader answers every command.

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"
#include "common/decoders/CDLCommand.h"
#include "common/decoders/CRfid_69XX.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvents.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const unsigned FrameCount = 1000;

// Lets CDLCommand build the frame, length byte and CRC included, so the tag reports and the
// answers of the simulated reader share one format.
CByteArray Response(unsigned char command, const CByteArray& data)
{
    CDLCommand response(1);
    response.address = 0;
    response.command = command;
    response.data = data;
    return response.toByteArray();
}

// 1000 fixed-reader tag reports of 12-byte EPCs, 100 different tags, one after the other.
CByteArray TagReports()
{
    CByteArray out;
    for (unsigned i = 0; i < FrameCount; ++i)
    {
        CByteArray data;
        const unsigned char head[12] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 1, 12};
        data.Append(head, 12);
        // The first eleven bytes run from 0xE2 to 0xEC and are the same in every tag; only the
        // last one differs. Frames 0, 100, 200 and so on therefore carry the same EPC, and each
        // tag occurs ten times.
        for (unsigned k = 0; k < 12; ++k)
            data.Append(static_cast<unsigned char>(k == 11 ? i % 100 : 0xE2 + k), 1);
        CByteArray frame = Response(0xEE, data);
        out.Append(frame.data, frame.count);
    }
    return out;
}

void BM_TagReportFrames(benchmark::State& state)
{
    const CByteArray buffer = TagReports();
    // The tag numbers are kept outside this function, so they are cleared before the loop. They
    // are not cleared between iterations: later passes meet the same 100 tags again.
    ClearUhfTagNumbers();
    CStream frame;
    frame.SetThreadOwned(true);
    unsigned long long sum = 0;
    for (auto _ : state)
    {
        // There is no step in the loop header; at moves on by the length of each frame in the
        // body.
        for (unsigned at = 0; at < buffer.count;)
        {
            // The length byte does not count itself, so a value of 4 means a frame of 5 bytes.
            const unsigned n = buffer.data[at] + 1u;
            frame.Clear();
            frame.WriteBytes(reinterpret_cast<const char*>(buffer.data + at), n);
            at += n;
            CDLCommand response(1);
            SDLTagRead tag;
            // The order matters: the command and data are valid only after Read has accepted the
            // frame, and tag.epc only after ReadTagReport has returned true.
            if (response.Read(frame) && response.command == 0xEE && ReadTagReport(1, response.data, 1, tag))
                sum += UhfTagNumber(tag.epc);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * FrameCount);
}
BENCHMARK(BM_TagReportFrames)->Unit(benchmark::kMicrosecond);

void BM_Crc16Mcrf4xxSameBytes(benchmark::State& state)
{
    const CByteArray buffer = TagReports();
    unsigned sum = 0;
    // Runs over all frames in one call, with their length and CRC bytes, so it has no cost per
    // frame.
    for (auto _ : state)
        sum += CalcCrc16Mcrf4xx(buffer);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * FrameCount);
}
BENCHMARK(BM_Crc16Mcrf4xxSameBytes)->Unit(benchmark::kMicrosecond);

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A fixed reader on a descriptor: every command is answered, 0x21 with its type.
void Answer(int fd, std::atomic<bool>& stop)
{
    // Holds bytes across reads, because one read may end in the middle of a command or bring
    // several at once.
    std::vector<unsigned char> pending;
    unsigned char buffer[512];
    while (!stop)
    {
        // The 50 ms timeout bounds how long a set stop flag goes unnoticed. These wakeups, about
        // 20 a second when idle, are part of the measured process CPU.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Ends the thread when the other side has closed the connection or the read fails.
        if (n <= 0)
            return;
        pending.insert(pending.end(), buffer, buffer + n);
        // Waits for a whole command: with a first byte of 4, nothing is answered until five bytes
        // are there. The loop then takes any further complete commands from the same read.
        while (!pending.empty() && pending.size() >= pending[0] + 1u)
        {
            const unsigned char command = pending[2];
            pending.erase(pending.begin(), pending.begin() + pending[0] + 1);
            const unsigned char info[12] = {2, 5, 0x8B, 0, 0, 0, 30, 10, 1, 0, 0, 0};
            const CByteArray reply = Response(command, command == 0x21 ? CByteArray(info, 12) : CByteArray());
            (void)!write(fd, reply.data, reply.count);
        }
    }
}

// Calls nothing on the driver; the parameter shows that it has to stay alive for the seven
// seconds. The share covers the whole process, so the answering thread counts as well: 0.12 s of
// CPU in 6 s gives 0.02.
double IdleShare(CRfid_69XX& driver)
{
    (void)driver;
    std::this_thread::sleep_for(std::chrono::seconds(1)); // configured by then
    const double before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6)); // one heart beat on the network
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (CpuSeconds() - before) / wall;
}

CDecoderSettings Settings(int type)
{
    CDecoderSettings settings;
    settings.type = type;
    settings.location = 7;
    settings.ant1 = true;
    return settings;
}

void BM_IdleNetworkDriver(benchmark::State& state)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one, and getsockname reads it back for the
    // driver's settings. Since listen comes before the driver is created, its connection can queue
    // up even if the reader thread has not reached accept yet.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        state.SkipWithError("no loopback port");
        return;
    }
    CDecoderSettings settings = Settings(10);
    settings.address = CString("127.0.0.1");
    settings.port = ntohs(address.sin_port);
    CEvents queue(10);
    std::atomic<bool> stop(false);
    std::thread reader([&] {
        const int connection = accept(server, nullptr, nullptr);
        if (connection >= 0)
        {
            Answer(connection, stop);
            close(connection);
        }
    });
    std::unique_ptr<CRfid_69XX> driver(new CRfid_69XX(&queue, settings, ConnectionMode::Network));
    double share = 0;
    for (auto _ : state)
        share = IdleShare(*driver);
    state.counters["core_percent"] = share * 100.0;
    // The driver is deleted while the reader still answers, and the listening socket is closed
    // only after the thread has been joined.
    driver.reset();
    stop = true;
    reader.join();
    close(server);
}
BENCHMARK(BM_IdleNetworkDriver)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleSerialDriver(benchmark::State& state)
{
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
    {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    CDecoderSettings settings = Settings(11);
    settings.address = CString(name);
    CEvents queue(10);
    std::atomic<bool> stop(false);
    // The thread plays the reader on the master end, while the driver opens the slave end by name.
    // The slave descriptor held here keeps the master from reporting a hangup when the driver
    // closes its own.
    std::thread reader([&] { Answer(master, stop); });
    std::unique_ptr<CRfid_69XX> driver(new CRfid_69XX(&queue, settings, ConnectionMode::Serial));
    double share = 0;
    for (auto _ : state)
        share = IdleShare(*driver);
    state.counters["core_percent"] = share * 100.0;
    // With the slave still open, the thread ends through stop, within about one poll timeout. It
    // uses master until then, so both descriptors are closed only after the join.
    driver.reset();
    stop = true;
    reader.join();
    close(slave);
    close(master);
}
BENCHMARK(BM_IdleSerialDriver)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
