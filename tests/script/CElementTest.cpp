/*
 * Pins down the script element, which is a token kind, a run of bytes and a sign flag. The tests
 * go through construction and assignment, equality, text output, conversion to numbers, and
 * ordering. Integers are stored as big-endian magnitudes with the sign kept apart, while text is
 * stored as its raw bytes. Equality and order follow different rules, so two elements that are
 * equal need not be neighbours in the order.
 */
#include "common/base/CStream.h"
#include "common/crypto/CLint.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// With decorated set, the text carries the marks of its kind, such as the $ of a variable or the
// quotes of a string; without it, the bare value is given.
std::string Text(const CElement& e, bool decorated) { return e.toString(decorated).c_str(); }
CByteArray Bytes(std::initializer_list<int> list)
{
    CByteArray out;
    for (int b : list)
        out.Append(static_cast<unsigned char>(b), 1);
    return out;
}
} // namespace

TEST(CElementTest, NegativeIntIsMagnitudeWithSignFlag)
{
    const CElement e(-5);
    EXPECT_EQ(e.GetType(), CTokens::INTEGER);
    EXPECT_TRUE(e.IsNegative());
    EXPECT_TRUE(e.Bytes() == Bytes({5}));
    EXPECT_EQ(Text(e, true), "-5");
    EXPECT_EQ(Text(e, false), "-5");
    EXPECT_EQ(e.toInt64(), -5);
    // The sign is compared before the bytes. Zero has no bytes at all and would otherwise come
    // before the one-byte 5.
    EXPECT_TRUE(e < CElement(0));
    EXPECT_TRUE(e < CElement("a", CTokens::LABEL));
    EXPECT_FALSE(CElement(0) < e);
}

TEST(CElementTest, ZeroHasNoBytesAndIntegersCompareByValue)
{
    const CElement zero(0);
    // Zero is an empty magnitude, so a length of 0 does not mean that a number is missing; the
    // kind has to be looked at.
    EXPECT_EQ(zero.Length(), 0u);
    EXPECT_EQ(Text(zero, true), "0");
    // Leading zero bytes do not count in the comparison of integers: 00 05 and 05 are both five.
    EXPECT_TRUE(CElement(Bytes({0, 5}), CTokens::INTEGER) == CElement(Bytes({5}), CTokens::INTEGER));
    EXPECT_FALSE(CElement(5) == CElement(-5));
    EXPECT_TRUE(CElement(5) != CElement(-5));
}

TEST(CElementTest, ConstructorsStoreKindAndBytes)
{
    EXPECT_EQ(CElement().GetType(), CTokens::UNKNOWN);
    // The casts select the constructor. A null element or node gives UNKNOWN, while null text
    // keeps the requested kind and simply has no bytes.
    EXPECT_EQ(CElement(static_cast<const CElement*>(nullptr)).GetType(), CTokens::UNKNOWN);
    EXPECT_EQ(CElement(static_cast<const CElementNode*>(nullptr)).GetType(), CTokens::UNKNOWN);
    EXPECT_EQ(CElement(static_cast<const char*>(nullptr), CTokens::LABEL).Length(), 0u);
    const CString s("h\xC3\xA9");
    EXPECT_EQ(CElement(&s).GetType(), CTokens::STRING);
    // Length counts bytes, not characters: the accented letter takes two bytes in UTF-8, which
    // makes three with the h.
    EXPECT_EQ(CElement(&s).Length(), 3u);
    EXPECT_EQ(CElement(static_cast<const CString*>(nullptr)).Length(), 0u);
    CStream stream;
    stream.WriteByte(1);
    stream.WriteByte(2);
    EXPECT_EQ(CElement(stream).GetType(), CTokens::BINARY);
    EXPECT_TRUE(CElement(stream).Bytes() == Bytes({1, 2}));
    const CElement c(static_cast<char>(0x90));
    EXPECT_EQ(c.GetType(), CTokens::STRING);
    // The flag follows the sign of the char. As a signed 8-bit value 0x90 is -112, so this check
    // relies on a platform where plain char is signed.
    EXPECT_TRUE(c.IsNegative());
    EXPECT_EQ(CElement(static_cast<unsigned char>(7)).GetType(), CTokens::UNSIGNED);
    // Numbers are stored with the high byte first and without leading zeros: 0x1234 gives 12 34,
    // and both 0x100 and the magnitude of -256 give 01 00.
    EXPECT_TRUE(CElement(0x1234u).Bytes() == Bytes({0x12, 0x34}));
    EXPECT_TRUE(CElement(static_cast<unsigned long long>(0x100)).Bytes() == Bytes({1, 0}));
    EXPECT_TRUE(CElement(static_cast<short>(-256)).Bytes() == Bytes({1, 0}));
    CElementNode node(CElement("x", CTokens::VARIABLE));
    EXPECT_TRUE(CElement(node).SameTypeAndBytes(CElement("x", CTokens::VARIABLE)));
}

