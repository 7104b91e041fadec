// The table model without a bound table: sorting, finding, highlighting, selections, column
// counts and the clipboard copies (the HTML read back by Python's own parser).

#include "tests/database/PythonKit.h"
#include "tests/widgets/ModelTestKit.h"

#include <QSignalSpy>

namespace
{

// number, name, laps, class (a number with a combo list), pos (row number), paid.
CRow Definitions()
{
    // The append order gives the column numbers that the tests pass as sort sections, sort keys
    // and hidden view columns: 0 number, 1 name, 2 laps, 3 class, 4 pos, 5 paid. A column put in
    // the middle shifts them.
    CRow columns;
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.Append(CString("Laps"), CString("laps"), CVariant::number, 1);
    columns.Append(CString("Class"), CString("class"), CVariant::number);
    columns.Append(CString("Pos"), CString("pos"), CVariant::rownumber);
    columns.Append(CString("Paid"), CString("paid"), CVariant::boolean);
    return columns;
}

// Leaves pos unset; a row read back from the model has all six columns all the same. Paid is text
// taken from the number: 7 is odd and gives "1", copied out as TRUE, while 8 gives "0" and FALSE.
CRow Driver(int number, const char* name, int laps = 0, int cls = 1)
{
    CRow row;
    row["number"] = CVariant(number);
    row["name"] = CVariant(CString(name));
    row["laps"] = CVariant(laps);
    row["class"] = CVariant(cls);
    row["paid"] = CVariant(CString(number % 2 ? "1" : "0"));
    return row;
}

class CUnboundModelTest : public ::testing::Test
{
protected:
    CUnboundModelTest() { rig.Model().SetColumns(Definitions()); }

    void Fill(std::initializer_list<CRow> list)
    {
        CRows set(Definitions());
        for (const CRow& row : list)
            set.Append(row);
        rig.Model().SetData(set);
    }
    std::vector<int> Column(const char* name)
    {
        std::vector<int> values;
        for (int i = 0; i < rig.Model().rowCount(); ++i)
            values.push_back(rig.Model().GetRow(unsigned(i))[name].toInt());
        return values;
    }

