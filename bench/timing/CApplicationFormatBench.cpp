// Storing a starting order (StoreStartingOrder, run on the GUI thread at every refresh of a
// starting-order view): 200 rows, each refreshed from the competitor table of 2,000 rows, the
// old order deleted and the new one inserted in one transaction; beside the one CRows stream
// write of the same 200 rows that the stored order's data column costs at the least. Offscreen,
// in a home folder of its own, the event file with SQLite's full sync.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/race/CDriver.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

const unsigned kCompetitors = 2000;
const unsigned kOrder = 200;

void Fill(const std::string& home)
{
    const std::string sql = home + "/fill.sql";
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < kCompetitors; ++i)
            out << "INSERT INTO competitors (number, firstname, surname, class, racinggroup, transponder_1) VALUES ('"
                << i + 1 << "', 'First" << i << "', 'Surname" << i << "', 'Senior', 'G', '" << 300000 + i << "');\n";
        out << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
}

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
    CRows order;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (!world)
    {
        BenchApp();
        const std::string home = BenchHome("/tmp/lw_format_bench_XXXXXX");
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->stopTimers();
        Fill(home);
        CTableEditor* competitors = world->window->form().competitors;
        competitors->Refresh();
        // Every tenth competitor, with the order's own columns, as a generator fills its view.
        CRow header = competitors->GetColumns();
        header.Append(CString("pos"), CVariant::number);
        header.Append(CString("grid"), CVariant::number);
        header.Append(CString("qualify"), CVariant::string);
        world->order.SetHeader(header);
        for (unsigned i = 0; i < kOrder; ++i)
        {
            CRow row = competitors->GetRow(static_cast<int>(i * (kCompetitors / kOrder)));
            row["datasource"] = CVariant(1);
            row["pos"] = CVariant(i + 1);
            row["grid"] = CVariant(i + 1);
            world->order.Append(row);
        }
    }
    return *world;
}

void BM_StoreStartingOrder200Of2000(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->StoreStartingOrder(world.order, CString(), 1, CString("G"), CString("1"), false, true);
    state.counters["rows"] = world.order.count;
    state.counters["competitors"] = world.window->form().competitors->GetRowCount();
}
BENCHMARK(BM_StoreStartingOrder200Of2000)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

// Part of it: the 200 look-ups of the refresh alone (each competitor found by uid in its table).
void BM_RefreshLookups200Of2000(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        for (unsigned i = 0; i < world.order.count; ++i)
        {
            CDriver competitor;
            competitor.fromRow(world.order.data[i], false);
            unsigned index = 0;
            benchmark::DoNotOptimize(world.window->findCompetitorRow(competitor, index).GetCount());
        }
    state.counters["rows"] = world.order.count;
}
BENCHMARK(BM_RefreshLookups200Of2000)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The reference: the same 200 rows written once in the row-set stream form.
void BM_RowsStreamWrite200(benchmark::State& state)
{
    SWorld& world = World();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const CByteArray data = world.order.toByteArray();
        bytes = data.count;
        benchmark::DoNotOptimize(data.data);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RowsStreamWrite200)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
