// Our TLS server beside openssl's s_server, both measured by `openssl s_time` (-new: full
// handshakes, -reuse: resumed ones) with the same certificate, suite and group in the same run:
// TLS 1.3 x25519 with an ECDSA P-256 and with an RSA-2048 certificate, and TLS 1.2
// ECDHE-RSA-AES128-GCM-SHA256 with RSA-2048 (resumed by session id). Our server is a bench
// accept loop: a listener with the credentials that takes one connection after another on its
// own thread, reads the request and answers with a small fixed page, as s_server -WWW answers
// s_time's "GET /page" with the same page from a file.

#include "bench/BenchKit.h"
#include "common/base/CFile.h"
#include "common/base/CSocket.h"
#include "common/crypto/CKeyPair.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TlsSockets.h"
#include "common/tls/TrustStore.h"
#include "tests/tls/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
const char kPage[] = "<html><body>lap board</body></html>\n";

// A listener with the credentials, serving on its own thread until the object goes.
class CBenchServer
{
public:
    CBenchServer(const std::string& keyDer, const std::string& certPem)
    {
        CKeyPair key;
        key.Import(LoadFile(CString(keyDer.c_str())));
        unsigned bad = 0;
        const CArray<CByteArray> certificates = CTrustStore::ReadPem(LoadFile(CString(certPem.c_str())), bad);
        if (certificates.count == 0)
            return;
        m_credentials.reset(new CSecureSocketCredentials(key, certificates.data[0]));
        m_listener.reset(new CSocket(0));
        m_listener->SetServerOptions(m_credentials.get(), true, 0);
        if (!m_listener->Listen(16))
            return;
        port = m_listener->GetPort();
        m_thread = std::thread([this] { Run(); });
    }
    ~CBenchServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    int port = 0;

private:
    void Run()
    {
        while (!m_stop)
        {
            if (m_listener->Select(1) <= 0)
                continue;
            std::unique_ptr<CSocket> connection(m_listener->Accept());
            if (connection)
                Serve(*connection);
        }
    }

    // The request up to its blank line (the handshake runs on the first read), then the page.
    static void Serve(CSocket& connection)
    {
        connection.SetTimeOut(5000);
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384)
        {
            const int r = connection.ReceiveBytes(buffer, sizeof buffer);
            if (r <= 0)
                return;
            request.append(buffer, size_t(r));
        }
        const std::string answer = "HTTP/1.0 200 ok\r\nContent-Type: text/html\r\n\r\n" + std::string(kPage);
        connection.SendBytes(answer.data(), int(answer.size()));
        connection.CloseSession();
    }

    std::unique_ptr<CSecureSocketCredentials> m_credentials;
    std::unique_ptr<CSocket> m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// The certificates, the page, openssl's servers and ours, made once and stopped at exit.
