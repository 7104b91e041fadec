/*
 * Tests elliptic-curve key pairs from generation through signing, key agreement, import and
 * export. Most steps go through the CKeyPair holder, and IKeyPairECC or its CEccKey is used
 * directly where a test needs the scalar, the order or a raw verdict. Expected results come from
 * outside the library: the openssl command, Python helpers and the CAVP vector files. Several
 * tests share one P-256 key that is generated on first use and handed out as const, so they don't
 * depend on the order they run in. Curves, hashes and signature algorithms are passed as plain
 * integer ids.
 */
#include "common/crypto/IKeyPairECC.h"

#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CEccKey.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CKeyPair.h"
#include "common/crypto/CKeyPairECCX509.h"
#include "common/crypto/CPkcs1.h"
#include "common/crypto/CPkcs8.h"
#include "common/crypto/HashFactory.h"
#include "tests/crypto/KeyTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

using namespace keykit;
using numkit::FromHex;

namespace
{
// Returns by value, so the digest outlives the hash object that is destroyed on return.
CByteArray Digest(unsigned id, const CByteArray& data)
{
    std::unique_ptr<CHashBase> hash(CreateHashFunction(id));
    return hash->Compute(data);
}

// Ties the hash names used by the Python helper and the vector files to our hash ids. Callers look
// names up with at(), so an unknown name throws.
const std::map<std::string, int>& HashIds()
{
    static const std::map<std::string, int> ids = {
        {"sha1", 100}, {"sha224", 105}, {"sha256", 102}, {"sha384", 103}, {"sha512", 104}};
    return ids;
}

// The CAVP curve names of the curves in our table.
int NistCurve(const std::string& name)
{
    // A name outside this table gives 0, which callers take as the sign to skip the section.
    static const std::map<std::string, int> ids = {{"P-192", 1204}, {"P-256", 1205}, {"P-384", 1206}, {"P-521", 1207}};
    const auto found = ids.find(name);
    return found == ids.end() ? 0 : found->second;
}

// The cast checks nothing, so the holder must already contain an elliptic-curve key.
IKeyPairECC& Ecc(const CKeyPair& holder) { return *static_cast<IKeyPairECC*>(holder.GetKey()); }

// Builds the uncompressed form 04, X, Y with both coordinates at a fixed width. A coordinate with
// a leading zero byte must keep it, or Y would start at the wrong place. P-521 takes 66 bytes per
// coordinate, so the point has 1 + 2 * 66 = 133 bytes.
CByteArray Point(const std::string& x, const std::string& y, unsigned bytes)
{
    CByteArray point = Hex("04");
    const CByteArray X = FromHex(x).toByteArray(true, bytes * 8);
    const CByteArray Y = FromHex(y).toByteArray(true, bytes * 8);
    point.Append(X.data, X.count);
    point.Append(Y.data, Y.count);
    return point;
}

// The lambda runs once, on the first call, and later callers get the same key. The key differs
// between runs, so tests compare against its exports and never against fixed bytes.
const CKeyPair& SharedP256()
{
    static CKeyPair key = [] {
        CKeyPair k;
        k.GenerateECC(1205);
        return k;
    }();
    return key;
}

const CByteArray kMessage = hashkit::Text("heat 3, kart 17");
} // namespace

