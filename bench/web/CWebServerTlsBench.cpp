// 100 MB over TLS 1.3 with TLS_AES_128_GCM_SHA256 on 127.0.0.1, one P-256 certificate for
// every server: curl downloading from our web server on a TLS listener and from
// `openssl s_server -WWW`, and our HTTP client fetching from nginx beside curl from the same
// nginx; with our raw AES-128-GCM seal and open of 16 KiB records (what our server and our
// client pay per record at least), all in one run. The servers, the certificate and the file
// are made once, in a temporary folder, and go at exit.

#include "common/base/CFile.h"
#include "common/base/CSocket.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/SessionCaches.h"
#include "common/tls/TlsSockets.h"
#include "common/tls/TrustStore.h"
#include "common/web/CHttpClient.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "tests/tls/PeerProcess.h"
#include "tests/web/NginxPeer.h"

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
const long long kSize = 100000000;
const char kSuite[] = "TLS_AES_128_GCM_SHA256";

struct SLab
{
    SLab()
    {
        char pattern[] = "/tmp/lw_bench_webtls_XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "";
        const std::string make =
            "cd " + dir +
            " && mkdir -p trust root/web && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost -days 2 2>/dev/null && "
            "openssl pkcs8 -topk8 -nocrypt -in ec.key -outform DER -out ec.p8.der && cp ec.pem trust/ && "
            "head -c " +
            std::to_string(kSize) + " /dev/urandom > root/web/big.bin && ln root/web/big.bin big";
        if (dir.empty() || std::system(make.c_str()) != 0)
            return;
        RegisterTlsSockets();
        CSecureSocket::SetTrustFolder(CString((dir + "/trust").c_str()));

        // Our web server, as a program would run it on a TLS listener.
        CKeyPair key;
        key.Import(LoadFile(CString((dir + "/ec.p8.der").c_str())));
        unsigned bad = 0;
        const CArray<CByteArray> own =
            CTrustStore::ReadPem(LoadFile(CString((dir + "/ec.pem").c_str())), bad);
        if (own.count == 0)
            return;
        m_credentials.reset(new CSecureSocketCredentials(key, own.data[0]));
        CWebServer::SetDocumentRoot(CString((dir + "/root/").c_str()), true);
        m_listener.reset(new CSocket(0));
        m_listener->SetServerOptions(m_credentials.get(), true, 0);
        m_server.reset(new CSocketServer<CWebServer>(m_listener.get(), 60000));
        ours = m_listener->GetPort();

        // s_server -WWW serves the files of the folder it runs in.
        const std::string command =
            "cd " + dir +
            " && exec openssl s_server -quiet -accept 127.0.0.1:{port} -cert ec.pem -key "
            "ec.key -tls1_3 -ciphersuites " +
            kSuite + " -WWW";
        www = m_www.Start("sh -c '" + command + "'") ? m_www.Port() : 0;

        m_nginx.reset(new peers::SNginx(
            60, "ssl_certificate " + dir + "/ec.pem; ssl_certificate_key " + dir +
                    "/ec.key; ssl_protocols TLSv1.3; ssl_conf_command Ciphersuites " + kSuite + ";"));
        if (m_nginx->up &&
            std::system(("ln " + dir + "/big " + m_nginx->prefix + "/html/big100.bin").c_str()) == 0)
            nginx = m_nginx->port;
    }
    ~SLab()
    {
        m_nginx.reset();
        m_www.Stop();
        if (m_server)
            m_server->RequestStop();
        m_server.reset();
        m_listener.reset();
        CWebServer::SetDocumentRoot(CString(), true);
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    int ours = 0, www = 0, nginx = 0;

private:
    std::unique_ptr<CSecureSocketCredentials> m_credentials;
    std::unique_ptr<CSocket> m_listener;
    std::unique_ptr<CSocketServer<CWebServer>> m_server;
    CPeerProcess m_www;
    std::unique_ptr<peers::SNginx> m_nginx;
};

SLab& Lab()
{
    static SLab lab;
    return lab;
}

// curl's download of the URL at the suite, in bytes per second; 0 when it did not get it all.
void CurlDownload(benchmark::State& state, int port, const std::string& path)
{
    if (port == 0)
    {
        state.SkipWithError("server did not start");
        return;
    }
    double speed = 0;
    for (auto _ : state)
    {
        const std::string out =
            benchkit::Output("curl -s --cacert " + Lab().dir + "/ec.pem --tlsv1.3 --tls13-ciphers " + kSuite +
                             " https://localhost:" + std::to_string(port) + path +
                             " -o /dev/null -w '%{size_download} %{speed_download}'");
        const long long size = std::atoll(out.c_str());
        if (size != kSize)
        {
            static std::string error;
            error = "curl got " + out;
            state.SkipWithError(error.c_str());
            return;
        }
        speed = std::atof(out.substr(out.find(' ') + 1).c_str());
    }
    state.counters["bytes/s"] = speed;
}

void RawGcm(benchmark::State& state, bool seal)
{
    CByteArray key, iv, aad, plain, sealed, out;
    key.Fill(1, 16);
    iv.Fill(2, 12);
    aad.Fill(3, 5);
    plain.Fill(4, 16384);
    CAeadCipher gcm(new CCipherAES());
    gcm.SetKey(key);
    gcm.SetIV(iv);
    gcm.SetAAD(aad);
    gcm.Encrypt(plain, sealed);
    for (auto _ : state)
        benchmark::DoNotOptimize(seal ? gcm.Encrypt(plain, out) : gcm.Decrypt(sealed, out));
    state.SetBytesProcessed(state.iterations() * 16384);
}
} // namespace

