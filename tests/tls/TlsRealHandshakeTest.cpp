#include "common/base/CFile.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/CSecureSocketMessages.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
struct SMessage
{
    bool sent; // by the client
    std::string name;
    CByteArray bytes; // type, 24-bit length, body
};

// A TLS 1.3 handshake between openssl's s_server and s_client on 127.0.0.1, as the client's
// -msg trace and its key log record it.
struct SHandshake
{
    std::vector<SMessage> messages;
    std::map<std::string, CByteArray> secrets;
    CByteArray certificate;
    CByteArray key; // PKCS #8 DER
};

// options: the protocol and suite options both sides take.
SHandshake RunOpenssl(const std::string& options, int port,
                      const std::string& key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256")
{
    char pattern[] = "/tmp/lw_tls_real_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string p = std::to_string(port);
    const std::string script =
        "cd " + dir +
        " && printf 'openssl_conf = c\\n[c]\\nssl_conf = s\\n[s]\\nsystem_default = d\\n[d]\\n"
        "Options = -ExtendedMasterSecret\\n' > noems.cnf && openssl req -x509 " +
        key +
        " -nodes -keyout k.pem "
        "-out c.pem -subj /CN=localhost -days 2 2>/dev/null && openssl x509 -in c.pem -outform DER -out "
        "c.der && "
        "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der && "
        "(openssl s_server -www -accept 127.0.0.1:" +
        p + " -naccept 1 -key k.pem -cert c.pem " + options +
        " </dev/null >srv.txt 2>&1 &) && "
        "i=0; while ! grep -q ACCEPT srv.txt 2>/dev/null && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | OPENSSL_CONF=noems.cnf timeout 10 openssl s_client -connect "
        "127.0.0.1:" +
        p + " -msg -keylogfile kl.txt -ign_eof " + options + " >cl.txt 2>&1";
    std::system(script.c_str());
    SHandshake h;
    std::ifstream trace(dir + "/cl.txt");
    std::string line;
    SMessage* current = nullptr;
    while (std::getline(trace, line))
    {
        if (line.rfind("    ", 0) == 0 && current)
        {
            current->bytes.Append(Hex(line), 0);
            continue;
        }
        current = nullptr;
        const size_t at = line.find(", Handshake [length ");
        if (at != std::string::npos && (line.rfind(">>>", 0) == 0 || line.rfind("<<<", 0) == 0))
        {
            h.messages.push_back({line[0] == '>', line.substr(line.find("], ") + 3), CByteArray()});
            current = &h.messages.back();
        }
    }
    std::ifstream keys(dir + "/kl.txt");
    while (std::getline(keys, line))
    {
        std::istringstream words(line);
        std::string label, random, secret;
        if (words >> label >> random >> secret)
            h.secrets[label] = Hex(secret);
        if (label == "CLIENT_RANDOM")
            h.secrets["CLIENT_RANDOM_VALUE"] = Hex(random);
    }
    h.certificate = LoadFile(CString((dir + "/c.der").c_str()));
    h.key = LoadFile(CString((dir + "/k.der").c_str()));
    std::system(("rm -rf " + dir).c_str());
    return h;
}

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
    const SHandshake h = RunOpenssl(std::string("-tls1_3 -ciphersuites ") + s.name,
                                    20000 + int(getpid() % 20000) + (s.code & 0xF));
    ASSERT_GE(h.messages.size(), 7u) << "no handshake recorded";
    ASSERT_TRUE(h.secrets.count("SERVER_HANDSHAKE_TRAFFIC_SECRET"));
    ASSERT_TRUE(h.secrets.count("CLIENT_HANDSHAKE_TRAFFIC_SECRET"));

    M::CCipherSpec cipherState;
    cipherState.version = 5;
    cipherState.cipherSuite = s.code;
    M::CHKDF hkdf("tls13");
    hkdf.SetHash(CreateHashFunction(s.hashId));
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
            const unsigned scheme = unsigned(body.data[0]) << 8 | body.data[1];
            const unsigned length = unsigned(body.data[2]) << 8 | body.data[3];
            ASSERT_EQ(length + 4, body.count);
            cipherState.serverSignatureScheme = int(scheme);
            CByteArray digest;
            ASSERT_TRUE(cipherState.allHandshakeMessages(4, nullptr, digest));
            X509::CCertificate certificate(h.certificate);
            ASSERT_TRUE(certificate.keyPair.IsValid());
            verified = certificate.keyPair.VerifyDigest(digest, cipherState.serverSignatureScheme.ToAlgorithmId(),
                                                        CByteArray(body.data + 4, length));
            EXPECT_TRUE(verified) << std::hex << scheme;
        }
        if (m.name == "Finished" && finishedSeen < 2)
        {
            CByteArray verify;
            ASSERT_TRUE(cipherState.allHandshakeMessages(m.sent ? 2 : 1, nullptr, verify));
            EXPECT_EQ(ToHex(verify), ToHex(body)) << (m.sent ? "client" : "server");
            ++finishedSeen;
        }
        cipherState.handshakeMessages.WriteBytes(m.bytes);
    }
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
    const SHandshake h =
        RunOpenssl(s.options, 20000 + int(getpid() % 20000) + 5 + s.version * 2 + (s.suite & 1));
    ASSERT_GE(h.messages.size(), 7u) << "no handshake recorded";
    ASSERT_TRUE(h.secrets.count("CLIENT_RANDOM"));
    M::CCipherSpec cipherState;
    cipherState.version = s.version;
    cipherState.cipherSuite = s.suite;
    cipherState.masterSecret = h.secrets.at("CLIENT_RANDOM");
    ASSERT_EQ(cipherState.masterSecret.count, 48u);
    int finishedSeen = 0;
    for (const SMessage& m : h.messages)
    {
        const CByteArray body(m.bytes.data + 4, m.bytes.count - 4);
        if (m.name == "ServerHello")
        {
            EXPECT_EQ(unsigned(body.data[0]) << 8 | body.data[1], 0x0300u + unsigned(s.version) - 1);
        }
        if (m.name == "Finished")
        {
            CByteArray verify;
            ASSERT_TRUE(cipherState.allHandshakeMessages(m.sent ? 2 : 1, nullptr, verify));
            EXPECT_EQ(ToHex(verify), ToHex(body)) << (m.sent ? "client" : "server");
            ++finishedSeen;
        }
        cipherState.handshakeMessages.WriteBytes(m.bytes);
    }
    EXPECT_EQ(finishedSeen, 2);
}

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
    const SHandshake h =
        RunOpenssl("-tls1_2 -cipher AES128-SHA256", 20000 + int(getpid() % 20000) + 13, "-newkey rsa:2048");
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
        if (m.name == "ClientHello")
            cipherState.clientRandom = CByteArray(body.data + 2, 32);
        if (m.name == "ServerHello")
            cipherState.serverRandom = CByteArray(body.data + 2, 32);
        if (m.name == "ClientKeyExchange")
        {
            const unsigned length = unsigned(body.data[0]) << 8 | body.data[1];
            ASSERT_EQ(length + 2, body.count);
            ASSERT_TRUE(key.Decrypt(CByteArray(body.data + 2, length), cipherState.preMasterSecret, 401));
        }
    }
    EXPECT_EQ(ToHex(cipherState.clientRandom), ToHex(h.secrets.at("CLIENT_RANDOM_VALUE")));
    ASSERT_EQ(cipherState.preMasterSecret.count, 48u);
    ASSERT_TRUE(cipherState.ComputeKeys(true));
    EXPECT_EQ(ToHex(cipherState.masterSecret), ToHex(h.secrets.at("CLIENT_RANDOM")));
}
