// Our client's exchanges with s_server captured on the loopback by tshark and dissected with
// s_server's key log: every record decodes, nothing is malformed, and the request and the page
// are there in the clear.

#include "tests/base/TestBytes.h"
#include "tests/tls/TlsPeerKit.h"
#include "tests/tls/TsharkCapture.h"

namespace
{
class TlsCaptureTest : public testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(TlsCaptureTest, TsharkDecodesTheExchange)
{
    TrustTestRoot();
    ForgetSessions();
    CLoopbackCapture capture;
    ASSERT_FALSE(capture.Dir().empty());
    const std::string keys = capture.Dir() + "/keys.txt";
    CPeerProcess server;
    ASSERT_TRUE(
        server.Start(OpensslServer("p256", std::string("-www -keylogfile ") + keys + " " + GetParam())))
        << server.Output();
    ASSERT_TRUE(capture.Start(server.Port()));
    {
        std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
        ASSERT_TRUE(client->GetStatus());
        client->SendBytes("GET /capture HTTP/1.0\r\n\r\n", 25);
        EXPECT_NE(std::string::npos, ReadAll(*client).find("</BODY></HTML>"));
    }
    capture.Stop();
    const std::string all = capture.Read(keys, "-V 2>/dev/null");
    EXPECT_NE(std::string::npos, all.find("GET /capture HTTP/1.0")) << capture.Read(keys, "2>&1");
    EXPECT_NE(std::string::npos, all.find("Finished"));
    EXPECT_EQ("", capture.Read(keys, "-Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsCaptureTest, testing::Values("-tls1_3", "-tls1_2"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.index == 0 ? "Tls13" : "Tls12"); });
