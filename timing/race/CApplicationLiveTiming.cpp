// The live timing view: once a second the lap records of the live run are copied into the timer
// table, only the rows whose record changed being rewritten; a row whose competitor has just
// completed a lap flashes and feeds a new personal best into the best-lap list. Then the leader's
// lapping of the last competitor is predicted, and that competitor may be sent to the pit through
// the decoders' queue like an operator's flag. GUI thread only.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/race/CEvents.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CLogView.h"
#include "ui_CApplication.h"

#include <climits>

namespace
{
// The colour a row of a competitor who has just completed a lap flashes with.
const int kLapFlash = 6;
// The predicted passing is shown when it is at most this many run lengths away.
const unsigned kShownRunLengths = 2;
// The last competitor goes to the pit when the passing comes within the laps left plus these.
const int kToPitSpareLaps = 3;
// The placeholder first name of a transponder without a competitor.
const char* const kTransponderName = "(Transponder";

// The laps after which the leader (lapCounted, lapTime) reaches the last competitor, who is slower
// by difference per lap; 0 when none can be told. The leader's next line crossing before the last
// competitor's last one, or a count beyond 32 bits, gives no prediction.
int lapsUntilPassing(unsigned long long leaderCounted, unsigned long long leaderLap,
                     unsigned long long lastCounted, unsigned long long difference)
{
    const unsigned long long reached = leaderCounted + leaderLap;
    if (difference == 0 || reached < lastCounted)
        return 0;
    const unsigned long long laps = (reached - lastCounted) / difference;
    return laps > static_cast<unsigned long long>(INT_MAX) ? 0 : static_cast<int>(laps);
}

// The competitor number, or the name when the number is empty.
CString shownNumber(const CDriver& competitor)
{
    return competitor.number.IsEmpty() ? competitor.GetName(true) : competitor.number;
}

CString joined(const CString& first, const CString& second)
{
    return first + CString(" ") + second;
}
} // namespace

void CApplication::updateLiveTiming()
{
    CLogger log("updateLiveTiming");
    copyLiveTiming();
    predictPassing(log);
}

void CApplication::copyLiveTiming()
{
    const unsigned long long raceTime = raceState.GetRaceTime();
    if (raceTime == timerStamp)
        return;
    CTableEditor* timer = ui->timer;
    CArray<CLapRecord> records;
    const unsigned n = raceState.GetLapRecords(records);
    // A new run, or the first rows of one: the columns are sized to what it holds.
    const bool newRows = n < timer->GetRowCount() || timer->GetRowCount() == 0;
    if (n < timer->GetRowCount())
    {
        timerRowTimes.clear();
        timerRowLapTimes.clear();
        timer->Clear();
        ui->competitorNumber->clear();
    }
    // Rows emptied or columns set anew elsewhere since the last copy: every row is drawn again.
    if (timerRowTimes.size() != timer->GetRowCount() || timerRowLapTimes.size() != timer->GetRowCount())
    {
        timerRowTimes.assign(timer->GetRowCount(), 0);
        timerRowLapTimes.assign(timer->GetRowCount(), 0);
    }
    if (timer->GetRowCount() < n)
    {
        const CRow empty = timer->GetColumns();
        while (timer->GetRowCount() < n)
        {
            timer->Insert(empty);
            timerRowTimes.push_back(0);
            timerRowLapTimes.push_back(0);
        }
    }

    const unsigned long long bestLapTime = raceState.GetBestLapTime();
    const CArray<unsigned long long> bestSectors = raceState.GetBestSectors();
    bool rewritten = false;
    for (unsigned i = 0; i < n; ++i)
    {
        const CLapRecord& record = records.data[i];
        if (record.timestamp == timerRowTimes[i] && record.time != 0)
            continue;
        CRow row = record.toRow(bestLapTime, bestSectors);
        timer->Update(static_cast<int>(i), row, true);
        rewritten = true;
        timerRowTimes[i] = record.timestamp;
        if (record.location != 0 || record.lapStart == timerRowLapTimes[i])
            continue;
        timerRowLapTimes[i] = record.lapStart;
        if (record.lapStart > timerStamp)
            timer->HilightRow(i, kLapFlash);
        if (record.lap != 0 && record.lap == record.bestlap)
            updateBestLapTimes(record);
    }
    // Later values (longer times, gaps, a lap more) only widen a column: it does not jump.
    if (n != 0 && (newRows || rewritten))
        timer->FitColumnsToContents(!newRows);
    timerStamp = raceTime;
}

