/*
 * Tests the child-process wrapper and the certificate kit that the tests against real servers use.
 * One parameterized test starts each listed openssl or gnutls server, connects to it with
 * openssl's client and stops it again. Two more run a server that ends at once and a small script
 * that answers over its input and output.
 */
#include "tests/tls/PeerProcess.h"
#include "tests/tls/TlsTestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct SServer
{
    const char* name;
    std::string (*command)(const std::string&, const std::string&);
    const char* certificate;
    const char* options;
};

void PrintTo(const SServer& s, std::ostream* os)
{
    *os << s.name << " " << s.certificate;
}

const SServer servers[] = {
    {"openssl", &OpensslServer, "p256", "-tls1_3"},
    {"openssl", &OpensslServer, "rsa4096", "-tls1_2"},
    {"openssl", &OpensslServer, "track", ""},
    {"gnutls", &GnutlsServer, "p384", "--echo"},
    {"gnutls", &GnutlsServer, "rsa2048", "--echo --priority NORMAL:-VERS-ALL:+VERS-TLS1.2"},
};

class TlsPeerProcessTest : public testing::TestWithParam<SServer>
{
};
} // namespace

// The kit's chains serve as they are meant to: openssl's own client accepts them for localhost
// with the kit's authority (the track certificate with itself) and nothing else.
TEST_P(TlsPeerProcessTest, ServesTheKitsChainOnAFreePort)
{
    const SServer& s = GetParam();
    ASSERT_FALSE(certkit::Folder().empty());
    CPeerProcess server;
    ASSERT_TRUE(server.Start(s.command(s.certificate, s.options))) << server.Output();
    EXPECT_TRUE(CPeerProcess::Listening(server.Port()));
    const std::string anchors =
        std::string(s.certificate) == "track" ? certkit::Path("track") : certkit::Path("ca");
    // The echo ends the client's input, so it leaves after the handshake, and timeout bounds the
    // wait. With -verify_return_error a bad chain ends the handshake, and 2>&1 brings the reason
    // into the failure's message.
    const std::string out = CommandOutput(
        "echo | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(server.Port()) +
        " -CAfile " + anchors + " -verify_hostname localhost -verify_return_error 2>&1");
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
    EXPECT_TRUE(server.Running());
    server.Stop();
    EXPECT_FALSE(server.Running());
}

INSTANTIATE_TEST_SUITE_P(Peers, TlsPeerProcessTest, testing::ValuesIn(servers));

TEST(TlsPeerProcessTest, AServerThatEndsAtOnceIsReportedWithItsOutput)
{
    CPeerProcess server;
    // openssl can't load this certificate and exits before it listens, so Start must fail. Its
    // error names the path, which the last check looks for.
    EXPECT_FALSE(server.Start("openssl s_server -accept 127.0.0.1:{port} -cert /nonexistent.pem"));
    EXPECT_FALSE(server.Running());
    EXPECT_NE(server.Output().find("nonexistent"), std::string::npos) << server.Output();
}

TEST(TlsPeerProcessTest, TakesInputAndShowsOutput)
{
    CPeerProcess server;
    // The -u switch keeps Python from buffering its output, so "ready" arrives while the script
    // still waits for a line. After that one line it ends by itself with status 0.
    ASSERT_TRUE(server.Start("/usr/bin/python3 -u -c \"import socket,sys; s=socket.socket(); "
                             "s.bind(('127.0.0.1', {port})); s.listen(); print('ready'); "
                             "print('got', sys.stdin.readline().strip())\""))
        << server.Output();
    EXPECT_TRUE(server.WaitFor("ready"));
    EXPECT_TRUE(server.Send("hello\n"));
    EXPECT_TRUE(server.WaitFor("got hello")) << server.Output();
    EXPECT_TRUE(server.WaitForExit());
    EXPECT_EQ(server.ExitStatus(), 0);
}
