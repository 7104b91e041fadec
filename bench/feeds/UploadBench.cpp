// Result uploads and registry look-ups against the Python fakes of the feed tests on 127.0.0.1:
// the heat-table document of a 40-kart run and the run's JSON form of 30 laps posted by
// CUploadClient, beside nlohmann-json building the same document and a plain socket posting
// the same bytes; and the data connector's look-ups, beside plain GETs of the same queries.

#include "common/base/CByteArray.h"
#include "common/database/CRows.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/feeds/CDataConnector.h"
#include "common/feeds/CUploadClient.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "tests/web/PeerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
// The build must define this macro as the folder of the Python fakes; the file does not compile
// without it.
const std::string kFakes = LW_FEEDS_FAKES_DIR;
const unsigned Karts = 40;
const unsigned Laps = 30;

// Appends to whatever the state already holds, so it is meant for a newly made one. All values are
// fixed or follow from the indexes, which gives each benchmark here the same run.
void Fill(CRaceState& state)
{
    state.name = "Final A";
    state.track = "Home Track";
    state.length = "1100";
    state.group = "Senior";
    state.runType.name = "Final";
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = Laps;
    state.firstStartTime = 1700000000000ULL;
    // 1,800,000 ms is 30 minutes, or 30 laps of 60 s. Kart k = 0 finishes at this moment and the
    // later ones after it.
    state.stopTime = state.firstStartTime + 1800000;
    for (unsigned k = 0; k < Karts; ++k)
    {
        CLapRecord r;
        // Counted from 1, like the uid and the position, so that no record carries zero. Start
        // numbers run from 10 to 49 and transponders from 100000 to 100039, all different.
        r.ruid = k + 1;
        r.competitor.datasource = 1;
        r.competitor.uid = CString::fromUInt(k + 1);
        r.competitor.number = CString::fromUInt(k + 10);
        r.competitor.transponder_1 = CString::fromUInt(100000 + k);
        r.competitor.firstname = "First";
        r.competitor.surname = CString("Surname ") + CString::fromUInt(k);
        r.competitor.classname = k % 2 ? "KZ2" : "OK";
        r.competitor.nationality = "NL";
        r.pos = k + 1;
        r.lap = Laps;
        // Each kart finishes one second behind the one before, which agrees with pos = k + 1: k =
        // 3 ends 1,803,000 ms after the start, in fourth place.
        r.time = state.firstStartTime + Laps * 60000ULL + k * 1000;
        r.startReference = state.firstStartTime;
        for (unsigned l = 0; l < Laps; ++l)
        {
            // With these counts the remainder never wraps: the largest sum is 29 * 37 + 39 * 11 =
            // 1502, so laps run from 60000 to 61502 and get slower through the run.
            r.laptimes.Append(60000 + (l * 37 + k * 11) % 3000, 1);
            r.positions.Append(k + 1, 1);
            r.leaderLap.Append(l + 1, 1);
        }
        r.laptime = r.laptimes.data[Laps - 1];
        r.bestlaptime = 60000;
        state.AppendLapRecord(r);
    }
}

// The run's result rows under a header of their columns, captions as the names.
CRows Table(CRaceState& run)
{
    // Row 0 serves as the pattern for the header, so the run must yield at least one row; Fill has
    // to come first.
    CRows rows = run.toRows(0);
    CRow header = rows.data[0];
    for (unsigned i = 0; i < header.count; ++i)
        header.data[i].caption = header.data[i].name;
    rows.SetHeader(header);
    return rows;
}

// A fake of tests/feeds/data run for the benchmark's life, its output drained so that it
// never blocks on a full pipe.
class CFake
{
public:
    // The thread starts in the body, when m_process and m_stop are already built, because it uses
    // both through this.
    explicit CFake(const std::vector<std::string>& argv) : m_process(argv)
    {
        m_drain = std::thread(
            [this]
            {
                // The flag is looked at between reads, so a stop waits for the ReadLine in
                // progress to return.
                while (!m_stop)
                    m_process.ReadLine(100);
            });
    }
    // The join has to come before the members go: the thread still reads from m_process, and
    // destroying a std::thread that is still joinable ends the program.
    ~CFake()
    {
        m_stop = true;
        m_drain.join();
    }
    int Port() const { return m_process.port; }

private:
    // Declared ahead of the thread, so it is built before it and destroyed after it.
    peers::CPeerProcess m_process;
    std::atomic<bool> m_stop{false};
    std::thread m_drain;
};

