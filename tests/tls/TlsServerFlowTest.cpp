// Our server's handshake flows on 127.0.0.1: resumption by session id, client certificates
// against the credentials' authorities, key updates and refused renegotiation while data flows,
// our own client at every version, and a handshake that waits for the owner's first byte
// operation.

#include "tests/tls/TlsServerKit.h"

#include <unistd.h>

namespace
{
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part)
{
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Gives each test an empty session store, a log detailed enough to search and a folder for session
// files.
class TlsServerFlowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TrustTestRoot();
        // Sessions left by an earlier test could be resumed where a test expects a new one.
        ForgetSessions();
        CSecureSocket::SetTlsLogLevel(1);
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/lw_tls_flow_XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
    }
    void TearDown() override
    {
        CSecureSocket::SetTlsLogLevel(0);
        std::system(("rm -rf " + dir).c_str());
    }

    // A member, so it is in place before SetUp and also catches what the set-up logs.
    CLogCapture capture;
    std::string dir;
};
} // namespace

TEST_F(TlsServerFlowTest, ResumesBySessionId)
{
    // The server gets a bare pointer. Declared first, the credentials are destroyed last and
    // outlive the server that uses them.
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    const std::string session = dir + "/session.pem";
    const std::string first = OpensslClient(server.Port(), "-tls1_2 -sess_out " + session);
    EXPECT_TRUE(Has(first, "New, TLSv1.2")) << first;
    // No NewSessionTicket before TLS 1.3: resumption goes by the session id.
    EXPECT_FALSE(Has(first, "TLS session ticket lifetime hint")) << first;
    // Offers the session the first call saved. The resumption is then checked from both ends:
    // s_client's "Reused" and the server's own log line. The 4 in the page is TLS 1.2.
    const std::string second = OpensslClient(server.Port(), "-tls1_2 -sess_in " + session);
    EXPECT_TRUE(Has(second, "Reused, TLSv1.2")) << second << CapturedLog();
    EXPECT_TRUE(Has(second, "version=4 ")) << second;
    EXPECT_TRUE(Has(CapturedLog(), "This is restored session"));
}

TEST_F(TlsServerFlowTest, ReconnectReusesTheSession)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    const std::string out = OpensslClient(server.Port(), "-tls1_2 -no_ticket -reconnect");
    // s_client connects once and then five more times with -reconnect, so five means that each of
    // the later connections was resumed.
    EXPECT_EQ(5u, Count(out, "Reused, TLSv1.2")) << out;
    EXPECT_TRUE(Has(out, "version=4 ")) << out;
}

// A listener without the session cache stores nothing: the second connection is new again.
TEST_F(TlsServerFlowTest, WithoutSessionCacheNothingIsResumed)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    // The last argument turns the session cache off.
    CTestTlsServer server(credentials.get(), CTestTlsServer::Page, false);
    ASSERT_TRUE(server.Start());
    const std::string session = dir + "/session.pem";
    OpensslClient(server.Port(), "-tls1_2 -sess_out " + session);
    // The client still offers its old session id. The server must answer with a full handshake,
    // not with a failure.
    const std::string second = OpensslClient(server.Port(), "-tls1_2 -sess_in " + session);
    EXPECT_TRUE(Has(second, "New, TLSv1.2")) << second;
    EXPECT_TRUE(Has(CapturedLog(), "Restored sessions not supported; Do not store this session"));
}

// A session of TLS 1.2 is not resumed at another version: a full handshake at the new one.
TEST_F(TlsServerFlowTest, SessionIsResumedOnlyAtItsVersion)
{
    // The second connection is TLS 1.1, which goes with the legacy switch, as do the rows below
    // version 4 in kOwnCases.
    SLegacySwitch legacy(true);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    const std::string session = dir + "/session.pem";
    OpensslClient(server.Port(), "-tls1_2 -sess_out " + session);
    // Newer openssl releases do not offer TLS 1.1 above security level 0, so without the cipher
    // option the client could give up before the server is tested.
    const std::string second =
        OpensslClient(server.Port(), "-tls1_1 -cipher DEFAULT@SECLEVEL=0 -sess_in " + session);
    // Version 3 is TLS 1.1. This check is needed beside the next one, because a connection that
    // failed would not print "Reused," either.
    EXPECT_TRUE(Has(second, "version=3 ")) << second;
    EXPECT_FALSE(Has(second, "Reused,")) << second;
}

