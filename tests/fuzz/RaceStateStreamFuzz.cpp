// The race-state form (recovery file, stored runs, display frames): a state that reads back
// writes again, that form reads back to the same form, and the standings and the run values
// work on what was read.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

LW_FUZZ_TARGET(RaceStateStream, data, size)
{
    CManualRaceClock clock(1700000000000ULL);
    const CByteArray form = lwfuzz::CheckedForm(data, size);
    CRaceState state;
    state.SetClock(&clock);
    CStream in(form, 0);
    if (!state.Read(in))
        return;
    const CByteArray written = state.toByteArray(0, false);
    lwfuzz::Require(written.count != 0);

    CRaceState copy;
    copy.SetClock(&clock);
    CStream again(written, 0);
    lwfuzz::Require(copy.Read(again));
    lwfuzz::Require(copy.toByteArray(0, false) == written);
    for (unsigned int i = 0; i < state.lapRecords.Count(); ++i)
        lwfuzz::Require(copy.lapRecords[i].speed == state.lapRecords[i].speed &&
                        copy.lapRecords[i].tspeed == state.lapRecords[i].tspeed);

    state.GetRemaining(true, false, true, false, true);
    state.GetDurationText(true);
    state.IsFinished();
    state.GetLapCount();
    state.SortLapRecords();
    lwfuzz::Require(state.toByteArray(0, false).count != 0);
    lwfuzz::Require(state.toByteArray(state.raceTime, false).count != 0);
}
