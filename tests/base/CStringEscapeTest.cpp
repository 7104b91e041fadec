/*
 * Holds CString's text codecs for HTML entities, C and Unicode escapes, percent and form coding,
 * Base64 and JSON to fixed cases and to outside references. Those references are Python, the
 * base64 command and a plain chain of whole-text replacements. Random texts come from generators
 * with fixed seeds, so a failure repeats on the next run. They go to Python as lines of hex in a
 * temporary file, and the number of results is checked before they are indexed, because without
 * python3 there are none.
 */
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Python's entity names of U+00A1 to U+00FF, in order (empty without
// python3): the outside table the codecs are held to.
const std::vector<std::string>& Latin1Names()
{
    // Python runs once, on the first call. The list is indexed by code - 0xA1, so a caller must
    // first check that it holds 95 names; an empty one would be read past its end.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        std::istringstream lines(CommandOutput("/usr/bin/python3 -c \"import html.entities as h\n"
                                               "for c in range(0xA1, 0x100): print(h.codepoint2name[c])\""));
        std::string name;
        while (lines >> name)
            found.push_back(name);
        return found;
    }();
    return names;
}

CString Entity(const char* name)
{
    return CString((std::string("&") + name + ";").c_str());
}

// The definition the single-pass codecs must agree with: one whole-text
// replacement per entity, in the documented order.
CString ChainEncode(const CString& text, bool nbsp)
{
    // "&" has to go first. Replaced later, it would hit the entities just written and turn "<"
    // into "&amp;lt;".
    CString s = text.Replace(CString("&"), Entity("amp"));
    if (nbsp)
        s = s.Replace(CString(" "), Entity("nbsp"));
    s = s.Replace(CString("\""), Entity("quot"))
            .Replace(CString("'"), Entity("apos"))
            .Replace(CString("<"), Entity("lt"))
            .Replace(CString(">"), Entity("gt"));
    // U+00AD is left as it is when encoding, although decoding knows "&shy;".
    for (unsigned int c = 0xA1; c <= 0xFF; c++)
        if (c != 0xAD)
            s = s.Replace(CString(CChar(c)), Entity(Latin1Names()[c - 0xA1].c_str()));
    return s;
}

CString ChainDecode(const CString& text)
{
    CString s = text.Replace(Entity("quot"), CString("\""))
                    .Replace(Entity("apos"), CString("'"))
                    .Replace(Entity("lt"), CString("<"))
                    .Replace(Entity("gt"), CString(">"))
                    .Replace(Entity("nbsp"), CString(" "));
    for (unsigned int c = 0xA1; c <= 0xFF; c++)
        s = s.Replace(Entity(Latin1Names()[c - 0xA1].c_str()), CString(CChar(c)));
    // The ampersand comes last, or "&amp;lt;" would become "&lt;" and a later replacement would
    // make it "<".
    return s.Replace(Entity("amp"), CString("&"));
}

} // namespace

