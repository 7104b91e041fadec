/*
 * Holds the rows behind a table view and keeps four things in step: the rows in memory, the bound
 * database table, the attached Qt view and the linked combo boxes. Public operations open a
 * COperation, which takes the lock and holds warnings back until the outermost operation ends.
 * Reading goes Select, TakeSelected, ApplyWidestRow; single inserts, updates and removals go to
 * the database first and reach the rows in memory only when it accepted them. Each change of rows
 * or columns lies between Qt's begin and end calls, and these pairs must not nest. Linked combo
 * boxes hold one item per row, at the row's index.
 */
#include "common/widgets/CTableEditorModel.h"

#include "common/base/CLogger.h"
#include "common/base/QuickSort.h"
#include "common/database/CDataBase.h"
#include "common/database/CDataBaseHelper.h"
#include "common/widgets/CTableEditorHost.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"

#include <QComboBox>
#include <QTableView>

#include <algorithm>
#include <cstdint>
#include <memory>

// The lock comes first because depth is guarded by it. Operations call each other (Clear calls
// removeRows, which calls Select), so the lock must be one that the same thread can enter again.
CTableEditorModel::COperation::COperation(const CTableEditorModel& model, const char* label)
    : m_model(model)
{
    m_model.lock.Enter(label);
    ++m_model.depth;
}

CTableEditorModel::COperation::~COperation()
{
    // The queued texts are taken while the lock is held but shown only after it is released, so a
    // message box waiting for the operator never blocks another thread. Inner operations leave the
    // queue alone: for Clear and its removeRows, depth goes 2, 1, 0 and the texts appear at 0.
    QStringList texts;
    if (--m_model.depth == 0)
        texts.swap(m_model.pendingWarnings);
    m_model.lock.Leave();
    if (!texts.isEmpty())
        m_model.ShowWarnings(texts);
}

// In the row, column and sort members -1 stands for none. The header starts null, and until it is
// set columnCount gives 0.
CTableEditorModel::CTableEditorModel(QObject* parent, CTableEditorHost* editorHost)
    : QAbstractTableModel(parent), header(nullptr), host(editorHost), table(nullptr),
      logTable(false), fixedColumns(true), sortSection(-1), sortKey2(-1), sortKey3(-1),
      sortOrder(0), widget1Row(-1), widget2Row(-1), widget1Column(-1), widget2Column(-1),
      widget1Factory(nullptr), widget2Factory(nullptr), plainTextColor(false),
      alternateRowAlpha(176), widestRow(0), widerRow(0), highlightedRow(-1), depth(0), columnsWithdrawn(false)
{
}

CTableEditorModel::~CTableEditorModel() {}

void CTableEditorModel::Warn(const QString& text) const
{
    // With the lock held, a depth above 0 can only come from an operation of this same thread,
    // since others lower it before they leave. The text then waits for that operation's end;
    // outside an operation it is shown at once.
    lock.Enter("Warn");
    const bool queue = depth > 0;
    if (queue)
        pendingWarnings.append(text);
    lock.Leave();
    if (!queue)
    {
        QStringList texts(text);
        ShowWarnings(texts);
    }
}

void CTableEditorModel::ShowWarnings(QStringList& texts) const
{
    for (const QString& text : texts)
        showWarning(nullptr, tr("Error"), text);
}

int CTableEditorModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has a count of 0, as Qt expects of a table model.
    return parent.isValid() ? 0 : int(rows.count);
}

int CTableEditorModel::columnCount(const QModelIndex& parent) const
{
    // While SetColumns exchanges the definitions, columnsWithdrawn makes the view find no columns,
    // whatever the header holds at that moment.
    if (parent.isValid() || !header || columnsWithdrawn)
        return 0;
    COperation op(*this, "columnCount");
    const int definitions = header->GetColumnCount();
    if (fixedColumns)
        return definitions;
    // Without fixed columns the widest row counts too: 3 definitions and a row of 5 values give 5
    // sections. The header is asked for its combo boxes here, before the view learns of the extra
    // sections.
    const int count = std::max(definitions, widestRow);
    header->EnsureCombos(count);
    return count;
}

CString CTableEditorModel::GetTableName() const
{
    return table ? table->GetTableName() : CString();
}

// ---- Reads ----

