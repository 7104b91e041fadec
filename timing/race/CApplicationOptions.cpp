// The main window's small options: run options copied into the live race state, widgets mirrored
// into each other and into the store, and the slots with a little logic of their own (the
// competitor-number search, a stored result's row edit, the lap logs, the user scoring model,
// the registry lookup, renaming a class, a new rental participant, simple mode).
#include "timing/window/CApplication.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CDriver.h"
#include "common/race/CScoringModel.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CLapLogDialog.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/dialogs/CRunTypeScoreEditor.h"
#include "timing/participants/CSelectRegId.h"
#include "ui_CApplication.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLayout>
#include <QPalette>
#include <QTimer>

// Carries what the operator sets in the main window into raceState, the live run that other code
// also reads, mostly under that state's own lock. The selectors for type, group and heat first
// call holdTimerRun, so a stopped run's labels can still be had from heldTimerRun after a selector
// has overwritten them; group and heat changes also go out as slave events. Other slots work on
// shownRaceState, the stored run on display: a row edit is written back into its results row, and
// its lap log is rebuilt by replaying events into a separate state. The flag below is shared by
// the two lap log slots, so that one log dialog is open at a time.
bool g_lapLogOpen = false;

namespace
{
// About a second of a run's log replayed: more open a progress window.
const unsigned kLogRowsWithoutProgress = 50000;

// Holds g_lapLogOpen set while it lives.
class CLapLogGuard
{
public:
    // The flag is a plain bool, not a count, so a slot must test it before it creates a guard: a
    // second guard would clear the flag while the first still lives. The destructor covers every
    // way out of the slot, including the early return in on_showSelectedLapLog_clicked.
    CLapLogGuard() { g_lapLogOpen = true; }
    ~CLapLogGuard() { g_lapLogOpen = false; }
    // A copy would clear the flag when it is destroyed, with the original's dialog still open.
    CLapLogGuard(const CLapLogGuard&) = delete;
    CLapLogGuard& operator=(const CLapLogGuard&) = delete;
};

// Every widget of the layout and of the layouts inside it.
void collectWidgets(QLayout* layout, QList<QWidget*>& widgets)
{
    // A layout item holds a widget, a nested layout or a spacer; spacers fall through both tests.
    // The children of a found widget are not collected, as hiding the parent hides them too.
    for (int i = 0; i < layout->count(); ++i)
    {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widgets << widget;
        else if (QLayout* inner = item->layout())
            collectWidgets(inner, widgets);
    }
}

// Base is the colour behind the text of an entry field. The text is forced to black as well, so
// that it stays readable on white, green or red whatever the desktop theme sets.
void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Text, Qt::black);
    widget->setPalette(palette);
}
} // namespace

// Run options copied into the live race state

void CApplication::holdTimerRun()
{
    // Has to run before a selector writes its new value, since it copies the labels that are still
    // in raceState. It takes the lock itself and has released it by the time the caller takes its
    // own.
    CEnterScope lock(raceState, "holdTimerRun");
    if (raceState.runState != CRaceState::Stopped || raceState.HasNoLapRecords())
        return;
    // The first hold of a run wins. If a stopped run has group A and the operator picks B, A is
    // held; picking C next returns here, so A stays held and not B.
    if (timerRun.held && timerRun.runNumber == raceState.runNumber &&
        timerRun.startTime == raceState.startTime)
        return;
    timerRun.held = true;
    timerRun.runNumber = raceState.runNumber;
    timerRun.startTime = raceState.startTime;
    timerRun.runType = raceState.runType.name;
    timerRun.heat = raceState.heat;
    timerRun.group = raceState.group;
}

