/*
 * Runs HTTP messages through CMemoryHttp as plain strings: HttpReceive parses what the constructor
 * or Feed supplied, and HttpTransmit leaves its answer in out, where the tests compare it. The
 * constructor's first argument picks the side, true for a server and false for a client, and
 * several rules differ between the two. Table tests build a new object for each row so that no
 * header, cookie or status carries over, while the tests that send or receive twice on one object
 * check what may carry over. The size limits are shared by the whole process, so a test that
 * lowers them needs SLimitsScope.
 */
#include "common/web/CHttpProtocol.h"

#include "tests/base/LogCapture.h"
#include "tests/web/MemoryHttp.h"

#include <gtest/gtest.h>

namespace
{
std::string Header(CHttpProtocol& http, const char* name)
{
    const CString* value = http.receivedHeaders.Find(CString(name));
    return value ? Str(*value) : std::string("<none>");
}

// Restores the process-wide limits when a test changed them.
struct SLimitsScope
{
    // The copy is taken when the scope is constructed, so the scope has to be declared before the
    // first SetLimits of the test.
    CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    ~SLimitsScope() { CHttpProtocol::SetLimits(saved); }
};
} // namespace

TEST(CHttpProtocolTest, ReadsRequestLine)
{
    CMemoryHttp http(true, "GET /index.script?a=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_EQ(Str(http.methodOrReason), "GET");
    EXPECT_EQ(Str(http.version), "1.1");
    // The host stays localhost although the Host header says x, so the header does not feed
    // url.host here. The target itself is split three ways: path "/", file "index.script" and
    // query a=1.
    EXPECT_EQ(Str(http.url.host), "localhost");
    EXPECT_EQ(Str(http.url.path), "/");
    EXPECT_EQ(Str(http.url.file), "index.script");
    EXPECT_EQ(Str(http.url.query.GetValue(CString("a"))), "1");
    EXPECT_EQ(body.count, 0u);
    EXPECT_EQ(http.clearCount, 1);
}

TEST(CHttpProtocolTest, StartLines)
{
    // Status lines and request lines share one table because they fill the same fields:
    // methodOrReason holds the reason phrase of a response or the method of a request, and
    // statusCode stays empty for a request. "HTTP/1.1 204" has no second blank, so all three
    // fields stay empty, yet the receive succeeds.
    struct Case
    {
        const char* line;
        const char* version;
        const char* status;
        const char* methodOrReason;
    } cases[] = {
        {"HTTP/1.1 404 Not Found", "1.1", "404", "Not Found"},
        {"HTTP/1.0 200 OK", "1.0", "200", "OK"},
        {"HTTP/1.1 500 Internal  Server Error", "1.1", "500", "Internal  Server Error"},
        {"POST /a/b.script HTTP/1.0", "1.0", "", "POST"},
        {"HTTP/1.1 204", "", "", ""},
        // The reason phrase is what follows the second blank, even where its text also stands
        // earlier in the line.
        {"HTTP/1.1 200 1", "1.1", "200", "1"},
        {"HTTP/1.1 200 200", "1.1", "200", "200"},
        {"HTTP/1.1 404 HTTP/1.1 404", "1.1", "404", "HTTP/1.1 404"},
    };
    for (const Case& c : cases)
    {
        // Every row uses the server side, even the status lines, so it is the text of the line
        // that decides how it is split. The first line break ends the start line and the second
        // ends an empty header block.
        CMemoryHttp http(true, std::string(c.line) + "\r\n\r\n");
        CByteArray body;
        EXPECT_TRUE(http.HttpReceive(body)) << c.line;
        EXPECT_EQ(Str(http.version), c.version) << c.line;
        EXPECT_EQ(Str(http.statusCode), c.status) << c.line;
        EXPECT_EQ(Str(http.methodOrReason), c.methodOrReason) << c.line;
    }
}

TEST(CHttpProtocolTest, SkipsBlankLinesBeforeTheRequestLine)
{
    // An empty line normally ends the headers. Before the start line it has to be passed over, or
    // this message would end before its method was read.
    CMemoryHttp http(true, "\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    CByteArray body;
    EXPECT_TRUE(http.HttpReceive(body));
    EXPECT_EQ(Str(http.methodOrReason), "GET");
}

TEST(CHttpProtocolTest, TrimsHeadersAndLowersTheirNames)
{
    // The blanks around a value go but the one inside "a b" stays. X-Dup and x-dup become one
    // lowered name, and the later line replaces the earlier value, which gives "2".
    CMemoryHttp http(true, "GET / HTTP/1.1\r\nX-Test:   a b  \r\nX-Dup: 1\r\nx-dup: 2\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_EQ(Header(http, "x-test"), "a b");
    EXPECT_EQ(Header(http, "x-dup"), "2");
    // The end of a non-chunked message's headers looks both framing headers up.
    EXPECT_EQ(Header(http, "content-length"), "");
    EXPECT_EQ(Header(http, "transfer-encoding"), "");
}

TEST(CHttpProtocolTest, ReadsAChunkedBody)
{
    // Has to exist before the receive, since the line it is asked for below is logged while the
    // body is read.
    CLogCapture capture;
    CMemoryHttp http(true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_EQ(Str(body), "hello");
    EXPECT_TRUE(http.chunked);
    EXPECT_TRUE(CLogCapture::Contains("Received 5 chunked bytes"));
}

TEST(CHttpProtocolTest, ReadsChunksOfBinaryBytes)
{
    // The length 7 is given because the zero byte would otherwise end the literal after three
    // characters. The first chunk is "a", CR, LF and zero, so chunk data must be read by its size:
    // a reader that looked for a line end would stop after the "a".
    const std::string data("a\r\n\0b\nc", 7);
    CMemoryHttp http(true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n" + data.substr(0, 4) +
                               "\r\n3\r\n" + data.substr(4) + "\r\n0\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_EQ(Str(body), data);
}

TEST(CHttpProtocolTest, ReadsAContentLengthBody)
{
    // Eight bytes follow the headers but the length is 5, so the body must stop before "GET",
    // which would belong to the next message on the connection.
    CMemoryHttp http(true, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_EQ(Str(body), "hello");
    EXPECT_EQ(http.contentLength, 5);
}

// A request with no framing header has no body, so the server leaves "rest" alone. A response
// without one runs until the input ends, so the client takes all of it.
TEST(CHttpProtocolTest, ServerReadsNoBodyWithoutLengthClientReadsWhatCame)
{
    CMemoryHttp server(true, "POST / HTTP/1.1\r\n\r\nrest");
    CByteArray body;
    ASSERT_TRUE(server.HttpReceive(body));
    EXPECT_EQ(body.count, 0u);

    CMemoryHttp client(false, "HTTP/1.1 200 OK\r\n\r\nrest of it");
    CByteArray clientBody;
    ASSERT_TRUE(client.HttpReceive(clientBody));
    EXPECT_EQ(Str(clientBody), "rest of it");
}

TEST(CHttpProtocolTest, KeepsEverySetCookieLine)
{
    // A repeated header normally keeps its last value, as x-dup shows above. Cookies go into a
    // list of their own, in the order received, so that a=1 is not lost to b=2.
    CMemoryHttp client(false, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(client.HttpReceive(body));
    ASSERT_EQ(client.receivedCookies.GetCount(), 2u);
    EXPECT_EQ(Str(client.receivedCookies[0].name), "a");
    EXPECT_EQ(Str(client.receivedCookies[0].path), "/");
    EXPECT_EQ(Str(client.receivedCookies[1].name), "b");
}

TEST(CHttpProtocolTest, ReadsTheCookieHeader)
{
    // One Cookie line holds several pairs separated by semicolons, and each becomes an entry of
    // its own, without the blank before "theme".
    CMemoryHttp server(true, "GET / HTTP/1.1\r\nCookie: CCSessionId=abc; theme=dark\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(server.HttpReceive(body));
    ASSERT_EQ(server.receivedCookies.GetCount(), 2u);
    EXPECT_EQ(Str(server.receivedCookies[0].value), "abc");
    EXPECT_EQ(Str(server.receivedCookies[1].name), "theme");
}

TEST(CHttpProtocolTest, RefusesHostileMessages)
{
    CLogCapture capture;
    // Each of these header lines is short, so the row can be refused for their number or total
    // size but not for the length of one line.
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 10000; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    manyHeaders += "\r\n";
    // Sizes are judged before the data is waited for: ffffffffff is 1,099,511,627,775 bytes with
    // just "abc" behind it, and reading on would end as a cut-off message with status 0 in place
    // of 413. The length of 19 digits fits a signed 64-bit integer and the one of 23 digits does
    // not, yet both must give 413.
    struct Case
    {
        std::string input;
        // 0 marks input that ended too early. The receive fails there too, but no HTTP status is
        // set as the reason.
        unsigned status;
        const char* what;
    } cases[] = {
        {"GET /\x01 HTTP/1.1\r\n\r\n", 400, "control byte in the start line"},
        {"GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", 414, "long request line"},
        {"GET / HTTP/1.1\r\nX: " + std::string(100000, 'a') + "\r\n\r\n", 400, "long header line"},
        {manyHeaders, 400, "10,000 headers"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\nabc", 413, "huge chunk"},
        {"POST / HTTP/1.1\r\nContent-Length: 1000000000000000000\r\n\r\nabc", 413, "huge Content-Length"},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\nabc", 413, "overflowing length"},
        {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc", 400, "negative Content-Length"},
        {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nabcde", 400, "Content-Length not decimal"},
        {"GET /\x7f HTTP/1.1\r\n\r\n", 400, "DEL in the start line"},
        {"GET /index.script\r\n\r\n", 400, "request line without a version"},
        {"GET / XTTP/1.1\r\n\r\n", 400, "request line whose version is none"},
        {"GET HTTP/1.1\r\n\r\n", 400, "request line of two parts"},
        {"POST / HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\nplain text", 400,
         "body that is no gzip member"},
        {"POST / HTTP/1.1\r\nContent-Encoding: br\r\nContent-Length: 3\r\n\r\nabc", 415, "unknown coding"},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 0, "body cut short"},
        {"POST / HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\nabc", 0,
         "coded body cut short"},
        {"POST / HTTP/1.1\r\nHost: x\r\n", 0, "connection ends in the headers"},
    };
    for (const Case& c : cases)
    {
        CMemoryHttp http(true, c.input);
        CByteArray body;
        EXPECT_FALSE(http.HttpReceive(body)) << c.what;
        EXPECT_EQ(http.GetRefusalStatus(), c.status) << c.what;
        // A refused message must leave the body empty, even in rows where some body bytes had
        // arrived.
        EXPECT_EQ(body.count, 0u) << c.what;
    }
    // The capture spans the whole table, so these two texts may come from any of its rows.
    EXPECT_TRUE(CLogCapture::Contains("Invalid line received?"));
    EXPECT_TRUE(CLogCapture::Contains("readLine failed"));
}

// Each row has a length that two readers of one connection could take differently. With lengths 3
// and 4 before "abcd", one would end the body after "c" and the other after "d", and they would
// disagree on where the next message starts. Such a request gets 400 and neither value is chosen.
TEST(CHttpProtocolTest, RefusesFramingThatPeersCouldReadDifferently)
{
    struct Case
    {
        std::string input;
        const char* what;
    } cases[] = {
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "both framings"},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "two lengths"},
        {"POST / HTTP/1.1\r\nContent-Length: 3, 4\r\n\r\nabcd", "a list of two lengths"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "chunked not last"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc", "no chunked at all"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-3\r\nabc\r\n0\r\n\r\n", "negative chunk size"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n+3\r\nabc\r\n0\r\n\r\n", "signed chunk size"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n", "0x chunk size"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3g\r\nabc\r\n0\r\n\r\n", "non-hex chunk size"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n \r\nabc\r\n0\r\n\r\n", "blank chunk size"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n\r\n", "non-hex second size"},
    };
    for (const Case& c : cases)
    {
        CMemoryHttp http(true, c.input);
        CByteArray body;
        EXPECT_FALSE(http.HttpReceive(body)) << c.what;
        EXPECT_EQ(http.GetRefusalStatus(), 400u) << c.what;
        // In the last row the chunk "abc" is well formed and the fault comes with the size after
        // it, so data already collected has to be dropped as well.
        EXPECT_EQ(body.count, 0u) << c.what;
    }
}

// These are the accepted neighbours of the refused rows above: codings may be spread over a list
// or several lines as long as chunked comes last, and a repeated length is fine if its values
// agree. Chunk sizes may carry zeros in front and extensions behind, so "3;x=1" and "2 ; name" add
// up to the five bytes "abcde".
TEST(CHttpProtocolTest, ReadsTransferCodingsAsAListWhoseLastDecides)
{
    struct Case
    {
        std::string input;
        const char* body;
        const char* what;
    } cases[] = {
        {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc", "any case"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc", "a list"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc",
         "two lines"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n2 ; name=\"v\"\r\nde\r\n0;end\r\n\r\n",
         "abcde", "chunk extensions"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n00003\r\nabc\r\n000\r\n\r\n", "abc", "leading zeros"},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", "abc", "the same length twice"},
        {"POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc", "abc", "a list of one length"},
    };
    for (const Case& c : cases)
    {
        CMemoryHttp http(true, c.input);
        CByteArray body;
        EXPECT_TRUE(http.HttpReceive(body)) << c.what;
        EXPECT_EQ(Str(body), c.body) << c.what;
    }
    // A response with both framings is read by its chunks, which override the length.
    CMemoryHttp client(false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    CByteArray body;
    EXPECT_TRUE(client.HttpReceive(body));
    // All three bytes arrive although the length says 1. The same pair of headers in a request is
    // refused with 400.
    EXPECT_EQ(Str(body), "abc");
}

TEST(CHttpProtocolTest, AnswersHeadWithTheHeadersOfTheBodyWithoutIt)
{
    CMemoryHttp http(true, "HEAD /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray("hello", 5)));
    // The length is that of the body handed in, 5, while nothing follows the blank line. The Host
    // value x comes from the request.
    EXPECT_EQ(http.out, "HTTP/1.1 200 OK\r\ncontent-length: 5\r\nHost: x\r\n\r\n");
    // The next request on the connection is answered in full again.
    http.Feed("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    // Output is appended, so the first answer has to be removed before the second can be compared
    // as a whole.
    http.out.clear();
    ASSERT_TRUE(http.HttpReceive(body));
    EXPECT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray("hello", 5)));
    EXPECT_EQ(http.out, "HTTP/1.1 200 OK\r\ncontent-length: 5\r\nHost: x\r\n\r\nhello");
}

TEST(CHttpProtocolTest, RefusesPathsWhoseEscapesAreNoUtf8)
{
    // The refused paths hold an overlong form of the dot (%c0%ae), a zero byte, a byte UTF-8 does
    // not use, a sequence cut short and a surrogate. The check covers the path alone: the same
    // %c0%ae after the question mark passes.
    struct Case
    {
        const char* target;
        unsigned status;
    } cases[] = {
        {"/%c0%ae%c0%ae/secret.txt", 400}, {"/web/%c0%ae.css", 400}, {"/a%00b.css", 400},
        {"/%ff.png", 400},                 {"/%e2%82.txt", 400},     {"/%ed%a0%80/x", 400},
        {"/caf%C3%A9/x.txt", 0},           {"/x.css?v=%c0%ae", 0},   {"/a%20b.css", 0},
    };
    for (const Case& c : cases)
    {
        CMemoryHttp http(true, std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        CByteArray body;
        // Here a status of 0 means the request is accepted, unlike in RefusesHostileMessages,
        // where it goes with a failed receive.
        EXPECT_EQ(http.HttpReceive(body), c.status == 0) << c.target;
        EXPECT_EQ(http.GetRefusalStatus(), c.status) << c.target;
    }
    // A value is decoded with U+FFFD in place of what is no UTF-8.
    CMemoryHttp http(true, "GET /x.css?v=a%c0%aeb&w=x%00y HTTP/1.1\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    // Each of the two bad bytes gets its own U+FFFD. The literal is split before "b" because b is
    // a hex digit and would be read as part of the \xbd escape.
    EXPECT_EQ(Str(http.url.query.GetValue(CString("v"))), "a\xef\xbf\xbd\xef\xbf\xbd" "b");
    EXPECT_EQ(Str(http.url.query.GetValue(CString("w"))), "x\xef\xbf\xbdy");
}

TEST(CHttpProtocolTest, LimitsAreSettings)
{
    SLimitsScope restore;
    CHttpProtocol::SLimits limits = CHttpProtocol::GetLimits();
    // The limit is inclusive: with 4, a body of four bytes passes and one of five gets 413.
    limits.maxBody = 4;
    CHttpProtocol::SetLimits(limits);
    CMemoryHttp small(true, "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd");
    CByteArray body;
    EXPECT_TRUE(small.HttpReceive(body));
    CMemoryHttp large(true, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde");
    CByteArray largeBody;
    EXPECT_FALSE(large.HttpReceive(largeBody));
    EXPECT_EQ(large.GetRefusalStatus(), 413u);
    // Chunks of 3 and 2 bytes each fit the limit of 4, but their sum of 5 does not, so the total
    // has to be checked as chunks are added.
    CMemoryHttp chunks(true, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    CByteArray chunkBody;
    EXPECT_FALSE(chunks.HttpReceive(chunkBody));
    EXPECT_EQ(chunks.GetRefusalStatus(), 413u);
}

TEST(CHttpProtocolTest, WritesAnEmptyResponse)
{
    CMemoryHttp http(true);
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray()));
    // With no request received the Host value is empty, but the line is still written. The
    // explicit length 0 tells the client that no body follows.
    EXPECT_EQ(http.out, "HTTP/1.1 200 OK\r\ncontent-length: 0\r\nHost: \r\n\r\n");
}

TEST(CHttpProtocolTest, WritesHeadersSortedIgnoringCase)
{
    CMemoryHttp http(true, "GET / HTTP/1.1\r\nHost: example\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    http.sendHeaders[CString("content-type")] = CString("text/plain");
    http.sendHeaders[CString("Connection")] = CString("keep-alive");
    // The cookie text has no path, and the line written below gains path=/ from AddCookie or the
    // writer.
    http.sendCookies.AddCookie(CUrl(), CString("a=1"));
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray("hi", 2)));
    // A plain byte order would put Connection, Host and Set-Cookie before the lower-case names.
    // Ignoring case places the two content headers between Connection and Host.
    EXPECT_EQ(http.out, "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\ncontent-length: 2\r\n"
                        "content-type: text/plain\r\nHost: example\r\nSet-Cookie: a=1;path=/;\r\n\r\nhi");
}

TEST(CHttpProtocolTest, NeverSendsAStaleLength)
{
    CMemoryHttp http(true);
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray("hello", 5)));
    http.out.clear();
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 204 No Content"), false, CByteArray()));
    // The length 5 of the previous answer must not survive on the object, and a 204 has no body to
    // give a length for.
    EXPECT_EQ(http.out.find("content-length"), std::string::npos) << http.out;
    http.out.clear();
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray()));
    EXPECT_NE(http.out.find("content-length: 0\r\n"), std::string::npos) << http.out;

    // A server writes content-length and a client Content-Length. The searches are case-sensitive,
    // so each has to use the spelling of its side, or the check for a missing header would pass
    // without testing anything.
    CMemoryHttp client(false);
    client.url.Parse(CString("http://example:8080/a"));
    ASSERT_TRUE(client.HttpTransmit(CString("POST /a HTTP/1.1"), true, CByteArray("abc", 3)));
    EXPECT_NE(client.out.find("Content-Length: 3\r\n"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("Host: example\r\n"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("Accept-Encoding: gzip\r\n"), std::string::npos) << client.out;
    client.out.clear();
    ASSERT_TRUE(client.HttpTransmit(CString("GET /a HTTP/1.1"), true, CByteArray()));
    // The POST before it had length 3, and a GET without a body sends no length at all, where a
    // server's 200 would send 0.
    EXPECT_EQ(client.out.find("Content-Length"), std::string::npos) << client.out;
}

TEST(CHttpProtocolTest, HeaderValuesCannotBreakTheLine)
{
    CMemoryHttp http(true);
    // Line breaks are dropped from the value when it is written, so the two parts run together on
    // one line and no second header appears.
    http.sendHeaders[CString("X-Name")] = CString("a\r\nSet-Cookie: evil=1");
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray()));
    EXPECT_NE(http.out.find("X-Name: aSet-Cookie: evil=1\r\n"), std::string::npos) << http.out;
}

TEST(CHttpProtocolTest, StopsAtTheFirstFailedWrite)
{
    CMemoryHttp http(true);
    http.failWrites = true;
    EXPECT_FALSE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray("x", 1)));
    // The body "x" must not go out either once the start of the message has failed.
    EXPECT_EQ(http.out, "");
}

TEST(CHttpProtocolTest, StatusTextsAndMethodNames)
{
    EXPECT_EQ(Str(CHttpProtocol::GetStatusText(200)), "OK");
    EXPECT_EQ(Str(CHttpProtocol::GetStatusText(413)), "Request Entity Too Large");
    EXPECT_EQ(Str(CHttpProtocol::GetStatusText(414)), "Request-URI Too Large");
    EXPECT_EQ(Str(CHttpProtocol::GetStatusText(416)), "Requested range not satisfiable");
    EXPECT_EQ(Str(CHttpProtocol::GetStatusText(503)), "Service Unavailable");
    // A code without an entry gets a fallback text and not an empty string.
    EXPECT_EQ(Str(CHttpProtocol::GetStatusText(306)), "Unknown status?");
    // The position in this table is the number passed to GetMethodName, so the order matters.
    // Numbers 0 to 7 have names, and 8 is the first one past them, which gives the fallback.
    const char* methods[] = {"GET", "POST", "OPTIONS", "HEAD", "PUT", "DEL", "TRACE", "CONNECT", "Unknown method?"};
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_EQ(Str(CHttpProtocol::GetMethodName(i)), methods[i]);
}

TEST(CHttpProtocolTest, ClearEmptiesHeadersAndOptionallyCookies)
{
    CMemoryHttp http(true, "GET / HTTP/1.1\r\nCookie: a=1\r\n\r\n");
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    http.sendHeaders[CString("X")] = CString("1");
    // Both header maps are emptied in either case. The argument decides about the cookies alone,
    // so they outlast this call and go with the next.
    http.Clear(false);
    EXPECT_EQ(http.receivedHeaders.GetCount(), 0u);
    EXPECT_EQ(http.sendHeaders.GetCount(), 0u);
    EXPECT_EQ(http.receivedCookies.GetCount(), 1u);
    http.Clear(true);
    EXPECT_EQ(http.receivedCookies.GetCount(), 0u);
}