    CModelRig rig;
    // Declared after rig because its initializer reads rig.model, and members are built in the
    // order of their declaration.
    CRecordingDialogs dialogs{rig.model.get()};
};

TEST_F(CUnboundModelTest, SortOrderZeroGivesDescendingRowsAndKeysBreakTies)
{
    struct SCase
    {
        const char* name;
        // Section and keys are column numbers, with -1 for no key. Rows 1 and 2 tie in laps and in
        // class, so number as third key has to settle them: ascending gives 3, 1, 2, 4, and order
        // 0 turns the whole result round to 4, 2, 1, 3.
        int section, order, key2, key3;
        std::vector<int> numbers;
    };
    // number, laps, class: laps tie between 1 and 2 and 3; class ties between 2 and 3.
    const SCase cases[] = {
        {"order 0 descending", 0, 0, -1, -1, {4, 3, 2, 1}},
        {"order 1 ascending", 0, 1, -1, -1, {1, 2, 3, 4}},
        {"second key breaks the tie", 2, 1, 3, -1, {3, 1, 2, 4}},
        {"third key breaks what the second leaves", 2, 1, 3, 0, {3, 1, 2, 4}},
        {"third key, descending", 2, 0, 3, 0, {4, 2, 1, 3}},
    };
    for (const SCase& c : cases)
    {
        Fill({Driver(1, "Ann", 5, 2), Driver(2, "Bob", 5, 2), Driver(3, "Cid", 5, 1), Driver(4, "Dan", 9, 1)});
        rig.Model().SetSortKeys(c.key2, c.key3);
        const int before = rig.host.sortings;
        rig.Model().sort(c.section, Qt::SortOrder(c.order));
        // With two keys and no third, rows 1 and 2 stay equal and their order is not fixed. First
        // place is certain: row 3 has 5 laps like them, but the lower class.
        if (c.key3 >= 0 || c.key2 < 0)
            EXPECT_EQ(c.numbers, Column("number")) << c.name;
        else
            EXPECT_EQ(3, Column("number")[0]) << c.name;
        EXPECT_EQ(before + 1, rig.host.sortings) << c.name;
    }
}

TEST_F(CUnboundModelTest, SortGivesTheRowOrderOfTheRowSetsOwnQuicksort)
{
    // Many ties, so that the unstable order among equal rows shows too.
    CRows set(Definitions());
    // The fixed seed and the wrapping arithmetic of unsigned give the same 500 rows on each run.
    // The number is the loop index, so it identifies a row among those that tie.
    unsigned seed = 12345;
    for (int i = 0; i < 500; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        set.Append(Driver(i, (seed >> 16) % 2 ? "Ann" : "ann", int((seed >> 8) % 7), int((seed >> 20) % 3)));
    }
    struct SCase
    {
        int section, order, key2, key3;
    };
    for (const SCase& c : {SCase{2, 0, -1, -1}, SCase{2, 1, -1, -1}, SCase{1, 1, 3, -1}, SCase{2, 0, 3, 1}})
    {
        // Puts the unsorted rows back first: the order among equal rows depends on where the sort
        // starts, so the model and the expected set must start alike.
        rig.Model().SetData(set);
        rig.Model().SetSortKeys(c.key2, c.key3);
        rig.Model().sort(c.section, Qt::SortOrder(c.order));
        CRows expected(set);
        expected.SetSortColumn(c.section);
        expected.SetSortColumns(c.key2, c.key3);
        expected.Sort();
        // Order 0 is the ascending result reversed, so rows that tie come out reversed too.
        if (c.order == 0)
            expected.Reverse();
        const CRows got = rig.Model().GetRows();
        ASSERT_EQ(expected.count, got.count);
        for (unsigned i = 0; i < got.count; ++i)
            ASSERT_EQ(expected.data[i]["number"].toInt(), CRow(got.data[i])["number"].toInt())
                << "section " << c.section << " order " << c.order << " at " << i;
        EXPECT_EQ(c.section, CRow(got.data[0]).GetSortColumn());
    }
}

TEST_F(CUnboundModelTest, SortOfNothingRecordsTheSortForResort)
{
    // With no rows the host is told of no sorting, but section and order are kept. Resort applies
    // them once there are rows, and Qt::AscendingOrder, which is 0, puts the highest number first.
    rig.Model().sort(0, Qt::AscendingOrder);
    EXPECT_EQ(0, rig.host.sortings);
    Fill({Driver(1, "Ann"), Driver(3, "Cid"), Driver(2, "Bob")});
    rig.Model().Resort();
    EXPECT_EQ((std::vector<int>{3, 2, 1}), Column("number"));
    EXPECT_EQ(1, rig.host.sortings);
    // A section without a data column sorts nothing either.
    rig.Model().sort(40, Qt::DescendingOrder);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), Column("number"));
    EXPECT_EQ(1, rig.host.sortings);
}

TEST_F(CUnboundModelTest, HilightRowPastTheEndLeavesEveryRowWhite)
{
    Fill({Driver(1, "Ann"), Driver(2, "Bob"), Driver(3, "Cid")});
    // Takes the tint of alternate rows out of play, so that a valid background below can be put
    // down to the highlight.
    rig.Model().SetAlternateRowAlpha(0);
    struct SCase
    {
        unsigned row;
        int highlighted;
        std::vector<bool> tinted;
    };
    // The second case starts with row 1 still highlighted: index 5 of 3 rows is not simply
    // ignored, it takes the old highlight away as well.
    for (const SCase& c : {SCase{1, 1, {false, true, false}}, SCase{5, -1, {false, false, false}}})
    {
        rig.Model().HilightRow(c.row, Qt::red);
        EXPECT_EQ(c.highlighted, rig.Model().GetHighlightedRow());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.tinted[i], rig.Model().data(rig.Model().index(i, 1), Qt::BackgroundRole).isValid())
                << c.row << " row " << i;
    }
}

