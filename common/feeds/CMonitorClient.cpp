/*
 * Binds a data client to the values its host owns and starts its receive timer; derived classes
 * supply the connection.
 */
#include "common/feeds/CMonitorClient.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"

CMonitorClient::CMonitorClient(const CUrl& url, const SMonitorHost& host)
    : url(url), raceState(host.raceState), fullStateWanted(host.fullStateWanted),
      carsOnTrackText(host.carsOnTrackText), clientStatus(host.clientStatus), updateTime(host.updateTime),
      secondRemainingText(host.secondRemainingText), remainingText(host.remainingText),
      statusLock(host.statusLock), requestedFullState(false)
{
    {
        // The host may change fullStateWanted at the same time, so even this first read takes the
        // lock.
        CEnterScope hold(statusLock, "CMonitorClient");
        requestedFullState = fullStateWanted;
    }
    receiveTimer.Start();
}

CMonitorClient::~CMonitorClient() { CLogger scope("~CMonitorClient"); }
