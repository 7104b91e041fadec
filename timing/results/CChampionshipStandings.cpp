/*
 * Turns stored event runs into two results tables, one of competitors over a championship and one
 * of constructors over the events flagged for them. Both ways decode the runs, keep the records of
 * the wanted class, score each record through CRunType and hand the unsorted rows to rankRows,
 * which orders and numbers them. A copy of each final sorted by best lap supplies the best-lap
 * rank that the final's scoring takes. Columns are appended while the events are read, so a row
 * may be built from them only once the last column is in place.
 */
#include "timing/results/CChampionshipStandings.h"

#include "common/base/CAvlTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/base/QuickSort.h"
#include "common/database/CColumn.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/race/SChampCompetitorRow.h"
#include "common/race/SChampionshipRow.h"

#include <algorithm>
#include <vector>

namespace
{
// Unscoped, so that the values convert to the int alignment that column() takes.
enum Alignment
{
    Left = 0,
    Centred = 2,
    Automatic = 3
};

// The default behind both translate members: without a translator set, captions appear as written
// in the code.
CString same(const char* text)
{
    return CString(text);
}

CColumn column(const CString& caption, const char* name, CVariant::VariantType type, int alignment,
               bool hidden = false)
{
    CColumn c(caption, CString(name), type, alignment);
    c.SetHidden(hidden);
    return c;
}

// Callers test for empty bytes first, so that an event without a stored run is not taken for one
// whose run fails to read.
bool readRun(const CByteArray& bytes, CRaceState& run)
{
    CStream in(bytes, 0);
    return run.Read(in);
}

// The final re-sorted by best lap, time penalties counted: its positions are best-lap ranks.
void makeBestLapOrder(const CRaceState& final, CRaceState& bestLapOrder)
{
    // Works on a full copy, so the final keeps its own order and positions. The sort comes last
    // because it has to see the sorting code and the penalties set before it.
    bestLapOrder = final;
    bestLapOrder.runType.sorting = CRunType::BestLap;
    bestLapOrder.ApplyPenalties(true);
    bestLapOrder.SortLapRecords();
}

// One result as the drop rule sees it; ordered like SChampCompetitorRow, by final points alone.
struct SDropEntry
{
    std::int32_t finalPoints = 0;
    int flag = 0;
    std::int32_t gridBonus = 0;
    std::int32_t bestLapBonus = 0;

    // The flag and the bonuses take no part in the comparisons: two results with equal points
    // count as equal even when one of them is a disqualification.
    bool operator<(const SDropEntry& other) const { return finalPoints < other.finalPoints; }
    bool operator>(const SDropEntry& other) const { return finalPoints > other.finalPoints; }
    bool operator!=(const SDropEntry& other) const { return finalPoints != other.finalPoints; }
};

// The scoring treats a record without position or competitor as one who was not there.
bool isAbsent(const CLapRecord& record)
{
    return record.pos == 0 || !record.competitor.HasData();
}

// Keys are case-folded: the map orders without case but matches letter for letter.
// Database competitors are one competitor per number and class (a championship may span
// classes that reuse numbers); others are matched by name and shown without number.
CString competitorKey(CLapRecord& record)
{
    // The tab keeps number and class apart. Without it, number 1 in class "2B" and number 12 in
    // class "B" would both give "12B" and be merged into one competitor.
    if (record.competitor.datasource == 1)
        return (record.competitor.number + CString("\t") + record.competitor.classname).Folded();
    // This changes the caller's record, not just the key, so the key has to be made before the
    // record is copied into the standings.
    record.competitor.number = CString();
    return record.competitor.GetName(true).Folded();
}

// Each mark brings its own leading space and an unlisted flag gives an empty string, so the result
// can be appended to a cell without a test.
const char* statusMark(int flag)
{
    switch (flag)
    {
    case CEvent::FlagBlack:
        return " (dq)";
    case CEvent::DidNotStart:
        return " (dns)";
    case CEvent::DidNotQualify:
        return " (dnq)";
    case CEvent::DidNotFinish:
        return " (dnf)";
    case CEvent::FlagBlackRemovable:
        return " (dqr)";
    default:
        return "";
    }
}

void setValue(CRow& row, const char* name, const CVariant& value)
{
    AssignConverted(row[name], value);
}

// Best first; tied rows keep the order they came in. Then a row equal to the one before shares
// its position, any other gets its row number.
void rankRows(std::vector<CRow>& rows, const CString& sortColumn, bool ascending, CRows& out)
{
    // Both comparisons are strict, as std::stable_sort requires: equal values must compare false
    // in both directions. The sort column must exist in each row, since its index is used
    // unchecked.
    std::stable_sort(rows.begin(), rows.end(), [&](const CRow& a, const CRow& b) {
        const long long x = a.GetValue(a.IndexOf(sortColumn)).toInt64();
        const long long y = b.GetValue(b.IndexOf(sortColumn)).toInt64();
        return ascending ? x < y : x > y;
    });
    long long previous = 0;
    unsigned previousPos = 1;
    for (unsigned i = 0; i < rows.size(); ++i)
    {
        CRow& row = rows[i];
        const long long value = row[sortColumn].toInt64();
        // Totals of 50, 40, 40 and 30 get positions 1, 2, 2 and 4. Carrying previousPos forward
        // lets a third or fourth tied row share the same position too.
        const unsigned pos = (i > 0 && value == previous) ? previousPos : i + 1;
        setValue(row, "pos", CVariant(pos));
        previous = value;
        previousPos = pos;
        out.Append(row);
    }
}
} // namespace

