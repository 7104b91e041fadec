/*
 * Checks X25519 (id 1215) and X448 (id 1216) key agreement against recorded vectors, a Python
 * reference and the openssl command line, then clamping, byte encoding and the ladder on their
 * own. In the agreement tests a little-endian byte string becomes key.privateScalar through
 * LittleEndian, computeSharedSecret takes the peer's raw u bytes, and the secret is compared as
 * hex. The last test works without a key: it sets up two fields with one prime and compares their
 * ladders. The run needs python3 with sympy, openssl and a writable /tmp.
 */
#include "common/crypto/CEccMontgomeryPoint.h"

#include "common/crypto/CEccField.h"

#include "tests/crypto/EccTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace ecckit;

namespace
{
struct SMontgomeryCurve
{
    int id;
    const char* name; // "25519" or "448"
    // Bytes in a scalar, a u-coordinate and a shared secret alike.
    unsigned length;
};

const SMontgomeryCurve kCurves[] = {{1215, "25519", 32}, {1216, "448", 56}};

std::string Name(const testing::TestParamInfo<SMontgomeryCurve>& info)
{
    // gtest accepts just letters, digits and underscores in a parameter name, so the suffix
    // becomes x25519 or x448.
    return std::string("x") + info.param.name;
}

CByteArray Reversed(const CByteArray& bytes)
{
    // The copy sets the size; the loop then reads from the untouched source, so no byte is
    // overwritten before it is used.
    CByteArray out(bytes);
    for (unsigned i = 0; i < out.count; ++i)
        out.data[i] = bytes.data[bytes.count - 1 - i];
    return out;
}

// A little-endian byte string as a number.
CLint LittleEndian(const CByteArray& bytes)
{
    // CLint reads the most significant byte first, so the bytes 09 00 ... 00 have to be turned
    // round to give 9.
    return CLint(Reversed(bytes), false);
}

CByteArray RandomBytes(unsigned n)
{
    CByteArray bytes;
    bytes.Random(n, false);
    return bytes;
}

class CEccMontgomeryTest : public testing::TestWithParam<SMontgomeryCurve>
{
};

TEST_P(CEccMontgomeryTest, ParametersAreTheCurvesOwn)
{
    const CEccKey key(GetParam().id);
    ASSERT_TRUE(key.isValid());
    EXPECT_EQ(key.kind, EccKindMontgomery);
    const bool small = GetParam().id == 1215;
    // The primes are rebuilt from their formulas, 2^255 - 19 and 2^448 - 2^224 - 1, so a mistyped
    // digit in the curve table shows up here.
    const CLint p = small ? CLint::PowerOfTwo(255) - CLint(19)
                          : CLint::PowerOfTwo(448) - CLint::PowerOfTwo(224) - CLint(1);
    EXPECT_EQ(key.p, p);
    EXPECT_EQ(key.getA(), CLint(small ? 486662 : 156326));
    EXPECT_EQ(key.generator.X.toLint(), CLint(small ? 9 : 5));
    EXPECT_EQ(key.h, CLint(small ? 8 : 4));
    EXPECT_EQ(key.getFieldBits(), small ? 255 : 448);
    // B v^2 = u^3 + A u^2 + u with B = 1.
    const CModInt& u = key.generator.X;
    const CModInt& v = key.generator.Y;
    EXPECT_EQ(v * v, u * u * u + key.a * u * u + u);
    // n is the order of the base point: the ladder without clamping takes n*u to infinity (0).
    const CLint a24 = (key.getA() - CLint(2)) / CLint(4);
    ASSERT_NE(key.getEngine(), nullptr);
    // a24 is (486662 - 2) / 4 = 121665 on x25519 and (156326 - 2) / 4 = 39081 on x448.
    EXPECT_TRUE(key.getEngine()->Ladder(key.n, u.toLint(), a24, key.n.BitLength()).IsZero());
    // (n - 1) times the base point is its negative, which has the same non-zero u. This rules out
    // a ladder that answers 0 whatever the scalar.
    EXPECT_FALSE(key.getEngine()->Ladder(key.n - CLint(1), u.toLint(), a24, key.n.BitLength()).IsZero());
    // With n prime and n*u at infinity, the order of the base point is n itself and not a proper
    // divisor of it.
    EXPECT_EQ(numkit::Lines("/usr/bin/python3 -c 'import sympy; print(sympy.isprime(0x" + numkit::Hex(key.n) +
                            "))'"),
              std::vector<std::string>{"True"});
}

TEST_P(CEccMontgomeryTest, PublishedVectorsWithTheTopBitMasked)
{
    const std::string file = std::string(Vectors()) + "X" + GetParam().name + "/rfc7748.txt";
    int checked = 0;
    for (const SRecord& r : ReadRecords(file))
    {
        CEccKey key(GetParam().id);
        key.privateScalar = LittleEndian(Bytes(r.at("INPUT_SCALAR")));
        CByteArray out;
        // computeSharedSecret returns true on failure, hence ASSERT_FALSE for a successful
        // agreement.
        ASSERT_FALSE(key.computeSharedSecret(Bytes(r.at("INPUT_U")), out));
        EXPECT_EQ(Hex(out), r.at("OUTPUT_U"));
        ++checked;
    }
    // Without the count, a file that yields no records would pass with nothing compared.
    EXPECT_EQ(checked, 3);
}

TEST_P(CEccMontgomeryTest, IteratedFunctionEqualsPythonCryptography)
{
    const unsigned length = GetParam().length;
    CByteArray k(length), u(length);
    k.Fill(0, length);
    // Scalar and u both start as the base point's u, 9 or 5, in the first byte with zeros after
    // it.
    k.data[0] = GetParam().id == 1215 ? 9 : 5;
    u = k;
    CEccKey key(GetParam().id);
    for (int round = 1; round <= 1000; ++round)
    {
        key.privateScalar = LittleEndian(k);
        CByteArray next;
        ASSERT_FALSE(key.computeSharedSecret(u, next));
        // The order matters: u must take the old k before k receives the new output, and next
        // keeps that output apart from both.
        u = k;
        k = next;
        // Two rounds are enough to compare, because each output is the next scalar and a wrong
        // round spoils those after it.
        if (round == 1 || round == 1000)
            EXPECT_EQ(Hex(k),
                      Reference(std::string("iterate ") + GetParam().name + " " + std::to_string(round)));
    }
}

TEST_P(CEccMontgomeryTest, RandomAgreementsEqualPythonCryptography)
{
    const unsigned length = GetParam().length;
    CEccKey key(GetParam().id);
    std::vector<CByteArray> privs, peers;
    std::string xpub, xdh;
    for (int i = 0; i < 5; ++i)
    {
        privs.push_back(RandomBytes(length));
        peers.push_back(RandomBytes(length));
        // The last peer u has its top bit set (bit 255 on x25519 is masked; on x448 it is value).
        if (i == 4)
            peers.back().data[length - 1] |= 0x80;
        // The arguments are gathered first so that one call to the reference answers for the five
        // keys; xdh takes them in pairs, private key then peer.
        xpub += " " + Hex(privs.back());
        xdh += " " + Hex(privs.back()) + " " + Hex(peers.back());
    }
    const std::vector<std::string> pubs = ReferenceLines(std::string("xpub ") + GetParam().name + xpub);
    const std::vector<std::string> secrets = ReferenceLines(std::string("xdh ") + GetParam().name + xdh);
    // The sizes are asserted before the loop indexes both lists by i.
    ASSERT_EQ(pubs.size(), privs.size());
    ASSERT_EQ(secrets.size(), privs.size());
    for (size_t i = 0; i < privs.size(); ++i)
    {
        // The random scalar goes in unclamped, so multiplication and agreement must both clamp it
        // to match the reference.
        key.privateScalar = LittleEndian(privs[i]);
        EXPECT_EQ(Hex(CEccMontgomeryPoint(key.generator.scalarMultiply(key.privateScalar)).toBytes()),
                  pubs[i]);
        CByteArray secret;
        const bool failed = key.computeSharedSecret(peers[i], secret);
        // The reference prints "error" for a refused agreement, so a failure has to occur for the
        // same inputs on both sides.
        EXPECT_EQ(failed ? "error" : Hex(secret), secrets[i]);
    }
}

TEST_P(CEccMontgomeryTest, AgreementEqualsOpensslDerive)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/ecc_xdh_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, algorithm = std::string("X") + GetParam().name;
    // The script prints three lines: the private key of a, the public key of b and the derived
    // secret, in hex. tr removes the newlines inside a value, and the echo after it ends the line.
    const std::string script =
        "cd " + dir + " && openssl genpkey -algorithm " + algorithm +
        " -out a.pem 2>/dev/null && openssl genpkey -algorithm " + algorithm +
        " -out b.pem 2>/dev/null && openssl pkey -in b.pem -pubout -out bpub.pem && "
        "openssl pkeyutl -derive -inkey a.pem -peerkey bpub.pem -out z.bin && "
        "openssl pkey -in a.pem -noout -text | awk '/priv:/{f=1;next} /pub:/{f=0} f' | tr -d ' :\\n'; echo; "
        "openssl pkey -in b.pem -noout -text | awk '/pub:/{f=1;next} f' | tr -d ' :\\n'; echo; "
        "od -An -tx1 -v z.bin | tr -d ' \\n'; echo";
    const std::vector<std::string> lines = numkit::Lines(script);
    // The folder goes before the assertion below, which would otherwise leave the test early and
    // the key files behind.
    std::system(("rm -rf " + dir).c_str());
    ASSERT_EQ(lines.size(), 3u);
    CEccKey key(GetParam().id);
    key.privateScalar = LittleEndian(Bytes(lines[0]));
    CByteArray secret;
    ASSERT_FALSE(key.computeSharedSecret(Bytes(lines[1]), secret));
    EXPECT_EQ(Hex(secret), lines[2]);
}

