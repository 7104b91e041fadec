// Writes the settings file that a first start of the display program reads from its start folder
// while the user has no "settings/monitor.bin" of their own: the values of a first start, built
// by the main window itself in a scratch home and folder, with the address "localhost". It
// writes the one file it is given and nothing else.
//
// Usage: TrackboardStartSettings <settings file>

#include "display/CMonitor.h"
#include "display/CWebConfig.h"
#include "timing/window/TimingEntry.h"
#include "ui_CMonitor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <settings file>\n", argv[0]);
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int code = 0;
    {
        QApplication application(argc, argv);
        registerResources();
        // A home and a working folder of its own: the window finds no settings file there, as
        // on a first start, and whatever it writes when it goes stays there.
        QTemporaryDir scratch;
        if (!scratch.isValid() || !QDir().mkpath(scratch.filePath(QStringLiteral("home"))) ||
            !QDir().mkpath(QFileInfo(path).absolutePath()))
        {
            fprintf(stderr, "%s: cannot prepare '%s'\n", argv[0], argv[1]);
            return 1;
        }
        const QString oldDirectory = QDir::currentPath();
        setenv("HOME", scratch.filePath(QStringLiteral("home")).toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
        QDir::setCurrent(scratch.path());
        {
            // The running display keeps port 8081: this window's server takes a free one.
            CWebConfig::SetListenPort(0);
            CMonitor window;
            window.ui->address->setText(QStringLiteral("localhost"));
            window.saveSettings(path);
            if (!QFileInfo(path).isFile())
            {
                fprintf(stderr, "%s: cannot write '%s'\n", argv[0], argv[1]);
                code = 1;
            }
        }
        QDir::setCurrent(oldDirectory);
    }
    return code;
}
