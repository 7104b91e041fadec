#pragma once
// A test host program run as a child process for the life of the object: the test writes
// command lines to its standard input, and a reader thread keeps every line it prints, so a
// test can wait for a line without a fixed sleep. The object ends the child, and only it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHostProcess
{
public:
    explicit CHostProcess(const std::vector<std::string>& argv)
    {
        // A host that has ended must fail the test that writes to it with a message, not end the
        // whole test binary with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        // Made before the fork: the child of a process with threads must not allocate.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_reader = std::thread([this] { Read(); });
    }

    ~CHostProcess()
    {
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_out >= 0)
            close(m_out);
    }

    CHostProcess(const CHostProcess&) = delete;
    CHostProcess& operator=(const CHostProcess&) = delete;

    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        if (m_in >= 0 && write(m_in, text.data(), text.size()) != ssize_t(text.size()))
            return;
    }

    // The first line from index from on that contains the text, waiting up to ms; empty when
    // none came. from is moved past the line found.
    std::string WaitFor(const std::string& text, size_t& from, int ms = 15000)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            for (; from < m_lines.size(); ++from)
                if (m_lines[from].find(text) != std::string::npos)
                    return m_lines[from++];
            if (m_ended || m_cv.wait_until(hold, until) == std::cv_status::timeout)
            {
                for (; from < m_lines.size(); ++from)
                    if (m_lines[from].find(text) != std::string::npos)
                        return m_lines[from++];
                return std::string();
            }
        }
    }

    std::string WaitFor(const std::string& text, int ms = 15000)
    {
        size_t from = 0;
        return WaitFor(text, from, ms);
    }

    // Every line so far that contains the text.
    std::vector<std::string> Lines(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> found;
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

    size_t LineCount()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines.size();
    }

private:
    void Read()
    {
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, size_t(n));
            size_t lf;
            std::lock_guard<std::mutex> hold(m_lock);
            while ((lf = pending.find('\n')) != std::string::npos)
            {
                m_lines.push_back(pending.substr(0, lf));
                pending.erase(0, lf + 1);
            }
            m_cv.notify_all();
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
        m_cv.notify_all();
    }

    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    bool m_ended = false;
    std::thread m_reader;
};