CRow CTableEditorModel::GetRow(unsigned row)
{
    // A row number past the end gives an empty row, not an error.
    COperation op(*this, "GetRow");
    return row < rows.count ? rows.data[row] : CRow();
}

CRows CTableEditorModel::GetRows()
{
    COperation op(*this, "GetRows");
    return rows;
}

// Gives one row per index, in the order of the list, so the caller passes one index for a row; two
// cells of the same row would give it twice. Hidden rows and indexes out of range are left out.
CRows CTableEditorModel::GetRows(const QModelIndexList& selected)
{
    COperation op(*this, "GetRows");
    CRows result(rows.GetHeader());
    QTableView* view = host ? host->GetTableView() : nullptr;
    for (const QModelIndex& index : selected)
    {
        const int row = index.row();
        if (row < 0 || unsigned(row) >= rows.count)
            continue;
        if (view && view->isRowHidden(row))
            continue;
        result.Append(rows.data[row]);
    }
    // Row numbers are given anew for the extract: rows 5 and 9 of the table come out as 1 and 2.
    NumberRows(result);
    return result;
}

CArray<unsigned int> CTableEditorModel::GetRowIndexes(const QModelIndexList& selected)
{
    COperation op(*this, "GetRowIndexes");
    CArray<unsigned int> result;
    // Unlike GetRows for a selection, this keeps hidden rows and does not check the range.
    for (const QModelIndex& index : selected)
        result.Append(unsigned(index.row()), 1);
    return result;
}

bool CTableEditorModel::FindRow(const CString& column, const CVariant& value, unsigned& row)
{
    COperation op(*this, "FindRow");
    for (unsigned i = 0; i < rows.count; ++i)
    {
        // The column is looked up in each row, as rows need not all have the same columns; a row
        // without it is passed over. The first match wins, and without one the caller's row number
        // stays untouched.
        const int at = rows.data[i].IndexOf(column);
        if (at >= 0 && rows.data[i].GetValue(at) == value)
        {
            row = i;
            return true;
        }
    }
    return false;
}

CRows CTableEditorModel::FindRows(const CString& column, const CVariant& value)
{
    COperation op(*this, "FindRows");
    CRows result(rows.GetHeader());
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const int at = rows.data[i].IndexOf(column);
        if (at < 0 || !(rows.data[i].GetValue(at) == value))
            continue;
        // The match is copied and gets one more column, "row", with its index in the model, so the
        // caller can get back to the original. The index is that of the moment and goes stale once
        // rows are inserted, removed or sorted.
        CRow copy(rows.data[i]);
        copy.Append(CString("row"), CVariant::number);
        copy.GetValue(int(copy.count) - 1) = CVariant(int(i));
        result.AppendCopy(copy);
    }
    return result;
}

void CTableEditorModel::ColumnToArray(const CString& column, CStringArray& out, bool unique)
{
    COperation op(*this, "ColumnToArray");
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CString text = rows.data[i][column].toString(CString());
        bool known = false;
        if (unique)
            for (unsigned k = 0; k < out.count && !known; ++k)
                known = out.data[k] == text;
        if (!known)
            out.Append(text, 1);
    }
}

// Writes 1, 2, 3 and so on into the columns that the model's own definitions mark as row numbers.
// The target is addressed by column name, so its column order may differ.
void CTableEditorModel::NumberRows(CRows& target)
{
    const CRow& definitions = rows.Header();
    for (unsigned c = 0; c < definitions.count; ++c)
    {
        if (definitions.data[c].value.GetType() != CVariant::rownumber)
            continue;
        const CString& name = definitions.data[c].name;
        for (unsigned i = 0; i < target.count; ++i)
            target.data[i][name] = CVariant(i + 1);
    }
}

CRow CTableEditorModel::GetVisibleColumns()
{
    return header ? header->GetVisibleColumns() : CRow();
}

QString CTableEditorModel::toHtml()
{
    COperation op(*this, "toHtml");
    CRow columns = GetVisibleColumns();
    return toQString(rows.toHtml(columns));
}

QString CTableEditorModel::toHtml(const CRows& given)
{
    COperation op(*this, "toHtml");
    CRow columns = GetVisibleColumns();
    // The combo items are those of the model's own definitions, not those of the given rows.
    columns.SetComboItems(rows.Header().ComboItems());
    return toQString(given.toHtml(columns));
}

