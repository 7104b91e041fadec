#include "common/base/CRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Runs f on a thread of its own and returns its result.
template <class F> auto OnOtherThread(F f) -> decltype(f())
{
    decltype(f()) result{};
    std::thread thread([&] { result = f(); });
    thread.join();
    return result;
}

bool OtherThreadCanRead(CRWLock& lock)
{
    return OnOtherThread([&] {
        if (!lock.TryEnterRLock())
            return false;
        lock.LeaveRLock();
        return true;
    });
}

TEST(CRWLockTest, OwnReadLocksDoNotHoldBackOwnWriteLock)
{
    CRWLock lock;
    lock.EnterRLock();
    lock.EnterRLock();
    lock.EnterRWLock();
    EXPECT_TRUE(lock.IsWriteLocked());
    EXPECT_EQ(2u, lock.GetReadCount());
    lock.LeaveRWLock();
    EXPECT_FALSE(lock.IsWriteLocked());
    lock.LeaveRLock();
    lock.LeaveRLock();
    EXPECT_EQ(0u, lock.GetReadCount());
}

TEST(CRWLockTest, WriterTakesReadLocks)
{
    CRWLock lock;
    lock.EnterRWLock();
    lock.EnterRLock();
    EXPECT_EQ(1u, lock.GetReadCount());
    EXPECT_TRUE(lock.TryEnterRLock());
    EXPECT_EQ(2u, lock.GetReadCount());
    lock.LeaveRLock();
    lock.LeaveRLock();
    EXPECT_EQ(0u, lock.GetReadCount());
    lock.LeaveRWLock();
}

TEST(CRWLockTest, ReadCountsNestAndEmptyAgain)
{
    CRWLock lock;
    for (unsigned i = 1; i <= 3; ++i)
    {
        lock.EnterRLock();
        EXPECT_EQ(i, lock.GetReadCount());
    }
    for (unsigned i = 3; i > 0; --i)
    {
        lock.LeaveRLock();
        EXPECT_EQ(i - 1, lock.GetReadCount());
    }
    lock.LeaveRLock(); // holds none: changes nothing
    EXPECT_EQ(0u, lock.GetReadCount());
    EXPECT_TRUE(lock.TryEnterRWLock());
    lock.LeaveRWLock();
}

TEST(CRWLockTest, TryWriteCountsTheCallersOwnReadLocks)
{
    CRWLock lock;
    lock.EnterRLock();
    EXPECT_FALSE(lock.TryEnterRWLock());
    lock.LeaveRLock();
    EXPECT_TRUE(lock.TryEnterRWLock());
    EXPECT_TRUE(lock.TryEnterRWLock()); // re-entry
    lock.LeaveRWLock();
    lock.LeaveRWLock();
    EXPECT_FALSE(lock.IsWriteLocked());
}

TEST(CRWLockTest, LeaveWriteWithoutWriteLockChangesNothing)
{
    CRWLock lock;
    lock.LeaveRWLock();
    EXPECT_FALSE(lock.IsWriteLocked());
    lock.EnterRWLock();
    OnOtherThread([&] {
        lock.LeaveRWLock(); // not the writer
        return 0;
    });
    EXPECT_TRUE(lock.IsWriteLocked());
    lock.LeaveRWLock();
}

TEST(CRWLockConcurrentTest, NestedWriteLockNeedsEveryLeave)
{
    CRWLock lock;
    lock.EnterRWLock();
    lock.EnterRWLock();
    EXPECT_FALSE(OtherThreadCanRead(lock));
    lock.LeaveRWLock();
    EXPECT_FALSE(OtherThreadCanRead(lock));
    lock.LeaveRWLock();
    EXPECT_TRUE(OtherThreadCanRead(lock));
}

