#include "common/web/CHttpProtocol.h"

#include "tests/base/LogCapture.h"
#include "tests/web/MemoryHttp.h"
#include "tests/web/SampleBytes.h"
#include "tests/web/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <memory>

using wsframes::Frame;
using wsframes::SFrame;

namespace
{
// A server object upgraded with the given extension offer (none when null).
std::unique_ptr<CMemoryHttp> Server(const char* offer, bool allowed = true)
{
    std::string request = "GET /web/websocket.script HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (offer)
        request += std::string("Sec-WebSocket-Extensions: ") + offer + "\r\n";
    request += "\r\n";
    std::unique_ptr<CMemoryHttp> http(new CMemoryHttp(true, request));
    http->SetDeflateAllowed(allowed);
    CByteArray body;
    EXPECT_TRUE(http->HttpReceive(body));
    EXPECT_TRUE(http->IsServerSideWebSocketHandshake());
    EXPECT_EQ(Str(http->statusCode), "101");
    return http;
}

// A client object that read the server's answer.
std::unique_ptr<CMemoryHttp> Client(const char* answer)
{
    std::unique_ptr<CMemoryHttp> http(new CMemoryHttp(false));
    http->isWebSocket = true;
    http->receivedHeaders[CString("sec-websocket-extensions")] = CString(answer);
    EXPECT_TRUE(http->NegotiatePerMessageDeflate());
    return http;
}

std::string Extensions(CHttpProtocol& http)
{
    const CString* value = http.sendHeaders.Find(CString("Sec-WebSocket-Extensions"));
    return value ? Str(*value) : std::string("<none>");
}

std::vector<SFrame> Written(CMemoryHttp& http)
{
    std::vector<SFrame> frames;
    EXPECT_TRUE(wsframes::Parse(http.out, frames));
    return frames;
}

bool Send(CHttpProtocol& http, const std::string& message, unsigned opcode = 1)
{
    return http.WriteWebSocketBytes(CByteArray(message.data(), unsigned(message.size())), false, opcode);
}

std::string Read(CMemoryHttp& http, bool* ok = nullptr)
{
    CByteArray payload;
    const bool result = http.ReadWebSocketBytes(payload);
    if (ok)
        *ok = result;
    return Str(payload);
}

struct SLimitsScope
{
    CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    ~SLimitsScope() { CHttpProtocol::SetLimits(saved); }
};

std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(CHttpPerMessageDeflateTest, AnswersTheFirstOfferItCanHonour)
{
    struct Case
    {
        const char* offer;
        const char* answer;
    } cases[] = {
        {"permessage-deflate; client_max_window_bits", "permessage-deflate"},
        {"permessage-deflate;client_max_window_bits", "permessage-deflate"},
        {"permessage-deflate", "permessage-deflate"},
        {"permessage-deflate; server_no_context_takeover", "permessage-deflate;server_no_context_takeover"},
        {"permessage-deflate; client_no_context_takeover", "permessage-deflate;client_no_context_takeover"},
        {"permessage-deflate; client_no_context_takeover; server_no_context_takeover",
         "permessage-deflate;server_no_context_takeover;client_no_context_takeover"},
        {"permessage-deflate; client_max_window_bits=10", "permessage-deflate"},
        {"permessage-deflate; client_max_window_bits=\"12\"", "permessage-deflate"},
        {"permessage-deflate; server_max_window_bits=15", "permessage-deflate;server_max_window_bits=15"},
        {"permessage-deflate; server_max_window_bits=10", "<none>"},
        {"permessage-deflate; server_max_window_bits=10; client_max_window_bits, permessage-deflate; "
         "client_max_window_bits",
         "permessage-deflate"},
        {"x-webkit-deflate-frame, permessage-deflate; client_no_context_takeover",
         "permessage-deflate;client_no_context_takeover"},
        {"permessage-deflate; level=9", "<none>"},
        {"permessage-deflate; server_no_context_takeover; server_no_context_takeover", "<none>"},
        {"permessage-deflate; server_no_context_takeover=1", "<none>"},
        {"permessage-deflate; client_max_window_bits=16", "<none>"},
        {"permessage-deflate; client_max_window_bits=7", "<none>"},
        {"permessage-deflate; client_max_window_bits=010", "<none>"},
        {"permessage-deflate; server_max_window_bits", "<none>"},
        {"foo; permessage-deflate", "<none>"},
        {"Permessage-Deflate", "<none>"},
        {nullptr, "<none>"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CMemoryHttp> http = Server(c.offer);
        const std::string label = c.offer ? c.offer : "no offer";
        EXPECT_EQ(Extensions(*http), c.answer) << label;
        EXPECT_EQ(http->IsDeflateActive(), std::string(c.answer) != "<none>") << label;
    }
}

TEST(CHttpPerMessageDeflateTest, NothingIsAgreedWhenDeflateIsNotAllowed)
{
    std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate", false);
    EXPECT_EQ(Extensions(*http), "<none>");
    EXPECT_FALSE(http->IsDeflateActive());
    // A compressed frame is then out of sync.
    http->Feed(Bytes({0xc1, 0x07, 0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00}));
    bool ok = true;
    Read(*http, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(Written(*http).size(), 1u);
    EXPECT_EQ(wsframes::CloseCode(Written(*http)[0]), 1002u);
}

TEST(CHttpPerMessageDeflateTest, ReadsTheExtensionsExamplePayloads)
{
    struct Case
    {
        const char* name;
        std::string frames;
    } cases[] = {
        {"compressed", Bytes({0xc1, 0x07, 0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00})},
        {"compressed and masked", Frame(0xc1, Bytes({0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00}))},
        {"fragmented", Bytes({0x41, 0x03, 0xf2, 0x48, 0xcd, 0x80, 0x04, 0xc9, 0xc9, 0x07, 0x00})},
        {"stored block", Bytes({0xc1, 0x0b, 0x00, 0x05, 0x00, 0xfa, 0xff, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x00})},
        {"BFINAL set", Bytes({0xc1, 0x08, 0xf3, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x00})},
        {"two blocks", Bytes({0xc1, 0x0d, 0xf2, 0x48, 0x05, 0x00, 0x00, 0x00, 0xff, 0xff, 0xca, 0xc9, 0xc9, 0x07,
                              0x00})},
        {"not compressed", Bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'})},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate");
        http->Feed(c.frames);
        bool ok = false;
        EXPECT_EQ(Read(*http, &ok), "Hello") << c.name;
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(http->opCode, 1) << c.name;
        EXPECT_EQ(http->out, "") << c.name;
    }
    // Sharing the window: the second message refers back into the first.
    std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate");
    http->Feed(Bytes({0xc1, 0x07, 0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0xc1, 0x05, 0xf2, 0x00, 0x11, 0x00, 0x00}));
    EXPECT_EQ(Read(*http), "Hello");
    EXPECT_EQ(Read(*http), "Hello");
}

TEST(CHttpPerMessageDeflateTest, SentMessagesInflateWithZlibOnOneStream)
{
    CLogCapture capture;
    std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate; client_max_window_bits");
    std::vector<std::string> messages = {std::string(), "Hello", "Hello", std::string(126, 'a')};
    for (unsigned k = 0; k < 30; ++k)
        messages.push_back(samples::RaceState(10000, k));
    const samples::Bytes noise = samples::Random(70000);
    messages.push_back(std::string(noise.begin(), noise.end()));
    messages.push_back(samples::RaceState(200000, 99));
    messages.push_back(samples::RaceState(300, 100));
    for (size_t i = 0; i < messages.size(); ++i)
        ASSERT_TRUE(Send(*http, messages[i], i % 5 == 4 ? 2 : 1)) << i;
    ASSERT_TRUE(http->WriteWebSocketBytes(CByteArray("ping", 4), false, 9));

    const std::vector<SFrame> frames = Written(*http);
    ASSERT_EQ(frames.size(), messages.size() + 1);
    wsframes::CZInflater zlib;
    size_t compressedTotal = 0, plainTotal = 0;
    for (size_t i = 0; i < messages.size(); ++i)
    {
        EXPECT_EQ(frames[i].first, i % 5 == 4 ? 0xc2 : 0xc1) << i;
        std::string inflated;
        ASSERT_TRUE(zlib.Inflate(frames[i].payload, inflated)) << i;
        ASSERT_EQ(inflated, messages[i]) << i;
        compressedTotal += frames[i].payload.size();
        plainTotal += messages[i].size();
    }
    // Control frames are never compressed.
    EXPECT_EQ(frames.back().first, 0x89);
    EXPECT_EQ(frames.back().payload, "ping");
    EXPECT_LT(compressedTotal * 3, plainTotal);
    EXPECT_EQ(CLogCapture::Count("Create new deflateWriter"), 1);
    EXPECT_GE(CLogCapture::Count("Clean wsWriter..."), 2);
}

TEST(CHttpPerMessageDeflateTest, RepeatedMessageRefersToTheOneBefore)
{
    std::unique_ptr<CMemoryHttp> server = Server("permessage-deflate");
    const std::string text = samples::RaceState(100, 1).substr(0, 100);
    ASSERT_TRUE(Send(*server, text));
    ASSERT_TRUE(Send(*server, text));
    const std::vector<SFrame> frames = Written(*server);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(frames[1].payload.size(), frames[0].payload.size());
    // The system's own reader, keeping its history, gets both back.
    std::unique_ptr<CMemoryHttp> client = Client("permessage-deflate");
    ASSERT_TRUE(client->IsDeflateActive());
    client->Feed(server->out);
    EXPECT_EQ(Read(*client), text);
    EXPECT_EQ(Read(*client), text);
}

TEST(CHttpPerMessageDeflateTest, WithoutContextTakeoverEveryMessageStandsAlone)
{
    std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate; server_no_context_takeover");
    const std::string text = samples::RaceState(2000, 5);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Send(*http, text));
    const std::vector<SFrame> frames = Written(*http);
    ASSERT_EQ(frames.size(), 3u);
    for (const SFrame& frame : frames)
    {
        ASSERT_FALSE(frame.payload.empty());
        EXPECT_EQ(frame.payload[0] & 1, 1) << "BFINAL";
        EXPECT_EQ(frame.payload, frames[0].payload);
        wsframes::CZInflater fresh;
        std::string inflated;
        ASSERT_TRUE(fresh.Inflate(frame.payload, inflated));
        EXPECT_EQ(inflated, text);
    }
}

TEST(CHttpPerMessageDeflateTest, ReceivedHistoryIsCutToTheWindowAndStillServesBackReferences)
{
    CLogCapture capture;
    std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate");
    wsframes::CZDeflater zlib(6);
    // Each message repeats pieces of the one two before it, about 20 KB back.
    std::vector<std::string> messages;
    for (unsigned k = 0; k < 24; ++k)
    {
        std::string m = samples::RaceState(10000, k);
        if (k >= 2)
            m += messages[k - 2].substr(3000, 4000);
        messages.push_back(m);
    }
    std::string wire;
    for (const std::string& m : messages)
        wire += Frame(0xc1, zlib.Deflate(m));
    http->Feed(wire);
    for (size_t k = 0; k < messages.size(); ++k)
    {
        bool ok = false;
        ASSERT_EQ(Read(*http, &ok), messages[k]) << k;
        ASSERT_TRUE(ok);
    }
    EXPECT_EQ(http->out, "");
    EXPECT_EQ(CLogCapture::Count("Create new deflateReader"), 1);
    EXPECT_GE(CLogCapture::Count("Clean wsReader..."), 3);
}

TEST(CHttpPerMessageDeflateTest, ClientWithoutContextTakeoverIsReadMessageByMessage)
{
    std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate; client_no_context_takeover");
    std::string wire;
    std::vector<std::string> messages;
    for (unsigned k = 0; k < 5; ++k)
    {
        messages.push_back(samples::RaceState(3000, k));
        wsframes::CZDeflater fresh(1);
        wire += Frame(0xc1, fresh.Deflate(messages.back()));
    }
    http->Feed(wire);
    for (const std::string& m : messages)
        EXPECT_EQ(Read(*http), m);
}

TEST(CHttpPerMessageDeflateTest, BadCompressedMessagesCloseTheConnection)
{
    SLimitsScope limits;
    CHttpProtocol::SLimits small = CHttpProtocol::GetLimits();
    small.maxWebSocketMessage = 100000;
    CHttpProtocol::SetLimits(small);
    wsframes::CZDeflater zlib(9);
    const std::string bomb = zlib.Deflate(std::string(200000, '\0'));
    ASSERT_LT(bomb.size(), 1000u);
    struct Case
    {
        const char* name;
        std::string frames;
        unsigned code;
    } cases[] = {
        {"inflates beyond the limit", Frame(0xc1, bomb), 1009},
        {"does not inflate", Frame(0xc1, Bytes({0xff, 0xff, 0xff, 0xff})), 1002},
        {"reserved block type", Frame(0xc1, Bytes({0x07, 0x00})), 1002},
        {"refers before the start", Frame(0xc1, Bytes({0xf2, 0x00, 0x11, 0x00, 0x00})), 1002},
        {"RSV1 on a continuation", Frame(0x41, "ab") + Frame(0xc0, "cd"), 1002},
    };
    for (const Case& c : cases)
    {
        CLogCapture capture;
        std::unique_ptr<CMemoryHttp> http = Server("permessage-deflate");
        http->Feed(c.frames);
        bool ok = true;
        for (int i = 0; i < 2 && ok; ++i)
            Read(*http, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(http->disconnectCount, 1) << c.name;
        const std::vector<SFrame> frames = Written(*http);
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames[0].first, 0x88) << c.name;
        EXPECT_EQ(wsframes::CloseCode(frames[0]), c.code) << c.name;
        if (std::string(c.name) != "RSV1 on a continuation")
        {
            EXPECT_TRUE(CLogCapture::Contains("Uncompress failed -> disconnect")) << c.name;
        }
    }
}

TEST(CHttpPerMessageDeflateTest, ClientHeldToASmallerWindowSendsUncompressed)
{
    std::unique_ptr<CMemoryHttp> client = Client("permessage-deflate; client_max_window_bits=10");
    ASSERT_TRUE(client->IsDeflateActive());
    ASSERT_TRUE(Send(*client, "Hello"));
    std::vector<SFrame> frames = Written(*client);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0x81);
    EXPECT_EQ(frames[0].payload, "Hello");
    // What the server sends compressed is still read.
    client->Feed(Bytes({0xc1, 0x07, 0xf2, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00}));
    EXPECT_EQ(Read(*client), "Hello");
}

TEST(CHttpPerMessageDeflateTest, ClientSideNamesAreTheOtherWayRound)
{
    std::unique_ptr<CMemoryHttp> client = Client("permessage-deflate; server_no_context_takeover");
    EXPECT_TRUE(client->IsDeflateActive());
    EXPECT_TRUE(client->peerNoContextTakeover);
    EXPECT_FALSE(client->ownNoContextTakeover);
    EXPECT_EQ(Extensions(*client), "<none>");
    std::unique_ptr<CMemoryHttp> other = Client("permessage-deflate;client_no_context_takeover");
    EXPECT_TRUE(other->ownNoContextTakeover);
    // An answer the client did not offer is not taken up.
    std::unique_ptr<CMemoryHttp> refused = Client("permessage-deflate; client_max_window_bits");
    EXPECT_FALSE(refused->IsDeflateActive());
    std::unique_ptr<CMemoryHttp> none = Client("");
    EXPECT_FALSE(none->IsDeflateActive());
}
