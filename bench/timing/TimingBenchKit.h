#pragma once
// What the timing program's benchmarks share: the one application of the binary, offscreen,
// made by whichever benchmark runs first, and a dialog handler that answers every box at once.

#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/SettingsStore.h"

#include <QApplication>

#include <stdlib.h>

#include <string>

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

// A fresh home folder below /tmp named after the pattern ("/tmp/lw_..._XXXXXX"), with its
// configuration and lock folders, the program's folders in it and an empty settings store.
inline std::string BenchHome(const char* pattern)
{
    std::string name = pattern;
    const std::string home = mkdtemp(&name[0]) ? name : "/tmp";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("LAPWRIGHT_LOCK_DIR", home.c_str(), 1);
    SetAppFolders(CString(home.c_str()), CString("lapwright/"));
    settingsStore().clear();
    return home;
}

// Every message box and file dialog answered at once, with "No" or nothing: the window's own
// timers keep firing while a benchmark lets the GUI work.
class CQuietDialogs : public CDialogHandler
{
public:
    void warning(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    int exec(QDialog*) override { return 0; }
};
