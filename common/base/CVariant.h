#pragma once
// Typed value: a type code, a sign flag and a payload of bytes (numbers as big-endian magnitudes,
// texts as UTF-8, dates and times as numbers, pictures as bytes), with its readings, SQL types,
// ordering, conversions and stream form. Owns its payload. No lock, and some readings store bytes
// (an empty boolean gains a zero byte, an empty random-length string its digits): a value belongs
// to one thread at a time, even for reading.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

class CDateTime;
class CExtent;
class CLint;
class CPosition;
class CStream;

class CColors
{
public:
    // Fixed to int: a negative index is a valid value that sets a variant's sign.
    enum Color : int
    {
        black = 0,
        white = 1,
        darkGray = 2,
        gray = 3,
        lightGray = 4,
        red = 5,
        green = 6,
        blue = 7,
        cyan = 8,
        magenta = 9,
        yellow = 10,
        darkRed = 11,
        darkGreen = 12,
        darkBlue = 13,
        darkCyan = 14,
        darkMagenta = 15,
        darkYellow = 16
    };
};

class CVariant : public CColors
{
public:
    // The codes are stored in settings files and databases: never renumber. Fixed to unsigned,
    // since a stream may carry any type byte.
    enum VariantType : unsigned int
    {
        boolean = 0,
        number = 1,
        string = 2,
        bytearray = 3,
        constchararray = 4,
        double_ = 5, // "double"
        datetime = 6,
        date = 7,
        datestring = 8,
        time = 9,
        nationality = 10,
        grid = 11,
        color = 12,
        image = 13,
        widget1 = 14,
        widget2 = 15,
        rownumber = 16,
        imagefile = 17,
        position = 18,
        extent = 19,
        unknown = 20
    };

    // Type unknown, no payload.
    CVariant();
    CVariant(VariantType type);
    // constchararray: the bytes as they are; a null pointer gives no payload.
    CVariant(const char* text);
    CVariant(const CVariant& other);
    CVariant(const CByteArray& bytes);
    CVariant(const CString& text);
    // Every byte of the stream's buffer, read or not. The type unknown becomes bytearray when a
    // byte below 0x20 other than CR and LF occurs, else constchararray.
    CVariant(const CStream& stream, VariantType type);
    CVariant(const CLint& value);
    CVariant(int value);
    CVariant(long long value);
    CVariant(unsigned int value);
    CVariant(unsigned long long value);
    CVariant(CColors::Color value);
    // The text with two decimals.
    CVariant(double value);
    // time without a date, datetime (epoch ms) with a time of day, else date (epoch seconds of
    // the date's UTC midnight).
    CVariant(const CDateTime& value);
    CVariant(const CPosition& value);
    CVariant(const CExtent& value);
    virtual ~CVariant();

    // A boolean stays boolean and takes the other's truth value; any other value becomes a copy.
    CVariant& operator=(const CVariant& other);
    // The same, but the payload moves instead of being copied: other is left with this value's
    // former payload.
    CVariant& Take(CVariant& other);

    unsigned int GetType() const { return m_type; }
    CByteArray& GetPayload() { return m_payload; }
    const CByteArray& GetPayload() const { return m_payload; }
    bool HasValue() const { return m_payload.count != 0; }
    bool IsEmpty() const { return m_payload.count == 0; }
    // Type unknown, no payload (the buffer stays).
    void Clear();
    void SetRandomLength(int n) { m_randomLength = n; }
    int GetRandomLength() const { return m_randomLength; }
    // Copies the other's payload only; type, sign and random length stay.
    void SetValue(const CVariant& other);

    CLint toLint() const;
    // Low 32 bits of toLint, negated for a negative value.
    int toInt() const;
    unsigned int toUInt() const;
    unsigned long long toUInt64() const;
    // The text read as a number: a double value gives its integer part.
    long long toInt64() const;
    double toDouble() const;
    bool toBool() const;
    unsigned char toChar() const;
    // The payload; for an image file the picture's content (only files below the image folder).
    CByteArray toByteArray() const;
    CString GetColorName() const;
    CPosition toPosition() const;
    CExtent toExtent() const;
    // Display text; the format applies to datetime, date and time, empty for the defaults.
    CString toString(const CString& format = CString()) const;
    // Text of the value as an SQL statement's parameter is bound. Not an escaped SQL literal:
    // never paste it into a statement.
    CString toSqlString() const;

    // By the rule of this value's type: numbers, texts (numeric when both are non-zero numbers),
    // doubles or bytes.
    bool operator<(const CVariant& other) const;
    bool operator>(const CVariant& other) const;
    // Same type: same payload bytes. Otherwise a copy of this value converted to the other's type.
    bool operator==(const CVariant& other) const;
    bool operator!=(const CVariant& other) const { return !(*this == other); }

    CDateTime toTime() const;
    CDateTime toDate() const;
    CDateTime toDateTime() const;
    // Changes the type in place; nothing for the same type or a code above extent. Position and
    // extent are refused with an error line.
    CVariant& Convert(VariantType type);

    // unknown for a name not in the type table; case does not count.
    static VariantType TypeFromName(const CString& name);
    CString GetSqlType() const;
    static VariantType TypeFromSqlType(const CString& declared);
    // Set once at start-up, before any value reads a picture.
    static void SetImageFolder(const CString& folder);
    static CString GetImagePath(const CString& name);

    // Type byte, sign byte, then the payload's count and bytes. The random length is not stored.
    bool WriteTo(CStream& out) const;
    // False, with the payload unchanged, when fewer bytes remain than the payload's count.
    bool ReadFrom(CStream& in);

private:
    // Assigns type, random length, sign and payload, whatever this value's type.
    void Assign(const CVariant& other);
    void SetNumber(unsigned long long magnitude, bool negative);
    // A datetime's payload: epoch milliseconds, never read as milliseconds of the day.
    void SetEpochMs(long long ms);
    // The payload as a signed epoch count (of a date, a datetime or a number).
    long long EpochCount() const;
    bool BooleanTruth() const;

    unsigned int m_type;
    int m_randomLength;
    bool m_negative;
    mutable CByteArray m_payload;
};
