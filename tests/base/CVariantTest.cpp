/*
 * Checks the CVariant value type itself: the bytes it stores for each kind of input, its stream
 * form, and the texts, numbers, dates and files read back from it. Most tests build values from
 * tables and compare type, payload hex or text, because a value is a type, a sign flag and a byte
 * payload, and every reading interprets those bytes by type. Dates are also compared with answers
 * obtained from Python, so that the expected values do not come from the code under test. The
 * image folder is one setting shared by all values, so tests that set it clear it again.
 */
#include "common/base/CVariant.h"

#include "common/base/CDateTime.h"
#include "common/base/CPosition.h"
#include "common/base/CStream.h"
#include "common/crypto/CLint.h"
#include "tests/base/DateTimeReference.h"
#include "tests/base/LocaleScope.h"
#include "tests/base/LogCapture.h"
#include "tests/base/VariantTestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace varianttest;

TEST(CVariantTest, NumbersHoldShortestMagnitudeAndSign)
{
    struct
    {
        CVariant value;
        // The form is one type byte, one sign byte, a four-byte count and the payload. For 256
        // that is 01, 00, 00000002, 0100. Zero has no payload bytes at all, so its count is 0.
        const char* stream; // type, sign, count, payload
        const char* text;
    } const cases[] = {
        {CVariant(0), "010000000000", "0"},
        {CVariant(-5), "01010000000105", "-5"},
        {CVariant(256u), "0100000000020100", "256"},
        {CVariant(-9223372036854775807LL - 1), "010100000008" "8000000000000000", "-9223372036854775808"},
        {CVariant(18446744073709551615ULL), "010000000008" "ffffffffffffffff", "18446744073709551615"},
        {CVariant(CLint(-70000)), "0101000000030111 70", "-70000"},
        {CVariant(CColors::darkYellow), "0c000000000110", "16"},
    };
    for (const auto& c : cases)
    {
        // Spaces and split literals in the table only mark where a payload starts; the spaces must
        // go before the comparison, as StreamHex gives none.
        std::string expected(c.stream);
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(StreamHex(c.value), expected) << c.text;
        EXPECT_EQ(Str(c.value.toString()), c.text);
    }
    // The sign lives outside the payload: toInt and toInt64 apply it, while toUInt gives the bare
    // magnitude 5 and not a wrapped 4294967291.
    EXPECT_TRUE(CVariant(0).IsEmpty());
    EXPECT_EQ(CVariant(-5).toInt(), -5);
    EXPECT_EQ(CVariant(-5).toUInt(), 5u);
    EXPECT_EQ(CVariant(-5).toInt64(), -5);
}

TEST(CVariantTest, LongNumberPrintsAsBase64)
{
    // Nine bytes no longer fit a 64-bit integer, and the display text then changes from decimal
    // digits to Base64. The SQL text of such a number stays decimal, so the two texts must not be
    // exchanged.
    const CVariant nine(CLint(Bytes("010203040506070809"), false));
    EXPECT_EQ(nine.GetType(), unsigned(CVariant::number));
    EXPECT_EQ(Str(nine.toString()), "AQIDBAUGBwgJ");
}

TEST(CVariantTest, StreamFormFollowsTheStreamByteOrder)
{
    // The second argument selects the byte order of the count only: 00000001 becomes 01000000,
    // while the payload keeps its order.
    EXPECT_EQ(StreamHex(CVariant(-5), 0), "01010000000105");
    EXPECT_EQ(StreamHex(CVariant(-5), 1), "01010100000005");
    EXPECT_EQ(StreamHex(CVariant(CString("é")), 0), "020000000002c3a9");
}

TEST(CVariantTest, StreamRoundTripKeepsTypeSignAndPayloadOfEveryKind)
{
    for (unsigned type = 0; type <= 20; ++type)
    {
        for (bool negative : {false, true})
        {
            // The payload has a leading zero, a byte on each side of the sign bit and ff, so
            // trimming, sign extension or treating the bytes as text would show. It also has to
            // survive under types whose own writers would not produce such bytes.
            const CVariant original = Make(type, Bytes("00 7f 80 ff 41"), negative);
            CByteArray buffer;
            CStream out(&buffer, 1);
            ASSERT_TRUE(original.WriteTo(out));
            CVariant copy;
            CStream in(&buffer, 1);
            ASSERT_TRUE(copy.ReadFrom(in)) << type;
            EXPECT_EQ(copy.GetType(), type);
            EXPECT_EQ(Hex(copy.GetPayload()), "007f80ff41");
            EXPECT_EQ(StreamHex(copy), StreamHex(original)) << type << " " << negative;
            // Nothing may be left over: values are written one after another without separators,
            // so a wrong length would shift the next one.
            EXPECT_TRUE(in.AtEnd());
        }
    }
}

TEST(CVariantTest, ShortStreamFailsAndKeepsThePayload)
{
    CVariant value(CString("kept"));
    // Announces three payload bytes but holds two. Type and sign are read before the payload, so
    // after the failure the value already has the new type bytearray with its old bytes "kept"; a
    // caller must not take it as unchanged.
    CByteArray buffer = Bytes("03 01 00000003 aabb");
    CStream in(&buffer, 0);
    EXPECT_FALSE(value.ReadFrom(in));
    EXPECT_EQ(value.GetType(), unsigned(CVariant::bytearray));
    EXPECT_EQ(Str(value.GetPayload().toString()), "kept");

    // At the end of the data every field reads as 0: an empty boolean.
    CByteArray empty;
    CStream none(&empty, 0);
    CVariant fromNothing(CString("x"));
    EXPECT_TRUE(fromNothing.ReadFrom(none));
    EXPECT_EQ(StreamHex(fromNothing), "000000000000");
}

