/*
 * Checks the growable array CArray through its public fields data, count and capacity, so a test
 * can tell elements in use from the built slots behind them. A typical test fills an array with
 * Append, applies one operation and compares slot by slot, or through ToVector for the used part
 * alone. Three rules recur: replaced storage gets (n + 1) * 1.2 slots rounded down, new slots hold
 * a fill value built from 0, and slots behind count keep their content until something resets
 * them. Probe records assignments and destructions in static members, so tests reset these right
 * before the step they measure.
 */
#include "common/base/CArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<unsigned> ToVector(const CArray<unsigned>& a)
{
    // Slots between count and capacity are left out. An array that never allocated has null data
    // and count 0, which gives an empty range.
    return std::vector<unsigned>(a.data, a.data + a.count);
}

CArray<unsigned> Of(std::initializer_list<unsigned> values)
{
    // Appending one by one makes the capacity follow the one-element sequence, which later tests
    // rely on: four values end with capacity 4, five with capacity 7.
    CArray<unsigned> a;
    for (unsigned v : values)
        a.Append(v, 1);
    return a;
}

// Records how the array treats its elements: built from 0 it carries the tag "fill", default
// built "default"; assignments are counted and moves are impossible.
struct Probe
{
    static int assignments;
    static std::vector<std::string> destroyed;

    std::string tag = "default";

    Probe() = default;
    // The literal 0 prefers int to const char*, so the tag "fill" marks a slot that received the
    // fill value, while "default" marks one that was merely default constructed.
    explicit Probe(int) : tag("fill") {}
    explicit Probe(const char* t) : tag(t) {}
    Probe(const Probe& other) : tag(other.tag) {}
    Probe& operator=(const Probe& other)
    {
        ++assignments;
        tag = other.tag;
        return *this;
    }
    // A deleted move still takes part in overload resolution, so code that tried to move a Probe
    // would fail to compile instead of quietly copying.
    Probe(Probe&&) = delete;
    Probe& operator=(Probe&&) = delete;
    ~Probe() { destroyed.push_back(tag); }
};
int Probe::assignments = 0;
std::vector<std::string> Probe::destroyed;

// A text that, like the system's string, is empty when built from a null pointer.
struct Text
{
    std::string s;
    Text() = default;
    // Building a std::string from a null pointer is undefined, so null becomes empty text first.
    // The fill value needs this, because 0 reaches this constructor as a null pointer.
    Text(const char* p) : s(p ? p : "") {}
    bool operator==(const char* p) const { return s == p; }
};

// Has no constructor taking 0: the fill value is its default.
struct Plain
{
    int value = 7;
};

enum class Colour
{
    None,
    Red
};

} // namespace

TEST(CArrayTest, GrowReplacesStorageByTheGrowthRule)
{
    // Each capacity is (n + 1) * 1.2 rounded down: n = 3 gives 4.8 and so 4, n = 4 gives exactly
    // 6, n = 1000 gives 1201.2 and so 1201.
    const struct
    {
        unsigned n, capacity;
    } cases[] = {{1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {9, 12}, {10, 13}, {100, 121}, {1000, 1201}};
    for (const auto& c : cases)
    {
        CArray<int> a;
        EXPECT_EQ(a.Grow(c.n), c.capacity) << c.n;
        EXPECT_EQ(a.capacity, c.capacity) << c.n;
        EXPECT_EQ(a.count, 0u);
        for (unsigned k = 0; k < a.capacity; ++k)
            EXPECT_EQ(a.data[k], 0);
    }
}

TEST(CArrayTest, GrowBelowCountChangesNothing)
{
    CArray<int> a = CArray<int>(5);
    a.Append(6, 1);
    const int* storage = a.data;
    EXPECT_EQ(a.Grow(1), 1u);
    EXPECT_EQ(a.Grow(2), 2u);
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(a.data[0], 5);
    EXPECT_EQ(a.data[1], 6);
}

TEST(CArrayTest, GrowInsideStorageResetsSlotsUpToN)
{
    CArray<int> a;
    a.Grow(9); // capacity 12
    // Setting count by hand works because 12 slots are already built. Raising it to 10 and
    // lowering it to 3 leaves old numbers behind the end, which show how far Grow resets.
    a.count = 10;
    for (unsigned k = 0; k < 10; ++k)
        a.data[k] = int(k + 1);
    a.count = 3;
    const int* storage = a.data;
    // With count 3, Grow(6) resets slots 3 to 5 and stops at n, so 7 to 10 survive in slots 6 to
    // 9. When the storage is kept, the result is n and not the capacity.
    EXPECT_EQ(a.Grow(6), 6u);
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.count, 3u);
    const int expected[] = {1, 2, 3, 0, 0, 0, 7, 8, 9, 10};
    for (unsigned k = 0; k < 10; ++k)
        EXPECT_EQ(a.data[k], expected[k]) << k;
}

