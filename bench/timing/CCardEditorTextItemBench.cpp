// The layout text item's font fit (CAutoFit::fitTextItem) on a box as high as an A4 page
// (2480 x 3508): a short name, which fits after some thousands of measured sizes, and one long
// word that fits only near the bottom (about 3,500 boxes, the worst case); beside a binary search
// over the same measurement.

#include "timing/printing/CCardEditorTextItem.h"
#include "bench/timing/TimingBenchKit.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>

namespace
{

QString Text(int which)
{
    if (which == 0)
        return QStringLiteral("Name");
    // One word that cannot wrap: only a small size fits it across the page.
    return QString(200, QLatin1Char('W'));
}

const QRectF kA4(0, 0, 2480, 3508);

void BM_FitTextItemA4(benchmark::State& state)
{
    BenchApp();
    CCardEditorTextItem item(1, Text(static_cast<int>(state.range(0))), nullptr);
    item.setItemRect(kA4);
    for (auto _ : state)
        item.fitTextItem(&item, kA4);
    state.counters["size"] = item.font().pixelSize();
}
BENCHMARK(BM_FitTextItemA4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same answer by halving: the largest size from 6 to the start whose box keeps within 0.9,
// else 5.
void BM_BinarySearchReference(benchmark::State& state)
{
    BenchApp();
    CCardEditorTextItem item(1, Text(static_cast<int>(state.range(0))), nullptr);
    item.setItemRect(kA4);
    const QString text = item.toPlainText();
    const QRect box(0, 0, 2480, 3508);
    for (auto _ : state)
    {
        QFont font = item.font();
        const auto fits = [&](int size)
        {
            font.setPixelSize(size);
            const QRect bounds = QFontMetrics(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text);
            return bounds.width() <= 0.9 * box.width() && bounds.height() <= 0.9 * box.height();
        };
        int low = 5, high = box.height();
        while (low < high)
        {
            const int middle = (low + high + 1) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle - 1;
        }
        font.setPixelSize(low);
        item.setFont(font);
    }
    state.counters["size"] = item.font().pixelSize();
}
BENCHMARK(BM_BinarySearchReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
