/*
 * Exercises the JSON reader and writer behind CParser by loading texts, comparing the resulting
 * trees with compact shape strings, and saving trees back to bytes. Most tests are tables of input
 * and expected result, run through small helpers that use a fresh parser for each text, so no
 * state passes from row to row. A failing load must leave no tree, and the message text is part of
 * what is checked. Later tests build trees by hand for element kinds a JSON text cannot produce,
 * then turn to truncated, very deep, very large and badly encoded input.
 */
#include "common/base/CStream.h"
#include "common/script/CElementNode.h"
#include "common/script/CLexicalScanner.h"
#include "common/script/CParser.h"
#include "common/script/CjsonParser.h"
#include "tests/script/TreeShape.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Copies by length rather than up to a terminator, so a decoded NUL byte stays visible in
// comparisons.
std::string Bytes(const CElement& e) { return std::string(reinterpret_cast<const char*>(e.Bytes().data), e.Length()); }

struct SLoaded
{
    bool ok = false;
    std::string shape;
    std::string error;
};

// The mode and tree checks inside run for each text loaded this way, so a table row that lists
// only a shape or an error also proves that success and the presence of a tree agree.
SLoaded Load(const std::string& text, bool unwrap = false)
{
    CParser parser;
    SLoaded result;
    result.ok = parser.LoadJson(CByteArray(text.data(), static_cast<unsigned>(text.size())), unwrap);
    result.shape = ShapeOf(parser.GetRoot());
    result.error = parser.GetErrorText().c_str();
    EXPECT_EQ(parser.GetMode(), CParser::JSON);
    EXPECT_EQ(result.ok, parser.HasTree()) << text;
    return result;
}

// The root goes to the parser through SetTree and is not deleted here; callers must not use it
// afterwards, as the parser is gone on return.
std::string Json(CElementNode* root, bool braces = false)
{
    CParser parser;
    parser.SetTree(root);
    CByteArray out;
    EXPECT_TRUE(parser.SaveJson(out, false, braces));
    return std::string(reinterpret_cast<const char*>(out.data), out.count);
}

// Read, then written back.
std::string RoundTrip(const std::string& text, bool unwrap = false, bool braces = false)
{
    CParser parser;
    EXPECT_TRUE(parser.LoadJson(CByteArray(text.data(), static_cast<unsigned>(text.size())), unwrap)) << text;
    CByteArray out;
    EXPECT_TRUE(parser.SaveJson(out, false, braces));
    return std::string(reinterpret_cast<const char*>(out.data), out.count);
}
} // namespace

