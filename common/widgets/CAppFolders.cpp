/*
 * Converts between QString and CString around the functions of FolderPaths.h, which hold the
 * actual path rules. Constructing a CAppFolders passes both folders on to SetAppFolders, and the
 * static getters read them back from there, so they need no object.
 */
#include "common/widgets/CAppFolders.h"

#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"

CAppFolders::CAppFolders(const QString& startFolder, const QString& userFolder)
{
    SetAppFolders(toCString(startFolder), toCString(userFolder));
}

QString CAppFolders::startFolder()
{
    return toQString(GetAppStartFolder());
}

QString CAppFolders::userFolder()
{
    return toQString(GetAppUserFolder());
}

QString userFolderPath(const QString& path)
{
    return toQString(UserFolderPath(toCString(path)));
}

CString userFolderPath(const CString& path)
{
    return UserFolderPath(path);
}

QString startFolderPath(const QString& path)
{
    return toQString(StartFolderPath(toCString(path)));
}

CString startFolderPath(const CString& path)
{
    return StartFolderPath(path);
}

bool fileExists(const QString& path)
{
    return IsExistingFile(toCString(path));
}
