#include "common/base/CFifo.h"

#include "common/base/CCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

// The system's broadcast writers skip the full test: they only ask IsFull.
template <class T> void BroadcastWrite(CFifo<T>& ring, const T& value)
{
    if (ring.IsFull())
        return;
    ring.storage.data[ring.writeIndex] = value;
    ring.writeIndex = (ring.writeIndex + 1) % ring.storage.count;
}

} // namespace

TEST(CFifoTest, ConstructionReservesAndFillsEverySlot)
{
    CFifo<int> ring(512);
    EXPECT_EQ(ring.storage.count, 512u);
    EXPECT_EQ(ring.storage.capacity, 615u);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.Count(), 0u);
    for (unsigned k = 0; k < ring.storage.capacity; ++k)
        EXPECT_EQ(ring.storage.data[k], 0);
}

TEST(CFifoTest, HoldsOneLessThanItsSlots)
{
    for (unsigned slots : {2u, 3u, 4u, 16u, 512u})
    {
        CFifo<unsigned> ring(slots);
        for (unsigned k = 0; k + 1 < slots; ++k)
            EXPECT_TRUE(ring.Push(k)) << slots;
        EXPECT_EQ(ring.Count(), slots - 1);
        EXPECT_FALSE(ring.Push(99)) << slots;
        EXPECT_EQ(ring.Count(), slots - 1);
        for (unsigned k = 0; k + 1 < slots; ++k)
        {
            unsigned out = 12345;
            ASSERT_TRUE(ring.Pop(out));
            EXPECT_EQ(out, k);
        }
        EXPECT_TRUE(ring.IsEmpty());
    }
}

TEST(CFifoTest, FourSlotRingRefusesTheFourthAndWraps)
{
    CFifo<int> ring(4);
    EXPECT_TRUE(ring.Push(1));
    EXPECT_TRUE(ring.Push(2));
    EXPECT_TRUE(ring.Push(3));
    EXPECT_FALSE(ring.Push(4));
    EXPECT_EQ(ring.writeIndex, 3u);
    int out = 0;
    EXPECT_TRUE(ring.Pop(out));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(ring.Push(4));
    EXPECT_EQ(ring.writeIndex, 0u);
    EXPECT_FALSE(ring.Push(5));
    for (int expected : {2, 3, 4})
    {
        EXPECT_TRUE(ring.Pop(out));
        EXPECT_EQ(out, expected);
    }
}

TEST(CFifoTest, CountAfterTheWriteIndexWrapped)
{
    CFifo<int> ring(4);
    ring.writeIndex = 1;
    ring.readIndex = 3;
    EXPECT_EQ(ring.Count(), 2u);
}

TEST(CFifoTest, PopOfAnEmptyRingLeavesTheOutputAlone)
{
    CFifo<int> ring(4);
    int out = 77;
    EXPECT_FALSE(ring.Pop(out));
    EXPECT_EQ(out, 77);
    ring.Push(5);
    ring.Push(6);
    ring.Clear();
    EXPECT_FALSE(ring.Pop(out)); // the slots still hold 5 and 6
    EXPECT_EQ(out, 77);
    EXPECT_EQ(ring.storage.data[0], 5);
    EXPECT_EQ(ring.Count(), 0u);
}

TEST(CFifoTest, CopyPopsTheSameValuesIndependently)
{
    CFifo<int> source(8);
    for (int v : {1, 2, 3, 4, 5})
        source.Push(v);
    int out = 0;
    source.Pop(out);
    CFifo<int> copy(source);
    EXPECT_EQ(copy.storage.count, 8u);
    source.Push(6);
    for (int expected : {2, 3, 4, 5})
    {
        ASSERT_TRUE(copy.Pop(out));
        EXPECT_EQ(out, expected);
    }
    EXPECT_FALSE(copy.Pop(out));
    EXPECT_EQ(source.Count(), 5u);
}

TEST(CFifoTest, IsFullOnlyBelowTwoSlots)
{
    EXPECT_TRUE(CFifo<int>(0).IsFull());
    EXPECT_TRUE(CFifo<int>(1).IsFull());
    CFifo<int> ring(2);
    EXPECT_FALSE(ring.IsFull());
    ring.Push(1);
    EXPECT_FALSE(ring.IsFull()); // the indices are not consulted
}

TEST(CFifoTest, SlotlessRingRefusesEverything)
{
    CFifo<int> ring;
    int out = 3;
    EXPECT_FALSE(ring.Push(1));
    EXPECT_FALSE(ring.Pop(out));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_TRUE(ring.IsEmpty());

    CFifo<int> single(1);
    EXPECT_FALSE(single.Push(1));
    EXPECT_EQ(single.Count(), 0u);
}

TEST(CFifoTest, BroadcastRingOverwritesOldestSlots)
{
    CFifo<int> ring(512);
    for (int k = 1; k <= 600; ++k)
        BroadcastWrite(ring, k);
    EXPECT_EQ(ring.writeIndex, 600u % 512u);
    EXPECT_EQ(ring.storage.data[87], 600); // where the 88th went
    EXPECT_EQ(ring.storage.data[88], 89);
}

TEST(CFifoTest, ClassValuesAreCopiedInAndOut)
{
    CFifo<CArray<int>> ring(3);
    CArray<int> value;
    value.Append(4, 2);
    EXPECT_TRUE(ring.Push(value));
    value.data[0] = 9;
    CArray<int> out;
    EXPECT_TRUE(ring.Pop(out));
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(out.data[0], 4);
    EXPECT_EQ(ring.storage.data[0].data[0], 4); // the slot keeps its copy
}

TEST(CFifoConcurrentTest, LockedRingCarriesEveryValueInOrder)
{
    // The event queue's form: one lock taken around each push and pop.
    CCriticalSection lock;
    CFifo<unsigned> ring(64);
    const unsigned total = 50000;
    std::thread producer([&] {
        for (unsigned k = 1; k <= total;)
        {
            lock.Enter("Push");
            const bool pushed = ring.Push(k);
            lock.Leave();
            if (pushed)
                ++k;
            else
                std::this_thread::yield();
        }
    });
    std::vector<unsigned> received;
    while (received.size() < total)
    {
        unsigned value = 0;
        lock.Enter("Pop");
        const bool popped = ring.Pop(value);
        lock.Leave();
        if (popped)
            received.push_back(value);
        else
            std::this_thread::yield();
    }
    producer.join();
    for (unsigned k = 0; k < total; ++k)
        ASSERT_EQ(received[k], k + 1);
    EXPECT_TRUE(ring.IsEmpty());
}
