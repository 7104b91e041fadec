// The camera frame's way to the screen: the surface's crop of a 1280 x 720 and a 1920 x 1080
// frame alone, and with the dialog's redraw of both views (the surface inside a shown camera
// dialog of 854 x 588), against a camera's 33 ms between frames.

#include "bench/widgets/WidgetsBenchKit.h"
#include "common/widgets/CCamera.h"
#include "common/widgets/CVideoSurface.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QVideoFrame>

namespace
{

QVideoFrame Frame(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x + y) & 0xff);
    }
    return QVideoFrame(picture);
}

void BM_PresentCrop(benchmark::State& state)
{
    BenchApp();
    const QVideoFrame frame = Frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CVideoSurface surface(nullptr);
    int delivered = 0;
    QObject::connect(&surface, &CVideoSurface::imageAvailable, [&delivered](QImage) { ++delivered; });
    for (auto _ : state)
        benchmark::DoNotOptimize(surface.present(frame));
    state.counters["frames"] = delivered;
}
BENCHMARK(BM_PresentCrop)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_PresentWithDialogRedraw(benchmark::State& state)
{
    BenchApp();
    const QVideoFrame frame = Frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CCamera dialog(nullptr, QString());
    dialog.resize(854, 588);
    dialog.show();
    QImage stored(367, 480, QImage::Format_RGB32);
    stored.fill(Qt::gray);
    dialog.setImage(stored);
    CVideoSurface* surface = dialog.findChild<CVideoSurface*>();
    for (auto _ : state)
    {
        surface->present(frame);
        dialog.repaint();
    }
}
BENCHMARK(BM_PresentWithDialogRedraw)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace
