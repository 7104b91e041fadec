// The workbook reader against workbooks that other producers write at test time (openpyxl in
// data/xlsx_peers.py, exceljs and SheetJS in data/xlsx_js_peers.js): the producer's own reading
// of each file, put through the text rules, is the expectation. Damaged and hostile packages
// (python's zipfile) give an empty result and an error line naming the file and the reason.

#include "timing/participants/CXlsxReader.h"

#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace
{

// Runs the command in a shell and returns what it printed, with stderr merged in. A nonzero status
// is added as text, so a command that fails silently still gives a non-empty result; callers take
// an empty string to mean success.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        // pclose gives the wait status, not the bare exit code: on Linux a script that leaves with
        // 1 shows here as 256.
        const int status = pclose(pipe);
        if (status != 0)
            out += "\n(exit status " + std::to_string(status) + ")";
    }
    return out;
}

// Turns the escapes of an .expect file back into characters, one pair at a time: backslash t is a
// tab, backslash n a line end, and any other escaped character stands for itself. Since the pair
// is consumed together, two backslashes followed by t give one backslash and a t, not a tab. A
// single backslash at the very end is kept.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        }
        else
            out += text[i];
    }
    return out;
}

// Keyed by row, then column, both counted from 1 as in CXlsxReader::Cell().
typedef std::map<std::pair<unsigned, unsigned>, std::string> CCells;

// Reads one cell per line: row, tab, column, tab, escaped text. A file that cannot be opened gives
// an empty map, which the caller has to check; a line whose row or column is no number makes
// std::stoul throw. If a cell is listed twice, the later line wins.
CCells ReadExpect(const std::string& path)
{
    CCells cells;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        // For a line of 12, tab, 3, tab, ab the tabs are at 2 and 4, so the row is "12", the
        // column is the one character at 3, and the text starts at 5.
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        cells[{static_cast<unsigned>(std::stoul(line.substr(0, first))),
               static_cast<unsigned>(std::stoul(line.substr(first + 1, second - first - 1)))}] =
            Unescape(line.substr(second + 1));
    }
    return cells;
}

// Gives gtest a std::string, so that EXPECT_EQ compares contents and prints both sides readably.
std::string Text(const CString& text)
{
    return text.c_str();
}

// The tests of one process share a temporary folder with a subfolder per producer group. A group
// is made when a test first asks for one of its files, so a test pays only for the groups it uses.
class CXlsxReaderTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the chosen name over the X letters, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/lw_xlsx_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
    }
    static void TearDownTestSuite() { Shell("rm -rf '" + folder + "'"); }

    // The workbooks of one producer, made once per run of the binary (ctest runs each test in a
    // process of its own, and the hostile set inflates a 2 GiB part).
    static std::string Made(const std::string& group)
    {
        // Keeps each group's script output, failures included: a producer that failed is not run
        // again, and each later Path() call reports the same output.
        static std::map<std::string, std::string> made;
        const auto it = made.find(group);
        if (it != made.end())
            return it->second;
        const std::string data = LW_TEST_DATA_DIR;
        const std::string out = group == "js"
                                    // exceljs and SheetJS from tests/package.json.
                                    ? Shell("NODE_PATH='" + data + "/../../node_modules' node '" + data +
                                            "/xlsx_js_peers.js' " + folder + "/js")
                                    : Shell("/usr/bin/python3 '" + data + "/xlsx_peers.py' " + group + " " + folder +
                                            "/" + group);
        return made[group] = out;
    }

    // The path of a workbook of the group, after making the group.
    static std::string Path(const std::string& name)
    {
        // The part before the slash names both the group and its subfolder: "hostile/good.xlsx"
        // makes the group "hostile".
        const std::string group = name.substr(0, name.find('/'));
        const std::string out = Made(group);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a string. A mere warning from the script fails the test too, since
        // stderr is part of the output.
        EXPECT_EQ("", out) << "the workbooks need python3-openpyxl and the peers of tests/package.json";
        return folder + "/" + name;
    }

    // Every cell of the read area against the producer's reading.
    static void ExpectProducerCells(const std::string& name)
    {
        const CCells expected = ReadExpect(Path(name + ".expect"));
        // Without this check a missing or empty .expect file would mean that every cell should be
        // blank.
        ASSERT_FALSE(expected.empty()) << name;
        CXlsxReader reader;
        ASSERT_TRUE(reader.Open(CString(Path(name + ".xlsx").c_str()))) << Text(reader.GetError());
        EXPECT_EQ("", Text(reader.GetWarning()));
        int differences = 0;
        // Walks the whole read area and not just the expected cells, so that a cell the reader
        // fills although the producer has none is found as well.
        for (unsigned row = 1; row <= CXlsxReader::kMaxRows; ++row)
            for (unsigned column = 1; column <= CXlsxReader::kMaxColumns; ++column)
            {
                const auto it = expected.find({row, column});
                const std::string want = it == expected.end() ? std::string() : it->second;
                const std::string got = Text(reader.Cell(row, column));
                // The counter goes up for each difference, but only the first 20 get a message of
                // their own; the check after the loops still shows the full number.
                if (got != want && ++differences <= 20)
                    ADD_FAILURE() << name << " row " << row << " column " << column << ": \"" << got
                                  << "\", openpyxl reads \"" << want << "\"";
            }
        EXPECT_EQ(0, differences);
    }

    static std::string folder;
};

