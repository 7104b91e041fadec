#pragma once

#include <cstdint>

#include "common/base/CString.h"
#include "common/race/CRaceState.h"

// One event of a championship while its standings are computed: the stored qualify and final
// runs, the final again in best-lap order, and how many records of each run were taken.
// Value type: owns its race states, each with its own lock; copied through the race states'
// assignment. Not locked as a whole.
struct SChampionshipRow {
    CString name;             // caption of the event's column
    CRaceState qualify;
    CRaceState final;
    CRaceState bestLapOrder;  // the final sorted by best lap, time penalties applied
    std::int32_t qualifyCount = 0;
    std::int32_t finalCount = 0;
    bool grid = false;        // the final's grid earns extra points
    bool reserved = false;    // kept with the row; cleared and copied, nothing reads it
};
