// Pages of the web server that use the database functions and the session's datasets, fetched
// with curl: forms posted into tables, hostile request values refused or stored verbatim, and
// datasets kept across the requests of one session. Tables read back with the sqlite3 CLI.

#include "common/database/CDatabases.h"
#include "common/database/CScriptDataBase.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/web/WebServerFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Fetches script pages with curl from a web server fixture and checks both the response body and
// the database file behind it, which the sqlite3 CLI reads independently. The factory makes the
// server's page scripts CScriptDataBase objects, so the pages can call the database functions.
// SetUp installs it and opens a seeded database before the base fixture is set up, then writes one
// small script per kind of request. Tests that need session state share a cookie jar between curl
// calls. The parameterised suite sends hostile values through the same pages.
CScriptHtml* MakeDataBaseScript() { return new CScriptDataBase; }

class CScriptDataBasePageTest : public webtest::CWebServerFixture
{
protected:
    void SetUp() override
    {
        CWebServer::SetPageScriptFactory(&MakeDataBaseScript);
        competitors = temp.File("competitors.db");
        ASSERT_TRUE(CDatabases::OpenDatabase("competitors", competitors.c_str(), d.competitorDatabase));
        // The two rows get uid 1 and 2, so the first row a page inserts is 3, a number the insert
        // tests rely on.
        ASSERT_EQ(Cli(competitors, "INSERT INTO competitors(firstname,surname,club,registered,briefing,marketing) "
                                   "VALUES ('Ann','Smith','Fast',1,0,0),('Zoe','Jones','Slow',1,1,0);"),
                  "");
        webtest::CWebServerFixture::SetUp();
        Write("web/insert.script", "databaseInsert('competitors') 'inserted'");
        Write("web/find.script", "database('competitors','comp',$GET.cond) '|' rowcount('comp')");
        Write("web/join.script", "database('competitors','comp','surname=Smith',$GET.joiner) '|' rowcount('comp')");
        // Both calls write to the page: first the row count from database(), then any message of
        // databaseDelete(), with nothing between them.
        Write("web/delete.script", "database('competitors','comp') databaseDelete('competitors','comp',$GET.i)");
        Write("web/cell.script", "database('competitors','comp') setColumn('comp',0,$GET.c,'x') '|' "
                                 "getColumnType('comp',$GET.c,2) '|' columncount('comp')");
        Write("web/load.script", "jsonToDataset('t',$POST.json)");
        Write("web/show.script", "rowcount('t') '|' column('t',1,'name')");
        jar = folder + "/jar.txt";
    }

    // Reverse order of SetUp: the base fixture goes down before the factory is reset, so its
    // server does not lose the factory while the fixture is still up.
    void TearDown() override
    {
        webtest::CWebServerFixture::TearDown();
        CWebServer::SetPageScriptFactory(nullptr);
    }

    // Gives "ok" and the row count on separate lines, for example "ok\n2" while just the seeded
    // rows exist.
    std::string Intact() { return Cli(competitors, "PRAGMA integrity_check; SELECT count(*) FROM competitors;"); }

    // The session id curl keeps in its cookie jar.
    std::string SessionId()
    {
        const std::string cookies = peers::ReadFile(jar);
        const size_t at = cookies.find("CCSessionId\t");
        if (at == std::string::npos)
            return std::string();
        // The cookie name and its tab are 12 characters, so the value starts at at + 12; 20
        // characters of it are taken.
        return cookies.substr(at + 12, 20);
    }

    CTempFolder temp;
    std::string competitors;
    std::string jar;
    // Declared after temp and therefore destroyed before it, so the database objects go before the
    // folder that holds their file.
    CDatabases d;
};