namespace
{
// One s_client run: what it offers, whether the server asks, and the text that must turn up in its
// output.
struct SClientCertificateCase
{
    const char* name;
    const char* version;     // s_client's option
    const char* certificate; // of the kit; empty: none
    bool request;
    const char* expect; // in the page, or the alert s_client reports
};

// Makes GoogleTest print the row's name in place of its bytes.
std::ostream& operator<<(std::ostream& out, const SClientCertificateCase& c)
{
    return out << c.name;
}

class TlsServerClientCertificateTest : public testing::TestWithParam<SClientCertificateCase>
{
};

// An untrusted, an expired and a missing certificate all end in the same alert, unlike the client
// side, which tells unknown and expired apart. In the NotRequested rows the client has a
// certificate at hand, yet the page says none, since a client sends one only when asked.
const SClientCertificateCase kClientCases[] = {
    {"Tls13Trusted", "-tls1_3", "client", true, "cn=Timing Client"},
    {"Tls13TrustedRsa", "-tls1_3", "clientrsa", true, "cn=Timing RSA Client"},
    {"Tls13Untrusted", "-tls1_3", "clientunknown", true, "alert bad certificate"},
    {"Tls13Expired", "-tls1_3", "clientexpired", true, "alert bad certificate"},
    {"Tls13None", "-tls1_3", "", true, "alert bad certificate"},
    {"Tls13NotRequested", "-tls1_3", "client", false, "client=none"},
    {"Tls12Trusted", "-tls1_2", "client", true, "cn=Timing Client"},
    {"Tls12TrustedRsa", "-tls1_2", "clientrsa", true, "cn=Timing RSA Client"},
    {"Tls12Untrusted", "-tls1_2", "clientunknown", true, "alert bad certificate"},
    {"Tls12Expired", "-tls1_2", "clientexpired", true, "alert bad certificate"},
    {"Tls12None", "-tls1_2", "", true, "alert bad certificate"},
    {"Tls12NotRequested", "-tls1_2", "client", false, "client=none"},
};
} // namespace

TEST_P(TlsServerClientCertificateTest, AgainstTheAuthorities)
{
    const SClientCertificateCase& c = GetParam();
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048", c.request);
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    std::string options = c.version;
    // With no certificate named, s_client gets no options for one and answers a request with an
    // empty list. -cert_chain adds the issuers the server needs to reach its authority.
    if (*c.certificate)
        options += " -cert " + certkit::Path(c.certificate) + " -key " +
                   certkit::Path(c.certificate, ".key") + " -cert_chain " +
                   certkit::Path(c.certificate, ".issuers.pem");
    // Under TLS 1.3 the client finishes its side before the server has judged the certificate, so
    // a refusal may come after s_client reports a connection. The whole output is searched for
    // that reason.
    const std::string out = OpensslClient(server.Port(), options);
    EXPECT_TRUE(Has(out, c.expect)) << out << CapturedLog();
    // The server works in its own time, so its record of the connection may come after s_client
    // has ended.
    ASSERT_TRUE(server.WaitForConnections(1));
    if (Has(c.expect, "alert"))
        EXPECT_FALSE(server.Connections()[0].handshake);
}

// The name becomes part of the test's name, so each row needs its own, made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(OpensslClient, TlsServerClientCertificateTest, testing::ValuesIn(kClientCases),
                         [](const testing::TestParamInfo<SClientCertificateCase>& info)
                         { return std::string(info.param.name); });

// Credentials that trust no authority accept no client certificate, and say why once.
TEST_F(TlsServerFlowTest, NoAuthoritiesRefuseEveryClientCertificate)
{
    // The second argument asks for a client certificate, the third leaves the authorities out.
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256", true, false);
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    const std::string options =
        "-tls1_2 -cert " + certkit::Path("client") + " -key " + certkit::Path("client", ".key");
    EXPECT_TRUE(Has(OpensslClient(server.Port(), options), "alert bad certificate"));
    EXPECT_TRUE(Has(OpensslClient(server.Port(), options), "alert bad certificate"));
    // Both connections use the same credentials and both are refused, but the reason is logged for
    // the first alone.
    EXPECT_EQ(1u, Count(CapturedLog(), "No trusted certificates for client certificates"));
}

