/*
 * Sends the state of a race as RMonitor text records to the connected clients. A feed thread runs
 * one cycle after another: a heartbeat, then resets and announcements when the run or the clients
 * changed, then the competitors whose place or data changed. SFeedState remembers between cycles
 * what was sent, and Broadcast puts each finished record into the clients' queues. The send
 * methods share one record buffer and the classes and competitors lists without a lock, so they
 * must not run on two threads at once, and each record must be broadcast before the next begins.
 */
#include "common/feeds/CRMonitorServer.h"

#include "common/base/CDateTime.h"
#include "common/base/QuickSort.h"
#include "common/race/CRaceState.h"

// Static, so they apply to every server in the program. The first adds the licence field to $COMP,
// the second the $INFO record after $B.
std::atomic<bool> CRMonitorServer::transmitLicense{false};
std::atomic<bool> CRMonitorServer::transmitRaceInfo{false};

namespace
{
unsigned long long TotalTime(const CLapRecord& r)
{
    // The values are unsigned, so a time before the reference must give 0 instead of wrapping to a
    // huge number: 65000 with reference 5000 gives 60000, 4000 gives 0.
    return r.time > r.startReference ? r.time - r.startReference : 0;
}

bool Contains(const CStringArray& list, const CString& text)
{
    for (unsigned i = 0; i < list.count; ++i)
        if (list.data[i] == text)
            return true;
    return false;
}

// A record is sent again when its place differs from the one last sent for its competitor,
// or, on the track, when the engine changed it since.
bool Changed(const CLapRecord& r, const CRMonitorServer::CSentPositions& sent)
{
    const auto found = sent.find(CRMonitorServer::Key(r).c_str());
    const CRMonitorServer::SSent last = found == sent.end() ? CRMonitorServer::SSent() : found->second;
    // A record with location 1, last sent at place 3, stays unsent while it keeps place 3, even
    // with a new timestamp; with location 0 the new timestamp alone is enough.
    return (r.location == 0 && last.stamp != r.timestamp) || last.position != static_cast<int>(r.pos);
}

void Remember(const CLapRecord& r, CRMonitorServer::CSentPositions& sent)
{
    // Called after the record has been sent; without it Changed would report the same record again
    // in the next cycle.
    CRMonitorServer::SSent& last = sent[CRMonitorServer::Key(r).c_str()];
    last.stamp = r.timestamp;
    last.position = static_cast<int>(r.pos);
}

// The places stay: they are what the scoreboards show.
void ForgetStamps(CRMonitorServer::CSentPositions& sent)
{
    // With the stamp at 0, an on-track record whose timestamp is not 0 counts as changed and goes
    // out again.
    for (auto& entry : sent)
        entry.second.stamp = 0;
}
} // namespace

CRMonitorServer::CRMonitorServer(CRaceState* raceState, int port, int cycleMs, int idlePollMs)
    : CThread(CString("CRMonitorServer")), raceState(raceState), listener(port),
      socketServer(&listener, kIdleTimeOutMs), listening(socketServer.IsRunning()), cycleMs(cycleMs),
      idlePollMs(idlePollMs)
{
    // Also after a failed listen: the feed then only waits, since no client can come.
    Start(true);
}

CRMonitorServer::~CRMonitorServer()
{
    // The feed thread ends first, so that no cycle queues bytes to the handlers while they are
    // being cleaned up.
    Stop();
    socketServer.CleanupAll();
    listener.CloseSocket();
    socketServer.Stop();
}

int CRMonitorServer::GetPort() const
{
    return listening ? listener.GetPort() : 0;
}

void CRMonitorServer::Broadcast(const CByteArray& bytes)
{
    // Held for the whole walk, as Queue requires. A handler that returns false is passed over, so
    // one closed client does not keep the record from the others.
    CServerLockScope hold(socketServer.lock, "CSocketServer");
    for (unsigned i = 0; i < socketServer.handlers.count; ++i)
        socketServer.handlers.data[i]->Queue(bytes);
}

unsigned long long CRMonitorServer::Waiting()
{
    CServerLockScope hold(socketServer.lock, "Waiting");
    unsigned long long waiting = 0;
    for (unsigned i = 0; i < socketServer.handlers.count; ++i)
        waiting += socketServer.handlers.data[i]->Waiting();
    return waiting;
}

void CRMonitorServer::Broadcast(const CString& text)
{
    Broadcast(text.toByteArray(1));
}

