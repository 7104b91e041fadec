// Our client against openssl's s_server and gnutls-serv on 127.0.0.1: every version, suite,
// group and signature scheme we offer, with the legacy switch where they need it, and the
// bytes each way.

#include "tests/tls/TlsPeerKit.h"

namespace
{
// One row per handshake, shared by both peer programs: gnutls decides how options is turned into a
// command line and where expect is looked up. Rows are filled by position, so the order of the
// fields matters.
struct SPeerCase
{
    const char* name;
    const char* certificate; // of the kit
    const char* options;     // s_server's (with -www), or gnutls-serv's priority string
    // The highest version the client may settle on, not the one it must get: Tls10FromTls13 asks
    // for 5 and ends at TLS 1.0. In the rows below 5 goes with TLS 1.3, 4 with 1.2, 3 with 1.1 and
    // 2 with 1.0.
    int version;             // asked for
    bool legacy;
    // Matched as a substring. A row gives just "TLSv1.3" where the server's options already force
    // the group or the signature scheme, and the suite name where the suite is the point.
    const char* expect; // in the page, or the suite gnutls-serv names
    bool gnutls = false;
};

// googletest finds this by argument lookup and prints the case name; without it a failing row
// would show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const SPeerCase& c)
{
    return out << c.name;
}

class TlsClientPeerTest : public testing::TestWithParam<SPeerCase>
{
};
} // namespace

// A handshake, a request and the server's whole answer: s_server -www's page up to its
// close_notify, or gnutls-serv's echo.
TEST_P(TlsClientPeerTest, HandshakeAndBytes)
{
    const SPeerCase& c = GetParam();
    // In force before the client is created, because the rows marked legacy need versions, suites
    // or groups that the client leaves out otherwise.
    SLegacySwitch legacy(c.legacy);
    CLogCapture capture;
    // The gnutls branch searches the captured log for the suite, so the capture and the log level
    // have to be in place before the handshake.
    CSecureSocket::SetTlsLogLevel(1);
    TrustTestRoot();
    // A session left by an earlier row could be resumed, and a resumed handshake skips the
    // certificate and the signature that the row is meant to test.
    ForgetSessions();
    CPeerProcess server;
    // The option text has to come last for gnutls-serv, because it is the value of --priority; for
    // s_server it is a run of separate flags.
    ASSERT_TRUE(server.Start(c.gnutls
                                 ? GnutlsServer(c.certificate, std::string("--echo --priority ") + c.options)
                                 : OpensslServer(c.certificate, std::string("-www ") + c.options)))
        << server.Output();
    std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), c.version);
    ASSERT_TRUE(client->GetStatus()) << CapturedLog() << server.Output();
    if (c.gnutls)
    {
        // 3000 letters and the newline make 3001 bytes, and the same number is asked back. ReadAll
        // gets the size because the client ends this session, so there is no close from the server
        // to read up to.
        std::string line(3000, 'x');
        line += "\n";
        ASSERT_EQ(int(line.size()), client->SendBytes(line.data(), int(line.size())));
        EXPECT_EQ(line, ReadAll(*client, line.size()));
        EXPECT_NE(std::string::npos, CapturedLog().find(c.expect)) << CapturedLog();
        client->CloseSession();
        return;
    }
    // The array also holds the terminating zero, so sizeof is 19 and 18 bytes are sent. The empty
    // line ends the HTTP request.
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(int(sizeof request - 1), client->SendBytes(request, int(sizeof request - 1)));
    const std::string page = ReadAll(*client);
    EXPECT_NE(std::string::npos, page.find(c.expect)) << page;
    // s_server -www ends with close_notify after the page: nothing is lost before it.
    EXPECT_NE(std::string::npos, page.find("</BODY></HTML>")) << page.size();
    // Nothing here has closed the client: its status has to turn false from the server's
    // close_notify alone, taken while reading the page.
    EXPECT_FALSE(client->GetStatus());
}

