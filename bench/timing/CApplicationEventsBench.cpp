// The main window's 100 ms event pump: one call with 200 passings waiting in a running run, with
// 1,000 competitors and 1,000 transponders in the tables and the event log in a real file, and an
// idle call. CPU time is the pump's own work; the wall time adds the wait for the log's commit
// (SQLite's full sync). Percentiles over single calls. Offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "timing/dialogs/CLogView.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

const unsigned long long kT0 = 1714816800000ull;
const unsigned kRows = 1000;

std::string Home()
{
    static std::string home;
    if (home.empty())
    {
        char pattern[] = "/tmp/lw_pump_bench_XXXXXX";
        home = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("LAPWRIGHT_LOCK_DIR", home.c_str(), 1);
        SetAppFolders(CString(home.c_str()), CString("lapwright/"));
    }
    return home;
}

// The participant rows written in one transaction by the sqlite3 CLI, behind the window's back.
void FillTables(const std::string& home)
{
    const std::string sql = home + "/fill.sql";
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < kRows; ++i)
            out << "INSERT INTO competitors (firstname, surname, number, transponder_1, racinggroup) VALUES "
                   "('First"
                << i << "', 'Surname" << i << "', '" << i + 1 << "', '" << 100000 + i << "', 'Group "
                << i % 10 << "');\n";
        out << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < kRows; ++i)
            out << "INSERT INTO transponders (transponder_1, shortnumber, description) VALUES ('"
                << 200000 + i << "', '" << i % 100 << "', 'Transponder " << i << "');\n";
        out << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + home + "/lapwright/rental/Rental' < '" + sql + "'").c_str());
}

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
    CManualRaceClock clock{kT0};
    unsigned long long next = kT0;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (!world)
    {
        BenchApp();
        const std::string home = Home();
        settingsStore().clear();
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        FillTables(home);
        Ui::CApplication& ui = world->window->form();
        ui.competitors->Refresh();
        ui.transponders->Refresh();
        world->window->raceState.SetClock(&world->clock);
        g_decoderEvents.Clear();
        g_decoderEvents.Push(CEvent(CEvent::RunStart, kT0, 0));
        world->window->flushDecoderEvents();
    }
    return *world;
}

// 200 passings: half of the competitors', half of the transponders' table, spread over both.
void Queue200(SWorld& world)
{
    for (unsigned i = 0; i < 200; ++i)
    {
        world.next += 250;
        CEvent event(CEvent::Passing, world.next, 0);
        event.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, 0);
        const unsigned row = (i * 97) % kRows;
        event.passing = CPassing(i % 2 ? 100000 + row : 200000 + row, 0, 3);
        g_decoderEvents.Push(event);
    }
}

double Percentile(const std::vector<double>& values, double p)
{
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[static_cast<size_t>(p * (sorted.size() - 1))];
}

void BM_Pump200Passings(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
    {
        state.PauseTiming();
        Queue200(world);
        state.ResumeTiming();
        world.window->flushDecoderEvents();
    }
    state.counters["logRows"] = world.window->form().log->GetRowCount();
}
BENCHMARK(BM_Pump200Passings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(60)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return Percentile(v, 0.50); })
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return Percentile(v, 0.99); })
    ->ReportAggregatesOnly(true);

// The same 200 passings in ten calls of 20, below the backlog that opens the progress window:
// the pump's own work without the window's painting.
void BM_Pump200In20s(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
    {
        state.PauseTiming();
        Queue200(world);
        std::vector<CEvent> events;
        CEvent event;
        while (g_decoderEvents.Pop(event))
            events.push_back(event);
        state.ResumeTiming();
        for (size_t i = 0; i < events.size(); i += 20)
        {
            state.PauseTiming();
            for (size_t k = i; k < i + 20 && k < events.size(); ++k)
                g_decoderEvents.Push(events[k]);
            state.ResumeTiming();
            world.window->flushDecoderEvents();
        }
    }
}
BENCHMARK(BM_Pump200In20s)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(30)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return Percentile(v, 0.50); })
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return Percentile(v, 0.99); })
    ->ReportAggregatesOnly(true);

// The enrichment alone: the same 200 passings looked up without the race engine and the log.
void BM_Fill200Passings(benchmark::State& state)
{
    SWorld& world = World();
    std::vector<CEvent> events;
    for (unsigned i = 0; i < 200; ++i)
    {
        CEvent event(CEvent::Passing, kT0 + i, 0);
        const unsigned row = (i * 97) % kRows;
        event.passing = CPassing(i % 2 ? 100000 + row : 200000 + row, 0, 3);
        events.push_back(event);
    }
    for (auto _ : state)
    {
        for (const CEvent& source : events)
        {
            CEvent event(source);
            world.window->fillEventInfo(event);
            benchmark::DoNotOptimize(event.competitor.datasource);
        }
    }
}
BENCHMARK(BM_Fill200Passings)->Unit(benchmark::kMillisecond);

void BM_PumpIdle(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->flushDecoderEvents();
}
BENCHMARK(BM_PumpIdle)->Unit(benchmark::kMicrosecond);

} // namespace
