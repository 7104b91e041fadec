#include "common/base/CDateTime.h"

#include "common/base/CArray.h"
#include "common/base/CChar.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
// Epoch seconds whose milliseconds, with any millisecond field, still fit 64 bits: about 292
// million years either side of 1970. Calendar fields from text reach further (a year of
// 300000000); their epoch milliseconds are clamped here.
const long long kMaxEpochSeconds = (LLONG_MAX - static_cast<long long>(UINT_MAX)) / 1000;

void LogRange(const char* what, long long value)
{
    char line[96];
    snprintf(line, sizeof line, "CDateTime: %s %lld out of range, clamped", what, value);
    LogGlobalError(line);
}

long long ClampEpochSeconds(long long seconds)
{
    if (seconds > kMaxEpochSeconds)
    {
        LogRange("epoch seconds", seconds);
        return kMaxEpochSeconds;
    }
    if (seconds < -kMaxEpochSeconds)
    {
        LogRange("epoch seconds", seconds);
        return -kMaxEpochSeconds;
    }
    return seconds;
}

int ClampToInt(long long value, const char* what)
{
    if (value > INT_MAX || value < INT_MIN)
    {
        LogRange(what, value);
        return value > INT_MAX ? INT_MAX : INT_MIN;
    }
    return static_cast<int>(value);
}

long long SaturatedSum(long long a, long long b)
{
    long long sum;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    LogRange("sum", a);
    return a > 0 ? LLONG_MAX : LLONG_MIN;
}

long long SaturatedDifference(long long a, long long b)
{
    long long difference;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    LogRange("difference", a);
    return a >= 0 ? LLONG_MAX : LLONG_MIN;
}

struct SBrokenDown
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// On failure the breakdown is all zero (year 1900, month 1, day 0).
SBrokenDown FromTm(const struct tm& t)
{
    SBrokenDown b;
    b.year = t.tm_year + 1900;
    b.month = t.tm_mon + 1;
    b.day = t.tm_mday;
    b.hour = t.tm_hour;
    b.minute = t.tm_min;
    b.second = t.tm_sec;
    return b;
}

// The six calendar fields only; millisecond, zone flag and the rest stay.
void SetFields(CDateTime& value, const SBrokenDown& b)
{
    value.year = b.year;
    value.month = b.month;
    value.day = b.day;
    value.hour = static_cast<unsigned int>(b.hour);
    value.minute = static_cast<unsigned int>(b.minute);
    value.second = static_cast<unsigned int>(b.second);
}

SBrokenDown BreakDownUtc(long long seconds)
{
    struct tm t = {};
    time_t s = static_cast<time_t>(seconds);
    // A year the platform holds may still not fit once 1900 is added.
    if (gmtime_r(&s, &t) == nullptr || t.tm_year > INT_MAX - 1900)
    {
        LogGlobalError("gmtime_s failed!");
        t = {};
    }
    return FromTm(t);
}

SBrokenDown BreakDownLocal(long long seconds)
{
    struct tm t = {};
    time_t s = static_cast<time_t>(seconds);
    if (localtime_r(&s, &t) == nullptr || t.tm_year > INT_MAX - 1900)
    {
        LogGlobalError("localtime_s failed!");
        t = {};
    }
    return FromTm(t);
}

// No field is range-checked, so each one is clamped to what the platform's fields hold.
struct tm ToTm(long long year, long long month, long long day, long long hour, long long minute,
               long long second)
{
    struct tm t = {};
    t.tm_year = ClampToInt(year - 1900, "year");
    t.tm_mon = ClampToInt(month - 1, "month");
    t.tm_mday = ClampToInt(day, "day");
    t.tm_hour = ClampToInt(hour, "hour");
    t.tm_min = ClampToInt(minute, "minute");
    t.tm_sec = ClampToInt(second, "second");
    return t;
}

// Wall-clock fields of this machine's zone to epoch seconds. The fields are
// first read as standard time; where daylight saving (of whatever size) is in
// effect the result is moved back by the difference, so summer and winter
// times both land on their instant and an hour that occurs twice reads as
// the later one (standard time).
long long ConvertLocalFields(long long year, long long month, long long day, long long hour,
                             long long minute, long long second)
{
    struct tm t = ToTm(year, month, day, hour, minute, second);
    t.tm_isdst = 0;
    time_t s = mktime(&t);
    if (t.tm_isdst > 0)
    {
        struct tm asked = ToTm(year, month, day, hour, minute, second);
        struct tm got = {};
        if (localtime_r(&s, &got) != nullptr)
            s -= timegm(&got) - timegm(&asked);
    }
    return static_cast<long long>(s);
}