TEST(CElementTest, AssignmentsFollowTheirRules)
{
    // Starts out negative so that the assignments below show which of them touch the sign flag.
    CElement e(-3);
    e = CString("ab");
    EXPECT_EQ(e.GetType(), CTokens::STRING);
    EXPECT_TRUE(e.IsNegative()); // the sign flag stays
    e = CByteArray("xy", 2);
    EXPECT_EQ(e.GetType(), CTokens::BINARY);
    e = static_cast<long long>(-300);
    EXPECT_EQ(e.GetType(), CTokens::INTEGER);
    EXPECT_TRUE(e.IsNegative());
    // 300 is 0x012C, so the magnitude takes two bytes, and the minus lives in the flag alone.
    EXPECT_TRUE(e.Bytes() == Bytes({1, 0x2C}));
    e = static_cast<long long>(7);
    EXPECT_FALSE(e.IsNegative());
    // Assigning a kind relabels the element and leaves the byte 7 in place.
    e = CTokens::UNSIGNED;
    EXPECT_EQ(e.GetType(), CTokens::UNSIGNED);
    EXPECT_TRUE(e.Bytes() == Bytes({7}));
}

TEST(CElementTest, LabelMatchesKeywordKindsByItsText)
{
    EXPECT_EQ(CElement("sequence", CTokens::LABEL).KeywordType(), CTokens::UNKNOWN);
    // A LABEL is matched by its text against the name of the keyword kind, so the bytes 1, 2 of
    // the other side play no part. The next line checks the same pair in the opposite direction.
    EXPECT_TRUE(CElement("SEQUENCE", CTokens::LABEL) == CElement(Bytes({1, 2}), CTokens::DER_SEQUENCE));
    EXPECT_TRUE(CElement(Bytes({1, 2}), CTokens::DER_SEQUENCE) == CElement("SEQUENCE", CTokens::LABEL));
    EXPECT_EQ(CElement("BOOLEAN", CTokens::LABEL).KeywordType(), CTokens::DER_BOOLEAN);
    EXPECT_EQ(CElement("LABEL", CTokens::LABEL).KeywordType(), CTokens::XML_DATA);
    EXPECT_EQ(CElement("UniversalStrin", CTokens::LABEL).KeywordType(), CTokens::DER_UniversalString);
    EXPECT_EQ(CElement("UniversalString", CTokens::LABEL).KeywordType(), CTokens::UNKNOWN);
    // Quoted text gets no keyword treatment, so a STRING that reads SEQUENCE stays ordinary text.
    EXPECT_FALSE(CElement("SEQUENCE", CTokens::STRING) == CElement(CTokens::DER_SEQUENCE));
    EXPECT_TRUE(CElement("a", CTokens::LABEL) == CElement("a", CTokens::STRING));
    // Equality is not transitive: an EXPRESSION equals a LABEL and a LABEL equals a STRING, yet
    // the EXPRESSION does not equal the STRING. Code must not infer one match from two others.
    EXPECT_TRUE(CElement("a", CTokens::EXPRESSION) == CElement("a", CTokens::LABEL));
    EXPECT_FALSE(CElement("a", CTokens::STRING) == CElement("a", CTokens::EXPRESSION));
    // Comparing with a C string goes by the bytes and the full length, so the prefix "ab" does not
    // match.
    EXPECT_TRUE(CElement("abc", CTokens::BINARY) == "abc");
    EXPECT_FALSE(CElement("abc", CTokens::BINARY) == "ab");
    EXPECT_TRUE(CElement() == "");
}

