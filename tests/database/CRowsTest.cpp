/*
 * Checks how a row set fits appended rows to its header, and how it is streamed, sorted, copied,
 * logged and emptied into another set. Rows are first built loose, by column name or by position.
 * Append lays them out as the header says, whereas AppendCopy and AppendMoved store them as they
 * are. toByteArray and Read form a round trip, which is also fed with cut and altered bytes. Where
 * a faster call takes over memory, its result is compared with that of the copying call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "tests/base/LogCapture.h"

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

CRow Header3()
{
    // Three types, so that fitting a row to this header also shows whether its values are
    // converted.
    CRow h;
    h.Append(CString("A"), CString("a"), CVariant::number)
        .Append(CString("B"), CString("b"), CVariant::string)
        .Append(CString("C"), CString("c"), CVariant::boolean);
    return h;
}

}  // namespace

TEST(CRowsTest, EmptyHeaderAppendsRowsUnchanged)
{
    CRows rows;
    CRow row;
    row["z"] = CVariant(3);
    rows.Append(row);
    ASSERT_EQ(1u, rows.GetCount());
    EXPECT_EQ("z", Str(rows.data[0].GetColumn(0).name));
    // A header without columns is answered with false, though the set already works without one.
    EXPECT_FALSE(rows.SetHeader(CRow()));
    EXPECT_TRUE(rows.SetHeader(Header3()));
}

TEST(CRowsTest, UnnamedShortRowConformsByPositionThroughNames)
{
    CRows rows(Header3());
    CRow row;
    // GetValue on a place the row does not have yet makes an unnamed column there, so this row can
    // be matched only by position.
    row.GetValue(0) = CVariant(CString("5"));
    row.GetValue(1) = CVariant(CString("x"));
    rows.Append(row);
    CRow& r = rows.data[0];
    // The header adds the third column as an empty boolean, turns the text "5" into the number 5
    // and supplies names and captions.
    ASSERT_EQ(3u, r.GetCount());
    EXPECT_EQ(unsigned(CVariant::number), r["a"].GetType());
    EXPECT_EQ(5, r["a"].toInt());
    EXPECT_EQ("x", Str(r["b"].toString()));
    EXPECT_EQ(unsigned(CVariant::boolean), r["c"].GetType());
    EXPECT_FALSE(r["c"].HasValue());
    EXPECT_EQ("A", Str(r.GetColumn(0).caption));
}

TEST(CRowsTest, NamedRowConformsByName)
{
    CRow h;
    h.Append(CString("a"), CVariant::number).Append(CString("b"), CVariant::number);
    // A value in the header serves as the default: the row has no "a", so 77 is expected there.
    h.GetValue(0) = CVariant(77);
    CRows rows(h);
    CRow row;
    row["b"] = CVariant(CString("2"));
    // The header has no "z", so this value is dropped when the row is appended.
    row["z"] = CVariant(9);
    // Column 0 of the row is "b", so its colour must move along to place 1 of the stored row.
    row.GetColumn(0).color = 5;
    rows.Append(row);
    CRow& r = rows.data[0];
    ASSERT_EQ(2u, r.GetCount());
    EXPECT_EQ(77, r["a"].toInt());
    EXPECT_EQ(unsigned(CVariant::number), r["b"].GetType());
    EXPECT_EQ(2, r["b"].toInt());
    EXPECT_EQ(5, r.GetColumn(1).color);
    EXPECT_EQ(-1, r.IndexOf(CString("z")));
}

TEST(CRowsTest, NamedRowInOtherOrderAndWithRepeatedNames)
{
    CRow h;
    h.Append(CString("a"), CVariant::string)
        .Append(CString("b"), CVariant::string)
        .Append(CString("a"), CVariant::string);
    CRows rows(h);
    CRow row;
    // Matching goes by name even though the header repeats one: both "a" columns receive "A", the
    // second not being left empty.
    row.Append(CString("b"), CVariant::string).Append(CString("a"), CVariant::string);
    row.GetValue(0) = CVariant(CString("B"));
    row.GetValue(1) = CVariant(CString("A"));
    rows.Append(row);
    EXPECT_EQ("A", Str(rows.data[0].GetValue(0).toString()));
    EXPECT_EQ("B", Str(rows.data[0].GetValue(1).toString()));
    EXPECT_EQ("A", Str(rows.data[0].GetValue(2).toString()));
    // The same layout as the header, repeats included: each header column takes the row's
    // first column of its name.
    CRow same(h);
    same.GetValue(0) = CVariant(CString("first"));
    same.GetValue(2) = CVariant(CString("third"));
    rows.Append(same);
    EXPECT_EQ("first", Str(rows.data[1].GetValue(2).toString()));
}

TEST(CRowsTest, ByPositionKeepsDisplayTextAndHeaderColours)
{
    CRow h;
    h.Append(CString("a"), CVariant::number).Append(CString("b"), CVariant::number);
    h.GetColumn(1).color = 4;
    // The length is a setting carried by the value itself, which makes visible whether the stored
    // value comes from the row or from the header.
    h.GetValue(0).SetRandomLength(6);
    CRows rows(h);
    CRow row;
    row.GetValue(0) = CVariant(1);
    row.GetValue(1) = CVariant(2);
    row.GetColumn(1).displayText = "two";
    row.GetColumn(1).color = 9;
    rows.Append(row);
    EXPECT_EQ("two", Str(rows.data[0].GetColumn(1).displayText));
    // By position the header's colour 4 wins over the row's 9, while the display text comes from
    // the row. By name, as NamedRowConformsByName shows, the row's colour is kept.
    EXPECT_EQ(4, rows.data[0].GetColumn(1).color);
    // By position the value brings its own auxiliary number; by name it takes the header's.
    EXPECT_EQ(0, rows.data[0].GetValue(0).GetRandomLength());
    CRow named;
    named["a"] = CVariant(5);
    rows.Append(named);
    EXPECT_EQ(6, rows.data[1].GetValue(0).GetRandomLength());
}

TEST(CRowsTest, StreamFormRoundTripsAndIsByteExact)
{
    CRows rows(Header3());
    for (int i = 0; i < 3; ++i)
    {
        CRow row;
        row["a"] = CVariant(i + 1);
        row["b"] = CVariant(CString("r") + CString::fromInt(i));
        // Given as a text, "1" or empty; the header's boolean column converts it on Append.
        row["c"] = CVariant(CString(i % 2 ? "1" : ""));
        rows.Append(row);
    }
    const CByteArray bytes = rows.toByteArray();
    // Count, then the first row: 3 columns, number 1, text "r0", empty boolean.
    const std::vector<unsigned char> head = {0, 0, 0, 3, 0, 3, 1, 0, 0, 0, 0, 1, 1,
                                             2, 0, 0, 0, 0, 2, 'r', '0', 0, 0, 0, 0, 0, 0};
    // Checked first, because the slice taken below would otherwise run past the end of the array.
    ASSERT_GE(bytes.count, head.size());
    EXPECT_EQ(head, std::vector<unsigned char>(bytes.data, bytes.data + head.size()));

    CRows back(Header3());
    ASSERT_TRUE(back.Read(bytes));
    ASSERT_EQ(3u, back.GetCount());
    EXPECT_TRUE(back == rows);
    EXPECT_EQ(unsigned(CVariant::boolean), back.data[1]["c"].GetType());
    EXPECT_TRUE(back.data[1]["c"].toBool());

    // The stream holds values but no column names. Without a header the rows can still be read by
    // position, with empty names.
    CRows bare;
    ASSERT_TRUE(bare.Read(bytes));
    ASSERT_EQ(3u, bare.GetCount());
    EXPECT_TRUE(bare.data[0].GetColumn(0).name.IsEmpty());
    EXPECT_EQ(2, bare.data[1].GetValue(0).toInt());
}

TEST(CRowsTest, DamagedSetStreamsKeepTheRowsReadBefore)
{
    CRows rows(Header3());
    for (int i = 0; i < 2; ++i)
    {
        CRow row;
        row["a"] = CVariant(i);
        rows.Append(row);
    }
    CByteArray bytes = rows.toByteArray();
    // Forge the row count.
    bytes.data[0] = 0x7F;
    CRows back(Header3());
    EXPECT_FALSE(back.Read(bytes));
    EXPECT_EQ(2u, back.GetCount());
    // Only two rows could be read, so a small capacity shows that memory was not reserved from the
    // claimed count.
    EXPECT_LT(back.capacity, 16u);
    // Cut inside the second row.
    const CByteArray whole = rows.toByteArray();
    // Tries each length short of the whole stream. No bytes at all count as an empty set and
    // succeed; any other cut must fail, with no more than the two real rows kept.
    for (unsigned cut = 0; cut < whole.count; ++cut)
    {
        CRows part(Header3());
        const bool ok = part.Read(CByteArray(whole.data, cut));
        if (cut == 0)
            EXPECT_TRUE(ok);
        else
            EXPECT_FALSE(ok) << cut;
        EXPECT_LE(part.GetCount(), 2u);
    }
    // A row of no columns is an empty row.
    const std::vector<unsigned char> empty = {0, 0, 0, 1, 0, 0};
    CRows none;
    EXPECT_TRUE(none.Read(CByteArray(empty.data(), 6)));
    EXPECT_EQ(1u, none.GetCount());
    EXPECT_EQ(0u, none.data[0].GetCount());
}

TEST(CRowsTest, SortColumnsAndSorting)
{
    CRow h;
    h.Append(CString("name"), CVariant::string).Append(CString("laps"), CVariant::number);
    CRows rows(h);
    const char* names[] = {"b", "a", "c", "a"};
    const int laps[] = {3, 9, 1, 2};
    for (int i = 0; i < 4; ++i)
    {
        CRow row;
        row["name"] = CVariant(CString(names[i]));
        row["laps"] = CVariant(laps[i]);
        rows.Append(row);
    }
    EXPECT_FALSE(rows.SetSortColumn(CString("missing")));
    EXPECT_TRUE(rows.SetSortColumn(CString("name")));
    // The name stays the first sort column; laps becomes the second and -1 leaves the third
    // unused. That puts a2 before a9, where the names are equal.
    rows.SetSortColumns(1, -1);
    rows.Sort();
    std::string order;
    for (unsigned i = 0; i < rows.GetCount(); ++i)
        order += Str(rows.data[i]["name"].toString()) + Str(rows.data[i]["laps"].toString()) + " ";
    EXPECT_EQ("a2 a9 b3 c1 ", order);
    EXPECT_EQ(0, rows.Header().GetSortColumn());
    // Sorting by laps alone brings the row with 1 lap, "c", to the front.
    rows.SetSortColumn(1);
    rows.Sort();
    EXPECT_EQ("c", Str(rows.data[0]["name"].toString()));
}

TEST(CRowsTest, CopyAssignmentAndHeaderComboItems)
{
    CRows rows(Header3());
    CComboItems items;
    CStringArray list;
    list.Append(CString("Yes|1"), 1);
    items[CString("c")] = list;
    rows.SetComboItems(items);
    CRow row;
    row["a"] = CVariant(1);
    rows.Append(row);
    // The copy constructor takes the combo items along, while assignment below does not and leaves
    // the target's own, here none.
    const CRows copy(rows);
    EXPECT_EQ(1u, copy.GetComboItems().GetCount());
    EXPECT_TRUE(copy == rows);
    CRows assigned;
    assigned = rows;
    EXPECT_EQ(0u, assigned.GetComboItems().GetCount());
    EXPECT_EQ(3u, assigned.Header().GetCount());
    // The sets differ in combo items at this point and still compare equal, so equality does not
    // cover the items.
    EXPECT_TRUE(assigned == rows);
    // Setting an empty header does not clear the combo items either.
    rows.SetHeader(CRow());
    EXPECT_EQ(1u, rows.GetComboItems().GetCount());
}

TEST(CRowsTest, GetRowFormatsWidgetsAndColumnValues)
{
    CRow h = Header3();
    h.GetColumn(1).format = "fmt";
    h.Append(CString("w"), CVariant::widget2);
    CRows rows(h);
    EXPECT_EQ("fmt", Str(rows.GetColumnFormat(1)));
    EXPECT_EQ("fmt", Str(rows.GetColumnFormat(CString("b"))));
    // An index past the last column gives an empty format.
    EXPECT_TRUE(rows.GetColumnFormat(9).IsEmpty());
    EXPECT_EQ(-1, rows.FindWidget1Column());
    EXPECT_EQ(3, rows.FindWidget2Column());
    CRow row;
    row["a"] = CVariant(4);
    rows.Append(row);
    rows.AppendCopy(row);
    CRow out;
    // Two rows are stored, so index 2 is the first one out of range.
    EXPECT_FALSE(rows.GetRow(2, out));
    ASSERT_TRUE(rows.GetRow(1, out));
    // GetRow returns the header's four columns, although AppendCopy stored this row with the
    // single column "a".
    EXPECT_EQ(4u, out.GetCount());
    const CStringArray values = rows.GetColumnValues(CString("a"));
    ASSERT_EQ(2u, values.count);
    EXPECT_EQ("4", Str(values.data[0]));
    // The result has one entry for each row even if no column has that name, so it can be read
    // alongside the rows.
    const CStringArray missing = rows.GetColumnValues(CString("nothere"));
    EXPECT_EQ(2u, missing.count);
    EXPECT_TRUE(missing.data[1].IsEmpty());
    // The row went in with one column and now has two, so the calls above can add a column to a
    // stored row.
    EXPECT_EQ(2u, rows.data[1].GetCount());
}

TEST(CRowsTest, LogRowsWritesOneLinePerRow)
{
    CLogCapture capture;
    CRows empty;
    empty.LogRows();
    EXPECT_TRUE(CLogCapture::Texts().size() <= 1u);
    // The captured texts are shared by the whole capture, so the lines of the empty set must go
    // before the next ones are counted.
    CLogCapture::ClearTexts();
    CRows rows(Header3());
    CRow row;
    row["a"] = CVariant(1);
    rows.Append(row);
    rows.Append(row);
    rows.LogRows();
    // Values are joined by bars: 1 for "a", then two empty ones for "b" and "c".
    EXPECT_EQ(2, CLogCapture::Count("1||"));
}

// Taking a row's values gives the set what copying them gives; the row keeps its columns with
// empty values. A header that names a column twice reads it twice, so then nothing is taken.
TEST(CRowsTest, AppendTakingGivesWhatAppendGivesAndEmptiesTheRow)
{
    CRow twice(Header3());
    twice.Append(CString("B again"), CString("b"), CVariant::string);
    for (const CRow& header : {Header3(), twice})
    {
        CRows copied(header), taken(header);
        // The first pass fills the row by position and the second by name, since Append fits the
        // two kinds differently.
        for (int named = 0; named < 2; ++named)
        {
            CRow row;
            if (named)
            {
                row["b"] = CVariant(CString("a text longer than a string keeps in place"));
                row["a"] = CVariant(7);
            }
            else
            {
                row.GetValue(0) = CVariant(7);
                row.GetValue(1) = CVariant(CString("a text longer than a string keeps in place"));
                row.GetValue(2) = CVariant(1);
            }
            copied.Append(row);
            // A snapshot taken before the values may go, to compare the column count and, for the
            // repeated name, the whole row.
            const CRow before(row);
            taken.AppendTaking(row);
            EXPECT_EQ(row.count, before.count);
            // Three columns means the header without a repeated name. The text sits under "b" in
            // the named row and at place 1 in the unnamed one, where IndexOf gives -1.
            if (header.count == 3)
                EXPECT_FALSE(row.GetValue(row.IndexOf(CString("b")) >= 0 ? row.IndexOf(CString("b")) : 1).HasValue());
            else
                EXPECT_TRUE(row == before);
        }
        EXPECT_TRUE(taken == copied);
        // Compares the texts as well, so the check does not rest on the set's own equality alone.
        for (unsigned i = 0; i < taken.count; ++i)
            for (unsigned c = 0; c < header.count; ++c)
                EXPECT_EQ(Str(taken.data[i].GetValue(int(c)).toString()), Str(copied.data[i].GetValue(int(c)).toString()))
                    << i << " " << c;
    }
}

TEST(CRowsTest, AppendingARowOfTheSameSetCopiesItFirst)
{
    CRows rows(Header3());
    CRow row;
    row["b"] = CVariant(CString("kept"));
    rows.Append(row);
    // The argument refers to a row inside the set's own array. As 40 appends make the array grow,
    // using it after the storage has moved would read freed memory.
    for (int i = 0; i < 40; ++i)
        rows.Append(rows.data[0]);
    ASSERT_EQ(41u, rows.GetCount());
    EXPECT_EQ("kept", Str(rows.data[40]["b"].toString()));
    // The set is both source and target: 41 + 41 gives 82, so only the rows present at the start
    // are added.
    rows.Append(rows);
    EXPECT_EQ(82u, rows.GetCount());
}

TEST(CRowsTest, EveryByteChangedStaysInsideTheData)
{
    CRow full;
    full.Append(CString("Name"), CString("name"), CVariant::string);
    full.Append(CString("Laps"), CString("laps"), CVariant::number);
    full.GetValue(0) = CVariant(CString("Anna"));
    full.GetValue(1) = CVariant(12);
    const CByteArray rowBytes = full.toByteArray(false);
    CRows rows(Header3());
    for (int i = 0; i < 3; ++i)
        rows.Append(full);
    const CByteArray setBytes = rows.toByteArray();
    for (const CByteArray* source : {&rowBytes, &setBytes})
    {
        // Each byte in turn gets five values, among them zero and the largest, so counts, types
        // and lengths are all hit. Reading may succeed or fail; only the limits below must hold.
        for (unsigned at = 0; at < source->count; ++at)
            for (unsigned char value : {0x00, 0x01, 0x0A, 0x7F, 0xFF})
            {
                CByteArray bytes(*source);
                bytes.data[at] = value;
                CRow row;
                // The flag tells the row reader which of the two forms it is given, and the set
                // reader gets the same bytes.
                row.Read(bytes, source == &setBytes);
                // The column count is stored in two bytes, so a row cannot claim more than 0xFFFF
                // columns.
                EXPECT_LE(row.GetCount(), 0xFFFFu);
                CRows set(Header3());
                set.Read(bytes);
                // A row takes at least the two bytes of its column count, so n bytes cannot hold
                // more than n / 2 rows.
                EXPECT_LE(set.GetCount(), bytes.count / 2);
            }
    }
}

TEST(CRowsTest, TakeRowsGivesWhatAssignmentGivesAndHandsBackTheOldRows)
{
    CRows source(Header3());
    CRow row;
    row["a"] = CVariant(1);
    row["b"] = CVariant(CString("x"));
    source.Append(row);
    source.Append(row);
    CRows assigned;
    assigned = source;

    CRows target;
    CRow old;
    old["z"] = CVariant(CString("old"));
    target.Append(old);
    CComboItems items;
    items[CString("c")] = CStringArray();
    target.SetComboItems(items);
    // Remembered to prove that the target ends up with the very same array and not with a copy of
    // it.
    const CRow* moved = source.data;
    target.TakeRows(source);

    EXPECT_TRUE(target == assigned);
    EXPECT_EQ(target.data, moved);
    EXPECT_EQ(3u, target.Header().GetCount());
    EXPECT_EQ("B", Str(target.Header().GetColumn(1).caption));
    EXPECT_EQ("x", Str(target.data[1].GetValue(1).toString()));
    // As with assignment, the header's combo items stay the target's own.
    EXPECT_EQ(1u, target.GetComboItems().GetCount());
    // The two sets trade rows, so the source now holds the target's old row.
    ASSERT_EQ(1u, source.GetCount());
    EXPECT_EQ("old", Str(source.data[0].GetValue(0).toString()));
    // Taking from itself must change nothing; both rows are still there.
    target.TakeRows(target);
    EXPECT_EQ(2u, target.GetCount());
}

TEST(CRowsTest, AppendMovedGivesWhatAppendCopyGives)
{
    CRow row;
    row["a"] = CVariant(5);
    row["b"] = CVariant(CString("text"));
    // Sets the sort order 1, 0, -1, which has to travel with the row when its columns are moved.
    row.SetSortColumn(1);
    row.SetSortColumns(0, -1);
    CRows copied;
    copied.AppendCopy(row);
    CRows moved;
    CRow taken(row);
    // The address of the column array, which must be the same after the move if no column was
    // copied.
    const CColumn* columns = taken.data;
    moved.AppendMoved(taken);
    ASSERT_EQ(1u, moved.GetCount());
    EXPECT_TRUE(moved == copied);
    EXPECT_EQ(moved.data[0].data, columns);
    EXPECT_EQ(1, moved.data[0].GetSortColumn());
    EXPECT_EQ(0, moved.data[0].GetSortColumn2());
    EXPECT_EQ(-1, moved.data[0].GetSortColumn3());
    EXPECT_EQ("text", Str(moved.data[0]["b"].toString()));
    // A row of the set itself is copied, not moved out from under the set.
    moved.AppendMoved(moved.data[0]);
    ASSERT_EQ(2u, moved.GetCount());
    EXPECT_EQ("text", Str(moved.data[1]["b"].toString()));
    EXPECT_EQ("text", Str(moved.data[0]["b"].toString()));
}
