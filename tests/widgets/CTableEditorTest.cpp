// The table editor's operations on an unbound row set: font sizes and row heights, the column
// setup mode driven through the sections' menus, deleting the selection (questions answered by
// the test), swapping rows, constant columns, cross references and the signals. Offscreen.
#include "tests/base/LogCapture.h"
#include "tests/widgets/EditorViewTestKit.h"
#include "tests/widgets/WidgetTestKit.h"
#include "common/widgets/CWidgetFactory.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace
{

// The editor is filled by hand and bound to no table. Row i holds number 10 + i, name "r" + i and
// pos i + 1, so a row can be recognised by its values after it has moved.
class TableEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        editor.reset(new CTableEditor());
        editor->setObjectName("driversEditor");
        editor->SetTitle("Drivers");
        editor->SetColumns(DriverColumns());
        editor->SetData(NumberedDrivers(8));
    }

    QMyComboBox* Combo(int section)
    {
        // The cast is not checked at run time: it relies on the header creating its combos as
        // QMyComboBox.
        return static_cast<QMyComboBox*>(editor->GetHeader()->GetCombo(section));
    }

    std::unique_ptr<CTableEditor> editor;
    CQuestionDialogs dialogs;
};

// Opens the section's menu and picks the entry with the text.
void PickFromSectionMenu(QMyComboBox* box, const QString& entry)
{
    bool found = false;
    // The handler is registered before the menu opens, because ShowContextMenu returns only after
    // the menu has closed. It writes to the local flag by reference, which is valid as long as it
    // runs inside that call.
    WhenWindowOpens(true, [entry, &found](QWidget* window) {
        QMenu* menu = qobject_cast<QMenu*>(window);
        ASSERT_NE(nullptr, menu);
        for (QAction* action : menu->actions())
            if (action->text() == entry)
            {
                found = true;
                menu->setActiveAction(action);
            }
        // Escape closes the menu when the entry is missing. Without a key the menu would stay open
        // and the test would hang instead of failing at the check below.
        QTest::keyClick(menu, found ? Qt::Key_Return : Qt::Key_Escape);
    });
    box->ShowContextMenu(QPoint(2, 2));
    EXPECT_TRUE(found) << entry.toStdString();
}

int TextHeight(const QFont& font)
{
    // Measures one fixed sample text as the font draws it, not the font's nominal line height. The
    // expected row heights are multiples of this value.
    return QFontMetrics(font).boundingRect(QString::fromUtf8("g\xC3\x84")).height();
}

} // namespace

TEST_F(TableEditorTest, FontSizeIsKeptBetween5And100AndRowsFollowTheTextHeight)
{
    // Each pair is the requested size and the size that is kept: 3 is raised to 5 and 150 is
    // lowered to 100, while the bounds themselves pass unchanged.
    const std::pair<int, int> cases[] = {{3, 5}, {5, 5}, {12, 12}, {21, 21}, {100, 100}, {150, 100}};
    QTableView* view = editor->GetTableView();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        editor->SetFontSize(c.first, false);
        EXPECT_EQ(c.second, editor->GetFontSize());
        EXPECT_EQ(c.second, view->font().pixelSize());
        // The row header uses 0.8 of the size, cut to a whole number: 12 gives 9 and 21 gives 16.
        EXPECT_EQ(int(c.second * 0.8), view->verticalHeader()->font().pixelSize());
        EXPECT_EQ(QHeaderView::Fixed, view->verticalHeader()->sectionResizeMode(0));
        // Qt keeps rows at its own minimum section size at least.
        EXPECT_EQ(std::max(int(TextHeight(view->font()) * 1.2f), view->verticalHeader()->minimumSectionSize()),
                  view->verticalHeader()->defaultSectionSize());
        for (QPushButton* button : editor->findChildren<QPushButton*>())
            EXPECT_EQ(c.second, button->font().pixelSize()) << button->objectName().toStdString();
        EXPECT_EQ(c.second, editor->findChild<QLabel*>("title")->font().pixelSize());
        EXPECT_TRUE(view->isVisibleTo(editor.get()));
    }
    // The buttons step by two, the operations by one; both stay inside the bounds.
    editor->SetFontSize(99, false);
    editor->on_fontLarger_clicked();
    // A step of two from 99 would give 101 and one from 6 would give 4, so each button meets its
    // bound.
    EXPECT_EQ(100, editor->GetFontSize());
    editor->SetFontSize(6, false);
    editor->on_fontSmaller_clicked();
    EXPECT_EQ(5, editor->GetFontSize());
    editor->IncreaseFontSize();
    EXPECT_EQ(6, editor->GetFontSize());
}

