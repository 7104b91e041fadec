#include "common/race/CRaceClock.h"

#include "common/base/CDateTime.h"

unsigned long long CRaceClock::NowMs() const
{
    // The UTC reading: the same milliseconds as the local one, without the time-zone
    // conversion that is not safe on several threads at once.
    const long long ms = CurrentDateTimeUtc().ToEpochMs();
    return ms > 0 ? static_cast<unsigned long long>(ms) : 0;
}

CRaceClock& CRaceClock::System()
{
    static CRaceClock clock;
    return clock;
}
