#include "common/widgets/CTableEditor.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBaseHelper.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QOverwrittenTableView.h"
#include "common/widgets/QtConvert.h"
#include "ui_CTableEditor.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCursor>
#include <QItemSelectionModel>

#include <algorithm>

CString CTableEditor::defaultNationality;

CTableEditor::SCrossReference::SCrossReference()
    : table(nullptr), keyIndex(-1), displayIndex(-1)
{
}

CTableEditor::SCrossReference::SCrossReference(CDataBaseHelper* other, const CString& key,
                                               const CString& display)
    : table(other), keyColumn(key), displayColumn(display), keyIndex(-1), displayIndex(-1)
{
    if (!table)
        return;
    const CRow columns = table->GetColumns();
    keyIndex = columns.IndexOf(keyColumn);
    displayIndex = displayColumn.IsEmpty() ? -1 : columns.IndexOf(displayColumn);
}

CTableEditor::CTableEditor(QWidget* parent)
    : QWidget(parent),
      header(nullptr),
      model(this, this),
      widgetFactory1(nullptr),
      widgetFactory2(nullptr),
      accepted(false),
      settingsLoaded(false),
      sortingEnabled(false),
      editable(true),
      showAllRequested(false),
      columnsFitted(false),
      fontPixelSize(12),
      rowHeightFactor(1.2f),
      ui(new Ui::CTableEditor)
{
    ui->setupUi(this);
    SetFontSize(12, false);

    htmlStyle = QStringLiteral("<style type='text/css'>");
    htmlStyle += QStringLiteral("table { width: 95%; border: solid 1px; border-collapse: collapse;  }");
    htmlStyle += QStringLiteral("table th { padding: 0.2em; background-color: #CCC; }");
    htmlStyle += QStringLiteral("tr.odd {background-color: #EEE; }");
    htmlStyle += QStringLiteral("tr.even {background-color: #FFF; }");
    htmlStyle += QStringLiteral("</style>");

    QTableView* view = ui->tableView;
    header = new CTableHeader(view, this);
    model.SetHeader(header);
    view->setModel(&model);
    view->setHorizontalHeader(header);

    ui->addColumn->hide();
    ui->done->hide();
    ui->resetToDefaults->hide();
    ui->fontSize->hide();
    ui->moveItems->hide();
    ui->editItems->hide();
    ui->acceptPanel->hide();

    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->viewport()->installEventFilter(this);
    EnableSorting(true);

    connect(&model, &CTableEditorModel::RowInserted, this, &CTableEditor::modelRowInserted);
    connect(&model, &CTableEditorModel::RowUpdated, this, &CTableEditor::modelRowUpdated);
    connect(&model, &CTableEditorModel::RowRemoved, this, &CTableEditor::modelRowRemoved);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CTableEditor::on_currentRowChanged);
}

CTableEditor::~CTableEditor()
{
    // The view outlives the member model (it is a child widget): let it go first.
    ui->tableView->setModel(nullptr);
    delete ui;
}

QOverwrittenTableView* CTableEditor::View() const
{
    return ui->tableView;
}

QTableView* CTableEditor::GetTableView() const
{
    return ui->tableView;
}

// Binding, reading, filtering.

void CTableEditor::SetSqlFilter(const CString& where)
{
    if (sqlFilter.IsEmpty() && where.IsEmpty())
        return;
    sqlFilter = where;
    model.SetSqlFilter(where);
}

void CTableEditor::RefreshFilter()
{
    SetSqlFilter(sqlFilter);
}

void CTableEditor::Refresh()
{
    model.Refresh();
}

void CTableEditor::SetData(const CRows& rows)
{
    model.SetData(rows);
    View()->reset();
}

void CTableEditor::SetColumns(const CRow& columns)
{
    model.SetColumns(columns);
    on_resetToDefaults_clicked();
}

void CTableEditor::SetRowsHeader(const CRow& columns)
{
    model.GetRowsRef().SetHeader(columns);
}

CRow CTableEditor::GetColumns()
{
    return model.GetColumns();
}

