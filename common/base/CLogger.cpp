#include "common/base/CLogger.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CFile.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
const int kLineLength = 160;
const int kMaxDashes = 30;
// Where a log file named without a folder goes, below the program's own folder,
// so that it does not depend on where the program was started from.
const char* const kDefaultLogFolder = "lapwright/logs/";

const char* const kResultNames[] = {
    "ok",         "error",          "illegalCharacter", "unexpectedToken", "internalParsingError",
    "asciiHexError", "base64Error", "connectionError",  "emptyResponse",   "parsingFailed",
    "noData",     "insertFailed",   "updateFailed",
};
static_assert(sizeof(kResultNames) / sizeof(kResultNames[0]) == 13, "one name per result code");

std::atomic<bool> g_enabled(false);
std::atomic<bool> g_muted(false);
std::atomic<bool> g_errorsOnly(false);
std::atomic<int> g_depth(0);
std::atomic<CLogger*> g_logger(nullptr);
std::atomic<LogLineCallback> g_callback(nullptr);

// The lock, the log file path and the log name. Made on first use and never
// destroyed, so lines written while the process ends still find them.
struct SharedState
{
    CCriticalSection lock{0};
    CString path;
    CString logName;
    CString folder; // for names without a folder; empty: the default below the program
};

SharedState& Shared()
{
    static SharedState* state = new SharedState;
    return *state;
}

class CLockLogger
{
public:
    CLockLogger() { Shared().lock.Enter("logger"); }
    ~CLockLogger() { Shared().lock.Leave(); }
};

bool Writing()
{
    return g_enabled.load(std::memory_order_relaxed) && !g_muted.load(std::memory_order_relaxed);
}

void LowerGlobalDepth()
{
    int depth = g_depth.load();
    while (depth > 0 && !g_depth.compare_exchange_weak(depth, depth - 1))
    {
    }
}

CString Number(long long value)
{
    return CString::fromInt64(value);
}

// Today's local date as "yyyy-MM-dd".
CString Today()
{
    return CurrentDate().toString("yyyy-MM-dd");
}

unsigned int UtcMillisecondOfDay()
{
    return static_cast<unsigned int>(CurrentDateTimeUtc().GetMsTime());
}

// Makes every missing folder on the way to the file at path.
void MakeFoldersFor(const CString& path)
{
    CString copy(path);
    const std::string folders(copy.c_str(0));
    for (size_t slash = folders.find('/', 1); slash != std::string::npos;
         slash = folders.find('/', slash + 1))
        mkdir(folders.substr(0, slash).c_str(), 0755);
}

// Appends one line and closes the file again, so that the file is complete up
// to the last line even if the process dies; a missing folder is made first.
bool AppendLine(const CString& path, const CByteArray& bytes)
{
    CFile file(path, 3);
    if (!file.IsOpen())
    {
        MakeFoldersFor(path);
        if (!file.Open(path, 3))
            return false;
    }
    return file.Write(bytes, -1);
}

// Call with the logger lock held.
void EnsureLogPathLocked(SharedState& state)
{
    if (state.path.IsEmpty())
        state.path = CString("DIVevadez_") + Today() + ".log";
    if (state.path.Find('/') < 0)
        state.path = (state.folder.IsNotEmpty() ? state.folder : GetProgramFolder() + kDefaultLogFolder) + state.path;
}
} // namespace

CProfiler::CProfiler(const char* name) : m_profilingStart(0), m_name(name) {}

CProfiler::CProfiler(const char* name, int) : m_profilingStart(0), m_name(name) {}

CProfiler::CProfiler(int) : m_profilingStart(0) {}

CProfiler::~CProfiler() {}

CLogger::CLogger(const char* method)
    : CProfiler(0), m_method(method), m_fileLogger(false), m_status(ResultCode::ok), m_scope(true),
      m_depth(g_depth.load())
{
    if (!Writing())
        return;
    EnsureLogPath();
    Log(Name() + " - IN");
    ++m_depth;
    g_depth.fetch_add(1);
}

CLogger::CLogger(const char* method, const CString& arguments)
    : CProfiler(0), m_method(method), m_fileLogger(false), m_status(ResultCode::ok), m_scope(true),
      m_depth(g_depth.load())
{
    if (!Writing())
        return;
    m_name = CString(method) + "(" + arguments + ")";
    EnsureLogPath();
    Log(m_name + " - IN");
    ++m_depth;
    g_depth.fetch_add(1);
}

