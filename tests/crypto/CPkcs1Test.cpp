/*
 * Checks that CPkcs1RSA and CPkcs1ECC read and write the same DER as openssl and Python, alone and
 * wrapped in CPkcs8. Most tests go in a circle: a key is generated or built by openssl, decoded
 * here, compared field by field and encoded again, and the octets must match. The rest feed in
 * structures with missing, surplus or damaged parts and expect a refusal. The RSA tests that need
 * a complete key share one generated 2048-bit key, which they copy before changing anything. The
 * openssl command line tool, Python and the vector files must be present for the tests to pass.
 */
#include "common/crypto/CPkcs1.h"

#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CKeyPair.h"
#include "common/crypto/IKeyPair.h"
#include "common/crypto/CPkcs8.h"
#include "common/crypto/CRSAKey.h"
#include "tests/crypto/KeyTestKit.h"

#include <gtest/gtest.h>

using namespace keykit;
using numkit::FromHex;

namespace
{
// The key is generated on the first call and kept for the whole run, because making a 2048-bit key
// is slow. Callers get a const reference, so a test that wants a variant has to copy it.
const CRSAKey& Key2048()
{
    static CRSAKey key = [] {
        CRSAKey k;
        k.Generate(2048);
        return k;
    }();
    return key;
}

// The text has to match what PythonRead returns for an RSA key, word for word, so the order of the
// eight numbers and the single spaces are part of the comparison.
std::string Numbers(const CRSAKey& k)
{
    std::string text = "rsa";
    for (const CLint* v : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dP, &k.dQ, &k.qInverse})
        text += " " + numkit::Hex(*v);
    return text;
}

// Algorithm 1100 marks the material as an RSA key and 1200 as an EC key; the number selects the
// identifier written in front of the key octets.
CByteArray Pkcs8(int algorithm, const CByteArray& material)
{
    CPkcs8 outer;
    outer.keyAlgorithm = algorithm;
    outer.keyMaterial = material;
    return outer.toDer();
}
} // namespace

TEST(CPkcs1Test, RsaPrivateKeyIsWhatOpensslAndPythonRead)
{
    CPkcs1RSA inner;
    inner.key = Key2048();
    const CByteArray der = inner.toDer();
    ASSERT_NE(der.count, 0u);
    EXPECT_EQ(OpensslCheck(der), "ok");
    EXPECT_EQ(PythonRead(der), Numbers(Key2048()));

    const CByteArray wrapped = Pkcs8(1100, der);
    EXPECT_EQ(OpensslCheck(wrapped), "ok");
    EXPECT_EQ(PythonRead(wrapped), Numbers(Key2048()));
    // Version 0, then rsaEncryption with NULL parameters, then the RSAPrivateKey.
    const std::string hex = ToHex(wrapped);
    // The 30 0d in the middle is a SEQUENCE of 13 octets: 11 for the object identifier with its
    // tag and length, and 2 for the NULL. Leaving out the NULL would change that length and break
    // the match.
    EXPECT_NE(hex.find("020100300d06092a864886f70d0101010500"), std::string::npos) << hex.substr(0, 60);

    CPkcs8 back;
    ASSERT_TRUE(back.Decode(wrapped));
    EXPECT_TRUE(back.keyAlgorithm == 1100);
    EXPECT_EQ(ToHex(back.keyMaterial), ToHex(der));
    CPkcs1RSA read;
    // The inner decoder gets only the key material that the outer one unwrapped, so both layers
    // have to round-trip for the numbers to agree.
    ASSERT_TRUE(read.Decode(back.keyMaterial));
    EXPECT_EQ(Numbers(read.key), Numbers(Key2048()));
}

