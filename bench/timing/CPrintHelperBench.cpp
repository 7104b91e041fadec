// The print helper: a 2,000-row results table (about 60 pages) made into PDF bytes at 300 dpi,
// and one call of the print slot with the built-in header and footer (what each repaint of a
// preview pays). Beside each, Qt's own paginated printing of the same HTML (QTextDocument::print,
// no header or footer) on a PDF printer at the same resolution.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CPrintHelper.h"
#include "bench/timing/TimingBenchKit.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QPrinter>
#include <QTextDocument>

#include <unistd.h>

#include <string>

namespace
{

QString Table(int rows)
{
    QString html = "<table width=100% border=1 cellspacing=0><tr><th>Pos</th><th>No</th><th>Name</th>"
                   "<th>Laps</th><th>Total</th><th>Best</th></tr>";
    for (int i = 1; i <= rows; ++i)
        html += QString("<tr><td>%1</td><td>%2</td><td>Driver number %1</td><td>%3</td><td>%4:%5.%6</td>"
                        "<td>58.%7</td></tr>")
                    .arg(i)
                    .arg(100 + i)
                    .arg(30 - i % 5)
                    .arg(30 + i / 60)
                    .arg(i % 60, 2, 10, QChar('0'))
                    .arg(i % 1000, 3, 10, QChar('0'))
                    .arg(i % 1000, 3, 10, QChar('0'));
    html += "</table>";
    return html;
}

struct SBenchWorld
{
    SBenchWorld()
    {
        BenchApp();
        home = BenchHome("/tmp/lw_printbench_XXXXXX");
        state.track = CString("Ring");
        state.length = CString("1200");
    }
    std::string home;
    CRaceState state;
};

SBenchWorld& World()
{
    static SBenchWorld world;
    return world;
}

void BM_PdfData_2000Rows(benchmark::State& bench)
{
    SBenchWorld& world = World();
    const QString html = Table(2000);
    int pages = 0;
    for (auto _ : bench)
    {
        CPrintHelper helper(nullptr, nullptr, &world.state, QString(), "Results", "Final", QString());
        CString name;
        CByteArray pdf;
        if (!helper.printToPdfData(false, 10, html, name, pdf))
            bench.SkipWithError("no PDF");
        pages = toQByteArray(pdf).count("/Type /Page\n");
    }
    bench.counters["pages"] = pages;
}
BENCHMARK(BM_PdfData_2000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QtTextDocumentPrint_2000Rows(benchmark::State& bench)
{
    World();
    const QString html = Table(2000);
    const QString path = QString::fromStdString(World().home) + "/qt.pdf";
    for (auto _ : bench)
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setResolution(300);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QTextDocument document;
        document.setHtml(html);
        document.print(&printer);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
}
BENCHMARK(BM_QtTextDocumentPrint_2000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrintSlot_OnePage(benchmark::State& bench)
{
    SBenchWorld& world = World();
    CPrintHelper helper(nullptr, nullptr, &world.state, QString(), "Results", "Final", QString());
    CString name;
    CByteArray pdf;
    // The first job sets resolution, paper and the PDF output; each slot call then repaints.
    helper.printToPdfData(false, 10, Table(20), name, pdf);
    helper.ownPrinter().setOutputFileName(QString::fromStdString(world.home) + "/slot.pdf");
    for (auto _ : bench)
        benchmark::DoNotOptimize(helper.print(&helper.ownPrinter()));
}
BENCHMARK(BM_PrintSlot_OnePage)->Unit(benchmark::kMillisecond);

void BM_QtTextDocumentPrint_OnePage(benchmark::State& bench)
{
    World();
    const QString html = Table(20);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setResolution(300);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(World().home) + "/qt1.pdf");
    for (auto _ : bench)
    {
        QTextDocument document;
        document.setHtml(html);
        document.print(&printer);
    }
}
BENCHMARK(BM_QtTextDocumentPrint_OnePage)->Unit(benchmark::kMillisecond);

} // namespace
