/*
 * Checks the TLS 1.3 key schedule, from bare HKDF up to binders and CertificateVerify digests,
 * against published vectors and values recomputed with openssl. The schedule is a chain: early
 * secret, handshake secret, master secret, with traffic secrets, keys and IVs branching off at
 * each stage. The tests follow that chain and feed each expected value into the next, so the first
 * mismatch points at the step that broke. The transcript in handshakeMessages is shared state that
 * grows between steps, and the moment a step runs decides which messages its secrets cover.
 */
#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/tls/CSecureSocketMessages.h"
#include "tests/tls/TlsTestKit.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
const char* kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/KDF/";

// Reads "name = value" lines into one map per case. A COUNT line opens a new case, and anything
// before the first one is dropped. A file that cannot be opened gives an empty list, which the
// caller's size check catches.
std::vector<std::map<std::string, std::string>> ReadVectors(const std::string& file)
{
    std::vector<std::map<std::string, std::string>> cases;
    std::ifstream in(std::string(kVectors) + file);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // When nothing but blanks is left, find_last_not_of returns npos and npos + 1 wraps to 0,
        // so the whole string is erased. "L = 42" becomes "L" and "42", and "salt = " keeps an
        // empty value, which the cases without salt need.
        key.erase(key.find_last_not_of(" \r") + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(" \r") + 1);
        if (key == "COUNT")
            cases.emplace_back();
        else if (!cases.empty())
            cases.back()[key] = value;
    }
    return cases;
}

// HMAC by openssl.
CByteArray OpensslHmac(const std::string& digest, const CByteArray& key, const CByteArray& data)
{
    // The data is binary and goes to openssl through a temporary file; mkstemp replaces the X's in
    // path with a unique name, so path must be a writable array.
    char path[] = "/tmp/lw_tls_hmac_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return CByteArray();
    // A short write counts as a failure, because openssl would otherwise produce a valid HMAC of
    // the wrong data. The result is then empty and cannot match.
    const bool written = data.count == 0 || write(fd, data.data, data.count) == ssize_t(data.count);
    close(fd);
    std::string out = written ? CommandOutput("openssl dgst -" + digest +
                                              " -mac HMAC -macopt hexkey:" + ToHex(key) + " -r " + path)
                              : std::string();
    unlink(path);
    // With -r openssl prints the hex digest, a space and the file name, so the text up to the
    // first space is the digest.
    return Hex(out.substr(0, out.find(' ')));
}

// hashLength is also the length of the secrets, Finished keys and binders; keyLength applies to
// the traffic keys alone.
struct SSuite
{
    int code;
    const char* digest; // openssl's name
    const char* dgst;   // openssl dgst's option
    unsigned hashLength, keyLength;
};

const SSuite kSuites[] = {{0x1301, "SHA256", "sha256", 32, 16}, {0x1302, "SHA384", "sha384", 48, 32}};

// A client and a server cipherState that share the suite, an x25519 exchange and a transcript.
void MakePair(const SSuite& suite, M::CCipherSpec& client, M::CCipherSpec& server,
              const CByteArray& transcript)
{
    // Both sides need the same version, suite and transcript, since all three enter the traffic
    // secrets and any difference would make the two schedules diverge.
    for (M::CCipherSpec* cipherState : {&client, &server})
    {
        cipherState->version = 5;
        cipherState->cipherSuite = suite.code;
        cipherState->handshakeMessages.WriteBytes(transcript);
    }
    // Each side generates its own share and imports just the public half of the other's, as in a
    // real handshake. The imports must follow both generations. The function returns void because
    // ASSERT_TRUE requires it.
    ASSERT_TRUE(client.clientKeyShare.GenerateECC(1215));
    ASSERT_TRUE(server.serverKeyShare.GenerateECC(1215));
    ASSERT_TRUE(client.serverKeyShare.Import(1215, server.serverKeyShare.GetPublicKey()));
    ASSERT_TRUE(server.clientKeyShare.Import(1215, client.clientKeyShare.GetPublicKey()));
}
} // namespace

