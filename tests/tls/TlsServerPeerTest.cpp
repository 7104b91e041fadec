// Our server against openssl's s_client on 127.0.0.1: every version, suite, group and signature
// scheme we enable, with the legacy switch where they need it, and what is refused.

#include "tests/tls/TlsServerKit.h"

namespace
{
// One row is one test: s_client's options narrow the offer, often to a single suite, group or
// scheme, and expect is the text by which s_client reports it. So a row fails both when we refuse
// the offer and when something else is chosen.
struct SServerCase
{
    const char* name;
    const char* certificate; // of the kit
    const char* options;     // s_client's
    bool legacy;
    // The number our page prints from cipherSpec.version.value: in the table 5 stands beside
    // -tls1_3, 4 beside -tls1_2, 3 beside -tls1_1 and 2 beside -tls1. 0 selects the refusal checks
    // instead.
    int version;        // negotiated; 0: refused
    // This is openssl's own wording, which can differ from the name in the options: -groups P-256
    // is reported as prime256v1 and secp192r1 as prime192v1. In a refusal it is the alert's name,
    // so the reason is tested as well.
    const char* expect; // in s_client's output
};

// gtest finds this through argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failed case would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const SServerCase& c)
{
    return out << c.name;
}

class TlsServerPeerTest : public testing::TestWithParam<SServerCase>
{
};

const SServerCase kCases[] = {
    // TLS 1.3: suites, groups, schemes. Where the suite is not the point, s_client offers
    // openssl's built-in suites in their order, and the client's first wins.
    {"Tls13Default", "p256",
     "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
     false, 5, "Cipher is TLS_AES_256_GCM_SHA384"},
    {"Tls13Aes128", "p256", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", false, 5,
     "Cipher is TLS_AES_128_GCM_SHA256"},
    {"Tls13X25519", "p256", "-tls1_3 -groups X25519", false, 5, "Server Temp Key: X25519"},
    {"Tls13X448", "p256", "-tls1_3 -groups X448", false, 5, "Server Temp Key: X448"},
    {"Tls13P256", "p256", "-tls1_3 -groups P-256", false, 5, "Server Temp Key: ECDH, prime256v1"},
    {"Tls13P384", "p256", "-tls1_3 -groups P-384", false, 5, "Server Temp Key: ECDH, secp384r1"},
    {"Tls13P521", "p256", "-tls1_3 -groups P-521", false, 5, "Server Temp Key: ECDH, secp521r1"},
    {"Tls13EcdsaP256", "p256", "-tls1_3 -sigalgs ecdsa_secp256r1_sha256", false, 5,
     "Peer signing digest: SHA256"},
    {"Tls13EcdsaP384", "p384", "-tls1_3 -sigalgs ecdsa_secp384r1_sha384", false, 5,
     "Peer signing digest: SHA384"},
    {"Tls13EcdsaP521", "p521", "-tls1_3 -sigalgs ecdsa_secp521r1_sha512", false, 5,
     "Peer signing digest: SHA512"},
    {"Tls13PssSha256", "rsa2048", "-tls1_3 -sigalgs rsa_pss_rsae_sha256", false, 5,
     "Peer signature type: RSA-PSS"},
    {"Tls13PssSha384", "rsa3072", "-tls1_3 -sigalgs rsa_pss_rsae_sha384", false, 5,
     "Peer signing digest: SHA384"},
    {"Tls13PssSha512", "rsa4096", "-tls1_3 -sigalgs rsa_pss_rsae_sha512", false, 5,
     "Peer signing digest: SHA512"},
    {"Tls13NoMiddlebox", "p256",
     "-tls1_3 -no_middlebox -ciphersuites "
     "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
     false, 5, "Cipher is TLS_AES_256_GCM_SHA384"},
    {"Tls13RecordPadding", "p256",
     "-tls1_3 -record_padding 512 -ciphersuites "
     "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
     false, 5, "Cipher is TLS_AES_256_GCM_SHA384"},
    {"Tls13SmallFragments", "rsa2048",
     "-tls1_3 -max_send_frag 512 -ciphersuites "
     "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
     false, 5, "Cipher is TLS_AES_256_GCM_SHA384"},
    // TLS 1.2: the suites of the default set, each group alone, the schemes.
    {"Tls12EcdsaAes256Gcm", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", false, 4,
     "Cipher is ECDHE-ECDSA-AES256-GCM-SHA384"},
    {"Tls12EcdsaAes128Gcm", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", false, 4,
     "Cipher is ECDHE-ECDSA-AES128-GCM-SHA256"},
    {"Tls12RsaAes256Gcm", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", false, 4,
     "Cipher is ECDHE-RSA-AES256-GCM-SHA384"},
    {"Tls12RsaAes128Gcm", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", false, 4,
     "Cipher is ECDHE-RSA-AES128-GCM-SHA256"},
    // A client's groups bind an ECDSA certificate's curve too (RFC 8422 section 5.1): RSA here.
    {"Tls12X25519", "rsa2048", "-tls1_2 -groups X25519", false, 4, "Server Temp Key: X25519"},
    {"Tls12X448", "rsa2048", "-tls1_2 -groups X448", false, 4, "Server Temp Key: X448"},
    {"Tls12P256", "p256", "-tls1_2 -groups P-256", false, 4, "Server Temp Key: ECDH, prime256v1"},
    {"Tls12P384", "rsa2048", "-tls1_2 -groups P-384", false, 4, "Server Temp Key: ECDH, secp384r1"},
    {"Tls12P521", "rsa2048", "-tls1_2 -groups P-521", false, 4, "Server Temp Key: ECDH, secp521r1"},
    {"Tls12RsaSha256", "rsa2048", "-tls1_2 -sigalgs RSA+SHA256", false, 4, "Peer signing digest: SHA256"},
    {"Tls12RsaSha384", "rsa2048", "-tls1_2 -sigalgs RSA+SHA384", false, 4, "Peer signing digest: SHA384"},
    {"Tls12RsaSha512", "rsa2048", "-tls1_2 -sigalgs RSA+SHA512", false, 4, "Peer signing digest: SHA512"},
    {"Tls12PssSha256", "rsa2048", "-tls1_2 -sigalgs rsa_pss_rsae_sha256", false, 4,
     "Peer signature type: RSA-PSS"},
    {"Tls12PssSha512", "rsa2048", "-tls1_2 -sigalgs rsa_pss_rsae_sha512", false, 4,
     "Peer signing digest: SHA512"},
    {"Tls12EcdsaSha256", "p256", "-tls1_2 -sigalgs ECDSA+SHA256", false, 4, "Peer signing digest: SHA256"},
    {"Tls12EcdsaSha384", "p384", "-tls1_2 -sigalgs ECDSA+SHA384", false, 4, "Peer signing digest: SHA384"},
    {"Tls12EcdsaOtherCurveHash", "p384", "-tls1_2 -sigalgs ECDSA+SHA256", false, 4,
     "Peer signing digest: SHA256"},
    {"Tls12EcdsaSha512", "p521", "-tls1_2 -sigalgs ECDSA+SHA512", false, 4, "Peer signing digest: SHA512"},
    {"Tls12SmallFragments", "rsa2048", "-tls1_2 -max_send_frag 512 -cipher ECDHE-RSA-AES256-GCM-SHA384",
     false, 4, "Cipher is ECDHE-RSA-AES256-GCM-SHA384"},
    // With the legacy switch: the CBC, 3DES and RSA key transport suites, the old versions, the
    // small curves and the SHA-1 schemes.
    {"LegacyEcdsaAes128Sha256", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA256", true, 4,
     "Cipher is ECDHE-ECDSA-AES128-SHA256"},
    {"LegacyEcdsaAes256Sha384", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES256-SHA384", true, 4,
     "Cipher is ECDHE-ECDSA-AES256-SHA384"},
    {"LegacyEcdsaAes128Sha", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA", true, 4,
     "Cipher is ECDHE-ECDSA-AES128-SHA"},
    {"LegacyEcdsaAes256Sha", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES256-SHA", true, 4,
     "Cipher is ECDHE-ECDSA-AES256-SHA"},
    {"LegacyRsaAes128Sha256", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", true, 4,
     "Cipher is ECDHE-RSA-AES128-SHA256"},
    {"LegacyRsaAes256Sha384", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", true, 4,
     "Cipher is ECDHE-RSA-AES256-SHA384"},
    {"LegacyKxAes256Gcm", "rsa2048", "-tls1_2 -cipher AES256-GCM-SHA384", true, 4,
     "Cipher is AES256-GCM-SHA384"},
    {"LegacyKxAes128Gcm", "rsa2048", "-tls1_2 -cipher AES128-GCM-SHA256", true, 4,
     "Cipher is AES128-GCM-SHA256"},
    {"LegacyKxAes256Sha256", "rsa2048", "-tls1_2 -cipher AES256-SHA256", true, 4, "Cipher is AES256-SHA256"},
    {"LegacyKxAes128Sha256", "rsa2048", "-tls1_2 -cipher AES128-SHA256", true, 4, "Cipher is AES128-SHA256"},
    {"LegacyKxAes256Sha", "rsa2048", "-tls1_2 -cipher AES256-SHA", true, 4, "Cipher is AES256-SHA"},
    {"LegacyKxAes128Sha", "rsa2048", "-tls1_2 -cipher AES128-SHA", true, 4, "Cipher is AES128-SHA"},
    {"LegacyTls11Ecdsa", "p256", "-tls1_1 -cipher ECDHE-ECDSA-AES128-SHA@SECLEVEL=0", true, 3,
     "Cipher is ECDHE-ECDSA-AES128-SHA"},
    {"LegacyTls11Rsa", "rsa2048", "-tls1_1 -cipher AES256-SHA@SECLEVEL=0", true, 3, "Cipher is AES256-SHA"},
    {"LegacyTls10Ecdsa", "p256", "-tls1 -cipher ECDHE-ECDSA-AES256-SHA@SECLEVEL=0", true, 2,
     "Cipher is ECDHE-ECDSA-AES256-SHA"},
    {"LegacyTls10Rsa", "rsa2048", "-tls1 -cipher AES128-SHA@SECLEVEL=0", true, 2, "Cipher is AES128-SHA"},
    {"LegacySecp160r1", "rsa2048", "-tls1_2 -groups secp160r1 -cipher ECDHE-RSA-AES128-GCM-SHA256@SECLEVEL=0",
     true, 4, "Server Temp Key: ECDH, secp160r1"},
    {"LegacySecp192r1", "rsa2048", "-tls1_2 -groups secp192r1 -cipher ECDHE-RSA-AES128-GCM-SHA256@SECLEVEL=0",
     true, 4, "Server Temp Key: ECDH, prime192v1"},
    {"LegacyRsaSha1", "rsa2048", "-tls1_2 -sigalgs RSA+SHA1 -cipher DEFAULT@SECLEVEL=0", true, 4,
     "Peer signing digest: SHA1"},
    {"LegacyEcdsaSha1", "p256", "-tls1_2 -sigalgs ECDSA+SHA1 -cipher DEFAULT@SECLEVEL=0", true, 4,
     "Peer signing digest: SHA1"},
    {"LegacyTls13Still", "rsa2048",
     "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256", true,
     5, "Cipher is TLS_AES_256_GCM_SHA384"},
    // Refused.
    {"RefusesTls11WithoutSwitch", "p256", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false, 0,
     "alert protocol version"},
    {"RefusesCbcWithoutSwitch", "rsa2048", "-tls1_2 -cipher AES128-SHA", false, 0, "alert handshake failure"},
    {"RefusesFallback", "p256", "-tls1_2 -fallback_scsv", false, 0, "alert inappropriate fallback"},
    {"RefusesFallbackWithSwitch", "p256", "-tls1_1 -fallback_scsv -cipher DEFAULT@SECLEVEL=0", true, 0,
     "alert inappropriate fallback"},
    {"RefusesSmallCurveWithoutSwitch", "rsa2048", "-tls1_2 -groups secp192r1 -cipher DEFAULT@SECLEVEL=0",
     false, 0, "alert handshake failure"},
};

// gtest takes letters, digits and underscores here and needs each name once, so the name field of
// a new row is bound by that.
std::string Name(const testing::TestParamInfo<SServerCase>& info)
{
    return info.param.name;
}
} // namespace