static void BM_CurlFromOurWebServer100MB(benchmark::State& state)
{
    CurlDownload(state, Lab().ours, "/web/big.bin");
}
BENCHMARK(BM_CurlFromOurWebServer100MB)->Iterations(3)->Unit(benchmark::kMillisecond);

static void BM_CurlFromSServerWww100MB(benchmark::State& state)
{
    CurlDownload(state, Lab().www, "/big");
}
BENCHMARK(BM_CurlFromSServerWww100MB)->Iterations(3)->Unit(benchmark::kMillisecond);

// Our client's GET of 100 MB from nginx; the body whole in memory, as the callers get it.
static void BM_OurHttpClientFromNginx100MB(benchmark::State& state)
{
    if (Lab().nginx == 0)
    {
        state.SkipWithError("nginx did not start");
        return;
    }
    long long total = 0;
    for (auto _ : state)
    {
        ClientSessionCache().Clear();
        ClientTicketStore().Clear();
        CHttpClient client;
        const std::string url = "https://localhost:" + std::to_string(Lab().nginx) + "/big100.bin";
        CByteArray body;
        if (!client.Open(CUrl(CString(url.c_str())), nullptr, 60, 0, false, 100, true, 5) ||
            !client.HttpGet(body) || body.count != kSize)
        {
            static std::string error;
            error = "our client got " + std::to_string(body.count) + " bytes";
            state.SkipWithError(error.c_str());
            return;
        }
        total += body.count;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_OurHttpClientFromNginx100MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_CurlFromNginx100MB(benchmark::State& state)
{
    CurlDownload(state, Lab().nginx, "/big100.bin");
}
BENCHMARK(BM_CurlFromNginx100MB)->Iterations(3)->Unit(benchmark::kMillisecond);

// What our server pays per 16 KiB record at least, and what our client pays.
static void BM_RawAes128GcmSeal16K(benchmark::State& state)
{
    RawGcm(state, true);
}
BENCHMARK(BM_RawAes128GcmSeal16K);

static void BM_RawAes128GcmOpen16K(benchmark::State& state)
{
    RawGcm(state, false);
}
BENCHMARK(BM_RawAes128GcmOpen16K);
