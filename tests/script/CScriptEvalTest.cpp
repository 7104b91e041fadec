/*
 * Runs short scripts through the interpreter and compares the text written, the success flag and
 * the error lines with fixed expectations. Two tables drive parameterized tests for operators and
 * whole scripts, and single tests cover failures, truth values and variable types. The flattening
 * tests build element trees by hand or with the JSON parser, pass them to JsonToVariables in a
 * frame that points at a local variable tree, and read that tree back. The last test draws random
 * operands, runs them here and through a Python model, and pairs the two results by line order.
 */
#include "common/script/CScript.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace
{
struct SOperatorCase
{
    // Both operands go in as texts, so "1" and "1.0" are different values for == although their
    // numbers are equal.
    const char* a;
    const char* b;
    // Chains group from the right, whatever the operator: with a=10 and b=2, $a - $b - $a is 10 -
    // (2 - 10) = 18, and $a * $b + $b is 10 * (2 + 2) = 40.
    const char* expression;
    // The exact text written; an empty string means the operator wrote nothing, as for 0 * 0. Sums
    // and products wrap at 64 bits: 2^62 + 2^62 is 2^63, which comes out as -9223372036854775808.
    const char* expected;
};

// The operands are variables: operators between two integer literals are
// folded before the evaluator sees them.
const SOperatorCase kOperatorCases[] = {
    {"5", "3", "$a + $b", "8"},
    {"0", "7", "$a + $b", "7"},
    {"5", "0", "$a + $b", "5"},
    {"5", "abc", "$a + $b", "5abc"},
    {"2.5", "1", "$a + $b", "3"},
    {"7", "2", "$a / $b", "3.50"},
    {"7", "2", "$a * $b", "14"},
    {"6", "0.5", "$a * $b", "0"},
    {"0", "0", "$a * $b", ""},
    {"ab", "cd", "$a * $b", ""},
    {"1.5", "1", "$a - $b", "0.50"},
    {"1", "1.0", "$a == $b", "false"},
    {"1", "1.0", "$a != $b", "true"},
    {"1", "01", "$a == $b", "false"},
    {"b", "aa", "$a < $b", "true"},
    {"abc", "b", "$a - $b", "b"},
    {"abc", "x", "$a - $b", ""},
    {"10", "2", "$a - $b - $a", "18"},
    {"10", "2", "$a * $b + $b", "40"},
    {"7", "0", "$a / $b", "inf"},
    {"3", "4", "3 . $b", "3.4"},
    {"3", "4", "$a . $b", ""},
    {"3", "4", "$a <= $b", "true"},
    {"3", "4", "$a >= $b", "false"},
    {"true", "0", "$a && $b", "false"},
    {"true", "0", "$a || $b", "true"},
    {"4611686018427387904", "4611686018427387904", "$a + $b", "-9223372036854775808"},
    {"4611686018427387904", "3", "$a * $b", "-4611686018427387904"},
    {"9223372036854775807", "1", "$a + $b", "1"},
    {"1e999", "1", "$a + $b", "1e9991"},
    {"99999999999999999999999", "1", "$a + $b", "1"},
    {"-", "x", "$a + $b", "-x"},
};

class CScriptOperatorTest : public ::testing::TestWithParam<SOperatorCase>
{
};

TEST_P(CScriptOperatorTest, WritesTheOperatorsResult)
{
    const SOperatorCase& c = GetParam();
    CScript script;
    CAvlThreadSafeTree<CElement, CVariant> values;
    SetVariable(values, "a", c.a);
    SetVariable(values, "b", c.b);
    // Each case has its own script and value tree, so no operand is left over from the row before.
    script.SetVariables(values);
    const SScriptRun run = RunText(script, c.expression);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, c.expected) << c.a << " " << c.expression << " " << c.b;
    EXPECT_TRUE(run.errors.empty());
}

// No name generator is given, so gtest numbers the cases from 0, and a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, CScriptOperatorTest, ::testing::ValuesIn(kOperatorCases));

