// The list editor offscreen: the signals of add, edit, copy, remove and the moves in their
// order, a refused selection, the selection kept in the settings store, the form's names and
// tab order, rows dragged in from a table editor and from the list itself, and folder lists.

#include "common/widgets/CListEditor.h"
#include "common/widgets/CDragDropListWidget.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTextEdit.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/RowDrag.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Answers the text dialog by typing a text (or keeping the proposal) and pressing OK or
// Cancel; answers questions with a fixed button. Records what it was shown.
class CListDialogs : public CDialogHandler
{
public:
    // Installs itself as the handler for dialogs and takes itself out again when destroyed, so a
    // test needs no real modal dialog. The handler is a single one: keep one such object at a
    // time.
    CListDialogs() { setDialogHandler(this); }
    ~CListDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget*, const QString&, const QString&) override {}
    // Stores title and text joined by a bar, as in "Events|Delete selected line?"; without a title
    // the line starts with the bar.
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions.push_back(title.toStdString() + "|" + text.toStdString());
        return answer;
    }
    // An empty name is what Qt's file dialogs return on cancel.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    // Stands in for the modal loop: it fills in the line, clicks a button and returns at once. A
    // dialog without a lineEdit and a buttonBox is rejected and leaves no record.
    int exec(QDialog* dialog) override
    {
        QLineEdit* line = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!line || !box)
            return QDialog::Rejected;
        // Read before anything is typed, so this is the text the dialog itself proposed.
        proposed.push_back(line->text());
        titles.push_back(dialog->windowTitle());
        sizes.push_back(dialog->size());
        if (typed.size() > 0)
        {
            // Each dialog uses up one text; when none is left, the proposal stays as it is.
            line->setText(typed.front());
            typed.erase(typed.begin());
        }
        // Clicking the real button lets the dialog's own accept or reject run, and that sets the
        // result returned below.
        box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return dialog->result();
    }

    std::vector<QString> typed; // one per dialog, in order; none keeps the proposal
    bool accept = true;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<QString> proposed, titles;
    std::vector<QSize> sizes;
    std::vector<std::string> questions;
};

// Every signal of the editor as one line, in the order they came.
class CListSignals
{
public:
    explicit CListSignals(CListEditor& editor)
    {
        QObject::connect(&editor, &CListEditor::Added, [this](QString t) { Note("Added " + t); });
        // allowed is a reference into the sender. A lambda connected without a context object is
        // called directly, so the answer is in place before the emit returns.
        QObject::connect(&editor, &CListEditor::IsAllowedToSelect,
                         [this](int row, QString t, bool& allowed)
                         {
                             Note(QString("IsAllowedToSelect %1 %2").arg(row).arg(t));
                             // Rows count from 0, so the default of -1 matches none and nothing is
                             // refused.
                             if (row == refuse)
                                 allowed = false;
                         });
        QObject::connect(&editor, &CListEditor::Selected,
                         [this](int row, QString t) { Note(QString("Selected %1 %2").arg(row).arg(t)); });
        QObject::connect(&editor, &CListEditor::Removed,
                         [this](int row, QString t) { Note(QString("Removed %1 %2").arg(row).arg(t)); });
        // The line reads row, old text, new text, as in "Changed 1 Beta>Delta". Passing both texts
        // to one arg call replaces them in a single pass, so a percent sign in the first cannot
        // swallow the second.
        QObject::connect(&editor, &CListEditor::Changed,
                         [this](int row, QString a, QString b)
                         { Note(QString("Changed %1 %2>%3").arg(row).arg(a, b)); });
        QObject::connect(&editor, &CListEditor::Copied,
                         [this](int row, QString a, QString b)
                         { Note(QString("Copied %1 %2>%3").arg(row).arg(a, b)); });
        QObject::connect(&editor, &CListEditor::MoveUp,
                         [this](int row) { Note(QString("MoveUp %1").arg(row)); });
        QObject::connect(&editor, &CListEditor::MoveDown,
                         [this](int row) { Note(QString("MoveDown %1").arg(row)); });
        // The flag is left untouched, so the editor goes on with its own handling of the double
        // click.
        QObject::connect(&editor, &CListEditor::DoubleClicked,
                         [this](int row, bool&) { Note(QString("DoubleClicked %1").arg(row)); });
    }
    // Returns what came since the last call and starts afresh, so a check sees just the signals of
    // the step before it. Calling it without using the result drops the signals of a preparing
    // step.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(seen);
        return taken;
    }
    int refuse = -1;

