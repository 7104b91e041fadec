#include "common/base/CThread.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Collects the lines of a global logger made for the test; the file goes
// to a temporary folder.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

void Collect(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.push_back(line);
}

// Polls until the condition holds, at most the given seconds; generous, as
// the body runs on a thread of its own and a loaded machine may be slow to
// schedule it.
template <class F> bool WaitUntil(F condition, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/lw_thread_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_dir = folder;
        {
            std::lock_guard<std::mutex> guard(g_linesLock);
            g_lines.clear();
        }
        m_logger = new CLogger(CString((m_dir + "/TEST").c_str()), &Collect, true, false);
        SetGlobalLogger(m_logger);
    }
    void TearDown() override
    {
        SetGlobalLogger(nullptr);
        delete m_logger;
        SetLineCallback(nullptr);
        SetLoggingEnabled(false);
        std::string command = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static bool Logged(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        for (const std::string& line : g_lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::string m_dir;
    CLogger* m_logger = nullptr;
};

class CLoopThread : public CThread
{
public:
    CLoopThread() : CThread(CString("loop")) {}
    ~CLoopThread() override { Stop(); }
    std::atomic<int> rounds{0};
    std::atomic<int> bodies{0};
    std::atomic<bool> sawKeepRunning{false};

protected:
    // Start(true) returns just before run() is called, so tests wait for
    // bodies to see the body begin; what it saw is stored first.
    void run() override
    {
        sawKeepRunning = KeepRunning();
        ++bodies;
        while (KeepRunning())
        {
            ++rounds;
            WaitForStop(5);
        }
    }
};

// A body that ends by itself.
class COnceThread : public CThread
{
public:
    explicit COnceThread(int mode) : CThread(CString("once")), m_mode(mode) {}
    ~COnceThread() override { Stop(); }

protected:
    void run() override
    {
        if (m_mode == 1)
            throw 7;
        if (m_mode == 2)
            throw std::runtime_error("broken record");
        if (m_mode == 3)
            throw 'x';
    }

private:
    int m_mode;
};

// A body blocked in poll() on its own descriptor and the stop event.
class CBlockedThread : public CThread
{
public:
    CBlockedThread() : CThread(CString("blocked"))
    {
        if (pipe(m_pipe) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~CBlockedThread() override
    {
        Stop();
        close(m_pipe[0]);
        close(m_pipe[1]);
    }
    std::atomic<bool> woke{false};
    std::atomic<bool> waiting{false};

protected:
    void run() override
    {
        while (KeepRunning())
        {
            waiting = true;
            struct pollfd fds[2] = {{m_pipe[0], POLLIN, 0}, {GetStopEvent(), POLLIN, 0}};
            poll(fds, 2, -1); // no time-out: only the stop event ends the wait
            if (fds[1].revents & POLLIN)
                woke = true;
        }
    }

private:
    int m_pipe[2];
};

} // namespace

TEST_F(CThreadTest, NewObjectIsIdleAndCounted)
{
    int before = CThread::GetThreadCount();
    {
        CLoopThread t;
        EXPECT_EQ(t.GetStackSize(), 1048560u);
        EXPECT_EQ(t.GetHandle(), -1);
        EXPECT_FALSE(t.IsRunning());
        EXPECT_TRUE(t.Validate());
        EXPECT_EQ(CThread::GetThreadCount(), before + 1);
        // Stop on an idle object returns at once.
        EXPECT_TRUE(t.Stop());
    }
    EXPECT_EQ(CThread::GetThreadCount(), before);
}

TEST_F(CThreadTest, ConcurrentStartWaitsForTheBodyAndStopJoins)
{
    CLoopThread t;
    ASSERT_TRUE(t.Start(true));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(WaitUntil([&] { return t.bodies == 1; }));
    EXPECT_NE(t.GetHandle(), -1);
    // Starting a running thread starts nothing.
    EXPECT_TRUE(t.Start(false));
    EXPECT_TRUE(Logged("Thread already running"));
    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetHandle(), -1);
    EXPECT_EQ(t.bodies, 1);

    EXPECT_TRUE(Logged("Start(loop, wait=true) - IN"));
    EXPECT_TRUE(Logged("loop: New thread handle="));
    EXPECT_TRUE(Logged("loop: Running ("));
    EXPECT_TRUE(Logged("loop: Waiting to stop ("));
    EXPECT_TRUE(Logged("loop: Join ("));
    EXPECT_TRUE(Logged("Start(loop, wait=true) - OUT"));
}

TEST_F(CThreadTest, ConcurrentStartWithoutWaitThenStopAtOnce)
{
    // A stop that comes before the body has begun still ends it.
    for (int i = 0; i < 20; i++)
    {
        CLoopThread t;
        ASSERT_TRUE(t.Start(false));
        EXPECT_TRUE(t.Stop());
        EXPECT_FALSE(t.IsRunning());
    }
}

TEST_F(CThreadTest, ConcurrentBodyThatEndsLeavesTheObjectFinished)
{
    COnceThread t(0);
    ASSERT_TRUE(t.Start(true));
    while (t.IsRunning())
        usleep(1000);
    EXPECT_NE(t.GetHandle(), -1); // still held until Stop or the next Start
    EXPECT_TRUE(t.Stop());
    EXPECT_EQ(t.GetHandle(), -1);
    EXPECT_FALSE(Logged("once: Waiting to stop"));
}

TEST_F(CThreadTest, ConcurrentExceptionsFromTheBodyAreLogged)
{
    struct SCase
    {
        int mode;
        const char* line;
    };
    const SCase cases[] = {
        {1, "ERROR: Exception 7"},
        {2, "ERROR: Exception broken record"},
        {3, "ERROR: Exception (unknown)"},
    };
    for (const SCase& c : cases)
    {
        COnceThread t(c.mode);
        ASSERT_TRUE(t.Start(true));
        while (t.IsRunning())
            usleep(1000);
        EXPECT_TRUE(t.Stop());
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
}

TEST_F(CThreadTest, ConcurrentRestartAfterAStopRequestRunsAgain)
{
    CLoopThread t;
    ASSERT_TRUE(t.Start(true));
    t.Stop();
    t.RequestStop();
    EXPECT_FALSE(t.KeepRunning());
    t.sawKeepRunning = false;
    // The new body forgets the old request.
    ASSERT_TRUE(t.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return t.bodies == 2; }));
    EXPECT_TRUE(t.sawKeepRunning);
    EXPECT_TRUE(t.IsRunning());
    t.Stop();
}

TEST_F(CThreadTest, ConcurrentStopEventWakesABlockedBody)
{
    CBlockedThread t;
    ASSERT_TRUE(t.Start(true));
    // A stop that came before the loop would end the body without a wait.
    ASSERT_TRUE(WaitUntil([&] { return t.waiting.load(); }));
    EXPECT_TRUE(t.Stop());
    EXPECT_TRUE(t.woke);
    EXPECT_FALSE(t.IsRunning());
}

TEST_F(CThreadTest, ConcurrentManyThreadsCountedWhileAlive)
{
    int before = CThread::GetThreadCount();
    {
        std::vector<CLoopThread*> threads;
        for (int i = 0; i < 8; i++)
        {
            threads.push_back(new CLoopThread);
            ASSERT_TRUE(threads.back()->Start(i % 2 == 0));
        }
        EXPECT_EQ(CThread::GetThreadCount(), before + 8);
        for (CLoopThread* t : threads)
            delete t;
    }
    EXPECT_EQ(CThread::GetThreadCount(), before);
}
