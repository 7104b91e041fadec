#include "common/feeds/CRelayClient.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/feeds/CSlaveClient.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"

CRelayClient::CRelayClient(CRaceState* state, const CString& url, bool accept)
    : CThread(CString("CRelayClient")), raceState(state), relayUrl(url), acceptCommands(accept)
{
    Start(true);
}

CRelayClient::~CRelayClient()
{
    CLogger scope("~CRelayClient");
    // Closing while the thread still posts or reads would pull the link from under it.
    RequestStop();
    Stop();
    client.Close();
}

bool CRelayClient::IsPublishing()
{
    return IsRunning() && publishing.load();
}

bool CRelayClient::IsWebSocketAddress(const CString& address)
{
    return address.Left(5) == CString("ws://") || address.Left(6) == CString("wss://");
}

void CRelayClient::run()
{
    if (IsWebSocketAddress(relayUrl))
        webSocketPublisher();
    else
        httpPublisher();
}

bool CRelayClient::ChangeDetection(CLogger& scope, bool webSocket)
{
    unsigned number, state;
    unsigned long long updateTime;
    {
        CEnterScope hold(*raceState, "CRelayClient");
        number = raceState->runNumber;
        state = raceState->runState;
        updateTime = raceState->raceTime;
    }
    const bool newRun = int(number) > lastRunNumber;
    const bool newState = int(state) != lastRunState;
    if (newRun || newState)
    {
        if (webSocket && newRun)
            scope.Log(CString("runNumber changed"));
        if (webSocket && newState)
            scope.Log(CString("runState changed"));
        lastRunState = int(state);
        lastRunNumber = int(number);
        publishing = false;
        previousUpdateTime = 0;
        currentUpdateTime = updateTime;
        return true;
    }
    currentUpdateTime = updateTime;
    return !(publishing.load() && currentUpdateTime == previousUpdateTime);
}

void CRelayClient::UpdateDone(CLogger& scope, bool ok)
{
    if (ok)
    {
        scope.Log(CString("Previous update time %").Arg(currentUpdateTime));
        previousUpdateTime = currentUpdateTime;
        client.sendCookies = client.receivedCookies;
        publishing = true;
        return;
    }
    publishing = false;
    previousUpdateTime = 0;
    scope.Log(CString("Update failed at %").Arg(currentUpdateTime));
}

bool CRelayClient::OpenWebSocket()
{
    if (client.Open(CUrl(relayUrl), nullptr, 20, 1, false, 100, true, 5))
        return true;
    // A connection whose handshake failed is no link: the next pass opens again.
    if (client.IsAlive())
        client.CSocketClient::Close();
    return false;
}

void CRelayClient::HandleFrame(CLogger& scope, const CByteArray& payload, CDateTime& pongTimer)
{
    const int opCode = client.GetWsOpCode();
    switch (opCode)
    {
    case 0:
        break;
    case 1:
    case 2:
        if (acceptCommands)
            handleMasterData(payload);
        else
            scope.Log(
                CString("Relay data dropped (publisherAcceptCommands is off): % bytes").Arg(payload.count));
        break;
    case 8:
        scope.Log(CString("WebSocket: ConnectionClose received"));
        client.Close();
        break;
    case 9:
        scope.Log(CString("WebSocket: Ping received, transmit Pong"));
        client.WriteWebSocketBytes(payload, true, 10);
        pongTimer.Start();
        break;
    case 10:
        scope.Log(CString("WebSocket: Pong received"));
        pongTimer.Start();
        break;
    default:
        scope.Log(CString("WebSocket: Ignore WS frame: %d").Arg(opCode));
        scope.LogHex(payload);
        break;
    }
}

void CRelayClient::webSocketPublisher()
{
    CLogger scope("webSocketPublisher");
    scope.Log(CString("Start CRelayClient ..."));
    client.SetLogLevel(1);
    client.SetTimeOut(kWebSocketReadTimeOutMs);
    OpenWebSocket();
    CDateTime pingTimer, pongTimer;
    pingTimer.Start();
    pongTimer.Start();
    unsigned long long pingCounter = 0;
    while (KeepRunning())
    {
        if (!client.IsAlive())
        {
            publishing = false;
            scope.Log(CString("Reconnect..."));
            client.Close();
            if (!KeepRunning())
                break;
            if (!OpenWebSocket())
            {
                scope.Log(CString("Reconnect failed!"));
                WaitForStop(kPassPauseMs);
                continue;
            }
            previousUpdateTime = 0;
            lastRunNumber = 0;
            lastRunState = 0;
            pingTimer.Start();
            pongTimer.Start();
            scope.Log(CString("Reconnect succeeded"));
            WaitForStop(kPassPauseMs);
            continue;
        }
        if (pingTimer.Elapsed() > kPingMs)
        {
            scope.Log(CString("WebSocket: pingTimer triggered, transmit Ping"));
            CByteArray payload;
            payload.fromInt((long long)++pingCounter, true);
            client.WriteWebSocketBytes(payload, true, 9);
            pingTimer.Start();
        }
        if (pongTimer.Elapsed() > kPongMs)
        {
            scope.Log(CString("WebSocket: Pong not received; Close connection"));
            client.Close();
            continue;
        }
        // Reads only what has come: the publisher never waits for the relay server.
        CByteArray payload;
        if (client.WaitForReceive(1, 0) && client.ReadWebSocketBytes(payload))
        {
            HandleFrame(scope, payload, pongTimer);
            continue;
        }
        if (!ChangeDetection(scope, true))
        {
            WaitForStop(kIdlePauseMs);
            continue;
        }
        const CByteArray frame = raceState->toByteArray(previousUpdateTime, false);
        const bool ok = frame.count > 0 && client.WriteWebSocketBytes(frame, true, 2);
        UpdateDone(scope, ok);
        if (!ok)
            WaitForStop(kPassPauseMs);
    }
}

void CRelayClient::httpPublisher()
{
    CLogger scope("httpPublisher");
    scope.Log(CString("Start CRelayClient ..."));
    client.SetTimeOut(kHttpReadTimeOutMs);
    client.Open(CUrl(relayUrl), nullptr, 4, 0, false, 100, true, 5);
    while (KeepRunning())
    {
        if (client.IsAlive() || client.Reconnect())
        {
            if (ChangeDetection(scope, false))
            {
                const CByteArray body = raceState->toJson(previousUpdateTime, true, false, 0);
                client.sendHeaders[CString("Content-type")] = CString("application/json");
                CByteArray reply;
                UpdateDone(scope, client.HttpPost(body, reply));
            }
            WaitForStop(kPassPauseMs);
        }
        else
        {
            WaitForStop(kPassPauseMs);
            publishing = false;
        }
    }
}
