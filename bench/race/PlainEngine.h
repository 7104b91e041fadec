#pragma once

// The reference beside the race engine's benchmarks: a plain C++ engine doing the work of a
// running total-time run. Records are found by transponder in a hash map; a passing appends
// its lap, sector and passing times; the standings are a stable sort followed by the
// positions, the position history and the distances to the leader and to the car ahead; each
// passing returns a copy of its record and keeps a lap-log copy (without the per-lap lists,
// as the engine's snapshot). Standard containers throughout, nothing shared between copies;
// a record's passing times are one lap × timeline table, so a copy of them is one block.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct PlainCompetitor
{
    int datasource = 0;
    std::string texts[30]; // the competitor's texts: uid, number, transponder, names, class...
    bool operator==(const PlainCompetitor& other) const
    {
        if (datasource != other.datasource)
            return false;
        for (int i = 0; i < 30; ++i)
            if (texts[i] != other.texts[i])
                return false;
        return true;
    }
};

struct PlainPassing
{
    uint64_t time = 0;
    uint64_t transponder = 0;
    unsigned timeline = 0;
    PlainCompetitor competitor;
};

// The passing times of a record: row n holds the times of lap n, column t those of timeline t;
// 0 where the record has none. Rows are as wide as the highest timeline seen, one block in all.
class PlainPassingTable
{
public:
    size_t Laps() const { return m_laps; }
    size_t Width() const { return m_width; }
    uint64_t At(size_t lap, size_t t) const
    {
        return lap < m_laps && t < m_width ? m_times[lap * m_width + t] : 0;
    }
    // The slot to write, the table grown to hold it.
    uint64_t& Slot(size_t lap, size_t t)
    {
        if (t >= m_width)
            Widen(t + 1);
        if (lap >= m_laps)
        {
            m_laps = lap + 1;
            m_times.resize(m_laps * m_width);
        }
        return m_times[lap * m_width + t];
    }

private:
    void Widen(size_t width)
    {
        std::vector<uint64_t> wider(m_laps * width);
        for (size_t lap = 0; lap < m_laps; ++lap)
            std::copy_n(m_times.begin() + lap * m_width, m_width, wider.begin() + lap * width);
        m_times.swap(wider);
        m_width = width;
    }

    std::vector<uint64_t> m_times;
    size_t m_laps = 0;
    size_t m_width = 0;
};

// What the lap log keeps of a record.
struct PlainRecordCore
{
    PlainCompetitor competitor;
    unsigned ruid = 0, pos = 0, grid = 0, lap = 0, timepenalty = 0, timeline = 0, bestlap = 0;
    unsigned location = 0, diff = 0, gap = 0, average = 0;
    int flag = 0;
    bool onTrack = false, inPit = true;
    uint64_t timestamp = 0, lapStart = 0, lastTimelinePassing = 0, time = 0, startReference = 0;
    uint64_t laptime = 0, bestlaptime = 0, secondbestlaptime = 0, theoreticalbest = 0;
    double speed = 0, tspeed = 0;
    std::vector<uint64_t> sectors, bestsectors, secondbestsectors;
    PlainPassingTable passingTimes;
};

// The per-lap lists the lap log leaves out.
struct PlainRecordLists
{
    std::vector<unsigned> positions, bestsectorlap, leaderLap;
    std::vector<uint64_t> laptimes;
    size_t averagedLaps = 0; // the lap times the average was computed from
};

struct PlainRecord
{
    PlainRecordCore core;
    PlainRecordLists lists;
};

class PlainEngine
{
public:
    PlainEngine(uint64_t startTime, unsigned minLapTime, double metres)
        : m_startTime(startTime), m_minLapMs(uint64_t(minLapTime) * 1000), m_metres(metres)
    {
    }

    const std::vector<PlainRecordCore>& LapLog() const { return m_lapLog; }
    size_t Count() const { return m_order.size(); }
    // The record in place i of the standings (i < Count()).
    const PlainRecord& Standing(size_t i) const { return *m_order[i]; }

