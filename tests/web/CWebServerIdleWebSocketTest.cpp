// WebSockets that go quiet: one whose peer answers no ping is closed once the server's idle
// time-out has passed after the ping, one whose peer answers stays, one whose peer has gone
// without a close frame ends at once; one address gets at most its share of the server's
// connections while another is served, and at its share its idlest connection makes room.

#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "tests/web/Peers.h"
#include "tests/web/SilentWebSockets.h"
#include "tests/web/WebServerFixture.h"
#include "tests/web/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using webtest::CWebServerFixture;
using webtest::WaitFor;

namespace
{
const std::string kLivePage = std::string(LW_TEST_DATA_DIR) + "/../../../resources/web/websocket.script";

// Whether the bytes after the answer's head end in a close frame with the code.
bool EndsInClose(const std::string& rx, unsigned code)
{
    const size_t head = rx.find("\r\n\r\n");
    if (head == std::string::npos)
        return false;
    std::vector<wsframes::SFrame> frames;
    if (!wsframes::Parse(rx.substr(head + 4), frames) || frames.empty())
        return false;
    return frames.back().first == 0x88 && wsframes::CloseCode(frames.back()) == code;
}

class CWebServerIdleWebSocketTest : public CWebServerFixture
{
protected:
    void SetUp() override
    {
        // A short idle time-out: pings go out every half of it, and a ping waits that long.
        idleTimeOutMs = 1000;
        CWebServerFixture::SetUp();
        Write("web/websocket.script", peers::ReadFile(kLivePage));
    }
};

struct SPeerCase
{
    const char* name;
    bool answersPings;
    bool kept;
};

class CWebServerPingAnswerTest : public CWebServerIdleWebSocketTest, public ::testing::WithParamInterface<SPeerCase>
{
};

TEST_P(CWebServerPingAnswerTest, PeerIsKeptOnlyWhileItAnswersPings)
{
    const SPeerCase& c = GetParam();
    silentws::CCrowd crowd;
    ASSERT_TRUE(crowd.Open("127.0.0.1", port, "/web/websocket.script", 1));
    crowd.Pump(10000);
    ASSERT_EQ(crowd.WithStatus("101"), 1u);
    silentws::SClient& client = crowd.clients[0];
    client.rx.erase(0, client.rx.find("\r\n\r\n") + 4);
    // Four time-outs: a peer that never answers is long gone by then.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * idleTimeOutMs);
    unsigned pings = 0;
    bool closeFrame = false;
    while (std::chrono::steady_clock::now() < until && !client.closed)
    {
        crowd.Listen(20);
        std::vector<wsframes::SFrame> frames;
        if (!wsframes::Parse(client.rx, frames))
            continue;
        client.rx.clear();
        for (const wsframes::SFrame& frame : frames)
        {
            if (frame.first == 0x89)
            {
                ++pings;
                if (c.answersPings)
                    (void)!write(client.fd, wsframes::Frame(0x8A, frame.payload).data(),
                                 wsframes::Frame(0x8A, frame.payload).size());
            }
            if (frame.first == 0x88)
                closeFrame = wsframes::CloseCode(frame) == CWebServer::kNoPongCloseCode;
        }
    }
    EXPECT_GE(pings, 1u);
    if (c.kept)
    {
        EXPECT_FALSE(client.closed);
        EXPECT_EQ(server->Count(), 1u);
    }
    else
    {
        EXPECT_TRUE(client.closed || crowd.UpgradedAndClosed() == 1);
        EXPECT_TRUE(closeFrame);
        EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, CWebServerPingAnswerTest,
                         ::testing::Values(SPeerCase{"Silent", false, false}, SPeerCase{"AnswersPings", true, true}),
                         [](const ::testing::TestParamInfo<SPeerCase>& info) { return std::string(info.param.name); });

TEST_F(CWebServerIdleWebSocketTest, SilentUpgradesAreGoneAfterTheTimeOut)
{
    const unsigned count = CSocketServer<CWebServer>::kDefaultMaxHandlersPerAddress;
    std::string why;
    if (!silentws::EnsureDescriptors(4 * count + 256, why))
        GTEST_SKIP() << why;
    silentws::CCrowd crowd;
    ASSERT_TRUE(crowd.Open("127.0.0.1", port, "/web/websocket.script", count));
    crowd.Pump(60000);
    ASSERT_EQ(crowd.Pending(), 0u);
    EXPECT_EQ(crowd.WithStatus("101"), count);
    // Each is closed about one and a half time-outs after its upgrade (a ping after half of
    // it, then the time-out); the accept loop takes ten connections a second.
    const bool gone = WaitFor(
        [&] {
            crowd.Listen(20);
            return crowd.UpgradedAndClosed() == count;
        },
        60000);
    EXPECT_TRUE(gone) << crowd.UpgradedAndClosed() << " of " << count << " closed";
    for (const silentws::SClient& client : crowd.clients)
        EXPECT_TRUE(EndsInClose(client.rx, CWebServer::kNoPongCloseCode));
    EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }));
}

