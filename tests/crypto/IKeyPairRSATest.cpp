/*
 * Checks RSA signing, encryption, import and export against published vector files, a Python
 * helper script and the openssl command, so a mistake shared by both of our own directions still
 * shows. Small helpers turn vector text into keys, digests and signature ids, and the tests feed
 * these to an IKeyPairRSA directly or through a CKeyPair holder. Several tests use one generated
 * 2048-bit key, which lives for the whole run and must stay unchanged. Tests that count log
 * messages have to create their CCapturedLog before the calls that write them.
 */
#include "common/crypto/IKeyPairRSA.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/CKeyPair.h"
#include "common/crypto/CPkcs1.h"
#include "common/crypto/CPkcs8.h"
#include "common/crypto/HashFactory.h"
#include "tests/crypto/KeyTestKit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>

using namespace keykit;
using numkit::FromHex;

namespace
{
// Takes a hash id such as 102, not a signature id such as 504; callers that start from a signature
// id go through GetHashAlgorithm first.
CByteArray Digest(unsigned id, const CByteArray& data)
{
    std::unique_ptr<CHashBase> hash(CreateHashFunction(id));
    return hash->Compute(data);
}

// The v1.5 signature id and the hash id of a CAVP "SHAAlg" name.
int SignatureId(const std::string& name)
{
    static const std::map<std::string, int> ids = {
        {"SHA1", 502}, {"SHA224", 503}, {"SHA256", 504}, {"SHA384", 505}, {"SHA512", 506}};
    // at() throws for a name missing from the table, so an unexpected SHAAlg fails the test
    // instead of being checked under some default id.
    return ids.at(name);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const CKeyPair& Shared2048()
{
    // Built on the first call and kept until the program ends, so the slow key generation runs
    // once per process, whichever test comes first.
    static CKeyPair key = [] {
        CKeyPair k;
        k.GenerateRSA(2048, 0);
        return k;
    }();
    return key;
}

// The cast is unchecked, so the holder must contain an RSA key. The result is writable even from a
// const holder: a change made through Rsa(Shared2048()) would reach the tests that run later.
IKeyPairRSA& Rsa(const CKeyPair& holder) { return *static_cast<IKeyPairRSA*>(holder.GetKey()); }

std::string DerHex(const CKeyPair& key, bool publicOnly)
{
    return ToHex(key.Export(publicOnly ? KeyFormatX509 : KeyFormatPkcs8, publicOnly));
}

// The labelled hex blocks of pkcs1v15sign-vectors.txt ("# Modulus:" and the lines below it).
struct SSignExample
{
    // A copy of the key as it stood when the signature was read, so later key blocks in the file
    // do not alter earlier examples.
    CRSAKey key;
    CByteArray message, signature;
};

std::vector<SSignExample> SignExamples()
{
    std::vector<SSignExample> examples;
    std::ifstream in(std::string(hashkit::VectorRoot()) + "asymmetric/RSA/pkcs1v15sign-vectors.txt");
    EXPECT_TRUE(in.good());
    // Key and message outlive a flush: a field keeps its value until its label comes again, which
    // lets many signatures follow a single key block.
    CRSAKey key;
    std::string label, hex;
    CByteArray message;
    // The label "Exponent" can stand for either half of a key; this flag sends it to e in the
    // public section and to d in the private one.
    bool privateSection = false;
    // Stores the collected hex under its label. An empty or unknown label matches no branch, so
    // the call before the first heading adds nothing. Only "Signature" emits an example, so key
    // and message must come before it in the file.
    auto flush = [&] {
        const CByteArray bytes = Hex(hex);
        const CLint value(bytes, false);
        if (label == "Modulus")
            key.n = value;
        else if (label == "Public exponent")
            key.e = value;
        else if (label == "Exponent")
            (privateSection ? key.d : key.e) = value;
        else if (label == "Prime 1")
            key.p = value;
        else if (label == "Prime 2")
            key.q = value;
        else if (label == "Prime exponent 1")
            key.dP = value;
        else if (label == "Prime exponent 2")
            key.dQ = value;
        else if (label == "Coefficient")
            key.qInverse = value;
        else if (label == "Message to be signed")
            message = bytes;
        else if (label == "Signature")
            examples.push_back({key, message, bytes});
        // With the label cleared, text up to the next heading is skipped, since hex is collected
        // only under a label.
        label.clear();
        hex.clear();
    };
    std::string line;
    while (std::getline(in, line))
    {
        // A carriage return or blank at the end would hide the closing colon that marks a heading
        // below.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // The section switches before a pending block is stored. A public "Exponent" therefore has
        // to be closed by a blank or comment line first, or its value would land in d.
        if (line.rfind("# Private key", 0) == 0)
            privateSection = true;
        else if (line.rfind("# Public key", 0) == 0)
            privateSection = false;
        if (line.size() > 3 && line[0] == '#' && line.back() == ':')
        {
            // The old block must be stored before its label is overwritten. For "# Modulus:", 10
            // characters long, substr(2, 7) then gives "Modulus".
            flush();
            label = line.substr(2, line.size() - 3);
        }
        else if (!label.empty() && !line.empty() && line[0] != '#')
        {
            for (char c : line)
                if (c != ' ')
                    hex += c;
        }
        else if (!hex.empty())
            flush();
    }
    // The last signature may have no line after it to close its block. If it was closed already,
    // the label is empty and nothing is added twice.
    flush();
    return examples;
}
} // namespace

TEST(IKeyPairRSATest, SignsThePublishedVectorsExactly)
{
    const std::vector<SSignExample> examples = SignExamples();
    // The exact count catches a parser that drops blocks; with an empty list the loop would pass
    // without a single check.
    ASSERT_EQ(examples.size(), 300u);
    for (const SSignExample& example : examples)
    {
        IKeyPairRSA pair;
        pair.key = example.key;
        CByteArray signature;
        // PKCS #1 v1.5 signing has no random part, so our bytes can be compared with the published
        // ones and not merely verified.
        ASSERT_TRUE(pair.Sign(Digest(100, example.message), 502, signature));
        EXPECT_EQ(ToHex(signature), ToHex(example.signature));
        EXPECT_TRUE(pair.Verify(Digest(100, example.message), 502, example.signature));
    }
}

TEST(IKeyPairRSATest, CavpSignaturesVerifyAndSigVerVerdictsHold)
{
    // SigGen: every signature verifies under its key, and not for another digest.
    int generated = 0;
    // Declared outside the loops because a record may omit the key numbers; the last values read
    // then still apply.
    CLint n, e;
    for (const hashkit::SRecord& r : hashkit::ReadVectors("asymmetric/RSA/FIPS_186-2/SigGen15_186-3.rsp"))
    {
        if (r.Has("n"))
            n = FromHex(r["n"]);
        if (r.Has("e"))
            e = FromHex(r["e"]);
        if (!r.Has("S"))
            continue;
        IKeyPairRSA pair;
        ASSERT_TRUE(pair.SetPublicKey(e, n.toByteArray(true, 0)));
        const int id = SignatureId(r["SHAAlg"]);
        CByteArray digest = Digest(GetHashAlgorithm(id), Hex(r["Msg"]));
        EXPECT_TRUE(pair.Verify(digest, id, Hex(r["S"]))) << r["Msg"].substr(0, 16);
        // Flips the lowest bit of the first digest byte. The length stays right, so the refusal
        // has to come from comparing contents.
        digest.data[0] ^= 1;
        EXPECT_FALSE(pair.Verify(digest, id, Hex(r["S"])));
        ++generated;
    }
    EXPECT_EQ(generated, 250);

    // SigVer: each verdict; where it is a pass, our signature with d is the same bytes.
    int verdicts = 0, passes = 0;
    for (const hashkit::SRecord& r : hashkit::ReadVectors("asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp"))
    {
        if (r.Has("n"))
            n = FromHex(r["n"]);
        if (!r.Has("Result"))
            continue;
        IKeyPairRSA pair;
        ASSERT_TRUE(pair.SetPublicKey(FromHex(r["e"]), n.toByteArray(true, 0)));
        // Only n, e and d are set, so the Sign call below has to work without the primes and the
        // values derived from them.
        pair.key.d = FromHex(r["d"]);
        const int id = SignatureId(r["SHAAlg"]);
        const CByteArray digest = Digest(GetHashAlgorithm(id), Hex(r["Msg"]));
        const bool pass = r["Result"][0] == 'P';
        EXPECT_EQ(pair.Verify(digest, id, Hex(r["S"])), pass) << r["Result"] << " " << r["SHAAlg"];
        ++verdicts;
        // A failing record's S is not what d gives for this message, so only passing records can
        // be compared byte for byte.
        if (!pass)
            continue;
        ++passes;
        CByteArray ours;
        ASSERT_TRUE(pair.Sign(digest, id, ours));
        EXPECT_EQ(ToHex(ours), Lower(r["S"]));
    }
    // 450 verdicts with 75 passes leave 375 refusals, so a Verify that gave one answer to
    // everything could not get through.
    EXPECT_EQ(verdicts, 450);
    EXPECT_EQ(passes, 75);
}

TEST(IKeyPairRSATest, RefusesForgedBlocksOfASmallExponentKey)
{
    // The first line gives a key and a digest as its second and third words. Each later line is a
    // case name and a signature in hex, and a name starting with "accept" marks one that must
    // verify.
    const std::vector<std::string> lines = Reference("forgeries");
    ASSERT_GE(lines.size(), 10u);
    const std::vector<std::string> head = Words(lines[0]);
    ASSERT_EQ(head.size(), 3u);
    CKeyPair key;
    ASSERT_TRUE(key.Import(Hex(head[1])));
    // The cases depend on e = 3: a cube root can be made to match the front of a block without the
    // private key, so Verify must check the padding and the block's end as well.
    ASSERT_EQ(Rsa(key).key.e, CLint(3));
    const CByteArray digest = Hex(head[2]);
    // Starts after the key import, so only messages of the verifications are counted.
    CCapturedLog log;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const std::vector<std::string> words = Words(lines[i]);
        ASSERT_EQ(words.size(), 2u);
        const bool accept = words[0].rfind("accept", 0) == 0;
        // Signature id 504 and hash id 102 name the same scheme here and must lead to the same
        // verdict.
        EXPECT_EQ(key.VerifyDigest(digest, 504, Hex(words[1])), accept) << words[0];
        EXPECT_EQ(key.VerifyDigest(digest, 102, Hex(words[1])), accept) << words[0];
    }
    // The three texts show that refusals come from different checks: the hash id, the decoding of
    // the digest and the final comparison.
    EXPECT_EQ(log.Count("Algorithm doesn't match: 100 != 504"), 1);
    EXPECT_GE(log.Count("Digest decoding failed"), 1);
    EXPECT_GE(log.Count("Challenge mismatch"), 1);
}

