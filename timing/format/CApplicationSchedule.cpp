// The schedule of a meeting: the start-time chain and run numbers recomputed after every change,
// moves and duplicates, rows added and edited in the schedule editor, choosing a scheduled run
// (which loads it into the live run's selectors and fills the remaining schedule that web threads
// read), the auto-run switch and competitors dropped onto a scheduled run. GUI thread only; the
// remaining schedule is changed under its own lock.

#include "timing/window/CApplication.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/format/CScheduleEditor.h"
#include "ui_CApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <memory>

namespace
{

// A missing column and an empty cell both come back as an empty string, so callers test the text
// alone and never index a row with -1.
CString cellText(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CString() : row.GetValue(index).toString();
}

CVariant cellValue(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CVariant() : row.GetValue(index);
}

// Set while a scheduled run is chosen: selecting its list row chooses it again, which is skipped.
bool g_choosingScheduledRun = false;

const unsigned long long kDayMs = 86400000ull;
// Counted in calls of scheduleAutoRunStep, one taken off per call, so the wait is this many
// seconds only when the step is called once a second.
const int kAutoRunHoldSeconds = 10;

// A row's start as a time of day: a chain past midnight counts on (24:10), read as 00:10.
unsigned long long startOfDay(const CRow& row)
{
    // 24:10 is 87000000 ms; the remainder after 86400000 is 600000 ms, which is 00:10.
    return cellValue(row, "start").toUInt64() % kDayMs;
}

} // namespace

int CApplication::autoRunGreenFlagMs = 30000;

int g_autoRunHold = 0;
// Carries a decision from one auto-run step to a later one: the current run is finished and the
// next row is due, so the run is to be ended. Turning auto-run off drops it.
bool g_autoRunEndPending = false;

void CApplication::scheduleUpdate()
{
    scheduleUpdate(true);
}

// Gives a row the previous row's start plus that row's duration, as long as both are on the same
// day. Rows of 15, 10 and 20 minutes from 09:00 start at 09:00, 09:15 and 09:25. Pass true when
// the stored starts decide the order, false when the present row order does; sorting first would
// then go by starts that are not yet recomputed.
void CApplication::scheduleUpdate(bool sort)
{
    CLogger log("scheduleUpdate");
    CTableEditor* schedule = ui->schedule;
    ui->timerSchedule->Clear();
    if (schedule->GetRowCount() == 0)
        return;
    const CRow columns = schedule->GetColumns();
    const int day = columns.IndexOf(CString("day"));
    const int start = columns.IndexOf(CString("start"));
    const int duration = columns.IndexOf(CString("duration"));
    const auto sortRows = [&] {
        // The editor's three-key sort ends ascending for Qt::DescendingOrder.
        if (day >= 0 && start >= 0 && duration >= 0)
            schedule->SortByColumns(day, start, duration, Qt::DescendingOrder);
    };
    CRow previous = schedule->GetRow(0);
    if (sort)
        sortRows();
    // One transaction: a reader of the table sees the old chain or the new one.
    std::unique_ptr<CDataBaseTransaction> transaction;
    if (CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("schedule")))
        transaction.reset(new CDataBaseTransaction(table->GetDataBase()));
    unsigned counter = 1;
    unsigned previousDay = 0;
    for (unsigned i = 0; i < schedule->GetRowCount(); ++i)
    {
        // Read from the row as rewritten in the previous pass, not from its old state, so a
        // changed start carries on down the whole day.
        const CDateTime previousStart = cellValue(previous, "start").toTime();
        const int minutes = cellText(previous, "duration").toInt();
        CRow row = schedule->GetRow(static_cast<int>(i));
        const unsigned rowDay = cellText(row, "day").toUInt();
        // The first row of a day keeps its own start and anchors that day's chain. Testing i > 0
        // keeps row 0 out even if its day reads as 0, the initial value of previousDay.
        if (i > 0 && rowDay == previousDay)
            row["start"] = CVariant(previousStart.AddMinutes(minutes));
        // A pause takes its place in the chain but uses up no number: run, pause, run count 1,
        // none, 2. The count goes on across days.
        if (cellText(row, "pause").IsEmpty())
            row["no"] = CVariant(CString::fromUInt(counter++));
        schedule->Update(static_cast<int>(i), row, false);
        previous = row;
        previousDay = rowDay;
    }
    if (transaction)
        transaction->Commit();
    // Within a day the new starts agree with the row order. A row of 0 minutes shares its start
    // with its successor; the third key, duration, keeps the 0 in front.
    sortRows();
    schedule->ResetView();
    // Index 3 is the schedule page; calling its handler directly refills the list that was cleared
    // at the top.
    on_logPanel_currentChanged(3);
}

