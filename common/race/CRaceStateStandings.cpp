// The standings: the lap records ranked under the run type's sorting, with positions,
// distances to the leader and to the record ahead, position history and grid penalties.

#include "common/race/CRaceState.h"

namespace
{

// The most entries the stream form's position list carries.
const unsigned int PositionListLimit = 65535;

typedef CPassingTimes::CTimes CTimes;

// Wide enough for any difference of two 64-bit times plus a penalty: times read from a
// stream may take every 64-bit value.
using WideTime = __int128;

// Total time of a record at a timeline of the lap whose passing times are given, as a signed
// value so that the difference cannot wrap; false when the record has no passing there (a lap
// added by hand, a timeline the car was not seen at).
bool TimeAt(const CLapRecord& record, const CTimes& lapTimes, unsigned int timeline, bool withPenalties,
            WideTime& at)
{
    const unsigned long long passing = timeline < lapTimes.count ? lapTimes.data[timeline] : 0;
    if (passing == 0)
        return false;
    at = static_cast<WideTime>(passing) - static_cast<WideTime>(record.startReference);
    if (withPenalties)
        at += static_cast<WideTime>(record.timepenalty) * 1000;
    return true;
}

// The distance behind the other record at the same lap and timeline, given each one's passing
// times of that lap; 0 when either has no passing there, as the distance is then unknown.
inline unsigned int DistanceAt(const CLapRecord& record, const CTimes& own, const CLapRecord& other,
                        const CTimes& theirs, unsigned int timeline, bool withPenalties)
{
    const unsigned long long passing = timeline < own.count ? own.data[timeline] : 0;
    const unsigned long long otherPassing = timeline < theirs.count ? theirs.data[timeline] : 0;
    if (passing == 0 || otherPassing == 0)
        return 0;
    // Times of a run (well below 2^61 ms) need no wide arithmetic: each total, penalty
    // included, and their difference stay inside 64 bits.
    const unsigned long long small = 1ULL << 61;
    if ((passing | otherPassing | record.startReference | other.startReference) < small)
    {
        long long at = static_cast<long long>(passing) - static_cast<long long>(record.startReference);
        long long otherAt = static_cast<long long>(otherPassing) - static_cast<long long>(other.startReference);
        if (withPenalties)
        {
            at += static_cast<long long>(record.timepenalty) * 1000;
            otherAt += static_cast<long long>(other.timepenalty) * 1000;
        }
        return at > otherAt ? static_cast<unsigned int>(at - otherAt) : 0;
    }
    WideTime at = 0;
    WideTime otherAt = 0;
    if (!TimeAt(record, own, timeline, withPenalties, at) ||
        !TimeAt(other, theirs, timeline, withPenalties, otherAt) || at <= otherAt)
        return 0;
    return static_cast<unsigned int>(at - otherAt);
}

unsigned int Behind(unsigned long long own, unsigned long long other)
{
    return own > other ? static_cast<unsigned int>(own - other) : 0;
}

// The lap a record's standing is measured at: its finish once it has taken the chequered flag.
unsigned int StandingLap(const CLapRecord& record)
{
    return record.finishedLap ? record.finishedLap : record.lap;
}

// The time of the line crossing that completed the lap; 0 when none was seen.
unsigned long long LineTime(const CPassingTimes& passingTimes, unsigned int lap)
{
    const CTimes& times = passingTimes[lap];
    return times.count ? times.data[0] : 0;
}

bool Contains(const CArray<const CLapRecord*>& list, const CLapRecord* record)
{
    for (unsigned int i = 0; i < list.count; ++i)
        if (list.data[i] == record)
            return true;
    return false;
}

// The walk after the sort reads a few cache lines of every record and of its lists, and is
// bound by the wait for them rather than by its arithmetic: they are asked for some records
// ahead, the record's own lines first and the lists they point to once those lines are there.
const unsigned int RecordsAhead = 8;
const unsigned int ListsAhead = 4;

void PrefetchRecord(const CLapRecord& record)
{
    const char* const at = reinterpret_cast<const char*>(&record);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
}

void PrefetchLists(const CLapRecord& record, unsigned int mostLaps)
{
    const CArray<unsigned long long>& laps = record.laptimes;
    if (laps.count != 0)
    {
        __builtin_prefetch(laps.data);
        __builtin_prefetch(laps.data + laps.count - 1);
    }
    if (mostLaps < record.positions.count)
        __builtin_prefetch(record.positions.data + mostLaps, 1);
    record.passingTimes.PrefetchLast();
}

} // namespace

