/*
 * Checks how script text is cut into tokens and how illegal input is reported. Scan runs a text
 * through a stream and a scanner and writes the tokens into one string, so a table row can state
 * the whole outcome, while the later tests drive the scanner directly to look at positions,
 * literals and error texts. NextToken returns false for an illegal character as well as for the
 * end of the text, so a loop that must reach the end has to look at the token kind.
 */
#include "common/base/CStream.h"
#include "common/script/CLexicalScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Every token up to the end of the text as "KIND:plain text", with "!" after
// a token whose NextToken returned false.
std::string Scan(const std::string& text, int limit = 100)
{
    // Built from pointer and size, so a NUL inside the text reaches the scanner instead of ending
    // it.
    CStream in(CByteArray(text.data(), static_cast<unsigned>(text.size())), 0);
    CLexicalScanner scanner(&in);
    std::string out;
    // The limit ends the test should the scanner stop moving forward.
    for (int i = 0; i < limit; ++i)
    {
        CElement token;
        const bool ok = scanner.NextToken(token);
        // The kind marks the end, not the result: a text that ends in a complete comment line
        // returns true together with END_OF_INPUT.
        if (token.GetType() == CTokens::END_OF_INPUT)
        {
            out += ok ? "EOI" : "EOI!";
            return out;
        }
        out += std::to_string(token.GetType());
        if (token.IsNotEmpty() || token.GetType() == CTokens::INTEGER)
        {
            out += ":";
            // The byte count before the slash tells apart numbers that print alike: "0" gives one
            // zero byte and shows 1/0, while "0x0" gives no bytes and shows 0/0.
            if (token.GetType() == CTokens::INTEGER)
                out += std::to_string(token.Length()) + "/";
            out += token.toString(false).c_str();
        }
        out += ok ? " " : "! ";
    }
    return out;
}

std::string Hex(const CElement& e)
{
    const CByteArray hex = e.Bytes().toHex(false, false, false, false, 0);
    return std::string(reinterpret_cast<const char*>(hex.data), hex.count);
}
} // namespace

