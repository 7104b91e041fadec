// The JSON forms of rows and row sets, read back by Python's json module, json.tool and jq
// and by the set's own reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStringArray.h"
#include "common/database/CRows.h"
#include "tests/database/JsonKit.h"

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

// The size comes from the string, so empty, cut off and invalid texts reach the parser exactly as
// written.
CByteArray Bytes(const std::string& text)
{
    return CByteArray(text.data(), static_cast<unsigned int>(text.size()));
}

// name (caption Name, text) and laps (caption Laps, number).
CRows NameAndLaps()
{
    CRow header;
    header.Append(CString("Name"), CString("name"), CVariant::string);
    header.Append(CString("Laps"), CString("laps"), CVariant::number);
    return CRows(header);
}

CRow Row(const char* name, int laps)
{
    // Columns are made by the first use of their names; types and captions come from the header
    // when the row is appended.
    CRow row;
    row["name"] = CVariant(CString(name));
    row["laps"] = CVariant(laps);
    return row;
}

// Pairs such as "laps=12" let one comparison check the order, the names and the texts of a row's
// columns.
std::vector<std::string> Values(const CRow& row)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < row.count; ++i)
        out.push_back(Str(row.data[i].name) + "=" + Str(row.data[i].value.toString(CString())));
    return out;
}

}  // namespace

TEST(CRowsJsonTest, WorkedExampleCharacterForCharacter)
{
    CRows rows = NameAndLaps();
    rows.Append(Row("Anna", 12));
    // Values are written as strings whatever their type, so 12 appears as "12". With false the
    // outer braces are left out, which lets the members be placed inside another object.
    EXPECT_EQ("{\"header\":{\"name\":\"Name\",\"laps\":\"Laps\"},\"row_0\":{\"name\":\"Anna\",\"laps\":\"12\"}}",
              Str(rows.toJson(true)));
    EXPECT_EQ("\"header\":{\"name\":\"Name\",\"laps\":\"Laps\"},\"row_0\":{\"name\":\"Anna\",\"laps\":\"12\"}",
              Str(rows.toJson(false)));
    EXPECT_EQ("{\"name\":\"Anna\",\"laps\":\"12\"}", Str(rows[0].toJson(rows.Header(), true)));
    EXPECT_EQ("\"name\":\"Anna\",\"laps\":\"12\"", Str(rows[0].toJson(false)));
}

TEST(CRowsJsonTest, EmptySetHoldsTheHeaderOnly)
{
    const CRows rows = NameAndLaps();
    EXPECT_EQ("{\"header\":{\"name\":\"Name\",\"laps\":\"Laps\"}}", Str(rows.toJson(true)));
}

TEST(CRowsJsonTest, RowWritesTheHeadersColumnsItHasAsDisplayTexts)
{
    CRow header;
    header.Append(CString("Number"), CString("n"), CVariant::number);
    header.Append(CString("Missing"), CString("missing"), CVariant::string);
    header.Append(CString("Text"), CString("t"), CVariant::string);
    CComboItems items;
    CStringArray labels;
    // The label stands before the bar and the value after it, so the number 2 in column n is
    // written as "Two".
    labels.Append(CString("Two|2"), 1);
    items[CString("n")] = labels;
    header.SetComboItems(items);
    CRow row;
    // The row is filled in another order than the header has. Output follows the header: n before
    // t, nothing for "missing", which the row lacks, and nothing for "other", which the header
    // lacks.
    row["t"] = CVariant(CString("x"));
    row["n"] = CVariant(2);
    row["other"] = CVariant(CString("not in the header"));
    EXPECT_EQ("{\"n\":\"Two\",\"t\":\"x\"}", Str(row.toJson(header, true)));
    row.GetColumn(CString("t")).SetDisplayText(CString("shown"));
    EXPECT_EQ("{\"n\":\"Two\",\"t\":\"shown\"}", Str(row.toJson(header, true)));
}

TEST(CRowsJsonTest, HostileTextsGiveValidJsonWithTheSameValues)
{
    const std::vector<std::string> texts = {"O\"Brien", "back\\slash", "line\nfeed\ttab\x01", "\xc3\xa9t\xc3\xa9",
                                            "\xf0\x9f\x98\x80", "</script>", ""};
    CRow header;
    // The column names need escaping too, a quote in one and a backslash in the other, since they
    // become the keys of each row object.
    header.Append(CString("Cap \"tion\""), CString("a \"key\""), CVariant::string);
    header.Append(CString("B"), CString("b\\"), CVariant::number);
    CRows rows(header);
    for (size_t i = 0; i < texts.size(); ++i) {
        CRow row;
        row["a \"key\""] = CVariant(CString(texts[i].c_str()));
        // Seven texts give the numbers -3 to 3, so negative values and zero are covered.
        row["b\\"] = CVariant(static_cast<int>(i) - 3);
        rows.Append(row);
    }
    const std::string json = Str(rows.toJson(true));
    const CJsonCheck check(json);
    ASSERT_TRUE(check.Valid()) << check.Error() << json;
    EXPECT_EQ(PyQuoted("Cap \"tion\""), check.Value("/header/a \"key\""));
    // The header and one member for each text, 8 in all; the assertion comes before the lookups of
    // the single rows.
    ASSERT_EQ(texts.size() + 1, check.Keys("").size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string p = "/row_" + std::to_string(i);
        EXPECT_EQ(PyQuoted(texts[i]), check.Value(p + "/a \"key\"")) << i;
        EXPECT_EQ(PyQuoted(std::to_string(static_cast<int>(i) - 3)), check.Value(p + "/b\\")) << i;
    }
}

