// Certificate, CertificateRequest, ServerKeyExchange, ClientKeyExchange and CertificateVerify:
// their wire forms, the checks a peer's message must pass, and signatures that openssl
// verifies over the data with one hash.

#include "tests/base/LogCapture.h"
#include "tests/tls/TlsMessageTestKit.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Serializes the certificate and key exchange messages of a TLS handshake on one socket and parses
// the bytes on another, with no network in between. The state lives in each socket's cipherSpec: a
// test sets version, suite, randoms, keys and schemes there first, then writes or reads, then
// checks what the message left behind. Refusal tests feed damaged or hand-built bodies and compare
// the alert number. Signatures are also checked by the openssl command line through temporary
// files. Versions are small numbers: 5 is TLS 1.3, 4 is TLS 1.2, 1 is SSL 3.0.
void WriteFile(const std::string& path, const CByteArray& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// Whether openssl verifies the signature over the data with the certificate's key: one digest
// of the data (hash "sha256", ...), PKCS #1 v1.5 or ECDSA, or PSS with the digest's length as
// salt.
bool OpensslVerifies(const CByteArray& certificate, const std::string& hash, bool pss, const CByteArray& data,
                     const CByteArray& signature)
{
    // mkdtemp overwrites the six X in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lw_tls_verify_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    WriteFile(dir + "/c.der", certificate);
    WriteFile(dir + "/data", data);
    WriteFile(dir + "/sig", signature);
    // openssl dgst takes PKCS #1 v1.5 for an RSA key and ECDSA for an EC key by default, so only
    // PSS needs options. With saltlen:digest a SHA-256 signature must carry a 32-byte salt.
    const std::string options = pss ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest" : "";
    // dgst -verify wants a public key and not a certificate, so the key is extracted first. If
    // that step fails, the && stops the chain, and the output then holds only the error text.
    const std::string out = CommandOutput(
        "cd " + dir + " && openssl x509 -inform DER -in c.der -pubkey -noout > pub.pem && openssl dgst -" +
        hash + options + " -verify pub.pem -signature sig data 2>&1");
    std::system(("rm -rf " + dir).c_str());
    return out.find("Verified OK") != std::string::npos;
}

// One side of a handshake with its own identity. The members are initialized in the order they are
// declared: the credentials are built from the identity, and the socket takes a raw pointer to the
// credentials. Keep the socket last, so that it is also destroyed before the credentials it points
// to.
struct SEndpoint
{
    SEndpoint(const std::string& kind, bool client, int version)
        : identity(Identity(kind)), credentials(Credentials(identity)), socket(credentials.get(), client)
    {
        socket.cipherSpec.version = version;
        socket.cipherSpec.InitCiphers(client ? 1 : 0, credentials.get());
    }
    // A reference and not a copy, so the object that Identity returns has to outlive the endpoint.
    const STlsIdentity& identity;
    std::unique_ptr<CSecureSocketCredentials> credentials;
    CTestSocket socket;
};

// Gives a whole Certificate message, header included, with one entry. The socket has no
// credentials, so the message starts empty and the entry is put in by hand. The version picks the
// wire form: 5 adds the context byte and an empty extension block after the entry.
CByteArray CertificateMessageOf(const CByteArray& der, int version)
{
    CSecureSocket writer(nullptr, false);
    writer.cipherSpec.version = version;
    M::CCertificate message(&writer);
    // The bound 16777215 is 2^24 - 1, the largest length the entry's three length bytes can hold.
    message.certificates.Append(M::Array<unsigned char, 16777215>(der), 1);
    return Serialized(message);
}

// The three-byte big-endian length of TLS as six hex digits: 300 gives 00012c. Keep n below 2^24,
// because %06x is only a minimum width and a seventh digit would shift all that follows it.
std::string Hex24(unsigned n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06x", n);
    return text;
}
} // namespace

// ---- Certificate ----

TEST(TlsCertificateTest, Tls13FormHasAContextAndEmptyExtensionsPerEntry)
{
    CSecureSocket writer(nullptr, false);
    writer.cipherSpec.version = 5;
    M::CCertificate message(&writer);
    message.certificates.Append(M::Array<unsigned char, 16777215>(Bytes(300, 1)), 1);
    const CByteArray bytes = Serialized(message);
    // An empty context (00), then the list length 000131, which is 305 = 3 length bytes + 300
    // certificate bytes + 2 bytes of extension length. The entry's own length 00012c is 300, and
    // the closing 0000 is its empty extension block.
    EXPECT_EQ(ToHex(BodyOf(bytes)), "00000131"
                                    "00012c" +
                                        ToHex(Bytes(300, 1)) + "0000");
    // Writing a message also adds it to the writer's transcript, with the four header bytes that
    // BodyOf strips.
    EXPECT_EQ(ToHex(writer.cipherSpec.handshakeMessages.toByteArray()), ToHex(bytes));

    // The TLS 1.2 form and a real certificate, read back and written again byte for byte.
    const CByteArray der = Identity("ec:P-256").certificate;
    for (int version : {4, 5})
    {
        const CByteArray written = CertificateMessageOf(der, version);
        CSecureSocket server(nullptr, false);
        server.cipherSpec.version = version;
        std::unique_ptr<M::CMessage> read = ReadOn(server, written);
        ASSERT_TRUE(read) << version;
        EXPECT_EQ(ToHex(server.cipherSpec.peerCertificate), ToHex(der));
        CSecureSocket again(nullptr, false);
        again.cipherSpec.version = version;
        // The message read still points to the cipher state of the socket that read it. It is
        // moved to a fresh one of the same version, so the second write takes the same wire form
        // and does not add to the reader's transcript.
        static_cast<M::CCertificate*>(read.get())->cipherSpec = &again.cipherSpec;
        EXPECT_EQ(ToHex(Serialized(*read)), ToHex(written)) << version;
    }
}

TEST(TlsCertificateTest, WrittenFromTheCredentialsWithTheirChain)
{
    const STlsIdentity& own = Identity("ec:P-256");
    const CByteArray intermediate = Identity("rsa:2048").certificate;
    CSecureSocketCredentials credentials(own.key, own.certificate);
    // The added certificate did not issue the self-signed one before it. Only the order (own
    // certificate first) and the framing matter here.
    ASSERT_TRUE(credentials.AddCertificate(intermediate));
    CSecureSocket socket(&credentials, true);
    socket.cipherSpec.version = 4;
    M::CCertificate message(&socket);
    const std::string body = ToHex(BodyOf(Serialized(message)));
    const std::string list = Hex24(own.certificate.count) + ToHex(own.certificate) +
                             Hex24(intermediate.count) + ToHex(intermediate);
    // The list is hex text with two characters a byte, so half its size is the byte length that
    // goes in front.
    EXPECT_EQ(body, Hex24(unsigned(list.size() / 2)) + list);

    // Without credentials: an empty list.
    CSecureSocket bare;
    bare.cipherSpec.version = 4;
    M::CCertificate none(&bare);
    // Type 0b, a body of three bytes, and in them a list length of zero. A side without a
    // certificate still writes the message.
    EXPECT_EQ(ToHex(Serialized(none)), "0b000003000000");
}

