/*
 * Checks that a CString built or assigned from a CElement or CElementNode takes its bare text,
 * that a null pointer of either type empties it, and that a CStream over an element reads and
 * extends that element's own bytes.
 */
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

#include <gtest/gtest.h>

TEST(CStringElementTest, StringsTakeThePlainText)
{
    EXPECT_STREQ(CString(CElement("name", CTokens::VARIABLE)).c_str(), "name");
    EXPECT_STREQ(CString(CElement("t", CTokens::STRING)).c_str(), "t");
    EXPECT_STREQ(CString(CElement(-12)).c_str(), "-12");
    CString s("old");
    const CElement e("new", CTokens::ASTRING);
    s = &e;
    EXPECT_STREQ(s.c_str(), "new");
    // The cast gives the null pointer a type, which selects the assignment from an element here
    // and from a node below.
    s = static_cast<const CElement*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    CElementNode node(CElement("n", CTokens::STRING));
    s = &node;
    EXPECT_STREQ(s.c_str(), "n");
    s = static_cast<const CElementNode*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringElementTest, StreamWorksOnTheElementsBytesInPlace)
{
    CElement e(CByteArray("\x01\x02\x03", 3), CTokens::BINARY);
    {
        // Words are read high byte first, so 02 03 gives 0x0203. All three bytes are then
        // consumed, and the write lands behind them as a fourth.
        CStream stream(e, 0);
        EXPECT_EQ(stream.ReadByte(), 1);
        EXPECT_EQ(stream.ReadWord16(), 0x0203);
        stream.WriteByte(0x44);
    }
    EXPECT_EQ(e.Length(), 4u);
    EXPECT_EQ(e.Bytes().data[3], 0x44);
}
