#pragma once
// The one QApplication of the widget tests, made on first use (offscreen under ctest).

#include <QApplication>

#include <cstdlib>

inline QApplication* TestApp()
{
    static int argc = 1;
    static char name[] = "tests_widgets";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
