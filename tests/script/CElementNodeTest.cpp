/*
 * Checks the node tree that script text is parsed into, where nodes hang together through params,
 * index, content, op and next and know their parent and link. The tests build trees by hand or
 * through CParser, change or search them, and mostly compare the text from ShapeOf, which writes
 * siblings with an arrow, content in braces and an operator in angle brackets. A parsed tree
 * belongs to its parser, which must outlive the nodes taken from it. Roots created with new are
 * deleted by the test unless they are handed to a parser.
 */
#include "common/base/CStringArray.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/script/TreeShape.h"

#include <gtest/gtest.h>

namespace
{
CElement Label(const char* text) { return CElement(text, CTokens::LABEL); }

// a -> b -> c, each a fresh node.
CElementNode* Chain3()
{
    CElementNode* a = new CElementNode(Label("a"));
    // AppendSibling goes to the end of the chain, so two calls on the first node give a, b, c in
    // this order.
    a->AppendSibling(Label("b"));
    a->AppendSibling(Label("c"));
    return a;
}

// The caller supplies the parser because it owns the tree: the returned root is valid only while
// that parser lives and keeps its tree. EXPECT is used since ASSERT cannot return from a function
// with a result.
CElementNode* Parse(const char* text, CParser& parser)
{
    EXPECT_TRUE(parser.LoadAscii(CString(text))) << text << ": " << parser.GetErrorText().c_str();
    return parser.GetRoot();
}
} // namespace

TEST(CElementNodeTest, NodeFromIntAndElements)
{
    // The int 0 makes a blank UNKNOWN node, not the number zero; other values become INTEGER. A
    // node for the number zero needs CElementNode(CElement(0)).
    CElementNode empty(0);
    EXPECT_EQ(empty.GetType(), CTokens::UNKNOWN);
    EXPECT_TRUE(empty.IsBlank());
    CElementNode seven(7);
    EXPECT_EQ(seven.GetType(), CTokens::INTEGER);
    EXPECT_EQ(seven.element.toInt(), 7);
    CElementNode none(static_cast<const CElement*>(nullptr));
    EXPECT_EQ(none.GetType(), CTokens::UNKNOWN);
}

TEST(CElementNodeTest, DetachingTheSecondOfThree)
{
    CElementNode* root = new CElementNode(0);
    CElementNode* a = root->SetContent(Chain3());
    CElementNode* b = a->next;
    // With false the cut is made before b, so b and c leave together. The detached chain has no
    // parent and link 0, and from here the caller has to delete it.
    CElementNode* taken = b->Detach(false);
    EXPECT_EQ(ShapeOf(root), "_{a}");
    EXPECT_EQ(ShapeOf(taken), "b -> c");
    EXPECT_EQ(taken->parent, nullptr);
    EXPECT_EQ(taken->link, 0);
    delete taken;
    delete root;

    root = new CElementNode(0);
    a = root->SetContent(Chain3());
    b = a->next;
    // With true b leaves alone and c closes the gap. The parent of a sibling is the node before
    // it, so c must now point back to a with link NEXT.
    taken = b->Detach(true);
    EXPECT_EQ(ShapeOf(root), "_{a -> c}");
    EXPECT_EQ(ShapeOf(taken), "b");
    EXPECT_EQ(a->next->parent, a);
    EXPECT_EQ(a->next->link, CElementNode::NEXT);
    delete taken;
    // Deleting b must not reach c, which would happen if b had kept its next pointer.
    EXPECT_EQ(ShapeOf(root), "_{a -> c}");
    delete root;
}

TEST(CElementNodeTest, DeletingAFirstNodeDeletesItsChainAndClearsTheOwner)
{
    CElementNode root(0);
    root.SetParams(Chain3());
    // Deletes a, b and c, and must also clear the pointer in root. Otherwise the destructor of
    // root would delete the chain a second time at the end of the test.
    delete root.params;
    EXPECT_EQ(root.params, nullptr);
}

