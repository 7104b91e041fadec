// Our client's handshake flows against s_server on 127.0.0.1: resumption by session id and by
// ticket with the cache rules, KeyUpdate during a download, refused renegotiation, client
// certificates, and a server that speaks no TLS.

#include "common/base/CFile.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "tests/tls/TlsPeerKit.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// s_server -www's page for one connection of a new client: its line "New, ..." or "Reused, ...".
std::string PageOf(int port, int version, CSecureSocketCredentials* credentials = nullptr)
{
    std::unique_ptr<CSecureSocket> client = ConnectTo(port, version, credentials);
    if (!client->GetStatus())
        return "no connection";
    client->SendBytes("GET / HTTP/1.0\r\n\r\n", 18);
    return ReadAll(*client);
}

std::string FileText(const std::string& path)
{
    const CByteArray bytes = LoadFile(CString(path.c_str()));
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The credentials of a certificate of the kit.
std::unique_ptr<CSecureSocketCredentials> KitCredentials(const std::string& name)
{
    const std::string der = certkit::Folder() + "/" + name + ".client.der";
    std::system(
        ("openssl pkcs8 -topk8 -nocrypt -in " + certkit::Path(name, ".key") + " -outform DER -out " + der)
            .c_str());
    CKeyPair key;
    key.Import(LoadFile(CString(der.c_str())));
    return std::unique_ptr<CSecureSocketCredentials>(
        new CSecureSocketCredentials(key, certkit::Certificates(certkit::Path(name)).data[0]));
}

class TlsClientFlowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TrustTestRoot();
        ForgetSessions();
        CSecureSocket::SetTlsLogLevel(1);
    }
    void TearDown() override { CSecureSocket::SetTlsLogLevel(0); }

    CLogCapture capture;
};
} // namespace

TEST_F(TlsClientFlowTest, ResumesBySessionId)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www -tls1_2 -no_ticket"))) << server.Output();
    EXPECT_TRUE(Has(PageOf(server.Port(), 5), "New, TLSv1.2"));
    EXPECT_EQ(1u, ClientSessionCache().GetCount());
    EXPECT_TRUE(Has(PageOf(server.Port(), 5), "Reused, TLSv1.2")) << CapturedLog();
    EXPECT_TRUE(Has(CapturedLog(), "Server uses stored session"));
    EXPECT_EQ(1u, ClientSessionCache().GetCount());
}

// A server that no longer knows the session: a full handshake, and the entry replaced.
TEST_F(TlsClientFlowTest, ForgottenSessionIsReplaced)
{
    {
        CPeerProcess first;
        ASSERT_TRUE(first.Start(OpensslServer("rsa2048", "-www -tls1_2 -no_ticket"))) << first.Output();
        EXPECT_TRUE(Has(PageOf(first.Port(), 4), "New, TLSv1.2"));
    }
    CSecureSocketMessages::CStoredSession before;
    ASSERT_TRUE(FindSession(ClientSessionCache(), CString("localhost"), before));
    CPeerProcess second;
    ASSERT_TRUE(second.Start(OpensslServer("p256", "-www -tls1_2 -no_ticket"))) << second.Output();
    EXPECT_TRUE(Has(PageOf(second.Port(), 4), "New, TLSv1.2")) << CapturedLog();
    EXPECT_TRUE(Has(CapturedLog(), "Restored session not used; remove old"));
    CSecureSocketMessages::CStoredSession after;
    ASSERT_TRUE(FindSession(ClientSessionCache(), CString("localhost"), after));
    EXPECT_FALSE(before.sessionId == after.sessionId);
}

TEST_F(TlsClientFlowTest, StoresNothingWhenAskedNotTo)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www -tls1_2 -no_ticket"))) << server.Output();
    CSecureSocket client(CString("localhost"), server.Port(), nullptr, false, 0, 4, 0, false);
    ASSERT_TRUE(client.GetStatus());
    EXPECT_EQ(0u, ClientSessionCache().GetCount());
}

