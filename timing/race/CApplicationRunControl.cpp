// Starting, stopping and clearing the run, and the flag, light and penalty buttons. None of them
// changes the live race state itself (but clearing the timer view): each pushes events into the
// decoders' queue, which the event pump applies and logs. Start and end of run apply what is
// queued through the pump's own per-event step, so that the run is where they need it.

#include "timing/window/CApplication.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvents.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "ui_CApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace
{
// How long a start waits for its START to be applied before it writes the recovery file.
const int kStartWaitMs = 1000;
const char* const kRecoveryFile = "settings/raceState.bin";

// Run state, lights, flag and the finish phase of the live run, read under its lock.
struct SRunFacts
{
    SRunFacts(CRaceState& state, const char* label)
    {
        CEnterScope lock(state, label);
        runState = state.runState;
        lights = state.lights;
        flag = state.flag;
        finishing = state.finishing;
    }
    bool Stopped() const { return runState == CRaceState::Stopped; }
    bool Running() const { return runState == CRaceState::Running; }
    unsigned runState;
    int lights;
    int flag;
    bool finishing;
};
} // namespace

int CApplication::getTabIndex(QTabWidget* tabs, QWidget* page)
{
    const int index = tabs && page ? tabs->indexOf(page) : -1;
    return index < 0 ? 0 : index;
}

void CApplication::showTimerPage()
{
    if (QWidget* page = findChild<QWidget*>(QStringLiteral("tabTimer")))
        ui->tabWidget->setCurrentIndex(getTabIndex(ui->tabWidget, page));
}

void CApplication::sendSlaveCommand(int code)
{
    sendSlaveEvent(CSlaveEvent(code));
}

void CApplication::pushRunEvent(const CEvent& event)
{
    // A full queue refuses it; the pump reports the refusals.
    g_decoderEvents.Push(event);
}

bool CApplication::applyQueuedEvents(const std::function<bool(const CEvent&)>& done, int waitMs,
                                     const CEvent* last)
{
    // The Autostart line and the pump's other lines go to the scope the pump's step logs to.
    CLogger log("flushDecoderEvents");
    // A pump tick meanwhile returns at once: the events are taken here, in their order.
    const bool idle = pumpIdle;
    pumpIdle = false;
    CEventBacklogProgress progress(this);
    CRows batch;
    QElapsedTimer waited;
    waited.start();
    bool reached = false;
    while (!reached)
    {
        CEvent event;
        if (g_decoderEvents.Pop(event))
        {
            handleQueuedEvent(event, batch, progress, log);
            reached = done(event);
            continue;
        }
        if (waited.elapsed() >= waitMs)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!g_decoderEvents.HasEvents())
            QThread::msleep(10);
    }
    if (!reached && last)
    {
        CEvent event = *last;
        handleQueuedEvent(event, batch, progress, log);
        reached = done(event);
    }
    if (progress.window())
        progress.EventTaken(0);
    if (batch.count != 0)
    {
        batch.Sort();
        ui->log->appendRows(batch, ui->scrollLogToBottom->isChecked());
    }
    progress.PassEnded();
    pumpIdle = idle;
    return reached;
}

void CApplication::on_start_clicked()
{
    CLogger log("on_start_clicked");
    // A start before the start-up's recovery check would write its own run over a crashed one's
    // file, and the check would then offer the live run back with a modal question that keeps
    // every key from the window. The check runs now instead; a crashed run's question takes
    // this key.
    if (recoveryTimer.isActive())
    {
        recoveryTimer.stop();
        const CString path = UserFolderPath(CString(kRecoveryFile));
        const bool crashed = FileExists(path);
        recoverRaceState();
        if (crashed)
            return;
    }
    sendSlaveCommand(CGuiCommand::Start);
    if (ui->decodersStopped->isChecked() && ui->decoderStatus->isEnabled())
    {
        ui->decodersRunning->setChecked(true);
        on_decodersRunning_clicked();
    }

    const SRunFacts run(raceState, "on_start_clicked");
    if (!run.Running())
    {
        if (run.Stopped())
            on_clearTimerView_clicked(true, true);
        pushCommandEvent(CEvent::RunStart);
        if (raceState.GetLapCount() == 0)
        {
            CEnterScope lock(raceState, "on_start_clicked");
            raceState.runClock.SetStartTime(raceState.Now());
        }
    }
    CEvent lightsOff(CEvent::LightsOff, raceState.Now(), 0);
    pushRunEvent(lightsOff);

    // The lights come after the START: once they are applied, so is the START.
    const unsigned long long time = lightsOff.time;
    if (!applyQueuedEvents([time](const CEvent& event)
                           { return event.type == CEvent::LightsOff && event.time == time; },
                           kStartWaitMs, nullptr))
        log.LogError(CString("Start not applied within % ms").Arg(kStartWaitMs));

    SaveSettings();
    const CString path = UserFolderPath(CString(kRecoveryFile));
    if (!SaveFile(path, raceState.toByteArray(0, false)))
        log.LogError(CString("Failed to write the recovery file '%'").Arg(path));
}

