#include "common/race/CLapRecord.h"

#include <cstdint>

#include "common/race/CEvent.h"

CLapRecord::CLapRecord()
{
    Clear();
}

CLapRecord::CLapRecord(const CEvent& event)
{
    Clear();
    time = event.time;
    competitor = event.competitor;
    if (competitor.IsEmpty())
    {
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
    return CLapRecord(source, SSnapshot());
}

void CLapRecord::Clear()
{
    m_averageMemo.valid = false;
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
    const unsigned int count = laptimes.count;
    if (count == 0)
    {
        average = 0;
        m_averageMemo.valid = true;
        m_averageMemo.data = laptimes.data;
        m_averageMemo.count = 0;
        m_averageMemo.average = 0;
        return average;
    }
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
    // Lap times read from a stream can be of any size: a mean beyond 32 bits is held at the
    // largest value rather than wrapped.
    const double mean = keptCount == 0 ? 0.0 : kept / keptCount;
    average = mean >= 4294967295.0 ? UINT32_MAX : static_cast<unsigned int>(mean);
    m_averageMemo.valid = true;
    m_averageMemo.data = laptimes.data;
    m_averageMemo.count = count;
    m_averageMemo.average = average;
    m_averageMemo.first = laptimes.data[0];
    m_averageMemo.last = laptimes.data[count - 1];
    return average;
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

void UpdateBest(unsigned long long newTime, unsigned int lapNumber, unsigned int& bestLap,
                unsigned long long& best, unsigned long long& secondBest)
{
    if (best != 0 && newTime >= best)
    {
        if (secondBest == 0 || newTime < secondBest)
            secondBest = newTime;
        return;
    }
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
