// The table helper: tables created, checked and rebuilt from definitions, and
// statements built from rows with every value bound, read back with the
// sqlite3 CLI.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/base/CDateTime.h"
#include "tests/base/LogCapture.h"
#include "tests/base/ZoneScope.h"
#include "tests/database/PythonKit.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <sstream>

namespace
{

// uid (auto-increment key), name, club, laps (number), paid (boolean), photo (bytes).
CRow Definitions()
{
    CRow columns;
    columns.Append("uid", CVariant::number);
    // Column 0 is uid because it was appended first. The flag makes it the primary key, and the
    // helper then leaves it out of what it writes.
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append("name", CVariant::string);
    columns.Append("club", CVariant::string);
    columns.Append("laps", CVariant::number);
    columns.Append("paid", CVariant::boolean);
    columns.Append("photo", CVariant::bytearray);
    return columns;
}

// Fixture with an open database in a fresh file. The helper's constructor already checks its
// table, so tests that need an older form of "drivers" prepare the file before they call Helper.
class CDataBaseHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = temp.File("event.db");
        ASSERT_TRUE(db.Connect("results", path.c_str(), "", ""));
    }

    // Building the helper creates or rebuilds "drivers" at once because the database is open. The
    // constructor returns no result, so a test that cares about failure calls Init again.
    std::unique_ptr<CDataBaseHelper> Helper(const CRow& columns = Definitions())
    {
        return std::unique_ptr<CDataBaseHelper>(new CDataBaseHelper(&db, "drivers", columns));
    }

    // Leaves out uid, paid and photo; tests add those they need.
    CRow Driver(const char* name, const char* club, int laps)
    {
        CRow row;
        row["name"] = CVariant(CString(name));
        row["club"] = CVariant(CString(club));
        row["laps"] = CVariant(laps);
        return row;
    }

    CTempFolder temp;
    std::string path;
    // Declared after temp and so destroyed before it: the connection is gone before the folder
    // that holds its file.
    CDataBaseSQLite3 db;
};

TEST(CDataBaseHelperInit, DoesNothingWhileTheDatabaseIsClosed)
{
    CDataBaseSQLite3 db;
    // Started before the helper is built, so that it covers the constructor's check as well as the
    // call to Init.
    CLogCapture log;
    CDataBaseHelper helper(&db, "drivers", Definitions());
    EXPECT_TRUE(helper.Init());
    EXPECT_FALSE(CLogCapture::Contains("Init"));
}

TEST_F(CDataBaseHelperTest, CreatesTheTableAsDefined)
{
    CLogCapture log;
    auto helper = Helper();
    EXPECT_TRUE(CLogCapture::Contains("Adding table 'drivers'"));
    // Shows how types map to SQL: number and boolean become INTEGER, string VARCHAR(255) and
    // bytearray BLOB. The last figure is 1 for the primary key.
    EXPECT_EQ(Cli(path, "SELECT name, type, pk FROM pragma_table_info('drivers')"),
              "uid|INTEGER|1\nname|VARCHAR(255)|0\nclub|VARCHAR(255)|0\nlaps|INTEGER|0\npaid|INTEGER|"
              "0\nphoto|BLOB|0");
    EXPECT_NE(Cli(path, "SELECT sql FROM sqlite_master WHERE name='drivers'")
                  .find("uid INTEGER PRIMARY KEY AUTOINCREMENT"),
              std::string::npos);
    // A matching table is left alone, without a statement.
    CLogCapture::ClearTexts();
    EXPECT_TRUE(helper->Init());
    EXPECT_TRUE(CLogCapture::Contains("Check fields of 'drivers'"));
    EXPECT_FALSE(CLogCapture::Contains("execSql"));
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
}

