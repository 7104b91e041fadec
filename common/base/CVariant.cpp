/*
 * Keeps one value as a type tag, a separate sign flag and a byte payload, and reads the payload by
 * the tag. Integers and time counts are big-endian bytes, texts are their raw bytes, a double is
 * its two-decimal text, and a position or extent is two packed doubles. The readers interpret
 * these bytes, and Convert builds a new payload through them before it changes the tag.
 * Comparison, SQL text and the stream form rest on the same encodings, so a change to one encoding
 * touches them all. The image folder is the one setting shared by all values.
 */
#include "common/base/CVariant.h"

#include "common/base/CDateTime.h"
#include "common/base/CFile.h"
#include "common/base/CPosition.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/crypto/CLint.h"
#include "common/crypto/CountryCodes.h"

#include <cstring>
#include <functional>
#include <initializer_list>

namespace
{
// Indexed by the type's enumeration value: TypeFromName casts the position found here straight to
// a VariantType, so the order must follow the enumeration. The names must be lower case, because
// the name looked up is lowered first.
const char* const kTypeNames[] = {
    "boolean", "number",      "string", "bytearray", "constchararray", "double", "datetime",
    "date",    "datestring",  "time",   "nationality", "grid",         "color",  "image",
    "widget1", "widget2",     "rownumber", "imagefile", "position",
};
const unsigned kNamedTypes = sizeof kTypeNames / sizeof kTypeNames[0];

// Also indexed by type value. The list ends at rownumber; GetSqlType answers TEXT for types beyond
// it, such as imagefile and position.
const char* const kSqlTypes[] = {
    "INTEGER", "INTEGER", "VARCHAR(255)", "BLOB",    "VARCHAR(255)", "NUMBER(9,2)",
    "BIGINT",  "INTEGER", "VARCHAR(10)",  "INTEGER", "VARCHAR(3)",   "INTEGER",
    "INTEGER", "BLOB",    "TEXT",         "TEXT",    "INTEGER",
};

// The color's number is the index: 0 is black, 3 is gray, 16 is darkYellow.
const char* const kColorNames[] = {
    "black",   "white",   "darkGray", "gray",      "lightGray", "red",      "green",
    "blue",    "cyan",    "magenta",  "yellow",    "darkRed",   "darkGreen", "darkBlue",
    "darkCyan", "darkMagenta", "darkYellow",
};

// A static inside the function exists from the first call on, so the folder can be set or read
// even while other static objects are being built.
CString& ImageFolder()
{
    static CString folder;
    return folder;
}

// A datestring is not counted here; callers that treat it as text too test for it themselves.
bool IsText(unsigned type)
{
    return type == CVariant::string || type == CVariant::constchararray;
}

bool PayloadIs(const CByteArray& payload, const char* text)
{
    // The length is compared first, so memcmp never reads past a short payload and a mere prefix
    // such as "TRU" does not match "TRUE".
    const unsigned n = unsigned(std::strlen(text));
    return payload.count == n && std::memcmp(payload.data, text, n) == 0;
}

// Epoch milliseconds (after 1972-01-02, up to the end of year 9999) held as a number or as
// the plain digits of a text: what a datetime column reads from the database.
bool PlainEpochMs(unsigned type, bool negative, const CByteArray& payload, unsigned long long& ms)
{
    const unsigned long long first = 63162000000ULL;
    const unsigned long long last = 253402300799999ULL;
    if (IsText(type))
    {
        // The upper limit has 15 digits, so longer texts cannot qualify and the sum below cannot
        // overflow. A sign, blank or separator also rejects the text, which leaves "2024-01-31" to
        // the calendar parsing.
        if (payload.count == 0 || payload.count > 15)
            return false;
        const unsigned char* p = static_cast<const unsigned char*>(payload.data);
        unsigned long long v = 0;
        for (unsigned k = 0; k < payload.count; ++k)
        {
            if (p[k] < '0' || p[k] > '9')
                return false;
            v = v * 10 + (p[k] - '0');
        }
        ms = v;
    }
    else if (type == CVariant::number && !negative && payload.count <= 8)
    {
        ms = payload.toUInt64(true);
    }
    else
    {
        return false;
    }
    // Small counts are refused because they may mean something else: the digits "20240131" fail
    // here, while "1700000000000" passes. The caller may use ms only when this returns true.
    return ms > first && ms <= last;
}

unsigned long long DoubleBits(double v)
{
    unsigned long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double BitsToDouble(const CByteArray& payload, unsigned offset)
{
    // A payload too short for the eight bytes reads as 0, so an empty position gives (0, 0).
    if (payload.count < offset + 8)
        return 0;
    unsigned long long bits = 0;
    // Most significant byte first, as PairBytes writes it, whatever the byte order of the machine.
    for (unsigned k = 0; k < 8; ++k)
        bits = (bits << 8) | payload.data[offset + k];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Lays out x in bytes 0 to 7 and y in bytes 8 to 15, each as its IEEE bit pattern; 1.0 begins with
// 3F F0. toPosition and toExtent read at the same offsets.
CByteArray PairBytes(double x, double y)
{
    CByteArray bytes;
    bytes.Grow(16);
    bytes.count = 16;
    const unsigned long long bx = DoubleBits(x), by = DoubleBits(y);
    for (unsigned k = 0; k < 8; ++k)
    {
        bytes.data[k] = static_cast<unsigned char>(bx >> (56 - 8 * k));
        bytes.data[8 + k] = static_cast<unsigned char>(by >> (56 - 8 * k));
    }
    return bytes;
}

// A picture name may not leave the image folder: no ".." component, and a folder must be set
// (with none, the name would be read from the root of the file system).
bool IsSafeImageName(const CString& name)
{
    if (ImageFolder().IsEmpty())
        return false;
    // Both kinds of slash must separate components, or a ".." between backslashes would go
    // unnoticed. Whole components are compared, so a name like "a..b.png" passes.
    const CString slashed = name.Replace(CString("\\"), CString("/"));
    const CStringArray parts = slashed.Split(CString("/"), false);
    for (unsigned k = 0; k < parts.count; ++k)
        if (parts.data[k] == CString(".."))
            return false;
    return true;
}

// Decimal digits of a big integer's magnitude, nine at a time.
CString DecimalDigits(const CLint& value)
{
    static const CLint kBillion(1000000000LL);
    CLint rest(value);
    rest.SetNegative(false);
    CString digits;
    for (;;)
    {
        CLint group;
        // Each pass moves the lowest nine digits into group. For 18446744073709551616 the groups
        // are 709551616, 446744073 and 18, put together from the right.
        rest.Divide(kBillion, group);
        // Divide leaves the remainder untouched once the quotient reached 0.
        if (rest.IsZero())
            return CString::fromUInt64(group.toUInt64()) + digits;
        // Inner groups need their leading zeros: 5000000007 splits into 5 and 7 and must give
        // "5000000007", not "57". The highest group, returned above, is not padded.
        digits = CString::fromUInt64(group.toUInt64()).PadLeft(CChar('0'), 9) + digits;
    }
}

// Time of day from the parts of a time text, the last part first: a millisecond (three
// characters, or the fourth of four parts), then second, minute and hour.
void ApplyTimeParts(const CStringArray& parts, CDateTime& out)
{
    if (parts.count <= 1)
        return;
    // Works backwards, so missing parts are the leading ones: "12:30" sets minute 12 and second
    // 30, "10:20:30" starts at the hour, and "20:30:456" ends in a millisecond. Fields without a
    // part keep their value in out.
    int k = int(parts.count) - 1;
    if (parts.data[k].Length() == 3 || parts.count == 4)
        out.millisecond = static_cast<unsigned>(parts.data[k--].toInt64());
    if (k >= 0)
        out.second = static_cast<unsigned>(parts.data[k--].toInt64());
    if (k >= 0)
        out.minute = static_cast<unsigned>(parts.data[k--].toInt64());
    if (k >= 0)
        out.hour = static_cast<unsigned>(parts.data[k--].toInt64());
}

// Three parts: year first when the first has four characters, else day, month, year.
void ApplyDateParts(const CStringArray& parts, CDateTime& out)
{
    // Any other number of parts leaves out untouched, which callers notice as a null date-time.
    if (parts.count != 3)
        return;
    // "2024-12-31" is read year first and "31.12.2024" day first; the month is in the middle
    // either way.
    const bool yearFirst = parts.data[0].Length() == 4;
    out.year = int(parts.data[yearFirst ? 0 : 2].toInt64());
    out.month = int(parts.data[1].toInt64());
    out.day = int(parts.data[yearFirst ? 2 : 0].toInt64());
}

// The first blank-separated part that holds the separator after its first character.
CStringArray PartHolding(const CStringArray& blankParts, const char* separator)
{
    const CString sep(separator);
    // The search starts at index 1, so the minus of "-5" is not taken for a date separator. When
    // no part matches, the empty array makes the Apply functions do nothing.
    for (unsigned k = 0; k < blankParts.count; ++k)
        if (blankParts.data[k].Find(sep, 1) >= 0)
            return blankParts.data[k].Split(sep, false);
    return CStringArray();
}

// The big integer a value is ordered by among numbers: a date or datetime before 1970 holds the
// 64-bit two's complement pattern of its negative count.
CLint OrderingLint(const CVariant& v)
{
    const CByteArray& p = v.GetPayload();
    const bool epoch = v.GetType() == CVariant::datetime || v.GetType() == CVariant::date;
    // Minus one second is stored as eight bytes FF; read without a sign it would sort after every
    // later date. A number keeps its sign in m_negative, which toLint applies itself.
    if (epoch && p.count == 8 && (p.data[0] & 0x80) != 0)
        return CLint(static_cast<long long>(p.toUInt64(true)));
    return v.toLint();
}

// Both orderings by the rule of the first value's type; before is std::less or std::greater.
template <class Before> bool Ordered(const CVariant& a, const CVariant& b, Before before)
{
    // Only a's type picks the rule and b is converted to suit: number 5 against the text "7"
    // compares 5 with 7.
    switch (a.GetType())
    {
    case CVariant::boolean:
    case CVariant::grid:
    case CVariant::color:
        return before(a.toInt(), b.toInt());
    case CVariant::number:
    case CVariant::datetime:
    case CVariant::date:
    case CVariant::time:
        return before(OrderingLint(a), OrderingLint(b));
    case CVariant::string:
    case CVariant::constchararray:
    case CVariant::datestring:
    {
        const long long x = a.toInt64(), y = b.toInt64();
        // Texts that both read as non-zero integers are ordered by value, so "9" comes before
        // "10". A zero may also mean that the text is no number, so such pairs are compared as
        // text.
        if (x != 0 && y != 0)
            return before(x, y);
        return before(a.toString(), b.toString());
    }
    case CVariant::nationality:
        return before(a.toString(), b.toString());
    case CVariant::double_:
        return before(a.toDouble(), b.toDouble());
    default:
        return before(a.GetPayload(), b.GetPayload());
    }
}
} // namespace

CVariant::CVariant() : m_type(unknown), m_randomLength(0), m_negative(false) {}

// Sets only the tag and leaves the payload empty; Convert uses it to make a datetime that
// SetEpochMs then fills.
CVariant::CVariant(VariantType type) : m_type(type), m_randomLength(0), m_negative(false) {}

CVariant::CVariant(const char* text) : m_type(constchararray), m_randomLength(0), m_negative(false)
{
    // A null pointer gives an empty text.
    if (text)
        m_payload = CByteArray(text, TextLength(text));
}

CVariant::CVariant(const CVariant& other)
    : CColors(other), m_type(other.m_type), m_randomLength(other.m_randomLength),
      m_negative(other.m_negative), m_payload(other.m_payload)
{
}

CVariant::CVariant(const CByteArray& bytes)
    : m_type(bytearray), m_randomLength(0), m_negative(false), m_payload(bytes)
{
}

CVariant::CVariant(const CString& text)
    : m_type(string), m_randomLength(0), m_negative(false), m_payload(text.toByteArray(0))
{
}

CVariant::CVariant(const CStream& stream, VariantType type)
    : m_type(type), m_randomLength(0), m_negative(false), m_payload(stream.toByteArray())
{
    // Without a given type the content decides: a control byte other than CR and LF makes it a
    // bytearray, and so does a tab. An empty stream counts as text.
    if (type == unknown)
    {
        m_type = constchararray;
        for (unsigned k = 0; k < m_payload.count; ++k)
        {
            const unsigned char b = m_payload.data[k];
            if (b < 0x20 && b != 13 && b != 10)
            {
                m_type = bytearray;
                break;
            }
        }
    }
}

// The payload takes the magnitude and m_negative the sign; toLint joins the two again.
CVariant::CVariant(const CLint& value)
    : m_type(number), m_randomLength(0), m_negative(value.IsNegative()),
      m_payload(value.toByteArray(true, 0))
{
}

CVariant::CVariant(int value) : CVariant(static_cast<long long>(value)) {}

CVariant::CVariant(long long value) : m_type(number), m_randomLength(0), m_negative(false)
{
    // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude
    // 9223372036854775808 does not fit the signed type.
    SetNumber(value < 0 ? 0 - static_cast<unsigned long long>(value)
                        : static_cast<unsigned long long>(value),
              value < 0);
}

CVariant::CVariant(unsigned int value) : CVariant(static_cast<unsigned long long>(value)) {}

CVariant::CVariant(unsigned long long value) : m_type(number), m_randomLength(0), m_negative(false)
{
    SetNumber(value, false);
}

// A color is stored exactly like a number, so it is built as one and then only the tag changes.
CVariant::CVariant(CColors::Color value) : CVariant(static_cast<long long>(value))
{
    m_type = color;
}

namespace
{
// The date-time of epoch milliseconds (or seconds), in local time; false, and the value
// left empty, where the date's year does not fit: such a payload holds no date.
bool EpochDateTime(long long count, bool milliseconds, CDateTime& out)
{
    long long seconds = count;
    // Rounds down rather than toward zero: -1 ms belongs to second -1, although -1 / 1000 is 0.
    // The range check then works in seconds for both units.
    if (milliseconds)
        seconds = count / 1000 - (count % 1000 < 0 ? 1 : 0);
    if (!EpochSecondsInRange(seconds))
    {
        LogGlobalError(CString("Date out of range: %").Arg(count).c_str());
        return false;
    }
    if (milliseconds)
        out.SetSignedEpochMs(count, true);
    else
        out.SetEpochSeconds(count, true);
    return true;
}
} // namespace

CVariant::CVariant(double value)
    : m_type(double_), m_randomLength(0), m_negative(false),
      m_payload(CString::Format("%.2f", value).toByteArray(0))
{
}

// The fields choose the type: year 0 means a time of day, any non-zero time field means a
// datetime, and the rest is a date. A datetime at exactly midnight therefore becomes a date here,
// which Convert has to handle apart.
CVariant::CVariant(const CDateTime& value) : m_randomLength(0), m_negative(false)
{
    if (value.year == 0)
    {
        m_type = time;
        SetNumber(value.GetMsTime(), false);
    }
    else if (value.hour || value.minute || value.second || value.millisecond)
    {
        m_type = datetime;
        SetEpochMs(value.ToEpochMs());
    }
    else
    {
        m_type = date;
        CDateTime utc(value);
        utc.SetLocal(false);
        // The cast turns a count before 1970 into its two's complement pattern with m_negative
        // false; -86400 is stored as FFFFFFFFFFFEAE80. EpochCount turns it back.
        SetNumber(static_cast<unsigned long long>(utc.ToEpochSeconds()), false);
    }
}

CVariant::CVariant(const CPosition& value)
    : m_type(position), m_randomLength(0), m_negative(false), m_payload(PairBytes(value.x, value.y))
{
}

CVariant::CVariant(const CExtent& value)
    : m_type(extent), m_randomLength(0), m_negative(false), m_payload(PairBytes(value.x, value.y))
{
}

CVariant::~CVariant() {}

// Going through CLint gives the same byte form as the big integer constructor, so equal numbers
// have equal payloads however they were made. The tag stays as the caller set it.
void CVariant::SetNumber(unsigned long long magnitude, bool negative)
{
    CLint value;
    value = magnitude;
    value.toByteArray(m_payload, true, 0);
    m_negative = negative;
}

void CVariant::SetEpochMs(long long ms)
{
    // Before the epoch: the 64-bit two's complement pattern.
    SetNumber(static_cast<unsigned long long>(ms), false);
    // A payload of four bytes or fewer reads as milliseconds of the day, so an instant of the
    // first 49 days of 1970 keeps a leading zero byte.
    if (m_payload.count <= 4)
    {
        // Zeros in front do not change a big-endian value: 86400000 ms, the bytes 05 26 5C 00,
        // becomes 00 05 26 5C 00 and now reads as 1970-01-02 instead of a time of day.
        CByteArray padded;
        padded.Fill(0, 5 - m_payload.count);
        padded.Append(static_cast<const unsigned char*>(m_payload.data), m_payload.count);
        m_payload = padded;
    }
}

long long CVariant::EpochCount() const
{
    // A date or datetime stores a count before 1970 as its 64-bit two's complement pattern; a
    // number (a date column read back) holds magnitude and sign.
    const unsigned long long bits = m_payload.toUInt64(true);
    // Both forms meet here: eight bytes FF without the sign flag give -1, and so does magnitude 1
    // with the flag.
    return static_cast<long long>(m_negative ? 0 - bits : bits);
}

// Copies type and value whatever type this value has. Convert needs it because operator= would
// hold on to a boolean target's type.
void CVariant::Assign(const CVariant& other)
{
    if (this == &other)
        return;
    m_type = other.m_type;
    m_randomLength = other.m_randomLength;
    m_negative = other.m_negative;
    m_payload = other.m_payload;
}

// A boolean target keeps its type and takes over only the truth of the other value, as one byte 1
// or an empty payload. Targets of other types become a full copy.
CVariant& CVariant::operator=(const CVariant& other)
{
    if (m_type != boolean)
    {
        Assign(other);
        return *this;
    }
    // Read before the payload is rewritten, so assigning a boolean to itself still works.
    const bool truth = other.toBool();
    if (truth)
        m_payload.Fill(1, 1);
    else
        m_payload.count = 0;
    return *this;
}

// Moves the payload by swapping instead of copying. Afterwards other holds this value's old bytes
// under its own unchanged type, so the caller should only destroy or overwrite it. A boolean
// target, or the value itself, goes through operator=, which leaves a separate source as it was.
CVariant& CVariant::Take(CVariant& other)
{
    if (this == &other || m_type == boolean)
        return *this = other;
    m_type = other.m_type;
    m_randomLength = other.m_randomLength;
    m_negative = other.m_negative;
    m_payload.Swap(other.m_payload);
    return *this;
}

// Resets the type as well, so even a former boolean takes the type of the next value assigned to
// it.
void CVariant::Clear()
{
    m_type = unknown;
    m_randomLength = 0;
    m_negative = false;
    m_payload.count = 0;
}

// Replaces only the bytes; type and sign stay, so the new bytes are read by this value's own type
// and should already be in that encoding.
void CVariant::SetValue(const CVariant& other)
{
    if (this != &other)
        m_payload = other.m_payload;
}

bool CVariant::BooleanTruth() const
{
    // The test below needs a first byte. An empty payload, the stored form of false, gets one zero
    // byte here, so this const method can change the payload.
    if (m_payload.count == 0)
        m_payload.Fill(0, 1);
    // The text "FALSE" is a boolean payload too (settings and scripts store it); its first
    // byte is not 0, but it means false.
    return m_payload.data[0] != 0 && !PayloadIs(m_payload, "FALSE");
}

// Dates and times fall to the default branch and come out as the unsigned pattern, even before
// 1970; code that needs the signed count uses EpochCount or OrderingLint.
CLint CVariant::toLint() const
{
    switch (m_type)
    {
    case boolean:
        if (PayloadIs(m_payload, "TRUE"))
            return CLint(1);
        if (PayloadIs(m_payload, "FALSE"))
            return CLint(0);
        return CLint((m_payload.toUInt64(true) & 0xFFFFFFFFu) != 0 ? 1 : 0);
    case string:
    case constchararray:
    case datestring:
        return CLint(CString(m_payload).toInt64());
    case nationality:
        return CLint(static_cast<long long>(GetCountryIndex(CString(m_payload))));
    case number:
    {
        // The bytes hold only the magnitude, so the sign must be put back.
        CLint value(m_payload, false);
        value.SetNegative(m_negative);
        return value;
    }
    default:
        return CLint(m_payload, false);
    }
}

int CVariant::toInt() const
{
    return toLint().toInt();
}

unsigned int CVariant::toUInt() const
{
    return toLint().toUInt();
}

unsigned long long CVariant::toUInt64() const
{
    return toLint().toUInt64();
}

// Goes through the text form, unlike toInt and toUInt64, which read the big integer. A number of
// up to eight payload bytes prints in decimal with its sign, so -5 gives -5.
long long CVariant::toInt64() const
{
    return toString().toInt64();
}

double CVariant::toDouble() const
{
    return toString().toDouble();
}

// Numbers are tested at full length, not by their low bits. A text is true when it is "true" in
// any letter case or a non-zero integer; for the remaining types any payload counts as true.
bool CVariant::toBool() const
{
    switch (m_type)
    {
    case boolean:
        return BooleanTruth();
    case number:
        return !CLint(m_payload, false).IsZero();
    case string:
    case constchararray:
        return toString().toLower() == CString("true") || toInt64() != 0;
    default:
        return m_payload.count != 0;
    }
}

// Gives the first payload byte, and for a boolean the digit '1' or '0'. An empty payload first
// gets a zero byte, so the result is then 0.
unsigned char CVariant::toChar() const
{
    if (m_type == boolean)
        return toBool() ? '1' : '0';
    if (m_payload.count == 0)
        m_payload.Fill(0, 1);
    return m_payload.data[0];
}

CByteArray CVariant::toByteArray() const
{
    // For an imagefile the payload is only a name and the result is the content of that file. An
    // empty or refused name and a missing file all give an empty array; only the refused name is
    // logged.
    if (m_type != imagefile)
        return m_payload;
    if (m_payload.count == 0)
        return CByteArray();
    const CString name(m_payload);
    if (!IsSafeImageName(name))
    {
        LogGlobalError(CString("Picture name outside the image folder: %").Arg(name).c_str());
        return CByteArray();
    }
    const CString path = GetImagePath(name);
    if (!FileExists(path))
        return CByteArray();
    CFile file(path, 0);
    return file.Read(-1, 0);
}

CString CVariant::GetColorName() const
{
    // A number outside the list gives an empty name.
    const int index = toInt();
    if (index < 0 || index >= int(sizeof kColorNames / sizeof kColorNames[0]))
        return CString();
    return CString(kColorNames[index]);
}

CPosition CVariant::toPosition() const
{
    return CPosition(BitsToDouble(m_payload, 0), BitsToDouble(m_payload, 8));
}

CExtent CVariant::toExtent() const
{
    return CExtent(BitsToDouble(m_payload, 0), BitsToDouble(m_payload, 8));
}

// The format matters only for datetime, date and time; other types ignore it.
CString CVariant::toString(const CString& format) const
{
    switch (m_type)
    {
    case boolean:
        return CString(BooleanTruth() ? "TRUE" : "FALSE");
    case number:
    case grid:
    case color:
    case rownumber:
        // Up to eight bytes fit an unsigned 64-bit value and print in decimal; longer numbers come
        // out as Base64. toSqlString writes decimal for both.
        if (m_payload.count <= 8)
        {
            const CString digits = CString::fromUInt64(m_payload.toUInt64(true));
            return m_negative ? CString("-") + digits : digits;
        }
        return CString(m_payload.toBase64());
    case bytearray:
    case image:
    case widget1:
    case widget2:
        return CString(m_payload.toBase64());
    case string:
        // An empty string with a random length draws its digits at the first reading and stores
        // them, so later calls return the same text. This changes the payload in a const method.
        if (m_payload.count == 0 && m_randomLength != 0)
        {
            CString digits;
            digits.Random(m_randomLength, true);
            m_payload = digits.toByteArray(0);
        }
        return CString(m_payload);
    case datetime:
    {
        CDateTime value;
        // The payload length tells an instant from a time of day: more than four bytes are epoch
        // milliseconds, fewer are milliseconds of the day. SetEpochMs pads to five bytes to keep
        // this true.
        if (m_payload.count > 4)
        {
            if (!EpochDateTime(EpochCount(), true, value))
                return CString();
        }
        else
        {
            value.SetMsTime(m_payload.toUInt64(true));
        }
        if (format.IsNotEmpty())
            return value.toString(format);
        return value.toString(CString(value.millisecond ? "yyyy-MM-dd hh:mm:ss:zzz"
                                                        : "yyyy-MM-dd hh:mm:ss"));
    }
    case date:
    {
        CDateTime value;
        if (!EpochDateTime(EpochCount(), false, value))
            return CString();
        return value.toString(format.IsNotEmpty() ? format : CString("yyyy-MM-dd"));
    }
    case time:
    {
        CDateTime value;
        value.SetMsTime(m_payload.toUInt64(true));
        if (format.IsNotEmpty())
            return value.toString(format);
        // Leaves out what is zero, except the minutes: 10:20:00 gives "10:20", one minute two
        // seconds gives "01:02", and five minutes alone give "05".
        CString pattern;
        if (value.hour)
            pattern += CString("hh:");
        pattern += CString("mm");
        if (value.second || value.millisecond)
            pattern += CString(":ss");
        if (value.millisecond)
            pattern += CString(":zzz");
        return value.toString(pattern);
    }
    default:
        return CString(m_payload);
    }
}

// Date and time types are written as their raw counts, not as formatted text, in line with the
// integer columns GetSqlType declares for them. A rownumber gives an empty text.
CString CVariant::toSqlString() const
{
    switch (m_type)
    {
    case boolean:
        return CString(toInt() != 0 ? "1" : "0");
    case number:
    case grid:
    case color:
    {
        // The whole value in decimal, not its low 32 bits nor its Base64 text: an INTEGER
        // column must get the number itself.
        const CLint value = toLint();
        const CString digits =
            m_payload.count <= 8 ? CString::fromUInt64(value.toUInt64()) : DecimalDigits(value);
        return value.IsNegative() ? CString("-") + digits : digits;
    }
    case datetime:
    case date:
    {
        // Signed: an instant before 1970 is a negative count, which an INTEGER column holds.
        const long long count = EpochCount();
        // The magnitude is formed in unsigned arithmetic, so even the lowest count can be negated;
        // -1 becomes "-" and "1".
        return count < 0 ? CString("-") + CString::fromUInt64(0 - static_cast<unsigned long long>(count))
                         : CString::fromUInt64(static_cast<unsigned long long>(count));
    }
    case time:
        return CString::fromUInt64(toUInt64());
    case rownumber:
        return CString();
    default:
        return toString();
    }
}

bool CVariant::operator<(const CVariant& other) const
{
    return Ordered(*this, other, std::less<>());
}

bool CVariant::operator>(const CVariant& other) const
{
    return Ordered(*this, other, std::greater<>());
}

// Values of different types are compared in the right one's type: number 5 == text "5" holds
// because the copy becomes "5", while number 5 == text "05" does not.
bool CVariant::operator==(const CVariant& other) const
{
    if (m_type == other.m_type)
        return m_payload == other.m_payload;
    if (other.m_type == unknown && other.m_payload.count == 0)
        return false;
    CVariant copy(*this);
    copy.Convert(static_cast<VariantType>(other.m_type));
    // Convert leaves the type alone when it cannot convert, for example to a position; such values
    // are unequal.
    if (copy.m_type != other.m_type)
        return false;
    return copy.m_payload == other.m_payload;
}

CDateTime CVariant::toTime() const
{
    CDateTime result;
    if (IsText(m_type))
    {
        const CString t = toString();
        const CStringArray blankParts = t.Split(CString(" "), false);
        // A text without blanks is split as a whole; otherwise the part with the colon is used, so
        // "2024-01-31 10:20:30" gives 10:20:30.
        const CStringArray parts =
            blankParts.count <= 1 ? t.Split(CString(":"), false) : PartHolding(blankParts, ":");
        ApplyTimeParts(parts, result);
        // Nothing was recognised, so the text is taken as a count of milliseconds of the day.
        if (result.IsNull())
            result.SetMsTime(static_cast<unsigned long long>(t.toInt64()));
        return result;
    }
    // A datestring carries no time of day, so the result stays empty.
    if (m_type == datestring)
        return result;
    result.SetMsTime(toUInt64());
    return result;
}

CDateTime CVariant::toDate() const
{
    CDateTime result;
    if (IsText(m_type) || m_type == datestring)
    {
        const CString t = toString();
        const CStringArray blankParts = t.Split(CString(" "), false);
        CStringArray parts;
        if (blankParts.count <= 1)
            parts = t.Split(CString(t.Contains(CString(".")) ? "." : "-"), false);
        else
            parts = PartHolding(blankParts, "-");
        ApplyDateParts(parts, result);
        if (result.IsNull())
        {
            const long long v = t.toInt64();
            // A bare integer below 2^32 is taken as seconds and a larger one as milliseconds:
            // 1700000000 and 1700000000000 give the same instant.
            if (v < 4294967296LL)
                result.SetEpochSeconds(v, true);
            else
                result.SetEpochMs(static_cast<unsigned long long>(v), true);
        }
        return result;
    }
    if (m_type == datetime)
        EpochDateTime(EpochCount(), true, result);
    else if (m_type == time)
        result.SetEpochMs(toUInt64(), true);
    else
        EpochDateTime(EpochCount(), false, result);
    return result;
}

CDateTime CVariant::toDateTime() const
{
    CDateTime result;
    if (IsText(m_type) || m_type == datestring)
    {
        const CString t = toString();
        const CStringArray blankParts = t.Split(CString(" "), false);
        CStringArray dateParts, timeParts;
        // With two parts the first is the date and the second the time. With three or more, both
        // arrays stay empty and the text is read as a number further down.
        if (blankParts.count == 2)
        {
            const CString& first = blankParts.data[0];
            dateParts = first.Split(CString(first.Contains(CString("-")) ? "-" : "."), false);
            timeParts = blankParts.data[1].Split(CString(":"), false);
        }
        else if (blankParts.count == 1)
        {
            if (t.Contains(CString(":")))
            {
                timeParts = t.Split(CString(":"), false);
            }
            else if (t.Contains(CString(".")))
            {
                const CStringArray parts = t.Split(CString("."), false);
                bool hasYear = false;
                // Dots can separate dates or times; a part of four characters is taken as a year.
                // "31.12.2024" is a date, "10.20.30" a time.
                for (unsigned k = 0; k < parts.count; ++k)
                    hasYear = hasYear || parts.data[k].Length() == 4;
                if (hasYear)
                    dateParts = parts;
                else
                    timeParts = parts;
            }
            else if (t.Contains(CString("-")))
            {
                dateParts = t.Split(CString("-"), false);
            }
        }
        ApplyTimeParts(timeParts, result);
        ApplyDateParts(dateParts, result);
        if (!result.IsNull())
        {
            result.SetLocal(true);
            return result;
        }
        return CDateTime(toUInt64());
    }
    if (m_type == date)
    {
        EpochDateTime(EpochCount(), false, result);
        return result;
    }
    if (m_type == time)
    {
        result.SetMsTime(toUInt64());
        return result;
    }
    // Epoch milliseconds as a datetime stores them (more than four bytes, as its text reads
    // them), and a negative number read back from a datetime column: before 1970.
    const long long count = EpochCount();
    if (count < 0 || (m_type == datetime && m_payload.count > 4))
    {
        EpochDateTime(count, true, result);
        return result;
    }
    return CDateTime(toUInt64());
}

// Changes the value in place. Nothing happens when the type is already right or lies outside the
// known range. The cases read the old payload under the old tag, so the tag may change only at the
// end.
CVariant& CVariant::Convert(VariantType type)
{
    if (unsigned(type) == m_type || unsigned(type) > extent)
        return *this;
    switch (type)
    {
    case boolean:
    {
        const bool truth = toInt() != 0;
        if (truth)
            m_payload.Fill(1, 1);
        else
            m_payload.count = 0;
        break;
    }
    case number:
    case grid:
    case color:
    case rownumber:
        Assign(CVariant(toLint()));
        break;
    case string:
    case nationality:
    case imagefile:
        Assign(CVariant(toString()));
        break;
    case bytearray:
    case image:
    case widget1:
    case widget2:
        // Text is taken as Base64, the reverse of what toString gives for these types. Other types
        // hand over their raw bytes, and an imagefile the content of its file.
        if (IsText(m_type))
        {
            CByteArray decoded;
            decoded.SetBase64(toByteArray());
            m_payload = decoded;
        }
        else
        {
            Assign(CVariant(toByteArray()));
        }
        break;
    case constchararray:
        // Takes the payload bytes as they are, unlike the conversion to string: number 65 becomes
        // "A" here but "65" there.
        Assign(CVariant(toByteArray()));
        break;
    case double_:
        Assign(CVariant(toDouble()));
        break;
    case datetime:
    {
        // Epoch milliseconds are the datetime's own count: kept as they are, without the trip
        // through the local calendar fields (a log of a day reads hundreds of thousands).
        unsigned long long ms = 0;
        if (PlainEpochMs(m_type, m_negative, m_payload, ms))
        {
            CVariant instant(CVariant::datetime);
            instant.SetEpochMs(static_cast<long long>(ms));
            Assign(instant);
            break;
        }
        // A date alone is kept as epoch milliseconds of its midnight, so that the datetime reads
        // it back as that date rather than as milliseconds of a day.
        const CDateTime value = toDateTime();
        if (value.year != 0 && !(value.hour || value.minute || value.second || value.millisecond))
        {
            CVariant ms(CVariant::datetime);
            ms.SetEpochMs(value.ToEpochMs());
            Assign(ms);
        }
        else
        {
            // With year 0 this stores milliseconds of the day, at most 86399999 and so no more
            // than four bytes, which toString shows as a time of day. With a year it stores the
            // padded epoch count.
            Assign(CVariant(value));
        }
        break;
    }
    case date:
        // Stored as the date-time constructor stores a date: before 1970 the two's complement
        // pattern, so that both give the same payload and a database column keeps the sign.
        Assign(CVariant(static_cast<unsigned long long>(toDate().ToEpochSeconds())));
        break;
    case datestring:
        if (IsText(m_type))
        {
            const CString text(m_payload);
            const char* separator = nullptr;
            // The first separator in this order that occurs after the first character wins, so a
            // leading minus does not count.
            for (const char* candidate : {":", ".", "-"})
                if (text.Find(CString(candidate), 1) >= 0)
                {
                    separator = candidate;
                    break;
                }
            if (separator)
            {
                CDateTime value;
                ApplyDateParts(text.Split(CString(separator), false), value);
                // "31.12.2024" becomes "2024-12-31". A text that does not give a year, month and
                // day keeps its bytes, yet is still tagged datestring below.
                if (value.year && value.month && value.day)
                    m_payload = value.toString(CString("yyyy-MM-dd")).toByteArray(0);
            }
        }
        else
        {
            Assign(CVariant(toString()));
        }
        break;
    case time:
        Assign(CVariant(static_cast<unsigned long long>(toTime().GetMsTime())));
        break;
    case position:
    case extent:
        LogGlobalError("Unsupported conversion");
        // Returning here skips the tag change, so the value stays whole; operator== recognises the
        // failure by the old type.
        return *this;
    default:
        return *this;
    }
    // Assign left the temporary's type, for example number for a grid or string for a nationality,
    // so the wanted type is set last.
    m_type = type;
    return *this;
}

CVariant::VariantType CVariant::TypeFromName(const CString& name)
{
    const CString lower = name.toLower();
    for (unsigned k = 0; k < kNamedTypes; ++k)
        if (lower == CString(kTypeNames[k]))
            return static_cast<VariantType>(k);
    // Types without an entry in the list, such as extent, also come back as unknown.
    return unknown;
}

CString CVariant::GetSqlType() const
{
    if (m_type < sizeof kSqlTypes / sizeof kSqlTypes[0])
        return CString(kSqlTypes[m_type]);
    return CString("TEXT");
}

CVariant::VariantType CVariant::TypeFromSqlType(const CString& declared)
{
    // Matches by substring, so the order of the tests decides when several words occur. A BIGINT
    // column matches "int" and reads back as number, which is why EpochCount also accepts a
    // magnitude with a sign.
    const CString d = declared.toLower();
    if (d.Contains(CString("varchar")) || d.Contains(CString("text")) || d.Contains(CString("char")))
        return string;
    if (d.Contains(CString("blob")))
        return bytearray;
    if (d.Contains(CString("datetime")) || d.Contains(CString("timestamp")))
        return string;
    if (d.Contains(CString("integer")) || d.Contains(CString("int")))
        return number;
    // A column without a declared type counts as a number.
    if (d.IsEmpty())
        return number;
    if (d.Contains(CString("decimal")))
        return double_;
    return bytearray;
}

void CVariant::SetImageFolder(const CString& folder)
{
    ImageFolder() = folder;
}

CString CVariant::GetImagePath(const CString& name)
{
    // An empty name gives the folder itself.
    if (name.IsEmpty())
        return ImageFolder();
    // A folder that ends in a slash would double it: "/img/" and "a.png" give "/img/a.png". The
    // name is not checked here; toByteArray does that before it calls.
    return (ImageFolder() + CString("/") + name).Replace(CString("//"), CString("/"));
}

// Writes the type in one byte, the sign in one byte, then the payload; ReadFrom depends on this
// order. All three writes are tried even if one fails. The random length is not written, so a
// random string not yet read goes out empty.
bool CVariant::WriteTo(CStream& out) const
{
    const bool typeWritten = out.WriteByte(static_cast<unsigned char>(m_type));
    const bool signWritten = out.WriteByte(m_negative ? 1 : 0);
    const bool payloadWritten = m_payload.WriteTo(out);
    return typeWritten && signWritten && payloadWritten;
}

bool CVariant::ReadFrom(CStream& in)
{
    // Both start at zero, so they have a defined value even if nothing is read into them. The
    // result is that of the payload read.
    unsigned char type = 0, sign = 0;
    in.ReadByte(type);
    in.ReadByte(sign);
    m_type = type;
    m_negative = sign != 0;
    return m_payload.ReadFrom(in);
}
