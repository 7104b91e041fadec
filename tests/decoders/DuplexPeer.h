#pragma once
// A peer program for the decoder tests that takes commands on its stdin and
// reports on its stdout: every line it writes is kept, and a test waits for the
// line it expects with a bound.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDuplexPeer
{
public:
    explicit CDuplexPeer(const std::vector<std::string>& command)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = fdopen(out[0], "r");
        m_reader = std::thread([this] { Read(); });
    }

    ~CDuplexPeer()
    {
        if (m_stdin >= 0)
        {
            Send("quit");
            close(m_stdin);
        }
        if (m_pid > 0)
        {
            // Up to 10 s to end by itself.
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 1000 && !ended; ++i)
            {
                ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
                if (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_stdout)
            fclose(m_stdout);
    }

    CDuplexPeer(const CDuplexPeer&) = delete;
    CDuplexPeer& operator=(const CDuplexPeer&) = delete;

    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        size_t done = 0;
        while (done < text.size())
        {
            const ssize_t n = write(m_stdin, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Sends a command and waits up to 30 s until the peer says it is done.
    bool Command(const std::string& line)
    {
        const std::string word = line.substr(0, line.find(' '));
        const int before = Count("DONE " + word);
        Send(line);
        return WaitForCount("DONE " + word, before + 1, 30000);
    }

    // The lines written so far that begin with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> found;
        for (const std::string& line : m_lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    int Count(const std::string& prefix) const { return static_cast<int>(Lines(prefix).size()); }

    // Waits up to ms until count lines begin with prefix.
    bool WaitForCount(const std::string& prefix, int count, int ms)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
            int n = 0;
            for (const std::string& line : m_lines)
                if (line.compare(0, prefix.size(), prefix) == 0)
                    ++n;
            return n >= count || m_ended;
        }) && CountLocked(prefix) >= count;
    }

    // Waits up to ms for the first line that begins with prefix; empty when none came.
    std::string WaitForLine(const std::string& prefix, int ms)
    {
        if (!WaitForCount(prefix, 1, ms))
            return std::string();
        return Lines(prefix).front();
    }

private:
    void Read()
    {
        char buffer[1 << 17];
        while (m_stdout && fgets(buffer, sizeof buffer, m_stdout))
        {
            std::string line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            std::lock_guard<std::mutex> hold(m_lock);
            m_lines.push_back(line);
            m_changed.notify_all();
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
        m_changed.notify_all();
    }

    int CountLocked(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& line : m_lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    FILE* m_stdout = nullptr;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};
