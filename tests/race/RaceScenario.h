#pragma once

// Runs a race written as a table of events at absolute times through a race state with a
// manual clock, as the event pump does: the clock step, then the event. Also holds a small
// model of the total-time ranking, computed from the table's own expectations and never
// from the engine, against which the engine's standings are checked.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

namespace scenario {

const unsigned long long T0 = 1700000000000ULL; // the table's zero, epoch ms

struct SKart {
    const char* number;
    unsigned long long transponder;
    const char* surname;
};

inline CDriver Competitor(const SKart& kart)
{
    CDriver driver;
    driver.datasource = 1;
    driver.uid = kart.number;
    driver.number = kart.number;
    driver.transponder_1 = CString::fromUInt64(kart.transponder);
    driver.firstname = "Test";
    driver.surname = kart.surname;
    return driver;
}

// What the table says a passing does; the model reads only this.
enum Expect { NoLap, StartsLap, CountsLap, Refused };

const int Tick = -1; // a row without event: only the clock steps run

struct SRow {
    long long at;         // ms after T0
    int type;             // CEvent::Type, or Tick
    int kart;             // index into the kart table, -1 for none
    Expect expect;        // for passings
    unsigned int timeline;
    unsigned int location;
    unsigned int post;          // flag post
    unsigned long long value;   // seconds, laps, ...
};

inline SRow Pass(long long at, int kart, Expect expect, unsigned int timeline = 0)
{
    return SRow{at, CEvent::Passing, kart, expect, timeline, 7, 0, 0};
}
inline SRow PitIn(long long at, int kart)
{
    return SRow{at, CEvent::Passing, kart, NoLap, 0, 4, 0, 0};
}
inline SRow PitOut(long long at, int kart)
{
    return SRow{at, CEvent::Passing, kart, NoLap, 0, 5, 0, 0};
}
inline SRow Command(long long at, int type)
{
    return SRow{at, type, -1, NoLap, 0, 0, 0, 0};
}
inline SRow Flag(long long at, int type, unsigned int post)
{
    return SRow{at, type, -1, NoLap, 0, 0, post, 0};
}
// A penalty, flag or correction for one competitor, named by number.
inline SRow ForKart(long long at, int type, int kart, unsigned long long value = 0)
{
    return SRow{at, type, kart, NoLap, 0, 0, 0, value};
}
inline SRow ClockTick(long long at)
{
    return SRow{at, Tick, -1, NoLap, 0, 0, 0, 0};
}

class CRun {
public:
    explicit CRun(const std::vector<SKart>& karts) : karts(karts), queue(64), state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
    }

    CEvent Build(const SRow& row) const
    {
        CEvent event(static_cast<CEvent::Type>(row.type), T0 + row.at, row.value);
        event.flagPost = static_cast<unsigned char>(row.post);
        if (row.type == CEvent::Passing || row.type == CEvent::Ignored) {
            const SKart& kart = karts[static_cast<size_t>(row.kart)];
            event.passing.transponder = kart.transponder;
            event.competitor = Competitor(kart);
            event.decoderInfo.location = row.location;
            event.decoderInfo.timeline = row.timeline;
        } else if (row.kart >= 0) {
            event.competitorNumber = karts[static_cast<size_t>(row.kart)].number;
        }
        return event;
    }

    // Runs the rows with at <= until, from where the last call stopped, in table order.
    void RunTo(const std::vector<SRow>& rows, long long until)
    {
        while (next < rows.size() && rows[next].at <= until)
            Step(rows[next++]);
    }
    void RunAll(const std::vector<SRow>& rows) { RunTo(rows, 1LL << 60); }

    void Step(const SRow& row)
    {
        if (T0 + row.at > clock.NowMs())
            clock.Set(T0 + row.at);
        state.PauseCheck();
        if (row.type != Tick)
            lastResult = state.handleEvent(Build(row));
        else
            state.CheckMoveToPit(); // the one-second clock
    }

    // The record of a kart, found by its number.
    CLapRecord Record(int kart)
    {
        CLapRecord record;
        record.competitor.number = karts[static_cast<size_t>(kart)].number;
        state.FindCompetitorNo(record);
        return record;
    }

    // The end-of-run commands waiting in the queue (popped).
    std::vector<CEvent> EndOfRunCommands()
    {
        std::vector<CEvent> commands;
        CEvent event;
        while (queue.Pop(event))
            if (event.type == CEvent::RemoteCommand && event.value == CRaceState::EndOfRunCommand)
                commands.push_back(event);
        return commands;
    }

    std::vector<SKart> karts;
    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
    CLapRecord lastResult;
    size_t next = 0;
    bool sorted = false; // a passing has sorted the standings
};

// ---- The model ----

