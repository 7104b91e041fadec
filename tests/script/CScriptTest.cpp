#include "common/script/CScript.h"
#include "common/database/CRows.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace
{
// A layer with a few built-ins of its own, as the web-page layers add them.
class CTestLayer : public CScript
{
public:
    int prepared = 0;
    bool refuseDefinitions = false;
    std::vector<std::string> seenKeys;

    bool RunRootFunction(SFunction* frame, CElementNode* definition, int depth, CStream& out) override
    {
        ++prepared;
        if (refuseDefinitions)
            return false;
        return CScript::RunRootFunction(frame, definition, depth, out);
    }

    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override
    {
        const std::string name = call.node ? call.node->toString(false).c_str() : "";
        if (name == "join")
        {
            seenKeys.clear();
            for (unsigned k = 0; k < call.GetParamCount(); ++k)
            {
                seenKeys.push_back(call.GetParamName(k).toString(false).c_str());
                out.WriteBytes(call.GetParam(k).GetPayload());
            }
            handled = true;
            return true;
        }
        if (name == "failing")
        {
            handled = false;
            return true;
        }
        if (name == "reload")
        {
            loadResult = Load(CString("'other'"));
            handled = true;
            return true;
        }
        if (name == "unloadSelf")
        {
            Unload(true);
            handled = true;
            return true;
        }
        return CScript::CallBuiltin(call, depth, out, handled);
    }

    bool loadResult = true;
};

std::string Listing(CScript& script, const char* prefixFunction)
{
    CRows rows;
    script.ListFunctions(rows);
    std::string names;
    for (unsigned k = 0; k < rows.count; ++k)
    {
        const std::string name = CString(rows.data[k]["function"]).c_str();
        if (!prefixFunction || name.rfind(prefixFunction, 0) == 0)
            names += name + " ";
    }
    return names;
}

// ---- Loading and running ----

TEST(CScriptTest, ParseFailureLeavesOneLineAndAnEmptyRun)
{
    CScript script;
    ASSERT_TRUE(script.Load(CString("'kept'")));
    EXPECT_FALSE(script.Load(CString("x % 2")));
    CStringArray errors;
    ASSERT_TRUE(script.GetErrors(errors));
    EXPECT_EQ(errors.count, 1u);
    EXPECT_NE(CString(errors.data[0]).Find(CString("unexpectedToken")), -1) << errors.data[0].c_str();
    EXPECT_FALSE(script.IsLoaded());
    const SScriptRun run = RunLoaded(script);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.errors.empty());
    // Reusable afterwards.
    EXPECT_EQ(RunText(script, "'again'").out, "again");
}

TEST(CScriptTest, LoadWhileRunningIsRefusedAndKeepsTheTree)
{
    CTestLayer script;
    const SScriptRun run = RunText(script, "reload() 'first'");
    EXPECT_TRUE(run.ok);
    EXPECT_FALSE(script.loadResult);
    EXPECT_EQ(run.out, "first");
    EXPECT_EQ(RunLoaded(script).out, "first");
}

TEST(CScriptTest, UnloadFromTheRunningThreadIsRefused)
{
    CTestLayer script;
    const SScriptRun run = RunText(script, "$v = 1; unloadSelf() 'still'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "still");
    EXPECT_TRUE(script.IsLoaded());
    script.Unload(true);
    EXPECT_FALSE(script.IsLoaded());
    EXPECT_EQ(script.GetVariables().GetCount(), 0u);
}

TEST(CScriptTest, ErrorLinesCarryTheStoredPosition)
{
    CElementNode* node = new CElementNode(CElement("word", CTokens::LABEL));
    node->row = 4;
    node->column = 7;
    node->SetOperator(CElement(CTokens::EQUAL))->SetContent(new CElementNode(5));
    CScript script;
    ASSERT_TRUE(script.SetTree(node));
    const SScriptRun run = RunLoaded(script);
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "Can't assign value to word (row=4,col=7)");
    script.AddError(nullptr, CString("plain"));
    CStringArray errors;
    script.GetErrors(errors);
    EXPECT_EQ(std::string(errors.data[errors.count - 1].c_str()), "plain");
}