TEST(CElementNodeTest, AppendingNullChangesNothing)
{
    CElementNode a(Label("a"));
    EXPECT_EQ(a.AppendSibling(static_cast<CElementNode*>(nullptr)), nullptr);
    EXPECT_EQ(a.next, nullptr);
    // The whole chain is attached at once. Its first node is also called a, hence the double a in
    // the shape.
    a.AppendSibling(Chain3());
    EXPECT_EQ(ShapeOf(&a), "a -> a -> b -> c");
}

TEST(CElementNodeTest, SetLinkReplacesAndDeletesTheOldOne)
{
    CElementNode a(Label("a"));
    a.SetContent(Label("x"));
    // Setting new content deletes the node for x, so a pointer kept to it would dangle from here
    // on.
    CElementNode* y = a.SetContent(Label("y"));
    EXPECT_EQ(ShapeOf(&a), "a{y}");
    EXPECT_EQ(y->parent, &a);
    EXPECT_EQ(y->link, CElementNode::CONTENT);
    a.SetContent(static_cast<CElementNode*>(nullptr));
    EXPECT_EQ(a.content, nullptr);
    CElementNode* i = a.SetIndex(Label("i"));
    // Detaching, unlike setting null, leaves the node alive and passes it to the test, which
    // deletes it below.
    a.DetachIndex();
    EXPECT_EQ(a.index, nullptr);
    EXPECT_EQ(i->parent, nullptr);
    EXPECT_EQ(i->link, 0);
    delete i;
}

TEST(CElementNodeTest, CloneIsAtZeroAndCopyKeepsOwnPosition)
{
    CParser parser;
    CElementNode* root = Parse("a = 1;\nf(x) { g(); }", parser);
    root->row = 5;
    root->column = 9;
    // A clone starts at row 0 and column 0 in all its nodes, whereas the copy constructor further
    // down keeps the position of the copied node itself and gives its siblings 0.
    CElementNode* clone = root->Clone(true);
    EXPECT_TRUE(clone->TreeEquals(root));
    for (CElementNode* n = clone; n; n = n->NextNode(clone))
    {
        EXPECT_EQ(n->row, 0u);
        EXPECT_EQ(n->column, 0u);
    }
    EXPECT_EQ(clone->link, 0);
    delete clone;
    // With false the following siblings are left out, but the node's own links stay, so the
    // operator and its value 1 are still there.
    CElementNode* lonely = root->Clone(false);
    EXPECT_EQ(ShapeOf(lonely), "a<={1}>");
    delete lonely;

    CElementNode copy(*root);
    EXPECT_EQ(copy.row, 5u);
    EXPECT_EQ(copy.column, 9u);
    EXPECT_EQ(copy.next->row, 0u);
    EXPECT_TRUE(copy.TreeEquals(root));
}

TEST(CElementNodeTest, StepPaths)
{
    CParser parser;
    CElementNode* a = Parse("a = 5;", parser);
    // A path is a run of one-character steps: O goes to the operator and { to the content. In "a =
    // 5;" that leads from a to = and on to 5. The colon step below reaches the operator as well,
    // although it is an equals sign here.
    EXPECT_EQ(ShapeOf(a->Find(CString("O{"))), "5");
    EXPECT_EQ(ShapeOf(a->Find(CString(":{"))), "5");
    // The node 5 has no operator, so the third step fails and the whole path gives null.
    EXPECT_EQ(a->Find(CString(":{:")), nullptr);
    // Characters that name no step, closing brackets among them, stay on the current node, as does
    // an empty path.
    EXPECT_EQ(a->Find(CString("q)]}")), a);
    EXPECT_EQ(a->Find(CString("")), a);
    CElementNode* five = a->Find(CString("O{"));
    // P climbs to the parent: from 5 to the operator and from there to a.
    EXPECT_EQ(five->Find(CString("PP")), a);
    CParser p2;
    CElementNode* f = Parse("f(x, y)[i]{b}", p2);
    EXPECT_EQ(ShapeOf(f->Find(CString("()"))), "x -> y");
    EXPECT_EQ(ShapeOf(f->Find(CString("(s"))), "y");
    EXPECT_EQ(ShapeOf(f->Find(CString("d"))), "i");
    EXPECT_EQ(ShapeOf(f->Find(CString("S"))), "b");
}

