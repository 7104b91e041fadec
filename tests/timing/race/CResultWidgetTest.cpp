// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/race/CResultWidget.h"
#include "common/base/CStringArray.h"
#include "common/database/CRows.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CFormEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "tests/base/LogCapture.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

std::string Std(const CString& text)
{
    return toQString(text).toStdString();
}

// Column and value both get type CVariant::widget2. An empty array makes the cell of a results row
// that has no run.
CColumn RunCell(const CByteArray& bytes)
{
    CColumn cell("Data", "data", CVariant::widget2);
    CVariant value(bytes);
    value.Convert(CVariant::widget2);
    cell.SetValue(value);
    return cell;
}

// Setting group alone is enough for a non-empty serialised run. CellShowsXOnlyForAStoredRun
// asserts the length, because zero bytes would count as no run.
CByteArray StoredRun()
{
    CRaceState run;
    run.group = CString("Juniors");
    return run.toByteArray(0, false);
}

// A missing key and an empty list both come back as an empty vector. Tests that must tell them
// apart call Find() and check for nullptr.
std::vector<std::string> Items(const CComboItems& items, const char* key)
{
    std::vector<std::string> texts;
    const CStringArray* list = items.Find(CString(key));
    if (list)
        for (unsigned i = 0; i < list->count; ++i)
            texts.push_back(Std(list->data[i]));
    return texts;
}

// What the results dialog was opened with.
struct SOpened
{
    int count = 0;
    QWidget* parent = nullptr;
    QWidget* owner = nullptr;
    // Held by value so that the tests can examine the arguments after the click that passed them
    // has returned.
    CByteArray data;
    CRow columns;
    CComboItems items;
};

// One record shared by the recorder and the tests, since a plain function has no object to keep
// state in. SetUp() replaces it, which brings count back to 0.
SOpened& Opened()
{
    static SOpened opened;
    return opened;
}

// Stores its arguments and returns at once, so click() comes back without waiting for input. A
// further call overwrites everything except count, which goes up.
void RecordingDialog(QWidget* parent, QWidget* owner, CByteArray& data, const CRow& columns,
                     const CComboItems& items)
{
    SOpened& opened = Opened();
    ++opened.count;
    opened.parent = parent;
    opened.owner = owner;
    opened.data = data;
    opened.columns = columns;
    opened.items = items;
}

// The dialog function, the column row and the combo lists are static in CResultWidget and so
// outlive a test. TearDown() puts back null and empty ones, otherwise one test's settings would
// reach the next.
class ResultWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        Opened() = SOpened();
    }
    void TearDown() override
    {
        CResultWidget::SetResultsDialog(nullptr);
        CResultWidget::SetColumns(CRow());
        CResultWidget::SetComboItems(CComboItems());
    }
};

// Each entry is a label, a bar and the flag value. Order counts, because the lists are compared
// element by element: DNF with 123 stands before DNQ with 122. The first label is a single space,
// so value 0 displays as a blank.
const char* const kTableFlags[] = {" |0",       "DQ|113",     "WARN|114",   "TECH|115",  "3-SEC|116",
                                   "5-SEC|117", "10-SEC|118", "30-SEC|119", "OTHER|120", "DNS|121",
                                   "DNF|123",   "DNQ|122",    "BLUE|101",   "WHITE|102", "PIT|103"};

} // namespace

// The same prototype takes an empty cell and then a filled one, so setValue() has to renew both
// the text and the enabled state.
TEST_F(ResultWidgetTest, CellShowsXOnlyForAStoredRun)
{
    QWidget owner;
    CResultWidget prototype(&owner);
    EXPECT_EQ(0, prototype.setValue(0, RunCell(CByteArray())));
    EXPECT_EQ("", Std(prototype.text()));
    EXPECT_FALSE(prototype.isEnabled());
    EXPECT_EQ(0u, prototype.value().toByteArray().count);

    const CByteArray run = StoredRun();
    ASSERT_NE(0u, run.count);
    EXPECT_EQ(0, prototype.setValue(1, RunCell(run)));
    EXPECT_EQ("X", Std(prototype.text()));
    EXPECT_TRUE(prototype.isEnabled());
    const CByteArray back = prototype.value().toByteArray();
    // The lengths must match before memcmp, which reads run.count bytes from both arrays.
    ASSERT_EQ(run.count, back.count);
    EXPECT_EQ(0, memcmp(run.data, back.data, run.count));
    EXPECT_EQ(nullptr, prototype.button());
    EXPECT_EQ(nullptr, prototype.layout());
}

