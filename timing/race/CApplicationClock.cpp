// The main window's one-second clock, its keyboard and the keyboard-emulating tag reader of the
// registration desk. The clock's duties run in a fixed order each tick; what they put into the
// run (TIME ENDED, the driver-change pit flag) goes through the decoders' queue like every other
// event, so the pump logs it and a replay of the log gives the same run. Every time is read
// from the live race state's clock. GUI thread only.

#include "timing/window/CApplication.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/Checksum.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CRelayClient.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvents.h"
#include "common/web/CWebSession.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "ui_CApplication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QThread>

bool g_ctrlPressed = false;

namespace
{
// A key later than this after the one before starts a new tag code.
const unsigned long long kReaderKeyGapMs = 199;
// A tag code: 12 bytes in hexadecimal.
const int kTagCodeLength = 24;
// Idle web sessions older than this are removed.
const int kSessionMinutes = 5;
// How long a simple-mode button waits for the run it ended to stop.
const int kEndWaitMs = 5000;

// Set while the simple-mode filter runs: what it triggers is not filtered again.
bool g_simpleFilterRunning = false;

// What a tick reads of the live run, under its lock.
struct SClockFacts
{
    explicit SClockFacts(CRaceState& state)
    {
        CEnterScope lock(state, "clockUpdate");
        runState = state.runState;
        runType = state.runType;
        flag = state.flag;
        lights = state.lights;
    }
    unsigned runState;
    CRunType runType;
    int flag;
    int lights;
};

QDateTime localTime(unsigned long long ms)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::LocalTime);
}
} // namespace

// ---- The clock ----

void CApplication::clockUpdate()
{
    if (clockTicking || !ui)
        return;
    clockTicking = true;
    CLogger log("clockUpdate");
    const unsigned long long now = raceState.Now();

    updateDecoderStatus();
    SClockFacts facts(raceState);
    showDatabaseWidgets(facts.runState);
    showClock(now);
    midnightStop(now, facts.runState, facts.runType);
    // The midnight stop may have ended the run.
    facts = SClockFacts(raceState);
    showRemaining(facts.runState, facts.runType);
    sendTimeEnded(facts.runState, facts.runType);
    showHeaderTexts(facts.runType);
    showPublisherStatus(facts.runState);
    updateLiveTiming();
    {
        CEnterScope lock(raceState, "clockUpdate");
        raceState.minLapTime = static_cast<unsigned>(ui->minLapTime->value());
    }
    scheduleAutoRunStep();
    registrationDeskStep();
    showWebSessions();
    facts = SClockFacts(raceState);
    flagDriverChange(facts.runType, facts.flag);
    showSimpleButtons(facts.runState);
    clockTicking = false;
}

void CApplication::showDatabaseWidgets(unsigned runState)
{
    ui->dbChampionships->setEnabled(true);
    ui->dbRental->setEnabled(runState == CRaceState::Stopped);
    // The event's database cannot change under running decoders: say so instead of a bare grey list.
    const bool locked = ui->decodersRunning->isChecked();
    ui->dbResults->setEnabled(!locked);
    const QString why = locked ? ui->dbResultsLocked->text() : QString();
    if (ui->dbResults->toolTip() != why) // every tick: only a change is passed on
    {
        ui->dbResults->setToolTip(why);
        ui->dbResultsLocked->setVisible(locked);
    }
}

void CApplication::showClock(unsigned long long now)
{
    ui->lcdClock->display(localTime(now).toString(QStringLiteral("hh:mm:ss")));
}

// The day is followed on every tick, so that a run type with the stop switched on later does
// not find a stale day and end its run at once.
void CApplication::midnightStop(unsigned long long now, unsigned runState, const CRunType& runType)
{
    const QDate date = localTime(now).date();
    const int day = date.day();
    const bool first = clockDay == 0;
    if (first || day == clockDay)
    {
        clockDay = day;
        return;
    }
    clockDay = day;
    if (!runType.autoStop)
        return;
    CLogger log("midnightStop");
    if (runState != CRaceState::Stopped)
        on_endOfRun_clicked();
    ui->runName->setText(toQString(runType.name) + QStringLiteral(", ") +
                         date.toString(QStringLiteral("yyyy-MM-dd")));
}

