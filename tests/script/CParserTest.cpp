/*
 * Checks the parser that turns script text into a node tree, along with the ways to search, change
 * and save that tree. Lookup through operator[] depends on the mode: JSON and settings create
 * missing keys, a template does not. A parser owns its tree, and SetTree, Append, Replace and
 * TakeTree move nodes between owners without copying them. The include folder is static and shared
 * by all parsers, so a test that changes it puts it back. The last part writes random trees as
 * text and expects the same trees after loading.
 */
#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/script/TreeShape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
CElement Label(const char* text) { return CElement(text, CTokens::LABEL); }

// Include files in memory, under a folder of their own; the include folder is
// put back afterwards.
class CParserIncludeTest : public ::testing::Test
{
protected:
    // The folder is saved before it is changed, because the setting is static and would otherwise
    // carry over into other tests.
    void SetUp() override
    {
        m_saved = CParser::GetIncludeRoot();
        CParser::SetIncludeRoot(CString("/mem/parser"));
    }
    void TearDown() override
    {
        // Overwrites each added file with empty content, so its text cannot turn up in a later
        // test.
        for (const std::string& path : m_files)
            AddMemoryFile(CString(path.c_str()), CByteArray());
        CParser::SetIncludeRoot(m_saved);
    }
    // Records the path for TearDown. A file added directly through AddMemoryFile would keep its
    // content after the test.
    void File(const std::string& path, const std::string& text)
    {
        m_files.push_back(path);
        AddMemoryFile(CString(path.c_str()), CByteArray(text.data(), static_cast<unsigned>(text.size())));
    }
    CString m_saved;
    std::vector<std::string> m_files;
};
} // namespace

TEST(CParserTest, EmptyTextAndIllegalStartFailWithoutTree)
{
    CParser parser;
    EXPECT_FALSE(parser.LoadAscii(CString("")));
    EXPECT_FALSE(parser.HasTree());
    // Empty text fails without an error message, so a caller cannot take an empty error text as
    // success.
    EXPECT_TRUE(parser.GetErrorText().IsEmpty());
    EXPECT_FALSE(parser.LoadAscii(CString("?x")));
    EXPECT_FALSE(parser.HasTree());
    EXPECT_STREQ(parser.GetErrorText().c_str(), "Error 2: illegalCharacter at row 1, col 2 ('?')");
    ASSERT_TRUE(parser.LoadAscii(CString("a = 1;")));
    // A tree is loaded just before, so this shows that a failed load also drops the old tree and
    // keeps no part of the new one.
    EXPECT_FALSE(parser.LoadAscii(CString("f(x %)")));
    EXPECT_FALSE(parser.HasTree());
    EXPECT_FALSE(parser.LoadAscii(CString("a = 1 %")));
    EXPECT_FALSE(parser.HasTree());
}

TEST_F(CParserIncludeTest, IncludesOnTheTopLevelAreExpandedInOrder)
{
    File("/mem/parser/one.inc", "x = 1; y = 2;");
    File("/mem/parser/two.inc", "z { w }");
    File("/abs/three.inc", "abs");
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("a; include(\"one.inc\") include(\"two.inc\") "
                                         "f() { include(\"one.inc\") } include(\"/abs/three.inc\") b")));
    // An include is replaced in place by all siblings of its file, here x and y. The one inside
    // the braces of f stays an ordinary node because it is not on the top level, and the absolute
    // path is used without the include folder.
    EXPECT_EQ(ShapeOf(parser.GetRoot()),
              "a -> x<={1}> -> y<={2}> -> z{w} -> f(_){include(\"one.inc\")} -> abs -> b");
}

TEST_F(CParserIncludeTest, NestedIncludesAndIncludeFirst)
{
    File("/mem/parser/inner.inc", "inner");
    File("/mem/parser/outer.inc", "include(\"inner.inc\") outer");
    CParser parser;
    // The include is the very first node, so the root itself has to be replaced, and the inner
    // file comes before the rest of the outer one.
    ASSERT_TRUE(parser.LoadAscii(CString("include(\"outer.inc\")")));
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "inner -> outer");
}

