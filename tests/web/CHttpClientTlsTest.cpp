// The HTTP client over TLS against real servers on 127.0.0.1: Debian's nginx-light with ssl
// (TLS 1.2 and 1.3, chunked and gzip answers on a kept-alive connection), Python's http.server
// behind ssl with HTTP/1.0 answers that end with the connection, a Python WebSocket server
// that leaves in the middle of a frame, and openssl s_server with certificates the client must
// refuse before it sends anything.

#include "common/web/CHttpClient.h"

#include "common/tls/TlsSockets.h"
#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/tls/TlsPeerKit.h"
#include "tests/web/NginxPeer.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The build has to define LW_TEST_DATA_DIR as a string. The Python peers below are started by
// their path under it.
const std::string kData = LW_TEST_DATA_DIR;

// The length comes from count, so bytes of value zero inside a body stay in the string.
std::string Text(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

class CHttpClientTlsTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown. The certificates
    // are checked before TrustTestRoot, which has nothing to trust without them.
    void SetUp() override
    {
        RegisterTlsSockets();
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the certificates";
        TrustTestRoot();
        ForgetSessions();
    }
    // The trust folder is static state of CSecureSocket, so what a test sets there would outlive
    // the fixture and reach later tests in the same process.
    void TearDown() override
    {
        CSecureSocket::SetTrustFolder(CString());
        ForgetSessions();
    }

    // Returns the result of Open instead of asserting it, because
    // RefusedCertificateFailsOpenAndSendsNothing needs it to be false.
    static bool OpenClient(CHttpClient& client, const std::string& url)
    {
        return client.Open(CUrl(CString(url.c_str())), nullptr, 30, 0, false, 100, true, 5);
    }

    // The nginx directives of a TLS server with the kit's P-256 certificate and one version.
    static std::string NginxTls(const std::string& protocol)
    {
        // Since ssl_protocols names a single version, a handshake can't settle on another one, and
        // the version in the access log can be compared exactly.
        return "ssl_certificate " + certkit::Path("p256", ".chain.pem") + "; ssl_certificate_key " +
               certkit::Path("p256", ".key") + "; ssl_protocols " + protocol + ";";
    }

    // The lines of nginx's access log, each "connection protocol request".
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        // Text after the last line feed is dropped, so a half-written log line doesn't count. For
        // "a\nb\nc" the loop takes "a" with start 0 and "b" with start 2, then finds no line feed
        // from 4 on and ends.
        for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
            lines.push_back(text.substr(start, lf - start));
        return lines;
    }
};

TEST_F(CHttpClientTlsTest, NginxAnswersChunkedGzipAndLargeBodiesOnOneConnection)
{
    LW_REQUIRE_PEER("/usr/sbin/nginx");
    for (const char* protocol : {"TLSv1.2", "TLSv1.3"})
    {
        peers::SNginx nginx(30, NginxTls(protocol));
        ASSERT_TRUE(nginx.up) << protocol;
        CLogCapture log;
        CHttpClient client;
        ASSERT_TRUE(OpenClient(client, nginx.Url("/laps.txt"))) << protocol;
        CByteArray body;
        ASSERT_TRUE(client.HttpGet(body)) << protocol;
        EXPECT_EQ(Text(body), nginx.text) << protocol;
        EXPECT_TRUE(client.chunked) << protocol;
        const CString* coding = client.receivedHeaders.Find(CString("content-encoding"));
        ASSERT_NE(coding, nullptr) << protocol;
        EXPECT_EQ(*coding, CString("gzip")) << protocol;

        // The path changes while the client and its connection stay. It is given without a leading
        // slash, yet must arrive as "/big.bin", as the log check below shows.
        client.SetPath(CString("big.bin"));
        ASSERT_TRUE(client.HttpGet(body)) << protocol << "\n" << CapturedLog();
        // Comparing inside EXPECT_TRUE keeps a failure from printing two large binary bodies.
        EXPECT_TRUE(Text(body) == nginx.big) << protocol;
        client.SetPath(CString("small.bin"));
        ASSERT_TRUE(client.HttpGet(body)) << protocol;
        EXPECT_TRUE(Text(body) == nginx.small) << protocol;

        // The three requests came on one connection, at the version asked for.
        const std::vector<std::string> lines = Lines(nginx.AccessLog());
        // This must be an ASSERT, as the lines are indexed below.
        ASSERT_EQ(lines.size(), 3u) << nginx.AccessLog();
        // In a line such as "7 TLSv1.3 GET /laps.txt HTTP/1.1" the first space is at 1, which
        // gives the connection "7". The other two lines must then start with the same "7".
        const std::string connection = lines[0].substr(0, lines[0].find(' '));
        const char* targets[] = {"/laps.txt", "/big.bin", "/small.bin"};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(lines[i], connection + " " + protocol + " GET " + targets[i] + " HTTP/1.1") << protocol;
    }
}

