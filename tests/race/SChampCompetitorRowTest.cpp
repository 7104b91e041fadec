/*
 * These tests pin down how a SChampCompetitorRow is laid out, cleared, copied and sorted. Lap
 * records are compared by their stream bytes, so equal here means an equal stream form. Filled and
 * ExpectFilled share one set of values and have to change together. For the sorting tests, Rows
 * stores each row's starting index in qualifyPoints, and Tags reads those back to show where each
 * row ended up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/base/QuickSort.h"
#include "common/race/SChampCompetitorRow.h"
#include "tests/race/RaceTestKit.h"

namespace {

using kit::RecordBytes;

const CByteArray& DefaultRecordBytes()
{
    // The bytes are made once, on the first call, and the static keeps the returned reference
    // valid for later calls.
    static const CByteArray bytes = RecordBytes(CLapRecord());
    return bytes;
}

void ExpectDefault(const SChampCompetitorRow& row)
{
    EXPECT_FALSE(row.reserved1);
    EXPECT_FALSE(row.reserved2);
    EXPECT_TRUE(RecordBytes(row.qualify) == DefaultRecordBytes());
    EXPECT_TRUE(RecordBytes(row.final) == DefaultRecordBytes());
    EXPECT_TRUE(RecordBytes(row.bestLapOrder) == DefaultRecordBytes());
    EXPECT_EQ(0, row.qualifyPoints);
    EXPECT_EQ(0, row.finalPoints);
    EXPECT_EQ(0, row.gridBonus);
    EXPECT_EQ(0, row.bestLapBonus);
}

// The flags and numbers all differ from what ExpectDefault looks for, so a copy that leaves one
// out is noticed.
SChampCompetitorRow Filled()
{
    SChampCompetitorRow row;
    row.reserved1 = true;
    row.reserved2 = true;
    row.qualify.competitor = kit::Driver(5);
    row.qualify.pos = 4;
    row.final.competitor = kit::Driver(5);
    row.final.lap = 9;
    // An array entry and the driver's strings give the records contents that a copy must duplicate
    // rather than share.
    row.final.laptimes.Append(60500, 1);
    row.bestLapOrder.pos = 1;
    row.bestLapOrder.bestlaptime = 60500;
    row.qualifyPoints = 3;
    row.finalPoints = 95;
    row.gridBonus = 2;
    row.bestLapBonus = 3;
    return row;
}

void ExpectFilled(const SChampCompetitorRow& row)
{
    // The expected records are built afresh on each call, so a test that alters one row cannot
    // alter what it is compared with.
    const SChampCompetitorRow filled = Filled();
    EXPECT_TRUE(row.reserved1);
    EXPECT_TRUE(row.reserved2);
    EXPECT_TRUE(RecordBytes(row.qualify) == RecordBytes(filled.qualify));
    EXPECT_TRUE(RecordBytes(row.final) == RecordBytes(filled.final));
    EXPECT_TRUE(RecordBytes(row.bestLapOrder) == RecordBytes(filled.bestLapOrder));
    EXPECT_EQ(3, row.qualifyPoints);
    EXPECT_EQ(95, row.finalPoints);
    EXPECT_EQ(2, row.gridBonus);
    EXPECT_EQ(3, row.bestLapBonus);
}

// Rows tagged by their qualify points, so that the order shows which row went where.
CArray<SChampCompetitorRow> Rows(const std::vector<int>& finalPoints)
{
    CArray<SChampCompetitorRow> rows;
    for (unsigned int i = 0; i < finalPoints.size(); ++i) {
        SChampCompetitorRow row;
        row.finalPoints = finalPoints[i];
        row.qualifyPoints = static_cast<int>(i);
        rows.Append(row, 1);
    }
    return rows;
}

std::vector<int> FinalPoints(const CArray<SChampCompetitorRow>& rows)
{
    std::vector<int> out;
    for (unsigned int i = 0; i < rows.count; ++i)
        out.push_back(rows.data[i].finalPoints);
    return out;
}

std::vector<int> Tags(const CArray<SChampCompetitorRow>& rows)
{
    std::vector<int> out;
    for (unsigned int i = 0; i < rows.count; ++i)
        out.push_back(rows.data[i].qualifyPoints);
    return out;
}

}  // namespace

// Two one-byte flags, three lap records, then four signed 32-bit numbers.
TEST(SChampCompetitorRowTest, FieldsLieInTheirOrder)
{
    static_assert(sizeof(SChampCompetitorRow::reserved1) == 1 && sizeof(SChampCompetitorRow::reserved2) == 1, "");
    static_assert(std::is_same<decltype(SChampCompetitorRow::qualify), CLapRecord>::value, "");
    static_assert(std::is_same<decltype(SChampCompetitorRow::bestLapBonus), std::int32_t>::value, "");
    SChampCompetitorRow row;
    // Each address must be higher than the one before it, which proves the declaration order while
    // leaving room for padding between fields.
    const std::vector<const void*> fields = {&row.reserved1,     &row.reserved2,   &row.qualify,
                                             &row.final,         &row.bestLapOrder, &row.qualifyPoints,
                                             &row.finalPoints,   &row.gridBonus,    &row.bestLapBonus};
    for (unsigned int i = 1; i < fields.size(); ++i)
        EXPECT_LT(fields[i - 1], fields[i]) << i;
}

TEST(SChampCompetitorRowTest, DefaultRowIsClear)
{
    ExpectDefault(SChampCompetitorRow());
    // The arrays' fill value is the default row too.
    CArray<SChampCompetitorRow> events;
    // Asking for element 3 of an empty array extends it to four, so elements 0 to 2 are rows that
    // only the array itself has filled in.
    events.ElementAt(3).finalPoints = 7;
    ASSERT_EQ(4u, events.count);
    for (unsigned int i = 0; i < 3; ++i)
        ExpectDefault(events.data[i]);
    ExpectDefault(CArray<SChampCompetitorRow>::FillValue());
}

TEST(SChampCompetitorRowTest, CopiesAreWholeAndIndependent)
{
    const SChampCompetitorRow source = Filled();
    SChampCompetitorRow built(source);
    ExpectFilled(built);
    SChampCompetitorRow assigned;
    assigned = source;
    ExpectFilled(assigned);

    // Changes to the copies must not reach the source: assigned gets a second lap time and another
    // surname, and built gets position 8 in place of 4.
    assigned.final.laptimes.Append(59000, 1);
    assigned.final.competitor.surname = "Other";
    built.qualify.pos = 8;
    ExpectFilled(source);

    // Assigning a default row over a filled one has to clear the old lap times and driver strings
    // as well as the numbers.
    assigned = SChampCompetitorRow();
    ExpectDefault(assigned);

    // An array of rows copied, grown past its storage and destroyed keeps every record whole.
    CArray<SChampCompetitorRow> rows;
    for (int i = 0; i < 12; ++i)
        rows.Append(source, 1);
    CArray<SChampCompetitorRow> copy(rows);
    // The first array is emptied and its buffer released before the copy is read, so records that
    // still leaned on the old storage would fail the checks below.
    rows.count = 0;
    rows.FreeBuffer();
    ASSERT_EQ(12u, copy.count);
    for (unsigned int i = 0; i < copy.count; ++i)
        ExpectFilled(copy.data[i]);
}

TEST(SChampCompetitorRowTest, SortOrdersByFinalPointsAscendingWithNegativesFirst)
{
    // Both ends of the int range are present because a comparison by subtraction would overflow on
    // them: 2147483647 - (-3) does not fit. The smallest int is written as a difference since
    // 2147483648 is no int literal.
    CArray<SChampCompetitorRow> rows = Rows({25, -3, 0, 18, -12, 7, 2147483647, -2147483647 - 1});
    // The bounds are inclusive. Casting count before the subtraction gives -1 for an empty array,
    // where unsigned arithmetic would wrap round.
    QuickSort(rows, 0, static_cast<int>(rows.count) - 1);
    EXPECT_EQ((std::vector<int>{-2147483647 - 1, -12, -3, 0, 7, 18, 25, 2147483647}), FinalPoints(rows));
    // Each row moved whole.
    EXPECT_EQ((std::vector<int>{7, 4, 1, 2, 5, 3, 0, 6}), Tags(rows));
}

TEST(SChampCompetitorRowTest, SortLooksAtFinalPointsOnly)
{
    // Rows of equal final points are never exchanged, whatever else differs.
    CArray<SChampCompetitorRow> same = Rows({10, 10, 10, 10, 10});
    // The grid bonuses fall from 100 to 96, so a sort that used them to break ties would reorder
    // the tags.
    for (unsigned int i = 0; i < same.count; ++i)
        same.data[i].gridBonus = 100 - static_cast<int>(i);
    QuickSort(same, 0, static_cast<int>(same.count) - 1);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), Tags(same));

    CArray<SChampCompetitorRow> mixed = Rows({5, 1, 5, 1});
    // Rows with equal points may end up in either order here, so the points are checked and the
    // tags are not.
    QuickSort(mixed, 0, 3);
    EXPECT_EQ((std::vector<int>{1, 1, 5, 5}), FinalPoints(mixed));

    CArray<SChampCompetitorRow> empty;
    // An empty array gives the range 0 to -1, on which the sort must return without touching an
    // element.
    QuickSort(empty, 0, -1);
    EXPECT_EQ(0u, empty.count);
}