TEST(CVariantTest, DoubleHoldsTwoDecimalText)
{
    const CVariant v(2.5);
    EXPECT_EQ(v.GetType(), unsigned(CVariant::double_));
    EXPECT_EQ(Str(v.toString()), "2.50");
    EXPECT_EQ(v.toInt(), 0x322E3530);
    EXPECT_EQ(v.toInt64(), 2);
    EXPECT_DOUBLE_EQ(v.toDouble(), 2.5);
    EXPECT_EQ(Str(CVariant(-1.005).toString()), "-1.00"); // printf's own rounding of the binary value
}

TEST(CVariantTest, DoubleTextAndItsReadingIgnoreACommaLocale)
{
    // In a locale with a decimal comma the C library's printf and strtod would write "2,50" and
    // stop reading at the point. Stored and SQL texts have to stay the same whatever locale the
    // process runs in.
    const LocaleScope comma(kCommaLocale);
    ASSERT_TRUE(comma.active()) << kCommaLocale << " is missing (Debian package locales-all)";
    const CVariant v(2.5);
    EXPECT_EQ(Str(v.toString()), "2.50");
    EXPECT_EQ(Str(v.toSqlString()), "2.50");
    EXPECT_DOUBLE_EQ(v.toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(CVariant(CString("-0.75")).toDouble(), -0.75);
    EXPECT_EQ(Str(CVariant(-3).toSqlString()), "-3");
}

TEST(CVariantTest, BooleanReadings)
{
    // Each reading judges the payload in its own way. The texts TRUE and FALSE are recognised as
    // words, so FALSE is false although its bytes are not zero. In the last row the payload is
    // 2^32: toInt sees only the low 32 bits and gives 0, while toBool sees a non-zero value.
    struct
    {
        const char* payload;
        int toInt;
        bool toBool;
        const char* text;
        unsigned char toChar;
        const char* sql;
    } const cases[] = {
        {"01", 1, true, "TRUE", '1', "1"},
        {"", 0, false, "FALSE", '0', "0"},
        {"00", 0, false, "FALSE", '0', "0"},
        {"54525545", 1, true, "TRUE", '1', "1"},   // "TRUE"
        {"46414c5345", 0, false, "FALSE", '0', "0"}, // "FALSE": false everywhere
        {"0100000000", 0, true, "TRUE", '1', "0"}, // low 32 bits are zero
    };
    for (const auto& c : cases)
    {
        const CVariant v = Make(CVariant::boolean, Bytes(c.payload));
        EXPECT_EQ(v.toInt(), c.toInt) << c.payload;
        EXPECT_EQ(v.toBool(), c.toBool) << c.payload;
        EXPECT_EQ(Str(v.toString()), c.text) << c.payload;
        EXPECT_EQ(v.toChar(), c.toChar) << c.payload;
        EXPECT_EQ(Str(v.toSqlString()), c.sql) << c.payload;
    }
}

TEST(CVariantTest, ReadingAnEmptyBooleanStoresAZeroByte)
{
    // Reading has a side effect here: asking an empty boolean for its text writes 00 into the
    // payload, so HasValue changes from false to true. The order of these checks matters.
    CVariant v(CVariant::boolean);
    EXPECT_FALSE(v.HasValue());
    EXPECT_EQ(Str(v.toString()), "FALSE");
    EXPECT_TRUE(v.HasValue());
    EXPECT_EQ(Hex(v.GetPayload()), "00");
}

TEST(CVariantTest, RandomLengthStringKeepsItsDigits)
{
    CVariant id(CVariant::string);
    // Sets only how many digits are wanted. The first toString draws them and stores them as the
    // payload, and later calls return the same digits, so the id stays stable once it has been
    // shown.
    id.SetRandomLength(6);
    const std::string first = Str(id.toString());
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(Str(id.toString()), first);
    EXPECT_EQ(Str(id.GetPayload().toString()), first);
    // The random length is not part of the stream form.
    EXPECT_EQ(StreamHex(id).substr(0, 12), "020000000006");
}

TEST(CVariantTest, StreamValueResolvesUnknownByControlBytes)
{
    struct
    {
        const char* bytes;
        CVariant::VariantType asked;
        unsigned type;
    } const cases[] = {
        {"61 09 62", CVariant::unknown, CVariant::bytearray},
        {"61 0d 0a 62", CVariant::unknown, CVariant::constchararray},
        {"", CVariant::unknown, CVariant::constchararray},
        {"61 00", CVariant::unknown, CVariant::bytearray},
        {"61 09 62", CVariant::string, CVariant::string},
    };
    for (const auto& c : cases)
    {
        CStream stream(Bytes(c.bytes), 0);
        // The type is decided from the whole buffer and not from the read position, and the
        // payload too is taken from the start. Tab and NUL make an unknown value a bytearray,
        // while carriage return and line feed still count as text. A type that was asked for is
        // kept without this test.
        stream.ReadByte(); // bytes already read still count
        const CVariant v(stream, c.asked);
        EXPECT_EQ(v.GetType(), c.type) << c.bytes;
        EXPECT_EQ(Hex(v.GetPayload()), Hex(Bytes(c.bytes)));
    }
}

TEST(CVariantTest, TypeNamesAndSqlTypes)
{
    // Case does not matter, and a name that is not known gives unknown (20). The name "extent"
    // gives 20 as well, although values of that type exist.
    struct
    {
        const char* name;
        unsigned type;
    } const names[] = {{"Position", 18}, {"unknown", 20}, {"double", 5}, {"CONSTCHARARRAY", 4},
                       {"widget2", 15}, {"extent", 20}, {"", 20}};
    for (const auto& c : names)
        EXPECT_EQ(unsigned(CVariant::TypeFromName(CString(c.name))), c.type) << c.name;

    // The declared type is searched for known words, so lengths such as "(20)" do not disturb it.
    // "blobtext" names two kinds and resolves to the string type; an empty declaration gives
    // number.
    struct
    {
        const char* declared;
        unsigned type;
    } const declared[] = {{"TINYINT", 1},       {"REAL", 3},        {"DECIMAL(9,2)", 5},
                          {"CHARACTER(20)", 2}, {"", 1},            {"DATETIME", 2},
                          {"longblob", 3},      {"BIGINT", 1},      {"TIMESTAMP", 2},
                          {"NUMBER(9,2)", 3},   {"VARCHAR(10)", 2}, {"blobtext", 2}};
    for (const auto& c : declared)
        EXPECT_EQ(unsigned(CVariant::TypeFromSqlType(CString(c.declared))), c.type) << c.declared;

    const char* const sql[] = {"INTEGER", "INTEGER", "VARCHAR(255)", "BLOB", "VARCHAR(255)",
                               "NUMBER(9,2)", "BIGINT", "INTEGER", "VARCHAR(10)", "INTEGER",
                               "VARCHAR(3)", "INTEGER", "INTEGER", "BLOB", "TEXT", "TEXT",
                               "INTEGER", "TEXT", "TEXT", "TEXT", "TEXT", "TEXT"};
    // The index into the table is the type number. The loop runs one past unknown (20) to show
    // that a number without a type of its own still gets TEXT.
    for (unsigned type = 0; type <= 21; ++type)
        EXPECT_EQ(Str(Make(type, CByteArray()).GetSqlType()), sql[type]) << type;
}

TEST(CVariantTest, SqlTextByType)
{
    // These are bare value texts: "it's" comes back without added quotes or a doubled apostrophe,
    // bytes come as Base64, and a datetime as its epoch milliseconds. A rownumber gives an empty
    // text.
    struct
    {
        CVariant value;
        const char* sql;
    } const cases[] = {
        {CVariant(-42), "-42"},
        {CVariant(3000000000u), "3000000000"}, // not wrapped to 32 bits
        {CVariant(-5000000000LL), "-5000000000"},
        {Make(CVariant::grid, Bytes("07")), "7"},
        {Make(CVariant::datetime, Bytes("018f340b4e32")), "1714565107250"},
        {Make(CVariant::rownumber, Bytes("07")), ""},
        {CVariant(Bytes("4142")), "QUI="},
        {CVariant(CString("it's")), "it's"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(c.value.toSqlString()), c.sql);
}

TEST(CVariantTest, SqlTextOfANumberPastEightBytesIsItsWholeDecimalValue)
{
    // The payloads are chosen around digit grouping: 01 followed by eight zero bytes is 2^64, and
    // 10^27 + 5 has a long run of inner zeros that would shorten if groups of digits were joined
    // without padding. Nine zero bytes must still print a single "0".
    struct
    {
        const char* payload;
        bool negative;
        const char* sql;
    } const cases[] = {
        {"010000000000000000", false, "18446744073709551616"},
        {"ffffffffffffffffffffffffffffffff", false, "340282366920938463463374607431768211455"},
        {"056bc75e2d63100000", true, "-100000000000000000000"},
        {"033b2e3c9fd0803ce8000005", false, "1000000000000000000000000005"},
        {"3b9aca000000000000000000", false, "18446744073709551616000000000"},
        {"000000000000000000", false, "0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Str(Make(CVariant::number, Bytes(c.payload), c.negative).toSqlString()), c.sql) << c.payload;
        // The grid value is made without the sign, so for negative rows the pointer is moved one
        // character on, past the "-".
        EXPECT_EQ(Str(Make(CVariant::grid, Bytes(c.payload)).toSqlString()), c.sql + (c.negative ? 1 : 0))
            << c.payload;
    }
}

TEST(CVariantTest, OrderingByTheLeftType)
{
    // The left type picks the rule. Two numeric strings compare as numbers, so "9" is below "10",
    // and a double reads the other side as a number: as texts "2.50" would follow "10". Byte
    // arrays compare by length first, so ff is below 0000. For nationalities "fi" is below "GB",
    // although the code of "f" (66) is above that of "G" (47).
    struct
    {
        CVariant left, right;
        bool less, greater;
    } const cases[] = {
        {CVariant(CString("9")), CVariant(CString("10")), true, false},
        {CVariant(CString("10")), CVariant(CString("abc")), true, false},
        {CVariant(CString("-1")), CVariant(CString("0")), true, false}, // text order: one is 0
        {CVariant(CString("0")), CVariant(CString("-1")), false, true},
        {CVariant(CString("ABC")), CVariant(CString("abd")), true, false},
        {CVariant(-7), CVariant(3), true, false},
        {CVariant(CLint::PowerOfTwo(100)), CVariant(1), false, true},
        {CVariant(2.5), CVariant(CString("10")), true, false},
        {CVariant(Bytes("ff")), CVariant(Bytes("0000")), true, false}, // shorter first
        {CVariant(Bytes("01")), CVariant(Bytes("02")), true, false},
        {MakeText(CVariant::nationality, "fi"), MakeText(CVariant::nationality, "GB"), true, false},
        // Only a number applies its sign when read; a colour's is shown but not counted.
        {Make(CVariant::color, Bytes("05"), true), CVariant(CColors::black), false, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.left < c.right, c.less) << Str(c.left.toString()) << " < " << Str(c.right.toString());
        EXPECT_EQ(c.left > c.right, c.greater) << Str(c.left.toString()) << " > " << Str(c.right.toString());
    }
}

TEST(CVariantTest, NationalityReadsAsTablePosition)
{
    // The number is the zero-based place in the nationality table, found by two-letter or
    // three-letter code. An unknown code gives -1, so a result must be checked before it is used
    // as an index.
    EXPECT_EQ(MakeText(CVariant::nationality, "AF").toInt(), 0);
    EXPECT_EQ(MakeText(CVariant::nationality, "FIN").toInt(), 75);
    EXPECT_EQ(MakeText(CVariant::nationality, "XX").toInt(), -1);
    EXPECT_EQ(Str(MakeText(CVariant::nationality, "FI").toString()), "FI");
}

TEST(CVariantTest, ColorsByIndex)
{
    EXPECT_EQ(CVariant(CColors::red).GetType(), unsigned(CVariant::color));
    EXPECT_EQ(Str(CVariant(CColors::red).GetColorName()), "red");
    EXPECT_EQ(Str(CVariant(CColors::darkYellow).GetColorName()), "darkYellow");
    // The name is looked up by number whatever the type of the value, so plain numbers work too.
    // 16 is the last name; 17 and negative values give an empty text instead of reading outside
    // the table.
    EXPECT_EQ(Str(CVariant(17).GetColorName()), "");
    EXPECT_EQ(Str(CVariant(-1).GetColorName()), "");
    EXPECT_EQ(Str(CVariant(static_cast<CColors::Color>(-3)).toString()), "-3");
}

TEST(CVariantTest, PositionAndExtentAsSixteenBytes)
{
    // Two 8-byte doubles in IEEE format, high byte first: 1.5 is 3ff8000000000000 and -2 is
    // c000000000000000. The type, not the payload, tells a position from an extent.
    const CVariant p(CPosition(1.5, -2));
    EXPECT_EQ(p.GetType(), unsigned(CVariant::position));
    EXPECT_EQ(Hex(p.GetPayload()), "3ff8000000000000c000000000000000");
    EXPECT_EQ(p.toPosition(), CPosition(1.5, -2));
    const CVariant e(CExtent(640, 480));
    EXPECT_EQ(e.GetType(), unsigned(CVariant::extent));
    EXPECT_EQ(e.toExtent(), CExtent(640, 480));
    // A missing double reads as 0.
    EXPECT_EQ(Make(CVariant::position, Bytes("3ff8000000000000")).toPosition(), CPosition(1.5, 0));
    EXPECT_EQ(CVariant(CString("x")).toExtent(), CExtent(0, 0));
}

TEST(CVariantTest, DateTimeValueTypeDependsOnItsContent)
{
    // With this zone the local flag matters only when there is a time of day. Both dates alone
    // give 66318600, midnight UTC, shown as the evening of 30 April here. 12:05:07 local, however,
    // is stored as 17:05:07 UTC, five hours after the same fields marked as UTC.
    ZoneScope zone("XXX5"); // five hours behind UTC
    struct
    {
        CDateTime value;
        unsigned type;
        const char* payload;
        const char* text;
    } const cases[] = {
        // A date alone: epoch seconds of its UTC midnight, shown in local time.
        {CDateTime(2024, 5, 1, true), CVariant::date, "6631860" "0", "2024-04-30"},
        {CDateTime(2024, 5, 1, false), CVariant::date, "66318600", "2024-04-30"},
        // With a time: epoch milliseconds of the instant.
        {CDateTime(2024, 5, 1, 12, 5, 7, 250, false), CVariant::datetime, "018f340b4e32",
         "2024-05-01 07:05:07:250"},
        {CDateTime(2024, 5, 1, 12, 5, 7, 0, true), CVariant::datetime, "018f351df5b8",
         "2024-05-01 12:05:07"},
        // No date: milliseconds of the day.
        {CDateTime(0, 0, 0, 1, 2, 3, 500, false), CVariant::time, "38d0ec", "01:02:03:500"},
    };
    for (const auto& c : cases)
    {
        const CVariant v(c.value);
        EXPECT_EQ(v.GetType(), c.type) << c.text;
        EXPECT_EQ(Hex(v.GetPayload()), c.payload) << c.text;
        EXPECT_EQ(Str(v.toString()), c.text);
        // Characters 2 and 3 of the hex are the sign byte. A count before 1970 is carried by the
        // payload's bit pattern, so this byte stays 00 for dates too.
        EXPECT_EQ(StreamHex(v).substr(2, 2), "00"); // never signed
    }
}

TEST(CVariantTest, DateTimeTextFormats)
{
    ZoneScope zone("UTC0");
    // A datetime payload of four bytes or fewer is a time of day, with no year.
    EXPECT_EQ(Str(Make(CVariant::datetime, Bytes("0036ee80")).toString()), "   0-00-00 01:00:00");
    EXPECT_EQ(Str(Make(CVariant::datetime, Bytes("018f340b4e32")).toString(CString("dd.MM.yyyy"))),
              "01.05.2024");
    EXPECT_EQ(Str(Make(CVariant::date, Bytes("66318600")).toString(CString("dd.MM.yyyy"))), "01.05.2024");
    // The default text leaves out parts that are zero at either end, so its meaning depends on the
    // value: 65000 ms shows "01:05" as minutes and seconds, while 7200000 ms shows "02:00" as
    // hours and minutes. Hours do not wrap at 24.
    struct
    {
        unsigned long long ms;
        const char* text;
    } const times[] = {{65000, "01:05"}, {3723500, "01:02:03:500"}, {7200000, "02:00"}, {0, "00"},
                       {90061001, "25:01:01:001"}};
    for (const auto& c : times)
    {
        CDateTime t;
        t.SetMsTime(c.ms);
        EXPECT_EQ(Str(CVariant(t).toString()), c.text) << c.ms;
    }
    // An explicit format prints every part it names, including the zero hour that the default text
    // drops.
    EXPECT_EQ(Str(CVariant(CDateTime(65000ULL)).toString(CString("hh:mm:ss"))), "00:01:05");
}

// Payloads found by fuzzing the readings: a date before 1970 (the writer stores its epoch
// count as the 64-bit two's complement pattern) reads back as that date, and a date whose
// year does not fit is refused (no text, no date) rather than shown as day 0 of 1900.
TEST(CVariantTest, DatePayloadsReadBackAsTheDateTheyHold)
{
    ZoneScope zone("UTC0");
    CLogCapture log;
    // Only eight-byte payloads can be negative: fffffffffffffd12 is -750 ms, a quarter second into
    // the last second of 1969, and fffffffffffd5d00 is -172800 seconds, two days before the epoch.
    // The seven bytes f0c29d86b03ec0 are a positive count even though the top bit is set, and the
    // same count with a leading 00 must be refused alike.
    struct
    {
        unsigned type;
        const char* payload;
        const char* text; // empty: refused
    } const cases[] = {
        {CVariant::datetime, "fffffffffffffc18", "1969-12-31 23:59:59"},
        {CVariant::datetime, "fffffffffffffd12", "1969-12-31 23:59:59:250"},
        {CVariant::datetime, "018cc5009b34", "2024-01-01 12:30:00:500"},
        {CVariant::date, "fffffffffffd5d00", "1969-12-30"},
        {CVariant::date, "65920080", "2024-01-01"},
        {CVariant::date, "f0c29d86b03ec0", ""},
        {CVariant::date, "00f0c29d86b03ec0", ""},
        {CVariant::date, "8000000000000000", ""},
        {CVariant::date, "7fffffffffffffff", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.payload);
        const CVariant v = Make(c.type, Bytes(c.payload));
        EXPECT_EQ(Str(v.toString()), c.text);
        const CDateTime date = v.toDate();
        const CDateTime dateTime = v.toDateTime();
        if (*c.text == 0)
        {
            // A refused payload has to give a null date in both readings as well as an empty text,
            // and leave a log line, so that the failure is visible to callers and in the log.
            EXPECT_TRUE(date.IsNull());
            EXPECT_TRUE(dateTime.IsNull());
            EXPECT_TRUE(log.Contains("ERROR: Date out of range"));
            continue;
        }
        // The date read is the one the text shows, and its own value prints the same.
        EXPECT_EQ(Str(date.toString(CString("yyyy-MM-dd"))), std::string(c.text).substr(0, 10));
        EXPECT_EQ(Str(dateTime.toString(CString("yyyy-MM-dd"))), std::string(c.text).substr(0, 10));
        // Written again, an instant gives its payload back.
        if (c.type == CVariant::datetime)
        {
            EXPECT_EQ(Str(CVariant(dateTime).toString()), c.text);
            EXPECT_EQ(Hex(CVariant(dateTime).GetPayload()), c.payload);
        }
    }
}

namespace
{
struct SDateCase
{
    int year, month, day, hour, minute, second, millisecond;
    // Mirrors the rule of the value's constructor: any non-zero time part makes a datetime in
    // milliseconds, otherwise the value is a date in seconds. The expected type, count and text
    // all follow from it.
    bool HasTime() const { return hour || minute || second || millisecond; }
    // Space-separated in the order the Python helper's questions take them, and also used to label
    // failures.
    std::string Fields() const
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d", year, month, day, hour, minute, second,
                      millisecond);
        return text;
    }
};

// From 1900 to 2100; before 1970, the epoch itself, the end of 32-bit seconds.
const SDateCase kDates[] = {
    {1900, 1, 1, 0, 0, 0, 0},        {1900, 1, 1, 0, 0, 0, 1},      {1901, 12, 13, 20, 45, 52, 0},
    {1965, 6, 15, 0, 0, 0, 0},       {1965, 6, 15, 12, 34, 56, 789}, {1969, 12, 31, 0, 0, 0, 0},
    {1969, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},      {1970, 1, 1, 0, 0, 0, 1},
    {1970, 2, 19, 17, 2, 47, 295},   {1970, 2, 19, 17, 2, 47, 296}, {2000, 2, 29, 0, 0, 0, 0},
    {2024, 5, 1, 9, 5, 7, 42},       {2038, 1, 19, 3, 14, 8, 0},    {2100, 12, 31, 0, 0, 0, 0},
    {2100, 12, 31, 23, 59, 59, 999},
};

// The text a datetime or date value shows by default, from Python's "yyyy-mm-dd hh:mm:ss.fff".
std::string DefaultText(const std::string& python, bool hasTime)
{
    if (!hasTime)
        return python.substr(0, 10);
    // The date, the blank, the time and the point fill 20 characters, so the milliseconds start at
    // index 20. "2024-05-01 09:05:07.042" becomes "2024-05-01 09:05:07:042", and a fraction of 000
    // is left out.
    const std::string ms = python.substr(20, 3);
    return python.substr(0, 19) + (ms == "000" ? "" : ":" + ms);
}

std::string Count32(size_t n)
{
    // Eight hex digits, high byte first, as a stream opened with 0 writes a payload count: 5 gives
    // "00000005".
    char text[24];
    std::snprintf(text, sizeof text, "%08zx", n);
    return text;
}
} // namespace

// Every date from 1900 to 2100, before 1970 too, against Python's calendar: the value holds the
// epoch count (milliseconds with a time of day, else seconds; below 0 the 64-bit two's
// complement pattern; milliseconds in at least five bytes), shows the date, reads it back, sorts
// by it, and its stream form and SQL text carry it unchanged.
TEST(CVariantTest, DatesFrom1900To2100KeepTheirInstantThroughTheValueAndItsStreamForm)
{
    ZoneScope zone("UTC0");
    // Python is asked in two rounds, since the questions of the second need the counts from the
    // first. The second round puts two questions for each date, so the payload is found at 2 * i
    // and the text at 2 * i + 1; the size checks guard this pairing.
    std::vector<std::string> ask;
    for (const SDateCase& c : kDates)
        ask.push_back("epoch " + c.Fields());
    const std::vector<std::string> epochs = AskPython(ask);
    ASSERT_EQ(epochs.size(), std::size(kDates));
    std::vector<long long> counts;
    ask.clear();
    for (size_t i = 0; i < epochs.size(); ++i)
    {
        long long ms = 0, seconds = 0;
        ASSERT_EQ(std::sscanf(epochs[i].c_str(), "%lld %lld", &ms, &seconds), 2) << epochs[i];
        // The trailing 5 asks for at least five bytes. One millisecond after the epoch is
        // therefore 0000000001; stored as the single byte 01 it would read back as a time of day.
        // 4294967295 ms needs the same padding, while 4294967296 fills five bytes by itself.
        counts.push_back(kDates[i].HasTime() ? ms : seconds);
        // A datetime payload has at least five bytes: four or fewer are milliseconds of a day.
        ask.push_back("payload " + std::to_string(counts.back()) + (kDates[i].HasTime() ? " 5" : ""));
        ask.push_back("text " + std::to_string(ms));
    }
    const std::vector<std::string> answers = AskPython(ask);
    ASSERT_EQ(answers.size(), 2 * std::size(kDates));

    std::vector<CVariant> values;
    for (size_t i = 0; i < std::size(kDates); ++i)
    {
        const SDateCase& c = kDates[i];
        SCOPED_TRACE(c.Fields());
        const CDateTime date(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, false);
        const CVariant v(date);
        const unsigned type = c.HasTime() ? CVariant::datetime : CVariant::date;
        const std::string payload = answers[2 * i];
        const std::string text = DefaultText(answers[2 * i + 1], c.HasTime());
        EXPECT_EQ(v.GetType(), type);
        EXPECT_EQ(Hex(v.GetPayload()), payload);
        EXPECT_EQ(Str(v.toString()), text);
        EXPECT_EQ(Str(v.toSqlString()), std::to_string(counts[i]));
        // The stored instant is read back in local time, so the expected value carries the local
        // flag. The zone is UTC, so its fields are those of the original.
        const CDateTime local(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, true);
        EXPECT_EQ(v.toDateTime(), local);
        EXPECT_EQ(v.toDate(), c.HasTime() ? local : CDateTime(c.year, c.month, c.day, true));
        EXPECT_EQ(Hex(CVariant(v.toDateTime()).GetPayload()), payload);

        // The stream form: type, sign 0, the payload's count and bytes, as for any number.
        char head[16];
        std::snprintf(head, sizeof head, "%02x00", type);
        EXPECT_EQ(StreamHex(v), head + Count32(payload.size() / 2) + payload);
        CByteArray form;
        CStream out(&form, 0);
        ASSERT_TRUE(v.WriteTo(out));
        CVariant back;
        // Reads from the same stream object that was just written, so this also relies on reading
        // starting at the first byte and not at the write position.
        ASSERT_TRUE(back.ReadFrom(out));
        EXPECT_EQ(back.GetType(), type);
        EXPECT_TRUE(back == v);
        EXPECT_EQ(Str(back.toString()), text);
        EXPECT_EQ(back.toDateTime(), local);
        // Keeps the value that came back from the stream, so the ordering checks below cover the
        // stream form as well.
        values.push_back(back);
    }
    // Values of one type sort by their instant.
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = i + 1; j < values.size(); ++j)
            if (values[i].GetType() == values[j].GetType())
            {
                // kDates is in ascending order, so a smaller index is an earlier instant. Dates
                // before 1970 are the hard part: their patterns start with ff and would sort last
                // if compared as unsigned numbers. Mixed pairs are skipped because one type counts
                // seconds and the other milliseconds.
                EXPECT_TRUE(values[i] < values[j]) << kDates[i].Fields() << " < " << kDates[j].Fields();
                EXPECT_TRUE(values[j] > values[i]) << kDates[j].Fields() << " > " << kDates[i].Fields();
                EXPECT_FALSE(values[j] < values[i]) << kDates[j].Fields() << " < " << kDates[i].Fields();
            }
}

