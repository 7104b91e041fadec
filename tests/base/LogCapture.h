#pragma once
// Installs a global file logger in a fresh temporary folder for the life of
// the object and keeps every line it writes, so a test can look for the lines
// a piece of code logs. Lines may come from any thread.

#include "common/base/CLogger.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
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
        ClearTexts();
        SetErrorsOnly(false);
        m_logger.reset(new CLogger(CString((m_dir + "/CAPTURE").c_str()), &Keep, true, false));
        SetGlobalLogger(m_logger.get());
    }

    ~CLogCapture()
    {
        SetGlobalLogger(nullptr);
        // A server or decoder thread may have taken the logger just before and still be writing
        // a line: the logger is kept (unused) rather than freed under it.
        Retired().push_back(m_logger.release());
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        RemoveTempFolder(m_dir);
    }

    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // The lines written so far, whole (time, thread id and dashes included).
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(Mutex());
        return Store();
    }

    // The lines written so far without time, thread id and scope dashes.
    static std::vector<std::string> Texts()
    {
        std::vector<std::string> texts = Lines();
        for (std::string& text : texts)
        {
            // "hh:mm:ss:zzz xxxxxxxx " then the scope dashes.
            text = text.size() > 22 ? text.substr(22) : std::string();
            const size_t dashes = text.find_first_not_of('-');
            text = dashes == std::string::npos ? std::string() : text.substr(dashes);
        }
        return texts;
    }

    static void ClearTexts()
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Store().clear();
    }

    // The number of lines written so far that contain the text.
    static int Count(const std::string& text)
    {
        const std::vector<std::string> lines = Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    static bool Contains(const std::string& text) { return Count(text) > 0; }

    // Whether one line written so far holds every part.
    static bool ContainsAll(const std::vector<std::string>& parts)
    {
        for (const std::string& line : Lines())
            if (std::all_of(parts.begin(), parts.end(),
                            [&](const std::string& part) { return line.find(part) != std::string::npos; }))
                return true;
        return false;
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<CLogger*>& Retired()
    {
        static std::vector<CLogger*>* loggers = new std::vector<CLogger*>;
        return *loggers;
    }
    static void Keep(const char* line)
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Store().push_back(line);
    }

    std::string m_dir;
    std::unique_ptr<CLogger> m_logger;
};