TEST(IKeyPairECCTest, GeneratedKeysOfEveryKind)
{
    // For the signing curves publicBytes is 1 + 2 * ceil(bits / 8): 112 bits give 1 + 2 * 14 = 29.
    // X25519 and X448 have a single coordinate without a prefix byte, 32 and 56 bytes, and can't
    // sign.
    struct SCase
    {
        int curve;
        int bits;
        unsigned publicBytes;
        bool signs;
    } cases[] = {{1205, 256, 65, true}, {1207, 521, 133, true}, {1202, 112, 29, true},
                 {1214, 512, 129, true}, {1215, 255, 32, false}, {1216, 448, 56, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.curve);
        CKeyPair key;
        ASSERT_TRUE(key.GenerateECC(c.curve));
        EXPECT_EQ(key.GetKeyType(), 2);
        EXPECT_EQ(key.GetAlgorithmId(), c.curve);
        EXPECT_EQ(key.GetKeySize(), c.bits);
        const CByteArray point = key.GetPublicKey();
        EXPECT_EQ(point.count, c.publicBytes);
        EXPECT_EQ(ToHex(key.Export(KeyFormatRaw, true)), ToHex(point));
        // An odd length means a prefix byte in front of two equal coordinates. The even lengths,
        // 32 and 56, belong to the two curves without a prefix.
        if (c.publicBytes % 2)
        {
            EXPECT_EQ(point.data[0], 0x04);
        }
        CByteArray signature;
        // 509 is the signature id that GetSignatureAlgorithm gives for hash 102, SHA-256.
        EXPECT_EQ(key.Sign(kMessage, 509, signature), c.signs);
        if (!c.signs)
            continue;
        EXPECT_TRUE(key.Verify(kMessage, 509, signature));
        // SEQUENCE of two INTEGERs, as openssl reads it.
        const std::string text = derkit::Asn1Parse(signature);
        const std::vector<std::string> parsed = Words(text);
        EXPECT_EQ(std::count(parsed.begin(), parsed.end(), "INTEGER"), 2);
        // Looks at the first line of the dump only, because the SEQUENCE has to be the outermost
        // element.
        EXPECT_NE(text.substr(0, text.find('\n')).find("cons: SEQUENCE"), std::string::npos) << text;
    }
}