// One Certificate body that the reader must refuse. The body is hex without the handshake header,
// which Handshake puts in front of it.
struct SCertificateRefusal
{
    // Also becomes the name of the generated test, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    int version;
    std::string body;
    int alert;
    // A line the log must contain; an empty string skips that check.
    const char* line;
};

class TlsCertificateRefusedTest : public testing::TestWithParam<SCertificateRefusal>
{
};

TEST_P(TlsCertificateRefusedTest, WithItsAlert)
{
    const SCertificateRefusal& c = GetParam();
    CLogCapture capture;
    // The server side reads the self-signed test certificate without complaint, as the read-back
    // test above shows, so a refusal here comes from the form of the body.
    CSecureSocket server(nullptr, false);
    server.cipherSpec.version = c.version;
    int alert = 0;
    EXPECT_FALSE(ReadOn(server, Handshake(11, Hex(c.body)), &alert)) << c.name;
    EXPECT_EQ(alert, c.alert) << c.name;
    if (*c.line)
        EXPECT_TRUE(CLogCapture::Contains(c.line)) << c.name;
    // A refused message must not leave a peer certificate behind that a later step could take for
    // an accepted one.
    EXPECT_EQ(server.cipherSpec.peerCertificate.count, 0u);
}

namespace
{
// A complete Certificate body with n copies of one certificate. The context byte of TLS 1.3 goes
// in front of the list length and is not counted in it, while the 0000 after each entry is
// counted.
std::string Entries(unsigned n, bool tls13)
{
    const CByteArray der = Identity("ec:P-256").certificate;
    std::string list;
    for (unsigned k = 0; k < n; ++k)
        list += Hex24(der.count) + ToHex(der) + (tls13 ? "0000" : "");
    return (tls13 ? "00" : "") + Hex24(unsigned(list.size() / 2)) + list;
}
} // namespace

// Alert 42 is bad_certificate, 47 illegal_parameter and 50 decode_error. In listLonger the list
// claims 10 bytes and 6 follow. In extensionsCut the list length 8 is right (3 + 3 + 2), but the
// extension block claims 5 bytes and has none. In extensionEntryCut the block of 3 bytes ends
// inside an extension's header. The extension cases hold abcdef, which is no certificate, and
// still expect 47 or 50 instead of 42, so the extensions have to be read before the certificate is
// decoded.
INSTANTIATE_TEST_SUITE_P(Faults, TlsCertificateRefusedTest,
                         testing::Values(SCertificateRefusal{"context", 5, "01aa000000", 47,
                                                             "ERROR: Unsupported certificate type"},
                                         SCertificateRefusal{"seventeen", 4, Entries(17, false), 42,
                                                             "ERROR: More than 16 certificates refused"},
                                         SCertificateRefusal{"seventeen13", 5, Entries(17, true), 42, ""},
                                         SCertificateRefusal{"notACertificate", 4, "000006000003abcdef", 42,
                                                             "ERROR: Peer certificate could not be decoded"},
                                         SCertificateRefusal{"emptyEntry", 4, "000003000000", 50, ""},
                                         SCertificateRefusal{"listLonger", 4, "00000a000003abcdef", 50, ""},
                                         SCertificateRefusal{"trailing", 4, "000000ff", 50, ""},
                                         SCertificateRefusal{"extensionsCut", 5, "00000008000003abcdef0005",
                                                             50, "ERROR: Failed to read extensions"},
                                         SCertificateRefusal{"extensionTwice", 5,
                                                             "00000010000003abcdef0008"
                                                             "00050000"
                                                             "00050000",
                                                             47, "ERROR: Extension status_request (0005) sent twice"},
                                         SCertificateRefusal{"extensionEntryCut", 5, "0000000b000003abcdef0003000500",
                                                             50, "ERROR: Extension block cut short"}),
                         [](const testing::TestParamInfo<SCertificateRefusal>& info)
                         { return std::string(info.param.name); });

// Sixteen certificates are the most that is accepted; the table above has the seventeenth refused.
// One socket serves all three reads here, with its version switched in between.
TEST(TlsCertificateTest, SixteenReadAndTls13ExtensionsAreLoggedAndIgnored)
{
    CLogCapture capture;
    CSecureSocket server(nullptr, false);
    server.cipherSpec.version = 4;
    // The lines looked for here only inform, unlike the ERROR lines that other tests find without
    // setting a level.
    server.cipherSpec.SetLogLevel(1);
    std::unique_ptr<M::CMessage> read = ReadOn(server, Handshake(11, Hex(Entries(16, false))));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<M::CCertificate*>(read.get())->certificates.count, 16u);
    EXPECT_TRUE(CLogCapture::Contains("Received 16 certificate(s)"));

    const CByteArray der = Identity("ec:P-256").certificate;
    server.cipherSpec.version = 5;
    // 0004 is the length of the extension block: one extension of type 0005 with a length of zero.
    const std::string entry = Hex24(der.count) + ToHex(der) + "0004" + "00050000";
    ASSERT_TRUE(ReadOn(server, Handshake(11, Hex("00" + Hex24(unsigned(entry.size() / 2)) + entry))));
    EXPECT_TRUE(CLogCapture::Contains("Extensions:"));

    // An empty context and an empty list. This is how a peer without a certificate answers, so the
    // server reads it without failing.
    ASSERT_TRUE(ReadOn(server, Handshake(11, Hex("00000000"))));
    EXPECT_TRUE(CLogCapture::Contains("No certificates received"));
}

// One extension of a type per entry: two entries may each carry the same type.
TEST(TlsCertificateTest, EachEntryHasExtensionsOfItsOwn)
{
    CSecureSocket server(nullptr, false);
    server.cipherSpec.version = 5;
    const CByteArray der = Identity("ec:P-256").certificate;
    const std::string entry = Hex24(der.count) + ToHex(der) + "0004" + "00050000";
    // The list length is entry.size() without the usual halving: the count of hex characters of
    // one entry equals the count of bytes of two. A duplicate check that ran over the whole list
    // instead of one entry would refuse this message.
    std::unique_ptr<M::CMessage> read =
        ReadOn(server, Handshake(11, Hex("00" + Hex24(unsigned(entry.size())) + entry + entry)));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<M::CCertificate*>(read.get())->certificates.count, 2u);
}

// The same message is read by three clients: one with the socket's real trust check, one whose
// check is set to refuse and one whose check lets it pass. The message code must hand on the alert
// of the check, and it may store the certificate only after the check has passed.
TEST(TlsCertificateTest, ClientTakesAServerChainOnlyWhenTheSocketTrustsIt)
{
    CLogCapture capture;
    const CByteArray der = Identity("ec:P-256").certificate;
    const CByteArray message = CertificateMessageOf(der, 4);
    {
        // The socket's own check: a self-signed certificate that no authority vouches for.
        struct CLocalClient : CSecureSocket
        {
            // The local type exists to set the host name, which a client otherwise gets when it
            // connects.
            CLocalClient() { m_host = CString("localhost"); }
        } client;
        client.cipherSpec.version = 4;
        int alert = 0;
        EXPECT_FALSE(ReadOn(client, message, &alert));
        // 48 is unknown_ca.
        EXPECT_EQ(alert, 48);
        EXPECT_EQ(client.cipherSpec.peerCertificate.count, 0u);
        EXPECT_TRUE(CLogCapture::Contains("not trusted: unknown issuer"));
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Server certificate refused"));
    }
    {
        CTestSocket client;
        client.cipherSpec.version = 4;
        // The alert with which the test socket's own check answers; the message has to report this
        // same number.
        client.refusal = 48;
        int alert = 0;
        EXPECT_FALSE(ReadOn(client, message, &alert));
        EXPECT_EQ(alert, 48);
        // The check must be asked once for the message.
        EXPECT_EQ(client.validated, 1u);
    }
    {
        CTestSocket client;
        client.cipherSpec.version = 4;
        ASSERT_TRUE(ReadOn(client, message));
        EXPECT_EQ(ToHex(client.cipherSpec.peerCertificate), ToHex(der));
    }
}

