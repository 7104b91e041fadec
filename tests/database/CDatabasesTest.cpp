// The databases object: registration and withdrawal of its tables, opening files (new, existing,
// damaged, unreachable) with the open database kept on failure, the hooks, and event log rows
// checked with the sqlite3 CLI and Python's base64 against the event's own stream form.

#include "common/base/CByteArray.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/race/CEvent.h"
#include "tests/base/LogCapture.h"
#include "tests/database/PythonKit.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kRegistrationOrder =
    "competitors,classes,fixed,transponders,counters,log,groups,results,bestlaptimes,startingorders,"
    "resultsettings,schedule,championships,championshipevents,championshipsettings";

std::string Names(const CStringArray& names)
{
    std::string out;
    for (unsigned k = 0; k < names.count; ++k)
        out += (k ? "," : "") + Str(names[k]);
    return out;
}

struct SBox
{
    std::string title, text;
};

std::vector<SBox>& Boxes()
{
    static std::vector<SBox> boxes;
    return boxes;
}

void RecordBox(const CString& title, const CString& text)
{
    Boxes().push_back({Str(title), Str(text)});
}

// The user's tables of a file, by name.
std::string UserTables(const std::string& file)
{
    return Cli(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' AND "
                     "name NOT LIKE 'sqlite_%' ORDER BY name)");
}

CEvent SamplePassing(unsigned long long time)
{
    CEvent event(CEvent::Passing, time, 4242);
    event.passing = CPassing(1234567, 17, 3);
    event.competitorNumber = "42";
    event.note = "über die Linie";
    event.competitor.firstname = "Anna";
    event.competitor.surname = "Berg";
    return event;
}

std::string Hex(const CByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned k = 0; k < bytes.count; ++k)
    {
        out += digits[bytes.data[k] >> 4];
        out += digits[bytes.data[k] & 15];
    }
    return out;
}

class CDatabasesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CDataBaseContainer::Clear();
        Boxes().clear();
        SetDatabaseMessageBox(&RecordBox);
        SetDatabaseTranslator(nullptr);
    }
    void TearDown() override
    {
        SetDatabaseMessageBox(nullptr);
        SetDatabaseTranslator(nullptr);
        CDataBaseContainer::Clear();
    }

    // Opens the event database and logs one event through the registry's log table.
    void OpenEventsWithOneRow(CDatabases& d, const std::string& path)
    {
        ASSERT_TRUE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
        LogEvent(1000);
        ASSERT_EQ(Cli(path, "SELECT count(*) FROM log"), "1");
    }

    void LogEvent(unsigned long long time)
    {
        CDataBaseHelper* log = CDataBaseContainer::FindTable("log");
        ASSERT_NE(log, nullptr);
        CRow row;
        ASSERT_TRUE(WriteEventToRow(SamplePassing(time), row));
        ASSERT_TRUE(log->Insert(row)) << Str(log->GetLastError());
    }

    CTempFolder temp;
};

TEST_F(CDatabasesTest, ConstructionRegistersFifteenTablesAndOpensNothing)
{
    CDatabases d;
    EXPECT_EQ(Names(CDataBaseContainer::GetTableNames()), kRegistrationOrder);
    EXPECT_FALSE(d.competitorDatabase.IsConnected());
    EXPECT_FALSE(d.rentalDatabase.IsConnected());
    EXPECT_FALSE(d.eventDatabase.IsConnected());
    EXPECT_FALSE(d.championshipDatabase.IsConnected());
    EXPECT_FALSE(d.AreDatabasesConnected());
    // Each table is bound to its database object.
    const struct
    {
        const char* table;
        CDataBase* db;
    } bound[] = {{"competitors", &d.competitorDatabase}, {"fixed", &d.competitorDatabase},
                 {"counters", &d.rentalDatabase},        {"log", &d.eventDatabase},
                 {"schedule", &d.eventDatabase},         {"championshipsettings", &d.championshipDatabase}};
    for (const auto& b : bound)
    {
        CDataBaseHelper* helper = CDataBaseContainer::FindTable(b.table);
        ASSERT_NE(helper, nullptr) << b.table;
        EXPECT_EQ(helper->GetDataBase(), b.db) << b.table;
    }
}

