/*
 * Checks how client and server write and read the TLS hello messages and EncryptedExtensions, from
 * TLS 1.0 to 1.3. Messages are built or compared as hex strings, so expected values show the wire
 * bytes, length prefixes included. A test prepares a socket, then writes or reads a message on it;
 * the results are left in the socket's cipherSpec, where the checks and the next message pick them
 * up. That makes order matter: a ServerHello is written after a ClientHello was read on the same
 * socket, and a client reads an answer after writing its own hello. Refusals are checked by alert
 * number and often by log line as well.
 */
#include "common/tls/SessionCaches.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsMessageTestKit.h"

#include <string>

namespace
{
// server_name for "localhost" as the client handshake sets it (the entry, wrapped in its list).
const char* kLocalhostList = "000c0000096c6f63616c686f7374";

// The fields of a written hello body, split for the checks.
struct SHelloParts
{
    // All are hex text. sessionId, suites and compression keep their length prefix, so an empty
    // session id is "00" and a 32-byte one has 2 + 64 = 66 characters; extensions keeps the
    // two-byte length of the whole block, which TypesOf and ValueOf need.
    std::string version, random, sessionId, suites, compression, extensions;
};

// Walks the body front to back, so the fields must be taken in wire order: where a field starts
// follows from the lengths read before it. An empty length field makes std::stoul throw, which
// fails the test instead of giving wrong parts.
SHelloParts SplitClientHello(const CByteArray& message)
{
    const std::string h = ToHex(BodyOf(message));
    SHelloParts p;
    size_t at = 0;
    // Counts in bytes but cuts from hex text, two characters to a byte: take(32) on the random
    // moves the position by 64. It captures by reference, so successive calls share the position.
    auto take = [&](size_t bytes)
    {
        std::string part = h.substr(at, 2 * bytes);
        at += 2 * bytes;
        return part;
    };
    p.version = take(2);
    p.random = take(32);
    p.sessionId = take(1);
    // The length just taken is parsed as hex and decides how much follows: "20" takes 32 more
    // bytes, "00" takes none. The two-byte suites length counts bytes, not suites.
    p.sessionId += take(std::stoul(p.sessionId, nullptr, 16));
    p.suites = take(2);
    p.suites += take(std::stoul(p.suites, nullptr, 16));
    p.compression = take(1);
    p.compression += take(std::stoul(p.compression, nullptr, 16));
    // What is left may be empty, when the hello ends after the compression methods; substr at
    // exactly the end gives an empty string.
    p.extensions = h.substr(at);
    return p;
}

// The extension types of a block, in order, and the value of one type.
std::string TypesOf(const std::string& block)
{
    // The list is read without a socket, so the block is parsed apart from any handshake state.
    // The text "unreadable" can't match a list of numbers, so a bad block shows up as a failed
    // comparison.
    M::CExtensions list(nullptr);
    CStream in(Hex(block), 0);
    if (!list.Read(in))
        return "unreadable";
    std::string text;
    // Types come out in decimal, in wire order and with one blank between them: 0xFF01 is printed
    // as 65281. Comparing the whole text therefore checks order and completeness at once.
    for (unsigned k = 0; k < list.entries.count; ++k)
        text += (text.empty() ? "" : " ") + std::to_string(list.entries.data[k].type);
    return text;
}

// The result is "absent" both when the block can't be read and when it lacks the type. That text
// isn't hex, so it can't be mistaken for a value; an extension with an empty value gives ""
// instead.
std::string ValueOf(const std::string& block, int type)
{
    M::CExtensions list(nullptr);
    CStream in(Hex(block), 0);
    CByteArray value;
    if (!list.Read(in) || !list.Get(type, value, false))
        return "absent";
    return ToHex(value);
}

// Writing isn't free of effects: it leaves the random, the offered version, the transcript and,
// for TLS 1.3, the session id and key share in the socket's cipherSpec. Pass false for
// newHandshake for the second hello after a retry request, which has to keep what the first
// exchange set up.
CByteArray WriteClientHello(CSecureSocket& socket, bool newHandshake = true)
{
    M::CClientHello hello(&socket, nullptr, newHandshake);
    bool ok = false;
    const CByteArray bytes = Serialized(hello, &ok);
    // A function that returns a value can't use ASSERT_TRUE, so a failed write is reported here
    // and the caller goes on with whatever bytes came out.
    EXPECT_TRUE(ok);
    return bytes;
}

// Makes a fresh key in the caller's object and returns one key_share entry: group 001d, length
// 0020, 32 key bytes. That is 36 bytes, so callers that send it as a client's list put "0024" in
// front.
std::string X25519Share(CKeyPair& key)
{
    EXPECT_TRUE(key.GenerateECC(1215));
    return "001d0020" + ToHex(key.GetPublicKey());
}

// A ServerHello message from its parts.
CByteArray ServerHello(const std::string& version, const std::string& random, const std::string& sessionId,
                       const std::string& suite, const std::string& extensions,
                       const std::string& compression = "00")
{
    char length[4];
    std::snprintf(length, sizeof length, "%02x", unsigned(Hex(sessionId).count));
    // An empty extensions argument leaves the block out altogether, rather than sending a block of
    // length zero. The session id length is computed from the hex, so callers pass the id without
    // a prefix.
    return Handshake(2, Hex(version + random + length + sessionId + suite + compression +
                            (extensions.empty() ? "" : ExtBlock(extensions))));
}

const std::string kRandom(64, '1');
std::string Random(const std::string& tail)
{
    // Replaces the end of the 32-byte random and keeps its length: an 8-byte tail is 16
    // characters, so 48 of the filler stay in front. That is where the downgrade marks belong; an
    // empty tail gives the filler unchanged.
    return std::string(kRandom).substr(0, 64 - tail.size()) + tail;
}
} // namespace

