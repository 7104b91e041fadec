/*
 * Grants the locks by changing a few counters under one mutex, with a single condition variable
 * for all waiters. A writer draws a ticket and waits until it is served, no writer is inside and
 * the remaining readers are themselves waiting writers. A new reader waits until no writer is
 * inside or queued. Changes that can let somebody in wake all waiters, and each checks its own
 * condition again.
 */
#include "common/base/CRWLock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The kernel's id of the calling thread, never 0.
unsigned long long CurrentThreadId()
{
    // Cached per thread, so the system call is made once in a thread's life.
    thread_local const unsigned long long id = static_cast<unsigned long long>(syscall(SYS_gettid));
    return id;
}
} // namespace

void CRWLock::EnterRWLock()
{
    const unsigned long long id = CurrentThreadId();
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_writer == id)
    {
        ++m_writerDepth;
        return;
    }
    const unsigned long long ticket = m_nextTicket++;
    const bool reads = m_readCounts.Find(id) != nullptr;
    if (reads)
    {
        // Its read locks no longer hold back the writer ahead of it.
        ++m_waitingReaders;
        m_changed.notify_all();
    }
    // Every thread that holds read locks is either waiting here too or must leave first.
    m_changed.wait(guard, [&] {
        return m_writer == 0 && m_servedTicket == ticket && m_readCounts.GetCount() == m_waitingReaders;
    });
    // Its read locks count as active again, so the next writer stays out until they are released.
    // With two reading threads queued, 2 entries match 2 waiting readers and the first enters; the
    // count drops to 1, which holds back the second until the first has given up its read locks
    // too.
    if (reads)
        --m_waitingReaders;
    // The ticket is used up on entry, not on leaving; from here m_writer keeps the others out.
    ++m_servedTicket;
    m_writer = id;
    m_writerDepth = 1;
}

void CRWLock::LeaveRWLock()
{
    const unsigned long long id = CurrentThreadId();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_writer != id)
    {
        LogGlobalError("CRWLock::LeaveRWLock: the calling thread holds no write lock");
        return;
    }
    if (--m_writerDepth == 0)
    {
        m_writer = 0;
        m_changed.notify_all();
    }
}

bool CRWLock::TryEnterRWLock()
{
    const unsigned long long id = CurrentThreadId();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_writer == id)
    {
        ++m_writerDepth;
        return true;
    }
    if (m_writer != 0 || !NoWriterQueued() || m_readCounts.GetCount() != 0)
        return false;
    m_writer = id;
    m_writerDepth = 1;
    return true;
}

void CRWLock::EnterRLock()
{
    const unsigned long long id = CurrentThreadId();
    std::unique_lock<std::mutex> guard(m_mutex);
    // The writer and threads that already read pass; holding them back would
    // make them wait for themselves.
    if (unsigned* reads = m_readCounts.Find(id))
    {
        ++*reads;
        return;
    }
    if (m_writer != id)
        m_changed.wait(guard, [&] { return m_writer == 0 && NoWriterQueued(); });
    m_readCounts.Add(id, 1);
}

void CRWLock::LeaveRLock()
{
    const unsigned long long id = CurrentThreadId();
    std::lock_guard<std::mutex> guard(m_mutex);
    unsigned* reads = m_readCounts.Find(id);
    if (!reads || *reads == 0)
        return;
    if (*reads > 1)
    {
        --*reads;
        return;
    }
    // The entry has to go, not just drop to 0, because waiting writers compare the number of
    // entries.
    m_readCounts.Remove(id);
    m_changed.notify_all();
}

bool CRWLock::TryEnterRLock()
{
    const unsigned long long id = CurrentThreadId();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (unsigned* reads = m_readCounts.Find(id))
    {
        ++*reads;
        return true;
    }
    if (m_writer != id && (m_writer != 0 || !NoWriterQueued()))
        return false;
    m_readCounts.Add(id, 1);
    return true;
}

unsigned CRWLock::GetReadCount() const
{
    const unsigned long long id = CurrentThreadId();
    std::lock_guard<std::mutex> guard(m_mutex);
    const unsigned* reads = m_readCounts.Find(id);
    return reads ? *reads : 0;
}

bool CRWLock::IsWriteLocked() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_writer != 0;
}