TEST_F(CDatabasesTest, DestroyedObjectsWithdrawTheirTables)
{
    std::unique_ptr<CDatabases> first(new CDatabases);
    std::unique_ptr<CDatabases> second(new CDatabases);
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 30u);
    EXPECT_EQ(CDataBaseContainer::FindTable("log")->GetDataBase(), &first->eventDatabase);
    first.reset();
    EXPECT_EQ(Names(CDataBaseContainer::GetTableNames()), kRegistrationOrder);
    EXPECT_EQ(CDataBaseContainer::FindTable("log")->GetDataBase(), &second->eventDatabase);
    second.reset();
    EXPECT_EQ(CDataBaseContainer::FindTable("log"), nullptr);
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
}

TEST_F(CDatabasesTest, DestructionAfterClearIsHarmless)
{
    std::unique_ptr<CDatabases> d(new CDatabases);
    CDataBaseContainer::Clear();
    d.reset();
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
}

TEST_F(CDatabasesTest, EachDatabaseGetsExactlyItsOwnTables)
{
    CDatabases d;
    const struct
    {
        const char* name;
        const char* file;
        CDataBaseSQLite3* db;
        const char* tables;
    } cases[] = {
        {"competitors", "competitors.db", &d.competitorDatabase, "classes,competitors,fixed"},
        {"rental", "rental.db", &d.rentalDatabase, "counters,transponders"},
        {"results", "event.db", &d.eventDatabase,
         "bestlaptimes,groups,log,results,resultsettings,schedule,startingorders"},
        {"championships", "championships.db", &d.championshipDatabase,
         "championshipevents,championships,championshipsettings"},
    };
    for (const auto& c : cases)
    {
        const std::string path = temp.File(c.file);
        EXPECT_TRUE(CDatabases::OpenDatabase(c.name, path.c_str(), *c.db)) << c.name;
        EXPECT_EQ(Str(c.db->GetConnectionString()), path);
        EXPECT_EQ(Str(c.db->GetName()), c.name);
        EXPECT_EQ(UserTables(path), c.tables) << c.name;
        EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
    }
    EXPECT_TRUE(Boxes().empty());
}

// The registry ties tables to a database by its name: a connection under a name no table
// belongs to gets none of them.
TEST_F(CDatabasesTest, AnotherNameCreatesNoEventTables)
{
    CDatabases d;
    CDataBaseSQLite3 other;
    const std::string path = temp.File("event.db");
    EXPECT_TRUE(CDatabases::OpenDatabase("events", path.c_str(), other));
    EXPECT_EQ(UserTables(path), "");
    EXPECT_FALSE(d.eventDatabase.IsConnected());
}

TEST_F(CDatabasesTest, AreDatabasesConnectedIgnoresTheRentalDatabase)
{
    CDatabases d;
    ASSERT_TRUE(CDatabases::OpenDatabase("competitors", temp.File("c.db").c_str(), d.competitorDatabase));
    ASSERT_TRUE(CDatabases::OpenDatabase("results", temp.File("e.db").c_str(), d.eventDatabase));
    EXPECT_FALSE(d.AreDatabasesConnected());
    ASSERT_TRUE(CDatabases::OpenDatabase("championships", temp.File("ch.db").c_str(), d.championshipDatabase));
    EXPECT_TRUE(d.AreDatabasesConnected());
    EXPECT_FALSE(d.rentalDatabase.IsConnected());
    d.eventDatabase.Disconnect();
    EXPECT_FALSE(d.AreDatabasesConnected());
}

TEST_F(CDatabasesTest, TheOpenFileIsNotReopened)
{
    CDatabases d;
    const std::string path = temp.File("event.db");
    ASSERT_TRUE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
    CLogCapture log;
    EXPECT_FALSE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
    EXPECT_TRUE(CLogCapture::Contains("Do not reopen '" + path + "'"));
    EXPECT_FALSE(CLogCapture::Contains("Connect"));
    EXPECT_TRUE(d.eventDatabase.IsConnected());
    EXPECT_EQ(Str(d.eventDatabase.GetConnectionString()), path);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CDatabasesTest, APathDifferingInCaseIsAnotherFile)
{
    CDatabases d;
    const std::string lower = temp.File("event.db"), upper = temp.File("Event.db");
    OpenEventsWithOneRow(d, lower);
    EXPECT_TRUE(CDatabases::OpenDatabase("results", upper.c_str(), d.eventDatabase));
    EXPECT_EQ(Str(d.eventDatabase.GetConnectionString()), upper);
    LogEvent(2000);
    EXPECT_EQ(Cli(lower, "SELECT count(*) FROM log"), "1");
    EXPECT_EQ(Cli(upper, "SELECT count(*) FROM log"), "1");
}

