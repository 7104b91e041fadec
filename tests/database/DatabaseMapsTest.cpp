/*
 * Pins what the containers hand out for a key or position nobody has filled: an empty row set, the
 * number zero, default columns and empty rows.
 */
#include <gtest/gtest.h>

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/database/CRows.h"

TEST(DatabaseMapsTest, ANewDatasetIsAnEmptySet)
{
    CAvlThreadSafeTree<CString, CRows> datasets;
    // Indexing with a new name inserts an entry, and the reference points into the tree: the row
    // appended through it shows up in the next lookup.
    CRows& rows = datasets[CString("results")];
    EXPECT_EQ(0u, rows.GetCount());
    EXPECT_EQ(0u, rows.Header().GetCount());
    CRow row;
    row["a"] = CVariant(1);
    rows.Append(row);
    EXPECT_EQ(1u, datasets[CString("results")].GetCount());
    // Lookups match the exact name.
    EXPECT_EQ(0u, datasets[CString("Results")].GetCount());
}

TEST(DatabaseMapsTest, ANewVariableIsTheNumberZero)
{
    CAvlThreadSafeTree<CString, CVariant> locked;
    CAvlTree<CString, CVariant> plain;
    for (CVariant* v : {&locked[CString("x")], &plain[CString("x")]})
    {
        EXPECT_EQ(unsigned(CVariant::number), v->GetType());
        EXPECT_EQ(0, v->toInt());
    }
}

TEST(DatabaseMapsTest, ArraysFillWithDefaultColumnsAndEmptyRows)
{
    CArray<CColumn> columns;
    // Asking for position 2 of an empty array grows it to 3 elements, so 0 and 1 are filled with
    // defaults too.
    columns.ElementAt(2);
    EXPECT_EQ(3u, columns.count);
    EXPECT_EQ(unsigned(CVariant::unknown), columns.data[1].value.GetType());
    EXPECT_EQ(1, columns.data[1].color);
    CArray<CRow> rows;
    EXPECT_EQ(0u, rows.GetLast().GetCount());
    rows.ElementAt(1);
    EXPECT_EQ(0u, rows.data[0].GetCount());
    EXPECT_EQ(0, rows.data[0].GetSortColumn2());
}
