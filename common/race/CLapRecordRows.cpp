// The result rows of a run: a lap record as a competitor row and back, and a race state's
// competitor rows and summary row. Built into lw_database: rows sit above the race model.

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"

namespace
{
// An index past the end reads as 0, so a best-time list shorter than the sector list still gives a
// value for each sector.
template <class T> T Entry(const CArray<T>& list, unsigned index)
{
    return index < list.count ? list.data[index] : T(0);
}

CVariant Number64(unsigned long long value)
{
    return CVariant(value);
}

// Column names count from 1 while the lists count from 0: "sector_" with 1 is the column of list
// entry 0.
CString Numbered(const char* word, unsigned n)
{
    return CString(word) + CString::fromUInt(n);
}

// Appends a column of that name and value, as CRow::operator[] does for a name not yet there.
void Put(CRow& row, const CString& name, const CVariant& value)
{
    // A slot that the row's growth already filled is taken as it is.
    CColumn& column = row.count < row.capacity ? row.data[row.count++] : row.ElementAt(row.count);
    column.name = name;
    column.value = value;
}

void Put(CRow& row, const char* name, const CVariant& value)
{
    Put(row, CString(name), value);
}

// Pads the list with zeros until index exists: with one entry and index 3, three zeros are
// appended and the fourth entry is returned. The reference holds only until the list grows again.
template <class T> T& EntryExtended(CArray<T>& list, unsigned index)
{
    while (list.count <= index)
        list.Append(T(0), 1);
    return list.data[index];
}
} // namespace

CRow CLapRecord::toRow() const
{
    // With no run bests given, no cell turns dark magenta: the colouring below ignores a lap time
    // of 0 and a sector best of 0.
    return toRow(0, CArray<unsigned long long>());
}