TEST(TlsCertificateTest, BeforeTls12ThePeersSchemeComesFromItsKey)
{
    CLegacyOn legacy;
    CTestSocket client;
    client.cipherSpec.version = 3;
    ASSERT_TRUE(ReadOn(client, CertificateMessageOf(Identity("ec:P-256").certificate, 3)));
    // Before TLS 1.2 no scheme travels with a signature, so reading the certificate has to settle
    // it: 0x0203 for an EC key and 0x9901 for an RSA key. Each side files it under the role of its
    // peer: the client sets the server's scheme, the server the client's.
    EXPECT_EQ(client.cipherSpec.serverSignatureScheme.value, 0x0203);
    CSecureSocket server(nullptr, false);
    server.cipherSpec.version = 2;
    ASSERT_TRUE(ReadOn(server, CertificateMessageOf(Identity("rsa:2048").certificate, 2)));
    EXPECT_EQ(server.cipherSpec.clientSignatureScheme.value, 0x9901);
}

// ---- CertificateRequest ----

TEST(TlsCertificateRequestTest, FormsOfEachVersionReadBack)
{
    CLegacyOn legacy;
    // Each name is 19 bytes of DER (0x13). With a two-byte length in front of each, the two make 2
    // * 21 = 42 bytes, the 002a in the expected bodies.
    const CByteArray name1 = Hex("3011310f300d06035504030c066361206f6e65");
    const CByteArray name2 = Hex("3011310f300d06035504030c06636120747765");
    for (int version : {3, 4, 5})
    {
        CSecureSocket server(nullptr, false);
        server.cipherSpec.version = version;
        M::CCertificateRequest request(&server);
        request.certificateAuthorities.Append(M::Array<unsigned char, 65535>(name1), 1);
        request.certificateAuthorities.Append(M::Array<unsigned char, 65535>(name2), 1);
        const std::string body = ToHex(BodyOf(Serialized(request)));
        const std::string names = "0013" + ToHex(name1) + "0013" + ToHex(name2);
        // The length 0014 is 20 bytes, which makes ten schemes of two bytes, the count expected
        // after reading back.
        const std::string schemes = "00140403080404010503080505010806060102010203";
        // 020140 is a count of two certificate types, 1 (RSA) and 64 (ECDSA). Before TLS 1.2 the
        // names follow at once, and TLS 1.2 puts the schemes in between. TLS 1.3 drops the types
        // and carries the schemes in extension 13 and the names in extension 47.
        if (version == 3)
            EXPECT_EQ(body, "020140"
                            "002a" +
                                names);
        if (version == 4)
            EXPECT_EQ(body, "020140" + schemes + "002a" + names);
        if (version == 5)
            EXPECT_EQ(body, "00" + ExtBlock(Ext(13, schemes) + Ext(47, "002a" + names)));

        CSecureSocket client;
        client.cipherSpec.version = version;
        std::unique_ptr<M::CMessage> read = ReadOn(client, Handshake(13, Hex(body)));
        ASSERT_TRUE(read) << version;
        const M::CCertificateRequest& got = *static_cast<M::CCertificateRequest*>(read.get());
        const CArray<CByteArray> got_names = got.GetNames();
        ASSERT_EQ(got_names.count, 2u);
        EXPECT_EQ(ToHex(got_names.data[1]), ToHex(name2));
        // The TLS 1.1 form has no scheme list, so the list has to be empty after reading and must
        // not hold default values.
        EXPECT_EQ(got.signatureSchemes.schemes.count, version == 3 ? 0u : 10u);
    }
}

TEST(TlsCertificateRequestTest, Tls13RequestNeedsAnEmptyContextAndItsSchemes)
{
    CLogCapture capture;
    CSecureSocket client;
    client.cipherSpec.version = 5;
    int alert = 0;
    // A context of one byte (01aa). The extension block behind it is well formed, so the context
    // alone causes the illegal_parameter.
    EXPECT_FALSE(ReadOn(client, Handshake(13, Hex("01aa" + ExtBlock(Ext(13, "00020403")))), &alert));
    EXPECT_EQ(alert, 47);
    // Only extension 47 is present. Signature schemes are mandatory in a TLS 1.3 request, and 109
    // is missing_extension.
    EXPECT_FALSE(ReadOn(client, Handshake(13, Hex("00" + ExtBlock(Ext(47, "0000")))), &alert));
    EXPECT_EQ(alert, 109);
    // The scheme list claims three bytes, which is no whole number of two-byte schemes.
    EXPECT_FALSE(ReadOn(client, Handshake(13, Hex("00" + ExtBlock(Ext(13, "0003040304")))), &alert));
    EXPECT_EQ(alert, 50);
    // Other extensions (oid_filters) are left alone.
    EXPECT_TRUE(ReadOn(client, Handshake(13, Hex("00" + ExtBlock(Ext(48, "0000") + Ext(13, "00020403"))))));
}

// A request's scheme list and the scheme that a client with the given key must pick from it.
struct SClientScheme
{
    const char* kind;
    int version;
    // Hex with the two-byte list length in front. It is empty before TLS 1.2, where the request
    // has no such list.
    const char* schemes;
    int chosen; // 0: refused with handshake_failure
};

class TlsClientSchemeTest : public testing::TestWithParam<SClientScheme>
{
};

// A client signs with the first scheme of the request's list that fits its key and that it offers
// itself in the version.
TEST_P(TlsClientSchemeTest, FirstFittingSchemeOfTheRequest)
{
    const SClientScheme& c = GetParam();
    CLegacyOn legacy;
    SEndpoint client(c.kind, true, c.version);
    // TLS 1.3 takes an empty context and the schemes as an extension. The older forms take the two
    // certificate types, the schemes in TLS 1.2 only, and 0000 for no authority names.
    const std::string body = c.version == 5
                                 ? "00" + ExtBlock(Ext(13, c.schemes))
                                 : std::string("020140") + (c.version == 4 ? c.schemes : "") + "0000";
    int alert = 0;
    const bool read = bool(ReadOn(client.socket, Handshake(13, Hex(body)), &alert));
    EXPECT_EQ(read, c.chosen != 0) << c.kind << " " << c.schemes;
    if (read)
        EXPECT_EQ(client.socket.cipherSpec.clientSignatureScheme.value, c.chosen) << c.kind << " " << c.schemes;
    else
        EXPECT_EQ(alert, 40);
}