// PrepareClient's 4 stands for TLS 1.2: version numbers here are one above the minor byte on the
// wire, so 0303 is 4 and 0304 is 5. The suites field shows the layout: 000e is 14 bytes, seven
// suites of two bytes, the last being the signal 00ff.
TEST(TlsClientHelloTest, Tls12HelloCarriesTheOfferAndTheExtensionsInOrder)
{
    CSecureSocket socket;
    PrepareClient(socket, 4);
    const CByteArray bytes = WriteClientHello(socket);
    const SHelloParts p = SplitClientHello(bytes);
    EXPECT_EQ(p.version, "0303");
    EXPECT_EQ(p.random, ToHex(socket.cipherSpec.clientRandom));
    EXPECT_EQ(p.sessionId, "00");
    // The offered suites, then the renegotiation signal.
    EXPECT_EQ(p.suites, "000e13021301c030c02fc02cc02b00ff");
    EXPECT_EQ(p.compression, "0100");
    EXPECT_EQ(TypesOf(p.extensions), "0 10 11 13");
    EXPECT_EQ(ValueOf(p.extensions, 0), kLocalhostList);
    EXPECT_EQ(ValueOf(p.extensions, 10), "000a00170018001900"
                                         "1d001e");
    EXPECT_EQ(ValueOf(p.extensions, 11), "0100");
    EXPECT_EQ(ValueOf(p.extensions, 13), "001004030804040105030805050108060601");
    EXPECT_EQ(socket.cipherSpec.helloOffer.version, 4);
    // The message entered the transcript whole.
    EXPECT_EQ(ToHex(socket.cipherSpec.handshakeMessages.toByteArray()), ToHex(bytes));
}

TEST(TlsClientHelloTest, LegacyVersionsAndTheSwitch)
{
    // Has to come before the hellos are written, since the switch changes what they offer.
    // Compared with the TLS 1.2 test, the group list gains 0010 and 0013 in front and grows from
    // 10 to 14 bytes.
    CLegacyOn legacy;
    {
        // TLS 1.1: no signature_algorithms.
        CSecureSocket socket;
        PrepareClient(socket, 3);
        const SHelloParts p = SplitClientHello(WriteClientHello(socket));
        EXPECT_EQ(p.version, "0302");
        EXPECT_EQ(TypesOf(p.extensions), "0 10 11");
        EXPECT_EQ(ValueOf(p.extensions, 10), "000e0010001300170018001900"
                                             "1d001e");
    }
    {
        // TLS 1.3 with the switch: every version down to TLS 1.0, the SHA-1 schemes.
        CSecureSocket socket;
        PrepareClient(socket, 5);
        const SHelloParts p = SplitClientHello(WriteClientHello(socket));
        EXPECT_EQ(ValueOf(p.extensions, 43), "080304030303020301");
        EXPECT_EQ(ValueOf(p.extensions, 13), "00140403080404010503080505010806060102010203");
    }
}

TEST(TlsClientHelloTest, Tls13HelloWithoutTicket)
{
    const STlsIdentity& identity = Identity("ec:P-256");
    // Declared before the socket, which is given the raw pointer: locals are destroyed in reverse
    // order, so the credentials outlive the socket.
    std::unique_ptr<CSecureSocketCredentials> credentials = Credentials(identity);
    CSecureSocket socket(credentials.get(), true);
    PrepareClient(socket, 5, "localhost", credentials.get());
    const CByteArray bytes = WriteClientHello(socket);
    const SHelloParts p = SplitClientHello(bytes);
    // A TLS 1.3 hello still says 0303 in the old version field; the real offer is in
    // supported_versions (43), where 04 is the byte length and 0304 stands before 0303.
    EXPECT_EQ(p.version, "0303");
    ASSERT_EQ(p.sessionId.size(), 66u);
    EXPECT_EQ(p.sessionId.substr(2), ToHex(socket.cipherSpec.sessionId));
    // No post_handshake_auth although the socket has credentials; no pre_shared_key.
    EXPECT_EQ(TypesOf(p.extensions), "0 10 11 13 43 51 45");
    EXPECT_EQ(ValueOf(p.extensions, 43), "0403040303");
    EXPECT_EQ(ValueOf(p.extensions, 45), "0101");
    ASSERT_TRUE(socket.cipherSpec.clientKeyShare.IsValid());
    EXPECT_EQ(socket.cipherSpec.clientKeyShare.GetAlgorithmId(), 1215);
    // The lengths nest: 0024 is 36 bytes of list, made of the group (2), the key length (2) and
    // the key (32).
    EXPECT_EQ(ValueOf(p.extensions, 51), "0024001d0020" + ToHex(socket.cipherSpec.clientKeyShare.GetPublicKey()));
    EXPECT_EQ(socket.cipherSpec.helloOffer.version, 5);
    EXPECT_FALSE(socket.cipherSpec.sessionResumption);

    // The next handshake on the socket makes a key share of its own.
    const CByteArray firstKey = socket.cipherSpec.clientKeyShare.GetPublicKey();
    WriteClientHello(socket);
    EXPECT_NE(ToHex(socket.cipherSpec.clientKeyShare.GetPublicKey()), ToHex(firstKey));
}

TEST(TlsClientHelloTest, RenegotiationSendsItsVerifyDataInsteadOfTheSignal)
{
    CSecureSocket socket;
    PrepareClient(socket, 4);
    // Verify data left from an earlier handshake is what turns the next hello into a
    // renegotiation. The suite list then loses 00ff and shrinks from 14 to 12 bytes, and extension
    // 0xFF01 carries the 12 bytes behind their length 0c.
    socket.cipherSpec.clientVerifyData = Hex("0102030405060708090a0b0c");
    const SHelloParts p = SplitClientHello(WriteClientHello(socket));
    EXPECT_EQ(p.suites, "000c13021301c030c02fc02cc02b");
    EXPECT_EQ(TypesOf(p.extensions), "0 65281 10 11 13");
    EXPECT_EQ(ValueOf(p.extensions, 0xFF01), "0c0102030405060708090a0b0c");
}

