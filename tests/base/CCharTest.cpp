/*
 * Checks CChar, which holds one code point, and the UTF-8 readers of CString, CByteArray and
 * CStream that must agree with it. Two tests take their expected results from a python3 process,
 * one comparing the encoding of every code point and the other the verdict on each boundary
 * sequence. The remaining tests compare against tables and literals that fix the value left behind
 * by a failed read, the bytes it consumes, and the exact ranges of case mapping and
 * classification. Tests share no mutable state, but the reading loops depend on the read position
 * that ReadUtf8 advances through its reference argument.
 */
#include "common/base/CChar.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Python's own UTF-8 of every code point below U+110000, in order;
// surrogates in the generalised form ("surrogatepass").
std::string PythonUtf8OfAllCodePoints()
{
    // The bytes go to the binary side of stdout, because the text side would encode them again and
    // refuse surrogates. Nothing separates the characters, so the caller finds each boundary only
    // by decoding.
    const char* command = "/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(b''.join("
                          "chr(i).encode('utf-8', 'surrogatepass') for i in range(0x110000)))\"";
    return CommandOutput(command);
}

// One input for ReadUtf8 with the complete state expected afterwards: result, stored value and
// position. Failed reads are specified as exactly as successful ones.
struct ReadCase
{
    std::vector<unsigned char> bytes;
    bool ok;
    unsigned int code; // after the read, starting from 0xABCD
    // Includes the byte that broke the sequence, if one was read.
    size_t consumed;
};

} // namespace

// Walks Python's bytes once, with pos as the running position: decoding code point cp moves pos to
// the start of cp + 1, and the bytes passed over are then compared with what toUtf8 writes for cp.
TEST(CChar, Utf8MatchesPythonForEveryCodePoint)
{
    const std::string python = PythonUtf8OfAllCodePoints();
    // The full output is 128 one-byte, 1920 two-byte, 63488 three-byte and 1048576 four-byte
    // characters, 4388736 bytes in all, so a failed or badly truncated run stays below this bound.
    // ASSERT ends the test here, before the loop reads from an empty buffer.
    ASSERT_GT(python.size(), 4000000u) << "python3 did not run";
    const unsigned char* pos = reinterpret_cast<const unsigned char*>(python.data());
    const unsigned char* end = pos + python.size();
    unsigned int encodeErrors = 0, decodeErrors = 0;
    for (unsigned int cp = 0; cp < 0x110000; cp++)
    {
        const unsigned char* expected = pos;
        CChar c;
        // Python writes a surrogate in the generalised form; it is no text and is refused.
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        // The conditional binds looser than ||, so each arm is a whole condition. ReadUtf8 runs
        // first in both and moves pos, which the right-hand operand then relies on. For a
        // surrogate the read must fail after two bytes: U+D800 is ED A0 80, and A0 already breaks
        // it.
        if (surrogate ? c.ReadUtf8(pos, end) || pos - expected != 2 : !c.ReadUtf8(pos, end) || c.Value() != cp)
            decodeErrors++;
        // The refused read stopped one byte short of the next character, so pos is set past all
        // three bytes by hand.
        if (surrogate)
            pos = expected + 3;
        // Writing is more lenient than reading: toUtf8 is expected to produce the three
        // generalised bytes for a surrogate that ReadUtf8 refuses.
        const CByteArray mine = CChar(cp).toUtf8();
        if (mine.count != static_cast<unsigned int>(pos - expected) ||
            std::memcmp(mine.data, expected, mine.count) != 0)
            encodeErrors++;
        // After a mismatch pos may no longer sit on a character boundary, and each later code
        // point would fail too, so only the first is reported.
        if (decodeErrors + encodeErrors > 0)
        {
            ADD_FAILURE() << "first mismatch at U+" << std::hex << cp;
            break;
        }
    }
    // Every byte must be used up, which shows that both sides agree on the total length as well.
    EXPECT_EQ(pos, end);
}

