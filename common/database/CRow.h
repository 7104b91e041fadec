#pragma once
// A row of cells: a record read from or written to a database, or a column set that describes
// a table. Cells are found by exact, case-sensitive name (the first column of a name wins); a
// missing name or an index past the end creates the column. Owns its columns and combo items;
// copies are deep. Not locked: a row belongs to one thread at a time.

#include "common/base/CArray.h"
#include "common/database/CColumn.h"

class CByteArray;
class CStream;

class CRow : public CArray<CColumn>
{
public:
    CRow();
    CRow(const CArray<CColumn>& columns);
    // Columns, combo items and sort columns.
    CRow(const CRow& other);
    // Columns and sort columns; the combo items stay as they were.
    CRow& operator=(const CRow& other);
    // The same, the columns taken over rather than copied; other is left with this row's columns.
    CRow& operator=(CRow&& other) noexcept;
    ~CRow() override;

    unsigned GetCount() const { return count; }

    // Past the end the row first grows with default columns up to index + 1.
    CColumn& GetColumn(int index);
    CVariant& GetValue(int index);
    // Read access: past the end, a default column (the row does not grow).
    const CColumn& GetColumn(int index) const;
    const CVariant& GetValue(int index) const { return GetColumn(index).value; }
    // -1 when no column has the name.
    int IndexOf(const CString& name) const;
    // A missing name appends a default column of that name first.
    CColumn& GetColumn(const CString& name);
    CVariant& operator[](const CString& name);
    CVariant& operator[](const char* name) { return (*this)[CString(name)]; }
    // A number would be taken for a null name: cells by index are GetValue.
    CVariant& operator[](int) = delete;
    CVariant& operator[](unsigned) = delete;

    CRow& Append(const CColumn& column);
    CRow& Append(const CString& caption, const CString& name, CVariant::VariantType type,
                 int alignment = 0, int emphasis = 0);
    CRow& Append(const CString& name, CVariant::VariantType type, int alignment = 0,
                 int emphasis = 0);

    // Values of the other row's columns whose names this row has; other columns ignored.
    CRow& CopyValuesFrom(const CRow& other);
    // Whole columns by index, where neither side is an auto-increment column.
    CRow& AssignExceptAutoIncrement(const CRow& other);
    // A new row without the count columns from index on (no combo items, sort columns 0).
    CRow WithoutColumns(int index, int n) const;

    bool HasAnyValue() const;
    int CountEditable() const;
    // Every value empty, of type unknown.
    void ClearValues();
    // The names in column order; anyName tells whether one of them is not empty.
    CStringArray GetNames(bool& anyName) const;
    // The names joined by ",".
    CString JoinNames() const;

    void SetComboItems(const CComboItems& items) { comboItems = items; }
    CComboItems GetComboItems() const { return comboItems; }
    const CComboItems& ComboItems() const { return comboItems; }

    void SetSortColumn(int index) { sortColumn = index; }
    void SetSortColumns(int second, int third)
    {
        sortColumn2 = second;
        sortColumn3 = third;
    }
    int GetSortColumn() const { return sortColumn; }
    int GetSortColumn2() const { return sortColumn2; }
    int GetSortColumn3() const { return sortColumn3; }

    // By this row's sort columns: the first, then on equal values the second and third.
    bool operator<(const CRow& other) const;
    bool operator>(const CRow& other) const;
    bool EqualColumns(const CRow& other) const;
    bool operator==(const CRow& other) const { return EqualColumns(other); }
    bool operator!=(const CRow& other) const { return !EqualColumns(other); }

    // Stream form: a 16-bit column count, then each value, and unless valuesOnly each column's
    // definition after its value.
    bool Write(CStream& out, bool valuesOnly) const;
    // Into the existing row; a count of 0 leaves it unchanged. False on a short stream.
    bool Read(CStream& in, bool valuesOnly);
    // Appends the stream form, most significant byte first.
    bool Write(CByteArray& out, bool valuesOnly) const;
    bool Read(const CByteArray& bytes, bool valuesOnly);
    // Empty when writing failed.
    CByteArray toByteArray(bool valuesOnly) const;

    // The picture file of a picture column: the value itself when checkFile and that file
    // exists, else a name built from the columns of the column's name list.
    CString GetImageFileName(int index, bool checkFile);
    // Web addresses in picture-file columns become local files in the picture folder.
    void DownloadImageFiles();
    // One log line of the values joined by "|".
    void LogValues() const;

    // ---- Text forms ----

    bool WriteCsv(CStream& out, const CChar& separator, const CChar& quote) const;
    // One line into the row (its columns removed first); false on a byte that is not UTF-8.
    bool ReadCsv(CStream& in, const CChar& separator, const CChar& quote);

    CString toHtmlHeader() const;
    CString toHtml(int rowIndex, const CRow& header) const;
    static CString PadCell(const CString& text, int width, int alignment);
    CString toTextHeader(CArray<int>& widths) const;
    CString toText(int rowIndex, const CRow& header, const CArray<int>& widths) const;
    CString toExcelHeader() const;
    CString toExcelText(int rowIndex, const CRow& header) const;
    // One JSON object: the header's columns that the row has, in the header's order, each
    // the display text under the column's name; inside "{" and "}" with braces.
    CString toJson(const CRow& header, bool braces) const;
    CString toJson(bool braces) const;

protected:
    CComboItems comboItems;
    int sortColumn;
    int sortColumn2;
    int sortColumn3;
};
