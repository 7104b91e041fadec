// The client WebSocket against Debian's python3-websockets and node-ws servers (both refuse
// unmasked client frames; node-ws also behind https) and against our own echo server, all on
// 127.0.0.1.

#include "common/web/CHttpClient.h"

#include "common/tls/TlsSockets.h"
#include "tests/base/SocketPeers.h"
#include "tests/tls/TlsPeerKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/web/WebSocketEchoServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

// The size is passed along with the pointer, so an empty message and bytes of value zero go
// through unchanged.
CByteArray Bytes(const std::string& text)
{
    return CByteArray(text.data(), unsigned(text.size()));
}

std::string Text(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// The content depends on the position, so lost or swapped parts show up in a comparison. Binary
// bytes run 7, 38, 69 and so on, and repeat after 256. Text is a row of items such as {"kart":0},
// cut to size: for 125 the items 0 to 11 make 134 characters and the last 9 are cut off. Text
// stays ASCII, so the cut can't split a UTF-8 character, which a text frame must not contain. Size
// 0 skips the loop.
std::string Message(size_t size, bool binary)
{
    std::string out;
    for (size_t i = 0; out.size() < size; ++i)
        out +=
            binary ? std::string(1, char((i * 31 + 7) & 0xFF)) : "{\"kart\":" + std::to_string(i % 40) + "},";
    out.resize(size);
    return out;
}

// The next message or control frame, within the client's read time-out.
bool Next(CHttpClient& client, CByteArray& payload)
{
    // A failed read may just mean that nothing came within the time-out, so it is tried again, up
    // to 200 times. Each try starts with an empty payload.
    for (int i = 0; i < 200; ++i)
    {
        payload.count = 0;
        if (client.ReadWebSocketBytes(payload))
            return true;
        // Both conditions are needed: a peer may send its last frame and leave, and that frame can
        // still wait in receiveStream when the connection is already gone.
        if (!client.IsAlive() && client.receiveStream.Count() == 0)
            return false;
    }
    return false;
}

// A failed ASSERT leaves just this helper, so the caller goes on with its next step. The peer name
// in the messages tells which run failed.
void ExpectEchoes(CHttpClient& client, const char* peer)
{
    // The sizes sit at the steps of the frame's length field: 125 is the largest that fits its 7
    // bits, 126 the first that needs the 16-bit form, and 65536 the first that needs the 64-bit
    // form.
    for (bool binary : {false, true})
        for (size_t size : {size_t(0), size_t(125), size_t(126), size_t(65536), size_t(1) << 20})
        {
            const std::string sent = Message(size, binary);
            ASSERT_TRUE(client.WriteWebSocketBytes(Bytes(sent), false, binary ? 2 : 1)) << peer;
            CByteArray echo;
            ASSERT_TRUE(Next(client, echo)) << peer << " " << size;
            // GetWsOpCode speaks of the frame just read, so it has to be asked before the next
            // read. Type 1 is text and 2 is binary.
            EXPECT_EQ(client.GetWsOpCode(), binary ? 2 : 1) << peer << " " << size;
            EXPECT_TRUE(Text(echo) == sent) << peer << " " << size << " binary " << binary;
        }
}

// The peer's ping is answered with its payload; our ping gets the peer's pong.
void ExpectPings(CHttpClient& client, const char* peer)
{
    // This text makes the peer send a ping of its own, so the peer script has to know it.
    ASSERT_TRUE(client.WriteWebSocketBytes(Bytes("ping-me"), false, 1));
    CByteArray frame;
    ASSERT_TRUE(Next(client, frame)) << peer;
    ASSERT_EQ(client.GetWsOpCode(), 9) << peer;
    EXPECT_EQ(Text(frame), "kart") << peer;
    // The ping was delivered as a frame, and the pong is written here by the caller, with opcode
    // 10 and the payload as received. The answer "pong ok" shows that the peer accepted it.
    ASSERT_TRUE(client.WriteWebSocketBytes(frame, false, 10));
    ASSERT_TRUE(Next(client, frame)) << peer;
    EXPECT_EQ(client.GetWsOpCode(), 1) << peer;
    EXPECT_EQ(Text(frame), "pong ok") << peer;

    // Now the other direction, with a payload that differs from the peer's "kart", so the pong
    // can't be mistaken for the earlier frame.
    ASSERT_TRUE(client.WriteWebSocketBytes(Bytes("lap"), false, 9));
    ASSERT_TRUE(Next(client, frame)) << peer;
    EXPECT_EQ(client.GetWsOpCode(), 10) << peer;
    EXPECT_EQ(Text(frame), "lap") << peer;
}

// Has to come last on a connection, as no messages may follow a close frame.
void ExpectClose(CHttpClient& client, const char* peer)
{
    // The status code goes high byte first: 3 * 256 + 232 = 1000.
    const unsigned char code[] = {0x03, 0xE8}; // 1000
    ASSERT_TRUE(client.WriteWebSocketBytes(CByteArray(reinterpret_cast<const char*>(code), 2), false, 8));
    CByteArray frame;
    ASSERT_TRUE(Next(client, frame)) << peer;
    EXPECT_EQ(client.GetWsOpCode(), 8) << peer;
    // The length is asserted before the two bytes are read. It may be more than 2, since a reason
    // text can follow the code.
    ASSERT_GE(frame.count, 2u) << peer;
    EXPECT_EQ(frame.data[0], 0x03) << peer;
    EXPECT_EQ(frame.data[1], 0xE8) << peer;
}

// prefix: the scheme and host of the URL.
void RunAgainst(const std::vector<std::string>& argv, const char* peer, bool deflate,
                const std::string& prefix = "ws://127.0.0.1:")
{
    peers::CPeerProcess server(argv);
    ASSERT_GT(server.port, 0) << peer;
    CHttpClient client;
    client.SetTimeOut(5000);
    const std::string url = prefix + std::to_string(server.port) + "/race";
    ASSERT_TRUE(client.Open(CUrl(CString(url.c_str())), nullptr, 30, 0, false, 100, false, 5)) << peer;
    EXPECT_TRUE(client.isWebSocket);
    // The echoes would also pass uncompressed, so this check is what shows that deflate was agreed
    // on, or was not.
    EXPECT_EQ(client.IsDeflateActive(), deflate) << peer;
    ExpectEchoes(client, peer);
    ExpectPings(client, peer);
    ExpectClose(client, peer);
}
} // namespace

