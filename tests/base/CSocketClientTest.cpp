#include "common/base/CSocketClient.h"

#include "common/base/CByteArray.h"
#include "common/base/CSocket.h"

#include "SocketPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace peers;

namespace
{
const CString kLoopback("127.0.0.1");

// Every test here runs the client's own thread beside the test's.
class CSocketClientConcurrentTest : public LogCapture
{
protected:
    void TearDown() override
    {
        CSocket::SetLogLevel(0);
        CSocketClient::SetHexDumps(false);
        CSocket::SetSecureSocketFactory(nullptr);
        LogCapture::TearDown();
    }

    // Plain connection, no idle time-out, polling every 10 ms, waiting for the connection.
    static bool OpenPlain(CSocketClient& client, int port, unsigned logLevel = 0, bool reconnect = false,
                          unsigned idle = 0)
    {
        return client.Open(kLoopback, port, false, nullptr, idle, logLevel, reconnect, 10, true, 4);
    }

    static std::string Take(CStream& stream)
    {
        CByteArray bytes;
        stream.ReadAndClear(bytes, 0);
        return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
    }
};

void Ticker(int fd, Server& server)
{
    while (!server.Stopping() && SendText(fd, "tick\n"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Waits for one byte, then sends until the connection breaks.
void Flood(int fd, Server& server)
{
    char go = 0;
    if (recv(fd, &go, 1, 0) != 1)
        return;
    const std::string block(65536, 'f');
    while (!server.Stopping() && SendText(fd, block))
    {
    }
}

void EndlessLine(int fd, Server& server)
{
    const std::string block(4096, 'l');
    while (!server.Stopping() && SendText(fd, block))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Four MiB of numbered lines in one go, then an unfinished one: the client's stream is
// never read to its end.
const int kFedLines = 220000;

void LinesThenUnfinished(int fd, Server&)
{
    std::string feed;
    for (int i = 0; i < kFedLines; ++i)
        feed += "passing " + std::to_string(i) + "\n";
    SendText(fd, feed + "tail");
}

// Stands in for the TLS socket: "decodes" by passing the raw ring through unchanged.
class CClearSecureSocket : public CSocket
{
public:
    CClearSecureSocket(const CString& host, int port) : CSocket(host, port, 0) {}
    bool IsSecure() override { return true; }
    int BytesAvailable() override { return static_cast<int>(m_raw.Count()); }
    int ReceiveBytes(char* buffer, int n) override
    {
        int got = 0;
        unsigned char byte = 0;
        while (got < n && m_raw.Pop(byte))
            buffer[got++] = static_cast<char>(byte);
        return got;
    }
};

CSocket* MakeClearSecure(const CString& host, int port, CSecureSocketCredentials*, bool, unsigned, int)
{
    return new CClearSecureSocket(host, port);
}

const SSecureSocketFactory kClearFactory = {&MakeClearSecure, nullptr};

// Once asked, says goodbye and closes its end in order (no reset).
void Goodbye(int fd, Server&)
{
    char go = 0;
    if (recv(fd, &go, 1, 0) != 1)
        return;
    SendText(fd, "bye\n");
    shutdown(fd, SHUT_RDWR);
}

// Shows the connection list, which only derived clients see.
class CListingClient : public CSocketClient
{
public:
    const CArray<Connection>& Connections() const { return m_connections; }
};
} // namespace

TEST(CSocketClientTest, ConnectionListStartsEmptyAndHoldsCopies)
{
    CListingClient client;
    EXPECT_EQ(client.Connections().count, 0u);

    // Slots that growth brings into use hold an empty record.
    CArray<CSocketClient::Connection> list;
    list.ElementAt(1);
    ASSERT_EQ(list.count, 2u);
    EXPECT_TRUE(list[0].peer.IsEmpty());
    EXPECT_TRUE(list[1].peer.IsEmpty());
    list[1].peer = CString("10.0.0.7");
    CArray<CSocketClient::Connection> copy(list);
    list[1].peer = CString("changed");
    EXPECT_EQ(copy[1].peer, CString("10.0.0.7"));
    EXPECT_TRUE(list.GetLast().peer == CString("changed"));
}

TEST_F(CSocketClientConcurrentTest, IdleClientNoticesPromptlyThatThePeerClosed)
{
    Server server(&Goodbye);
    CSocketClient client;
    // No idle time-out: only the end of the peer's stream can end this connection.
    ASSERT_TRUE(client.Open(kLoopback, server.Port(), false, nullptr, 0, 1, false, 50, true, 4));
    EXPECT_TRUE(client.WriteLine(CString("go")));
    CString line;
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("bye"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return !client.IsRunning(); }, 10));
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_FALSE(client.IsAlive());
    EXPECT_TRUE(Logged("REASON: Socket disconnected"));
    EXPECT_FALSE(Logged("REASON: Connection timeout!"));
    EXPECT_FALSE(Logged("ERROR: CSocket::GetStatus() => false"));
}

TEST_F(CSocketClientConcurrentTest, EchoesLinesAndBlocksThroughTheStreams)
{
    Server server(&Echo);
    CSocketClient client;
    EXPECT_FALSE(client.IsAlive());
    ASSERT_TRUE(OpenPlain(client, server.Port()));
    EXPECT_TRUE(client.IsAlive());
    EXPECT_EQ(client.GetPort(), server.Port());

    EXPECT_TRUE(client.WriteLine(CString("hello \xc3\xa9t\xc3\xa9")));
    CString line;
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("hello \xc3\xa9t\xc3\xa9"));

    for (size_t size : {size_t(1), size_t(16384), size_t(100000), size_t(1) << 20})
    {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> sent = Pattern(size, static_cast<unsigned>(size));
        client.transmitStream.WriteBytes(reinterpret_cast<const char*>(sent.data()), static_cast<unsigned>(size));
        ASSERT_TRUE(WaitFor([&] { return client.receiveStream.Count() >= size; }, 20));
        CByteArray got;
        client.receiveStream.ReadAndClear(got, 0);
        ASSERT_EQ(got.count, size);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.data));
    }
    EXPECT_TRUE(client.GetPeerCertificate().count == 0);
    client.Close();
    EXPECT_FALSE(client.IsAlive());
    EXPECT_FALSE(client.IsRunning());
}

