/*
 * Exercises the lock through plain calls, a hand-managed lifetime and real threads. The
 * single-threaded tests follow a holding through nested entries: its first labelled entry sets the
 * label, and the count falls back to 0 with the last leave. Others place the lock in raw bytes, so
 * that it can be called before initialization and after destruction, when it must refuse entry
 * without blocking. The concurrent tests share plain counters under the lock, so a failure to
 * exclude can show as an overlap or a lost increment.
 */
#include "common/base/CCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace
{
// Raw storage for locks whose lifetime the test controls by hand.
struct alignas(CCriticalSection) LockStorage
{
    unsigned char bytes[sizeof(CCriticalSection)];
    // The zero fill is the state the uninitialized tests start from, as no lock constructor runs
    // here.
    LockStorage() { std::memset(bytes, 0, sizeof bytes); }
    // Only reinterprets the address and creates nothing, so each test decides when a lock is
    // constructed, initialized and destroyed.
    CCriticalSection* Lock() { return reinterpret_cast<CCriticalSection*>(bytes); }
};
} // namespace

TEST(CCriticalSection, ReentryKeepsFirstLabelAndCountsLevels)
{
    CCriticalSection lock(0);
    EXPECT_TRUE(lock.IsValid());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.GetOwner(), nullptr);

    lock.Enter("first");
    lock.Enter("second");
    lock.Enter("third");
    EXPECT_STREQ(lock.GetOwner(), "first");
    EXPECT_EQ(lock.GetCount(), 3);

    // Two leaves bring the count from 3 to 1, so the lock is still held; only the third releases
    // it.
    lock.Leave();
    lock.Leave();
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(lock.GetCount(), 1);
    lock.Leave();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.GetCount(), 0);
    // The label outlives the holding until the next holding's first entry.
    EXPECT_STREQ(lock.GetOwner(), "first");

    // Without a label, TryEnter starts a new holding but keeps the old text.
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_STREQ(lock.GetOwner(), "first");
    lock.Leave();
    lock.Enter("next");
    EXPECT_STREQ(lock.GetOwner(), "next");
    lock.Leave();
    // A labelled TryEnter names the holding it starts, not one already held.
    EXPECT_TRUE(lock.TryEnter("tried"));
    EXPECT_STREQ(lock.GetOwner(), "tried");
    EXPECT_TRUE(lock.TryEnter("again"));
    EXPECT_STREQ(lock.GetOwner(), "tried");
    lock.Leave();
    lock.Leave();
}

TEST(CCriticalSection, UnmatchedLeaveChangesNothing)
{
    CCriticalSection lock(0);
    // Nothing is held here, so the count must stay at 0 and not drop to -1.
    lock.Leave();
    EXPECT_EQ(lock.GetCount(), 0);
    EXPECT_FALSE(lock.IsLocked());
    // Still usable afterwards.
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_EQ(lock.GetCount(), 1);
    lock.Leave();
}

TEST(CCriticalSection, DestroyedLockIsPassedOver)
{
    LockStorage storage;
    CCriticalSection* lock = new (storage.bytes) CCriticalSection(0);
    // The explicit call ends the lock but leaves its bytes in place, so the calls below meet the
    // state the destructor left.
    lock->~CCriticalSection();

    EXPECT_FALSE(lock->IsValid());
    EXPECT_FALSE(lock->IsLocked());
    lock->Enter("late"); // must return at once
    EXPECT_EQ(lock->GetCount(), 0);
    EXPECT_FALSE(lock->TryEnter());
    lock->Leave();
    // Destruction is final: unlike a zero-filled lock, a destroyed one cannot be initialized
    // again.
    EXPECT_FALSE(lock->Initialize());
    EXPECT_FALSE(lock->IsValid());
}

TEST(CCriticalSection, DestroyingOwnHoldingReleasesItAndMarksDestroyed)
{
    LockStorage storage;
    CCriticalSection* lock = new (storage.bytes) CCriticalSection(0);
    lock->Enter("holder");
    lock->~CCriticalSection();
    EXPECT_FALSE(lock->IsValid());
    EXPECT_FALSE(lock->IsLocked());
    lock->~CCriticalSection(); // a second destruction does nothing
    EXPECT_FALSE(lock->IsValid());
}

TEST(CCriticalSection, ZeroFilledLockIsInvalidUntilInitialized)
{
    LockStorage storage;
    CCriticalSection* lock = storage.Lock();
    EXPECT_FALSE(lock->IsValid());
    lock->Enter("early");
    EXPECT_EQ(lock->GetCount(), 0);
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_FALSE(lock->TryEnter());

    EXPECT_TRUE(lock->Initialize());
    EXPECT_TRUE(lock->IsValid());
    // Repeating it on a valid lock reports success too, which the test with four initializing
    // threads relies on.
    EXPECT_TRUE(lock->Initialize());
    lock->Enter("now");
    EXPECT_TRUE(lock->IsLocked());
    EXPECT_STREQ(lock->GetOwner(), "now");
    lock->Leave();
    lock->~CCriticalSection();
}

TEST(CCriticalSectionConcurrent, TryEnterFromOtherThreadFailsWhileHeld)
{
    CCriticalSection lock(0);
    lock.Enter("main");
    bool other = true;
    // A second thread is needed because the holder's own TryEnter would succeed as a re-entry.
    // Joining before the check makes the write to the flag visible here.
    std::thread([&] { other = lock.TryEnter(); }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(lock.GetCount(), 1);
    EXPECT_STREQ(lock.GetOwner(), "main");

    EXPECT_TRUE(lock.TryEnter());
    EXPECT_EQ(lock.GetCount(), 2);
    lock.Leave();
    lock.Leave();

    std::thread([&] {
        other = lock.TryEnter();
        // The thread that entered must also leave, or the lock would stay held after the thread
        // ends.
        if (other)
            lock.Leave();
    }).join();
    EXPECT_TRUE(other);
}

TEST(CCriticalSectionConcurrent, ExcludesOtherThreadsAcrossNestedEntries)
{
    CCriticalSection lock(0);
    // Plain int on purpose: only the lock keeps the threads from racing on it.
    int counter = 0;
    int inside = 0;
    bool overlapped = false;
    const int threads = 4;
    const int rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i)
            {
                lock.Enter("worker");
                lock.Enter("nested");
                // Inside the lock this goes from 0 to 1; any other value means two threads are in
                // at once.
                if (++inside != 1)
                    overlapped = true;
                ++counter;
                if (lock.GetCount() != 2)
                    overlapped = true;
                --inside;
                lock.Leave();
                lock.Leave();
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, threads * rounds);
    EXPECT_FALSE(lock.IsLocked());
}

TEST(CCriticalSectionConcurrent, InitializeFromManyThreadsCreatesOneLock)
{
    LockStorage storage;
    CCriticalSection* lock = storage.Lock();
    std::atomic<bool> go(false);
    int counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
    {
        workers.emplace_back([&] {
            // Holds the workers back until all are started, so that their Initialize calls come
            // close together.
            while (!go.load())
                std::this_thread::yield();
            EXPECT_TRUE(lock->Initialize());
            for (int i = 0; i < 500; ++i)
            {
                lock->Enter("init");
                ++counter;
                lock->Leave();
            }
        });
    }
    go.store(true);
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(counter, 4 * 500);
    // The storage has no destructor that would do this, and the joins above ensure that no worker
    // still uses the lock.
    lock->~CCriticalSection();
}