TEST_F(TableEditorTest, RowHeightPercentScalesTheTextHeight)
{
    QTableView* view = editor->GetTableView();
    // Unlike the test above, the expectations leave out Qt's minimum section size, so the font has
    // to be large enough for the text height to decide.
    editor->SetFontSize(20, false);
    const int height = TextHeight(view->font());
    for (int percent : {150, 200, 120})
    {
        editor->SetRowHeightPercent(percent);
        // The expectation repeats the float calculation and cuts the result: a text height of 23
        // at 150 percent gives 34.5 and so 34. Rounding, or computing in double, could differ by
        // one pixel.
        EXPECT_EQ(int(height * (float(percent) / 100.0f)), view->verticalHeader()->defaultSectionSize());
    }
    // A later font size keeps the factor.
    editor->SetRowHeightPercent(200);
    editor->SetFontSize(30, false);
    EXPECT_EQ(int(TextHeight(view->font()) * 2.0f), view->verticalHeader()->defaultSectionSize());
}

TEST_F(TableEditorTest, SetupModeRemovesAndAddsAColumnFromASectionMenu)
{
    editor->show();
    // isVisibleTo asks whether the widget would be seen if the editor were, so the answer does not
    // depend on the state of the window itself.
    auto visible = [this](const char* name) {
        return editor->findChild<QWidget*>(name)->isVisibleTo(editor.get());
    };
    for (const char* name : {"addColumn", "done", "resetToDefaults", "fontSize"})
        EXPECT_FALSE(visible(name)) << name;
    EXPECT_TRUE(visible("setup"));

    editor->on_setup_clicked();
    EXPECT_TRUE(editor->GetHeader()->IsSetupMode());
    for (const char* name : {"addColumn", "done", "resetToDefaults", "fontSize"})
        EXPECT_TRUE(visible(name)) << name;
    EXPECT_FALSE(visible("setup"));

    PickFromSectionMenu(Combo(2), "Remove");
    EXPECT_EQ((std::vector<int>{0, 1, 3}), ShownSections(*editor));
    // Hiding a section has to hide its combo too, since the combo is a widget of its own on top of
    // the header.
    EXPECT_TRUE(Combo(2)->isHidden());
    EXPECT_EQ(3u, editor->GetVisibleColumns().GetCount());

    // Add from section 0 shows the first hidden section from there on, with its own column.
    PickFromSectionMenu(Combo(0), "Add");
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ShownSections(*editor));
    // The section comes back with data column 2, its own, and not with the column of section 0,
    // whose menu was used.
    EXPECT_EQ(2, editor->GetDataColumn(2));

    PickFromSectionMenu(Combo(1), "Remove");
    // The button has no section to start from and still finds the hidden section 1.
    editor->on_addColumn_clicked();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ShownSections(*editor));
    // Nothing hidden: the button does nothing.
    editor->on_addColumn_clicked();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ShownSections(*editor));

    // The spy is created just before Done, so the count covers leaving the setup mode and none of
    // the column changes made earlier.
    QSignalSpy changed(editor.get(), &CTableEditor::HeaderSettingsChanged);
    editor->on_done_clicked();
    EXPECT_EQ(1, changed.count());
    EXPECT_FALSE(editor->GetHeader()->IsSetupMode());
    for (const char* name : {"addColumn", "done", "resetToDefaults", "fontSize"})
        EXPECT_FALSE(visible(name)) << name;
    EXPECT_TRUE(visible("setup"));
    // Done outside setup mode toggles the flag back on and emits nothing.
    editor->on_done_clicked();
    EXPECT_EQ(1, changed.count());
}

