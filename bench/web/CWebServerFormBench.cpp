// The memory our web server takes to receive a posted form, against the form's size: a plain
// "a=" + n MB body, and a gzip member (zlib at level 9) that inflates to such a form. Each post
// goes to a page that reads nothing ("'ok'") and to one that reads the value
// ("length($POST.a)"), over a socket of 127.0.0.1, one post at a time.
//
// Peak = the process's resident peak (VmHWM, reset through /proc/self/clear_refs before the
// post) minus its resident memory before the post. Large blocks are mapped and unmapped one by
// one (M_MMAP_THRESHOLD fixed at 128 KiB), so that memory freed by one post is not left resident
// to be reused by the next unseen, and the connection of the post before is gone first. The
// request's bytes are made before the measuring.

#include "common/base/CSocket.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "common/web/CWebSession.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{
long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::string(field).size();
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return bool(out);
}

std::string Gzip(const std::string& in)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = (Bytef*)in.data();
    z.avail_in = unsigned(in.size());
    z.next_out = (Bytef*)&out[0];
    z.avail_out = unsigned(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Sends the bytes and reads until the server closes; the answer's body.
std::string Exchange(int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        if (fd >= 0)
            close(fd);
        return std::string();
    }
    for (size_t sent = 0; sent < request.size();)
    {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string got;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    close(fd);
    const size_t at = got.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : got.substr(at + 4);
}

std::string Post(const std::string& page, const std::string& body, bool gzip)
{
    return "POST /web/" + page + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n" +
           std::string(gzip ? "Content-Encoding: gzip\r\n" : "") + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct SLab
{
    SLab()
    {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        char pattern[] = "/tmp/lw_bench_form_XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "";
        if (dir.empty() || std::system(("mkdir -p " + dir + "/root/web").c_str()) != 0)
            return;
        std::ofstream(dir + "/root/web/ok.script") << "'ok'";
        std::ofstream(dir + "/root/web/length.script") << "length($POST.a)";
        CWebServer::SetDocumentRoot(CString((dir + "/root/").c_str()), true);
        listener.reset(new CSocket(0));
        server.reset(new CSocketServer<CWebServer>(listener.get(), 60000));
        port = listener->GetPort();
        // The first request makes what every later one finds (the page cache, a session).
        Exchange(port, Post("ok.script", "a=1", false));
    }
    ~SLab()
    {
        if (server)
            server->RequestStop();
        server.reset();
        listener.reset();
        CWebServer::SetDocumentRoot(CString(), true);
        CWebSession::Sessions().Clear();
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    std::unique_ptr<CSocket> listener;
    std::unique_ptr<CSocketServer<CWebServer>> server;
    int port = 0;
};

SLab& Lab()
{
    static SLab lab;
    return lab;
}

// range(0): the form's size in MiB; range(1): 1 for a gzip body; range(2): 1 for the page that
// reads the value.
void BM_FormPeakMemory(benchmark::State& state)
{
    SLab& lab = Lab();
    if (lab.port == 0)
    {
        state.SkipWithError("server did not start");
        return;
    }
    const size_t formBytes = size_t(state.range(0)) << 20;
    const bool gzip = state.range(1) != 0;
    const bool reads = state.range(2) != 0;
    std::string body;
    {
        std::string form = "a=" + std::string(formBytes - 2, 'w');
        body = gzip ? Gzip(form) : form;
    }
    const std::string request = Post(reads ? "length.script" : "ok.script", body, gzip);
    const std::string expected = reads ? std::to_string(formBytes - 2) : std::string("ok");
    long peakKb = 0;
    bool answered = true;
    for (auto _ : state)
    {
        // The connection of the post before holds its page's variables until it is reaped.
        for (int i = 0; i < 1000 && lab.server->Count() != 0; ++i)
            usleep(10000);
        malloc_trim(0);
        if (!ResetPeak())
        {
            state.SkipWithError("cannot reset the resident peak");
            return;
        }
        const long before = StatusKb("VmRSS");
        const std::string answer = Exchange(lab.port, request);
        peakKb = StatusKb("VmHWM") - before;
        answered = answered && answer == expected;
    }
    if (!answered)
        state.SkipWithError("wrong answer");
    state.counters["body_MiB"] = double(body.size()) / (1 << 20);
    state.counters["form_MiB"] = double(formBytes) / (1 << 20);
    state.counters["peak_MiB"] = double(peakKb) / 1024;
    state.counters["peak_per_form"] = double(peakKb) * 1024 / double(formBytes);
}
BENCHMARK(BM_FormPeakMemory)
    ->ArgNames({"form_MiB", "gzip", "reads"})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({16, 0, 0})
    ->Args({16, 0, 1})
    ->Args({25, 1, 0})
    ->Args({100, 1, 0})
    ->Args({100, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
