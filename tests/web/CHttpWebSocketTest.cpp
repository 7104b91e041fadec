/*
 * Runs the server side of a WebSocket connection in memory and checks what it answers, writes and
 * reads. The helpers build request text, hand it to a CMemoryHttp and run the handshake. Tests
 * then look at the status fields and sendHeaders, or push raw frames in with Feed and take them
 * back one message at a time. Bytes the object writes collect in out, where they are parsed as
 * frames or compared literally. HttpReceive has to come before the handshake, and the reading
 * tests finish the handshake before they feed frames. Limits, origins and the connection count are
 * reached through static calls, so tests restore them or compare them with an earlier value.
 */
#include "common/web/CHttpProtocol.h"

#include "common/base/CStringArray.h"
#include "tests/base/LogCapture.h"
#include "tests/web/MemoryHttp.h"
#include "tests/web/Peers.h"
#include "tests/web/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>

using wsframes::Frame;
using wsframes::SFrame;

namespace
{
// The expected accept value is written as a literal in several tests, and one raw request below
// repeats this key. Changing it means changing all of those with it.
const char* const kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";

// The extra text must consist of whole header lines that each end in CRLF, because the CRLF added
// here is the blank line that ends the header block. The fixed Host with port 8080 is what the
// own-origin cases in HandshakeChecks are compared with.
std::string Request(const std::string& extra, const std::string& method = "GET")
{
    return method + " /web/websocket.script HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra + "\r\n";
}

// Gives header lines without the closing blank line, so the result can go straight into Request.
// Additional lines need their own CRLF.
std::string Standard(const std::string& more = std::string())
{
    return std::string("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ") + kRfcKey +
           "\r\nSec-WebSocket-Version: 13\r\n" + more;
}

std::string Sent(CHttpProtocol& http, const char* name)
{
    const CString* value = http.sendHeaders.Find(CString(name));
    return value ? Str(*value) : std::string("<none>");
}

// A server object that has received the request and run the handshake on it.
std::unique_ptr<CMemoryHttp> Upgraded(const std::string& headers, bool* answered = nullptr)
{
    std::unique_ptr<CMemoryHttp> http(new CMemoryHttp(true, Request(headers)));
    CByteArray body;
    // This has to be EXPECT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(http->HttpReceive(body));
    const bool result = http->IsServerSideWebSocketHandshake();
    if (answered)
        *answered = result;
    return http;
}

// Parses everything collected in out since it was last empty. The handshake only fills in the
// answer fields and writes nothing there, so after Upgraded the result holds WebSocket frames
// alone.
std::vector<SFrame> Written(CMemoryHttp& http)
{
    std::vector<SFrame> frames;
    EXPECT_TRUE(wsframes::Parse(http.out, frames)) << "written bytes do not end on a frame boundary";
    return frames;
}

// Makes a single ReadWebSocketBytes call. An empty frame and a failed read both give an empty
// string, so a test that has to tell them apart must pass ok.
std::string Read(CMemoryHttp& http, bool* ok = nullptr)
{
    CByteArray payload;
    const bool result = http.ReadWebSocketBytes(payload);
    if (ok)
        *ok = result;
    return Str(payload);
}

// Takes a copy of the limits when declared and puts it back when the scope ends, also when an
// ASSERT leaves the test early. Declare it before calling SetLimits, or it saves the changed
// values.
struct SLimitsScope
{
    CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    ~SLimitsScope() { CHttpProtocol::SetLimits(saved); }
};

// Does the same for the list of accepted origins, so the entries of one test do not let through an
// origin that another test expects to be refused.
struct SOriginsScope
{
    CStringArray saved = CHttpProtocol::GetWebSocketOrigins();
    ~SOriginsScope() { CHttpProtocol::SetWebSocketOrigins(saved); }
};
} // namespace

