// Our TLS client against openssl's s_server on 127.0.0.1: full handshakes (TLS 1.3 x25519 with
// an ECDSA P-256 certificate, TLS 1.2 ECDHE-RSA with RSA-2048) and resumed ones (TLS 1.2 by
// session id), beside `openssl s_time -new` / `-reuse` against the same servers; and a 100 MB
// download from one `s_server -WWW`, beside curl from the same server and our raw AES-128-GCM
// open of 16 KiB records. The servers and their certificates are made once, in a temporary
// folder, and stopped at exit.

#include "bench/BenchKit.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/SessionCaches.h"
#include "tests/tls/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// The folder with the certificates, the 100 MB file and the three servers.
struct SLab
{
    SLab()
    {
        // An array, not a literal, because mkdtemp writes the final name over the X characters. If
        // it fails, dir stays empty.
        char pattern[] = "/tmp/lw_bench_tls_XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "";
        const std::string make =
            "cd " + dir +
            " && mkdir trust && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost -days 2 2>/dev/null && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost -days 2 2>/dev/null && "
            "cp ec.pem rsa.pem trust/ && head -c 100000000 /dev/zero > big";
        // The commands are joined by &&, so the first that fails ends the chain with a non-zero
        // status. The ports then stay 0, and the handshake benchmarks report an error instead of a
        // figure.
        if (dir.empty() || std::system(make.c_str()) != 0)
            return;
        // Our client does check certificates, so it must know this folder, with copies of both
        // self-signed ones, before the first handshake.
        CSecureSocket::SetTrustFolder(CString((dir + "/trust").c_str()));
        tls13 = Start(m_tls13, "-cert ec.pem -key ec.key -tls1_3 -groups X25519");
        // Without tickets the TLS 1.2 server can resume only by session id, which is the path
        // BM_OursTls12Resumed means to measure.
        tls12 = Start(m_tls12,
                      "-cert rsa.pem -key rsa.key -tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256 -no_ticket");
        www = Start(m_www, "-cert ec.pem -key ec.key -tls1_3 -WWW");
    }
    ~SLab()
    {
        // The servers are stopped before the folder goes, as they run in it and one serves its
        // files.
        m_tls13.Stop();
        m_tls12.Stop();
        m_www.Stop();
        // An empty name means that no folder was made and there is nothing to remove.
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    // The server's port once it listens, else 0.
    int Start(CPeerProcess& server, const std::string& options)
    {
        // -WWW serves the files of the folder it runs in.
        const std::string command =
            "cd " + dir + " && exec openssl s_server -quiet -accept 127.0.0.1:{port} " + options;
        // The command goes to the shell in single quotes, so the options must not contain any
        // themselves. The exec in it lets openssl take the shell's place instead of running as its
        // child.
        return server.Start("sh -c '" + command + "'") ? server.Port() : 0;
    }
    std::string dir;
    // 0 means not running; these values stand when the constructor returns early.
    int tls13 = 0, tls12 = 0, www = 0;

private:
    CPeerProcess m_tls13, m_tls12, m_www;
};

// Built at the first call, which generates keys and starts servers, so each benchmark calls it
// before its timed loop. As a static object it is destroyed at normal exit, and that stops the
// servers.
SLab& Lab()
{
    static SLab lab;
    return lab;
}

// One pass is one whole connection: connect, handshake, close. The constructor does the first two,
// so GetStatus already tells the outcome. With resume the caches are left alone, and a pass can
// use the session an earlier one stored; if nothing is stored yet, the first pass is a full
// handshake.
void Handshakes(benchmark::State& state, int port, int version, bool resume)
{
    Lab();
    for (auto _ : state)
    {
        if (!resume)
        {
            // Both stores are emptied, because a session id or a ticket left in either would let
            // the client resume and turn the full handshake into a short one.
            ClientSessionCache().Clear();
            ClientTicketStore().Clear();
        }
        CSecureSocket socket(CString("localhost"), port, nullptr, true, 0, version, 0, false);
        if (!socket.GetStatus())
        {
            state.SkipWithError("handshake failed");
            return;
        }
        socket.CloseSession();
    }
    state.counters["handshakes/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// What s_time counts: "N connections in T real seconds".
void STime(benchmark::State& state, int port, const std::string& options)
{
    Lab();
    double rate = 0;
    // s_time repeats connections for 5 seconds by itself, so its callers register a single
    // iteration.
    for (auto _ : state)
    {
        const std::string out = benchkit::Output("openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
                                                 " -time 5 " + options + " 2>/dev/null");
        const size_t at = out.find(" connections in ");
        const size_t real = out.find(" real seconds", at == std::string::npos ? 0 : at);
        if (at == std::string::npos || real == std::string::npos)
        {
            state.SkipWithError("no s_time figure");
            return;
        }
        size_t start = out.rfind('\n', at);
        // rfind gives npos when the text is on the first line; the number then starts at 0,
        // otherwise just after the line break.
        start = start == std::string::npos ? 0 : start + 1;
        const double connections = std::atof(out.substr(start, at - start).c_str());
        const size_t secondsAt = at + 16;
        const double seconds = std::atof(out.substr(secondsAt, real - secondsAt).c_str());
        rate = seconds > 0 ? connections / seconds : 0;
    }
    state.counters["handshakes/s"] = rate;
}
} // namespace

static void BM_OursTls13FullX25519P256(benchmark::State& state)
{
    Handshakes(state, Lab().tls13, 5, false);
}
// Real time, because much of a handshake is spent waiting for the server, another process whose
// work does not show in our CPU time.
BENCHMARK(BM_OursTls13FullX25519P256)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

static void BM_STimeTls13New(benchmark::State& state)
{
    STime(state, Lab().tls13, "-new -tls1_3");
}
BENCHMARK(BM_STimeTls13New)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_OursTls12FullEcdheRsa2048(benchmark::State& state)
{
    Handshakes(state, Lab().tls12, 4, false);
}
BENCHMARK(BM_OursTls12FullEcdheRsa2048)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

static void BM_STimeTls12New(benchmark::State& state)
{
    STime(state, Lab().tls12, "-new -tls1_2");
}
BENCHMARK(BM_STimeTls12New)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_OursTls12Resumed(benchmark::State& state)
{
    Handshakes(state, Lab().tls12, 4, true);
}
// Registered after the full TLS 1.2 benchmark, whose last connection can leave a session in the
// cache for the first pass here.
BENCHMARK(BM_OursTls12Resumed)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

static void BM_STimeTls12Reuse(benchmark::State& state)
{
    STime(state, Lab().tls12, "-reuse -tls1_2");
}
BENCHMARK(BM_STimeTls12Reuse)->Iterations(1)->Unit(benchmark::kMillisecond);

// 100 MB from s_server -WWW through our socket's ReceiveBytes.
static void BM_OursDownload100MB(benchmark::State& state)
{
    // Makes the servers before timing starts; otherwise the first use of Lab() inside the loop
    // would include generating keys and the file.
    Lab();
    long long total = 0;
    for (auto _ : state)
    {
        CSecureSocket socket(CString("localhost"), Lab().www, nullptr, true, 0, 5, 0, false);
        socket.SetTimeOut(10000);
        const char request[] = "GET /big HTTP/1.0\r\n\r\n";
        // One less than sizeof, to leave the string's terminating zero out of the request.
        socket.SendBytes(request, int(sizeof request - 1));
        // 64 KiB, static to keep it off the stack.
        static char buffer[1 << 16];
        long long got = 0;
        // With HTTP/1.0 the end of the connection marks the end of the file, so the loop reads
        // until a result of 0 or less. That result alone does not tell an end from an error; the
        // count below does.
        for (int r; (r = socket.ReceiveBytes(buffer, sizeof buffer)) > 0;)
            got += r;
        // got includes the response header, so a complete download is somewhat more than the
        // 100000000 bytes of the file.
        if (got < 100000000)
        {
            // Static, so the text behind the pointer given to SkipWithError remains after the
            // return.
            static std::string error;
            error = "download cut short at " + std::to_string(got) + " bytes";
            state.SkipWithError(error.c_str());
            return;
        }
        total += got;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_OursDownload100MB)->Iterations(3)->Unit(benchmark::kMillisecond);

static void BM_CurlDownload100MB(benchmark::State& state)
{
    Lab();
    double speed = 0;
    for (auto _ : state)
        speed =
            std::atof(benchkit::Output("curl -sk --tlsv1.3 https://localhost:" + std::to_string(Lab().www) +
                                       "/big -o /dev/null -w '%{speed_download}'")
                          .c_str());
    // The speed is curl's own figure for the transfer, so starting the process does not lower it.
    // The -k is needed because curl is not told of the trust folder.
    state.counters["bytes/s"] = speed;
}
BENCHMARK(BM_CurlDownload100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// Our raw AES-128-GCM open of 16 KiB, what each record of the download costs at least.
static void BM_RawAes128GcmOpen16K(benchmark::State& state)
{
    CByteArray key, iv, aad, plain, sealed, out;
    key.Fill(1, 16);
    iv.Fill(2, 12);
    // Key, nonce and additional data have the sizes of a TLS 1.3 AES-128-GCM record: 16, 12 and 5
    // bytes.
    aad.Fill(3, 5);
    plain.Fill(4, 16384);
    CAeadCipher gcm(new CCipherAES());
    gcm.SetKey(key);
    gcm.SetIV(iv);
    gcm.SetAAD(aad);
    // Sealed once with the same key, nonce and additional data that Decrypt uses, so each pass
    // opens the same record. The 100 MB file fills 100000000 / 16384, or about 6104, such records.
    gcm.Encrypt(plain, sealed);
    for (auto _ : state)
        benchmark::DoNotOptimize(gcm.Decrypt(sealed, out));
    state.SetBytesProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_RawAes128GcmOpen16K);