TEST(CScriptTest, TwoRunsShareScriptVariablesNotCallVariables)
{
    CScript script;
    ASSERT_TRUE(script.Load(CString("$out = $top; $top = 'T'; f($p) { $inner = 'I'; $p } f('P') $out $inner")));
    EXPECT_EQ(RunLoaded(script).out, "P");
    const SScriptRun second = RunLoaded(script);
    EXPECT_EQ(second.out, "PT");
    EXPECT_EQ(script.GetVariables().Find(CElement("inner", CTokens::VARIABLE)), nullptr);
    EXPECT_EQ(script.GetVariables().Find(CElement("p", CTokens::VARIABLE)), nullptr);
}

TEST(CScriptTest, SetVariablesReplacesTheScriptVariables)
{
    CScript script;
    ASSERT_TRUE(RunText(script, "$old = 1;").ok);
    CAvlThreadSafeTree<CElement, CVariant> values;
    SetVariable(values, "GET.class", "K1");
    script.SetVariables(values);
    EXPECT_EQ(RunText(script, "$GET.class $old").out, "K1");
}

TEST(CScriptTest, FunctionsAreCollectedPerLevelButNotUnderStatementNames)
{
    CScript script;
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("if($a) { 1 } for($b) { 2 } switch($c) { 3 } while($d) { 4 } "
                                         "do($e) { 5 } f($x, $y = 2) { g() { 6 } }")));
    CScript::SFunction root(CString("root"), nullptr, parser.GetRoot());
    EXPECT_TRUE(script.CollectFunctions(&root, true));
    CArray<CElement> names;
    root.functions.GetKeys(names);
    ASSERT_EQ(names.count, 2u);
    EXPECT_EQ(std::string(names.data[0].toString(false).c_str()), "f");
    EXPECT_EQ(std::string(names.data[1].toString(false).c_str()), "do");
    CScript::SFunction* f = script.FindFunction(&root, CString("f"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->GetParamCount(), 2u);
    EXPECT_EQ(f->parameters.data[0].value, nullptr);
    ASSERT_NE(f->parameters.data[1].value, nullptr);
    EXPECT_EQ(std::string(f->GetParamName(1).toString(true).c_str()), "$y");
    EXPECT_EQ(CScript::FindFunctionByNode(&root, f->node), f);
    EXPECT_EQ(CScript::FindFunctionByNode(&root, root.node), nullptr);
    EXPECT_EQ(script.FindFunction(&root, CString("g")), nullptr);
    CScript::SFunction* g = script.FindFunction(&root, CString("f.g"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->parent, f);
}

TEST(CScriptTest, FindVariableStopsAtAFrameWithoutVariables)
{
    CAvlThreadSafeTree<CElement, CVariant> rootVariables;
    SetVariable(rootVariables, "name", "R");
    CScript::SFunction root(CString("root"), nullptr, nullptr);
    root.variables = &rootVariables;
    CScript::SFunction middle(CString("middle"), &root, nullptr);
    CScript::SFunction inner(CString("inner"), &middle, nullptr);
    CAvlThreadSafeTree<CElement, CVariant> innerVariables;
    inner.variables = &innerVariables;
    EXPECT_EQ(CScript::FindVariable("name", &inner), nullptr);
    EXPECT_EQ(CScript::FindVariable("name", &middle), nullptr);
    ASSERT_NE(CScript::FindVariable("name", &root), nullptr);
    middle.parent = &root;
    CAvlThreadSafeTree<CElement, CVariant> middleVariables;
    middle.variables = &middleVariables;
    ASSERT_NE(CScript::FindVariable(CElement("name", CTokens::STRING), &inner), nullptr);
    EXPECT_EQ(CScript::FindVariable("", &inner), nullptr);
    EXPECT_EQ(CScript::FindVariableFrame(&inner, CElement("name", CTokens::VARIABLE), true), &root);
    EXPECT_EQ(CScript::FindVariableFrame(&inner, CElement("na", CTokens::VARIABLE), true), nullptr);
    EXPECT_EQ(CScript::FindVariableFrame(&inner, CElement("na", CTokens::VARIABLE), false), &root);
}

TEST(CScriptTest, ListFunctionsGivesTheTableInKeyOrder)
{
    CScript script;
    CRows rows;
    script.ListFunctions(rows);
    ASSERT_EQ(rows.count, 60u);
    const std::string names = Listing(script, nullptr);
    EXPECT_LT(names.find("do "), names.find("abs "));
    EXPECT_LT(names.find("if "), names.find("abs "));
    EXPECT_LT(names.find("do "), names.find("for "));
    EXPECT_EQ(names.rfind("do if ", 0), 0u) << names;
    EXPECT_EQ(std::string(CString(rows.data[0]["module"]).c_str()), "CScript");
    std::map<std::string, std::string> usage;
    for (unsigned k = 0; k < rows.count; ++k)
        usage[CString(rows.data[k]["function"]).c_str()] = CString(rows.data[k]["description"]).c_str();
    EXPECT_EQ(usage["if"], "if(condition) { body }\n");
    EXPECT_EQ(usage["for"], "for(set;condition;increment) { body }\n");
    EXPECT_EQ(usage["do"], "do { body } while ( condition )\n");
    EXPECT_EQ(usage["while"], "while(condition) { body }\n");
    EXPECT_EQ(usage["switch"], "switch(expression) { case (condition) { } default { }}\n");
    EXPECT_EQ(usage["sleep"], "sleep(milliseconds)\n");
    EXPECT_EQ(usage["return"], "Return from function\n");
    EXPECT_EQ(usage["exit"], "Exit from script\n");
    EXPECT_EQ(usage["count"], usage["length"]);
    EXPECT_EQ(usage["floor"], usage["abs"]);
    EXPECT_NE(usage["floor"], usage["ceil"]);
}

TEST(CScriptTest, AFailingBuiltInStopsTheRunWithItsLine)
{
    const SScriptRun run = RunText("'a' encrypt('x', 'k', 't') 'b'");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "a");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].rfind("encrypt(algorithm,key,plaintext); Invalid or unsupported cipher function (row=", 0),
              0u)
        << run.errors[0];
}

