// The schedule with 300 rows: the recompute (sort, start-time chain and numbering, written in one
// transaction) beside the same 300 keyed row updates without the chain; choosing a scheduled run
// while a web thread keeps reading the remaining schedule as JSON under its lock, as the
// script built-in of the schedule page does, every millisecond. The whole main window offscreen, in a home folder of
// its own, its timers stopped.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CDateTime.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{

const unsigned kRows = 300;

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
    BenchHome("/tmp/lw_schedule_bench_XXXXXX");
    world = new SWorld;
    setDialogHandler(&world->dialogs);
    world->window = std::make_unique<CApplication>();
    CApplication& app = *world->window;
    app.startingUp = false;
    app.stopTimers();
    Ui::CApplication& ui = app.form();
    ui.schedule->DeleteAllRows();
    // Three days of runs every ten minutes with a break every tenth row.
    for (unsigned i = 0; i < kRows; ++i)
    {
        CRow row = ui.schedule->GetColumns();
        row.ClearValues();
        row["day"] = CVariant(CString::fromUInt(1 + i / 100));
        CDateTime start;
        start.SetMsTime((8 * 60ull + (i % 100) * 10) * 60000ull);
        row["start"] = CVariant(start);
        row["duration"] = CVariant(10);
        if (i % 10 == 9)
            row["pause"] = CVariant(CString("Break"));
        else
        {
            row["racinggroup"] = CVariant(CString("G"));
            row["type"] = CVariant(CString("Final"));
            row["heat"] = CVariant(CString::fromUInt(i));
            row["quantity"] = CVariant(10);
        }
        ui.schedule->Insert(row);
    }
    app.scheduleUpdate(true);
    return *world;
}

void BM_ScheduleUpdate300(benchmark::State& state)
{
    CApplication& app = *World().window;
    for (auto _ : state)
        app.scheduleUpdate(true);
    state.counters["rows"] = app.form().schedule->GetRowCount();
}
BENCHMARK(BM_ScheduleUpdate300)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// The same rows written back by key in one transaction: no sort, no chain, no view reset.
void BM_KeyedUpdates300(benchmark::State& state)
{
    CApplication& app = *World().window;
    CTableEditor* schedule = app.form().schedule;
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("schedule"));
    for (auto _ : state)
    {
        CDataBaseTransaction transaction(table->GetDataBase());
        for (unsigned i = 0; i < schedule->GetRowCount(); ++i)
        {
            CRow row = schedule->GetRow(static_cast<int>(i));
            schedule->Update(static_cast<int>(i), row, false);
        }
        transaction.Commit();
    }
}
BENCHMARK(BM_KeyedUpdates300)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// Choosing rows in turn while a web thread reads the rest of the day as JSON every millisecond.
void BM_ScheduleClicked300WithAWebReader(benchmark::State& state)
{
    CApplication& app = *World().window;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                CRows& remaining = RemainingSchedule();
                remaining.Lock();
                benchmark::DoNotOptimize(remaining.toJson(true));
                remaining.Unlock();
                ++reads;
                // A busy page polls: a millisecond between reads.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    int index = 0;
    for (auto _ : state)
    {
        app.scheduleClicked(index);
        index = (index + 37) % static_cast<int>(kRows);
    }
    stop = true;
    reader.join();
    state.counters["reads"] = static_cast<double>(reads.load());
}
BENCHMARK(BM_ScheduleClicked300WithAWebReader)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

} // namespace
