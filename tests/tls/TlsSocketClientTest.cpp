// The TLS sockets as the program reaches them: RegisterTlsSockets, then CSocketClient with its
// TLS flag, against s_server on 127.0.0.1.

#include "common/base/CSocketClient.h"
#include "common/tls/TlsSockets.h"
#include "tests/tls/TlsPeerKit.h"

#include <chrono>
#include <thread>

TEST(TlsSocketClientTest, RegistersClientAndServer)
{
    RegisterTlsSockets();
    const SSecureSocketFactory* factory = CSocket::GetSecureSocketFactory();
    ASSERT_NE(nullptr, factory);
    EXPECT_NE(nullptr, factory->client);
    EXPECT_NE(nullptr, factory->server);
}

// The connection thread's socket handshakes, then the owner's streams carry the bytes.
TEST(TlsSocketClientTest, ClientThreadMovesBytesOverTls)
{
    RegisterTlsSockets();
    TrustTestRoot();
    ForgetSessions();
    CLogCapture capture;
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("p256", "-www"))) << server.Output();
    CSocketClient client;
    ASSERT_TRUE(client.Open(CString("localhost"), server.Port(), true, nullptr, 0, 0, false, 20, true, 5))
        << CapturedLog();
    ASSERT_TRUE(client.WriteLine(CString("GET / HTTP/1.0")));
    ASSERT_TRUE(client.WriteLine(CString("")));
    std::string page;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (page.find("</BODY></HTML>") == std::string::npos && std::chrono::steady_clock::now() < until)
    {
        client.WaitForReceive(1, 1000);
        CByteArray bytes;
        client.receiveStream.ReadAndClear(bytes, 0);
        page.append(reinterpret_cast<const char*>(bytes.data), bytes.count);
    }
    EXPECT_NE(std::string::npos, page.find("TLSv1.3")) << page;
    EXPECT_NE(std::string::npos, page.find("</BODY></HTML>")) << page;
    client.Close();
}

// A refused server: the connection stays down with the handshake's own log line, not the line
// of a missing TLS layer.
TEST(TlsSocketClientTest, RefusedServerLeavesTheConnectionDown)
{
    RegisterTlsSockets();
    TrustTestRoot();
    ForgetSessions();
    CLogCapture capture;
    CPeerProcess server;
    ASSERT_TRUE(server.Start(OpensslServer("unknownca", "-www"))) << server.Output();
    CSocketClient client;
    EXPECT_FALSE(client.Open(CString("localhost"), server.Port(), true, nullptr, 0, 0, false, 20, true, 5));
    EXPECT_TRUE(server.WaitFor("unknown ca")) << server.Output();
    client.Close();
    EXPECT_NE(std::string::npos, CapturedLog().find("Handshake failed")) << CapturedLog();
    EXPECT_EQ(std::string::npos, CapturedLog().find("TLS is not available"));
}
