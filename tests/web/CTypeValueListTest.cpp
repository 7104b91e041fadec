/*
 * Checks how a name/value list turns text into pairs and back, over four configurations that
 * differ in separator, escaping and quoting. The helpers build an empty list of a configuration,
 * fill it, and read it back as an ordered vector, so a failed comparison can mean a wrong order as
 * well as a wrong value. The tests go from writing and parsing to merging, lookup, assignment and
 * memory use. Text and UTF-8 bytes are held to the same results, and the last test compares a
 * callback walk over the bytes with an ordinary parse.
 */
#include "common/web/CTypeValueList.h"

#include "tests/web/HeapPeak.h"
#include "tests/web/MemoryHttp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
typedef std::vector<std::pair<std::string, std::string> > Pairs;

// The third argument picks the escaping seen in the tests: with 1 a space is written as %20 and a
// plus read as itself, with 2 a space and a plus stand for each other, with 0 a name such as "a b"
// is written unescaped. A true fourth argument writes values in double quotes and strips one pair
// on reading.
CTypeValueList Query() { return CTypeValueList(CString("="), CString("&"), 1, false); }
CTypeValueList Form() { return CTypeValueList(CString("="), CString("&"), 2, false); }
CTypeValueList Cookie() { return CTypeValueList(CString("="), CString(";"), 0, false); }
CTypeValueList Mime() { return CTypeValueList(CString("="), CString(";"), 1, true); }

Pairs Entries(const CTypeValueList& list)
{
    Pairs pairs;
    for (unsigned i = 0; i < list.Count(); ++i)
        pairs.emplace_back(Str(list.GetName(i)), Str(list.GetValue(i)));
    return pairs;
}

// Takes the list by value, so the caller's own list stays as it was and the filled copy is
// returned.
CTypeValueList Filled(CTypeValueList list, const Pairs& pairs)
{
    for (const auto& p : pairs)
        list.Add(CString(p.first.c_str()), CString(p.second.c_str()), false);
    return list;
}
} // namespace

TEST(CTypeValueListTest, WritesTheWorkedExamples)
{
    struct Case
    {
        CTypeValueList list;
        Pairs pairs;
        // trailing adds a separator after the last pair, but an empty list still gives "".
        // includeEmpty false leaves out pairs whose value is empty. separatorForEmpty false drops
        // the "=" after such a name, which is how "secure" becomes "secure;" and not "secure=;".
        bool trailing, includeEmpty, separatorForEmpty;
        const char* text;
    } cases[] = {
        {Query(), {{"a", "1"}, {"b", "x y"}}, false, true, true, "a=1&b=x%20y"},
        {Form(), {{"a", "1"}, {"b", "x y"}}, false, true, true, "a=1&b=x+y"},
        {Form(), {{"p", "x&y=z+1 w"}}, false, true, true, "p=x%26y%3Dz%2B1+w"},
        {Cookie(), {{"id", "abc"}, {"path", "/"}, {"secure", ""}}, true, true, false, "id=abc;path=/;secure;"},
        {Query(), {{"a", ""}}, false, true, true, "a="},
        {Query(), {{"a", ""}}, false, false, true, ""},
        {Query(), {}, true, true, true, ""},
        {Mime(), {{"boundary", "abc"}}, false, true, true, "boundary=\"abc\""},
        {Query(), {{"\xc3\xa9", "~-_."}}, false, true, true, "%C3%A9=~-_."},
    };
    for (Case& c : cases)
    {
        const CTypeValueList list = Filled(c.list, c.pairs);
        EXPECT_EQ(Str(list.toString(c.trailing, c.includeEmpty, c.separatorForEmpty)), c.text);
    }
}

