/*
 * Every line logged while a LogCapture lives goes through a static callback into one process-wide
 * list, which a test searches by substring. Since that list is shared, constructing a second
 * LogCapture empties what the first has gathered.
 */
#pragma once

// Installs a global logger for the length of a test and keeps every line it writes.

#include <mutex>
#include <string>
#include <vector>

#include "common/base/CLogger.h"

class LogCapture {
public:
    LogCapture()
    {
        Reset();
        m_logger = new CLogger(CString("/tmp/lw_race_tests"), &LogCapture::Capture, true, false);
        SetGlobalLogger(m_logger);
    }
    ~LogCapture()
    {
        // The global pointer is cleared before the delete, so it never refers to a destroyed
        // logger.
        SetGlobalLogger(nullptr);
        delete m_logger;
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(Mutex());
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static void Capture(const char* line)
    {
        // push_back may move the vector's storage, so it must not run while Contains walks the
        // lines.
        std::lock_guard<std::mutex> hold(Mutex());
        Lines().push_back(line);
    }
    static void Reset()
    {
        std::lock_guard<std::mutex> hold(Mutex());
        Lines().clear();
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    CLogger* m_logger;
};
