/*
 * Checks the big integer class in two ways: thousands of random cases from a Python script,
 * compared as text, and small tables of edge cases with their answers. The numbers behave as a
 * magnitude in 32-bit words, least significant first, with a separate sign, which explains much of
 * what is pinned here: bit operations, shifts and single steps act on the magnitude, and a trimmed
 * zero has no words and no sign. In the script tests each line names an operation, its operands
 * and its results, and the code builds the same result text from its own answers.
 */
#include "common/crypto/CLint.h"

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Signed hex as the reference script writes it ("-1f", "0"); leading zero digits give top zero
// words.
CLint FromSignedHex(const std::string& text)
{
    const bool negative = !text.empty() && text[0] == '-';
    CByteArray bytes;
    bytes.SetHex(CString(text.c_str() + (negative ? 1 : 0)));
    CLint value(bytes, false);
    value.SetNegative(negative);
    return value;
}

std::string ToSignedHex(const CLint& value)
{
    std::string digits = value.toHex(true, 0).c_str();
    // Zeros are stripped so that width doesn't count, and the sign comes from the flag: a zero
    // marked negative would print as "-0" and fail the comparison. -31 gives "1f" and then "-1f".
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    return (value.IsNegative() ? "-" : "") + digits;
}

std::string Bytes(const CByteArray& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned k = 0; k < bytes.count; ++k)
    {
        std::snprintf(digits, sizeof digits, "%s%02x", k ? " " : "", bytes.data[k]);
        text += digits;
    }
    return text;
}

CByteArray Hex(const char* text)
{
    CByteArray bytes;
    bytes.SetHex(CString(text));
    return bytes;
}

