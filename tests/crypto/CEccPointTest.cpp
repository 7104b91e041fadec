/*
 * Checks point arithmetic on the Weierstrass curves by computing the same multiple in several
 * ways. scalarMultiply on a curve point is the fast route; CEccPoint wraps the same point and
 * offers affine, ladder, right-to-left and recursive routines as independent answers. Separate
 * tests cover the signed-digit recoding and the Jacobian formulas. The last two tests go down to
 * CEccField, where a field with dedicated arithmetic is compared with one that has it switched
 * off, and inverses also with Euclid's algorithm.
 */
#include "common/crypto/CEccPoint.h"

#include "common/crypto/CEccField.h"

#include "tests/crypto/EccTestKit.h"

#include <gtest/gtest.h>

using namespace ecckit;

namespace
{
class CEccPointTest : public testing::TestWithParam<SCurveNames>
{
};

TEST_P(CEccPointTest, SmallMultiplesOfTheGenerator)
{
    const CEccKey key(GetParam().id);
    const CEccCurvePoint& G = key.generator;
    const CEccPoint g(G);
    EXPECT_TRUE(G.scalarMultiply(CLint(0)).isInfinity());
    EXPECT_TRUE(G.scalarMultiply(key.n).isInfinity());
    EXPECT_EQ(G.scalarMultiply(CLint(1)), G);
    // (n - 1)G is -G, the point with the same x and with y replaced by p - y.
    EXPECT_EQ(G.scalarMultiply(key.n - CLint(1)), key.makePoint(G.X.toLint(), key.p - G.Y.toLint()));
    EXPECT_EQ(G.scalarMultiply(CLint(2)), G + G);
    EXPECT_EQ(G.scalarMultiply(CLint(2)), g.multiplyLadder(CLint(2)));
    EXPECT_EQ(CLint(5) * G, G + G + G + G + G);
    // Infinity stays infinity under a multiplication, whatever the scalar.
    EXPECT_TRUE(key.zeroPoint().scalarMultiply(CLint(12345)).isInfinity());
}

TEST_P(CEccPointTest, LongScalarsMatchTheAffineSteps)
{
    // Scalars of the blinded length and around it, through the engine (for P-256 its table of
    // the generator's multiples up to 320 bits) and through the affine formulas.
    const CEccKey key(GetParam().id);
    const CEccCurvePoint& G = key.generator;
    const CEccPoint g(G);
    const CLint all320 = CLint::PowerOfTwo(320) - CLint(1);
    CLint blinded;
    blinded.Random(64, false);
    // Adding a random multiple of n leaves the point unchanged, so n - 1 + r*n with a 64-bit r
    // must still give -G.
    blinded = key.n - CLint(1) + blinded * key.n;
    // 2^320 takes 321 bits, one more than the table covers, and 15n must come out as infinity.
    for (const CLint& k : {all320, CLint::PowerOfTwo(319), CLint::PowerOfTwo(320), all320 - key.n, blinded,
                           key.n * CLint(15), CLint(16)})
        EXPECT_EQ(G.scalarMultiply(k), g.multiplyAffine(k)) << numkit::Hex(k);
    // This expectation comes straight from the generator's coordinates, so it holds even if both
    // multiplications above shared an error.
    EXPECT_EQ(G.scalarMultiply(blinded), key.makePoint(G.X.toLint(), key.p - G.Y.toLint()));
}

TEST_P(CEccPointTest, AffineAdditionRules)
{
    const CEccKey key(GetParam().id);
    const CEccCurvePoint& G = key.generator;
    const CEccCurvePoint minusG = key.makePoint(G.X.toLint(), key.p - G.Y.toLint());
    EXPECT_EQ(G + key.zeroPoint(), G);
    EXPECT_EQ(key.zeroPoint() + G, G);
    // Opposite points share x, so the chord's slope would divide by zero; the sum has to be caught
    // and returned as infinity.
    EXPECT_TRUE((G + minusG).isInfinity());
    // Equal points have no chord either and need the tangent, that is, doubling.
    EXPECT_EQ(G + G, G.scalarMultiply(CLint(2)));
    EXPECT_EQ((G + G) + G, G + (G + G));
}

TEST_P(CEccPointTest, JacobianAdditionInBothForms)
{
    CEccKey key(GetParam().id);
    // On a curve with a = -3 the two passes run the shortened formulas and then those for a
    // general a. On other curves both passes take the general form.
    for (bool minusThree : {key.aIsMinusThree, false})
    {
        key.aIsMinusThree = minusThree;
        const CEccPoint g(key.generator);
        const CModInt one = key.generator.makeFieldElement(CLint(1));
        const CModInt& zero = key.constZero;
        const CModInt negY = zero - g.Y;
        CModInt x(zero), y(zero), z(zero), dx(zero), dy(zero), dz(zero);
        // Z = 0 marks infinity, so (1, 1, 0) + G must return G with Z still 1.
        g.addJacobian(one, one, zero, g.X, g.Y, one, x, y, z);
        EXPECT_TRUE(x == g.X && y == g.Y && z == one);
        g.addJacobian(g.X, g.Y, one, g.X, negY, one, x, y, z);
        EXPECT_TRUE(z == zero);
        // With equal inputs the differences in the addition formula vanish, so addition must hand
        // over to doubling and yield the very same triple.
        g.addJacobian(g.X, g.Y, one, g.X, g.Y, one, x, y, z);
        g.doubleJacobian(g.X, g.Y, one, dx, dy, dz);
        EXPECT_TRUE(x == dx && y == dy && z == dz);
        // The doubled triple is 2G once made affine.
        const CModInt zz = dz * dz;
        // A Jacobian triple stands for x = X / Z^2 and y = Y / Z^3.
        EXPECT_EQ(key.makePoint((dx / zz).toLint(), (dy / (zz * dz)).toLint()),
                  key.generator + key.generator);
    }
}

TEST_P(CEccPointTest, ReferenceRoutinesAgreeWithTheFastOne)
{
    const CEccKey key(GetParam().id);
    const CEccPoint g(key.generator);
    const CLint k = RandomScalar(key.n);
    const CEccCurvePoint expected = key.generator.scalarMultiply(k);
    EXPECT_EQ(g.multiplyAffine(k), expected);
    EXPECT_EQ(g.multiplyLadder(k), expected);
    EXPECT_EQ(g.multiplyRightToLeft(k), expected);
    const CLint small(0x2d5);
    // 0x2d5 is 725, or 1011010101 in binary, which has both set and clear bits for the recursion
    // to handle.
    EXPECT_EQ(g.multiplyRecursive(small), key.generator.scalarMultiply(small));
    // The argument is the exponent: 5 means 2^5 = 32 times the point. An exponent of 0 or below
    // returns the point unchanged.
    EXPECT_EQ(g.multiplyPowerOfTwo(5), key.generator.scalarMultiply(CLint(32)));
    EXPECT_EQ(g.multiplyPowerOfTwo(0), key.generator);
    EXPECT_EQ(g.multiplyPowerOfTwo(-3), key.generator);
}

INSTANTIATE_TEST_SUITE_P(Curves, CEccPointTest, testing::ValuesIn(WeierstrassCurves()), CurveName);

TEST(CEccPointNafTest, DigitsOfSmallNumbers)
{
    struct SCase
    {
        long long k;
        std::vector<int> digits;
    };
    // Digits run from the least significant up, and 255 is the byte for -1: 7 = -1 + 8 and 11 = -1
    // - 4 + 16. Zero and negative numbers have no digits.
    const SCase cases[] = {
        {7, {255, 0, 0, 1}},      {0, {}}, {-3, {}}, {1, {1}}, {3, {255, 0, 1}}, {10, {0, 1, 0, 1}},
        {11, {255, 0, 255, 0, 1}}};
    for (const SCase& c : cases)
    {
        CByteArray digits;
        // The odd starting value proves that NAF sets the count even when it is 0.
        unsigned count = 99;
        CEccPoint::NAF(CLint(c.k), digits, count);
        ASSERT_EQ(count, c.digits.size()) << c.k;
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(digits.data[i], c.digits[i]) << c.k;
    }
}

TEST(CEccPointNafTest, DigitsSumToTheNumberWithoutAdjacentNonZeros)
{
    for (int i = 0; i < 50; ++i)
    {
        CLint k;
        k.Random(300, false);
        CByteArray digits;
        unsigned count = 0;
        CEccPoint::NAF(k, digits, count);
        // The signed form can be one digit longer than the binary one, as with 7: three bits, four
        // digits.
        ASSERT_LE(count, k.BitLength() + 1);
        CLint sum;
        // Rebuilds the number from the top digit down, doubling before each digit is added. The
        // form j-- > 0 lets an unsigned index reach 0 and stop.
        for (unsigned j = count; j-- > 0;)
        {
            sum <<= 1;
            if (digits.data[j] == 1)
                sum += CLint(1);
            else if (digits.data[j] == 255)
                sum -= CLint(1);
            // The top digit has no higher neighbour, and reading one would go past the count.
            if (j + 1 < count)
                EXPECT_FALSE(digits.data[j] != 0 && digits.data[j + 1] != 0);
        }
        EXPECT_EQ(sum, k);
    }
}

TEST(CEccPointTest, MontgomeryAndUnnamedCurvesRefuseAddition)
{
    const CEccKey x25519(1215), none(0);
    const CEccCurvePoint g = x25519.generator;
    // The operator has no error result, so a refused addition shows as infinity.
    EXPECT_TRUE((g + g).isInfinity());
    EXPECT_TRUE((none.generator + none.generator).isInfinity());
}
} // namespace

