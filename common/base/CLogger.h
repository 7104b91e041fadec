#pragma once
// The one logging entry point of the system. A scope logger opened at the top
// of a method writes "name - IN", indents what is logged inside it and writes
// an OUT line telling the method's outcome when it goes out of scope. The file
// logger made by the start-up (the global logger) carries the log file's name
// and the BEGIN and END banners. Any thread logs; lines are written whole
// under the "logger" lock, the innermost lock of the system.

#include "common/base/CString.h"

#include <atomic>

class CByteArray;

// Outcome codes of the parsers and the logger's status.
enum class ResultCode : int
{
    ok = 0,
    error = 1,
    illegalCharacter = 2,
    unexpectedToken = 3,
    internalParsingError = 4,
    asciiHexError = 5,
    base64Error = 6,
    connectionError = 7,
    emptyResponse = 8,
    parsingFailed = 9,
    noData = 10,
    insertFailed = 11,
    updateFailed = 12,
};

// Carries a result code for its owner; the logger carries it without using it.
class CResult
{
public:
    CResult() : m_resultCode(ResultCode::ok) {}

    ResultCode GetResultCode() const { return m_resultCode; }
    void SetResultCode(ResultCode code) { m_resultCode = code; }

private:
    ResultCode m_resultCode;
};

class CProfiler
{
public:
    explicit CProfiler(const char* name);
    CProfiler(const char* name, int unused);
    explicit CProfiler(int unused);
    virtual ~CProfiler();

protected:
    // Milliseconds of the UTC day at which profiling began; 0: not started.
    unsigned int m_profilingStart;
    CString m_name;
};

// Called with every line written, as zero-terminated UTF-8 without line end,
// under the "logger" lock.
typedef void (*LogLineCallback)(const char* line);

class CLogger : public CResult, public CProfiler
{
public:
    // Scope logger; method: static text. Nothing is formatted while logging is off.
    explicit CLogger(const char* method);
    // Scope logger whose IN and OUT lines show "method(arguments)".
    CLogger(const char* method, const CString& arguments);
    // Named "_empty_"; writes nothing, ever.
    CLogger();
    // The file logger: sets the log name, the line callback and the switches,
    // names the log file after the log name and today's date, writes BEGIN.
    CLogger(const CString& logName, LogLineCallback callback, bool enabled, bool muted);
    ~CLogger() override;

    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Writes the text in lines of at most 160 characters.
    void Log(const CString& text);
    // Sets the status to error, even while logging is off, and logs "ERROR: text".
    void LogError(const CString& text);
    // Sets the status from ok; when not ok logs the text (with ", (line=N)"
    // when line is not 0). Returns ok.
    bool Return(bool ok, const CString& text = CString(), int line = 0);
    bool SetResult(bool ok);
    void SetStatus(ResultCode code);
    // Why the method failed, put in brackets after an OUT WITH ERROR line.
    void SetReason(const CString& reason) { m_reason = reason; }
    void LogProfile(const CString& text);
    // Sixteen bytes a line: hexadecimal, then the bytes as text.
    void LogHex(const CByteArray& bytes);

    // Time, thread id and one dash per nesting level (at most 30).
    virtual CString GetPrefix();
    // One line with prefix to the callback and the log file, under the lock.
    void WriteLine(const CString& text);

private:
    const CString& Name();

    const char* m_method; // not owned: static text, turned into the name only when needed
    bool m_fileLogger;
    // Written through the global logger from any thread.
    std::atomic<ResultCode> m_status;
    bool m_scope;
    int m_depth;
    CString m_reason;
};

// Process-wide switches and state.
bool IsLoggingEnabled();
void SetLoggingEnabled(bool enabled);
bool IsLoggingMuted();
void SetLoggingMuted(bool muted);
void SetErrorsOnly(bool errorsOnly);
void SetLineCallback(LogLineCallback callback);
CString GetLogFileName();
// Gives the log file a default name when it has none and puts a name without
// folder into the default log folder.
void EnsureLogPath();
// The folder (ending "/") for log names without a folder, from the next logger on; the
// programs give their user folder's "logs/". Empty: "lapwright/logs/" beside the program.
void SetLogFolder(const CString& folder);

// The file logger made by the program's start-up, or null; owned by the start-up.
CLogger* GetGlobalLogger();
void SetGlobalLogger(CLogger* logger);
// The end step of a program's entry: unmutes a log that is on, then deletes the global logger
// (its END banner) and leaves none.
void LoggerCleanup();
// A line or an error line through the global logger; nothing when there is none.
void LogGlobalLine(const CString& text);
void LogGlobalError(const CString& text);
// True when there is a global logger and logging is on: worth building a line.
bool IsGlobalLogOn();

// Writes through the global logger's result helpers; keeps no status.
class CErrorLogger : public CProfiler
{
public:
    explicit CErrorLogger(const char* name);

    // When not ok: "name: ERROR" through the global logger.
    bool Return(bool ok);
    // When not ok: "name: ERROR: text (line=N)" through the global logger.
    bool Return(bool ok, const CString& text, int line);
};
