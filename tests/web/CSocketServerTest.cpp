/*
 * Runs the CSocketServer template over real loopback connections, with curl, Python, netcat, wrk
 * and plain sockets as its clients. Tests of the protocol go through SEchoServer, which pairs a
 * listener with a running echo server. Tests of reaping instead put handlers of two local types on
 * the server's list under its lock and call Cleanup() themselves. Connections are accepted and
 * reaped on other threads, so results are mostly polled for with a time limit, and a check made
 * without waiting demands that the effect is already in place.
 */
#include "common/web/CSocketServer.h"

#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/EchoServer.h"
#include "tests/web/MemoryHttp.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <thread>

#include <dirent.h>

#include <memory>
#include <regex>
#include <sstream>

namespace
{
// The echo server on a free port, with its listener.
struct SEchoServer
{
    // Port 0 lets the kernel choose, so tests do not collide on a fixed number. The number is read
    // after the server is constructed, because the server is what starts the listening.
    explicit SEchoServer(unsigned idleTimeOut = 20000) : listener(new CSocket(0))
    {
        server.reset(new CSocketServer<CEchoHandler>(listener.get(), idleTimeOut));
        port = listener->GetPort();
    }
    // The server works on the raw listener pointer, so it is stopped and deleted first. It may
    // already be null, as some tests reset it to check what its deletion does.
    ~SEchoServer()
    {
        if (server)
            server->RequestStop();
        server.reset();
    }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }

    std::unique_ptr<CSocket> listener;
    std::unique_ptr<CSocketServer<CEchoHandler> > server;
    int port = 0;
};

using peers::ThreadsOfProcess;

// Sends the request on a new connection and reads until the server closes it.
std::string Exchange(int port, const std::string& request, double seconds = 10)
{
    return peers::ExchangeUntilClosed(port, request, seconds);
}

// sha256sum prints the digest followed by the path. Only the digest is kept, so that files with
// different names can compare equal.
std::string Sha256(const std::string& path)
{
    return peers::Run("sha256sum " + path + " | cut -d' ' -f1");
}

// A handler without a socket for the reaping rules: its thread runs until told to end.
class CIdleHandler : public CSocketServerHandler, public CThread
{
public:
    CIdleHandler(CSocket* accepted, unsigned idleTimeOut)
        : CSocketServerHandler(accepted, idleTimeOut), CThread(CString("CIdleHandler"))
    {
        // Started in the constructor body, when finish already has its initial value, as run()
        // reads it from the new thread.
        Start(true);
    }
    // The thread is stopped here, while finish and this run() still exist. A base destructor would
    // be too late for that.
    ~CIdleHandler() override { Stop(); }
    // Empty, as the test using this type appends its handlers by hand and makes no connection to
    // the server.
    static void Refuse(CSocket*) {}
    // Lets run() return of its own accord, which is the finished case, as opposed to being stopped
    // by the reaper.
    std::atomic<bool> finish{false};

protected:
    void run() override
    {
        while (KeepRunning() && !finish)
            WaitForStop(5);
    }
};
// A handler whose thread goes on after it was asked to stop, as one busy in a page or a fetch
// does, until the test lets it end.
class CBusyHandler : public CSocketServerHandler, public CThread
{
public:
    CBusyHandler(CSocket* accepted, unsigned idleTimeOut)
        : CSocketServerHandler(accepted, idleTimeOut), CThread(CString("CBusyHandler"))
    {
        ++live;
        Start(true);
    }
    ~CBusyHandler() override
    {
        // Stop() comes before the count goes down, so a drop in live is seen only after the stop
        // call has returned.
        Stop();
        --live;
    }
    static void Refuse(CSocket*) {}
    std::atomic<bool> release{false};
    std::atomic<bool> askedToStop{false};
    // Shared by all instances of the type, so tests compare it with a value taken beforehand and
    // not with zero.
    static inline std::atomic<int> live{0};

protected:
    // A stop request is only recorded in askedToStop. The loop ends through release alone, so a
    // test that sets neither release nor a time limit would leave the thread running.
    void run() override
    {
        while (!release)
        {
            if (!KeepRunning())
                askedToStop = true;
            SleepMs(5);
        }
    }
};

