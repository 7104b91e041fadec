// One pass of the display's main window loop (messageLoop, run every 200 ms on the GUI thread)
// with a race state of n lap records, as the data client merges it: a laps run where nothing
// changed since the last pass, the pass that sees the leader start a new lap (the refresh timer
// and its log line), a minutes run (both texts made at every pass) and a closed client.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/feeds/CMonitorClient.h"
#include "common/race/CRaceState.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/SettingsStore.h"
#include "display/CMonitor.h"
#include "tests/race/RaceTestKit.h"
#include "timing/window/TimingEntry.h"
#include "ui_CMonitor.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{

QApplication* BenchApp()
{
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = {name, nullptr};
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    // The program's logger, off until "generateLogFile" turns it on: the log lines cost their
    // text and the check.
    static const bool logger = (SetGlobalLogger(new CLogger(CString("MONITOR"), nullptr, false, false)), true);
    (void)logger;
    return app;
}

// A data client that never connects: the benchmark hands the states itself.
class CIdleClient : public CMonitorClient
{
public:
    CIdleClient(const CUrl& url, const SMonitorHost& host) : CMonitorClient(url, host) {}
    bool isConnected() override { return false; }
};

// A fresh home and start folder below /tmp for one window (the working directory is the start
// folder, as the program's is), removed with it.
class CBenchWindow
{
public:
    CBenchWindow()
    {
        BenchApp();
        registerResources();
        std::string pattern = "/tmp/lw_bench_display_XXXXXX";
        root = mkdtemp(&pattern[0]) ? pattern : std::string();
        const std::string start = root + "/start";
        std::filesystem::create_directories(root + "/home");
        std::filesystem::create_directories(root + "/config");
        std::filesystem::create_directories(start);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        oldDirectory = std::filesystem::current_path();
        std::filesystem::current_path(start);
        SetAppFolders(CString(start.c_str()), CString("lapwright/"));
        settingsStore().clear();
        CMonitor::setClientFactory([](const CUrl& url, const SMonitorHost& host, const CString&) {
            return new CIdleClient(url, host);
        });
        window.reset(new CMonitor);
        // The benchmark calls the loop itself.
        window->messageTimer.stop();
    }
    ~CBenchWindow()
    {
        window.reset();
        CMonitor::setClientFactory(CMonitor::ClientFactory());
        settingsStore().clear();
        std::filesystem::current_path(oldDirectory);
        if (!root.empty())
            std::filesystem::remove_all(root);
    }

    std::unique_ptr<CMonitor> window;

private:
    std::string root;
    std::filesystem::path oldDirectory;
};

// A run of n karts started at 1 s, each with `laps` laps of about a minute, the clock stepped
// after the last passing.
struct SRun
{
    SRun(int durationType, unsigned int length, unsigned int karts, unsigned int laps)
    {
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.state.runType.durationType = durationType;
        kit.state.runType.defaultValue = length;
        kit.state.minLapTime = 30;
        kit.Command(1000, CEvent::RunStart);
        for (unsigned int lap = 0; lap <= laps; ++lap)
            for (unsigned int k = 0; k < karts; ++k)
                kit.Pass(10000 + static_cast<long long>(lap) * (60000 + k * 50) + k * 100, 100 + k);
        kit.state.PauseCheck();
    }
    kit::CKit kit;
};

// What the client does with a received state: stream form written, read, merged.
bool Hand(CMonitor& w, CRaceState& sent)
{
    CByteArray bytes = sent.toByteArray(0, false);
    CRaceState received;
    CStream in(&bytes, 0);
    if (!received.Read(in))
        return false;
    w.raceState.UpdateDeltaState(received);
    return true;
}

int RemainingLaps(CMonitor& w)
{
    CEnterScope hold(w.raceState, "bench");
    return w.raceState.remainingLaps;
}

unsigned int RecordCount(CMonitor& w)
{
    CEnterScope hold(w.raceState, "bench");
    return w.raceState.lapRecords.Count();
}

// An open client with a laps run of 30 laps, 20 of them driven, shown.
bool OpenLapsRun(CBenchWindow& bench, unsigned int karts, benchmark::State& state)
{
    CMonitor& w = *bench.window;
    w.ui->openClient->setChecked(true);
    SRun run(CRunType::Laps, 30, karts, 20);
    if (!Hand(w, run.kit.state) || RecordCount(w) != karts)
    {
        state.SkipWithError("the race state did not reach the window");
        return false;
    }
    w.messageLoop();
    w.remainingTimer.stop();
    w.showRemaining();
    w.lastShownLaps = RemainingLaps(w);
    return true;
}

void BM_MessageLoopLapsRunUnchanged(benchmark::State& state)
{
    CBenchWindow bench;
    CMonitor& w = *bench.window;
    if (!OpenLapsRun(bench, static_cast<unsigned int>(state.range(0)), state))
        return;
    for (auto _ : state)
        w.messageLoop();
    if (w.remainingTimer.isActive())
        state.SkipWithError("an unchanged state started the refresh timer");
}
BENCHMARK(BM_MessageLoopLapsRunUnchanged)->Arg(100);

// The pass after the leader began a lap: the remaining laps differ from those shown, so the
// refresh timer starts with its log line.
void BM_MessageLoopLapsRunNewLap(benchmark::State& state)
{
    CBenchWindow bench;
    CMonitor& w = *bench.window;
    if (!OpenLapsRun(bench, static_cast<unsigned int>(state.range(0)), state))
        return;
    const int shown = RemainingLaps(w) + 1;
    for (auto _ : state)
    {
        w.remainingTimer.stop();
        w.lastShownLaps = shown;
        w.messageLoop();
    }
    if (!w.remainingTimer.isActive())
        state.SkipWithError("the new lap started no refresh timer");
}
BENCHMARK(BM_MessageLoopLapsRunNewLap)->Arg(100);

// A minutes run: both texts are made from the state at every pass.
void BM_MessageLoopMinutesRun(benchmark::State& state)
{
    CBenchWindow bench;
    CMonitor& w = *bench.window;
    const unsigned int karts = static_cast<unsigned int>(state.range(0));
    w.ui->openClient->setChecked(true);
    SRun run(CRunType::Minutes, 30, karts, 20);
    if (!Hand(w, run.kit.state) || RecordCount(w) != karts)
    {
        state.SkipWithError("the race state did not reach the window");
        return;
    }
    for (auto _ : state)
        w.messageLoop();
}
BENCHMARK(BM_MessageLoopMinutesRun)->Arg(100);

// A closed client: the texts are set to "----" and the decoder events and GUI commands emptied.
void BM_MessageLoopClientClosed(benchmark::State& state)
{
    CBenchWindow bench;
    CMonitor& w = *bench.window;
    const unsigned int karts = static_cast<unsigned int>(state.range(0));
    w.ui->openClient->setChecked(true);
    SRun run(CRunType::Laps, 30, karts, 20);
    if (!Hand(w, run.kit.state))
    {
        state.SkipWithError("the race state did not reach the window");
        return;
    }
    w.ui->closeClient->setChecked(true);
    for (auto _ : state)
        w.messageLoop();
}
BENCHMARK(BM_MessageLoopClientClosed)->Arg(100);

} // namespace
