/*
 * Fills, resets and snapshots one competitor's lap record and keeps its average and best times.
 * The average leaves out laps far slower than the rest and is reached in two ways: by walking the
 * lap times, or from a running total and a sorted list that AppendLapTime keeps up. UpdateAverage
 * chooses between them, and both finish in StoreAverage, which notes the lap times the result came
 * from. Clear and ResetResults drop that note and the sums together with the lap times.
 */
#include "common/race/CLapRecord.h"

#include <algorithm>
#include <cstdint>

#include "common/race/CEvent.h"

CLapRecord::CLapRecord()
{
    Clear();
}

CLapRecord::CLapRecord(const CEvent& event)
{
    // Members such as time and lap have no initialiser in the class, so Clear runs first; run
    // later it would wipe the event's values.
    Clear();
    time = event.time;
    competitor = event.competitor;
    if (competitor.IsEmpty())
    {
        // Kept as text in transponder_1, where CLapRecordList reads its index key, so that once
        // listed the record can be found by the transponder's later passings.
        competitor.transponder_1 = CString::fromUInt64(event.passing.transponder);
        competitor.firstname = CString("(Transponder %)").Arg(competitor.transponder_1);
    }
}

// Every field but the seven lists a snapshot leaves empty, which are not copied at all. The
// passing times stay out as well: no reader of the lap log looks at them, and a snapshot holding
// on to them made every later passing of the record copy its table of laps, so that a long run's
// lap log grew with the square of its laps.
CLapRecord::CLapRecord(const CLapRecord& s, SSnapshot)
    : time(s.time), startReference(s.startReference), sorting(s.sorting),
      applyTimePenalties(s.applyTimePenalties), skipNextLap(s.skipNextLap), onTrack(s.onTrack),
      inPit(s.inPit), pos(s.pos), grid(s.grid), lap(s.lap), timepenalty(s.timepenalty),
      gridpenalty(s.gridpenalty), timeline(s.timeline), location(s.location), diff(s.diff), gap(s.gap),
      flag(s.flag), average(s.average), competitor(s.competitor), ruid(s.ruid),
      bestlap(s.bestlap), awaitingFinish(s.awaitingFinish), penalties(s.penalties), sectors(s.sectors),
      bestsectors(s.bestsectors), secondbestsectors(s.secondbestsectors), timestamp(s.timestamp),
      bestlaptime(s.bestlaptime), secondbestlaptime(s.secondbestlaptime), lapStart(s.lapStart),
      lastTimelinePassing(s.lastTimelinePassing), laptime(s.laptime), theoreticalbest(s.theoreticalbest),
      speed(s.speed), tspeed(s.tspeed)
{
}

CLapRecord CLapRecord::LapLogSnapshot(const CLapRecord& source)
{
    // average is copied as a number while laptimes stays empty, so UpdateAverage or ComputeAverage
    // on a snapshot would overwrite it with 0.
    return CLapRecord(source, SSnapshot());
}

void CLapRecord::Clear()
{
    m_averageMemo.valid = false;
    m_lapSums.valid = false;
    competitor.Clear();
    sorting = 1;
    applyTimePenalties = false;
    skipNextLap = false;
    ruid = 0;
    pos = 0;
    grid = 0;
    lap = 0;
    timepenalty = 0;
    gridpenalty = 0;
    timeline = 0;
    bestlap = 0;
    location = 0;
    diff = 0;
    gap = 0;
    onTrack = false;
    inPit = true;
    awaitingFinish = false;
    penalties.count = 0;
    sectors.count = 0;
    bestsectors.count = 0;
    secondbestsectors.count = 0;
    positions.count = 0;
    bestsectorlap.count = 0;
    leaderLap.count = 0;
    average = 0;
    timestamp = 0;
    lapStart = 0;
    lastTimelinePassing = 0;
    time = 0;
    startReference = 0;
    laptime = 0;
    bestlaptime = 0;
    secondbestlaptime = 0;
    theoreticalbest = 0;
    laptimes.count = 0;
    pitInTimes.count = 0;
    pitOutTimes.count = 0;
    passingTimes.count = 0;
    flag = 0;
    speed = 0.0;
    tspeed = 0.0;
}

