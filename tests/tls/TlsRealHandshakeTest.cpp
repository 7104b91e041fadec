/*
 * Checks our TLS key schedule and transcript code against handshakes that openssl completed, with
 * no connection of our own. RunOpenssl returns the handshake messages along with the logged
 * secrets, the certificate and the key. The Finished tests replay the messages into a CCipherSpec
 * and compute each value from the transcript so far, before adding the message that carries it.
 * The RSA test takes only the randoms and the encrypted premaster from the messages.
 */
#include "common/crypto/HashFactory.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/CSecureSocketMessages.h"
#include "tests/tls/OpensslRecording.h"
#include "tests/tls/TlsTestKit.h"

typedef CSecureSocketMessages M;

namespace
{
struct SReal
{
    const char* name;
    int code;
    unsigned hashId;
    unsigned digestLength;
};
} // namespace

class TlsRealHandshakeTest : public testing::TestWithParam<SReal>
{
};

TEST_P(TlsRealHandshakeTest, FinishedAndCertificateVerifyOfOpenssl)
{
    const SReal& s = GetParam();
    const SHandshake h = RunOpenssl(std::string("-tls1_3 -ciphersuites ") + s.name);
    ASSERT_GE(h.messages.size(), 7u) << "no handshake recorded";
    ASSERT_TRUE(h.secrets.count("SERVER_HANDSHAKE_TRAFFIC_SECRET"));
    ASSERT_TRUE(h.secrets.count("CLIENT_HANDSHAKE_TRAFFIC_SECRET"));

    M::CCipherSpec cipherState;
    cipherState.version = 5;
    cipherState.cipherSuite = s.code;
    M::CHKDF hkdf("tls13");
    hkdf.SetHash(CreateHashFunction(s.hashId));
    // TLS 1.3 keys each side's Finished from that side's handshake traffic secret, with an empty
    // context and a key as long as the suite's hash.
    ASSERT_TRUE(hkdf.ExpandLabel(h.secrets.at("SERVER_HANDSHAKE_TRAFFIC_SECRET"), CByteArray(), false,
                                 "finished", s.digestLength, cipherState.serverFinishedKey));
    ASSERT_TRUE(hkdf.ExpandLabel(h.secrets.at("CLIENT_HANDSHAKE_TRAFFIC_SECRET"), CByteArray(), false,
                                 "finished", s.digestLength, cipherState.clientFinishedKey));
    int finishedSeen = 0;
    bool verified = false;
    for (const SMessage& m : h.messages)
    {
        const CByteArray body(m.bytes.data + 4, m.bytes.count - 4);
        if (m.name == "CertificateVerify")
        {
            // The body is a two-byte scheme, a two-byte length and the signature, high bytes
            // first: 08 04 01 00 reads as scheme 0x0804 and length 256, so the body must count 260
            // bytes.
            const unsigned scheme = unsigned(body.data[0]) << 8 | body.data[1];
            const unsigned length = unsigned(body.data[2]) << 8 | body.data[3];
            ASSERT_EQ(length + 4, body.count);
            cipherState.serverSignatureScheme = int(scheme);
            CByteArray digest;
            ASSERT_TRUE(cipherState.allHandshakeMessages(4, nullptr, digest));
            X509::CCertificate certificate(h.certificate);
            ASSERT_TRUE(certificate.keyPair.IsValid());
            verified = certificate.keyPair.VerifyDigest(
                digest, cipherState.serverSignatureScheme.ToAlgorithmId(), CByteArray(body.data + 4, length));
            EXPECT_TRUE(verified) << std::hex << scheme;
        }
        if (m.name == "Finished" && finishedSeen < 2)
        {
            CByteArray verify;
            // The first argument picks the value: 1 the server's Finished, 2 the client's, and 4
            // above the digest that the server's CertificateVerify signs.
            ASSERT_TRUE(cipherState.allHandshakeMessages(m.sent ? 2 : 1, nullptr, verify));
            EXPECT_EQ(ToHex(verify), ToHex(body)) << (m.sent ? "client" : "server");
            ++finishedSeen;
        }
        // Added only after the checks, since a Finished or CertificateVerify covers the messages
        // before it and not itself. The client's Finished does cover the server's, which has been
        // added by then.
        cipherState.handshakeMessages.WriteBytes(m.bytes);
    }
    // Without these two checks a recording that lacks the messages would pass with nothing
    // compared.
    EXPECT_EQ(finishedSeen, 2);
    EXPECT_TRUE(verified);
}

INSTANTIATE_TEST_SUITE_P(Suites, TlsRealHandshakeTest,
                         testing::Values(SReal{"TLS_AES_128_GCM_SHA256", 0x1301, 102, 32},
                                         SReal{"TLS_AES_256_GCM_SHA384", 0x1302, 103, 48}),
                         [](const testing::TestParamInfo<SReal>& info) {
                             return std::string(info.param.code == 0x1301 ? "Aes128Sha256" : "Aes256Sha384");
                         });

