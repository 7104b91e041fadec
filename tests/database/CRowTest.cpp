#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "tests/base/LogCapture.h"

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

std::vector<unsigned char> Bytes(const CByteArray& bytes)
{
    return std::vector<unsigned char>(bytes.data, bytes.data + bytes.count);
}

CStringArray List(std::initializer_list<const char*> texts)
{
    CStringArray list;
    for (const char* t : texts)
        list.Append(CString(t), 1);
    return list;
}

}  // namespace

TEST(CColumnTest, DefaultsAndConstructors)
{
    CColumn c;
    EXPECT_FALSE(c.autoIncrement);
    EXPECT_EQ(0, c.alignment);
    EXPECT_EQ(unsigned(CVariant::unknown), c.value.GetType());
    EXPECT_TRUE(c.editable);
    EXPECT_FALSE(c.hidden);
    EXPECT_FALSE(c.required);
    EXPECT_EQ(1, c.color);

    CColumn typed(CString("Laps"), CString("laps"), CVariant::number, 1, 1);
    EXPECT_EQ(unsigned(CVariant::number), typed.value.GetType());
    EXPECT_EQ("laps", Str(typed.name));
    EXPECT_EQ("Laps", Str(typed.caption));
    EXPECT_EQ(1, typed.alignment);
    EXPECT_EQ(1, typed.emphasis);

    // The arrays fill new slots with the column made from 0: a default column.
    const CColumn fill = CArray<CColumn>::FillValue();
    EXPECT_TRUE(fill.name.IsEmpty());
    EXPECT_TRUE(fill.caption.IsEmpty());
    EXPECT_EQ(unsigned(CVariant::unknown), fill.value.GetType());
}

TEST(CColumnTest, CopyDropsEmphasisAssignmentKeepsIt)
{
    CColumn source(CString("A"), CString("a"), CVariant::string, 2, 1);
    source.SetColor(5);
    source.SetExtraTexts(List({"x"}));
    const CColumn copied(source);
    EXPECT_EQ(0, copied.emphasis);
    EXPECT_EQ(5, copied.color);
    EXPECT_EQ(1u, copied.extraTexts.count);
    CColumn assigned;
    assigned = source;
    EXPECT_EQ(1, assigned.emphasis);
    EXPECT_EQ(2, assigned.alignment);
}

TEST(CColumnTest, AssignmentTakesTheSourceTypeEvenOverABoolean)
{
    CColumn target(CString(), CString("b"), CVariant::boolean);
    CColumn source(CString(), CString("s"), CVariant::string);
    source.value = CVariant(CString("text"));
    target = source;
    EXPECT_EQ(unsigned(CVariant::string), target.value.GetType());
    EXPECT_EQ("text", Str(target.value.toString()));
}

TEST(CColumnTest, AutoIncrementHidesAndLocks)
{
    CColumn c;
    c.SetAutoIncrement(true);
    EXPECT_TRUE(c.IsAutoIncrement());
    EXPECT_TRUE(c.IsHidden());
    EXPECT_FALSE(c.IsEditable());
    c.SetAutoIncrement(false);
    EXPECT_FALSE(c.IsHidden());
    EXPECT_TRUE(c.IsEditable());
}

TEST(CColumnTest, EqualityLooksAtDefinitionAndValueOnly)
{
    CColumn a(CString("A"), CString("a"), CVariant::number);
    CColumn b(a);
    b.color = 7;
    b.format = "x";
    EXPECT_TRUE(a == b);
    b.caption = "B";
    EXPECT_TRUE(a != b);
}