// Assignments and increments write nothing themselves, so "$x = 1; $x++; $x" yields just "2".
// Grouping from the right shows here too: 10 - 2 - 3 is 10 - (2 - 3) = 11. An index and a member
// name reach the same variable, as $a[1] and $a.1 do, and a block standing alone is skipped.
const STextCase kEvaluationCases[] = {
    {"10 - 2 - 3", "11"},
    {"-5", "-5"},
    {"!0", "true"},
    {"!", "true"},
    {"!word", ""},
    {"$undefined", ""},
    {"$undefined++; $undefined", ""},
    {"$x = 1; $x++; $x", "2"},
    {"$x = 5; $x--; $x--; $x", "3"},
    {"$a[1] = 5; $a.1", "5"},
    {"$i = 3; $a.3.name = 'n3'; $a[$i].name", "n3"},
    {"$row.chassis = 'C'; $row[chassis]", "C"},
    {"$GET.error = 'E'; $GET[\"error\"]", "E"},
    {"word", "word"},
    {"{ 'not run' } 'after'", "after"},
    {"(1, 'a') 'b'", "1ab"},
    {"#0A41 @QUJD", "\nAABC"},
    {"$t = 'x'; $t = $t + 'y'; $t", "xy"},
    {"$a = 'b' $c = 'd'; $a $c", "b"},
    {"$n = 10; $n - 3 - 2", "9"},
};

class CScriptEvaluationTest : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(CScriptEvaluationTest, WritesWhatTheScriptYields)
{
    const SScriptRun run = RunText(GetParam().script);
    EXPECT_TRUE(run.loaded);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, GetParam().expected) << GetParam().script;
    EXPECT_TRUE(run.errors.empty()) << GetParam().script << ": " << (run.errors.empty() ? "" : run.errors[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptEvaluationTest, ::testing::ValuesIn(kEvaluationCases));

// $x starts as the literal 1 and must end as a number holding 2. $u was never assigned, and $u++
// must not create it.
TEST(CScriptEvalTest, IncrementMakesANumberAndLeavesUndefinedAlone)
{
    CScript script;
    ASSERT_TRUE(RunText(script, "$x = 1; $x++; $u++;").ok);
    // With a null second argument the static lookup finds nothing, although the run above has set
    // x; the value is read from the script's own tree instead.
    CVariant* x = CScript::FindVariable("x", nullptr);
    EXPECT_EQ(x, nullptr);
    // The key carries the name without the dollar sign, as an element of type VARIABLE.
    const CVariant* stored = script.GetVariables().Find(CElement("x", CTokens::VARIABLE));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetType(), unsigned(CVariant::number));
    EXPECT_EQ(stored->toInt64(), 2);
    EXPECT_EQ(script.GetVariables().Find(CElement("u", CTokens::VARIABLE)), nullptr);
}

// What was written before the failing statement stays in the output, and nothing after it runs.
TEST(CScriptEvalTest, AssigningToAWordFailsTheRun)
{
    const SScriptRun run = RunText("'before' word = 5; 'after'");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "before");
    ASSERT_EQ(run.errors.size(), 1u);
    // rfind with start position 0 matches at the front or not at all, so this is a starts-with
    // test that leaves the column open.
    EXPECT_EQ(run.errors[0].rfind("Can't assign value to word (row=", 0), 0u) << run.errors[0];
}

// The left side is a bracket and gives no name to print, so the error line says null in its place.
TEST(CScriptEvalTest, AssigningToAnEmptyTargetNamesNull)
{
    const SScriptRun run = RunText("(1) = 2");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.HasErrorContaining("Can't assign value to null"));
}

TEST(CScriptEvalTest, JsonShapedTreeIsAnIllegalOperation)
{
    // A member as the JSON parser shapes it: the key with a COLON operator.
    CElementNode* root = new CElementNode(CElement("mode", CTokens::STRING));
    // The value hangs below the key's operator node as its content, which is the shape the
    // flattening tests further down build as well.
    root->SetOperator(CElement(CTokens::COLON))->SetContent(CElement("x", CTokens::STRING));
    CScript script;
    // The test does not delete root once SetTree has it, unlike the trees passed to
    // JsonToVariables, which their tests delete.
    ASSERT_TRUE(script.SetTree(root));
    const SScriptRun run = RunLoaded(script);
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.errors.size(), 1u);
    // The elements were made by hand without a source position, hence row 0 and column 0.
    EXPECT_EQ(run.errors[0], "Illegal operation: \"mode\" (row=0,col=0)");
}