TEST_P(CEccMontgomeryTest, SmallOrderPointsAndWrongLengthsFail)
{
    const unsigned length = GetParam().length;
    CEccKey key(GetParam().id);
    key.privateScalar = LittleEndian(RandomBytes(length));
    std::vector<CByteArray> bad;
    // These u values lead to an all-zero secret, which must be reported as a failure. p is 0 once
    // reduced, so it tests the check after reduction.
    for (const CLint& u : {CLint(0), CLint(1), key.p - CLint(1), key.p})
        bad.push_back(u.toByteArray(false, 8 * length));
    // For x25519 these are 0, 1, 31, 33 and 64 bytes.
    for (unsigned n : {0u, 1u, length - 1, length + 1, 2 * length})
        bad.push_back(RandomBytes(n));
    for (const CByteArray& peer : bad)
    {
        // The preset 55 shows that a failed call leaves the output array as it was.
        CByteArray secret = Bytes("55");
        EXPECT_TRUE(key.computeSharedSecret(peer, secret)) << Hex(peer);
        EXPECT_EQ(Hex(secret), "55");
    }
    EXPECT_FALSE(key.setPublicKey(RandomBytes(length + 1)));
    // setPublicKey returns true on success, the opposite of computeSharedSecret. The final 01 is
    // the most significant byte and keeps the number below p.
    EXPECT_TRUE(key.setPublicKey(RandomBytes(length - 1) + Bytes("01")));
}