TEST_F(CParserIncludeTest, MissingAndBrokenIncludesKeepThePartialTree)
{
    File("/mem/parser/broken.inc", "x %");
    CParser parser;
    EXPECT_FALSE(parser.LoadAscii(CString("a include(\"missing.inc\") b")));
    EXPECT_STREQ(parser.GetErrorText().c_str(), "Loading failed: /mem/parser/missing.inc");
    // Unlike a syntax error in the text itself, a missing file leaves the tree in place with the
    // include node unexpanded. The caller has to go by the result, not by HasTree.
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "a -> include(\"missing.inc\") -> b");
    EXPECT_FALSE(parser.LoadAscii(CString("include(\"broken.inc\")")));
    // A file that exists but cannot be parsed gives the same message as a missing one.
    EXPECT_STREQ(parser.GetErrorText().c_str(), "Loading failed: /mem/parser/broken.inc");
}

TEST_F(CParserIncludeTest, AnIncludeCycleFails)
{
    File("/mem/parser/self.inc", "s include(\"self.inc\")");
    File("/mem/parser/ping.inc", "include(\"pong.inc\")");
    File("/mem/parser/pong.inc", "include(\"ping.inc\")");
    CParser parser;
    EXPECT_FALSE(parser.LoadAscii(CString("include(\"self.inc\")")));
    EXPECT_STREQ(parser.GetErrorText().c_str(), "Loading failed: /mem/parser/self.inc");
    // ping includes pong, which includes ping again. The load must end with an error instead of
    // recursing without end.
    EXPECT_FALSE(parser.LoadAscii(CString("include(\"ping.inc\")")));
    EXPECT_STREQ(parser.GetErrorText().c_str(), "Loading failed: /mem/parser/ping.inc");
}

TEST(CParserTest, IncludeFolderGetsASlash)
{
    const CString saved = CParser::GetIncludeRoot();
    CParser::SetIncludeRoot(CString("web/docs"));
    EXPECT_STREQ(CParser::GetIncludeRoot().c_str(), "web/docs/");
    CParser::SetIncludeRoot(CString("web/"));
    EXPECT_STREQ(CParser::GetIncludeRoot().c_str(), "web/");
    // An empty folder gets no slash, since that would turn relative names into absolute ones. The
    // path is then used just as the script writes it.
    CParser::SetIncludeRoot(CString(""));
    EXPECT_TRUE(CParser::GetIncludeRoot().IsEmpty());
    CParser parser;
    EXPECT_FALSE(parser.LoadAscii(CString("include(\"nowhere/x.inc\")")));
    EXPECT_STREQ(parser.GetErrorText().c_str(), "Loading failed: nowhere/x.inc");
    CParser::SetIncludeRoot(saved);
}

TEST(CParserTest, JsonModeCreatesMembers)
{
    CParser parser;
    parser.SetMode(CParser::JSON);
    CElementNode* mode = new CElementNode(CElement("mode", CTokens::STRING));
    mode->SetOperator(CElement(CTokens::COLON))->SetContent(CElement(1));
    parser.SetTree(mode);
    // A LABEL key finds the STRING member.
    EXPECT_EQ(parser[Label("mode")].toInt(), 1);
    // The key is missing, so it is appended to the top-level chain with a colon operator, and the
    // number becomes the content of that operator.
    parser[Label("count")] = static_cast<long long>(42);
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "\"mode\"<:{1}> -> count<:{42}>");
    CParser fresh;
    fresh.SetMode(CParser::JSON);
    // With no tree yet, the new member becomes the root.
    fresh[Label("a")] = CString("x");
    EXPECT_EQ(ShapeOf(fresh.GetRoot()), "a<:{\"x\"}>");
}