TEST(IKeyPairRSATest, SignaturesBothWaysWithPythonAndOpenssl)
{
    const CByteArray message = Hex("6b617274732c206c617073206e6420706f696e7473");
    const std::vector<std::string> lines = Reference("rsa-peer " + ToHex(message));
    ASSERT_EQ(lines.size(), 12u);
    CKeyPair theirs;
    ASSERT_TRUE(theirs.Import(Hex(Words(lines[0])[1])));
    EXPECT_EQ(theirs.GetKeySize(), 2048);
    const std::map<std::string, int> pkcs1 = {
        {"sha1", 502}, {"sha224", 503}, {"sha256", 504}, {"sha384", 505}, {"sha512", 506}};
    const std::map<std::string, int> pss = {{"sha256", 515}, {"sha384", 516}, {"sha512", 517}};
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const std::vector<std::string> w = Words(lines[i]);
        const int id = (w[0] == "pss" ? pss : pkcs1).at(w[1]);
        EXPECT_TRUE(theirs.Verify(message, id, Hex(w[2]))) << lines[i].substr(0, 20);
        CByteArray other = message;
        other.data[3] ^= 0x40;
        EXPECT_FALSE(theirs.Verify(other, id, Hex(w[2])));
    }

    // Ours, checked by python3-cryptography and by openssl pkeyutl.
    const CKeyPair& ours = Shared2048();
    const std::string der = DerHex(ours, false);
    hashkit::CTempDir dir;
    const CByteArray p8 = ours.Export(KeyFormatPkcs8, false);
    const std::string keyFile = dir.Write("key.der", std::vector<unsigned char>(p8.data, p8.data + p8.count));
    // Five v1.5 hashes and three PSS hashes make eight signatures, and each is checked by both
    // outside programs.
    for (const auto& scheme : {std::make_pair(std::string("pkcs1"), pkcs1), std::make_pair(std::string("pss"), pss)})
        for (const auto& hash : scheme.second)
        {
            CByteArray signature;
            ASSERT_TRUE(ours.Sign(message, hash.second, signature));
            EXPECT_EQ(signature.count, 256u);
            EXPECT_EQ(Reference("rsa-verify " + der + " " + scheme.first + " " + hash.first + " " + ToHex(message) +
                                " " + ToHex(signature)),
                      std::vector<std::string>{"ok"})
                << scheme.first << " " << hash.first;
            // Our Sign takes the message and hashes it itself, while pkeyutl as called here
            // expects the finished digest, so it is computed separately.
            const CByteArray digest = Digest(GetHashAlgorithm(hash.second), message);
            const std::string digestFile =
                dir.Write("d.bin", std::vector<unsigned char>(digest.data, digest.data + digest.count));
            const std::string sigFile =
                dir.Write("s.bin", std::vector<unsigned char>(signature.data, signature.data + signature.count));
            std::string command = "openssl pkeyutl -verify -inkey " + keyFile + " -keyform DER -in " + digestFile +
                                  " -sigfile " + sigFile + " -pkeyopt digest:" + hash.first;
            // With saltlen:auto openssl reads the salt length from the signature, so this check
            // does not pin the length we use.
            if (scheme.first == "pss")
                command += " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:auto";
            EXPECT_NE(Output(command + " 2>&1").find("Signature Verified Successfully"), std::string::npos)
                << command;
        }
}

