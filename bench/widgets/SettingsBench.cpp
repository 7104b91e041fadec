// The settings store saved and loaded whole: 2,000 keys of the kinds the windows store and 50
// table header states of 2 KB, through the file (temporary file, fsync, rename) and through the
// event copy's byte array, beside Qt's own QDataStream << QHash and >> QHash of the same store.
// Opening one protected secret beside sealing and opening nothing (the store's own cost).

#include "common/crypto/SecretText.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"

#include <QDataStream>

#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

namespace
{
// A home and configuration folder of its own for the whole run.
struct SWorld
{
    // Times the settings store's file and byte array paths, Qt's own stream on the same hash, and
    // the reading of one secret. World() moves the home and configuration folders to a temporary
    // one, and has to run before a setting is saved or loaded. The store is shared by the whole
    // process, so each benchmark first clears it, most of them through FillStore, and does not
    // depend on what an earlier one left there.
    SWorld()
    {
        char pattern[] = "/tmp/lw_settings_bench_XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        SetAppFolders(CString(root.c_str()), CString("lapwright/"));
    }
    ~SWorld()
    {
        // FTW_DEPTH visits a folder's contents before the folder itself, since remove() takes only
        // empty folders. FTW_PHYS keeps the walk from following symbolic links.
        nftw(
            root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string root;
};

SWorld& World()
{
    // Made at the first call and destroyed at program exit, so all benchmarks share one folder,
    // which is still there between them.
    static SWorld world;
    return world;
}

void FillStore()
{
    World();
    CSettingsHash& store = settingsStore();
    store.clear();
    // The fixed seed gives the same values at each call, so the file, byte array and Qt figures
    // are for equal stores.
    std::mt19937 random(15101);
    for (int i = 0; i < 2000; ++i)
    {
        const QString key = QStringLiteral("setting%1").arg(i);
        // Each kind gets 500 of the 2,000 keys; the last kind is an invalid QVariant, a key
        // without a value.
        switch (i % 4)
        {
        case 0:
            store.insert(key, QStringLiteral("TRUE"));
            break;
        case 1:
            store.insert(key, static_cast<int>(random() % 1000));
            break;
        case 2:
            store.insert(key, QStringLiteral("a text of some length %1").arg(random()));
            break;
        default:
            store.insert(key, QVariant());
            break;
        }
    }
    for (int i = 0; i < 50; ++i)
    {
        // Random bytes stand in for a header state; 50 of 2,048 bytes add 102,400 bytes to the
        // store.
        QByteArray state(2048, '\0');
        for (char& c : state)
            c = static_cast<char>(random());
        store.insert(QStringLiteral("tableEditor%1").arg(i), state);
    }
}

void BM_SaveSettingsFile(benchmark::State& state)
{
    FillStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(saveSettingsFile(QStringLiteral("settings/bench.bin")));
}
BENCHMARK(BM_SaveSettingsFile)->Unit(benchmark::kMicrosecond);

void BM_LoadSettingsFile(benchmark::State& state)
{
    FillStore();
    // The file must exist before the loop, and writing it is not part of the load time.
    saveSettingsFile(QStringLiteral("settings/bench.bin"));
    for (auto _ : state)
        benchmark::DoNotOptimize(loadSettingsFile(QStringLiteral("settings/bench.bin")));
    // 2,000 plain keys and 50 header states make 2,050.
    if (settingsStore().size() != 2050)
        state.SkipWithError("the store did not load whole");
}
BENCHMARK(BM_LoadSettingsFile)->Unit(benchmark::kMicrosecond);

void BM_SettingsToByteArray(benchmark::State& state)
{
    FillStore();
    for (auto _ : state)
    {
        // A new array for each pass, so its allocation and growth are part of the time, as in the
        // Qt reference below.
        QByteArray bytes;
        settingsToByteArray(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_SettingsToByteArray)->Unit(benchmark::kMicrosecond);

void BM_SettingsFromByteArray(benchmark::State& state)
{
    FillStore();
    QByteArray bytes;
    settingsToByteArray(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(settingsFromByteArray(bytes));
}
BENCHMARK(BM_SettingsFromByteArray)->Unit(benchmark::kMicrosecond);

void BM_QtStreamWriteHash(benchmark::State& state)
{
    FillStore();
    const CSettingsHash store = settingsStore();
    for (auto _ : state)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The stream version decides how the values are encoded, so the reader in
        // BM_QtStreamReadHash has to set the same one as its writer.
        out.setVersion(QDataStream::Qt_4_6);
        out << store;
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_QtStreamWriteHash)->Unit(benchmark::kMicrosecond);

void BM_QtStreamReadHash(benchmark::State& state)
{
    FillStore();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << settingsStore();
    }
    for (auto _ : state)
    {
        // A new hash for each pass, so building and freeing its entries are both timed.
        CSettingsHash read;
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_6);
        in >> read;
        benchmark::DoNotOptimize(read.size());
    }
}
BENCHMARK(BM_QtStreamReadHash)->Unit(benchmark::kMicrosecond);

void BM_GetSecretSetting(benchmark::State& state)
{
    // FillStore is not used here, so the folders have to be set up by this call. The store then
    // holds one secret, sealed once before the loop, which leaves the lookup and opening as the
    // timed work.
    World();
    settingsStore().clear();
    setSecretSetting(QStringLiteral("scoritKey"), QStringLiteral("a key of 32 characters, or near"));
    for (auto _ : state)
        benchmark::DoNotOptimize(getSecretSetting(QStringLiteral("scoritKey")));
}
BENCHMARK(BM_GetSecretSetting);
} // namespace