unsigned long long CLapRecord::ResetResults()
{
    m_averageMemo.valid = false;
    m_lapSums.valid = false;
    // The competitor, grid, sorting mode and pit times stay. average also stays until
    // UpdateAverage next runs, which gives 0 for the emptied list.
    startReference = time;
    pos = 0;
    lap = 0;
    timepenalty = 0;
    gridpenalty = 0;
    timeline = 0;
    bestlap = 0;
    diff = 0;
    gap = 0;
    awaitingFinish = false;
    lapStart = 0;
    lastTimelinePassing = 0;
    laptime = 0;
    bestlaptime = 0;
    secondbestlaptime = 0;
    theoreticalbest = 0;
    penalties.count = 0;
    sectors.count = 0;
    bestsectors.count = 0;
    secondbestsectors.count = 0;
    positions.count = 0;
    bestsectorlap.count = 0;
    leaderLap.count = 0;
    laptimes.count = 0;
    passingTimes.count = 0;
    return time;
}

unsigned int CLapRecord::ComputeAverage()
{
    // Lap times changed other than by AppendLapTime: the kept sums no longer hold.
    m_lapSums.valid = false;
    return StoreAverage(MeanOfUsualLaps());
}

unsigned int CLapRecord::AverageOfLapTimes() const
{
    return AverageFromMean(MeanOfUsualLaps());
}

// The first pass takes the plain mean, the second averages the non-zero laps up to 1.5 times that.
// Laps 60000, 62000 and 180000 have a limit of 151000, so the last drops out and the result is
// 61000. Zero laps still lower the plain mean: 0, 0 and 90 have a limit of 45, which leaves no lap
// and gives 0.
double CLapRecord::MeanOfUsualLaps() const
{
    const unsigned int count = laptimes.count;
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (unsigned int i = 0; i < count; ++i)
        sum += static_cast<double>(laptimes[i]);
    const double limit = 1.5 * (sum / count);
    double kept = 0.0;
    unsigned int keptCount = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(laptimes[i]);
        if (laptimes[i] != 0 && t <= limit)
        {
            kept += t;
            ++keptCount;
        }
    }
    return keptCount == 0 ? 0.0 : kept / keptCount;
}

unsigned int CLapRecord::AverageFromMean(double mean)
{
    // Lap times read from a stream can be of any size: a mean beyond 32 bits is held at the
    // largest value rather than wrapped.
    return mean >= 4294967295.0 ? UINT32_MAX : static_cast<unsigned int>(mean);
}

// The pointer, count, first and last lap let UpdateAverage recognise the same list without walking
// it. A lap changed in place between the two ends goes unnoticed, which is why such a change needs
// ComputeAverage.
unsigned int CLapRecord::StoreAverage(double mean)
{
    average = AverageFromMean(mean);
    const unsigned int count = laptimes.count;
    m_averageMemo.valid = true;
    m_averageMemo.data = laptimes.data;
    m_averageMemo.count = count;
    m_averageMemo.average = average;
    if (count != 0)
    {
        m_averageMemo.first = laptimes.data[0];
        m_averageMemo.last = laptimes.data[count - 1];
    }
    return average;
}

namespace
{

// Below it every sum of lap times in double is exact.
const unsigned long long ExactInDouble = 1ULL << 53;

} // namespace

// Needs sums that describe the present laptimes, which UpdateAverage tests first. The limit
// divides by the count of all laps, zeros included, so that it equals the one in MeanOfUsualLaps.
unsigned int CLapRecord::AverageFromSums()
{
    const unsigned int count = laptimes.count;
    if (count == 0)
        return StoreAverage(0.0);
    const CArray<unsigned long long>& sorted = m_lapSums.sorted;
    const double limit = 1.5 * (static_cast<double>(m_lapSums.total) / count);
    unsigned long long left = 0;
    unsigned int leftCount = 0;
    // Walks down from the slowest lap and stops at the first one within the limit, so the cost
    // depends on the laps dropped, not on the laps driven.
    for (unsigned int i = sorted.count; i-- > 0 && static_cast<double>(sorted.data[i]) > limit;)
    {
        left += sorted.data[i];
        ++leftCount;
    }
    const unsigned int keptCount = sorted.count - leftCount;
    return StoreAverage(keptCount == 0 ? 0.0
                                       : static_cast<double>(m_lapSums.total - left) / keptCount);
}

