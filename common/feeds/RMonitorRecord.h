#pragma once
// One RMonitor text record being built: a tag, then comma-separated fields, closed by CR LF, as
// Latin-1 bytes. Quoted texts are made safe for line readers that split at every comma and drop
// every double quote: "," becomes ";", a double quote "'", CR and LF a blank, and a character
// above code point 255 "?". A plain value for one thread; the feed reuses one for every record.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

class CRMonitorRecord
{
public:
    CRMonitorRecord() {}

    // Starts a new record with its tag ("$A", "$COMP", ...); the buffer is kept.
    CRMonitorRecord& Begin(const char* tag);
    // ,"text" with the text made safe.
    CRMonitorRecord& Text(const CString& text);
    // ,"text" for ASCII the writer made itself (times, numbers).
    CRMonitorRecord& Quoted(const char* ascii);
    // ,text made safe, without quotes.
    CRMonitorRecord& Plain(const CString& text);
    CRMonitorRecord& Number(long long value);
    CRMonitorRecord& Number(unsigned long long value);
    CRMonitorRecord& Number(unsigned value) { return Number(static_cast<unsigned long long>(value)); }
    CRMonitorRecord& Number(int value) { return Number(static_cast<long long>(value)); }
    // Appends CR LF; the bytes stay valid until the next Begin.
    const CByteArray& End();

    // Milliseconds as hh:mm:ss.zzz, or hh:mm:ss without milliseconds. Hours are written in full
    // past 99 and never wrap at 24.
    static void Duration(unsigned long long ms, bool withMilliseconds, char (&out)[32]);
    static CString Duration(unsigned long long ms, bool withMilliseconds);

private:
    void AppendSafe(const CString& text);
    void AppendAscii(const char* text);

    CByteArray m_bytes;
};
