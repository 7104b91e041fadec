// Content coding of HTTP bodies over an in-memory connection: received gzip
// and deflate bodies checked against zlib's writers, coded responses against
// zlib's gzip reader, and the gzip cache behind them.

#include "common/web/CGzipCache.h"
#include "common/web/CHttpProtocol.h"

#include "tests/base/LogCapture.h"
#include "tests/web/MemoryHttp.h"
#include "tests/web/ProcessMemory.h"
#include "tests/web/ZlibWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
// zlib's gzip reader: the data of one member, or "<bad>".
std::string Gunzip(const std::string& member)
{
    // The zeroed struct makes zlib use its own allocators.
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept the gzip format alone, so a body in zlib or
    // raw deflate format comes out as "<bad>".
    inflateInit2(&z, 16 + 15);
    std::string out;
    char buffer[65536];
    z.next_in = (Bytef*)member.data();
    z.avail_in = unsigned(member.size());
    int rc;
    // Cut input can't loop for ever: once inflate can make no progress it returns Z_BUF_ERROR,
    // which ends the loop.
    do
    {
        z.next_out = (Bytef*)buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // The buffer is reused in each round, and what inflate left unused in avail_out is not
        // part of the data.
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    // Input left over after the member counts as bad too, so a response with extra bytes behind
    // its gzip data is noticed.
    return rc == Z_STREAM_END && z.avail_in == 0 ? out : std::string("<bad>");
}

// The generator starts from the seed, so the same n and seed give the same page again, which the
// cache tests rely on. The page is cut to exactly n bytes, even inside a tag, so that tests can
// hit a length limit to the byte.
std::string Page(size_t n, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::string s = "<html><body><table>";
    while (s.size() < n)
        s += "<tr><td>" + std::to_string(rng() % 30) + "</td><td>Driver " + std::to_string(rng() % 40) + "</td></tr>";
    s.resize(n);
    return s;
}

struct SResponse
{
    std::string head; // status line and header lines
    std::string body;
    // The line breaks on both sides make this match whole lines: "content-length: 51" isn't found
    // in "content-length: 513". The status line can't be matched, as no line break comes before
    // it.
    bool Has(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
};

// One request read from the peer, then one response with the given content type.
SResponse Respond(const std::string& request, const char* contentType, const std::string& body)
{
    // The request has to be received first, since its Accept-Encoding decides whether the response
    // may be coded. Each call uses a new connection object, so what a second response reuses must
    // come from the cache.
    CMemoryHttp http(true, request);
    CByteArray received;
    EXPECT_TRUE(http.HttpReceive(received));
    if (contentType)
        http.sendHeaders[CString("content-type")] = CString(contentType);
    EXPECT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false,
                                  CByteArray(body.data(), unsigned(body.size()))));
    SResponse r;
    const size_t end = http.out.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    // The head keeps the line break of its last header so that Has can match that line too. For
    // "A\r\nB: c\r\n\r\nxy" the empty line is found at 7, the head is the first 9 characters and
    // the body starts at 11.
    r.head = http.out.substr(0, end + 2);
    r.body = http.out.substr(end + 4);
    return r;
}

// The log messages of the cache name the file of this target, results.html.
const std::string kAcceptsGzip = "GET /results.html HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, deflate\r\n\r\n";

// Receives a POST whose body is coded as named.
bool ReceiveCoded(const std::string& coding, const std::string& coded, std::string& body)
{
    // Content-Length counts the coded bytes, as they are what travels on the connection.
    CMemoryHttp http(true, "POST /form.script HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + coding +
                               "\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n\r\n" + coded);
    CByteArray received;
    const bool ok = http.HttpReceive(received);
    // Copied on failure as well, so callers can check that a refused body is empty.
    body = Str(received);
    return ok;
}

// The cache is one instance for the whole process. Clearing it at the start keeps entries of
// earlier tests from giving hits or raising the count. The destructor also runs when an ASSERT
// leaves the test early, and sets the clock and the bounds back for the tests that follow.
struct SCacheScope
{
    SCacheScope() { CGzipCache::Instance().Clear(); }
    ~SCacheScope()
    {
        CGzipCache::Instance().Clear();
        CGzipCache::SetClock(nullptr);
        CGzipCache::Instance().SetBounds(CGzipCache::SBounds());
    }
};
} // namespace