struct SModelKart {
    int kart = 0;
    unsigned int grid = 0; // order of the kart's first passing
    unsigned int laps = 0;
    std::vector<unsigned long long> lapTimes;
    unsigned long long firstCrossing = 0; // the passing that starts lap 1
    unsigned long long lastCrossing = 0;  // the last passing that starts or ends a lap
    unsigned long long lastTimed = 0;     // the last timed passing, intermediate ones too
    unsigned int progress = 0;            // laps x 100 + timeline of the last timed passing
    std::map<std::pair<unsigned int, unsigned int>, unsigned long long> crossings; // [lap, timeline]
    unsigned int penaltySeconds = 0;
    unsigned int gridPenalty = 0;
    bool blackFlag = false;
};

// Laps, lap times and crossings of every kart as the table expects them. With
// lapsFromStart the run's start begins every kart's first lap (the off-area lap start).
inline std::vector<SModelKart> Expected(const std::vector<SRow>& rows, size_t karts,
                                        bool lapsFromStart = false)
{
    std::vector<SModelKart> model(karts);
    for (size_t k = 0; k < karts; ++k)
        model[k].kart = static_cast<int>(k);
    unsigned int grids = 0;
    unsigned long long startedAt = 0;
    for (const SRow& row : rows) {
        const unsigned long long at = T0 + static_cast<unsigned long long>(row.at);
        if (row.type == CEvent::RunStart)
            startedAt = at;
        if (row.kart < 0)
            continue;
        SModelKart& kart = model[static_cast<size_t>(row.kart)];
        const bool passing = row.type == CEvent::Passing || row.type == CEvent::Ignored;
        if (passing && kart.grid == 0)
            kart.grid = ++grids;
        if (passing && row.location == 7 && row.expect != Refused) {
            if (row.timeline == 0 && row.expect == StartsLap) {
                if (kart.firstCrossing == 0)
                    kart.firstCrossing = at;
                kart.lastCrossing = at;
                kart.progress = kart.laps * 100;
                kart.crossings[{kart.laps, 0}] = at;
                kart.lastTimed = at;
            } else if (row.timeline == 0 && row.expect == CountsLap) {
                if (kart.lastCrossing == 0 && lapsFromStart)
                    kart.firstCrossing = kart.lastCrossing = startedAt;
                kart.lapTimes.push_back(at - kart.lastCrossing);
                kart.laps += 1;
                kart.lastCrossing = at;
                kart.progress = kart.laps * 100;
                kart.crossings[{kart.laps, 0}] = at;
                kart.lastTimed = at;
            } else if (row.timeline >= 1 && row.timeline <= 99 && kart.lastCrossing != 0) {
                kart.progress = kart.laps * 100 + row.timeline;
                kart.crossings[{kart.laps, row.timeline}] = at;
                kart.lastTimed = at;
            }
        }
        if (row.type == CEvent::TimePenalty)
            kart.penaltySeconds += static_cast<unsigned int>(row.value);
        if (row.type >= CEvent::Penalty3Sec && row.type <= CEvent::Penalty30Sec) {
            const unsigned int seconds[] = {3, 5, 10, 30};
            kart.penaltySeconds += seconds[row.type - CEvent::Penalty3Sec];
        }
        if (row.type == CEvent::PositionPenalty)
            kart.gridPenalty += static_cast<unsigned int>(row.value);
        if (row.type == CEvent::FlagBlack || row.type == CEvent::FlagBlackRemovable)
            kart.blackFlag = true;
    }
    return model;
}

struct SStanding {
    int kart;
    unsigned int position;
    unsigned long long total;
    unsigned int diff;
    unsigned int gap;
};

// Positions once the grid penalties have moved each penalised kart its places further
// back (at most to the end), walking from the front; distances stay those of the ranking.
inline void MoveByGridPenalties(const std::vector<SModelKart>& model, std::vector<SStanding>& standings)
{
    std::vector<int> moved;
    size_t i = 0;
    while (i < standings.size()) {
        const int kart = standings[i].kart;
        const unsigned int places = model[static_cast<size_t>(kart)].gridPenalty;
        if (places == 0 || std::find(moved.begin(), moved.end(), kart) != moved.end()) {
            ++i;
            continue;
        }
        moved.push_back(kart);
        const size_t to = std::min(i + places, standings.size() - 1);
        const SStanding taken = standings[i];
        standings.erase(standings.begin() + static_cast<long>(i));
        standings.insert(standings.begin() + static_cast<long>(to), taken);
    }
    for (size_t k = 0; k < standings.size(); ++k)
        standings[k].position = static_cast<unsigned int>(k + 1);
}

