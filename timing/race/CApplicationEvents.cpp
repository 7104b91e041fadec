// The 100 ms event pump: the remote GUI commands, the queue of decoder and operator events into
// the race engine and the event log, and the buttons that mirror the live race state.

#include "timing/window/CApplication.h"

#include "common/base/BenchStamp.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDatabases.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvents.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "ui_CApplication.h"

#include <QTimer>

// True while executeRemoteCommand runs, so code called from the button handlers can tell a remote
// command from the operator's click.
bool g_executingRemoteCommand = false;

namespace
{
// Decoder locations and types the pump tells apart.
const unsigned kRegistration = 6;
const unsigned kTimingLine = 7;
// Passings at this location do not trigger the autostart.
const unsigned kStartingOrder = 8;
// Passings at the red and yellow line are dropped once the race has counted laps.
const unsigned kRedLine = 9;
const unsigned kYellowLine = 10;
const unsigned kSimulator = 1;

// What the pump reads of the live race state for one event, taken under its lock: the slave link
// and the scoreboard readers write run-type and run fields from their threads.
struct SRunView
{
    // One lock for all five values gives a consistent picture of the run. It is a snapshot: an
    // autostart or the engine can change the run afterwards, so handleQueuedEvent asks for the run
    // state again before it counts a lap.
    explicit SRunView(CRaceState& state)
    {
        CEnterScope lock(state, "flushDecoderEvents");
        group = state.group;
        runState = state.runState;
        autoStart = state.runType.autoStart;
        runNumber = state.runNumber;
        firstStartTime = state.firstStartTime;
    }
    CString group;
    unsigned runState;
    bool autoStart;
    unsigned runNumber;
    unsigned long long firstStartTime;
};

// Sets the flag while a remote command runs and clears it however the command ends.
class CRemoteCommandScope
{
public:
    CRemoteCommandScope() { g_executingRemoteCommand = true; }
    // Clears the flag instead of restoring an earlier value, so these scopes must not be nested.
    ~CRemoteCommandScope() { g_executingRemoteCommand = false; }
    CRemoteCommandScope(const CRemoteCommandScope&) = delete;
    CRemoteCommandScope& operator=(const CRemoteCommandScope&) = delete;
};

// Matches the whole text with its case, so "Final" is not found when the box only has "final".
bool HasExactItem(const QComboBox* combo, const QString& text)
{
    return combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
}
} // namespace

// One tick of the pump: first the waiting remote commands, then the event queue until it is empty,
// then the buttons that show the result. Log rows are collected per round and appended together
// instead of one by one.
void CApplication::flushDecoderEvents()
{
    // A tick inside the progress window's or a slot's event processing: the running call goes on
    // and takes what is queued meanwhile, so the log keeps its order.
    if (!pumpIdle)
        return;
    CLogger log("flushDecoderEvents");
    // Must be set back at the end. A return added between here and there would leave the flag
    // false and stop the pump for good.
    pumpIdle = false;

    // Both counts are running totals, so a line is logged only when their sum grows. After a
    // report of 3, a total of 5 logs 5, not 2, and then nothing until it passes 5.
    const unsigned long long refused = g_decoderEvents.GetRefusedCount() + g_decoderEvents.GetDamagedCount();
    if (refused > reportedRefusals)
    {
        log.LogError(CString("Event queue refused % events (full or damaged)").Arg(refused));
        reportedRefusals = refused;
    }

    CGuiCommand command;
    // Commands run before the events, so what they push into the queue is handled in this same
    // call.
    while (g_guiCommands.Pop(command))
        executeRemoteCommand(command);

    CEventBacklogProgress progress(this);
    // The outer loop picks up events that arrive while the rows are being appended. Each round has
    // its own batch.
    while (g_decoderEvents.HasEvents())
    {
        CRows batch;
        CEvent event;
        while (g_decoderEvents.Pop(event))
            handleQueuedEvent(event, batch, progress, log);
        // The bar ends at its maximum: every event of the backlog is done.
        if (progress.window())
            progress.EventTaken(0);
        if (batch.count != 0)
        {
            // Sorts the rows of this batch only, since events of several decoders can arrive out
            // of order.
            batch.Sort();
            ui->log->appendRows(batch, ui->scrollLogToBottom->isChecked());
        }
    }

    // Called after the queue is empty, so the buttons show the state the events led to.
    showFlagState();
    showRunState();
    raceState.PauseCheck();
    progress.PassEnded();
    pumpIdle = true;
}

