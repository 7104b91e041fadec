// The HTTP client against real servers on 127.0.0.1: Debian's python3 http.server (HTTP/1.1
// keep-alive and HTTP/1.0), raw Python sockets that drop or cut answers, and nginx-light with
// gzip and a short keep-alive.

#include "common/web/CHttpClient.h"

#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/NginxPeer.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

// Built from pointer and count, so that zero bytes in a body do not end the text early.
std::string Text(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

CByteArray Bytes(const std::string& text)
{
    return CByteArray(text.data(), unsigned(text.size()));
}

std::string Pattern(size_t n)
{
    return peers::PatternBytes(n);
}

// Uses the sha256sum program, so that the expected hash comes from outside the code under test.
// Its output is 64 hex digits followed by the file name, which is cut off.
std::string Sha256(const std::string& bytes)
{
    const std::string path = peers::TempPath(".bin");
    peers::WriteFile(path, bytes);
    const std::string out = peers::Run("sha256sum " + path);
    unlink(path.c_str());
    return out.substr(0, 64);
}

// Starts the Python script in the mode given, which decides how the server behaves. An empty
// argument is left out and not passed as an empty word. Tests check that the port is above 0
// before they build an address from it.
struct SPythonPeer : peers::CPeerProcess
{
    explicit SPythonPeer(const char* mode, const std::string& argument = std::string())
        : peers::CPeerProcess(argument.empty()
                                  ? std::vector<std::string>{"/usr/bin/python3", kData + "/http_peer.py", mode}
                                  : std::vector<std::string>{"/usr/bin/python3", kData + "/http_peer.py", mode,
                                                             argument})
    {
    }
    CUrl Url(const std::string& path) const
    {
        return CUrl(CString(("http://127.0.0.1:" + std::to_string(port) + path).c_str()));
    }
};

bool OpenClient(CHttpClient& client, const CUrl& url)
{
    return client.Open(url, nullptr, 30, 0, false, 100, true, 5);
}

// How many POSTs reached the peer, asked on a connection of its own.
std::string PostsArrived(const SPythonPeer& peer)
{
    CHttpClient counter;
    CByteArray count;
    // This text equals no number, so a peer that cannot be asked fails the caller's comparison and
    // says why.
    if (!OpenClient(counter, peer.Url("/count")) || !counter.HttpGet(count))
        return "no answer";
    return Text(count);
}

// Waits for one byte, then sends without end.
void Flood(int fd, peers::Server& server)
{
    char go = 0;
    // Holding back until a byte arrives lets the test fill the client's receive stream first. A
    // connection that ends before that leaves without sending.
    if (recv(fd, &go, 1, 0) != 1)
        return;
    const std::string block(65536, 'f');
    // Ends when the server is told to stop or when the client has closed and sending fails.
    while (!server.Stopping() && peers::SendText(fd, block))
    {
    }
}

// The transport's reading to the end of the connection, open to the test.
class CCloseReader : public CHttpClient
{
public:
    using CHttpClient::readToClose;
};
} // namespace

TEST(CHttpClientTest, GetsOverOneKeptAliveConnection)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/hello")));
    CByteArray body;
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_EQ(Text(body), "hello");
    EXPECT_EQ(client.statusCode, CString("200"));
    // All sizes go over the client opened above. Size 0 matters most: the body is empty, yet the
    // answer after it must still be found at the right place.
    for (size_t size : {size_t(0), size_t(1), size_t(100000), size_t(3000000)})
    {
        client.SetPath(CString(("bytes/" + std::to_string(size)).c_str()));
        CByteArray more;
        ASSERT_TRUE(client.HttpGet(more)) << size;
        // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of text.
        EXPECT_TRUE(Text(more) == Pattern(size)) << size;
    }
}

TEST(CHttpClientTest, ReadsAnAnswerWithoutLengthToTheClose)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("http10");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/bytes/500000")));
    for (int round = 0; round < 2; ++round)
    {
        // The server closes after each answer: the second GET reconnects.
        CByteArray body;
        ASSERT_TRUE(client.HttpGet(body)) << round;
        EXPECT_EQ(body.count, 500000u);
        EXPECT_TRUE(Text(body) == Pattern(500000)) << round;
    }
}

TEST(CHttpClientTest, AnswerWithoutBodyStatusEndsAtItsHeaders)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("http10");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    // The time-out is twice the 30 s checked below. A client that waited for a body until the
    // time-out would succeed too late and fail that check.
    client.SetTimeOut(60000);
    ASSERT_TRUE(OpenClient(client, peer.Url("/empty204")));
    CByteArray body;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_EQ(client.statusCode, CString("204"));
    EXPECT_EQ(body.count, 0u);
    EXPECT_LT(peers::SecondsSince(start), 30.0);
}

