// The lap log dialog on a two-hour run (40 karts, 30 s laps, the line and two intermediate
// timelines: about 29,000 lap-log entries, 720 chart columns): its first update, a later
// one-second tick, and reading the same entries with GetLapLog alone.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CString.h"
#include "common/database/CRow.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "timing/dialogs/CLapLogDialog.h"

#include <benchmark/benchmark.h>

#include <QTableWidget>
#include <QTimer>

#include <memory>
#include <vector>

namespace
{

const unsigned long long kT0 = 1700000000000ULL;
const unsigned kKarts = 40;
const unsigned kTimelines = 3;
const unsigned long long kLapMs = 30000;
const unsigned long long kRunMs = 2 * 3600 * 1000ULL;

// The run's passings in time order: kart k crosses timeline t of lap l at
// start + k * 200 ms + l * 30 s + t * 10 s.
std::vector<CEvent> Passings()
{
    std::vector<CEvent> events;
    for (unsigned long long at = 0; at + kKarts * 200 < kRunMs; at += kLapMs / kTimelines)
        for (unsigned k = 0; k < kKarts; ++k)
        {
            CEvent event(CEvent::Passing, kT0 + 5000 + at + k * 200ULL, 0);
            event.passing.transponder = 1000 + k;
            event.decoderInfo.location = 7;
            event.decoderInfo.timeline = unsigned((at / (kLapMs / kTimelines)) % kTimelines);
            event.competitor.datasource = 1;
            event.competitor.uid = CString::fromUInt(k + 1);
            event.competitor.number = event.competitor.uid;
            event.competitor.surname = CString("Driver");
            events.push_back(event);
        }
    return events;
}

CRow Columns()
{
    CRow columns;
    const char* names[] = {"pos", "number", "firstname", "surname", "lap", "laptime", "bestlaptime", "time"};
    for (const char* name : names)
        columns.Append(CString(name), CString(name), CVariant::string);
    return columns;
}

class CLapLogBench
{
public:
    // The run fed up to all passings but the last tail ones.
    explicit CLapLogBench(size_t tail) : events(Passings())
    {
        BenchApp();
        BenchHome("/tmp/lw_laplogbench_XXXXXX");
        clock.Set(kT0);
        state.SetClock(&clock);
        Feed(CEvent(CEvent::RunStart, kT0 + 1000, 0));
        while (next + tail < events.size())
            Feed(events[next++]);
    }
    void Feed(const CEvent& event)
    {
        clock.Set(event.time);
        state.PauseCheck();
        state.handleEvent(event);
    }
    // One second of the run.
    void FeedSecond()
    {
        const unsigned long long until = next < events.size() ? events[next].time + 1000 : 0;
        while (next < events.size() && events[next].time < until)
            Feed(events[next++]);
    }

    std::vector<CEvent> events;
    size_t next = 0;
    CManualRaceClock clock;
    CRaceState state;
};

void BM_LapLogFirstUpdate(benchmark::State& st)
{
    CLapLogBench bench(0);
    for (auto _ : st)
    {
        CLapLogDialog dialog(&bench.state, nullptr, Columns(), nullptr);
        dialog.timer().stop();
        benchmark::DoNotOptimize(dialog.chart());
        st.PauseTiming();
        st.counters["columns"] = double(dialog.chart()->columnCount());
        st.ResumeTiming();
    }
    st.counters["entries"] = double(bench.state.lapLog.Count());
}
BENCHMARK(BM_LapLogFirstUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LapLogTick(benchmark::State& st)
{
    CLapLogBench bench(2000);
    CLapLogDialog dialog(&bench.state, nullptr, Columns(), nullptr);
    dialog.timer().stop();
    for (auto _ : st)
    {
        st.PauseTiming();
        bench.FeedSecond();
        st.ResumeTiming();
        dialog.update();
    }
    st.counters["entries"] = double(bench.state.lapLog.Count());
    st.counters["columns"] = double(dialog.chart()->columnCount());
}
BENCHMARK(BM_LapLogTick)->Unit(benchmark::kMillisecond)->Iterations(100);

// The reference: the entries alone, all of them and the last second's.
void BM_GetLapLogAll(benchmark::State& st)
{
    CLapLogBench bench(0);
    for (auto _ : st)
    {
        CArray<CLapRecord> out;
        benchmark::DoNotOptimize(bench.state.GetLapLog(0, out));
    }
    st.counters["entries"] = double(bench.state.lapLog.Count());
}
BENCHMARK(BM_GetLapLogAll)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GetLapLogLastSecond(benchmark::State& st)
{
    CLapLogBench bench(0);
    const unsigned from = bench.state.lapLog.Count() - 8;
    for (auto _ : st)
    {
        CArray<CLapRecord> out;
        benchmark::DoNotOptimize(bench.state.GetLapLog(from, out));
    }
}
BENCHMARK(BM_GetLapLogLastSecond)->Unit(benchmark::kMicrosecond);

} // namespace