TEST_F(CUnboundModelTest, ColumnToArrayComparesExactlyAndAddsMissingColumns)
{
    Fill({Driver(1, "A"), Driver(2, "a"), Driver(3, "A")});
    CStringArray out;
    // The call appends, so x stays in front. With true, a value already in the array is skipped: A
    // and a count as different texts, the second A does not get in.
    out.Append(CString("x"), 1);
    rig.Model().ColumnToArray(CString("name"), out, true);
    EXPECT_EQ("x,A,a", Std(out.Join(CString(","))));
    // With false nothing is skipped, so three names join the three entries there: 3 + 3 = 6.
    rig.Model().ColumnToArray(CString("name"), out, false);
    EXPECT_EQ(6u, out.count);
    EXPECT_LT(rig.Model().GetRow(0).IndexOf(CString("team")), 0);
    CStringArray teams;
    // Asking for an unknown column changes the model: its rows all get that column, and the array
    // gets one value per row.
    rig.Model().ColumnToArray(CString("team"), teams, false);
    EXPECT_EQ(3u, teams.count);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_GE(rig.Model().GetRow(i).IndexOf(CString("team")), 0);
}

TEST_F(CUnboundModelTest, FindRowsGivesCopiesWithTheirRowIndex)
{
    Fill({Driver(1, "Ann", 5), Driver(2, "Bob", 7), Driver(3, "Cid", 5)});
    // A hit is a copy with a column "row" added for its index in the model, here 0 and 2. The copy
    // has 6 + 1 = 7 columns while the model's own row stays at 6.
    CRows found = rig.Model().FindRows(CString("laps"), CVariant(5));
    ASSERT_EQ(2u, found.count);
    EXPECT_EQ(0, found.data[0]["row"].toInt());
    EXPECT_EQ(2, found.data[1]["row"].toInt());
    EXPECT_EQ(int(Definitions().count) + 1, int(found.data[1].count));
    EXPECT_EQ(int(Definitions().count), int(rig.Model().GetRow(2).count));
    unsigned row = 99;
    EXPECT_TRUE(rig.Model().FindRow(CString("name"), CVariant(CString("Bob")), row));
    EXPECT_EQ(1u, row);
    // Without a match the output keeps its old value, so a caller must go by the result and not by
    // the index.
    row = 99;
    EXPECT_FALSE(rig.Model().FindRow(CString("name"), CVariant(CString("Eve")), row));
    EXPECT_EQ(99u, row);
}