    PlainRecord Passing(const PlainPassing& p)
    {
        // A passing that does not move the race time on stamps its change one later.
        const bool advances = p.time > m_raceTime;
        if (advances)
            m_raceTime = p.time;
        const uint64_t stamp = advances ? m_raceTime : m_raceTime + 1;
        PlainRecord& r = Find(p);
        PlainRecordCore& c = r.core;
        if (p.competitor.datasource != 0 && !(c.competitor == p.competitor))
            c.competitor = p.competitor;
        c.onTrack = true;
        c.inPit = false;
        if (p.time - c.time <= 999 || p.time < c.time)
            return PlainRecord();
        const unsigned x = p.timeline;
        if (x == 0 && c.lapStart != 0 && p.time - c.lapStart < m_minLapMs)
            return PlainRecord();

        bool sort = false;
        if (x <= 99 && (x != 0 || !c.sectors.empty()) && c.lapStart != 0)
        {
            c.time = p.time;
            const unsigned index = x ? x - 1 : c.timeline % 100;
            if (c.lastTimelinePassing != 0 && c.lastTimelinePassing < p.time)
            {
                const uint64_t sector = p.time - c.lastTimelinePassing;
                Slot(c.sectors, index) = sector;
                uint64_t& runBest = Slot(m_bestSectors, index);
                if (runBest == 0 || sector < runBest)
                    runBest = sector;
                UpdateBest(sector, c.lap, Slot(r.lists.bestsectorlap, index), Slot(c.bestsectors, index),
                           Slot(c.secondbestsectors, index));
                if (x == 0)
                {
                    uint64_t sum = 0;
                    for (uint64_t s : c.bestsectors)
                        sum += s;
                    c.theoreticalbest = sum;
                }
            }
            sort = true;
            c.lastTimelinePassing = p.time;
            c.timeline = c.lap * 100 + x;
        }
        if (c.flag == 121 || c.flag == 123)
            c.flag = 0;
        if (x == 0)
        {
            if (c.lap == 0)
                c.startReference = m_startTime;
            if (c.lapStart != 0)
            {
                const uint64_t t = p.time - c.lapStart;
                c.laptime = t;
                r.lists.laptimes.push_back(t);
                c.lap += 1;
                if (m_bestLap == 0 || t < m_bestLap)
                    m_bestLap = t;
                unsigned bestLap = c.bestlap;
                UpdateBest(t, c.lap, bestLap, c.bestlaptime, c.secondbestlaptime);
                c.bestlap = bestLap;
                r.lists.leaderLap.push_back(m_order[0]->core.lap);
                c.speed = m_metres / double(t) * 3600.0;
                c.tspeed = std::max(c.tspeed, c.speed);
            }
            c.time = p.time;
            c.lastTimelinePassing = p.time;
            c.lapStart = p.time;
            c.timeline = c.lap * 100;
            sort = true;
        }
        c.passingTimes.Slot(c.lap, x) = p.time;
        c.location = x;
        c.timestamp = stamp;

        PlainRecord result = r;
        if (sort)
            Standings();
        // The lap log's entry leaves the passing times out, as the engine's snapshot does.
        PlainPassingTable times = std::move(c.passingTimes);
        c.passingTimes = PlainPassingTable();
        m_lapLog.push_back(c);
        c.passingTimes = std::move(times);
        return result;
    }

private:
    template <class T> static T& Slot(std::vector<T>& list, size_t index)
    {
        if (list.size() <= index)
            list.resize(index + 1);
        return list[index];
    }

    template <class L>
    static void UpdateBest(uint64_t time, unsigned lap, L& bestLap, uint64_t& best, uint64_t& second)
    {
        if (best != 0 && time >= best)
        {
            if (second == 0 || time < second)
                second = time;
            return;
        }
        if (second == 0 || best < second)
            second = best;
        best = time;
        bestLap = lap;
    }

