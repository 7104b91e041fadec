// The page built-ins on a session's datasets and the JSON-to-dataset built-ins, run on an
// interpreter with a session of its own; the HTML and JSON forms read back by Python.

#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/script/CScriptHtml.h"
#include "common/web/CWebSession.h"
#include "tests/script/ScriptRun.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// uid, name, surname, firstname, laps; rows in neither name, surname nor laps order.
CRows Competitors()
{
    CRow header;
    header.Append(CString("Id"), CString("uid"), CVariant::number);
    header.Append(CString("Name"), CString("name"), CVariant::string);
    header.Append(CString("Surname"), CString("surname"), CVariant::string);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    header.Append(CString("Laps"), CString("laps"), CVariant::number);
    CRows rows(header);
    const struct
    {
        int uid;
        const char* name;
        const char* surname;
        const char* firstname;
        int laps;
    } people[] = {{1, "carol", "Smith", "Ann", 10}, {2, "alice", "Jones", "Zoe", 12}, {3, "bob", "Smith", "Bea", 11}};
    for (const auto& p : people)
    {
        CRow row;
        row["uid"] = CVariant(p.uid);
        row["name"] = CVariant(CString(p.name));
        row["surname"] = CVariant(CString(p.surname));
        row["firstname"] = CVariant(CString(p.firstname));
        row["laps"] = CVariant(p.laps);
        rows.Append(row);
    }
    return rows;
}

class CScriptHtmlDatasetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session.datasets.Add(CString("comp"), Competitors());
        script.SetSession(&session);
    }

    SScriptRun Run(const std::string& text) { return RunText(script, text); }

    unsigned RowCount(const char* name)
    {
        CRows* rows = session.datasets.Find(CString(name));
        return rows ? rows->GetCount() : 0;
    }

    CWebSession session{CString("datasetsession")};
    CScriptHtml script;
};

struct SDatasetCase
{
    const char* name;
    const char* script;
    const char* expected;
};