// Each server is pinned to one version, and often to one suite, group or scheme, so that a
// completed handshake shows the client can do it. DEFAULT@SECLEVEL=0 is there for TLS 1.0, 1.1 and
// the small curves, which higher security levels of openssl refuse. With -stateless the server
// answers the first hello with a retry and a cookie, so the client has to send a second one. The
// names become part of the test names and must be unique within this list.
INSTANTIATE_TEST_SUITE_P(
    Openssl, TlsClientPeerTest,
    testing::Values(
        SPeerCase{"Tls13Aes128", "p256", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", 5, false,
                  "TLSv1.3, Cipher is TLS_AES_128_GCM_SHA256"},
        SPeerCase{"Tls13Aes256", "rsa2048", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", 5, false,
                  "TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"},
        SPeerCase{"Tls13Rsa4096", "rsa4096", "-tls1_3", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13P384", "p384", "-tls1_3 -groups P-384", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13P521", "p256", "-tls1_3 -groups P-521", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13X448", "p256", "-tls1_3 -groups X448", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13HelloRetryP256", "p256", "-tls1_3 -groups P-256", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13Stateless", "p256", "-tls1_3 -stateless -groups P-256", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13NoMiddlebox", "p256", "-tls1_3 -no_middlebox", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13RecordPadding", "p256", "-tls1_3 -record_padding 512", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13MaxSendFrag", "rsa4096", "-tls1_3 -max_send_frag 512", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13Pss", "rsa2048", "-tls1_3 -sigalgs rsa_pss_rsae_sha256", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13PssSha384", "rsa3072", "-tls1_3 -sigalgs rsa_pss_rsae_sha384", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13PssSha512", "rsa4096", "-tls1_3 -sigalgs rsa_pss_rsae_sha512", 5, false, "TLSv1.3"},
        SPeerCase{"Tls13EcdsaP384", "p384", "-tls1_3 -sigalgs ecdsa_secp384r1_sha384", 5, false, "TLSv1.3"},
        SPeerCase{"Tls12EcdheRsaGcm", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", 5, false,
                  "TLSv1.2, Cipher is ECDHE-RSA-AES128-GCM-SHA256"},
        SPeerCase{"Tls12EcdheRsaGcm384", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", 4, false,
                  "ECDHE-RSA-AES256-GCM-SHA384"},
        SPeerCase{"Tls12EcdheEcdsaGcm", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", 4, false,
                  "ECDHE-ECDSA-AES128-GCM-SHA256"},
        SPeerCase{"Tls12EcdheEcdsaGcm384", "p384", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", 4, false,
                  "ECDHE-ECDSA-AES256-GCM-SHA384"},
        SPeerCase{"Tls12Pss", "rsa2048", "-tls1_2 -sigalgs rsa_pss_rsae_sha256", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12RsaPkcs1", "rsa2048", "-tls1_2 -sigalgs RSA+SHA256", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12RsaPkcs1Sha384", "rsa2048", "-tls1_2 -sigalgs RSA+SHA384", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12EcdsaSha256", "p256", "-tls1_2 -sigalgs ECDSA+SHA256", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12X25519", "p256", "-tls1_2 -groups X25519", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12P384", "p256", "-tls1_2 -groups P-384", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12MaxSendFrag", "rsa4096", "-tls1_2 -max_send_frag 512", 4, false, "TLSv1.2"},
        SPeerCase{"Tls12EcdheRsaCbc", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", 4, true,
                  "ECDHE-RSA-AES128-SHA256"},
        SPeerCase{"Tls12EcdheRsaCbc384", "rsa2048", "-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", 4, true,
                  "ECDHE-RSA-AES256-SHA384"},
        SPeerCase{"Tls12EcdheEcdsaCbc", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA256", 4, true,
                  "ECDHE-ECDSA-AES128-SHA256"},
        SPeerCase{"Tls12EcdheEcdsaCbcSha1", "p256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA", 4, true,
                  "ECDHE-ECDSA-AES128-SHA"},
        SPeerCase{"Tls12RsaCbcSha1", "rsa2048", "-tls1_2 -cipher AES128-SHA", 4, true, "AES128-SHA"},
        SPeerCase{"Tls12Secp192", "p256", "-tls1_2 -groups secp192r1 -cipher DEFAULT@SECLEVEL=0", 4, true,
                  "TLSv1.2"},
        SPeerCase{"Tls12Secp160", "p256", "-tls1_2 -groups secp160r1 -cipher DEFAULT@SECLEVEL=0", 4, true,
                  "TLSv1.2"},
        SPeerCase{"Tls12RsaGcm", "rsa2048", "-tls1_2 -cipher AES128-GCM-SHA256", 4, true,
                  "AES128-GCM-SHA256"},
        SPeerCase{"Tls12RsaCbc256", "rsa2048", "-tls1_2 -cipher AES256-SHA256", 4, true, "AES256-SHA256"},
        SPeerCase{"Tls11", "rsa2048", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", 3, true, "TLSv1.1"},
        SPeerCase{"Tls10", "rsa2048", "-tls1 -cipher DEFAULT@SECLEVEL=0", 2, true, "TLSv1"},
        SPeerCase{"Tls10FromTls13", "rsa2048", "-tls1 -cipher DEFAULT@SECLEVEL=0", 5, true, "TLSv1"}),
    [](const testing::TestParamInfo<SPeerCase>& info) { return std::string(info.param.name); });

// The priority strings take a whole class away with its ALL entry and add back what the row wants,
// so gnutls-serv has no other choice in that class. The last value must be written out as true, or
// the string would go to s_server. Names may repeat those of the list above, since the Gnutls
// prefix keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    Gnutls, TlsClientPeerTest,
    testing::Values(
        SPeerCase{"Tls13", "p256",
                  "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:-GROUP-ALL:+GROUP-X25519:"
                  "+GROUP-SECP256R1",
                  5, false, "TLS_AES", true},
        SPeerCase{"Tls12", "rsa2048",
                  "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1", 5,
                  false, "ECDHE", true},
        SPeerCase{"Tls12Ecdsa", "p384",
                  "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1",
                  4, false, "ECDHE", true},
        SPeerCase{
            "Tls12TripleDes", "rsa2048",
            "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+RSA:%VERIFY_ALLOW_SIGN_WITH_SHA1",
            4, true, "DES", true},
        SPeerCase{"Tls12Rc4Sha", "rsa2048",
                  "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+ARCFOUR-128:-KX-ALL:+RSA", 4, true, "RC4",
                  true},
        SPeerCase{"Tls12Rc4Md5", "rsa2048",
                  "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+ARCFOUR-128:-KX-ALL:+RSA:-MAC-ALL:+MD5", 4,
                  true, "MD5", true}),
    [](const testing::TestParamInfo<SPeerCase>& info) { return std::string(info.param.name); });