TEST(CArrayTest, AppendingOneAtATimeFollowsTheCapacitySequence)
{
    // Element number (1-based) at which each capacity is reached.
    const struct
    {
        unsigned element, capacity;
    } steps[] = {{1, 2},   {3, 4},   {5, 7},   {8, 10},  {11, 14}, {15, 19},
                 {20, 25}, {26, 32}, {33, 40}, {41, 50}, {51, 62}};
    CArray<int> a;
    unsigned step = 0;
    unsigned capacity = 0;
    // Append asks for count + 1 slots only when the array is full: element 8 does not fit 7 slots,
    // so the capacity becomes (8 + 1) * 1.2 = 10.8, that is 10. Between two steps it must not
    // change.
    for (unsigned e = 1; e <= 51; ++e)
    {
        a.Append(int(e), 1);
        if (step < std::size(steps) && steps[step].element == e)
            capacity = steps[step++].capacity;
        EXPECT_EQ(a.capacity, capacity) << "after element " << e;
    }
    EXPECT_EQ(a.capacity, 62u);
    EXPECT_EQ(a.count, 51u);
    for (unsigned k = 0; k < 51; ++k)
        EXPECT_EQ(a.data[k], int(k + 1));
}

TEST(CArrayTest, ElementAtPastTheEndFillsUpToTheIndex)
{
    // ElementAt asks for index + 2 slots, one more than the index needs. Index 0 gives (2 + 1) *
    // 1.2 = 3.6 and so 3, index 5 gives (7 + 1) * 1.2 = 9.6 and so 9.
    CArray<int> a;
    a.ElementAt(0) = 4;
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.capacity, 3u);

    CArray<int> b;
    b.ElementAt(5);
    EXPECT_EQ(b.count, 6u);
    EXPECT_EQ(b.capacity, 9u);
    for (unsigned k = 0; k < 6; ++k)
        EXPECT_EQ(b.data[k], 0);
}

TEST(CArrayTest, ElementAtResetsOldSlotsAndTheOneAfter)
{
    CArray<int> a;
    a.Grow(6); // capacity 8
    a.count = 8;
    for (unsigned k = 0; k < 8; ++k)
        a.data[k] = 9;
    a.count = 2;
    // Index 4 lies behind count 2, so slots 2 to 5 are reset and count becomes 5. Slot 5 is
    // cleared although it stays outside the array; slots 6 and 7 keep their 9.
    EXPECT_EQ(a.ElementAt(4), 0);
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(a.capacity, 8u);
    const int expected[] = {9, 9, 0, 0, 0, 0, 9, 9};
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(a.data[k], expected[k]) << k;
}

TEST(CArrayTest, IndexPastTheCountInsideStorageKeepsOlderElements)
{
    CArray<int> a;
    a.Grow(5); // capacity 7
    a.count = 5;
    for (unsigned k = 0; k < 5; ++k)
        a.data[k] = int(10 + k);
    a.count = 2;
    // Unlike ElementAt, operator[] only raises count when the slot already exists, so the old 12,
    // 13 and 14 become elements again.
    EXPECT_EQ(a[4], 14);
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(a.capacity, 7u);
    EXPECT_EQ(a.data[2], 12);
    EXPECT_EQ(a.data[3], 13);
}