QString CTableEditorModel::toExcel(const CRows& given)
{
    COperation op(*this, "toExcel");
    CRow columns = GetVisibleColumns();
    columns.SetComboItems(rows.Header().ComboItems());
    return toQString(given.toExcelText(columns));
}

QString CTableEditorModel::toText(const CRows& given)
{
    COperation op(*this, "toText");
    CRow columns = GetVisibleColumns();
    columns.SetComboItems(rows.Header().ComboItems());
    return toQString(given.toText(columns));
}

// ---- Colours, combo lists, linked combo boxes ----

void CTableEditorModel::ResetHighlight()
{
    highlightedRow = -1;
    rowColors.count = 0;
}

void CTableEditorModel::HilightRow(unsigned row, int colour)
{
    COperation op(*this, "HilightRow");
    // Colours are set for all rows, so an earlier highlight is wiped. A row number past the end
    // leaves every row white and no row highlighted.
    highlightedRow = -1;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        if (i == row)
        {
            rowColors[i] = colour;
            highlightedRow = int(i);
        }
        else
        {
            rowColors[i] = Qt::white;
        }
    }
}

void CTableEditorModel::SetComboItems(const CComboItems& items)
{
    rows.SetComboItems(items);
    comboItems = items;
}

void CTableEditorModel::AddLinkedCombo(QComboBox* combo, const QString& column)
{
    if (!combo)
        return;
    // Linking a box again only changes its column; the check keeps the destroyed signal from being
    // connected twice.
    if (!linkedCombos.contains(combo))
        connect(combo, &QObject::destroyed, this, &CTableEditorModel::OnComboDestroyed);
    linkedCombos.insert(combo, column);
}

void CTableEditorModel::OnComboDestroyed(QObject* object)
{
    // When destroyed arrives, the combo box part of the object is already gone. The pointer is
    // therefore compared as a plain QObject address and never used as a combo box.
    for (auto it = linkedCombos.begin(); it != linkedCombos.end(); ++it)
        if (static_cast<QObject*>(it.key()) == object)
        {
            linkedCombos.erase(it);
            return;
        }
}

namespace
{
// The text a linked combo box lists for a row: the stored text or the formatted value.
QString LinkedText(const CRow& row, const QString& column)
{
    // A row without the column gives an empty text and still takes an item, because UpdateRow and
    // removeRows address the items by row index.
    const int at = row.IndexOf(toCString(column));
    return at < 0 ? QString() : toQString(row.GetColumn(at).GetDisplayText());
}
} // namespace

void CTableEditorModel::RefillLinkedCombos()
{
    for (auto it = linkedCombos.begin(); it != linkedCombos.end(); ++it)
    {
        QComboBox* combo = it.key();
        combo->clear();
        for (unsigned i = 0; i < rows.count; ++i)
            combo->addItem(LinkedText(rows.data[i], it.value()));
    }
}

void CTableEditorModel::AppendToLinkedCombos(const CRow& row)
{
    for (auto it = linkedCombos.begin(); it != linkedCombos.end(); ++it)
        it.key()->addItem(LinkedText(row, it.value()));
}

// ---- Definitions, binding and reading ----

void CTableEditorModel::SetColumns(const CRow& columns)
{
    // An empty definition is ignored and the present columns stay.
    if (columns.count == 0)
        return;
    COperation op(*this, "SetColumns");
    if (!header)
    {
        // Without a header the view sees no columns, whatever the definitions.
        rows.SetHeader(columns);
        widget1Column = rows.FindWidget1Column();
        widget2Column = rows.FindWidget2Column();
        widget1Row = widget2Row = -1;
        return;
    }
    // The view sees two separate steps: all old columns go, then all new ones come. Rows are left
    // as they are; Bind removes them before it calls this.
    const int old = columnCount();
    if (old > 0)
    {
        beginRemoveColumns(QModelIndex(), 0, old - 1);
        // The flag must be up before endRemoveColumns, since the view may ask for the count during
        // that call and has to get 0.
        columnsWithdrawn = true;
        endRemoveColumns();
    }
    columnsWithdrawn = true;
    const int definitions = int(columns.count);
    // Worked out from the new definitions because the header still holds the old ones. With 4
    // definitions, a widest row of 6 and no fixed columns, sections 0 to 5 are announced.
    const int count = fixedColumns ? definitions : std::max(definitions, widestRow);
    beginInsertColumns(QModelIndex(), 0, count - 1);
    header->SetColumns(columns);
    rows.SetHeader(columns);
    widget1Column = rows.FindWidget1Column();
    widget2Column = rows.FindWidget2Column();
    widget1Row = widget2Row = -1;
    // Lowered before endInsertColumns, so that the view finds the new count when it is told of the
    // columns.
    columnsWithdrawn = false;
    endInsertColumns();
}

