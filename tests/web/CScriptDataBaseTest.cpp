// The scripts' database functions on files of the system's schema, read back and counted with
// the sqlite3 CLI; hostile conditions, joiners, values and indexes refused or stored verbatim.

#include "common/database/CDataBaseContainer.h"
#include "common/database/CDatabases.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/database/CScriptDataBase.h"
#include "common/web/CWebSession.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs short script texts against a CScriptDataBase object and compares three things: the text the
// script wrote, the datasets left in the session, and the database file as the sqlite3 CLI sees
// it. SetUp opens two databases, seeds competitors and classes, and attaches the fixture's
// session, without which database() fails. Script functions find their input in variables such as
// POST.club and leave results in the session's datasets and variables. Tables of cases drive the
// parameterised suites for selecting, refusing, deleting and failing queries.
class CScriptDataBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        competitors = temp.File("competitors.db");
        results = temp.File("results.db");
        ASSERT_TRUE(CDatabases::OpenDatabase("competitors", competitors.c_str(), d.competitorDatabase));
        ASSERT_TRUE(CDatabases::OpenDatabase("results", results.c_str(), d.eventDatabase));
        // Rows get their uid in this order: Ann 1, Zoe 2, Bea 3, Ida 4, and the classes 1 to 3.
        // Later tests count on the next competitor being 5 and the next class being 4.
        ASSERT_EQ(Cli(competitors,
                      "INSERT INTO competitors(firstname,surname,class,club,comp_license,registered,briefing,"
                      "marketing) VALUES ('Ann','Smith','KZ2','Fast','L1',1,0,0),('Zoe','Jones','OK','Slow','L2',1,1,0),"
                      "('Bea','Smith','Mini','Fast','L3',0,0,1),('Ida','Berg','KZ2','Slow','L4',1,0,0);"
                      "INSERT INTO classes(name) VALUES ('KZ2'),('OK'),('Mini');"),
                  "");
        // The session belongs to the fixture, so a test can look into its datasets and variables
        // directly after a run.
        script.SetSession(&session);
    }

    SScriptRun Run(const std::string& text) { return RunText(script, text); }

    void SetVar(const char* name, const std::string& value) { SetVariable(script.GetVariables(), name, value); }

    // Null means that nothing is stored under the name, which the failure tests use to show that a
    // refused call left no dataset.
    CRows* Dataset(const char* name) { return session.datasets.Find(CString(name)); }

    // Three lines: the integrity result, the competitors and the classes. The seeded state is
    // "ok\n4\n3", so a dropped table or a stray row changes the text.
    std::string Intact()
    {
        return Cli(competitors, "PRAGMA integrity_check; SELECT count(*) FROM competitors; SELECT count(*) FROM classes;");
    }

    CTempFolder temp;
    std::string competitors;
    std::string results;
    CDatabases d;
    CWebSession session{CString("dbsession")};
    // Declared last, so it is destroyed before the session it was given and before the databases.
    CScriptDataBase script;
};

struct SSelectCase
{
    const char* name;
    // Starts with its own comma, because the text is pasted directly behind the second argument;
    // an empty string means no condition.
    const char* arguments; // after 'competitors','comp'
    const char* where;     // the same selection in SQL, for the CLI
};

// Conditions are joined with AND unless a word without an equals sign names another joiner. One
// percent sign turns all comparisons of the call into LIKE: 'surname=Sm%' with 'club=fast' finds
// Ann and Bea, since LIKE ignores the case of "Fast", while an equals comparison would find none.
// A "#1" suffix keeps two values for one column apart, so class KZ2 or OK gives Ann, Zoe and Ida.
// Without a suffix the later value wins: club=Fast, then club=Slow, selects Zoe and Ida.
const SSelectCase kSelects[] = {
    {"NoCondition", "", "1"},
    {"OneCondition", ",'firstname=Ann'", "firstname='Ann'"},
    {"TwoConditionsBothMatch", ",'surname=Smith','club=Fast'", "surname='Smith' AND club='Fast'"},
    {"JoinerOr", ",'surname=Smith','club=Slow','OR'", "surname='Smith' OR club='Slow'"},
    {"PercentMakesLike", ",'surname=Sm%'", "surname LIKE 'Sm%'"},
    {"PercentMakesEveryConditionLike", ",'surname=Sm%','club=fast'", "surname LIKE 'Sm%' AND club LIKE 'fast'"},
    {"SuffixesAskForSeveralValues", ",'class#1=KZ2','class#2=OK','OR'", "class='KZ2' OR class='OK'"},
    {"LaterValueReplacesEarlier", ",'club=Fast','club=Slow'", "club='Slow'"},
    {"LoneWordIsTheJoiner", ",'OR'", "1"},
    {"HostileValueIsBound", ",'surname=1) OR 1=1 --'", "surname='1) OR 1=1 --'"},
    {"QuotesInValueAreBound", ",\"surname=x' OR '1'='1\"", "surname='x'' OR ''1''=''1'"},
};

