// Corrections of a run's log after the fact: moves, drops, time-stamp and record edits, ignored
// and split laps, undo, delete and added events. Each writes the "log" table first and then
// rebuilds the run from the reloaded rows.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CLogView.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBase.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "timing/dialogs/CLogViewHost.h"
#include "timing/dialogs/CPostAddEvent.h"
#include "timing/race/CLogViewSelectAction.h"
#include "timing/race/CSplitLapDialog.h"
#include "timing/window/CApplication.h"

#include "ui_CLogView.h"

#include <memory>

namespace
{

// A passing on the line: location 1, or timeline 0 of the track.
bool IsStartFinishPassing(const CEvent& event)
{
    // The event type isn't looked at here, so ignoreSelectedLapTime and splitLapTime test it
    // themselves.
    return event.decoderInfo.IsStartFinish();
}

// The time bounds of the run, in the same epoch milliseconds as the event times.
struct SRunWindow
{
    unsigned long long start = 0;
    // Zero means the run has no stop time, and droppedRows then applies no upper limit.
    unsigned long long end = 0;
};

// Copies both bounds under one lock, so they belong to the same moment of the race state. The
// first start wins; startTime serves only while no first start is set.
SRunWindow RunWindow(CRaceState* state)
{
    SRunWindow window;
    state->Enter("RunWindow");
    window.start = state->firstStartTime != 0 ? state->firstStartTime : state->startTime;
    window.end = state->stopTime;
    state->Leave();
    return window;
}

} // namespace

// The stored row with the event's time and stream form in place of its own.
static bool StoreEvent(CTableEditor* editor, int row, const CEvent& event)
{
    // Works on a copy of the whole row, so the other columns keep their values and a failed write
    // leaves the stored row alone.
    CRow values = editor->GetRow(row);
    if (!WriteEventToRow(event, values))
        return false;
    return editor->Update(row, values, false);
}

bool CLogView::ExchangeTimes(int first, int second)
{
    CTableEditor* editor = ui->log;
    CEvent a;
    CEvent b;
    // Both events are read before anything is written, so an unreadable row ends the exchange with
    // nothing to take back.
    if (!ReadEventFromRow(editor->GetRow(first), a) || !ReadEventFromRow(editor->GetRow(second), b))
        return false;
    // Only the current times change places. Each event keeps its own originalTime, from which undo
    // can restore it.
    std::swap(a.time, b.time);
    // Both or neither: a half-done exchange would put two events on one time.
    CDataBaseHelper* table = editor->GetModel().GetTable();
    // Stays null when the editor has no table or database; the conditions below allow for that.
    std::unique_ptr<CDataBaseTransaction> transaction;
    if (table && table->GetDataBase())
        transaction.reset(new CDataBaseTransaction(table->GetDataBase()));
    // The order matters: the second store runs only after the first succeeded, and the commit only
    // after both.
    if (!StoreEvent(editor, first, a) || !StoreEvent(editor, second, b) ||
        (transaction && transaction->IsActive() && !transaction->Commit()))
    {
        if (transaction && transaction->IsActive())
            transaction->Rollback();
        // The editor may already hold the first row's new time, so the rows are read again after
        // the rollback.
        Refresh(false);
        return false;
    }
    return true;
}

// The reload has to come first: the replay walks the editor's rows from top to bottom, and a
// changed time only takes its new place through the reload.
void CLogView::RefreshAndReplay()
{
    Refresh(false);
    updateRaceStateFromLog();
}