CRows CTableEditorModel::EmptySet() const
{
    return CRows(rows.GetHeader());
}

// Empties only the memory; the database table keeps its rows, in contrast to Clear. The early
// return is needed because an empty model has no valid range to announce.
void CTableEditorModel::RemoveAllRows()
{
    if (rows.count == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, int(rows.count) - 1);
    rows.RemoveAll();
    widget1Row = widget2Row = -1;
    endRemoveRows();
}

void CTableEditorModel::TakeSelected(CRows& selected)
{
    if (selected.count == 0)
        return;
    // The range starts at 0, so the model must be empty here: callers run RemoveAllRows first. The
    // count is read before TakeRows takes over the set.
    beginInsertRows(QModelIndex(), 0, int(selected.count) - 1);
    rows.TakeRows(selected);
    for (unsigned i = 0; i < rows.count; ++i)
        NoteWidestRow(rows.data[i]);
    endInsertRows();
    ApplyWidestRow();
}

// Only remembers the width. It is called inside a row insertion, where Qt allows no column
// insertion to begin; ApplyWidestRow follows after endInsertRows.
void CTableEditorModel::NoteWidestRow(const CRow& row)
{
    widerRow = std::max(widerRow, int(row.count));
}

void CTableEditorModel::ApplyWidestRow()
{
    if (widerRow <= widestRow)
        return;
    // Without fixed columns a wider row brings new sections: the view is told of them.
    const int old = header && !fixedColumns && !columnsWithdrawn ? columnCount() : 0;
    const int count = header && !fixedColumns && !columnsWithdrawn
                          ? std::max(header->GetColumnCount(), widerRow)
                          : 0;
    if (count > old)
    {
        // widestRow rises between the begin and end calls, so columnCount changes just when the
        // view expects it. With 3 definitions and a first row of 5 values, old is 3, count is 5
        // and sections 3 and 4 are announced.
        beginInsertColumns(QModelIndex(), old, count - 1);
        widestRow = widerRow;
        endInsertColumns();
    }
    else
    {
        widestRow = widerRow;
    }
}

void CTableEditorModel::Bind(CDataBaseHelper* bound, bool select)
{
    COperation op(*this, "Bind");
    ResetHighlight();
    RemoveAllRows();
    for (auto it = linkedCombos.begin(); it != linkedCombos.end(); ++it)
        it.key()->clear();
    table = bound;
    // Binding null leaves an empty model with the former columns. A table that is not connected,
    // or select false, gives the new columns without rows.
    if (!table)
        return;
    SetColumns(table->GetColumns());
    if (!table->IsConnected() || !select)
        return;
    CRows selected = EmptySet();
    if (Select(CRow(), selected) && selected.count > 0)
    {
        TakeSelected(selected);
        RefillLinkedCombos();
    }
}

bool CTableEditorModel::Select(const CRow& filter, CRows& result)
{
    if (!table)
        return false;
    // A result without definitions gets the table's. On failure the result is emptied, so callers
    // never see a partly read set.
    if (result.Header().count == 0)
        result.SetHeader(table->GetColumns());
    if (table->Select(filter, result, CString("AND")))
        return true;
    result.RemoveAll();
    Warn(tr("Select failed? Error = %1").arg(toQString(table->GetLastError())));
    return false;
}

void CTableEditorModel::Refresh()
{
    COperation op(*this, "Refresh");
    ResetHighlight();
    // Without a table there is nothing to read again, so rows given through SetData stay; only the
    // highlight goes.
    if (!table)
        return;
    RemoveAllRows();
    CRows selected = EmptySet();
    if (Select(CRow(), selected) && selected.count > 0)
    {
        TakeSelected(selected);
        RefillLinkedCombos();
    }
}

