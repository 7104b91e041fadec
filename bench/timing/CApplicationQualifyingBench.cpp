// Choosing a group in the starting-order view (on_soGroup_currentIndexChanged): its 300
// competitors collected, its qualifying groups generated, the first group's order (all 300, none
// has a group yet) shown and stored, and the view refreshed, which stores it again. Beside it one
// StoreStartingOrder of the same 300 rows. The whole main window offscreen, in a home folder of
// its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

const unsigned kCompetitors = 300;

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
        const std::string home = BenchHome("/tmp/lw_qualifying_bench_XXXXXX");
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
        CRow group = ui.groups->GetColumns();
        group["name"] = CVariant(CString("G"));
        ui.groups->Insert(group);
        CStartingOrderSettings settings;
        world->window->saveSo(CString("G"), settings);
    }
    return *world;
}

void BM_SoGroupChosen(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        QMetaObject::invokeMethod(world.window.get(), "on_soGroup_currentIndexChanged", Q_ARG(int, 0));
    Ui::CApplication& ui = world.window->form();
    state.counters["shown"] = ui.soQualifyCompetitors->GetRowCount();
    state.counters["groups"] = ui.soQualifyGroup->count();
}
BENCHMARK(BM_SoGroupChosen)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

// The same rows stored once, as they stand in the view.
void BM_StoreStartingOrderOnce(benchmark::State& state)
{
    SWorld& world = World();
    QMetaObject::invokeMethod(world.window.get(), "on_soGroup_currentIndexChanged", Q_ARG(int, 0));
    const CRows rows = world.window->form().soQualifyCompetitors->GetRows();
    for (auto _ : state)
        world.window->StoreStartingOrder(rows, CString(), 1, CString("G"), CString("1"), false, true);
    state.counters["rows"] = rows.count;
}
BENCHMARK(BM_StoreStartingOrderOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

} // namespace
