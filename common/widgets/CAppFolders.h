#pragma once
// The Qt forms of the folder rules (common/widgets/FolderPaths.h): the start folder and the user
// folder below the home folder, and the paths of files in them. CAppFolders holds no data; the
// two texts are process-wide, set once at start, and readable from any thread.

#include "common/base/CString.h"

#include <QString>

class CAppFolders
{
public:
    // Sets the two process-wide texts (the working directory and "lapwright/" in both programs).
    CAppFolders(const QString& startFolder, const QString& userFolder);
    ~CAppFolders() {}

    static QString startFolder();
    static QString userFolder();
};

// The absolute path of a file in the user's data folder, creating the folders it needs; empty
// for an empty path, an absolute path unchanged.
QString userFolderPath(const QString& path);
CString userFolderPath(const CString& path);
// The path of a file in the start folder; nothing is created.
QString startFolderPath(const QString& path);
CString startFolderPath(const CString& path);
// True when the path names an existing file, not a folder.
bool fileExists(const QString& path);
