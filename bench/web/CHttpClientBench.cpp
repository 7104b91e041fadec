#include "common/web/CHttpClient.h"

#include "tests/web/NginxPeer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

// The HTTP client fetching a 10 MB body and 1 KB bodies from nginx-light over one kept-alive
// connection, beside the curl program fetching the same URLs over one connection. Wall-clock
// time: curl runs as a child process, its start included (spread over the rounds of one run).

namespace
{
const int kCurlBigRounds = 10;
const int kCurlSmallRounds = 200;

peers::SNginx& Nginx()
{
    static peers::SNginx nginx(600);
    return nginx;
}

CHttpClient& Client(const std::string& path)
{
    static std::unique_ptr<CHttpClient> client;
    if (!client)
    {
        client.reset(new CHttpClient());
        client->Open(CUrl(CString(Nginx().Url(path).c_str())), nullptr, 600, 0, false, 100, true, 5);
    }
    client->SetPath(CString(path.c_str() + 1));
    return *client;
}

void Fetch(benchmark::State& state, const std::string& path, size_t size)
{
    if (!Nginx().up)
    {
        state.SkipWithError("nginx did not start");
        return;
    }
    CHttpClient& client = Client(path);
    CByteArray body;
    for (auto _ : state)
    {
        body.count = 0;
        if (!client.HttpGet(body) || body.count != size)
        {
            state.SkipWithError("GET failed");
            return;
        }
        benchmark::DoNotOptimize(body.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// One curl run fetches the URL rounds times over one connection.
void Curl(benchmark::State& state, const std::string& path, size_t size, int rounds)
{
    if (!Nginx().up)
    {
        state.SkipWithError("nginx did not start");
        return;
    }
    std::string command = "curl -s";
    for (int i = 0; i < rounds; ++i)
        command += " " + Nginx().Url(path);
    command += " > /dev/null";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rounds * int64_t(size));
    state.SetItemsProcessed(int64_t(state.iterations()) * rounds);
}

void BM_ClientGet10MB(benchmark::State& state)
{
    Fetch(state, "/big.bin", 10u << 20);
}
BENCHMARK(BM_ClientGet10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlGet10MB(benchmark::State& state)
{
    Curl(state, "/big.bin", 10u << 20, kCurlBigRounds);
}
BENCHMARK(BM_CurlGet10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClientGet1KB(benchmark::State& state)
{
    Fetch(state, "/small.bin", 1024);
}
BENCHMARK(BM_ClientGet1KB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlGet1KB(benchmark::State& state)
{
    Curl(state, "/small.bin", 1024, kCurlSmallRounds);
}
BENCHMARK(BM_CurlGet1KB)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

// A GET of 1 KB on a new connection each time: our client opened, asked and closed, beside
// libcurl with CURLOPT_FORBID_REUSE (one easy handle, a new connection for every transfer),
// both against the same nginx-light. Wall-clock time.
namespace
{
void BM_ClientGet1KBNewConnection(benchmark::State& state)
{
    if (!Nginx().up)
    {
        state.SkipWithError("nginx did not start");
        return;
    }
    const CUrl url(CString(Nginx().Url("/small.bin").c_str()));
    CByteArray body;
    for (auto _ : state)
    {
        CHttpClient client;
        body.count = 0;
        if (!client.Open(url, nullptr, 60, 0, false, 100, true, 5) || !client.HttpGet(body) ||
            body.count != 1024)
        {
            state.SkipWithError("GET failed");
            return;
        }
        client.Close();
        benchmark::DoNotOptimize(body.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ClientGet1KBNewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

size_t CurlSink(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

void BM_LibcurlGet1KBNewConnection(benchmark::State& state)
{
    if (!Nginx().up)
    {
        state.SkipWithError("nginx did not start");
        return;
    }
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string url = Nginx().Url("/small.bin");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    for (auto _ : state)
    {
        body.clear();
        if (curl_easy_perform(curl) != CURLE_OK || body.size() != 1024)
        {
            state.SkipWithError("libcurl GET failed");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LibcurlGet1KBNewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
