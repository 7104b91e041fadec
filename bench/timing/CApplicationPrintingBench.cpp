// The printouts' own work, offscreen: a 5,000-row table cut into pages (and 10,000 rows beside it,
// to show the cost is linear in the text); the results of a run of 40 competitors with 30 laps
// each made into PDF bytes through the whole main window (printResults with the real helper);
// the starting grid of 40 competitors (pictures encoded on every build); and the event lines of
// a two-hour run of 40 karts (a passing of each every 60 s, 4,800 passings and a flag every
// 10 min) replayed through the run. The window benchmark builds its own window: run it with
// --benchmark_filter=Printing.
// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "timing/printing/CGridPrinter.h"
#include "timing/printing/PagedTable.h"
#include "timing/printing/RaceEventLines.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// A fixed start time for all the made-up runs here. Events, lap records and stop times are offsets
// from it in milliseconds, so each execution works on the same data.
const unsigned long long kT0 = 1714816800000ull;

// A table editor's HTML: centred, styled, the header row and the rows.
QString TableHtml(int rows)
{
    QString html = "<center><style type='text/css'>tr.odd {background-color: #EEE; }</style><table>"
                   "<tr><th >Pos</th><th >No</th><th >Name</th><th >Laps</th><th >Total</th></tr>";
    // Row 61, for example, is class odd, number 161 and total 30:01.123, as 61 % 60 is padded to
    // two digits. Row length varies only with the digits of i, so 10,000 rows give about twice the
    // text of 5,000.
    for (int i = 1; i <= rows; ++i)
        html += QString("<tr class=%1><td>%2</td><td>%3</td><td>Driver number %2</td><td>30</td><td>30:%4.123</td></tr>")
                    .arg(i % 2 ? "odd" : "even")
                    .arg(i)
                    .arg(100 + i)
                    .arg(i % 60, 2, 10, QChar('0'));
    return html + "</table></center>";
}

void PrintingPagedTable(benchmark::State& state)
{
    // Built once, before the timed loop, so that only the paging is measured.
    const QString html = TableHtml(int(state.range(0)));
    int breaks = 0;
    for (auto _ : state)
    {
        const QString paged = pagedTableText(html, 40);
        // The marker stands between pages, so the page count below is one more than the markers. A
        // table that fits on one page has none and still counts as 1.
        breaks = paged.count("!!PAGE_BREAK!!");
        benchmark::DoNotOptimize(paged);
    }
    state.counters["pages"] = breaks + 1;
    // A QString holds UTF-16, two bytes per character, hence the factor 2 in the throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * html.size() * 2);
}
BENCHMARK(PrintingPagedTable)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void PrintingGridHtml40(benchmark::State& state)
{
    BenchApp();
    CRow columns;
    columns.Append(CString("No"), CString("number"), CVariant::string);
    columns.Append(CString("First name"), CString("firstname"), CVariant::string);
    columns.Append(CString("Surname"), CString("surname"), CVariant::string);
    CRows rows(columns);
    for (unsigned i = 1; i <= 40; ++i)
    {
        CRow row(columns);
        row["number"] = CVariant(CString::fromUInt(i));
        row["firstname"] = CVariant(CString("Driver"));
        row["surname"] = CVariant(CString::fromUInt(i));
        rows.Append(row);
    }
    size_t size = 0;
    for (auto _ : state)
    {
        // Both steps are timed, the layout of the rows and the HTML made from it. Keeping the size
        // for the counter also keeps the result in use.
        const QString html = CGridPrinter::gridHtml(CGridPrinter::layout(rows, 2, true, false), 2, false, 5, 9);
        size = size_t(html.size());
    }
    state.counters["chars"] = double(size);
}
BENCHMARK(PrintingGridHtml40)->Unit(benchmark::kMillisecond);

