/*
 * Keeps a run's records behind owned pointers and finds the one a passing belongs to through a
 * hash index. FindHolder builds the index when it is not valid, and Append adds new records to a
 * valid one. The index points at records, not positions, so Move and Sort leave it valid, while
 * removing a record or reaching it for a change of competitor drops it. Where list order would
 * decide between records, FindHolder leaves the answer to its caller.
 */
#include "common/race/CLapRecordList.h"

#include "common/base/CString.h"
#include "common/base/QuickSort.h"

CLapRecordList::CLapRecordList(const CLapRecordList& other)
{
    *this = other;
}

CLapRecordList& CLapRecordList::operator=(const CLapRecordList& other)
{
    // Without this test, Clear would delete the very records about to be copied.
    if (this == &other)
        return *this;
    // Also drops the index, whose pointers lead to the deleted records; the copy builds its own
    // when first asked.
    Clear();
    m_slots.Grow(other.m_slots.count);
    for (unsigned int i = 0; i < other.m_slots.count; ++i)
    {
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

namespace
{

// The list's own slot array doubles, so that a list grown a record at a time seldom replaces
// its slots.
void MakeRoomForOne(CArray<CLapRecordList::SSlot>& slots)
{
    if (slots.count + 1 >= slots.capacity)
        slots.Grow(slots.count < 8 ? 16 : slots.count * 2);
}

} // namespace

CLapRecord& CLapRecordList::Append(const CLapRecord& record)
{
    MakeRoomForOne(m_slots);
    SSlot slot;
    // Making room moves slots but no records, so record may itself be an entry of this list.
    slot.record = new CLapRecord(record);
    m_slots.Append(slot, 1);
    // A run's records come one at a time between passings: the index takes each new one.
    if (m_indexValid && !IndexRecord(slot.record))
        m_indexValid = false;
    return *slot.record;
}

void CLapRecordList::Destroy(SSlot& slot)
{
    delete slot.record;
    slot = SSlot();
}

void CLapRecordList::Extend(unsigned int n)
{
    // With the index dropped first, Append does not enter the blank records one by one.
    m_indexValid = false;
    while (m_slots.count < n)
        Append(CLapRecord());
}

void CLapRecordList::RemoveAt(unsigned int index)
{
    m_indexValid = false;
    if (index >= m_slots.count)
        return;
    Destroy(m_slots.data[index]);
    for (unsigned int i = index + 1; i < m_slots.count; ++i)
        m_slots.data[i - 1] = m_slots.data[i];
    --m_slots.count;
    // After the shift the last slot repeats its neighbour's pointer; emptying it leaves each
    // record with one owner.
    m_slots.data[m_slots.count] = SSlot();
}

void CLapRecordList::Clear()
{
    m_indexValid = false;
    for (unsigned int i = 0; i < m_slots.count; ++i)
        Destroy(m_slots.data[i]);
    m_slots.count = 0;
}

void CLapRecordList::Move(unsigned int from, unsigned int to)
{
    if (from >= m_slots.count || to >= m_slots.count || from == to)
        return;
    // Move(1, 3) on A B C D holds B, shifts C and D down one place and puts B last: A C D B.
    const SSlot moving = m_slots.data[from];
    if (from < to)
    {
        for (unsigned int i = from; i < to; ++i)
            m_slots.data[i] = m_slots.data[i + 1];
    }
    else
    {
        for (unsigned int i = from; i > to; --i)
            m_slots.data[i] = m_slots.data[i - 1];
    }
    m_slots.data[to] = moving;
}

void CLapRecordList::Sort(bool sameRanking)
{
    if (m_slots.count > 1 && SortByInsertion(sameRanking))
        return;
    QuickSort(m_slots, 0, static_cast<int>(m_slots.count) - 1);
}

namespace
{

unsigned long long Mix(unsigned long long key, unsigned char kind)
{
    key ^= static_cast<unsigned long long>(kind) << 56;
    key *= 0x9E3779B97F4A7C15ULL;
    // Slots are chosen by the low bits, so the shift folds higher bits of the product into them.
    return key ^ (key >> 29);
}

// The data source and uid as one number; two competitors may share it, so a record found by
// it is checked.
unsigned long long UidHash(unsigned int datasource, const CString& uid)
{
    unsigned long long hash = 14695981039346656037ULL ^ datasource;
    const int n = uid.Length();
    for (int i = 0; i < n; ++i)
    {
        hash ^= uid.GetAt(i).Value();
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

// Probes slot by slot from the hashed place, and ends because free slots remain. A competitor with
// the same number in both transponder fields enters one key twice without setting many; a second
// record with that key sets it.
void CLapRecordList::EnterKey(unsigned char kind, unsigned long long key, CLapRecord* record)
{
    const unsigned int mask = m_index.count - 1;
    for (unsigned int i = static_cast<unsigned int>(Mix(key, kind)) & mask;; i = (i + 1) & mask)
    {
        SKey& slot = m_index.data[i];
        if (slot.kind == 0)
        {
            slot.kind = kind;
            slot.key = key;
            slot.record = record;
            ++m_indexUsed;
            return;
        }
        if (slot.kind == kind && slot.key == key)
        {
            if (slot.record != record)
                slot.many = true;
            return;
        }
    }
}

// A free slot ends the search, which holds because keys are never taken out singly: the table is
// refilled as a whole. It must have been built before.
const CLapRecordList::SKey* CLapRecordList::FindKey(unsigned char kind, unsigned long long key) const
{
    const unsigned int mask = m_index.count - 1;
    for (unsigned int i = static_cast<unsigned int>(Mix(key, kind)) & mask;; i = (i + 1) & mask)
    {
        const SKey& slot = m_index.data[i];
        if (slot.kind == 0)
            return nullptr;
        if (slot.kind == kind && slot.key == key)
            return &slot;
    }
}

bool CLapRecordList::IndexRecord(CLapRecord* record)
{
    // Three keys at most, and the table stays at most half full.
    if ((m_indexUsed + 3) * 2 > m_index.count)
        return false;
    const CDriver& competitor = record->competitor;
    const unsigned long long first = competitor.transponder_1.toUInt64();
    const unsigned long long second = competitor.transponder_2.toUInt64();
    if (first != 0)
        EnterKey(TransponderKey, first, record);
    if (second != 0)
        EnterKey(TransponderKey, second, record);
    if (competitor.datasource != 0 && competitor.uid.IsNotEmpty())
        EnterKey(UidKey, UidHash(competitor.datasource, competitor.uid), record);
    return true;
}

void CLapRecordList::BuildIndex()
{
    // Up to 3 keys a record fill less than half of at least 8 slots a record, so IndexRecord
    // cannot refuse here and its result is not needed. Ten records ask for 88 slots and get 128,
    // which leaves room for later appends.
    unsigned int size = 16;
    while (size < 8 * (m_slots.count + 1))
        size *= 2;
    m_index.Grow(size);
    m_index.count = size;
    for (unsigned int i = 0; i < size; ++i)
        m_index.data[i] = SKey();
    m_indexUsed = 0;
    for (unsigned int i = 0; i < m_slots.count; ++i)
        IndexRecord(m_slots.data[i].record);
    m_indexValid = true;
}

CLapRecordList::EHolder CLapRecordList::FindHolder(unsigned long long transponder, unsigned int datasource,
                                                   const CString& uid, CLapRecord*& record)
{
    // Stays null unless the result is Held.
    record = nullptr;
    if (!m_indexValid)
        BuildIndex();
    const SKey* byNumber = transponder != 0 ? FindKey(TransponderKey, transponder) : nullptr;
    const SKey* byUid =
        datasource != 0 && uid.IsNotEmpty() ? FindKey(UidKey, UidHash(datasource, uid)) : nullptr;
    if ((byNumber && byNumber->many) || (byUid && byUid->many))
        return Undecided;
    CLapRecord* const holder = byNumber ? byNumber->record : nullptr;
    CLapRecord* const sameUid = byUid ? byUid->record : nullptr;
    if (sameUid)
    {
        const CDriver& competitor = sameUid->competitor;
        if (competitor.datasource != datasource || competitor.uid != uid)
            return Undecided; // another uid of the same hash
        // The number and the uid lead to different records; whichever stands earlier in the list
        // would win, and the index does not know the order.
        if (holder && holder != sameUid)
            return Undecided;
    }
    record = holder ? holder : sameUid;
    return record ? Held : NotHeld;
}
