// The ranking of lap records, under the sorting mode and penalty switch that the standings
// copy into the left-hand record before every sort.

#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CLapRecordList.h"
#include "common/race/CRunType.h"

namespace {

enum Order { Before = -1, Equal = 0, After = 1 };

inline Order Compare(unsigned long long a, unsigned long long b)
{
    return a < b ? Before : (a > b ? After : Equal);
}

inline Order ByGrid(const CLapRecord& a, const CLapRecord& b)
{
    if (a.grid && b.grid)
        return Compare(a.grid, b.grid);
    if (a.grid)
        return Before;
    if (b.grid)
        return After;
    return Equal;
}

// Smaller first, a missing (0) value last; two missing values fall back to the grid.
inline Order ByPresentSmaller(unsigned long long a, unsigned long long b, const CLapRecord& ra,
                       const CLapRecord& rb)
{
    if (a && b)
        return Compare(a, b);
    if (a)
        return Before;
    if (b)
        return After;
    return ByGrid(ra, rb);
}

inline Order ByBestLap(const CLapRecord& a, const CLapRecord& b)
{
    if (a.bestlaptime && b.bestlaptime && a.bestlaptime == b.bestlaptime)
        return Compare(a.secondbestlaptime, b.secondbestlaptime);
    return ByPresentSmaller(a.bestlaptime, b.bestlaptime, a, b);
}

// A record that has taken the chequered flag stands where it finished.
inline unsigned int Progress(const CLapRecord& record)
{
    return record.finishedLap ? record.finishedLap * 100 : record.timeline;
}

inline unsigned long long LastTime(const CLapRecord& record)
{
    return record.finishedLap ? record.finishedAt : record.time;
}

inline unsigned long long TotalTime(const CLapRecord& record, bool withPenalties)
{
    unsigned long long total = LastTime(record) - record.startReference;
    if (withPenalties)
        total += static_cast<unsigned long long>(record.timepenalty) * 1000;
    return total;
}

inline Order ByTotalTime(const CLapRecord& a, const CLapRecord& b, bool withPenalties)
{
    const unsigned int progressA = Progress(a);
    const unsigned int progressB = Progress(b);
    if (progressA != progressB)
        return progressA > progressB ? Before : After;
    if (!a.time || !b.time) {
        if (a.time)
            return Before;
        if (b.time)
            return After;
        return progressA == 0 ? ByGrid(a, b) : Equal;
    }
    const Order order = Compare(TotalTime(a, withPenalties), TotalTime(b, withPenalties));
    return order != Equal ? order : ByBestLap(a, b);
}

Order ByNumber(const CLapRecord& a, const CLapRecord& b)
{
    const CString& na = a.competitor.number;
    const CString& nb = b.competitor.number;
    const unsigned int va = na.toUInt();
    const unsigned int vb = nb.toUInt();
    if (va && vb)
        return Compare(va, vb);
    if (na < nb)
        return Before;
    if (nb < na)
        return After;
    return Equal;
}

// A black flag ranks last: true, with the order, when either record has one.
inline bool ByBlackFlag(const CLapRecord& a, const CLapRecord& b, Order& order)
{
    const bool blackA = CEvent::IsBlackFlag(a.flag);
    const bool blackB = CEvent::IsBlackFlag(b.flag);
    if (!blackA && !blackB)
        return false;
    order = blackA && blackB ? Equal : blackA ? After : Before;
    return true;
}

// A black flag ranks last, then the total time.
inline Order ByTotalTimeUnlessBlack(const CLapRecord& a, const CLapRecord& b, bool withPenalties)
{
    Order order;
    if (ByBlackFlag(a, b, order))
        return order;
    return ByTotalTime(a, b, withPenalties);
}

// One ordering for all three operators; sorting and penalties come from a.
Order RankOf(const CLapRecord& a, const CLapRecord& b)
{
    const unsigned int sorting = a.sorting;
    if (sorting == CRunType::Position)
        return Compare(a.pos, b.pos);
    Order order;
    if (ByBlackFlag(a, b, order))
        return order;
    switch (sorting) {
    case CRunType::TotalTime:
        return ByTotalTime(a, b, a.applyTimePenalties);
    case CRunType::BestLap:
        return ByBestLap(a, b);
    case CRunType::Average:
        return ByPresentSmaller(a.average, b.average, a, b);
    case CRunType::LastPassing:
        return Compare(b.lapStart, a.lapStart);
    case CRunType::CompetitorNumber:
        return ByNumber(a, b);
    default:
        return ByGrid(a, b);
    }
}

} // namespace

