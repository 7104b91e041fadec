// The schema: every table of the four databases as the sqlite3 CLI reads it from new files, the
// flags of the table definitions, and the in-memory column sets with their hidden flags.

#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {


// One expected table. The columns are one joined string, so a renamed, added, dropped or moved
// column, or a changed declared type, fails the same single comparison.
struct STable
{
    const char* database;
    const char* table;
    // "name TYPE" per column, in file order, joined by ","; the key column is the first.
    const char* columns;
    // True when the first column must be the auto-increment primary key. It decides both the pk
    // value expected for column 0 and whether the stored SQL must contain the AUTOINCREMENT
    // clause.
    bool keyed;
};

// Drives two tests: the comparison with the files, and the closing loop of
// ValueTypesAlignmentsFormatsAndExtras. Both loops walk this list and not the tables found in a
// file, so a table added to the schema is checked here after it gets its own entry.
const STable kTables[] = {
    {"competitors", "competitors",
     "uid INTEGER,regid VARCHAR(255),idcard VARCHAR(255),comp_license VARCHAR(255),entrant_license VARCHAR(255),"
     "transponder_1 VARCHAR(255),shortnumber VARCHAR(255),transponder_2 VARCHAR(255),number VARCHAR(255),"
     "firstname VARCHAR(255),surname VARCHAR(255),birdthday VARCHAR(10),nationality VARCHAR(3),club VARCHAR(255),"
     "team VARCHAR(255),picture TEXT,email VARCHAR(255),fee VARCHAR(255),registered INTEGER,briefing INTEGER,"
     "regdate BIGINT,visitdate BIGINT,visitcount INTEGER,purchasedrides INTEGER,prevpurchase INTEGER,"
     "marketing INTEGER,information VARCHAR(255),class VARCHAR(255),racinggroup VARCHAR(255),chassis VARCHAR(255),"
     "engine VARCHAR(255),qualify VARCHAR(255),heat VARCHAR(255),idtyres VARCHAR(255),idchassis VARCHAR(255),"
     "idengines VARCHAR(255)",
     true},
    {"competitors", "classes", "uid INTEGER,name VARCHAR(255)", true},
    {"competitors", "fixed",
     "uid INTEGER,regid VARCHAR(255),fixed_uid INTEGER,transponder_1 VARCHAR(255),transponder_2 VARCHAR(255),"
     "competitor_uid INTEGER,number VARCHAR(255),firstname VARCHAR(255),surname VARCHAR(255),nationality VARCHAR(3),"
     "email VARCHAR(255),reserved BIGINT,groupcolor INTEGER,notes VARCHAR(255),class VARCHAR(255),"
     "racinggroup VARCHAR(255),club VARCHAR(255),team VARCHAR(255),chassis VARCHAR(255),engine VARCHAR(255),"
     "qualify VARCHAR(255),heat VARCHAR(255)",
     true},
    {"rental", "transponders", "uid INTEGER,transponder_1 VARCHAR(255),shortnumber VARCHAR(255),description VARCHAR(255)",
     true},
    {"rental", "counters",
     "uid INTEGER,transponder_1 VARCHAR(255),transponder_2 VARCHAR(255),description VARCHAR(255),number VARCHAR(255),"
     "class VARCHAR(255),chassis VARCHAR(255),engine VARCHAR(255),passings INTEGER,hours INTEGER,counter_1 INTEGER,"
     "counter_2 INTEGER,counter_3 INTEGER",
     true},
    {"results", "log", "uid INTEGER,datetime BIGINT,event TEXT,laptime INTEGER", true},
    {"results", "groups", "uid INTEGER,name VARCHAR(255),so BLOB,heatpoints BLOB", true},
    {"results", "results",
     "uid INTEGER,start BIGINT,stop BIGINT,type VARCHAR(255),runtype INTEGER,sorting INTEGER,scoring INTEGER,"
     "laps INTEGER,lapcutter INTEGER,onlyprepared INTEGER,racinggroup VARCHAR(255),heat VARCHAR(255),"
     "name VARCHAR(255),printed VARCHAR(255),published VARCHAR(255),trackname VARCHAR(255),tracklength INTEGER,"
     "minlaptime INTEGER,movetopit INTEGER,data BLOB",
     true},
    {"results", "bestlaptimes",
     "pos INTEGER,laptime INTEGER,number VARCHAR(255),name_fs VARCHAR(255),name_sf VARCHAR(255),"
     "firstname VARCHAR(255),surname VARCHAR(255)",
     false},
    {"results", "startingorders",
     "type INTEGER,fixed INTEGER,typename VARCHAR(255),racinggroup VARCHAR(255),heat VARCHAR(255),columns BLOB,"
     "data BLOB",
     false},
    {"results", "resultsettings", "type VARCHAR(255),value VARCHAR(255)", false},
    {"results", "schedule",
     "uid INTEGER,no VARCHAR(255),day VARCHAR(255),start INTEGER,duration INTEGER,pause VARCHAR(255),"
     "racinggroup VARCHAR(255),type VARCHAR(255),details VARCHAR(255),heat VARCHAR(255),quantity INTEGER",
     true},
    {"championships", "championships",
     "uid INTEGER,name VARCHAR(255),class VARCHAR(255),nonqualified INTEGER,acceptall INTEGER,scoring INTEGER,"
     "model INTEGER,scoringmodel TEXT",
     true},
    {"championships", "championshipevents",
     "uid INTEGER,championship_uid INTEGER,date VARCHAR(255),name VARCHAR(255),constructors INTEGER,grid INTEGER,"
     "qualify TEXT,final TEXT",
     true},
    {"championships", "championshipsettings", "type VARCHAR(255),value BLOB", false},
};