TEST(TlsClientHelloTest, KeptExtensionsAndTheCookieOfARetry)
{
    CLogCapture capture;
    CSecureSocket socket;
    PrepareClient(socket, 4);
    socket.cipherSpec.SetLogLevel(1);
    // Extensions already in cipherSpec stand in for what an earlier step left there. Those that
    // are kept go out right after server_name and before the ones the hello makes itself, hence
    // the order 0 35 44 10.
    socket.cipherSpec.extensions.Set(35, Hex("abcd"), false);
    socket.cipherSpec.extensions.Set(16, Hex("0003026832"), false); // ALPN: not kept
    socket.cipherSpec.extensions.Set(44, Hex("0002beef"), false);   // a retry's cookie
    const SHelloParts p = SplitClientHello(WriteClientHello(socket));
    EXPECT_EQ(TypesOf(p.extensions), "0 35 44 10 11 13");
    EXPECT_EQ(ValueOf(p.extensions, 44), "0002beef");
    EXPECT_TRUE(CLogCapture::Contains("Ignored extension: application_layer_protocol_negotiation"));
}

// ---- The server's reading ----

namespace
{
// A server with credentials of its own. The kind, such as "ec:P-256" or "rsa:2048", picks the key
// and so which suites and signature schemes the server can use.
struct SServer
{
    explicit SServer(const std::string& kind)
        : credentials(Credentials(Identity(kind))), socket(credentials.get(), false)
    {
        socket.cipherSpec.InitCiphers(0, credentials.get());
    }
    // Must stay ahead of socket: members are initialised in this order, and the socket's
    // constructor takes the pointer from here. In reverse, the socket is also destroyed first.
    std::unique_ptr<CSecureSocketCredentials> credentials;
    CTestSocket socket;
};

} // namespace

// One ClientHello and the version the server has to settle on. The versions text holds its own
// length byte: "020303" is two bytes, the single version 0303.
struct SVersionCase
{
    const char* legacy;
    const char* versions; // supported_versions value, empty: absent
    int version;
    const char* skipped;
};

class TlsServerVersionTest : public testing::TestWithParam<SVersionCase>
{
};

TEST_P(TlsServerVersionTest, VersionComesFromSupportedVersions)
{
    const SVersionCase& c = GetParam();
    CLogCapture capture;
    CLegacyOn legacy;
    SServer server("ec:P-256");
    server.socket.cipherSpec.SetLogLevel(4);
    CKeyPair share;
    // supported_versions is appended last, behind the key share, so the TLS 1.3 case also requires
    // that the version be found wherever the extension stands.
    std::string extensions = Ext(13, "00020403") + Ext(51, "0024" + X25519Share(share));
    if (*c.versions)
        extensions += Ext(43, c.versions);
    int alert = -1;
    std::unique_ptr<M::CMessage> message =
        ReadOn(server.socket, ClientHelloMessage(c.legacy, "13011302c02b", extensions), &alert);
    ASSERT_TRUE(message) << alert;
    EXPECT_EQ(server.socket.cipherSpec.version.value, c.version);
    EXPECT_EQ(server.socket.cipherSpec.helloOffer.version, c.version);
    EXPECT_EQ(static_cast<M::CClientHello*>(message.get())->version.value, c.version);
    if (*c.skipped)
        EXPECT_TRUE(CLogCapture::Contains(std::string("Skip version: ") + c.skipped));
    if (c.version == 5)
        EXPECT_TRUE(CLogCapture::Contains("Client supports TLS 1.3"));
}

// With 0303 in the old field the list decides: in "047f1c0304" the unknown 7f1c is skipped and
// 0304 gives 5. With 0301 there, the case expects 2 although the list names 0304. Without the
// extension the old field counts, so 0302 gives 3.
INSTANTIATE_TEST_SUITE_P(Versions, TlsServerVersionTest,
                         testing::Values(SVersionCase{"0303", "", 4, ""},
                                         SVersionCase{"0303", "020303", 4, ""},
                                         SVersionCase{"0303", "047f1c0304", 5, "7f1c"},
                                         SVersionCase{"0301", "020304", 2, ""},
                                         SVersionCase{"0302", "", 3, ""}));

// One scheme list against one kind of server key. An empty versions text leaves supported_versions
// out, which makes the handshake TLS 1.2; an empty schemes text leaves signature_algorithms out.
// The alert is compared for refused cases.
struct SSchemeCase
{
    const char* kind;
    const char* versions;
    const char* schemes;
    int chosen; // 0: refused
    int alert;
};

class TlsServerSchemeTest : public testing::TestWithParam<SSchemeCase>
{
};