unsigned long long CLapRecord::RankedTime() const
{
    return LastTime(*this);
}

int CLapRecord::Rank(const CLapRecord& other) const
{
    return RankOf(*this, other);
}

// Every mode but the competitor number ranks by one key after another. The number mixes a
// numeric and a text order ("2" before "10" before "1A" before "2"), which is no order at all.
bool CLapRecord::HasStrictRanking() const
{
    return sorting != CRunType::CompetitorNumber;
}

bool CLapRecord::operator<(const CLapRecord& other) const
{
    return RankOf(*this, other) == Before;
}

bool CLapRecord::operator>(const CLapRecord& other) const
{
    return RankOf(*this, other) == After;
}

// Equal rank is equality of the values that decide, so that the sort leaves such records
// where they are. Two black-flagged records rank equal only under the same flag code, and
// two competitor numbers only when the texts are the same.
bool CLapRecord::operator==(const CLapRecord& other) const
{
    if (RankOf(*this, other) != Equal)
        return false;
    if (sorting == CRunType::Position)
        return true;
    if (CEvent::IsBlackFlag(flag) || CEvent::IsBlackFlag(other.flag))
        return flag == other.flag;
    if (sorting == CRunType::CompetitorNumber)
        return competitor.number == other.competitor.number;
    return true;
}

bool CLapRecord::operator!=(const CLapRecord& other) const
{
    return !(*this == other);
}

// After one passing at most one record is out of place, so the list is put in order by
// moving that record to where it belongs: about one comparison per record. The quicksort does
// not keep records that rank equal in their order, so this shortcut is only taken when the
// result has no two records of equal rank and the ranking is a strict weak order: the sorted
// order is then unique, and the quicksort reaches exactly that order too. Otherwise, or when
// too many records are out of place, the list goes back to how it was and the quicksort runs.
// Beside the ranking, so that the comparisons of the common modes are inlined.
namespace {

// before receives the slots as they were ahead of the first move, and moved says so.
template <class Ranking>
bool InsertInPlace(CLapRecordList::SSlot* slots, unsigned int n, const Ranking& rank,
                   CArray<CLapRecordList::SSlot>& before, bool& moved)
{
    // A few records moving a long way are still cheaper than the quicksort's n log n.
    unsigned long long budget = 4ULL * n + 64;
    for (unsigned int i = 1; i < n; ++i) {
        const CLapRecordList::SSlot moving = slots[i];
        const CLapRecord& record = *moving.record;
        Order order = rank(*slots[i - 1].record, record);
        if (order == Before)
            continue;
        if (!moved) {
            before.Assign(n, slots);
            moved = true;
        }
        unsigned int j = i;
        while (order == After) {
            slots[j] = slots[j - 1];
            --j;
            if (budget-- == 0)
                break;
            order = j > 0 ? rank(*slots[j - 1].record, record) : Before;
        }
        slots[j] = moving;
        // Equal rank somewhere, or over budget.
        if (order != Before)
            return false;
    }
    return true;
}

} // namespace

bool CLapRecordList::SortByInsertion(bool sameRanking)
{
    const unsigned int n = m_slots.count;
    SSlot* slots = m_slots.data;
    const CLapRecord& first = *slots[0].record;
    if (!first.HasStrictRanking())
        return false;
    for (unsigned int i = 1; i < n && !sameRanking; ++i) {
        const CLapRecord& record = *slots[i].record;
        if (record.sorting != first.sorting || record.applyTimePenalties != first.applyTimePenalties)
            return false;
    }

    bool sorted;
    bool moved = false;
    // Every record ranks under the first one's mode and switch, so a total-time ranking (the
    // one that re-sorts at every timeline) is taken straight.
    if (first.sorting == CRunType::TotalTime) {
        const bool withPenalties = first.applyTimePenalties;
        sorted = InsertInPlace(slots, n, [withPenalties](const CLapRecord& a, const CLapRecord& b) {
            return ByTotalTimeUnlessBlack(a, b, withPenalties);
        }, m_before, moved);
    } else {
        sorted = InsertInPlace(
            slots, n, [](const CLapRecord& a, const CLapRecord& b) { return RankOf(a, b); }, m_before, moved);
    }
    if (!sorted && moved) {
        // Back to how it was.
        for (unsigned int k = 0; k < n; ++k)
            slots[k] = m_before.data[k];
    }
    return sorted;
}