TEST_F(CDataBaseHelperTest, EmptyDefinitionsCreateNothing)
{
    // A helper without columns has nothing to compare or create, and Init reports success.
    CDataBaseHelper helper(&db, "nothing", CRow());
    EXPECT_TRUE(helper.Init());
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(CDataBaseHelperTest, RebuildPutsColumnsInTheDefinedOrderAndKeepsRows)
{
    // The old table differs in three ways: name stands before uid, extra is not in the
    // definitions, and laps is missing.
    ASSERT_EQ(
        Cli(path,
            "CREATE TABLE drivers (name VARCHAR(255), uid INTEGER PRIMARY KEY AUTOINCREMENT, extra TEXT, "
            "club VARCHAR(255), paid INTEGER, photo BLOB);"
            "INSERT INTO drivers (name, uid, extra, club) VALUES ('Anna', 3, 'gone', 'KC'), ('Ben', 7, "
            "'gone', 'RT')"),
        "");
    // The sqlite3 command line changed the file behind this connection's back, so the cached table
    // structure has to be read again before the helper compares it with the definitions.
    ASSERT_TRUE(db.getTables());
    CLogCapture log;
    auto helper = Helper();
    EXPECT_TRUE(CLogCapture::Contains("Adding missing field: laps, type=INTEGER"));
    EXPECT_EQ(Cli(path, "SELECT group_concat(name, ',') FROM pragma_table_info('drivers')"),
              "uid,name,club,laps,paid,photo");
    // Every row kept, the new integer column holds 0, the column the definitions lack is gone.
    EXPECT_EQ(Cli(path, "SELECT uid, name, club, laps FROM drivers ORDER BY uid"), "3|Anna|KC|0\n7|Ben|RT|0");
    // The rebuild must not leave a table named "temp" behind.
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM sqlite_master WHERE name='temp'"), "0");
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
    // The cache has to follow the rebuild, since inserts compare its column count with the
    // definitions.
    EXPECT_EQ(db.GetColumnNames("drivers").GetCount(), 6u);
}

TEST_F(CDataBaseHelperTest, ReportsTheFirstMismatchingField)
{
    ASSERT_EQ(Cli(path, "CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, club VARCHAR(255), "
                        "name VARCHAR(255), laps INTEGER, paid INTEGER, photo BLOB)"),
              "");
    ASSERT_TRUE(db.getTables());
    CLogCapture log;
    auto helper = Helper();
    // Positions count from 0: uid matches at 0, then the definitions have name at 1 where the
    // table has club. No column is missing here, so the order alone is enough to cause a rebuild.
    EXPECT_TRUE(CLogCapture::Contains("Field 1 mismatch: name"));
    EXPECT_EQ(Cli(path, "SELECT group_concat(name, ',') FROM pragma_table_info('drivers')"),
              "uid,name,club,laps,paid,photo");
}

TEST_F(CDataBaseHelperTest, AMissingTextColumnIsAddedEmpty)
{
    ASSERT_EQ(Cli(path,
                  "CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(255), "
                  "laps INTEGER, paid INTEGER, photo BLOB); INSERT INTO drivers (name) VALUES ('Anna')"),
              "");
    ASSERT_TRUE(db.getTables());
    auto helper = Helper();
    // An added text column holds NULL in the old rows, whereas an added number column holds 0.
    EXPECT_EQ(Cli(path, "SELECT name, typeof(club) FROM drivers"), "Anna|null");
}

TEST_F(CDataBaseHelperTest, AFailedRebuildLeavesTheOldTable)
{
    // Two rows share the value that is to become the unique key: the copy fails.
    ASSERT_EQ(Cli(path, "CREATE TABLE drivers (uid INTEGER, name VARCHAR(255));"
                        "INSERT INTO drivers VALUES (1, 'Anna'), (1, 'Ben')"),
              "");
    ASSERT_TRUE(db.getTables());
    auto helper = Helper();
    // The constructor has already tried the rebuild and failed without a result to show for it.
    // This second attempt meets the same duplicate key and returns false.
    EXPECT_FALSE(helper->Init());
    EXPECT_EQ(Cli(path, "SELECT group_concat(name, ',') FROM pragma_table_info('drivers')"), "uid,name");
    EXPECT_EQ(Cli(path, "SELECT uid, name FROM drivers ORDER BY name"), "1|Anna\n1|Ben");
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM sqlite_master WHERE name='temp'"), "0");
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
    // The cache was read again after the rollback.
    EXPECT_EQ(db.GetColumnNames("drivers").GetCount(), 2u);
    // The list of tables comes from the cache too, and must not keep a name that the rollback
    // removed.
    CStringArray tables = db.GetTableNames();
    for (unsigned k = 0; k < tables.count; ++k)
        EXPECT_NE(Str(tables[k]), "temp");
}

TEST_F(CDataBaseHelperTest, InsertBindsEveryValueAsTextAndReadsTheKey)
{
    auto helper = Helper();
    CRow row = Driver("Anna", "KC", 12);
    // A number for a BLOB column. Values are bound as text, and SQLite converts text that looks
    // like a number for an INTEGER column but not for a BLOB one, so this 5 stays text while laps
    // becomes an integer.
    row["photo"] = CVariant(5);
    row["uid"] = CVariant(99); // an auto-increment key is never written
    ASSERT_TRUE(helper->Insert(row));
    EXPECT_EQ(helper->GetLastInsertId(), 1);
    // An empty text is stored as NULL, which the second line of the expected output shows for
    // club.
    CRow second = Driver("Ben", "", 3);
    ASSERT_TRUE(helper->Insert(second));
    EXPECT_EQ(helper->GetLastInsertId(), 2);
    EXPECT_EQ(Cli(path, "SELECT uid, typeof(name), typeof(club), typeof(laps), typeof(paid), typeof(photo), "
                        "photo FROM drivers"),
              "1|text|text|integer|null|text|5\n2|text|null|integer|null|null|");
    EXPECT_EQ(Cli(path, "PRAGMA integrity_check"), "ok");
}

TEST_F(CDataBaseHelperTest, ValuesNeverChangeTheStatement)
{
    auto helper = Helper();
    // Quotes, a semicolon and a comment mark in a value must come back unchanged, as the value is
    // bound and does not become part of the SQL text.
    CRow row = Driver("x'); DROP TABLE drivers; --", "a\"b", 1);
    ASSERT_TRUE(helper->Insert(row));
    EXPECT_EQ(Cli(path, "SELECT name, club FROM drivers"), "x'); DROP TABLE drivers; --|a\"b");
    CRows result;
    CRow filter;
    // The same text as a condition: it has to find its one row, so values are bound in the WHERE
    // part as well.
    filter["name"] = CVariant(CString("x'); DROP TABLE drivers; --"));
    ASSERT_TRUE(helper->Select(filter, result, "AND"));
    EXPECT_EQ(result.count, 1u);
}

TEST_F(CDataBaseHelperTest, RefusesColumnsAndJoinersItDoesNotDefine)
{
    auto helper = Helper();
    CRow row = Driver("Anna", "KC", 1);
    ASSERT_TRUE(helper->Insert(row));
    CLogCapture log;
    CRows result;
    // Puts a row into the result beforehand, so that the count of 0 below shows that a refused
    // Select empties it.
    result.AppendCopy(row);
    CRow bad;
    // Column names cannot be bound and go into the statement as text, so a name must match a
    // defined column exactly. This one would turn the condition into one that holds for each row.
    bad["name = name OR 1"] = CVariant(CString("1"));
    EXPECT_FALSE(helper->Select(bad, result, "AND"));
    EXPECT_EQ(result.count, 0u);
    EXPECT_TRUE(CLogCapture::Contains("is not a column of drivers"));

    CRow filter;
    filter["name"] = CVariant(CString("Anna"));
    filter["club"] = CVariant(CString("KC"));
    // The joiner is statement text as well. Here it would stand between two conditions and make
    // the whole WHERE true.
    EXPECT_FALSE(helper->Select(filter, result, "OR 1=1 OR"));
    EXPECT_TRUE(CLogCapture::Contains("Joiner 'OR 1=1 OR' refused"));
    CStringArray names;
    // The list of columns to select goes through the same check as the filter's names.
    names.Append(CString("name, (SELECT 1)"), 1);
    EXPECT_FALSE(helper->Select(names, filter, result, "AND", false));

    CRow values;
    // Update has two places for names: first a bad one among the values to set, and Delete below
    // gets one in its key.
    values["club; DROP TABLE drivers"] = CVariant(CString("x"));
    CRow key;
    key["name"] = CVariant(CString("Anna"));
    EXPECT_FALSE(helper->Update(key, values, false));
    CRow badKey;
    badKey["1=1 OR name"] = CVariant(CString("x"));
    EXPECT_FALSE(helper->Delete(badKey));
    EXPECT_EQ(Cli(path, "SELECT name, club FROM drivers"), "Anna|KC");
    // The word joiners pass, in any letter case.
    EXPECT_TRUE(helper->Select(filter, result, "or"));
    EXPECT_EQ(result.count, 1u);
}

TEST_F(CDataBaseHelperTest, RefusesSuffixesThatAreNotLettersDigitsOrHash)
{
    auto helper = Helper();
    CRow anna = Driver("Anna", "KC", 1);
    CRow ben = Driver("Ben", "RT", 2);
    ASSERT_TRUE(helper->Insert(anna));
    ASSERT_TRUE(helper->Insert(ben));
    // Each name starts with the valid column "name" before the "#", so checking the column alone
    // would let it through. The suffix needs a check of its own because it becomes part of the
    // placeholder's name.
    const char* const names[] = {
        "name#) OR (1=1", "name#) UNION SELECT 1,name,sql,1,1,1 FROM sqlite_master --",
        "name#1 OR 1",    "name#_1",
        "name#1;",        "name#-",
        "name# ",         "name#\xc3\xa9",
    };
    for (const char* name : names)
    {
        CLogCapture log;
        CRows result;
        CRow filter;
        // No driver is called Nobody, so a row found or changed could come about through the
        // suffix alone.
        filter[name] = CVariant(CString("Nobody"));
        EXPECT_FALSE(helper->Select(filter, result, "AND")) << name;
        EXPECT_EQ(result.count, 0u) << name;
        EXPECT_TRUE(CLogCapture::Contains("refused")) << name;

        CRow key;
        key[name] = CVariant(CString("Nobody"));
        CRow values;
        values["club"] = CVariant(CString("XX"));
        EXPECT_FALSE(helper->Update(key, values, false)) << name;
        // The same name on the SET side, with a key that does match a row, so that the refusal
        // must come from the values.
        CRow setKey;
        setKey["name"] = CVariant(CString("Anna"));
        CRow setValues;
        setValues[name] = CVariant(CString("x"));
        EXPECT_FALSE(helper->Update(setKey, setValues, false)) << name;
        EXPECT_FALSE(helper->Delete(key)) << name;
    }
    EXPECT_EQ(Cli(path, "SELECT name, club FROM drivers ORDER BY uid"), "Anna|KC\nBen|RT");
    // Letters, digits and "#" pass, each a condition of its own on the column.
    CRows result;
    CRow two;
    // Both names stand for the column "name". The suffixes keep the two entries apart in the row,
    // and "OR" makes each condition find its own driver.
    two["name#1"] = CVariant(CString("Anna"));
    two["name#a#2"] = CVariant(CString("Ben"));
    ASSERT_TRUE(helper->Select(two, result, "OR"));
    EXPECT_EQ(result.count, 2u);
}

TEST_F(CDataBaseHelperTest, SelectFiltersByTheNonEmptyColumns)
{
    auto helper = Helper();
    for (auto* name : {"Anna", "Ben", "Bert"})
    {
        CRow row = Driver(name, "KC", 1);
        ASSERT_TRUE(helper->Insert(row));
    }
    CRows result;
    CRow all;
    // A column with an empty value makes no condition, so this filter selects every row.
    all["name"] = CVariant(CString(""));
    ASSERT_TRUE(helper->Select(all, result, "AND"));
    EXPECT_EQ(result.count, 3u);

    CRow like;
    // A text value is matched as a pattern: "%" stands for any ending, so Ben and Bert are found
    // and Anna is not.
    like["name"] = CVariant(CString("Be%"));
    ASSERT_TRUE(helper->Select(like, result, "AND"));
    EXPECT_EQ(result.count, 2u);

    CLogCapture log;
    CRow range;
    // Two conditions on one column need different suffixes. In the statement "uid#1" becomes the
    // column uid and the placeholder :query_uid_1; keys 1 and 3 give Anna and Bert.
    range["uid#1"] = CVariant(1);
    range["uid#2"] = CVariant(3);
    ASSERT_TRUE(helper->Select(range, result, "OR"));
    EXPECT_EQ(result.count, 2u);
    EXPECT_TRUE(
        CLogCapture::Contains("SELECT * from drivers WHERE (uid = :query_uid_1 OR uid = :query_uid_2)"));
    EXPECT_TRUE(CLogCapture::Contains("2 rows selected"));

    CStringArray names;
    names.Append(CString("club"), 1);
    CRow none;
    ASSERT_TRUE(helper->Select(names, none, result, "AND", true));
    // All three drivers have the club KC. With true as the last argument equal rows are folded
    // into one, so the count is 1 and not 3.
    EXPECT_EQ(result.count, 1u);
    EXPECT_TRUE(helper->GetLastError().IsEmpty());
}

TEST_F(CDataBaseHelperTest, UpdateLeavesEmptyValuesOutUnlessAsked)
{
    auto helper = Helper();
    CRow row = Driver("Anna", "KC", 4);
    row["paid"] = CVariant(1);
    // CVariant(1) is a number; the conversion makes it the boolean true, of the type the column is
    // defined with.
    row["paid"].Convert(CVariant::boolean);
    ASSERT_TRUE(helper->Insert(row));
    CRow key;
    key["uid"] = CVariant(1);
    CRow values;
    values["club"] = CVariant(CString("RT"));
    values["paid"] = CVariant(CVariant::boolean); // false: no bytes
    // An auto-increment key among the values is skipped, so the row keeps uid 1.
    values["uid"] = CVariant(50);
    ASSERT_TRUE(helper->Update(key, values, false));
    EXPECT_EQ(Cli(path, "SELECT uid, club, paid FROM drivers"), "1|RT|1");
    values["paid"] = CVariant(CVariant::boolean);
    // With true as the last argument empty values are written as well. A false boolean holds no
    // bytes, so paid goes from 1 to NULL; the call above left it alone.
    ASSERT_TRUE(helper->Update(key, values, true));
    EXPECT_EQ(Cli(path, "SELECT uid, club, typeof(paid) FROM drivers"), "1|RT|null");
}

TEST_F(CDataBaseHelperTest, StatementsWithoutConditionsOrItemsAreRejected)
{
    auto helper = Helper();
    CRow row = Driver("Anna", "KC", 4);
    ASSERT_TRUE(helper->Insert(row));
    CRow emptyKey;
    // An empty key value makes no condition. Without the refusal the DELETE would have no WHERE
    // and take every row.
    emptyKey["name"] = CVariant(CString(""));
    EXPECT_FALSE(helper->Delete(emptyKey));
    CRow key;
    key["uid"] = CVariant(1);
    CRow onlyKey;
    // The one value given is the auto-increment key, which is left out, so nothing remains to set
    // and Update fails.
    onlyKey["uid"] = CVariant(3);
    EXPECT_FALSE(helper->Update(key, onlyKey, false));
    EXPECT_FALSE(helper->GetLastError().IsEmpty());
    EXPECT_EQ(Cli(path, "SELECT uid, name FROM drivers"), "1|Anna");
    ASSERT_TRUE(helper->Delete(key));
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM drivers"), "0");
}

TEST_F(CDataBaseHelperTest, InsertIntoAnUnknownTableFailsBeforeAnyStatement)
{
    // Not connected, so the database knows no columns for "drivers": 0 against the 6 defined.
    CDataBaseSQLite3 closed;
    CLogCapture log;
    CDataBaseHelper helper(&closed, "drivers", Definitions());
    CRow row = Driver("Anna", "KC", 1);
    EXPECT_FALSE(helper.Insert(row));
    EXPECT_EQ(Str(helper.GetLastError()), "getPrepareString() failed");
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Table drivers column count 0 != 6"));
    // The log sets each defined column beside the table's column at the same position. The table's
    // name is empty here as it has none.
    EXPECT_TRUE(CLogCapture::Contains("5 => def.photo == table."));
}

TEST_F(CDataBaseHelperTest, InsertFollowsItsTableWhenItIsDroppedAndMadeAgain)
{
    auto helper = Helper();
    CRow anna = Driver("Anna", "KC", 1);
    ASSERT_TRUE(helper->Insert(anna));
    // Dropped through the connection itself, so the cache follows and the next Insert sees a table
    // with no columns.
    ASSERT_TRUE(helper->execSql("DROP TABLE drivers"));
    CRow ben = Driver("Ben", "KC", 2);
    {
        CLogCapture log;
        EXPECT_FALSE(helper->Insert(ben));
        EXPECT_EQ(Str(helper->GetLastError()), "getPrepareString() failed");
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Table drivers column count 0 != 6"));
    }
    // Made again with the same columns in another order: values still go to
    // their columns, and the keys start again.
    ASSERT_TRUE(
        helper->execSql("CREATE TABLE drivers (photo BLOB, laps INTEGER, paid INTEGER, club TEXT, name TEXT, "
                        "uid INTEGER PRIMARY KEY AUTOINCREMENT)"));
    // The same helper works again without Init, since the cached structure was refreshed by the
    // CREATE that went through execSql.
    ASSERT_TRUE(helper->Insert(ben));
    // Dropping the table also removed its counter in sqlite_sequence, so numbering starts again at
    // 1.
    EXPECT_EQ(helper->GetLastInsertId(), 1);
    // Changed by another connection behind the cache's back: the kept
    // statement is compiled again by SQLite.
    ASSERT_EQ(Cli(path, "DROP TABLE drivers; CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "name TEXT, club TEXT, laps INTEGER, paid INTEGER, photo BLOB)"),
              "");
    CRow carl = Driver("Carl", "RT", 3);
    ASSERT_TRUE(helper->Insert(carl));
    EXPECT_EQ(helper->GetLastInsertId(), 1);
    // Ben's row went with the dropped table. Carl's values are in the right columns although their
    // order in the table changed between the two inserts.
    EXPECT_EQ(Cli(path, "SELECT uid, name, club, laps FROM drivers"), "1|Carl|RT|3");
}

TEST_F(CDataBaseHelperTest, TheNewKeyIsTheRowsWithAndWithoutTheLog)
{
    auto helper = Helper();
    // Rounds 1 and 3 run with the log on and 0 and 2 without, so both ways of reading the key have
    // to give the same sequence 1, 2, 3, 4.
    for (int k = 0; k < 4; ++k)
    {
        // Every other insert with the log on: the key is then read with the
        // statement, which the log shows.
        std::unique_ptr<CLogCapture> log(k % 2 ? new CLogCapture : nullptr);
        CRow row = Driver("Anna", "KC", k);
        ASSERT_TRUE(helper->Insert(row));
        EXPECT_EQ(helper->GetLastInsertId(), k + 1);
        if (log)
            EXPECT_TRUE(CLogCapture::Contains("SELECT last_insert_rowid();"));
    }
    // Another table's insert in between moves the connection's last key on.
    ASSERT_TRUE(helper->execSql("CREATE TABLE other (n INTEGER PRIMARY KEY, x)"));
    // SQLite keeps the last key for the connection, not for a table, so it is 100 after this. The
    // next Insert must report its own row's key, 5.
    ASSERT_TRUE(helper->execSql("INSERT INTO other VALUES (100, 1)"));
    CRow row = Driver("Ben", "KC", 9);
    ASSERT_TRUE(helper->Insert(row));
    EXPECT_EQ(helper->GetLastInsertId(), 5);
    EXPECT_EQ(Cli(path, "SELECT max(uid) FROM drivers"), "5");
}

TEST_F(CDataBaseHelperTest, InsertGoesToTheFileTheConnectionHasOpenNow)
{
    auto helper = Helper();
    for (int k = 0; k < 3; ++k)
    {
        CRow row = Driver("Anna", "KC", k);
        ASSERT_TRUE(helper->Insert(row));
    }
    EXPECT_EQ(helper->GetLastInsertId(), 3);
    ASSERT_TRUE(db.Disconnect());
    CRow closed = Driver("Nobody", "KC", 0);
    // While the connection is closed an Insert fails and must not reach the first file, which the
    // last check confirms.
    EXPECT_FALSE(helper->Insert(closed));
    const std::string other = temp.File("other.db");
    ASSERT_TRUE(db.Connect("results", other.c_str(), "", ""));
    // The constructor made the table in the first file. The new file is empty, so Init has to run
    // again before the helper can insert there.
    ASSERT_TRUE(helper->Init());
    CRow ben = Driver("Ben", "RT", 9);
    ASSERT_TRUE(helper->Insert(ben));
    // The key comes from the new file's own numbering: 1, not 4.
    EXPECT_EQ(helper->GetLastInsertId(), 1);
    EXPECT_EQ(Cli(other, "SELECT uid, name, laps FROM drivers"), "1|Ben|9");
    EXPECT_EQ(Cli(path, "SELECT count(*), max(uid) FROM drivers"), "3|3");
}

TEST_F(CDataBaseHelperTest, ExecSqlLogsAFailure)
{
    // A helper given a database alone has no table or columns, which is enough for running plain
    // statements.
    CDataBaseHelper helper(&db);
    CLogCapture log;
    EXPECT_FALSE(helper.execSql("SELEKT"));
    EXPECT_TRUE(CLogCapture::Contains("SQL execution failed:"));
    EXPECT_NE(Str(helper.GetLastError()).find("syntax error"), std::string::npos);
    CRows rows;
    ASSERT_TRUE(helper.execSql("SELECT 5 AS five", rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(rows.data[0]["five"].toInt(), 5);
}

TEST_F(CDataBaseHelperTest, TransactionsCommitOrTakeEverythingBack)
{
    auto helper = Helper();
    {
        CDataBaseTransaction transaction(&db);
        ASSERT_TRUE(transaction.IsActive());
        for (int k = 0; k < 3; ++k)
        {
            CRow row = Driver("Kept", "KC", k);
            ASSERT_TRUE(helper->Insert(row));
        }
        EXPECT_TRUE(transaction.Commit());
        // After the commit the transaction is over, so leaving the scope has nothing to take back.
        EXPECT_FALSE(transaction.IsActive());
    }
    {
        CDataBaseTransaction transaction(&db);
        CRow row = Driver("Dropped", "KC", 1);
        ASSERT_TRUE(helper->Insert(row));
        // SQLite includes CREATE TABLE in a transaction, so the new table must vanish together
        // with the row.
        ASSERT_TRUE(helper->execSql("CREATE TABLE later (x INTEGER)"));
        // Leaving the scope without a commit takes it all back.
    }
    EXPECT_EQ(Cli(path, "SELECT name, count(*) FROM drivers GROUP BY name"), "Kept|3");
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM sqlite_master WHERE name='later'"), "0");
    // The cache may have learned of "later" when it was created, so the rollback has to correct
    // the list of names too, not just the file.
    CStringArray tables = db.GetTableNames();
    for (unsigned k = 0; k < tables.count; ++k)
        EXPECT_NE(Str(tables[k]), "later");
}

// Dates from 1900 to 2100, before 1970 too, against Python's calendar: a datetime column holds
// the epoch milliseconds and a date column the epoch seconds as SQL integers (negative before
// 1970), and both read back as the values written; a date before 1970 also finds its row.
TEST_F(CDataBaseHelperTest, DatesFrom1900To2100KeepTheirInstantInDateAndDatetimeColumns)
{
    // Fixes the time zone, so that the counts computed by Python and those stored here do not
    // depend on the machine's setting.
    ZoneScope zone("UTC0");
    struct
    {
        int year, month, day, hour, minute, second, millisecond;
    } const cases[] = {
        {1900, 1, 1, 0, 0, 0, 1},       {1901, 12, 13, 20, 45, 52, 0}, {1965, 6, 15, 12, 34, 56, 789},
        {1969, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},     {2024, 5, 1, 9, 5, 7, 42},
        {2038, 1, 19, 3, 14, 8, 0},      {2100, 12, 31, 23, 59, 59, 999},
    };
    std::string fields;
    for (const auto& c : cases)
    {
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d\n", c.year, c.month, c.day, c.hour, c.minute,
                      c.second, c.millisecond);
        fields += line;
    }
    // One Python run handles all the cases and answers with two numbers for each, milliseconds and
    // seconds, which the loop below reads in the same order.
    std::istringstream counts(RunPython("epoch_counts.py", fields));

    CRow columns;
    columns.Append("uid", CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append("at", CVariant::datetime);
    columns.Append("day", CVariant::date);
    CDataBaseHelper helper(&db, "dates", columns);
    std::vector<CRow> written;
    std::string stored;
    for (const auto& c : cases)
    {
        long long ms = 0, seconds = 0;
        ASSERT_TRUE(counts >> ms >> seconds);
        const CDateTime at(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, false);
        CRow row;
        // A time of day makes a datetime value; the epoch itself is a date alone.
        const bool hasTime = c.hour || c.minute || c.second || c.millisecond;
        // For the epoch itself the column is left out of the row altogether, so it is stored as
        // NULL and skipped in the comparison further down.
        if (hasTime)
            row["at"] = CVariant(at);
        row["day"] = CVariant(CDateTime(c.year, c.month, c.day, false));
        ASSERT_TRUE(helper.Insert(row));
        written.push_back(row);
        // Rounds down to midnight for negative counts too. For -1 second the remainder is -1, and
        // adding 86400 and taking the remainder again gives 86399, so the day is -1 - 86399 =
        // -86400, the start of 1969-12-31. A plain remainder would give 0, the wrong day.
        const long long dayCount = seconds - ((seconds % 86400) + 86400) % 86400;
        // An empty value is stored as NULL, and the epoch's date holds no bytes.
        stored += (hasTime ? "integer|" + std::to_string(ms) : std::string("null|")) + "|" +
                  (dayCount ? "integer|" + std::to_string(dayCount) : std::string("null|")) + "\n";
    }
    // Drops the line break after the last row, which the command line's answer comes without.
    stored.pop_back();
    EXPECT_EQ(Cli(path, "SELECT typeof(at), at, typeof(day), day FROM dates ORDER BY uid"), stored);

    // The result set is built from the definitions, since the types of the values read back are
    // compared below.
    CRows result(columns);
    CRow all;
    all["uid"] = CVariant(CString(""));
    ASSERT_TRUE(helper.Select(all, result, "AND"));
    // Fatal on a mismatch, because the loop uses the same index for the rows read and the rows
    // written.
    ASSERT_EQ(result.count, std::size(cases));
    for (unsigned k = 0; k < result.count; ++k)
    {
        CRow& row = result.data[k];
        SCOPED_TRACE(CString(written[k]["day"].toString()).c_str());
        for (const char* name : {"at", "day"})
        {
            // Looked up by IndexOf first, since the row of the epoch was written without an "at"
            // value.
            if (written[k].IndexOf(CString(name)) < 0)
                continue;
            // Type, value and text are compared separately: an equal text alone would not show
            // that the column came back as a date.
            EXPECT_EQ(row[name].GetType(), written[k][name].GetType()) << name;
            EXPECT_TRUE(row[name] == written[k][name]) << name;
            EXPECT_EQ(std::string(CString(row[name].toString()).c_str()),
                      std::string(CString(written[k][name].toString()).c_str()));
        }
    }

    CRow filter;
    // A date before 1970 is a negative number in the column, and a filter must turn it into the
    // same number to find the row. The "at" value then shows that it is the right one,
    // milliseconds included.
    filter["day"] = CVariant(CDateTime(1965, 6, 15, false));
    ASSERT_TRUE(helper.Select(filter, result, "AND"));
    ASSERT_EQ(result.count, 1u);
    EXPECT_EQ(std::string(CString(result.data[0]["at"].toString()).c_str()), "1965-06-15 12:34:56:789");
}

TEST(CDataBaseHelperNames, StripsTheSuffixAfterTheFirstCharacter)
{
    const struct
    {
        const char* name;
        // The search for "#" starts at the second character, so "#1" stays whole instead of
        // becoming an empty name. It stops at the first one found, so "a#b#c" gives "a".
        const char* base;
    } cases[] = {{"time#1", "time"}, {"time", "time"}, {"#1", "#1"}, {"a#b#c", "a"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Str(CDataBaseHelper::stripColumnSuffix(c.name)), c.base) << c.name;
}

} // namespace
