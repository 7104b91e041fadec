#pragma once
// The timing program's time of day as a display sees it: the time written with the last race
// state received, advanced by the time since it came (this computer's own clock before any).
// The clock, remaining-time panels and the lap counter all read it here, so that a test can
// stand it still. Any thread.

#include "common/base/CString.h"

class CRaceState;

// Epoch milliseconds; the caller holds the state's lock.
unsigned long long RaceClockMs(CRaceState& state);
// The epoch milliseconds as local time in a CDateTime pattern ("hh:mm", "hh:mm:ss").
CString LocalClockText(unsigned long long epochMs, const char* pattern);

// Stands the clock where the reader says (tests); null restores the state's own clock.
typedef unsigned long long (*RaceClockReader)(CRaceState& state);
void SetRaceClockReader(RaceClockReader reader);
