// Built into lw_database (see common/race/CMakeLists.txt).
#include "common/race/CRaceCombiner.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/QuickSort.h"
#include "common/race/CRunType.h"

namespace
{
CByteArray CellBytes(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    if (index < 0)
        return CByteArray();
    CVariant value = row.GetValue(index);
    value.Convert(CVariant::bytearray);
    return value.toByteArray();
}

CString CellText(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CString() : row.GetValue(index).toString();
}
} // namespace

const char* CRaceCombiner::MethodLabel(Method method)
{
    switch (method)
    {
    case BestLapTime:
        return "Best lap time";
    case BestTotalTime:
        return "Best total time";
    case AverageLapTime:
        return "Average lap time";
    case Position:
        return "Position";
    case Concatenate:
        return "Concatenate";
    case RemoveCompetitors:
        return "Removed";
    case UserScript:
        return "Script";
    }
    return "";
}

// combined takes over the first run only after every row has been read, so after a failure it
// still holds what it held before, while runs, firstName and largestRecordCount already describe
// the rows that were good.
bool CRaceCombiner::ReadRuns(const CRows& summaryRows, int& failedRow)
{
    failedRow = -1;
    runs = CArray<CRaceState>();
    largestRecordCount = 0;
    firstName = CString();
    for (unsigned i = 0; i < summaryRows.GetCount(); ++i)
    {
        const CByteArray bytes = CellBytes(summaryRows.data[i], "data");
        CStream in(bytes, 0);
        CRaceState run;
        if (bytes.count == 0 || !run.Read(in))
        {
            failedRow = static_cast<int>(i);
            return false;
        }
        runs.Append(run, 1);
        CRaceState& kept = runs.data[runs.count - 1];
        if (firstName.IsEmpty())
            firstName = kept.name;
        const unsigned n = kept.GetLapRecordCount();
        if (n > largestRecordCount)
            largestRecordCount = n;
    }
    // Whatever ApplyOptions does not replace comes from the first run, so the order of the rows
    // matters even for methods that treat the runs alike.
    if (runs.count)
        combined = runs.data[0];
    return true;
}

// A best lap of 0 means the run has none and is left out, otherwise it would win as the smallest.
// Bests of 0, 21500 and 20900 give smallest 20900 and largest 21500.
bool CRaceCombiner::BestLapRange(unsigned long long& smallest, unsigned long long& largest)
{
    smallest = 0;
    largest = 0;
    for (unsigned i = 0; i < runs.count; ++i)
    {
        const unsigned long long best = runs.data[i].GetBestLapTime();
        if (best == 0)
            continue;
        if (smallest == 0 || best < smallest)
            smallest = best;
        if (best > largest)
            largest = best;
    }
    return largest != 0;
}

// Must follow ReadRuns, because the type name depends on the number of runs, and precede the
// merge, because it empties records and sets the sorting MergeGeneral compares by.
void CRaceCombiner::ApplyOptions(const SOptions& chosen)
{
    options = chosen;
    records = CArray<CLapRecord>();
    switch (options.method)
    {
    case BestLapTime:
        combined.runType.sorting = CRunType::BestLap;
        break;
    case BestTotalTime:
        combined.runType.sorting = CRunType::TotalTime;
        break;
    case AverageLapTime:
        combined.runType.sorting = CRunType::Average;
        break;
    case Position:
    case Concatenate:
    case UserScript:
        combined.runType.sorting = CRunType::Position;
        break;
    case RemoveCompetitors:
        // Ordered as the first run was.
        options.removeDuplicates = true;
        break;
    }
    if (options.label.IsEmpty())
        options.label = CString(MethodLabel(options.method));
    combined.group = options.group;
    combined.name = options.name;
    CString typeName;
    // A class filter decides the pattern before the number of runs does. With the default
    // patterns, class GT and label Average lap time give "Class GT, sorting Average lap time"; a
    // single run without a filter gives "Processed: Average lap time".
    if (options.classFilter.IsNotEmpty())
        typeName = options.classPattern.Replace(CString("%1"), options.classFilter)
                       .Replace(CString("%2"), options.label);
    else if (runs.count < 2)
        typeName = options.processedPattern.Replace(CString("%1"), options.label);
    else
        typeName = options.combinedPattern.Replace(CString("%1"), options.label);
    combined.runType.name = typeName;
    combined.heat = CString();
}

void CRaceCombiner::MergeRecords()
{
    if (options.method == Position && options.useHeatPoints)
        MergeByHeatPoints();
    else
        MergeGeneral();
}

// Goes through the places, not the runs: the records that stand first in their runs are ordered by
// points and appended, then those that stand second, and so on. Better points therefore never lift
// a record past one from a higher place.
void CRaceCombiner::MergeByHeatPoints()
{
    const bool lowFirst = combined.runType.IsLowScoreBetter();
    for (unsigned place = 0; place < largestRecordCount; ++place)
    {
        CArray<CLapRecord> collected;
        for (unsigned i = 0; i < runs.count; ++i)
        {
            CLapRecord record;
            if (runs.data[i].GetLapRecord(place, record))
                collected.Append(record, 1);
        }
        // pos serves as the sort key for a moment: it holds the points, and sorting is set so that
        // records compare by pos. The last loop overwrites it with the final place.
        for (unsigned k = 0; k < collected.count; ++k)
        {
            CLapRecord& record = collected.data[k];
            const int points = GetHeatPoints(record);
            record.pos = static_cast<unsigned>(points);
            record.sorting = CRunType::Position;
        }
        QuickSort(collected, 0, static_cast<int>(collected.count) - 1);
        if (!lowFirst)
            collected.Reverse();
        records.Append(collected, 0);
    }
    for (unsigned k = 0; k < records.count; ++k)
        records.data[k].pos = k + 1;
}

