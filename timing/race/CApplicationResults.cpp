// The end of a run and the way back after a crash. A run that ends becomes one row of the event
// database's results table, stored before the recovery file goes, so that a crash in between
// asks for a run that is already saved, never loses one. A run left running by a crash comes back
// from the recovery file and the event log, and its timing goes on.

#include "timing/window/CApplication.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/CUploadClient.h"
#include "common/race/CEvents.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CLogView.h"
#include "ui_CApplication.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

namespace
{
const char* const kRecoveryFile = "settings/raceState.bin";
// The results upload service's address (empty: no upload is possible) and its page.
const char* const kUploadAddressKey = "resultsUploadUrl";
const char* const kUploadPage = "upload.php";
// How often the end of a running run drains the queue before it is stored.
const int kDrainPasses = 1000;
const int kRestoredSaveDelayMs = 100;

CString RecoveryPath()
{
    return UserFolderPath(CString(kRecoveryFile));
}

void RemoveRecoveryFile(CLogger& log)
{
    const CString path = RecoveryPath();
    if (FileExists(path) && !RemoveFile(path))
        log.LogError(CString("Failed to remove the recovery file '%'").Arg(path));
}

// The run values saveResults decides on, read under the lock.
struct SRunEnd
{
    explicit SRunEnd(CRaceState& state)
    {
        CEnterScope lock(state, "saveResults");
        runState = state.runState;
        flag = state.flag;
        records = state.lapRecords.Count();
        group = state.group;
        runType = state.runType.type;
    }
    unsigned runState;
    int flag;
    unsigned records;
    CString group;
    int runType;
};
} // namespace

int CApplication::uploadKind() const
{
    if (ui->uploadRentalResults->isChecked())
        return 1;
    if (ui->uploadRaceResults->isChecked())
        return 2;
    return 0;
}

void CApplication::stopTimers()
{
    clockTimer.stop();
    pumpTimer.stop();
    recoveryTimer.stop();
    finalizeTimer.stop();
}