TEST(CParserTest, SettingsModeFindsEqualsAndCreatesContent)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("port = 5403; name { \"x\" }")));
    // No mode is set, so settings rules apply: both "name = value" and "name { value }" are found,
    // and the value is returned rather than the name.
    EXPECT_EQ(parser[Label("port")].toInt(), 5403);
    EXPECT_STREQ(parser[Label("name")].toString(false).c_str(), "x");
    // A missing key is created in the brace form, even though the neighbouring entry uses an
    // equals sign.
    parser[Label("fresh")] = static_cast<long long>(-250);
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "port<={5403}> -> name{\"x\"} -> fresh{-250}");
    CParser empty;
    empty[Label("k")] = CString("v");
    EXPECT_EQ(ShapeOf(empty.GetRoot()), "k{\"v\"}");
}

TEST(CParserTest, TemplateModeReturnsElementsOfNoTreeWhenMissing)
{
    CParser parser;
    parser.SetMode(CParser::TEMPLATE);
    ASSERT_TRUE(parser.LoadAscii(CString("SEQUENCE{version, serial}")));
    // In template mode operator[] returns the named element itself, so the assignment overwrites
    // the name serial with 9.
    parser[Label("serial")] = static_cast<long long>(9);
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "SEQUENCE{version -> 9}");
    // The returned element belongs to no tree, so this assignment is lost without an error and the
    // shape stays as it was.
    parser[Label("missing")] = static_cast<long long>(1);
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "SEQUENCE{version -> 9}");
}

TEST(CParserTest, GetValueReadsEqualsAndColonButNotBraces)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("a { b } b = 7; d { 5 }")));
    // The first b, inside a, has no operator and is passed over; the value comes from b = 7.
    EXPECT_EQ(parser.GetValue(CString("b")).toInt(), 7);
    CElementNode* c = parser.GetRoot()->AppendSibling(CElement("c", CTokens::STRING));
    c->SetOperator(CElement(CTokens::COLON))->SetContent(CElement("x", CTokens::STRING));
    EXPECT_STREQ(parser.GetValue(CString("c")).toString(false).c_str(), "x");
    // Content in braces is not taken as a value. The result is an empty BINARY, which is what a
    // caller gets when nothing is found.
    const CElement d = parser.GetValue(CString("d"));
    EXPECT_EQ(d.GetType(), CTokens::BINARY);
    EXPECT_TRUE(d.IsEmpty());
}

TEST(CParserTest, FindAndFindNextWalkEveryMatch)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("k = 1; x { k = 2 } k = 3")));
    std::string values;
    // Find starts at the top and FindNext goes on from the last match. The search also descends
    // into x, so the three values come in text order, and the path O{ leads from each key to its
    // value.
    for (CElementNode* v = parser.Find(Label("k"), CString("O{")); v; v = parser.FindNext(Label("k"), CString("O{")))
        values += v->toString(false).c_str();
    EXPECT_EQ(values, "123");
    EXPECT_EQ(parser.FindNext(Label("k"), CString()), nullptr);
    CParser none;
    // A parser without a tree answers searches with null.
    EXPECT_EQ(none.Find(CString("(")), nullptr);
    EXPECT_EQ(none.Find(Label("k"), CString()), nullptr);
}

TEST(CParserTest, ReplaceKeepsTheFollowingChain)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("s { a, b(OPTIONAL), c }")));
    // The new node takes the place of b. The OPTIONAL of b goes away with it, but the following c
    // must stay attached.
    EXPECT_TRUE(parser.Replace(Label("b"), CElement("B", CTokens::STRING)));
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "s{a -> \"B\" -> c}");
    EXPECT_FALSE(parser.Replace(Label("zz"), CElement(1)));
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "s{a -> \"B\" -> c}");
    // Here the first node of the content is replaced, so it is the pointer in the owner s that has
    // to change and not a sibling link.
    EXPECT_TRUE(parser.Replace(Label("a"), CElement(1)));
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "s{1 -> \"B\" -> c}");
    CParser other;
    ASSERT_TRUE(other.LoadAscii(CString("n1 n2")));
    // The nodes of the other parser are moved, not copied, which leaves it without a tree.
    // Replacing the root this way also lets a chain of two take the place of one node.
    EXPECT_TRUE(parser.Replace(Label("s"), other));
    EXPECT_FALSE(other.HasTree());
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "n1 -> n2");
}