// The minute of the last conversion on this thread, for the zone it was made in. A log of a day
// converts hundreds of thousands of times of the same few minutes, and each mktime reads the
// zone's file again (a stat at least); within a minute that no zone change falls into the
// instant is the minute's plus its second.
struct SMinuteCache
{
    bool valid = false;
    long long year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long long first = 0; // the instant of second 0
    std::string zone;    // TZ as it was, "\x01" when unset
};

std::string ZoneName()
{
    const char* tz = getenv("TZ");
    return tz ? std::string(tz) : std::string("\x01");
}

long long LocalFieldsToEpoch(long long year, long long month, long long day, long long hour,
                             long long minute, long long second)
{
    // Fields outside their usual ranges are normalised by mktime: not cached.
    if (second < 0 || second > 59 || minute < 0 || minute > 59 || hour < 0 || hour > 23 || day < 1 ||
        day > 31 || month < 1 || month > 12)
        return ConvertLocalFields(year, month, day, hour, minute, second);
    thread_local SMinuteCache cache;
    const std::string zone = ZoneName();
    if (cache.valid && cache.year == year && cache.month == month && cache.day == day &&
        cache.hour == hour && cache.minute == minute && cache.zone == zone)
        return cache.first + second;
    const long long first = ConvertLocalFields(year, month, day, hour, minute, 0);
    // A zone change inside the minute (old local mean times had odd seconds) shows as a minute
    // that is not 59 seconds from its first to its last second: such a minute is not kept.
    if (ConvertLocalFields(year, month, day, hour, minute, 59) != first + 59)
    {
        cache.valid = false;
        return ConvertLocalFields(year, month, day, hour, minute, second);
    }
    cache.valid = true;
    cache.year = year;
    cache.month = month;
    cache.day = day;
    cache.hour = hour;
    cache.minute = minute;
    cache.first = first;
    cache.zone = zone;
    return first + second;
}

long long RealTimeMs()
{
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long MonotonicMs()
{
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Epoch milliseconds for the stopwatch: the real time at first use, advanced
// by the monotonic clock from then on.
long long StopwatchNow()
{
    struct SAnchor
    {
        long long real, mono;
    };
    static const SAnchor anchor = {RealTimeMs(), MonotonicMs()};
    return anchor.real + (MonotonicMs() - anchor.mono);
}

CString Number(const char* format, long long value)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, format, value);
    return CString(buffer);
}

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The number at a token's first place in the format, 0 when the format lacks
// the token or the text is too short for it.
int ReadField(const CString& text, const CString& format, const char* token, int width)
{
    int at = format.Find(token);
    if (at < 0 || at + width > text.Length())
        return 0;
    return text.Mid(at, width).toInt();
}

} // namespace

bool EpochSecondsInRange(long long seconds)
{
    // A year to spare on either side, for the zone's offset.
    struct tm t = {};
    const time_t s = static_cast<time_t>(seconds);
    return gmtime_r(&s, &t) != nullptr && t.tm_year > INT_MIN + 1 && t.tm_year < INT_MAX - 1900 - 1;
}

namespace
{
// Rounded toward minus infinity, so that the leap days of the years before 1968 count too.
long long FloorDiv(long long a, long long b)
{
    return a / b - (a % b < 0 ? 1 : 0);
}
} // namespace

long long EpochSecondsFromUtcFields(int year, int month, int day, int hour, int minute, int second)
{
    static const int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long long y = year - 1900LL;
    long long m = month - 1LL;
    long long b = m % 12;
    long long c = y + m / 12;
    if (b < 0)
    {
        c -= 1;
        b += 12;
    }
    long long d = b < 2 ? c - 1 : c;
    long long days = FloorDiv(d + 300, 400) + day + kCumulative[b] + 365 * c + FloorDiv(d - 68, 4) -
                     FloorDiv(d, 100) - 25551;
    return ((hour + 24 * days) * 60 + minute) * 60 + second;
}

CDateTime::CDateTime()
    : year(0), month(0), day(0), hour(0), minute(0), second(0), millisecond(0), local(false),
      m_startTime(0), m_offset(0), m_asn1Kind(0)
{
}

CDateTime::CDateTime(int year, int month, int day, bool local) : CDateTime()
{
    Set(year, month, day, 0, 0, 0, 0, local);
}

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second, bool local)
    : CDateTime()
{
    Set(year, month, day, hour, minute, second, 0, local);
}

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second,
                     int millisecond, bool local)
    : CDateTime()
{
    Set(year, month, day, hour, minute, second, millisecond, local);
}