CLogger::CLogger()
    : CProfiler("_empty_"), m_method(nullptr), m_fileLogger(false), m_status(ResultCode::ok), m_scope(false),
      m_depth(0)
{
    EnsureLogPath();
}

CLogger::CLogger(const CString& logName, LogLineCallback callback, bool enabled, bool muted)
    : CProfiler(0), m_method(nullptr), m_fileLogger(true), m_status(ResultCode::ok), m_scope(false), m_depth(0)
{
    m_name = logName;
    g_muted.store(muted);
    g_enabled.store(enabled);
    g_callback.store(callback);
    {
        SharedState& state = Shared();
        CLockLogger lock;
        state.logName = logName;
        // The date is taken once: a run past midnight keeps its file.
        state.path = logName + "_" + Today() + ".log";
        EnsureLogPathLocked(state);
    }
    if (enabled)
        Log(CString("---------- BEGIN (") + logName + ") ----------");
}

CLogger::~CLogger()
{
    if (!Writing())
        return;
    if (m_scope)
    {
        LowerGlobalDepth();
        if (m_depth > 0)
            --m_depth;
    }
    const CString& name = Name();
    if (name == CString("_empty_"))
        return;
    if (name.IsNotEmpty())
    {
        ResultCode status = m_status.load(std::memory_order_relaxed);
        if (status == ResultCode::ok)
        {
            Log(name + " - OUT");
        }
        else if (status == ResultCode::error)
        {
            Log(m_reason.IsEmpty() ? name + " - OUT WITH ERROR" : name + " - OUT WITH ERROR (" + m_reason + ")");
        }
        else
        {
            int code = static_cast<int>(status);
            const char* codeName = code >= 0 && code < 13 ? kResultNames[code] : "";
            Log(name + " - OUT WITH ERROR (" + Number(code) + "=" + codeName + ")");
        }
    }
    if (m_fileLogger)
    {
        CString logName;
        {
            CLockLogger lock;
            logName = Shared().logName;
        }
        Log(CString("---------- END (") + logName + ") ----------");
    }
}

const CString& CLogger::Name()
{
    if (m_name.IsEmpty() && m_method && *m_method)
        m_name = CString(m_method);
    return m_name;
}

void CLogger::Log(const CString& text)
{
    if (!Writing())
        return;
    if (g_errorsOnly.load(std::memory_order_relaxed) && !text.Contains(CString("ERROR")))
        return;
    int length = text.Length();
    if (length <= kLineLength)
    {
        if (length > 0)
            WriteLine(text);
        return;
    }
    for (int start = 0; start < length; start += kLineLength)
    {
        CString line;
        int end = start + kLineLength < length ? start + kLineLength : length;
        line.Reserve(end - start);
        for (int i = start; i < end; ++i)
            line += text.GetAt(i);
        WriteLine(line);
    }
}

void CLogger::LogError(const CString& text)
{
    m_status.store(ResultCode::error, std::memory_order_relaxed);
    if (Writing())
        Log("ERROR: " + text);
}

bool CLogger::Return(bool ok, const CString& text, int line)
{
    if (ok)
    {
        m_status.store(ResultCode::ok, std::memory_order_relaxed);
        return ok;
    }
    m_status.store(ResultCode::error, std::memory_order_relaxed);
    if (text.IsNotEmpty())
        LogError(line != 0 ? text + ", (line=" + Number(line) + ")" : text);
    return ok;
}

bool CLogger::SetResult(bool ok)
{
    m_status.store(ok ? ResultCode::ok : ResultCode::error, std::memory_order_relaxed);
    return ok;
}

void CLogger::SetStatus(ResultCode code)
{
    m_status.store(code, std::memory_order_relaxed);
}

void CLogger::LogProfile(const CString& text)
{
    if (!g_enabled.load(std::memory_order_relaxed) || m_profilingStart == 0)
        return;
    long long elapsed = static_cast<long long>(UtcMillisecondOfDay()) - m_profilingStart;
    if (elapsed < 0)
        elapsed += 86400000; // profiling ran across midnight (UTC)
    Log("PROFILER: " + text + " (" + Number(elapsed) + "ms)");
}

