// Real handshakes of openssl's s_server and s_client read again by the message classes: every
// message reads where it is received, Certificate and Finished write back byte for byte, the
// ClientHello reader chooses version, scheme and key share as this engine does, the
// signatures verify with one hash, and an RSA premaster recovers to the logged master secret.

#include "tests/base/LogCapture.h"
#include "tests/tls/HandshakeReplay.h"
#include "tests/tls/OpensslRecording.h"

#include <memory>
#include <string>

namespace
{
struct SRecorded
{
    const char* name;
    const char* options;
    const char* serverOptions;
    const char* clientOptions;
    const char* key; // the server's key: rsa, ec
    int version;
    int suite;
    int group;  // of the ServerHello's key share (TLS 1.3) or the ServerKeyExchange
    int scheme; // the server's scheme our ClientHello reader takes (TLS 1.2, 1.3)
    bool retry; // a HelloRetryRequest comes first
    bool resumed;
};

const SRecorded kHandshakes[] = {
    {"Tls13Aes128X25519", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 -groups X25519", "", "", "ec", 5,
     0x1301, 29, 0x0403, false, false},
    {"Tls13Aes256P256", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384 -groups P-256", "", "", "rsa", 5,
     0x1302, 23, 0x0804, false, false},
    {"Tls13P384", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 -groups P-384", "", "", "ec", 5, 0x1301, 24,
     0x0403, false, false},
    {"Tls13P521", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384 -groups P-521", "", "", "ec", 5, 0x1302, 25,
     0x0403, false, false},
    {"Tls13X448", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 -groups X448", "", "", "rsa", 5, 0x1301, 30,
     0x0804, false, false},
    {"Tls13HelloRetry", "-tls1_3", "-groups P-256", "", "ec", 5, 0x1302, 23, 0x0403, true, false},
    {"Tls13Resumed", "-tls1_3", "", "", "ec", 5, 0x1302, 29, 0x0403, false, true},
    {"Tls13ClientAuth", "-tls1_3", "-Verify 1", "-cert c.pem -key k.pem", "ec", 5, 0x1302, 29, 0x0403, false,
     false},
    {"Tls13ClientAuthRsa", "-tls1_3", "-Verify 1", "-cert c.pem -key k.pem", "rsa", 5, 0x1302, 29, 0x0804,
     false, false},
    {"Tls12EcdsaGcm", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", "", "", "ec", 4, 0xC02B, 29, 0x0403,
     false, false},
    {"Tls12EcdsaCbc", "-tls1_2 -cipher ECDHE-ECDSA-AES256-SHA384", "", "", "ec", 4, 0xC024, 29, 0x0403, false,
     false},
    {"Tls12RsaGcm", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", "", "", "rsa", 4, 0xC030, 29, 0x0804,
     false, false},
    {"Tls12RsaCbc", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", "", "", "rsa", 4, 0xC027, 29, 0x0804, false,
     false},
    {"Tls12ClientAuth", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", "-Verify 1",
     "-cert c.pem -key k.pem", "ec", 4, 0xC02C, 29, 0x0403, false, false},
    {"Tls12RsaTransport", "-tls1_2 -cipher AES128-GCM-SHA256", "", "", "rsa", 4, 0x009C, 0, 0x0804, false,
     false},
    {"Tls12RsaTransportCbc", "-tls1_2 -cipher AES256-SHA256", "", "", "rsa", 4, 0x003D, 0, 0x0804, false,
     false},
    {"Tls11", "-tls1_1 -cipher 'ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0'", "", "", "ec", 3, 0xC009, 29, 0, false,
     false},
    {"Tls10", "-tls1 -cipher 'ECDHE-RSA-AES256-SHA:@SECLEVEL=0'", "", "", "rsa", 2, 0xC014, 29, 0, false,
     false},
};

std::vector<int> SchemesOf(const M::CClientHello& hello)
{
    std::vector<int> codes;
    CByteArray list;
    if (hello.extensions.Get(13, list, true))
        for (unsigned k = 0; k + 1 < list.count; k += 2)
            codes.push_back(int(list.data[k]) << 8 | list.data[k + 1]);
    return codes;
}
} // namespace

class TlsRecordedHandshakeTest : public testing::TestWithParam<SRecorded>
{
};