TEST(CjsonParserTest, TreeShapes)
{
    struct Case
    {
        const char* text;
        const char* shape;
    };
    // In the first row the outer braces are a blank node whose content is the member chain; each
    // key carries a ":" operator, and the value is that operator's content. Without a comma, as in
    // {"a":1 "b":2}, the second key becomes a sibling of the value 1 inside the first member
    // instead of a sibling of "a". Empty brackets and braces still hold one blank child, which
    // keeps [] and {} distinct from a plain blank node.
    const Case cases[] = {
        {"{\"a\":1,\"b\":[1,2]}", "_{\"a\"<:{1}> -> \"b\"<:{_[1 -> 2]}>}"},
        {"[{\"a\":1},{\"b\":2}]", "_[_{\"a\"<:{1}>} -> _{\"b\"<:{2}>}]"},
        {"[[1],[2]]", "_[_[1] -> _[2]]"},
        {"[[1,2],[3]]", "_[_[1 -> 2] -> _[3]]"},
        {"{ 'mode': 'raceState' }", "_{'mode'<:{'raceState'}>}"},
        {"{mode: jsonRecords}", "_{mode<:{jsonRecords}>}"},
        {"{\"a\":1,}", "_{\"a\"<:{1}>}"},
        {"{\"a\":1 \"b\":2}", "_{\"a\"<:{1 -> \"b\"<:{2}>}>}"},
        {"{\"a\":1;\"b\":2}", "_{\"a\"<:{1 -> \"b\"<:{2}>}>}"},
        {"[1 2 3]", "_[1 -> 2 -> 3]"},
        {"[1,2,3,]", "_[1 -> 2 -> 3]"},
        {"{\"n\": 1.25}", "_{\"n\"<:{1.25}>}"},
        {"{\"n\": 007}", "_{\"n\"<:{7}>}"},
        {"{\"n\": true}", "_{\"n\"<:{true}>}"},
        {"{\"n\": 0x1F}", "_{\"n\"<:{31}>}"},
        // An object or array after a value is the next item.
        {"[5, {\"a\":1}]", "_[5 -> _{\"a\"<:{1}>}]"},
        {"[5, [6]]", "_[5 -> _[6]]"},
        {"[[1], {\"a\":1}]", "_[_[1] -> _{\"a\"<:{1}>}]"},
        {"[{\"a\":1}, [1]]", "_[_{\"a\"<:{1}>} -> _[1]]"},
        {"{\"a\":1} {\"b\":2}", "_{\"a\"<:{1}>} -> _{\"b\"<:{2}>}"},
        // Numbers as JSON writes them.
        {"[-1, -0, 0, -12.5e-3, 1e-2, 1E+5, 18446744073709551615, 18446744073709551616]",
         "_[-1 -> 0 -> 0 -> -12.5e-3 -> 1e-2 -> 1E+5 -> 18446744073709551615 -> 18446744073709551616]"},
        {"\xEF\xBB\xBF{\"a\":1}", "_{\"a\"<:{1}>}"},
        {"[]", "_[_]"},
        {"{}", "_{_}"},
        {"\"x\"", "\"x\""},
    };
    for (const Case& c : cases)
    {
        const SLoaded loaded = Load(c.text);
        EXPECT_TRUE(loaded.ok) << c.text << ": " << loaded.error;
        EXPECT_EQ(loaded.shape, c.shape) << c.text;
    }
}

TEST(CjsonParserTest, NumberKindsAndSigns)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadJson(CString("[-250, 1.5, 1e-2, 99999999999999999999, -0]"), false));
    // The root is the blank array node itself; its index link leads to the first item.
    const CElementNode* item = parser.GetRoot()->index;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetType(), CTokens::INTEGER);
    EXPECT_EQ(item->element.toInt64(), -250);
    item = item->next;
    // Only whole numbers that fit become INTEGER. Fractions and exponents stay LABEL with their
    // source text, so no digit is rounded away.
    EXPECT_EQ(item->GetType(), CTokens::LABEL);
    EXPECT_EQ(Bytes(item->element), "1.5");
    item = item->next;
    EXPECT_EQ(item->GetType(), CTokens::LABEL);
    EXPECT_EQ(Bytes(item->element), "1e-2");
    EXPECT_EQ(item->next->GetType(), CTokens::LABEL);
    EXPECT_EQ(Bytes(item->next->element), "99999999999999999999");
    // Skips the twenty-digit number, which was checked through item->next, and lands on -0. That
    // one is an INTEGER and loses its sign.
    item = item->next->next;
    EXPECT_EQ(item->GetType(), CTokens::INTEGER);
    EXPECT_FALSE(item->element.IsNegative());
    EXPECT_EQ(item->element.toInt64(), 0);
}