void CTableEditor::SetComboItems(const CComboItems& items)
{
    comboItems = items;
    model.GetRowsRef().SetComboItems(items);
    model.SetComboItems(items);
}

CComboItems CTableEditor::GetComboItems() const
{
    return comboItems;
}

void CTableEditor::SetCrossReference(const CString& column, CDataBaseHelper* table,
                                     const CString& keyColumn, const CString& displayColumn)
{
    if (!table)
    {
        showWarning(this, QStringLiteral("ERROR"),
                    QStringLiteral("Failed to set cross reference for %1").arg(toQString(column)));
        return;
    }
    crossReferences[column] = SCrossReference(table, keyColumn, displayColumn);
}

void CTableEditor::AddLinkedCombo(const QString& column, QComboBox* combo)
{
    model.AddLinkedCombo(combo, column);
}

CString CTableEditor::GetTableName() const
{
    return model.GetTableName();
}

// Rows.

unsigned CTableEditor::GetRowCount() const
{
    return model.GetRowsRef().GetCount();
}

bool CTableEditor::IsEmpty() const
{
    return GetRowCount() == 0;
}

bool CTableEditor::HasRows() const
{
    return GetRowCount() != 0;
}

CRow CTableEditor::GetRow(int row)
{
    return model.GetRow(unsigned(row));
}

CRows CTableEditor::GetRows()
{
    return model.GetRows();
}

CRows& CTableEditor::GetRowsRef()
{
    return model.GetRowsRef();
}

bool CTableEditor::GetValue(unsigned row, const CString& column, CVariant& value)
{
    CRows& rows = model.GetRowsRef();
    if (row >= rows.GetCount())
        return false;
    value = rows[row][column];
    return true;
}

bool CTableEditor::GetValue(unsigned row, int column, CVariant& value)
{
    CRows& rows = model.GetRowsRef();
    if (row >= rows.GetCount() || column < 0)
        return false;
    value = rows[row].GetValue(column);
    return true;
}

bool CTableEditor::FindRow(const CString& column, const CVariant& value, unsigned& row)
{
    return model.FindRow(column, value, row);
}

CRows CTableEditor::FindRows(const CString& column, const CVariant& value)
{
    return model.FindRows(column, value);
}

void CTableEditor::ColumnToArray(const CString& column, CStringArray& out, bool unique)
{
    model.ColumnToArray(column, out, unique);
}

bool CTableEditor::InsertRows(CRows& rows)
{
    return model.InsertRows(rows);
}

bool CTableEditor::Insert(const CRow& row)
{
    return model.Insert(row);
}

bool CTableEditor::Insert(const CRow& row, CRow& stored)
{
    return model.Insert(row, stored, nullptr);
}

bool CTableEditor::Insert(const CRow& row, int* index)
{
    CRow stored;
    return model.Insert(row, stored, index);
}

bool CTableEditor::Update(int row, CRow& oldRow, CRow& newRow, bool keepEmpty)
{
    return model.Update(row, oldRow, newRow, keepEmpty);
}

bool CTableEditor::Update(int row, CRow& newRow, bool keepEmpty)
{
    CRow oldRow = GetRow(row);
    return model.Update(row, oldRow, newRow, keepEmpty);
}

bool CTableEditor::Update(const CString& keyColumn, const CVariant& keyValue, CRow& newRow,
                          bool keepEmpty)
{
    return model.Update(keyColumn, keyValue, newRow, keepEmpty);
}

bool CTableEditor::Update(const CString& keyColumn, const CVariant& keyValue, const CString& column,
                          const CVariant& value, bool keepEmpty)
{
    return model.Update(keyColumn, keyValue, column, value, keepEmpty);
}

bool CTableEditor::SetValue(int row, const CString& column, const CVariant& value)
{
    if (row < 0 || unsigned(row) >= GetRowCount())
        return false;
    CRow copy = GetRow(row);
    copy[column] = value;
    return Update(row, copy, false);
}

