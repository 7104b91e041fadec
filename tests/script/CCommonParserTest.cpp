/*
 * Pins down the script grammar from text to tree and back. ParseText runs the scanner and
 * CCommonParser directly and returns the tree as a shape string or the error text, while the
 * writer tests go through CParser, which loads text and writes it with toAscii. The central rule
 * for the writer is the round trip: written text must load to an equal tree, checked with
 * TreeEquals, and in two of the tests must also be written again unchanged. Further tests cover
 * constant folding, error positions, the nesting bound and very large inputs.
 */
#include "common/base/CStream.h"
#include "common/script/CCommonParser.h"
#include "common/script/CElementNode.h"
#include "common/script/CLexicalScanner.h"
#include "common/script/CParser.h"
#include "tests/script/ScriptRun.h"
#include "tests/script/TreeShape.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Plain strings and a flag, so the result stays valid after the parser, scanner and tree behind it
// are gone.
struct SParsed
{
    bool ok = false;
    std::string shape;
    std::string error;
};

// The grammar alone, as the parser object drives it (no includes).
SParsed ParseText(const std::string& text)
{
    CStream in(CByteArray(text.data(), static_cast<unsigned>(text.size())), 0);
    CLexicalScanner scanner(&in);
    CCommonParser parser;
    SParsed result;
    CElementNode* root = new CElementNode(0);
    // Parse works from the parser's current token, so the first token has to be fetched before the
    // call.
    scanner.NextToken(parser.CurrentToken());
    CArray<CTokens::Token> terminators;
    terminators.Append(CTokens::END_OF_INPUT, 1);
    result.ok = parser.Parse(scanner, terminators, root);
    // The shape must be taken before the delete below. It is taken after a failed parse too, so
    // ShapeOf also sees partly built trees.
    result.shape = ShapeOf(root);
    result.error = scanner.GetErrorText().c_str();
    delete root;
    return result;
}

std::string Written(CElementNode* root)
{
    CParser parser;
    parser.SetTree(root);
    return parser.toAscii(false).c_str();
}
} // namespace

// Operators have no precedence and group to the right: "a * b + c" becomes a * (b + c), and "a - b
// - c" becomes a - (b - c). The same rule makes "- 5 + 3" minus (5 + 3), that is -8. A second
// index or parameter list replaces the first, so "$a[1][2]" keeps only [2]. The end of the text
// closes an open list, so "f(a" parses.
TEST(CCommonParserTest, TreeShapes)
{
    struct Case
    {
        const char* text;
        const char* shape;
    };
    // In a shape, "->" joins siblings, "<op{...}>" is an operator with its operand, and (), [] and
    // {} hold params, index and content; "_" is an empty node. Without a separator, "$x = 1 $y =
    // 2" puts $y beside the 1 inside the operand of the first "=", not beside $x.
    const Case cases[] = {
        {"$x = 5;", "$x<={5}>"},
        {"$a.b", "$a.b"},
        {"$tmp.mode", "$tmp.mode"},
        {"$a[$i]", "$a[$i]"},
        {"$a[$i].name", "$a[$i]<.{name}>"},
        {"f(a, b)", "f(a -> b)"},
        {"f(x) + 1", "f(x)<+{1}>"},
        {"if (c) { s1; s2 } else { s3 }", "if(c){s1 -> s2} -> else{s3}"},
        {"if (c) s;", "if(c) -> s"},
        {"else if (c) {x}", "else -> if(c){x}"},
        {"for($i=0;$i<$n;$i++) {b}", "for($i<={0}> -> $i<<{$n}> -> $i<++>){b}"},
        {"switch($m) { case(1) {a} case(9,10) {b} default {c} }",
         "switch($m){case(1){a} -> case(9 -> 10){b} -> default{c}}"},
        {"name($p1,$p2) { body }", "name($p1 -> $p2){body}"},
        {"div(class='main', id=$v, \"selected\") { x }", "div(class<={'main'}> -> id<={$v}> -> \"selected\"){x}"},
        {"!x", "! -> x"},
        {"\"a\", $b, f()", "\"a\" -> $b -> f(_)"},
        {"return;", "return"},
        {"include(\"include/helpers.include\")", "include(\"include/helpers.include\")"},
        {"page [ head items ] () { body }", "page(_)[head -> items]{body}"},
        {"#0A1B", "#0a1b"},
        {"@QUJD", "@QUJD"},
        {"decoder_1 { decoderType = \"X\"; decoderPort = 5403; decoderSerial; }",
         "decoder_1{decoderType<={\"X\"}> -> decoderPort<={5403}> -> decoderSerial}"},
        {"enabled = true;", "enabled<={true}>"},
        {"SEQUENCE[CONSTRUCTED]{aid,BIT_STRING{#00,publicKey}}", "SEQUENCE[CONSTRUCTED]{aid -> BIT_STRING{#00 -> publicKey}}"},
        {"CONTEXT_SPECIFIC[1](OPTIONAL){eMail}", "CONTEXT_SPECIFIC(OPTIONAL)[1]{eMail}"},
        {"a + b * c", "a<+{b<*{c}>}>"},
        {"a * b + c", "a<*{b<+{c}>}>"},
        {"a - b - c", "a<-{b<-{c}>}>"},
        {"$x = 1 $y = 2", "$x<={1 -> $y<={2}>}>"},
        {"f(a", "f(a)"},
        {"{ f(a } }", "_{f(a)}"},
        {"$a[1][2]", "$a[2]"},
        {"f(a)(b)", "f(b)"},
        {"f()", "f(_)"},
        {"{ }", "_{_}"},
        {"#abc", "#0abc"},
        {"x++", "x<++>"},
        {"  // nothing\n/* at all */", "_"},
        {"a // comment at the end", "a"},
        {"a // comment at the end\n", "a"},
        {"-x", "_<-{x}>"},
        {"-0", "_<-{0}>"},
        {"x = -250;", "x<={-250}>"},
        {"a = - -5", "a<={_<-{-5}>}>"},
        {"- 5 + 3", "-8"},
    };
    for (const Case& c : cases)
    {
        const SParsed p = ParseText(c.text);
        EXPECT_TRUE(p.ok) << c.text << ": " << p.error;
        EXPECT_EQ(p.shape, c.shape) << c.text;
    }
}

