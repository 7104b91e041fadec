// The layout designer: loading and saving a layout of 500 items (text, barcode and picture lines in
// turn, boxes 40 high), rendering an A4 strip of a page header to an image, and filling 50 bound
// items (text, barcode, flag) with one competitor's values.

#include "timing/printing/CCardEditor.h"
#include "bench/timing/TimingBenchKit.h"
#include "timing/printing/CEditorItem.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

namespace
{

// The application is set up before the designer is built, so a benchmark that gets its designer
// here need not call BenchApp itself. The caller owns the result.
std::unique_ptr<CCardEditor> Designer()
{
    BenchApp();
    auto designer = std::make_unique<CCardEditor>();
    designer->setCameraEnabled(false);
    return designer;
}

// 500 item lines: text, barcode and flag in turn down an A4 page.
QByteArray Layout(int items, bool bound)
{
    QByteArray file = "{4,0,}\n";
    const char* texts[] = {"Rmlyc3QgbmFtZQ==", "MTIzNA==", "Oi9uYXRpb25hbGl0eS9GSS5wbmc="};
    // Runs parallel to texts: both are indexed by i % 3, and so is the choice of field name below,
    // so the three must keep the same order.
    const int kinds[] = {1, 5, 2};
    for (int i = 0; i < items; ++i)
    {
        const int k = i % 3;
        // Five columns 480 apart hold boxes 400 wide; rows are 34 apart, so boxes 40 high overlap
        // the next row by 6. Item 7 is a barcode at 1000, 34, and item 499 ends the page at 1960,
        // 3366. The chained arg calls search text already put in, so an entry of texts must not
        // hold a % before a digit. An unbound item still carries its field name; only the flag
        // before it differs.
        file += QStringLiteral("{%1,%2,%3.0000,%4.0000,400.0000,40.0000,%5,%6,0}\n")
                    .arg(kinds[k])
                    .arg(QString::fromLatin1(texts[k]))
                    .arg(40 + (i % 5) * 480)
                    .arg((i / 5) * 34)
                    .arg(bound ? 1 : 0)
                    .arg(QString::fromLatin1(k == 2 ? "nationality" : k == 1 ? "number" : "firstname"))
                    .toUtf8();
    }
    return file;
}

// The QFile closes when the function returns, so the layout is fully written before a caller loads
// it. The path lies inside dir, which must outlive each use of it.
QString WriteLayout(const QTemporaryDir& dir, int items, bool bound)
{
    const QString path = dir.filePath(QStringLiteral("bench.lay"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(Layout(items, bound));
    return path;
}

void BM_LoadLayout500(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = WriteLayout(dir, 500, false);
    for (auto _ : state)
    {
        // Each iteration loads into a new designer, so no load has to replace the items of an
        // earlier one; building and dropping the designer stay outside the time.
        state.PauseTiming();
        auto designer = Designer();
        state.ResumeTiming();
        const bool loaded = designer->loadLayout(path, false);
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        designer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadLayout500)->Unit(benchmark::kMillisecond);

void BM_SaveLayout500(benchmark::State& state)
{
    QTemporaryDir dir;
    auto designer = Designer();
    designer->loadLayout(WriteLayout(dir, 500, false), false);
    const QString path = dir.filePath(QStringLiteral("saved.lay"));
    for (auto _ : state)
        designer->saveLayout(path, false);
    // Every iteration writes the same path, so this is the size of the last save.
    state.counters["bytes"] = QFileInfo(path).size();
}
BENCHMARK(BM_SaveLayout500)->Unit(benchmark::kMillisecond);

// A header strip (A4 20 %, portrait) with a title, the run line, a barcode and two flags.
void BM_RenderA4Strip(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.lay"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("{3,0,}\n"
               "{1,Q2x1YiBDaGFtcGlvbnNoaXA=,40.0000,20.0000,1600.0000,200.0000,0,,0}\n"
               "{1,UXVhbGlmeWluZyAvIEhlYXQgMw==,40.0000,260.0000,1600.0000,120.0000,0,,0}\n"
               "{5,MTIzNA==,1700.0000,40.0000,700.0000,160.0000,0,,2}\n"
               "{2,Oi9uYXRpb25hbGl0eS9GSS5wbmc=,1800.0000,420.0000,200.0000,120.0000,0,,0}\n"
               "{2,Oi9pY29ucy9obGluZS5wbmc=,40.0000,640.0000,2400.0000,40.0000,0,,0}\n");
    // The file object lives on to the end of the function, so without this close the load below
    // could miss bytes still in its buffer.
    file.close();
    auto designer = Designer();
    designer->loadLayout(path, false);
    QSize size;
    for (auto _ : state)
        size = designer->renderToImage().size();
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}
BENCHMARK(BM_RenderA4Strip)->Unit(benchmark::kMillisecond);

void BM_UpdateValues50(benchmark::State& state)
{
    QTemporaryDir dir;
    auto designer = Designer();
    designer->loadLayout(WriteLayout(dir, 50, true), false);
    const QMap<QString, QString> first = {{"firstname", "Anna"}, {"number", "17"}, {"nationality", "FI"}};
    const QMap<QString, QString> second = {{"firstname", "Bertil"}, {"number", "23"}, {"nationality", "FI"}};
    bool flip = false;
    for (auto _ : state)
    {
        // Alternating the maps gives every iteration another firstname and number than the one
        // before; the nationality is FI in both, so the flags get the same value each time.
        designer->setInputValues(flip ? first : second);
        flip = !flip;
    }
}
BENCHMARK(BM_UpdateValues50)->Unit(benchmark::kMillisecond);

} // namespace