TEST_F(CSocketClientConcurrentTest, OpenKeepsAnAliveConnectionToTheSameTarget)
{
    Server first(&Echo);
    Server second(&Echo);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, first.Port()));
    ASSERT_TRUE(WaitFor([&] { return first.Accepted() == 1; }, 5));
    ASSERT_TRUE(OpenPlain(client, first.Port()));
    EXPECT_TRUE(Logged("Do not reconnect"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(first.Accepted(), 1);
    // Host names compare exactly: another spelling of the same address reconnects.
    ASSERT_TRUE(client.Open(CString("127.000.000.001"), first.Port(), false, nullptr, 0, 0, false, 10, true, 4));
    EXPECT_TRUE(WaitFor([&] { return first.Accepted() == 2; }, 5));
    // Another port closes and connects anew.
    ASSERT_TRUE(OpenPlain(client, second.Port()));
    EXPECT_TRUE(WaitFor([&] { return second.Accepted() == 1; }, 5));
    EXPECT_TRUE(client.WriteLine(CString("there")));
    CString line;
    EXPECT_TRUE(client.ReadLine(line, 5000));
}

TEST_F(CSocketClientConcurrentTest, OpenReportsFailureWhenNoConnectionComes)
{
    int fd = ListenLoopback(0);
    const int port = PortOf(fd);
    close(fd);
    CSocketClient client;
    const auto start = std::chrono::steady_clock::now();
    // Without reconnecting the thread gives up at once, and so does the wait.
    EXPECT_FALSE(OpenPlain(client, port, 1, false));
    EXPECT_LT(SecondsSince(start), 8.0);
    EXPECT_FALSE(client.IsAlive());
    EXPECT_TRUE(Logged("Connecting to 127.0.0.1:" + std::to_string(port) + " ..."));
    EXPECT_TRUE(Logged("REASON: Socket disconnected"));
    // Without waiting, the result says the thread started.
    EXPECT_TRUE(client.Open(kLoopback, port, false, nullptr, 0, 0, true, 10, false, 4));
    client.Close();
}

TEST_F(CSocketClientConcurrentTest, WhatTheOwnerWritesRightAfterAnOpenWithoutWaitIsSent)
{
    Server server(&Echo);
    CSocketClient client;
    ASSERT_TRUE(client.Open(kLoopback, server.Port(), false, nullptr, 0, 0, false, 10, false, 4));
    EXPECT_TRUE(client.WriteLine(CString("first")));
    CString line;
    ASSERT_TRUE(WaitFor([&] { return client.IsAlive(); }, 10));
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("first"));

    // The same after a restart of the thread.
    ASSERT_TRUE(client.Reconnect());
    EXPECT_TRUE(client.WriteLine(CString("second")));
    ASSERT_TRUE(WaitFor([&] { return client.IsAlive(); }, 10));
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("second"));
}