// Wall-clock times of a zone with daylight saving, before 1970 too: the value holds the instant
// Python gives the wall-clock time, and shows that wall-clock time again.
TEST(CVariantTest, LocalDatesBefore1970KeepTheirInstantInTheirZone)
{
    for (const char* name : {"America/New_York", "Europe/Berlin"})
    {
        ZoneScope zone(name);
        const SDateCase cases[] = {{1900, 1, 1, 12, 0, 0, 0},
                                   {1945, 7, 1, 12, 0, 0, 5},
                                   {1965, 6, 15, 12, 34, 56, 789},
                                   {1969, 12, 31, 23, 59, 59, 999},
                                   {2024, 7, 1, 12, 0, 0, 250}};
        // The first question selects the zone and gets an answer line of its own. That is why one
        // more answer than cases is expected, and why case i is answered at i + 1.
        std::vector<std::string> ask = {std::string("zone ") + name};
        for (const SDateCase& c : cases)
            ask.push_back("tolocal " + c.Fields());
        const std::vector<std::string> seconds = AskPython(ask);
        ASSERT_EQ(seconds.size(), std::size(cases) + 1);
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const SDateCase& c = cases[i];
            SCOPED_TRACE(std::string(name) + " " + c.Fields());
            const CDateTime wall(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, true);
            const CVariant v(wall);
            // Python gives the whole second and the milliseconds are added on top, also below
            // zero: in Berlin the last millisecond of 1969 is -3601 * 1000 + 999 = -3600001.
            const long long ms = std::stoll(seconds[i + 1]) * 1000 + c.millisecond;
            // The cast turns the 64-bit pattern of a time before 1970 back into a negative count
            // for the comparison.
            EXPECT_EQ(static_cast<long long>(v.GetPayload().toUInt64(true)), ms);
            EXPECT_EQ(wall.ToEpochMs(), ms);
            EXPECT_EQ(v.toDateTime(), wall);
            EXPECT_EQ(wall.ToUtc().ToLocalTime(), wall);
            char text[40];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                          c.minute, c.second);
            char ms3[8];
            // Padded to three digits because the value's text is: 5 ms shows as ":005".
            std::snprintf(ms3, sizeof ms3, ":%03d", c.millisecond);
            EXPECT_EQ(Str(v.toString()), text + std::string(c.millisecond ? ms3 : ""));
        }
    }
}