// The first scheme of the client's list that is compatible with the server's own and allowed in
// the version: under TLS 1.3 never rsa_pkcs1 or SHA-1.
TEST_P(TlsServerSchemeTest, SchemeIsTheFirstCompatibleOfTheClientsList)
{
    const SSchemeCase& c = GetParam();
    CLogCapture capture;
    SServer server(c.kind);
    CKeyPair share;
    std::string extensions = Ext(51, "0024" + X25519Share(share));
    if (*c.versions)
        extensions += Ext(43, c.versions);
    if (*c.schemes)
        extensions += Ext(13, c.schemes);
    int alert = -1;
    // The suites cover TLS 1.3 as well as TLS 1.2 with RSA and with ECDSA, so the same hello
    // serves both key kinds and the outcome depends on the schemes.
    std::unique_ptr<M::CMessage> message =
        ReadOn(server.socket, ClientHelloMessage("0303", "13011302c02fc02b", extensions), &alert);
    if (c.chosen == 0)
    {
        EXPECT_FALSE(message);
        EXPECT_EQ(alert, c.alert);
        EXPECT_TRUE(CLogCapture::Contains("ERROR: signature_algorithm not set"));
        return;
    }
    ASSERT_TRUE(message) << alert;
    EXPECT_EQ(server.socket.cipherSpec.serverSignatureScheme.value, c.chosen);
    char code[8];
    std::snprintf(code, sizeof code, "%04x", unsigned(c.chosen));
    EXPECT_TRUE(CLogCapture::Contains(std::string("Using scheme ") + code));
}

// In the first case the TLS 1.3 server passes over 0401 (rsa_pkcs1), 0201 (SHA-1) and 0809 and
// takes 0804; in the second, under TLS 1.2, 0401 is allowed and wins by coming first. For ECDSA
// the scheme has to fit the curve: P-256 skips 0503 for 0403, P-384 the other way round. A list
// with nothing usable gives alert 40, a missing list under TLS 1.3 alert 109.
INSTANTIATE_TEST_SUITE_P(Schemes, TlsServerSchemeTest,
                         testing::Values(SSchemeCase{"rsa:2048", "020304", "000a04010201080908040805", 0x0804,
                                                     0},
                                         SSchemeCase{"rsa:2048", "", "00060401020108 04", 0x0401, 0},
                                         SSchemeCase{"rsa:2048", "020304", "000404010201", 0, 40},
                                         SSchemeCase{"ec:P-256", "020304", "0004050304 03", 0x0403, 0},
                                         SSchemeCase{"ec:P-384", "020304", "0004040305 03", 0x0503, 0},
                                         SSchemeCase{"ec:P-256", "020304", "", 0, 109}));

TEST(TlsServerHelloReadTest, KeyShareLengthMustMatch)
{
    CLogCapture capture;
    SServer server("ec:P-256");
    CKeyPair share;
    // The entry is 4 + 32 = 36 bytes; with the two bytes "abcd" behind it 38 follow, less than the
    // 0028 announced.
    const std::string entry = X25519Share(share);
    // 40 announced, 38 following.
    const std::string extensions = Ext(43, "020304") + Ext(13, "00020403") + Ext(51, "0028" + entry + "abcd");
    int alert = -1;
    EXPECT_FALSE(ReadOn(server.socket, ClientHelloMessage("0303", "1301", extensions), &alert));
    EXPECT_EQ(alert, 50);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Invalid length of 'key_share'"));
}

// The first share of a group this side knows is taken, entries of other groups skipped.
TEST(TlsServerHelloReadTest, KeyShareTakesTheFirstEntryOfAKnownGroupAndTheServerAnswersOnItsGroup)
{
    CLogCapture capture;
    SServer server("ec:P-256");
    // Algorithm 1205 is the curve of group 0017 and 1215 that of group 001d. The P-256 public key
    // is 65 bytes long, hence the length 0041 in its entry.
    CKeyPair p256, x25519;
    ASSERT_TRUE(p256.GenerateECC(1205));
    ASSERT_TRUE(x25519.GenerateECC(1215));
    // One of an unknown group, then a secp256r1 one, then an x25519 one.
    const std::string shares =
        "001a0002abcd" "00170041" + ToHex(p256.GetPublicKey()) + "001d0020" + ToHex(x25519.GetPublicKey());
    std::unique_ptr<M::CMessage> message = ReadOn(
        server.socket, ClientHelloMessage("0303", "1301", Tls13Extensions("00020403", shares) + Ext(49, "")));
    ASSERT_TRUE(message);
    M::CCipherSpec& cipherSpec = server.socket.cipherSpec;
    // The x25519 share is valid too but isn't stored, because a share was already taken. The group
    // list below begins with 29 (x25519), so it is the order of the shares, not of
    // supported_groups, that decides.
    EXPECT_EQ(cipherSpec.keyShares.GetCount(), 1u);
    ASSERT_TRUE(cipherSpec.clientKeyShare.IsValid());
    EXPECT_EQ(ToHex(cipherSpec.clientKeyShare.GetPublicKey()), ToHex(p256.GetPublicKey()));
    EXPECT_TRUE(cipherSpec.postHandshakeAuth);
    EXPECT_TRUE(CLogCapture::Contains("Adding key share algorithm: 0017"));
    EXPECT_FALSE(CLogCapture::Contains("Adding key share algorithm: 001d"));
    EXPECT_EQ(ToHex(cipherSpec.sessionId), "");
    // supported_groups: the known groups in the client's order.
    ASSERT_EQ(cipherSpec.supportedGroups.count, 2u);
    EXPECT_EQ(cipherSpec.supportedGroups.data[0], 29);

    // The ServerHello answers on the group of the share that was taken, not the first entry's.
    M::CServerHello answer(&server.socket);
    const CByteArray bytes = Serialized(answer);
    ASSERT_NE(bytes.count, 0u);
    ASSERT_TRUE(cipherSpec.serverKeyShare.IsValid());
    EXPECT_EQ(cipherSpec.serverKeyShare.GetAlgorithmId(), 1205);
    const std::string body = ToHex(BodyOf(bytes));
    EXPECT_EQ(body.substr(0, 4), "0303");
    // Offsets are in hex characters: version 4 and random 64 put the session id length at 68. With
    // an empty id the suite and compression follow at once, and the extension block starts at 76.
    EXPECT_EQ(body.substr(68, 8), "00130100"); // empty session id echoed, suite, compression
    EXPECT_EQ(ValueOf(body.substr(76), 43), "0304");
    EXPECT_EQ(ValueOf(body.substr(76), 51), "00170041" + ToHex(cipherSpec.serverKeyShare.GetPublicKey()));
    EXPECT_EQ(TypesOf(body.substr(76)), "43 51");
}

