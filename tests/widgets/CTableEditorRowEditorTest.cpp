// The row editor dialog and the Add, Edit and double-click workflows of a table editor bound to
// an SQLite table, offscreen: each dialog run is answered by a queued step that fills the form and
// presses a button, and the sqlite3 CLI (Python's sqlite3 for a photo) reads what was stored.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/widgets/CCamera.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableHeader.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/CameraTestKit.h"
#include "tests/widgets/RowFormTestKit.h"
#include "timing/printing/CImageWidget.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>

#include <memory>

namespace
{

// uid (key), number, name, transponder, nat.
CRow CompetitorColumns(bool nameRequired = false)
{
    CRow columns;
    columns.Append(CString("Id"), CString("uid"), CVariant::number);
    // Rows built by Competitor carry no uid, so the database numbers them itself. GetColumn counts
    // in the order of the Append calls: 0 is uid, 2 is name. A column put in between would shift
    // the required flag below, and also the fixed column numbers used in the tests.
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.GetColumn(2).SetRequired(nameRequired);
    columns.Append(CString("Transponder"), CString("transponder"), CVariant::number);
    columns.Append(CString("Nat"), CString("nat"), CVariant::string);
    return columns;
}

// The transponder is a long long because one test stores 12345678901, which does not fit into 32
// bits. The uid is left out, so the same function serves rows to insert and rows to prefill a form
// with.
CRow Competitor(int number, const char* name, long long transponder, const char* nat)
{
    CRow row;
    row["number"] = CVariant(number);
    row["name"] = CVariant(CString(name));
    row["transponder"] = CVariant(transponder);
    row["nat"] = CVariant(CString(nat));
    return row;
}

// Sets the text of the form's line edit.
void Type(QDialog* dialog, const char* field, const char* text)
{
    QLineEdit* edit = RowFormField<QLineEdit>(dialog, field);
    // An ASSERT macro returns from the enclosing function, so it needs one that returns void. That
    // is why the check sits here and not in the steps, which return the dialog's result. On
    // failure only this function ends; the step that called it goes on and still presses its
    // button.
    ASSERT_NE(nullptr, edit) << field;
    edit->setText(QString::fromUtf8(text));
}

// googletest builds a new object of this class for each test, so every test starts with its own
// folder, database file, table and editor, and with dialog counters that no other test has
// touched.
class RowEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        path = temp.File("event.db");
        // A fatal failure here makes googletest skip the test body but still call TearDown. The
        // editor pointer is then null, and resetting it does nothing.
        ASSERT_TRUE(db.Connect("event", path.c_str(), "", ""));
        // The helper gets the address of db, so db has to outlive it. The member order below sees
        // to that: db is declared before table and therefore destroyed after it.
        table.reset(new CDataBaseHelper(&db, "competitors", CompetitorColumns()));
        editor.reset(new CTableEditor());
        editor->setObjectName(QStringLiteral("competitorsEditor"));
        // The width matters to the test of the form's size, which expects the form to be no wider
        // than the editor.
        editor->resize(700, 400);
    }
    // The editor goes first, while the table, the database and the dialog steps are all still
    // there. Left to the members' own order, dialogs, declared last, would be destroyed before it.
    void TearDown() override { editor.reset(); }

    void Store(const CRow& row)
    {
        // Insert works on a copy, so the caller's const row can be passed in. Tests call this
        // before BindTable, so that the rows are already in the table when the editor is bound to
        // it.
        CRow copy(row);
        ASSERT_TRUE(table->Insert(copy));
    }
    // Binding is a step of its own, not part of SetUp, so that a test can first put another helper
    // into table. Replacing the helper after this call would leave the editor bound to a deleted
    // one.
    void BindTable() { editor->Bind(table.get(), true); }
    // Replaces the selection by the given rows; an empty list leaves nothing selected. The Select
    // flag adds to what is there, so {0, 1} ends with two rows, and the Rows flag widens the one
    // index to its whole row. The view's current index is not moved by this.
    void Select(std::initializer_list<int> rows)
    {
        QTableView* view = editor->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::string Stored(const char* where = "")
    {
        // Ordering by uid gives the rows in the order they were inserted. The CLI puts bars
        // between values and prints NULL as nothing, so a row with only a name reads "|Direct||".
        return Cli(path, std::string("SELECT number, name, transponder, nat FROM competitors ") + where +
                             " ORDER BY uid");
    }

    CTempFolder temp;
    std::string path;
    CDataBaseSQLite3 db;
    std::unique_ptr<CDataBaseHelper> table;
    std::unique_ptr<CTableEditor> editor;
    CRowFormDialogs dialogs;
};

} // namespace

