#pragma once
// Whole runs shared by the race engine's scenario tests and the log replay's tests: the karts
// and the events at absolute times, with what each passing should do.

#include "tests/race/RaceScenario.h"

#include <vector>

namespace scenario {

// Laps = 5 by total time, minimum lap 20 s, three karts.
inline const std::vector<SKart> LapsKarts = {
    {"12", 1012, "Berg"},
    {"7", 1007, "Aalto"},
    {"3", 1003, "Cruz"},
};

inline const std::vector<SRow> LapsRun = {
    Command(0, CEvent::RunPrepared),
    Pass(1000, 0, NoLap), // warm-up before the start: seen, not timed
    Pass(1500, 1, NoLap),
    Pass(2000, 2, NoLap),
    Command(10000, CEvent::RunStart),
    Pass(12000, 0, StartsLap),
    Pass(12500, 1, StartsLap),
    Pass(13000, 2, StartsLap),
    Pass(42000, 0, CountsLap),
    Pass(43000, 1, CountsLap),
    Pass(43800, 1, Refused), // double detection, 0.8 s after the passing
    Pass(45000, 2, CountsLap),
    Flag(50000, CEvent::FlagRed, 0),
    Flag(52000, CEvent::FlagYellow, 3),
    Flag(55000, CEvent::FlagClear, 0),
    ForKart(60000, CEvent::Penalty5Sec, 0),
    Pass(72500, 0, CountsLap),
    Pass(74000, 1, CountsLap),
    Pass(78000, 2, CountsLap),
    Pass(77000, 2, Refused), // arrives after the newer passing
    Pass(89000, 1, Refused), // a 15 s lap
    PitIn(90000, 2),
    Pass(102000, 0, CountsLap),
    Pass(104000, 1, CountsLap),
    PitOut(115000, 2),
    Pass(132000, 0, CountsLap),
    Pass(134000, 1, CountsLap),
    Pass(140000, 2, CountsLap),
    Flag(161000, CEvent::FlagCheckered, 0), // the leader is on its last lap
    Pass(162000, 0, CountsLap),
    Pass(164500, 1, CountsLap),
    Pass(172000, 2, CountsLap), // lapped: its next crossing is its last all the same
    Pass(175000, 0, Refused),   // finished
    Command(180000, CEvent::RunStop),
};

// Two minutes by total time, the total counting from each kart's first passing.
inline const std::vector<SKart> MinutesKarts = {
    {"1", 2001, "Dahl"},
    {"2", 2002, "Eng"},
};

// Two minutes and one lap: when the time runs out the leader finishes the lap it is on and
// one more; laps after the finish lap do not count.
inline const std::vector<SRow> MinutesPlusLapRun = {
    Command(5000, CEvent::RunStart),
    Pass(6000, 0, StartsLap),
    Pass(6500, 1, StartsLap),
    Pass(36000, 0, CountsLap),
    Pass(37500, 1, CountsLap),
    Pass(66000, 0, CountsLap),
    Pass(68500, 1, CountsLap),
    Pass(96000, 0, CountsLap),
    Pass(99500, 1, CountsLap),
    ClockTick(124000),
    ClockTick(125000), // time is up with the leader on 3 laps
    Pass(126000, 0, CountsLap),
    Pass(130500, 1, CountsLap),
    Flag(140000, CEvent::FlagCheckered, 0), // the leader's last lap is under way
    Pass(156000, 0, CountsLap),
    Pass(161500, 1, CountsLap),
    Command(170000, CEvent::RunStop),
};

// Four karts by total time: a position penalty and a black flag.
inline const std::vector<SKart> FourKarts = {
    {"12", 1012, "Berg"},
    {"7", 1007, "Aalto"},
    {"3", 1003, "Cruz"},
    {"9", 1009, "Dorn"},
};

} // namespace scenario