INSTANTIATE_TEST_SUITE_P(Curves, CEccMontgomeryTest, testing::ValuesIn(kCurves), Name);

TEST(CEccMontgomeryPointTest, ScalarClamping)
{
    const CEccKey x25519(1215), x448(1216);
    const CEccMontgomeryPoint p25519(x25519.generator), p448(x448.generator);
    const CLint full = numkit::FromHex(std::string(64, 'f'));
    // x25519 clears the low three bits and bit 255 and sets bit 254: the lowest byte ff becomes
    // f8, the highest ff becomes 7f.
    EXPECT_EQ(numkit::Hex(p25519.decodeRfc788scalar(full)), "7f" + std::string(60, 'f') + "f8");
    // With 31 bytes given, the missing top byte counts as 0 and becomes 40.
    EXPECT_EQ(numkit::Hex(p25519.decodeRfc788scalar(numkit::FromHex(std::string(62, 'f')))),
              "40" + std::string(60, 'f') + "f8");
    EXPECT_EQ(numkit::Hex(p25519.decodeRfc788scalar(CLint(0))), "4" + std::string(63, '0'));
    const CLint longer = numkit::FromHex(std::string(66, 'f'));
    // A scalar of 33 bytes is past the curve's length and comes back unclamped.
    EXPECT_EQ(p25519.decodeRfc788scalar(longer), longer);
    EXPECT_EQ(numkit::Hex(p448.decodeRfc788scalar(numkit::FromHex(std::string(112, 'f')))),
              std::string(110, 'f') + "fc");
    // x448 clears the low two bits and sets bit 447, so 3 loses both its bits and leaves 2^447.
    EXPECT_EQ(numkit::Hex(p448.decodeRfc788scalar(CLint(3))), "8" + std::string(111, '0'));
}