// The second row is the hard case: 12345678901 is above 2147483647, the most a QSpinBox can hold,
// and other tests find a QSpinBox for this column. The number has to come through an edit of the
// name unharmed, which it would not if the stored value were taken from such a field.
TEST_F(RowEditorTest, EditingOnlyTheNameKeepsEveryOtherStoredValue)
{
    Store(Competitor(7, "Ann", 7654321, "FI"));
    Store(Competitor(8, "Bob", 12345678901LL, "xx"));
    BindTable();
    std::vector<int> modified;
    QObject::connect(editor.get(), &CTableEditor::AfterModify, [&](int i) { modified.push_back(i); });
    for (int row : {0, 1})
    {
        Select({row});
        dialogs.Then(
            [](QDialog* dialog)
            {
                // Four editable columns: no "Show all".
                EXPECT_EQ((std::vector<std::string>{"OK", "Cancel"}), RowFormButtonTexts(dialog));
                Type(dialog, "name", "Renamed");
                return PressRowFormOk(dialog);
            });
        editor->on_Edit_clicked();
    }
    EXPECT_EQ(2, dialogs.runs);
    EXPECT_EQ("7|Renamed|7654321|FI\n8|Renamed|12345678901|xx", Stored());
    // Each store is told twice: by the model's update and by the workflow.
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1}), modified);
}

// Pins down the order in which a handler gets its say: the row number alone, then the two rows,
// then the result of the form, and last the notice of the store.
TEST_F(RowEditorTest, EditSignalsComeInOrderAndAHandlerMayChangeTheShownRow)
{
    Store(Competitor(7, "Ann", 7654321, "FI"));
    BindTable();
    std::vector<std::string> seen;
    // BeforeRowEditor is the name of two signals with different parameters, so qOverload has to
    // say which one is meant. Both are emitted for one edit, this one first.
    QObject::connect(editor.get(), qOverload<int, bool&>(&CTableEditor::BeforeRowEditor),
                     [&](int row, bool&) { seen.push_back("before " + std::to_string(row)); });
    QObject::connect(editor.get(), qOverload<int, CRow&, CRow&, bool&>(&CTableEditor::BeforeRowEditor),
                     [&](int, CRow& oldRow, CRow& newRow, bool&)
                     {
                         // The new row is still empty at this point, hence the expected "before
                         // rows 0". The old row is what fills the form, so changing nat in it
                         // makes the form open with "SE".
                         seen.push_back("before rows " + std::to_string(newRow.GetCount()));
                         oldRow["nat"] = CVariant(CString("SE"));
                     });
    QObject::connect(editor.get(), &CTableEditor::AfterRowEditor,
                     [&](int row, CRow&, CRow& newRow, bool&)
                     { seen.push_back("after " + std::to_string(row) + " " + RowFormText(newRow["nat"])); });
    QObject::connect(editor.get(), &CTableEditor::AfterModify,
                     [&](int row) { seen.push_back("modified " + std::to_string(row)); });
    Select({0});
    dialogs.Then(
        [](QDialog* dialog)
        {
            EXPECT_EQ("SE", RowFormField<QLineEdit>(dialog, "nat")->text().toStdString());
            return PressRowFormOk(dialog);
        });
    editor->on_Edit_clicked();
    EXPECT_EQ(
        (std::vector<std::string>{"before 0", "before rows 0", "after 0 SE", "modified 0", "modified 0"}),
        seen);
    // Nothing was typed, yet "SE" is stored: the handler's change to the old row counts as a
    // change to save once the form is accepted.
    EXPECT_EQ("7|Ann|7654321|SE", Stored());
}

