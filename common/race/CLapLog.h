#pragma once

#include <memory>
#include <vector>

#include "common/base/CArray.h"
#include "common/race/CLapRecord.h"

// A run's lap log: the snapshot of a record at each of its timeline passings (the lap-log
// snapshot of CLapRecord), oldest first. An entry keeps the snapshot's fields; its competitor
// is shared with the same record's earlier entries for as long as it stays the same, since a
// long run would otherwise keep the same 31 texts once a passing. Owns its entries; copies
// share the competitors, which nothing changes. Not locked: the race state's lock covers it.
class CLapLog
{
public:
    CLapLog();
    CLapLog(const CLapLog& other);
    CLapLog& operator=(const CLapLog& other);
    ~CLapLog();

    unsigned int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    void AppendSnapshot(const CLapRecord& record);
    // The snapshot at index < Count(), as LapLogSnapshot made it.
    CLapRecord At(unsigned int index) const;
    void Clear();

private:
    struct SEntry
    {
        std::shared_ptr<const CDriver> competitor;
        unsigned long long time = 0;
        unsigned long long startReference = 0;
        unsigned long long timestamp = 0;
        unsigned long long bestlaptime = 0;
        unsigned long long secondbestlaptime = 0;
        unsigned long long lapStart = 0;
        unsigned long long lastTimelinePassing = 0;
        unsigned long long laptime = 0;
        unsigned long long theoreticalbest = 0;
        double speed = 0;
        double tspeed = 0;
        unsigned int sorting = 0;
        unsigned int pos = 0;
        unsigned int grid = 0;
        unsigned int lap = 0;
        unsigned int timepenalty = 0;
        unsigned int gridpenalty = 0;
        unsigned int timeline = 0;
        unsigned int location = 0;
        unsigned int diff = 0;
        unsigned int gap = 0;
        int flag = 0;
        unsigned int average = 0;
        unsigned int ruid = 0;
        unsigned int bestlap = 0;
        bool applyTimePenalties = false;
        bool skipNextLap = false;
        bool onTrack = false;
        bool inPit = false;
        bool awaitingFinish = false;
        CArray<CPenalty> penalties;
        CArray<unsigned long long> sectors;
        CArray<unsigned long long> bestsectors;
        CArray<unsigned long long> secondbestsectors;
    };
    // Entries in blocks of a fixed size, so that a long log never moves them.
    static const unsigned int BlockSize = 256;
    std::vector<std::unique_ptr<SEntry[]>> m_blocks;
    unsigned int m_count = 0;

    // The competitor each record's entries share, by the record's ruid.
    struct SShared
    {
        unsigned int ruid;
        std::shared_ptr<const CDriver> competitor;
    };
    CArray<SShared> m_shared;
    std::shared_ptr<const CDriver> SharedCompetitor(const CLapRecord& record);
};