void CTableEditorModel::SetSqlFilter(const CString& where)
{
    CLogger log("SetSqlFilter");
    COperation op(*this, "SetSqlFilter");
    if (!table || !table->IsConnected())
        return;
    RemoveAllRows();
    // The condition comes without the word WHERE and goes into the statement as it stands: table t
    // with "id > 5" gives SELECT * FROM t WHERE id > 5. An empty condition reads the whole table.
    CString sql = CString("SELECT * FROM %").Arg(table->GetTableName());
    if (where.IsNotEmpty())
        sql += CString(" WHERE %").Arg(where);
    log.Log(sql);
    CRows selected = EmptySet();
    if (!table->Select(sql, selected))
    {
        Warn(tr("SetSqlFilter failed? Error = %1").arg(toQString(table->GetLastError())));
        return;
    }
    TakeSelected(selected);
}

void CTableEditorModel::SetData(const CRows& given)
{
    COperation op(*this, "SetData");
    ResetHighlight();
    RemoveAllRows();
    CRows copy(given);
    // An empty set has no row range to announce, yet it is still assigned because it carries its
    // own definitions.
    if (copy.count == 0)
    {
        rows = copy;
    }
    else
    {
        beginInsertRows(QModelIndex(), 0, int(copy.count) - 1);
        rows = copy;
        for (unsigned i = 0; i < rows.count; ++i)
            NoteWidestRow(rows.data[i]);
        endInsertRows();
        ApplyWidestRow();
    }
    RefillLinkedCombos();
}

// ---- Inserting ----

bool CTableEditorModel::Insert(const CRow& row)
{
    CRow stored;
    int index = 0;
    return Insert(row, stored, &index);
}

namespace
{
// Pairs definitions and values by position and fills the first auto-increment column only; without
// one the row stays unchanged.
void SetAutoIncrementKey(CRow& row, const CRow& definitions, long long key)
{
    for (unsigned c = 0; c < definitions.count && c < row.count; ++c)
        if (definitions.data[c].IsAutoIncrement())
        {
            row.GetValue(int(c)) = CVariant(key);
            return;
        }
}
} // namespace

bool CTableEditorModel::Insert(const CRow& row, CRow& stored, int* index)
{
    COperation op(*this, "Insert");
    stored = rows.ConformRow(row);
    // The database goes first: if it refuses the row, the model, the view and the linked combo
    // boxes are left as they were.
    if (table)
    {
        if (!table->Insert(stored))
        {
            CLogger log("Insert");
            const CString error = table->GetLastError();
            log.LogError(CString("Insert failed, error = %").Arg(error));
            Warn(tr("Insert row failed? Error = %1").arg(toQString(error)));
            return false;
        }
        SetAutoIncrementKey(stored, rows.Header(), table->GetLastInsertId());
    }
    const int at = int(rows.count);
    if (index)
        *index = at;
    beginInsertRows(QModelIndex(), at, at);
    if (fixedColumns)
    {
        NoteWidestRow(stored);
        rows.Append(stored);
        AppendToLinkedCombos(stored);
    }
    else
    {
        NoteWidestRow(row);
        rows.AppendCopy(row);
        AppendToLinkedCombos(row);
    }
    endInsertRows();
    ApplyWidestRow();
    emit RowInserted(at, stored);
    return true;
}

