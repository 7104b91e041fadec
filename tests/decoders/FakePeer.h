#pragma once
// Helpers of the decoder tests: a peer script run with Debian's python3 whose
// stdout the test reads line by line, and a pseudo-terminal pair made by socat.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Runs a command through the shell; its stdout is read with Line.
class CPeerProcess
{
public:
    explicit CPeerProcess(const std::string& command) : m_file(popen(command.c_str(), "r")) {}
    ~CPeerProcess()
    {
        if (m_file)
            pclose(m_file);
    }
    // The next line without its end; false at the end of the output.
    bool Line(std::string& line)
    {
        line.clear();
        if (!m_file)
            return false;
        char buffer[4096];
        if (!fgets(buffer, sizeof buffer, m_file))
            return false;
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return true;
    }

private:
    FILE* m_file;
};

// Two linked pseudo-terminals, raw and without echo, reached through two links.
class CPtyPair
{
public:
    CPtyPair()
    {
        char pattern[] = "/tmp/lw_pty_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        a = m_dir + "/a";
        b = m_dir + "/b";
        Launch();
    }
    ~CPtyPair()
    {
        Kill();
        rmdir(m_dir.c_str());
    }
    // Ends socat, which hangs up both terminals, and removes the links.
    void Kill()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        unlink(a.c_str());
        unlink(b.c_str());
    }
    // A new pair behind the same links.
    void Launch()
    {
        // Made before the fork: the child of a process with threads must not allocate.
        const std::string first = "pty,raw,echo=0,link=" + a;
        const std::string second = "pty,raw,echo=0,link=" + b;
        m_pid = fork();
        if (m_pid == 0)
        {
            execl("/usr/bin/socat", "socat", first.c_str(), second.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up to 10 s for both links to appear.
        for (int i = 0; i < 1000 && !Ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool Ready() const
    {
        struct stat info;
        return stat(a.c_str(), &info) == 0 && stat(b.c_str(), &info) == 0;
    }

    std::string a;
    std::string b;

private:
    std::string m_dir;
    pid_t m_pid;
};
