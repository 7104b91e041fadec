// The table registry: lookups by exact name, initialisation of one database's tables, emptying
// and withdrawing, and the database and tables it sets up from a configuration text, checked
// with the sqlite3 CLI.

#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises the registry's static calls and compares their outcome with what the sqlite3 command
// line reads from the same files. The fixture empties the registry around each of its tests. A
// test then either registers helpers on databases it owns, or sends a configuration text through a
// parser into LoadConfiguration, which gives the registry a database of its own. Where Init is
// tested, helpers are added before their database is connected, so that tables come from Init and
// not from registration. The last tests leave the registry alone and call ParseColumns on parsed
// blocks.
CRow TwoColumns()
{
    CRow columns;
    columns.Append("uid", CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append("name", CVariant::string);
    return columns;
}

std::string Names(const CStringArray& names)
{
    // The comma goes before each name but the first, so an empty list gives "" and a list of one
    // gives the bare name.
    std::string out;
    for (unsigned k = 0; k < names.count; ++k)
        out += (k ? "," : "") + Str(names[k]);
    return out;
}

// Every test starts and ends with an empty registry: it is one for the process.
class CDataBaseContainerTest : public ::testing::Test
{
protected:
    // Cleared before as well as after, so that a test does not depend on what another one in the
    // same process left registered.
    void SetUp() override { CDataBaseContainer::Clear(); }
    void TearDown() override { CDataBaseContainer::Clear(); }

    // The helper is made with new and handed to the registry. No test deletes the pointer; they
    // use it just to compare with what FindTable returns.
    CDataBaseHelper* Add(CDataBase& db, const char* table, const CRow& columns = TwoColumns())
    {
        CDataBaseHelper* helper = new CDataBaseHelper(&db, CString(table), columns);
        CDataBaseContainer::AddTable(helper);
        return helper;
    }

    // Parses the configuration text and loads it.
    bool Load(const std::string& text)
    {
        // The parser's own result is not looked at, so a text that does not parse still reaches
        // LoadConfiguration. The first of the bad configurations relies on this.
        CParser config;
        config.LoadAscii(CString(text.c_str()));
        return CDataBaseContainer::LoadConfiguration(config);
    }

    // The inner SELECT sorts the names before group_concat joins them. Names starting with sqlite_
    // are left out because SQLite adds sqlite_sequence by itself with the first AUTOINCREMENT
    // table, which TwoColumns brings about.
    std::string Tables(const std::string& file)
    {
        return Cli(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' AND "
                         "name NOT LIKE 'sqlite_%' ORDER BY name)");
    }

    // GoogleTest builds a new fixture object for each test, so each test has a folder object of
    // its own and file names such as event.db can repeat.
    CTempFolder temp;
};

TEST_F(CDataBaseContainerTest, FindsOnlyTheExactNameAndTheFirstOfTwo)
{
    // This database is not connected at any point: registering and finding work on names alone.
    CDataBaseSQLite3 db;
    EXPECT_EQ(CDataBaseContainer::FindTable("competitors"), nullptr);
    CDataBaseHelper* upper = Add(db, "Competitors");
    CDataBaseHelper* first = Add(db, "classes");
    // A second helper of the same name is accepted and stays in the list, but FindTable stops at
    // the earlier one.
    CDataBaseHelper* second = Add(db, "classes");
    // Asked again now that "Competitors" is registered: letter case counts, so the lower-case name
    // still finds nothing.
    EXPECT_EQ(CDataBaseContainer::FindTable("competitors"), nullptr);
    EXPECT_EQ(CDataBaseContainer::FindTable("Competitors"), upper);
    EXPECT_EQ(CDataBaseContainer::FindTable("classes"), first);
    EXPECT_NE(first, second);
    EXPECT_EQ(Names(CDataBaseContainer::GetTableNames()), "Competitors,classes,classes");
}

TEST_F(CDataBaseContainerTest, RefusesANullHelper)
{
    // The capture must exist before the call whose log line is checked.
    CLogCapture log;
    CDataBaseContainer::AddTable(nullptr);
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: AddTable: no table helper"));
    // A lookup has to walk the list, so it would run into a null entry if one had been stored.
    EXPECT_EQ(CDataBaseContainer::FindTable("x"), nullptr);
}

TEST_F(CDataBaseContainerTest, InitWithADatabaseNoHelperBelongsToDoesNothing)
{
    // The helper belongs to events, which is not connected and so does not carry the name
    // "championships" that Init looks for.
    CDataBaseSQLite3 events, other;
    Add(events, "log");
    const std::string path = temp.File("other.db");
    ASSERT_TRUE(other.Connect("championships", path.c_str(), "", ""));
    // Finding no matching helper counts as success, so the result alone does not show that nothing
    // was done; the empty sqlite_master does.
    EXPECT_TRUE(CDataBaseContainer::Init(other));
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(CDataBaseContainerTest, InitStopsAtTheFirstFailingTable)
{
    CDataBaseSQLite3 db;
    // Registered while the database is closed, so that only Init creates tables.
    Add(db, "first");
    // Init goes through the helpers in the order they were added, so this one has to stand between
    // the other two to show both what was done before the failure and what was left undone after
    // it.
    Add(db, "second");
    Add(db, "third");
    const std::string path = temp.File("event.db");
    // An index already holds the second table's name: its CREATE fails.
    ASSERT_EQ(Cli(path, "CREATE TABLE x (a INTEGER); CREATE INDEX second ON x (a)"), "");
    ASSERT_TRUE(db.Connect("results", path.c_str(), "", ""));
    CLogCapture log;
    EXPECT_FALSE(CDataBaseContainer::Init(db));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Failed to initialize second"));
    // "first" was created before the failure and is not taken back, while "third" was not reached.
    // "second" is missing from the list because that name belongs to an index, and Tables asks for
    // tables alone.
    EXPECT_EQ(Tables(path), "first,x");
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
}

TEST_F(CDataBaseContainerTest, InitMatchesHelpersByTheDatabaseName)
{
    CDataBaseSQLite3 db, sameName;
    // Both helpers are added before their databases get the name "results" from Connect, so Init
    // must compare the names as they are when it runs, not as they were at registration.
    Add(db, "log");
    Add(sameName, "groups");
    const std::string path = temp.File("event.db"), second = temp.File("second.db");
    ASSERT_TRUE(db.Connect("results", path.c_str(), "", ""));
    ASSERT_TRUE(sameName.Connect("results", second.c_str(), "", ""));
    EXPECT_TRUE(CDataBaseContainer::Init(db));
    // Every helper of that name is initialised, each on its own database object.
    EXPECT_EQ(Tables(path), "log");
    EXPECT_EQ(Tables(second), "groups");
}

TEST_F(CDataBaseContainerTest, ClearEmptiesTheRegistryAndItsDatabase)
{
    // SetUp has already emptied the registry, so this is a repeated Clear, which must do no harm.
    CDataBaseContainer::Clear();
    EXPECT_EQ(CDataBaseContainer::GetDatabase(), nullptr);
    CDataBaseSQLite3 db;
    // This helper's database belongs to the test, not to the registry. Clear must drop such
    // helpers as well as the database that LoadConfiguration makes.
    Add(db, "log");
    ASSERT_TRUE(Load("connectionString = \"" + temp.File("c.db") + "\";"));
    ASSERT_NE(CDataBaseContainer::GetDatabase(), nullptr);
    CDataBaseContainer::Clear();
    EXPECT_EQ(CDataBaseContainer::FindTable("log"), nullptr);
    EXPECT_EQ(CDataBaseContainer::GetDatabase(), nullptr);
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
}

TEST_F(CDataBaseContainerTest, DestroyingAContainerObjectClearsTheRegistry)
{
    CDataBaseSQLite3 db;
    Add(db, "log");
    {
        // Nothing is called on the object; its destructor alone empties the shared list. A
        // container object that goes out of scope anywhere therefore drops the tables registered
        // for the whole process.
        CDataBaseContainer container;
    }
    EXPECT_EQ(CDataBaseContainer::FindTable("log"), nullptr);
}

TEST_F(CDataBaseContainerTest, WithdrawTakesOnlyTheHelpersOfThatDatabase)
{
    CDataBaseSQLite3 a, b;
    Add(a, "log");
    CDataBaseHelper* kept = Add(b, "log");
    Add(a, "groups");
    Add(b, "groups");
    // The result is the number of helpers taken out, here the first and third of four.
    EXPECT_EQ(CDataBaseContainer::Withdraw(&a), 2);
    // Before the withdrawal this lookup would have given the "log" of a, which was added first.
    // The remaining helpers keep their order.
    EXPECT_EQ(CDataBaseContainer::FindTable("log"), kept);
    EXPECT_EQ(Names(CDataBaseContainer::GetTableNames()), "log,groups");
    EXPECT_EQ(CDataBaseContainer::Withdraw(&a), 0);
    EXPECT_EQ(CDataBaseContainer::Withdraw(&b), 2);
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
}

TEST_F(CDataBaseContainerTest, LoadsPredefinedTablesThenTheFilesOwn)
{
    const std::string path = temp.File("config.db");
    // cars lacks the "seats" column that the configuration defines, which forces a change to a
    // table with a row in it. drivers is not in the configuration and must come through untouched.
    ASSERT_EQ(Cli(path, "CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(255), laps INTEGER);"
                        "CREATE TABLE cars (number VARCHAR(255)); INSERT INTO cars VALUES ('7');"
                        "INSERT INTO drivers (name, laps) VALUES ('Anna', 3)"),
              "");
    CLogCapture log;
    ASSERT_TRUE(Load("connectionString = \"" + path + "\"; driver = \"SQLite3\";\n"
                     "tables {\n"
                     "  cars {\n"
                     "    number(\"Number\", \"string\", \"center\"),\n"
                     "    seats(\"Seats\", \"number\", \"left\")\n"
                     "  }\n"
                     "  karts { kart(\"Kart\", \"number\", \"right\", \"hidden noneditable\") }\n"
                     "}\n"));
    // The configuration says "SQLite3": the driver name is accepted in mixed case and logged in
    // lower case.
    EXPECT_TRUE(CLogCapture::Contains("Database driver = sqlite3"));
    EXPECT_TRUE(CLogCapture::Contains("Adding pre-defined table 'cars'"));
    EXPECT_TRUE(CLogCapture::Contains("Adding pre-defined table 'karts'"));
    EXPECT_TRUE(CLogCapture::Contains("Adding database table 'drivers'"));
    CDataBase* db = CDataBaseContainer::GetDatabase();
    ASSERT_NE(db, nullptr);
    // Without a databaseName entry the database gets this default name.
    EXPECT_EQ(Str(db->GetName()), "CDataBaseContainer");
    EXPECT_EQ(Str(db->GetConnectionString()), path);
    // The pre-defined tables first, then every table of the file in name order (cars and karts
    // are there by then), so cars is registered twice and found as pre-defined.
    EXPECT_EQ(Names(CDataBaseContainer::GetTableNames()), "cars,karts,cars,drivers,karts,sqlite_sequence");
    CDataBaseHelper* cars = CDataBaseContainer::FindTable("cars");
    ASSERT_NE(cars, nullptr);
    // The caption "Number" stands in the configuration and not in the file, so it shows that the
    // lookup gave the pre-defined helper and not the second "cars" read from the file.
    EXPECT_EQ(Str(cars->GetColumns().GetColumn(0).GetCaption()), "Number");
    // The pre-defined table was adapted to its definitions at once, rows kept; the file's own
    // table stays as it is.
    EXPECT_EQ(Cli(path, "SELECT name, type FROM pragma_table_info('cars')"), "number|VARCHAR(255)\nseats|INTEGER");
    // The row that was there keeps its number, and the added number column holds 0 for it, not
    // NULL.
    EXPECT_EQ(Cli(path, "SELECT number, seats FROM cars"), "7|0");
    EXPECT_EQ(Cli(path, "SELECT name, type FROM pragma_table_info('karts')"), "kart|INTEGER");
    const CRow karts = CDataBaseContainer::FindTable("karts")->GetColumns();
    // Alignment "right" is stored as 1.
    EXPECT_EQ(karts.GetColumn(0).GetAlignment(), 1);
    EXPECT_TRUE(karts.GetColumn(0).IsHidden());
    EXPECT_FALSE(karts.GetColumn(0).IsEditable());
    EXPECT_EQ(Cli(path, "SELECT uid, name, laps FROM drivers"), "1|Anna|3");
    CRows rows;
    // A table taken from the file has a working helper too, though the configuration does not
    // mention it.
    ASSERT_TRUE(CDataBaseContainer::FindTable("drivers")->Select(CString("SELECT name FROM drivers"), rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
}

TEST_F(CDataBaseContainerTest, UsesTheGivenDatabaseNameAndReusesItsDatabase)
{
    ASSERT_TRUE(Load("connectionString = \"" + temp.File("a.db") + "\"; databaseName = \"setup\";"));
    CDataBase* db = CDataBaseContainer::GetDatabase();
    EXPECT_EQ(Str(db->GetName()), "setup");
    // Loaded again with no Clear in between: the same database object is kept and connected to the
    // new file, so a pointer from GetDatabase stays valid across loads.
    ASSERT_TRUE(Load("connectionString = \"" + temp.File("b.db") + "\";"));
    EXPECT_EQ(CDataBaseContainer::GetDatabase(), db);
    EXPECT_EQ(Str(db->GetConnectionString()), temp.File("b.db"));
}

TEST_F(CDataBaseContainerTest, EmptyTablesBlockRegistersNothing)
{
    // A tables block without entries is fine, unlike a table without columns, which fails below.
    // The file is new and has no tables of its own to add.
    ASSERT_TRUE(Load("connectionString = \"" + temp.File("a.db") + "\"; tables { }"));
    EXPECT_EQ(CDataBaseContainer::GetTableNames().count, 0u);
}

// Bad configurations: false with the line, and what the table names stay as.
TEST_F(CDataBaseContainerTest, BadConfigurationsFailWithTheirLine)
{
    const std::string file = temp.File("bad.db");
    ASSERT_EQ(Cli(file, "CREATE TABLE drivers (name VARCHAR(255))"), "");
    const std::string notSqlite = temp.File("text.db");
    // SQLite opens such a file without complaint and notices the wrong format when it first reads
    // it, so this case fails later than one with a missing folder.
    ASSERT_EQ(RunCommand("printf 'not a database at all, just some text that fills a page' > " + ShellQuote(notSqlite)), "");
    struct SCase
    {
        std::string text;
        const char* line;
        // Whether the registry holds a database object after the failure. It does as soon as a
        // connection string was found, even when connecting with it failed.
        bool databaseMade;
        const char* registered;
    } cases[] = {
        // Unparsable text: no tree, so no connection string.
        {"connectionString = \"" + file + "\" %", "ERROR: connectionString not defined", false, ""},
        {"databaseName = \"x\"; tables { t { a(\"A\") } }", "ERROR: connectionString not defined", false, ""},
        {"connectionString = \"" + notSqlite + "\";", "ERROR: Database connection failed: file is not a database", true, ""},
        {"connectionString = \"" + temp.File("missing/x.db") + "\";",
         "ERROR: Database connection failed: unable to open database file", true, ""},
        // The second table's column lacks its list: the first stays, the file's tables are not added.
        {"connectionString = \"" + file + "\"; tables { good { a(\"A\") } bad { a(\"A\") b } }",
         "ERROR: Invalid definition for table bad", true, "good"},
        {"connectionString = \"" + file + "\"; tables { empty { } }", "ERROR: Invalid definition for table empty", true, ""},
        {"connectionString = \"" + file + "\"; tables { bare }", "ERROR: Invalid definition for table bare", true, ""},
    };
    for (const SCase& c : cases)
    {
        // SetUp runs once for the whole test, so each case has to drop the database and tables of
        // the one before; otherwise GetDatabase could return an earlier case's object.
        CDataBaseContainer::Clear();
        CLogCapture log;
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_TRUE(CLogCapture::Contains(c.line)) << c.text;
        EXPECT_EQ(CDataBaseContainer::GetDatabase() != nullptr, c.databaseMade) << c.text;
        EXPECT_EQ(Names(CDataBaseContainer::GetTableNames()), c.registered) << c.text;
    }
    // A failed connection must not create the folder that was missing. The command prints "made"
    // if it exists, so an empty answer means that it does not.
    EXPECT_EQ(RunCommand("test -e " + ShellQuote(temp.File("missing")) + " && echo made"), "");
    // The file's own table is still as it was.
    EXPECT_EQ(Cli(file, "SELECT name FROM pragma_table_info('drivers')"), "name");
}

// ParseColumns reads "name(caption, type, alignment, options)" entries.
CRow ParsedColumns(const std::string& block, bool* ok = nullptr)
{
    CParser config;
    EXPECT_TRUE(config.LoadAscii(CString(("t { " + block + " }").c_str()))) << block;
    CRow columns;
    // Put in beforehand to show that ParseColumns empties the row before it fills it: the counts
    // checked by the callers would be one too high otherwise.
    columns.Append("stale", CVariant::number);
    const bool result = CDataBaseContainer::ParseColumns(config.GetRoot()->content, columns);
    if (ok)
        *ok = result;
    return columns;
}

TEST(CDataBaseContainerParse, ReadsCaptionTypeAlignmentAndOptions)
{
    bool ok = false;
    // The four entries mix letter case, quoted and bare words, two options in one string, and an
    // entry with a caption alone.
    const CRow columns = ParsedColumns("uid(\"No\", \"Number\", \"LEFT\", \"AutoIncrement\") "
                                       "note(\"Note\", \"string\", \"right\", \"hidden noneditable\") "
                                       "only(\"Only\") "
                                       "flag(\"Flag\", boolean, center, \"noneditable\")",
                                       &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(columns.count, 4u);
    // What one parsed column must hold. In the rows below, a missing type gives 20 and a missing
    // alignment 3, while left, right and center are 0, 1 and 2. AutoIncrement on its own also
    // makes uid hidden and not editable.
    struct SExpect
    {
        const char* name;
        const char* caption;
        unsigned type;
        int alignment;
        bool autoIncrement, hidden, editable;
    } expected[] = {
        {"uid", "No", 1, 0, true, true, false},
        {"note", "Note", 2, 1, false, true, false},
        {"only", "Only", 20, 3, false, false, true},
        {"flag", "Flag", 0, 2, false, false, false},
    };
    for (unsigned k = 0; k < 4; ++k)
    {
        const CColumn& c = columns.GetColumn(int(k));
        const SExpect& e = expected[k];
        EXPECT_EQ(Str(c.GetName()), e.name);
        EXPECT_EQ(Str(c.GetCaption()), e.caption);
        EXPECT_EQ(c.GetValue().GetType(), e.type) << e.name;
        EXPECT_EQ(c.GetAlignment(), e.alignment) << e.name;
        EXPECT_EQ(c.IsAutoIncrement(), e.autoIncrement) << e.name;
        EXPECT_EQ(c.IsHidden(), e.hidden) << e.name;
        EXPECT_EQ(c.IsEditable(), e.editable) << e.name;
        EXPECT_EQ(c.GetEmphasis(), 0);
    }
}

TEST(CDataBaseContainerParse, EveryTypeName)
{
    // The order matters: a name's position in this list is the type number expected of its column,
    // so "boolean" is 0 and "imagefile" 17.
    const char* names[] = {"boolean", "number", "string", "bytearray", "constchararray", "double", "datetime",
                           "date", "datestring", "time", "nationality", "grid", "color", "image", "widget1",
                           "widget2", "rownumber", "imagefile", "position"};
    std::string block;
    for (const char* name : names)
        block += std::string("c(\"C\", \"") + name + "\") ";
    // Three type words that are not recognised. They do not make parsing fail: their columns are
    // added with type unknown, which brings the count to 19 + 3 = 22.
    block += "x(\"X\", \"extent\") y(\"Y\", \"\") z(\"Z\", \"text\")";
    bool ok = false;
    const CRow columns = ParsedColumns(block, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(columns.count, 22u);
    for (unsigned k = 0; k < 18; ++k)
        EXPECT_EQ(columns.GetColumn(int(k)).GetValue().GetType(), k) << names[k];
    // A cell value refuses to become a position, so such a column stays of type unknown.
    for (unsigned k = 18; k < 22; ++k)
        EXPECT_EQ(columns.GetColumn(int(k)).GetValue().GetType(), 20u);
}

TEST(CDataBaseContainerParse, FailsWithoutColumnsOrAtAnEntryWithoutItems)
{
    CRow columns;
    columns.Append("stale", CVariant::number);
    // Null content is a failure, yet the row is emptied all the same.
    EXPECT_FALSE(CDataBaseContainer::ParseColumns(nullptr, columns));
    EXPECT_EQ(columns.count, 0u);
    bool ok = true;
    // Entry b has no list in parentheses, so parsing stops there: a, read before it, stays in the
    // row, and c is not reached.
    const CRow partial = ParsedColumns("a(\"A\") b c(\"C\")", &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(partial.count, 1u);
    EXPECT_EQ(Str(partial.GetColumn(0).GetName()), "a");
}

} // namespace
