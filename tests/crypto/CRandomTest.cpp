#include "common/crypto/CRandom.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
const unsigned kUsable = 4095;

// Where the pool count must stand after `draws` single draws from `start`:
// a draw from an empty pool refills it to 4095 first.
unsigned AvailableAfter(unsigned start, unsigned long long draws)
{
    if (draws <= start)
        return unsigned(start - draws);
    const unsigned long long afterRefills = draws - start - 1;
    return unsigned(kUsable - 1 - afterRefills % kUsable);
}

void DrainPool()
{
    while (CRandom::Available() != 0)
        CRandom::GetRandom();
}
} // namespace

TEST(CRandomTest, EmptyPoolRefillsToFullOnNextDraw)
{
    DrainPool();
    ASSERT_EQ(CRandom::Available(), 0u);
    CRandom::GetRandom();
    EXPECT_EQ(CRandom::Available(), kUsable - 1);
    for (unsigned i = 0; i < kUsable - 1; ++i)
        CRandom::GetRandom();
    EXPECT_EQ(CRandom::Available(), 0u);
    CRandom::GetRandom();
    EXPECT_EQ(CRandom::Available(), kUsable - 1);
}

TEST(CRandomTest, InstancesShareOnePool)
{
    DrainPool();
    CRandom first;
    CRandom second;
    first.GetRandom();
    second.GetRandom();
    EXPECT_EQ(CRandom::Available(), kUsable - 2);
}

TEST(CRandomTest, BulkDrawTakesTheSameBytesAsSingleDraws)
{
    const unsigned start = CRandom::Available();
    std::vector<unsigned char> bytes(10000);
    CRandom::GetRandom(bytes.data(), unsigned(bytes.size()));
    EXPECT_EQ(CRandom::Available(), AvailableAfter(start, bytes.size()));
}

TEST(CRandomTest, NonZeroBulkDrawHasNoZeroByte)
{
    std::vector<unsigned char> bytes(100000);
    CRandom::GetRandom(bytes.data(), unsigned(bytes.size()), true);
    for (unsigned char b : bytes)
        ASSERT_NE(b, 0);
}

// A loose check that the bytes are not constant or badly skewed: with 256,000
// draws every value is expected 1000 times; 700 and 1300 are more than nine
// standard deviations away.
TEST(CRandomTest, EveryByteValueOccursAboutEquallyOften)
{
    std::vector<unsigned char> bytes(256000);
    CRandom::GetRandom(bytes.data(), unsigned(bytes.size()));
    unsigned counts[256] = {};
    for (unsigned char b : bytes)
        ++counts[b];
    for (unsigned v = 0; v < 256; ++v)
    {
        EXPECT_GT(counts[v], 700u) << "value " << v;
        EXPECT_LT(counts[v], 1300u) << "value " << v;
    }
}

// Every draw of every thread takes exactly one pool byte: the pool count ends
// where the total number of draws puts it.
TEST(CRandomConcurrentTest, DrawsFromManyThreadsAreNeitherLostNorDuplicated)
{
    const unsigned threads = 4;
    const unsigned perThread = 20000;
    const unsigned start = CRandom::Available();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
    {
        workers.emplace_back([t] {
            unsigned char sink = 0;
            for (unsigned i = 0; i < perThread; ++i)
            {
                if (t % 2)
                    sink ^= CRandom::GetRandom();
                else
                    CRandom::GetRandom(&sink, 1);
            }
            (void)sink;
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(CRandom::Available(), AvailableAfter(start, 1ull * threads * perThread));
}