// A damaged share is refused before any ServerHello, even with a good one after it: 31 bytes of
// x25519 are no share (decode_error), u = 1 no usable one (illegal_parameter).
TEST(TlsServerHelloReadTest, DamagedKeyShareIsRefusedEvenBeforeAGoodOne)
{
    CLogCapture capture;
    CKeyPair p256;
    ASSERT_TRUE(p256.GenerateECC(1205));
    const std::string good = "00170041" + ToHex(p256.GetPublicKey());
    // x25519 numbers are little-endian, so 01 followed by 31 zero bytes is u = 1. Its length is
    // right, which is why it gets alert 47, whereas the 31-byte share already fails on its length
    // with 50.
    for (const auto& damaged : {std::make_pair("001d001f" + ToHex(Bytes(31, 1)), 50),
                                std::make_pair("001d0020" "01" + std::string(62, '0'), 47)})
    {
        // Made anew for each share, so that nothing from the refused hello can affect the next
        // one. The log capture spans both passes, which lets the two log lines be checked after
        // the loop.
        SServer server("ec:P-256");
        int alert = 0;
        EXPECT_FALSE(ReadOn(server.socket,
                            ClientHelloMessage("0303", "1301", Tls13Extensions("00020403", damaged.first + good)),
                            &alert));
        EXPECT_EQ(alert, damaged.second) << damaged.first;
        EXPECT_FALSE(server.socket.cipherSpec.clientKeyShare.IsValid());
    }
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Key share of 31 bytes for group 29 refused"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Key share for group 29 is no usable point of its curve"));
}

TEST(TlsServerHelloWriteTest, Tls12AnswerCarriesOnlyRenegotiationInfoAndTheDowngradeMark)
{
    SServer server("ec:P-256");
    CSecureSocket client;
    PrepareClient(client, 4);
    // The hello comes from our own client code and carries 00ff, which is what sets
    // secureRenegotiation here and puts the ff01 extension in the answer.
    ASSERT_TRUE(ReadOn(server.socket, WriteClientHello(client)));
    M::CCipherSpec& cipherSpec = server.socket.cipherSpec;
    EXPECT_TRUE(cipherSpec.secureRenegotiation);
    EXPECT_EQ(cipherSpec.version.value, 4);
    EXPECT_EQ(cipherSpec.extensions.entries.count, 0u);
    // Set by hand between reading and writing, to see that the answer sends a 32-byte id. It moves
    // the suite from offset 70 to 134 and the extensions to 140.
    cipherSpec.sessionId = Bytes(32, 9);
    M::CServerHello answer(&server.socket);
    const CByteArray bytes = Serialized(answer);
    const std::string body = ToHex(BodyOf(bytes));
    ASSERT_GT(body.size(), 76u);
    EXPECT_EQ(body.substr(0, 4), "0303");
    // The server's highest version is TLS 1.3: its TLS 1.2 random ends in DOWNGRD 01.
    EXPECT_EQ(body.substr(4 + 48, 16), "444f574e47524401");
    EXPECT_EQ(body.substr(68, 2 + 64), "20" + ToHex(Bytes(32, 9)));
    EXPECT_EQ(body.substr(134, 6), "c02c00");
    // Block length 0005, type ff01, value length 0001 and the value 00, an empty verify data as in
    // a first handshake.
    EXPECT_EQ(body.substr(140), "0005ff01000100");
    EXPECT_EQ(ToHex(cipherSpec.serverRandom), body.substr(4, 64));
    EXPECT_EQ(cipherSpec.GetCipherSuite(), 0xC02C);

    // And our client takes it.
    ASSERT_TRUE(ReadOn(client, bytes));
    EXPECT_TRUE(client.cipherSpec.secureRenegotiation);
    EXPECT_EQ(client.cipherSpec.GetCipherSuite(), 0xC02C);
}

TEST(TlsServerHelloWriteTest, LowerVersionsEndTheirRandomInTheOtherMark)
{
    CLegacyOn legacy;
    SServer server("ec:P-256");
    // TLS 1.1 with a single suite and no extensions. The mark then ends in 00 instead of 01, and
    // the client's reading has to tell the two apart as well.
    ASSERT_TRUE(ReadOn(server.socket, ClientHelloMessage("0302", "c009", "")));
    M::CServerHello answer(&server.socket);
    const std::string body = ToHex(BodyOf(Serialized(answer)));
    EXPECT_EQ(body.substr(0, 4), "0302");
    EXPECT_EQ(body.substr(4 + 48, 16), "444f574e47524400");
    EXPECT_EQ(body.substr(68, 6), "00c009");
}

TEST(TlsServerHelloWriteTest, NoSuiteNoHello)
{
    CLogCapture capture;
    SServer server("ec:P-256");
    // Only RSA suites, which an ECDSA server does not take.
    ASSERT_TRUE(ReadOn(server.socket, ClientHelloMessage("0303", "c02fc030", "")));
    M::CServerHello answer(&server.socket);
    bool ok = true;
    EXPECT_EQ(Serialized(answer, &ok).count, 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer.GetAlert(), 40);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Can't agree ciphersuite"));
}

// ---- The client's reading ----