TEST(CParserTest, RemoveOptionalClimbsThroughOwners)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("SEQUENCE(OPTIONAL){a(OPTIONAL), CONTEXT_SPECIFIC[0](OPTIONAL, x){b(OPTIONAL)}}")));
    CElementNode* b = parser.Find(Label("b"), CString());
    ASSERT_NE(b, nullptr);
    // Starts at b and climbs, taking OPTIONAL from b, CONTEXT_SPECIFIC and SEQUENCE. The sibling a
    // is not an owner of b and keeps its own, and the other parameter x survives.
    CParser::RemoveOptional(b);
    EXPECT_EQ(ShapeOf(parser.GetRoot()), "SEQUENCE{a(OPTIONAL) -> CONTEXT_SPECIFIC(x)[0]{b}}");
}

TEST(CParserTest, CopyAppendCursorAndTemplates)
{
    CParser a;
    ASSERT_TRUE(a.LoadAscii(CString("x(1) y")));
    // The copy is deep: an equal tree with nodes of its own, so each parser can delete its tree.
    CParser copy(a);
    EXPECT_TRUE(copy.GetRoot()->TreeEquals(a.GetRoot()));
    EXPECT_NE(copy.GetRoot(), a.GetRoot());
    CParser b;
    ASSERT_TRUE(b.LoadAscii(CString("z")));
    a.Append(b);
    EXPECT_FALSE(b.HasTree());
    EXPECT_EQ(ShapeOf(a.GetRoot()), "x(1) -> y -> z");
    CParser c;
    ASSERT_TRUE(c.LoadAscii(CString("inner")));
    CParser holder;
    // The holder has no tree yet, so a blank root is made to carry the content.
    holder.AppendAsContent(c);
    EXPECT_EQ(ShapeOf(holder.GetRoot()), "_{inner}");
    a.ResetCursor();
    std::string order;
    for (CElementNode* n = a.NextNode(); n; n = a.NextNode())
        order += n->toString(false).c_str();
    // NextNode moves on before it returns, so the walk starts after the root and x does not
    // appear.
    EXPECT_EQ(order, "1yz");
    // The tree now belongs to the test, which deletes it. The cursor must not keep pointing into
    // it, so NextNode gives null afterwards.
    CElementNode* taken = a.TakeTree();
    EXPECT_FALSE(a.HasTree());
    EXPECT_EQ(a.NextNode(), nullptr);
    delete taken;

    CParser templ, tree;
    ASSERT_TRUE(templ.LoadAscii(CString("SEQUENCE{first, second}")));
    tree.SetTree(new CElementNode(CElement(CTokens::DER_SEQUENCE)));
    // SetContent returns the new node, so the sibling is appended to 1 and not to the root.
    tree.GetRoot()->SetContent(CElement(1))->AppendSibling(CElement(2));
    ASSERT_NE(tree.FindByTemplate(templ, Label("second")), nullptr);
    EXPECT_EQ(tree.FindByTemplate(templ, Label("second"))->element.toInt(), 2);
    CParser none;
    EXPECT_EQ(none.FindByTemplate(templ, Label("second")), nullptr);
}

TEST(CParserTest, GetNodeValueReadsTheColonContent)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("a { b, c }")));
    // The colon operator is set by hand, since it is the colon whose content counts as the value
    // here.
    parser.Find(CElement("b", CTokens::LABEL), CString())->SetOperator(CElement(CTokens::COLON))->SetContent(CElement(5));
    EXPECT_EQ(GetNodeValue(parser.GetRoot(), CString("a.b")).toInt(), 5);
    // A node without a colon operator yields its own element, so c reads as "c". A failed path or
    // a null root yields UNKNOWN.
    EXPECT_STREQ(GetNodeValue(parser.GetRoot(), CString("c")).toString(false).c_str(), "c");
    EXPECT_EQ(GetNodeValue(parser.GetRoot(), CString("q")).GetType(), CTokens::UNKNOWN);
    EXPECT_EQ(GetNodeValue(nullptr, CString("q")).GetType(), CTokens::UNKNOWN);
}

