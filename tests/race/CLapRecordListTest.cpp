#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/QuickSort.h"
#include "common/race/CLapRecordList.h"
#include "common/race/CRunType.h"

namespace {

// The plain quicksort over the same records in the same order, by the records' operators:
// the order every sort of the list must reach, equal records included.
struct SRef {
    SRef() : record(nullptr) {}
    SRef(const CLapRecord* r) : record(r) {}
    bool operator<(const SRef& o) const { return *record < *o.record; }
    bool operator>(const SRef& o) const { return *record > *o.record; }
    bool operator==(const SRef& o) const { return *record == *o.record; }
    bool operator!=(const SRef& o) const { return *record != *o.record; }
    const CLapRecord* record;
};

std::vector<unsigned int> Order(const CLapRecordList& list)
{
    std::vector<unsigned int> ruids;
    for (unsigned int i = 0; i < list.Count(); ++i)
        ruids.push_back(list[i].ruid);
    return ruids;
}

std::vector<unsigned int> QuickSorted(const CLapRecordList& list)
{
    CArray<SRef> refs;
    for (unsigned int i = 0; i < list.Count(); ++i)
        refs.Append(SRef(&list[i]), 1);
    QuickSort(refs, 0, static_cast<int>(refs.count) - 1);
    std::vector<unsigned int> ruids;
    for (unsigned int i = 0; i < refs.count; ++i)
        ruids.push_back(refs.data[i].record->ruid);
    return ruids;
}

// Values from a small range give many records of equal rank; from a wide one, almost none.
struct SRandomRecords {
    explicit SRandomRecords(unsigned int seed) : random(seed) {}

    unsigned long long Pick(unsigned long long range, bool mayBeZero = true)
    {
        const unsigned long long v = std::uniform_int_distribution<unsigned long long>(0, range)(random);
        return (v == 0 && !mayBeZero) ? 1 : v;
    }

    void Fill(CLapRecord& r, unsigned long long range)
    {
        const unsigned int laps = static_cast<unsigned int>(Pick(3));
        r.lap = laps;
        r.timeline = laps * 100 + static_cast<unsigned int>(Pick(2));
        r.startReference = 1000 + Pick(2);
        r.time = Pick(4) == 0 ? 0 : r.startReference + Pick(range);
        r.timepenalty = static_cast<unsigned int>(Pick(1) * Pick(3));
        r.bestlaptime = Pick(3) == 0 ? 0 : Pick(range);
        r.secondbestlaptime = Pick(range);
        r.grid = static_cast<unsigned int>(Pick(range));
        r.average = static_cast<unsigned int>(Pick(range));
        r.lapStart = Pick(range);
        r.pos = static_cast<unsigned int>(Pick(range));
        const unsigned int flag = static_cast<unsigned int>(Pick(12));
        r.flag = flag == 0 ? 113 : (flag == 1 ? 124 : 0);
        static const char* const numbers[] = {"1", "2", "10", "1A", "7", "7a", "12", "", "b"};
        r.competitor.number = numbers[Pick(8)];
    }

    std::mt19937 random;
};

void SetMode(CLapRecordList& list, unsigned int sorting, bool penalties)
{
    for (unsigned int i = 0; i < list.Count(); ++i) {
        list[i].sorting = sorting;
        list[i].applyTimePenalties = penalties;
    }
}

} // namespace

// Sorting a sorted list again after one, a few or many records changed reaches the order the
// quicksort gives from the same starting order, in every sorting mode, with and without
// penalties, with many records of equal rank and with almost none.
TEST(CLapRecordListTest, ResortGivesExactlyTheQuicksortOrder)
{
    const unsigned int modes[] = {CRunType::BestLap,     CRunType::TotalTime,
                                  CRunType::Average,     CRunType::Position,
                                  CRunType::LastPassing, CRunType::CompetitorNumber, 6};
    const unsigned long long ranges[] = {3, 20, 1000000};
    const unsigned int sizes[] = {1, 2, 3, 7, 40, 100};
    unsigned int seed = 1;
    for (unsigned int mode : modes) {
        for (int penalties = 0; penalties < 2; ++penalties) {
            for (unsigned long long range : ranges) {
                for (unsigned int n : sizes) {
                    for (int round = 0; round < 6; ++round) {
                        SCOPED_TRACE(testing::Message() << "mode " << mode << " penalties "
                                                        << penalties << " range " << range
                                                        << " n " << n << " seed " << seed);
                        SRandomRecords gen(seed++);
                        CLapRecordList list;
                        for (unsigned int i = 0; i < n; ++i) {
                            CLapRecord r;
                            r.ruid = i + 1;
                            gen.Fill(r, range);
                            list.Append(r);
                        }
                        SetMode(list, mode, penalties != 0);
                        std::vector<unsigned int> expected = QuickSorted(list);
                        list.Sort();
                        ASSERT_EQ(expected, Order(list));

                        // Then change a few records at a time and sort again, as the
                        // engine does after each passing.
                        for (int step = 0; step < 20; ++step) {
                            const unsigned int changes = step % 5 == 4 ? 3 : 1;
                            for (unsigned int c = 0; c < changes; ++c) {
                                CLapRecord& r = list[static_cast<unsigned int>(gen.Pick(n - 1))];
                                if (gen.Pick(1)) {
                                    gen.Fill(r, range);
                                } else {
                                    // A lap: the record moves up, as after a passing.
                                    r.lap += 1;
                                    r.timeline = r.lap * 100;
                                    r.time += gen.Pick(range) + 1;
                                }
                            }
                            SetMode(list, mode, penalties != 0);
                            expected = QuickSorted(list);
                            list.Sort();
                            ASSERT_EQ(expected, Order(list)) << "step " << step;
                        }
                    }
                }
            }
        }
    }
}

// A list in reverse order (everything out of place) still sorts as the quicksort does.
TEST(CLapRecordListTest, ReversedListSortsAsTheQuicksort)
{
    CLapRecordList list;
    for (unsigned int i = 0; i < 200; ++i) {
        CLapRecord r;
        r.ruid = i + 1;
        r.grid = 200 - i;
        r.sorting = CRunType::TotalTime;
        list.Append(r);
    }
    const std::vector<unsigned int> expected = QuickSorted(list);
    list.Sort();
    EXPECT_EQ(expected, Order(list));
    EXPECT_EQ(200u, list[0].ruid);
    EXPECT_EQ(1u, list[199].ruid);
}