TEST(CjsonParserTest, DecodeValueResolvesEachEscapeOnce)
{
    struct Case
    {
        const char* raw; // value bytes as the scanner hands them over
        // A std::string because one row decodes to a single NUL byte, which a plain C string would
        // show as empty.
        std::string decoded;
    };
    // The C++ literals double each backslash: the first row is a, two backslashes, n, b, and must
    // give one backslash followed by n, not a newline. A surrogate pair joins into one code point:
    // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four UTF-8 bytes. A half
    // without its partner, or a value above 10FFFF, becomes U+FFFD, while unknown or incomplete
    // escapes keep their bytes.
    const Case cases[] = {
        {"a\\\\nb", "a\\nb"},
        {"a\\nb", "a\nb"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\q", "\\q"},
        {"\\\"\\/\\b\\f\\r\\t", std::string("\"/\b\f\r\t")},
        {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
        {"\\ud83d\\ude00x", "\xF0\x9F\x98\x80x"},
        {"\\uD83Dx", "\xEF\xBF\xBDx"},
        {"\\uDE00\\uD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\\U0001F600", "\xF0\x9F\x98\x80"},
        {"\\U00110000", "\xEF\xBF\xBD"},
        {"\\u12", "\\u12"},
        {"\\u12G4", "\\u12G4"},
        {"end\\", "end\\"},
        {"\\u0000", std::string(1, '\0')},
        {"plain", "plain"},
    };
    for (const Case& c : cases)
    {
        const CElement decoded = CjsonParser::DecodeValue(CElement(c.raw, CTokens::STRING));
        EXPECT_EQ(decoded.GetType(), CTokens::STRING);
        EXPECT_EQ(Bytes(decoded), c.decoded) << c.raw;
    }
    // An integer passes through with kind and value intact; a label has its escapes resolved but
    // stays a label.
    const CElement number = CjsonParser::DecodeValue(CElement(12));
    EXPECT_EQ(number.GetType(), CTokens::INTEGER);
    EXPECT_EQ(number.toInt64(), 12);
    const CElement label = CjsonParser::DecodeValue(CElement("a\\tb", CTokens::LABEL));
    EXPECT_EQ(label.GetType(), CTokens::LABEL);
    EXPECT_EQ(Bytes(label), "a\tb");
}

TEST(CjsonParserTest, EscapedBackslashBeforeTheClosingQuote)
{
    CParser parser;
    // Backslashes must be paired from the left to find the closing quote. The path value ends in
    // two of them, so they form one escaped backslash and the quote after them closes the string.
    // In the third value the first pair is a backslash and the next an escaped quote.
    ASSERT_TRUE(parser.LoadJson(CString("{\"path\":\"C:\\\\\",\"q\":\"a\\\"b\",\"both\":\"\\\\\\\"\"}"), true));
    EXPECT_EQ(Bytes(parser.GetValue(CString("path"))), "C:\\");
    EXPECT_EQ(Bytes(parser.GetValue(CString("q"))), "a\"b");
    EXPECT_EQ(Bytes(parser.GetValue(CString("both"))), "\\\"");
    // The script scanner keeps its own rule.
    CStream in(CByteArray("\"C:\\\\\"", 6), 0);
    // Same value as the path above, given as six bytes: here the last quote does not close the
    // string, so the two scanners must not share this rule.
    CLexicalScanner script(&in);
    CElement token;
    ASSERT_TRUE(script.NextToken(token));
    EXPECT_EQ(token.GetType(), CTokens::STRING);
    EXPECT_EQ(Bytes(token), ""); // the quote was escaped: unterminated
}

TEST(CjsonParserTest, UnwrapTakesTheMembersOfOneOuterObject)
{
    // Unwrapping applies only when a single object is the whole document. With two objects, or an
    // array, the tree is the same as without it.
    EXPECT_EQ(Load("{\"a\":1,\"b\":2}", true).shape, "\"a\"<:{1}> -> \"b\"<:{2}>");
    EXPECT_EQ(Load("{\"a\":1} {\"b\":2}", true).shape, "_{\"a\"<:{1}>} -> _{\"b\"<:{2}>}");
    EXPECT_EQ(Load("[1]", true).shape, "_[1]");
    CParser parser;
    ASSERT_TRUE(parser.LoadJson(CString("{ 'mode': 'raceState', count: 3 }"), true));
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "'mode'<:{'raceState'}> -> count<:{3}>");
    EXPECT_EQ(parser[CElement("count", CTokens::LABEL)].toInt64(), 3);
}

TEST(CjsonParserTest, FailuresNameTheOffendingToken)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // The column tells how far the scanner had read, not where the token starts: in [1]] the stray
    // bracket is the fourth character and the message says 5. Empty text fails too, but with no
    // message, unlike text made only of separators.
    const Case cases[] = {
        {"{\"a\": -x}", "Error 3: unexpectedToken at row 1, col 9 ('-')"},
        {"{\"a\":1", "Error 3: unexpectedToken at row 1, col 7 ('UNIDENTIFIED TOKEN')"},
        {"{\"a\":[1,2}", "Error 3: unexpectedToken at row 1, col 11 ('}')"},
        {"[1]]", "Error 3: unexpectedToken at row 1, col 5 (']')"},
        {"[1 // note\n]", "Error 3: unexpectedToken at row 1, col 7 ('UNIDENTIFIED TOKEN')"},
        {"{\"a\":(1)}", "Error 3: unexpectedToken at row 1, col 8 ('(')"},
        {"[\"abc", "Error 3: unexpectedToken at row 1, col 6"},
        {"\"abc", "Error 3: unexpectedToken at row 1, col 5 ('\"')"},
        {"  , ;", "Error 3: unexpectedToken at row 1, col 6 ('UNIDENTIFIED TOKEN')"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        const SLoaded loaded = Load(c.text);
        EXPECT_FALSE(loaded.ok) << c.text;
        EXPECT_EQ(loaded.shape, "") << c.text;
        EXPECT_EQ(loaded.error, c.error) << c.text;
    }
}

TEST(CjsonParserTest, WriterExamples)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"{\"a\":1,\"b\":[1,2]}", "{\"a\":1,\"b\":[1,2]}"},
        {"[{\"a\":1},{\"b\":2}]", "[{\"a\":1},{\"b\":2}]"},
        {"[[1],[2]]", "[[1],[2]]"},
        {"{\"n\": true, \"m\": null, \"x\": 1.5}", "{\"n\":\"true\",\"m\":\"null\",\"x\":\"1.5\"}"},
        {"{ 'mode': 'raceState' }", "{\"mode\":\"raceState\"}"},
        {"[5, {\"a\":1}, [2]]", "[5,{\"a\":1},[2]]"},
        {"{\"a\":-250}", "{\"a\":-250}"},
        {"{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":}", "{\"a\":null}"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"{\"s\":\"O\\\"Brien \\\\ \\n\\t\\u0001\"}", "{\"s\":\"O\\\"Brien \\\\ \\n\\t\\u0001\"}"},
        {"{\"s\":\"\\u00e9\\uD83D\\uDE00\"}", "{\"s\":\"\xC3\xA9\xF0\x9F\x98\x80\"}"},
        {"{\"s\":\"\\u0000\"}", "{\"s\":\"\\u0000\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.text), c.written) << c.text;
    // Unwrapping on load removes the outer object and the braces flag puts it back, so the two
    // belong together. The next check leaves the flag off and gets bare members.
    EXPECT_EQ(RoundTrip("{\"a\":1,\"b\":{\"c\":[]}}", true, true), "{\"a\":1,\"b\":{\"c\":[]}}");
    EXPECT_EQ(RoundTrip("{\"a\":1,\"b\":2}", true, false), "\"a\":1,\"b\":2");
}

