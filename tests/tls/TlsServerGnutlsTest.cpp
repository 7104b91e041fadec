// Our server against gnutls-cli on 127.0.0.1: its priorities, the legacy suites with the
// switch, resumption, a refused rehandshake and client certificates; and each exchange with
// s_client captured on the loopback and dissected by tshark with the client's key log.

#include "tests/tls/TlsServerKit.h"
#include "tests/tls/TsharkCapture.h"

namespace
{
// A plain, case-sensitive search; an empty part is found in any text, so an empty expect would
// check nothing.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct SGnutlsCase
{
    const char* name;
    const char* certificate;
    const char* priority;
    bool legacy;
    int version;        // 0: refused
    const char* expect; // in gnutls-cli's output, or our page
};

std::ostream& operator<<(std::ostream& out, const SGnutlsCase& c)
{
    return out << c.name;
}

class TlsServerGnutlsTest : public testing::TestWithParam<SGnutlsCase>
{
};

// gnutls-cli's priorities name the versions, key exchanges and groups a case rests on, rather
// than what NORMAL holds in this GnuTLS.
#define GNUTLS_GROUPS ":-GROUP-ALL:+GROUP-SECP256R1:+GROUP-SECP384R1:+GROUP-SECP521R1:+GROUP-X25519:+GROUP-X448"
// GNUTLS_GROUPS opens with its own colon, so literal concatenation joins it to the list before it.
// -KX-ALL and the ECDHE entries bear on TLS 1.2, since TLS 1.3 suites name no key exchange.
#define GNUTLS_13_12 "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA" GNUTLS_GROUPS
#define GNUTLS_12 "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA" GNUTLS_GROUPS
// Sets no groups: a case adds GNUTLS_GROUPS, or clears the list and adds one group, as Tls13X448
// does, so that X448 is the one possible outcome.
#define GNUTLS_13 "NORMAL:-VERS-ALL:+VERS-TLS1.3"

// The NONE lists leave a single suite to agree on: 3DES-CBC, RSA and SHA1 under TLS 1.2 can only
// give TLS_RSA_WITH_3DES_EDE_CBC_SHA, which is then looked for in our page. Legacy3Des and
// Refuses3DesWithoutSwitch share certificate and priority and differ just in the switch, so the
// switch accounts for the refusal.
const SGnutlsCase kGnutlsCases[] = {
    {"Normal", "p256", GNUTLS_13_12, false, 5, "(TLS1.3-X.509)"},
    {"NormalRsa", "rsa2048", GNUTLS_13_12, false, 5, "(TLS1.3-X.509)"},
    {"Tls12", "p256", GNUTLS_12, false, 4, "(TLS1.2-X.509)"},
    {"Tls12Rsa", "rsa2048", GNUTLS_12, false, 4, "(TLS1.2-X.509)"},
    {"Tls13Aes128", "p256", GNUTLS_13 ":-CIPHER-ALL:+AES-128-GCM" GNUTLS_GROUPS, false, 5, "(AES-128-GCM)"},
    {"Tls13Secp384", "p256", GNUTLS_13 ":-GROUP-ALL:+GROUP-SECP384R1", false, 5, "(ECDHE-SECP384R1)"},
    {"Tls13X448", "p256", GNUTLS_13 ":-GROUP-ALL:+GROUP-X448", false, 5, "(ECDHE-X448)"},
    {"Legacy3Des", "rsa2048", "NONE:+VERS-TLS1.2:+3DES-CBC:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL:+CURVE-ALL", true,
     4, "suite=TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"LegacyRc4Sha", "rsa2048", "NONE:+VERS-TLS1.2:+ARCFOUR-128:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL:+CURVE-ALL",
     true, 4, "suite=TLS_RSA_WITH_RC4_128_SHA"},
    {"LegacyRc4Md5", "rsa2048", "NONE:+VERS-TLS1.2:+ARCFOUR-128:+RSA:+MD5:+COMP-NULL:+SIGN-ALL:+CURVE-ALL",
     true, 4, "suite=TLS_RSA_WITH_RC4_128_MD5"},
    {"LegacyTls10", "p256", "NORMAL:-VERS-ALL:+VERS-TLS1.0:+SHA1:-KX-ALL:+ECDHE-ECDSA" GNUTLS_GROUPS, true, 2,
     "(TLS1.0-X.509)"},
    {"RefusesTls10WithoutSwitch", "p256", "NORMAL:-VERS-ALL:+VERS-TLS1.0", false, 0, "Fatal error"},
    {"Refuses3DesWithoutSwitch", "rsa2048",
     "NONE:+VERS-TLS1.2:+3DES-CBC:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL:+CURVE-ALL", false, 0, "Fatal error"},
};

} // namespace