// Takes one event through the filters, the autostart, the search for its competitor, the race
// engine and finally the log. An early return ends this path, so an event dropped by a filter
// reaches neither the engine nor the log.
void CApplication::handleQueuedEvent(CEvent& event, CRows& batch, CEventBacklogProgress& progress,
                                     CLogger& log)
{
    // An event without a time gets the current race time before anything compares or logs it.
    if (event.time == 0)
        event.time = raceState.Now();

    if (event.type == CEvent::RemoteCommand)
    {
        // Runs at the next call; a full ring drops it (its writers report their own failures).
        g_guiCommands.Push(CGuiCommand(static_cast<int>(event.value & 0xFFFFFFFFu), event.note));
        return;
    }

    // The events still to handle, this one included: a backlog of more than 20 opens the window.
    progress.EventTaken(static_cast<int>(g_decoderEvents.Count()) + 1);

    const CEvent::SDecoderInfo& decoder = event.decoderInfo;
    if (decoder.location == kRegistration)
    {
        // A passing at the registration loop only leaves its transponder for later use; it is not
        // part of the race.
        registrationTransponder = event.passing.transponder;
        return;
    }
    // With several decoders, loop events are dropped before they reach the engine.
    if (event.type == CEvent::Loop && GetDecoderCount() > 1)
        return;

    const SRunView run(raceState);
    if (event.type == CEvent::CompetitorData)
    {
        const bool slave = ui->slaveInstance->isChecked();
        // Competitor data is taken from a master, or from a decoder when the operator switched the
        // synchronization on.
        if (!slave && !ui->syncCompetitorsWithDecoder->isChecked())
            return;
        CTableEditor* competitors = ui->competitors;
        unsigned found = 0;
        // An empty regid names no one: it never stands for the first competitor without one.
        const CString& regid = event.competitor.regid;
        if (!regid.IsEmpty() && competitors->FindRow(CString("regid"), CVariant(regid), found))
        {
            // A known competitor is overwritten only on a slave and only with data from the
            // competitors table. Otherwise the local row stands and the event ends here.
            if (!slave || event.competitor.datasource != 1)
                return;
            CRow row = event.competitor.toRow();
            competitors->Update(static_cast<int>(found), row, true);
        }
        else
            competitors->Insert(event.competitor.toRow());
        const CString& className = event.competitor.classname;
        unsigned classRow = 0;
        // A class that is not in the table yet is added with its name alone, so the new
        // competitor's class exists there.
        if (!className.IsEmpty() && !ui->classes->FindRow(CString("name"), CVariant(className), classRow))
        {
            CRow row = ui->classes->GetColumns();
            row["name"] = CVariant(className);
            ui->classes->Insert(row);
        }
    }
    else if (event.type == CEvent::Passing && decoder.location != kStartingOrder && run.autoStart &&
             run.runState == CRaceState::Stopped)
    {
        // The first passing on a stopped run starts it. The order matters: the old view is
        // cleared, the clock is set, the start goes through the engine, and only then does the
        // passing itself follow below.
        log.Log(CString("Autostart"));
        if (QWidget* page = findChild<QWidget*>(QStringLiteral("tabTimer")))
            ui->tabWidget->setCurrentWidget(page);
        on_clearTimerView_clicked(true, true);
        {
            CEnterScope lock(raceState, "Autostart");
            raceState.runClock.SetStartTime(raceState.Now());
            raceState.startTime = 0;
        }
        // The start lies one tick before the passing, so that it comes first in the log: a passing
        // at 120500 gives a start at 120499. A time of 0 stays 0, as the unsigned subtraction
        // would wrap.
        CEvent start(CEvent::RunStart, event.time != 0 ? event.time - 1 : 0, 0);
        start.time = event.time != 0 ? event.time - 1 : 0;
        start.originalTime = start.time;
        // Handed straight to the engine instead of being queued, since a queued start would come
        // after the passing that caused it.
        raceState.handleEvent(start);
        CRow row;
        if (WriteEventToRow(start, row))
            batch.Append(row);
    }

    // Must come before the group checks, which compare the group of the competitor found here.
    fillEventInfo(event);

    // A competitor of another group is left out where the operator asked for it, and the
    // simulator, which drives a kart for every participant, leaves out those of another group: they
    // are not on the track in this run. The log says so once per run and transponder.
    const CString& group = event.competitor.racinggroup;
    // A simulated competitor without a group is let through. This differs from the operator's
    // filter below, which drops it unless the run has no group either.
    if (decoder.decoderType == kSimulator && !group.IsEmpty() && group != run.group)
    {
        // Other events of such a kart are dropped too, but only passings are reported.
        if (event.type == CEvent::Passing &&
            firstGroupIgnore(run.runNumber, run.firstStartTime, run.group, event.passing.transponder))
            LogGlobalLine(CString("Ignore % %: a simulated kart of group \"%\", not of the run's group \"%\"")
                              .Arg(event.time)
                              .Arg(event.passing.transponder)
                              .Arg(group)
                              .Arg(run.group));
        return;
    }
    if (event.type == CEvent::Passing)
    {
        if (ui->acceptSelectedGroupOnly->isChecked() && group != run.group)
        {
            if (firstGroupIgnore(run.runNumber, run.firstStartTime, run.group, event.passing.transponder))
                LogGlobalLine(CString("Ignore % %: group \"%\" is not the run's group \"%\" "
                                      "(\"Ignore competitors from different group\" is on)")
                                  .Arg(event.time)
                                  .Arg(event.passing.transponder)
                                  .Arg(group)
                                  .Arg(run.group));
            return;
        }
        // Passings at these two lines matter only before the first lap is counted.
        if ((decoder.location == kRedLine || decoder.location == kYellowLine) && raceState.GetLapCount() != 0)
            return;
    }

    // Read below: laps, times and competitor, never the per-lap lists.
    const CLapRecord record = raceState.handleEvent(event, CRaceState::WithoutLapLists);
    if (event.type == CEvent::Passing && BenchStamping())
        BenchStamp("engine", std::to_string(event.passing.transponder) + " " + std::to_string(record.lap));
    // Counts a lap for the rental car only at timeline 0, only for competitors of data source 4 or
    // 5, and only when the engine returned a finished lap with a start and a duration.
    if (event.type == CEvent::Passing && decoder.timeline == 0 && event.competitor.IsDataSource4or5() &&
        record.lapStart != 0 && record.laptime != 0)
    {
        // Read again instead of using the snapshot: after an autostart the snapshot still says
        // stopped, and this event itself may have changed the state.
        bool running = false;
        {
            CEnterScope lock(raceState, "flushDecoderEvents");
            running = raceState.runState == CRaceState::Running;
        }
        if (running)
            addFixedCounters(record);
    }

    // Written after the engine has handled the event. If the row cannot be written, the engine's
    // result stands and only the log entry is missing.
    CRow row;
    if (WriteEventToRow(event, row))
        batch.Append(row);
    else
        log.LogError(
            CString("Event of type % not logged: it does not write").Arg(static_cast<int>(event.type)));
}

