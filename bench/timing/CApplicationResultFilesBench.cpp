// Result files on the whole main window, offscreen, its event database in a real file: 200
// stored runs of 40 karts saved as JSON files by the save button, and those 200 files imported
// back as new results rows. Each benchmark builds its own window: run them with
// --benchmark_filter=ResultFiles.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CFile.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "timing/results/ResultFiles.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The common start of all stored runs; fixed, so that the files have the same race data each time.
const unsigned long long kT0 = 1714816800000ull;
const unsigned kRuns = 200;
const unsigned kKarts = 40;

// The folder and the files chosen in the dialogs.
class CFileDialogs : public CQuietDialogs
{
public:
    // Answers the folder question at once with the preset folder, so the save button runs through
    // without a user.
    QString existingDirectory(QWidget*, const QString&, const QString&, int) override { return folder; }
    QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return files;
    }
    QString folder;
    // Empty until a benchmark has saved its files and listed them here; the import then gets them
    // as the user's choice.
    QStringList files;
};

struct SWorld
{
    // The output folder is created and the dialogs installed before the window exists, so any
    // question it asks is answered by them.
    SWorld()
    {
        BenchApp();
        home = BenchHome("/tmp/lw_resultfiles_bench_XXXXXX");
        dialogs.folder = QString::fromStdString(home + "/out");
        QDir().mkpath(dialogs.folder);
        setDialogHandler(&dialogs);
        window = std::make_unique<CApplication>();
        window->stopTimers();
        window->cancelRecovery();
        window->startingUp = false;
    }
    // The window is dropped first, while the handler and the home folder with its database are
    // still there. Only then is the handler cleared and the folder removed.
    ~SWorld()
    {
        window.reset();
        setDialogHandler(nullptr);
        std::system(("rm -rf '" + home + "'").c_str());
    }
    CTableEditor* Summary() { return window->form().resultSummary; }
    void SelectAll()
    {
        QTableView* view = Summary()->GetTableView();
        // Selects the rows present at this moment, so the table must be filled first.
        view->selectAll();
    }

    std::string home;
    CFileDialogs dialogs;
    std::unique_ptr<CApplication> window;
};

// A stored heat of 40 karts with 15 laps of about a minute each, in its group.
CRow StoredHeat(unsigned heat)
{
    CRaceState run;
    run.runType.name = "Heat";
    run.runType.type = CRunType::Heat;
    run.runType.sorting = CRunType::TotalTime;
    run.name = "bench";
    // Odd heats go to Juniors and even ones to Seniors, 100 runs each. The benchmarks look for the
    // saved files in subfolders with these two names, so a change here must be made there too.
    run.group = heat % 2 ? "Juniors" : "Seniors";
    // All runs share name, start and stop; the heat number is what sets them apart.
    run.heat = CString::fromUInt(heat);
    run.firstStartTime = kT0;
    run.startTime = kT0;
    // 975 s after the start, while the slowest kart needs 922.8 s, so every lap lies inside the
    // run.
    run.stopTime = kT0 + 15 * 61000ull + 60000;
    CArray<CLapRecord> records;
    for (unsigned c = 0; c < kKarts; ++c)
    {
        CLapRecord record;
        record.competitor.number = CString::fromUInt(c + 1);
        record.competitor.surname = CString("Driver");
        record.competitor.firstname = CString::fromUInt(c + 1);
        record.competitor.uid = CString::fromUInt(c + 1);
        record.competitor.email = CString("driver") + CString::fromUInt(c + 1) + CString("@example.org");
        record.lap = 15;
        unsigned long long at = kT0;
        for (unsigned l = 0; l < 15; ++l)
        {
            // Laps run from 60,000 to 61,597 ms. Each kart index adds 37 ms a lap, so totals over
            // 15 laps differ by 555 ms from kart to kart and the sorting has no ties.
            const unsigned long long lap = 60000 + (c * 37 + l * 11) % 2000;
            record.laptimes.Append(lap, 1);
            at += lap;
        }
        record.time = at - kT0;
        records.Append(record, 1);
    }
    run.SetLapRecords(records);
    // Sorted before the summary row is made, so that the row is taken from the finished order.
    run.SortLapRecords();
    return run.toSummaryRow();
}

void Fill(SWorld& world)
{
    // Starts from the table's own columns, and all 200 rows are handed over in one insert. This is
    // preparation and stays outside the timed loops.
    CRows rows(world.Summary()->GetColumns());
    for (unsigned i = 0; i < kRuns; ++i)
        rows.Append(StoredHeat(i));
    world.Summary()->InsertRows(rows);
}

void ResultFilesSave200Runs(benchmark::State& state)
{
    SWorld world;
    Fill(world);
    world.SelectAll();
    for (auto _ : state)
        world.window->form().saveToFile->click();
    const QDir out(world.dialogs.folder);
    // QDir lists one level only, so the folder itself and both group folders are counted; a folder
    // that does not exist counts as 0. The number is what lies on disk after all passes, not the
    // files written per pass.
    state.counters["files"] = out.entryList({"*.json"}, QDir::Files).size() +
                              QDir(world.dialogs.folder + "/Juniors").entryList({"*.json"}, QDir::Files).size() +
                              QDir(world.dialogs.folder + "/Seniors").entryList({"*.json"}, QDir::Files).size();
}
BENCHMARK(ResultFilesSave200Runs)->Unit(benchmark::kMillisecond)->Iterations(3);

void ResultFilesImport200Runs(benchmark::State& state)
{
    SWorld world;
    Fill(world);
    world.SelectAll();
    // The import needs real files, so they are first made by the same save button, untimed.
    world.window->form().saveToFile->click();
    for (const char* group : {"Juniors", "Seniors"})
    {
        const QString folder = world.dialogs.folder + "/" + group;
        // Sorted by name to give the same order on every execution. The list holds bare file
        // names, hence the folder put in front.
        for (const QString& name : QDir(folder).entryList({"*.json"}, QDir::Files, QDir::Name))
            world.dialogs.files << folder + "/" + name;
    }
    for (auto _ : state)
        world.window->importJsonRaces();
    // Read after the last pass, so it includes the 200 rows filled in at the start as well as
    // those imported.
    state.counters["rows"] = world.Summary()->GetRowCount();
}
BENCHMARK(ResultFilesImport200Runs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same files' bytes made into results rows, without the window's inserts.
void ResultFilesRowsOf200Files(benchmark::State& state)
{
    SWorld world;
    Fill(world);
    world.SelectAll();
    world.window->form().saveToFile->click();
    std::vector<CByteArray> files;
    for (const char* group : {"Juniors", "Seniors"})
    {
        const QString folder = world.dialogs.folder + "/" + group;
        // The bytes are loaded here, before the loop, so that reading the disk is not part of the
        // time.
        for (const QString& name : QDir(folder).entryList({"*.json"}, QDir::Files, QDir::Name))
            files.push_back(LoadFile(CString((folder + "/" + name).toUtf8().constData())));
    }
    size_t rows = 0;
    for (auto _ : state)
    {
        // One scratch state serves all files of a pass, while the rows gather in out. Both are new
        // for each pass, so the counter shows the rows of the last pass and not a running total.
        CRaceState scratch;
        std::vector<CRow> out;
        for (const CByteArray& bytes : files)
            resultfiles::ImportRows(bytes, scratch, out);
        rows = out.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(ResultFilesRowsOf200Files)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