namespace
{
// A client that has already sent its hello, ready to read an answer. Settings that shape the
// hello, such as the legacy switch, must be in place before it is constructed; state set
// afterwards affects how the answer is read.
struct SClient
{
    explicit SClient(int version)
    {
        PrepareClient(socket, version);
        socket.cipherSpec.SetLogLevel(1);
        hello = WriteClientHello(socket);
        // Read after the hello was written, since writing it sets the id. Answers have to echo
        // this value, and for a TLS 1.2 client it is empty.
        sessionId = ToHex(socket.cipherSpec.sessionId);
    }
    CTestSocket socket;
    CByteArray hello;
    std::string sessionId;
};

// One key_share entry in the form a ServerHello carries it: group, length and point without the
// list length a client's share needs. For algorithm 1215 the head is "001d0020".
std::string ServerShare(const CKeyPair& key)
{
    char head[16];
    const CByteArray point = key.GetPublicKey();
    std::snprintf(head, sizeof head, "%04x%04x",
                  unsigned(M::CKeyShareParameters::NamedGroup::CurveToGroup(key.GetAlgorithmId())),
                  point.count);
    return head + ToHex(point);
}
} // namespace

TEST(TlsClientServerHelloTest, Tls13AnswerGivesVersionSuiteAndKeyShare)
{
    CLogCapture capture;
    SClient client(5);
    CKeyPair server;
    ASSERT_TRUE(server.GenerateECC(1215));
    const CByteArray bytes = ServerHello("0303", Random(""), client.sessionId, "1302",
                                         Ext(43, "0304") + Ext(51, ServerShare(server)));
    std::unique_ptr<M::CMessage> message = ReadOn(client.socket, bytes);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetKind(), M::CMessage::KindServerHello);
    M::CCipherSpec& cipherSpec = client.socket.cipherSpec;
    EXPECT_EQ(cipherSpec.version.value, 5);
    EXPECT_EQ(cipherSpec.GetCipherSuite(), 0x1302);
    ASSERT_TRUE(cipherSpec.serverKeyShare.IsValid());
    EXPECT_EQ(ToHex(cipherSpec.serverKeyShare.GetPublicKey()), ToHex(server.GetPublicKey()));
    // Random("") is the plain filler without a downgrade mark, so the client has no reason to
    // refuse the answer.
    EXPECT_EQ(ToHex(cipherSpec.serverRandom), Random(""));
    EXPECT_TRUE(CLogCapture::Contains("Server supports TLS 1.3"));
    // The transcript: our hello, then the server's.
    EXPECT_EQ(ToHex(cipherSpec.handshakeMessages.toByteArray()), ToHex(client.hello) + ToHex(bytes));
}

struct SRefusal
{
    // Becomes the ending of the test's name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
    int offered; // version of our ClientHello
    bool legacy; // legacy switch
    const char* version;
    const char* randomTail;
    bool echoSessionId;
    const char* suite;
    const char* extensions; // "S13": supported_versions 0304; "K": our group's key share; else hex
    const char* compression;
    // Zero means the answer must be accepted; the log line isn't looked at then. An empty line
    // text skips the log check for refused answers too.
    int alert;
    const char* line;
};

class TlsClientRefusesServerHelloTest : public testing::TestWithParam<SRefusal>
{
};

TEST_P(TlsClientRefusesServerHelloTest, WithTheAlertOfTheFault)
{
    const SRefusal& c = GetParam();
    CLogCapture capture;
    const bool was = M::IsLegacy();
    // Set before the client is built, because its hello already depends on the switch. The old
    // value is put back right after the read, ahead of the checks, so the early return for
    // accepted cases leaves it restored.
    M::SetLegacy(c.legacy);
    SClient client(c.offered);
    CKeyPair server;
    ASSERT_TRUE(server.GenerateECC(1215));
    std::string extensions;
    // Each known letter adds one extension, in the order written: S the version, K a good share, P
    // a pre_shared_key, G a share on group 0017 where ours is on 001d, B a point of small order, b
    // a share one byte short, R an empty renegotiation_info. Characters without a branch add
    // nothing.
    for (const char* p = c.extensions; *p; ++p)
    {
        if (*p == 'S')
            extensions += Ext(43, "0304");
        else if (*p == 'K')
            extensions += Ext(51, ServerShare(server));
        else if (*p == 'P')
            extensions += Ext(41, "0000");
        else if (*p == 'G')
            extensions += Ext(51, "00170041" + ToHex(Bytes(65, 1)));
        else if (*p == 'B')
            extensions += Ext(51, "001d0020" "01" + std::string(62, '0')); // u = 1, of small order
        else if (*p == 'b')
            extensions += Ext(51, "001d001f" + ToHex(Bytes(31, 1)));
        else if (*p == 'R')
            extensions += Ext(0xFF01, "00");
    }
    const CByteArray bytes =
        ServerHello(c.version, Random(c.randomTail), c.echoSessionId ? client.sessionId : ToHex(Bytes(32, 7)),
                    c.suite, extensions, c.compression);
    int alert = 0;
    std::unique_ptr<M::CMessage> message = ReadOn(client.socket, bytes, &alert);
    M::SetLegacy(was);
    if (c.alert == 0)
    {
        EXPECT_TRUE(message) << c.name << " " << alert;
        return;
    }
    EXPECT_FALSE(message) << c.name;
    EXPECT_EQ(alert, c.alert) << c.name;
    if (*c.line)
        EXPECT_TRUE(CLogCapture::Contains(c.line)) << c.name;
}

