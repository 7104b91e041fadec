/*
 * Holds one run, from its settings and clock to its competitors' records and lap log, and answers
 * what a display or result needs to know: laps, time left, whether the run is finished. Time comes
 * in through Now, and PauseCheck has to be called as it passes, since it stores the held running
 * time, the finish lap and the remaining laps from which the getters work. StampNow marks changed
 * records and moves raceTime forward. The lock is recursive, so methods holding it call one
 * another; Now, Elapsed, StampNow and RemainingLapsTo take none and count on a caller that does.
 */
#include "common/race/CRaceState.h"

#include <climits>

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/race/CRaceClock.h"

namespace
{

CString TwoDigits(unsigned long long value)
{
    return CString::fromUInt64(value).PadLeft(CChar('0'), 2);
}

CString TimeOfDay(unsigned long long epochMs)
{
    CDateTime at;
    at.SetEpochMs(epochMs, true);
    return at.toString("hh:mm:ss");
}

} // namespace

CRaceState::CRaceState() : ownQueue(2)
{
    eventQueue = &ownQueue;
    Construct();
}

// A queue passed in is kept as a bare pointer and must outlive this object; without one the
// built-in queue is used.
CRaceState::CRaceState(CEvents* queue) : ownQueue(2)
{
    eventQueue = queue ? queue : &ownQueue;
    Construct();
}

// Clock and replay time must be set before Clear, which reads Now for the start time.
void CRaceState::Construct()
{
    m_clock = &CRaceClock::System();
    m_replayAt = 0;
    m_endOfRunQueued = false;
    m_changeStamp = 0;
    flaggingPoint = 0;
    applyTimePenalties = false;
    ignorePlainTransponders = false;
    acceptSelectedGroupOnly = false;
    lastFlaggingPoint = 0;
    Clear();
}

// The copy starts with a queue of its own, so waiting events are not taken along and nothing it
// appends reaches the source's queue. It also drops the replay time and reads the live clock. The
// source is locked for the whole copy, which needs the const_cast.
CRaceState::CRaceState(const CRaceState& other) : CCriticalSection(), ownQueue(2)
{
    eventQueue = &ownQueue;
    CRaceState& source = const_cast<CRaceState&>(other);
    SHold hold(source, "CRaceState");
    m_clock = other.m_clock;
    m_replayAt = 0;
    m_endOfRunQueued = other.m_endOfRunQueued;
    m_changeStamp = 0;
    lapRecords = other.lapRecords;
    lapLog = other.lapLog;
    flaggingPoint = other.flaggingPoint;
    applyTimePenalties = other.applyTimePenalties;
    ignorePlainTransponders = other.ignorePlainTransponders;
    acceptSelectedGroupOnly = other.acceptSelectedGroupOnly;
    bestLapTime = other.bestLapTime;
    pausedRunningTime = other.pausedRunningTime;
    bestSectors = other.bestSectors;
    runNumber = other.runNumber;
    runState = other.runState;
    runType = other.runType;
    runClock = other.runClock;
    reservedText1 = other.reservedText1;
    name = other.name;
    group = other.group;
    heat = other.heat;
    track = other.track;
    length = other.length;
    organizer = other.organizer;
    reservedText3 = other.reservedText3;
    reservedText4 = other.reservedText4;
    reservedFlag = other.reservedFlag;
    finishing = other.finishing;
    lights = other.lights;
    flag = other.flag;
    flagCompetitorNumber = other.flagCompetitorNumber;
    minLapTime = other.minLapTime;
    moveToPit = other.moveToPit;
    remainingLaps = other.remainingLaps;
    finishLap = other.finishLap;
    firstStartTime = other.firstStartTime;
    startTime = other.startTime;
    stopTime = other.stopTime;
    raceTime = other.raceTime;
    receivedRunningTime = other.receivedRunningTime;
    lastFlaggingPoint = 0;
}

// The members free themselves; Clear would read a clock that may be gone already.
CRaceState::~CRaceState()
{
    CMasterEventRing* ring = masterEvents.exchange(nullptr);
    if (ring && releaseMasterEvents)
        releaseMasterEvents(ring);
}