TEST_F(TableEditorTest, RemovingSectionZeroHidesItAndScrollsNowhere)
{
    // The small window keeps the table from fitting, so the scroll bars have room to move and an
    // unchanged position means something.
    editor->resize(300, 200);
    editor->show();
    editor->on_setup_clicked();
    QTableView* view = editor->GetTableView();
    // A selected row is needed to see that removing a section also clears the selection.
    SelectRows(*editor, {3});
    const int across = view->horizontalScrollBar()->value();
    const int down = view->verticalScrollBar()->value();
    Combo(0)->setCurrentIndex(Combo(0)->count() - 1);
    EXPECT_TRUE(editor->IsColumnHidden(0));
    EXPECT_TRUE(Combo(0)->isHidden());
    EXPECT_FALSE(editor->HasSelection());
    EXPECT_EQ(across, view->horizontalScrollBar()->value());
    EXPECT_EQ(down, view->verticalScrollBar()->value());
}

TEST_F(TableEditorTest, ResetToDefaultsShowsEveryColumnButTheHiddenDefinitions)
{
    CRow columns = DriverColumns();
    // Column 3 is hidden by its definition, section 1 further down only in the view. The reset
    // brings back the second kind and leaves the first hidden.
    columns.GetColumn(3).SetHidden(true);
    editor->SetColumns(columns);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ShownSections(*editor));
    editor->GetHeader()->hideSection(1);
    editor->on_resetToDefaults_clicked();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ShownSections(*editor));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, editor->GetDataColumn(i));
}