CDateTime::CDateTime(const CDateTime& other) = default;

CDateTime::CDateTime(unsigned long long value) : CDateTime()
{
    if (value <= 86400000ULL)
        SetMsTime(value);
    else if (value <= 63162000000ULL)
        SetEpochSeconds(static_cast<long long>(value), true);
    else
        SetEpochMs(value, true);
}

CDateTime::CDateTime(const CString& text) : CDateTime()
{
    CString chosen;
    Parse(text, chosen);
}

CDateTime::CDateTime(const CString& text, const CString& format) : CDateTime()
{
    CString chosen(format);
    Parse(text, chosen);
}

CDateTime::~CDateTime() {}

CDateTime& CDateTime::operator=(const CDateTime& other)
{
    year = other.year;
    month = other.month;
    day = other.day;
    hour = other.hour;
    minute = other.minute;
    second = other.second;
    millisecond = other.millisecond;
    local = other.local;
    m_startTime = other.m_startTime;
    m_offset = other.m_offset;
    return *this;
}

void CDateTime::Set(int year, int month, int day, int hour, int minute, int second,
                    int millisecond, bool local)
{
    this->year = year;
    this->month = month;
    this->day = day;
    this->hour = static_cast<unsigned int>(hour);
    this->minute = static_cast<unsigned int>(minute);
    this->second = static_cast<unsigned int>(second);
    this->millisecond = static_cast<unsigned int>(millisecond);
    this->local = local;
    m_startTime = 0;
}

void CDateTime::Clear()
{
    *this = CDateTime();
    m_asn1Kind = 0;
}

unsigned long long CDateTime::GetMsTime() const
{
    return hour * 3600000ULL + minute * 60000ULL + second * 1000ULL + millisecond;
}

void CDateTime::SetMsTime(unsigned long long ms)
{
    Clear();
    // The hour field holds 32 bits.
    const unsigned long long most = (static_cast<unsigned long long>(UINT_MAX) + 1) * 3600000 - 1;
    if (ms > most)
    {
        LogRange("time of day ms", static_cast<long long>(ms > LLONG_MAX ? LLONG_MAX : ms));
        ms = most;
    }
    hour = static_cast<unsigned int>(ms / 3600000);
    minute = static_cast<unsigned int>(ms / 60000 % 60);
    second = static_cast<unsigned int>(ms / 1000 % 60);
    millisecond = static_cast<unsigned int>(ms % 1000);
}

long long CDateTime::ToEpochSeconds() const
{
    if (year == 0)
        return -1;
    if (local)
        return ToUtc().ToEpochSeconds();
    return EpochSecondsFromUtcFields(year, month, day, static_cast<int>(hour),
                                     static_cast<int>(minute), static_cast<int>(second));
}

long long CDateTime::ToEpochMs() const
{
    // Fields from text reach past what 64-bit milliseconds hold (a year of 300000000).
    return ClampEpochSeconds(ToEpochSeconds()) * 1000 + millisecond;
}

void CDateTime::SetEpochSeconds(long long seconds, bool toLocal)
{
    SetFields(*this, BreakDownUtc(seconds));
    millisecond = 0;
    local = false;
    if (toLocal)
        *this = ToLocalTime();
}

void CDateTime::SetEpochMs(unsigned long long ms, bool toLocal)
{
    SetEpochSeconds(static_cast<long long>(ms / 1000), toLocal);
    millisecond = static_cast<unsigned int>(ms % 1000);
}

void CDateTime::SetSignedEpochMs(long long ms, bool toLocal)
{
    // Rounded down, so that the millisecond of a time before 1970 stays 0-999.
    long long seconds = ms / 1000;
    long long rest = ms % 1000;
    if (rest < 0)
    {
        seconds -= 1;
        rest += 1000;
    }
    SetEpochSeconds(seconds, toLocal);
    millisecond = static_cast<unsigned int>(rest);
}

CDateTime CDateTime::ToLocalTime() const
{
    CDateTime copy(*this);
    if (local)
        return copy;
    long long seconds = EpochSecondsFromUtcFields(year, month, day, static_cast<int>(hour),
                                                  static_cast<int>(minute),
                                                  static_cast<int>(second));
    copy.local = true;
    if (year == 0)
        return copy;
    SetFields(copy, BreakDownLocal(seconds));
    copy.m_startTime = 0;
    return copy;
}

