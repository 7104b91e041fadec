#pragma once
// When a display may show the chequered flag of its own making: a running run that has a limit
// and has reached it (the remaining text the panels show is down to zero), or that the timing
// program has flagged off; never over a flag that slows or stops the track, which the track
// needs to see more. A run without a limit (a free practice) never ends by itself.
// Any thread; enters the race state's lock.

class CRaceState;
class CString;

// The run is running and over: limited and its remaining text "0" or "00:00", or finishing.
bool RunLimitReached(CRaceState& state, const CString& remainingText);
// Red, yellow, double yellow and SLOW: an own chequered flag never covers them.
bool FlagHoldsTrack(int flag);
// RunLimitReached with no such flag out, nor the timing program's chequered flag itself.
bool AutoCheckeredDue(CRaceState& state, const CString& remainingText);
