// The print helper: a 2,000-row results table (about 60 pages) made into PDF bytes at 300 dpi,
// and one call of the print slot with the built-in header and footer (what each repaint of a
// preview pays). Beside each, Qt's own paginated printing of the same HTML (QTextDocument::print,
// no header or footer) on a PDF printer at the same resolution. Then one print slot call with a
// designed header and footer layout, which a repaint of a preview pays as well.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/race/CRaceState.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CPrintHelper.h"
#include "bench/timing/TimingBenchKit.h"

#include <benchmark/benchmark.h>

#include <QDir>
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

// A header strip (title, run line, barcode bound to the run name, flag, rule) and a footer strip
// (two texts and a rule) as the designer saves them; both fill from the run at every call.
void WriteDesignedLayouts(const QString& settings)
{
    QDir().mkpath(settings);
    QFile header(settings + "/header.lay");
    header.open(QIODevice::WriteOnly);
    header.write("{1,0,}\n"
                 "{1,Q2x1YiBDaGFtcGlvbnNoaXA=,40.0000,20.0000,1200.0000,140.0000,1,title,0}\n"
                 "{1,UXVhbGlmeWluZyAvIEhlYXQgMw==,40.0000,180.0000,1200.0000,100.0000,1,subTitle1,0}\n"
                 "{5,MTIzNA==,1500.0000,40.0000,700.0000,160.0000,1,runName,2}\n"
                 "{2,Oi9uYXRpb25hbGl0eS9GSS5wbmc=,2250.0000,60.0000,180.0000,110.0000,0,,0}\n"
                 "{2,Oi9pY29ucy9obGluZS5wbmc=,40.0000,300.0000,2400.0000,30.0000,0,,0}\n");
    QFile footer(settings + "/footer.lay");
    footer.open(QIODevice::WriteOnly);
    footer.write("{1,0,}\n"
                 "{2,Oi9pY29ucy9obGluZS5wbmc=,40.0000,10.0000,2400.0000,30.0000,0,,0}\n"
                 "{1,VHJhY2s=,40.0000,60.0000,1000.0000,100.0000,1,trackName,0}\n"
                 "{1,RGF0ZQ==,1400.0000,60.0000,1000.0000,100.0000,1,datetime,2}\n");
}

void BM_PrintSlot_DesignedHeaderAndFooter(benchmark::State& bench)
{
    SBenchWorld& world = World();
    const QString settings = QString::fromStdString(world.home) + "/lapwright/settings";
    WriteDesignedLayouts(settings);
    world.state.name = CString("Sunday Cup");
    CPrintHelper helper(nullptr, nullptr, &world.state, QString(), "Results", "Final", QString());
    CString name;
    CByteArray pdf;
    helper.printToPdfData(false, 10, Table(20), name, pdf);
    helper.ownPrinter().setOutputFileName(QString::fromStdString(world.home) + "/designed.pdf");
    for (auto _ : bench)
        benchmark::DoNotOptimize(helper.print(&helper.ownPrinter()));
    // The benchmarks above and below print with the built-in header and footer.
    QFile::remove(settings + "/header.lay");
    QFile::remove(settings + "/footer.lay");
    world.state.name = CString();
}
BENCHMARK(BM_PrintSlot_DesignedHeaderAndFooter)->Unit(benchmark::kMillisecond);

} // namespace