TEST(CjsonParserTest, WriterQuotesEveryKindJsonHasNoFormFor)
{
    CElementNode* root = new CElementNode(0);
    // SetIndex makes the blank root an array and returns the first item; each AppendSibling
    // returns the node it added, so item stays at the end of the chain.
    CElementNode* item = root->SetIndex(CElement("q\"\\", CTokens::ASTRING));
    // An ERROR element is written as it is, without quotes or escapes, which is how the text
    // [1,2,3] appears as an array in the output.
    item = item->AppendSibling(CElement("[1,2,3]", CTokens::ERROR));
    item = item->AppendSibling(CElement(-7));
    item = item->AppendSibling(CElement(CByteArray("\x01\xFF", 2), CTokens::BINARY));
    item = item->AppendSibling(CElement("abc", CTokens::BINARY));
    item = item->AppendSibling(CElement(CByteArray("AB", 2), CTokens::BASE64));
    item = item->AppendSibling(CElement("x", CTokens::VARIABLE));
    // Nine bytes do not fit a 64-bit integer, so this one is written as hex text in quotes, in the
    // form used for binary data.
    item = item->AppendSibling(CElement(CByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9), CTokens::INTEGER));
    item = item->AppendSibling(CElement(CByteArray("\x01", 1), CTokens::BOOLEAN));
    item = item->AppendSibling(CElement(CTokens::BOOLEAN));
    // Each malformed sequence becomes one U+FFFD. After C3 the byte 28 is no continuation, so it
    // survives as "(", whereas ED A0 80 and C0 AF are replaced whole. The literal is split because
    // b and c are hex digits and would otherwise be read as part of the \x escape before them.
    item = item->AppendSibling(CElement(CByteArray("a\xC3\x28" "b\xED\xA0\x80" "c\xC0\xAF", 10), CTokens::STRING));
    item = item->AppendSibling(CElement("lbl", CTokens::LABEL));
    EXPECT_EQ(Json(root), "[\"q\\\"\\\\\",[1,2,3],-7,\"#01ff\",\"abc\",\"@QUI=\",\"$x\",\"#010203040506070809\","
                          "true,false,\"a\xEF\xBF\xBD(b\xEF\xBF\xBD" "c\xEF\xBF\xBD\","
                          "\"lbl\"]");
}

