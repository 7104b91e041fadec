#pragma once
// A peer server run as a child process (Debian's python3, node, nginx) for the life of the
// object. The child prints its port on its first line (or the test gives it one); the object
// ends the child, and only it, when it goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace peers
{
class CPeerProcess
{
public:
    // argv[0] is the program's path. With readPort, waits up to 30 s for the first line.
    CPeerProcess(const std::vector<std::string>& argv, bool readPort = true)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        // Made before the fork: the child of a process with threads must not allocate.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        if (readPort)
            port = std::atoi(ReadLine(30000).c_str());
    }

    ~CPeerProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }

    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // The next line the child prints, without its end; empty after the time-out.
    std::string ReadLine(int ms)
    {
        std::string line;
        for (;;)
        {
            const size_t lf = m_pending.find('\n');
            if (lf != std::string::npos)
            {
                line = m_pending.substr(0, lf);
                m_pending.erase(0, lf + 1);
                return line;
            }
            pollfd p = {m_out, POLLIN, 0};
            if (m_out < 0 || poll(&p, 1, ms) <= 0)
                return line;
            char buffer[4096];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return line;
            m_pending.append(buffer, size_t(n));
        }
    }

    int port = 0;

private:
    int m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};
} // namespace peers
