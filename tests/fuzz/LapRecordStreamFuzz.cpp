// The lap-record part of the race-state form: a record that reads back writes a form that
// reads back the same, and the standings can rank it.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

namespace {

CByteArray Written(const CLapRecord& record)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    lwfuzz::Require(record.Write(out));
    return bytes;
}

} // namespace

LW_FUZZ_TARGET(LapRecordStream, data, size)
{
    const CByteArray form = lwfuzz::Bytes(data, size);
    CStream in(form, 0);
    CLapRecord record;
    if (!record.Read(in))
        return;
    const CByteArray written = Written(record);
    CStream again(written, 0);
    CLapRecord copy;
    lwfuzz::Require(copy.Read(again));
    lwfuzz::Require(again.AtEnd());
    lwfuzz::Require(Written(copy) == written);
    // Speeds travel in hundredths: what was read comes back exactly, copy after copy.
    lwfuzz::Require(copy.speed == record.speed && copy.tspeed == record.tspeed);

    copy.ComputeAverage();
    CManualRaceClock clock(1700000000000ULL);
    CRaceState state;
    state.SetClock(&clock);
    state.AppendLapRecord(record);
    state.AppendLapRecord(copy);
    for (unsigned int sorting = 0; sorting <= 6; ++sorting) {
        state.runType.sorting = static_cast<int>(sorting);
        state.ApplyPenalties(sorting % 2 == 0);
    }
    lwfuzz::Require(state.toByteArray(0, false).count != 0);
}
