#include "common/base/CList.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// Reads the list through a full cursor walk, counting up to GetCount.
std::vector<int> Walk(CList<int>& list)
{
    std::vector<int> values;
    if (list.GetCount() == 0)
        return values;
    values.push_back(list.GetFirst());
    for (unsigned k = 1; k < list.GetCount(); ++k)
        values.push_back(list.GetNext());
    return values;
}

CList<int> Of(std::initializer_list<int> values)
{
    CList<int> list;
    for (int v : values)
        list.AddTail(v);
    return list;
}

} // namespace

TEST(CListTest, AddTailLinksBothWays)
{
    CList<int> list;
    int& stored = list.AddTail(1);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetTail(), 1);
    list.AddTail(2);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetTail(), 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 2);
    // Backwards through the prev links.
    EXPECT_EQ(list.RemoveTail(), 2);
    EXPECT_EQ(list.GetTail(), 1);
    EXPECT_EQ(list.RemoveTail(), 1);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(CListTest, RemovingTheOnlyNodeEmptiesTheList)
{
    for (bool fromHead : {true, false})
    {
        CList<int> list = Of({5});
        EXPECT_EQ(fromHead ? list.RemoveHead() : list.RemoveTail(), 5);
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(list.GetFirst(), 0);
        list.AddTail(6); // head and tail were both cleared
        EXPECT_EQ(Walk(list), (std::vector<int>{6}));
    }
}

TEST(CListTest, RemovingFromAnEmptyListGivesDefaults)
{
    CList<int*> pointers;
    EXPECT_EQ(pointers.RemoveHead(), nullptr);
    EXPECT_EQ(pointers.RemoveTail(), nullptr);
    EXPECT_EQ(pointers.RemoveCurrent(), nullptr);
    EXPECT_EQ(pointers.GetCount(), 0u);

    CList<std::string> texts;
    EXPECT_EQ(texts.RemoveHead(), "");
    EXPECT_EQ(texts.RemoveTail(), "");
}

TEST(CListTest, QueueAndStackOrder)
{
    CList<int> list = Of({1, 2, 3, 4});
    EXPECT_EQ(list.RemoveHead(), 1);
    EXPECT_EQ(list.RemoveTail(), 4);
    EXPECT_EQ(list.RemoveHead(), 2);
    EXPECT_EQ(list.RemoveHead(), 3);
    EXPECT_EQ(list.RemoveHead(), 0);
}

TEST(CListTest, Insert)
{
    const struct
    {
        unsigned index;
        std::vector<int> expected;
    } cases[] = {
        {0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {2, {1, 2, 9, 3}}, {3, {1, 2, 3, 9}}, {7, {1, 2, 3, 9}},
    };
    for (const auto& c : cases)
    {
        CList<int> list = Of({1, 2, 3});
        list.Insert(c.index, 9);
        EXPECT_EQ(Walk(list), c.expected) << c.index;
        EXPECT_EQ(list.GetCount(), 4u);
        // The links stay sound both ways after the insertion.
        std::vector<int> backwards;
        while (list.GetCount())
            backwards.push_back(list.RemoveTail());
        EXPECT_EQ(std::vector<int>(backwards.rbegin(), backwards.rend()), c.expected);
    }

    CList<int> empty;
    empty.Insert(3, 7);
    EXPECT_EQ(Walk(empty), (std::vector<int>{7}));
}

TEST(CListTest, CursorWalkEndsWithDefaults)
{
    CList<int> empty;
    EXPECT_EQ(empty.GetFirst(), 0);
    EXPECT_EQ(empty.GetNext(), 0);

    CList<int> list = Of({1, 2, 3});
    EXPECT_EQ(list.GetNext(), 0); // before the first GetFirst
    EXPECT_EQ(list.GetFirst(), 1);
    EXPECT_EQ(list.GetNext(), 2);
    EXPECT_EQ(list.GetNext(), 3);
    EXPECT_EQ(list.GetNext(), 0);
    EXPECT_EQ(list.GetNext(), 0);
    EXPECT_EQ(list.RemoveCurrent(), 0); // the walk has ended: nothing under the cursor
    EXPECT_EQ(list.GetCount(), 3u);
}

TEST(CListTest, RemoveCurrentDropsEveryNodeOfAWalk)
{
    CList<int> list = Of({1, 2, 3});
    std::vector<int> visited;
    int v = list.GetFirst();
    for (unsigned k = 0; k < 3; ++k)
    {
        visited.push_back(v);
        v = list.RemoveCurrent();
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetFirst(), 0);
    EXPECT_EQ(list.RemoveHead(), 0);
    EXPECT_EQ(list.RemoveTail(), 0);
}

TEST(CListTest, RemoveCurrentInTheMiddleAndAtTheEnds)
{
    const struct
    {
        unsigned steps; // GetNext calls after GetFirst
        int returned;
        std::vector<int> left;
    } cases[] = {{0, 2, {2, 3, 4}}, {1, 3, {1, 3, 4}}, {3, 0, {1, 2, 3}}};
    for (const auto& c : cases)
    {
        CList<int> list = Of({1, 2, 3, 4});
        list.GetFirst();
        for (unsigned k = 0; k < c.steps; ++k)
            list.GetNext();
        EXPECT_EQ(list.RemoveCurrent(), c.returned);
        EXPECT_EQ(Walk(list), c.left);
        std::vector<int> backwards;
        while (list.GetCount())
            backwards.insert(backwards.begin(), list.RemoveTail());
        EXPECT_EQ(backwards, c.left);
    }
}

TEST(CListTest, WalkSurvivesRemovalOfItsNodeAtAnEnd)
{
    CList<int> list = Of({1, 2});
    EXPECT_EQ(list.GetFirst(), 1);
    EXPECT_EQ(list.RemoveHead(), 1); // the cursor's node goes: the walk ends
    EXPECT_EQ(list.GetNext(), 0);
    EXPECT_EQ(list.GetFirst(), 2);
    EXPECT_EQ(list.RemoveTail(), 2);
    EXPECT_EQ(list.GetNext(), 0);
}

TEST(CListTest, IndexPastTheEndGivesAThrowAwayDefault)
{
    CList<int> list = Of({1, 2, 3});
    EXPECT_EQ(list[2], 3);
    int& outside = list[5];
    EXPECT_EQ(outside, 0);
    outside = 42;
    EXPECT_EQ(list[3], 0); // reset on the next access
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3}));

    CList<int> empty;
    EXPECT_EQ(empty.GetTail(), 0);
    EXPECT_EQ(empty.GetCount(), 0u);
}