private:
    void Note(const QString& line) { seen.push_back(line.toStdString()); }
    std::vector<std::string> seen;
};

// Turns the entries into standard strings, which gtest can compare with Lines and print readably
// on a failure.
std::vector<std::string> Entries(CListEditor& editor)
{
    QStringList texts;
    editor.GetItems(texts);
    std::vector<std::string> out;
    for (const QString& t : texts)
        out.push_back(t.toStdString());
    return out;
}

// Searches at any depth below the editor and returns null when no child has both the type and the
// name.
template <class T> T* Part(QWidget& editor, const char* name)
{
    return editor.findChild<T*>(QString::fromLatin1(name));
}

void Click(QWidget& editor, const char* button)
{
    // The ASSERT leaves only this helper: it prevents a click on a null button, but the calling
    // test goes on with the failure recorded.
    QPushButton* pushed = Part<QPushButton>(editor, button);
    ASSERT_NE(nullptr, pushed) << button;
    pushed->click();
}

class CListEditorTest : public ::testing::Test
{
protected:
    // The editor is made here and not as a plain member, because the application object must exist
    // first. The row is selected before the spy is attached, so each test starts with Beta current
    // at row 1 and an empty record.
    CListEditorTest()
    {
        TestApp();
        editor.reset(new CListEditor());
        editor->SetItems(QStringList{"Alpha", "Beta", "Gamma"});
        editor->SelectRow(1, true);
        spy.reset(new CListSignals(*editor));
    }

    // Declared first, so the handler is in place before the editor is built and is removed after
    // the editor is gone.
    CListDialogs dialogs;
    std::unique_ptr<CListEditor> editor;
    std::unique_ptr<CListSignals> spy;
};

// In the macros a Lines{...} list stands in extra parentheses, because the preprocessor would
// otherwise split it at its commas.
typedef std::vector<std::string> Lines;

TEST_F(CListEditorTest, FormHasItsNamesTextsAndTabOrder)
{
    CListEditor named;
    EXPECT_EQ("CListEditor", named.objectName().toStdString());
    QWidget parent;
    // The parent owns this one and deletes it, so the test does not.
    CListEditor* kept = new CListEditor(&parent);
    EXPECT_EQ("CListEditor", kept->objectName().toStdString());

    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"moveDown", "Move down"}, {"moveUp", "Move up"}, {"Remove", "Delete ..."}, {"Edit", "Edit ..."},
        {"Copy", "Copy ..."},      {"Add", "Add ..."},    {"Cancel", "Cancel"},     {"Ok", "OK"}};
    for (const auto& b : buttons)
    {
        QPushButton* button = Part<QPushButton>(named, b.first);
        ASSERT_NE(nullptr, button) << b.first;
        EXPECT_EQ(b.second, button->text().toStdString());
    }
    // Looked up as QObject because layouts are not widgets.
    for (const char* name : {"verticalLayout", "moveItems", "gridLayout", "editItems", "gridLayout_2",
                             "acceptCancel", "gridLayout_3"})
        EXPECT_NE(nullptr, named.findChild<QObject*>(QString::fromLatin1(name))) << name;
    ASSERT_NE(nullptr, Part<CDragDropListWidget>(named, "listWidget"));
    QLabel* title = Part<QLabel>(named, "title");
    ASSERT_NE(nullptr, title);
    EXPECT_EQ("List Box Editor Widget", title->text().toStdString());
    EXPECT_TRUE(title->isHidden());
    EXPECT_EQ("Form", named.windowTitle().toStdString());
    EXPECT_EQ(QSize(393, 408), named.size());

    // Tab from the list goes through the buttons in this order.
    std::vector<std::string> order;
    QWidget* at = Part<QWidget>(named, "listWidget");
    for (int i = 0; i < 8; ++i)
    {
        at = at->nextInFocusChain();
        // The focus chain is a ring that also holds widgets other than buttons, such as the
        // panels. These are skipped, and since the buttons are part of the ring, the inner loop
        // comes to an end.
        while (!qobject_cast<QPushButton*>(at))
            at = at->nextInFocusChain();
        order.push_back(at->objectName().toStdString());
    }
    EXPECT_EQ((Lines{"moveDown", "moveUp", "Remove", "Edit", "Copy", "Add", "Cancel", "Ok"}), order);
}