class CScriptDataBaseSelectTest : public CScriptDataBaseTest, public ::testing::WithParamInterface<SSelectCase>
{
};

TEST_P(CScriptDataBaseSelectTest, CountsWhatTheCliCounts)
{
    const SScriptRun run = Run(std::string("database('competitors','comp'") + GetParam().arguments + ")");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    const std::string expected = Cli(competitors, std::string("SELECT count(*) FROM competitors WHERE ") + GetParam().where);
    // database() writes the number of selected rows, so the script's output can be compared
    // directly with the CLI's count.
    EXPECT_EQ(run.out, expected);
    CRows* comp = Dataset("comp");
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(std::to_string(comp->GetCount()), expected);
    // The header is the table's definitions, also when nothing matched.
    EXPECT_EQ(comp->Header().GetCount(), 36u);
    // Column positions count from 0, so this is the fourth column.
    EXPECT_EQ(comp->Header().IndexOf(CString("comp_license")), 3);
}

INSTANTIATE_TEST_SUITE_P(Conditions, CScriptDataBaseSelectTest, ::testing::ValuesIn(kSelects),
                         [](const ::testing::TestParamInfo<SSelectCase>& info) { return std::string(info.param.name); });

TEST_F(CScriptDataBaseTest, SelectedRowsCarryTheStoredValues)
{
    const SScriptRun run = Run("database('competitors','comp','surname=Smith') column('comp',0,'firstname') "
                               "column('comp',1,'comp_license')");
    // 2 is the row count; row 0 is Ann and row 1 is Bea, whose licence is L3.
    EXPECT_EQ(run.out, "2AnnL3");
}

struct SRefusedCase
{
    const char* name;
    const char* arguments;
};

// Column names and joiners become part of the statement text and cannot be bound like values, so
// anything but a known column or joiner has to fail the call. A suffix does not help an unknown
// name: 'nosuch#1' is refused like 'nosuch'.
const SRefusedCase kRefused[] = {
    {"ColumnWithSql", ",'surname) OR 1=1 --=x'"},
    {"UnknownColumn", ",'nosuch=1'"},
    {"UnknownSuffixedColumn", ",'nosuch#1=1'"},
    {"JoinerWithSql", ",'surname=x','; DROP TABLE competitors'"},
    {"JoinerWithSqlAlone", ",'1=1) OR (1'"},
};

class CScriptDataBaseRefusedTest : public CScriptDataBaseTest, public ::testing::WithParamInterface<SRefusedCase>
{
};

TEST_P(CScriptDataBaseRefusedTest, FailsTheCallAndStoresNothing)
{
    const SScriptRun run = Run(std::string("database('competitors','comp'") + GetParam().arguments + ") 'after'");
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'database' failed"));
    // The failing call ends the script: neither a row count nor the 'after' behind it is written.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Dataset("comp"), nullptr);
    EXPECT_EQ(Intact(), "ok\n4\n3");
}

INSTANTIATE_TEST_SUITE_P(Hostile, CScriptDataBaseRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<SRefusedCase>& info) { return std::string(info.param.name); });

TEST_F(CScriptDataBaseTest, UnknownTableSucceedsAndStoresNothing)
{
    const SScriptRun run = Run("database('nosuch','comp') getMetadata('nosuch','meta') 'after'");
    EXPECT_TRUE(run.ok);
    // An unknown table is not an error, unlike an unknown column. Neither call writes anything, so
    // 'after' is the whole output.
    EXPECT_EQ(run.out, "after");
    EXPECT_EQ(Dataset("comp"), nullptr);
    EXPECT_EQ(Dataset("meta"), nullptr);
}

TEST_F(CScriptDataBaseTest, DatabaseWithOneArgumentFails)
{
    // A table name alone is not enough; the call also needs a name for the dataset.
    const SScriptRun run = Run("database('classes')");
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'database' failed"));
}

