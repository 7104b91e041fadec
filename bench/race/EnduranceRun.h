#pragma once

// A 24-hour endurance race as a stream of passings, made as the engine asks for them (575,000
// events would not fit in memory as events carrying their competitor's texts): 100 karts on laps
// of 45 s give or take two seconds, three timelines (the line and two intermediates), passings in
// time order. The runs are timed races of 24 hours by total time.

#include <queue>
#include <vector>

#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

#include "bench/race/RaceRun.h"

namespace endurance_run
{

const unsigned int kKarts = 100;
const unsigned int kTimelines = 3;
// About the laps of the leader at the end of 24 hours.
const unsigned int kLaps = 1920;
// The race's passings on all timelines, and the four sizes at which the figures are taken.
const unsigned long long kEvents = 1ull * kKarts * kTimelines * kLaps;
const double kShares[4] = {0.01, 0.10, 0.50, 1.00};

inline void Prepare(CRaceState& state, CRaceClock& clock)
{
    state.SetClock(&clock);
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 24 * 60 + 30;
    state.runType.sorting = CRunType::TotalTime;
    state.minLapTime = 10;
    state.length = "1200";
}

// The passings one by one, in time order: Next() fills the kart's own event (its competitor
// data set once) with the next passing's time and timeline and returns it.
class CGenerator
{
public:
    explicit CGenerator(unsigned long long t0 = race_run::T0) : m_t0(t0)
    {
        for (unsigned int k = 0; k < kKarts; ++k)
        {
            m_events.emplace_back(CEvent::Passing, 0, 0);
            CEvent& passing = m_events.back();
            passing.passing.transponder = 100000 + k;
            passing.decoderInfo.location = 7;
            passing.competitor = race_run::Competitor(k);
            m_next.push(SNext{t0 + 2000 + k * 300ull, k, 0, 0});
        }
    }
    // The lap of the passing last returned (0 before the first crossing of the line is done).
    unsigned int Lap() const { return m_lap; }
    const CEvent& Next()
    {
        const SNext n = m_next.top();
        m_next.pop();
        CEvent& event = m_events[n.kart];
        event.time = n.at;
        event.decoderInfo.timeline = n.timeline;
        m_lap = n.lap;
        const unsigned long long lapTime = 43000 + ((n.kart * 7919ull + n.lap * 104729ull) % 4000);
        SNext following = n;
        following.at += lapTime / kTimelines;
        following.timeline = (n.timeline + 1) % kTimelines;
        if (following.timeline == 0)
            ++following.lap;
        m_next.push(following);
        return event;
    }

private:
    struct SNext
    {
        unsigned long long at;
        unsigned int kart;
        unsigned int timeline;
        unsigned int lap;
        bool operator<(const SNext& other) const { return at > other.at; }
    };
    unsigned long long m_t0;
    unsigned int m_lap = 0;
    std::vector<CEvent> m_events;
    std::priority_queue<SNext> m_next;
};

// The process's resident size in MB (VmRSS of /proc/self/status).
inline double ResidentMB()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %lf kB", &kb) == 1)
            break;
    fclose(f);
    return kb / 1024.0;
}

} // namespace endurance_run
