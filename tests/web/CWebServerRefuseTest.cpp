// The handler cap's refusal on the accept thread: a plain connection gets its 503, a secure one
// is closed unanswered, since answering it would need a handshake there first.

#include "common/base/CSocket.h"
#include "common/web/CWebServer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace
{
// One end of a connected pair; reports itself as secure when asked to, and counts its writes.
class CPairEnd : public CSocket
{
public:
    CPairEnd(int fd, bool secure) : CSocket(fd, 0), m_secure(secure) {}
    bool IsSecure() override { return m_secure; }
    int SendBytes(const char* data, int n) override
    {
        ++writes;
        return CSocket::SendBytes(data, n);
    }
    using CSocket::SendBytes;
    int writes = 0;

private:
    bool m_secure;
};

// What the other end receives until the connection ends.
std::string Received(int fd)
{
    std::string all;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0)
    {
        const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0)
            break;
        all.append(buffer, size_t(r));
    }
    return all;
}
} // namespace

TEST(CWebServerRefuseTest, PlainConnectionGetsBusy)
{
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    {
        CPairEnd accepted(fds[0], false);
        CWebServer::Refuse(&accepted);
    }
    EXPECT_EQ(0u, Received(fds[1]).find("HTTP/1.1 503 Service Unavailable\r\n"));
    close(fds[1]);
}

TEST(CWebServerRefuseTest, SecureConnectionIsClosedUnanswered)
{
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    CPairEnd accepted(fds[0], true);
    CWebServer::Refuse(&accepted);
    EXPECT_EQ(0, accepted.writes);
    EXPECT_FALSE(accepted.GetStatus());
    EXPECT_EQ("", Received(fds[1]));
    close(fds[1]);
}