TEST_F(CScriptDataBaseTest, WithoutSessionTheCallFails)
{
    // This script object never gets SetSession, unlike the one in the fixture.
    CScriptDataBase alone;
    const SScriptRun run = RunText(alone, "database('classes','c') 'after'");
    // Two errors are reported: the cause, and the general message that names the failed function.
    EXPECT_TRUE(run.HasErrorContaining("No web session"));
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'database' failed"));
    EXPECT_EQ(run.out, "");
}

TEST_F(CScriptDataBaseTest, ValueWithQuotesAndNulsIsComparedVerbatim)
{
    // The length is given because the text has a NUL after its fourth character; built from the
    // bare literal, the string would end at "O'Br".
    SetVar("v", std::string("O'Br\0ien\"; DROP TABLE x; --", 27));
    const SScriptRun run = Run("database('competitors','comp','surname=' + $v)");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "0");
    EXPECT_EQ(Intact(), "ok\n4\n3");
}

TEST_F(CScriptDataBaseTest, InsertTakesThePostedFormAndNeverTheKey)
{
    // With no array named, databaseInsert reads the variables that start with "POST.". Names that
    // match no column are skipped, and so is the key, even though uid is a real column.
    SetVar("POST.uid", "999");
    SetVar("POST.firstname", "Eva");
    SetVar("POST.surname", "Lind");
    SetVar("POST.nosuch", "ignored");
    const SScriptRun run = Run("databaseInsert('competitors')");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    // The row gets the next free uid, 5, not the posted 999. The last field is the club, which was
    // not posted and prints as empty.
    EXPECT_EQ(Cli(competitors, "SELECT uid, firstname, surname, club FROM competitors WHERE surname='Lind'"), "5|Eva|Lind|");
    EXPECT_EQ(Cli(competitors, "SELECT count(*) FROM competitors WHERE uid=999"), "0");
    const CVariant* id = session.variables.Find(CString("lastInsertId"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(Str(id->toString()), "5");
}

TEST_F(CScriptDataBaseTest, InsertFromANamedArray)
{
    SetVar("form.name", "X30");
    // The second argument replaces POST as the prefix, so form.name fills the column name.
    const SScriptRun run = Run("databaseInsert('classes','form')");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(Cli(competitors, "SELECT uid, name FROM classes WHERE name='X30'"), "4|X30");
    EXPECT_EQ(Str(session.variables[CString("lastInsertId")].toString()), "4");
}

TEST_F(CScriptDataBaseTest, InsertWithoutMatchingFieldsInsertsNothingAndSucceeds)
{
    SetVar("POST.nosuch", "x");
    const SScriptRun run = Run("databaseInsert('classes') 'after'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "after");
    EXPECT_EQ(Cli(competitors, "SELECT count(*) FROM classes"), "3");
    // No row was inserted, so no lastInsertId may appear; a page could otherwise take it for the
    // id of a new row.
    EXPECT_EQ(session.variables.Find(CString("lastInsertId")), nullptr);
}

TEST_F(CScriptDataBaseTest, InsertIntoUnknownTableFails)
{
    SetVar("POST.name", "x");
    // Here an unknown table fails the call, while database() on an unknown table succeeds without
    // output.
    const SScriptRun run = Run("databaseInsert('nosuch')");
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'databaseInsert' failed"));
}

TEST_F(CScriptDataBaseTest, InsertStoresQuotesVerbatim)
{
    // The double quote, parenthesis and semicolon would end a value list and start a second
    // statement if the text were pasted into the SQL.
    const std::string hostile("O'Br\"); DROP TABLE classes; --");
    SetVar("POST.name", hostile);
    const SScriptRun run = Run("databaseInsert('classes')");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(Cli(competitors, "SELECT name FROM classes WHERE uid=4"), hostile);
    // Four classes now: the three seeded ones and the hostile name, stored as an ordinary value.
    EXPECT_EQ(Intact(), "ok\n4\n4");
}

TEST_F(CScriptDataBaseTest, UpdateWritesTheArrayIntoTheChosenRow)
{
    // The row is a position in the dataset, not a uid. The Smith dataset holds Ann at 0 and Bea at
    // 1, so row 1 updates Bea, whose uid is 3.
    SetVar("data.row", "1");
    SetVar("data.club", "Quick");
    const SScriptRun run = Run("database('competitors','comp','surname=Smith') databaseUpdate('competitors','comp','data')");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    EXPECT_EQ(Cli(competitors, "SELECT firstname, club FROM competitors ORDER BY uid"),
              "Ann|Fast\nZoe|Slow\nBea|Quick\nIda|Slow");
    // The dataset keeps the old values.
    EXPECT_EQ(RunText(script, "column('comp',1,'club')").out, "Fast");
}

TEST_F(CScriptDataBaseTest, UpdateWithoutRowVariableTakesTheFirstRowFromPost)
{
    SetVar("POST.club", "Quick");
    const SScriptRun run = Run("database('competitors','comp','surname=Smith') databaseUpdate('competitors','comp')");
    ASSERT_TRUE(run.ok);
    // The answer is Ann alone: a missing row variable counts as row 0, and Bea, the other Smith,
    // keeps her club.
    EXPECT_EQ(Cli(competitors, "SELECT firstname FROM competitors WHERE club='Quick'"), "Ann");
}

TEST_F(CScriptDataBaseTest, UpdateOfUnknownDatasetFailsAndLeavesAnEmptyOne)
{
    SetVar("POST.club", "Quick");
    const SScriptRun run = Run("databaseUpdate('competitors','nosuch')");
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'databaseUpdate' failed"));
    // Looking up the name creates the dataset, so it exists afterwards with no rows; row 0 is then
    // out of range and the update fails.
    ASSERT_NE(Dataset("nosuch"), nullptr);
    EXPECT_EQ(Dataset("nosuch")->GetCount(), 0u);
    EXPECT_EQ(Cli(competitors, "SELECT count(*) FROM competitors WHERE club='Quick'"), "0");
}

TEST_F(CScriptDataBaseTest, UpdateWithHugeRowIndexFails)
{
    // The value fits an unsigned 32-bit number but not a signed one, where it would wrap to
    // -294967296 and could slip past a check of the upper bound alone.
    SetVar("data.row", "4000000000");
    SetVar("data.club", "Quick");
    const SScriptRun run = Run("database('competitors','comp') databaseUpdate('competitors','comp','data')");
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'databaseUpdate' failed"));
    EXPECT_EQ(Cli(competitors, "SELECT count(*) FROM competitors WHERE club='Quick'"), "0");
}

struct SDeleteCase
{
    const char* name;
    const char* script;
    // Starts with the row count when the script calls database() first.
    const char* out;
    const char* left; // firstnames left, by uid
};

// Slow selects Zoe at 0 and Ida at 1, so index 1 deletes Ida, and a successful delete writes
// nothing after the count 2. Index 2 equals the count and is the first one out of range. For the
// unknown dataset the closing 0 comes from rowcount(), which accepts a name that does not exist.
const SDeleteCase kDeletes[] = {
    {"DeletesTheRowOfTheDataset", "database('competitors','comp','club=Slow') databaseDelete('competitors','comp',1)",
     "2", "Ann,Zoe,Bea"},
    {"IndexEqualToTheCount", "database('competitors','comp','club=Slow') databaseDelete('competitors','comp',2)",
     "2Dataset not defined or index out of range", "Ann,Zoe,Bea,Ida"},
    {"HugeIndex", "database('competitors','comp') databaseDelete('competitors','comp',4000000000)",
     "4Dataset not defined or index out of range", "Ann,Zoe,Bea,Ida"},
    {"UnknownDataset", "databaseDelete('competitors','nosuch',0) rowcount('nosuch')",
     "Dataset not defined or index out of range0", "Ann,Zoe,Bea,Ida"},
    {"UnknownTable", "databaseDelete('nosuch','comp',0)", "Table not found?", "Ann,Zoe,Bea,Ida"},
};

class CScriptDataBaseDeleteTest : public CScriptDataBaseTest, public ::testing::WithParamInterface<SDeleteCase>
{
};

TEST_P(CScriptDataBaseDeleteTest, WritesTheOutcome)
{
    const SScriptRun run = Run(GetParam().script);
    // A delete that cannot be done writes its message into the output and lets the script succeed,
    // unlike databaseUpdate, which fails the call.
    EXPECT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    EXPECT_EQ(run.out, GetParam().out);
    // The inner query sorts by uid before the names are joined, which gives the list a fixed order
    // to compare.
    EXPECT_EQ(Cli(competitors, "SELECT group_concat(firstname) FROM (SELECT firstname FROM competitors ORDER BY uid)"),
              GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Deletes, CScriptDataBaseDeleteTest, ::testing::ValuesIn(kDeletes),
                         [](const ::testing::TestParamInfo<SDeleteCase>& info) { return std::string(info.param.name); });

TEST_F(CScriptDataBaseTest, DeleteThatFailsWritesTheHelpersError)
{
    // A dataset from another table names columns the competitors table does not have.
    const SScriptRun run = Run("database('classes','c') databaseDelete('competitors','c',0)");
    EXPECT_TRUE(run.ok);
    // 3 is the number of classes selected; the text after it is the delete's message, written as
    // output and not raised as an error.
    EXPECT_EQ(run.out, "3getPrepareString() failed");
    EXPECT_EQ(Intact(), "ok\n4\n3");
}

TEST_F(CScriptDataBaseTest, MetadataIsOneRowOfTheDefinitions)
{
    const SScriptRun run = Run("getMetadata('classes','meta') rowcount('meta') getColumnType('meta',1,2) "
                               "column('meta','name')");
    ASSERT_TRUE(run.ok);
    // Reads as 2 from getMetadata, 1 from rowcount, then "name" from getColumnType for column 1,
    // and "Name", the value stored in the row under that column.
    EXPECT_EQ(run.out, "21nameName");
}

TEST_F(CScriptDataBaseTest, SortDatasetByPositions)
{
    // Position 10 is the first sort key and 9 the second. Berg and Jones come first, and the two
    // Smiths are then ordered Ann before Bea.
    const SScriptRun run = Run("database('competitors','comp') sortDataset('comp',10,9) column('comp',0,'firstname') "
                               "column('comp',1,'firstname') column('comp',2,'firstname') column('comp',3,'firstname')");
    ASSERT_TRUE(run.ok);
    // surname, then firstname
    EXPECT_EQ(run.out, "4IdaZoeAnnBea");
}

TEST_F(CScriptDataBaseTest, SortUnknownDatasetIsAnError)
{
    const SScriptRun run = Run("sortDataset('nosuch',1,2)");
    EXPECT_TRUE(run.HasErrorContaining("Dataset 'nosuch'' not found"));
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'sortDataset' failed"));
    // An empty name takes the same path as an unknown one; it does not stand for some default
    // dataset.
    const SScriptRun empty = Run("sortDataset('',1,2)");
    EXPECT_TRUE(empty.HasErrorContaining("Dataset ''' not found"));
}

TEST_F(CScriptDataBaseTest, ClearDatasetRemovesIt)
{
    const SScriptRun run = Run("database('classes','c') clearDataset('c') clearDataset('nosuch') 'after'");
    EXPECT_TRUE(run.ok);
    // clearDataset writes nothing, and clearing a name that does not exist is no error, so just
    // the count 3 and 'after' appear.
    EXPECT_EQ(run.out, "3after");
    EXPECT_EQ(Dataset("c"), nullptr);
}

TEST_F(CScriptDataBaseTest, SqlEscapeDoublesQuotes)
{
    SetVar("v", "it's 'quoted'");
    const SScriptRun run = Run("sqlEscape($v) '|' sqlEscape('plain') '|' sqlEscape()");
    EXPECT_TRUE(run.ok);
    // Without an argument sqlEscape gives an empty text and no error, so nothing follows the last
    // bar.
    EXPECT_EQ(run.out, "it''s ''quoted''|plain|");
}

TEST_F(CScriptDataBaseTest, EscapedTextIsOneLiteral)
{
    SetVar("v", "O'Brien' OR '1'='1");
    // sqlEscape doubles the quotes but adds none around the text, so the statement supplies them:
    // VALUES('O''Brien'' OR ''1''=''1'). The script string is in double quotes so that it can hold
    // the single ones.
    const SScriptRun run =
        Run("sqlQuery('classes','x',\"INSERT INTO classes(name) VALUES('\" + sqlEscape($v) + \"')\")");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    EXPECT_EQ(Cli(competitors, "SELECT name FROM classes WHERE uid=4"), "O'Brien' OR '1'='1");
}

TEST_F(CScriptDataBaseTest, SqlQueryOnTheTablesDatabase)
{
    const SScriptRun run = Run("sqlQuery('classes','x','SELECT name FROM classes ORDER BY name') column('x',0,'name') "
                               "databaseQuery('competitors','y','SELECT count(*) AS n FROM competitors')");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    // 3 rows from the first query, KZ2 as the first name in order, and 1 for the single count row
    // of databaseQuery.
    EXPECT_EQ(run.out, "3KZ21");
}

TEST_F(CScriptDataBaseTest, SqlQueryKeepsTextOutsideLatin1)
{
    const SScriptRun run = Run("sqlQuery('classes','',\"INSERT INTO classes(name) VALUES('Klasse €5 ąę 中')\")");
    ASSERT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    // An INSERT returns no rows, so the count written is 0 even though a class was added.
    EXPECT_EQ(run.out, "0");
    EXPECT_EQ(Cli(competitors, "SELECT name FROM classes WHERE uid=4"), "Klasse €5 ąę 中");
}

struct SQueryError
{
    const char* name;
    const char* script;
    // A part of the expected message, not the whole text.
    const char* error;
};

// Two arguments get as far as the database lookup, so the count check turns away none and four.
// databaseQuery reports its failure under the name sqlQuery, as both share the messages.
const SQueryError kQueryErrors[] = {
    {"NoArguments", "sqlQuery()", "sqlQuery(); Invalid number of paremeters"},
    {"FourArguments", "sqlQuery('a','b','c','d')", "sqlQuery(); Invalid number of paremeters"},
    {"RegistryWithoutDatabase", "sqlQuery('x','SELECT 1')", "sqlQuery(); Database not found?"},
    {"UnknownTable", "databaseQuery('nosuch','x','SELECT 1')", "sqlQuery(); Database not found?"},
    {"FailingStatement", "sqlQuery('classes','x','SELECT nosuch FROM classes')",
     "sqlQuery(); Query failed. lastError = "},
};

class CScriptDataBaseQueryErrorTest : public CScriptDataBaseTest, public ::testing::WithParamInterface<SQueryError>
{
};

TEST_P(CScriptDataBaseQueryErrorTest, FailsTheCall)
{
    const SScriptRun run = Run(GetParam().script);
    EXPECT_TRUE(run.HasErrorContaining(GetParam().error)) << (run.errors.empty() ? run.out : run.errors.front());
    EXPECT_TRUE(run.HasErrorContaining("failed"));
    // Covers the statement that failed while running too: no empty or partial dataset is left
    // under the name.
    EXPECT_EQ(Dataset("x"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Queries, CScriptDataBaseQueryErrorTest, ::testing::ValuesIn(kQueryErrors),
                         [](const ::testing::TestParamInfo<SQueryError>& info) { return std::string(info.param.name); });

TEST_F(CScriptDataBaseTest, HelpListsTheTenNamesInKeyOrder)
{
    const SScriptRun run = Run("help()");
    ASSERT_TRUE(run.ok);
    CRows* help = Dataset("help");
    ASSERT_NE(help, nullptr);
    std::vector<std::string> names;
    std::string query, sql;
    for (unsigned k = 0; k < help->GetCount(); ++k)
    {
        CRow& row = help->data[k];
        // The help dataset also has a module column; rows of other modules are skipped, so the
        // list below is for this class alone.
        if (row["module"].toString() != CString("CScriptDataBase"))
            continue;
        names.push_back(Str(row["function"].toString()));
        if (names.back() == "databaseQuery")
            query = Str(row["description"].toString());
        if (names.back() == "sqlQuery")
            sql = Str(row["description"].toString());
        if (names.back() == "getMetadata")
            EXPECT_NE(Str(row["description"].toString()).find("into one datset row"), std::string::npos);
    }
    // The order is by length first and then by letter: database and sqlQuery have 8 characters,
    // sqlEscape 9, getMetadata and sortDataset 11, up to the three names with 14. A new function
    // has to be placed by that rule.
    const std::vector<std::string> expected = {"database",     "sqlQuery",      "sqlEscape",      "getMetadata",
                                               "sortDataset",  "clearDataset",  "databaseQuery",  "databaseDelete",
                                               "databaseInsert", "databaseUpdate"};
    EXPECT_EQ(names, expected);
    // The two names share one help text, so a change to one description has to reach the other.
    EXPECT_EQ(query, sql);
    EXPECT_NE(sql.find("Same than databaseQuery"), std::string::npos);
}
} // namespace