TEST(CHttpClientTest, PostsAndReadsTheEcho)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/echo?user=x&password=secret")));
    // Set up after the client is opened, so the lines checked come from the POSTs.
    CLogCapture log;
    for (size_t size : {size_t(1), size_t(70000), size_t(2000000)})
    {
        const std::string sent = Pattern(size);
        CByteArray answer;
        ASSERT_TRUE(client.HttpPost(Bytes(sent), answer)) << size;
        EXPECT_TRUE(Text(answer) == sent) << size;
    }
    // Queries carry passwords; the log shows the address without them.
    EXPECT_TRUE(CLogCapture::Contains("HttpPost(http://127.0.0.1:"));
    EXPECT_FALSE(CLogCapture::Contains("secret"));
}

TEST(CHttpClientTest, PostIsNotSentTwiceWhenTheLinkDropsAfterIt)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("postdrop");
    ASSERT_GT(peer.port, 0);
    {
        CHttpClient client;
        client.SetTimeOut(5000);
        ASSERT_TRUE(OpenClient(client, peer.Url("/upload")));
        CByteArray answer;
        // Once the request is written, the client cannot know whether the server has acted on it.
        // Sending it again could store the result twice, so the call fails and leaves the decision
        // to the caller.
        EXPECT_FALSE(client.HttpPost(Bytes("{\"laps\":12}"), answer));
    }
    EXPECT_EQ(PostsArrived(peer), "1");
}

TEST(CHttpClientTest, PostIsRetriedWhenTheLinkWasDownBeforeIt)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/echo")));
    client.sendHeaders[CString("X-Run")] = CString("heat 2");
    // The link goes down before the POST is written: it goes out once, on a new link.
    client.CSocketClient::Disconnect();
    // Waits until the client itself sees the link as down. Otherwise the POST might still be
    // written to the old connection, and then a retry would not be allowed.
    ASSERT_TRUE(peers::WaitFor([&] { return !client.IsAlive(); }, 30));
    CByteArray answer;
    ASSERT_TRUE(client.HttpPost(Bytes("result"), answer));
    EXPECT_EQ(Text(answer), "result");
    // The retry must deliver the request once; the echo alone would not show a second copy.
    EXPECT_EQ(PostsArrived(peer), "1");
}

TEST(CHttpClientTest, RefusesAnswersCutShortOrOverTheLimit)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    // An answer that is cut short fails without a refusal status, 0; one over the size limit is
    // refused with 413, the HTTP status for content that is too large.
    struct Case
    {
        const char* mode;
        unsigned refusal;
    } cases[] = {{"cutshort", 0}, {"huge", 413}};
    for (const Case& c : cases)
    {
        SPythonPeer peer(c.mode);
        ASSERT_GT(peer.port, 0);
        CHttpClient client;
        client.SetTimeOut(5000);
        ASSERT_TRUE(OpenClient(client, peer.Url("/file"))) << c.mode;
        CByteArray body;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.HttpGet(body)) << c.mode;
        // The part that did arrive is not handed over, so a caller cannot mistake it for a
        // complete file.
        EXPECT_EQ(body.count, 0u) << c.mode;
        EXPECT_EQ(client.GetRefusalStatus(), c.refusal) << c.mode;
        EXPECT_LT(peers::SecondsSince(start), 30.0) << c.mode;
    }
}

TEST(CHttpClientTest, FormFieldsArriveAsParseQsReadsThem)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/form")));
    // The values hold what form encoding has to escape: a letter outside ASCII, and & = + and a
    // space, which would otherwise split or change the fields. The field with an empty value must
    // arrive as well.
    client.formFields.Add(CString("driver"), CString("Zoë Brandt"), true);
    client.formFields.Add(CString("note"), CString("a&b=c d+e"), true);
    client.formFields.Add(CString("empty"), CString(""), true);
    // Form fields win over parts.
    CMimeElement::AddFormField(client.mimeParts, CString("ignored"), Bytes("x"));
    CByteArray answer;
    ASSERT_TRUE(client.PostForm(answer));
    // The peer answers in JSON with sorted names and escaped non-ASCII letters, so "empty" comes
    // before "note" although it was added last. The part named "ignored" is absent.
    EXPECT_EQ(Text(answer), "{\"fields\": {\"driver\": [\"Zo\\u00eb Brandt\"], \"empty\": [\"\"], "
                            "\"note\": [\"a&b=c d+e\"]}, \"type\": \"application/x-www-form-urlencoded\"}");
}

