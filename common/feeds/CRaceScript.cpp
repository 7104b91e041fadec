// The race functions of the scripts. Built into lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CString.h"

const char* const CRaceScript::kRaceBuiltinNames[46] = {
    "getSocketStatus", "getRunState", "getFlagState", "getLightState", "getRemaining",
    "getMasterEvent", "setMasterEvent", "getCarsOnTrack", "getLapRecordCount", "getRaceTime",
    "getRaceState", "sendMail", "guiCommand", "handleSlaveEvent", "loadRaceJson",
    "loadSo", "decryptAuthenticationData", "translate", "raceScheduleToJson", "runTypesToDataset",
    "findCompetitorFromServer", "loadFromDocumentRoot", "selectSchedule", "setRunTypeName", "setRunningGroup",
    "setRaceState", "getRaceTitle", "getRunName", "getRunTypeName", "getRunningGroup",
    "getTrackName", "getTrackLength", "getRaceStatus", "getRaceNumber", "getRunType",
    "getRaceJson", "raceStateToDataset", "event", "getAuthServer", "hasCompetitorDb",
    "hasTranspondersDb", "hasFixedDb", "useSchedule", "getRaceDatabaseJson", "getRaceHeaderJson",
    "getRaceRecordsJson",
};

CRaceScript::CRaceScript(CSocket* connection, CRaceState* raceState, const CString* emailServer,
                         const CString* authenticationServer)
    : connection(connection), raceState(raceState), emailServer(emailServer),
      authenticationServer(authenticationServer)
{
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
