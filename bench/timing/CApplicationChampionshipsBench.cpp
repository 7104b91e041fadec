// Championship standings and constructors' points in the main window (updateChampionship and
// updateConstructors, on the GUI thread under the wait cursor): 12 events of 60 competitors, each
// a qualify and a final with best laps and grid places, in three championships of one database.
// The standings of one championship; the constructors' points over all three. The whole main
// window offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "timing/results/CChampionshipStandings.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QSpinBox>

#include <memory>
#include <string>

namespace
{

const unsigned kEvents = 12;
const unsigned kCompetitors = 60;
const unsigned kChampionships = 3;
const unsigned long long kStart = 1767000000000ull;

// The competitors in an order that moves with the event.
CByteArray Run(int kind, unsigned event)
{
    CRaceState run;
    run.runType.type = kind;
    run.runType.sorting = CRunType::Position;
    run.name = CString("Event %").Arg(event);
    run.firstStartTime = kStart + event * 86400000ull;
    for (unsigned k = 0; k < kCompetitors; ++k)
    {
        const unsigned n = (k * 7 + event * 5 + (kind == CRunType::Final ? 3 : 0)) % kCompetitors;
        CLapRecord r;
        r.pos = k + 1;
        r.grid = (k + event) % kCompetitors + 1;
        r.bestlaptime = 40000 + (n * 37 + event * 11) % 3000;
        r.laptimes.Append(r.bestlaptime, 1);
        r.lap = 1;
        r.competitor.datasource = 1;
        r.competitor.uid = CString::fromUInt(n + 1);
        r.competitor.number = CString::fromUInt(n + 1);
        r.competitor.firstname = CString("First%").Arg(n);
        r.competitor.surname = CString("Surname%").Arg(n);
        r.competitor.classname = CString(n % 2 ? "A" : "B");
        r.competitor.chassis = CString("Chassis%").Arg(n % 9);
        run.AppendLapRecord(r);
    }
    return run.toByteArray(0, false);
}

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (world)
        return *world;
    BenchApp();
    BenchHome("/tmp/lw_championships_bench_XXXXXX");
    world = new SWorld;
    setDialogHandler(&world->dialogs);
    world->window = std::make_unique<CApplication>();
    world->window->startingUp = false;
    world->window->stopTimers();
    Ui::CApplication& ui = world->window->form();
    for (unsigned c = 0; c < kChampionships; ++c)
    {
        CRow championship = ui.championships->GetColumns();
        championship["name"] = CVariant(CString("Cup %").Arg(c));
        championship["class"] = CVariant(CString(c == 2 ? "A" : ""));
        championship["scoring"] = CVariant(int(CRunType::IameSeries));
        championship["model"] = CVariant(2);
        ui.championships->Insert(championship);
        const CVariant uid = ui.championships->GetRow(int(c))["uid"];
        for (unsigned e = 0; e < kEvents; ++e)
        {
            CRow event = ui.championshipEvents->GetColumns();
            event["championship_uid"] = uid;
            event["name"] = CVariant(CString("Event %").Arg(e));
            event["date"] = CVariant(CString("2026-05-%").Arg(e + 10));
            event["constructors"] = CVariant(true);
            event["grid"] = CVariant(true);
            event["qualify"] = CVariant(Run(CRunType::Qualify, e));
            event["final"] = CVariant(Run(CRunType::Final, e));
            ui.championshipEvents->Insert(event);
        }
    }
    ui.constrScoringModel->setCurrentIndex(CRunType::IameSeries);
    ui.constrRows->setValue(2);
    world->window->championshipClicked(0);
    return *world;
}

void BM_Standings12x60(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->updateChampionship(0);
    state.counters["rows"] = world.window->form().championshipResults->GetRowCount();
}
BENCHMARK(BM_Standings12x60)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// The computation alone, over the same rows, without the table editor.
void BM_StandingsComputeOnly12x60(benchmark::State& state)
{
    SWorld& world = World();
    CTableEditor* events = world.window->form().championshipEvents;
    CArray<CRow> rows;
    for (unsigned i = 0; i < events->GetRowCount(); ++i)
        if (events->IsRowVisible(int(i)))
            rows.Append(events->GetRow(int(i)), 1);
    CRow row = world.window->form().championships->GetRow(0);
    const SChampionshipSettings settings = SChampionshipSettings::fromRow(row);
    for (auto _ : state)
    {
        CChampionshipStandings standings;
        standings.Compute(settings, rows);
        benchmark::DoNotOptimize(standings.rows.count);
    }
}
BENCHMARK(BM_StandingsComputeOnly12x60)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

void BM_Constructors3x12x60(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->updateConstructors();
    state.counters["rows"] = world.window->form().constructorsResult->GetRowCount();
}
BENCHMARK(BM_Constructors3x12x60)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

} // namespace