TEST(CHttpClientTest, MultipartPartsArriveAsTheEmailParserReadsThem)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/multipart")));
    std::string csv;
    for (int i = 1; i <= 400; ++i)
        csv += std::to_string(i) + ";Kart " + std::to_string(i % 30) + ";0:4" + std::to_string(i % 10) +
               ".123\n";
    // The file ends without a line break. The one before the closing boundary belongs to the
    // boundary, so a parser or writer that miscounts it would change the hash.
    csv += "end";
    CMimeElement file;
    file.AddHeader(CString("Content-Disposition: form-data; name=\"results\"; filename=\"results.csv\""));
    file.AddHeader(CString("Content-Type: text/csv"));
    file.SetBody(Bytes(csv));
    client.mimeParts.Append(file, 1);
    CByteArray answer;
    ASSERT_TRUE(client.PostForm(answer));
    const std::string text = Text(answer);
    EXPECT_NE(text.find("\"multipart\": true"), std::string::npos) << text;
    // The peer reports the hash of the bytes it parsed, so the whole file is compared without
    // sending it back.
    EXPECT_NE(text.find("\"results\": {\"filename\": \"results.csv\", \"sha256\": \"" + Sha256(csv) + "\""),
              std::string::npos)
        << text;
}

TEST(CHttpClientTest, FormPostWithoutFieldsOrPartsSendsNothing)
{
    CHttpClient client;
    CByteArray answer;
    EXPECT_FALSE(client.PostForm(answer));
}

TEST(CHttpClientTest, OpenPicksPortAndTransportFromTheScheme)
{
    // The scheme is compared as written: https and wss give port 443, while ws, the unknown ftp
    // and the upper-case HTTPS give 80. Only ws and wss turn the WebSocket transport on.
    struct Case
    {
        const char* url;
        int port;
        bool webSocket;
    } cases[] = {
        {"https://127.0.0.1/", 443, false}, {"wss://127.0.0.1/", 443, true},   {"ws://127.0.0.1/", 80, true},
        {"ftp://127.0.0.1/", 80, false},    {"HTTPS://127.0.0.1/", 80, false},
    };
    for (const Case& c : cases)
    {
        CHttpClient client;
        // Nothing listens there (or TLS is missing): only the choice is looked at.
        client.Open(CUrl(CString(c.url)), nullptr, 5, 0, false, 100, false, 5);
        // Open sets these before the connection is tried, so they hold whatever it returns, and
        // its result is not looked at.
        EXPECT_EQ(client.url.port, c.port) << c.url;
        EXPECT_EQ(client.isWebSocket, c.webSocket) << c.url;
        client.Close();
    }
    CHttpClient empty;
    // Between the second and the third slash there is no host, so there is nothing to connect to.
    EXPECT_FALSE(empty.Open(CUrl(CString("http:///x")), nullptr, 5, 0, false, 100, true, 5));
}

TEST(CHttpClientTest, SetPathKeepsSchemeHostAndPort)
{
    CHttpClient client;
    // The address is set directly, without Open, since SetPath works on the URL alone and needs no
    // connection.
    client.url = CUrl(CString("https://registry.example:443/start"));
    client.SetPath(CString("query.php?mode=user"));
    // A slash is put in front of a path given without one, and the query stays part of the target.
    EXPECT_EQ(client.url.GetRequestTarget(), CString("/query.php?mode=user"));
    EXPECT_EQ(client.url.host, CString("registry.example"));
    EXPECT_EQ(client.url.port, 443);
    EXPECT_EQ(client.url.scheme, CString("https"));
}

TEST(CHttpClientTest, StoppedClientDoesNotReconnect)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    // Closed while its connection thread runs, and closed after the thread had ended on its
    // own because the link went down (no automatic reconnect).
    for (const bool linkDownFirst : {false, true})
    {
        CHttpClient client;
        ASSERT_TRUE(OpenClient(client, peer.Url("/hello")));
        if (linkDownFirst)
        {
            client.CSocketClient::Disconnect();
            // Here the thread has to be gone before Close is called, so that Close is tried with
            // no running thread left to stop.
            ASSERT_TRUE(peers::WaitFor([&] { return !client.IsRunning(); }, 30));
        }
        client.Close();
        CLogCapture log;
        CByteArray body;
        // The peer is still up and a new connection would succeed, so the failure comes from the
        // client having been closed.
        EXPECT_FALSE(client.HttpGet(body)) << linkDownFirst;
        EXPECT_TRUE(CLogCapture::Contains("Thread stopped")) << linkDownFirst;
        EXPECT_FALSE(CLogCapture::Contains("Retry...")) << linkDownFirst;
    }
}