void CApplication::showRemaining(unsigned runState, const CRunType& runType)
{
    QString text;
    if (runState == CRaceState::Running && raceState.IsFinished() && runType.defaultValue != 0 &&
        runType.countRemainingUp)
        text = QStringLiteral("----");
    else
        text = toQString(
            raceState.GetRemaining(ui->roundLapCounterDown->isChecked(), false, false, false, false));
    ui->lcdCounter->setDigitCount(text.isEmpty() ? 1 : text.size());
    ui->lcdCounter->display(text);
}

void CApplication::sendTimeEnded(unsigned runState, const CRunType& runType)
{
    const bool ended = runState == CRaceState::Running && runType.durationType != CRunType::Laps &&
                       raceState.GetRemainingTime() == 0 && !runType.countRemainingUp;
    if (!ended)
    {
        timeEndedSent = false;
        return;
    }
    if (timeEndedSent)
        return;
    timeEndedSent = true;
    unsigned long long start = 0;
    {
        CEnterScope lock(raceState, "sendTimeEnded");
        start = raceState.runClock.GetStartTime();
    }
    pushRunEvent(CEvent(CEvent::RunTimeEnded,
                        start + static_cast<unsigned long long>(runType.defaultValue) * 60000ull, 0));
}

void CApplication::showHeaderTexts(const CRunType& runType)
{
    {
        // Shown from the run type: the index must not be taken for the operator's choice.
        const QSignalBlocker blocker(ui->sortingMethod);
        ui->sortingMethod->setCurrentIndex(runType.sorting);
    }
    QString title = ui->runName->text();
    if (!title.isEmpty())
        title += QStringLiteral(" / ");
    // The rows of a stopped run stay until the next run starts: so does their run's name.
    CString heldType, heldHeat, heldGroup;
    if (heldTimerRun(heldType, heldHeat, heldGroup))
        ui->timer->SetTitle(title + toQString(heldType));
    else
        ui->timer->SetTitle(title + ui->selectedType->currentText());
    {
        CEnterScope lock(raceState, "showHeaderTexts");
        raceState.length = toCString(ui->trackLength->text());
        raceState.track = toCString(ui->trackName->currentText());
        raceState.organizer = toCString(ui->organizerName->text());
    }
    const bool groups = ui->groups->GetRowCount() != 0;
    ui->runningGroupLayout->setVisible(groups);
    ui->copyGroupToRun->setVisible(groups);

    SetTableShown(EShownTable::Competitors,
                  ui->competitors->isEnabled() && !ui->disableCompetitorDb->isChecked());
    SetTableShown(EShownTable::Transponders,
                  ui->transponders->isEnabled() && !ui->disableTransponderDb->isChecked());
    SetTableShown(EShownTable::Rentals, ui->fixed->isEnabled() && !ui->disableFixedDb->isChecked());
    SetTableShown(EShownTable::Schedule, !ui->disableScheduleAndGrids->isChecked());
}

void CApplication::showPublisherStatus(unsigned runState)
{
    const int code = !publisher ? 0 : publisher->IsPublishing() ? 2 : 1;
    if (code != shownPublisherCode)
    {
        setStatusPixmap(ui->publisherStatus, code);
        shownPublisherCode = code;
    }
    ui->decodersStopped->setEnabled(runState == CRaceState::Stopped);
}

void CApplication::showWebSessions()
{
    if (!g_raceServer)
        return;
    CWebSession::CleanOldSessions(kSessionMinutes);
    ui->openConnections->setText(
        QStringLiteral("%1/%2").arg(g_raceServer->Count()).arg(CWebSession::GetSessionCount()));
}