CDateTime CDateTime::ToUtc() const
{
    CDateTime copy(*this);
    if (!local)
        return copy;
    long long seconds = LocalFieldsToEpoch(year, month, day, hour, minute, second);
    SetFields(copy, BreakDownUtc(seconds));
    copy.local = false;
    copy.m_startTime = 0;
    return copy;
}

int CDateTime::UtcOffsetHours() const
{
    CDateTime l = ToLocalTime();
    struct tm t = ToTm(l.year, l.month, l.day, l.hour, l.minute, l.second);
    t.tm_isdst = 0;
    time_t s = mktime(&t);
    SBrokenDown b = BreakDownLocal(static_cast<long long>(s));
    long long a = EpochSecondsFromUtcFields(b.year, b.month, b.day, b.hour, b.minute, b.second);
    return static_cast<int>((a - static_cast<long long>(s)) / 3600);
}

int CDateTime::DayOfWeek() const
{
    struct tm t = ToTm(year, month, day, hour, minute, second);
    t.tm_isdst = -1;
    if (mktime(&t) == static_cast<time_t>(-1))
        return 0;
    return t.tm_wday;
}

CDateTime CDateTime::AddSeconds(int n) const
{
    return Shifted(n);
}

CDateTime CDateTime::AddMinutes(int n) const
{
    return Shifted(n * 60LL);
}

CDateTime CDateTime::AddHours(int n) const
{
    return Shifted(n * 3600LL);
}

CDateTime CDateTime::AddDays(int n) const
{
    return Shifted(n * 86400LL);
}

CDateTime CDateTime::SubtractSeconds(int n) const
{
    return Shifted(-static_cast<long long>(n));
}

CDateTime CDateTime::SubtractMinutes(int n) const
{
    return Shifted(n * -60LL);
}

CDateTime CDateTime::SubtractHours(int n) const
{
    return Shifted(n * -3600LL);
}

CDateTime CDateTime::SubtractDays(int n) const
{
    return Shifted(n * -86400LL);
}

CDateTime CDateTime::Shifted(long long n) const
{
    // n is at most 2^31 days in seconds and the fields give at most about 2^56 seconds, so
    // neither sum below can overflow.
    if (year == 0)
    {
        long long total = static_cast<long long>(GetMsTime()) + n * 1000;
        CDateTime result;
        // Below midnight a time of day stops at 00:00:00.000.
        result.SetMsTime(total < 0 ? 0 : static_cast<unsigned long long>(total));
        result.local = local;
        return result;
    }
    CDateTime result;
    result.SetEpochSeconds(ToEpochSeconds() + n, true);
    // Whole seconds move; the milliseconds stay.
    result.millisecond = millisecond;
    result.m_asn1Kind = m_asn1Kind;
    return result;
}

CDateTime CDateTime::operator+(const CDateTime& other) const
{
    CDateTime result;
    result.SetSignedEpochMs(SaturatedSum(ToEpochMs(), other.ToEpochMs()), true);
    return result;
}

CDateTime CDateTime::operator-(const CDateTime& other) const
{
    long long d = SaturatedDifference(ToEpochMs(), other.ToEpochMs());
    CDateTime result(static_cast<unsigned long long>(d / 1000));
    result.millisecond = static_cast<unsigned int>(d % 1000);
    return result;
}

bool CDateTime::operator==(const CDateTime& other) const
{
    return year == other.year && month == other.month && day == other.day &&
           hour == other.hour && minute == other.minute && second == other.second &&
           millisecond == other.millisecond;
}

bool CDateTime::IsNull() const
{
    // Field by field: a sum of them could overflow (and cancel out).
    return year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0 &&
           millisecond == 0;
}

unsigned long long CDateTime::Start()
{
    m_startTime = static_cast<unsigned long long>(StopwatchNow());
    return m_startTime;
}

unsigned long long CDateTime::StartWithOffset(long long offset)
{
    m_offset = offset;
    return Start();
}

long long CDateTime::Elapsed() const
{
    // A start read from a stored race can hold anything.
    return SaturatedDifference(StopwatchNow(), static_cast<long long>(m_startTime));
}

long long CDateTime::ElapsedWithOffset() const
{
    return SaturatedSum(m_offset, Elapsed());
}

void CDateTime::SetElapsed(long long ms)
{
    m_startTime = static_cast<unsigned long long>(SaturatedDifference(StopwatchNow(), ms));
}

