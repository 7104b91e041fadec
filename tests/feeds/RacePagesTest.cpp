// The competitor-facing and operator pages among the resources, asked by curl from a race web
// server on a free port of 127.0.0.1, with the competitor database made with the schema and a
// registry lookup that knows one competitor.
#include "common/base/CFile.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDatabases.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceScriptData.h"
#include "common/race/CDriver.h"
#include "common/race/CRaceState.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/feeds/FeedsTestKit.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

namespace
{
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool KnowsKim(CDriver& driver)
{
    if (std::string(driver.email.c_str()) != "kim@example.org")
        return false;
    driver.regid = "R-77";
    driver.firstname = "Kim";
    driver.surname = "Lee";
    return true;
}

class RacePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_racepages_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
        SetResourceReader(&ReadRepositoryResource);
        SetCompetitorLookup(&KnowsKim);
        CDataBaseContainer::Clear();
        databases.reset(new CDatabases);
        ASSERT_TRUE(CDatabases::OpenDatabase("competitors", (folder + "/competitors.db").c_str(),
                                             databases->competitorDatabase));
        server.reset(new CRaceServer(&raceState, CString(":"), CString("smtp.example"),
                                     CString("https://auth.example"), CString("secret"), 0));
        ASSERT_TRUE(server->IsRunning());
        port = server->GetPort();
    }

    void TearDown() override
    {
        server.reset();
        databases.reset();
        CDataBaseContainer::Clear();
        SetCompetitorLookup(nullptr);
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    std::string Get(const std::string& target)
    {
        return peers::Run("curl -s --max-time 30 'http://127.0.0.1:" + std::to_string(port) + target + "'");
    }

    std::string folder;
    std::string oldHome;
    CRaceState raceState;
    std::unique_ptr<CDatabases> databases;
    std::unique_ptr<CRaceServer> server;
    int port = 0;
};

TEST_F(RacePagesTest, EveryPageRunsWithoutErrors)
{
    const struct
    {
        const char* page;
        const char* shows;
    } cases[] = {
        {"/registration.script", "Registration status"},
        {"/enroll.script", "Save changes and register to competition"},
        {"/briefing.script", "Briefing"},
        {"/addcompetitor.script", "Add competitor"},
        {"/addfixed.script", "Add rental car"},
        {"/fixed.script", "Run types: 0"},
        {"/transponders.script", "Competitors in this run: 0"},
    };
    for (const auto& c : cases)
    {
        const std::string body = Get(c.page);
        EXPECT_TRUE(Contains(body, "</html>")) << c.page << "\n" << body;
        EXPECT_FALSE(Contains(body, "errors")) << c.page << "\n" << body;
        EXPECT_FALSE(Contains(body, "failed")) << c.page << "\n" << body;
        EXPECT_TRUE(Contains(body, c.shows)) << c.page << "\n" << body;
    }
}

TEST_F(RacePagesTest, RegistrationGreetsACompetitorTheRegistryKnows)
{
    const struct
    {
        const char* query;
        const char* shows;
    } cases[] = {
        {"?email=kim@example.org", "Hello Kim Lee"},
        {"?email=nobody@example.org", "No competitor found"},
    };
    for (const auto& c : cases)
    {
        const std::string body = Get(std::string("/registration.script") + c.query);
        EXPECT_TRUE(Contains(body, c.shows)) << c.query << "\n" << body;
    }
}
} // namespace
