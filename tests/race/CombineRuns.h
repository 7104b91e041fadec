#pragma once
// Stored runs for the race-combining tests, each driven through the race engine from passings
// (every kart starts its first lap at the same moment and then laps as its table says) and
// kept as the summary row the results table holds. Competitors with and without a uid (Ann
// Ek has none and is spelled in capitals in one run, in small letters in another), two
// classes, a run without records; best laps 45000, 46850 and 46852 ms.

#include "tests/race/RaceTestKit.h"

#include "common/database/CRow.h"
#include "common/race/CRunType.h"

#include <algorithm>
#include <string>
#include <vector>

namespace combine
{

struct SKart
{
    unsigned datasource;
    const char* uid;
    const char* firstname;
    const char* surname;
    const char* className;
    unsigned long long transponder;
    std::vector<unsigned long long> laps; // none: seen at the line once, no lap
};

struct SRun
{
    const char* name;
    const char* group;
    std::vector<SKart> karts;
};

inline CDriver Competitor(const SKart& kart, const char* group)
{
    CDriver driver;
    driver.datasource = kart.datasource;
    driver.uid = kart.uid;
    driver.firstname = kart.firstname;
    driver.surname = kart.surname;
    driver.classname = kart.className;
    driver.racinggroup = group;
    driver.transponder_1 = CString::fromUInt64(kart.transponder);
    driver.number = CString::fromUInt64(kart.transponder % 100);
    return driver;
}

// The run as the engine leaves it, ranked by best lap (scoring mode 0: lower score first)
// unless told otherwise.
inline void Drive(const SRun& run, CRaceState& state, int sorting = CRunType::BestLap, int scoringMode = 0)
{
    kit::CKit engine;
    engine.state.runType.sorting = sorting;
    engine.state.runType.scoringMode = scoringMode;
    engine.state.runType.durationType = CRunType::Laps;
    engine.state.runType.defaultValue = 10;
    engine.state.name = run.name;
    engine.state.group = run.group;
    engine.Command(1000, CEvent::RunStart);
    std::vector<unsigned long long> at(run.karts.size(), 5000);
    for (size_t k = 0; k < run.karts.size(); ++k)
    {
        CEvent event(CEvent::Passing, kit::T0 + at[k], 0);
        event.passing.transponder = run.karts[k].transponder;
        event.competitor = Competitor(run.karts[k], run.group);
        event.decoderInfo.location = 7;
        engine.Handle(event);
    }
    // Lap by lap, so that passings reach the engine in time order.
    for (size_t lap = 0;; ++lap)
    {
        bool any = false;
        std::vector<std::pair<unsigned long long, size_t>> passings;
        for (size_t k = 0; k < run.karts.size(); ++k)
            if (lap < run.karts[k].laps.size())
            {
                at[k] += run.karts[k].laps[lap];
                passings.push_back({at[k], k});
                any = true;
            }
        if (!any)
            break;
        std::sort(passings.begin(), passings.end());
        for (const auto& passing : passings)
        {
            CEvent event(CEvent::Passing, kit::T0 + passing.first, 0);
            event.passing.transponder = run.karts[passing.second].transponder;
            event.competitor = Competitor(run.karts[passing.second], run.group);
            event.decoderInfo.location = 7;
            engine.Handle(event);
        }
    }
    engine.Command(900000, CEvent::RunStop);
    state = engine.state;
}

inline CRow Stored(const SRun& run, int sorting = CRunType::BestLap, int scoringMode = 0)
{
    CRaceState state;
    Drive(run, state, sorting, scoringMode);
    return state.toSummaryRow();
}

// Heat 1: three records, best lap 45000.
inline const SRun Heat1 = {"Heat 1",
                           "Juniors",
                           {{0, "", "Ann", "Ek", "Rotax", 101, {45000, 47000}},
                            {1, "b1", "Bo", "Falk", "Rotax", 102, {46000, 46500}},
                            {1, "c1", "Cy", "Gren", "X30", 103, {48000}}}};
// Heat 2: two records, best lap 46850; Ann Ek in capitals.
inline const SRun Heat2 = {
    "Heat 2",
    "Juniors",
    {{0, "", "ANN", "EK", "Rotax", 101, {46850, 47500}}, {2, "d1", "Dan", "Hed", "X30", 104, {49000}}}};
// Heat 3: best lap 46852; Bo has moved to X30; Eva has no lap.
inline const SRun Heat3 = {"Heat 3",
                           "Juniors",
                           {{1, "b1", "Bo", "Falk", "X30", 102, {46852}},
                            {1, "c1", "Cy", "Gren", "X30", 103, {47100}},
                            {1, "e1", "Eva", "Ilo", "Rotax", 105, {}}}};
// A run without records, of a group the groups table does not hold.
inline const SRun Empty = {"", "Seniors", {}};
// Heat 5: Ann Ek in small letters, Eva with a lap.
inline const SRun Heat5 = {
    "Heat 5",
    "Juniors",
    {{0, "", "ann", "ek", "Rotax", 101, {44000}}, {1, "e1", "Eva", "Ilo", "Rotax", 105, {51000}}}};

} // namespace combine
