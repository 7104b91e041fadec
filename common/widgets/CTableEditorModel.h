#pragma once
// The item model behind every table editor: the rows in view order with their column
// definitions, kept in step with one bound database table (every change reaches the table
// first, then memory). Owns its rows; neither the header, the table, the host nor the linked
// combo boxes. GUI thread only: the recursive lock guards re-entry from slots and dialogs, and
// warnings are shown only after the outermost operation has let it go.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>

class CDataBaseHelper;
class CTableEditorHost;
class CTableHeader;
class CWidgetFactory;
class QComboBox;

class CTableEditorModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // host: the editor (not owned, may be null).
    CTableEditorModel(QObject* parent, CTableEditorHost* host);
    ~CTableEditorModel() override;

    // The editor's header (not owned); set right after construction.
    void SetHeader(CTableHeader* tableHeader) { header = tableHeader; }
    CTableHeader* GetHeader() const { return header; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool removeRows(int start, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Order 0 gives descending rows, 1 ascending ones.
    void sort(int section, Qt::SortOrder order = Qt::AscendingOrder) override;

    CRow GetRow(unsigned row);
    CRows GetRows();
    // The rows of the indexes that the view does not hide, numbered.
    CRows GetRows(const QModelIndexList& selected);
    CArray<unsigned int> GetRowIndexes(const QModelIndexList& selected);
    bool FindRow(const CString& column, const CVariant& value, unsigned& row);
    // Copies with a trailing column "row" holding the row's index.
    CRows FindRows(const CString& column, const CVariant& value);
    void ColumnToArray(const CString& column, CStringArray& out, bool unique);
    void HilightRow(unsigned row, int colour);
    void Clear();
    void SetColumns(const CRow& columns);
    void Bind(CDataBaseHelper* table, bool select);
    void Refresh();
    // The condition is pasted into the statement as it is: only the system's own code builds
    // it, from numbers and fixed words, never from anything a user typed.
    void SetSqlFilter(const CString& where);
    bool Select(const CRow& filter, CRows& result);
    void SetData(const CRows& rows);
    bool Insert(const CRow& row, CRow& stored, int* index);
    bool Insert(const CRow& row);
    // One transaction for the whole set: stops after the first row that fails, which is still
    // appended and announced.
    bool InsertRows(CRows& rows);
    // Rows the caller has already stored in the bound table (in a transaction of its own):
    // conformed, appended to memory and the view and announced; the table is not written.
    void AppendStoredRows(const CRows& stored);
    bool Update(int row, const CRow& oldRow, const CRow& newRow, bool keepEmpty);
    bool Update(const CString& keyColumn, const CVariant& keyValue, const CRow& newRow,
                bool keepEmpty);
    bool Update(const CString& keyColumn, const CVariant& keyValue, const CString& column,
                const CVariant& value, bool keepEmpty);
    void SetSortKeys(int key2, int key3);
    void Resort();
    void NumberRows(CRows& rows);
    CRow GetVisibleColumns();
    QString toHtml();
    QString toHtml(const CRows& rows);
    QString toExcel(const CRows& rows);
    QString toText(const CRows& rows);
    void AddLinkedCombo(QComboBox* combo, const QString& column);
    void SetComboItems(const CComboItems& items);
    // CSV through the file dialogs (CTableEditorModelDrag.cpp): the import asks before it
    // appends what it read; the export writes every value as it is.
    void ImportCsv();
    static void ExportCsv(const CRows& rows);

    void SetTitle(const CString& text) { title = text; }
    const CString& GetTitle() const { return title; }
    void SetLogTable(bool flag) { logTable = flag; }
    bool IsLogTable() const { return logTable; }
    void SetFixedColumns(bool flag) { fixedColumns = flag; }
    bool IsFixedColumns() const { return fixedColumns; }
    void SetPlainTextColor(bool flag) { plainTextColor = flag; }
    void SetAlternateRowAlpha(int alpha) { alternateRowAlpha = alpha; }
    CDataBaseHelper* GetTable() const { return table; }
    CString GetTableName() const;
    CRow GetColumns() const { return rows.GetHeader(); }
    // The rows themselves: no copy, no lock (the editor reads them on the GUI thread).
    CRows& GetRowsRef() { return rows; }
    const CRows& GetRowsRef() const { return rows; }
    int GetHighlightedRow() const { return highlightedRow; }
    // Whether an operation holds the model (a snapshot, for diagnostics and tests).
    bool IsLocked() const { return lock.IsLocked(); }

signals:
    void RowRemoved(int index, CRow& row);
    void RowUpdated(int index, CRow& row);
    void RowInserted(int index, CRow& row);
    void DroppedRows(CString& title, CRows& rows);

private:
    // Holds the lock for one operation; the outermost one shows the queued warnings once the
    // lock is free, so no modal loop runs in the middle of an operation.
    class COperation
    {
    public:
        COperation(const CTableEditorModel& model, const char* label);
        ~COperation();
        COperation(const COperation&) = delete;
        COperation& operator=(const COperation&) = delete;

    private:
        const CTableEditorModel& m_model;
    };

    // Queued while an operation runs, shown at once otherwise.
    void Warn(const QString& text) const;
    void ShowWarnings(QStringList& texts) const;
    void RefillLinkedCombos();
    void AppendToLinkedCombos(const CRow& row);
    // Rows selected into a scratch set with the definitions as header (the SQL gives types
    // that the definitions put right).
    CRows EmptySet() const;
    // Replaces the rows by the scratch set, telling the view.
    void TakeSelected(CRows& selected);
    void RemoveAllRows();
    // Removes rows first .. first + n - 1 from memory, the view told.
    void EraseRows(int first, int n);
    void ResetHighlight();
    int CountMatches(const CRow& row, CRows& found);
    bool UpdateRow(int row, const CRow& oldRow, const CRow& newRow, bool keepEmpty);
    // Row widths are noted while rows go in and applied once the view has them.
    void NoteWidestRow(const CRow& row);
    void ApplyWidestRow();
    void OnComboDestroyed(QObject* object);

    // Display roles (CTableEditorModelData.cpp).
    void PrepareFactories(int row) const;
    QVariant DisplayText(int row, int dataColumn) const;
    QVariant Decoration(const QModelIndex& index, int dataColumn) const;
    // The Qt global colour of a cell by its column colour: the row's colour for the default.
    int CellColour(int row, const CColumn& cell) const;
    QVariant Background(int row, const CColumn& cell) const;
    QVariant Foreground(int row, const CColumn& cell) const;
    const CColumn& Cell(int row, int column) const;

    mutable CCriticalSection lock;
    CString title;
    CTableHeader* header;      // not owned: the editor's
    CTableEditorHost* host;    // not owned: the editor, may be null
    CRows rows;
    CDataBaseHelper* table;    // not owned: the databases object keeps it alive
    bool logTable;
    bool fixedColumns;
    int sortSection;
    int sortKey2;
    int sortKey3;
    int sortOrder;
    CComboItems comboItems;
    mutable CArray<int> rowColors;
    QMap<QComboBox*, QString> linkedCombos; // not owned: the combo boxes belong to their windows
    mutable int widget1Row;
    mutable int widget2Row;
    int widget1Column;
    int widget2Column;
    mutable CWidgetFactory* widget1Factory; // not owned: the editor's prototypes
    mutable CWidgetFactory* widget2Factory;
    bool plainTextColor;
    int alternateRowAlpha;
    int widestRow;
    int widerRow;
    int highlightedRow;

    // Nesting of the operations under way, and the warnings they left for the outermost.
    mutable int depth;
    mutable QStringList pendingWarnings;
    // While column definitions are exchanged the view sees none.
    bool columnsWithdrawn;
};