// The two flags act at different points. Clearing the first keeps the form from opening, so runs
// stays 0; clearing the second lets the form open and be accepted, but drops the result before it
// is stored.
TEST_F(RowEditorTest, HandlersThatClearTheirFlagStopTheEdit)
{
    Store(Competitor(7, "Ann", 7654321, "FI"));
    BindTable();
    Select({0});
    auto stop = QObject::connect(editor.get(), qOverload<int, bool&>(&CTableEditor::BeforeRowEditor),
                                 [](int, bool& allow) { allow = false; });
    editor->on_Edit_clicked();
    EXPECT_EQ(0, dialogs.runs);
    // Without this the first handler would go on refusing, and the second click would never reach
    // the form or the AfterRowEditor handler.
    QObject::disconnect(stop);

    QObject::connect(editor.get(), &CTableEditor::AfterRowEditor,
                     [](int, CRow&, CRow&, bool& allow) { allow = false; });
    dialogs.Then(
        [](QDialog* dialog)
        {
            Type(dialog, "name", "Changed");
            return PressRowFormOk(dialog);
        });
    editor->on_Edit_clicked();
    EXPECT_EQ(1, dialogs.runs);
    EXPECT_EQ("7|Ann|7654321|FI", Stored());
}

// Goes through no row, two rows, and one row in an editor that is not editable. No dialog step is
// queued, as none of the three clicks may open a form.
TEST_F(RowEditorTest, EditNeedsExactlyOneSelectedRow)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    Store(Competitor(8, "Bob", 2, "FI"));
    BindTable();
    Select({});
    editor->on_Edit_clicked();
    Select({0, 1});
    editor->on_Edit_clicked();
    editor->SetEditable(false);
    Select({0});
    editor->on_Edit_clicked();
    EXPECT_EQ(0, dialogs.runs);
}

TEST_F(RowEditorTest, CancelLeavesTheTableAndEmitsNothingFurther)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    BindTable();
    int after = 0;
    QObject::connect(editor.get(), &CTableEditor::AfterRowEditor, [&](int, CRow&, CRow&, bool&) { ++after; });
    Select({0});
    dialogs.Then(
        [](QDialog* dialog)
        {
            Type(dialog, "name", "Changed");
            return PressRowFormButton(dialog, QDialogButtonBox::Cancel);
        });
    editor->on_Edit_clicked();
    // AfterRowEditor belongs to an accepted form, so a cancelled one must not reach its handlers.
    EXPECT_EQ(0, after);
    EXPECT_EQ("7|Ann|1|FI", Stored());
}

TEST_F(RowEditorTest, DoubleClickEditsUnlessAHandlerForbidsIt)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    BindTable();
    // The slot is called directly below, without the mouse press that would select the row in a
    // real double click, so the row is selected here.
    Select({0});
    const QModelIndex cell = editor->GetTableView()->model()->index(0, 2);
    std::vector<int> clicked;
    // The handler reads this variable by reference, so a single connection refuses the first
    // double click and allows the second. The signal comes both times, which is why clicked ends
    // as {0, 0}.
    bool allowEdit = false;
    QObject::connect(editor.get(), &CTableEditor::DoubleClicked,
                     [&](int row, bool& allow)
                     {
                         clicked.push_back(row);
                         allow = allowEdit;
                     });
    editor->on_tableView_doubleClicked(cell);
    EXPECT_EQ(0, dialogs.runs);
    allowEdit = true;
    dialogs.Then(
        [](QDialog* dialog)
        {
            Type(dialog, "name", "Clicked");
            return PressRowFormOk(dialog);
        });
    editor->on_tableView_doubleClicked(cell);
    EXPECT_EQ((std::vector<int>{0, 0}), clicked);
    EXPECT_EQ("7|Clicked|1|FI", Stored());
}

TEST_F(RowEditorTest, AddWithoutChangesInsertsNothing)
{
    BindTable();
    int added = 0;
    std::vector<int> after;
    QObject::connect(editor.get(), &CTableEditor::RowAdded, [&]() { ++added; });
    QObject::connect(editor.get(), &CTableEditor::AfterRowEditor,
                     [&](int row, CRow&, CRow&, bool&) { after.push_back(row); });
    dialogs.Then(PressRowFormOk);
    editor->on_Add_clicked();
    EXPECT_EQ(1, dialogs.runs);
    EXPECT_EQ(0, added);
    // An accepted form is reported even when nothing was filled in. The row number is -1 because a
    // row being added has no place in the table yet.
    EXPECT_EQ((std::vector<int>{-1}), after);
    EXPECT_EQ("0", Cli(path, "SELECT count(*) FROM competitors"));
    EXPECT_EQ(0u, editor->GetRowCount());
}

