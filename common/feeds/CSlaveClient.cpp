#include "common/feeds/CSlaveClient.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"

namespace
{
unsigned long long EpochMs()
{
    CDateTime clock;
    return clock.Start();
}

// The timing events a slave takes from outside, before they are re-timed.
bool AcceptsEvent(const CEvent& event)
{
    const int type = event.type;
    if (type == CEvent::Passing)
        return event.decoderInfo.location == 8; // a competitor added by hand
    if (type == CEvent::CompetitorData)
        return event.competitor.datasource != 0;
    return type >= 100 && type <= 299;
}
} // namespace

void handleMasterData(const CByteArray& payload)
{
    CLogger scope("handleMasterData");
    CStream stream(payload, 0);
    CSlaveEvent record;
    while (stream.Count() >= 4)
    {
        if (!record.Read(stream))
        {
            scope.LogError(CString("Invalid slave event!"));
            continue;
        }
        scope.Log(CString("SLAVE: %").Arg(record.kind));
        switch (record.kind)
        {
        case CSlaveEvent::TimingEvent:
            if (record.event.type == CEvent::RemoteCommand)
            {
                CGuiCommand command(int(unsigned(record.event.value & 0xFFFFFFFFu)), record.event.note);
                g_guiCommands.Push(command);
            }
            else if (AcceptsEvent(record.event))
            {
                // The sender's clock is not ours: the event happens when it arrives.
                record.event.time = EpochMs();
                g_decoderEvents.Push(record.event);
            }
            break;
        case CSlaveEvent::GuiCommand:
            g_guiCommands.Push(record.command);
            break;
        case CSlaveEvent::RaceStateSnapshot:
        {
            CRunType runType;
            CString group, name, heat;
            {
                CEnterScope hold(record.raceState, "handleMasterData");
                runType = record.raceState.runType;
                group = record.raceState.group;
                name = record.raceState.runType.name;
                heat = record.raceState.heat;
            }
            g_guiCommands.Push(CGuiCommand(runType));
            g_guiCommands.Push(CGuiCommand(CGuiCommand::SelectGroup, group));
            g_guiCommands.Push(CGuiCommand(CGuiCommand::SelectRunType, name));
            g_guiCommands.Push(CGuiCommand(CGuiCommand::ShowHeat, heat));
            break;
        }
        default:
            break;
        }
    }
}

CSlaveClient::CSlaveClient() : CThread(CString("CSlaveClient")) {}

CSlaveClient::~CSlaveClient()
{
    CLogger scope("~CSlaveClient");
    Stop();
}

CUrl CSlaveClient::MasterUrl(const CString& address)
{
    CUrl parsed(address);
    parsed.scheme = CString("ws");
    parsed.port = kMasterPort;
    parsed.path = CString("/web/");
    parsed.file = CString("master.script");
    parsed.query.Clear();
    parsed.fragment.Clear();
    return parsed;
}

void CSlaveClient::Start(const CString& address, const CString& controlKey)
{
    CLogger scope("Start", address);
    Stop();
    url = MasterUrl(address);
    client.SetHandshakeHeader(CString("Authorization"),
                              controlKey.IsNotEmpty() ? CString("Bearer ") + controlKey : CString());
    client.SetStartOptions(false, 0, -99);
    SetStartOptions(false, 0, -99);
    CThread::Start(true);
}

void CSlaveClient::Stop()
{
    CThread::Stop();
}

bool CSlaveClient::IsConnected()
{
    return client.IsAlive();
}

CUrl CSlaveClient::GetUrl()
{
    return url;
}

unsigned CSlaveClient::GetOutgoingCount()
{
    CEnterScope hold(outgoingLock, "GetOutgoingCount");
    return outgoing.count;
}

void CSlaveClient::Transmit(const CSlaveEvent& event)
{
    CEnterScope hold(outgoingLock, "Transmit");
    if (client.IsAlive())
    {
        outgoing.Append(event, 1);
        return;
    }
    const unsigned long long lost = outgoing.count + 1ull;
    outgoing.FreeBuffer();
    outgoing.count = 0;
    dropped += lost;
    LogGlobalError(CString("Slave link down: % record(s) of kind % dropped").Arg(lost).Arg(event.kind));
}

void CSlaveClient::run()
{
    CLogger scope("run");
    // Opened here rather than in Start: the wait for the master and the handshake block this
    // thread only. A link that does not come up is retried below.
    client.SetTimeOut(kHandshakeTimeOutMs);
    if (!client.Open(url, nullptr, 10, 0, false, 100, false, 5))
        DropHalfOpenLink();
    client.SetTimeOut(kReadTimeOutMs);
    unsigned long long pingCounter = 0;
    int passCounter = 0;
    while (KeepRunning())
    {
        if (client.IsAlive())
        {
            if (passCounter > 4)
            {
                CByteArray payload;
                payload.fromInt((long long)++pingCounter, true);
                client.WriteWebSocketBytes(payload, true, 9);
                passCounter = 0;
            }
            else
                ++passCounter;
            ReadFrame();
            SendOutgoing();
        }
        else if (KeepRunning())
        {
            scope.Log(CString("Slave client not alive..."));
            if (WaitForStop(kReconnectPauseMs))
                break;
            // The steps of CHttpClient::Reconnect, with its pause cut short by a stop request.
            bool open = false;
            if (client.CSocketClient::Reconnect())
            {
                client.Clear(false);
                client.SetTimeOut(kHandshakeTimeOutMs);
                open = !WaitForStop(2000) && client.IsAlive() && client.openWebSocket();
                client.SetTimeOut(kReadTimeOutMs);
            }
            if (!open)
                DropHalfOpenLink();
        }
    }
    client.Close();
}

void CSlaveClient::DropHalfOpenLink()
{
    // A connection whose handshake failed is no link: frames sent on it would be lost, and the
    // answer that comes late would be read as frames.
    if (client.IsAlive())
        client.CSocketClient::Close();
}

void CSlaveClient::ReadFrame()
{
    CLogger scope("ReadFrame");
    CByteArray payload;
    if (!client.ReadWebSocketBytes(payload))
        return;
    const int opCode = client.GetWsOpCode();
    scope.Log(CString("SLAVE: % bytes, opcode=%").Arg(payload.count).Arg(opCode));
    switch (opCode)
    {
    case 0:
        break;
    case 1:
    case 2:
        handleMasterData(payload);
        break;
    case 8:
        client.Close();
        break;
    case 9:
        client.WriteWebSocketBytes(payload, true, 10);
        break;
    case 10:
        scope.Log(CString("WebSocket: Pong"));
        break;
    default:
        scope.Log(CString("WebSocket: Ignore WS frame: %d").Arg(opCode));
        scope.LogHex(payload);
        break;
    }
}

void CSlaveClient::SendOutgoing()
{
    CArray<CSlaveEvent> sending;
    {
        CEnterScope hold(outgoingLock, "run");
        sending.Swap(outgoing);
    }
    for (unsigned i = 0; i < sending.count; ++i)
    {
        CByteArray bytes;
        CStream out(&bytes, 0);
        if (sending.data[i].Write(out))
            client.WriteWebSocketBytes(bytes, true, 2);
    }
}
