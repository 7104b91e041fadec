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
const char* const kLoopback = "127.0.0.1";

class CSocketTest : public LogCapture
{
protected:
    void TearDown() override
    {
        CSocket::SetLogLevel(0);
        LogCapture::TearDown();
    }
};

// Exposes the raw ring for inspection.
class CRawSocket : public CSocket
{
public:
    unsigned RingSize() const { return m_raw.storage.count; }
    unsigned Held() const { return m_raw.Count(); }
    bool PopRaw(unsigned char& byte) { return m_raw.Pop(byte); }
};

std::string Text(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// A connected pair: our client socket and the raw peer descriptor the test listener accepted.
struct Pair
{
    Pair()
    {
        listener = ListenLoopback(0);
        client.reset(new CSocket(kLoopback, PortOf(listener), 0));
        peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Pair()
    {
        client.reset();
        if (peer >= 0)
            close(peer);
        close(listener);
    }
    void ClosePeer()
    {
        close(peer);
        peer = -1;
    }

    int listener = -1;
    int peer = -1;
    std::unique_ptr<CSocket> client;
};
} // namespace

TEST_F(CSocketTest, EchoesEverySizeThroughLoopbackPeerConcurrent)
{
    Server server(&Echo);
    ASSERT_TRUE(server.Listening());
    const size_t sizes[] = {0, 1, 4095, 4096, 4097, 10000, 65536, 1 << 20};
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        CSocket socket(kLoopback, server.Port(), 0);
        ASSERT_TRUE(socket.GetStatus());
        // Generous: on a loaded machine the echo thread may not run for a while, and a blocking
        // send or read that runs out of time ends the transfer.
        socket.SetTimeOut(10000);
        const std::vector<unsigned char> sent = Pattern(size, static_cast<unsigned>(size));
        CByteArray bytes(sent.data(), static_cast<unsigned>(sent.size()));
        bool allSent = false;
        // The peer echoes while we still send, so read on this thread and send on another.
        std::thread writer([&] { allSent = socket.SendBytes(bytes); });
        std::vector<unsigned char> got(size);
        int received = 0;
        while (received < static_cast<int>(size))
        {
            int r = socket.ReceiveBytes(reinterpret_cast<char*>(got.data()) + received,
                                        static_cast<int>(size) - received);
            if (r <= 0)
                break;
            received += r;
        }
        writer.join();
        EXPECT_TRUE(allSent);
        EXPECT_EQ(received, static_cast<int>(size));
        EXPECT_TRUE(got == sent);
    }
}