const SDatasetCase kCases[] = {
    {"RowCountOfNewSetIsZero", "rowcount('new')", "0"},
    {"ColumnCountOfNewSetIsZero", "columncount('new')", "0"},
    {"ColumnCountOfHeader", "columncount('comp')", "5"},
    {"RowCount", "rowcount('comp')", "3"},
    {"CellByName", "column('comp', 1, 'name')", "alice"},
    {"CellOfMissingRowIsEmpty", "column('comp', 5, 'name')", ""},
    {"CellOfMissingColumnIsEmpty", "column('comp', 0, 'nosuch')", ""},
    {"CaptionByName", "column('comp', 'name')", "Name"},
    {"CaptionOfUnknownNameIsColumnZeros", "column('comp', 'nosuch')", "Id"},
    {"CaptionByNumber", "column('comp', '2')", "Surname"},
    {"CaptionFarPastTheEndIsEmpty", "column('comp', '-4000') columncount('comp')", "5"},
    {"SetColumnByNameWritesNothing", "setColumn('comp', 0, 'name', 'x') column('comp', 0, 'name')", "x"},
    {"SetColumnByNumber", "setColumn('comp', 2, 3, 'Bo') column('comp', 2, 'firstname')", "Bo"},
    {"SetColumnRowPastTheEnd", "setColumn('comp', 9, 'name', 'x')", "Invalid row index"},
    {"SetColumnUnknownName", "setColumn('comp', 0, 'nosuch', 'x')", "Invalid column"},
    {"SetColumnUnknownSet", "setColumn('nosuch', 0, 1, 'x') rowcount('comp')", "Dataset not found3"},
    {"SetColumnTooFewArguments", "setColumn('comp', 0, 1)", "Invalid number of parameters"},
    {"SetColumnLeadingZeroIsAName", "setColumn('comp', 0, '01', 'x')", "Invalid column"},
    {"SetColumnHugeIndexIsMissing", "setColumn('comp', 0, '4000000000', 'x')", "Invalid column"},
    {"SetColumnHugeRowIsMissing", "setColumn('comp', 4000000000, 'name', 'x')", "Invalid row index"},
    {"DeleteRowPastTheEndChangesNothing", "deleteRow('comp', 3) rowcount('comp') column('comp', 2, 'name')", "3bob"},
    {"DeleteRowMovesLaterRowsUp",
     "deleteRow('comp', 0) rowcount('comp') column('comp', 0, 'name') column('comp', 1, 'name')", "2alicebob"},
    {"DeleteRowHugeIndexChangesNothing", "deleteRow('comp', 4000000000) rowcount('comp')", "3"},
    {"AppendEmptyRow", "appendRow('comp') rowcount('comp') column('comp', 3, 'name')", "4"},
    {"AppendFromUnknownSetAppendsEmptyRow", "appendRow('to', 'nosuch', 0) rowcount('to') rowcount('nosuch')", "10"},
    {"AppendCopiesHeaderAndRow",
     "appendRow('to', 'comp', 1) columncount('to') column('to', 0, 'name') column('to', 'laps')", "5aliceLaps"},
    {"AppendHugeIndexAppendsEmptyRow", "appendRow('to', 'comp', 4000000000) rowcount('to') column('to', 0, 'name')",
     "1"},
    {"SortByName", "sort('comp', 'name') column('comp', 0, 'name') column('comp', 1, 'name') column('comp', 2, 'name')",
     "alicebobcarol"},
    {"SortByNumber", "sort('comp', 4) column('comp', 0, 'name') column('comp', 1, 'name') column('comp', 2, 'name')",
     "carolbobalice"},
    {"SortByTwoNames",
     "sort('comp', 'surname', 'firstname') column('comp', 0, 'name') column('comp', 1, 'name') "
     "column('comp', 2, 'name')",
     "alicecarolbob"},
    {"SortByMissingColumnTiesByColumnOne",
     "sort('comp', 7) column('comp', 0, 'name') column('comp', 1, 'name') column('comp', 2, 'name')",
     "alicebobcarol"},
    {"SortByZeroKeepsTheEarlierColumn",
     "sort('comp', 1) sort('comp', 0) column('comp', 0, 'name') column('comp', 1, 'name') column('comp', 2, 'name')",
     "alicebobcarol"},
    {"SortByZeroOnUnsortedRowsUsesColumnZero",
     "sort('comp', 0) column('comp', 0, 'name') column('comp', 1, 'name') column('comp', 2, 'name')",
     "carolalicebob"},
    {"SortByHugeIndexKeepsColumnCount", "sort('comp', 4000000000) columncount('comp') rowcount('comp')", "53"},
    {"ColumnTypeCode", "getColumnType('comp', 2)", "2"},
    {"ColumnTypeCodeOfNumber", "getColumnType('comp', 4, 0)", "1"},
    {"ColumnSqlType", "getColumnType('comp', 2, 1)", "VARCHAR(255)"},
    {"ColumnName", "getColumnType('comp', 2, 2)", "surname"},
    {"ColumnOtherFormatWritesNothing", "getColumnType('comp', 2, 9)", ""},
    {"ColumnTypeFarPastTheEnd", "getColumnType('comp', 4000000000, 2) columncount('comp')", "5"},
    {"JsonRoundTrip",
     "jsonToDataset('x', datasetToJson('comp')) rowcount('x') column('x', 'surname') column('x', 1, 'name')",
     "true3Surnamealice"},
    {"DeleteDataset", "deleteDataset('comp') columncount('comp') rowcount('comp')", "00"},
    {"DeleteUnknownDataset", "deleteDataset('nosuch') rowcount('comp')", "3"},
};

class CScriptHtmlDatasetCaseTest : public CScriptHtmlDatasetsTest, public ::testing::WithParamInterface<SDatasetCase>
{
};

TEST_P(CScriptHtmlDatasetCaseTest, WritesTheExpectedText)
{
    const SScriptRun run = Run(GetParam().script);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Datasets, CScriptHtmlDatasetCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SDatasetCase>& info) { return std::string(info.param.name); });

struct SErrorCase
{
    const char* name;
    const char* script;
    const char* error;
};