// A row's place follows from its time, so moving it means giving it a new one. Row 1 has a single
// row above it and trades times with it; a lower row gets a time between the two rows above.
void CLogView::logMoveUp(int row)
{
    CLogger log("logMoveUp");
    if (row <= 0 || !raceState)
        return;
    CTableEditor* editor = ui->log;
    // Stays -1 when a read or store fails, and the selection is then left as it is.
    int select = -1;
    if (row == 1)
    {
        if (ExchangeTimes(1, 0))
        {
            RefreshAndReplay();
            select = 0;
        }
    }
    else
    {
        CEvent before2;
        CEvent before1;
        CEvent moved;
        if (ReadEventFromRow(editor->GetRow(row - 2), before2) && ReadEventFromRow(editor->GetRow(row - 1), before1) &&
            ReadEventFromRow(editor->GetRow(row), moved))
        {
            // With rows at 1000, 2000 and 3000, moving the last one up gives (1000 + 2000) >> 1 =
            // 1500, which sorts it to row - 1.
            moved.time = (before2.time + before1.time) >> 1;
            if (StoreEvent(editor, row, moved))
            {
                RefreshAndReplay();
                select = row - 1;
            }
        }
    }
    // Selected only after the reload, because the index counts in the new order.
    if (select >= 0)
        editor->SelectRow(select, false);
}

void CLogView::logMoveDown(int row)
{
    CLogger log("logMoveDown");
    CTableEditor* editor = ui->log;
    const int count = static_cast<int>(editor->GetRowCount());
    // The last row can't go lower. An empty log ends here too, since count - 1 is then -1.
    if (row < 0 || row >= count - 1 || !raceState)
        return;
    int select = -1;
    if (row == count - 2)
    {
        if (ExchangeTimes(row, count - 1))
        {
            RefreshAndReplay();
            select = count - 1;
        }
    }
    else
    {
        CEvent after2;
        CEvent after1;
        CEvent moved;
        if (ReadEventFromRow(editor->GetRow(row + 2), after2) && ReadEventFromRow(editor->GetRow(row + 1), after1) &&
            ReadEventFromRow(editor->GetRow(row), moved))
        {
            // Mirror of the move up: with rows at 1000, 2000 and 3000, the first gets 2500 and
            // lands at row + 1.
            moved.time = (after1.time + after2.time) >> 1;
            if (StoreEvent(editor, row, moved))
            {
                RefreshAndReplay();
                select = row + 1;
            }
        }
    }
    if (select >= 0)
        editor->SelectRow(select, false);
}

// Gives the dragged event a time one millisecond beside the target row's, kept within the run,
// then rebuilds.
void CLogView::droppedRows(CString& table, int droppedTo, CRows& rows)
{
    CLogger log("droppedRows");
    if (table != CString("log") || droppedTo < 0 || !raceState)
        return;
    if (rows.count >= 2)
    {
        showWarning(this, tr("Information"), tr("Please select only one row"));
        return;
    }
    CEvent event;
    if (rows.count == 0 || !ReadEventFromRow(rows.data[0], event))
        return;
    CTableEditor* editor = ui->log;
    const unsigned long long t = editor->GetRow(droppedTo)["datetime"].toUInt64();
    if (t == 0)
        return;
    // The dragged row comes without its index, so it is looked up by its event data.
    unsigned found = 0;
    if (editor->FindRow(CString("event"), rows.data[0]["event"], found))
    {
        // With the target at 5000, a row dragged up from below gets 4999 and sorts just before it;
        // one dragged down from above gets 5001 and sorts just after.
        event.time = droppedTo < static_cast<int>(found) ? t - 1 : t + 1;
        const SRunWindow window = RunWindow(raceState);
        // A time outside the run would drop the row from the view, which loads only the run's time
        // window.
        if (event.time < window.start)
            event.time = window.start;
        if (window.end != 0 && event.time > window.end)
            event.time = window.end;
        if (!StoreEvent(editor, static_cast<int>(found), event))
            return;
    }
    RefreshAndReplay();
}

