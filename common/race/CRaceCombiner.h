#pragma once
// Builds one run out of several stored runs: by best lap, total time, average lap time,
// position (plain or by heat points), concatenation or removal of competitors, or from the
// rows a user script leaves (the script itself is run by CRaceCombineScript). Owns the runs it
// read, the combined run and the records under construction. Built into lw_database: it reads
// the stored runs and the heat-point tables from rows. One thread at a time.

#include "common/base/CArray.h"
#include "common/base/CString.h"
#include "common/database/CRows.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"

class CRaceCombiner
{
public:
    enum Method
    {
        BestLapTime,
        BestTotalTime,
        AverageLapTime,
        Position,
        Concatenate,
        RemoveCompetitors,
        UserScript
    };

    // What the official chose, with the texts of the run-type name already translated: the
    // patterns take "%1" (and "%2") as the window shows them.
    struct SOptions
    {
        Method method = BestLapTime;
        CString classFilter; // empty: every class
        bool removeDuplicates = true;
        bool useHeatPoints = false; // only with Position
        CString group;
        CString name;
        CString label; // the method's name, as in the run-type name
        CString classPattern = "Class %1, sorting %2";
        CString processedPattern = "Processed: %1";
        CString combinedPattern = "Combined: %1";
    };

    // The method's untranslated name.
    static const char* MethodLabel(Method method);

    // The runs in the order of the rows, from their "data". False at the first row whose data
    // do not read as a run, with its index in failedRow; the runs read before it stay.
    bool ReadRuns(const CRows& summaryRows, int& failedRow);
    // The rows of the groups table, for the heat points.
    void SetGroups(const CRows& groupRows) { groups = groupRows; }

    unsigned RunCount() const { return runs.count; }
    CRaceState& Run(unsigned index) { return runs.data[index]; }
    unsigned LargestRecordCount() const { return largestRecordCount; }
    // The name of the first run that has one; empty when none has.
    const CString& FirstRunName() const { return firstName; }
    // The smallest and largest best lap over the runs that have one; false when none has.
    bool BestLapRange(unsigned long long& smallest, unsigned long long& largest);

    // Header of the combined run and the members the merge reads.
    void ApplyOptions(const SOptions& options);
    // The heat-point merge when the options ask for it, else the general merge; the user
    // script's way is CRaceCombineScript's and appends through AppendFromRows.
    void MergeRecords();
    void MergeByHeatPoints();
    void MergeGeneral();
    // Each row becomes a record, in order.
    void AppendFromRows(CRows& rows);

    // Numbers and group into every record, the records into the combined run, sorted, started
    // and stopped at nowMs; its summary row.
    CRow Finish(unsigned long long nowMs);

    bool LoadHeatPoints(const CString& group, CRows& out) const;
    // The competitor's total in its group's table; 0 when the group, the table or the
    // competitor is missing.
    int GetHeatPoints(const CLapRecord& record) const;
    // The same competitor: data source and uid when the record has a uid, else first name and
    // surname lowered.
    static bool SameCompetitor(const CLapRecord& a, const CLapRecord& b);
    static bool FindCompetitorRecord(const CArray<CLapRecord>& list, const CLapRecord& record,
                                     unsigned& index);

    CRaceState& Combined() { return combined; }
    CArray<CLapRecord>& Records() { return records; }
    const SOptions& Options() const { return options; }

private:
    CArray<CRaceState> runs;
    CRaceState combined;
    CRows groups;
    unsigned largestRecordCount = 0;
    CString firstName;
    SOptions options;
    CArray<CLapRecord> records;
};
