/*
 * Checks how a CVariant turns its stored text or number into a time, a date or a date-time, and
 * how Convert and the equality operator change or compare types. Most tests walk a table: each row
 * builds a value, runs one reading or conversion, and compares the result with expected fields or
 * payload hex. The readings return a CDateTime, which Fields flattens to one string so that a
 * single comparison covers every field and the local flag. The tests with dates fix the time zone
 * first, since the same count of seconds gives other wall-clock fields elsewhere.
 */
#include "common/base/CVariant.h"

#include "common/base/CDateTime.h"
#include "common/base/CPosition.h"
#include "tests/base/LogCapture.h"
#include "tests/base/VariantTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace varianttest;

namespace
{
// year-month-day hour:minute:second.millisecond and the local flag, for comparing fields.
std::string Fields(const CDateTime& t)
{
    // Three ints of up to 11 characters, four unsigned of up to 10, six separators and " local"
    // make at most 85 characters, so the text is not cut. Milliseconds are not padded: 5 ms prints
    // as ".5", and ".250" is 250 ms.
    char text[96];
    std::snprintf(text, sizeof text, "%d-%d-%d %u:%u:%u.%u%s", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond, t.local ? " local" : "");
    return text;
}

// Goes through CString to get a value of type string; CVariant given a bare literal becomes a
// constchararray instead, and the tables use both.
CVariant Text(const char* text)
{
    return CVariant(CString(text));
}
} // namespace

