// Putting a group onto the live run's grid ("Prepare", on_copyGroupToRun_clicked) for a fixed
// order of 100 competitors, without its one-second wait: the order read back and refreshed from
// the participant table, the wrong-start lights, 100 grid entries completed from the table,
// queued and sent to the master ring; then the pump tick that applies and logs them. Beside it
// pushing the same 100 events into the decoders' queue alone. The whole main window offscreen,
// in a home folder of its own, its timers stopped.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvents.h"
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

const unsigned kCompetitors = 100;

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
    std::vector<CEvent> entries;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (world)
        return *world;
    BenchApp();
    const std::string home = BenchHome("/tmp/lw_prepare_bench_XXXXXX");
    world = new SWorld;
    setDialogHandler(&world->dialogs);
    world->window = std::make_unique<CApplication>();
    CApplication& app = *world->window;
    app.startingUp = false;
    app.stopTimers();
    CApplication::prepareWaitMs = 0;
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
    Ui::CApplication& ui = app.form();
    ui.competitors->Refresh();

    CArray<CRunType> types;
    CRunType final;
    final.name = CString("Final");
    final.type = 3;
    types.Append(final, 1);
    RunTypeList().Set(types);
    app.showRunTypes();
    CRow group = ui.groups->GetColumns();
    group["name"] = CVariant(CString("G"));
    ui.groups->Insert(group);

    CRow header = ui.competitors->GetColumns();
    header.Append(CString("Grid"), CString("grid"), CVariant::number);
    header.Append(CString("Source"), CString("datasource"), CVariant::number);
    CRows order(header);
    for (unsigned i = 0; i < kCompetitors; ++i)
    {
        CRow row = header;
        row.ClearValues();
        row.CopyValuesFrom(ui.competitors->GetRow(static_cast<int>(i)));
        row["datasource"] = CVariant(1);
        row["grid"] = CVariant(i + 1);
        order.AppendCopy(row);
        CEvent entry(CEvent::Passing, 0, 0);
        CRow copy = row;
        entry.competitor.fromRow(copy, false);
        entry.decoderInfo = CEvent::SDecoderInfo(0, 8, 0, 0, 0);
        entry.passing.transponder = 300000 + i;
        entry.passing.preparedPosition = i + 1;
        world->entries.push_back(entry);
    }
    app.StoreStartingOrder(order, CString("Final"), 8, CString("G"), CString(), true, false);
    ui.selectedType->setCurrentIndex(0);
    ui.selectedGroup->setCurrentText(QStringLiteral("G"));
    return *world;
}

void BM_PrepareFixedOrder100(benchmark::State& state)
{
    SWorld& world = World();
    CApplication& app = *world.window;
    unsigned records = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        app.raceState.ClearLapRecords();
        state.ResumeTiming();
        QMetaObject::invokeMethod(&app, "on_copyGroupToRun_clicked");
        app.flushDecoderEvents();
        CArray<CLapRecord> copies;
        records = app.raceState.GetLapRecords(copies);
    }
    state.counters["records"] = records;
}
BENCHMARK(BM_PrepareFixedOrder100)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

// The same 100 grid entries pushed into the queue alone.
void BM_PushGridEntries100(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
    {
        for (const CEvent& entry : world.entries)
            benchmark::DoNotOptimize(g_decoderEvents.Push(entry));
        state.PauseTiming();
        g_decoderEvents.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PushGridEntries100)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

} // namespace