struct SLab
{
    SLab()
    {
        RegisterTlsSockets();
        char pattern[] = "/tmp/lw_bench_tls_server_XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "";
        const std::string make =
            "cd " + dir +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out "
            "ec.pem "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost -days 2 2>/dev/null && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost -days 2 2>/dev/null && "
            "openssl pkcs8 -topk8 -nocrypt -in ec.key -outform DER -out ec.der && "
            "openssl pkcs8 -topk8 -nocrypt -in rsa.key -outform DER -out rsa.der && "
            "printf '%s' '" +
            std::string(kPage) + "' > page";
        if (dir.empty() || std::system(make.c_str()) != 0)
            return;
        ours13Ec.reset(new CBenchServer(dir + "/ec.der", dir + "/ec.pem"));
        ours13Rsa.reset(new CBenchServer(dir + "/rsa.der", dir + "/rsa.pem"));
        ours12Rsa.reset(new CBenchServer(dir + "/rsa.der", dir + "/rsa.pem"));
        openssl13Ec = Start(m_ec, "-cert ec.pem -key ec.key -tls1_3 -groups X25519 "
                                  "-ciphersuites TLS_AES_128_GCM_SHA256");
        openssl13Rsa = Start(m_rsa13, "-cert rsa.pem -key rsa.key -tls1_3 -groups X25519 "
                                      "-ciphersuites TLS_AES_128_GCM_SHA256");
        openssl12Rsa = Start(m_rsa12, "-cert rsa.pem -key rsa.key -tls1_2 -groups X25519 "
                                      "-cipher ECDHE-RSA-AES128-GCM-SHA256 -no_ticket");
    }
    ~SLab()
    {
        ours13Ec.reset();
        ours13Rsa.reset();
        ours12Rsa.reset();
        m_ec.Stop();
        m_rsa13.Stop();
        m_rsa12.Stop();
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    int Start(CPeerProcess& server, const std::string& options)
    {
        const std::string command =
            "cd " + dir + " && exec openssl s_server -quiet -WWW -accept 127.0.0.1:{port} " + options;
        return server.Start("sh -c '" + command + "'") ? server.Port() : 0;
    }

    std::string dir;
    std::unique_ptr<CBenchServer> ours13Ec, ours13Rsa, ours12Rsa;
    int openssl13Ec = 0, openssl13Rsa = 0, openssl12Rsa = 0;

private:
    CPeerProcess m_ec, m_rsa13, m_rsa12;
};

SLab& Lab()
{
    static SLab lab;
    return lab;
}

// s_time's "N connections in" over the wall time of its run (it prints whole seconds only), and
// with -reuse the share of them that resumed (it prints an "r" for each).
void STime(benchmark::State& state, int port, const std::string& options)
{
    if (port == 0)
    {
        state.SkipWithError("server not started");
        return;
    }
    double rate = 0, reused = -1;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = benchkit::Output("openssl s_time -connect localhost:" + std::to_string(port) +
                                                 " -www /page -time 5 " + options + " 2>/dev/null");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t at = out.rfind(" connections in ");
        if (at == std::string::npos)
        {
            state.SkipWithError("no s_time figure");
            return;
        }
        size_t from = out.rfind('\n', at);
        from = from == std::string::npos ? 0 : from + 1;
        const double connections = std::atof(out.substr(from, at - from).c_str());
        rate = seconds > 0 ? connections / seconds : 0;
        if (options.find("-reuse") != std::string::npos && connections > 0)
        {
            const size_t marks = out.find("starting");
            const std::string line =
                marks == std::string::npos ? std::string() : out.substr(marks, at - marks);
            reused =
                double(std::count(line.begin(), line.end(), 'r') - 1) / connections; // "starting" has one
        }
    }
    state.counters["handshakes/s"] = rate;
    if (reused >= 0)
        state.counters["reused"] = reused;
}

const char* kTls13 = "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256";
const char* kTls12 = "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256";
} // namespace

#define LW_STIME(name, port, options)                                                                        \
    static void name(benchmark::State& state)                                                                \
    {                                                                                                        \
        STime(state, port, options);                                                                         \
    }                                                                                                        \
    BENCHMARK(name)->Iterations(1)->Unit(benchmark::kMillisecond)

LW_STIME(BM_ServerOursTls13P256New, Lab().ours13Ec ? Lab().ours13Ec->port : 0, std::string("-new ") + kTls13);
LW_STIME(BM_ServerOpensslTls13P256New, Lab().openssl13Ec, std::string("-new ") + kTls13);
LW_STIME(BM_ServerOursTls13P256Reuse, Lab().ours13Ec ? Lab().ours13Ec->port : 0,
         std::string("-reuse ") + kTls13);
LW_STIME(BM_ServerOpensslTls13P256Reuse, Lab().openssl13Ec, std::string("-reuse ") + kTls13);
LW_STIME(BM_ServerOursTls13Rsa2048New, Lab().ours13Rsa ? Lab().ours13Rsa->port : 0,
         std::string("-new ") + kTls13);
LW_STIME(BM_ServerOpensslTls13Rsa2048New, Lab().openssl13Rsa, std::string("-new ") + kTls13);
LW_STIME(BM_ServerOursTls12Rsa2048New, Lab().ours12Rsa ? Lab().ours12Rsa->port : 0,
         std::string("-new ") + kTls12);
LW_STIME(BM_ServerOpensslTls12Rsa2048New, Lab().openssl12Rsa, std::string("-new ") + kTls12);
LW_STIME(BM_ServerOursTls12Rsa2048Reuse, Lab().ours12Rsa ? Lab().ours12Rsa->port : 0,
         std::string("-reuse ") + kTls12);
LW_STIME(BM_ServerOpensslTls12Rsa2048Reuse, Lab().openssl12Rsa, std::string("-reuse ") + kTls12);
