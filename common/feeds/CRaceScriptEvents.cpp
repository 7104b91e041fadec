// The race functions that queue commands and events and exchange master events. Built into
// lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptBuiltins.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"

using namespace racescript;

namespace
{
const char kMasterEventVariable[] = "masterEvent";

// The flag events take a flagging point instead of a competitor number.
bool IsFlagType(int type) { return type >= 100 && type <= 122; }

// Digits only, at least one of them not 0.
bool IsNonZeroDecimal(const CString& text)
{
    const char* p = text.c_str();
    if (!*p)
        return false;
    bool nonZero = false;
    for (; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        nonZero = nonZero || *p != '0';
    }
    return nonZero;
}

bool ReadSessionVariable(CWebSession& session, const CString& name, CVariant& value)
{
    CRWLock::ReadScope read(session.variables.GetLock());
    const CVariant* found = CAvlThreadSafeTree<CString, CVariant>::Find(session.variables.GetRoot(), name);
    if (!found)
        return false;
    value = *found;
    return true;
}

void WriteSessionVariable(CWebSession& session, const CString& name, const CVariant& value)
{
    CRWLock::WriteScope write(session.variables.GetLock());
    session.variables[name] = value;
}

// The one-argument functions that queue a GUI command with the argument as text.
bool QueueTextCommand(CScript& script, CScript::SFunction& call, int code)
{
    if (call.GetParamCount() != 1)
    {
        script.AddError(call.node, CString("Invalid number of parameters."));
        return false;
    }
    // A full ring drops the command; the page is not told.
    g_guiCommands.Push(CGuiCommand(code, call.GetParam(0).toString()));
    return true;
}
} // namespace

namespace
{
// The master-event ring and the reader's position as getMasterEvent left them (a missing ring
// as missing). The session is held by the connection that watches its page's runs.
struct SMasterEventRead : CScript::SObservation
{
    SMasterEventRead(CRaceState* state, CWebSession* session, unsigned position)
        : state(state), session(session), position(position)
    {
    }
    bool Unchanged() override
    {
        CMasterEventRing* ring = CMasterEventRing::Of(*state, false);
        if (!session)
            return ring == nullptr;
        CVariant stored;
        return ring && ring->GetWritePosition() == position &&
               ReadSessionVariable(*session, CString(kMasterEventVariable), stored) &&
               CScript::SameValue(stored, CVariant(position));
    }
    CRaceState* state;
    CWebSession* session; // null: the ring was missing
    unsigned position;
};
} // namespace

void CRaceScript::function_getMasterEvent(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getMasterEvent(); POP master events from timing server's raceState. FIFO pointer stored to "
                          "session variable 'masterEvent'.");
    handled = true;
    CMasterEventRing* ring = CMasterEventRing::Of(*raceState, false);
    CWebSession* session = GetSession();
    if (!session)
        return;
    if (!ring)
    {
        if (IsWatchingRuns())
            Observe(new SMasterEventRead(raceState, nullptr, 0));
        return;
    }
    const CString name(kMasterEventVariable);
    CVariant stored;
    // A page can set the variable to anything: a position outside the ring starts a new reader
    // rather than indexing past it.
    unsigned next;
    if (!ReadSessionVariable(*session, name, stored) || stored.toUInt64() >= CMasterEventRing::Slots)
        next = ring->GetWritePosition();
    else
        next = ring->WriteSince(static_cast<unsigned>(stored.toUInt64()), out);
    WriteSessionVariable(*session, name, CVariant(next));
    if (IsWatchingRuns())
        Observe(new SMasterEventRead(raceState, session, next));
}

void CRaceScript::function_setMasterEvent(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setMasterEvent(<data>); PUSH master events into current raceState.");
    if (!MayControl("setMasterEvent"))
        return;
    if (call.GetParamCount() != 1)
        return AddError(call.node, CString("Invalid number of parameters"));
    CLogger log("function_setMasterEvent");
    const CByteArray bytes = call.GetParam(0).toByteArray();
    CStream stream(bytes, 0);
    CSlaveEvent event;
    if (!event.Read(stream))
        return log.LogError(CString("Error while reading slaveEvent?"));
    CMasterEventRing::Of(*raceState, true)->Push(event);
    handled = true;
}

void CRaceScript::function_sendMail(SFunction& call, CStream& out, bool& handled)
{
    // The engine's own sendMail is found first, so this entry only gives the help row.
    (void)handled;
    if (!call.node)
        return Usage(out, "sendMail([from],recipient(s),subject,message); Send html-mail to LF separated recipients.");
}

void CRaceScript::function_guiCommand(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "guiCommand(command,info,flaggingPoint); Transmit GUI-command from web-client to timing "
                          "application.");
    // Refused like a full ring: handled, nothing queued.
    handled = true;
    if (!MayControl("guiCommand"))
        return;
    CGuiCommand command(call.GetParam(0).toInt());
    command.info = call.GetParam(1).toByteArray();
    command.flaggingPoint = static_cast<int>(call.GetParam(2).toUInt());
    g_guiCommands.Push(command);
}

void CRaceScript::function_handleSlaveEvent(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "handleSlaveEvent(slaveEvent); Receive event from slave and execute it. Look; getMasterEvent();");
    handled = true;
    if (!MayControl("handleSlaveEvent"))
        return;
    const CByteArray bytes = call.GetParam(0).toByteArray();
    LogGlobalLine(CString("Slave event: % bytes").Arg(CString::fromUInt64(bytes.count)));
    CStream stream(bytes, 0);
    CSlaveEvent received;
    if (!received.Read(stream))
        return;
    LogGlobalLine(CString("Slave event type: % ").Arg(CString::fromUInt64(static_cast<unsigned>(received.kind))));
    if (received.kind == CSlaveEvent::TimingEvent)
    {
        // The slave's clock is not the master's: the event happens when the master gets it.
        received.event.time = raceState->Now();
        if (raceState->eventQueue)
            raceState->eventQueue->Push(received.event);
    }
    else if (received.kind == CSlaveEvent::GuiCommand)
        g_guiCommands.Push(received.command);
}

void CRaceScript::function_selectSchedule(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "selectSchedule(uid); Select schedule row based on uid.");
    handled = !MayControl("selectSchedule") || QueueTextCommand(*this, call, CGuiCommand::SelectScheduleRow);
}

void CRaceScript::function_setRunTypeName(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setRunTypeName(name); Set current run type based on name.");
    handled = !MayControl("setRunTypeName") || QueueTextCommand(*this, call, CGuiCommand::SelectRunType);
}

void CRaceScript::function_setRunningGroup(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setRunningGroup(name); Set current group based on group name.");
    handled = !MayControl("setRunningGroup") || QueueTextCommand(*this, call, CGuiCommand::SelectGroup);
}

void CRaceScript::function_event(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "event(eventType,FP_or_compNo); Push new event into event queue.");
    handled = true;
    if (!MayControl("event"))
        return;
    const int type = call.GetParam(0).toInt();
    CEvent event(static_cast<CEvent::Type>(type), 0, 0);
    if (IsFlagType(type))
        event.flagPost = static_cast<unsigned char>(call.GetParam(1).toInt());
    else
        event.competitorNumber = call.GetParam(1).toString();
    if (type == CEvent::Passing && !IsNonZeroDecimal(event.competitorNumber))
        return;
    raceState->AppendEvent(event);
}
