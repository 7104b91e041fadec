// The gzip response cache: age pruning on every eleventh call, refreshing
// hits, the bounds on count and size, and use from many threads.

#include "common/web/CGzipCache.h"

#include "common/web/CHttpProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Atomic because the concurrent test moves the time on in one thread while others read it through
// FakeNow.
std::atomic<long long> g_now{1700000000};

long long FakeNow()
{
    return g_now.load();
}

CByteArray Key(int i)
{
    const std::string s = "digest-" + std::to_string(i);
    return CByteArray(s.data(), unsigned(s.size()));
}

CByteArray Member(size_t n, char c = 'm')
{
    const std::string s(n, c);
    return CByteArray(s.data(), unsigned(s.size()));
}

// Sets the time back to the same start for each test and takes the fake clock out again at the
// end. Declared before the cache in the tests, it is destroyed after it.
struct SFakeClock
{
    SFakeClock()
    {
        g_now = 1700000000;
        CGzipCache::SetClock(&FakeNow);
    }
    ~SFakeClock() { CGzipCache::SetClock(nullptr); }
};

// Calls Prune until it has pruned once: ten calls that only count, then the pass.
void PrunePass(CGzipCache& cache)
{
    // A pass comes once in eleven calls, so eleven in a row contain exactly one, wherever the
    // cache's count stood before.
    for (int i = 0; i < 11; ++i)
        cache.Prune();
}
} // namespace

TEST(CGzipCacheTest, PruningKeepsEntriesUsed300SecondsAgoAndDropsOlderOnes)
{
    SFakeClock clock;
    CGzipCache cache;
    cache.Store(Key(1), Member(10));
    g_now += 1;
    cache.Store(Key(2), Member(10));
    g_now += 300; // Key(1) is 301 s old, Key(2) 300 s
    PrunePass(cache);
    CByteArray member;
    EXPECT_FALSE(cache.Lookup(Key(1), member));
    EXPECT_TRUE(cache.Lookup(Key(2), member));
    EXPECT_EQ(cache.GetCount(), 1u);
    // The map of times must lose the entry together with the map of members.
    EXPECT_EQ(cache.gzipCacheTime.GetCount(), 1u);
}

