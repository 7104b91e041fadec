// Built into lw_base (common/widgets/CMakeLists.txt).
#include "common/widgets/FolderPaths.h"

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{
// The two folder texts; startSet tells a given start folder from the working directory. Never
// destroyed, so a thread still resolving a path while the process ends reads a live text.
struct SAppFolders
{
    std::mutex lock;
    bool startSet = false;
    CString start;
    CString user = CString("lapwright/");
};

SAppFolders& Folders()
{
    static SAppFolders* folders = new SAppFolders;
    return *folders;
}

// Not c_str: the caller's text may be read by other threads at the same time.
std::string Utf8(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p. Another thread or program may make the same folders at the same time: one that
// exists already counts as made.
bool MakeFolders(const std::string& folder)
{
    if (IsFolder(folder))
        return true;
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1))
    {
        const std::string part = folder.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            break;
    }
    return IsFolder(folder);
}

CString Reason(const char* what, const std::string& path, int error)
{
    return CString(what) + CString(" '") + CString(path.c_str()) + CString("': ") + CString(std::strerror(error));
}

CString CollapseSlashes(CString path)
{
    const CString twice("//");
    const CString once("/");
    while (path.Contains(twice))
        path = path.Replace(twice, once);
    return path;
}

bool IsAbsolutePath(const CString& path)
{
    const CChar first = path.GetAt(0);
    return first == CChar('/') || first == CChar('\\') ||
           (path.Length() > 1 && path.GetAt(1) == CChar(':'));
}

// Everything before the last "/": the file name goes, a trailing "/" keeps it all, a leading
// "/" stays with the folder.
std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash == 0 ? 1 : slash);
}
} // namespace

void SetAppFolders(const CString& startFolder, const CString& userFolder)
{
    SAppFolders& folders = Folders();
    std::lock_guard<std::mutex> hold(folders.lock);
    folders.start = startFolder;
    folders.startSet = true;
    folders.user = userFolder;
}

CString GetAppStartFolder()
{
    SAppFolders& folders = Folders();
    {
        std::lock_guard<std::mutex> hold(folders.lock);
        if (folders.startSet)
            return folders.start;
    }
    // The working directory, as Qt gives it: no trailing "/" but for the root itself.
    CString current = GetCurrentFolder();
    if (current.Length() > 1)
        current = current.Left(current.Length() - 1);
    return current;
}

CString GetAppUserFolder()
{
    SAppFolders& folders = Folders();
    std::lock_guard<std::mutex> hold(folders.lock);
    return folders.user;
}

CString GetHomeFolder()
{
    const char* home = std::getenv("HOME");
    return CString(home ? home : "");
}

CString GetAppUserFolderPath()
{
    return CollapseSlashes(GetHomeFolder() + CString("/") + GetAppUserFolder() + CString("/"));
}

CString UserFolderPath(const CString& path, bool createFolders)
{
    if (path.IsEmpty() || IsAbsolutePath(path))
        return path;
    const CString result = CollapseSlashes(GetHomeFolder() + CString("/") + GetAppUserFolder() +
                                           CString("/") + path.Replace(CString(":"), CString("-")));
    if (createFolders)
    {
        const std::string folder = FolderPart(Utf8(result));
        if (!folder.empty() && !MakeFolders(folder))
            LogGlobalError(CString("Failed to create '%'").Arg(CString(folder.c_str())));
    }
    return result;
}

CString StartFolderPath(const CString& path)
{
    return CollapseSlashes(GetAppStartFolder() + CString("/") + path.Replace(CString(":"), CString("-")));
}

bool IsExistingFile(const CString& path)
{
    if (path.IsEmpty())
        return false;
    struct stat st;
    return stat(Utf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CString CheckUserFolder()
{
    std::string folder = Utf8(GetAppUserFolderPath() + CString("settings"));
    if (!IsFolder(folder))
    {
        for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1))
        {
            const std::string part = folder.substr(0, at);
            if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return Reason("cannot create", part, errno);
            if (at == std::string::npos)
                break;
        }
        if (!IsFolder(folder))
            return Reason("cannot create", folder, ENOTDIR);
    }
    const std::string probe = folder + "/.write-test";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return Reason("cannot write in", folder, errno);
    close(fd);
    unlink(probe.c_str());
    return CString();
}