const SErrorCase kErrors[] = {
    {"DeleteRowArgumentCount", "deleteRow('comp')", "deleteRow(): Wrong number of parameters"},
    {"AppendRowArgumentCount", "appendRow('a', 'b')", "appendRow(): Wrong number of parameters"},
    {"DeleteDatasetArgumentCount", "deleteDataset('a', 'b')", "deleteDataset(): Wrong number of parameters"},
    {"DatasetToJsonArgumentCount", "datasetToJson()", "datasetToJson(): Wrong number of parameters"},
    {"JsonToDatasetArgumentCount", "jsonToDataset('x')", "jsonToDataset(): Wrong number of parameters"},
    {"JsonToDatasetEmptyText", "jsonToDataset('x', '')", "jsonToDataset(): Invalid parameters"},
    {"JsonToDatasetEmptyName", "jsonToDataset('', '{}')", "jsonToDataset(): Invalid parameters"},
    {"ColumnTypeArgumentCount", "getColumnType('comp')", "getColumnType(): Wrong number of parameters"},
    {"ColumnTypeOfEmptySet", "rowcount('empty') getColumnType('empty', 0)", "getColumnType(): Dataset not defined"},
    {"ColumnTypeOfUnknownSet", "getColumnType('nosuch', 0)", "getColumnType(): Dataset not defined"},
    {"Json2DatasetBadJson", "json2dataset('{\"a\":', 't')", "json2dataset(): Error while loading json"},
    {"RowCountWithoutName", "rowcount()", "Extermal function 'rowcount' failed"},
    {"SortWithoutColumn", "sort('comp')", "Extermal function 'sort' failed"},
};

class CScriptHtmlDatasetErrorTest : public CScriptHtmlDatasetsTest, public ::testing::WithParamInterface<SErrorCase>
{
};

TEST_P(CScriptHtmlDatasetErrorTest, FailsTheCallWithItsError)
{
    const SScriptRun run = Run(std::string(GetParam().script) + " 'after'");
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.HasErrorContaining(GetParam().error)) << (run.errors.empty() ? run.out : run.errors.front());
    EXPECT_TRUE(run.HasErrorContaining("failed"));
    EXPECT_EQ(run.out.find("after"), std::string::npos);
    EXPECT_EQ(RowCount("comp"), 3u);
}

INSTANTIATE_TEST_SUITE_P(Datasets, CScriptHtmlDatasetErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<SErrorCase>& info) { return std::string(info.param.name); });

TEST_F(CScriptHtmlDatasetsTest, RowCountCreatesTheSet)
{
    ASSERT_EQ(session.datasets.Find(CString("new")), nullptr);
    Run("rowcount('new')");
    EXPECT_NE(session.datasets.Find(CString("new")), nullptr);
}

TEST_F(CScriptHtmlDatasetsTest, SetColumnAndColumnTypeDoNotCreateTheSet)
{
    Run("setColumn('ghost', 0, 1, 'x')");
    Run("getColumnType('ghost', 0)");
    EXPECT_EQ(session.datasets.Find(CString("ghost")), nullptr);
}

TEST_F(CScriptHtmlDatasetsTest, HugeColumnIndexesGrowNoRow)
{
    const SScriptRun run = Run("setColumn('comp', 0, '4000000000', 'x') getColumnType('comp', 4000000000) "
                               "sort('comp', 4000000000, 4000000000, -2147483648) column('comp', '4000000000')");
    EXPECT_TRUE(run.ok);
    CRows* rows = session.datasets.Find(CString("comp"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->Header().GetCount(), 5u);
    for (unsigned k = 0; k < rows->GetCount(); ++k)
        EXPECT_EQ(rows->data[k].GetCount(), 5u);
}

TEST_F(CScriptHtmlDatasetsTest, SetColumnByIndexPastTheRowExtendsItWithinTheMargin)
{
    const SScriptRun run = Run("setColumn('comp', 0, 7, 'far')");
    EXPECT_EQ(run.out, "");
    CRows* rows = session.datasets.Find(CString("comp"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->data[0].GetCount(), 8u);
    EXPECT_EQ(std::string(rows->data[0].GetValue(7).toString().c_str()), "far");
}

TEST_F(CScriptHtmlDatasetsTest, ColumnFormatsTheValue)
{
    CRow header;
    header.Append(CString("Lap"), CString("lap"), CVariant::time);
    CRows times(header);
    CRow row;
    // One hour, two minutes, three seconds and 42 ms.
    row["lap"] = CVariant(3723042);
    times.Append(row);
    session.datasets.Add(CString("times"), times);
    const SScriptRun run = Run("column('times', 0, 'lap', 'hh:mm:ss:zzz')");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "01:02:03:042");
}

TEST_F(CScriptHtmlDatasetsTest, WithoutSessionTheCallFails)
{
    CScriptHtml alone;
    const SScriptRun run = RunText(alone, "rowcount('comp') 'after'");
    EXPECT_TRUE(run.HasErrorContaining("No web session"));
    EXPECT_TRUE(run.HasErrorContaining("Extermal function 'rowcount' failed"));
    EXPECT_EQ(run.out, "");
}

TEST_F(CScriptHtmlDatasetsTest, JsonFormIsJsonToPython)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    Run("setColumn('comp', 0, 'name', 'quote \" back\\\\ slash')");
    const SScriptRun run = Run("datasetToJson('comp')");
    ASSERT_TRUE(run.ok);
    const std::string path = peers::TempPath(".json");
    peers::WriteFile(path, run.out);
    int status = -1;
    const std::string names = peers::Python(
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "print(d['header']['name'])\n"
        "print('|'.join(d['row_%d'%i]['name'] for i in range(3)))\n",
        path, &status);
    unlink(path.c_str());
    EXPECT_EQ(status, 0) << run.out;
    EXPECT_EQ(names, "Name\nquote \" back\\\\ slash|alice|bob\n");
    const std::string tool = peers::Run("/usr/bin/python3 -m json.tool >/dev/null <<'EOF'\n" + run.out + "\nEOF\necho $?");
    EXPECT_EQ(tool, "0\n");
}

