// The number and time built-ins: round, ceil, floor, abs, datetime, ms2time,
// getMsTime, toMsTime, getEpochTime and toEpochTime. Built into lw_script.
#include "common/script/CScript.h"

#include "common/base/CDateTime.h"

#include <cmath>

namespace
{
// The value as written without its sign: a "-" before which only spaces stand
// is dropped.
CString WithoutSign(const CString& text)
{
    const int minus = text.Find('-');
    return minus >= 0 && text.Left(minus).Trim().IsEmpty() ? text.Remove(minus, 1) : text;
}

// A whole number keeps the bytes it was written with (4.0 stays 4.0); any
// other value is moved down (floor) or up (ceil) to the next whole number.
// Text that is no number reads as 0 both ways and comes back as written.
void WriteWhole(const CByteArray& bytes, bool up, CStream& out)
{
    const CString text(bytes);
    const double value = text.toDouble();
    if (value == static_cast<double>(text.toInt64()))
    {
        out.WriteBytes(bytes);
        return;
    }
    // Adding 0.0 turns -0 into 0.
    out.Write(CString::fromDouble((up ? std::ceil(value) : std::floor(value)) + 0.0, 0));
}

// Epoch seconds as a script sees them: widened with their sign, written unsigned.
CString EpochSecondsText(const CDateTime& time)
{
    return CString::fromUInt64(static_cast<unsigned long long>(time.ToEpochSeconds()));
}

CString EpochMsText(const CDateTime& time)
{
    return CString::fromUInt64(static_cast<unsigned long long>(time.ToEpochMs()));
}
} // namespace

bool CScript::BuiltinRound(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "round(value); Return rounded value as integer.");
    CByteArray value;
    if (!TakeArgument(node, 0, call, depth, value, "round(value); value evaluation failed"))
        return false;
    // std::round takes halves away from zero; adding 0.0 turns -0 into 0.
    out.Write(CString::fromDouble(std::round(CString(value).toDouble()) + 0.0, 0));
    return true;
}

bool CScript::BuiltinCeil(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "ceil(value); Return closest integer that is bigger or equal than value.");
    CByteArray value;
    if (!TakeArgument(node, 0, call, depth, value, "ceil(value); value evaluation failed"))
        return false;
    WriteWhole(value, true, out);
    return true;
}

bool CScript::BuiltinFloor(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "floor(value) or abs(value); Return closest integer that is smaller or equal than "
                               "value.");
    CByteArray value;
    if (!TakeArgument(node, 0, call, depth, value, "floor(value); value evaluation failed"))
        return false;
    WriteWhole(value, false, out);
    return true;
}

bool CScript::BuiltinAbs(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return BuiltinFloor(node, call, depth, out);
    CByteArray value;
    if (!TakeArgument(node, 0, call, depth, value, "floor(value); value evaluation failed"))
        return false;
    // The magnitude as written: -5 gives 5, -2.5 gives 2.5.
    out.Write(WithoutSign(CString(value)));
    return true;
}

bool CScript::BuiltinDatetime(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "datetime(format) or datetime(msEpoch,format). Format example: yyyy-MM-dd "
                               "hh:mm:ss:zzz. Returned time zone is always local.");
    CByteArray first, second;
    if (!TakeArgument(node, 0, call, depth, first, "datetime(format); format evaluation failed"))
        return false;
    // A second argument that fails counts as absent.
    if (!EvaluateArgument(node, 1, call, depth, second))
        second.count = 0;
    if (second.count)
    {
        const CDateTime time(CString(first).toUInt64());
        out.Write(time.ToLocalTime().toString(CString(second)));
    }
    else
        out.Write(CurrentDateTime().toString(CString(first)));
    return true;
}

bool CScript::BuiltinMs2Time(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "ms2time(msTime,format). Format example: (hh:)mm:ss:zzz");
    CByteArray ms, format;
    if (!TakeArgument(node, 0, call, depth, ms, "ms2time(value,format); value evaluation failed") ||
        !TakeArgument(node, 1, call, depth, format, "ms2time(value,format); format evaluation failed"))
        return false;
    CDateTime time;
    time.SetMsTime(CString(ms).toUInt64());
    out.Write(time.toString(CString(format)));
    return true;
}

bool CScript::BuiltinGetMsTime(CElementNode*&, SFunction* call, int, CStream& out)
{
    if (!call)
        return WriteUsage(out, "Return local msEpochTime.");
    out.Write(EpochMsText(CurrentDateTimeUtc()));
    return true;
}

bool CScript::BuiltinGetEpochTime(CElementNode*&, SFunction* call, int, CStream& out)
{
    if (!call)
        return WriteUsage(out, "Return local EpochTime.");
    out.Write(EpochSecondsText(CurrentDateTimeUtc()));
    return true;
}

bool CScript::BuiltinToMsTime(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "toMsTime(dateTimeString,dateTimeStringFormat); Convert dateTimeString to "
                               "epochMsTime by using dateTimeStringFormat. Depending dateTimeStringFormat, "
                               "dateTimeString could be local or utc");
    CByteArray text, format;
    if (!TakeArgument(node, 0, call, depth, text,
                      "toMsTime(dateTimeString,dateTimeStringFormat); dateTimeString evaluation failed") ||
        !TakeArgument(node, 1, call, depth, format,
                      "toMsTime(dateTimeString,dateTimeStringFormat); dateTimeStringFormat evaluation failed"))
        return false;
    out.Write(EpochMsText(CDateTime(CString(text), CString(format))));
    return true;
}

bool CScript::BuiltinToEpochTime(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "toEpochTime(dateTimeString,dateTimeStringFormat); Return epochTime of given "
                               "datetimeString in dateTimeStringFormat");
    CByteArray text, format;
    if (!TakeArgument(node, 0, call, depth, text,
                      "toEpochTime(dateTimeString,dateTimeStringFormat); dateTimeString evaluation failed") ||
        !TakeArgument(node, 1, call, depth, format,
                      "toEpochTime(dateTimeString,dateTimeStringFormat); dateTimeStringFormat evaluation failed"))
        return false;
    out.Write(EpochSecondsText(CDateTime(CString(text), CString(format))));
    return true;
}
