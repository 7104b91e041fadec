// Our server against clients that break the rules, byte by byte on a plain connection: cut and
// mutated ClientHellos, messages out of order or outside protection, a client that goes quiet,
// RSA key exchanges that do not decrypt, and new handshakes asked for on an open connection.
// And a table of hostile ClientHellos, each answered with its alert and no ServerHello, which
// openssl's s_server is given as well.

#include "common/tls/HandshakeMessages.h"
#include "common/tls/RecordProtocol.h"
#include "tests/tls/TlsMessageTestKit.h"
#include "tests/tls/TlsServerKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace
{
// A ClientHello as our client writes it for the version (handshake header included).
CByteArray OurClientHello(int version, unsigned short onlySuite = 0)
{
    CSecureSocket socket;
    M::CCipherSpec& cipherSpec = socket.GetCipherSpec();
    cipherSpec.Reset();
    cipherSpec.version = version;
    cipherSpec.InitCiphers(1, nullptr);
    cipherSpec.cipherSuites.Init(0);
    if (onlySuite)
    {
        cipherSpec.cipherSuites.Clear();
        cipherSpec.cipherSuites.suites.Append(onlySuite, 1);
    }
    M::CClientHello hello(&socket, nullptr, true);
    CByteArray bytes;
    hello.Serialize(bytes);
    return bytes;
}

CByteArray Record(int type, const CByteArray& content)
{
    CByteArray record;
    record.Append((unsigned char)type, 1);
    record.Append((unsigned char)3, 1);
    record.Append((unsigned char)1, 1);
    record.Append((unsigned char)(content.count >> 8), 1);
    record.Append((unsigned char)content.count, 1);
    record.Append(content, 0);
    return record;
}

// A plain TCP connection to the server, read record by record.
class CRawClient
{
public:
    explicit CRawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons((unsigned short)port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CRawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }

    bool Send(const CByteArray& bytes)
    {
        return ::send(m_fd, bytes.data, bytes.count, MSG_NOSIGNAL) == ssize_t(bytes.count);
    }
    void EndSending() { ::shutdown(m_fd, SHUT_WR); }

    // The next record (type, content); false when the server closed, or nothing came in ms.
    bool Next(int& type, CByteArray& content, int ms = 30000)
    {
        while (m_buffer.size() < 5 || m_buffer.size() < 5 + Length())
            if (!Fill(ms))
                return false;
        type = m_buffer[0];
        const size_t length = Length();
        content = CByteArray(m_buffer.data() + 5, unsigned(length));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(5 + length));
        return true;
    }

    // Everything until the server closes (or ms pass without a byte).
    std::string Rest(int ms = 30000)
    {
        while (Fill(ms))
        {
        }
        std::string all(m_buffer.begin(), m_buffer.end());
        m_buffer.clear();
        return all;
    }

    bool Closed() const { return m_closed; }

private:
    size_t Length() const { return size_t(m_buffer[3]) << 8 | m_buffer[4]; }

    bool Fill(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        unsigned char chunk[16384];
        const ssize_t r = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (r <= 0)
        {
            m_closed = true;
            return false;
        }
        m_buffer.insert(m_buffer.end(), chunk, chunk + r);
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    std::vector<unsigned char> m_buffer;
};

std::string AlertBytes(int description)
{
    return std::string("\x02", 1) + char(description);
}

class TlsServerBadInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CSecureSocket::SetTlsLogLevel(1);
        credentials = ServerCredentials("rsa2048");
        server.reset(new CTestTlsServer(credentials.get(), CTestTlsServer::Echo));
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override
    {
        server.reset();
        CSecureSocket::SetTlsLogLevel(0);
    }

    // The server's first flight of TLS 1.2 for the hello, up to its ServerHelloDone.
    bool ReadFlight12(CRawClient& client)
    {
        int type = 0;
        CByteArray content;
        while (client.Next(type, content))
        {
            if (type != 22)
                return false;
            // ServerHelloDone: type 14, empty body, the last message of a record.
            if (content.count >= 4 && content.data[content.count - 4] == 14 &&
                content.data[content.count - 1] == 0 && content.data[content.count - 2] == 0)
                return true;
        }
        return false;
    }

    CLogCapture capture;
    std::unique_ptr<CSecureSocketCredentials> credentials;
    std::unique_ptr<CTestTlsServer> server;
};
} // namespace