TEST_F(RowEditorTest, AddStoresTheTypedRowAndMakesItCurrent)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    BindTable();
    int added = 0;
    QObject::connect(editor.get(), &CTableEditor::RowAdded, [&]() { ++added; });
    dialogs.Then(
        [](QDialog* dialog)
        {
            RowFormField<QSpinBox>(dialog, "number")->setValue(12);
            Type(dialog, "name", "Cat");
            // QSpinBox cuts setValue to its range, which by default ends at 99. The 2000000 read
            // back below therefore also shows that the form gives this field a wider range.
            RowFormField<QSpinBox>(dialog, "transponder")->setValue(2000000);
            return PressRowFormOk(dialog);
        });
    editor->on_Add_clicked();
    EXPECT_EQ(1, added);
    EXPECT_EQ("7|Ann|1|FI\n12|Cat|2000000|", Stored());
    // Ann's row is 0 and the new one 1, so the current row has moved to what was just added.
    EXPECT_EQ(1, editor->GetTableView()->currentIndex().row());
}

TEST_F(RowEditorTest, RequiredEmptyColumnKeepsTheDialogOpen)
{
    // Takes the place of the helper from SetUp and has to come before BindTable. The table has
    // another name and makes the name column required.
    table.reset(new CDataBaseHelper(&db, "entries", CompetitorColumns(true)));
    BindTable();
    dialogs.Then(
        [](QDialog* dialog)
        {
            RowFormField<QSpinBox>(dialog, "number")->setValue(3);
            return PressRowFormOk(dialog);
        });
    dialogs.Then(
        [](QDialog* dialog)
        {
            // The same form again, with what was typed.
            EXPECT_EQ(3, RowFormField<QSpinBox>(dialog, "number")->value());
            Type(dialog, "name", "Dan");
            return PressRowFormOk(dialog);
        });
    // One click runs the form twice: the refused OK brings up a warning and the form again, which
    // takes the second queued step. With only one step queued there would be none for the second
    // run.
    editor->on_Add_clicked();
    EXPECT_EQ(2, dialogs.runs);
    EXPECT_EQ((std::vector<std::string>{"Error: Value 'Name' can't be empty"}), dialogs.warnings);
    EXPECT_EQ(editor.get(), dialogs.warningParents.at(0));
    EXPECT_EQ("3|Dan||", Cli(path, "SELECT number, name, transponder, nat FROM entries"));
}