void CTableEditor::SwapRows(int row1, int row2, const CString& keepColumn)
{
    CRow p = GetRow(row1);
    CRow q = GetRow(row2);
    if (keepColumn.IsNotEmpty())
    {
        const CVariant kept = p[keepColumn];
        p[keepColumn] = q[keepColumn];
        q[keepColumn] = kept;
    }
    Update(row1, q, true);
    Update(row2, p, true);
}

bool CTableEditor::RemoveRow(int row)
{
    return model.removeRows(row, 1);
}

bool CTableEditor::RemoveRowByValue(const CString& column, const CString& text)
{
    CRows& rows = model.GetRowsRef();
    for (unsigned i = 0; i < rows.GetCount(); ++i)
    {
        const int at = rows[i].IndexOf(column);
        if (at >= 0 && rows[i].GetValue(at).toString(CString()) == text)
            return model.removeRows(int(i), 1);
    }
    return false;
}

bool CTableEditor::DeleteAllRows()
{
    return model.removeRows(0, int(GetRowCount()));
}

void CTableEditor::Clear()
{
    model.Clear();
}

void CTableEditor::DeleteSelectedLines()
{
    on_DeleteSelectedLines_clicked();
}

void CTableEditor::HilightRow(unsigned row, int colour)
{
    model.HilightRow(row, colour);
}

void CTableEditor::HideConstantColumn(const CString& column)
{
    const int i = GetColumns().IndexOf(column);
    if (i < 0)
        return;
    CRows& rows = model.GetRowsRef();
    bool constant = true;
    for (unsigned r = 1; r < rows.GetCount() && constant; ++r)
        if (rows[r].GetValue(i) != rows[0].GetValue(i))
            constant = false;
    View()->setColumnHidden(i, constant);
}

void CTableEditor::ResolveWidgetTexts(CRows& rows)
{
    const CRow shown = GetVisibleColumns();
    for (unsigned c = 0; c < shown.GetCount(); ++c)
    {
        const CColumn& column = shown.GetColumn(int(c));
        const unsigned type = column.GetValue().GetType();
        CWidgetFactory* factory = type == 14 ? widgetFactory1 : type == 15 ? widgetFactory2 : nullptr;
        if (!factory)
            continue;
        for (unsigned d = 0; d < rows.GetCount(); ++d)
        {
            const int at = rows[d].IndexOf(column.GetName());
            if (at < 0)
                continue;
            CColumn& cell = rows[d].GetColumn(at);
            factory->setValue(int(d), cell);
            cell.SetDisplayText(factory->text());
        }
    }
}

// Selection and view.

int CTableEditor::GetSelectedRow()
{
    const CArray<unsigned int> selected = GetSelectedRowIndexes();
    return selected.count == 1 ? int(selected[0]) : -1;
}

CArray<unsigned int> CTableEditor::GetSelectedRowIndexes()
{
    QModelIndexList selected = View()->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QModelIndexList shown;
    for (const QModelIndex& index : selected)
        if (!View()->isRowHidden(index.row()))
            shown.append(index);
    return model.GetRowIndexes(shown);
}

CRows CTableEditor::GetSelectedRows()
{
    return model.GetRows(View()->selectionModel()->selectedRows());
}

bool CTableEditor::HasSelection()
{
    return GetSelectedRowIndexes().count != 0;
}

bool CTableEditor::IsLastRowSelected()
{
    const CArray<unsigned int> selected = GetSelectedRowIndexes();
    return selected.count == 1 && selected[0] + 1 == GetRowCount();
}

CArray<unsigned int> CTableEditor::GetRowIndexes(bool all)
{
    CArray<unsigned int> out;
    const unsigned n = GetRowCount();
    for (unsigned i = 0; i < n; ++i)
        if (all || View()->isRowHidden(int(i)))
            out.Append(i, 1);
    return out;
}

void CTableEditor::SelectRow(int row, bool scrollTo)
{
    QTableView* view = View();
    view->clearSelection();
    view->selectRow(row);
    if (scrollTo)
        view->scrollTo(model.index(row, 0), QAbstractItemView::EnsureVisible);
}

