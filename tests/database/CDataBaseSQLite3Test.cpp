// The SQLite driver's connection, table cache, plain and bound statements,
// read back with Debian's sqlite3 CLI.

#include "common/database/CDataBaseSQLite3.h"
#include "common/database/CDataBaseQuery.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>

namespace
{

// Base of the tests that need an open database. GoogleTest builds a new object for each test, so
// the file, the table cache and any kept statements start empty every time.
class CDataBaseSQLite3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = temp.File("test.db");
        // A fatal failure here makes GoogleTest skip the test body, so the tests can take an open
        // connection for granted.
        ASSERT_TRUE(db.Connect("results", path.c_str(), "", ""));
    }

    // Plain form with the result rows thrown away, meant for schema changes and setup. On false
    // the reason is still in db.GetLastError().
    bool Run(const char* sql)
    {
        CRows rows;
        return db.Exec(CString(sql), rows);
    }

    // Runs sql with the names the statement object finds in it and the values given.
    bool RunBound(const CString& sql, const std::vector<std::pair<const char*, CVariant>>& values,
                  CRows& rows)
    {
        // Prepare has to come before Bind, and Bind before Exec. The query is a local object, so
        // its error text is copied to the fixture before it goes. That happens after successful
        // runs too, so error always belongs to the latest call.
        CDataBaseQuery query(&db, &rows);
        query.Prepare(sql);
        for (const auto& value : values)
            query.Bind(value.first, value.second);
        const bool ok = query.Exec();
        error = Str(query.GetError());
        return ok;
    }

    // Asks the driver for its cached names and does not read the file. The driver's order is kept,
    // so comparing with a list checks the order as well.
    std::vector<std::string> Tables()
    {
        std::vector<std::string> names;
        const CStringArray tables = db.GetTableNames();
        for (unsigned k = 0; k < tables.count; ++k)
            names.push_back(Str(tables[k]));
        return names;
    }

    // Members are destroyed in reverse order, so db goes before path and temp. Keep db below temp,
    // or the folder object would go while the connection still exists.
    CTempFolder temp;
    std::string path;
    std::string error;
    CDataBaseSQLite3 db;
};

TEST_F(CDataBaseSQLite3Test, ConnectCreatesAMissingFileWithNoTables)
{
    EXPECT_TRUE(db.IsConnected());
    // The file has to exist right after Connect, before any table is written to it.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(Tables().empty());
    EXPECT_EQ(Str(db.GetConnectionString()), path);
    EXPECT_EQ(Str(db.GetName()), "results");
    EXPECT_EQ(Str(db.GetDriverName()), "SQLite3");
    EXPECT_EQ(db.GetDriverType(), 2);
}

// Uses no fixture, as Connect itself is under test. The name is taken over before the path is
// checked, so it can be read even after the failure.
TEST(CDataBaseSQLite3Connect, EmptyPathKeepsTheNameAndFails)
{
    CDataBaseSQLite3 db;
    EXPECT_FALSE(db.Connect("events", "", "", ""));
    EXPECT_EQ(Str(db.GetName()), "events");
    EXPECT_EQ(Str(db.GetLastError()), "Connection string is empty");
    EXPECT_FALSE(db.IsConnected());
}

TEST(CDataBaseSQLite3Connect, AFolderCannotBeOpened)
{
    CTempFolder temp;
    CDataBaseSQLite3 db;
    EXPECT_FALSE(db.Connect("events", temp.Path().c_str(), "", ""));
    EXPECT_FALSE(db.IsConnected());
    EXPECT_FALSE(db.GetLastError().IsEmpty());
}

TEST(CDataBaseSQLite3Connect, AFileThatIsNoDatabaseLeavesNoConnection)
{
    CTempFolder temp;
    const std::string file = temp.File("text.db");
    // The temporary stream is flushed and closed at the end of this statement, so all 4096 bytes
    // are on disk before Connect opens the file. They hold no SQLite header.
    std::ofstream(file) << std::string(4096, 'x');
    CDataBaseSQLite3 db;
    // sqlite3_open alone does not look at the content, so Connect can only fail here because it
    // also reads from the file. The half-open connection must then be given up, and its path with
    // it.
    EXPECT_FALSE(db.Connect("events", file.c_str(), "", ""));
    EXPECT_FALSE(db.IsConnected());
    EXPECT_EQ(Str(db.GetLastError()), "file is not a database");
    EXPECT_TRUE(db.GetConnectionString().IsEmpty());
    // The file is left as it was.
    EXPECT_EQ(Cli(file, "PRAGMA integrity_check").find("ok"), std::string::npos);
}