// uid (key), number and the two transponder codes as the participant tables have them: text.
CRow ParticipantColumns()
{
    CRow columns;
    columns.Append(CString("UID"), CString("uid"), CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append(CString("Transponder#1"), CString("transponder_1"), CVariant::string, 2);
    columns.Append(CString("Transponder#2"), CString("transponder_2"), CVariant::string, 2);
    columns.Append(CString("Number"), CString("number"), CVariant::string, 2);
    columns.Append(CString("First name"), CString("firstname"), CVariant::string);
    return columns;
}

// The refusals are by column as well as by value: in the second case the first code is good, so
// the message has to name 'Transponder#2'. The last case has digits only, but 21 of them, more
// than an unsigned 64-bit number can hold, and gets the same message.
TEST_F(RowEditorTest, ATransponderCodeWithOtherThanDigitsKeepsTheDialogOpenWithAMessage)
{
    table.reset(new CDataBaseHelper(&db, "participants", ParticipantColumns()));
    BindTable();
    struct SCase
    {
        const char* transponder_1;
        const char* transponder_2;
    };
    // Each refused in turn, with what was typed still in the form.
    const SCase refused[] = {{"abc1000x", ""}, {"1000", "20 01"}, {"-5", ""}, {"123456789012345678901", ""}};
    // Queues one step for each refused case. The lambda takes c by value, as it runs only after
    // this loop, when the loop's reference is gone.
    for (const SCase& c : refused)
        dialogs.Then(
            [c](QDialog* dialog)
            {
                Type(dialog, "transponder_1", c.transponder_1);
                Type(dialog, "transponder_2", c.transponder_2);
                Type(dialog, "number", "1a2b");
                Type(dialog, "firstname", "Ann");
                return PressRowFormOk(dialog);
            });
    // The fifth run corrects only the two codes. The number and the first name stored in the end
    // are those typed in the earlier runs, which shows that the form kept them.
    dialogs.Then(
        [](QDialog* dialog)
        {
            EXPECT_EQ(QString("1a2b"), RowFormField<QLineEdit>(dialog, "number")->text());
            Type(dialog, "transponder_1", "1000");
            Type(dialog, "transponder_2", "2001");
            return PressRowFormOk(dialog);
        });
    // This single click uses up all five steps: four refusals and the accepted form.
    editor->on_Add_clicked();
    EXPECT_EQ(5, dialogs.runs);
    const std::string rule =
        " is no transponder code: a code has digits only, and one with other characters never matches a passing";
    EXPECT_EQ((std::vector<std::string>{"Error: Value 'abc1000x' of 'Transponder#1'" + rule,
                                        "Error: Value '20 01' of 'Transponder#2'" + rule,
                                        "Error: Value '-5' of 'Transponder#1'" + rule,
                                        "Error: Value '123456789012345678901' of 'Transponder#1'" + rule}),
              dialogs.warnings);
    // The number is text by the table's own column type: "1a2b" is a number plate as any other.
    EXPECT_EQ("1000|2001|1a2b|Ann", Cli(path, "SELECT transponder_1, transponder_2, number, firstname FROM participants"));
}

TEST_F(RowEditorTest, RequiredReadOnlyEmptyColumnIsAccepted)
{
    CRow columns = CompetitorColumns(true);
    // The user could not fill in a read-only field, so demanding a value for it would keep the
    // form open for good. The required check has to pass over this column. ExecRowEditor is called
    // directly here, without a bound table.
    columns.GetColumn(2).SetEditable(false);
    CRow result;
    dialogs.Then(PressRowFormOk);
    EXPECT_TRUE(editor->ExecRowEditor(columns, result, true));
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(RowEditorTest, AddRowHandlerMayInsertWithoutFormOrCancel)
{
    BindTable();
    int added = 0;
    QObject::connect(editor.get(), &CTableEditor::RowAdded, [&]() { ++added; });
    bool cancel = true;
    // The handler sets done both times and changes only cancelled. The first click shows that
    // cancelled wins over done, with nothing stored. The second stores the handler's row without
    // opening a form, and RowAdded is emitted for it just as for a typed one.
    QObject::connect(editor.get(), &CTableEditor::AddRow,
                     [&](CRow&, CRow& row, bool& done, bool& cancelled)
                     {
                         cancelled = cancel;
                         row["name"] = CVariant(CString("Direct"));
                         done = true;
                     });
    editor->on_Add_clicked();
    EXPECT_EQ(0, added);
    EXPECT_EQ("0", Cli(path, "SELECT count(*) FROM competitors"));
    cancel = false;
    editor->on_Add_clicked();
    EXPECT_EQ(0, dialogs.runs);
    EXPECT_EQ(1, added);
    EXPECT_EQ("|Direct||", Stored());
}

TEST_F(RowEditorTest, FailedStoreEmitsNeitherRowAddedNorAfterModify)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    BindTable();
    int added = 0, modified = 0;
    QObject::connect(editor.get(), &CTableEditor::RowAdded, [&]() { ++added; });
    QObject::connect(editor.get(), &CTableEditor::AfterModify, [&](int) { ++modified; });
    // The table is dropped through the CLI, behind the editor's back. The editor still shows Ann's
    // row and still opens its forms; only the stores fail.
    Cli(path, "DROP TABLE competitors");
    dialogs.Then(
        [](QDialog* dialog)
        {
            Type(dialog, "name", "Lost");
            return PressRowFormOk(dialog);
        });
    editor->on_Add_clicked();
    dialogs.Then(
        [](QDialog* dialog)
        {
            Type(dialog, "name", "Lost too");
            return PressRowFormOk(dialog);
        });
    CRow values;
    values["name"] = CVariant(CString("x"));
    EXPECT_FALSE(editor->UpdateWithEditor(0, values));
    EXPECT_EQ(0, added);
    EXPECT_EQ(0, modified);
    // The failed insert must not leave a row in the view that the database does not have, and the
    // failed update must not take the shown one away.
    EXPECT_EQ(1u, editor->GetRowCount());
    EXPECT_FALSE(dialogs.warnings.empty());
}

TEST_F(RowEditorTest, UpdateWithEditorKeepsStoredValuesOfEmptyColumns)
{
    Store(Competitor(7, "Ann", 7654321, "FI"));
    Store(Competitor(8, "Bob", 5, "SE"));
    BindTable();
    std::vector<int> modified;
    QObject::connect(editor.get(), &CTableEditor::AfterModify, [&](int i) { modified.push_back(i); });
    // Only the name is given. The form fills the other fields from the stored row 1, so
    // transponder shows 5, and the update leaves number and nat as they were.
    CRow values;
    values["name"] = CVariant(CString("Bea"));
    dialogs.Then(
        [](QDialog* dialog)
        {
            EXPECT_EQ("Bea", RowFormField<QLineEdit>(dialog, "name")->text().toStdString());
            EXPECT_EQ(5, RowFormField<QSpinBox>(dialog, "transponder")->value());
            return PressRowFormOk(dialog);
        });
    EXPECT_TRUE(editor->UpdateWithEditor(1, values));
    EXPECT_EQ("7|Ann|7654321|FI\n8|Bea|5|SE", Stored());
    EXPECT_EQ((std::vector<int>{1, 1}), modified);
    EXPECT_EQ(1, editor->GetTableView()->currentIndex().row());
}

TEST_F(RowEditorTest, InsertWithEditorStoresThePrefilledRow)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    BindTable();
    std::vector<int> modified;
    QObject::connect(editor.get(), &CTableEditor::AfterModify, [&](int i) { modified.push_back(i); });
    CRow values = Competitor(9, "Eve", 99, "NO");
    dialogs.Then(PressRowFormOk);
    // Nothing is changed in the form, and still the row is stored, unlike an untouched form from
    // Add: here the values come from the caller. The new row is number 1, and as with an update
    // AfterModify comes twice.
    EXPECT_TRUE(editor->InsertWithEditor(values));
    EXPECT_EQ("Eve", RowFormText(values["name"]));
    EXPECT_EQ("7|Ann|1|FI\n9|Eve|99|NO", Stored());
    EXPECT_EQ((std::vector<int>{1, 1}), modified);
    dialogs.Then([](QDialog* dialog) { return PressRowFormButton(dialog, QDialogButtonBox::Cancel); });
    CRow again = Competitor(10, "Fay", 1, "NO");
    EXPECT_FALSE(editor->InsertWithEditor(again));
    EXPECT_EQ("2", Cli(path, "SELECT count(*) FROM competitors"));
}