// In the first row 0503 and 0804 are passed over for the P-256 key and 0403 is taken. The list
// 0401, 0804 gives two answers for one RSA key: 0401 under TLS 1.2, and 0804 under TLS 1.3, which
// does not allow PKCS #1 v1.5 in handshake signatures. For the same reason 0401 with 0201 leaves
// nothing under TLS 1.3. The last two rows have no list, so the key alone decides.
INSTANTIATE_TEST_SUITE_P(Schemes, TlsClientSchemeTest,
                         testing::Values(SClientScheme{"ec:P-256", 4, "0006050308040403", 0x0403},
                                         SClientScheme{"ec:P-384", 4, "0006040308040503", 0x0503},
                                         SClientScheme{"rsa:2048", 5, "000404010804", 0x0804},
                                         SClientScheme{"rsa:2048", 4, "000404010804", 0x0401},
                                         SClientScheme{"rsa:2048", 5, "000404010201", 0},
                                         SClientScheme{"ec:P-384", 5, "00020403", 0},
                                         SClientScheme{"ec:P-256", 5, "000408090603", 0},
                                         SClientScheme{"rsa:2048", 3, "", 0x9901},
                                         SClientScheme{"ec:P-256", 2, "", 0x0203}));

TEST(TlsCertificateRequestTest, ClientWithoutCredentialsTakesAnyRequest)
{
    CSecureSocket client;
    client.cipherSpec.version = 5;
    // Scheme 0809 fits none of the keys used above, but a client with no key has nothing to sign,
    // so the request is still read without an alert.
    EXPECT_TRUE(ReadOn(client, Handshake(13, Hex("00" + ExtBlock(Ext(13, "00020809"))))));
}

// ---- ServerKeyExchange ----

struct SGroupChoice
{
    // The groups as the client listed them, in its order.
    std::vector<int> groups;
    bool legacy;
    // 0 means that no group is left to use.
    int chosen;
};

class TlsKeyExchangeGroupTest : public testing::TestWithParam<SGroupChoice>
{
};

TEST_P(TlsKeyExchangeGroupTest, OnlyAGroupTheClientOffered)
{
    const SGroupChoice& c = GetParam();
    // The legacy switch is global to the process, so its old value is put back at the end. The
    // check in between is an EXPECT and not an ASSERT, because an early return would leave the
    // switch changed for later tests.
    const bool was = M::IsLegacy();
    M::SetLegacy(c.legacy);
    CArray<int> groups;
    for (int g : c.groups)
        groups.Append(g, 1);
    EXPECT_EQ(M::CServerKeyExchange::ChooseGroup(groups), c.chosen);
    M::SetLegacy(was);
}

// The server's own preference decides and not the client's order: 29 wins over an earlier 23, and
// 24 or 23 over an earlier 25. An empty list stands for a client that named no groups and gives 23
// (secp256r1). Group 19 can be chosen only with the legacy switch on; without it the answer is 0.
INSTANTIATE_TEST_SUITE_P(Groups, TlsKeyExchangeGroupTest,
                         testing::Values(SGroupChoice{{23, 29}, false, 29}, SGroupChoice{{25}, false, 25},
                                         SGroupChoice{{}, false, 23}, SGroupChoice{{25, 24}, false, 24},
                                         SGroupChoice{{23, 30}, false, 30}, SGroupChoice{{25, 23}, false, 23},
                                         SGroupChoice{{19}, true, 19}, SGroupChoice{{16, 19}, true, 19},
                                         SGroupChoice{{16}, true, 16}, SGroupChoice{{19}, false, 0}));

namespace
{
// A TLS 1.2 (or lower) server that has read a hello with the groups, and its client, which has
// the server's certificate.
struct SKeyExchange
{
    SKeyExchange(const std::string& kind, int version, int suite, const std::vector<int>& groups)
        : server(kind, false, version), client("ec:P-256", true, version)
    {
        // Both sides need the same suite and randoms, since the signature covers the randoms and
        // the client checks it against its own copies. SignedData builds the same two values, so
        // change them together.
        for (M::CCipherSpec* s : {&server.socket.cipherSpec, &client.socket.cipherSpec})
        {
            s->version = version;
            s->cipherSuite = suite;
            s->clientRandom = Bytes(32, 1);
            s->serverRandom = Bytes(32, 2);
        }
        for (int g : groups)
            server.socket.cipherSpec.supportedGroups.Append(g, 1);
        // The client verifies the ServerKeyExchange with the key of this certificate. Without it
        // the message is refused as unexpected, as the noCertificate case below shows.
        client.socket.cipherSpec.peerCertificate = server.identity.certificate;
    }
    SEndpoint server, client;
};

// The bytes under the server's signature in their fixed order: 32 bytes of client random, 32 of
// server random, then the parameters. The randoms are those that SKeyExchange sets.
CByteArray SignedData(const CByteArray& params)
{
    CByteArray data = Bytes(32, 1);
    data.Append(Bytes(32, 2), 0);
    data.Append(params, 0);
    return data;
}
} // namespace

// One server key, suite and scheme. The suite must suit the key: C02B, C02C and C009 sign with
// ECDSA, the others with RSA.
struct SExchangeCase
{
    const char* kind;
    int version;
    int suite;
    int scheme;       // the server's scheme (0: as the version gives it)
    const char* hash; // the hash openssl verifies with
    bool pss;
};

class TlsServerKeyExchangeTest : public testing::TestWithParam<SExchangeCase>
{
};

