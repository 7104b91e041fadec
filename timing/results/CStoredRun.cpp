// The summary filter, the header write-back and the lap-time and penalty printouts of stored
// runs.

#include "timing/results/CStoredRun.h"

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"

#include <vector>

namespace
{
// A missing column reads as empty text, so callers need not check the header first.
CString Text(const CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    return at < 0 ? CString() : row.GetValue(at).toString(CString());
}

const CVariant& Value(const CRow& row, const char* name)
{
    // Static, because the function returns a reference: the empty value has to outlive the call
    // when the column is missing.
    static const CVariant none;
    const int at = row.IndexOf(CString(name));
    return at < 0 ? none : row.GetValue(at);
}

// The cell keeps the type its column has, so the form shows it as it shows the column.
void SetKeepingType(CRow& row, const char* name, const CVariant& value)
{
    CVariant& cell = row[name];
    // Read before the assignment, which may bring in the value's own type. A cell of unknown type
    // has nothing to convert back to and takes the value as it comes.
    const unsigned type = cell.GetType();
    cell = value;
    if (type != CVariant::unknown)
        cell.Convert(static_cast<CVariant::VariantType>(type));
}

CString Digits(unsigned long long value, int width)
{
    return CString::fromUInt64(value).PadLeft(CChar('0'), width);
}
} // namespace

CStoredRun::SFilterColumns::SFilterColumns(const CRow& header)
{
    // This order is also the order in which FilterText joins the texts; the count must match the
    // size of at.
    const char* const names[4] = {"type", "heat", "racinggroup", "name"};
    for (int i = 0; i < 4; ++i)
        at[i] = header.IndexOf(CString(names[i]));
}

CString CStoredRun::FilterText(const CRow& row, const SFilterColumns& columns)
{
    CString text;
    // Besides a missing column (-1), this skips a position past the end of a row that is shorter
    // than the header it was looked up in.
    for (int i = 0; i < 4; ++i)
        if (columns.at[i] >= 0 && static_cast<unsigned>(columns.at[i]) < row.GetCount())
            text += row.GetValue(columns.at[i]).toString(CString());
    return text;
}

bool CStoredRun::MatchesFilter(const CRow& row, const SFilterColumns& columns, const CString& loweredFilter,
                               CLowerText lower)
{
    // Only the row's text goes through lower; the caller must pass the filter already lowered.
    // Since the texts are joined without separators, a filter can match across two columns: type
    // "race" and heat "2" are found by "race2".
    return loweredFilter.IsEmpty() || lower(FilterText(row, columns)).Contains(loweredFilter);
}

bool CStoredRun::PrepareRowForm(CRow& row)
{
    const CByteArray data = Value(row, "data").toByteArray();
    CRaceState run;
    CStream in(data, 0);
    // Empty data is refused before Read is tried. Every cell is written after this point, so a
    // false result leaves the row as it was.
    if (data.count == 0 || !run.Read(in))
        return false;
    SetKeepingType(row, "sorting", CVariant(run.runType.sorting));
    SetKeepingType(row, "trackname", CVariant(run.track));
    SetKeepingType(row, "tracklength", CVariant(run.length));
    SetKeepingType(row, "minlaptime", CVariant(run.minLapTime));
    SetKeepingType(row, "movetopit", CVariant(run.moveToPit));
    return true;
}