// The downgrade cases pair an offer with a mark. After a TLS 1.3 offer, a TLS 1.2 answer is
// refused with either mark; after a TLS 1.2 offer, mark 01 is fine in a TLS 1.2 answer, but mark
// 00 in a TLS 1.1 answer is refused. Suites in the log lines are decimal: 0x1303 is 4867 and
// 0x0033 is 51. Alert 70 marks a version that wasn't offered, 47 a value that doesn't fit the
// offer.
INSTANTIATE_TEST_SUITE_P(
    Faults, TlsClientRefusesServerHelloTest,
    testing::Values(
        SRefusal{"good13", 5, false, "0303", "", true, "1301", "SK", "00", 0, ""},
        SRefusal{"unofferedSuite", 5, false, "0303", "", true, "1303", "SK", "00", 47,
                 "ERROR: Non-supported cipherSpec introduced: 4867"},
        SRefusal{"tls12SuiteUnder13", 5, false, "0303", "", true, "c02f", "SK", "00", 47, ""},
        SRefusal{"notOurSuite", 4, false, "0303", "", true, "0033", "", "00", 47,
                 "ERROR: Non-supported cipherSpec introduced: 51"},
        SRefusal{"sessionIdNotEchoed", 5, false, "0303", "", false, "1301", "SK", "00", 47,
                 "ERROR: Session id not echoed"},
        SRefusal{"compression", 5, false, "0303", "", true, "1301", "SK", "01", 47, ""},
        SRefusal{"groupNotOurShare", 5, false, "0303", "", true, "1301", "SG", "00", 47, ""},
        SRefusal{"badPoint", 5, false, "0303", "", true, "1301", "SB", "00", 47,
                 "ERROR: Error while reading server key_share"},
        SRefusal{"shortShare", 5, false, "0303", "", true, "1301", "Sb", "00", 50,
                 "ERROR: Key share of 31 bytes for group 29 refused"},
        SRefusal{"pskNotOffered", 5, false, "0303", "", true, "1301", "SKP", "00", 47, ""},
        SRefusal{"downgrade12", 5, false, "0303", "444f574e47524401", true, "c02f", "", "00", 47,
                 "ERROR: Downgrade marker in the server random"},
        SRefusal{"downgrade11under13", 5, true, "0302", "444f574e47524400", true, "c009", "", "00", 47, ""},
        SRefusal{"downgrade12mark00", 5, false, "0303", "444f574e47524400", true, "c02f", "", "00", 47, ""},
        SRefusal{"tls12AfterTls12Offer", 4, false, "0303", "444f574e47524401", true, "c02f", "R", "00", 0,
                 ""},
        SRefusal{"downgrade11under12", 4, true, "0302", "444f574e47524400", true, "c009", "", "00", 47,
                 "ERROR: Downgrade marker in the server random"},
        SRefusal{"tls11WithoutSwitch", 4, false, "0302", "", true, "c02f", "", "00", 70, ""},
        SRefusal{"tls13NotOffered", 4, false, "0303", "", true, "1301", "SK", "00", 70, ""},
        SRefusal{"gcmUnderTls11", 4, true, "0302", "", true, "c02f", "", "00", 47, ""}),
    [](const testing::TestParamInfo<SRefusal>& info) { return std::string(info.param.name); });

TEST(TlsClientServerHelloTest, RenegotiationInfoOfARenegotiation)
{
    CLogCapture capture;
    // The good value is 18, that is 24 bytes, followed by the client's 12 bytes and then the
    // server's 12. The empty text leaves the extension out, and "wrong" sends the value of a first
    // handshake.
    for (const char* value : {"", "18010203040506070809101112131415161718192021222324", "wrong"})
    {
        SClient client(4);
        // Set after the hello has gone out, so the hello is an ordinary one and just the reading
        // of the answer is treated as a renegotiation.
        client.socket.cipherSpec.clientVerifyData = Hex("010203040506070809101112");
        client.socket.cipherSpec.serverVerifyData = Hex("131415161718192021222324");
        const std::string v = value;
        const std::string extension = v.empty() ? "" : v == "wrong" ? Ext(0xFF01, "0100") : Ext(0xFF01, v);
        int alert = 0;
        const bool read =
            bool(ReadOn(client.socket, ServerHello("0303", Random(""), "", "c02f", extension), &alert));
        // The lengths are 0, 50 and 5 characters, so the test is true for the full value alone.
        EXPECT_EQ(read, v.size() > 10) << value;
        if (!read)
            EXPECT_EQ(alert, 40);
    }
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Missing renegotiation_info"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Invalid renegotiaiton data"));
}

TEST(TlsClientServerHelloTest, RetryRequestMakesAKeyOnTheGroupAndReplacesTheTranscript)
{
    CLogCapture capture;
    SClient client(5);
    const CByteArray first = client.hello;
    // This fixed random is what makes the client treat a message of the ServerHello type as a
    // retry request. The key_share in it names a group without a key.
    const std::string retryRandom = "cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c";
    const CByteArray retry = ServerHello("0303", retryRandom, client.sessionId, "1301",
                                         Ext(43, "0304") + Ext(51, "0017") + Ext(44, "0004c0ffee01"));
    std::unique_ptr<M::CMessage> message = ReadOn(client.socket, retry);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetKind(), M::CMessage::KindHelloRetryRequest);
    EXPECT_STREQ(message->GetKindName(), "helloRetryRequest");
    EXPECT_TRUE(CLogCapture::Contains("ServerHello -> HelloRetryRequest"));
    M::CCipherSpec& cipherSpec = client.socket.cipherSpec;
    ASSERT_TRUE(cipherSpec.clientKeyShare.IsValid());
    EXPECT_EQ(cipherSpec.clientKeyShare.GetAlgorithmId(), 1205);
    // message_hash of the first hello, then the retry request.
    EXPECT_EQ(ToHex(cipherSpec.handshakeMessages.toByteArray()),
              "fe000020" + ToHex(OpensslDigest("sha256", first)) + ToHex(retry));
    EXPECT_EQ(cipherSpec.GetCipherSuite(), 0) << "no suite before the ServerHello";

    // The second hello: same session id, the cookie, the new share.
    const CByteArray second = WriteClientHello(client.socket, false);
    const SHelloParts p = SplitClientHello(second);
    EXPECT_EQ(p.sessionId.substr(2), client.sessionId);
    EXPECT_EQ(ValueOf(p.extensions, 44), "0004c0ffee01");
    // 0045 is 69 bytes: group (2), length (2) and a point of 65. The x25519 share of the first
    // hello is gone.
    EXPECT_EQ(ValueOf(p.extensions, 51), "00450017"
                                         "0041" +
                                             ToHex(cipherSpec.clientKeyShare.GetPublicKey()));
    EXPECT_EQ(TypesOf(p.extensions), "0 44 10 11 13 43 51 45");

    // The ServerHello then answers on secp256r1 with the retry's suite only.
    CKeyPair server;
    ASSERT_TRUE(server.GenerateECC(1205));
    int alert = 0;
    // Suite 1302 is one the client accepts in a plain TLS 1.3 answer, but the retry named 1301.
    // The refusal leaves the socket able to read the right answer next, which the following check
    // relies on.
    EXPECT_FALSE(ReadOn(client.socket,
                        ServerHello("0303", Random(""), client.sessionId, "1302",
                                    Ext(43, "0304") + Ext(51, ServerShare(server))),
                        &alert));
    EXPECT_EQ(alert, 47);
    EXPECT_TRUE(ReadOn(client.socket, ServerHello("0303", Random(""), client.sessionId, "1301",
                                                  Ext(43, "0304") + Ext(51, ServerShare(server)))));
    EXPECT_EQ(cipherSpec.GetCipherSuite(), 0x1301);
}

