// The web server against clients that try to take its memory or its time: raw sockets and
// python3 on 127.0.0.1, resident memory read from /proc/self/status.
#include "common/web/CWebServer.h"

#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/web/HeapPeak.h"
#include "tests/web/ProcessMemory.h"
#include "tests/web/WebServerFixture.h"
#include "tests/web/ZlibWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using webtest::CWebServerFixture;
using webtest::WaitFor;

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

// Sends the request on a new connection and reads until the server closes it.
std::string Exchange(int port, const std::string& request, double seconds = 20)
{
    return peers::ExchangeUntilClosed(port, request, seconds);
}

class CWebServerHostileClientTest : public CWebServerFixture
{
protected:
    // Every connection's socket has had its waiting bytes taken by its thread (but perhaps one).
    bool AllRead(unsigned connections)
    {
        CServerLockScope hold(server->lock, "test");
        if (server->handlers.count != connections)
            return false;
        for (unsigned i = 0; i < server->handlers.count; ++i)
        {
            CSocketServerHandler& handler = *server->handlers.data[i];
            // A blocking socket reports 1 when nothing waits.
            if (!handler.socket || handler.socket->BytesAvailable() > 1)
                return false;
        }
        return true;
    }
};

TEST_F(CWebServerHostileClientTest, AnnouncedBodiesTakeNoMemoryBeforeTheyArrive)
{
    const unsigned kConnections = 10;
    ASSERT_EQ(CHttpProtocol::GetLimits().maxBody, 256ull << 20);
    // The connections first wait in their request line, so that their threads are there when
    // the memory of an idle server is read.
    std::vector<int> fds;
    for (unsigned i = 0; i < kConnections; ++i)
    {
        const int fd = peers::ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(peers::SendText(fd, "POST /web/vars.script HT"));
        fds.push_back(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return AllRead(kConnections); }, 30000));
    const long idle = memtest::StatusKb("VmRSS");
    ASSERT_GT(idle, 0);
    // Each announces the largest body the limits allow, and sends ten bytes of it.
    for (int fd : fds)
        ASSERT_TRUE(peers::SendText(fd, "TP/1.1\r\nHost: x\r\nContent-Length: 268435456\r\n\r\n0123456789"));
    ASSERT_TRUE(WaitFor([&] { return AllRead(kConnections); }, 30000));
    // One more request answered after them: the ten have long reached their bodies.
    const std::string answer = Exchange(port, "GET /web/a.css HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    const long loaded = memtest::StatusKb("VmRSS");
    EXPECT_LT(loaded - idle, 8 * 1024 * memtest::kResidentScale) << "idle " << idle << " kB, with ten announced bodies " << loaded << " kB";
    for (int fd : fds)
        close(fd);
}

TEST_F(CWebServerHostileClientTest, CodedBodiesAreInflatedAgainstTheBodyLimit)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    const CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    CHttpProtocol::SLimits limits = saved;
    limits.maxBody = 1 << 20;
    CHttpProtocol::SetLimits(limits);
    // python's zlib writes the bodies: a form field that fits, and about 100 KB that inflate to
    // 100 MB, each as gzip and as raw deflate.
    const std::string script = R"(
import socket, sys, zlib
port = int(sys.argv[1])
def coded(data, coding):
    c = zlib.compressobj(9, zlib.DEFLATED, 31 if coding == 'gzip' else -15)
    return c.compress(data) + c.flush()
def post(coding, data):
    body = coded(data, coding)
    s = socket.create_connection(('127.0.0.1', port))
    s.sendall(b'POST /web/vars.script HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n'
              b'Content-Encoding: ' + coding.encode() + b'\r\nContent-Length: ' + str(len(body)).encode() +
              b'\r\nConnection: close\r\n\r\n' + body)
    s.settimeout(20)
    got = b''
    while True:
        try:
            piece = s.recv(65536)
        except OSError:
            break
        if not piece:
            break
        got += piece
    status = got.split(b'\r\n')[0].decode()
    text = got.split(b'\r\n\r\n', 1)[1].decode() if b'\r\n\r\n' in got else ''
    print(coding, len(body) < 200000, status, 'p=lap' in text)
for coding in ('gzip', 'deflate'):
    post(coding, b'a=lap')
    post(coding, bytes(100 << 20))
)";
    CLogCapture log;
    const std::string out = peers::Python(script, std::to_string(port));
    EXPECT_EQ(out,
              "gzip True HTTP/1.1 200 OK True\n"
              "gzip True HTTP/1.1 413 Request Entity Too Large False\n"
              "deflate True HTTP/1.1 200 OK True\n"
              "deflate True HTTP/1.1 413 Request Entity Too Large False\n");
    EXPECT_TRUE(CLogCapture::Contains("The decoded body would pass the limit of 1048576 bytes"));
    CHttpProtocol::SetLimits(saved);
}

