#pragma once
// Small helpers shared by the race script's built-in files: usage lines, plain results and the
// line of a function whose body comes later. Internal to lw_feeds.

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"

namespace racescript
{
// Named in the usage text of findCompetitorFromServer; the lookup itself lives with the
// competitor record.
constexpr const char kCompetitorRegistryHost[] = "the competitor registry";

// Writes each usage line followed by the stream's line end.
inline void Usage(CStream& out, const char* line) { out.WriteLine(CString(line)); }

inline void Usage(CStream& out, const char* first, const char* second, const char* third = nullptr)
{
    out.WriteLine(CString(first));
    out.WriteLine(CString(second));
    if (third)
        out.WriteLine(CString(third));
}

inline void WriteBytes(CStream& out, const CByteArray& bytes)
{
    if (bytes.count)
        out.WriteBytes(bytes);
}

inline void WriteTrueWhen(CStream& out, bool condition)
{
    if (condition)
        out.Write(CString("true"));
}

// A function whose body comes later: one line, handled left as the engine set it (false), so a
// page sees "Extermal function '%' failed" rather than a silent no-op.
inline void LogPending(const char* name, const bool& handled)
{
    (void)handled;
    LogGlobalLine(CString("% is not available in this build").Arg(CString(name)));
}
} // namespace racescript