// An empty class takes in every competitor. The model is the number of results to drop per
// competitor, with 0 for none.
SChampionshipSettings SChampionshipSettings::fromRow(CRow& row)
{
    SChampionshipSettings s;
    s.name = row["name"].toString();
    s.className = row["class"].toString();
    s.acceptAll = row["acceptall"].toBool();
    s.nonQualified = row["nonqualified"].toBool();
    s.scoring = row["scoring"].toUInt();
    s.model = row["model"].toUInt();
    return s;
}

CChampionshipStandings::CChampionshipStandings() : translate(&same) {}

// Rebuilds columns, title, sort column and rows from scratch, so it can be called again with other
// settings. It works in stages: decode the events, collect each competitor's records per event,
// then score, drop and rank.
void CChampionshipStandings::Compute(const SChampionshipSettings& settings, const CArray<CRow>& eventRows)
{
    // Only the scoring mode is set, as this run type serves just as the points calculator and
    // never describes a run.
    CRunType runType;
    runType.scoringMode = int(settings.scoring);
    lowScoreBetter = runType.IsLowScoreBetter();

    columns = CRow();
    columns.Append(column(translate("Pos"), "pos", CVariant::number, Automatic));
    columns.Append(column(translate("Number"), "number", CVariant::string, Centred));
    columns.Append(column(translate("First name"), "firstname", CVariant::string, Automatic));
    columns.Append(column(translate("Surname"), "surname", CVariant::string, Automatic));
    columns.Append(column(translate("eMail"), "email", CVariant::string, Automatic, true));
    columns.Append(column(translate("Nationality"), "nationality", CVariant::nationality, Centred, true));
    columns.Append(column(translate("Class"), "class", CVariant::string, Left, true));
    columns.Append(column(translate("Club"), "club", CVariant::string, Automatic, true));
    columns.Append(column(translate("Team"), "team", CVariant::string, Automatic, true));
    columns.Append(column(translate("Chassis"), "chassis", CVariant::string, Automatic, true));
    columns.Append(column(translate("Engine"), "engine", CVariant::string, Automatic, true));

    // Sized once: growing copies every race state through its stream form.
    std::vector<CRow> used;
    // Events with neither run stored get no column and do not count as results, so the drop rule
    // and the "Best" caption work with the number of events held, not the number planned.
    for (unsigned i = 0; i < eventRows.count; ++i)
    {
        CRow row = eventRows[i];
        if (row["qualify"].toByteArray().count != 0 || row["final"].toByteArray().count != 0)
            used.push_back(row);
    }
    CArray<SChampionshipRow> events;
    // With no event to show, size() - 1 would wrap round to the largest unsigned value.
    if (!used.empty())
        events.ElementAt(unsigned(used.size()) - 1);
    for (unsigned i = 0; i < used.size(); ++i)
    {
        CRow& row = used[i];
        const CByteArray qualify = row["qualify"].toByteArray();
        const CByteArray final = row["final"].toByteArray();
        SChampionshipRow& event = events[i];
        event.name = row["name"].toString();
        if (qualify.count != 0)
            readRun(qualify, event.qualify);
        if (final.count != 0)
        {
            // The final is read into a local first, so one that does not read leaves the event's
            // final and best-lap order as they were created. The event keeps its column either
            // way.
            CRaceState read;
            if (readRun(final, read))
            {
                event.final = read;
                makeBestLapOrder(read, event.bestLapOrder);
            }
        }
        event.grid = row["grid"].toBool();
    }

    // Maps a competitor's key to one entry per event, with the same index k as in events. This is
    // what joins a competitor's runs across the championship.
    CAvlTree<CString, CArray<SChampCompetitorRow> > competitors;
    const unsigned eventCount = events.count;
    for (unsigned k = 0; k < eventCount; ++k)
    {
        SChampionshipRow& event = events[k];
        // Named by index rather than by event name, so two events with the same name still have
        // separate cells. The cells are filled further down under the same "race_" name.
        CColumn race(event.name, CString("race_%").Arg(k), CVariant::string, Centred);
        columns.Append(race);
        // The order matters: the pass number decides below which part of the entry a record goes
        // into and which count is set.
        CRaceState* runs[3] = {&event.qualify, &event.final, &event.bestLapOrder};
        for (int pass = 0; pass < 3; ++pass)
        {
            CArray<CLapRecord> records;
            runs[pass]->GetLapRecords(records);
            unsigned taken = 0;
            for (unsigned i = 0; i < records.count; ++i)
            {
                CLapRecord& record = records[i];
                if (!settings.className.IsEmpty() && record.competitor.classname != settings.className &&
                    !settings.acceptAll)
                    continue;
                // Positions are counted anew among the accepted records: if the class holds places
                // 2, 5 and 6 of a mixed run, they become 1, 2 and 3. In the third pass this gives
                // the best-lap rank within the class.
                record.pos = ++taken;
                CArray<SChampCompetitorRow>& entries = competitors[competitorKey(record)];
                // Sized for all events at the first sighting, so that a competitor who missed some
                // still has an entry for each of them when the points are added up.
                if (entries.count < eventCount)
                    entries.ElementAt(eventCount - 1);
                SChampCompetitorRow& entry = entries[k];
                (pass == 0 ? entry.qualify : pass == 1 ? entry.final : entry.bestLapOrder) = record;
            }
            if (pass == 0)
                event.qualifyCount = int(taken);
            else if (pass == 1)
                event.finalCount = int(taken);
        }
    }

    // The extra column appears only if something is left after the drop. With model 1 and five
    // events it reads "4 Best"; with model 1 and a single event there is only the total.
    const bool withBest = (settings.model == 1 && eventCount > 1) || (settings.model == 2 && eventCount > 2);
    columns.Append(column(translate("Total"), "total", CVariant::number, Centred));
    if (withBest)
    {
        const CString caption = translate("%1 Best");
        CColumn best(caption, CString("final"), CVariant::number, Centred);
        best.SetCaption(caption.Replace(CString("%1"), CString("%").Arg(eventCount - settings.model)));
        columns.Append(best);
    }
    // Ranking has to follow the total after the drop where that column exists, otherwise the plain
    // total.
    sortColumn = CString(withBest ? "final" : "total");
    // A part that is not set leaves no separator behind.
    title = settings.name;
    if (!settings.className.IsEmpty())
        title.AppendSeparator(CString(" / ")) += settings.className;

    CArray<CString> keys;
    competitors.GetKeys(keys);
    std::vector<CRow> table;
    table.reserve(keys.count);
    for (unsigned c = 0; c < keys.count; ++c)
    {
        // The key comes from this same map, so Find has an entry to return. The reference lets the
        // points be stored in the entries, where the drop rule reads them.
        CArray<SChampCompetitorRow>& entries = *competitors.Find(keys[c]);
        CRow row(columns);
        long long total = 0;
        for (unsigned k = 0; k < eventCount; ++k)
        {
            SChampCompetitorRow& e = entries[k];
            const SChampionshipRow& event = events[k];
            int grid = 0, best = 0;
            // Under a high-score model a missing run earns nothing; under a low-score model
            // its fallback place is the penalty.
            e.qualifyPoints = (!lowScoreBetter && isAbsent(e.qualify))
                                  ? 0
                                  : runType.GetScoreForPosition(CRunType::Qualify, e.qualify, 0, event.qualifyCount,
                                                                event.qualifyCount, settings.nonQualified, false,
                                                                false, grid, best);
            // The qualifying call was given the same two variables. They are cleared so that the
            // bonuses kept below belong to the final alone.
            grid = best = 0;
            if (!lowScoreBetter && isAbsent(e.final))
            {
                // An absence is marked as not started unless the record already carries a flag, so
                // that a disqualification, for one, keeps its own mark and its effect on the drop.
                e.finalPoints = 0;
                if (e.final.flag == 0)
                    e.final.flag = CEvent::DidNotStart;
            }
            else
                e.finalPoints = runType.GetScoreForPosition(CRunType::Final, e.final, int(e.bestLapOrder.pos),
                                                            event.finalCount, event.finalCount,
                                                            settings.nonQualified, false, event.grid, grid, best);
            e.gridBonus = grid;
            e.bestLapBonus = best;

            // The final's details come before the qualifying's. The row is overwritten event by
            // event, so what is shown is taken from the latest event in which the competitor has
            // data, for example after a change of team.
            CDriver who = e.final.competitor;
            if (who.IsEmpty())
                who = e.qualify.competitor;
            if (who.HasData())
            {
                setValue(row, "number", CVariant(who.number));
                setValue(row, "firstname", CVariant(who.firstname));
                setValue(row, "surname", CVariant(who.surname));
                setValue(row, "email", CVariant(who.email));
                setValue(row, "nationality", CVariant(who.nationality));
                setValue(row, "class", CVariant(who.classname));
                setValue(row, "club", CVariant(who.club));
                setValue(row, "team", CVariant(who.team));
                setValue(row, "chassis", CVariant(who.chassis));
                setValue(row, "engine", CVariant(who.engine));
            }

            // The final's points already include the bonuses, which are taken out here only to be
            // shown apart. With 5 qualifying points and 25 for the final, of which 1 for grid and
            // 2 for best lap, the cell reads "Q5+22+G1+B2" and the total grows by 30.
            CString cell;
            if (e.qualifyPoints != 0)
                cell += CString("Q%+").Arg(e.qualifyPoints);
            cell += CString("%").Arg(e.finalPoints - e.gridBonus - e.bestLapBonus);
            if (e.gridBonus != 0)
                cell += CString("+G%").Arg(e.gridBonus);
            if (e.bestLapBonus != 0)
                cell += CString("+B%").Arg(e.bestLapBonus);
            cell += CString(statusMark(e.final.flag));
            row[CString("race_%").Arg(k)] = CVariant(cell);
            total += e.qualifyPoints + e.finalPoints;
        }

        long long dropped = 0;
        // Only points from finals can be dropped; qualifying points stay in the total. A missed
        // event is an entry like the others, so it can be the result that is dropped.
        if (settings.model != 0)
        {
            // What the drop reads of each result, sorted exactly as the results themselves
            // would be, without copying their records.
            CArray<SDropEntry> sorted;
            for (unsigned k = 0; k < entries.count; ++k)
                sorted.Append(SDropEntry{entries[k].finalPoints, entries[k].final.flag, entries[k].gridBonus,
                                         entries[k].bestLapBonus},
                              1);
            if (sorted.count > 0)
                QuickSort(sorted, 0, int(sorted.count) - 1);
            // The loop below takes results from the end, so the worst must stand last: the highest
            // points under a low-score model, the lowest under a high-score one.
            if (!lowScoreBetter)
                sorted.Reverse();
            const unsigned n = sorted.count;
            const unsigned d = settings.model;
            if (n > d)
            {
                // A disqualification cannot be dropped: it is passed over and uses up one of the
                // kept places. Take finals of 25, 20, 18, 15 and a disqualified 0 with one drop:
                // keep starts at 4, the 0 lowers it to 3, then 15 is dropped and three entries
                // remain. The total of 78 becomes 63. Without the disqualification flag the 0
                // itself would be dropped and 78 would stand.
                unsigned keep = n - d;
                do
                {
                    const SDropEntry& last = sorted[sorted.count - 1];
                    if (last.flag == CEvent::FlagBlack)
                        --keep;
                    else
                    {
                        dropped += last.finalPoints;
                        // A dropped result keeps its bonuses.
                        if (settings.scoring == CRunType::IameSeries)
                            dropped -= last.gridBonus + last.bestLapBonus;
                    }
                    // Shortens the list from the end. It must follow the reads through last, which
                    // refers to the element being removed.
                    --sorted.count;
                } while (keep > 0 && keep < sorted.count);
            }
        }
        if (withBest)
            row["final"] = CVariant(total - dropped);
        row["total"] = CVariant(total);
        table.push_back(row);
    }

    // The rows are given their columns only now, when the event, total and best columns have all
    // been added.
    rows = CRows(columns);
    rankRows(table, sortColumn, lowScoreBetter, rows);
}

