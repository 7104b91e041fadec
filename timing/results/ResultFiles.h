#pragma once
// Stored runs as JSON files: where each run's file goes in a chosen folder, what it holds, and
// the runs that one imported file's bytes carry. No Qt, no window: the results page's slots
// choose the folders and files and put the rows into the results table.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/database/CRow.h"

#include <vector>

class CRaceState;

namespace resultfiles
{

// The group's folder name: "/" and "\" made "_", and "." or ".." as "_" (the file stays inside
// the chosen folder whatever the group says); empty for an empty group.
CString GroupFolderName(const CString& group);
// "<id>_<type>", "_<heat>" added for a heat; ":", "/" and "\" made "_".
CString FileName(int id, const CString& typeName, const CString& heat);
// "<folder>/<group>/<name>.json", without the group level for an empty group.
CString FilePath(const CString& folder, int id, const CString& group, const CString& typeName,
                 const CString& heat);
// The run's whole JSON text (all records, header and details, rental by data source), LF LF.
CByteArray Content(CRaceState& run);
// Writes the run's file below folder, making its group folder (one level) when missing; an
// existing file is replaced. The file's path in path; false when it could not be written, the
// old file (or none) then left as it was.
bool Save(const CString& folder, int id, CRaceState& run, CString& path);

enum class EImport
{
    Run,      // the bytes are one run's JSON text
    Document, // a JSON document; its "racestate" members that hold runs, in document order
    NotJson,  // neither
};
// The summary rows of the runs in one file's bytes, each with its stop time put in order (never
// before its start). scratch is the race state the runs are read into, one after the other.
EImport ImportRows(const CByteArray& bytes, CRaceState& scratch, std::vector<CRow>& rows);

} // namespace resultfiles