CString CDateTime::toString(const CString& pattern) const
{
    CString w(pattern);
    if (pattern.GetAt(0) == CChar('C'))
    {
        if (IsNull())
            return CString();
        w = w.Mid(1);
    }
    if (w.IsEmpty())
    {
        switch (m_asn1Kind)
        {
        case 3:
            return toGeneralizedTime(true);
        case 4:
            return toString("yyyy-MM-dd hh:mm:ss");
        case 1:
            return toUtcTime();
        default:
            return toGeneralizedTime(false);
        }
    }

    const long long h = hour, mi = minute;
    static const char* const kTokens[] = {"DAY", "MMM",  "MM",  "(mm:)", "(m:)", "mm",
                                          "m",   "yyyy", "yy",  "(h:)",  "(hh:)", "hhh",
                                          "hh",  "h",    "HH",  "dd",    "ss",    "zzz"};
    for (int i = 0; i < 18; i++)
    {
        const CString token(kTokens[i]);
        if (!pattern.Contains(token))
            continue;
        CString text;
        switch (i)
        {
        case 0: text = "SSS"; break;
        case 1: text = month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; break;
        case 2: text = Number("%02lld", month); break;
        case 3: text = mi != 0 ? Number("%02lld:", mi) : CString(); break;
        case 4: text = mi != 0 ? Number("%lld:", mi) : CString(); break;
        case 5: text = Number("%02lld", mi); break;
        case 6: text = Number("%lld", mi); break;
        case 7: text = Number("%4lld", year); break;
        case 8: text = Number("%02lld", year - 2000LL); break;
        case 9: text = h != 0 ? Number("%lld:", h) : CString(); break;
        case 10: text = h != 0 ? Number("%02lld:", h) : CString(); break;
        case 11: text = Number("%03lld", h); break;
        case 12: text = Number("%02lld", h); break;
        case 13: text = Number("%lld", h); break;
        case 14: text = Number("%02lld", static_cast<int>(hour) % 24); break;
        case 15: text = Number("%02lld", day); break;
        case 16: text = Number("%02lld", second); break;
        default: text = Number("%03lld", millisecond); break;
        }
        w = w.Replace(token, text);
    }

    if (pattern.Contains(CString("DAY")))
    {
        int wd = DayOfWeek();
        if (wd >= 0 && wd <= 6)
            w = w.Replace(CString("SSS"), CString(kDayNames[wd]));
    }

    if (w.GetAt(0) == CChar('(') && w.GetAt(w.Length() - 1) == CChar(')'))
    {
        bool nonZero = false;
        for (int i = 0; i < w.Length(); i++)
        {
            unsigned int c = w.GetAt(i).Value();
            if (c >= '1' && c <= '9')
                nonZero = true;
        }
        if (!nonZero)
            return CString();
        w = w.Mid(1, w.Length() - 2);
    }

    if (w.GetAt(0) == CChar('X'))
        w = w.Mid(w.GetAt(1) == CChar('0') ? 2 : 1);
    return w;
}

CDateTime& CDateTime::Parse(const CString& text, CString& format)
{
    Clear();
    // UTCTime: two-digit years 50-99 are 19xx, 00-49 are 20xx.
    bool utcTime = false;
    if (format.IsEmpty())
    {
        const int n = text.Length();
        const unsigned int last = text.GetAt(n - 1).Value();
        const bool endsInZ = n > 0 && (last == 'z' || last == 'Z');
        if (n == 13 && endsInZ)
        {
            format = "yyMMddhhmmssZ";
            m_asn1Kind = 1;
            local = false;
            utcTime = true;
        }
        else if (n == 15 && endsInZ)
        {
            format = "yyyyMMddhhmmssZ";
            m_asn1Kind = 2;
            local = false;
        }
        else if (n == 19 && endsInZ)
        {
            format = "yyyyMMddhhmmss.zzzZ";
            m_asn1Kind = 3;
            local = false;
        }
        else if (n == 19 && text.Contains(CString("-")) && text.Contains(CString(":")))
        {
            format = "yyyy-MM-dd hh:mm:ss";
            m_asn1Kind = 4;
            local = true;
        }
        else
        {
            format = "yyyyMMddhhmmss.zzz";
            local = true;
        }
    }
    else
    {
        local = true;
        utcTime = format == CString("yyMMddhhmmssZ");
    }

    year = ReadField(text, format, "yyyy", 4);
    month = ReadField(text, format, "MM", 2);
    day = ReadField(text, format, "dd", 2);
    hour = static_cast<unsigned int>(ReadField(text, format, "hh", 2));
    minute = static_cast<unsigned int>(ReadField(text, format, "mm", 2));
    second = static_cast<unsigned int>(ReadField(text, format, "ss", 2));
    millisecond = static_cast<unsigned int>(ReadField(text, format, "zzz", 3));
    if (year == 0 && format.Contains(CString("yy")))
    {
        int yy = ReadField(text, format, "yy", 2);
        year = (utcTime && yy >= 50 && yy <= 99 ? 1900 : 2000) + yy;
    }
    return *this;
}

