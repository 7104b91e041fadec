#include "common/race/CPassingTimes.h"

#include "common/base/CStream.h"

namespace
{

// The most tables down a chain of tables that borrow their laps.
const unsigned MostBorrowingTables = 16;

} // namespace

CPassingTimes::CPassingTimes(const CPassingTimes& other)
    : count(other.count), m_table(other.m_table), m_last(other.m_last), m_lastIndex(other.m_lastIndex)
{
    if (m_table)
        m_table->refs.fetch_add(1, std::memory_order_relaxed);
}

CPassingTimes& CPassingTimes::operator=(const CPassingTimes& other)
{
    STable* const table = other.m_table;
    if (table)
        table->refs.fetch_add(1, std::memory_order_relaxed);
    Release(m_table);
    m_table = table;
    count = other.count;
    m_last = other.m_last;
    m_lastIndex = other.m_lastIndex;
    return *this;
}

CPassingTimes::~CPassingTimes()
{
    Release(m_table);
}

void CPassingTimes::Release(STable* table)
{
    // Up the parent chain without recursion: the last share of a table gives up its parent's.
    while (table && table->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        STable* const parent = table->parent;
        for (unsigned i = 0; i < table->laps.count; ++i)
            if (!Borrowed(*table, i))
                Release(table->laps.data[i]);
        delete table;
        table = parent;
    }
}

void CPassingTimes::Release(SLap* lap)
{
    if (lap && lap->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete lap;
}

bool CPassingTimes::IsShared() const
{
    return m_table && m_table->refs.load(std::memory_order_acquire) != 1;
}

const CPassingTimes::CTimes& CPassingTimes::FillValue()
{
    static const CTimes fill = CArray<CTimes>::FillValue();
    return fill;
}

CPassingTimes::STable& CPassingTimes::OwnTable()
{
    if (!m_table)
    {
        m_table = new STable;
    }
    else if (m_table->refs.load(std::memory_order_acquire) != 1)
    {
        // Another copy holds the table: take a table of our own that shares the laps. It
        // borrows them, keeping our share of the table as its parent; every so many tables
        // down a chain it counts a share of each lap instead, so that a chain stays short and
        // holds on to few tables no copy uses any more.
        STable* const own = new STable;
        const unsigned keep = count < m_table->laps.count ? count : m_table->laps.count;
        own->laps.Assign(keep, m_table->laps.data);
        if (m_table->depth < MostBorrowingTables)
        {
            own->parent = m_table;
            own->depth = m_table->depth + 1;
        }
        else
        {
            for (unsigned i = 0; i < keep; ++i)
                if (SLap* lap = own->laps.data[i])
                    lap->refs.fetch_add(1, std::memory_order_relaxed);
            Release(m_table);
        }
        m_table = own;
    }
    CArray<SLap*>& laps = m_table->laps;
    while (laps.count > count)
    {
        --laps.count;
        if (!Borrowed(*m_table, laps.count))
            Release(laps.data[laps.count]);
        laps.data[laps.count] = nullptr;
    }
    if (laps.count < count)
        laps.ElementAt(count - 1);
    return *m_table;
}

CPassingTimes::CTimes& CPassingTimes::ElementAt(unsigned lap)
{
    STable& table = OwnTable();
    if (lap >= count)
    {
        table.laps.ElementAt(lap);
        count = lap + 1;
    }
    SLap*& slot = table.laps.data[lap];
    if (!slot)
    {
        slot = new SLap;
        slot->times = FillValue();
    }
    else if (Borrowed(table, lap))
    {
        SLap* const own = new SLap;
        own->times = slot->times;
        slot = own;
    }
    else if (slot->refs.load(std::memory_order_acquire) != 1)
    {
        SLap* const own = new SLap;
        own->times = slot->times;
        Release(slot);
        slot = own;
    }
    CTimes& times = slot->times;
    RememberLast();
    return times;
}

void CPassingTimes::RememberLast()
{
    m_lastIndex = count - 1;
    m_last = m_table && count != 0 && count <= m_table->laps.count ? m_table->laps.data[count - 1] : nullptr;
}

CPassingTimes& CPassingTimes::Append(const CTimes& times, unsigned n)
{
    if (n == 0)
        return *this;
    // Copied before the table changes, since times may be one of its laps.
    const CTimes copy(times);
    STable& table = OwnTable();
    for (; n; --n)
    {
        SLap* const lap = new SLap;
        lap->times = copy;
        table.laps.Append(lap, 1);
        ++count;
    }
    RememberLast();
    return *this;
}

CArray<CArray<unsigned long long>> CPassingTimes::toArray() const
{
    CArray<CArray<unsigned long long>> result;
    for (unsigned i = 0; i < count; ++i)
        result.Append((*this)[i], 1);
    return result;
}

bool CPassingTimes::Write(CStream& stream) const
{
    unsigned n = count;
    if (n > 0xFFFF)
    {
        LogGlobalError("WriteArray: more than 65535 elements, the rest is not written");
        n = 0xFFFF;
    }
    bool ok = stream.WriteWord16(n);
    for (unsigned i = 0; i < n; ++i)
        ok = stream.WriteArray((*this)[i]) && ok;
    return ok && n == count;
}

bool CPassingTimes::Read(CStream& stream, unsigned max)
{
    CArray<CArray<unsigned long long>> read;
    const bool ok = stream.ReadArray(read, max);
    STable* const table = new STable;
    for (unsigned i = 0; i < read.count; ++i)
    {
        // The lap takes over the storage of the list read.
        SLap* const lap = new SLap;
        CArray<unsigned long long>& from = read.data[i];
        lap->times.data = from.data;
        lap->times.capacity = from.capacity;
        lap->times.count = from.count;
        from.data = nullptr;
        from.capacity = 0;
        from.count = 0;
        table->laps.Append(lap, 1);
    }
    Release(m_table);
    m_table = table;
    count = read.count;
    RememberLast();
    return ok;
}