TEST(CVariantTest, AssignmentToABooleanKeepsItBoolean)
{
    // A boolean target keeps its type and converts what is assigned: "true" becomes the byte 01,
    // and zero leaves no payload.
    CVariant flag(CVariant::boolean);
    flag = CVariant(CString("true"));
    EXPECT_EQ(flag.GetType(), unsigned(CVariant::boolean));
    EXPECT_EQ(Hex(flag.GetPayload()), "01");
    flag = CVariant(0);
    EXPECT_EQ(Hex(flag.GetPayload()), "");

    // Other targets take the type, sign and payload of the source. The random length is reset too,
    // so that the assigned value is not replaced by random digits at the next reading.
    CVariant text(CString("a"));
    text.SetRandomLength(3);
    text = CVariant(-9);
    EXPECT_EQ(StreamHex(text), "01010000000109");
    EXPECT_EQ(text.GetRandomLength(), 0);

    // SetValue, unlike assignment, changes only the content: the value stays a number although it
    // now holds the text "TRUE".
    CVariant number(12);
    number.SetValue(CVariant(CString("TRUE")));
    EXPECT_EQ(number.GetType(), unsigned(CVariant::number));
    EXPECT_EQ(Str(number.GetPayload().toString()), "TRUE");

    CVariant cleared(-4);
    cleared.SetRandomLength(2);
    cleared.Clear();
    EXPECT_EQ(cleared.GetType(), unsigned(CVariant::unknown));
    EXPECT_EQ(StreamHex(cleared), "140000000000");
    EXPECT_EQ(cleared.GetRandomLength(), 0);
}