TEST_F(CSocketTest, NonBlockingReadReturnsWhatArrivedWithinTheBudget)
{
    Pair pair;
    CSocket& socket = *pair.client;
    socket.SetNonBlocking();
    ASSERT_FALSE(socket.IsBlocking());
    char buffer[16] = {};

    // Time-out 0: one look, nothing waiting.
    socket.SetTimeOut(0);
    EXPECT_EQ(socket.ReceiveBytes(buffer, 4), 0);
    EXPECT_EQ(socket.BytesAvailable(), 0);

    // Bytes already waiting come at once, also when fewer than asked for.
    ASSERT_TRUE(SendText(pair.peer, "abc"));
    ASSERT_TRUE(WaitFor([&] { return socket.BytesAvailable() == 3; }, 5));
    EXPECT_EQ(socket.ReceiveBytes(buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // A budget of 25 ms on a silent line: nothing, without closing.
    socket.SetTimeOut(25);
    EXPECT_EQ(socket.ReceiveBytes(buffer, 4), 0);
    EXPECT_TRUE(socket.GetStatus());

    // Bytes that come within the budget are collected up to the count asked for.
    socket.SetTimeOut(3000);
    std::thread late([&] {
        SendText(pair.peer, "12");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SendText(pair.peer, "34");
    });
    EXPECT_EQ(socket.ReceiveBytes(buffer, 4), 4);
    late.join();
    EXPECT_EQ(std::string(buffer, 4), "1234");
}

TEST_F(CSocketTest, CountOfZeroOrLessReadsNothing)
{
    Pair pair;
    ASSERT_TRUE(SendText(pair.peer, "x"));
    char buffer[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(pair.client->ReceiveBytes(buffer, 0), 0);
    EXPECT_EQ(pair.client->ReceiveBytes(buffer, -5), 0);
    EXPECT_EQ(buffer[0], '-');
    EXPECT_TRUE(pair.client->GetStatus());
}

TEST_F(CSocketTest, BlockingReadTimeOutKeepsTheConnection)
{
    Pair pair;
    CSocket& socket = *pair.client;
    ASSERT_TRUE(socket.IsBlocking());
    socket.SetTimeOut(50);
    char buffer[4];
    EXPECT_EQ(socket.ReceiveBytes(buffer, 4), 0);
    EXPECT_TRUE(Logged("Blocking socket timeout"));
    EXPECT_TRUE(socket.GetStatus());
    // Nothing waiting reads as 1 in blocking mode, so that callers go on to a waiting read.
    EXPECT_EQ(socket.BytesAvailable(), 1);
    ASSERT_TRUE(SendText(pair.peer, "ok"));
    // Loopback may hand the bytes over later than send() returns; the read must not wait for
    // them with its 50 ms.
    ASSERT_TRUE(WaitFor([&] { return socket.BytesAvailable() == 2; }, 5));
    EXPECT_EQ(socket.ReceiveBytes(buffer, 2), 2);
}

TEST_F(CSocketTest, PeerThatClosedEndsReadsInBothModes)
{
    for (bool blocking : {true, false})
    {
        SCOPED_TRACE(blocking);
        CSocket::SetLogLevel(1);
        ClearTexts();
        Pair pair;
        CSocket& socket = *pair.client;
        if (!blocking)
            socket.SetNonBlocking();
        socket.SetTimeOut(10000);
        ASSERT_TRUE(SendText(pair.peer, "tail"));
        pair.ClosePeer();
        // What the peer sent before it closed still comes, with the connection kept for an
        // answer; the next read finds the end and closes.
        char buffer[16];
        EXPECT_EQ(socket.ReceiveBytes(buffer, 16), 4);
        EXPECT_EQ(std::string(buffer, 4), "tail");
        EXPECT_TRUE(socket.GetStatus());
        EXPECT_EQ(socket.ReceiveBytes(buffer, 16), -1);
        EXPECT_FALSE(socket.GetStatus());
        EXPECT_EQ(socket.BytesAvailable(), -1);
        EXPECT_TRUE(Logged(blocking ? "Blocking socket reading error, closing blocking socket..."
                                    : "Non-blocking socket reading error, closing blocking socket..."));
    }
}

TEST_F(CSocketTest, BlockingReadOfClosedPeerReturnsMinusOneAndClosesTheSocket)
{
    Pair pair;
    pair.ClosePeer();
    char buffer[4];
    EXPECT_EQ(pair.client->ReceiveBytes(buffer, 4), -1);
    EXPECT_FALSE(pair.client->GetStatus());
}

TEST_F(CSocketTest, ReadAfterEverythingOfAClosedPeerEndsTheConnection)
{
    Pair pair;
    CSocket& socket = *pair.client;
    socket.SetNonBlocking();
    ASSERT_TRUE(SendText(pair.peer, "left"));
    pair.ClosePeer();
    ASSERT_TRUE(WaitFor([&] { return socket.BytesAvailable() == 4; }, 5));
    EXPECT_TRUE(socket.GetStatus());
    CByteArray bytes;
    ASSERT_TRUE(socket.Receive(bytes, 4));
    EXPECT_EQ(Text(bytes), "left");
    // A peer that closed in order leaves no socket error: the status stays true until a read
    // finds the end of the stream, which may arrive after the bytes before it.
    EXPECT_TRUE(socket.GetStatus());
    char buffer[4];
    EXPECT_TRUE(WaitFor([&] { return socket.ReceiveBytes(buffer, 4) == -1; }, 5));
    EXPECT_FALSE(socket.GetStatus());
    EXPECT_FALSE(Logged("ERROR: CSocket::GetStatus() => false"));
}

TEST_F(CSocketTest, PeerThatOnlyStoppedSendingStillGetsTheWholeAnswerConcurrent)
{
    const std::vector<unsigned char> answer = Pattern(300000, 5);
    for (bool blocking : {true, false})
    {
        SCOPED_TRACE(blocking);
        CSocket listener(0);
        ASSERT_TRUE(listener.Listen(5));
        const int peer = ConnectLoopback(listener.GetPort());
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(SendText(peer, "GET / HTTP/1.0\r\n\r\n"));
        ASSERT_EQ(shutdown(peer, SHUT_WR), 0);

        ASSERT_GT(listener.Select(5), 0);
        std::unique_ptr<CSocket> server(listener.Accept());
        ASSERT_TRUE(server);
        if (!blocking)
            server->SetNonBlocking();
        server->SetTimeOut(2000);
        // The read takes the request and meets the end of the stream right behind it.
        char request[256];
        ASSERT_EQ(server->ReceiveBytes(request, sizeof request), 18);
        EXPECT_EQ(std::string(request, 18), "GET / HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(server->GetStatus());
        std::vector<unsigned char> got;
        std::thread reader([&] { got = ReceiveAll(peer, answer.size() + 1); });
        CByteArray reply(answer.data(), static_cast<unsigned>(answer.size()));
        EXPECT_TRUE(server->SendBytes(reply));
        EXPECT_TRUE(server->GetStatus());
        server->CloseSocket();
        reader.join();
        EXPECT_EQ(got, answer);
        close(peer);
    }
    EXPECT_FALSE(Logged("ERROR: CSocket::GetStatus() => false"));
}

TEST_F(CSocketTest, SendingToClosedPeerFailsWithoutSigpipe)
{
    for (bool blocking : {true, false})
    {
        SCOPED_TRACE(blocking);
        ClearTexts();
        Pair pair;
        CSocket& socket = *pair.client;
        if (!blocking)
            socket.SetNonBlocking();
        pair.ClosePeer();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The first send may still go into the buffer; the reset then fails the next ones.
        // Without MSG_NOSIGNAL the process would end here.
        const std::vector<unsigned char> data = Pattern(100000);
        CByteArray bytes(data.data(), static_cast<unsigned>(data.size()));
        bool anyFailed = false;
        for (int i = 0; i < 5 && !anyFailed; ++i)
            anyFailed = !socket.SendBytes(bytes);
        EXPECT_TRUE(anyFailed);
        EXPECT_FALSE(socket.GetStatus());
        EXPECT_TRUE(LoggedStartingWith("ERROR: CSocket::SendBytes() failed."));
    }
}

TEST_F(CSocketTest, SendOfNothingSendsNothingAndLogsNothing)
{
    Pair pair;
    ClearTexts();
    EXPECT_EQ(pair.client->SendBytes("", 0), 0);
    EXPECT_TRUE(pair.client->SendBytes(CByteArray()));
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(pair.client->GetStatus());
}

TEST_F(CSocketTest, WriteLineSendsUtf8AndCrLf)
{
    Pair pair;
    EXPECT_TRUE(pair.client->WriteLine(CString("Gr\xc3\xbc\xc3\x9f" "e")));
    std::vector<unsigned char> got = ReceiveAll(pair.peer, 9);
    EXPECT_EQ(std::string(got.begin(), got.end()), "Gr\xc3\xbc\xc3\x9f" "e\r\n");
}

TEST_F(CSocketTest, ReadLineSplitsAtLineFeedAndDropsControlBytes)
{
    Pair pair;
    CSocket& socket = *pair.client;
    socket.SetNonBlocking();
    socket.SetTimeOut(200);
    const std::string sent("AB\r\n\tC\xe9\n\nlast");
    ASSERT_TRUE(SendText(pair.peer, sent));
    // All of it waiting, so that the 200 ms budget only ever runs out after "last".
    ASSERT_TRUE(WaitFor([&] { return socket.BytesAvailable() == static_cast<int>(sent.size()); }, 5));
    CString line;
    ASSERT_TRUE(socket.ReadLine(line));
    EXPECT_EQ(line, CString("AB"));
    ASSERT_TRUE(socket.ReadLine(line));
    // The byte 0xE9 is the character U+00E9, not the start of a UTF-8 sequence.
    CString expected("C");
    expected += CChar(0xE9u);
    EXPECT_EQ(line, expected);
    // A line feed alone is an empty line.
    EXPECT_TRUE(socket.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
    // Text without its line feed comes when nothing follows.
    ASSERT_TRUE(socket.ReadLine(line));
    EXPECT_EQ(line, CString("last"));
    EXPECT_FALSE(socket.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(socket.GetStatus());
}

TEST_F(CSocketTest, LineOverTheLimitClosesTheConnectionConcurrent)
{
    Pair pair;
    CSocket& socket = *pair.client;
    socket.SetNonBlocking();
    // A pause of the writer longer than the budget would end the line early.
    socket.SetTimeOut(10000);
    const std::string endless(CSocket::kMaxLine + 100, 'x');
    std::thread writer([&] { SendText(pair.peer, endless); });
    CString line;
    EXPECT_FALSE(socket.ReadLine(line));
    writer.join();
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_FALSE(socket.GetStatus());
    EXPECT_TRUE(Logged("ERROR: Line too long, closing connection"));
}

TEST_F(CSocketTest, ReceiveKeepsTheArrayWhenNothingCame)
{
    Pair pair;
    CSocket& socket = *pair.client;
    socket.SetNonBlocking();
    CByteArray bytes("old", 3);
    EXPECT_FALSE(socket.Receive(bytes, 8));
    EXPECT_EQ(Text(bytes), "old");
    ASSERT_TRUE(SendText(pair.peer, "new!"));
    socket.SetTimeOut(2000);
    ASSERT_TRUE(socket.Receive(bytes, 4));
    EXPECT_EQ(Text(bytes), "new!");
    // ReceiveRaw empties first and reports the plain count.
    EXPECT_EQ(socket.ReceiveRaw(bytes, 0), 0);
    EXPECT_EQ(bytes.count, 0u);
}

TEST_F(CSocketTest, FlushAndDiscardDropWaitingInput)
{
    Pair pair;
    CSocket& socket = *pair.client;
    socket.SetNonBlocking();
    ASSERT_TRUE(SendText(pair.peer, std::string(100000, 'z')));
    ASSERT_TRUE(WaitFor([&] { return socket.BytesAvailable() == 100000; }, 5));
    socket.DiscardData();
    EXPECT_EQ(socket.BytesAvailable(), 0);
    ASSERT_TRUE(SendText(pair.peer, "more"));
    ASSERT_TRUE(WaitFor([&] { return socket.BytesAvailable() == 4; }, 5));
    socket.Flush();
    EXPECT_EQ(socket.BytesAvailable(), 0);
    EXPECT_TRUE(socket.GetStatus());
}

TEST_F(CSocketTest, ConnectFailuresLeaveTheSocketClosed)
{
    CSocket::SetLogLevel(1);
    // A port nobody listens on: take a free one and let it go.
    int fd = ListenLoopback(0);
    const int port = PortOf(fd);
    close(fd);
    CSocket refused(kLoopback, port, 0);
    EXPECT_FALSE(refused.GetStatus());
    EXPECT_TRUE(Logged("ERROR: Connection failed: 127.0.0.1:" + std::to_string(port)));

    // An empty name resolves to nothing (no name server is asked for anything in these tests).
    CSocket nameless;
    EXPECT_FALSE(nameless.Connect(CString(""), port));
    EXPECT_FALSE(nameless.GetStatus());
    EXPECT_TRUE(Logged("ERROR: Get host :" + std::to_string(port) + " by name failed"));
    EXPECT_FALSE(nameless.Reconnect());

    // Reconnect of a socket that never had a host fails at once.
    CSocket fresh;
    EXPECT_FALSE(fresh.Reconnect());
}

TEST_F(CSocketTest, ConnectGivesUpAfterOneSecond)
{
    // A listener whose backlog is full drops further handshakes, so a connect never completes.
    int listener = ListenLoopback(0, 0);
    const int port = PortOf(listener);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    CSocket socket;
    const bool connected = socket.Connect(CString(kLoopback), port);
    const double seconds = SecondsSince(start);
    for (int fd : fillers)
        close(fd);
    close(listener);
    EXPECT_FALSE(connected);
    EXPECT_FALSE(socket.GetStatus());
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 10.0);
}

TEST_F(CSocketTest, ListensAcceptsAndNamesThePeer)
{
    CSocket listener(0);
    ASSERT_TRUE(listener.Listen(5));
    ASSERT_NE(listener.GetPort(), 0);
    EXPECT_EQ(listener.Select(0), 0);
    int client = ConnectLoopback(listener.GetPort());
    ASSERT_GE(client, 0);
    EXPECT_GT(listener.Select(1), 0);
    std::unique_ptr<CSocket> accepted(listener.Accept());
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->GetStatus());
    EXPECT_EQ(accepted->GetPort(), listener.GetPort());
    EXPECT_EQ(accepted->GetPeerAddress(), CString("127.0.0.1"));
    EXPECT_TRUE(accepted->GetHost().IsEmpty());
    EXPECT_FALSE(accepted->IsSecure());
    EXPECT_EQ(accepted->GetPeerCertificate().count, 0u);

    ASSERT_TRUE(SendText(client, "hello"));
    char buffer[5];
    accepted->SetTimeOut(2000);
    EXPECT_EQ(accepted->ReceiveBytes(buffer, 5), 5);
    EXPECT_TRUE(accepted->WriteLine(CString("back")));
    std::vector<unsigned char> got = ReceiveAll(client, 6);
    EXPECT_EQ(std::string(got.begin(), got.end()), "back\r\n");
    close(client);

    // A client socket names its peer by the host it was given.
    Pair pair;
    EXPECT_EQ(pair.client->GetPeerAddress(), CString(kLoopback));
    EXPECT_EQ(pair.client->GetHost(), CString(kLoopback));
}

TEST_F(CSocketTest, ListenOnPortInUseFailsWithBindLine)
{
    int holder = ListenLoopback(0);
    CSocket listener(PortOf(holder));
    ClearTexts();
    EXPECT_FALSE(listener.Listen(5));
    EXPECT_FALSE(listener.GetStatus());
    EXPECT_TRUE(LoggedStartingWith("ERROR: bind: (98) "));
    close(holder);
}

TEST_F(CSocketTest, ListenerRestartsOnTheSamePortAtOnce)
{
    int port = 0;
    {
        CSocket first(0);
        ASSERT_TRUE(first.Listen(5));
        port = first.GetPort();
        int client = ConnectLoopback(port);
        std::unique_ptr<CSocket> accepted(first.Accept());
        ASSERT_TRUE(accepted);
        // The server side closes first, which leaves the port in TIME_WAIT.
        accepted.reset();
        close(client);
    }
    CSocket second(port);
    EXPECT_TRUE(second.Listen(5));
}

TEST_F(CSocketTest, AcceptRefusesTlsListenerWithoutTlsLayer)
{
    CSocket listener(0);
    ASSERT_TRUE(listener.Listen(5));
    listener.SetServerOptions(reinterpret_cast<CSecureSocketCredentials*>(&listener), true, 0);
    int client = ConnectLoopback(listener.GetPort());
    EXPECT_GT(listener.Select(1), 0);
    EXPECT_EQ(listener.Accept(), nullptr);
    EXPECT_TRUE(Logged("ERROR: TLS is not available"));
    // The connection was not served in the clear: the client sees it closed.
    std::vector<unsigned char> got = ReceiveAll(client, 1, 2000);
    EXPECT_TRUE(got.empty());
    close(client);
}

TEST_F(CSocketTest, CloseTwiceSaysAlreadyClosedAndStatusStaysQuiet)
{
    Pair pair;
    pair.client->CloseSocket();
    ClearTexts();
    EXPECT_FALSE(pair.client->GetStatus());
    EXPECT_TRUE(Texts().empty());
    pair.client->CloseSocket();
    EXPECT_TRUE(Logged("Already closed"));
    EXPECT_TRUE(pair.client->IsBlocking());
}

TEST_F(CSocketTest, ReconnectRestoresModeAndTimeOut)
{
    Server server(&Echo);
    CSocket socket(kLoopback, server.Port(), 0);
    ASSERT_TRUE(socket.GetStatus());
    socket.SetNonBlocking();
    socket.SetTimeOut(1500);
    socket.CloseSocket();
    ASSERT_TRUE(socket.Reconnect());
    EXPECT_TRUE(socket.GetStatus());
    // Closing left blocking mode behind; the reconnected socket is blocking again.
    EXPECT_TRUE(socket.IsBlocking());
    EXPECT_EQ(socket.GetTimeOut(), 1500);
    ASSERT_TRUE(socket.WriteLine(CString("ping")));
    char buffer[6];
    EXPECT_EQ(socket.ReceiveBytes(buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "ping\r\n");

    // A socket in non-blocking mode comes back non-blocking.
    socket.SetNonBlocking();
    ASSERT_TRUE(socket.Reconnect());
    EXPECT_FALSE(socket.IsBlocking());
}

TEST_F(CSocketTest, CountsEverySocketAlive)
{
    const int before = CSocket::GetOpenSocketCount();
    {
        CSocket listener(0);
        ASSERT_TRUE(listener.Listen(5));
        CSocket client(kLoopback, listener.GetPort(), 0);
        std::unique_ptr<CSocket> accepted(listener.Accept());
        CSocket unconnected;
        EXPECT_EQ(CSocket::GetOpenSocketCount(), before + 4);
    }
    EXPECT_EQ(CSocket::GetOpenSocketCount(), before);
}

TEST_F(CSocketTest, ConnectAndDisconnectLinesFollowTheLogLevel)
{
    Server server(&Echo);
    {
        CSocket quiet(kLoopback, server.Port(), 0);
    }
    EXPECT_FALSE(Logged("Connected to 127.0.0.1"));
    EXPECT_FALSE(Logged("Disconnected 127.0.0.1"));
    {
        // A non-zero level given to the constructor becomes the process-wide level.
        CSocket talkative(kLoopback, server.Port(), 1);
        EXPECT_EQ(CSocket::GetLogLevel(), 1u);
    }
    EXPECT_TRUE(Logged("Connected to 127.0.0.1"));
    EXPECT_TRUE(Logged("Disconnected 127.0.0.1"));
}

TEST_F(CSocketTest, FreshRawRingTakes4095BytesThenGrows)
{
    CRawSocket socket;
    EXPECT_EQ(socket.RingSize(), 4096u);
    const std::vector<unsigned char> data = Pattern(5000);
    CByteArray first(data.data(), 4095);
    ASSERT_TRUE(socket.PushRaw(first));
    EXPECT_EQ(socket.RingSize(), 4096u);
    CByteArray one(data.data() + 4095, 1);
    ASSERT_TRUE(socket.PushRaw(one));
    EXPECT_GT(socket.RingSize(), 4096u + 1);
    EXPECT_EQ(socket.Held(), 4096u);
    // Growing keeps the bytes in order.
    unsigned char byte = 0;
    for (unsigned i = 0; i < 4096; ++i)
    {
        ASSERT_TRUE(socket.PopRaw(byte));
        ASSERT_EQ(byte, data[i]) << i;
    }
    EXPECT_FALSE(socket.PopRaw(byte));
}

TEST_F(CSocketTest, RawRingRefusesBytesPastItsLimit)
{
    CRawSocket socket;
    const std::vector<unsigned char> data(1 << 20, 7);
    CByteArray block(data.data(), static_cast<unsigned>(data.size()));
    for (unsigned i = 0; i < CSocket::kMaxRaw / block.count; ++i)
        ASSERT_TRUE(socket.PushRaw(block)) << i;
    EXPECT_FALSE(socket.PushRaw(CByteArray("x", 1)));
    EXPECT_EQ(socket.Held(), CSocket::kMaxRaw);
}

TEST_F(CSocketTest, CloseFromAnotherThreadWakesABlockedReadConcurrent)
{
    Pair pair;
    CSocket& socket = *pair.client;
    ASSERT_TRUE(socket.IsBlocking());
    // Time-out 0: the read would wait for ever.
    socket.SetTimeOut(0);
    int result = 0;
    std::thread reader([&] {
        char buffer[8];
        result = socket.ReceiveBytes(buffer, 8);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket.CloseSocket();
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(socket.GetStatus());
}

TEST_F(CSocketTest, ReadAndWriteOnTwoThreadsConcurrent)
{
    Server server(&Echo);
    CSocket socket(kLoopback, server.Port(), 0);
    ASSERT_TRUE(socket.GetStatus());
    socket.SetNonBlocking();
    // Long enough that a line held up in the echo is never read in halves; the loop ends with
    // the last line, so the budget costs nothing when all goes well.
    socket.SetTimeOut(2000);
    const int rounds = 200;
    std::thread writer([&] {
        for (int i = 0; i < rounds; ++i)
            socket.WriteLine(CString(std::to_string(i).c_str()));
    });
    int lines = 0;
    CString line;
    const auto start = std::chrono::steady_clock::now();
    while (lines < rounds && SecondsSince(start) < 20)
    {
        if (socket.ReadLine(line))
        {
            EXPECT_EQ(line, CString(std::to_string(lines).c_str()));
            ++lines;
        }
    }
    writer.join();
    EXPECT_EQ(lines, rounds);
}

// A connect that fails says why, in the OUT line and the error line; the same failure again
// (a retry every second) is not said again, a different one or a success is.
TEST_F(CSocketTest, AFailedConnectSaysWhyOncePerChange)
{
    const int closed = HeldClosedPort();
    ASSERT_GT(closed, 0);
    const std::string target = "127.0.0.1:" + std::to_string(closed);
    CSocket socket;
    EXPECT_TRUE(socket.GetFailure().IsEmpty());
    EXPECT_FALSE(socket.Connect(CString("127.0.0.1"), closed));
    EXPECT_EQ(socket.GetFailure(), CString("connection refused"));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(socket.Reconnect());
        EXPECT_FALSE(socket.Connect(CString("127.0.0.1"), closed));
        EXPECT_EQ(socket.GetFailure(), CString("connection refused"));
    }
    EXPECT_EQ(CountOf("Connect(" + target + ") - OUT WITH ERROR (connection refused)"), 1);
    EXPECT_EQ(CountOf("ERROR: CSocket::GetStatus() => false (connection refused)"), 1);
    EXPECT_EQ(CountOf("Reconnect - OUT WITH ERROR"), 0);

    // Another reason is said at once; then the peer comes: said, and the reason is gone.
    struct SCase
    {
        const char* host;
        const char* failure;
        const char* line;
    } cases[] = {{"", "name not found", "Connect(:0) - OUT WITH ERROR (name not found)"}};
    for (const SCase& c : cases)
    {
        EXPECT_FALSE(socket.Connect(CString(c.host), 0));
        EXPECT_EQ(socket.GetFailure(), CString(c.failure));
        EXPECT_EQ(CountOf(c.line), 1) << c.host;
    }
    CSocket listener(0);
    ASSERT_TRUE(listener.Listen(5));
    EXPECT_TRUE(socket.Connect(CString("127.0.0.1"), listener.GetPort()));
    EXPECT_TRUE(socket.GetFailure().IsEmpty());
    EXPECT_FALSE(socket.Connect(CString("127.0.0.1"), closed));
    EXPECT_EQ(CountOf("Connect(" + target + ") - OUT WITH ERROR (connection refused)"), 2);
}