TEST_F(CScriptHtmlDatasetsTest, HtmlFormIsATableToPython)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    Run("setColumn('comp', 1, 'name', '<b>&amp;</b>')");
    const SScriptRun run = Run("datasetToHtml('comp')");
    ASSERT_TRUE(run.ok);
    const std::string path = peers::TempPath(".html");
    peers::WriteFile(path, run.out);
    const std::string cells = peers::Python(
        "import sys\n"
        "from html.parser import HTMLParser\n"
        "class P(HTMLParser):\n"
        "  def __init__(s):\n"
        "    super().__init__(); s.rows=[]; s.cell=None\n"
        "  def handle_starttag(s,t,a):\n"
        "    if t=='tr': s.rows.append([])\n"
        "    if t in ('td','th'): s.cell=''\n"
        "  def handle_endtag(s,t):\n"
        "    if t in ('td','th'): s.rows[-1].append(s.cell.strip()); s.cell=None\n"
        "  def handle_data(s,d):\n"
        "    if s.cell is not None: s.cell+=d\n"
        "p=P(); p.feed(open(sys.argv[1]).read()); p.close()\n"
        "for r in p.rows: print('|'.join(r))\n",
        path);
    unlink(path.c_str());
    EXPECT_EQ(cells, "Id|Name|Surname|First name|Laps\n1|carol|Smith|Ann|10\n2|<b>&amp;</b>|Jones|Zoe|12\n3|bob|Smith|Bea|11\n")
        << run.out;
}

// ---- JSON into datasets ----

std::string Header(const CRows& rows)
{
    std::string text;
    for (unsigned k = 0; k < rows.Header().GetCount(); ++k)
    {
        const CColumn& column = rows.Header().GetColumn(int(k));
        text += std::string(column.GetCaption().c_str()) + "/" + column.GetName().c_str() + ";";
    }
    return text;
}

std::string Rows(const CRows& rows)
{
    std::string text;
    for (unsigned r = 0; r < rows.GetCount(); ++r)
    {
        for (unsigned k = 0; k < rows.data[r].GetCount(); ++k)
            text += std::string(k ? "," : "") + rows.data[r].GetValue(int(k)).toString().c_str();
        text += ";";
    }
    return text;
}

struct SJsonCase
{
    const char* name;
    const char* script;
    const char* out;
    const char* header;
    const char* rows;
};

const SJsonCase kJson[] = {
    {"ChainOfFlatObject", "json2dataset(\"{'a':1,'b':'x'}\", 't')", "2", "Column 0/0;Column 1/1;", "a,1;b,x;"},
    {"ChainThroughNestedObject", "json2dataset(\"{'a':{'b':1}}\", 't')", "1",
     "Column 0/0;Column 1/1;Column 2/2;Column 3/3;", "a,,b,1;"},
    {"ChainOfTopLevelArray", "json2dataset('[1,2]', 't')", "0", "", ""},
    {"PathIntoArrayElements",
     "json2dataset('{\"season\":2024,\"drivers\":[{\"basic\":{\"Last name\":\"Ek\",\"No\":7}},"
     "{\"basic\":{\"Last name\":\"Berg\"}},{\"other\":1}]}', 't', 'drivers', '={[', 'basic.Last name', 'basic.No')",
     "3", "", "Ek,7;Berg,;,;"},
    {"PathFindingNothing", "json2dataset('{\"a\":[1]}', 't', 'nosuch', '={[', 'x')", "0", "", ""},
    {"DeepParse", "jsonDeepParse(\"{'k1':{'x':1,'y':{'z':2}},'k2':{'x':3,'w':4}}\", 'd')", "2", "node/node;x/x;y.z/y.z;",
     "k1,1,2;k2,3,;"},
    {"DeepParseOfScalarMember", "jsonDeepParse(\"{'k':1}\", 'd')", "1", "node/node;", "k;"},
    {"DeepParseOfArray", "jsonDeepParse('[1,2]', 'd')", "0", "", ""},
};