void CRaceCombiner::MergeGeneral()
{
    const unsigned n = runs.count;
    const unsigned sorting = static_cast<unsigned>(combined.runType.sorting);
    unsigned counter = 1;
    for (unsigned i = 0; i < n; ++i)
    {
        CArray<CLapRecord> own;
        runs.data[i].GetLapRecords(own);
        for (unsigned k = 1; k <= own.count; ++k)
        {
            CLapRecord record = own.data[k - 1];
            // For RemoveCompetitors the filter also covers the later runs, so a competitor listed
            // there under another class removes nobody.
            if (options.classFilter.IsNotEmpty() && record.competitor.classname != options.classFilter)
                continue;
            unsigned at = 0;
            if (options.method == RemoveCompetitors && i > 0)
            {
                if (FindCompetitorRecord(records, record, at))
                    records = records.Remove(at, 1);
                continue;
            }
            // With a sorting below Position the better of the two records stays, compared after
            // both are given the same sorting. Position and Concatenate keep the one found first.
            if (options.removeDuplicates && FindCompetitorRecord(records, record, at))
            {
                CLapRecord& entry = records.data[at];
                entry.sorting = sorting;
                record.sorting = sorting;
                if (sorting < CRunType::Position && entry > record)
                    entry = record;
                continue;
            }
            // Concatenate numbers just the records it keeps, without gaps. Position interleaves
            // the runs: with three runs, the second record of the second run (i = 1, k = 2) gets 2
            // + 1 * 3 = 5. Skipped records still use up their k.
            if (options.method == Concatenate)
                record.pos = counter++;
            else if (options.method == Position)
                record.pos = (i + 1) + (k - 1) * n;
            records.Append(record, 1);
        }
    }
}

void CRaceCombiner::AppendFromRows(CRows& rows)
{
    for (unsigned k = 0; k < rows.GetCount(); ++k)
    {
        CLapRecord record;
        record.fromRow(rows.data[k]);
        records.Append(record, 1);
    }
}

// Comes after the merge: it overwrites racinggroup, by which GetHeatPoints finds a competitor's
// table.
CRow CRaceCombiner::Finish(unsigned long long nowMs)
{
    for (unsigned k = 0; k < records.count; ++k)
    {
        records.data[k].competitor.racinggroup = combined.group;
        // Records from different runs can bring the same ruid, so they are numbered afresh;
        // CRaceState::UpdateCompetitorRecord finds a record by it. The numbers follow the merged
        // order, before the sort.
        records.data[k].ruid = k + 1;
    }
    combined.SetLapRecords(records);
    combined.SortLapRecords();
    combined.firstStartTime = nowMs;
    combined.startTime = nowMs;
    combined.stopTime = nowMs;
    return combined.toSummaryRow();
}

// out is emptied first and stays empty when the group is unknown or has no table. The stored table
// is a header row followed by the rows, so the header is read and set first.
bool CRaceCombiner::LoadHeatPoints(const CString& group, CRows& out) const
{
    CLogger log("loadHeatPoints");
    out.RemoveAll();
    for (unsigned i = 0; i < groups.GetCount(); ++i)
    {
        const CRow& row = groups.data[i];
        if (CellText(row, "name") != group)
            continue;
        const CByteArray bytes = CellBytes(row, "heatpoints");
        CStream in(bytes, 0);
        CRow header;
        // An empty value is a group that has no table yet.
        if (bytes.count == 0 || !header.Read(in, false))
        {
            log.Log(CString("No heat points of group %").Arg(group));
            return false;
        }
        out.SetHeader(header);
        return out.Read(in);
    }
    return false;
}

int CRaceCombiner::GetHeatPoints(const CLapRecord& record) const
{
    CRows table;
    if (!LoadHeatPoints(record.competitor.racinggroup, table))
        return 0;
    for (unsigned k = 0; k < table.GetCount(); ++k)
    {
        CRow& row = table.data[k];
        if (row["datasource"].toUInt() == record.competitor.datasource &&
            row["uid"].toString() == record.competitor.uid)
            return row["total"].toInt();
    }
    return 0;
}

// b decides the rule. If it has a uid, an a without one does not match even under the same name;
// if it has none, names are compared although a may have a uid. Swapping the arguments can change
// the answer.
bool CRaceCombiner::SameCompetitor(const CLapRecord& a, const CLapRecord& b)
{
    const CDriver& x = b.competitor;
    const CDriver& y = a.competitor;
    if (x.uid.IsNotEmpty())
        return x.datasource == y.datasource && x.uid == y.uid;
    return x.firstname.Folded() == y.firstname.Folded() && x.surname.Folded() == y.surname.Folded();
}

bool CRaceCombiner::FindCompetitorRecord(const CArray<CLapRecord>& list, const CLapRecord& record,
                                         unsigned& index)
{
    for (unsigned k = 0; k < list.count; ++k)
    {
        if (SameCompetitor(list.data[k], record))
        {
            index = k;
            return true;
        }
    }
    return false;
}
