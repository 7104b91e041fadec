/*
 * Drives the web server's WebSocket side from a loopback client and checks what comes back, frame
 * by frame. A connection starts with the HTTP upgrade in Open; after that Next hands out server
 * frames one at a time from a receive buffer. The server's timing runs on a fake clock that the
 * test thread moves on, while the client's own waits use real time, so a step of the fake clock
 * followed by a short real wait shows whether something became due. The last test returns to the
 * real clock and leaves the talking to Python clients.
 */
#include "common/base/CThread.h"
#include "common/web/CWebServer.h"
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"
#include "tests/web/Peers.h"
#include "tests/web/WebServerFixture.h"
#include "tests/web/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>

using webtest::CWebServerFixture;
using webtest::WaitFor;

namespace
{
// Milliseconds. Atomic because the test thread moves it on while the server's threads may be
// reading it.
std::atomic<unsigned long long> g_steadyMs{1000000};
unsigned long long FakeSteady() { return g_steadyMs.load(); }

// A WebSocket client over a plain socket, frame by frame, for the exchanges the library
// clients hide (pings, pongs, opcodes, close).
class CRawWebSocket
{
public:
    ~CRawWebSocket()
    {
        if (fd >= 0)
            close(fd);
    }

    // Returns true only for a 101 answer. The answer's head is kept on a refusal too, so a test
    // can look at the status, as the foreign origin test does with its 403.
    bool Open(int port, const std::string& target, const std::string& extra = std::string())
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                                    extra + "\r\n";
        Send(request);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rx.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until)
            Fill(100);
        const size_t end = rx.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        head = rx.substr(0, end);
        // Bytes behind the blank line are already WebSocket frames and stay in rx, where Next
        // finds them.
        rx.erase(0, end + 4);
        // rfind with position 0 can match at the very start only, which makes it a prefix test.
        return head.rfind("HTTP/1.1 101 ", 0) == 0;
    }

    void Send(const std::string& bytes) { (void)!write(fd, bytes.data(), bytes.size()); }
    // The first byte is the FIN bit 0x80 plus the opcode: 0x81 is a whole text message, 0x82
    // binary, 0x88 close, 0x89 ping, 0x8A pong.
    void SendFrame(unsigned char first, const std::string& payload) { Send(wsframes::Frame(first, payload, true)); }

    // The next frame within the bound; false when none came.
    bool Next(wsframes::SFrame& frame, int boundMs = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;)
        {
            // The buffer is tried before the socket, so a frame that arrived together with an
            // earlier one comes out without waiting. The deadline is checked after this, so bytes
            // from the last Fill still get their chance.
            if (Take(frame))
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            Fill(20);
        }
    }

    // Whether the server closed the connection within the bound.
    bool ClosedWithin(int boundMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (std::chrono::steady_clock::now() < until)
        {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
            {
                char buffer[4096];
                const ssize_t r = read(fd, buffer, sizeof buffer);
                // Zero is an orderly end and a negative result a broken connection; both count as
                // closed. Data that comes before the end has to be read away first, or the end
                // would not show.
                if (r <= 0)
                    return true;
                rx.append(buffer, size_t(r));
            }
        }
        return false;
    }

    std::string head;
    // Received bytes not yet handed out as frames. Fill and ClosedWithin append at the end, Open
    // and Take remove from the front.
    std::string rx;
    int fd = -1;

private:
    bool Fill(int ms)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t r = read(fd, buffer, sizeof buffer);
        if (r <= 0)
            return false;
        rx.append(buffer, size_t(r));
        return true;
    }

    // The first whole frame of rx.
    bool Take(wsframes::SFrame& frame)
    {
        // Tries ever longer prefixes, from the two bytes of the smallest frame header, until one
        // parses as exactly one frame. An unmasked answer "echo:1:abc" has 10 payload bytes and so
        // is taken at length 12; whatever follows it stays for the next call.
        for (size_t length = 2; length <= rx.size(); ++length)
        {
            std::vector<wsframes::SFrame> frames;
            if (wsframes::Parse(rx.substr(0, length), frames) && frames.size() == 1)
            {
                frame = frames[0];
                rx.erase(0, length);
                return true;
            }
        }
        return false;
    }
};

class CWebServerWebSocketTest : public CWebServerFixture
{
protected:
    void SetUp() override
    {
        // The clock is shared by the tests of this file, so each one starts it from the same
        // value, and it is in place before the base class sets up.
        g_steadyMs = 1000000;
        CWebServer::SetClock(&FakeSteady);
        CWebServerFixture::SetUp();
        // Prints on every run, even without data, so that idle runs become visible as frames.
        Write("web/idle.script", "'[' $wsOpCode '|' $wsData ']'");
    }
};

