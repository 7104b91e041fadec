#pragma once
// What the two link test hosts share: a logger whose chosen lines go to standard output, a
// pump that empties the GUI-command ring and the event queue as the main window's 100 ms pump
// would and prints what it took, and the hex form of slave events read from a command line.
// Standard output is written under one lock; the test reads it line by line.

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostkit
{
inline std::mutex& OutLock()
{
    static std::mutex lock;
    return lock;
}

inline void Print(const std::string& line)
{
    std::lock_guard<std::mutex> hold(OutLock());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline std::string Hex(const CByteArray& bytes)
{
    // One line whatever the length: toHex breaks long dumps into lines.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        hex += digits[bytes.data[i] >> 4];
        hex += digits[bytes.data[i] & 15];
    }
    return hex;
}

// Only the lines a test looks for: the rest would flood the pipe.
inline void LogLine(const char* line)
{
    static const char* const wanted[] = {"SLAVE", "Slave", "refused", "Invalid", "dropped"};
    const std::string text(line);
    for (const char* w : wanted)
        if (text.find(w) != std::string::npos)
        {
            Print("log " + text);
            return;
        }
}

inline bool ReadRepositoryResource(const CString& path, CByteArray& out)
{
    CString name(path);
    const std::string text = name.c_str(0);
    if (text.compare(0, 2, ":/") != 0 || text.find("..") != std::string::npos)
        return false;
    return ReadDiskFile(CString((std::string(LW_RESOURCES_DIR) + text.substr(1)).c_str()), out);
}

// The slave events whose stream forms the hex text holds back to back.
inline std::vector<CSlaveEvent> Events(const std::string& hex)
{
    CByteArray bytes;
    bytes.SetHex(CString(hex.c_str()));
    CStream in(bytes, 0);
    std::vector<CSlaveEvent> events;
    while (in.Count() >= 4)
    {
        CSlaveEvent event;
        if (!event.Read(in))
            break;
        events.push_back(event);
    }
    return events;
}

// "command CODE INFOHEX" and "event TYPE LOCATION TIME" for each item taken, every 20 ms.
class CPump
{
public:
    CPump() : m_thread([this] { Run(); }) {}
    ~CPump()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void Run()
    {
        while (!m_stop)
        {
            CGuiCommand command;
            while (g_guiCommands.Pop(command))
                Print("command " + std::to_string(command.command) + " " + Hex(command.info));
            CEvent event;
            while (g_decoderEvents.Pop(event))
                Print("event " + std::to_string(int(event.type)) + " " +
                      std::to_string(event.decoderInfo.location) + " " + std::to_string(event.time));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class CLogToOutput
{
public:
    // The log file goes into the folder the test made the home folder, which it removes.
    CLogToOutput() : m_logger(LogName(), &LogLine, true, false) { SetGlobalLogger(&m_logger); }
    ~CLogToOutput() { SetGlobalLogger(nullptr); }

private:
    static CString LogName()
    {
        const char* home = getenv("HOME");
        return CString(
            (std::string(home ? home : "/tmp") + "/link_host_" + std::to_string(getpid())).c_str());
    }

    CLogger m_logger;
};
} // namespace hostkit