// Pairs the last value of each length with the first of the next, for example 0x7FF in two bytes
// and 0x800 in three. 0x1FFFFF fills the 21 payload bits of the four-byte form (3 + 6 + 6 + 6),
// although it lies beyond the last code point.
TEST(CChar, WritesUtf8ByBitLength)
{
    const std::pair<unsigned int, std::vector<unsigned char>> cases[] = {
        {0x0000, {0x00}},
        {0x007F, {0x7F}},
        {0x0080, {0xC2, 0x80}},
        {0x07FF, {0xDF, 0xBF}},
        {0x0800, {0xE0, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200041, {0x41}}, // wider than 21 bits: the low byte alone
    };
    for (const auto& [cp, bytes] : cases)
    {
        SCOPED_TRACE(cp);
        EXPECT_EQ(BytesOf(CChar(cp).toUtf8()), bytes);
        const unsigned char* pos = bytes.data();
        CChar back;
        // 0x200041 enters neither branch: its single byte 41 is valid text for 'A', so reading it
        // back would succeed with a different value.
        if (cp <= 0x10FFFF)
        {
            EXPECT_TRUE(back.ReadUtf8(pos, bytes.data() + bytes.size()));
            EXPECT_EQ(back.Value(), cp);
        }
        else if (cp < 0x200000)
            EXPECT_FALSE(back.ReadUtf8(pos, bytes.data() + bytes.size())); // an F5-F7 lead is no text
    }
}

namespace
{
struct RuleCase
{
    const char* name;
    std::vector<unsigned char> bytes;
    long code; // -1: ill-formed
};

// The boundaries of the UTF-8 rule, each a whole input: well formed, or ill formed in every
// prefix, so that the lenient readers keep every byte as Latin-1 and the dropping ones nothing.
const RuleCase kRuleCases[] = {
    {"U+007F", {0x7F}, 0x7F},
    {"U+0080", {0xC2, 0x80}, 0x80},
    {"U+07FF", {0xDF, 0xBF}, 0x7FF},
    {"U+0800", {0xE0, 0xA0, 0x80}, 0x800},
    {"U+D7FF", {0xED, 0x9F, 0xBF}, 0xD7FF},
    {"U+D800", {0xED, 0xA0, 0x80}, -1},
    {"U+DBFF", {0xED, 0xAF, 0xBF}, -1},
    {"U+DC00", {0xED, 0xB0, 0x80}, -1},
    {"U+DFFF", {0xED, 0xBF, 0xBF}, -1},
    {"U+E000", {0xEE, 0x80, 0x80}, 0xE000},
    {"U+FFFF", {0xEF, 0xBF, 0xBF}, 0xFFFF},
    {"U+10000", {0xF0, 0x90, 0x80, 0x80}, 0x10000},
    {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF},
    {"U+110000", {0xF4, 0x90, 0x80, 0x80}, -1},
    {"U+13FFFF", {0xF4, 0xBF, 0xBF, 0xBF}, -1},
    {"U+148924 (F5 lead)", {0xF5, 0x88, 0xA4, 0xA4}, -1},
    {"U+1F0000 (F7 lead)", {0xF7, 0xB0, 0x80, 0x80}, -1},
    {"F8 lead", {0xF8, 0x88, 0x80, 0x80, 0x80}, -1},
    {"FC lead", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, -1},
    {"FE", {0xFE}, -1},
    {"FF", {0xFF}, -1},
    {"overlong U+0000", {0xC0, 0x80}, -1},
    {"overlong '/' in two", {0xC0, 0xAF}, -1},
    {"overlong U+007F", {0xC1, 0xBF}, -1},
    {"overlong '/' in three", {0xE0, 0x80, 0xAF}, -1},
    {"overlong U+07FF", {0xE0, 0x9F, 0xBF}, -1},
    {"overlong '/' in four", {0xF0, 0x80, 0x80, 0xAF}, -1},
    {"overlong U+FFFF", {0xF0, 0x8F, 0xBF, 0xBF}, -1},
    {"lone continuation", {0x80}, -1},
    {"lone BF", {0xBF}, -1},
    {"two of three", {0xE2, 0x82}, -1},
    {"lead alone", {0xE2}, -1},
    {"three of four", {0xF0, 0x9F, 0x98}, -1},
    {"one of two", {0xC3}, -1},
};

// Two lower-case digits per byte without separators, the form Python's bytes.fromhex accepts. The
// buffer has room for two digits and the terminating null.
std::string Hex(const std::vector<unsigned char>& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char b : bytes)
    {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}
} // namespace

// Every reader of UTF-8 goes by the one rule and does with a refused sequence what it always
// does: the dropping text constructor and the counting toString leave it out, the byte-array
// constructor ends there, toString keeps its bytes as Latin-1, the strict reader replaces it
// and the printable test says no.
TEST(CChar, EveryUtf8ReaderTakesOnlyScalarValuesInShortestForm)
{
    // python3's strict decoder is the reference for which inputs are text.
    std::string hexes;
    // The blank after each row lets split() in the script recover the rows, and its answers come
    // back one per line in table order.
    for (const RuleCase& c : kRuleCases)
        hexes += Hex(c.bytes) + " ";
    const std::string python =
        CommandOutput("/usr/bin/python3 -c \"\nfor h in '" + hexes +
                      "'.split():\n    try: print(ord(bytes.fromhex(h).decode('utf-8')))\n"
                      "    except Exception: print(-1)\"");
    ASSERT_FALSE(python.empty()) << "python3 did not run";
    std::istringstream reference(python);
    for (const RuleCase& c : kRuleCases)
    {
        SCOPED_TRACE(c.name);
        // Neither a code point nor the -1 of a refused row, so if Python's output ends early the
        // value stays -2 and the comparison fails.
        long expected = -2;
        reference >> expected;
        EXPECT_EQ(expected, c.code) << "python3 disagrees with the table";
        const bool ok = c.code >= 0;
        const unsigned char* begin = c.bytes.data();
        const unsigned char* end = begin + c.bytes.size();
        const CByteArray bytes(begin, static_cast<unsigned int>(c.bytes.size()));
        const std::string text(c.bytes.begin(), c.bytes.end());
        // What a dropping reader must return: the single character of a well-formed row, or
        // nothing at all.
        const std::vector<unsigned int> one = ok ? std::vector<unsigned int>{unsigned(c.code)}
                                                 : std::vector<unsigned int>{};
        // Each byte becomes the code of equal value, so E2 82 is expected as the two characters
        // 0xE2 and 0x82.
        std::vector<unsigned int> latin1(c.bytes.begin(), c.bytes.end());

        CChar ch;
        const unsigned char* pos = begin;
        EXPECT_EQ(ch.ReadUtf8(pos, end), ok);
        if (ok)
        {
            EXPECT_EQ(ch.Value(), unsigned(c.code));
            EXPECT_EQ(pos, end);
        }
        // The scan returns the length of the sequence in bytes, and zero or less when it is
        // refused.
        const int scanned = CChar().ScanUtf8(begin, end);
        EXPECT_EQ(scanned > 0, ok);
        if (ok)
            EXPECT_EQ(scanned, int(c.bytes.size()));
        CStream in(bytes, 0);
        EXPECT_EQ(CChar().ReadUtf8(in), ok);

        // Only a pointer is passed here, so the length comes from the terminating null. No row of
        // the table contains a zero byte, which would cut the text short.
        EXPECT_EQ(CodesOf(CString(text.c_str())), one);
        EXPECT_EQ(CodesOf(CString(bytes)), one);
        EXPECT_EQ(CodesOf(bytes.toString()), ok ? one : latin1);
        CString kept;
        EXPECT_EQ(bytes.toString(kept), ok ? 1 : 0);
        bool valid = false;
        const std::vector<unsigned int> replaced = CodesOf(bytes.toStringReplacing(&valid));
        EXPECT_EQ(valid, ok);
        EXPECT_EQ(bytes.IsStrictUtf8(), ok);
        // For a refused row only the value of the replacement characters is checked, not how many
        // there are.
        if (ok)
            EXPECT_EQ(replaced, one);
        else
            for (unsigned int code : replaced)
                EXPECT_EQ(code, 0xFFFDu);
        // Asserted in one direction only, since well-formed text need not be printable:
        // CChar::IsPrintable refuses U+007F even with all its flags set.
        if (!ok)
            EXPECT_FALSE(bytes.IsPrintable(true));
        EXPECT_EQ(CodesOf(CString::UnescapeUnicode(bytes)), one);
        // Nothing the readers take writes back as other bytes.
        if (ok)
            EXPECT_EQ(BytesOf(CString(bytes).toByteArray(0)), c.bytes);
    }
}

// The value is built up in place. E2 82 AC gives 2, then 2 * 64 + 2 = 0x82, then 0x82 * 64 + 0x2C
// = 0x20AC, so a sequence that breaks off leaves the bits gathered so far. A byte that cannot lead
// a sequence is consumed but leaves the old value, here 0xABCD.
TEST(CChar, ReadUtf8ConsumesUpToTheBreakingByte)
{
    const ReadCase cases[] = {
        {{0xE2, 0x82, 0xAC}, true, 0x20AC, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, true, 0x1F600, 4},
        {{0xF1, 0x80, 0x80, 0x80}, true, 0x40000, 4},
        {{0xC0, 0x80}, false, 0xABCD, 1},      // overlong null: C0 leads nothing
        {{0xED, 0xA0, 0x80}, false, 0xD, 2},   // surrogate: A0 breaks the sequence
        {{0xC3, 0x28}, false, 3, 2},           // partial bits stay
        {{0x80}, false, 0xABCD, 1},            // no lead byte
        {{0xF8, 0x80}, false, 0xABCD, 1},      // five-byte lead
        {{0xFF}, false, 0xABCD, 1},
        {{0xE2, 0x82}, false, 0x82, 2}, // cut short by the end
        {{}, false, 0xABCD, 0},         // nothing to read
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        CChar ch(0xABCD);
        const unsigned char* begin = c.bytes.data();
        const unsigned char* pos = begin;
        EXPECT_EQ(ch.ReadUtf8(pos, begin + c.bytes.size()), c.ok);
        EXPECT_EQ(ch.Value(), c.code);
        EXPECT_EQ(static_cast<size_t>(pos - begin), c.consumed);
    }
}

// Read differs from ReadUtf8 in what a failure leaves behind: the old 0x41 is gone and the value
// is 0, where ReadUtf8 would have kept it on a bad lead byte.
TEST(CChar, ReadClearsFirstAndTextConstructorsTakeTheFirstCharacter)
{
    const unsigned char bad[] = {0x80};
    const unsigned char* pos = bad;
    CChar c(0x41);
    EXPECT_FALSE(c.Read(pos, bad + 1));
    EXPECT_EQ(c.Value(), 0u);
    EXPECT_EQ(CChar("\xE2\x82\xAC rest").Value(), 0x20ACu);
    EXPECT_EQ(CChar("").Value(), 0u);
    EXPECT_EQ(CChar(static_cast<const char*>(nullptr)).Value(), 0u);
    CByteArray bytes;
    bytes = "\xC3\xA9";
    EXPECT_EQ(CChar(bytes).Value(), 0xE9u);
    // Only the low 32 bits of a 64-bit argument are kept.
    EXPECT_EQ(CChar(0x1234567890ULL).Value(), 0x34567890u);
}

TEST(CChar, FromHexReadsBigEndianBytes)
{
    EXPECT_EQ(CChar::fromHex("20AC").Value(), 0x20ACu);
    EXPECT_EQ(CChar::fromHex("e9").Value(), 0xE9u);
    // Blanks are skipped and the single leading 1 counts as a byte, giving 01 02 03 04 05, of
    // which 01 drops out.
    EXPECT_EQ(CChar::fromHex("1 0203 0405").Value(), 0x02030405u); // of five bytes the last four
    EXPECT_EQ(CChar::fromHex("").Value(), 0u);
}

// The mapping is a plain shift by 0x20 over whole ranges, not a lookup of letters. That is why the
// signs 0xD7 and 0xF7 map to each other and 0xDF pairs with 0xFF, while 0x130 and Cyrillic stay
// unchanged. Folded, tested at the end, leaves 0xD7 and 0xDF alone.
TEST(CChar, CaseMappingKnowsOnlyLatin1)
{
    const std::pair<unsigned int, unsigned int> lower[] = {
        {'A', 'a'},   {'Z', 'z'},   {'a', 'a'},   {'@', '@'},     {'[', '['},     {0xC0, 0xE0},
        {0xD7, 0xF7}, {0xDF, 0xFF}, {0xE9, 0xE9}, {0x130, 0x130}, {0x416, 0x416},
    };
    for (const auto& [from, to] : lower)
        EXPECT_EQ(CChar(from).ToLower().Value(), to) << from;
    const std::pair<unsigned int, unsigned int> upper[] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'`', '`'},   {'{', '{'},
        {0xE0, 0xC0}, {0xF7, 0xD7}, {0xFF, 0xDF}, {0xC9, 0xC9}, {0x436, 0x436},
    };
    for (const auto& [from, to] : upper)
        EXPECT_EQ(CChar(from).ToUpper().Value(), to) << from;
}

