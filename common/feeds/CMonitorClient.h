#pragma once
// The display program's data client: a worker that keeps the display's race state current
// from a timing program and reports the link through a few values its host owns. The host
// (the display's main window) keeps those values alive for the client's whole life and
// reads or writes them only while holding its status lock, as the client does.

#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/web/CUrl.h"

class CCriticalSection;
class CRaceState;

// The host's values a data client works on; every reference outlives the client.
struct SMonitorHost
{
    CRaceState& raceState;               // changed only through its own locked merge
    bool& fullStateWanted;               // set by the host: records too, or the header only
    CString& carsOnTrackText;            // the rest under statusLock
    int& clientStatus;                   // 1 waiting to connect, 2 connected
    unsigned long long& updateTime;      // of the last race state received
    CString& secondRemainingText;
    CString& remainingText;
    CCriticalSection& statusLock;
};

class CMonitorClient
{
public:
    CMonitorClient(const CUrl& url, const SMonitorHost& host);
    virtual ~CMonitorClient();
    CMonitorClient(const CMonitorClient&) = delete;
    CMonitorClient& operator=(const CMonitorClient&) = delete;

    CUrl GetUrl() const { return url; }
    virtual bool isConnected() = 0;
    // The timing program refused the display's remote control key: it follows read-only.
    virtual bool isKeyRefused() { return false; }

protected:
    CUrl url;
    CRaceState& raceState;
    bool& fullStateWanted;
    CString& carsOnTrackText;
    int& clientStatus;
    unsigned long long& updateTime;
    CString& secondRemainingText;
    CString& remainingText;
    CCriticalSection& statusLock;
    // The client thread's own copy of what it last asked for.
    bool requestedFullState;
    // Since the last frame received (or the last reconnect).
    CDateTime receiveTimer;
};
