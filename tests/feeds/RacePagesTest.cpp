// The competitor-facing and operator pages among the resources, asked by curl from a race web
// server on a free port of 127.0.0.1, with the competitor database made with the schema and a
// registry lookup that knows one competitor.
#include "common/base/CDateTime.h"
#include "common/base/CFile.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/database/CDatabases.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/feeds/RaceScriptData.h"
#include "common/race/CDriver.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/feeds/FeedsTestKit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

    std::string Get(const std::string& target, const std::string& options = "")
    {
        return peers::Run("curl -s --max-time 30 " + options + " 'http://127.0.0.1:" + std::to_string(port) + target +
                          "'");
    }

    // The schedule from the selected row on, as the main window leaves it; empty without rows.
    static void SetSchedule(const std::vector<std::string>& groups)
    {
        CRows& schedule = RemainingSchedule();
        schedule.Lock();
        CRow header;
        header["start"] = CVariant(CString("10:30"));
        header["racinggroup"] = CVariant(CString());
        header.GetColumn(CString("start")).caption = "Start";
        header.GetColumn(CString("racinggroup")).caption = "Group";
        schedule.SetHeader(header);
        schedule.RemoveAll();
        for (const std::string& group : groups)
        {
            CRow row = header;
            row["racinggroup"] = CVariant(CString(group.c_str()));
            schedule.Append(row);
        }
        schedule.Unlock();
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

// What a visitor reads on each page: the figures under their own headings, the schedule as a
// table, and no leftovers of the page's making (raw JSON, internal switches, a missing page).
TEST_F(RacePagesTest, EveryPageShowsWhatItsHeadingsSayAndNothingElse)
{
    // A 10-lap run, prepared, with one kart seen on the line before the start.
    const unsigned long long now = static_cast<unsigned long long>(CurrentDateTime().ToEpochMs());
    raceState.handleEvent(CEvent(CEvent::RunPrepared, now, 0));
    raceState.runType.durationType = CRunType::Laps;
    raceState.runType.defaultValue = 10;
    CEvent passing(CEvent::Passing, now + 1000, 0);
    passing.passing.transponder = 1007;
    passing.decoderInfo.location = 7;
    raceState.handleEvent(passing);
    ASSERT_EQ(raceState.GetLapRecordCount(), 1u);
    SetSchedule({"Cadet <b>", "Junior"});
    const struct
    {
        const char* page;
        std::vector<const char*> shows;
        std::vector<const char*> lacks;
    } cases[] = {
        {"/web/schedule.script",
         {"<h1>Schedule</h1>", "<th>Start</th><th>Group</th>", "<td>Cadet&nbsp;&lt;b&gt;</td>", "<td>Junior</td>"},
         {"Requested content not found", "<b>"}},
        {"/web/schedule.script?mode=remaining", {"{\"header\":", "Cadet <b>"}, {"<html"}},
        {"/web/raceState.script", {"cmd=getRaceState", "cmd=getRaceStatus", "baseTime"}, {"Requested content not found"}},
        {"/enroll.script",
         {"Save changes and register to competition", "<td>Cadet&nbsp;&lt;b&gt;</td>", "<td>Junior</td>"},
         {"\"header\"", "row_", "<b>"}},
        {"/addcompetitor.script", {"Add competitor"}, {"table shown"}},
        {"/transponders.script", {"Transponders"}, {"table shown"}},
        {"/fixed.script", {"Rental cars"}, {"table shown"}},
        // All ten laps to go; the one lap record is the one kart seen.
        {"/index.script", {"<th>Remaining</th><td>10</td>", "<th>Competitors</th><td>1</td>"}, {"0/10", "Passings"}},
    };
    const bool tidy = peers::HasProgram("/usr/bin/tidy");
    const std::string path = peers::TempPath(".html");
    for (const auto& c : cases)
    {
        const std::string code = Get(c.page, "-o '" + path + "' -w '%{http_code}'");
        EXPECT_EQ(code, "200") << c.page;
        const std::string body = peers::ReadFile(path);
        for (const char* text : c.shows)
            EXPECT_TRUE(Contains(body, text)) << c.page << " lacks " << text << "\n" << body;
        for (const char* text : c.lacks)
            EXPECT_FALSE(Contains(body, text)) << c.page << " shows " << text << "\n" << body;
        EXPECT_FALSE(Contains(body, "errors")) << c.page << "\n" << body;
        if (tidy && Contains(body, "<html"))
        {
            int status = 0;
            const std::string report = peers::Run("tidy -e -q '" + path + "' 2>&1", &status);
            // 1 for warnings (the page layer's closing input tags), 2 for errors.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << c.page << "\n" << report;
        }
    }
    unlink(path.c_str());

    // With no schedule the pages say so.
    SetSchedule({});
    for (const char* page : {"/web/schedule.script", "/enroll.script"})
        EXPECT_TRUE(Contains(Get(page), "No schedule.")) << page;
}

// The root page names the figure it shows: what is left of the run, or, for a run type that
// counts up (the free practice), the time run so far or the laps done.
TEST_F(RacePagesTest, TheRootPageCallsACountedUpTimeElapsed)
{
    const unsigned long long now = static_cast<unsigned long long>(CurrentDateTime().ToEpochMs());
    raceState.handleEvent(CEvent(CEvent::RunPrepared, now, 0));
    const struct
    {
        int type;
        int durationType;
        bool countUp;
        const char* row;
    } cases[] = {
        {CRunType::Practise, CRunType::Minutes, true, "<th>Elapsed</th><td>00:00</td>"},
        {CRunType::Practise, CRunType::Minutes, false, "<th>Remaining</th><td>10:00</td>"},
        {CRunType::Final, CRunType::Laps, false, "<th>Remaining</th><td>"},
        {CRunType::Final, CRunType::Laps, true, "<th>Laps</th><td>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        raceState.runType.type = c.type;
        raceState.runType.durationType = c.durationType;
        raceState.runType.defaultValue = 10;
        raceState.runType.countRemainingUp = c.countUp;
        const std::string body = Get("/index.script");
        EXPECT_TRUE(Contains(body, c.row)) << body;
        EXPECT_FALSE(Contains(body, "errors")) << body;
        for (const char* other : {"<th>Elapsed</th>", "<th>Remaining</th>", "<th>Laps</th>"})
            if (std::string(c.row).find(other) != 0)
                EXPECT_FALSE(Contains(body, other)) << other << "\n" << body;
    }
}

// The same pages as a visitor's browser shows them (Debian's headless chromium).
TEST_F(RacePagesTest, ABrowserShowsTheScheduleAndTheFiguresUnderTheirHeadings)
{
    const std::string tests = std::string(LW_RESOURCES_DIR) + "/../tests";
    if (!peers::HasProgram("/usr/bin/chromium") || !peers::HasProgram("/usr/bin/node") ||
        access((tests + "/node_modules/playwright-core/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "chromium, node or playwright-core missing (scripts/setup installs them)";
    const unsigned long long now = static_cast<unsigned long long>(CurrentDateTime().ToEpochMs());
    raceState.handleEvent(CEvent(CEvent::RunPrepared, now, 0));
    raceState.runType.durationType = CRunType::Laps;
    raceState.runType.defaultValue = 10;
    CEvent passing(CEvent::Passing, now + 1000, 0);
    passing.passing.transponder = 1007;
    passing.decoderInfo.location = 7;
    raceState.handleEvent(passing);
    SetSchedule({"Cadet <b>", "Junior"});
    const std::string out = peers::Run("/usr/bin/node " + tests + "/feeds/data/pages_browser.js " +
                                       std::to_string(port) +
                                       " /web/schedule.script /enroll.script /web/raceState.script /index.script 2>&1");
    const char* const lines[] = {
        "/web/schedule.script status 200\n",
        "/web/schedule.script h1 Schedule\n",
        "/web/schedule.script row Start|Group\n",
        "/web/schedule.script row 10:30|Cadet <b>\n",
        "/web/schedule.script row 10:30|Junior\n",
        "/enroll.script row 10:30|Cadet <b>\n",
        "/web/raceState.script status 200\n",
        "/index.script row Remaining|10\n",
        "/index.script row Competitors|1\n",
        "done\n",
    };
    for (const char* line : lines)
        EXPECT_TRUE(Contains(out, line)) << line << out;
    EXPECT_FALSE(Contains(out, "error ")) << out;
    EXPECT_FALSE(Contains(out, "{")) << out;
    SetSchedule({});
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