void CTableEditor::ScrollToBottom()
{
    const int last = int(GetRowCount()) - 1;
    if (last >= 0)
        View()->setCurrentIndex(model.index(last, 0));
    View()->scrollToBottom();
}

void CTableEditor::ClearSelection()
{
    View()->clearSelection();
}

void CTableEditor::ResetView()
{
    View()->reset();
}

void CTableEditor::ResizeColumnsToContents()
{
    View()->resizeColumnsToContents();
}

void CTableEditor::SetUpdatesEnabled(bool enabled)
{
    View()->setUpdatesEnabled(enabled);
}

void CTableEditor::SetRowVisible(int row, bool visible)
{
    View()->setRowHidden(row, !visible);
}

bool CTableEditor::IsRowVisible(int row) const
{
    return !View()->isRowHidden(row);
}

void CTableEditor::HideAllRows()
{
    const int n = int(GetRowCount());
    for (int i = 0; i < n; ++i)
        View()->setRowHidden(i, true);
}

bool CTableEditor::IsColumnHidden(int column) const
{
    return View()->isColumnHidden(column);
}

int CTableEditor::GetVisibleColumnCount() const
{
    return header->count() - header->hiddenSectionCount();
}

CRow CTableEditor::GetVisibleColumns() const
{
    return header->GetVisibleColumns();
}

int CTableEditor::GetDataColumn(int section) const
{
    return header->GetDataColumn(section);
}

int CTableEditor::GetColumnWidth(int column) const
{
    return View()->columnWidth(column);
}

int CTableEditor::GetRowHeight(int row) const
{
    return View()->rowHeight(row);
}

void CTableEditor::EnableSorting(bool enabled)
{
    sortingEnabled = enabled;
    header->setSectionsClickable(enabled);
    header->setSortIndicatorShown(false);
    View()->setSortingEnabled(enabled);
}

void CTableEditor::SortByColumn(int section, Qt::SortOrder order)
{
    View()->sortByColumn(section, order);
}

void CTableEditor::SortByColumns(int section, int key2, int key3, Qt::SortOrder order)
{
    model.SetSortKeys(key2, key3);
    SortByColumn(section, order);
}

void CTableEditor::IncreaseFontSize()
{
    SetFontSize(fontPixelSize + 1, false);
}

void CTableEditor::DecreaseFontSize()
{
    SetFontSize(fontPixelSize - 1, false);
}

void CTableEditor::SetAlternateRowAlpha(int alpha)
{
    model.SetAlternateRowAlpha(alpha);
}

void CTableEditor::SetPlainTextColor(bool plain)
{
    model.SetPlainTextColor(plain);
}

void CTableEditor::SetSelectionDisabled(bool disabled)
{
    View()->setSelectionMode(disabled ? QAbstractItemView::NoSelection
                                      : QAbstractItemView::ContiguousSelection);
}

void CTableEditor::SetFixedColumns(bool fixed)
{
    editable = false;
    model.SetFixedColumns(fixed);
}

void CTableEditor::SetLogTable(bool log)
{
    model.SetLogTable(log);
}

void CTableEditor::ShowMoveItems(bool show)
{
    ui->moveItems->setVisible(show);
}

void CTableEditor::ShowEditItems(bool show)
{
    ui->editItems->setVisible(show);
}

void CTableEditor::ShowAcceptPanel(bool show)
{
    ui->acceptPanel->setVisible(show);
}

void CTableEditor::ShowTitleBar(bool show)
{
    ui->titleWidget->setVisible(show);
}

void CTableEditor::ShowPrintButton(bool show)
{
    ui->print->setVisible(show);
}

void CTableEditor::ShowVerticalHeader(bool show)
{
    View()->verticalHeader()->setVisible(show);
}

void CTableEditor::ShowHorizontalHeader(bool show)
{
    header->setVisible(show);
}

