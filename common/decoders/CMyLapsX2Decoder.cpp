#include "common/decoders/CMyLapsX2Decoder.h"

#include "common/base/CAvlTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/decoders/X2Bridge.h"
#include "common/race/CEvent.h"

#include <string>

CAvlThreadSafeTree<unsigned int, unsigned char> X2LoopStates;
CAvlThreadSafeTree<unsigned int, CEvents> X2LoopQueues;
CEvents X2ServerQueue;

namespace
{
const unsigned int PitIn = 4;
const unsigned long long ResentMark = 1; // the value of a resent passing in a loop queue

// Guards the loop ids, the server count and the delivered passings. A passing is pushed
// into its loop's queue under this lock, and a queue is removed under it once no decoder
// of its loop is left, so no push ever meets a freed queue.
CCriticalSection idsLock;
CArray<unsigned int> loopIds; // one entry per loop decoder; an id may appear several times
int serverCount = 0;
// Per loop id (upper half) and transponder (lower half), the SDK time of the latest
// passing handed on: a resend after a reconnection repeats none.
CAvlTree<unsigned long long, unsigned long long> delivered;

class CIdsScope
{
public:
    explicit CIdsScope(const char* label) { idsLock.Enter(label); }
    ~CIdsScope() { idsLock.Leave(); }
};

int CountLocked(unsigned int loopId)
{
    int n = 0;
    for (unsigned int i = 0; i < loopIds.count; ++i)
        n += loopIds.data[i] == loopId ? 1 : 0;
    return n;
}

void Line(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalLine(text);
}

CString Text(const unsigned char* record, unsigned int offset, unsigned int width)
{
    char buffer[64];
    X2GetText(record, offset, width, buffer);
    return CString(buffer);
}

// A status byte is written by the server's thread and read by loop decoder threads after
// the map's lock is given back: it is accessed atomically.
void StoreStatus(unsigned char& status, unsigned char value) { __atomic_store_n(&status, value, __ATOMIC_RELAXED); }
unsigned char LoadStatus(unsigned char& status) { return __atomic_load_n(&status, __ATOMIC_RELAXED); }

CString Decimal(unsigned int value) { return CString(std::to_string(value).c_str()); }
} // namespace

int X2LoopIdCount(unsigned int loopId)
{
    CIdsScope scope("X2LoopIdCount");
    return CountLocked(loopId);
}

void X2HandlePassing(unsigned int loopId, unsigned int transponder, unsigned short hitCount,
                     unsigned long long timeUs, bool resent)
{
    enum
    {
        Ignored,
        Repeated,
        Accepted
    } outcome = Ignored;
    {
        CIdsScope scope("X2HandlePassing");
        if (CountLocked(loopId) > 0)
        {
            const unsigned long long key = (static_cast<unsigned long long>(loopId) << 32) | transponder;
            unsigned long long& last = delivered[key];
            if (last != 0 && timeUs <= last)
                outcome = Repeated;
            else
            {
                outcome = Accepted;
                last = timeUs;
                // One event, under this lock, serves every passing: no event is built per item.
                static CEvent event(CEvent::Passing, 1, 0);
                event.value = resent ? ResentMark : 0;
                event.time = timeUs / 1000;
                event.originalTime = event.time;
                event.passing.transponder = transponder;
                event.passing.hitCount = hitCount;
                // A full queue loses the passing without a message.
                X2LoopQueues[loopId].Push(event);
            }
        }
    }
    if (!IsGlobalLogOn())
        return;
    const char* form = outcome == Ignored    ? "Ignore: Loop=%, Transponder=%, hitCount=%"
                       : outcome == Accepted ? "Accept: Loop=%, Transponder=%, hitCount=%"
                                             : "Already delivered: Loop=%, Transponder=%, hitCount=%";
    Line(CString(form).Arg(loopId).Arg(transponder).Arg(static_cast<unsigned int>(hitCount)));
}

