#pragma once

// The master's events for its slaves: 512 slots that the main window and the master pages push
// into, overwriting the oldest, and that every master-mode connection reads from a position of
// its own. There is no common read position, so a push never fails. One lock guards every push
// and every read pass. Owns its events; attached to the race state it serves.

#include "common/base/CCriticalSection.h"
#include "common/base/CFifo.h"
#include "common/feeds/CSlaveEvent.h"

class CRaceState;
class CStream;

class CMasterEventRing
{
public:
    static const unsigned Slots = 512;

    CMasterEventRing();
    CMasterEventRing(const CMasterEventRing&) = delete;
    CMasterEventRing& operator=(const CMasterEventRing&) = delete;

    // Copies the event into the slot at the write position and advances it.
    void Push(const CSlaveEvent& event);
    unsigned GetWritePosition() const;
    // Writes the stream form of every written slot from position up to the write position, in
    // push order, and returns the write position. A reader that fell Slots or more behind gets
    // what the slots still hold. position must be below Slots.
    unsigned WriteSince(unsigned position, CStream& out) const;

    // The ring attached to the state; with create, made once when missing (the GUI thread and
    // the pages may race for it). Null when missing and not created.
    static CMasterEventRing* Of(CRaceState& state, bool create);

private:
    mutable CCriticalSection m_lock;
    CFifo<CSlaveEvent> m_ring; // only the write index and the slots are used
};