// Kinds: 1 LABEL, 2 VARIABLE, 3 STRING, 4 ASTRING, 8 INTEGER, 11 REFERENCE,
// 17 SPACE, 19 LF, 20 LINE_COMMENT, 21 COMMENT, 25 SEMICOLON, 36/37 [ ].
TEST(CLexicalScannerTest, TokensOfTheEdgeCases)
{
    struct Case
    {
        const char* text;
        const char* tokens;
    };
    // Hex digits run on across spaces and line ends: "0x1F 20" is the single number 0x1F20, or
    // 7968. A number with a point comes out as a LABEL, and the minus of "-5" is a token of its
    // own. A backslash before a double quote is dropped inside double quotes, but in single quotes
    // it stays and the quote ends the string.
    const Case cases[] = {
        {"", "EOI!"},
        {"  ", "17 17 EOI!"},
        {"a_b", "1:a_b EOI!"},
        {"_b", "1:b EOI!"},
        {"~x", "1:x EOI!"},
        {"$a.b[2]", "2:a.b 36 8:1/2 37 EOI!"},
        {"$", "2 EOI!"},
        {"0", "8:1/0 EOI!"},
        {"0x0", "8:0/0 EOI!"},
        {"0x;", "8:0/0 25 EOI!"},
        {"0X1", "8:1/0 1:X1 EOI!"},
        {"0x1F 20", "8:2/7968 EOI!"},
        {"0xab\ncd", "8:2/43981 EOI!"},
        {"007", "8:1/7 EOI!"},
        {"3.14", "1:3.14 EOI!"},
        {"0.", "1:0. EOI!"},
        {"1.2.3", "1:1.2.3 EOI!"},
        {"12abc", "8:1/12 1:abc EOI!"},
        {"-5", "42 8:1/5 EOI!"},
        {"\"a\\\"b\"", "3:a\"b EOI!"},
        {"\"a\\nb\"", "3:a\\nb EOI!"},
        {"\"open", "3 EOI!"},
        {"'it\\'s'", "4:it\\ 1:s 4 EOI!"},
        {"a//c\nb", "1:a 1:b EOI!"},
        {"a//c\r\nb", "1:a 19 1:b EOI!"},
        {"a//c", "1:a 20 EOI!"},
        {"// only\n", "EOI"},
        {"a/*x*/b", "1:a 21 1:b EOI!"},
        {"a/**x**/b", "1:a 21 1:b EOI!"},
        {"/* open", "21 EOI!"},
        {"x|y", "1:x 1 1:y EOI!"},
        {"x||y", "1:x 47 1:y EOI!"},
        {"x&y", "1:x 11 1:y EOI!"},
        {"x&&y", "1:x 46 1:y EOI!"},
        {"a==b!=c<=d>=e++--", "1:a 29 1:b 49 1:c 33 1:d 31 1:e 41 43 EOI!"},
        {"\xC3\x80", "0! EOI!"},     // U+00C0 is not a letter
        {"\xC3\x81x", "1:\xC3\x81x EOI!"},
        {"\xEF\xBB\xBFname", "1:\xEF\xBB\xBFname EOI!"},
        {"a\fb", "1:a 0! 1:b EOI!"},
        {"a\vb", "1:a 0! 1:b EOI!"},
        {"a?", "1:a 0! EOI!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.text), c.tokens) << "text: " << c.text;
}

TEST(CLexicalScannerTest, NulOrBrokenUtf8InsideTheTextIsIllegal)
{
    EXPECT_EQ(Scan(std::string("a\0b", 3)), "1:a 0! 1:b EOI!");
    // Trailing NULs count as the end of the text, while a NUL with more text behind it is illegal,
    // as in the line before.
    EXPECT_EQ(Scan(std::string("a\0\0\0", 4)), "1:a EOI!");
    EXPECT_EQ(Scan(std::string("a \xC3 b")), "1:a 17 0! 1:b EOI!");
    // The bad byte breaks the string off: an empty STRING comes first, then the illegal token,
    // then y as a LABEL, and the closing quote opens another string.
    EXPECT_EQ(Scan(std::string("\"x\xFFy\"")), "3 0! 1:y 3 EOI!");

    // The length 7 takes in the closing NUL of the literal, which counts as the end of the text.
    CStream in(CByteArray("ab\n c\xFF", 7), 0);
    CLexicalScanner scanner(&in);
    CElement token;
    while (scanner.NextToken(token))
    {
    }
    EXPECT_STREQ(scanner.GetErrorText().c_str(), "Error 2: illegalCharacter at row 2, col 4 ('0xFF')");
}

// Script text is read by the same UTF-8 rule as JSON: no overlong form, encoded surrogate or
// code point past U+10FFFF is a character.
TEST(CLexicalScannerTest, SequencesOutsideTheUtf8RuleAreIllegal)
{
    const std::pair<std::string, const char*> cases[] = {
        {"x\xC0\xAF", "('0xC0')"},         // "/" in two bytes
        {"x\xE0\x80\xAF", "('0xE0')"},     // "/" in three
        {"x\xED\xA0\x80", "('0xED')"},     // U+D800
        {"x\xF4\x90\x80\x80", "('0xF4')"}, // U+110000
        {"x\xF5\x88\xA4\xA4", "('0xF5')"},
    };
    for (const auto& [text, byte] : cases)
    {
        CStream in(CByteArray(text.data(), static_cast<unsigned>(text.size())), 0);
        CLexicalScanner scanner(&in);
        CElement token;
        while (scanner.NextToken(token))
        {
        }
        const std::string error = scanner.GetErrorText().c_str();
        EXPECT_NE(error.find("illegalCharacter"), std::string::npos) << error;
        // The message names the lead byte even if a later byte breaks the rule. F4 itself is
        // allowed, as the U+10FFFF check below shows; it is the 90 behind it that goes too far.
        EXPECT_NE(error.find(byte), std::string::npos) << error;
    }
    EXPECT_EQ(Scan("x\xF4\x8F\xBF\xBF"), "1:x\xF4\x8F\xBF\xBF EOI!"); // U+10FFFF is a letter
}

TEST(CLexicalScannerTest, IllegalCharacterMessageNamesRowAndColumn)
{
    CStream in(CByteArray("a\nb\nabcd?", 10), 0);
    CLexicalScanner scanner(&in);
    CElement token;
    while (scanner.NextToken(token) || token.GetType() != CTokens::END_OF_INPUT)
        if (scanner.GetErrorText().IsNotEmpty())
            break;
    // The ? is the fifth character of its row. The reported column is the one after it, hence 6.
    EXPECT_STREQ(scanner.GetErrorText().c_str(), "Error 2: illegalCharacter at row 3, col 6 ('?')");
}

TEST(CLexicalScannerTest, RowAndColumnDescribeTheCurrentCharacter)
{
    CStream in(CByteArray("ab\ncd", 5), 0);
    CLexicalScanner scanner(&in);
    // GetLine counts from 0 and GetColumn from 1, whereas error messages count rows from 1 as
    // well.
    EXPECT_EQ(scanner.GetLine(), 0);
    EXPECT_EQ(scanner.GetColumn(), 1);
    CElement token;
    scanner.NextToken(token); // ab
    scanner.NextToken(token); // LF
    scanner.NextToken(token); // c... up to the d? no: "cd" is one label
    EXPECT_EQ(token.GetType(), CTokens::LABEL);
    EXPECT_EQ(scanner.GetLine(), 1);
    EXPECT_EQ(scanner.GetColumn(), 2);
}

TEST(CLexicalScannerTest, HexAndBase64Literals)
{
    CStream in(CByteArray("abc g QUJD!", 11), 0);
    CLexicalScanner scanner(&in);
    CElement hex;
    EXPECT_TRUE(scanner.ReadHexLiteral(hex, false));
    EXPECT_EQ(hex.GetType(), CTokens::BINARY);
    // Three digits are an odd number, so a zero is put in front to fill two bytes.
    EXPECT_EQ(Hex(hex), "0abc");
    CElement token;
    // The literal readers start at the current character, so the tokens in between have to be
    // consumed first to reach the Q.
    scanner.NextToken(token); // space
    scanner.NextToken(token); // g
    scanner.NextToken(token); // space
    CElement b64;
    EXPECT_TRUE(scanner.ReadBase64Literal(b64));
    EXPECT_EQ(b64.GetType(), CTokens::BASE64);
    EXPECT_STREQ(b64.toString(false).c_str(), "QUJD");
    EXPECT_TRUE(b64.Bytes() == CByteArray("ABC", 3));
    EXPECT_FALSE(scanner.ReadHexLiteral(hex, true)); // "!" is no digit
}

TEST(CLexicalScannerTest, ReadsFromTheStreamPositionAndLeavesItAfterTheText)
{
    CStream in(CByteArray("skip x", 6), 0);
    in.Seek(5);
    {
        // The inner scope ends the scanner before the stream position is checked.
        CLexicalScanner scanner(&in);
        CElement token;
        EXPECT_TRUE(scanner.NextToken(token));
        EXPECT_STREQ(token.toString(false).c_str(), "x");
    }
    EXPECT_TRUE(in.AtEnd());
}
