// The statement object: its parameter scan, its bound values and the error
// text it copies from the database.

#include "common/database/CDataBaseQuery.h"
#include "common/database/CDataBaseSQLite3.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Names(const CDataBaseQuery& query)
{
    std::vector<std::string> names;
    for (unsigned k = 0; k < query.GetNames().count; ++k)
        names.push_back(Str(query.GetNames()[k]));
    return names;
}

// A name starts at a colon and runs to the next blank or closing parenthesis. A comma doesn't end
// it and is left out, so "(:a,:b)" gives the single name ":a:b". Quotes don't hide a colon:
// '12:30' gives ":30'". A name used twice is listed twice.
TEST(CDataBaseQueryPrepare, FindsTheNamesAtTheEndsOfWords)
{
    const struct
    {
        const char* sql;
        std::vector<std::string> names;
    } cases[] = {
        {"UPDATE t SET a = :set_a , b = :set_b WHERE (uid = :_uid)", {":set_a", ":set_b", ":_uid"}},
        {"SELECT * FROM t WHERE (uid = :_uid) AND (name = :_name)", {":_uid", ":_name"}},
        {"VALUES (:a,:b)", {":a:b"}},
        {"SELECT 1", {}},
        {"a = :x OR b = :x", {":x", ":x"}},
        {"INSERT INTO t VALUES ('12:30' , :x)", {":30'", ":x"}},
        {"  \t:lead", {":lead"}},
    };
    for (const auto& c : cases)
    {
        // Prepare only scans the text, so a null database is enough here.
        CDataBaseQuery query(nullptr);
        query.Prepare(c.sql);
        EXPECT_EQ(Names(query), c.names) << c.sql;
        EXPECT_EQ(Str(query.GetSql()), c.sql);
    }
}

class CDataBaseQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.Connect("q", temp.File("q.db").c_str(), "", "")); }

    // Declared before db, so the connection is destroyed before the folder object that its file
    // lies in.
    CTempFolder temp;
    CDataBaseSQLite3 db;
};

TEST_F(CDataBaseQueryTest, ASecondPrepareForgetsNamesAndValues)
{
    CDataBaseQuery query(&db);
    query.Prepare("SELECT :a AS a");
    query.Bind(":a", CVariant(CString("first")));
    // The value bound to :a must not carry over to :b, although each is the first parameter of its
    // statement.
    query.Prepare("SELECT :b AS b");
    EXPECT_EQ(Names(query), std::vector<std::string>{":b"});
    ASSERT_TRUE(query.Exec());
    // Stops the test here if there is no row, since data[0] is read next.
    ASSERT_EQ(query.GetRows()->count, 1u);
    // :b was never bound: the number 0.
    EXPECT_EQ(Str(query.GetRows()->data[0]["b"].toString()), "0");
}

TEST_F(CDataBaseQueryTest, TheLaterOfTwoBindsWins)
{
    CDataBaseQuery query(&db);
    query.Prepare("SELECT :a AS a");
    query.Bind(":a", CVariant(CString("first")));
    query.Bind(":a", CVariant(CString("second")));
    ASSERT_TRUE(query.Exec());
    EXPECT_EQ(Str(query.GetRows()->data[0]["a"].toString()), "second");
}

TEST_F(CDataBaseQueryTest, FillsTheCallersRowsAndCopiesTheError)
{
    CRows rows;
    CDataBaseQuery query(&db, &rows);
    // Both statements run, and their rows collect in the one result: 1 + 1 = 2.
    ASSERT_TRUE(query.Exec(CString("SELECT 1 AS one; SELECT 2 AS one")));
    EXPECT_EQ(query.GetRows(), &rows);
    EXPECT_EQ(rows.count, 2u);
    EXPECT_TRUE(query.GetError().IsEmpty());
    // The failed run must also empty the two rows left by the previous one.
    EXPECT_FALSE(query.Exec(CString("SELECT * FROM nowhere")));
    EXPECT_EQ(Str(query.GetError()), "no such table: nowhere");
    EXPECT_EQ(rows.count, 0u);
}

} // namespace