TEST_F(RowEditorTest, EditRowUpdatesTheStoredRowInRangeOnly)
{
    Store(Competitor(7, "Ann", 1, "FI"));
    BindTable();
    // With one stored row the only valid number is 0. The call has to return false without opening
    // a form, as no step is queued yet. Nothing is selected in this test, so EditRow goes by its
    // argument alone.
    EXPECT_FALSE(editor->EditRow(1));
    dialogs.Then(
        [](QDialog* dialog)
        {
            Type(dialog, "nat", "DK");
            return PressRowFormOk(dialog);
        });
    EXPECT_TRUE(editor->EditRow(0));
    EXPECT_EQ("7|Ann|1|DK", Stored());
}

TEST_F(RowEditorTest, SixteenFieldsGoIntoAScrollAreaAndTheHeightIsCut)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 15 is the last count without a scroll area and 16 the first with one; 40 fields are enough
    // to run into the limit on the height.
    for (int n : {15, 16, 40})
    {
        SCOPED_TRACE(n);
        CRow row;
        for (int i = 0; i < n; ++i)
            row.Append(RowFormColumn(("c" + std::to_string(i)).c_str(), CVariant::string));
        // The dialog can be looked at only while it runs, so the step copies these values out and
        // they are compared after ExecRowEditor has returned.
        bool scrolls = false;
        QSize size;
        int top = 0;
        dialogs.Then(
            [&](QDialog* dialog)
            {
                scrolls = dialog->findChild<QScrollArea*>() != nullptr;
                size = dialog->size();
                top = dialog->pos().y();
                EXPECT_TRUE(dialog->isModal());
                EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
                EXPECT_TRUE(dialog->windowTitle().isEmpty());
                return PressRowFormOk(dialog);
            });
        CRow result;
        EXPECT_TRUE(editor->ExecRowEditor(row, result, true));
        EXPECT_EQ(n >= 16, scrolls);
        // The form takes half the screen's width, but no more than the editor's 700. A screen 1920
        // wide gives min(960, 700) = 700, one 800 wide gives 400.
        EXPECT_EQ(std::min(area.width() / 2, editor->width()), size.width());
        if (n == 40)
        {
            // On a screen with 1000 available pixels in height the form is 800 high and its top is
            // at 500 - 400 = 100, which centres it.
            EXPECT_EQ(int(0.8 * area.height()), size.height());
            EXPECT_EQ(area.height() / 2 - size.height() / 2, top);
        }
    }
}