class CScriptHtmlJsonCaseTest : public CScriptHtmlDatasetsTest, public ::testing::WithParamInterface<SJsonCase>
{
};

TEST_P(CScriptHtmlJsonCaseTest, BuildsTheDataset)
{
    const SScriptRun run = Run(GetParam().script);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.ok) << (run.errors.empty() ? std::string() : run.errors.front());
    EXPECT_EQ(run.out, GetParam().out);
    const char* name = std::string(GetParam().script).find("jsonDeepParse") == 0 ? "d" : "t";
    CRows* rows = session.datasets.Find(CString(name));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(Header(*rows), GetParam().header);
    EXPECT_EQ(Rows(*rows), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Json, CScriptHtmlJsonCaseTest, ::testing::ValuesIn(kJson),
                         [](const ::testing::TestParamInfo<SJsonCase>& info) { return std::string(info.param.name); });

TEST_F(CScriptHtmlDatasetsTest, PathModeNamesColumnsByTheirPaths)
{
    Run("json2dataset('{\"drivers\":[{\"basic\":{\"Last name\":\"Ek\"}}]}', 't', 'drivers', '={[', 'basic.Last name')");
    CRows* rows = session.datasets.Find(CString("t"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->GetCount(), 1u);
    EXPECT_EQ(rows->data[0].IndexOf(CString("basic.Last name")), 0);
}

TEST_F(CScriptHtmlDatasetsTest, JsonLoadersReplaceTheSet)
{
    const SScriptRun run = Run("json2dataset('[1]', 'comp') rowcount('comp')");
    EXPECT_EQ(run.out, "00");
}

TEST_F(CScriptHtmlDatasetsTest, DeepParseWithoutNameIsAnErrorButNoFailure)
{
    const SScriptRun run = Run("jsonDeepParse(\"{'k':1}\", '') 'after'");
    EXPECT_TRUE(run.HasErrorContaining("jsonDeepParse(json,dataset): Dataset not defined."));
    EXPECT_FALSE(run.HasErrorContaining("failed"));
    EXPECT_EQ(run.out, "after");
}

TEST_F(CScriptHtmlDatasetsTest, JsonLoadersOfEmptyTextWriteNothing)
{
    const SScriptRun run = Run("jsonDeepParse('', 'd') json2dataset('', 't') 'after'");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.out, "after");
    EXPECT_EQ(session.datasets.Find(CString("d")), nullptr);
}

TEST_F(CScriptHtmlDatasetsTest, Json2DatasetWithOneArgumentIsAnErrorButNoFailure)
{
    const SScriptRun run = Run("json2dataset('{}') 'after'");
    EXPECT_TRUE(run.HasErrorContaining("json2dataset(): Wrong number of parameters"));
    EXPECT_EQ(run.out, "after");
}

TEST_F(CScriptHtmlDatasetsTest, JsonLoadersWithoutSessionStillCount)
{
    CScriptHtml alone;
    const SScriptRun run = RunText(alone, "json2dataset(\"{'a':1,'b':2}\", 't') jsonDeepParse(\"{'k':{'x':1}}\", 'd')");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "21");
}

TEST_F(CScriptHtmlDatasetsTest, HelpListsTheUsageTexts)
{
    const SScriptRun run = Run("help()");
    ASSERT_TRUE(run.ok);
    CRows* help = session.datasets.Find(CString("help"));
    ASSERT_NE(help, nullptr);
    std::string setColumn;
    for (unsigned k = 0; k < help->GetCount(); ++k)
        if (help->data[k]["function"].toString() == CString("setColumn"))
            setColumn = help->data[k]["description"].toString().c_str();
    EXPECT_EQ(setColumn, "$bool = setColumn('dataset',$row,$col_no || $col_name,'new_value'); Return empty on success or "
                         "error code.\n");
}
} // namespace
