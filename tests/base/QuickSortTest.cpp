#include "common/base/QuickSort.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

template <class T> std::vector<T> ToVector(const CArray<T>& a)
{
    return std::vector<T>(a.data, a.data + a.count);
}

template <class T> CArray<T> Of(const std::vector<T>& values)
{
    CArray<T> a;
    for (const T& v : values)
        a.Append(v, 1);
    return a;
}

// Orders like the system's string: Latin letters compare without case, but differ exactly.
struct Word
{
    std::string s;
    Word() = default;
    Word(const char* p) : s(p ? p : "") {}
    static std::string Fold(const std::string& t)
    {
        std::string f = t;
        for (char& c : f)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 0x20);
        return f;
    }
    bool operator<(const Word& o) const { return Fold(s) < Fold(o.s); }
    bool operator>(const Word& o) const { return Fold(s) > Fold(o.s); }
    bool operator!=(const Word& o) const { return s != o.s; }
};

// Ordered by its key alone, as the championship rows are; counts the assignments into the
// slots of the array under test (the pivot and the temporary are copies outside it).
struct Row
{
    static int assignments;
    static const CArray<Row>* watched;
    int key = 0;
    int tag = 0;
    Row() = default;
    Row(int k, int t) : key(k), tag(t) {}
    Row(const Row&) = default;
    Row& operator=(const Row& o)
    {
        if (watched && this >= watched->data && this < watched->data + watched->capacity)
            ++assignments;
        key = o.key;
        tag = o.tag;
        return *this;
    }
    bool operator<(const Row& o) const { return key < o.key; }
    bool operator>(const Row& o) const { return key > o.key; }
    bool operator!=(const Row& o) const { return key != o.key; }
};
int Row::assignments = 0;

// Counts its comparisons.
struct Counted
{
    static long long comparisons;
    unsigned v = 0;
    Counted() = default;
    Counted(unsigned x) : v(x) {}
    bool operator<(const Counted& o) const { return ++comparisons, v < o.v; }
    bool operator>(const Counted& o) const { return ++comparisons, v > o.v; }
    bool operator!=(const Counted& o) const { return v != o.v; }
};
long long Counted::comparisons = 0;

// An order in which every middle pivot is the smallest value of its range, so each partition
// splits off one element: found by running the partition on slots whose values are handed out
// as the pivots are chosen.
std::vector<unsigned> PivotKiller(unsigned n)
{
    std::vector<unsigned> slot(n), value(n, 0);
    for (unsigned k = 0; k < n; ++k)
        slot[k] = k;
    unsigned next = 1, lo = 0;
    const unsigned hi = n - 1;
    while (lo < hi)
    {
        const unsigned mid = (lo + hi) / 2;
        value[slot[mid]] = next++;
        std::swap(slot[lo], slot[mid]);
        ++lo;
    }
    for (unsigned& v : value)
        if (v == 0)
            v = next++;
    return value;
}

void* SortPivotKiller(void* result)
{
    const std::vector<unsigned> values = PivotKiller(4000);
    CArray<Counted> a;
    for (unsigned v : values)
        a.Append(Counted(v), 1);
    Counted::comparisons = 0;
    QuickSort(a, 0, int(a.count) - 1);
    bool sorted = true;
    for (unsigned k = 0; k < a.count; ++k)
        sorted = sorted && a.data[k].v == k + 1;
    *static_cast<bool*>(result) = sorted;
    return nullptr;
}
const CArray<Row>* Row::watched = nullptr;

} // namespace

TEST(QuickSortTest, SortsSmallArrays)
{
    const struct
    {
        std::vector<unsigned> source, expected;
    } cases[] = {
        {{}, {}},
        {{7}, {7}},
        {{2, 1}, {1, 2}},
        {{3, 1, 2}, {1, 2, 3}},
        {{5, 5, 1, 5}, {1, 5, 5, 5}},
        {{0xFFFFFFFFu, 0, 0x80000000u}, {0, 0x80000000u, 0xFFFFFFFFu}},
    };
    for (const auto& c : cases)
    {
        CArray<unsigned> a = Of(c.source);
        QuickSort(a, 0, int(a.count) - 1);
        EXPECT_EQ(ToVector(a), c.expected);
        EXPECT_EQ(a.count, c.source.size());
    }
}

