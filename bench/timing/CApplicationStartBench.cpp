// The timing program's start as main runs it, offscreen: the settings store read, the main
// window built (instance check, databases, table editors, settings) and shown, then until the
// display is final (the fitting half a second after the loop starts); and the window's end
// (settings saved, workers ended, tables and databases closed). A first start in an empty home
// folder makes the four default databases; a later one opens them. Each iteration has its own
// home folder; the dialogs are answered at once.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "timing/window/CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

// Runs the event loop until the condition holds, at most ms milliseconds.
void WaitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

bool Exposed(QWidget& window)
{
    return window.windowHandle() && window.windowHandle()->isExposed();
}

// A fresh home folder; with later, one that a start and its end have filled already.
std::string Home(bool later)
{
    char pattern[] = "/tmp/lw_start_bench_XXXXXX";
    const std::string home = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("LAPWRIGHT_LOCK_DIR", home.c_str(), 1);
    SetAppFolders(CString(home.c_str()), CString("lapwright/"));
    settingsStore().clear();
    if (later)
    {
        loadSettingsFile(QStringLiteral("settings/translator.bin"));
        CApplication window;
        window.show();
        WaitUntil([&] { return !window.isStartingUp(); }, 10000);
    }
    return home;
}

void Remove(const std::string& home)
{
    if (home.rfind("/tmp/lw_start_bench_", 0) == 0)
        std::system(("rm -rf '" + home + "'").c_str());
}

// range(0): 0 first start, 1 later start; range(1): 0 to the window shown, 1 to the display final.
void BM_Start(benchmark::State& state)
{
    BenchApp();
    CQuietDialogs dialogs;
    setDialogHandler(&dialogs);
    const bool later = state.range(0) != 0;
    const bool toFinal = state.range(1) != 0;
    for (auto _ : state)
    {
        const std::string home = Home(later);
        settingsStore().clear();
        QElapsedTimer clock;
        clock.start();
        loadSettingsFile(QStringLiteral("settings/translator.bin"));
        auto window = std::make_unique<CApplication>();
        window->show();
        WaitUntil([&] { return Exposed(*window); }, 10000);
        if (toFinal)
            WaitUntil([&] { return !window->isStartingUp(); }, 10000);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        window.reset();
        Remove(home);
    }
    setDialogHandler(nullptr);
}
BENCHMARK(BM_Start)
    ->ArgNames({"later", "final"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The end of a window whose display is final, after a later start.
void BM_Destructor(benchmark::State& state)
{
    BenchApp();
    CQuietDialogs dialogs;
    setDialogHandler(&dialogs);
    for (auto _ : state)
    {
        const std::string home = Home(true);
        loadSettingsFile(QStringLiteral("settings/translator.bin"));
        auto window = std::make_unique<CApplication>();
        window->show();
        WaitUntil([&] { return !window->isStartingUp(); }, 10000);
        QElapsedTimer clock;
        clock.start();
        window.reset();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        Remove(home);
    }
    setDialogHandler(nullptr);
}
BENCHMARK(BM_Destructor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
