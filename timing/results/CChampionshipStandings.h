#pragma once
// The tables of a championship database: the competitors' standings of one championship over
// its event rows, and the constructors' points over every championship's marked events. Pure
// computations over rows and race states, without Qt, so that whole seasons can be checked
// without a window. Each object owns the table it built; GUI thread (or any single thread).

#include "common/base/CString.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

#include <functional>

class CRaceState;

// The columns of a `championships` row that the standings read.
struct SChampionshipSettings
{
    CString name;
    CString className;
    bool acceptAll = false;
    bool nonQualified = false;
    unsigned scoring = 0;
    unsigned model = 0; // 0 total, 1 lowest out, 2 two lowest out

    // From a `championships` row; an empty row gives the empty settings.
    static SChampionshipSettings fromRow(CRow& row);
};

class CChampionshipStandings
{
public:
    // Captions go through this; the text itself by default.
    std::function<CString(const char*)> translate;

    CChampionshipStandings();

    // Rebuilds the table from the event rows (columns name, qualify, final, grid), in their
    // order. Rows with neither run are left out.
    void Compute(const SChampionshipSettings& settings, const CArray<CRow>& events);

    CRow columns;      // the column set, race_0 ... included
    CRows rows;        // best first, pos filled
    CString title;     // name, " / " and class; either alone without the separator
    CString sortColumn; // "final" when dropped results are shown, else "total"
    bool lowScoreBetter = false;
};

// The controls of the constructors page.
struct SConstructorSettings
{
    int field = 0;        // 0 chassis, 1 engine, 2 team
    int scoringMode = -1; // below 0: no scoring model chosen
    bool withQualify = false;
    unsigned rowsPerEvent = 1;
    CString constructorCaption;
};

class CConstructorsPoints
{
public:
    std::function<CString(const char*)> translate;

    CConstructorsPoints();

    // The runs of an event row reduced to the class (records keep their whole-run positions);
    // the qualify is read only with withQualify. False when a stored run does not read.
    static bool LoadEventRuns(const CString& className, CRow& event, bool withQualify, CRaceState& qualify,
                              CRaceState& final, CRaceState& bestLapOrder);

    // championships: rows with uid, class, nonqualified; events: rows with championship_uid,
    // constructors, date, grid, qualify, final.
    void Compute(const SConstructorSettings& settings, const CArray<CRow>& championships,
                 const CArray<CRow>& events);

    CRow columns;
    CRows rows; // highest total first, pos filled
    CString title;
};