// Tells whether this transponder is ignored for the first time in the run, which keeps the log to
// one line each. In one run, three passings of transponder 5001 give true, false, false.
bool CApplication::firstGroupIgnore(unsigned runNumber, unsigned long long firstStartTime, const CString& group,
                                    unsigned long long transponder)
{
    // Run number, first start time and group together identify the run. A change in one of them
    // empties the set, and the same transponder is reported again.
    if (runNumber != groupIgnoreRun.runNumber || firstStartTime != groupIgnoreRun.firstStartTime ||
        group != groupIgnoreRun.group)
    {
        groupIgnoreRun = {runNumber, firstStartTime, group};
        groupIgnoredTransponders.clear();
    }
    // The insertion reports whether the number was new, so asking and remembering are one step.
    return groupIgnoredTransponders.insert(transponder).second;
}

// Queues the event instead of handling it, so a remote flag takes the same road through engine and
// log as other events. The flagging point is cut to its low 8 bits.
void CApplication::pushCommandEvent(int type, int flaggingPoint)
{
    CEvent event(static_cast<CEvent::Type>(type), raceState.Now(), 0);
    event.flagPost = static_cast<unsigned char>(flaggingPoint & 0xFF);
    g_decoderEvents.Push(event);
}

// Carries out a command mostly by calling the handler of the matching button, so remote and local
// operation share one path. Commands for a flagging point become events in the queue, and those
// with data go to helpers below.
void CApplication::executeRemoteCommand(const CGuiCommand& command)
{
    CLogger log("executeRemoteCommand");
    const int code = command.command;
    // The data's size only: it may carry a competitor's data.
    log.Log(CString("Remote command % (% bytes)").Arg(code).Arg(command.info.count));

    CRemoteCommandScope remote;
    // A result row is read from the raw bytes in its own case, so it is not converted to text.
    const CString text = code == CGuiCommand::InsertResultRow ? CString() : command.info.toString();
    const QString qtext = toQString(text);
    // For these commands the text is put into the number field before the handler runs. The check
    // relies on the order of the codes: one placed between TakeTime and Warning would overwrite
    // the field too.
    if (code >= CGuiCommand::TakeTime && code <= CGuiCommand::Warning)
        ui->competitorNumber->setText(qtext);
    const int point = command.flaggingPoint;

    // A run ended or cleared from outside leaves its trace in the log. The end of a run in its
    // finish phase is the normal road (the engine sends it once the last car is in).
    const char* ending = code == CGuiCommand::EndOfRun         ? "end of run"
                         : code == CGuiCommand::UndoStart      ? "undo start"
                         : code == CGuiCommand::ClearTimerView ? "clear timer view"
                                                               : nullptr;
    if (ending)
    {
        CEnterScope lock(raceState, "executeRemoteCommand");
        // This only leaves a trace; the command is carried out in either case. The state is read
        // here because the handler below changes it.
        if (raceState.runState != CRaceState::Stopped &&
            !(code == CGuiCommand::EndOfRun && raceState.finishing))
            log.LogError(
                CString("Remote command % (%) on a run that is not stopped").Arg(code).Arg(CString(ending)));
    }

    switch (code)
    {
    case CGuiCommand::CopyGroupToRun:
        // The copied group goes on to the slaves.
        g_executingRemoteCommand = false;
        on_copyGroupToRun_clicked();
        break;
    case CGuiCommand::Start:
        on_start_clicked();
        break;
    case CGuiCommand::LightsRed:
        on_lightsRed_clicked();
        break;
    case CGuiCommand::LightsWrongStart:
        on_lightsWrongStart_clicked();
        break;
    case CGuiCommand::LightsAutostart:
        on_lightsAutostart_clicked();
        break;
    case CGuiCommand::EndOfRun:
        on_endOfRun_clicked();
        break;
    case CGuiCommand::FlagClear:
        on_flagClear_clicked();
        break;
    case CGuiCommand::FlagYellow:
        pushCommandEvent(CEvent::FlagYellow, point);
        break;
    case CGuiCommand::FlagRed:
        // Red needs two events, the flag for the flagging point and then the pause of the run, and
        // the queue keeps this order.
        pushCommandEvent(CEvent::FlagRed, point);
        pushCommandEvent(CEvent::RunPause, 0);
        break;
    case CGuiCommand::FlagGreen:
        pushCommandEvent(CEvent::FlagGreen, point);
        break;
    case CGuiCommand::FlagSlippery:
        pushCommandEvent(CEvent::FlagSlippery, point);
        break;
    case CGuiCommand::FlagSlow:
        pushCommandEvent(CEvent::FlagSlow, point);
        break;
    case CGuiCommand::FlagCheckered:
        pushCommandEvent(CEvent::FlagCheckered, point);
        break;
    case CGuiCommand::TakeTime:
        on_eventTakeTime_clicked();
        break;
    case CGuiCommand::AddLap:
        on_eventAddLap_clicked();
        break;
    case CGuiCommand::RemoveLap:
        on_eventRemoveLap_clicked();
        break;
    case CGuiCommand::Technical:
        on_eventTechnical_clicked();
        break;
    case CGuiCommand::BlackFlag:
        on_eventBlack_clicked();
        break;
    case CGuiCommand::ToPit:
        // With a flagging point the flag is shown at that post; with 0 it is meant for the
        // competitor whose number was put into the field above. The blue and white flags below
        // work the same way.
        if (point != 0)
            pushCommandEvent(CEvent::FlagToPit, point);
        else
            on_eventToPit_clicked();
        break;
    case CGuiCommand::BlueFlag:
        if (point != 0)
            pushCommandEvent(CEvent::FlagBlue, point);
        else
            on_eventBlueFlag_clicked();
        break;
    case CGuiCommand::WhiteFlag:
        if (point != 0)
            pushCommandEvent(CEvent::FlagWhite, point);
        else
            on_eventWhiteFlag_clicked();
        break;
    case CGuiCommand::Warning:
        on_eventWarning_clicked();
        break;
    case CGuiCommand::ReloadTable:
        // An empty name would match every editor that is bound to no table.
        if (text.IsEmpty())
            break;
        for (CTableEditor* editor : findChildren<CTableEditor*>())
        {
            // Several editors may show the same table, so the loop goes on after the first match.
            if (editor->GetTableName() != text)
                continue;
            editor->Refresh();
            if (text == CString("competitors"))
                updateTransponderShortNumbers();
        }
        break;
    case CGuiCommand::SelectGroup:
        if (!text.IsEmpty())
            selectRemoteGroup(qtext);
        break;
    case CGuiCommand::SelectRunType:
        if (!text.IsEmpty())
            selectRemoteRunType(text);
        break;
    case CGuiCommand::ShowHeat:
        ui->runningHeat->setCurrentText(qtext);
        on_runningHeat_currentTextChanged(qtext);
        if (!qtext.isEmpty() && !HasExactItem(ui->runningHeat, qtext))
        {
            ui->runningHeat->addItem(qtext);
            ui->runningHeatLayout->setVisible(true);
        }
        break;
    case CGuiCommand::SetRunLength:
    {
        CEnterScope lock(raceState, "executeRemoteCommand");
        // Changes the length in the live run's copy only; the entry in the list of run types keeps
        // its value.
        raceState.runType.defaultValue = text.toUInt();
        break;
    }
    case CGuiCommand::SetRunType:
        storeRemoteRunType(command.info);
        break;
    case CGuiCommand::InsertResultRow:
    {
        CRow row = ui->resultSummary->GetColumns();
        // The row starts with the table's columns and is filled from the bytes. If that fails,
        // nothing is inserted.
        if (row.Read(command.info, true))
            ui->resultSummary->Insert(row);
        else
            log.LogError(CString("Result row of % bytes does not read").Arg(command.info.count));
        break;
    }
    case CGuiCommand::LightsBlack:
        on_lightsBlack_clicked();
        break;
    case CGuiCommand::UndoStart:
        on_undoStart_clicked(true);
        break;
    case CGuiCommand::AddEvents:
        appendShownRunEvents(command.info);
        break;
    case CGuiCommand::ClearTimerView:
        on_clearTimerView_clicked(false, false);
        break;
    case CGuiCommand::SetTrackName:
        // A new name is added first, because a box that cannot be edited selects only texts it
        // already has.
        if (!qtext.isEmpty() && !HasExactItem(ui->trackName, qtext))
            ui->trackName->addItem(qtext);
        ui->trackName->setCurrentText(qtext);
        break;
    case CGuiCommand::SetTrackLength:
        // Spaces and dots are taken for thousands separators and removed: "1.250" and "1 250" both
        // give 1250.
        ui->trackLength->setValue(static_cast<int>(
            text.Replace(CString(" "), CString()).Replace(CString("."), CString()).toUInt()));
        break;
    case CGuiCommand::SelectScheduleRow:
    {
        bool stopped = false;
        {
            CEnterScope lock(raceState, "executeRemoteCommand");
            stopped = raceState.runState == CRaceState::Stopped;
        }
        // The schedule row is changed only while the run is stopped. The lock is already released
        // here, so the selection below runs without it.
        if (!stopped)
            break;
        const int uid = text.toInt();
        CTableEditor* schedule = ui->schedule;
        for (unsigned row = 0; row < schedule->GetRowCount(); ++row)
        {
            CVariant value;
            // An empty uid is skipped, or it could be taken for 0.
            if (!schedule->GetValue(row, CString("uid"), value) || value.IsEmpty() || value.toInt() != uid)
                continue;
            schedule->SelectRow(static_cast<int>(row), true);
            // The same row number is used for both tables, which requires them to list the
            // schedule in the same order.
            ui->timerSchedule->SelectRow(static_cast<int>(row), true);
            break;
        }
        break;
    }
    default:
        break;
    }
}