// A hello whose lengths agree but whose fields end early: the reader's alert, then the close.
TEST_F(TlsServerBadInputTest, CutClientHelloGetsAnAlert)
{
    const CByteArray hello = OurClientHello(5);
    for (unsigned cut : {6u, 38u, 39u, 41u, 80u, hello.count - 1})
    {
        CByteArray message(hello.data, cut);
        const unsigned body = cut - 4;
        message.data[1] = (unsigned char)(body >> 16);
        message.data[2] = (unsigned char)(body >> 8);
        message.data[3] = (unsigned char)body;
        CRawClient client(server->Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(Record(22, message)));
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(client.Next(type, content)) << cut;
        EXPECT_EQ(21, type) << cut;
        ASSERT_EQ(2u, content.count) << cut;
        EXPECT_EQ(2, content.data[0]) << cut;
        EXPECT_TRUE(content.data[1] == M::CMessage::AlertDecodeError ||
                    content.data[1] == M::CMessage::AlertProtocolVersion ||
                    content.data[1] == M::CMessage::AlertHandshakeFailure ||
                    content.data[1] == M::CMessage::AlertMissingExtension)
            << cut << " " << int(content.data[1]);
        EXPECT_EQ("", client.Rest()) << cut;
        EXPECT_TRUE(client.Closed());
    }
}

// A hello cut off by the end of the stream: nothing to answer, the connection closed.
TEST_F(TlsServerBadInputTest, HelloCutByTheEndOfTheStream)
{
    const CByteArray hello = OurClientHello(4);
    for (unsigned cut : {3u, 4u, 50u, hello.count - 1})
    {
        CRawClient client(server->Port());
        CByteArray record = Record(22, hello);
        ASSERT_TRUE(client.Send(CByteArray(record.data, cut + 5)));
        client.EndSending();
        EXPECT_EQ("", client.Rest()) << cut;
        EXPECT_TRUE(client.Closed()) << cut;
    }
    ASSERT_TRUE(server->WaitForConnections(4));
    EXPECT_TRUE(CLogCapture::Contains("Connection closed from client side"));
}

// Random changes anywhere in the hello: every connection ends with a flight, an alert or a
// close, and the server goes on serving.
TEST_F(TlsServerBadInputTest, MutatedClientHellos)
{
    std::mt19937 random(84);
    const CByteArray hellos[] = {OurClientHello(5), OurClientHello(4)};
    const int rounds = 200;
    for (int round = 0; round < rounds; ++round)
    {
        CByteArray message = hellos[round % 2];
        const int changes = 1 + int(random() % 3);
        for (int k = 0; k < changes; ++k)
            message.data[random() % message.count] = (unsigned char)random();
        CRawClient client(server->Port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(Record(22, message)));
        client.EndSending();
        const std::string answer = client.Rest();
        EXPECT_TRUE(answer.empty() || answer[0] == 21 || answer[0] == 22) << round;
        EXPECT_TRUE(client.Closed()) << round;
    }
    ASSERT_TRUE(server->WaitForConnections(size_t(rounds)));
    TrustTestRoot();
    std::unique_ptr<CSecureSocket> ours = ConnectTo(server->Port(), 5);
    EXPECT_TRUE(ours->GetStatus());
}