// The same word assignment that fails a run as a plain statement is merely reported when it sits
// inside an index: ok stays true and 'next' is still written.
TEST(CScriptEvalTest, FailedIndexIsReportedAndTheWalkGoesOn)
{
    const SScriptRun run = RunText("$a[undefinedCall()] = 1; $b[$x = (word = 1)]; 'next'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "next");
    EXPECT_TRUE(run.HasErrorContaining("Evaluate b[] failed"));
    EXPECT_TRUE(run.HasErrorContaining("Function 'undefinedCall' not defined"));
}

TEST(CScriptEvalTest, FailedMemberPartIsReported)
{
    const SScriptRun run = RunText("$a[1].(word = 2); 'next'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "next");
    // The message shortens the path: the index 1 shows as [] and the bracketed member part as *.
    EXPECT_TRUE(run.HasErrorContaining("Evaluate a[].* failed"));
}

// In contrast to an index, a failure inside brackets or under ! travels up and fails the run, and
// each level adds its own line to the errors.
TEST(CScriptEvalTest, FailureInsideBracketsAndNotAreReported)
{
    SScriptRun run = RunText("(word = 1)");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.HasErrorContaining("Error while evaluating inside brackets"));
    run = RunText("! word = 1");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.HasErrorContaining("!(expression) evaluation failed"));
}

struct STruthCase
{
    const char* text;
    bool truth;
};

// The false ones are the empty text, "0", "false" and "False". The test is on the text and not on
// its numeric value, so "0.0" and "00" are true.
const STruthCase kTruthCases[] = {
    {"true", true},  {"TRUE", true},   {"1", true},     {"-1", true},  {"2.5", true},
    {"0", false},    {"", false},      {"false", false}, {"False", false}, {"0.0", true},
    {"no", true},    {"null", true},   {"00", true},    {"0.5", true}, {"abc", true},
};

TEST(CScriptEvalTest, TruthOfTextsAndStreams)
{
    for (const STruthCase& c : kTruthCases)
    {
        EXPECT_EQ(CScript::IsTrue(CString(c.text)), c.truth) << c.text;
        // Declared inside the loop so that each text starts in an empty stream; the stream must
        // give the same answer as the string.
        CStream stream;
        stream.Write(CString(c.text));
        EXPECT_EQ(CScript::IsTrue(stream), c.truth) << c.text;
    }
    CStream controls;
    // The newline counts as content: these two bytes are not the text "0", so the stream is true.
    controls.WriteBytes("0\n", 2);
    EXPECT_TRUE(CScript::IsTrue(controls));
    CStream wide;
    // A "0" followed by the two UTF-8 bytes of an accented letter must not be cut down to its
    // first character and read as false.
    wide.Write(CString("0\xc3\xa9"));
    EXPECT_TRUE(CScript::IsTrue(wide));
}

// The flattening example: {"a":1,"b":[1,2]} under the label d, as the JSON
// parser shapes it.
TEST(CScriptEvalTest, JsonToVariablesFlattensTheExample)
{
    // Members of an object are siblings. JsonToVariables gets the first one and reaches the others
    // from there, which is why d.b appears although only a is passed.
    CElementNode* a = new CElementNode(CElement("a", CTokens::STRING));
    a->SetOperator(CElement(CTokens::COLON))->SetContent(new CElementNode(1));
    CElementNode* b = a->AppendSibling(CElement("b", CTokens::STRING));
    // An array is a node whose elements hang under its index, while a nested object, as in the
    // next test, has its members under its content.
    CElementNode* list = b->SetOperator(CElement(CTokens::COLON))->SetContent(new CElementNode(0));
    list->SetIndex(new CElementNode(1))->AppendSibling(new CElementNode(2));

    CScript script;
    CAvlThreadSafeTree<CElement, CVariant> variables;
    CScript::SFunction frame(CString("root"), nullptr, nullptr);
    // The results land in this local tree, since the frame's variables pointer decides where they
    // are written.
    frame.variables = &variables;
    EXPECT_TRUE(script.JsonToVariables(&frame, a, CString("d"), true));

    CArray<CElement> keys;
    variables.GetKeys(keys);
    std::vector<std::pair<std::string, std::string> > found;
    // Find needs no null check here because each key was just taken from the same tree.
    for (unsigned k = 0; k < keys.count; ++k)
        found.emplace_back(Bytes(keys.data[k].Bytes()), Bytes(variables.Find(keys.data[k])->GetPayload()));
    // Sorting makes the comparison independent of the order in which GetKeys returns the names.
    std::sort(found.begin(), found.end());
    const std::vector<std::pair<std::string, std::string> > expected = {
        {"d", "2"}, {"d.a", "1"}, {"d.b", "2"}, {"d.b.0", "1"}, {"d.b.1", "2"}};
    EXPECT_EQ(found, expected);
    delete a;
}