TEST(CHttpContentCodingTest, ReceivedGzipAndDeflateBodiesArriveDecoded)
{
    CLogCapture capture;
    const std::string text = Page(5000);
    std::string body;
    // The number follows zlib's window bits: 31 writes gzip, -15 raw deflate without header or
    // checksum, and 15 the zlib format used further down.
    ASSERT_TRUE(ReceiveCoded("gzip", ZlibCompress(text, 31), body));
    EXPECT_EQ(body, text);
    EXPECT_TRUE(CLogCapture::Contains("gzip: compress ratio = "));
    ASSERT_TRUE(ReceiveCoded("deflate", ZlibCompress(text, -15), body));
    EXPECT_EQ(body, text);
    EXPECT_TRUE(CLogCapture::Contains("deflate: compress ratio = "));
}

TEST(CHttpContentCodingTest, GzipBodyOfNothingLogsARatioOfZero)
{
    CLogCapture capture;
    // Starts non-empty, so the empty result below has to come from the receive.
    std::string body = "x";
    // The gzip form of nothing still has a header and a trailer, while the decoded size is 0. A
    // ratio that divides by the decoded size needs its own case for this.
    ASSERT_TRUE(ReceiveCoded("gzip", ZlibCompress("", 31), body));
    EXPECT_EQ(body, "");
    EXPECT_TRUE(CLogCapture::Contains("gzip: compress ratio = 0.00%"));
}

TEST(CHttpContentCodingTest, BadCodingsFailTheReceiveAndLeaveTheBodyEmpty)
{
    const std::string text = Page(3000);
    // The coding "deflate" is taken as raw deflate here, so the same data in zlib format has to
    // fail. The byte 0x78 checked below confirms that the zlib header is really there.
    const std::string zlibFormat = ZlibCompress(text, 15);
    ASSERT_EQ((unsigned char)zlibFormat[0], 0x78);
    std::string brokenGzip = ZlibCompress(text, 31);
    // A gzip member ends in 4 bytes of CRC-32 and 4 bytes of length, so the sixth byte from the
    // end belongs to the CRC. The deflate data stays whole, and the checksum alone can reveal the
    // damage.
    brokenGzip[brokenGzip.size() - 6] ^= 0x55; // the CRC-32
    // The flag separates two ways to fail: a coding name that isn't known, and a known coding
    // whose data is bad. Names are matched by exact letter case, so "GZIP" belongs to the first
    // kind although its data is good.
    const struct
    {
        const char* coding;
        std::string coded;
        bool unsupported;
    } cases[] = {
        {"br", "\x0b\x02\x80hello\x03", true},
        {"GZIP", ZlibCompress(text, 31), true},
        {"deflate", zlibFormat, false},
        {"gzip", brokenGzip, false},
        {"gzip", "plain text", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.coding);
        CLogCapture capture;
        std::string body;
        EXPECT_FALSE(ReceiveCoded(c.coding, c.coded, body));
        EXPECT_EQ(body, "");
        EXPECT_TRUE(CLogCapture::Contains(std::string("Content decoding failed: ") + c.coding));
        EXPECT_EQ(CLogCapture::Contains(std::string("Unsupported encoding coding: ") + c.coding), c.unsupported);
    }
}