void CApplication::scheduleMoveUp(int row)
{
    CLogger log("scheduleMoveUp");
    CTableEditor* schedule = ui->schedule;
    if (row <= 0 || schedule->GetRowCount() <= 1 || static_cast<unsigned>(row) >= schedule->GetRowCount())
        return;
    // The swap only changes the order. The starts follow from scheduleUpdate(false), and the
    // selection then goes with the moved row.
    schedule->SwapRows(row, row - 1, CString("start"));
    scheduleUpdate(false);
    schedule->SelectRow(row - 1, false);
}

void CApplication::scheduleMoveDown(int row)
{
    CLogger log("scheduleMoveDown");
    CTableEditor* schedule = ui->schedule;
    // The negative test has to come first: -1 cast to unsigned, plus 1, wraps to 0 and would pass
    // the upper bound. With 5 rows, row 4 is the last and is refused.
    if (row < 0 || schedule->GetRowCount() <= 1 || static_cast<unsigned>(row) + 1 >= schedule->GetRowCount())
        return;
    schedule->SwapRows(row, row + 1, CString("start"));
    scheduleUpdate(false);
    schedule->SelectRow(row + 1, false);
}

void CApplication::duplicateScheduleEvents()
{
    CLogger log("duplicateScheduleEvents");
    CTableEditor* schedule = ui->schedule;
    const CRows selected = schedule->GetSelectedRows();
    if (selected.count == 0)
        return;
    for (unsigned i = 0; i < selected.count; ++i)
        schedule->Insert(selected.data[i]);
    scheduleUpdate(false);
}

// One of the two out flags is set: cancelled when the dialog is not accepted, done otherwise. The
// editor works on the caller's row through a pointer.
void CApplication::scheduleAdd(CRow&, CRow& row, bool& done, bool& cancelled)
{
    CLogger log("scheduleAdd");
    CStringArray groups = groupNames();
    CScheduleEditor editor(true, &row, &RunTypeList().Types(), &groups, 0, false, this);
    if (execDialog(&editor) != QDialog::Accepted)
    {
        cancelled = true;
        return;
    }
    done = true;
    scheduleUpdate(true);
}

// Recomputes the schedule after a cancelled dialog too, and sets allowEdit to false on all paths.
// The first row needs the unsorted update: moved from 09:00 to 10:00 with 15 minutes, it must stay
// in front so that the second row becomes 10:15. Sorting first would put the second row, still at
// 09:15, ahead of it.
void CApplication::scheduleEdit(int index, bool& allowEdit)
{
    CLogger log("scheduleEdit");
    allowEdit = false;
    CTableEditor* schedule = ui->schedule;
    if (index < 0 || static_cast<unsigned>(index) >= schedule->GetRowCount())
        return;
    CRow row = schedule->GetRow(index);
    CStringArray groups = groupNames();
    CScheduleEditor editor(false, &row, &RunTypeList().Types(), &groups, 0, false, this);
    if (execDialog(&editor) == QDialog::Accepted)
        schedule->Update(index, row, true);
    // An edit of the first row re-chains the day in its order; a later row moves by its new start.
    scheduleUpdate(index > 0);
}

