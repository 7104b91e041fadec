/*
 * Pins down how CString behaves as a row of code points: decoding and encoding, comparing,
 * searching, cutting, case mapping and streaming. Most tests walk a table of inputs and expected
 * results, so a new edge case is usually one more row. Strings that must hold exact code points
 * are built with Codes and read back with CodesOf or BytesOf, which keeps nulls and odd values
 * visible instead of sending them through a literal and its decoding. One test takes its reference
 * bytes from python3. The tests share no state, so they can run in any order.
 */
#include "common/base/CString.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The program text ends up inside double quotes on the command line, so it must use single quotes
// for its own strings.
std::string Python(const char* program)
{
    return CommandOutput(std::string("/usr/bin/python3 -c \"") + program + "\"");
}

} // namespace

TEST(CString, EqualityIsExactWhileOrderingIgnoresLatinCase)
{
    // Because == is exact and < ignores case, "ABC" and "abc" are neither equal nor ordered. Code
    // that takes !(a < b) && !(b < a) to mean equality would merge the two.
    const CString upper("ABC"), lower("abc");
    EXPECT_FALSE(upper == lower);
    EXPECT_TRUE(upper != lower);
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);
    EXPECT_FALSE(upper > lower);
    EXPECT_FALSE(upper <= lower); // neither less nor equal
    EXPECT_FALSE(upper >= lower);
    EXPECT_TRUE(upper <= CString("ABC"));
    EXPECT_TRUE(upper >= CString("ABC"));

    struct Less
    {
        CString left, right;
        bool less;
    };
    // Ordering by raw code would fail the first row, as 'a' (0x61) is above 'B' (0x42). The last
    // row fixes the direction of folding: '[' is 0x5B, below 'a' at 0x61 but above 'A' at 0x41, so
    // folding to upper case would turn the result round.
    const Less cases[] = {
        {"apple", "Banana", true},
        {"Banana", "cherry", true},
        {"cherry", "Banana", false},
        {"", "a", true},
        {"a", "", false},
        {"", "", false},
        {"a", "ab", true},
        {"AB", "ab", false},
        {Codes({0xC9}), Codes({0xE9}), false}, // É and é order as equal
        {Codes({0xE9}), Codes({0xC9}), false},
        {Codes({0xD7}), Codes({0xF7}), false},      // × and ÷ too
        {Codes({0x416}), Codes({0x436}), true},     // Cyrillic keeps its case
        {Codes({'z'}), Codes({0x80000000u}), true}, // unsigned comparison
        {"[", "a", true},                           // '[' sits between the cases and stays below 'a'
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(CodesOf(c.left)) + " < " +
                     ::testing::PrintToString(CodesOf(c.right)));
        EXPECT_EQ(c.left < c.right, c.less);
        // The mirrored operator must agree with <, also in the rows where neither side is less.
        EXPECT_EQ(c.right > c.left, c.less);
    }
    EXPECT_TRUE(CString("ab") > CString("a"));
    EXPECT_FALSE(Codes({0xC9}) == Codes({0xE9}));
}

