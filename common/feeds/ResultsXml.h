#pragma once

// The XML results document of the vendor's results service, built from saved runs (summary
// rows whose "data" holds a race state in its stream form). Plain functions for the GUI
// thread of the upload dialog; they keep nothing between calls and read the rows only.

#include "common/base/CString.h"

class CByteArray;
class CRaceState;
class CRows;

// The upload dialog's values that the document carries.
struct SResultsXmlEvent
{
    CString eventName;  // EventName
    CString start;      // EventDate, the start field's text as typed
    CString end;        // EventEndDate, likewise
    int sportIndex = 0; // the sports list's current index (0 to 10); EventSport is one more
};

// Called once per result while the document grows: lets the GUI process its pending events
// and answers whether the operator has cancelled. context is what the caller passed along.
typedef bool (*ResultsXmlPendingEvents)(void* context);

// Reads the race state stored in the "data" column of rows[index] into run; false (logged)
// when the index is out of range or the bytes do not read as a race state.
bool loadResultRun(const CRows& rows, unsigned int index, CRaceState& run);

// Writes the document for the runs of rows, in row order, into out (replacing what it
// held). False, out left empty, when the first row's run does not read or when pending
// reports a cancel; later rows that do not read are skipped. pending may be null.
bool generateResultsXml(const CRows& rows, const SResultsXmlEvent& event, CByteArray& out,
                        ResultsXmlPendingEvents pending, void* context);

// to minus from as "(mm:)ss.zzz", with "-" in front when to is the smaller.
CString timeDifference(unsigned long long from, unsigned long long to);