CDateTime& CDateTime::ParseTime(const CString& text)
{
    Clear();
    CStringArray parts = text.Split(CString(":"), false);
    int field = 0; // 0 millisecond or second, 1 second, 2 minute, 3 hour
    for (int i = static_cast<int>(parts.count) - 1; i >= 0 && field <= 3; i--)
    {
        const CString& part = parts.data[i];
        unsigned int v = part.toUInt();
        if (field == 0)
        {
            if (part.Length() == 3)
            {
                millisecond = v;
                field = 1;
                continue;
            }
            field = 1;
        }
        if (field == 1)
            second = v;
        else if (field == 2)
            minute = v;
        else
            hour = v;
        field++;
    }
    return *this;
}

CString CDateTime::toGeneralizedTime(bool withFraction) const
{
    return ToUtc().toString(withFraction ? "yyyyMMddHHmmss.999Z" : "yyyyMMddHHmmssZ");
}

CString CDateTime::toUtcTime() const
{
    CDateTime u = ToUtc();
    // The two-digit year of RFC 5280: 1950-1999 as 50-99, 2000-2049 as 00-49.
    if (u.year >= 1950 && u.year <= 1999)
        return CString(Number("%02lld", u.year - 1900)) + u.toString("MMddHHmmssZ");
    return u.toString("yyMMddHHmmssZ");
}

CString CDateTime::toRfc1123() const
{
    // The zone is taken at the value's instant, so an hour that occurs twice
    // in autumn still gets the offset it had; minutes are written as date -R
    // writes them, for zones half an hour off.
    const int h = static_cast<int>(hour), mi = static_cast<int>(minute), s = static_cast<int>(second);
    long long instant = local ? LocalFieldsToEpoch(year, month, day, h, mi, s)
                              : EpochSecondsFromUtcFields(year, month, day, h, mi, s);
    CDateTime l = ToLocalTime();
    long long offset = 0;
    if (year != 0 && instant >= 0)
    {
        SBrokenDown b = BreakDownLocal(instant);
        SetFields(l, b);
        offset = EpochSecondsFromUtcFields(b.year, b.month, b.day, b.hour, b.minute, b.second) -
                 instant;
    }
    else
        offset = UtcOffsetHours() * 3600LL;
    long long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    snprintf(zone, sizeof zone, "%c%02lld%02lld", offset < 0 ? '-' : '+', minutes / 60,
             minutes % 60);
    return l.toString("DAY, dd MMM yyyy hh:mm:ss ") + CString(zone);
}

CString CDateTime::GetAsn1TypeName() const
{
    return CString(m_asn1Kind == 1 ? "UTCTime" : "GeneralizedType");
}

bool CDateTime::WriteTo(CStream& stream) const
{
    return stream.WriteWord64(static_cast<unsigned long long>(ToEpochMs()));
}

bool CDateTime::ReadFrom(CStream& stream)
{
    Clear();
    unsigned long long c = 0;
    if (!stream.ReadWord64(c))
        return false;
    // Signed, as written: a time before 1970 comes back as one.
    SetSignedEpochMs(static_cast<long long>(c), true);
    return true;
}

CDateTime CurrentDateTimeUtc()
{
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    CDateTime now;
    now.SetEpochSeconds(static_cast<long long>(ts.tv_sec), false);
    now.millisecond = static_cast<unsigned int>(ts.tv_nsec / 1000000);
    return now;
}

CDateTime CurrentDateTime()
{
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    SBrokenDown b = BreakDownLocal(static_cast<long long>(ts.tv_sec));
    return CDateTime(b.year, b.month, b.day, b.hour, b.minute, b.second,
                     static_cast<int>(ts.tv_nsec / 1000000), true);
}

CDateTime CurrentDate()
{
    CDateTime now = CurrentDateTime();
    return CDateTime(now.year, now.month, now.day, true);
}

CDateTime CurrentDateUtc()
{
    CDateTime now = CurrentDateTimeUtc();
    return CDateTime(now.year, now.month, now.day, false);
}