// Total time: black flags last; then more progress (laps, then the timeline reached)
// first; then the earlier total (last timed passing from the start reference, plus
// penalties when they count); karts not yet timed by their grid. A kart behind on the same
// lap is as far behind as it was at the timeline it last crossed. With penalties, grid
// penalties move karts back.
inline std::vector<SStanding> RankByTotalTime(const std::vector<SModelKart>& model,
                                              const std::vector<unsigned long long>& startReference,
                                              bool withPenalties)
{
    auto totalAt = [&](const SModelKart& kart, unsigned int lap, unsigned int timeline, long long& total) {
        const auto found = kart.crossings.find({lap, timeline});
        if (found == kart.crossings.end())
            return false;
        total = static_cast<long long>(found->second) -
                static_cast<long long>(startReference[static_cast<size_t>(kart.kart)]);
        if (withPenalties)
            total += kart.penaltySeconds * 1000LL;
        return true;
    };
    std::vector<SStanding> standings;
    for (const SModelKart& kart : model) {
        if (kart.grid == 0)
            continue; // not seen yet: no record
        unsigned long long total = 0;
        if (kart.lastTimed != 0) {
            total = kart.lastTimed - startReference[static_cast<size_t>(kart.kart)];
            if (withPenalties)
                total += kart.penaltySeconds * 1000ULL;
        }
        standings.push_back(SStanding{kart.kart, 0, total, 0, 0});
    }
    std::stable_sort(standings.begin(), standings.end(), [&](const SStanding& x, const SStanding& y) {
        const SModelKart& a = model[static_cast<size_t>(x.kart)];
        const SModelKart& b = model[static_cast<size_t>(y.kart)];
        if (a.blackFlag != b.blackFlag)
            return b.blackFlag;
        if (a.progress != b.progress)
            return a.progress > b.progress;
        if ((a.lastTimed != 0) != (b.lastTimed != 0))
            return a.lastTimed != 0;
        if (a.lastTimed == 0)
            return a.grid < b.grid;
        return x.total < y.total;
    });
    for (size_t i = 1; i < standings.size(); ++i) {
        SStanding& s = standings[i];
        const SModelKart& own = model[static_cast<size_t>(s.kart)];
        if (own.progress == 0)
            continue;
        const unsigned int lap = own.progress / 100;
        const unsigned int timeline = own.progress % 100;
        auto distance = [&](const SStanding& other) -> unsigned int {
            const SModelKart& them = model[static_cast<size_t>(other.kart)];
            long long mine = 0;
            long long theirs = 0;
            if (them.laps != own.laps || !totalAt(own, lap, timeline, mine) ||
                !totalAt(them, lap, timeline, theirs) || mine <= theirs)
                return 0;
            return static_cast<unsigned int>(mine - theirs);
        };
        s.diff = distance(standings[0]);
        s.gap = distance(standings[i - 1]);
    }
    for (size_t i = 0; i < standings.size(); ++i)
        standings[i].position = static_cast<unsigned int>(i + 1);
    if (withPenalties)
        MoveByGridPenalties(model, standings);
    return standings;
}

// The best and second-best lap of a kart's laps, plus its time penalty when the run's stop
// has put it in; 0 for none.
inline std::pair<unsigned long long, unsigned long long> Bests(const SModelKart& kart, bool withPenalty)
{
    std::vector<unsigned long long> sorted = kart.lapTimes;
    std::sort(sorted.begin(), sorted.end());
    const unsigned long long extra = withPenalty ? kart.penaltySeconds * 1000ULL : 0;
    const unsigned long long best = sorted.size() > 0 ? sorted[0] + extra : 0;
    const unsigned long long second = sorted.size() > 1 ? sorted[1] + extra : 0;
    return {best, second};
}

// Best lap: black flags last; then the faster best lap, equal ones by the second best
// (none counts as the fastest); karts without a lap by their grid. Distances are the
// best laps' differences. stopped: the stop has put the time penalties into the bests.
inline std::vector<SStanding> RankByBestLap(const std::vector<SModelKart>& model, bool stopped)
{
    std::vector<SStanding> standings;
    for (const SModelKart& kart : model)
        if (kart.grid != 0)
            standings.push_back(SStanding{kart.kart, 0, Bests(kart, stopped).first, 0, 0});
    std::stable_sort(standings.begin(), standings.end(), [&](const SStanding& x, const SStanding& y) {
        const SModelKart& a = model[static_cast<size_t>(x.kart)];
        const SModelKart& b = model[static_cast<size_t>(y.kart)];
        if (a.blackFlag != b.blackFlag)
            return b.blackFlag;
        const auto ba = Bests(a, stopped);
        const auto bb = Bests(b, stopped);
        if ((ba.first != 0) != (bb.first != 0))
            return ba.first != 0;
        if (ba.first == 0)
            return a.grid < b.grid;
        if (ba.first != bb.first)
            return ba.first < bb.first;
        return ba.second < bb.second;
    });
    for (size_t i = 0; i < standings.size(); ++i) {
        SStanding& s = standings[i];
        s.position = static_cast<unsigned int>(i + 1);
        if (i == 0 || model[static_cast<size_t>(s.kart)].progress == 0)
            continue;
        const unsigned long long leader = standings[0].total;
        const unsigned long long ahead = standings[i - 1].total;
        if (s.total > leader) {
            s.diff = static_cast<unsigned int>(s.total - leader);
            s.gap = s.total > ahead ? static_cast<unsigned int>(s.total - ahead) : 0;
        }
    }
    return standings;
}

inline std::vector<unsigned long long> Sorted(std::vector<unsigned long long> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

inline std::vector<unsigned long long> ToVector(const CArray<unsigned long long>& array)
{
    return std::vector<unsigned long long>(array.data, array.data + array.count);
}

} // namespace scenario