TEST(CScriptTest, DocumentRootEndsInASlash)
{
    const CString saved = CScript::GetDocumentRoot();
    CScript::SetDocumentRoot(CString("/srv/web"));
    EXPECT_EQ(std::string(CScript::GetDocumentRoot().c_str()), "/srv/web/");
    CScript::SetDocumentRoot(CString("/srv/web/"));
    EXPECT_EQ(std::string(CScript::GetDocumentRoot().c_str()), "/srv/web/");
    CScript::SetDocumentRoot(CString());
    EXPECT_EQ(std::string(CScript::GetDocumentRoot().c_str()), "");
    CScript::SetDocumentRoot(saved);
}

// The debug step reaches the callback of the interpreter that switched it on,
// with the call stack of its calls in progress.
std::vector<std::pair<std::string, unsigned> > g_steps;
void RecordStep(CList<CScript::SStack*>* stack, CScript::SFunction* frame, CElementNode* node, int)
{
    g_steps.emplace_back(std::string(frame->name.c_str()) + ":" + node->toString(false).c_str(), stack->GetCount());
}

TEST(CScriptTest, DebugStepIsPerInterpreter)
{
    g_steps.clear();
    CScript debugged, other;
    debugged.SetStep(true);
    debugged.SetDebugCallback(&RecordStep);
    EXPECT_EQ(RunText(other, "f() { 'x' } f()").out, "x");
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(RunText(debugged, "f() { 'x' } f()").out, "x");
    std::vector<std::pair<std::string, unsigned> > expected = {{"root:f", 1}, {"root:f", 1}, {"f:x", 2}};
    EXPECT_EQ(g_steps, expected);
}

// ---- Calls and parameters ----