TEST(IKeyPairRSATest, EncryptionBothWaysWithPython)
{
    const CKeyPair& ours = Shared2048();
    const std::string der = DerHex(ours, false);
    CByteArray secret;
    // The first byte must not be zero for the comparisons below, since forms 400 and 401 do not
    // give leading zero bytes back.
    secret.Random(48, true);
    for (auto scheme : {std::make_pair(401, "pkcs1"), std::make_pair(402, "oaep-sha1"), std::make_pair(403, "oaep-sha256")})
    {
        SCOPED_TRACE(scheme.second);
        CByteArray cipher;
        ASSERT_TRUE(ours.Encrypt(secret, cipher, scheme.first));
        EXPECT_EQ(cipher.count, 256u);
        // These three paddings contain random bytes, so ciphertexts cannot be compared; each side
        // has to decrypt what the other encrypted.
        EXPECT_EQ(Reference(std::string("rsa-decrypt ") + der + " " + scheme.second + " " + ToHex(cipher)),
                  std::vector<std::string>{ToHex(secret)});
        const std::vector<std::string> theirs =
            Reference(std::string("rsa-encrypt ") + DerHex(ours, true) + " " + scheme.second + " " + ToHex(secret));
        ASSERT_EQ(theirs.size(), 1u);
        CByteArray plain;
        ASSERT_TRUE(ours.Decrypt(Hex(theirs[0]), plain, scheme.first));
        EXPECT_EQ(ToHex(plain), ToHex(secret));
        // A flipped byte never gives the secret back.
        CByteArray bad = Hex(theirs[0]);
        bad.data[100] ^= 0x01;
        CByteArray out;
        // Decrypt may return true here as long as the text differs, because damaged v1.5 padding
        // can by chance still look well formed.
        EXPECT_FALSE(ours.Decrypt(bad, out, scheme.first) && ToHex(out) == ToHex(secret));
    }
    CByteArray raw;
    // Raw encryption adds no random bytes, so here both sides must produce the same ciphertext.
    ASSERT_TRUE(ours.Encrypt(secret, raw, 400));
    EXPECT_EQ(Reference("rsa-encrypt " + DerHex(ours, true) + " raw " + ToHex(secret)),
              std::vector<std::string>{ToHex(raw)});
    CByteArray back;
    ASSERT_TRUE(ours.Decrypt(raw, back, 400));
    EXPECT_EQ(ToHex(back), ToHex(secret));
}