TEST(CVariantTest, TruthByType)
{
    // Strings are true for the word "true" in any case or for a non-zero number, so "yes" is
    // false. Bytes count by presence, so a single 00 is true. The double 0.0 is true as well,
    // since it is held as the text "0.00".
    struct
    {
        CVariant value;
        bool truth;
    } const cases[] = {
        {CVariant(0), false},          {CVariant(-1), true},
        {CVariant(CString("True")), true}, {CVariant(CString("yes")), false},
        {CVariant(CString("12")), true},   {CVariant("0"), false},
        {CVariant(CString("")), false},    {CVariant(Bytes("00")), true},
        {CVariant(0.0), true},             {CVariant(CVariant::unknown), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toBool(), c.truth) << Str(c.value.toString());
}

TEST(CVariantTest, ConstCharArrayKeepsItsBytes)
{
    // The byte ff is not valid UTF-8 and must still arrive unchanged: a constchararray is stored
    // as given, without re-encoding. A null pointer is accepted and gives an empty value of the
    // same type.
    EXPECT_EQ(Hex(CVariant("a\xff").GetPayload()), "61ff");
    EXPECT_EQ(CVariant(static_cast<const char*>(nullptr)).GetType(), unsigned(CVariant::constchararray));
    EXPECT_TRUE(CVariant(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CVariant("x").toChar(), 'x');
    // A byte array with no bytes still counts as having a value, unlike an empty boolean, so
    // HasValue is not the opposite of an empty payload.
    CVariant empty(Bytes(""));
    EXPECT_EQ(empty.toChar(), 0);
    EXPECT_TRUE(empty.HasValue());
}

TEST(CVariantTest, ImagePathJoinsFolderAndName)
{
    CVariant::SetImageFolder(CString("c:/photos/"));
    EXPECT_EQ(Str(CVariant::GetImagePath(CString("a.jpg"))), "c:/photos/a.jpg");
    EXPECT_EQ(Str(CVariant::GetImagePath(CString(""))), "c:/photos/");
    // The folder is static and outlives the test, so it is emptied for the tests that follow.
    CVariant::SetImageFolder(CString());
}

namespace
{
// Builds a small tree in a temporary place: the image folder with one picture in a subfolder, and
// next to the folder, not in it, a text file that no image name may reach.
class ImageFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place with the
        // name it has chosen.
        char pattern[] = "/tmp/lw_images_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        mkdir((m_root + "/pictures").c_str(), 0700);
        mkdir((m_root + "/pictures/cars").c_str(), 0700);
        Write(m_root + "/pictures/cars/kart.png", "PNGDATA");
        Write(m_root + "/secret.txt", "SECRET");
        CVariant::SetImageFolder(CString((m_root + "/pictures").c_str()));
    }
    void TearDown() override
    {
        // The shared folder setting is dropped before the tree goes. rmdir removes only empty
        // directories, so the files go first and then the directories from the inside out.
        CVariant::SetImageFolder(CString());
        unlink((m_root + "/pictures/cars/kart.png").c_str());
        unlink((m_root + "/secret.txt").c_str());
        rmdir((m_root + "/pictures/cars").c_str());
        rmdir((m_root + "/pictures").c_str());
        rmdir(m_root.c_str());
    }
    static void Write(const std::string& path, const char* text)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // An ASSERT leaves only this helper, not the calling SetUp, which is why it sits in a void
        // function and stops before the null handle would be used.
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    static CVariant Image(const std::string& name)
    {
        return MakeText(CVariant::imagefile, name.c_str());
    }

    std::string m_root;
};
} // namespace