// zlib's raw inflate: the data when the stream reaches its end, or "<incomplete>".
std::string ZlibInflateRaw(const std::string& in)
{
    z_stream z{};
    // Negative window bits select raw deflate, which has no checksum: whether the stream is whole
    // shows solely in reaching its final block's end.
    inflateInit2(&z, -15);
    std::string out;
    char buffer[65536];
    z.next_in = (Bytef*)in.data();
    z.avail_in = unsigned(in.size());
    int rc;
    // Goes on while there is input left or the output buffer was filled, as more data may then be
    // waiting inside zlib. With the input used up and room to spare, a stream that hasn't ended is
    // incomplete.
    do
    {
        z.next_out = (Bytef*)buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string("<incomplete>");
}

TEST(CHttpContentCodingTest, DeflateBodyCutAnywhereIsRefusedWhereZlibFindsNoEnd)
{
    CLogCapture capture;
    // A final stored block whose LEN and NLEN are missing, then every cut of a coded and of a
    // stored stream.
    EXPECT_EQ(ZlibInflateRaw(std::string("\x01", 1)), "<incomplete>");
    std::string body = "x";
    // The byte 0x01 sets the final-block bit with block type 0, a stored block, and then the
    // lengths that must follow are absent.
    EXPECT_FALSE(ReceiveCoded("deflate", std::string("\x01", 1), body));
    EXPECT_EQ(body, "");
    z_stream z{};
    // Level 0 makes zlib write stored blocks, which a decoder handles in a path of its own.
    ASSERT_EQ(deflateInit2(&z, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string text = Page(700, 4);
    // A stored block adds 5 bytes to its data, so 64 spare bytes are ample for 700. The single
    // deflate call below needs all its output to fit, or it wouldn't return Z_STREAM_END.
    std::string stored(text.size() + 64, '\0');
    z.next_in = (Bytef*)text.data();
    z.avail_in = unsigned(text.size());
    z.next_out = (Bytef*)&stored[0];
    z.avail_out = unsigned(stored.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Drops the unused rest of the buffer, which would otherwise be tried as part of the stream.
    stored.resize(z.total_out);
    deflateEnd(&z);
    // Each prefix is tried, from no bytes, which is refused as well, up to the uncut stream, which
    // must be accepted.
    for (const std::string& whole : {ZlibCompress(Page(3000), -15), stored})
        for (size_t n = 0; n <= whole.size(); ++n)
        {
            const std::string cut = whole.substr(0, n);
            const std::string reference = ZlibInflateRaw(cut);
            const bool ok = ReceiveCoded("deflate", cut, body);
            // zlib's verdict on the same bytes is the reference, so the test needs no knowledge of
            // where a stream may validly end.
            ASSERT_EQ(ok, reference != "<incomplete>") << n << " of " << whole.size();
            if (ok)
                ASSERT_EQ(body, reference) << n;
            else
                ASSERT_EQ(body, "") << n;
        }
}

TEST(CHttpContentCodingTest, GzipBombIsRefusedAtTheBodyLimit)
{
    // The limits are static and hold for each connection in the process, so they are kept here and
    // put back at the end.
    const CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    CHttpProtocol::SLimits limits = saved;
    limits.maxBody = 1 << 20;
    CHttpProtocol::SetLimits(limits);
    const std::string bomb = ZlibCompress(std::string(64 << 20, '\0'), 31);
    // The coded body is far below the limit of 1048576 bytes, so its Content-Length can't be the
    // cause of the refusal. Just the 67108864 bytes it inflates to can.
    ASSERT_LT(bomb.size(), 100000u);
    for (const std::string coding : {"gzip", "deflate"})
    {
        SCOPED_TRACE(coding);
        const std::string coded = coding == "gzip" ? bomb : ZlibCompress(std::string(64 << 20, '\0'), -15);
        CLogCapture capture;
        CMemoryHttp http(true, "POST /form.script HTTP/1.1\r\nHost: x\r\nContent-Encoding: " + coding +
                                   "\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n\r\n" + coded);
        CByteArray body;
        EXPECT_FALSE(http.HttpReceive(body));
        EXPECT_EQ(body.count, 0u);
        // The refusal status tells the peer that the body was too large, not that its coding was
        // unknown.
        EXPECT_EQ(http.GetRefusalStatus(), 413u);
        EXPECT_TRUE(CLogCapture::Contains("Content decoding failed: " + coding));
        EXPECT_TRUE(CLogCapture::Contains("The decoded body would pass the limit of 1048576 bytes"));
    }
    // Exactly the limit inflated is a body.
    const std::string whole(1 << 20, 'w');
    std::string body;
    EXPECT_TRUE(ReceiveCoded("gzip", ZlibCompress(whole, 31), body));
    EXPECT_TRUE(body == whole);
    CHttpProtocol::SetLimits(saved);
}

TEST(CHttpContentCodingTest, BombCostsNoMoreThanTheBodyLimit)
{
    const CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    CHttpProtocol::SLimits limits = saved;
    limits.maxBody = 1 << 20;
    CHttpProtocol::SetLimits(limits);
    // About 100 KB that inflate to 100 MB.
    const std::string bomb = ZlibCompress(std::string(100 << 20, '\0'), 31);
    ASSERT_LT(bomb.size(), 200000u);
    // The request and the connection are made before memory is measured, so their size is part of
    // the starting value and not of the growth.
    const std::string request = "POST /form.script HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                std::to_string(bomb.size()) + "\r\n\r\n" + bomb;
    CMemoryHttp http(true, request);
    {
        // Building the bomb took 100 MB for a moment, which the kernel's peak value would still
        // show. On Linux, writing 5 to clear_refs sets the peak back to the present use. The inner
        // block closes the file, so the write is done before the next measurement.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = memtest::StatusKb("VmRSS");
    ASSERT_GT(before, 0);
    CByteArray body;
    EXPECT_FALSE(http.HttpReceive(body));
    EXPECT_EQ(http.GetRefusalStatus(), 413u);
    // VmHWM is the highest resident size since the reset, so memory that was used and freed again
    // during the receive counts too. Inflating the whole bomb would add about 102400 KB, against
    // the 8192 KB allowed below before scaling.
    const long peak = memtest::StatusKb("VmHWM");
    // The limit, a copy of the coded body and some room for the allocator.
    EXPECT_LT(peak - before, 8 * 1024 * memtest::kResidentScale) << before << " " << peak;
    CHttpProtocol::SetLimits(saved);
}

TEST(CHttpContentCodingTest, OnlyLongTextResponsesToGzipPeersAreCoded)
{
    SCacheScope cache;
    // One byte over the longest body that is still sent as it is. Its first 512 bytes serve as the
    // case just below.
    const std::string page = Page(513);
    // The JSON page has 20000 bytes, so its type and not its length keeps it uncoded. The
    // text/plain case carries a charset parameter, which must not stop the type from being
    // recognised.
    const struct
    {
        const char* name;
        std::string request;
        const char* type;
        std::string body;
        bool coded;
    } cases[] = {
        {"513 bytes html", kAcceptsGzip, "text/html", page, true},
        {"513 bytes plain", kAcceptsGzip, "text/plain; charset=utf-8", page, true},
        {"512 bytes", kAcceptsGzip, "text/html", page.substr(0, 512), false},
        {"json", kAcceptsGzip, "application/json", Page(20000), false},
        {"peer without gzip", "GET / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: deflate\r\n\r\n", "text/html", page, false},
        {"peer without header", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "text/html", page, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SResponse r = Respond(c.request, c.type, c.body);
        EXPECT_EQ(r.Has("content-encoding: gzip"), c.coded);
        // The length has to be that of the bytes sent. If the uncoded size stayed in the header, a
        // peer would wait for bytes that never come.
        EXPECT_TRUE(r.Has("content-length: " + std::to_string(r.body.size())));
        EXPECT_EQ(c.coded ? Gunzip(r.body) : r.body, c.body);
    }
    // Without a content type, the lookup leaves an empty one behind.
    const SResponse r = Respond(kAcceptsGzip, nullptr, page);
    EXPECT_FALSE(r.Has("content-encoding: gzip"));
    EXPECT_TRUE(r.Has("content-type: "));
}

TEST(CHttpContentCodingTest, HeaderNamesOfAnyLetterCaseAreFoundAndNotDoubled)
{
    SCacheScope cache;
    const std::string page = Page(3000);
    // Uses the connection directly, because Respond writes its header name in lower case and the
    // point here is the spelling.
    CMemoryHttp http(true, kAcceptsGzip);
    CByteArray received;
    ASSERT_TRUE(http.HttpReceive(received));
    http.sendHeaders[CString("Content-Type")] = CString("text/html");
    // Once the body is gzip coded this value is untrue. It has to be replaced, as a second
    // content-encoding line beside it would contradict the first.
    http.sendHeaders[CString("Content-Encoding")] = CString("identity");
    ASSERT_TRUE(http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, CByteArray(page.data(), unsigned(page.size()))));
    const std::string head = http.out.substr(0, http.out.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\ncontent-type:"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\ncontent-encoding: gzip\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("identity"), std::string::npos) << head;
    // The head ends with the line break of its last header, so 2 more characters skip the empty
    // line.
    EXPECT_EQ(Gunzip(http.out.substr(head.size() + 2)), page);
}

TEST(CHttpContentCodingTest, SecondResponseOfOneBodyComesFromTheCache)
{
    SCacheScope cache;
    CLogCapture capture;
    const std::string page = Page(40000, 5);
    const SResponse first = Respond(kAcceptsGzip, "text/html", page);
    ASSERT_TRUE(first.Has("content-encoding: gzip"));
    EXPECT_TRUE(CLogCapture::Contains("Response (results.html) stored to gzip-cache (cache-size=1)"));
    EXPECT_TRUE(CLogCapture::Contains("HTTP: File=results.html, Size=40000, Compress ratio = "));
    // Has to be checked before the second response, because the capture keeps collecting and would
    // then hold this message.
    EXPECT_FALSE(CLogCapture::Contains("Cached gzipped response found: "));
    const SResponse second = Respond(kAcceptsGzip, "text/html", page);
    EXPECT_TRUE(CLogCapture::Contains("Cached gzipped response found: results.html"));
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(Gunzip(second.body), page);
    // A hit must not add an entry, so the count stays at 1 after two responses.
    EXPECT_EQ(CGzipCache::Instance().GetCount(), 1u);
}

TEST(CHttpContentCodingTest, CompressRatioIsCutToTwoDecimals)
{
    SCacheScope cache;
    CLogCapture capture;
    const std::string page = Page(10000, 9);
    const SResponse r = Respond(kAcceptsGzip, "text/html", page);
    // Member size * 100 / body size, cut (not rounded) at two decimals.
    const unsigned long long hundredths = (unsigned long long)r.body.size() * 10000 / page.size();
    char text[64];
    snprintf(text, sizeof text, "Compress ratio = %llu.%02llu%%", hundredths / 100, hundredths % 100);
    EXPECT_TRUE(CLogCapture::Contains(text)) << text;
}

// ---- Over sockets, with curl as the peer, against the echo server ----

#include "common/web/CSocketServer.h"
#include "tests/web/EchoServer.h"
#include "tests/web/Peers.h"

#include <memory>

namespace
{
// The echo server on a free port: "/body" answers with the body it received, as text/plain.
struct SCodingServer
{
    // Port 0 lets the system pick a free port, so tests can run side by side. GetPort then tells
    // which one it is.
    SCodingServer() : listener(new CSocket(0))
    {
        server.reset(new CSocketServer<CEchoHandler>(listener.get(), 20000));
        port = listener->GetPort();
    }
    ~SCodingServer()
    {
        // The server works with a plain pointer to the listener, so it has to be stopped and
        // destroyed while the listener still exists.
        server->RequestStop();
        server.reset();
    }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }

    std::unique_ptr<CSocket> listener;
    std::unique_ptr<CSocketServer<CEchoHandler> > server;
    int port = 0;
};

// Removes its files in the destructor, so they also go when an ASSERT ends the test early. For a
// path that was never written unlink just fails, which is ignored.
struct STempFiles
{
    std::vector<std::string> paths;
    // Returns a copy, since a reference into the vector would dangle once a later call makes it
    // grow.
    std::string Make(const char* suffix)
    {
        paths.push_back(peers::TempPath(suffix));
        return paths.back();
    }
    ~STempFiles()
    {
        for (const std::string& p : paths)
            unlink(p.c_str());
    }
};
} // namespace

TEST(CHttpContentCodingTest, CurlGetsTextOver512BytesGzipCoded)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    SCacheScope cache;
    SCodingServer server;
    STempFiles files;
    for (size_t size : {513u, 512u, 70000u})
    {
        SCOPED_TRACE(size);
        const std::string in = files.Make(".html"), out = files.Make(".out");
        peers::WriteFile(in, Page(size, unsigned(size)));
        int status = 0;
        // With --compressed curl asks for gzip and decodes the answer itself, so the output file
        // must equal the input whether the answer was coded or not. The body goes to the file,
        // while 2>&1 brings the header trace of -v into the log.
        const std::string log = peers::Run("/usr/bin/curl -sS -v --compressed --data-binary @" + in + " -o " + out +
                                               " " + server.Url("/body") + " 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << log;
        // curl marks received header lines with "< ", so this can't match a header that curl sent.
        EXPECT_EQ(log.find("< content-encoding: gzip") != std::string::npos, size > 512) << log;
        EXPECT_EQ(peers::ReadFile(out), peers::ReadFile(in));
    }
}

TEST(CHttpContentCodingTest, CurlsSecondFetchOfOneBodyIsServedFromTheCache)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    SCacheScope cache;
    CLogCapture capture;
    SCodingServer server;
    STempFiles files;
    const std::string in = files.Make(".html"), first = files.Make(".gz"), second = files.Make(".gz");
    peers::WriteFile(in, Page(30000, 3));
    for (const std::string& out : {first, second})
    {
        int status = 0;
        // The header is set by hand and --compressed is left out, so curl saves the gzip bytes
        // undecoded and the two files can be compared as sent.
        const std::string log = peers::Run("/usr/bin/curl -sS -H 'Accept-Encoding: gzip' --data-binary @" + in +
                                               " -o " + out + " " + server.Url("/body") + " 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << log;
    }
    // A second store would mean that the body was compressed again instead of being found.
    EXPECT_EQ(CLogCapture::Count("stored to gzip-cache"), 1);
    EXPECT_TRUE(CLogCapture::Contains("Cached gzipped response found: body"));
    EXPECT_EQ(peers::ReadFile(first), peers::ReadFile(second));
    EXPECT_EQ(Gunzip(peers::ReadFile(second)), peers::ReadFile(in));
}

TEST(CHttpContentCodingTest, CurlsGzipRequestBodyArrivesDecoded)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    LW_REQUIRE_PEER("/usr/bin/gzip");
    SCodingServer server;
    STempFiles files;
    const std::string plain = files.Make(".txt"), packed = files.Make(".gz"), out = files.Make(".out");
    peers::WriteFile(plain, Page(20000, 8));
    // The gzip program writes the file's name into the member's header, so the decoder also has to
    // skip an optional field here.
    ASSERT_EQ(std::system(("/usr/bin/gzip -c " + plain + " > " + packed).c_str()), 0);
    int status = 0;
    // curl doesn't ask for a coding here, so the echo comes back as plain text and shows the body
    // just as the handler received it.
    const std::string log = peers::Run("/usr/bin/curl -sS --data-binary @" + packed +
                                           " -H 'Content-Encoding: gzip' -o " + out + " " + server.Url("/body") +
                                           " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(peers::ReadFile(out), peers::ReadFile(plain));
}

TEST(CHttpContentCodingTest, CurlsBrotliBodyAndGzipBombAreRefused)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    LW_REQUIRE_PEER("/usr/bin/gzip");
    const CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    CHttpProtocol::SLimits limits = saved;
    limits.maxBody = 4 << 20;
    // The server runs in this process and uses the same static limits, so they are set before it
    // is started.
    CHttpProtocol::SetLimits(limits);
    SCodingServer server;
    STempFiles files;
    const std::string text = files.Make(".txt"), bomb = files.Make(".gz");
    peers::WriteFile(text, Page(2000));
    // 10 KB of gzip that inflates to 10 MB, beyond the body limit.
    ASSERT_EQ(std::system(("head -c 10485760 /dev/zero | /usr/bin/gzip -9 -c > " + bomb).c_str()), 0);
    // Keeps the coded size far below the limit of 4194304 bytes, so it is the inflated size of
    // 10485760 that gets the bomb refused.
    EXPECT_LT(peers::ReadFile(bomb).size(), 20000u);
    // The file sent as "br" is plain text, which is enough, because the name of the coding already
    // leads to the refusal.
    const struct
    {
        const char* coding;
        std::string file;
        bool unsupported;
    } cases[] = {{"br", text, true}, {"gzip", bomb, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.coding);
        // A new capture for each case, so the messages checked below can't stem from the case
        // before.
        CLogCapture capture;
        int status = 0;
        // With -i and no output file the log starts with the status line. Without -f curl ends
        // with status 0 even for a 4xx answer, so a non-zero status means that the exchange itself
        // broke.
        const std::string log = peers::Run(std::string("/usr/bin/curl -sS -i --data-binary @") + c.file +
                                               " -H 'Content-Encoding: " + c.coding + "' " + server.Url("/body") +
                                               " 2>&1",
                                           &status);
        // The bomb is refused as a body over the limit, the unknown coding as one.
        EXPECT_EQ(status, 0) << log;
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the log begins with that status.
        EXPECT_EQ(log.rfind(c.unsupported ? "HTTP/1.1 415 " : "HTTP/1.1 413 ", 0), 0u) << log;
        EXPECT_TRUE(CLogCapture::Contains(std::string("Content decoding failed: ") + c.coding));
        EXPECT_EQ(CLogCapture::Contains(std::string("Unsupported encoding coding: ") + c.coding), c.unsupported);
    }
    CHttpProtocol::SetLimits(saved);
}