// The pit flag of a long final's driver change: up B seconds before each change, down A seconds
// after it, but for a change so late that its window would outlast the run. The flag goes down
// only when it is still the pit flag: one the operator gave meanwhile stays.
void CApplication::flagDriverChange(const CRunType& runType, int flag)
{
    bool inside = false;
    if (runType.type == CRunType::Final && runType.autoChangeEnabled)
    {
        const unsigned long long length = static_cast<unsigned long long>(runType.defaultValue) * 60;
        const unsigned long long period = static_cast<unsigned long long>(runType.autoChangeMinutes) * 60;
        const unsigned long long before = runType.autoChangeBeforeSeconds;
        const unsigned long long after = runType.autoChangeAfterSeconds;
        const unsigned long long ahead = raceState.GetRunningTime() / 1000 + before;
        inside = period != 0 && ahead + after < length && period <= ahead && ahead % period < before + after;
    }
    if (inside && !driverChangeFlagged)
    {
        pushCommandEvent(CEvent::FlagToPit);
        driverChangeFlagged = true;
    }
    else if (!inside && driverChangeFlagged)
    {
        if (flag == CEvent::FlagToPit)
            pushCommandEvent(CEvent::FlagClear);
        driverChangeFlagged = false;
    }
}

void CApplication::showSimpleButtons(unsigned runState)
{
    const bool idle = runState == CRaceState::Stopped || runState == CRaceState::Prepared;
    ui->simplePractise->setVisible(idle);
    ui->simpleQualify->setVisible(idle);
    ui->simpleRace->setVisible(idle);
    ui->simpleStop->setVisible(!idle);
}

// ---- The keyboard ----

void CApplication::readRegistrationKey(int key)
{
    const unsigned long long now = raceState.Now();
    // A clock set back counts as no time at all.
    const unsigned long long gap = now > readerLastKey ? now - readerLastKey : 0;
    readerLastKey = now;
    if (gap > kReaderKeyGapMs)
    {
        if (readerBuffer.Length() > 2)
            LogGlobalError(
                CString("Registration reader reading failed: % (timeout %ms)").Arg(readerBuffer).Arg(gap));
        readerBuffer.Clear();
        if (key <= 254)
            readerBuffer += static_cast<unsigned int>(key);
        return;
    }
    if (key < 255)
        readerBuffer += static_cast<unsigned int>(key);
    if (key == Qt::Key_Return && readerBuffer.Length() == kTagCodeLength)
    {
        CByteArray bytes;
        bytes.SetHex(readerBuffer);
        registrationTransponder = CalcCrc16Ccitt(bytes);
        CLogger log("keyPressEvent");
        log.Log(CString("Registration event: %").Arg(registrationTransponder));
        readerBuffer.Clear();
    }
}

