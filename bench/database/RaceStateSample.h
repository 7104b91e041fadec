/*
 * Builds a CRaceState whose contents depend only on the number of karts and laps, so the same
 * arguments on a fresh state give the same data again. Run-wide fields and sectors come first,
 * then one CLapRecord per kart gets its lap, position and sector lists and goes to
 * AppendLapRecord. laps has to be at least 1, because the last lap time is read at index laps - 1.
 */
#pragma once
// A finished run of the given karts and laps (three sectors), the state that
// a saved run or an upload turns into JSON.

#include "common/race/CRaceState.h"

inline void FillRaceState(CRaceState& state, unsigned int karts, unsigned int laps)
{
    state.name = "Final A";
    state.runType.name = "Final";
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = laps;
    state.firstStartTime = 1700000000000ULL;
    state.stopTime = state.firstStartTime + 1800000;
    for (unsigned int s = 0; s < 3; ++s)
        state.bestSectors.Append(20000 + s, 1);
    for (unsigned int k = 0; k < karts; ++k)
    {
        CLapRecord r;
        r.ruid = k + 1;
        r.competitor.datasource = 1;
        r.competitor.uid = CString::fromUInt(k + 1);
        r.competitor.number = CString::fromUInt(k + 10);
        r.competitor.transponder_1 = CString::fromUInt(100000 + k);
        r.competitor.firstname = "First";
        r.competitor.surname = CString("Surname ") + CString::fromUInt(k);
        r.competitor.classname = k % 2 ? "KZ2" : "OK";
        r.competitor.club = "Club";
        r.competitor.team = "Team";
        r.competitor.nationality = "NL";
        r.onTrack = true;
        r.grid = k + 1;
        r.pos = k + 1;
        r.lap = laps;
        r.time = state.firstStartTime + laps * 60000ULL + k * 1000;
        r.startReference = state.firstStartTime;
        for (unsigned int l = 0; l < laps; ++l)
        {
            // Spreads lap times over 60000 to 62999: kart 0 gets 60000, 60037, 60074, and kart 1
            // starts at 60011.
            r.laptimes.Append(60000 + (l * 37 + k * 11) % 3000, 1);
            r.positions.Append(k + 1, 1);
            r.leaderLap.Append(l + 1, 1);
        }
        for (unsigned int s = 0; s < 3; ++s)
        {
            r.sectors.Append(20500 + s, 1);
            r.bestsectors.Append(20100 + s, 1);
            r.bestsectorlap.Append(s + 1, 1);
        }
        r.laptime = r.laptimes.data[laps - 1];
        // The same for every kart: 60000 and 60037 are kart 0's first two laps, and 60303 is 20100
        // + 20101 + 20102, the best sectors above.
        r.bestlaptime = 60000;
        r.secondbestlaptime = 60037;
        r.theoreticalbest = 60303;
        r.gap = 1000;
        r.diff = 1000 * k;
        state.AppendLapRecord(r);
    }
}
