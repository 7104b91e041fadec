#include "display/CTrackboardScript.h"

#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/CMonitorClient.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/QtConvert.h"
#include "display/CMonitor.h"
#include "display/CWebConfig.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace
{
void Usage(CStream& out, const char* text) { out.WriteLine(CString(text)); }

// How often a waiting connection looks whether the main window is closing.
const std::chrono::milliseconds kClosingPoll(20);
} // namespace

const char* const CTrackboardScript::kBuiltinNames[kBuiltinCount] = {
    "event",          "getServerAddress", "setServerAddress", "getClientAddress", "getDisplayText",
    "setDisplayText", "getSelectedPanel", "selectPanel",      "restartClient",    "getClientStatus",
    "getAutoCheckered", "setAutoCheckered", "getHomePath",
};

CTrackboardScript::CTrackboardScript(CSocket* connection, CRaceState* raceState, const CString* smtpServer,
                                     const CString* authenticationServer)
    : CRaceScript(connection, raceState, smtpServer, authenticationServer)
{
    static const MonitorBuiltin kFunctions[kBuiltinCount] = {
        &CTrackboardScript::function_event,           &CTrackboardScript::function_getServerAddress,
        &CTrackboardScript::function_setServerAddress, &CTrackboardScript::function_getClientAddress,
        &CTrackboardScript::function_getDisplayText,  &CTrackboardScript::function_setDisplayText,
        &CTrackboardScript::function_getSelectedPanel, &CTrackboardScript::function_selectPanel,
        &CTrackboardScript::function_restartClient,   &CTrackboardScript::function_getClientStatus,
        &CTrackboardScript::function_getAutoCheckered, &CTrackboardScript::function_setAutoCheckered,
        &CTrackboardScript::function_getHomePath,
    };
    for (unsigned k = 0; k < kBuiltinCount; ++k)
        builtins.Add(CElement(kBuiltinNames[k], LABEL), kFunctions[k]);
}

CTrackboardScript::~CTrackboardScript() { builtins.Clear(); }

bool CTrackboardScript::CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled)
{
    if (GetRaceState() && call.node)
    {
        if (MonitorBuiltin* function = builtins.Find(CElement(call.node->element.Bytes(), LABEL)))
        {
            (this->**function)(call, out, handled);
            return true;
        }
    }
    return CRaceScript::CallBuiltin(call, depth, out, handled);
}

namespace
{
// Shared with the GUI thread's run of it, which may come after the waiter gave up.
struct SHandOff
{
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
    bool abandoned = false;
    std::function<void()> work;
};

// The hand-offs not run yet, oldest first. They travel here rather than in a queued call: Qt
// passes events between threads under locks of its own that ThreadSanitizer cannot see, so what
// an event carried would look raced; this queue's lock shows the order. An entry whose window
// went before it ran stays abandoned and is dropped by the next run.
std::mutex g_pendingLock;
std::deque<std::shared_ptr<SHandOff>> g_pending;

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

void RunPendingHandOffs()
{
    for (;;)
    {
        std::shared_ptr<SHandOff> handOff;
        {
            std::lock_guard<std::mutex> hold(g_pendingLock);
            if (g_pending.empty())
                return;
            handOff = g_pending.front();
            g_pending.pop_front();
        }
        // Under the lock: a waiter cannot give up while the work runs, so what the work
        // writes into stays alive.
        std::lock_guard<std::mutex> hold(handOff->lock);
        if (handOff->abandoned)
            continue;
        handOff->work();
        handOff->done = true;
        handOff->doneChanged.notify_all();
    }
}

// Posted to the main window, which does not know its type: Qt deletes it on the GUI thread once
// delivered, or when the window goes with it still queued, and its end runs the hand-offs. In
// the second case every waiter has gone (the window's server joined its connections first), so
// every entry left is abandoned and nothing touches the window.
class CHandOffEvent : public QEvent
{
public:
    CHandOffEvent() : QEvent(QEvent::User) {}
    ~CHandOffEvent() override
    {
#if defined(__SANITIZE_THREAD__)
        // The poster's release: Qt's own hand-over of the event is invisible to the sanitizer.
        __tsan_acquire(this);
#endif
        RunPendingHandOffs();
    }
};
} // namespace

bool CTrackboardScript::RunOnGuiThread(const std::function<void()>& work)
{
    CMonitor* window = webMonitor;
    if (!window || window->isClosing())
        return false;
    if (QThread::currentThread() == window->thread())
    {
        work();
        return true;
    }
    std::shared_ptr<SHandOff> handOff = std::make_shared<SHandOff>();
    handOff->work = work;
    {
        std::lock_guard<std::mutex> hold(g_pendingLock);
        g_pending.push_back(handOff);
    }
    CHandOffEvent* posted = new CHandOffEvent;
#if defined(__SANITIZE_THREAD__)
    __tsan_release(posted);
#endif
    QCoreApplication::postEvent(window, posted);
    std::unique_lock<std::mutex> hold(handOff->lock);
    while (!handOff->done)
    {
        if (window->isClosing())
        {
            handOff->abandoned = true;
            return false;
        }
        handOff->doneChanged.wait_for(hold, kClosingPoll);
    }
    return true;
}