const STextCase kCallCases[] = {
    {"f() { 'x' } $v = f(); 'v=' $v", "v=x"},
    {"f() { 'x' } f()", "x"},
    {"$g = 'G'; f($p) { $p = 'changed'; $g = 'set'; $own = 'o' } $a = 'A'; f($a) $a $g $own", "Aset"},
    {"f($p, $q = $p) { $p '/' $q } $a = 'A'; f($a)", "A/A"},
    {"f($p = 'd', $q) { $p '/' $q } f()", "d/"},
    {"f($p, $q) { $p $q } f(1, 2, 3)", "12"},
    {"fact($n) { if ($n < 2) { 1 } else { $n * fact($n - 1) } } fact(10)", "3628800"},
    {"later() 'next' later() { 'L' }", "Lnext"},
    {"'a' return; 'b'", "a"},
    {"f() { 'in' return; 'never' } f() 'after'", "inafter"},
    {"a() { b() } b() { c() } c() { 'deep' exit; 'never' } a() 'never'", "deep"},
    {"a() { b() { 'B' } } a.b()", "B"},
    {"$s = 'S'; a() { b() { $s } } a.b() 'end'", "end"},
    {"$s = 'S'; a() { b() { $s } b() } a()", "S"},
    {"{ a() { b() { 'B' } } } a.b() 'end'", "end"},
    {"g($p) { 'p=' $p } g((1))", "p="},
    {"f($p) { $p } f((1) 'x')", ""},
};

class CScriptCallTest : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(CScriptCallTest, CallsBindAndReturn)
{
    CTestLayer script;
    const SScriptRun run = RunText(script, GetParam().script);
    EXPECT_TRUE(run.ok) << GetParam().script;
    EXPECT_EQ(run.out, GetParam().expected) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptCallTest, ::testing::ValuesIn(kCallCases));

TEST(CScriptCallTest, UndefinedNameIsReportedAndTheNextStatementRuns)
{
    const SScriptRun run = RunText("nothing(1) 'next'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "next");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].rfind("Function 'nothing' not defined (row=", 0), 0u) << run.errors[0];
}

TEST(CScriptCallTest, ACallWithoutANameIsReportedAsUndefined)
{
    // "(" after a "|" is a call whose name is empty: no function has that name, the run goes on.
    const STextCase cases[] = {{"|(", ""}, {"|() 'next'", "next"}, {"f() { 'f' } |(1) f()", "f"}};
    for (const STextCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        const SScriptRun run = RunText(c.script);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.out, c.expected);
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_EQ(run.errors[0].rfind("Function '' not defined (row=0,col=", 0), 0u) << run.errors[0];
    }
    CScript script;
    CScript::SFunction root("", nullptr, nullptr);
    EXPECT_EQ(script.FindFunction(&root, CString()), nullptr);
}

TEST(CScriptCallTest, TableNameAlwaysMeansTheBuiltIn)
{
    // The first statement is a call of the built-in with a block, not a definition.
    const SScriptRun run = RunText("left($x) { 'user' } left('abc', 1)");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "a");
    EXPECT_TRUE(run.errors.empty());
}

TEST(CScriptCallTest, NestedFailureAddsOneLinePerLevel)
{
    const SScriptRun run = RunText("inner() { word = 1 } outer() { inner() 'never' } outer() 'never'");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(run.errors.size(), 3u);
    EXPECT_EQ(run.errors[0].rfind("Can't assign value to word", 0), 0u);
    EXPECT_EQ(run.errors[1].rfind("Function call failed: inner()", 0), 0u);
    EXPECT_EQ(run.errors[2].rfind("Function call failed: outer()", 0), 0u);
}

TEST(CScriptCallTest, LayerBuiltInGetsItsArgumentsUnderDistinctKeys)
{
    CTestLayer script;
    const SScriptRun run = RunText(script, "$a = 'x'; join($a, $a, 'y')");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "xxy");
    const std::vector<std::string> keys = {"a_0", "a_1", "y_2"};
    EXPECT_EQ(script.seenKeys, keys);
}