TEST_F(CSocketClientConcurrentTest, IdleConnectionEndsAfterTheIdleTimeOut)
{
    Server server(&Silent);
    CSocketClient idle;
    CSocketClient patient;
    ASSERT_TRUE(OpenPlain(idle, server.Port(), 1, false, 1));
    ASSERT_TRUE(OpenPlain(patient, server.Port(), 0, false, 0));
    // One second of empty passes of 10 ms.
    ASSERT_TRUE(WaitFor([&] { return !idle.IsRunning(); }, 10));
    EXPECT_TRUE(Logged("Timeout"));
    EXPECT_TRUE(Logged("REASON: Connection timeout!"));
    EXPECT_FALSE(Logged("REASON: Socket disconnected"));
    EXPECT_FALSE(idle.IsAlive());
    // Without an idle time-out the other one is still there.
    EXPECT_TRUE(patient.IsAlive());
}

TEST_F(CSocketClientConcurrentTest, TrafficKeepsAPlainConnectionFromTimingOut)
{
    Server server(&Ticker);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port(), 0, false, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(client.IsAlive());
    CString line;
    EXPECT_TRUE(client.ReadLine(line, 2000));
    EXPECT_EQ(line, CString("tick"));
}

TEST_F(CSocketClientConcurrentTest, ReconnectsAboutASecondAfterTheServerComesBack)
{
    Server server(&Echo);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port(), 1, true));
    ClearTexts();
    // The server goes away mid-stream: the client notices, says why, and keeps trying.
    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return !client.IsAlive(); }, 5));
    ASSERT_TRUE(WaitFor([&] { return Logged("Reconnecting..."); }, 5));
    const int closed = IndexOf("Connection closed");
    ASSERT_GE(closed, 0);
    EXPECT_GT(IndexOf("REASON: Socket disconnected", closed), closed);
    EXPECT_FALSE(Logged("REASON: Thread stop requested"));
    EXPECT_TRUE(client.IsRunning());

    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.Restart());
    ASSERT_TRUE(WaitFor([&] { return client.IsAlive(); }, 10));
    EXPECT_LT(SecondsSince(back), 5.0);
    EXPECT_TRUE(Logged("Client: Reconnected!"));
    EXPECT_TRUE(client.WriteLine(CString("again")));
    CString line;
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("again"));
}

TEST_F(CSocketClientConcurrentTest, LostConnectionIsQuietAtLogLevelZero)
{
    Server server(&Echo);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port(), 0, true));
    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return !client.IsAlive(); }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(Logged("Connection closed"));
    EXPECT_FALSE(Logged("REASON: Socket disconnected"));
    EXPECT_FALSE(Logged("Reconnecting..."));
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(WaitFor([&] { return client.IsAlive(); }, 10));
}

TEST_F(CSocketClientConcurrentTest, DisconnectByTheOwnerEndsOrReconnects)
{
    Server server(&Echo);
    CSocketClient once;
    ASSERT_TRUE(OpenPlain(once, server.Port()));
    once.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !once.IsRunning(); }, 5));

    // The client is connected before the server's thread has counted the accept.
    CSocketClient again;
    ASSERT_TRUE(OpenPlain(again, server.Port(), 0, true));
    ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 2; }, 5));
    again.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return server.Accepted() == 3 && again.IsAlive(); }, 10));
    EXPECT_TRUE(again.Reconnect());
    EXPECT_TRUE(WaitFor([&] { return again.IsAlive(); }, 5));
}