TEST(CHttpClientWebSocketTest, PythonWebsocketsServer)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    if (!peers::HasPythonModule("websockets"))
        GTEST_SKIP() << "python3-websockets is not installed (scripts/packages lists it)";
    // The mode serves three times: as the script's argument, as the label in failure messages and
    // as the source of the expected deflate state.
    for (const char* mode : {"deflate", "plain"})
        RunAgainst({"/usr/bin/python3", kData + "/ws_server.py", mode}, mode, std::string(mode) == "deflate");
}

TEST(CHttpClientWebSocketTest, NodeWsServer)
{
    LW_REQUIRE_PEER("/usr/bin/node");
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    for (const char* mode : {"deflate", "plain"})
        RunAgainst({"/usr/bin/node", kData + "/ws_server.js", mode}, mode, std::string(mode) == "deflate");
}

TEST(CHttpClientWebSocketTest, NodeWsServerOverHttps)
{
    LW_REQUIRE_PEER("/usr/bin/node");
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    // The TLS sockets and the trusted root have to be in place before RunAgainst opens a wss URL.
    RegisterTlsSockets();
    ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the certificates";
    TrustTestRoot();
    for (const char* mode : {"deflate", "plain"})
        RunAgainst({"/usr/bin/node", kData + "/ws_server.js", mode, certkit::Path("p256", ".chain.pem"),
                    certkit::Path("p256", ".key")},
                   mode, std::string(mode) == "deflate", "wss://localhost:");
    // An ASSERT that fails inside RunAgainst returns from that function alone, so this line is
    // still reached and the test root doesn't stay set for later tests.
    CSecureSocket::SetTrustFolder(CString());
}

TEST(CHttpClientWebSocketTest, OwnEchoServer)
{
    SWsEchoServer server;
    ASSERT_GT(server.port, 0);
    for (bool deflate : {true, false})
    {
        CHttpClient client;
        client.SetTimeOut(5000);
        client.SetDeflateAllowed(deflate);
        // Open switches deflate on for a WebSocket URL; the caller may turn it off before the
        // handshake by reconnecting.
        ASSERT_TRUE(
            client.Open(CUrl(CString(server.Url("/echo").c_str())), nullptr, 30, 0, false, 100, true, 5));
        if (!deflate)
        {
            client.SetDeflateAllowed(false);
            ASSERT_TRUE(client.Reconnect());
        }
        // Checked after the reconnect, because the setting takes effect in a handshake and not on
        // the connection already open.
        EXPECT_EQ(client.IsDeflateActive(), deflate);
        ExpectEchoes(client, deflate ? "own deflate" : "own plain");
        ExpectClose(client, "own");
    }
}