TEST(CArrayTest, IndexPastTheStorageGrowsToTheIndex)
{
    CArray<int> a;
    // Here operator[] asks for index + 1 slots, (7 + 1) * 1.2 = 9.6 and so 9. ElementAt(6) would
    // end with 10.
    a[6] = 1;
    EXPECT_EQ(a.count, 7u);
    EXPECT_EQ(a.capacity, 9u);
    for (unsigned k = 0; k < 6; ++k)
        EXPECT_EQ(a.data[k], 0);
}

TEST(CArrayTest, ConstIndexReadsWithoutGrowing)
{
    // The argument is an element, not a size. Being const, the array selects the reading
    // operator[], which yields the fill value past the end; on a non-const array index 1000 would
    // grow it.
    const CArray<int> a(3);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[1000], 0);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.capacity, 2u);
}

TEST(CArrayTest, OneElementConstructorHoldsOneCopy)
{
    CArray<unsigned long long> a(0ull);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.capacity, 2u);
    EXPECT_EQ(a.data[0], 0ull);
}

TEST(CArrayTest, FillValueIsBuiltFromZero)
{
    EXPECT_EQ(CArray<int*>::FillValue(), nullptr);
    EXPECT_EQ(CArray<Colour>::FillValue(), Colour::None);
    EXPECT_EQ(CArray<double>::FillValue(), 0.0);
    EXPECT_EQ(CArray<Probe>::FillValue().tag, "fill");
    EXPECT_EQ(CArray<Plain>::FillValue().value, 7);

    // An array of arrays fills with one-element arrays.
    CArray<CArray<unsigned long long>> nested;
    // This allocates 4 slots, (3 + 1) * 1.2 = 4.8, and fills each with an array built from 0,
    // which means the one-element constructor and not an empty array.
    nested.ElementAt(1);
    ASSERT_EQ(nested.count, 2u);
    for (unsigned k = 0; k < nested.capacity; ++k)
    {
        EXPECT_EQ(nested.data[k].count, 1u);
        EXPECT_EQ(nested.data[k].capacity, 2u);
        EXPECT_EQ(nested.data[k].data[0], 0ull);
    }
}

TEST(CArrayTest, GrownSlotsOfClassElementsHoldTheFillValue)
{
    CArray<Probe> a;
    a.ElementAt(2).tag = "x";
    ASSERT_EQ(a.count, 3u);
    EXPECT_EQ(a.data[0].tag, "fill");
    EXPECT_EQ(a.data[1].tag, "fill");
    EXPECT_EQ(a.data[2].tag, "x");
    for (unsigned k = 3; k < a.capacity; ++k)
        EXPECT_EQ(a.data[k].tag, "fill");
}

TEST(CArrayTest, ElementsAreCopiedByAssignment)
{
    CArray<Probe> a;
    a.Append(Probe("a"), 1);
    a.Append(Probe("b"), 1);
    a.Append(Probe("c"), 1); // replaces the storage: copies a and b over, fills the rest
    // The appends above made assignments of their own, so the counter restarts here. Grow(4) then
    // asks for exactly the current capacity, which is above count 3 and enough to replace the
    // storage.
    Probe::assignments = 0;
    a.Grow(4);               // capacity 4 → replaced again, 6 slots
    EXPECT_EQ(a.capacity, 6u);
    EXPECT_EQ(Probe::assignments, 6); // three old elements, three fill values
    EXPECT_EQ(a.data[0].tag, "a");
    EXPECT_EQ(a.data[1].tag, "b");
    EXPECT_EQ(a.data[2].tag, "c");
    EXPECT_EQ(a.data[3].tag, "fill");
}