// The backlog the kernel reports for the listening socket on the port (ss shows it as Send-Q).
int ListenBacklog(int port)
{
    // The -H option drops the heading, so the first word read is the socket's state. A line such
    // as "LISTEN 0 128 ..." gives recvQ 0 and sendQ 128, and the result is 128. With no matching
    // socket the fields stay empty and the result is -1.
    const std::string out = peers::Run("/usr/bin/ss -ltnH 'sport = :" + std::to_string(port) + "'");
    std::istringstream fields(out);
    std::string state, recvQ, sendQ;
    fields >> state >> recvQ >> sendQ;
    return state == "LISTEN" ? std::atoi(sendQ.c_str()) : -1;
}
} // namespace

TEST(CSocketServerTest, ReportsAListenerThatCannotListen)
{
    CLogCapture capture;
    std::unique_ptr<CSocket> taken(new CSocket(0));
    ASSERT_TRUE(taken->Listen(5));
    // Asks for the port that the first socket is already listening on, so the server's attempt to
    // listen has to fail.
    std::unique_ptr<CSocket> second(new CSocket(taken->GetPort()));
    CSocketServer<CEchoHandler> server(second.get(), 1000);
    EXPECT_FALSE(server.IsRunning());
    EXPECT_TRUE(CLogCapture::Contains("Faild to start listener?"));
}

TEST(CSocketServerTest, ReapsIdleAndFinishedHandlers)
{
    std::unique_ptr<CSocket> listener(new CSocket(0));
    CSocketServer<CIdleHandler> server(listener.get(), 0);
    ASSERT_TRUE(server.IsRunning());
    // One clock reading serves for all the ages below. With a limit of 10000, an age of 5000 stays
    // and an age of 11000 goes. A limit of 0 means no limit, so even an age of 1000000 stays.
    const unsigned long long now = CSocketServerHandler::NowMs();
    CIdleHandler* idleKept = new CIdleHandler(nullptr, 10000);
    idleKept->lastActivity = now - 5000;
    CIdleHandler* idleGone = new CIdleHandler(nullptr, 10000);
    idleGone->lastActivity = now - 11000;
    CIdleHandler* noTimeOut = new CIdleHandler(nullptr, 0);
    noTimeOut->lastActivity = now - 1000000;
    CIdleHandler* finished = new CIdleHandler(nullptr, 0);
    // Touched by its own thread after the reaper read the clock: not idle at all.
    CIdleHandler* touchedLater = new CIdleHandler(nullptr, 10000);
    // The time lies 60000 ahead of now. An unsigned now - lastActivity would wrap to a huge age
    // and exceed the limit of 10000, so the reaper has to allow for a later stamp.
    touchedLater->lastActivity = now + 60000;
    {
        // The server is already running and shares this list, so it is changed and read only under
        // the server's lock.
        CServerLockScope hold(server.lock, "test");
        for (CIdleHandler* h : {idleKept, idleGone, noTimeOut, finished, touchedLater})
            server.handlers.Append(h, 1);
    }
    EXPECT_EQ(server.Count(), 5u);
    // From the first Cleanup() after this, the handler may be deleted, so the pointer is not used
    // again. The same goes for idleGone.
    finished->finish = true;
    // A handler that was never seen running gets a moment to begin before it counts as finished.
    ASSERT_TRUE(peers::WaitFor(
        [&] {
            server.Cleanup();
            return server.Count() == 3;
        },
        10));
    {
        CServerLockScope hold(server.lock, "test");
        ASSERT_EQ(server.handlers.count, 3u);
        // The three survivors must keep the order in which they were appended, with the gaps
        // closed up.
        EXPECT_EQ(server.handlers[0], idleKept);
        EXPECT_EQ(server.handlers[1], noTimeOut);
        EXPECT_EQ(server.handlers[2], touchedLater);
    }
    // Removes handlers that are neither idle nor finished. The second call below finds an empty
    // list and must cope with it.
    server.CleanupAll();
    EXPECT_EQ(server.Count(), 0u);
    server.CleanupAll();
    server.RequestStop();
}