bool CTableEditorModel::InsertRows(CRows& given)
{
    if (given.count == 0)
        return true;
    CLogger log("InsertRows");
    COperation op(*this, "InsertRows");
    // One transaction for the set: a savepoint, so inside a caller's batch it nests and only
    // the outermost commit reaches the disk.
    std::unique_ptr<CDataBaseTransaction> transaction;
    if (table && table->GetDataBase())
        transaction.reset(new CDataBaseTransaction(table->GetDataBase()));
    const int first = int(rows.count);
    int appended = 0;
    bool failed = false;
    CString error;
    CRow p;
    for (unsigned i = 0; i < given.count && !failed; ++i)
    {
        rows.ConformRow(given.data[i], p);
        if (table)
        {
            if (table->Insert(p))
            {
                SetAutoIncrementKey(p, rows.Header(), table->GetLastInsertId());
            }
            else
            {
                failed = true;
                error = table->GetLastError();
            }
        }
        NoteWidestRow(given.data[i]);
        const int at = int(rows.count);
        beginInsertRows(QModelIndex(), at, at);
        rows.Append(p);
        endInsertRows();
        ApplyWidestRow();
        ++appended;
        emit RowInserted(at, p);
    }
    if (failed)
    {
        log.LogError(CString("Insert failed, error = %").Arg(error));
        Warn(tr("Insert rows failed? Error = %1").arg(toQString(error)));
    }
    if (transaction && transaction->IsActive() && !transaction->Commit())
    {
        // Nothing of the set was stored: the rows leave the model again.
        const CString commitError = table->GetDataBase()->GetLastError();
        log.LogError(CString("Insert failed, error = %").Arg(commitError));
        // The rows added above are the last ones: with first 10 and 3 appended, rows 10 to 12 go.
        // RowRemoved is sent while they are still in place, so its index and row are valid. Linked
        // combo boxes need no undoing, as they are refilled only after a successful commit.
        const int last = std::min(int(rows.count), first + appended) - 1;
        for (int i = first; i <= last; ++i)
            emit RowRemoved(i, rows.data[i]);
        if (last >= first)
            EraseRows(first, last - first + 1);
        Warn(tr("Insert rows failed? Error = %1").arg(toQString(commitError)));
        return false;
    }
    if (failed)
        return false;
    RefillLinkedCombos();
    return true;
}

// Takes rows that need no insert into the table: nothing is written to the database here.
// RowInserted is sent only after all rows are in, so a receiver sees the complete set.
void CTableEditorModel::AppendStoredRows(const CRows& stored)
{
    if (stored.count == 0)
        return;
    COperation op(*this, "AppendStoredRows");
    const int first = int(rows.count);
    // Room for the whole set first: every growth copies each row held so far. A small set
    // grows the storage as appending does (doubling), not just by itself.
    const unsigned needed = rows.count + stored.count;
    // With 100 rows in a full storage, 3 more ask for 200 places and 500 more for 600.
    if (needed > rows.capacity)
        rows.Grow(std::max(needed, 2 * rows.count));
    beginInsertRows(QModelIndex(), first, first + int(stored.count) - 1);
    for (unsigned i = 0; i < stored.count; ++i)
    {
        NoteWidestRow(stored.data[i]);
        rows.Append(stored.data[i]);
    }
    endInsertRows();
    ApplyWidestRow();
    for (unsigned i = 0; i < stored.count; ++i)
        emit RowInserted(first + int(i), rows.data[first + i]);
    RefillLinkedCombos();
}

// ---- Updating ----

int CTableEditorModel::CountMatches(const CRow& row, CRows& found)
{
    return Select(row, found) ? int(found.count) : 0;
}

bool CTableEditorModel::Update(int row, const CRow& oldRow, const CRow& newRow, bool keepEmpty)
{
    COperation op(*this, "Update");
    return UpdateRow(row, oldRow, newRow, keepEmpty);
}

bool CTableEditorModel::UpdateRow(int row, const CRow& oldRow, const CRow& newRow, bool keepEmpty)
{
    if (row < 0 || unsigned(row) >= rows.count)
        return false;
    CRow p = rows.ConformRow(newRow);
    bool ok = true;
    if (table)
    {
        CRows found = EmptySet();
        // The old row is the search key in the database and must match exactly one stored row.
        // With 0 matches it was changed or deleted elsewhere; with 2 or more the update would hit
        // duplicates. Both cancel the operation.
        const int matches = CountMatches(oldRow, found);
        if (matches != 1)
        {
            CLogger log("Update");
            log.LogError(CString("Operation cancelled; Selection count = %").Arg(matches));
            oldRow.LogValues();
            Warn(tr("Operation cancelled; Selection count = %1").arg(matches));
            ok = false;
        }
        else
        {
            CRow key(oldRow);
            CRow values(p);
            if (!table->Update(key, values, keepEmpty))
            {
                CLogger log("Update");
                const CString error = table->GetLastError();
                log.LogError(CString("Insert failed, error = %").Arg(error));
                Warn(tr("Update row failed? Error = %1").arg(toQString(error)));
                ok = false;
            }
        }
    }
    if (ok && unsigned(row) < rows.count)
    {
        rows.data[row].AssignExceptAutoIncrement(p);
        emit RowUpdated(row, p);
    }
    // Runs after a failed update too, so the view and the linked combo boxes show the row as the
    // model holds it. The range is checked again because a receiver of RowUpdated may have removed
    // rows.
    if (unsigned(row) < rows.count)
    {
        for (auto it = linkedCombos.begin(); it != linkedCombos.end(); ++it)
            if (row < it.key()->count())
                it.key()->setItemText(row, LinkedText(rows.data[row], it.value()));
        if (row == widget1Row)
            widget1Row = -1;
        if (row == widget2Row)
            widget2Row = -1;
        const int columns = columnCount();
        if (columns > 0)
            emit dataChanged(index(row, 0), index(row, columns - 1));
    }
    return ok;
}