// The clock is not owned and must stay alive while this state or a copy of it reads time; null
// brings the system clock back.
void CRaceState::SetClock(CRaceClock* clock)
{
    SHold hold(*this, "SetClock");
    m_clock = clock ? clock : &CRaceClock::System();
}

unsigned long long CRaceState::Now() const
{
    if (m_replayAt != 0)
        return m_replayAt;
    return m_clock->NowMs();
}

unsigned long long CRaceState::Elapsed() const
{
    if (runState != Running)
        return pausedRunningTime;
    const unsigned long long now = Now();
    const unsigned long long start = runClock.GetStartTime();
    return now > start ? now - start : 0;
}

// Outside a running run the clock reads the held time, so both are set.
void CRaceState::SetElapsed(unsigned long long ms)
{
    const unsigned long long now = Now();
    // At now = 100000 a held time of 30000 puts the start at 70000, so the run continues from 30
    // seconds once it is running. If the clock is smaller than ms, the start is held at 0.
    runClock.SetStartTime(now > ms ? now - ms : 0);
    pausedRunningTime = ms;
}

// The result is greater than raceTime was before the call, even when the clock has not moved. With
// raceTime 5000 and the clock at 5000 it is 5001, while raceTime stays 5000; a later clock reading
// becomes the new raceTime.
unsigned long long CRaceState::StampNow()
{
    const unsigned long long now = Now();
    if (now > raceTime)
    {
        raceTime = now;
        return now;
    }
    return raceTime + 1;
}

// Resets the run and its settings but leaves the clock, the replay time and the options for time
// penalties, plain transponders and group acceptance, which Construct sets beforehand.
void CRaceState::Clear()
{
    SHold hold(*this, "Clear");
    flaggingPoint = 0;
    runNumber = 0;
    runClock.SetStartTime(Now());
    runState = Stopped;
    runType.SetDefaults();
    reservedText1.Clear();
    name.Clear();
    group.Clear();
    heat.Clear();
    track.Clear();
    length.Clear();
    organizer.Clear();
    reservedText3.Clear();
    reservedText4.Clear();
    reservedFlag = false;
    finishing = false;
    m_endOfRunQueued = false;
    lights = CEvent::LightsOff;
    flag = CEvent::FlagClear;
    flagCompetitorNumber.Clear();
    bestLapTime = 0;
    pausedRunningTime = 0;
    bestSectors.count = 0;
    minLapTime = 0;
    moveToPit = 0;
    remainingLaps = 0;
    finishLap = 0;
    receivedRunningTime = 0;
    raceTime = 0;
    stopTime = 0;
    startTime = 0;
    firstStartTime = 0;
    lapRecords.Clear();
    lapLog.Clear();
    refusedTransponders.count = 0;
}

// Drops the results but, unlike Clear, keeps the name, run type, group, start and stop times and
// the held running time.
void CRaceState::ClearLapRecords()
{
    SHold hold(*this, "ClearLapRecords");
    runState = Stopped;
    finishing = false;
    m_endOfRunQueued = false;
    reservedFlag = false;
    lights = CEvent::LightsOff;
    flag = CEvent::FlagClear;
    flagCompetitorNumber.Clear();
    raceTime = 0;
    lapRecords.Clear();
    lapLog.Clear();
    bestLapTime = 0;
    bestSectors.count = 0;
}

// The simple values take the lock too: it is cheap and recursive, and an unlocked read
// races with the engine on the GUI thread.

unsigned long long CRaceState::GetBestLapTime()
{
    SHold hold(*this, "GetBestLapTime");
    return bestLapTime;
}

CArray<unsigned long long> CRaceState::GetBestSectors()
{
    SHold hold(*this, "GetBestSectors");
    return bestSectors;
}

unsigned int CRaceState::GetBestSectorCount()
{
    SHold hold(*this, "GetBestSectorCount");
    return bestSectors.count;
}

unsigned int CRaceState::GetLapRecordCount()
{
    SHold hold(*this, "GetLapRecordCount");
    return lapRecords.Count();
}

bool CRaceState::HasNoLapRecords()
{
    SHold hold(*this, "HasNoLapRecords");
    return lapRecords.IsEmpty();
}