// Folding follows the same grouping to the right: "10 - 2 - 3" is 10 - (2 - 3) = 11 and "2 * 3 +
// 4" is 2 * 7 = 14. && and || combine bits, so 1 && 2 gives 0 and 1 || 2 gives 3. Results wrap at
// 64 bits, which turns the largest signed value plus 1 into the smallest.
TEST(CCommonParserTest, ConstantFolding)
{
    struct Case
    {
        const char* text;
        const char* shape;
    };
    // Some expressions stay as operator nodes: a division by zero, the smallest signed value
    // divided by -1, whose quotient does not fit in 64 bits, a comparison with "<", and an operand
    // that has a name or a sibling in it. Division drops the fraction towards zero, so -7 / 2 is
    // -3.
    const Case cases[] = {
        {"2 - 3", "-1"},
        {"5 / 2", "2"},
        {"-7 / 2", "-3"},
        {"1 && 2", "0"},
        {"1 || 2", "3"},
        {"3 == 3", "1"},
        {"3 == 4", "0"},
        {"5++", "6"},
        {"5--", "4"},
        {"2 * 3 + 4", "14"},
        {"10 - 2 - 3", "11"},
        {"2 * 3 + x", "2<*{3<+{x}>}>"},
        {"1 + 2 3", "1<+{2 -> 3}>"},
        {"1 < 2", "1<<{2}>"},
        {"5 / 0", "5</{0}>"},
        {"9223372036854775808 / -1", "9223372036854775808</{-1}>"},
        {"0x7FFFFFFFFFFFFFFF + 1", "-9223372036854775808"},
        {"0xFFFFFFFFFFFFFFFF * 0xFFFFFFFFFFFFFFFF", "1"},
    };
    for (const Case& c : cases)
    {
        const SParsed p = ParseText(c.text);
        EXPECT_TRUE(p.ok) << c.text << ": " << p.error;
        EXPECT_EQ(p.shape, c.shape) << c.text;
    }
}

TEST(CCommonParserTest, FailuresNameTheOffendingToken)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // Rows in messages count from 1, and the column lies past the offending token: in "a }" the
    // brace is the third character and the message says col 4. The whole text is compared, so the
    // cases for "&" and "?" also fix that no token is quoted there.
    const Case cases[] = {
        {"x % 2", "Error 3: unexpectedToken at row 1, col 5 ('%')"},
        {"a & b", "Error 3: unexpectedToken at row 1, col 5"},
        {"x = f(a; b);", "Error 3: unexpectedToken at row 1, col 13 (')')"},
        {"# ", "Error 3: unexpectedToken at row 1, col 3 ('#')"},
        {"@!", "Error 3: unexpectedToken at row 1, col 3 ('@')"},
        {"a }", "Error 3: unexpectedToken at row 1, col 4 ('}')"},
        {"f(x \\ y)", "Error 3: unexpectedToken at row 1, col 7 ('\\')"},
        {"a\n  b ?", "Error 3: unexpectedToken at row 2, col 6"},
    };
    for (const Case& c : cases)
    {
        const SParsed p = ParseText(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
    }
}

