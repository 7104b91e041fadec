/*
 * Checks CMontgomery, CModInt and the limbs row kernel against hand-worked residues, Python
 * reference cases and plain big-integer arithmetic. A context is built from a modulus n;
 * ToMontgomery carries x to x * R mod n, Multiply and Power stay in that form, and FromMontgomery
 * brings the result back, while CModInt puts the same steps behind operators. Odd moduli above 1
 * get a full context, powers of two count as degenerate, and the remaining values give an empty
 * context whose results are zero. The tests share no state and can run in any order.
 */
#include "common/crypto/CMontgomery.h"

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace numkit;

namespace
{
// One row of worked values. x and xForm are the same residue in ordinary and Montgomery form;
// inverseOf is ordinary too, but inverse is in Montgomery form.
struct SContextCase
{
    long long n;
    int k;
    long long r, rInverse, rSquared;
    long long x, xForm;
    long long inverseOf, inverse;
};
} // namespace

TEST(CMontgomeryTest, ContextValuesForSmallModuli)
{
    // For n = 13, R = 2^4 = 16. 16 * 9 = 144 = 11 * 13 + 1, so R^-1 is 9, and 256 mod 13 happens
    // to be 9 as well. 5 becomes 80 mod 13 = 2. The ordinary inverse of 5 is 8, which Inverse
    // returns as 8 * 16 mod 13 = 11.
    const SContextCase cases[] = {
        {13, 4, 16, 9, 9, 5, 2, 5, 11},
        {13, 4, 16, 9, 9, 1, 3, 1, 3},
        {7, 3, 8, 1, 1, 3, 3, 3, 5},
    };
    for (const SContextCase& c : cases)
    {
        const CMontgomery m{CLint(c.n)};
        EXPECT_EQ(m.GetK(), c.k) << c.n;
        EXPECT_EQ(m.GetR(), CLint(c.r)) << c.n;
        EXPECT_EQ(m.GetRInverse(), CLint(c.rInverse)) << c.n;
        EXPECT_EQ(m.GetRSquared(), CLint(c.rSquared)) << c.n;
        EXPECT_EQ(m.ToMontgomery(CLint(c.x)), CLint(c.xForm)) << c.n << " " << c.x;
        EXPECT_EQ(m.FromMontgomery(CLint(c.xForm)), CLint(c.x)) << c.n << " " << c.x;
        EXPECT_EQ(m.Inverse(CLint(c.inverseOf)), CLint(c.inverse)) << c.n << " " << c.inverseOf;
        EXPECT_FALSE(m.IsDegenerate());
    }
}

TEST(CMontgomeryTest, ResidueArithmeticModulo13)
{
    const CMontgomery m{CLint(13)};
    const CModInt five(m, CLint(5)), six(m, CLint(6)), seven(m, CLint(7)), nine(m, CLint(9));
    const CModInt zero(m, CLint(0));
    EXPECT_EQ((five / five).toLint(), CLint(1));
    EXPECT_EQ((five - six).toLint(), CLint(12));
    EXPECT_EQ((-five).toLint(), CLint(8));
    EXPECT_EQ((seven + nine).toLint(), CLint(3));
    EXPECT_EQ((five * six).toLint(), CLint(4));
    // Zero has no inverse; the quotient comes out as zero and no error is raised.
    EXPECT_EQ((five / zero).toLint(), CLint(0));
    EXPECT_EQ(five.Power(CLint(0)).toLint(), CLint(1));
    EXPECT_EQ(zero.Power(CLint(0)).toLint(), CLint(1));
    EXPECT_EQ(zero.Power(CLint(5)).toLint(), CLint(0));
    EXPECT_EQ(five.Power(CLint(3)).toLint(), CLint(125 % 13));
    CModInt minusOne(m);
    // Assigning a CLint keeps the modulus the object was built with and reduces the value, so -1
    // is held as the residue 12.
    minusOne = CLint(-1);
    EXPECT_EQ(minusOne.toLint(), CLint(12));
    EXPECT_TRUE(minusOne == CLint(12));
    EXPECT_TRUE(five != six);
    EXPECT_EQ((five + CLint(9)).toLint(), CLint(1));
    EXPECT_EQ((CLint(9) + five).toLint(), CLint(1));
    EXPECT_EQ((five - CLint(6)).toLint(), CLint(12));
    EXPECT_EQ((CLint(3) * five).toLint(), CLint(2));
    CModInt product(five);
    product *= six;
    // GetMontgomery shows the stored form: 30 mod 13 = 4 is held as 64 mod 13 = 12, where toLint
    // would give 4.
    EXPECT_EQ(product.GetMontgomery(), CLint(4 * 16 % 13));
    // A value stored in Montgomery form comes back reduced, negative ones included.
    CModInt stored(m);
    stored.SetMontgomery(CLint(-3));
    EXPECT_EQ(stored.GetMontgomery(), CLint(10));
    stored.SetMontgomery(CLint(29));
    EXPECT_EQ(stored.GetMontgomery(), CLint(3));
}