TEST(CScriptCallTest, LayerFailureEndsTheCallingFunctionQuietly)
{
    CTestLayer script;
    const SScriptRun run = RunText(script, "f() { 'a' failing() 'never' } f() 'after'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "aafter");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].rfind("Extermal function 'failing' failed (row=", 0), 0u) << run.errors[0];
}

TEST(CScriptCallTest, UserFunctionHidesALayerBuiltIn)
{
    CTestLayer script;
    EXPECT_EQ(RunText(script, "join($x) { 'mine' } join(1)").out, "mine");
}

TEST(CScriptCallTest, RefusedDefinitionFailsTheRun)
{
    CTestLayer script;
    EXPECT_TRUE(RunText(script, "f() { 1 } g() { 2 }").ok);
    EXPECT_EQ(script.prepared, 2);
    script.refuseDefinitions = true;
    const SScriptRun run = RunText(script, "'a' f() { 1 } 'b'");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "a");
    EXPECT_TRUE(run.HasErrorContaining("Function prepare failed: f()"));
}

TEST(CScriptCallTest, FailedDefaultIsReported)
{
    const SScriptRun run = RunText("f($p = (word = 1)) { 'ran' $p } f()");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ran");
    EXPECT_TRUE(run.HasErrorContaining("Default value evaluation failed, f::p"));
}

TEST(CScriptCallTest, EndlessRecursionEndsWithTheDepthError)
{
    CScript script;
    const SScriptRun run = RunText(script, "f($n) { if (1) { while (1) { f($n + 1) return; } } } f(0) 'never'");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors[0].rfind("Evaluation nested too deep", 0), 0u) << run.errors[0];
    EXPECT_TRUE(run.HasErrorContaining("Function call failed: f()"));
    // Reusable afterwards.
    EXPECT_EQ(RunText(script, "'fine'").out, "fine");
}

// ---- Statements ----

const STextCase kStatementCases[] = {
    {"if (1) { 'a' } else { 'b' } 'c'", "ac"},
    {"if (0) { 'a' } else { 'b' } 'c'", "bc"},
    {"if ('') { 'a' } 'c'", "c"},
    {"if (0) 'x'; 'y'", "y"},
    {"if (1) 'x'; 'y'", "xy"},
    {"if (1) 'x'; else 'z'; 'y'", "xy"},
    {"if (0) 'x'; else 'z'; 'y'", "zy"},
    {"if (0) { 'x' } else 'z'; 'y'", "zy"},
    {"if (1 == 1) { 'eq' }", "eq"},
    {"if (1) { 'a' } else if (1) { 'b' } else { 'c' } 'end'", "aend"},
    {"if (0) { 'a' } else if (1) { 'b' } else { 'c' } 'end'", "bend"},
    {"if (0) { 'a' } else if (0) { 'b' } else { 'c' } 'end'", "cend"},
    {"if (0) { 'a' } else if (0) { 'b' } else if (1) { 'c' } else { 'd' } 'end'", "cend"},
    {"if (1) 'a'; else if (1) 'b'; else 'c'; 'end'", "aend"},
    {"if (0) 'a'; else if (0) 'b'; else 'c'; 'end'", "cend"},
    {"if (0) { 'x' }", ""},
    {"$i = 0; for ($i = 0; $i < 3; $i++) { $i } 'end'", "012end"},
    {"for ($i = 0) { 'x' } 'end'", "end"},
    {"for ($i = 0;; $i++) { 'x' } 'end'", "end"},
    {"for ($i = 0; $i < 2; $i++) 'once'", "once"},
    {"$i = 0; do { $i++; $i } while ($i < 3); 'end'", "123end"},
    {"do { 'once' } while (0); 'end'", "onceend"},
    {"$i = 0; while ($i < 3) { $i++; $i } 'end'", "123end"},
    {"while (0) 'x'; 'y'", "y"},
    {"$i = 0; while ($i < 3) $i++; $i", "3"},
    {"$m = '10'; switch ($m) { case (1) { 'one' } case (9, 10) { 'nine or ten' } default { 'other' } }",
     "nine or ten"},
    {"$m = '01'; switch ($m) { case (1) { 'one' } }", ""},
    {"$m = '2'; switch ($m) { default { 'd' } case (2) { 'two' } }", "d"},
    {"switch (3) { case (1) { 'a' } case (3) { 'b' } case (3) { 'c' } } 'end'", "bend"},
    {"f() { while (1) { 'w' return; } 'never' } f() 'after'", "wafter"},
    {"sleep() sleep('word') sleep(-5) 'slept'", "slept"},
};

class CScriptStatementTest : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(CScriptStatementTest, StatementsRunTheirParts)
{
    const SScriptRun run = RunText(GetParam().script);
    EXPECT_TRUE(run.ok) << GetParam().script << ": " << (run.errors.empty() ? "" : run.errors[0]);
    EXPECT_EQ(run.out, GetParam().expected) << GetParam().script;
    EXPECT_TRUE(run.errors.empty()) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptStatementTest, ::testing::ValuesIn(kStatementCases));