// Updates each row whose key column has the value. The first failure ends the loop, and rows
// updated before it stay updated; no match at all counts as success.
bool CTableEditorModel::Update(const CString& keyColumn, const CVariant& keyValue,
                               const CRow& newRow, bool keepEmpty)
{
    COperation op(*this, "Update");
    for (unsigned i = 0; i < rows.count; ++i)
    {
        if (!(rows.data[i][keyColumn] == keyValue))
            continue;
        const CRow old(rows.data[i]);
        if (!UpdateRow(int(i), old, newRow, keepEmpty))
            return false;
    }
    return true;
}

bool CTableEditorModel::Update(const CString& keyColumn, const CVariant& keyValue,
                               const CString& column, const CVariant& value, bool keepEmpty)
{
    COperation op(*this, "Update");
    for (unsigned i = 0; i < rows.count; ++i)
    {
        if (!(rows.data[i][keyColumn] == keyValue))
            continue;
        // A copy, because UpdateRow writes into the model's row while the old values serve as the
        // search key.
        const CRow old(rows.data[i]);
        CRow changed(old);
        changed[column] = value;
        if (!UpdateRow(int(i), old, changed, keepEmpty))
            return false;
    }
    return true;
}

// ---- Removing ----

void CTableEditorModel::EraseRows(int first, int n)
{
    // Callers guarantee a range within the rows and n above 0. With 6 rows, first 1 and n 2, rows
    // 3 to 5 move to 1 to 3 and the count becomes 4. A highlight on row 4 moves to 2; one on row 1
    // or 2 is dropped.
    beginRemoveRows(QModelIndex(), first, first + n - 1);
    const unsigned end = unsigned(first + n);
    for (unsigned i = end; i < rows.count; ++i)
        rows.data[i - unsigned(n)] = rows.data[i];
    rows.count -= unsigned(n);
    // Colours belong to rows: those of the removed rows go with them.
    if (unsigned(first) < rowColors.count)
    {
        // There may be fewer colours than rows, so the removed range is cut to those present: with
        // first 1, n 2 and 2 colours, stop is 2 and one colour goes.
        const unsigned stop = std::min(end, rowColors.count);
        for (unsigned i = stop; i < rowColors.count; ++i)
            rowColors.data[i - (stop - unsigned(first))] = rowColors.data[i];
        rowColors.count -= stop - unsigned(first);
    }
    if (highlightedRow >= first + n)
        highlightedRow -= n;
    else if (highlightedRow >= first)
        highlightedRow = -1;
    // The rows have moved, so the row numbers remembered for the widget columns no longer hold.
    widget1Row = widget2Row = -1;
    endRemoveRows();
}

bool CTableEditorModel::removeRows(int start, int count, const QModelIndex& parent)
{
    CLogger log("removeRows");
    if (count == 0)
        return true;
    COperation op(*this, "removeRows");
    // The sum is formed in 64 bits, as start + count could overflow an int and slip past the
    // check.
    if (parent.isValid() || start < 0 || count < 0 || std::int64_t(start) + count > rows.count)
        return log.SetResult(false);
    log.Log(CString("Delete % row(s), starting from %").Arg(count).Arg(start));
    int deleted = 0;
    if (!table)
    {
        for (int i = start; i < start + count; ++i)
            emit RowRemoved(i, rows.data[i]);
        deleted = count;
    }
    else
    {
        // Each row must match exactly one stored row before it is deleted. The loop ends at the
        // first row that fails, so the deleted rows are always an unbroken run from start, which
        // one EraseRows call can take out. Until then the rows keep their places and d stays
        // right.
        for (int d = start; d < start + count && unsigned(d) < rows.count; ++d)
        {
            CRows found = EmptySet();
            const int matches = CountMatches(rows.data[d], found);
            if (matches == 1)
            {
                if (!table->Delete(CRow(rows.data[d])))
                {
                    log.Log("Delete failed:");
                    found.LogRows();
                    Warn(tr("Delete row failed? Error = %1").arg(toQString(table->GetLastError())));
                    break;
                }
                emit RowRemoved(d, rows.data[d]);
                ++deleted;
            }
            else
            {
                Warn(tr("Operation cancelled; Selection count = %1").arg(matches));
                log.Log("Delete failed, duplicates:");
                found.LogRows();
                break;
            }
        }
    }
    deleted = std::min(deleted, int(rows.count) - start);
    if (deleted > 0)
    {
        EraseRows(start, deleted);
        for (auto it = linkedCombos.begin(); it != linkedCombos.end(); ++it)
            for (int i = 0; i < deleted && start < it.key()->count(); ++i)
                it.key()->removeItem(start);
    }
    return true;
}

