// The text built-ins: cutting, searching, counting, replacing, case,
// colours and wildcard matching, with their usage and error texts.
#include "tests/script/BuiltinCases.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
const STextCase kTextCases[] = {
    // left, right
    {"left('abcdef', 2)", "ab"},
    {"left('abcdef', '-1')", ""},
    {"left('abc', 10)", "abc"},
    {"left('abc', 'x')", ""},
    {"left('äöü', 2)", "äö"},
    {"right('abcdef', 2)", "ef"},
    {"right('abcdef', '-1')", "abcdef"},
    {"right('abc', 10)", "abc"},
    {"right('abc', 0)", ""},
    // substr
    {"substr('abcdef', 2)", "cdef"},
    {"substr('abcdef', 2, 2)", "cd"},
    {"substr('abcdef', 10)", ""},
    {"substr('abcdef', 10, 2)", ""},
    {"substr('abcdef', '-1')", "abcdef"},
    {"substr('abcdef', 4, 10)", "ef"},
    {"substr('abcdef', 2, '')", "cdef"},
    {"substr('aäb', 1, 1)", "ä"},
    // indexOf
    {"indexOf('abc', 'x')", "-1"},
    {"indexOf('abcabc', 'c')", "2"},
    {"indexOf('äbc', 'c')", "2"},
    // count, length
    {"count('aä')", "3"},
    {"length('aä')", "3"},
    {"count('')", "0"},
    {"$s = 'hello'; count($s)", "5"},
    // replace
    {"replace('a-b-c', '-', '+')", "a+b+c"},
    {"replace('aaa', 'a', 'aa')", "aaaaaa"},
    {"replace('abc', '', 'x')", "abc"},
    {"replace('http://host/ws', 'http', 'ws')", "ws://host/ws"},
    // toupper, tolower
    {"toupper('abc äöü 123 -+')", "ABC ÄÖÜ 123 -+"},
    {"toupper('ÿ÷€ő')", "ß×€ő"},
    {"tolower('ABC ÄÖÜ 123')", "abc äöü 123"},
    {"tolower('Ő€')", "Ő€"},
    // tocolor
    {"tocolor(0)", "black"},
    {"tocolor(5)", "red"},
    {"tocolor(12)", "green"},
    {"tocolor(16)", "olive"},
    {"tocolor(17)", "rgba(0,0,0,0)"},
    {"tocolor(18)", ""},
    {"tocolor('word')", "black"},
    {"tocolor('-3')", "gray"},
    // match
    {"match('report.txt', '*.txt')", "true"},
    {"match('report.txt', '*.pdf')", ""},
    {"match('report.txt', '*.pdf||*.txt')", "true"},
    {"match('report.txt', '*.txt||*.pdf')", "true"},
    {"match('report.txt', 'r*&&*x')", ""},
    {"match('report.txt', 'r*&&*t')", "true"},
    {"match('report.txt', '*.doc||r*&&*t')", "true"},
    {"match('', '*')", "true"},
    {"match('', '')", "true"},
    {"match('a', '')", ""},
    {"match('aaab', '*aab')", "true"},
    {"match('mississippi', '*sip*')", "true"},
    {"match('mississippi', 'm*iss*ppi')", "true"},
    {"match('mississippi', '*sipx*')", ""},
    {"match('abc', 'a?c')", "true"},
    {"match('abc', 'a??c')", ""},
    {"match('abc', '***')", "true"},
    {"match('Report.txt', 'report.txt')", ""},
    {"match('äb', '?b')", "true"},
    {"match('a*b', 'a*b')", "true"},
};