void CApplication::editSelectedScheduleEvents()
{
    CLogger log("editSelectedScheduleEvents");
    CTableEditor* schedule = ui->schedule;
    CArray<unsigned> indexes = schedule->GetSelectedRowIndexes();
    CRows rows = schedule->GetSelectedRows();
    if (indexes.count == 0 || rows.count == 0)
        return;
    scheduleEdit(indexes, rows);
}

// One dialog edits several rows: it opens on a copy of the first, and the columns that come back
// with a value go to the selected rows; the others keep what each row had. A single pause in the
// selection refuses the whole edit before anything is changed.
void CApplication::scheduleEdit(CArray<unsigned>& indexes, CRows& rows)
{
    CLogger log("scheduleEdit");
    if (indexes.count == 0 || rows.count == 0)
        return;
    // Override cursors stack in Qt, so each way out after this line has to restore the cursor
    // once.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    QCoreApplication::processEvents();
    for (unsigned i = 0; i < rows.count; ++i)
        if (cellValue(rows.data[i], "pause").HasValue())
        {
            QApplication::restoreOverrideCursor();
            showWarning(this, tr("Information"), tr("Do not select 'other events'."));
            return;
        }
    CRow edited = rows.data[0];
    CStringArray groups = groupNames();
    bool accepted = false;
    {
        CScheduleEditor editor(false, &edited, &RunTypeList().Types(), &groups, 0, true, this);
        accepted = execDialog(&editor) == QDialog::Accepted;
    }
    if (accepted)
    {
        // start and pause are never given to several rows.
        const char* const copied[] = {"day", "duration", "racinggroup", "type", "heat", "quantity", "details"};
        CTableEditor* schedule = ui->schedule;
        const unsigned n = indexes.count < rows.count ? indexes.count : rows.count;
        for (unsigned i = 0; i < n; ++i)
        {
            CRow row = rows.data[i];
            for (const char* column : copied)
            {
                const CVariant value = cellValue(edited, column);
                if (value.HasValue())
                    row[column] = value;
            }
            // The indexes date from before the dialog. Sorting waits for the scheduleUpdate after
            // the loop, since reordering in between would make them point at other rows.
            schedule->Update(static_cast<int>(indexes.data[i]), row, false);
        }
    }
    scheduleUpdate(true);
    QApplication::restoreOverrideCursor();
}