TEST(CDataBaseSQLite3Connect, DisconnectWithoutConnectionIsFine)
{
    CDataBaseSQLite3 db;
    EXPECT_TRUE(db.Disconnect());
    EXPECT_FALSE(db.IsConnected());
}

TEST(CDataBaseSQLite3Connect, StatementsWithoutConnectionFail)
{
    CDataBaseSQLite3 db;
    CRows rows;
    EXPECT_FALSE(db.Exec(CString("SELECT 1"), rows));
    // This is the text sqlite3_errmsg gives for a null handle. No memory has run out; it just
    // means there is no connection.
    EXPECT_EQ(Str(db.GetLastError()), "out of memory");
    CAvlTree<CString, CVariant> values;
    EXPECT_FALSE(db.Exec(CString("SELECT 1"), CStringArray(), values, rows));
    EXPECT_EQ(Str(db.GetLastError()), "out of memory");
    EXPECT_EQ(rows.count, 0u);
}

// Disconnect clears the name and the path but leaves the table list, which can still be asked for.
// It is the next Connect that replaces the list.
TEST_F(CDataBaseSQLite3Test, DisconnectKeepsTheCache)
{
    ASSERT_TRUE(Run("CREATE TABLE a (x INTEGER)"));
    EXPECT_TRUE(db.Disconnect());
    EXPECT_TRUE(db.GetName().IsEmpty());
    EXPECT_TRUE(db.GetConnectionString().IsEmpty());
    EXPECT_EQ(Tables(), std::vector<std::string>{"a"});
}

TEST_F(CDataBaseSQLite3Test, ListsColumnsWithTheirTypeCodes)
{
    ASSERT_TRUE(Run("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(255), "
                    "photo BLOB, price NUMBER(9,2), at DATETIME, plain)"));
    CRow columns;
    ASSERT_TRUE(db.FindTableColumns("t", columns));
    // Fatal, because the loop below reads six columns by index.
    ASSERT_EQ(columns.count, 6u);
    // The declared type decides the code: NUMBER(9,2) shares 3 with BLOB, DATETIME shares 2 with
    // VARCHAR, and a column without a type gets 1 like INTEGER.
    const struct
    {
        const char* name;
        unsigned type;
    } expected[] = {{"id", 1}, {"name", 2}, {"photo", 3}, {"price", 3}, {"at", 2}, {"plain", 1}};
    for (unsigned k = 0; k < 6; ++k)
    {
        EXPECT_EQ(Str(columns.GetColumn(int(k)).GetName()), expected[k].name);
        EXPECT_EQ(Str(columns.GetColumn(int(k)).GetCaption()), expected[k].name);
        EXPECT_EQ(columns.GetColumn(int(k)).GetValue().GetType(), expected[k].type) << expected[k].name;
        EXPECT_EQ(columns.GetColumn(int(k)).GetAlignment(), 3);
    }
    // SQLite's own table of the AUTOINCREMENT key, whose columns have no declared type.
    CRow sequence;
    ASSERT_TRUE(db.FindTableColumns("sqlite_sequence", sequence));
    ASSERT_EQ(sequence.count, 2u);
    EXPECT_EQ(sequence.GetColumn(0).GetValue().GetType(), 1u);
}

TEST_F(CDataBaseSQLite3Test, ListsTablesWithAwkwardNames)
{
    // A doubled quote inside a quoted identifier stands for one, so the name is a b;c"d. Blank,
    // semicolon and quote would each break a column query that put the name in unquoted.
    ASSERT_TRUE(Run("CREATE TABLE \"a b;c\"\"d\" (x INTEGER, y TEXT)"));
    EXPECT_EQ(Tables(), std::vector<std::string>{"a b;c\"d"});
    CRow columns;
    ASSERT_TRUE(db.FindTableColumns("a b;c\"d", columns));
    EXPECT_EQ(columns.count, 2u);
}

TEST_F(CDataBaseSQLite3Test, PlainExecGivesTextValuesOfEveryStatement)
{
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("SELECT 1 AS a, 2.5 AS b; SELECT 'x' AS a"), rows));
    ASSERT_EQ(rows.count, 2u);
    // The plain form hands out text whatever the storage class, so the integer 1 arrives as "1"
    // and 2.5 as "2.5".
    EXPECT_EQ(rows.data[0]["a"].GetType(), unsigned(CVariant::constchararray));
    EXPECT_EQ(Str(rows.data[0]["a"].toString()), "1");
    EXPECT_EQ(Str(rows.data[0]["b"].toString()), "2.5");
    EXPECT_EQ(Str(rows.data[1]["a"].toString()), "x");
    // Results of as many columns with other names keep their own names.
    ASSERT_TRUE(db.Exec(CString("SELECT 'x' AS a; SELECT 'y' AS c; SELECT 'z' AS c"), rows));
    // Three rows and not five: the two rows of the call before are replaced, not added to.
    ASSERT_EQ(rows.count, 3u);
    for (unsigned i = 0; i < rows.count; ++i)
        EXPECT_EQ(rows.data[i].count, 1u);
    // All three results have one column, so a header reused on the column count alone would file
    // 'y' under a.
    EXPECT_EQ(rows.data[1].IndexOf(CString("a")), -1);
    EXPECT_EQ(Str(rows.data[1]["c"].toString()), "y");
    EXPECT_EQ(Str(rows.data[2]["c"].toString()), "z");
}

