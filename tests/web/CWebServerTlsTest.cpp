// The web server on a TLS listener against real clients on 127.0.0.1: curl trusting the test
// authority, openssl s_client for the closing alert, Debian's node-ws and python3-websockets
// over wss, and a Python TLS client that leaves in the middle of a frame.

#include "common/tls/TlsSockets.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsServerKit.h"
#include "tests/web/Peers.h"
#include "tests/web/WebServerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using webtest::CWebServerFixture;
using webtest::WaitFor;

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

class CWebServerTlsTest : public CWebServerFixture
{
protected:
    void SetUp() override
    {
        RegisterTlsSockets();
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the certificates";
        tlsCredentials = ServerCredentials("p256");
        credentials = tlsCredentials.get();
        CWebServerFixture::SetUp();
        Write("web/secure.script", "'secure=' $SECURESOCKET ';url=' $URL");
    }

    std::string SecureUrl(const std::string& target) const
    {
        return "https://localhost:" + std::to_string(port) + target;
    }

    std::string CurlTls(const std::string& arguments, int* status = nullptr) const
    {
        return Curl("--cacert " + certkit::Path("ca") + " " + arguments, status);
    }

    std::string SecurePage() const
    {
        return "secure=1;url=https://localhost:" + std::to_string(port) + "/web/secure.script";
    }

    // The log lines that hold the text.
    static int CountLines(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : CLogCapture::Texts())
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

    // Whether s_client -msg printed a close_notify it received ("<<< TLS 1.3, Alert ...").
    static bool ReceivedCloseNotify(const std::string& output)
    {
        for (size_t at = output.find("<<< "); at != std::string::npos; at = output.find("<<< ", at + 1))
        {
            const std::string line = output.substr(at, output.find('\n', at) - at);
            if (line.find("Alert") != std::string::npos && line.find("close_notify") != std::string::npos)
                return true;
        }
        return false;
    }

    std::unique_ptr<CSecureSocketCredentials> tlsCredentials;
};

TEST_F(CWebServerTlsTest, PageSeesTheSecureSocketAndTheHttpsUrl)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    int status = -1;
    EXPECT_EQ(CurlTls(SecureUrl("/web/secure.script"), &status), SecurePage());
    EXPECT_EQ(status, 0);
    // Both versions the server speaks.
    EXPECT_EQ(CurlTls("--tlsv1.2 --tls-max 1.2 " + SecureUrl("/web/secure.script")), SecurePage());
    EXPECT_EQ(CurlTls("--tlsv1.3 " + SecureUrl("/web/secure.script")), SecurePage());
    // Plain HTTP on the TLS port is no request.
    EXPECT_EQ(Curl(Url("/web/secure.script")), "");
}

TEST_F(CWebServerTlsTest, TwoUrlsAreAnsweredOnOneConnection)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    CLogCapture log;
    const std::string out = CurlTls("-w ' %{num_connects} %{http_code}\\n' " +
                                    SecureUrl("/web/secure.script") + " " + SecureUrl("/web/file.txt"));
    EXPECT_EQ(out, SecurePage() + " 1 200\n" + webtest::FourKilobytes() + " 0 200\n");
    EXPECT_EQ(CountLines("New connection from"), 1);
}

TEST_F(CWebServerTlsTest, ConnectionSendsItsClosingAlertWhenDeleted)
{
    LW_REQUIRE_PEER("/usr/bin/openssl");
    // Deleted by the server's stop, and by its idle check.
    for (const bool idle : {false, true})
    {
        if (idle)
        {
            Stop();
            Start(1500);
        }
        CPeerProcess client;
        ASSERT_TRUE(client.Run("openssl s_client -connect 127.0.0.1:{port} -servername localhost -CAfile " +
                                   certkit::Path("ca") + " -verify_return_error -msg -ign_eof",
                               port));
        ASSERT_TRUE(client.WaitFor("Verify return code: 0 (ok)")) << client.Output();
        client.Send("GET /web/secure.script HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                    "\r\n\r\n");
        ASSERT_TRUE(client.WaitFor(SecurePage())) << client.Output();
        // Kept alive: nothing closes it until the connection goes.
        EXPECT_EQ(client.Output().find("close_notify"), std::string::npos) << idle;
        if (!idle)
            Stop();
        // s_client's line of a received alert, whatever level it names.
        EXPECT_TRUE(WaitFor([&] { return ReceivedCloseNotify(client.Output()); }, 20000)) << client.Output();
        EXPECT_EQ(client.Output().find("unexpected eof"), std::string::npos) << idle;
        EXPECT_TRUE(WaitFor([&] { return !client.Running(); }, 20000)) << idle;
        if (!idle)
            Start(idleTimeOutMs);
    }
}

namespace
{
// Requests after whose answer the server itself ends the connection.
struct SEndingRequest
{
    const char* name;
    const char* request;
    const char* status; // the answer's status line
};

// The text for printf: CR and LF as escapes.
std::string PrintfText(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes)
        text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return text;
}

const SEndingRequest kEndingRequests[] = {
    {"Http10", "GET /web/secure.script HTTP/1.0\r\nHost: localhost\r\n\r\n", "HTTP/1.1 200 OK"},
    {"ConnectionClose", "GET /web/secure.script HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
     "HTTP/1.1 200 OK"},
    {"ErrorAnswer", "POST /web/secure.script HTTP/1.1\r\nHost: localhost\r\nContent-Length: lap\r\n\r\n",
     "HTTP/1.1 400 Bad Request"},
};

// Each version with its groups and one suite, whatever the machine's configuration lists first
// (under TLS 1.2 openssl checks the certificate's curve against its groups too).
struct SPinnedPeer
{
    const char* version;
    const char* openssl; // s_client options
    const char* gnutls;  // gnutls-cli priority
};

const SPinnedPeer kPinnedPeers[] = {
    {"TLS 1.3", "-tls1_3 -groups X25519 -ciphersuites TLS_AES_128_GCM_SHA256",
     "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:-CIPHER-ALL:+AES-128-GCM"},
    {"TLS 1.2", "-tls1_2 -groups X25519:P-256 -cipher ECDHE-ECDSA-AES128-GCM-SHA256",
     "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1"
     ":-CIPHER-ALL:+AES-128-GCM"},
};
} // namespace

