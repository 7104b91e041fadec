/*
 * Checks key derivation and handshake hashing for versions 1 to 4 against independent
 * implementations: Python's hashlib for version 1 and openssl for the others. A test fills a
 * CCipherSpec with a version, a suite, secrets and randoms, runs the derivation, and compares the
 * result as hex with the same value computed outside. The inputs come from Bytes, which has to
 * return the same bytes for the same arguments, since expected values are often built from a
 * second call. The order of the setup matters: secrets and transcript must be in place before the
 * call that reads them.
 */
#include "common/tls/CSecureSocketMessages.h"
#include "tests/tls/TlsTestKit.h"

#include <sstream>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// RFC 6101's formulas in Python's hashlib: the key derivation (6.2.2) and the
// Finished / CertificateVerify hashes (5.6.8, 5.6.9). One line of hex per job;
// a job is "prf:length" or "hash:sender".
const char* kSsl3 = R"PY(
import hashlib, sys
secret, seed = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])
for job in sys.argv[3:]:
    mode, arg = job.split(':')
    out = b''
    if mode == 'prf':
        i = 1
        while len(out) < int(arg):
            inner = hashlib.sha1(bytes([0x40 + i]) * i + secret + seed).digest()
            out += hashlib.md5(secret + inner).digest()
            i += 1
    else:
        sender = bytes.fromhex(arg)
        for h, pad in ((hashlib.md5, 48), (hashlib.sha1, 40)):
            inner = h(seed + sender + secret + b'\x36' * pad).digest()
            out += h(secret + b'\x5c' * pad + inner).digest()
    print(out.hex())
)PY";

// Runs the script once for the space-separated jobs and returns one array per job, in job order.
// For hash jobs the seed argument carries the transcript. If Python fails, the result has too few
// entries, so callers check its size before indexing.
std::vector<CByteArray> PythonSsl3(const CByteArray& secret, const CByteArray& seed, const std::string& jobs)
{
    std::string quoted;
    // The script is passed inside single quotes and contains some itself. Each one becomes '\''
    // (close, escaped quote, reopen), or the shell would end the argument early.
    for (char c : std::string(kSsl3))
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // The jobs stay unquoted so that the shell splits them into separate arguments. Secret and
    // seed must not be empty: an empty hex string would vanish from the command line and shift the
    // jobs into its place.
    std::istringstream lines(
        CommandOutput("python3 -c '" + quoted + "' " + ToHex(secret) + " " + ToHex(seed) + " " + jobs));
    std::vector<CByteArray> out;
    std::string line;
    while (std::getline(lines, line))
        out.push_back(Hex(line));
    return out;
}

// One PRF run: version and suite go into the cipher spec, while digest names the hash openssl must
// use to get the same bytes.
struct SPrfCase
{
    int version;
    int suite;
    const char* digest;
    // An odd length matters for MD5-SHA1, where the secret is cut into two halves that share the
    // middle byte: 47 bytes give two halves of 24.
    unsigned secretLength;
    const char* label;
    unsigned length;
};
} // namespace

class TlsPrfTest : public testing::TestWithParam<SPrfCase>
{
};

TEST_P(TlsPrfTest, MatchesOpensslTls1Prf)
{
    const SPrfCase& c = GetParam();
    M::CCipherSpec cipherState;
    cipherState.version = c.version;
    cipherState.cipherSuite = c.suite;
    M::CPRF prf(&cipherState);
    // The second argument mixes both lengths, so cases differ in content too: 48 and 48 give 384,
    // while 47 and 48 give 377.
    const CByteArray secret = Bytes(c.secretLength, c.secretLength * 7 + c.length);
    const CByteArray seed = Bytes(64, c.length);
    CByteArray out;
    ASSERT_TRUE(prf.PRF(unsigned(c.version), secret, CByteArray(c.label, unsigned(strlen(c.label))), seed,
                        out, c.length));
    const CByteArray expected = OpensslPrf(c.digest, secret, c.label, seed, c.length);
    // If openssl printed nothing usable, the test stops here with a length error instead of
    // blaming the PRF for a mismatch.
    ASSERT_EQ(expected.count, c.length);
    EXPECT_EQ(ToHex(out), ToHex(expected));
}