TEST_F(ImageFolderTest, ReadsPicturesBelowTheFolder)
{
    // The payload holds just the name; the file is read when the content is asked for. Leading and
    // doubled slashes do not change which file is meant, and a missing file or an empty name gives
    // an empty array, not an error to handle.
    EXPECT_EQ(Str(Image("cars/kart.png").toByteArray().toString()), "PNGDATA");
    EXPECT_EQ(Str(Image("/cars//kart.png").toByteArray().toString()), "PNGDATA");
    EXPECT_EQ(Image("cars/none.png").toByteArray().count, 0u);
    EXPECT_EQ(Image("").toByteArray().count, 0u);
    CStream stream(Image("cars/kart.png"), 0);
    EXPECT_EQ(Str(stream.toString()), "PNGDATA");
    // Changing the type takes the picture's content.
    CVariant v = Image("cars/kart.png");
    // After the conversion the value holds the bytes of the picture itself and no longer depends
    // on the file or the folder setting.
    v.Convert(CVariant::image);
    EXPECT_EQ(Str(v.GetPayload().toString()), "PNGDATA");
}

TEST_F(ImageFolderTest, RefusesNamesThatLeaveTheFolder)
{
    CLogCapture log;
    // Steps upwards are refused at the start, in the middle, after a leading slash and with a
    // backslash. Each refusal gives one log line, hence four; a file that is simply missing would
    // also give no bytes, so the log proves the reason.
    const std::string names[] = {"../secret.txt", "cars/../../secret.txt", "..\\secret.txt",
                                 "/../secret.txt"};
    for (const std::string& name : names)
        EXPECT_EQ(Image(name).toByteArray().count, 0u) << name;
    EXPECT_EQ(log.Count("outside the image folder"), 4);
    // An absolute name is taken below the folder, not from the root.
    EXPECT_EQ(Image(m_root + "/secret.txt").toByteArray().count, 0u);
    // Without an image folder nothing is read at all.
    CVariant::SetImageFolder(CString());
    // Without its first slash the name is the path as seen from the root directory. An empty
    // folder joined to it with "/" would lead to the real file, so this shows that an unset folder
    // stops the reading altogether.
    EXPECT_EQ(Image((m_root + "/secret.txt").substr(1)).toByteArray().count, 0u);
}