// Under TLS 1.3 the client's Finished in a plain record: unexpected_message, under the
// server's keys.
TEST_F(TlsServerBadInputTest, PlainFinishedUnderTls13)
{
    CRawClient client(server->Port());
    ASSERT_TRUE(client.Send(Record(22, OurClientHello(5))));
    int type = 0;
    CByteArray content;
    int protectedRecords = 0;
    // ServerHello, change_cipher_spec, then EncryptedExtensions, Certificate, CertificateVerify
    // and Finished, each in a protected record.
    while (protectedRecords < 4 && client.Next(type, content))
        protectedRecords += type == 23;
    ASSERT_EQ(4, protectedRecords);
    CByteArray finished = Hex("14000020");
    finished.Append(Bytes(32, 1), 0);
    ASSERT_TRUE(client.Send(Record(22, finished)));
    ASSERT_TRUE(client.Next(type, content));
    EXPECT_EQ(23, type); // the alert, protected
    EXPECT_EQ("", client.Rest());
    EXPECT_TRUE(CLogCapture::Contains("Received un-wrapped message?"));
    EXPECT_TRUE(CLogCapture::Contains("TRANSMIT ALERT: Received un-wrapped message?"));
}

// A second ClientHello inside the handshake is out of order.
TEST_F(TlsServerBadInputTest, SecondHelloInTheHandshake)
{
    CRawClient client(server->Port());
    ASSERT_TRUE(client.Send(Record(22, OurClientHello(4))));
    ASSERT_TRUE(ReadFlight12(client));
    ASSERT_TRUE(client.Send(Record(22, OurClientHello(4))));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(client.Next(type, content));
    EXPECT_EQ(21, type);
    EXPECT_EQ(AlertBytes(M::CMessage::AlertUnexpectedMessage),
              std::string(reinterpret_cast<char*>(content.data), content.count));
    EXPECT_TRUE(CLogCapture::Contains("TRANSMIT ALERT: Expected clientKeyExchange, received something else"))
        << CapturedLog();
}

// An RSA key exchange that does not decrypt goes on to the Finished, which fails: alert 20,
// never an answer that tells a bad decryption apart.
TEST_F(TlsServerBadInputTest, UndecryptableKeyExchangeEndsAtTheFinished)
{
    SLegacySwitch legacy(true);
    for (int variant = 0; variant < 2; ++variant)
    {
        CRawClient client(server->Port());
        ASSERT_TRUE(client.Send(Record(22, OurClientHello(4, 0x002F))));
        ASSERT_TRUE(ReadFlight12(client));
        // 256 bytes for the 2048-bit key: random, or all zero (a padding that cannot be).
        CByteArray exchange = Hex("10000102");
        exchange.Append(Hex("0100"), 0);
        exchange.Append(variant == 0 ? Bytes(256, 7) : CByteArray(std::string(256, '\0').data(), 256), 0);
        CByteArray flight = Record(22, exchange);
        flight.Append(Record(20, Hex("01")), 0);
        flight.Append(Record(22, Bytes(64, 3)), 0);
        ASSERT_TRUE(client.Send(flight));
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(client.Next(type, content)) << variant;
        EXPECT_EQ(21, type) << variant;
        EXPECT_EQ(AlertBytes(M::CMessage::AlertBadRecordMac),
                  std::string(reinterpret_cast<char*>(content.data), content.count))
            << variant;
    }
    EXPECT_FALSE(CLogCapture::Contains("Decryption failed"));
}

// A client that says nothing after its hello: at the deadline the server ends with a fatal
// close_notify.
TEST_F(TlsServerBadInputTest, SilentAfterTheHello)
{
    CRawClient client(server->Port());
    ASSERT_TRUE(client.Send(Record(22, OurClientHello(4))));
    ASSERT_TRUE(ReadFlight12(client));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(client.Next(type, content, CSecureSocket::kServerHandshakeDeadline + 10000));
    EXPECT_EQ(21, type);
    EXPECT_EQ(AlertBytes(M::CMessage::AlertCloseNotify),
              std::string(reinterpret_cast<char*>(content.data), content.count));
    EXPECT_EQ("", client.Rest());
    EXPECT_TRUE(CLogCapture::Contains("TRANSMIT ALERT: No message from peer"));
}