TEST(CParserTest, ConfigurationKeepsNegativeNumbersAcrossSaves)
{
    CConfig config;
    ASSERT_TRUE(config.LoadAscii(CString("decoder_0 { decoderType = \"P3\"; msOffset = -250; port = 5403; }")));
    // Each round loads what the last one saved, so a change that builds up over several saves
    // would show as well.
    for (int round = 0; round < 3; ++round)
    {
        CConfig again;
        ASSERT_TRUE(again.LoadAscii(config.toAscii(false)));
        EXPECT_EQ(GetNodeValue(again.GetRoot(), CString("decoder_0.msOffset")).toInt64(), 0); // op EQUAL, no colon
        CElementNode* offset = again.Find(Label("msOffset"), CString("O{"));
        ASSERT_NE(offset, nullptr);
        EXPECT_EQ(offset->element.toInt64(), -250);
        EXPECT_TRUE(again.GetRoot()->TreeEquals(config.GetRoot()));
        // The loaded tree moves into config and becomes the source of the next round. The parser
        // in the loop is left without a tree and has nothing to delete.
        config.SetTree(again.TakeTree());
    }
    // The writer separates entries by commas, so the semicolons and spaces of the source text do
    // not come back.
    EXPECT_STREQ(config.toAscii(false).c_str(), "decoder_0{decoderType=\"P3\",msOffset=-250,port=5403}");
}

// The value node of "name = value" anywhere in the tree; null when missing.
CElementNode* ValueOf(CElementNode* root, const char* name)
{
    // The open nodes are kept in a vector instead of on the call stack.
    std::vector<CElementNode*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty())
    {
        CElementNode* node = stack.back();
        stack.pop_back();
        // A node with the right name but no value behind an operator is passed over, and the
        // search goes on.
        if (node->element.toString(false) == CString(name) && node->op && node->op->content)
            return node->op->content;
        for (CElementNode* next : {node->params, node->index, node->content, node->next, node->op})
            if (next)
                stack.push_back(next);
    }
    return nullptr;
}

TEST(CParserTest, ConfigurationStringsWithQuotesAndBackslashesReadBack)
{
    // The scanner takes \" for a quote inside "..." and nothing as an escape inside '...'.
    const char* const values[] = {
        "plain",        "say \"hi\"", "back\\slash", "ends in \\", "\\\"", "a\\\"b", "\"",
        "it's \"both\"", "\"\\\"\\",   "'",          "",
    };
    for (const char* value : values)
    {
        // Adds the value to failure messages, because all rounds share the same lines.
        SCOPED_TRACE(value);
        CConfig config;
        // The address stands after the changed user name on purpose: a quote that is not closed
        // properly would swallow text up to the next quote and damage it.
        ASSERT_TRUE(config.LoadAscii(
            CString("decoder_0 { username = \"u\"; port = 1; } decoder_1 { address = \"127.0.0.1\"; }")));
        CElementNode* user = ValueOf(config.GetRoot(), "username");
        ASSERT_NE(user, nullptr);
        // The value is put straight into the tree, so the test covers the writer first and the
        // scanner only when reading back.
        user->element = CElement(CString(value), CTokens::STRING);

        CConfig again;
        ASSERT_TRUE(again.LoadAscii(config.toAsciiExact())) << config.toAsciiExact().c_str();
        CElementNode* read = ValueOf(again.GetRoot(), "username");
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->element.toString(false).c_str(), value);
        CElementNode* address = ValueOf(again.GetRoot(), "address");
        ASSERT_NE(address, nullptr);
        EXPECT_STREQ(address->element.toString(false).c_str(), "127.0.0.1");
    }
    // Strings without either character are written as the script form writes them.
    CConfig config;
    ASSERT_TRUE(config.LoadAscii(CString("a = \"x y\"; b = 'c'; d = 5;")));
    EXPECT_STREQ(config.toAsciiExact().c_str(), config.toAscii(false).c_str());
}

namespace
{
// Random trees of the shapes the grammar builds and the writer writes back.
class CRandomTree
{
public:
    // A fixed seed gives the same tree on every run, so a failing seed can be tried again.
    explicit CRandomTree(unsigned seed) : m_random(seed) {}