TEST(CArrayTest, FreeBufferDestroysEverySlotLastFirst)
{
    CArray<Probe> a;
    a.Grow(4); // capacity 6
    a.count = 6;
    const char* tags[] = {"0", "1", "2", "3", "4", "5"};
    for (unsigned k = 0; k < 6; ++k)
        a.data[k].tag = tags[k];
    // Two elements remain in use while 6 slots stay built. FreeBuffer has to go by capacity, or
    // slots 2 to 5 would never be destroyed.
    a.count = 2;
    Probe::destroyed.clear();
    a.FreeBuffer();
    EXPECT_EQ(Probe::destroyed, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(a.capacity, 0u);
    EXPECT_EQ(a.data, nullptr);
    // FreeBuffer does not touch count, so the test makes it match the empty storage before the
    // array is destroyed.
    a.count = 0;
}

TEST(CArrayTest, FreeBufferOfAnArrayThatNeverAllocatedDestroysNothing)
{
    CArray<Probe> a;
    Probe::destroyed.clear();
    a.FreeBuffer();
    EXPECT_TRUE(Probe::destroyed.empty());
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0u);
}

TEST(CArrayTest, DestructorReleasesEverySlot)
{
    Probe::destroyed.clear();
    {
        CArray<Probe> a;
        a.Append(Probe("x"), 1); // temporary destroyed here, then 2 slots with the array
        Probe::destroyed.clear();
    }
    EXPECT_EQ(Probe::destroyed, (std::vector<std::string>{"fill", "x"}));
}

TEST(CArrayTest, AppendOfNCopies)
{
    CArray<unsigned> a = Of({1});
    a.Append(7u, 3);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{1, 7, 7, 7}));
    // For a single value n is a repeat count and 0 adds nothing, whereas 0 with a CArray argument
    // means the whole array.
    a.Append(8u, 0);
    EXPECT_EQ(a.count, 4u);
}

TEST(CArrayTest, AppendOfOwnElementSurvivesReallocation)
{
    CArray<Text> a;
    a.Append(Text("abc"), 1);
    a.Append(Text("def"), 1);
    ASSERT_EQ(a.capacity, 2u);
    a.Append(a.data[0], 3); // storage replaced while the value is read
    ASSERT_EQ(a.count, 5u);
    for (unsigned k = 2; k < 5; ++k)
        EXPECT_EQ(a.data[k].s, "abc");
}

TEST(CArrayTest, AppendOfPlainArrayCopiesEachElementInOrder)
{
    const unsigned plain[] = {4, 5, 6, 7};
    CArray<unsigned> a = Of({1});
    a.Append(plain, 4);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{1, 4, 5, 6, 7}));
    // Grown by the one-element rule: room for count + n, (5 + 1) * 1.2 slots.
    EXPECT_EQ(a.capacity, 7u);
    a.Append(plain, 0);
    a.Append(static_cast<const unsigned*>(nullptr), 3);
    EXPECT_EQ(a.count, 5u);

    const Text texts[] = {"a", "b"};
    CArray<Text> t;
    t.Append(texts, 2);
    ASSERT_EQ(t.count, 2u);
    EXPECT_EQ(t.data[0].s, "a");
    EXPECT_EQ(t.data[1].s, "b");
}

TEST(CArrayTest, AppendOfOwnElementsAsPlainArraySurvivesReallocation)
{
    CArray<Text> a;
    a.Append(Text("x"), 1);
    a.Append(Text("y"), 1);
    ASSERT_EQ(a.capacity, 2u);
    a.Append(static_cast<const Text*>(a.data), 2); // storage replaced while they are read
    // Four elements now sit in 6 slots, so adding 3 replaces the storage again while slots 1 to 3,
    // holding y, x, y, are the source.
    a.Append(static_cast<const Text*>(a.data + 1), 3);
    ASSERT_EQ(a.count, 7u);
    const char* expected[] = {"x", "y", "x", "y", "y", "x", "y"};
    for (unsigned k = 0; k < 7; ++k)
        EXPECT_EQ(a.data[k].s, expected[k]) << k;
}

TEST(CArrayTest, AppendOfMoreThanOtherHoldsExtendsOther)
{
    CArray<unsigned> a = Of({9});
    CArray<unsigned> other = Of({1, 2});
    a.Append(other, 5);
    EXPECT_EQ(ToVector(other), (std::vector<unsigned>{1, 2, 0, 0, 0}));
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{9, 1, 2, 0, 0, 0}));
}

