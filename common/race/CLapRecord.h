#pragma once

#include "common/base/CArray.h"
#include "common/race/CDriver.h"
#include "common/race/CPassingTimes.h"
#include "common/race/CPenalty.h"

class CEvent;
class CRow;
class CStream;

// Everything known about one competitor in the run on show: position, laps, progress over
// the timelines, lap and sector times with bests, average, penalties, flags and pit visits.
// Value type: copied whole into and out of the race state under its lock. Aligned to a cache
// line, which its first members fill.
class alignas(64) CLapRecord
{
public:
    CLapRecord();
    // A record for a competitor first seen in this event; a passing without competitor data
    // is named after its transponder.
    explicit CLapRecord(const CEvent& event);

    // The copy the lap log keeps: without the per-lap lists, the passing times and the pit times.
    static CLapRecord LapLogSnapshot(const CLapRecord& source);
    CLapRecord(const CLapRecord&) = default;
    CLapRecord& operator=(const CLapRecord&) = default;

    void Clear();
    // Back to the start of the run ("UNDO START"); returns time.
    unsigned long long ResetResults();
    // Mean lap time without the laps above 1.5 times the plain mean; stored in average.
    unsigned int ComputeAverage();
    // What ComputeAverage would give, leaving the record as it is.
    unsigned int AverageOfLapTimes() const;
    // ComputeAverage unless average still holds what it computed from the lap times as they
    // are: the standings call it at every sort, and the lap times change only with a lap.
    // Code that changes a lap time in place (keeping their count) calls ComputeAverage.
    // Lap times that came through AppendLapTime give the same average from their kept sums,
    // without a walk over every lap.
    unsigned int UpdateAverage()
    {
        const SAverageMemo& memo = m_averageMemo;
        const unsigned int count = laptimes.count;
        if (memo.valid && memo.data == laptimes.data && memo.count == count && memo.average == average &&
            (count == 0 || (memo.first == laptimes.data[0] && memo.last == laptimes.data[count - 1])))
            return average;
        if (m_lapSums.Describes(laptimes))
            return AverageFromSums();
        return ComputeAverage();
    }
    // Appends a lap time as the engine counts a lap, and keeps the sums the average is taken
    // from, so that a long run's average costs no more at its last lap than at its first.
    void AppendLapTime(unsigned long long t);

    CString GetDisplayName() const;

    // Ranking under the sorting mode and penalty switch that the standings copy into the
    // left-hand record before every sort: ranks before, ranks after, ranks equal.
    bool operator<(const CLapRecord& other) const;
    bool operator>(const CLapRecord& other) const;
    bool operator==(const CLapRecord& other) const;
    bool operator!=(const CLapRecord& other) const;
    // The passing the ranking reads: the finishing line crossing once the record has taken
    // the chequered flag (nothing driven after it, an intermediate loop included), else the
    // last passing counted. The result views show it as the run's total time.
    unsigned long long RankedTime() const;
    // The same ranking in one call: -1 ranks before, 0 equal, 1 after.
    int Rank(const CLapRecord& other) const;
    // Whether the ranking of the sorting mode in this record is a strict weak order, so that
    // records of which none ranks equal to another have exactly one sorted order.
    bool HasStrictRanking() const;

    // The lap-record part of the race-state stream form.
    bool Write(CStream& stream) const;
    bool Read(CStream& stream);
    // The competitor row of the result views, its cells coloured against the run's best lap
    // and sector times; without them only the record's own colours remain. fromRow takes an
    // edited row back; fields the row does not name stay. Built into lw_database.
    CRow toRow(unsigned long long bestLapTime, const CArray<unsigned long long>& bestSectors) const;
    CRow toRow() const;
    void fromRow(CRow& row);
    CString PenaltiesToString(bool withTime, unsigned int lapLimit) const;
    CArray<CPenalty> GetPenalties() const { return penalties; }

