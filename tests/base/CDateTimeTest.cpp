/*
 * Compares date-time conversions with outside references and fixed expected values. Instants and
 * wall-clock times go as text requests to AskPython, whose answers are matched by position while a
 * ZoneScope sets the zone for local fields. Other tests pin down the text patterns, the parsing
 * rules, the stored form, shifting and the stopwatch. Towards the end, extreme fields and stored
 * values run through one helper that calls the various readings, while a log capture shows what
 * was clamped or refused.
 */
#include "common/base/CDateTime.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "tests/base/DateTimeReference.h"
#include "tests/base/LogCapture.h"
#include "tests/base/ZoneScope.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The text is copied into a std::string before the local copy goes away, so the result depends on
// neither CString, and a failed comparison prints readable text.
std::string Str(const CString& s)
{
    CString copy(s);
    return copy.c_str(0);
}


// Epoch milliseconds of the clock the current times are read from.
long long RealTimeMs()
{
    struct timespec ts = {};
    // The division drops the part below a millisecond, so the result is never later than the real
    // time. That lets two calls bracket a clock reading that has whole milliseconds.
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes the fields in the order of Python's answers to the utc and local requests, so one string
// comparison covers the date, the time and the weekday. Seven numbers of at most 11 characters
// with their spaces fit the 96 bytes.
std::string Fields(const CDateTime& d)
{
    char buffer[96];
    snprintf(buffer, sizeof buffer, "%d %d %d %u %u %u %d", d.year, d.month, d.day, d.hour,
             d.minute, d.second, d.DayOfWeek());
    return buffer;
}

// Instants from 1970 to 2100 with a fixed seed, plus every quarter hour
// around the daylight-saving changes of a few years.
std::vector<long long> Instants()
{
    std::mt19937_64 random(20240501);
    // Both bounds are included; the upper one is 2099-12-31 23:59:59 UTC.
    std::uniform_int_distribution<long long> any(0, 4102444799LL);
    std::vector<long long> out;
    for (int i = 0; i < 1500; i++)
        out.push_back(any(random));
    for (int y = 2019; y <= 2026; y++)
    {
        // March has the spring changes of the zones used here, October the European autumn change
        // and November the American one.
        for (int month : {3, 10, 11})
        {
            struct tm t = {};
            t.tm_year = y - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = 1;
            long long first = timegm(&t);
            // Always 31 days, so the November run goes on through 1 December. A step of 900
            // seconds gives 2976 instants a month, four of them in each hour that occurs twice.
            for (long long s = first; s < first + 31 * 86400LL; s += 900)
                out.push_back(s);
        }
    }
    return out;
}

} // namespace

TEST(CDateTimeTest, EpochSecondsFromFieldsMatchTimegmForEveryDay1600To2100)
{
    // 400 years before 1970 hold every rule of leap years.
    for (long long days = -135140; days < 47482; days++) // 1600-01-01 .. 2100-01-01
    {
        // Taking a time inside the day, not midnight, makes hour, minute and second count too: 12
        // * 3600 + 34 * 60 + 56 = 45296. For negative days the sum is still the right instant, as
        // the offset moves forward from that day's midnight.
        time_t s = static_cast<time_t>(days * 86400 + 45296); // 12:34:56
        struct tm t = {};
        gmtime_r(&s, &t);
        ASSERT_EQ(EpochSecondsFromUtcFields(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                                            t.tm_min, t.tm_sec),
                  static_cast<long long>(timegm(&t)))
            << "day " << days;
    }
    // The day after 29 February 2000: 10957 days up to 2000-01-01 plus 31 + 29 gives 11017. A
    // century year divisible by 400 must count as a leap year for this to hold.
    EXPECT_EQ(EpochSecondsFromUtcFields(2000, 3, 1, 0, 0, 0), 11017LL * 86400);
    // One second before the epoch is a real date whose count is -1, the same number that a value
    // without a date gives.
    EXPECT_EQ(EpochSecondsFromUtcFields(1969, 12, 31, 23, 59, 59), -1);
    EXPECT_EQ(EpochSecondsFromUtcFields(1969, 12, 31, 23, 0, 0), -3600);
    EXPECT_EQ(EpochSecondsFromUtcFields(1900, 1, 1, 0, 0, 0), -2208988800LL);
    // Months past December carry into the next year, as timegm does.
    EXPECT_EQ(EpochSecondsFromUtcFields(2023, 13, 1, 0, 0, 0),
              EpochSecondsFromUtcFields(2024, 1, 1, 0, 0, 0));
}

TEST(CDateTimeTest, BreakdownsMatchPythonInUtcAndInZonesWithDaylightSaving)
{
    const std::vector<long long> instants = Instants();
    const char* const zones[] = {"Europe/Amsterdam", "America/New_York", "Europe/Helsinki"};
    std::vector<std::string> requests;
    for (const char* zone : zones)
    {
        // A zone line applies to the requests after it and takes up one answer as well, which is
        // why the reading loop skips one position per zone.
        requests.push_back(std::string("zone ") + zone);
        for (long long s : instants)
        {
            requests.push_back("utc " + std::to_string(s));
            requests.push_back("local " + std::to_string(s));
        }
    }
    const std::vector<std::string> all = AskPython(requests);
    // The answers are found by position alone, so a missing or extra line would shift all later
    // comparisons.
    ASSERT_EQ(all.size(), requests.size());
    size_t at = 0;
    for (const char* zone : zones)
    {
        ZoneScope scope(zone);
        at++; // the zone line
        int ambiguous = 0;
        // Two answers belong to each instant, the UTC fields first and the local ones after them,
        // hence the step of 2.
        for (size_t i = 0; i < instants.size(); i++, at += 2)
        {
            CDateTime u;
            u.SetEpochSeconds(instants[i], false);
            ASSERT_EQ(Fields(u), all[at]) << instants[i];
            ASSERT_FALSE(u.local);
            CDateTime l;
            l.SetEpochSeconds(instants[i], true);
            ASSERT_EQ(Fields(l), all[at + 1]) << zone << " " << instants[i];
            ASSERT_TRUE(l.local);
            // Both come back to the same instant, except for the first pass
            // through an hour that occurs twice: wall-clock fields read as the
            // later one.
            ASSERT_EQ(u.ToEpochSeconds(), instants[i]);
            // Equality looks at the fields and not at the local flag, which is why the flags are
            // asserted separately above.
            ASSERT_EQ(u.ToLocalTime(), l);
            long long back = l.ToEpochSeconds();
            // In the first pass through a repeated hour the fields are read as the second pass,
            // one hour on. In Amsterdam on 2024-10-27, 00:30 UTC shows 02:30 and reads back as
            // 01:30 UTC. The later instant must then show the very same fields, or the difference
            // would be a plain error.
            if (back == instants[i] + 3600)
            {
                CDateTime later;
                later.SetEpochSeconds(back, true);
                ASSERT_EQ(later, l) << zone << " " << instants[i];
                ambiguous++;
            }
            else
            {
                ASSERT_EQ(back, instants[i]) << zone << " " << instants[i];
                ASSERT_EQ(l.ToUtc(), u);
            }
        }
        // The quarter hours of each autumn change's first pass (4 a year).
        EXPECT_EQ(ambiguous, 8 * 4) << zone;
    }
}

