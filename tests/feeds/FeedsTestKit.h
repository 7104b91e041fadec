#pragma once
// Helpers shared by the feed tests: waiting for a condition other threads bring about, and the
// program's resources read from the repository's resources folder.

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CString.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// Polls the condition until it holds or the time is up; a generous bound, so a loaded machine
// only makes the test slower.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 15000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The resource reader of the tests: ":/path" is resources/path of the repository.
inline bool ReadRepositoryResource(const CString& path, CByteArray& out)
{
    CString name(path);
    const std::string text = name.c_str(0);
    if (text.compare(0, 2, ":/") != 0 || text.find("..") != std::string::npos)
        return false;
    return ReadDiskFile(CString((std::string(LW_RESOURCES_DIR) + text.substr(1)).c_str()), out);
}