TEST(CMontgomeryTest, ProductOfZeroDivisorsIsModulusAndPowerOfZeroIsOne)
{
    // Modulo 15, 3 and 5 are non-zero but their product vanishes: the product gives n.
    const CMontgomery m{CLint(15)};
    // R = 16 is 1 modulo 15, so 3 and 5 are their own Montgomery forms. Their product is a
    // multiple of n and comes back as 15, while a zero operand gives 0: both stand for the same
    // residue, so a zero test on a raw product needs a reduction first.
    const CLint three = m.ToMontgomery(CLint(3)), five = m.ToMontgomery(CLint(5));
    EXPECT_EQ(m.Multiply(three, five), CLint(15));
    EXPECT_EQ(m.Multiply(CLint(0), five), CLint(0));
    EXPECT_EQ(m.Power(three, CLint(0)), CLint(1)); // R - n = 16 - 15
    EXPECT_EQ(m.Power(CLint(0), CLint(0)), CLint(1));
    EXPECT_EQ(m.Power(CLint(0), CLint(7)), CLint(0));
    const CMontgomery nine{CLint(9)};
    EXPECT_EQ(nine.Power(nine.ToMontgomery(CLint(3)), CLint(2)), CLint(9));
    EXPECT_EQ(nine.PowerPublic(nine.ToMontgomery(CLint(3)), CLint(2)), CLint(9));
    // 5 shares a factor with 15 and has no inverse; zero signals that, as it does for 0 itself.
    EXPECT_EQ(m.Inverse(CLint(5)), CLint(0));
    EXPECT_EQ(m.Inverse(CLint(0)), CLint(0));
}

TEST(CMontgomeryTest, PowersOfTwoTakeThePlainPath)
{
    // 1 is 2^0 and belongs here too. R equals n instead of lying above it, so x * R mod n is 0 for
    // each x: with n = 8 and x = 5, 40 mod 8 = 0.
    for (long long n : {1LL, 2LL, 8LL, 1LL << 40})
    {
        const CMontgomery m{CLint(n)};
        EXPECT_TRUE(m.IsDegenerate()) << n;
        EXPECT_EQ(m.GetR(), CLint(n)) << n;
        for (long long x : {0LL, 1LL, 3LL, 5LL, 12345LL})
        {
            EXPECT_EQ(m.ToMontgomery(CLint(x)), CLint(x) * m.GetR() % CLint(n)) << n << " " << x;
            EXPECT_EQ(m.FromMontgomery(CLint(x)), CLint(x) * m.GetRInverse() % CLint(n)) << n << " " << x;
        }
    }
    const CMontgomery one{CLint(1)};
    const CModInt a(one, CLint(12345)), b(one, CLint(7));
    for (const CModInt& r : {a, b, a * b, a + b, a - b, a / b, a.Power(CLint(3)), -a})
        EXPECT_EQ(r.toLint(), CLint(0));
}

TEST(CMontgomeryTest, UnusableModuliGiveAnEmptyContext)
{
    // Zero, negative numbers and even numbers with an odd factor (12 = 4 * 3) leave the context
    // empty. Calls on it still return, with zero, so IsEmpty is what tells a bad modulus from a
    // true zero result.
    for (long long n : {0LL, -7LL, 12LL, 6LL})
    {
        const CMontgomery m{CLint(n)};
        EXPECT_TRUE(m.IsEmpty()) << n;
        EXPECT_EQ(m.GetK(), 0) << n;
        const CLint x(5), y(3);
        for (const CLint& r : {m.ToMontgomery(x), m.FromMontgomery(x), m.Reduce(x), m.Multiply(x, y),
                               m.Power(x, y), m.PowerPublic(x, y), m.Inverse(x), m.MultiplyMod(x, y),
                               m.AddMod(x, y), m.PowerSecret(x, y, 2), m.MultiplySecret(x, y)})
            EXPECT_TRUE(r.IsZero()) << n;
        CModInt a(m, x);
        a.Random();
        EXPECT_TRUE((a * CModInt(m, y)).toLint().IsZero());
        EXPECT_TRUE(a.GetMontgomery().IsZero());
    }
}

TEST(CMontgomeryTest, RandomResiduesStayBelowTheModulus)
{
    for (long long n : {3LL, 13LL, 255LL, 257LL, 65537LL})
    {
        // A lone CLint is taken as the modulus, not as a value. 257 and 65537 lie just above a
        // power of two, so nearly half of the values that fit in their bits are too large: nine
        // bits reach 511, but the residues end at 256.
        CModInt r{CLint(n)};
        for (int i = 0; i < 200; ++i)
        {
            r.Random();
            ASSERT_FALSE(r.GetMontgomery().IsNegative());
            ASSERT_LT(r.GetMontgomery(), CLint(n));
        }
    }
}

