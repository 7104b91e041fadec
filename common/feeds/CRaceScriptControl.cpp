// The race functions of remote control: the login of a web session and the question whether
// the running request may control the race. Built into lw_feeds.
#include "common/feeds/CRaceScript.h"

#include "common/base/CSocket.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/RaceScriptBuiltins.h"
#include "common/web/CWebSession.h"

#include <chrono>
#include <thread>

using namespace racescript;

void CRaceScript::SetControl(const SControlGrant& grant, CControlKey* key)
{
    controlGrant = grant;
    controlKey = key;
}

bool CRaceScript::HasControlRights()
{
    // The console, the dialogs and the printing script have no connection.
    if (!connection)
        return true;
    if (!controlGrant.told)
        return false;
    CWebSession* session = GetSession();
    const bool loggedIn = session && controlKey && session->IsControlLoggedIn(controlKey->Digest());
    return racecontrol::HasControl(controlGrant, loggedIn);
}

bool CRaceScript::MayControl(const char* builtin)
{
    if (HasControlRights())
        return true;
    racecontrol::LogRefusal(builtin, controlGrant.told ? controlGrant.peer : connection->GetPeerAddress());
    return false;
}

void CRaceScript::function_controlLogin(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "controlLogin(key); Log this session in for remote race control.");
    handled = true;
    CWebSession* session = GetSession();
    // Only a request of a server that applies the rule logs in, and only by a POST: a link
    // or a picture elsewhere cannot carry a key guess in a visitor's browser.
    if (!connection || !controlGrant.told || !controlGrant.post || !session || !controlKey)
        return;
    bool failed = false;
    if (racecontrol::CheckLogin(controlGrant.peer, call.GetParam(0).toString(), *controlKey, failed))
    {
        session->SetControlLogin(controlKey->Digest());
        out.Write(CString("true"));
        return;
    }
    if (failed)
        std::this_thread::sleep_for(std::chrono::milliseconds(racecontrol::FailureDelayMs()));
}

void CRaceScript::function_hasControl(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "hasControl(); Return true if this request may control the race.");
    WriteTrueWhen(out, HasControlRights());
    handled = true;
}
