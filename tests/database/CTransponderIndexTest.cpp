/*
 * Checks how the index finds rows by either of two number cells and when it reads the rows afresh.
 * Each test fills a CRows through Row, hands it to Update and asks Next for the first match at or
 * after a row index, where -1 means none.
 */
#include "common/database/CTransponderIndex.h"
#include "common/base/CVariant.h"
#include "common/database/CRows.h"

#include <gtest/gtest.h>

namespace
{

CRow Row(const char* first, const char* second)
{
    CRow row;
    row["transponder_1"] = CVariant(CString(first));
    if (second)
        row["transponder_2"] = CVariant(CString(second));
    return row;
}

TEST(CTransponderIndexTest, FindsRowsByEitherNumberInRowOrder)
{
    CRows rows;
    rows.Append(Row("4294967419", "7"));
    rows.Append(Row("123", nullptr));
    rows.Append(Row("", "123"));
    rows.Append(Row("abc", "0"));
    CTransponderIndex index;
    index.Update(rows);
    // 4294967419 is 2^32 + 123, so numbers cut to 32 bits would make row 0 match 123 below.
    EXPECT_EQ(0, index.Next(4294967419ull, 0));
    EXPECT_EQ(-1, index.Next(4294967419ull, 1));
    EXPECT_EQ(1, index.Next(123, 0));
    EXPECT_EQ(2, index.Next(123, 2));
    EXPECT_EQ(0, index.Next(7, 0));
    // Empty cells, text that is no number and 0 never stand for the transponder 0.
    EXPECT_EQ(-1, index.Next(0, 0));
}

TEST(CTransponderIndexTest, KeepsItsNumbersUntilInvalidatedOrTheCountChanges)
{
    CRows rows;
    rows.Append(Row("5", nullptr));
    CTransponderIndex index;
    index.Update(rows);
    // Changed in place: the count stays 1, so the next Update keeps the 5.
    rows.data[0]["transponder_1"] = CVariant(CString("6"));
    index.Update(rows);
    EXPECT_EQ(0, index.Next(5, 0)); // nobody said
    index.Invalidate();
    index.Update(rows);
    EXPECT_EQ(-1, index.Next(5, 0));
    EXPECT_EQ(0, index.Next(6, 0));
    rows.Append(Row("8", nullptr));
    index.Update(rows);
    EXPECT_EQ(1, index.Next(8, 0));
}

} // namespace
