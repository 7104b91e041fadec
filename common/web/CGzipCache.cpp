/*
 * Keeps two maps with the same digests as keys, one for coded bodies and one for times, and a
 * running total of the body sizes. Store, eviction, pruning and clearing hold m_change and take a
 * map's own lock inside it; Lookup uses the map locks alone. Store ends with Evict, which enforces
 * the bounds, while Prune removes by age when its caller asks; both go through RemoveEntry so that
 * maps and total change together.
 */
#include "common/web/CGzipCache.h"

#include "common/base/CDateTime.h"
#include "common/base/CRWLock.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace
{
// Atomic, so the clock can be exchanged while other threads are in Now; null selects the real
// clock.
std::atomic<CGzipCache::Clock> g_clock{nullptr};

class CEnter
{
public:
    CEnter(CCriticalSection& lock, const char* label) : m_lock(lock) { m_lock.Enter(label); }
    ~CEnter() { m_lock.Leave(); }
    CEnter(const CEnter&) = delete;
    CEnter& operator=(const CEnter&) = delete;

private:
    CCriticalSection& m_lock;
};

typedef CAvlThreadSafeTree<CByteArray, CByteArray> CMembers;
typedef CAvlThreadSafeTree<CByteArray, long> CTimes;

// Sets the time of digest under the map's write lock; with add, the entry is
// made when absent.
void SetTime(CTimes& times, const CByteArray& digest, long when, bool add)
{
    // The entry is made before the scope and looked up again inside it, because it may be removed
    // in between; then no time is set.
    if (add)
        times[digest];
    CRWLock::WriteScope scope(times.GetLock());
    if (long* at = CTimes::Find(times.GetRoot(), digest))
        *at = when;
}
} // namespace

CGzipCache& CGzipCache::Instance()
{
    static CGzipCache cache;
    return cache;
}

CGzipCache::CGzipCache() {}

void CGzipCache::SetClock(Clock clock)
{
    g_clock = clock;
}

long long CGzipCache::Now()
{
    if (Clock clock = g_clock.load())
        return clock();
    return CurrentDateTime().ToEpochSeconds();
}

bool CGzipCache::Lookup(const CByteArray& digest, CByteArray& member)
{
    {
        // The scope must last until member is assigned, as found points into the tree. It ends
        // before SetTime locks the other map.
        CRWLock::ReadScope scope(gzipCache.GetLock());
        const CByteArray* found = CMembers::Find(gzipCache.GetRoot(), digest);
        // Store creates its entry empty and fills it afterwards, so an empty one counts as a miss.
        if (!found || found->count == 0)
            return false;
        member = *found;
    }
    // A hit never brings back a time that a pruning pass removed meanwhile.
    SetTime(gzipCacheTime, digest, long(Now()), false);
    return true;
}

void CGzipCache::Store(const CByteArray& digest, const CByteArray& member)
{
    CEnter change(m_change, "Store");
    gzipCache[digest];
    {
        CRWLock::WriteScope scope(gzipCache.GetLock());
        if (CByteArray* at = CMembers::Find(gzipCache.GetRoot(), digest))
        {
            // The old size goes off first, and is 0 for a new entry. Replacing 500 bytes by 300
            // turns a total of 2000 into 1800.
            m_bytes -= at->count;
            *at = member;
            m_bytes += member.count;
        }
    }
    // The time must be set before Evict, which finds its candidates in the time map.
    SetTime(gzipCacheTime, digest, long(Now()), true);
    Evict();
}

// The caller holds m_change. The size is subtracted while the entry can still be found; a digest
// already gone leaves the total unchanged.
void CGzipCache::RemoveEntry(const CByteArray& digest)
{
    {
        CRWLock::WriteScope scope(gzipCache.GetLock());
        if (const CByteArray* at = CMembers::Find(gzipCache.GetRoot(), digest))
            m_bytes -= at->count;
    }
    gzipCache.Remove(digest);
    gzipCacheTime.Remove(digest);
}

// Under m_change.
void CGzipCache::Evict()
{
    if (gzipCache.GetCount() <= m_bounds.maxEntries && m_bytes <= m_bounds.maxBytes)
        return;
    CArray<CByteArray> digests;
    CArray<long> times;
    gzipCacheTime.GetKeysAndValues(digests, times);
    std::vector<std::pair<long, unsigned>> order;
    order.reserve(digests.count);
    for (unsigned i = 0; i < digests.count; ++i)
        order.push_back({times.data[i], i});
    // Oldest first, equal times by index: times 50, 20, 20 are removed in the order 1, 2, 0.
    std::sort(order.begin(), order.end());
    for (const auto& entry : order)
    {
        if (gzipCache.GetCount() <= m_bounds.maxEntries && m_bytes <= m_bounds.maxBytes)
            break;
        RemoveEntry(digests.data[entry.second]);
    }
}

void CGzipCache::Prune()
{
    // Calls 1 to 10 see 0 to 9 and return; the 11th sees 10 and prunes.
    if (m_counter++ <= 9)
        return;
    m_counter = 0;
    CArray<CByteArray> digests;
    CArray<long> times;
    gzipCacheTime.GetKeysAndValues(digests, times);
    const long long now = Now();
    CEnter change(m_change, "Prune");
    for (unsigned i = 0; i < digests.count; ++i)
    {
        // Unsigned: an entry dated after now counts as old too.
        const unsigned long long age = (unsigned long long)(now - (long long)times.data[i]);
        // With now at 1000, an entry of 700 has age 300 and stays, while one of 699 goes. One of
        // 1005 gives -5, a huge unsigned number, and goes too.
        if (age > (unsigned long long)maxAge)
            RemoveEntry(digests.data[i]);
    }
}

void CGzipCache::Clear()
{
    CEnter change(m_change, "Clear");
    gzipCache.Clear();
    gzipCacheTime.Clear();
    m_bytes = 0;
    m_counter = 0;
}

unsigned CGzipCache::GetCount() const
{
    return gzipCache.GetCount();
}

unsigned long long CGzipCache::GetBytes() const
{
    CEnter change(const_cast<CCriticalSection&>(m_change), "GetBytes");
    return m_bytes;
}

void CGzipCache::SetBounds(const SBounds& bounds)
{
    CEnter change(m_change, "SetBounds");
    // Evicting here makes lower bounds take effect at once, not at the next Store.
    m_bounds = bounds;
    Evict();
}

CGzipCache::SBounds CGzipCache::GetBounds() const
{
    CEnter change(const_cast<CCriticalSection&>(m_change), "GetBounds");
    return m_bounds;
}