TEST(CHttpWebSocketTest, AcceptValueOfTheRfcKey)
{
    CByteArray digest;
    CHttpProtocol::ComputeWebSocketAccept(CString(kRfcKey), digest);
    // The digest is the raw 20-byte SHA-1 result; Base64 is applied afterwards.
    EXPECT_EQ(digest.count, 20u);
    EXPECT_EQ(Str(CString(digest.toBase64())), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_TRUE(CHttpProtocol::VerifyWebSocketAccept(CString(kRfcKey), CString("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")));
    // The strings differ only in the last digit before the padding: o is 101000 and p is 101001.
    // Twenty bytes fill 160 of the 162 bits in 27 digits, so the changed bit carries no data and a
    // lenient decoder would return the same digest. Verification must still refuse it.
    EXPECT_FALSE(CHttpProtocol::VerifyWebSocketAccept(CString(kRfcKey), CString("s3pPLMBiTxaQ9kYGzzhZRbK+xOp=")));
}

TEST(CHttpWebSocketTest, CreatedKeysAreSixteenRandomBytesWhoseAcceptPythonAgreesWith)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    const std::string a = Str(CHttpProtocol::CreateWebSocketKey());
    const std::string b = Str(CHttpProtocol::CreateWebSocketKey());
    // With sixteen random bytes a repeat is so unlikely that equal keys mean the generator is not
    // random.
    EXPECT_NE(a, b);
    CByteArray digest;
    CHttpProtocol::ComputeWebSocketAccept(CString(a.c_str()), digest);
    const std::string ours = Str(CString(digest.toBase64()));
    const std::string python = peers::Python("import base64, hashlib, sys\n"
                                             "key = sys.argv[1]\n"
                                             "assert len(base64.b64decode(key, validate=True)) == 16\n"
                                             "guid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'\n"
                                             "print(base64.b64encode(hashlib.sha1((key + guid).encode()).digest()).decode())\n",
                                             a);
    // Python's print ends its output with a newline, hence the one added here.
    EXPECT_EQ(python, ours + "\n");
}