CRow CLapRecord::toRow(unsigned long long bestLapTime, const CArray<unsigned long long>& bestSectors) const
{
    const CDriver& c = competitor;
    // Every name comes once: each column is appended, not looked up among those before it.
    CRow row;
    // Room for the 40 single columns, theoreticalbest included, and four for each sector: 52 with
    // three sectors. Should more columns be added, Put still appends them by growing the row.
    row.Grow(40 + 4 * sectors.count);
    // Goes out one lower than it is held, with 0 kept at 0 so that the unsigned value doesn't
    // wrap. Both 0 and 1 therefore give 0, and fromRow leaves ruid alone.
    Put(row, "ruid", CVariant(ruid ? ruid - 1 : 0u));
    Put(row, "datasource", CVariant(c.datasource));
    Put(row, "uid", CVariant(c.uid));
    Put(row, "regid", CVariant(c.regid));
    Put(row, "transponder_1", CVariant(c.transponder_1));
    Put(row, "transponder_2", CVariant(c.transponder_2));
    Put(row, "idcard", CVariant(c.idcard));
    Put(row, "number", CVariant(c.number));
    Put(row, "firstname", CVariant(c.firstname));
    Put(row, "surname", CVariant(c.surname));
    Put(row, "email", CVariant(c.email));
    // The trim removes the space left over when either name is empty.
    Put(row, "name_fs", CVariant((c.firstname + CString(" ") + c.surname).Trim()));
    Put(row, "name_sf", CVariant((c.surname + CString(" ") + c.firstname).Trim()));
    Put(row, "nationality", CVariant(c.nationality));
    Put(row, "club", CVariant(c.club));
    Put(row, "team", CVariant(c.team));
    Put(row, "chassis", CVariant(c.chassis));
    Put(row, "engine", CVariant(c.engine));
    Put(row, "class", CVariant(c.classname));
    Put(row, "racinggroup", CVariant(c.racinggroup));
    Put(row, "pos", CVariant(pos));
    Put(row, "grid", CVariant(grid));
    Put(row, "lap", CVariant(lap));
    Put(row, "laptime", Number64(laptime));
    Put(row, "diff", CVariant(diff));
    Put(row, "gap", CVariant(gap));
    Put(row, "bestlap", CVariant(bestlap));
    Put(row, "bestlaptime", Number64(bestlaptime));
    Put(row, "secondbestlaptime", Number64(secondbestlaptime));
    // One colour carries two flags: dark red is off the track whatever inPit says, red is in the
    // pit, white is on the track outside it. fromRow decodes exactly these colours, so a change
    // here must be made there too.
    CColors::Color pit = CColors::darkRed;
    if (onTrack)
        pit = inPit ? CColors::red : CColors::white;
    Put(row, "pit", CVariant(pit));
    Put(row, "timepenalty", CVariant(timepenalty));
    Put(row, "gridpenalty", CVariant(gridpenalty));
    // Time since the start reference, taken at the finish once the record has finished. The times
    // are unsigned, so a reference later than the ranked time must give "0" instead of wrapping:
    // 65000 against 5000 gives "60000", 5000 against 7000 gives "0". Time penalties are not added.
    const unsigned long long ranked = RankedTime();
    Put(row, "time", CVariant(ranked < startReference ? CString("0") : CString::fromUInt64(ranked - startReference)));
    Put(row, "timeline", CVariant(timeline));
    Put(row, "location", CVariant(location));
    Put(row, "flag", CVariant(flag));
    for (unsigned i = 0; i < sectors.count; ++i)
    {
        const unsigned n = i + 1;
        Put(row, Numbered("sector_", n), Number64(sectors.data[i]));
        Put(row, Numbered("bsector_", n), Number64(Entry(bestsectors, i)));
        Put(row, Numbered("bsectorlap_", n), CVariant(Entry(bestsectorlap, i)));
        Put(row, Numbered("sbsector_", n), Number64(Entry(secondbestsectors, i)));
    }
    Put(row, "average", CVariant(AverageOfLapTimes()));
    Put(row, "speed", CVariant(speed));
    Put(row, "tspeed", CVariant(tspeed));
    // Left out when 0, so a reader can't count on this column being there.
    if (theoreticalbest != 0)
        Put(row, "theoreticalbest", Number64(theoreticalbest));

    // Cell colours: the run's best in dark magenta, the record's own best in dark green, a
    // sector driven on this lap but not the best in dark grey.
    if (laptime != 0)
    {
        // The run's best is tested first, so a lap that is both the run's best and the record's
        // own best turns magenta.
        if (laptime == bestLapTime)
            row.GetColumn(CString("laptime")).SetColor(CColors::darkMagenta);
        else if (bestlap == lap)
            row.GetColumn(CString("laptime")).SetColor(CColors::darkGreen);
    }
    for (unsigned i = 0; i < sectors.count; ++i)
    {
        const unsigned n = i + 1;
        CColumn& cell = row.GetColumn(Numbered("sector_", n));
        const unsigned long long runBest = Entry(bestSectors, i);
        if (sectors.data[i] == runBest && runBest != 0)
            cell.SetColor(CColors::darkMagenta);
        else if (location == 0)
            cell.SetColor(Entry(bestsectorlap, i) == lap - 1 ? CColors::darkGreen : CColors::darkGray);
        else if (location == n)
            cell.SetColor(Entry(bestsectorlap, i) == lap ? CColors::darkGreen : CColors::darkGray);
    }
    return row;
}