// ---- Records ----

const CString& CRMonitorServer::Key(const CLapRecord& record)
{
    // The result refers into the record passed in and is valid only as long as that record is.
    // $COMP, $A, $G, $H and $J must all use this key, or a client could not match them.
    return record.competitor.regid.IsEmpty() ? record.competitor.transponder_1 : record.competitor.regid;
}

const char* CRMonitorServer::FlagText(unsigned runState, int flag, bool finished)
{
    // Red is tested before the run state, so it shows in a paused or stopped run too. In a running
    // one, finished hides yellow. The texts are padded to six characters, except the empty one for
    // an unknown state.
    if (flag == CEvent::FlagRed)
        return "Red   ";
    switch (runState)
    {
    case CRaceState::Running:
        if (finished)
            return "Finish";
        if (flag == CEvent::FlagYellow || flag == CEvent::FlagDoubleYellow)
            return "Yellow";
        return "Green ";
    case 0:
    case CRaceState::Stopped:
    case CRaceState::Prepared:
    case CRaceState::Paused:
        return "      ";
    default:
        return "";
    }
}

void CRMonitorServer::SendReset(bool useNow)
{
    unsigned long long start;
    {
        CEnterScope hold(*raceState, "SendReset");
        start = raceState->startTime;
    }
    CDateTime moment;
    // A start time of 0 means there is none to report, so the current time stands in for it.
    if (useNow || start == 0)
        moment = CurrentDateTime();
    else
        moment.SetEpochMs(start, true);
    record.Begin("$I").Text(moment.toString(CString("hh:mm:ss.000"))).Text(moment.toString(CString("dd MMM yy")));
    Broadcast(record.End());
    // After a reset class numbers begin at 1 again, and SendCompetitor announces each competitor
    // anew.
    classes.Clear();
    competitors.Clear();
}

void CRMonitorServer::SendRunInfo(unsigned runNumber)
{
    CString title;
    CRunType runType;
    CString name, group, heat;
    {
        // The values are copied under the lock and the records built after it, so the engine does
        // not wait for the broadcast.
        CEnterScope hold(*raceState, "SendRunInfo");
        title = raceState->GetRaceTitle(false, false, true);
        if (transmitRaceInfo.load())
        {
            runType = raceState->runType;
            runType.version = raceState->runType.version;
            name = raceState->name;
            group = raceState->group;
            heat = raceState->heat;
        }
    }
    record.Begin("$B").Number(runNumber).Text(title);
    Broadcast(record.End());
    if (!transmitRaceInfo.load())
        return;
    record.Begin("$INFO")
        .Text(CString::fromUInt64(runType.version.Get()))
        .Text(CString())
        .Text(name)
        .Text(group)
        .Text(heat)
        .Text(runType.name)
        .Text(runType.GetTypeName())
        .Text(runType.GetDurationTypeName())
        .Text(runType.GetTimingMethodName())
        .Text(runType.GetSortingName());
    Broadcast(record.End());
}

void CRMonitorServer::SendNoRun()
{
    // RunCycle sends this once when a run changes to stopped, not in every stopped cycle.
    record.Begin("$B").Number(9999u);
    Broadcast(record.End());
}

void CRMonitorServer::SendCompetitor(const CLapRecord& r)
{
    const CDriver& driver = r.competitor;
    unsigned classNumber = 0;
    // The class number is the position in the list plus one: with two classes known, a third is
    // appended at index 2 and gets number 3. It holds until SendReset empties the list.
    while (classNumber < classes.count && !(classes.data[classNumber] == driver.classname))
        ++classNumber;
    if (classNumber == classes.count)
        classes.Append(driver.classname, 1);
    ++classNumber;

    const CString& key = Key(r);
    // Callers may call this before every position; a competitor already announced produces no
    // records.
    if (Contains(competitors, key))
        return;
    record.Begin("$C").Number(classNumber).Text(driver.classname);
    Broadcast(record.End());
    competitors.Append(key, 1);

    record.Begin("$COMP")
        .Text(key)
        .Text(driver.number)
        .Number(classNumber)
        .Text(driver.firstname)
        .Text(driver.surname)
        .Text(driver.nationality)
        .Text(driver.team.IsEmpty() ? driver.club : driver.team);
    // Appended last, so the fields before it keep their positions whether or not the licence is
    // sent.
    if (transmitLicense.load())
        record.Text(driver.comp_license);
    Broadcast(record.End());

    record.Begin("$A")
        .Text(key)
        .Text(driver.number)
        .Plain(driver.transponder_1)
        .Text(driver.firstname)
        .Text(driver.surname)
        .Text(driver.nationality)
        .Number(classNumber);
    Broadcast(record.End());
}

