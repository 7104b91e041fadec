// The short numbers of the whole competitor table (updateTransponderShortNumbers, run on the GUI
// thread after every transponder assignment and remote command 28): 2,000 competitors and 2,000
// transponders, every competitor found by its short number and so rewritten, beside a plain
// loop of keyed updates (by uid) of the same rows, each its own statement and commit. Offscreen,
// in a home folder of its own, the competitor file with SQLite's full sync.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

const unsigned kRows = 2000;

void Fill(const std::string& home)
{
    const std::string sql = home + "/fill.sql";
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < kRows; ++i)
            out << "INSERT INTO competitors (firstname, shortnumber, transponder_1) VALUES ('First" << i << "', 'S" << i
                << "', '" << 300000 + i << "');\n";
        out << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < kRows; ++i)
            out << "INSERT INTO transponders (transponder_1, shortnumber, description) VALUES ('" << 300000 + i
                << "', 'S" << i << "', 'Transponder " << i << "');\n";
        out << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + home + "/lapwright/rental/Rental' < '" + sql + "'").c_str());
}

struct SWorld
{
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (!world)
    {
        BenchApp();
        const std::string home = BenchHome("/tmp/lw_participants_bench_XXXXXX");
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->stopTimers();
        Fill(home);
        Ui::CApplication& ui = world->window->form();
        ui.competitors->Refresh();
        ui.transponders->Refresh();
        ui.disableTransponderDb->setChecked(false);
    }
    return *world;
}

void BM_UpdateTransponderShortNumbers(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->updateTransponderShortNumbers();
    state.counters["rows"] = world.window->form().competitors->GetRowCount();
}
BENCHMARK(BM_UpdateTransponderShortNumbers)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// The same rows written one by one by their uid, as a caller without the pass would.
void BM_KeyedUpdatesLoop(benchmark::State& state)
{
    SWorld& world = World();
    CTableEditor* competitors = world.window->form().competitors;
    for (auto _ : state)
        for (unsigned i = 0; i < competitors->GetRowCount(); ++i)
        {
            CRow row = competitors->GetRow(static_cast<int>(i));
            const CVariant uid = row["uid"];
            competitors->Update(CString("uid"), uid, row, false);
        }
    state.counters["rows"] = competitors->GetRowCount();
}
BENCHMARK(BM_KeyedUpdatesLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
