// The results after the flag of a 24-hour race of 100 karts on 45 s laps over three timelines
// (575,000 passings), through the whole main window offscreen with its event database in a real
// file. The race is fed as fast as it goes: each passing straight into the live race state's
// engine and, a round of the field at a time, into the event log and its view (as the pump does,
// without its backlog window). After 1 %, 10 %, 50 % and 100 % of the race, each step an official
// takes after the flag is timed once:
//   save     saveResults: the results row, the shown run, the schedule;
//   show     the saved row chosen again in the results table (resultSummaryClicked);
//   laplog   the lap log dialog of the live run opened (its first update: table and chart);
//   chart    the chart's print text (what "Print ..." hands the print helper);
//   stored   the lap log dialog of the shown run (rebuilt from its event log first);
//   results  the shown run's results printed to a PDF file;
//   laptimes the lap-time list of all 100 competitors printed to PDF files;
//   file     the saved row written as a result file.
// Offscreen, in a home folder of its own. Run with --benchmark_filter=EnduranceResults/4;
// EnduranceResults/1 stops after 1 %. One iteration is one whole race.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/race/EnduranceRun.h"
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CFile.h"
#include "common/database/CDatabases.h"
#include "common/database/CRows.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Settings.h"
#include "timing/dialogs/CLapLogDialog.h"
#include "timing/dialogs/CLogView.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QTableView>
#include <QTableWidget>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{

using endurance_run::kEvents;
using endurance_run::kShares;

// The folder chosen in the file dialogs; every question answered No.
class CFolderDialogs : public CQuietDialogs
{
public:
    QString existingDirectory(QWidget*, const QString&, const QString&, int) override { return folder; }
    QString folder;
};

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// PDF files of one second share their name: a job of the same second replaces the one before.
unsigned CountFiles(const QString& folder)
{
    return QDir(folder).entryList(QStringList() << QStringLiteral("*.pdf"), QDir::Files).count();
}

void BM_EnduranceResults(benchmark::State& state)
{
    BenchApp();
    const std::string home = BenchHome("/tmp/lw_endresults_bench_XXXXXX");
    CFolderDialogs dialogs;
    // The PDF files and the result files go to the folder the dialogs choose.
    dialogs.folder = QString::fromStdString(home + "/files");
    const QString& pdfFolder = dialogs.folder;
    QDir().mkpath(dialogs.folder);
    setDialogHandler(&dialogs);
    CManualRaceClock clock{race_run::T0};
    std::unique_ptr<CApplication> window = std::make_unique<CApplication>();
    window->stopTimers();
    window->cancelRecovery();
    window->startingUp = false;
    window->raceState.SetClock(&clock);
    g_decoderEvents.Clear();
    Ui::CApplication& form = window->form();
    // Printed to PDF files only: no printer, no dialog, no preview.
    form.printerDefault->setCurrentIndex(0);
    form.printShowOptions->setChecked(false);
    form.printPreview->setChecked(false);
    form.printToPdf->setChecked(true);
    form.autoprint->setChecked(false);
    form.autoprintByClass->setChecked(false);
    form.autouploadAfterStop->setChecked(false);
    for (auto _ : state)
    {
        QMetaObject::invokeMethod(window.get(), "on_start_clicked");
        {
            CEnterScope lock(window->raceState, "bench");
            endurance_run::Prepare(window->raceState, clock);
        }
        endurance_run::CGenerator passings(race_run::T0 + 1000);
        unsigned long long fed = 0;
        double feedSeconds = 0;
        for (int size = 0; size < state.range(0); ++size)
        {
            const std::string name = "at" + std::to_string(static_cast<int>(kShares[size] * 100)) + "pct";
            const unsigned long long target = static_cast<unsigned long long>(kShares[size] * kEvents);
            const auto feedStart = std::chrono::steady_clock::now();
            while (fed < target)
            {
                CRows batch;
                for (unsigned i = 0; i < endurance_run::kKarts * endurance_run::kTimelines && fed < target; ++i, ++fed)
                {
                    const CEvent& event = passings.Next();
                    clock.Set(event.time);
                    window->raceState.handleEvent(event);
                    CRow row;
                    if (WriteEventToRow(event, row))
                        batch.Append(row);
                }
                form.log->appendRows(batch, false);
            }
            feedSeconds += Ms(feedStart) / 1000.0;
            auto count = [&state, &name](const char* step, double ms) {
                state.counters[name + "_" + step + "_ms"] = ms;
                fprintf(stderr, "%s %s %.0f ms\n", name.c_str(), step, ms);
            };

            // The flag: the run as it stands is saved, then put back to running for the next share.
            unsigned long long stopWas = 0;
            {
                CEnterScope lock(window->raceState, "bench");
                stopWas = window->raceState.stopTime;
            }
            auto start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(window.get(), "saveResults");
            count("save", Ms(start));
            {
                CEnterScope lock(window->raceState, "bench");
                window->raceState.stopTime = stopWas;
            }
            const int row = static_cast<int>(form.resultSummary->GetRowCount()) - 1;

            start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(window.get(), "resultSummaryClicked", Q_ARG(int, row));
            count("show", Ms(start));
            state.counters[name + "_shown_rows"] = form.selectedResult->GetRowCount();
            state.counters[name + "_shown_log_rows"] = form.selectedLog->GetRowCount();

            {
                start = std::chrono::steady_clock::now();
                CLapLogDialog dialog(&window->raceState, nullptr, window->selectedResultColumns, window.get());
                count("laplog", Ms(start));
                state.counters[name + "_laplog_rows"] = dialog.table()->GetRowCount();
                state.counters[name + "_chart_cells"] =
                    double(dialog.chart()->rowCount()) * dialog.chart()->columnCount();
                start = std::chrono::steady_clock::now();
                const QString html = dialog.passingsHtml();
                count("chart", Ms(start));
                state.counters[name + "_chart_html_kb"] = html.size() * 2 / 1024.0;
                start = std::chrono::steady_clock::now();
            }
            count("laplog_close", Ms(start));

            start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(window.get(), "on_showSelectedLapLog_clicked");
            count("stored", Ms(start));

            unsigned files = CountFiles(pdfFolder);
            start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(window.get(), "on_printResults_clicked");
            count("results", Ms(start));
            state.counters[name + "_results_pdfs"] = CountFiles(pdfFolder) - files;

            form.selectedResult->GetTableView()->selectAll();
            files = CountFiles(pdfFolder);
            start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(window.get(), "on_printLapTimes_clicked");
            count("laptimes", Ms(start));
            state.counters[name + "_laptimes_pdfs"] = CountFiles(pdfFolder) - files;
            form.selectedResult->GetTableView()->clearSelection();

            form.resultSummary->SelectRow(row, false);
            start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(window.get(), "on_saveToFile_clicked");
            count("file", Ms(start));
            state.counters[name + "_rss_mb"] = endurance_run::ResidentMB();
            fprintf(stderr, "%s: %llu fed, rss %.0f MB\n", name.c_str(), fed, endurance_run::ResidentMB());
        }
        state.counters["feed_s"] = feedSeconds;
    }
    g_decoderEvents.Clear();
    window.reset();
    setDialogHandler(nullptr);
    if (!getenv("LW_BENCH_KEEP"))
        std::system(("rm -rf '" + home + "'").c_str());
}
// The argument is how many of the four sizes the race is driven through: /1 stops after 1 %.
BENCHMARK(BM_EnduranceResults)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
