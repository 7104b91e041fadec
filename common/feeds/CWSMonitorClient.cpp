/*
 * Keeps a WebSocket link to the race server alive on a thread of its own and carries data both
 * ways over it. Each pass of run may send a ping and then calls poll, which first empties the
 * command and event queues, then asks for the wanted kind of state, reads at most one frame and
 * replaces a link that is down or silent. Received states are merged into raceState under that
 * object's own lock, while the status values shared with the host are guarded by statusLock. The
 * counter that spaces the mode requests and the count of lost items belong to the whole process.
 */
#include "common/feeds/CWSMonitorClient.h"

#include "common/base/BenchStamp.h"
#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CJsonMembers.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"

#include <cstring>

std::atomic<unsigned long long> CWSMonitorClient::s_dropped(0);

namespace
{
// Shared by every client of the process: a request leaves when it has passed 5, so the first
// one goes on the third poll after start and then on every seventh while still wanted.
std::atomic<int> s_modeRequestCounter(4);

CByteArray Json(CJsonMembers& members)
{
    CByteArray out;
    CParser parser;
    parser.SetMode(CParser::JSON);
    parser.SetTree(members.Take());
    parser.SaveJson(out, false, true);
    return out;
}

unsigned long long NowMs()
{
    CDateTime clock;
    return clock.Start();
}
} // namespace

// The thread is started last because run uses the client, its handshake header and sendsKey at
// once. Anything added to the set-up must come before Start.
CWSMonitorClient::CWSMonitorClient(const CUrl& url, const SMonitorHost& host, const CString& controlKey)
    : CMonitorClient(url, host), CThread(CString("CWSMonitorClient"))
{
    client.Clear(true);
    client.SetStartOptions(false, 0, -99);
    sendsKey = controlKey.IsNotEmpty();
    if (sendsKey)
        client.SetHandshakeHeader(CString("Authorization"), CString("Bearer ") + controlKey);
    client.SetStopSource(this);
    receiveTimer.Start();
    SetStartOptions(false, 0, -99);
    Start(true);
}

// The thread must end here, while client and the other members still exist; the base class
// destructors run only after those members are gone.
CWSMonitorClient::~CWSMonitorClient()
{
    CLogger scope("~CWSMonitorClient");
    Stop();
}

void CWSMonitorClient::ResetModeRequests() { s_modeRequestCounter = 4; }

bool CWSMonitorClient::isConnected() { return client.IsAlive(); }

void CWSMonitorClient::run()
{
    CLogger scope("run");
    {
        CEnterScope hold(statusLock, "run");
        clientStatus = 1;
    }
    // Opened here rather than by the constructor: the wait for the connection and the
    // handshake block this thread only. A failed open is repaired by the loop.
    client.SetTimeOut(kHandshakeTimeOutMs);
    if (client.Open(url, nullptr, 10, 0, false, 100, false, 5))
        NoteKeyAnswer();
    // Reads get the short time-out, so that a quiet link soon gives control back to the loop,
    // which tests for a stop and sends what is queued.
    client.SetTimeOut(kReadTimeOutMs);
    // The time spent on opening the link must not count as silence.
    receiveTimer.Start();
    lastFrameMs = NowMs();
    unsigned long long pingCounter = 0;
    int passCounter = 0;
    while (KeepRunning())
    {
        if (client.IsAlive())
        {
            // Five live passes raise the counter from 0 to 5 and the sixth sends a ping and sets
            // it back to 0. The pings make a working server answer even when the race has nothing
            // new.
            if (passCounter < 5)
                ++passCounter;
            else
            {
                CByteArray payload;
                payload.fromInt((long long)++pingCounter, true);
                client.WriteWebSocketBytes(payload, true, 9);
                passCounter = 0;
            }
        }
        poll();
        WaitForStop(100);
    }
}

