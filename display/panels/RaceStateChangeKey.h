#pragma once
// What the table panels poll to learn that the race state changed, whatever keeps it: a received
// WebSocket state sets the time it was written, an RMonitor stream or the race engine moves the
// race time and stamps the records they change, a new run or a cleared table changes the number
// of records. Called under the race state's lock.

#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"

inline unsigned long long RaceStateChangeKey(const CRaceState& state)
{
    unsigned long long key = 1469598103934665603ULL;
    auto mix = [&key](unsigned long long value) {
        key ^= value;
        key *= 1099511628211ULL;
    };
    mix(state.writtenAt.GetStartTime());
    mix(state.raceTime);
    mix(state.runNumber);
    mix(state.runState);
    const CLapRecordList& records = state.lapRecords;
    mix(records.Count());
    for (unsigned int i = 0; i < records.Count(); ++i)
        mix(records[i].timestamp);
    return key;
}
