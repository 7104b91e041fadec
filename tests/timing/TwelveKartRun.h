#pragma once
// A run of twelve karts for the lap log and results view tests: one kart without a number,
// "12" and "112" both running, a pit stop, a black flag, and one or three timelines.

#include "tests/race/RaceScenario.h"

#include <algorithm>
#include <vector>

namespace twelvekarts
{

using scenario::SKart;
using scenario::SRow;
typedef long long ms;

// Kart 10 has no number: the chart shows its transponder. "12" and "112" both run.
inline const std::vector<SKart> kKarts = {
    {"3", 1003, "Aalto"}, {"5", 1005, "Berg"},  {"7", 1007, "Cruz"},  {"9", 1009, "Dahl"},
    {"12", 1012, "Eng"},  {"14", 1014, "Falk"}, {"21", 1021, "Gray"}, {"33", 1033, "Holm"},
    {"47", 1047, "Ivar"}, {"88", 1088, "Juhl"}, {"", 5099, "Kask"},   {"112", 1112, "Lund"},
};
inline const unsigned kLaps = 4;
inline const ms kStart = 10000;

// Every kart starts its first lap at the line, then passes the intermediate timelines and the
// line again, lap after lap, each at its own pace. Kart 2 makes a pit stop in its second lap;
// kart 5 is black-flagged after the first lap, kart 3 gets five seconds.
inline std::vector<SRow> Race(unsigned timelines)
{
    std::vector<SRow> rows;
    rows.push_back(scenario::Command(kStart, CEvent::RunStart));
    for (size_t k = 0; k < kKarts.size(); ++k)
    {
        const ms first = kStart + 2000 + ms(k) * 300;
        const ms lap = 30000 + ms(k * 37 % 11) * 700;
        rows.push_back(scenario::Pass(first, int(k), scenario::StartsLap));
        for (unsigned l = 0; l < kLaps; ++l)
        {
            const ms begin = first + ms(l) * lap;
            for (unsigned t = 1; t < timelines; ++t)
                rows.push_back(scenario::Pass(begin + lap * t / timelines, int(k), scenario::NoLap, t));
            if (k == 2 && l == 1)
            {
                rows.push_back(scenario::PitIn(begin + lap - 3000, int(k)));
                rows.push_back(scenario::PitOut(begin + lap - 2000, int(k)));
            }
            rows.push_back(scenario::Pass(begin + lap, int(k), scenario::CountsLap));
        }
    }
    rows.push_back(scenario::ForKart(kStart + 2000 + 45000, CEvent::FlagBlack, 5));
    rows.push_back(scenario::ForKart(kStart + 2000 + 50000, CEvent::Penalty5Sec, 3));
    std::stable_sort(rows.begin(), rows.end(), [](const SRow& a, const SRow& b) { return a.at < b.at; });
    return rows;
}

} // namespace twelvekarts
