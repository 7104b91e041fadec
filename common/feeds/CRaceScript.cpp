// The race functions of the scripts. Built into lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/RaceScriptBuiltins.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"

using namespace racescript;

namespace
{
unsigned long long ReadRaceTime(CRaceState& state)
{
    return state.GetRaceTime();
}

unsigned long long ReadRaceNumber(CRaceState& state)
{
    CEnterScope hold(state, "function_getRaceNumber");
    return state.runNumber;
}

// A value of the race state as a built-in read it.
struct SRaceRead : CScript::SObservation
{
    SRaceRead(CRaceState* state, unsigned long long value, unsigned long long (*read)(CRaceState&))
        : state(state), value(value), read(read)
    {
    }
    bool Unchanged() override { return read(*state) == value; }
    CRaceState* state;
    unsigned long long value;
    unsigned long long (*read)(CRaceState&);
};
} // namespace

const char* const CRaceScript::kRaceBuiltinNames[kRaceBuiltinCount] = {
    "getSocketStatus", "getRunState", "getFlagState", "getLightState", "getRemaining",
    "getMasterEvent", "setMasterEvent", "getCarsOnTrack", "getLapRecordCount", "getRaceTime",
    "getRaceState", "sendMail", "guiCommand", "handleSlaveEvent", "loadRaceJson",
    "loadSo", "decryptAuthenticationData", "translate", "raceScheduleToJson", "runTypesToDataset",
    "findCompetitorFromServer", "loadFromDocumentRoot", "selectSchedule", "setRunTypeName", "setRunningGroup",
    "setRaceState", "getRaceTitle", "getRunName", "getRunTypeName", "getRunningGroup",
    "getTrackName", "getTrackLength", "getRaceStatus", "getRaceNumber", "getRunType",
    "getRaceJson", "raceStateToDataset", "event", "getAuthServer", "hasCompetitorDb",
    "hasTranspondersDb", "hasFixedDb", "useSchedule", "getRaceDatabaseJson", "getRaceHeaderJson",
    "getRaceRecordsJson", "controlLogin", "hasControl",
};

CRaceScript::CRaceScript(CSocket* connection, CRaceState* raceState, const CString* emailServer,
                         const CString* authenticationServer)
    : connection(connection), raceState(raceState), emailServer(emailServer),
      authenticationServer(authenticationServer)
{
    static const RaceBuiltin kFunctions[kRaceBuiltinCount] = {
        &CRaceScript::function_getSocketStatus,
        &CRaceScript::function_getRunState,
        &CRaceScript::function_getFlagState,
        &CRaceScript::function_getLightState,
        &CRaceScript::function_getRemaining,
        &CRaceScript::function_getMasterEvent,
        &CRaceScript::function_setMasterEvent,
        &CRaceScript::function_getCarsOnTrack,
        &CRaceScript::function_getLapRecordCount,
        &CRaceScript::function_getRaceTime,
        &CRaceScript::function_getRaceState,
        &CRaceScript::function_sendMail,
        &CRaceScript::function_guiCommand,
        &CRaceScript::function_handleSlaveEvent,
        &CRaceScript::function_loadRaceJson,
        &CRaceScript::function_loadSo,
        &CRaceScript::function_decryptAuthenticationData,
        &CRaceScript::function_translate,
        &CRaceScript::function_raceScheduleToJson,
        &CRaceScript::function_runTypesToDataset,
        &CRaceScript::function_findCompetitorFromServer,
        &CRaceScript::function_loadFromDocumentRoot,
        &CRaceScript::function_selectSchedule,
        &CRaceScript::function_setRunTypeName,
        &CRaceScript::function_setRunningGroup,
        &CRaceScript::function_setRaceState,
        &CRaceScript::function_getRaceTitle,
        &CRaceScript::function_getRunName,
        &CRaceScript::function_getRunTypeName,
        &CRaceScript::function_getRunningGroup,
        &CRaceScript::function_getTrackName,
        &CRaceScript::function_getTrackLength,
        &CRaceScript::function_getRaceStatus,
        &CRaceScript::function_getRaceNumber,
        &CRaceScript::function_getRunType,
        &CRaceScript::function_getRaceJson,
        &CRaceScript::function_raceStateToDataset,
        &CRaceScript::function_event,
        &CRaceScript::function_getAuthServer,
        &CRaceScript::function_hasCompetitorDb,
        &CRaceScript::function_hasTranspondersDb,
        &CRaceScript::function_hasFixedDb,
        &CRaceScript::function_useSchedule,
        &CRaceScript::function_getRaceDatabaseJson,
        &CRaceScript::function_getRaceHeaderJson,
        &CRaceScript::function_getRaceRecordsJson,
        &CRaceScript::function_controlLogin,
        &CRaceScript::function_hasControl,
    };
    for (unsigned k = 0; k < kRaceBuiltinCount; ++k)
        raceBuiltins.Add(CElement(kRaceBuiltinNames[k], LABEL), kFunctions[k]);
}

CRaceScript::~CRaceScript() { raceBuiltins.Clear(); }