bool CRaceState::HasLapLog()
{
    SHold hold(*this, "HasLapLog");
    return !lapLog.IsEmpty();
}

unsigned long long CRaceState::GetRaceTime()
{
    SHold hold(*this, "GetRaceTime");
    return raceTime;
}

unsigned int CRaceState::GetLapTarget()
{
    SHold hold(*this, "GetLapTarget");
    return runType.durationType == CRunType::Laps ? runType.defaultValue : 9999;
}

// Unlike GetLapTarget this gives 0 for no target, which includes a time-plus-laps run whose time
// has not run out, as PauseCheck keeps finishLap at 0 until then.
unsigned int CRaceState::FinishLapTarget() const
{
    switch (runType.durationType)
    {
    case CRunType::Laps:
        return runType.defaultValue;
    case CRunType::MinutesPlusOneLap:
    case CRunType::MinutesPlusTwoLaps:
        return finishLap;
    default:
        return 0;
    }
}

unsigned int CRaceState::GetFlaggingPoint()
{
    return flaggingPoint;
}

void CRaceState::SetFlaggingPoint(unsigned int point)
{
    LogGlobalLine(CString("Flagging point set to %").Arg(point));
    SHold hold(*this, "SetFlaggingPoint");
    flaggingPoint = static_cast<unsigned char>(point);
}

void CRaceState::SetIgnorePlainTransponders(bool on)
{
    SHold hold(*this, "SetIgnorePlainTransponders");
    ignorePlainTransponders = on;
}

void CRaceState::SetAcceptSelectedGroupOnly(bool on)
{
    SHold hold(*this, "SetAcceptSelectedGroupOnly");
    acceptSelectedGroupOnly = on;
}

bool CRaceState::GetLapRecord(unsigned int index, CLapRecord& out)
{
    SHold hold(*this, "GetLapRecord");
    if (index >= lapRecords.Count())
        return false;
    out = Records()[index];
    return true;
}

void CRaceState::SetLapRecord(unsigned int index, const CLapRecord& record)
{
    SHold hold(*this, "SetLapRecord");
    // The last index cannot be reached by extending: index + 1 wraps to 0.
    if (index == UINT_MAX)
        return;
    lapRecords.Extend(index + 1);
    lapRecords[index] = record;
}

bool CRaceState::AppendLapRecord(const CLapRecord& record)
{
    SHold hold(*this, "AppendLapRecord");
    lapRecords.Append(record);
    return true;
}

void CRaceState::SetLapRecords(const CArray<CLapRecord>& records)
{
    SHold hold(*this, "SetLapRecords");
    lapRecords.Clear();
    for (unsigned int i = 0; i < records.count; ++i)
        lapRecords.Append(records.data[i]);
}

unsigned int CRaceState::GetLapRecords(CArray<CLapRecord>& out)
{
    SHold hold(*this, "GetLapRecords");
    out.count = 0;
    out.Grow(lapRecords.Count());
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        out.Append(Records()[i], 1);
    return out.count;
}

CArray<CLapRecord> CRaceState::GetLapRecords(const CString& className)
{
    SHold hold(*this, "GetLapRecords");
    CArray<CLapRecord> out;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        if (className.IsEmpty() || Records()[i].competitor.classname == className)
            out.Append(Records()[i], 1);
    return out;
}

CStringArray CRaceState::GetClasses()
{
    SHold hold(*this, "GetClasses");
    CStringArray classes;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        const CString& className = Records()[i].competitor.classname;
        bool known = false;
        for (unsigned int k = 0; k < classes.count && !known; ++k)
            known = classes.data[k] == className;
        if (!known)
            classes.Append(className, 1);
    }
    return classes;
}

bool CRaceState::FindCompetitorNo(CLapRecord& inOut)
{
    SHold hold(*this, "FindCompetitorNo");
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        if (Records()[i].competitor.number == inOut.competitor.number)
        {
            inOut = Records()[i];
            return true;
        }
    }
    return false;
}

CLapRecord CRaceState::FindLapRecord(int id)
{
    SHold hold(*this, "FindLapRecord");
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        if (Records()[i].competitor.GetId() == id)
            return Records()[i];
    return CLapRecord();
}

