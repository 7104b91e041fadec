#pragma once
// The values a display window shares with its data client (SMonitorHost), owned here for the
// tests that run a client without a window. A test's own host derives from it for its readers.

#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/feeds/CMonitorClient.h"
#include "common/race/CRaceState.h"

struct SMonitorHostValues
{
    CRaceState raceState;
    bool fullStateWanted = false;
    CString carsOnTrackText;
    int clientStatus = 0;
    unsigned long long updateTime = 0;
    CString secondRemainingText;
    CString remainingText;
    CCriticalSection statusLock;

    SMonitorHost Refs()
    {
        return SMonitorHost{raceState,  fullStateWanted,     carsOnTrackText, clientStatus,
                            updateTime, secondRemainingText, remainingText,   statusLock};
    }
};
