/*
 * Checks the CSV writer and the CSV readers of fields, rows and row sets against exact texts,
 * against Python and against each other. CsvOf turns a set into CSV text and StreamOf turns text
 * into an input stream, so a test can pass a set through text and back in memory. The scripts
 * csv_read.py and csv_write.py give a second opinion on the format. The separator is a comma and
 * the quote character a double quote throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "tests/database/PythonKit.h"

namespace {

// Goes through c_str(), so the result ends at the first NUL; texts that may hold one are compared
// by payload bytes instead.
std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

std::string CsvOf(const CRows& rows)
{
    CByteArray bytes;
    // The stream writes into bytes through the pointer, so the array must outlive it and is looked
    // at only after WriteCsv.
    CStream out(&bytes, 0);
    EXPECT_TRUE(rows.WriteCsv(out, CChar(','), CChar('"')));
    return TextOf(bytes);
}

CStream StreamOf(const std::string& text)
{
    // The size goes along with the pointer, so an embedded NUL or an invalid byte reaches the
    // reader unchanged.
    return CStream(CByteArray(text.data(), unsigned(text.size())), 0);
}

CRow TextHeader(std::initializer_list<const char*> names)
{
    CRow h;
    for (const char* n : names)
        h.Append(CString(n), CVariant::string);
    return h;
}

std::vector<std::string> Values(const CRow& row)
{
    std::vector<std::string> values;
    for (unsigned i = 0; i < row.GetCount(); ++i)
        values.push_back(Str(row.GetValue(int(i)).toString()));
    return values;
}

}  // namespace

TEST(CRowsCsvTest, WritesEveryFieldQuotedWithLfLineEnds)
{
    CRow h;
    h.Append(CString("name"), CVariant::string)
        .Append(CString("laps"), CVariant::number)
        .Append(CString("best"), CVariant::time);
    CRows rows(h);
    CRow row;
    row["name"] = CVariant(CString("O\"Brien"));
    row["laps"] = CVariant(12);
    CDateTime t;
    t.hour = 1;
    t.minute = 2;
    t.second = 3;
    t.millisecond = 4;
    row["best"] = CVariant(t);
    rows.Append(row);
    // A row without columns is filled up from the header. Its empty values are then written as
    // their type shows them: nothing for the text, 0 for the number and a zero time.
    rows.Append(CRow());
    EXPECT_EQ("\"name\",\"laps\",\"best\"\n"
              "\"O\"\"Brien\",\"12\",\"01:02:03:004\"\n"
              "\"\",\"0\",\"00:00:00:000\"\n",
              CsvOf(rows));
    // Without columns there is nothing to quote, but the line end is still written.
    CRow none;
    CByteArray bytes;
    CStream out(&bytes, 0);
    EXPECT_TRUE(none.WriteCsv(out, CChar(','), CChar('"')));
    EXPECT_EQ("\n", TextOf(bytes));
}

TEST(CRowsCsvTest, PythonReadsOurCsvToTheSameFields)
{
    // Each text holds something a careless reader or writer would lose: the separator, the quote,
    // line breaks inside a field, an empty field, multi-byte characters, outer blanks and markup.
    const std::vector<std::vector<std::string>> table = {
        {"plain", "with,comma", "quote\"inside"},
        {"line\nbreak", "cr\r\nlf", ""},
        {"J\xc3\xb6rg \xe2\x82\xac", "  spaced  ", "<b>&amp;</b>"},
    };
    CRows rows(TextHeader({"a", "b", "c"}));
    for (const auto& record : table)
    {
        CRow row;
        row["a"] = CVariant(CString(record[0].c_str()));
        row["b"] = CVariant(CString(record[1].c_str()));
        row["c"] = CVariant(CString(record[2].c_str()));
        rows.Append(row);
    }
    const auto records = HexRecords(RunPython("csv_read.py", CsvOf(rows)));
    // One header record and three rows make 4, so table[i] is found at records[i + 1].
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), records[0]);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i], records[i + 1]) << i;

    // And back: our reader gives the same rows.
    CRows back(TextHeader({"a", "b", "c"}));
    CStream in = StreamOf(CsvOf(rows));
    ASSERT_TRUE(back.ReadCsv(in, CChar(','), CChar('"')));
    ASSERT_EQ(3u, back.GetCount());
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i], Values(back.data[i])) << i;
}

TEST(CRowsCsvTest, ReadsCsvWrittenByPython)
{
    // The script gets the path of this empty file. Its printed listing gives the expected records,
    // while the CSV under test is read back from the file.
    CTempFile file("");
    const std::string listing = CommandOutput("/usr/bin/python3 " + std::string(LW_TEST_DATA_DIR) +
                                              "/csv_write.py " + file.Path());
    const auto expected = HexRecords(listing);
    ASSERT_EQ(6u, expected.size()) << listing;
    const std::string text = CommandOutput("cat " + file.Path());
    // The last line must have no line end, so that its record also covers a field ended by the end
    // of input.
    ASSERT_NE('\n', text.back());

    CRow h;
    // The order differs on purpose: the listing has name, laps, note, the header note, name, laps.
    // Only matching by column name puts the values in place, hence the crossed indexes below.
    h.Append(CString("note"), CVariant::string)
        .Append(CString("name"), CVariant::string)
        .Append(CString("laps"), CVariant::number);
    CRows rows(h);
    CStream in = StreamOf(text);
    ASSERT_TRUE(rows.ReadCsv(in, CChar(','), CChar('"')));
    ASSERT_EQ(5u, rows.GetCount());
    for (size_t i = 1; i < expected.size(); ++i)
    {
        const CRow& r = rows.data[i - 1];
        EXPECT_EQ(expected[i][0], Str(r.GetValue(1).toString())) << i;
        EXPECT_EQ(expected[i][2], Str(r.GetValue(0).toString())) << i;
        EXPECT_EQ(unsigned(CVariant::number), r.GetValue(2).GetType());
        // An empty laps field becomes the number 0; std::stoi would throw on the empty text, so
        // "0" stands in for it.
        EXPECT_EQ(std::stoi(expected[i][1].empty() ? "0" : expected[i][1]), r.GetValue(2).toInt());
    }
}

TEST(CRowsCsvTest, LineReaderCases)
{
    // Blanks before a field and between a closing quote and the separator are dropped, while those
    // at the end of a plain field stay. A doubled quote gives one, and the end of input closes a
    // quoted field left open.
    struct Case
    {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,,b\n", {"a", "", "b"}},
        {"  lead,trail  \n", {"lead", "trail  "}},
        {"\"q\"  ,x\n", {"q", "x"}},
        {"\"a\"\"b\"\n", {"a\"b"}},
        {"\"x,y\r\nz\"\n", {"x,y\r\nz"}},
        {"last", {"last"}},
        {"\xc3\xa9t\xc3\xa9,b\r\n", {"\xc3\xa9t\xc3\xa9", "b"}},
        // A control character ends a plain field; without a separator the next piece goes
        // into the same column.
        {"tab\tend\n", {"end"}},
        // A quoted field followed by more text before the separator: the last piece wins.
        {"\"one\"two,z\n", {"two", "z"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases)
    {
        CStream in = StreamOf(c.text);
        // The row has no header, so its columns come from the reader, one for each field found.
        CRow row;
        ASSERT_TRUE(row.ReadCsv(in, CChar(','), CChar('"'))) << c.text;
        EXPECT_EQ(c.fields, Values(row)) << c.text;
    }
    // The field reader stops before what ends the field.
    CStream in = StreamOf("abc,def");
    CColumn column;
    ASSERT_TRUE(column.ReadCsv(in, CChar(','), CChar('"')));
    EXPECT_EQ("abc", Str(column.value.toString()));
    // "abc" takes bytes 0 to 2, so position 3 is the comma itself, left for the caller to step
    // over.
    EXPECT_EQ(3u, in.GetPosition());
}

TEST(CRowsCsvTest, SetReaderMatchesColumnsByName)
{
    CRow h;
    h.Append(CString("laps"), CVariant::number).Append(CString("name"), CVariant::string);
    h.Append(CString("flag"), CVariant::boolean);
    CRows rows(h);
    // "extra" is not in the header and is dropped; "flag" is not in the file and stays an empty
    // boolean. The last line counts as a row without a line end.
    CStream in = StreamOf("name,extra,laps\nAnna,x,12\n\nBob,y,3");
    ASSERT_TRUE(rows.ReadCsv(in, CChar(','), CChar('"')));
    ASSERT_EQ(3u, rows.GetCount());
    EXPECT_EQ(12, rows.data[0]["laps"].toInt());
    EXPECT_EQ("Anna", Str(rows.data[0]["name"].toString()));
    EXPECT_EQ(unsigned(CVariant::boolean), rows.data[0]["flag"].GetType());
    EXPECT_EQ(-1, rows.data[0].IndexOf(CString("extra")));
    // The blank line is a row of empty values.
    EXPECT_FALSE(rows.data[1].HasAnyValue());
    EXPECT_EQ("Bob", Str(rows.data[2]["name"].toString()));

    // With no line after the header, or no text at all, reading succeeds and adds no rows.
    for (const char* text : {"", "name,laps\n", "name,laps"})
    {
        CRows empty(h);
        CStream s = StreamOf(text);
        EXPECT_TRUE(empty.ReadCsv(s, CChar(','), CChar('"'))) << text;
        EXPECT_EQ(0u, empty.GetCount()) << text;
    }
}

TEST(CRowsCsvTest, UndecodableByteStopsAtThatLineKeepingEarlierRows)
{
    CRows rows(TextHeader({"a"}));
    rows.Append(CRow());
    // Reading adds to the row already there: 1 + "first" + "second" gives 3, so "second" sits at
    // index 2. The bytes FF FE are not UTF-8, and nothing from that line on is stored.
    CStream in = StreamOf("a\nfirst\nsecond\nbad\xff\xfe\nnever\n");
    EXPECT_FALSE(rows.ReadCsv(in, CChar(','), CChar('"')));
    ASSERT_EQ(3u, rows.GetCount());
    EXPECT_EQ("second", Str(rows.data[2]["a"].toString()));
    CRows none(TextHeader({"a"}));
    // C3 opens a two-byte UTF-8 sequence that "(" cannot complete, so reading fails in the header
    // line already.
    CStream bad = StreamOf("\xc3(\n");
    EXPECT_FALSE(none.ReadCsv(bad, CChar(','), CChar('"')));
    EXPECT_EQ(0u, none.GetCount());
}

TEST(CRowsCsvTest, WrittenSetReadsBackToEqualRows)
{
    CRow h;
    h.Append(CString("Name"), CString("name"), CVariant::string)
        .Append(CString("Laps"), CString("laps"), CVariant::number)
        .Append(CString("Ok"), CString("ok"), CVariant::boolean)
        .Append(CString("Speed"), CString("speed"), CVariant::double_);
    CRows rows(h);
    for (int i = 0; i < 5; ++i)
    {
        CRow row;
        row["name"] = CVariant(CString("n\"") + CString::fromInt(i));
        row["laps"] = CVariant(i * 7);
        row["ok"] = CVariant(CString(i % 2 ? "1" : ""));
        // Multiples of 1.25 are exact in binary and short in decimal, so the way through text
        // loses no digits.
        row["speed"] = CVariant(i * 1.25);
        rows.Append(row);
    }
    CRows back(h);
    CStream in = StreamOf(CsvOf(rows));
    ASSERT_TRUE(back.ReadCsv(in, CChar(','), CChar('"')));
    EXPECT_TRUE(back == rows);
}

TEST(CRowsCsvTest, SetReaderTakesEachLineAsTheLineReaderDoes)
{
    // Header and file columns in the same order, so place i of the line is column i of the row.
    const std::string lines[] = {
        std::string("plain,\"q\"\"d\",x"),
        std::string("\"nul\0inside\",b,c", 16),
        std::string("\xc3\xa9t\xc3\xa9,,\"\xe2\x82\xac\""),
        std::string(",,only third"),
        std::string("one"),
    };
    for (const std::string& line : lines)
    {
        CRow expected;
        CStream lineIn = StreamOf(line);
        ASSERT_TRUE(expected.ReadCsv(lineIn, CChar(','), CChar('"')));
        std::vector<std::string> want = Values(expected);
        // The line reader makes only as many columns as the line has fields, "one" giving a single
        // column, whereas the set fills up to three from its header.
        want.resize(3);

        CRows rows(TextHeader({"a", "b", "c"}));
        CStream in = StreamOf("a,b,c\n" + line + "\n");
        ASSERT_TRUE(rows.ReadCsv(in, CChar(','), CChar('"')));
        ASSERT_EQ(1u, rows.GetCount());
        EXPECT_EQ(want, Values(rows.data[0]));
        for (unsigned i = 0; i < expected.GetCount(); ++i)
        {
            // Payloads too: a text is the same bytes however it was read.
            const CByteArray& a = expected.GetValue(int(i)).GetPayload();
            const CByteArray& b = rows.data[0].GetValue(int(i)).GetPayload();
            // Built from pointer and count, since Str would stop at the NUL and hide a difference
            // after it.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data), a.count),
                      std::string(reinterpret_cast<const char*>(b.data), b.count));
        }
    }
}