TEST_F(CHttpClientTlsTest, NginxEndingTheIdleConnectionGivesANewOneForTheNextGet)
{
    LW_REQUIRE_PEER("/usr/sbin/nginx");
    peers::SNginx nginx(1, NginxTls("TLSv1.3"));
    ASSERT_TRUE(nginx.up);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, nginx.Url("/small.bin")));
    CByteArray body;
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_TRUE(Text(body) == nginx.small);
    // The next GET has to start after the client itself has seen the connection end. Without this
    // wait it could still go out on the old connection, and the log would show one connection
    // twice.
    ASSERT_TRUE(peers::WaitFor([&] { return !client.IsAlive(); }, 30));
    // Capturing starts after the first GET, so "Retry succeeded" can't have come from that one.
    CLogCapture log;
    client.SetPath(CString("laps.txt"));
    ASSERT_TRUE(client.HttpGet(body)) << CapturedLog();
    EXPECT_EQ(Text(body), nginx.text);
    EXPECT_TRUE(CLogCapture::Contains("Retry succeeded"));
    const std::vector<std::string> lines = Lines(nginx.AccessLog());
    ASSERT_EQ(lines.size(), 2u) << nginx.AccessLog();
    EXPECT_NE(lines[0].substr(0, lines[0].find(' ')), lines[1].substr(0, lines[1].find(' ')));
}

TEST_F(CHttpClientTlsTest, Http10AnswersEndingWithTheConnectionArriveWhole)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    peers::CPeerProcess peer({"/usr/bin/python3", kData + "/http_peer.py", "http10", "--tls",
                              certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key")});
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, "https://localhost:" + std::to_string(peer.port) + "/bytes/500000"));
    // The end of the connection marks the end of the body, so a client that stops early would
    // return a short body. The sizes run from a single byte to one that takes many reads.
    for (const int size : {500000, 1, 3000000})
    {
        // The server closes after each answer: each GET after the first reconnects.
        client.SetPath(CString(("bytes/" + std::to_string(size)).c_str()));
        CByteArray body;
        ASSERT_TRUE(client.HttpGet(body)) << size;
        // The count is compared on its own because the check below doesn't say how many bytes
        // arrived.
        EXPECT_EQ(body.count, unsigned(size));
        EXPECT_TRUE(Text(body) == peers::PatternBytes(size_t(size))) << size;
    }
}

TEST_F(CHttpClientTlsTest, WebSocketPeerLeavingInTheMiddleOfAFrameEndsTheRead)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    // The script is told how to leave, and both ways must look the same to the caller: a failed
    // read, a client that isn't alive and the same log message.
    for (const char* ending : {"notify", "abrupt"})
    {
        peers::CPeerProcess peer({"/usr/bin/python3", kData + "/wss_raw.py", "server",
                                  certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key"),
                                  ending});
        ASSERT_GT(peer.port, 0) << ending;
        CHttpClient client;
        client.SetTimeOut(3000);
        ASSERT_TRUE(OpenClient(client, "wss://localhost:" + std::to_string(peer.port) + "/race")) << ending;
        // The peer reports "left" once it has gone. Waiting for that line makes the read below
        // meet a connection that has already ended instead of racing with it.
        EXPECT_EQ(peer.ReadLine(20000), "left") << ending;
        CLogCapture log;
        CByteArray payload;
        // The part of the frame that did arrive must not be handed out as a message.
        EXPECT_FALSE(client.ReadWebSocketBytes(payload)) << ending;
        EXPECT_TRUE(peers::WaitFor([&] { return !client.IsAlive(); }, 20)) << ending;
        EXPECT_TRUE(CLogCapture::Contains("CSocketClient not running")) << ending << "\n" << CapturedLog();
    }
}

TEST_F(CHttpClientTlsTest, RefusedCertificateFailsOpenAndSendsNothing)
{
    LW_REQUIRE_PEER("/usr/bin/openssl");
    // The reason is checked too, since an Open that fails for some other cause, such as a server
    // that isn't listening, would otherwise pass.
    struct Case
    {
        const char* certificate;
        const char* reason;
    } cases[] = {
        {"expired", "not trusted: certificate expired"},
        {"wronghost", "not trusted: host name mismatch"},
        {"unknownca", "not trusted: unknown issuer"},
    };
    for (const Case& c : cases)
    {
        CPeerProcess server;
        // With -msg, s_server prints the TLS messages it handles. The wait for "Alert" below
        // depends on that output.
        ASSERT_TRUE(server.Start(OpensslServer(c.certificate, "-msg"))) << server.Output();
        CLogCapture log;
        CHttpClient client;
        EXPECT_FALSE(
            OpenClient(client, "https://localhost:" + std::to_string(server.Port()) + "/secret?pw=1"))
            << c.certificate;
        EXPECT_TRUE(CLogCapture::Contains(c.reason)) << c.certificate << "\n" << CapturedLog();
        // Nor does a request on the refused client go out.
        CByteArray body;
        // Open has failed, but the client object still knows its URL. A GET on it must not get
        // through by connecting anew without the certificate check.
        EXPECT_FALSE(client.HttpGet(body)) << c.certificate;
        client.Close();
        // s_server saw handshakes that our alert ended, and printed no request.
        EXPECT_TRUE(server.WaitFor("Alert")) << server.Output();
        // The search comes after the wait for the alert, when the server has printed how the
        // handshake ended. The word "secret" is in the request target, so a request that got
        // through would show it.
        EXPECT_EQ(server.Output().find("secret"), std::string::npos) << c.certificate;
    }
}
} // namespace
