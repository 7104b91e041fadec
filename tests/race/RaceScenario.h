#pragma once

// Runs a race written as a table of events at absolute times through a race state with a
// manual clock, as the event pump does: the clock step, then the event. Also holds a small
// model of the total-time ranking, computed from the table's own expectations and never
// from the engine, against which the engine's standings are checked.

#include <algorithm>
#include <string>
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

const int Tick = -1; // a row without event: only the clock step runs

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
};

// ---- The model ----

struct SModelKart {
    int kart = 0;
    unsigned int laps = 0;
    std::vector<unsigned long long> lapTimes;
    unsigned long long firstCrossing = 0; // the passing that starts lap 1
    unsigned long long lastCrossing = 0;  // the last passing that starts or ends a lap
    unsigned int penaltySeconds = 0;
};

// Laps, lap times and crossings of every kart as the table expects them.
inline std::vector<SModelKart> Expected(const std::vector<SRow>& rows, size_t karts)
{
    std::vector<SModelKart> model(karts);
    for (size_t k = 0; k < karts; ++k)
        model[k].kart = static_cast<int>(k);
    for (const SRow& row : rows) {
        if (row.kart < 0)
            continue;
        SModelKart& kart = model[static_cast<size_t>(row.kart)];
        const unsigned long long at = T0 + static_cast<unsigned long long>(row.at);
        if (row.type == CEvent::Passing && row.timeline == 0 && row.location == 7) {
            if (row.expect == StartsLap) {
                if (kart.firstCrossing == 0)
                    kart.firstCrossing = at;
                kart.lastCrossing = at;
            } else if (row.expect == CountsLap) {
                kart.lapTimes.push_back(at - kart.lastCrossing);
                kart.laps += 1;
                kart.lastCrossing = at;
            }
        }
        if (row.type == CEvent::TimePenalty)
            kart.penaltySeconds += static_cast<unsigned int>(row.value);
        if (row.type >= CEvent::Penalty3Sec && row.type <= CEvent::Penalty30Sec) {
            const unsigned int seconds[] = {3, 5, 10, 30};
            kart.penaltySeconds += seconds[row.type - CEvent::Penalty3Sec];
        }
    }
    return model;
}

// Total time: more laps first, then the earlier total (last crossing from the start
// reference, plus penalties when they count).
struct SStanding {
    int kart;
    unsigned int position;
    unsigned long long total;
    unsigned int diff;
    unsigned int gap;
};

inline std::vector<SStanding> RankByTotalTime(const std::vector<SModelKart>& model,
                                              const std::vector<unsigned long long>& startReference,
                                              bool withPenalties)
{
    std::vector<SStanding> standings;
    for (const SModelKart& kart : model) {
        unsigned long long total = kart.lastCrossing - startReference[static_cast<size_t>(kart.kart)];
        if (withPenalties)
            total += kart.penaltySeconds * 1000ULL;
        standings.push_back(SStanding{kart.kart, 0, total, 0, 0});
    }
    std::vector<unsigned int> laps;
    for (const SModelKart& kart : model)
        laps.push_back(kart.laps);
    std::stable_sort(standings.begin(), standings.end(), [&](const SStanding& a, const SStanding& b) {
        const unsigned int la = laps[static_cast<size_t>(a.kart)];
        const unsigned int lb = laps[static_cast<size_t>(b.kart)];
        return la != lb ? la > lb : a.total < b.total;
    });
    for (size_t i = 0; i < standings.size(); ++i) {
        SStanding& s = standings[i];
        s.position = static_cast<unsigned int>(i + 1);
        if (i == 0)
            continue;
        const unsigned int own = laps[static_cast<size_t>(s.kart)];
        const SStanding& leader = standings[0];
        const SStanding& ahead = standings[i - 1];
        if (own == laps[static_cast<size_t>(leader.kart)])
            s.diff = static_cast<unsigned int>(s.total - leader.total);
        if (own == laps[static_cast<size_t>(ahead.kart)])
            s.gap = static_cast<unsigned int>(s.total - ahead.total);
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
