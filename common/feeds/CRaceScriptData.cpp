// The race functions that read run types, schedules, results and starting orders, decrypt
// authentication data and load documents. Built into lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/RaceScriptBuiltins.h"

using namespace racescript;

void CRaceScript::function_loadRaceJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$json = loadRaceJson($runType,$group,$heat); Find and return race result json object of given "
                          "runType, group and heat. Used by schedule.script.");
    LogPending("loadRaceJson", handled);
}

void CRaceScript::function_loadSo(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "loadSo($runType,$group,$heat,'dataset'); Load starting order of given runType, group and heat "
                          "into 'dataset'.");
    LogPending("loadSo", handled);
}

void CRaceScript::function_decryptAuthenticationData(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "decryptAuthenticationData($cipherText,$salt); Decrypt data sent by authentication server, like "
                          "Gripcheck.");
    LogPending("decryptAuthenticationData", handled);
}

void CRaceScript::function_translate(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "translate('text'); Translate 'text' to selected language.");
    LogPending("translate", handled);
}

void CRaceScript::function_raceScheduleToJson(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "raceScheduleToJson(); Return json encoded schedule, starting from the selected row.");
    LogPending("raceScheduleToJson", handled);
}

void CRaceScript::function_runTypesToDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "runTypesToDataset(dataset); Move runType definitions into dataset.");
    LogPending("runTypesToDataset", handled);
}

void CRaceScript::function_findCompetitorFromServer(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("findCompetitorFromServer(email,regId,transponder); Find competitor data from % server based "
                              "on given criteria. Return true on success. Values are set to local variables.")
                          .Arg(CString(kCompetitorRegistryHost)));
        return;
    }
    LogPending("findCompetitorFromServer", handled);
}

void CRaceScript::function_loadFromDocumentRoot(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "loadFromDocumentRoot(filename); Return content of loaded file under defined documenRoot.");
    LogPending("loadFromDocumentRoot", handled);
}

void CRaceScript::function_raceStateToDataset(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "$count = raceStateToDataset(msEpocBaseTime,'dataset')); Move current raceState into 'dataset'. "
                          "Add updated records since baseTime. Return number of records.");
    LogPending("raceStateToDataset", handled);
}
