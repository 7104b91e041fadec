/*
 * Gives the race time in epoch milliseconds, from the installed reader if there is one, else from
 * the race state, and formats such values as local time.
 */
#include "display/RaceClock.h"

#include "common/base/CDateTime.h"
#include "common/race/CRaceState.h"

#include <atomic>

namespace
{
std::atomic<RaceClockReader> g_reader{nullptr};
} // namespace

unsigned long long RaceClockMs(CRaceState& state)
{
    // A single load serves both test and call, so a reset from another thread cannot leave a null
    // to call.
    if (RaceClockReader reader = g_reader.load())
        return reader(state);
    const long long ms = state.writtenAt.ElapsedWithOffset();
    return ms > 0 ? static_cast<unsigned long long>(ms) : 0;
}

CString LocalClockText(unsigned long long epochMs, const char* pattern)
{
    CDateTime time;
    time.SetEpochMs(epochMs, true);
    return time.ToLocalTime().toString(CString(pattern));
}

void SetRaceClockReader(RaceClockReader reader)
{
    g_reader.store(reader);
}
