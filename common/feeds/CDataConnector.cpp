/*
 * A worker thread keeps an HTTP client open and, about once a second, empties its own event queue.
 * A lookup event becomes one registry request, and a usable JSON reply goes to the owner's queue
 * as a competitor-data event. The cache of asked transponders suppresses repeats until a run-stop
 * event clears it. Shutdown has to stop both this thread and the client, since a request can be
 * waiting on the latter.
 */
#include "common/feeds/CDataConnector.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CDriver.h"
#include "common/race/CEvent.h"
#include "common/web/CUrl.h"

namespace
{
const int kOpenIdleTimeOutS = 60;
const int kReopenIdleTimeOutS = 10;
const int kPollIntervalMs = 100;
const int kTlsVersion = 5;
const int kPauseMs = 1000;
const unsigned kStopPollMs = 10;

CCriticalSection& DefaultPasswordLock()
{
    static CCriticalSection lock;
    return lock;
}

// Touched only with DefaultPasswordLock held; the getter returns a copy made before the lock is
// released.
CString& DefaultPassword()
{
    static CString password;
    return password;
}

CString Encoded(const CString& value)
{
    return CString(value.PercentEncode(false));
}

// Matches the factory's creator signature; a data connector has no use for the unnamed arguments.
CDecoder* CreateDataConnector(int, CEvents* owner, const CDecoderSettings& settings,
                              CArray<unsigned long long>&, CRaceState&)
{
    return new CDataConnector(owner, settings);
}
} // namespace

void CDataConnector::SetDefaultPassword(const CString& password)
{
    CEnterScope hold(DefaultPasswordLock(), "SetDefaultPassword");
    DefaultPassword() = password;
}

CString CDataConnector::GetDefaultPassword()
{
    CEnterScope hold(DefaultPasswordLock(), "GetDefaultPassword");
    return DefaultPassword();
}

CString CDataConnector::QueryPath(const CString& username, const CString& password,
                                  const CString& transponder)
{
    // Joined rather than filled in: an encoded value holds "%" signs of its own.
    return CString("query.php?mode=user&username=") + Encoded(username) + CString("&password=") +
           Encoded(password) + CString("&transponder=") + Encoded(transponder);
}

CDataConnector::CDataConnector(CEvents* owner, const CDecoderSettings& settings)
    : CDecoder(owner, settings, true), CThread(CString("CDataConnector")), connected(false)
{
    connectionType = 2;
    // Started last, when the client, the cache and the connected flag are already constructed,
    // because run uses them at once.
    Start(true);
}

CDataConnector::~CDataConnector()
{
    // Must come before the client is stopped, so that run's KeepRunning checks fail and its loops
    // end instead of reopening.
    RequestStop();
    // A request under way waits on the client's thread: stopping that ends the request at
    // once. Asked again until the thread has ended, since a reopen starts the client anew.
    while (IsRunning())
    {
        client.RequestStop();
        SleepMs(kStopPollMs);
    }
    Stop();
    // The thread has ended by now, so nothing else is using the client or the cache.
    client.Close();
    queried.Clear();
}

bool CDataConnector::OpenClient(int idleTimeOut)
{
    return client.Open(CUrl(settings.address), nullptr, idleTimeOut, 0, false, kPollIntervalMs, true,
                       kTlsVersion);
}

// The outer loop reopens a dead client, the inner one serves events while it lives. The result of
// this first open is not needed, because the loop checks IsAlive itself.
void CDataConnector::run()
{
    CLogger scope("run");
    const CUrl address(settings.address);
    // The registry takes its password in the query: over plain HTTP anyone on the way reads it.
    if (address.scheme == CString("http"))
        scope.Log(
            CString("WARNING: the registry address % is plain http://, the password travels unencrypted")
                .Arg(address.host));
    OpenClient(kOpenIdleTimeOutS);
    while (KeepRunning())
    {
        connected = false;
        if (!client.IsAlive())
        {
            client.Close();
            // Closing may take a while; asking again avoids starting a new client when a stop came
            // in meanwhile.
            if (!KeepRunning())
                break;
            if (!OpenClient(kReopenIdleTimeOutS))
            {
                scope.Log(CString("Reconnect failed..."));
                WaitForStop(kPauseMs);
                continue;
            }
        }
        while (client.IsAlive() && KeepRunning())
        {
            connected = true;
            CEvent event;
            // Checked before each event, so a stop leaves the remaining events unhandled rather
            // than sending a request for each.
            while (KeepRunning() && ownQueue.Pop(event))
                HandleEvent(event);
            // An event that arrives just after the queue was emptied waits up to 1000 ms here.
            WaitForStop(kPauseMs);
        }
        connected = false;
        WaitForStop(kPauseMs);
    }
    connected = false;
}

void CDataConnector::HandleEvent(const CEvent& event)
{
    switch (event.type)
    {
    case CEvent::CompetitorLookup:
        QueryDriverData(event.competitor.transponder_1);
        break;
    case CEvent::CompetitorData:
        LogGlobalLine(CString("CONTROL EVENT: driverData: ") + event.competitor.GetDisplayName());
        break;
    // The next run may ask for the same transponders again, including those that failed or were
    // not found.
    case CEvent::RunStop:
        queried.Clear();
        break;
    default:
        break;
    }
}

void CDataConnector::QueryDriverData(const CString& transponder)
{
    {
        const bool* asked = queried.Find(transponder);
        if (asked && *asked)
            return;
    }
    // Marked before the request, so an unknown transponder passing many times in a run costs one
    // request, whatever the outcome.
    queried[transponder] = true;
    LogGlobalLine(CString("CONTROL EVENT: queryDriverData: ") + transponder);

    // Chosen anew for each lookup, so a changed default password applies from the next request
    // without a restart.
    const CString password = settings.password.IsNotEmpty() ? settings.password : GetDefaultPassword();
    client.SetPath(QueryPath(settings.username, password, transponder));
    CByteArray reply;
    // A failed request leaves the transponder asked until the next run.
    if (!client.HttpGet(reply))
        return;
    CDriver driver;
    if (!driver.FromJson(reply))
    {
        LogGlobalLine(CString("CONTROL EVENT: User data not found"));
        return;
    }
    LogGlobalLine(CString("CONTROL EVENT: User data found from server"));
    // Carries this connector's type and location, so the receiver can tell where the competitor
    // data came from.
    CEvent found(CEvent::CompetitorData, NowMs(), 0);
    found.decoderInfo.decoderType = DecoderDataConnector;
    found.decoderInfo.location = static_cast<unsigned int>(settings.location);
    found.competitor = driver;
    PushToOwner(found);
}

void RegisterDataConnector()
{
    SetDecoderCreator(DecoderDataConnector, &CreateDataConnector);
}