TEST(CElementNodeTest, DottedPathSearchesOnwardInDepthFirstOrder)
{
    CParser parser;
    CElementNode* root = Parse("a { x } c { b = 2 } b = 1", parser);
    // After a is found, the search for b goes on from there in depth-first order and is not
    // confined to the inside of a. Since a holds just x, the first b met is the one inside c with
    // value 2, ahead of the b = 1 on the top level.
    CElementNode* found = root->Find(CString("a.b"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ShapeOf(found->Find(CString("O{"))), "2");
    EXPECT_EQ(root->Find(CString("a.zz")), nullptr);
    EXPECT_EQ(root->FindPath(CString("c")), root->next);
    EXPECT_STREQ(root->GetElement(CString("c.b")).toString(true).c_str(), "b");
    // GetElement answers a failed path with an UNKNOWN element instead of null, so its result can
    // be used without a check.
    EXPECT_EQ(root->GetElement(CString("a.nothing")).GetType(), CTokens::UNKNOWN);
}

TEST(CElementNodeTest, DepthFirstOrderPutsOperatorBeforeContent)
{
    CParser parser;
    CElementNode* root = Parse("n(p)[i]{c} = o; s", parser);
    std::string order;
    for (CElementNode* n = root; n; n = n->NextNode(nullptr))
        order += n->toString(false).c_str() + std::string(" ");
    // A node is followed by its params, index, operator, content and then its next sibling. The o
    // comes straight after = because it is the content of the operator.
    EXPECT_EQ(order, "n p i = o c s ");
    // FindAfter climbs out of the subtree to the siblings.
    CElementNode* p = root->params;
    EXPECT_EQ(p->FindAfter(Label("s")), root->next);
    // With p as the limit the search may not leave the subtree of p, so s is out of reach.
    EXPECT_EQ(p->FindAfter(p, Label("s")), nullptr);
    EXPECT_EQ(root->FindElement(Label("c")), root->content);
}

TEST(CElementNodeTest, GetStringReadsAKeyValueMember)
{
    // The JSON shape: a member is its key with a colon operator over the value.
    CElementNode* root = new CElementNode(0);
    CElementNode* a = root->SetContent(CElement("a", CTokens::STRING));
    a->SetOperator(CElement(CTokens::COLON))->SetContent(CElement(1));
    CElementNode* b = a->AppendSibling(CElement("b", CTokens::STRING));
    b->SetOperator(CElement(CTokens::COLON))->SetContent(CElement("two", CTokens::STRING));
    CParser holder;
    // The parser takes over the tree and deletes it at the end of the test, so root needs no
    // delete here.
    holder.SetTree(root);
    EXPECT_STREQ(root->GetString(CString("b")).c_str(), "two");
    EXPECT_STREQ(root->GetString(CString("zz")).c_str(), "");
    CElementNode bare(Label("x"));
    EXPECT_TRUE(bare.GetString(CString("a")).IsEmpty());
}

TEST(CElementNodeTest, TreeEqualsNeedsSameShapeAndChains)
{
    CParser p1, p2, p3;
    CElementNode* a = Parse("x(1){y}", p1);
    CElementNode* b = Parse("x(1){y}", p2);
    CElementNode* c = Parse("x(1){y} z", p3);
    EXPECT_TRUE(a->TreeEquals(b));
    // The comparison follows the sibling chain too, so the trailing z makes the trees differ. Both
    // directions are checked because a walk led by the shorter tree could miss the extra node.
    EXPECT_FALSE(a->TreeEquals(c));
    EXPECT_FALSE(c->TreeEquals(a));
    EXPECT_TRUE(CElementNode::NodesEqual(nullptr, nullptr));
    EXPECT_FALSE(CElementNode::NodesEqual(a, nullptr));
}

TEST(CElementNodeTest, ChainsAsArrays)
{
    CParser times;
    CElementNode* t = Parse("\"1:02\", \"00:00:01:250\"", times);
    const CArray<unsigned long long> ms = t->toTimeArray();
    ASSERT_EQ(ms.count, 2u);
    // "1:02" is one minute and two seconds, 62000 ms. In the four-part form the last group holds
    // milliseconds, so "00:00:01:250" gives 1250.
    EXPECT_EQ(ms.data[0], 62000u);
    EXPECT_EQ(ms.data[1], 1250u);
    CParser nums;
    CElementNode* n = Parse("3, 4, 5", nums);
    const CArray<unsigned int> u = n->toUIntArray();
    ASSERT_EQ(u.count, 3u);
    EXPECT_EQ(u.data[2], 5u);
    const CStringArray s = n->toStringArray();
    ASSERT_EQ(s.count, 3u);
    EXPECT_STREQ(s.data[1].c_str(), "4");
    EXPECT_EQ(t->toDateTimeArray().count, 2u);
}

TEST(CElementNodeTest, FindByTemplateFollowsTheTemplateLinks)
{
    CParser templ;
    // The template supplies names for places in a tree that holds just kinds and values. Both are
    // walked side by side, and the node standing where the name stands in the template is
    // returned.
    ASSERT_TRUE(templ.LoadAscii(CString(
        "SEQUENCE{version, CONTEXT_SPECIFIC[1](OPTIONAL){eMail}, INTEGER{serial}, SET{ inner }}")));
    // Decoded trees: the same shape with DER kinds.
    auto decoded = [](bool withOptional) {
        CElementNode* root = new CElementNode(CElement(CTokens::DER_SEQUENCE));
        CElementNode* item = root->SetContent(CElement(CTokens::DER_INTEGER));
        item->SetContent(CElement(2));
        if (withOptional)
        {
            item = item->AppendSibling(CElement(CTokens::ASN1_CONTEXT));
            // The index 1 corresponds to the [1] of the optional item in the template.
            item->SetIndex(CElement(1));
            item->SetContent(CElement("me@x", CTokens::STRING));
        }
        item = item->AppendSibling(CElement(CTokens::DER_INTEGER));
        item->SetContent(CElement(77));
        item = item->AppendSibling(CElement(CTokens::DER_SET));
        item->SetContent(CElement("in", CTokens::STRING));
        return root;
    };
    CElementNode* full = decoded(true);
    CElementNode* found = full->FindByTemplate(templ.GetRoot(), Label("eMail"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ShapeOf(found), "\"me@x\"");
    found = full->FindByTemplate(templ.GetRoot(), Label("serial"));
    ASSERT_NE(found, nullptr);
    // The name stands inside INTEGER{ }, so the result is the value 77 and not the DER_INTEGER
    // node that holds it.
    EXPECT_EQ(found->element.toInt(), 77);
    delete full;

    CElementNode* without = decoded(false);
    // The absent optional item takes no sibling step.
    found = without->FindByTemplate(templ.GetRoot(), Label("inner"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ShapeOf(found), "\"in\"");
    // The named item's own owner is optional and absent.
    EXPECT_EQ(without->FindByTemplate(templ.GetRoot(), Label("eMail")), nullptr);
    EXPECT_EQ(without->FindByTemplate(templ.GetRoot(), Label("absent")), nullptr);
    EXPECT_EQ(without->FindByTemplate(templ.GetRoot(), Label("SEQUENCE")), without);
    delete without;
}

TEST(CElementNodeTest, AMillionSiblingsAndDeepLinksCostNoStack)
{
    CElementNode* root = new CElementNode(0);
    CElementNode* last = root;
    // Appending to the last node rather than to root avoids a search for the end of a chain that
    // grows to a million nodes.
    for (int i = 0; i < 1000000; ++i)
        last = last->AppendSibling(new CElementNode(CElement(i)));
    CElementNode* deep = root;
    for (int i = 0; i < 200000; ++i)
        deep = deep->SetContent(new CElementNode(CElement(i)));
    // Cloning, comparing, searching and deleting must all work by loops here. One stack frame per
    // link would overflow the stack on a million siblings or 200000 nested contents.
    CElementNode* clone = root->Clone(true);
    EXPECT_TRUE(clone->TreeEquals(root));
    // No node holds -1, so the search has to pass through the whole tree before it gives up.
    EXPECT_EQ(root->FindElement(CElement(-1)), nullptr);
    delete clone;
    delete root;
}