bool CRaceScript::CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled)
{
    if (raceState && call.node)
    {
        if (RaceBuiltin* function = raceBuiltins.Find(CElement(call.node->element.Bytes(), LABEL)))
        {
            (this->**function)(call, out, handled);
            return true;
        }
    }
    return CScriptDataBase::CallBuiltin(call, depth, out, handled);
}

void CRaceScript::ListFunctions(CRows& out)
{
    CScriptDataBase::ListFunctions(out);
    ListBuiltins(*this, "CRaceScript", raceBuiltins, out);
}

// ---- Connection and run values ----

void CRaceScript::function_getSocketStatus(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Get current socket state; return true if socket is alive");
    if (!connection)
        LogGlobalLine(CString("Socket not defined?"));
    else if (connection->GetStatus())
        out.Write(CString("true"));
    else
        LogGlobalLine(CString("Socket not alive."));
    handled = true;
}

void CRaceScript::function_getRunState(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Get current run state; Unknown=0,Stopped=1,Prepared=2,Paused=3,Running=4");
    unsigned value;
    {
        CEnterScope hold(*raceState, "function_getRunState");
        value = raceState->runState;
    }
    out.Write(CString::fromUInt(value));
    handled = true;
}

void CRaceScript::function_getFlagState(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getFlagState(['flaggingPoint']); Get flag state on given 'flaggingPoint'. Empty = SF");
    int value = 0;
    {
        CEnterScope hold(*raceState, "function_getFlagState");
        if (call.GetParamCount() == 0)
            value = raceState->flag;
        else
        {
            const unsigned point = call.GetParam(0).toUInt();
            if (point < raceState->flagStates.count)
                value = static_cast<int>(raceState->flagStates.data[point]);
        }
    }
    out.Write(CString::fromInt(value));
    handled = true;
}

void CRaceScript::function_getLightState(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getStartLightState(); off=300,red,redBlink,wrongStart,autoStart,green,greenBlink,yellow,"
                          "yellowBlink,orange,orangeBlink");
    int value;
    {
        CEnterScope hold(*raceState, "function_getLightState");
        value = raceState->lights;
    }
    out.Write(CString::fromInt(value));
    handled = true;
}

void CRaceScript::function_getRemaining(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRemaining([true=withDefault]); With default = XX/total or just XX laps or secs");
    const bool withDefault = call.GetParam(0).toBool();
    CEnterScope hold(*raceState, "function_getRemaining");
    if (!withDefault || raceState->runType.defaultValue == 0)
    {
        out.Write(raceState->GetRemaining(false, false, false, false, false));
        handled = true;
        return;
    }
    CString done = raceState->GetRemaining(false, true, true, false, false);
    const CString total = raceState->GetRunLengthText(true);
    // The display never shows more than the total.
    if (done.Length() >= total.Length() && done > total)
        done = total;
    if (done.IsEmpty())
        done = CString("0");
    out.Write(done + CString("/") + total);
    handled = true;
}

void CRaceScript::function_getCarsOnTrack(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return number of active raceState lap records.");
    out.Write(CString::fromUInt(raceState->GetCarsOnTrack()));
    handled = true;
}

void CRaceScript::function_getLapRecordCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return number of raceState lap records.");
    out.Write(CString::fromUInt(raceState->GetLapRecordCount()));
    handled = true;
}

void CRaceScript::function_getRaceTime(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return msEpochTime of previous raceState update.");
    const unsigned long long time = raceState->GetRaceTime();
    out.Write(CString::fromUInt64(time));
    if (IsWatchingRuns())
        Observe(new SRaceRead(raceState, time, &ReadRaceTime));
    handled = true;
}

// ---- Stream forms of the race state ----

void CRaceScript::function_getRaceState(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRaceState(msEpochTime); Return serialized raceState and changed records since msEpochTime.");
    const unsigned long long since = call.GetParam(0).toUInt64();
    CEnterScope hold(*raceState, "function_getRaceState");
    if (since != raceState->raceTime)
        WriteBytes(out, raceState->toByteArray(since, false));
    handled = true;
}

void CRaceScript::function_getRaceStatus(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRaceStatus(msEpochTime); If msEpochTime != previousRaceState update, serialize raceState "
                          "header without lapRecords.");
    const unsigned long long since = call.GetParam(0).toUInt64();
    CEnterScope hold(*raceState, "function_getRaceStatus");
    if (since != raceState->raceTime)
        WriteBytes(out, raceState->toByteArray(0, true));
    handled = true;
}

void CRaceScript::function_setRaceState(SFunction& call, CStream& out, bool& handled)
{
    (void)out;
    if (!call.node)
        return Usage(out, "setRaceState(serializedDeltaTimedRaceState); Update current raceState with serialized "
                          "delta-timed raceState.");
    if (!MayControl("setRaceState") || call.GetParamCount() != 1)
        return;
    const CByteArray bytes = call.GetParam(0).toByteArray();
    if (bytes.count == 0)
        return;
    CRaceState received;
    CStream stream(bytes, 0);
    if (!received.Read(stream))
        return;
    raceState->UpdateDeltaState(received);
    handled = true;
}

// ---- Titles and texts ----