TEST_F(CDatabasesTest, OpeningAnExistingMatchingFileOnlyListsItsTables)
{
    CDatabases d;
    const std::string first = temp.File("a.db"), second = temp.File("b.db");
    ASSERT_TRUE(CDatabases::OpenDatabase("results", first.c_str(), d.eventDatabase));
    ASSERT_TRUE(CDatabases::OpenDatabase("results", second.c_str(), d.eventDatabase));
    CLogCapture log;
    ASSERT_TRUE(CDatabases::OpenDatabase("results", first.c_str(), d.eventDatabase));
    int statements = 0;
    for (const std::string& text : CLogCapture::Texts())
    {
        if (text.compare(0, 5, "Exec(") != 0 || text.find(" - IN") == std::string::npos)
            continue;
        ++statements;
        const bool listing = text.find("Exec(select * from sqlite_master WHERE type='table')") == 0 ||
                             text.find("Exec(PRAGMA table_info(") == 0;
        EXPECT_TRUE(listing) << text;
    }
    EXPECT_GT(statements, 0);
}

// A table stored with its columns in another order and one more is rebuilt to the defined
// layout, rows kept.
TEST_F(CDatabasesTest, AStoredTableIsRebuiltToTheDefinedLayoutWithItsRows)
{
    const std::string path = temp.File("rental.db");
    ASSERT_EQ(Cli(path, "CREATE TABLE transponders (description VARCHAR(255), extra TEXT, shortnumber VARCHAR(255), "
                        "uid INTEGER PRIMARY KEY AUTOINCREMENT, transponder_1 VARCHAR(255));"
                        "INSERT INTO transponders VALUES ('red kart', 'x', '7', 3, '1234567');"
                        "INSERT INTO transponders VALUES ('blue kart', 'y', '8', 9, '7654321');"
                        "INSERT INTO transponders VALUES (NULL, NULL, NULL, 12, 'TX-3')"),
              "");
    CDatabases d;
    ASSERT_TRUE(CDatabases::OpenDatabase("rental", path.c_str(), d.rentalDatabase));
    EXPECT_EQ(Cli(path, "SELECT name, type, pk FROM pragma_table_info('transponders')"),
              "uid|INTEGER|1\ntransponder_1|VARCHAR(255)|0\nshortnumber|VARCHAR(255)|0\ndescription|VARCHAR(255)|0");
    EXPECT_EQ(Cli(path, "SELECT uid, transponder_1, shortnumber, description FROM transponders ORDER BY uid"),
              "3|1234567|7|red kart\n9|7654321|8|blue kart\n12|TX-3||");
    EXPECT_EQ(UserTables(path), "counters,transponders");
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
    // New rows continue after the kept keys.
    CRow row;
    row["transponder_1"] = CVariant(CString("555"));
    ASSERT_TRUE(CDataBaseContainer::FindTable("transponders")->Insert(row));
    EXPECT_EQ(Cli(path, "SELECT max(uid) FROM transponders"), "13");
}