// In a total-time run with a lap target the chequered flag is out from the crossing that first
// completed the target; every record's next line crossing from then on is its finish. Laps
// still counted after it (when laps are not stopped after the finish) do not move it: the
// standings rank it by its laps and time at the finish. Found from the passing times, so
// that a display copy ranks as the timing program does. The standings find when the flag came
// out (flagOut, not 0) and clear every record's finish first.
void CRaceState::MarkFinishes(unsigned long long flagOut)
{
    const unsigned int n = lapRecords.Count();
    for (unsigned int i = 0; i < n; ++i)
    {
        CLapRecord& record = lapRecords.ResultsOf(i);
        const CPassingTimes& passingTimes = record.passingTimes;
        // Its last crossing before the flag: not finished yet.
        if (record.lap == 0 || LineTime(passingTimes, record.lap) < flagOut)
            continue;
        for (unsigned int lap = 1; lap <= record.lap; ++lap)
        {
            const unsigned long long at = LineTime(passingTimes, lap);
            if (at >= flagOut)
            {
                record.finishedLap = lap;
                record.finishedAt = at;
                break;
            }
        }
    }
}

void CRaceState::FindFinishes()
{
    const unsigned int target = runType.sorting == CRunType::TotalTime ? FinishLapTarget() : 0;
    unsigned long long flagOut = 0;
    const unsigned int n = lapRecords.Count();
    for (unsigned int i = 0; i < n; ++i)
    {
        CLapRecord& record = lapRecords.ResultsOf(i);
        record.finishedLap = 0;
        record.finishedAt = 0;
        if (target && record.lap >= target)
        {
            const unsigned long long at = LineTime(record.passingTimes, target);
            if (at && (flagOut == 0 || at < flagOut))
                flagOut = at;
        }
    }
    if (flagOut)
        MarkFinishes(flagOut);
}

void CRaceState::SortLapRecords()
{
    SHold hold(*this, "SortLapRecords");
    const unsigned int n = lapRecords.Count();
    if (n == 0)
        return;

    // Only a ranking by average reads the averages; under any other a record's average is
    // brought up to date in the walk after the sort, which reads the record anyway.
    const bool averagesFirst = runType.sorting == CRunType::Average;
    const unsigned int target = runType.sorting == CRunType::TotalTime ? FinishLapTarget() : 0;
    unsigned long long flagOut = 0;
    unsigned int mostLaps = 0;
    bool anyGrid = false;
    bool anyGridPenalty = false;
    for (unsigned int i = 0; i < n; ++i)
    {
        CLapRecord& record = lapRecords.ResultsOf(i);
        if (record.lap > mostLaps)
            mostLaps = record.lap;
        if (record.grid)
            anyGrid = true;
        if (record.gridpenalty)
            anyGridPenalty = true;
        record.sorting = static_cast<unsigned int>(runType.sorting);
        record.applyTimePenalties = applyTimePenalties;
        if (averagesFirst && record.location == 0)
            record.UpdateAverage();
        record.finishedLap = 0;
        record.finishedAt = 0;
        if (target && record.lap >= target)
        {
            const unsigned long long at = LineTime(record.passingTimes, target);
            if (at && (flagOut == 0 || at < flagOut))
                flagOut = at;
        }
    }
    if (flagOut)
        MarkFinishes(flagOut);
    lapRecords.Sort(true);
    // Without grid penalties to apply the places are those of the sort, and are set in the
    // same walk as the distances.
    const bool placesInWalk = anyGrid && !(applyTimePenalties && anyGridPenalty);

    const CLapRecord& leader = lapRecords.ResultsOf(0);
    // In a total-time run each record's distances compare passing times of its own lap, which
    // the leader and the record ahead must share: each record's times of its lap are looked
    // up once, and serve again as those of the record ahead of the next one.
    const bool byTotalTime = runType.sorting == CRunType::TotalTime;
    const CTimes* const leaderLapTimes = byTotalTime ? &leader.passingTimes[StandingLap(leader)] : nullptr;
    const CTimes* previousLapTimes = nullptr;
    // What the walk reads at every record and never changes, read once: the walk writes
    // records, which the compiler cannot tell apart from these.
    const int sorting = runType.sorting;
    const bool penalties = applyTimePenalties;
    const unsigned int leaderLap = StandingLap(leader);
    unsigned int previousLap = 0;
    for (unsigned int i = 0; i < n; ++i)
    {
        if (i + RecordsAhead < n)
            PrefetchRecord(lapRecords.ResultsOf(i + RecordsAhead));
        if (i + ListsAhead < n)
            PrefetchLists(lapRecords.ResultsOf(i + ListsAhead), mostLaps);
        CLapRecord& record = lapRecords.ResultsOf(i);
        const CPassingTimes& passingTimes = record.passingTimes; // read, never grown here
        const unsigned int lap = StandingLap(record);
        const CTimes* const ownLapTimes = byTotalTime ? &passingTimes[lap] : nullptr;
        const CTimes* const aheadLapTimes = previousLapTimes;
        const unsigned int aheadLap = previousLap;
        previousLapTimes = ownLapTimes;
        previousLap = lap;
        if (!averagesFirst && record.location == 0)
            record.UpdateAverage();
        if (placesInWalk)
            SetPlace(record, i);
        // A lap count beyond what the position list can carry (never made by the engine,
        // refused by the stream reader) gets no history rather than a list that large.
        if (anyGrid && mostLaps < PositionListLimit)
        {
            // Every record's list grows by one at the leader's new lap: growing it by half
            // its length at a time keeps that passing from reallocating a hundred lists.
            CArray<unsigned int>& positions = record.positions;
            if (mostLaps < positions.count)
            {
                positions.data[mostLaps] = i + 1;
            }
            else
            {
                if (mostLaps + 2 >= positions.capacity)
                    positions.Grow(mostLaps + mostLaps / 2 + 16);
                positions.ElementAt(mostLaps) = i + 1;
            }
        }
        if (i == 0)
        {
            record.diff = 0;
            record.gap = 0;
            continue;
        }
        if (record.timeline == 0)
            continue;
        const CLapRecord& ahead = lapRecords.ResultsOf(i - 1);
        switch (sorting)
        {
        case CRunType::BestLap:
            if (record.bestlaptime > leader.bestlaptime)
            {
                record.diff = Behind(record.bestlaptime, leader.bestlaptime);
                record.gap = Behind(record.bestlaptime, ahead.bestlaptime);
            }
            else
            {
                record.diff = 0;
                record.gap = 0;
            }
            break;
        case CRunType::TotalTime:
        {
            const unsigned int t = record.finishedLap ? 0 : record.timeline % 100;
            record.diff =
                leaderLap == lap ? DistanceAt(record, *ownLapTimes, leader, *leaderLapTimes, t, penalties) : 0;
            record.gap =
                aheadLap == lap ? DistanceAt(record, *ownLapTimes, ahead, *aheadLapTimes, t, penalties) : 0;
            break;
        }
        case CRunType::Average:
            if (record.average > leader.average)
            {
                record.diff = record.average - leader.average;
                record.gap = Behind(record.average, ahead.average);
            }
            else
            {
                record.diff = 0;
                record.gap = 0;
            }
            break;
        case CRunType::Position:
        case CRunType::LastPassing:
        case CRunType::CompetitorNumber:
            record.diff = 0;
            record.gap = 0;
            applyTimePenalties = false;
            break;
        default:
            break;
        }
    }

    if (!anyGrid || placesInWalk)
        return;

    if (applyTimePenalties)
    {
        // Each penalised record goes its penalty's places further back, at most to the end,
        // once per pass; the index is examined again after a move.
        CArray<const CLapRecord*> moved;
        unsigned int i = 0;
        while (i < n)
        {
            const CLapRecord& record = lapRecords.ResultsOf(i);
            if (record.gridpenalty == 0 || Contains(moved, &record))
            {
                ++i;
                continue;
            }
            const unsigned long long target = static_cast<unsigned long long>(i) + record.gridpenalty;
            moved.Append(&record, 1);
            lapRecords.Move(i, target < n - 1 ? static_cast<unsigned int>(target) : n - 1);
        }
    }

    // A record whose place changed, a grid penalty's move included, is a change that the
    // display copies must receive.
    for (unsigned int i = 0; i < n; ++i)
        SetPlace(lapRecords.ResultsOf(i), i);
}