TEST_F(TlsClientFlowTest, ResumesByTicketUnderTls13)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www -tls1_3"))) << server.Output();
    EXPECT_TRUE(Has(PageOf(server.Port(), 5), "New, TLSv1.3"));
    EXPECT_TRUE(Has(PageOf(server.Port(), 5), "Reused, TLSv1.3")) << CapturedLog();
    EXPECT_TRUE(Has(CapturedLog(), "0-RTT: Session resumption"));
}

TEST_F(TlsClientFlowTest, NoTicketsMeansFullHandshakes)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www -tls1_3 -num_tickets 0"))) << server.Output();
    EXPECT_TRUE(Has(PageOf(server.Port(), 5), "New, TLSv1.3"));
    EXPECT_TRUE(Has(PageOf(server.Port(), 5), "New, TLSv1.3"));
    EXPECT_FALSE(Has(CapturedLog(), "Using sessionTicket"));
}

// A ticket the server cannot open: a full handshake all the same.
TEST_F(TlsClientFlowTest, RefusedTicketFallsBackToAFullHandshake)
{
    {
        CPeerProcess first;
        ASSERT_TRUE(first.Start(OpensslServer("p256", "-www -tls1_3"))) << first.Output();
        EXPECT_TRUE(Has(PageOf(first.Port(), 5), "New, TLSv1.3"));
    }
    CPeerProcess second;
    ASSERT_TRUE(second.Start(OpensslServer("p256", "-www -tls1_3"))) << second.Output();
    EXPECT_TRUE(Has(PageOf(second.Port(), 5), "New, TLSv1.3")) << CapturedLog();
    EXPECT_TRUE(Has(CapturedLog(), "0-RTT -> 1-RTT: Server didn't shared key"));
}

// An address in place of a name: no server_name, and no ticket is filed.
TEST_F(TlsClientFlowTest, AddressConnectionsFileNoTickets)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www -tls1_3"))) << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5, nullptr, 0, "127.0.0.1");
    ASSERT_TRUE(client->GetStatus()) << CapturedLog();
    client->SendBytes("GET / HTTP/1.0\r\n\r\n", 18);
    EXPECT_TRUE(Has(ReadAll(*client), "New, TLSv1.3"));
    EXPECT_EQ(0u, ClientTicketStore().GetCount());
}

struct SClientAuthCase
{
    const char* name;
    const char* certificate; // ours, of the kit; empty for none
    const char* options;
    bool connects;
};

class TlsClientAuthTest : public testing::TestWithParam<SClientAuthCase>
{
};

TEST_P(TlsClientAuthTest, AnswersTheCertificateRequest)
{
    const SClientAuthCase& c = GetParam();
    TrustTestRoot();
    ForgetSessions();
    CLogCapture capture;
    CPeerProcess server;
    ASSERT_TRUE(server.Start(
        OpensslServer("p256", std::string("-www -CAfile ") + certkit::Path("ca") + " " + c.options)))
        << server.Output();
    std::unique_ptr<CSecureSocketCredentials> credentials;
    if (*c.certificate)
        credentials = KitCredentials(c.certificate);
    const std::string page = PageOf(server.Port(), 5, credentials.get());
    if (!c.connects)
    {
        EXPECT_FALSE(Has(page, "</BODY></HTML>")) << page;
        return;
    }
    EXPECT_TRUE(Has(page, "</BODY></HTML>")) << page << CapturedLog() << server.Output();
    EXPECT_EQ(*c.certificate != 0, !Has(page, "no client certificate available")) << page;
}