TEST(CjsonParserTest, SaveJsonTurnsLabelsIntoStringsAndAddsBraces)
{
    CParser parser;
    parser.SetMode(CParser::JSON);
    parser[CElement("name", CTokens::LABEL)] = CString("Anna \"A\"");
    parser[CElement("laps", CTokens::LABEL)] = 12LL;
    // The subscript alone adds the member; having no value, it is written as null.
    parser[CElement("open", CTokens::LABEL)];
    EXPECT_STREQ(parser.toJson(false, true).c_str(), "{\"name\":\"Anna \\\"A\\\"\",\"laps\":12,\"open\":null}");
    // Writing changed the tree itself: this key was put in as a LABEL. Code that still needs
    // labels must not rely on them after a save.
    EXPECT_EQ(parser.GetRoot()->GetType(), CTokens::STRING);
    EXPECT_STREQ(parser.toJson(false, false).c_str(), "\"name\":\"Anna \\\"A\\\"\",\"laps\":12,\"open\":null");

    CParser empty;
    // Starts with old bytes to prove that saving replaces the buffer instead of appending; the
    // second save must likewise clear the "{}" left by the first.
    CByteArray out("junk", 4);
    EXPECT_TRUE(empty.SaveJson(out, false, true));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.count), "{}");
    EXPECT_TRUE(empty.SaveJson(out, false, false));
    EXPECT_EQ(out.count, 0u);
}

TEST(CjsonParserTest, TheScriptFormStaysUnescaped)
{
    CParser parser;
    CElementNode* node = parser.SetTree(new CElementNode(CElement("q\"q", CTokens::STRING))).GetRoot();
    node->SetContent(CElement("b", CTokens::LABEL));
    node->AppendSibling(CElement("c", CTokens::LABEL));
    // The script form has to be taken first, because toJson turns the labels b and c into strings.
    EXPECT_STREQ(parser.toAscii(false).c_str(), "\"q\"q\"{b}c");
    EXPECT_STREQ(parser.toJson(false, false).c_str(), "\"q\\\"q\"{\"b\"},\"c\"");
}

TEST(CjsonParserTest, WriterRefusesTreesDeeperThanTheParsersRead)
{
    CElementNode* root = new CElementNode(0);
    CElementNode* deep = root;
    // SetIndex returns the new child, so each turn goes one level further down, to three times the
    // allowed depth.
    for (int i = 0; i < 3 * CElementNode::GetMaxDepth(); ++i)
        deep = deep->SetIndex(new CElementNode(0));
    CParser parser;
    parser.SetTree(root);
    CByteArray out;
    EXPECT_FALSE(parser.SaveJson(out, false, true));
    EXPECT_TRUE(parser.toJson(false, true).IsEmpty());
}