TEST(CDateTimeTest, WallClockTimesAcrossDaylightSavingChangesMatchPython)
{
    // Every quarter hour of the change days, skipped and repeated hours
    // included: those read as the later instant (Python's fold=1).
    struct SDay
    {
        const char* zone;
        int year, month, day;
    };
    const SDay days[] = {
        {"Europe/Amsterdam", 2024, 3, 31}, {"Europe/Amsterdam", 2024, 10, 27},
        {"America/New_York", 2024, 3, 10}, {"America/New_York", 2024, 11, 3},
        {"Europe/Helsinki", 2023, 3, 26},  {"Europe/Helsinki", 2023, 10, 29},
    };
    std::vector<std::string> requests;
    for (const SDay& d : days)
    {
        requests.push_back(std::string("zone ") + d.zone);
        // Gives 96 requests per day, from 00:00 to 23:45. The checking loop must run through the
        // same times in the same order.
        for (int minutes = 0; minutes < 24 * 60; minutes += 15)
            requests.push_back("tolocal " + std::to_string(d.year) + " " +
                               std::to_string(d.month) + " " + std::to_string(d.day) + " " +
                               std::to_string(minutes / 60) + " " + std::to_string(minutes % 60) +
                               " 0");
    }
    const std::vector<std::string> answers = AskPython(requests);
    ASSERT_EQ(answers.size(), requests.size());
    size_t at = 0;
    for (const SDay& d : days)
    {
        ZoneScope scope(d.zone);
        at++;
        for (int i = 0; i < 96; i++, at++)
        {
            // The index counts quarter hours: 9 gives hour 2 and minute 15. The constructor takes
            // a skipped time as it stands; the conversion to epoch seconds has to resolve it.
            CDateTime wall(d.year, d.month, d.day, i / 4, (i % 4) * 15, 0, true);
            ASSERT_EQ(std::to_string(wall.ToEpochSeconds()), answers[at])
                << d.zone << " " << requests[at];
        }
    }
}

TEST(CDateTimeTest, Rfc1123MatchesDateDashR)
{
    const std::vector<long long> instants = Instants();
    const char* const zones[] = {"Europe/Amsterdam", "America/New_York", "Asia/Kolkata"};
    std::vector<std::string> requests;
    for (const char* zone : zones)
    {
        requests.push_back(std::string("zone ") + zone);
        // Takes every 21st instant to keep the run short. The checking loop has to use the same
        // step, or answers and instants no longer pair up.
        for (size_t i = 0; i < instants.size(); i += 21)
            requests.push_back("rfc " + std::to_string(instants[i]));
    }
    const std::vector<std::string> answers = AskPython(requests);
    ASSERT_EQ(answers.size(), requests.size());
    size_t at = 0;
    for (const char* zone : zones)
    {
        ZoneScope scope(zone);
        at++;
        for (size_t i = 0; i < instants.size(); i += 21, at++)
        {
            CDateTime d;
            d.SetEpochSeconds(instants[i], false);
            ASSERT_EQ(Str(d.toRfc1123()), answers[at]) << zone << " " << instants[i];
            // The same text from the local form of the instant, unless its
            // wall-clock time occurs twice.
            CDateTime l;
            l.SetEpochSeconds(instants[i], true);
            // In the first pass of a repeated hour the local fields stand for an instant one hour
            // later with another offset, so the text would rightly differ from the answer.
            if (l.ToEpochSeconds() == instants[i])
            {
                ASSERT_EQ(Str(l.toRfc1123()), answers[at]) << zone << " " << instants[i];
            }
        }
        // And the coreutils form itself for one instant.
        std::string command = std::string("TZ=") + zone + " date -R -d @1714547107";
        // The TZ in the command holds for the child process only; this process takes its zone from
        // the scope above.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[128] = {};
        ASSERT_NE(fgets(buffer, sizeof buffer, pipe), nullptr);
        pclose(pipe);
        std::string expected(buffer);
        // fgets keeps the line break that date prints, so it is cut off before comparing.
        expected.pop_back();
        CDateTime d;
        d.SetEpochSeconds(1714547107, true);
        EXPECT_EQ(Str(d.toRfc1123()), expected);
    }
}

