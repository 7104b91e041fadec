// Our messages on the wire: our ClientHello sent by Python to openssl's s_server and to
// gnutls-serv, whose answers our ServerHello reader takes, and whole flights of our messages
// dissected by tshark without a malformed field.

#include "common/crypto/IKeyPair.h"
#include "common/tls/SessionCaches.h"
#include "tests/base/LogCapture.h"
#include "tests/feeds/HostProcess.h"
#include "tests/tls/PeerProcess.h"
#include "tests/tls/TlsMessageTestKit.h"
#include "tests/tls/TsharkCapture.h"
#include "tests/web/PeerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{
// A TLS server run as a child process for one test, which ends it.
class CServer
{
public:
    // command: the server's command line, run in the folder; ready: the text its output shows
    // once it listens; port: 0 for openssl's "ACCEPT 127.0.0.1:<port>" line.
    CServer(const std::string& dir, const std::string& command, const std::string& ready, int port)
        : m_process({"/bin/sh", "-c", "cd " + dir + " && exec " + command + " </dev/null 2>&1"}, false),
          m_port(port)
    {
        // Waits for the server to listen (generous bound).
        for (std::string line = m_process.ReadLine(30000); !line.empty(); line = m_process.ReadLine(30000))
        {
            if (line.find(ready) == std::string::npos)
                continue;
            const size_t at = line.find("ACCEPT 127.0.0.1:");
            if (m_port == 0 && at != std::string::npos)
                m_port = std::atoi(line.c_str() + at + 17);
            break;
        }
    }
    int Port() const { return m_port; }

private:
    peers::CPeerProcess m_process;
    int m_port;
};

CByteArray WriteHello(CSecureSocket& socket, bool newHandshake = true)
{
    M::CClientHello hello(&socket, nullptr, newHandshake);
    return Serialized(hello);
}

struct SPeerCase
{
    const char* name;
    bool gnutls;
    const char* options; // the server's options (openssl) or priorities (gnutls)
    int offered;         // our hello's version
    bool legacy;
    bool retry; // a HelloRetryRequest comes first
    int version;
};

class TlsHelloPeerTest : public testing::TestWithParam<SPeerCase>
{
};

const char* const kBuiltinGroups = "-groups X25519:P-256:X448:P-521:P-384";
// gnutls-serv's priorities: the versions, suites and groups each case rests on, named, rather
// than what NORMAL holds in this GnuTLS.
#define GNUTLS_13 "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM"
#define GNUTLS_12 "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA"
#define GNUTLS_13_12 "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:-KX-ALL:+ECDHE-ECDSA"
#define GNUTLS_NORMAL_GROUPS ":-GROUP-ALL:+GROUP-SECP256R1:+GROUP-SECP384R1:+GROUP-SECP521R1:+GROUP-X25519:+GROUP-X448"
} // namespace