// Two parts are minutes and seconds, as in "1:30", so "2024-05-01 12:05" gives 12 minutes 5
// seconds and its date is dropped. A fourth part is milliseconds, and so is the three-digit end of
// "7:250". A fraction after "." is ignored. The number 3723500 splits into 3600000 + 120000 + 3000
// + 500, that is 1:02:03.500.
TEST(CVariantConvertTest, TimeOfDayFromTextsAndNumbers)
{
    struct
    {
        CVariant value;
        const char* fields;
    } const cases[] = {
        {Text("1:30"), "0-0-0 0:1:30.0"},
        {Text("12345"), "0-0-0 0:0:12.345"}, // a plain number is milliseconds
        {Text("2024-05-01 12:05"), "0-0-0 0:12:5.0"},
        {Text("00:00:00"), "0-0-0 0:0:0.0"},
        {Text("12:05:07"), "0-0-0 12:5:7.0"},
        {Text("12:05:07:5"), "0-0-0 12:5:7.5"},
        {Text("05:07.250"), "0-0-0 0:5:7.0"},
        {Text("1:02:03:04:005"), "0-0-0 2:3:4.5"}, // parts before the hour are ignored
        {Text("12:05:07.250"), "0-0-0 12:5:7.0"},
        {Text("a b"), "0-0-0 0:0:0.0"},
        // A part counts when it holds ":" anywhere after its first character.
        {Text("at :05:07"), "0-0-0 0:5:7.0"},
        {CVariant("7:250"), "0-0-0 0:0:7.250"},
        {MakeText(CVariant::datestring, "2024-05-01"), "0-0-0 0:0:0.0"},
        {CVariant(3723500), "0-0-0 1:2:3.500"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fields(c.value.toTime()), c.fields) << Str(c.value.toString());
}

TEST(CVariantConvertTest, DateFromTextsAndNumbers)
{
    // The hours expected for numbers rest on this zone: 1714565107 is 12:05:07 UTC and so reads as
    // 15:05:07. The switch at 2^32 shows in two neighbours: 4294967295 taken as seconds lands in
    // 2106, while 4294967296 taken as milliseconds is only 49 days and some 17 hours after the
    // epoch.
    ZoneScope zone("XXX-3"); // three hours ahead of UTC
    struct
    {
        CVariant value;
        const char* fields;
    } const cases[] = {
        {Text("01.05.2024"), "2024-5-1 0:0:0.0"},
        {Text("2024-05-01"), "2024-5-1 0:0:0.0"},
        {Text("2024-05-01 12:05"), "2024-5-1 0:0:0.0"},
        {Text("01.05.24"), "24-5-1 0:0:0.0"},
        {MakeText(CVariant::datestring, "1.5.2024"), "2024-5-1 0:0:0.0"},
        // Numbers: epoch seconds below 2^32, epoch milliseconds above, local time.
        {Text("1714565107"), "2024-5-1 15:5:7.0 local"},
        {Text("1714565107250"), "2024-5-1 15:5:7.250 local"},
        {Text("4294967295"), "2106-2-7 9:28:15.0 local"},
        {Text("4294967296"), "1970-2-19 20:2:47.296 local"},
        {Text("01.05.2024 12:05"), "1970-1-1 3:0:1.0 local"}, // no "-": read as the number 1
        {Make(CVariant::date, Bytes("66318600")), "2024-5-1 3:0:0.0 local"},
        {Make(CVariant::datetime, Bytes("018f340b4e32")), "2024-5-1 15:5:7.250 local"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fields(c.value.toDate()), c.fields) << Str(c.value.toString());
}

TEST(CVariantConvertTest, DateTimeFromTextsAndNumbers)
{
    // Unlike toDate, this reading takes small numbers as a time of day and changes from seconds to
    // milliseconds at 63162000000, not at 2^32. So 86400000 is 24:00 without a date, 86400001 is
    // 1000 days and one second after the epoch (1972-09-27 03:00:01 here), and 63162000001 is 731
    // days, one hour and one millisecond after it.
    ZoneScope zone("XXX-3");
    struct
    {
        CVariant value;
        const char* fields;
    } const cases[] = {
        {Text("01.05.2024 12:05:07"), "2024-5-1 12:5:7.0 local"},
        {Text("2024-05-01 12:05:07:250"), "2024-5-1 12:5:7.250 local"},
        {Text("12:05"), "0-0-0 0:12:5.0 local"},
        {Text("1.250"), "0-0-0 0:0:1.250 local"},
        {Text("01.05.2024"), "2024-5-1 0:0:0.0 local"},
        {Text("2024-05-01"), "2024-5-1 0:0:0.0 local"},
        {Text("86400000"), "0-0-0 24:0:0.0"},
        {Text("1714565107"), "2024-5-1 15:5:7.0 local"},
        {Text("1714565107250"), "2024-5-1 15:5:7.250 local"},
        {Text("a b c"), "0-0-0 0:0:0.0"},
        {Make(CVariant::date, Bytes("66318600")), "2024-5-1 3:0:0.0 local"},
        {CVariant(3723500u), "0-0-0 1:2:3.500"},
        {Make(CVariant::time, Bytes("05265c00")), "0-0-0 24:0:0.0"},
        // The edges of the number rule: a day of milliseconds, then epoch seconds, then epoch
        // milliseconds.
        {CVariant(86400000ULL), "0-0-0 24:0:0.0"},
        {CVariant(86400001ULL), "1972-9-27 3:0:1.0 local"},
        {CVariant(63162000000ULL), "3971-7-11 19:0:0.0 local"},
        {CVariant(63162000001ULL), "1972-1-2 4:0:0.1 local"},
        {Text("63162000001"), "1972-1-2 4:0:0.1 local"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fields(c.value.toDateTime()), c.fields) << Str(c.value.toString());
}

TEST(CVariantConvertTest, ConvertChangesTypeAndPayload)
{
    ZoneScope zone("UTC0");
    struct
    {
        CVariant value;
        CVariant::VariantType to;
        // Kept apart from the requested type because they can differ: asking for unknown, or for
        // 42, which the value does not know, leaves the number 5 a number.
        unsigned type;
        // Texts appear as their character codes, so "322e3530" is "2.50". A two-digit year is
        // padded with blanks to four places ("  24-05-01"), a false boolean has no bytes, and a
        // grid value keeps only the magnitude, so "-12" becomes 0c. The time 12:05:07 is 43507000
        // ms, 0297dd38.
        const char* payload; // hex
    } const cases[] = {
        {CVariant(5), CVariant::string, CVariant::string, "35"},
        {Text("2.5"), CVariant::double_, CVariant::double_, "322e3530"},
        {Text("01.05.2024"), CVariant::datestring, CVariant::datestring, "323032342d30352d3031"},
        {Text("abc"), CVariant::datestring, CVariant::datestring, "616263"},
        {Text("1.5.24"), CVariant::datestring, CVariant::datestring, "202032342d30352d3031"},
        {CVariant(1), CVariant::datestring, CVariant::datestring, "31"},
        {Make(CVariant::boolean, Bytes("01")), CVariant::string, CVariant::string, "54525545"},
        {Text("yes"), CVariant::boolean, CVariant::boolean, ""},
        {Text("FALSE"), CVariant::boolean, CVariant::boolean, ""},
        {CVariant(7), CVariant::boolean, CVariant::boolean, "01"},
        {Text("QUI="), CVariant::bytearray, CVariant::bytearray, "4142"},
        {CVariant(Bytes("4142")), CVariant::constchararray, CVariant::constchararray, "4142"},
        {CVariant(0x4142), CVariant::image, CVariant::image, "4142"},
        {Text("-12"), CVariant::grid, CVariant::grid, "0c"},
        {CVariant(2.5), CVariant::number, CVariant::number, "322e3530"},
        {Text("12:05:07"), CVariant::time, CVariant::time, "0297dd38"},
        {Text("2024-05-01"), CVariant::date, CVariant::date, "66318600"},
        {Text("01.05.2024 12:05:07"), CVariant::datetime, CVariant::datetime, "018f340b4d38"},
        // A date alone becomes epoch milliseconds of its midnight, so it still reads as that date.
        {Text("2024-05-01"), CVariant::datetime, CVariant::datetime, "018f31737000"},
        {Text("12:05"), CVariant::datetime, CVariant::datetime, "0b1008"},
        {CVariant(5), CVariant::number, CVariant::number, "05"},
        {CVariant(5), CVariant::unknown, CVariant::number, "05"},
        {CVariant(5), static_cast<CVariant::VariantType>(42), CVariant::number, "05"},
    };
    for (const auto& c : cases)
    {
        // Convert changes the object it is called on, so each row works on a copy and the original
        // stays usable for the failure text.
        CVariant v(c.value);
        // Convert returns the object itself, which lets calls be chained as in the last check of
        // this test.
        EXPECT_EQ(&v.Convert(c.to), &v);
        EXPECT_EQ(v.GetType(), c.type) << Str(c.value.toString()) << " to " << c.to;
        EXPECT_EQ(Hex(v.GetPayload()), c.payload) << Str(c.value.toString()) << " to " << c.to;
    }
    CVariant date(Text("2024-05-01"));
    EXPECT_EQ(Str(date.Convert(CVariant::datetime).toString()), "2024-05-01 00:00:00");
}

// A datetime column reads epoch milliseconds from the database as digits or as a number: the
// datetime holds the same instant, also around the changes of summer time.
TEST(CVariantConvertTest, EpochMillisecondsBecomeADatetimeOfTheSameInstant)
{
    ZoneScope zone("Europe/Amsterdam");
    const long long instants[] = {
        1729992600000LL, // 2024-10-27 02:30 summer time, the first of the two
        1729996200000LL, // 2024-10-27 02:30 winter time
        1714557907123LL, // 2024-05-01 12:05:07.123
        1711846800000LL, // 2024-03-31 03:00 summer time, just after the clocks went forward
        63162000001LL,   // the first count read as milliseconds
    };
    for (long long ms : instants)
    {
        CDateTime utc;
        // The expected value is built from UTC fields, so no zone rule enters it. The first two
        // instants are 3600000 ms apart in the night the clocks go back; a conversion by way of
        // wall-clock fields could merge them into one.
        utc.SetEpochMs(ms, false);
        const CVariant expected(utc);
        // A CDateTime without a time of day would become a date holding seconds. None of these
        // instants falls on a UTC midnight, so the payloads compared below are both milliseconds.
        ASSERT_EQ(expected.GetType(), unsigned(CVariant::datetime));
        CVariant text(Text(std::to_string(ms).c_str()));
        CVariant number(static_cast<long long>(ms));
        for (CVariant* v : {&text, &number})
        {
            v->Convert(CVariant::datetime);
            EXPECT_EQ(v->GetType(), unsigned(CVariant::datetime)) << ms;
            EXPECT_EQ(Hex(v->GetPayload()), Hex(expected.GetPayload())) << ms;
        }
    }
}

TEST(CVariantConvertTest, ConvertKeepsOrReplacesTheSign)
{
    // The sign moves between flag and text. As a string the value is "-3" (2d33) with the sign
    // byte 00; back as a number it holds the magnitude 03 with the sign byte 01.
    CVariant negative(-3);
    negative.Convert(CVariant::string);
    EXPECT_EQ(StreamHex(negative), "0200000000022d33");
    negative.Convert(CVariant::number);
    EXPECT_EQ(StreamHex(negative), "01010000000103");
    // A date before the epoch: its negative epoch seconds, stored as the date-time constructor
    // stores them (the two's complement pattern, sign clear), so that both values are equal.
    CVariant old(Text("1960-05-01"));
    old.Convert(CVariant::date);
    EXPECT_EQ(StreamHex(old), "070000000008ffffffffedcf8e00");
    EXPECT_TRUE(old == CVariant(CDateTime(1960, 5, 1, false)));
    EXPECT_EQ(Str(old.toString()), "1960-05-01");
}

TEST(CVariantConvertTest, PositionAndExtentCannotBeReached)
{
    // A refused conversion leaves type and payload as they were and logs one error, so two targets
    // give two lines.
    CLogCapture log;
    for (CVariant::VariantType to : {CVariant::position, CVariant::extent})
    {
        CVariant v(CString("1,2"));
        v.Convert(to);
        EXPECT_EQ(v.GetType(), unsigned(CVariant::string));
        EXPECT_EQ(Str(v.toString()), "1,2");
    }
    EXPECT_EQ(log.Count("ERROR: Unsupported conversion"), 2);
}

TEST(CVariantConvertTest, EqualityConvertsTheLeftValue)
{
    // The left side is brought to the type of the right side and the payloads are then compared,
    // so the order of the operands matters: 5 becomes "5", which differs from "05", while "05"
    // becomes the number 5 and matches.
    CLogCapture log;
    const CVariant trueFlag = Make(CVariant::boolean, Bytes("01"));
    struct
    {
        CVariant left, right;
        bool equal;
    } const cases[] = {
        {CVariant(5), Text("5"), true},
        {CVariant(5), Text("05"), false},
        {Text("05"), CVariant(5), true},
        {trueFlag, Text("TRUE"), true},
        {trueFlag, CVariant("TRUE"), false}, // the raw byte 01 against the text
        {Make(CVariant::unknown, Bytes("41")), Make(CVariant::unknown, Bytes("41")), true},
        {CVariant("A"), Make(CVariant::unknown, Bytes("41")), false},
        {CVariant("A"), CVariant(CVariant::unknown), false},
        {CVariant(CVariant::unknown), CVariant(CVariant::unknown), true},
        {CVariant(Bytes("4142")), CVariant(Bytes("4142")), true},
        {CVariant(Bytes("4142")), CVariant(Bytes("414200")), false},
        {CVariant(2.5), Text("2.50"), true},
        {CVariant(CPosition(1, 2)), CVariant(CPosition(1, 2)), true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.left == c.right, c.equal) << Str(c.left.toString()) << " == " << Str(c.right.toString());
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
    // A value compared with a position of another type is unequal and stays as it was.
    const CVariant text = Text("abc");
    // The operands are const and are read again after the comparison: the conversion needed for
    // comparing must happen on a copy and not show in the left operand.
    const CVariant where(CPosition(1, 2));
    EXPECT_FALSE(text == where);
    EXPECT_EQ(text.GetType(), unsigned(CVariant::string));
    EXPECT_EQ(Str(text.toString()), "abc");
}