// The lengths hit different block boundaries. 256 bytes are exactly 8 SHA-256 blocks, but with
// SHA-384 they are 5 blocks of 48 and 16 bytes of a sixth, and 12 bytes cut the first block short.
// A 66-byte secret exceeds SHA-256's 64-byte HMAC block, so HMAC hashes it first.
INSTANTIATE_TEST_SUITE_P(Versions, TlsPrfTest,
                         testing::Values(SPrfCase{2, 0x002F, "MD5-SHA1", 48, "master secret", 48},
                                         SPrfCase{2, 0x002F, "MD5-SHA1", 47, "master secret", 48},
                                         SPrfCase{3, 0xC009, "MD5-SHA1", 66, "key expansion", 256},
                                         SPrfCase{3, 0x002F, "MD5-SHA1", 48, "client finished", 12},
                                         SPrfCase{4, 0xC02F, "SHA256", 48, "key expansion", 256},
                                         SPrfCase{4, 0xC02F, "SHA256", 66, "master secret", 48},
                                         SPrfCase{4, 0xC02F, "SHA256", 47, "server finished", 12},
                                         SPrfCase{4, 0xC030, "SHA384", 48, "key expansion", 256},
                                         SPrfCase{4, 0xC030, "SHA384", 66, "master secret", 48},
                                         SPrfCase{4, 0x009D, "SHA384", 48, "client finished", 12}));

TEST(TlsKeyDerivationTest, Ssl3PrfAndDigestsMatchTheFormulas)
{
    M::CCipherSpec cipherState;
    cipherState.version = 1;
    M::CPRF prf(&cipherState);
    const CByteArray secret = Bytes(48, 1);
    const CByteArray seed = Bytes(64, 2);
    const CByteArray transcript = Bytes(300, 3);
    // The label is missing from these jobs because the version 1 formula has none; the PRF calls
    // below pass an empty one to match.
    const std::vector<CByteArray> prfs = PythonSsl3(secret, seed, "prf:48 prf:256");
    const std::vector<CByteArray> hashes =
        PythonSsl3(secret, transcript, "hash:53525652 hash:434c4e54 hash:");
    ASSERT_EQ(prfs.size(), 2u);
    ASSERT_EQ(hashes.size(), 3u);
    unsigned k = 0;
    // Output grows by one 16-byte MD5 digest per round, so 48 bytes take 3 rounds and 256 take 16.
    // The length 12 tried after the loop is no multiple of 16.
    for (unsigned n : {48u, 256u})
    {
        CByteArray out;
        ASSERT_TRUE(prf.PRF(1, secret, CByteArray(), seed, out, n));
        EXPECT_EQ(ToHex(out), ToHex(prfs[k++])) << n;
    }
    CByteArray out;
    EXPECT_FALSE(prf.PRF(1, secret, CByteArray(), seed, out, 12)); // whole blocks only

    // Version 1 mixes the master secret into the inner and the outer hash, so it must be set
    // before the digests are asked for.
    cipherState.masterSecret = secret;
    cipherState.handshakeMessages.WriteBytes(transcript);
    // Pairs a message kind with its entry in hashes. Kinds 1 and 2, the server's and the client's
    // Finished, have their own sender bytes; 3 and 4 share the job with an empty sender. Four
    // calls on one transcript also show that hashing does not use it up.
    const std::pair<int, unsigned> kinds[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}};
    for (const auto& kind : kinds)
    {
        CByteArray digest;
        ASSERT_TRUE(cipherState.allHandshakeMessages(kind.first, nullptr, digest)) << kind.first;
        // 16 bytes of MD5 followed by 20 of SHA-1.
        EXPECT_EQ(digest.count, 36u);
        EXPECT_EQ(ToHex(digest), ToHex(hashes[kind.second])) << kind.first;
    }
}