// Every second across daylight saving changes, one after the other as a day's log converts
// them: the local fields of each instant come back to it, or, in an hour that occurs twice, to
// the later instant with the same fields. The same wall-clock time in another zone is another
// instant, however recently it was converted.
TEST(CDateTimeTest, EverySecondAcrossAZoneChangeComesBackToItsInstant)
{
    struct SSpan
    {
        const char* zone;
        long long fromUtc; // epoch seconds
        int seconds;
        int twice;         // seconds whose wall-clock time comes again an hour later
    };
    // Both autumn spans begin at the first pass of the repeated hour, so their first 3600 seconds
    // read back an hour late and the other two hours read back exactly. The spring spans have no
    // repeated time, hence 0.
    const SSpan spans[] = {
        {"Europe/Amsterdam", 1729987200, 3 * 3600, 3600}, // 2024-10-27 00:00 UTC on
        {"Europe/Amsterdam", 1711843200, 2 * 3600, 0},    // 2024-03-31 00:00 UTC on
        {"America/New_York", 1730610000, 3 * 3600, 3600}, // 2024-11-03 05:00 UTC on
        {"America/New_York", 1710046800, 2 * 3600, 0},    // 2024-03-10 05:00 UTC on
    };
    for (const SSpan& span : spans)
    {
        ZoneScope scope(span.zone);
        int twice = 0;
        for (long long s = span.fromUtc; s < span.fromUtc + span.seconds; ++s)
        {
            // A new object for each second, so no field can carry over from the second before.
            CDateTime l;
            l.SetEpochSeconds(s, true);
            const long long back = l.ToEpochSeconds();
            if (back == s + 3600)
            {
                CDateTime later;
                later.SetEpochSeconds(back, true);
                ASSERT_EQ(later, l) << span.zone << " " << s;
                twice++;
                continue;
            }
            ASSERT_EQ(back, s) << span.zone << " " << s;
        }
        EXPECT_EQ(twice, span.twice) << span.zone;
    }
    // One unchanged object is converted in two zones. Noon in July is 10:00 UTC in Amsterdam and
    // 16:00 UTC in New York, so a result remembered from the first zone would make the difference
    // 0 instead of 6 hours.
    const CDateTime noon(2024, 7, 15, 12, 0, 30, true);
    long long amsterdam = 0;
    {
        ZoneScope scope("Europe/Amsterdam");
        amsterdam = noon.ToEpochSeconds();
    }
    ZoneScope scope("America/New_York");
    EXPECT_EQ(noon.ToEpochSeconds() - amsterdam, 6 * 3600);
}

TEST(CDateTimeTest, UtcOffsetHoursFollowsDaylightSaving)
{
    ZoneScope scope("Europe/Amsterdam");
    EXPECT_EQ(CDateTime(2024, 1, 15, 12, 0, 0, false).UtcOffsetHours(), 1);
    // The offset is the zone's at that instant, so a UTC value gives 2 here and not 0.
    EXPECT_EQ(CDateTime(2024, 7, 15, 12, 0, 0, false).UtcOffsetHours(), 2);
    EXPECT_EQ(CDateTime(2024, 7, 15, 12, 0, 0, true).UtcOffsetHours(), 2);
}