// Gives a test four freshly created database files and the table definitions that go with them.
// Tests read the files through the sqlite3 CLI and the definitions through
// CDataBaseContainer::FindTable.
class CDatabasesSchemaTest : public ::testing::Test
{
protected:
    // The assertions are fatal, so when a database fails to open, googletest skips the test body
    // and still runs TearDown.
    void SetUp() override
    {
        // The container is reached through static calls and is shared by the whole process.
        // Clearing it first keeps FindTable from returning definitions that an earlier test left
        // behind.
        CDataBaseContainer::Clear();
        d.reset(new CDatabases);
        ASSERT_TRUE(CDatabases::OpenDatabase("competitors", File("competitors").c_str(), d->competitorDatabase));
        ASSERT_TRUE(CDatabases::OpenDatabase("rental", File("rental").c_str(), d->rentalDatabase));
        ASSERT_TRUE(CDatabases::OpenDatabase("results", File("results").c_str(), d->eventDatabase));
        ASSERT_TRUE(CDatabases::OpenDatabase("championships", File("championships").c_str(), d->championshipDatabase));
    }
    void TearDown() override
    {
        // Destroys the object before the container is emptied. Without the explicit reset it would
        // live on until the fixture itself is destroyed, which is after TearDown.
        d.reset();
        CDataBaseContainer::Clear();
    }

    // Maps a database name to its path, for example "rental" to rental.db in the temporary folder.
    // SetUp and the tests both go through it, so a test reads the very file that SetUp had
    // created.
    std::string File(const std::string& database) { return temp.File(database + ".db"); }

    // Declared before d, so it is destroyed after d: the folder outlasts the object that has files
    // open in it.
    CTempFolder temp;
    std::unique_ptr<CDatabases> d;
};