// Both transponders of a competitor are tried. A miss gives a default record, so the caller has to
// recognise it by its contents.
CLapRecord CRaceState::FindLapRecord(const CString& transponder)
{
    SHold hold(*this, "FindLapRecord");
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        const CDriver& competitor = Records()[i].competitor;
        if (competitor.transponder_1 == transponder || competitor.transponder_2 == transponder)
            return Records()[i];
    }
    return CLapRecord();
}

void CRaceState::RemoveLapRecord(unsigned int index)
{
    SHold hold(*this, "RemoveLapRecord");
    lapRecords.RemoveAt(index);
}

void CRaceState::ResetLapRecordTimestamp(unsigned int index)
{
    SHold hold(*this, "ResetLapRecordTimestamp");
    if (index < lapRecords.Count())
        lapRecords.ResultsOf(index).timestamp = Now();
}

// The stamps are set to the present, not to 0, so the timeout in CheckMoveToPit starts over for
// everyone at the same moment.
void CRaceState::ClearLapRecordTimeStamps()
{
    SHold hold(*this, "ClearLapRecordTimeStamps");
    const unsigned long long now = Now();
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        lapRecords.ResultsOf(i).timestamp = now;
}

// Only the competitor data are exchanged; laps and times collected so far stay. Writing goes
// through lapRecords[], while methods that touch just the stamp or the on-track state use
// ResultsOf and plain reads use Records().
bool CRaceState::UpdateCompetitorRecord(const CLapRecord& record)
{
    SHold hold(*this, "UpdateCompetitorRecord");
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        CLapRecord& own = lapRecords[i];
        if (own.ruid == record.ruid)
        {
            own.timestamp = StampNow();
            own.competitor = record.competitor;
            return true;
        }
    }
    return false;
}

// Pass since back unchanged at the next call: it becomes raceTime, also when nothing was copied.
// The comparison is strict, so with since 5000 a record timed 5000 is left out and one timed 5001
// is copied.
unsigned int CRaceState::GetNewLapRecords(unsigned long long& since, CArray<CLapRecord>& out)
{
    SHold hold(*this, "GetNewLapRecords");
    unsigned int copied = 0;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        if (Records()[i].time > since)
        {
            out.Append(Records()[i], 1);
            ++copied;
        }
    }
    since = raceTime;
    return copied;
}

unsigned int CRaceState::GetCarsOnTrack()
{
    SHold hold(*this, "GetCarsOnTrack");
    unsigned int cars = 0;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
        if (Records()[i].onTrack && !Records()[i].inPit)
            ++cars;
    return cars;
}

// First and last refer to the order of the list. With a single car on track, first is filled
// although the result is false; last is written only when there are two or more.
bool CRaceState::FindFirstAndLastMoving(CLapRecord& first, CLapRecord& last)
{
    SHold hold(*this, "FindFirstAndLastMoving");
    int firstIndex = -1;
    int lastIndex = -1;
    unsigned int moving = 0;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        if (!Records()[i].onTrack)
            continue;
        if (firstIndex < 0)
            firstIndex = static_cast<int>(i);
        lastIndex = static_cast<int>(i);
        ++moving;
    }
    if (firstIndex >= 0)
        first = Records()[static_cast<unsigned int>(firstIndex)];
    if (moving >= 2)
        last = Records()[static_cast<unsigned int>(lastIndex)];
    return moving >= 2;
}

void CRaceState::CheckMoveToPit()
{
    SHold hold(*this, "CheckMoveToPit");
    if (moveToPit == 0)
        return;
    const unsigned long long now = Now();
    // moveToPit is in seconds, the stamps in milliseconds; the widening comes before the
    // multiplication so that it cannot overflow 32 bits. A value of 120 gives 120000.
    const unsigned long long limit = static_cast<unsigned long long>(moveToPit) * 1000;
    bool timedOutFinisher = false;
    for (unsigned int i = 0; i < lapRecords.Count(); ++i)
    {
        CLapRecord& record = lapRecords.ResultsOf(i);
        // StampNow can return a stamp ahead of the clock, so timestamp < now is tested first; the
        // unsigned subtraction would otherwise wrap and time the car out at once.
        if (record.onTrack && record.timestamp < now && now - record.timestamp > limit)
        {
            record.onTrack = false;
            record.timestamp = StampNow();
            // A car that times out while the others finish may be the last one the end of
            // the run was waiting for.
            if (finishing && record.awaitingFinish)
                timedOutFinisher = true;
        }
    }
    if (timedOutFinisher)
        CheckEndOfRun(now);
}

