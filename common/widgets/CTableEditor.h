#pragma once
// The widget that shows and edits one database table or any row set: the form with its view,
// the model (a member), the header with its per-section combo boxes, the view settings kept in
// the settings store under the editor's object name, the context menu, CSV and HTML. Owns the
// form, the header (through the Qt parent chain) and the model; not the widget prototypes nor
// the tables. GUI thread only.

#include "common/base/CArray.h"
#include "common/base/CAvlTree.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"
#include "common/database/CColumn.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/widgets/CTableEditorHost.h"
#include "common/widgets/CTableEditorModel.h"

#include <QByteArray>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QWidget>

class CDataBaseHelper;
class CTableHeader;
class CWidgetFactory;
class QAbstractButton;
class QCloseEvent;
class QComboBox;
class QOverwrittenTableView;

namespace Ui
{
class CTableEditor;
}

class CTableEditor : public QWidget, public CTableEditorHost
{
    Q_OBJECT
public:
    // A column whose values are shown through another table.
    struct SCrossReference
    {
        SCrossReference();
        // Resolves both indexes among the other table's column definitions.
        SCrossReference(CDataBaseHelper* table, const CString& keyColumn,
                        const CString& displayColumn);

        CDataBaseHelper* table; // not owned: the databases object keeps it alive
        CString keyColumn;
        CString displayColumn;
        int keyIndex;
        int displayIndex;
    };
    typedef CAvlTree<CString, SCrossReference> CCrossReferences;

    explicit CTableEditor(QWidget* parent = nullptr);
    ~CTableEditor() override;

    // The first virtual operation of its own.
public slots:
    virtual void on_tableView_customContextMenuRequested(QPoint pos);

public:
    // Binding, reading, filtering.
    void Bind(CDataBaseHelper* table, bool select);
    void SetSqlFilter(const CString& where);
    void RefreshFilter();
    void Refresh();
    void SetData(const CRows& rows);
    void SetColumns(const CRow& columns);
    void SetRowsHeader(const CRow& columns);
    CRow GetColumns();
    void SetComboItems(const CComboItems& items);
    CComboItems GetComboItems() const;
    void SetCrossReference(const CString& column, CDataBaseHelper* table, const CString& keyColumn,
                           const CString& displayColumn);
    const CCrossReferences& GetCrossReferences() const { return crossReferences; }
    void AddLinkedCombo(const QString& column, QComboBox* combo);
    CString GetTableName() const;
    CTableEditorModel& GetModel() { return model; }

    // Rows.
    unsigned GetRowCount() const;
    bool IsEmpty() const;
    bool HasRows() const;
    CRow GetRow(int row);
    CRows GetRows();
    // No copy, no lock: for reading on the GUI thread.
    CRows& GetRowsRef();
    bool GetValue(unsigned row, const CString& column, CVariant& value);
    bool GetValue(unsigned row, int column, CVariant& value);
    bool FindRow(const CString& column, const CVariant& value, unsigned& row);
    CRows FindRows(const CString& column, const CVariant& value);
    void ColumnToArray(const CString& column, CStringArray& out, bool unique);
    bool InsertRows(CRows& rows);
    bool Insert(const CRow& row);
    bool Insert(const CRow& row, CRow& stored);
    bool Insert(const CRow& row, int* index);
    bool Update(int row, CRow& oldRow, CRow& newRow, bool keepEmpty);
    bool Update(int row, CRow& newRow, bool keepEmpty);
    bool Update(const CString& keyColumn, const CVariant& keyValue, CRow& newRow, bool keepEmpty);
    bool Update(const CString& keyColumn, const CVariant& keyValue, const CString& column,
                const CVariant& value, bool keepEmpty);
    bool SetValue(int row, const CString& column, const CVariant& value);
    void SwapRows(int row1, int row2, const CString& keepColumn);
    bool RemoveRow(int row);
    bool RemoveRowByValue(const CString& column, const CString& text);
    bool DeleteAllRows();
    void Clear();
    void DeleteSelectedLines();
    void HilightRow(unsigned row, int colour);
    void HideConstantColumn(const CString& column);
    // Widget cells get their factory's text as display text, for printing and export.
    void ResolveWidgetTexts(CRows& rows);