    // What the standings read of every record at every sort comes first, together, so that a
    // sort of a full field touches few cache lines of each record: the first line holds what
    // the ranking and the places need (the best laps break ties only), the next two the
    // average and the lists read.
    unsigned long long time;
    unsigned long long startReference;
    unsigned int sorting;
    bool applyTimePenalties;
    bool skipNextLap;
    bool onTrack;
    bool inPit;
    unsigned int pos;
    unsigned int grid;
    unsigned int lap;
    unsigned int timepenalty;
    unsigned int gridpenalty;
    unsigned int timeline;
    unsigned int location;
    unsigned int diff;
    unsigned int gap;
    int flag;
    unsigned int average;
    // Where the record took the chequered flag of a run with a lap target: the laps it had
    // then and the time of that crossing; 0 before. The standings set them before every sort
    // from the passing times, so that laps driven after the finish leave the place alone.
    unsigned int finishedLap = 0;
    unsigned long long finishedAt = 0;
    CArray<unsigned long long> laptimes;
    CArray<unsigned int> positions;
    CPassingTimes passingTimes; // copies share it until one changes

private:
    // What the stored average was computed from. A copy starts without it, so that a record
    // whose lists were replaced computes its average afresh.
    struct SAverageMemo
    {
        SAverageMemo() {}
        SAverageMemo(const SAverageMemo&) {}
        SAverageMemo& operator=(const SAverageMemo&)
        {
            valid = false;
            return *this;
        }
        bool valid = false;
        const unsigned long long* data = nullptr;
        unsigned int count = 0;
        unsigned int average = 0;
        unsigned long long first = 0;
        unsigned long long last = 0;
    };
    SAverageMemo m_averageMemo;

    // The lap times as AppendLapTime last left them: their total and the non-zero ones in
    // ascending order, so that the laps above 1.5 times the mean are found from the top. Kept
    // only while the total stays below 2^53, where a sum in double is exact in any order and
    // so equals ComputeAverage's. A copy starts without them, as with the memo.
    struct SLapSums
    {
        SLapSums() {}
        SLapSums(const SLapSums&) {}
        SLapSums& operator=(const SLapSums&)
        {
            valid = false;
            return *this;
        }
        bool Describes(const CArray<unsigned long long>& laps) const
        {
            return valid && data == laps.data && count == laps.count &&
                   (count == 0 || (first == laps.data[0] && last == laps.data[count - 1]));
        }
        bool valid = false;
        const unsigned long long* data = nullptr;
        unsigned int count = 0;
        unsigned long long first = 0;
        unsigned long long last = 0;
        unsigned long long total = 0;
        CArray<unsigned long long> sorted;
    };
    SLapSums m_lapSums;
    unsigned int AverageFromSums();
    // Stores the average and what it was computed from.
    unsigned int StoreAverage(double mean);
    double MeanOfUsualLaps() const;
    static unsigned int AverageFromMean(double mean);

public:
    CDriver competitor;
    unsigned int ruid;
    unsigned int bestlap;
    bool awaitingFinish;
    CArray<CPenalty> penalties;
    CArray<unsigned long long> sectors;
    CArray<unsigned long long> bestsectors;
    CArray<unsigned long long> secondbestsectors;
    CArray<unsigned int> bestsectorlap;
    CArray<unsigned int> leaderLap;
    unsigned long long timestamp;
    unsigned long long bestlaptime;
    unsigned long long secondbestlaptime;
    unsigned long long lapStart;
    unsigned long long lastTimelinePassing;
    unsigned long long laptime;
    unsigned long long theoreticalbest;
    CArray<unsigned long long> pitInTimes;
    CArray<unsigned long long> pitOutTimes;
    double speed;
    double tspeed;

private:
    struct SSnapshot
    {
    };
    CLapRecord(const CLapRecord& source, SSnapshot);
    // The lap log's way back from an entry, which sets every field the snapshot copies.
    friend class CLapLog;
    CLapRecord(const CDriver& driver, SSnapshot) : competitor(driver) {}
};

// Keeps the best and second best of a series of times (laps, or one sector). A time equal
// to the best is a candidate for the second best.
void UpdateBest(unsigned long long newTime, unsigned int lapNumber, unsigned int& bestLap,
                unsigned long long& best, unsigned long long& secondBest);
// Stores time in slot when the slot is 0 or larger; returns whether it did.
bool SetIfLower(unsigned long long time, unsigned long long& slot);