TEST_F(RowEditorTest, ShowAllReopensWithEveryColumnAndTheTypedValues)
{
    CRow columns = CompetitorColumns();
    columns.Append(CString("Club"), CString("club"), CVariant::string);
    columns.Append(CString("Class"), CString("class"), CVariant::string);
    columns.Append(CString("Town"), CString("town"), CVariant::string);
    CDataBaseHelper wide(&db, "wide", columns);
    CRow stored = Competitor(7, "Ann", 7654321, "FI");
    stored["club"] = CVariant(CString("Kart"));
    stored["town"] = CVariant(CString("Oulu"));
    ASSERT_TRUE(wide.Insert(stored));
    editor->Bind(&wide, true);
    // The numbers follow the order of the columns: the five common ones are 0 to 4, then club is
    // 5, class 6 and town 7. Class stays visible.
    editor->GetTableView()->setColumnHidden(5, true); // club
    editor->GetTableView()->setColumnHidden(7, true); // town
    Select({0});
    dialogs.Then(
        [](QDialog* dialog)
        {
            EXPECT_EQ((std::vector<std::string>{"OK", "Cancel", "Show all"}), RowFormButtonTexts(dialog));
            // Asking for a plain QWidget matches a field of whatever kind, so null means that the
            // hidden column has no field at all.
            EXPECT_EQ(nullptr, RowFormField<QWidget>(dialog, "club"));
            EXPECT_EQ(nullptr, RowFormField<QWidget>(dialog, "town"));
            Type(dialog, "name", "Typed");
            // This button ends the first form without OK, yet the name typed in it has to appear
            // in the second form, which takes the next queued step.
            return PressRowFormButton(dialog, QDialogButtonBox::NoButton, QStringLiteral("Show all"));
        });
    dialogs.Then(
        [](QDialog* dialog)
        {
            EXPECT_EQ((std::vector<std::string>{"OK", "Cancel"}), RowFormButtonTexts(dialog));
            EXPECT_EQ("Typed", RowFormField<QLineEdit>(dialog, "name")->text().toStdString());
            EXPECT_EQ("Kart", RowFormField<QLineEdit>(dialog, "club")->text().toStdString());
            Type(dialog, "town", "Turku");
            return PressRowFormOk(dialog);
        });
    editor->on_Edit_clicked();
    EXPECT_EQ(2, dialogs.runs);
    EXPECT_EQ("7|Typed|7654321|FI|Kart|Turku",
              Cli(path, "SELECT number, name, transponder, nat, club, town FROM wide"));
}

TEST_F(RowEditorTest, CrossReferencedKeyStoredTwiceIsOfferedOnce)
{
    CRow clubColumns;
    clubColumns.Append(CString("Code"), CString("code"), CVariant::string);
    clubColumns.Append(CString("Name"), CString("name"), CVariant::string);
    CDataBaseHelper clubs(&db, "clubs", clubColumns);
    for (const char* const* pair :
         {(const char* const[]){"K1", "Kart One"}, (const char* const[]){"K1", "Kart One"},
          (const char* const[]){"K2", "Kart Two"}, (const char* const[]){"", ""}})
    {
        CRow club;
        club["code"] = CVariant(CString(pair[0]));
        club["name"] = CVariant(CString(pair[1]));
        ASSERT_TRUE(clubs.Insert(club));
    }
    // Makes sure that the duplicate really is in the table. If the database had refused the second
    // K1, the test would pass without testing anything.
    ASSERT_EQ("2", Cli(path, "SELECT count(*) FROM clubs WHERE code = 'K1'"));
    editor->SetCrossReference(CString("nat"), &clubs, CString("code"), CString("name"));
    editor->SetCrossReference(CString("name"), &clubs, CString("code"), CString());
    Store(Competitor(7, "K2", 1, "Kart Two"));
    BindTable();
    Select({0});
    dialogs.Then(
        [](QDialog* dialog)
        {
            QComboBox* nat = RowFormField<QComboBox>(dialog, "nat");
            EXPECT_NE(nullptr, nat);
            if (nat)
            {
                // The labels are the keys; the stored value is not one of them, so it is added.
                EXPECT_EQ(3, nat->count());
                EXPECT_EQ("Kart Two", nat->currentText().toStdString());
                // The first entry stands for "K1|Kart One", and choosing it stores "Kart One", as
                // the last check shows: the part after the bar goes into the row.
                nat->setCurrentIndex(0);
            }
            return PressRowFormOk(dialog);
        });
    editor->on_Edit_clicked();
    const CComboItems items = editor->GetComboItems();
    const CStringArray* nat = items.Find(CString("nat"));
    const CStringArray* name = items.Find(CString("name"));
    ASSERT_NE(nullptr, nat);
    ASSERT_NE(nullptr, name);
    // Four stored rows give two entries: the second K1 and the pair of empty texts are left out.
    // The third entry that the form showed, for the stored value, was the form's own and is not in
    // this list.
    ASSERT_EQ(2u, nat->count);
    EXPECT_EQ("K1|Kart One", std::string(nat->data[0].c_str(0)));
    EXPECT_EQ("K2|Kart Two", std::string(nat->data[1].c_str(0)));
    ASSERT_EQ(2u, name->count);
    EXPECT_EQ("K1|K1", std::string(name->data[0].c_str(0)));
    EXPECT_EQ("7|K2|1|Kart One", Stored());
}

