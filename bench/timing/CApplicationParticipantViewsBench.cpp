// The participants page's filters over 5,000 competitors (every click on the classes or groups
// re-runs them): the class and group filter of the competitors table, the same of the rental
// participants, and the search box, beside hiding the same rows with SetRowVisible in a plain
// loop. Offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

const unsigned kRows = 5000;

void Fill(const std::string& home)
{
    const std::string sql = home + "/fill.sql";
    for (const char* table : {"competitors", "fixed"})
    {
        {
            std::ofstream out(sql);
            out << "BEGIN;\n";
            for (unsigned i = 0; i < kRows; ++i)
                out << "INSERT INTO " << table
                    << " (firstname, surname, number, class, racinggroup) VALUES ('First" << i
                    << "', 'Surname" << i << "', '" << i << "', 'C" << i % 10 << "', 'G" << i % 7 << "');\n";
            out << "COMMIT;\n";
        }
        std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
    }
    for (const char* table : {"classes", "groups"})
    {
        std::ofstream out(sql);
        out << "BEGIN;\n";
        for (unsigned i = 0; i < 10; ++i)
            out << "INSERT INTO " << table << " (name) VALUES ('" << (table[0] == 'c' ? 'C' : 'G') << i
                << "');\n";
        out << "COMMIT;\n";
        std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
    }
}

void Select(CTableEditor* table, std::initializer_list<int> rows)
{
    QTableView* view = table->GetTableView();
    view->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
        const std::string home = BenchHome("/tmp/lw_participant_views_bench_XXXXXX");
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->stopTimers();
        Fill(home);
        Ui::CApplication& ui = world->window->form();
        for (CTableEditor* editor : {ui.competitors, ui.fixed, ui.classes, ui.groups})
            editor->Refresh();
        Select(ui.classes, {1, 3, 5});
        Select(ui.groups, {2, 4});
        for (QCheckBox* box : {ui.filterClass, ui.filterGroup, ui.fixedClassFilter, ui.fixedGroupFilter})
            box->setChecked(true);
    }
    return *world;
}

void BM_SetCompetitorFilters(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->setCompetitorFilters();
    state.counters["rows"] = world.window->form().competitors->GetRowCount();
}
BENCHMARK(BM_SetCompetitorFilters)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_SetFixedFilters(benchmark::State& state)
{
    SWorld& world = World();
    for (auto _ : state)
        world.window->setFixedFilters();
    state.counters["rows"] = world.window->form().fixed->GetRowCount();
}
BENCHMARK(BM_SetFixedFilters)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_Search(benchmark::State& state)
{
    SWorld& world = World();
    QLineEdit* box = world.window->form().competitorsSearchFilter;
    bool odd = false;
    // Each text differs from the one before, so that the box signals every change.
    for (auto _ : state)
        box->setText((odd = !odd) ? QStringLiteral("surname12") : QStringLiteral("surname13"));
    state.counters["rows"] = world.window->form().competitors->GetRowCount();
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The reference: the same rows shown or hidden with SetRowVisible, the decision already made.
void BM_SetRowVisibleLoop(benchmark::State& state)
{
    SWorld& world = World();
    CTableEditor* competitors = world.window->form().competitors;
    const int n = static_cast<int>(competitors->GetRowCount());
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            competitors->SetRowVisible(i, true);
        for (int i = 0; i < n; ++i)
            if (i % 10 != 1 && i % 10 != 3 && i % 10 != 5)
                competitors->SetRowVisible(i, false);
    }
    state.counters["rows"] = n;
}
BENCHMARK(BM_SetRowVisibleLoop)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
