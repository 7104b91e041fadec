#pragma once
// The page script of the display's configuration server: the race script with thirteen
// functions of the display on top, which read and change the main window (webMonitor), push an
// event towards the timing program and give paths below the user folder. One connection runs
// one instance on its own thread; whatever touches the main window is carried out on the GUI
// thread while the connection waits. Changes need control rights (the race script's rule).

#include "common/base/CAvlTree.h"
#include "common/feeds/CRaceScript.h"

#include <functional>

class CTrackboardScript : public CRaceScript
{
public:
    typedef void (CTrackboardScript::*MonitorBuiltin)(CScript::SFunction& call, CStream& out, bool& handled);

    // As the race script's; all four not owned.
    CTrackboardScript(CSocket* connection, CRaceState* raceState, const CString* smtpServer,
                      const CString* authenticationServer);
    ~CTrackboardScript() override;

    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override;

    static constexpr unsigned kBuiltinCount = 13;
    static const char* const kBuiltinNames[kBuiltinCount];

    // Runs work on the main window's thread and waits until it is done; at once when called
    // there. False, with work not run, without a main window or once it is closing: a
    // connection never holds up the window's end.
    static bool RunOnGuiThread(const std::function<void()>& work);

protected:
    void function_event(SFunction& call, CStream& out, bool& handled);
    void function_getServerAddress(SFunction& call, CStream& out, bool& handled);
    void function_setServerAddress(SFunction& call, CStream& out, bool& handled);
    void function_getClientAddress(SFunction& call, CStream& out, bool& handled);
    void function_getDisplayText(SFunction& call, CStream& out, bool& handled);
    void function_setDisplayText(SFunction& call, CStream& out, bool& handled);
    void function_getSelectedPanel(SFunction& call, CStream& out, bool& handled);
    void function_selectPanel(SFunction& call, CStream& out, bool& handled);
    void function_restartClient(SFunction& call, CStream& out, bool& handled);
    void function_getClientStatus(SFunction& call, CStream& out, bool& handled);
    void function_getAutoCheckered(SFunction& call, CStream& out, bool& handled);
    void function_setAutoCheckered(SFunction& call, CStream& out, bool& handled);
    void function_getHomePath(SFunction& call, CStream& out, bool& handled);

private:
    CAvlTree<CElement, MonitorBuiltin> builtins;
};