struct SFailureCase
{
    const char* script;
    const char* error;
    const char* out;
};

const SFailureCase kStatementFailures[] = {
    {"if (word = 1) { 'x' }", "if(condition) evaluation failed", ""},
    {"if (1) { word = 1 }", "if(){body} evaluation failed", ""},
    {"if (1) word = 1;", "if()<expression> evaluation failed", ""},
    {"if (0) { } else { word = 1 }", "if(){}else{body} evaluation failed", ""},
    {"if (0) 'x'; else word = 1;", "if()else<expression> evaluation failed", ""},
    {"for (word = 1; 0; 0) { }", "for(set;;) evaluation failed", ""},
    {"for (0; word = 1; 0) { }", "for(;condition;) evaluation failed", ""},
    {"for (0; 1; 0) { 'b' word = 1 }", "for(;;){body} evaluation failed", "b"},
    {"for (0; 1; word = 1) { }", "for(;;increment) evaluation failed", ""},
    {"do { 'x' } 'y'", "do { body } while ( condition ); evaluation failed", ""},
    {"do { word = 1 } while (0);", "do{body}while(); evaluation failed", ""},
    {"do { } while (word = 1);", "do{}while(condition); evaluation failed", ""},
    {"while (word = 1) { }", "while(condition){}; evaluation failed", ""},
    {"while (1) { word = 1 }", "while(){body}; evaluation failed", ""},
    {"while (1) word = 1;", "while() expression; evaluation failed", ""},
    {"switch (word = 1) { }", "switch(expression){}; evaluation failed", ""},
    {"switch (1) { case (word = 1) { } }", "switch(){case(condition1,...,condition#n){}}; evaluation failed", ""},
    {"switch (1) { case (1) { word = 1 } }", "switch(){case(){body}}; evaluation failed", ""},
    {"switch (1) { 'x' }", "Illegal expression inside switch(){case(){}default(){}}: 'x'", ""},
    {"switch (1) { }", "Illegal expression inside switch(){case(){}default(){}}: ", ""},
};

class CScriptStatementFailureTest : public ::testing::TestWithParam<SFailureCase>
{
};

TEST_P(CScriptStatementFailureTest, FailureAddsTheStatementsLine)
{
    CScript script;
    const SScriptRun run = RunText(script, GetParam().script);
    EXPECT_FALSE(run.ok) << GetParam().script;
    EXPECT_EQ(run.out, GetParam().out) << GetParam().script;
    EXPECT_TRUE(run.HasErrorContaining(std::string(GetParam().error) + " (row="))
        << GetParam().script << ": " << (run.errors.empty() ? "" : run.errors.back());
    // The interpreter runs again normally after any failure.
    EXPECT_EQ(RunText(script, "'fine'").out, "fine");
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptStatementFailureTest, ::testing::ValuesIn(kStatementFailures));

// ---- Stopping from another thread ----