INSTANTIATE_TEST_SUITE_P(Kit, TlsClientAuthTest,
                         testing::Values(SClientAuthCase{"Tls13Ecdsa", "p384", "-tls1_3 -Verify 1", true},
                                         SClientAuthCase{"Tls13Rsa", "rsa2048", "-tls1_3 -Verify 1", true},
                                         SClientAuthCase{"Tls12Ecdsa", "p256", "-tls1_2 -Verify 1", true},
                                         SClientAuthCase{"Tls12Rsa", "rsa2048", "-tls1_2 -Verify 1", true},
                                         SClientAuthCase{"Tls13NoneOptional", "", "-tls1_3 -verify 1", true},
                                         SClientAuthCase{"Tls12NoneOptional", "", "-tls1_2 -verify 1", true},
                                         SClientAuthCase{"Tls13NoneRequired", "", "-tls1_3 -Verify 1",
                                                         false}),
                         [](const testing::TestParamInfo<SClientAuthCase>& info)
                         { return std::string(info.param.name); });

// "k" and "K" on s_server's input during a download: every byte arrives, and the update our
// side is asked for goes out (s_server's -msg shows it coming in).
TEST_F(TlsClientFlowTest, KeyUpdateDuringADownloadLosesNothing)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-tls1_3 -msg"))) << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    ASSERT_TRUE(client->GetStatus()) << CapturedLog();
    const std::string line = std::string(999, 'x') + "\n";
    std::string expected;
    std::string received;
    auto send = [&](int lines)
    {
        std::string block;
        for (int k = 0; k < lines; ++k)
            block += line;
        expected += block;
        server.Send(block);
        received += ReadAll(*client, expected.size() - received.size());
    };
    // s_server takes a command from the start of what it reads from its input and drops the
    // rest of that read: more data goes only once the update it made is out.
    auto updatesSent = [&]()
    {
        const std::string out = server.Output();
        int n = 0;
        for (size_t at = out.find(">>> TLS 1.3, Handshake [length 0005], KeyUpdate"); at != std::string::npos;
             at = out.find(">>> TLS 1.3, Handshake [length 0005], KeyUpdate", at + 1))
            ++n;
        return n;
    };
    auto command = [&](const char* text, int updates)
    {
        server.Send(text);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (updatesSent() < updates && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return updatesSent() == updates;
    };
    send(350);
    ASSERT_TRUE(command("K\n", 1)) << server.Output();
    send(350);
    ASSERT_TRUE(command("k\n", 2)) << server.Output();
    send(350);
    EXPECT_EQ(expected.size(), received.size());
    EXPECT_TRUE(expected == received);
    // Ours, answering the request: s_server shows what it receives with "<<<".
    EXPECT_TRUE(server.WaitFor("<<< TLS 1.3, Handshake [length 0005], KeyUpdate")) << server.Output();
    EXPECT_TRUE(Has(CapturedLog(), "KeyUpdate received"));
}

// "R" on a TLS 1.2 s_server: its HelloRequest is answered with a warning no_renegotiation.
TEST_F(TlsClientFlowTest, RenegotiationIsRefusedWithAWarning)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-tls1_2 -msg"))) << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 4);
    ASSERT_TRUE(client->GetStatus()) << CapturedLog();
    client->SetTimeOut(300);
    server.Send("R\n");
    ASSERT_TRUE(server.WaitFor("HelloRequest")) << server.Output();
    char byte = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Has(server.Output(), "no_renegotiation") && std::chrono::steady_clock::now() < until)
        client->ReceiveBytes(&byte, 1);
    EXPECT_TRUE(server.WaitFor("Alert [length 0002], warning no_renegotiation")) << server.Output();
    // s_server itself ends a renegotiation it cannot have with handshake_failure.
    EXPECT_TRUE(Has(CapturedLog(), "Renegotiation refused"));
}

