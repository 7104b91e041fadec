/*
 * Prepares what the program needs before its main window: resource reading, log routing, the check
 * of the user's folder and the language. The steps share little state beyond the global logger,
 * the log folder and the settings store. The language step loads the settings file first and
 * writes it back only when no language was stored.
 */
#include "timing/window/TimingEntry.h"

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace
{
// On a failed open, out keeps its old content and only the result tells the caller.
bool ReadQtResource(const CString& path, CByteArray& out)
{
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = toCByteArray(file.readAll());
    return true;
}

QTranslator& ProgramTranslator()
{
    // Static because installTranslator keeps just a pointer: the translator must outlive the setup
    // call.
    static QTranslator translator;
    return translator;
}
} // namespace

// Outside any namespace: the macros name the bundles' own registration functions.
static void InitResourceBundles()
{
    Q_INIT_RESOURCE(lapwright);
    Q_INIT_RESOURCE(lapwright_documents);
}

void registerResources()
{
    InitResourceBundles();
    SetResourceReader(&ReadQtResource);
}

void qtMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!GetGlobalLogger())
        return;
    GetGlobalLogger()->Log(CString("QT: %").Arg(toCString(message)));
}

void loggerLineCallback(const char*) {}

void useUserLogFolder()
{
    // Made when the first line is written.
    CString folder = UserFolderPath(CString("logs/"), false);
    // The length test comes first, so GetAt never gets index -1, and an empty folder does not turn
    // into "/", the root.
    if (folder.IsNotEmpty() && folder.GetAt(folder.Length() - 1) != CChar('/'))
        folder += CString("/");
    SetLogFolder(folder);
}

QString checkUserFolder()
{
    const CString problem = CheckUserFolder();
    if (problem.IsEmpty())
        return QString();
    // The two-argument arg fills both places in one pass, so a "%2" inside the folder's path is
    // not replaced.
    return QStringLiteral("Lapwright keeps its settings and databases in %1, but %2.\n\n"
                          "Start it with a home folder (HOME) that can be written; it ends now.")
        .arg(toQString(GetAppUserFolderPath()), toQString(problem));
}

void showUserFolderProblem(const QString& message)
{
    std::fprintf(stderr, "Lapwright: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    showWarning(nullptr, QStringLiteral("Lapwright"), message);
}

QString translatorFileName(const QString& locale)
{
    return QStringLiteral("lapwright-") + locale + QStringLiteral(".qm");
}

void setupTranslator(QApplication* application, const char* settingsFile)
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a failed translation load is not tried again.
    done = true;

    CAppFolders folders(QDir::currentPath(), QStringLiteral("lapwright/"));
    const QString file = QString::fromUtf8(settingsFile);
    loadSettingsFile(file);

    QString locale = getSetting(QStringLiteral("locale")).toString();
    if (locale.isEmpty())
    {
        const QString system = QLocale::system().name();
        const int bar = system.indexOf(QLatin1Char('_'));
        // "de_DE" has its bar at 2 and gives "de"; a name without a bar, such as "C", gives an
        // empty language, so the next start asks the system again.
        locale = bar < 0 ? QString() : system.left(bar);
        setSetting(QStringLiteral("locale"), locale);
        saveSettingsFile(file);
    }

    // If the load fails, nothing is installed and the source texts stay.
    if (locale != QLatin1String("en") && ProgramTranslator().load(translatorFileName(locale)))
        application->installTranslator(&ProgramTranslator());
}
