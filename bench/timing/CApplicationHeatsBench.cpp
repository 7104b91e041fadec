// The heat-points table (updateSoHeatSummary, run on the GUI thread at every visit of the
// starting-order view's heat-points and finals tabs): a group of 120 competitors with its
// qualifying run and 8 stored heats of 30, every heat read, sorted and scored, the table built,
// sorted, shown and stored. Beside it CRaceState::Read of the same 8 heats alone. The whole main
// window offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CStream.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QComboBox>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

const unsigned kCompetitors = 120;
const unsigned kHeats = 8;
const unsigned kHeatSize = 30;
const unsigned long long kStart = 1767000000000ull;

// A run fed to the race engine: the drivers pass the line in the given order, five times.
CByteArray RunData(int runType, const std::vector<CDriver>& order)
{
    CManualRaceClock clock(kStart);
    CEvents queue(4096);
    CRaceState run(&queue);
    run.SetClock(&clock);
    run.runType.type = runType;
    run.runType.sorting = CRunType::TotalTime;
    run.group = CString("G");
    const auto feed = [&](CEvent event) {
        clock.Set(event.time);
        run.PauseCheck();
        run.handleEvent(event);
    };
    feed(CEvent(CEvent::RunStart, kStart + 1000, 0));
    for (unsigned lap = 0; lap < 5; ++lap)
        for (size_t k = 0; k < order.size(); ++k)
        {
            CEvent passing(CEvent::Passing, kStart + 10000 + lap * 60000 + k * 200, 0);
            passing.passing.transponder = order[k].transponder_1.toUInt64();
            passing.competitor = order[k];
            passing.decoderInfo.location = 7;
            feed(passing);
        }
    CByteArray bytes;
    CStream out(&bytes, 0);
    run.Write(out, 0, false);
    return bytes;
}

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
    std::vector<CByteArray> heats;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (world)
        return *world;
    BenchApp();
    const std::string home = BenchHome("/tmp/lw_heats_bench_XXXXXX");
    world = new SWorld;
    setDialogHandler(&world->dialogs);
    world->window = std::make_unique<CApplication>();
    world->window->startingUp = false;
    world->window->stopTimers();
    const std::string sql = home + "/fill.sql";
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < kCompetitors; ++i)
            out << "INSERT INTO competitors (firstname, surname, number, racinggroup, transponder_1) VALUES ('First"
                << i << "', 'Surname" << i << "', '" << i + 1 << "', 'G', '" << 300000 + i << "');\n";
        out << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
    Ui::CApplication& ui = world->window->form();
    ui.competitors->Refresh();
    std::vector<CDriver> all;
    for (unsigned i = 0; i < kCompetitors; ++i)
    {
        const CRow row = ui.competitors->GetRow(static_cast<int>(i));
        CDriver driver;
        driver.datasource = 1;
        driver.uid = row.GetValue(row.IndexOf(CString("uid"))).toString();
        driver.firstname = row.GetValue(row.IndexOf(CString("firstname"))).toString();
        driver.number = CString::fromUInt(i + 1);
        driver.transponder_1 = CString::fromUInt(300000 + i);
        all.push_back(driver);
    }
    const auto store = [&](int runType, const CByteArray& data) {
        CRow row = ui.resultSummary->GetColumns();
        row["runtype"] = CVariant(runType);
        row["racinggroup"] = CVariant(CString("G"));
        row["data"] = CVariant(data);
        ui.resultSummary->Insert(row);
        return ui.resultSummary->GetRow(static_cast<int>(ui.resultSummary->GetRowCount()) - 1).GetValue(0).toUInt();
    };
    CStartingOrderSettings settings;
    settings.qualifyUid = store(1, RunData(1, all));
    for (unsigned h = 0; h < kHeats; ++h)
    {
        std::vector<CDriver> heat;
        for (unsigned k = 0; k < kHeatSize; ++k)
            heat.push_back(all[(h * 15 + k * 7) % kCompetitors]);
        world->heats.push_back(RunData(2, heat));
        settings.heats.Append(store(2, world->heats.back()), 1);
    }
    CRow group = ui.groups->GetColumns();
    group["name"] = CVariant(CString("G"));
    ui.groups->Insert(group);
    world->window->saveSo(CString("G"), settings);
    world->window->viewSoSettings = settings;
    return *world;
}

void BM_HeatSummary120x8(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->updateSoHeatSummary();
    state.counters["rows"] = world.window->form().soHeatPoints->GetRowCount();
}
BENCHMARK(BM_HeatSummary120x8)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

// The same 8 heats read alone.
void BM_ReadEightHeats(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        for (const CByteArray& bytes : world.heats)
        {
            CRaceState run;
            CStream in(bytes, 0);
            benchmark::DoNotOptimize(run.Read(in));
        }
}
BENCHMARK(BM_ReadEightHeats)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

} // namespace
