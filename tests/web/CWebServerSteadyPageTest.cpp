// The idle runs of a WebSocket's page: a page whose idle run printed nothing and read only what
// it can watch (its session's variables) is not run again until that changes, and then prints
// what it would have printed; a page that reads anything else runs as often as before.

#include "common/script/CScriptHtml.h"
#include "common/web/CWebServer.h"
#include "tests/web/Peers.h"
#include "tests/web/SilentWebSockets.h"
#include "tests/web/WebServerFixture.h"
#include "tests/web/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using webtest::CWebServerFixture;
using webtest::WaitFor;

namespace
{
std::atomic<int> g_runs{0};

// countRun() counts the runs that reach it and reads nothing that could change.
class CCountingScript : public CScriptHtml
{
public:
    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override
    {
        if (call.node && call.node->element == "countRun")
        {
            ++g_runs;
            Observe(new SNothing());
            handled = true;
            return true;
        }
        return CScriptHtml::CallBuiltin(call, depth, out, handled);
    }

private:
    struct SNothing : SObservation
    {
        bool Unchanged() override { return true; }
    };
};

CScriptHtml* MakeCountingScript()
{
    return new CCountingScript();
}

struct SPageCase
{
    const char* name;
    const char* page;
    bool runsWhileIdle;
};

class CWebServerSteadyPageTest : public CWebServerFixture, public ::testing::WithParamInterface<SPageCase>
{
protected:
    void SetUp() override
    {
        g_runs = 0;
        CWebServer::SetPageScriptFactory(&MakeCountingScript);
        CWebServerFixture::SetUp();
        Write("web/page.script", GetParam().page);
        Write("web/set.script", "setSession('lap', '12') 'set'");
    }

    void TearDown() override
    {
        CWebServerFixture::TearDown();
        CWebServer::SetPageScriptFactory(nullptr);
    }
};

TEST_P(CWebServerSteadyPageTest, IdleRunsWaitForWhatThePageRead)
{
    const SPageCase& c = GetParam();
    silentws::CCrowd crowd;
    ASSERT_TRUE(crowd.Open("127.0.0.1", port, "/web/page.script", 1));
    crowd.Pump(10000);
    ASSERT_EQ(crowd.WithStatus("101"), 1u);
    silentws::SClient& client = crowd.clients[0];
    const size_t head = client.rx.find("\r\n\r\n");
    const size_t at = client.rx.find("CCSessionId=");
    ASSERT_NE(at, std::string::npos) << client.rx;
    const std::string cookie = client.rx.substr(at, 12 + 20);
    client.rx.erase(0, head + 4);
    // The first run sets the page's variables, the second finds them as they were.
    ASSERT_TRUE(WaitFor([] { return g_runs.load() >= 2; }));
    crowd.Listen(300);
    // Three seconds: about thirty idle runs fall due in them, and a loaded machine still gets
    // a few of them done.
    const int before = g_runs.load();
    crowd.Listen(3000);
    const int during = g_runs.load() - before;
    if (c.runsWhileIdle)
        EXPECT_GE(during, 3);
    else
        EXPECT_EQ(during, 0);

    // Another request of the session changes what the page reads: its answer comes as before.
    EXPECT_EQ(Curl("-b '" + cookie + "' " + Url("/web/set.script")), "set");
    const bool answered = WaitFor([&] {
        crowd.Listen(20);
        return client.rx.find("lap=12") != std::string::npos;
    });
    EXPECT_TRUE(answered);
    std::vector<wsframes::SFrame> frames;
    ASSERT_TRUE(wsframes::Parse(client.rx, frames)) << client.rx;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].first, 0x81);
    EXPECT_EQ(frames[0].payload, "lap=12");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CWebServerSteadyPageTest,
    ::testing::Values(
        // Reads only its session: nothing to do until the variable changes.
        SPageCase{"SessionOnly", "countRun() $lap = getSession('lap'); if ($lap) { 'lap=' $lap setSession('lap', '') }",
                  false},
        // Also reads the clock: run at every idle pass as before.
        SPageCase{"ReadsTheClock",
                  "countRun() $t = getMsTime(); $lap = getSession('lap'); if ($lap) { 'lap=' $lap setSession('lap', '') }",
                  true}),
    [](const ::testing::TestParamInfo<SPageCase>& info) { return std::string(info.param.name); });
} // namespace