// The row isn't const because looking up a name it lacks appends that column, so reading can widen
// the caller's row. Fields without a column here keep what the record held before.
void CLapRecord::fromRow(CRow& row)
{
    CDriver& c = competitor;
    auto text = [&row](const char* name) { return row[name].toString(CString()); };
    c.datasource = unsigned(row["datasource"].toInt());
    c.uid = text("uid");
    c.regid = text("regid");
    c.transponder_1 = text("transponder_1");
    c.transponder_2 = text("transponder_2");
    c.idcard = text("idcard");
    c.number = text("number");
    c.firstname = text("firstname");
    c.surname = text("surname");
    c.email = text("email");
    c.nationality = text("nationality");
    c.chassis = text("chassis");
    c.engine = text("engine");
    c.classname = text("class");
    c.racinggroup = text("racinggroup");
    c.club = text("club");
    c.team = text("team");

    pos = row["pos"].toUInt();
    grid = row["grid"].toUInt();
    lap = row["lap"].toUInt();
    laptime = row["laptime"].toUInt64();
    diff = row["diff"].toUInt();
    gap = row["gap"].toUInt();
    bestlap = row["bestlap"].toUInt();
    bestlaptime = row["bestlaptime"].toUInt64();
    secondbestlaptime = row["secondbestlaptime"].toUInt64();
    timepenalty = row["timepenalty"].toUInt();
    gridpenalty = row["gridpenalty"].toUInt();

    // A reference into the row, used up before the next lookup, which may append a column and move
    // the others.
    const CVariant& pit = row["pit"];
    inPit = pit == CVariant(CColors::red);
    onTrack = inPit || pit == CVariant(CColors::white);

    // The column already holds time since the start, so the reference must become 0: a record at
    // 65000 with reference 5000 comes back as 60000 and 0, and the difference is unchanged.
    time = row["time"].toUInt64();
    startReference = 0;
    timeline = row["timeline"].toUInt();
    location = unsigned(row["location"].toInt());
    flag = row["flag"].toInt();

    // The number of sectors comes from this record, not from the row: the caller must size sectors
    // first, and with an empty list no sector column is read. The three lists of bests grow to
    // match.
    const unsigned sectorCount = sectors.count;
    for (unsigned n = 1; n <= sectorCount; ++n)
    {
        const unsigned i = n - 1;
        EntryExtended(sectors, i) = row[Numbered("sector_", n)].toUInt64();
        EntryExtended(bestsectors, i) = row[Numbered("bsector_", n)].toUInt64();
        EntryExtended(bestsectorlap, i) = row[Numbered("bsectorlap_", n)].toUInt();
        EntryExtended(secondbestsectors, i) = row[Numbered("sbsector_", n)].toUInt64();
    }

    speed = row["speed"].toDouble();
    tspeed = row["tspeed"].toDouble();
    theoreticalbest = row["theoreticalbest"].toUInt64();
    // The average column is not read back; the value is worked out again, once the fields above
    // are in place.
    ComputeAverage();
}

// A since of 0 gives every record. Otherwise only records stamped later come back: with 1000, a
// record stamped 1000 is skipped and one stamped 1001 is included.
CRows CRaceState::toRows(unsigned long long since)
{
    SHold hold(*this, "toRows");
    CRows rows;
    for (unsigned i = 0; i < lapRecords.Count(); ++i)
    {
        const CLapRecord& record = Records()[i];
        if (since != 0 && record.timestamp <= since)
            continue;
        rows.Append(record.toRow());
    }
    return rows;
}

// Besides its readable columns, the row carries the state's own stream form in "data". Both are
// taken under one hold, so that they describe the same moment.
CRow CRaceState::toSummaryRow()
{
    CLogger logger("toSummaryRow");
    SHold hold(*this, "toSummaryRow");
    CByteArray data;
    CStream stream(&data, 0);
    Write(stream, 0, false);
    logger.Log(CString("Length of data = ") + CString::fromUInt(data.count));

    CRow row;
    row["name"] = CVariant(name);
    row["type"] = CVariant(runType.name);
    row["runtype"] = CVariant(runType.type);
    row["laps"] = CVariant(GetLapCount());
    row["sorting"] = CVariant(runType.sorting);
    row["scoring"] = CVariant(runType.scoringMode);
    row["lapcutter"] = CVariant(runType.stopCountingAfterFinnish ? 1 : 0);
    row["onlyprepared"] = CVariant(runType.acceptPreparedOnly ? 1 : 0);
    row["heat"] = CVariant(heat);
    row["racinggroup"] = CVariant(group);
    row["start"] = CVariant(firstStartTime);
    row["stop"] = CVariant(stopTime);
    row["trackname"] = CVariant(track);
    row["tracklength"] = CVariant(length);
    row["minlaptime"] = CVariant(minLapTime);
    row["movetopit"] = CVariant(moveToPit);
    row["data"] = CVariant(data);
    return row;
}
