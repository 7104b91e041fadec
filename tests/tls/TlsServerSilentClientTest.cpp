// Clients that connect and never send a byte: they hold up neither the listener nor a real
// client's handshake, the handshake deadline closes each of them, and afterwards the server's
// threads, sockets and memory are back where they were.

#include "tests/base/SocketPeers.h"
#include "tests/tls/TlsServerKit.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes in use (its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <chrono>
#include <vector>

namespace
{
size_t HeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What the server sent on the connection until it closed it; false when it is still open after
// ms (what came so far in out).
bool ReadUntilClosed(int fd, std::string& out, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[256];
    for (;;)
    {
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0)
            return true;
        out.append(buffer, size_t(r));
    }
}

bool StillOpen(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// A shorter server handshake deadline for one test.
struct SDeadline
{
    explicit SDeadline(int ms) { CSecureSocket::SetServerHandshakeDeadline(ms); }
    ~SDeadline() { CSecureSocket::SetServerHandshakeDeadline(CSecureSocket::kServerHandshakeDeadline); }
};
} // namespace

TEST(TlsServerSilentClientTest, FiftySilentClientsDoNotDelayARealOneAndTheDeadlineClosesThem)
{
    const int silentCount = 50;
    const SDeadline deadline(8000);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    // A first connection outside the measure: what a server makes once (the ticket key, the
    // certificate kit, the credentials' key copies) is there before the baseline.
    {
        CTestTlsServer warm(credentials.get());
        ASSERT_TRUE(warm.Start());
        ASSERT_TRUE(OpensslClient(warm.Port(), "-tls1_3").find("version=5") != std::string::npos);
        ASSERT_TRUE(warm.WaitForConnections(1));
    }
    const int threads = peers::ThreadsOfProcess();
    const int sockets = CSocket::GetOpenSocketCount();
    const size_t heap = HeapBytes();
    {
        CTestTlsServer server(credentials.get());
        ASSERT_TRUE(server.Start());
        std::vector<int> silent;
        for (int k = 0; k < silentCount; ++k)
        {
            const int fd = peers::ConnectLoopback(server.Port());
            ASSERT_GE(fd, 0);
            silent.push_back(fd);
        }
        // Every silent connection is accepted and waits in its handshake.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.Accepted() < silentCount && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.Accepted(), silentCount);

        // A real client gets its page while all of them still wait.
        const std::string page = OpensslClient(server.Port(), "-tls1_3");
        EXPECT_NE(page.find("version=5 suite="), std::string::npos) << page;
        int open = 0;
        for (int fd : silent)
            open += StillOpen(fd) ? 1 : 0;
        EXPECT_EQ(open, silentCount);
        ASSERT_TRUE(server.WaitForConnections(1));
        EXPECT_TRUE(server.Connections()[0].handshake);

        // The deadline ends each of them: at most an alert record, then the end of the stream.
        for (int fd : silent)
        {
            std::string sent;
            EXPECT_TRUE(ReadUntilClosed(fd, sent, 40000));
            EXPECT_TRUE(sent.empty() || (sent.size() == 7 && sent[0] == 21)) << sent.size();
            close(fd);
        }
        ASSERT_TRUE(server.WaitForConnections(silentCount + 1));
        for (const SServerConnection& connection : server.Connections())
            if (connection.received.empty())
                EXPECT_FALSE(connection.handshake);
    }
    // Threads, sockets and memory are back to the baseline (the memory within what the log and
    // the allocator keep).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (peers::ThreadsOfProcess() > threads && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peers::ThreadsOfProcess(), threads);
    EXPECT_EQ(CSocket::GetOpenSocketCount(), sockets);
    EXPECT_LT(HeapBytes(), heap + 256 * 1024) << "before " << heap << ", after " << HeapBytes();
}
