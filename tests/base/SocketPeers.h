#pragma once
// Test peers written with plain POSIX calls, independent of the classes under test, and a
// capture of what the global logger writes. 127.0.0.1 only.

#include "common/base/CLogger.h"

#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers
{
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Polls the condition every 5 ms up to the limit; true once it holds.
template <class F> bool WaitFor(F condition, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!condition())
    {
        if (SecondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::vector<unsigned char> Pattern(size_t n, unsigned seed = 1)
{
    std::vector<unsigned char> bytes(n);
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

// A listening socket on 127.0.0.1; port 0 takes a free one.
inline int ListenLoopback(int port, int backlog = 16)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

inline int PortOf(int fd)
{
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port of 127.0.0.1 that refuses connections for the rest of the process: bound, never
// listening, and held, so that no listener of another test takes it in the meantime (a port
// only closed may be handed out again at once).
inline int HeldClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    return PortOf(fd);
}

// The threads the process runs now.
inline int ThreadsOfProcess()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

// A blocking client connection to 127.0.0.1.
inline int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0)
    {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

inline bool SendText(int fd, const std::string& text)
{
    return SendAll(fd, text.data(), text.size());
}

// Reads exactly n bytes, or fewer when the peer closes or nothing comes for the time-out.
inline std::vector<unsigned char> ReceiveAll(int fd, size_t n, int timeOutMs = 5000)
{
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    while (bytes.size() < n)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeOutMs) <= 0)
            break;
        ssize_t r = recv(fd, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
        if (r <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + r);
    }
    return bytes;
}

// Sends the request on a new connection and reads until the server closes it or the bound
// passes.
inline std::string ExchangeUntilClosed(int port, const std::string& request, double seconds)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return "<no connection>";
    SendText(fd, request);
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    char buffer[4096];
    while (SecondsSince(start) < seconds)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0)
            break;
        reply.append(buffer, size_t(r));
    }
    close(fd);
    return reply;
}

// Accepts connections on 127.0.0.1 and runs a handler for each on a thread of its own. Can stop
// listening and start again on the same port (a server that goes away and comes back).
class Server
{
public:
    typedef void (*Handler)(int fd, Server& server);

    explicit Server(Handler handler, int port = 0) : m_handler(handler)
    {
        m_listener = ListenLoopback(port);
        m_port = m_listener >= 0 ? PortOf(m_listener) : 0;
        if (m_listener >= 0)
            m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~Server() { Stop(); }

    int Port() const { return m_port; }
    bool Listening() const { return m_listener >= 0; }
    int Accepted() const { return m_accepted.load(); }

    // Stops listening and closes every connection.
    void Stop()
    {
        m_stopping = true;
        if (m_listener >= 0)
            shutdown(m_listener, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_connections)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_handlers)
            t.join();
        m_handlers.clear();
        for (int fd : m_connections)
            close(fd);
        m_connections.clear();
    }

    bool Restart()
    {
        Stop();
        m_stopping = false;
        m_listener = ListenLoopback(m_port);
        if (m_listener < 0)
            return false;
        m_acceptor = std::thread([this] { AcceptLoop(); });
        return true;
    }

    bool Stopping() const { return m_stopping.load(); }

private:
    void AcceptLoop()
    {
        while (!m_stopping)
        {
            pollfd p = {m_listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_accepted;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.push_back(fd);
            m_handlers.emplace_back([this, fd] { m_handler(fd, *this); });
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_handlers;
};

// Sends back whatever comes until the peer closes.
inline void Echo(int fd, Server&)
{
    char buffer[65536];
    for (;;)
    {
        ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0 || !SendAll(fd, buffer, static_cast<size_t>(r)))
            break;
    }
    shutdown(fd, SHUT_WR);
}

// Takes nothing and sends nothing until the server stops.
inline void Silent(int fd, Server& server)
{
    while (!server.Stopping())
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0)
        {
            char buffer[4096];
            if (recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
    }
}

// Every line that reached the global logger, without time, thread and indentation.
class LogCapture : public ::testing::Test
{
protected:
    void SetUp() override { m_capture.reset(new CLogCapture); }
    void TearDown() override { m_capture.reset(); }

    static std::vector<std::string> Texts() { return CLogCapture::Texts(); }
    static void ClearTexts() { CLogCapture::ClearTexts(); }

    static int CountOf(const std::string& text)
    {
        std::vector<std::string> lines = Texts();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    static bool Logged(const std::string& text) { return CountOf(text) > 0; }

    static bool LoggedStartingWith(const std::string& start)
    {
        std::vector<std::string> lines = Texts();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.compare(0, start.size(), start) == 0; });
    }

    // Position of the first line equal to text at or after from, -1 when there is none.
    static int IndexOf(const std::string& text, int from = 0)
    {
        std::vector<std::string> lines = Texts();
        for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
            if (lines[i] == text)
                return static_cast<int>(i);
        return -1;
    }

private:
    std::unique_ptr<CLogCapture> m_capture;
};
} // namespace peers
