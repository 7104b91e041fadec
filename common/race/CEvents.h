#pragma once

#include <atomic>

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/race/CEvent.h"

// Bounded, locked first-in, first-out ring of events between threads: any number of
// producers, one consumer. A ring of N slots holds N - 1 events and refuses a push when
// full. A slot holds a queued event in its CRC-protected stream form: a push writes the form
// before it takes the producers' lock, which it holds only to copy the bytes into the slot; a
// pop reads and checks the form in its slot under the consumers' lock. The two sides meet only
// at the two positions, so a producer never waits for a pop, and a poll of an empty queue takes
// no lock. The slots are allocated at construction; only the bytes of the queued events take
// memory beyond them (a slot keeps the storage of its largest event so far).
class CEvents
{
public:
    static const unsigned int DefaultSize = 20000;

    explicit CEvents(unsigned int size = 0); // 0 gives DefaultSize slots
    CEvents(const CEvents& other);
    CEvents& operator=(const CEvents&) = delete;

    // False when the queue is full (logged with the event and counted) or when the event
    // does not survive its own stream form (logged and counted as damaged).
    bool Push(const CEvent& event);
    // False when the queue is empty; the out parameter is then unchanged.
    bool Pop(CEvent& event);
    unsigned int Count();
    void Clear();
    // A hint for pollers, without the lock; the following Pop decides.
    bool HasEvents() const;

    unsigned int Size() const { return m_size; }
    // Pushes refused because the queue was full, and because the event was damaged.
    unsigned long long GetRefusedCount() const { return m_refused.load(); }
    unsigned long long GetDamagedCount() const { return m_damaged.load(); }

private:
    unsigned int m_size;
    // Each position changes only under its own side's lock and lives on its own cache line.
    alignas(64) std::atomic<unsigned int> m_write;
    alignas(64) std::atomic<unsigned int> m_read;
    alignas(64) CArray<CByteArray> m_slots; // stream forms, most significant byte first
    // Taken in this order where both are needed (copy, Count, Clear). Each on its own cache
    // line too: the consumer's lock must not share one with the producers'.
    alignas(64) mutable CCriticalSection m_pushLock;
    unsigned int m_readSeen; // m_read as the producers last read it, under the producers' lock
    alignas(64) mutable CCriticalSection m_popLock;
    std::atomic<unsigned long long> m_refused;
    std::atomic<unsigned long long> m_damaged;
};

// The process-wide queue from every decoder and operator action to the GUI thread.
extern CEvents g_decoderEvents;