void CLogger::LogHex(const CByteArray& bytes)
{
    if (!Writing())
        return;
    static const char hex[] = "0123456789abcdef";
    const unsigned char* data = bytes.data;
    unsigned int count = bytes.count;
    for (unsigned int start = 0; start < count; start += 16)
    {
        unsigned int end = start + 16 < count ? start + 16 : count;
        char column[16 * 3 + 1];
        int used = 0;
        for (unsigned int i = start; i < end; ++i)
        {
            column[used++] = hex[data[i] >> 4];
            column[used++] = hex[data[i] & 15];
            column[used++] = ' ';
        }
        while (used < 48)
            column[used++] = ' ';
        column[used] = 0;
        CString line(column);
        line += CString("  ");
        for (unsigned int i = start; i < end; ++i)
        {
            unsigned char c = data[i];
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 193;
            line += plain ? CChar(c) : CChar('.');
        }
        WriteLine(line);
    }
}

CString CLogger::GetPrefix()
{
    // The text of the pattern "hh:mm:ss:zzz % " filled with the thread id,
    // written directly because it runs for every line.
    const CDateTime now = CurrentDateTime();
    char text[128];
    int used = std::snprintf(text, sizeof text, "%02u:%02u:%02u:%03u %08x ", now.hour, now.minute,
                             now.second, now.millisecond,
                             static_cast<unsigned int>(syscall(SYS_gettid)));
    if (used < 0 || used > 80)
        used = 0; // cannot happen with the fields of a broken-down time
    int dashes = m_depth < kMaxDashes ? m_depth : kMaxDashes;
    for (int i = 0; i < dashes; ++i)
        text[used++] = '-';
    text[used] = 0;
    return CString(text);
}

void CLogger::WriteLine(const CString& text)
{
    SharedState& state = Shared();
    CLockLogger lock;
    CString line = GetPrefix() + text;
    if (LogLineCallback callback = g_callback.load())
        callback(line.c_str());
    if (g_enabled.load(std::memory_order_relaxed) && state.path.IsNotEmpty())
    {
        CByteArray bytes = line.toByteArray(0);
        bytes.Append(static_cast<unsigned char>('\n'), 1);
        AppendLine(state.path, bytes); // a line that cannot be written is lost silently
    }
}

bool IsLoggingEnabled()
{
    return g_enabled.load();
}

void SetLoggingEnabled(bool enabled)
{
    g_enabled.store(enabled);
}

bool IsLoggingMuted()
{
    return g_muted.load();
}

void SetLoggingMuted(bool muted)
{
    g_muted.store(muted);
}

void SetErrorsOnly(bool errorsOnly)
{
    g_errorsOnly.store(errorsOnly);
}

void SetLineCallback(LogLineCallback callback)
{
    g_callback.store(callback);
}

CString GetLogFileName()
{
    CLockLogger lock;
    return Shared().path;
}

void SetLogFolder(const CString& folder)
{
    CLockLogger lock;
    Shared().folder = folder;
}

void EnsureLogPath()
{
    CLockLogger lock;
    EnsureLogPathLocked(Shared());
}

CLogger* GetGlobalLogger()
{
    return g_logger.load();
}

void SetGlobalLogger(CLogger* logger)
{
    g_logger.store(logger);
}

void LoggerCleanup()
{
    if (IsLoggingEnabled() && IsLoggingMuted())
        SetLoggingMuted(false);
    // Other threads see no logger from here on, before the old one goes.
    CLogger* logger = g_logger.exchange(nullptr);
    delete logger;
}

CErrorLogger::CErrorLogger(const char* name) : CProfiler(name) {}

bool CErrorLogger::Return(bool ok)
{
    if (!ok)
    {
        if (CLogger* logger = GetGlobalLogger())
            logger->Log(m_name + ": ERROR");
    }
    return ok;
}

bool CErrorLogger::Return(bool ok, const CString& text, int line)
{
    if (!ok)
    {
        if (CLogger* logger = GetGlobalLogger())
            logger->Log(m_name + ": ERROR: " + text + " (line=" + Number(line) + ")");
    }
    return ok;
}

void LogGlobalError(const char* text)
{
    if (CLogger* logger = GetGlobalLogger())
        logger->LogError(CString(text));
}

void LogGlobalError(const CString& text)
{
    if (CLogger* logger = GetGlobalLogger())
        logger->LogError(text);
}

void LogGlobalLine(const CString& text)
{
    if (CLogger* logger = GetGlobalLogger())
        logger->Log(text);
}

bool IsGlobalLogOn()
{
    return GetGlobalLogger() && IsLoggingEnabled();
}
