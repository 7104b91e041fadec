#pragma once
// The process-wide cache of gzip-coded response bodies, keyed by the MD5
// digest of the uncoded body: the coded members and the time each was last
// stored or hit. Entries unused for five minutes are pruned; the count and the
// total size are bounded, the least recently used going first. Any thread may
// call it: each map has its own reader/writer lock, and changes that must agree
// with the size count take one lock more.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"

class CGzipCache
{
public:
    struct SBounds
    {
        unsigned maxEntries = 1000;
        unsigned long long maxBytes = 64ull << 20; // coded bytes of all entries
    };
    // Seconds since 1970 of the local clock.
    typedef long long (*Clock)();

    static CGzipCache& Instance();

    CGzipCache();
    CGzipCache(const CGzipCache&) = delete;
    CGzipCache& operator=(const CGzipCache&) = delete;

    // A copy of the member stored for digest; a hit refreshes its time.
    bool Lookup(const CByteArray& digest, CByteArray& member);
    // Stores (or replaces) the member and its time, then evicts the least
    // recently used entries beyond the bounds.
    void Store(const CByteArray& digest, const CByteArray& member);
    // Counts the calls; on the 11th, 22nd ... removes entries older than 300 s.
    void Prune();
    void Clear();
    unsigned GetCount() const;
    unsigned long long GetBytes() const;

    void SetBounds(const SBounds& bounds);
    SBounds GetBounds() const;
    // The clock used for entry times; null restores the real one. For tests.
    static void SetClock(Clock clock);
    static long long Now();

    static const long long maxAge = 300;

    CAvlThreadSafeTree<CByteArray, CByteArray> gzipCache;
    CAvlThreadSafeTree<CByteArray, long> gzipCacheTime;

private:
    void RemoveEntry(const CByteArray& digest);
    void Evict();

    CCriticalSection m_change; // stores and removals, so that m_bytes stays true
    unsigned long long m_bytes = 0;
    int m_counter = 0; // touched only by the one caller of Prune
    SBounds m_bounds;
};