void CRMonitorServer::SendPassing(const CLapRecord& r)
{
    char lap[32];
    char total[32];
    CRMonitorRecord::Duration(r.laptime, true, lap);
    CRMonitorRecord::Duration(TotalTime(r), true, total);
    record.Begin("$J").Text(Key(r)).Quoted(lap).Quoted(total);
    Broadcast(record.End());
}

void CRMonitorServer::SendRacePosition(const CLapRecord& r)
{
    char total[32];
    CRMonitorRecord::Duration(TotalTime(r), true, total);
    record.Begin("$G").Number(r.pos).Text(Key(r)).Number(r.lap).Quoted(total);
    Broadcast(record.End());
}

void CRMonitorServer::SendPracticePosition(const CLapRecord& r)
{
    char best[32];
    CRMonitorRecord::Duration(r.bestlaptime, true, best);
    record.Begin("$H").Number(r.pos).Text(Key(r)).Number(r.bestlap).Quoted(best);
    Broadcast(record.End());
}

void CRMonitorServer::SendHeartbeat()
{
    int lapsToGo;
    unsigned long long timeToGo;
    unsigned long long raceTime;
    const char* flag;
    {
        CEnterScope hold(*raceState, "SendHeartbeat");
        lapsToGo = raceState->GetRemainingLaps(false);
        // Widened before the multiplication, so the product is formed in 64 bits: 90 becomes
        // 90000.
        timeToGo = static_cast<unsigned long long>(raceState->GetRemainingTime()) * 1000;
        raceTime = raceState->GetRunningTime();
        const unsigned runState = raceState->runState;
        // FlagText returns string literals, so the pointer stays valid after the lock is released.
        flag = FlagText(runState, raceState->flag, runState == CRaceState::Running && raceState->IsFinished());
        if (runState == CRaceState::Stopped)
        {
            lapsToGo = 0;
            timeToGo = 0;
        }
    }
    char toGo[32];
    char elapsed[32];
    CRMonitorRecord::Duration(timeToGo, false, toGo);
    CRMonitorRecord::Duration(raceTime, false, elapsed);
    const CString now = CurrentDateTime().toString(CString("hh:mm:ss"));
    record.Begin("$F").Number(lapsToGo).Quoted(toGo).Quoted(now.c_str()).Quoted(elapsed).Quoted(flag);
    Broadcast(record.End());
}

// ---- The feed ----

void CRMonitorServer::SortLapRecordsForFeed(CArray<CLapRecord>& records, int mode)
{
    if (records.count == 0)
        return;
    // Until some record has a time there is nothing to sort by: the places are then the grid
    // places, and the records keep their order.
    bool passed = false;
    for (unsigned i = 0; i < records.count; ++i)
    {
        records.data[i].sorting = static_cast<unsigned>(mode);
        passed = passed || records.data[i].time != 0;
    }
    if (!passed)
    {
        for (unsigned i = 0; i < records.count; ++i)
            records.data[i].pos = records.data[i].grid;
        return;
    }
    // QuickSort takes no mode, which is why it was written into each record above. The places then
    // follow the new order, from 1 without gaps.
    QuickSort(records, 0, static_cast<int>(records.count) - 1);
    for (unsigned i = 0; i < records.count; ++i)
        records.data[i].pos = i + 1;
}

CRMonitorServer::SFeedState CRMonitorServer::StartFeed()
{
    SFeedState feed;
    CEnterScope hold(*raceState, "StartFeed");
    // Starting from the engine's own state keeps a feed that begins while the run is stopped from
    // sending SendNoRun, as no change to stopped has happened.
    feed.lastRunState = static_cast<int>(raceState->runState);
    return feed;
}

