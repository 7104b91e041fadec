// The array built-ins: split, explode, items, delete and json2array, with a
// race-state document flattened by Python's json as the reference.
#include "tests/base/LogCapture.h"
#include "tests/script/JsonKit.h"
#include "tests/script/BuiltinCases.h"

#include "common/race/CRaceState.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace
{
// Each row pairs a script with the whole output it should write. A built-in writes its count where
// it stands, so "2|a|b,c" starts with the 2 from split, which cuts at the first separator only,
// while explode cuts at every one. In "32|c|3" the 3 is from explode, the 2 from split, and c is
// the untouched a.2. items counts set names below the array at any depth, but not the array's own
// variable: {"m":"x","l":[1,2]} gives m, l, l.0 and l.1, so 4.
const STextCase kArrayCases[] = {
    // split
    {"split('a,b,c', ',', arr) '|' $arr.0 '|' $arr.1", "2|a|b,c"},
    {"split('abc', ',', arr) '|' $arr.0", "1|abc"},
    {"split('a,', ',', arr) '|' $arr.0 '|' $arr.1 '|' items(arr)", "2|a||2"},
    {"$name = 'list'; split('x=y', '=', $name) $list.1", "2y"},
    {"split('a::b::c', '::', arr) $arr.1", "2b::c"},
    // explode
    {"explode('a,b,,c', ',', arr) '|' $arr.0 $arr.1 '|' $arr.2 '|' $arr.3", "4|ab||c"},
    {"explode('abc', ',', arr) '|' $arr.0", "1|abc"},
    {"explode('', ',', arr) '|' items(arr)", "1|1"},
    {"explode(',', ',', arr) '|' items(arr)", "2|2"},
    {"explode('ä;ö;ü', ';', arr) $arr.2", "3ü"},
    // older members beyond the new count stay
    {"explode('a,b,c', ',', arr) split('x,y', ',', arr) '|' $arr.2 '|' items(arr)", "32|c|3"},
    // items
    {"items(nothing)", "0"},
    {"items('')", "0"},
    {"$t.a = 1; $t.b.c = 2; $tx = 3; $t = 4; items(t)", "2"},
    {"json2array('{\"m\":\"x\",\"l\":[1,2]}', j) items(j)", "4"},
    // json2array
    {"json2array('{\"mode\":\"start\",\"cmd\":7}', tmp) $tmp.mode '|' $tmp.cmd '|' $tmp", "start|7|2"},
    {"json2array('{\"a\":{\"b\":{\"c\":true}}}', x) $x.a.b.c", "true"},
    {"json2array('{\"l\":[\"p\",{\"q\":null}]}', x) $x.l '|' $x.l.0 '|' $x.l.1.q", "2|p|null"},
    {"json2array('[1,2]', x) items(x)", "0"},
    {"json2array('{\"l\":[],\"o\":{},\"s\":\"\"}', x) $x.l '|' items(x) '|' $x", "0|2|3"},
    {"$x = 'kept'; $x.old = 1; json2array('[1,2]', x) items(x) $x", "0kept"},
    {"json2array('{\"a\":1,\"b\":2,\"c\":3}', x) json2array('{\"a\":1,\"b\":2}', x) $x '|' items(x)", "2|2"},
    {"$name = 'n'; json2array('{\"v\":\"w\"}', $name) $n.v", "w"},
    // delete
    {"$tmp = 1; $tmp.mode = 2; $tmp.a.b = 3; $tmpx = 4; delete(tmp) items(tmp) '|' $tmpx '|' $tmp", "0|4|"},
    {"$tmp = 1; delete() delete('') $tmp", "1"},
    {"f() { json2array('{\"a\":1,\"b\":2}', tmp) delete(tmp) items(tmp) } $tmp.r = 1; $tmpx = 2; f() '|' "
     "items(tmp) '|' $tmpx",
     "0|0|2"},
};

// The plain TESTs further down use the same suite name but derive from ::testing::Test, not from
// this class. They don't clash because the rows here are registered under the prefix "Table/".
class CScriptArraysTest : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(CScriptArraysTest, BuiltInGivesItsResult)
{
    ExpectOutput(GetParam());
}

// Rows are named by their index, so a row inserted in the middle renumbers the tests after it.
INSTANTIATE_TEST_SUITE_P(Table, CScriptArraysTest, ::testing::ValuesIn(kArrayCases));

// Assigning to a bare word can't be evaluated, so "word = 1" stands in each argument position in
// turn to make just that argument fail. For json2array the XXX in the message marks the argument
// that is not at fault.
const SArgumentFailure kArrayFailures[] = {
    {"split(word = 1, ',', a)", "split(string,separator,array); string evaluation failed"},
    {"split('a', word = 1, a)", "split(string,separator,array); separator evaluation failed"},
    {"split('a', ',', word = 1)", "split(string,separator,array); array evaluation failed"},
    {"explode(word = 1, ',', a)", "explode(string,separator,array); string evaluation failed"},
    {"explode('a', word = 1, a)", "explode(string,separator,array); separator evaluation failed"},
    {"explode('a', ',', word = 1)", "explode(string,separator,array); array evaluation failed"},
    {"items(word = 1)", "items(array); array evaluation failed"},
    {"json2array(word = 1, a)", "json2array(data,XXX) evaluation failed"},
    {"json2array('{}', word = 1)", "json2array(XXX,label) evaluation failed"},
};

class CScriptArraysFailureTest : public ::testing::TestWithParam<SArgumentFailure>
{
};

TEST_P(CScriptArraysFailureTest, FailingArgumentAddsTheBuiltInsLine)
{
    ExpectArgumentFailure(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptArraysFailureTest, ::testing::ValuesIn(kArrayFailures));

// Reads the script's variable table directly, without running script text that could change it. A
// missing variable gives "(none)", which keeps it apart from one that exists but is empty.
std::string Value(CScript& script, const char* name)
{
    // The dotted name is one key: "a.0" is looked up whole, not as member 0 of an object a.
    const CVariant* v = script.GetVariables().Find(CElement(name, CTokens::VARIABLE));
    return v ? Bytes(v->GetPayload()) : std::string("(none)");
}

// The separators are set as variables, so no script literal is parsed on the way and the decoding
// seen here is that of explode. The C++ literal "\\n" is two characters, a backslash and an n,
// while the text holds a real line feed, a real tab and a single backslash.
TEST(CScriptArraysTest, ExplodeDecodesTheSeparatorsEscapes)
{
    CScript script;
    SetVariable(script.GetVariables(), "text", "a\nb\tc\\d");
    SetVariable(script.GetVariables(), "lf", "\\n");
    SetVariable(script.GetVariables(), "tab", "\\t");
    // Two backslashes, which must decode to the one in the text. Undecoded they would not match
    // and the count would be 1.
    SetVariable(script.GetVariables(), "backslash", "\\\\");
    EXPECT_EQ(RunText(script, "explode($text, $lf, a)").out, "2");
    EXPECT_EQ(Value(script, "a.0"), "a");
    EXPECT_EQ(Value(script, "a.1"), "b\tc\\d");
    EXPECT_EQ(RunText(script, "explode($text, $tab, b)").out, "2");
    EXPECT_EQ(Value(script, "b.1"), "c\\d");
    EXPECT_EQ(RunText(script, "explode($text, $backslash, c)").out, "2");
    EXPECT_EQ(Value(script, "c.1"), "d");
}

// The JSON number 5 is stored as a string too, so a script sees no type difference between members
// from explode and from json2array.
TEST(CScriptArraysTest, MembersAreStrings)
{
    CScript script;
    ASSERT_TRUE(RunText(script, "explode('1,2', ',', a) json2array('{\"n\":5}', j)").ok);
    const CVariant* member = script.GetVariables().Find(CElement("a.0", CTokens::VARIABLE));
    // Has to be an ASSERT, because the pointer is dereferenced on the next line.
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetType(), CVariant::string);
    const CVariant* number = script.GetVariables().Find(CElement("j.n", CTokens::VARIABLE));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetType(), CVariant::string);
}