void CTableEditor::SetButtonText(int which, const QString& text)
{
    if (which == 0)
        ui->Add->setText(text);
    else if (which == 1)
        ui->DeleteSelectedLines->setText(text);
    else if (which == 2)
        ui->Edit->setText(text);
}

void CTableEditor::SetTitle(const QString& title)
{
    ui->title->setText(title);
    ui->title->setVisible(!title.isEmpty());
    model.SetTitle(toCString(title));
}

void CTableEditor::SetDragEnabled(bool enabled)
{
    QOverwrittenTableView* view = View();
    view->SetDragAllowed(enabled);
    view->setDragEnabled(enabled);
    view->setDragDropMode(enabled ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    if (view->IsDropAllowed())
        view->setDragDropMode(enabled ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
    view->setDragDropOverwriteMode(false);
}

void CTableEditor::SetDropEnabled(bool enabled)
{
    QOverwrittenTableView* view = View();
    view->SetDropAllowed(enabled);
    view->setAcceptDrops(enabled);
    view->viewport()->setAcceptDrops(enabled);
    view->setDropIndicatorShown(enabled);
    if (enabled)
        view->setDragDropMode(view->IsDragAllowed() ? QAbstractItemView::DragDrop
                                                    : QAbstractItemView::DropOnly);
    else
        view->setDragDropMode(view->IsDragAllowed() ? QAbstractItemView::DragOnly
                                                    : QAbstractItemView::NoDragDrop);
    // One link at most, however often this is called.
    disconnect(&model, &CTableEditorModel::DroppedRows, this, &CTableEditor::rowsDropped);
    if (enabled)
        connect(&model, &CTableEditorModel::DroppedRows, this, &CTableEditor::rowsDropped);
}

void CTableEditor::SetDragDropEnabled(bool enabled)
{
    SetDragEnabled(enabled);
    SetDropEnabled(enabled);
}

void CTableEditor::AddCustomMenu(const QString& icon, const QString& text)
{
    customMenus[icon] = text;
}

void CTableEditor::SetDefaultNationality(const CString& nationality)
{
    defaultNationality = nationality;
}

CString CTableEditor::GetDefaultNationality()
{
    return defaultNationality;
}

// What the model and header reach of the editor.

void CTableEditor::SortingDone()
{
    View()->reset();
    emit AfterSorting();
}

// Slots.

void CTableEditor::RowEditorShowAll(QAbstractButton* button)
{
    if (button && button->text() == tr("Show all"))
        showAllRequested = true;
}

void CTableEditor::modelRowRemoved(int index, CRow& row)
{
    emit RowRemoved(index, row);
}

void CTableEditor::modelRowUpdated(int index, CRow& oldRow)
{
    emit RowUpdated(index, oldRow);
    emit AfterModify(index);
}

void CTableEditor::modelRowInserted(int index, CRow& newRow)
{
    emit RowInserted(index, newRow);
    emit AfterModify(index);
}

void CTableEditor::rowsDropped(CString& title, CRows& rows)
{
    QTableView* view = View();
    const QPoint at = view->viewport()->mapFromGlobal(QCursor::pos());
    const int row = view->indexAt(at).row();
    emit DroppedRows(title, row, rows);
}

void CTableEditor::closeEvent(QCloseEvent* event)
{
    if (accepted)
        event->accept();
}

void CTableEditor::on_moveUp_clicked()
{
    const int row = GetSelectedRow();
    if (row >= 0)
        emit MoveUp(row);
}

void CTableEditor::on_moveDown_clicked()
{
    const int row = GetSelectedRow();
    if (row >= 0)
        emit MoveDown(row);
}

void CTableEditor::on_Ok_clicked()
{
    accepted = true;
    emit editorAccepted();
    close();
}

void CTableEditor::on_Cancel_clicked()
{
    emit editorClosed();
    close();
}

void CTableEditor::on_tableView_clicked(QModelIndex index)
{
    emit Clicked(index.row());
}

void CTableEditor::on_currentRowChanged(QModelIndex current, QModelIndex previous)
{
    emit SelectionChanged(current.row(), previous.row());
}
