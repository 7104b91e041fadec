// The competitor behind a passing, taken from the participant tables, and the rental cars'
// usage counters.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/database/CDatabases.h"
#include "common/database/CTransponderIndex.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CLapRecord.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CLogView.h"
#include "ui_CApplication.h"

namespace
{
const unsigned kTimingLine = 7;
// Milliseconds, so 5 minutes. A lap of exactly this length is still counted, a longer one is not.
const unsigned long long kLongestCountedLap = 300000;

// The cell of a column found once per table, as the number or text it holds; nothing for a
// column the row does not have.
const CVariant* Cell(const CRow& row, int index)
{
    // An index of -1 from ColumnIndex gives null here, so callers can pass on a missing column
    // without a check. The pointer leads into the row and holds only as long as the row does.
    return index >= 0 && static_cast<unsigned>(index) < row.GetCount() ? &row.GetValue(index) : nullptr;
}

unsigned long long TransponderOf(const CVariant* cell)
{
    return CTransponderIndex::Parse(cell);
}

CString TextOf(const CVariant* cell)
{
    return cell ? cell->toString() : CString();
}

// The row's column index, looked up by name on the table's first row.
int ColumnIndex(const CRows& rows, const char* name)
{
    // The first row speaks for the whole table, which saves a name lookup per row but requires
    // that the rows share one column order. An empty table gives -1.
    return rows.count != 0 ? rows.data[0].IndexOf(CString(name)) : -1;
}

// The index of the first row whose "uid" holds the number; -1 when none.
int FindByUid(CTableEditor* table, unsigned long long uid)
{
    CRows& rows = table->GetRowsRef();
    const int column = ColumnIndex(rows, "uid");
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const CVariant* cell = Cell(rows.data[i], column);
        // The HasValue check keeps an empty cell from being taken for uid 0.
        if (cell && cell->HasValue() && cell->toString().toUInt64() == uid)
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

// Returns the index of one of the four participant tables, brought up to date with its rows.
// Callers fetch it here for each search instead of keeping it, because a change of the rows
// outdates it.
CTransponderIndex& CApplication::transponderIndex(CTableEditor* table)
{
    CTableEditor* const tables[] = {ui->fixed, ui->competitors, ui->transponders, ui->fixedCounters};
    unsigned which = 0;
    // The position in the array is also the slot of the index and of its watched flag. The search
    // stops at 3, so a table that is none of the first three gets the slot of fixedCounters.
    while (which < 3 && tables[which] != table)
        ++which;
    CTransponderIndex& index = transponderIndexes[which];
    if (!transponderIndexWatched[which])
    {
        // Every change of the editor's rows renews the numbers.
        transponderIndexWatched[which] = true;
        QAbstractItemModel* model = &table->GetModel();
        // The lambda holds a reference to the slot, so the indexes must stay at their address as
        // long as the connections live. The watched flag keeps the signals from being connected
        // twice.
        const auto renew = [&index] { index.Invalidate(); };
        connect(model, &QAbstractItemModel::modelReset, this, renew);
        connect(model, &QAbstractItemModel::rowsInserted, this, renew);
        connect(model, &QAbstractItemModel::rowsRemoved, this, renew);
        connect(model, &QAbstractItemModel::rowsMoved, this, renew);
        connect(model, &QAbstractItemModel::dataChanged, this, renew);
        connect(model, &QAbstractItemModel::layoutChanged, this, renew);
    }
    index.Update(table->GetRowsRef());
    return index;
}

// Finds the competitor in steps: a hand-typed number first, then the tables fixed, competitors and
// transponders, then the rental cars, and last a request to the decoders. Each table can be
// switched off by the operator. Events that are no passing or already have a competitor are left
// alone.
void CApplication::fillEventInfo(CEvent& event)
{
    if (event.type != CEvent::Passing || !event.competitor.IsEmpty())
        return;
    CLogger log("fillEventInfo");
    const unsigned long long transponder = event.passing.transponder;

    if (transponder == 0)
    {
        // Typed in by hand: the first text is the competitor's number.
        const CString& text = event.competitorNumber;
        const unsigned number = text.toUInt();
        // A text that gives no number leaves the event as it came.
        if (number == 0)
            return;
        // The typed number stands in for the transponder until a competitor of that number is
        // found in the race.
        event.passing.transponder = number;
        event.decoderInfo.location = kTimingLine;
        event.passing.hitCount = 1;
        CLapRecord record;
        record.competitor.number = text;
        if (raceState.FindCompetitorNo(record))
        {
            event.competitor = record.competitor;
            // The competitor's real transponder replaces the typed number, so the passing counts
            // with those from the decoder. The second transponder is used only when the first is
            // 0.
            unsigned long long known = record.competitor.transponder_1.toUInt64();
            if (known == 0)
                known = record.competitor.transponder_2.toUInt64();
            event.passing.transponder = known;
            return;
        }
        // Nobody in the race has this number, so a competitor is made from it: typing 42 gives
        // uid, number and transponder_1 the text 42. Data source 7 has no table behind it, so
        // validateEvent cannot read it again.
        CDriver& manual = event.competitor;
        manual.datasource = 7;
        manual.uid = text;
        manual.number = text;
        manual.transponder_1 = text;
        manual.firstname = toCString(tr("Manual timing"));
        return;
    }

    CString group;
    {
        // The group is copied under the lock and the lock is given back before the tables are
        // searched.
        CEnterScope lock(raceState, "fillEventInfo");
        group = raceState.group;
    }
    const bool fixedOn = !ui->disableFixedDb->isChecked();
    CRows found;
    // A row of the run's group ends the search at once. Suppose the fixed table has the
    // transponder in group A and competitors has it in group B: a run of group B takes the second,
    // a run of group C falls back to the first one collected, from the fixed table.
    bool done = fixedOn && collectCompetitors(transponder, group, ui->fixed, 4, found);
    if (!done && !ui->disableCompetitorDb->isChecked())
        done = collectCompetitors(transponder, group, ui->competitors, 1, found);
    if (!done && !ui->disableTransponderDb->isChecked())
        collectCompetitors(transponder, group, ui->transponders, 2, found);
    if (found.count != 0)
    {
        event.competitor.fromRow(found.data[0], true);
        return;
    }

    if (fixedOn)
    {
        CTransponderIndex& index = transponderIndex(ui->fixedCounters);
        CRows& cars = ui->fixedCounters->GetRowsRef();
        const int t1 = ColumnIndex(cars, "transponder_1");
        const int t2 = ColumnIndex(cars, "transponder_2");
        // Checks the index's answer against the row itself, in case the rows changed since the
        // index was read.
        const auto holds = [&](int row)
        {
            return TransponderOf(Cell(cars.data[row], t1)) == transponder ||
                   TransponderOf(Cell(cars.data[row], t2)) == transponder;
        };
        int match = index.Next(transponder, 0);
        if (match >= 0 && !holds(match))
        {
            // Rows changed without a word to the index.
            index.Invalidate();
            index.Update(cars);
            match = index.Next(transponder, 0);
        }
        if (match >= 0)
        {
            const CRow& car = cars.data[match];
            CDriver& competitor = event.competitor;
            // Data source 5 marks the uid as that of the car itself; addFixedCounters uses it
            // directly to find the usage counters.
            competitor.datasource = 5;
            competitor.uid = TextOf(Cell(car, ColumnIndex(cars, "uid")));
            competitor.number = TextOf(Cell(car, ColumnIndex(cars, "number")));
            competitor.transponder_1 = TextOf(Cell(car, t1));
            competitor.transponder_2 = TextOf(Cell(car, t2));
            // A car has no driver's name here, so its description takes that place.
            competitor.firstname = TextOf(Cell(car, ColumnIndex(cars, "description")));
            competitor.classname = TextOf(Cell(car, ColumnIndex(cars, "class")));
            log.Log(CString("Fill-fixed: uid=%, transponder=%, name=%")
                        .Arg(competitor.uid)
                        .Arg(competitor.transponder_1)
                        .Arg(competitor.firstname));
            return;
        }
        log.Log(CString("Competitor data not found for transponder %").Arg(transponder));
    }

    // Decoders that keep competitor data may answer; the passing goes on without it.
    CEvent request(CEvent::CompetitorLookup, raceState.Now(), 0);
    request.competitor.transponder_1 = CString::fromUInt64(transponder);
    PushEventToDecoders(request);
}

// Appends a copy of each row with the transponder to the rows found in earlier tables. A row of
// the run's group goes to the front and ends the search with true; otherwise the result is false
// and the caller tries the next table.
bool CApplication::collectCompetitors(unsigned long long transponder, const CString& group,
                                      CTableEditor* table, int datasource, CRows& found)
{
    CTransponderIndex& index = transponderIndex(table);
    CRows& rows = table->GetRowsRef();
    const int t1 = ColumnIndex(rows, "transponder_1");
    const int t2 = ColumnIndex(rows, "transponder_2");
    const int groupColumn = ColumnIndex(rows, "racinggroup");
    // Remembered so that a restart drops only this table's rows and keeps those of the earlier
    // ones.
    const unsigned before = found.count;
    for (int i = index.Next(transponder, 0); i >= 0;
         i = index.Next(transponder, static_cast<unsigned>(i) + 1))
    {
        const CRow& row = rows.data[i];
        if (TransponderOf(Cell(row, t1)) != transponder && TransponderOf(Cell(row, t2)) != transponder)
        {
            // Rows changed without a word to the index: read them again and start over.
            found.count = before;
            index.Invalidate();
            return collectCompetitors(transponder, group, table, datasource, found);
        }
        CRow copy(row);
        // The copy carries its source, 1 for competitors, 2 for transponders and 4 for fixed,
        // because validateEvent and addFixedCounters later choose the table by it.
        copy["datasource"] = CVariant(datasource);
        // A missing group column or an empty cell reads as empty text, which matches a run without
        // a group.
        if (TextOf(Cell(row, groupColumn)) == group)
        {
            found.InsertAt(0, copy);
            return true;
        }
        found.Append(copy);
    }
    return false;
}

// Reads the event's competitor again from the table it came from, so that edits made since then
// take effect. Sources without a table here, such as 5 and 7, end in the log line and leave the
// event unchanged.
void CApplication::validateEvent(CEvent& event)
{
    CLogger log("validateEvent");
    CDriver& competitor = event.competitor;
    CTableEditor* table = nullptr;
    switch (competitor.datasource)
    {
    case 1:
        table = ui->competitors;
        break;
    case 2:
        table = ui->transponders;
        break;
    case 4:
        table = ui->fixed;
        break;
    default:
        break;
    }
    const int index = table ? FindByUid(table, competitor.uid.toUInt64()) : -1;
    if (index < 0)
    {
        LogGlobalLine(CString("Competitor record not found: %")
                          .Arg(CString("datasource % uid % %")
                                   .Arg(competitor.datasource)
                                   .Arg(competitor.uid)
                                   .Arg(competitor.GetName(true))));
        return;
    }
    CRow row = table->GetRow(index);
    // The whole competitor is replaced below, so the source has to be put into the row or it would
    // be lost.
    row["datasource"] = CVariant(competitor.datasource);
    // Read into a separate object first: a row that does not read leaves the event's competitor as
    // it was.
    CDriver fresh;
    if (!fresh.fromRow(row, false))
        return;
    competitor = fresh;
    unsigned long long transponder = fresh.transponder_1.toUInt64();
    if (transponder == 0)
        transponder = fresh.transponder_2.toUInt64();
    event.passing.transponder = transponder;
}

// Writes the competitor into the logged passings of either transponder from the given time on. A
// competitor without any name changes nothing.
void CApplication::updateLogRows(unsigned long long fromTime, const CDriver& competitor)
{
    if (competitor.firstname.IsEmpty() && competitor.surname.IsEmpty())
        return;
    CLogger log("updateLogRows");
    const unsigned long long t1 = competitor.transponder_1.toUInt64();
    const unsigned long long t2 = competitor.transponder_2.toUInt64();
    CLogView* view = ui->log;
    const unsigned count = view->GetRowCount();
    for (unsigned i = 0; i < count; ++i)
    {
        CRow row = view->GetRow(static_cast<int>(i));
        CEvent event;
        if (!ReadEventFromRow(row, event))
            continue;
        const unsigned long long transponder = event.passing.transponder;
        // Transponder 0 is excluded because an unset t1 or t2 is also 0 and would match passings
        // that have none.
        if (event.time < fromTime || event.type != CEvent::Passing || transponder == 0 ||
            (transponder != t1 && transponder != t2))
            continue;
        event.competitor = competitor;
        row["event"] = CVariant(event.toByteArray());
        view->Update(static_cast<int>(i), row);
    }
}

// Adds a finished lap to the usage counters of the rental car. The car is reached in one step from
// source 5 and in two from source 4; other sources have no car and are ignored.
void CApplication::addFixedCounters(const CLapRecord& record)
{
    CLogger log("addFixedCounters");
    const unsigned long long lap = record.laptime;
    if (lap > kLongestCountedLap)
    {
        log.LogError(CString("Ignore laptime: %ms > 5 minutes").Arg(lap));
        return;
    }
    unsigned long long counters = 0;
    switch (record.competitor.datasource)
    {
    case 5:
        counters = record.competitor.uid.toUInt();
        break;
    case 4:
    {
        const int index = FindByUid(ui->fixed, record.competitor.uid.toUInt());
        if (index < 0)
        {
            log.LogError(CString("Fixed record not found!"));
            return;
        }
        CVariant value;
        // A fixed competitor names its car in fixed_uid, which is the uid of a row in
        // fixedCounters.
        ui->fixed->GetValue(static_cast<unsigned>(index), CString("fixed_uid"), value);
        counters = value.toUInt();
        break;
    }
    default:
        return;
    }
    // Only logged; the search below still runs and normally ends at the missing record.
    if (counters == 0)
        log.LogError(CString("fixedCounter_uid is 0"));

    CTableEditor* cars = ui->fixedCounters;
    const int index = FindByUid(cars, counters);
    if (index < 0)
    {
        log.LogError(CString("FixedCounter record missing?"));
        return;
    }
    CRow row = cars->GetRow(index);
    // Passings count laps, while the other four columns add up milliseconds, the one called hours
    // included. A lap of 62000 turns 10 passings and 3600000 into 11 and 3662000.
    row["passings"] = CVariant(row["passings"].toUInt64() + 1);
    for (const char* column : {"hours", "counter_1", "counter_2", "counter_3"})
        row[column] = CVariant(row[column].toUInt64() + lap);
    cars->Update(index, row, false);
}