void CWSMonitorClient::poll()
{
    CLogger scope("poll");
    // Runs even when the link is down: items queued meanwhile are then taken out and counted as
    // lost, not sent late to a race that has moved on.
    Send();
    if (client.IsAlive())
    {
        RequestMode();
        ReadFrame();
        // ReadFrame restarts this timer for every frame, pongs included, so passing the limit
        // means that not even the pings were answered.
        if (receiveTimer.Elapsed() > kSilenceMs)
        {
            scope.Log(CString("Socket seems to be down (timeout=%). Try to reconnect").Arg(receiveTimer.Elapsed()));
            Reconnect();
        }
    }
    else if (KeepRunning())
    {
        // Not reached once a stop is requested, so the ending thread does not begin a new
        // connection.
        scope.Log(CString("Not alive..."));
        Reconnect();
    }
}

void CWSMonitorClient::Reconnect()
{
    // Restarted before the attempt, so that the old silence does not condemn the new link at the
    // next poll.
    receiveTimer.Start();
    {
        CEnterScope hold(statusLock, "Reconnect");
        // Status 1 also makes RequestMode ask again, which a new connection needs because the
        // earlier request went over the old one.
        clientStatus = 1;
        remainingText = CString("--:--");
    }
    // The old protocol state goes before the socket is opened again. The qualified call below runs
    // the base class's reconnect and not the one of CHttpClient.
    client.Clear(true);
    // The steps of CHttpClient::Reconnect, with its pause cut short by a stop request.
    if (!client.CSocketClient::Reconnect())
        return;
    client.Clear(false);
    // The tests run in this order so that a stop during the two seconds ends the attempt before a
    // handshake is begun. If any test fails, the next poll decides what to do.
    if (!WaitForStop(2000) && client.IsAlive() && OpenWebSocket())
    {
        LogGlobalLine(CString("Reconnected!"));
        WaitForStop(1000);
    }
}

bool CWSMonitorClient::OpenWebSocket()
{
    client.SetTimeOut(kHandshakeTimeOutMs);
    const bool open = client.openWebSocket();
    // Restored after success and failure alike; otherwise later reads could hold up the loop for
    // the longer handshake time.
    client.SetTimeOut(kReadTimeOutMs);
    if (open)
        NoteKeyAnswer();
    return open;
}

void CWSMonitorClient::NoteKeyAnswer()
{
    // A server that sends no such header gives null here, which counts as not refused.
    const CString* answer = client.receivedHeaders.Find(CString(racecontrol::kKeyAnswerHeader));
    const bool refused = sendsKey && answer && answer->toLower() == CString(racecontrol::kKeyRefused);
    // Logged only when the state changes to refused, so reconnecting with the same key does not
    // repeat the line. A later handshake without a refusal clears the flag again.
    if (refused && !keyRefused.load())
        LogGlobalError(CString("Remote control key refused by %; following the race read-only").Arg(url.host));
    keyRefused = refused;
}

void CWSMonitorClient::RequestMode()
{
    bool wanted;
    int status;
    {
        // Both values are copied under the lock, so that the logging and the network write below
        // do not hold it.
        CEnterScope hold(statusLock, "poll");
        wanted = fullStateWanted;
        status = clientStatus;
    }
    // Nothing is due once a state has arrived (status 2) and the last request asked for what is
    // still wanted.
    if (status != 1 && requestedFullState == wanted)
        return;
    if (s_modeRequestCounter.load() <= 5)
    {
        ++s_modeRequestCounter;
        return;
    }
    s_modeRequestCounter = 0;
    LogGlobalLine(CString("clientStatus = %").Arg(CString(status == 1 ? "WaitingToConnect" : "Connected")));
    const char* request = wanted ? "{ 'mode': 'raceState' }" : "{ 'mode': 'raceStatus' }";
    LogGlobalLine(CString(wanted ? "Request raceState" : "Request raceStatus"));
    client.WriteWebSocketBytes(CByteArray(request, unsigned(strlen(request))), true, 2);
    if (BenchStamping())
        BenchStamp("request", wanted ? "raceState" : "raceStatus");
    // While no state has arrived the status stays 1, so an unanswered request is repeated whatever
    // is remembered here.
    requestedFullState = wanted;
}