// Bad files and places: the message box, false, and the event database that was open stays open
// and keeps being written.
TEST_F(CDatabasesTest, AFileThatFailsLeavesTheOpenDatabaseInUse)
{
    const std::string text = temp.File("notes.db");
    ASSERT_EQ(RunCommand("printf 'lap times, written by hand, not a database file at all' > " + ShellQuote(text)), "");
    // A folder no one may create files in: permission bits do not bind root, procfs does.
    const std::string readOnly = temp.File("locked");
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    const std::string lockedFile = geteuid() == 0 ? std::string("/proc/lw_locked_event.db") : readOnly + "/event.db";
    struct SCase
    {
        std::string path;
        const char* error;
    } cases[] = {
        {text, "file is not a database"},
        {temp.File("missing/event.db"), "unable to open database file"},
        {lockedFile, "unable to open database file"},
    };
    CDatabases d;
    const std::string good = temp.File("event.db");
    OpenEventsWithOneRow(d, good);
    int rows = 1;
    for (const SCase& c : cases)
    {
        Boxes().clear();
        EXPECT_FALSE(CDatabases::OpenDatabase("results", c.path.c_str(), d.eventDatabase)) << c.path;
        ASSERT_EQ(Boxes().size(), 1u) << c.path;
        EXPECT_EQ(Boxes()[0].title, "Error");
        EXPECT_EQ(Boxes()[0].text, std::string("Failed to open database results\nError = ") + c.error);
        EXPECT_TRUE(d.eventDatabase.IsConnected());
        EXPECT_EQ(Str(d.eventDatabase.GetConnectionString()), good);
        LogEvent(1000 + rows);
        ++rows;
        EXPECT_EQ(Cli(good, "SELECT count(*) FROM log"), std::to_string(rows)) << c.path;
    }
    // Nothing was made where nothing could be opened, and the text file is as it was.
    EXPECT_NE(RunCommand("test -e " + ShellQuote(temp.File("missing")) + " || echo none"), "");
    EXPECT_EQ(RunCommand("cat " + ShellQuote(text)), "lap times, written by hand, not a database file at all");
    EXPECT_EQ(Cli(good, "PRAGMA integrity_check"), "ok");
}

// Overwrites one page of the file with 0xFF bytes.
void DamagePage(const std::string& file, int pageno)
{
    const std::string command = "head -c 4096 /dev/zero | tr '\\000' '\\377' | dd of=" + ShellQuote(file) +
                                " bs=4096 seek=" + std::to_string(pageno - 1) +
                                " count=1 conv=notrunc 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
}

// A leaf page of the log table that holds neither its first nor its last rows.
int MiddleLogPage(const std::string& file)
{
    const std::vector<std::string> pages =
        CliLines(file, "SELECT pageno FROM dbstat WHERE name = 'log' AND pagetype = 'leaf' ORDER BY pageno");
    return pages.size() >= 3 ? std::stoi(pages[1]) : 0;
}