class CScriptTextTest : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(CScriptTextTest, BuiltInGivesItsResult)
{
    ExpectOutput(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptTextTest, ::testing::ValuesIn(kTextCases));

const SArgumentFailure kTextFailures[] = {
    {"left(word = 1, 2)", "left(value,length); value evaluation failed"},
    {"left('a', word = 1)", "left(value,length); count evaluation failed"},
    {"right(word = 1, 2)", "right(value,length); value evaluation failed"},
    {"right('a', word = 1)", "right(value,length); count evaluation failed"},
    {"substr(word = 1, 2)", "substr(value,length); value evaluation failed"},
    {"substr('a', word = 1)", "substr(value,pos,count); pos evaluation failed"},
    {"substr('a', 0, word = 1)", "substr(value,pos,count); count evaluation failed"},
    {"indexOf(word = 1, 'a')", "indexOf($str,$subStr); paremeter evaluation failed"},
    {"indexOf('a', word = 1)", "indexOf($str,$subStr); paremeter evaluation failed"},
    {"count(word = 1)", "count(value); value evaluation failed"},
    {"length(word = 1)", "count(value); value evaluation failed"},
    {"replace(word = 1, 'a', 'b')", "replace(string,old,new); string evaluation failed"},
    {"replace('a', word = 1, 'b')", "replace(string,old,new); old evaluation failed"},
    {"replace('a', 'a', word = 1)", "replace(string,old,new); new evaluation failed"},
    {"toupper(word = 1)", "toupper(value); value evaluation failed"},
    {"tolower(word = 1)", "tolower(value); value evaluation failed"},
    {"tocolor(word = 1)", "tocolor(value); value evaluation failed"},
    {"match(word = 1, '*')", "match(haystack); value evaluation failed"},
    {"match('a', word = 1)", "match(...,wildcardString); value evaluation failed"},
};

class CScriptTextFailureTest : public ::testing::TestWithParam<SArgumentFailure>
{
};

TEST_P(CScriptTextFailureTest, FailingArgumentAddsTheBuiltInsLine)
{
    ExpectArgumentFailure(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptTextFailureTest, ::testing::ValuesIn(kTextFailures));

TEST(CScriptTextTest, LaterArgumentIsNotEvaluatedAfterAFailure)
{
    CScript script;
    const SScriptRun run = RunText(script, "replace(word = 1, $a = 'set', 'x')");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(script.GetVariables().Find(CElement("a", CTokens::VARIABLE)), nullptr);
}

TEST(CScriptTextTest, ArgumentsAreTheOutputOfWholeExpressions)
{
    EXPECT_EQ(RunText("$a = 'abc'; $n = 1; left($a, $n + 1)").out, "ab");
    EXPECT_EQ(RunText("toupper(substr('xabc', 1))").out, "ABC");
}

TEST(CScriptTextTest, LongPatternsOfAlternativesDoNotExhaustTheStack)
{
    std::string alternatives;
    for (int k = 0; k < 200000; ++k)
        alternatives += "x||";
    alternatives += "*b";
    EXPECT_EQ(RunText("match('ab', '" + alternatives + "')").out, "true");
}

TEST(CScriptTextTest, MatchOfALongTextEndsQuickly)
{
    // A pass that went back over the text at every star would take
    // quadratic time per star here.
    const std::string text(20000, 'a');
    EXPECT_EQ(RunText("match('" + text + "b', '*a*a*a*b')").out, "true");
    EXPECT_EQ(RunText("match('" + text + "', '*a*a*a*b')").out, "");
}

TEST(CScriptTextTest, UsageTextsAreTheDocumentedOnes)
{
    std::map<std::string, std::string> usage = UsageTexts();
    EXPECT_EQ(usage["left"], "$str = left(string,length)\n");
    EXPECT_EQ(usage["right"], "$str = right(string,length)\n");
    EXPECT_EQ(usage["substr"], "$str = substr(string,pos[,count]); Return substring of string. If count is not "
                               "set, return string starting from pos.\n");
    EXPECT_EQ(usage["indexOf"], "indexOf($str,$subStr); Return index of substring. -1 = not found\n");
    EXPECT_EQ(usage["count"], "$count = count($string); return length of string. Same than length();\n");
    EXPECT_EQ(usage["length"], usage["count"]);
    EXPECT_EQ(usage["replace"], "$newStr = replace(string,oldSubString,newSubString)\n");
    EXPECT_EQ(usage["toupper"], "Convert string to uppercase\n");
    EXPECT_EQ(usage["tolower"], "Convert string to lowercase\n");
    EXPECT_EQ(usage["tocolor"], "Convert color number to color\n");
    EXPECT_EQ(usage["match"], "match($haystack,$wildcardString); Find $wildcardString from $haystack.\n");
}
} // namespace

namespace
{
// Values a page might pass: broken UTF-8, nulls, huge and odd numbers,
// wildcard, placeholder and escape characters, and a long text.
std::vector<std::string> HostileValues()
{
    return {"",
            std::string("\xff\xfe\xc3", 3),
            std::string("a\0b", 3),
            "99999999999999999999999999",
            "-99999999999999999999999999",
            "1" + std::string(400, '0'),
            "-" + std::string(400, '9') + ".5",
            "18446744073709551615",
            "-9223372036854775808",
            ".",
            "-",
            ",5",
            "%%%",
            "*?||&&*",
            "\\",
            "{\"a\":[[[[{}]]]],\"b\":\"\\ud800\"}",
            "[1,2,{\"x\":1}]",
            "9999-99-99 99:99:99",
            std::string(20000, '*')};
}

TEST(CScriptTextTest, HostileArgumentsNeverBreakABuiltIn)
{
    const char* const names[] = {"left",     "right",       "substr",   "indexOf",  "count",  "length",
                                 "replace",  "toupper",     "tolower",  "tocolor",  "match",  "split",
                                 "explode",  "items",       "delete",   "json2array", "round", "ceil",
                                 "floor",    "abs",         "datetime", "ms2time",  "toMsTime", "toEpochTime"};
    const std::vector<std::string> values = HostileValues();
    CScript script;
    for (const std::string& value : values)
    {
        CVariant raw(CVariant::bytearray);
        raw.GetPayload() = CByteArray(value.data(), static_cast<unsigned>(value.size()));
        script.GetVariables()[CElement("v", CTokens::VARIABLE)] = raw;
        script.GetVariables()[CElement("w", CTokens::VARIABLE)] = CVariant(CString("x"));
        for (const char* name : names)
        {
            for (const char* arguments : {"($v, $v, $v)", "($v, $w, $v)", "($w, $v, $w)", "($v)", "()"})
            {
                const std::string text = std::string(name) + arguments + " 'end'";
                const SScriptRun run = RunText(script, text);
                EXPECT_TRUE(run.ok) << text << " with " << value.substr(0, 40);
                EXPECT_EQ(run.out.substr(run.out.size() < 3 ? 0 : run.out.size() - 3), "end") << text;
            }
        }
    }
}
} // namespace