CConstructorsPoints::CConstructorsPoints() : translate(&same) {}

// Returns false only when stored bytes do not read; a run that is not stored leaves its state
// untouched and still counts as success. The caller therefore has to pass in fresh states, or
// records of an earlier event would be scored again.
bool CConstructorsPoints::LoadEventRuns(const CString& className, CRow& event, bool withQualify, CRaceState& qualify,
                                        CRaceState& final, CRaceState& bestLapOrder)
{
    const CByteArray qualifyBytes = event["qualify"].toByteArray();
    const CByteArray finalBytes = event["final"].toByteArray();
    if (withQualify && qualifyBytes.count != 0)
    {
        if (!readRun(qualifyBytes, qualify))
            return false;
        if (!className.IsEmpty())
            qualify.SetLapRecords(qualify.GetLapRecords(className));
    }
    if (finalBytes.count != 0)
    {
        if (!readRun(finalBytes, final))
            return false;
        if (!className.IsEmpty())
            final.SetLapRecords(final.GetLapRecords(className));
        // Made after the class filter, so that the best-lap ranks are counted among the records of
        // that class only.
        makeBestLapOrder(final, bestLapOrder);
    }
    return true;
}

// Adds up points per constructor and date over all given championships. Each championship supplies
// the class filter and the non-qualified rule for its own events.
void CConstructorsPoints::Compute(const SConstructorSettings& settings, const CArray<CRow>& championships,
                                  const CArray<CRow>& events)
{
    columns = CRow();
    rows = CRows();
    title = translate("Constructors results");
    // A negative scoring mode means nothing to compute: the table stays empty, with only its title
    // set.
    if (settings.scoringMode < 0)
        return;
    CRunType runType;
    runType.scoringMode = settings.scoringMode;
    columns.Append(column(translate("Pos"), "pos", CVariant::number, Automatic));
    columns.Append(column(settings.constructorCaption, "constructor", CVariant::string, Automatic));

    CStringArray dates;
    // By the lower-case name; the name as first met is shown.
    CAvlTree<CString, CArray<long long> > points;
    CAvlTree<CString, CString> shownNames;
    for (unsigned c = 0; c < championships.count; ++c)
    {
        CRow championship = championships[c];
        const CString className = championship["class"].toString();
        const bool nonQualified = championship["nonqualified"].toBool();
        const CString uid = championship["uid"].toString();
        for (unsigned e = 0; e < events.count; ++e)
        {
            CRow event = events[e];
            if (event["championship_uid"].toString() != uid || !event["constructors"].toBool())
                continue;
            CRaceState qualify, final, bestLapOrder;
            // Loaded before the date column is looked up, so an event that does not read adds no
            // column.
            if (!LoadEventRuns(className, event, settings.withQualify, qualify, final, bestLapOrder))
                continue;
            const CString date = event["date"].toString();
            // Events on the same date share a column, even across championships: if a constructor
            // scores 20 in one class and 15 in another on one day, the cell shows 35.
            unsigned dateColumn = 0;
            while (dateColumn < dates.count && dates[dateColumn] != date)
                ++dateColumn;
            if (dateColumn == dates.count)
            {
                columns.Append(column(date, "", CVariant::number, Automatic));
                columns.GetColumn(int(columns.count) - 1).SetName(CString("score_%").Arg(dateColumn));
                dates.Append(date, 1);
            }
            const bool grid = event["grid"].toBool();
            // Starts afresh for each event, so the limit on counted records applies per event and
            // not per date.
            CAvlTree<CString, unsigned> counted;
            CArray<CLapRecord> records;
            final.GetLapRecords(records);
            const int qualifyCount = int(qualify.GetLapRecordCount());
            const int finalCount = int(records.count);
            for (unsigned i = 0; i < records.count; ++i)
            {
                CLapRecord& record = records[i];
                const CString name = record.competitor.GetConstructor(settings.field);
                if (name.IsEmpty())
                    continue;
                const CString constructor = name.Folded();
                if (!shownNames.Find(constructor))
                    shownNames.Add(constructor, name);
                unsigned& count = counted[constructor];
                // Records are taken in the order of the final, so the best placed ones count. With
                // a limit of 2, a constructor's cars in places 1, 4 and 7 score for 1 and 4. With
                // a limit of 0 no points entry is created and the constructor gets no row.
                if (count >= settings.rowsPerEvent)
                    continue;
                ++count;
                // The same competitor's records in the other orders; an id of 0 names nobody.
                const int id = record.competitor.GetId();
                CLapRecord best = id != 0 ? bestLapOrder.FindLapRecord(id) : CLapRecord();
                int gridPoints = 0, bestPoints = 0;
                int qualifyPoints = 0;
                // A competitor without a usable qualifying record gets 0 qualifying points here
                // under any scoring mode, unlike in the championship standings, where a low-score
                // model still scores the absence.
                if (settings.withQualify && id != 0)
                {
                    CLapRecord own = qualify.FindLapRecord(id);
                    if (!isAbsent(own))
                        qualifyPoints = runType.GetScoreForPosition(CRunType::Qualify, own, 0, qualifyCount,
                                                                    qualifyCount, nonQualified, true, false,
                                                                    gridPoints, bestPoints);
                }
                const int finalPoints = runType.GetScoreForPosition(CRunType::Final, record, int(best.pos), finalCount,
                                                                    finalCount, nonQualified, true, grid, gridPoints,
                                                                    bestPoints);
                points[constructor].ElementAt(dateColumn) += qualifyPoints + finalPoints;
            }
        }
    }
    columns.Append(column(translate("Total"), "total", CVariant::number, Automatic));

    CArray<CString> names;
    points.GetKeys(names);
    std::vector<CRow> table;
    for (unsigned n = 0; n < names.count; ++n)
    {
        CArray<long long>& scores = *points.Find(names[n]);
        CRow row(columns);
        // Each constructor with points had its shown name stored before the points were added, so
        // this Find succeeds.
        row["constructor"] = CVariant(*shownNames.Find(names[n]));
        unsigned long long total = 0;
        for (unsigned k = 0; k < dates.count; ++k)
        {
            // A constructor's scores reach only as far as the last date on which it scored; later
            // dates count as 0.
            const long long value = k < scores.count ? scores[k] : 0;
            row[CString("score_%").Arg(k)] = CVariant((unsigned long long)value);
            total += (unsigned long long)value;
        }
        row["total"] = CVariant(total);
        table.push_back(row);
    }
    rows = CRows(columns);
    rankRows(table, CString("total"), false, rows);
}