TEST(CStringEscape, HtmlEncodeNamesTheMarkupCharacters)
{
    EXPECT_EQ(Utf8(CString("a<b & \"c\"").HtmlEncode(false)), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(Utf8(CString("a<b & \"c\"").HtmlEncode(true)), "a&lt;b&nbsp;&amp;&nbsp;&quot;c&quot;");
    EXPECT_EQ(Utf8(CString("it's > 1").HtmlEncode(false)), "it&apos;s &gt; 1");
    EXPECT_EQ(Utf8(CString("&amp;").HtmlEncode(false)), "&amp;amp;");
    EXPECT_EQ(Utf8(Codes({0xE9}).HtmlEncode(false)), "&eacute;");
    EXPECT_TRUE(Codes({0xAD}).HtmlEncode(false) == Codes({0xAD}));
    // The flag concerns the plain space 0x20; a U+00A0 already in the text stays.
    EXPECT_TRUE(Codes({0xA0}).HtmlEncode(true) == Codes({0xA0}));
    EXPECT_TRUE(Codes({0x20AC, 0x7F, 0}).HtmlEncode(false) == Codes({0x20AC, 0x7F, 0}));
}

// Decoded text is not scanned again, so "&amp;lt;" gives "&lt;". Names are case-sensitive and need
// their semicolon; numeric references and names outside the table stay as text. In "&&lt;;" the
// first "&" fits no name and is kept, and the next one opens a valid entity.
TEST(CStringEscape, HtmlDecodeKnowsOnlyTheTableNames)
{
    struct
    {
        CString text;
        CString expected;
    } cases[] = {
        {CString("&amp;lt;"), CString("&lt;")},
        {CString("&nbsp;"), CString(" ")},
        {CString("&shy;"), Codes({0xAD})},
        {CString("&Eacute;&eacute;"), Codes({0xC9, 0xE9})},
        {CString("&#233;"), CString("&#233;")},
        {CString("&AMP;"), CString("&AMP;")},
        {CString("&&lt;;"), CString("&<;")},
        {CString("&lt"), CString("&lt")},
        {CString("&;"), CString("&;")},
        {CString("&euro;"), CString("&euro;")},
        {CString("&frac12;x&frac12"), Codes({0xBD, 'x', '&', 'f', 'r', 'a', 'c', '1', '2'})},
        {CString("&quot;&apos;&lt;&gt;"), CString("\"'<>")},
        {CString("&amp;amp;"), CString("&amp;")},
        {CString("&yuml;&iexcl;"), Codes({0xFF, 0xA1})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.text.HtmlDecode() == c.expected)
            << Utf8(c.text) << " gave " << Utf8(c.text.HtmlDecode());
}

TEST(CStringEscape, EntityNamesAgreeWithPython)
{
    const std::vector<std::string>& names = Latin1Names();
    ASSERT_EQ(names.size(), 95u);
    for (unsigned int code = 0xA1; code <= 0xFF; code++)
    {
        const std::string& name = names[code - 0xA1];
        const CString entity = Entity(name.c_str());
        EXPECT_TRUE(entity.HtmlDecode() == CString(CChar(code))) << name;
        if (code == 0xAD)
            EXPECT_TRUE(CString(CChar(code)).HtmlEncode(false) == CString(CChar(code)));
        else
            EXPECT_TRUE(CString(CChar(code)).HtmlEncode(false) == entity) << name;
    }
}

TEST(CStringEscape, HtmlCodecsAgreeWithTheReplacementChain)
{
    // Fragments that make entities, near-entities and their neighbours meet.
    const std::vector<CString> fragments = {
        CString("&"),     CString(";"),     CString("amp"),   CString("lt"),       CString("nbsp"),
        CString("&amp;"), CString("&lt;"),  CString("&gt"),   CString("&eacute;"), CString("&shy;"),
        CString(" "),     CString("\""),    CString("'"),     CString("<"),        CString(">"),
        Codes({0xE9}),    Codes({0xAD}),    Codes({0xA0}),    Codes({0xFF}),       Codes({0x20AC}),
        CString("x"),     CString("&#38;"), CString("&Amp;"), CString("&frac14;"), Codes({0}),
    };
    ASSERT_EQ(Latin1Names().size(), 95u);
    std::mt19937 random(7);
    for (int round = 0; round < 400; round++)
    {
        CString text;
        const int pieces = static_cast<int>(random() % 12);
        for (int k = 0; k < pieces; k++)
            text += fragments[random() % fragments.size()];
        for (bool nbsp : {false, true})
        {
            // Each "&" of the text is encoded, so the only entities in the result are the
            // encoder's own. That is why decoding can give the text back even when it was built
            // from entities.
            const CString encoded = text.HtmlEncode(nbsp);
            ASSERT_TRUE(encoded == ChainEncode(text, nbsp)) << Utf8(text);
            // Decoding takes every encoding back, "&nbsp;" as the space it was.
            ASSERT_TRUE(encoded.HtmlDecode() == text) << Utf8(text);
        }
        ASSERT_TRUE(text.HtmlDecode() == ChainDecode(text)) << Utf8(text);
    }
}

// Unknown escapes keep their backslash, and a lone one at the end is dropped. A double backslash
// is consumed as a pair: backslash, backslash, n gives a backslash and the letter n, not a line
// break.
TEST(CStringEscape, UnescapeReplacesTheCEscapes)
{
    struct
    {
        CString text;
        CString expected;
    } cases[] = {
        {CString("a\\tb"), Codes({'a', 9, 'b'})},
        {CString("C:\\x"), CString("C:\\x")},
        {CString("end\\"), CString("end")},
        {CString("\\\\n"), CString("\\n")},
        {CString("\\a\\b\\t\\n\\v\\f\\r\\e"), Codes({7, 8, 9, 10, 11, 12, 13, 27})},
        {CString("\\\"\\'\\?\\\\"), CString("\"'?\\")},
        {CString("\\0"), CString("\\0")},
        {CString("\\u00e9"), CString("\\u00e9")},
        {CString(""), CString("")},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.text.Unescape() == c.expected) << Utf8(c.text);
}

// A small u takes four characters and a capital U eight. In the last case the four are space, 0,
// space, 4; without the spaces they read 04, giving U+0004, and the 1 stays as text. With "00zz"
// the value is 0, and a null is dropped. An escape cut short by the end disappears, and a double
// backslash is kept whole, so the "u0041" after it is no escape.
TEST(CStringEscape, UnescapeUnicodeReadsFourAndEightDigitEscapes)
{
    struct
    {
        CString text;
        CString expected;
    } cases[] = {
        {CString("\\u00e9"), Codes({0xE9})},
        {CString("\\U0001F600"), Codes({0x1F600})},
        {CString("\\u0000x"), CString("x")},
        {CString("\\q"), CString("\\q")},
        {CString("ab\\u12"), CString("ab")},
        {CString("ab\\"), CString("ab")},
        {CString("\\u20AC\\u20ac"), Codes({0x20AC, 0x20AC})},
        {CString("\\ud83d\\ude00"), Codes({0xD83D, 0xDE00})}, // pairs are not joined
        {CString("\\\\u0041"), CString("\\\\u0041")},
        {CString("\\U00000041\\u0042c"), CString("ABc")},
        {CString("caf\xC3\xA9\\n"), Codes({'c', 'a', 'f', 0xE9, '\\', 'n'})},
        // Characters of an escape that are no hex digit count as 0; those
        // below "0" are dropped before the digits are read.
        {CString("\\u00zz"), CString("")},
        {CString("\\u 0 41"), Codes({0x04, '1'})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(CString::UnescapeUnicode(c.text) == c.expected) << Utf8(c.text);
}

TEST(CStringEscape, UnescapeUnicodeStopsAtBadUtf8AndDropsNulls)
{
    // 0x28 cannot continue the sequence 0xC3 opens, so reading ends there and "c" is lost; the
    // null before it is merely skipped.
    const unsigned char bytes[] = {'a', 0, 'b', 0xC3, 0x28, 'c'};
    EXPECT_EQ(Utf8(CString::UnescapeUnicode(CByteArray(bytes, sizeof bytes))), "ab");
    // The invalid byte lies inside an escape, so the unfinished escape goes too and "x" remains.
    const unsigned char cut[] = {'x', '\\', 'u', '4', 0xFF, '1'};
    EXPECT_EQ(Utf8(CString::UnescapeUnicode(CByteArray(cut, sizeof cut))), "x");
    EXPECT_TRUE(CString::UnescapeUnicode(CByteArray()).IsEmpty());
}

namespace
{

// Two lowercase digits a byte, high half first. Hex keeps line breaks, nulls and separators in a
// text from disturbing the line format given to Python.
std::string Hex(const CByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int k = 0; k < bytes.count; k++)
    {
        hex += digits[bytes.data[k] >> 4];
        hex += digits[bytes.data[k] & 15];
    }
    return hex;
}

// Random texts over ASCII (every reserved character among them), Latin-1,
// the rest of the BMP without surrogates, and the planes above.
std::vector<CString> RandomTexts(unsigned int seed, int n)
{
    std::mt19937 random(seed);
    std::vector<CString> texts;
    for (int t = 0; t < n; t++)
    {
        CString text;
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; k++)
        {
            unsigned int c;
            switch (random() % 5)
            {
            case 0:
            case 1:
                c = 0x20 + random() % 0x5F;
                break;
            case 2:
                c = random() % 0x100;
                break;
            case 3:
                // 0x100 to 0xD7FF, ending just below the surrogates at 0xD800, which Python's
                // strict UTF-8 decoding would refuse.
                c = 0x100 + random() % 0xD700;
                break;
            default:
                c = 0x10000 + random() % 0x100000;
                break;
            }
            text += c;
        }
        texts.push_back(text);
    }
    return texts;
}

// Expected results for one text. The fields stand in the order of the Python output and are filled
// by position, so both must change together.
struct SReference
{
    // base64Printable is Latin-1 with bytes below 0x20 and "?" removed. Characters outside Latin-1
    // turn into "?" first, so they go as well.
    std::string quoted, quotedReserved, formPlus, form20, base64Utf8, base64Latin1, base64Printable;
};

// Python's urllib and base64 over the texts, one line of results per text.
std::vector<SReference> PythonReference(const std::vector<CString>& texts)
{
    // mkstemp rewrites the X's in place, so the path must be a writable array.
    char path[] = "/tmp/lw_escape_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    std::string input;
    for (const CString& text : texts)
        input += Hex(text.toByteArray(0)) + "\n";
    // fclose flushes the data and closes fd as well; the flush must happen before Python opens the
    // file.
    FILE* file = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), file);
    fclose(file);
    // Fields are separated by "|", which every encoding here escapes or lacks.
    const std::string program =
        "import sys, base64, urllib.parse as u\n"
        "reserved = \\\" !*'();:@&=+$,/?#[]\\\"\n"
        "for line in open(sys.argv[1]):\n"
        "    s = bytes.fromhex(line.strip()).decode('utf-8')\n"
        "    latin = s.encode('latin-1', 'replace')\n"
        "    printable = bytes(b for b in latin if b >= 0x20 and b != 0x3F)\n"
        "    print('|'.join([u.quote(s, safe=''), u.quote(s, safe=reserved),\n"
        "                    u.quote_plus(s, safe=reserved.strip()), u.quote(s, safe=reserved.strip()),\n"
        "                    base64.b64encode(s.encode('utf-8')).decode(),\n"
        "                    base64.b64encode(latin).decode(), base64.b64encode(printable).decode()]))\n";
    // The program stands in double quotes on the shell's command line, so its own double quotes
    // carry a backslash. Its reserved set begins with a space, which PercentEncode(true) leaves
    // alone; strip() removes it for the form variants, where a space must become "+" or "%20".
    const std::string out = CommandOutput("/usr/bin/python3 -c \"" + program + "\" " + path);
    std::remove(path);
    std::vector<SReference> results;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        // Starting with one field and adding one at each "|" keeps empty fields: an empty text
        // gives six separators and seven empty results.
        std::vector<std::string> fields(1);
        for (char c : line)
            if (c == '|')
                fields.emplace_back();
            else
                fields.back() += c;
        // Stopping here leaves fewer results than texts, which the callers' size check reports.
        if (fields.size() != 7)
            break;
        results.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
    }
    return results;
}

} // namespace