void CTrackboardScript::function_event(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "event(eventType,FP_or_compNo); Push new event into event queue.");
    handled = true;
    if (!MayControl("event"))
        return;
    const int type = call.GetParam(0).toInt();
    CEvent event(static_cast<CEvent::Type>(type), 0, 0);
    if (type >= 100 && type <= 122)
        event.flagPost = static_cast<unsigned char>(call.GetParam(1).toInt() & 0xff);
    else
        event.competitorNumber = call.GetParam(1).toString(CString());
    if (type == CEvent::Passing && event.competitorNumber.toInt() == 0)
        return;
    // A full queue refuses the push with its own log line; the page cannot tell.
    g_decoderEvents.Push(event);
}

void CTrackboardScript::function_getServerAddress(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getServerAddress(); Get server address.");
    CString address;
    RunOnGuiThread([&address]() { address = webMonitor->getServerAddress(); });
    out.Write(address);
    handled = true;
}

void CTrackboardScript::function_setServerAddress(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setServerAddress(<addr>); Get server address. If port is present, mark as RMonitor "
                          "stream reader");
    handled = true;
    if (!MayControl("setServerAddress"))
        return;
    const CString address = call.GetParam(0).toString(CString());
    RunOnGuiThread([&address]() { webMonitor->setServerAddress(address); });
}

void CTrackboardScript::function_getClientAddress(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getClientAddress(); Get client address.");
    CString addresses;
    RunOnGuiThread([&addresses]() { addresses = webMonitor->getClientAddress(); });
    out.Write(addresses);
    handled = true;
}

void CTrackboardScript::function_getDisplayText(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getDisplayText(); Get autopanel scroll text");
    CString text;
    RunOnGuiThread([&text]() { text = webMonitor->getDisplayText(); });
    out.Write(text);
    handled = true;
}

void CTrackboardScript::function_setDisplayText(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setDisplayText(<text>); Set autopanel scroll text");
    handled = true;
    if (!MayControl("setDisplayText"))
        return;
    const CString text = call.GetParam(0).toString(CString());
    RunOnGuiThread([&text]() { webMonitor->setDisplayText(text); });
}

void CTrackboardScript::function_getSelectedPanel(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getSelectedPanel(); Return selected panel index");
    int panel = 0;
    if (RunOnGuiThread([&panel]() { panel = webMonitor->getSelectedPanel(); }))
        out.Write(CString::fromInt(panel));
    handled = true;
}

void CTrackboardScript::function_selectPanel(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "selectPanel(<number>); Select panel to display");
    handled = true;
    if (!MayControl("selectPanel"))
        return;
    const int kind = static_cast<int>(call.GetParam(0).toUInt());
    RunOnGuiThread([kind]() { webMonitor->selectPanel(kind); });
}

void CTrackboardScript::function_restartClient(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "restartClient(); Reconnect and restart client");
    handled = true;
    if (!MayControl("restartClient"))
        return;
    RunOnGuiThread([]() { webMonitor->restartClient(); });
}

void CTrackboardScript::function_getClientStatus(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getClientStatus(); Return status of monitor client");
    CString status;
    // On the GUI thread the client cannot be replaced while it is asked.
    RunOnGuiThread([&status]() {
        CMonitorClient* client = webMonitor->client;
        if (!client)
        {
            status = CString("Not connected");
            return;
        }
        const CString host = client->GetUrl().GetHost();
        status = (client->isConnected() ? CString("Connected to %") : CString("Trying to connect %")).Arg(host);
    });
    out.Write(status);
    handled = true;
}

void CTrackboardScript::function_getAutoCheckered(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getAutoCheckered(); Return status of automatically displayed checkered flag");
    bool on = false;
    RunOnGuiThread([&on]() { on = webMonitor->getAutoCheckered(); });
    // Pages test the answer for being non-empty: off is nothing at all.
    if (on)
        out.Write(CString("true"));
    handled = true;
}

void CTrackboardScript::function_setAutoCheckered(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "setAutoCheckered(); Set status of automatically displayed checkered flag");
    handled = true;
    if (!MayControl("setAutoCheckered"))
        return;
    // No argument reads as false: switched off.
    const bool on = call.GetParam(0).toBool();
    RunOnGuiThread([on]() { webMonitor->setAutoCheckered(on); });
}

void CTrackboardScript::function_getHomePath(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
        return Usage(out, "getHomePath(path); Return full path under home path");
    out.WriteBytes(userFolderPath(call.GetParam(0).toString(CString())).toByteArray(0));
    handled = true;
}
