#pragma once
// Many WebSocket upgrades from one source address that then say nothing: they read what the
// server sends and never answer, the client a server must not let take it over. Also the
// descriptor limit such a crowd needs and a plain GET from another loopback address.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace silentws
{
// Raises the soft limit of open descriptors to at least need (up to the hard limit); false when
// the hard limit is below it.
inline bool EnsureDescriptors(rlim_t need, std::string& why)
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        why = "getrlimit failed";
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need)
    {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < need)
        {
            why = "open-file limit " + std::to_string(limit.rlim_max) + " (hard) is below the " +
                  std::to_string(need) + " this test needs";
            return false;
        }
        limit.rlim_cur = need;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        {
            why = "setrlimit failed";
            return false;
        }
    }
    return true;
}

// A non-blocking TCP socket from the source address (e.g. "127.0.0.2") to 127.0.0.1:port;
// -1 when it could not be started.
inline int ConnectFrom(const char* source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS))
    {
        close(fd);
        return -1;
    }
    return fd;
}

struct SClient
{
    int fd = -1;
    bool sent = false;
    bool closed = false;
    std::string rx;
    // The status of the answer's head once it has come ("101", "503"), else empty.
    std::string status;
};

class CCrowd
{
public:
    ~CCrowd() { CloseAll(); }

    // Starts count upgrades of target from source; false when a socket could not be made.
    bool Open(const char* source, int port, const std::string& target, unsigned count)
    {
        request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        for (unsigned i = 0; i < count; ++i)
        {
            SClient client;
            client.fd = ConnectFrom(source, port);
            if (client.fd < 0)
                return false;
            clients.push_back(client);
        }
        return true;
    }

    // Sends the requests and reads whatever comes for at most ms, until every client has its
    // answer's head or is closed.
    void Pump(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
        {
            if (Pending() == 0)
                return;
            Step(20);
        }
    }

    // Reads what comes for ms (pings, close frames); a client whose peer closed is marked.
    void Listen(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            Step(20);
    }

    // Clients without an answer's head that are still open.
    unsigned Pending() const
    {
        unsigned n = 0;
        for (const SClient& c : clients)
            if (c.status.empty() && !c.closed)
                ++n;
        return n;
    }

    unsigned WithStatus(const std::string& status) const
    {
        unsigned n = 0;
        for (const SClient& c : clients)
            if (c.status == status)
                ++n;
        return n;
    }

    // Upgraded clients whose connection the server has closed.
    unsigned UpgradedAndClosed() const
    {
        unsigned n = 0;
        for (const SClient& c : clients)
            if (c.status == "101" && c.closed)
                ++n;
        return n;
    }

    void CloseAll()
    {
        for (SClient& c : clients)
            if (c.fd >= 0)
            {
                close(c.fd);
                c.fd = -1;
            }
    }

    std::vector<SClient> clients;

private:
    void Step(int ms)
    {
        std::vector<pollfd> fds;
        std::vector<SClient*> owners;
        for (SClient& c : clients)
            if (!c.closed && c.fd >= 0)
            {
                fds.push_back(pollfd{c.fd, short(c.sent ? POLLIN : (POLLIN | POLLOUT)), 0});
                owners.push_back(&c);
            }
        if (fds.empty() || poll(fds.data(), fds.size(), ms) <= 0)
            return;
        for (size_t i = 0; i < fds.size(); ++i)
        {
            SClient& c = *owners[i];
            if (!c.sent && (fds[i].revents & POLLOUT))
            {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0 && write(c.fd, request.data(), request.size()) == ssize_t(request.size()))
                    c.sent = true;
                else if (error != 0)
                    c.closed = true;
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            {
                char buffer[4096];
                const ssize_t r = read(c.fd, buffer, sizeof buffer);
                if (r <= 0)
                {
                    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        c.closed = true;
                    continue;
                }
                c.rx.append(buffer, size_t(r));
                if (c.status.empty() && c.rx.find("\r\n\r\n") != std::string::npos && c.rx.size() >= 12 &&
                    c.rx.rfind("HTTP/1.1 ", 0) == 0)
                    c.status = c.rx.substr(9, 3);
            }
        }
    }

    std::string request;
};

// A GET of target on a blocking socket from the source address: the answer's status ("200",
// "503"), or empty when none came within ms.
inline std::string GetFrom(const char* source, int port, const std::string& target, int ms, std::string* body = nullptr)
{
    const int fd = ConnectFrom(source, port);
    if (fd < 0)
        return std::string();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    std::string rx;
    bool sent = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
    {
        pollfd p = {fd, short(sent ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        if (!sent)
        {
            if (write(fd, request.data(), request.size()) != ssize_t(request.size()))
                break;
            sent = true;
            continue;
        }
        char buffer[4096];
        const ssize_t r = read(fd, buffer, sizeof buffer);
        if (r <= 0)
            break;
        rx.append(buffer, size_t(r));
    }
    close(fd);
    const size_t head = rx.find("\r\n\r\n");
    if (rx.rfind("HTTP/1.1 ", 0) != 0 || head == std::string::npos)
        return std::string();
    if (body)
        *body = rx.substr(head + 4);
    return rx.substr(9, 3);
}
} // namespace silentws