std::string CXlsxReaderTest::folder;

TEST_F(CXlsxReaderTest, ActiveSheetOfOpenpyxlWorkbookReadsAsOpenpyxlReadsIt)
{
    ExpectProducerCells("openpyxl/openpyxl_cells");
}

TEST_F(CXlsxReaderTest, DatesOfThe1904SystemReadAsOpenpyxlReadsThem)
{
    ExpectProducerCells("openpyxl/openpyxl_1904");
}

TEST_F(CXlsxReaderTest, SharedStringsRichTextAndCachedFormulaResultsReadAsExceljsReadsThem)
{
    ExpectProducerCells("js/exceljs_cells");
}

TEST_F(CXlsxReaderTest, StringsInTheCellsReadAsSheetJsReadsThem)
{
    ExpectProducerCells("js/sheetjs_cells");
}

TEST_F(CXlsxReaderTest, CellsPastRow999OrColumn99AreNotRead)
{
    CXlsxReader reader;
    ASSERT_TRUE(reader.Open(CString(Path("openpyxl/openpyxl_cells.xlsx").c_str())));
    // The last cell inside the area is the control: it must be read, while one column or one row
    // further gives an empty text. Row 0 and column 0 lie outside too, as counting starts at 1.
    EXPECT_EQ("corner", Text(reader.Cell(999, 99)));
    EXPECT_EQ("", Text(reader.Cell(999, 100)));
    EXPECT_EQ("", Text(reader.Cell(1000, 1)));
    EXPECT_EQ("", Text(reader.Cell(0, 1)));
    EXPECT_EQ("", Text(reader.Cell(1, 0)));
}

TEST_F(CXlsxReaderTest, HostileOrDamagedPackageGivesNoCellsAndAnErrorLine)
{
    const struct
    {
        const char* file;
        // Only the start of the reason: the comparison is cut to this length, so "inflates to
        // 2147483" matches a size of 2147483648, which is 2 GiB.
        const char* reason;
    } cases[] = {
        {"renamed_text.xlsx", "it is not a zip file"},
        {"truncated.xlsx", "it is not a zip file"},
        {"no_workbook.xlsx", "it has no part xl/workbook.xml"},
        {"missing_sheet.xlsx", "it has no part xl/worksheets/sheet1.xml"},
        {"index_past_table.xlsx", "a cell names the shared string 2 of 2"},
        {"index_huge.xlsx", "a cell names the shared string 4294967296 of 2"},
        {"index_overflow.xlsx", "its cell B1 names the shared string \"99999999999999999999999\""},
        {"index_letters.xlsx", "its cell B1 names the shared string \"1x\""},
        {"entities_sheet.xlsx", "its part xl/worksheets/sheet1.xml holds a DTD"},
        {"entities_strings.xlsx", "its part xl/sharedStrings.xml holds a DTD"},
        {"bomb.xlsx", "its part xl/worksheets/sheet1.xml inflates to 2147483"},
        {"no_such_file.xlsx", "it is not a zip file"},
    };
    for (const auto& c : cases)
    {
        CLogCapture log;
        const std::string path = Path(std::string("hostile/") + c.file);
        CXlsxReader reader;
        // A reader that held a good workbook before keeps nothing of it.
        ASSERT_TRUE(reader.Open(CString(Path("hostile/good.xlsx").c_str()))) << Text(reader.GetError());
        ASSERT_EQ("one", Text(reader.Cell(1, 1)));
        EXPECT_FALSE(reader.Open(CString(path.c_str()))) << c.file;
        EXPECT_EQ("", Text(reader.Cell(1, 1))) << c.file;
        EXPECT_EQ("", Text(reader.Cell(1, 2))) << c.file;
        // 26 is the length of " is no readable workbook: ". The cut keeps the path, that phrase
        // and as many characters as the expected reason has; change the phrase and the number
        // together.
        EXPECT_EQ(path + " is no readable workbook: " + c.reason,
                  Text(reader.GetError()).substr(0, path.size() + 26 + strlen(c.reason)))
            << c.file;
        // Exactly one line, so a failure must not be logged a second time on its way up to Open().
        EXPECT_EQ(1, CLogCapture::Count("ERROR: " + path + " is no readable workbook: " + c.reason)) << c.file;
    }
}