TEST(CElementTest, TextForms)
{
    struct Case
    {
        CElement element;
        const char* decorated;
        const char* plain;
    };
    // The element holds the three decoded bytes; the Base64 text is made on output, ABC becoming
    // QUJD.
    CElement b64(CByteArray("ABC", 3), CTokens::BASE64);
    // A BOOLEAN goes by whether it has bytes, not by their value: a single zero byte prints TRUE
    // and no bytes print FALSE. Kinds without a text form print UNIDENTIFIED TOKEN in both
    // columns.
    const Case cases[] = {
        {CElement(), "", ""},
        {CElement("x", CTokens::VARIABLE), "$x", "x"},
        {CElement("a\"b", CTokens::STRING), "\"a\"b\"", "a\"b"},
        {CElement("t", CTokens::ASTRING), "'t'", "t"},
        {CElement("p", CTokens::POINTER), "*p", "p"},
        {CElement("r", CTokens::REFERENCE), "&r", "r"},
        {CElement(Bytes({0}), CTokens::BOOLEAN), "TRUE", "TRUE"},
        {CElement(CTokens::BOOLEAN), "FALSE", "FALSE"},
        {CElement(Bytes({0x0A, 0xFF}), CTokens::BINARY), "#0aff", "0aff"},
        {b64, "@QUJD", "QUJD"},
        {CElement(CTokens::HASHTAG), "#", "#"},
        {CElement(CTokens::INCLUDE), "#include", "#include"},
        {CElement(CTokens::LINE_COMMENT), "UNIDENTIFIED TOKEN", "UNIDENTIFIED TOKEN"},
        {CElement(CTokens::EQUALEQUAL), "==", "=="},
        {CElement(CTokens::DIV), "/", "/"},
        {CElement(CTokens::PERCENT), "%", "%"},
        {CElement("t", CTokens::XML_BEGIN), "<t ", "t"},
        {CElement("t", CTokens::XML_END_TAG), "</t>", "t"},
        {CElement("t", CTokens::XML_END), ">", ""},
        {CElement("d", CTokens::XML_DEF), "<? d ?>", "d"},
        {CElement("c", CTokens::XML_CDATA), "<!CDATA[c]]>", "c"},
        {CElement(CTokens::ASN1_CONTEXT), "CONTEXT_SPECIFIC", "CONTEXT_SPECIFIC"},
        {CElement(CTokens::DER_UniversalString), "UniversalStrin", "UniversalStrin"},
        {CElement(CTokens::DER_GeneralizedType), "GeneralizedType", "GeneralizedType"},
        {CElement(CTokens::LAST_TOKEN), "UNIDENTIFIED TOKEN", "UNIDENTIFIED TOKEN"},
        {CElement(CTokens::END_OF_INPUT), "UNIDENTIFIED TOKEN", "UNIDENTIFIED TOKEN"},
    };
    for (const Case& c : cases)
    {
        // The kind number in the message tells which row failed.
        EXPECT_EQ(Text(c.element, true), c.decorated) << c.element.GetType();
        EXPECT_EQ(Text(c.element, false), c.plain) << c.element.GetType();
    }
}

TEST(CElementTest, LongBinaryBreaksAfterEightyOneBytes)
{
    CByteArray bytes;
    for (int i = 0; i < 82; ++i)
        bytes.Append(static_cast<unsigned char>(i), 1);
    const std::string text = Text(CElement(bytes, CTokens::BINARY), true);
    // The # and the 162 digits of the first 81 bytes fill positions 0 to 162, so the line break
    // stands at 163. The last byte has the value 81, which is 51 in hex.
    ASSERT_EQ(text.size(), 1u + 162 + 1 + 2);
    EXPECT_EQ(text[0], '#');
    EXPECT_EQ(text[163], '\n');
    EXPECT_EQ(text.substr(164), "51");
}

