// Our client against a small Python server whose TLS 1.3 ServerHello breaks a rule: a second
// extension of a type, or a key share that is no key of its group. The client answers with its
// alert in a plain record; the good shares beside them pass the client's reading.

#include "tests/tls/TlsPeerKit.h"

namespace
{
struct SHostileServer
{
    const char* name;
    const char* serverCase; // hostile_server.py's case
    int alert;              // 0: the ServerHello is taken
};

void PrintTo(const SHostileServer& c, std::ostream* os)
{
    *os << c.name;
}

const SHostileServer kHostileServers[] = {
    {"GoodX25519", "good-x25519", 0},
    {"GoodP256AfterRetry", "good-p256", 0},
    {"TwoSupportedVersions", "two-supported-versions", 47},
    {"TwoKeyShares", "two-key-shares", 47},
    {"TwoUnknown", "two-unknown", 47},
    {"X25519Zero", "x25519-zero", 47},
    {"X25519One", "x25519-one", 47},
    {"X25519MinusOne", "x25519-minus-one", 47},
    {"X25519Short", "x25519-short", 50},
    {"P256OffCurveAfterRetry", "p256-off-curve", 47},
    {"P256ZeroAfterRetry", "p256-zero", 47},
    {"P256ShortAfterRetry", "p256-short", 50},
};

class TlsClientHostileServerTest : public testing::TestWithParam<SHostileServer>
{
};
} // namespace

TEST_P(TlsClientHostileServerTest, RefusesTheServerHelloWithItsAlert)
{
    const SHostileServer& c = GetParam();
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    ForgetSessions();
    CPeerProcess server;
    ASSERT_TRUE(server.Start(
        std::string("/usr/bin/python3 -u " LW_TEST_DATA_DIR "/hostile_server.py {port} ") + c.serverCase))
        << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    EXPECT_FALSE(client->GetStatus());
    client.reset();
    CSecureSocket::SetTlsLogLevel(0);
    const bool retry = std::string(c.serverCase).find("p256") != std::string::npos;
    EXPECT_TRUE(server.WaitFor(retry ? "hello 2" : "hello 1")) << server.Output();
    if (c.alert == 0)
    {
        EXPECT_TRUE(CLogCapture::Contains("Selected cipherSuite = ")) << CapturedLog() << server.Output();
        EXPECT_TRUE(server.WaitFor("closed")) << server.Output();
        return;
    }
    EXPECT_TRUE(server.WaitFor("alert 2 " + std::to_string(c.alert) + "\n"))
        << server.Output() << CapturedLog();
    EXPECT_FALSE(CLogCapture::Contains("Selected cipherSuite = ")) << CapturedLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsClientHostileServerTest, testing::ValuesIn(kHostileServers),
                         [](const testing::TestParamInfo<SHostileServer>& info)
                         { return std::string(info.param.name); });
