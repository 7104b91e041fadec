// Requests as strict peers, proxies and hostile clients send them, over raw sockets from
// python3 and with curl: methods, HEAD, framing, paths that are no UTF-8 and posted bodies
// that would cost far more than themselves.

#include "common/web/CWebServer.h"
#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/ByteText.h"
#include "tests/web/Peers.h"
#include "tests/web/WebServerFixture.h"
#include "tests/web/ZlibWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
const char* const kCurl = "/usr/bin/curl";

// Makes the text one shell word. Inside single quotes only the quote itself is special, so each
// one closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. An empty
// text becomes '', still a word of its own.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Sends the requests on one connection, then reads until the server closes it or has been
// quiet for a while after its last answer. Prints "closed" or "open", then what came.
const char* const kExchange = R"(
import socket, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
data = open(sys.argv[2], 'rb').read()
try:
    s.sendall(data)
except OSError:
    pass
s.settimeout(0.2)
got = b''
closed = False
end = time.time() + 20
quiet = time.time() + float(sys.argv[3])
while time.time() < end and time.time() < quiet:
    try:
        piece = s.recv(65536)
    except socket.timeout:
        continue
    except OSError:
        closed = True
        break
    if not piece:
        closed = True
        break
    got += piece
    quiet = time.time() + float(sys.argv[3])
sys.stdout.buffer.write((b'closed\n' if closed else b'open\n') + got)
)";

// Sends hand-written bytes instead of using an HTTP library, which would correct or reject many of
// these requests before they reached the server.
class CWebServerRequestTest : public webtest::CWebServerFixture
{
protected:
    // The answers to the bytes, and whether the server closed the connection.
    std::string Exchange(const std::string& bytes, bool& closed, double quietSeconds = 1.5)
    {
        // The bytes travel in a file, since a command-line argument would need quoting and could
        // hold no null.
        const std::string path = peers::TempPath(".req");
        peers::WriteFile(path, bytes);
        const std::string out = peers::Python(kExchange, std::to_string(port) + " " + path + " " +
                                                             std::to_string(quietSeconds));
        unlink(path.c_str());
        // The script's first line is its verdict and the rest is the raw answer. If it printed
        // nothing, closed is false and the answer empty, so a check of the status line fails.
        closed = out.rfind("closed\n", 0) == 0;
        const size_t newline = out.find('\n');
        return newline == std::string::npos ? std::string() : out.substr(newline + 1);
    }

    std::string Exchange(const std::string& bytes)
    {
        bool closed = false;
        return Exchange(bytes, closed);
    }

    // An answer without a CR LF comes back whole, since find then gives npos.
    static std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
};