void CApplication::selectRemoteGroup(const QString& text)
{
    if (!HasExactItem(ui->selectedGroup, text))
    {
        // An unknown group becomes a new row with its name only, before the selection below asks
        // for it.
        CRow row = ui->groups->GetColumns();
        row["name"] = CVariant(toCString(text));
        ui->groups->Insert(row);
    }
    ui->selectedGroup->setCurrentText(text);
    on_selectedGroup_currentIndexChanged(text);
    // The lock is taken only after the handler has run. Writing the group directly gives the run
    // the requested name even if the box did not select it.
    CEnterScope lock(raceState, "executeRemoteCommand");
    raceState.group = toCString(text);
}

// Selects the run type of this name, or makes one from the type of the live run when the list has
// none.
void CApplication::selectRemoteRunType(const CString& name)
{
    int found = -1;
    {
        CRunTypeList& list = RunTypeList();
        // The list's lock is held while the race state's lock is taken inside. Code that needs
        // both must keep this order, or two threads could block each other.
        CEnterScope lock(list.Lock(), "executeRemoteCommand");
        const CArray<CRunType>& types = list.Types();
        for (unsigned i = 0; i < types.count && found < 0; ++i)
            if (types.data[i].name == name)
                found = static_cast<int>(i);
        if (found < 0)
        {
            CRunType runType;
            holdTimerRun();
            {
                CEnterScope hold(raceState, "executeRemoteCommand");
                // The live type is renamed and then copied, so the new type starts with all
                // settings of the present one.
                raceState.runType.name = name;
                runType = raceState.runType;
            }
            list.Types().Append(runType, 1);
        }
    }
    if (found >= 0)
    {
        // The position in the list is used as the position in the box, so both must keep the same
        // order.
        ui->selectedType->setCurrentIndex(found);
        on_selectedType_currentIndexChanged(found);
        return;
    }
    // Reached only for a new type and after the locks are released. It was appended, so once the
    // boxes are filled again it is their last entry.
    SaveSettings();
    showRunTypes();
    const int last = ui->selectedType->count() - 1;
    ui->typeList->setCurrentRow(ui->typeList->count() - 1);
    ui->selectedType->setCurrentIndex(last);
    on_selectedType_currentIndexChanged(last);
}

