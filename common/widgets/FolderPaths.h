#pragma once
// The folder rules of every file the programs open by a relative name: the user's data folder
// below the home folder, and the start folder the programs were started in. Qt-free and built
// into lw_base, so that databases, logs, scripts and web documents resolve names exactly as the
// settings store does. The two folder texts are set once at start, before any worker thread
// runs; every thread may read them and resolve paths afterwards.

#include "common/base/CString.h"

// Sets the start folder and the name of the user folder below the home folder ("lapwright/").
void SetAppFolders(const CString& startFolder, const CString& userFolder);
// The start folder; the working directory until set.
CString GetAppStartFolder();
// The user folder's name below the home folder; "lapwright/" until set.
CString GetAppUserFolder();
// The home folder ($HOME), without a trailing "/".
CString GetHomeFolder();
// The user folder's absolute path below the home folder, ending in "/"; nothing is created.
CString GetAppUserFolderPath();

// Makes the user folder and its "settings/" folder and writes a scratch file there once: empty
// when the folder can be used, else what failed and why ("cannot create '/x/lapwright':
// Read-only file system"). The programs keep every file of theirs there.
CString CheckUserFolder();

// The absolute path of a file in the user's data folder: empty for an empty path; an absolute
// path ("/" or "\\" first, or ":" second) unchanged; otherwise ":" becomes "-" and the path goes
// below the home folder and the user folder, "//" collapsed. With createFolders the folders the
// path needs are created ("Failed to create '%'" logged when that fails); the path is returned in
// every case. Without, nothing is created (documents that visitors ask for).
CString UserFolderPath(const CString& path, bool createFolders = true);
// The start folder, "/" and the path, ":" made "-" and "//" collapsed; nothing is created.
CString StartFolderPath(const CString& path);
// True when the path names an existing file, not a folder.
bool IsExistingFile(const CString& path);