// The servers answer our hello with a ServerHello (or a HelloRetryRequest, and then a
// ServerHello to our second hello) that passes every check of our reader.
TEST_P(TlsHelloPeerTest, ServerAnswersOurClientHello)
{
    const SPeerCase& c = GetParam();
    const bool was = M::IsLegacy();
    M::SetLegacy(c.legacy);
    const STlsIdentity& identity = Identity("ec:P-256");
    const int port = c.gnutls ? CPeerProcess::FreePort() : 0;
    const std::string command =
        c.gnutls
            ? gnutlspeer::Environment() + "gnutls-serv --x509certfile c.pem --x509keyfile k.pem -p " + std::to_string(port) +
                  " --priority '" + c.options + "'"
            : std::string("openssl s_server -www -accept 127.0.0.1:0 -naccept 1 -key k.pem -cert c.pem ") +
                  c.options;
    CServer server(identity.dir, command, c.gnutls ? "listening" : "ACCEPT", port);
    ASSERT_GT(server.Port(), 0) << "the server did not start";
    CHostProcess peer({"/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/hello_peer.py",
                       std::to_string(server.Port())});
    size_t seen = 0;
    // The peer's answer to a line: its next line.
    auto ask = [&](const std::string& line)
    {
        peer.Send(line);
        return peer.WaitFor("", seen, 30000);
    };

    CTestSocket client;
    PrepareClient(client, c.offered);
    std::string answer = ask("hs " + ToHex(WriteHello(client)));
    ASSERT_EQ(answer.substr(0, 3), "hs ")
        << answer << (c.gnutls ? " under the GnuTLS system priorities of " + gnutlspeer::PriorityFile() : "");
    int alert = 0;
    std::unique_ptr<M::CMessage> message = ReadOn(client, Hex(answer.substr(3)), &alert);
    ASSERT_TRUE(message) << c.name << " alert " << alert << ": " << answer;
    if (c.retry)
    {
        ASSERT_EQ(message->GetKind(), M::CMessage::KindHelloRetryRequest);
        EXPECT_EQ(client.cipherSpec.clientKeyShare.GetAlgorithmId(), 1205);
        peer.Send("ccs");
        answer = ask("hs " + ToHex(WriteHello(client, false)));
        ASSERT_EQ(answer.substr(0, 3), "hs ") << answer;
        message = ReadOn(client, Hex(answer.substr(3)), &alert);
        ASSERT_TRUE(message) << c.name << " alert " << alert << ": " << answer;
    }
    EXPECT_EQ(message->GetKind(), M::CMessage::KindServerHello);
    EXPECT_EQ(client.cipherSpec.version.value, c.version);
    const int suite = client.cipherSpec.GetCipherSuite();
    EXPECT_EQ(c.version == 5, suite == 0x1301 || suite == 0x1302) << std::hex << suite;
    if (c.version == 5)
    {
        ASSERT_TRUE(client.cipherSpec.serverKeyShare.IsValid());
        EXPECT_EQ(client.cipherSpec.serverKeyShare.GetAlgorithmId(), client.cipherSpec.clientKeyShare.GetAlgorithmId());
    }
    M::SetLegacy(was);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsHelloPeerTest,
    testing::Values(
        // s_server with openssl's built-in groups takes our first share; a machine's
        // configuration may name others.
        SPeerCase{"openssl13", false, kBuiltinGroups, 5, false, false, 5},
        SPeerCase{"openssl13Legacy", false, kBuiltinGroups, 5, true, false, 5},
        SPeerCase{"openssl12", false, kBuiltinGroups, 4, false, false, 4},
        SPeerCase{"openssl12Legacy", false, kBuiltinGroups, 4, true, false, 4},
        SPeerCase{"openssl12Server", false, "-tls1_2", 5, false, false, 4},
        SPeerCase{"opensslRetry", false, "-groups P-256", 5, false, true, 5},
        SPeerCase{"opensslRetryLegacy", false, "-groups P-256", 5, true, true, 5},
        SPeerCase{"gnutls13", true, GNUTLS_13 ":-GROUP-ALL:+GROUP-X25519", 5, false, false, 5},
        SPeerCase{"gnutls13Legacy", true, GNUTLS_13 ":-GROUP-ALL:+GROUP-X25519", 5, true, false, 5},
        // With NORMAL's groups, our share's X25519 among them, GnuTLS takes the first group of
        // our supported_groups, secp256r1, and asks for its share.
        SPeerCase{"gnutlsNormal", true, GNUTLS_13_12 GNUTLS_NORMAL_GROUPS, 5, false, true, 5},
        SPeerCase{"gnutls12", true, GNUTLS_13_12 GNUTLS_NORMAL_GROUPS, 4, false, false, 4},
        SPeerCase{"gnutls12Legacy", true, GNUTLS_13_12 GNUTLS_NORMAL_GROUPS, 4, true, false, 4},
        SPeerCase{"gnutls12Server", true, GNUTLS_12 GNUTLS_NORMAL_GROUPS, 5, false, false, 4},
        SPeerCase{"gnutlsRetry", true, GNUTLS_13 ":-GROUP-ALL:+GROUP-SECP256R1", 5, false, true, 5}),
    [](const testing::TestParamInfo<SPeerCase>& info) { return std::string(info.param.name); });

// ---- tshark ----

namespace
{
// tshark's verbose dissection of the records, and the handshake types it found.
struct SDissection
{
    std::string text;
    std::vector<std::string> types;
};

SDissection Dissect(const std::vector<SRecord>& records)
{
    SDissection d;
    d.text = TsharkOutput(records, "-V");
    for (const std::vector<std::string>& frame : Tshark(records, "-e tls.handshake.type"))
    {
        std::string list = frame.empty() ? std::string() : frame[0];
        size_t at = 0;
        while (!list.empty() && at != std::string::npos)
        {
            const size_t comma = list.find(',', at);
            d.types.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            at = comma == std::string::npos ? comma : comma + 1;
        }
    }
    return d;
}

std::string Join(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& v : values)
        text += (text.empty() ? "" : ",") + v;
    return text;
}

