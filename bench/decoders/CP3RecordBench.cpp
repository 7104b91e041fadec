// P3 records framed and parsed from a buffer of mixed records, beside the CRC
// alone over the same bytes (the floor: parsing has to compute it); AMB-20
// lines and P98 records through their drivers' byte rules; and the processor
// time of an idle running driver.

#include "common/base/Checksum.h"
#include "common/decoders/CAMB20Decoder.h"
#include "common/decoders/CAMB_P98.h"
#include "common/decoders/CMyLapsP3Decoder.h"
#include "common/decoders/CP3Record.h"
#include "common/race/CEvents.h"

#include <benchmark/benchmark.h>

#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace
{
// Passings, times and status records as a decoder sends them, 1000 records.
CByteArray MixedRecords(unsigned& records)
{
    CByteArray bytes;
    records = 0;
    // The tens are tested first, so 50 gives a time record and only odd multiples of 25 give a
    // status record: 100 times, 20 statuses and 880 passings.
    for (unsigned n = 1; n <= 1000; ++n)
    {
        CP3Record record(CP3Record::TOR_PASSING, 2);
        if (n % 10 == 0)
        {
            record = CP3Record(CP3Record::TOR_TIME, 2);
            record.AddField(1, 1700000000000000ull + n * 1000ull, 8);
        }
        else if (n % 25 == 0)
        {
            record = CP3Record(CP3Record::TOR_STATUS, 2);
            record.AddField(1, 5, 2);
            record.AddField(3, 20, 2);
        }
        else
        {
            record.AddField(1, n, 4);
            record.AddField(3, 0x8E0000u + n, 4);
            record.AddField(4, 1700000000000000ull + n * 997ull, 8);
            record.AddField(6, n % 40, 2);
            record.AddField(8, 0, 2);
            record.AddField(19, 0x8F8F, 2);
        }
        bytes = bytes + record.ToBytes();
        ++records;
    }
    return bytes;
}

void BM_P3FrameAndParse(benchmark::State& state)
{
    unsigned records = 0;
    const CByteArray bytes = MixedRecords(records);
    CP3Receiver receiver;
    unsigned long long sum = 0;
    for (auto _ : state)
    {
        // The buffer holds whole records only, so each pass leaves the receiver at a record
        // boundary and the next pass can start with the same receiver.
        for (unsigned i = 0; i < bytes.count; ++i)
        {
            // Add returns true on the byte that completes a record; only then is Record() parsed.
            // Summing field 1, which every kind of record here carries, keeps the parse from being
            // optimized away.
            if (receiver.Add(bytes.data[i]))
            {
                CP3Record parsed(receiver.Record());
                sum += parsed.GetValue(1);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * bytes.count);
}
BENCHMARK(BM_P3FrameAndParse);

void BM_P3CrcFloor(benchmark::State& state)
{
    unsigned records = 0;
    const CByteArray bytes = MixedRecords(records);
    // One call over the whole buffer, without any search for record boundaries. Items and bytes
    // are counted as in BM_P3FrameAndParse, so the two rates compare directly.
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcCrc16Ccitt(bytes));
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * bytes.count);
}
BENCHMARK(BM_P3CrcFloor);

CDecoderSettings NoPort(int type)
{
    CDecoderSettings settings;
    settings.type = type;
    // No device has this path, so the bytes the driver handles are those the benchmark passes to
    // HandleByte. BM_IdleP3Driver replaces the address with a real terminal.
    settings.address = CString("/nonexistent/tty");
    return settings;
}

void BM_Amb20Lines(benchmark::State& state)
{
    CEvents queue(20000);
    std::unique_ptr<CAMB20Decoder> driver(new CAMB20Decoder(&queue, NoPort(6), CAMB20Decoder::Serial));
    const std::string lines = "#abcd\r\n$12340000FF0000EA60035678\r\n@12345600\r\n@071203001505\r\n";
    CEvent event;
    for (auto _ : state)
    {
        for (unsigned char c : lines)
            driver->HandleByte(c);
        // Emptied in every iteration so that events do not pile up in the queue over a long run;
        // the cost of Pop is therefore part of the result.
        while (queue.Pop(event))
        {
        }
    }
    // Four items, one for each line ended by \r\n in the string above.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_Amb20Lines);

void BM_P98Records(benchmark::State& state)
{
    CEvents queue(20000);
    std::unique_ptr<CAMB_P98> driver(new CAMB_P98(&queue, NoPort(9)));
    auto frame = [](const std::string& body) {
        // The checksum covers the body with its last tab, but not the leading \x01. The text is an
        // x and four hex digits, which with the terminating zero takes six of the eight bytes.
        char crc[8];
        snprintf(crc, sizeof crc, "x%04X",
                 CalcCrc16Ccitt(CByteArray(body.data(), static_cast<unsigned>(body.size()))));
        return "\x01" + body + crc + "\r";
    };
    const std::string records = frame("#\t1\t") + frame("@\t1\t2\t1234\t45.678\t3\t6\t");
    CEvent event;
    for (auto _ : state)
    {
        for (unsigned char c : records)
            driver->HandleByte(c);
        while (queue.Pop(event))
        {
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_P98Records);

double CpuSeconds()
{
    // RUSAGE_SELF adds up all threads of the process, so the driver's own work counts although the
    // calling thread sleeps. User and system time are summed: 1 s and 250000 us give 1.25.
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A P3 serial driver on a pseudo-terminal that stays silent; reports the share
// of one core the process used while the benchmark thread slept.
void BM_IdleP3Driver(benchmark::State& state)
{
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
    {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    CDecoderSettings settings = NoPort(4);
    settings.address = CString(name);
    CEvents queue(10);
    std::unique_ptr<CMyLapsP3Decoder> driver(new CMyLapsP3Decoder(&queue, settings, 2, CMyLapsP3Decoder::Serial));
    // Lets the driver finish starting, so that the work of opening the port stays out of the
    // measured three seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double share = 0;
    for (auto _ : state)
    {
        const double before = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // CPU seconds divided by wall seconds: 0.03 s used in 3 s is 0.01, reported as 1 percent.
        // Each iteration overwrites the share, and the registration asks for just one.
        share = (CpuSeconds() - before) / wall;
    }
    state.counters["core_percent"] = share * 100.0;
    // The driver goes first, while both ends of the pseudo-terminal are still open; closing the
    // master earlier would hang up the line under a running driver.
    driver.reset();
    close(slave);
    close(master);
}
BENCHMARK(BM_IdleP3Driver)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