void CRaceScript::function_getRaceTitle(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRaceTitle([option1[,option2]]); Return runName if runState is stopped, raceTitle if running.",
                     "If option1 is given, true=runName, false=raceTitle. ",
                     "If option1 and 2 are given, option1=true=>startStopTime, option2=titleWithOrWithoutRunName.");
    const unsigned count = call.GetParamCount();
    const bool first = call.GetParam(0).toBool();
    const bool second = call.GetParam(1).toBool();
    CEnterScope hold(*raceState, "function_getRaceTitle");
    if (count >= 2)
        out.Write(raceState->GetRaceTitle(first, second, true));
    else if (count == 1 ? first : raceState->runState == CRaceState::Stopped)
        out.Write(raceState->name);
    else
        out.Write(raceState->GetRaceTitle(false, true, true));
    handled = true;
}

void CRaceScript::function_getRunName(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRunName(); Return ongoing run name.");
    CEnterScope hold(*raceState, "function_getRunName");
    out.Write(raceState->name);
    handled = true;
}

void CRaceScript::function_getRunTypeName(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRunTypeName(); Return running type name.");
    CEnterScope hold(*raceState, "function_getRunTypeName");
    out.Write(raceState->runType.name);
    handled = true;
}

void CRaceScript::function_getRunningGroup(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getRunningGroup(); Return running group name.");
    CEnterScope hold(*raceState, "function_getRunningGroup");
    out.Write(raceState->group);
    handled = true;
}

void CRaceScript::function_getTrackName(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getTrackName(); Return defined track name.");
    CEnterScope hold(*raceState, "function_getTrackName");
    out.Write(raceState->track);
    handled = true;
}

void CRaceScript::function_getTrackLength(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getTrackName(); Return defined track length.");
    CEnterScope hold(*raceState, "function_getTrackLength");
    out.Write(raceState->length);
    handled = true;
}

void CRaceScript::function_getRaceNumber(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return current run number. Number is incremented each time when new run is prepared.");
    const unsigned value = unsigned(ReadRaceNumber(*raceState));
    out.Write(CString::fromUInt(value));
    if (IsWatchingRuns())
        Observe(new SRaceRead(raceState, value, &ReadRaceNumber));
    handled = true;
}

// ---- JSON forms ----

void CRaceScript::function_getRunType(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$json = getRunType([typeName]); Return json object of current or given run type.");
    CRunType type;
    bool found = true;
    if (call.GetParamCount() == 0)
    {
        CEnterScope hold(*raceState, "function_getRunType");
        type = raceState->runType;
    }
    else
        found = RunTypeList().FindByName(call.GetParam(0).toString(), type);
    CByteArray json;
    if (found && type.toJson(json, true))
        WriteBytes(out, json);
    handled = true;
}

void CRaceScript::function_getRaceJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$json = getRaceJson(msEpochBaseTime,withHeaders,withDetails); Return json object of current "
                          "raceState, starting from baseTime, wiht or without header, with or without retailed lapRecords.");
    const unsigned long long base = call.GetParam(0).toUInt64();
    const bool withHeaders = call.GetParam(1).toBool();
    const bool withDetails = call.GetParam(2).toBool();
    WriteBytes(out, raceState->toJson(base, withHeaders, withDetails, 0));
    handled = true;
}

void CRaceScript::function_getRaceDatabaseJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$json = getRaceDatabaseJson(msEpochBaseTime,withHeaders,withDetails); ",
                     "Return json object of current raceState 'database', to be used by monitor view. Starting from "
                     "baseTime, wiht or without header, with or without retailed lapRecords.");
    WriteBytes(out, raceState->raceDatabaseToJson());
    handled = true;
}

void CRaceScript::function_getRaceHeaderJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$json = getRaceHeaderJson(); Return json object of raceState header.");
    WriteBytes(out, raceState->raceHeaderToJson());
    handled = true;
}

void CRaceScript::function_getRaceRecordsJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$json = getRaceRecordsJson(); Return json object of raceState lapRecords.");
    WriteBytes(out, raceState->changedRecordsToJson(call.GetParam(0).toUInt64()));
    handled = true;
}

// ---- Server values and what the main window shows ----

void CRaceScript::function_getAuthServer(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return the name of authentication server's address.");
    if (authenticationServer)
        out.Write(*authenticationServer);
    handled = true;
}

void CRaceScript::function_hasCompetitorDb(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return true, if competitor database is visible.");
    WriteTrueWhen(out, IsTableShown(EShownTable::Competitors));
    handled = true;
}

void CRaceScript::function_hasTranspondersDb(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return true, if transponder database is visible.");
    WriteTrueWhen(out, IsTableShown(EShownTable::Transponders));
    handled = true;
}

void CRaceScript::function_hasFixedDb(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return true, if rental database is visible.");
    WriteTrueWhen(out, IsTableShown(EShownTable::Rentals));
    handled = true;
}

void CRaceScript::function_useSchedule(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "Return true, if schedule is visible.");
    WriteTrueWhen(out, IsTableShown(EShownTable::Schedule));
    handled = true;
}
