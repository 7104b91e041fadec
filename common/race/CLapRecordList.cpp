#include "common/race/CLapRecordList.h"

#include "common/base/QuickSort.h"

CLapRecordList::CLapRecordList(const CLapRecordList& other)
{
    *this = other;
}

CLapRecordList& CLapRecordList::operator=(const CLapRecordList& other)
{
    if (this == &other)
        return *this;
    Clear();
    m_slots.Grow(other.m_slots.count);
    for (unsigned int i = 0; i < other.m_slots.count; ++i) {
        SSlot slot;
        slot.record = new CLapRecord(*other.m_slots.data[i].record);
        m_slots.Append(slot, 1);
    }
    return *this;
}

CLapRecordList::~CLapRecordList()
{
    Clear();
}

CLapRecord& CLapRecordList::Append(const CLapRecord& record)
{
    SSlot slot;
    slot.record = new CLapRecord(record);
    m_slots.Append(slot, 1);
    return *slot.record;
}

CLapRecord& CLapRecordList::AppendSnapshot(const CLapRecord& record)
{
    SSlot slot;
    slot.record = new CLapRecord(CLapRecord::LapLogSnapshot(record));
    m_slots.Append(slot, 1);
    return *slot.record;
}

void CLapRecordList::Extend(unsigned int n)
{
    while (m_slots.count < n)
        Append(CLapRecord());
}

void CLapRecordList::RemoveAt(unsigned int index)
{
    if (index >= m_slots.count)
        return;
    delete m_slots.data[index].record;
    for (unsigned int i = index + 1; i < m_slots.count; ++i)
        m_slots.data[i - 1] = m_slots.data[i];
    --m_slots.count;
    m_slots.data[m_slots.count] = SSlot();
}

void CLapRecordList::Clear()
{
    for (unsigned int i = 0; i < m_slots.count; ++i) {
        delete m_slots.data[i].record;
        m_slots.data[i] = SSlot();
    }
    m_slots.count = 0;
}

void CLapRecordList::Move(unsigned int from, unsigned int to)
{
    if (from >= m_slots.count || to >= m_slots.count || from == to)
        return;
    const SSlot moving = m_slots.data[from];
    if (from < to) {
        for (unsigned int i = from; i < to; ++i)
            m_slots.data[i] = m_slots.data[i + 1];
    } else {
        for (unsigned int i = from; i > to; --i)
            m_slots.data[i] = m_slots.data[i - 1];
    }
    m_slots.data[to] = moving;
}

void CLapRecordList::Sort()
{
    QuickSort(m_slots, 0, static_cast<int>(m_slots.count) - 1);
}
