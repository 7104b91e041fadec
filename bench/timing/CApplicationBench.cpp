// The main window's form: building its whole widget tree (setupUi) on a bare window, the whole
// window (the databases' schema, the form and connecting its handlers by name), and the memory
// the window holds once built. Beside them the floor of making as many plain push buttons in
// one grid layout. Offscreen.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QPushButton>

#include <malloc.h>
#include <stdlib.h>

#include <memory>

namespace
{

// Heap in use in kB: a dropped window's memory is reused by the next, so the resident size
// would not grow.
double HeapInUseKb()
{
    return mallinfo2().uordblks / 1024.0;
}

int WidgetCount(QWidget& window)
{
    return window.findChildren<QWidget*>().size();
}

void BM_FormSetupUi(benchmark::State& state)
{
    BenchApp();
    int widgets = 0;
    for (auto _ : state)
    {
        QMainWindow window;
        Ui::CApplication form;
        form.setupUi(&window);
        benchmark::DoNotOptimize(form.tabWidget);
        state.PauseTiming();
        widgets = WidgetCount(window);
        state.ResumeTiming();
    }
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_FormSetupUi)->Unit(benchmark::kMillisecond);

void BM_WholeWindow(benchmark::State& state)
{
    BenchApp();
    for (auto _ : state)
    {
        CApplication window(CApplication::FormOnly);
        benchmark::DoNotOptimize(&window);
    }
}
BENCHMARK(BM_WholeWindow)->Unit(benchmark::kMillisecond);

// One window alive: the heap it holds. The first build also pays Qt's one-off costs
// (style, fonts, pictures), so a window is built and dropped before measuring.
void BM_WindowMemory(benchmark::State& state)
{
    BenchApp();
    std::make_unique<CApplication>(CApplication::FormOnly).reset();
    double added = 0;
    for (auto _ : state)
    {
        const double before = HeapInUseKb();
        auto window = std::make_unique<CApplication>(CApplication::FormOnly);
        added = HeapInUseKb() - before;
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["heap_kB"] = added;
}
BENCHMARK(BM_WindowMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: as many plain buttons as the form has widgets, in one grid on a bare window.
void BM_PlainButtons(benchmark::State& state)
{
    BenchApp();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        QMainWindow window;
        auto* central = new QWidget(&window);
        auto* grid = new QGridLayout(central);
        for (int i = 0; i < count; ++i)
            grid->addWidget(new QPushButton(QStringLiteral("Button"), central), i / 10, i % 10);
        window.setCentralWidget(central);
        benchmark::DoNotOptimize(central);
    }
}
BENCHMARK(BM_PlainButtons)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