TEST(TlsClientServerHelloTest, RetryRequestForAGroupNotOfferedOrAlreadyShared)
{
    CLogCapture capture;
    const std::string retryRandom = "cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c";
    // 001d is the group our hello already sent a share for, so a retry would change nothing; 001a
    // and 0010 weren't offered; the empty text sends no key_share at all.
    for (const char* group : {"001d", "001a", "0010", ""})
    {
        SClient client(5);
        const std::string extensions = Ext(43, "0304") + (*group ? Ext(51, group) : std::string());
        int alert = 0;
        EXPECT_FALSE(ReadOn(client.socket,
                            ServerHello("0303", retryRandom, client.sessionId, "1301", extensions), &alert))
            << group;
        EXPECT_EQ(alert, 47) << group;
    }
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Failed to negotiate key share parameters"));
}

TEST(TlsEncryptedExtensionsTest, ServerSendsNoneAndClientIgnoresWhatComes)
{
    CSecureSocket server(nullptr, false);
    // The version is set directly, with no hello exchanged, as these messages are read and written
    // here on their own.
    server.cipherSpec.version = 5;
    M::CEncryptedExtensions sent(&server);
    EXPECT_EQ(ToHex(Serialized(sent)), "080000020000");
    CSecureSocket client;
    client.cipherSpec.version = 5;
    std::unique_ptr<M::CMessage> message = ReadOn(client, Hex("08000008"
                                                              "0006"
                                                              "00100002"
                                                              "0000"));
    ASSERT_TRUE(message);
    // The stored bytes are the entries without the block length 0006. The ALPN value 0000 is an
    // empty list, and the client takes it without complaint.
    EXPECT_EQ(ToHex(static_cast<M::CEncryptedExtensions*>(message.get())->extensionBytes), "001000020000");
    int alert = 0;
    // The block announces 5 bytes where one follows. The next message is the opposite: an empty
    // block with a stray byte behind it. Both are decode errors.
    EXPECT_FALSE(ReadOn(client,
                        Hex("08000003"
                            "000500"),
                        &alert));
    EXPECT_EQ(alert, 50);
    EXPECT_FALSE(ReadOn(client,
                        Hex("08000003"
                            "000000"),
                        &alert));
    EXPECT_EQ(alert, 50);
}

// One extension of each type: a second one, also among 10,000 copies, is an illegal parameter;
// bytes that make no whole entry a decode error.
TEST(TlsEncryptedExtensionsTest, ClientRefusesASecondExtensionOfAType)
{
    CLogCapture capture;
    CSecureSocket client;
    client.cipherSpec.version = 5;
    // Computes the block length from the entries, so the outer lengths are right and a refusal
    // comes from the entries themselves.
    auto encrypted = [](const std::string& entries)
    {
        char length[8];
        std::snprintf(length, sizeof length, "%04x", unsigned(Hex(entries).count));
        return Handshake(8, Hex(length + entries));
    };
    ASSERT_TRUE(ReadOn(client, encrypted(Ext(0, "") + Ext(16, "0003026832") + Ext(0x7a7a, ""))));
    std::string copies;
    // An empty extension is 4 bytes, so the block has 40,000 bytes, which still fits the two-byte
    // length. Type 7a7a is accepted once above, so it is the repetition that is refused.
    for (int k = 0; k < 10000; ++k)
        copies += Ext(0x7a7a, "");
    for (const std::string& entries :
         {Ext(0, "") + Ext(16, "0003026832") + Ext(0, ""), Ext(10, "0002001d") + Ext(10, "0002001d"), copies})
    {
        int alert = 0;
        EXPECT_FALSE(ReadOn(client, encrypted(entries), &alert)) << entries.substr(0, 40);
        EXPECT_EQ(alert, 47) << entries.substr(0, 40);
    }
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Extension server_name (0000) sent twice"));
    int alert = 0;
    // The block length is right, 4 + 3 = 7 bytes, but the last three can't hold an entry's type
    // and length, which take four.
    EXPECT_FALSE(ReadOn(client, encrypted(Ext(0, "") + "001000"), &alert));
    EXPECT_EQ(alert, 50);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Extension block cut short"));
}