TEST(CPkcs1Test, ReadsTheRsaKeysOpensslAndTheVectorsWrite)
{
    struct SSource
    {
        std::string what;
        CByteArray der;
    };
    const std::string gen = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:";
    const std::string vectors = hashkit::VectorRoot() + std::string("asymmetric/");
    std::vector<SSource> sources = {
        {"genpkey 2048", DerFrom(gen + "2048 -outform DER 2>/dev/null")},
        {"genpkey 3072", DerFrom(gen + "3072 -outform DER 2>/dev/null")},
        {"rsa -traditional", DerFrom(gen + "2048 2>/dev/null | openssl rsa -traditional -outform DER 2>/dev/null")},
        {"unenc-rsa-pkcs8.pem", derkit::DerOfFile(vectors + "PKCS8/unenc-rsa-pkcs8.pem")},
        {"unenc-rsa-pkcs8.der", derkit::DerOfFile(vectors + "DER_Serialization/unenc-rsa-pkcs8.der")},
        {"testrsa.der", derkit::DerOfFile(vectors + "DER_Serialization/testrsa.der")},
    };
    for (const SSource& source : sources)
    {
        SCOPED_TRACE(source.what);
        // The commands discard their error output, so a missing tool or file shows up here as a
        // DER that is too short.
        ASSERT_GT(source.der.count, 100u);
        CByteArray material = source.der;
        // A source may be a PKCS #8 wrapper or a bare RSAPrivateKey. If the outer decoder refuses
        // it or finds another algorithm, the whole input is taken as the bare structure, which is
        // how the traditional form gets through.
        CPkcs8 outer;
        if (outer.DecodeQuiet(source.der) && outer.keyAlgorithm == 1100)
            material = outer.keyMaterial;
        CPkcs1RSA inner;
        ASSERT_TRUE(inner.DecodeQuiet(material));
        EXPECT_EQ(Numbers(inner.key), PythonRead(source.der));
        // Written again, the RSAPrivateKey is the same octets.
        EXPECT_EQ(ToHex(inner.toDer()), ToHex(material));
        // And the holder takes it as an RSA key.
        CKeyPair key;
        ASSERT_TRUE(key.Import(source.der));
        EXPECT_EQ(key.GetKeyType(), 1);
        // The raw private export of an RSA key is its exponent d alone, without the modulus.
        EXPECT_TRUE(CLint(key.Export(KeyFormatRaw, false), false) == inner.key.d);
    }
}