void CWSMonitorClient::ReadFrame()
{
    CLogger scope("poll");
    CByteArray payload;
    // Without a frame the receive timer runs on, which is how silence adds up.
    if (!client.ReadWebSocketBytes(payload))
        return;
    const unsigned long long now = NowMs();
    const unsigned long long elapsed = now - lastFrameMs;
    lastFrameMs = now;
    switch (client.GetWsOpCode())
    {
    case 2:
    {
        // Decoded into a record of its own, so a payload that does not read leaves raceState
        // untouched. The link is then closed and a later poll opens a new one.
        CRaceState received;
        CStream stream(payload, 0);
        if (!received.Read(stream))
        {
            scope.Log(CString("Invalid data:"));
            scope.LogHex(payload);
            client.Close();
            break;
        }
        raceState.UpdateDeltaState(received);
        if (BenchStamping())
            BenchStamp("state", std::to_string(raceState.GetLapCount()) + " " + std::to_string(payload.count));
        const CString cars = CString::fromUInt(raceState.GetCarsOnTrack());
        unsigned long long prevUpdate;
        unsigned state, number;
        {
            // This lock is released before statusLock is taken. The two are not held together
            // here, so no lock order has to be kept.
            CEnterScope hold(raceState, "poll");
            prevUpdate = raceState.raceTime;
            state = raceState.runState;
            number = raceState.runNumber;
        }
        {
            CEnterScope hold(statusLock, "poll");
            updateTime = received.raceTime;
            carsOnTrackText = cars;
            // Status 2 ends the repeated mode requests.
            clientStatus = 2;
        }
        LogGlobalLine(CString("ReadState OK. Len=%; prevUpdate = %, state=%, number=%")
                          .Arg(payload.count)
                          .Arg(prevUpdate)
                          .Arg(state)
                          .Arg(number));
        break;
    }
    case 0:
        scope.Log(CString("WebSocket: ContinuationFrame:"));
        break;
    case 1:
        break;
    case 8:
        scope.Log(CString("WebSocket: Close web socket connection:"));
        client.Close();
        break;
    case 9:
        scope.Log(CString("WebSocket: Ping received, transmit Pong (elapsed=%ms):").Arg(elapsed));
        // A pong has to carry the same payload as the ping it answers.
        client.WriteWebSocketBytes(payload, true, 10);
        break;
    case 10:
        scope.Log(CString("WebSocket: Pong"));
        break;
    default:
        scope.Log(CString("WebSocket: Ignore WS frame: %d").Arg(client.GetWsOpCode()));
        scope.LogHex(payload);
        break;
    }
    // Reached for every opcode, ignored ones too: any frame proves that the link is alive.
    receiveTimer.Start();
}

bool CWSMonitorClient::SendJson(const CByteArray& json)
{
    LogGlobalLine(CString("CMD to server:") + CString(json));
    // The write is tried only on a live link. An item that fails is not queued again; it is logged
    // and counted.
    if (client.IsAlive() && client.WriteWebSocketBytes(json, true, 2))
        return true;
    LogGlobalError(CString("Link down, command lost: %").Arg(CString(json)));
    ++s_dropped;
    return false;
}

void CWSMonitorClient::Send()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
        CJsonMembers members;
        members.SetText("cmd", CString("guiCommand"));
        members.SetNumber("value", command.command);
        // The JSON keys differ from the member names: "number" carries info, as text when
        // printable and otherwise as a binary element, while "info" carries flaggingPoint.
        if (command.info.IsPrintable(true))
            members.SetText("number", CString(command.info));
        else
            members.Set("number", CElement(command.info, CTokens::BINARY));
        members.SetNumber("info", command.flaggingPoint);
        SendJson(Json(members));
        // Spaces the commands out. A stop request cuts the pause short but does not end the loop,
        // which runs until the queue is empty.
        WaitForStop(100);
    }
    CEvent event;
    while (g_decoderEvents.Pop(event))
    {
        CJsonMembers members;
        members.SetText("cmd", CString("event"));
        members.SetNumber("value", int(event.type));
        // Both ends of the range belong to it: types 100 and 122 send flagPost as a number, while
        // 99 and 123 send competitorNumber as text.
        if (event.type >= 100 && event.type <= 122)
            members.SetNumber("number", event.flagPost);
        else
            members.SetText("number", event.competitorNumber);
        SendJson(Json(members));
    }
}
