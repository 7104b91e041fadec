/*
 * Feeds a race state from an RMonitor source on a thread of its own. That thread creates the
 * network reader, then drains two program-wide queues in turn: GUI commands, which become race
 * events, and decoder events, which are filed, passed on as commands or handed to the race state.
 * Status and car count are written under statusLock, while the competitor map has no lock and must
 * stay with this thread.
 */
#include "common/feeds/CRMonitorClient.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"

#include <memory>

CRMonitorClient::CRMonitorClient(const CUrl& url, const SMonitorHost& host,
                                 const CRMonitorFeedReader::STimings& timings, const CRaceClock* readerClock)
    : CMonitorClient(url, host), CThread(CString("CRMonitorClient")), m_timings(timings),
      m_readerClock(readerClock)
{
    // The settings must be complete before Start, because run builds the reader from them on the
    // new thread.
    readerSettings.type = DecoderRMonitorReader;
    readerSettings.location = 1;
    readerSettings.address = url.host;
    readerSettings.port = url.port;
    readerSettings.syncCompetitorData = true;
    receiveTimer.Start();
    SetStartOptions(false, 0, -99);
    Start(true);
}

CRMonitorClient::~CRMonitorClient()
{
    CLogger scope("~CRMonitorClient");
    // Stopped here, while the members that run uses still exist; they are destroyed after this
    // body.
    Stop();
}

bool CRMonitorClient::isConnected()
{
    CEnterScope hold(statusLock, "CRMonitorClient::isConnected");
    return clientStatus == 2;
}

void CRMonitorClient::SetStatus(int status)
{
    CEnterScope hold(statusLock, "CRMonitorClient");
    clientStatus = status;
}

void CRMonitorClient::run()
{
    CLogger logger("run");
    SetStatus(1);
    CRMonitorFeedReader::STimings timings = m_timings;
    if (m_readerClock)
        timings.clock = m_readerClock;
    std::unique_ptr<CRMonitorFeedReader> reader(
        new CRMonitorFeedReader(&raceState, &g_decoderEvents, readerSettings, CRMonitorFeedReader::Network, timings));
    while (KeepRunning())
    {
        bool busy = false;
        while (KeepRunning() && HandleCommand())
            busy = true;
        while (KeepRunning() && HandleEvent())
            busy = true;
        m_records = reader->GetRecordCount();
        // A pass that handled something starts over without a wait, so a command that HandleEvent
        // has just pushed runs in the next pass. The status is refreshed only when both queues
        // were empty.
        if (busy)
            continue;
        if (reader->isConnected())
        {
            SetStatus(2);
            WaitForStop(kConnectedPollMs);
        }
        else
        {
            SetStatus(1);
            WaitForStop(kUnconnectedPollMs);
        }
    }
    logger.Log(CString("Waiting feed reader to stop..."));
    reader->RequestStop();
    // The reader holds the addresses of raceState and g_decoderEvents and must have ended before
    // it is deleted, so this thread polls until it has.
    while (reader->IsRunning())
        SleepMs(100);
    reader.reset();
}

void CRMonitorClient::Apply(int type, const CString& competitorNumber)
{
    unsigned long long now = 0;
    {
        // The lock covers only the clock reading and is released before handleEvent. Each event
        // reads its own time, so two events of one command may differ slightly.
        CEnterScope hold(raceState, "CRMonitorClient");
        now = raceState.Now();
    }
    CEvent event(static_cast<CEvent::Type>(type), now, 0);
    event.competitorNumber = competitorNumber;
    raceState.handleEvent(event);
}

void CRMonitorClient::ClearLapRecords() { raceState.ClearLapRecords(); }

// True also for a command the switch ignores, since run drains the ring until it gets false.
bool CRMonitorClient::HandleCommand()
{
    CGuiCommand command;
    if (!g_guiCommands.Pop(command))
        return false;
    switch (command.command)
    {
    case CGuiCommand::CopyGroupToRun:
        Apply(CEvent::LightsRedWithYellow);
        Apply(CEvent::RunPrepared);
        break;
    case CGuiCommand::Start:
        Apply(CEvent::LightsOff);
        Apply(CEvent::RunStart);
        break;
    case CGuiCommand::LightsAutostart:
        Apply(CEvent::LightsAutostart);
        break;
    case CGuiCommand::EndOfRun:
        // The run is stopped before its lap records are cleared. ClearTimerView below clears flag
        // and records without stopping the run.
        Apply(CEvent::LightsOff);
        Apply(CEvent::FlagClear);
        Apply(CEvent::RunStop);
        ClearLapRecords();
        break;
    case CGuiCommand::FlagClear:
        Apply(CEvent::FlagClear);
        break;
    case CGuiCommand::Technical:
        Apply(CEvent::FlagTechnical, command.info.toString());
        break;
    case CGuiCommand::BlackFlag:
        Apply(CEvent::FlagBlack, command.info.toString());
        break;
    case CGuiCommand::ToPit:
        Apply(CEvent::FlagToPit, command.info.toString());
        break;
    case CGuiCommand::BlueFlag:
        Apply(CEvent::FlagBlue, command.info.toString());
        break;
    case CGuiCommand::WhiteFlag:
        Apply(CEvent::FlagWhite, command.info.toString());
        break;
    case CGuiCommand::Warning:
        Apply(CEvent::FlagWarning, command.info.toString());
        break;
    case CGuiCommand::ClearTimerView:
        Apply(CEvent::FlagClear);
        ClearLapRecords();
        break;
    default:
        // What a display does not show (run types, groups, the track) stays with the source.
        break;
    }
    return true;
}

bool CRMonitorClient::HandleEvent()
{
    CEvent event;
    if (!g_decoderEvents.Pop(event))
        return false;
    if (event.type == CEvent::RemoteCommand)
    {
        // The low 32 bits of the value are the command and the note is its argument: 0x100000005
        // gives command 5. Going through the ring, it is treated like a command from the GUI.
        CGuiCommand command(static_cast<int>(event.value & 0xFFFFFFFFu), event.note);
        g_guiCommands.Push(command);
        return true;
    }
    if (event.type == CEvent::CompetitorData)
    {
        // Without a transponder there is no key to file the competitor under, so the data is
        // dropped. A repeated announcement replaces the earlier one.
        if (event.competitor.transponder_1.IsNotEmpty())
        {
            LogGlobalLine(CString("INFO: Add competitor % %")
                              .Arg(event.competitor.transponder_1)
                              .Arg(event.competitor.GetDisplayName()));
            competitors[event.competitor.transponder_1] = event.competitor;
        }
        return true;
    }
    if (event.type == CEvent::Passing)
    {
        // Transponder 1234 is looked up under the text 1234.
        const CString key = CString::fromUInt64(event.passing.transponder);
        auto found = competitors.find(key);
        if (found != competitors.end())
            event.competitor = found->second;
        else
        {
            // The first passing of an unannounced transponder files the event's own competitor,
            // which later passings then carry until CompetitorData replaces it.
            LogGlobalLine(CString("INFO: Create temporary ID for % %")
                              .Arg(event.competitor.transponder_1)
                              .Arg(event.competitor.GetDisplayName()));
            competitors[key] = event.competitor;
        }
    }
    raceState.handleEvent(event);
    // Counted before statusLock is taken, so that lock is not held during a call into the race
    // state.
    const unsigned int cars = raceState.GetCarsOnTrack();
    CEnterScope hold(statusLock, "CRMonitorClient");
    carsOnTrackText = CString::fromUInt(cars);
    return true;
}