// The server signs client random, server random and parameters once; openssl and our client
// verify the signature over those bytes; the client's share is the server's new key.
TEST_P(TlsServerKeyExchangeTest, SignedOverBothRandomsAndTheParameters)
{
    const SExchangeCase& c = GetParam();
    CLegacyOn legacy;
    SKeyExchange x(c.kind, c.version, c.suite, {23, 29});
    // A scheme of 0 leaves the field as the endpoint has it, so the version and the key decide
    // what is used. It has to be set before the message is built.
    if (c.scheme)
        x.server.socket.cipherSpec.serverSignatureScheme = c.scheme;
    M::CServerKeyExchange sent(&x.server.socket);
    EXPECT_TRUE(sent.RequiresServerKeyExchange());
    const CByteArray bytes = Serialized(sent);
    ASSERT_NE(bytes.count, 0u);
    // 03 is a named curve, 001d is group 29 (x25519) and 20 is the key length of 32, followed by
    // the server's new public key. The client listed 23 first, so this also shows the preference
    // for 29.
    const CByteArray params = Hex("03001d20" + ToHex(x.server.socket.cipherSpec.serverKeyShare.GetPublicKey()));
    const std::string body = ToHex(BodyOf(bytes));
    ASSERT_EQ(body.substr(0, params.count * 2), ToHex(params)) << "x25519, as the client offered it";
    const std::string rest = body.substr(params.count * 2);
    // In hex characters: TLS 1.2 has the scheme (4) and the signature length (4) ahead of the
    // signature, older versions only the length.
    const CByteArray signature = Hex(rest.substr(c.version == 4 ? 8 : 4));
    if (c.version == 4)
    {
        char scheme[8];
        std::snprintf(scheme, sizeof scheme, "%04x", unsigned(sent.signatureScheme.value));
        EXPECT_EQ(rest.substr(0, 4), scheme);
    }
    // The row without a hash is RSA before TLS 1.2. There the signature covers an MD5 and a SHA-1
    // digest together, which OpensslVerifies with its single digest cannot check, so only our
    // client verifies it.
    if (*c.hash)
        EXPECT_TRUE(
            OpensslVerifies(x.server.identity.certificate, c.hash, c.pss, SignedData(params), signature));

    std::unique_ptr<M::CMessage> read = ReadOn(x.client.socket, bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(ToHex(x.client.socket.cipherSpec.serverKeyShare.GetPublicKey()),
              ToHex(x.server.socket.cipherSpec.serverKeyShare.GetPublicKey()));
    EXPECT_EQ(static_cast<M::CServerKeyExchange*>(read.get())->signatureScheme.value,
              sent.signatureScheme.value);
}

INSTANTIATE_TEST_SUITE_P(Keys, TlsServerKeyExchangeTest,
                         testing::Values(SExchangeCase{"ec:P-256", 4, 0xC02B, 0x0403, "sha256", false},
                                         SExchangeCase{"ec:P-384", 4, 0xC02C, 0x0503, "sha384", false},
                                         SExchangeCase{"rsa:2048", 4, 0xC02F, 0x0804, "sha256", true},
                                         SExchangeCase{"rsa:2048", 4, 0xC030, 0x0401, "sha256", false},
                                         SExchangeCase{"rsa:2048", 2, 0xC014, 0, "", false},
                                         SExchangeCase{"ec:P-256", 3, 0xC009, 0, "sha1", false}));

// The name selects the damage through the chain of ifs in the test. A row whose name matches none
// of them would send an intact message, and the test would fail.
struct SExchangeRefusal
{
    const char* name;
    int alert;
};

class TlsServerKeyExchangeRefusedTest : public testing::TestWithParam<SExchangeRefusal>
{
};

TEST_P(TlsServerKeyExchangeRefusedTest, WithItsAlert)
{
    const SExchangeRefusal& c = GetParam();
    CLogCapture capture;
    // On secp256r1: 03 0017 41 and the 65-byte point, then the scheme at byte 69.
    SKeyExchange x("ec:P-256", 4, 0xC02B, {23});
    x.server.socket.cipherSpec.serverSignatureScheme = 0x0403;
    M::CServerKeyExchange sent(&x.server.socket);
    CByteArray body = BodyOf(Serialized(sent));
    const std::string name = c.name;
    std::string hex = ToHex(body);
    // Turns the first byte from 03 (named curve) into 01, the type for curve parameters spelled
    // out.
    if (name == "explicitCurve")
        hex[1] = '1';
    // Characters 2 to 5 are the group: 0017 becomes 001a, which the client never offered.
    if (name == "unofferedGroup")
        hex.replace(2, 4, "001a");
    // Byte 69 starts at hex character 138: 1 type byte, 2 for the group, 1 for the point length
    // and 65 for the point come first.
    if (name == "unofferedScheme")
        hex.replace(138, 4, "0201");
    if (name == "pssPssScheme")
        hex.replace(138, 4, "0809");
    if (name == "badSignature")
    {
        CByteArray bytes = Hex(hex);
        // Flips one bit in the last byte of the signature and leaves every length as it was, so
        // the message still parses and only the verification can fail.
        bytes.data[bytes.count - 1] ^= 1;
        hex = ToHex(bytes);
    }
    if (name == "cut")
        hex.resize(hex.size() - 2);
    if (name == "trailing")
        hex += "00";
    if (name == "noCertificate")
        x.client.socket.cipherSpec.peerCertificate.count = 0;
    if (name == "tls13")
        x.client.socket.cipherSpec.version = 5;
    if (name == "notEcdhe")
        x.client.socket.cipherSpec.cipherSuite = 0x009C;
    // Keeps the leading 04 of the point at character 8 and fills both 32-byte coordinates with ff,
    // which is above the prime of the field. The signature no longer fits either, yet 47 is
    // expected and not 51, so the point has to be refused before the signature is checked.
    if (name == "badPoint")
        hex.replace(10, 128, std::string(128, 'f'));
    int alert = 0;
    EXPECT_FALSE(ReadOn(x.client.socket, Handshake(12, Hex(hex)), &alert)) << c.name;
    EXPECT_EQ(alert, c.alert) << c.name;
    // A refused message must leave no server share behind, or the client could go on to agree on a
    // secret with an unverified key.
    EXPECT_FALSE(x.client.socket.cipherSpec.serverKeyShare.IsValid()) << c.name;
    if (name == "badSignature")
    {
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Signature verification failed:"));
        EXPECT_TRUE(CLogCapture::Contains("serverECDHParams:"));
    }
}

// Alert 10 (unexpected_message) is for a message that has no place in the client's state: no
// certificate yet, TLS 1.3, or a suite without ECDHE. Faults in the values give 47, faults in the
// lengths 50, and a signature that does not verify gives 51.
INSTANTIATE_TEST_SUITE_P(
    Faults, TlsServerKeyExchangeRefusedTest,
    testing::Values(SExchangeRefusal{"explicitCurve", 47}, SExchangeRefusal{"unofferedGroup", 47},
                    SExchangeRefusal{"unofferedScheme", 47}, SExchangeRefusal{"pssPssScheme", 47},
                    SExchangeRefusal{"badSignature", 51}, SExchangeRefusal{"cut", 50},
                    SExchangeRefusal{"trailing", 50}, SExchangeRefusal{"noCertificate", 10},
                    SExchangeRefusal{"tls13", 10}, SExchangeRefusal{"notEcdhe", 10},
                    SExchangeRefusal{"badPoint", 47}),
    [](const testing::TestParamInfo<SExchangeRefusal>& info) { return std::string(info.param.name); });

TEST(TlsServerKeyExchangeTest, NoGroupOfTheClientsNoMessage)
{
    CLogCapture capture;
    CLegacyOn legacy;
    SKeyExchange x("ec:P-256", 4, 0xC02B, {});
    // Group 19 is usable only with the legacy switch on. The switch goes off before the message is
    // written, so the client's one group drops out and none is left.
    x.server.socket.cipherSpec.supportedGroups.Append(19, 1);
    M::SetLegacy(false);
    M::CServerKeyExchange sent(&x.server.socket);
    bool ok = true;
    // A write that fails is reported through the flag, and the alert to send is then taken from
    // the message.
    Serialized(sent, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(sent.GetAlert(), 40);
    // Not an ECDHE suite, or TLS 1.3: no message at all.
    M::SetLegacy(true);
    // 0x003C is a suite with RSA key transport, where the premaster travels under the
    // certificate's key, so no ServerKeyExchange is due and nothing is written.
    x.server.socket.cipherSpec.cipherSuite = 0x003C;
    M::CServerKeyExchange rsa(&x.server.socket);
    EXPECT_FALSE(rsa.RequiresServerKeyExchange());
    EXPECT_EQ(Serialized(rsa).count, 0u);
}

// ---- ClientKeyExchange ----

TEST(TlsClientKeyExchangeTest, EcdhPointsAgreeOnOnePremaster)
{
    SKeyExchange x("ec:P-256", 4, 0xC02B, {24});
    M::CServerKeyExchange parameters(&x.server.socket);
    // The client has to read the server's parameters first: its own key must be of the server's
    // group, and the secret needs the server's share.
    ASSERT_TRUE(ReadOn(x.client.socket, Serialized(parameters)));
    M::CClientKeyExchange sent(&x.client.socket);
    const CByteArray bytes = Serialized(sent);
    const CByteArray point = x.client.socket.cipherSpec.clientKeyShare.GetPublicKey();
    ASSERT_EQ(point.count, 97u) << "secp384r1, uncompressed";
    // The header's length 62 is 98 bytes: one length byte (61, which is 97) and the point, made of
    // 04 and two coordinates of 48 bytes.
    EXPECT_EQ(ToHex(bytes), "10000062"
                            "61" +
                                ToHex(point));
    std::unique_ptr<M::CMessage> read = ReadOn(x.server.socket, bytes);
    ASSERT_TRUE(read);
    auto* received = static_cast<M::CClientKeyExchange*>(read.get());
    // Reading only stores the client's point. The server derives the secret in this separate call,
    // which has a result and an alert of its own.
    ASSERT_TRUE(received->RecoverPreMasterSecret());
    // The ECDH secret is the x coordinate alone, 48 bytes for a 384-bit curve.
    EXPECT_EQ(x.server.socket.cipherSpec.preMasterSecret.count, 48u);
    EXPECT_EQ(ToHex(x.server.socket.cipherSpec.preMasterSecret), ToHex(x.client.socket.cipherSpec.preMasterSecret));
}

TEST(TlsClientKeyExchangeTest, AllZeroX25519SecretIsAnIllegalParameter)
{
    CLogCapture capture;
    SKeyExchange x("ec:P-256", 4, 0xC02B, {29});
    M::CServerKeyExchange parameters(&x.server.socket);
    ASSERT_TRUE(ReadOn(x.client.socket, Serialized(parameters)));
    // The client answers a low-order point of the server's (u = 0 gives the all-zero secret).
    x.client.socket.cipherSpec.serverKeyShare.Clear();
    x.client.socket.cipherSpec.serverKeyShare.Import(1215, CByteArray().Fill(0, 32));
    // The import may already turn the all-zero point down. The client's half can be tested only if
    // the point was taken.
    if (x.client.socket.cipherSpec.serverKeyShare.IsValid())
    {
        M::CClientKeyExchange sent(&x.client.socket);
        bool ok = true;
        Serialized(sent, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(sent.GetAlert(), 47);
        EXPECT_TRUE(CLogCapture::Contains("ERROR: KeyExchange failed"));
    }
    // The server, given such a point.
    std::unique_ptr<M::CMessage> read = ReadOn(x.server.socket, Hex("10000021"
                                                                    "20" +
                                                                    std::string(64, '0')));
    // An all-zero point of the right length is well formed, so reading succeeds. The fault shows
    // only when the secret is computed.
    ASSERT_TRUE(read);
    auto* received = static_cast<M::CClientKeyExchange*>(read.get());
    EXPECT_FALSE(received->RecoverPreMasterSecret());
    EXPECT_EQ(received->GetAlert(), 47);
    // The server must not keep the all-zero secret, since anybody could compute the keys that
    // follow from it.
    EXPECT_EQ(x.server.socket.cipherSpec.preMasterSecret.count, 0u);
}

namespace
{
// An RSA key transport (legacy switch on): the client has the server's RSA certificate.
struct SRsaTransport
{
    explicit SRsaTransport(int version)
        : server("rsa:2048", false, version), client("ec:P-256", true, version)
    {
        for (M::CCipherSpec* s : {&server.socket.cipherSpec, &client.socket.cipherSpec})
        {
            s->version = version;
            s->cipherSuite = 0x003C;
            // The version that the premaster's first two bytes are built from and compared with.
            // It is kept apart from the negotiated version, and some tests set the two
            // differently.
            s->helloOffer.version = version;
        }
        client.socket.cipherSpec.peerCertificate = server.identity.certificate;
        // Neither side may hold a key share, so that the exchange rests on the RSA key alone.
        client.socket.cipherSpec.serverKeyShare.Clear();
        server.socket.cipherSpec.serverKeyShare.Clear();
    }
    // Declared ahead of the endpoints, so the switch is on while they are constructed and until
    // they are destroyed.
    CLegacyOn legacy;
    SEndpoint server, client;
};
} // namespace

TEST(TlsClientKeyExchangeTest, RsaPremasterCarriesTheHelloVersionBehindItsLength)
{
    for (int version : {4, 1})
    {
        SRsaTransport t(version);
        // A client that offered TLS 1.3 and negotiated TLS 1.2 sends 03 03, its hello's version.
        t.client.socket.cipherSpec.helloOffer.version = version == 4 ? 5 : 1;
        M::CClientKeyExchange sent(&t.client.socket);
        const CByteArray bytes = Serialized(sent);
        const CByteArray& premaster = t.client.socket.cipherSpec.preMasterSecret;
        // Two version bytes and 46 random ones.
        ASSERT_EQ(premaster.count, 48u);
        EXPECT_EQ(ToHex(premaster).substr(0, 4), version == 4 ? "0303" : "0300");
        EXPECT_EQ(ToHex(premaster).substr(4), ToHex(sent.premasterRandom));
        // 10 00 01 02 01 00 and the 256 bytes; SSL 3.0 without the length.
        EXPECT_EQ(ToHex(bytes).substr(0, version == 4 ? 12 : 8), version == 4 ? "100001020100" : "10000100");
        // 4 header bytes and 256 bytes of ciphertext for a 2048-bit key make 260. From TLS 1.0 on
        // a two-byte length is added, which makes 262.
        EXPECT_EQ(bytes.count, version == 4 ? 262u : 260u);

        // The server must expect the version of the hello and not the one negotiated. With an
        // offer of TLS 1.3 that is still 03 03, as the client wrote it.
        t.server.socket.cipherSpec.helloOffer.version = version == 4 ? 5 : 1;
        std::unique_ptr<M::CMessage> read = ReadOn(t.server.socket, bytes);
        ASSERT_TRUE(read) << version;
        ASSERT_TRUE(static_cast<M::CClientKeyExchange*>(read.get())->RecoverPreMasterSecret());
        EXPECT_EQ(ToHex(t.server.socket.cipherSpec.preMasterSecret), ToHex(premaster)) << version;
    }
}

// One faulty premaster: either a padded block that is encrypted as it stands, or raw ciphertext of
// a given length.
struct SBadPremaster
{
    const char* name;
    std::string block; // hex of the 256-byte block before the raw public operation; empty: raw bytes below
    // Used only when the block is empty: the byte count of a ciphertext that nobody encrypted. The
    // key's own length is 256.
    unsigned rawLength;
};

class TlsRsaPremasterTest : public testing::TestWithParam<SBadPremaster>
{
};

namespace
{
// Builds an RSA encryption block: 00, the type, the padding, a separator and the message. For a
// 256-byte key the parts have to add up: 2 + 205 + 1 + 48 = 256. The padding byte 5a is not zero,
// because the first zero after the type ends the padding.
std::string Block(const std::string& type, unsigned padding, const std::string& separator,
                  const std::string& message)
{
    std::string block = "00" + type;
    for (unsigned k = 0; k < padding; ++k)
        block += "5a";
    return block + separator + message;
}
// A well-formed premaster for TLS 1.2: the version 03 03 and 46 bytes of cc.
const std::string kPremaster = "0303" + std::string(92, 'c');
} // namespace

// A ClientKeyExchange whose decryption, length or version is wrong still gives a premaster of
// 48 bytes: fresh random ones, so the handshake fails at the Finished and nothing tells why.
TEST_P(TlsRsaPremasterTest, GivesFreshRandomBytesAndNoFailure)
{
    const SBadPremaster& c = GetParam();
    SRsaTransport t(4);
    t.server.socket.cipherSpec.helloOffer.version = 4;
    CByteArray ciphertext;
    if (!c.block.empty())
    {
        const CByteArray block = Hex(c.block);
        ASSERT_EQ(block.count, 256u) << c.name;
        // The block goes in with its padding already in place. Its leading 00 keeps the number
        // below the modulus, as the raw operation requires.
        ASSERT_TRUE(t.server.identity.key.Encrypt(block, ciphertext, 400)) << c.name;
    }
    else
        ciphertext = Bytes(c.rawLength, 3);
    CByteArray body;
    // The length in front matches the ciphertext, whatever its size, so the message itself parses
    // and the fault comes up only at the decryption.
    body.Append((unsigned char)(ciphertext.count >> 8), 1);
    body.Append((unsigned char)ciphertext.count, 1);
    body.Append(ciphertext, 0);
    CByteArray seen[2];
    // The same ciphertext is sent twice. A fixed replacement, or one derived from the ciphertext,
    // would come out equal and be caught by the comparison at the end.
    for (int run = 0; run < 2; ++run)
    {
        std::unique_ptr<M::CMessage> read = ReadOn(t.server.socket, Handshake(16, body));
        ASSERT_TRUE(read) << c.name;
        // Success is required although the block is bad. A failure here would tell the peer
        // whether its padding was right, which is what a padding oracle attack lives on.
        ASSERT_TRUE(static_cast<M::CClientKeyExchange*>(read.get())->RecoverPreMasterSecret()) << c.name;
        seen[run] = t.server.socket.cipherSpec.preMasterSecret;
        ASSERT_EQ(seen[run].count, 48u) << c.name;
        EXPECT_NE(ToHex(seen[run]), kPremaster) << c.name;
    }
    EXPECT_NE(ToHex(seen[0]), ToHex(seen[1])) << c.name << ": fresh each time";
}

// Each block is again 256 bytes long, with the padding adjusted to the message: 206 with 47 bytes,
// 204 with 49. In noSeparator the zero is replaced by 5a and no other zero follows. shortPadding
// has 5 padding bytes where PKCS #1 wants at least 8. The three rows without a block send 0, 255
// and 257 bytes of ciphertext.
INSTANTIATE_TEST_SUITE_P(
    Faults, TlsRsaPremasterTest,
    testing::Values(SBadPremaster{"oldVersion", Block("02", 205, "00", "0302" + std::string(92, 'c')), 0},
                    SBadPremaster{"sslVersion", Block("02", 205, "00", "0300" + std::string(92, 'c')), 0},
                    SBadPremaster{"shortMessage", Block("02", 206, "00", "0303" + std::string(90, 'c')), 0},
                    SBadPremaster{"longMessage", Block("02", 204, "00", "0303" + std::string(94, 'c')), 0},
                    SBadPremaster{"blockType1", Block("01", 205, "00", kPremaster), 0},
                    SBadPremaster{"noSeparator", Block("02", 206, "5a", kPremaster.substr(2)), 0},
                    SBadPremaster{"shortPadding", Block("02", 5, "00", kPremaster + std::string(400, 'c')),
                                  0},
                    SBadPremaster{"empty", "", 0}, SBadPremaster{"oneShort", "", 255},
                    SBadPremaster{"oneLong", "", 257},
                    SBadPremaster{"blockTypeFF", Block("ff", 205, "00", kPremaster), 0}),
    [](const testing::TestParamInfo<SBadPremaster>& info) { return std::string(info.param.name); });

// The counterpart of the faults above: a block from the same helper with nothing wrong must give
// exactly its premaster. This shows that the faulty ones fail for their fault and not for the way
// they are built.
TEST(TlsClientKeyExchangeTest, GoodBlockOfTheRightVersionGivesItsPremaster)
{
    SRsaTransport t(4);
    t.server.socket.cipherSpec.helloOffer.version = 4;
    CByteArray ciphertext;
    ASSERT_TRUE(t.server.identity.key.Encrypt(Hex(Block("02", 205, "00", kPremaster)), ciphertext, 400));
    CByteArray body = Hex("0100");
    body.Append(ciphertext, 0);
    std::unique_ptr<M::CMessage> read = ReadOn(t.server.socket, Handshake(16, body));
    ASSERT_TRUE(read);
    ASSERT_TRUE(static_cast<M::CClientKeyExchange*>(read.get())->RecoverPreMasterSecret());
    EXPECT_EQ(ToHex(t.server.socket.cipherSpec.preMasterSecret), kPremaster);
    // A length field that does not match the body is a decode error.
    int alert = 0;
    // The length becomes 0101, which is 257, while 256 bytes follow. The peer can see this without
    // any key, so it may be reported with an alert, unlike a decryption that fails.
    body.data[1] = 0x01;
    EXPECT_FALSE(ReadOn(t.server.socket, Handshake(16, body), &alert));
    EXPECT_EQ(alert, 50);
}

// ---- CertificateVerify ----

struct SVerifyCase
{
    const char* kind;
    int version;
    bool client; // the signer
    int scheme;
    const char* hash;
    bool pss;
};

class TlsCertificateVerifyTest : public testing::TestWithParam<SVerifyCase>
{
};

// The signer signs the transcript digest once; the peer verifies it, and so does openssl over
// the signed content.
TEST_P(TlsCertificateVerifyTest, SignedOverTheTranscriptWithOneHash)
{
    const SVerifyCase& c = GetParam();
    CLegacyOn legacy;
    SEndpoint signer(c.kind, c.client, c.version);
    // The peer takes the opposite role, because the role decides which of the two scheme fields
    // and which TLS 1.3 context string are used.
    SEndpoint peer("ec:P-256", !c.client, c.version);
    const CByteArray transcript = Bytes(500, 7);
    for (M::CCipherSpec* s : {&signer.socket.cipherSpec, &peer.socket.cipherSpec})
    {
        s->version = c.version;
        // 0x1301 hashes the transcript with SHA-256, and the digest taken further down relies on
        // that.
        s->cipherSuite = c.version == 5 ? 0x1301 : 0xC02B;
        // Both sides must hold the same transcript up to this message, or the peer would compute
        // other content than the signer signed.
        s->handshakeMessages.WriteBytes(transcript);
        s->masterSecret = Bytes(48, 4);
    }
    (c.client ? signer.socket.cipherSpec.clientSignatureScheme : signer.socket.cipherSpec.serverSignatureScheme) =
        c.scheme;
    (c.client ? peer.socket.cipherSpec.clientSignatureScheme : peer.socket.cipherSpec.serverSignatureScheme) = c.scheme;
    peer.socket.cipherSpec.peerCertificate = signer.identity.certificate;

    M::CCertificateVerify sent(&signer.socket);
    const CByteArray bytes = Serialized(sent);
    ASSERT_NE(bytes.count, 0u);
    const std::string body = ToHex(BodyOf(bytes));
    char scheme[8];
    std::snprintf(scheme, sizeof scheme, "%04x", unsigned(c.scheme));
    if (c.version >= 4)
        EXPECT_EQ(body.substr(0, 4), scheme) << "the scheme first";
    // Skips the scheme and the length from TLS 1.2 on, and only the length before that.
    const CByteArray signature = Hex(body.substr(c.version >= 4 ? 8 : 4));
    EXPECT_EQ(signature.count, sent.signature.count);

    // Up to TLS 1.2 the signature covers the handshake messages themselves, so the transcript is
    // the content as it stands.
    CByteArray signedContent = transcript;
    if (c.version == 5)
    {
        // For TLS 1.3 the content starts over with 64 spaces. The context string of 33 characters,
        // a zero byte and the 32-byte transcript digest follow, 130 bytes in all.
        signedContent.Fill(0x20, 64);
        const char* context =
            c.client ? "TLS 1.3, client CertificateVerify" : "TLS 1.3, server CertificateVerify";
        signedContent.Append(CByteArray(context, 33), 0);
        signedContent.Append((unsigned char)0, 1);
        signedContent.Append(OpensslDigest("sha256", transcript), 0);
    }
    if (*c.hash)
        EXPECT_TRUE(OpensslVerifies(signer.identity.certificate, c.hash, c.pss, signedContent, signature));

    std::unique_ptr<M::CMessage> read = ReadOn(peer.socket, bytes);
    ASSERT_TRUE(read);
    auto* received = static_cast<M::CCertificateVerify*>(read.get());
    // Comparing the content apart from the signature tells a transcript that differs from a
    // signature that does not verify.
    EXPECT_EQ(ToHex(received->content), ToHex(sent.content));
    EXPECT_TRUE(received->VerifyMessage());
}

// The P-384 row under TLS 1.3 uses two hashes: SHA-256 from the suite for the transcript, and
// SHA-384 from the scheme for the signature over the 130 bytes. The RSA row of TLS 1.1 has no
// hash, for the same reason as in the ServerKeyExchange table.
INSTANTIATE_TEST_SUITE_P(Signers, TlsCertificateVerifyTest,
                         testing::Values(SVerifyCase{"ec:P-256", 4, true, 0x0403, "sha256", false},
                                         SVerifyCase{"rsa:2048", 4, true, 0x0401, "sha256", false},
                                         SVerifyCase{"rsa:2048", 4, true, 0x0805, "sha384", true},
                                         SVerifyCase{"ec:P-256", 5, false, 0x0403, "sha256", false},
                                         SVerifyCase{"rsa:2048", 5, false, 0x0804, "sha256", true},
                                         SVerifyCase{"ec:P-384", 5, true, 0x0503, "sha384", false},
                                         SVerifyCase{"rsa:2048", 3, true, 0x9901, "", false},
                                         SVerifyCase{"ec:P-256", 2, true, 0x0203, "sha1", false}));

// A CertificateVerify body that must be refused while it is read, before any signature is checked.
struct SVerifyRefusal
{
    const char* name;
    int version;
    std::string body;
    int alert;
};

class TlsCertificateVerifyRefusedTest : public testing::TestWithParam<SVerifyRefusal>
{
};

TEST_P(TlsCertificateVerifyRefusedTest, SchemesNotOfferedAndEmptySignatures)
{
    const SVerifyRefusal& c = GetParam();
    // No peer certificate is set, so what is refused here is refused for the scheme or the lengths
    // alone.
    CSecureSocket client;
    client.cipherSpec.version = c.version;
    client.cipherSpec.cipherSuite = c.version == 5 ? 0x1301 : 0xC02F;
    int alert = 0;
    EXPECT_FALSE(ReadOn(client, Handshake(15, Hex(c.body)), &alert)) << c.name;
    EXPECT_EQ(alert, c.alert) << c.name;
}

// The scheme comes first, then the signature length. In cut the length says 3 and 2 bytes follow;
// in trailing it says 2 and 3 follow. An empty signature fits its length field but is still a
// decode error. The scheme 0401 is refused under TLS 1.3 for its PKCS #1 v1.5 padding, and 0201
// under TLS 1.2 because the legacy switch is off.
INSTANTIATE_TEST_SUITE_P(Faults, TlsCertificateVerifyRefusedTest,
                         testing::Values(SVerifyRefusal{"pkcs1Under13", 5, "04010002abcd", 47},
                                         SVerifyRefusal{"sha1Under13", 5, "02030002abcd", 47},
                                         SVerifyRefusal{"sha1WithoutSwitch", 4, "02010002abcd", 47},
                                         SVerifyRefusal{"pssPss", 5, "08090002abcd", 47},
                                         SVerifyRefusal{"md5", 4, "01010002abcd", 47},
                                         SVerifyRefusal{"emptySignature", 5, "08040000", 50},
                                         SVerifyRefusal{"cut", 5, "08040003abcd", 50},
                                         SVerifyRefusal{"trailing", 4, "04030002abcdef", 50},
                                         SVerifyRefusal{"noScheme", 4, "04", 50}),
                         [](const testing::TestParamInfo<SVerifyRefusal>& info)
                         { return std::string(info.param.name); });

TEST(TlsCertificateVerifyTest, BadSignatureOrCurveFailsTheCheck)
{
    CLogCapture capture;
    SEndpoint signer("ec:P-256", false, 5);
    for (int damage : {0, 1})
    {
        SEndpoint peer("ec:P-256", true, 5);
        for (M::CCipherSpec* s : {&signer.socket.cipherSpec, &peer.socket.cipherSpec})
        {
            s->cipherSuite = 0x1301;
            // The signer serves both rounds. What its transcript still held from the first would
            // make its content differ from that of the new peer, and the second round would fail
            // for the wrong reason.
            s->handshakeMessages.Clear();
            s->handshakeMessages.WriteBytes(Bytes(80, 8));
            s->serverSignatureScheme = 0x0403;
        }
        peer.socket.cipherSpec.peerCertificate = signer.identity.certificate;
        M::CCertificateVerify sent(&signer.socket);
        CByteArray bytes = Serialized(sent);
        if (damage)
            bytes.data[bytes.count - 3] ^= 0x40;
        std::unique_ptr<M::CMessage> read = ReadOn(peer.socket, bytes);
        ASSERT_TRUE(read);
        auto* received = static_cast<M::CCertificateVerify*>(read.get());
        EXPECT_EQ(received->VerifyMessage(), damage == 0);
        // 51 is decrypt_error, the alert for a signature that does not verify.
        if (damage)
            EXPECT_EQ(received->GetAlert(), 51);
    }
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Signature validation failed"));

    // Under TLS 1.3 an ECDSA scheme binds its curve: secp384r1_sha384 over a P-256 key fails.
    SEndpoint peer("ec:P-256", true, 5);
    peer.socket.cipherSpec.cipherSuite = 0x1301;
    peer.socket.cipherSpec.peerCertificate = signer.identity.certificate;
    // Reading takes the message, since 0503 is a scheme the client offers. Whether it goes with
    // the peer's key is settled only in VerifyMessage.
    std::unique_ptr<M::CMessage> read = ReadOn(peer.socket, Handshake(15, Hex("05030002abcd")));
    ASSERT_TRUE(read);
    EXPECT_FALSE(static_cast<M::CCertificateVerify*>(read.get())->VerifyMessage());
}