// IsUpper and IsLower are not opposites: characters without case, such as '+', a blank or 0x4E2D,
// answer true to both. Code that needs an actual letter has to ask IsAlpha as well.
TEST(CChar, ClassTestsFollowTheirOwnRanges)
{
    struct Case
    {
        unsigned int cp;
        bool upper, lower, alpha, digit, hex, base64, blank;
    };
    const Case cases[] = {
        {'1', true, true, false, true, true, true, false}, // a digit is both upper and lower case
        {'A', true, false, true, false, true, true, false},
        {'a', false, true, true, false, true, true, false},
        {'g', false, true, true, false, false, true, false},
        {'+', true, true, false, false, false, true, false},
        {'=', true, true, false, false, false, true, false},
        {' ', true, true, false, false, false, false, true},
        {'\t', true, true, false, false, false, false, true},
        {0xC0, true, false, false, false, false, false, false}, // not a letter
        {0xC1, true, false, true, false, false, false, false},
        {0xD7, true, false, true, false, false, false, false},
        {0xE9, false, true, true, false, false, false, false},
        {0x4E2D, true, true, true, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cp);
        const CChar ch(c.cp);
        EXPECT_EQ(ch.IsUpper(), c.upper);
        EXPECT_EQ(ch.IsLower(), c.lower);
        EXPECT_EQ(ch.IsAlpha(), c.alpha);
        EXPECT_EQ(ch.IsDigit(), c.digit);
        EXPECT_EQ(ch.IsAlnum(), c.alpha || c.digit);
        EXPECT_EQ(ch.IsHexDigit(), c.hex);
        EXPECT_EQ(ch.IsBase64(), c.base64);
        EXPECT_EQ(ch.IsBlank(), c.blank);
    }
    EXPECT_TRUE(CChar(13).IsCR());
    EXPECT_TRUE(CChar(10).IsLF());
    EXPECT_FALSE(CChar(10).IsCR());
}

