/*
 * Checks how script elements behave as keys and values in the AVL maps and arrays. Each test fills
 * containers of its own through operator[], ElementAt or Append and then reads them back. The
 * recurring subject is that key equality is looser than key order: a LABEL can equal a STRING or a
 * keyword kind, so lookup, insertion and removal must all settle on the same entry.
 */
#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/base/CTypeValue.h"
#include "common/base/CVariant.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
CElement Label(const std::string& text) { return CElement(text.c_str(), CTokens::LABEL); }
CByteArray Bytes(std::initializer_list<int> list)
{
    CByteArray out;
    for (int b : list)
        out.Append(static_cast<unsigned char>(b), 1);
    return out;
}
} // namespace

TEST(CElementMapsTest, LabelAndStringAreOneKeyAndCaseCounts)
{
    CAvlTree<CElement, int> map;
    map[Label("name")] = 1;
    // This STRING key equals the LABEL stored above, so 2 overwrites 1 and no entry is added. The
    // capital N below makes the second entry.
    map[CElement("name", CTokens::STRING)] = 2;
    map[Label("Name")] = 3;
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_EQ(*map.Find(Label("name")), 2);
    EXPECT_EQ(*map.Find(Label("Name")), 3);
    EXPECT_EQ(map.Find(Label("NAME")), nullptr);
}

TEST(CElementMapsTest, KeysEqualOffTheOrderedPathAreStillFound)
{
    CAvlTree<CElement, int> map;
    for (int i = 0; i < 200; ++i)
        map[Label("k" + std::to_string(i))] = i;
    // The bytes 0, 5 equal the integer 5 by value but differ from it in length, so a search that
    // follows the order alone can walk past this node.
    map[CElement(Bytes({0, 5}), CTokens::INTEGER)] = 500;
    // Equals Label("SEQUENCE") through the keyword kind, although its bytes share nothing with
    // that text.
    map[CElement(Bytes({1, 2, 3}), CTokens::DER_SEQUENCE)] = 600;
    // The second batch of labels goes in after the two special keys, so they are also looked up
    // once the tree has grown around them.
    for (int i = 200; i < 400; ++i)
        map[Label("k" + std::to_string(i))] = i;
    ASSERT_NE(map.Find(CElement(5)), nullptr);
    EXPECT_EQ(*map.Find(CElement(5)), 500);
    ASSERT_NE(map.Find(Label("SEQUENCE")), nullptr);
    EXPECT_EQ(*map.Find(Label("SEQUENCE")), 600);
    // Find-or-insert finds them too instead of adding a second entry.
    const unsigned before = map.GetCount();
    // The stored 500 becomes 501. A second entry would start from the default value and raise the
    // count.
    map[CElement(5)] += 1;
    map[Label("SEQUENCE")] += 1;
    EXPECT_EQ(map.GetCount(), before);
    EXPECT_EQ(*map.Find(CElement(Bytes({0, 5}), CTokens::INTEGER)), 501);
    // Removal takes exactly the entry a lookup finds.
    EXPECT_TRUE(map.Remove(CElement(5)));
    EXPECT_EQ(map.Find(CElement(5)), nullptr);
    EXPECT_TRUE(map.Remove(Label("SEQUENCE")));
    EXPECT_EQ(map.GetCount(), before - 2);
    for (int i = 0; i < 400; ++i)
        ASSERT_NE(map.Find(Label("k" + std::to_string(i))), nullptr) << i;
    EXPECT_EQ(map.Find(CElement(-5)), nullptr);
}

TEST(CElementMapsTest, KeysListInElementOrder)
{
    CAvlTree<CElement, int> map;
    map[Label("bb")] = 1;
    // Inserted second but listed first: negative numbers sort before labels, and labels sort by
    // length.
    map[CElement(-3)] = 2;
    map[Label("a")] = 3;
    map[Label("ccc")] = 4;
    CArray<CElement> keys;
    map.GetKeys(keys);
    ASSERT_EQ(keys.count, 4u);
    EXPECT_EQ(keys.data[0].toInt(), -3);
    EXPECT_STREQ(keys.data[1].toString(false).c_str(), "a");
    EXPECT_STREQ(keys.data[2].toString(false).c_str(), "bb");
    EXPECT_STREQ(keys.data[3].toString(false).c_str(), "ccc");
}

TEST(CElementMapsTest, SharedVariablesMap)
{
    CAvlThreadSafeTree<CElement, CVariant> variables;
    variables[Label("x")] = CVariant(CString("one"));
    EXPECT_EQ(variables.Find(CElement("x", CTokens::VARIABLE)), nullptr) << "a VARIABLE is no LABEL";
    ASSERT_NE(variables.Find(CElement("x", CTokens::STRING)), nullptr);
    EXPECT_STREQ(CString(*variables.Find(CElement("x", CTokens::STRING))).c_str(), "one");
    EXPECT_TRUE(variables.Remove(Label("x")));
    EXPECT_EQ(variables.Find(Label("x")), nullptr);
}

TEST(CElementMapsTest, NewVariableHoldsTheNumberZero)
{
    CAvlThreadSafeTree<CElement, CVariant> variables;
    // operator[] inserts the missing key, so this is the value a script variable starts with.
    EXPECT_EQ(variables[Label("n")].GetType(), CVariant::number);
    EXPECT_EQ(variables[Label("n")].toInt(), 0);
}

TEST(CElementMapsTest, TokenAndNodeMaps)
{
    CAvlTree<CTokens::Token, CTokens::Token> closers;
    closers[CTokens::LEFT_PAR] = CTokens::RIGHT_PAR;
    EXPECT_EQ(closers[CTokens::LEFT_PAR], CTokens::RIGHT_PAR);
    // A missing key is inserted with a defined fill value, UNKNOWN here and null for the node
    // pointers below.
    EXPECT_EQ(closers[CTokens::LEFT_BRACKET], CTokens::UNKNOWN);
    CAvlTree<int, CElementNode*> nodes;
    EXPECT_EQ(nodes[7], nullptr);
    CElementNode node(0);
    nodes[7] = &node;
    EXPECT_EQ(*nodes.Find(7), &node);
}

TEST(CElementMapsTest, ArrayFillValues)
{
    CArray<CElement> elements;
    // Writing index 2 of an empty array raises count to 3. The skipped slots hold an INTEGER
    // without bytes, which is the number zero.
    elements.ElementAt(2) = Label("x");
    EXPECT_EQ(elements.data[0].GetType(), CTokens::INTEGER);
    EXPECT_EQ(elements.data[0].Length(), 0u);
    EXPECT_EQ(elements.count, 3u);
    CArray<CTypeValue<CElement, CElementNode*> > params;
    params.ElementAt(1).key = Label("p");
    // In a key-value pair the skipped key is UNKNOWN, unlike the INTEGER fill of a plain element
    // array.
    EXPECT_EQ(params.data[0].key.GetType(), CTokens::UNKNOWN);
    EXPECT_EQ(params.data[0].value, nullptr);
    CArray<CTypeValue<CElement, CElementNode*> > copy(params);
    EXPECT_STREQ(copy.data[1].key.toString(false).c_str(), "p");
    CArray<CTokens::Token> tokens;
    tokens.Append(CTokens::END_OF_INPUT, 1);
    EXPECT_EQ(tokens.ElementAt(2), CTokens::UNKNOWN);
    EXPECT_EQ(tokens.data[0], CTokens::END_OF_INPUT);
}