TEST_F(CListEditorTest, AddProposesTodayAndAppendsAndSelects)
{
    // Nothing is typed, so the dialog is confirmed with its proposal: the current day followed by
    // a comma and a blank.
    Click(*editor, "Add");
    const std::string today =
        QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString() + ", ";
    ASSERT_EQ(1u, dialogs.proposed.size());
    EXPECT_EQ(today, dialogs.proposed[0].toStdString());
    EXPECT_EQ("Enter text ...", dialogs.titles[0].toStdString());
    EXPECT_EQ(QSize(400, 67), dialogs.sizes[0]);
    // The new entry is reported before it is selected, and selecting it asks for permission like
    // another change of row. It lands in row 3, behind the three entries from the fixture.
    EXPECT_EQ((Lines{"Added " + today, "IsAllowedToSelect 3 " + today, "Selected 3 " + today}), spy->Take());
    EXPECT_EQ(3, editor->GetCurrentRow());
}

TEST_F(CListEditorTest, AddRefusesDuplicatesEmptyTextsAndCancelSilently)
{
    struct SCase
    {
        const char* what;
        QString typed;
        bool accept;
    } cases[] = {
        {"another case of an entry", "gAMMA", true},
        {"the same text", "Beta", true},
        {"an empty text", "", true},
        {"cancelled", "Delta", false},
    };
    for (const SCase& c : cases)
    {
        // The assignment replaces the whole queue, so no text is carried over from the case
        // before.
        dialogs.typed = {c.typed};
        dialogs.accept = c.accept;
        Click(*editor, "Add");
        EXPECT_TRUE(spy->Take().empty()) << c.what;
        EXPECT_EQ((Lines{"Alpha", "Beta", "Gamma"}), Entries(*editor)) << c.what;
    }
}

TEST_F(CListEditorTest, AddTakesTheOwnersTextWithoutADialog)
{
    QObject::connect(editor.get(), &CListEditor::AddNewItem,
                     [](QString& text, bool& handled)
                     {
                         // With handled set, the editor takes this text and opens no dialog; the
                         // empty list of proposals below proves it.
                         text = QStringLiteral("Delta");
                         handled = true;
                     });
    Click(*editor, "Add");
    EXPECT_TRUE(dialogs.proposed.empty());
    EXPECT_EQ((Lines{"Added Delta", "IsAllowedToSelect 3 Delta", "Selected 3 Delta"}), spy->Take());
}

TEST_F(CListEditorTest, EditRenamesButNotToAnEntryIgnoringCase)
{
    // Even a change of case in the entry's own name is refused, since the entry is compared with
    // the list it stands in.
    dialogs.typed = {"BETA"};
    Click(*editor, "Edit");
    EXPECT_TRUE(spy->Take().empty());
    EXPECT_EQ((Lines{"Alpha", "Beta", "Gamma"}), Entries(*editor));

    dialogs.typed = {"Delta"};
    Click(*editor, "Edit");
    EXPECT_EQ((Lines{"Changed 1 Beta>Delta"}), spy->Take());
    EXPECT_EQ((Lines{"Alpha", "Delta", "Gamma"}), Entries(*editor));

    // A text from the owner comes with an empty old text.
    QObject::connect(editor.get(), &CListEditor::EditExistingItem,
                     [](QString& text, bool& handled)
                     {
                         // Appending shows that the text comes in holding the current entry:
                         // "Delta" becomes "Delta2".
                         text += QStringLiteral("2");
                         handled = true;
                     });
    Click(*editor, "Edit");
    EXPECT_EQ((Lines{"Changed 1 >Delta2"}), spy->Take());
}

TEST_F(CListEditorTest, CopyAppendsANewNameAndKeepsTheSourceCurrent)
{
    Click(*editor, "Copy"); // unchanged
    dialogs.typed = {"alpha"};
    Click(*editor, "Copy");
    EXPECT_TRUE(spy->Take().empty());
    dialogs.typed = {"Beta 2"};
    Click(*editor, "Copy");
    // The row is that of the source. Unlike Add, a copy is not selected, so no selection signals
    // follow and row 1 stays current.
    EXPECT_EQ((Lines{"Copied 1 Beta>Beta 2"}), spy->Take());
    EXPECT_EQ((Lines{"Alpha", "Beta", "Gamma", "Beta 2"}), Entries(*editor));
    EXPECT_EQ(1, editor->GetCurrentRow());
}

