/*
 * Receives passings from a decoder's web service and hands them to the owner as events. The thread
 * first samples the service's clock until it is fixed, then alternates between reading a WebSocket
 * frame and fetching queued record numbers over HTTP. Both paths end in handleReceivedData, which
 * finds gaps in the numbering, converts the time, drops repeats and pushes the event. The queue of
 * lost ids links the two: a gap fills it, and run empties it after a read.
 */
#include "common/feeds/CLWdotCom.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/race/CEvent.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "common/web/CUrl.h"

namespace
{
const char* const kTimePattern = "yyyy-MM-dd hh:mm:ss:zzz";
const int kRequestIdleTimeOutS = 5;
const int kWebSocketIdleTimeOutS = 15;
const int kWebSocketLogLevel = 5;
const int kPollIntervalMs = 100;
const int kTlsVersion = 5;
const int kWebSocketReadTimeOutMs = 2000;

void Log(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}

bool IsText(const CElement& element)
{
    const CTokens::Token type = element.GetType();
    return type == CTokens::STRING || type == CTokens::ASTRING || type == CTokens::LABEL;
}

// The value node of the member named key of the top object; null when absent.
const CElementNode* Member(const CParser& parser, const char* key)
{
    if (!parser.GetRoot())
        return nullptr;
    // Members are siblings linked by next; a member's colon operator holds its value as content.
    // With a duplicate key the first one wins.
    for (const CElementNode* node = parser.GetRoot()->content; node; node = node->next)
        if (node->op && node->op->GetType() == CTokens::COLON && IsText(node->element) && node->element == key)
            return node->op->content;
    return nullptr;
}

// A record or clock document is one JSON object; the parser also takes a bare word.
bool LoadObject(CParser& parser, const CByteArray& data)
{
    // Bytes up to and including the space are skipped, so leading line breaks do no harm. An empty
    // or blank document ends with i equal to count and is refused before the parser runs.
    unsigned i = 0;
    while (i < data.count && data.data[i] <= ' ')
        ++i;
    return i < data.count && data.data[i] == '{' && parser.LoadJson(data, false) && parser.GetRoot();
}

// A missing member reads as 0, which handleReceivedData takes as "no record".
unsigned long long Number(const CElementNode* value) { return value ? value->element.toUInt64() : 0; }

// Year 0 when the member is missing.
CDateTime Time(const CElementNode* value)
{
    // Year 0 fails the range checks in syncClock and handleReceivedData, so neither needs a
    // separate test for a missing time.
    if (!value)
        return CDateTime(0, 0, 0, true);
    CDateTime time(value->toString(false), CString(kTimePattern));
    time.SetLocal(true);
    return time;
}

// The factory passes more than this decoder needs; port and pauses stay at the constructor's
// defaults.
CDecoder* CreateWebDecoder(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                           CRaceState&)
{
    return new CLWdotCom(owner, settings);
}
} // namespace

CLWdotCom::CLWdotCom(CEvents* owner, const CDecoderSettings& settings, int port, const STimings& timings)
    : CDecoder(owner, settings, false), CThread(CString("CLWdotCom")), lastRecordId(0),
      lostRecords(kLostRecordSlots), connected(false), m_port(port), m_timings(timings), m_takenNext(0)
{
    connectionType = 2;
    // Started last, because run uses the settings, pauses and socket initialised above.
    Start(true);
}

CLWdotCom::~CLWdotCom()
{
    // Stop comes before Close because run works on the same webSocket object.
    Stop();
    webSocket.Close();
}

bool CLWdotCom::OpenRequest(CHttpClient& client, const CString& pathAndQuery)
{
    const CUrl url(CString("http://%:%%").Arg(settings.address).Arg(m_port).Arg(pathAndQuery));
    return client.Open(url, nullptr, kRequestIdleTimeOutS, 0, false, kPollIntervalMs, true, kTlsVersion);
}

