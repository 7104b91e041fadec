#pragma once
// Editable list of texts with buttons to add, rename, copy, remove and reorder entries, and a
// list widget that takes part in the row drag and drop. The owner follows every change through
// the signals, may veto a selection and may supply new texts itself. CDirectoryList lists the
// file names of one folder. Owns its form; the widgets are its children. GUI thread only.

#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/database/CRows.h"

#include <QModelIndex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCloseEvent;
class QListWidgetItem;
namespace Ui
{
class CListEditor;
}

class CListEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CListEditor(QWidget* parent = nullptr);
    ~CListEditor() override;

    void SetTitle(const QString& text);
    void SetMoveButtonsVisible(bool visible);
    void SetEditButtonsVisible(bool panel, bool editButton);
    void SetAcceptCancelVisible(bool visible);

    // The list takes the item over.
    void AddItem(QListWidgetItem* item);
    void AddItem(const CString& text);
    void SetItems(const QStringList& texts);
    void SetItems(const CStringArray& texts);
    int GetItems(QStringList& out) const;
    int GetItems(CStringArray& out) const;
    void Clear();
    int GetCount() const;
    int GetCurrentRow() const;
    QString GetSelectedText() const;
    // The first row whose text equals text ignoring case; -1 when none.
    int FindText(const QString& text) const;
    void SelectRow(int row, bool scroll);
    void SelectText(const QString& text, bool emitSelected);
    // The current entry's text in the settings store under the editor's object name.
    void SaveSelection();
    void RestoreSelection();
    void SetIconSize(const QSize& size);
    void SetMultiSelection(bool multi);
    void SetDragEnabled(bool enabled);
    void SetAcceptRowDrops(bool accept);

    // False until OK closed the editor.
    bool IsAccepted() const { return accepted; }

signals:
    void AddNewItem(QString& text, bool& isHandled);
    void EditExistingItem(QString& text, bool& isHandled);
    void Added(QString text);
    void IsAllowedToSelect(int index, QString dbName, bool& isAllowed);
    void Selected(int row, QString text);
    void Removed(int row, QString text);
    void Changed(int row, QString oldText, QString newText);
    void Copied(int row, QString oldText, QString newText);
    void DroppedRows(CString& name, CRows& rows);
    void MoveUp(int row);
    void MoveDown(int row);
    void DoubleClicked(int row, bool& allowEdit);

public slots:
    void droppedRows(CString& name, CRows& rows);
    void closeEvent(QCloseEvent* event) override;
    void on_Add_clicked();
    void on_Remove_clicked();
    void on_Edit_clicked();
    void on_listWidget_doubleClicked(QModelIndex index);
    void on_moveUp_clicked();
    void on_moveDown_clicked();
    void on_Ok_clicked();
    void on_Cancel_clicked();
    void on_listWidget_itemChanged(QListWidgetItem* item);
    void on_listWidget_currentTextChanged(QString currentText);
    void on_Copy_clicked();

private:
    // The veto and the report of a new or changed current entry.
    void ReportCurrent(int row, const QString& text);
    // Takes the current entry out and puts it back one row away.
    void MoveCurrent(int step);

    Ui::CListEditor* form;
    int rememberedRow;
    bool accepted;
    bool notify;
};

class CDirectoryList : public CListEditor
{
    // Its own meta-object, so forms and qobject_cast see the folder list for what it is.
    Q_OBJECT

public:
    explicit CDirectoryList(QWidget* parent = nullptr);
    ~CDirectoryList() override;

    void SetFolder(const CString& folder, const CString& pattern, bool listFolders, bool fullPaths);
    // Lists the stored folder again; the list does not watch it.
    void Refresh();

private:
    CString folder;
    CString pattern;
    bool listFolders = false;
    bool fullPaths = false;
};