TEST_F(CListEditorTest, RemoveAsksThenReportsTheNewCurrentEntry)
{
    dialogs.answer = QMessageBox::No;
    Click(*editor, "Remove");
    EXPECT_TRUE(spy->Take().empty());
    ASSERT_EQ(1u, dialogs.questions.size());
    // No title has been set yet, so nothing stands before the bar.
    EXPECT_EQ("|Delete selected line?", dialogs.questions[0]);

    editor->SetTitle(QStringLiteral("Events"));
    dialogs.answer = QMessageBox::Yes;
    Click(*editor, "Remove");
    EXPECT_EQ("Events|Delete selected line?", dialogs.questions[1]);
    const Lines seen = spy->Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ("Removed 1 Beta", seen[0]);
    // Checked before seen[1] is read, since a vector does no bounds check there.
    ASSERT_EQ(2u, seen.size());
    // Compared with what the editor itself reports, so the test leaves open which neighbour
    // becomes current, as long as signal and state agree.
    EXPECT_EQ("Selected " + std::to_string(editor->GetCurrentRow()) + " " +
                  editor->GetSelectedText().toStdString(),
              seen[1]);
    EXPECT_EQ((Lines{"Alpha", "Gamma"}), Entries(*editor));
}

TEST_F(CListEditorTest, RemovingTheLastEntryReportsNoSelection)
{
    editor->SetItems(QStringList{"Only"});
    editor->SelectRow(0, true);
    // Drops the signals of the set-up steps, so that the removal is seen alone.
    spy->Take();
    Click(*editor, "Remove");
    // With no entry left there is nothing to select, so no Selected line follows.
    EXPECT_EQ((Lines{"Removed 0 Only"}), spy->Take());
    EXPECT_EQ(0, editor->GetCount());
}

TEST_F(CListEditorTest, MovesSignalEvenAtTheEndsAndThenLeaveNoRowCurrent)
{
    Click(*editor, "moveUp");
    // MoveUp carries the row before the move. Beta then becomes current in its new row 0, which
    // goes through the usual question and report.
    EXPECT_EQ((Lines{"MoveUp 1", "IsAllowedToSelect 0 Beta", "Selected 0 Beta"}), spy->Take());
    EXPECT_EQ((Lines{"Beta", "Alpha", "Gamma"}), Entries(*editor));

    Click(*editor, "moveUp");
    // At the top the signal still comes, but the order stays and no row is current afterwards. An
    // owner that mirrors the moves has to ignore this one.
    EXPECT_EQ((Lines{"MoveUp 0"}), spy->Take());
    EXPECT_EQ((Lines{"Beta", "Alpha", "Gamma"}), Entries(*editor));
    EXPECT_EQ(-1, editor->GetCurrentRow());

    Click(*editor, "moveDown"); // no current row: nothing
    EXPECT_TRUE(spy->Take().empty());

    // The failed move left no current row, so the bottom row is selected anew to try the other
    // end.
    editor->SelectRow(2, true);
    spy->Take();
    Click(*editor, "moveDown");
    EXPECT_EQ((Lines{"MoveDown 2"}), spy->Take());
    EXPECT_EQ((Lines{"Beta", "Alpha", "Gamma"}), Entries(*editor));
    EXPECT_EQ(-1, editor->GetCurrentRow());
}

TEST_F(CListEditorTest, RefusedSelectionGoesBackToTheRememberedRow)
{
    spy->refuse = 2;
    editor->SelectRow(2, false);
    // The question is asked, but no Selected follows, and the current row returns to 1, which the
    // fixture had selected.
    EXPECT_EQ((Lines{"IsAllowedToSelect 2 Gamma"}), spy->Take());
    EXPECT_EQ(1, editor->GetCurrentRow());
    editor->SelectRow(0, false);
    // Row 0 is not the refused one, so the question is followed by the report.
    EXPECT_EQ((Lines{"IsAllowedToSelect 0 Alpha", "Selected 0 Alpha"}), spy->Take());
}

