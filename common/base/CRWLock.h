#pragma once
// Reader/writer lock at the head of every shared map. Many threads read at
// once, one writes. The writer may enter the write lock again and take read
// locks; a thread's own read locks never hold back its own write request.
// Waiting writers are served in arrival order and hold back threads that do
// not read yet, so a stream of readers cannot starve a writer. A thread that
// asks for the write lock while holding read locks counts as not reading
// while it waits, so two such threads take turns instead of waiting for each
// other: what it read before may have been changed by then.
// Every leave comes from the thread that entered.

#include "common/base/CAvlTree.h"

#include <condition_variable>
#include <mutex>

class CRWLock
{
public:
    CRWLock() = default;
    // Must be free: it neither waits for nor releases holders.
    ~CRWLock() = default;

    CRWLock(const CRWLock&) = delete;
    CRWLock& operator=(const CRWLock&) = delete;

    void EnterRWLock();
    void LeaveRWLock();
    // Takes the write lock only when that needs no wait; the caller's own read
    // locks count against it here.
    bool TryEnterRWLock();

    void EnterRLock();
    void LeaveRLock();
    bool TryEnterRLock();

    // The calling thread's read locks.
    unsigned GetReadCount() const;
    bool IsWriteLocked() const;

    // Holds a read lock for its scope.
    class ReadScope
    {
    public:
        explicit ReadScope(CRWLock& lock) : m_lock(lock) { m_lock.EnterRLock(); }
        ~ReadScope() { m_lock.LeaveRLock(); }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        CRWLock& m_lock;
    };

    // Holds the write lock for its scope.
    class WriteScope
    {
    public:
        explicit WriteScope(CRWLock& lock) : m_lock(lock) { m_lock.EnterRWLock(); }
        ~WriteScope() { m_lock.LeaveRWLock(); }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

    private:
        CRWLock& m_lock;
    };

private:
    bool NoWriterQueued() const { return m_nextTicket == m_servedTicket; }

    mutable std::mutex m_mutex; // guards every field below
    std::condition_variable m_changed;
    unsigned long long m_writer = 0; // thread id of the writer, 0 when none
    unsigned m_writerDepth = 0;
    // Writers wait for their turn in the order they asked.
    unsigned long long m_nextTicket = 0;
    unsigned long long m_servedTicket = 0;
    // Waiting writers that hold read locks of their own.
    unsigned m_waitingReaders = 0;
    // Per thread id, the read locks it holds; only threads holding some have an entry. The
    // first few readers have their entries in place, so that the usual read lock is taken and
    // given back without an allocation; any more go to the tree.
    class CReadCounts
    {
    public:
        unsigned* Find(unsigned long long id)
        {
            for (unsigned i = 0; i < kInPlace; ++i)
                if (m_ids[i] == id)
                    return &m_counts[i];
            return m_more.Find(id);
        }
        const unsigned* Find(unsigned long long id) const { return const_cast<CReadCounts*>(this)->Find(id); }
        // id is not 0 and has no entry yet.
        void Add(unsigned long long id, unsigned reads)
        {
            for (unsigned i = 0; i < kInPlace; ++i)
                if (m_ids[i] == 0)
                {
                    m_ids[i] = id;
                    m_counts[i] = reads;
                    ++m_inPlace;
                    return;
                }
            m_more.Add(id, reads);
        }
        void Remove(unsigned long long id)
        {
            for (unsigned i = 0; i < kInPlace; ++i)
                if (m_ids[i] == id)
                {
                    m_ids[i] = 0;
                    --m_inPlace;
                    return;
                }
            m_more.Remove(id);
        }
        unsigned GetCount() const { return m_inPlace + m_more.GetCount(); }

    private:
        static const unsigned kInPlace = 4;
        unsigned long long m_ids[kInPlace] = {}; // 0: a free slot (thread ids are never 0)
        unsigned m_counts[kInPlace] = {};
        unsigned m_inPlace = 0;
        CAvlTree<unsigned long long, unsigned int> m_more;
    };
    CReadCounts m_readCounts;
};
