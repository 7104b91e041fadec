/*
 * Checks elliptic-curve domain parameters, point decoding, key agreement and signing against
 * reference programs, published vector files and fixed identities. The parameterized tests run
 * once per Weierstrass curve, while the plain tests below them cover lookup, loading, vectors and
 * threads. Return values go two ways: loading a curve or a public key gives true on success, but
 * shared-secret and signing calls give true when they fail. A refused point comes back as
 * infinity. Points compare equal within one key object, so two parties swap points as encoded
 * bytes, and each side decodes them into its own object.
 */
#include "common/crypto/CEccKey.h"

#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CEccPoint.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "tests/crypto/EccTestKit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace ecckit;

namespace
{
// Carries no state of its own. Each test takes its curve from GetParam() and builds fresh key
// objects from the id, so no test depends on another having run.
class CEccCurveTest : public testing::TestWithParam<SCurveNames>
{
};

TEST_P(CEccCurveTest, DomainParametersEqualOpenssl)
{
    const SCurveNames& c = GetParam();
    const CEccKey key(c.id);
    ASSERT_TRUE(key.isValid());
    EXPECT_EQ(key.kind, EccKindWeierstrass);
    EXPECT_EQ(key.curveId, c.id);
    EXPECT_EQ(key.curveOID, GetAlgorithmOid(c.id));
    EXPECT_EQ(getCurveId(CString(c.name)), c.id);
    // The reference answers with nine fields separated by white space, so the extraction order
    // below must match the order in which they are printed.
    std::istringstream reference(Reference(std::string("params ") + c.openssl));
    std::string p, a, b, gx, gy, n, h, seed, prime;
    reference >> p >> a >> b >> gx >> gy >> n >> h >> seed >> prime;
    EXPECT_EQ(numkit::Hex(key.p), p);
    EXPECT_EQ(numkit::Hex(key.getA()), a);
    EXPECT_EQ(numkit::Hex(key.b.toLint()), b);
    EXPECT_EQ(numkit::Hex(key.generator.X.toLint()), gx);
    EXPECT_EQ(numkit::Hex(key.generator.Y.toLint()), gy);
    EXPECT_EQ(numkit::Hex(key.n), n);
    EXPECT_EQ(numkit::Hex(key.h), h);
    // A dash stands for a curve without a seed and is compared as 0. A real seed goes through a
    // number and back, so leading zeros and letter case cannot cause a mismatch.
    EXPECT_EQ(numkit::Hex(key.seed), seed == "-" ? "0" : numkit::Hex(numkit::FromHex(seed)));
    EXPECT_EQ(prime, "prime");
    EXPECT_EQ(key.getFieldBits(), static_cast<int>(key.p.BitLength()));
    // The flag must hold exactly when a equals p - 3, so it is compared with the subtraction
    // itself and not with a list of curves.
    EXPECT_EQ(key.aIsMinusThree, key.p - key.getA() == CLint(3));
    // Ids up to 1207 report their field size and higher ones report 0.
    EXPECT_EQ(getSecpFieldBits(c.id), c.id <= 1207 ? key.fieldBits : 0);
    // G on the curve, n*G at infinity.
    EXPECT_EQ(key.setPoint(Uncompressed(key, key.generator.X.toLint(), key.generator.Y.toLint())),
              key.generator);
    // Multiplying by the group order must end at infinity, which ties n to this generator.
    EXPECT_TRUE(key.generator.scalarMultiply(key.n).isInfinity());
}

TEST_P(CEccCurveTest, RandomMultiplesEqualPythonEcdsaAndCryptography)
{
    const SCurveNames& c = GetParam();
    const CEccKey key(c.id);
    std::vector<CLint> scalars;
    std::string arguments;
    for (int i = 0; i < 4; ++i)
    {
        scalars.push_back(RandomScalar(key.n));
        arguments += " " + numkit::Hex(scalars.back());
    }
    // One request carries all four scalars and gets one line back for each, in the same order. The
    // size check has to stop the test before the loop indexes the answer.
    const std::vector<std::string> ecdsa = ReferenceLines(std::string("mul ") + c.ecdsa + arguments);
    ASSERT_EQ(ecdsa.size(), scalars.size());
    std::vector<std::string> pyca;
    if (*c.pyca)
        pyca = ReferenceLines(std::string("derive ") + c.pyca + arguments);
    for (size_t i = 0; i < scalars.size(); ++i)
    {
        EXPECT_EQ(PointHex(key.generator.scalarMultiply(scalars[i])), ecdsa[i]) << numkit::Hex(scalars[i]);
        // The multiplication meant for private scalars must give the same point as the ordinary
        // one, so both are held to the same reference line.
        EXPECT_EQ(PointHex(key.generator.scalarMultiplySecret(scalars[i])), ecdsa[i]);
        // Curves with no name for the second reference leave pyca empty, and this comparison is
        // then skipped. Where it runs, it checks that the two references agree with each other.
        if (!pyca.empty())
            EXPECT_EQ(pyca[i], ecdsa[i]);
    }
}

// The encodings a peer may send: only the exact forms of a point on the curve pass.
TEST_P(CEccCurveTest, SetPointRefusesEveryMalformedEncoding)
{
    const CEccKey key(GetParam().id);
    // Bytes per coordinate, rounded up: 521 bits give (521 + 7) / 8 = 66.
    const unsigned N = (key.fieldBits + 7) / 8;
    const CLint x = key.generator.X.toLint(), y = key.generator.Y.toLint();
    const CByteArray good = Uncompressed(key, x, y);
    CByteArray compressed;
    // The form byte holds the parity of y, 2 for even and 3 for odd. The x that follows is padded
    // to the full N bytes, because a shorter encoding would be refused for its length.
    compressed.Append(static_cast<unsigned char>(y.IsOdd() ? 3 : 2), 1);
    compressed = compressed + x.toByteArray(true, 8 * N);
    EXPECT_EQ(key.setPoint(good), key.generator);
    EXPECT_EQ(key.setPoint(compressed), key.generator);
    CByteArray flipped(compressed);
    // Turns 2 into 3 or 3 into 2, which selects the other root. As p is odd, y and p - y have
    // opposite parity, so the result is the mirrored point and still valid.
    flipped.data[0] ^= 1;
    EXPECT_EQ(key.setPoint(flipped), key.makePoint(x, key.p - y));

    // An x without a root: the first x from 1 up whose x^3 + ax + b is not a square.
    CLint bare(1);
    while (true)
    {
        // computeY gives a candidate even when no root exists, so squaring it and comparing with
        // the curve equation is what tells the two cases apart. About half of all x values have no
        // root, so the search ends quickly.
        const CLint r = key.computeY(bare);
        const CModInt fr = key.generator.makeFieldElement(r), fx = key.generator.makeFieldElement(bare);
        if (fr * fr != fx * fx * fx + key.a * fx + key.b)
            break;
        bare += CLint(1);
    }
    CByteArray rootless;
    rootless.Append(static_cast<unsigned char>(2), 1);
    rootless = rootless + bare.toByteArray(true, 8 * N);

    // The entries with p test range and not only the equation: p and y + p are congruent to 0 and
    // y, so code that reduced its input first could accept a second encoding of the same point.
    std::vector<CByteArray> bad = {
        Uncompressed(key, x, y + CLint(1)), // off the curve
        Uncompressed(key, key.p, y),        // x = p
        Uncompressed(key, x, y + key.p),
        Uncompressed(key, CLint(), CLint()), // 04 and zeros
        Uncompressed(key, x, key.p - y + CLint(1)),
        rootless,
        CByteArray(),
    };
    CByteArray badForm(good);
    badForm.data[0] = 5;
    bad.push_back(badForm);
    CByteArray compressedP;
    compressedP.Append(static_cast<unsigned char>(2), 1);
    compressedP = compressedP + key.p.toByteArray(true, 8 * N);
    bad.push_back(compressedP);
    // Every length but the two exact ones, with each form byte.
    for (unsigned length = 1; length <= 2 * N + 3; ++length)
        for (unsigned char form : {2, 3, 4})
        {
            // Skips the two pairs that are well formed in length. For N = 32 these are 65 bytes
            // with form 4 and 33 bytes with form 2 or 3; 33 bytes with form 4 stays in the list.
            if ((form == 4 && length == 2 * N + 1) || (form != 4 && length == N + 1))
                continue;
            CByteArray wrong(good.Left(length));
            // Lengths beyond the good encoding are filled up with 0x5a. For N = 32 that applies to
            // 66 and 67 bytes, so trailing extra bytes are covered as well as truncation.
            while (wrong.count < length)
                wrong.Append(static_cast<unsigned char>(0x5a), 1);
            wrong.data[0] = form;
            bad.push_back(wrong);
        }
    // One object takes all the bad encodings in turn, so the checks after the loop also show that
    // refusals leave it able to accept a good key.
    CEccKey holder(GetParam().id);
    for (const CByteArray& bytes : bad)
    {
        EXPECT_TRUE(key.setPoint(bytes).isInfinity()) << Hex(bytes);
        EXPECT_FALSE(holder.setPublicKey(bytes)) << Hex(bytes);
        CByteArray secret = Bytes("aa");
        // A usable private scalar is in place, so the failure expected next comes from the peer's
        // bytes and not from a missing key.
        holder.privateScalar = CLint(12345);
        EXPECT_TRUE(holder.computeSharedSecret(bytes, secret)) << Hex(bytes);
        // A failed agreement must leave the caller's buffer as it was, neither cleared nor partly
        // written.
        EXPECT_EQ(Hex(secret), "aa");
    }
    EXPECT_TRUE(holder.setPublicKey(good));
    EXPECT_EQ(holder.publicPoint, holder.generator);
}

TEST_P(CEccCurveTest, SharedSecretsAgreeAndKeepTheirLength)
{
    CEccKey alice(GetParam().id), bob(GetParam().id);
    const unsigned N = (alice.fieldBits + 7) / 8;
    bool sawShortX = false;
    for (int i = 0; i < 6; ++i)
    {
        alice.privateScalar = RandomScalar(alice.n);
        bob.privateScalar = RandomScalar(bob.n);
        const CEccCurvePoint qa = alice.generator.scalarMultiply(alice.privateScalar);
        const CEccCurvePoint qb = bob.generator.scalarMultiply(bob.privateScalar);
        CByteArray sa, sb;
        // The point is encoded from Bob's object and decoded inside Alice's. False means that the
        // agreement succeeded.
        ASSERT_FALSE(alice.computeSharedSecret(Uncompressed(bob, qb.X.toLint(), qb.Y.toLint()), sa));
        ASSERT_FALSE(bob.computeSharedSecret(Uncompressed(alice, qa.X.toLint(), qa.Y.toLint()), sb));
        EXPECT_EQ(Hex(sa), Hex(sb));
        // The secret has the width of the field and not of the number, so both sides feed the same
        // bytes to whatever uses it next.
        EXPECT_EQ(sa.count, N);
        sawShortX = sawShortX || sa.data[0] == 0;
    }
    // A secret whose x has a zero top byte keeps it: a chosen key whose product shows one.
    alice.privateScalar = CLint(1);
    for (CLint k(1);; k += CLint(1))
    {
        const CEccCurvePoint q = alice.generator.scalarMultiply(k);
        // Fewer than N bytes means that the top byte is zero. In a 521-bit field N is 66 and the
        // top byte holds a single bit, so this comes up at once; where the top byte is full, it
        // takes about 256 tries on average.
        if (q.X.toLint().ByteLength() < N)
        {
            CByteArray s;
            ASSERT_FALSE(alice.computeSharedSecret(Uncompressed(alice, q.X.toLint(), q.Y.toLint()), s));
            EXPECT_EQ(s.count, N);
            EXPECT_EQ(s.data[0], 0);
            break;
        }
    }
}

// CurveName supplies the suffix of each test name. GoogleTest requires these suffixes to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Curves, CEccCurveTest, testing::ValuesIn(WeierstrassCurves()), CurveName);

TEST(CEccKeyTest, UnknownIdsLeaveAnEmptyObjectWithTheId)
{
    for (int id : {0, 1201, 1217, -5})
    {
        const CEccKey key(id);
        EXPECT_FALSE(key.isValid());
        EXPECT_EQ(key.kind, EccKindNone);
        // The id is kept although loading failed, so a caller can still tell which curve was asked
        // for.
        EXPECT_EQ(key.curveId, id);
        EXPECT_TRUE(key.p.IsZero());
        // Multiplying on an empty object must be harmless and give infinity.
        EXPECT_TRUE(key.generator.scalarMultiply(CLint(3)).isInfinity());
    }
}

TEST(CEccKeyTest, ReloadingWithAnUnknownIdEmptiesALoadedObject)
{
    CEccKey key(1205);
    const CEccCurvePoint g = key.generator;
    // Encoded while the curve is still loaded, since the generator is emptied by the failed load
    // below.
    const CByteArray encoded = Uncompressed(key, g.X.toLint(), g.Y.toLint());
    key.privateScalar = CLint(5);
    // A failed load must not leave the old curve behind, or the key would go on working under an
    // id that does not match its parameters.
    EXPECT_FALSE(key.setCurve(1217));
    EXPECT_FALSE(key.isValid());
    EXPECT_EQ(key.curveId, 1217);
    EXPECT_TRUE(key.p.IsZero() && key.n.IsZero());
    EXPECT_TRUE(key.generator.scalarMultiply(CLint(7)).isInfinity());
    CByteArray secret;
    // These bytes are a valid point on 1205, so the refusal shows that an object without a curve
    // accepts no peer at all.
    EXPECT_TRUE(key.computeSharedSecret(encoded, secret));
    EXPECT_FALSE(key.setPublicKey(encoded));
    // A failed load is not final: the same object can be loaded again and then accepts the same
    // bytes.
    EXPECT_TRUE(key.setCurve(1205));
    EXPECT_TRUE(key.setPublicKey(encoded));
}

TEST(CEccKeyTest, CurveNamesAreExact)
{
    EXPECT_EQ(getCurveId(CString("secp256r1")), 1205);
    // Lookup is case sensitive, and 0 is the answer for a name that is not found.
    EXPECT_EQ(getCurveId(CString("SECP256R1")), 0);
    EXPECT_EQ(getCurveId(CString("x448")), 1216);
    EXPECT_EQ(getCurveId(CString("")), 0);
    EXPECT_EQ(getSecpFieldBits(1207), 521);
    EXPECT_EQ(getSecpFieldBits(1208), 0);
}

TEST(CEccKeyTest, AlgorithmIdentifierLoadsOnlyEcPublicKeyCurves)
{
    CAsn1ObjectIdentifier curve;
    // This identifier must resolve to curve 1211, as checked below.
    curve.SetText(CString("1.3.36.3.3.2.8.1.1.7"));
    CByteArray parameters;
    ASSERT_TRUE(curve.Encode(parameters));
    CAsn1AlgorithmIdentifier ec(false), other(false);
    ASSERT_TRUE(ec.SetAlgorithm(1200));
    ec.SetParameters(parameters);
    // The parameters are the same valid curve and just the algorithm differs, so the object must
    // stay empty because of the algorithm id.
    ASSERT_TRUE(other.SetAlgorithm(1100));
    other.SetParameters(parameters);
    const CEccKey loaded(ec), empty(other);
    EXPECT_TRUE(loaded.isValid());
    EXPECT_EQ(loaded.curveId, 1211);
    EXPECT_FALSE(empty.isValid());
    CAsn1AlgorithmIdentifier garbled(false);
    garbled.SetAlgorithm(1200);
    // The algorithm is right here but the parameters are not the encoding of a curve identifier,
    // so loading must fail without a curve.
    garbled.SetParameters(Bytes("0403010203"));
    EXPECT_FALSE(CEccKey(garbled).isValid());
}

TEST(CEccKeyTest, ExplicitParametersAreValidOnlyWithGyAndCannotMultiply)
{
    const CEccKey named(1205);
    // A length of 0 asks for no fixed width, unlike the padded encodings used for points.
    const CByteArray p = named.p.toByteArray(true, 0), a = named.getA().toByteArray(true, 0);
    const CByteArray b = named.b.toLint().toByteArray(true, 0), n = named.n.toByteArray(true, 0);
    const CByteArray gx = named.generator.X.toLint().toByteArray(true, 0);
    const CByteArray gy = named.generator.Y.toLint().toByteArray(true, 0);
    CEccKey key(0);
    // Without the y of the generator the call reports false, even though the other five values are
    // good.
    EXPECT_FALSE(key.setParameters(p, a, b, n, gx, CByteArray()));
    EXPECT_TRUE(key.setParameters(p, a, b, n, gx, gy));
    EXPECT_EQ(key.kind, EccKindNone);
    // Explicit parameters leave the kind at none, so arithmetic is inert: a multiplication hands
    // back the point it was given and an addition gives infinity. Code that needs real arithmetic
    // must load a curve by id.
    EXPECT_EQ(key.generator.scalarMultiply(CLint(2)), key.generator);
    EXPECT_TRUE((key.generator + key.generator).isInfinity());
    // Separately loaded objects of one curve differ: points name their object.
    EXPECT_NE(CEccKey(1205), named);
    // Coordinates do compare equal across objects; it is the whole points that do not.
    EXPECT_EQ(CEccKey(1205).generator.X, named.generator.X);
}

TEST(CEccKeyTest, CompressedPointVectorsDecode)
{
    const std::map<std::string, int> ids = {
        {"SECP192R1", 1204}, {"SECP256R1", 1205}, {"SECP384R1", 1206}, {"SECP521R1", 1207}};
    int checked = 0;
    for (const SRecord& r : ReadRecords(std::string(Vectors()) + "EC/compressed_points.txt"))
    {
        const auto id = ids.find(r.at("CURVE"));
        // Records for curves outside the table are skipped, which is why the count at the end
        // matters: without it, a file with no matching records would pass.
        if (id == ids.end())
            continue;
        const CEccKey key(id->second);
        EXPECT_EQ(PointHex(key.setPoint(Bytes(r.at("POINT")))),
                  numkit::Hex(numkit::FromHex(r.at("X"))) + " " + numkit::Hex(numkit::FromHex(r.at("Y"))));
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

TEST(CEccKeyTest, PublicKeyValidationVerdictsMatchThePublishedOnes)
{
    const std::map<std::string, int> ids = {
        {"P-192", 1204}, {"P-256", 1205}, {"P-384", 1206}, {"P-521", 1207}};
    int pass = 0, fail = 0;
    for (const SRecord& r : ReadRecords(std::string(Vectors()) + "ECDSA/FIPS_186-3/PKV.rsp"))
    {
        const auto id = ids.find(r.at("section"));
        // Records without a public key are passed over before Qx is read, because at() throws on a
        // missing field.
        if (id == ids.end() || !r.count("Qx"))
            continue;
        CEccKey key(id->second);
        const bool expected = r.at("Result")[0] == 'P';
        // Out-of-range coordinates do not fit the fixed length; their full bytes are refused too.
        const CLint x = numkit::FromHex(r.at("Qx")), y = numkit::FromHex(r.at("Qy"));
        EXPECT_EQ(key.setPublicKey(Uncompressed(key, x, y)), expected) << r.at("Qx");
        (expected ? pass : fail)++;
    }
    // Both verdicts must turn up often enough, or code that accepted or refused everything could
    // pass on a one-sided file.
    EXPECT_GT(pass, 10);
    EXPECT_GT(fail, 10);
}

TEST(CEccKeyTest, StaticEcdhVectorsPassAndHostileKeysFail)
{
    const std::map<std::string, int> ids = {
        {"EA - SHA1", 1204}, {"EC - SHA256", 1205}, {"ED - SHA384", 1206}, {"EE - SHA512", 1207}};
    int pass = 0, fail = 0;
    for (const SRecord& r :
         ReadRecords(std::string(Vectors()) + "ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax"))
    {
        const auto id = ids.find(r.at("section"));
        if (id == ids.end() || !r.count("dsIUT"))
            continue;
        CEccKey key(id->second);
        key.privateScalar = numkit::FromHex(r.at("dsIUT"));
        // The public key is derived again from the private scalar, so that a record whose own key
        // pair does not match can be recognised.
        const CEccCurvePoint own = key.generator.scalarMultiplySecret(key.privateScalar);
        const CByteArray peer =
            Uncompressed(key, numkit::FromHex(r.at("QsCAVSx")), numkit::FromHex(r.at("QsCAVSy")));
        // The record's own public key may be the bad part, so its verdict is kept for the combined
        // result and not asserted here.
        const bool ownValid = key.setPublicKey(
            Uncompressed(key, numkit::FromHex(r.at("QsIUTx")), numkit::FromHex(r.at("QsIUTy"))));
        CByteArray z;
        // The secret is compared only after a successful agreement. The text comparison includes
        // leading zeros, so a shortened secret would count as a mismatch.
        const bool agreed = !key.computeSharedSecret(peer, z) && Hex(z) == r.at("Z");
        // A record is valid when its own public key is accepted, that key belongs to the private
        // scalar, and the agreement gives the published value. A fault in any one of them must
        // yield the failing verdict.
        const bool valid = ownValid && own == key.publicPoint && agreed;
        EXPECT_EQ(valid, r.at("Result")[0] == 'P') << r.at("section") << " " << r.at("Result");
        (valid ? pass : fail)++;
    }
    EXPECT_GT(pass, 60);
    EXPECT_GT(fail, 40);
}

TEST(CEccKeyTest, BrainpoolEcdhVectorsAgree)
{
    int checked = 0;
    for (const SRecord& r : ReadRecords(std::string(Vectors()) + "ECDH/brainpool.txt"))
    {
        const int id = getCurveId(CString(r.at("curve").c_str()));
        ASSERT_NE(id, 0) << r.at("curve");
        CEccKey a(id), b(id);
        a.privateScalar = numkit::FromHex(r.at("dA"));
        b.privateScalar = numkit::FromHex(r.at("dB"));
        const CLint xa = numkit::FromHex(r.at("x_qA")), ya = numkit::FromHex(r.at("y_qA"));
        const CLint xb = numkit::FromHex(r.at("x_qB")), yb = numkit::FromHex(r.at("y_qB"));
        // Checks the derived public key first, so a wrong private scalar or curve shows up before
        // the secrets are compared.
        EXPECT_EQ(a.generator.scalarMultiply(a.privateScalar), a.makePoint(xa, ya));
        CByteArray za, zb;
        ASSERT_FALSE(a.computeSharedSecret(Uncompressed(a, xb, yb), za));
        ASSERT_FALSE(b.computeSharedSecret(Uncompressed(b, xa, ya), zb));
        // Hex gives lower-case digits, so the published value is lowered before the comparison.
        EXPECT_EQ(CString(Hex(za).c_str()), CString(r.at("x_Z").c_str()).toLower());
        EXPECT_EQ(Hex(za), Hex(zb));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(CEccKeyTest, SigningWithThePublishedNoncesGivesThePublishedSignatures)
{
    const std::map<std::string, int> ids = {
        {"P-192", 1204}, {"P-256", 1205}, {"P-384", 1206}, {"P-521", 1207}};
    const std::map<std::string, const char*> hashes = {{"SHA-1", "sha"},
                                                       {"SHA-224", "sha224"},
                                                       {"SHA-256", "sha256"},
                                                       {"SHA-384", "sha384"},
                                                       {"SHA-512", "sha512"}};
    int checked = 0;
    for (const SRecord& r : ReadRecords(std::string(Vectors()) + "ECDSA/FIPS_186-3/SigGen.txt"))
    {
        const std::string section = r.at("section");
        // A section names curve and hash together: "P-256,SHA-256" has its comma at 5, so the
        // parts are "P-256" and, from 6 on, "SHA-256".
        const size_t comma = section.find(',');
        const auto id = ids.find(section.substr(0, comma));
        if (id == ids.end() || !r.count("k"))
            continue;
        std::unique_ptr<CHashBase> hash(CreateHashFunction(CString(hashes.at(section.substr(comma + 1)))));
        ASSERT_TRUE(hash);
        hash->Init();
        hash->Update(Bytes(r.at("Msg")));
        hash->Final();
        CEccKey key(id->second);
        key.privateScalar = numkit::FromHex(r.at("d"));
        EXPECT_EQ(PointHex(key.generator.scalarMultiplySecret(key.privateScalar)),
                  numkit::Hex(numkit::FromHex(r.at("Qx"))) + " " + numkit::Hex(numkit::FromHex(r.at("Qy"))));
        CLint rr, ss;
        // The published nonce replaces a random one, which makes the signature repeatable and lets
        // r and s be compared directly. False means that this nonce gave a usable signature.
        ASSERT_FALSE(key.signWithNonce(Bytes(r.at("k")), hash->GetHash(), rr, ss));
        EXPECT_EQ(numkit::Hex(rr), numkit::Hex(numkit::FromHex(r.at("R"))));
        EXPECT_EQ(numkit::Hex(ss), numkit::Hex(numkit::FromHex(r.at("S"))));
        ++checked;
    }
    // Four curves with five hashes and fifteen messages each make 300, so a record that was
    // skipped by mistake fails the test.
    EXPECT_EQ(checked, 4 * 5 * 15);
}

TEST(CEccKeyTest, SigningAttemptWithAZeroNonceAsksForAnother)
{
    CEccKey key(1205);
    key.privateScalar = CLint(7);
    CLint r, s;
    // An empty nonce reads as zero, and true tells the caller to try again with another nonce.
    EXPECT_TRUE(key.signWithNonce(CByteArray(), Bytes("01020304"), r, s));
    // The order n is zero modulo n, so it must be refused like zero itself although its bytes are
    // not zero.
    EXPECT_TRUE(key.signWithNonce(key.n.toByteArray(true, 0), Bytes("01020304"), r, s));
}

TEST(CEccKeyTest, HashedSharedSecretIsTheDigestOfXAndTheValue)
{
    CEccKey key(1205);
    key.privateScalar = CLint(3);
    // The peer point is made from this key's own generator, so it belongs to the object that will
    // multiply it.
    const CEccCurvePoint peer = key.generator.scalarMultiply(CLint(5));
    std::unique_ptr<CHashBase> hash(CreateHashFunction(CString("sha256"))),
        check(CreateHashFunction(CString("sha256")));
    CByteArray out;
    ASSERT_FALSE(key.hashSharedSecret(peer, *hash, CLint(0x1234), out));
    check->Init();
    // 3 times 5G is 15G, so the expected digest can be built without going through the
    // shared-secret code.
    check->Update(key.generator.scalarMultiply(CLint(15)).X.toLint().toByteArray(true, 0));
    // The value follows x as ten bytes with the high byte first, so 0x1234 is preceded by eight
    // zero bytes.
    check->Update(Bytes("00000000000000001234"));
    check->Final();
    EXPECT_EQ(Hex(out), Hex(check->GetHash()));
}
} // namespace

namespace
{
// One loaded key object serves several threads at once: every operation leaves it unchanged.
TEST(CEccKeyTest, ConcurrentAgreementsAndSignaturesOnOneKeyObject)
{
    for (int id : {1205, 1215})
    {
        CEccKey key(id), peer(id);
        key.privateScalar = RandomScalar(key.n);
        peer.privateScalar = RandomScalar(peer.n);
        const CEccCurvePoint q = peer.generator.scalarMultiply(peer.privateScalar);
        // Curve 1215 takes the peer's x alone in 256 bits, where 1205 takes the uncompressed form
        // with both coordinates.
        const CByteArray encoded = id == 1215 ? q.X.toLint().toByteArray(false, 256)
                                              : Uncompressed(peer, q.X.toLint(), q.Y.toLint());
        CByteArray expected;
        // Computed before any thread starts, so it serves as the single-threaded answer that the
        // threads must reproduce.
        ASSERT_FALSE(key.computeSharedSecret(encoded, expected));
        std::vector<std::thread> threads;
        // Each thread counts in its own slot, so the counters need no lock. The thread number is
        // captured by value because the loop variable goes on changing.
        std::vector<int> mismatches(4, 0);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&, t]
                {
                    for (int i = 0; i < 20; ++i)
                    {
                        CByteArray secret;
                        if (key.computeSharedSecret(encoded, secret) || Hex(secret) != Hex(expected))
                            ++mismatches[t];
                        CLint r, s;
                        // Signing runs on 1205 alone. The nonces are random, so just the success
                        // of the call is checked and not the values of r and s.
                        if (id == 1205 &&
                            key.signWithNonce(RandomScalar(key.n).toByteArray(true, 0), Bytes("0102"), r, s))
                            ++mismatches[t];
                    }
                });
        // The threads hold references to the key, the buffers and the counters, so they must
        // finish before the counts are read and before these locals go out of scope.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    }
}
} // namespace
