// The WebSocket layer against real clients: Debian's python3-websockets and node-ws, and a
// plain Python socket for bad input, all on 127.0.0.1 against the echo server.

#include "common/web/CHttpProtocol.h"

#include "tests/base/SocketPeers.h"
#include "tests/web/Peers.h"
#include "tests/web/WebSocketEchoServer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;



// What both clients print for the message sizes they send.
std::string Echoes()
{
    // The sizes sit on the edges of the WebSocket length forms: up to 125 fits the first length
    // field, 126 to 65535 takes two further bytes, and from 65536 on it takes eight.
    std::string lines;
    for (const char* size : {"0", "125", "126", "65535", "65536", "1048576"})
        lines += std::string("echo text ") + size + " ok\necho binary " + size + " ok\n";
    return lines + "repeat ok\npong ok\n";
}

struct SLimitsScope
{
    // The destructor also runs when a failed ASSERT leaves the test early, so the lowered limit
    // does not reach later tests.
    CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    ~SLimitsScope() { CHttpProtocol::SetLimits(saved); }
};

// After the peer has gone, every connection's thread ends.
void ExpectThreadsEnd()
{
    // The counter is static and shared by every server, so it has to fall to 0 before the next
    // case starts, or a connection left from one case would be counted in another.
    EXPECT_TRUE(peers::WaitFor([] { return CWsEchoHandler::running.load() == 0; }, 60))
        << CWsEchoHandler::running.load() << " connections still running";
}
} // namespace

TEST(CHttpWebSocketPeersTest, PythonWebsocketsClient)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    if (!peers::HasPythonModule("websockets"))
        GTEST_SKIP() << "python3-websockets is not installed (scripts/packages lists it)";
    // The mode goes to the script on its command line. The extensions are what the script must
    // report as agreed, not what it offered.
    struct Case
    {
        const char* mode;
        const char* extensions;
    } cases[] = {
        // The client's default offer is "permessage-deflate; client_max_window_bits".
        {"deflate", "permessage-deflate"},
        {"plain", "none"},
        {"notakeover", "permessage-deflate;server_no_context_takeover;client_no_context_takeover"},
    };
    for (const Case& c : cases)
    {
        SWsEchoServer server;
        ASSERT_GT(server.port, 0);
        // Starts at a failing value, so a run that sets no status cannot pass for a successful
        // one.
        int status = -1;
        // Error output is merged into the text, so a Python traceback shows up in the failure
        // message and also breaks the exact comparison below.
        const std::string out = peers::Run("/usr/bin/python3 " + kData + "/ws_client.py " +
                                               std::to_string(server.port) + " " + c.mode + " 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << c.mode << "\n" << out;
        // The whole output is compared, so a missing, additional or reordered line fails the case.
        EXPECT_EQ(out, std::string("extensions: ") + c.extensions + "\nsubprotocol: chat\n" + Echoes() + "close 4001\n")
            << c.mode;
        ExpectThreadsEnd();
    }
}

TEST(CHttpWebSocketPeersTest, NodeWsClient)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node and node-ws are not installed (scripts/packages lists them)";
    struct Case
    {
        const char* mode;
        const char* extensions;
    } cases[] = {
        {"deflate", "permessage-deflate"},
        {"plain", "none"},
        {"notakeover", "permessage-deflate;server_no_context_takeover;client_no_context_takeover"},
    };
    for (const Case& c : cases)
    {
        SWsEchoServer server;
        ASSERT_GT(server.port, 0);
        int status = -1;
        const std::string out =
            peers::Run("node " + kData + "/ws_client.js " + std::to_string(server.port) + " " + c.mode + " 2>&1", &status);
        EXPECT_EQ(status, 0) << c.mode << "\n" << out;
        // Both clients print the same echo lines and differ in the close code, 4002 here and 4001
        // for the Python client.
        EXPECT_EQ(out, std::string("extensions: ") + c.extensions + "\nsubprotocol: chat\n" + Echoes() + "close 4002\n")
            << c.mode;
        ExpectThreadsEnd();
    }
}

TEST(CHttpWebSocketPeersTest, BadInputEndsInACloseFrameAndLeavesOtherConnectionsAlone)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SLimitsScope limits;
    CHttpProtocol::SLimits small = CHttpProtocol::GetLimits();
    // Less than the 1,048,576 bytes that the client tests echo, so those would fail if this limit
    // stayed in force.
    small.maxWebSocketMessage = 1000000;
    CHttpProtocol::SetLimits(small);
    // Faults in the handshake are answered with an HTTP status, since no WebSocket exists yet.
    // Later ones get a close frame, 1009 for a message that is too big and 1002 for a breach of
    // the protocol, and then the connection ends.
    struct Case
    {
        const char* name;
        const char* answer;
    } cases[] = {
        {"no-version", "status 400\nSec-WebSocket-Version: 13\n"},
        {"version-8", "status 400\nSec-WebSocket-Version: 13\n"},
        {"foreign-origin", "status 403\n"},
        {"fragments-over-limit", "close 1009\neof\n"},
        {"length-2^63", "close 1002\neof\n"},
        {"ping-126", "close 1002\neof\n"},
        {"rsv2", "close 1002\neof\n"},
        {"opcode-3", "close 1002\neof\n"},
        {"bad-deflate", "close 1002\neof\n"},
        // The peer stops half way through a frame: the connection ends after the socket
        // time-out, not when the peer gives up.
        {"mid-frame", "close 1002\neof\n"},
        {"own-client", "status 101 Switching Protocol\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\n"
                       "Sec-WebSocket-Extensions: permessage-deflate\nSec-WebSocket-Protocol: chat\n"
                       "compressed echo ok\nframe 88\neof\n"},
        // Unmasked frames of older links are still read; the close is answered with its code.
        {"unmasked", "frame 81 plain\nclose 1000\neof\n"},
    };
    for (const Case& c : cases)
    {
        SWsEchoServer server;
        ASSERT_GT(server.port, 0);
        int status = -1;
        const std::string out = peers::Run(
            "/usr/bin/python3 " + kData + "/ws_raw.py " + std::to_string(server.port) + " " + c.name + " 2>&1", &status);
        EXPECT_EQ(status, 0) << c.name << "\n" << out;
        // Each row must also end in "other ok", so a bad connection that disturbed another one
        // would fail the case even if its own answer was right.
        EXPECT_EQ(out, std::string(c.answer) + "other ok\n") << c.name;
        ExpectThreadsEnd();
    }
}