TEST(CStringEscape, PercentAndFormEncodingAgreeWithPython)
{
    const std::vector<CString> texts = RandomTexts(11, 300);
    const std::vector<SReference> reference = PythonReference(texts);
    ASSERT_EQ(reference.size(), texts.size()) << "python3 did not run";
    for (size_t k = 0; k < texts.size(); k++)
    {
        const CString& text = texts[k];
        const SReference& r = reference[k];
        SCOPED_TRACE(Hex(text.toByteArray(0)));
        ASSERT_EQ(TextOf(text.PercentEncode(false)), r.quoted);
        ASSERT_EQ(TextOf(text.PercentEncode(true)), r.quotedReserved);
        ASSERT_EQ(TextOf(text.UrlEncode(true)), r.formPlus);
        ASSERT_EQ(TextOf(text.UrlEncode(false)), r.form20);
        // An escaped null ends the decoded text.
        const int null = text.Find(CChar(0u));
        const CString decodable = null < 0 ? text : text.Left(null);
        ASSERT_TRUE(CString(r.quoted.c_str()).PercentDecode() == decodable);
        ASSERT_TRUE(CString(r.quotedReserved.c_str()).PercentDecode() == decodable);
        // A "+" of the text is not encoded, so it comes back as a space.
        ASSERT_TRUE(CString(r.form20.c_str()).UrlDecode() == decodable.Replace(CString("+"), CString(" ")));
    }
}

