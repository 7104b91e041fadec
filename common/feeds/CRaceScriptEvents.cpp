// The race functions that queue commands and events and exchange master events. Built into
// lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/RaceScriptBuiltins.h"

using namespace racescript;

void CRaceScript::function_getMasterEvent(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getMasterEvent(); POP master events from timing server's raceState. FIFO pointer stored to "
                          "session variable 'masterEvent'.");
    LogPending("getMasterEvent", handled);
}

void CRaceScript::function_setMasterEvent(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setMasterEvent(<data>); PUSH master events into current raceState.");
    LogPending("setMasterEvent", handled);
}

void CRaceScript::function_sendMail(SFunction& call, CStream& out, bool& handled)
{
    // The engine's own sendMail is found first, so this entry only gives the help row.
    if (!call.node)
        return Usage(out, "sendMail([from],recipient(s),subject,message); Send html-mail to LF separated recipients.");
    LogPending("sendMail", handled);
}

void CRaceScript::function_guiCommand(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "guiCommand(command,info,flaggingPoint); Transmit GUI-command from web-client to timing "
                          "application.");
    LogPending("guiCommand", handled);
}

void CRaceScript::function_handleSlaveEvent(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "handleSlaveEvent(slaveEvent); Receive event from slave and execute it. Look; getMasterEvent();");
    LogPending("handleSlaveEvent", handled);
}

void CRaceScript::function_selectSchedule(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "selectSchedule(uid); Select schedule row based on uid.");
    LogPending("selectSchedule", handled);
}

void CRaceScript::function_setRunTypeName(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setRunTypeName(name); Set current run type based on name.");
    LogPending("setRunTypeName", handled);
}

void CRaceScript::function_setRunningGroup(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setRunningGroup(name); Set current group based on group name.");
    LogPending("setRunningGroup", handled);
}

void CRaceScript::function_event(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "event(eventType,FP_or_compNo); Push new event into event queue.");
    LogPending("event", handled);
}
