#include "common/race/CEvents.h"

#include "common/base/CLogger.h"

#include <cstring>
#include <thread>

CEvents g_decoderEvents;

namespace
{

CString Describe(const CEvent& event)
{
    return CString("type=%, time=%, transponder=%, number=%, note=%")
        .Arg(static_cast<int>(event.type))
        .Arg(event.time)
        .Arg(event.passing.transponder)
        .Arg(event.competitorNumber)
        .Arg(event.note);
}

// The form an assignment of the event goes through, into form; false when it cannot be
// written. A form written here always reads back (each text carries the length of the bytes it
// wrote, the competitor always its full list, the CRC covers what was written), so the queue
// does not decode it a second time: the pop reads it, CRC included.
bool EncodeForm(const CEvent& event, CByteArray& form)
{
    return event.WriteForm(form);
}

// Each producer thread writes its events' forms into a buffer of its own, kept from push to
// push; the bytes are copied into the slot, whose array keeps its storage from event to event,
// so that a push allocates nothing once its thread's buffer and the slots have grown.
thread_local CByteArray t_form;

// A pause in a wait for a lock that another processor holds.
void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

void CopyBytes(const CByteArray& from, CByteArray& to)
{
    if (to.capacity < from.count)
        to.Grow(from.count);
    if (from.count != 0)
        std::memcpy(to.data, from.data, from.count);
    to.count = from.count;
}

} // namespace

CEvents::CEvents(unsigned int size)
    : m_size(size == 0 ? DefaultSize : size), m_write(0), m_read(0), m_readSeen(0), m_refused(0), m_damaged(0)
{
    m_slots.Grow(m_size);
    m_slots.count = m_size;
}

CEvents::CEvents(const CEvents& other)
    : m_size(other.m_size), m_write(0), m_read(0), m_readSeen(0), m_refused(0), m_damaged(0)
{
    m_slots.Grow(m_size);
    m_slots.count = m_size;
    other.m_pushLock.Enter("Enter");
    other.m_popLock.Enter("Enter");
    m_write.store(other.m_write.load());
    m_read.store(other.m_read.load());
    m_readSeen = m_read.load();
    for (unsigned int i = 0; i < m_size; ++i)
        m_slots[i] = other.m_slots.data[i];
    other.m_popLock.Leave();
    other.m_pushLock.Leave();
}

bool CEvents::Push(const CEvent& event)
{
    // The event's form, written as an assignment of the event would write it, before the
    // lock: an event without a form is refused and never queued.
    CByteArray& form = t_form;
    form.count = 0;
    bool damaged = !EncodeForm(event, form);
    bool full = false;
    if (!damaged)
    {
        // The lock is held only for a copy: a producer that finds it taken tries again a few
        // times before it sleeps, rather than paying for a sleep and a wake-up. It watches the
        // lock with plain reads meanwhile, so that the holder's release is not held up by the
        // waiters' attempts on the same cache line.
        bool entered = m_pushLock.TryEnter("Push");
        for (int spin = 0; spin < 64 && !entered; ++spin)
        {
            for (int wait = 0; wait < 16 && m_pushLock.IsLocked(); ++wait)
                Relax();
            entered = m_pushLock.TryEnter("Push");
        }
        if (!entered)
            m_pushLock.Enter("Push");
        const unsigned int write = m_write.load(std::memory_order_relaxed);
        // The consumer's position as last read: it only moves on, so a queue that looks full
        // by it may not be, and only then is the position read again (acquire: the consumer's
        // read of a slot it gave up came before this push reuses the slot).
        if ((write - m_readSeen + m_size) % m_size + 1 >= m_size)
            m_readSeen = m_read.load(std::memory_order_acquire);
        if ((write - m_readSeen + m_size) % m_size + 1 >= m_size)
        {
            full = true;
        }
        else
        {
            CopyBytes(form, m_slots.data[write]);
            m_write.store((write + 1) % m_size, std::memory_order_release);
        }
        m_pushLock.Leave();
    }

    if (!full && !damaged)
        return true;
    // Logged outside the lock: the producers must not wait for the log file.
    if (full)
        ++m_refused;
    else
        ++m_damaged;
    LogGlobalError(CString(full ? "Event queue full, event dropped: %" : "Damaged event not queued: %")
                       .Arg(Describe(event)));
    return false;
}

bool CEvents::Pop(CEvent& event)
{
    // A poller of an empty queue does not touch the lock.
    if (!HasEvents())
        return false;
    m_popLock.Enter("Pop");
    const unsigned int read = m_read.load(std::memory_order_relaxed);
    // Acquire: the bytes the producer put into the slot are there before they are read.
    if (read == m_write.load(std::memory_order_acquire))
    {
        m_popLock.Leave();
        return false;
    }
    // Read in place: no producer writes this slot before the position moves past it.
    if (!event.ReadForm(m_slots.data[read]))
        event.Clear();
    m_read.store((read + 1) % m_size, std::memory_order_release);
    m_popLock.Leave();
    return true;
}

unsigned int CEvents::Count()
{
    m_pushLock.Enter("Count");
    m_popLock.Enter("Count");
    unsigned int count = (m_size + m_write.load() - m_read.load()) % m_size;
    m_popLock.Leave();
    m_pushLock.Leave();
    return count;
}

void CEvents::Clear()
{
    m_pushLock.Enter("Clear");
    m_popLock.Enter("Clear");
    m_write.store(0);
    m_read.store(0);
    m_readSeen = 0;
    m_popLock.Leave();
    m_pushLock.Leave();
}

bool CEvents::HasEvents() const
{
    return m_read.load(std::memory_order_acquire) != m_write.load(std::memory_order_acquire);
}