TEST_F(ResultWidgetTest, EditorIsAShowButtonOnACopyOfTheRun)
{
    CFixedTranslator translator;
    // The button text is looked up under the context CEventWidget, not under the widget's own
    // class name.
    translator.Add("CEventWidget", "Show...", QStringLiteral("Näytä..."));
    QCoreApplication::installTranslator(&translator);
    QWidget owner;
    QWidget parent;
    CResultWidget prototype(&owner);
    const CByteArray run = StoredRun();
    prototype.setValue(0, RunCell(run));
    // Declared after parent, so the editor is destroyed first and takes itself off its parent's
    // child list. The other way round, the parent would delete its child and the pointer would
    // delete it again.
    std::unique_ptr<CWidgetFactory> made(prototype.createEditor(&parent));
    // Removed before the text is checked, so the expected label shows that the translation was
    // fetched while the editor was being created.
    QCoreApplication::removeTranslator(&translator);
    CResultWidget* editor = qobject_cast<CResultWidget*>(made.get());
    ASSERT_NE(nullptr, editor);
    ASSERT_NE(nullptr, editor->button());
    EXPECT_EQ("Näytä...", editor->button()->text().toStdString());
    QGridLayout* grid = qobject_cast<QGridLayout*>(editor->layout());
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(0, grid->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), grid->contentsMargins());
    EXPECT_EQ(editor->button(), grid->itemAtPosition(0, 0)->widget());
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ("X", Std(editor->text()));

    // The prototype moves on to another row; the editor keeps its run.
    prototype.setValue(1, RunCell(CByteArray()));
    CResultWidget::SetResultsDialog(&RecordingDialog);
    CRow columns;
    columns.Append(CString("Pos"), CString("pos"), CVariant::number);
    columns.Append(CString("Flag"), CString("flag"), CVariant::number);
    // Hidden here so that the check after the click can tell that SetColumns() made it visible
    // again.
    columns.GetColumn(CString("flag")).SetHidden(true);
    CResultWidget::SetColumns(columns);
    CResultWidget::SetComboItems(MakeResultFlagComboItems());
    editor->button()->click();
    ASSERT_EQ(1, Opened().count);
    // The dialog's parent is the widget that holds the editor, not the editor itself. The owner is
    // the one given to the prototype, carried over by createEditor().
    EXPECT_EQ(&parent, Opened().parent);
    EXPECT_EQ(&owner, Opened().owner);
    ASSERT_EQ(run.count, Opened().data.count);
    EXPECT_EQ(0, memcmp(run.data, Opened().data.data, run.count));
    ASSERT_EQ(2u, Opened().columns.GetCount());
    EXPECT_FALSE(Opened().columns.GetColumn(CString("flag")).IsHidden());
    // The 15 table flags plus the removable DQ make 16.
    EXPECT_EQ(16u, Items(Opened().items, "flag").size());

    // A results row without a run: its editor's button cannot be pressed.
    std::unique_ptr<CWidgetFactory> empty(prototype.createEditor(&parent));
    EXPECT_FALSE(empty->isEnabled());
    EXPECT_FALSE(qobject_cast<CResultWidget*>(empty.get())->button()->isEnabled());
    // click() does nothing on a disabled button, so the count stays at 1 from the earlier click.
    qobject_cast<CResultWidget*>(empty.get())->button()->click();
    EXPECT_EQ(1, Opened().count);
}

TEST_F(ResultWidgetTest, ReadOnlyWidgetsKeepTheOwner)
{
    QWidget owner;
    QWidget parent;
    CResultWidget prototype(&owner, nullptr, true);
    EXPECT_EQ(nullptr, prototype.button()); // no parent: no button
    // This widget has a parent but still no button, so the test opens the dialog by calling
    // DisplayData() directly.
    std::unique_ptr<CWidgetFactory> shown(prototype.createWidget(&parent));
    CResultWidget* cell = qobject_cast<CResultWidget*>(shown.get());
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(nullptr, cell->button());
    CResultWidget::SetResultsDialog(&RecordingDialog);
    cell->setValue(0, RunCell(StoredRun()));
    cell->DisplayData();
    ASSERT_EQ(1, Opened().count);
    EXPECT_EQ(&owner, Opened().owner);
}

