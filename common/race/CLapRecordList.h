#pragma once

#include "common/base/CArray.h"
#include "common/race/CLapRecord.h"

// The lap records of a run in list order. Each record lives on its own and the list holds
// it by pointer, so that sorting, moving and removing shift pointers rather than whole
// records, and a reference to a record stays valid while the list is re-ordered. Keeps an
// index of the records by transponder number and competitor uid for the race engine, built
// when first asked for after a change. Owns its records; copies are deep. Not locked: the
// race state's lock covers it.
class CLapRecordList
{
public:
    CLapRecordList() {}
    CLapRecordList(const CLapRecordList& other);
    CLapRecordList& operator=(const CLapRecordList& other);
    ~CLapRecordList();

    unsigned int Count() const { return m_slots.count; }
    bool IsEmpty() const { return m_slots.count == 0; }
    // index < Count(). A record reached for change may get another competitor, so the index
    // is built afresh when next asked for; a reference so reached is for changes made before
    // the list is asked again.
    CLapRecord& operator[](unsigned int index)
    {
        m_indexValid = false;
        return *m_slots.data[index].record;
    }
    const CLapRecord& operator[](unsigned int index) const { return *m_slots.data[index].record; }
    // A record to change in anything but its competitor (the engine's laps, times, places and
    // penalties): the index stays.
    CLapRecord& ResultsOf(unsigned int index) { return *m_slots.data[index].record; }
    // A record's competitor was changed through a reference from ResultsOf.
    void CompetitorChanged() { m_indexValid = false; }

    // The record a passing belongs to, as the walk in list order would find it: the first
    // record whose transponder_1 or transponder_2 reads as transponder (not 0), or, when
    // datasource is not 0 and uid not empty, whose competitor has that data source and uid.
    // Held: record is that record; NotHeld: no record qualifies; Undecided: more than one
    // record qualifies, so only their order can tell, and the caller walks the list.
    enum EHolder
    {
        Held,
        NotHeld,
        Undecided
    };
    EHolder FindHolder(unsigned long long transponder, unsigned int datasource, const CString& uid,
                       CLapRecord*& record);

    CLapRecord& Append(const CLapRecord& record);
    // Extends the list with default records up to n entries; never shortens it.
    void Extend(unsigned int n);
    void RemoveAt(unsigned int index);
    void Clear();
    // Takes the record at from out of the list and puts it back at to (both < Count()).
    void Move(unsigned int from, unsigned int to);

    // In-place quicksort by the records' own ranking operators. sameRanking: the caller has
    // given every record the same sorting mode and penalty switch.
    void Sort(bool sameRanking = false);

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
    bool SortByInsertion(bool sameRanking);

    void Destroy(SSlot& slot);

    // One key of the index: a transponder number or a competitor's data source and uid.
    struct SKey
    {
        unsigned long long key = 0;
        CLapRecord* record = nullptr; // not owned
        unsigned char kind = 0;       // 0 free, else a Kind
        bool many = false;            // held by more than one record
    };
    enum Kind
    {
        TransponderKey = 1,
        UidKey = 2
    };
    void BuildIndex();
    // Enters the keys of one record; false when the table is too full to take them.
    bool IndexRecord(CLapRecord* record);
    void EnterKey(unsigned char kind, unsigned long long key, CLapRecord* record);
    const SKey* FindKey(unsigned char kind, unsigned long long key) const;

    CArray<SSlot> m_slots;
    CArray<SSlot> m_before; // scratch of SortByInsertion; holds no records of its own
    CArray<SKey> m_index;   // open addressing, a power of two of slots, at most half in use
    unsigned int m_indexUsed = 0;
    bool m_indexValid = false;
};