CStoredRun::SHeaderWrite CStoredRun::WriteHeader(CRow& row, const CArray<CRunType>& types)
{
    SHeaderWrite result;
    // 1.
    CRaceState run;
    const CByteArray data = Value(row, "data").toByteArray();
    // Empty data is no failure: the run then starts as a new one and gets its header from the row.
    if (data.count != 0)
    {
        CStream in(data, 0);
        if (!run.Read(in))
            return result;
    }
    result.dataRead = true;

    // 2.
    const CString oldName = run.runType.name;
    // Both old values must be taken before step 3 overwrites the heat, or step 4 could not see
    // that it changed.
    const CString oldHeat = run.heat;

    // 3. An unchanged start keeps a restarted run's own start.
    const unsigned long long start = Value(row, "start").toUInt64();
    if (start != run.firstStartTime)
    {
        run.firstStartTime = start;
        run.startTime = start;
    }
    run.stopTime = Value(row, "stop").toUInt64();
    run.group = Text(row, "racinggroup");
    run.name = Text(row, "name");
    run.heat = Text(row, "heat");
    run.track = Text(row, "trackname");
    run.length = Text(row, "tracklength");
    run.minLapTime = Value(row, "minlaptime").toUInt();
    run.moveToPit = Value(row, "movetopit").toUInt();
    run.runType.type = static_cast<int>(Value(row, "runtype").toUInt());

    // 4.
    const CString typeName = Text(row, "type");
    // A changed heat alone also copies the defined type in again, replacing the run type settings
    // stored in the run, including the type number set in step 3. Without a definition of that
    // name the stored settings stay and only the name changes.
    if (!(typeName == oldName) || !(run.heat == oldHeat))
    {
        for (unsigned i = 0; i < types.count; ++i)
            if (types.data[i].name == typeName)
            {
                run.runType = types.data[i];
                // Puts the definition's sorting into the row too, so that the cell agrees with the
                // run written in step 9.
                SetKeepingType(row, "sorting", CVariant(run.runType.sorting));
                // Stays false for a run whose old type name was empty, although the definition is
                // copied then as well.
                result.typeApplied = !oldName.IsEmpty();
                break;
            }
        run.runType.name = typeName;
    }
    else
    {
        // Type and heat are unchanged here, so the sorting edited in the row counts.
        run.runType.sorting = Value(row, "sorting").toInt();
    }
    result.oldName = oldName;
    result.newName = typeName;

    // 5.
    run.ApplyPenalties(true);
    run.SortLapRecords();

    // 6.
    run.runType.acceptPreparedOnly = Value(row, "onlyprepared").toBool();

    // 7. A minutes run keeps its duration.
    const int duration = run.runType.durationType;
    // All three durations end as Laps, with the row's lap count as the default value. For other
    // durations the lapcutter and laps cells are not read.
    if (duration == CRunType::Laps || duration == CRunType::MinutesPlusOneLap ||
        duration == CRunType::MinutesPlusTwoLaps)
    {
        run.runType.durationType = CRunType::Laps;
        run.runType.stopCountingAfterFinnish = Value(row, "lapcutter").toBool();
        run.runType.defaultValue = static_cast<unsigned int>(Value(row, "laps").toInt());
        run.finishLap = 0;
    }

    // 8.
    run.runType.scoringMode = Value(row, "scoring").toInt();

    // 9.
    row["data"] = CVariant(run.toByteArray(0, false));
    return result;
}

CString CStoredRun::LapTimeText(unsigned long long ms)
{
    // Example: 3723045 ms gives 1 hour, 62 % 60 = 2 minutes, 3 seconds and 45 ms, so
    // "01:02:03:045"; 65007 ms gives "01:05:007".
    const unsigned long long hours = ms / 3600000;
    CString text;
    if (hours != 0)
        text = Digits(hours, 2) + CString(":");
    text += Digits(ms / 60000 % 60, 2) + CString(":") + Digits(ms / 1000 % 60, 2) + CString(":") +
            Digits(ms % 1000, 3);
    return text;
}

CString CStoredRun::EscapeHtml(const CString& text)
{
    CString out;
    const int n = text.Length();
    for (int i = 0; i < n; ++i)
    {
        // One pass over the source characters, so the "&" of an entity just written is not escaped
        // again.
        const unsigned int code = text.GetAt(i).Value();
        switch (code)
        {
        case '&':
            out += CString("&amp;");
            break;
        case '<':
            out += CString("&lt;");
            break;
        case '>':
            out += CString("&gt;");
            break;
        case '"':
            out += CString("&quot;");
            break;
        default:
            out += code;
        }
    }
    return out;
}

