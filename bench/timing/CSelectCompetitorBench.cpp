// The competitor picker over the whole competitor table: the dialog built, SetData (columns, header state and a
// copy of 2,000 rows) and one keystroke of its name filter over those rows, beside a plain
// QSortFilterProxyModel over a QStandardItemModel of the same texts in a QTableView (the model
// filled once, then one filter string set). Offscreen, the whole main window in a home of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/widgets/CTableEditor.h"
#include "timing/participants/CSelectCompetitor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

const unsigned kRows = 2000;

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
        const std::string home = BenchHome("/tmp/lw_picker_bench_XXXXXX");
        world = new SWorld;
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->stopTimers();
        const std::string sql = home + "/fill.sql";
        {
            std::ofstream out(sql);
            out << "BEGIN;\n";
            for (unsigned i = 0; i < kRows; ++i)
                out << "INSERT INTO competitors (firstname, surname, number, regid) VALUES ('First" << i
                    << "', 'Surname" << i << "', '" << i << "', '" << 500000 + i << "');\n";
            out << "COMMIT;\n";
        }
        std::system(("sqlite3 '" + home + "/lapwright/competitors/Participants' < '" + sql + "'").c_str());
        world->window->form().competitors->Refresh();
    }
    return *world;
}

void BM_PickerSetData(benchmark::State& state)
{
    CTableEditor* competitors = World().window->form().competitors;
    for (auto _ : state)
    {
        CSelectCompetitor picker(World().window.get());
        benchmark::DoNotOptimize(picker.SetData(competitors));
    }
    state.counters["rows"] = competitors->GetRowCount();
}
BENCHMARK(BM_PickerSetData)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The dialog alone, without rows: what SetData's figure holds besides the rows.
void BM_PickerConstruct(benchmark::State& state)
{
    World();
    for (auto _ : state)
    {
        CSelectCompetitor picker(World().window.get());
        benchmark::DoNotOptimize(picker.table());
    }
}
BENCHMARK(BM_PickerConstruct)->Unit(benchmark::kMillisecond)->Repetitions(3);

// "1" then "19": each keystroke a new needle over every row.
void BM_PickerFilterKeystroke(benchmark::State& state)
{
    CSelectCompetitor picker(World().window.get());
    picker.SetData(World().window->form().competitors);
    QLineEdit* name = picker.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    bool second = false;
    for (auto _ : state)
    {
        name->setText(second ? QStringLiteral("19") : QStringLiteral("1"));
        second = !second;
    }
    state.counters["rows"] = picker.table()->GetRowCount();
}
BENCHMARK(BM_PickerFilterKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ProxyModelFill(benchmark::State& state)
{
    BenchApp();
    for (auto _ : state)
    {
        QStandardItemModel model(static_cast<int>(kRows), 4);
        for (unsigned i = 0; i < kRows; ++i)
        {
            const int row = static_cast<int>(i);
            model.setItem(row, 0, new QStandardItem(QStringLiteral("First%1").arg(i)));
            model.setItem(row, 1, new QStandardItem(QStringLiteral("Surname%1").arg(i)));
            model.setItem(row, 2, new QStandardItem(QString::number(i)));
            model.setItem(row, 3, new QStandardItem(QString::number(500000 + i)));
        }
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QTableView view;
        view.setModel(&proxy);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_ProxyModelFill)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ProxyModelFilterKeystroke(benchmark::State& state)
{
    BenchApp();
    QStandardItemModel model(static_cast<int>(kRows), 4);
    for (unsigned i = 0; i < kRows; ++i)
    {
        const int row = static_cast<int>(i);
        model.setItem(row, 0, new QStandardItem(QStringLiteral("First%1").arg(i)));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("Surname%1").arg(i)));
        model.setItem(row, 2, new QStandardItem(QString::number(i)));
        model.setItem(row, 3, new QStandardItem(QString::number(500000 + i)));
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTableView view;
    view.setModel(&proxy);
    bool second = false;
    for (auto _ : state)
    {
        proxy.setFilterFixedString(second ? QStringLiteral("19") : QStringLiteral("1"));
        second = !second;
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_ProxyModelFilterKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