TEST_F(CWebServerHostileClientTest, BackgroundPagesOverTheCapAreRefusedWith503)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    Write("web/hold.script", "async(){ while (getGlobal(HoldRelease) != 1) { sleep(20) } } 'held'");
    Write("web/release.script", "setGlobal(HoldRelease, 1) 'released'");
    CLogCapture log;
    const unsigned cap = CWebServer::kMaxBackgroundPages;
    ASSERT_EQ(cap, 64u);
    // One curl asks for the page cap + 1 times, one connection after the other (a connection
    // that handed its page on takes no further request).
    std::string command = "curl -s --max-time 120 -H 'Connection: close' -w '%{http_code}\\n'";
    for (unsigned i = 0; i <= cap; ++i)
        command += " -o /dev/null '" + Url("/web/hold.script") + "'";
    const std::string codes = peers::Run(command);
    std::istringstream lines(codes);
    std::string line;
    unsigned ok = 0, refused = 0;
    while (std::getline(lines, line))
        ok += line == "200", refused += line == "503";
    EXPECT_EQ(ok, cap) << codes;
    EXPECT_EQ(refused, 1u) << codes;
    EXPECT_EQ(CWebServer::GetRunningBackgroundPages(), cap);
    EXPECT_TRUE(CLogCapture::Contains("64 background pages running; /web/hold.script refused"));
    // Once they have ended, a page gets its part again.
    EXPECT_EQ(Curl("'" + Url("/web/release.script") + "'"), "released");
    EXPECT_TRUE(WaitFor([] { return CWebServer::GetRunningBackgroundPages() == 0; }, 30000));
    Write("web/hold.script", "async(){ 'done' } 'held'");
    EXPECT_EQ(Curl("'" + Url("/web/hold.script") + "'"), "held");
    EXPECT_TRUE(WaitFor([] {
        CWebServer::ReapBackgroundPages();
        return CWebServer::GetBackgroundPageCount() == 0;
    }, 30000));
    Curl("'" + Url("/web/release.script") + "'");
}

TEST_F(CWebServerHostileClientTest, PageBusyPastItsIdleTimeOutDoesNotStopTheOthers)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    LW_REQUIRE_PEER("/usr/bin/curl");
    // A short idle time-out, and a peer that answers the page's fetch well after it.
    Stop();
    Start(2000);
    peers::CPeerProcess slow({"/usr/bin/python3", kData + "/http_peer.py", "slow", "8"});
    ASSERT_GT(slow.port, 0);
    Write("web/fetch.script", "'[' httpGet('http://127.0.0.1:" + std::to_string(slow.port) + "/') ']'");
    std::thread page([&] { Curl("'" + Url("/web/fetch.script") + "'"); });
    ASSERT_TRUE(WaitFor([&] { return server->Count() == 1; }, 10000));
    // A bystander asks on new connections for 11 s, through the time-out and the answer.
    const std::string script = R"(
import socket, sys, time
port = int(sys.argv[1])
start = time.time()
slowest, failed, asked = 0.0, 0, 0
while time.time() - start < 11:
    t = time.time()
    try:
        s = socket.create_connection(('127.0.0.1', port), timeout=2)
        s.settimeout(2)
        s.sendall(b'GET /web/a.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
        got = b''
        while not got.endswith(b'}\n'):
            piece = s.recv(4096)
            if not piece:
                break
            got += piece
        if not got.startswith(b'HTTP/1.1 200 '):
            failed += 1
        s.close()
    except OSError:
        failed += 1
    slowest = max(slowest, time.time() - t)
    asked += 1
    time.sleep(0.05)
print(failed, asked > 10, 'slow' if slowest >= 2 else 'fast')
)";
    const std::string out = peers::Python(script, std::to_string(port));
    page.join();
    EXPECT_EQ(out, "0 True fast\n");
    // The page's connection goes once its fetch has ended.
    EXPECT_TRUE(WaitFor([&] { return server->Count() == 0; }, 20000)) << server->Count();
}

TEST_F(CWebServerHostileClientTest, FormBodiesAreHeldAtAFewTimesTheirSize)
{
    if (!heappeak::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    Write("web/formok.script", "'ok'");
    const std::string plain = "a=" + std::string(4 << 20, 'v');
    const std::string inflated = "a=" + std::string(16 << 20, 'w');
    const std::string coded = ZlibCompress(inflated, 31, 9);
    ASSERT_LT(coded.size(), 100000u);
    auto post = [](const std::string& body, const char* coding) {
        return std::string("POST /web/formok.script HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n") +
               (coding ? std::string("Content-Encoding: ") + coding + "\r\n" : std::string()) +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case
    {
        std::string request;
        size_t form;
        const char* what;
    } cases[] = {
        {post(plain, nullptr), plain.size(), "a plain form of 4 MB"},
        {post(coded, "gzip"), inflated.size(), "a gzip member inflating to a form of 16 MB"},
    };
    // One request first, so that the session and the page are there before the measuring.
    ASSERT_EQ(Exchange(port, post("a=1", nullptr)).rfind("HTTP/1.1 200 ", 0), 0u);
    for (const Case& c : cases)
    {
        std::string answer;
        const long long peak = heappeak::Measure([&] { answer = Exchange(port, c.request); });
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << c.what;
        EXPECT_EQ(answer.substr(answer.size() - 2), "ok") << c.what;
        // The body as it came (an array that grew to it) and the variable the page reads.
        EXPECT_LE(peak, 3ll * (long long)c.form) << c.what << ": " << peak << " bytes for " << c.form;
    }
}
} // namespace