void X2HandleCompetitor(const unsigned char* record)
{
    if (!record)
        return;
    {
        CIdsScope scope("X2HandleCompetitor");
        if (loopIds.count == 0 && serverCount == 0)
            return;
    }
    CEvent event(CEvent::CompetitorData, 0, 0);
    CDriver& competitor = event.competitor;
    competitor.transponder_1 = Decimal(X2GetU32(record, X2CompTransponder1));
    competitor.transponder_2 = Decimal(X2GetU32(record, X2CompTransponder2));
    competitor.number = Text(record, X2CompNumber, 8);
    competitor.firstname = Text(record, X2CompFirstName, 32);
    competitor.surname = Text(record, X2CompSurname, 32);
    competitor.regid = Text(record, X2CompKey, 40);
    // The name field holds the joined first name and surname that this system wrote; only a
    // name set in the X2 system itself is a class.
    unsigned char written[X2CompetitorSize];
    char first[33];
    char surname[33];
    X2GetText(record, X2CompFirstName, 32, first);
    X2GetText(record, X2CompSurname, 32, surname);
    X2PutText(written, X2CompName, 32, (std::string(first) + " " + surname).c_str());
    const CString name = Text(record, X2CompName, 32);
    if (!(name == Text(written, X2CompName, 32)))
        competitor.classname = name;
    X2ServerQueue.Push(event);
}

void X2HandleLoop(const unsigned char* record)
{
    if (!record)
        return;
    const unsigned int loopId = X2GetU32(record, X2LoopId);
    CEvent event(CEvent::Loop, 0, 0);
    event.decoderInfo.loopId = loopId;
    event.decoderInfo.timeline = X2GetU32(record, X2LoopTimeline);
    event.note = Text(record, X2LoopDescription, 52);
    X2ServerQueue.Push(event);
    StoreStatus(X2LoopStates[loopId], static_cast<unsigned char>(X2GetU32(record, X2LoopStatus) & 0xFF));
}

CMyLapsX2Server::CMyLapsX2Server(CEvents* owner, const CDecoderSettings& settings)
    : CDecoder(owner, settings, true), CThread(CString("CMyLapsX2Server")), connected(false)
{
    connectionType = 2;
    {
        CIdsScope scope("CMyLapsX2Server");
        ++serverCount;
    }
    Start(true);
}

CMyLapsX2Server::~CMyLapsX2Server()
{
    bool last;
    {
        CIdsScope scope("~CMyLapsX2Server");
        last = --serverCount == 0;
    }
    Stop();
    if (last)
        X2ServerQueue.Clear();
}

bool CMyLapsX2Server::isConnected() { return connected.load() && X2IsConnected(); }

void CMyLapsX2Server::run()
{
    X2ResumeTime.store(settings.lastPassingTime * 1000ULL);
    X2Connect(settings.address.c_str(), settings.username.c_str(), settings.password.c_str(), X2ResumeTime.load(),
              true);
    int cycles = 0;
    for (;;)
    {
        if (!KeepRunning())
        {
            X2Disconnect();
            return;
        }
        if (cycles > 1000 && !X2IsConnected())
        {
            Reconnect();
            cycles = 0;
            continue;
        }
        CEvent event;
        while (X2ServerQueue.Pop(event))
        {
            connected.store(true);
            event.decoderInfo.decoderType =
                event.type == CEvent::Loop ? 14u : static_cast<unsigned int>(settings.type);
            PushToOwner(event); // a full queue loses it
        }
        while (connected.load() && ownQueue.Pop(event))
        {
            if (event.type == CEvent::CompetitorData)
                ApplyCompetitorChange(event);
        }
        X2ProcessMessages();
        ++cycles;
    }
}

void CMyLapsX2Server::Reconnect()
{
    connected.store(false);
    X2Disconnect();
    Line(CString("Connecting to X2 server % ...").Arg(settings.address));
    // Competitor notifications go on after a reconnection, as on the first connection.
    X2Connect(settings.address.c_str(), settings.username.c_str(), settings.password.c_str(), X2ResumeTime.load(),
              true);
    WaitForStop(1000);
}