// s_client handshakes and sends its request, the server's thread answers with a page naming what
// was negotiated, and s_client prints that page. The result is thus checked from both ends: the
// version from our page, the suite, group or scheme from s_client's report.
TEST_P(TlsServerPeerTest, HandshakeAndPage)
{
    const SServerCase& c = GetParam();
    // Constructed ahead of the server and destroyed after it, so it spans the whole exchange.
    SLegacySwitch legacy(c.legacy);
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials(c.certificate);
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    // Returns when s_client has ended: -ign_eof keeps it open past the end of its input until the
    // server closes, and timeout cuts it off after 30 seconds. The default request holds real CR
    // LF bytes, which the shell's printf passes on unchanged.
    const std::string out = OpensslClient(server.Port(), c.options);
    // s_client can end before the server's thread has recorded its result. Connections()[0] below
    // relies on this wait having succeeded; on an empty vector the index would be undefined
    // behaviour.
    ASSERT_TRUE(server.WaitForConnections(1)) << out;
    // Joins the accept and connection threads, so the results are final from here; the
    // destructor's second Stop returns at once because m_running is already false.
    server.Stop();
    if (c.version == 0)
    {
        EXPECT_EQ(std::string::npos, out.find("version=")) << out;
        EXPECT_NE(std::string::npos, out.find(c.expect)) << out << CapturedLog();
        // Our side's view beside the client's: Describe sets it only with a good status and both
        // cipher directions ready.
        EXPECT_FALSE(server.Connections()[0].handshake);
        return;
    }
    // For version 4 the text sought is "version=4 suite=", where the space keeps a longer number
    // from matching.
    EXPECT_NE(std::string::npos, out.find("version=" + std::to_string(c.version) + " suite="))
        << out << CapturedLog();
    EXPECT_NE(std::string::npos, out.find(c.expect)) << out;
    // s_client checks our chain against the kit's root given by -CAfile, so a missing or wrong
    // issuer shows here.
    EXPECT_NE(std::string::npos, out.find("Verify return code: 0 (ok)")) << out;
    // Equality, not a search: bytes lost, doubled or added between s_client and our reader make it
    // fail.
    EXPECT_EQ("GET / HTTP/1.0\r\n\r\n", server.Connections()[0].received);
}

// Makes one test per row, named like OpensslClient/TlsServerPeerTest.HandshakeAndPage/Tls13X25519,
// which a gtest filter can select.
INSTANTIATE_TEST_SUITE_P(OpensslClient, TlsServerPeerTest, testing::ValuesIn(kCases), Name);
