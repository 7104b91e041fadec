// The label font fitter on a clock label 100 and 1000 px high (four times as wide): a forced fit,
// which steps one pixel down from the start size until the text keeps within 0.98 of the label,
// and an unforced call on the unchanged label (spared by the cache), beside a binary search over
// the same measurement.

#include "common/widgets/CAutoFit.h"
#include "bench/widgets/WidgetsBenchKit.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

#include <memory>

namespace
{

std::unique_ptr<QLabel> ClockLabel(int height)
{
    BenchApp();
    std::unique_ptr<QLabel> label(new QLabel(QStringLiteral("12:34")));
    label->setFont(QFont(QStringLiteral("Arial")));
    label->resize(4 * height, height);
    return label;
}

void BM_FitFontForced(benchmark::State& state)
{
    std::unique_ptr<QLabel> label = ClockLabel(static_cast<int>(state.range(0)));
    CAutoFit fit(0.98, 0.98);
    for (auto _ : state)
        fit.fitFont(label.get(), true);
    state.counters["size"] = label->font().pixelSize();
}
BENCHMARK(BM_FitFontForced)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FitFontUnchanged(benchmark::State& state)
{
    std::unique_ptr<QLabel> label = ClockLabel(static_cast<int>(state.range(0)));
    CAutoFit fit(0.98, 0.98);
    fit.fitFont(label.get(), true);
    for (auto _ : state)
        fit.fitFont(label.get(), false);
}
BENCHMARK(BM_FitFontUnchanged)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same answer by halving: the largest size from 6 to the start whose box keeps within the
// ratios, else 5.
void BM_BinarySearchReference(benchmark::State& state)
{
    std::unique_ptr<QLabel> label = ClockLabel(static_cast<int>(state.range(0)));
    const int w = label->width(), h = label->height();
    const QString text = label->text();
    for (auto _ : state)
    {
        QFont font = label->font();
        const auto fits = [&](int size)
        {
            font.setPixelSize(size);
            const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, w, h), Qt::AlignLeft | Qt::TextWordWrap, text);
            return box.width() <= w * 0.98 && box.height() <= h * 0.98;
        };
        int low = 5, high = static_cast<int>(h * 0.98);
        while (low < high)
        {
            const int middle = (low + high + 1) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle - 1;
        }
        font.setPixelSize(low);
        label->setFont(font);
    }
    state.counters["size"] = label->font().pixelSize();
}
BENCHMARK(BM_BinarySearchReference)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