// Inverses on the curve fields and group orders, by P-256's chain and by fixed windows, give
// Euclid's: 1, 2, p - 1, all-ones limbs and random values; 0 has none and gives 0.
TEST(CEccFieldInverseTest, InversesMatchEuclid)
{
    for (int id : {1205, 1206, 1207, 1215, 1216})
    {
        CEccKey key(id);
        for (const CLint& m : {key.p, key.n})
        {
            CEccField dedicated, generic;
            ASSERT_TRUE(dedicated.Setup(m, CLint(), false));
            ASSERT_TRUE(generic.Setup(m, CLint(), false));
            generic.SetDedicated(false);
            // m has its top bit set, so 2^(bits - 1) - 1 is already below it and the remainder
            // changes nothing.
            std::vector<CLint> values = {CLint(1), CLint(2), m - CLint(1),
                                         (CLint::PowerOfTwo(m.BitLength() - 1) - CLint(1)) % m};
            for (int i = 0; i < 5; ++i)
            {
                CLint x;
                x.Random(m.BitLength() - 1, false);
                // Adding 1 keeps 0 out, since it has no inverse, and one bit less than m keeps the
                // value below m.
                values.push_back(x + CLint(1));
            }
            for (const CLint& x : values)
            {
                EXPECT_EQ(dedicated.Inverse(x), x.ModInverse(m)) << id << " " << numkit::Hex(x);
                EXPECT_EQ(generic.Inverse(x), x.ModInverse(m)) << id << " " << numkit::Hex(x);
            }
            EXPECT_TRUE(dedicated.Inverse(CLint()).IsZero());
            // m itself reduces to 0 and must be treated like it.
            EXPECT_TRUE(dedicated.Inverse(m).IsZero());
        }
        // The key's own inverse modulo the order, as ECDSA takes it.
        CLint x;
        x.Random(key.n.BitLength() - 1, false);
        x += CLint(1);
        EXPECT_EQ(key.inverseModOrder(x), x.ModInverse(key.n)) << id;
    }
}

