#pragma once
// Fetching pictures named by web addresses into the picture folder. The database layer sits
// below the HTTP client, so the client registers itself here at start; until it does, web
// addresses stay as they are and each attempt is logged. Any thread may call these; the hook is
// set once, before other threads use it.

class CString;

struct SImageDownloadHook
{
    // The URL-decoded last segment of the address's path; empty when the address does not parse.
    CString (*fileName)(const CString& url);
    // GETs the address and saves the body to localPath, replacing any file; true when saved.
    bool (*fetch)(const CString& url, const CString& localPath);
};

// Not owned; null removes the hook.
void SetImageDownloadHook(const SImageDownloadHook* hook);
const SImageDownloadHook* GetImageDownloadHook();

// Resolves a picture address to a local file name. False leaves the value as it is: no hook, or a
// file name that is empty, only dots, or holds "/", "\" or ":". True gives the file name to
// keep: the file already in the picture folder, or the one just fetched, whether the fetch
// worked or not.
bool DownloadImageFile(const CString& url, CString& fileName);