TEST_P(TlsServerGnutlsTest, HandshakeAndPage)
{
    const SGnutlsCase& c = GetParam();
    SLegacySwitch legacy(c.legacy);
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    // Declared before the server, which keeps the bare pointer: locals are destroyed in reverse
    // order, so the server's destructor joins its threads while the credentials still exist.
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials(c.certificate);
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    const std::string out = GnutlsClient(server.Port(), std::string("--priority ") + c.priority);
    // Serve records a connection whether or not its handshake succeeded, so a refused client
    // counts here too.
    ASSERT_TRUE(server.WaitForConnections(1)) << out;
    if (c.version == 0)
    {
        // Serve sends the page only after a completed handshake, so a missing version= shows the
        // refusal, and expect shows that gnutls-cli gave up as well.
        EXPECT_FALSE(Has(out, "version=")) << out;
        EXPECT_TRUE(Has(out, c.expect)) << out;
        return;
    }
    // The page line reads like "version=4 suite=TLS_RSA_WITH_RC4_128_SHA client=none"; the space
    // ends the match at the whole number.
    EXPECT_TRUE(Has(out, "version=" + std::to_string(c.version) + " ")) << out << CapturedLog();
    EXPECT_TRUE(Has(out, c.expect)) << out;
}

INSTANTIATE_TEST_SUITE_P(GnutlsClient, TlsServerGnutlsTest, testing::ValuesIn(kGnutlsCases),
                         [](const testing::TestParamInfo<SGnutlsCase>& info)
                         { return std::string(info.param.name); });

TEST(TlsServerGnutlsFlowTest, ResumesTls12BySessionId)
{
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    // --resume makes gnutls-cli connect, close and connect again with the saved session, so both
    // connections must reach the same server, whose sessions argument is left at true.
    const std::string out = GnutlsClient(server.Port(), "--resume --priority " GNUTLS_12);
    EXPECT_TRUE(Has(out, "This is a resumed session")) << out;
    CSecureSocket::SetTlsLogLevel(0);
}

TEST(TlsServerGnutlsFlowTest, RehandshakeIsRefused)
{
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    // Echo reads on until an error, so it is still there when the client asks for the new
    // handshake. It sends no page, which is why the wait below ends on the failure text and not on
    // version=.
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    const std::string out =
        GnutlsClient(server.Port(), "--rehandshake --priority " GNUTLS_12, "",
                     "ReHandshake has failed");
    EXPECT_TRUE(Has(out, "ReHandshake has failed")) << out;
    EXPECT_TRUE(CLogCapture::Contains("Renegotiation refused")) << out;
    CSecureSocket::SetTlsLogLevel(0);
}

TEST(TlsServerGnutlsFlowTest, ClientCertificate)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256", true);
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    for (const char* priority : {GNUTLS_13 GNUTLS_GROUPS, GNUTLS_12})
    {
        const std::string out =
            GnutlsClient(server.Port(), std::string("--priority ") + priority + " --x509certfile " +
                                            certkit::Path("client", ".chain.pem") + " --x509keyfile " +
                                            certkit::Path("client", ".key"));
        EXPECT_TRUE(Has(out, "cn=Timing Client")) << priority << out;
        const std::string refused =
            GnutlsClient(server.Port(), std::string("--priority ") + priority + " --x509certfile " +
                                            certkit::Path("clientunknown", ".chain.pem") + " --x509keyfile " +
                                            certkit::Path("clientunknown", ".key"));
        // A TLS 1.3 client can finish its side before the server has checked its certificate, so
        // the test rests on the page that never comes and not on the client's own handshake
        // report.
        EXPECT_FALSE(Has(refused, "version=")) << priority << refused;
    }
}

namespace
{
class TlsServerCaptureTest : public testing::TestWithParam<const char*>
{
};
} // namespace

// tshark reads every record of the exchange with s_client's key log: nothing malformed, the
// request in the clear.
TEST_P(TlsServerCaptureTest, TsharkDecodesTheExchange)
{
    CLoopbackCapture capture;
    ASSERT_FALSE(capture.Dir().empty());
    const std::string keys = capture.Dir() + "/keys.txt";
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    // Started after the server, which has no port before, and ahead of the client: without the
    // hello messages tshark could not tie the logged secrets to the connection.
    ASSERT_TRUE(capture.Start(server.Port()));
    // The doubled backslashes leave the escapes as text, which the shell's printf turns into CR
    // LF.
    const std::string out = OpensslClient(server.Port(), std::string(GetParam()) + " -keylogfile " + keys,
                                          "GET /capture HTTP/1.0\\r\\n\\r\\n");
    EXPECT_TRUE(Has(out, "version=")) << out;
    capture.Stop();
    const std::string all = capture.Read(keys, "-V 2>/dev/null");
    // The request and the page travel encrypted in opposite directions, so finding both shows that
    // the key log opened both.
    EXPECT_TRUE(Has(all, "GET /capture HTTP/1.0")) << capture.Read(keys, "2>&1");
    EXPECT_TRUE(Has(all, "version=")) << capture.Read(keys, "2>&1");
    EXPECT_TRUE(Has(all, "Finished"));
    // Empty output means that no packet matched the filter; stderr is dropped because a notice
    // from tshark would break the comparison.
    EXPECT_EQ("", capture.Read(keys, "-Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null"));
}

// A gtest name may not hold the dash of -tls1_3, so it is chosen by position: index 0 is Tls13,
// the rest Tls12. A third value would need a name of its own to stay unique.
INSTANTIATE_TEST_SUITE_P(Versions, TlsServerCaptureTest, testing::Values("-tls1_3", "-tls1_2"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.index == 0 ? "Tls13" : "Tls12"); });