TEST_F(CListEditorTest, DoubleClickEditsOnlyWithTheEditPanelShown)
{
    CDragDropListWidget* list = Part<CDragDropListWidget>(*editor, "listWidget");
    const QModelIndex beta = list->model()->index(1, 0);
    editor->SetEditButtonsVisible(false, false);
    // No dialog opens for the first double click, so this text is still waiting for the second
    // one.
    dialogs.typed = {"Delta"};
    // The slot is called directly with the index of Beta, which spares the test from placing mouse
    // events on a form that is not shown.
    editor->on_listWidget_doubleClicked(beta);
    EXPECT_EQ((Lines{"DoubleClicked 1"}), spy->Take());
    EXPECT_TRUE(dialogs.proposed.empty());

    editor->SetEditButtonsVisible(true, true);
    editor->on_listWidget_doubleClicked(beta);
    EXPECT_EQ((Lines{"DoubleClicked 1", "Changed 1 Beta>Delta"}), spy->Take());
}

TEST_F(CListEditorTest, SelectTextFindsTheExactTextAndReportsWhenAsked)
{
    // Unlike the check for duplicates, this search respects case: "gamma" is not found and row 1
    // stays current.
    editor->SelectText(QStringLiteral("gamma"), true);
    EXPECT_TRUE(spy->Take().empty());
    EXPECT_EQ(1, editor->GetCurrentRow());
    editor->SelectText(QStringLiteral("Gamma"), false);
    EXPECT_EQ((Lines{"IsAllowedToSelect 2 Gamma", "Selected 2 Gamma"}), spy->Take());
    // The entry is already current, so there is no change to ask about. The true flag has the
    // selection reported all the same.
    editor->SelectText(QStringLiteral("Gamma"), true);
    EXPECT_EQ((Lines{"Selected 2 Gamma"}), spy->Take());
}

TEST_F(CListEditorTest, SelectionIsSavedAndRestoredUnderTheObjectName)
{
    // The store is shared by the tests, so it is emptied first and again at the end.
    settingsStore().clear();
    editor->setObjectName(QStringLiteral("events"));
    editor->SelectRow(2, true);
    editor->SaveSelection();
    // The text is stored and not the row, under the object name as key. Two editors with the same
    // object name would share one value.
    EXPECT_EQ("Gamma", settingsStore().value(QStringLiteral("events")).toString().toStdString());
    editor->SelectRow(0, true);
    editor->RestoreSelection();
    EXPECT_EQ(2, editor->GetCurrentRow());

    // A stored text that is no longer in the list falls back to the first row, here from row 2 to
    // row 0.
    setSetting(QStringLiteral("events"), QStringLiteral("Missing"));
    editor->RestoreSelection();
    EXPECT_EQ(0, editor->GetCurrentRow());

    // One entry already current: the store is not read.
    settingsStore().clear();
    CListEditor single;
    single.setObjectName(QStringLiteral("single"));
    single.SetItems(QStringList{"One"});
    single.SelectRow(0, false);
    single.RestoreSelection();
    EXPECT_FALSE(settingsStore().contains(QStringLiteral("single")));
    EXPECT_EQ(0, single.GetCurrentRow());
    settingsStore().clear();
}

TEST_F(CListEditorTest, OkAcceptsTheCloseAndCancelLeavesItAlone)
{
    EXPECT_FALSE(editor->IsAccepted());
    Click(*editor, "Cancel");
    EXPECT_FALSE(editor->IsAccepted());
    Click(*editor, "Ok");
    EXPECT_TRUE(editor->IsAccepted());
}

// ---- Drag and drop ----