void CLogView::logDoubleClicked(int row, bool& allowEdit)
{
    CLogger log("logDoubleClicked");
    CEvent event;
    if (!ReadEventFromRow(ui->log->GetRow(row), event))
        return;
    // From here the actions dialog replaces editing in the row form, unless the user picks the
    // time stamp edit below. A row that doesn't read leaves allowEdit as the caller set it.
    allowEdit = false;
    CApplication* application = mainWindow ? mainWindow->application() : nullptr;
    if (!application || !raceState)
        return;
    CLogViewSelectAction dialog(this, raceState, &event, application, folders, ui->log, competitors, transponders,
                                fixed, fixedCounters, true);
    // The row form's own store follows; its RowUpdated is for logRowUpdated this once.
    dialog.show();
    execDialog(&dialog);
    if (dialog.timeStampEdit)
    {
        allowEdit = true;
        // The unique connection keeps a repeated double click from running logRowUpdated twice for
        // one store.
        connect(ui->log, &CTableEditor::RowUpdated, this, &CLogView::logRowUpdated, Qt::UniqueConnection);
    }
    else if (dialog.participantsChanged)
    {
        // mainWindow can't be null here, because application was obtained through it.
        mainWindow->updateTransponderShortNumbers();
        // competitorAssigned is passed as "all": when false, only rows with this transponder or
        // competitor are rewritten. The call replays the log itself if a row changed.
        UpdateCompetitorRecords(dialog.competitor, dialog.competitorAssigned, false);
    }
    else if (dialog.eventEdited)
    {
        // An event split in two is appended at the end: the reload puts it in time order.
        RefreshAndReplay();
    }
}

void CLogView::logRowUpdated(int index, CRow& row)
{
    // Comes before every early return, so the link ends after one update whatever happens next.
    disconnect(ui->log, &CTableEditor::RowUpdated, this, &CLogView::logRowUpdated);
    CLogger log("logRowUpdated");
    if (!raceState)
        return;
    CEvent event;
    if (!ReadEventFromRow(row, event))
        return;
    // The edited time is in the datetime column, while the event data still carries the old one.
    const unsigned long long t = row["datetime"].toUInt64();
    raceState->Enter("logRowUpdated");
    // Widens the run to take in the new stamp: a start of 10000 and a stamp of 9000 give a start
    // of 9000. Otherwise the reload would leave the row out. Zero means not set and stays zero.
    if (raceState->startTime != 0 && t < raceState->startTime)
        raceState->startTime = t;
    if (raceState->firstStartTime != 0 && t < raceState->firstStartTime)
        raceState->firstStartTime = t;
    if (raceState->stopTime != 0 && t > raceState->stopTime)
        raceState->stopTime = t;
    raceState->Leave();
    // The new stamp moves the event; its recorded time stays for undo.
    event.time = t;
    CRow values(row);
    if (!WriteEventToRow(event, values) || !ui->log->Update(index, values, false))
        return;
    if (IsLogStartFinish(event))
        updateLapTime(index, values, event);
    RefreshAndReplay();
}

void CLogView::ignoreSelectedLapTime()
{
    CLogger log("ignoreSelectedLapTime");
    CTableEditor* editor = ui->log;
    const int row = editor->GetSelectedRow();
    CEvent event;
    if (raceState && row >= 0 && ReadEventFromRow(editor->GetRow(row), event) && raceState->startTime != 0 &&
        (event.type == CEvent::Passing || event.type == CEvent::Ignored) && IsStartFinishPassing(event))
    {
        // A toggle: using the action again on the same row makes the passing count once more.
        event.type = event.type == CEvent::Passing ? CEvent::Ignored : CEvent::Passing;
        if (StoreEvent(editor, row, event))
            RefreshAndReplay();
        return;
    }
    showWarning(this, tr("Information"), tr("Please select one SF passing row"));
}

