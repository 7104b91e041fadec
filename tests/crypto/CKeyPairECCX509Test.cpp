/*
 * Checks that elliptic-curve public keys written as SubjectPublicKeyInfo DER have the expected
 * bytes, read back the same, and pass between this code and the openssl tool in both directions.
 * Each test gets its DER from one helper that first gives the key a fresh random pair, so the key
 * must be compared after that call, not before.
 */
#include "common/crypto/CKeyPairECCX509.h"

#include "common/base/CFile.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CEccMontgomeryPoint.h"
#include "tests/crypto/EccTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace ecckit;

namespace
{
CByteArray PublicKey(const CEccKey& key)
{
    // Montgomery keys travel as the bare coordinate, 32 bytes for x25519; the other curves as the
    // byte 04, X and Y, 65 bytes for P-256.
    if (key.kind == EccKindMontgomery)
        return CEccMontgomeryPoint(key.publicPoint).toBytes();
    return Uncompressed(key, key.publicPoint.X.toLint(), key.publicPoint.Y.toLint());
}

CByteArray Encoded(CEccKey& key)
{
    key.privateScalar = RandomScalar(key.n);
    key.publicPoint = key.generator.scalarMultiply(key.privateScalar);
    CKeyPairECCX509 spki;
    spki.curveOID = key.curveOID;
    spki.publicKey = PublicKey(key);
    CByteArray der;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so can't be
    // used in a function that returns one.
    EXPECT_TRUE(spki.Encode(der));
    return der;
}

TEST(CKeyPairECCX509Test, FixedPrefixesOfP256AndX25519)
{
    struct SCase
    {
        int id;
        unsigned length;
        std::string prefix;
    };
    const SCase cases[] = {
        {1205, 91,
         "3059301306072a8648ce3d020106082a8648ce3d030107034200"
         "04"},
        {1215, 53, "3033300e06072a8648ce3d020106032b656e032100"},
    };
    for (const SCase& c : cases)
    {
        CEccKey key(c.id);
        const CByteArray der = Encoded(key);
        ASSERT_EQ(der.count, c.length);
        EXPECT_EQ(Hex(der.Left(c.prefix.size() / 2)), c.prefix);
        // Compares the key at the tail. For P-256 the 27-byte prefix already takes in the key's 04
        // byte, so one is added back: 91 - 27 + 1 = 65. For x25519 it is 53 - 21 = 32.
        EXPECT_EQ(Hex(der.Right(der.count - c.prefix.size() / 2 + (c.id == 1205 ? 1 : 0))),
                  Hex(PublicKey(key)));
        CKeyPairECCX509 back;
        ASSERT_TRUE(back.Decode(der));
        EXPECT_EQ(back.curveOID, key.curveOID);
        EXPECT_EQ(Hex(back.publicKey), Hex(PublicKey(key)));
    }
}

class CKeyPairECCX509OpensslTest : public testing::TestWithParam<SCurveNames>
{
};

TEST_P(CKeyPairECCX509OpensslTest, OpensslReadsOursAndWeReadOpensslsKeys)
{
    char folder[] = "/tmp/ecc_spki_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    CEccKey key(GetParam().id);
    const CByteArray der = Encoded(key);
    ASSERT_TRUE(SaveFile(CString((dir + "/ours.der").c_str()), der));
    // awk prints the lines after "pub:" until one with a capital letter, and tr drops spaces,
    // colons and line ends, leaving plain hex.
    const std::string ours =
        CommandOutput("openssl pkey -pubin -inform DER -in " + dir +
                      "/ours.der -noout -text 2>&1 | awk '/pub:/{f=1;next} /[A-Z]/{f=0} f' | "
                      "tr -d ' :\\n'");
    EXPECT_EQ(ours, Hex(PublicKey(key)));
    const std::string theirs = CommandOutput(
        std::string("cd ") + dir + " && openssl ecparam -name " + GetParam().openssl +
        " -genkey -noout -out k.pem && openssl ec -in k.pem -pubout -outform DER -out k.der 2>/dev/null && "
        "openssl ec -in k.pem -noout -text 2>/dev/null | awk '/pub:/{f=1;next} /[A-Z]/{f=0} f' | tr -d ' "
        ":\\n'");
    const CByteArray theirDer = LoadFile(CString((dir + "/k.der").c_str()));
    std::system(("rm -rf " + dir).c_str());
    CKeyPairECCX509 spki;
    ASSERT_TRUE(spki.Decode(theirDer));
    EXPECT_EQ(GetAlgorithmIdByName(spki.curveOID), GetParam().id);
    EXPECT_EQ(Hex(spki.publicKey), theirs);
    CEccKey imported(GetAlgorithmIdByName(spki.curveOID));
    EXPECT_TRUE(imported.setPublicKey(spki.publicKey));
}

INSTANTIATE_TEST_SUITE_P(Curves, CKeyPairECCX509OpensslTest, testing::ValuesIn(WeierstrassCurves()),
                         CurveName);
} // namespace
