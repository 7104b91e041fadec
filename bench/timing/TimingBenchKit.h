#pragma once
// What the timing program's benchmarks share: the one application of the binary, offscreen,
// made by whichever benchmark runs first.

#include <QApplication>

#include <stdlib.h>

inline QApplication* BenchApp()
{
    static int argc = 1;
    static char name[] = "bench_timing";
    static char* argv[] = {name, nullptr};
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}