void ExpectClean(const SDissection& d)
{
    EXPECT_EQ(d.text.find("Malformed"), std::string::npos) << d.text;
    EXPECT_EQ(d.text.find("Expert Info (Error"), std::string::npos) << d.text;
    EXPECT_EQ(d.text.find("Expert Info (Warning"), std::string::npos) << d.text;
    EXPECT_FALSE(d.text.empty());
}

bool Logged(const CByteArray& secret)
{
    return LoggedHex(CLogCapture::Lines(), secret);
}

// The message the writer's side writes, read where it arrives.
CByteArray Pass(M::CMessage& message, CSecureSocket& receiver)
{
    const CByteArray bytes = Serialized(message);
    EXPECT_NE(bytes.count, 0u) << message.GetKindName();
    EXPECT_TRUE(ReadOn(receiver, bytes)) << message.GetKindName();
    return bytes;
}
} // namespace

// At log level 5 every step is logged, and no secret: not the premaster, the master secret or
// a private key.
TEST(TlsWireTest, OurTls12FlightsDecodeInTsharkAndLogNoSecret)
{
    CLogCapture capture;
    const STlsIdentity& serverIdentity = Identity("ec:P-256");
    const STlsIdentity& clientIdentity = Identity("ec:P-384");
    std::unique_ptr<CSecureSocketCredentials> serverCredentials = Credentials(serverIdentity);
    std::unique_ptr<CSecureSocketCredentials> clientCredentials = Credentials(clientIdentity);
    CTestSocket client(clientCredentials.get(), true), server(serverCredentials.get(), false);
    PrepareClient(client, 4);
    client.cipherSpec.InitCiphers(1, clientCredentials.get());
    server.cipherSpec.InitCiphers(0, serverCredentials.get());
    client.cipherSpec.SetLogLevel(5);
    server.cipherSpec.SetLogLevel(5);

    std::vector<SRecord> records;
    const CByteArray hello = WriteHello(client);
    ASSERT_TRUE(ReadOn(server, hello));
    records.push_back({true, hello});
    CByteArray flight;
    M::CServerHello serverHello(&server);
    flight.Append(Pass(serverHello, client), 0);
    M::CCertificate certificate(&server);
    flight.Append(Pass(certificate, client), 0);
    M::CServerKeyExchange exchange(&server);
    flight.Append(Pass(exchange, client), 0);
    M::CCertificateRequest request(&server);
    request.certificateAuthorities.Append(
        M::Array<unsigned char, 65535>(Hex("3011310f300d06035504030c066361206f6e65")), 1);
    flight.Append(Pass(request, client), 0);
    M::CServerHelloDone done(&server);
    flight.Append(Pass(done, client), 0);
    records.push_back({false, flight});

    flight.count = 0;
    M::CCertificate clientCertificate(&client);
    flight.Append(Pass(clientCertificate, server), 0);
    M::CClientKeyExchange keyExchange(&client);
    flight.Append(Pass(keyExchange, server), 0);
    M::CCertificateVerify verify(&client);
    flight.Append(Pass(verify, server), 0);
    records.push_back({true, flight});
    records.push_back({true, Hex("01"), 20});
    // The Finished values come from the master secret both sides derive.
    for (CSecureSocket* s : {static_cast<CSecureSocket*>(&client), static_cast<CSecureSocket*>(&server)})
        s->cipherSpec.masterSecret = Bytes(48, 5);
    M::CFinished clientFinished(&client, false);
    records.push_back({true, Pass(clientFinished, server)});
    M::CSessionTicket ticket(&server);
    ticket.ticket = Bytes(100, 6);
    records.push_back({false, Pass(ticket, client)});
    records.push_back({false, Hex("01"), 20});
    M::CFinished serverFinished(&server, false);
    records.push_back({false, Pass(serverFinished, client)});

    const SDissection d = Dissect(records);
    ExpectClean(d);
    // After a change_cipher_spec tshark takes handshake records as encrypted: their types are
    // not listed.
    EXPECT_EQ(Join(d.types), "1,2,11,12,13,14,11,16,15,4");

    EXPECT_TRUE(CLogCapture::Contains("KeyMaterial:"));
    EXPECT_TRUE(CLogCapture::Contains("Scheme: "));
    ASSERT_EQ(client.cipherSpec.preMasterSecret.count, 56u) << "x448";
    EXPECT_FALSE(Logged(client.cipherSpec.preMasterSecret));
    EXPECT_FALSE(Logged(client.cipherSpec.masterSecret));
    EXPECT_FALSE(Logged(clientIdentity.key.Export(KeyFormatRaw, false)));
    EXPECT_FALSE(Logged(client.cipherSpec.clientKeyShare.Export(KeyFormatRaw, false)));
    EXPECT_FALSE(Logged(server.cipherSpec.serverKeyShare.Export(KeyFormatRaw, false)));
}