std::vector<std::string> RunReference(int seed, const char* mode = "")
{
    const std::string command =
        "/usr/bin/python3 " LW_TEST_DATA_DIR "/lint_reference.py " + std::to_string(seed) + " " + mode;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string line;
    char buffer[65536];
    // A line longer than the buffer arrives in pieces, which are joined until the newline comes.
    while (std::fgets(buffer, sizeof buffer, pipe))
    {
        line += buffer;
        if (!line.empty() && line.back() == '\n')
        {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    pclose(pipe);
    return lines;
}
} // namespace

TEST(CLintTest, AgreesWithPythonIntegersOnRandomOperands)
{
    const std::vector<std::string> cases = RunReference(20240501);
    // A script that fails to run gives no lines, and without this count the loop would pass on
    // nothing.
    ASSERT_EQ(cases.size(), 10000u) << "python3 did not produce the reference cases";
    int failures = 0;
    for (const std::string& line : cases)
    {
        std::istringstream in(line);
        std::string op, a, b, r1, r2;
        in >> op >> a >> b >> r1 >> r2;
        std::string got, want = r1;
        if (op == "add")
            got = ToSignedHex(FromSignedHex(a) + FromSignedHex(b));
        else if (op == "sub")
            got = ToSignedHex(FromSignedHex(a) - FromSignedHex(b));
        else if (op == "mul")
            got = ToSignedHex(FromSignedHex(a) * FromSignedHex(b));
        else if (op == "divmod")
        {
            const CLint x = FromSignedHex(a), y = FromSignedHex(b);
            // The in-place division and remainder, against the free forms.
            CLint q(x), r(x);
            q /= y;
            r %= y;
            got = ToSignedHex(x / y) + " " + ToSignedHex(x % y) + " " + ToSignedHex(q) + " " +
                  ToSignedHex(r);
            want = r1 + " " + r2 + " " + r1 + " " + r2;
        }
        else if (op == "shl" || op == "shr")
        {
            const unsigned n = unsigned(std::stoul(b));
            CLint x = FromSignedHex(a);
            if (op == "shl")
                x <<= n;
            else
                x >>= n;
            got = ToSignedHex(x);
        }
        else if (op == "cmp")
        {
            const CLint x = FromSignedHex(a), y = FromSignedHex(b);
            const int c = x.Compare(y, true);
            // Joins the number and the operators that hold, so one string tests seven answers: a
            // smaller x gives "-1 lt le ne".
            got = std::to_string(c) + (x < y ? " lt" : "") + (x > y ? " gt" : "") +
                  (x <= y ? " le" : "") + (x >= y ? " ge" : "") + (x == y ? " eq" : "") +
                  (x != y ? " ne" : "");
            const int w = std::stoi(r1, nullptr, 16);
            want = std::to_string(w) + (w < 0 ? " lt" : "") + (w > 0 ? " gt" : "") +
                   (w <= 0 ? " le" : "") + (w >= 0 ? " ge" : "") + (w == 0 ? " eq" : "") +
                   (w != 0 ? " ne" : "");
        }
        else if (op == "dec")
        {
            CLint x;
            x.FromDecimal(CString(a.c_str()));
            got = ToSignedHex(x);
        }
        else
        {
            ADD_FAILURE() << "unknown case " << line.substr(0, 80);
            continue;
        }
        // The && raises the count only on a mismatch, and goes on counting after the first five
        // have been printed.
        if (got != want && ++failures <= 5)
            ADD_FAILURE() << op << " " << a.substr(0, 60) << " " << b.substr(0, 60)
                          << "\n  got  " << got.substr(0, 200) << "\n  want " << want.substr(0, 200);
    }
    EXPECT_EQ(failures, 0);
}

// "." stands for an empty byte string or text in the reference lines.
std::string Shown(const std::string& hex)
{
    // The stream reader skips blanks, so an empty field would vanish and shift the later ones by
    // one place.
    return hex.empty() ? "." : hex;
}

std::string HexOf(const CByteArray& bytes)
{
    return Shown(bytes.toHex(false, false, false, false, 0).toString().c_str());
}

TEST(CLintTest, AgreesWithPythonOnInversesBitwiseOperatorsAndByteForms)
{
    const std::vector<std::string> cases = RunReference(20240502, "more");
    ASSERT_EQ(cases.size(), 4400u) << "python3 did not produce the reference cases";
    int failures = 0;
    for (const std::string& line : cases)
    {
        std::istringstream in(line);
        std::string op, a;
        in >> op >> a;
        const CLint x = FromSignedHex(a);
        std::string got, want;
        if (op == "inv")
        {
            std::string m;
            in >> m >> want;
            got = ToSignedHex(x.ModInverse(FromSignedHex(m)));
        }
        else if (op == "and" || op == "or" || op == "xor")
        {
            std::string b;
            in >> b >> want;
            const CLint y = FromSignedHex(b);
            CLint inPlace(x);
            if (op == "and")
                inPlace &= y;
            else if (op == "or")
                inPlace |= y;
            else
                inPlace ^= y;
            const CLint free = op == "and" ? (x & y) : op == "or" ? (x | y) : (x ^ y);
            got = ToSignedHex(free) + " " + ToSignedHex(inPlace);
            want += " " + want;
        }
        else if (op == "sbytes")
        {
            in >> want;
            const CByteArray bytes = x.toSignedBytes();
            got = HexOf(bytes) + (CLint(bytes, true) == x ? "" : " reads back differently");
        }
        else if (op == "bytes")
        {
            unsigned minBits = 0, minBytes = 0;
            std::string be, le, hexBe, hexLe;
            in >> minBits >> minBytes >> be >> le >> hexBe >> hexLe;
            // Starts with old content to show that the call replaces it, even when the number
            // needs fewer than three bytes.
            CByteArray out = Hex("ff ff ff");
            const unsigned n = x.toByteArray(out, false, minBits);
            got = HexOf(x.toByteArray(true, minBits)) + " " + HexOf(out) + " " +
                  std::to_string(n) + " " + Shown(x.toHex(true, minBytes).c_str()) + " " +
                  Shown(x.toHex(false, minBytes).c_str());
            want = be + " " + le + " " + std::to_string(le == "." ? 0 : le.size() / 2) + " " +
                   hexBe + " " + hexLe;
        }
        else if (op == "low")
        {
            std::string u64, i32;
            in >> u64 >> i32;
            got = std::to_string(x.toUInt64()) + " " + std::to_string(x.toInt()) + " " +
                  std::to_string(x.toUInt());
            want = u64 + " " + i32 + " " + std::to_string(std::stoull(u64) & 0xFFFFFFFFull);
        }
        else
        {
            ADD_FAILURE() << "unknown case " << line.substr(0, 80);
            continue;
        }
        if (got != want && ++failures <= 5)
        {
            // The fields that differ, each cut short.
            std::istringstream g(got), w(want);
            std::string gf, wf, report;
            for (int field = 0; w >> wf; ++field)
                if (!(g >> gf) || gf != wf)
                    report += "\n  field " + std::to_string(field) + " got " + gf.substr(0, 80) +
                              " want " + wf.substr(0, 80);
            ADD_FAILURE() << op << " " << a.substr(0, 60) << report;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(CLintTest, BuildsWordsFromMachineIntegers)
{
    EXPECT_EQ(CLint(0LL).WordCount(), 0u);
    // -1 is stored as the magnitude 1 with the sign flag, not as a word of ones.
    const CLint minusOne(-1LL);
    EXPECT_EQ(minusOne.WordCount(), 1u);
    EXPECT_EQ(minusOne.Word(0), 1u);
    EXPECT_TRUE(minusOne.IsNegative());
    // The lowest 64-bit value has no positive counterpart in long long, so its magnitude 2^63 must
    // be formed unsigned.
    const CLint most(static_cast<long long>(0x8000000000000000ULL));
    ASSERT_EQ(most.WordCount(), 2u);
    EXPECT_EQ(most.Word(0), 0u);
    EXPECT_EQ(most.Word(1), 0x80000000u);
    EXPECT_TRUE(most.IsNegative());

    CLint high;
    high = 0x500000000ULL;
    ASSERT_EQ(high.WordCount(), 2u);
    EXPECT_EQ(high.Word(0), 0u);
    EXPECT_EQ(high.Word(1), 5u);
    high = 0ULL;
    EXPECT_EQ(high.WordCount(), 0u);
}

TEST(CLintTest, CancelledSumsAreZeroWhateverTheirFlag)
{
    // With sign and magnitude stored apart, a sum such as -5 + 5 could keep a minus on zero, and
    // then zero < 0 might hold.
    const CLint cases[] = {CLint(-5) + CLint(5), CLint(-5) - CLint(-5), CLint(5) - CLint(5)};
    for (const CLint& zero : cases)
    {
        EXPECT_TRUE(zero.IsZero());
        EXPECT_FALSE(zero.IsNegative());
        EXPECT_TRUE(zero == CLint(0));
        EXPECT_FALSE(zero < CLint(0));
        EXPECT_FALSE(zero > CLint(0));
    }
}

TEST(CLintTest, DividesTowardZeroAndGivesZeroForZeroDivisor)
{
    // The quotient drops its fraction and the remainder takes the dividend's sign: -7 / 2 is -3
    // with -1 left. A zero divisor gives 0 for both instead of stopping, so callers must rule it
    // out themselves if 0 could be taken for an answer.
    struct
    {
        long long a, b, q, r;
    } const cases[] = {
        {7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {7, 0, 0, 0}, {0, 3, 0, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(CLint(c.a) / CLint(c.b) == CLint(c.q)) << c.a << " / " << c.b;
        EXPECT_TRUE(CLint(c.a) % CLint(c.b) == CLint(c.r)) << c.a << " % " << c.b;
        CLint q(c.a), r(c.a);
        q /= CLint(c.b);
        r %= CLint(c.b);
        EXPECT_EQ(q.toInt(), c.q);
        EXPECT_EQ(r.toInt(), c.r);
    }
}

TEST(CLintTest, DivideKeepsRemainderUntouchedForZeroOperands)
{
    CLint q(12), rest(99);
    // With a zero divisor the quotient becomes 0 while rest keeps its 99, so rest can't be read as
    // a result then.
    q.Divide(CLint(0), rest);
    EXPECT_TRUE(q.IsZero());
    EXPECT_EQ(rest.toInt(), 99);
    CLint r(17), out;
    // Remainder uses up the object: 17 becomes 0 and the 2 goes to out.
    r.Remainder(CLint(5), out);
    EXPECT_TRUE(r.IsZero());
    EXPECT_EQ(out.toInt(), 2);
}

TEST(CLintTest, OperatesOnItself)
{
    // Both operands are one object here, so an operation that wrote its result while still reading
    // its input would show wrong values: 2^100 squared must be exactly 2^200.
    CLint a(123456789);
    a += a;
    EXPECT_EQ(a.toInt(), 246913578);
    a -= a;
    EXPECT_TRUE(a.IsZero());
    CLint b(1);
    b <<= 100;
    b *= b;
    EXPECT_TRUE(b == CLint::PowerOfTwo(200));
    b /= b;
    EXPECT_EQ(b.toInt(), 1);
    CLint c(-9);
    c %= c;
    EXPECT_TRUE(c.IsZero());
}

TEST(CLintTest, LeadingZeroBytesGiveTopZeroWordsThatCountAsNothing)
{
    // Five bytes take two words, the upper one zero. Comparison, BitLength and the byte form
    // ignore it, but WordCount still counts it until Normalize trims.
    const CLint one(Hex("00 00 00 00 01"), false);
    EXPECT_EQ(one.WordCount(), 2u);
    EXPECT_TRUE(one == CLint(1));
    EXPECT_EQ(one.BitLength(), 1u);
    EXPECT_EQ(Bytes(one.toByteArray(true, 0)), "01");
    CLint trimmed(one);
    EXPECT_EQ(trimmed.Normalize(), 1u);
}

TEST(CLintTest, WritesMagnitudeBytes)
{
    // minBits rounds up to whole bytes, so 9 asks for two, and zero with no minimum gives no bytes
    // at all. The sign is lost: -258 writes as 01 02.
    struct
    {
        long long value;
        bool bigEndian;
        unsigned minBits;
        const char* bytes;
    } const cases[] = {
        {1, true, 32, "00 00 00 01"}, {1, false, 32, "01 00 00 00"}, {0, true, 0, ""},
        {0, true, 9, "00 00"},        {-258, true, 0, "01 02"},      {258, false, 0, "02 01"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Bytes(CLint(c.value).toByteArray(c.bigEndian, c.minBits)), c.bytes) << c.value;
        CByteArray out = Hex("ff ff ff ff ff ff");
        // EXPECT_EQ holds out.count by reference, so it is read after the call has filled out.
        EXPECT_EQ(CLint(c.value).toByteArray(out, c.bigEndian, c.minBits), out.count);
        EXPECT_EQ(Bytes(out), c.bytes);
    }
}

TEST(CLintTest, WritesHexText)
{
    EXPECT_EQ(std::string(CLint(0).toHex(true, 0).c_str()), "");
    EXPECT_EQ(std::string(CLint(255).toHex(true, 0).c_str()), "ff");
    // The minimum counts bytes, not digits, and little-endian order swaps whole bytes: 0x1234
    // becomes 3412, not 4321.
    EXPECT_EQ(std::string(CLint(255).toHex(true, 2).c_str()), "00ff");
    EXPECT_EQ(std::string(CLint(255).toHex(false, 2).c_str()), "ff00");
    EXPECT_EQ(std::string(CLint(0x1234).toHex(false, 0).c_str()), "3412");
}

TEST(CLintDeathTest, HexTextTooLongForAnArrayIsFatalRatherThanWrittenPastTheBuffer)
{
    // Twice 2^31 digits do not fit a 32-bit count; they must not wrap round to a tiny buffer.
    // The array's limit aborts; a write past the buffer would end another way (a fault, or the
    // address checker's exit).
    EXPECT_EXIT(CLint(255).toHex(true, 0x80000000u), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(CLint(255).toHex(false, 0xFFFFFFFFu), testing::KilledBySignal(SIGABRT), "");
}

TEST(CLintTest, SignedBytesRoundTripThroughTwosComplement)
{
    // The shortest two's complement form. A positive number whose top bit is set needs a zero
    // byte, as 80 alone would read as -128, and so 128 is 00 80; in the same way -129 needs ff in
    // front of 7f.
    struct
    {
        long long value;
        const char* bytes;
    } const cases[] = {
        {0, "00"},     {127, "7f"},     {128, "00 80"},  {-1, "ff"},       {-128, "80"},
        {-129, "ff 7f"}, {-256, "ff 00"}, {-32768, "80 00"}, {-32769, "ff 7f ff"}, {65535, "00 ff ff"},
    };
    for (const auto& c : cases)
    {
        const CByteArray bytes = CLint(c.value).toSignedBytes();
        EXPECT_EQ(Bytes(bytes), c.bytes) << c.value;
        EXPECT_TRUE(CLint(bytes, true) == CLint(c.value)) << c.value;
    }
}

TEST(CLintTest, ReadsTwosComplementOnlyWhenAsked)
{
    // The flag decides how a set top bit is read: ff gives 255 without it, while ff ff gives -1
    // with it. No bytes at all read as zero.
    EXPECT_TRUE(CLint(Hex("ff ff"), true) == CLint(-1));
    EXPECT_TRUE(CLint(Hex("80"), true) == CLint(-128));
    EXPECT_TRUE(CLint(CByteArray(), true).IsZero());
    EXPECT_TRUE(CLint(Hex("ff"), false) == CLint(255));
    EXPECT_TRUE(CLint(Hex("00 ff"), true) == CLint(255));
}

TEST(CLintTest, ModularInverseGivesGcdMultiplier)
{
    // A result isn't proof of an inverse: 4 and 6 share the factor 2, and the answer 5 gives 4 * 5
    // = 20, which is 2 modulo 6. Callers that need a true inverse must know that the gcd is 1. For
    // 3 and 7, 3 * 5 = 15 is 1 modulo 7.
    struct
    {
        long long a, m, x;
    } const cases[] = {{3, 7, 5}, {0, 7, 0}, {4, 6, 5}, {17, 3120, 2753}};
    for (const auto& c : cases)
        EXPECT_EQ(CLint(c.a).ModInverse(CLint(c.m)).toInt(), c.x) << c.a << " mod " << c.m;
}

TEST(CLintTest, ReadsDecimalDigits)
{
    CLint x;
    EXPECT_EQ(x.FromDecimal(CString("0042")).toInt(), 42);
    EXPECT_TRUE(x.FromDecimal(CString("")).IsZero());
    EXPECT_EQ(x.FromDecimal(CString("18446744073709551616")).toHex(true, 0), CString("010000000000000000"));
}

TEST(CLintTest, SingleBitsAndBytes)
{
    CLint zero;
    // Bits and bytes beyond the stored words read as zero, and clearing a bit there leaves the
    // number zero.
    EXPECT_FALSE(zero.TestBit(1000));
    zero.SetBit(100, false);
    EXPECT_TRUE(zero.IsZero());
    const CLint power = CLint::PowerOfTwo(255);
    EXPECT_EQ(power.WordCount(), 8u);
    // Bit 255 is bit 31 of word 7, since 255 = 7 * 32 + 31.
    EXPECT_EQ(power.Word(7), 0x80000000u);
    EXPECT_TRUE(power.TestBit(255));
    EXPECT_FALSE(power.TestBit(254));
    EXPECT_TRUE(power.HighBitSet());
    EXPECT_EQ(power.ByteLength(), 32u);
    CLint x;
    x.SetByte(5, 0xAB);
    EXPECT_EQ(x.GetByte(5), 0xAB);
    EXPECT_EQ(x.GetByte(100), 0);
    EXPECT_EQ(x.toUInt64(), 0xAB0000000000ULL);
    EXPECT_TRUE(CLint(6).IsEven());
    EXPECT_TRUE(CLint(0).IsEven());
    EXPECT_TRUE(CLint(-7).IsOdd());
}

TEST(CLintTest, StepsOnTheMagnitude)
{
    // The steps go by distance from zero: ++ takes -5 to -6 and -- brings it back. Zero has
    // nothing to take away and stays.
    CLint zero;
    --zero;
    EXPECT_TRUE(zero.IsZero());
    CLint minusFive(-5);
    EXPECT_EQ((++minusFive).toInt(), -6);
    EXPECT_EQ((minusFive--).toInt(), -5);
    CLint carry(0xFFFFFFFFLL);
    ++carry;
    EXPECT_EQ(carry.toUInt64(), 0x100000000ULL);
}

TEST(CLintTest, ReadsMachineIntegersFromLowBits)
{
    CLint big = CLint::PowerOfTwo(64) + CLint(5);
    EXPECT_EQ(big.toUInt64(), 5u);
    EXPECT_EQ(CLint(-1).toInt(), -1);
    // toInt applies the sign but toUInt gives the magnitude, so -1 reads as 1 and not 0xFFFFFFFF.
    EXPECT_EQ(CLint(-1).toUInt(), 1u);
    EXPECT_EQ(CLint(-0x80000000LL).toInt(), int(0x80000000u));
}

TEST(CLintTest, SingleBitShiftsCarryAndTrim)
{
    CLint x(0x80000000LL);
    x.ShiftLeftOne();
    EXPECT_EQ(x.WordCount(), 2u);
    EXPECT_EQ(x.toUInt64(), 0x100000000ULL);
    // The returned value is the bit shifted out: 0 here, 1 for the 3 below.
    EXPECT_FALSE(x.ShiftRightOne());
    EXPECT_EQ(x.WordCount(), 1u);
    CLint three(3);
    EXPECT_TRUE(three.ShiftRightOne());
    EXPECT_EQ(three.toInt(), 1);
    EXPECT_TRUE((CLint(0) << 40).IsZero());
    EXPECT_EQ((CLint(-3) << 2).toInt(), -12);
    // Shifting the magnitude 13 gives 3, hence -3; a built-in arithmetic shift would round down to
    // -4.
    EXPECT_EQ((CLint(-13) >> 2).toInt(), -3);
}

TEST(CLintTest, CombinesMagnitudesBitwiseWithLeftSign)
{
    const CLint a(Hex("ff 00 ff 00 ff"), false);
    const CLint b(0x0F0F);
    EXPECT_EQ((a & b).toUInt64(), 0x000Fu);
    EXPECT_EQ((a | b).toUInt64(), 0xFF00FF0FFFULL);
    EXPECT_EQ((a ^ a).WordCount(), 0u);
    // 6 & 3 is 2, and the left operand's minus is put on it.
    EXPECT_EQ((CLint(-6) & CLint(3)).toInt(), -2);
}

TEST(CLintTest, RandomValuesStayBelowTheirBitCount)
{
    for (unsigned bits : {0u, 1u, 7u, 8u, 13u, 64u, 521u})
    {
        for (int i = 0; i < 20; ++i)
        {
            CLint x;
            x.Random(bits, i % 2 == 0);
            EXPECT_LE(x.BitLength(), bits);
            EXPECT_FALSE(x.IsNegative());
        }
    }
    CLint y;
    y.Random(256, true);
    // The flag asks for bytes without zeros. Plain random bytes would hold a zero in about one of
    // eight such numbers, so this loop would fail often without it.
    for (unsigned k = 0; k < 32; ++k)
        EXPECT_NE(y.GetByte(k), 0) << k;
}
