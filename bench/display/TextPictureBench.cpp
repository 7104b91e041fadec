// The display's text pictures: textToPixmap of a clock text, white on black and cut to its ink,
// at 100, 300 and 1000 px, beside the same text only drawn into a picture of its bounding
// rectangle (what the image round trip and the crop add); autoCrop alone beside a scan that reads
// each pixel through QImage::pixel.

#include "display/TextPicture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <stdlib.h>

namespace
{

// Each benchmark calls this first, because pixmaps and fonts need a living QApplication; the first
// call makes it and later calls return the same one.
QApplication* App()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform while QApplication is constructed, so the default must be set before
    // that; a value the caller has set wins.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

const QString kClock = QStringLiteral("12:34");

QFont ClockFont(int size)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(size);
    font.setWeight(75);
    return font;
}

QPixmap Drawn(int size)
{
    const QFont font = ClockFont(size);
    // Without a word-wrap flag the 200 x 200 rectangle only anchors the text: the result grows
    // past it, so larger sizes are not cut.
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, 200, 200), Qt::AlignLeft, kClock);
    QPixmap picture(bounds.size());
    // A new pixmap's content is undefined; the fill also gives the pure black that the pixel scan
    // takes as background.
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, kClock);
    return picture;
}

void BM_TextToPixmap(benchmark::State& state)
{
    App();
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(textToPixmap(kClock, size, true, true));
}
BENCHMARK(BM_TextToPixmap)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DrawOnlyReference(benchmark::State& state)
{
    App();
    const int size = static_cast<int>(state.range(0));
    // Font, metrics and pixmap are made anew in every pass, so their cost is part of this time.
    for (auto _ : state)
        benchmark::DoNotOptimize(Drawn(size));
}
BENCHMARK(BM_DrawOnlyReference)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_AutoCrop(benchmark::State& state)
{
    App();
    const QImage uncropped = Drawn(static_cast<int>(state.range(0))).toImage();
    for (auto _ : state)
    {
        // The copy shares its pixels with the original until written to, and lets every pass start
        // from the full picture.
        QImage image = uncropped;
        autoCrop(image);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_AutoCrop)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PixelScanReference(benchmark::State& state)
{
    App();
    const QImage uncropped = Drawn(static_cast<int>(state.range(0))).toImage();
    for (auto _ : state)
    {
        const int w = uncropped.width(), h = uncropped.height();
        // The limits start inverted, so the first ink pixel sets all four.
        int minX = w, maxX = 0, minY = h, maxY = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const QRgb pixel = uncropped.pixel(x, y);
                // Only opaque pure black is background: a smoothed edge pixel of (1, 1, 1) still
                // counts as ink.
                if (qAlpha(pixel) == 255 && qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0)
                    continue;
                minX = qMin(minX, x);
                maxX = qMax(maxX, x);
                minY = qMin(minY, y);
                maxY = qMax(maxY, y);
            }
        // A QRect made from two points includes both: minX 10 and maxX 19 give a width of 10.
        benchmark::DoNotOptimize(uncropped.copy(QRect(QPoint(minX, minY), QPoint(maxX, maxY))));
    }
}
BENCHMARK(BM_PixelScanReference)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