TEST_F(CWebServerTlsTest, ConnectionEndedByTheServerSendsClosingAlertFirst)
{
    LW_REQUIRE_PEER("/usr/bin/openssl");
    LW_REQUIRE_PEER("/usr/bin/gnutls-cli");
    for (const SPinnedPeer& peer : kPinnedPeers)
        for (const SEndingRequest& c : kEndingRequests)
        {
            SCOPED_TRACE(std::string(peer.version) + " " + c.name);
            // s_client ignores the end of its input: only the server ends the connection.
            const std::string openssl =
                OpensslClient(port, std::string(peer.openssl) + " -msg", PrintfText(c.request));
            EXPECT_NE(openssl.find(c.status), std::string::npos) << openssl;
            EXPECT_TRUE(ReceivedCloseNotify(openssl)) << openssl;
            EXPECT_EQ(openssl.find("unexpected eof"), std::string::npos) << openssl;
            const std::string gnutls = GnutlsClient(port, std::string("--priority ") + peer.gnutls, c.request,
                                                    "Peer has closed the GnuTLS connection");
            EXPECT_NE(gnutls.find(c.status), std::string::npos) << gnutls;
            EXPECT_NE(gnutls.find("Peer has closed the GnuTLS connection"), std::string::npos) << gnutls;
            EXPECT_EQ(gnutls.find("non-properly terminated"), std::string::npos) << gnutls;
        }
}

TEST_F(CWebServerTlsTest, NodeWsExchangesFramesAndPingsOverWss)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node and node-ws are not installed (scripts/packages lists them)";
    int status = -1;
    const std::string out = peers::Run("/usr/bin/node " + kData + "/wss_client.js " + std::to_string(port) +
                                           " " + certkit::Path("ca") + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    // The server pings first about 10 s after the connection began, with the payload 0x01, and
    // answers the close frame with its own.
    EXPECT_EQ(out, "open\necho small ok\necho 70000 ok\npong lap\nping 01\nclose 1000\n");
    EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }, 20000));
}

TEST_F(CWebServerTlsTest, PythonWebsocketsExchangesFramesAndPingsOverWss)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    if (!peers::HasPythonModule("websockets"))
        GTEST_SKIP() << "python3-websockets is not installed (scripts/packages lists it)";
    int status = -1;
    const std::string out = peers::Run("/usr/bin/python3 " + kData + "/wss_client.py " +
                                           std::to_string(port) + " " + certkit::Path("ca") + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "open\necho small ok\necho 70000 ok\npong ok\nclose 1000\n");
    EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }, 20000));
}

TEST_F(CWebServerTlsTest, PeerLeavingInTheMiddleOfAFrameIsReapedAndOthersAreServed)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    LW_REQUIRE_PEER("/usr/bin/curl");
    // The client's upgrade, the header and 10 of the 100 announced payload bytes of a masked
    // text frame, then its end: with close_notify, and without (the connection just closes).
    for (const char* ending : {"notify", "abrupt"})
    {
        CLogCapture log;
        int status = -1;
        const std::string out =
            peers::Run("/usr/bin/python3 " + kData + "/wss_raw.py client " + std::to_string(port) + " " +
                           certkit::Path("ca") + " " + ending + " 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "upgraded\nleft\n") << ending;
        EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }, 20000)) << ending;
        // The server takes a handler out of its list before it deletes it and logs the close.
        EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("Connection closed from"); }, 20000)) << ending;
        // Nothing of the cut frame reached the page.
        EXPECT_FALSE(CLogCapture::Contains("echo:")) << ending;
        EXPECT_EQ(CurlTls(SecureUrl("/web/secure.script")), SecurePage()) << ending;
    }
}
} // namespace