// The server's usual idle time-out of 20 s: its first ping goes after 10 s.
class CWebServerPeerGoneTest : public CWebServerFixture
{
};

TEST_F(CWebServerPeerGoneTest, APeerGoneWithoutACloseFrameIsLetGoAtOnceNotAtTheNextPing)
{
    // Upgraded, then the socket closed without a close frame, as a killed display or one that
    // gave up waiting for the answer leaves it.
    const std::string script = R"(
import base64, os, socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
key = base64.b64encode(os.urandom(16)).decode()
s.sendall(('GET /web/ws.script HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
           'Sec-WebSocket-Key: ' + key + '\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
got = b''
while b'\r\n\r\n' not in got:
    piece = s.recv(4096)
    if not piece:
        break
    got += piece
print(got.split(b'\r\n')[0].decode())
s.close()
)";
    const std::string out = peers::Python(script, std::to_string(port));
    ASSERT_EQ(out, "HTTP/1.1 101 Switching Protocol\n");
    // Well before the first ping (10 s) would have found the peer gone.
    EXPECT_TRUE(WaitFor([this] { return server->Count() == 0; }, 5000)) << server->Count();
}

class CWebServerPerAddressTest : public CWebServerFixture
{
};

TEST_F(CWebServerPerAddressTest, OneAddressGetsItsShareAndAnotherIsServed)
{
    server->SetMaxHandlersPerAddress(3);
    silentws::CCrowd crowd;
    ASSERT_TRUE(crowd.Open("127.0.0.1", port, "/web/ws.script", 5));
    crowd.Pump(30000);
    ASSERT_EQ(crowd.Pending(), 0u);
    EXPECT_EQ(crowd.WithStatus("101"), 3u);
    EXPECT_EQ(crowd.WithStatus("503"), 2u);
    EXPECT_EQ(server->CountFrom(CString("127.0.0.1")), 3u);
    std::string body;
    EXPECT_EQ(silentws::GetFrom("127.0.0.2", port, "/web/small.script", 10000, &body), "200");
    EXPECT_NE(body.find("Hello"), std::string::npos) << body;
}

TEST_F(CWebServerPerAddressTest, AtItsShareAnAddressLosesItsIdlestConnectionAndKeepsItsBusyOne)
{
    server->SetMaxHandlersPerAddress(2);
    // A connection that sends nothing and one that asks for a page twice a second fill the
    // share; a third one, once the silent one has been idle for long, is served in its place.
    const std::string script = R"(
import socket, sys, time
port = int(sys.argv[1])
def ask(s):
    s.sendall(b'GET /web/small.script HTTP/1.1\r\nHost: x\r\n\r\n')
    got = b''
    while b'Hello' not in got:
        piece = s.recv(4096)
        if not piece:
            return False
        got += piece
    return True
silent = socket.create_connection(('127.0.0.1', port))
busy = socket.create_connection(('127.0.0.1', port), timeout=10)
start = time.time()
while time.time() - start < 8:
    if not ask(busy):
        print('busy closed early')
        sys.exit(0)
    time.sleep(0.5)
third = socket.create_connection(('127.0.0.1', port), timeout=10)
third.sendall(b'GET /web/small.script HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
answer = b''
while True:
    piece = third.recv(4096)
    if not piece:
        break
    answer += piece
silent.settimeout(10)
try:
    silent_gone = silent.recv(1) == b''
except OSError:
    silent_gone = True
print(answer.split(b'\r\n')[0].decode(), 'silent closed' if silent_gone else 'silent open',
      'busy served' if ask(busy) else 'busy closed')
)";
    const std::string out = peers::Python(script, std::to_string(port));
    EXPECT_EQ(out, "HTTP/1.1 200 OK silent closed busy served\n");
}

TEST(CSocketServerSettingsTest, CapPerAddressIsWellBelowTheGlobalOne)
{
    CSocket listener(0);
    CSocketServer<CWebServer> server(&listener, 20000);
    EXPECT_EQ(server.GetMaxHandlersPerAddress(), CSocketServer<CWebServer>::kDefaultMaxHandlersPerAddress);
    EXPECT_LE(server.GetMaxHandlersPerAddress() * 10, server.GetMaxHandlers());
    server.RequestStop();
}
} // namespace