TEST_F(CWebServerWebSocketTest, PingsCarryTheCounterAndPongsTheirPayload)
{
    CRawWebSocket ws;
    ASSERT_TRUE(ws.Open(port, "/web/ws.script")) << ws.head;
    // The stopwatch starts with the switch; nothing is pinged before 10 s have passed.
    wsframes::SFrame frame;
    EXPECT_FALSE(ws.Next(frame, 300));
    // One millisecond past the 10 s; the real wait before it showed that real time alone brings no
    // ping.
    g_steadyMs += 10001;
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x89);
    EXPECT_FALSE(frame.masked);
    // The payload is a single byte with the counter's value, 1 for the first ping and 2 for the
    // second, not a digit as text.
    EXPECT_EQ(frame.payload, std::string("\x01", 1));
    g_steadyMs += 10001;
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x89);
    EXPECT_EQ(frame.payload, std::string("\x02", 1));

    ws.SendFrame(0x89, "lap");
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x8A);
    EXPECT_EQ(frame.payload, "lap");
}

TEST_F(CWebServerWebSocketTest, FramesRunThePageWithTheirDataAndOpcode)
{
    CRawWebSocket ws;
    ASSERT_TRUE(ws.Open(port, "/web/ws.script"));
    wsframes::SFrame frame;
    ws.SendFrame(0x81, "abc");
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x81);
    EXPECT_EQ(frame.payload, "echo:1:abc");
    // The length is given explicitly, as these are raw bytes and not text. The answer comes back
    // as binary too: its type follows the type of the frame received.
    ws.SendFrame(0x82, std::string("\x01\x02", 2));
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x82);
    // Seven bytes of "echo:2:" and the two bytes sent make nine.
    EXPECT_EQ(frame.payload, std::string("echo:2:\x01\x02", 9));
    // A page that prints nothing sends nothing.
    g_steadyMs += 1000;
    // The added second is well past the 200 ms after which an idle run is due, so the silence
    // comes from the page and not from a run that did not happen.
    EXPECT_FALSE(ws.Next(frame, 300));
}

TEST_F(CWebServerWebSocketTest, IdleRunsFollowAnAnswerAfter200Milliseconds)
{
    CRawWebSocket ws;
    CLogCapture log;
    ASSERT_TRUE(ws.Open(port, "/web/idle.script"));
    wsframes::SFrame frame;
    // The result is kept because a failing ASSERT leaves the test at once: the captured log has to
    // be printed before it.
    const bool first = ws.Next(frame);
    if (!first)
        for (const std::string& line : CLogCapture::Texts())
            std::printf("%s\n", line.c_str());
    ASSERT_TRUE(first);
    // The first run needs no frame from the client: the opcode is 0 and the data empty.
    EXPECT_EQ(frame.payload, "[0|]");
    // The clock stands still: no idle run is due, however long the wait.
    EXPECT_FALSE(ws.Next(frame, 500));
    // A frame is answered at once all the same.
    ws.SendFrame(0x81, "abc");
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.payload, "[1|abc]");
    // Checks both sides of the limit: at 199 ms after the answer nothing comes, at exactly 200 ms
    // the idle run does.
    g_steadyMs += 199;
    EXPECT_FALSE(ws.Next(frame, 300));
    g_steadyMs += 1;
    const bool idle = ws.Next(frame);
    if (!idle)
        for (const std::string& line : CLogCapture::Texts())
            std::printf("%s\n", line.c_str());
    ASSERT_TRUE(idle);
    // An idle run has empty data but still sees the opcode of the last frame, here 1 from "abc".
    EXPECT_EQ(frame.payload, "[1|]");
}

TEST_F(CWebServerWebSocketTest, CloseFrameEndsTheConnectionAndItIsReaped)
{
    CRawWebSocket ws;
    ASSERT_TRUE(ws.Open(port, "/web/ws.script"));
    // Without seeing the connection counted first, the later wait for 0 could succeed before it
    // was ever listed.
    ASSERT_TRUE(WaitFor([this] { return server->Count() == 1; }));
    // The payload is the close code in network byte order: 0x03e8 is 1000, a normal closure.
    ws.SendFrame(0x88, std::string("\x03\xe8", 2));
    wsframes::SFrame frame;
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x88);
    EXPECT_TRUE(ws.ClosedWithin(5000));
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }));
    // Reaped by the accept thread's next pass, about a second at most; the bound leaves room
    // for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(4));
}