bool CApplication::findStoredRun(CRow& summary, int& index)
{
    const unsigned long long start = summary.GetColumn(CString("start")).value.toUInt64();
    const unsigned long long stop = summary.GetColumn(CString("stop")).value.toUInt64();
    if (start == 0)
        return false;
    CTableEditor* results = ui->resultSummary;
    for (unsigned i = results->GetRowCount(); i-- > 0;)
    {
        CVariant storedStart, storedStop;
        if (results->GetValue(i, CString("start"), storedStart) && storedStart.toUInt64() == start &&
            results->GetValue(i, CString("stop"), storedStop) && storedStop.toUInt64() == stop)
        {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool CApplication::storeSummaryRow(int& index, CLogger& log)
{
    CRow summary = raceState.toSummaryRow();
    // A run saved just before a crash comes back once more: its row is there already.
    if (findStoredRun(summary, index))
    {
        log.Log(CString("Run of start % and stop % already stored; no second results row")
                    .Arg(summary.GetColumn(CString("start")).value.toUInt64())
                    .Arg(summary.GetColumn(CString("stop")).value.toUInt64()));
        return true;
    }
    CDataBaseTransaction transaction(&eventDatabase);
    int inserted = -1;
    if (!transaction.IsActive() || !ui->resultSummary->Insert(summary, &inserted) || inserted < 0)
    {
        log.LogError(CString("Results row not stored; the recovery file stays"));
        return false;
    }
    if (!transaction.Commit())
    {
        log.LogError(CString("Results row not committed; the recovery file stays"));
        ui->resultSummary->Refresh();
        return false;
    }
    index = inserted;
    return true;
}

void CApplication::saveResults()
{
    CLogger log("saveResults");
    // 1. What is still queued belongs to the run: through the pump's own step, as it would.
    if (SRunEnd(raceState).runState != CRaceState::Stopped)
        for (int pass = 0; pass < kDrainPasses && g_decoderEvents.HasEvents(); ++pass)
            applyQueuedEvents([](const CEvent&) { return false; }, 0, nullptr);

    // 2.
    {
        CEnterScope lock(raceState, "saveResults");
        if (raceState.startTime == 0)
        {
            log.LogError(CString("Start time not set?"));
            CArray<CLapRecord> lapLog;
            raceState.startTime =
                raceState.GetLapLog(0, lapLog) != 0 ? lapLog.data[0].lastTimelinePassing : 0;
        }
    }

    // 3. Which runs are worth keeping.
    const SRunEnd run(raceState);
    const unsigned laps = raceState.GetLapCount();
    const bool autoRun = ui->scheduleAutoRun->isChecked();
    if (!autoRun && (run.records == 0 || (laps == 0 && run.flag != CEvent::FlagRed)))
    {
        log.Log(CString(run.records == 0
                            ? "Run not stored: no lap records (its events stay in the event log)"
                            : "Run not stored: no lap completed (its events stay in the event log)"));
        RemoveRecoveryFile(log);
        return;
    }

    // 4.
    raceState.ApplyPenalties(true);
    const CString group = run.group;

    // 5.
    {
        CEnterScope lock(raceState, "saveResults");
        if (raceState.stopTime <= raceState.startTime)
        {
            if (raceState.stopTime != 0)
                log.LogError(CString("Warning: stopTime was already set and was smaller than startTime?"));
            raceState.stopTime = raceState.Now();
        }
    }

    // 6. The row first, the recovery file after it. The insert's and the selection's own
    // reloads of the shown run would each read and show the whole run (and its passing log)
    // again before step 7 does: the run is shown once, there.
    int index = -1;
    const bool loading = loadingShownRun;
    loadingShownRun = true;
    if (storeSummaryRow(index, log))
    {
        log.Log(CString("Remove recovery race state"));
        RemoveRecoveryFile(log);
    }

    // 7.
    if (index >= 0)
        ui->resultSummary->SelectRow(index, false);
    loadingShownRun = loading;
    if (index >= 0)
        resultSummaryClicked(index);

    // 8.
    const bool interrupted = laps == 0 || run.flag == CEvent::FlagRed;

    // 9. The result into the competition format of its group.
    if (!ui->disableScheduleAndGrids->isChecked())
    {
        CStartingOrderSettings settings;
        if (!loadSo(group, settings))
        {
            log.Log(CString("No starting orders; Create new with default vaules"));
            settings.Clear();
            saveSo(group, settings);
        }
        if (index >= 0 && !group.IsEmpty() && !interrupted && loadSo(group, settings))
            storeGroupResult(group, settings, index);
        if (ui->tabWidget->currentIndex() == 2)
            on_tabWidget_currentChanged(2);
    }

    // 10.
    if (ui->autoprint->isChecked())
        on_printResults_clicked();
    if (ui->autoprintByClass->isChecked())
        on_printResultsByClass_clicked();

    // 11.
    if (ui->autouploadAfterStop->isChecked())
        uploadResults(index, log);

    // 12.
    raceState.ApplyPenalties(false);

    // 13. The schedule goes on to its next run, over the pauses.
    CListEditor* list = ui->timerSchedule;
    const int current = list->GetCurrentRow();
    const int count = list->GetCount();
    if (current >= 0 && count >= 2 && current != count - 1 && !interrupted)
    {
        for (int next = current + 1; next < count; ++next)
        {
            CVariant pause;
            ui->schedule->GetValue(static_cast<unsigned>(next), CString("pause"), pause);
            if (pause.IsEmpty() || pause.toString().IsEmpty())
            {
                list->SelectRow(next, true);
                break;
            }
        }
    }
}

void CApplication::storeGroupResult(const CString& group, CStartingOrderSettings& settings, int index)
{
    CVariant uidValue;
    ui->resultSummary->GetValue(static_cast<unsigned>(index), CString("uid"), uidValue);
    const unsigned uid = static_cast<unsigned>(uidValue.toUInt64());
    int type = 0;
    {
        CEnterScope lock(raceState, "saveResults");
        type = raceState.runType.type;
    }
    switch (type)
    {
    case CRunType::Qualify:
        settings.qualifyUid = uid;
        settings.heats = CArray<unsigned int>();
        settings.preFinals = CArray<unsigned int>();
        saveSo(group, settings);
        break;
    case CRunType::Heat:
        settings.heats.Append(uid, 1);
        settings.preFinals = CArray<unsigned int>();
        saveSo(group, settings);
        break;
    case CRunType::Final:
    {
        const int heat = ui->runningHeat->currentIndex();
        if (heat <= 0)
            break;
        const unsigned final = static_cast<unsigned>(heat - 1);
        while (settings.preFinals.count <= final)
            settings.preFinals.Append(0u, 1);
        settings.preFinals.data[final] = uid;
        saveSo(group, settings);
        const QString name = toQString(group);
        if (ui->soGroup->currentText() == name)
            on_soGroup_currentIndexChanged(ui->soGroup->currentIndex());
        else
            ui->soGroup->setCurrentText(name);
        if (ui->tabWidgetSO->currentIndex() == 3)
            on_tabWidgetSO_currentChanged(3);
        else
            ui->tabWidgetSO->setCurrentIndex(3);
        break;
    }
    default:
        break;
    }
}

void CApplication::uploadResults(int index, CLogger& log)
{
    setWaitCursor();
    CWaitCursor wait;
    CString address = toCString(getSetting(QString::fromLatin1(kUploadAddressKey)).toString().trimmed());
    CString error;
    bool uploaded = false;
    if (address.IsEmpty())
        error = CString("no results upload address is set");
    else
    {
        if (address.Right(1) != CString("/"))
            address += CString("/");
        CUploadClient client(address + CString(kUploadPage));
        uploaded = client.Upload(raceState, uploadKind());
        if (!uploaded)
            error = client.reply.count != 0 ? CString(client.reply)
                                            : CString("no answer from ") + client.GetUrl();
    }
    if (uploaded)
    {
        if (index >= 0)
            ui->resultSummary->SetValue(index, CString("published"),
                                        CVariant(toCString(QDateTime::currentDateTime().toString(
                                            QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")))));
        return;
    }
    setArrowCursor();
    log.LogError(CString("Upload failed: ") + error);
    showUploadFailed();
    QGuiApplication::restoreOverrideCursor();
}

void CApplication::recoverRaceState()
{
    CLogger log("recoverRaceState");
    const CString path = RecoveryPath();
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly))
    {
        if (ui->startDecodersOnStart->isChecked())
        {
            ui->decodersRunning->setChecked(true);
            on_decodersRunning_clicked();
        }
        if (ui->startPublisherOnStart->isChecked())
        {
            ui->publisherRunning->setChecked(true);
            on_publisherRunning_clicked(true);
        }
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    if (askQuestion(this, tr("Question"), tr("Recover crashed race?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
    {
        log.Log(CString("Recovery declined; the recovery file is removed"));
        RemoveRecoveryFile(log);
        return;
    }

    const CByteArray bytes = toCByteArray(content);
    // Read apart first: a file that does not read leaves the live run as it is.
    CRaceState stored;
    {
        CStream probe(bytes, 0);
        if (bytes.count == 0 || !stored.Read(probe))
        {
            log.LogError(CString("Recovery file '%' does not read; it stays").Arg(path));
            showWarning(this, tr("Error"), tr("Fatal error while reading race state?"));
            return;
        }
    }
    {
        CStream in(bytes, 0);
        raceState.Read(in);
    }
    ui->selectedType->setCurrentText(toQString(stored.runType.name));
    ui->selectedGroup->setCurrentText(toQString(stored.group));
    {
        // The selectors' handlers take the lists' values: the run keeps its own.
        CEnterScope lock(raceState, "recoverRaceState");
        raceState.runType = stored.runType;
        raceState.group = stored.group;
        raceState.heat = stored.heat;
    }
    // The type's handler does nothing while the run is on: the subgroups are the recovered
    // run's, its own one chosen.
    showRunningHeat(stored.heat);
    ui->log->Refresh(false);
    ui->log->updateRaceStateFromLog();

    bool stopped = false;
    {
        CEnterScope lock(raceState, "recoverRaceState");
        stopped = raceState.runState == CRaceState::Stopped;
    }
    log.Log(CString("Race state recovered: % log rows replayed, run %")
                .Arg(ui->log->GetRowCount())
                .Arg(CString(stopped ? "stopped" : "running")));
    if (stopped)
    {
        QTimer::singleShot(kRestoredSaveDelayMs, this, &CApplication::saveResults);
        return;
    }
    resumedRun = true;
    ui->decodersRunning->setChecked(true);
    on_decodersRunning_clicked();
}