TEST(TlsKeyDerivationTest, DerivationsTakeTheSpecsFieldsAsOpensslDoes)
{
    struct
    {
        int version;
        int suite;
        const char* digest;
        // 0 means MD5 and SHA-1 of the transcript joined together; 102 selects SHA-256 and 103
        // SHA-384.
        int handshakeHash;
    } cases[] = {{2, 0x002F, "MD5-SHA1", 0},
                 {3, 0xC00A, "MD5-SHA1", 0},
                 {4, 0xC02F, "SHA256", 102},
                 {4, 0xC030, "SHA384", 103},
                 {4, 0x009C, "SHA256", 102}};
    for (const auto& c : cases)
    {
        M::CCipherSpec cipherState;
        cipherState.version = c.version;
        cipherState.cipherSuite = c.suite;
        cipherState.preMasterSecret = Bytes(48, c.suite);
        cipherState.clientRandom = Bytes(32, 10);
        cipherState.serverRandom = Bytes(32, 11);
        ASSERT_TRUE(cipherState.ComputeKeys(true));
        // The order of the randoms is part of the formula: client then server here, server then
        // client for the key block below. Swapping either pair changes every derived key.
        EXPECT_EQ(ToHex(cipherState.masterSecret), ToHex(OpensslPrf(c.digest, cipherState.preMasterSecret, "master secret",
                                                             cipherState.clientRandom + cipherState.serverRandom, 48)));
        EXPECT_EQ(ToHex(cipherState.keyBlock), ToHex(OpensslPrf(c.digest, cipherState.masterSecret, "key expansion",
                                                         cipherState.serverRandom + cipherState.clientRandom, 256)));
        const CByteArray transcript = Bytes(500, 12);
        cipherState.handshakeMessages.WriteBytes(transcript);
        const CByteArray digest =
            c.handshakeHash == 0 ? OpensslDigest("md5", transcript) + OpensslDigest("sha1", transcript)
                                 : OpensslDigest(c.handshakeHash == 102 ? "sha256" : "sha384", transcript);
        for (int kind : {1, 2})
        {
            CByteArray verify;
            ASSERT_TRUE(cipherState.allHandshakeMessages(kind, nullptr, verify));
            // The call also leaves the transcript hash in handshakeHash; the 12 verify bytes are
            // the PRF over that hash.
            EXPECT_EQ(ToHex(cipherState.handshakeHash), ToHex(digest));
            EXPECT_EQ(ToHex(verify),
                      ToHex(OpensslPrf(c.digest, cipherState.masterSecret,
                                       kind == 1 ? "server finished" : "client finished", digest, 12)));
        }
        // For version 4 the signed digest follows the signature scheme, not the suite: 0x0503 must
        // give SHA-384 even with 0xC02F, whose PRF runs on SHA-256. For versions 2 and 3 the
        // joined MD5 and SHA-1 digest is expected although a scheme is passed.
        const M::CSignatureScheme scheme(c.version == 4 ? 0x0503 : 0x9901);
        CByteArray signedDigest;
        ASSERT_TRUE(cipherState.allHandshakeMessages(3, &scheme, signedDigest));
        EXPECT_EQ(ToHex(signedDigest), ToHex(c.version == 4 ? OpensslDigest("sha384", transcript) : digest));
    }
}

TEST(TlsKeyDerivationTest, PrfFailuresLeaveNothing)
{
    M::CCipherSpec cipherState;
    cipherState.version = 4;
    cipherState.cipherSuite = 0x00FF;
    cipherState.preMasterSecret = Bytes(48, 1);
    // With version 4 and suite 0x00FF no keys can be derived, and neither the master secret nor
    // the key block may be left partly filled.
    EXPECT_FALSE(cipherState.ComputeKeys(true));
    EXPECT_EQ(cipherState.masterSecret.count, 0u);
    EXPECT_EQ(cipherState.keyBlock.count, 0u);
    M::CPRF prf(&cipherState);
    CByteArray out;
    EXPECT_FALSE(prf.PRF(5, Bytes(48, 1), CByteArray(), CByteArray(), out, 48));
    EXPECT_FALSE(prf.Derive(4, out));
    cipherState.version = 5;
    EXPECT_FALSE(cipherState.allHandshakeMessages(1, nullptr, out));
    // Version and suite are valid again, so the next two failures come from the unknown kind 5 and
    // from the null scheme.
    cipherState.version = 4;
    cipherState.cipherSuite = 0xC02F;
    EXPECT_FALSE(cipherState.allHandshakeMessages(5, nullptr, out));
    EXPECT_FALSE(cipherState.allHandshakeMessages(3, nullptr, out)); // no scheme, no hash
    EXPECT_EQ(out.count, 0u);
}

