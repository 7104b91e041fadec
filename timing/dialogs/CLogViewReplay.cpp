// The passing log view's rebuilds from its rows: the race state replayed from the logged
// events, and the competitor data inside logged events rewritten from the participant tables.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CLogView.h"

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDatabases.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CLogViewHost.h"

#include "ui_CLogView.h"

void CLogView::updateRaceStateFromLog()
{
    CLogger log("updateRaceStateFromLog");
    if (!raceState)
        return;
    emit raceStatePrepareUpdate();
    setWaitCursor();
    CWaitCursor wait;

    // The replay starts from a run that has not begun: the start it replays is a first start
    // (run number, clock, finish lap), as it was live.
    raceState->Enter("updateRaceStateFromLog");
    const unsigned long long savedFirstStart = raceState->firstStartTime;
    const unsigned long long savedStart = raceState->startTime;
    const unsigned long long savedStop = raceState->stopTime;
    const unsigned long long savedClock = raceState->runClock.GetStartTime();
    const unsigned int savedRunNumber = raceState->runNumber;
    lapTimes.Clear();
    raceState->firstStartTime = 0;
    raceState->startTime = 0;
    raceState->stopTime = 0;
    raceState->pausedRunningTime = 0;
    raceState->finishLap = 0;
    raceState->Leave();
    raceState->ClearLapRecords();

    skippedRows = 0;
    CTableEditor* editor = ui->log;
    const CRows& rows = editor->GetRowsRef();
    const int eventColumn = rows.Header().IndexOf(CString("event"));
    const int timeColumn = rows.Header().IndexOf(CString("datetime"));
    CEvent event; // each read clears it
    for (unsigned r = 0; r < rows.count; ++r)
    {
        const CRow& row = rows.data[r];
        CByteArray bytes;
        if (eventColumn >= 0)
            bytes = row.GetValue(eventColumn).toByteArray();
        CStream stream(&bytes, 0);
        if (!event.Read(stream))
        {
            // The race records refuse a damaged event everywhere else: so does the replay.
            ++skippedRows;
            const unsigned long long at = timeColumn >= 0 ? row.GetValue(timeColumn).toUInt64() : 0;
            log.LogError(CString("Log row of datetime % not replayed: its event does not read").Arg(at));
            continue;
        }
        raceState->ReplayEvent(event, CRaceState::WithoutLapLists);
    }

    raceState->Enter("updateRaceStateFromLog");
    if (raceState->runState == CRaceState::Stopped && raceState->firstStartTime == 0)
    {
        // The log held no start: the run keeps the times it had.
        raceState->runClock.SetStartTime(savedClock);
        raceState->firstStartTime = savedFirstStart;
        raceState->startTime = savedStart;
        raceState->stopTime = savedStop;
    }
    // The same run rebuilt, not a new one.
    if (savedRunNumber != 0)
        raceState->runNumber = savedRunNumber;
    raceState->Leave();

    raceState->ApplyPenalties(applyPenalties);
    const unsigned int records = raceState->GetLapRecordCount();
    for (unsigned int i = 0; i < records; ++i)
        raceState->ResetLapRecordTimestamp(i);
    raceState->Enter("updateRaceStateFromLog");
    // Display copies ask for what changed after the race time they saw: it never goes back.
    const unsigned long long now = raceState->Now();
    if (now > raceState->raceTime)
        raceState->raceTime = now;
    raceState->Leave();
    if (skippedRows != 0)
        log.LogError(CString("% log rows not replayed").Arg(skippedRows));
    emit raceStateChanged();
    applyFilter(0, editor->GetRowCount(), CStringArray());
}

void CLogView::UpdateCompetitorRecords(const CDriver& record, bool all, bool ask)
{
    CLogger log("UpdateCompetitorRecords");
    if (!raceState)
        return;
    if (!all && record.IsEmpty())
    {
        log.Log(CString("Competitor record was empty; Update all rows"));
        all = true;
    }
    CTableEditor* editor = ui->log;
    CArray<unsigned int> indexes;
    if (ask)
        indexes = editor->GetSelectedRowIndexes();
    if (!ask || indexes.count == 0)
    {
        // The rows the view shows: the editor's GetRowIndexes(false) lists the hidden ones.
        indexes = editor->GetRowIndexes(true);
        if (!all)
        {
            CArray<unsigned int> shown;
            for (unsigned i = 0; i < indexes.count; ++i)
                if (editor->IsRowVisible(int(indexes.data[i])))
                    shown.Append(indexes.data[i], 1);
            indexes = shown;
        }
    }
    if (record.HasData())
        log.Log(CString("Update: ") + record.GetName(true));
    if (indexes.count == 0)
        return;
    if (ask)
    {
        const QMessageBox::StandardButton answer =
            askQuestion(this, tr("Question"),
                        tr("Update competitor data to selected passing events (%1 pcs)?").arg(indexes.count),
                        QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    setWaitCursor();
    CWaitCursor wait;
    bool changed = false;
    const unsigned long long transponder = record.transponder_1.toUInt64();
    for (unsigned i = 0; i < indexes.count; ++i)
    {
        const int r = int(indexes.data[i]);
        const CRow row = editor->GetRow(r);
        CRow copy(row);
        CEvent event;
        if (!ReadEventFromRow(copy, event))
        {
            log.LogError(CString("Failed to convert row to event?"));
            break;
        }
        if (!all)
        {
            const bool byTransponder = record.datasource == 0 && transponder == event.passing.transponder;
            const bool byUid =
                event.competitor.uid == record.uid && event.competitor.datasource == record.datasource;
            if (!byTransponder && !byUid)
                continue;
        }
        event.competitor.Clear();
        if (mainWindow)
            mainWindow->fillEventInfo(event);
        if (!WriteEventToRow(event, copy))
            break;
        log.Log(CString("OLD=% => NEW=%").Arg(record.GetName(true)).Arg(event.competitor.GetName(true)));
        if (copy != row)
        {
            if (!editor->Update(r, copy, false))
                break; // the editor has told why
            changed = true;
        }
    }
    // Rows stored before a row that failed are still followed by the replay.
    if (changed)
    {
        applyFilter(0, editor->GetRowCount(), CStringArray());
        updateRaceStateFromLog();
    }
}

void CLogView::on_updateCompetitorRecords_clicked()
{
    UpdateCompetitorRecords(CDriver(), true, true);
}