TEST(RowEditorPhotoTest, PhotoTakenInTheFormIsStoredInTheRow)
{
    TestApp();
    CFakeCameras cameras;
    // The hook is static and so shared by all image widgets in the process. It is set back to null
    // after the edit, so that later tests do not get this dialog.
    CImageWidget::SetCameraDialog(&runCameraDialog);
    CTempFolder temp;
    const std::string path = temp.File("event.db");
    CDataBaseSQLite3 db;
    ASSERT_TRUE(db.Connect("event", path.c_str(), "", ""));
    CRow columns;
    columns.Append(CString("Id"), CString("uid"), CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Photo"), CString("photo"), CVariant::image);
    CDataBaseHelper table(&db, "competitors", columns);
    CRow row;
    row["number"] = CVariant(7);
    ASSERT_TRUE(table.Insert(row));
    CTableEditor editor;
    editor.resize(700, 400);
    editor.Bind(&table, true);
    editor.GetTableView()->selectRow(0);

    CRowFormDialogs dialogs;
    const QImage frame = PatternPicture(640, 480, QImage::Format_RGB32);
    // The two steps are nested. The click on the field's button opens the camera dialog and
    // returns only when that is closed, so the second step runs inside the first. Both therefore
    // have to be queued before the edit starts.
    dialogs.Then(
        [&](QDialog* form)
        {
            CImageWidget* field = RowFormField<CImageWidget>(form, "photo");
            EXPECT_NE(nullptr, field);
            if (field)
                field->findChild<QPushButton*>()->click();
            return PressRowFormOk(form);
        });
    dialogs.Then(
        [&](QDialog* dialog)
        {
            // The frame has to arrive before the button is pressed, as there is no picture to take
            // until then. The close button ends the dialog, so its result can be returned.
            EXPECT_TRUE(cameras.Push(QVideoFrame(frame)));
            dialog->findChild<QPushButton*>(QStringLiteral("takeImageButton"))->click();
            dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
            return dialog->result();
        });
    editor.on_Edit_clicked();
    CImageWidget::SetCameraDialog(nullptr);
    EXPECT_EQ(2, dialogs.runs);

    // Python's sqlite3 reads the stored photo (the column's base64 text): a JPEG of the 367 x 480
    // crop.
    const std::string script = "import base64,sqlite3,struct,sys\n"
                               "t=sqlite3.connect(sys.argv[1]).execute('SELECT photo FROM competitors').fetchone()[0]\n"
                               "d=base64.b64decode(t)\n"
                               "assert d[:2]==b'\\xff\\xd8'\n"
                               "i=2\n"
                               "while i<len(d):\n"
                               "  m=d[i+1]; n=struct.unpack('>H',d[i+2:i+4])[0]\n"
                               "  if m in (0xc0,0xc1,0xc2):\n"
                               "    h,w=struct.unpack('>HH',d[i+5:i+9]); print('%dx%d'%(w,h)); break\n"
                               "  i+=2+n\n";
    // The script walks the JPEG's segments: each length counts its own two bytes but not the
    // marker's, so the next one is at i + 2 + n. It stops at the frame header, which holds height,
    // then width. Sending stderr along puts a Python error into the compared text, where a failure
    // shows it.
    EXPECT_EQ("367x480\n", RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path) + " 2>&1"));
}
