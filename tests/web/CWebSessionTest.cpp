/*
 * Checks how long web sessions live: removal by age, protection while a session is held or
 * entered, and eviction when the number of sessions reaches a cap. The session list, the clock and
 * the cap are shared by the whole process, so the fixture resets them around each test. Time
 * stands still unless a test moves it on, which makes the ages exact. Most tests create sessions
 * through Make, change the time or the holds, trigger cleaning or a further creation, and then
 * look at which ids are left.
 */
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
std::atomic<long long> g_nowMs{0};
long long FakeNow() { return g_nowMs.load(); }

class CWebSessionTest : public ::testing::Test
{
protected:
    // The list is emptied before the test as well as after it, so sessions left by other tests in
    // the same process cannot disturb the counts.
    void SetUp() override
    {
        CWebSession::Sessions().Clear();
        g_nowMs = 1700000000000ll;
        CWebSession::SetClock(&FakeNow);
        CWebSession::SetMaxSessions(CWebSession::kDefaultMaxSessions);
    }
    void TearDown() override
    {
        CWebSession::Sessions().Clear();
        CWebSession::SetClock(nullptr);
        CWebSession::SetMaxSessions(CWebSession::kDefaultMaxSessions);
    }

    // A session as a request leaves it: made, then released.
    static CWebSession* Make(const char* id)
    {
        CWebSession* session = CWebSession::Create(CString(id));
        if (session)
            session->Release();
        return session;
    }
    // Looks in the list directly and not through FindAndHold, which the eviction tests use to make
    // a session count as one that came back.
    static bool Exists(const char* id) { return CWebSession::Sessions().Find(CString(id)) != nullptr; }

    CLogCapture log;
};

TEST_F(CWebSessionTest, KeptAt300SecondsRemovedAt301)
{
    Make("aaaaaaaaaaaaaaaaaaaa");
    // The limit of 5 is in minutes, 300 s. An age of exactly 300 s is still kept; the further
    // second takes it over.
    g_nowMs += 300 * 1000;
    CWebSession::CleanOldSessions(5);
    EXPECT_TRUE(Exists("aaaaaaaaaaaaaaaaaaaa"));
    EXPECT_FALSE(CLogCapture::Contains("Remove old session"));
    g_nowMs += 1000;
    CWebSession::CleanOldSessions(5);
    EXPECT_FALSE(Exists("aaaaaaaaaaaaaaaaaaaa"));
    EXPECT_TRUE(CLogCapture::Contains("Remove old session aaaaaaaaaaaaaaaaaaaa"));
    EXPECT_TRUE(CLogCapture::Contains("Removing CWebSession"));
}

TEST_F(CWebSessionTest, SessionInUseIsSkippedWithItsLogLineAndRemovedOnceFree)
{
    CWebSession* session = Make("inuseinuseinuseinuse");
    ASSERT_NE(session, nullptr);
    std::atomic<bool> entered{false};
    std::atomic<bool> leave{false};
    // Enter and Leave run on a thread of their own, as a page's would, while the test thread does
    // the cleaning.
    std::thread page([&] {
        session->Enter("HandleRequest");
        entered = true;
        while (!leave)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session->Leave();
    });
    // Cleaning before the thread is inside would find the session free and remove it.
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_nowMs += 301 * 1000;
    CWebSession::CleanOldSessions(5);
    EXPECT_TRUE(Exists("inuseinuseinuseinuse"));
    // The number in brackets is the use count, here the one thread inside.
    EXPECT_TRUE(CLogCapture::Contains("Session inuseinuseinuseinuse in use; Do not delete (1)"));
    leave = true;
    // The join makes sure that Leave is done. The clock is not moved again, so the removal that
    // follows also shows that leaving does not renew the last access.
    page.join();
    CWebSession::CleanOldSessions(5);
    EXPECT_FALSE(Exists("inuseinuseinuseinuse"));
}