TEST_P(TlsRecordedHandshakeTest, EveryMessageReadsAndChecks)
{
    const SRecorded& r = GetParam();
    CLogCapture capture;
    const std::string key =
        std::string(r.key) == "rsa" ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:P-256";
    const SHandshake h = RunOpenssl(r.options, key, r.serverOptions, r.clientOptions, r.resumed);
    ASSERT_GE(h.messages.size(), 5u) << "no handshake recorded";
    std::unique_ptr<CLegacyOn> legacy(r.version < 4 || r.suite < 0x1000 ? new CLegacyOn : nullptr);
    CKeyPair serverKey;
    ASSERT_TRUE(serverKey.Import(h.key));
    CSecureSocketCredentials credentials(serverKey, h.certificate);
    const bool clientAuth = std::string(r.clientOptions).find("-cert") != std::string::npos;
    CHandshakeReplay replay(&credentials, clientAuth ? &credentials : nullptr, h.secrets);
    M::CCipherSpec& server = replay.server.cipherSpec;
    M::CCipherSpec& client = replay.client.cipherSpec;

    int retries = 0, finished = 0, verified = 0, requests = 0;
    bool exchanged = false;
    for (size_t k = 0; k < h.messages.size(); ++k)
    {
        const SMessage& m = h.messages[k];
        const unsigned type = m.bytes.data[0];
        int alert = -1;
        std::unique_ptr<M::CMessage> message = replay.Read({m.sent, m.bytes}, &alert);
        ASSERT_TRUE(message) << m.name << " (message " << k << ") alert " << alert;
        CSecureSocket scratch(nullptr, m.sent);
        scratch.cipherSpec.version = replay.Receiver(m.sent).cipherSpec.version.value;
        switch (type)
        {
        case 1:
        {
            // Our server's choices from openssl's hello.
            const M::CClientHello& hello = *static_cast<M::CClientHello*>(message.get());
            EXPECT_EQ(server.version.value, r.version) << "version";
            if (r.version >= 4)
            {
                EXPECT_EQ(server.serverSignatureScheme.value, r.scheme) << "scheme";
                const std::vector<int> offered = SchemesOf(hello);
                EXPECT_NE(std::find(offered.begin(), offered.end(), r.scheme), offered.end());
            }
            if (r.version == 5)
            {
                ASSERT_TRUE(server.clientKeyShare.IsValid());
                // The share of the client's first entry (after a retry, the group asked for).
                CByteArray shares;
                ASSERT_TRUE(hello.extensions.Get(51, shares, false));
                const int first = int(shares.data[2]) << 8 | shares.data[3];
                EXPECT_EQ(
                    M::CKeyShareParameters::NamedGroup::CurveToGroup(server.clientKeyShare.GetAlgorithmId()),
                    first);
                if (retries)
                    EXPECT_EQ(first, r.group);
            }
            if (r.resumed)
            {
                // The ticket is openssl's: it does not open here, and the handshake would go on
                // in full.
                EXPECT_TRUE(CLogCapture::Contains("ERROR: Session ticket decryption failed"));
                EXPECT_FALSE(server.sessionResumption);
            }
            break;
        }
        case 2:
            if (message->GetKind() == M::CMessage::KindHelloRetryRequest)
            {
                ++retries;
                ASSERT_TRUE(client.clientKeyShare.IsValid());
                EXPECT_EQ(
                    M::CKeyShareParameters::NamedGroup::CurveToGroup(client.clientKeyShare.GetAlgorithmId()),
                    r.group);
                break;
            }
            EXPECT_EQ(client.version.value, r.version);
            EXPECT_EQ(client.GetCipherSuite(), r.suite);
            if (r.version == 5)
                EXPECT_EQ(
                    M::CKeyShareParameters::NamedGroup::CurveToGroup(client.serverKeyShare.GetAlgorithmId()),
                    r.group);
            break;
        case 11:
        {
            // Written back byte for byte.
            auto* certificate = static_cast<M::CCertificate*>(message.get());
            EXPECT_EQ(certificate->certificates.count, 1u);
            certificate->cipherSpec = &scratch.cipherSpec;
            EXPECT_EQ(ToHex(Serialized(*certificate)), ToHex(m.bytes)) << "certificate";
            break;
        }
        case 12:
            EXPECT_EQ(static_cast<M::CServerKeyExchange*>(message.get())->namedGroup, r.group);
            exchanged = true; // its signature was verified when it was read
            break;
        case 13:
        {
            ++requests;
            const auto* request = static_cast<M::CCertificateRequest*>(message.get());
            EXPECT_GT(request->signatureSchemes.schemes.count, 0u);
            break;
        }
        case 15:
            EXPECT_TRUE(static_cast<M::CCertificateVerify*>(message.get())->VerifyMessage())
                << (m.sent ? "client" : "server") << " CertificateVerify";
            ++verified;
            break;
        case 16:
            if (r.group == 0)
            {
                // RSA key transport: the premaster our server recovers gives openssl's master secret.
                ASSERT_TRUE(static_cast<M::CClientKeyExchange*>(message.get())->RecoverPreMasterSecret());
                server.clientRandom = client.clientRandom;
                ASSERT_TRUE(server.ComputeKeys(true));
                EXPECT_EQ(ToHex(server.masterSecret), ToHex(h.secrets.at("CLIENT_RANDOM")));
            }
            break;
        case 20:
        {
            auto* received = static_cast<M::CFinished*>(message.get());
            EXPECT_TRUE(received->IsValid()) << (m.sent ? "client" : "server") << " Finished";
            M::CFinished sent(&scratch, false);
            sent.receivedVerifyData = received->receivedVerifyData;
            EXPECT_EQ(ToHex(Serialized(sent)), ToHex(m.bytes)) << "finished";
            ++finished;
            break;
        }
        default:
            break;
        }
    }
    EXPECT_EQ(retries, r.retry ? 1 : 0);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(requests, std::string(r.serverOptions).find("-Verify") != std::string::npos ? 1 : 0);
    const bool signs = !r.resumed && (r.version == 5 || clientAuth);
    EXPECT_EQ(verified, signs ? (clientAuth ? (r.version == 5 ? 2 : 1) : 1) : 0);
    EXPECT_EQ(exchanged, r.version < 5 && r.group != 0);
}

