// The passing log view on an event database in /tmp: the event pump's batch appended to short
// and long logs, the replay that rebuilds a run after a crash, and a text-filter pass.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CString.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CLogViewHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{

const unsigned long long kT0 = 1700000000000ULL;
const unsigned kKarts = 20;

class CNoHost : public CLogViewHost
{
public:
    void fillEventInfo(CEvent&) override {}
    void updateTransponderShortNumbers() override {}
    QObject* scrollReceiver() override { return nullptr; }
    void sendSlaveEvent(const CSlaveEvent&) override {}
};

// Passing i of the log: 20 named karts crossing the line in turn, 1.5 s apart.
CEvent LogPassing(unsigned i)
{
    CEvent event(CEvent::Passing, kT0 + i * 1500ULL, 0);
    const unsigned kart = i % kKarts;
    event.passing.transponder = 1000 + kart;
    event.decoderInfo.location = 7;
    event.competitor.datasource = 1;
    event.competitor.uid = CString::fromUInt(kart + 1);
    event.competitor.number = event.competitor.uid;
    event.competitor.firstname = "Bench";
    event.competitor.surname = kart == 7 ? "Berg" : "Driver";
    return event;
}

CRows Batch(unsigned first, unsigned n)
{
    CRows rows;
    for (unsigned i = first; i < first + n; ++i)
    {
        CRow row;
        WriteEventToRow(LogPassing(i), row);
        rows.AppendCopy(row);
    }
    return rows;
}

// An event database whose log holds n passings, and a view bound to it showing them all.
class CLogBench
{
public:
    explicit CLogBench(unsigned n) : rows(n)
    {
        BenchApp();
        char pattern[] = "/tmp/lw_logbench_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        path = folder + "/event.db";
        clock.Set(kT0);
        state.SetClock(&clock);
        state.minLapTime = 10;
        state.firstStartTime = kT0;
        CDatabases::OpenDatabase(CString("results"), CString(path.c_str()), dbs.eventDatabase);
        CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("log"));
        {
            CDataBaseTransaction fill(table->GetDataBase());
            CRows all = Batch(0, n);
            for (unsigned i = 0; i < all.count; ++i)
                table->Insert(all.data[i]);
            fill.Commit();
        }
        view.reset(new CLogView);
        view->bind(&state, &host, nullptr, nullptr, nullptr, nullptr, nullptr, false, false);
    }
    ~CLogBench()
    {
        view.reset();
        unlink(path.c_str());
        unlink((path + "-journal").c_str());
        rmdir(folder.c_str());
    }

    unsigned rows;
    std::string folder;
    std::string path;
    CManualRaceClock clock;
    CRaceState state;
    CNoHost host;
    CDatabases dbs;
    std::unique_ptr<CLogView> view;
};

// The pump's batch of 200 rows; the log grows by it every iteration.
void BM_AppendRows200(benchmark::State& st)
{
    CLogBench bench(unsigned(st.range(0)));
    unsigned next = bench.rows;
    for (auto _ : st)
    {
        st.PauseTiming();
        CRows batch = Batch(next, 200);
        next += 200;
        st.ResumeTiming();
        bench.view->appendRows(batch, false);
    }
    st.counters["rows_at_end"] = double(bench.view->GetRowCount());
}
BENCHMARK(BM_AppendRows200)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReplayLog(benchmark::State& st)
{
    CLogBench bench(unsigned(st.range(0)));
    for (auto _ : st)
        bench.view->updateRaceStateFromLog();
    st.counters["records"] = double(bench.state.GetLapRecordCount());
}
BENCHMARK(BM_ReplayLog)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reload a recovery, a save and a shown run pay: every row of the run's time window read
// from the table into the view, then the filter pass.
void BM_ReloadLog(benchmark::State& st)
{
    CLogBench bench(unsigned(st.range(0)));
    for (auto _ : st)
        bench.view->Refresh(false);
    st.counters["rows"] = double(bench.view->GetRowCount());
}
BENCHMARK(BM_ReloadLog)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TextFilterPass(benchmark::State& st)
{
    CLogBench bench(unsigned(st.range(0)));
    bench.view->findChild<QLineEdit*>(QStringLiteral("logFilter"))->setText(QStringLiteral("berg"));
    for (auto _ : st)
        bench.view->applyFilter(0, bench.view->GetRowCount(), CStringArray());
}
BENCHMARK(BM_TextFilterPass)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pass without a text: one event decode per row, no description.
void BM_PlainFilterPass(benchmark::State& st)
{
    CLogBench bench(unsigned(st.range(0)));
    for (auto _ : st)
        bench.view->applyFilter(0, bench.view->GetRowCount(), CStringArray());
}
BENCHMARK(BM_PlainFilterPass)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A two-hour run: 40 karts, 30 s laps, each lap seen at the line and at two intermediate
// timelines, the karts 0.5 s apart; 28,800 rows between a start and a stop.
CRows TwoHourRun()
{
    CRows rows;
    auto put = [&rows](const CEvent& event)
    {
        CRow row;
        WriteEventToRow(event, row);
        rows.AppendCopy(row);
    };
    put(CEvent(CEvent::RunStart, kT0, 0));
    const unsigned long long hour = 3600000ULL;
    for (unsigned lap = 0; lap < 240; ++lap)
        for (unsigned timeline = 0; timeline < 3; ++timeline)
            for (unsigned kart = 0; kart < 40; ++kart)
            {
                CEvent event(CEvent::Passing, kT0 + 1000 + lap * 30000ULL + timeline * 10000ULL + kart * 250ULL, 0);
                event.passing.transponder = 2000 + kart;
                event.decoderInfo.location = 7;
                event.decoderInfo.timeline = timeline;
                event.competitor.datasource = 1;
                event.competitor.uid = CString::fromUInt(kart + 1);
                event.competitor.number = event.competitor.uid;
                event.competitor.surname = "Driver";
                put(event);
            }
    put(CEvent(CEvent::RunStop, kT0 + 2 * hour + 1000, 0));
    return rows;
}

// The log view on the two-hour run, replayed once so that its window is the run's.
class CTwoHourBench
{
public:
    CTwoHourBench() : base(0)
    {
        base.state.runType.durationType = CRunType::Minutes;
        base.state.runType.defaultValue = 120;
        base.state.firstStartTime = 0;
        CRows rows = TwoHourRun();
        base.view->appendRows(rows, false);
        base.view->updateRaceStateFromLog();
        base.view->Refresh(false);
    }
    CLogBench base;
};

// One correction: a passing in the middle moved up (its row stored, the run's rows reloaded,
// the run replayed), beside the replay alone.
void BM_CorrectionTwoHourRun(benchmark::State& st)
{
    CTwoHourBench bench;
    const int middle = static_cast<int>(bench.base.view->GetRowCount() / 2);
    for (auto _ : st)
        bench.base.view->logMoveUp(middle);
    st.counters["rows"] = double(bench.base.view->GetRowCount());
}
BENCHMARK(BM_CorrectionTwoHourRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplayTwoHourRun(benchmark::State& st)
{
    CTwoHourBench bench;
    for (auto _ : st)
        bench.base.view->updateRaceStateFromLog();
    st.counters["rows"] = double(bench.base.view->GetRowCount());
}
BENCHMARK(BM_ReplayTwoHourRun)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