void CLWdotCom::run()
{
    CLogger logger("run");
    lastRecordId = 0;
    while (KeepRunning())
    {
        // The clock comes first on each pass: without a fixed clock a record's time could not be
        // turned into PC time.
        while (KeepRunning() && !IsClockFixed())
            syncClock();
        if (!KeepRunning())
            break;
        if (webSocket.IsAlive())
        {
            Log(CString("Reading WebSocket bytes..."));
            CByteArray frame;
            // Control frames (ping, pong, close) carry no record.
            if (webSocket.ReadWebSocketBytes(frame) &&
                (webSocket.GetWsOpCode() == 1 || webSocket.GetWsOpCode() == 2))
                handleReceivedData(frame, lastRecordId);
            // Runs after a read that brought nothing as well, so the queue empties even when no
            // cars pass. A fetch of id 0 may queue further ids, which this same loop then takes.
            unsigned long long id = 0;
            while (KeepRunning() && lostRecords.Pop(id))
                fetchRecord(id);
            continue;
        }
        connected = false;
        Log(CString("Trying to open WebSocket..."));
        const CUrl url(CString("ws://%:%/").Arg(settings.address).Arg(m_port));
        if (webSocket.Open(url, nullptr, kWebSocketIdleTimeOutS, kWebSocketLogLevel, false, kPollIntervalMs, true,
                           kTlsVersion))
        {
            // Id 0 asks for the latest record after a reconnect. With lastRecordId 120 and a
            // latest record 124, the gap check queues 121 to 123. On the first connection there is
            // no earlier id to compare with, so nothing is asked.
            if (lastRecordId > 0)
                lostRecords.Push(0);
            webSocket.SetTimeOut(kWebSocketReadTimeOutMs);
        }
        else
        {
            Log(CString("WebSocket not connected..."));
            WaitForStop(m_timings.webSocketRetryMs);
        }
    }
}

// Takes a single sample; run calls it again until IsClockFixed holds. A failed connection, a bad
// document or a year outside 2000 to 2199 leaves the clock as it was, and each outcome ends in a
// pause so that the caller's loop does not spin.
void CLWdotCom::syncClock()
{
    CHttpClient client;
    if (!OpenRequest(client, CString("/gettime.json")))
    {
        WaitForStop(m_timings.clockRetryMs);
        return;
    }
    CByteArray body;
    CParser parser;
    if (client.HttpGet(body) && LoadObject(parser, body))
    {
        const CDateTime time = Time(Member(parser, "time"));
        if (time.year >= 2000 && time.year <= 2199)
            fixDecoderClock(static_cast<unsigned long long>(time.ToEpochMs()), true);
    }
    client.Close();
    WaitForStop(m_timings.clockPauseMs);
}

// Searches the whole array, then overwrites the oldest entry once it has filled up. All three
// fields must match, so a reused id with another time counts as new. Unused entries hold zeros and
// match nothing, since handleReceivedData turns away a zero id or transponder first.
bool CLWdotCom::TakenBefore(const SPassing& passing)
{
    for (const SPassing& taken : m_taken)
        if (taken.id == passing.id && taken.transponder == passing.transponder && taken.time == passing.time)
            return true;
    m_taken[m_takenNext] = passing;
    m_takenNext = (m_takenNext + 1) % kRememberedPassings;
    return false;
}