TEST(CScriptArraysTest, ArrayNameIsTakenLiterally)
{
    // A name with wildcard or placeholder characters neither widens a
    // removal nor changes the member names.
    CScript script;
    ASSERT_TRUE(RunText(script, "$ab.c = 1; $ax.c = 2;").ok);
    SetVariable(script.GetVariables(), "a%.c", "3");
    // json2array and delete both remove members. If 'a*' or 'a?' were matched as patterns, ab.c
    // and ax.c would go with them.
    EXPECT_TRUE(RunText(script, "json2array('{\"k\":\"v\"}', 'a*') delete('a?') split('p,q', ',', 'a%')").ok);
    EXPECT_EQ(Value(script, "ab.c"), "1");
    EXPECT_EQ(Value(script, "ax.c"), "2");
    EXPECT_EQ(Value(script, "a*.k"), "v");
    EXPECT_EQ(Value(script, "a%.0"), "p");
    EXPECT_EQ(Value(script, "a%.1"), "q");
    // The member a%.c set beforehand survives split, which adds a%.0 and a%.1, so three are
    // counted.
    EXPECT_EQ(RunText(script, "items('a%')").out, "3");
}

// Deletion covers the variable itself and members at any depth, but tmpx stays: sharing the
// leading letters is not enough without the dot. The second run works on what the first one left
// in the same CScript.
TEST(CScriptArraysTest, DeleteAtTheTopLevelRemovesScriptVariables)
{
    CScript script;
    ASSERT_TRUE(RunText(script, "$tmp = 1; $tmp.mode = 2; $tmp.a.b = 3; $tmpx = 4;").ok);
    EXPECT_TRUE(RunText(script, "delete(tmp)").ok);
    EXPECT_EQ(Value(script, "tmp"), "(none)");
    EXPECT_EQ(Value(script, "tmp.mode"), "(none)");
    EXPECT_EQ(Value(script, "tmp.a.b"), "(none)");
    EXPECT_EQ(Value(script, "tmpx"), "4");
}

