/*
 * Forwards remote commands to one installed function pointer and counts the refusals. All shared
 * state is atomic, so no lock is held while the sink runs.
 */
#include "common/decoders/RemoteCommands.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"

#include <atomic>

namespace
{
std::atomic<RemoteCommandSink> g_sink(nullptr);
std::atomic<unsigned long long> g_refused(0);
std::atomic<bool> g_missingLogged(false);
} // namespace

void SetRemoteCommandSink(RemoteCommandSink sink) { g_sink.store(sink); }

bool PushRemoteCommand(int code, const CString& text)
{
    // Loaded once, so the null check and the call below use the same pointer even if the sink is
    // replaced meanwhile.
    const RemoteCommandSink sink = g_sink.load();
    if (!sink)
    {
        ++g_refused;
        // The exchange lets exactly one thread log.
        if (!g_missingLogged.exchange(true))
            LogGlobalError(CString("Remote command % dropped: no command ring is installed").Arg(code));
        return false;
    }
    if (!sink(code, text))
    {
        ++g_refused;
        LogGlobalError(CString("Remote command % dropped: the command ring is full").Arg(code));
        return false;
    }
    if (IsGlobalLogOn())
        LogGlobalLine(CString("Remote command % queued").Arg(code));
    return true;
}

unsigned long long GetRefusedRemoteCommands() { return g_refused.load(); }
