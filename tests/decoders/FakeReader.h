#pragma once
// A fake reader script run as a child process: orders go to its stdin, its
// report lines ("PORT n", "CONNECTED", "RX hex", "DONE order", ...) are
// collected from its stdout by a thread of their own. Waits are bounded.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Waits up to ms (15 s by default) for the condition.
template <class F> bool WaitUntil(F condition, int ms = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class CFakeReaderProcess
{
public:
    CFakeReaderProcess(const std::string& script, const std::vector<std::string>& arguments)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        // Made before the fork: the child of a process with threads (the other fakes' readers)
        // must not allocate, or it may wait forever on a lock another thread held.
        std::vector<std::string> copies = {"/usr/bin/python3", script};
        copies.insert(copies.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_thread = std::thread([this] { Collect(); });
    }
    ~CFakeReaderProcess()
    {
        Order("quit");
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0)
        {
            for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_out >= 0)
            close(m_out);
    }
    CFakeReaderProcess(const CFakeReaderProcess&) = delete;
    CFakeReaderProcess& operator=(const CFakeReaderProcess&) = delete;

    void Order(const std::string& line)
    {
        const std::string text = line + "\n";
        if (m_in >= 0)
            (void)!write(m_in, text.data(), text.size());
    }
    // Sends an order and waits until the fake has carried it out.
    bool Do(const std::string& line)
    {
        const std::string word = "DONE " + line.substr(0, line.find(' '));
        const int before = Count(word);
        Order(line);
        if (WaitUntil([&] { return Count(word) > before; }))
            return true;
        // What the fake said and whether it still runs, for the failure's report.
        // WNOWAIT leaves an ended child to the destructor's wait.
        siginfo_t info{};
        const bool ended = m_pid <= 0 || waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                           info.si_pid == m_pid;
        std::cerr << "The fake reader did not carry out \"" << line << "\" ("
                  << (ended ? "it has ended" : "it runs") << "); its lines:\n";
        for (const std::string& said : Lines())
            std::cerr << "  " << said << "\n";
        return false;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    int Count(const std::string& line)
    {
        const std::vector<std::string> lines = Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Every frame received, whole, in hex.
    std::vector<std::string> Frames()
    {
        std::vector<std::string> frames;
        for (const std::string& line : Lines())
        {
            if (line.rfind("RX ", 0) == 0)
                frames.push_back(line.substr(3));
        }
        return frames;
    }
    int Port()
    {
        WaitUntil([&] { return !Lines().empty(); });
        const std::vector<std::string> lines = Lines();
        return !lines.empty() && lines[0].rfind("PORT ", 0) == 0 ? std::stoi(lines[0].substr(5)) : 0;
    }

private:
    void Collect()
    {
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos)
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
