/*
 * Wraps a list widget with buttons that add, edit, copy, remove and move text entries, and reports
 * what happens through signals. Some signals carry a flag or text that a slot may change, which is
 * read right after the emit, so such slots need a direct connection. Changes of the current entry
 * pass through ReportCurrent(), which may refuse them and go back to rememberedRow; notify
 * switches that reporting off while the code itself rearranges the list. The directory list at the
 * end reuses all this with the buttons hidden and fills itself from a folder.
 */
#include "common/widgets/CListEditor.h"

#include "common/base/CDateTime.h"
#include "common/base/CFile.h"
#include "common/widgets/CDragDropListWidget.h"
#include "common/widgets/CTextEdit.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"

#include "ui_CListEditor.h"

#include <QCloseEvent>
#include <QListWidgetItem>

CListEditor::CListEditor(QWidget* parent)
    : QWidget(parent), form(new Ui::CListEditor), rememberedRow(-1), accepted(false), notify(true)
{
    // Connects the on_..._clicked and on_listWidget_... slots by object name; renaming a widget or
    // a slot on one side only breaks the connection without a build error.
    form->setupUi(this);
    form->title->hide();
}

CListEditor::~CListEditor()
{
    delete form;
}

void CListEditor::SetTitle(const QString& text)
{
    form->title->setText(text);
    form->title->setVisible(!text.isEmpty());
}

void CListEditor::SetMoveButtonsVisible(bool visible)
{
    form->moveItems->setVisible(visible);
}

void CListEditor::SetEditButtonsVisible(bool panel, bool editButton)
{
    form->editItems->setVisible(panel);
    form->Edit->setVisible(editButton);
}

void CListEditor::SetAcceptCancelVisible(bool visible)
{
    form->acceptCancel->setVisible(visible);
}

void CListEditor::AddItem(QListWidgetItem* item)
{
    form->listWidget->addItem(item);
}

void CListEditor::AddItem(const CString& text)
{
    form->listWidget->addItem(toQString(text));
}

void CListEditor::SetItems(const QStringList& texts)
{
    form->listWidget->clear();
    form->listWidget->addItems(texts);
}

void CListEditor::SetItems(const CStringArray& texts)
{
    form->listWidget->clear();
    for (unsigned i = 0; i < texts.count; ++i)
        form->listWidget->addItem(toQString(texts.data[i]));
}

int CListEditor::GetItems(QStringList& out) const
{
    out.clear();
    for (int i = 0; i < form->listWidget->count(); ++i)
        out.append(form->listWidget->item(i)->text());
    return out.size();
}

int CListEditor::GetItems(CStringArray& out) const
{
    out.Clear(false);
    for (int i = 0; i < form->listWidget->count(); ++i)
        out.Append(toCString(form->listWidget->item(i)->text()), 1);
    return int(out.count);
}

void CListEditor::Clear()
{
    form->listWidget->clear();
}

int CListEditor::GetCount() const
{
    return form->listWidget->count();
}

int CListEditor::GetCurrentRow() const
{
    return form->listWidget->currentRow();
}

