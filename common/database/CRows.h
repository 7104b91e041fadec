#pragma once
// A set of rows with one header row: a query result, a table editor's content, a script dataset,
// a starting order. Rows appended through Append are conformed to the header (its columns, order
// and types). Owns its rows and header. No operation takes the set's lock itself: code that shares
// a set between threads brackets each use with Lock and Unlock.

#include <vector>

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/database/CRow.h"

class CByteArray;
class CStream;

class CRows : public CArray<CRow>
{
public:
    CRows();
    explicit CRows(const CRow& header);
    // Rows (columns and sort columns), the whole header, and a new lock.
    CRows(const CRows& other);
    // Header and rows take columns and sort columns; combo items stay as they were.
    CRows& operator=(const CRows& other);
    // As operator=, but the rows move: other is left with the rows this set held. The header is
    // copied as operator= copies it.
    void TakeRows(CRows& other);
    ~CRows() override;

    unsigned GetCount() const { return count; }

    // Columns and sort columns of the row; the header's combo items stay. True when the new
    // header has a column.
    bool SetHeader(const CRow& row);
    CRow GetHeader() const { return header; }
    const CRow& Header() const { return header; }
    void SetComboItems(const CComboItems& items) { header.SetComboItems(items); }
    CComboItems GetComboItems() const { return header.GetComboItems(); }

    CString GetColumnFormat(int index) const;
    CString GetColumnFormat(const CString& name) const;
    int FindWidget1Column() const;
    int FindWidget2Column() const;

    void Lock() { m_lock.Enter("Lock"); }
    void Unlock() { m_lock.Leave(); }

    // A new row laid out like the header: by name when the row names a column or its column
    // count differs, else by position.
    CRow ConformRow(const CRow& row) const;
    // The same into an existing row, reusing its storage.
    void ConformRow(const CRow& row, CRow& out) const;
    CRows& Append(const CRow& row);
    // As Append, the row's values taken into the set rather than copied: the row is left with
    // empty values.
    CRows& AppendTaking(CRow& row);
    CRows& Append(const CRows& rows);
    // As it is, not conformed.
    CRows& AppendCopy(const CRow& row);
    // As AppendCopy, but the row's columns move into the set instead of being copied; the row is
    // left with the columns its new slot held before.
    CRows& AppendMoved(CRow& row);
    // False, out untouched, past the end.
    bool GetRow(int index, CRow& out) const;
    // Removes every row; the header stays.
    void RemoveAll() { count = 0; }

    void SetSortColumn(int index);
    void SetSortColumns(int second, int third);
    // False, nothing changed, when the header has no such column.
    bool SetSortColumn(const CString& name);
    // Sorts the rows by their sort columns.
    void Sort();

    // The named column's SQL text of every row; rows lacking it gain it, empty.
    CStringArray GetColumnValues(const CString& name);

    // Stream form: a 32-bit row count, then each row's values-only form. The header is not
    // written: the reader holds the same header.
    bool Write(CStream& out) const;
    // Replaces the rows; false on a short or damaged stream, keeping the rows read before.
    bool Read(CStream& in);
    bool Write(CByteArray& out) const;
    bool Read(const CByteArray& bytes);
    CByteArray toByteArray() const;

    // Row counts and columns; headers are not compared.
    bool operator==(const CRows& other) const;
    bool operator!=(const CRows& other) const { return !(*this == other); }

    // One log line per row.
    void LogRows() const;

    // ---- Text forms ----

    // The header's names, then every row: every field quoted, LF line ends.
    bool WriteCsv(CStream& out, const CChar& separator, const CChar& quote) const;
    // Appends the rows of a CSV text, matching its columns to the header by name.
    bool ReadCsv(CStream& in, const CChar& separator, const CChar& quote);

    CString toHtml(const CRow& header) const;
    CString toHtml() const;
    CArray<int> GetColumnWidths(const CRow& header) const;
    CString toText(const CRow& header) const;
    CString toExcelText(const CRow& header) const;
    // "header" (each column's name with its caption), then "row_0", "row_1", ... as
    // CRow::toJson; inside "{" and "}" with braces.
    CString toJson(const CRow& header, bool braces) const;
    CString toJson(bool braces) const;
    // Replaces the rows by the members of a JSON text, each conformed to the header by name;
    // with useHeader a member "header" replaces the header's columns (names and captions).
    // False when the text does not parse, the set then without rows.
    bool fromJson(const CByteArray& bytes, bool useHeader);

protected:
    CRow header;

private:
    // Recomputed whenever the header's columns change.
    void IndexHeader();
    // Room for one more row.
    void MakeRoom();
    // ConformRow, the values copied from a const row and taken from another.
    template <class Row> void ConformInto(Row& r, CRow& out) const;

    // Per header column: no earlier header column has its name.
    std::vector<bool> m_firstOfName;
    CCriticalSection m_lock;
};