// Mode 0 encodes the UTF-8 bytes, mode 1 Latin-1 with "?" for what it lacks, and mode 2 what is
// left of that without "?" and the codes below 0x20.
TEST(CStringEscape, Base64TextAgreesWithPythonInEveryEncoding)
{
    const std::vector<CString> texts = RandomTexts(12, 200);
    const std::vector<SReference> reference = PythonReference(texts);
    ASSERT_EQ(reference.size(), texts.size()) << "python3 did not run";
    for (size_t k = 0; k < texts.size(); k++)
    {
        SCOPED_TRACE(Hex(texts[k].toByteArray(0)));
        ASSERT_EQ(Utf8(texts[k].toBase64(0)), reference[k].base64Utf8);
        ASSERT_EQ(Utf8(texts[k].toBase64(1)), reference[k].base64Latin1);
        ASSERT_EQ(Utf8(texts[k].toBase64(2)), reference[k].base64Printable);
    }
}

// Encoding works on UTF-8 bytes, so one accented letter gives two escapes. "%E9" alone is no valid
// UTF-8 and is taken as the code point U+00E9.
TEST(CStringEscape, PercentAndFormCodingEdgeCases)
{
    EXPECT_EQ(TextOf(CString("a b/\xC3\xA9").PercentEncode(false)), "a%20b%2F%C3%A9");
    EXPECT_EQ(TextOf(CString("a b/\xC3\xA9").PercentEncode(true)), "a b/%C3%A9");
    EXPECT_EQ(TextOf(Codes({'a', 0, 'b'}).PercentEncode(false)), "a%00b");
    EXPECT_EQ(TextOf(CString("a b+c").UrlEncode(true)), "a+b+c");
    EXPECT_EQ(TextOf(CString("a b+c").UrlEncode(false)), "a%20b+c");
    // The plain "+" must become a space before %2B is decoded, or the encoded plus would turn into
    // a space too.
    EXPECT_EQ(Utf8(CString("a+b%2Bc").UrlDecode()), "a b+c");
    EXPECT_EQ(Utf8(CString("caf%C3%A9").PercentDecode()), "caf\xC3\xA9");
    EXPECT_EQ(Utf8(CString("caf%c3%a9").PercentDecode()), "caf\xC3\xA9");
    EXPECT_EQ(Utf8(CString("a%00b").PercentDecode()), "a");
    EXPECT_TRUE(CString("%E9").PercentDecode() == Codes({0xE9}));
    EXPECT_EQ(Utf8(CString("a+b").PercentDecode()), "a+b");
}