void CTableEditorModel::Clear()
{
    COperation op(*this, "Clear");
    ResetHighlight();
    // Goes through removeRows, so with a bound table the rows are deleted from the database as
    // well.
    removeRows(0, rowCount());
}

// ---- Sorting ----

namespace
{
// A row as the quicksort sees it: the same comparisons, so the same order as sorting the rows
// themselves, but an exchange moves a pointer where it would copy a whole row.
struct SRowHandle
{
    CRow* row = nullptr;
    bool operator<(const SRowHandle& other) const { return *row < *other.row; }
    bool operator>(const SRowHandle& other) const { return *row > *other.row; }
    bool operator!=(const SRowHandle& other) const { return *row != *other.row; }
};

// Sorts ascending by the rows' sort columns; descending gives the reverse of that order.
void SortRows(CRows& rows, bool descending)
{
    const unsigned n = rows.count;
    // A row's own combo items would stay behind in its slot: such rows sort the plain way.
    for (unsigned i = 0; i < n; ++i)
        if (rows.data[i].ComboItems().GetCount() != 0)
        {
            rows.Sort();
            if (descending)
                rows.Reverse();
            return;
        }
    // The handles point into the storage of rows, which must not grow or move until the columns
    // have been taken out below.
    CArray<SRowHandle> handles;
    handles.Grow(n);
    handles.count = n;
    for (unsigned i = 0; i < n; ++i)
        handles.data[i].row = &rows.data[i];
    QuickSort(handles, 0, int(n) - 1);
    CArray<CRow> sorted;
    sorted.Grow(n);
    sorted.count = n;
    for (unsigned i = 0; i < n; ++i)
    {
        // Only the column arrays are exchanged, without copying a value. For 3 rows in descending
        // order, handle 0, the smallest, goes to slot 2.
        CArray<CColumn>& slot = sorted.data[descending ? n - 1 - i : i];
        slot.Swap(*handles.data[i].row);
    }
    // Exchanges just the row array; the definitions in rows stay where they are.
    static_cast<CArray<CRow>&>(rows).Swap(sorted);
}
} // namespace

void CTableEditorModel::SetSortKeys(int key2, int key3)
{
    sortKey2 = key2;
    sortKey3 = key3;
}

void CTableEditorModel::Resort()
{
    if (sortSection != -1)
        sort(sortSection, Qt::SortOrder(sortOrder));
}

void CTableEditorModel::sort(int section, Qt::SortOrder order)
{
    COperation op(*this, "sort");
    // Remembered before the checks, so a sort asked for on an empty model takes effect when Resort
    // is called later.
    sortSection = section;
    sortOrder = int(order);
    if (rows.count == 0 || !header)
        return;
    const int column = header->GetDataColumn(section);
    if (column < 0)
        return;
    beginResetModel();
    rows.SetSortColumn(column);
    rows.SetSortColumns(sortKey2, sortKey3);
    // Qt's ascending order (0) gives descending rows.
    SortRows(rows, order == Qt::AscendingOrder);
    // SortRows may have put the columns into new row objects, which did not bring the sort keys
    // along, so the keys are set again.
    rows.SetSortColumn(column);
    rows.SetSortColumns(sortKey2, sortKey3);
    widget1Row = widget2Row = -1;
    endResetModel();
    if (host)
        host->SortingDone();
}