bool DropOnList(QListWidget* list, const QMimeData* data)
{
    // An item view receives its drag events at the viewport, not at the list widget itself.
    QWidget* target = list->viewport();
    const QPoint at(5, 5);
    // The events follow in Qt's order of enter, move and drop, and a refusal ends the sequence as
    // it would in a real drag. sendEvent returns after delivery, so the events can live on the
    // stack.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

CRow CarColumns()
{
    CRow columns;
    // The caption comes first, then the name by which a row's values are reached, as in
    // row["car"].
    columns.Append(CString("Car"), CString("car"), CVariant::string);
    columns.Append(CString("Class"), CString("class"), CVariant::string);
    return columns;
}

TEST(CListEditorDragTest, RowsFromATableEditorArriveAsDroppedRows)
{
    TestApp();
    CTableEditor source;
    // The object name travels with the rows and arrives as the name in DroppedRows.
    source.setObjectName(QStringLiteral("cars"));
    source.SetColumns(CarColumns());
    CRows cars(CarColumns());
    for (const char* car : {"K1", "K2", "K3"})
    {
        CRow row;
        row["car"] = CVariant(CString(car));
        row["class"] = CVariant(CString("Junior"));
        cars.Append(row);
    }
    source.SetData(cars);
    QItemSelectionModel* selection = source.GetTableView()->selectionModel();
    // Two rows that are not neighbours. The Rows flag widens each index to its whole row, so two
    // columns give four indexes, yet each car must arrive once.
    for (int row : {0, 2})
        selection->select(source.GetModel().index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The caller owns the data that mimeData returns.
    std::unique_ptr<QMimeData> mime(source.GetModel().mimeData(selection->selectedIndexes()));
    ASSERT_TRUE(mime);

    CListEditor schedule;
    schedule.SetItems(QStringList{"Heat 1"});
    CDragDropListWidget* list = Part<CDragDropListWidget>(schedule, "listWidget");
    std::vector<std::string> drops;
    QObject::connect(&schedule, &CListEditor::DroppedRows,
                     [&](CString& name, CRows& rows)
                     {
                         std::string line = toQString(name).toStdString() + ":";
                         for (unsigned i = 0; i < rows.GetCount(); ++i)
                             line += " " + toQString(rows.data[i]["car"].toString(CString())).toStdString();
                         drops.push_back(line);
                     });

    // Off by default: no drops at all.
    EXPECT_FALSE(list->acceptDrops());
    // Holds when the list refuses the drop and also when it accepts it without sending
    // DroppedRows.
    EXPECT_FALSE(DropOnList(list, mime.get()) && !drops.empty());
    EXPECT_TRUE(drops.empty());

    schedule.SetAcceptRowDrops(true);
    EXPECT_TRUE(list->acceptDrops());
    EXPECT_TRUE(DropOnList(list, mime.get()));
    EXPECT_EQ((Lines{"cars: K1 K3"}), drops);
    // The drop is only reported. The list adds nothing by itself; what becomes of the rows is up
    // to the owner.
    EXPECT_EQ((Lines{"Heat 1"}), Entries(schedule));

    // Foreign data and damaged rows are ignored.
    QMimeData text;
    text.setText(QStringLiteral("K9"));
    EXPECT_FALSE(DropOnList(list, &text));
    QMimeData damaged;
    // The length is given because the data contains a zero byte, where a plain C string would end.
    // The name line is intact but no valid rows follow it.
    damaged.setData(QStringLiteral("application/octet-stream"), QByteArray("cars\n\x00", 6));
    EXPECT_FALSE(DropOnList(list, &damaged));
    EXPECT_EQ(1u, drops.size());

    schedule.SetAcceptRowDrops(false);
    EXPECT_FALSE(list->acceptDrops());
    // Drops are switched on again at the widget behind the editor's back. Still no signal may come
    // while the editor itself does not accept rows.
    list->setAcceptDrops(true);
    DropOnList(list, mime.get());
    EXPECT_EQ(1u, drops.size());
}

TEST(CListEditorDragTest, ListDragsItsSelectedEntriesAsTextRowsAndRefusesThemItself)
{
    TestApp();
    CListEditor events;
    events.SetItems(QStringList{"Monday", "Tuesday", "Wednesday"});
    events.SetMultiSelection(true);
    events.SetDragEnabled(true);
    events.SetAcceptRowDrops(true);
    CDragDropListWidget* list = Part<CDragDropListWidget>(events, "listWidget");
    // Without a selection there is no data, so callers must expect null.
    EXPECT_EQ(nullptr, list->selectedRowsData());
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    std::unique_ptr<QMimeData> mime(list->selectedRowsData());
    ASSERT_TRUE(mime);
    EXPECT_EQ(QStringList{"application/octet-stream"}, mime->formats());
    const QByteArray bytes = mime->data(QStringLiteral("application/octet-stream"));
    // The name is that of the inner list widget, not of the editor around it, so lists in
    // different editors send the same name.
    EXPECT_TRUE(bytes.startsWith("listWidget\n"));
    CString name;
    CRows rows;
    // Reads the bytes back with the reader for row drags, so this list and the table editor must
    // keep to one format.
    ASSERT_TRUE(ReadRowDrag(toCByteArray(bytes), name, rows));
    EXPECT_EQ("listWidget", toQString(name).toStdString());
    ASSERT_EQ(2u, rows.GetCount());
    EXPECT_EQ("text", toQString(rows.GetHeader().GetColumn(0).GetName()).toStdString());
    // The second row is Wednesday, since the unselected Tuesday between them is left out.
    EXPECT_EQ("Wednesday", toQString(rows.data[1]["text"].toString(CString())).toStdString());
    CRow header = rows.GetHeader();
    CColumn& column = header.GetColumn(0);
    EXPECT_EQ("text", toQString(column.GetCaption()).toStdString());
    // Cast because the type comes back as unsigned, and gtest compares both sides in their own
    // types.
    EXPECT_EQ(unsigned(CVariant::string), column.GetValue().GetType());
    EXPECT_EQ(3, column.GetAlignment());
    EXPECT_EQ(1u, rows.GetHeader().GetCount());

    // A drag that started in this list never ends in it; one from another list does.
    CListEditor other;
    CDragDropListWidget* otherList = Part<CDragDropListWidget>(other, "listWidget");
    EXPECT_FALSE(list->acceptsDrag(mime.get(), list));
    EXPECT_TRUE(list->acceptsDrag(mime.get(), otherList));
    // Qt gives a null source when the drag comes from another program; that is not this list, so
    // it is accepted.
    EXPECT_TRUE(list->acceptsDrag(mime.get(), nullptr));
    EXPECT_EQ(3, events.GetCount());
}

// ---- Folder lists ----

class CDirectoryListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // mkdtemp writes the final name into this array, so it has to be a modifiable copy and not
        // a pointer to the literal.
        char pattern[] = "/tmp/lw_dirlist_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
    }
    // gtest calls this even when SetUp fails. The root is then still empty, and rm with an empty
    // quoted name deletes nothing.
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

TEST_F(CDirectoryListTest, IsItsOwnKindForFormsAndCasts)
{
    CDirectoryList list;
    QWidget* widget = &list;
    // This is the class's own name only if it has its own meta object; otherwise the name of the
    // base class would appear here.
    EXPECT_STREQ("CDirectoryList", widget->metaObject()->className());
    EXPECT_EQ(&list, qobject_cast<CDirectoryList*>(widget));
    EXPECT_EQ(&list, qobject_cast<CListEditor*>(widget));
}

TEST_F(CDirectoryListTest, ListsTheFilesOfAFolderAndNothingOfAnEmptyOrMissingOne)
{
    CDirectoryList list;
    // The three button panels are hidden, since the entries come from the folder and are not
    // edited by hand.
    EXPECT_TRUE(Part<QWidget>(list, "editItems")->isHidden());
    EXPECT_TRUE(Part<QWidget>(list, "moveItems")->isHidden());
    EXPECT_TRUE(Part<QWidget>(list, "acceptCancel")->isHidden());

    list.SetFolder(CString(root.c_str()), CString("*"), false, false);
    EXPECT_EQ(0, list.GetCount());
    // A missing folder gives an empty list, just like an existing one without files.
    list.SetFolder(CString((root + "/missing").c_str()), CString("*"), false, false);
    EXPECT_EQ(0, list.GetCount());

    // The subfolder is there during the next listing too, which proves that folders are left out
    // when both flags are false.
    ASSERT_EQ(0, mkdir((root + "/sub").c_str(), 0700));
    for (const char* name : {"a.db", "b.db"})
        std::ofstream(root + "/" + name) << "x";
    list.SetFolder(CString(root.c_str()), CString("*"), false, false);
    Lines names = Entries(list);
    // Sorted before comparing, so the test does not depend on the order in which the folder is
    // read.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((Lines{"a.db", "b.db"}), names);

    list.SetFolder(CString(root.c_str()), CString("*"), true, true);
    // With both flags set the list holds folders instead of files, and each entry carries its full
    // path.
    EXPECT_EQ((Lines{root + "/sub"}), Entries(list));

    std::remove((root + "/a.db").c_str());
    list.SetFolder(CString(root.c_str()), CString("*"), false, false);
    // Written after the listing, so it must not appear yet: the list is a snapshot and does not
    // watch the folder.
    std::ofstream(root + "/c.db") << "x";
    EXPECT_EQ((Lines{"b.db"}), Entries(list));
    // Reads the folder again with the arguments of the last SetFolder, and now c.db is found.
    list.Refresh();
    names = Entries(list);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((Lines{"b.db", "c.db"}), names);
}

} // namespace
