#pragma once
// The schedule fetcher's peer in the display tests: schedule_server.py, a small HTTP server on
// 127.0.0.1 that answers every request with the reply in its folder and records what it was
// asked there; and the polling wait the tests put on it.

#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace monitortest
{

// Polls the condition every 5 ms for up to ms. With events the GUI's events run between the
// polls; without, they do not (for what runs on a thread of its own).
inline bool WaitUntil(const std::function<bool()>& condition, int ms, bool events)
{
    const long long until = MonotonicMs() + ms;
    while (!condition())
    {
        if (MonotonicMs() > until)
            return false;
        if (events)
            QTest::qWait(5);
        else
            usleep(5000);
    }
    return true;
}

// The text put in place whole: a reader sees the old file or the new one, never a part.
inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path + ".tmp") << text;
    rename((path + ".tmp").c_str(), path.c_str());
}

class CScheduleServer
{
public:
    // Starts the server in the folder (made here) with "{}" as its reply, and waits for its port.
    void Start(const std::string& at, bool events)
    {
        folder = at;
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        Reply("{}");
        const std::string started =
            RunCommand("/usr/bin/python3 " +
                       ShellQuote(std::string(LW_SOURCE_DIR) + "/tests/display/data/schedule_server.py") +
                       " " + ShellQuote(folder) + " >/dev/null 2>&1 & echo $!");
        pid = atoi(started.c_str());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return access((folder + "/port").c_str(), R_OK) == 0; }, 15000, events));
        port = atoi(FileText(folder + "/port").c_str());
    }

    void Stop()
    {
        if (pid > 0)
            kill(pid, SIGTERM);
        pid = 0;
    }

    void Reply(const std::string& body) const { WriteFile(folder + "/reply", body); }
    // What it was asked, a line a request: the target, a tab and the Cookie header.
    std::string RequestLog() const { return FileText(folder + "/requests.log"); }

    std::string folder;
    int pid = 0;
    int port = 0;
};

} // namespace monitortest