// A handshake record without a byte is refused at once, not waited on until the deadline:
// unexpected_message while TLS 1.3 is what the server speaks (its hello not read yet),
// decode_error once TLS 1.2 is agreed.
TEST_F(TlsServerBadInputTest, EmptyHandshakeRecordIsRefusedAtOnce)
{
    const CByteArray hello = OurClientHello(5);
    struct SCase
    {
        const char* name;
        int version;  // the ClientHello sent before, 0 none
        unsigned cut; // the first bytes of that hello, in a record of their own; 0 the whole hello
        int alert;
    } cases[] = {
        {"FirstRecord", 0, 0, M::CMessage::AlertUnexpectedMessage},
        {"InsideTheHello", 5, 40, M::CMessage::AlertUnexpectedMessage},
        {"AfterTheFlightOfTls12", 4, 0, M::CMessage::AlertDecodeError},
    };
    for (const SCase& c : cases)
    {
        CRawClient client(server->Port());
        ASSERT_TRUE(client.Connected()) << c.name;
        if (c.version)
        {
            const CByteArray whole = OurClientHello(c.version);
            ASSERT_TRUE(client.Send(Record(22, c.cut ? CByteArray(whole.data, c.cut) : whole))) << c.name;
            if (!c.cut)
                ASSERT_TRUE(ReadFlight12(client)) << c.name;
        }
        ASSERT_TRUE(client.Send(Record(22, CByteArray()))) << c.name;
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(client.Next(type, content, CSecureSocket::kServerHandshakeDeadline / 2)) << c.name;
        EXPECT_EQ(21, type) << c.name;
        EXPECT_EQ(AlertBytes(c.alert), std::string(reinterpret_cast<char*>(content.data), content.count))
            << c.name;
        EXPECT_EQ("", client.Rest()) << c.name;
        EXPECT_TRUE(client.Closed()) << c.name;
    }
    EXPECT_EQ(3, CLogCapture::Count("Empty handshake record refused"));
}

// On an open TLS 1.2 connection each of 200 ClientHellos gets a warning no_renegotiation, and
// the data goes on; under TLS 1.3 the first one ends the connection.
TEST_F(TlsServerBadInputTest, HellosOnAnOpenConnection)
{
    TrustTestRoot();
    ForgetSessions();
    {
        std::unique_ptr<CSecureSocket> client = ConnectTo(server->Port(), 4);
        ASSERT_TRUE(client->GetStatus());
        for (int k = 0; k < 200; ++k)
        {
            M::CClientHello hello(client.get(), nullptr, false);
            ASSERT_TRUE(client->WRITE_MSG(hello, true));
        }
        ASSERT_EQ(4, client->SendBytes("ping", 4));
        EXPECT_EQ("ping", ReadAll(*client, 4));
        client->CloseSession();
    }
    ASSERT_TRUE(server->WaitForConnections(1));
    EXPECT_EQ(200, CLogCapture::Count("Renegotiation refused"));
    {
        std::unique_ptr<CSecureSocket> client = ConnectTo(server->Port(), 5);
        ASSERT_TRUE(client->GetStatus());
        M::CClientHello hello(client.get(), nullptr, false);
        ASSERT_TRUE(client->WRITE_MSG(hello, true));
        char byte = 0;
        EXPECT_EQ(-1, client->ReceiveBytes(&byte, 1));
    }
    ASSERT_TRUE(server->WaitForConnections(2));
}