TEST(CHttpClientTest, NginxGzipAnswersAndKeepAliveRetry)
{
    LW_REQUIRE_PEER("/usr/sbin/nginx");
    peers::SNginx nginx(2);
    ASSERT_TRUE(nginx.up);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, CUrl(CString(nginx.Url("/laps.txt").c_str()))));
    CByteArray body;
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_EQ(Text(body), nginx.text);
    EXPECT_TRUE(client.chunked);
    // The body has already been decoded at this point, while the headers are kept as received, so
    // gzip still stands here.
    const CString* coding = client.receivedHeaders.Find(CString("content-encoding"));
    ASSERT_NE(coding, nullptr);
    EXPECT_EQ(*coding, CString("gzip"));

    client.SetPath(CString("big.bin"));
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_TRUE(Text(body) == nginx.big);

    // nginx ends the idle connection; the next GET finds it gone, reconnects and retries.
    ASSERT_TRUE(peers::WaitFor([&] { return !client.IsAlive(); }, 30));
    CLogCapture log;
    client.SetPath(CString("small.bin"));
    // The idle connection was ended by the server, so this GET first fails on it. A GET changes
    // nothing on the server and can be sent again.
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_EQ(Text(body), nginx.small);
    EXPECT_TRUE(CLogCapture::Contains("Retry succeeded"));
}

TEST(CHttpClientTest, ChunkedAnswerReplacesWhatTheArrayHeld)
{
    LW_REQUIRE_PEER("/usr/sbin/nginx");
    peers::SNginx nginx(1);
    ASSERT_TRUE(nginx.up);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, CUrl(CString(nginx.Url("/small.bin").c_str()))));
    CByteArray body;
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_EQ(Text(body), nginx.small);
    // The same array for a chunked, gzip-coded answer, on the connection the retry makes.
    ASSERT_TRUE(peers::WaitFor([&] { return !client.IsAlive(); }, 30));
    client.SetPath(CString("laps.txt"));
    // The array still holds small.bin from the first GET. Chunks added behind it would leave the
    // old bytes in front of the text.
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_TRUE(client.chunked);
    EXPECT_EQ(Text(body), nginx.text);
}

TEST(CHttpClientTest, BodyLargerThanTheReceiveBufferArrivesWhole)
{
    LW_REQUIRE_PEER("/usr/sbin/nginx");
    peers::SNginx nginx(30);
    ASSERT_TRUE(nginx.up);
    // More than the socket client's receive stream may hold unread, within the body limit.
    const size_t size = CSocketClient::kMaxReceive + (16u << 20);
    const std::string big = Pattern(size);
    peers::WriteFile(nginx.prefix + "/html/huge.bin", big);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, CUrl(CString(nginx.Url("/huge.bin").c_str()))));
    CByteArray body;
    ASSERT_TRUE(client.HttpGet(body));
    ASSERT_EQ(body.count, size);
    EXPECT_TRUE(Text(body) == big);
    // The connection stays usable for the next request.
    client.SetPath(CString("small.bin"));
    // Bytes left over from the large body would be read as the start of this answer.
    ASSERT_TRUE(client.HttpGet(body));
    EXPECT_EQ(Text(body), nginx.small);
}