CString CStoredRun::LapTimesTable(const CArray<unsigned int>& indexes, CRaceState& run, const CString& lapCaption)
{
    CArray<CLapRecord> records;
    const unsigned count = run.GetLapRecords(records);

    // 1.
    CRow header;
    header.Append(CColumn(lapCaption, CString("lap"), CVariant::number, 1));
    std::vector<unsigned> chosen;
    for (unsigned i = 0; i < indexes.count; ++i)
    {
        const unsigned q = indexes.data[i];
        // Indexes past the records are skipped without a column. chosen keeps the accepted ones,
        // so column c + 1 belongs to chosen[c]: with 10 records, the indexes 4, 99, 2 give columns
        // 1 and 2 for records 4 and 2.
        if (q >= count)
            continue;
        CColumn column(records.data[q].GetDisplayName(), CString("competitor_%").Arg(q), CVariant::time, 1);
        column.SetFormat(CString("(mm:ss:zzz)"));
        header.Append(column);
        chosen.push_back(q);
    }

    // 2.
    CRows rows(header);
    std::vector<CRow> lines;
    unsigned most = 0;
    for (size_t c = 0; c < chosen.size(); ++c)
    {
        const CLapRecord& record = records.data[chosen[c]];
        if (record.lap > most)
            most = record.lap;
        // Adds lines up to the highest lap count so far. most never shrinks, so lines[n - 1] below
        // exists for each n up to most.
        while (lines.size() < most)
        {
            CRow line(header);
            line.GetValue(0) = CVariant(static_cast<unsigned int>(lines.size() + 1));
            lines.push_back(line);
        }
        const int at = static_cast<int>(c) + 1;
        for (unsigned n = 1; n <= most; ++n)
        {
            CColumn& cell = lines[n - 1].GetColumn(at);
            if (n > record.laptimes.count)
            {
                cell.value = CVariant(0);
                continue;
            }
            const unsigned long long ms = record.laptimes.data[n - 1];
            CDateTime time;
            time.SetMsTime(ms);
            cell.value = CVariant(time);
            // A best time of 0 marks nothing, otherwise zero laps would be highlighted. Laps that
            // equal the best time are all marked.
            if (record.bestlaptime != 0 && record.bestlaptime == ms)
                cell.SetDisplayText(CString("<b><u>") + LapTimeText(ms) + CString("</u></b>"));
            else if (ms >= 3600000)
                cell.SetDisplayText(LapTimeText(ms));
        }
    }

    // 3.
    for (CRow& line : lines)
        rows.AppendCopy(line);
    return rows.toHtml(header);
}

CStringArray CStoredRun::LapTimesLines(const CArray<unsigned int>& indexes, CRaceState& run)
{
    CArray<CLapRecord> records;
    const unsigned count = run.GetLapRecords(records);
    CStringArray lines;
    for (unsigned i = 0; i < indexes.count; ++i)
    {
        const unsigned q = indexes.data[i];
        if (q >= count)
            continue;
        const CLapRecord& record = records.data[q];
        lines.AddLine(record.GetDisplayName());
        // Runs over the stored times, not the lap count, so a lap without a time gets no line
        // here.
        for (unsigned n = 0; n < record.laptimes.count; ++n)
            lines.AddLine(CString::fromUInt64(n + 1).PadLeft(CChar(' '), 3) + CString(" ") +
                          LapTimeText(record.laptimes.data[n]));
        lines.AddLine(CString());
    }
    return lines;
}

CString CStoredRun::PenaltiesHtml(CRaceState& run, const CArray<CLapRecord>& records)
{
    const unsigned laps = run.GetLapCount();
    CString html;
    for (unsigned i = 0; i < records.count; ++i)
    {
        const CLapRecord& record = records.data[i];
        if (record.penalties.count == 0)
            continue;
        // Name and penalty texts are escaped one by one before the tags are put around them;
        // escaping the joined result would destroy the tags.
        html += CString("<tr><td>") + EscapeHtml(record.competitor.GetDisplayName()) + CString("</td></tr>");
        html += CString("<tr><td><ul>");
        for (unsigned p = 0; p < record.penalties.count; ++p)
            html += CString("<li>") + EscapeHtml(record.penalties.data[p].toString(false, laps)) + CString("</li>");
        html += CString("</ul></td></tr>");
    }
    return html;
}