TEST_F(CDatabasesSchemaTest, EveryTableHasItsColumnsInOrderWithTheirDeclaredTypes)
{
    for (const STable& t : kTables)
    {
        const std::string file = File(t.database);
        // The CLI prints a row as values separated by "|", so the key of classes arrives as
        // uid|INTEGER|1|0. notnull is quoted because NOTNULL is also an SQLite keyword.
        const std::vector<std::string> lines =
            CliLines(file, std::string("SELECT name, type, pk, \"notnull\" FROM pragma_table_info('") + t.table + "')");
        std::string columns;
        // A table that does not exist gives no lines. The loop then does nothing, columns stays
        // empty, and the comparison after the loop reports the table.
        for (size_t k = 0; k < lines.size(); ++k)
        {
            std::stringstream fields(lines[k]);
            std::string name, type, pk, notNull;
            std::getline(fields, name, '|');
            std::getline(fields, type, '|');
            std::getline(fields, pk, '|');
            std::getline(fields, notNull, '|');
            // Rebuilds the notation of STable::columns. For classes the first line gives "uid
            // INTEGER" and the second appends ",name VARCHAR(255)".
            columns += (k ? "," : "") + name + " " + type;
            // pk is the 1-based position of a column within the primary key and 0 for a column
            // outside it. A "1" on the first column and "0" on the rest therefore also rules out a
            // composite key.
            EXPECT_EQ(pk, t.keyed && k == 0 ? "1" : "0") << t.table << "." << name;
            EXPECT_EQ(notNull, "0") << t.table << "." << name;
        }
        EXPECT_EQ(columns, t.columns) << t.table;
        // The key is the one auto-increment column.
        const std::string sql = Cli(file, std::string("SELECT sql FROM sqlite_master WHERE name='") + t.table + "'");
        // Compares two booleans, so it works both ways: a keyed table must have the clause and an
        // unkeyed one must not. table_info does not report AUTOINCREMENT, which is why the stored
        // SQL text is searched.
        EXPECT_EQ(sql.find("PRIMARY KEY AUTOINCREMENT") != std::string::npos, t.keyed) << sql;
        EXPECT_EQ(Cli(file, "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(CDatabasesSchemaTest, TheClassesStatement)
{
    // SQLite stores the statement without IF NOT EXISTS, so the text here is shorter than the
    // executed one that the next test looks for. The rest is kept as it was written, including the
    // missing space after the comma.
    EXPECT_EQ(Cli(File("competitors"), "SELECT sql FROM sqlite_master WHERE name='classes'"),
              "CREATE TABLE classes (uid INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR(255))");
}

// Uses no fixture because the log capture has to exist before the database is opened, and SetUp
// would already have opened it. The container is therefore cleared by hand at both ends.
TEST(CDatabasesSchemaStatement, TheClassesTableIsCreatedWithTheExactStatement)
{
    CDataBaseContainer::Clear();
    CTempFolder temp;
    CDatabases d;
    CLogCapture log;
    ASSERT_TRUE(CDatabases::OpenDatabase("competitors", temp.File("c.db").c_str(), d.competitorDatabase));
    EXPECT_TRUE(CLogCapture::Contains(
        "Exec(CREATE TABLE IF NOT EXISTS classes (uid INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR(255))) - IN"));
    CDataBaseContainer::Clear();
}

// Flags of the table definitions: hidden (H), read-only (R), required (Q), key (K).
std::string Flags(const CColumn& c)
{
    // The letters are appended in the fixed order K, H, R, Q, and the expected strings rely on it:
    // a hidden, read-only key gives "KHR" and a hidden, required column gives "HQ".
    std::string out;
    if (c.IsAutoIncrement())
        out += "K";
    if (c.IsHidden())
        out += "H";
    // The column stores the opposite sense, so R stands for a column that is not editable.
    if (!c.IsEditable())
        out += "R";
    if (c.IsRequired())
        out += "Q";
    return out;
}

// "name:flags" for every column that has a flag, joined by ",".
std::string FlaggedColumns(const CRow& row)
{
    std::string out;
    for (unsigned k = 0; k < row.count; ++k)
    {
        const std::string flags = Flags(row.GetColumn(int(k)));
        // Columns without flags are left out. For classes the result is "uid:KHR,name:Q", and a
        // row with no flagged column gives an empty string, as expected for startingorders.
        if (!flags.empty())
            out += (out.empty() ? "" : ",") + Str(row.GetColumn(int(k)).GetName()) + ":" + flags;
    }
    return out;
}

// These flags are not part of the SQL in the files, so they are read from the registered
// definitions. Since the whole string is compared, a column missing from an expected list is
// thereby asserted to have no flag.
TEST_F(CDatabasesSchemaTest, TableFlags)
{
    const struct
    {
        const char* table;
        const char* flagged;
    } cases[] = {
        {"competitors",
         "uid:KHR,regid:HQ,idcard:H,comp_license:H,entrant_license:H,shortnumber:H,transponder_2:H,birdthday:HQ,"
         "club:H,team:H,picture:H,email:H,fee:H,registered:H,briefing:H,regdate:H,visitdate:H,visitcount:H,"
         "purchasedrides:H,prevpurchase:H,marketing:H,information:H,chassis:H,engine:H,qualify:H,heat:H,"
         "idtyres:HR,idchassis:HR,idengines:HR"},
        {"classes", "uid:KHR,name:Q"},
        {"fixed",
         "uid:KHR,regid:H,transponder_1:HR,transponder_2:HR,competitor_uid:HR,number:HR,nationality:H,email:H,"
         "reserved:H,groupcolor:H,class:H,club:H,team:H,chassis:H,engine:H,qualify:H,heat:H"},
        {"transponders", "uid:KHR,transponder_1:Q"},
        {"counters", "uid:KHR,transponder_1:H,transponder_2:H,chassis:H,engine:H,counter_1:H,counter_2:H,counter_3:H"},
        {"log", "uid:KHR,event:R,laptime:R"},
        {"groups", "uid:KHR,name:Q,so:HR,heatpoints:HR"},
        {"results",
         "uid:KHR,stop:H,sorting:H,scoring:H,lapcutter:H,onlyprepared:H,trackname:H,tracklength:H,minlaptime:H,"
         "movetopit:H,data:HR"},
        {"bestlaptimes", "pos:R,number:H,name_fs:R,name_sf:HR,firstname:HQ,surname:H"},
        {"startingorders", ""},
        {"resultsettings", ""},
        {"schedule", "uid:KHR"},
        {"championships", "uid:KHR,name:Q,scoringmodel:R"},
        {"championshipevents", "uid:KHR,championship_uid:HR,name:Q,constructors:H,grid:H,qualify:H,final:H"},
        {"championshipsettings", ""},
    };
    for (const auto& c : cases)
    {
        // The lookup takes the table name alone, without its database, so the names have to be
        // distinct across the four databases.
        CDataBaseHelper* helper = CDataBaseContainer::FindTable(c.table);
        // Fatal, because the next line dereferences the pointer. The cases after a missing table
        // are then not checked.
        ASSERT_NE(helper, nullptr) << c.table;
        EXPECT_EQ(FlaggedColumns(helper->GetColumns()), c.flagged) << c.table;
    }
}

// Spot-checks selected columns for properties that the CLI cannot show, then makes sure that the
// two special properties, random length and name list, occur nowhere else.
TEST_F(CDatabasesSchemaTest, ValueTypesAlignmentsFormatsAndExtras)
{
    const struct
    {
        const char* table;
        const char* column;
        unsigned type;
        int alignment;
        const char* caption;
        const char* format;
    } cases[] = {
        {"competitors", "uid", 1, 0, "UID", ""},
        {"competitors", "regid", 2, 3, "Reg.ID", ""},
        {"competitors", "birdthday", 8, 3, "Date of birth", ""},
        {"competitors", "picture", 17, 3, "Picture", ""},
        {"competitors", "prevpurchase", 7, 3, "Previous purchase", ""},
        {"fixed", "groupcolor", 12, 2, "Group color", ""},
        {"counters", "hours", 9, 3, "Hours", "hh:mm:ss:zzz"},
        {"counters", "counter_1", 9, 3, "Engine", "hh:mm:ss:zzz"},
        {"log", "datetime", 6, 2, "Time", "hh:mm:ss:zzz"},
        {"log", "event", 14, 0, "Event", ""},
        {"log", "laptime", 9, 3, "Lap time", "C(mm:)ss:zzz"},
        {"results", "start", 6, 3, "Start", "yyyy-MM-dd hh:mm:ss"},
        {"results", "stop", 6, 3, "Stop", "hh:mm:ss"},
        {"results", "tracklength", 1, 0, "Track length (meters)", ""},
        {"bestlaptimes", "pos", 16, 3, "Pos", ""},
        {"bestlaptimes", "laptime", 9, 3, "Lap time", "mm:ss:zzz"},
        {"schedule", "start", 9, 3, "Start", "HH:mm"},
        {"championships", "scoringmodel", 20, 0, "", ""},
        {"championshipevents", "qualify", 14, 3, "Qualify", ""},
        {"championshipevents", "final", 15, 3, "Final", ""},
        {"championshipevents", "grid", 0, 0, "Add final's grid to extra points", ""},
        {"championshipsettings", "value", 3, 3, "Value", ""},
    };
    for (const auto& c : cases)
    {
        const CRow columns = CDataBaseContainer::FindTable(c.table)->GetColumns();
        const int index = columns.IndexOf(CString(c.column));
        // Ends the test on an unknown name, before a negative index can reach GetColumn.
        ASSERT_GE(index, 0) << c.table << "." << c.column;
        const CColumn& column = columns.GetColumn(index);
        EXPECT_EQ(column.GetValue().GetType(), c.type) << c.table << "." << c.column;
        EXPECT_EQ(column.GetAlignment(), c.alignment) << c.table << "." << c.column;
        EXPECT_EQ(Str(column.GetCaption()), c.caption) << c.table << "." << c.column;
        EXPECT_EQ(Str(column.GetFormat()), c.format) << c.table << "." << c.column;
        // Emphasis and color have no field in the case table because the same values, 0 and 1, are
        // expected for each listed column.
        EXPECT_EQ(column.GetEmphasis(), 0);
        EXPECT_EQ(column.GetColor(), 1);
    }
    const CRow competitors = CDataBaseContainer::FindTable("competitors")->GetColumns();
    const CColumn& regid = competitors.GetColumn(competitors.IndexOf(CString("regid")));
    EXPECT_EQ(regid.GetValue().GetRandomLength(), 6);
    const CColumn& picture = competitors.GetColumn(competitors.IndexOf(CString("picture")));
    const CStringArray& names = picture.GetNameList();
    // Fatal, since the next statement indexes the list up to names[3].
    ASSERT_EQ(names.count, 4u);
    EXPECT_EQ(Str(names[0]) + "," + Str(names[1]) + "," + Str(names[2]) + "," + Str(names[3]),
              "uid,regid,firstname,surname");
    // No other column carries a random length or a name list.
    for (const STable& t : kTables)
    {
        const CRow row = CDataBaseContainer::FindTable(t.table)->GetColumns();
        for (unsigned k = 0; k < row.count; ++k)
        {
            const CColumn& column = row.GetColumn(int(k));
            // Both table and column have to match. The table fixed also has a regid column, and
            // that one must not have a random length, so comparing the column name alone would
            // wrongly skip it.
            const bool special = std::string(t.table) == "competitors" &&
                                 (Str(column.GetName()) == "regid" || Str(column.GetName()) == "picture");
            if (special)
                continue;
            EXPECT_EQ(column.GetValue().GetRandomLength(), 0) << t.table << "." << Str(column.GetName());
            EXPECT_EQ(column.GetNameList().count, 0u) << t.table << "." << Str(column.GetName());
            // A definition has a value type but no value, so a column can have a type number and
            // still report HasValue() as false.
            EXPECT_FALSE(column.GetValue().HasValue()) << t.table << "." << Str(column.GetName());
        }
    }
}

// The column sets.

std::string ColumnNames(const CRow& row)
{
    // Joins the names in row order, so comparing the result checks order and completeness at once.
    // Hidden columns are included.
    std::string out;
    for (unsigned k = 0; k < row.count; ++k)
        out += (k ? "," : "") + Str(row.GetColumn(int(k)).GetName());
    return out;
}

// Returns a set because callers compare which columns are hidden and not where they stand. Adding
// a name that is already present changes nothing.
std::set<std::string> Hidden(const CRow& row)
{
    std::set<std::string> names;
    for (unsigned k = 0; k < row.count; ++k)
        if (row.GetColumn(int(k)).IsHidden())
            names.insert(Str(row.GetColumn(int(k)).GetName()));
    return names;
}

// The 48 names expected of timerColumns, resultWidgetColumns and selectedResultColumns alike. The
// adjacent literals form one string, so each line but the last has to end with its comma.
const char* const kTimerNames =
    "pos,grid,pit,regid,datasource,uid,transponder_1,transponder_2,number,firstname,surname,email,name_fs,name_sf,"
    "flag,nationality,club,team,class,racinggroup,chassis,engine,time,timeline,location,lap,laptime,average,bestlap,"
    "bestlaptime,secondbestlaptime,diff,gap,sector_1,sector_2,sector_3,sector_4,sector_5,bsector_1,bsector_2,"
    "bsector_3,bsector_4,bsector_5,speed,tspeed,theoreticalbest,timepenalty,gridpenalty";

// Opens no database: the column sets are filled once a CDatabases object is constructed. The
// container is still cleared around each test so that nothing passes from one test to the next.
class CDatabasesColumnsTest : public ::testing::Test
{
protected:
    void SetUp() override { CDataBaseContainer::Clear(); }
    void TearDown() override { CDataBaseContainer::Clear(); }
};

TEST_F(CDatabasesColumnsTest, TheSetsHoldTheirColumnsInOrder)
{
    CDatabases d;
    EXPECT_EQ(ColumnNames(d.groupColumns), "pos,datasource,uid,transponder_1,transponder_2,number,firstname,surname,"
                                           "nationality,class,chassis,engine,qualify,heat,final");
    EXPECT_EQ(ColumnNames(d.fixedStartingOrderColumns),
              "grid,datasource,uid,number,firstname,surname,nationality,class,chassis,engine");
    EXPECT_EQ(d.timerColumns.count, 48u);
    EXPECT_EQ(ColumnNames(d.timerColumns), kTimerNames);
    EXPECT_EQ(ColumnNames(d.resultWidgetColumns), kTimerNames);
    EXPECT_EQ(ColumnNames(d.selectedResultColumns), kTimerNames);
    EXPECT_EQ(ColumnNames(d.trackColumns), "name,length,minlaptime,movepitafter");
    EXPECT_EQ(ColumnNames(d.tracks.Header()), "name,length,minlaptime,movepitafter");
    // The list of tracks starts without rows, yet its header already has the four columns.
    EXPECT_EQ(d.tracks.count, 0u);
    EXPECT_EQ(ColumnNames(d.resultSettingsColumns), "type,value");
    EXPECT_EQ(ColumnNames(d.championshipSettingsColumns), "type,value");
    // The two settings sets have the same column names, so the value type of the championship set
    // is checked separately. It is the same type 3 that the value column of the
    // championshipsettings table has.
    EXPECT_EQ(d.championshipSettingsColumns.GetColumn(1).GetValue().GetType(), 3u);
}

TEST_F(CDatabasesColumnsTest, FlagsOfTheSets)
{
    CDatabases d;
    const struct
    {
        const char* name;
        // Points into d, which is declared before the array and so outlives it.
        const CRow* row;
        const char* flagged;
    } cases[] = {
        {"groupColumns", &d.groupColumns,
         "datasource:H,uid:H,transponder_1:H,transponder_2:H,class:H,qualify:H,heat:H,final:H"},
        {"fixedStartingOrderColumns", &d.fixedStartingOrderColumns, "datasource:H,uid:H,class:H,chassis:H,engine:H"},
        {"timerColumns", &d.timerColumns,
         "pos:R,regid:HR,datasource:HR,uid:HR,transponder_1:H,transponder_2:H,firstname:H,surname:H,email:H,"
         "name_fs:R,name_sf:HR,club:H,team:H,class:H,racinggroup:H,chassis:H,engine:H,timeline:HR,location:H,"
         "average:H,sector_1:H,sector_2:H,sector_3:H,sector_4:H,sector_5:H,bsector_1:H,bsector_2:H,bsector_3:H,"
         "bsector_4:H,bsector_5:H,speed:H,tspeed:H,theoreticalbest:H,timepenalty:H,gridpenalty:H"},
        {"trackColumns", &d.trackColumns, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlaggedColumns(*c.row), c.flagged) << c.name;
}

TEST_F(CDatabasesColumnsTest, TheResultVariantsDifferOnlyInTheirHiddenColumns)
{
    CDatabases d;
    const std::set<std::string> timer = Hidden(d.timerColumns);
    // Both expectations start as copies of what timerColumns hides and then gain four names each.
    // A column newly hidden in timerColumns must therefore be hidden in both variants as well.
    std::set<std::string> widget = timer, selected = timer;
    widget.insert({"flag", "pit", "grid", "time"});
    selected.insert({"laptime", "flag", "pit", "grid"});
    EXPECT_EQ(Hidden(d.resultWidgetColumns), widget);
    EXPECT_EQ(Hidden(d.selectedResultColumns), selected);
    // The sets are compared by position. That is sound because TheSetsHoldTheirColumnsInOrder
    // requires the same 48 names in the same order in the three sets.
    for (unsigned k = 0; k < 48; ++k)
    {
        const CColumn& t = d.timerColumns.GetColumn(int(k));
        for (const CRow* variant : {&d.resultWidgetColumns, &d.selectedResultColumns})
        {
            const CColumn& v = variant->GetColumn(int(k));
            EXPECT_EQ(Str(v.GetCaption()), Str(t.GetCaption()));
            EXPECT_EQ(v.GetValue().GetType(), t.GetValue().GetType());
            EXPECT_EQ(v.GetAlignment(), t.GetAlignment());
            EXPECT_EQ(Str(v.GetFormat()), Str(t.GetFormat()));
            EXPECT_EQ(v.IsEditable(), t.IsEditable());
        }
    }
    // selectedResultColumns shows time but not laptime; resultWidgetColumns the other way round.
    EXPECT_FALSE(selected.count("time"));
    EXPECT_FALSE(widget.count("laptime"));
}

TEST_F(CDatabasesColumnsTest, TimerTypesAndFormats)
{
    CDatabases d;
    const struct
    {
        const char* column;
        unsigned type;
        int alignment;
        const char* format;
    } cases[] = {
        {"grid", 11, 3, ""},           {"pit", 12, 2, ""},        {"nationality", 10, 2, ""},
        {"club", 2, 0, ""},            {"time", 9, 3, "(hh:)mm:ss:zzz"}, {"laptime", 9, 3, "mm:ss:zzz"},
        {"diff", 14, 3, "(mm:)ss:zzz"}, {"gap", 15, 3, "(mm:)ss:zzz"}, {"speed", 5, 3, ""},
        {"bsector_5", 9, 3, "mm:ss:zzz"}, {"gridpenalty", 1, 3, ""},
    };
    for (const auto& c : cases)
    {
        // Resolves the name to a position first, so a case does not depend on where the column
        // stands in the set.
        const CColumn& column = d.timerColumns.GetColumn(d.timerColumns.IndexOf(CString(c.column)));
        EXPECT_EQ(column.GetValue().GetType(), c.type) << c.column;
        EXPECT_EQ(column.GetAlignment(), c.alignment) << c.column;
        EXPECT_EQ(Str(column.GetFormat()), c.format) << c.column;
    }
}

// One call manages three things: sector_1..5 in timerColumns, and bsector_1..5 and theoreticalbest
// in selectedResultColumns. Below two timelines nothing is shown. From two on, as many sectors as
// timelines appear, up to five, so 3 gives "123" and 8 still gives "12345".
TEST_F(CDatabasesColumnsTest, SectorColumnsFollowTheTimelines)
{
    const struct
    {
        int timelines;
        const char* timerShown;    // of sector_1..5 in timerColumns
        const char* selectedShown; // of bsector_1..5 in selectedResultColumns
        // Whether theoreticalbest is shown in selectedResultColumns. This is stated as shown,
        // while the column stores hidden, hence the negation in the check.
        bool theoretical;
    } cases[] = {
        {0, "", "", false},           {1, "", "", false},
        {2, "12", "12", true},        {3, "123", "123", true},
        {5, "12345", "12345", true},  {8, "12345", "12345", true},
    };
    // One object serves both passes. Within a pass the number of timelines only grows; the step
    // from 8 back to 0 at the start of the second pass is what proves that columns are hidden
    // again.
    CDatabases d;
    // Back and forth on the same object: each call sets every one of the columns.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& c : cases)
        {
            d.ShowSectorColumns(c.timelines);
            // Collect the digits of the visible columns, so a gap would show up: with sector_2
            // wrongly hidden, three timelines would give "13" and not "123".
            std::string timer, selected;
            for (int k = 1; k <= 5; ++k)
            {
                const std::string n = std::to_string(k);
                if (!d.timerColumns.GetColumn(CString(("sector_" + n).c_str())).IsHidden())
                    timer += n;
                if (!d.selectedResultColumns.GetColumn(CString(("bsector_" + n).c_str())).IsHidden())
                    selected += n;
                // The sets the call does not manage stay hidden.
                EXPECT_TRUE(d.timerColumns.GetColumn(CString(("bsector_" + n).c_str())).IsHidden());
                EXPECT_TRUE(d.selectedResultColumns.GetColumn(CString(("sector_" + n).c_str())).IsHidden());
            }
            EXPECT_EQ(timer, c.timerShown) << c.timelines;
            EXPECT_EQ(selected, c.selectedShown) << c.timelines;
            EXPECT_EQ(!d.selectedResultColumns.GetColumn(CString("theoreticalbest")).IsHidden(), c.theoretical)
                << c.timelines;
            // Showing and hiding changes a flag and does not add or remove columns, so positions
            // in the sets stay valid across calls.
            EXPECT_EQ(d.timerColumns.count, 48u);
            EXPECT_EQ(d.selectedResultColumns.count, 48u);
        }
}

TEST_F(CDatabasesColumnsTest, ConformingToASetKeepsOnlyItsColumns)
{
    CDatabases d;
    // The rows take their header from this set, and Append fits an incoming row to it.
    CRows rows(d.fixedStartingOrderColumns);
    // Starts empty and gets its cells by name, deliberately in another order than the header and
    // with one name the header does not have.
    CRow row;
    row["surname"] = CVariant(CString("Berg"));
    row["unknown"] = CVariant(CString("x"));
    row["grid"] = CVariant(4);
    rows.Append(row);
    // Fatal, because the checks below read rows.data[0].
    ASSERT_EQ(rows.count, 1u);
    // The stored row has the ten header columns in header order. "unknown" is dropped, and the
    // columns that were not supplied are present as well.
    EXPECT_EQ(ColumnNames(rows.data[0]), "grid,datasource,uid,number,firstname,surname,nationality,class,chassis,engine");
    EXPECT_EQ(rows.data[0].GetValue(0).toInt(), 4);
    // Values follow their names, not their positions: surname was set first and ends up at index
    // 5, while grid was set last and ends up at index 0.
    EXPECT_EQ(Str(rows.data[0].GetValue(5).toString()), "Berg");
}

} // namespace
