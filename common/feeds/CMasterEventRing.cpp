/*
 * Keeps the latest slave events in a circular array that readers follow at their own pace. Push
 * moves the write index, WriteSince copies from a reader's position up to it, and the returned
 * index is the reader's next position. Of creates the ring on demand and attaches it to a race
 * state.
 */
#include "common/feeds/CMasterEventRing.h"

#include "common/base/CStream.h"
#include "common/race/CRaceState.h"

namespace
{
// A function-local static is initialised once, even if two threads arrive together.
CCriticalSection& CreationLock()
{
    static CCriticalSection lock;
    return lock;
}

void Release(CMasterEventRing* ring) { delete ring; }
} // namespace

CMasterEventRing::CMasterEventRing() : m_ring(Slots) {}

void CMasterEventRing::Push(const CSlaveEvent& event)
{
    CEnterScope hold(m_lock, "Push");
    CSlaveEvent& slot = m_ring.storage.data[m_ring.writeIndex];
    // Assignment leaves the target alone for a source that writes nothing; a cleared slot is
    // skipped by readers instead of repeating an old event.
    slot.Clear();
    slot = event;
    m_ring.writeIndex = (m_ring.writeIndex + 1) % Slots;
}

unsigned CMasterEventRing::GetWritePosition() const
{
    CEnterScope hold(m_lock, "GetWritePosition");
    return m_ring.writeIndex;
}

unsigned CMasterEventRing::WriteSince(unsigned position, CStream& out) const
{
    CEnterScope hold(m_lock, "WriteSince");
    // From position 510 with write index 2 it visits 510, 511, 0 and 1, then returns 2. Equal
    // indexes write nothing.
    unsigned p = position % Slots;
    while (p != m_ring.writeIndex)
    {
        const CSlaveEvent& slot = m_ring.storage.data[p];
        p = (p + 1) % Slots;
        if (slot.kind != CSlaveEvent::NoKind)
            slot.Write(out);
    }
    return p;
}

CMasterEventRing* CMasterEventRing::Of(CRaceState& state, bool create)
{
    CMasterEventRing* ring = state.masterEvents.load(std::memory_order_acquire);
    if (ring || !create)
        return ring;
    CEnterScope hold(CreationLock(), "CMasterEventRing::Of");
    // Loaded again under the lock, as another thread may have made the ring since the first look.
    ring = state.masterEvents.load(std::memory_order_acquire);
    if (!ring)
    {
        ring = new CMasterEventRing();
        // Set before the release store, so a thread that sees the ring also sees its release
        // function.
        state.releaseMasterEvents = &Release;
        state.masterEvents.store(ring, std::memory_order_release);
    }
    return ring;
}