TEST(CElementTest, LongNegativeIntegerPrintsAsHexWithPadding)
{
    // Nine bytes do not fit in 64 bits, so the number is printed in hex instead of decimal. The
    // negative form shows no minus but gets a leading 00 byte.
    CByteArray bytes;
    for (int i = 0; i < 9; ++i)
        bytes.Append(0x90, 1);
    CElement e(bytes, CTokens::INTEGER);
    e.SetNegative(true);
    EXPECT_EQ(Text(e, true), "#00909090909090909090");
    e.SetNegative(false);
    EXPECT_EQ(Text(e, false), "909090909090909090");
}

TEST(CElementTest, UnsignedIgnoresAndClearsTheSign)
{
    CElement e(Bytes({5}), CTokens::UNSIGNED);
    // UNSIGNED has no negative form: the text stays 5 without a minus, and the flag reads false
    // afterwards.
    e.SetNegative(true);
    EXPECT_EQ(Text(e, true), "5");
    EXPECT_FALSE(e.IsNegative());
}

TEST(CElementTest, ByteAccessExtendsTheValue)
{
    CElement e;
    // Reading past the end appends zero bytes, so this access turns the empty value into one byte,
    // and ByteAt(3) below stretches two bytes to four. Code that just wants to look must check
    // Length first.
    EXPECT_EQ(e.FirstByte(), 0);
    EXPECT_EQ(e.Length(), 1u);
    CElement two(Bytes({1, 2}), CTokens::BINARY);
    EXPECT_EQ(two.ByteAt(3), 0);
    EXPECT_EQ(two.Length(), 4u);
    EXPECT_EQ(two.ByteAt(1), 2);
}

TEST(CElementTest, Conversions)
{
    EXPECT_EQ(CElement("-42", CTokens::LABEL).toInt64(), -42);
    EXPECT_EQ(CElement("17", CTokens::STRING).toInt(), 17);
    // Text kinds are parsed as decimal, but a BINARY is taken as a big-endian number, and the
    // characters 1 and 7 are the bytes 0x31 and 0x37.
    EXPECT_EQ(CElement("17", CTokens::BINARY).toInt64(), 0x3137);
    // toUInt applies the sign and wraps around, so -1 becomes 0xFFFFFFFF, while toUInt64 on the
    // next line drops the sign and returns the magnitude 7.
    EXPECT_EQ(CElement(-1).toUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(CElement(-7).toUInt64(), 7u);
    // Of nine bytes the last eight are kept and the leading 01 is lost. toUInt32 likewise keeps
    // the low 32 bits.
    EXPECT_EQ(CElement(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), CTokens::BINARY).toUInt64(), 0x0203040506070809ull);
    EXPECT_EQ(CElement(0x1234567890ull).toUInt32(), 0x34567890u);
    EXPECT_TRUE(CElement(Bytes({1, 0}), CTokens::BINARY).toLint() == CLint(256));
    EXPECT_DOUBLE_EQ(CElement("1.25", CTokens::LABEL).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(CElement("-3.5", CTokens::LABEL).toDouble(), -3.5);
    EXPECT_DOUBLE_EQ(CElement("12", CTokens::LABEL).toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(CElement(-4).toDouble(), -4.0);
}

TEST(CElementTest, OrderIsSignThenBytesThenKind)
{
    const CElement label("abc", CTokens::LABEL), string("abc", CTokens::STRING);
    // Neither is smaller, so a LABEL and a STRING with the same bytes take the same place in an
    // ordered map, in line with their being equal.
    EXPECT_FALSE(label < string);
    EXPECT_FALSE(string < label);
    EXPECT_TRUE(CElement("ab", CTokens::LABEL) < CElement("aa0", CTokens::LABEL)); // shorter first
    EXPECT_TRUE(CElement("ABC", CTokens::LABEL) < CElement("abc", CTokens::LABEL));
    // The kind decides when both sides are empty. When just one side is empty, as in the next two
    // checks, neither counts as smaller.
    EXPECT_TRUE(CElement(CTokens::LABEL) < CElement(CTokens::STRING));
    EXPECT_FALSE(CElement(CTokens::LABEL) < CElement("a", CTokens::LABEL));
    EXPECT_FALSE(CElement("a", CTokens::LABEL) < CElement(CTokens::LABEL));
    EXPECT_TRUE(CElement("b", CTokens::LABEL) > CElement("a", CTokens::LABEL));
}