TEST(CCommonParserTest, ValueNodesCarryThePositionAfterTheValue)
{
    CParser parser;
    // Node positions count from 0, unlike those in error messages. "ab" fills columns 0 and 1 with
    // a blank behind it and reports 3; "cd" fills columns 2 and 3 at the end of the text and
    // reports 4.
    ASSERT_TRUE(parser.LoadAscii(CString("ab = 1;\n  cd")));
    CElementNode* ab = parser.GetRoot();
    EXPECT_EQ(ab->row, 0u);
    EXPECT_EQ(ab->column, 3u);
    EXPECT_EQ(ab->op->row, 0u); // operator nodes keep 0, 0
    EXPECT_EQ(ab->op->column, 0u);
    EXPECT_EQ(ab->next->row, 1u);
    EXPECT_EQ(ab->next->column, 4u);
}

TEST(CCommonParserTest, DeepNestingFailsWithTheDepthError)
{
    // A million open brackets must end in an ordinary parse error instead of exhausting the call
    // stack.
    const std::string opens(1000000, '(');
    SParsed p = ParseText(opens);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("unexpectedToken"), std::string::npos);

    // A flat-looking chain nests as well, since each operator takes the rest of the text as its
    // operand: "a+a+a" is already two operands deep. The nesting bound therefore has to count
    // operators as well as brackets.
    std::string chain;
    for (int i = 0; i < 1000000; ++i)
        chain += "a+";
    p = ParseText(chain);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("unexpectedToken"), std::string::npos);

    // Within the bound both read, and write back.
    const std::string nested = std::string(900, '(') + "x" + std::string(900, ')');
    EXPECT_TRUE(ParseText(nested).ok);
    std::string operators;
    for (int i = 0; i < 900; ++i)
        operators += "a=";
    // The chain of 900 assignments also goes through the writer, which has a depth limit of its
    // own and would return an empty string beyond it.
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString((operators + "1").c_str())));
    EXPECT_FALSE(parser.toAscii(false).IsEmpty());
}

TEST(CCommonParserTest, ManySiblingsAndLongTokensRead)
{
    std::string siblings;
    for (int i = 0; i < 1000000; ++i)
        siblings += "a,";
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString(siblings.c_str())));
    // Siblings are not nesting, so the depth bound must not count them. The count is exactly one
    // node per "a,", which shows that the trailing comma adds no empty node.
    int n = 0;
    for (CElementNode* node = parser.GetRoot(); node; node = node->next)
        ++n;
    EXPECT_EQ(n, 1000000);

    const std::string big(16 * 1024 * 1024, 'a');
    CStream in(CByteArray(big.data(), static_cast<unsigned>(big.size())), 0);
    CParser label;
    ASSERT_TRUE(label.LoadAscii(in));
    EXPECT_EQ(label.GetRoot()->element.Length(), big.size());
    EXPECT_EQ(label.GetRoot()->next, nullptr);

    // The digits go far beyond 64 bits, yet the token must still be read as one INTEGER; its value
    // is not checked.
    const std::string digits(16 * 1024 * 1024, '7');
    CStream din(CByteArray(digits.data(), static_cast<unsigned>(digits.size())), 0);
    CParser number;
    ASSERT_TRUE(number.LoadAscii(din));
    EXPECT_EQ(number.GetRoot()->GetType(), CTokens::INTEGER);
}

