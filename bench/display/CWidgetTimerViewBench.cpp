// The summary table's refresh (UpdateView) with 10, 40 and 100 lap records: the full rebuild a
// new run makes, and the pass after one kart's lap, which rewrites only the rows it changed.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/panels/CWidgetTimerView.h"
#include "tests/race/RaceTestKit.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

namespace
{

QApplication* App()
{
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = {name, nullptr};
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// What the data client does with a received state.
void Hand(CRaceState& sent, CRaceState& shown)
{
    CByteArray bytes = sent.toByteArray(0, false);
    CRaceState received;
    CStream in(&bytes, 0);
    received.Read(in);
    shown.UpdateDeltaState(received);
}

// n karts started and through one lap each.
void Race(kit::CKit& race, int n)
{
    race.Command(1000, CEvent::RunStart);
    for (int k = 1; k <= n; ++k)
        race.Pass(2000 + k * 50, static_cast<unsigned long long>(k));
    for (int k = 1; k <= n; ++k)
        race.Pass(62000 + k * 50, static_cast<unsigned long long>(k));
}

void BM_TimerViewFullRebuild(benchmark::State& state)
{
    App();
    kit::CKit race;
    Race(race, static_cast<int>(state.range(0)));
    CRaceState shown;
    Hand(race.state, shown);
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CWidgetTimerView panel(&shown, &folders, true, nullptr);
    unsigned run = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            CEnterScope hold(shown, "bench");
            shown.runNumber = ++run;
            ++shown.raceTime;
        }
        state.ResumeTiming();
        // A new run number empties the table and rebuilds every row.
        panel.UpdateView();
    }
}
BENCHMARK(BM_TimerViewFullRebuild)->Arg(10)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_TimerViewOneChangedRow(benchmark::State& state)
{
    App();
    const int n = static_cast<int>(state.range(0));
    kit::CKit race;
    Race(race, n);
    CRaceState shown;
    Hand(race.state, shown);
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CWidgetTimerView panel(&shown, &folders, true, nullptr);
    panel.UpdateView();
    long long at = 122000;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The last kart laps again: its row changes, its place does not.
        at += 60000;
        race.Pass(at + n * 50, static_cast<unsigned long long>(n));
        Hand(race.state, shown);
        state.ResumeTiming();
        panel.UpdateView();
    }
}
BENCHMARK(BM_TimerViewOneChangedRow)->Arg(10)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