// The remaining schedule becomes this row and those after it: of 8 rows, index 3 leaves rows 3 to
// 7. The live selectors are loaded only when the run state is Stopped. A click with Ctrl held is
// ignored.
void CApplication::scheduleClicked(int index)
{
    CLogger log("scheduleClicked");
    if (g_ctrlPressed || index < 0 || g_choosingScheduledRun)
        return;
    g_choosingScheduledRun = true;
    CTableEditor* schedule = ui->schedule;
    {
        CRows& remaining = RemainingSchedule();
        // Clearing and refilling happen under one lock, so a reader that takes it does not meet a
        // half-filled list.
        remaining.Lock();
        remaining.RemoveAll();
        for (unsigned r = static_cast<unsigned>(index); r < schedule->GetRowCount(); ++r)
            remaining.AppendCopy(schedule->GetRow(static_cast<int>(r)));
        ui->timerSchedule->SelectRow(index, true);
        remaining.Unlock();
    }
    bool stopped = false;
    {
        CEnterScope lock(raceState, "scheduleClicked");
        stopped = raceState.runState == CRaceState::Stopped;
    }
    if (stopped)
    {
        const CRow row = schedule->GetRow(index);
        const QString group = toQString(cellText(row, "racinggroup"));
        const QString type = toQString(cellText(row, "type"));
        const QString heat = toQString(cellText(row, "heat"));
        ui->selectedGroup->setCurrentText(group);
        // The match is exact and case-sensitive. A type that is not in the list stops the loading
        // after the group: no quantity, heat or slave event follows.
        const int found = ui->selectedType->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
        {
            ui->selectedType->setCurrentIndex(found);
            {
                CEnterScope lock(raceState, "scheduleClicked");
                raceState.runType.defaultValue = cellText(row, "quantity").toUInt();
            }
            loadSelectedSo();
            if (!heat.isEmpty())
            {
                ui->runningHeatLayout->show();
                // A non-editable combo box ignores setCurrentText for a text it does not hold, so
                // an unknown heat is added first.
                if (ui->runningHeat->findText(heat, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                    ui->runningHeat->addItem(heat);
            }
            ui->runningHeat->setCurrentText(heat);
            sendSlaveEvent(CSlaveEvent(raceState));
        }
    }
    // No path returns between setting the flag and this line. A return added there would leave it
    // set and make later clicks do nothing.
    g_choosingScheduledRun = false;
}

// Takes a change of the list's current row over to the table and the starting-order selectors,
// then chooses the run. The table selection comes first because timerSchedule_showSelectedSO reads
// its row from there. Nothing happens while the list is being refilled or a run is under way.
void CApplication::timerSchedule_currentRowChanged(int index)
{
    CLogger log("timerSchedule_currentRowChanged");
    if (g_scheduleListFilling || index < 0)
        return;
    {
        CEnterScope lock(raceState, "timerSchedule_currentRowChanged");
        if (raceState.runState != CRaceState::Stopped)
            return;
    }
    CTableEditor* schedule = ui->schedule;
    schedule->SelectRow(index, false);
    const CRow row = schedule->GetRow(index);
    ui->soGroup->setCurrentText(toQString(cellText(row, "racinggroup")));
    ui->fixedSoRunType->setCurrentText(toQString(cellText(row, "type")));
    ui->fixedSoHeat->setCurrentText(toQString(cellText(row, "heat")));
    updateFixedStartingOrderTable();
    if (QWidget* grids = ui->tabWidget->findChild<QWidget*>(QStringLiteral("tabGrids")))
        if (ui->tabWidget->currentWidget() == grids)
            timerSchedule_showSelectedSO();
    scheduleClicked(index);
}

// Auto-run works from the selected row, so it needs one to begin, and table and list are disabled
// while it is on to keep the user from changing that selection.
void CApplication::on_scheduleAutoRun_clicked(bool checked)
{
    CLogger log("on_scheduleAutoRun_clicked");
    if (checked && ui->schedule->GetSelectedRow() < 0)
    {
        showWarning(this, tr("Information"), tr("Please select scheduler row before starting autorun-mode"));
        ui->scheduleAutoRun->setChecked(false);
        return;
    }
    ui->schedule->setEnabled(!checked);
    ui->timerSchedule->setEnabled(!checked);
}

void CApplication::scheduleDroppedRows(CString& objectName, CRows& rows)
{
    CLogger log("scheduleDroppedRows");
    // 0 stands for a list name not matched below; the rows then keep the datasource they bring.
    int datasource = 0;
    if (objectName == CString("competitors"))
        datasource = 1;
    else if (objectName == CString("transponders"))
        datasource = 2;
    else if (objectName == CString("fixed"))
        datasource = 4;
    CRow header;
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    header.Append(CString("UID"), CString("uid"), CVariant::number);
    header.Append(CString("Number"), CString("number"), CVariant::string);
    header.Append(CString("First name"), CString("firstname"), CVariant::string);
    header.Append(CString("Surname"), CString("surname"), CVariant::string);
    header.Append(CString("Nationality"), CString("nationality"), CVariant::nationality);
    header.Append(CString("Class"), CString("class"), CVariant::string);
    header.Append(CString("Chassis"), CString("chassis"), CVariant::string);
    header.Append(CString("Engine"), CString("engine"), CVariant::string);
    CRows order(header);
    for (unsigned i = 0; i < rows.count; ++i)
    {
        CRow row = rows.data[i];
        const CVariant pos = cellValue(row, "pos");
        if (!pos.IsEmpty())
            row["grid"] = pos;
        order.AppendCopy(order.ConformRow(row));
        if (datasource != 0)
            order.data[order.count - 1]["datasource"] = CVariant(datasource);
    }
    const int current = ui->timerSchedule->GetCurrentRow();
    if (current < 0)
        return;
    // The list holds one line per schedule row in the same order, so a list index serves as a
    // table index.
    const CRow scheduled = ui->schedule->GetRow(current);
    const CString type = cellText(scheduled, "type");
    if (askQuestion(this, tr("Question"), tr("Move competitors to scheduled run '%1'?").arg(toQString(type)),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Type 8 is the one deleteGeneratedStartingOrders spares. The last argument lets the user
    // append to an order already stored for this run.
    StoreStartingOrder(order, type, 8, cellText(scheduled, "racinggroup"), cellText(scheduled, "heat"), true, true);
    timerSchedule_currentRowChanged(current);
}

// One step per call, with the selected table row as the position in the schedule. A run in
// progress is watched until it is finished and the next row is due, and a later step ends it and
// selects that row. With no run going, the selected row is started, or passed over if it is a
// pause, once its start is reached.
void CApplication::scheduleAutoRunStep()
{
    if (g_autoRunHold > 0)
    {
        --g_autoRunHold;
        return;
    }
    if (!ui->scheduleAutoRun->isChecked())
    {
        g_autoRunEndPending = false;
        return;
    }
    CLogger log("scheduleAutoRunStep");
    CTableEditor* schedule = ui->schedule;
    const int d = schedule->GetSelectedRow();
    const int next = d + 1;
    const int rows = static_cast<int>(schedule->GetRowCount());
    // Milliseconds since local midnight, the unit startOfDay gives: 14:30 is 52200000.
    const unsigned long long now = static_cast<unsigned long long>(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(raceState.Now()), Qt::LocalTime).time().msecsSinceStartOfDay());
    bool going = false;
    bool finished = false;
    {
        CEnterScope lock(raceState, "scheduleAutoRunStep");
        going = raceState.runState != CRaceState::Stopped;
        finished = going && raceState.IsFinished();
    }
    // While a run is going this branch only decides what comes next. With no next row, or one on
    // another day, auto-run switches itself off and leaves the current run going.
    if (!g_autoRunEndPending && going)
    {
        if (next >= rows || cellText(schedule->GetRow(next), "day") != cellText(schedule->GetRow(d), "day"))
        {
            ui->scheduleAutoRun->setChecked(false);
            // Called by hand because setChecked emits no clicked signal; without it table and list
            // would stay disabled.
            on_scheduleAutoRun_clicked(false);
        }
        else if (now >= startOfDay(schedule->GetRow(next)) && finished)
            g_autoRunEndPending = true;
        return;
    }
    if (d < 0 || d >= rows)
        return;
    const CRow row = schedule->GetRow(d);
    if (now < startOfDay(row))
        return;
    if (g_autoRunEndPending)
    {
        on_endOfRun_clicked();
        // 20 times 100 ms gives the ending run two seconds, with events still processed so that
        // the window keeps responding.
        for (int i = 0; i < 20; ++i)
        {
            QThread::msleep(100);
            QCoreApplication::processEvents();
        }
        g_autoRunEndPending = false;
        schedule->SelectRow(next, false);
        scheduleClicked(next);
        return;
    }
    // A pause starts nothing: with a pause at 12:00 and a run at 13:00, the run is selected at
    // 12:00 and started at 13:00.
    if (!cellText(row, "pause").IsEmpty())
    {
        schedule->SelectRow(next, false);
        scheduleClicked(next);
        return;
    }
    if (!ui->doNotPrepare->isChecked())
        on_copyGroupToRun_clicked();
    on_start_clicked();
    if (ui->autorunShowGreenFlag->isChecked())
    {
        on_flagGreen_clicked();
        QTimer::singleShot(autoRunGreenFlagMs, this, &CApplication::on_flagClear_clicked);
    }
    // The next 10 steps are skipped before the new run is looked at.
    g_autoRunHold = kAutoRunHoldSeconds;
}
