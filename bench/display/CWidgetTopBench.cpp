// The top-N table's pass (every 500 ms on the GUI thread) over 10, 40 and 100 lap records, five
// rows 1280 x 640: one row's lap changes at every pass (four rows found unchanged by their text),
// or a new run number at every pass makes every row be drawn again.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CArray.h"
#include "common/base/CString.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/widgets/CAppFolders.h"
#include "display/panels/CWidgetTop.h"
#include "timing/window/TimingEntry.h"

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
    registerResources();
    return app;
}

CArray<CLapRecord> Records(unsigned count)
{
    CArray<CLapRecord> records;
    for (unsigned i = 0; i < count; ++i)
    {
        CLapRecord& record = records.ElementAt(i);
        record.competitor.datasource = 1;
        record.competitor.number = CString::fromUInt64(i + 1);
        record.competitor.surname = CString("Kartfahrer");
        record.competitor.firstname = CString("Anna");
        record.laptime = 30000 + i * 100;
        record.bestlaptime = record.laptime;
        record.timestamp = 1;
    }
    return records;
}

// state.range(0): the record count; state.range(1): 0 one row changes, 1 every row is drawn.
void BM_TopUpdate(benchmark::State& state)
{
    App();
    CRaceState race;
    race.runNumber = 1;
    race.runState = CRaceState::Running;
    race.runType.sorting = CRunType::TotalTime;
    CArray<CLapRecord> records = Records(static_cast<unsigned>(state.range(0)));
    race.SetLapRecords(records);
    CAppFolders folders(QStringLiteral("."), QStringLiteral("lapwright/"));
    CWidgetTop panel(&folders, &race, 5, false, false, nullptr);
    panel.resize(1280, 640);
    panel.show();
    QApplication::processEvents();
    unsigned long long updated = 1;
    race.writtenAt.SetStartTime(updated);
    QMetaObject::invokeMethod(&panel, "UpdateView", Qt::DirectConnection);
    unsigned pass = 0;
    for (auto _ : state)
    {
        ++pass;
        if (state.range(1))
            race.runNumber = 1 + (pass & 1);
        else
        {
            records[0].laptime = 30000 + (pass & 1);
            race.SetLapRecord(0, records[0]);
        }
        race.writtenAt.SetStartTime(++updated);
        QMetaObject::invokeMethod(&panel, "UpdateView", Qt::DirectConnection);
    }
}
BENCHMARK(BM_TopUpdate)
    ->Args({10, 0})
    ->Args({40, 0})
    ->Args({100, 0})
    ->Args({10, 1})
    ->Args({40, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