TEST(TlsKeyDerivationTest, KeyBlockSplitsPerSuite)
{
    struct
    {
        unsigned suite;
        // Lengths in bytes for one direction. A row uses 2 * (mac + key + iv) bytes of the block,
        // at most 2 * (48 + 32 + 16) = 192 of the 256 supplied.
        unsigned mac, key, iv;
    } rows[] = {{0x0004, 16, 16, 0},  {0x0005, 20, 16, 0},  {0x000A, 20, 24, 8},  {0x002F, 20, 16, 16},
                {0xC009, 20, 16, 16}, {0x0035, 20, 32, 16}, {0xC00A, 20, 32, 16}, {0x003C, 32, 16, 16},
                {0xC023, 32, 16, 16}, {0xC027, 32, 16, 16}, {0x003D, 32, 32, 16}, {0xC024, 48, 32, 16},
                {0xC028, 48, 32, 16}, {0x009C, 0, 16, 4},   {0xC02B, 0, 16, 4},   {0xC02F, 0, 16, 4},
                {0x009D, 0, 32, 4},   {0xC02C, 0, 32, 4},   {0xC030, 0, 32, 4}};
    const CByteArray block = Bytes(256, 5);
    for (const auto& r : rows)
    {
        M::CCipherSpec cipherState;
        ASSERT_TRUE(cipherState.SetKeyMaterial(block, r.suite, 1)) << std::hex << r.suite;
        unsigned at = 0;
        // Cuts the next n bytes off the block and moves on, so the checks below must keep the
        // block's order: both MAC keys, both cipher keys, both IVs, client first. For 0x002F the
        // parts start at 0, 20, 40, 56, 72 and 88 and end at 104. A length of 0 expects an empty
        // field.
        auto next = [&](unsigned n)
        {
            const CByteArray part(block.data + at, n);
            at += n;
            return ToHex(part);
        };
        EXPECT_EQ(ToHex(cipherState.clientMacKey), next(r.mac));
        EXPECT_EQ(ToHex(cipherState.serverMacKey), next(r.mac));
        EXPECT_EQ(ToHex(cipherState.clientCipherKey), next(r.key));
        EXPECT_EQ(ToHex(cipherState.serverCipherKey), next(r.key));
        EXPECT_EQ(ToHex(cipherState.clientKeyIV), next(r.iv));
        EXPECT_EQ(ToHex(cipherState.serverKeyIV), next(r.iv));
        EXPECT_EQ(cipherState.role, 1);
        EXPECT_EQ(cipherState.cipherSuite, int(r.suite));
    }
    M::CCipherSpec cipherState;
    // The block is long enough here, so it is the suite that gets refused. The next call has a
    // known suite but 100 bytes where 192 are needed.
    EXPECT_FALSE(cipherState.SetKeyMaterial(block, 0x1301, 0));
    EXPECT_FALSE(cipherState.SetKeyMaterial(Bytes(100, 1), 0xC028, 0)); // runs out
}

TEST(TlsKeyDerivationTest, ResumedSessionDerivesFromTheStoredMasterSecret)
{
    M::CCipherSpec first;
    first.version = 4;
    first.cipherSuite = 0xC02F;
    first.sessionId = Bytes(32, 1);
    first.preMasterSecret = Bytes(48, 2);
    first.clientRandom = Bytes(32, 3);
    first.serverRandom = Bytes(32, 4);
    ASSERT_TRUE(first.ComputeKeys(true));
    const M::CStoredSession stored(first);

    M::CCipherSpec resumed;
    // Fills the offer first, so that the count of 1 below proves SetStoredSession replaced it with
    // the session's suite.
    resumed.cipherSuites.Init(0);
    resumed.SetStoredSession(stored);
    EXPECT_EQ(resumed.version.value, 4);
    EXPECT_EQ(resumed.cipherSuite, 0xC02F);
    EXPECT_EQ(resumed.cipherSuites.Count(), 1u);
    EXPECT_EQ(resumed.cipherSuites.suites.data[0], 0xC02F);
    // Fresh randoms give a new key block from the old master secret. No premaster secret is set on
    // this side, which is why ComputeKeys gets false.
    resumed.clientRandom = Bytes(32, 5);
    resumed.serverRandom = Bytes(32, 6);
    ASSERT_TRUE(resumed.ComputeKeys(false));
    EXPECT_EQ(ToHex(resumed.keyBlock), ToHex(OpensslPrf("SHA256", first.masterSecret, "key expansion",
                                                        resumed.serverRandom + resumed.clientRandom, 256)));
}

TEST(TlsKeyDerivationTest, ClearHandshakeHashStartsAnEmptyTranscript)
{
    M::CCipherSpec cipherState;
    cipherState.handshakeMessages.WriteBytes(Bytes(10, 1));
    cipherState.ClearHandshakeHash();
    EXPECT_EQ(cipherState.handshakeMessages.toByteArray().count, 0u);
}
