#pragma once
// The test's end of a pseudo-terminal pair: writes bytes, collects what the driver sends, and
// helpers of the serial decoder tests (the fake's hex lines, bounded waits).

#include "tests/decoders/FakePeer.h"

#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>

class CPtyEnd
{
public:
    explicit CPtyEnd(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~CPtyEnd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CPtyEnd(const CPtyEnd&) = delete;
    CPtyEnd& operator=(const CPtyEnd&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const std::string& bytes)
    {
        size_t done = 0;
        for (int tries = 0; m_fd >= 0 && done < bytes.size() && tries < 1000; ++tries)
        {
            const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done == bytes.size();
    }
    // Collects received bytes until they hold text, up to 10 s; the bytes after it stay.
    bool ReadUntil(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            const size_t at = m_received.find(text);
            if (at != std::string::npos)
            {
                m_received.erase(0, at + text.size());
                return true;
            }
            if (m_fd < 0 || std::chrono::steady_clock::now() > end)
                return false;
            pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN))
            {
                char buffer[256];
                const ssize_t n = read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    m_received.append(buffer, static_cast<size_t>(n));
            }
        }
    }

private:
    int m_fd;
    std::string m_received;
};

// Waits up to 10 s for the condition.
template <class F> bool WaitFor(F condition, int seconds = 10)
{
    for (int i = 0; i < seconds * 100; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The bytes of the fake's hex lines.
inline std::string FakeBytes(const std::string& command)
{
    CPeerProcess fake(command);
    std::string out, line;
    while (fake.Line(line))
    {
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            out += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return out;
}