TEST(CRWLockConcurrentTest, WriterWaitsForReaderOfAnotherThread)
{
    CRWLock lock;
    std::atomic<bool> reading(false), release(false), written(false);
    std::thread reader([&] {
        lock.EnterRLock();
        reading = true;
        while (!release)
            std::this_thread::yield();
        EXPECT_FALSE(written.load());
        lock.LeaveRLock();
    });
    while (!reading)
        std::this_thread::yield();
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryEnterRWLock(); }));
    EXPECT_TRUE(OtherThreadCanRead(lock));
    std::thread writer([&] {
        lock.EnterRWLock();
        written = true;
        lock.LeaveRWLock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // give the writer a chance to cheat
    release = true;
    reader.join();
    writer.join();
    EXPECT_TRUE(written.load());
}

// Readers check that two counters move together; writers move them apart and
// back, nesting their write lock and taking read locks inside it.
TEST(CRWLockConcurrentTest, ReadersAndWritersExcludeEachOther)
{
    CRWLock lock;
    long a = 0, b = 0;
    std::atomic<int> torn(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
            {
                if ((i + t) % 4 == 0)
                {
                    CRWLock::WriteScope write(lock);
                    ++a;
                    CRWLock::WriteScope again(lock);
                    CRWLock::ReadScope read(lock);
                    ++b;
                }
                else
                {
                    CRWLock::ReadScope read(lock);
                    CRWLock::ReadScope nested(lock);
                    if (a != b)
                        ++torn;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(4000, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(0u, lock.GetReadCount());
    EXPECT_FALSE(lock.IsWriteLocked());
}

// More threads read at once than the lock keeps counts for in place: each reader is counted on
// its own however its count is kept, a freed place is taken again, and the writer gets in only
// when the last reader has gone.
TEST(CRWLockConcurrentTest, ManyReadersAtOnceAreEachCountedAndLetGo)
{
    CRWLock lock;
    const int readers = 8;
    std::atomic<int> entered(0);
    std::vector<std::atomic<bool>> release(readers);
    std::vector<std::thread> threads;
    // One after the other, so the first ones take the places and the rest go beyond them.
    for (int r = 0; r < readers; ++r)
    {
        threads.emplace_back([&, r] {
            lock.EnterRLock();
            lock.EnterRLock();
            EXPECT_EQ(2u, lock.GetReadCount());
            ++entered;
            while (!release[r])
                std::this_thread::yield();
            lock.LeaveRLock();
            EXPECT_EQ(1u, lock.GetReadCount());
            lock.LeaveRLock();
            EXPECT_EQ(0u, lock.GetReadCount());
        });
        while (entered < r + 1)
            std::this_thread::yield();
    }
    auto canWrite = [&] {
        return OnOtherThread([&] {
            if (!lock.TryEnterRWLock())
                return false;
            lock.LeaveRWLock();
            return true;
        });
    };
    // Let go of one kept in place, one beyond, then the rest; a newcomer reads in between.
    const int order[readers] = {1, 6, 0, 2, 3, 4, 5, 7};
    for (int i = 0; i < readers; ++i)
    {
        EXPECT_FALSE(canWrite()) << "with " << readers - i << " readers left";
        release[order[i]] = true;
        threads[order[i]].join();
        EXPECT_TRUE(OtherThreadCanRead(lock));
    }
    EXPECT_TRUE(canWrite());
    EXPECT_EQ(0u, lock.GetReadCount());
}

// Two threads holding read locks both ask for the write lock: they take turns.
TEST(CRWLockConcurrentTest, TwoReadersAskingToWriteBothGetIt)
{
    for (int round = 0; round < 50; ++round)
    {
        CRWLock lock;
        std::atomic<int> reading(0);
        int writes = 0;
        auto upgrade = [&] {
            lock.EnterRLock();
            ++reading;
            while (reading < 2)
                std::this_thread::yield();
            lock.EnterRWLock();
            ++writes;
            lock.LeaveRWLock();
            lock.LeaveRLock();
        };
        std::thread first(upgrade), second(upgrade);
        first.join();
        second.join();
        EXPECT_EQ(2, writes);
    }
}

// Readers overlap so that some thread reads at every moment; a waiting writer
// must still get in, long before the readers run out of work. Rounds count
// only from the moment the writer asks, so a writer thread that a loaded
// machine schedules late does not use up the readers' work.
TEST(CRWLockConcurrentTest, StreamOfReadersDoesNotStarveWriter)
{
    CRWLock lock;
    const int limit = 2000000;
    std::atomic<bool> asking(false), written(false);
    std::atomic<int> started(0);
    std::vector<int> rounds(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            lock.EnterRLock();
            ++started;
            while (rounds[t] < limit && !written)
            {
                lock.EnterRLock(); // taken while the old one is still held
                lock.LeaveRLock();
                lock.LeaveRLock();
                lock.EnterRLock();
                if (asking)
                    ++rounds[t];
            }
            lock.LeaveRLock();
        });
    while (started < 4)
        std::this_thread::yield();
    std::thread writer([&] {
        asking = true;
        lock.EnterRWLock();
        written = true;
        lock.LeaveRWLock();
    });
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_TRUE(written.load());
    for (int r : rounds)
        EXPECT_LT(r, limit);
}

} // namespace
