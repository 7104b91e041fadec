#pragma once

#include <atomic>

#include "common/base/CArray.h"

class CStream;

// The passing times of one lap record: entry [n][t] is the time at which the competitor crossed
// timeline t on lap n. Copies share the table and its laps and copy a lap only when one of them
// changes it, so that a copy of a record (the engine's result, a lap-log snapshot) costs the
// same at lap 50 as at lap 5. A copy that changes a shared table takes a table of its own that
// borrows the laps it keeps from the shared one (which it holds on to) rather than counting a
// share of each lap. Not locked: each table belongs to whoever holds it, but copies may be used
// and dropped on different threads (the shared counts are atomic).
class CPassingTimes
{
public:
    typedef CArray<unsigned long long> CTimes;

    CPassingTimes() = default;
    CPassingTimes(const CPassingTimes& other);
    CPassingTimes& operator=(const CPassingTimes& other);
    ~CPassingTimes();

    // Laps in use, as an array's count: lowering it drops the laps past it.
    unsigned count = 0;

    // A lap at or past the count reads as the fill value. Inline: the standings read a lap of
    // every record at every sort.
    const CTimes& operator[](unsigned lap) const
    {
        // The last lap, the one the standings read, without the walk through the table.
        if (lap == m_lastIndex && lap + 1 == count)
            return m_last ? m_last->times : FillValue();
        if (m_table && lap < count && lap < m_table->laps.count)
        {
            if (const SLap* times = m_table->laps.data[lap])
                return times->times;
        }
        return FillValue();
    }
    // Asks the processor for the last lap's times ahead of a read through operator[].
    void PrefetchLast() const
    {
        if (m_last)
        {
            __builtin_prefetch(m_last);
            __builtin_prefetch(m_last->times.data);
        }
    }
    // The lap's own times to change, copied first when shared; past the count the table grows
    // by laps holding the fill value. The reference holds until this table is next copied or
    // changed.
    CTimes& ElementAt(unsigned lap);
    CTimes& operator[](unsigned lap) { return ElementAt(lap); }
    // Appends n laps holding a copy of times each.
    CPassingTimes& Append(const CTimes& times, unsigned n);

    // What a nested array's growth gives a new lap: one time of 0 (a list built from 0). A lap
    // passed over (laps added by hand, a timeline missed at the start) reads so in every form.
    static const CTimes& FillValue();

    // The table as a plain nested array (a full copy).
    CArray<CArray<unsigned long long>> toArray() const;
    operator CArray<CArray<unsigned long long>>() const { return toArray(); }

    // The stream form of a list of time lists: the number of laps (16 bits), then each lap's
    // list. Write fails past 65535 laps, having written the first 65535.
    bool Write(CStream& stream) const;
    // Replaces the table by the one read; on failure it holds the laps read whole.
    bool Read(CStream& stream, unsigned max);

    // Whether this table shares its storage with another copy (for tests).
    bool IsShared() const;

private:
    struct SLap
    {
        std::atomic<unsigned> refs{1};
        CTimes times;
    };
    struct STable
    {
        std::atomic<unsigned> refs{1};
        CArray<SLap*> laps; // null: a lap holding the fill value
        // The table this one was taken from, held (one share) while this one lives: a lap of
        // ours at an index where it has the very same lap is borrowed from it, not counted.
        STable* parent = nullptr;
        unsigned depth = 0; // tables up the parent chain
    };
    // Whether the table's lap at index i is borrowed from its parent.
    static bool Borrowed(const STable& table, unsigned i)
    {
        const STable* const parent = table.parent;
        return parent && i < parent->laps.count && parent->laps.data[i] == table.laps.data[i];
    }

    // This copy's own table, holding exactly count laps.
    STable& OwnTable();
    static void Release(STable* table);
    static void Release(SLap* lap);

    // Notes the last lap in use after a change of the table.
    void RememberLast();

    STable* m_table = nullptr;
    // The table's lap at m_lastIndex (null: the fill value) as of the last change through
    // this object; it stands for the lap only while that is still the last one in use. The
    // table drops laps past the count only when it next changes, which notes the last lap
    // again, so a count lowered and raised in between still finds the same lap there.
    const SLap* m_last = nullptr;
    unsigned m_lastIndex = ~0u;
};