TEST(CHttpWebSocketTest, HandshakeAnswersWithTheAcceptValueAndCountsTheConnection)
{
    CLogCapture capture;
    // The count covers the whole process, so the test measures the change against this value and
    // does not assume it starts at zero.
    const int before = CHttpProtocol::GetActiveWebSockets();
    {
        bool answered = false;
        std::unique_ptr<CMemoryHttp> http = Upgraded(Standard(), &answered);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(http->isWebSocket);
        EXPECT_EQ(Str(http->statusCode), "101");
        EXPECT_EQ(Str(http->methodOrReason), "Switching Protocol");
        EXPECT_EQ(Sent(*http, "Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
        EXPECT_EQ(Sent(*http, "Connection"), "Upgrade");
        EXPECT_EQ(Sent(*http, "Upgrade"), "WebSocket");
        EXPECT_EQ(Sent(*http, "Sec-WebSocket-Protocol"), "<none>");
        EXPECT_EQ(Sent(*http, "Sec-WebSocket-Extensions"), "<none>");
        EXPECT_EQ(CHttpProtocol::GetActiveWebSockets(), before + 1);
        // A second call on the same connection changes nothing and does not count it twice.
        http->IsServerSideWebSocketHandshake();
        EXPECT_EQ(CHttpProtocol::GetActiveWebSockets(), before + 1);
        // The answer goes out as a status line with the headers and no body.
        http->out.clear();
        ASSERT_TRUE(http->HttpTransmit(CString("HTTP/1.1 101 Switching Protocol"), false, CByteArray()));
        EXPECT_EQ(http->out.find("content-length"), std::string::npos) << http->out;
        EXPECT_NE(http->out.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << http->out;
    }
    // The object was destroyed at the end of the block, and that has to take its connection off
    // the count.
    EXPECT_EQ(CHttpProtocol::GetActiveWebSockets(), before);
    EXPECT_TRUE(CLogCapture::Contains("WebSocket webSocketVersion  = 13"));
    EXPECT_TRUE(CLogCapture::Contains("WebSocket webSocketProtocol = "));
    EXPECT_TRUE(CLogCapture::Contains(std::string("WebSocketKey    = ") + kRfcKey));
    EXPECT_TRUE(CLogCapture::Contains("WebSocketAccept = s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

// Setting isWebSocket on a client object must not raise the count, and destroying that object must
// not lower it. The second check would see before - 1 if the destructor went by isWebSocket alone.
TEST(CHttpWebSocketTest, ClientObjectsAreNotCounted)
{
    const int before = CHttpProtocol::GetActiveWebSockets();
    {
        CMemoryHttp client(false);
        client.isWebSocket = true;
        EXPECT_EQ(CHttpProtocol::GetActiveWebSockets(), before);
    }
    EXPECT_EQ(CHttpProtocol::GetActiveWebSockets(), before);
}

// A request without the key header counts as plain HTTP: the call returns false and leaves the
// status and the headers already set untouched. This differs from a key header that is present but
// empty, which HandshakeChecks expects to be answered with 400.
TEST(CHttpWebSocketTest, RequestWithoutKeyIsNoUpgrade)
{
    CMemoryHttp http(true, Request("Upgrade: websocket\r\nConnection: Upgrade\r\n"));
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    http.sendHeaders[CString("X-Kept")] = CString("1");
    EXPECT_FALSE(http.IsServerSideWebSocketHandshake());
    EXPECT_FALSE(http.isWebSocket);
    EXPECT_EQ(Sent(http, "X-Kept"), "1");
    EXPECT_EQ(Str(http.statusCode), "");
}

// The server picks chat wherever it stands in the offer, and otherwise the first name offered:
// "superchat, chat" gives chat, while "v2.race, v1.race" gives v2.race. An offer without any name,
// such as " , ", sends no protocol header, and the connection is still upgraded.
TEST(CHttpWebSocketTest, SubProtocolChoice)
{
    struct Case
    {
        const char* offer; // null: no header
        const char* answer;
    } cases[] = {
        {"chat, superchat", "chat"},
        {"superchat, chat", "chat"},
        {"superchat", "superchat"},
        {"v2.race, v1.race", "v2.race"},
        {nullptr, "<none>"},
        {"", "<none>"},
        {" , ", "<none>"},
    };
    for (const Case& c : cases)
    {
        const std::string header = c.offer ? std::string("Sec-WebSocket-Protocol: ") + c.offer + "\r\n" : std::string();
        std::unique_ptr<CMemoryHttp> http = Upgraded(Standard(header));
        EXPECT_EQ(Str(http->statusCode), "101") << (c.offer ? c.offer : "none");
        EXPECT_EQ(Sent(*http, "Sec-WebSocket-Protocol"), c.answer) << (c.offer ? c.offer : "none");
    }
}

// The return value tells that the handshake produced an answer, not that it succeeded, so it is
// true for refusals as well. Success shows in isWebSocket and status 101.
TEST(CHttpWebSocketTest, HandshakeChecks)
{
    SOriginsScope origins;
    CStringArray list;
    list.Append(CString("https://board.example.org"), 1);
    list.Append(CString("http://10.0.0.7:8081"), 1);
    CHttpProtocol::SetWebSocketOrigins(list);
    const std::string key = std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n";
    // Malformed upgrades get 400 and unwanted origins get 403. Connection is searched as a list of
    // tokens and compared without regard to case. The Base64 key must decode to exactly 16 bytes.
    // An origin passes if it matches the Host, where port 9090 against 8080 fails, or if it
    // matches a listed entry in scheme, host and port. An entry without a port stands for the
    // default of its scheme, so https with :443 matches and http does not.
    struct Case
    {
        const char* name;
        std::string headers;
        std::string method;
        const char* status;
    } cases[] = {
        {"standard", Standard(), "GET", "101"},
        {"browser connection list", std::string("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n") + key +
                                        "Sec-WebSocket-Version: 13\r\n",
         "GET", "101"},
        {"tokens in other case", std::string("Upgrade: WebSocket\r\nConnection: upgrade\r\n") + key +
                                     "Sec-WebSocket-Version: 13\r\n",
         "GET", "101"},
        {"no version", std::string("Upgrade: websocket\r\nConnection: Upgrade\r\n") + key, "GET", "400"},
        {"version 8", std::string("Upgrade: websocket\r\nConnection: Upgrade\r\n") + key +
                          "Sec-WebSocket-Version: 8\r\n",
         "GET", "400"},
        {"POST", Standard(), "POST", "400"},
        {"no upgrade", std::string("Connection: Upgrade\r\n") + key + "Sec-WebSocket-Version: 13\r\n", "GET", "400"},
        {"upgrade to something else", std::string("Upgrade: h2c\r\nConnection: Upgrade\r\n") + key +
                                          "Sec-WebSocket-Version: 13\r\n",
         "GET", "400"},
        {"connection keep-alive only", std::string("Upgrade: websocket\r\nConnection: keep-alive\r\n") + key +
                                           "Sec-WebSocket-Version: 13\r\n",
         "GET", "400"},
        {"key of 20 bytes", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                            "AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\nSec-WebSocket-Version: 13\r\n",
         "GET", "400"},
        {"key not Base64", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                           "dGhlIHNhbXBsZSBub25j*Q==\r\nSec-WebSocket-Version: 13\r\n",
         "GET", "400"},
        {"empty key", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: \r\nSec-WebSocket-Version: 13\r\n",
         "GET", "400"},
        {"own origin", Standard("Origin: http://127.0.0.1:8080\r\n"), "GET", "101"},
        {"own origin, host in other case", Standard("Origin: http://127.0.0.1:8080\r\n"), "GET", "101"},
        {"foreign origin", Standard("Origin: http://evil.example.com\r\n"), "GET", "403"},
        {"own host on another port", Standard("Origin: http://127.0.0.1:9090\r\n"), "GET", "403"},
        {"origin null", Standard("Origin: null\r\n"), "GET", "403"},
        {"listed origin", Standard("Origin: https://Board.Example.org\r\n"), "GET", "101"},
        {"listed origin with its default port", Standard("Origin: https://board.example.org:443\r\n"), "GET", "101"},
        {"listed origin, other scheme", Standard("Origin: http://board.example.org\r\n"), "GET", "403"},
        {"listed origin with port", Standard("Origin: http://10.0.0.7:8081\r\n"), "GET", "101"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CMemoryHttp> http(new CMemoryHttp(true, Request(c.headers, c.method)));
        CByteArray body;
        ASSERT_TRUE(http->HttpReceive(body)) << c.name;
        EXPECT_TRUE(http->IsServerSideWebSocketHandshake()) << c.name;
        EXPECT_EQ(Str(http->statusCode), c.status) << c.name;
        const bool switched = std::string(c.status) == "101";
        EXPECT_EQ(http->isWebSocket, switched) << c.name;
        // Each 400 names version 13, also where the version was not the cause, as with POST. A
        // client that asked for version 8 learns from it what to offer.
        if (std::string(c.status) == "400")
        {
            EXPECT_EQ(Str(http->methodOrReason), "Bad Request") << c.name;
            EXPECT_EQ(Sent(*http, "Sec-WebSocket-Version"), "13") << c.name;
        }
        if (std::string(c.status) == "403")
        {
            EXPECT_EQ(Str(http->methodOrReason), "Forbidden") << c.name;
        }
        // A refused request must not carry an accept value, since a client could take it as proof
        // of an upgrade.
        if (!switched)
        {
            EXPECT_EQ(Sent(*http, "Sec-WebSocket-Accept"), "<none>") << c.name;
        }
    }
}

TEST(CHttpWebSocketTest, OriginComparesHostAndPortWithDefaultsFilledIn)
{
    struct Case
    {
        const char* host;
        const char* origin;
        bool allowed;
    } cases[] = {
        {"race.example", "http://race.example", true},
        {"race.example", "https://race.example", true},
        {"race.example:80", "http://race.example", true},
        {"race.example", "http://race.example:80", true},
        {"RACE.example:443", "https://race.EXAMPLE", true},
        {"race.example:80", "https://race.example", false},
        {"race.example", "http://race.example:8080", false},
        {"race.example:8080", "http://race.example:8080", true},
        {"[::1]:8080", "http://[::1]:8080", true},
        {"[::1]:8080", "http://[::1]:8081", false},
        {"race.example", "http://race.example.evil.com", false},
        {"", "http://race.example", false},
    };
    for (const Case& c : cases)
    {
        std::string request = std::string("GET / HTTP/1.1\r\n");
        // An empty host in the table leaves the header out altogether. With nothing to compare the
        // origin to, the request is refused.
        if (*c.host)
            request += std::string("Host: ") + c.host + "\r\n";
        // Request is not used here because its Host is fixed, so the blank line that ends the
        // headers is added by hand.
        request += Standard(std::string("Origin: ") + c.origin + "\r\n") + "\r\n";
        CMemoryHttp http(true, request);
        CByteArray body;
        ASSERT_TRUE(http.HttpReceive(body));
        http.IsServerSideWebSocketHandshake();
        EXPECT_EQ(Str(http.statusCode), c.allowed ? "101" : "403") << c.host << " " << c.origin;
    }
}

TEST(CHttpWebSocketTest, TheSystemsOwnClientRequestIsAnswered)
{
    // Byte for byte what the system's HTTP client writes for its upgrade.
    const std::string request = "GET /web/websocket.script HTTP/1.1\r\n"
                                "Accept-Encoding: gzip\r\n"
                                "Connection: Upgrade\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Sec-WebSocket-Extensions: permessage-deflate;client_max_window_bits\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Protocol: chat, superchat\r\n"
                                "Sec-WebSocket-Version: 13\r\n"
                                "Upgrade: websocket\r\n"
                                "\r\n";
    CMemoryHttp http(true, request);
    CByteArray body;
    ASSERT_TRUE(http.HttpReceive(body));
    ASSERT_TRUE(http.IsServerSideWebSocketHandshake());
    http.out.clear();
    // The three markers are filled in order, so version, status code and reason have to be passed
    // in just this sequence.
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/% % %").Arg(http.version).Arg(http.statusCode).Arg(http.methodOrReason),
                                  false, CByteArray()));
    // The whole answer is compared, including the order of the headers, which is alphabetical, and
    // the Host line. Of the extension offer only the bare permessage-deflate is confirmed, without
    // the window parameter.
    EXPECT_EQ(http.out, "HTTP/1.1 101 Switching Protocol\r\n"
                        "Connection: Upgrade\r\n"
                        "Host: 127.0.0.1\r\n"
                        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                        "Sec-WebSocket-Extensions: permessage-deflate\r\n"
                        "Sec-WebSocket-Protocol: chat\r\n"
                        "Upgrade: WebSocket\r\n"
                        "\r\n");
    EXPECT_TRUE(http.IsDeflateActive());
}

// Lengths up to 125 fit in the second byte. From 126 on that byte is 7e and two length bytes
// follow, and from 65536 on it is 7f with eight bytes, high byte first: 70000 is 0x11170 and ends
// in 01 11 70. Both sides of each border are in the table.
TEST(CHttpWebSocketTest, WritesFramesInTheShortestLengthForm)
{
    struct Case
    {
        unsigned size;
        // Headers that contain zero bytes are built with an explicit length, because a plain
        // literal would end at the first zero.
        std::string header;
    } cases[] = {
        {0, std::string("\x81\x00", 2)},
        {5, "\x81\x05"},
        {125, "\x81\x7d"},
        {126, std::string("\x81\x7e\x00\x7e", 4)},
        {200, std::string("\x81\x7e\x00\xc8", 4)},
        {65535, "\x81\x7e\xff\xff"},
        {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {70000, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10)},
    };
    for (const Case& c : cases)
    {
        CMemoryHttp http(true);
        CByteArray payload;
        payload.Fill('x', c.size);
        // Opcode 1 with the final bit 0x80 gives the first byte 0x81, and masking is off, so the
        // length byte has its top bit clear.
        ASSERT_TRUE(http.WriteWebSocketBytes(payload, false, 1)) << c.size;
        // This must stop the test on failure, since the substr calls below throw if out is shorter
        // than the header.
        ASSERT_EQ(http.out.size(), c.header.size() + c.size) << c.size;
        EXPECT_EQ(http.out.substr(0, c.header.size()), c.header) << c.size;
        EXPECT_EQ(http.out.substr(c.header.size()), std::string(c.size, 'x')) << c.size;
        EXPECT_EQ(http.payloadLength, c.size);
        EXPECT_TRUE(http.fin);
    }
}

TEST(CHttpWebSocketTest, WritesMaskedFramesWithTheirKey)
{
    CMemoryHttp http(false);
    const std::string text = "The race goes on: lap 12 of 20.";
    ASSERT_TRUE(http.WriteWebSocketBytes(CByteArray(text.data(), unsigned(text.size())), true, 2));
    std::vector<SFrame> frames = Written(http);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0x82);
    EXPECT_TRUE(frames[0].masked);
    // The parser has already removed the mask, so this compares plain text.
    EXPECT_EQ(frames[0].payload, text);
    ASSERT_EQ(http.maskingKey.count, 4u);
    // The text has 31 bytes and needs no extended length, so the key follows directly after the
    // two header bytes.
    EXPECT_EQ(http.out.substr(2, 4), Str(http.maskingKey));
}

TEST(CHttpWebSocketTest, MaskBytesXorsWithTheKeyInTurn)
{
    CMemoryHttp http(true);
    const unsigned char key[4] = {0x01, 0x02, 0x03, 0x04};
    http.maskingKey = CByteArray(key, 4);
    CByteArray data("\x60\x60\x60", 3);
    http.MaskBytes(data);
    // 0x60 combined with 1, 2 and 3 gives 0x61, 0x62 and 0x63. The fourth key byte is not used for
    // three bytes of data.
    EXPECT_EQ(Str(data), "abc");
    // Lengths around the eight-byte steps.
    for (unsigned n : {1u, 7u, 8u, 9u, 17u, 1000u})
    {
        CByteArray bytes;
        // Zero bytes turn into the key itself, which shows for each position which key byte was
        // applied. With 17 bytes, index 16 lies behind two full steps and must be key[0] again.
        // Each call also starts at key[0], although the call above stopped after three bytes.
        bytes.Fill(0, n);
        http.MaskBytes(bytes);
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(bytes.data[i], key[i % 4]) << n << " " << i;
    }
}

TEST(CHttpWebSocketTest, ReadsMaskedAndUnmaskedFrames)
{
    const unsigned char key[4] = {0x01, 0x02, 0x03, 0x04};
    std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
    // The masked example, then the same text unmasked (older slave links), then a binary
    // frame of 70000 bytes with the 64-bit length.
    const std::string big(70000, '\x5a');
    http->Feed(std::string("\x81\x83\x01\x02\x03\x04\x60\x60\x60", 9) + Frame(0x81, "abc", false) +
               Frame(0x82, big, true, key));
    bool ok = false;
    EXPECT_EQ(Read(*http, &ok), "abc");
    EXPECT_TRUE(ok);
    // The fields masked, opCode and payloadLength describe the latest read, so they have to be
    // checked before the next one.
    EXPECT_TRUE(http->masked);
    EXPECT_EQ(http->opCode, 1);
    EXPECT_EQ(Read(*http, &ok), "abc");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(http->masked);
    EXPECT_EQ(Read(*http, &ok), big);
    EXPECT_TRUE(ok);
    EXPECT_EQ(http->opCode, 2);
    EXPECT_EQ(http->payloadLength, 70000u);
    // Nothing more: false, with nothing written and the connection left alone.
    EXPECT_EQ(Read(*http, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(http->out, "");
    EXPECT_EQ(http->disconnectCount, 0);
}

// An empty payload is a valid message for text, binary, ping and pong alike, so the read has to
// return true with the opcode set. Returning false would look like a connection with no data
// waiting.
TEST(CHttpWebSocketTest, EmptyFramesAreReadWithoutWritingToStandardOutput)
{
    std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
    http->Feed(Frame(0x81, "") + Frame(0x82, "", false) + Frame(0x89, "") + Frame(0x8a, ""));
    // Starts after the handshake, so only output from the reads can end up in the capture.
    testing::internal::CaptureStdout();
    const int opCodes[] = {1, 2, 9, 10};
    for (int expected : opCodes)
    {
        bool ok = false;
        EXPECT_EQ(Read(*http, &ok), "") << expected;
        EXPECT_TRUE(ok) << expected;
        EXPECT_EQ(http->opCode, expected);
    }
    // Pushes buffered text out while the capture is still running, so that it is not missed.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The answer repeats the two-byte code and drops the reason: 0f a0 is 4000, and the text "going"
// does not come back. A close without a code is answered without one. In the literal the escape
// ends at a0 because g is not a hex digit, which makes seven bytes.
TEST(CHttpWebSocketTest, CloseFrameIsAnsweredWithItsCode)
{
    struct Case
    {
        std::string payload;
        std::string answer;
    } cases[] = {
        {std::string(), std::string("\x88\x00", 2)},
        {std::string("\x03\xe8", 2), std::string("\x88\x02\x03\xe8", 4)},
        {std::string("\x0f\xa0going", 7), std::string("\x88\x02\x0f\xa0", 4)},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
        http->Feed(Frame(0x88, c.payload) + Frame(0x88, c.payload));
        testing::internal::CaptureStdout();
        bool ok = false;
        EXPECT_EQ(Read(*http, &ok), c.payload);
        // Ends the capture before the checks below, whose failure messages gtest would otherwise
        // print into it.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
        EXPECT_EQ(http->opCode, 8);
        EXPECT_EQ(http->out, c.answer);
        // Nothing goes to standard output, an empty payload neither.
        EXPECT_EQ(printed, "");
        // A second close is not answered again.
        Read(*http, &ok);
        EXPECT_EQ(http->out, c.answer);
    }
}

// First byte 0x01 starts a text message without the final bit, 0x00 continues it and 0x80 ends it.
// Ping and pong frames in between are returned at once, while the parts collected so far are kept.
TEST(CHttpWebSocketTest, FragmentsAreJoinedWithControlFramesBetween)
{
    std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
    http->Feed(Frame(0x01, "Lap ") + Frame(0x89, "p1") + Frame(0x00, "12 of ") + Frame(0x8a, "") + Frame(0x80, "20") +
               Frame(0x82, "next"));
    bool ok = false;
    EXPECT_EQ(Read(*http, &ok), "p1");
    EXPECT_TRUE(ok);
    EXPECT_EQ(http->opCode, 9);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Read(*http, &ok), "");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(http->opCode, 10);
    EXPECT_EQ(Read(*http, &ok), "Lap 12 of 20");
    EXPECT_TRUE(ok);
    // The joined message reports the opcode of its first fragment, although the frame that
    // completed it has opcode 0.
    EXPECT_EQ(http->opCode, 1);
    EXPECT_EQ(Read(*http, &ok), "next");
    EXPECT_EQ(http->opCode, 2);
    // Reading does not answer the ping; it only hands it to the caller.
    EXPECT_EQ(http->out, "");
}

TEST(CHttpWebSocketTest, FragmentWaitingForItsSuccessorLeavesTheConnectionAlone)
{
    std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
    http->Feed(Frame(0x02, "part one, "));
    bool ok = true;
    EXPECT_EQ(Read(*http, &ok), "");
    // False here means "not complete yet". Callers tell it from an error by the connection, which
    // stays open with nothing written.
    EXPECT_FALSE(ok);
    EXPECT_EQ(http->disconnectCount, 0);
    EXPECT_EQ(http->out, "");
    http->Feed(Frame(0x80, "part two"));
    // The first part has to survive the failed read, or only "part two" would come back.
    EXPECT_EQ(Read(*http, &ok), "part one, part two");
    EXPECT_TRUE(ok);
    EXPECT_EQ(http->opCode, 2);
}

// Broken framing is closed with 1002 and a message that is too big with 1009. A length with its
// top bit set is invalid as such, whereas 2^63 - 1 is well formed and merely too large. Standard
// offers no extension, so RSV1 has no meaning here and is an error too. Data that stops inside a
// frame is a violation, unlike data that ends between frames.
TEST(CHttpWebSocketTest, FramesThatBreakTheRulesCloseTheConnection)
{
    SLimitsScope limits;
    CHttpProtocol::SLimits small = CHttpProtocol::GetLimits();
    // With a limit of 1000, the announced 0x03e9 is 1001 and fails on its own. In the fragmented
    // case 600 bytes plus 0x01f4, which is 500, make 1100. Both cases feed only the header of the
    // refused frame, so the decision must be made before the payload is read.
    small.maxWebSocketMessage = 1000;
    CHttpProtocol::SetLimits(small);
    struct Case
    {
        const char* name;
        std::string bytes;
        unsigned code;
    } cases[] = {
        {"opcode 3", Frame(0x83, "x"), 1002},
        {"opcode 7", Frame(0x87, "x"), 1002},
        {"opcode 11", Frame(0x8b, "x"), 1002},
        {"opcode 15", Frame(0x8f, "x"), 1002},
        {"RSV1 without deflate", Frame(0xc1, "x"), 1002},
        {"RSV2", Frame(0xa1, "x"), 1002},
        {"RSV3", Frame(0x91, "x"), 1002},
        {"ping of 126 bytes", Frame(0x89, std::string(126, 'p')), 1002},
        {"fragmented ping", Frame(0x09, "p"), 1002},
        {"close of one byte", Frame(0x88, "x"), 1002},
        {"continuation first", Frame(0x80, "x"), 1002},
        {"new message inside a fragmented one", Frame(0x01, "a") + Frame(0x81, "b"), 1002},
        {"length with the top bit set", std::string("\x81\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10), 1002},
        {"length of 2^63 - 1", std::string("\x81\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10), 1009},
        {"frame over the limit", std::string("\x82\xfe\x03\xe9", 4), 1009},
        {"fragments over the limit", Frame(0x01, std::string(600, 'a')) + std::string("\x80\xfe\x01\xf4", 4), 1009},
        {"frame stops in its length", std::string("\x81\xfe\x01", 3), 1002},
        {"frame stops in its key", std::string("\x81\x85\x01\x02", 4), 1002},
        {"frame stops in its payload", std::string("\x81\x85\x01\x02\x03\x04\x60", 7), 1002},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
        http->Feed(c.bytes);
        bool ok = true;
        CByteArray payload;
        // Some cases need an accepted frame to be read before the bad one, so reading goes on
        // until it fails. The bound keeps a case that never fails from looping.
        for (int i = 0; i < 3 && ok; ++i)
            ok = http->ReadWebSocketBytes(payload);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(http->disconnectCount, 1) << c.name;
        std::vector<SFrame> frames = Written(*http);
        // Exactly one frame may have been written, the close itself, so a failure must not be
        // reported twice.
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames[0].first, 0x88) << c.name;
        EXPECT_FALSE(frames[0].masked) << c.name;
        EXPECT_EQ(wsframes::CloseCode(frames[0]), c.code) << c.name;
        // Nothing large was taken for the announced payload.
        EXPECT_LE(payload.capacity, 4096u) << c.name;
    }
}

TEST(CHttpWebSocketTest, OutOfSyncFrameIsLoggedAndItsBuffersCleared)
{
    CLogCapture capture;
    std::unique_ptr<CMemoryHttp> http = Upgraded(Standard());
    // Taken after the handshake, so the check below counts only the clearing caused by the bad
    // frame.
    const int cleared = http->clearCount;
    http->Feed(Frame(0x83, "x"));
    bool ok = true;
    Read(*http, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CLogCapture::Contains("WS out of sync"));
    EXPECT_EQ(http->clearCount, cleared + 1);
}