    // Builds one to three siblings. Only the first may be negative, and only where the caller says
    // that a value starts, because a minus behind another item need not be read as a sign.
    CElementNode* Chain(int depth, bool afterValueSeparator)
    {
        CElementNode* first = nullptr;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i)
        {
            CElementNode* node = Item(depth, i == 0 && afterValueSeparator);
            if (!first)
                first = node;
            else
                first->AppendSibling(node);
        }
        return first;
    }

private:
    // Gives 0 to n - 1, so n must be above zero.
    int Pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }

    CElement Value(bool mayBeNegative)
    {
        // Includes names that look like a keyword, a truth value or a number; they must still come
        // back as LABEL.
        static const char* const names[] = {"a", "decoder_1", "msOffset", "x.y", "SEQUENCE", "true", "1.5"};
        switch (Pick(7))
        {
        case 0:
            return CElement(names[Pick(7)], CTokens::LABEL);
        case 1:
            return CElement("v.w", CTokens::VARIABLE);
        case 2:
            return CElement("some text", CTokens::STRING);
        case 3:
            return CElement("single", CTokens::ASTRING);
        case 4:
        {
            const long long v = static_cast<long long>(m_random() % 100000);
            return CElement(mayBeNegative && Pick(2) ? -v : v);
        }
        case 5:
        {
            CByteArray bytes;
            // Pick is drawn anew at each check. The first pass is certain, since 0 <= Pick(4)
            // holds for any draw, and i = 4 can never pass, so the value gets one to four bytes,
            // each from 1 to 31.
            for (int i = 0; i <= Pick(4); ++i)
                bytes.Append(static_cast<unsigned char>(1 + Pick(31)), 1);
            return CElement(bytes, CTokens::BINARY); // not printable: stays BINARY
        }
        default:
            return CElement(CByteArray("\x01\x02\xFF", 3), CTokens::BASE64);
        }
    }

    // The writer puts an operator before the node's groups, and the reader
    // then gives the groups to the operand, so a node gets one or the other.
    // A negative number is read back whole only without links.
    CElementNode* Item(int depth, bool mayBeNegative)
    {
        CElementNode* node = new CElementNode(Value(mayBeNegative));
        // The depth falls by one with each nested chain, so the tree is bound to end.
        if (depth <= 0 || node->element.IsNegative())
            return node;
        // Base64 text runs on into a following "=" or name.
        if (Pick(3) == 0 && node->GetType() != CTokens::BASE64)
        {
            static const CTokens::Token ops[] = {CTokens::EQUAL, CTokens::LT, CTokens::NOTEQUAL};
            // A single operand: a following sibling would otherwise join it.
            node->SetOperator(CElement(ops[Pick(3)]))->SetContent(new CElementNode(Value(true)));
            return node;
        }
        // The three groups are drawn independently, so a node may carry none of them or several.
        // The first item behind an opening bracket may be negative.
        if (Pick(4) == 0)
            node->SetParams(Chain(depth - 1, true));
        if (Pick(4) == 0)
            node->SetIndex(Chain(depth - 1, true));
        if (Pick(3) == 0)
            node->SetContent(Chain(depth - 1, true));
        return node;
    }

    std::mt19937 m_random;
};
} // namespace

TEST(CParserTest, RandomTreesSurviveSaveAndLoad)
{
    for (unsigned seed = 1; seed <= 400; ++seed)
    {
        CRandomTree random(seed);
        CParser parser;
        // The parser takes over the random tree and deletes it at the end of the round.
        parser.SetTree(random.Chain(4, true));
        CByteArray text;
        ASSERT_TRUE(parser.SaveAscii(text, false));
        CParser back;
        ASSERT_TRUE(back.LoadAscii(CString(text))) << seed << ": " << back.GetErrorText().c_str();
        // On failure the seed and both shapes are printed, enough to rebuild the tree and see
        // where the two part.
        EXPECT_TRUE(back.GetRoot()->TreeEquals(parser.GetRoot()))
            << "seed " << seed << "\n" << ShapeOf(parser.GetRoot()) << "\n" << ShapeOf(back.GetRoot());
    }
}