void CApplication::on_quickStart_clicked()
{
    on_start_clicked();
    showTimerPage();
}

bool CApplication::selectFirstRunType(int type)
{
    int found = -1;
    CString name;
    {
        CRunTypeList& list = RunTypeList();
        CEnterScope lock(list.Lock(), "selectFirstRunType");
        const CArray<CRunType>& types = list.Types();
        for (unsigned i = 0; i < types.count && found < 0; ++i)
            if (types.data[i].type == type)
            {
                found = static_cast<int>(i);
                name = types.data[i].name;
            }
    }
    if (found < 0)
        return false;
    ui->selectedType->setCurrentIndex(found);
    ui->simpleRunLabel->setText(toQString(name));
    QCoreApplication::processEvents();
    return true;
}

void CApplication::startFirstRunOfType(int type, const QString& missing)
{
    if (!selectFirstRunType(type))
    {
        showWarning(this, tr("Information"), missing);
        return;
    }
    on_start_clicked();
    showTimerPage();
}

void CApplication::on_simplePractise_clicked()
{
    startFirstRunOfType(CRunType::Practise, tr("Please define one 'free practise' run type first!"));
}

void CApplication::on_simpleQualify_clicked()
{
    startFirstRunOfType(CRunType::Qualify, tr("Please define one 'qualifying practise' run type first!"));
}

void CApplication::on_simpleRace_clicked()
{
    startFirstRunOfType(CRunType::Final, tr("Please define one 'final' run type first!"));
}

void CApplication::on_endOfRun_clicked()
{
    CLogger log("on_endOfRun_clicked");
    const SRunFacts before(raceState, "on_endOfRun_clicked");
    if (before.Stopped() && before.lights == CEvent::LightsOff)
        return;
    if (before.finishing)
        on_autoStop_clicked();
    sendSlaveCommand(CGuiCommand::EndOfRun);
    if (!raceState.IsFinished())
    {
        ui->scheduleAutoRun->setChecked(false);
        on_scheduleAutoRun_clicked(false);
    }
    if (before.lights != CEvent::LightsOff)
        pushCommandEvent(CEvent::LightsOff);
    if (before.flag != CEvent::FlagClear)
        pushCommandEvent(CEvent::FlagClear);

    if (before.Stopped())
        log.Log(CString("Not running?"));
    else
    {
        CEvent stop(CEvent::RunStop, raceState.Now(), 0);
        const bool queued = g_decoderEvents.Push(stop);
        if (!queued)
            log.LogError(CString("Event queue full: the STOP is applied after the queued events"));
        PushEventToDecoders(stop);
        // Everything queued before the STOP reaches the run, through the pump's own step.
        applyQueuedEvents([this](const CEvent&)
                          { return SRunFacts(raceState, "on_endOfRun_clicked").Stopped(); },
                          0, queued ? nullptr : &stop);
        // This stop saves the run: the pump must not save it a second time.
        saveAutoStop = false;
        saveResults();
    }
    ui->competitorNumber->clear();
}

void CApplication::on_quickStop_clicked()
{
    on_endOfRun_clicked();
    showTimerPage();
}

void CApplication::on_simpleStop_clicked()
{
    if (!SRunFacts(raceState, "on_simpleStop_clicked").Stopped())
        on_quickStop_clicked();
}