void CRaceState::SetPlace(CLapRecord& record, unsigned int index)
{
    if (record.pos != index + 1)
    {
        record.pos = index + 1;
        record.timestamp = raceTime + 1;
    }
}

void CRaceState::ApplyPenalties(bool on)
{
    SHold hold(*this, "ApplyPenalties");
    applyTimePenalties = on;
    SortLapRecords();
}

bool CRaceState::SwapLapRecords(unsigned int a, unsigned int b)
{
    SHold hold(*this, "SwapLapRecords");
    const unsigned int n = lapRecords.Count();
    if (a == b || a >= n || b >= n)
        return false;
    CLapRecord& first = lapRecords[a];
    CLapRecord& second = lapRecords[b];
    switch (runType.sorting)
    {
    case CRunType::TotalTime:
    {
        const unsigned long long time = first.time;
        first.time = second.time;
        second.time = time;
        const unsigned int timeline = first.timeline;
        first.timeline = second.timeline;
        second.timeline = timeline;
        break;
    }
    case CRunType::BestLap:
    {
        const unsigned long long best = first.bestlaptime;
        first.bestlaptime = second.bestlaptime;
        second.bestlaptime = best;
        break;
    }
    case CRunType::Position:
    {
        const unsigned int pos = first.pos;
        first.pos = second.pos;
        second.pos = pos;
        break;
    }
    default:
        return false;
    }
    SortLapRecords();
    return true;
}

bool CRaceState::MoveLapRecordDown(unsigned int index)
{
    SHold hold(*this, "MoveLapRecordDown");
    runType.sorting = CRunType::Position;
    return SwapLapRecords(index, index + 1);
}

bool CRaceState::MoveLapRecordUp(unsigned int index)
{
    SHold hold(*this, "MoveLapRecordUp");
    runType.sorting = CRunType::Position;
    if (index == 0)
        return false;
    return SwapLapRecords(index, index - 1);
}
