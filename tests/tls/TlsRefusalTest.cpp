#include "common/base/CSocketClient.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TlsSockets.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsMessageTestKit.h"
#include "tests/tls/TlsPeerKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A TLS client connection as the program makes one; true when it came up.
bool Connect(CSocketClient& client, const std::string& host, int port, int version)
{
    return client.Open(CString(host.c_str()), port, true, nullptr, 0, 1, false, 100, true, version);
}

// The first line of the text that starts with the beginning; empty when none does.
std::string LineOf(const std::string& text, const std::string& beginning)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(beginning, 0) == 0)
            return line;
    return std::string();
}

class CTlsSockets : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        RegisterTlsSockets();
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    }
    void TearDown() override { CSecureSocket::SetTrustFolder(CString()); }
};

struct SRefusal
{
    const char* certificate;
    const char* host;
    int version; // 5 TLS 1.3, 4 TLS 1.2
    const char* serverOptions;
    bool legacy;
    int alert;
    const char* reason; // in our log line
};

void PrintTo(const SRefusal& r, std::ostream* os)
{
    *os << r.certificate << " " << r.host << " v" << r.version;
}

const SRefusal refusals[] = {
    {"expired", "localhost", 5, "-tls1_3", false, 45, "certificate expired"},
    {"expired", "localhost", 4, "-tls1_2", false, 45, "certificate expired"},
    {"notyet", "localhost", 5, "-tls1_3", false, 45, "certificate not yet valid"},
    {"wronghost", "localhost", 5, "-tls1_3", false, 42, "host name mismatch"},
    {"wronghost", "localhost", 4, "-tls1_2", false, 42, "host name mismatch"},
    {"unknownca", "localhost", 5, "-tls1_3", false, 48, "unknown issuer"},
    {"unknownca", "localhost", 4, "-tls1_2", false, 48, "unknown issuer"},
    {"nocamid", "localhost", 5, "-tls1_3", false, 42, "issuer is not a CA"},
    {"wildcard", "localhost", 5, "-tls1_3", false, 42, "host name mismatch"},
    {"dnsonly", "127.0.0.1", 5, "-tls1_3", false, 42, "host name mismatch"},
    {"iponly", "localhost", 4, "-tls1_2", false, 42, "host name mismatch"},
    {"track", "localhost", 5, "-tls1_3", false, 48, "unknown issuer"},
    {"signonly", "localhost", 4, "-tls1_2 -cipher AES128-GCM-SHA256", true, 42, "key usage not allowed"},
};

class TlsRefusalTest : public CTlsSockets, public testing::WithParamInterface<SRefusal>
{
};
} // namespace

// The client answers a certificate it does not trust with the alert of its reason, which the
// server reports, and the connection never comes up.
TEST_P(TlsRefusalTest, RefusesWithTheAlertTheServerSees)
{
    const SRefusal& r = GetParam();
    const bool was = M::IsLegacy();
    M::SetLegacy(r.legacy);
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer(r.certificate, std::string(r.serverOptions) + " -msg")))
        << server.Output();
    CLogCapture log;
    CSocketClient client;
    EXPECT_FALSE(Connect(client, r.host, server.Port(), r.version));
    client.Close();
    M::SetLegacy(was);
    EXPECT_TRUE(server.WaitFor("SSL alert number " + std::to_string(r.alert))) << server.Output();
    EXPECT_TRUE(CLogCapture::ContainsAll({"not trusted", r.reason})) << CapturedLog();
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsRefusalTest, testing::ValuesIn(refusals));

struct SAccepted
{
    const char* certificate;
    const char* host;
    int version;
    const char* serverOptions;
    bool trackFolder;
};

void PrintTo(const SAccepted& a, std::ostream* os)
{
    *os << a.certificate << " " << a.host << " v" << a.version;
}

const SAccepted accepted[] = {
    {"p256", "localhost", 5, "-tls1_3", false},   {"p384", "127.0.0.1", 5, "-tls1_3", false},
    {"p521", "127.0.0.1", 4, "-tls1_2", false},   {"rsa4096", "localhost", 4, "-tls1_2", false},
    {"direct", "localhost", 4, "-tls1_2", false}, {"iponly", "127.0.0.1", 5, "-tls1_3", false},
    {"track", "localhost", 5, "-tls1_3", true},   {"track", "127.0.0.1", 4, "-tls1_2", true},
};

class TlsAcceptedTest : public CTlsSockets, public testing::WithParamInterface<SAccepted>
{
};

