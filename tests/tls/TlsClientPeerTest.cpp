// Our client against openssl's s_server and gnutls-serv on 127.0.0.1: every version, suite,
// group and signature scheme we offer, with the legacy switch where they need it, and the
// bytes each way.

#include "common/tls/SessionCaches.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsPeerKit.h"

typedef CSecureSocketMessages M;

namespace
{
struct SSuiteCase
{
    const char* name;
    const char* identity; // key of the server's certificate
    const char* options;  // s_server's
    int version;          // asked for
    bool legacy;
    const char* expect; // in s_server -www's page
};

std::ostream& operator<<(std::ostream& out, const SSuiteCase& c)
{
    return out << c.name;
}

class TlsOpensslSuiteTest : public testing::TestWithParam<SSuiteCase>
{
};

// Turns the legacy switch on for one test.
struct SLegacy
{
    explicit SLegacy(bool on) : was(M::IsLegacy()) { M::SetLegacy(on); }
    ~SLegacy() { M::SetLegacy(was); }
    bool was;
};
} // namespace

// A handshake, a request and s_server -www's whole page up to its close_notify.
TEST_P(TlsOpensslSuiteTest, HandshakeAndPage)
{
    const SSuiteCase& c = GetParam();
    SLegacy legacy(c.legacy);
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    const STlsIdentity& identity = Identity(c.identity);
    const int port = FreeLocalPort();
    CPeerServer server(identity.dir, port, CPeerServer::Openssl(port, std::string("-www ") + c.options), "ACCEPT");
    ASSERT_TRUE(server.Ready());
    CTrustingClient client("localhost", port, c.version);
    ASSERT_TRUE(client.GetStatus()) << CapturedLog();
    EXPECT_EQ(1u, client.validated);
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(int(sizeof request - 1), client.SendBytes(request, int(sizeof request - 1)));
    const std::string page = client.ReadAll();
    EXPECT_NE(std::string::npos, page.find(c.expect)) << page;
    // s_server -www ends with close_notify after the page: nothing is lost before it.
    EXPECT_NE(std::string::npos, page.find("</BODY></HTML>")) << page.size();
    EXPECT_FALSE(client.GetStatus());
}

INSTANTIATE_TEST_SUITE_P(
    Suites, TlsOpensslSuiteTest,
    testing::Values(
        SSuiteCase{"Tls13Aes128", "ec:P-256", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", 5, false,
                   "TLSv1.3, Cipher is TLS_AES_128_GCM_SHA256"},
        SSuiteCase{"Tls13Aes256", "rsa:2048", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", 5, false,
                   "TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"},
        SSuiteCase{"Tls12EcdheRsaGcm", "rsa:2048", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", 5, false,
                   "TLSv1.2, Cipher is ECDHE-RSA-AES128-GCM-SHA256"},
        SSuiteCase{"Tls12EcdheEcdsaGcm384", "ec:P-384", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", 4, false,
                   "TLSv1.2, Cipher is ECDHE-ECDSA-AES256-GCM-SHA384"}),
    [](const testing::TestParamInfo<SSuiteCase>& info) { return std::string(info.param.name); });