bool CApplication::heldTimerRun(CString& runType, CString& heat, CString& group)
{
    // Gives the held labels only while the same stopped run, with its records, is still in
    // raceState. On false the three output values are left untouched.
    CEnterScope lock(raceState, "heldTimerRun");
    // A prepared run has a new run number, a restart a new start time.
    if (!timerRun.held || raceState.runState != CRaceState::Stopped || raceState.HasNoLapRecords() ||
        timerRun.runNumber != raceState.runNumber || timerRun.startTime != raceState.startTime)
    {
        // Dropping the stale hold makes the next holdTimerRun take fresh labels.
        timerRun.held = false;
        return false;
    }
    runType = timerRun.runType;
    heat = timerRun.heat;
    group = timerRun.group;
    return true;
}

void CApplication::on_selectedType_currentTextChanged(const QString& text)
{
    // As the choice of a run type: not during a run, and an emptied list (no choice) leaves the
    // run's type as it is.
    if (text.isEmpty())
        return;
    holdTimerRun();
    CEnterScope lock(raceState, "selectedType");
    // The state is tested under the same lock as the write, so the run cannot start between the
    // two.
    if (raceState.runState != CRaceState::Stopped)
        return;
    raceState.runType.name = toCString(text);
}

void CApplication::on_stopCountingAfterFinnish_toggled(bool checked)
{
    // Unlike the run type, this option has no test of the run state: a change during a run takes
    // effect in the live state at once. The same holds for the two options that follow.
    CEnterScope lock(raceState, "stopCountingAfterFinnish");
    raceState.runType.stopCountingAfterFinnish = checked;
}

void CApplication::on_acceptPreparedOnly_toggled(bool checked)
{
    CEnterScope lock(raceState, "acceptPreparedOnly");
    raceState.runType.acceptPreparedOnly = checked;
}

void CApplication::on_countRemainingUp_toggled(bool checked)
{
    CEnterScope lock(raceState, "countRemainingUp");
    raceState.runType.countRemainingUp = checked;
}

void CApplication::on_ignorePlainTransponders_toggled(bool checked)
{
    raceState.SetIgnorePlainTransponders(checked);
}

void CApplication::on_acceptSelectedGroupOnly_toggled(bool checked)
{
    raceState.SetAcceptSelectedGroupOnly(checked);
}

void CApplication::on_selectedGroup_currentTextChanged(const QString& text)
{
    const CString group = toCString(text);
    holdTimerRun();
    {
        // The inner block ends the lock before the slave event is built and sent. An unchanged
        // group returns early and sends nothing; a changed one is taken even during a run.
        CEnterScope lock(raceState, "selectedGroup");
        if (raceState.group == group)
            return;
        raceState.group = group;
    }
    // While the window is starting up, the group still goes into raceState but no event is sent.
    if (!startingUp)
        sendSlaveEvent(CSlaveEvent(raceState));
}

void CApplication::on_runningHeat_currentTextChanged(const QString& text)
{
    const CString heat = toCString(text);
    holdTimerRun();
    {
        // There is no comparison with the old heat here, so each call sends ShowHeat, also with an
        // empty text and during startup.
        CEnterScope lock(raceState, "runningHeat");
        raceState.heat = heat;
    }
    sendSlaveEvent(CSlaveEvent(CGuiCommand(CGuiCommand::ShowHeat, heat)));
}

void CApplication::incrementRunNumber()
{
    raceState.ClearLapRecordTimeStamps();
    CEnterScope lock(raceState, "incrementRunNumber");
    // The new number also ends a hold: labels held for run 7 no longer match once this makes it 8,
    // and heldTimerRun then returns false.
    ++raceState.runNumber;
    raceState.raceTime = 0;
}

// Widgets and settings mirrored

void CApplication::on_logErrorsOnly_toggled(bool checked)
{
    SetErrorsOnly(checked);
}

void CApplication::on_autouploadAfterStopGlobal_toggled(bool checked)
{
    // saveResults reads autouploadAfterStop and not the global switch, so this copy is what gives
    // the global one its effect. It goes one way: a change of autouploadAfterStop is not passed
    // back here.
    ui->autouploadAfterStop->setChecked(checked);
}