namespace
{
// A ClientHello from its fields as hex texts (lengths put in front) and its extension entries
// (Ext texts); a random of 0x22 bytes.
CByteArray HostileHello(const std::string& version, const std::string& sessionId, const std::string& suites,
                        const std::string& compression, const std::string& extensions)
{
    char prefix[8];
    std::string body = version + std::string(64, '2');
    std::snprintf(prefix, sizeof prefix, "%02x", unsigned(Hex(sessionId).count));
    body += prefix + sessionId;
    std::snprintf(prefix, sizeof prefix, "%04x", unsigned(Hex(suites).count));
    body += prefix + suites;
    std::snprintf(prefix, sizeof prefix, "%02x", unsigned(Hex(compression).count));
    body += prefix + compression + ExtBlock(extensions);
    return Handshake(1, Hex(body));
}

// The message in handshake records of at most 2^14 bytes each.
CByteArray HandshakeRecords(const CByteArray& message)
{
    CByteArray records;
    for (unsigned at = 0; at < message.count; at += 16384)
    {
        const unsigned n = message.count - at < 16384 ? message.count - at : 16384;
        records.Append(Record(22, CByteArray(message.data + at, n)), 0);
    }
    return records;
}

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int k = 0; k < times; ++k)
        all += text;
    return all;
}

const std::string kSessionId(64, 'a');
const std::string kServerName = Ext(0, "000c0000096c6f63616c686f7374");
const std::string kVersions13 = Ext(43, "020304");
const std::string kGroups = Ext(10, "0004001d0017");
const std::string kSchemes = Ext(13, "000408040403");
const std::string kPskModes = Ext(45, "0101");
const std::string kPointFormats = Ext(11, "0100");
const std::string kRenegotiation = Ext(0xff01, "00");
// An identity of 16 bytes and a binder of 32 that this server never issued: resumption is
// refused, the handshake goes on in full.
const std::string kPsk =
    Ext(41, "00160010" + std::string(32, '5') + "00000000" + "002120" + std::string(64, '6'));

// x25519 public keys: RFC 7748's test key, and values of small order, whose shared secret is
// zero with every key: u = 0, 1, p - 1, p (0 again), and a point of order 8.
const std::string kX25519 = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
const std::string kX25519One = "01" + std::string(62, '0');
const std::string kX25519MinusOne = "ec" + std::string(60, 'f') + "7f";
const std::string kX25519P = "ed" + std::string(60, 'f') + "7f";
const std::string kX25519Order8 = "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800";
// secp256r1's generator, uncompressed, and with y off by one (off the curve).
const std::string kP256 = "04"
                          "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                          "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const std::string kP256OffCurve = kP256.substr(0, 128) + "f6";

std::string Share(const std::string& group, const std::string& key)
{
    char length[8];
    std::snprintf(length, sizeof length, "%04x", unsigned(Hex(key).count));
    return group + length + key;
}

std::string KeyShare(const std::string& shares)
{
    char length[8];
    std::snprintf(length, sizeof length, "%04x", unsigned(Hex(shares).count));
    return Ext(51, length + shares);
}

// A TLS 1.3 hello, its extensions in between given ones, with its key share(s).
CByteArray Hello13(const std::string& shares, const std::string& extra = "", const std::string& tail = "")
{
    return HostileHello("0303", kSessionId, "13011302", "00",
                        kServerName + kVersions13 + kGroups + kSchemes + extra + KeyShare(shares) +
                            kPskModes + tail);
}

// A TLS 1.3 hello with an x25519 share and the fields given.
CByteArray Hello13Fields(const std::string& sessionId, const std::string& suites,
                         const std::string& compression)
{
    return HostileHello("0303", sessionId, suites, compression,
                        kServerName + kVersions13 + kGroups + kSchemes + KeyShare(Share("001d", kX25519)) +
                            kPskModes);
}

CByteArray Hello12(const std::string& extra = "", const std::string& sessionId = "",
                   const std::string& suites = "c02fc030", const std::string& compression = "00")
{
    return HostileHello("0303", sessionId, suites, compression,
                        kServerName + kGroups + kPointFormats + kSchemes + extra + kRenegotiation);
}

struct SHostileHello
{
    const char* name;
    CByteArray (*hello)();
    int alert;   // 0: answered with a ServerHello
    int openssl; // openssl s_server's answer, the same way
};

void PrintTo(const SHostileHello& c, std::ostream* os)
{
    *os << c.name;
}

