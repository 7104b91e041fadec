#pragma once
// Reads the cell texts of an .xlsx workbook's current sheet (the active tab of the first book
// view, else the first sheet), rows 1-999 and columns 1-99, for the competitor import. The
// sheet is read as a stream and only the shared strings its cells use are kept, so memory stays
// bounded by the cells read whatever the parts declare. Owns the texts it read. One thread.

#include "common/base/CString.h"

#include <map>

class CXlsxReader
{
public:
    static const unsigned kMaxRows = 999;
    static const unsigned kMaxColumns = 99;
    // An entry inflating past this is refused: far above any entry list, far below memory.
    static const long long kMaxEntryBytes = 128ll * 1024 * 1024;

    CXlsxReader();

    // Reads the workbook; false, with no cells, a log line and GetError, when it is no zip,
    // lacks its workbook parts, holds an oversized entry or a DTD, or a cell refers to a
    // shared string that is not there. Damaged sheet XML ends the sheet with the cells before.
    bool Open(const CString& path);
    // The text of the cell, both from 1; empty for an empty cell or one out of reach.
    CString Cell(unsigned row, unsigned column) const;
    // Why the last Open failed; empty after a success.
    const CString& GetError() const { return error; }
    // Why the sheet ended early (damaged XML); empty when it was read to its end or row 999.
    const CString& GetWarning() const { return warning; }
    void Clear();

    // The text rules, public for their tests. number: the cell's value as written in the part.
    static CString NumberText(const CString& number);
    // A serial day number as a date, date and time, or time of day.
    static CString SerialText(double serial, bool system1904);
    // True when a number format code shows a date or a time.
    static bool IsDateFormat(const CString& code);

private:
    CString error;
    CString warning;
    std::map<unsigned, CString> cells; // key (row - 1) * kMaxColumns + column - 1
};