void CMyLapsX2Server::ApplyCompetitorChange(const CEvent& event)
{
    const CDriver& c = event.competitor;
    unsigned char record[X2CompetitorSize] = {};
    X2PutU32(record, X2CompTransponder1, static_cast<unsigned int>(c.transponder_1.toUInt64()));
    X2PutU32(record, X2CompTransponder2, static_cast<unsigned int>(c.transponder_2.toUInt64()));
    X2PutText(record, X2CompNumber, 8, c.number.Left(7).c_str());
    X2PutText(record, X2CompFirstName, 32, c.firstname.Left(31).c_str());
    X2PutText(record, X2CompSurname, 32, c.surname.Left(31).c_str());
    X2PutText(record, X2CompKey, 40, c.regid.Left(39).c_str());
    if (c.datasource != 0)
    {
        Line(CString("Insert competitor: %").Arg(c.regid));
        if (!X2UpdateCompetitor(record, c.datasource == 1))
            LogGlobalError(CString("Failed to update competitor?"));
    }
    else
    {
        Line(CString("Remove competitor: %").Arg(c.regid));
        if (!X2DeleteCompetitor(record))
            LogGlobalError(CString("Failed to remove competitor?"));
    }
}

CMyLapsX2Decoder::CMyLapsX2Decoder(CEvents* owner, const CDecoderSettings& settings)
    : CDecoder(owner, settings, true), CThread(CString("CMyLapsX2Decoder")),
      loopId(static_cast<unsigned int>(settings.loopId)), connected(false)
{
    connectionType = 2;
    bool shared;
    {
        CIdsScope scope("CMyLapsX2Decoder");
        shared = CountLocked(loopId) > 0;
        loopIds.Append(loopId, 1);
    }
    if (shared && IsGlobalLogOn())
        LogGlobalLine(CString("WARNING: another X2 decoder has loop % already; each passing goes to one of them")
                          .Arg(static_cast<int>(loopId)));
    Start(true);
}

CMyLapsX2Decoder::~CMyLapsX2Decoder()
{
    Stop();
    CIdsScope scope("~CMyLapsX2Decoder");
    for (unsigned int i = 0; i < loopIds.count; ++i)
    {
        if (loopIds.data[i] == loopId)
        {
            loopIds = loopIds.Remove(i, 1);
            break;
        }
    }
    // Other decoders of the loop still take from its queue.
    if (CountLocked(loopId) == 0)
        X2LoopQueues.Remove(loopId);
}

bool CMyLapsX2Decoder::isConnected() { return connected.load() && X2LoopIdCount(loopId) > 0; }

void CMyLapsX2Decoder::run()
{
    while (KeepRunning())
    {
        bool live = LoadStatus(X2LoopStates[loopId]) != 0;
        CEvents& queue = X2LoopQueues[loopId];
        CEvent event;
        while (queue.Pop(event))
        {
            if (event.type == CEvent::None)
            {
                Line(CString("NULL EVENT RECEIVED?"));
                continue;
            }
            live = true;
            event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
            event.decoderInfo.location = static_cast<unsigned int>(settings.location);
            event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
            // A resent passing is an old one: no sample of the decoder's clock.
            const bool sample = event.value != ResentMark;
            event.value = 0;
            const unsigned long long t =
                fixDecoderClock(event.time, sample) + static_cast<unsigned long long>(settings.msOffset);
            event.time = t;
            event.originalTime = t;
            PushToOwner(event); // a full queue loses it
        }
        connected.store(live);
        while (live && ownQueue.Pop(event))
        {
            if (event.type == CEvent::Loop && event.decoderInfo.loopId == loopId)
                ApplyLoopCommand(event);
        }
        WaitForStop(500);
    }
}

void CMyLapsX2Decoder::ApplyLoopCommand(const CEvent& event)
{
    const int id = static_cast<int>(loopId);
    if (event.decoderInfo.location == 0)
    {
        Line(CString("Remove loop: %").Arg(id));
        if (!X2DeleteLoop(loopId))
            LogGlobalError(CString("Failed to remove loop?"));
        return;
    }
    Line(CString("Insert loop: %").Arg(id));
    const CString shortName = settings.GetLocationShortName();
    const CString description = settings.GetLocationName();
    if (!X2InsertLoop(loopId, shortName.c_str(), description.c_str(), settings.location == static_cast<int>(PitIn)))
        LogGlobalError(CString("Failed to insert loop?"));
}
