// The display program: one main window on main's stack, the logger "MONITOR" and the translation
// around it, and the display window's factory.
#include "common/base/CLogger.h"
#include "display/CMonitor.h"
#include "display/CMonitorWindowFactory.h"
#include "display/panels/CMonitorDialog.h"
#include "timing/window/TimingEntry.h"

#include <QApplication>
#include <QStyleFactory>

#include <stdlib.h>

int main(int argc, char* argv[])
{
    qInstallMessageHandler(qtMessageHandler);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    setenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1", 1);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    registerResources();
    useUserLogFolder();
    // Nothing is written until "generateLogFile" turns the log on.
    SetGlobalLogger(new CLogger(CString("MONITOR"), &loggerLineCallback, false, false));

    int code = 0;
    {
        QApplication application(argc, argv);
        setupTranslator(&application, "settings/translator.bin");
        setMonitorWindowFactory(&createMonitorDialog);
        CMonitor window;
        window.show();
        code = application.exec();
    }
    LoggerCleanup();
    return code;
}