// Unlike a damaged package, a sheet whose XML breaks off still opens: the cells read before the
// break stay, and the trouble goes into the warning instead of the error.
TEST_F(CXlsxReaderTest, DamagedSheetXmlEndsTheSheetWithTheCellsBefore)
{
    CXlsxReader reader;
    ASSERT_TRUE(reader.Open(CString(Path("hostile/damaged_sheet.xlsx").c_str()))) << Text(reader.GetError());
    EXPECT_EQ("first", Text(reader.Cell(1, 1)));
    EXPECT_EQ("2", Text(reader.Cell(2, 1)));
    EXPECT_EQ("second", Text(reader.Cell(2, 2)));
    EXPECT_EQ("", Text(reader.Cell(3, 1)));
    EXPECT_NE(std::string::npos, Text(reader.GetWarning()).find("ends inside its XML")) << Text(reader.GetWarning());
}

TEST_F(CXlsxReaderTest, NumberCellWithLettersIsShownAsWritten)
{
    CXlsxReader reader;
    ASSERT_TRUE(reader.Open(CString(Path("hostile/letters_in_number.xlsx").c_str()))) << Text(reader.GetError());
    // A value that does not parse as a number comes through unchanged and does not disturb its
    // neighbours in the row.
    EXPECT_EQ("12a", Text(reader.Cell(1, 1)));
    EXPECT_EQ("7", Text(reader.Cell(1, 2)));
    EXPECT_EQ("1000", Text(reader.Cell(1, 3)));
}

TEST_F(CXlsxReaderTest, CellsAndRowsWithoutReferenceFollowThePreviousOnes)
{
    CXlsxReader reader;
    ASSERT_TRUE(reader.Open(CString(Path("hostile/no_references.xlsx").c_str()))) << Text(reader.GetError());
    EXPECT_EQ("a", Text(reader.Cell(1, 1)));
    EXPECT_EQ("b", Text(reader.Cell(1, 2)));
    // A cell without a reference takes the column after the previous cell, here 4 after 3. A row
    // without one takes the next row number, 5 after 4, and its columns start again at 1.
    EXPECT_EQ("3", Text(reader.Cell(4, 3)));
    EXPECT_EQ("4", Text(reader.Cell(4, 4)));
    EXPECT_EQ("5", Text(reader.Cell(5, 1)));
}

TEST(CXlsxReaderTextTest, NumbersTakeTheShortestTextThatReadsBack)
{
    // The small values fix where the exponent form begins: 1.25E-6 is written out, 1.5E-7 keeps
    // its exponent. 18446744073709551617 is 2^64 + 1, which neither a 64-bit integer nor a double
    // can hold, so its digits must survive without passing through either.
    const std::pair<const char*, const char*> cases[] = {
        {"1234567", "1234567"},
        {"00042", "42"},
        {"-0", "0"},
        {"18446744073709551617", "18446744073709551617"}, // whole codes keep every digit
        {"1.0", "1"},
        {"1E3", "1000"},
        {"0.1", "0.1"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"2.5E-9", "2.5e-9"},
        {"1.5E-7", "1.5e-7"},
        {"1.25E-6", "0.00000125"},
        {"1.5E-6", "0.0000015"},
        {"123456.789", "123456.789"},
        {"-2.75", "-2.75"},
        {"1E22", "10000000000000000000000"}, // whole, without exponent
        {"abc", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Text(CXlsxReader::NumberText(CString(c.first)))) << c.first;
}

TEST(CXlsxReaderTextTest, SerialDaysInBothSystems)
{
    // The same day, 1990-05-20, is 33013 in one system and 31551 in the other, 1462 days apart.
    // Times round to whole seconds: .99998 of a day is 1.7 s before midnight and gives 23:59:58,
    // while .9999999 is under 0.01 s before it and carries into the next date, shown without a
    // time. A negative serial has no date and stays a number.
    const struct
    {
        double serial;
        bool system1904;
        const char* text;
    } cases[] = {
        {0, false, "00:00:00"},
        {0.5, false, "12:00:00"},
        {1, false, "1900-01-01"},
        {59, false, "1900-02-28"},
        {60, false, "1900-02-29"}, // the 1900 system's phantom leap day
        {61, false, "1900-03-01"},
        {33013, false, "1990-05-20"},
        {33013.99998, false, "1990-05-20 23:59:58"},
        {33013.9999999, false, "1990-05-21"},
        {0, true, "00:00:00"},
        {1, true, "1904-01-02"},
        {31551, true, "1990-05-20"},
        {-1, false, "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Text(CXlsxReader::SerialText(c.serial, c.system1904))) << c.serial;
}

TEST(CXlsxReaderTextTest, DateFormatsHaveDateOrTimeLettersOutsideQuotesAndBrackets)
{
    // A letter after a backslash does not count either, nor does the E of an exponent. Only the
    // first section decides: "0;[Red]dd.mm" has its date letters after the semicolon and is a
    // number format.
    const std::pair<const char*, bool> cases[] = {
        {"yyyy-mm-dd", true}, {"d.m.yy", true},   {"hh:mm", true},       {"[h]:mm:ss", true},
        {"[Red]0.00", false}, {"\"Day\" 0", false}, {"0.0\"h\"", false}, {"General", false},
        {"0;[Red]dd.mm", false}, {"\\d0", false},  {"0.00E+00", false},  {"[$-409]mmm d", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CXlsxReader::IsDateFormat(CString(c.first))) << c.first;
}

} // namespace
