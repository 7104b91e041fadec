#include "common/database/ImageDownload.h"

#include <atomic>

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"

namespace
{
std::atomic<const SImageDownloadHook*> g_hook{nullptr};

// A name that could leave the picture folder, or names no file, is never used.
bool UsableFileName(const CString& name)
{
    if (name.IsEmpty())
        return false;
    bool onlyDots = true;
    for (int i = 0; i < name.Length(); ++i)
    {
        const unsigned c = name.GetAt(i).Value();
        if (c == '/' || c == '\\' || c == ':')
            return false;
        if (c != '.')
            onlyDots = false;
    }
    return !onlyDots;
}
} // namespace

void SetImageDownloadHook(const SImageDownloadHook* hook)
{
    g_hook.store(hook);
}

const SImageDownloadHook* GetImageDownloadHook()
{
    return g_hook.load();
}

bool DownloadImageFile(const CString& url, CString& fileName)
{
    const SImageDownloadHook* hook = g_hook.load();
    if (!hook || !hook->fileName || !hook->fetch)
    {
        LogGlobalError(CString("No picture download available for %").Arg(url));
        return false;
    }
    const CString name = hook->fileName(url);
    if (!UsableFileName(name))
        return false;
    const CString path = CVariant::GetImagePath(name);
    if (!FileExists(path))
    {
        // A failed fetch is logged by the client; the cell names the file either way.
        hook->fetch(url, path);
    }
    fileName = name;
    return true;
}