// firstIndex is the number of entries the caller already has. With ten in the log and firstIndex
// 7, three are appended and 3 is returned.
unsigned int CRaceState::GetLapLog(unsigned int firstIndex, CArray<CLapRecord>& out)
{
    SHold hold(*this, "GetLapLog");
    if (firstIndex >= lapLog.Count())
        return 0;
    // Room for all at once: growing by a fifth at a time would copy a long log's records over
    // and over.
    out.Grow(out.count + (lapLog.Count() - firstIndex));
    for (unsigned int i = firstIndex; i < lapLog.Count(); ++i)
        out.Append(lapLog.At(i), 1);
    return lapLog.Count() - firstIndex;
}

void CRaceState::AppendEvent(const CEvent& event)
{
    SHold hold(*this, "AppendEvent");
    if (eventQueue)
        eventQueue->Push(event);
}

// An existing stop time is never replaced by the clock. The second test also applies with setNow
// false, so an unset stop time becomes firstStartTime and the run never ends before it began.
void CRaceState::EnsureStopTime(bool setNow)
{
    SHold hold(*this, "EnsureStopTime");
    if (setNow && stopTime == 0)
        stopTime = Now();
    if (stopTime < firstStartTime)
        stopTime = firstStartTime;
}

// The clock step. Besides keeping the running time still while the run is not running, it
// fixes what the run values depend on when time passes: the finish lap of a time-plus-laps
// run once its time has run out, and the remaining laps. The getters below only read.
void CRaceState::PauseCheck()
{
    SHold hold(*this, "PauseCheck");
    const int type = runType.durationType;
    // A stopped run limited by time goes back to zero; a lap run or one without a limit keeps its
    // held time.
    if (runState == Stopped && type != CRunType::Laps && runType.defaultValue != 0)
        pausedRunningTime = 0;
    if (runState == Running)
    {
        pausedRunningTime = Elapsed();
    }
    else
    {
        SetElapsed(pausedRunningTime);
    }
    if (type == CRunType::Minutes)
    {
        finishLap = 0;
    }
    else if (type == CRunType::MinutesPlusOneLap || type == CRunType::MinutesPlusTwoLaps)
    {
        // Adding time to a run whose finish lap was already fixed brings time left back, and the
        // finish lap is then dropped and worked out anew later.
        if (GetRemainingTime() != 0)
        {
            finishLap = 0;
        }
        else if (finishLap == 0)
        {
            // Never back: display copies ask for what changed after the race time they have.
            if (Now() > raceTime)
                raceTime = Now();
            // Fixed once: laps driven afterwards raise the lap count but no longer move the
            // finish.
            finishLap = EffectiveFinishLap();
        }
    }
    remainingLaps = GetRemainingLaps(true);
}

unsigned long long CRaceState::GetRunningTime()
{
    SHold hold(*this, "GetRunningTime");
    return runState == Stopped ? 0 : Elapsed();
}

// The highest lap of any record counts, wherever it stands in the list. A state without records
// works back from the stored values: target 20 and remainingLaps 5 give lap 15.
unsigned int CRaceState::GetLapCount()
{
    SHold hold(*this, "GetLapCount");
    if (!lapRecords.IsEmpty())
    {
        unsigned int most = 0;
        for (unsigned int i = 0; i < lapRecords.Count(); ++i)
            if (Records()[i].lap > most)
                most = Records()[i].lap;
        return most;
    }
    unsigned int target = 0;
    switch (runType.durationType)
    {
    case CRunType::Laps:
        target = runType.defaultValue;
        break;
    case CRunType::MinutesPlusOneLap:
    case CRunType::MinutesPlusTwoLaps:
        target = finishLap;
        break;
    default:
        return 0;
    }
    if (remainingLaps > static_cast<long long>(target))
        return 0;
    return static_cast<unsigned int>(static_cast<long long>(target) - remainingLaps);
}