TEST(CListTest, Contains)
{
    CList<std::string> list;
    list.AddTail("Alpha");
    list.AddTail("beta");
    list.GetFirst();
    EXPECT_TRUE(list.Contains("beta"));
    EXPECT_FALSE(list.Contains("Beta"));
    EXPECT_FALSE(list.Contains("gamma"));
    EXPECT_EQ(list.GetNext(), "beta"); // the cursor stayed on the head
}

TEST(CListTest, CopyWalksTheSourceAndSharesNothing)
{
    CList<int> source = Of({1, 2, 3});
    source.GetFirst();
    CList<int> copy(source);
    EXPECT_EQ(source.GetNext(), 0); // the copy walked the source's cursor off the end
    copy.RemoveHead();
    copy.AddTail(4);
    EXPECT_EQ(Walk(copy), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Walk(source), (std::vector<int>{1, 2, 3}));

    CList<int> assigned = Of({7, 8});
    assigned = source;
    EXPECT_EQ(Walk(assigned), (std::vector<int>{1, 2, 3}));
    assigned = assigned;
    EXPECT_EQ(Walk(assigned), (std::vector<int>{1, 2, 3}));
}

TEST(CListTest, ListOfPointersNeverOwnsThePointees)
{
    int a = 1, b = 2;
    auto* list = new CList<int*>;
    list->AddTail(&a);
    list->AddTail(&b);
    {
        CList<int*> copy(*list);
        EXPECT_EQ(copy.GetFirst(), &a);
        EXPECT_EQ(copy.GetNext(), &b);
    }
    delete list; // would be a bad free if the list deleted what it points to
    EXPECT_EQ(a + b, 3);
}

TEST(CListTest, LongListTearsDownWithoutRecursion)
{
    CList<int> list;
    for (int k = 0; k < 200000; ++k)
        list.AddTail(k);
    CList<int> copy(list);
    EXPECT_EQ(copy.GetCount(), 200000u);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetFirst(), 0);
}

TEST(CListConcurrentTest, QueueUnderItsLockCarriesEveryValueInOrder)
{
    const int total = 20000;
    CList<int> queue;
    std::thread producer([&] {
        for (int k = 1; k <= total; ++k)
        {
            queue.lock.Enter("producer");
            queue.AddTail(k);
            queue.lock.Leave();
        }
    });
    std::vector<int> received;
    while (int(received.size()) < total)
    {
        queue.lock.Enter("consumer");
        while (queue.GetCount())
            received.push_back(queue.RemoveHead());
        queue.lock.Leave();
        std::this_thread::yield();
    }
    producer.join();
    ASSERT_EQ(int(received.size()), total);
    for (int k = 0; k < total; ++k)
        ASSERT_EQ(received[k], k + 1);
}
