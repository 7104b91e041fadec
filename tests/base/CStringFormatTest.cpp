/*
 * Checks how CString turns text into numbers and numbers into text, and how it formats, fills
 * placeholders, pads and makes random text. Most tests walk a local table of inputs and expected
 * results, and print the input when a row fails. Results that are strings are turned into bytes by
 * Utf8 before the comparison. The tests are independent of each other; one of them switches the
 * locale through an object that lives until the end of its body.
 */
#include "common/base/CString.h"
#include "tests/base/LocaleScope.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

TEST(CStringFormat, TextToSignedIntegerFollowsTheStopAndRejectRules)
{
    // A full stop ends the number and keeps what came before it, so "12.x" gives 12. Another
    // foreign character rejects the whole text: "42 " and "4-2" give 0, not 42 or 4. A minus
    // counts only in first place. The last row is 2^64 + 1, which wraps to 1.
    struct
    {
        const char* text;
        long long expected;
    } cases[] = {
        {"42", 42},
        {"-42", -42},
        {"12.9", 12},
        {"-12.9", -12},
        {"12.x", 12},
        {"1,5", 0},
        {" 42", 0},
        {"42 ", 0},
        {"+42", 0},
        {"-", 0},
        {"", 0},
        {"-.5", 0},
        {"0", 0},
        {"007", 7},
        {"4-2", 0},
        {"--4", 0},
        {"9223372036854775807", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        // Overflow wraps in 64 bits.
        {"18446744073709551617", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.text).toInt64(), c.expected) << c.text;
}

TEST(CStringFormat, ToIntKeepsTheLowThirtyTwoBits)
{
    EXPECT_EQ(CString("42").toInt(), 42);
    EXPECT_EQ(CString("-42").toInt(), -42);
    // 4294967297 is 2^32 + 1, so the low 32 bits hold 1.
    EXPECT_EQ(CString("4294967297").toInt(), 1);
    // 2147483648 is 2^31; as a signed 32-bit pattern that is INT_MIN.
    EXPECT_EQ(CString("2147483648").toInt(), INT_MIN);
    EXPECT_EQ(CString("-1").toInt(), -1);
}

TEST(CStringFormat, TextToUnsignedIgnoresTheSignAndRejectsTheFullStop)
{
    // Unlike the signed form, a leading minus is skipped, so "-42" gives 42, and a full stop
    // rejects the text instead of ending it. 2^64 wraps to 0, so that result looks the same as a
    // rejected text.
    struct
    {
        const char* text;
        unsigned long long expected;
    } cases[] = {
        {"42", 42},
        {"-42", 42},
        {"12.9", 0},
        {"", 0},
        {"-", 0},
        {" 1", 0},
        {"+1", 0},
        {"18446744073709551615", ULLONG_MAX},
        {"18446744073709551616", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.text).toUInt64(), c.expected) << c.text;
    EXPECT_EQ(CString("4294967297").toUInt(), 1u);
    EXPECT_EQ(CString("-42").toUInt(), 42u);
}

TEST(CStringFormat, TextToDoubleTakesPointOrCommaAndSkipsSpaces)
{
    // Point and comma both work as the decimal mark, but a second mark of either kind rejects the
    // text, as in "1,234.5". Spaces may stand anywhere, even between sign and digits, while a tab
    // rejects. Exponents and a plus sign are not read.
    struct
    {
        const char* text;
        double expected;
    } cases[] = {
        {"3.25", 3.25},  {"3,25", 3.25},      {"-0.5", -0.5}, {" - 5", -5}, {".5", 0.5}, {"5.", 5},
        {"1 000", 1000}, {"1 234,5", 1234.5}, {"1,234.5", 0}, {"1.2.3", 0}, {"1e3", 0},  {"12-", 0},
        {"", 0},         {"+1", 0},           {"--1", 0},     {"\t1", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CString(c.text).toDouble(), c.expected) << c.text;
}

TEST(CStringFormat, ParseUInt64SkipsEveryNonDigit)
{
    // The digits are joined as if nothing stood between them: 1, 2 and 3 make 123.
    EXPECT_EQ(CString::ParseUInt64("1-2.3"), 123u);
    EXPECT_EQ(CString::ParseUInt64(""), 0u);
    EXPECT_EQ(CString::ParseUInt64(nullptr), 0u);
    EXPECT_EQ(CString::ParseUInt64("abc"), 0u);
    // The colons carry no meaning of time: the digits 001207 are read as the number 1207.
    EXPECT_EQ(CString::ParseUInt64("T=00:12:07"), 1207u);
}

TEST(CStringFormat, IntegersToTextMatchTheCLibrary)
{
    const long long values[] = {
        0, 1, -1, 7, -7, 10, 99, -100, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 1234567890123LL};
    for (long long v : values)
    {
        // The longest text is that of LLONG_MIN, 20 characters and a terminator, so 32 bytes are
        // enough.
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", v);
        EXPECT_EQ(Utf8(CString::fromInt64(v)), expected);
        // The range check keeps the cast from changing the value, so the same expected text serves
        // for fromInt.
        if (v >= INT_MIN && v <= INT_MAX)
        {
            EXPECT_EQ(Utf8(CString::fromInt(static_cast<int>(v))), expected);
        }
    }
    EXPECT_EQ(Utf8(CString::fromUInt(4294967295u)), "4294967295");
    EXPECT_EQ(Utf8(CString::fromUInt64(ULLONG_MAX)), "18446744073709551615");
    EXPECT_EQ(Utf8(CString::fromInt64(LLONG_MIN)), "-9223372036854775808");
}

TEST(CStringFormat, AssigningANumberReplacesTheText)
{
    CString s("old");
    // The type of the number picks the overload: int, unsigned, then the two 64-bit types with
    // values that need more than 32 bits. The assignment's own result is what gets compared.
    EXPECT_EQ(Utf8(s = -5), "-5");
    EXPECT_EQ(Utf8(s = 5u), "5");
    EXPECT_EQ(Utf8(s = -5000000000LL), "-5000000000");
    EXPECT_EQ(Utf8(s = 5000000000ULL), "5000000000");
}

TEST(CStringFormat, DoubleToTextTruncatesEveryDigit)
{
    // Digits are cut, not rounded: 2.999 with two decimals gives "2.99". The double nearest to 0.3
    // lies slightly below it, yet the text must be "0.30" and not "0.29". A cut value keeps its
    // minus, so -0.4 gives "-0", but negative zero has none. A negative count of decimals acts
    // like 0.
    struct
    {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {3.14159, 2, "3.14"},
        {-2.5, 0, "-2"},
        {-0.4, 0, "-0"},
        {0.3, 2, "0.30"},
        {0.7, 2, "0.70"},
        {7, 3, "7.000"},
        {2.999, 2, "2.99"},
        {0.5, 0, "0"},
        {1.5, 1, "1.5"},
        {12.345, 2, "12.34"},
        {-0.0, 2, "0.00"},
        {0, 0, "0"},
        {1e15, 1, "1000000000000000.0"},
        {3.5, -1, "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(CString::fromDouble(c.value, c.decimals)), c.expected) << c.value << " " << c.decimals;
}

TEST(CStringFormat, DoubleToTextOutsideSixtyFourBitsStaysDefined)
{
    // 1e20 is larger than 2^64, about 1.8e19, so its whole part cannot pass through a 64-bit
    // integer.
    EXPECT_EQ(Utf8(CString::fromDouble(1e20, 2)), "100000000000000000000.00");
    EXPECT_EQ(Utf8(CString::fromDouble(-1e20, 0)), "-100000000000000000000");
    // This is 2^64 exactly, the smallest whole number that no longer fits in 64 unsigned bits.
    EXPECT_EQ(Utf8(CString::fromDouble(18446744073709551616.0, 0)), "18446744073709551616");
    EXPECT_EQ(Utf8(CString::fromDouble(1.0 / 0.0, 2)), "inf");
    EXPECT_EQ(Utf8(CString::fromDouble(-1.0 / 0.0, 2)), "-inf");
    EXPECT_EQ(Utf8(CString::fromDouble(0.0 / 0.0, 2)), "nan");
}

TEST(CStringFormat, FormatFollowsPrintfAndDecodesUtf8)
{
    EXPECT_EQ(Utf8(CString::Format("%d ", 5)), "5 ");
    EXPECT_EQ(Utf8(CString::Format("%02d", 7)), "07");
    EXPECT_EQ(Utf8(CString::Format("%.2f", 3.14159)), "3.14");
    EXPECT_EQ(Utf8(CString::Format("Unsupported run type: %d", 12)), "Unsupported run type: 12");
    const CString accented = CString::Format("%s", "caf\xC3\xA9");
    // The text has five bytes, but the last two encode one code point, U+00E9, and Length counts
    // code points.
    EXPECT_EQ(accented.Length(), 4);
    EXPECT_EQ(accented.GetAt(3).Value(), 0xE9u);
    EXPECT_TRUE(CString::Format(nullptr).IsEmpty());
}

TEST(CStringFormat, NumbersKeepTheirPointUnderACommaLocale)
{
    const LocaleScope comma(kCommaLocale);
    // The test stops here without the locale, because under a point locale the checks below would
    // pass and prove nothing.
    ASSERT_TRUE(comma.active()) << kCommaLocale << " is missing (Debian package locales-all)";
    EXPECT_EQ(Utf8(CString::Format("%.2f", 2.5)), "2.50");
    // Each of %f, %g and %e writes a decimal mark by its own rules, so all three are tried.
    EXPECT_EQ(Utf8(CString::Format("%.3f;%g;%e", -1234.5, 0.25, 1.5)), "-1234.500;0.25;1.500000e+00");
    EXPECT_EQ(Utf8(CString::Format("%d", 1234567)), "1234567");
    EXPECT_EQ(Utf8(CString::fromDouble(2.75, 2)), "2.75");
    EXPECT_EQ(Utf8(CString::fromDouble(1e20, 1)), "100000000000000000000.0");
    EXPECT_DOUBLE_EQ(CString("2.50").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(CString("2,50").toDouble(), 2.5);
    EXPECT_EQ(CString("12.9").toInt(), 12);
    // The program's own locale is left as it was set.
    char text[16];
    // The comma expected here also proves that the comma locale was really in force during the
    // checks above.
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    EXPECT_EQ(std::string(text), "0,5");
}

TEST(CStringFormat, FormatCutsTextThatDoesNotFitItsBuffer)
{
    const std::string longText(5000, 'x');
    const CString cut = CString::Format("%s|%s", longText.c_str(), "end");
    // The 5000 letters alone exceed the limit of 1023, so "|end" is lost as well.
    EXPECT_EQ(cut.Length(), 1023);
    EXPECT_EQ(cut.GetAt(1022).Value(), static_cast<unsigned int>('x'));

    // 1023 is the longest text that comes through whole.
    const std::string fits(1023, 'y');
    EXPECT_EQ(CString::Format("%s", fits.c_str()).Length(), 1023);
}

TEST(CStringFormat, ArgFillsTheFirstPlaceholderOnly)
{
    EXPECT_EQ(Utf8(CString("Loop=%, Id=%").Arg(3).Arg(CString("x"))), "Loop=3, Id=x");
    // Without a placeholder the value is dropped and the text stays as it is.
    EXPECT_EQ(Utf8(CString("no placeholder").Arg(5)), "no placeholder");
    // A "%" inside an inserted text becomes the next placeholder.
    EXPECT_EQ(Utf8(CString("%").Arg(CString("50%")).Arg(CString("y"))), "50y");
    // A doubled "%" is no escape for a percent sign but two placeholders, filled by two calls.
    EXPECT_EQ(Utf8(CString("%%").Arg(1).Arg(2)), "12");
    EXPECT_EQ(Utf8(CString("a%b").Arg(CString())), "ab");
    EXPECT_EQ(Utf8(CString("[%]").Arg(-1)), "[-1]");
    EXPECT_EQ(Utf8(CString("[%]").Arg(4294967295u)), "[4294967295]");
    EXPECT_EQ(Utf8(CString("[%]").Arg(LLONG_MIN)), "[-9223372036854775808]");
    EXPECT_EQ(Utf8(CString("[%]").Arg(ULLONG_MAX)), "[18446744073709551615]");
    // The second argument is the number of decimals, and the digits are cut as in fromDouble.
    EXPECT_EQ(Utf8(CString("[%]").Arg(2.999, 2)), "[2.99]");
    EXPECT_EQ(Utf8(CString("Accept: Loop=%, Transponder=%, hitCount=%").Arg(1).Arg(CString("1234")).Arg(7)),
              "Accept: Loop=1, Transponder=1234, hitCount=7");
}

TEST(CStringFormat, ArgKeepsNullCodePointsAroundThePlaceholder)
{
    // The text is built by code points, since a literal would end at its first null.
    CString s;
    s += 0u;
    s += static_cast<unsigned int>('%');
    s += 0u;
    const CString filled = s.Arg(CString("x"));
    ASSERT_EQ(filled.Length(), 3);
    EXPECT_EQ(filled.GetAt(0).Value(), 0u);
    EXPECT_EQ(filled.GetAt(1).Value(), static_cast<unsigned int>('x'));
    EXPECT_EQ(filled.GetAt(2).Value(), 0u);
}

TEST(CStringFormat, PaddingAndRepetitionCountCodePoints)
{
    // The table shows that none, a default CChar, adds nothing when repeated or used as padding.
    // Center puts the odd spare place on the right: "ab" in width 5 has three spare places, one
    // left and two right. Widths count code points, so the two-byte letter padded to 3 gets two
    // dots.
    const CChar dash('-'), zero('0'), dot('.'), star('*'), none;
    struct
    {
        CString result;
        const char* expected;
    } cases[] = {
        {CString::Repeat(dash, 3), "---"},        {CString::Repeat(dash, 0), ""},
        {CString::Repeat(dash, -2), ""},          {CString::Repeat(none, 3), ""},
        {CString("7").PadLeft(zero, 2), "07"},    {CString("ab").PadRight(dot, 5), "ab..."},
        {CString("ab").Center(star, 5), "*ab**"}, {CString("ab").Center(star, 6), "**ab**"},
        {CString("abc").PadLeft(zero, 2), "abc"}, {CString("abc").PadRight(zero, -1), "abc"},
        {CString("abc").Center(zero, 3), "abc"},  {CString("\xC3\xA9").PadLeft(dot, 3), "..\xC3\xA9"},
        {CString("x").PadLeft(none, 4), "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(c.result), c.expected);
}

TEST(CStringFormat, RandomTextUsesOnlyItsAlphabet)
{
    CString id("previous");
    EXPECT_EQ(id.Random(20, false).Length(), 20);
    // The limit of 128 allows ASCII only, whatever else IsAlnum may accept.
    for (int i = 0; i < id.Length(); i++)
        EXPECT_TRUE(id.GetAt(i).IsAlnum() && id.GetAt(i).Value() < 128) << i;

    CString digits;
    digits.Random(400, true);
    ASSERT_EQ(digits.Length(), 400);
    // One flag for each digit, so that a generator which never draws some digit is noticed.
    bool seen[10] = {};
    for (int i = 0; i < digits.Length(); i++)
    {
        ASSERT_TRUE(digits.GetAt(i).IsDigit());
        seen[digits.GetAt(i).Value() - '0'] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s); // 400 draws leave a digit out with odds below 1e-17

    // The string still holds 20 characters here, so a count of 0 has to clear it, not leave it
    // alone.
    EXPECT_TRUE(id.Random(0, false).IsEmpty());
    EXPECT_TRUE(id.Random(-3, true).IsEmpty());
}