// The same path takes a chain it trusts: the connection comes up and carries a line.
TEST_P(TlsAcceptedTest, ConnectsAndCarriesALine)
{
    const SAccepted& a = GetParam();
    if (a.trackFolder)
        CSecureSocket::SetTrustFolder(CString(certkit::TrackFolder().c_str()));
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer(a.certificate, a.serverOptions))) << server.Output();
    CLogCapture log;
    CSocketClient client;
    ASSERT_TRUE(Connect(client, a.host, server.Port(), a.version)) << CapturedLog() << server.Output();
    EXPECT_TRUE(client.WriteLine(CString("lap 17 01:02.345")));
    EXPECT_TRUE(server.WaitFor("lap 17 01:02.345")) << server.Output();
    client.Close();
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsAcceptedTest, testing::ValuesIn(accepted));

namespace
{
// openssl s_server (TLS 1.2 and 1.3) behind a proxy that takes supported_versions out of every
// ClientHello, as a middlebox that knows only TLS 1.2 would: the server answers at TLS 1.2 with
// the downgrade sentinel in its random.
class TlsDowngradeTest : public CTlsSockets
{
protected:
    void SetUp() override
    {
        CTlsSockets::SetUp();
        ASSERT_TRUE(m_server.Start(OpensslServer("p256"))) << m_server.Output();
        ASSERT_TRUE(m_proxy.Start("/usr/bin/python3 -u " LW_TEST_DATA_DIR "/strip_versions_proxy.py {port} " +
                                  std::to_string(m_server.Port())))
            << m_proxy.Output();
    }

    // Our client through the proxy, asking for TLS 1.3; whether it came up.
    bool ConnectThroughProxy()
    {
        CSocketClient client;
        const bool up = Connect(client, "localhost", m_proxy.Port(), 5);
        client.Close();
        return up;
    }

    CPeerProcess m_server;
    CPeerProcess m_proxy;
};
} // namespace

TEST_F(TlsDowngradeTest, TheSentinelIsRefusedAsOpensslRefusesIt)
{
    // openssl's own client through the same proxy, as the reference.
    const std::string reference = CommandOutput(
        "echo | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(m_proxy.Port()) + " 2>&1");
    EXPECT_NE(reference.find("inappropriate fallback"), std::string::npos) << reference;
    EXPECT_TRUE(m_proxy.WaitFor("alert 1 client 2 47")) << m_proxy.Output();

    CLogCapture log;
    EXPECT_FALSE(ConnectThroughProxy());
    EXPECT_TRUE(m_proxy.WaitFor("alert 2 client 2 47")) << m_proxy.Output() << CapturedLog();
    const std::string seen = m_proxy.Output();
    EXPECT_NE(seen.find("hello 2 versions=1 scsv=0"), std::string::npos) << seen;
    EXPECT_NE(seen.find("serverhello 2 version=0303 sentinel=1"), std::string::npos) << seen;
    EXPECT_TRUE(m_server.WaitFor("SSL alert number 47")) << m_server.Output();
    EXPECT_TRUE(CLogCapture::Contains("Downgrade marker")) << CapturedLog();
}

// After the refused sentinel the client retries at the version the server answered with and says
// so with TLS_FALLBACK_SCSV, which a server that speaks TLS 1.3 refuses as an inappropriate
// fallback.
TEST_F(TlsDowngradeTest, TheRetryCarriesTheFallbackSuiteAndIsRefused)
{
    CLogCapture log;
    EXPECT_FALSE(ConnectThroughProxy());
    EXPECT_TRUE(m_proxy.WaitFor("alert 2 server 2 86")) << m_proxy.Output() << CapturedLog();
    const std::string seen = m_proxy.Output();
    EXPECT_NE(seen.find("alert 1 client 2 47"), std::string::npos) << seen;
    EXPECT_NE(LineOf(seen, "hello 2 ").find("scsv=1"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("hello 3 "), std::string::npos) << "one retry only\n" << seen;
    EXPECT_TRUE(m_server.WaitFor("inappropriate fallback")) << m_server.Output();
}

// A server that answers the hello with a handshake record of no bytes: our client refuses it at
// once, unexpected_message when it asked for TLS 1.3, decode_error when for TLS 1.2.
TEST(TlsEmptyRecordTest, ClientRefusesAnEmptyHandshakeRecordAtOnce)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start("/usr/bin/python3 -u " LW_TEST_DATA_DIR "/empty_record_server.py {port}"))
        << server.Output();
    CLogCapture log;
    const struct
    {
        int version;
        const char* printed; // by the server so far
    } cases[] = {{5, "alert 2 10\n"}, {4, "alert 2 10\nalert 2 50\n"}};
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), c.version);
        EXPECT_FALSE(client->GetStatus()) << c.version;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.version;
        EXPECT_TRUE(server.WaitFor(c.printed)) << c.version << "\n" << server.Output() << CapturedLog();
    }
    EXPECT_EQ("alert 2 10\nalert 2 50\n", server.Output());
    EXPECT_EQ(2, CLogCapture::Count("Empty handshake record refused"));
}