TEST_F(CSocketClientConcurrentTest, ReadLineSkipsLineEndsAndHonoursItsTimeOut)
{
    CSocketClient client;
    CString line("stale");
    // Not alive: false at once.
    EXPECT_FALSE(client.ReadLine(line, -1));
    EXPECT_TRUE(line.IsEmpty());

    Server server(&Silent);
    ASSERT_TRUE(OpenPlain(client, server.Port()));
    client.receiveStream.WriteBytes("AB\r\n\r\nC", 7);
    ASSERT_TRUE(client.ReadLine(line, 0));
    EXPECT_EQ(line, CString("AB"));
    // The three line-end bytes are skipped; the line that begins with C has no end yet.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ReadLine(line, 100));
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_TRUE(line.IsEmpty());
    // Time-out 0 and no data: one check.
    EXPECT_FALSE(client.ReadLine(line, 0));
    // The C read before the time-outs is still the start of the line.
    client.receiveStream.WriteBytes("D\n", 2);
    ASSERT_TRUE(client.ReadLine(line, 0));
    EXPECT_EQ(line, CString("CD"));
}

TEST_F(CSocketClientConcurrentTest, ReadLineKeepsALineThatArrivesInPiecesAcrossTimeOuts)
{
    Server server(&Echo);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port()));
    CString line;
    client.transmitStream.WriteBytes("Lap 1", 5);
    ASSERT_TRUE(WaitFor([&] { return client.receiveStream.Count() == 5; }, 5));
    EXPECT_FALSE(client.ReadLine(line, 30));
    EXPECT_FALSE(client.ReadLine(line, 0));
    client.transmitStream.WriteBytes("2 done\r\nnext\n", 13);
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("Lap 12 done"));
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("next"));
    // A connection that ends leaves the unfinished line unread, not lost.
    client.transmitStream.WriteBytes("tail", 4);
    ASSERT_TRUE(WaitFor([&] { return client.receiveStream.Count() == 4; }, 5));
    client.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !client.IsRunning(); }, 5));
    EXPECT_FALSE(client.ReadLine(line, 1000));
    EXPECT_EQ(client.receiveStream.Count(), 4u);
}

TEST_F(CSocketClientConcurrentTest, LinesReadWithoutEverEmptyingTheStreamDoNotPileUp)
{
    Server server(&LinesThenUnfinished);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port()));
    CString line;
    for (int i = 0; i < kFedLines; ++i)
    {
        ASSERT_TRUE(client.ReadLine(line, 10000)) << i;
        ASSERT_EQ(line, CString(("passing " + std::to_string(i)).c_str()));
    }
    ASSERT_TRUE(WaitFor([&] { return client.receiveStream.Count() == 4; }, 5));
    // What was read has gone; the buffer holds little more than what waits to be read.
    EXPECT_LT(client.receiveStream.BufferCount(), 1u << 20);
    EXPECT_EQ(Take(client.receiveStream), "tail");
}

TEST_F(CSocketClientConcurrentTest, ReadLineWithoutEndClosesTheConnection)
{
    Server server(&EndlessLine);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port()));
    CString line;
    EXPECT_FALSE(client.ReadLine(line, 20000));
    EXPECT_TRUE(Logged("ERROR: Line too long, closing connection"));
    EXPECT_TRUE(WaitFor([&] { return !client.IsRunning(); }, 30));
}

TEST_F(CSocketClientConcurrentTest, OwnerThatDoesNotReadGetsTheConnectionClosed)
{
    Server server(&Flood);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port()));
    // Most of the backlog at once, so that the test need not stream all of it.
    const unsigned prefill = CSocketClient::kMaxReceive - (1u << 20);
    std::vector<char> backlog(prefill, 'b');
    client.receiveStream.WriteBytes(backlog.data(), prefill);
    client.WriteLine(CString("go"));
    ASSERT_TRUE(WaitFor([&] { return !client.IsRunning(); }, 60));
    EXPECT_TRUE(Logged("ERROR: Receive buffer full, closing connection"));
    EXPECT_LE(client.receiveStream.Count(), CSocketClient::kMaxReceive);
    EXPECT_GT(client.receiveStream.Count(), prefill);
}