TEST(CScriptArraysTest, TopLevelVariablesKeepTheirMembersFromRunToRun)
{
    CScript script;
    ASSERT_TRUE(RunText(script, "explode('a,b', ',', kept)").ok);
    // The 2 comes from items and the b from kept.1, both left by the run before.
    EXPECT_EQ(RunText(script, "items(kept) $kept.1").out, "2b");
}

// Inside f both explode and items write 2, hence "22". After the call the same name has no
// members, and the table confirms it.
TEST(CScriptArraysTest, MembersSetInsideAFunctionGoWithIt)
{
    CScript script;
    EXPECT_EQ(RunText(script, "f() { explode('a,b', ',', local) items(local) } f() '|' items(local)").out, "22|0");
    EXPECT_EQ(Value(script, "local.0"), "(none)");
}

// Old members are removed before the data is looked at, so j.a and j.b.c are gone although nothing
// replaces them. The variable j keeps its own value, and the run still counts as successful.
TEST(CScriptArraysTest, EmptyJsonIsLoggedAndLeavesTheMembersRemoved)
{
    CLogCapture capture;
    CScript script;
    ASSERT_TRUE(RunText(script, "$j = 'keep'; $j.a = 1; $j.b.c = 2;").ok);
    const SScriptRun run = RunText(script, "json2array('', j) items(j)");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "0");
    EXPECT_EQ(Value(script, "j"), "keep");
    EXPECT_TRUE(CLogCapture::Contains("json2array(XXX,label); Given data was empty?"));
}

TEST(CScriptArraysTest, RejectedJsonIsLoggedOnOneLineAndSetsNothing)
{
    CLogCapture capture;
    CScript script;
    ASSERT_TRUE(RunText(script, "$j.old = 1;").ok);
    // The document breaks off after "x": and has a line feed in the middle. The log must show that
    // line feed as a backslash and an n to stay on one line.
    SetVariable(script.GetVariables(), "doc", "{\"lap\":5,\n\"x\":");
    const SScriptRun run = RunText(script, "json2array($doc, j) items(j)");
    EXPECT_TRUE(run.ok);
    // Zero also proves that "lap", which is complete before the break, was not stored, and that
    // j.old was removed.
    EXPECT_EQ(run.out, "0");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_TRUE(CLogCapture::Contains("{\"lap\":5,\\n\"x\":"));
    EXPECT_EQ(Value(script, "j.x"), "(none)");
}