    // Selection and view.
    int GetSelectedRow();
    CArray<unsigned int> GetSelectedRowIndexes();
    CRows GetSelectedRows();
    bool HasSelection();
    bool IsLastRowSelected();
    CArray<unsigned int> GetRowIndexes(bool all);
    void SelectRow(int row, bool scrollTo);
    void ScrollToBottom();
    void ClearSelection();
    void ResetView();
    void ResizeColumnsToContents();
    // Sizes the shown columns to their captions and cells, but those whose width the operator
    // set by hand. growOnly: a column only widens (tables rewritten while they are watched).
    // The name column then takes the room the others leave, also when the view is resized.
    void FitColumnsToContents(bool growOnly);
    // Widens the shown columns that rows first .. end - 1 do not fit (rows just added), measuring
    // those rows only; the operator's widths stay.
    void FitColumnsToRows(int first, int end);
    void SetUpdatesEnabled(bool enabled);
    void SetRowVisible(int row, bool visible);
    bool IsRowVisible(int row) const;
    void HideAllRows();
    bool IsColumnHidden(int column) const;
    int GetVisibleColumnCount() const;
    CRow GetVisibleColumns() const;
    int GetDataColumn(int section) const;
    int GetColumnWidth(int column) const;
    int GetRowHeight(int row) const;
    QTableView* GetTableView() const override;
    CTableHeader* GetHeader() const { return header; }
    void EnableSorting(bool enabled);
    void SortByColumn(int section, Qt::SortOrder order);
    void SortByColumns(int section, int key2, int key3, Qt::SortOrder order);
    void SetFontSize(int pixelSize, bool resizeColumns);
    int GetFontSize() const { return fontPixelSize; }
    void IncreaseFontSize();
    void DecreaseFontSize();
    void SetRowHeightPercent(int percent);
    float GetRowHeightFactor() const { return rowHeightFactor; }
    void SetAlternateRowAlpha(int alpha);
    void SetPlainTextColor(bool plain);
    void SetSelectionDisabled(bool disabled);
    void SetEditable(bool flag) { editable = flag; }
    bool IsEditable() const { return editable; }
    void SetFixedColumns(bool fixed);
    void SetLogTable(bool log);
    void ShowMoveItems(bool show);
    void ShowEditItems(bool show);
    void ShowAcceptPanel(bool show);
    void ShowTitleBar(bool show);
    void ShowPrintButton(bool show);
    void ShowVerticalHeader(bool show);
    void ShowHorizontalHeader(bool show);
    // 0 "Add", 1 "DeleteSelectedLines", 2 "Edit".
    void SetButtonText(int which, const QString& text);
    void SetTitle(const QString& title);
    void SetHtmlStyle(const QString& style) { htmlStyle = style; }
    QString GetHtmlStyle() const { return htmlStyle; }
    void SetWidgetFactory(CWidgetFactory* factory) { widgetFactory1 = factory; }
    void SetWidgetFactory2(CWidgetFactory* factory) { widgetFactory2 = factory; }
    CWidgetFactory* GetWidgetFactory() const { return widgetFactory1; }
    CWidgetFactory* GetWidgetFactory2() const { return widgetFactory2; }
    void SetDragEnabled(bool enabled);
    void SetDropEnabled(bool enabled);
    void SetDragDropEnabled(bool enabled);
    void AddCustomMenu(const QString& icon, const QString& text);
    const QMap<QString, QString>& GetCustomMenus() const { return customMenus; }
    bool IsShowAllRequested() const { return showAllRequested; }
    void ClearShowAllRequested() { showAllRequested = false; }
    bool IsAccepted() const { return accepted; }
    bool IsSettingsLoaded() const { return settingsLoaded; }
    bool IsSortingEnabled() const { return sortingEnabled; }
    const CString& GetSqlFilter() const { return sqlFilter; }

    static void SetDefaultNationality(const CString& nationality);
    static CString GetDefaultNationality();

    // Settings: the header state under the object name.
    void SaveSettings();
    void LoadSettings(bool force);
    bool SetSettings(const QByteArray& state, bool force);
    QByteArray GetHeaderState() const;

    // Printing and export.
    CRows GetVisibleRows();
    QString GetHtml(bool withStyle, bool resourcePaths);
    void ClearRows();