// openssl (3.0) passes over repeats of a type it does not know, and answers a share of the wrong
// length and an empty cipher_suites with illegal_parameter.
const SHostileHello kHostileHellos[] = {
    // What the refusals below differ from: each of these gets its ServerHello.
    {"Tls13", [] { return Hello13(Share("001d", kX25519)); }, 0, 0},
    {"Tls13P256", [] { return Hello13(Share("0017", kP256)); }, 0, 0},
    {"Tls13PskLast", [] { return Hello13(Share("001d", kX25519), "", kPsk); }, 0, 0},
    {"Tls12", [] { return Hello12(); }, 0, 0},
    {"Tls12SessionId32", [] { return Hello12("", kSessionId); }, 0, 0},
    // A second extension of a type.
    {"TwoSupportedVersions", [] { return Hello13(Share("001d", kX25519), Ext(43, "020303")); }, 47, 47},
    {"TwoKeyShares", [] { return Hello13(Share("001d", kX25519), KeyShare(Share("0017", kP256))); }, 47, 47},
    {"TwoServerNames", [] { return Hello13(Share("001d", kX25519), kServerName); }, 47, 47},
    {"TwoSupportedGroups", [] { return Hello13(Share("001d", kX25519), kGroups); }, 47, 47},
    {"TwoSignatureAlgorithms", [] { return Hello13(Share("001d", kX25519), kSchemes); }, 47, 47},
    {"TwoPskModes", [] { return Hello13(Share("001d", kX25519), kPskModes); }, 47, 47},
    {"TwoUnknown", [] { return Hello13(Share("001d", kX25519), Ext(0x7a7a, "00"), Ext(0x7a7a, "01")); }, 47,
     0},
    {"TenThousandUnknown", [] { return Hello13(Share("001d", kX25519), Repeated(Ext(0x7a7a, ""), 10000)); },
     47, 0},
    {"Tls12TwoServerNames", [] { return Hello12(kServerName); }, 47, 47},
    {"Tls12TwoPointFormats", [] { return Hello12(kPointFormats); }, 47, 47},
    {"Tls12TwoRenegotiationInfos", [] { return Hello12(kRenegotiation); }, 47, 47},
    // A key share that is no key of its group.
    {"P256OffCurve", [] { return Hello13(Share("0017", kP256OffCurve)); }, 47, 47},
    {"P256Zero", [] { return Hello13(Share("0017", std::string(130, '0'))); }, 47, 47},
    {"P256Compressed", [] { return Hello13(Share("0017", "03" + kP256.substr(2, 64))); }, 50, 47},
    {"P256Short", [] { return Hello13(Share("0017", kP256.substr(0, 62))); }, 50, 47},
    {"X25519Zero", [] { return Hello13(Share("001d", std::string(64, '0'))); }, 47, 47},
    {"X25519One", [] { return Hello13(Share("001d", kX25519One)); }, 47, 47},
    {"X25519MinusOne", [] { return Hello13(Share("001d", kX25519MinusOne)); }, 47, 47},
    {"X25519P", [] { return Hello13(Share("001d", kX25519P)); }, 47, 47},
    {"X25519Order8", [] { return Hello13(Share("001d", kX25519Order8)); }, 47, 47},
    {"X25519Short", [] { return Hello13(Share("001d", kX25519.substr(0, 62))); }, 50, 47},
    {"X25519Long", [] { return Hello13(Share("001d", kX25519 + "00")); }, 50, 47},
    // The first share of a group it knows decides, even with a good one after it.
    {"BadShareBeforeGoodOne", [] { return Hello13(Share("001d", kX25519One) + Share("0017", kP256)); }, 47,
     47},
    // The hello's own structure.
    {"NoCipherSuites", [] { return Hello13Fields(kSessionId, "", "00"); }, 50, 47},
    {"NoCompressionMethods", [] { return Hello13Fields(kSessionId, "13011302", ""); }, 50, 50},
    {"SessionId33", [] { return Hello13Fields(std::string(66, 'a'), "13011302", "00"); }, 50, 50},
    {"SessionId255", [] { return Hello13Fields(std::string(510, 'a'), "13011302", "00"); }, 50, 50},
    {"PskNotLast", [] { return Hello13(Share("001d", kX25519), kPsk); }, 47, 47},
    {"Tls12NoCipherSuites", [] { return Hello12("", "", ""); }, 50, 47},
    {"Tls12NoCompressionMethods", [] { return Hello12("", "", "c02fc030", ""); }, 50, 50},
    {"Tls12SessionId33", [] { return Hello12("", std::string(66, 'a')); }, 50, 50},
    {"Tls12PskNotLast", [] { return Hello12(kPsk); }, 47, 47},
};

