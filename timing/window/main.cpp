// The timing program: one main window on main's stack, the logger and the translation around it.
#include "common/base/CLogger.h"
#include "timing/window/CApplication.h"
#include "timing/window/TimingEntry.h"

#include <QApplication>
#include <QStyleFactory>

#include <stdlib.h>

int main(int argc, char* argv[])
{
    // Messages that arrive before the logger is set below are dropped by the handler.
    qInstallMessageHandler(qtMessageHandler);
    // Qt reads this attribute and the scale variable while the application object is constructed,
    // so both must be set earlier.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    setenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1", 1);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    registerResources();
    useUserLogFolder();
    SetGlobalLogger(new CLogger(CString("LAPWRIGHT"), &loggerLineCallback, false, false));

    int code = 0;
    {
        // The inner block destroys the window first, then the application, both before
        // LoggerCleanup, so messages from their destructors still find the logger.
        QApplication application(argc, argv);
        const QString folderProblem = checkUserFolder();
        if (!folderProblem.isEmpty())
        {
            showUserFolderProblem(folderProblem);
            code = kExitNoUserFolder;
        }
        else
        {
            setupTranslator(&application, "settings/translator.bin");
            CApplication window;
            window.show();
            code = application.exec();
            // The flag replaces whatever code the event loop returned.
            if (window.alreadyRunning)
                code = kExitAlreadyRunning;
        }
    }
    LoggerCleanup();
    return code;
}
