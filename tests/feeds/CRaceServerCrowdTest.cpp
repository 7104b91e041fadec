// The race web server against one host that opens a thousand WebSockets to the live page and
// then says nothing: that host gets its share of the connections, and a display on another
// address is still served. HOME points at a fresh folder.
#include "common/feeds/CRaceServer.h"

#include "common/race/CRaceState.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "tests/feeds/FeedsTestKit.h"
#include "tests/web/Peers.h"
#include "tests/web/SilentWebSockets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
class CRaceServerCrowdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_racecrowd_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const std::string home = folder + "/home";
        mkdir(home.c_str(), 0700);
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", home.c_str(), 1);
        SetResourceReader(&ReadRepositoryResource);
    }

    void TearDown() override
    {
        server.reset();
        CWebServer::SetDocumentRoot(CString(), true);
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    std::string folder;
    std::string oldHome;
    CRaceState raceState;
    std::unique_ptr<CRaceServer> server;
};

TEST_F(CRaceServerCrowdTest, ThousandSilentUpgradesFromOneHostLeaveAnotherServed)
{
    const unsigned crowdSize = 1000;
    const unsigned share = CSocketServer<CWebServer>::kDefaultMaxHandlersPerAddress;
    std::string why;
    // The crowd's sockets and the server's ends of them, in this one process.
    if (!silentws::EnsureDescriptors(2 * crowdSize + 512, why))
        GTEST_SKIP() << why;
    server.reset(new CRaceServer(&raceState, CString(":"), CString("smtp.example"), CString("https://auth.example"),
                                 CString("secret"), 0));
    ASSERT_TRUE(server->IsRunning());
    const int port = server->GetPort();

    silentws::CCrowd crowd;
    // In batches that the listen queue holds: the accept loop takes about ten connections a
    // second and refuses the ones over the share at once.
    for (unsigned opened = 0; opened < crowdSize; opened += 100)
    {
        ASSERT_TRUE(crowd.Open("127.0.0.1", port, "/web/websocket.script", 100));
        crowd.Pump(120000);
    }
    EXPECT_EQ(crowd.Pending(), 0u);
    EXPECT_GE(crowd.WithStatus("101"), share);
    EXPECT_EQ(crowd.WithStatus("101") + crowd.WithStatus("503"), crowdSize);
    EXPECT_LE(unsigned(server->Count()), share);

    // A display on another address, with the crowd still there.
    const auto start = std::chrono::steady_clock::now();
    std::string body;
    const std::string status = silentws::GetFrom("127.0.0.2", port, "/web/websocket.script", 30000, &body);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, "200");
    EXPECT_EQ(body.rfind("This script is for websockets only; RaceTime = ", 0), 0u) << body;
    // Served at once: within the 2 s asked of it, with room for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(10));
    crowd.CloseAll();
}
} // namespace