void CApplication::on_autoPrintAfterStopGlobal_toggled(bool checked)
{
    // One way as well; autoprint is the switch that saveResults reads.
    ui->autoprint->setChecked(checked);
}

void CApplication::setScrollToBottom(bool set)
{
    ui->scrollLogToBottom->setChecked(set);
}

void CApplication::on_scrollLogToBottom_toggled(bool checked)
{
    // Switching on jumps to the end at once instead of waiting for the next row; switching off
    // leaves the view where it is.
    if (checked)
        ui->log->ScrollToBottom();
}

void CApplication::on_fixedSoHeat_currentTextChanged(const QString& text)
{
    // Setting the text raises the change signal again. Typing "b1" sets "B1", and the nested call
    // finds both forms equal and stops; without the comparison it would set the text over and
    // over.
    const QString upper = text.toUpper();
    if (upper != text)
        ui->fixedSoHeat->setCurrentText(upper);
}

void CApplication::on_fixedSoHeat_editTextChanged(const QString& text)
{
    // Upper case comes first, so that the field already holds its final text when the table is
    // updated.
    on_fixedSoHeat_currentTextChanged(text);
    updateFixedStartingOrderTable();
}

void CApplication::on_clearRaceInfo_clicked()
{
    ui->raceInfo->clear();
}

void CApplication::on_tabWidgetResults_currentChanged(int index)
{
    if (index == 1)
        ui->tabWidgetChampionships->setCurrentIndex(0);
}

void CApplication::on_timerScheduleAdd_clicked()
{
    ui->schedule->on_Add_clicked();
}

void CApplication::on_selectPrinterFolder_clicked()
{
    const QString folder = getExistingDirectory(this, tr("Select .PDF folder"), userFolderPath(QString()),
                                                QFileDialog::ShowDirsOnly);
    ui->printFolder->setText(folder);
    setSetting(QStringLiteral("printFolder"), ui->printFolder->text());
}

void CApplication::on_printToPdf_toggled(bool checked)
{
    ui->printFolder->setEnabled(checked);
    // Not while the stored switches are put back: the folder may only follow later.
    if (checked && settingsLoaded && !isLoadingSettings() && ui->printFolder->text().isEmpty())
        on_selectPrinterFolder_clicked();
}

// Other operations

QString CApplication::getDurationTypeText(int durationType)
{
    // Codes outside 0 to 3 give the untranslated text ERROR rather than an empty label.
    switch (durationType)
    {
    case 0:
        return tr("Minutes");
    case 1:
        return tr("Laps");
    case 2:
        return tr("Minutes plus one lap");
    case 3:
        return tr("Minutes plus two laps");
    default:
        return QStringLiteral("ERROR");
    }
}