TEST_F(CWebSessionTest, HeldSessionIsNeverRemoved)
{
    CWebSession* session = Make("heldheldheldheldheld");
    // A hold protects without anyone having entered the session: neither an age of an hour nor an
    // explicit close removes it until the Release.
    session->Hold();
    g_nowMs += 3600 * 1000;
    CWebSession::CleanOldSessions(5);
    EXPECT_TRUE(Exists("heldheldheldheldheld"));
    EXPECT_FALSE(CWebSession::CloseSession(CString("heldheldheldheldheld")));
    EXPECT_TRUE(Exists("heldheldheldheldheld"));
    session->Release();
    EXPECT_TRUE(CWebSession::CloseSession(CString("heldheldheldheldheld")));
    EXPECT_FALSE(Exists("heldheldheldheldheld"));
}

TEST_F(CWebSessionTest, ConcurrentUsersOfOneSessionRunOneAfterTheOther)
{
    CWebSession* session = Make("waitwaitwaitwaitwait");
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<bool> firstIn{false};
    std::thread first([&] {
        session->Enter("HandleRequest");
        firstIn = true;
        // Records the highest number of threads inside at once. If Enter let the second thread in
        // during the 200 ms of sleep, inside would reach 2 and most would keep it.
        most = std::max(most.load(), ++inside);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --inside;
        session->Leave();
    });
    // The second thread starts once the first is inside, so it is the one that has to wait.
    while (!firstIn)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread second([&] {
        session->Enter("HandleRequest");
        most = std::max(most.load(), ++inside);
        --inside;
        session->Leave();
    });
    first.join();
    second.join();
    EXPECT_EQ(most.load(), 1);
    // The 2 counts the thread inside and the one waiting.
    EXPECT_TRUE(CLogCapture::Contains("Waiting session: HandleRequest,waitwaitwaitwaitwait,2"));
    EXPECT_EQ(session->GetUseCount(), 0);
}

TEST_F(CWebSessionTest, LastAccessInTheFutureCountsAsOld)
{
    CWebSession* session = Make("futurefuturefuturefu");
    // The age is minus one hour here. Were it not taken as old, a clock set back would keep such
    // sessions until the time had caught up.
    session->SetLastAccessMs(g_nowMs + 3600 * 1000);
    CWebSession::CleanOldSessions(5);
    EXPECT_FALSE(Exists("futurefuturefuturefu"));
}

TEST_F(CWebSessionTest, CountFollowsAddingAndRemoving)
{
    EXPECT_EQ(CWebSession::GetSessionCount(), 0u);
    Make("one1one1one1one1one1");
    Make("two2two2two2two2two2");
    EXPECT_EQ(CWebSession::GetSessionCount(), 2u);
    g_nowMs += 301 * 1000;
    CWebSession::CleanOldSessions(5);
    EXPECT_EQ(CWebSession::GetSessionCount(), 0u);
}

TEST_F(CWebSessionTest, CapEvictsTheOldestIdleSessionsFirst)
{
    CWebSession::SetMaxSessions(3);
    Make("old1old1old1old1old1");
    g_nowMs += 1000;
    CWebSession* busy = Make("busybusybusybusybusy");
    busy->Hold();
    g_nowMs += 1000;
    Make("new1new1new1new1new1");
    g_nowMs += 1000;
    // The fourth session against a cap of three, so one has to go. The others are 3, 2 and 1
    // seconds old, and the oldest is neither held nor entered.
    ASSERT_NE(Make("new2new2new2new2new2"), nullptr);
    EXPECT_EQ(CWebSession::GetSessionCount(), 3u);
    EXPECT_FALSE(Exists("old1old1old1old1old1"));
    EXPECT_TRUE(Exists("busybusybusybusybusy"));
    EXPECT_TRUE(Exists("new1new1new1new1new1"));
    busy->Release();
}

