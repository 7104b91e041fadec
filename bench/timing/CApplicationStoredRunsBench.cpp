// The stored runs on the whole main window, offscreen, its event database in a real file: the
// shown run of 100 competitors with 60 laps each drawn again (showSelectedRace, which also reloads
// the run's passing log), and the summary filter over 2,000 results rows. Each benchmark builds
// its own window and drops it: run them with --benchmark_filter=StoredRuns.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QMetaObject>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

const unsigned long long kT0 = 1714816800000ull;

struct SWorld
{
    SWorld()
    {
        BenchApp();
        home = BenchHome("/tmp/lw_storedruns_bench_XXXXXX");
        setDialogHandler(&dialogs);
        window = std::make_unique<CApplication>();
        window->stopTimers();
        window->cancelRecovery();
        window->startingUp = false;
    }
    ~SWorld()
    {
        window.reset();
        setDialogHandler(nullptr);
        std::system(("rm -rf '" + home + "'").c_str());
    }
    CTableEditor* Summary() { return window->form().resultSummary; }

    std::string home;
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
};

// A stored heat of the competitors, each with its laps of about a minute.
CRow StoredHeat(unsigned competitors, unsigned laps, const char* heat)
{
    CRaceState run;
    run.runType.name = "Heat";
    run.runType.type = CRunType::Heat;
    run.runType.sorting = CRunType::TotalTime;
    run.name = "bench";
    run.heat = heat;
    run.firstStartTime = kT0;
    run.startTime = kT0;
    run.stopTime = kT0 + laps * 61000ull + 60000;
    CArray<CLapRecord> records;
    for (unsigned c = 0; c < competitors; ++c)
    {
        CLapRecord record;
        record.competitor.number = CString::fromUInt(c + 1);
        record.competitor.surname = CString("Driver");
        record.competitor.firstname = CString::fromUInt(c + 1);
        record.competitor.uid = CString::fromUInt(c + 1);
        record.lap = laps;
        unsigned long long at = kT0;
        for (unsigned l = 0; l < laps; ++l)
        {
            const unsigned long long lap = 60000 + (c * 37 + l * 11) % 2000;
            record.laptimes.Append(lap, 1);
            at += lap;
        }
        record.time = at - kT0;
        records.Append(record, 1);
    }
    run.SetLapRecords(records);
    run.SortLapRecords();
    return run.toSummaryRow();
}

void StoredRunsShowSelectedRace(benchmark::State& state)
{
    SWorld world;
    world.Summary()->Insert(StoredHeat(100, 60, "1"));
    world.Summary()->SelectRow(0, false);
    QMetaObject::invokeMethod(world.window.get(), "resultSummaryClicked", Q_ARG(int, 0));
    for (auto _ : state)
        QMetaObject::invokeMethod(world.window.get(), "showSelectedRace");
    state.counters["rows"] = world.window->form().selectedResult->GetRowCount();
}
BENCHMARK(StoredRunsShowSelectedRace)->Unit(benchmark::kMillisecond)->Iterations(20);

void StoredRunsFilter2000Rows(benchmark::State& state)
{
    SWorld world;
    CRows rows(world.Summary()->GetColumns());
    const CRow small = StoredHeat(3, 2, "a");
    for (unsigned i = 0; i < 2000; ++i)
    {
        CRow row(small);
        row["heat"] = CVariant(CString::fromUInt(i));
        row["name"] = CVariant(i % 3 ? CString("Saturday") : CString("Sunday heats"));
        rows.Append(row);
    }
    world.Summary()->InsertRows(rows);
    unsigned shown = 0;
    for (auto _ : state)
    {
        QMetaObject::invokeMethod(world.window.get(), "on_resultSummaryFilter_textEdited",
                                  Q_ARG(QString, QStringLiteral("sunday")));
        shown = 0;
        for (unsigned i = 0; i < world.Summary()->GetRowCount(); ++i)
            shown += world.Summary()->IsRowVisible(static_cast<int>(i));
    }
    state.counters["rows"] = world.Summary()->GetRowCount();
    state.counters["shown"] = shown;
}
BENCHMARK(StoredRunsFilter2000Rows)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