TEST(CString, TextConstructorDropsBrokenSequencesAndKeepsNulls)
{
    struct Case
    {
        const char* bytes;
        std::vector<unsigned int> codes;
    };
    // Decoding resumes after a broken sequence. In the first row 0xC3 opens a two-byte character,
    // 0x42 cannot continue it, both are dropped and 'C' is read normally. The 0xF5 row is well
    // formed in its bits but decodes to 0x148924, above the Unicode limit, so all four bytes
    // vanish and 'z' remains.
    const Case cases[] = {
        {"\x41\xC3\x42\x43", {'A', 'C'}}, // the breaking byte goes too
        {"\xC3\xA9", {0xE9}},
        {"\xC0\x80\x41", {'A'}}, // an overlong null is no character
        {"a\x80z", {'a', 'z'}},
        {"\xF8\xFF\x41", {'A'}},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", {0x20AC, 0x1F600}},
        {"\xED\xA0\x80", {}},      // nor is a surrogate
        {"\xF5\x88\xA4\xA4z", {'z'}}, // nor a code point past U+10FFFF
        {"abc\xE2\x82", {'a', 'b', 'c'}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CodesOf(CString(c.bytes)), c.codes);
    }
    // The cast selects the const char* constructor, for which a null pointer means empty text.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(CString, ByteArrayConstructorStopsAtNullOrFirstBrokenSequence)
{
    struct Case
    {
        CByteArray bytes;
        std::vector<unsigned int> codes;
    };
    // Here a broken sequence ends the text instead of being skipped: 0x41 0x80 0x42 gives only
    // 'A', while the const char* constructor would go on to the last byte. A zero byte ends it as
    // well, even though the array's count reaches further.
    const Case cases[] = {
        {ByteArray({0x41, 0x00, 0x42}), {'A'}},
        {ByteArray({0x41, 0x80, 0x42}), {'A'}},
        {ByteArray({0x41, 0xC3, 0x42}), {'A'}},
        {ByteArray({0x41, 0xC0, 0x80, 0x42}), {'A'}}, // the overlong null ends it too
        {ByteArray({0xC3, 0xA9, 0x41}), {0xE9, 'A'}},
        {ByteArray({0x41, 0xE2, 0x82}), {'A'}},
        {CByteArray(), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(BytesOf(c.bytes)));
        EXPECT_EQ(CodesOf(CString(c.bytes)), c.codes);
    }
}

TEST(CString, RoundTripsPythonUtf8OfEveryNonNullCodePoint)
{
    // Starts at 1 because the bytes are later passed as a zero-terminated text, and leaves out the
    // surrogates because they have no UTF-8 form.
    const std::string utf8 = Python("import sys; sys.stdout.buffer.write(b''.join("
                                    "chr(i).encode('utf-8') for i in range(1, 0x110000) if not 0xD800 <= i <= 0xDFFF))");
    // A full run gives 4382591 bytes, so a missing or failing interpreter is caught here rather
    // than as a confusing length mismatch below.
    ASSERT_GT(utf8.size(), 4000000u) << "python3 did not run";
    CString s(utf8.c_str());
    ASSERT_EQ(s.Length(), 0x10FFFF - 0x800);
    int wrong = 0;
    // Index 0 holds code point 1, hence i + 1 up to index 0xD7FE. Index 0xD7FF must then jump over
    // the 0x800 surrogates: 0xD7FF + 0x801 = 0xE000. Mismatches are counted so that a broken
    // decoder gives one failure, not a million.
    for (int i = 0; i < s.Length(); i++)
        wrong += s.GetAt(i).Value() != static_cast<unsigned int>(i < 0xD7FF ? i + 1 : i + 0x801);
    EXPECT_EQ(wrong, 0);
    const CByteArray back = s.toByteArray(0);
    // Must stop the test on a mismatch, since memcmp below reads utf8.size() bytes from back.data.
    ASSERT_EQ(back.count, utf8.size());
    EXPECT_EQ(std::memcmp(back.data, utf8.data(), utf8.size()), 0);
    EXPECT_EQ(std::strcmp(s.c_str(), utf8.c_str()), 0);
    CByteArray bytes(utf8.data(), static_cast<unsigned int>(utf8.size()));
    EXPECT_TRUE(CString(bytes) == s);
}

TEST(CString, OtherConstructors)
{
    // Constructing from a null character gives an empty string, whereas appending one with +=
    // stores it.
    EXPECT_TRUE(CString(CChar(0)).IsEmpty());
    EXPECT_EQ(CodesOf(CString(CChar(0x20AC))), (std::vector<unsigned int>{0x20AC}));
    const unsigned char latin1[] = {0xE9, 'a', 0x00};
    EXPECT_EQ(CodesOf(CString::fromLatin1(latin1)), (std::vector<unsigned int>{0xE9, 'a'}));
    EXPECT_TRUE(CString::fromLatin1(nullptr).IsEmpty());
    // The surrogate pair stays two code points; fromUtf16 does not join it into 0x1F600.
    const unsigned short wide[] = {0x20AC, 0xD83D, 0xDE00, 0x0000};
    EXPECT_EQ(CodesOf(CString::fromUtf16(wide)), (std::vector<unsigned int>{0x20AC, 0xD83D, 0xDE00}));
    EXPECT_TRUE(CString::fromUtf16(nullptr).IsEmpty());
}

TEST(CString, EncodesUtf8AndBothLatin1Forms)
{
    const CString euro = Codes({0x20AC});
    EXPECT_EQ(BytesOf(euro.toByteArray(0)), (std::vector<unsigned char>{0xE2, 0x82, 0xAC}));
    EXPECT_EQ(BytesOf(euro.toByteArray(1)), (std::vector<unsigned char>{0x3F}));
    // Mode 1 writes '?' for a code point beyond Latin-1. Mode 2 leaves such code points out, and
    // drops the real '?' and the tab too, while 0x7F stays. A caller therefore cannot use mode 2
    // merely to strip what does not fit.
    const CString mixed = Codes({'a', '?', 'b', 0x20AC, '\t', 0xE9, 0x7F});
    EXPECT_EQ(BytesOf(mixed.toByteArray(1)),
              (std::vector<unsigned char>{'a', '?', 'b', '?', '\t', 0xE9, 0x7F}));
    EXPECT_EQ(BytesOf(mixed.toByteArray(2)), (std::vector<unsigned char>{'a', 'b', 0xE9, 0x7F}));
    EXPECT_EQ(BytesOf(Codes({0, 'a'}).toByteArray(0)), (std::vector<unsigned char>{0, 'a'}));
    // An unknown mode yields an empty array, not a fallback to UTF-8.
    EXPECT_EQ(mixed.toByteArray(3).count, 0u);
    EXPECT_EQ(mixed.toByteArray(-1).count, 0u);
    EXPECT_EQ(CString().toByteArray(0).count, 0u);
}

TEST(CString, CStrIsACachedZeroTerminatedCopy)
{
    CString s = Codes({0xE9});
    const char* first = s.c_str();
    // Reads three bytes so that the terminator after the two-byte character is checked as well.
    EXPECT_EQ(std::vector<unsigned char>(first, first + 3), (std::vector<unsigned char>{0xC3, 0xA9, 0x00}));
    const char* latin = s.c_str(1);
    EXPECT_STREQ(latin, "\xE9");
    EXPECT_STREQ(CString().c_str(), "");
    EXPECT_STREQ(Codes({'a', 0, 'b'}).c_str(), "a"); // a null ends the text for its readers
    // A copy starts without a cached text, and assignment leaves the target's alone.
    CString copy(s);
    EXPECT_STREQ(copy.c_str(2), "\xE9");
    // The pointer is compared after the assignment but before the next c_str() call. Only that
    // much is promised here: assigning new text does not disturb a pointer already handed out.
    const char* kept = copy.c_str();
    copy = CString("xyz");
    EXPECT_STREQ(kept, "\xC3\xA9");
    EXPECT_STREQ(copy.c_str(), "xyz");
}

TEST(CString, SizeAndAccess)
{
    CString s("ab");
    EXPECT_EQ(s.Length(), 2);
    EXPECT_EQ(s.Count(), 2);
    EXPECT_TRUE(s.IsNotEmpty());
    EXPECT_EQ(s.GetAt(1).Value(), 'b');
    // Reading outside the text gives a null character, which looks the same as a stored null, so
    // only Length() tells the two apart.
    EXPECT_TRUE(s.GetAt(2).IsNull());
    EXPECT_TRUE(s.GetAt(-1).IsNull());
    // Writing through [] past the end grows the string: index 5 on a length of 2 makes it 6 long,
    // with nulls at 2 to 4.
    s[5] = CChar('z');
    EXPECT_EQ(CodesOf(s), (std::vector<unsigned int>{'a', 'b', 0, 0, 0, 'z'}));
    s[0] = CChar('A');
    EXPECT_EQ(s.GetAt(0).Value(), 'A');
    s[-1] = CChar('q'); // refused: logged, nothing changes
    EXPECT_EQ(s.Length(), 6);
    EXPECT_EQ(s.GetAt(0).Value(), 'A');
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    // Reserving room must not change the length.
    s.Reserve(100);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(CString("a b").IsPrintable());
    EXPECT_TRUE(CString().IsPrintable());
    EXPECT_FALSE(CString("a\tb").IsPrintable());
    EXPECT_FALSE(Codes({'a', 0}).IsPrintable());
    EXPECT_TRUE(Codes({0x20AC}).IsPrintable());
}

TEST(CString, Appending)
{
    CString s;
    // A separator is added only when there is text before it, so a list can be built by calling
    // this ahead of each item without a special first case.
    s.AppendSeparator(", ");
    EXPECT_TRUE(s.IsEmpty());
    s += CString("a");
    s.AppendSeparator(", ").Append("b");
    EXPECT_TRUE(s == CString("a, b"));
    s += CChar(0);
    // The argument type picks the overload: an unsigned int is a whole code point, and an unsigned
    // char is code point 0 to 255, not a piece of UTF-8.
    s += 0x20ACu;
    s += static_cast<unsigned char>(0xE9);
    EXPECT_EQ(CodesOf(s), (std::vector<unsigned int>{'a', ',', ' ', 'b', 0, 0x20AC, 0xE9}));
    CString twice("xy");
    // Source and target are the same object, so the append has to fix the source length before
    // growing; otherwise it would chase its own end.
    twice += twice;
    EXPECT_TRUE(twice == CString("xyxy"));
    EXPECT_TRUE(CString("ab") + CString("cd") == CString("abcd"));
    EXPECT_TRUE("\xC3\xA9" + CString("x") == Codes({0xE9, 'x'}));
}

TEST(CString, Search)
{
    const CString abc("abc");
    struct Case
    {
        CString text;
        int start, at;
    };
    // A negative start counts as 0. Empty text is found at the start position itself up to and
    // including the length, so start 3 in "abc" gives 3 and start 4 gives -1.
    const Case cases[] = {
        {"", 0, 0},   {"", 3, 3},      {"", 4, -1},   {"c", 3, -1}, {"bc", 1, 1}, {"bc", 2, -1},
        {"a", -5, 0}, {"abcd", 0, -1}, {"abc", 0, 0}, {"x", 0, -1}, {"c", 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abc.Find(c.text, c.start), c.at) << c.start;
    EXPECT_EQ(CString("abab").Find("ba"), 1);
    // The first 'a' matches and then fails on the second, so the search has to retry from index 1
    // instead of skipping what it has already read.
    EXPECT_EQ(CString("aab").Find(CString("ab")), 1);
    EXPECT_EQ(CString("ABC").Find("b"), -1); // exact
    EXPECT_EQ(Codes({'x', 0xE9}).Find(CChar(0xE9)), 1);
    // Where char is signed this argument is negative, so it must be widened as a byte to reach
    // 0xE9.
    EXPECT_EQ(Codes({'x', 0xE9}).Find('\xE9'), 1); // the byte as code point 0-255
    EXPECT_EQ(abc.Find('z'), -1);
    EXPECT_TRUE(abc.Contains("bc"));
    EXPECT_FALSE(abc.Contains("cb"));
    // Splits at the first separator only, leaving later ones in the result. A missing separator
    // gives empty text, an empty one the whole text.
    EXPECT_TRUE(CString("key=value=x").After("=") == CString("value=x"));
    EXPECT_TRUE(CString("key").After("=").IsEmpty());
    EXPECT_TRUE(CString("key").After("") == CString("key"));
}

TEST(CString, Substrings)
{
    const CString abc("abc");
    struct Case
    {
        CString result, expected;
    };
    // Out-of-range arguments differ by method: Right(-1) gives everything but Left(-1) nothing,
    // and Mid(-2) gives everything but Mid(-1, 2) nothing. Left with a character cuts back to its
    // last occurrence within the limit: 8 of "one two three" is "one two ", cut to "one two". This
    // happens even if the whole text fits, so "a b c" becomes "a b". Elide counts only the kept
    // characters, so its result may be longer than the limit.
    const Case cases[] = {
        {abc.Right(10), "abc"},
        {abc.Right(-1), "abc"},
        {abc.Right(2), "bc"},
        {abc.Right(0), ""},
        {abc.Left(-1), ""},
        {abc.Left(2), "ab"},
        {abc.Left(10), "abc"},
        {CString("one two three").Left(8, ' '), "one two"},
        {CString("abcdef").Left(3, ' '), "abc"},
        {CString("a b c").Left(10, ' '), "a b"},
        {abc.Mid(3), ""},
        {abc.Mid(-2), "abc"},
        {abc.Mid(1), "bc"},
        {abc.Mid(1, -1), "bc"},
        {abc.Mid(5, 1), ""},
        {abc.Mid(3, 1), ""},
        {abc.Mid(-1, 2), ""},
        {abc.Mid(0, 2), "ab"},
        {abc.Mid(1, 10), "bc"},
        {abc.Mid(1, 0), ""},
        {CString("ab").Insert(10, "x"), "abx"},
        {CString("ab").Insert(1, "x"), "axb"},
        {CString("ab").Insert(0, "x"), "xab"},
        {CString("ab").Insert(-1, "x"), "ab"},
        {abc.Remove(1, 1), "ac"},
        {abc.Remove(1, 10), "a"},
        {abc.Remove(0, 2), "c"},
        {abc.Remove(-1, 1), "abc"},
        {abc.Remove(1, 0), "abc"},
        {abc.Remove(5, 1), "abc"},
        {CString("abcdef").Elide(3, "..."), "abc..."},
        {abc.Elide(3, "..."), "abc"},
        {abc.Reverse(), "cba"},
        {CString().Reverse(), ""},
        {abc.toString(), "abc"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_TRUE(cases[i].result == cases[i].expected)
            << "case " << i << ": " << ::testing::PrintToString(CodesOf(cases[i].result));
    // Only the counted middle leaves out null code points.
    const CString nulls = Codes({'a', 0, 'b', 0});
    EXPECT_EQ(CodesOf(nulls.Mid(0, 4)), (std::vector<unsigned int>{'a', 'b'}));
    EXPECT_EQ(CodesOf(nulls.Mid(1)), (std::vector<unsigned int>{0, 'b', 0}));
    EXPECT_EQ(CodesOf(nulls.Left(4)), (std::vector<unsigned int>{'a', 0, 'b', 0}));
    EXPECT_TRUE(abc == CString("abc")); // none of them changed the string
}

TEST(CString, CaseMappingAndTrim)
{
    // Mapping shifts whole Latin-1 blocks by 0x20: 0xC0 to 0xDF go down to 0xE0 to 0xFF and back.
    // The signs and 0xDF move with the letters, so 0xD7 becomes 0xF7, and 0xDF becomes 0xFF. Code
    // points beyond Latin-1 stay as they are; Folded covers other scripts.
    const CString mixed = Codes({'A', 'z', 0xC0, 0xD7, 0xDF, 0xE9, 0xF7, 0xFF, 0x416, 0x436, '1'});
    EXPECT_EQ(CodesOf(mixed.toLower()),
              (std::vector<unsigned int>{'a', 'z', 0xE0, 0xF7, 0xFF, 0xE9, 0xF7, 0xFF, 0x416, 0x436, '1'}));
    EXPECT_EQ(CodesOf(mixed.toUpper()),
              (std::vector<unsigned int>{'A', 'Z', 0xC0, 0xD7, 0xDF, 0xC9, 0xD7, 0xDF, 0x416, 0x436, '1'}));
    // Starts longer than the result, so leftover characters would show if the target were not
    // replaced completely.
    CString out("old text that is longer");
    mixed.toLower(out);
    EXPECT_TRUE(out == mixed.toLower());
    EXPECT_EQ(mixed.toUpper(out), mixed.Length());
    EXPECT_TRUE(out == mixed.toUpper());
    CString self("aB");
    // With the string as its own target, clearing the target before reading would lose the text.
    self.toUpper(self);
    EXPECT_TRUE(self == CString("AB"));

    EXPECT_TRUE(CString("\ta b\r\n").Trim() == CString("a b"));
    EXPECT_TRUE(CString("   ").Trim().IsEmpty());
    EXPECT_TRUE(CString().Trim().IsEmpty());
    // Trimming removes everything up to 0x20 at both ends, nulls included, but leaves an inner
    // null. The no-break space 0xA0 is above that limit and stays.
    EXPECT_EQ(CodesOf(Codes({0, 1, 'a', 0, 'b', 0x1F, ' '}).Trim()),
              (std::vector<unsigned int>{'a', 0, 'b'}));
    EXPECT_EQ(CodesOf(Codes({0xA0, 'a', 0xA0}).Trim()), (std::vector<unsigned int>{0xA0, 'a', 0xA0}));
}

TEST(CString, DecodeUtf8RepairsLatin1ReadBytes)
{
    struct Case
    {
        CString in;
        std::vector<unsigned int> out;
    };
    // Code points up to 0xFF are taken as bytes and decoded again. Unlike the text constructor,
    // this keeps what does not decode: 0xC3 0x41 comes back unchanged, and so does the stray 0x80
    // after a complete 0x20AC. A null still ends the text.
    const Case cases[] = {
        {Codes({0xC3, 0xA9}), {0xE9}},
        {Codes({0xC3, 0x41}), {0xC3, 0x41}},
        {Codes({0xE9, 0x20AC}), {0xE9, 0x20AC}},
        {Codes({'a', 0, 'b'}), {'a'}},
        {Codes({0xE2, 0x82, 0xAC, 0x80}), {0x20AC, 0x80}},
        {CString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodesOf(c.in.DecodeUtf8()), c.out) << ::testing::PrintToString(CodesOf(c.in));
}

TEST(CString, StreamFormIsASixteenBitCountAndUtf8)
{
    for (int mode = 0; mode < 2; mode++)
    {
        CStream s;
        s.SetByteOrder(mode);
        EXPECT_TRUE(Codes({0xE9}).WriteTo(s));
        EXPECT_TRUE(CString().WriteTo(s));
        // The count is in bytes, not characters: one 0xE9 gives 2. Byte order affects only the
        // count, and an empty string is just a zero count.
        const std::vector<unsigned char> expected =
            mode == 0 ? std::vector<unsigned char>{0x00, 0x02, 0xC3, 0xA9, 0, 0}
                      : std::vector<unsigned char>{0x02, 0x00, 0xC3, 0xA9, 0, 0};
        EXPECT_EQ(BytesOf(*s.GetByteArray()), expected);
        CString back("x");
        EXPECT_TRUE(back.ReadFrom(s));
        EXPECT_EQ(CodesOf(back), (std::vector<unsigned int>{0xE9}));
        EXPECT_TRUE(back.ReadFrom(s));
        EXPECT_TRUE(back.IsEmpty());
    }
    // Announces five bytes but holds three. The read fails without touching the string, yet the
    // count has been consumed, so the position is 2 and a caller wanting to retry must rewind.
    CStream shortOne(ByteArray({0x00, 0x05, 'a', 'b', 'c'}), 0);
    CString unchanged("keep");
    EXPECT_FALSE(unchanged.ReadFrom(shortOne));
    EXPECT_TRUE(unchanged == CString("keep"));
    EXPECT_EQ(shortOne.GetPosition(), 2u);
    // A null code point is written but ends the text read back.
    CStream withNull;
    Codes({'a', 0, 'b'}).WriteTo(withNull);
    CString cut;
    EXPECT_TRUE(cut.ReadFrom(withNull));
    EXPECT_TRUE(cut == CString("a"));
}

TEST(CString, StreamFormCutsAnOverlongTextAtAWholeCharacter)
{
    CString longText;
    for (int i = 0; i < 40000; i++)
        longText += 0xE9u; // two bytes each: 80000 bytes
    CStream s;
    EXPECT_FALSE(longText.WriteTo(s));
    // The count can be at most 65535, which would split a two-byte character, so 65534 bytes are
    // written: 32767 characters. WriteTo reports false for the cut, but what it wrote is complete
    // and reads back normally.
    EXPECT_EQ(s.BufferCount(), 2u + 65534u);
    CString back;
    EXPECT_TRUE(back.ReadFrom(s));
    EXPECT_EQ(back.Length(), 32767);
    EXPECT_TRUE(s.AtEnd());
}

TEST(CString, AppendsTheBytesOfItsUtf8Form)
{
    const CString cases[] = {
        CString(),
        CString("abc"),
        Codes({0xE9, 0x20AC, 0x1F600}),
        Codes({'a', 0x01, '\t', 0, 'b', 0x1F}),
        Codes({0x300041, 'x'}), // wider than 21 bits: its low byte alone
    };
    for (const CString& text : cases)
    {
        // The byte already present shows that the call appends instead of replacing.
        CByteArray all = ByteArray({'>'});
        text.AppendUtf8To(all, false, false);
        CByteArray expected = ByteArray({'>'});
        expected.Append(text.toByteArray(0), 0);
        EXPECT_EQ(BytesOf(all), BytesOf(expected));

        // Without the control code points, the tab kept or not.
        for (bool keepTab : {false, true})
        {
            // Builds the expected result by filtering code points first and encoding afterwards,
            // independently of the filtering inside AppendUtf8To.
            CString kept;
            for (int i = 0; i < text.Count(); ++i)
                if (text.GetAt(i).Value() >= 0x20 || (keepTab && text.GetAt(i).Value() == '\t'))
                    kept += text.GetAt(i);
            CByteArray safe;
            text.AppendUtf8To(safe, true, keepTab);
            EXPECT_EQ(BytesOf(safe), BytesOf(kept.toByteArray(0)));
        }
    }
}

TEST(CString, FindsAnAsciiTextAsTheSameTextDecoded)
{
    const CString hay = Codes({'a', 'b', 0xE9, 'c', 'a', 'b', 0});
    // The last needle is split into two literals because a hex escape takes every hex digit that
    // follows, so "\xa9c" would be read as one escape. "abx" begins to match at the final "ab",
    // where the search must not run past the end.
    for (const char* needle : {"", "a", "ab", "bc", "ca", "abx", "x", "\xc3\xa9",
                               "\xc3\xa9"
                               "c"})
        EXPECT_EQ(hay.Find(needle), hay.Find(CString(needle), 0)) << needle;
    EXPECT_EQ(CString().Find(""), 0);
    EXPECT_EQ(CString().Find("a"), -1);
    // A null pointer searches like empty text.
    EXPECT_EQ(CString("ab").Find(nullptr), 0);
}

TEST(CString, MoveTakesTheTextAndLeavesTheSourceEmpty)
{
    CString from("lap 12");
    CString to(std::move(from));
    EXPECT_TRUE(to == CString("lap 12"));
    // An empty source is a firm promise of this class, more than the valid but unspecified state
    // usual for moved-from library objects, and the source can be filled again.
    EXPECT_TRUE(from.IsEmpty());
    CString other("kart 7");
    other = std::move(to);
    EXPECT_TRUE(other == CString("lap 12"));
    EXPECT_TRUE(to.IsEmpty());
    to += CString("again");
    EXPECT_TRUE(to == CString("again"));
}

TEST(CString, ContainsFoldedMatchesAnyCaseOfAnyScript)
{
    struct SCase
    {
        const char* text;
        const char* search;
        bool found;
    };
    // Folding maps one code point to one code point, so capital sharp s matches the small one but
    // "SS" does not. The literals are decoded as UTF-8, so this source must be saved and compiled
    // as UTF-8.
    const SCase cases[] = {
        {"Łukasz Żółć", "Łukasz", true},
        {"Łukasz Żółć", "ŁUKASZ", true},
        {"ŁUKASZ ŻÓŁĆ", "łukasz", true},
        {"Łukasz Żółć", "Żółć", true},
        {"Łukasz Żółć", "ukasz", true},
        {"Łukasz Żółć", "Lukasz", false}, // no letter loses its mark
        {"Иванов", "Иванов", true},
        {"Иванов", "ИВАН", true},
        {"ИВАНОВ", "иванов", true},
        {"Παπαδόπουλος", "Παπα", true},
        {"Παπαδόπουλος", "ΠΑΠΑΔΌΠΟΥΛΟΣ", true}, // final sigma and capital sigma alike
        {"Jürgen Müßiggang", "jürgen", true},
        {"Jürgen Müßiggang", "JÜRGEN", true},
        {"Jürgen Müßiggang", "MÜẞIG", true},
        {"Jürgen Müßiggang", "MÜSSIG", false}, // one letter stays one letter
        {"Jürgen", "", true},
        {"", "a", false},
        {"×", "÷", false}, // signs are no letters
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CString(c.text).ContainsFolded(CString(c.search)), c.found) << c.text << " / " << c.search;
    // Folded alike on both sides: the folded form folds to itself.
    const CString mixed("ŁUKASZ Иванов ΠΑΠΑ Straße");
    // Were folding not stable, comparing an already folded string with a freshly folded one could
    // miss a match.
    EXPECT_TRUE(mixed.Folded().Folded() == mixed.Folded());
    EXPECT_TRUE(mixed.Folded() == CString("łukasz иванов παπα straße"));
}