class TlsHkdfVectorTest : public testing::TestWithParam<std::pair<const char*, unsigned>>
{
};

TEST_P(TlsHkdfVectorTest, ExtractAndExpandMatchThePublishedCases)
{
    const auto cases = ReadVectors(GetParam().first);
    ASSERT_GE(cases.size(), 3u);
    for (const auto& c : cases)
    {
        // The prefix given here belongs to ExpandLabel. Extract and Expand must ignore it, or the
        // RFC's outputs could not match.
        M::CHKDF hkdf("tls13");
        hkdf.SetHash(CreateHashFunction(GetParam().second));
        CByteArray prk, okm;
        // at() throws if a field is missing from the case, so a misread file cannot pass as empty
        // input.
        ASSERT_TRUE(hkdf.Extract(Hex(c.at("salt")), Hex(c.at("IKM")), prk));
        EXPECT_EQ(ToHex(prk), c.at("PRK"));
        ASSERT_TRUE(hkdf.Expand(prk, Hex(c.at("info")), unsigned(std::stoul(c.at("L"))), okm));
        EXPECT_EQ(ToHex(okm), c.at("OKM"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc5869, TlsHkdfVectorTest,
                         testing::Values(std::make_pair("rfc-5869-HKDF-SHA256.txt", 102u),
                                         std::make_pair("rfc-5869-HKDF-SHA1.txt", 100u)));

TEST(TlsHkdfTest, ExpandLabelMatchesOpensslTls13Kdf)
{
    struct
    {
        const char* digest;
        unsigned id;
        const char* label;
        unsigned contextLength;
        // The lengths cover part of a block (12 or 16 bytes), a whole block, and 48 bytes with
        // SHA-256, which needs a second round.
        unsigned length;
    } cases[] = {{"SHA256", 102, "key", 0, 16},           {"SHA256", 102, "iv", 0, 12},
                 {"SHA256", 102, "c hs traffic", 32, 32}, {"SHA256", 102, "finished", 0, 48},
                 {"SHA384", 103, "s ap traffic", 48, 48}, {"SHA384", 103, "traffic upd", 0, 48},
                 {"SHA384", 103, "resumption", 2, 48},    {"SHA384", 103, "key", 0, 32}};
    for (const auto& c : cases)
    {
        M::CHKDF hkdf("tls13");
        hkdf.SetHash(CreateHashFunction(c.id));
        const CByteArray secret = Bytes(c.id == 102 ? 32 : 48, c.length);
        const CByteArray context = Bytes(c.contextLength, 9);
        CByteArray out;
        // The false flag passes the context as it is. With true, as in the next test, the context
        // is hashed first and the hash goes into the label.
        ASSERT_TRUE(hkdf.ExpandLabel(secret, context, false, c.label, c.length, out)) << c.label;
        EXPECT_EQ(ToHex(out), ToHex(OpensslExpandLabel(c.digest, secret, c.label, context, c.length)))
            << c.label;
    }
}

TEST(TlsHkdfTest, LabelBytesAndPrefixLengths)
{
    M::CHKDF hkdf("tls13");
    hkdf.SetHash(CreateHashFunction(103u));
    CByteArray out, t1;
    ASSERT_TRUE(hkdf.ExpandLabel(Bytes(48, 1), CByteArray(), true, "derived", 48, out));
    // The label holds the output length in two bytes (0x0030 = 48), the length of the prefixed
    // label (0x0d = 13), its text, then the context length 0x30 and the SHA-384 of the empty
    // context: 2 + 1 + 13 + 1 + 48 = 65 bytes. CHKDF adds the space after "tls13" itself.
    CByteArray expected = Hex("0030 0d");
    expected.Append(CByteArray("tls13 derived", 13), 0);
    expected.Append((unsigned char)0x30, 1);
    expected.Append(OpensslDigest("sha384", CByteArray()), 0);
    EXPECT_EQ(ToHex(hkdf.GetLabelBytes()), ToHex(expected));

    // 12 bytes are the front of T(1); 48 with SHA-256 are T(1) and 16 bytes of T(2).
    M::CHKDF sha256("tls13");
    sha256.SetHash(CreateHashFunction(102u));
    CByteArray twelve, longer;
    ASSERT_TRUE(sha256.Expand(Bytes(32, 2), CByteArray("info", 4), 12, twelve));
    ASSERT_TRUE(sha256.Expand(Bytes(32, 2), CByteArray("info", 4), 48, longer));
    ASSERT_TRUE(sha256.Expand(Bytes(32, 2), CByteArray("info", 4), 32, t1));
    // The comparison is on hex, two characters per byte: 12 bytes are 24 characters and a 32-byte
    // block is 64.
    EXPECT_EQ(ToHex(twelve), ToHex(t1).substr(0, 24));
    EXPECT_EQ(ToHex(longer).substr(0, 64), ToHex(t1));
    EXPECT_EQ(longer.count, 48u);

    // out still holds the 48 bytes from the first call, so the count of 0 afterwards shows that a
    // refused request clears it.
    EXPECT_FALSE(sha256.ExpandLabel(Bytes(32, 2), CByteArray(), false, "key", 0, out));
    EXPECT_EQ(out.count, 0u);
    // HKDF numbers its blocks with one byte, which limits the output to 255 blocks. With SHA-256
    // that is 8160 bytes, and 8161 must fail.
    EXPECT_FALSE(sha256.Expand(Bytes(32, 2), CByteArray(), 255 * 32 + 1, out));
    M::CHKDF none("tls13");
    EXPECT_FALSE(none.ExpandLabel(Bytes(32, 2), CByteArray(), false, "key", 16, out));
}

class TlsKeyScheduleTest : public testing::TestWithParam<SSuite>
{
};

// Every value of the schedule recomputed step by step with openssl's HKDF and TLS13-KDF.
TEST_P(TlsKeyScheduleTest, WholeScheduleMatchesOpensslStepByStep)
{
    const SSuite& s = GetParam();
    const std::string d = s.digest;
    M::CCipherSpec client, server;
    MakePair(s, client, server, Bytes(400, 1));
    // The flag says which side is computing and so which share holds the private key. Both calls
    // must reach the same shared secret.
    ASSERT_TRUE(client.ComputeHandshakeKeys(true));
    ASSERT_TRUE(server.ComputeHandshakeKeys(false));
    EXPECT_EQ(ToHex(client.sharedSecret), ToHex(server.sharedSecret));
    EXPECT_EQ(client.sharedSecret.count, 32u);

    // A hash length of zero bytes stands where there is no input: for the absent PSK in the early
    // secret and again as key material for the master secret.
    CByteArray zeros;
    zeros.Fill(0, s.hashLength);
    // The "derived" steps take the hash of an empty string as context, whereas the traffic secrets
    // take the hash of the transcript. Mixing the two would break every later value.
    const CByteArray emptyHash = OpensslDigest(s.dgst, CByteArray());
    const CByteArray helloHash = OpensslDigest(s.dgst, Bytes(400, 1));
    const CByteArray early = OpensslExtract(d, CByteArray(), zeros, s.hashLength);
    EXPECT_EQ(ToHex(client.early_secret), ToHex(early));
    const CByteArray derived = OpensslExpandLabel(d, early, "derived", emptyHash, s.hashLength);
    EXPECT_EQ(ToHex(client.derivedSecret), ToHex(derived));
    const CByteArray handshake = OpensslExtract(d, derived, client.sharedSecret, s.hashLength);
    EXPECT_EQ(ToHex(client.handshakeSecret), ToHex(handshake));
    const CByteArray cHs = OpensslExpandLabel(d, handshake, "c hs traffic", helloHash, s.hashLength);
    const CByteArray sHs = OpensslExpandLabel(d, handshake, "s hs traffic", helloHash, s.hashLength);
    EXPECT_EQ(ToHex(client.clientHandshakeTrafficSecret), ToHex(cHs));
    EXPECT_EQ(ToHex(client.serverHandshakeTrafficSecret), ToHex(sHs));
    // Finished keys, traffic keys and IVs all expand from the traffic secret of their own
    // direction, with an empty context.
    EXPECT_EQ(ToHex(client.clientFinishedKey),
              ToHex(OpensslExpandLabel(d, cHs, "finished", CByteArray(), s.hashLength)));
    EXPECT_EQ(ToHex(client.serverFinishedKey),
              ToHex(OpensslExpandLabel(d, sHs, "finished", CByteArray(), s.hashLength)));
    EXPECT_EQ(ToHex(client.clientHandshakeKey),
              ToHex(OpensslExpandLabel(d, cHs, "key", CByteArray(), s.keyLength)));
    EXPECT_EQ(ToHex(client.serverHandshakeIV), ToHex(OpensslExpandLabel(d, sHs, "iv", CByteArray(), 12)));
    EXPECT_EQ(ToHex(server.serverHandshakeKey), ToHex(client.serverHandshakeKey));

    // Finished of the server over the transcript so far.
    CByteArray finished;
    ASSERT_TRUE(client.allHandshakeMessages(1, nullptr, finished));
    // Here Finished is an HMAC over the transcript hash with the server's Finished key, as long as
    // the hash, not the 12 PRF bytes of earlier versions.
    EXPECT_EQ(ToHex(finished), ToHex(OpensslHmac(s.dgst, client.serverFinishedKey, helloHash)));

    const CByteArray more = Bytes(300, 2);
    // The transcript has to reach the end of the server's Finished before ComputeApplicationKeys
    // runs. The traffic secrets then cover 400 + 300 bytes, while the master secret itself does
    // not depend on the transcript.
    client.handshakeMessages.WriteBytes(more);
    ASSERT_TRUE(client.ComputeApplicationKeys());
    const CByteArray serverFinishedHash = OpensslDigest(s.dgst, Bytes(400, 1) + more);
    const CByteArray master = OpensslExtract(
        d, OpensslExpandLabel(d, handshake, "derived", emptyHash, s.hashLength), zeros, s.hashLength);
    EXPECT_EQ(ToHex(client.masterSecret13), ToHex(master));
    const CByteArray cAp = OpensslExpandLabel(d, master, "c ap traffic", serverFinishedHash, s.hashLength);
    const CByteArray sAp = OpensslExpandLabel(d, master, "s ap traffic", serverFinishedHash, s.hashLength);
    EXPECT_EQ(ToHex(client.clientApplicationTrafficSecret), ToHex(cAp));
    EXPECT_EQ(ToHex(client.serverApplicationTrafficSecret), ToHex(sAp));
    EXPECT_EQ(ToHex(client.clientApplicationKey),
              ToHex(OpensslExpandLabel(d, cAp, "key", CByteArray(), s.keyLength)));
    EXPECT_EQ(ToHex(client.serverApplicationIV), ToHex(OpensslExpandLabel(d, sAp, "iv", CByteArray(), 12)));

    const CByteArray clientFinished = Bytes(60, 3);
    // The resumption secret also covers the client's Finished, so these 60 bytes must be added
    // first, making 760 in all. Adding them before the application keys were computed would have
    // changed those keys.
    client.handshakeMessages.WriteBytes(clientFinished);
    ASSERT_TRUE(client.ComputeResumptionMasterSecret());
    const CByteArray rms = OpensslExpandLabel(
        d, master, "res master", OpensslDigest(s.dgst, Bytes(400, 1) + more + clientFinished), s.hashLength);
    EXPECT_EQ(ToHex(client.resumption_master_secret), ToHex(rms));

    // KeyUpdate: the next client secret, its key and IV; the server direction stays.
    ASSERT_TRUE(client.UpdateApplicationTrafficSecret(true));
    // The next secret is expanded from the current one without any transcript, so updates can be
    // repeated, and the old secret is overwritten.
    const CByteArray next = OpensslExpandLabel(d, cAp, "traffic upd", CByteArray(), s.hashLength);
    EXPECT_EQ(ToHex(client.clientApplicationTrafficSecret), ToHex(next));
    EXPECT_EQ(ToHex(client.clientApplicationKey),
              ToHex(OpensslExpandLabel(d, next, "key", CByteArray(), s.keyLength)));
    EXPECT_EQ(ToHex(client.clientApplicationIV), ToHex(OpensslExpandLabel(d, next, "iv", CByteArray(), 12)));
    EXPECT_EQ(ToHex(client.serverApplicationTrafficSecret), ToHex(sAp));
}

TEST_P(TlsKeyScheduleTest, BinderCoversTheTruncatedHelloWithTheFullLength)
{
    const SSuite& s = GetParam();
    const std::string d = s.digest;
    M::SSessionTicket ticket;
    ticket.nonce = Bytes(8, 4);
    M::CCipherSpec cipherState;
    cipherState.version = 5;
    cipherState.cipherSuite = s.code;
    cipherState.resumption_master_secret = Bytes(s.hashLength, 5);
    unsigned short binderLength = 0;
    // Reports how many bytes to reserve for the binder, which follows the suite's hash; the suite
    // must therefore be set beforehand.
    cipherState.SetSessionResumption(true, binderLength);
    EXPECT_EQ(binderLength, s.hashLength);
    CByteArray body = Bytes(200, 6);
    // ComputeClientHelloBinder writes the binder into body in place, so the copy keeps the bytes
    // from before the call.
    const CByteArray original = body;
    ASSERT_TRUE(cipherState.ComputeClientHelloBinder(ticket, body));

    // The PSK comes from the resumption secret and the ticket's nonce, and takes the place of the
    // zeros in the early secret.
    const CByteArray psk =
        OpensslExpandLabel(d, cipherState.resumption_master_secret, "resumption", ticket.nonce, s.hashLength);
    CByteArray zeros;
    const CByteArray early = OpensslExtract(d, CByteArray(), psk, s.hashLength);
    EXPECT_EQ(ToHex(cipherState.early_secret), ToHex(early));
    const CByteArray binderKey =
        OpensslExpandLabel(d, early, "res binder", OpensslDigest(s.dgst, CByteArray()), s.hashLength);
    const CByteArray finishedKey = OpensslExpandLabel(d, binderKey, "finished", CByteArray(), s.hashLength);
    // The hashed header states the full body length, 0xc8 = 200, although the hashed body stops
    // before the binders. Besides the binder, 3 bytes are left out: the two-byte length of the
    // list and the one-byte length of the binder. With SHA-256 that hashes 4 + (200 - 32 - 3) =
    // 169 bytes.
    CByteArray truncated = Hex("01 00 00 c8");
    truncated.Append(CByteArray(original.data, 200 - s.hashLength - 3), 0);
    const CByteArray binder = OpensslHmac(s.dgst, finishedKey, OpensslDigest(s.dgst, truncated));
    EXPECT_EQ(ToHex(CByteArray(body.data + 200 - s.hashLength, s.hashLength)), ToHex(binder));
    // Everything ahead of the binder, including those 3 length bytes, must stay as the caller
    // wrote it.
    EXPECT_EQ(ToHex(CByteArray(body.data, 200 - s.hashLength)),
              ToHex(CByteArray(original.data, 200 - s.hashLength)));

    cipherState.SetSessionResumption(false, binderLength);
    EXPECT_EQ(binderLength, 0);
    // Resumption is off by now, and 10 bytes could not hold a 32- or 48-byte binder with its
    // length fields, so the call has to fail.
    CByteArray tiny = Bytes(10, 1);
    EXPECT_FALSE(cipherState.ComputeClientHelloBinder(ticket, tiny));
}

TEST_P(TlsKeyScheduleTest, CertificateVerifyContentDigest)
{
    const SSuite& s = GetParam();
    M::CCipherSpec cipherState;
    cipherState.version = 5;
    cipherState.cipherSuite = s.code;
    // The two schemes use different hashes on purpose: a mix-up of client and server would give
    // SHA-256 where SHA-384 is expected.
    cipherState.serverSignatureScheme = 0x0804;
    cipherState.clientSignatureScheme = 0x0503;
    const CByteArray transcript = Bytes(250, 7);
    cipherState.handshakeMessages.WriteBytes(transcript);
    for (int kind : {3, 4})
    {
        CByteArray content;
        // The signed content is 64 spaces, the 33-character context string, a zero byte and the
        // transcript hash: 64 + 33 + 1 = 98 bytes plus 32 or 48. The suite picks the inner hash
        // and the signature scheme the outer one.
        content.Fill(0x20, 64);
        const char* context =
            kind == 3 ? "TLS 1.3, client CertificateVerify" : "TLS 1.3, server CertificateVerify";
        content.Append(CByteArray(context, 33), 0);
        content.Append((unsigned char)0, 1);
        content.Append(OpensslDigest(s.dgst, transcript), 0);
        EXPECT_EQ(content.count, 98u + s.hashLength);
        CByteArray out;
        // The scheme may be null for version 5, because it is taken from the client's or server's
        // field in the cipher spec.
        ASSERT_TRUE(cipherState.allHandshakeMessages(kind, nullptr, out));
        EXPECT_EQ(ToHex(out), ToHex(OpensslDigest(kind == 3 ? "sha384" : "sha256", content))) << kind;
    }
    cipherState.serverSignatureScheme = 0x0807; // no hash
    CByteArray out;
    EXPECT_FALSE(cipherState.allHandshakeMessages(4, nullptr, out));
    EXPECT_FALSE(cipherState.allHandshakeMessages(5, nullptr, out));
}

INSTANTIATE_TEST_SUITE_P(Suites, TlsKeyScheduleTest, testing::ValuesIn(kSuites),
                         [](const testing::TestParamInfo<SSuite>& info) {
                             // Test names must be unique within the suite, and any code other than
                             // 0x1301 gets the second name, so a third entry in kSuites needs a
                             // name of its own here.
                             return std::string(info.param.code == 0x1301 ? "Aes128Sha256" : "Aes256Sha384");
                         });

TEST(TlsKeyScheduleFailureTest, Tls12SuiteOrMissingShareFails)
{
    M::CCipherSpec cipherState;
    cipherState.version = 5;
    cipherState.cipherSuite = 0xC02F;
    int hashId = 0;
    unsigned char keyLen = 0, ivLen = 0, digestLen = 0;
    EXPECT_FALSE(cipherState.GetHKDFParams(hashId, keyLen, ivLen, digestLen));
    EXPECT_FALSE(cipherState.ComputeHandshakeKeys(true));
    EXPECT_FALSE(cipherState.ComputeApplicationKeys());
    // Starts at a nonzero value so that the 0 below proves the call wrote it.
    unsigned short binder = 7;
    cipherState.SetSessionResumption(true, binder);
    EXPECT_EQ(binder, 0);

    // No suite yet: the offer's first TLS 1.3 suite is taken.
    M::CCipherSpec fresh;
    // Fills the offer while cipherSuite is still unset. GetHKDFParams then does more than read: it
    // stores the suite it picked in cipherSuite, and later steps use it.
    fresh.cipherSuites.Init(0);
    ASSERT_TRUE(fresh.GetHKDFParams(hashId, keyLen, ivLen, digestLen));
    EXPECT_EQ(fresh.cipherSuite, 0x1302);
    EXPECT_EQ(hashId, 103);
    EXPECT_EQ(digestLen, 48);
    // Without key shares the agreement fails.
    EXPECT_FALSE(fresh.ComputeHandshakeKeys(true));
}