class TlsServerHostileHelloTest : public testing::TestWithParam<SHostileHello>
{
protected:
    void SetUp() override
    {
        CSecureSocket::SetTlsLogLevel(1);
        credentials = ServerCredentials("rsa2048");
        server.reset(new CTestTlsServer(credentials.get(), CTestTlsServer::Echo));
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override
    {
        server.reset();
        CSecureSocket::SetTlsLogLevel(0);
    }

    CLogCapture capture;
    std::unique_ptr<CSecureSocketCredentials> credentials;
    std::unique_ptr<CTestTlsServer> server;
};
} // namespace

// Each hostile hello is answered with its fatal alert in a plain record and nothing else: no
// ServerHello, and the connection closed; the hellos it differs from get their ServerHello.
TEST_P(TlsServerHostileHelloTest, AnsweredWithTheAlertBeforeAnyServerHello)
{
    const SHostileHello& c = GetParam();
    CRawClient client(server->Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(HandshakeRecords(c.hello())));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(client.Next(type, content)) << "nothing came back\n" << CapturedLog();
    if (c.alert == 0)
    {
        EXPECT_EQ(22, type) << CapturedLog();
        ASSERT_GT(content.count, 0u);
        EXPECT_EQ(2, content.data[0]) << "a ServerHello";
        return;
    }
    EXPECT_EQ(21, type) << ToHex(content) << "\n" << CapturedLog();
    EXPECT_EQ(AlertBytes(c.alert), std::string(reinterpret_cast<char*>(content.data), content.count))
        << ToHex(content) << "\n"
        << CapturedLog();
    EXPECT_EQ("", client.Rest());
    EXPECT_TRUE(client.Closed());
}

INSTANTIATE_TEST_SUITE_P(Hellos, TlsServerHostileHelloTest, testing::ValuesIn(kHostileHellos),
                         [](const testing::TestParamInfo<SHostileHello>& info)
                         { return std::string(info.param.name); });

namespace
{
class TlsOpensslHostileHelloTest : public testing::TestWithParam<SHostileHello>
{
};
} // namespace

// The same hellos to openssl's s_server, which shows them hostile (or sound) by a real server's
// judgment: its answer as the table says.
TEST_P(TlsOpensslHostileHelloTest, OpensslServerAnswersAsTheTableSays)
{
    const SHostileHello& c = GetParam();
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("rsa2048", "-groups X25519:P-256 -quiet"))) << server.Output();
    CRawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(HandshakeRecords(c.hello())));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(client.Next(type, content)) << server.Output();
    if (c.openssl == 0)
    {
        EXPECT_EQ(22, type) << ToHex(content) << "\n" << server.Output();
        ASSERT_GT(content.count, 0u);
        EXPECT_EQ(2, content.data[0]) << "a ServerHello";
        return;
    }
    EXPECT_EQ(21, type) << ToHex(content) << "\n" << server.Output();
    EXPECT_EQ(AlertBytes(c.openssl), std::string(reinterpret_cast<char*>(content.data), content.count))
        << ToHex(content) << "\n"
        << server.Output();
}

INSTANTIATE_TEST_SUITE_P(Hellos, TlsOpensslHostileHelloTest, testing::ValuesIn(kHostileHellos),
                         [](const testing::TestParamInfo<SHostileHello>& info)
                         { return std::string(info.param.name); });