TEST(IKeyPairRSATest, DigestInfoIdsAndTheirMessages)
{
    const CKeyPair& key = Shared2048();
    IKeyPairRSA& rsa = Rsa(key);
    const CByteArray digest = Digest(102, hashkit::Text("lap 12"));
    CByteArray signature;
    ASSERT_TRUE(key.SignDigest(digest, 504, signature));
    EXPECT_EQ(signature.count, 256u);
    // The block holds the DigestInfo of SHA-256 with NULL parameters, as openssl shows it.
    const CByteArray block = rsa.key.PublicOperation(CLint(signature, false)).toByteArray(true, 2048);
    EXPECT_EQ(ToHex(block).substr(0, 6), "0001ff");
    // The last 51 bytes are the DigestInfo: 19 bytes of DER header and algorithm, then the 32
    // bytes of the digest.
    const std::string parsed = Lower(derkit::Asn1Parse(block.Right(51)));
    EXPECT_NE(parsed.find(":sha256"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("prim: null"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(ToHex(digest).substr(0, 8)), std::string::npos) << parsed;
    EXPECT_TRUE(key.VerifyDigest(digest, 102, signature));
    CByteArray byHashId;
    ASSERT_TRUE(key.SignDigest(digest, 102, byHashId));
    EXPECT_EQ(ToHex(byHashId), ToHex(signature));

    // The bare 36-byte form of id 500, also with a leading zero byte.
    CCapturedLog log;
    for (const char* first : {"00", "7f"})
    {
        CByteArray bare = Digest(106, hashkit::Text("handshake"));
        // Forces the first byte to zero and then to a non-zero value, as a zero could get lost
        // where the block is handled as a number.
        bare.data[0] = Hex(first).data[0];
        CByteArray sig;
        ASSERT_TRUE(key.SignDigest(bare, 500, sig));
        const CByteArray raw = rsa.key.PublicOperation(CLint(sig, false)).toByteArray(true, 2048);
        // 37 bytes are the zero byte that ends the padding plus the 36 bytes signed, with no
        // DigestInfo between them.
        EXPECT_EQ(ToHex(raw.Right(37)), "00" + ToHex(bare));
        EXPECT_TRUE(key.VerifyDigest(bare, 500, sig));
        bare.data[20] ^= 1;
        EXPECT_FALSE(key.VerifyDigest(bare, 500, sig));
    }
    EXPECT_EQ(log.Count("Challenge mismatch"), 2);

    // Digests of the wrong size, signatures of the wrong length.
    CByteArray none;
    // Id 502 belongs to SHA-1 with its 20-byte digest, so the 32-byte one is refused and the
    // output stays empty.
    EXPECT_FALSE(key.SignDigest(digest, 502, none));
    EXPECT_EQ(none.count, 0u);
    EXPECT_FALSE(key.VerifyDigest(digest, 502, signature));
    CByteArray longer = signature;
    longer.Append(signature.data, 1);
    // The lengths are 255, 257, 0 and 255 against the 256 of the key; the two short ones lack the
    // last and the first byte.
    for (const CByteArray& wrong : {signature.Left(255), longer, CByteArray(), CByteArray(signature.data + 1, 255)})
        EXPECT_FALSE(key.VerifyDigest(digest, 504, wrong)) << wrong.count;
}

TEST(IKeyPairRSATest, EncryptionCodesAndNumbers)
{
    const CKeyPair& key = Shared2048();
    CByteArray message;
    message.Random(48, true);
    CByteArray a, b, plain;
    ASSERT_TRUE(key.Encrypt(message, a, 401));
    ASSERT_TRUE(key.Encrypt(message, b, 401));
    EXPECT_NE(ToHex(a), ToHex(b));
    ASSERT_TRUE(key.Decrypt(a, plain, 401));
    EXPECT_EQ(ToHex(plain), ToHex(message));

    // The v1.5 and raw forms work on numbers: leading zero bytes do not come back.
    CByteArray zeros = Hex("0000");
    // 22 bytes go in, two zeros and 20 of the message, and just the 20 come back.
    zeros.Append(message.data, 20);
    for (int code : {400, 401})
    {
        CByteArray c, m;
        ASSERT_TRUE(key.Encrypt(zeros, c, code));
        ASSERT_TRUE(key.Decrypt(c, m, code));
        EXPECT_EQ(ToHex(m), ToHex(message.Left(20)));
    }
    CByteArray untouched = Hex("abcd");
    // 404 and 399 lie just outside the codes 400 to 403 used in these tests; a refused code must
    // leave the output as it was.
    EXPECT_FALSE(key.Encrypt(message, untouched, 404));
    EXPECT_FALSE(key.Decrypt(message, untouched, 399));
    EXPECT_EQ(ToHex(untouched), "abcd");
    CByteArray tooLong;
    // v1.5 padding takes at least 11 bytes, so a 256-byte key holds 256 - 11 = 245 bytes of text
    // and 246 is one too many.
    tooLong.Random(246, true);
    CByteArray out;
    EXPECT_FALSE(key.Encrypt(tooLong, out, 401));
}

TEST(IKeyPairRSATest, JsonWebKeysAsJwcryptoWritesThem)
{
    const std::vector<std::string> lines = Reference("jwk");
    ASSERT_EQ(lines.size(), 3u);
    // Each line opens with a tag that is cut off by its length: 8, 7 and 8 characters.
    const std::string privateJwk = lines[0].substr(8);
    const std::string publicJwk = lines[1].substr(7);
    const std::vector<std::string> numbers = Words(lines[2].substr(8));
    ASSERT_EQ(numbers.size(), 8u);

    IKeyPairRSA full;
    ASSERT_TRUE(full.Import(hashkit::Text(privateJwk)));
    // The order must match the order in which the reference prints its eight numbers, as they are
    // paired by index.
    const CLint* values[] = {&full.key.n, &full.key.e, &full.key.d, &full.key.p,
                             &full.key.q, &full.key.dP, &full.key.dQ, &full.key.qInverse};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(numkit::Hex(*values[i]), numbers[i]) << i;
    // A JSON Web Key has no field for p^-1 mod q, so Import has to compute it from the primes.
    EXPECT_EQ(full.key.pInverse, full.key.p.ModInverse(full.key.q));
    CByteArray signature;
    EXPECT_TRUE(full.Sign(Digest(102, hashkit::Text("x")), 504, signature));

    IKeyPairRSA pub;
    ASSERT_TRUE(pub.Import(hashkit::Text(publicJwk)));
    EXPECT_TRUE(pub.IsValid());
    EXPECT_EQ(pub.key.n, full.key.n);
    EXPECT_TRUE(pub.Verify(Digest(102, hashkit::Text("x")), 504, signature));
    CByteArray none;
    // The public key has no d, so signing must fail although verifying works.
    EXPECT_FALSE(pub.Sign(Digest(102, hashkit::Text("x")), 504, none));

    // Broken keys: no key at all, not a number where one belongs.
    auto with = [&](const std::string& from, const std::string& to) {
        // Replaces the first match in the private key text. If the pattern is absent the result is
        // empty, which the loop below reports; otherwise a mere import of empty text would pass as
        // a refusal.
        std::string text = privateJwk;
        const size_t at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    };
    // The edits cover a wrong, wrongly cased or missing key type and an exponent that is one
    // base64 character (6 bits, less than a byte) or a JSON number; the last texts lack numbers or
    // break off.
    const std::string refused[] = {
        with("\"kty\":\"RSA\"", "\"kty\":\"EC\""), with("\"kty\":\"RSA\"", "\"kty\":\"rsa\""),
        with("\"e\":\"AQAB\"", "\"e\":\"A\""),     with("\"e\":\"AQAB\"", "\"e\":17"),
        with("\"kty\":\"RSA\"", "\"x\":\"RSA\""),  "{\"kty\":\"RSA\"}",
        "{\"kty\":\"RSA\",\"n\":",                  "{}",
    };
    for (const std::string& text : refused)
    {
        ASSERT_FALSE(text.empty());
        IKeyPairRSA pair;
        EXPECT_FALSE(pair.Import(hashkit::Text(text))) << text.substr(0, 40);
    }
}

TEST(IKeyPairRSATest, ImportsAndExportsEveryFormat)
{
    const CKeyPair& key = Shared2048();
    const IKeyPairRSA& rsa = Rsa(key);
    struct SCase
    {
        int format;
        bool publicOnly;
        // Whether d is expected after the round trip: X.509 has no place for it, even when
        // publicOnly is false.
        bool hasD;
    } cases[] = {{KeyFormatX509, false, false}, {KeyFormatX509, true, false}, {KeyFormatPkcs1, false, true},
                 {KeyFormatPkcs1, true, false}, {KeyFormatPkcs8, false, true}, {KeyFormatPkcs8, true, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.publicOnly);
        CByteArray der;
        ASSERT_TRUE(key.Export(der, c.format, c.publicOnly));
        IKeyPairRSA back;
        ASSERT_TRUE(back.Import(der));
        EXPECT_EQ(back.key.n, rsa.key.n);
        EXPECT_EQ(back.key.e, rsa.key.e);
        EXPECT_EQ(back.key.d.IsZero(), !c.hasD);
        // p^-1 mod q is not in the structure (and no operation needs it).
        if (c.hasD)
        {
            // Pointers to members let one check run over the six private fields that the DER
            // carries.
            for (CLint CRSAKey::*field : {&CRSAKey::d, &CRSAKey::p, &CRSAKey::q, &CRSAKey::qInverse, &CRSAKey::dP,
                                          &CRSAKey::dQ})
                EXPECT_TRUE(back.key.*field == rsa.key.*field);
        }
    }
    EXPECT_EQ(ToHex(key.Export(KeyFormatX509, false)), ToHex(key.Export(KeyFormatX509, true)));
    // The raw format is a bare number: the modulus for the public half, the private exponent
    // otherwise.
    EXPECT_EQ(ToHex(key.Export(KeyFormatRaw, true)), ToHex(rsa.key.n.toByteArray(true, 0)));
    EXPECT_EQ(ToHex(key.Export(KeyFormatRaw, false)), ToHex(rsa.key.d.toByteArray(true, 0)));
    CByteArray none;
    EXPECT_FALSE(key.Export(none, 4, false));
    EXPECT_EQ(PythonRead(key.Export(KeyFormatPkcs1, false)).substr(0, 4), "rsa ");

    // A PKCS #8 of another key type is refused before the other containers are tried.
    CPkcs1RSA inner;
    inner.key = rsa.key;
    CPkcs8 ec;
    ec.keyAlgorithm = 1200;
    // The inner bytes are a good RSA key, so only the algorithm id can cause the refusal; trying
    // them as PKCS #1 would wrongly succeed.
    ec.keyMaterial = inner.toDer();
    IKeyPairRSA pair;
    EXPECT_FALSE(pair.Import(ec.toDer()));

    // The queries must also work before a key is set, giving zero or empty results; the mapping
    // from hash id to signature id needs no key, and 106 has no counterpart.
    IKeyPairRSA fresh;
    EXPECT_FALSE(fresh.IsValid());
    EXPECT_EQ(fresh.GetKeySize(), 0);
    EXPECT_EQ(fresh.GetPublicKey().count, 0u);
    EXPECT_EQ(fresh.GetSignatureAlgorithm(103), 505);
    EXPECT_EQ(fresh.GetSignatureAlgorithm(106), 0);
}

TEST(IKeyPairRSATest, ImportsLeaveNoSecretInTheLog)
{
    const CByteArray der = Shared2048().Export(KeyFormatPkcs8, false);
    // 24 hex digits, or 12 bytes, are too many to turn up by chance, yet they still match when a
    // log line shows only the start of the prime.
    const std::string prime = numkit::Hex(Rsa(Shared2048()).key.p).substr(0, 24);
    CCapturedLog log;
    // One byte short, half, and 40 bytes stop the parser at different depths; after each failure
    // the holder must still report no key type.
    for (unsigned cut : {der.count - 1, der.count / 2, 40u})
    {
        CKeyPair key;
        EXPECT_FALSE(key.Import(der.Left(cut))) << cut;
        EXPECT_EQ(key.GetKeyType(), 0);
    }
    CByteArray flipped = der;
    // Byte 9 follows the 4-byte outer header, the 3-byte version and the 2-byte algorithm header,
    // so the damage hits the algorithm identifier. The result of this import is left open; only
    // the log matters.
    flipped.data[9] ^= 0x55;
    CKeyPair key;
    key.Import(flipped);
    EXPECT_FALSE(log.Holds(prime));
}
