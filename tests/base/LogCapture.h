#pragma once
// Installs a global file logger in a fresh temporary folder for the life of
// the object and keeps every line it writes, so a test can look for the lines
// a piece of code logs.

#include "common/base/CLogger.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

// Deletes a flat temporary folder and the files in it.
inline void RemoveTempFolder(const std::string& path)
{
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* entry = readdir(dir))
            unlink((path + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(path.c_str());
}

class CLogCapture
{
public:
    CLogCapture()
    {
        char pattern[] = "/tmp/lw_capture_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        Lines().clear();
        m_logger.reset(new CLogger(CString((m_dir + "/CAPTURE").c_str()), &Keep, true, false));
        SetGlobalLogger(m_logger.get());
    }

    ~CLogCapture()
    {
        SetGlobalLogger(nullptr);
        m_logger.reset();
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        RemoveTempFolder(m_dir);
    }

    // The number of lines written so far that contain the text.
    static int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Keep(const char* line) { Lines().push_back(line); }

    std::string m_dir;
    std::unique_ptr<CLogger> m_logger;
};