TEST(CDateTimeTest, PatternsWriteTheDocumentedTexts)
{
    const CDateTime wed(2024, 5, 1, 9, 5, 7, 42, false);
    CDateTime t0507;
    t0507.SetMsTime((5 * 60 + 7) * 1000);
    CDateTime t1530(2024, 5, 1, 15, 30, 0, false);
    CDateTime h33;
    // 33 hours and 5 minutes: the time of day may pass 24 hours. HH takes the hour modulo 24 and
    // gives 09, while hh writes it unreduced, as the 25-hour value shows.
    h33.SetMsTime(33 * 3600000ULL + 5 * 60000);
    CDateTime h25;
    h25.SetMsTime(90000000);
    CDateTime zero;
    CDateTime t10007;
    t10007.SetMsTime(3600000 + 7000);
    // The yy token is the year minus 2000, so 1999 comes out as -1 and 2024 as 24.
    CDateTime y1999(1999, 1, 1, false);
    CDateTime noMonth(2024, 0, 1, false);
    CDateTime withMinutes(2024, 5, 1, 9, 5, 7, false);

    struct SCase
    {
        const CDateTime* value;
        const char* pattern;
        const char* text;
    };
    // A bracketed part is left out when its value is zero: 1:00:07 under (h:)(mm:)ss loses the
    // minutes and reads 1:07. X drops the leading zero of the hour, and C gives an empty text for
    // a zero time. A token's length sets the width, so hhh pads 9 to 009, while yyyy pads with
    // spaces.
    const SCase cases[] = {
        {&wed, "yyyy-MM-dd hh:mm:ss:zzz", "2024-05-01 09:05:07:042"},
        {&wed, "DAY, dd MMM yyyy", "Wed, 01 May 2024"},
        {&wed, "dd.MM.yy", "01.05.24"},
        {&wed, "HH:mm", "09:05"},
        {&h33, "HH:mm", "09:05"},
        {&wed, "Xhh:mm", "9:05"},
        {&t1530, "Xhh:mm", "15:30"},
        {&wed, "(h:)mm:ss", "9:05:07"},
        {&t0507, "(h:)mm:ss", "05:07"},
        {&t10007, "(h:)(mm:)ss", "1:07"},
        {&wed, "(mm:ss)", "05:07"},
        {&zero, "(mm:ss)", ""},
        {&wed, "Chh:mm", "09:05"},
        {&zero, "Chh:mm", ""},
        {&h25, "hh", "25"},
        {&h25, "HH", "01"},
        {&zero, "yyyy-MM-dd", "   0-00-00"},
        {&noMonth, "MMM", ""},
        {&y1999, "yy", "-1"},
        {&wed, "hhh", "009"},
        // The letters of a token count inside words too.
        {&withMinutes, "m min", "5 5in"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Str(c.value->toString(c.pattern)), c.text) << c.pattern;
}

TEST(CDateTimeTest, EmptyPatternWritesTheParsedAsn1Form)
{
    ZoneScope scope("Europe/Amsterdam");
    // Central European Summer Time is two hours ahead of UTC, so 09:05:07 has to appear as
    // 07:05:07 in the texts that end in Z.
    CDateTime local(2024, 5, 1, 9, 5, 7, true);
    EXPECT_EQ(Str(local.toString("")), "20240501070507Z");
    EXPECT_EQ(Str(local.toGeneralizedTime(true)), "20240501070507.999Z");
    EXPECT_EQ(Str(local.toUtcTime()), "240501070507Z");

    struct SCase
    {
        const char* text;
        const char* written;
        const char* typeName;
    };
    const SCase cases[] = {
        {"240501090507Z", "240501090507Z", "UTCTime"},
        {"20240501090507Z", "20240501090507Z", "GeneralizedType"},
        {"20240501090507.042Z", "20240501090507.999Z", "GeneralizedType"},
        {"2024-05-01 09:05:07", "2024-05-01 09:05:07", "GeneralizedType"},
        // Two-digit years 50-99 are 19xx and are written back the same way.
        {"990501090507Z", "990501090507Z", "UTCTime"},
        {"500101000000Z", "500101000000Z", "UTCTime"},
        {"491231235959Z", "491231235959Z", "UTCTime"},
    };
    for (const SCase& c : cases)
    {
        // The empty format lets the constructor choose by the text. It remembers the kind it
        // found, and toString with an empty pattern writes that kind again.
        CDateTime d(c.text, "");
        EXPECT_EQ(Str(d.toString("")), c.written) << c.text;
        EXPECT_EQ(Str(d.GetAsn1TypeName()), c.typeName) << c.text;
    }
}

TEST(CDateTimeTest, ParseChoosesTheFormatFromTheText)
{
    struct SCase
    {
        const char* text;
        const char* format;
        int kind;
        bool local;
        int year, month, day, hour, minute, second, ms;
    };
    // The kind follows from the shape of the text. Kinds 1 to 3 end in Z and are UTC; kind 4, with
    // dashes, and kind 0, for the rest, are local. Fields that the text is too short for stay 0,
    // as the time does for 20240501.
    const SCase cases[] = {
        {"240501090507Z", "yyMMddhhmmssZ", 1, false, 2024, 5, 1, 9, 5, 7, 0},
        {"240501090507z", "yyMMddhhmmssZ", 1, false, 2024, 5, 1, 9, 5, 7, 0},
        {"990501090507Z", "yyMMddhhmmssZ", 1, false, 1999, 5, 1, 9, 5, 7, 0},
        {"20240501090507Z", "yyyyMMddhhmmssZ", 2, false, 2024, 5, 1, 9, 5, 7, 0},
        {"20240501090507.042Z", "yyyyMMddhhmmss.zzzZ", 3, false, 2024, 5, 1, 9, 5, 7, 42},
        {"2024-05-01 09:05:07", "yyyy-MM-dd hh:mm:ss", 4, true, 2024, 5, 1, 9, 5, 7, 0},
        {"20240501", "yyyyMMddhhmmss.zzz", 0, true, 2024, 5, 1, 0, 0, 0, 0},
        {"20240501123456.789", "yyyyMMddhhmmss.zzz", 0, true, 2024, 5, 1, 12, 34, 56, 789},
        // A four-digit year that reads 0 becomes 2000 plus its first two
        // digits, so even an empty text lands in the year 2000.
        {"00000501", "yyyyMMddhhmmss.zzz", 0, true, 2000, 5, 1, 0, 0, 0, 0},
        {"", "yyyyMMddhhmmss.zzz", 0, true, 2000, 0, 0, 0, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        // Empty on entry, which asks Parse to choose; Parse writes the chosen format back through
        // this argument.
        CString format;
        CDateTime d;
        d.Parse(c.text, format);
        EXPECT_EQ(Str(format), c.format) << c.text;
        EXPECT_EQ(d.GetAsn1Kind(), c.kind) << c.text;
        EXPECT_EQ(d.local, c.local) << c.text;
        // The flag given here does not matter, since equality ignores it; the line above checks
        // it.
        EXPECT_EQ(d, CDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms, false))
            << c.text;
    }
}

TEST(CDateTimeTest, TextConstructorChoosesTheFormatAsParseDoes)
{
    const char* texts[] = {"2024-05-01 09:05:07", "20240501090507Z", "240501090507Z",
                           "20240501090507.042Z", "20240501123456.789", "20240501", "", "junk"};
    // The empty text and the one that is no date must also give the same result both ways, so the
    // two paths may not differ in what they do with unreadable input.
    for (const char* text : texts)
    {
        CString format;
        CDateTime parsed;
        parsed.Parse(text, format);
        const CDateTime built{CString(text)};
        EXPECT_EQ(built, parsed) << text;
        EXPECT_EQ(built.local, parsed.local) << text;
        EXPECT_EQ(built.GetAsn1Kind(), parsed.GetAsn1Kind()) << text;
    }
    // The date texts of the race-state documents are local wall-clock time.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const CDateTime start{CString("2024-07-01 14:30:05")};
    EXPECT_TRUE(start.local);
    EXPECT_EQ(start.ToEpochMs(), 1719837005000LL);
}

TEST(CDateTimeTest, ParseReadsAGivenFormatAsLocal)
{
    CString format("dd.MM.yyyy hh:mm");
    CDateTime d;
    d.Parse("01.05.2024 12:05", format);
    EXPECT_EQ(d, CDateTime(2024, 5, 1, 12, 5, 0, false));
    EXPECT_TRUE(d.local);
    EXPECT_EQ(d.GetAsn1Kind(), 0);
    // A format that is not empty is used as given and left unchanged.
    EXPECT_EQ(Str(format), "dd.MM.yyyy hh:mm");

    // A given two-digit year is 20xx; not a number reads as 0.
    CString yy("dd.MM.yy");
    d.Parse("01.05.74", yy);
    // The fixed century holds only for a given format: when Parse chooses the format itself, 99
    // becomes 1999.
    EXPECT_EQ(d.year, 2074);
    CString hours("hh:mm");
    d.Parse("ab:07", hours);
    EXPECT_EQ(d.hour, 0u);
    EXPECT_EQ(d.minute, 7u);
    // Only the lower-case hour token is read.
    CString upper("HH:mm");
    d.Parse("12:07", upper);
    EXPECT_EQ(d.hour, 0u);
}

TEST(CDateTimeTest, ParseTimeTakesPartsFromTheEnd)
{
    struct SCase
    {
        const char* text;
        unsigned hour, minute, second, ms;
    };
    // A last part of three digits is the milliseconds, otherwise the last part is the seconds; the
    // minute and the hour follow leftwards. From 1:2:3:4:5 that keeps 3, 4 and 5 and ignores the
    // parts before them.
    const SCase cases[] = {
        {"12:34:56", 12, 34, 56, 0}, {"12:34:56:789", 12, 34, 56, 789}, {"123", 0, 0, 0, 123},
        {"7", 0, 0, 7, 0},           {"5:07", 0, 5, 7, 0},             {"1:2:3:4:5", 3, 4, 5, 0},
        {"", 0, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        CDateTime d;
        d.ParseTime(c.text);
        EXPECT_EQ(d.year, 0) << c.text;
        EXPECT_EQ(d.hour, c.hour) << c.text;
        EXPECT_EQ(d.minute, c.minute) << c.text;
        EXPECT_EQ(d.second, c.second) << c.text;
        EXPECT_EQ(d.millisecond, c.ms) << c.text;
    }
}

TEST(CDateTimeTest, NumberIsReadByItsSize)
{
    ZoneScope scope("Europe/Amsterdam");
    // Up to and including 86400000 the number is the milliseconds of a time of day, so a full day
    // gives hour 24 and no date. One more and it is read as epoch seconds.
    CDateTime day(86400000ULL);
    EXPECT_EQ(day.year, 0);
    EXPECT_EQ(day.hour, 24u);
    EXPECT_EQ(day.GetMsTime(), 86400000ULL);

    CDateTime seconds(86400001ULL);
    EXPECT_TRUE(seconds.local);
    EXPECT_EQ(seconds.ToEpochSeconds(), 86400001LL);

    CDateTime lastSeconds(63162000000ULL);
    EXPECT_EQ(lastSeconds.ToEpochSeconds(), 63162000000LL);

    // One above the largest number read as seconds, this is taken as milliseconds. It is 731 days
    // and one hour after the epoch, so 2 January 1972.
    CDateTime ms(63162000001ULL);
    EXPECT_EQ(ms.ToEpochMs(), 63162000001LL);
    EXPECT_EQ(ms.year, 1972);
    EXPECT_EQ(ms.month, 1);
    EXPECT_EQ(ms.day, 2);
}

TEST(CDateTimeTest, ValueWithoutDateIsMinusOneSecond)
{
    CDateTime t;
    t.SetMsTime(5000 + 250);
    EXPECT_EQ(t.ToEpochSeconds(), -1);
    // Only the milliseconds are added to the -1 second, giving -750; the 5 whole seconds of the
    // time do not appear in the result.
    EXPECT_EQ(t.ToEpochMs(), -1000 + 250);
    // A date before 1970 has its own negative count.
    EXPECT_EQ(CDateTime(1969, 12, 31, 23, 0, 0, false).ToEpochSeconds(), -3600);
    // The milliseconds count forward from the negative second, so the result is -3599750 and not
    // -3600250.
    EXPECT_EQ(CDateTime(1969, 12, 31, 23, 0, 0, 250, false).ToEpochMs(), -3600000 + 250);
}

TEST(CDateTimeTest, AddingSeconds)
{
    ZoneScope scope("Europe/Amsterdam");
    // A UTC date comes back in local time, milliseconds kept.
    CDateTime utc(2024, 5, 1, 9, 5, 7, 42, false);
    CDateTime later = utc.AddSeconds(60);
    EXPECT_TRUE(later.local);
    EXPECT_EQ(later, CDateTime(2024, 5, 1, 11, 6, 7, 42, false));
    EXPECT_EQ(later.ToEpochMs(), utc.ToEpochMs() + 60000);
    // Compared as epoch counts because the shifted value is local and its fields differ from those
    // of the UTC original.
    EXPECT_EQ(utc.AddDays(1).SubtractDays(1).ToEpochMs(), utc.ToEpochMs());
    EXPECT_EQ(utc.SubtractHours(2).ToEpochMs(), utc.ToEpochMs() - 7200000);
    // Across the autumn change: 24 hours are not one calendar day.
    CDateTime before(2024, 10, 26, 12, 0, 0, true);
    // The clocks went back an hour in the night between, so 24 elapsed hours after 12:00 end at
    // 11:00.
    EXPECT_EQ(before.AddHours(24), CDateTime(2024, 10, 27, 11, 0, 0, false));

    // A time of day keeps counting hours past 23 and stops at midnight below.
    CDateTime t;
    t.SetMsTime((23 * 3600 + 59 * 60 + 30) * 1000ULL);
    // 23:59:30 plus a minute becomes 24:00:30, with no date to carry the day into.
    CDateTime next = t.AddSeconds(60);
    EXPECT_EQ(next.hour, 24u);
    EXPECT_EQ(next.minute, 0u);
    EXPECT_EQ(next.second, 30u);
    EXPECT_EQ(next.year, 0);
    CDateTime small;
    small.SetMsTime(30000);
    // 30 seconds minus 60 must stop at 0; the millisecond count is unsigned and would otherwise
    // wrap to a huge value.
    EXPECT_EQ(small.SubtractSeconds(60).GetMsTime(), 0u);
}

TEST(CDateTimeTest, CopyKeepsKindAssignmentDoesNot)
{
    CDateTime parsed("240501090507Z", "");
    ASSERT_EQ(parsed.GetAsn1Kind(), 1);
    CDateTime copy(parsed);
    EXPECT_EQ(copy.GetAsn1Kind(), 1);
    CDateTime assigned("20240501090507Z", "");
    ASSERT_EQ(assigned.GetAsn1Kind(), 2);
    // Takes over the fields but leaves the target's own kind at 2. Equality does not look at the
    // kind, so the two still compare equal.
    assigned = parsed;
    EXPECT_EQ(assigned.GetAsn1Kind(), 2);
    EXPECT_EQ(assigned, parsed);
}

TEST(CDateTimeTest, ComparisonsAndNull)
{
    CDateTime a(2024, 5, 1, 9, 0, 0, false);
    CDateTime b(2024, 5, 1, 9, 0, 1, false);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a == b);
    CDateTime same(a);
    same.SetLocal(true);
    EXPECT_TRUE(same == a); // the flag is not compared
    EXPECT_TRUE(CDateTime().IsNull());
    EXPECT_TRUE(a.IsNotNull());
}

TEST(CDateTimeTest, StreamFormIsEpochMilliseconds)
{
    ZoneScope scope("Europe/Amsterdam");
    CDateTime d(2024, 5, 1, 9, 5, 7, 42, false);
    CStream stream;
    ASSERT_TRUE(d.WriteTo(stream));
    CByteArray bytes = stream.toByteArray();
    ASSERT_EQ(bytes.count, 8u);
    unsigned long long v = 0;
    // Puts the bytes together with the highest first, which fixes the byte order of the stored
    // form as well as its value.
    for (unsigned i = 0; i < 8; i++)
        v = (v << 8) | bytes.data[i];
    EXPECT_EQ(v, 1714554307042ULL);

    CDateTime back;
    // Reads the same stream again, so taking its bytes out above must not have used them up. The
    // stored form has no UTC flag, and what is read back is local.
    ASSERT_TRUE(back.ReadFrom(stream));
    EXPECT_TRUE(back.local);
    EXPECT_EQ(back.ToEpochMs(), 1714554307042LL);

    CStream shortStream(CByteArray("\x01\x02\x03", 3), 0);
    CDateTime failed(2024, 1, 1, false);
    // Three bytes are fewer than the eight needed. The read fails and also clears the earlier
    // date, so a caller cannot mistake the old value for a new one.
    EXPECT_FALSE(failed.ReadFrom(shortStream));
    EXPECT_TRUE(failed.IsNull());
}

TEST(CDateTimeTest, StopwatchCountsFromItsStart)
{
    CDateTime watch;
    unsigned long long start = watch.StartWithOffset(1000);
    EXPECT_EQ(watch.GetStartTime(), start);
    // The start is in epoch milliseconds.
    long long now = CurrentDateTimeUtc().ToEpochMs();
    // Allows five seconds either way between the two clock readings, enough for a slow machine.
    EXPECT_LT(std::llabs(static_cast<long long>(start) - now), 5000);
    EXPECT_GE(watch.Elapsed(), 0);
    EXPECT_GE(watch.ElapsedWithOffset(), 1000);
    // Moves the start back so that 5000 ms have already passed. The upper limit leaves a minute
    // for delays.
    watch.SetElapsed(5000);
    EXPECT_GE(watch.Elapsed(), 5000);
    EXPECT_LT(watch.Elapsed(), 65000);
    watch.SetStartTime(start - 2000);
    EXPECT_GE(watch.Elapsed(), 2000);
}

TEST(CDateTimeTest, CurrentTimeAgreesWithTheCLibrary)
{
    // The bounds come from the precise real-time clock: time() may still give
    // the old second for a tick after a new one has begun.
    ZoneScope scope("America/New_York");
    // The order matters: both current times are read between the two bounds, so neither can lie
    // outside them.
    const long long before = RealTimeMs();
    CDateTime utc = CurrentDateTimeUtc();
    CDateTime local = CurrentDateTime();
    const long long after = RealTimeMs();
    EXPECT_FALSE(utc.local);
    EXPECT_TRUE(local.local);
    EXPECT_GE(utc.ToEpochMs(), before);
    EXPECT_LE(utc.ToEpochMs(), after);
    // The local fields are the C library's breakdown of a second in between,
    // compared field by field: read back, an hour that occurs twice gives the
    // later instant.
    bool matched = false;
    // The second may change between the bounds, so each second from the first to the last is tried
    // until one matches.
    for (long long s = before / 1000; s <= after / 1000 && !matched; s++)
    {
        const time_t t = static_cast<time_t>(s);
        struct tm b = {};
        ASSERT_NE(localtime_r(&t, &b), nullptr);
        matched = local.year == b.tm_year + 1900 && local.month == b.tm_mon + 1 &&
                  local.day == b.tm_mday && local.hour == static_cast<unsigned>(b.tm_hour) &&
                  local.minute == static_cast<unsigned>(b.tm_min) &&
                  local.second == static_cast<unsigned>(b.tm_sec);
    }
    EXPECT_TRUE(matched) << Fields(local) << " between " << before << " and " << after;
    CDateTime date = CurrentDate();
    EXPECT_EQ(date.GetMsTime(), 0u);
    EXPECT_TRUE(date.local);
    EXPECT_EQ(CurrentDateUtc().GetMsTime(), 0u);
}

TEST(CDateTimeTest, BreakdownBeyondThePlatformsRangeIsLoggedAndZero)
{
    CLogCapture log;
    CDateTime d;
    d.SetEpochSeconds(1LL << 62, false);
    // These are the fields of a zeroed struct tm: its year counts from 1900 and its month from 0,
    // which gives year 1900, month 1 and day 0.
    EXPECT_EQ(d, CDateTime(1900, 1, 0, false));
    EXPECT_TRUE(log.Contains("ERROR: gmtime_s failed!"));
}

namespace
{
// A value of the given type and payload (hex), as a stored value or a received frame holds it.
CVariant Stored(unsigned type, const char* payloadHex)
{
    CByteArray payload;
    payload.SetHex(CString(payloadHex));
    // Declared before the stream that points to it, so it outlives the stream.
    CByteArray form;
    CStream out(&form, 0);
    out.WriteByte(static_cast<unsigned char>(type));
    out.WriteByte(0);
    payload.WriteTo(out);
    CVariant value;
    // Reads from the stream just written, so the value goes through the same reading code as a
    // stored one.
    value.ReadFrom(out);
    return value;
}

// Every reading of a date-time that computes with its fields, so that UBSan sees each of them.
void ExerciseEveryReading(const CDateTime& d)
{
    (void)d.ToEpochMs();
    (void)d.ToEpochSeconds();
    (void)d.IsNull();
    (void)d.DayOfWeek();
    (void)d.UtcOffsetHours();
    (void)d.ToLocalTime().ToEpochMs();
    (void)d.ToUtc().ToEpochMs();
    (void)d.toString(CString("DAY dd.MM.yyyy hh:mm:ss:zzz"));
    (void)d.toRfc1123();
    (void)d.AddDays(30000).ToEpochMs();
    (void)d.SubtractSeconds(INT_MIN).ToEpochMs();
    (void)(d + d).ToEpochMs();
    (void)(d - d).ToEpochMs();
    CByteArray form;
    CStream out(&form, 0);
    // The one result that is checked here: writing has to succeed even for extreme fields. The
    // other calls only have to run without overflow.
    EXPECT_TRUE(d.WriteTo(out));
}

// Leaves room for the largest unsigned millisecond field, so adding it to the clamped count cannot
// overflow, and rounds down to a whole second. The value is 9223372032559808000.
const long long kLargestEpochMs = (LLONG_MAX - static_cast<long long>(UINT_MAX)) / 1000 * 1000;
} // namespace

// Texts and stored values found by fuzzing; each once made a conversion overflow.
TEST(CDateTimeTest, FieldsFromTextOrStoredValuesNeverOverflow)
{
    ZoneScope zone("Europe/Berlin");
    CLogCapture log;
    const char* const texts[] = {"9223372036854775808", "01-01-300000000 00:00:01", "2147483647-01-01",
                                 "1.1.-2147483648", "-2147483648-01-01 2147483647:1:1"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const CVariant v{CString(text)};
        ExerciseEveryReading(v.toDateTime());
        ExerciseEveryReading(v.toDate());
        ExerciseEveryReading(v.toTime());
        // The limit is for whole seconds; up to 999 milliseconds may come on top.
        EXPECT_LE(v.toDateTime().ToEpochMs(), kLargestEpochMs + 999);
    }
    EXPECT_FALSE(CVariant(CString("2147483647-01-01")).toDateTime().IsNull());
    // Past what 64-bit milliseconds hold: clamped, and said so.
    EXPECT_EQ(CVariant(CString("01-01-300000000 00:00:01")).toDateTime().ToEpochMs(), kLargestEpochMs);
    EXPECT_GT(log.Count("out of range, clamped"), 0);

    // A date payload of epoch seconds whose year does not fit: refused, no date.
    log.ClearTexts();
    const CVariant date = Stored(CVariant::date, "00f0c29d86b03ec0");
    ExerciseEveryReading(date.toDate());
    ExerciseEveryReading(date.toDateTime());
    EXPECT_TRUE(date.toDate().IsNull());
    EXPECT_TRUE(log.Contains("ERROR: Date out of range"));
    for (const char* payload : {"7fffffffffffffff", "ffffffffffffffff", "8000000000000000",
                                "010000000000000000"})
    {
        SCOPED_TRACE(payload);
        // Each payload is read under all three types, and each value is then converted to the
        // other types too, as those conversions compute with the fields again.
        for (unsigned type : {CVariant::datetime, CVariant::date, CVariant::time})
        {
            const CVariant v = Stored(type, payload);
            ExerciseEveryReading(v.toDateTime());
            ExerciseEveryReading(v.toDate());
            ExerciseEveryReading(v.toTime());
            (void)v.toString();
        }
    }
}

// No field is range-checked: each one reaches the platform's calls clamped to what those
// hold, as the year does, and the clamp is logged.
TEST(CDateTimeTest, FieldsBeyondThePlatformsRangeAreClampedLikeTheYear)
{
    ZoneScope zone("Europe/Berlin");
    // The clamped fields follow from struct tm, whose members are ints. The month is stored less
    // one, so INT_MIN does not fit but INT_MAX does; the day is stored as it is and fits at both
    // ends. The unsigned hour, minute and second can exceed INT_MAX.
    struct
    {
        int month, day;
        unsigned hour, minute, second;
        const char* clamped; // the field named in the log line, or none
    } const cases[] = {
        {INT_MIN, 1, 0, 0, 0, "month"},
        {INT_MAX, 1, 0, 0, 0, nullptr},
        {1, INT_MIN, 0, 0, 0, nullptr},
        {1, INT_MAX, 0, 0, 0, nullptr},
        {1, 1, UINT_MAX, 0, 0, "hour"},
        {1, 1, 0, UINT_MAX, 0, "minute"},
        {1, 1, 0, 0, UINT_MAX, "second"},
        {INT_MIN, INT_MIN, UINT_MAX, UINT_MAX, UINT_MAX, "month"},
    };
    for (const auto& c : cases)
    {
        for (bool local : {true, false})
        {
            SCOPED_TRACE(std::to_string(c.month) + " " + std::to_string(c.day) + " " +
                         std::to_string(c.hour) + (local ? " local" : " UTC"));
            // A capture for each case, so a message from an earlier row cannot satisfy the check.
            CLogCapture log;
            CDateTime d(2024, 1, 1, local);
            // The fields are set directly on a valid date, so the extreme values reach the
            // conversions without passing through a constructor or a parser.
            d.month = c.month;
            d.day = c.day;
            d.hour = c.hour;
            d.minute = c.minute;
            d.second = c.second;
            ExerciseEveryReading(d);
            (void)d.ToUtc().ToEpochMs();
            if (c.clamped)
            {
                EXPECT_TRUE(log.Contains(std::string("CDateTime: ") + c.clamped));
            }
        }
    }
}

TEST(CDateTimeTest, StoredFormOfATimeBefore1970ReadsBackAsThatTime)
{
    // With UTC as the local zone, the value read back as local has the same fields as the UTC
    // original.
    ZoneScope zone("UTC");
    // Its negative epoch milliseconds, -14182939750 (Python's datetime).
    CDateTime moonLanding(1969, 7, 20, 20, 17, 40, 250, false);
    CByteArray form;
    CStream out(&form, 0);
    ASSERT_TRUE(moonLanding.WriteTo(out));
    EXPECT_EQ(Str(CString(form.toHex())), "fffffffcb2a1839a");
    CDateTime back;
    ASSERT_TRUE(back.ReadFrom(out));
    EXPECT_EQ(back, CDateTime(1969, 7, 20, 20, 17, 40, 250, true));
    EXPECT_EQ(back.ToEpochMs(), -14182939750LL);
    CByteArray again;
    CStream twice(&again, 0);
    ASSERT_TRUE(back.WriteTo(twice));
    // The value read back is local and the original was UTC, yet the bytes are equal: the stored
    // form depends on the instant alone.
    EXPECT_EQ(again, form);

    // The most negative stored value, as a damaged file may hold it.
    CLogCapture log;
    CByteArray smallest;
    smallest.SetHex(CString("8000000000000000"));
    CStream in(&smallest, 0);
    CDateTime far;
    ASSERT_TRUE(far.ReadFrom(in));
    ExerciseEveryReading(far);
    // About 292 million years back: clamped to what 64-bit milliseconds hold, and said so.
    EXPECT_EQ(far.ToEpochMs(), -kLargestEpochMs + static_cast<long long>(far.millisecond));
    EXPECT_TRUE(log.Contains("out of range, clamped"));
}

TEST(CDateTimeTest, ShiftsComputeInSixtyFourBits)
{
    ZoneScope zone("UTC");
    CLogCapture log;
    const CDateTime newYear(2024, 1, 1, 12, 0, 0, 5, false);
    // 30000 days is more seconds than an int holds.
    EXPECT_EQ(newYear.AddDays(30000), CDateTime(2106, 2, 20, 12, 0, 0, 5, true));
    EXPECT_EQ(newYear.SubtractDays(30000), CDateTime(1941, 11, 12, 12, 0, 0, 5, true));
    // A million hours are 41666 days and 16 hours, which takes 12:00 to 04:00 on the following
    // day.
    EXPECT_EQ(newYear.AddHours(1000000), CDateTime(2138, 1, 30, 4, 0, 0, 5, true));
    EXPECT_EQ(newYear.SubtractMinutes(-60), CDateTime(2024, 1, 1, 13, 0, 0, 5, true));
    // INT_MIN has no positive counterpart in an int, so the shift must be widened before its sign
    // is turned. The result lies 2147483648 seconds later.
    const CDateTime later = newYear.SubtractSeconds(INT_MIN);
    EXPECT_EQ(later.ToEpochMs(), newYear.ToEpochMs() + 2147483648000LL);
    EXPECT_EQ(newYear.AddSeconds(INT_MAX).ToEpochMs(), newYear.ToEpochMs() + 2147483647000LL);
    ExerciseEveryReading(newYear.AddDays(INT_MAX));
    ExerciseEveryReading(newYear.SubtractDays(INT_MAX));

    // A time of day: hours run on past 24, and stop at midnight below it.
    CDateTime lap;
    // This is 25 hours, 1 minute, 1 second and 1 millisecond, so the value starts out past a full
    // day.
    lap.SetMsTime(90061001);
    EXPECT_EQ(lap.AddDays(30000).GetMsTime(), 90061001ULL + 30000ULL * 86400000ULL);
    EXPECT_EQ(lap.SubtractSeconds(INT_MAX).GetMsTime(), 0u);
    EXPECT_EQ(lap.SubtractSeconds(INT_MIN).GetMsTime(), 90061001ULL + 2147483648000ULL);
    ExerciseEveryReading(lap.AddDays(INT_MAX));
}

TEST(CDateTimeTest, SumsAndDifferencesOfExtremeValuesSaturate)
{
    ZoneScope zone("UTC");
    CLogCapture log;
    CDateTime far;
    far.SetEpochMs(static_cast<unsigned long long>(LLONG_MAX), false);
    ExerciseEveryReading(far);
    // Twice this count does not fit in 64 bits; the sum stays at the limit that the value itself
    // already reads as.
    EXPECT_EQ((far + far).ToEpochMs(), far.ToEpochMs());
    const CDateTime oneSecond(1970, 1, 1, 0, 0, 1, false);
    // Ordinary sums add the epoch counts: 1000 plus 1000 milliseconds.
    EXPECT_EQ((oneSecond + oneSecond).ToEpochMs(), 2000);

    CDateTime watch;
    watch.SetStartTime(static_cast<unsigned long long>(LLONG_MIN));
    // The current time minus the smallest start would overflow, so the result stops at the largest
    // value.
    EXPECT_EQ(watch.Elapsed(), LLONG_MAX);
    watch.SetStartTime(static_cast<unsigned long long>(LLONG_MAX));
    // A start in the future gives a negative elapsed time, which is not raised to 0.
    EXPECT_LT(watch.Elapsed(), 0);
    watch.StartWithOffset(LLONG_MAX);
    // Even a little elapsed time on top of the largest offset would overflow, so the sum has to
    // stop at the limit.
    EXPECT_EQ(watch.ElapsedWithOffset(), LLONG_MAX);
    watch.SetElapsed(LLONG_MIN);
    (void)watch.Elapsed();
}