// A row holds one column per name, so the second a overwrites the first and the row has a single
// column with the value 2.
TEST_F(CDataBaseSQLite3Test, PlainExecKeepsTheLaterOfTwoEqualColumnNames)
{
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("SELECT 1 AS a, 2 AS a"), rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(rows.data[0].count, 1u);
    EXPECT_EQ(Str(rows.data[0]["a"].toString()), "2");
}

// A caller of the plain form can't tell NULL from empty text: both are text without a value. The
// bound form does tell NULL apart, by the type unknown.
TEST_F(CDataBaseSQLite3Test, PlainExecGivesNullAndEmptyTextAlike)
{
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("SELECT NULL AS a, '' AS b"), rows));
    ASSERT_EQ(rows.count, 1u);
    for (const char* name : {"a", "b"})
    {
        EXPECT_EQ(rows.data[0][name].GetType(), unsigned(CVariant::constchararray));
        EXPECT_FALSE(rows.data[0][name].HasValue());
    }
}

TEST_F(CDataBaseSQLite3Test, BlobsAreCutAtZeroInPlainFormAndWholeWhenBound)
{
    ASSERT_TRUE(Run("CREATE TABLE b (data BLOB); INSERT INTO b VALUES (x'41420043')"));
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("SELECT data FROM b"), rows));
    // The blob is the bytes 41 42 00 43. Plain results are zero-terminated strings, so only the
    // two bytes before the 00 arrive; the bound form below knows the length and gives all four.
    EXPECT_EQ(rows.data[0]["data"].GetPayload().count, 2u);
    ASSERT_TRUE(RunBound("SELECT data FROM b", {}, rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(rows.data[0]["data"].GetType(), unsigned(CVariant::bytearray));
    EXPECT_EQ(rows.data[0]["data"].GetPayload().count, 4u);
}

TEST_F(CDataBaseSQLite3Test, FailingPlainExecLeavesNoRows)
{
    CRows rows;
    // Fills rows first, so that the failing call has something to clear. The row of its own valid
    // first statement must not stay behind either.
    ASSERT_TRUE(db.Exec(CString("SELECT 1 AS a"), rows));
    EXPECT_FALSE(db.Exec(CString("SELECT 1; SELEKT 2"), rows));
    EXPECT_EQ(rows.count, 0u);
    EXPECT_NE(Str(db.GetLastError()).find("syntax error"), std::string::npos);
}

TEST_F(CDataBaseSQLite3Test, BoundValuesComeBackTypedByStorageClass)
{
    // Columns without a declared type have no affinity that would convert values, so each keeps
    // the storage class the UPDATE gives it.
    ASSERT_TRUE(Run("CREATE TABLE v (i, r, t, b, n)"));
    CRows rows;
    // Only makes a row to work on. What it holds does not matter, as the UPDATE sets all five
    // columns.
    ASSERT_TRUE(RunBound("INSERT INTO v VALUES (:i , :r , :t , :b , :n)", {}, rows));
    ASSERT_TRUE(Run("UPDATE v SET i = 42, r = 12.3456, t = 'text', b = x'0001', n = NULL"));
    ASSERT_TRUE(RunBound("SELECT * FROM v", {}, rows));
    ASSERT_EQ(rows.count, 1u);
    CRow& row = rows.data[0];
    EXPECT_EQ(row["i"].GetType(), unsigned(CVariant::number));
    EXPECT_EQ(row["i"].toInt64(), 42);
    EXPECT_EQ(row["r"].GetType(), unsigned(CVariant::double_));
    // toString rounds a double to two decimals, so 12.3456 reads as 12.35.
    EXPECT_EQ(Str(row["r"].toString()), "12.35");
    EXPECT_EQ(row["t"].GetType(), unsigned(CVariant::constchararray));
    EXPECT_EQ(Str(row["t"].toString()), "text");
    EXPECT_EQ(row["b"].GetType(), unsigned(CVariant::bytearray));
    EXPECT_EQ(row["b"].GetPayload().count, 2u);
    EXPECT_EQ(row["n"].GetType(), unsigned(CVariant::unknown));
    // SQLite's text for a finished statement, left here after a successful SELECT. A filled error
    // text is therefore no sign of failure; go by the returned bool.
    EXPECT_EQ(Str(db.GetLastError()), "no more rows available");
}

// A statement run again is kept compiled; what it gives must follow the file.
TEST_F(CDataBaseSQLite3Test, AStatementRunAgainFollowsTheSchemaAndItsNativeParameters)
{
    ASSERT_TRUE(Run("CREATE TABLE k (a, b)"));
    CRows rows;
    // Only :a is named; :native is SQLite's own parameter, which nobody binds.
    CStringArray names;
    names.Append(CString(":a"), 1);
    // The second pass runs the same text with a new value, so a kept statement has to take 1 in
    // place of the 0 bound before.
    for (int k = 0; k < 2; ++k)
    {
        CAvlTree<CString, CVariant> values;
        values[CString(":a")] = CVariant(k);
        ASSERT_TRUE(db.Exec(CString("INSERT INTO k (a, b) VALUES (:a , :native)"), names, values, rows));
    }
    ASSERT_TRUE(RunBound("SELECT * FROM k", {}, rows));
    ASSERT_EQ(rows.count, 2u);
    EXPECT_EQ(rows.data[0].count, 2u);
    // A column added, by this connection and by another one: the same text
    // gives the new column too.
    ASSERT_TRUE(Run("ALTER TABLE k ADD COLUMN c"));
    ASSERT_TRUE(RunBound("SELECT * FROM k", {}, rows));
    ASSERT_EQ(rows.count, 2u);
    EXPECT_EQ(rows.data[0].count, 3u);
    // This change comes from another process, so the driver sees no ALTER statement that could
    // tell it to drop what it has kept.
    ASSERT_EQ(Cli(path, "ALTER TABLE k ADD COLUMN d; INSERT INTO k (a, d) VALUES (7, 8)"), "");
    ASSERT_TRUE(RunBound("SELECT * FROM k", {}, rows));
    ASSERT_EQ(rows.count, 3u);
    // The column count has to be taken from the statement as it now runs. One remembered from the
    // run before would give 3 and lose d.
    EXPECT_EQ(rows.data[2].count, 4u);
    EXPECT_EQ(rows.data[2]["d"].toInt64(), 8);
    // The native parameter that nobody binds stayed NULL in every row.
    EXPECT_EQ(Cli(path, "SELECT a, typeof(b) FROM k ORDER BY rowid"), "0|null\n1|null\n7|null");
    // Dropped, then made again with other columns.
    ASSERT_TRUE(Run("DROP TABLE k"));
    // The same SELECT has worked three times by now. With its table gone it must fail, not answer
    // from the kept statement.
    EXPECT_FALSE(RunBound("SELECT * FROM k", {}, rows));
    EXPECT_NE(error.find("no such table: k"), std::string::npos);
    ASSERT_TRUE(Run("CREATE TABLE k (x)"));
    EXPECT_FALSE(RunBound("INSERT INTO k (a, b) VALUES (:a , :native)", {{":a", CVariant(1)}}, rows));
    EXPECT_NE(error.find("no column named a"), std::string::npos);
    // An empty result is a success: true with no rows.
    ASSERT_TRUE(RunBound("SELECT * FROM k", {}, rows));
    EXPECT_EQ(rows.count, 0u);
}

TEST_F(CDataBaseSQLite3Test, KeptStatementsGoWithTheConnection)
{
    ASSERT_TRUE(Run("CREATE TABLE k (a)"));
    CRows rows;
    ASSERT_TRUE(RunBound("INSERT INTO k (a) VALUES (:a)", {{":a", CVariant(1)}}, rows));
    ASSERT_TRUE(db.Disconnect());
    // The statement kept from the first insert must not run once the connection is gone. The check
    // of the first file at the end would show a 2 if it did.
    EXPECT_FALSE(RunBound("INSERT INTO k (a) VALUES (:a)", {{":a", CVariant(2)}}, rows));
    // Another file: the same text runs on it, not on the first file.
    const std::string other = temp.File("other.db");
    ASSERT_TRUE(db.Connect("results", other.c_str(), "", ""));
    ASSERT_TRUE(Run("CREATE TABLE k (a)"));
    ASSERT_TRUE(RunBound("INSERT INTO k (a) VALUES (:a)", {{":a", CVariant(3)}}, rows));
    // Each file holds only the value inserted while it was connected: 1 in the first, 3 in the
    // second, and 2 in neither.
    EXPECT_EQ(Cli(path, "SELECT group_concat(a) FROM k"), "1");
    EXPECT_EQ(Cli(other, "SELECT group_concat(a) FROM k"), "3");
}

// Empty text is bound as NULL, and in SQL a comparison with NULL is never true. So name = :a finds
// nothing, not even the row whose name was stored from the same empty text.
TEST_F(CDataBaseSQLite3Test, EmptyTextIsStoredAsNullAndMatchesNothing)
{
    ASSERT_TRUE(Run("CREATE TABLE e (name VARCHAR(255), club VARCHAR(255))"));
    CRows rows;
    ASSERT_TRUE(RunBound("INSERT INTO e VALUES (:a , :b)",
                         {{":a", CVariant(CString(""))}, {":b", CVariant(CString("Kart"))}}, rows));
    EXPECT_EQ(Cli(path, "SELECT typeof(name), typeof(club), club FROM e"), "null|text|Kart");
    ASSERT_TRUE(RunBound("SELECT * FROM e WHERE name = :a", {{":a", CVariant(CString(""))}}, rows));
    EXPECT_EQ(rows.count, 0u);
}

TEST_F(CDataBaseSQLite3Test, AMissingValueIsBoundAsZeroAndAddedToTheMap)
{
    ASSERT_TRUE(Run("CREATE TABLE z (a VARCHAR(10))"));
    CAvlTree<CString, CVariant> values;
    CStringArray names;
    names.Append(CString(":a"), 1);
    CRows rows;
    // The list names :a but the map has no entry for it. Exec binds zero and leaves a new number
    // entry in the caller's map, so the map can be larger after the call than before.
    ASSERT_TRUE(db.Exec(CString("INSERT INTO z VALUES (:a)"), names, values, rows));
    ASSERT_NE(values.Find(":a"), nullptr);
    EXPECT_EQ(values.Find(":a")->GetType(), unsigned(CVariant::number));
    EXPECT_EQ(Cli(path, "SELECT typeof(a), a FROM z"), "text|0");
}

TEST_F(CDataBaseSQLite3Test, NamesThatStartOtherNamesAreBoundApart)
{
    ASSERT_TRUE(Run("CREATE TABLE p (id VARCHAR(10), id2 VARCHAR(10))"));
    CRows rows;
    // Replacing the shorter name first as bare text would turn :query_id2 into ?2, another
    // parameter altogether. The values are also given in the opposite order to the places in the
    // text, so each must be bound by name and not by position.
    ASSERT_TRUE(RunBound("INSERT INTO p (id2,id) VALUES (:query_id2 , :query_id)",
                         {{":query_id", CVariant(CString("one"))}, {":query_id2", CVariant(CString("two"))}},
                         rows));
    EXPECT_EQ(Cli(path, "SELECT id, id2 FROM p"), "one|two");
    // The same name twice binds the same value at both places.
    ASSERT_TRUE(
        RunBound("SELECT * FROM p WHERE id = :x OR id2 = :x", {{":x", CVariant(CString("two"))}}, rows));
    // The row has id one and id2 two, so it matches only through the second :x. Binding just the
    // first place would find nothing.
    EXPECT_EQ(rows.count, 1u);
}

// With an empty name list the text goes to SQLite unchanged. There :native is a parameter without
// a value, which SQLite reads as NULL.
TEST_F(CDataBaseSQLite3Test, NoNamesRunsTheTextAndLeavesNativeParametersNull)
{
    CAvlTree<CString, CVariant> values;
    CRows rows;
    ASSERT_TRUE(db.Exec(CString("SELECT :native AS a, 3 AS b"), CStringArray(), values, rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_EQ(rows.data[0]["a"].GetType(), unsigned(CVariant::unknown));
    EXPECT_EQ(rows.data[0]["b"].toInt(), 3);
}

TEST_F(CDataBaseSQLite3Test, AColonInALiteralFailsBeforeTheStatementRuns)
{
    ASSERT_TRUE(Run("CREATE TABLE l (at VARCHAR(10), who VARCHAR(10))"));
    CRows rows;
    EXPECT_FALSE(RunBound("INSERT INTO l VALUES ('12:30' , :who)", {{":who", CVariant(CString("x"))}}, rows));
    // SQLite's text for binding past the last parameter. The colon in '12:30' counts as the start
    // of a name, but inside quotes there is no parameter to bind, so there are more names than
    // places.
    EXPECT_EQ(error, "column index out of range");
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM l"), "0");
}

TEST_F(CDataBaseSQLite3Test, AConstraintFailureLeavesTheRowsEmpty)
{
    ASSERT_TRUE(Run("CREATE TABLE u (k VARCHAR(10) UNIQUE); INSERT INTO u VALUES ('a')"));
    CRows rows;
    // Leaves one row in rows, so that the failing insert has to empty it.
    ASSERT_TRUE(RunBound("SELECT * FROM u", {}, rows));
    ASSERT_EQ(rows.count, 1u);
    EXPECT_FALSE(RunBound("INSERT INTO u VALUES (:k)", {{":k", CVariant(CString("a"))}}, rows));
    EXPECT_NE(error.find("UNIQUE constraint failed"), std::string::npos);
    EXPECT_EQ(rows.count, 0u);
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM u"), "1");
}

TEST_F(CDataBaseSQLite3Test, ACompileFailureLogsTheRewrittenText)
{
    CLogCapture log;
    CRows rows;
    EXPECT_FALSE(RunBound("SELECT * FROM missing WHERE a = :a", {{":a", CVariant(CString("1"))}}, rows));
    EXPECT_EQ(error, "no such table: missing");
    // The log shows the text handed to SQLite, with ? in place of :a. Search the log for that
    // form, not for the text the caller wrote.
    EXPECT_TRUE(CLogCapture::Contains("ERROR: SELECT * FROM missing WHERE a = ?"));
}

TEST_F(CDataBaseSQLite3Test, TextAndBlobValuesAreStoredAsTheirTypesSay)
{
    // Untyped columns keep exactly what was bound, which shows how the driver passes each kind of
    // value.
    ASSERT_TRUE(Run("CREATE TABLE s (a, b, c, d)"));
    CRows rows;
    ASSERT_TRUE(RunBound("INSERT INTO s VALUES (:a , :b , :c , :d)",
                         {{":a", CVariant(CString("Anna"))},
                          {":b", CVariant(7)},
                          {":c", CVariant(CByteArray("\x01\x02", 2))},
                          {":d", CVariant("raw")}},
                         rows));
    // The number 7 is bound as text, and a bare C string as a blob, unlike a CString. SQLite never
    // treats a blob as equal to text, so wrap text in CString when it is to be compared with a
    // text column.
    EXPECT_EQ(Cli(path, "SELECT typeof(a), typeof(b), typeof(c), hex(c), typeof(d), CAST(d AS TEXT) FROM s"),
              "text|text|blob|0102|blob|raw");
}

// The cache follows the schema after every statement of either form.
TEST_F(CDataBaseSQLite3Test, CacheFollowsCreateDropAndRename)
{
    // The odd mix of upper and lower case shows that the statement is recognised whatever its
    // case.
    ASSERT_TRUE(Run("create Table a (x INTEGER)"));
    EXPECT_EQ(Tables(), std::vector<std::string>{"a"});
    // A leading blank hides the statement from the cache.
    ASSERT_TRUE(Run(" CREATE TABLE hidden (x INTEGER)"));
    EXPECT_EQ(Tables(), std::vector<std::string>{"a"});
    ASSERT_TRUE(Run("ALTER TABLE a RENAME TO b"));
    // The rename makes the driver read the whole table list again, which is why hidden turns up
    // now as well.
    EXPECT_EQ(Tables(), (std::vector<std::string>{"b", "hidden"}));
    ASSERT_TRUE(Run("ALTER TABLE b ADD COLUMN c INTEGER"));
    CRow columns;
    ASSERT_TRUE(db.FindTableColumns("b", columns));
    // The file has two columns in b by now, but adding a column does not renew the cache, so it
    // still answers with x alone.
    EXPECT_EQ(columns.count, 1u);
    CRows rows;
    // Goes through the bound form, which has to renew the cache just as the plain one does.
    ASSERT_TRUE(RunBound("DROP TABLE b", {}, rows));
    EXPECT_EQ(Tables(), std::vector<std::string>{"hidden"});
    // Read again even when nothing is created.
    ASSERT_TRUE(Run("CREATE TABLE IF NOT EXISTS hidden (x INTEGER)"));
    ASSERT_TRUE(db.FindTableColumns("hidden", columns));
    EXPECT_EQ(columns.count, 1u);
}

TEST_F(CDataBaseSQLite3Test, TableNamesAreOrderedIgnoringCaseButFoundExactly)
{
    ASSERT_TRUE(Run("CREATE TABLE Results (x INTEGER); CREATE TABLE groups (x INTEGER); CREATE TABLE classes "
                    "(x INTEGER)"));
    ASSERT_TRUE(db.getTables());
    // By byte value the capital R would put Results first; ignoring case it comes last.
    EXPECT_EQ(Tables(), (std::vector<std::string>{"classes", "groups", "Results"}));
    CLogCapture log;
    // GetTableColumns answers a miss with an empty row and logs the table asked for, then the
    // known tables with their index. Look-up respects case, so results does not find Results.
    const CRow none = db.GetTableColumns("results");
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Table results not found?"));
    EXPECT_TRUE(CLogCapture::Contains("Table#0=classes"));
    EXPECT_TRUE(CLogCapture::Contains("Table#2=Results"));
    CRow columns;
    EXPECT_FALSE(db.FindTableColumns("results", columns));
    EXPECT_EQ(db.GetColumnNames("results").GetCount(), 0u);
    // Drops the messages of the misses above, or the last check would find their "not found".
    CLogCapture::ClearTexts();
    EXPECT_EQ(db.GetTableColumns("Results").count, 1u);
    EXPECT_FALSE(CLogCapture::Contains("not found"));
}

TEST_F(CDataBaseSQLite3Test, ATableReadRefusedByALockKeepsTheKnownTables)
{
    ASSERT_TRUE(Run("CREATE TABLE log (x INTEGER)"));
    // Another connection holds the file exclusively past the driver's busy wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // An exclusive lock keeps readers out too, so the read gives up when the busy wait is over.
    // The test takes at least that long.
    EXPECT_FALSE(db.getTables());
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The list must still be the old one: a failed read may not empty the cache.
    EXPECT_EQ(Tables(), std::vector<std::string>{"log"});
    CRow columns;
    EXPECT_TRUE(db.FindTableColumns("log", columns));
    EXPECT_EQ(columns.count, 1u);
}

TEST_F(CDataBaseSQLite3Test, ConnectingToAnotherFileForgetsTheFormerTables)
{
    ASSERT_TRUE(Run("CREATE TABLE a (x INTEGER)"));
    // Connects again with no Disconnect in between. The new file is empty, so any name left would
    // come from the first one.
    ASSERT_TRUE(db.Connect("results", temp.File("other.db").c_str(), "", ""));
    EXPECT_TRUE(Tables().empty());
}

TEST_F(CDataBaseSQLite3Test, ALockHeldElsewhereIsWaitedFor)
{
    ASSERT_TRUE(Run("CREATE TABLE w (x INTEGER)"));
    // Another connection holds the write lock for a second. It waits for the lock itself, so that
    // a probe below that holds it for a moment does not make it give up.
    const std::string command =
        "(echo '.timeout 5000'; echo 'BEGIN IMMEDIATE; INSERT INTO w VALUES (1);'; sleep 1; echo 'COMMIT;') | "
        "sqlite3 " + ShellQuote(path) + " &";
    // The trailing & makes the shell return at once, so 0 only says that it started, not that the
    // lock is already held.
    ASSERT_EQ(system(command.c_str()), 0);
    // Until it holds its lock, a write of the CLI (which does not wait) succeeds.
    bool locked = false;
    for (int k = 0; k < 1000 && !locked; ++k)
    {
        // BEGIN IMMEDIATE asks for the write lock and reports "locked" once the other process has
        // it. The ROLLBACK gives it back unused, so a probe that comes too early changes nothing.
        locked = Cli(path, "BEGIN IMMEDIATE; ROLLBACK").find("locked") != std::string::npos;
        if (!locked)
            usleep(5000);
    }
    ASSERT_TRUE(locked);
    CRows rows;
    // Has to sit out what is left of the holder's second; without a busy wait it would fail at
    // once.
    ASSERT_TRUE(RunBound("INSERT INTO w VALUES (:x)", {{":x", CVariant(2)}}, rows)) << error;
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM w"), "2");
}

// Debian's python3 holds a read transaction on the file for 20 ms. It prints when it holds
// the lock, then the monotonic clock (in ns, the clock steady_clock reads) before and after
// its COMMIT, the moments between which the lock went.
const char* const kReadLockHolder = "import sqlite3, sys, time\n"
                                    "con = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                    "con.execute('BEGIN')\n"
                                    "con.execute('SELECT count(*) FROM w').fetchall()\n"
                                    "print('locked', flush=True)\n"
                                    "time.sleep(0.02)\n"
                                    "before = time.monotonic_ns()\n"
                                    "con.execute('COMMIT')\n"
                                    "print(before, time.monotonic_ns(), flush=True)\n";

// Nanoseconds as a plain integer, so the values compare directly with those the script prints.
long long MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A reader's shared lock lets a writer prepare its change but not commit it, so the insert can
// finish only after the script's COMMIT. The test measures how soon after that it does.
TEST_F(CDataBaseSQLite3Test, AShortReadLockElsewhereDelaysAnInsertByMilliseconds)
{
    ASSERT_TRUE(Run("CREATE TABLE w (x INTEGER)"));
    const std::string script = temp.File("hold.py");
    std::ofstream(script) << kReadLockHolder;
    int inserted = 0;
    // The insert must meet the lock; on a machine so busy that it starts only after the lock
    // went, the try says nothing and is made again.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        FILE* holder =
            popen(("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(path)).c_str(), "r");
        ASSERT_NE(holder, nullptr);
        char line[256] = {0};
        // Blocks until the script reports its lock, so start is taken after the lock began.
        ASSERT_NE(fgets(line, sizeof line, holder), nullptr);
        ASSERT_EQ(std::string(line), "locked\n");
        const long long start = MonotonicNs();
        CRows rows;
        const bool ok = RunBound("INSERT INTO w VALUES (:x)", {{":x", CVariant(attempt)}}, rows);
        const long long end = MonotonicNs();
        // Counts tries that are made again too, as their rows stay in the table.
        ++inserted;
        long long before = 0, after = 0;
        const bool read = fgets(line, sizeof line, holder) && sscanf(line, "%lld %lld", &before, &after) == 2;
        // Waits for the script to end. It comes before the checks because a failing ASSERT returns
        // and would leave the pipe open.
        pclose(holder);
        ASSERT_TRUE(ok) << error;
        ASSERT_TRUE(read);
        // Only a start earlier than before proves that the insert began under the lock.
        if (start >= before)
            continue;
        // It waited for the lock, and came within a few polls of its end; a busy handler
        // that sleeps in whole seconds comes a second later.
        EXPECT_GE(end, before);
        EXPECT_LT(end - after, 500LL * 1000 * 1000) << (end - after) / 1000000 << " ms after the lock went";
        // Each try adds one row: if the third is the first to meet the lock, the table holds 3.
        EXPECT_EQ(Cli(path, "SELECT count(*) FROM w"), std::to_string(inserted));
        return;
    }
    FAIL() << "no insert met the other process's lock";
}

} // namespace

// SQLite's built-in LIKE folds only ASCII letters, so these cases need the connection to bring its
// own LIKE.
TEST_F(CDataBaseSQLite3Test, LikeFoldsTheCaseOfEveryAlphabet)
{
    ASSERT_TRUE(Run("CREATE TABLE people (name TEXT)"));
    // The NULL name must show up in no result, not even under NOT LIKE, since NULL LIKE anything
    // is NULL.
    ASSERT_TRUE(Run("INSERT INTO people VALUES ('Łukasz Żółć'), ('Jürgen Müßiggang'), ('Иванов Пётр'), "
                    "('Παπαδόπουλος'), ('Anna_Berg'), ('50% off'), (NULL)"));
    struct SCase
    {
        const char* where;
        const char* names; // joined by "|", in rowid order
    };
    // Beyond plain case folding, the patterns check that _ stands for one character and not one
    // byte, that a capital sigma matches the final form ς, that ẞ matches ß, and that ESCAPE makes
    // % and _ literal. Only case is folded: Lukasz does not find Łukasz.
    const SCase cases[] = {
        {"name LIKE 'ŁUKASZ%'", "Łukasz Żółć"},
        {"name LIKE '%żÓŁć'", "Łukasz Żółć"},
        {"name LIKE 'łukasz_żółć'", "Łukasz Żółć"},
        {"name LIKE 'JÜRGEN%'", "Jürgen Müßiggang"},
        {"name LIKE '%MÜẞIG%'", "Jürgen Müßiggang"},
        {"name LIKE 'иванов%'", "Иванов Пётр"},
        {"name LIKE '%ПЁТР'", "Иванов Пётр"},
        {"name LIKE 'ΠΑΠΑΔΌΠΟΥΛΟΣ'", "Παπαδόπουλος"},
        {"name LIKE 'παπα%'", "Παπαδόπουλος"},
        {"name LIKE 'anna%berg'", "Anna_Berg"},
        {"name LIKE 'anna!_%' ESCAPE '!'", "Anna_Berg"},
        {"name LIKE '%!%%' ESCAPE '!'", "50% off"},
        {"name LIKE '%a%a%'", "Anna_Berg"},
        {"name LIKE '_'", ""},
        {"name LIKE 'Lukasz%'", ""},
        {"name NOT LIKE '%a%'", "Иванов Пётр|Παπαδόπουλος|50% off"},
    };
    for (const SCase& c : cases)
    {
        CRows rows;
        ASSERT_TRUE(db.Exec(
            CString("SELECT name FROM people WHERE ") + CString(c.where) + CString(" ORDER BY rowid"), rows))
            << c.where;
        std::string names;
        for (unsigned i = 0; i < rows.count; ++i)
            names += (i ? "|" : "") + Str(rows.data[i]["name"].toString());
        // Comparing the joined names catches missing, extra and misplaced rows at once; an empty
        // string stands for no match.
        EXPECT_EQ(c.names, names) << c.where;
    }
}