// A server that answers in another protocol ends the handshake at once, not after the reads'
// time-outs.
TEST_F(TlsClientFlowTest, NonTlsServerEndsTheHandshakeAtOnce)
{
    CPeerProcess server;
    ASSERT_TRUE(
        server.Start("/usr/bin/python3 -c \"import socket\ns=socket.socket()\n"
                     "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                     "s.bind(('127.0.0.1',{port}))\ns.listen(1)\nc,a=s.accept()\n"
                     "c.sendall(b'220 mail.example ESMTP ready\\r\\n')\nimport time\ntime.sleep(30)\"",
                     20000))
        << server.Output();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(client->GetStatus());
    // Well under the handshake's deadline, which a client that waited for a record would reach.
    EXPECT_LT(took, std::chrono::milliseconds(CSecureSocket::kHandshakeDeadline / 3));
    EXPECT_TRUE(Has(CapturedLog(), "Failed to read version")) << CapturedLog();
}

namespace
{
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

// A lower version in the ServerHello and then a failure: one new connection at that version,
// offering TLS_FALLBACK_SCSV; it fails the same way and the client stops there.
TEST_F(TlsClientFlowTest, FallsBackOnceToTheServersVersion)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("unknownca", "-tls1_2 -msg"))) << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    EXPECT_FALSE(client->GetStatus());
    EXPECT_TRUE(Has(CapturedLog(), "Fall back to protocol version 4")) << CapturedLog();
    EXPECT_TRUE(server.WaitFor("unknown ca"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count(server.Output(), "ClientHello") < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(2, Count(server.Output(), "ClientHello")) << server.Output();
    // The second hello's suites end with the signal (s_server's -msg dump of its bytes).
    EXPECT_TRUE(Has(server.Output(), "56 00")) << server.Output();
}

TEST_F(TlsClientFlowTest, NoFallbackWhenTheVersionAskedFails)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("unknownca", "-tls1_3 -msg"))) << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    EXPECT_FALSE(client->GetStatus());
    EXPECT_TRUE(server.WaitFor("unknown ca"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, Count(server.Output(), "ClientHello")) << server.Output();
    EXPECT_FALSE(Has(CapturedLog(), "Fall back"));
}

// Below the lowest version enabled there is no fallback: a TLS 1.1 server is refused.
TEST_F(TlsClientFlowTest, NoFallbackBelowTheEnabledVersions)
{
    SLegacySwitch legacy(false);
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("rsa2048", "-tls1_1 -cipher DEFAULT@SECLEVEL=0 -msg")))
        << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    EXPECT_FALSE(client->GetStatus());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, Count(server.Output(), "ClientHello")) << server.Output();
}

// A download much larger than the socket's receive ring, read more slowly than it comes: every
// byte arrives.
TEST_F(TlsClientFlowTest, LargeDownloadLosesNothing)
{
    CSecureSocket::SetTlsLogLevel(0);
    const std::string dir = certkit::Folder() + "/www";
    ASSERT_EQ(
        0, std::system(("mkdir -p " + dir + " && head -c 20000000 /dev/urandom > " + dir + "/big").c_str()));
    CPeerProcess server;
    ASSERT_TRUE(
        server.Start("/bin/sh -c 'cd " + dir + " && exec " + OpensslServer("p256", "-WWW -tls1_3") + "'"))
        << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    ASSERT_TRUE(client->GetStatus());
    client->SendBytes("GET /big HTTP/1.0\r\n\r\n", 21);
    // Let the connection fill up first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string all = ReadAll(*client);
    const size_t body = all.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body);
    const std::string expected = FileText(dir + "/big");
    EXPECT_EQ(expected.size(), all.size() - body - 4);
    EXPECT_TRUE(all.compare(body + 4, std::string::npos, expected) == 0);
}

// Reconnect: a new connection to the same server and a new handshake.
TEST_F(TlsClientFlowTest, ReconnectHandshakesAgain)
{
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www -tls1_3"))) << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
    ASSERT_TRUE(client->GetStatus());
    client->CloseSession();
    client->CloseSocket();
    EXPECT_FALSE(client->GetStatus());
    ASSERT_TRUE(client->Reconnect()) << CapturedLog();
    client->SetTimeOut(10000);
    client->SendBytes("GET / HTTP/1.0\r\n\r\n", 18);
    EXPECT_TRUE(Has(ReadAll(*client), "TLSv1.3"));
}