// With target 10 and lap 7, three laps are left, or two when a lap is under way and counted as
// driven. The result cannot go below 0, because left is at least 1 when the current lap is taken
// off.
int CRaceState::RemainingLapsTo(unsigned int target, bool countCurrentLap)
{
    if (runState == Stopped)
        return static_cast<int>(target);
    const unsigned int laps = GetLapCount();
    if (laps >= target)
        return 0;
    const int left = static_cast<int>(target - laps);
    const bool lapUnderWay = (runType.timingMethod == CRunType::OffAreaLapStart && runState == Running) ||
                             (!lapRecords.IsEmpty() && Records()[0].lapStart != 0);
    if (lapUnderWay && countCurrentLap)
        return left - 1;
    return left;
}

int CRaceState::GetRemainingLaps(bool countCurrentLap)
{
    SHold hold(*this, "GetRemainingLaps");
    const int type = runType.durationType;
    if (type == CRunType::Minutes)
        return 9999;
    const unsigned int target = type == CRunType::Laps ? runType.defaultValue : finishLap;
    // Until PauseCheck has fixed a finish lap there is nothing to count down to, so 9999 is given
    // as for a run limited by time alone.
    if ((type == CRunType::MinutesPlusOneLap || type == CRunType::MinutesPlusTwoLaps) && finishLap == 0)
        return 9999;
    return RemainingLapsTo(target, countCurrentLap);
}

unsigned int CRaceState::GetRemainingTime()
{
    SHold hold(*this, "GetRemainingTime");
    if (runType.durationType == CRunType::Laps)
        return 0;
    // No limit set: the result is never 0, so PauseCheck does not fix a finish lap for such a run.
    if (runType.defaultValue == 0)
        return 86399;
    const unsigned long long limit = static_cast<unsigned long long>(runType.defaultValue) * 60;
    if (runState == Stopped || (runState == Prepared && GetLapCount() == 0))
        return static_cast<unsigned int>(limit);
    // Elapsed time is rounded down: in a one-minute run 59999 ms still leave 1 second and 60000 ms
    // leave 0. The comparison prevents wrapping once the limit is passed.
    const unsigned long long elapsed = Elapsed() / 1000;
    return elapsed > limit ? 0 : static_cast<unsigned int>(limit - elapsed);
}

// One lap is added for the lap under way when time ran out, then the one or two extra laps: lap 20
// with one extra gives 22. Nothing is stored here, so before PauseCheck has saved it the value
// still rises with the lap count.
unsigned int CRaceState::EffectiveFinishLap()
{
    if (finishLap != 0)
        return finishLap;
    const unsigned int extra = runType.durationType == CRunType::MinutesPlusTwoLaps ? 2 : 1;
    return GetLapCount() + extra + 1;
}