TEST(CMontgomeryTest, OperandsOutOfRangeStayCongruent)
{
    const CLint n(1000003);
    const CMontgomery m(n);
    for (long long x : {1000003LL, 5000017LL, -4LL, 123456789012LL})
    {
        const CLint form = m.ToMontgomery(CLint(x));
        // The remainder can be negative for a negative x, hence the added n. For x = -4 and R =
        // 2^20 = 1048576, -4194304 leaves -194292, and adding 1000003 gives 805711. The result of
        // ToMontgomery is normalised the same way, since only congruence is expected of it.
        CLint want = CLint(x) % n * m.GetR() % n;
        if (want.IsNegative())
            want += n;
        CLint got = form % n;
        if (got.IsNegative())
            got += n;
        EXPECT_EQ(got, want) << x;
        if (x > 0)
        {
            EXPECT_EQ(m.MultiplyMod(CLint(x), CLint(7)), (CLint(x) * CLint(7)) % n) << x;
        }
    }
    // Above n the inverse takes the bit-serial loop on big integers; below, the limbs.
    EXPECT_EQ(m.Inverse(CLint(12345) + n) % n, m.Inverse(CLint(12345)));
    EXPECT_EQ(m.Inverse(CLint(12345)), CLint(12345).ModInverse(n) * m.GetR() % n);
    // 999999 + 10 is six above n. In the next check 1000002 is -1 modulo n, so its square is 1.
    EXPECT_EQ(m.AddMod(CLint(999999), CLint(10)), CLint(6));
    EXPECT_EQ(m.MultiplyMod(CLint(1000002), CLint(1000002)), CLint(1));
}

TEST(CMontgomeryTest, AgreesWithPythonIntegers)
{
    const std::vector<std::string> cases =
        Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/montgomery_reference.py 7402 200");
    // Without this stop a script that fails would give no lines, and the loop would pass without
    // checking anything.
    ASSERT_EQ(cases.size(), 200u) << "python3 did not produce the reference cases";
    int failures = 0;
    for (const std::string& line : cases)
    {
        std::istringstream in(line);
        std::string f[16];
        for (std::string& field : f)
            in >> field;
        const CLint n = FromHex(f[0]), x = FromHex(f[4]), y = FromHex(f[5]), e = FromHex(f[6]);
        const CLint xr = FromHex(f[7]), yr = FromHex(f[8]), w = FromHex(f[13]);
        const CMontgomery m(n);
        const bool xZero = x.IsZero(), yZero = y.IsZero(), eZero = e.IsZero();
        // Non-zero operands whose product vanishes modulo n give n.
        const std::string xy = (f[9] == "0" && !xZero && !yZero) ? f[0] : f[9];
        const std::string xe = (f[11] == "0" && !xZero && !eZero) ? f[0] : f[11];
        // got, want and names run in parallel, so a new entry needs its partner at the same index
        // in all three and a higher bound in the loop below. The last entry widens the exponent by
        // 70 zero bits, more than one 64-bit limb, and must give the unpadded result.
        const std::string got[] = {
            std::to_string(m.GetK()), Hex(m.GetRInverse()), Hex(m.GetRSquared()), Hex(m.ToMontgomery(x)),
            Hex(m.FromMontgomery(xr)), Hex(m.Multiply(xr, yr)), Hex(m.Power(xr, e)), Hex(m.PowerPublic(xr, e)),
            Hex(m.Inverse(x)), Hex(CModInt(m, x).Power(e).toLint()), Hex(m.MultiplyMod(x, y)),
            Hex(m.PowerSecret(w, e, e.BitLength())), Hex(m.MultiplySecret(x, w)),
            Hex(m.PowerSecret(x, e, e.BitLength() + 70))};
        const std::string want[] = {std::to_string(std::stoul(f[1], nullptr, 16)), f[2], f[3], f[7], f[4], xy,
                                    xe, xe, f[12], f[10], Hex(FromHex(f[4]) * y % n), f[14], f[15], f[10]};
        const char* names[] = {"k", "R^-1", "R^2", "ToMontgomery", "FromMontgomery", "Multiply", "Power",
                               "PowerPublic", "Inverse", "CModInt::Power", "MultiplyMod", "PowerSecret",
                               "MultiplySecret", "PowerSecret padded"};
        // Each mismatch is counted but only the first ten are printed; the check after the loop
        // sees the full count.
        for (int i = 0; i < 14; ++i)
            if (got[i] != want[i] && ++failures <= 10)
                ADD_FAILURE() << names[i] << " for n=" << f[0] << " x=" << f[4] << " e=" << f[6] << ": got "
                              << got[i] << ", want " << want[i];
    }
    EXPECT_EQ(failures, 0);
}

