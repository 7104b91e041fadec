#pragma once

#include <cstdint>

#include "common/race/CLapRecord.h"

// One competitor's result in one event of a championship: the competitor's lap records in
// the event's qualify, final and best-lap order, and the points they gave. Value type; owns
// its records. Not locked: the standings build their rows on one thread.
struct SChampCompetitorRow {
    // Two flags kept with every row; cleared and copied, nothing reads them.
    bool reserved1 = false;
    bool reserved2 = false;
    CLapRecord qualify;       // a default record when the competitor was not in the qualify
    CLapRecord final;
    CLapRecord bestLapOrder;  // the record in the final's best-lap order
    std::int32_t qualifyPoints = 0;
    std::int32_t finalPoints = 0;   // bonuses included
    std::int32_t gridBonus = 0;     // part of finalPoints
    std::int32_t bestLapBonus = 0;  // part of finalPoints

    // The sort orders rows by final points alone, ascending. != only tells it whether two
    // rows are worth exchanging, so rows of equal points are never exchanged.
    bool operator<(const SChampCompetitorRow& other) const { return finalPoints < other.finalPoints; }
    bool operator>(const SChampCompetitorRow& other) const { return finalPoints > other.finalPoints; }
    bool operator!=(const SChampCompetitorRow& other) const { return finalPoints != other.finalPoints; }
};