void CApplication::predictPassing(CLogger& log)
{
    QString message;
    unsigned runState;
    CRunType runType;
    {
        CEnterScope lock(raceState, "updateLiveTiming");
        runState = raceState.runState;
        runType = raceState.runType;
    }
    if (runState == CRaceState::Stopped)
        ui->log->showEditButtons(false);
    else
        ui->log->showEditButtons(!ui->enableSimpleMode->isChecked());

    if (runState == CRaceState::Running)
    {
        message = ui->raceInfo->text();
        {
            CEnterScope lock(raceState, "updateLiveTiming");
            raceState.moveToPit = static_cast<unsigned>(ui->movePitAfter->value());
        }
        raceState.CheckMoveToPit();
        const int remaining = raceState.GetRemainingLaps(true);

        CLapRecord leader;
        CLapRecord last;
        if (runType.sorting == CRunType::TotalTime && raceState.FindFirstAndLastMoving(leader, last) &&
            last.flag != CEvent::FlagToPit && leader.lap == last.lap)
        {
            const unsigned long long sinceLap = raceState.Now() - leader.lapStart;
            if (static_cast<double>(sinceLap) <= 0.8 * static_cast<double>(leader.laptime))
            {
                if (last.laptime < leader.laptime)
                    message = tr("Last competitor was faster than leader");
            }
            else if (last.laptime > leader.laptime)
            {
                const int laps = lapsUntilPassing(leader.lapStart, leader.laptime, last.lapStart,
                                                  last.laptime - leader.laptime);
                if (laps > 0)
                {
                    if (static_cast<unsigned long long>(laps) <=
                        kShownRunLengths * static_cast<unsigned long long>(raceState.GetLapTarget()))
                        message = tr("Expected passing #%1->#%2 in %3 laps")
                                      .arg(toQString(shownNumber(leader.competitor)))
                                      .arg(toQString(shownNumber(last.competitor)))
                                      .arg(laps);
                    log.Log(CString("Expected passing #%->#% in % laps")
                                .Arg(leader.competitor.number)
                                .Arg(last.competitor.number)
                                .Arg(laps));
                    const bool finalsOnly = ui->flagToPitFinalsOnly->isChecked();
                    if (laps <= remaining + kToPitSpareLaps && ui->flagToPit->isChecked() &&
                        (!finalsOnly || runType.type == CRunType::Final) && remaining > 1)
                    {
                        CEvent toPit(CEvent::FlagToPit, raceState.Now(), 0);
                        toPit.competitorNumber = last.competitor.number;
                        // A full queue refuses it; the pump reports the refusals.
                        g_decoderEvents.Push(toPit);
                    }
                }
            }
        }
    }

    if (message.isEmpty())
    {
        ui->raceInfo->clear();
        ui->raceInfoWidget->hide();
    }
    else
    {
        ui->raceInfo->setText(message);
        ui->raceInfoWidget->show();
    }
}

void CApplication::resetLiveTimingRows()
{
    timerStamp = 0;
    timerRowTimes.clear();
    timerRowLapTimes.clear();
}

void CApplication::resetPassingPrediction()
{
    resetLiveTimingRows();
}

void CApplication::on_sortingMethod_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    bool stopped;
    {
        CEnterScope lock(raceState, "on_sortingMethod_currentIndexChanged");
        raceState.runType.sorting = static_cast<unsigned>(index);
        stopped = raceState.runState == CRaceState::Stopped;
    }
    if (stopped)
        return;
    raceState.SortLapRecords();
    resetLiveTimingRows();
}

// ---- Best lap times ----

void CApplication::updateBestLapTimes(const CLapRecord& record)
{
    if (!ui->collectBestLapTimes->isChecked())
        return;
    const CDriver& competitor = record.competitor;
    if (competitor.IsEmpty() || toQString(competitor.firstname).startsWith(QLatin1String(kTransponderName)))
        return;
    // A record without a timed lap has no best lap to enter.
    if (record.bestlaptime == 0)
        return;
    CTableEditor* best = ui->bestLapTimes;
    bool found = false;
    const unsigned rows = best->GetRowCount();
    for (unsigned i = 0; i < rows && !found; ++i)
    {
        CRow row = best->GetRow(static_cast<int>(i));
        if (row["firstname"].toString() != competitor.firstname ||
            row["surname"].toString() != competitor.surname)
            continue;
        found = true;
        if (record.bestlaptime < row["laptime"].toUInt64())
        {
            CRow changed = row;
            changed["laptime"] = CVariant(record.bestlaptime);
            changed["number"] = CVariant(competitor.number);
            best->Update(static_cast<int>(i), changed, false);
        }
    }
    if (!found)
    {
        CRow row = best->GetColumns();
        row["laptime"] = CVariant(record.bestlaptime);
        row["number"] = CVariant(competitor.number);
        row["firstname"] = CVariant(competitor.firstname);
        row["surname"] = CVariant(competitor.surname);
        row["name_fs"] = CVariant(joined(competitor.firstname, competitor.surname).Trim());
        row["name_sf"] = CVariant(joined(competitor.surname, competitor.firstname).Trim());
        best->Insert(row);
    }
    sortBestLapTimes();
}

void CApplication::droppedRowsToBestLapTimes(CString& title, int, CRows& rows)
{
    if (title != CString("selectedResult"))
        return;
    for (unsigned i = 0; i < rows.GetCount(); ++i)
    {
        CLapRecord record;
        record.fromRow(rows[i]);
        updateBestLapTimes(record);
    }
}

void CApplication::sortBestLapTimes()
{
    // The model sorts from the smallest lap time up for this order.
    ui->bestLapTimes->SortByColumn(1, Qt::DescendingOrder);
}

void CApplication::on_bestLapTimesClear_clicked()
{
    if (askQuestion(this, tr("Question"), tr("Delete best lap times?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    ui->bestLapTimes->DeleteAllRows();
}

void CApplication::bestLapTimesUpdated(int, CRow&, CRow& newRow, bool& allow)
{
    const CString firstname = newRow["firstname"].toString();
    const CString surname = newRow["surname"].toString();
    newRow["name_fs"] = CVariant(joined(firstname, surname));
    newRow["name_sf"] = CVariant(joined(surname, firstname));
    allow = true;
}