namespace
{
typedef unsigned long long u64;

// Rows of zeros, ones, all-ones limbs, the top and bottom bits, and random words.
std::vector<u64> RowOperand(unsigned count, int kind, unsigned seed)
{
    // The extra limb stays zero. It is part of the vector comparison, so a write past count by
    // only one of the two loops shows up.
    std::vector<u64> v(count + 1);
    // An xorshift state of zero would stay zero for ever; seed + 1 avoids that for seed 0.
    u64 x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (unsigned j = 0; j < count; ++j)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        switch (kind)
        {
        case 0: v[j] = 0; break;
        case 1: v[j] = j == 0 ? 1 : 0; break;
        case 2: v[j] = ~0ull; break;
        case 3: v[j] = j % 2 ? 1ull << 63 : 1; break;
        default: v[j] = x; break;
        }
    }
    return v;
}
} // namespace

// The row kernel that runs on the processor's carry chains gives the portable loop's limbs and
// carry for every length (its four- and eight-limb steps and the rest).
TEST(CMontgomeryTest, RowKernelMatchesThePortableLoop)
{
    const u64 multipliers[] = {0, 1, 2, ~0ull, 1ull << 63, 0x123456789ABCDEF1ull};
    // Lengths up to 41 cover the empty row, each remainder after steps of four and eight, and
    // repeated full steps: 41 is five eights and one limb.
    for (unsigned count = 0; count <= 41; ++count)
        for (int rowKind = 0; rowKind < 5; ++rowKind)
            for (int aKind = 0; aKind < 5; ++aKind)
                for (u64 b : multipliers)
                {
                    std::vector<u64> r1 = RowOperand(count, rowKind, count), r2 = r1;
                    const std::vector<u64> a = RowOperand(count, aKind, count + 100);
                    const u64 c1 = limbs::AddMulRow(r1.data(), a.data(), count, b);
                    const u64 c2 = limbs::AddMulRowPortable(r2.data(), a.data(), count, b);
                    ASSERT_EQ(c1, c2) << count << " " << rowKind << " " << aKind << " " << b;
                    ASSERT_EQ(r1, r2) << count << " " << rowKind << " " << aKind << " " << b;
                }
}

// Products and powers on the row kernel against plain big-integer arithmetic for moduli of
// whole and partial limbs, with the edge operands 0, 1, n - 1 and all-ones limbs.
TEST(CMontgomeryTest, ProductsAndPowersMatchPlainArithmetic)
{
    for (unsigned bits : {64u, 127u, 256u, 511u, 1024u, 1025u, 1536u, 2048u})
    {
        CLint n;
        n.Random(bits, true);
        // The top bit fixes the length of n at exactly bits, and bit 0 makes it odd; an even n
        // with an odd factor would give an empty context.
        n.SetBit(bits - 1, true);
        n.SetBit(0, true);
        const CMontgomery m(n);
        ASSERT_FALSE(m.IsEmpty());
        // 2^(bits-1) - 1 is below n, whose bit bits-1 is set, so the remainder leaves the run of
        // ones intact.
        CLint allOnes = CLint::PowerOfTwo(bits - 1) - CLint(1);
        std::vector<CLint> values = {CLint(0), CLint(1), n - CLint(1), allOnes % n};
        for (int i = 0; i < 4; ++i)
        {
            CLint x;
            x.Random(bits, false);
            values.push_back(x % n);
        }
        for (const CLint& a : values)
            for (const CLint& b : values)
            {
                EXPECT_EQ(m.MultiplyMod(a, b), (a * b) % n) << bits;
                EXPECT_EQ(m.MultiplySecret(a, b), (a * b) % n) << bits;
            }
        CLint e;
        e.Random(bits, false);
        for (const CLint& a : values)
        {
            // Square and multiply from the lowest bit: base holds a^(2^bit). For e = 5, binary
            // 101, expected takes a, skips a^2 and takes a^4.
            CLint expected(1), base(a);
            for (unsigned bit = 0; bit < e.BitLength(); ++bit)
            {
                if (e.TestBit(bit))
                    expected = (expected * base) % n;
                base = (base * base) % n;
            }
            // PowerSecret takes and returns ordinary residues, whereas PowerPublic works on
            // Montgomery forms and needs the conversions around it. The width given is bits, not
            // the length of e, which may be shorter.
            EXPECT_EQ(m.PowerSecret(a, e, bits), expected % n) << bits;
            EXPECT_EQ(m.FromMontgomery(m.PowerPublic(m.ToMontgomery(a), e)), expected % n) << bits;
        }
    }
}