// No dialog function is set here and TearDown() cleared any earlier one, so the click ends in the
// log message.
TEST_F(ResultWidgetTest, WithoutAResultsDialogShowingOnlyLogs)
{
    CLogCapture log;
    QWidget parent;
    CResultWidget editor(nullptr, &parent, true);
    editor.setValue(0, RunCell(StoredRun()));
    editor.button()->click();
    EXPECT_TRUE(log.Contains("no results dialog"));
}

TEST_F(ResultWidgetTest, ColumnRowAlwaysShowsTheFlag)
{
    CRow columns;
    columns.Append(CString("Pos"), CString("pos"), CVariant::number);
    columns.Append(CString("Flag"), CString("flag"), CVariant::number);
    columns.GetColumn(CString("flag")).SetHidden(true);
    // A second hidden column shows that only flag is forced visible; pos stays hidden in the
    // stored row.
    columns.GetColumn(CString("pos")).SetHidden(true);
    CResultWidget::SetColumns(columns);
    CRow copy = CResultWidget::GetColumns();
    ASSERT_EQ(2u, copy.GetCount());
    EXPECT_FALSE(copy.GetColumn(CString("flag")).IsHidden());
    EXPECT_TRUE(copy.GetColumn(CString("pos")).IsHidden());
    // The caller's row is a separate copy.
    EXPECT_TRUE(columns.GetColumn(CString("flag")).IsHidden());
}

TEST_F(ResultWidgetTest, FlagListsOfTheTablesAndTheResultsDialog)
{
    const CComboItems tables = MakeFlagComboItems();
    EXPECT_EQ(1u, tables.GetCount());
    EXPECT_EQ(std::vector<std::string>(std::begin(kTableFlags), std::end(kTableFlags)),
              Items(tables, "flag"));
    // The dialog's list is the table list with one more entry at its end, value 124.
    const CComboItems dialog = MakeResultFlagComboItems();
    std::vector<std::string> expected(std::begin(kTableFlags), std::end(kTableFlags));
    expected.push_back("DQ(removable)|124");
    EXPECT_EQ(expected, Items(dialog, "flag"));
}

TEST_F(ResultWidgetTest, SettingTheListsAgainLeavesOnlyTheSecondMap)
{
    CComboItems first = MakeResultFlagComboItems();
    CStringArray classes;
    classes.Append(CString("Junior|1"), 1);
    first.Add(CString("class"), classes);
    CResultWidget::SetComboItems(first);
    // Two keys, flag and class, are in place, so a second call that merged instead of replacing
    // would leave them behind.
    EXPECT_EQ(2u, CResultWidget::GetComboItems().GetCount());

    CComboItems second;
    CStringArray tyres;
    tyres.Append(CString("Soft|1"), 1);
    tyres.Append(CString("Hard|2"), 1);
    second.Add(CString("tyres"), tyres);
    CResultWidget::SetComboItems(second);
    EXPECT_EQ(1u, CResultWidget::GetComboItems().GetCount());
    EXPECT_EQ(nullptr, CResultWidget::GetComboItems().Find(CString("flag")));
    EXPECT_EQ(nullptr, CResultWidget::GetComboItems().Find(CString("class")));
    EXPECT_EQ((std::vector<std::string>{"Soft|1", "Hard|2"}), Items(CResultWidget::GetComboItems(), "tyres"));
    // Later changes of the argument do not reach the copy.
    second.Find(CString("tyres"))->Append(CString("Wet|3"), 1);
    EXPECT_EQ(2u, Items(CResultWidget::GetComboItems(), "tyres").size());
}

TEST_F(ResultWidgetTest, TableEditorShowsFlagLabelsFromTheList)
{
    CRow columns;
    columns.Append(CString("Number"), CString("number"), CVariant::number);
    columns.Append(CString("Flag"), CString("flag"), CVariant::number);
    CRows rows(columns);
    // Values are looked up in the flag list: 123 matches "DNF|123" and shows DNF. 124 is only in
    // the results dialog's list, so here its cell falls back to the bare number.
    for (int flag : {123, 122, 0, 113, 124})
    {
        CRow row;
        row["number"] = CVariant(7);
        row["flag"] = CVariant(flag);
        rows.Append(row);
    }
    CTableEditor timer;
    timer.SetColumns(columns);
    timer.SetComboItems(MakeFlagComboItems());
    timer.SetData(rows);
    QAbstractItemModel* model = timer.GetTableView()->model();
    ASSERT_EQ(5, model->rowCount());
    const char* shown[] = {"DNF", "DNQ", " ", "DQ", "124"};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(shown[row], model->data(model->index(row, 1)).toString().toStdString()) << row;
}
