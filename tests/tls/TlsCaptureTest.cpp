// Our client's exchanges with s_server captured on the loopback by tshark and dissected with
// s_server's key log: every record decodes, nothing is malformed, and the request and the page
// are there in the clear.

#include "tests/base/TestBytes.h"
#include "tests/tls/TlsPeerKit.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace
{
std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TlsCaptureTest : public testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(TlsCaptureTest, TsharkDecodesTheExchange)
{
    TrustTestRoot();
    ForgetSessions();
    char pattern[] = "/tmp/lw_tls_capture_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string dir = pattern;
    CPeerProcess server;
    ASSERT_TRUE(server.Start(
        OpensslServer("p256", std::string("-www -keylogfile ") + dir + "/keys.txt " + GetParam())))
        << server.Output();
    const std::string port = std::to_string(server.Port());
    ASSERT_EQ(0, std::system(("cd " + dir + " && (tshark -i lo -f 'tcp port " + port +
                              "' -w cap.pcapng >tshark.txt 2>&1 & echo $! > tshark.pid)")
                                 .c_str()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileText(dir + "/tshark.txt").find("Capturing on") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // It says so a moment before its filter takes packets.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    {
        std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
        ASSERT_TRUE(client->GetStatus());
        client->SendBytes("GET /capture HTTP/1.0\r\n\r\n", 25);
        EXPECT_NE(std::string::npos, ReadAll(*client).find("</BODY></HTML>"));
    }
    // tshark writes what it has when it is asked to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::system(("cd " + dir +
                 " && kill -INT $(cat tshark.pid) && while kill -0 $(cat tshark.pid) 2>/dev/null; "
                 "do sleep 0.05; done")
                    .c_str());
    const std::string read = "tshark -r " + dir + "/cap.pcapng -d tcp.port==" + port +
                             ",tls -o tls.keylog_file:" + dir + "/keys.txt ";
    const std::string all = CommandOutput(read + "-V 2>/dev/null");
    EXPECT_NE(std::string::npos, all.find("GET /capture HTTP/1.0")) << CommandOutput(read + " 2>&1");
    EXPECT_NE(std::string::npos, all.find("Finished"));
    EXPECT_EQ("", CommandOutput(read + "-Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null"));
    std::system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsCaptureTest, testing::Values("-tls1_3", "-tls1_2"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.index == 0 ? "Tls13" : "Tls12"); });
