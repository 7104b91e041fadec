#pragma once
// What the results pages decide about a stored run, without a window: the summary filter, the
// run header written back into a results row, and the lap-time tables and penalty lists of the
// printouts. Stateless; the race states and rows are the caller's. Any thread, on its own data.

#include "common/base/CArray.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/race/CRunType.h"

class CLapRecord;
class CRaceState;
class CRow;

class CStoredRun
{
public:
    // Lower case as the filters compare (the passing log's rule).
    typedef CString (*CLowerText)(const CString& text);

    // Where the filter's columns are in the rows of a header; -1 for a missing one.
    struct SFilterColumns
    {
        explicit SFilterColumns(const CRow& header);
        int at[4];
    };
    // type, heat, racinggroup and name of a results row, joined without separators.
    static CString FilterText(const CRow& row, const SFilterColumns& columns);
    // Shown for an empty filter, or when the row's lowered text contains the lowered filter.
    static bool MatchesFilter(const CRow& row, const SFilterColumns& columns, const CString& loweredFilter,
                              CLowerText lower);

    // The header columns the row form shows, taken from the stored run when it reads.
    static bool PrepareRowForm(CRow& row);

    // The edited header of a results row written into its run, and the run back into data.
    struct SHeaderWrite
    {
        bool dataRead = false;   // data was empty or read as a run
        bool typeApplied = false; // a defined run type of the row's type name was copied in
        CString oldName;
        CString newName;
    };
    // types: the defined run types in their order. A row whose non-empty data does not read is
    // left as it is (dataRead false): rebuilding it would drop every lap record.
    static SHeaderWrite WriteHeader(CRow& row, const CArray<CRunType>& types);

    // "mm:ss:zzz" of a lap; a lap of an hour or more with its hours in front.
    static CString LapTimeText(unsigned long long ms);
    // Text safe inside an HTML element.
    static CString EscapeHtml(const CString& text);

    // The lap times of the chosen records side by side: one HTML table.
    static CString LapTimesTable(const CArray<unsigned int>& indexes, CRaceState& run, const CString& lapCaption);
    // The same as text lines: the name, one line a lap, an empty line.
    static CStringArray LapTimesLines(const CArray<unsigned int>& indexes, CRaceState& run);
    // Table rows of every record's penalties, in the records' order; empty without penalties.
    static CString PenaltiesHtml(CRaceState& run, const CArray<CLapRecord>& records);
};