TEST(CVariantTest, StringsAndPlaceholdersTakeTheDisplayText)
{
    // CString takes the display text of a value, and Arg puts such texts into the "%" places from
    // left to right. Values left over when the places run out are ignored, as the 3 in "1-2"
    // shows.
    EXPECT_EQ(Str(CString(CVariant(-12))), "-12");
    EXPECT_EQ(Str(CString("% of % at %").Arg(CVariant(3), CVariant(CString("x")), CVariant(true))),
              "3 of x at 1");
    EXPECT_EQ(Str(CString("%-%").Arg(CVariant(1), CVariant(2), CVariant(3))), "1-2");
    EXPECT_EQ(Str(CString("%%%%%%%%").Arg(CVariant(1), CVariant(2), CVariant(3), CVariant(4), CVariant(5),
                                          CVariant(6), CVariant(7), CVariant(8))),
              "12345678");
    // A "%" inside an inserted text is the next placeholder.
    EXPECT_EQ(Str(CString("[%] %").Arg(CVariant(CString("a%")), CVariant(CString("b")))), "[ab] %");
}

TEST(CVariantTest, ArrayGrowthFillsWithNumberZero)
{
    CArray<CVariant> values;
    // Writing element 2 of an empty array also creates elements 0 and 1. They are filled with the
    // number 0, while a default CVariant is of type unknown, so a gap cannot be recognised by the
    // type unknown.
    values.ElementAt(2) = CVariant(CString("x"));
    EXPECT_EQ(values.data[0].GetType(), unsigned(CVariant::number));
    EXPECT_TRUE(values.data[1].IsEmpty());
    EXPECT_EQ(CVariant().GetType(), unsigned(CVariant::unknown));
}