TEST_F(CSocketClientConcurrentTest, HexDumpsAreOffByDefaultAndNeverShowSecretLines)
{
    // The dump of a block is written before the block is sent, so once its echo is back the log
    // holds everything it will ever say about that block. Level 2 dumps what is sent, not what
    // comes back.
    Server server(&Echo);
    CSocketClient client;
    ASSERT_TRUE(OpenPlain(client, server.Port(), 2));
    auto sendAndAwaitEcho = [&](const char* text, bool secret) {
        const size_t size = std::string(text).size() + 1;
        EXPECT_TRUE(client.WriteLine(CString(text), secret));
        const bool echoed = WaitFor([&] { return client.receiveStream.Count() >= size; }, 5);
        Take(client.receiveStream);
        return echoed;
    };

    // "plain" and LF are 70 6c 61 69 6e 0a.
    ASSERT_TRUE(sendAndAwaitEcho("plain", false));
    EXPECT_TRUE(Logged("Transmit 6 bytes..."));
    EXPECT_FALSE(LoggedStartingWith("70 6c 61 69 6e 0a"));

    CSocketClient::SetHexDumps(true);
    ClearTexts();
    ASSERT_TRUE(sendAndAwaitEcho("plain", false));
    EXPECT_TRUE(LoggedStartingWith("70 6c 61 69 6e 0a"));

    // "s3cret" is 73 33 63 72 65 74.
    ClearTexts();
    ASSERT_TRUE(sendAndAwaitEcho("s3cret", true));
    EXPECT_TRUE(Logged("Transmit 7 bytes..."));
    EXPECT_FALSE(LoggedStartingWith("73 33 63 72 65 74"));
    // The mark covers that block only.
    ASSERT_TRUE(sendAndAwaitEcho("plain", false));
    EXPECT_TRUE(LoggedStartingWith("70 6c 61 69 6e 0a"));
}

TEST_F(CSocketClientConcurrentTest, TlsRequestWithoutTlsLayerNeverConnectsInTheClear)
{
    Server server(&Echo);
    CSocketClient client;
    EXPECT_FALSE(client.Open(kLoopback, server.Port(), true, nullptr, 0, 0, false, 10, true, 4));
    EXPECT_TRUE(Logged("ERROR: TLS is not available"));
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(CSocketClientConcurrentTest, SecureConnectionMovesRawBytesAndTimesOutWhileOnlyReceiving)
{
    CSocket::SetSecureSocketFactory(&kClearFactory);
    Server server(&Ticker);
    CSocketClient client;
    ASSERT_TRUE(client.Open(kLoopback, server.Port(), true, nullptr, 1, 1, false, 10, true, 4));
    CString line;
    ASSERT_TRUE(client.ReadLine(line, 5000));
    EXPECT_EQ(line, CString("tick"));
    const std::vector<std::string> texts = Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.compare(0, 9, "Received ") == 0 && text.size() > 11 &&
               text.compare(text.size() - 11, 11, " raw bytes.") == 0;
    }));
    EXPECT_TRUE(LoggedStartingWith("Client: Receiving "));
    // Data keeps coming, yet only sending counts as activity on a secure connection.
    ASSERT_TRUE(WaitFor([&] { return !client.IsRunning(); }, 10));
    EXPECT_TRUE(Logged("REASON: Connection timeout!"));
}

TEST_F(CSocketClientConcurrentTest, CloseReturnsPromptlyFromAnIdleClient)
{
    Server server(&Silent);
    CSocketClient client;
    ASSERT_TRUE(client.Open(kLoopback, server.Port(), false, nullptr, 0, 0, true, 100, true, 4));
    const auto start = std::chrono::steady_clock::now();
    client.Close();
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_FALSE(client.IsRunning());
}

// A reconnecting client at a closed port says the reason once, however often it retries, and
// hands it to its owner.
TEST_F(CSocketClientConcurrentTest, AClientRetryingAClosedPortSaysWhyOnce)
{
    const int closed = HeldClosedPort();
    ASSERT_GT(closed, 0);
    CSocketClient client;
    EXPECT_TRUE(client.Open(kLoopback, closed, false, nullptr, 0, 1, true, 10, false, 4));
    ASSERT_TRUE(WaitFor([&] { return CountOf("Reconnecting...") >= 3; }, 60));
    EXPECT_EQ(client.GetFailure(), CString("connection refused"));
    const std::string target = "127.0.0.1:" + std::to_string(closed);
    EXPECT_EQ(CountOf("Connect(" + target + ") - OUT WITH ERROR (connection refused)"), 1);
    EXPECT_EQ(CountOf("ERROR: CSocket::GetStatus() => false (connection refused)"), 1);
    client.Close();
}