namespace
{
// A race state as the system writes it: a header and records with the
// member names its pages read, texts with quotes and non-ASCII letters.
std::string RaceStateDocument(int records)
{
    // The header also has a member whose key is the empty string. The text contains no line break,
    // which is why errors in it are expected at row 1.
    std::string text = "{\"header\":{\"version\":\"3\",\"number\":12,\"lapRecordCount\":" + std::to_string(records) +
                       ",\"\":\"Final \\\"A\\\"\",\"type\":3,\"typename\":\"Race\",\"start\":\"2026-12-17 10:00:00\","
                       "\"laps\":30,\"track\":\"Gen\xC3\xA8ve\",\"length\":\"1.2 km\"},\"records\":[";
    for (int i = 0; i < records; ++i)
    {
        if (i)
            text += ",";
        text += "{\"pos\":" + std::to_string(i) + ",\"transponder\":\"" + std::to_string(100200 + i) +
                "\",\"number\":\"" + std::to_string(i + 1) + "\",\"driver\":\"Anna O\\\"Brien\\\\" +
                std::to_string(i) + "\",\"grid\":" + std::to_string(i + 1) +
                ",\"time\":\"01:02:345\",\"lap\":-1,\"location\":\"2\",\"bestlap\":7,\"gap\":\"+1 lap\","
                "\"laptimes\":[\"01:01:123\",\"59:987\"],\"positions\":[3,2,1],\"ratio\":1.5e-3}";
    }
    return text + "]}";
}

bool LoadBytes(CParser& parser, const std::string& text, bool unwrap = false)
{
    return parser.LoadJson(CByteArray(text.data(), static_cast<unsigned>(text.size())), unwrap);
}
} // namespace

TEST(CjsonParserTest, ADocumentCutAnywhereFailsWithoutATree)
{
    const std::string document = RaceStateDocument(6);
    CParser whole;
    ASSERT_TRUE(LoadBytes(whole, document));
    for (size_t cut = 0; cut < document.size(); ++cut)
    {
        CParser parser;
        // Gives the parser a tree first, so that the check below proves a failed load drops the
        // old one.
        ASSERT_TRUE(LoadBytes(parser, "[1]"));
        // Even cuts load with unwrapping and odd ones without, so both paths meet broken input.
        // The closing brace is the last byte, so no shorter prefix is a complete document.
        const bool read = LoadBytes(parser, document.substr(0, cut), cut % 2 == 0);
        EXPECT_FALSE(read) << cut;
        EXPECT_FALSE(parser.HasTree()) << cut;
        if (cut > 0)
        {
            EXPECT_EQ(parser.GetErrorText().Find("Error 3: unexpectedToken at row 1, col "), 0)
                << cut << ": " << parser.GetErrorText().c_str();
        }
    }
}

TEST(CjsonParserTest, NestingBeyondTheDepthBoundFails)
{
    const int max = CElementNode::GetMaxDepth();
    CParser parser;
    // As many nested arrays as the bound allows must still be read and written back unchanged; one
    // more level, tried below, must fail.
    const std::string atBound = std::string(static_cast<size_t>(max), '[') + std::string(static_cast<size_t>(max), ']');
    ASSERT_TRUE(LoadBytes(parser, atBound));
    CByteArray written;
    EXPECT_TRUE(parser.SaveJson(written, false, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data), written.count), atBound);

    const std::string pastBound = "[" + atBound + "]";
    const std::string million(1000000, '[');
    std::string members;
    for (int i = 0; i < 200000; ++i)
        members += "{\"a\":";
    // The long texts go far beyond the bound, closed and unclosed, as arrays and as objects. One
    // parser takes them in turn, so each failure also follows another.
    for (const std::string& text : {pastBound, million, million + std::string(1000000, ']'), members})
    {
        EXPECT_FALSE(LoadBytes(parser, text)) << text.size();
        EXPECT_FALSE(parser.HasTree());
        EXPECT_EQ(parser.GetErrorText().Find("Error 3: unexpectedToken"), 0) << parser.GetErrorText().c_str();
    }
}

