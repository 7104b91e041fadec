#pragma once

// The simulated run the engine's benchmarks drive, shared with the test that holds the plain
// engine to the race engine: karts lapping in about 30 s, passings in time order, each
// carrying its competitor data.

#include <algorithm>
#include <vector>

#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"

#include "bench/race/PlainEngine.h"

namespace race_run
{

const unsigned long long T0 = 1700000000000ULL;

inline CDriver Competitor(unsigned int kart)
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = CString::fromUInt(kart + 1);
    driver.number = CString::fromUInt(kart + 1);
    driver.transponder_1 = CString::fromUInt(100000 + kart);
    driver.firstname = "First";
    driver.surname = "Competitor";
    driver.classname = "Senior";
    return driver;
}

// A run of laps for every kart, passings in time order: each kart laps in 30 s give or
// take a second, passing timelines 1 .. timelines-1 on the way.
inline std::vector<CEvent> Race(unsigned int karts, unsigned int laps, unsigned int timelines,
                                std::vector<unsigned int>* lapOf = nullptr)
{
    struct SPassing
    {
        unsigned long long at;
        unsigned int kart;
        unsigned int timeline;
        unsigned int lap;
    };
    std::vector<SPassing> plan;
    for (unsigned int k = 0; k < karts; ++k)
    {
        unsigned long long at = T0 + 2000 + k * 150;
        for (unsigned int lap = 0; lap <= laps; ++lap)
        {
            for (unsigned int t = 0; t < timelines; ++t)
            {
                if (lap == laps && t > 0)
                    break;
                plan.push_back(SPassing{at, k, t, lap});
                at += (29000 + ((k * 7 + lap * 13) % 2000)) / timelines;
            }
        }
    }
    std::stable_sort(plan.begin(), plan.end(),
                     [](const SPassing& a, const SPassing& b) { return a.at < b.at; });
    std::vector<CDriver> drivers;
    for (unsigned int k = 0; k < karts; ++k)
        drivers.push_back(Competitor(k));
    std::vector<CEvent> events;
    events.reserve(plan.size() + 1);
    events.push_back(CEvent(CEvent::RunStart, T0, 0));
    if (lapOf)
        lapOf->assign(1, 0);
    for (const SPassing& p : plan)
    {
        if (lapOf)
            lapOf->push_back(p.lap);
        events.emplace_back(CEvent::Passing, p.at, 0);
        CEvent& passing = events.back();
        passing.passing.transponder = 100000 + p.kart;
        passing.decoderInfo.location = 7;
        passing.decoderInfo.timeline = p.timeline;
        passing.competitor = drivers[p.kart];
    }
    return events;
}

// The run type of the runs: 100 laps by total time, laps of at least 10 s on a 1200 m track.
inline void Prepare(CRaceState& state, CRaceClock& clock)
{
    state.SetClock(&clock);
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 100;
    state.runType.sorting = CRunType::TotalTime;
    state.minLapTime = 10;
    state.length = "1200";
}

// The plain engine's engine for the same run type.
inline PlainEngine PlainFor() { return PlainEngine(T0, 10, 1200); }

// The same runs as plain passings: the competitor's texts, transponder, time and timeline.
inline std::vector<PlainPassing> PlainRace(const std::vector<CEvent>& events)
{
    std::vector<PlainPassing> passings;
    for (const CEvent& event : events)
    {
        if (event.type != CEvent::Passing)
            continue;
        PlainPassing p;
        p.time = event.time;
        p.transponder = event.passing.transponder;
        p.timeline = event.decoderInfo.timeline;
        const CDriver& d = event.competitor;
        p.competitor.datasource = d.datasource;
        for (unsigned int i = 0; i < CDriver::TextCount; ++i)
            p.competitor.texts[i] = (d.*CDriver::s_texts[i]).c_str();
        passings.push_back(p);
    }
    return passings;
}

} // namespace race_run