template <class Condition> bool WaitFor(Condition condition)
{
    for (int k = 0; k < 30000; ++k)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class CScriptConcurrentTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(CScriptConcurrentTest, StopEndsAnEndlessScript)
{
    CScript* script = new CScript;
    ASSERT_TRUE(script->Load(CString(GetParam())));
    CScriptThread thread(script);
    ASSERT_TRUE(thread.Start(true));
    ASSERT_TRUE(WaitFor([&] { return script->IsRunning() && thread.GetOutput().BufferCount() >= 5; }));
    script->Stop();
    ASSERT_TRUE(WaitFor([&] { return !script->IsRunning(); }));
    thread.Stop();
    EXPECT_TRUE(thread.GetResult());
    EXPECT_EQ(Bytes(thread.GetOutput().toByteArray()).rfind("begin", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, CScriptConcurrentTest,
                         ::testing::Values("'begin' while (1) { }", "'begin' while (1) { $i++; }",
                                           "'begin' sleep(100000000) 'never'",
                                           "'begin' for (0; 1; 0) { sleep(50) }"));

TEST(CScriptConcurrentTest, RunAfterAStopStartsNormally)
{
    CScript* script = new CScript;
    ASSERT_TRUE(script->Load(CString("$round++; 'r' $round; while ($go) { }")));
    CAvlThreadSafeTree<CElement, CVariant> values;
    SetVariable(values, "go", "1");
    values[CElement("round", CTokens::VARIABLE)] = CVariant(0LL);
    script->SetVariables(values);
    CScriptThread thread(script);
    ASSERT_TRUE(thread.Start(true));
    ASSERT_TRUE(WaitFor([&] { return script->IsRunning() && thread.GetOutput().BufferCount() >= 2; }));
    script->Stop();
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    thread.Stop();
    EXPECT_TRUE(thread.GetResult());
    // A stop that came between runs is forgotten: the next run goes through.
    script->Stop();
    *script->GetVariables().Find(CElement("go", CTokens::VARIABLE)) = CVariant(CString("0"));
    const SScriptRun run = RunLoaded(*script);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "r2");
}

TEST(CScriptConcurrentTest, UnloadFromAnotherThreadWaitsForTheRun)
{
    CScript* script = new CScript;
    ASSERT_TRUE(script->Load(CString("$kept = 1; while (1) { sleep(20) }")));
    CScriptThread thread(script);
    ASSERT_TRUE(thread.Start(true));
    ASSERT_TRUE(WaitFor([&] { return script->GetVariables().Find(CElement("kept", CTokens::VARIABLE)) != nullptr; }));
    script->Unload(false);
    EXPECT_FALSE(script->IsRunning());
    EXPECT_FALSE(script->IsLoaded());
    EXPECT_NE(script->GetVariables().Find(CElement("kept", CTokens::VARIABLE)), nullptr);
}

TEST(CScriptConcurrentTest, DestroyingTheThreadStopsItsScript)
{
    CScript* script = new CScript;
    ASSERT_TRUE(script->Load(CString("while (1) { }")));
    {
        CScriptThread thread(script);
        ASSERT_TRUE(thread.Start(true));
        ASSERT_TRUE(WaitFor([&] { return script->IsRunning(); }));
    }
    SUCCEED();
}

TEST(CScriptConcurrentTest, EndlessRecursionOnAScriptThreadEndsWithTheDepthError)
{
    CScript* script = new CScript;
    ASSERT_TRUE(script->Load(CString("f($n) { switch (1) { case (1) { do { f($n + 1) } while (0); } } } f(0)")));
    CScriptThread thread(script);
    ASSERT_TRUE(thread.Start(true));
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    thread.Stop();
    EXPECT_FALSE(thread.GetResult());
    CStringArray errors;
    ASSERT_TRUE(script->GetErrors(errors));
    EXPECT_EQ(std::string(errors.data[0].c_str()).rfind("Evaluation nested too deep", 0), 0u);
}
} // namespace

#include "tests/base/LogCapture.h"

namespace
{
TEST(CScriptLogTest, TraceLinesComeOnlyFromTheTracedInterpreter)
{
    CLogCapture capture;
    CScript traced, other;
    traced.SetTrace(true);
    ASSERT_TRUE(RunText(other, "$secret = 'hidden';").ok);
    ASSERT_TRUE(RunText(traced, "$shown = 'visible';").ok);
    EXPECT_TRUE(CLogCapture::Contains("Set local shown=>visible"));
    EXPECT_FALSE(CLogCapture::Contains("hidden"));
    EXPECT_TRUE(CLogCapture::Contains("Result: "));
}

TEST(CScriptLogTest, StepWithoutCallbackLogsTheDebugLine)
{
    CLogCapture capture;
    CElementNode* node = new CElementNode(CElement("x", CTokens::STRING));
    node->row = 2;
    node->column = 5;
    CScript script;
    script.SetStep(true);
    ASSERT_TRUE(script.SetTree(node));
    EXPECT_EQ(RunLoaded(script).out, "x");
    EXPECT_TRUE(CLogCapture::Contains("DEBUG: 3:6 root(): \"x\""));
}

TEST(CScriptLogTest, RefusedUnloadAndErrorsAreLogged)
{
    CLogCapture capture;
    CTestLayer script;
    EXPECT_TRUE(RunText(script, "unloadSelf() nothing()").ok);
    EXPECT_TRUE(CLogCapture::Contains("Unload refused"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Function 'nothing' not defined (row="));
}
} // namespace