void CRMonitorServer::RunCycle(SFeedState& feed)
{
    SendHeartbeat();

    unsigned runState;
    unsigned runNumber;
    unsigned long long start;
    CRunType runType;
    {
        CEnterScope hold(*raceState, "RunCycle");
        runState = raceState->runState;
        runNumber = raceState->runNumber;
        start = raceState->startTime;
        runType = raceState->runType;
    }
    if (runState == CRaceState::Stopped)
    {
        // The heartbeat has already gone out and nothing else follows while stopped. The last run
        // number and start are left alone, so the same run continuing is not taken for a new one.
        if (feed.lastRunState != CRaceState::Stopped)
        {
            SendNoRun();
            feed.lastRunState = CRaceState::Stopped;
        }
        return;
    }

    // One copy under the lock; the second order is made from it outside, so that the engine
    // waits half as long and both orders hold the records of the same moment.
    raceState->GetLapRecords(feed.raceOrder);
    feed.bestLapOrder = feed.raceOrder;
    SortLapRecordsForFeed(feed.raceOrder, CRunType::TotalTime);
    SortLapRecordsForFeed(feed.bestLapOrder, CRunType::BestLap);

    if (runNumber != feed.lastNumber)
    {
        // A new number with a new start is a new run. With the same start it counts as the same
        // run: if 7 was announced and the number becomes 8, one reset with the current time goes
        // out and $B still says 7.
        if (start != feed.lastStart)
        {
            SendReset(false);
            SendReset(false);
            SendReset(false);
            feed.announcedNumber = runNumber;
        }
        else
        {
            SendReset(true);
        }
        // Makes the on-track records due again in both passes below, since the reset cleared what
        // was announced.
        ForgetStamps(feed.raceSent);
        ForgetStamps(feed.lapSent);
        feed.lastStart = start;
    }

    const unsigned clients = Count();
    // The announcement goes to every client, as Broadcast cannot address one alone. lastNumber is
    // updated in this block and not in the one above, because this condition still needs the old
    // value.
    if (clients != feed.lastClientCount || runType != feed.lastRunType || runNumber != feed.lastNumber)
    {
        SendRunInfo(feed.announcedNumber);
        feed.lastRunType = runType;
        feed.lastNumber = runNumber;
        feed.lastClientCount = clients;
        // Only the competitors are forgotten, so they are announced again with the class numbers
        // they already had.
        competitors.Clear();
        for (unsigned i = 0; i < feed.raceOrder.count; ++i)
        {
            const CLapRecord& r = feed.raceOrder.data[i];
            SendCompetitor(r);
            SendRacePosition(r);
            SendPracticePosition(r);
            // Both places went out from the race order: pass 2 below corrects every $H whose
            // best-lap place differs, in this same cycle.
            feed.raceSent[Key(r).c_str()].position = static_cast<int>(r.pos);
            feed.lapSent[Key(r).c_str()].position = static_cast<int>(r.pos);
        }
    }

    // Notes whom the first pass handled, so the second does not repeat their $J. A driver who
    // passes and improves from best-lap place 3 to 2 gets $J and $G in the first pass and only $H
    // in the second.
    feed.sentThisCycle.Clear();
    for (unsigned i = 0; i < feed.raceOrder.count; ++i)
    {
        const CLapRecord& r = feed.raceOrder.data[i];
        if (!Changed(r, feed.raceSent))
            continue;
        feed.sentThisCycle.Append(r.competitor.uid, 1);
        SendCompetitor(r);
        if (r.passingTimes.count != 0 && r.location == 0)
            SendPassing(r);
        SendRacePosition(r);
        Remember(r, feed.raceSent);
    }
    for (unsigned i = 0; i < feed.bestLapOrder.count; ++i)
    {
        const CLapRecord& r = feed.bestLapOrder.data[i];
        if (!Changed(r, feed.lapSent))
            continue;
        if (!Contains(feed.sentThisCycle, r.competitor.uid))
        {
            SendCompetitor(r);
            if (r.passingTimes.count != 0)
                SendPassing(r);
        }
        SendPracticePosition(r);
        Remember(r, feed.lapSent);
    }
    // Lets the next cycle recognise the change to stopped.
    feed.lastRunState = static_cast<int>(runState);
}

void CRMonitorServer::run()
{
    SFeedState feed = StartFeed();
    while (KeepRunning())
    {
        // A cycle time of 0 or less turns the feed off, while the thread stays alive and can still
        // be stopped.
        if (cycleMs <= 0)
        {
            WaitForStop(1000);
            continue;
        }
        if (Count() == 0)
        {
            WaitForStop(idlePollMs);
            continue;
        }
        // The wait comes before the cycle, so a stop request during it ends the thread without
        // another round of records.
        if (WaitForStop(cycleMs))
            break;
        RunCycle(feed);
    }
}