TEST(CStringEscape, MalformedPercentEscapesGiveNeutralResults)
{
    // A "%" takes the next two characters, and with fewer left the escape is dropped. The two
    // spaces in "x%  y" give no digits, so no byte is added and "y" follows. Bytes that form no
    // valid UTF-8 come out as one code point each, as C3 28 does.
    struct
    {
        const char* text;
        CString expected;
    } cases[] = {
        {"ab%4", CString("ab")},
        {"ab%", CString("ab")},
        {"%", CString()},
        {"%zz1", CString()}, // "zz" spells a zero byte, which ends the text   {"%%41", Codes({0x04, '1'})},
                             // {"%4g", CString("@")},
        {"x%  y", CString("xy")},
        {"%C3", Codes({0xC3})},
        {"%C3%28", Codes({0xC3, '('})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(CString(c.text).PercentDecode() == c.expected)
            << c.text << " gave " << Utf8(CString(c.text).PercentDecode());
}

TEST(CStringEscape, Base64TextHasNoLineBreaks)
{
    EXPECT_EQ(Utf8(Codes({0xE9}).toBase64(0)), "w6k=");
    EXPECT_EQ(Utf8(Codes({0xE9}).toBase64(1)), "6Q==");
    const CString hundred(std::string(100, 'x').c_str());
    const CString encoded = hundred.toBase64(0);
    // 100 bytes make 34 groups of up to three, the last one padded, and 34 * 4 = 136. That is
    // longer than the 76 characters at which the base64 command wraps, hence its -w0 below.
    EXPECT_EQ(encoded.Length(), 136);
    EXPECT_LT(encoded.Find(CChar(10u)), 0);
    EXPECT_LT(encoded.Find(CChar(13u)), 0);
    EXPECT_EQ(const_cast<CString&>(encoded).c_str(),
              CommandOutput("printf %s " + std::string(100, 'x') + " | base64 -w0"));
    EXPECT_TRUE(CString().toBase64(0).IsEmpty());
    // Modes 0 to 2 are the known ones; 3 gives an empty string.
    EXPECT_TRUE(CString("abc").toBase64(3).IsEmpty());
}

// Quotes, backslashes and codes below 0x20 are escaped, by a short form such as the one for a tab
// where JSON has it, otherwise with four lowercase hex digits. "/", 0x7F and non-ASCII text pass
// unchanged. AppendJsonString adds the same result to a string and keeps what is already there.
TEST(CStringEscape, JsonStringEscapesOnlyWhatJsonRequires)
{
    const struct
    {
        const char* text;
        const char* json;
    } cases[] = {
        {"", "\"\""},
        {"O\"Brien", "\"O\\\"Brien\""},
        {"C:\\", "\"C:\\\\\""},
        {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"/ stays", "\"/ stays\""},
        {"Zo\xc3\xab \xe2\x82\xac", "\"Zo\xc3\xab \xe2\x82\xac\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf8(CString(c.text).toJsonString()), c.json);
        CString out("x:");
        CString::AppendJsonString(out, c.text);
        EXPECT_EQ(Utf8(out), std::string("x:") + c.json);
    }
}

// Python's json.dumps without ASCII escaping writes exactly the same text,
// and json.loads reads every one back to the original.
TEST(CStringEscape, JsonStringAgreesWithPython)
{
    std::vector<CString> texts = RandomTexts(13, 300);
    // Random texts may miss some control codes, so each of the 32, null included, gets a text of
    // its own between "<" and ">".
    for (unsigned int c = 0; c < 0x20; c++)
    {
        CString control("<");
        control += c;
        control += static_cast<unsigned int>('>');
        texts.push_back(control);
    }
    char path[] = "/tmp/lw_json_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string input;
    // Hex contains no comma, so the one between the fields splits a line exactly in two.
    for (const CString& text : texts)
        input += Hex(text.toByteArray(0)) + "," + Hex(text.toJsonString().toByteArray(0)) + "\n";
    FILE* file = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), file);
    fclose(file);
    const std::string program = "import sys, json\n"
                                "for line in open(sys.argv[1]):\n"
                                "    text, ours = (bytes.fromhex(f).decode('utf-8') for f in line.strip().split(','))\n"
                                "    same = json.dumps(text, ensure_ascii=False) == ours and json.loads(ours) == text\n"
                                "    print('ok' if same else 'differs ' + ours)\n";
    const std::string out = CommandOutput("/usr/bin/python3 -c \"" + program + "\" " + path);
    std::remove(path);
    std::istringstream lines(out);
    std::string line;
    // Without python3 there are no lines and the loop body does not run, so comparing this count
    // with the 332 texts is what makes the test fail.
    size_t n = 0;
    while (std::getline(lines, line))
    {
        EXPECT_EQ(line, "ok") << "text " << n;
        n++;
    }
    EXPECT_EQ(n, texts.size()) << "python3 did not run";
}