// A race state of a few karts with lap times, in its JSON form.
std::string RaceStateDocument(unsigned karts, unsigned laps)
{
    CRaceState state;
    // The non-ASCII letter here and the quotes in the surnames below make the document exercise
    // UTF-8 and JSON escapes.
    state.name = "Final A ä";
    state.firstStartTime = 1700000000000ULL;
    for (unsigned k = 0; k < karts; ++k)
    {
        CLapRecord r;
        r.ruid = k + 1;
        r.competitor.uid = CString::fromUInt(k + 1);
        r.competitor.number = CString::fromUInt(k + 10);
        r.competitor.surname = CString("Surname \"") + CString::fromUInt(k) + CString("\"");
        r.competitor.classname = k % 2 ? "KZ2" : "OK";
        r.onTrack = k % 2 == 0;
        r.pos = k + 1;
        // Matches the number of lap times appended next. These vary by lap and kart: kart index 1
        // at lap index 2 gets 60000 + (74 + 11) % 3000 = 60085.
        r.lap = laps;
        for (unsigned l = 0; l < laps; ++l)
            r.laptimes.Append(60000 + (l * 37 + k * 11) % 3000, 1);
        state.AppendLapRecord(r);
    }
    return Bytes(state.toJson(0, true, true, 0));
}

// Parses lines of hex name, tab, hex value: "61\t35" becomes a = 5. With both sides in hex, a tab
// or line feed inside a value can't be taken for a delimiter. Lines without a tab are skipped, and
// a repeated name keeps its last value.
std::map<std::string, std::string> HexLines(const std::string& text)
{
    auto unhex = [](const std::string& hex) {
        std::string out;
        // Takes two digits at a time. An empty string gives an empty value, and the bound keeps an
        // unpaired last digit from being read.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            lines[unhex(line.substr(0, tab))] = unhex(line.substr(tab + 1));
    }
    return lines;
}

// Both readings start from the same bytes: Python gets them as a file, the script as $doc. The
// flattened names are then compared in both directions.
TEST(CScriptArraysTest, RaceStateDocumentFlattensAsPythonsJsonReadsIt)
{
    const std::string document = RaceStateDocument(4, 3);
    CTempFolder folder;
    const std::string path = folder.Write("state.json", document);
    const SCommand python = RunShell("/usr/bin/python3 " + std::string(LW_TEST_DATA_DIR) + "/json_variables.py " +
                                     ShellQuote(path) + " race");
    ASSERT_EQ(python.status, 0) << python.out;
    const std::map<std::string, std::string> expected = HexLines(python.out);
    // Guards against a nearly empty reference, with which the comparisons below would prove
    // little.
    ASSERT_GT(expected.size(), 20u);

    CScript script;
    SetVariable(script.GetVariables(), "doc", document);
    const SScriptRun run = RunText(script, "json2array($doc, race)");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? "" : run.errors[0]);
    CArray<CElement> keys;
    script.GetVariables().GetKeys(keys);
    std::map<std::string, std::string> found;
    for (unsigned k = 0; k < keys.count; ++k)
    {
        const std::string name = Bytes(keys.data[k].Bytes());
        // Leaves out $doc and keeps the root name next to its members. The dot in the prefix stops
        // a name that merely begins with "race" from matching.
        if (name.rfind("race.", 0) == 0 || name == "race")
            found[name] = Bytes(script.GetVariables().Find(keys.data[k])->GetPayload());
    }
    // Finds names that are absent or differ in value; the loop after it finds names Python doesn't
    // have.
    for (const auto& [name, value] : expected)
    {
        auto it = found.find(name);
        EXPECT_TRUE(it != found.end() && it->second == value)
            << name << ": ours " << (it == found.end() ? "(none)" : it->second) << ", Python " << value;
    }
    for (const auto& [name, value] : found)
        EXPECT_TRUE(expected.count(name)) << name << " = " << value << " is not in Python's reading";
}
} // namespace
