#include "common/race/CEvents.h"

#include "common/base/CLogger.h"

CEvents g_decoderEvents;

namespace {

CString Describe(const CEvent& event)
{
    return CString("type=%, time=%, transponder=%, number=%, note=%")
        .Arg(static_cast<int>(event.type))
        .Arg(event.time)
        .Arg(event.passing.transponder)
        .Arg(event.competitorNumber)
        .Arg(event.note);
}

}  // namespace

CEvents::CEvents(unsigned int size)
    : m_size(size == 0 ? DefaultSize : size), m_write(0), m_read(0), m_refused(0), m_damaged(0)
{
    m_slots.Grow(m_size);
    m_slots.count = m_size;
}

CEvents::CEvents(const CEvents& other)
    : m_size(other.m_size), m_write(0), m_read(0), m_refused(0), m_damaged(0)
{
    m_slots.Grow(m_size);
    m_slots.count = m_size;
    other.m_lock.Enter("Enter");
    m_write.store(other.m_write.load());
    m_read.store(other.m_read.load());
    for (unsigned int i = 0; i < m_size; ++i)
        m_slots[i] = other.m_slots[i];
    other.m_lock.Leave();
}

bool CEvents::Push(const CEvent& event)
{
    bool full = false;
    bool damaged = false;
    m_lock.Enter("Push");
    unsigned int write = m_write.load(std::memory_order_relaxed);
    unsigned int read = m_read.load(std::memory_order_relaxed);
    if ((write - read + m_size) % m_size + 1 >= m_size)
        full = true;
    else if (!m_slots[write].Assign(event))
        damaged = true;
    else
        m_write.store((write + 1) % m_size, std::memory_order_release);
    m_lock.Leave();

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
    m_lock.Enter("Pop");
    unsigned int read = m_read.load(std::memory_order_relaxed);
    if (read == m_write.load(std::memory_order_relaxed)) {
        m_lock.Leave();
        return false;
    }
    event = m_slots[read];
    m_read.store((read + 1) % m_size, std::memory_order_release);
    m_lock.Leave();
    return true;
}

unsigned int CEvents::Count()
{
    m_lock.Enter("Count");
    unsigned int count = (m_size + m_write.load() - m_read.load()) % m_size;
    m_lock.Leave();
    return count;
}

void CEvents::Clear()
{
    m_lock.Enter("Clear");
    m_write.store(0);
    m_read.store(0);
    m_lock.Leave();
}

bool CEvents::HasEvents() const
{
    return m_read.load(std::memory_order_acquire) != m_write.load(std::memory_order_acquire);
}