// Gives the received run type to the live run and to the list, where it replaces the type of the
// same name or is added at the end. The two locks are taken one after the other and not nested.
void CApplication::storeRemoteRunType(const CByteArray& data)
{
    CStream in(data, 0);
    CRunType runType;
    // Read apart first: a payload that does not read leaves the run's type as it was.
    // A run type without a name is no run type: it would be appended to the list as a blank entry.
    if (!runType.Read(in) || runType.name.IsEmpty())
    {
        LogGlobalError(CString("Run type of % bytes does not read").Arg(data.count));
        return;
    }
    {
        CEnterScope hold(raceState, "executeRemoteCommand");
        raceState.runType = runType;
    }
    {
        CRunTypeList& list = RunTypeList();
        CEnterScope lock(list.Lock(), "executeRemoteCommand");
        CArray<CRunType>& types = list.Types();
        unsigned i = 0;
        // Ends at the count when no name matches, which leads to the append below.
        while (i < types.count && !(types.data[i].name == runType.name))
            ++i;
        if (i < types.count)
            types.data[i] = runType;
        else
            types.Append(runType, 1);
    }
    SaveSettings();
    showRunTypes();
}

// Adds received events to the log of the run selected in the result summary, not to the live run.
// Without a result there is no such log, and the data is dropped.
void CApplication::appendShownRunEvents(const CByteArray& data)
{
    CTableEditor* summary = ui->resultSummary;
    if (summary->GetRowCount() == 0)
        return;
    // With no result selected, the last one is taken and its click handler is called, as if the
    // operator had chosen it.
    if (summary->GetSelectedRow() < 0)
    {
        const int last = static_cast<int>(summary->GetRowCount()) - 1;
        summary->SelectRow(last, false);
        resultSummaryClicked(last);
    }

    unsigned long long stopTime = 0;
    {
        // Read after the selection above, so that the time belongs to the run now shown.
        CEnterScope lock(shownRaceState, "executeRemoteCommand");
        stopTime = shownRaceState.stopTime;
    }
    CStream in(data, 0);
    unsigned count = 0;
    if (!in.ReadWord32(count))
        return;
    CRows rows;
    // The count comes from the wire: the events themselves end the loop.
    for (unsigned i = 0; i < count && in.HasData(); ++i)
    {
        CEvent event;
        // If the data breaks off, the events read so far are kept.
        if (!event.ReadNext(in))
            break;
        // The events are placed just before the end so that they fall inside the run: a stop at
        // 600000 gives 599999. Without a stop time they get 0.
        event.time = stopTime != 0 ? stopTime - 1 : 0;
        CRow row;
        if (WriteEventToRow(event, row))
            rows.Append(row);
    }
    if (rows.count == 0)
        return;
    // The order matters: the rows have to be in the log before the state of the shown run is
    // worked out from it.
    ui->selectedLog->appendRows(rows, true);
    ui->selectedLog->Refresh(true);
    ui->selectedLog->updateRaceStateFromLog();
}