// The flags are passed in the order controls, space, high. Controls admits tab, line feed and
// carriage return but not 1 or 127. High admits 0xE9 and reaches up to 99999, with 100000 refused
// whatever the flags, while 0x80 and 0xA5 pass without any flag.
TEST(CChar, IsPrintableByFlags)
{
    struct Case
    {
        unsigned int cp;
        bool controls, space, high, printable;
    };
    const Case cases[] = {
        {' ', false, false, false, false},  {' ', false, true, false, true},
        {'\t', false, false, false, false}, {'\t', true, false, false, true},
        {'\n', true, false, false, true},   {'\r', true, false, false, true},
        {1, true, true, true, false},       {127, true, true, true, false},
        {0x80, false, false, false, true},  {0xA5, false, false, false, true},
        {0xE9, false, false, false, false}, {0xE9, false, false, true, true},
        {99999, false, false, true, true},  {100000, true, true, true, false},
        {'~', false, false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CChar(c.cp).IsPrintable(c.controls, c.space, c.high), c.printable) << c.cp;
}

TEST(CChar, BitLengthLatin1AndComparison)
{
    // The result is the position of the highest set bit counted from one, so 2 and 3 both give 2,
    // and 0 gives 0.
    const std::pair<unsigned int, int> bits[] = {{0, 0},    {1, 1},    {2, 2},        {3, 2},
                                                 {0x7F, 7}, {0x80, 8}, {0x10FFFF, 21}};
    for (const auto& [cp, n] : bits)
        EXPECT_EQ(CChar(cp).BitLength(), n) << cp;
    // A code above 0xFF becomes '?' (63) instead of being cut to its low byte, which would be 0xAC
    // here.
    EXPECT_EQ(CChar(0x20AC).ToLatin1(), 63);
    EXPECT_EQ(CChar(0xFF).ToLatin1(), 0xFF);
    EXPECT_TRUE(CChar(0x80000000u) > CChar(1)); // unsigned
    EXPECT_TRUE(CChar().IsNull());
    CChar c(5);
    c.Clear();
    EXPECT_TRUE(c.IsNull());
}

// Repeats the pointer cases on a stream, where the position takes the place of the moving pointer.
// For E2 82 the missing third byte reads as 0, which is no continuation byte, so the read fails
// with the partial value 0x82 and the position stays at 2.
TEST(CChar, StreamFormsReadAndWriteUtf8)
{
    const struct
    {
        std::vector<unsigned char> bytes;
        bool ok;
        unsigned int code;
        unsigned int consumed;
    } cases[] = {
        {{0xE2, 0x82, 0xAC}, true, 0x20AC, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, true, 0x1F600, 4},
        {{0xC3, 0x28}, false, 3, 2},
        {{0x80}, false, 0x99, 1},
        {{0xE2, 0x82}, false, 0x82, 2}, // the end of the data reads as 0
    };
    for (const auto& c : cases)
    {
        CStream in(CByteArray(c.bytes.data(), static_cast<unsigned int>(c.bytes.size())), 0);
        CChar ch(0x99);
        EXPECT_EQ(ch.ReadUtf8(in), c.ok);
        EXPECT_EQ(ch.Value(), c.code);
        EXPECT_EQ(in.GetPosition(), c.consumed);
    }
    // The order matters because both calls use the same object: ReadUtf8 on an empty stream must
    // leave 0x41 in place, and only then does Read clear it to 0.
    CStream empty;
    CChar untouched(0x41);
    EXPECT_FALSE(untouched.ReadUtf8(empty));
    EXPECT_EQ(untouched.Value(), 0x41u);
    EXPECT_FALSE(untouched.Read(empty));
    EXPECT_EQ(untouched.Value(), 0u);

    CStream out;
    CChar(0x10FFFFu).WriteUtf8(out);
    // Code 0 is written as a real zero byte, so the result is compared by its count and not as a
    // null-terminated string.
    CChar(0u).WriteUtf8(out);
    const CByteArray written = out.toByteArray();
    EXPECT_EQ(std::vector<unsigned char>(written.data, written.data + written.count),
              (std::vector<unsigned char>{0xF4, 0x8F, 0xBF, 0xBF, 0x00}));
}

// Folding replaces one code point by one code point, so 0xDF stays as it is and 0x1E9E becomes
// 0xDF rather than two letters. Several sources may share a target: 0x3A3 and 0x3C2 both give
// 0x3C3. The distances vary too, 1 for 0x141, 0x20 for 0x418, 0x50 for 0x401 and 0xF for 0x4C0, so
// no single offset can stand in for the mapping.
TEST(CChar, FoldedFoldsTheCaseOfEveryScript)
{
    const std::pair<unsigned int, unsigned int> folded[] = {
        {'A', 'a'},       {'z', 'z'},         {'0', '0'},         {'@', '@'},     // ASCII
        {0xC4, 0xE4},     {0xD6, 0xF6},       {0xDE, 0xFE},       {0xD7, 0xD7},   // Ä Ö Þ, × is no letter
        {0xDF, 0xDF},     {0x1E9E, 0xDF},     {0xB5, 0x3BC},      {0x178, 0xFF},  // ß, ẞ, µ, Ÿ
        {0x141, 0x142},   {0x17B, 0x17C},     {0x106, 0x107},     {0x17F, 's'},   // Ł Ż Ć ſ
        {0x130, 0x130},   {0x131, 0x131},     {0x1C4, 0x1C6},     {0x1C5, 0x1C6}, // İ ı, Ǆ ǅ
        {0x3A0, 0x3C0},   {0x3A3, 0x3C3},     {0x3C2, 0x3C3},     {0x386, 0x3AC}, // Π Σ ς Ά
        {0x38F, 0x3CE},   {0x3C0, 0x3C0},                                         // Ώ, π
        {0x418, 0x438},   {0x416, 0x436},     {0x401, 0x451},     {0x404, 0x454}, // И Ж Ё Є
        {0x490, 0x491},   {0x4C1, 0x4C2},     {0x4C0, 0x4CF},     {0x436, 0x436}, // Ґ Ӂ Ӏ, ж
        {0x531, 0x561},   {0x10A0, 0x2D00},   {0x212A, 'k'},      {0x2126, 0x3C9}, // Armenian, Georgian, K Ω
        {0xFF21, 0xFF41}, {0x10400, 0x10428}, {0x1E921, 0x1E943}, {0x4E2D, 0x4E2D},
    };
    for (const auto& [from, to] : folded)
        EXPECT_EQ(CChar(from).Folded().Value(), to) << std::hex << from;
}