INSTANTIATE_TEST_SUITE_P(Openssl, TlsRecordedHandshakeTest, testing::ValuesIn(kHandshakes),
                         [](const testing::TestParamInfo<SRecorded>& info)
                         { return std::string(info.param.name); });

// openssl's stateless server answers the first hello with a retry request that carries only a
// cookie. Its -www mode skips that step, so it runs as an echo server here, with its input held
// open (at the end of its input it would close first). The handshake itself does not complete
// in openssl 3.0; the hellos are what counts. Both sides name their groups: s_client shares its
// first group, which a machine's openssl configuration may change.
TEST(TlsRecordedRetryTest, CookieOnlyRetryKeepsTheShareAndTheSecondHelloCarriesTheCookie)
{
    char pattern[] = "/tmp/lw_tls_cookie_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string script =
        "cd " + dir +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
        "-subj /CN=localhost -days 2 2>/dev/null && openssl x509 -in c.pem -outform DER -out c.der && "
        "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der && "
        "( (sleep 20 | openssl s_server -accept 127.0.0.1:0 -naccept 1 -key k.pem -cert c.pem -tls1_3 "
        "-stateless -groups X25519:P-256 "
        ">srv.txt 2>&1) &) && "
        "i=0; while ! grep -q ACCEPT srv.txt 2>/dev/null && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
        "port=$(sed -n 's/^ACCEPT 127.0.0.1:\\([0-9]*\\).*/\\1/p' srv.txt); "
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 10 openssl s_client -connect "
        "127.0.0.1:$port "
        "-tls1_3 -groups X25519:P-256 -msg >cl.txt 2>&1";
    std::system(script.c_str());
    const SHandshake h = ReadRecording(dir);
    std::system(("rm -rf " + dir).c_str());
    ASSERT_GE(h.messages.size(), 3u) << "no retry recorded";

    CKeyPair serverKey;
    ASSERT_TRUE(serverKey.Import(h.key));
    CSecureSocketCredentials credentials(serverKey, h.certificate);
    CHandshakeReplay replay(&credentials);
    ASSERT_TRUE(replay.Read({true, h.messages[0].bytes}));
    std::unique_ptr<M::CMessage> retry = replay.Read({false, h.messages[1].bytes});
    ASSERT_TRUE(retry);
    ASSERT_EQ(retry->GetKind(), M::CMessage::KindHelloRetryRequest);
    M::CCipherSpec& client = replay.client.cipherSpec;
    CByteArray cookie, share;
    ASSERT_TRUE(static_cast<M::CServerHello*>(retry.get())->extensions.Get(44, cookie, false));
    EXPECT_FALSE(static_cast<M::CServerHello*>(retry.get())->extensions.Get(51, share, false));
    ASSERT_TRUE(client.clientKeyShare.IsValid());
    EXPECT_EQ(client.clientKeyShare.GetAlgorithmId(), 1215) << "the first share stays";
    // message_hash of the first hello, then the retry request.
    EXPECT_EQ(ToHex(replay.transcript),
              "fe000030" + ToHex(OpensslDigest("sha384", h.messages[0].bytes)) + ToHex(h.messages[1].bytes));

    // openssl's second hello reads on our server; ours carries the cookie.
    ASSERT_TRUE(replay.Read({true, h.messages[2].bytes}));
    M::CClientHello second(&replay.client, nullptr, false);
    ASSERT_NE(Serialized(second).count, 0u);
    CByteArray echoed;
    ASSERT_TRUE(second.extensions.Get(44, echoed, false));
    EXPECT_EQ(ToHex(echoed), ToHex(cookie));
}