TEST(CEccMontgomeryPointTest, BytesKeepTheirLengthAndSwapExchanges)
{
    const CEccKey key(1215);
    const CEccMontgomeryPoint small(key.makePoint(CLint(0x1234), CLint()));
    // 0x1234 is written low byte first, then filled with 30 zero bytes to the full 32.
    EXPECT_EQ(Hex(small.toBytes()), "3412" + std::string(60, '0'));
    const CEccKey key448(1216);
    EXPECT_EQ(CEccMontgomeryPoint(key448.makePoint(CLint(5), CLint())).toBytes().count, 56u);
    CModInt a = key.generator.makeFieldElement(CLint(11)),
            b = key.generator.makeFieldElement(key.p - CLint(2));
    CEccMontgomeryPoint::conditionalSwap(false, a, b);
    EXPECT_EQ(a.toLint(), CLint(11));
    CEccMontgomeryPoint::conditionalSwap(true, a, b);
    EXPECT_EQ(a.toLint(), key.p - CLint(2));
    EXPECT_EQ(b.toLint(), CLint(11));
}
} // namespace

// The ladder of 2^255 - 19's own field gives the generic field's u-coordinate for random and
// edge scalars and inputs: 0, 1, p - 1, p and above (reduced first), all-ones limbs.
TEST(CEccFieldLadderTest, DedicatedX25519LadderMatchesTheGenericOne)
{
    const CLint p = CLint::PowerOfTwo(255) - CLint(19);
    CEccField dedicated, generic;
    ASSERT_TRUE(dedicated.Setup(p, CLint(486662), false));
    ASSERT_TRUE(generic.Setup(p, CLint(486662), false));
    // Both fields have the same modulus and coefficient; switching off the dedicated arithmetic
    // after Setup makes this one the yardstick.
    generic.SetDedicated(false);
    const CLint a24(121665);
    const CLint allOnes = CLint::PowerOfTwo(256) - CLint(1);
    // Above p, the reduction must give p + 1 = 1, 2^255 - 1 = p + 18 = 18 and 2^256 - 1 = 2p + 37
    // = 37.
    std::vector<CLint> inputs = {CLint(0), CLint(1), CLint(9), p - CLint(1), p, p + CLint(1),
                                 CLint::PowerOfTwo(255) - CLint(1), allOnes};
    std::vector<CLint> scalars = {CLint(0), CLint(1), CLint(8), p - CLint(1), allOnes};
    for (int i = 0; i < 6; ++i)
    {
        CLint x;
        x.Random(255, false);
        inputs.push_back(x);
        x.Random(256, false);
        scalars.push_back(x);
    }
    for (const CLint& k : scalars)
        for (const CLint& u : inputs)
            for (unsigned bits : {255u, 256u, 3u})
                EXPECT_EQ(dedicated.Ladder(k, u, a24, bits), generic.Ladder(k, u, a24, bits))
                    << numkit::Hex(k) << " " << numkit::Hex(u) << " " << bits;
}
