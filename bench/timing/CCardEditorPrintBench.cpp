// Card printing: one directPrint of an ID card in landscape (a bound text, a barcode and a flag)
// to the file queue of the private CUPS scheduler (scripts/cups start DIR, then export its
// lines), made the default destination: the page rendered at the printer's resolution, the PDF
// made and handed to the scheduler. The scheduler's own run of the job is not timed.

#include "timing/printing/CCardEditor.h"
#include "bench/timing/TimingBenchKit.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

namespace
{

QString CardLayout(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("card.lay"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("{0,1,}\n");
    file.write("{1,Rmlyc3QgbmFtZQ==,40.0000,40.0000,600.0000,120.0000,1,firstname,0}\n");
    file.write("{5,MTIzNA==,40.0000,200.0000,900.0000,220.0000,1,number,0}\n");
    file.write("{2,Oi9uYXRpb25hbGl0eS9GSS5wbmc=,760.0000,40.0000,200.0000,130.0000,1,nationality,0}\n");
    return path;
}

void BM_DirectPrintIdCard(benchmark::State& state)
{
    const QByteArray queue = qgetenv("LW_TEST_PRINTER");
    if (queue.isEmpty() || qgetenv("CUPS_SERVER").isEmpty())
    {
        state.SkipWithError("no private CUPS scheduler (scripts/cups start DIR, then export its lines)");
        return;
    }
    qputenv("PRINTER", queue);
    BenchApp();
    QTemporaryDir dir;
    const QString layout = CardLayout(dir);
    auto designer = std::make_unique<CCardEditor>();
    designer->setCameraEnabled(false);
    designer->loadLayout(layout, false);
    designer->setInputValues({{QStringLiteral("firstname"), QStringLiteral("Alex")},
                              {QStringLiteral("number"), QStringLiteral("2026")},
                              {QStringLiteral("nationality"), QStringLiteral("FI")}});
    for (auto _ : state)
        designer->directPrint();
}
BENCHMARK(BM_DirectPrintIdCard)->Unit(benchmark::kMillisecond);

} // namespace