// "k" and "K" on s_client's input send a KeyUpdate while data flows both ways.
TEST_F(TlsServerFlowTest, KeyUpdatesWhileDataFlows)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    CPeerProcess client;
    // The {port} in the command stands for the port passed as the second argument.
    ASSERT_TRUE(client.Run(
        "openssl s_client -connect 127.0.0.1:{port} -tls1_3 -CAfile " + certkit::Path("ca"), server.Port()));
    // s_client prints this line after its handshake; input sent from here on meets an open
    // connection.
    ASSERT_TRUE(client.WaitFor("Verify return code: 0 (ok)")) << client.Output();
    // Each line is read on its own: s_client takes a read that starts with "k" as the command.
    const char* lines[] = {"one\n", "k\n", "two\n", "K\n", "three\n"};
    size_t updates = 0;
    for (const char* line : lines)
    {
        ASSERT_TRUE(client.Send(line));
        // Data lines are waited for until the echo is back, which also keeps the next line out of
        // the same read. The line break in front makes the echo match only at the start of a line.
        if (line[0] != 'k' && line[0] != 'K')
        {
            ASSERT_TRUE(client.WaitFor(std::string("\n") + line)) << client.Output() << CapturedLog();
            continue;
        }
        ++updates;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Counts the notices because a simple wait would be met at once by the earlier one: after
        // "k" one is needed, after "K" two. It polls every 10 milliseconds and gives up after 20
        // seconds.
        while (Count(client.Output(), "KEYUPDATE") < updates && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(updates, Count(client.Output(), "KEYUPDATE")) << client.Output();
    }
    client.Stop();
    ASSERT_TRUE(server.WaitForConnections(1));
    // The commands are not sent as data, so just the three lines arrive. "two" and "three" each
    // follow a change of keys, so they show that the server reads with the new ones.
    EXPECT_EQ("one\ntwo\nthree\n", server.Connections()[0].received);
    // The 0 comes from "k", which changes the client's keys alone; the 1 comes from "K", which
    // also asks the server to change its own.
    EXPECT_TRUE(Has(CapturedLog(), "KeyUpdate received, update requested: 0")) << CapturedLog();
    EXPECT_TRUE(Has(CapturedLog(), "KeyUpdate received, update requested: 1")) << CapturedLog();
}

// "R" asks for a new handshake: refused with a warning no_renegotiation.
TEST_F(TlsServerFlowTest, RenegotiationIsRefused)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    CPeerProcess client;
    // Fixed to TLS 1.2, because TLS 1.3 has no renegotiation to ask for.
    ASSERT_TRUE(client.Run(
        "openssl s_client -connect 127.0.0.1:{port} -tls1_2 -CAfile " + certkit::Path("ca"), server.Port()));
    ASSERT_TRUE(client.WaitFor("Verify return code: 0 (ok)")) << client.Output();
    ASSERT_TRUE(client.Send("one\n"));
    // The echo shows the connection open and in use before the new handshake is requested.
    ASSERT_TRUE(client.WaitFor("\none\n")) << client.Output();
    ASSERT_TRUE(client.Send("R\n"));
    EXPECT_TRUE(client.WaitFor("no renegotiation")) << client.Output() << CapturedLog();
    client.Stop();
    EXPECT_TRUE(Has(CapturedLog(), "-------- REQUEST RENEGOTIATION BY CLIENT --------"));
    EXPECT_TRUE(Has(CapturedLog(), "Renegotiation refused"));
}

namespace
{
// One version with one server certificate. Versions run from 1 for SSL 3.0 to 5 for TLS 1.3, and
// those below 4 need legacy set.
struct SOwnClientCase
{
    const char* name;
    const char* certificate;
    int version;
    bool legacy;
};

class TlsServerOwnClientTest : public testing::TestWithParam<SOwnClientCase>
{
};

const SOwnClientCase kOwnCases[] = {
    {"Tls13Ecdsa", "p256", 5, false},  {"Tls13Rsa", "rsa2048", 5, false}, {"Tls12Ecdsa", "p384", 4, false},
    {"Tls12Rsa", "rsa2048", 4, false}, {"Tls11", "p256", 3, true},        {"Tls10", "rsa2048", 2, true},
    {"Ssl30", "rsa2048", 1, true},     {"Ssl30Ecdsa", "p256", 1, true},
};
} // namespace