TEST(CSocketServerTest, AcceptsLogsAndClosesConnections)
{
    CLogCapture capture;
    SEchoServer echo;
    ASSERT_TRUE(echo.server->IsRunning());
    EXPECT_TRUE(peers::WaitFor([] { return CLogCapture::Contains("RUN SERVER IN"); }, 10));
    const int fd = peers::ConnectLoopback(echo.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(peers::WaitFor([&] { return echo.server->Count() == 1; }, 10));
    // Checked without waiting, so the line has to be logged by the time Count() shows the
    // connection.
    EXPECT_TRUE(CLogCapture::Contains("New connection from 127.0.0.1, Open connections = 1"));
    close(fd);
    ASSERT_TRUE(peers::WaitFor([&] { return echo.server->Count() == 0; }, 15));
    // The reaper takes the handler off its list first and deletes it, with this line, just after.
    EXPECT_TRUE(peers::WaitFor([] { return CLogCapture::Contains("Connection closed from 127.0.0.1"); }, 10));
    echo.server->RequestStop();
    // The closing log line is looked for straight after this, so deleting the server has to wait
    // until its thread is done.
    echo.server.reset();
    EXPECT_TRUE(CLogCapture::Contains("RUN SERVER OUT"));
}

TEST(CSocketServerTest, DeletingTheServerEndsOpenConnections)
{
    const int before = CEchoHandler::live;
    SEchoServer echo;
    int fds[3];
    for (int& fd : fds)
        fd = peers::ConnectLoopback(echo.port);
    ASSERT_TRUE(peers::WaitFor([&] { return echo.server->Count() == 3; }, 15));
    // The clients still hold their three sockets open, so the handlers can end only through the
    // server. The live count is compared at once, which requires each handler to be destroyed
    // before the server's destructor returns.
    echo.server->RequestStop();
    echo.server.reset();
    EXPECT_EQ(CEchoHandler::live, before);
    for (int fd : fds)
        close(fd);
}

TEST(CSocketServerTest, RefusesConnectionsOverTheCap)
{
    SEchoServer echo;
    echo.server->SetMaxHandlers(1);
    const int first = peers::ConnectLoopback(echo.port);
    // The first connection must hold the only slot before the second is made, or the wrong one
    // could be refused.
    ASSERT_TRUE(peers::WaitFor([&] { return echo.server->Count() == 1; }, 10));
    const int refusedBefore = CEchoHandler::refused;
    const std::string reply = Exchange(echo.port, "GET / HTTP/1.1\r\n\r\n");
    // rfind with position 0 can match only at the start of the reply, so this tests a prefix.
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << reply;
    EXPECT_EQ(CEchoHandler::refused, refusedBefore + 1);
    EXPECT_EQ(echo.server->Count(), 1u);
    close(first);
}

TEST(CSocketServerTest, CurlReusesTheConnection)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    SEchoServer echo;
    // Both addresses go to one curl process, which is what lets it reuse the connection. Its
    // connection notes go to stderr, so 2>&1 is needed to find them in the output.
    const std::string output = peers::Run("/usr/bin/curl -sv " + echo.Url("/a/one.script?x=1") + " " + echo.Url("/two") + " 2>&1");
    EXPECT_NE(output.find("Re-using existing connection"), std::string::npos) << output;
    EXPECT_NE(output.find("target: /a/one.script?x=1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("target: /two\n"), std::string::npos) << output;
    EXPECT_NE(output.find("header: user-agent=curl/"), std::string::npos) << output;
}

TEST(CSocketServerTest, CurlSendsChunkedBodies)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    SEchoServer echo;
    const std::string in = peers::TempPath(".bin");
    const std::string out = peers::TempPath(".out");
    const std::vector<unsigned char> bytes = peers::Pattern(300000, 3);
    peers::WriteFile(in, std::string(bytes.begin(), bytes.end()));
    int status = 0;
    // The header makes curl send chunks in place of a Content-Length, and --data-binary keeps
    // newlines that a plain -d would strip from a file.
    const std::string log = peers::Run("/usr/bin/curl -sS -H 'Transfer-Encoding: chunked' --data-binary @" + in + " -o " + out +
                                           " " + echo.Url("/body") + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(Sha256(in), Sha256(out));
    EXPECT_EQ(peers::ReadFile(out).size(), bytes.size());
    unlink(in.c_str());
    unlink(out.c_str());
}

TEST(CSocketServerTest, CurlUploadsAFileUnchanged)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    SEchoServer echo;
    const std::string photo = peers::TempPath(".bin");
    const std::string out = peers::TempPath(".out");
    std::vector<unsigned char> bytes = peers::Pattern(2000000, 5);
    // Bytes that resemble the edge of a multipart boundary, with a NUL and a lone CR. sizeof
    // counts the literal's terminator too, so 9 bytes are inserted and the file grows from 2000000
    // to 2000009.
    const char tricky[] = "\r\n--\r\n\0\r";
    bytes.insert(bytes.begin() + 1000, tricky, tricky + sizeof tricky);
    peers::WriteFile(photo, std::string(bytes.begin(), bytes.end()));
    int status = 0;
    // The empty Expect header stops curl from asking for a 100 Continue and pausing for it before
    // the body.
    const std::string log = peers::Run("/usr/bin/curl -sS -H 'Expect:' -F f=@" + photo + " -F name=kart -o " + out + " '" +
                                           echo.Url("/part?name=f") + "' 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(Sha256(photo), Sha256(out));
    const std::string fields = peers::Run("/usr/bin/curl -sS -H 'Expect:' -F f=@" + photo + " -F name=kart " + echo.Url("/form"));
    EXPECT_NE(fields.find("part: f " + std::to_string(bytes.size()) + " bytes\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("part: name 4 bytes\n"), std::string::npos) << fields;
    unlink(photo.c_str());
    unlink(out.c_str());
}

TEST(CSocketServerTest, CurlKeepsAndReturnsCookies)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    SEchoServer echo;
    const std::string jar = peers::TempPath(".jar");
    // The address is quoted because the shell would otherwise take the & as the end of the
    // command.
    peers::Run("/usr/bin/curl -sS -c " + jar + " '" + echo.Url("/cookie?CCSessionId=abc123&theme=dark") + "'");
    const std::string stored = peers::ReadFile(jar);
    EXPECT_NE(stored.find("CCSessionId\tabc123"), std::string::npos) << stored;
    // A second curl process knows the cookies only from the jar file, so this covers both storing
    // and sending them back.
    const std::string reply = peers::Run("/usr/bin/curl -sS -b " + jar + " " + echo.Url("/show"));
    EXPECT_NE(reply.find("cookie: CCSessionId=abc123\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("cookie: theme=dark\n"), std::string::npos) << reply;
    unlink(jar.c_str());
}

TEST(CSocketServerTest, PythonReadsOurSetCookieLines)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SEchoServer echo;
    const std::string reply = Exchange(echo.port, "GET /cookie?a=1&b=two HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string lines;
    // Cuts each line from its match up to the next CRLF. A missing cookie is skipped here and
    // shows up as a mismatch in the final comparison.
    for (const std::string& line : {std::string("Set-Cookie: a=1;"), std::string("Set-Cookie: b=two;")})
        if (reply.find(line) != std::string::npos)
            lines += reply.substr(reply.find(line), reply.find("\r\n", reply.find(line)) - reply.find(line)) + "\n";
    const std::string path = peers::TempPath(".txt");
    peers::WriteFile(path, lines);
    // The script drops the header name at the first ": " and lets Python's own parser read the
    // rest. An expected line such as "a '1' / True" means value 1, path / and HttpOnly set.
    const std::string script = R"(
import sys
from http.cookies import SimpleCookie
for line in open(sys.argv[1]):
    c = SimpleCookie()
    c.load(line.split(': ', 1)[1].strip())
    for k, m in c.items():
        print(k, repr(m.value), m['path'], bool(m['httponly']))
)";
    const std::string output = peers::Python(script, path);
    unlink(path.c_str());
    EXPECT_EQ(output, "a '1' / True\nb 'two' / True\n") << reply;
}

TEST(CSocketServerTest, RawClientDuplicateHeadersAndSlowSender)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SEchoServer echo;
    // The 75-byte POST leaves in 11 pieces of at most 7 bytes, 20 ms apart, so the request line,
    // headers and body can each be split between reads. The raw string leaves the \r\n escapes for
    // Python to interpret.
    const std::string script = R"(
import socket, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
req = b'POST /x HTTP/1.1\r\nX-Dup: one\r\nx-dup: two\r\nContent-Length: 11\r\n\r\nhello world'
for i in range(0, len(req), 7):
    s.sendall(req[i:i + 7])
    time.sleep(0.02)
s.sendall(b'GET /y HTTP/1.1\r\nConnection: close\r\n\r\n')
data = b''
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
)";
    const std::string output = peers::Python(script, std::to_string(echo.port));
    EXPECT_NE(output.find("header: x-dup=two\n"), std::string::npos) << output;
    EXPECT_NE(output.find("body: 11 bytes\n"), std::string::npos) << output;
    // The second request follows directly on the body, so it is found only if exactly 11 body
    // bytes were consumed.
    EXPECT_NE(output.find("target: /y\n"), std::string::npos) << output;
}

TEST(CSocketServerTest, NetcatMalformedRequests)
{
    LW_REQUIRE_PEER("/usr/bin/nc");
    SEchoServer echo;
    // The last two cases announce far more than they send: 10^18 bytes with only "abc" following,
    // and a chunk of ffffffffff, which is 1099511627775 bytes, with nothing after it. The 413
    // therefore has to come from the announced size, without waiting for the data.
    struct Case
    {
        std::string request;
        const char* statusLine;
    } cases[] = {
        {"GET /\x01\x02 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 Request-URI Too Large\r\n"},
        {"GET / HTTP/1.1\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"POST / HTTP/1.1\r\nContent-Length: 1000000000000000000\r\n\r\nabc", "HTTP/1.1 413 Request Entity Too Large\r\n"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\n", "HTTP/1.1 413 Request Entity Too Large\r\n"},
    };
    for (const Case& c : cases)
    {
        const std::string path = peers::TempPath(".req");
        peers::WriteFile(path, c.request);
        // The request is fed from a file so that control bytes and 100000-character fields bypass
        // the shell's command line. With -N, nc closes its sending side at the end of the file and
        // still reads the reply.
        const std::string reply =
            peers::Run("/usr/bin/nc -N -w 10 127.0.0.1 " + std::to_string(echo.port) + " < " + path);
        unlink(path.c_str());
        EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << reply.substr(0, 200);
    }
    // The server still answers afterwards.
    const std::string ok = Exchange(echo.port, "GET /fine HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(ok.find("target: /fine\n"), std::string::npos) << ok;
}

TEST(CSocketServerTest, WrkLoadReturnsToTheBaseline)
{
    LW_REQUIRE_PEER("/usr/bin/wrk");
    // A sanitizer's runtime may start a helper thread of its own with the first thread: one is
    // started and joined before the baseline is taken.
    std::thread([] {}).join();
    const int baseline = ThreadsOfProcess();
    {
        // The inner scope destroys the server before the threads are counted again.
        SEchoServer echo;
        const std::string output = peers::Run("/usr/bin/wrk -t2 -c20 -d3s --timeout 5s " + echo.Url("/load") + " 2>&1");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(output, m, std::regex("([0-9]+) requests in"))) << output;
        EXPECT_GT(std::stoi(m[1]), 100) << output;
        EXPECT_TRUE(echo.server->IsRunning());
        ASSERT_TRUE(peers::WaitFor([&] { return echo.server->Count() == 0; }, 30)) << echo.server->Count();
    }
    // Fewer threads than the baseline is fine; only threads left over from the load count as a
    // failure.
    EXPECT_TRUE(peers::WaitFor([&] { return ThreadsOfProcess() <= baseline; }, 10)) << ThreadsOfProcess() << " " << baseline;
}

TEST(CSocketServerTest, ConcurrentClientsAreServedAndReaped)
{
    SEchoServer echo;
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    // Calls Count() every 2 ms so that it competes with accepting and reaping for the whole run.
    std::thread watcher([&] {
        while (!done)
        {
            echo.server->Count();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            std::string requests;
            for (int r = 0; r < 4; ++r)
                requests += "GET /c" + std::to_string(c) + "/r" + std::to_string(r) + " HTTP/1.1\r\n\r\n";
            // All five requests go out in one send, and only the last asks for a close, which ends
            // the reading in Exchange.
            requests += "GET /last HTTP/1.1\r\nConnection: close\r\n\r\n";
            const std::string reply = Exchange(echo.port, requests, 30);
            size_t at = 0;
            int n = 0;
            while ((at = reply.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos)
                ++n, ++at;
            answered += n;
        });
    for (std::thread& t : clients)
        t.join();
    // Must be set before the join, since the watcher's loop has no other way out.
    done = true;
    watcher.join();
    EXPECT_EQ(answered, 8 * 5);
    EXPECT_TRUE(peers::WaitFor([&] { return echo.server->Count() == 0; }, 15));
}

TEST(CSocketServerTest, IdleHandlerStillBusyIsStoppedWithoutWaitingAndDeletedOnceItEnded)
{
    std::unique_ptr<CSocket> listener(new CSocket(0));
    CSocketServer<CBusyHandler> server(listener.get(), 0);
    ASSERT_TRUE(server.IsRunning());
    // Its socket is a real connection, so that shutting it down can be seen from the peer.
    std::unique_ptr<CSocket> side(new CSocket(0));
    ASSERT_TRUE(side->Listen(1));
    const int peer = peers::ConnectLoopback(side->GetPort());
    ASSERT_GE(peer, 0);
    CSocket* accepted = nullptr;
    ASSERT_TRUE(peers::WaitFor([&] { return side->Select(1) > 0 && (accepted = side->Accept()) != nullptr; }, 10));
    const int before = CBusyHandler::live;
    CBusyHandler* busy = new CBusyHandler(accepted, 1000);
    // An age of 5000 against a limit of 1000 makes the handler idle for the reaper although its
    // thread is still busy.
    busy->lastActivity = CSocketServerHandler::NowMs() - 5000;
    {
        CServerLockScope hold(server.lock, "test");
        server.handlers.Append(busy, 1);
    }
    // Cleanup runs on a thread of its own, so that a Cleanup that waits for the handler cannot
    // hang the test: it is released after the bound and the test fails.
    std::atomic<bool> returned{false};
    std::thread cleaner([&] {
        server.Cleanup();
        returned = true;
    });
    const bool inTime = peers::WaitFor([&] { return returned.load(); }, 10);
    if (!inTime)
        busy->release = true;
    // Joined before the assertion, because returning from the test with a joinable std::thread
    // would terminate the process.
    cleaner.join();
    ASSERT_TRUE(inTime) << "Cleanup waited for a busy handler";
    EXPECT_TRUE(peers::WaitFor([&] { return busy->askedToStop.load(); }, 10));
    // The socket was shut down: the peer reads the end of the stream.
    char byte;
    pollfd p = {peer, POLLIN, 0};
    // A closed stream also counts as readable for poll, so it is the 0 from recv that tells the
    // end of the stream from data.
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
    // Still busy: it stays, however often the server looks.
    for (int pass = 0; pass < 3; ++pass)
        server.Cleanup();
    EXPECT_EQ(server.Count(), 1u);
    EXPECT_EQ(CBusyHandler::live, before + 1);
    // Once released, the handler can be deleted by any later Cleanup(), so busy is not used after
    // this.
    busy->release = true;
    EXPECT_TRUE(peers::WaitFor(
        [&] {
            server.Cleanup();
            return server.Count() == 0;
        },
        10));
    EXPECT_EQ(CBusyHandler::live, before);
    close(peer);
    server.RequestStop();
}

TEST(CSocketServerTest, ListensWithABacklogOf128)
{
    LW_REQUIRE_PEER("/usr/bin/ss");
    SEchoServer echo;
    ASSERT_TRUE(echo.server->IsRunning());
    // The kernel limits a backlog to somaxconn: a setting of 4096 leaves 128, while 64 gives 64.
    // An unreadable file yields 0 from atoi, and 128 is then expected.
    const int somaxconn = std::atoi(peers::ReadFile("/proc/sys/net/core/somaxconn").c_str());
    EXPECT_EQ(ListenBacklog(echo.port), std::min(128, somaxconn > 0 ? somaxconn : 128));
}