TEST(CHttpClientConcurrentTest, ClientsOnSeveralThreadsGetTheirOwnAnswers)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    std::atomic<int> good(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread has a client of its own and shares only the peer and the counter. If
                // Open fails, the thread leaves early and its 20 answers are missing from the
                // final sum.
                CHttpClient client;
                if (!OpenClient(client, peer.Url("/hello")))
                    return;
                for (int i = 0; i < 10; ++i)
                {
                    // No two requests have the same size: the first thread asks for 1000 to 1009
                    // bytes, the last for 4000 to 4009. An answer that reached the wrong client
                    // would therefore be noticed.
                    const size_t size = size_t(1000 * (t + 1) + i);
                    client.SetPath(CString(("bytes/" + std::to_string(size)).c_str()));
                    CByteArray body;
                    if (client.HttpGet(body) && Text(body) == Pattern(size))
                        ++good;
                    CByteArray echo;
                    client.SetPath(CString("echo"));
                    if (client.HttpPost(Bytes(std::to_string(size)), echo) &&
                        Text(echo) == std::to_string(size))
                        ++good;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with ten rounds of one GET and one POST each, 80 good answers.
    EXPECT_EQ(good.load(), 4 * 10 * 2);
}

TEST(CHttpClientTest, PeerSendingAByteASecondEndsTheCallAtTheDeadline)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    // The peer sends for 40 s; each byte would start a new read time-out.
    for (const char* mode : {"dribblehead", "dribblebody"})
    {
        SCOPED_TRACE(mode);
        SPythonPeer peer(mode);
        ASSERT_GT(peer.port, 0);
        CHttpClient client;
        // The 3 s apply to the whole answer and not to each read, for the header lines as well as
        // for the body.
        client.SetTimeOut(3000);
        ASSERT_TRUE(OpenClient(client, peer.Url("/file")));
        CLogCapture log;
        CByteArray body;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.HttpGet(body));
        // Well above the 3 s, to allow for a slow machine, but below the 40 s for which the peer
        // goes on sending.
        EXPECT_LT(peers::SecondsSince(start), 20.0);
        EXPECT_EQ(body.count, 0u);
        EXPECT_TRUE(CLogCapture::Contains("No complete answer within 3000 ms"));
    }
}

TEST(CHttpClientTest, RedirectionsAndErrorStatusesAreFailures)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/hello")));
    const struct
    {
        const char* status;
        bool ok;
    } cases[] = {{"200", true}, {"204", true}, {"301", false}, {"302", false},
                 {"404", false}, {"500", false}, {"503", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        CLogCapture log;
        client.SetPath(CString((std::string("status/") + c.status).c_str()));
        CByteArray body;
        EXPECT_EQ(client.HttpGet(body), c.ok);
        // The status stays readable after a failed call, so a caller can tell a 404 from a lost
        // connection.
        EXPECT_EQ(client.statusCode, CString(c.status));
        if (c.ok)
            continue;
        // The text of an error page is dropped, so it cannot be taken for the file that was asked
        // for.
        EXPECT_EQ(body.count, 0u);
        EXPECT_TRUE(CLogCapture::Contains(std::string("Answered with status ") + c.status));
        // An answer was read: no second try on a new connection.
        EXPECT_FALSE(CLogCapture::Contains("Retry..."));
    }
}

TEST(CHttpClientTest, FailedContentDecodingLeavesTheBodyEmpty)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SPythonPeer peer("keepalive");
    ASSERT_GT(peer.port, 0);
    CHttpClient client;
    ASSERT_TRUE(OpenClient(client, peer.Url("/badgzip")));
    CLogCapture log;
    CByteArray body;
    EXPECT_FALSE(client.HttpGet(body));
    // Neither the coded bytes nor a part that was already decoded may be left in the array.
    EXPECT_EQ(body.count, 0u);
    EXPECT_TRUE(CLogCapture::Contains("Content decoding failed: gzip"));
}

TEST(CHttpClientTest, AnswerToTheCloseThatReachedTheReceiveCapIsNoBody)
{
    peers::Server server(&Flood);
    ASSERT_TRUE(server.Listening());
    CCloseReader client;
    ASSERT_TRUE(OpenClient(client, CUrl(CString(("http://127.0.0.1:" + std::to_string(server.Port()) + "/").c_str()))));
    CLogCapture log;
    // Most of the backlog at once, so that the test need not stream all of it: the reader is
    // as slow as the owner that keeps it waiting.
    const unsigned prefill = CSocketClient::kMaxReceive - (1u << 20);
    std::vector<char> backlog(prefill, 'b');
    client.receiveStream.WriteBytes(backlog.data(), prefill);
    // This line releases Flood. It is sent after the backlog is in place, so that the test and the
    // connection do not fill the stream at the same time.
    client.WriteLine(CString("go"));
    // The connection thread ends by itself once the cap is reached, although the peer would go on
    // sending.
    ASSERT_TRUE(peers::WaitFor([&] { return !client.IsRunning(); }, 60));
    EXPECT_TRUE(client.ReceiveOverflowed());
    CByteArray body;
    // Without a length, the end of the connection normally marks the end of the body. Here the
    // client itself stopped receiving, so the data is incomplete and must be refused. The limit of
    // 2^40 bytes is far out of reach and cannot be the reason.
    EXPECT_FALSE(client.readToClose(body, 1ull << 40));
    EXPECT_TRUE(CLogCapture::Contains("The answer reached the receive cap of"));
}
