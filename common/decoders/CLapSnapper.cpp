#include "common/decoders/CLapSnapper.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/race/CEvent.h"

namespace
{
// Four characters with the code points 1, 2, 3 and 4.
const char* const kClientName = "\x01\x02\x03\x04";
const int kMaxUnanswered = 5;

void Line(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}
} // namespace

CLapSnapper::CLapSnapper(CEvents* owner, const CDecoderSettings& settings, int port, const STimings& timings)
    : CDecoder(owner, settings, true), CThread(CString("CLapSnapper")), m_port(port), m_timings(timings),
      m_clock(*this), connected(false)
{
    connectionType = 2;
    Start(true);
}

CLapSnapper::~CLapSnapper() { Stop(); }

void CLapSnapper::run()
{
    CLogger scope("run");
    CLSClient client(&m_clock);
    client.Open(settings.address, CString(kClientName), m_port);
    CAvlThreadSafeTree<unsigned long long, CString> names;
    bool answered = false;
    bool requested = false;
    int unanswered = 0;
    int countdown = 0;

    while (KeepRunning())
    {
        if (!client.IsAlive())
        {
            connected = false;
            Line(CString("Client not alive; Sleep..."));
            if (WaitForStop(static_cast<int>(m_timings.notAliveWaitMs)))
                break;
            answered = false;
            requested = false;
            continue;
        }

        if (countdown > 0)
            --countdown;
        else
        {
            bool send = true;
            if (requested && !answered)
            {
                if (unanswered > kMaxUnanswered)
                {
                    client.Disconnect();
                    scope.LogError(CString("Client not responding; Reconnect..."));
                    send = false;
                }
                ++unanswered;
            }
            if (send)
            {
                connected = answered;
                if (answered)
                    unanswered = 0;
                Line(CString("ServerInfoRequest"));
                CLSClient::CServerInformationRequest request;
                client.Send(request);
                answered = false;
                requested = true;
            }
            countdown = m_timings.keepAlivePasses;
        }

        std::unique_ptr<CLSClient::CBaseMessage> message = client.Poll();
        if (!message)
        {
            if (ownQueue.Count())
                DropOwnQueue();
            else if (WaitForStop(static_cast<int>(m_timings.silentWaitMs)))
                break;
            continue;
        }
        connected = true;
        Line(CString("Message received"));
        switch (message->type)
        {
        case CLSClient::ServerInfoResponseType:
            answered = true;
            break;
        case CLSClient::TimeEventType:
            HandleTimeEvent(static_cast<const CLSClient::CTimeEvent&>(*message), names);
            break;
        case CLSClient::OldRaceEventType:
            HandleRaceEvent(static_cast<const CLSClient::COldRaceEvent&>(*message), names);
            break;
        default:
            break;
        }
        countdown = m_timings.keepAlivePasses;
    }
    connected = false;
    names.Clear();
}

void CLapSnapper::DropOwnQueue()
{
    CEvent event;
    while (ownQueue.Pop(event))
    {
    }
}

bool CLapSnapper::IsNewName(CAvlThreadSafeTree<unsigned long long, CString>& names, unsigned long long transponder,
                            const CString& name)
{
    if (name.IsEmpty())
        return false;
    CString* known = names.Find(transponder);
    if (known && *known == name)
        return false;
    if (known)
        *known = name;
    else
        names.Add(transponder, name);
    return true;
}

void CLapSnapper::HandleTimeEvent(const CLSClient::CTimeEvent& event,
                                  CAvlThreadSafeTree<unsigned long long, CString>& names)
{
    // The payload carries no lap: only a lap that was read can be 0.
    if (event.hasLap && event.serverVersion == 100 && event.lap == 0)
        return;
    const CString name = event.transponderName.toString().Trim();
    const unsigned long long transponder = event.transponderId;
    if (IsNewName(names, transponder, name))
    {
        CEvent data(CEvent::CompetitorData, NowMs(), 0);
        data.competitor.regid = CString::fromUInt64(transponder);
        data.competitor.transponder_1 = data.competitor.regid;
        CStringArray parts;
        name.Split(CString(" "), true, parts);
        data.competitor.firstname = parts[0];
        if (parts.count > 1)
            data.competitor.surname = parts[1];
        PushToOwner(data);
    }
    else if (name.IsEmpty())
        Line(CString("Driver is empty; Transponder"));
    else
        Line(CString("Driver record already sent; %").Arg(name));
    PushPassing(transponder, event.globalTime);
}

void CLapSnapper::HandleRaceEvent(const CLSClient::COldRaceEvent& event,
                                  CAvlThreadSafeTree<unsigned long long, CString>& names)
{
    if (event.passingTime == 0)
        return;
    PushPassing(event.transponder, event.passingTime);
    const CString name = event.driver.toString().Trim();
    if (IsNewName(names, event.transponder, name))
    {
        CEvent data(CEvent::CompetitorData, NowMs(), 0);
        data.competitor.transponder_1 = CString::fromUInt(event.transponder);
        data.competitor.firstname = name;
        PushToOwner(data);
    }
}

void CLapSnapper::PushPassing(unsigned long long transponder, unsigned long long serverTime)
{
    const unsigned long long pcTime = fixDecoderClock(serverTime, true);
    CEvent event(CEvent::Passing, pcTime + static_cast<unsigned long long>(settings.msOffset), 0);
    event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
    event.decoderInfo.location = static_cast<unsigned int>(settings.location);
    event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
    event.passing.transponder = transponder;
    event.passing.hitCount = 1;
    PushToOwner(event);
}
