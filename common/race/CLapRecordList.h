#pragma once

#include "common/base/CArray.h"
#include "common/race/CLapRecord.h"

// The lap records of a run in list order. Each record lives on its own and the list holds
// it by pointer, so that sorting, moving and removing shift pointers rather than whole
// records, and a reference to a record stays valid while the list is re-ordered. Owns its
// records; copies are deep. Not locked: the race state's lock covers it.
class CLapRecordList
{
public:
    CLapRecordList() {}
    CLapRecordList(const CLapRecordList& other);
    CLapRecordList& operator=(const CLapRecordList& other);
    ~CLapRecordList();

    unsigned int Count() const { return m_slots.count; }
    bool IsEmpty() const { return m_slots.count == 0; }
    // index < Count().
    CLapRecord& operator[](unsigned int index) { return *m_slots.data[index].record; }
    const CLapRecord& operator[](unsigned int index) const { return *m_slots.data[index].record; }

    CLapRecord& Append(const CLapRecord& record);
    // Appends the lap-log snapshot of the record, built in place.
    CLapRecord& AppendSnapshot(const CLapRecord& record);
    // Extends the list with default records up to n entries; never shortens it.
    void Extend(unsigned int n);
    void RemoveAt(unsigned int index);
    void Clear();
    // Takes the record at from out of the list and puts it back at to (both < Count()).
    void Move(unsigned int from, unsigned int to);

    // In-place quicksort by the records' own ranking operators.
    void Sort();

    struct SSlot
    {
        SSlot() : record(nullptr) {}
        bool operator<(const SSlot& other) const { return *record < *other.record; }
        bool operator>(const SSlot& other) const { return *record > *other.record; }
        bool operator==(const SSlot& other) const { return *record == *other.record; }
        bool operator!=(const SSlot& other) const { return *record != *other.record; }

        CLapRecord* record; // owned by the list
    };

private:
    // The order the quicksort gives, reached by moving records that are out of place into
    // place, as long as that is cheap and the order is certain to be the same; false (list
    // unchanged) otherwise.
    bool SortByInsertion();

    CArray<SSlot> m_slots;
    CArray<SSlot> m_before; // scratch of SortByInsertion; holds no records of its own
};