void PrintingRaceEventLinesTwoHours(benchmark::State& state)
{
    BenchApp();
    CRows rows;
    CRow column;
    column.Append(CString("Event"), CString("event"), CVariant::string);
    column.Append(CString("Lap time"), CString("laptime"), CVariant::number);
    // Puts an event into the rows the way the replay reads them: serialised, then as base64 text
    // because the column holds strings, with the lap time in milliseconds beside it. Rows are
    // appended in call order, so callers must add events in time order.
    auto add = [&](const CEvent& event, unsigned laptime) {
        CByteArray bytes;
        CStream stream(&bytes, 0);
        event.Write(stream);
        CRow row(column);
        row["event"] = CVariant(CString(bytes.toBase64()));
        row["laptime"] = CVariant(laptime);
        rows.Append(row);
    };
    add(CEvent(CEvent::RunStart, kT0, 0), 0);
    for (unsigned lap = 0; lap < 120; ++lap)
    {
        for (unsigned kart = 1; kart <= 40; ++kart)
        {
            // Karts cross 500 ms apart, so a lap's passings lie 5.5 s to 25 s after its start:
            // kart 40 of lap 0 comes at 5000 + 20000 ms. The next lap starts at 60 s, which keeps
            // the rows in time order.
            CEvent passing(CEvent::Passing, kT0 + 5000 + lap * 60000ull + kart * 500, 0);
            passing.passing.transponder = kart;
            passing.decoderInfo.location = 7;
            passing.competitor.datasource = 1;
            passing.competitor.number = CString::fromUInt(kart);
            passing.competitor.uid = CString::fromUInt(kart);
            passing.competitor.transponder_1 = CString::fromUInt(kart);
            // The first crossing has no lap behind it and gets 0. Each later one gets 60000,
            // exactly the gap between two passings of the same kart.
            add(passing, lap ? 60000 : 0);
        }
        // True for laps 5, 15 and so on to 115, which makes 12 flags. At 35 s into the lap the
        // flag falls after the last kart's passing and before the next lap. With start and stop
        // the log has 4,814 rows.
        if (lap % 10 == 5)
        {
            CEvent flag(CEvent::FlagYellow, kT0 + 5000 + lap * 60000ull + 30000, 0);
            flag.flagPost = 2;
            add(flag, 0);
        }
    }
    // The last passing is at 7,165,000 ms, so the stop at 7,300,000 ms stays the final event.
    add(CEvent(CEvent::RunStop, kT0 + 7300000, 0), 0);
    unsigned lines = 0;
    for (auto _ : state)
    {
        // A new run for each pass, since the replay changes its state and a second pass must not
        // begin where the first ended. Its construction is part of the time.
        CRaceState run;
        const CStringArray out = raceEventLines(run, rows, CString("Lap"));
        lines = out.count;
    }
    state.counters["rows"] = double(rows.count);
    state.counters["lines"] = lines;
}
BENCHMARK(PrintingRaceEventLinesTwoHours)->Unit(benchmark::kMillisecond);

struct SWorld
{
    // The order matters: the home folder is set up before the window is built in it, and the quiet
    // dialogs are installed before the window's constructor could ask anything. The timers are
    // stopped so that they do not add work to the measurement.
    SWorld()
    {
        BenchApp();
        home = BenchHome("/tmp/lw_printing_bench_XXXXXX");
        setDialogHandler(&dialogs);
        window = std::make_unique<CApplication>();
        window->stopTimers();
        window->cancelRecovery();
        window->startingUp = false;
    }
    // Takes things down in reverse: the window goes while its dialog handler and home folder still
    // exist, then the handler pointer is cleared before the dialogs member dies, and the folder is
    // deleted last.
    ~SWorld()
    {
        window.reset();
        setDialogHandler(nullptr);
        std::system(("rm -rf '" + home + "'").c_str());
    }
    std::string home;
    CQuietDialogs dialogs;
    std::unique_ptr<CApplication> window;
};

void PrintingResultsPdf40x30(benchmark::State& state)
{
    SWorld world;
    CApplication& app = *world.window;
    CArray<CLapRecord> records;
    for (unsigned c = 0; c < 40; ++c)
    {
        CLapRecord record;
        record.competitor.number = CString::fromUInt(c + 1);
        record.competitor.surname = CString("Driver");
        record.competitor.firstname = CString::fromUInt(c + 1);
        record.competitor.uid = CString::fromUInt(c + 1);
        record.lap = 30;
        unsigned long long at = 0;
        for (unsigned l = 0; l < 30; ++l)
        {
            // Gives laps of 60,000 to 61,762 ms; kart index 1 in lap index 2 gets 60000 + 37 + 22
            // = 60,059. The sum never reaches 2000 here, so each kart's total is 1,110 ms above
            // the one before and no two karts tie.
            const unsigned long long lap = 60000 + (c * 37 + l * 11) % 2000;
            record.laptimes.Append(lap, 1);
            at += lap;
        }
        record.time = kT0 + at;
        records.Append(record, 1);
    }
    app.shownRaceState.Clear();
    app.shownRaceState.name = CString("bench");
    app.shownRaceState.firstStartTime = kT0;
    // 1,922 s after the start, later than the slowest kart's total of about 1,848 s.
    app.shownRaceState.stopTime = kT0 + 31 * 62000ull;
    app.shownRaceState.SetLapRecords(records);
    app.shownRaceState.SortLapRecords();
    // Comes after the records are set and sorted, because the printing below is handed the result
    // table of the window together with this state.
    app.showSelectedRace();
    unsigned bytes = 0;
    for (auto _ : state)
    {
        CString name;
        CByteArray pdf;
        app.printResults(*app.form().selectedResult, app.shownRaceState, CString(), true, name, pdf, -1);
        bytes = pdf.count;
        // An empty document is reported as an error, so that a failed conversion does not pass for
        // a very fast one.
        if (bytes == 0)
            state.SkipWithError("no PDF");
    }
    state.counters["rows"] = app.form().selectedResult->GetRowCount();
    state.counters["pdfBytes"] = bytes;
}
BENCHMARK(PrintingResultsPdf40x30)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