TEST(CPkcs1Test, RsaValueCountsAndVersions)
{
    // Built by openssl from its configuration language: SEQUENCE of the integers.
    struct SCase
    {
        // A version of 0 must be followed by 2, 3 or 8 values, and a zero ends the list: after
        // eight values the 0 and the 7 behind it are ignored, but a zero after four leaves a count
        // of 4, which is refused. The numbers only test the shape, since 11 * 19 = 209 is not the
        // modulus 0xc5 = 197 and the key is still accepted.
        const char* what;
        std::vector<const char*> integers; // the version first
        bool accepted;
        int values;
    } cases[] = {
        {"public key", {"0", "0xc5", "3"}, true, 2},
        {"n, e and d", {"0", "0xc5", "3", "0x4b"}, true, 3},
        {"all eight", {"0", "0xc5", "3", "0x4b", "11", "0x13", "3", "5", "4"}, true, 8},
        {"eight, then zero", {"0", "0xc5", "3", "0x4b", "11", "0x13", "3", "5", "4", "0", "7"}, true, 8},
        {"a zero after four", {"0", "0xc5", "3", "0x4b", "11", "0", "3", "5", "4"}, false, 0},
        {"multi-prime version", {"1", "0xc5", "3", "0x4b", "11", "0x13", "3", "5", "4"}, false, 0},
        {"nine values", {"0", "0xc5", "3", "0x4b", "11", "0x13", "3", "5", "4", "7"}, false, 0},
        {"one value", {"0", "0xc5"}, false, 0},
        {"version only", {"0"}, false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string conf = "asn1=SEQUENCE:k\n[k]\n";
        // Each integer gets its own name, v0, v1 and so on, and the SEQUENCE takes them in the
        // order of the section. For "one value" the lines are v0=INTEGER:0 and v1=INTEGER:0xc5.
        for (size_t i = 0; i < c.integers.size(); ++i)
            conf += "v" + std::to_string(i) + "=INTEGER:" + c.integers[i] + "\n";
        const CByteArray der = derkit::GenConf(conf);
        ASSERT_GT(der.count, 2u);
        CPkcs1RSA read;
        EXPECT_EQ(read.Decode(der), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(read.key.n, CLint(0xc5));
        EXPECT_EQ(read.key.e, CLint(3));
        // Values the structure does not carry have to be left at zero, which is how a public key
        // is told from a private one.
        EXPECT_EQ(read.key.d, c.values >= 3 ? CLint(0x4b) : CLint());
        EXPECT_EQ(read.key.qInverse, c.values == 8 ? CLint(4) : CLint());
    }
}

TEST(CPkcs1Test, RsaWritingStopsAtDAndRefusesOtherZeros)
{
    CPkcs1RSA pub;
    pub.key.n = FromHex("c5");
    pub.key.e = CLint(3);
    const CByteArray der = pub.toDer();
    // With d at zero the writer stops after e, so the output holds the version, n and e and
    // nothing for the private part.
    EXPECT_EQ(ToHex(der), ToHex(derkit::GenConf("asn1=SEQUENCE:k\n[k]\nv=INTEGER:0\nn=INTEGER:0xc5\ne=INTEGER:3\n")));
    CPkcs1RSA back;
    ASSERT_TRUE(back.Decode(der));
    EXPECT_EQ(back.key.n, pub.key.n);
    EXPECT_TRUE(back.key.d.IsZero());

    // d is left out of this list because a zero there means a public key and is valid. A zero in
    // one of the others would be read back as the end of the list, so Encode has to fail and leave
    // the output empty.
    for (CLint CRSAKey::*field : {&CRSAKey::n, &CRSAKey::e, &CRSAKey::p, &CRSAKey::qInverse, &CRSAKey::dQ})
    {
        CPkcs1RSA broken;
        broken.key = Key2048();
        broken.key.*field = CLint();
        CByteArray out;
        EXPECT_FALSE(broken.Encode(out));
        EXPECT_EQ(out.count, 0u);
    }
}

TEST(CPkcs1Test, EcPrivateKeysOfEveryCurveAsOpensslWritesThem)
{
    for (const SCurve& curve : WeierstrassCurves())
    {
        SCOPED_TRACE(curve.openssl);
        const std::string gen = std::string("openssl ecparam -name ") + curve.openssl + " -genkey -noout";
        const CByteArray bare = DerFrom(gen + " -outform DER 2>/dev/null");
        ASSERT_GT(bare.count, 30u);

        CPkcs1ECC read;
        ASSERT_TRUE(read.DecodeQuiet(bare));
        EXPECT_EQ(read.version, 1);
        EXPECT_EQ(std::string(read.curveOID.c_str()), std::string(GetAlgorithmOid(curve.id).c_str()));
        // An uncompressed point is the octet 04 followed by two coordinates of equal length, so
        // its size is always odd: 1 + 32 + 32 = 65 for a 256-bit curve.
        EXPECT_EQ(read.publicKey.count % 2, 1u);
        EXPECT_EQ(read.publicKey.data[0], 0x04);
        EXPECT_NE(read.privateKey.count, 0u);
        // Our writing of what we read is openssl's bytes.
        EXPECT_EQ(ToHex(read.toDer()), ToHex(bare));

        // openssl's PKCS #8 leaves the curve out of the inner structure.
        hashkit::CTempDir dir;
        const std::string file = dir.Write("k.der", std::vector<unsigned char>(bare.data, bare.data + bare.count));
        const CByteArray p8 = DerFrom("openssl pkcs8 -topk8 -nocrypt -inform DER -in " + file + " -outform DER");
        CPkcs8 outer;
        ASSERT_TRUE(outer.DecodeQuiet(p8));
        EXPECT_TRUE(outer.keyAlgorithm == 1200);
        // By default a missing curve is an error. The constructor argument true lifts that for
        // keys inside PKCS #8, where the curve stands in the outer algorithm parameters and the
        // caller has to take it from there.
        CPkcs1ECC strict;
        EXPECT_FALSE(strict.DecodeQuiet(outer.keyMaterial));
        CPkcs1ECC inner(true);
        ASSERT_TRUE(inner.DecodeQuiet(outer.keyMaterial));
        EXPECT_EQ(std::string(inner.curveOID.c_str()), "");
        EXPECT_EQ(ToHex(inner.privateKey), ToHex(read.privateKey));
        EXPECT_EQ(ToHex(inner.publicKey), ToHex(read.publicKey));

        // Ours, around the curve named in the parameters, passes openssl's check.
        CPkcs8 ours;
        ours.keyAlgorithm = 1200;
        // The % is replaced by the curve's object identifier. Without these parameters the wrapper
        // would name EC keys in general but not the curve.
        ASSERT_TRUE(ours.keyAlgorithm.SetParameters(CString("OBJECT_IDENTIFIER{\"%\"}").Arg(read.curveOID)));
        ours.keyMaterial = read.toDer();
        const CByteArray wrapped = ours.toDer();
        EXPECT_EQ(OpensslCheck(wrapped), "ok");
        // Curves with no Python name are checked by openssl alone. For the others the scalar is
        // compared as a number, so leading zero octets of the stored string make no difference.
        if (*curve.python)
        {
            EXPECT_EQ(PythonRead(wrapped), std::string("ec ") + curve.python + " " +
                                               numkit::Hex(CLint(read.privateKey, false)) + " " +
                                               ToHex(read.publicKey));
        }
    }
}

TEST(CPkcs1Test, EcPublicKeyAloneAndMissingParts)
{
    // The public key structure from openssl ends with the point, so its last 65 octets are 04 and
    // the two 32-octet coordinates.
    const CByteArray point = DerFrom("openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null | "
                                     "openssl ec -pubout -conv_form uncompressed -outform DER 2>/dev/null")
                                 .Right(65);
    ASSERT_EQ(point.count, 65u);
    CPkcs1ECC pub;
    pub.curveOID = GetAlgorithmOid(1205);
    pub.publicKey = point;
    const CByteArray der = pub.toDer();
    // Without a private key the OCTET STRING is left out entirely and not written empty; the curve
    // sits under tag 0 and the point under tag 1.
    EXPECT_EQ(ToHex(der), ToHex(derkit::GenConf("asn1=SEQUENCE:k\n[k]\nv=INTEGER:1\n"
                                                "c=EXP:0,OID:prime256v1\np=EXP:1,FORMAT:HEX,BITSTRING:" +
                                                ToHex(point) + "\n")));
    CPkcs1ECC back;
    ASSERT_TRUE(back.Decode(der));
    EXPECT_EQ(back.privateKey.count, 0u);
    EXPECT_EQ(ToHex(back.publicKey), ToHex(point));

    struct SCase
    {
        const char* what;
        std::string conf;
    } refused[] = {
        {"no curve", "asn1=SEQUENCE:k\n[k]\nv=INTEGER:1\nd=FORMAT:HEX,OCTETSTRING:0102\np=EXP:1,FORMAT:HEX,BITSTRING:" +
                         ToHex(point) + "\n"},
        {"no point", "asn1=SEQUENCE:k\n[k]\nv=INTEGER:1\nd=FORMAT:HEX,OCTETSTRING:0102\nc=EXP:0,OID:prime256v1\n"},
        {"version 2", "asn1=SEQUENCE:k\n[k]\nv=INTEGER:2\nc=EXP:0,OID:prime256v1\np=EXP:1,FORMAT:HEX,BITSTRING:" +
                          ToHex(point) + "\n"},
    };
    for (const SCase& c : refused)
    {
        SCOPED_TRACE(c.what);
        const CByteArray bad = derkit::GenConf(c.conf);
        ASSERT_GT(bad.count, 4u);
        CPkcs1ECC strict;
        EXPECT_FALSE(strict.Decode(bad));
    }
}

// About one scalar in a few hundred happens to read as DER of its own (a tag, then the length
// of the rest): it is still the scalar, in the bare form and inside PKCS #8 without the curve.
TEST(CPkcs1Test, EcScalarsThatLookLikeNestedDerStayScalars)
{
    const CByteArray point = DerFrom("openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null | "
                                     "openssl ec -pubout -conv_form uncompressed -outform DER 2>/dev/null")
                                 .Right(65);
    ASSERT_EQ(point.count, 65u);
    // The tail has 30 octets, which is 1e in hex. With a two-octet head in front the scalar has 32
    // octets and reads as a tag, the length 30 and exactly 30 octets of content. The head a0 is
    // the hardest case, as it is also the tag that introduces the curve.
    const std::string tail = "0375a73deed406249adc9a0709e717435c57c40a0dc41a5cbf319e92e7ed";
    for (const char* head : {"8a1e", "041e", "021e", "a01e"})
    {
        SCOPED_TRACE(head);
        const std::string scalar = head + tail;
        const std::string body = "v=INTEGER:1\nd=FORMAT:HEX,OCTETSTRING:" + scalar + "\n";
        const std::string p = "p=EXP:1,FORMAT:HEX,BITSTRING:" + ToHex(point) + "\n";
        const CByteArray bare = derkit::GenConf("asn1=SEQUENCE:k\n[k]\n" + body + "c=EXP:0,OID:prime256v1\n" + p);
        const CByteArray inner = derkit::GenConf("asn1=SEQUENCE:k\n[k]\n" + body + p);
        ASSERT_GT(bare.count, 40u);
        ASSERT_GT(inner.count, 40u);

        CPkcs1ECC read;
        ASSERT_TRUE(read.DecodeQuiet(bare));
        EXPECT_EQ(ToHex(read.privateKey), scalar);
        EXPECT_EQ(ToHex(read.publicKey), ToHex(point));
        EXPECT_EQ(ToHex(read.toDer()), ToHex(bare));

        CPkcs1ECC withoutCurve(true);
        ASSERT_TRUE(withoutCurve.DecodeQuiet(inner));
        EXPECT_EQ(ToHex(withoutCurve.privateKey), scalar);
        EXPECT_EQ(std::string(withoutCurve.curveOID.c_str()), "");
    }
}

// A point can read as DER too (04, then a length that the rest fills, as in a certificate
// openssl made): it is still the point, in a SubjectPublicKeyInfo and inside an ECPrivateKey.
TEST(CPkcs1Test, EcPointsThatLookLikeNestedDerStayPoints)
{
    // The 65 octets split into two complete DER elements: 04 with length 1a (26), then 0c with
    // length 23 (35), and 2 + 26 + 2 + 35 = 65. A reader that looks for nested structures inside a
    // BIT STRING would take the point apart.
    const CByteArray point = Hex("041a13f0f9a4d58aaf03c8cd86788989a79bc0787ab58cdea2bf7a640c239226"
                                 "8191dd71751b0995b070c7ce3c5563756cb620e7eedca39cc275080e758413fe7c");
    ASSERT_EQ(point.count, 65u);
    const CByteArray spki = derkit::GenConf("asn1=SEQUENCE:k\n[k]\na=SEQUENCE:a\np=FORMAT:HEX,BITSTRING:" +
                                            ToHex(point) + "\n[a]\no=OID:id-ecPublicKey\nc=OID:prime256v1\n");
    ASSERT_GT(spki.count, 65u);
    CKeyPair key;
    ASSERT_TRUE(key.Import(spki));
    EXPECT_EQ(ToHex(key.GetPublicKey()), ToHex(point));

    // This scalar begins with 03 75, which would claim 117 octets where 30 are left, so only the
    // point can be mistaken for DER here.
    const std::string scalar = "0375a73deed406249adc9a0709e717435c57c40a0dc41a5cbf319e92e7ed1234";
    const CByteArray bare =
        derkit::GenConf("asn1=SEQUENCE:k\n[k]\nv=INTEGER:1\nd=FORMAT:HEX,OCTETSTRING:" + scalar +
                        "\nc=EXP:0,OID:prime256v1\np=EXP:1,FORMAT:HEX,BITSTRING:" + ToHex(point) + "\n");
    CPkcs1ECC read;
    ASSERT_TRUE(read.DecodeQuiet(bare));
    EXPECT_EQ(ToHex(read.publicKey), ToHex(point));
}

TEST(CPkcs1Test, TruncatedAndFlippedContainersAreRefusedQuietly)
{
    CPkcs1RSA inner;
    inner.key = Key2048();
    const CByteArray der = Pkcs8(1100, inner.toDer());
    // The wrapper takes 4 + 3 + 15 + 4 = 26 octets before the key material, so a cut at 27 keeps
    // just the first octet of the RSAPrivateKey. A refusal by either decoder counts, and the inner
    // one runs only if the outer one succeeded.
    for (unsigned cut : {1u, 2u, 10u, 27u, der.count / 2, der.count - 1})
    {
        CPkcs8 outer;
        CPkcs1RSA key;
        const bool decoded = outer.DecodeQuiet(der.Left(cut)) && key.DecodeQuiet(outer.keyMaterial);
        EXPECT_FALSE(decoded) << cut;
    }
    // A flipped bit anywhere: no crash. Inside the modulus, never the same key back.
    const std::string hex = ToHex(der);
    // Two hex digits make one octet, so half the text offset is the octet offset of the modulus.
    const size_t modulus = hex.find(numkit::Hex(Key2048().n)) / 2;
    ASSERT_GT(modulus, 30u);
    for (unsigned i = 0; i < der.count; i += 3)
    {
        CByteArray bad = der;
        bad.data[i] ^= 0x10;
        CPkcs8 outer;
        CPkcs1RSA key;
        const bool read = outer.DecodeQuiet(bad) && outer.keyAlgorithm == 1100 && key.DecodeQuiet(outer.keyMaterial);
        // A 2048-bit modulus fills 256 octets. A flip there may still decode, but then to another
        // n. Elsewhere the result is left open, since a changed octet in d, for example, can give
        // a well-formed structure with the same n.
        if (i >= modulus && i < modulus + 256)
        {
            EXPECT_FALSE(read && key.key.n == Key2048().n) << i;
        }
    }
}