// P-256's generator table with signed 5-bit digits gives the generic multiplication's point for
// scalars whose windows are 0, 15, 16, 17, 31 or all ones, around n and up to the 320 bits of
// a blinded scalar.
TEST(CEccFieldInverseTest, P256GeneratorTableMatchesTheGenericMultiplication)
{
    CEccKey key(1205);
    CEccField dedicated, generic;
    ASSERT_TRUE(dedicated.Setup(key.p, key.getA(), true));
    ASSERT_TRUE(generic.Setup(key.p, key.getA(), true));
    generic.SetDedicated(false);
    const CLint gx = key.generator.X.toLint(), gy = key.generator.Y.toLint();
    // Fills the given number of bits with copies of value, leaving out a last copy that would not
    // fit: width 6 in 320 bits gives 53 copies, or 318 bits.
    auto repeated = [](unsigned value, unsigned width, unsigned bits)
    {
        CLint x;
        for (unsigned at = 0; at + width <= bits; at += width)
            x += CLint(value) << at;
        return x;
    };
    // With signed digits a window of 17 becomes 17 - 32 = -15 and carries 1 into the next one; 31
    // becomes -1 with a carry. In 2^320 - 1 the carry runs through all 64 windows and out at the
    // top.
    std::vector<CLint> scalars = {CLint(0), CLint(1), CLint(2), CLint(15), CLint(16), CLint(17), CLint(31),
                                  CLint(32), CLint(33), key.n - CLint(1), key.n, key.n + CLint(1),
                                  CLint::PowerOfTwo(320) - CLint(1), CLint::PowerOfTwo(319),
                                  repeated(16, 5, 320), repeated(15, 5, 320), repeated(17, 5, 320),
                                  repeated(31, 5, 320), repeated(1, 5, 320), repeated(0x21, 6, 320)};
    for (int i = 0; i < 6; ++i)
    {
        CLint x;
        x.Random(i % 2 ? 256 : 320, false);
        scalars.push_back(x);
    }
    for (const CLint& k : scalars)
    {
        CLint x1, y1, x2, y2;
        dedicated.MultiplyWeierstrass(k, gx, gy, x1, y1);
        generic.MultiplyWeierstrass(k, gx, gy, x2, y2);
        // Scalars 0 and n give infinity, for which both routes must report the same pair of
        // coordinates.
        EXPECT_EQ(x1, x2) << numkit::Hex(k);
        EXPECT_EQ(y1, y2) << numkit::Hex(k);
    }
}
