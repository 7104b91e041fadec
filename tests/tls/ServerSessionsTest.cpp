// The server's stored sessions: found as stored, expired an hour after their last store by the
// sweep that follows each store, bounded with the oldest evicted, and safe to store and sweep
// from several threads.
#include "common/tls/ServerSessions.h"
#include "common/base/CRWLock.h"
#include "common/tls/SessionCaches.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
typedef CSecureSocketMessages::CStoredSession CStoredSession;

CStoredSession Session(unsigned seed, int version = 4, int suite = 0xC02F)
{
    CStoredSession session;
    session.sessionId = Bytes(32, seed);
    session.masterSecret = Bytes(48, seed + 1000);
    session.version = version;
    session.cipherSuite = suite;
    return session;
}

// Moves the entry's time stamp back by the minutes, as if it had been stored that long ago.
void Backdate(const CByteArray& id, int minutes)
{
    CServerSessionCache& cache = ServerSessionCache();
    CRWLock::WriteScope scope(cache.GetLock());
    if (CStoredSession* entry = CServerSessionCache::Find(cache.GetRoot(), id))
        entry->storedAt = CurrentDateTimeUtc().AddSeconds(-60 * minutes);
}

bool Present(const CByteArray& id)
{
    CStoredSession out;
    return FindServerSession(id, out);
}

class ServerSessions : public ::testing::Test
{
protected:
    void SetUp() override { ServerSessionCache().Clear(); }
    void TearDown() override { ServerSessionCache().Clear(); }
};
} // namespace

TEST_F(ServerSessions, StoredSessionIsFoundWithItsFieldsAndStampedNow)
{
    CStoredSession session = Session(1, 3, 0x002F);
    session.peerCertificate = Bytes(300, 7);
    session.storedAt = CurrentDateTimeUtc().AddHours(-5);
    const long long before = CurrentDateTimeUtc().ToEpochMs();
    StoreServerSession(session.sessionId, session);

    CStoredSession found;
    ASSERT_TRUE(FindServerSession(session.sessionId, found));
    EXPECT_EQ(found.sessionId, session.sessionId);
    EXPECT_EQ(found.masterSecret, session.masterSecret);
    EXPECT_EQ(found.peerCertificate, session.peerCertificate);
    EXPECT_EQ(found.version, 3);
    EXPECT_EQ(found.cipherSuite, 0x002F);
    // The store stamps the entry: the old time stamp of the record is not kept.
    EXPECT_GE(found.storedAt.ToEpochMs(), before);
    EXPECT_FALSE(FindServerSession(Bytes(32, 2), found));

    RemoveServerSession(session.sessionId);
    EXPECT_FALSE(Present(session.sessionId));
    EXPECT_EQ(ServerSessionCache().GetCount(), 0u);
}

TEST_F(ServerSessions, EntryExpiresAnHourAfterItsLastStoreWhenTheNextSessionIsStored)
{
    CLogCapture log;
    const CStoredSession halfHour = Session(10), expired = Session(11), restored = Session(12);
    StoreServerSession(halfHour.sessionId, halfHour);
    StoreServerSession(expired.sessionId, expired);
    StoreServerSession(restored.sessionId, restored);
    Backdate(restored.sessionId, 61);
    // Stored again: the hour counts from this store.
    StoreServerSession(restored.sessionId, restored);
    Backdate(halfHour.sessionId, 30);
    Backdate(expired.sessionId, 61);

    // Nothing expires between stores.
    EXPECT_TRUE(Present(expired.sessionId));
    const CStoredSession next = Session(13);
    StoreServerSession(next.sessionId, next);
    EXPECT_TRUE(Present(halfHour.sessionId));
    EXPECT_FALSE(Present(expired.sessionId));
    EXPECT_TRUE(Present(restored.sessionId));
    EXPECT_TRUE(Present(next.sessionId));
    EXPECT_EQ(CLogCapture::Count("Remove old session: "), 1);

    // The sweep on its own does the same.
    Backdate(halfHour.sessionId, 90);
    RemoveOldSessions();
    EXPECT_FALSE(Present(halfHour.sessionId));
    EXPECT_EQ(ServerSessionCache().GetCount(), 2u);
}

TEST_F(ServerSessions, EntryWithoutSessionIdDoesNotExpire)
{
    // A cleared record under a key: the sweep removes only records that hold an id.
    CStoredSession cleared = Session(20);
    const CByteArray key = cleared.sessionId;
    cleared.Clear();
    StoreServerSession(key, cleared);
    Backdate(key, 120);
    RemoveOldSessions();
    EXPECT_TRUE(Present(key));
}

TEST_F(ServerSessions, BeyondTheBoundTheOldestEntriesGoAndTheNewOneStays)
{
    std::vector<CByteArray> ids;
    for (unsigned k = 0; k < kMaxServerSessions; ++k)
    {
        const CStoredSession session = Session(100 + k);
        StoreServerSession(session.sessionId, session);
        ids.push_back(session.sessionId);
    }
    ASSERT_EQ(ServerSessionCache().GetCount(), kMaxServerSessions);
    // Two entries older than the rest, within the hour.
    Backdate(ids[500], 20);
    Backdate(ids[7], 10);

    const CStoredSession one = Session(5000);
    StoreServerSession(one.sessionId, one);
    EXPECT_EQ(ServerSessionCache().GetCount(), kMaxServerSessions);
    EXPECT_FALSE(Present(ids[500]));
    EXPECT_TRUE(Present(ids[7]));
    EXPECT_TRUE(Present(one.sessionId));

    const CStoredSession two = Session(5001);
    StoreServerSession(two.sessionId, two);
    EXPECT_EQ(ServerSessionCache().GetCount(), kMaxServerSessions);
    EXPECT_FALSE(Present(ids[7]));
    EXPECT_TRUE(Present(one.sessionId));
    EXPECT_TRUE(Present(two.sessionId));

    // An entry stored with a time stamp that looks older than all others still stays when it
    // is the one just stored.
    for (const CByteArray& id : ids)
        Backdate(id, -5); // stamps in the future
    const CStoredSession three = Session(5002);
    StoreServerSession(three.sessionId, three);
    EXPECT_TRUE(Present(three.sessionId));
    EXPECT_EQ(ServerSessionCache().GetCount(), kMaxServerSessions);
}

TEST(ServerSessionsConcurrent, StoresLookupsAndSweepsFromManyThreadsKeepTheBound)
{
    ServerSessionCache().Clear();
    const int threads = 6;
    const unsigned perThread = 220;
    std::atomic<bool> go(false);
    std::atomic<int> found(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (unsigned k = 0; k < perThread; ++k)
                {
                    const CStoredSession session = Session(10000 * (t + 1) + k);
                    StoreServerSession(session.sessionId, session);
                    CStoredSession out;
                    if (FindServerSession(session.sessionId, out) && out.masterSecret == session.masterSecret)
                        ++found;
                    if (k % 50 == 0)
                        RemoveOldSessions();
                    if (k % 7 == 0)
                        RemoveServerSession(session.sessionId);
                }
            });
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_LE(ServerSessionCache().GetCount(), kMaxServerSessions);
    EXPECT_GE(ServerSessionCache().GetCount(), kMaxServerSessions / 2);
    // Each thread finds its own session right after storing it, until another thread's sweep
    // could evict it; with the bound far above one store per thread, it is there.
    EXPECT_EQ(found.load(), threads * int(perThread));
    ServerSessionCache().Clear();
}
