/*
 * Counts calls per name in one process-wide map, guarded by one mutex that each public method
 * holds while it touches the map. Entries are never removed, and zeroing the counts leaves the
 * logged marks alone. Both objects are function statics, created on first use, so a call made
 * during another file's static initialisation still finds them ready.
 */
#include "timing/window/CNotAvailable.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"

#include <map>
#include <mutex>
#include <string>

namespace
{

struct SHandler
{
    int calls = 0;
    bool logged = false;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, SHandler>& Handlers()
{
    static std::map<std::string, SHandler> handlers;
    return handlers;
}

} // namespace

void CNotAvailable::Call(const char* name)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(Lock());
        // Indexing creates a zeroed entry for a new name; a null name shares the entry of "".
        SHandler& handler = Handlers()[name ? name : ""];
        ++handler.calls;
        first = !handler.logged;
        handler.logged = true;
    }
    // Logged outside the lock: the logger takes its own.
    if (first)
        LogGlobalLine(CString("Not available yet: %").Arg(CString(name ? name : "")));
}

int CNotAvailable::Calls(const char* name)
{
    std::lock_guard<std::mutex> hold(Lock());
    // Unlike indexing, find adds no entry for an unknown name.
    auto found = Handlers().find(name ? name : "");
    return found == Handlers().end() ? 0 : found->second.calls;
}

int CNotAvailable::TotalCalls()
{
    std::lock_guard<std::mutex> hold(Lock());
    int total = 0;
    for (const auto& handler : Handlers())
        total += handler.second.calls;
    return total;
}

void CNotAvailable::ResetCounts()
{
    std::lock_guard<std::mutex> hold(Lock());
    for (auto& handler : Handlers())
        handler.second.calls = 0;
}
