/*
 * Checks splitting, replacing, wildcard matching and name capitalizing of CString against tables
 * of literal cases. Split results pass through Parts, which turns the list into a vector, so one
 * comparison covers the number of parts, their order and their text. Split has a form that returns
 * a list and one that fills the caller's list; the second is also tested with undo recording
 * switched on and with a source string that lives in the target list.
 */
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> Parts(const CStringArray& list)
{
    std::vector<std::string> parts;
    for (unsigned int k = 0; k < list.count; k++)
    {
        // The copy takes the cached text that c_str writes, so the list's own string is not
        // touched. The std::string is made while the copy still lives, because the pointer belongs
        // to it.
        CString copy(list.data[k]);
        parts.push_back(copy.c_str());
    }
    return parts;
}

using List = std::vector<std::string>;

} // namespace

TEST(CStringSplit, SplitGivesOnePartMoreThanSeparators)
{
    // Empty parts are kept: the four commas in "a,b,,c," give five parts. An empty text gives one
    // empty part, and an empty separator leaves the text whole. Separators are taken from the left
    // without overlap, so "aaa" cut at "aa" gives "" and "a". With trim, each part loses spaces,
    // tabs and line ends.
    struct
    {
        const char* text;
        const char* separator;
        bool trim;
        List expected;
    } cases[] = {
        {"a,b,,c,", ",", false, {"a", "b", "", "c", ""}},
        {"", ",", false, {""}},
        {"abc", "", false, {"abc"}},
        {" a ; b ", ";", true, {"a", "b"}},
        {" a ; b ", ";", false, {" a ", " b "}},
        {"a--b----c", "--", false, {"a", "b", "", "c"}},
        {"aaa", "aa", false, {"", "a"}},
        {"key=value", "=", false, {"key", "value"}},
        {",", ",", false, {"", ""}},
        {"\tx\r\n", "|", true, {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parts(CString(c.text).Split(CString(c.separator), c.trim)), c.expected) << c.text;
}

TEST(CStringSplit, ListFormReplacesTheListAndCountsTheParts)
{
    CStringArray list;
    list.AddLine(CString("old1"));
    list.AddLine(CString("old2"));
    list.AddLine(CString("old3"));
    // Recording starts before the fourth line is added, so there is an undo entry for Split to
    // discard.
    list.SetUndoEnabled(true);
    list.AddLine(CString("recorded"));
    EXPECT_EQ(CString("x;y").Split(CString(";"), false, list), 2);
    EXPECT_EQ(Parts(list), (List{"x", "y"}));
    EXPECT_EQ(list.GetUndoCount(), 0u);
    // The entries are gone, but recording itself stays on.
    EXPECT_TRUE(list.IsUndoEnabled());
}

TEST(CStringSplit, SplittingAStringOfTheTargetListReadsItWhole)
{
    CStringArray list;
    list.AddLine(CString("a,b,c"));
    // The source string is an element of the list being replaced. Its text must be read before the
    // old elements go, or the later parts would be lost.
    EXPECT_EQ(list.data[0].Split(CString(","), false, list), 3);
    EXPECT_EQ(Parts(list), (List{"a", "b", "c"}));
}

TEST(CStringSplit, SplitFirstCutsAtTheFirstSeparatorOnly)
{
    // The result has two parts at most, and one when the separator does not occur. An empty
    // separator is found at the start, so "abc" gives "" and "abc", whereas Split returns the
    // whole text as one part.
    struct
    {
        const char* text;
        const char* separator;
        bool trim;
        List expected;
    } cases[] = {
        {"key=value=x", "=", false, {"key", "value=x"}},
        {"key", "=", false, {"key"}},
        {"abc", "", false, {"", "abc"}},
        {" key = value ", "=", true, {"key", "value"}},
        {" key ", "=", true, {"key"}},
        {"=", "=", false, {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parts(CString(c.text).SplitFirst(CString(c.separator), c.trim)), c.expected) << c.text;
}

TEST(CStringSplit, ReplaceChangesEveryOccurrenceWithoutRescanning)
{
    // Matches are taken from the left without overlap: "aaa" with "aa" replaced by "b" gives "ba".
    // Inserted text is not searched again, so replacing "a" by "aa" comes to an end. An empty
    // search text changes nothing.
    struct
    {
        const char* text;
        const char* what;
        const char* with;
        const char* expected;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"}, {"abc", "", "x", "abc"},      {"aaa", "aa", "b", "ba"},
        {"abc", "z", "y", "abc"},     {"aa", "a", "aa", "aaaa"},    {"-a-", "-", "", "a"},
        {"", "a", "b", ""},           {"abab", "ab", "ba", "baba"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(CString(c.text).Replace(CString(c.what), CString(c.with))), c.expected) << c.text;
}

TEST(CStringSplit, ReplaceFirstChangesOneOccurrence)
{
    // Here an empty search text matches at the start, so the new text goes in front, even when the
    // string is empty.
    struct
    {
        const char* text;
        const char* what;
        const char* with;
        const char* expected;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b-c"}, {"abc", "", "x", "xabc"}, {"abc", "z", "y", "abc"},
        {"", "", "x", "x"},           {"abc", "c", "", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(CString(c.text).ReplaceFirst(CString(c.what), CString(c.with))), c.expected) << c.text;
}

TEST(CStringSplit, ReplaceWordReplacesWholeWordsOnly)
{
    const CString sqlChars(":_");
    // The wordChars column lists the characters that belong to words besides the usual ones. With
    // ":" in it "a:b" is one word and stays; without it the "b" stands alone and is replaced. In
    // the first row ":id2" is a longer word, so firstOnly still reaches the later ":id".
    struct
    {
        const char* text;
        const char* word;
        const char* with;
        bool firstOnly;
        const char* wordChars;
        const char* expected;
    } cases[] = {
        {"id = :id2 or :id", ":id", "?", true, ":_", "id = :id2 or ?"},
        {":id, :id", ":id", "?", true, ":_", "?, :id"},
        {":id, :id", ":id", "?", false, ":_", "?, ?"},
        {"cat concat", "cat", "dog", false, "", "dog concat"},
        {"cat,cat", "cat", "dog", true, "", "dog,cat"},
        {"set :set_name = :set_name_x", ":set_name", "?", true, ":_", "set ? = :set_name_x"},
        {"a:b", "b", "x", false, "", "a:x"},
        {"a:b", "b", "x", false, ":", "a:b"},
        {"", "x", "y", false, "", ""},
        {"x", "x", "y", false, "", "y"},
        // An empty word stands before every separator that starts the text or
        // follows another one.
        {" a  b", "", "_", false, "", "_ a _ b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(CString(c.text).ReplaceWord(CString(c.word), CString(c.with), c.firstOnly,
                                                   CString(c.wordChars))),
                  c.expected)
            << c.text;
}

TEST(CStringSplit, ReplaceWordDropsNullSeparatorsUntilTheFirstReplacement)
{
    CString text("a");
    text += 0u;
    text += CString("b");
    // The word does not occur, so nothing is replaced, yet the null between the letters is
    // dropped.
    EXPECT_EQ(Utf8(text.ReplaceWord(CString("zz"), CString("?"), false, CString())), "ab");
}

TEST(CStringSplit, MatchFollowsTheForwardOnlyWildcardRules)
{
    // The pattern must cover the whole text. "&&" binds tighter than "||": "x&&a*||abc" matches
    // through its last part alone. A star does not go back once it has stopped: in "aab" the
    // pattern "*ab" stops at the first "a", meets another "a" and fails.
    struct
    {
        const char* text;
        const char* pattern;
        bool expected;
    } cases[] = {
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "a?c", true},
        {"abc", "*", true},
        {"abc", "x||abc", true},
        {"abc", "a*&&*c", true},
        {"abc", "ab", false},
        {"abc", "abcd", false},
        {"abc", "?", false},
        {"abc", "a*&&*d", false},
        {"abc", "ABC", false},
        {"", "", true},
        {"", "*", true},
        {"", "?", false},
        {"", "**", false},
        {"aab", "*ab", false},
        {"abc", "abc", true},
        {"abc", "a*c", true},
        {"abc", "???", true},
        {"abc", "????", false},
        {"abc", "x||y||*b*", true},
        {"abc", "x&&a*||abc", true},
        {"abc", "a*&&x||y", false},
        {"report.txt", "*.txt", true},
        {"report.csv", "*.txt||*.csv", true},
        {"abc", "", false},
        {"abcbd", "a*d", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.text).Match(CString(c.pattern)), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(CStringSplit, CapitalizeNameWritesPersonNames)
{
    // The particle "von" is written small as a word of its own, even when it is the whole name,
    // but "von-berg" becomes "Von-Berg". Runs of spaces or hyphens shrink to one, and outer spaces
    // go.
    struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"hans VON berg", "Hans von Berg"},
        {"  anna   maria ", "Anna Maria"},
        {"jean-PIERRE", "Jean-Pierre"},
        {"von-berg", "Von-Berg"},
        {"\xC3\xA9lodie", "\xC3\x89lodie"},
        {"jean--pierre", "Jean-Pierre"},
        {"", ""},
        {"VON", "von"},
    };
    for (const auto& c : cases)
    {
        CString name(c.text);
        EXPECT_EQ(Utf8(name.CapitalizeName()), c.expected) << c.text;
        // CapitalizeName changes the string itself besides returning the result, so both are
        // checked.
        EXPECT_EQ(Utf8(name), c.expected);
    }
}