TEST(CHttpClientWebSocketTest, HandshakeWithoutAnswerFailsWithoutLooping)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    // An HTTP server that answers the upgrade with a plain 200: no handshake.
    peers::CPeerProcess server({"/usr/bin/python3", kData + "/http_peer.py", "keepalive"});
    ASSERT_GT(server.port, 0);
    CHttpClient client;
    client.SetTimeOut(3000);
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/hello";
    // Open has to come back with false. A client that kept trying the handshake would hang here.
    EXPECT_FALSE(client.Open(CUrl(CString(url.c_str())), nullptr, 30, 0, true, 100, false, 5));
    // The same must hold for a reconnect, which meets the same plain 200.
    EXPECT_FALSE(client.Reconnect());
}

TEST(CHttpClientWebSocketTest, AcceptValueFollowsTheKey)
{
    // Key and accept value are both fixed constants, so whoever changes one must change the other.
    // This test fails if they no longer belong together.
    EXPECT_TRUE(CHttpProtocol::VerifyWebSocketAccept(CString(CHttpClient::kWebSocketKey),
                                                     CString(CHttpClient::kWebSocketAccept)));
    CByteArray key;
    // The 24 base64 characters stand for 18 bytes less 2 of padding, which gives the 16 bytes a
    // handshake key must have.
    key.SetBase64(CByteArray(CHttpClient::kWebSocketKey, 24));
    EXPECT_EQ(key.count, 16u);
}

TEST(CHttpClientWebSocketTest, HandshakeHeadersOutliveClearAndReconnect)
{
    LW_REQUIRE_PEER("/usr/bin/node");
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    peers::CPeerProcess server({"/usr/bin/node", kData + "/ws_headers.js"});
    ASSERT_GT(server.port, 0);
    CHttpClient client;
    client.SetTimeOut(5000);
    // Set before Open because the header travels in the upgrade request. The server's first frame
    // reports the Authorization value it received.
    client.SetHandshakeHeader(CString("Authorization"), CString("Bearer pit-lane-key-0042"));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/race";
    ASSERT_TRUE(client.Open(CUrl(CString(url.c_str())), nullptr, 30, 0, false, 100, false, 5));
    CByteArray frame;
    ASSERT_TRUE(Next(client, frame));
    EXPECT_EQ(Text(frame), "Bearer pit-lane-key-0042");

    // The display client clears the protocol state, cookies too, before each reconnect.
    client.Clear(true);
    ASSERT_TRUE(client.Reconnect());
    ASSERT_TRUE(Next(client, frame));
    EXPECT_EQ(Text(frame), "Bearer pit-lane-key-0042");

    // After this call the server reports "-" in place of the value, so the header set earlier no
    // longer goes out.
    client.SetHandshakeHeader(CString("Authorization"), CString());
    ASSERT_TRUE(client.Reconnect());
    ASSERT_TRUE(Next(client, frame));
    EXPECT_EQ(Text(frame), "-");
}

// A server may send frames the moment it has answered the handshake, even in the same segment
// as the answer: they are the start of the WebSocket stream, not what is left of the answer.
TEST(CHttpClientWebSocketTest, FramesRightAfterTheHandshakeAnswerAllArriveInOrder)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    const int count = 5;
    for (const char* mode : {"together", "after", "split"})
    {
        peers::CPeerProcess server({"/usr/bin/python3", kData + "/ws_early.py", mode, std::to_string(count)});
        ASSERT_GT(server.port, 0) << mode;
        CHttpClient client;
        // The short time-out makes a read without a frame return soon. Such a read isn't a failure
        // here, as the loop tries again until its deadline.
        client.SetTimeOut(500);
        const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/race";
        ASSERT_TRUE(client.Open(CUrl(CString(url.c_str())), nullptr, 30, 0, false, 100, false, 5)) << mode;
        std::vector<std::string> got;
        // Bounds the loop, so a lost frame ends in a failed comparison and not in a hang. The
        // steady clock doesn't jump when the system time is set.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (int(got.size()) < count && std::chrono::steady_clock::now() < until)
        {
            CByteArray payload;
            if (client.ReadWebSocketBytes(payload))
            {
                EXPECT_EQ(client.GetWsOpCode(), 1) << mode;
                got.push_back(Text(payload));
            }
            else if (!client.IsAlive() && client.receiveStream.Count() == 0)
                break;
        }
        std::vector<std::string> sent;
        for (int i = 0; i < count; ++i)
            sent.push_back("frame " + std::to_string(i));
        // Comparing the whole list catches lost, swapped and doubled frames. If "frame 0" came
        // twice, the loop would stop at five entries and "frame 4" would be missing.
        EXPECT_EQ(got, sent) << mode;
    }
}