TEST(CColumnTest, DisplayTextCases)
{
    CComboItems items;
    items[CString("n")] = List({"Two|2", "Three|3", "Four"});
    struct Case
    {
        CVariant value;
        const char* display;
        const char* expected;
    } cases[] = {
        {CVariant(2), "", "Two"},
        {CVariant(3), "", "Three"},
        {CVariant(4), "", "4"},
        {CVariant(2), "shown", "shown"},
    };
    for (const Case& c : cases)
    {
        CColumn column(CString(), CString("n"), CVariant::number);
        column.value = c.value;
        column.displayText = c.display;
        EXPECT_EQ(c.expected, Str(column.GetDisplayText(items)));
    }
    // The combo lists are found by the exact column name.
    CColumn upper(CString(), CString("N"), CVariant::number);
    upper.value = CVariant(3);
    EXPECT_EQ("3", Str(upper.GetDisplayText(items)));
    // An item without a bar matches only an empty value text.
    CColumn empty(CString(), CString("n"), CVariant::string);
    EXPECT_EQ("Four", Str(empty.GetDisplayText(items)));
}

TEST(CColumnTest, AlignmentFromName)
{
    struct Case
    {
        const char* name;
        int expected;
    } cases[] = {{"left", 0}, {"Right", 1}, {"CENTER", 2}, {"middle", 3}, {"", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, AlignmentFromName(CString(c.name))) << c.name;
}

TEST(CRowTest, MissingNameAppendsOneColumn)
{
    CRow row;
    row["laps"] = CVariant(3);
    ASSERT_EQ(1u, row.GetCount());
    EXPECT_TRUE(row.GetColumn(0).caption.IsEmpty());
    row["laps"] = CVariant(4);
    ASSERT_EQ(1u, row.GetCount());
    EXPECT_EQ(4, row["laps"].toInt());
}

TEST(CRowTest, FirstOfTwoEqualNamesWins)
{
    CRow row;
    row.Append(CString("x"), CVariant::number).Append(CString("x"), CVariant::number);
    row["x"] = CVariant(9);
    EXPECT_EQ(0, row.IndexOf(CString("x")));
    EXPECT_EQ(9, row.GetValue(0).toInt());
    EXPECT_FALSE(row.GetValue(1).HasValue());
    EXPECT_EQ(-1, row.IndexOf(CString("X")));
}

TEST(CRowTest, IndexPastTheEndGrowsWithDefaults)
{
    CRow row;
    row.Append(CString("a"), CVariant::number).Append(CString("b"), CVariant::number);
    row.GetValue(5);
    ASSERT_EQ(6u, row.GetCount());
    for (int i = 2; i < 6; ++i)
    {
        EXPECT_TRUE(row.GetColumn(i).name.IsEmpty());
        EXPECT_EQ(unsigned(CVariant::unknown), row.GetValue(i).GetType());
    }
}

TEST(CRowTest, CopyKeepsComboItemsAssignmentLeavesThem)
{
    CRow source;
    source.Append(CString("a"), CVariant::number);
    CComboItems items;
    items[CString("a")] = List({"One|1"});
    source.SetComboItems(items);
    source.SetSortColumns(-1, -1);
    const CRow copy(source);
    EXPECT_EQ(1u, copy.ComboItems().GetCount());
    CRow assigned;
    assigned = source;
    EXPECT_EQ(0u, assigned.ComboItems().GetCount());
    EXPECT_EQ(-1, assigned.GetSortColumn2());
    EXPECT_EQ(1u, assigned.GetCount());
}

TEST(CRowTest, CopyValuesAndAssignExceptAutoIncrement)
{
    CRow target;
    target.Append(CString("uid"), CVariant::number).Append(CString("ok"), CVariant::boolean);
    target.GetColumn(0).SetAutoIncrement(true);
    CRow source;
    source["ok"] = CVariant(CString("1"));
    source["other"] = CVariant(5);
    target.CopyValuesFrom(source);
    EXPECT_EQ(unsigned(CVariant::boolean), target["ok"].GetType());
    EXPECT_TRUE(target["ok"].toBool());
    ASSERT_EQ(2u, target.GetCount());

    CRow other;
    other.Append(CString("id"), CVariant::number).Append(CString("name"), CVariant::string);
    other.GetValue(0) = CVariant(7);
    other.GetValue(1) = CVariant(CString("x"));
    target.AssignExceptAutoIncrement(other);
    EXPECT_EQ("uid", Str(target.GetColumn(0).name));
    EXPECT_EQ("name", Str(target.GetColumn(1).name));
    EXPECT_EQ("x", Str(target.GetValue(1).toString()));
}

TEST(CRowTest, WithoutColumnsNamesAndValues)
{
    CRow row;
    row.Append(CString("a"), CVariant::number)
        .Append(CString("b"), CVariant::number)
        .Append(CString("c"), CVariant::number)
        .Append(CString("d"), CVariant::number);
    const CRow cut = row.WithoutColumns(1, 2);
    EXPECT_EQ("a,d", Str(cut.JoinNames()));
    EXPECT_EQ("a,b,c,d", Str(row.JoinNames()));
    bool any = false;
    row.GetNames(any);
    EXPECT_TRUE(any);
    CRow unnamed;
    unnamed.GetValue(1);
    EXPECT_EQ(2u, unnamed.GetNames(any).count);
    EXPECT_FALSE(any);
    EXPECT_FALSE(row.HasAnyValue());
    row["b"] = CVariant(1);
    EXPECT_TRUE(row.HasAnyValue());
    row.ClearValues();
    EXPECT_FALSE(row.HasAnyValue());
    EXPECT_EQ(unsigned(CVariant::unknown), row["b"].GetType());
    row.GetColumn(2).SetEditable(false);
    EXPECT_EQ(3, row.CountEditable());
}

TEST(CRowTest, SortOrderCases)
{
    auto make = [](int a, int b, int c) {
        CRow row;
        row.Append(CString("a"), CVariant::number)
            .Append(CString("b"), CVariant::number)
            .Append(CString("c"), CVariant::number);
        row.GetValue(0) = CVariant(a);
        row.GetValue(1) = CVariant(b);
        row.GetValue(2) = CVariant(c);
        return row;
    };
    CRow x = make(1, 5, 9), y = make(1, 5, 3);
    // Initial sort columns 0, 0, 0: the first column alone.
    EXPECT_FALSE(x < y);
    EXPECT_FALSE(x > y);
    x.SetSortColumns(1, 2);
    EXPECT_TRUE(x > y);
    EXPECT_FALSE(x < y);
    x.SetSortColumns(-1, -1);
    EXPECT_FALSE(x < y);
    EXPECT_FALSE(x > y);
    CRow z = make(1, 2, 0);
    x.SetSortColumns(1, -1);
    EXPECT_TRUE(x > z);
    x.SetSortColumn(2);
    EXPECT_TRUE(x > z);
}

TEST(CRowTest, CardIdFullStreamFormByteByByte)
{
    CRow row;
    row.Append(CString("Card ID"), CString("idcard"), CVariant::string);
    const CByteArray bytes = row.toByteArray(false);
    const std::vector<unsigned char> expected = {
        0x00, 0x01,                                   // one column
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00,           // empty string value
        0x00, 0x00,                                   // alignment, emphasis
        'C', 'a', 'r', 'd', ' ', 'I', 'D', '\n',      // caption
        'i', 'd', 'c', 'a', 'r', 'd', '\n',           // name
        '\n', '\n',                                   // format, display text
        0x00, 0x00, 0x00, 0x00,                       // no extra texts
        0x00, 0x01, 0x00,                             // hidden, editable, required
        0x01};                                        // colour white
    EXPECT_EQ(expected, Bytes(bytes));

    CRow back;
    ASSERT_TRUE(back.Read(bytes, false));
    ASSERT_EQ(1u, back.GetCount());
    EXPECT_EQ("Card ID", Str(back.GetColumn(0).caption));
    EXPECT_EQ("idcard", Str(back.GetColumn(0).name));
    EXPECT_TRUE(back.GetColumn(0).editable);
    EXPECT_EQ(1, back.GetColumn(0).color);
}

TEST(CRowTest, FullStreamFormRoundTripsEveryStoredField)
{
    CRow row;
    row.Append(CString("Name"), CString("name"), CVariant::string, 2, 1);
    CColumn& c = row.GetColumn(0);
    c.value = CVariant(CString("Jörg"));
    c.format = "f";
    c.displayText = "shown";
    c.extraTexts = List({"e1", "e2"});
    c.hidden = true;
    c.editable = false;
    c.required = true;
    c.color = 6;
    CRow back;
    ASSERT_TRUE(back.Read(row.toByteArray(false), false));
    const CColumn& b = back.GetColumn(0);
    EXPECT_EQ(2, b.alignment);
    EXPECT_EQ(1, b.emphasis);
    EXPECT_EQ("Name", Str(b.caption));
    EXPECT_EQ("f", Str(b.format));
    EXPECT_EQ("shown", Str(b.displayText));
    EXPECT_EQ(2u, b.extraTexts.count);
    EXPECT_TRUE(b.hidden);
    EXPECT_FALSE(b.editable);
    EXPECT_TRUE(b.required);
    EXPECT_EQ(6, b.color);
    EXPECT_EQ("Jörg", Str(b.value.toString()));
}

TEST(CRowTest, ValuesOnlyReadKeepsTheDefinitions)
{
    CRow defs;
    defs.Append(CString("N"), CString("n"), CVariant::number)
        .Append(CString("S"), CString("s"), CVariant::string)
        .Append(CString("T"), CString("t"), CVariant::time);
    CRow filled(defs);
    filled.GetValue(0) = CVariant(42);
    filled.GetValue(1) = CVariant(CString("x"));
    const CByteArray bytes = filled.toByteArray(true);
    CRow target(defs);
    ASSERT_TRUE(target.Read(bytes, true));
    EXPECT_EQ("N", Str(target.GetColumn(0).caption));
    EXPECT_EQ(42, target.GetValue(0).toInt());
    EXPECT_EQ(unsigned(CVariant::number), target.GetValue(0).GetType());
    EXPECT_EQ("x", Str(target.GetValue(1).toString()));
    // A count of 0, or nothing at all, leaves the row as it was.
    const std::vector<unsigned char> zero = {0, 0};
    EXPECT_TRUE(target.Read(CByteArray(zero.data(), 2), true));
    EXPECT_TRUE(target.Read(CByteArray(), true));
    EXPECT_EQ(42, target.GetValue(0).toInt());
}

TEST(CRowTest, DamagedStreamsFailWithoutReadingOutOfBounds)
{
    CRow source;
    source.Append(CString("A"), CString("a"), CVariant::string);
    source.Append(CString("B"), CString("b"), CVariant::string);
    source.GetValue(0) = CVariant(CString("first"));
    source.GetValue(1) = CVariant(CString("second"));
    for (bool valuesOnly : {true, false})
    {
        const CByteArray whole = source.toByteArray(valuesOnly);
        for (unsigned cut = 3; cut < whole.count; ++cut)
        {
            CRow row;
            EXPECT_FALSE(row.Read(CByteArray(whole.data, cut), valuesOnly)) << cut;
        }
    }
    // A forged count of 65535 over one column of data makes no 65535 columns.
    std::vector<unsigned char> forged = {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    CRow row;
    EXPECT_FALSE(row.Read(CByteArray(forged.data(), unsigned(forged.size())), true));
    EXPECT_LE(row.GetCount(), 2u);
}

TEST(CRowTest, LogValuesJoinsWithBars)
{
    CLogCapture capture;
    CRow row;
    row.GetValue(0) = CVariant(1);
    row.GetValue(1) = CVariant(CString("A"));
    row.GetValue(2);
    row.LogValues();
    const std::vector<std::string> texts = CLogCapture::Texts();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), std::string("1|A|")));
}
