// RO_ACCESS_REPORT messages, one tag each (an EPC_96, as the driver's ROSpec
// has them reported), framed and read by the LLRP codec and numbered by
// UhfTagNumber; llrpjs decoding the same buffer is timed by
// bench/decoders/llrpjs_decode.js. And the process CPU of one connected,
// idle LLRP driver whose reader answers every request and reports no tag.

#include "common/base/CByteArray.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CLlrp.h"
#include "common/decoders/LlrpCodec.h"
#include "common/decoders/UhfTagNumber.h"
#include "common/race/CEvents.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
// Two separate measurements share the codec. The first encodes one buffer up front, then walks it
// in the timed loop: a frame is measured, decoded, read into tags, and the tags' numbers are
// summed. The second holds both ends of a connection in one process: Serve answers on its own
// thread behind a loopback socket while the driver runs against it, and CpuSeconds is sampled
// before and after a sleep. That thread uses the stop flag and the listening socket by reference,
// so it is joined before the function returns.
const int ReportCount = 1000;

// 1000 reports of 100 tags, 27 bytes each; the same as bench/decoders/llrpjs_decode.js builds.
Llrp::Bytes Reports()
{
    Llrp::Bytes buffer;
    for (int i = 0; i < ReportCount; ++i)
    {
        Llrp::SMessage message;
        message.type = Llrp::RO_ACCESS_REPORT;
        message.id = static_cast<uint32_t>(i);
        // The 17 bytes here and the 10-byte LLRP header make the 27. Only the last byte varies:
        // messages 50, 150 and 250 all end in 50, so their ids differ but their tag is the same.
        message.body = {0x00,
                        0xF0,
                        0x00,
                        0x11,
                        0x8D,
                        0x30,
                        0x08,
                        0x33,
                        0xB2,
                        0xDD,
                        0xD9,
                        0x01,
                        0x40,
                        0x00,
                        0x00,
                        0x00,
                        static_cast<unsigned char>(i % 100)};
        const Llrp::Bytes bytes = Llrp::Encode(message);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    }
    return buffer;
}

void BM_LlrpReportsFramedReadAndNumbered(benchmark::State& state)
{
    const Llrp::Bytes buffer = Reports();
    // Called once, outside the timed loop: the first pass meets the 100 tags after the clearing,
    // later passes meet the same tags again.
    ClearUhfTagNumbers();
    unsigned long long sum = 0;
    for (auto _ : state)
    {
        size_t at = 0;
        while (at < buffer.size())
        {
            size_t length = 0;
            std::string error;
            // PeekFrame fills in length, which bounds the decoding and then moves the offset on:
            // 0, 27, 54, up to 27000. Any other result ends the walk, as there is no length to
            // step by.
            if (Llrp::PeekFrame(buffer.data() + at, buffer.size() - at, length, error) != Llrp::FrameComplete)
                break;
            const Llrp::SMessage message = Llrp::DecodeFrame(buffer.data() + at, length);
            std::vector<Llrp::STagReport> tags;
            Llrp::ReadTagReports(message, tags, error);
            for (const Llrp::STagReport& tag : tags)
                sum += UhfTagNumber(CByteArray(tag.epc.data(), static_cast<unsigned>(tag.epc.size())));
            at += length;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * ReportCount);
}
BENCHMARK(BM_LlrpReportsFramedReadAndNumbered)->Unit(benchmark::kMicrosecond);

// User plus system time of the whole process, all threads together, so the answering thread counts
// along with the driver. For example, 1 s and 250000 us user with 50000 us system gives 1.3.
double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void SendAll(int fd, const Llrp::Bytes& bytes)
{
    (void)!write(fd, bytes.data(), bytes.size());
}

// A reader: the connection notification, then M_Success to every request.
void Serve(int fd, std::atomic<bool>& stop)
{
    Llrp::SMessage notification;
    notification.type = Llrp::READER_EVENT_NOTIFICATION;
    notification.body = {0x00, 0xF6, 0x00, 0x16, 0x00, 0x80, 0x00, 0x0C, 0,    0,    0,
                         0,    0,    0,    0,    1,    0x01, 0x00, 0x00, 0x06, 0x00, 0x00};
    SendAll(fd, Llrp::Encode(notification));
    // TCP keeps no message boundaries, so bytes of an incomplete request wait here until a later
    // read completes it.
    Llrp::Bytes pending;
    unsigned char buffer[4096];
    while (!stop)
    {
        pollfd p = {fd, POLLIN, 0};
        // The 50 ms limit lets the loop look at the stop flag even when the driver sends nothing.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.insert(pending.end(), buffer, buffer + n);
        size_t length = 0;
        std::string error;
        // One read may bring several requests, so all complete ones are answered before polling
        // again.
        while (Llrp::PeekFrame(pending.data(), pending.size(), length, error) == Llrp::FrameComplete)
        {
            const Llrp::SMessage request = Llrp::DecodeFrame(pending.data(), length);
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            Llrp::SMessage response;
            // LLRP numbers these responses ten above their requests, so type 20 is answered with
            // 30; the echoed id ties the answer to its request.
            response.type = request.type + 10;
            response.id = request.id;
            response.body = {0x01, 0x1F, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
            SendAll(fd, Llrp::Encode(response));
        }
    }
}

void BM_IdleConnectedLlrpDriver(benchmark::State& state)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so the system picks a free one, and getsockname writes it back
    // into address for the driver to use.
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        state.SkipWithError("no loopback port");
        return;
    }
    CDecoderSettings settings;
    settings.type = DecoderLlrp;
    settings.location = 7;
    settings.address = CString("127.0.0.1");
    CEvents queue(10);
    std::atomic<bool> stop(false);
    std::thread reader(
        [&]
        {
            const int connection = accept(server, nullptr, nullptr);
            if (connection >= 0)
            {
                Serve(connection, stop);
                close(connection);
            }
        });
    std::unique_ptr<CLlrp> driver(new CLlrp(&queue, settings, ntohs(address.sin_port)));
    double share = 0;
    for (auto _ : state)
    {
        // Waits at most 500 times 10 ms, about 5 s. The wait falls outside the CPU sample but
        // inside the benchmark's own time, so core_percent is the figure to read.
        for (int i = 0; i < 500 && !driver->isConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double before = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(13)); // one keep-alive
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (CpuSeconds() - before) / wall;
    }
    state.counters["core_percent"] = share * 100.0;
    state.counters["connected"] = driver->isConnected() ? 1 : 0;
    // The driver goes first, while its queue still exists and the reader can still answer. The
    // flag then ends Serve, and the listening socket is closed only after the join.
    driver.reset();
    stop = true;
    reader.join();
    close(server);
}
// A pass sleeps for 13 s, so the count is fixed at one instead of letting the library choose it.
BENCHMARK(BM_IdleConnectedLlrpDriver)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
