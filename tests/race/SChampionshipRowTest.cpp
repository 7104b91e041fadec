/*
 * Checks that a championship row starts out clear, keeps its fields in a fixed order and copies
 * deeply, both alone and inside CArray. Race states are compared through their serialised bytes,
 * taken from a copy whose clock is set to kit::T0, so equal states give equal bytes whenever the
 * test runs. Filled builds the reference row; ExpectFilled and ExpectDefault compare a row with it
 * or with a default state, field by field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/race/SChampionshipRow.h"
#include "tests/race/RaceTestKit.h"

namespace {

// The stream form as written at one fixed time of day.
CByteArray StateBytes(const CRaceState& state)
{
    // Static, so the clock outlives each copy that is given its address; the caller's state keeps
    // its own clock.
    static CManualRaceClock clock;
    clock.Set(kit::T0);
    CRaceState copy(state);
    copy.SetClock(&clock);
    return copy.toByteArray(0, false);
}

const CByteArray& DefaultStateBytes()
{
    static const CByteArray bytes = StateBytes(CRaceState(nullptr));
    return bytes;
}

void ExpectDefault(const SChampionshipRow& row)
{
    EXPECT_TRUE(row.name.IsEmpty());
    EXPECT_TRUE(StateBytes(row.qualify) == DefaultStateBytes());
    EXPECT_TRUE(StateBytes(row.final) == DefaultStateBytes());
    EXPECT_TRUE(StateBytes(row.bestLapOrder) == DefaultStateBytes());
    EXPECT_EQ(0, row.qualifyCount);
    EXPECT_EQ(0, row.finalCount);
    EXPECT_FALSE(row.grid);
    EXPECT_FALSE(row.reserved);
}

CLapRecord Record(unsigned long long transponder, unsigned int laps)
{
    CLapRecord record;
    record.competitor = kit::Driver(transponder);
    record.lap = laps;
    // Each lap is 250 longer than the one before: 4 laps give 58000, 58250, 58500 and 58750.
    for (unsigned int i = 0; i < laps; ++i)
        record.laptimes.Append(58000 + 250 * i, 1);
    return record;
}

SChampionshipRow Filled()
{
    SChampionshipRow row;
    row.name = "Round 2";
    row.qualify.name = "Qualify";
    row.qualify.AppendLapRecord(Record(7, 4));
    row.final.name = "Final";
    row.final.AppendLapRecord(Record(7, 12));
    row.final.AppendLapRecord(Record(8, 11));
    row.bestLapOrder.AppendLapRecord(Record(8, 11));
    row.qualifyCount = 1;
    row.finalCount = 2;
    row.grid = true;
    row.reserved = true;
    return row;
}

void ExpectFilled(const SChampionshipRow& row)
{
    // Built afresh on each call, so a change that leaks from one copy into another cannot alter
    // the expected row as well.
    const SChampionshipRow filled = Filled();
    EXPECT_EQ(kit::Str(filled.name), kit::Str(row.name));
    EXPECT_TRUE(StateBytes(row.qualify) == StateBytes(filled.qualify));
    EXPECT_TRUE(StateBytes(row.final) == StateBytes(filled.final));
    EXPECT_TRUE(StateBytes(row.bestLapOrder) == StateBytes(filled.bestLapOrder));
    EXPECT_EQ(1, row.qualifyCount);
    EXPECT_EQ(2, row.finalCount);
    EXPECT_TRUE(row.grid);
    EXPECT_TRUE(row.reserved);
}

}  // namespace

// A name, three race states, two signed 32-bit numbers, then two one-byte flags.
TEST(SChampionshipRowTest, FieldsLieInTheirOrder)
{
    static_assert(std::is_same<decltype(SChampionshipRow::final), CRaceState>::value, "");
    static_assert(std::is_same<decltype(SChampionshipRow::finalCount), std::int32_t>::value, "");
    static_assert(sizeof(SChampionshipRow::grid) == 1 && sizeof(SChampionshipRow::reserved) == 1, "");
    SChampionshipRow row;
    const std::vector<const void*> fields = {&row.name,         &row.qualify,    &row.final,
                                             &row.bestLapOrder, &row.qualifyCount, &row.finalCount,
                                             &row.grid,         &row.reserved};
    for (unsigned int i = 1; i < fields.size(); ++i)
        EXPECT_LT(fields[i - 1], fields[i]) << i;
}

TEST(SChampionshipRowTest, DefaultRowIsClear)
{
    ExpectDefault(SChampionshipRow());
    CArray<SChampionshipRow> events;
    // Reaching for index 1 of an empty array makes two elements. Element 0 is never assigned here,
    // so it shows what the array fills a gap with.
    events.ElementAt(1).name = "Round 2";
    ASSERT_EQ(2u, events.count);
    ExpectDefault(events.data[0]);
    ExpectDefault(CArray<SChampionshipRow>::FillValue());
}

TEST(SChampionshipRowTest, CopiesAreWholeAndIndependent)
{
    const SChampionshipRow source = Filled();
    ASSERT_EQ(2u, const_cast<CRaceState&>(source.final).GetLapRecordCount());
    SChampionshipRow built(source);
    ExpectFilled(built);
    SChampionshipRow assigned;
    assigned = source;
    ExpectFilled(assigned);

    // One copy loses its records and the other gains one; the source must still match in full,
    // which fails if a copy shares record storage with it.
    assigned.name = "Other";
    assigned.final.ClearLapRecords();
    built.qualify.AppendLapRecord(Record(9, 1));
    ExpectFilled(source);

    // Assigning a default row over one that still holds values must clear them, not merge the two.
    assigned = SChampionshipRow();
    ExpectDefault(assigned);

    // Appended past the storage: the rows already there are carried over whole.
    CArray<SChampionshipRow> events;
    for (int i = 0; i < 5; ++i)
        events.Append(source, 1);
    const CArray<SChampionshipRow> copy(events);
    // The source array lets go of its rows before the copy is read, so the copy must hold five
    // rows of its own.
    events.count = 0;
    events.FreeBuffer();
    ASSERT_EQ(5u, copy.count);
    for (unsigned int i = 0; i < copy.count; ++i)
        ExpectFilled(copy.data[i]);
}