void CApplication::on_undoStart_clicked(bool skipQuery)
{
    if (ui->timer->GetRowCount() == 0)
        return;
    if (!skipQuery && askQuestion(this, tr("Question"), tr("Undo start?"),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    pushCommandEvent(CEvent::RunUndoStart);
    sendSlaveCommand(CGuiCommand::UndoStart);
    resetPassingPrediction();
}

void CApplication::on_autoStop_clicked()
{
    if (SRunFacts(raceState, "on_autoStop_clicked").finishing)
    {
        pushCommandEvent(CEvent::RunUndoAutoStop);
        saveAutoStop = false;
        ui->autoStop->setChecked(false);
    }
    else
    {
        pushCommandEvent(CEvent::RunAutoStop);
        saveAutoStop = true;
        ui->autoStop->setChecked(true);
    }
}

void CApplication::on_clearTimerView_clicked(bool keepCompetitorData, bool allowMessageBox)
{
    leaveScheduleDetails();
    if (allowMessageBox && !SRunFacts(raceState, "on_clearTimerView_clicked").Stopped())
    {
        showWarning(this, tr("Information"), tr("Please stop running event first!"));
        return;
    }
    if (!keepCompetitorData)
    {
        CArray<CLapRecord> records;
        raceState.GetLapRecords(records);
        CArray<CString> rental;
        for (unsigned i = 0; i < records.count; ++i)
            if (records.data[i].competitor.datasource == 4)
                rental.Append(records.data[i].competitor.uid, 1);
        if (rental.count != 0 && askQuestion(this, tr("Question"), tr("Clear competitor data?"),
                                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        {
            for (unsigned i = 0; i < rental.count; ++i)
                ui->fixed->RemoveRowByValue(CString("uid"), rental.data[i]);
        }
    }
    {
        CEnterScope lock(raceState, "on_clearTimerView_clicked");
        raceState.stopTime = 0;
        raceState.startTime = 0;
        // The next start is the first of a new run (its own start time and run number), not a
        // restart of the run cleared: its results row and its log window are its own.
        raceState.firstStartTime = 0;
    }
    raceState.ClearLapRecords();
    timerRun.held = false;
    resetPassingPrediction();
    ui->timer->Clear();
    ui->log->filterFromNow();
}

void CApplication::leaveScheduleDetails()
{
    if (ui->stackedScheduleWidget->currentIndex() == 1)
        on_scheduleDetails_clicked();
}

// Flags: the events, then the same flag on the slave instances.

void CApplication::on_flagClear_clicked()
{
    pushCommandEvent(CEvent::FlagClear);
    sendSlaveCommand(CGuiCommand::FlagClear);
}

void CApplication::on_flagYellow_clicked()
{
    pushCommandEvent(CEvent::FlagYellow);
    sendSlaveCommand(CGuiCommand::FlagYellow);
}

void CApplication::on_flagRed_clicked()
{
    pushCommandEvent(CEvent::FlagRed);
    pushCommandEvent(CEvent::RunPause);
    sendSlaveCommand(CGuiCommand::FlagRed);
}

void CApplication::on_flagGreen_clicked()
{
    pushCommandEvent(CEvent::FlagGreen);
    sendSlaveCommand(CGuiCommand::FlagGreen);
}

void CApplication::on_flagOil_clicked()
{
    pushCommandEvent(CEvent::FlagSlippery);
    sendSlaveCommand(CGuiCommand::FlagSlippery);
}

void CApplication::on_flagSlow_clicked()
{
    pushCommandEvent(CEvent::FlagSlow);
    sendSlaveCommand(CGuiCommand::FlagSlow);
}

void CApplication::on_flagChecker_clicked()
{
    pushCommandEvent(CEvent::FlagCheckered);
    // The run is saved as soon as it stops.
    if (SRunFacts(raceState, "on_flagChecker_clicked").Running())
        saveAutoStop = true;
    sendSlaveCommand(CGuiCommand::FlagCheckered);
}

// Penalties: the competitor by the typed number or the one selected row of the timer table.

bool CApplication::competitorFromScreen(CEvent& event)
{
    const QString number = ui->competitorNumber->text();
    if (!number.isEmpty())
    {
        event.competitorNumber = toCString(number);
        return true;
    }
    const int selected = ui->timer->GetSelectedRow();
    if (selected < 0)
        return false;
    CRow row = ui->timer->GetRow(selected);
    event.competitor.fromRow(row, true);
    event.passing.transponder = event.competitor.transponder_1.toUInt64();
    return true;
}

bool CApplication::typedNumberRefused()
{
    const QString typed = ui->competitorNumber->text();
    if (typed.isEmpty())
        return false;
    const CString number = toCString(typed);
    CArray<CLapRecord> records;
    const unsigned count = raceState.GetLapRecords(records);
    for (unsigned i = 0; i < count; ++i)
        if (records.data[i].competitor.number == number)
            return false;
    // Closes itself: the run goes on meanwhile.
    showTimedWarning(this, tr("Warning"),
                     tr("No competitor #%1 in this run: nothing was written. Type a number shown in "
                        "the timer table, or select its row.")
                         .arg(typed),
                     5000);
    return true;
}

void CApplication::takeEventInfo(CEvent& event)
{
    event.note = toCString(ui->freeText->text());
    event.value = static_cast<unsigned long long>(ui->eventAmount->value());
    competitorFromScreen(event);
    sendSlaveEvent(CSlaveEvent(event));
}

void CApplication::clearEventInfoFromScreen()
{
    if (ui->eventKeepText->isChecked())
        return;
    ui->freeText->clear();
    ui->eventAmount->setValue(0);
}

void CApplication::pushPenalty(int type)
{
    CEvent event(static_cast<CEvent::Type>(type), raceState.Now(), 0);
    takeEventInfo(event);
    pushRunEvent(event);
    clearEventInfoFromScreen();
}

void CApplication::on_eventTechnical_clicked()
{
    pushPenalty(CEvent::FlagTechnical);
}

void CApplication::on_eventBlack_clicked()
{
    pushPenalty(CEvent::FlagBlack);
}

void CApplication::on_eventToPit_clicked()
{
    pushPenalty(CEvent::FlagToPit);
}

void CApplication::on_eventBlueFlag_clicked()
{
    pushPenalty(CEvent::FlagBlue);
}

void CApplication::on_eventWhiteFlag_clicked()
{
    pushPenalty(CEvent::FlagWhite);
}

void CApplication::on_eventWarning_clicked()
{
    pushPenalty(CEvent::FlagWarning);
}

void CApplication::on_eventWithNote_clicked()
{
    pushPenalty(CEvent::Notification);
}

// A competitor's penalties only: the track's flag is the Flags box's to clear, and a flag given
// to a competitor never stood in for it.
void CApplication::on_eventClear_clicked()
{
    const QString number = ui->competitorNumber->text();
    const auto ask = [&](const QString& text)
    { return askQuestion(this, tr("Question"), text.arg(number), QMessageBox::Yes | QMessageBox::No); };
    if (ask(tr("Clear all penalties from competitor #%1?")) == QMessageBox::Yes)
        pushPenalty(CEvent::ClearPenalties);
    else if (ask(tr("Clear pervious penalty from competitor #%1?")) == QMessageBox::Yes)
        pushPenalty(CEvent::ClearPreviousPenalty);
}

// Lap edits and a manual time: the competitor only, and the event to the slaves as it is.

void CApplication::pushLapEdit(CEvent& event)
{
    // A manual time may name a competitor the run does not hold yet: the pump looks it up.
    if (event.type != CEvent::Passing && typedNumberRefused())
        return;
    if (!competitorFromScreen(event))
        return;
    pushRunEvent(event);
    sendSlaveEvent(CSlaveEvent(event));
}

void CApplication::on_eventAddLap_clicked()
{
    CEvent event(CEvent::AddLaps, raceState.Now(), 1);
    pushLapEdit(event);
}

void CApplication::on_eventRemoveLap_clicked()
{
    CEvent event(CEvent::RemoveLaps, raceState.Now(), 1);
    pushLapEdit(event);
}

void CApplication::on_eventTakeTime_clicked()
{
    CEvent event(CEvent::Passing, raceState.Now(), 0);
    event.decoderInfo = CEvent::SDecoderInfo(0, LocationTimingLine, 0, 0, 0);
    pushLapEdit(event);
}

// Start lights. Preparing a stopped run clears the timer view first.

void CApplication::prepareRun()
{
    on_clearTimerView_clicked(true, true);
    pushCommandEvent(CEvent::RunPrepared);
}

void CApplication::on_lightsRed_clicked()
{
    const SRunFacts run(raceState, "on_lightsRed_clicked");
    if (run.Stopped())
        prepareRun();
    else if (run.runState == CRaceState::Prepared || run.Running())
        pushCommandEvent(CEvent::RunPause);
    pushCommandEvent(CEvent::LightsRed);
    sendSlaveCommand(CGuiCommand::LightsRed);
}

void CApplication::on_lightsWrongStart_clicked()
{
    sendSlaveCommand(CGuiCommand::LightsWrongStart);
    pushCommandEvent(CEvent::LightsRedWithYellow);
    const SRunFacts run(raceState, "on_lightsWrongStart_clicked");
    if (run.Stopped())
        prepareRun();
    else if (run.Running())
        pushCommandEvent(CEvent::RunPause);
}

void CApplication::on_lightsBlack_clicked()
{
    sendSlaveCommand(CGuiCommand::LightsBlack);
    if (SRunFacts(raceState, "on_lightsBlack_clicked").Stopped())
        prepareRun();
    pushCommandEvent(CEvent::LightsBlack);
}

void CApplication::on_lightsAutostart_clicked()
{
    sendSlaveCommand(CGuiCommand::LightsAutostart);
    if (ui->decodersStopped->isChecked())
    {
        ui->decodersRunning->setChecked(true);
        on_decodersRunning_clicked();
    }
    const SRunFacts run(raceState, "on_lightsAutostart_clicked");
    if (run.Stopped())
        prepareRun();
    if (!run.Running())
        pushCommandEvent(CEvent::LightsAutostart);
}