TEST_F(CUnboundModelTest, UpdateInMemoryChecksOnlyTheRowIndex)
{
    Fill({Driver(1, "Ann"), Driver(2, "Bob")});
    QSignalSpy changed(rig.model.get(), &QAbstractItemModel::dataChanged);
    const CRow old = rig.Model().GetRow(1);
    struct SCase
    {
        int row;
        bool ok;
    };
    // For two rows, -1 and 2 lie just outside and are refused without a dataChanged; index 1
    // causes the single signal counted below.
    for (const SCase& c : {SCase{-1, false}, SCase{2, false}, SCase{1, true}})
        EXPECT_EQ(c.ok, rig.Model().Update(c.row, old, Driver(2, "Bo"), false)) << c.row;
    EXPECT_EQ("Bo", Std(rig.Model().GetRow(1)["name"].toString(CString())));
    EXPECT_EQ(1, changed.count());
    // The keyed forms: every matching row, none matching is no failure.
    EXPECT_TRUE(rig.Model().Update(CString("laps"), CVariant(0), CString("laps"), CVariant(3), false));
    EXPECT_EQ((std::vector<int>{3, 3}), Column("laps"));
    EXPECT_TRUE(rig.Model().Update(CString("laps"), CVariant(8), Driver(9, "Zed"), false));
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(CUnboundModelTest, SetDataClearAndRemoveRowsWorkInMemory)
{
    Fill({Driver(1, "Ann"), Driver(2, "Bob"), Driver(3, "Cid")});
    std::vector<int> removed;
    QObject::connect(rig.model.get(), &CTableEditorModel::RowRemoved,
                     [&](int i, CRow&) { removed.push_back(i); });
    // Without a table, filtering and re-reading have nothing to read from.
    rig.Model().SetSqlFilter(CString("number > 1"));
    rig.Model().HilightRow(0, Qt::red);
    rig.Model().Refresh();
    EXPECT_EQ(3, rig.Model().rowCount());
    EXPECT_EQ(-1, rig.Model().GetHighlightedRow());
    CRows none;
    EXPECT_FALSE(rig.Model().Select(CRow(), none));
    // An empty range succeeds. Rows 2 and 3 of three run past the end, so not even row 2 is
    // removed. The last call reports 0 and 1, the positions before the removal, not 0 twice.
    EXPECT_TRUE(rig.Model().removeRows(1, 0));
    EXPECT_FALSE(rig.Model().removeRows(2, 2));
    EXPECT_TRUE(rig.Model().removeRows(0, 2));
    EXPECT_EQ((std::vector<int>{0, 1}), removed);
    EXPECT_EQ((std::vector<int>{3}), Column("number"));
    rig.Model().Clear();
    EXPECT_EQ(0, rig.Model().rowCount());
    Fill({});
    EXPECT_EQ(0, rig.Model().rowCount());
}

TEST_F(CUnboundModelTest, ColumnCountFollowsTheDefinitionsOrTheWidestRow)
{
    {
        // Six definitions do not give this model a column while it has no rows. The tester is
        // declared after the model so that it is destroyed first.
        CProbeModel bare(nullptr, nullptr);
        QAbstractItemModelTester tester(&bare, QAbstractItemModelTester::FailureReportingMode::Fatal);
        bare.SetColumns(Definitions());
        EXPECT_EQ(0, bare.columnCount());
    }
    const int n = int(Definitions().count);
    CRow wide = Driver(1, "Ann");
    // Driver fills five columns and the loop adds three, which makes 8 against 6 definitions. By
    // the C++17 evaluation order Append runs before count is read, so count - 1 is the column just
    // added.
    for (int i = 0; i < 3; ++i)
        wide.Append(CString("extra%").Arg(i), CVariant::string).GetValue(int(wide.count) - 1) = CVariant(CString("e%").Arg(i));
    ASSERT_TRUE(rig.Model().Insert(wide));
    EXPECT_EQ(n, rig.Model().columnCount());
    rig.Model().SetFixedColumns(false);
    ASSERT_TRUE(rig.Model().Insert(wide));
    const int width = int(wide.count);
    ASSERT_GT(width, n);
    EXPECT_EQ(width, rig.Model().columnCount());
    EXPECT_EQ(width, rig.header->GetComboCount());
    // Each view column shows the row's own column, past the definitions too.
    EXPECT_EQ(QStringLiteral("e2"), rig.Model().data(rig.Model().index(1, width - 1)).toString());
}

TEST_F(CUnboundModelTest, SelectedRowsLeaveHiddenRowsOutAndAreNumbered)
{
    Fill({Driver(1, "Ann"), Driver(2, "Bob"), Driver(3, "Cid"), Driver(4, "Dan")});
    rig.view->setRowHidden(1, true);
    QModelIndexList selected;
    // Hidden row 1 is selected too, and the selection is not in row order. GetRows skips it, keeps
    // the order 3, 0 and numbers pos by place in the result, 1 and 2. GetRowIndexes keeps all
    // three.
    for (int row : {3, 1, 0})
        selected.append(rig.Model().index(row, 0));
    CRows rows = rig.Model().GetRows(selected);
    ASSERT_EQ(2u, rows.count);
    EXPECT_EQ(4, rows.data[0]["number"].toInt());
    EXPECT_EQ(1, rows.data[1]["number"].toInt());
    EXPECT_EQ(1, rows.data[0]["pos"].toInt());
    EXPECT_EQ(2, rows.data[1]["pos"].toInt());
    CArray<unsigned int> indexes = rig.Model().GetRowIndexes(selected);
    EXPECT_EQ(3u, indexes.count);
    EXPECT_EQ(1u, indexes.data[1]);
}

TEST_F(CUnboundModelTest, HtmlCopyKeepsNamesAsTextForPython)
{
    // The text before the bar is shown for the value after it, so class 2 is copied as Senior and
    // class 1 as Junior.
    CComboItems items;
    items[CString("class")].Append(CString("Junior|1"), 1);
    items[CString("class")].Append(CString("Senior|2"), 1);
    rig.Model().SetComboItems(items);
    Fill({Driver(7, "O\"Brien <b>", 3, 2), Driver(8, "Åsa & co", 4, 1)});
    rig.view->setColumnHidden(2, true);
    QModelIndexList all;
    for (int row = 0; row < 2; ++row)
        all.append(rig.Model().index(row, 0));
    const std::string html = Std(rig.Model().toHtml(rig.Model().GetRows(all)));
    // The name holds a tag of its own. It has to come back whole as cell text, with the list of
    // tags empty, so toHtml must escape it.
    const std::string parsed = RunPython("html_cells.py", html);
    EXPECT_EQ("{\"rows\": [[\"Number\", \"Name\", \"Class\", \"Pos\", \"Paid\"], "
              "[\"7\", \"O\\\"Brien <b>\", \"Senior\", \"1\", \"TRUE\"], "
              "[\"8\", \"Åsa & co\", \"Junior\", \"2\", \"FALSE\"]], \"tags\": []}\n",
              parsed)
        << html;
}

TEST_F(CUnboundModelTest, ExcelAndTextCopiesOfTheShownColumns)
{
    Fill({Driver(7, "O\"Brien <b>", 3, 2), Driver(8, "Åsa", 4, 1)});
    rig.view->setColumnHidden(2, true);
    rig.view->setColumnHidden(3, true);
    const CRows rows = rig.Model().GetRows();
    struct SCase
    {
        const char* what;
        QString (CTableEditorModel::*copy)(const CRows&);
        const char* expected;
    };
    const SCase cases[] = {
        {"excel", &CTableEditorModel::toExcel,
         "Number\tName\tPos\tPaid\t\n7\tO\"Brien <b>\t1\tTRUE\t\n8\tÅsa\t2\tFALSE\t\n"},
        {"text", &CTableEditorModel::toText, nullptr},
    };
    for (const SCase& c : cases)
    {
        // In the excel copy a tab follows each cell, the last of a line too. A null expected text
        // means that the layout is checked instead of the characters.
        const std::string out = Std((rig.Model().*c.copy)(rows));
        if (c.expected)
        {
            EXPECT_EQ(c.expected, out) << c.what;
            continue;
        }
        // Columns padded to the widest cell: every line as long as the header line.
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out.substr(start, end - start));
        // Two rows make four lines: the header, one line between, then the rows, so the first
        // driver is in lines[2].
        ASSERT_EQ(4u, lines.size()) << out;
        EXPECT_NE(std::string::npos, lines[0].find("Number")) << out;
        EXPECT_EQ(std::string::npos, lines[0].find("Laps")) << out;
        EXPECT_NE(std::string::npos, lines[2].find("O\"Brien <b>")) << out;
        // Compared as QString because Å takes two bytes in UTF-8, and std::string would count
        // lines of equal width as different.
        for (const std::string& line : lines)
            EXPECT_EQ(QString::fromStdString(lines[0]).size(), QString::fromStdString(line).size()) << out;
    }
    EXPECT_EQ(QStringList(QStringLiteral("application/octet-stream")), rig.Model().mimeTypes());
}

} // namespace
