// Dates and times read from text: the fixed-position parser with the formats the system
// reads, the time-of-day reader, and what is asked of the result afterwards.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"

LW_FUZZ_TARGET(DateTimeText, data, size)
{
    if (size == 0)
        return;
    static const char* const formats[] = {
        "", "yyyy-MM-dd hh:mm:ss", "yyyyMMddhhmmss.zzz", "yyMMddhhmmssZ", "dd.MM.yyyy",
        "hh:mm:ss.zzz", "yyyy-MM-dd", "MM/dd/yy hh:mm",
    };
    const CString text(lwfuzz::Bytes(data + 1, size - 1));
    CString format(formats[data[0] % (sizeof formats / sizeof formats[0])]);
    CDateTime parsed;
    parsed.Parse(text, format);
    CDateTime time;
    time.ParseTime(text);
    const CDateTime* const values[] = {&parsed, &time};
    for (const CDateTime* value : values) {
        value->toString(CString("yyyy-MM-dd hh:mm:ss.zzz"));
        value->toString(CString("C(hh:)mm:ss:zzz"));
        value->GetMsTime();
    }
}
