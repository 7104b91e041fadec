#pragma once
// The interpreter of every script that works on the live race: the race server's pages, the
// script console, the combine-races script and the printing templates. Adds the race functions
// to the database and page layers. Owns its table; the connection, the race state and the two
// server values belong to others. One thread runs an interpreter at a time; the race state is
// read under its own lock.

#include "common/base/CAvlTree.h"
#include "common/database/CScriptDataBase.h"
#include "common/feeds/RaceControl.h"

class CRaceState;
class CSocket;
class CString;

class CRaceScript : public CScriptDataBase
{
public:
    typedef void (CRaceScript::*RaceBuiltin)(CScript::SFunction& call, CStream& out, bool& handled);

    // All four not owned; any may be null. Without a race state the race functions are not found.
    CRaceScript(CSocket* connection, CRaceState* raceState, const CString* emailServer,
                const CString* authenticationServer);
    ~CRaceScript() override;

    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override;
    void ListFunctions(CRows& out) override;

    CSocket* GetConnection() const { return connection; }
    CRaceState* GetRaceState() const { return raceState; }
    const CString* GetEmailServer() const { return emailServer; }
    const CString* GetAuthenticationServer() const { return authenticationServer; }

    // The request half of the control rule, told by the race server before each request;
    // key: not owned. A script with a connection that was never told has no control rights;
    // one without a connection (console, dialogs, printing) always has them.
    void SetControl(const SControlGrant& grant, CControlKey* key);
    // The running request may queue commands, events and replace race data.
    bool HasControlRights();

    // The table's names in registration order.
    static constexpr unsigned kRaceBuiltinCount = 48;
    static const char* const kRaceBuiltinNames[kRaceBuiltinCount];

protected:
    void function_getSocketStatus(SFunction& call, CStream& out, bool& handled);
    void function_getRunState(SFunction& call, CStream& out, bool& handled);
    void function_getFlagState(SFunction& call, CStream& out, bool& handled);
    void function_getLightState(SFunction& call, CStream& out, bool& handled);
    void function_getRemaining(SFunction& call, CStream& out, bool& handled);
    void function_getMasterEvent(SFunction& call, CStream& out, bool& handled);
    void function_setMasterEvent(SFunction& call, CStream& out, bool& handled);
    void function_getCarsOnTrack(SFunction& call, CStream& out, bool& handled);
    void function_getLapRecordCount(SFunction& call, CStream& out, bool& handled);
    void function_getRaceTime(SFunction& call, CStream& out, bool& handled);
    void function_getRaceState(SFunction& call, CStream& out, bool& handled);
    void function_sendMail(SFunction& call, CStream& out, bool& handled);
    void function_guiCommand(SFunction& call, CStream& out, bool& handled);
    void function_handleSlaveEvent(SFunction& call, CStream& out, bool& handled);
    void function_loadRaceJson(SFunction& call, CStream& out, bool& handled);
    void function_loadSo(SFunction& call, CStream& out, bool& handled);
    void function_decryptAuthenticationData(SFunction& call, CStream& out, bool& handled);
    void function_translate(SFunction& call, CStream& out, bool& handled);
    void function_raceScheduleToJson(SFunction& call, CStream& out, bool& handled);
    void function_runTypesToDataset(SFunction& call, CStream& out, bool& handled);
    void function_findCompetitorFromServer(SFunction& call, CStream& out, bool& handled);
    void function_loadFromDocumentRoot(SFunction& call, CStream& out, bool& handled);
    void function_selectSchedule(SFunction& call, CStream& out, bool& handled);
    void function_setRunTypeName(SFunction& call, CStream& out, bool& handled);
    void function_setRunningGroup(SFunction& call, CStream& out, bool& handled);
    void function_setRaceState(SFunction& call, CStream& out, bool& handled);
    void function_getRaceTitle(SFunction& call, CStream& out, bool& handled);
    void function_getRunName(SFunction& call, CStream& out, bool& handled);
    void function_getRunTypeName(SFunction& call, CStream& out, bool& handled);
    void function_getRunningGroup(SFunction& call, CStream& out, bool& handled);
    void function_getTrackName(SFunction& call, CStream& out, bool& handled);
    void function_getTrackLength(SFunction& call, CStream& out, bool& handled);
    void function_getRaceStatus(SFunction& call, CStream& out, bool& handled);
    void function_getRaceNumber(SFunction& call, CStream& out, bool& handled);
    void function_getRunType(SFunction& call, CStream& out, bool& handled);
    void function_getRaceJson(SFunction& call, CStream& out, bool& handled);
    void function_raceStateToDataset(SFunction& call, CStream& out, bool& handled);
    void function_event(SFunction& call, CStream& out, bool& handled);
    void function_getAuthServer(SFunction& call, CStream& out, bool& handled);
    void function_hasCompetitorDb(SFunction& call, CStream& out, bool& handled);
    void function_hasTranspondersDb(SFunction& call, CStream& out, bool& handled);
    void function_hasFixedDb(SFunction& call, CStream& out, bool& handled);
    void function_useSchedule(SFunction& call, CStream& out, bool& handled);
    void function_getRaceDatabaseJson(SFunction& call, CStream& out, bool& handled);
    void function_getRaceHeaderJson(SFunction& call, CStream& out, bool& handled);
    void function_getRaceRecordsJson(SFunction& call, CStream& out, bool& handled);
    void function_controlLogin(SFunction& call, CStream& out, bool& handled);
    void function_hasControl(SFunction& call, CStream& out, bool& handled);

    // HasControlRights, with the refusal logged under the built-in's name.
    bool MayControl(const char* builtin);

private:
    CSocket* connection;                  // not owned
    CRaceState* raceState;                // not owned
    const CString* emailServer;           // not owned
    const CString* authenticationServer;  // not owned
    CAvlTree<CElement, RaceBuiltin> raceBuiltins;
    SControlGrant controlGrant;
    CControlKey* controlKey = nullptr;    // not owned
};