void CLWdotCom::handleReceivedData(const CByteArray& data, long long& lastId, unsigned long long expectedId)
{
    Log(CString("Handle; %").Arg(data.toString()));
    CParser parser;
    if (!LoadObject(parser, data))
    {
        connected = false;
        Log(CString("LWDotCom; JSON parsing failed?"));
        Log(data.toString());
        return;
    }
    const unsigned long long id = Number(Member(parser, "id"));
    const unsigned long long transponder = Number(Member(parser, "transponder"));
    const CElementNode* timeNode = Member(parser, "time");
    const CDateTime time = Time(timeNode);
    if (time.year < 2000 || time.year > 2200)
    {
        connected = false;
        Log(CString("LWDotCom; Invalid time?"));
        Log(timeNode ? timeNode->toString(true) : CString());
        return;
    }
    // A valid time alone proves the link works, so a record without id or transponder sets the
    // flag and goes no further.
    connected = true;
    if (transponder == 0 || id == 0)
        return;
    // A service that answers an unknown id with another record would have the same gap
    // fetched for ever.
    if (expectedId > 0 && id != expectedId)
    {
        Log(CString("LWDotCom; asked for record %, got record %: dropped").Arg(expectedId).Arg(id));
        return;
    }
    const long long last = lastId;
    const long long signedId = static_cast<long long>(id);
    if (last > 0 && signedId > last + 1)
    {
        // With last 10 and id 15, first is 11 and missing is 4: records 11 to 14.
        const unsigned long long first = static_cast<unsigned long long>(last) + 1;
        Log(CString("Missed events [%...%]").Arg(first).Arg(id - 1));
        // A jump in the numbering queues only what the ring has room for.
        const unsigned long long missing = id - first;
        // The ring keeps one slot free, hence the minus 1. If 4 are missing and there is room for
        // 3, the lowest 3 are queued and 1 is reported as not fetched.
        const unsigned room = kLostRecordSlots - 1 - lostRecords.Count();
        const unsigned long long queued = missing < room ? missing : room;
        for (unsigned long long n = 0; n < queued; ++n)
            lostRecords.Push(first + n);
        if (queued < missing)
            Log(CString("LWDotCom; % missed records not fetched, the queue is full").Arg(missing - queued));
    }
    // Set before the clock and repeat checks, so a record dropped by them still counts as seen in
    // the numbering. A lower id is taken too, so numbering that starts again at 1 is followed from
    // there.
    lastId = signedId;
    const unsigned long long decoderTime = static_cast<unsigned long long>(time.ToEpochMs());
    // Zero means there is no PC time for the event. Leaving before TakenBefore keeps the record
    // from being remembered, so it can still be pushed if it arrives again.
    const unsigned long long pcTime = fixDecoderClock(decoderTime, true);
    if (pcTime == 0)
        return;
    connected = true;
    SPassing passing;
    passing.id = id;
    passing.transponder = transponder;
    // The service's own time identifies the record; the converted time could differ between two
    // deliveries of it.
    passing.time = decoderTime;
    if (TakenBefore(passing))
    {
        Log(CString("LWDotCom; record % taken before, not pushed again").Arg(id));
        return;
    }
    CEvent event(CEvent::Passing, pcTime + static_cast<unsigned long long>(settings.msOffset), 0);
    event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
    event.decoderInfo.location = static_cast<unsigned int>(settings.location);
    event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
    event.decoderInfo.loopId = static_cast<unsigned int>(settings.loopId);
    // Keeps the low 32 bits: id 4294967297 becomes 1.
    event.decoderInfo.passingNumber = static_cast<unsigned int>(id & 0xFFFFFFFFull);
    event.passing.transponder = transponder;
    event.passing.hitCount = 1;
    PushToOwner(event);
}

// Uses an HTTP client of its own, so the open WebSocket is left alone. For id 0 it passes
// lastRecordId itself, so the latest record can reveal a gap and move the numbering on.
void CLWdotCom::fetchRecord(unsigned long long id)
{
    if (id > 0)
        Log(CString("Fetch lost record % ...").Arg(id));
    else
        Log(CString("Verify latest record..."));
    CHttpClient client;
    const CString path = id > 0 ? CString("/passing.json?id=%").Arg(id) : CString("/passing.json");
    if (!OpenRequest(client, path))
    {
        Log(CString("Error while connecting decoder?"));
        connected = false;
        return;
    }
    CByteArray body;
    if (!client.HttpGet(body))
        Log(CString("HttpGet failed?"));
    else if (body.count == 0)
        Log(CString("response is empty?"));
    else if (id > 0)
    {
        // A local copy equal to the requested id shows the gap check no jump, and a late record
        // 121 cannot set lastRecordId back from 124.
        long long requested = static_cast<long long>(id);
        handleReceivedData(body, requested, id);
    }
    else
        handleReceivedData(body, lastRecordId);
    client.Close();
}

void RegisterWebDecoder() { SetDecoderCreator(DecoderLapwrightWeb, &CreateWebDecoder); }