TEST(CjsonParserTest, SixteenMegabyteStringsReadAndWrite)
{
    const size_t size = 16u << 20;
    std::string text = "{\"s\":\"" + std::string(size, 'x') + "\\n\\\"\",\"n\":1}";
    CParser parser;
    ASSERT_TRUE(LoadBytes(parser, text, true));
    const CElement value = parser.GetValue(CString("s"));
    // The two escapes at the end take four bytes in the text and two once decoded, hence size + 2.
    // Writing escapes them again, so the output is as long as the input.
    ASSERT_EQ(value.Length(), size + 2);
    EXPECT_EQ(value.Bytes().data[size], '\n');
    EXPECT_EQ(value.Bytes().data[size + 1], '"');
    CByteArray written;
    ASSERT_TRUE(parser.SaveJson(written, false, true));
    EXPECT_EQ(written.count, text.size());

    // The last eight bytes are the closing quote of the long string and the member n with the
    // final brace. What remains ends in an escaped quote, so the string never closes.
    text.resize(text.size() - 8); // cut inside the string
    EXPECT_FALSE(LoadBytes(parser, text));
    EXPECT_FALSE(parser.HasTree());
}

TEST(CjsonParserTest, InvalidUtf8AndNulBytesFailWithTheScannersMessage)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    // The scanner reports the illegal character (and logs it); the reader
    // then refuses the token left in its place, and that message stays.
    const Case cases[] = {
        {"{\"a\":\"\xC3(\"}", "Error 3: unexpectedToken at row 1, col 8"},
        {"{\"a\":\"\xFF\"}", "Error 3: unexpectedToken at row 1, col 8"},
        {"[\"\xF8\x88\x80\x80\x80\"]", "Error 3: unexpectedToken at row 1, col 4"},
        {"[\"\xC3", "Error 3: unexpectedToken at row 1, col 4"},
        {std::string("{\"a\0\":1}", 8), "Error 3: unexpectedToken at row 1, col 5"},
        {std::string("[1,\0 2]", 7), "Error 3: unexpectedToken at row 1, col 6"},
        {std::string("\0[1]", 4), "Error 2: illegalCharacter at row 1, col 2 ('0x00')"},
    };
    for (const Case& c : cases)
    {
        CParser parser;
        EXPECT_FALSE(LoadBytes(parser, c.text)) << c.error;
        EXPECT_FALSE(parser.HasTree());
        const std::string error = parser.GetErrorText().c_str();
        EXPECT_EQ(error, c.error);
    }
}

// Sequences the base decoder takes but strict UTF-8 forbids: overlong forms,
// encoded surrogates and code points above U+10FFFF.
TEST(CjsonParserTest, OverlongFormsAndEncodedSurrogatesFail)
{
    // The payload bits show why each is refused: C0 AF gives (0 << 6) | 2F, a value that fits one
    // byte, and F4 90 80 80 gives 100000 + 10000 = 110000 in hex. One row puts the sequence in a
    // key, so keys are checked like values.
    const std::string cases[] = {
        "[\"\xC0\xAF\"]",             // "/" in two bytes
        "[\"\xE0\x80\xAF\"]",         // "/" in three bytes
        "[\"\xC0\x80\"]",             // an overlong NUL
        "{\"\xED\xA0\x80\":1}",       // U+D800 as a key
        "[\"\xED\xBF\xBF\"]",         // U+DFFF
        "[\"\xF4\x90\x80\x80\"]",     // U+110000
    };
    for (const std::string& text : cases)
    {
        CParser parser;
        EXPECT_FALSE(LoadBytes(parser, text)) << text;
        EXPECT_FALSE(parser.HasTree());
        EXPECT_NE(std::string(parser.GetErrorText().c_str()), "");
    }
    // The largest code point and the last before the surrogates still read.
    for (const std::string& text : {std::string("[\"\xF4\x8F\xBF\xBF\"]"), std::string("[\"\xED\x9F\xBF\"]")})
    {
        CParser parser;
        EXPECT_TRUE(LoadBytes(parser, text)) << parser.GetErrorText().c_str();
    }
}