// An object with two members also gets a variable of its own holding the count, while one with a
// single member gets none: j.o is "2" and j.s does not exist.
TEST(CScriptEvalTest, JsonToVariablesGivesNestedObjectsTheirMemberCount)
{
    // {"o":{"x":"1","y":"2"},"s":{"z":"3"}} under the label j.
    CElementNode* o = new CElementNode(CElement("o", CTokens::STRING));
    CElementNode* inner = o->SetOperator(CElement(CTokens::COLON))->SetContent(new CElementNode(0));
    CElementNode* x = inner->SetContent(CElement("x", CTokens::STRING));
    x->SetOperator(CElement(CTokens::COLON))->SetContent(CElement("1", CTokens::STRING));
    x->AppendSibling(CElement("y", CTokens::STRING))
        ->SetOperator(CElement(CTokens::COLON))
        ->SetContent(CElement("2", CTokens::STRING));
    CElementNode* s = o->AppendSibling(CElement("s", CTokens::STRING));
    CElementNode* single = s->SetOperator(CElement(CTokens::COLON))->SetContent(new CElementNode(0));
    // Key and value use ASTRING here and STRING above; both kinds must flatten alike.
    single->SetContent(CElement("z", CTokens::ASTRING))
        ->SetOperator(CElement(CTokens::COLON))
        ->SetContent(CElement("3", CTokens::ASTRING));

    CScript script;
    CAvlThreadSafeTree<CElement, CVariant> variables;
    CScript::SFunction frame(CString("root"), nullptr, nullptr);
    frame.variables = &variables;
    // A value already stored under a name that the tree also yields must be replaced, so j.o.x has
    // to change from "old" to "1".
    SetVariable(variables, "j.o.x", "old");
    EXPECT_TRUE(script.JsonToVariables(&frame, o, CString("j"), true));
    auto value = [&](const char* name) {
        const CVariant* v = variables.Find(CElement(name, CTokens::VARIABLE));
        // The marker keeps a missing variable apart from one with an empty payload.
        return v ? Bytes(v->GetPayload()) : std::string("(none)");
    };
    EXPECT_EQ(value("j.o.x"), "1");
    EXPECT_EQ(value("j.o.y"), "2");
    EXPECT_EQ(value("j.o"), "2");
    EXPECT_EQ(value("j.s.z"), "3");
    EXPECT_EQ(value("j.s"), "(none)");
    EXPECT_EQ(value("j"), "2");
    delete o;
}

// The same with trees read by the JSON parser: the document root's content,
// under a label, as json2array hands it over.
std::map<std::string, std::string> Flatten(const char* json, const char* label)
{
    CParser parser;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and cannot be
    // used in a function that returns a map.
    EXPECT_TRUE(parser.LoadJson(CString(json), false)) << json;
    CScript script;
    CAvlThreadSafeTree<CElement, CVariant> variables;
    CScript::SFunction frame(CString("root"), nullptr, nullptr);
    frame.variables = &variables;
    std::map<std::string, std::string> found;
    // Without a root the map stays empty, and the caller's comparison then shows the mismatch.
    if (!parser.GetRoot())
        return found;
    EXPECT_TRUE(script.JsonToVariables(&frame, parser.GetRoot()->content, CString(label), true));
    CArray<CElement> keys;
    variables.GetKeys(keys);
    for (unsigned k = 0; k < keys.count; ++k)
        found[Bytes(keys.data[k].Bytes())] = Bytes(variables.Find(keys.data[k])->GetPayload());
    return found;
}

TEST(CScriptEvalTest, JsonToVariablesFlattensParsedDocuments)
{
    const std::map<std::string, std::string> example = {
        {"d", "2"}, {"d.a", "1"}, {"d.b", "2"}, {"d.b.0", "1"}, {"d.b.1", "2"}};
    EXPECT_EQ(Flatten("{\"a\":1,\"b\":[1,2]}", "d"), example);
    // One member, so no count is stored under tmp itself.
    const std::map<std::string, std::string> request = {{"tmp.mode", "raceState"}};
    EXPECT_EQ(Flatten("{ 'mode': 'raceState' }", "tmp"), request);
    // r.list.0 has two members and gets "2"; r.list.1 has one, so there is no entry for it.
    const std::map<std::string, std::string> nested = {
        {"r", "2"},          {"r.cmd", "set"},        {"r.list", "2"},      {"r.list.0", "2"},
        {"r.list.0.id", "7"}, {"r.list.0.on", "true"}, {"r.list.1.id", "9"}};
    EXPECT_EQ(Flatten("{\"cmd\":\"set\",\"list\":[{\"id\":7,\"on\":true},{\"id\":9}]}", "r"), nested);
}