TEST(CCommonParserTest, WriterExamples)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    // Blanks and semicolons are not kept: siblings are separated by commas, and after a closing
    // brace no separator is written, as in "a{x}b{y}".
    const Case cases[] = {
        {"decoder_1 { decoderType = \"X\"; decoderPort = 5403; decoderSerial; }",
         "decoder_1{decoderType=\"X\",decoderPort=5403,decoderSerial}"},
        {"a { x } b { y }", "a{x}b{y}"},
        {"$x = 5;", "$x=5"},
        {"f(a, b) { g(); }", "f(a,b){g()}"},
        {"x = -250;", "x=-250"},
        {"SEQUENCE[CONSTRUCTED]{aid,BIT_STRING{#00,publicKey}}", "SEQUENCE[CONSTRUCTED]{aid,BIT_STRING{#00,publicKey}}"},
        {"@QUJD", "@QUJD"},
    };
    for (const Case& c : cases)
    {
        CParser parser;
        ASSERT_TRUE(parser.LoadAscii(CString(c.text))) << c.text;
        EXPECT_STREQ(parser.toAscii(false).c_str(), c.written) << c.text;
        CParser again;
        ASSERT_TRUE(again.LoadAscii(parser.toAscii(false)));
        EXPECT_TRUE(again.GetRoot()->TreeEquals(parser.GetRoot())) << c.text;
    }
}

// Texts found by fuzzing the writer, and their kin: where the scanner would join two tokens
// written side by side (into a name, a two-character operator or a comment) a blank keeps
// them apart, a program of blanks writes a text that loads, and an index or params stay
// with their token before its operator. Each written text loads back to the same tree.
TEST(CCommonParserTest, WrittenTextLoadsBackToTheSameTree)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    // A blank appears only where it is needed: "$a.$b" would run the dot into the variable name,
    // whereas "#0a.b" is clear because a dot cannot continue hex digits. "===" needs none, as it
    // reads as "==" followed by "=". Texts that leave only an empty node are written as a single
    // blank.
    const Case cases[] = {
        {"$a . $b", "$a .$b"},
        {"$a.b . c", "$a.b .c"},
        {"5 . x", "5 .x"},
        {"0 . x", "0 .x"},
        {"#0a . b", "#0a.b"},
        {"a = - -5", "a=- -5"},
        {"$a+ +$b", "$a+ +$b"},
        {"a / /b", "a/ /b"},
        {"a / *b", "a/ *b"},
        {"x = a < =b", "x=a< =b"},
        {"x = a > =b", "x=a> =b"},
        {"x = $a == =b", "x=$a===b"},
        {" ", " "},
        {";;", " "},
        {"/* nothing */", " "},
        {"|", "|"},
        {"a | |b", "a,|,|,b"},
        {"f(x) + 1", "f(x)+1"},
        {"$a[$i].name", "$a[$i].name"},
        {"f() . g", "f().g"},
        {"$x = 5;", "$x=5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CParser parser;
        ASSERT_TRUE(parser.LoadAscii(CString(c.text)));
        const CString written = parser.toAscii(false);
        EXPECT_STREQ(written.c_str(), c.written);
        CParser again;
        ASSERT_TRUE(again.LoadAscii(written));
        EXPECT_TRUE(again.GetRoot()->TreeEquals(parser.GetRoot())) << ShapeOf(again.GetRoot());
        // Writing the reloaded tree must give the same text, so repeated load and save cycles do
        // not drift.
        EXPECT_STREQ(again.toAscii(false).c_str(), c.written);
    }
}

// A "-" after a comma is the grammar's minus on the node before it, so a negative constant that
// follows another node is written as 0 minus its magnitude, which folds back into the constant.
// The text written reads back to the same tree, writes the same text and runs the same.
TEST(CCommonParserTest, NegativeConstantsReadBackAsWritten)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    // In the first case "!" is a node of its own and 31 - 3098476543630901248 folds to
    // -3098476543630901217, hence the "0-" form after the comma. In the second, 64 *
    // 2826888811289537536 wraps at 64 bits to -3546556814565113856. A constant that comes first or
    // directly after "=" keeps its plain sign, because no earlier node could take the minus.
    const Case cases[] = {
        {"switch (!31 - 3098476543630901248) { }", "switch(!,0-3098476543630901217){}"},
        {"indexOf(\"\", 64 * 2826888811289537536, 0)", "indexOf(\"\",0-3546556814565113856,0)"},
        {"switch (!31 - 3098476543630901248) { case(1) { \"one\" } default { \"other\" } }",
         "switch(!,0-3098476543630901217){case(1){\"one\"}default{\"other\"}}"},
        {"indexOf(\"abcabc\", \"c\", 2 - 5)", "indexOf(\"abcabc\",\"c\",0-3)"},
        {"\"x\", 0 - 5, \"y\"", "\"x\",0-5,\"y\""},
        {"!0 - 4", "!,0-4"},
        {"a { 1 } 0 - 3", "a{1}0-3"},
        {"\"a\", 0 - 9223372036854775808", "\"a\",0-9223372036854775808"},
        {"\"a\", 5 - 4", "\"a\",1"},
        {"-250", "-250"},
        {"x = -250", "x=-250"},
        {"0 - 9223372036854775808", "-9223372036854775808"},
        // The grammar's own reading of a "-" after a comma: -1 - 2.
        {"f(-1, -2, 3)", "f(-3,3)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CParser parser;
        ASSERT_TRUE(parser.LoadAscii(CString(c.text)));
        const CString written = parser.toAscii(false);
        EXPECT_STREQ(written.c_str(), c.written);
        CParser again;
        ASSERT_TRUE(again.LoadAscii(written));
        EXPECT_TRUE(again.GetRoot()->TreeEquals(parser.GetRoot())) << ShapeOf(again.GetRoot());
        EXPECT_STREQ(again.toAscii(false).c_str(), written.c_str());

        // Both texts are run as scripts too. Errors are compared by number and not by wording,
        // since the layout of the two texts differs and messages can carry a position.
        const SScriptRun original = RunText(c.text);
        const SScriptRun rewritten = RunText(written.c_str());
        EXPECT_EQ(rewritten.ok, original.ok);
        EXPECT_EQ(rewritten.out, original.out);
        EXPECT_EQ(rewritten.errors.size(), original.errors.size());
    }
}