struct SReal12
{
    const char* options;
    int version;
    int suite;
};

class TlsRealHandshake12Test : public testing::TestWithParam<SReal12>
{
};

// Both Finished bodies from our PRF over the logged master secret and the recorded transcript.
TEST_P(TlsRealHandshake12Test, FinishedOfOpensslFromTheLoggedMasterSecret)
{
    const SReal12& s = GetParam();
    const SHandshake h = RunOpenssl(s.options);
    ASSERT_GE(h.messages.size(), 7u) << "no handshake recorded";
    ASSERT_TRUE(h.secrets.count("CLIENT_RANDOM"));
    M::CCipherSpec cipherState;
    cipherState.version = s.version;
    cipherState.cipherSuite = s.suite;
    // Taken straight from the log, so this test covers the PRF and the transcript but not the
    // derivation of the master secret.
    cipherState.masterSecret = h.secrets.at("CLIENT_RANDOM");
    ASSERT_EQ(cipherState.masterSecret.count, 48u);
    int finishedSeen = 0;
    for (const SMessage& m : h.messages)
    {
        const CByteArray body(m.bytes.data + 4, m.bytes.count - 4);
        if (m.name == "ServerHello")
        {
            // Version 4 gives 0x0303, 3 gives 0x0302 and 2 gives 0x0301.
            EXPECT_EQ(unsigned(body.data[0]) << 8 | body.data[1], 0x0300u + unsigned(s.version) - 1);
        }
        if (m.name == "Finished")
        {
            CByteArray verify;
            ASSERT_TRUE(cipherState.allHandshakeMessages(m.sent ? 2 : 1, nullptr, verify));
            EXPECT_EQ(ToHex(verify), ToHex(body)) << (m.sent ? "client" : "server");
            ++finishedSeen;
        }
        // In a full handshake before TLS 1.3 the client finishes first, so the server's Finished
        // also covers the client's, added here.
        cipherState.handshakeMessages.WriteBytes(m.bytes);
    }
    EXPECT_EQ(finishedSeen, 2);
}

// The two older versions need SECLEVEL=0 because OpenSSL 3 refuses their SHA-1 based signatures at
// higher security levels.
INSTANTIATE_TEST_SUITE_P(
    Versions, TlsRealHandshake12Test,
    testing::Values(SReal12{"-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", 4, 0xC02B},
                    SReal12{"-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", 4, 0xC02C},
                    SReal12{"-tls1_1 -cipher 'ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0'", 3, 0xC009},
                    SReal12{"-tls1 -cipher 'ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0'", 2, 0xC00A}));

// RSA key transport without the extended master secret: the ClientKeyExchange decrypted with the
// server's key gives the premaster, from which our derivation gives the logged master secret.
TEST(TlsRealHandshakeRsaTest, ClientKeyExchangeGivesTheLoggedMasterSecret)
{
    const SHandshake h = RunOpenssl("-tls1_2 -cipher AES128-SHA256", "-newkey rsa:2048");
    ASSERT_GE(h.messages.size(), 7u) << "no handshake recorded";
    ASSERT_TRUE(h.secrets.count("CLIENT_RANDOM"));
    CKeyPair key;
    ASSERT_TRUE(key.Import(h.key));
    M::CCipherSpec cipherState;
    cipherState.version = 4;
    cipherState.cipherSuite = 0x003C;
    for (const SMessage& m : h.messages)
    {
        const CByteArray body(m.bytes.data + 4, m.bytes.count - 4);
        // Both hellos start with two bytes of version and then the 32-byte random. No transcript
        // is kept here, because this derivation needs only the premaster and the two randoms.
        if (m.name == "ClientHello")
            cipherState.clientRandom = CByteArray(body.data + 2, 32);
        if (m.name == "ServerHello")
            cipherState.serverRandom = CByteArray(body.data + 2, 32);
        if (m.name == "ClientKeyExchange")
        {
            // A 2048-bit key gives 256 bytes of ciphertext, sent as 01 00 and then the data, so
            // the body counts 258.
            const unsigned length = unsigned(body.data[0]) << 8 | body.data[1];
            ASSERT_EQ(length + 2, body.count);
            ASSERT_TRUE(key.Decrypt(CByteArray(body.data + 2, length), cipherState.preMasterSecret, 401));
        }
    }
    // The CLIENT_RANDOM entry holds the master secret, so the random itself is looked up as
    // CLIENT_RANDOM_VALUE.
    EXPECT_EQ(ToHex(cipherState.clientRandom), ToHex(h.secrets.at("CLIENT_RANDOM_VALUE")));
    ASSERT_EQ(cipherState.preMasterSecret.count, 48u);
    ASSERT_TRUE(cipherState.ComputeKeys(true));
    EXPECT_EQ(ToHex(cipherState.masterSecret), ToHex(h.secrets.at("CLIENT_RANDOM")));
}