QString CListEditor::GetSelectedText() const
{
    const QList<QListWidgetItem*> selected = form->listWidget->selectedItems();
    // Reads the selection, not the current entry; the two can differ in multi-selection mode.
    // Nothing selected gives an empty text.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Ignores case, so Add, Edit and Copy, which use it against duplicates, refuse "abc" when "ABC" is
// listed. SelectText() and RestoreSelection() compare exactly instead.
int CListEditor::FindText(const QString& text) const
{
    for (int i = 0; i < form->listWidget->count(); ++i)
        if (form->listWidget->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A row outside the list leaves no entry current, which is how -1 clears the selection. The item
// is checked before scrolling for the same reason.
void CListEditor::SelectRow(int row, bool scroll)
{
    form->listWidget->clearSelection();
    form->listWidget->setCurrentRow(row);
    if (scroll && form->listWidget->item(row))
        form->listWidget->scrollToItem(form->listWidget->item(row));
    rememberedRow = row;
}

void CListEditor::SelectText(const QString& text, bool emitSelected)
{
    for (int i = 0; i < form->listWidget->count(); ++i)
    {
        QListWidgetItem* item = form->listWidget->item(i);
        if (item->text() != text)
            continue;
        form->listWidget->setCurrentItem(item);
        // In multi-selection mode, making an entry current need not select it, so it is selected
        // explicitly.
        item->setSelected(true);
        form->listWidget->scrollToItem(item);
        // The row of the entry selected: an entry earlier in the list that differs only in
        // case is not the one reported.
        rememberedRow = i;
        // Emitted even when the entry was already current, a case in which the list signals no
        // change.
        if (emitSelected)
            emit Selected(rememberedRow, text);
        return;
    }
}

// The text is stored, not the row, so the choice survives a reordering. The key is the object
// name: editors sharing a name share the stored value, and the name must be the same when
// RestoreSelection() runs. With no current entry the old value stays.
void CListEditor::SaveSelection()
{
    QListWidgetItem* current = form->listWidget->currentItem();
    if (current)
        setSetting(objectName(), current->text());
}

// Selects the first entry whose text equals the stored one, else row 0: with "B" stored, the list
// A, B, C gives row 1 and the list A, C gives row 0. A sole entry that is already current is left
// alone.
void CListEditor::RestoreSelection()
{
    if (GetCount() == 1)
    {
        if (GetCurrentRow() == 0)
            return;
        form->listWidget->setCurrentRow(0);
    }
    const QString stored = getSetting(objectName()).toString();
    int row = 0;
    for (int i = 0; i < GetCount(); ++i)
        if (form->listWidget->item(i)->text() == stored)
        {
            row = i;
            break;
        }
    SelectRow(row, true);
}

void CListEditor::SetIconSize(const QSize& size)
{
    form->listWidget->setIconSize(size);
}

void CListEditor::SetMultiSelection(bool multi)
{
    form->listWidget->setSelectionMode(multi ? QAbstractItemView::MultiSelection
                                             : QAbstractItemView::SingleSelection);
}

// Switches dragging only; drops are accepted whatever the argument.
void CListEditor::SetDragEnabled(bool enabled)
{
    CDragDropListWidget* list = form->listWidget;
    list->setDefaultDropAction(Qt::MoveAction);
    list->setAcceptDrops(true);
    list->setDropIndicatorShown(true);
    list->setDragEnabled(enabled);
    // InternalMove takes only rows dragged within this same list, so the mode is widened to
    // exchange rows with other widgets.
    if (list->dragDropMode() == QAbstractItemView::InternalMove)
        list->setDragDropMode(enabled ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
}

void CListEditor::SetAcceptRowDrops(bool accept)
{
    CDragDropListWidget* list = form->listWidget;
    list->setAcceptDrops(accept);
    list->setDropIndicatorShown(accept);
    // The unique connection keeps repeated calls from delivering one drop several times.
    if (accept)
        connect(list, &CDragDropListWidget::droppedRows, this, &CListEditor::droppedRows,
                Qt::UniqueConnection);
    else
        disconnect(list, &CDragDropListWidget::droppedRows, this, &CListEditor::droppedRows);
}

void CListEditor::droppedRows(CString& name, CRows& rows)
{
    emit DroppedRows(name, rows);
}

void CListEditor::closeEvent(QCloseEvent* event)
{
    if (accepted)
        event->accept();
}

// A slot of AddNewItem may supply the text itself by setting isHandled; otherwise the text dialog
// opens, prefilled with the current date. An empty or already listed text adds nothing.
void CListEditor::on_Add_clicked()
{
    QString text;
    bool isHandled = false;
    emit AddNewItem(text, isHandled);
    if (!isHandled)
    {
        text = toQString(CurrentDate().toString(CString("yyyy-MM-dd, ")));
        CTextEdit dialog(text, this);
        if (execDialog(&dialog) != QDialog::Accepted)
            return;
    }
    if (text.isEmpty() || FindText(text) >= 0)
        return;
    // Emitted before the entry is in the list; the entry is reported as selected afterwards, when
    // it becomes current.
    emit Added(text);
    form->listWidget->addItem(text);
    form->listWidget->setCurrentRow(GetCount() - 1);
}

void CListEditor::on_Remove_clicked()
{
    const int row = GetCurrentRow();
    if (row < 0)
        return;
    // isHidden() tells whether the title itself was hidden, whereas isVisible() would also be
    // false while a parent is not shown.
    const QString title = form->title->isHidden() ? QString() : form->title->text();
    if (askQuestion(this, title, tr("Delete selected line?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    // Must come before takeItem(), while the row and its text still exist.
    emit Removed(row, form->listWidget->item(row)->text());
    // Taking the item can move the current row while the list is changing, so that report is
    // suppressed and Selected is emitted once afterwards with the final numbering: removing row 1
    // of three leaves the former row 2 current as row 1. This path does not ask IsAllowedToSelect,
    // and an emptied list emits no Selected.
    notify = false;
    delete form->listWidget->takeItem(row);
    if (QListWidgetItem* current = form->listWidget->currentItem())
        emit Selected(form->listWidget->row(current), current->text());
    notify = true;
}

void CListEditor::on_Edit_clicked()
{
    const int row = GetCurrentRow();
    if (row < 0)
        return;
    QString newText = form->listWidget->item(row)->text();
    QString oldText;
    bool isHandled = false;
    emit EditExistingItem(newText, isHandled);
    if (!isHandled)
    {
        oldText = newText;
        CTextEdit dialog(newText, this);
        if (execDialog(&dialog) != QDialog::Accepted)
            return;
    }
    // An unchanged text, or one that differs in case only, matches an entry and changes nothing.
    if (newText.isEmpty() || FindText(newText) >= 0)
        return;
    // Looked up again because the list may have changed while the dialog or the slot ran.
    QListWidgetItem* item = form->listWidget->item(row);
    if (!item)
        return;
    // setText() triggers itemChanged, which would otherwise be reported as a new selection.
    // Receivers of Changed still find the old text in the list.
    notify = false;
    emit Changed(row, oldText, newText);
    item->setText(newText);
    notify = true;
}

void CListEditor::on_listWidget_doubleClicked(QModelIndex index)
{
    bool allowEdit = true;
    emit DoubleClicked(index.row(), allowEdit);
    // The button panel decides here, not the Edit button, so double-clicking edits even with that
    // button alone hidden. isVisibleTo() ignores whether the editor itself is on screen.
    if (allowEdit && form->editItems->isVisibleTo(this))
        on_Edit_clicked();
}

// Taking the entry out first closes the gap, so row + step is right in both directions: in A, B,
// C, moving row 0 down leaves B, C, and inserting at 1 gives B, A, C. MoveUp and MoveDown carry
// the row before the move.
void CListEditor::MoveCurrent(int step)
{
    const int row = GetCurrentRow();
    if (row < 0)
        return;
    notify = false;
    // Out of range, the list puts the entry back where it was: the ends stay as they are.
    QListWidgetItem* item = form->listWidget->takeItem(row);
    form->listWidget->insertItem(row + step, item);
    if (step < 0)
        emit MoveUp(row);
    else
        emit MoveDown(row);
    // Back on before the row is set, so that the entry is reported at its new position.
    notify = true;
    form->listWidget->setCurrentRow(row + step);
}

void CListEditor::on_moveUp_clicked()
{
    MoveCurrent(-1);
}

void CListEditor::on_moveDown_clicked()
{
    MoveCurrent(1);
}

void CListEditor::on_Ok_clicked()
{
    // Set before close(), which runs closeEvent() before it returns.
    accepted = true;
    close();
}

void CListEditor::on_Cancel_clicked()
{
    close();
}

void CListEditor::on_listWidget_itemChanged(QListWidgetItem* item)
{
    // The changed entry need not be the current one, so its row is taken from the item.
    if (item)
        ReportCurrent(form->listWidget->row(item), item->text());
}

void CListEditor::on_listWidget_currentTextChanged(QString currentText)
{
    ReportCurrent(GetCurrentRow(), currentText);
}

// Unlike Add and Edit, no slot can replace the dialog. The copy goes to the end and the original
// stays current.
void CListEditor::on_Copy_clicked()
{
    const int row = GetCurrentRow();
    if (row < 0)
        return;
    const QString oldText = form->listWidget->item(row)->text();
    QString newText = oldText;
    CTextEdit dialog(newText, this);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    if (newText.isEmpty() || newText == oldText || FindText(newText) >= 0)
        return;
    notify = false;
    emit Copied(row, oldText, newText);
    form->listWidget->addItem(newText);
    notify = true;
}

// Asks whether the row may be selected and, if refused, returns to the last accepted one: with row
// 1 remembered, a refused click on row 3 selects row 1 again. A negative row, as after clearing
// the list, is not reported.
void CListEditor::ReportCurrent(int row, const QString& text)
{
    if (!notify || row < 0)
        return;
    bool isAllowed = true;
    emit IsAllowedToSelect(row, text, isAllowed);
    if (!isAllowed)
    {
        // Without blocking, going back would signal another change and enter this method again.
        form->listWidget->blockSignals(true);
        SelectRow(rememberedRow, true);
        form->listWidget->blockSignals(false);
        return;
    }
    emit Selected(row, text);
    // Updated last, so slots of Selected run while the previous row is still remembered.
    rememberedRow = row;
}

CDirectoryList::CDirectoryList(QWidget* parent) : CListEditor(parent)
{
    // Hiding the panel also turns off editing by double click; DoubleClicked is still emitted.
    SetEditButtonsVisible(false, false);
    SetMoveButtonsVisible(false);
    SetAcceptCancelVisible(false);
}

CDirectoryList::~CDirectoryList() {}

void CDirectoryList::SetFolder(const CString& folderPath, const CString& namePattern, bool folders,
                               bool withPaths)
{
    folder = folderPath;
    pattern = namePattern;
    listFolders = folders;
    fullPaths = withPaths;
    // Refresh() reads the four members, so they must be set first.
    Refresh();
}

// Reads the folder anew with the stored settings; the selection is lost, so a caller that wants it
// back must restore it.
void CDirectoryList::Refresh()
{
    Clear();
    const CStringArray names = ListFolder(folder, pattern, listFolders, fullPaths);
    for (unsigned i = 0; i < names.count; ++i)
        AddItem(names.data[i]);
}