TEST(IKeyPairECCTest, SignaturesAndTheirRefusals)
{
    const CKeyPair& key = SharedP256();
    const CByteArray digest = Digest(102, kMessage);
    CByteArray signature;
    ASSERT_TRUE(key.SignDigest(digest, 509, signature));
    // The largest P-256 signature is 72 bytes: two header bytes for the SEQUENCE, then for each
    // INTEGER two header bytes and up to 33 of content. The 33rd byte is the 00 that DER puts
    // before a number whose top bit is set.
    EXPECT_LE(signature.count, 2u + 2 * (2 + 33));
    EXPECT_TRUE(key.VerifyDigest(digest, 509, signature));
    EXPECT_TRUE(key.VerifyDigest(digest, 0, signature));
    {
        // Lives only in this block, so its messages stay out of the count that the log further
        // down expects to be zero.
        CCapturedLog log;
        CByteArray other = digest;
        other.data[5] ^= 0x20;
        EXPECT_FALSE(key.VerifyDigest(other, 509, signature));
        EXPECT_EQ(log.Count("INVALID ECDSA-SIGNATURE:"), 1);
        EXPECT_EQ(log.Count("V = "), 1);
    }
    // A digest of the wrong size for the id.
    CByteArray none;
    // The digest has 32 bytes. Id 511, for instance, goes with SHA-512 and its 64 bytes, so the
    // length can't fit.
    EXPECT_FALSE(key.SignDigest(digest, 507, none));
    EXPECT_FALSE(key.VerifyDigest(digest, 511, signature));

    // What a signer never writes, built by openssl from its configuration language.
    const CEccKey& ecc = *Ecc(key).GetEccKey();
    const std::string n = "0x" + numkit::Hex(ecc.n);
    CParser parsed;
    ASSERT_TRUE(parsed.LoadDer(signature, true, true, false));
    const std::string parts = derkit::Asn1Parse(signature);
    // Finds the INTEGER with the given zero-based index in the openssl dump and returns its hex
    // digits. The label searched for is 19 characters long, so adding 19 lands on the first digit,
    // and the value runs to the end of the line. The 0x prefix is what openssl's configuration
    // language needs for hex.
    auto integerAt = [&](size_t which) {
        size_t at = 0;
        for (size_t i = 0; i <= which; ++i)
            at = parts.find("INTEGER           :", at) + 19;
        return "0x" + parts.substr(at, parts.find('\n', at) - at);
    };
    const std::string r = integerAt(0), s = integerAt(1);
    // Turns a list of items into an openssl configuration with one numbered entry each, v0, v1 and
    // so on, and returns the encoded DER. The numbering keeps the keys distinct when two items
    // have the same type.
    auto sequence = [](const std::vector<std::string>& items) {
        std::string conf = "asn1=SEQUENCE:sig\n[sig]\n";
        for (size_t i = 0; i < items.size(); ++i)
            conf += "v" + std::to_string(i) + "=" + items[i] + "\n";
        return derkit::GenConf(conf);
    };
    // The control for the list below: rebuilding the good signature from its own r and s gives
    // identical bytes, so a refusal there comes from the changed item and not from the builder.
    EXPECT_EQ(ToHex(sequence({"INTEGER:" + r, "INTEGER:" + s})), ToHex(signature));
    CCapturedLog log;
    // Both numbers must lie between 1 and n - 1, so 0 and n are the nearest values outside on
    // either side. The other entries break the structure: one INTEGER too few or too many, a
    // foreign element in front, a negative r, a cut-off end, no bytes at all, and plain text.
    const CByteArray refused[] = {
        sequence({"INTEGER:0", "INTEGER:" + s}),
        sequence({"INTEGER:" + r, "INTEGER:0"}),
        sequence({"INTEGER:" + n, "INTEGER:" + s}),
        sequence({"INTEGER:" + r, "INTEGER:" + n}),
        sequence({"INTEGER:" + r}),
        sequence({"INTEGER:" + r, "INTEGER:" + s, "INTEGER:1"}),
        sequence({"OCTETSTRING:x", "INTEGER:" + r, "INTEGER:" + s}),
        sequence({"INTEGER:-" + r, "INTEGER:" + s}),
        signature.Left(signature.count - 1),
        CByteArray(),
        hashkit::Text("not DER at all"),
    };
    for (const CByteArray& bad : refused)
        EXPECT_FALSE(key.VerifyDigest(digest, 509, bad)) << ToHex(bad);
    // Trailing bytes and a long-form length around the same two numbers.
    CByteArray trailing = signature;
    // The temporary array lives until the end of this statement, so its data pointer is still
    // valid while Append reads it.
    trailing.Append(Hex("0000").data, 2);
    EXPECT_FALSE(key.VerifyDigest(digest, 509, trailing));
    // Copies everything after the 30 tag, including the old length byte, behind 30 81. A signature
    // starting 30 46 becomes 30 81 46, the same length in a longer form that DER forbids below
    // 128.
    CByteArray longForm = Hex("3081");
    longForm.Append(signature.data + 1, signature.count - 1);
    EXPECT_FALSE(key.VerifyDigest(digest, 509, longForm));
    // r or s at 0 or n: refused without a message.
    EXPECT_EQ(log.Count("INVALID ECDSA-SIGNATURE:"), 0);
}

TEST(IKeyPairECCTest, DigestsLongerThanTheOrderAreCutFromTheLeft)
{
    const CKeyPair& key = SharedP256();
    const std::string der = ToHex(key.Export(KeyFormatPkcs8, false));
    // P-256 has a 32-byte order, so SHA-384 and SHA-512 digests, at 48 and 64 bytes, are the ones
    // that get cut. Python verifies each signature, which shows that both sides keep the same
    // leftmost bits.
    for (const auto& hash : HashIds())
    {
        CByteArray signature;
        // Sign is given the hash id here, 100 to 105, where other tests pass a signature id such
        // as 509.
        ASSERT_TRUE(key.Sign(kMessage, hash.second, signature));
        EXPECT_EQ(Reference("ec-verify " + der + " " + hash.first + " " + ToHex(kMessage) + " " + ToHex(signature)),
                  std::vector<std::string>{"ok"})
            << hash.first;
    }
    // 101 isn't among the hashes in HashIds, and 0 stands for no matching signature algorithm.
    EXPECT_EQ(key.GetSignatureAlgorithm(101), 0);
    EXPECT_EQ(key.GetSignatureAlgorithm(102), 509);
    EXPECT_EQ(key.GetSignatureAlgorithm(104), 511);
    EXPECT_EQ(key.GetSignatureAlgorithm(103), 510);
    EXPECT_EQ(key.GetSignatureAlgorithm(105), 508);
}