void CApplication::showFlagState()
{
    int flag = 0;
    {
        // Only the copy is made under the lock; the buttons are set after it is released, so other
        // threads do not wait for the widgets.
        CEnterScope lock(raceState, "showFlagState");
        flag = raceState.flag;
    }
    const struct
    {
        QAbstractButton* button;
        bool checked;
    } buttons[] = {
        {ui->flagClear, flag == CEvent::FlagClear},
        {ui->eventClear, flag == CEvent::FlagClear},
        {ui->flagChecker, flag == CEvent::FlagCheckered},
        {ui->flagGreen, flag == CEvent::FlagGreen},
        {ui->flagRed, flag == CEvent::FlagRed},
        {ui->flagSlow, flag == CEvent::FlagSlow},
        {ui->flagOil, flag == CEvent::FlagSlippery},
        {ui->flagYellow, flag == CEvent::FlagYellow},
        {ui->eventBlack, CEvent::IsBlackFlag(flag)},
        {ui->eventBlueFlag, flag == CEvent::FlagBlue},
        {ui->eventTechnical, flag == CEvent::FlagTechnical},
        {ui->eventToPit, flag == CEvent::FlagToPit},
        {ui->eventWarning, flag == CEvent::FlagWarning},
        {ui->eventWhiteFlag, flag == CEvent::FlagWhite},
    };
    // Touches only buttons that differ. Setting them from code does not emit clicked, so showing a
    // flag does not trigger it again.
    for (const auto& entry : buttons)
        if (entry.button->isChecked() != entry.checked)
            entry.button->setChecked(entry.checked);
}