TEST(CRowsJsonTest, ReadingWhatWasWrittenRestoresNamesCaptionsAndTexts)
{
    CRows rows = NameAndLaps();
    rows.Append(Row("Anna", 12));
    rows.Append(Row("O\"Brien \\ \xc3\xa9", 7));
    const CString json = rows.toJson(true);

    // This set starts without a header, so names and captions can come only from the text.
    CRows read;
    ASSERT_TRUE(read.fromJson(json.toByteArray(0), true));
    const CRow& header = read.Header();
    ASSERT_EQ(2u, header.count);
    EXPECT_EQ("name", Str(header.data[0].name));
    EXPECT_EQ("Name", Str(header.data[0].caption));
    EXPECT_EQ("laps", Str(header.data[1].name));
    EXPECT_EQ("Laps", Str(header.data[1].caption));
    // The JSON holds names and captions but no types, so a header read from it has columns of
    // unknown type.
    EXPECT_EQ(CVariant::unknown, header.data[1].value.GetType());
    ASSERT_EQ(2u, read.count);
    EXPECT_EQ((std::vector<std::string>{"name=Anna", "laps=12"}), Values(read[0]));
    EXPECT_EQ((std::vector<std::string>{"name=O\"Brien \\ \xc3\xa9", "laps=7"}), Values(read[1]));
    // Values are written as texts in any case, so the lost types do not change the second output.
    EXPECT_EQ(Str(json), Str(read.toJson(true)));

    // Without the flag the header stays and the member is ignored.
    CRows kept = NameAndLaps();
    // The row's members come as laps, name but are stored in the header's order, and "3" becomes a
    // number because the kept header still has its types.
    ASSERT_TRUE(kept.fromJson(Bytes("{\"header\":{\"x\":\"X\"},\"r\":{\"laps\":\"3\",\"name\":\"B\"}}"), false));
    ASSERT_EQ(2u, kept.Header().count);
    EXPECT_EQ("Name", Str(kept.Header().data[0].caption));
    ASSERT_EQ(1u, kept.count);
    EXPECT_EQ((std::vector<std::string>{"name=B", "laps=3"}), Values(kept[0]));
    EXPECT_EQ(CVariant::number, kept[0].data[1].value.GetType());
}

TEST(CRowsJsonTest, RowsBeforeALateHeaderFollowTheOldHeader)
{
    CRows rows = NameAndLaps();
    // Members are handled in the order they stand. row_0 is fitted to the old header, while row_1
    // meets the new one with only "club", so its "name" is dropped. Replacing the header does not
    // rework rows already read.
    ASSERT_TRUE(rows.fromJson(Bytes("{\"row_0\":{\"laps\":\"4\",\"name\":\"A\"},"
                                    "\"header\":{\"club\":\"Club\"},\"row_1\":{\"club\":\"C\",\"name\":\"B\"}}"),
                              true));
    ASSERT_EQ(2u, rows.count);
    EXPECT_EQ((std::vector<std::string>{"name=A", "laps=4"}), Values(rows[0]));
    EXPECT_EQ((std::vector<std::string>{"club=C"}), Values(rows[1]));
    ASSERT_EQ(1u, rows.Header().count);
    EXPECT_EQ("Club", Str(rows.Header().data[0].caption));
}

TEST(CRowsJsonTest, TextThatDoesNotParseLeavesNoRows)
{
    // An object cut short, an empty text, a byte that is not UTF-8, and 200000 open brackets,
    // which must be refused without the nesting using up the stack.
    for (const std::string& bad : {std::string("{\"row_0\":{\"name\":\"A\""), std::string(""),
                                   std::string("{\"a\":\"\xff\"}"), std::string(200000, '[')}) {
        CRows rows = NameAndLaps();
        // There has to be a row beforehand, to show that a failed read drops old rows but leaves
        // the header. The CSV reader differs: it keeps the rows it had.
        rows.Append(Row("Anna", 12));
        EXPECT_FALSE(rows.fromJson(Bytes(bad), true)) << bad.substr(0, 40);
        EXPECT_EQ(0u, rows.count);
        EXPECT_EQ(2u, rows.Header().count);
    }
}