CString CRaceState::GetRemaining(bool countCurrentLap, bool countUp, bool withHours, bool countDown,
                                 bool limitExtraLaps)
{
    SHold hold(*this, "GetRemaining");
    const bool up = (countUp || runType.countRemainingUp) && !countDown;
    const int type = runType.durationType;
    if (type == CRunType::Laps)
    {
        if (up)
            return CString::fromUInt(GetLapCount());
        return CString::fromInt(GetRemainingLaps(countCurrentLap));
    }
    if (type == CRunType::MinutesPlusOneLap || type == CRunType::MinutesPlusTwoLaps)
    {
        if (GetRemainingTime() == 0)
        {
            const long long extra = type == CRunType::MinutesPlusTwoLaps ? 2 : 1;
            const unsigned int finish = EffectiveFinishLap();
            if (up)
            {
                // Counts the extra laps completed. For finish 22 and one extra lap, laps 20 and 21
                // give -1 and 0, both shown as 0, and lap 22 gives 1; the subtraction needs a
                // signed type.
                const long long done = static_cast<long long>(GetLapCount()) + extra - finish;
                return CString::fromInt64(done < 0 ? 0 : done);
            }
            const int left = RemainingLapsTo(finish, countCurrentLap);
            // Just after time runs out two laps remain in a plus-one run, the current one and the
            // extra one; with the limit, 1 is shown.
            if (limitExtraLaps && left > extra)
                return CString::fromInt64(extra);
            return CString::fromInt(left);
        }
    }
    else if (type != CRunType::Minutes)
    {
        return CString();
    }
    unsigned long long seconds = 0;
    if (up)
        seconds = runState == Stopped ? 0 : Elapsed() / 1000;
    else
        seconds = GetRemainingTime();
    // 3725 seconds become 01:02:05, or 01:02 without withHours, which then means hours and minutes
    // rather than minutes and seconds.
    if (seconds >= 3600)
    {
        const CString hours = TwoDigits(seconds / 3600);
        const CString minutes = TwoDigits((seconds / 60) % 60);
        if (withHours)
            return hours + ":" + minutes + ":" + TwoDigits(seconds % 60);
        return hours + ":" + minutes;
    }
    return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

CString CRaceState::GetDurationText(bool withHours)
{
    SHold hold(*this, "GetDurationText");
    const int type = runType.durationType;
    if (type == CRunType::Laps)
        return CString::fromUInt(runType.defaultValue);
    if (type == CRunType::MinutesPlusOneLap || type == CRunType::MinutesPlusTwoLaps)
    {
        // Once time is up the text changes from the duration to the number of extra laps, matching
        // GetRemaining's switch from time to laps.
        if (GetRemainingTime() == 0)
            return type == CRunType::MinutesPlusTwoLaps ? CString("2") : CString("1");
    }
    else if (type != CRunType::Minutes)
    {
        return CString();
    }
    const unsigned int minutes = runType.defaultValue;
    const CString hours = TwoDigits(minutes / 60);
    const CString rest = TwoDigits(minutes % 60);
    // 45 minutes give 45:00; 90 minutes give 01:30:00, or 01:30 without withHours.
    if (minutes / 60 == 0)
        return CString("%:00").Arg(rest);
    if (withHours)
        return CString("%:%:00").Arg(hours).Arg(rest);
    return CString("%:%").Arg(hours).Arg(rest);
}

CString CRaceState::GetRunLengthText(bool padded)
{
    return GetDurationText(padded);
}

bool CRaceState::IsFinished()
{
    SHold hold(*this, "IsFinished");
    if (runState == Stopped)
        return true;
    // Tested before the flag: a run without a limit is not finished by a checkered flag, only by
    // being stopped.
    if (runType.defaultValue == 0)
        return false;
    if (flag == CEvent::FlagCheckered)
        return true;
    switch (runType.durationType)
    {
    case CRunType::Laps:
        return GetLapCount() >= runType.defaultValue;
    case CRunType::Minutes:
        return Elapsed() / 1000 >= static_cast<unsigned long long>(runType.defaultValue) * 60;
    case CRunType::MinutesPlusOneLap:
    case CRunType::MinutesPlusTwoLaps:
        // While time is left the text has a colon, so it equals "0" only in the lap phase with no
        // laps left. The fourth argument forces counting down whatever the run type says.
        return GetRemaining(false, false, false, true, false) == CString("0");
    default:
        return true;
    }
}

CString CRaceState::GetRaceTitle(bool withTimes, bool withName, bool withGroup)
{
    SHold hold(*this, "GetRaceTitle");
    CString title;
    if (withName)
        title = name;
    if (runType.name.IsNotEmpty())
    {
        title.AppendSeparator(" / ");
        title += runType.name;
        if (heat.IsNotEmpty())
        {
            title += " ";
            title += heat;
        }
    }
    if (withGroup && group.IsNotEmpty())
    {
        title.AppendSeparator(" / ");
        // A group that reads as a number above 0 is marked, so 3 becomes #3 while a named group
        // stands as it is.
        if (group.toUInt() > 0)
            title += "#";
        title += group;
    }
    if (withTimes)
        title += CString(" (%-%)").Arg(TimeOfDay(firstStartTime)).Arg(TimeOfDay(stopTime));
    return title;
}