TEST(CArrayTest, AppendOfConstArrayLeavesItAlone)
{
    CArray<unsigned> a = Of({9});
    const CArray<unsigned> other = Of({1, 2});
    a.Append(other, 0);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{9, 1, 2}));
    a.Append(other, 4);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{9, 1, 2, 1, 2, 0, 0}));
    EXPECT_EQ(other.count, 2u);

    CArray<unsigned> b = Of({9});
    b.Append(CArray<unsigned>(), 0);
    EXPECT_EQ(ToVector(b), (std::vector<unsigned>{9}));
}

TEST(CArrayTest, AppendToItselfDoubles)
{
    CArray<unsigned> a = Of({1, 2, 3});
    a.Append(a, 0);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{1, 2, 3, 1, 2, 3}));

    CArray<Text> s;
    s.Append(Text("x"), 1);
    s.Append(Text("y"), 1);
    // Both calls replace the storage they read from: 4 elements do not fit 2 slots, nor 8 the
    // resulting 6. The number to copy must be fixed before count grows.
    s.Append(s, 0);
    s.Append(s, 0);
    ASSERT_EQ(s.count, 8u);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(s.data[k].s, k % 2 ? "y" : "x");
}

TEST(CArrayTest, InsertAt)
{
    const struct
    {
        unsigned index;
        std::vector<unsigned> expected;
    } cases[] = {
        {0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {2, {1, 2, 9, 3}}, {3, {1, 2, 3, 9}}, {10, {1, 2, 3, 9}},
    };
    for (const auto& c : cases)
    {
        CArray<unsigned> a = Of({1, 2, 3});
        a.InsertAt(c.index, 9);
        EXPECT_EQ(ToVector(a), c.expected) << c.index;
    }
}

TEST(CArrayTest, InsertAtOfOwnElementInsertsItsValue)
{
    CArray<unsigned> a = Of({1, 2, 3, 4}); // capacity 4: the insertion replaces the storage
    a.InsertAt(0, a.data[3]);
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{4, 1, 2, 3, 4}));
    // The argument is slot 2, holding 2. Once the slots from 1 on have moved up, that slot holds
    // 1, so the value must be taken before the shift.
    a.InsertAt(1, a.data[2]); // shifting moves the element the value refers to
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{4, 2, 1, 2, 3, 4}));
}

TEST(CArrayTest, AssignKeepsStorageAndOldSlots)
{
    CArray<unsigned> a = Of({1, 2, 3, 4, 5});
    const unsigned* storage = a.data;
    const CArray<unsigned> b = Of({8, 9});
    a = b;
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{8, 9}));
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.data[2], 3u);
    EXPECT_EQ(a.data[4], 5u);

    a = a;
    EXPECT_EQ(ToVector(a), (std::vector<unsigned>{8, 9}));
}

TEST(CArrayTest, CopyHasCapacityOfItsCount)
{
    CArray<unsigned> empty;
    CArray<unsigned> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data, nullptr);
    EXPECT_EQ(emptyCopy.capacity, 0u);

    CArray<unsigned> ten;
    for (unsigned k = 0; k < 10; ++k)
        ten.Append(k, 1);
    // Single appends brought the source to 10 slots, but the copy is sized for its 10 elements: 11
    // * 1.2 = 13.2 gives 13.
    CArray<unsigned> tenCopy(ten);
    EXPECT_EQ(tenCopy.capacity, 13u);
    EXPECT_EQ(ToVector(tenCopy), ToVector(ten));
    tenCopy.data[0] = 99;
    EXPECT_EQ(ten.data[0], 0u);
}