TEST(CGzipCacheTest, PruningRunsOnTheEleventhCallAndEveryEleventhAfter)
{
    SFakeClock clock;
    CGzipCache cache;
    cache.Store(Key(1), Member(10));
    // Far beyond the 300 s, so only the number of calls decides when the entry goes. The second
    // half shows that the count starts again after a pass.
    g_now += 1000;
    for (int i = 0; i < 10; ++i)
        cache.Prune();
    EXPECT_EQ(cache.GetCount(), 1u);
    cache.Prune();
    EXPECT_EQ(cache.GetCount(), 0u);
    cache.Store(Key(2), Member(10));
    g_now += 1000;
    for (int i = 0; i < 10; ++i)
        cache.Prune();
    EXPECT_EQ(cache.GetCount(), 1u);
    cache.Prune();
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST(CGzipCacheTest, AHitRefreshesTheEntry)
{
    SFakeClock clock;
    CGzipCache cache;
    cache.Store(Key(1), Member(10));
    g_now += 200;
    CByteArray member;
    ASSERT_TRUE(cache.Lookup(Key(1), member));
    EXPECT_EQ(member.count, 10u);
    g_now += 200; // 400 s after the store, 200 s after the hit
    PrunePass(cache);
    EXPECT_TRUE(cache.Lookup(Key(1), member));
}

TEST(CGzipCacheTest, EntriesDatedAfterNowArePrunedToo)
{
    SFakeClock clock;
    CGzipCache cache;
    g_now += 50;
    cache.Store(Key(1), Member(10));
    // The entry is now dated 50 s ahead. By age alone, -50 s, it would count as fresh until the
    // clock had caught up.
    g_now -= 50;
    PrunePass(cache);
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST(CGzipCacheTest, BoundsEvictTheLeastRecentlyUsedFirst)
{
    SFakeClock clock;
    CGzipCache cache;
    CGzipCache::SBounds bounds;
    bounds.maxEntries = 3;
    bounds.maxBytes = 1000;
    cache.SetBounds(bounds);
    // The entries are stored a second apart, so their times differ and the order of eviction is
    // certain.
    for (int i = 1; i <= 3; ++i)
    {
        cache.Store(Key(i), Member(100));
        g_now += 1;
    }
    CByteArray member;
    ASSERT_TRUE(cache.Lookup(Key(1), member)); // now the most recent
    g_now += 1;
    cache.Store(Key(4), Member(100));
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_FALSE(cache.Lookup(Key(2), member));
    EXPECT_TRUE(cache.Lookup(Key(1), member));
    // Keys 1, 3 and 4 remain with 100 bytes each.
    EXPECT_EQ(cache.GetBytes(), 300u);
    // One large member pushes the total over the byte bound.
    g_now += 1;
    // Four entries would hold 3 * 100 + 800 = 1100 bytes. Dropping one of 100 bytes brings the
    // total to 1000 and the count back to three.
    cache.Store(Key(5), Member(800));
    EXPECT_LE(cache.GetBytes(), 1000u);
    EXPECT_TRUE(cache.Lookup(Key(5), member));
    EXPECT_EQ(cache.GetCount(), cache.gzipCacheTime.GetCount());
    // Replacing a member keeps the size count true.
    cache.Store(Key(5), Member(10));
    // The 800 bytes of the replaced member must be gone from the count, so it is compared with the
    // sum of what can still be looked up.
    unsigned long long total = 0;
    for (int i = 1; i <= 5; ++i)
        if (cache.Lookup(Key(i), member))
            total += member.count;
    EXPECT_EQ(cache.GetBytes(), total);
}

TEST(CGzipCacheTest, EmptyMemberIsNoHit)
{
    CGzipCache cache;
    cache.Store(Key(1), CByteArray());
    CByteArray member;
    EXPECT_FALSE(cache.Lookup(Key(1), member));
}

TEST(CGzipCacheTest, ConcurrentStoresLookupsAndPrunesKeepTheMapsInStep)
{
    SFakeClock clock;
    CGzipCache cache;
    CGzipCache::SBounds bounds;
    // Fewer entries than the 60 keys in use, so that stores evict while other threads look up.
    bounds.maxEntries = 40;
    cache.SetBounds(bounds);
    std::vector<std::thread> threads;
    std::atomic<int> hits{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CByteArray member;
            for (int i = 0; i < 300; ++i)
            {
                // 7 and 60 have no common factor, so each thread goes through all 60 keys in 60
                // steps, five times over; t shifts the threads against each other.
                const int k = (i * 7 + t) % 60;
                if (cache.Lookup(Key(k), member))
                {
                    // The size tells the key, so a member that belongs to another key is not
                    // counted as a hit.
                    if (member.count == size_t(100 + k))
                        ++hits;
                }
                else
                    cache.Store(Key(k), Member(100 + k));
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i)
        {
            cache.Prune();
            // 300 rounds move the time by 600 s, twice the age limit, so the passes in between
            // find entries to drop.
            g_now += 2;
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(hits.load(), 0);
    EXPECT_LE(cache.GetCount(), 40u);
    EXPECT_EQ(cache.GetCount(), cache.gzipCacheTime.GetCount());
    CByteArray member;
    unsigned long long total = 0;
    for (int k = 0; k < 60; ++k)
        if (cache.Lookup(Key(k), member))
            total += member.count;
    EXPECT_EQ(cache.GetBytes(), total);
}

TEST(CGzipCacheTest, TheWebSessionCleanerPrunesTheProcessCache)
{
    SFakeClock clock;
    CGzipCache& cache = CGzipCache::Instance();
    // The instance is shared by the whole process, so it is emptied before and after, to keep
    // other tests' entries out and leave none behind.
    cache.Clear();
    cache.Store(Key(1), Member(10));
    g_now += 301;
    for (int i = 0; i < 11; ++i)
        CHttpProtocol::PruneGzipCache();
    EXPECT_EQ(cache.GetCount(), 0u);
    cache.Clear();
}