// Returns a connected socket that the caller must close, or -1. If socket() itself fails,
// connect() fails on the -1 as well, so both failures leave by the same branch.
int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on the connection; reads the answer's headers and its Content-Length body.
bool Exchange(int fd, const std::string& request)
{
    // A send that takes fewer bytes than asked counts as a failure and is not continued.
    if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        return false;
    std::string in;
    char buffer[8192];
    // npos means that the end of the headers has not been seen; length has no meaning until it
    // has.
    size_t end = std::string::npos;
    size_t length = 0;
    for (;;)
    {
        if (end == std::string::npos && (end = in.find("\r\n\r\n")) != std::string::npos)
        {
            // The name with its colon and space is 16 characters long, so at + 16 is the first
            // digit, and stoul stops at the line end after the number. The spelling must match
            // exactly; without the header the body is taken as empty.
            const size_t at = in.find("Content-Length: ");
            length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
        }
        // The 4 is the blank-line sequence at end. With headers ending at offset 60 and a body of
        // 20 bytes, the answer is complete at 84. The buffer is local, so the next answer starts
        // clean as long as one request at a time is on the connection.
        if (end != std::string::npos && in.size() >= end + 4 + length)
            return true;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed the connection and a negative value an error; either way the
        // answer is incomplete.
        if (n <= 0)
            return false;
        in.append(buffer, static_cast<size_t>(n));
    }
}

std::string Folder()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lw_upload_bench_XXXXXX";
    return mkdtemp(pattern) ? std::string(pattern) : std::string("/tmp");
}

// The path must stay the same as in the request text of BM_UploadPostPlainSocket, so that both
// posts reach the same address of the fake.
CString Url(int port)
{
    return CString(("http://127.0.0.1:" + std::to_string(port) + "/r/6f6b/upload.php").c_str());
}

void BM_HeatTableDocument(benchmark::State& bench)
{
    CRaceState run;
    Fill(run);
    // The rows are made ahead of the loop, so the time covers the document alone and not the run's
    // conversion to rows.
    const CRows rows = Table(run);
    size_t bytes = 0;
    for (auto _ : bench)
    {
        // A new array in each pass, so the cost of growing it is part of the time.
        CByteArray document;
        CUploadClient::HeatTableDocument(rows.GetHeader(), rows, run, CString("Heat points"), CString("A"),
                                         document);
        bytes = document.count;
        benchmark::DoNotOptimize(document.data);
    }
    bench.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HeatTableDocument)->Unit(benchmark::kMicrosecond);