TEST(TlsWireTest, OurTls13FlightsDecodeInTsharkAndLogNoSecret)
{
    CLogCapture capture;
    const STlsIdentity& serverIdentity = Identity("rsa:2048");
    std::unique_ptr<CSecureSocketCredentials> serverCredentials = Credentials(serverIdentity);
    std::unique_ptr<CSecureSocketCredentials> clientCredentials = Credentials(Identity("ec:P-256"));
    CTestSocket client(clientCredentials.get(), true), server(serverCredentials.get(), false);
    PrepareClient(client, 5);
    client.cipherSpec.InitCiphers(1, clientCredentials.get());
    server.cipherSpec.InitCiphers(0, serverCredentials.get());
    client.cipherSpec.SetLogLevel(5);
    server.cipherSpec.SetLogLevel(5);
    // A ticket of an earlier connection, offered and accepted.
    M::SSessionTicket earlier;
    earlier.ticket = Bytes(64, 7);
    earlier.nonce = Bytes(8, 8);
    earlier.ticketAgeAdd = 1234;
    earlier.cipherState.version = 5;
    earlier.cipherState.cipherSuite = 0x1302;
    earlier.cipherState.resumption_master_secret = Bytes(48, 9);
    AddTicket(ClientTicketStore(), Hex("000c0000096c6f63616c686f7374"), earlier);
    server.tickets[ToHex(earlier.ticket)] = CTestSocket::STicket{0x1302, earlier.nonce, Bytes(48, 9)};

    std::vector<SRecord> records;
    const CByteArray hello = WriteHello(client);
    ASSERT_TRUE(ReadOn(server, hello));
    EXPECT_TRUE(server.cipherSpec.sessionResumption);
    records.push_back({true, hello});
    M::CServerHello serverHello(&server);
    records.push_back({false, Pass(serverHello, client)});
    // The encrypted flight as plaintext records, which tshark dissects as they are (without a
    // change_cipher_spec before them, after which it would take them as encrypted).
    server.cipherSpec.serverFinishedKey = Bytes(48, 12);
    CByteArray flight;
    M::CEncryptedExtensions extensions(&server);
    flight.Append(Pass(extensions, client), 0);
    M::CCertificateRequest request(&server);
    flight.Append(Pass(request, client), 0);
    M::CCertificate certificate(&server);
    flight.Append(Pass(certificate, client), 0);
    M::CCertificateVerify verify(&server);
    flight.Append(Pass(verify, client), 0);
    M::CFinished finished(&server, false);
    flight.Append(Serialized(finished), 0);
    records.push_back({false, flight});
    M::CSessionTicket ticket(&server);
    ticket.ticketNonce = Bytes(8, 10);
    ticket.ticket = Bytes(90, 11);
    records.push_back({false, Pass(ticket, client)});

    const SDissection d = Dissect(records);
    ExpectClean(d);
    EXPECT_EQ(Join(d.types), "1,2,8,13,11,15,20,4");

    EXPECT_TRUE(CLogCapture::Contains("preSharedKeyExtension.binder = "));
    EXPECT_TRUE(CLogCapture::Contains("ticket_nonce: 8 bytes"));
    EXPECT_FALSE(Logged(Bytes(48, 9))) << "the resumption master secret";
    EXPECT_FALSE(Logged(server.cipherSpec.early_secret));
    EXPECT_FALSE(Logged(earlier.nonce));
    EXPECT_FALSE(Logged(Bytes(8, 10))) << "the new ticket's nonce";
    EXPECT_FALSE(Logged(serverIdentity.key.Export(KeyFormatRaw, false)));
    EXPECT_FALSE(Logged(client.cipherSpec.clientKeyShare.Export(KeyFormatRaw, false)));
}
