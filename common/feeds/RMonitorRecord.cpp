/*
 * Builds one text record at a time in a single byte buffer. Begin empties the buffer and writes
 * the tag, each field call adds its own leading comma, and End closes the line. The calls return
 * the record itself so that they can be chained: Begin("$A").Text("a,b").Number(5).End() gives
 * $A,"a;b",5 and CR LF.
 */
#include "common/feeds/RMonitorRecord.h"

#include "common/base/CChar.h"

#include <cstdio>

CRMonitorRecord& CRMonitorRecord::Begin(const char* tag)
{
    m_bytes.count = 0;
    AppendAscii(tag);
    return *this;
}

CRMonitorRecord& CRMonitorRecord::Text(const CString& text)
{
    AppendAscii(",\"");
    AppendSafe(text);
    m_bytes.Append(static_cast<unsigned char>('"'), 1);
    return *this;
}

// Nothing is replaced here, so a comma or a double quote in the argument would upset the fields of
// the record.
CRMonitorRecord& CRMonitorRecord::Quoted(const char* ascii)
{
    AppendAscii(",\"");
    AppendAscii(ascii);
    m_bytes.Append(static_cast<unsigned char>('"'), 1);
    return *this;
}

CRMonitorRecord& CRMonitorRecord::Plain(const CString& text)
{
    m_bytes.Append(static_cast<unsigned char>(','), 1);
    AppendSafe(text);
    return *this;
}

CRMonitorRecord& CRMonitorRecord::Number(long long value)
{
    // The longest value takes 20 characters, so with the comma and the closing zero 22 of the 32
    // bytes are used.
    char text[32];
    std::snprintf(text, sizeof text, ",%lld", value);
    AppendAscii(text);
    return *this;
}

CRMonitorRecord& CRMonitorRecord::Number(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, ",%llu", value);
    AppendAscii(text);
    return *this;
}

// To be called once for each record, as a second call would add another line end.
const CByteArray& CRMonitorRecord::End()
{
    AppendAscii("\r\n");
    return m_bytes;
}

namespace
{
unsigned char SafeByte(unsigned code)
{
    switch (code)
    {
    case ',':
        return ';';
    case '"':
        return '\'';
    case '\r':
    case '\n':
        return ' ';
    default:
        // Each character gives exactly one byte: code 233 stays byte 233, while code 8364 becomes
        // "?".
        return code > 255 ? '?' : static_cast<unsigned char>(code);
    }
}
} // namespace

void CRMonitorRecord::AppendSafe(const CString& text)
{
    const int n = text.Length();
    for (int i = 0; i < n; ++i)
        m_bytes.Append(SafeByte(text.GetAt(i).Value()), 1);
}

void CRMonitorRecord::AppendAscii(const char* text)
{
    unsigned n = 0;
    while (text[n])
        ++n;
    m_bytes.Append(reinterpret_cast<const unsigned char*>(text), n);
}

// 3725042 ms is 3725 s, which gives 1 h, 62 % 60 = 2 min and 5 s: "01:02:05.042", or "01:02:05"
// without milliseconds, cut off and not rounded. Even the largest input has 13 digits of hours and
// fits the buffer.
void CRMonitorRecord::Duration(unsigned long long ms, bool withMilliseconds, char (&out)[32])
{
    const unsigned long long seconds = ms / 1000;
    const unsigned long long hours = seconds / 3600;
    const unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
    const unsigned second = static_cast<unsigned>(seconds % 60);
    if (withMilliseconds)
        std::snprintf(out, sizeof out, "%02llu:%02u:%02u.%03u", hours, minutes, second,
                      static_cast<unsigned>(ms % 1000));
    else
        std::snprintf(out, sizeof out, "%02llu:%02u:%02u", hours, minutes, second);
}

CString CRMonitorRecord::Duration(unsigned long long ms, bool withMilliseconds)
{
    char text[32];
    Duration(ms, withMilliseconds, text);
    return CString(text);
}
