#pragma once
// Calendar date and time with milliseconds, flagged as local wall-clock time
// of this machine's zone or as UTC; year 0 means a pure time of day whose hours
// may run past 23. Also a millisecond stopwatch and the ASN.1 time form it was
// parsed from. A plain value: no lock, one thread at a time; the free functions
// and conversions may be called from any thread.

class CString;
class CStream;

class CDateTime
{
public:
    CDateTime();
    CDateTime(int year, int month, int day, bool local);
    CDateTime(int year, int month, int day, int hour, int minute, int second, bool local);
    CDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
              bool local);
    CDateTime(const CDateTime& other);
    // Up to 86400000 milliseconds of the day, up to 63162000000 epoch seconds,
    // above that epoch milliseconds; the latter two as local time.
    explicit CDateTime(unsigned long long value);
    // Parsed in the format chosen from the text: "yyyy-MM-dd hh:mm:ss" and the
    // ASN.1 forms are recognised, anything else is read as yyyyMMddhhmmss.zzz.
    explicit CDateTime(const CString& text);
    // Parse with a copy of format; an empty format is chosen from the text.
    CDateTime(const CString& text, const CString& format);
    virtual ~CDateTime();

    // Copies everything but the ASN.1 time kind, which stays.
    CDateTime& operator=(const CDateTime& other);

    // Clears the stopwatch start; offset and ASN.1 kind stay.
    void Set(int year, int month, int day, int hour, int minute, int second, int millisecond,
             bool local);
    void Clear();
    // Marks the fields as local (or UTC) without converting them.
    void SetLocal(bool local) { this->local = local; }

    unsigned long long GetMsTime() const;
    // Clears everything, then a time of day (hours not wrapped at 24).
    void SetMsTime(unsigned long long ms);
    // Negative before 1970; -1 without a date.
    long long ToEpochSeconds() const;
    // Clamped (and logged) where the fields lie beyond about 292 million years from 1970.
    long long ToEpochMs() const;
    void SetEpochSeconds(long long seconds, bool local);
    void SetEpochMs(unsigned long long ms, bool local);
    // Milliseconds before 1970 are negative.
    void SetSignedEpochMs(long long ms, bool local);

    CDateTime ToLocalTime() const;
    CDateTime ToUtc() const;
    // Whole hours, daylight saving included.
    int UtcOffsetHours() const;
    // 0 Sunday .. 6 Saturday.
    int DayOfWeek() const;

    // A value with a date comes back as local time; a pure time of day stays one.
    CDateTime AddSeconds(int n) const;
    CDateTime AddMinutes(int n) const;
    CDateTime AddHours(int n) const;
    CDateTime AddDays(int n) const;
    CDateTime SubtractSeconds(int n) const;
    CDateTime SubtractMinutes(int n) const;
    CDateTime SubtractHours(int n) const;
    CDateTime SubtractDays(int n) const;
    CDateTime operator+(const CDateTime& other) const;
    // Not used anywhere: the difference read back through the number
    // constructor, so its meaning depends on its size.
    CDateTime operator-(const CDateTime& other) const;
    bool operator<(const CDateTime& other) const { return ToEpochMs() < other.ToEpochMs(); }
    bool operator>(const CDateTime& other) const { return ToEpochMs() > other.ToEpochMs(); }
    // The seven calendar fields only.
    bool operator==(const CDateTime& other) const;
    bool operator!=(const CDateTime& other) const { return !(*this == other); }
    bool IsNull() const;
    bool IsNotNull() const { return !IsNull(); }

    // Stopwatch in milliseconds. Now is epoch milliseconds that advance with
    // the monotonic clock, so setting the PC clock never moves a running race
    // clock; the start may also be set from an epoch time directly.
    unsigned long long Start();
    unsigned long long StartWithOffset(long long offset);
    long long Elapsed() const;
    long long ElapsedWithOffset() const;
    void SetElapsed(long long ms);
    unsigned long long GetStartTime() const { return m_startTime; }
    void SetStartTime(unsigned long long start) { m_startTime = start; }

    // Pattern tokens: DAY MMM MM (mm:) (m:) mm m yyyy yy (h:) (hh:) hhh hh h HH
    // dd ss zzz; a leading C gives "" for a null value; (...) drops a group of
    // zeros; a leading X drops one leading zero. An empty pattern writes the
    // ASN.1 form the value was parsed from.
    CString toString(const CString& pattern) const;
    // Fixed positions given by the format's tokens; never fails.
    CDateTime& Parse(const CString& text, CString& format);
    // [[[hour:]minute:]second[:millisecond]], a 3-character last part being
    // the millisecond.
    CDateTime& ParseTime(const CString& text);
    CString toGeneralizedTime(bool withFraction) const;
    CString toUtcTime() const;
    // "Wed, 01 May 2024 09:05:07 +0200" in local time.
    CString toRfc1123() const;
    CString GetAsn1TypeName() const;
    int GetAsn1Kind() const { return m_asn1Kind; }

    // 64-bit epoch milliseconds in the stream's byte order.
    bool WriteTo(CStream& stream) const;
    // False, with the value cleared, when fewer than 8 bytes remain.
    bool ReadFrom(CStream& stream);

    int year;    // 0: no date
    int month;   // 1-12, 0 without a date
    int day;     // 1-31, 0 without a date
    unsigned int hour;
    unsigned int minute;
    unsigned int second;
    unsigned int millisecond;
    bool local;  // wall-clock time of this machine's zone; false: UTC or a time of day

private:
    CDateTime Shifted(long long seconds) const;

    unsigned long long m_startTime; // stopwatch start, epoch ms
    long long m_offset;             // stopwatch offset, ms
    // 0 none, 1 UTCTime, 2 GeneralizedTime, 3 GeneralizedTime with
    // milliseconds, 4 "yyyy-MM-dd hh:mm:ss".
    int m_asn1Kind;
};

CDateTime CurrentDateTimeUtc();
CDateTime CurrentDateTime();
CDateTime CurrentDate();
CDateTime CurrentDateUtc();

// Seconds since the epoch of a UTC calendar time (month 1-12; out-of-range
// months and days are carried over), negative before 1970.
long long EpochSecondsFromUtcFields(int year, int month, int day, int hour, int minute,
                                    int second);

// Whether the seconds since the epoch break down into a calendar date whose
// year fits, in UTC and in any time zone.
bool EpochSecondsInRange(long long seconds);