TEST(CCommonParserTest, WriterEdgeCases)
{
    // This tree is built by hand: the operator and the content both hang on "a", and the writer
    // puts the operator first.
    CElementNode* a = new CElementNode(CElement("a", CTokens::LABEL));
    a->SetOperator(CElement(CTokens::EQUAL))->SetContent(CElement(1));
    a->SetContent(CElement("b", CTokens::LABEL));
    EXPECT_EQ(Written(a), "a=1{b}");

    CElementNode* x = new CElementNode(CElement("x", CTokens::VARIABLE));
    CElementNode* value = x->SetOperator(CElement(CTokens::EQUAL))->SetContent(CElement(1));
    // $y is made a sibling of the 1, inside the operand. The comma written for it ends the operand
    // on reading, so the text loads with $y beside $x instead; this tree does not survive the
    // round trip.
    value->AppendSibling(CElement("y", CTokens::VARIABLE));
    EXPECT_EQ(Written(x), "$x=1,$y");
    CParser back;
    ASSERT_TRUE(back.LoadAscii(CString("$x=1,$y")));
    EXPECT_EQ(ShapeOf(back.GetRoot()), "$x<={1}> -> $y");

    CParser parser;
    // Writing changes the tree: binary nodes that are empty or hold "abc" are written in quotes
    // and become STRING nodes, while the newline byte stays BINARY and is written as #0a. The type
    // checks after toAscii depend on that order.
    CElementNode* text = new CElementNode(CElement("abc", CTokens::BINARY));
    text->AppendSibling(CElement(CByteArray("\n", 1), CTokens::BINARY));
    text->AppendSibling(CElement(CTokens::BINARY));
    text->AppendSibling(CElement("q\"q", CTokens::STRING));
    parser.SetTree(text);
    EXPECT_STREQ(parser.toAscii(false).c_str(), "\"abc\",#0a,\"\",\"q\"q\"");
    EXPECT_EQ(text->GetType(), CTokens::STRING);
    EXPECT_EQ(text->next->GetType(), CTokens::BINARY);
    EXPECT_EQ(text->next->next->GetType(), CTokens::STRING);

    CParser empty;
    // The buffer starts with old bytes to show that saving an empty parser succeeds and clears it.
    CByteArray out("junk", 4);
    EXPECT_TRUE(empty.SaveAscii(out, false));
    EXPECT_EQ(out.count, 0u);
}

TEST(CCommonParserTest, WriterRefusesTreesDeeperThanTheParsersRead)
{
    CElementNode* root = new CElementNode(CElement("a", CTokens::LABEL));
    CElementNode* deep = root;
    // Each step hangs a new node in the params of the last one, three times deeper than
    // GetMaxDepth. SaveAscii reports the refusal by returning false, toAscii by returning an empty
    // string.
    for (int i = 0; i < 3 * CElementNode::GetMaxDepth(); ++i)
        deep = deep->SetParams(new CElementNode(CElement("a", CTokens::LABEL)));
    CParser parser;
    parser.SetTree(root);
    CByteArray out;
    EXPECT_FALSE(parser.SaveAscii(out, false));
    EXPECT_TRUE(parser.toAscii(false).IsEmpty());
}
