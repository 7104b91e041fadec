// A received race-state frame merged into the state a display client shows: the merge never
// makes a state that no longer writes, and merging the same frame again changes nothing.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

namespace {

// The frames a real sender makes: every transponder text names one record.
bool TranspondersAreDistinct(const CRaceState& state)
{
    CArray<const CString*> seen;
    for (unsigned int i = 0; i < state.lapRecords.Count(); ++i) {
        const CDriver& competitor = state.lapRecords[i].competitor;
        const CString* const texts[] = {&competitor.transponder_1, &competitor.transponder_2};
        for (const CString* text : texts) {
            if (text->IsEmpty())
                continue;
            for (unsigned int j = 0; j < seen.count; ++j)
                if (*seen.data[j] == *text)
                    return false;
            seen.Append(text, 1);
        }
    }
    return true;
}

// Records without a transponder are told apart by their record id.
bool PlainRecordsHaveIds(const CRaceState& state)
{
    for (unsigned int i = 0; i < state.lapRecords.Count(); ++i) {
        const CLapRecord& record = state.lapRecords[i];
        if (record.competitor.transponder_1.IsEmpty() &&
            record.competitor.transponder_2.IsEmpty() && record.ruid == 0)
            return false;
    }
    return true;
}

} // namespace

LW_FUZZ_TARGET(RaceStateDelta, data, size)
{
    CManualRaceClock clock(1700000000000ULL);
    const CByteArray form = lwfuzz::CheckedForm(data, size);
    CRaceState received;
    received.SetClock(&clock);
    CStream in(form, 0);
    if (!received.Read(in))
        return;

    CRaceState shown;
    shown.SetClock(&clock);
    shown.SetFlaggingPoint((data[0] >> 1) & 3);
    shown.UpdateDeltaState(received);
    const unsigned int once = shown.GetLapRecordCount();
    lwfuzz::Require(shown.toByteArray(0, false).count != 0);
    shown.UpdateDeltaState(received);
    const unsigned int twice = shown.GetLapRecordCount();
    const CByteArray second = shown.toByteArray(0, false);
    shown.UpdateDeltaState(received);
    const CByteArray third = shown.toByteArray(0, false);
    lwfuzz::Require(third.count != 0);
    if (TranspondersAreDistinct(received) && PlainRecordsHaveIds(received)) {
        lwfuzz::Require(once == twice);
        lwfuzz::Require(twice == shown.GetLapRecordCount());
        lwfuzz::Require(third == second);
    }
}