TEST_F(TableEditorTest, DeletingTheSelectionAsksOnceAndRemovesConsecutiveRowsInOneCall)
{
    // One deletion: what is selected and filtered out, how the question is answered, and what must
    // follow. A case that is not editable or has no selection asks nothing, so its answer is never
    // used.
    struct SCase
    {
        const char* name;
        std::vector<int> selected;
        std::vector<int> hidden; // rows the view hides (a filter)
        QMessageBox::StandardButton answer;
        bool editable;
        int questions;
        std::string question;
        std::vector<std::string> remaining;
        std::vector<std::string> lines; // in this order
        // How often the model is asked to remove rows. A block of neighbours costs one call
        // whatever its length, scattered rows cost one each.
        int modelCalls;
    };
    const std::vector<std::string> all{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
    // Separate rows go from the highest index down. With 2 and 5 selected, removing 2 first would
    // move the other row to index 4, and a later removal of 5 would hit its neighbour.
    const SCase cases[] = {
        {"Consecutive", {4, 5, 6}, {}, QMessageBox::Yes, true, 1, "Delete selected; 3 row(s)?",
         {"r0", "r1", "r2", "r3", "r7"}, {"Remove 3 row(s), starting from row 4"}, 1},
        {"Scattered", {2, 5}, {}, QMessageBox::Yes, true, 1, "Delete selected; 2 row(s)?",
         {"r0", "r1", "r3", "r4", "r6", "r7"}, {"Remove model row 5", "Remove model row 2"}, 2},
        {"AnsweredNo", {2, 5}, {}, QMessageBox::No, true, 1, "Delete selected; 2 row(s)?", all, {}, 0},
        {"Cancelled", {4}, {}, QMessageBox::Cancel, true, 1, "Delete selected; 1 row(s)?", all, {}, 0},
        // A filtered-out row in the middle leaves a gap.
        {"HiddenRowLeftOut", {4, 5, 6}, {5}, QMessageBox::Yes, true, 1, "Delete selected; 2 row(s)?",
         {"r0", "r1", "r2", "r3", "r5", "r7"}, {"Remove model row 6", "Remove model row 4"}, 2},
        {"NotEditable", {4, 5}, {}, QMessageBox::Yes, false, 0, "", all, {}, 0},
        {"NothingSelected", {}, {}, QMessageBox::Yes, true, 0, "", all, {}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Earlier cases delete and hide rows, so the data, the visibility of each row and the
        // editable flag are all set again.
        editor->SetData(NumberedDrivers(8));
        for (int row = 0; row < 8; ++row)
            editor->SetRowVisible(row, std::find(c.hidden.begin(), c.hidden.end(), row) == c.hidden.end());
        editor->SetEditable(c.editable);
        editor->ClearSelection();
        // The rows are selected through the selection model and not by clicks, so a row that the
        // view hides can be part of the selection too.
        for (int row : c.selected)
            editor->GetTableView()->selectionModel()->select(
                editor->GetTableView()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialogs.questions.clear();
        // The answer is set before the click because the question is asked and answered inside
        // that one call.
        dialogs.answer = c.answer;
        QSignalSpy deleted(editor.get(), &CTableEditor::RowsDeleted);
        CLogCapture log;
        editor->on_DeleteSelectedLines_clicked();

        // This has to stop the test on a mismatch, since the checks below read the first recorded
        // question.
        ASSERT_EQ(size_t(c.questions), dialogs.questions.size());
        if (c.questions)
        {
            EXPECT_EQ(editor.get(), dialogs.questions[0].parent);
            EXPECT_EQ("Drivers", dialogs.questions[0].title);
            EXPECT_EQ(c.question, dialogs.questions[0].text);
        }
        EXPECT_EQ(c.remaining, ColumnTexts(*editor, "name"));
        // RowsDeleted is emitted once per deletion and not once per row; when nothing was removed
        // it is not emitted.
        EXPECT_EQ(c.remaining.size() == all.size() ? 0 : 1, deleted.count());
        // The lines in order, and one model removal per line.
        const std::vector<std::string> texts = CLogCapture::Texts();
        // Each search starts where the previous line was found, so the right lines in the wrong
        // order fail as well.
        auto at = texts.begin();
        for (const std::string& line : c.lines)
        {
            at = std::find(at, texts.end(), line);
            EXPECT_NE(texts.end(), at) << line;
        }
        EXPECT_EQ(c.modelCalls, CLogCapture::Count("removeRows - IN"));
    }
}

TEST_F(TableEditorTest, SwapRowsExchangesTheRowsButKeepsTheKeepColumnAtItsIndex)
{
    struct SCase
    {
        const char* keep;
        std::vector<std::string> names, numbers, pos;
    };
    // Swapping rows 1 and 3 exchanges number and name in both cases. With an empty keep name pos
    // travels along and reads 1 4 3 2; with "pos" it stays at its index and still reads 1 2 3 4.
    const SCase cases[] = {
        {"", {"r0", "r3", "r2", "r1"}, {"10", "13", "12", "11"}, {"1", "4", "3", "2"}},
        {"pos", {"r0", "r3", "r2", "r1"}, {"10", "13", "12", "11"}, {"1", "2", "3", "4"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.keep);
        editor->SetData(NumberedDrivers(4));
        editor->SwapRows(1, 3, CString(c.keep));
        EXPECT_EQ(c.names, ColumnTexts(*editor, "name"));
        EXPECT_EQ(c.numbers, ColumnTexts(*editor, "number"));
        EXPECT_EQ(c.pos, ColumnTexts(*editor, "pos"));
    }
}

TEST_F(TableEditorTest, HideConstantColumnHidesAColumnWithOneValueOrNoRows)
{
    struct SCase
    {
        const char* name;
        int rows;
        const char* otherClub; // given to row 1 when not null
        bool hidden;
    };
    // Without rows there is no second value, so the column counts as constant and is hidden.
    const SCase cases[] = {
        {"NoRows", 0, nullptr, true},
        {"AllEqual", 5, nullptr, true},
        {"OneDiffers", 5, "Racing", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRows rows = NumberedDrivers(c.rows);
        // Row 1 is changed and not row 0, so the difference shows up only when rows are compared
        // with each other.
        if (c.otherClub)
            rows[1]["club"] = CVariant(CString(c.otherClub));
        editor->SetData(rows);
        editor->SetRowVisible(0, true);
        // The column starts in the opposite state, so the result is the work of the call. For
        // "OneDiffers" it starts hidden, which means that the method also shows a column whose
        // values vary.
        editor->GetTableView()->setColumnHidden(2, !c.hidden);
        editor->HideConstantColumn("club");
        EXPECT_EQ(c.hidden, editor->IsColumnHidden(2));
    }
    // A column that is not defined changes nothing.
    editor->GetTableView()->setColumnHidden(2, false);
    editor->HideConstantColumn("missing");
    EXPECT_FALSE(editor->IsColumnHidden(2));
}

TEST_F(TableEditorTest, CrossReferenceWithoutATableWarnsUntranslatedAndStoresNothing)
{
    // The translator holds a translation for the title and for the message, so the English texts
    // expected below show that neither passes through it.
    CFixedTranslator translator;
    translator.Add("CTableEditor", "ERROR", "FEHLER");
    translator.Add("CTableEditor", "Failed to set cross reference for %1", "Kein Verweis %1");
    QApplication::installTranslator(&translator);
    editor->SetCrossReference("club", nullptr, "uid", "name");
    // The translator is taken out before the checks, because a failing ASSERT leaves the test
    // early and the application would still have it installed.
    QApplication::removeTranslator(&translator);
    ASSERT_EQ(1u, dialogs.warnings.size());
    EXPECT_EQ(editor.get(), dialogs.warnings[0].parent);
    EXPECT_EQ("ERROR", dialogs.warnings[0].title);
    EXPECT_EQ("Failed to set cross reference for club", dialogs.warnings[0].text);
    EXPECT_EQ(0u, editor->GetCrossReferences().GetCount());
}

TEST_F(TableEditorTest, RowsRemainReadableAndWritableByIndexWithChecks)
{
    CVariant value;
    EXPECT_FALSE(editor->GetValue(8, CString("name"), value));
    EXPECT_TRUE(editor->GetValue(7, CString("name"), value));
    EXPECT_EQ("r7", Text(value));
    // With eight rows the valid indexes are 0 to 7. An index just past the end or below zero is
    // refused and adds no row, as the count below confirms.
    EXPECT_FALSE(editor->SetValue(8, "name", CVariant(CString("x"))));
    EXPECT_FALSE(editor->SetValue(-1, "name", CVariant(CString("x"))));
    EXPECT_EQ(8u, editor->GetRowCount());
    EXPECT_TRUE(editor->SetValue(2, "name", CVariant(CString("Ann"))));
    EXPECT_EQ("Ann", ColumnTexts(*editor, "name")[2]);
    EXPECT_TRUE(editor->RemoveRowByValue("name", "Ann"));
    EXPECT_FALSE(editor->RemoveRowByValue("name", "ann"));
    EXPECT_EQ(7u, editor->GetRowCount());
}

TEST_F(TableEditorTest, ModelChangesReachTheOwnerAsSignalsInOrder)
{
    std::vector<std::string> seen;
    QObject::connect(editor.get(), &CTableEditor::RowInserted,
                     [&seen](int i, CRow&) { seen.push_back("inserted " + std::to_string(i)); });
    QObject::connect(editor.get(), &CTableEditor::RowUpdated,
                     [&seen](int i, CRow&) { seen.push_back("updated " + std::to_string(i)); });
    QObject::connect(editor.get(), &CTableEditor::RowRemoved,
                     [&seen](int i, CRow&) { seen.push_back("removed " + std::to_string(i)); });
    QObject::connect(editor.get(), &CTableEditor::AfterModify,
                     [&seen](int i) { seen.push_back("modified " + std::to_string(i)); });
    EXPECT_TRUE(editor->Insert(DriverRow(30, "new", "Kart", 9)));
    EXPECT_TRUE(editor->SetValue(1, "name", CVariant(CString("changed"))));
    EXPECT_TRUE(editor->RemoveRow(0));
    // An insert and a change each emit their own signal first and AfterModify second, with the
    // same index. The new row is appended, hence index 8. A removal emits RowRemoved without
    // AfterModify.
    EXPECT_EQ((std::vector<std::string>{"inserted 8", "modified 8", "updated 1", "modified 1",
                                        "removed 0"}),
              seen);
}

TEST_F(TableEditorTest, MoveButtonsNeedExactlyOneSelectedRow)
{
    QSignalSpy up(editor.get(), &CTableEditor::MoveUp);
    QSignalSpy down(editor.get(), &CTableEditor::MoveDown);
    // With two selected rows there is no single row to move, so neither signal is emitted.
    SelectRows(*editor, {2, 3});
    editor->on_moveUp_clicked();
    editor->on_moveDown_clicked();
    EXPECT_EQ(0, up.count() + down.count());
    SelectRows(*editor, {5});
    editor->on_moveUp_clicked();
    editor->on_moveDown_clicked();
    ASSERT_EQ(1, up.count());
    ASSERT_EQ(1, down.count());
    // The signal carries the index of the selected row; the editor itself moves nothing here and
    // leaves that to the receiver.
    EXPECT_EQ(5, up[0][0].toInt());
    EXPECT_EQ(5, down[0][0].toInt());
    EXPECT_FALSE(editor->IsLastRowSelected());
    SelectRows(*editor, {7});
    EXPECT_TRUE(editor->IsLastRowSelected());
}

TEST_F(TableEditorTest, FormStartsWithThePanelsHiddenAndTheTitleAndNames)
{
    // A separate editor is used because the fixture has already given its own a name, a title,
    // columns and data.
    CTableEditor fresh;
    EXPECT_EQ(QStringLiteral("CTableEditor"), fresh.objectName());
    EXPECT_EQ(QStringLiteral("Form"), fresh.windowTitle());
    EXPECT_EQ(QSize(694, 335), fresh.size());
    EXPECT_EQ(12, fresh.GetFontSize());
    for (const char* name : {"addColumn", "done", "resetToDefaults", "fontSize", "moveItems",
                             "editItems", "acceptPanel"})
        EXPECT_FALSE(fresh.findChild<QWidget*>(name)->isVisibleTo(&fresh)) << name;
    for (const char* name : {"titleWidget", "editWidget", "setup", "print", "tableView", "title"})
        EXPECT_TRUE(fresh.findChild<QWidget*>(name)->isVisibleTo(&fresh)) << name;
    // The first text is the object name by which findChild looks the button up, the second its
    // label. An unknown name would give a null pointer here.
    const std::pair<const char*, const char*> texts[] = {
        {"moveDown", "Move down"}, {"moveUp", "Move up"}, {"DeleteSelectedLines", "Delete ..."},
        {"Edit", "Edit ..."},      {"Add", "Add ..."},    {"Ok", "OK"},
        {"Cancel", "Cancel"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(QString::fromUtf8(t.second), fresh.findChild<QAbstractButton*>(t.first)->text());
    EXPECT_EQ(QStringLiteral("Table Editor Widget"), fresh.findChild<QLabel*>("title")->text());
    EXPECT_EQ(QStringLiteral("Add column"), fresh.findChild<QWidget*>("addColumn")->toolTip());
    EXPECT_EQ(QStringLiteral("Restore the default settings of the table"),
              fresh.findChild<QWidget*>("resetToDefaults")->toolTip());
    EXPECT_TRUE(fresh.GetHtmlStyle().startsWith("<style type='text/css'>table { width: 95%; border: "
                                                "solid 1px; border-collapse: collapse;  }"));
    // An empty title hides the label instead of leaving a blank one.
    fresh.SetTitle(QString());
    EXPECT_FALSE(fresh.findChild<QLabel*>("title")->isVisibleTo(&fresh));
}

TEST_F(TableEditorTest, DefaultNationalityIsOneForAllEditors)
{
    CTableEditor::SetDefaultNationality("NL");
    CTableEditor other;
    EXPECT_EQ("NL", std::string(other.GetDefaultNationality().c_str(0)));
    // The value is static and shared by all editors, so it is emptied again for the tests that
    // follow.
    CTableEditor::SetDefaultNationality(CString());
}

namespace
{
// Texts that name the row and the value, so a test sees which cell went where.
class CNamingFactory : public CWidgetFactory
{
public:
    CWidgetFactory* createWidget(QWidget*) override { return nullptr; }
    CWidgetFactory* createEditor(QWidget*) override { return nullptr; }
    // The factory holds one cell at a time: setValue stores the row and the text, and text()
    // builds its result from them. A caller has to finish with one cell before it sets the next.
    int setValue(int index, const CColumn& cell) override
    {
        row = index;
        held = cell.GetValue().toString(CString());
        return 0;
    }
    CVariant value() override { return CVariant(held); }
    // The three placeholders are filled in order by prefix, row and held text: "a", 1 and "g1"
    // give "a1:g1".
    CString text() override { return CString("%%:%").Arg(prefix).Arg(row).Arg(held); }
    void refresh() override {}
    void showDetails() override {}

    CString prefix;
    int row = -1;
    CString held;
};
} // namespace

TEST_F(TableEditorTest, WidgetCellsOfShownColumnsGetTheirFactorysText)
{
    CRow columns = DriverColumns();
    // The column type selects the factory: widget1 goes to the first and widget2 to the second.
    // The added columns get the indexes 4, 5 and 6.
    columns.Append(CString("Gap"), CString("gap"), CVariant::widget1);
    columns.Append(CString("Best"), CString("best"), CVariant::widget2);
    columns.Append(CString("Hidden"), CString("hidden"), CVariant::widget1);
    editor->SetColumns(columns);
    // Section 6 shows the column "hidden", which is of type widget1 as well. It is left out
    // because it is not shown, not because it lacks a factory.
    editor->GetHeader()->hideSection(6);
    CNamingFactory one, two;
    one.prefix = "a";
    two.prefix = "b";
    CRows rows(columns);
    for (int i = 0; i < 3; ++i)
    {
        CRow row = DriverRow(i, "x", "Kart", i);
        row["gap"] = CVariant(CString(("g" + std::to_string(i)).c_str()));
        row["best"] = CVariant(CString(("t" + std::to_string(i)).c_str()));
        row["hidden"] = CVariant(CString("h"));
        // As texts: the factories see the cells as given.
        rows.AppendCopy(row);
    }
    // Without factories nothing is written.
    editor->ResolveWidgetTexts(rows);
    EXPECT_EQ("g1", Utf8(rows[1].GetColumn("gap").GetDisplayText()));
    editor->SetWidgetFactory(&one);
    editor->SetWidgetFactory2(&two);
    editor->ResolveWidgetTexts(rows);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ("a" + std::to_string(i) + ":g" + std::to_string(i),
                  Utf8(rows[unsigned(i)].GetColumn("gap").GetDisplayText()));
        EXPECT_EQ("b" + std::to_string(i) + ":t" + std::to_string(i),
                  Utf8(rows[unsigned(i)].GetColumn("best").GetDisplayText()));
        // Had the hidden column been resolved, row 0 would read "a0:h" here.
        EXPECT_EQ("h", Utf8(rows[unsigned(i)].GetColumn("hidden").GetDisplayText()));
    }
}

TEST_F(TableEditorTest, RowIndexesListEveryRowOrTheHiddenOnes)
{
    editor->SetRowVisible(2, false);
    editor->SetRowVisible(5, false);
    // The argument false asks for the hidden rows alone, while true lists every row, hidden ones
    // included, which gives 8 below.
    const CArray<unsigned int> hidden = editor->GetRowIndexes(false);
    ASSERT_EQ(2u, hidden.count);
    EXPECT_EQ(2u, hidden[0]);
    EXPECT_EQ(5u, hidden[1]);
    EXPECT_EQ(8u, editor->GetRowIndexes(true).count);
    // Selected rows that the view hides are not selected rows.
    SelectRows(*editor, {1, 2});
    EXPECT_EQ(1, editor->GetSelectedRow());
}

TEST_F(TableEditorTest, OkAcceptsAndClosesCancelCloses)
{
    struct SCase
    {
        const char* name;
        bool ok;
    };
    for (const SCase& c : {SCase{"Ok", true}, SCase{"Cancel", false}})
    {
        SCOPED_TRACE(c.name);
        CTableEditor window;
        // The panel with both buttons is hidden in a new editor, so it has to be shown before a
        // click can reach them.
        window.ShowAcceptPanel(true);
        window.show();
        QSignalSpy accepted(&window, &CTableEditor::editorAccepted);
        QSignalSpy closed(&window, &CTableEditor::editorClosed);
        QTest::mouseClick(window.findChild<QPushButton*>(c.ok ? "Ok" : "Cancel"), Qt::LeftButton);
        // Ok emits editorAccepted and not editorClosed, Cancel the reverse, although the window is
        // closed in both cases.
        EXPECT_EQ(c.ok ? 1 : 0, accepted.count());
        EXPECT_EQ(c.ok ? 0 : 1, closed.count());
        EXPECT_EQ(c.ok, window.IsAccepted());
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(TableEditorTest, ShowAllIsRequestedOnlyByTheButtonWithThatText)
{
    QPushButton other(QStringLiteral("OK"));
    // A null button is tolerated and, like a button with another text, leaves the request unset.
    editor->RowEditorShowAll(nullptr);
    editor->RowEditorShowAll(&other);
    EXPECT_FALSE(editor->IsShowAllRequested());
    QPushButton showAll(QStringLiteral("Show all"));
    editor->RowEditorShowAll(&showAll);
    EXPECT_TRUE(editor->IsShowAllRequested());
}