void CLapRecord::AppendLapTime(unsigned long long t)
{
    SLapSums& sums = m_lapSums;
    // Asked before the append, which changes the count and may move the data, so that afterwards
    // the sums would no longer match.
    const bool follows = sums.Describes(laptimes);
    laptimes.Append(t, 1);
    if (follows)
    {
        // Subtracting from the bound avoids an overflow with a huge t; a valid total is always
        // below it. The lap itself is already stored, and the average then comes from the full
        // walk.
        if (t >= ExactInDouble - sums.total)
        {
            sums.valid = false;
            return;
        }
        sums.total += t;
        if (t != 0)
        {
            // After the equal ones: the order of equal times does not matter.
            unsigned int low = 0;
            // Finds the first entry greater than t: with 60, 62, 70 and a t of 62 the search ends
            // at index 2, in front of 70.
            unsigned int high = sums.sorted.count;
            while (low < high)
            {
                const unsigned int mid = low + (high - low) / 2;
                if (sums.sorted.data[mid] <= t)
                    low = mid + 1;
                else
                    high = mid;
            }
            if (sums.sorted.count == sums.sorted.capacity)
                sums.sorted.Grow(sums.sorted.count < 8 ? 16 : sums.sorted.count * 2);
            sums.sorted.InsertAt(low, t);
        }
    }
    else
    {
        // The first lap since the list was made or changed elsewhere: the sums start from it.
        sums.valid = false;
        sums.total = 0;
        sums.sorted.count = 0;
        for (unsigned int i = 0; i < laptimes.count; ++i)
        {
            const unsigned long long lap = laptimes.data[i];
            // Leaves the sums invalid, so the next append tries again from the whole list.
            if (lap >= ExactInDouble - sums.total)
                return;
            sums.total += lap;
            if (lap != 0)
                sums.sorted.Append(lap, 1);
        }
        std::sort(sums.sorted.data, sums.sorted.data + sums.sorted.count);
    }
    // Taken after the append, when the data pointer is final; at least one lap is present, so both
    // ends can be read.
    sums.valid = true;
    sums.data = laptimes.data;
    sums.count = laptimes.count;
    sums.first = laptimes.data[0];
    sums.last = laptimes.data[laptimes.count - 1];
}

CString CLapRecord::GetDisplayName() const
{
    CString name;
    if (competitor.number.IsNotEmpty())
    {
        name = "#";
        name += competitor.number;
    }
    name.AppendSeparator(", ");
    name += competitor.surname;
    name += " ";
    name += competitor.firstname;
    return name;
}

CString CLapRecord::PenaltiesToString(bool withTime, unsigned int lapLimit) const
{
    CString text;
    for (unsigned int i = 0; i < penalties.count; ++i)
    {
        if (i != 0)
            text += ", ";
        text += penalties[i].toString(withTime, lapLimit);
    }
    return text;
}

// A best or second best of 0 means none yet, so newTime must not be 0: it would beat any best and
// then read as missing. With best 61 and second best 63, a new 60 makes them 60 and 61. An equal
// time leaves bestLap at the earlier lap.
void UpdateBest(unsigned long long newTime, unsigned int lapNumber, unsigned int& bestLap,
                unsigned long long& best, unsigned long long& secondBest)
{
    if (best != 0 && newTime >= best)
    {
        if (secondBest == 0 || newTime < secondBest)
            secondBest = newTime;
        return;
    }
    // The old best moves down before it is overwritten; for the first time of a series that passes
    // on 0, so there is still no second best.
    if (secondBest == 0 || best < secondBest)
        secondBest = best;
    best = newTime;
    bestLap = lapNumber;
}

bool SetIfLower(unsigned long long time, unsigned long long& slot)
{
    if (slot == 0 || slot > time)
    {
        slot = time;
        return true;
    }
    return false;
}