// Our client against our server, and the second connection of TLS 1.2 and below resumed.
TEST_P(TlsServerOwnClientTest, HandshakeBytesAndResumption)
{
    // This fixture has no SetUp, so the test prepares the log, the trusted root and the session
    // store itself.
    const SOwnClientCase& c = GetParam();
    SLegacySwitch legacy(c.legacy);
    CLogCapture capture;
    TrustTestRoot();
    // With the store empty at the start, a restored session in the log can only be the one the
    // first round left.
    ForgetSessions();
    CSecureSocket::SetTlsLogLevel(1);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials(c.certificate);
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), c.version);
        ASSERT_TRUE(client->GetStatus()) << CapturedLog();
        EXPECT_EQ(c.version, client->GetCipherSpec().version.value);
        // 40000 bytes do not fit into two TLS records of 16384, so data must be split and joined
        // in both directions. The letter changes from a to b, so bytes of the first round cannot
        // pass for those of the second.
        const std::string data(40000, char('a' + round));
        ASSERT_EQ(int(data.size()), client->SendBytes(data.data(), int(data.size())));
        EXPECT_EQ(data, ReadAll(*client, data.size()));
        client->CloseSession();
    }
    // The server's list is filled by its own side, so both entries are waited for before the
    // second is read.
    ASSERT_TRUE(server.WaitForConnections(2));
    EXPECT_EQ(c.version, server.Connections()[1].version);
    CSecureSocket::SetTlsLogLevel(0);
    // TLS 1.3 is left out, since there the old resumption by session id no longer exists.
    if (c.version < 5)
        EXPECT_TRUE(Has(CapturedLog(), "This is restored session")) << CapturedLog();
}

INSTANTIATE_TEST_SUITE_P(OwnClient, TlsServerOwnClientTest, testing::ValuesIn(kOwnCases),
                         [](const testing::TestParamInfo<SOwnClientCase>& info)
                         { return std::string(info.param.name); });

// The accepted socket reads and writes nothing until its owner's first byte operation: status,
// time-out and kind come at once, with no handshake begun.
TEST_F(TlsServerFlowTest, HandshakeWaitsForTheFirstByteOperation)
{
    RegisterTlsSockets();
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CSocket listener(0);
    listener.SetServerOptions(credentials.get(), true, 0);
    ASSERT_TRUE(listener.Listen(4));
    // A plain socket that sends no ClientHello. Bytes it receives or a handshake in the log could
    // therefore only come from the accepted side acting too early.
    std::unique_ptr<CSocket> client(new CSocket(CString("127.0.0.1"), listener.GetPort(), 0));
    ASSERT_TRUE(client->GetStatus());
    // Waits until the connection is there, so that Accept has one to hand out.
    ASSERT_EQ(1, listener.Select(10));
    std::unique_ptr<CSocket> accepted(listener.Accept());
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->GetStatus());
    accepted->SetTimeOut(3000);
    EXPECT_TRUE(accepted->IsSecure());
    // The log must still lack this line after status, time-out and kind have been used; it appears
    // with the read further down.
    EXPECT_FALSE(Has(CapturedLog(), "InitServer()"));
    // Nothing came to the client.
    client->SetTimeOut(200);
    CByteArray nothing;
    // 0 means the time-out passed with nothing received.
    EXPECT_EQ(0, client->ReceiveRaw(nothing, 1));
    // The client goes away: the first read runs the handshake, which ends at once.
    client.reset();
    char byte = 0;
    // The client has to be gone before this call. Otherwise the handshake would wait for a
    // ClientHello until the time-out, and the end would have another cause.
    EXPECT_EQ(-1, accepted->ReceiveBytes(&byte, 1));
    EXPECT_TRUE(Has(CapturedLog(), "InitServer()"));
    EXPECT_TRUE(Has(CapturedLog(), "Connection closed from client side")) << CapturedLog();
    EXPECT_FALSE(accepted->GetStatus());
    // The value set before the handshake must still be there after it, even after one that failed.
    EXPECT_EQ(3000, accepted->GetTimeOut());
}