TEST(QuickSortTest, MatchesStandardSortOnRandomArrays)
{
    std::mt19937 random(12345);
    for (unsigned size : {2u, 3u, 10u, 100u, 1000u, 5000u})
        for (unsigned range : {2u, 50u, 1000000u})
        {
            std::vector<unsigned> values(size);
            for (unsigned& v : values)
                v = random() % range;
            CArray<unsigned> a = Of(values);
            QuickSort(a, 0, int(a.count) - 1);
            std::sort(values.begin(), values.end());
            EXPECT_EQ(ToVector(a), values) << size << "/" << range;
        }
}

TEST(QuickSortTest, LongOrderedAndReversedRunsSort)
{
    std::vector<unsigned> values(200000);
    for (unsigned k = 0; k < values.size(); ++k)
        values[k] = unsigned(values.size()) - k;
    CArray<unsigned> a = Of(values);
    QuickSort(a, 0, int(a.count) - 1);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(ToVector(a), values);
    QuickSort(a, 0, int(a.count) - 1);
    EXPECT_EQ(ToVector(a), values);
}

TEST(QuickSortTest, CaseOnlyDifferencesAreExchangedWhenTheyMeet)
{
    CArray<Word> a = Of<Word>({"b", "A", "a", "B"});
    QuickSort(a, 0, 3);
    std::vector<std::string> sorted;
    for (unsigned k = 0; k < a.count; ++k)
        sorted.push_back(a.data[k].s);
    // The partition around "A" meets "b" and "a" first, then "b" and "B".
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "A", "B", "b"}));
}

TEST(QuickSortTest, EqualElementsAreNeverExchanged)
{
    CArray<Row> a;
    for (int t = 0; t < 9; ++t)
        a.Append(Row(4, t), 1);
    Row::assignments = 0;
    Row::watched = &a;
    QuickSort(a, 0, 8);
    Row::watched = nullptr;
    EXPECT_EQ(Row::assignments, 0);
    for (int t = 0; t < 9; ++t)
        EXPECT_EQ(a.data[t].tag, t);
}

TEST(QuickSortTest, RowsOrderBySignedKeyOnly)
{
    CArray<Row> a;
    const int keys[] = {3, -2, 0, -7, 3, 12, -2};
    for (int t = 0; t < 7; ++t)
        a.Append(Row(keys[t], t), 1);
    QuickSort(a, 0, 6);
    std::vector<int> sorted;
    for (unsigned k = 0; k < a.count; ++k)
        sorted.push_back(a.data[k].key);
    EXPECT_EQ(sorted, (std::vector<int>{-7, -2, -2, 0, 3, 3, 12}));
}

TEST(QuickSortTest, RangeLeavesTheRestAlone)
{
    CArray<unsigned> a = Of<unsigned>({9, 8, 7, 6, 5, 4, 3});
    QuickSort(a, 2, 5);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{9, 8, 4, 5, 6, 7, 3}));
}

TEST(QuickSortTest, RangePastTheEndSortsFillValuesIn)
{
    CArray<unsigned> a = Of<unsigned>({3, 1, 2});
    QuickSort(a, 0, 5);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{0, 0, 0, 1, 2, 3}));
}

TEST(QuickSortTest, WorstCaseInputSortsOnASmallStack)
{
    // The pivot-killer order makes the partitions as deep as the array is long; sorting the
    // larger part in the loop keeps the stack shallow all the same.
    bool sorted = false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, SortPivotKiller, &sorted), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(sorted);
    EXPECT_GT(Counted::comparisons, 4000LL * 4000 / 4); // really the quadratic case
}