TEST(CTypeValueListTest, ParsesTexts)
{
    // The rows fix the order of the steps. Text is cut at separators before escapes are decoded or
    // quotes stripped, so "a=x%26y" stays one pair while a quoted "a;b" is split in two. The first
    // "=" ends the name, so "a=b=c" gives "b=c". Pieces whose name is empty after trimming or
    // decoding are dropped, and a repeated name keeps its last value at the last position.
    struct Case
    {
        CTypeValueList list;
        const char* text;
        Pairs pairs;
    } cases[] = {
        {Query(), "", {}},
        {Query(), "flag", {{"flag", ""}}},
        {Query(), "=x& = y&a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
        {Query(), "a=1&b=2&a=3", {{"b", "2"}, {"a", "3"}}},
        {Query(), "A=1&a=2", {{"A", "1"}, {"a", "2"}}},
        {Query(), " a = 1 x ", {{"a", "1 x"}}},
        {Query(), "a=b=c", {{"a", "b=c"}}},
        {Query(), "a=x+y%21", {{"a", "x+y!"}}},
        {Form(), "a=x+y%21", {{"a", "x y!"}}},
        {Query(), "a=x%26y", {{"a", "x&y"}}},
        {Form(), "a=x%26y", {{"a", "x&y"}}},
        {Mime(), "name=\"x y\"", {{"name", "x y"}}},
        {Mime(), "name=\"", {{"name", "\""}}},
        {Mime(), "name=\"a;b\"", {{"name", "\"a"}, {"b\"", ""}}},
        {Query(), "%41=1&%=2", {{"A", "1"}}},
        // Escapes that are no UTF-8, or a null, give U+FFFD: never "." and never a cut.
        {Query(), "a=%c0%ae%c0%ae", {{"a", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}}},
        {Form(), "a=x%00y&b=1", {{"a", "x\xef\xbf\xbdy"}, {"b", "1"}}},
        {Form(), "n%ff=%e2%82", {{"n\xef\xbf\xbd", "\xef\xbf\xbd"}}},
        {Query(), "a=%e2%82%ac", {{"a", "\xe2\x82\xac"}}},
    };
    for (Case& c : cases)
    {
        // Copied before the text parse, so the byte parse starts from an equally empty list of the
        // same configuration.
        CTypeValueList bytes = c.list;
        // Parse returns true even for the empty text and for texts whose pieces are partly
        // dropped.
        EXPECT_TRUE(c.list.Parse(CString(c.text), true));
        EXPECT_EQ(Entries(c.list), c.pairs) << c.text;
        // The same from the UTF-8 bytes.
        EXPECT_TRUE(bytes.Parse(CByteArray(c.text, unsigned(strlen(c.text))), true));
        EXPECT_EQ(Entries(bytes), c.pairs) << c.text;
    }
}

TEST(CTypeValueListTest, EscapedSeparatorSurvivesARoundTrip)
{
    CTypeValueList list = Query();
    // The value is held decoded as "x&y", so writing has to escape the "&" again or it would read
    // back as two pairs.
    list.Parse(CString("a=x%26y"), true);
    EXPECT_EQ(Str(list.toString(false, true, true)), "a=x%26y");
}

TEST(CTypeValueListTest, ParseOfBytesMergesWithoutClearing)
{
    CTypeValueList list = Query();
    list.Add(CString("a"), CString("0"), false);
    list.Add(CString("b"), CString("0"), false);
    list.Add(CString("a"), CString("00"), false);
    const std::string text = "a=1&c=2&a=3";
    list.Parse(CByteArray(text.data(), unsigned(text.size())), false);
    // Both old "a" entries give way to the parsed one, "b" is untouched, and "a" stands after "c"
    // because its last occurrence, "a=3", does.
    EXPECT_EQ(Entries(list), (Pairs{{"b", "0"}, {"c", "2"}, {"a", "3"}}));
    // Many repeated names, the last of each in its place.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "n" + std::to_string(i % 7) + "=" + std::to_string(i) + "&";
    list.Parse(CByteArray(many.data(), unsigned(many.size())), true);
    // The last seven numbers, 993 to 999, decide the result: 993 % 7 is 6, so "n6" comes first,
    // and 999 % 7 is 5, so "n5" ends the list. The "&" at the end of the text adds no pair.
    EXPECT_EQ(Entries(list), (Pairs{{"n6", "993"}, {"n0", "994"}, {"n1", "995"}, {"n2", "996"}, {"n3", "997"},
                                    {"n4", "998"}, {"n5", "999"}}));
}

TEST(CTypeValueListTest, ParseMergesWithoutClearing)
{
    CTypeValueList list = Query();
    list.Add(CString("a"), CString("0"), false);
    list.Add(CString("b"), CString("0"), false);
    list.Add(CString("a"), CString("00"), false);
    list.Parse(CString("a=1&c=2&a=3"), false);
    EXPECT_EQ(Entries(list), (Pairs{{"b", "0"}, {"c", "2"}, {"a", "3"}}));
    // An empty text still clears the list when the second argument is true.
    list.Parse(CString(""), true);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(CTypeValueListTest, LooksUpAndEdits)
{
    CTypeValueList list = Query();
    EXPECT_FALSE(list.Add(CString(""), CString("x"), false));
    EXPECT_FALSE(list.Add(CString(""), CString("x"), true));
    EXPECT_EQ(list.Count(), 0u);
    list.Add(CString("a"), CString("1"), false);
    list.Add(CString("a"), CString("2"), false);
    list.Add(CString("b"), CString("3"), false);
    ASSERT_NE(list.Find(CString("a")), nullptr);
    // With two entries named "a", Find returns the first, whereas Remove below takes out both.
    EXPECT_EQ(Str(*list.Find(CString("a"))), "1");
    EXPECT_EQ(list.Find(CString("A")), nullptr);
    EXPECT_EQ(Str(list.GetValue(CString("z"))), "");
    list.Remove(CString("a"));
    EXPECT_EQ(Entries(list), (Pairs{{"b", "3"}}));
    // Indexing by an absent name appends a pair with an empty value, even when nothing is
    // assigned.
    list[CString("c")];
    EXPECT_EQ(Str(list.toString(false, true, true)), "b=3&c=");
    // Reading a name at index Count() gives an empty text and leaves the list alone, while ValueAt
    // at that same index appends an empty pair.
    EXPECT_EQ(Str(list.GetName(list.Count())), "");
    EXPECT_EQ(list.Count(), 2u);
    list.ValueAt(list.Count());
    EXPECT_EQ(list.Count(), 3u);
    // AddItem ends the value at the second "=", so "5" is lost here, where Parse would keep "4 =
    // 5".
    list.AddItem(CString(" d = 4 = 5"), true);
    EXPECT_EQ(Str(list.GetValue(CString("d"))), "4");
    // The empty pair that ValueAt added is found by its empty name.
    list[CString("")] = CString("e");
    // The count stays at 4, which shows that the assignment hit the existing pair at index 2 and
    // appended none.
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(Str(list.GetValue(2u)), "e");
}

TEST(CTypeValueListTest, AssignmentTakesTheConfiguration)
{
    CTypeValueList query = Query();
    // The target takes over separator and escaping along with the pairs; under its former
    // configuration the text would be "a%20b=1&c=2".
    query = Filled(Cookie(), {{"a b", "1"}, {"c", "2"}});
    EXPECT_EQ(Str(query.toString(false, true, true)), "a b=1;c=2");
    const CTypeValueList copy(query);
    EXPECT_EQ(Str(copy.toString(false, true, true)), "a b=1;c=2");
}

TEST(CTypeValueListTest, QuotedValuesLoseOnePairOfQuotes)
{
    CTypeValueList list = Mime();
    list.Add(CString("a"), CString("\"\"x\"\""), false);
    list.Add(CString("b"), CString("\""), false);
    // Only the outer quotes of the first value go, and a lone quote stays because it has no
    // partner.
    EXPECT_EQ(Entries(list), (Pairs{{"a", "\"x\""}, {"b", "\""}}));
}

TEST(CTypeValueListTest, ParsesManyPairsInLinearTime)
{
    std::string text;
    // Each of the 50000 names occurs twice, the second time with i from 50000 on, so "k0" ends
    // with 50000 and "k49999" with 99999. A scan of the list for every pair would need billions of
    // comparisons, which would show in the running time.
    for (int i = 0; i < 100000; ++i)
        text += "k" + std::to_string(i % 50000) + "=" + std::to_string(i) + "&";
    CTypeValueList list = Query();
    list.Parse(CString(text.c_str()), true);
    ASSERT_EQ(list.Count(), 50000u);
    // Each name keeps its last value and stands where that value stood.
    EXPECT_EQ(Str(list.GetName(0u)), "k0");
    EXPECT_EQ(Str(list.GetValue(0u)), "50000");
    EXPECT_EQ(Str(list.GetValue(CString("k49999"))), "99999");
}

TEST(CTypeValueListTest, FormBodyCostsASmallMultipleOfItself)
{
    if (!heappeak::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    std::string one = "json=" + std::string(2000000, 'v');
    std::string many;
    for (int i = 0; many.size() < 2000000; ++i)
        many += "field" + std::to_string(i) + "=" + std::string(100, 'v') + "&";
    // One huge value and thousands of short fields load the parser differently: the first stresses
    // copies of a single piece, the second the cost per pair.
    for (const std::string* text : {&one, &many})
    {
        const CByteArray body(text->data(), unsigned(text->size()));
        CTypeValueList list = Form();
        // Four bytes per code point plus one for the passing copy make about 5 bytes per body
        // byte, so the limit of 7 leaves some 2 for bookkeeping and growth.
        const long long peak = heappeak::Measure([&] { list.Parse(body, true); });
        // The decoded text is held once, as code points of four bytes each, beside a passing
        // copy of the bytes of the piece being decoded.
        EXPECT_LE(peak, 7ll * body.count) << peak << " bytes for a body of " << body.count;
        EXPECT_GT(list.Count(), 0u);
    }
}

TEST(CTypeValueListTest, EntriesHandedOneByOneAreThoseParseHolds)
{
    // Random texts over the separators, escapes, quotes and blanks, parsed as text (the
    // reference) and walked as bytes, in each configuration.
    std::mt19937 rng(11);
    // Several of these are hex digits, so valid escapes such as %41 (an "A") and ones that are no
    // UTF-8, such as %ff, both turn up. The fixed seed repeats the same texts on each run with the
    // same library.
    const char pool[] = {'a', 'b', 'A', '=', '&', ';', '%', '4', '1', 'f', 'F', '+', ' ', '"', 'c'};
    for (int k = 0; k < 3000; ++k)
    {
        std::string text;
        // Lengths run from 0 to 23, so the empty text is covered too.
        const unsigned n = rng() % 24;
        for (unsigned i = 0; i < n; ++i)
            text += pool[rng() % sizeof pool];
        for (CTypeValueList list : {Query(), Form(), Cookie(), Mime()})
        {
            CTypeValueList reference = list;
            reference.Parse(CString(text.c_str()), true);
            Pairs walked;
            list.ParseEach(CByteArray(text.data(), unsigned(text.size())), [&](const CByteArray& name, CByteArray& value) {
                walked.emplace_back(std::string(reinterpret_cast<const char*>(name.data), name.count),
                                    std::string(reinterpret_cast<const char*>(value.data), value.count));
            });
            // The reference holds each name once, so ParseEach must itself skip the earlier values
            // of a repeated name and hand over the last one in its place.
            ASSERT_EQ(walked, Entries(reference)) << text << " coding " << list.coding;
            // ParseEach stores nothing in the list it is called on, which is why the copy below
            // still starts empty.
            EXPECT_EQ(list.Count(), 0u);
            CTypeValueList bytes = list;
            bytes.Parse(CByteArray(text.data(), unsigned(text.size())), true);
            ASSERT_EQ(Entries(bytes), Entries(reference)) << text << " coding " << list.coding;
        }
    }
}