// Credentials without a key or a certificate: the connection is closed, nothing is served in the
// clear.
TEST_F(TlsServerFlowTest, CredentialsWithoutKeyCloseTheConnection)
{
    RegisterTlsSockets();
    const CArray<CByteArray> own = certkit::Certificates(certkit::Path("p256"));
    // A real certificate with an empty key pair. The object stands before the server, so it
    // outlives it.
    CSecureSocketCredentials credentials(CKeyPair(), own.data[0]);
    CTestTlsServer server(&credentials, CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    std::unique_ptr<CSocket> client(new CSocket(CString("127.0.0.1"), server.Port(), 0));
    ASSERT_TRUE(client->GetStatus());
    // Clear text on purpose: an echo server that fell back to plain traffic would record it and
    // send it back.
    client->SendBytes(CByteArray("hello\n", 6));
    client->SetTimeOut(5000);
    CByteArray answer;
    // Accepts 0 or less, as the close may reach the client as an ordinary end or as an error. Any
    // positive count would mean that something was served.
    EXPECT_GE(0, client->ReceiveRaw(answer, 16));
    ASSERT_TRUE(server.WaitForConnections(1));
    EXPECT_EQ("", server.Connections()[0].received);
    EXPECT_TRUE(Has(CapturedLog(), "Secure socket server credentials not defined!"));
}

// On an open TLS 1.2 connection the server asks for the client's certificate with a new
// handshake; under TLS 1.3 it cannot.
TEST_F(TlsServerFlowTest, RequestClientCertificateRenegotiates)
{
    RegisterTlsSockets();
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    // The same client and credentials at both versions, so the different outcome comes from the
    // version alone.
    for (const char* version : {"-tls1_2", "-tls1_3"})
    {
        CSocket listener(0);
        listener.SetServerOptions(credentials.get(), true, 0);
        ASSERT_TRUE(listener.Listen(4));
        CPeerProcess client;
        // The certificate is on the client's command line from the start, but the first handshake
        // does not ask for it.
        ASSERT_TRUE(client.Run(std::string("openssl s_client -connect 127.0.0.1:{port} ") + version +
                                   " -CAfile " + certkit::Path("ca") + " -cert " + certkit::Path("client") +
                                   " -key " + certkit::Path("client", ".key") + " -cert_chain " +
                                   certkit::Path("client", ".issuers.pem"),
                               listener.GetPort()));
        ASSERT_EQ(1, listener.Select(20));
        std::unique_ptr<CSocket> accepted(listener.Accept());
        // The listener is a plain CSocket and Accept returns the base type. The cast shows that
        // the accepted socket is a secure one and gives access to the certificate calls.
        CSecureSocket* secure = dynamic_cast<CSecureSocket*>(accepted.get());
        ASSERT_TRUE(secure);
        secure->SetTimeOut(10000);
        // s_client takes the line once connected; the first read runs the handshake.
        ASSERT_TRUE(client.Send("one\n"));
        char buffer[16];
        // Four bytes are the whole of "one" with its line break, so nothing is left unread when
        // the new handshake begins.
        ASSERT_EQ(4, secure->ReceiveBytes(buffer, 4)) << CapturedLog();
        // Still empty here, so a certificate seen later must come from the request below.
        EXPECT_EQ(0u, secure->GetPeerCertificate().count);
        if (std::string(version) == "-tls1_3")
        {
            // The refusal must leave the connection open. The rest of the loop needs the second
            // handshake, so this version ends here.
            EXPECT_FALSE(secure->RequestClientCertificate());
            EXPECT_TRUE(secure->GetStatus());
            continue;
        }
        // The new handshake is complete when this returns, and s_client answers it without input.
        // Here the server is the one who asks; a client's own request is refused, as
        // RenegotiationIsRefused shows.
        ASSERT_TRUE(secure->RequestClientCertificate()) << CapturedLog() << client.Output();
        EXPECT_NE(0u, secure->GetPeerCertificate().count);
        // Data in both directions after the second handshake shows that both sides moved to the
        // new keys.
        ASSERT_TRUE(client.Send("two\n"));
        ASSERT_EQ(4, secure->ReceiveBytes(buffer, 4)) << CapturedLog();
        EXPECT_EQ("two\n", std::string(buffer, 4));
        ASSERT_EQ(5, secure->SendBytes("back\n", 5));
        EXPECT_TRUE(client.WaitFor("\nback\n")) << client.Output();
    }
}