    PlainRecord& Find(const PlainPassing& p)
    {
        auto found = m_byTransponder.find(p.transponder);
        if (found != m_byTransponder.end())
            return *found->second;
        m_records.push_back(std::make_unique<PlainRecord>());
        PlainRecord& r = *m_records.back();
        unsigned maxGrid = 0;
        for (const PlainRecord* other : m_order)
            maxGrid = std::max(maxGrid, other->core.grid);
        r.core.competitor = p.competitor;
        r.core.ruid = unsigned(m_records.size());
        r.core.grid = maxGrid + 1;
        r.core.flag = 121;
        r.core.startReference = p.time;
        m_byTransponder[p.transponder] = &r;
        m_order.push_back(&r);
        return r;
    }

    static uint64_t TotalTime(const PlainRecordCore& c) { return c.time - c.startReference; }

    static bool Before(const PlainRecord* a, const PlainRecord* b)
    {
        const PlainRecordCore& x = a->core;
        const PlainRecordCore& y = b->core;
        if (x.timeline != y.timeline)
            return x.timeline > y.timeline;
        if (!x.time || !y.time)
        {
            if (x.time != 0 || y.time != 0)
                return x.time != 0;
            return x.grid < y.grid;
        }
        return TotalTime(x) < TotalTime(y);
    }

    static unsigned Average(const std::vector<uint64_t>& laps)
    {
        if (laps.empty())
            return 0;
        double mean = 0;
        for (uint64_t t : laps)
            mean += double(t);
        mean /= double(laps.size());
        uint64_t sum = 0;
        unsigned n = 0;
        for (uint64_t t : laps)
            if (t != 0 && double(t) <= 1.5 * mean)
            {
                sum += t;
                ++n;
            }
        return n ? unsigned(sum / n) : 0;
    }

    static bool TimeAt(const PlainRecordCore& c, unsigned lap, unsigned t, int64_t& at)
    {
        const uint64_t passing = c.passingTimes.At(lap, t);
        if (passing == 0)
            return false;
        at = int64_t(passing - c.startReference);
        return true;
    }

    static unsigned Distance(const PlainRecordCore& c, const PlainRecordCore& other)
    {
        if (other.lap != c.lap)
            return 0;
        int64_t own = 0, theirs = 0;
        const unsigned t = c.timeline % 100;
        if (!TimeAt(c, c.lap, t, own) || !TimeAt(other, c.lap, t, theirs) || own <= theirs)
            return 0;
        return unsigned(own - theirs);
    }

    void Standings()
    {
        unsigned mostLaps = 0;
        for (PlainRecord* r : m_order)
        {
            mostLaps = std::max(mostLaps, r->core.lap);
            if (r->core.location == 0 && r->lists.averagedLaps != r->lists.laptimes.size())
            {
                r->core.average = Average(r->lists.laptimes);
                r->lists.averagedLaps = r->lists.laptimes.size();
            }
        }
        std::stable_sort(m_order.begin(), m_order.end(), Before);
        const PlainRecordCore& leader = m_order[0]->core;
        for (size_t i = 0; i < m_order.size(); ++i)
        {
            PlainRecord& r = *m_order[i];
            Slot(r.lists.positions, mostLaps) = unsigned(i + 1);
            if (i == 0)
            {
                r.core.diff = r.core.gap = 0;
            }
            else if (r.core.timeline != 0)
            {
                r.core.diff = Distance(r.core, leader);
                r.core.gap = Distance(r.core, m_order[i - 1]->core);
            }
            if (r.core.pos != i + 1)
            {
                r.core.pos = unsigned(i + 1);
                r.core.timestamp = m_raceTime + 1;
            }
        }
    }

    uint64_t m_startTime;
    uint64_t m_minLapMs;
    double m_metres;
    uint64_t m_raceTime = 0;
    uint64_t m_bestLap = 0;
    std::vector<uint64_t> m_bestSectors;
    std::vector<std::unique_ptr<PlainRecord>> m_records;
    std::vector<PlainRecord*> m_order; // standings
    std::unordered_map<uint64_t, PlainRecord*> m_byTransponder;
    std::vector<PlainRecordCore> m_lapLog;
};