// The same document from the same rows' display texts.
void BM_HeatTableDocumentNlohmann(benchmark::State& bench)
{
    CRaceState run;
    Fill(run);
    const CRows rows = Table(run);
    const CRow& header = rows.GetHeader();
    size_t bytes = 0;
    for (auto _ : bench)
    {
        // The ordered form keeps keys as they were inserted; the default json type would sort them
        // by name and change the order of the columns.
        nlohmann::ordered_json document;
        nlohmann::ordered_json& head = document["header"];
        head["version"] = "3";
        head["typename"] = "Heat points";
        head["heat"] = "A";
        head["type"] = 5;
        // A ready-made text, as the type is a ready-made number, so formatting a date is not part
        // of this side's time.
        head["start"] = "2023-11-14 23:43:20";
        head["track"] = run.track.c_str(0);
        head["length"] = run.length.c_str(0);
        head["name"] = run.name.c_str(0);
        head["group"] = run.group.c_str(0);
        // Adding a key to an ordered_json object can move its other members, so head must not be
        // used after this line. The same goes for captions once the first row is added, and for
        // each row once the next one is.
        nlohmann::ordered_json& table = document["table"];
        nlohmann::ordered_json& captions = table["header"];
        for (unsigned i = 0; i < header.count; ++i)
            captions[header.data[i].name.c_str(0)] = header.data[i].caption.c_str(0);
        for (unsigned j = 0; j < rows.count; ++j)
        {
            nlohmann::ordered_json& row = table["row_" + std::to_string(j)];
            for (unsigned i = 0; i < header.count; ++i)
            {
                // Cells are found by column name and not by position; a column that the row lacks
                // is left out of its object.
                const int at = rows.data[j].IndexOf(header.data[i].name);
                if (at >= 0)
                    row[header.data[i].name.c_str(0)] =
                        rows.data[j].data[at].GetDisplayText(header.ComboItems()).c_str(0);
            }
        }
        const std::string text = document.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bench.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HeatTableDocumentNlohmann)->Unit(benchmark::kMicrosecond);

// Args: 0 the heat table, 1 the run's JSON form with details.
void BM_UploadPost(benchmark::State& bench)
{
    const std::string folder = Folder();
    // The fake is started once, ahead of the loop, so Python's start-up is not in the time. It is
    // given the new folder as its argument.
    CFake fake({"/usr/bin/python3", kFakes + "/upload_fake.py", folder});
    CRaceState run;
    Fill(run);
    const CRows rows = Table(run);
    bool ok = true;
    for (auto _ : bench)
    {
        // The client is made anew in each pass, so its construction and tear-down are timed with
        // the upload.
        CUploadClient client(Url(fake.Port()));
        // After a first failure the && stops further uploads; the remaining passes run empty and
        // the error is reported after the loop.
        ok = ok && (bench.range(0) == 0
                        ? client.Upload(rows.GetHeader(), rows, run, CString("Heat points"), CString("A"))
                        : client.Upload(run, 0));
    }
    if (!ok)
        bench.SkipWithError("an upload failed");
    std::system(("rm -rf '" + folder + "'").c_str());
}
// Wall-clock time is used because much of an upload is spent waiting for the fake, which this
// thread's CPU time would not show.
BENCHMARK(BM_UploadPost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes posted on a new connection each time, as the client does.
void BM_UploadPostPlainSocket(benchmark::State& bench)
{
    const std::string folder = Folder();
    CFake fake({"/usr/bin/python3", kFakes + "/upload_fake.py", folder});
    CRaceState run;
    Fill(run);
    const CRows rows = Table(run);
    // Built once ahead of the loop, so the passes measure the connection and the exchange but not
    // the making of the document.
    CByteArray body;
    if (bench.range(0) == 0)
        CUploadClient::HeatTableDocument(rows.GetHeader(), rows, run, CString("Heat points"), CString("A"),
                                         body);
    else
        body = run.toJson(0, true, true, 0);
    // Content-Length must equal the body's byte count or the fake would wait for more or cut it
    // short. The string is built with an explicit length, so the body needs no terminating zero.
    const std::string request = "POST /r/6f6b/upload.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.count) + "\r\n\r\n" +
                                std::string(reinterpret_cast<const char*>(body.data), body.count);
    bool ok = true;
    for (auto _ : bench)
    {
        // A failed connection gives -1, which keeps Exchange from running and close from being
        // called.
        const int fd = Connect(fake.Port());
        ok = ok && fd >= 0 && Exchange(fd, request);
        if (fd >= 0)
            close(fd);
    }
    if (!ok)
        bench.SkipWithError("a post failed");
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_UploadPostPlainSocket)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time per look-up while the connector works through a batch of new transponders: from the
// first found competitor to the last, so that the connector's one-second poll of an empty
// queue is left out.
void BM_ConnectorLookup(benchmark::State& bench)
{
    CFake fake({"/usr/bin/python3", kFakes + "/query_fake.py"});
    CDecoderSettings settings;
    settings.type = DecoderDataConnector;
    settings.address = CString(("http://127.0.0.1:" + std::to_string(fake.Port())).c_str());
    settings.username = "bench";
    settings.password = "password";
    // 1024 slots leave ample room for the 50 answers of a batch. The queue is declared before the
    // connector that points to it, so it is destroyed after it.
    CEvents owner(1024);
    CDataConnector connector(&owner, settings);
    // Waiting here keeps the set-up of the connection out of the first batch.
    while (!connector.isConnected())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const unsigned batch = 50;
    // Never reset between passes, so no transponder is asked for twice: the ten iterations use 1
    // to 500.
    unsigned next = 0;
    for (auto _ : bench)
    {
        for (unsigned i = 0; i < batch; ++i)
        {
            CEvent lookup(CEvent::CompetitorLookup, 0, 0);
            lookup.competitor.transponder_1 = CString::fromUInt(++next);
            connector.PushEvent(lookup);
        }
        CEvent found;
        while (!owner.Pop(found))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // The clock starts when the first answer is already in hand, so got begins at 1 and 49
        // answers remain to be timed.
        const auto first = std::chrono::steady_clock::now();
        for (unsigned got = 1; got < batch;)
        {
            if (owner.Pop(found))
                ++got;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // The time is in seconds and divided by the 49 gaps between 50 answers: 98 ms from first
        // to last is reported as 2 ms per look-up.
        bench.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count() / (batch - 1));
    }
}
BENCHMARK(BM_ConnectorLookup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same queries as plain GETs on one kept-alive connection.
void BM_ConnectorLookupPlainSocket(benchmark::State& bench)
{
    CFake fake({"/usr/bin/python3", kFakes + "/query_fake.py"});
    // Opened once for all passes, so the cost of connecting is not in the time.
    const int fd = Connect(fake.Port());
    unsigned next = 0;
    bool ok = fd >= 0;
    for (auto _ : bench)
    {
        // The text is copied into a std::string because the CString it comes from is a temporary
        // that ends with this statement.
        const std::string path =
            CDataConnector::QueryPath(CString("bench"), CString("password"), CString::fromUInt(++next))
                .c_str(0);
        // The slash is added here, in front of the path. Exchange reads the whole answer before
        // the next request goes out, which keeps the answers on this connection apart.
        ok = ok && Exchange(fd, "GET /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    if (fd >= 0)
        close(fd);
    if (!ok)
        bench.SkipWithError("a GET failed");
}
BENCHMARK(BM_ConnectorLookupPlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
