// Saving and loading the main window's settings with a full store: every key, 50 tracks, 30 run
// types and an open event database, in a home folder of its own. The save runs at every start
// of a run, so it is the one to keep short. Beside them the floor of writing the store file
// alone. Offscreen.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace
{

// A window with a full store, its tracks and run types, and an event database open.
std::unique_ptr<CApplication> FullWindow()
{
    BenchApp();
    static std::string home;
    if (home.empty())
    {
        char pattern[] = "/tmp/lw_settings_bench_XXXXXX";
        home = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        SetAppFolders(CString(home.c_str()), CString("lapwright/"));
    }
    settingsStore().clear();
    CArray<CRunType> types;
    for (int i = 0; i < 30; ++i)
    {
        CRunType runType;
        runType.name = CString("Run type %").Arg(i);
        runType.defaultValue = 10 + i;
        types.Append(runType, 1);
    }
    RunTypeList().Set(types);
    std::unique_ptr<CApplication> window = std::make_unique<CApplication>(CApplication::FormOnly);
    window->LoadSettings(nullptr);
    CDatabases::OpenDatabase(CString("results"), userFolderPath(CString("events/bench.db")), window->eventDatabase);
    QComboBox* track = window->form().trackName;
    for (int i = 0; i < 50; ++i)
    {
        track->setEditText(QStringLiteral("Track %1").arg(i));
        window->form().trackLength->setValue(1000 + i);
        window->saveTrack();
    }
    window->form().scoritKey->setText(QStringLiteral("a scorit key"));
    window->form().authenticationServerPassword->setText(QStringLiteral("a password"));
    window->form().runName->setText(QStringLiteral("Benchmark event"));
    window->SaveSettings();
    return window;
}

void BM_SaveSettings(benchmark::State& state)
{
    std::unique_ptr<CApplication> window = FullWindow();
    int n = 0;
    for (auto _ : state)
    {
        window->form().runName->setText(QStringLiteral("Run %1").arg(++n));
        window->SaveSettings();
    }
    state.counters["keys"] = settingsStore().size();
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

void BM_LoadSettings(benchmark::State& state)
{
    std::unique_ptr<CApplication> window = FullWindow();
    for (auto _ : state)
        window->LoadSettings(nullptr);
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);

// The floor: the same store written to its file alone.
void BM_SaveStoreFileOnly(benchmark::State& state)
{
    std::unique_ptr<CApplication> window = FullWindow();
    for (auto _ : state)
        saveSettingsFile(QStringLiteral("settings/translator.bin"));
}
BENCHMARK(BM_SaveStoreFileOnly)->Unit(benchmark::kMillisecond);

} // namespace