    // Row editor and edit workflows.
    void LoadCrossReferenceItems();
    bool ExecRowEditor(const CRow& row, CRow& result, bool allShown);
    bool ShowRowEditor(const CRow& row, CRow& result);
    bool EditRow(unsigned row, CRow& values);
    bool EditRow(unsigned row);
    bool UpdateWithEditor(int row, CRow& values);
    bool InsertWithEditor(CRow& values);

    // What the model and header reach of the editor.
    CWidgetFactory* GetWidgetFactory1() const override { return widgetFactory1; }
    int GetFontPixelSize() const override { return fontPixelSize; }
    void SortingDone() override;
    void columnIndexChanged(QComboBox* combo, int index) override;

signals:
    void HeaderSettingsChanged();
    void MoveUp(int row);
    void MoveDown(int row);
    void Clicked(int row);
    void SelectionChanged(int currentRow, int previousRow);
    void DoubleClicked(int row, bool& allowEdit);
    void BeforeRowEditor(int row, bool& allowEdit);
    void BeforeRowEditor(int row, CRow& oldRow, CRow& newRow, bool& allowEdit);
    void AfterRowEditor(int row, CRow& oldRow, CRow& newRow, bool& allowUpdate);
    void RowRemoved(int index, CRow& row);
    void RowUpdated(int index, CRow& row);
    void RowInserted(int index, CRow& row);
    void AfterModify(int index);
    void AfterSorting();
    void RowsDeleted();
    void AddRow(CRow& columns, CRow& row, bool& done, bool& cancelled);
    void RowAdded();
    void Print(QString title, QString html);
    void customMenu(QString text);
    void DroppedRows(CString& title, int row, CRows& rows);
    void editorAccepted();
    void editorClosed();

public slots:
    void RowEditorShowAll(QAbstractButton* button);
    // From one of the header's combo boxes (the sender).
    void columnIndexChanged(int index);
    void modelRowRemoved(int index, CRow& row);
    void modelRowUpdated(int index, CRow& oldRow);
    void modelRowInserted(int index, CRow& newRow);
    void addColumnAfter(int column) override;
    void rowsDropped(CString& title, CRows& rows);
    void on_DeleteSelectedLines_clicked();
    void on_moveUp_clicked();
    void on_moveDown_clicked();
    void on_Ok_clicked();
    void on_Cancel_clicked();
    void on_fontLarger_clicked();
    void on_fontSmaller_clicked();
    void on_setup_clicked();
    void on_addColumn_clicked();
    void on_done_clicked();
    void on_resetToDefaults_clicked();
    void on_tableView_clicked(QModelIndex index);
    void on_currentRowChanged(QModelIndex current, QModelIndex previous);
    void on_print_clicked();
    void on_Add_clicked();
    void on_Edit_clicked();
    void on_tableView_doubleClicked(QModelIndex index);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Section s's combo box chose item index (the remove item hides the section).
    void ChangeColumn(int section, int index, bool removeItem);
    // Hides the view, optionally sizes its columns, shows it again (the header repaints).
    void RepaintView(bool resizeColumns);
    QOverwrittenTableView* View() const;
    // The settings key of the sections the operator sized, and reading it into the header.
    QString OwnWidthsKey() const;
    void LoadOwnWidths();
    // The first shown section of a name column ("name", "name_fs", "name_sf"); -1 when none.
    int NameSection() const;
    // Widens the name section to what the shown sections leave of the view, never below its
    // contents; not when the operator sized it or it is the last one (the header stretches that).
    void GiveRestToNameColumn();

    CTableHeader* header;             // owned through the Qt parent chain
    CTableEditorModel model;
    CWidgetFactory* widgetFactory1;   // not owned: the owner's prototypes
    CWidgetFactory* widgetFactory2;   // not owned
    CString sqlFilter;
    CString boundConnection;
    bool accepted;
    bool settingsLoaded;
    bool sortingEnabled;
    bool editable;
    bool showAllRequested;
    // The columns were fitted to their contents: a resized view gives its room to the name.
    bool columnsFitted;
    int fontPixelSize;
    QString htmlStyle;
    CComboItems comboItems;
    CCrossReferences crossReferences;
    QMap<QString, QString> customMenus;
    float rowHeightFactor;
    Ui::CTableEditor* ui;

    static CString defaultNationality;
};