// Inserts parts - 1 copies of the passing inside its lap; the selected passing stays and closes
// the last part.
void CLogView::splitLapTime()
{
    CLogger log("splitLapTime");
    CTableEditor* editor = ui->log;
    const int row = editor->GetSelectedRow();
    CEvent event;
    if (!raceState || row < 0 || !ReadEventFromRow(editor->GetRow(row), event) || raceState->startTime == 0 ||
        event.type != CEvent::Passing || !IsStartFinishPassing(event))
    {
        showWarning(this, tr("Information"), tr("Please select one SF passing row"));
        return;
    }
    const unsigned long long lap = editor->GetRow(row)["laptime"].toUInt64();
    // Zero means there is no lap to split, and a lap as long as the event time or longer would
    // leave no valid lap start in the unsigned subtraction below.
    if (lap == 0 || lap >= event.time)
        return;
    int parts = 2;
    CSplitLapDialog dialog(this, lap, &parts);
    if (execDialog(&dialog) != QDialog::Accepted || parts < 2)
        return;
    unsigned long long base = event.time - lap;
    for (int k = 1; k < parts; ++k)
    {
        // For a passing at 100000 with a lap of 60000 in 3 parts, base starts at 40000 and
        // passings go in at 60000 and 80000. The division drops the remainder, which falls to the
        // last part: a lap of 100 becomes 33, 33 and 34.
        base += lap / static_cast<unsigned long long>(parts);
        CEvent part(event);
        part.time = base;
        // A recorded time of its own: undo leaves the inserted passing where it is.
        part.originalTime = base;
        CRow values;
        if (part.toRow(values))
            editor->Insert(values);
    }
    RefreshAndReplay();
}

void CLogView::on_undoModifiedEvent_clicked()
{
    CLogger log("on_undoModifiedEvent_clicked");
    CTableEditor* editor = ui->log;
    const CArray<unsigned int> selected = editor->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    if (askQuestion(this, tr("Question"), tr("Undo selected event(s)?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    // The reload waits until the loop is done, because it would replace the rows these indexes
    // point to.
    for (unsigned i = 0; i < selected.count; ++i)
    {
        const int row = static_cast<int>(selected.data[i]);
        CEvent event;
        if (!ReadEventFromRow(editor->GetRow(row), event))
            continue;
        // An ignored passing counts again even without a recorded time; it then keeps its present
        // time. Other events without one are skipped, having nothing to go back to.
        if (event.type == CEvent::Ignored)
        {
            event.type = CEvent::Passing;
            if (event.originalTime != 0)
                event.time = event.originalTime;
        }
        else if (event.originalTime != 0)
            event.time = event.originalTime;
        else
            continue;
        StoreEvent(editor, row, event);
    }
    RefreshAndReplay();
}

void CLogView::on_removeSelectedEvent_clicked()
{
    CLogger log("on_removeSelectedEvent_clicked");
    CTableEditor* editor = ui->log;
    if (editor->GetSelectedRowIndexes().count == 0)
        return;
    if (askQuestion(this, tr("Question"), tr("Delete selected event(s)?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    editor->DeleteSelectedLines();
    // Deleting changes no times, so the remaining rows are still in order and the replay needs no
    // reload.
    updateRaceStateFromLog();
}

void CLogView::on_postAddEvent_clicked()
{
    CLogger log("on_postAddEvent_clicked");
    if (!raceState)
        return;
    // The lock covers just the read and is released before a message box or dialog can wait for
    // the user.
    raceState->Enter("on_postAddEvent_clicked");
    const bool started = raceState->startTime != 0;
    raceState->Leave();
    if (!started)
    {
        // A run with records was run or stored without a start: choosing another row would
        // not help.
        if (raceState->HasNoLapRecords())
            showWarning(this, tr("Information"), tr("Please select one result row"));
        else
            showWarning(this, tr("Information"),
                        tr("This run has no start time: events can be added only to a run that was started."));
        return;
    }
    CPostAddEvent dialog(this, mainWindow, raceState, ui->log, competitors, transponders, fixed);
    dialog.show();
    if (execDialog(&dialog) == QDialog::Accepted)
        RefreshAndReplay();
}

// Entries are recognised by their translated text, so the strings here must match those of the
// menu exactly; other text does nothing.
void CLogView::handleCustomMenu(QString menu)
{
    if (menu == tr("Add new event ..."))
        on_postAddEvent_clicked();
    else if (menu == tr("Undo modified ..."))
        on_undoModifiedEvent_clicked();
    if (menu == tr("Split lap time ..."))
        splitLapTime();
    else if (menu == tr("Ignore selected lap time ..."))
        ignoreSelectedLapTime();
}