TEST(CArrayTest, LeftAndMid)
{
    const CArray<unsigned> a = Of({1, 2, 3});
    EXPECT_EQ(ToVector(a.Left(0)), (std::vector<unsigned>{}));
    EXPECT_EQ(ToVector(a.Left(2)), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(ToVector(a.Left(7)), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(ToVector(a.Mid(0)), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(ToVector(a.Mid(2)), (std::vector<unsigned>{3}));
    EXPECT_EQ(ToVector(a.Mid(3)), (std::vector<unsigned>{}));
    EXPECT_EQ(a.Mid(3).data, nullptr);
    EXPECT_EQ(ToVector(a.Mid(100)), (std::vector<unsigned>{}));
}

TEST(CArrayTest, RemoveReturnsACopyWithoutTheRange)
{
    // The range is cut at the end of the array. With start 1 and n = 0xFFFFFFFF the sum start + n
    // wraps to 0 in 32 bits, so the end cannot be found by that addition.
    const struct
    {
        std::vector<unsigned> source;
        unsigned start, n;
        std::vector<unsigned> expected;
    } cases[] = {
        {{1, 2, 3}, 0, 1, {2, 3}},
        {{1, 2, 3}, 1, 1, {1, 3}},
        {{1, 2, 3}, 2, 5, {1, 2}},
        {{1, 2, 3}, 3, 1, {1, 2, 3}},
        {{1, 2, 3}, 0, 0, {1, 2, 3}},
        {{1, 2, 3}, 1, 0xFFFFFFFFu, {1}},
        {{10, 20, 30, 40}, 1, 2, {10, 40}},
        {{}, 0, 1, {}},
    };
    for (const auto& c : cases)
    {
        CArray<unsigned> a;
        for (unsigned v : c.source)
            a.Append(v, 1);
        EXPECT_EQ(ToVector(a.Remove(c.start, c.n)), c.expected) << c.start << "," << c.n;
        EXPECT_EQ(ToVector(a), c.source);
    }
}

TEST(CArrayTest, GetLast)
{
    CArray<Text> a;
    // On an empty array GetLast returns the fill value without adding an element or allocating.
    EXPECT_EQ(a.GetLast().s, "");
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.data, nullptr);
    a.Append(Text("only"), 1);
    EXPECT_EQ(a.GetLast().s, "only");
    a.Append(Text("last"), 1);
    EXPECT_EQ(a.GetLast().s, "last");
    EXPECT_EQ(a.count, 2u);

    CArray<Probe> probes;
    EXPECT_EQ(probes.GetLast().tag, "fill");
}

TEST(CArrayTest, Reverse)
{
    const struct
    {
        std::vector<unsigned> source, expected;
    } cases[] = {
        {{}, {}}, {{1}, {1}}, {{1, 2}, {2, 1}}, {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}}, {{1, 2, 3, 4}, {4, 3, 2, 1}},
    };
    for (const auto& c : cases)
    {
        CArray<unsigned> a;
        for (unsigned v : c.source)
            a.Append(v, 1);
        a.Reverse();
        EXPECT_EQ(ToVector(a), c.expected);
    }
}

TEST(CArrayDeathTest, IndexPastThirtyTwoBitsIsFatal)
{
    // Writing past the storage is the only alternative, so it stops the program with a log line.
    EXPECT_DEATH(
        {
            CArray<char> a;
            a.ElementAt(0xFFFFFFFFu);
        },
        "");
    EXPECT_DEATH(
        {
            CArray<char> a;
            a[0xFFFFFFFFu];
        },
        "");
    EXPECT_DEATH(
        {
            CArray<char> a;
            a.Grow(0xF0000000u);
        },
        "");
}

TEST(CArrayTest, SwapExchangesStorageCountAndCapacityWithoutCopying)
{
    CArray<unsigned> a;
    for (unsigned v : {1u, 2u, 3u})
        a.Append(v, 1);
    CArray<unsigned> b;
    b.Append(9u, 1);
    const unsigned* aData = a.data;
    const unsigned aCapacity = a.capacity;
    const unsigned* bData = b.data;
    const unsigned bCapacity = b.capacity;
    a.Swap(b);
    EXPECT_EQ(ToVector(a), std::vector<unsigned>({9}));
    EXPECT_EQ(ToVector(b), std::vector<unsigned>({1, 2, 3}));
    EXPECT_EQ(a.data, bData);
    EXPECT_EQ(a.capacity, bCapacity);
    EXPECT_EQ(b.data, aData);
    EXPECT_EQ(b.capacity, aCapacity);
    CArray<unsigned> empty;
    // An array that never allocated takes over the buffer and leaves b with null storage.
    b.Swap(empty);
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(ToVector(empty), std::vector<unsigned>({1, 2, 3}));
}