TEST_F(CWebServerWebSocketTest, ConnectionKeepsItsSessionInUseUntilReaped)
{
    CRawWebSocket ws;
    ASSERT_TRUE(ws.Open(port, "/web/ws.script"));
    const size_t at = ws.head.find("CCSessionId=");
    ASSERT_NE(at, std::string::npos) << ws.head;
    // "CCSessionId=" is 12 characters long and the id after it 20.
    const std::string id = ws.head.substr(at + 12, 20);
    CWebSession* session = CWebSession::Sessions().Find(CString(id.c_str()));
    ASSERT_NE(session, nullptr);
    EXPECT_GE(session->GetHolds(), 1);
    // A session still held by a connection cannot be closed from outside; the call reports that
    // with false.
    EXPECT_FALSE(CWebSession::CloseSession(CString(id.c_str())));
    ws.SendFrame(0x88, std::string("\x03\xe8", 2));
    ASSERT_TRUE(WaitFor([this] { return server->Count() == 0; }));
    // The reaper takes the connection off its list first and deletes it, releasing the
    // session, just after.
    EXPECT_TRUE(WaitFor([session] { return session->GetHolds() == 0; }));
}

TEST_F(CWebServerWebSocketTest, ReservedOpcodeClosesWithProtocolError)
{
    CRawWebSocket ws;
    ASSERT_TRUE(ws.Open(port, "/web/ws.script"));
    // Opcode 3 is reserved: the reader closes the connection with 1002 as the protocol asks.
    ws.SendFrame(0x83, "x");
    wsframes::SFrame frame;
    ASSERT_TRUE(ws.Next(frame));
    EXPECT_EQ(frame.first, 0x88);
    EXPECT_EQ(wsframes::CloseCode(frame), 1002u);
}

// The refused origin differs from the server's own in the port alone, so the port counts in the
// comparison and not just the host.
TEST_F(CWebServerWebSocketTest, ForeignOriginIsRefused)
{
    CRawWebSocket ws;
    EXPECT_FALSE(ws.Open(port, "/web/ws.script", "Origin: http://127.0.0.1:1\r\n"));
    EXPECT_EQ(ws.head.rfind("HTTP/1.1 403 ", 0), 0u) << ws.head;
    CRawWebSocket own;
    EXPECT_TRUE(own.Open(port, "/web/ws.script", "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n"))
        << own.head;
}

TEST_F(CWebServerWebSocketTest, PythonClientsExchangeAndStayConnected)
{
    // The real clock: the server's pacing runs as in use. The clients ping every second, so
    // their pings cross the server's page runs and their own messages.
    CWebServer::SetClock(nullptr);
    // Each client reports 'ok' or a text naming what went wrong and at which stage; the last line
    // prints the number of good ones and up to three of the others. An unexpected message during
    // the idle time would be read as the second answer and show up as a bad one.
    const char* script = R"(
import asyncio, sys
import websockets
port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
async def client(i):
    await asyncio.sleep(i * 0.1)
    stage = 'connect'
    try:
        async with websockets.connect('ws://127.0.0.1:%d/web/ws.script' % port, open_timeout=60,
                                      ping_interval=1, ping_timeout=30) as ws:
            stage = 'first'
            await ws.send('hello%d' % i)
            answer = await asyncio.wait_for(ws.recv(), 60)
            if answer != 'echo:1:hello%d' % i:
                return 'bad answer ' + answer
            stage = 'idle'
            await asyncio.sleep(seconds)
            stage = 'second'
            await ws.send('again%d' % i)
            answer = await asyncio.wait_for(ws.recv(), 60)
            return 'ok' if answer == 'echo:1:again%d' % i else 'bad answer ' + answer
    except Exception as e:
        return '%d %s %r' % (i, stage, e)
async def main():
    results = await asyncio.gather(*[client(i) for i in range(count)], return_exceptions=True)
    print(sum(1 for r in results if r == 'ok'), [r for r in results if r != 'ok'][:3])
asyncio.run(main())
)";
    int status = 0;
    // A trial import, so that a machine without the module skips the test instead of failing it.
    peers::Python("import websockets", "", &status);
    if (status != 0)
        GTEST_SKIP() << "python3-websockets is not installed";
    // The accept thread takes about ten connections a second: the clients come at that pace.
    CLogCapture log;
    // Twenty clients, each idle for 5 seconds between its two messages. They start 0.1 s apart,
    // the last one 1.9 s after the first.
    const std::string out = peers::Python(script, std::to_string(port) + " 20 5");
    // All twenty were fine and the list of failures is empty; one failure would give "19 [" and
    // its text.
    EXPECT_EQ(out.rfind("20 []", 0), 0u) << out;
    if (out.rfind("20 []", 0) != 0)
        for (const std::string& line : CLogCapture::Texts())
            std::printf("%s\n", line.c_str());
    EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }, 20000));
}
} // namespace
