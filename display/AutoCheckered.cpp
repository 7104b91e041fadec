#include "display/AutoCheckered.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"

namespace
{
// Laps, minutes or minutes and laps, of a length above 0. A laps run of 0 laps counts its
// remaining laps as 0 from the start.
bool HasLimit(const CRunType& runType)
{
    switch (runType.durationType)
    {
    case CRunType::Laps:
    case CRunType::Minutes:
    case CRunType::MinutesPlusOneLap:
    case CRunType::MinutesPlusTwoLaps:
        return runType.defaultValue != 0;
    default:
        return false;
    }
}
} // namespace

bool RunLimitReached(CRaceState& state, const CString& remainingText)
{
    CEnterScope hold(state, "RunLimitReached");
    if (state.runState != CRaceState::Running)
        return false;
    if (state.finishing)
        return true;
    return HasLimit(state.runType) && (remainingText == CString("0") || remainingText == CString("00:00"));
}

bool FlagHoldsTrack(int flag)
{
    return flag == CEvent::FlagRed || flag == CEvent::FlagYellow || flag == CEvent::FlagDoubleYellow ||
           flag == CEvent::FlagSlow;
}

bool AutoCheckeredDue(CRaceState& state, const CString& remainingText)
{
    CEnterScope hold(state, "AutoCheckeredDue");
    // The timing program's own chequered flag is shown as it sent it, with its text.
    return !FlagHoldsTrack(state.flag) && state.flag != CEvent::FlagCheckered && RunLimitReached(state, remainingText);
}