// The files kept beside file as damaged ones.
std::vector<std::string> KeptDamaged(const std::string& file)
{
    std::vector<std::string> kept;
    const std::string listing = RunCommand("ls -d " + ShellQuote(file) + ".damaged-* 2>/dev/null");
    size_t start = 0;
    while (start < listing.size())
    {
        const size_t end = listing.find('\n', start);
        kept.push_back(listing.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? listing.size() : end + 1;
    }
    return kept;
}

TEST_F(CDatabasesTest, ADamagedEventFileOpensAsItsRecoveredCopyAndTheLogGoesOn)
{
    const int kEvents = 400;
    // Damage that the open meets: with no database open, and with another one open (the new
    // file is then tried first).
    const struct
    {
        bool another;
        const char* damage;
    } cases[] = {
        {false, "dd if=/dev/zero of=FILE bs=100 count=1 conv=notrunc 2>/dev/null"},
        {true, "dd if=/dev/zero of=FILE bs=100 count=1 conv=notrunc 2>/dev/null"},
        {false, "truncate -s -4096 FILE"},
        {true, "truncate -s -4096 FILE"},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        const bool another = c.another;
        SCOPED_TRACE(std::string(c.damage) + (another ? ", another file open" : ", none open"));
        CDataBaseContainer::Clear();
        const std::string path = temp.File("event" + std::to_string(++round) + ".db");
        {
            CDatabases d;
            ASSERT_TRUE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
            for (int k = 0; k < kEvents; ++k)
                LogEvent(1000 + k);
        }
        CDataBaseContainer::Clear();
        std::string damage = c.damage;
        damage.replace(damage.find("FILE"), 4, ShellQuote(path));
        ASSERT_EQ(system(damage.c_str()), 0);
        const std::string damaged = RunCommand("sha256sum < " + ShellQuote(path));

        Boxes().clear();
        CLogCapture log;
        CDatabases d;
        if (another)
            OpenEventsWithOneRow(d, temp.File("other" + std::to_string(round) + ".db"));
        ASSERT_TRUE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Str(d.eventDatabase.GetConnectionString()), path);
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Damaged database " + path.substr(0, 40)));
        const std::vector<std::string> kept = KeptDamaged(path);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(RunCommand("sha256sum < " + ShellQuote(kept[0])), damaged);

        const int recovered = std::stoi(Cli(path, "SELECT count(*) FROM log"));
        EXPECT_LE(recovered, kEvents);
        EXPECT_GT(recovered, kEvents / 2);
        CDataBaseHelper* table = CDataBaseContainer::FindTable("log");
        ASSERT_NE(table, nullptr);
        LogEvent(9000);
        EXPECT_EQ(table->GetLastInsertId(), kEvents + 1);
        CRows rows;
        ASSERT_TRUE(table->Select(CString("SELECT * FROM log"), rows)) << Str(table->GetLastError());
        EXPECT_EQ(int(rows.count), recovered + 1);
        EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(CDatabasesTest, AfterDamageMetInUseTheLogGoesOnInTheRecoveredCopy)
{
    const int kEvents = 400;
    const std::string path = temp.File("event.db");
    CDatabases d;
    ASSERT_TRUE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
    for (int k = 0; k < kEvents; ++k)
        LogEvent(1000 + k);
    const int page = MiddleLogPage(path);
    ASSERT_GT(page, 0);
    DamagePage(path, page);
    // Another program's write makes the connection read the file afresh, instead of the
    // pages it wrote itself.
    ASSERT_EQ(Cli(path, "PRAGMA user_version = 7"), "");
    const std::string damaged = RunCommand("sha256sum < " + ShellQuote(path));

    CLogCapture log;
    CDataBaseHelper* table = CDataBaseContainer::FindTable("log");
    ASSERT_NE(table, nullptr);
    // The read that meets the damage (a LIKE reads every row) is answered from the copy.
    CRow filter;
    filter["datetime"] = CVariant(CString("%"));
    CRows rows;
    EXPECT_TRUE(table->Select(filter, rows, CString("AND"))) << Str(table->GetLastError());
    const std::vector<std::string> kept = KeptDamaged(path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(RunCommand("sha256sum < " + ShellQuote(kept[0])), damaged);
    const int recovered = std::stoi(Cli(path, "SELECT count(*) FROM log"));
    EXPECT_LT(recovered, kEvents);

    for (int k = 1; k <= 3; ++k)
    {
        LogEvent(9000 + k);
        EXPECT_EQ(table->GetLastInsertId(), kEvents + k);
    }
    rows.RemoveAll();
    ASSERT_TRUE(table->Select(CString("SELECT * FROM log"), rows)) << Str(table->GetLastError());
    EXPECT_EQ(int(rows.count), recovered + 3);
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM log WHERE datetime > 9000"), "3");
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(RunCommand("sha256sum < " + ShellQuote(kept[0])), damaged);
}

TEST_F(CDatabasesTest, AFileWhoseTablesFailGoesBackToTheOpenOne)
{
    const std::string bad = temp.File("index.db");
    // An index holds the name of the log table, so the log table cannot be made.
    ASSERT_EQ(Cli(bad, "CREATE TABLE x (a INTEGER); CREATE INDEX log ON x (a)"), "");
    CDatabases d;
    const std::string good = temp.File("event.db");
    OpenEventsWithOneRow(d, good);
    CLogCapture log;
    EXPECT_FALSE(CDatabases::OpenDatabase("results", bad.c_str(), d.eventDatabase));
    EXPECT_TRUE(CLogCapture::Contains("Failed to initialize log"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Fatal error");
    EXPECT_EQ(Boxes()[0].text, "Failed to initialize database results");
    EXPECT_EQ(Str(d.eventDatabase.GetConnectionString()), good);
    EXPECT_EQ(Str(d.eventDatabase.GetName()), "results");
    LogEvent(3000);
    EXPECT_EQ(Cli(good, "SELECT count(*) FROM log"), "2");
    EXPECT_EQ(UserTables(bad), "x");
}

TEST_F(CDatabasesTest, AFirstFileWhoseTablesFailStaysOpen)
{
    const std::string bad = temp.File("index.db");
    ASSERT_EQ(Cli(bad, "CREATE TABLE x (a INTEGER); CREATE INDEX groups ON x (a)"), "");
    CDatabases d;
    EXPECT_FALSE(CDatabases::OpenDatabase("results", bad.c_str(), d.eventDatabase));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Fatal error");
    // No earlier file to go back to: the tables before the failing one are there.
    EXPECT_EQ(Str(d.eventDatabase.GetConnectionString()), bad);
    EXPECT_EQ(UserTables(bad), "log,x");
}

TEST_F(CDatabasesTest, WithoutAMessageBoxTheWarningIsLogged)
{
    SetDatabaseMessageBox(nullptr);
    CDatabases d;
    CLogCapture log;
    EXPECT_FALSE(CDatabases::OpenDatabase("results", temp.File("missing/e.db").c_str(), d.eventDatabase));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Error: Failed to open database results"));
    EXPECT_FALSE(d.eventDatabase.IsConnected());
}

CString Bracket(const char* context, const char* text)
{
    return CString("[") + CString(context) + CString("|") + CString(text) + CString("]");
}

TEST_F(CDatabasesTest, CaptionsAndMessagesGoThroughTheTranslator)
{
    SetDatabaseTranslator(&Bracket);
    CDatabases d;
    EXPECT_EQ(Str(d.timerColumns.GetColumn(0).GetCaption()), "[CDatabases|Pos]");
    EXPECT_EQ(Str(CDataBaseContainer::FindTable("log")->GetColumns().GetColumn(1).GetCaption()), "[CDatabases|Time]");
    EXPECT_FALSE(CDatabases::OpenDatabase("results", temp.File("missing/e.db").c_str(), d.eventDatabase));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "[CDatabases|Error]");
    EXPECT_EQ(Boxes()[0].text, "[CDatabases|Failed to open database results\nError = unable to open database file]");
    const CStringArray texts = CDatabases::CatalogueTexts();
    EXPECT_EQ(Names(texts), "[CDatabases|Minutes],[CDatabases|Print page ...],[CDatabases|Print content ...],"
                            "[CDatabases|Not registered],[CDatabases|Edit ...],[CDatabases|Entrant]");
}

TEST_F(CDatabasesTest, MessageArgumentsAreFilledOnce)
{
    CDatabases d;
    EXPECT_FALSE(CDatabases::OpenDatabase("%2 and %1", temp.File("missing/e.db").c_str(), d.eventDatabase));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Failed to open database %2 and %1\nError = unable to open database file");
}

// Event log rows.

TEST_F(CDatabasesTest, AnEventBecomesALogRowAndBack)
{
    const CEvent event = SamplePassing(1765432109876ULL);
    CRow row;
    ASSERT_TRUE(WriteEventToRow(event, row));
    ASSERT_EQ(row.count, 2u);
    EXPECT_EQ(Str(row.GetColumn(0).GetName()), "datetime");
    EXPECT_EQ(row.GetValue(0).GetType(), unsigned(CVariant::number));
    EXPECT_EQ(row.GetValue(0).toUInt64(), 1765432109876ULL);
    EXPECT_EQ(Str(row.GetColumn(1).GetName()), "event");
    EXPECT_EQ(row.GetValue(1).GetType(), unsigned(CVariant::bytearray));
    EXPECT_EQ(Hex(row.GetValue(1).toByteArray()), Hex(event.toByteArray()));
    // The same content as the event's own row form.
    CRow own;
    ASSERT_TRUE(event.toRow(own));
    EXPECT_TRUE(own == row);
    CEvent back;
    ASSERT_TRUE(ReadEventFromRow(row, back));
    EXPECT_EQ(Hex(back.toByteArray()), Hex(event.toByteArray()));
    EXPECT_EQ(Str(back.note), "über die Linie");
}

TEST_F(CDatabasesTest, WriteEventToRowKeepsTheOtherColumns)
{
    CDatabases d;
    CRows layout(CDataBaseContainer::FindTable("log")->GetColumns());
    CRow row = layout.ConformRow(CRow());
    ASSERT_EQ(row.count, 4u);
    ASSERT_TRUE(WriteEventToRow(SamplePassing(5000), row));
    bool anyName = false;
    EXPECT_EQ(Names(row.GetNames(anyName)), "uid,datetime,event,laptime");
}

TEST_F(CDatabasesTest, ALoggedEventIsStoredAsIntegerTimeAndBase64Text)
{
    CDatabases d;
    const std::string path = temp.File("event.db");
    ASSERT_TRUE(CDatabases::OpenDatabase("results", path.c_str(), d.eventDatabase));
    const CEvent event = SamplePassing(1765432109876ULL);
    CRow row;
    ASSERT_TRUE(WriteEventToRow(event, row));
    CDataBaseHelper* log = CDataBaseContainer::FindTable("log");
    ASSERT_TRUE(log->Insert(row)) << Str(log->GetLastError());
    EXPECT_EQ(Cli(path, "SELECT uid, typeof(datetime), datetime, typeof(event), typeof(laptime) FROM log"),
              "1|integer|1765432109876|text|null");
    // Python decodes the stored text to the event's stream form.
    const std::string stored = Cli(path, "SELECT event FROM log");
    EXPECT_EQ(RunPython("base64_hex.py", stored), Hex(event.toByteArray()) + "\n");

    // Read back through the table's own layout.
    CRows rows(log->GetColumns());
    ASSERT_TRUE(log->Select(CString("SELECT * FROM log"), rows));
    ASSERT_EQ(rows.count, 1u);
    CEvent back;
    ASSERT_TRUE(ReadEventFromRow(rows.data[0], back));
    EXPECT_EQ(Hex(back.toByteArray()), Hex(event.toByteArray()));
}

TEST_F(CDatabasesTest, DamagedEventBytesDoNotRead)
{
    const CEvent event = SamplePassing(1765432109876ULL);
    const CByteArray bytes = event.toByteArray();
    ASSERT_GT(bytes.count, 40u);
    const unsigned positions[] = {0, 3, 20, bytes.count / 2, bytes.count - 1};
    for (unsigned at : positions)
    {
        CByteArray damaged(bytes);
        damaged.data[at] ^= 0x10;
        CRow row;
        row["event"] = CVariant(damaged);
        CLogCapture log;
        CEvent back;
        EXPECT_FALSE(ReadEventFromRow(row, back)) << at;
        EXPECT_TRUE(CLogCapture::Contains("CEvent CRC verification failed?")) << at;
    }
    // Missing, empty and cut-short columns.
    CEvent back;
    EXPECT_FALSE(ReadEventFromRow(CRow(), back));
    CRow empty;
    empty["event"] = CVariant(CByteArray());
    EXPECT_FALSE(ReadEventFromRow(empty, back));
    CRow cut;
    cut["event"] = CVariant(CByteArray(bytes.data, bytes.count - 3));
    EXPECT_FALSE(ReadEventFromRow(cut, back));
}

TEST_F(CDatabasesTest, ANewCompetitorGetsASixDigitRegistrationId)
{
    CDatabases d;
    const std::string path = temp.File("competitors.db");
    ASSERT_TRUE(CDatabases::OpenDatabase("competitors", path.c_str(), d.competitorDatabase));
    CDataBaseHelper* competitors = CDataBaseContainer::FindTable("competitors");
    CRows layout(competitors->GetColumns());
    CRow input;
    input["firstname"] = CVariant(CString("Anna"));
    input["surname"] = CVariant(CString("Berg"));
    for (int k = 0; k < 2; ++k)
    {
        CRow row = layout.ConformRow(input);
        ASSERT_TRUE(competitors->Insert(row)) << Str(competitors->GetLastError());
    }
    const std::vector<std::string> ids = CliLines(path, "SELECT regid FROM competitors ORDER BY uid");
    ASSERT_EQ(ids.size(), 2u);
    for (const std::string& id : ids)
        EXPECT_TRUE(id.size() == 6 && id.find_first_not_of("0123456789") == std::string::npos) << id;
    EXPECT_EQ(Cli(path, "SELECT typeof(regid), firstname, surname FROM competitors WHERE uid = 1"), "text|Anna|Berg");
}

} // namespace
