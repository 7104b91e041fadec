// The plain engine that the engine's benchmarks run beside holds to the race engine field for
// field over whole simulated runs: every passing's result, the lap log and the standings.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"

#include "bench/race/RaceRun.h"

namespace
{

// Collects the first differences of one comparison, named by the field.
class CDiff
{
public:
    // Compares with == and notes a difference instead of failing at once, so the single assertion
    // after a comparison shows the differing fields together. Equal values add nothing, and an
    // empty text means a match. A and B may be different types as long as == and << work for them.
    template <class A, class B> void Field(const char* name, const A& ours, const B& plain)
    {
        if (ours == plain)
            return;
        std::ostringstream line;
        line << name << ": engine " << ours << ", plain " << plain << "; ";
        m_text += line.str();
    }
    // A difference in length gets its own entry; the loop then covers the common part and stays
    // within both lists. Elements are compared before Field is called, so the indexed name is
    // built just for those that differ.
    template <class E, class P> void List(const char* name, const CArray<E>& ours, const std::vector<P>& plain)
    {
        Field((std::string(name) + " count").c_str(), ours.count, plain.size());
        for (unsigned int i = 0; i < ours.count && i < plain.size(); ++i)
            if (!(ours.data[i] == plain[i]))
                Field((std::string(name) + "[" + std::to_string(i) + "]").c_str(), ours.data[i], plain[i]);
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Covers the fields that a lap log entry and a full record are both checked for; CompareRecord
// adds the lists that belong to full records.
void CompareCore(CDiff& diff, const CLapRecord& r, const PlainRecordCore& c)
{
    diff.Field("datasource", r.competitor.datasource, static_cast<unsigned int>(c.competitor.datasource));
    // s_texts holds pointers to the competitor's text members, so the plain side must keep its
    // texts in the same order. The texts share one name in the output: the printed values tell
    // which one is off.
    for (unsigned int i = 0; i < CDriver::TextCount; ++i)
        diff.Field("competitor text", std::string((r.competitor.*CDriver::s_texts[i]).c_str()), c.competitor.texts[i]);
    diff.Field("ruid", r.ruid, c.ruid);
    diff.Field("pos", r.pos, c.pos);
    diff.Field("grid", r.grid, c.grid);
    diff.Field("lap", r.lap, c.lap);
    diff.Field("timepenalty", r.timepenalty, c.timepenalty);
    diff.Field("timeline", r.timeline, c.timeline);
    diff.Field("bestlap", r.bestlap, c.bestlap);
    diff.Field("location", r.location, c.location);
    diff.Field("diff", r.diff, c.diff);
    diff.Field("gap", r.gap, c.gap);
    diff.Field("average", r.average, c.average);
    diff.Field("flag", r.flag, c.flag);
    diff.Field("onTrack", r.onTrack, c.onTrack);
    diff.Field("inPit", r.inPit, c.inPit);
    diff.Field("timestamp", r.timestamp, c.timestamp);
    diff.Field("lapStart", r.lapStart, c.lapStart);
    diff.Field("lastTimelinePassing", r.lastTimelinePassing, c.lastTimelinePassing);
    diff.Field("time", r.time, c.time);
    diff.Field("startReference", r.startReference, c.startReference);
    diff.Field("laptime", r.laptime, c.laptime);
    diff.Field("bestlaptime", r.bestlaptime, c.bestlaptime);
    diff.Field("secondbestlaptime", r.secondbestlaptime, c.secondbestlaptime);
    diff.Field("theoreticalbest", r.theoreticalbest, c.theoreticalbest);
    diff.Field("speed", r.speed, c.speed);
    diff.Field("tspeed", r.tspeed, c.tspeed);
    diff.List("sectors", r.sectors, c.sectors);
    diff.List("bestsectors", r.bestsectors, c.bestsectors);
    diff.List("secondbestsectors", r.secondbestsectors, c.secondbestsectors);
    // The engine's laps list only the timelines written (a lap passed over holds one 0); the
    // table's rows are as wide as the widest: both read 0 where no passing was seen.
    const CPassingTimes& times = r.passingTimes;
    diff.Field("passing time laps", static_cast<size_t>(times.count), c.passingTimes.Laps());
    for (unsigned int lap = 0; lap < times.count; ++lap)
    {
        const CArray<unsigned long long>& own = times[lap];
        // Takes the wider of the two, so that a time present on just one side is caught. If the
        // engine's lap lists 1 time and the table is 4 wide, slots 1 to 3 count as 0 for the
        // engine and must be 0 in the table.
        const size_t width = std::max(static_cast<size_t>(own.count), c.passingTimes.Width());
        for (size_t t = 0; t < width; ++t)
        {
            const unsigned long long ours = t < own.count ? own.data[t] : 0ULL;
            if (ours != c.passingTimes.At(lap, t))
                diff.Field(("passing time " + std::to_string(lap) + "/" + std::to_string(t)).c_str(), ours,
                           c.passingTimes.At(lap, t));
        }
    }
}

void CompareRecord(CDiff& diff, const CLapRecord& r, const PlainRecord& p)
{
    CompareCore(diff, r, p.core);
    diff.List("positions", r.positions, p.lists.positions);
    diff.List("bestsectorlap", r.bestsectorlap, p.lists.bestsectorlap);
    diff.List("leaderLap", r.leaderLap, p.lists.leaderLap);
    diff.List("laptimes", r.laptimes, p.lists.laptimes);
}

struct SRunCase
{
    unsigned int karts;
    unsigned int laps;
    unsigned int timelines;
};

TEST(PlainEngine, MatchesTheEngineFieldForFieldOverWholeRuns)
{
    // A lone kart with no rivals, then a small and a large field, both with one timeline and with
    // four.
    const SRunCase cases[] = {{1, 5, 1}, {12, 50, 1}, {12, 50, 4}, {100, 15, 1}, {100, 8, 4}};
    for (const SRunCase& run : cases)
    {
        SCOPED_TRACE(std::to_string(run.karts) + " karts, " + std::to_string(run.laps) + " laps, " +
                     std::to_string(run.timelines) + " timelines");
        const std::vector<CEvent> events = race_run::Race(run.karts, run.laps, run.timelines);
        const std::vector<PlainPassing> passings = race_run::PlainRace(events);
        // The loop below relies on this offset when it pairs passings[i] with events[i + 1]: five
        // passings need six events.
        ASSERT_EQ(events.size(), passings.size() + 1); // the run's start first

        CManualRaceClock clock(race_run::T0);
        CEvents queue(16);
        CRaceState state(&queue);
        race_run::Prepare(state, clock);
        PlainEngine plain = race_run::PlainFor();
        // The clock moves before the event is handed over, so that the state's own time agrees
        // with the event. The start goes to the engine alone, as the plain engine is fed just
        // passings.
        clock.Set(events[0].time);
        state.handleEvent(events[0]);
        for (size_t i = 0; i < passings.size(); ++i)
        {
            clock.Set(events[i + 1].time);
            const CLapRecord ours = state.handleEvent(events[i + 1]);
            const PlainRecord theirs = plain.Passing(passings[i]);
            CDiff diff;
            CompareRecord(diff, ours, theirs);
            // Stops at the first passing that differs, since later results build on the records it
            // leaves behind.
            ASSERT_EQ("", diff.Text()) << "result of passing " << i;
        }

        CArray<CLapRecord> log;
        // The sizes must agree before the loop, which indexes the plain log by the engine's
        // entries.
        ASSERT_EQ(plain.LapLog().size(), state.GetLapLog(0, log));
        for (unsigned int i = 0; i < log.count; ++i)
        {
            CDiff diff;
            CompareCore(diff, log.data[i], plain.LapLog()[i]);
            ASSERT_EQ("", diff.Text()) << "lap log entry " << i;
        }

        ASSERT_EQ(plain.Count(), static_cast<size_t>(state.GetLapRecordCount()));
        for (unsigned int i = 0; i < state.GetLapRecordCount(); ++i)
        {
            CLapRecord record;
            ASSERT_TRUE(state.GetLapRecord(i, record));
            CDiff diff;
            // Both sides are read by the same index, so a record out of order shows up as
            // differing fields.
            CompareRecord(diff, record, plain.Standing(i));
            ASSERT_EQ("", diff.Text()) << "standing " << i;
        }
    }
}

} // namespace