TEST(CVariantTest, TakeGivesWhatAssignmentGivesAndMovesThePayload)
{
    const struct
    {
        CVariant target, source;
    } cases[] = {
        {CVariant(), CVariant("text")},
        {CVariant(CString("old")), CVariant(1234567)},
        {CVariant(7), CVariant(CString("é€"))},
        {CVariant(CVariant::boolean), CVariant(CString("1"))},
        {CVariant(true), CVariant(0)},
        {CVariant(CString("x")), CVariant()},
    };
    for (const auto& c : cases)
    {
        // Plain assignment serves as the reference, so the rules for special targets are covered
        // without being listed again: a boolean target, for example, must stay boolean.
        CVariant assigned(c.target);
        assigned = c.source;
        CVariant taken(c.target);
        // Take changes its source as well, so it gets a copy of its own and not the const table
        // entry.
        CVariant source(c.source);
        taken.Take(source);
        EXPECT_EQ(taken.GetType(), assigned.GetType());
        EXPECT_EQ(Str(taken.toString()), Str(assigned.toString()));
        EXPECT_EQ(taken.GetPayload().count, assigned.GetPayload().count);
    }
    CVariant target(CString("before"));
    CVariant source(CString("after"));
    // The address is noted before the move. Finding it in the target afterwards proves that the
    // buffer itself was handed over and not copied.
    const unsigned char* moved = source.GetPayload().data;
    target.Take(source);
    EXPECT_EQ(target.GetPayload().data, moved);
    // The two values trade payloads: the source ends up with the old text of the target, so it
    // remains a usable value but is not empty.
    EXPECT_EQ(Str(source.toString()), "before");
}