// Copies lights and run state in one lock, so the two fit together, then sets the buttons from
// them.
void CApplication::showRunState()
{
    int lights = 0;
    bool stopped = false;
    {
        CEnterScope lock(raceState, "showRunState");
        lights = raceState.lights;
        stopped = raceState.runState == CRaceState::Stopped;
    }
    ui->endOfRun->setChecked(stopped);
    // A run that is not stopped but still has lights on shows the button of its lights, not the
    // start button.
    ui->start->setChecked(!stopped && lights == CEvent::LightsOff);
    ui->lightsRed->setChecked(lights == CEvent::LightsRed);
    ui->lightsWrongStart->setChecked(lights == CEvent::LightsRedWithYellow);
    ui->lightsAutostart->setChecked(lights == CEvent::LightsAutostart);
    ui->lightsBlack->setChecked(lights == CEvent::LightsBlack);

    for (QWidget* widget : {static_cast<QWidget*>(ui->undoStart), static_cast<QWidget*>(ui->autoStop),
                            static_cast<QWidget*>(ui->addCompetitor)})
        widget->setEnabled(!stopped);
    // These controls would change which run is being prepared, so they are locked until the run
    // has stopped; the ones above make sense only during a run.
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->clearTimerView), static_cast<QWidget*>(ui->copyGroupToRun),
          static_cast<QWidget*>(ui->selectedGroup), static_cast<QWidget*>(ui->selectedType),
          static_cast<QWidget*>(ui->runningHeat)})
        widget->setEnabled(stopped);

    ui->runningHeatLayout->setVisible(ui->runningHeat->count() > 0);
    ui->autoStop->setChecked(saveAutoStop);
    // Follows the start button and not the run state, so the quick start also stays visible while
    // the lights are on.
    ui->quickStart->setVisible(!ui->start->isChecked());
    ui->quickStop->setVisible(!stopped);

    if (stopped && saveAutoStop)
    {
        LogGlobalLine(CString("saveAutoStop set -> saveResults"));
        // Cleared before the save is scheduled; otherwise the next tick would still find it set
        // and save a second time. The checkbox follows at the next call.
        saveAutoStop = false;
        // Saving starts from the event loop a little later, not from inside the pump, which can
        // finish its tick first.
        QTimer::singleShot(100, this, &CApplication::saveResults);
    }
}
