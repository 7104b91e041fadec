#include "common/base/CMutex.h"

#include "common/base/CString.h"
#include "tests/base/ChildEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

// The test binary doubles as the second process: started again with
// LW_MUTEX_CHILD set, it tries the named mutex before any test runs, writes
// '1' (taken) or '0' (refused) to the pipe named by LW_MUTEX_CHILD_FD, and then
// keeps the mutex until it is killed, or exits when refused.
namespace
{
struct ChildMode
{
    ChildMode()
    {
        const char* name = getenv("LW_MUTEX_CHILD");
        const char* fd = getenv("LW_MUTEX_CHILD_FD");
        if (!name || !fd)
            return;
        int out = atoi(fd);
        CMutex mutex(name);
        bool taken = mutex.Lock("child");
        char report = taken ? '1' : '0';
        if (write(out, &report, 1) != 1)
            _exit(2);
        close(out);
        if (!taken)
            _exit(1);
        for (;;)
            pause();
    }
} childMode;

class CMutexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_mutex_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("LAPWRIGHT_LOCK_DIR", m_dir.c_str(), 1);
    }

    void TearDown() override
    {
        for (const std::string& entry : Entries())
            unlink((m_dir + "/" + entry).c_str());
        rmdir(m_dir.c_str());
        unsetenv("LAPWRIGHT_LOCK_DIR");
    }

    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        if (DIR* dir = opendir(m_dir.c_str()))
        {
            while (dirent* entry = readdir(dir))
            {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.insert(name);
            }
            closedir(dir);
        }
        return names;
    }

    struct Child
    {
        pid_t pid = -1;
        int pipe = -1;
    };

    // Starts this binary again as a second process that tries the mutex.
    Child Spawn(const char* name)
    {
        int fds[2];
        Child child;
        if (::pipe(fds) != 0)
            return child;
        testenv::ChildEnvironment env;
        env.Set("LW_MUTEX_CHILD", name).Set("LW_MUTEX_CHILD_FD", std::to_string(fds[1]));
        char** envp = env.Data();
        char* argv[] = {const_cast<char*>("tests_base"), nullptr};
        child.pid = fork();
        if (child.pid == 0)
        {
            close(fds[0]);
            execve("/proc/self/exe", argv, envp);
            _exit(127);
        }
        close(fds[1]);
        child.pipe = fds[0];
        return child;
    }

    // The child's report: '1' taken, '0' refused, 0 when it died silently.
    static char Report(Child& child)
    {
        char report = 0;
        if (read(child.pipe, &report, 1) != 1)
            report = 0;
        close(child.pipe);
        child.pipe = -1;
        return report;
    }

    static int Reap(const Child& child)
    {
        int status = 0;
        waitpid(child.pid, &status, 0);
        return status;
    }

    std::string m_dir;
};

long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}
} // namespace

TEST_F(CMutexTest, SecondProcessIsRefusedUntilHolderIsKilled)
{
    const char* name = "lapwright_application";
    Child holder = Spawn(name);
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(Report(holder), '1');

    // Another process gives up after the one-second wait.
    auto start = std::chrono::steady_clock::now();
    Child second = Spawn(name);
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(Report(second), '0');
    EXPECT_GE(ElapsedMs(start), 1000);
    int status = Reap(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);

    // So does this process.
    CMutex mine(name);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mine.Lock("test"));
    long long waited = ElapsedMs(start);
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 10000);

    // A crashed holder leaves nothing behind that blocks the next start.
    kill(holder.pid, SIGKILL);
    status = Reap(holder);
    EXPECT_TRUE(WIFSIGNALED(status));
    Child third = Spawn(name);
    ASSERT_GT(third.pid, 0);
    EXPECT_EQ(Report(third), '1');
    kill(third.pid, SIGKILL);
    Reap(third);

    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(mine.Lock("test"));
    EXPECT_LT(ElapsedMs(start), 1000); // no wait for the time-out
}

TEST_F(CMutexTest, SecondMutexOfSameNameWaitsForUnlock)
{
    CMutex first("instance");
    CMutex second("instance");
    CMutex other("other instance");
    EXPECT_TRUE(first.Lock("first"));
    EXPECT_FALSE(second.Lock("second"));
    EXPECT_TRUE(other.Lock("other"));
    EXPECT_TRUE(first.Unlock());
    EXPECT_FALSE(first.Unlock());
    EXPECT_TRUE(second.Lock("second"));
}

TEST_F(CMutexTest, DestructionReleasesTheMutex)
{
    {
        CMutex first("guard");
        ASSERT_TRUE(first.Lock("first"));
    }
    CMutex second("guard");
    EXPECT_TRUE(second.Lock("second"));
}

TEST_F(CMutexTest, NamesStayInsideTheLockFolder)
{
    // Names that would climb out of the folder, name a folder, or differ only
    // in characters the file system cannot take must each get their own file
    // inside the lock folder.
    const char* names[] = {"../escape", "a/b", "a_b", "a%2Fb", "", ".", "..", "/etc/passwd", "Zeitnahme ü"};
    std::set<std::string> before = Entries();
    ASSERT_TRUE(before.empty());
    for (const char* name : names)
    {
        CMutex mutex(name);
        EXPECT_TRUE(mutex.Lock("test")) << name;
        std::set<std::string> after = Entries();
        EXPECT_EQ(after.size(), before.size() + 1) << name;
        for (const std::string& entry : after)
            EXPECT_EQ(entry.find('/'), std::string::npos);
        before = after;
    }
    struct stat info;
    EXPECT_NE(stat((m_dir + "/../escape.lock").c_str(), &info), 0);
}

TEST_F(CMutexTest, UnopenableFolderRefusesEveryLock)
{
    setenv("LAPWRIGHT_LOCK_DIR", (m_dir + "/missing").c_str(), 1);
    CMutex mutex("instance");
    EXPECT_FALSE(mutex.Lock("test"));
    EXPECT_FALSE(mutex.Unlock());
}

TEST_F(CMutexTest, PlantedSymbolicLinkIsNotFollowed)
{
    std::string target = m_dir + "/target";
    ASSERT_EQ(symlink(target.c_str(), (m_dir + "/planted.lock").c_str()), 0);
    CMutex mutex("planted");
    EXPECT_FALSE(mutex.Lock("test"));
    struct stat info;
    EXPECT_NE(lstat(target.c_str(), &info), 0);
}

// A lock file another user's run left in a shared sticky folder such as /tmp must not block this
// start: the kernel's protected_regular setting refuses to re-create such a file, so it has to be
// opened as it is.
TEST_F(CMutexTest, LocksAFileLeftByAnotherUserInASharedFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the lock file to another user";
    ASSERT_EQ(chmod(m_dir.c_str(), 01777), 0);
    const std::string path = m_dir + "/shared.lock";
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);

    CMutex mutex("shared");
    EXPECT_TRUE(mutex.Lock("test"));
}

// Every user must be able to open the file later, whatever the creator's umask.
TEST_F(CMutexTest, NewLockFileIsReadableByEveryone)
{
    const mode_t old = umask(077);
    {
        CMutex mutex("private");
        EXPECT_TRUE(mutex.Lock("test"));
    }
    umask(old);
    struct stat info;
    ASSERT_EQ(stat((m_dir + "/private.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}