void CApplication::keyPressEvent(QKeyEvent* event)
{
    readRegistrationKey(event->key());
    g_ctrlPressed = event->modifiers().testFlag(Qt::ControlModifier);

    const QWidget* page = ui->tabWidget->currentWidget();
    const bool timerPage = page && page == ui->tabTimer;
    switch (event->key())
    {
    case Qt::Key_Escape:
        if (!timerPage)
            break;
        if (SClockFacts(raceState).runState == CRaceState::Paused)
        {
            on_lightsWrongStart_clicked();
            if (askQuestion(this, tr("Question"), tr("Stop the race?"), QMessageBox::Yes | QMessageBox::No) ==
                QMessageBox::Yes)
                on_endOfRun_clicked();
        }
        else
            on_endOfRun_clicked();
        break;
    case Qt::Key_F1:
        if (timerPage)
            on_start_clicked();
        break;
    case Qt::Key_F2:
        if (timerPage)
            on_lightsRed_clicked();
        break;
    case Qt::Key_F3:
        if (timerPage)
            on_lightsWrongStart_clicked();
        break;
    case Qt::Key_F4:
        if (timerPage)
            on_lightsBlack_clicked();
        break;
    case Qt::Key_F5:
        if (timerPage)
            on_lightsAutostart_clicked();
        else if (page && page == ui->tabParticipants)
        {
            const QWidget* table = ui->tabDatabases->currentWidget();
            if (table && table == ui->tabCompetitors)
                ui->competitors->on_Add_clicked();
            else if (table && table == ui->tabTransponders)
                ui->transponders->on_Add_clicked();
            else if (table && table == ui->tabFixed)
                ui->fixed->on_Add_clicked();
        }
        break;
    case Qt::Key_F6:
        if (!timerPage)
            break;
        if (ui->copyGroupToRun->isEnabled())
            on_copyGroupToRun_clicked();
        else
            on_lightsWrongStart_clicked();
        break;
    case Qt::Key_F7:
        if (timerPage)
            on_printLiveResults_clicked();
        break;
    case Qt::Key_F10:
        if (ui->clearTimerView->isEnabled())
            on_clearTimerView_clicked(false, true);
        break;
    case Qt::Key_F11:
        on_FullScreen_clicked();
        break;
    default:
        QMainWindow::keyPressEvent(event);
        return;
    }
    // A key of the map is taken even when its condition does not hold.
    event->accept();
}

void CApplication::keyReleaseEvent(QKeyEvent* event)
{
    g_ctrlPressed = event->modifiers().testFlag(Qt::ControlModifier);
    QMainWindow::keyReleaseEvent(event);
}

// ---- The simple-mode buttons ----

bool CApplication::endRunAndWait()
{
    on_endOfRun_clicked();
    QElapsedTimer waited;
    waited.start();
    while (SClockFacts(raceState).runState != CRaceState::Stopped)
    {
        if (waited.elapsed() >= kEndWaitMs)
        {
            LogGlobalError(CString("The run did not stop within % ms").Arg(kEndWaitMs));
            return false;
        }
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    return true;
}

// The pointer on a simple-mode button prepares that button's run, so that the click only starts
// it. A run that is on is never ended this way: the buttons are hidden only at the clock's next
// tick, and the pointer may cross a neighbour of the button just clicked.
bool CApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (g_simpleFilterRunning || !ui || event->type() != QEvent::Enter ||
        (watched != ui->simplePractise && watched != ui->simpleQualify && watched != ui->simpleRace))
        return QMainWindow::eventFilter(watched, event);
    const SClockFacts run(raceState);
    if (run.runState == CRaceState::Running || run.runState == CRaceState::Paused)
        return QMainWindow::eventFilter(watched, event);

    CLogger log("eventFilter");
    g_simpleFilterRunning = true;
    bool consumed = false;
    if (watched == ui->simplePractise)
    {
        consumed = true;
        if (run.lights == CEvent::LightsOff)
            selectFirstRunType(CRunType::Practise);
        else if (endRunAndWait())
        {
            selectFirstRunType(CRunType::Practise);
            on_clearTimerView_clicked(true, true);
        }
    }
    else if (watched == ui->simpleQualify)
    {
        if (run.lights == CEvent::LightsRedWithYellow)
            selectFirstRunType(CRunType::Qualify);
        else if (endRunAndWait())
        {
            selectFirstRunType(CRunType::Qualify);
            on_lightsWrongStart_clicked();
        }
    }
    else if (run.lights == CEvent::LightsRed)
        selectFirstRunType(CRunType::Final);
    else if (endRunAndWait())
    {
        selectFirstRunType(CRunType::Final);
        on_clearTimerView_clicked(true, true);
        pushCommandEvent(CEvent::RunPrepared);
        pushCommandEvent(CEvent::LightsRed);
    }
    g_simpleFilterRunning = false;
    return consumed || QMainWindow::eventFilter(watched, event);
}