TEST_F(CWebServerRequestTest, HeadGetsTheHeadersOfTheGetWithoutBody)
{
    // A HEAD and a GET on one connection: the GET's answer follows the HEAD's headers at once.
    const std::string answer = Exchange("HEAD /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "GET /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n");
    // The search starts at 1 to pass over the HEAD's own status line at 0. A body sent after the
    // HEAD's headers would end up in the first piece, which then would not end in a blank line.
    const size_t second = answer.find("HTTP/1.1 200 OK\r\n", 1);
    ASSERT_NE(second, std::string::npos) << answer;
    const std::string head = answer.substr(0, second);
    const std::string get = answer.substr(second);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;
    // The stylesheet's text is 20 bytes long with its line feed, the same number the
    // content-length check below expects.
    EXPECT_EQ(get.substr(get.size() - 20), "body { color: red }\n") << get;
    // The same header lines, the session cookie apart.
    auto lines = [](const std::string& text) {
        std::string kept;
        const std::string headers = text.substr(0, text.find("\r\n\r\n"));
        size_t at = 0;
        while (at < headers.size())
        {
            size_t end = headers.find("\r\n", at);
            // The cut at the blank line took the last header's CR LF away, so its end is the end
            // of the text. Left at npos, end + 2 would wrap around to 1 and the loop would never
            // finish.
            if (end == std::string::npos)
                end = headers.size();
            const std::string line = headers.substr(at, end - at);
            if (line.rfind("Set-Cookie:", 0) != 0)
                kept += line + "\n";
            at = end + 2;
        }
        return kept;
    };
    EXPECT_EQ(lines(head), lines(get));
    EXPECT_NE(head.find("content-length: 20\r\n"), std::string::npos) << head;
}

TEST_F(CWebServerRequestTest, HeadOfAScriptPageRunsItAsAGet)
{
    LW_REQUIRE_PEER(kCurl);
    // With -I curl sends a HEAD; with -i it sends a GET and prints the headers before the body.
    const std::string head = Curl("-I '" + Url("/web/vars.script?a=1") + "'");
    const std::string get = Curl("-i '" + Url("/web/vars.script?a=1") + "'");
    // Returns the header from its name to the end of its line, or nothing when it is absent. Its
    // name, colon and blank take 16 characters, so the substr(16) below leaves the digits.
    auto length = [](const std::string& text) {
        const size_t at = text.find("content-length: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find("\r\n", at) - at);
    };
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_FALSE(length(head).empty()) << head;
    // The page sees "head" as its reason, one byte longer than "get".
    EXPECT_EQ(std::stoi(length(head).substr(16)), std::stoi(length(get).substr(16)) + 1);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

TEST_F(CWebServerRequestTest, MethodsTheServerDoesNotServeGet501)
{
    CLogCapture log;
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "BREW"})
    {
        // Counted anew for each method: a refused request must not leave a session behind. The
        // missing "Hello", which the page prints when it runs, shows that the script was not run
        // either.
        const unsigned before = CWebSession::GetSessionCount();
        const std::string answer =
            Exchange(std::string(method) + " /web/small.script HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 501 Not Implemented") << method;
        EXPECT_EQ(answer.find("Hello"), std::string::npos) << method;
        EXPECT_EQ(CWebSession::GetSessionCount(), before) << method;
    }
    EXPECT_TRUE(CLogCapture::Contains("Method not implemented: BREW"));
    // The same request with a served method gets its page, so the 501 above is due to the method
    // and not to the path or the headers.
    for (const char* method : {"GET", "POST"})
        EXPECT_EQ(StatusLine(Exchange(std::string(method) + " /web/small.script HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")),
                  "HTTP/1.1 200 OK")
            << method;
}

TEST_F(CWebServerRequestTest, StatusLineCarriesTheServersOwnVersion)
{
    // An older, a newer and a malformed version get the same status line. If the server repeated
    // the client's version, the last one would put markup into the answer.
    for (const char* version : {"HTTP/1.0", "HTTP/1.1", "HTTP/1.9", "HTTP/x<script>"})
    {
        bool closed = false;
        const std::string answer = Exchange(std::string("GET /web/a.css ") + version + "\r\nHost: x\r\nConnection: close\r\n\r\n", closed);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << version;
    }
}

TEST_F(CWebServerRequestTest, SmugglingFramesAreRefusedAndClosed)
{
    // In each request the end of the body is disputed or unknown: a length next to chunked coding,
    // two different lengths, a negative chunk size, and a transfer coding other than chunked.
    // Whoever settles on one reading may take the remaining bytes for another request; in the
    // first and last case those bytes are a GET for the stylesheet.
    const std::string cases[] = {
        "POST /web/vars.script HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
        "0\r\n\r\nGET /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /web/vars.script HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 40\r\n\r\nabc",
        "POST /web/vars.script HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\nab\r\n0\r\n\r\n",
        "POST /web/vars.script HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /web/a.css HTTP/1.1\r\n\r\n",
    };
    // Nobody can tell where a next request would begin, so the 400 has to be followed by a close.
    // The stylesheet's text in the answer would mean that the embedded GET was served.
    for (const std::string& request : cases)
    {
        bool closed = false;
        const std::string answer = Exchange(request, closed);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Bad Request") << request;
        EXPECT_TRUE(closed) << request;
        EXPECT_EQ(answer.find("color: red"), std::string::npos) << request;
    }
}

TEST_F(CWebServerRequestTest, ChunkedBodyWithExtensionsAndMixedCaseCodingIsRead)
{
    // The first chunk holds the two bytes "a=", the second the one byte "7", and the zero chunk
    // ends the body. With the extensions after the semicolons dropped the form is a=7, which the
    // page shows as p=7.
    const std::string answer = Exchange("POST /web/vars.script HTTP/1.1\r\nHost: x\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\n"
                                        "Transfer-Encoding: Chunked\r\n\r\n2;x=1\r\na=\r\n1 ; y=\"z\"\r\n7\r\n0\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << answer;
    EXPECT_NE(answer.find("hp=1;p=7;"), std::string::npos) << answer;
}

TEST_F(CWebServerRequestTest, PathsWhoseEscapesAreNoUtf8Get400)
{
    // The bytes c0 ae and e0 80 ae are overlong forms of a dot, which UTF-8 forbids; a lenient
    // decoder would turn the first two targets into paths that climb out of the folder. A decoded
    // null would end the name early for code that reads C strings: "/web/a.css%00.png" would
    // become "/web/a.css".
    for (const char* target : {"/web/%c0%ae%c0%ae/%c0%ae%c0%ae/secret.txt", "/%c0%ae%c0%ae/secret.txt", "/web/a%00.css",
                               "/web/a.css%00.png", "/web/%e0%80%ae/a.css"})
    {
        bool closed = false;
        const std::string answer = Exchange(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n", closed);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Bad Request") << target;
        EXPECT_EQ(answer.find("outside the root"), std::string::npos) << target;
    }
    // A query value is decoded with U+FFFD, not refused.
    const std::string answer = Exchange("GET /web/vars.script?a=x%c0%aey&b=1%002 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    // Neither c0 nor ae can stand alone, so each becomes its own U+FFFD, the bytes ef bf bd; the
    // null of "1%002" becomes one too. The literal is split before the 2 because the compiler
    // would otherwise read it as part of the hex escape.
    EXPECT_NE(answer.find("g=x\xef\xbf\xbd\xef\xbf\xbdy;b=1\xef\xbf\xbd" "2;"), std::string::npos) << answer;
}

// A multipart body with one file part holding the content, posted by python3 under the
// Content-Type value given.
std::string MultipartPost(int port, const std::string& contentType, const std::string& boundary,
                          const std::string& content, const std::string& target = "/web/upload.script")
{
    // The content goes out and the answer comes back as hex digits, so nulls, line ends and bytes
    // that are no text survive the command line and the script's text output.
    const std::string script = R"(
import http.client, sys
port, ctype, boundary, content, target = int(sys.argv[1]), sys.argv[2], sys.argv[3], bytes.fromhex(sys.argv[4]), sys.argv[5]
body = (b'--' + boundary.encode() + b'\r\nContent-Disposition: form-data; name="note"\r\n\r\nplain\r\n--' +
        boundary.encode() + b'\r\nContent-Disposition: form-data; name="f"; filename="x.bin"\r\n'
        b'Content-Type: application/octet-stream\r\n\r\n' + content + b'\r\n--' + boundary.encode() + b'--\r\n')
c = http.client.HTTPConnection('127.0.0.1', port, timeout=20)
c.request('POST', target, body, {'Content-Type': ctype})
r = c.getresponse()
sys.stdout.write(str(r.status) + '\n' + r.read().hex())
)";
    const std::string hex = PlainHex(content);
    // An empty content still needs a word of its own; without the '' the target would move into
    // its place.
    const std::string out = peers::Python(script, std::to_string(port) + " " + ShellQuote(contentType) + " " +
                                                      ShellQuote(boundary) + " " + (hex.empty() ? "''" : hex) + " " + target);
    const size_t newline = out.find('\n');
    // No line feed means that the script printed no status. Its output is returned as it is, so
    // that the failing comparison shows it.
    if (newline == std::string::npos)
        return out;
    std::string body;
    // Two digits make one byte: "0a" gives 10, a line feed.
    for (size_t i = newline + 1; i + 1 < out.size(); i += 2)
        body += char(std::stoi(out.substr(i, 2), nullptr, 16));
    return out.substr(0, newline) + "\n" + body;
}

TEST_F(CWebServerRequestTest, MultipartTypeAndBoundaryAreReadAsRfc2046HasThem)
{
    // The content type is the header's value as sent, the boundary the delimiter as it stands in
    // the body, without the header's quotes. In the last row ";boundary=wrong" lies inside the
    // quoted charset and must not be taken for the parameter, whose name is matched in any case.
    struct Case
    {
        const char* contentType;
        const char* boundary;
    } cases[] = {
        {"multipart/form-data; boundary=plain123", "plain123"},
        {"Multipart/Form-Data; boundary=plain123", "plain123"},
        {"MULTIPART/FORM-DATA;charset=utf-8;  boundary=plain123", "plain123"},
        {"multipart/form-data; boundary=\"quoted'()+_,-./:=? x\"", "quoted'()+_,-./:=? x"},
        {"multipart/form-data; charset=\"a;boundary=wrong\"; Boundary=\"right\"", "right"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultipartPost(port, c.contentType, c.boundary, "file bytes"), "200\nfile bytes") << c.contentType;
}

TEST_F(CWebServerRequestTest, FileEndingInALineFeedArrivesWithItOnly)
{
    // The CR LF before a delimiter belongs to the delimiter, so exactly those two bytes must go.
    // The content "abc\r" arrives followed by CR LF, and trimming every line end would lose its
    // own CR; "abc\n\n" would shrink to "abc" in the same way.
    for (const std::string content : {"abc\n", "abc\r", "\n", "abc\n\n", "abc\r\n"})
        EXPECT_EQ(MultipartPost(port, "multipart/form-data; boundary=zz", "zz", content), "200\n" + content);
}

TEST_F(CWebServerRequestTest, PostedBodiesThatCostFarMoreThanThemselvesGet400)
{
    LW_REQUIRE_PEER(kCurl);
    std::string manyHeaders = "--zz\r\n";
    for (int i = 0; i < 300; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    manyHeaders += "Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\nabc\r\n--zz--\r\n";
    std::string tinyParts;
    // Each round adds 8 bytes, a delimiter line and an empty header block, so the 2 MB announce
    // 250000 parts.
    while (tinyParts.size() < 2000000)
        tinyParts += "--zz\r\n\r\n";
    std::string tinyFields;
    // The loop ends by size; the counter only gives every field a different name, so that none
    // replaces another.
    for (int i = 0; tinyFields.size() < 2000000; ++i)
        tinyFields += "f" + std::to_string(i) + "=&";
    struct Case
    {
        // References avoid copying the large bodies; the strings above outlive the array.
        const std::string& body;
        const char* contentType;
        const char* what;
    } cases[] = {
        {manyHeaders, "multipart/form-data; boundary=zz", "300 header lines in one part"},
        {tinyParts, "multipart/form-data; boundary=zz", "many tiny parts"},
        {tinyFields, "application/x-www-form-urlencoded", "many tiny fields"},
    };
    for (const Case& c : cases)
    {
        const std::string path = peers::TempPath(".body");
        peers::WriteFile(path, c.body);
        // With --data-binary curl sends the file unchanged, while --data would drop the line
        // breaks that multipart framing needs. The page's output is discarded, so only the status
        // code is left to compare.
        const std::string out = Curl("-o /dev/null -w '%{http_code}' -H 'Content-Type: " + std::string(c.contentType) +
                                     "' --data-binary @" + path + " '" + Url("/web/upload.script") + "'");
        unlink(path.c_str());
        EXPECT_EQ(out, "400") << c.what;
    }
    // Within the limits the same kinds of body are served.
    const std::string fields = Curl("--data 'a=1&b=2' '" + Url("/web/vars.script") + "'");
    EXPECT_NE(fields.find("p=1;"), std::string::npos) << fields;
}

// Builds a whole request for the form page. The length counts the body as it is sent, so a gzip
// body must be passed in already compressed. Extra headers must each end in their own CR LF. The
// "Connection: close" is what lets a reader wait for the end of the connection instead of working
// out the answer's length.
std::string FormPost(const std::string& body, const std::string& extraHeaders = std::string(),
                     const std::string& contentType = "application/x-www-form-urlencoded")
{
    return "POST /web/form.script HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + contentType +
           "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends the bytes on a new connection and reads until the server closes it, for at most the
// bound; closed tells whether it did.
std::string ExchangeUntilClosed(int port, const std::string& bytes, bool& closed, int boundMs = 30000)
{
    closed = false;
    const int fd = peers::ConnectLoopback(port);
    // This text is no status line, so the caller's comparison fails and shows the cause.
    if (fd < 0)
        return "<no connection>";
    peers::SendText(fd, bytes);
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until)
    {
        // Waiting at most 100 ms at a time keeps the bound in force while the server sends
        // nothing.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        // An orderly end gives 0 and a reset a negative result; both count as closed.
        if (r <= 0)
        {
            closed = true;
            break;
        }
        got.append(buffer, size_t(r));
    }
    close(fd);
    return got;
}

// An empty body gives an empty string, while an answer without the end of its headers gives a text
// that no expected page equals.
std::string BodyOf(const std::string& answer)
{
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string("<no answer>") : answer.substr(at + 4);
}

TEST_F(CWebServerRequestTest, FormFieldsReachThePageDecodedAsEver)
{
    // The brackets make blanks at either end of a value visible. A missing field and an empty one
    // both print as [].
    Write("web/form.script", "'a=[' $POST.a '];b=[' $POST.b ']'");
    const std::string big(100000, 'v');
    // The rows pin down the order of the steps. Pieces are cut at '&' and names at the first '=',
    // so "a=b=c" gives "b=c". Raw blanks around names and values go, but inner ones stay: " a = 1
    // x " gives "1 x". A '+' becomes a blank while %2B stays a plus. Of bytes that are no UTF-8,
    // ff becomes one U+FFFD and the surrogate ed a0 80 three, one for each byte.
    struct Case
    {
        std::string request;
        std::string page;
        const char* what;
    } cases[] = {
        {FormPost("a=1&b=2"), "a=[1];b=[2]", "two fields"},
        {FormPost("a=1&b=2&a=3"), "a=[3];b=[2]", "a repeated key: the last wins"},
        {FormPost("a=" + big + "&a=4"), "a=[4];b=[]", "a large value replaced by a later one"},
        {FormPost("a=&b="), "a=[];b=[]", "empty values"},
        {FormPost("a&b"), "a=[];b=[]", "names without a value"},
        {FormPost("=x&&b=2&="), "a=[];b=[2]", "empty names and pieces"},
        {FormPost(" a = 1 x &b=2 "), "a=[1 x];b=[2]", "blanks around pieces, names and values"},
        {FormPost("a=b=c"), "a=[b=c];b=[]", "a value holding the value separator"},
        {FormPost("a=x+y%21%26z%3D&b=%2B"), "a=[x y!&z=];b=[+]", "'+' and percent escapes"},
        {FormPost("%61=1&%62%=2"), "a=[1];b=[2]", "escaped names"},
        {FormPost("a=%E2%82%AC&b=\xe2\x82\xac"), "a=[\xe2\x82\xac];b=[\xe2\x82\xac]", "UTF-8 escaped and raw"},
        {FormPost("a=%c0%ae&b=x%00y"), "a=[\xef\xbf\xbd\xef\xbf\xbd];b=[x\xef\xbf\xbdy]",
         "escapes that are no UTF-8 and a null"},
        {FormPost("a=\xff" "1&b=\xed\xa0\x80"), "a=[\xef\xbf\xbd" "1];b=[\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd]",
         "raw bytes that are no UTF-8"},
        {FormPost("a=1%&b=%4"), "a=[1];b=[]", "an escape cut short"},
        {FormPost(ZlibCompress("a=1&b=x+y", 31), "Content-Encoding: gzip\r\n"), "a=[1];b=[x y]", "a gzip body"},
        {FormPost("a=1", std::string(), "application/x-www-form-urlencoded; charset=utf-8"), "a=[];b=[]",
         "a form type with a parameter is no form"},
    };
    for (const Case& c : cases)
    {
        bool closed = false;
        const std::string answer = ExchangeUntilClosed(port, c.request, closed);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << c.what;
        EXPECT_EQ(BodyOf(answer), c.page) << c.what;
    }
    // curl's own form coding of a text with blanks, separators and a euro sign.
    LW_REQUIRE_PEER(kCurl);
    // Here curl escapes what follows the first '=', so the '&', '+' and '%' stay within the one
    // value of a. The blanks around the 2 arrive escaped and are kept, unlike the raw blanks
    // above: trimming comes before decoding.
    EXPECT_EQ(Curl("--data-urlencode 'a=x y&b=\xe2\x82\xac+1%' --data-urlencode 'b= 2 ' '" + Url("/web/form.script") + "'"),
              "a=[x y&b=\xe2\x82\xac+1%];b=[ 2 ]");
}

// The idle time-out of 120 s is four times the 30 s for which ExchangeUntilClosed reads by
// default, so a close seen by it cannot be the time-out's doing. It is set in the constructor
// because gtest runs that before SetUp.
class CWebServerPromptRefusalTest : public CWebServerRequestTest
{
protected:
    // Far longer than any wait below: whatever ends a connection sooner is the server's answer.
    CWebServerPromptRefusalTest() { idleTimeOutMs = 120000; }
};

TEST_F(CWebServerPromptRefusalTest, RequestsThatCannotBeReadAreAnsweredAtOnceAndClosed)
{
    std::string brokenGzip = ZlibCompress("a=lap", 31);
    // A gzip member ends in four bytes of CRC and four of length, so the sixth byte from the end
    // is within the CRC. The compressed data stays intact, and the damage shows only once
    // everything has been inflated.
    brokenGzip[brokenGzip.size() - 6] ^= 0x55; // in the CRC-32
    // The gzip header takes 10 bytes, so 12 leave two bytes of compressed data and no trailer.
    const std::string cutGzip = ZlibCompress("a=lap", 31).substr(0, 12);
    // Two kinds of refusal are told apart: 415 for a content coding the server does not support,
    // 400 for data that breaks a supported coding and for a malformed request line. The row with a
    // null passes its length of 37, since a string made from the literal alone would end at the
    // null.
    struct Case
    {
        std::string request;
        const char* status;
        const char* what;
    } cases[] = {
        {FormPost(brokenGzip, "Content-Encoding: gzip\r\n"), "HTTP/1.1 400 Bad Request", "a gzip member whose CRC fails"},
        {FormPost(cutGzip, "Content-Encoding: gzip\r\n"), "HTTP/1.1 400 Bad Request", "a gzip member cut short"},
        {FormPost("a=lap", "Content-Encoding: gzip\r\n"), "HTTP/1.1 400 Bad Request", "plain text as gzip"},
        {FormPost("\x01\x02", "Content-Encoding: deflate\r\n"), "HTTP/1.1 400 Bad Request", "broken deflate data"},
        {FormPost("a=lap", "Content-Encoding: br\r\n"), "HTTP/1.1 415 Unsupported Media Type", "an unknown coding"},
        {FormPost("a=lap", "Content-Encoding: compress\r\n"), "HTTP/1.1 415 Unsupported Media Type", "compress"},
        {"GET /web/a.css\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "a request line without a version"},
        {"GET\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "a method alone"},
        {"GET HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "no request target"},
        {"GET /web/a.css XTTP/1.1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "a third part that is no version"},
        {"GET /web/a\x01.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "a control byte in the target"},
        {std::string("GET /web/a\0.css HTTP/1.1\r\nHost: x\r\n\r\n", 37), "HTTP/1.1 400 Bad Request", "a null in the target"},
        {"GET /web/a.css\tHTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "a tab for a blank"},
        {"GET /web/a.css HTTP/1.1\x1b\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "an escape after the version"},
        {"GET /web/a.css HTTP/1.1\r\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "a CR before the CR LF"},
        {"GET /web/a\x7f.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "DEL in the target"},
    };
    for (const Case& c : cases)
    {
        bool closed = false;
        const std::string answer = ExchangeUntilClosed(port, c.request, closed);
        EXPECT_EQ(StatusLine(answer), c.status) << c.what;
        EXPECT_TRUE(closed) << c.what;
        // Several of these request lines still name the stylesheet recognisably; its text must not
        // come along with the refusal.
        EXPECT_EQ(answer.find("color: red"), std::string::npos) << c.what;
    }
    // Blank lines before a request line are still passed over, and a kept-alive connection still
    // waits for its next request after an answer.
    bool closed = false;
    // Here the bound of 1500 ms is meant to run out: the answer has come, the server keeps the
    // connection open, and closed stays false. One of the blank lines sent first is a bare LF.
    const std::string answer =
        ExchangeUntilClosed(port, "\r\n\n\r\nGET /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n", closed, 1500);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_FALSE(closed);
}

TEST_F(CWebServerPromptRefusalTest, CurlGetsTheRefusalOfABodyThatCannotBeDecoded)
{
    LW_REQUIRE_PEER(kCurl);
    std::string brokenGzip = ZlibCompress("a=lap", 31);
    brokenGzip[brokenGzip.size() - 6] ^= 0x55;
    const std::string path = peers::TempPath(".gz");
    peers::WriteFile(path, brokenGzip);
    // The same file goes out under both names. As gzip its CRC fails, which gives 400; as br the
    // coding itself is refused with 415.
    for (const char* coding : {"gzip", "br"})
    {
        // Starts at -1 so that a value never filled in fails the check for 0. The HTTP code alone
        // would not show a transfer that curl itself counted as failed, such as a connection reset
        // after the answer's headers.
        int status = -1;
        const std::string code =
            Curl(std::string("-o /dev/null -w '%{http_code}' --data-binary @") + path + " -H 'Content-Encoding: " +
                     coding + "' -H 'Content-Type: application/x-www-form-urlencoded' '" + Url("/web/vars.script") + "'",
                 &status);
        EXPECT_EQ(status, 0) << coding;
        EXPECT_EQ(code, std::string(coding) == "br" ? "415" : "400") << coding;
    }
    unlink(path.c_str());
}
} // namespace
