#pragma once
// The printed lines of a saved run's events: the log rows replayed through the run so that each
// line can say on which lap it happened, passings and cleared flags left out. GUI thread only
// (the descriptions are the event log's).

#include "common/base/CStringArray.h"

class CRaceState;
class CRows;

// rows: the log rows in time order with the columns "event" (Base64 of the event's stream
// form) and "laptime" (ms, 0 for none). The race's lap records are cleared first and rebuilt by
// the replay, then sorted; rows whose event does not read are skipped. lapWord is the
// translated "Lap". The lines are text, not HTML.
CStringArray raceEventLines(CRaceState& race, const CRows& rows, const CString& lapWord);