// ---- Random operands against an independent model of the operator rules ----

std::string ModelPath() { return std::string(LW_TEST_DATA_DIR) + "/operator_model.py"; }

// Draws one operand from four number ranges or a word list. The default branch covers kinds 4 and
// 5, so about a third of the operands are words.
std::string RandomOperand(std::mt19937& random)
{
    // No entry may contain a tab or a line break, because the cases are later written as
    // tab-separated lines.
    static const char* const kWords[] = {"abc", "b",    "aa",  "",    "0",    "00",   "01",  "-",
                                         "-0",  "x1",   "1x",  "5abc", "true", "false", "TRUE", " 7",
                                         "1.0", "2,5",  "0.0", "é",   "1 2",  "-3.25", "abcabc", "bc"};
    std::uniform_int_distribution<int> kind(0, 5);
    switch (kind(random))
    {
    case 0:
        return std::to_string(std::uniform_int_distribution<int>(-1000, 1000)(random));
    case 1:
        // Two operands from this range can add up to 2^63, one past the largest signed 64-bit
        // value, and their products overflow far more often.
        return std::to_string(std::uniform_int_distribution<long long>(-(1LL << 62), 1LL << 62)(random));
    case 2:
    {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%02d", std::uniform_int_distribution<int>(-99, 99)(random),
                      std::uniform_int_distribution<int>(0, 99)(random));
        return text;
    }
    case 3:
        // Such a small range makes equal pairs and zero divisors frequent.
        return std::to_string(std::uniform_int_distribution<int>(0, 3)(random));
    default:
        // The upper bound is the count minus one, because uniform_int_distribution includes both
        // ends.
        return kWords[std::uniform_int_distribution<int>(0, int(sizeof kWords / sizeof kWords[0]) - 1)(random)];
    }
}

TEST(CScriptEvalTest, OperatorsAgreeWithAnIndependentModel)
{
    static const char* const kOperators[] = {"+", "-", "*", "/", "==", "!=", "<", "<=", ">", ">=", "&&", "||"};
    // The seed is fixed, so a failing pair comes back when the same build is run again.
    std::mt19937 random(20261217);
    struct SCase
    {
        std::string op, a, b, out;
    };
    std::vector<SCase> cases;
    // 400 rounds over twelve operators give 4800 cases. The braces evaluate from left to right, so
    // a is drawn before b.
    for (int k = 0; k < 400; ++k)
        for (const char* op : kOperators)
            cases.push_back({op, RandomOperand(random), RandomOperand(random), std::string()});

    // Ours.
    std::map<std::string, CScript*> scripts;
    // One script is loaded for each operator and reused for its 400 pairs; between runs just the
    // variables are replaced.
    for (const char* op : kOperators)
    {
        CScript* script = new CScript;
        ASSERT_TRUE(script->Load(CString((std::string("$a ") + op + " $b").c_str())));
        scripts[op] = script;
    }
    for (SCase& c : cases)
    {
        CScript& script = *scripts[c.op];
        CAvlThreadSafeTree<CElement, CVariant> values;
        SetVariable(values, "a", c.a);
        SetVariable(values, "b", c.b);
        script.SetVariables(values);
        const SScriptRun run = RunLoaded(script);
        ASSERT_TRUE(run.ok);
        c.out = run.out;
    }
    for (auto& entry : scripts)
        delete entry.second;

    // The model's.
    const std::string input = std::string(LW_TEST_BINARY_DIR) + "/operator_cases.txt";
    {
        // The block ends the stream's life, so the file is flushed and closed before the model
        // opens it.
        std::ofstream file(input, std::ios::binary);
        for (const SCase& c : cases)
            file << c.op << '\t' << c.a << '\t' << c.b << '\n';
    }
    const std::string command = "/usr/bin/python3 " + ModelPath() + " " + input;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose, so the child cannot be left blocked on a full
    // pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // A model that stops with an error is caught here, before its lines are compared.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(output);
    std::string line;
    size_t index = 0;
    while (std::getline(lines, line))
    {
        // Fatal, because a surplus line would index past the last case.
        ASSERT_LT(index, cases.size());
        const SCase& c = cases[index++];
        EXPECT_EQ(c.out, line) << "'" << c.a << "' " << c.op << " '" << c.b << "'";
    }
    // Catches the opposite: a model that wrote fewer lines than there are cases.
    EXPECT_EQ(index, cases.size());
}
} // namespace