TEST_F(CWebSessionTest, CookielessFloodKeepsTheSessionsThatCameBack)
{
    Make("visitorvisitorvisito");
    // Being found again is what marks the visitor as having come back; the hold itself is given up
    // below, so it is not what protects the session in the flood.
    CWebSession* visitor = CWebSession::FindAndHold(CString("visitorvisitorvisito"));
    ASSERT_NE(visitor, nullptr);
    visitor->variables[CString("lap")] = CVariant(CString("42.117"));
    visitor->Release();
    // Another visitor that came back later, and one session that never did, older than both.
    g_nowMs += 1000;
    Make("secondsecondsecondse");
    CWebSession::FindAndHold(CString("secondsecondsecondse"))->Release();
    // The whole flood takes 10.5 s on the fake clock, far below the age limit, so what disappears
    // does so because of the cap.
    for (int i = 0; i < 10500; ++i)
    {
        g_nowMs += 1;
        char id[24];
        // Five letters and 15 digits give the 20 characters of an id; with the terminator that is
        // 21 of the 24 bytes.
        snprintf(id, sizeof id, "flood%015d", i);
        ASSERT_NE(Make(id), nullptr) << i;
    }
    EXPECT_LE(CWebSession::GetSessionCount(), CWebSession::kDefaultMaxSessions);
    ASSERT_TRUE(Exists("visitorvisitorvisito"));
    ASSERT_TRUE(Exists("secondsecondsecondse"));
    // The session must have survived with its contents, not merely have been made anew under the
    // same id.
    const CVariant* lap = CWebSession::Sessions().Find(CString("visitorvisitorvisito"))->variables.Find(CString("lap"));
    ASSERT_NE(lap, nullptr);
    EXPECT_EQ(std::string(lap->toString().c_str()), "42.117");
    // The oldest of the flood went first.
    EXPECT_FALSE(Exists("flood000000000000000"));
    EXPECT_TRUE(Exists("flood000000000010499"));
}

TEST_F(CWebSessionTest, SessionsThatCameBackGoOldestFirstOnceNoOtherIsLeft)
{
    CWebSession::SetMaxSessions(2);
    Make("old1old1old1old1old1");
    CWebSession::FindAndHold(CString("old1old1old1old1old1"))->Release();
    g_nowMs += 1000;
    Make("new1new1new1new1new1");
    CWebSession::FindAndHold(CString("new1new1new1new1new1"))->Release();
    g_nowMs += 1000;
    // Both sessions present have come back, so there is no better candidate and the older of the
    // two goes.
    ASSERT_NE(Make("new2new2new2new2new2"), nullptr);
    EXPECT_FALSE(Exists("old1old1old1old1old1"));
    EXPECT_TRUE(Exists("new1new1new1new1new1"));
    // The newcomer that never came back goes before the visitor, though it is younger.
    g_nowMs += 1000;
    ASSERT_NE(Make("new3new3new3new3new3"), nullptr);
    EXPECT_TRUE(Exists("new1new1new1new1new1"));
    EXPECT_FALSE(Exists("new2new2new2new2new2"));
}

TEST_F(CWebSessionTest, CapFullOfSessionsInUseRefusesANewOne)
{
    CWebSession::SetMaxSessions(2);
    Make("aaaa1aaaa1aaaa1aaaa1")->Hold();
    Make("bbbb1bbbb1bbbb1bbbb1")->Hold();
    // Nothing can be evicted, so Create returns null and leaves the two sessions alone. It is
    // called directly because there is nothing to release.
    EXPECT_EQ(CWebSession::Create(CString("cccc1cccc1cccc1cccc1")), nullptr);
    EXPECT_EQ(CWebSession::GetSessionCount(), 2u);
    CWebSession::Sessions().Find(CString("aaaa1aaaa1aaaa1aaaa1"))->Release();
    CWebSession::Sessions().Find(CString("bbbb1bbbb1bbbb1bbbb1"))->Release();
}

TEST_F(CWebSessionTest, CopyKeepsIdVariablesAndDatasetsOnly)
{
    CWebSession session(CString("copycopycopycopycopy"));
    session.variables[CString("a")] = CVariant(CString("1"));
    session.datasets[CString("d")] = CRows();
    // A value far from the fake time, so that a copied last access would show: the copy must carry
    // the current time instead.
    session.SetLastAccessMs(5);
    const CWebSession copy(session);
    EXPECT_EQ(copy.GetId(), CString("copycopycopycopycopy"));
    ASSERT_NE(copy.variables.Find(CString("a")), nullptr);
    EXPECT_NE(copy.datasets.Find(CString("d")), nullptr);
    EXPECT_EQ(copy.GetLastAccessMs(), g_nowMs.load());
    EXPECT_EQ(copy.GetHolds(), 0);
}

TEST_F(CWebSessionTest, NewVariableHoldsTheNumberZero)
{
    CWebSession session(CString("zerozerozerozerozero"));
    // Using a name that is not set yet creates the variable, and its type is number rather than
    // text.
    EXPECT_EQ(session.variables[CString("x")].GetType(), unsigned(CVariant::number));
}
} // namespace