TEST(IKeyPairECCTest, CavpSignatureVerdictsAndKeyPairs)
{
    const std::string root = std::string(hashkit::VectorRoot()) + "asymmetric/ECDSA/FIPS_186-3/";
    int verdicts = 0;
    for (const hashkit::SRecord& r : hashkit::ReadVectors("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp"))
    {
        if (!r.Has("Result"))
            continue;
        // A section such as [P-256,SHA-256] loses its brackets here. The part before the comma
        // selects curve 1205, and the part after it becomes sha256 once the hyphen is dropped and
        // the letters are lowered, which is the key HashIds uses.
        const std::string section = r.section.substr(1, r.section.size() - 2);
        const int curve = NistCurve(section.substr(0, section.find(',')));
        if (!curve)
            continue;
        std::string hash = section.substr(section.find(',') + 1);
        hash.erase(hash.find('-'), 1);
        for (char& c : hash)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        IKeyPairECC pair(curve);
        // Rounds up to whole bytes: 521 bits give (521 + 7) / 8 = 66.
        const unsigned bytes = (pair.GetKeySize() + 7) / 8;
        const bool pass = r["Result"][0] == 'P';
        const CByteArray digest = Digest(HashIds().at(hash), Hex(r["Msg"]));
        // Some failing vectors may carry a bad public key instead of a bad signature. Refusing the
        // key is then the right verdict, but it isn't counted, as no signature was checked.
        if (!pair.SetPublicKey(Point(r["Qx"], r["Qy"], bytes)))
        {
            EXPECT_FALSE(pass);
            continue;
        }
        // Compared with !pass on purpose: ECDSA_Verify reports false for a good signature and true
        // for a bad one, the reverse of VerifyDigest.
        EXPECT_EQ(IKeyPairECC::ECDSA_Verify(*pair.GetEccKey(), digest, FromHex(r["R"]), FromHex(r["S"])), !pass)
            << section << " " << r["Result"];
        ++verdicts;
    }
    // A lower bound, so that a change in section parsing that skips most records can't pass
    // unnoticed.
    EXPECT_GE(verdicts, 50);

    std::ifstream in(root + "KeyPair.rsp");
    ASSERT_TRUE(in.good());
    int curve = 0, pairs = 0;
    std::string line, d, qx;
    while (std::getline(in, line))
    {
        // getline leaves the carriage return of a CRLF file on the line, and it would end up in
        // the section name and the hex values.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // Accepts headers that hold just a curve name. Headers with a comma or B.4 leave the
        // current curve alone, while an unknown curve sets it to 0 and so turns off the Qy branch
        // below.
        if (line.rfind("[", 0) == 0 && line.find(',') == std::string::npos && line.find("B.4") == std::string::npos)
            curve = NistCurve(line.substr(1, line.size() - 2));
        else if (line.rfind("d = ", 0) == 0)
            d = line.substr(4);
        else if (line.rfind("Qx = ", 0) == 0)
            qx = line.substr(5);
        else if (line.rfind("Qy = ", 0) == 0 && curve)
        {
            // Qy is the last value of a record, so d and qx from the lines before it are complete
            // by now. Only the scalar is set, which means the public point compared here was
            // computed from it.
            IKeyPairECC pair(curve);
            const unsigned bytes = (pair.GetKeySize() + 7) / 8;
            EXPECT_TRUE(IKeyPairECC::setPrivateKey(*pair.GetEccKey(), FromHex(d)));
            EXPECT_EQ(ToHex(pair.GetPublicKey()), ToHex(Point(qx, line.substr(5), bytes)));
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 40);
}

TEST(IKeyPairECCTest, SignaturesBothWaysWithPythonOnEveryCurve)
{
    for (const SCurve& curve : WeierstrassCurves())
    {
        SCOPED_TRACE(curve.openssl);
        CKeyPair ours;
        ASSERT_TRUE(ours.GenerateECC(curve.id));
        CByteArray signature;
        ASSERT_TRUE(ours.Sign(kMessage, 509, signature));
        // One run each: the peer's verdict on ours, then its key and signatures.
        if (*curve.python)
        {
            const std::string der = ToHex(ours.Export(KeyFormatPkcs8, false));
            const std::vector<std::string> lines = Reference(std::string("ec-peer ") + curve.python + " " +
                                                             ToHex(kMessage) + " " + der + " " + ToHex(signature));
            // One verdict on our signature, one line with the peer's key, and five signatures, one
            // for each hash in HashIds.
            ASSERT_EQ(lines.size(), 7u);
            EXPECT_EQ(lines[0], "ok");
            CKeyPair theirs;
            // The key line holds the DER as its second word and the public point as its third.
            ASSERT_TRUE(theirs.Import(Hex(Words(lines[1])[1])));
            EXPECT_EQ(theirs.GetAlgorithmId(), curve.id);
            EXPECT_EQ(ToHex(theirs.GetPublicKey()), Words(lines[1])[2]);
            for (size_t i = 2; i < lines.size(); ++i)
            {
                const std::vector<std::string> w = Words(lines[i]);
                const int id = HashIds().at(w[1]);
                EXPECT_TRUE(theirs.Verify(kMessage, id, Hex(w[2]))) << w[1];
                EXPECT_FALSE(theirs.Verify(hashkit::Text("heat 4"), id, Hex(w[2]))) << w[1];
            }
            continue;
        }
        const std::vector<std::string> lines =
            Reference(std::string("pure-sign ") + curve.openssl + " sha256 " + ToHex(kMessage) + " " +
                      ToHex(ours.GetPublicKey()) + " " + ToHex(signature));
        // The first line is the verdict on our signature. The second holds the peer's private
        // scalar, public point and signature, in that order.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "ok");
        const std::vector<std::string> w = Words(lines[1]);
        ASSERT_EQ(w.size(), 3u);
        CKeyPair theirs;
        ASSERT_TRUE(theirs.Import(curve.id, Hex(w[1])));
        EXPECT_TRUE(theirs.Verify(kMessage, 509, Hex(w[2])));
        // Recomputes the peer's public point from its scalar, so our point multiplication is
        // checked as well as the signature code.
        IKeyPairECC pair(curve.id);
        ASSERT_TRUE(IKeyPairECC::setPrivateKey(*pair.GetEccKey(), FromHex(w[0])));
        EXPECT_EQ(ToHex(pair.GetPublicKey()), w[1]);
    }
}

TEST(IKeyPairECCTest, AgreementThroughTheHolderWithPython)
{
    const char* curves[][2] = {{"1205", "secp256r1"}, {"1206", "secp384r1"}, {"1207", "secp521r1"},
                               {"1215", "x25519"},    {"1216", "x448"},      {"1203", "secp160r1"}};
    for (const auto& curve : curves)
    {
        SCOPED_TRACE(curve[1]);
        CKeyPair ours;
        ASSERT_TRUE(ours.GenerateECC(std::atoi(curve[0])));
        // secp160r1 takes a different helper command from the other five curves, but the answer
        // has the same shape: the peer's public key, then the shared secret.
        const bool pure = std::string(curve[1]) == "secp160r1";
        const std::vector<std::string> w =
            Words(Reference(std::string(pure ? "pure-ecdh " : "ecdh ") + curve[1] + " " + ToHex(ours.GetPublicKey())).at(0));
        ASSERT_EQ(w.size(), 2u);
        CByteArray secret;
        ASSERT_TRUE(ours.ComputeSharedSecret(Hex(w[0]), secret));
        EXPECT_EQ(ToHex(secret), w[1]);
        CKeyPair peer;
        ASSERT_TRUE(peer.Import(std::atoi(curve[0]), Hex(w[0])));
        EXPECT_EQ(ToHex(peer.GetPublicKey()), w[0]);
    }
}

TEST(IKeyPairECCTest, ImportsWhatOpensslAndTheVectorsWrite)
{
    const std::string vectors = hashkit::VectorRoot() + std::string("asymmetric/");
    struct SSource
    {
        std::string what;
        CByteArray der;
    };
    std::vector<SSource> sources = {
        {"ec_private_key.pem", derkit::DerOfFile(vectors + "PKCS8/ec_private_key.pem")},
        {"ec_private_key.der", derkit::DerOfFile(vectors + "DER_Serialization/ec_private_key.der")},
        {"ec_public_key.der", derkit::DerOfFile(vectors + "DER_Serialization/ec_public_key.der")},
    };
    for (const char* name : {"P-256", "P-384", "P-521", "brainpoolP256r1"})
    {
        const std::string gen = std::string("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:") + name;
        // openssl's error output is thrown away here and below, so a failed command yields little
        // or no DER. The size check in the last loop is what reports it.
        sources.push_back({std::string("genpkey ") + name, DerFrom(gen + " -outform DER 2>/dev/null")});
        sources.push_back({std::string("ec ") + name, DerFrom(gen + " 2>/dev/null | openssl ec -outform DER 2>/dev/null")});
        sources.push_back({std::string("pubout ") + name,
                           DerFrom(gen + " 2>/dev/null | openssl pkey -pubout -outform DER 2>/dev/null")});
    }
    std::vector<CByteArray> ders;
    for (const SSource& source : sources)
        ders.push_back(source.der);
    // Python reads the whole batch in one call, and its answers are matched to sources by index.
    // The size check after it protects that indexing.
    const std::vector<std::string> read = PythonReadAll(ders);
    ASSERT_EQ(read.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const SSource& source = sources[i];
        SCOPED_TRACE(source.what);
        ASSERT_GT(source.der.count, 40u);
        CKeyPair key;
        ASSERT_TRUE(key.Import(source.der));
        EXPECT_EQ(key.GetKeyType(), 2);
        const std::vector<std::string> theirs = Words(read[i]);
        ASSERT_GE(theirs.size(), 3u);
        // The point is the last word for both kinds of answer. A private key reads "ec", curve,
        // scalar, point, and a public key "ecpub", curve, point, so the scalar is word 2 in the
        // first kind only.
        EXPECT_EQ(ToHex(key.GetPublicKey()), theirs.back());
        if (theirs[0] == "ec")
            EXPECT_EQ(numkit::Hex(CLint(key.Export(KeyFormatRaw, false), false)), theirs[2]);
        else
            EXPECT_TRUE(Ecc(key).GetEccKey()->privateScalar.IsZero());
    }
}

TEST(IKeyPairECCTest, ContainersOfEveryCurvePassOpenssl)
{
    std::vector<CByteArray> ders;
    std::vector<std::string> expected;
    for (const SCurve& curve : WeierstrassCurves())
    {
        SCOPED_TRACE(curve.openssl);
        CKeyPair key;
        ASSERT_TRUE(key.GenerateECC(curve.id));
        for (int format : {KeyFormatPkcs1, KeyFormatPkcs8})
        {
            const CByteArray der = key.Export(format, false);
            EXPECT_EQ(OpensslCheck(der), "ok") << format;
            if (*curve.python)
            {
                // ders and expected grow together, so that the single comparison after the loop
                // lines up answer by answer.
                ders.push_back(der);
                expected.push_back(std::string("ec ") + curve.python + " " +
                                   numkit::Hex(Ecc(key).GetEccKey()->privateScalar) + " " + ToHex(key.GetPublicKey()));
            }
            CKeyPair back;
            ASSERT_TRUE(back.Import(der));
            EXPECT_EQ(ToHex(back.Export(KeyFormatRaw, false)), ToHex(key.Export(KeyFormatRaw, false)));
            EXPECT_EQ(ToHex(back.GetPublicKey()), ToHex(key.GetPublicKey()));
        }
        // Private key octets: exactly as long as the order.
        CPkcs1ECC inner;
        ASSERT_TRUE(inner.Decode(key.Export(KeyFormatPkcs1, false)));
        // The order can be longer than a coordinate: on secp160r1 coordinates take 20 bytes, but
        // the order has 161 bits and needs 21.
        EXPECT_EQ(inner.privateKey.count, Ecc(key).GetEccKey()->n.ByteLength());
    }
    EXPECT_EQ(PythonReadAll(ders), expected);
}

TEST(IKeyPairECCTest, PublicExportsAndTheirLimits)
{
    const CKeyPair& key = SharedP256();
    CCapturedLog log;
    CByteArray out;
    // An X.509 public key structure has no place for a private scalar, so this request must fail
    // with a message and not quietly export the public half.
    EXPECT_FALSE(key.Export(out, KeyFormatX509, false));
    EXPECT_EQ(log.Count("Can't export private key in x509 format"), 1);
    EXPECT_FALSE(key.Export(out, 4, true));
    for (int format : {KeyFormatX509, KeyFormatPkcs1, KeyFormatPkcs8})
    {
        SCOPED_TRACE(format);
        ASSERT_TRUE(key.Export(out, format, true));
        CKeyPair pub;
        ASSERT_TRUE(pub.Import(out));
        EXPECT_EQ(ToHex(pub.GetPublicKey()), ToHex(key.GetPublicKey()));
        EXPECT_TRUE(Ecc(pub).GetEccKey()->privateScalar.IsZero());
        CByteArray signature;
        ASSERT_TRUE(key.Sign(kMessage, 509, signature));
        EXPECT_TRUE(pub.Verify(kMessage, 509, signature));
        CByteArray none;
        EXPECT_FALSE(pub.Sign(kMessage, 509, none));
    }
    // Exports again because the loop left the PKCS #8 form in out.
    ASSERT_TRUE(key.Export(out, KeyFormatX509, true));
    EXPECT_EQ(PythonRead(out), "ecpub secp256r1 " + ToHex(key.GetPublicKey()));
}

TEST(IKeyPairECCTest, PointsTheCurveRefusesMakeNoKey)
{
    const CByteArray good = SharedP256().GetPublicKey();
    CByteArray offCurve = good;
    // Byte 64 is the last one of Y. For a given X only Y and p - Y fit the equation, so changing
    // the lowest bit takes the point off the curve.
    offCurve.data[64] ^= 0x01;
    CByteArray zeros;
    // X = Y = 0 with a correct prefix and length. It can't satisfy the P-256 equation because the
    // constant term b isn't zero.
    zeros.Fill(0, 65);
    zeros.data[0] = 0x04;
    for (const CByteArray& bad : {offCurve, zeros, good.Left(64), CByteArray()})
    {
        SCOPED_TRACE(ToHex(bad).substr(0, 10));
        IKeyPairECC pair(1205);
        EXPECT_FALSE(pair.SetPublicKey(bad));
        CKeyPair holder;
        EXPECT_FALSE(holder.Import(1205, bad));
        // After a refused raw import the holder still reports an elliptic-curve key, unlike the
        // DER import below, which leaves type 0.
        EXPECT_EQ(holder.GetKeyType(), 2);
        CByteArray secret;
        EXPECT_FALSE(SharedP256().ComputeSharedSecret(bad, secret));
        // The same point in a SubjectPublicKeyInfo or an ECPrivateKey: refused and cleared.
        CKeyPairECCX509 spki;
        spki.curveOID = GetAlgorithmOid(1205);
        spki.publicKey = bad;
        CKeyPair imported;
        // With the empty point the import is skipped, and the fresh holder has type 0 anyway.
        EXPECT_FALSE(bad.count && imported.Import(spki.toDer()));
        EXPECT_EQ(imported.GetKeyType(), 0);
        CPkcs1ECC container;
        container.curveOID = GetAlgorithmOid(1205);
        container.publicKey = bad;
        // A valid scalar, so the refusal has to come from the public point.
        container.privateKey = Hex("01");
        IKeyPairECC direct;
        EXPECT_FALSE(direct.ImportPrivate(container));
        EXPECT_EQ(direct.GetEccKey(), nullptr);
    }
}

TEST(IKeyPairECCTest, BrokenContainersAreRefusedWithoutSecretsInTheLog)
{
    const CKeyPair& key = SharedP256();
    const CByteArray der = key.Export(KeyFormatPkcs8, false);
    // Eight bytes of the scalar as 16 hex digits, enough to recognise it in a log even if only its
    // start were printed.
    const std::string secret = ToHex(key.Export(KeyFormatRaw, false)).substr(0, 16);
    CCapturedLog log;
    // Stays below the full length, so each input is a true prefix and must be refused.
    for (unsigned cut = 1; cut < der.count; cut += 9)
    {
        CKeyPair broken;
        EXPECT_FALSE(broken.Import(der.Left(cut))) << cut;
    }
    for (unsigned i = 0; i < der.count; ++i)
    {
        CByteArray bad = der;
        bad.data[i] ^= 0x08;
        CKeyPair broken;
        // A flipped bit may still leave a readable container, so success is allowed here. What
        // matters is that the import returns and that an accepted key has the right type.
        if (broken.Import(bad))
        {
            EXPECT_EQ(broken.GetKeyType(), 2);
        }
    }
    const CByteArray bare = key.Export(KeyFormatPkcs1, false);
    for (unsigned cut = 1; cut < bare.count; cut += 7)
    {
        CKeyPair broken;
        EXPECT_FALSE(broken.Import(bare.Left(cut))) << cut;
    }
    EXPECT_FALSE(log.Holds(secret));
    // Searches for the digits in upper case too, since a log line could print hex either way.
    std::string upper = secret;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(log.Holds(upper));
}

// A private scalar whose bytes happen to begin like DER (01 0a …: a BOOLEAN of ten bytes, then
// more) is still the whole scalar; about one random P-521 key in 2500 looks like this.
TEST(IKeyPairECCTest, APrivateScalarThatLooksLikeDerIsReadWhole)
{
    // 66 bytes, the full length of a P-521 scalar. A parser that took 01 0a for a BOOLEAN would
    // stop after 2 + 10 = 12 of them.
    const std::string d = "010abec9eccc694df207f94f573492e43e1d8a9d9e35928962d801af58bc21c5a415f8222d448cff3c42"
                          "fbfd966b7ab9aeef620c01a1cd27433a49b2fbdddd9125c1";
    const std::string point = "04013751dfda38a08b3caaf973bce860d3c1633e99571301858bb349a42567107a287cfa81b26da7a2"
                              "adf7ac0ee703e9c4979d92cd8024ea4d017ea01c768ec59fb2cd0045b2e2592a1b4960fefe63c135"
                              "00ff720001553a19e89a15cc1a3e9b04606750e3f4d537cde762eacf88670820fd5834f289843a13"
                              "c6a1305cc38312bbd25b2129";
    // Written by python3-cryptography: the traditional form, then PKCS #8.
    const std::string sec1 = "3081dc0201010442" + d + "a00706052b81040023a1818903818600" + point;
    const std::string pkcs8 = "3081ee020100301006072a8648ce3d020106052b810400230481d63081d30201010442" + d +
                              "a1818903818600" + point;
    for (const std::string& hex : {sec1, pkcs8})
    {
        CKeyPair key;
        // Reads the hex as one large number and writes it back at four bits per digit, so the
        // array has exactly as many bytes as the text describes.
        ASSERT_TRUE(key.Import(FromHex(hex).toByteArray(true, static_cast<int>(hex.size()) * 4)));
        EXPECT_EQ(ToHex(key.Export(KeyFormatRaw, false)), d);
        EXPECT_EQ(ToHex(key.GetPublicKey()), point);
    }
}