QString CApplication::toForwardSlashes(const QString& path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

void CApplication::on_competitorNumber_textChanged(const QString& text)
{
    const CString number = toCString(text);
    QColor background = Qt::white;
    if (!number.IsEmpty())
    {
        // The search runs over a copy of the records and wants the whole number, not a beginning.
        // With 7, 12 and 12 in the list, "1" turns the field red, while "12" turns it green and
        // selects row 1, the first match.
        CArray<CLapRecord> records;
        const unsigned count = raceState.GetLapRecords(records);
        int found = -1;
        for (unsigned i = 0; i < count && found < 0; ++i)
            if (records.data[i].competitor.number == number)
                found = static_cast<int>(i);
        background = found >= 0 ? QColor(Qt::green) : QColor(Qt::red);
        // The record's index is used as the table row, so the timer table must list the records in
        // the order GetLapRecords returns them. A row that is already selected is not selected
        // again.
        if (found >= 0 && ui->timer->GetSelectedRow() != found)
            ui->timer->SelectRow(found, false);
    }
    setBackground(ui->competitorNumber, background);
}

void CApplication::editResultRow(int row, CRow&, CRow& newRow, bool& done)
{
    CLogger log("editResultRow");
    CLapRecord record;
    if (row < 0 || !shownRaceState.GetLapRecord(static_cast<unsigned>(row), record))
    {
        done = true;
        return;
    }
    // Only into the shown run's own row; otherwise the edit is refused.
    done = false;
    // From here done stays false until the results row has been updated, so each early return
    // refuses the edit.
    const int summaryRow = shownSummaryRow("editResultRow");
    if (summaryRow < 0)
        return;
    record.fromRow(newRow);
    // The timeline is derived from lap and location and must follow an edit of either: lap 12 at
    // location 3 gives 1203. Two digits are left for the location, so 100 or more would run into
    // the lap part.
    record.timeline = record.lap * 100 + record.location;
    shownRaceState.SetLapRecord(static_cast<unsigned>(row), record);
    // Sorting can move the edited record, so row must not be used as its index after this.
    shownRaceState.SortLapRecords();

    CRow summary = ui->resultSummary->GetRow(summaryRow);
    // The whole run is written into the data column again, not just the edited record.
    summary["data"] = CVariant(shownRaceState.toByteArray(0, false));
    done = ui->resultSummary->Update(summaryRow, summary, false);
    if (!done)
    {
        log.LogError(CString("The stored run of result row % was not updated").Arg(summaryRow));
        return;
    }
    QCoreApplication::processEvents();
    // The reload waits for the event loop, so it runs after this call has returned and the caller
    // has seen done.
    QTimer::singleShot(500, this, &CApplication::showSelectedRace);
}

void CApplication::on_enableSimpleMode_toggled(bool checked)
{
    ui->stackedWidgetQuickButtons->setCurrentIndex(checked ? 1 : 0);
    QList<QWidget*> hidden;
    // The widgets of this layout are gathered at run time, so one added to it later is hidden in
    // simple mode without a change here.
    collectWidgets(ui->dropDownSelections, hidden);
    hidden << ui->groupBoxRaceEvents << ui->groupBoxStartLights << ui->ResultsLeftWidget
           << ui->resultsDatabaseOperations << ui->resultsPublish;
    for (QWidget* widget : hidden)
    {
        bool visible = !checked;
        // Shown again only where the run has something to choose.
        if (widget == ui->runningGroupLayout)
            visible = visible && ui->groups->GetRowCount() != 0;
        else if (widget == ui->runningHeatLayout)
            visible = visible && ui->runningHeat->count() > 0;
        widget->setVisible(visible);
    }
    ui->simpleRunLabel->setVisible(checked);
    if (!checked)
        return;
    // Simple mode forces these switches, and leaving it does not put the earlier choices back.
    // Where a switch really changes, its toggled slot runs too; that is how the last three reach
    // raceState.
    ui->disableScheduleAndGrids->setChecked(true);
    ui->hideFlags->setChecked(true);
    ui->ignorePlainTransponders->setChecked(false);
    ui->acceptPreparedOnly->setChecked(false);
    ui->acceptSelectedGroupOnly->setChecked(false);
}

// Lap logs

void CApplication::on_showLapLog_clicked()
{
    if (g_lapLogOpen)
        return;
    CLapLogGuard open;
    // The dialog gets a pointer to the live state, not a copy, so the run can go on beneath it.
    CLapLogDialog dialog(&raceState, &appFolders, selectedResultColumns, this);
    execDialog(&dialog);
}

void CApplication::on_showSelectedLapLog_clicked()
{
    if (g_lapLogOpen)
        return;
    CLapLogGuard open;
    // The stored form of a run carries no lap log: a run read from its results row has records
    // but no log until it is replayed.
    if (shownRaceState.HasLapLog())
    {
        CLapLogDialog dialog(&shownRaceState, &appFolders, selectedResultColumns, this);
        execDialog(&dialog);
        return;
    }

    // Rebuilt from its event log first, with the settings the run was stored with.
    CLogger log("on_showSelectedLapLog_clicked");
    // The replay goes into a separate state, so the shown run keeps its records as they were
    // stored.
    CRaceState rebuilt(shownRaceState);
    // These two filters follow the switches as they stand now, while the run type, minLapTime and
    // moveToPit are taken from the shown run.
    rebuilt.SetIgnorePlainTransponders(ui->ignorePlainTransponders->isChecked());
    rebuilt.SetAcceptSelectedGroupOnly(ui->acceptSelectedGroupOnly->isChecked());
    CRunType runType;
    unsigned int minLapTime = 0;
    unsigned int moveToPit = 0;
    {
        // The values are read into locals in one block and written in another, so the locks of the
        // two states are never held together here.
        CEnterScope lock(shownRaceState, "on_showSelectedLapLog_clicked");
        runType = shownRaceState.runType;
        minLapTime = shownRaceState.minLapTime;
        moveToPit = shownRaceState.moveToPit;
    }
    // Empties the copied records before the replay, which would otherwise add to them. The three
    // settings are written after this call, so nothing it resets can undo them.
    rebuilt.Clear();
    {
        CEnterScope lock(rebuilt, "on_showSelectedLapLog_clicked");
        rebuilt.runType = runType;
        // Passings quicker than the stored run allowed stay out of its laps here too.
        rebuilt.minLapTime = minLapTime;
        rebuilt.moveToPit = moveToPit;
    }
    {
        // This block ends before the dialog opens, so the wait cursor object and the progress
        // display are gone by then.
        setWaitCursor();
        CWaitCursor wait;
        // Pending events are handled before the row count is read, so total takes in what they may
        // have changed in the log view.
        QCoreApplication::processEvents();
        CLogView* view = ui->selectedLog;
        const unsigned total = view->GetRowCount();
        CWorkProgress progress(tr("Reading the run's passing log ..."), total, kLogRowsWithoutProgress);
        CEvent event;
        for (unsigned i = 0; i < total; ++i)
        {
            // A row that cannot be read is logged and skipped, and the replay goes on with the
            // next. It still counts as progress.
            if (!ReadEventFromRow(view->GetRow(static_cast<int>(i)), event))
                log.LogError(CString("Log row % does not read as an event").Arg(i));
            else
                rebuilt.ReplayEvent(event, CRaceState::WithoutLapLists);
            // With 2500 rows this logs at 1000 and 2000.
            if ((i + 1) % 1000 == 0)
                log.Log(CString("handle %/%").Arg(i + 1).Arg(total));
            progress.Done(i + 1);
        }
    }
    // The dialog points at the local state. It is declared later and so destroyed first, which
    // keeps the pointer valid for its whole life.
    CLapLogDialog dialog(&rebuilt, &appFolders, selectedResultColumns, this);
    execDialog(&dialog);
}

// User-defined scoring model

void CApplication::on_setupUserDefinedScoringModel_clicked()
{
    CLogger log("on_setupUserDefinedScoringModel_clicked");
    // The editor is given the global model itself. The failure paths below concern the stored copy
    // and do not put the global one back.
    CRunTypeScoreEditor editor(this, &g_userScoringModel);
    if (execDialog(&editor) != QDialog::Accepted)
        return;
    CDataBaseHelper* settings = CDataBaseContainer::FindTable(CString("championshipsettings"));
    if (!settings)
        return;
    // The model is turned into bytes before the transaction begins, so a failure here leaves the
    // database untouched.
    CByteArray bytes;
    CStream out(&bytes, 0);
    if (!g_userScoringModel.Write(out))
    {
        log.LogError(CString("The user scoring model does not write"));
        return;
    }
    // One transaction: the stored model is replaced, or stays as it was.
    CDataBaseTransaction transaction(settings->GetDataBase());
    if (!transaction.IsActive())
    {
        log.LogError(CString("The user scoring model was not stored: no transaction; %")
                         .Arg(settings->GetLastError()));
        return;
    }
    // The key carries just the type, so the delete finds the stored model whatever its value; the
    // insert then puts a single row in its place.
    CRow key = settings->GetColumns();
    key["type"] = CVariant(CString("userscoringmodel"));
    CRow row = settings->GetColumns();
    row["type"] = CVariant(CString("userscoringmodel"));
    row["value"] = CVariant(bytes);
    if (!settings->Delete(key) || !settings->Insert(row))
    {
        // The error text is fetched before the rollback, which is a database operation of its own
        // and could replace it.
        const CString error = settings->GetLastError();
        transaction.Rollback();
        log.LogError(CString("The user scoring model was not stored, the stored one stays; %").Arg(error));
        return;
    }
    if (!transaction.Commit())
        log.LogError(CString("The user scoring model was not stored; %").Arg(settings->GetLastError()));
}

// Competitor registry lookup

void CApplication::on_findCompetitorFromServer_clicked()
{
    CLogger log("on_findCompetitorFromServer_clicked");
    unsigned regid = 0;
    CSelectRegId dialog(this, &regid);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    CDriver found;
    // The registry number is the only thing set before the load; LoadFromServer looks the
    // competitor up by it.
    found.regid = CString::fromUInt(regid);
    if (!found.LoadFromServer())
    {
        showWarning(this, tr("Information"), tr("Competitor data not found from the server?"));
        return;
    }
    CTableEditor* competitors = ui->competitors;
    CRow values = found.toRow();
    // Filled by FindRow and used only when that reports a match. Without one, the found values go
    // in as a new competitor.
    unsigned row = 0;
    // A competitor without an e-mail address is no match for the found one.
    if (!found.email.IsEmpty() && competitors->FindRow(CString("email"), CVariant(found.email), row))
        competitors->UpdateWithEditor(static_cast<int>(row), values);
    else
        competitors->InsertWithEditor(values);
}

// Participant tables

void CApplication::updateCompetitorClasses(int, CRow& oldRow, CRow& newRow, bool& allow)
{
    // Allowed before anything else is done: the class edit itself goes through even if a
    // competitor row below cannot be updated.
    allow = true;
    const CString oldName = oldRow["name"].toString();
    const CString newName = newRow["name"].toString();
    // A new class renames nothing: its "old" name is empty.
    if (oldName.IsEmpty() || oldName == newName)
        return;
    CLogger log("updateCompetitorClasses");
    CTableEditor* competitors = ui->competitors;
    for (unsigned i = 0; i < competitors->GetRowCount(); ++i)
    {
        // Works on a copy of the row; the table changes only through Update. Renaming class A to B
        // rewrites the rows whose class is exactly A.
        CRow row = competitors->GetRow(static_cast<int>(i));
        if (row["class"].toString() != oldName)
            continue;
        row["class"] = CVariant(newName);
        if (!competitors->Update(static_cast<int>(i), row, true))
        {
            // The first failure ends the loop: rows before it already have the new class name, and
            // the ones after it keep the old.
            log.LogError(CString("Class of competitor row % not renamed").Arg(i));
            return;
        }
    }
}

void CApplication::fixedAddRow(CRow& columns, CRow& values, bool& done, bool&)
{
    // The defaults are refreshed before the new row gets its values.
    updateFixedDefaults(-1);
    // Taken once, so both rows carry the same time.
    const CVariant now(CurrentDateTime());
    const CVariant white(CColors::white);
    for (CRow* row : {&values, &columns})
    {
        (*row)["reserved"] = now;
        (*row)["groupcolor"] = white;
    }
    // The outcome depends on whether the fixedCounters table is empty, not on the values just
    // filled in.
    done = ui->fixedCounters->IsEmpty();
}