TEST_F(CScriptDataBasePageTest, PostedFormIsInsertedWithoutItsKey)
{
    const std::string body = Curl("-c " + jar + " -d 'uid=999&firstname=Eva&surname=Lind&nosuch=1' " + Url("/web/insert.script"));
    EXPECT_EQ(body, "inserted");
    EXPECT_EQ(Cli(competitors, "SELECT uid, firstname, surname FROM competitors WHERE surname='Lind'"), "3|Eva|Lind");
    EXPECT_EQ(Cli(competitors, "SELECT count(*) FROM competitors WHERE uid=999"), "0");
    // The session is looked up in this process by the id curl received, and held until the Release
    // below.
    CWebSession* session = CWebSession::FindAndHold(CString(SessionId().c_str()));
    ASSERT_NE(session, nullptr);
    const CVariant* id = session->variables.Find(CString("lastInsertId"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(Str(id->toString()), "3");
    session->Release();
}

TEST_F(CScriptDataBasePageTest, PostedQuotesAreStoredVerbatim)
{
    // After the C++ and shell quoting is undone the value is O'Br"); DROP TABLE competitors; --,
    // which has both quote kinds and a closing parenthesis.
    Curl("--data-urlencode \"surname=O'Br\\\"); DROP TABLE competitors; --\" " + Url("/web/insert.script"));
    EXPECT_EQ(Cli(competitors, "SELECT surname FROM competitors WHERE uid=3"), "O'Br\"); DROP TABLE competitors; --");
    EXPECT_EQ(Intact(), "ok\n3");
}

TEST_F(CScriptDataBasePageTest, PostedNulNeverChangesTheStatement)
{
    Curl("-d 'surname=O%27Br%00ien%22' " + Url("/web/insert.script"));
    EXPECT_EQ(Intact(), "ok\n3");
    // What the form decoding keeps of the text is stored as one value, quotes included.
    const std::string stored = Cli(competitors, "SELECT surname FROM competitors WHERE uid=3");
    EXPECT_EQ(stored.substr(0, 4), "O'Br");
}

struct SHostileCase
{
    const char* name;
    const char* target;
    const char* value; // url-encoded by curl
    // An empty string leaves the exact body unchecked.
    const char* body;
};

// The first equals sign ends the column name. "surname=1) OR 1=1 --" therefore compares surname
// with the text "1) OR 1=1 --", finds no row and gives "0|0". In the huge column case, 2 is the
// row count, "Invalid column" comes from setColumn, getColumnType adds nothing between the bars,
// and 36 is the column count.
const SHostileCase kHostile[] = {
    {"ConditionValueIsBound", "/web/find.script", "cond=surname=1) OR 1=1 --", "0|0"},
    {"ConditionColumnIsRefused", "/web/find.script", "cond=name=1) OR 1=1 --", ""},
    {"SqlInColumnIsRefused", "/web/find.script", "cond=surname) OR 1=1 --=x", ""},
    {"SqlInColumnSuffixIsRefused", "/web/find.script", "cond=surname#) OR (1=1", ""},
    {"UnionInColumnSuffixIsRefused", "/web/find.script",
     "cond=surname#) UNION SELECT name,name,name,name,name,name,name,name,name,name FROM sqlite_master --=1", ""},
    {"JoinerIsRefused", "/web/join.script", "joiner=; DROP TABLE competitors", ""},
    {"HugeDeleteIndex", "/web/delete.script", "i=4000000000", "2Dataset not defined or index out of range"},
    {"HugeColumnIndex", "/web/cell.script", "c=4000000000", "2Invalid column||36"},
};

class CScriptDataBaseHostileTest : public CScriptDataBasePageTest, public ::testing::WithParamInterface<SHostileCase>
{
};

TEST_P(CScriptDataBaseHostileTest, IsRefusedOrBoundAndTablesStayIntact)
{
    // With -G curl moves the encoded pair into the query string, where the pages read it through
    // $GET.
    const std::string body =
        Curl("-G --data-urlencode " + ShellQuote(GetParam().value) + " " + Url(GetParam().target));
    // The find and join pages write the dataset's row count after the bar, so "|2" would mean that
    // the condition had selected both seeded rows.
    EXPECT_EQ(body.find("|2"), std::string::npos) << body;
    if (*GetParam().body)
        EXPECT_EQ(body, GetParam().body);
    EXPECT_EQ(Intact(), "ok\n2");
}

INSTANTIATE_TEST_SUITE_P(Requests, CScriptDataBaseHostileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<SHostileCase>& info) { return std::string(info.param.name); });

TEST_F(CScriptDataBasePageTest, DatasetsLastAcrossTheRequestsOfASession)
{
    const std::string json = "{\"header\":{\"name\":\"Name\"},\"row_0\":{\"name\":\"Ann\"},\"row_1\":{\"name\":\"Bea\"}}";
    EXPECT_EQ(Curl("-c " + jar + " --data-urlencode " + ShellQuote("json=" + json) + " " + Url("/web/load.script")), "true");
    // Sending the saved cookie back is what reaches the dataset; row index 1 is the second row,
    // Bea.
    EXPECT_EQ(Curl("-b " + jar + " " + Url("/web/show.script")), "2|Bea");
    // Another session has no such dataset.
    EXPECT_EQ(Curl(Url("/web/show.script")), "0|");
}
} // namespace
