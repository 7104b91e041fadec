#include "common/base/CByteArray.h"
#include "common/base/CChar.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/crypto/CRandom.h"

#include <cstdio>
#include <cstring>

unsigned int TextLength(const char* text)
{
    return text ? static_cast<unsigned int>(std::strlen(text)) : 0;
}

int HexDigitValue(unsigned int c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return 0;
}

CByteArray::CByteArray(const void* bytes, unsigned int n)
{
    const unsigned char* source = static_cast<const unsigned char*>(bytes);
    if (n > 0 && source)
        Assign(n, source);
}

CByteArray::CByteArray(const CByteArray* other)
{
    if (other)
        CArray<unsigned char>::operator=(*other);
}

CByteArray::CByteArray(int value)
{
    if (value != 0)
    {
        char text[96];
        std::snprintf(text, sizeof text, "CByteArray::CArray(NULL) constructor called with value (i=%d)!",
                      value);
        LogGlobalError(text);
    }
}

CByteArray& CByteArray::operator=(const char* text)
{
    const unsigned int n = TextLength(text);
    count = 0;
    if (n > 0)
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        Assign(n, bytes);
    }
    return *this;
}

CByteArray& CByteArray::operator=(const CByteArray* other)
{
    if (!other)
        count = 0;
    else if (other != this)
        CArray<unsigned char>::operator=(*other);
    return *this;
}

CByteArray& CByteArray::SetHex(const CString& text)
{
    unsigned char digits[2];
    unsigned int kept = 0;
    const int length = text.Length();
    for (int i = 0; i < length; i++)
        if (text.GetAt(i).Value() >= '0')
            kept++;
    count = 0;
    if (kept == 0)
        return *this;
    Grow((kept + 1) / 2);
    // An odd count reads as if a '0' stood in front.
    unsigned int have = kept % 2;
    digits[0] = '0';
    for (int i = 0; i < length; i++)
    {
        const CChar c = text.GetAt(i);
        if (c.Value() < '0')
            continue;
        digits[have++] = c.ToLatin1();
        if (have == 2)
        {
            data[count++] =
                static_cast<unsigned char>(HexDigitValue(digits[0]) << 4 | HexDigitValue(digits[1]));
            have = 0;
        }
    }
    return *this;
}

CString CByteArray::toString(bool stopAtLineEnd) const
{
    CString out;
    out.Reserve(static_cast<int>(count));
    const unsigned char* pos = data;
    const unsigned char* end = data + count;
    while (pos < end)
    {
        const unsigned char* start = pos;
        CChar c;
        if (!c.ReadUtf8(pos, end))
        {
            c = CChar(static_cast<unsigned int>(*start));
            pos = start + 1;
        }
        if (c.IsNull() || (stopAtLineEnd && (c.IsCR() || c.IsLF())))
            break;
        out += c;
    }
    return out;
}

int CByteArray::toString(CString& out) const
{
    out.Clear();
    out.Reserve(static_cast<int>(count));
    const unsigned char* pos = data;
    const unsigned char* end = data + count;
    while (pos < end)
    {
        CChar c;
        if (!c.ReadUtf8(pos, end))
            continue;
        if (c.IsNull())
            break;
        out += c;
    }
    return out.Length();
}

CString CByteArray::toStringReplacing(bool* valid) const
{
    CString out;
    toStringReplacing(out, valid);
    return out;
}

namespace
{
const unsigned kReplacement = 0xFFFD;

// Strict UTF-8 (CChar's rule): calls emit(code, from, to) for each character with the bytes
// [from, to) that spelt it, and with U+FFFD for every null and every maximal ill-formed part (an
// overlong form, a surrogate, a code point past U+10FFFF, a sequence cut short, a stray byte).
// True when nothing was replaced.
template <class Emit> bool DecodeStrictUtf8(const unsigned char* data, unsigned count, Emit emit)
{
    bool clean = true;
    unsigned i = 0;
    const unsigned char* end = data + count;
    while (i < count)
    {
        CChar c;
        const int n = c.ScanUtf8(data + i, end);
        const unsigned length = unsigned(n > 0 ? n : -n);
        if (n <= 0 || c.IsNull())
        {
            clean = false;
            emit(kReplacement, i, i + length);
        }
        else
            emit(c.Value(), i, i + length);
        i += length;
    }
    return clean;
}
} // namespace

void CByteArray::toStringReplacing(CString& out, bool* valid) const
{
    out.Clear();
    out.Reserve(static_cast<int>(count));
    const bool clean =
        DecodeStrictUtf8(data, count, [&out](unsigned code, unsigned, unsigned) { out += CChar(code); });
    if (valid)
        *valid = clean;
}

bool CByteArray::IsStrictUtf8() const
{
    return DecodeStrictUtf8(data, count, [](unsigned, unsigned, unsigned) {});
}

void CByteArray::ReplaceIllFormedUtf8()
{
    if (IsStrictUtf8())
        return;
    static const unsigned char replacement[3] = {0xEF, 0xBF, 0xBD};
    CByteArray out;
    out.Grow(count + 16);
    DecodeStrictUtf8(data, count, [&](unsigned code, unsigned from, unsigned to) {
        if (code == kReplacement)
            out.Append(replacement, 3);
        else
            out.Append(data + from, to - from);
    });
    Swap(out);
}

bool CByteArray::operator==(const CByteArray& other) const
{
    return count == other.count && (count == 0 || std::memcmp(data, other.data, count) == 0);
}

// ---- integers -------------------------------------------------------------

CByteArray& CByteArray::fromInt(long long value, bool mostSignificantFirst)
{
    unsigned long long magnitude = (unsigned long long)value;
    if (value < 0)
    {
        CLogger log("fromInt");
        log.Log("Negative integer changed to positive byte array");
        magnitude = 0 - magnitude;
    }
    return SetInt64(magnitude, mostSignificantFirst);
}

CByteArray& CByteArray::SetInt64(unsigned long long value, bool mostSignificantFirst)
{
    count = 0;
    Grow(8);
    for (; value; value >>= 8)
        data[count++] = (unsigned char)value;
    if (mostSignificantFirst)
        Reverse();
    return *this;
}

unsigned long long CByteArray::toUInt64(bool mostSignificantFirst) const
{
    unsigned long long value = 0;
    if (mostSignificantFirst)
    {
        for (unsigned i = count > 8 ? count - 8 : 0; i < count; ++i)
            value = (value << 8) | data[i];
    }
    else
    {
        for (unsigned i = count < 8 ? count : 8; i > 0; --i)
            value = (value << 8) | data[i - 1];
    }
    return value;
}

// ---- hexadecimal ----------------------------------------------------------

namespace
{
const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position of each byte in the Base64 alphabet; 0xFF for every other byte.
struct CBase64Table
{
    unsigned char value[256];
    CBase64Table()
    {
        std::memset(value, 0xFF, sizeof value);
        for (unsigned i = 0; i < 64; ++i)
            value[(unsigned char)kBase64[i]] = (unsigned char)i;
    }
};
const CBase64Table kBase64Values;

// Results are sized once and filled in place; a size past 32 bits cannot be
// held by an array and is refused.
bool Allocate(CByteArray& out, unsigned long long size, const char* what)
{
    out.count = 0;
    if (size > 0xFFFFFFF0ull)
    {
        char line[96];
        std::snprintf(line, sizeof line, "%s: result of %llu bytes too large", what, size);
        LogGlobalError(line);
        return false;
    }
    if (size)
        out.Grow(unsigned(size));
    return true;
}
} // namespace

CByteArray CByteArray::toHex(bool space, bool upperCase, bool comma, bool prefix, unsigned lineLength) const
{
    CByteArray out;
    if (count == 0)
        return out;
    const unsigned long long perByte = 2 + (prefix ? 2 : 0) + (space ? 1 : 0) + (comma ? 1 : 0);
    const unsigned long long breaks = lineLength ? count / (1ull + lineLength) : 0;
    if (!Allocate(out, perByte * count + breaks, "toHex"))
        return out;
    const char* digits = upperCase ? kUpperHex : kLowerHex;
    unsigned char* p = out.data;
    unsigned onLine = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        if (prefix)
        {
            *p++ = '0';
            *p++ = 'x';
        }
        *p++ = (unsigned char)digits[data[i] >> 4];
        *p++ = (unsigned char)digits[data[i] & 15];
        if (space)
            *p++ = ' ';
        if (comma && i + 1 < count)
            *p++ = ',';
        if (lineLength && ++onLine > lineLength)
        {
            *p++ = '\n';
            onLine = 0;
        }
    }
    out.count = unsigned(p - out.data);
    return out;
}

// ---- Base64 ---------------------------------------------------------------

CByteArray CByteArray::toBase64(bool cr, bool lf, unsigned lineLength) const
{
    CByteArray out;
    const unsigned long long groups = (count + 2ull) / 3;
    const unsigned breakBytes = (cr ? 1 : 0) + (lf ? 1 : 0);
    // The counter grows by 4 per group, so a break follows every
    // ceil(lineLength / 4) groups.
    const unsigned long long groupsPerLine = lineLength ? (lineLength + 3ull) / 4 : 0;
    const unsigned long long breaks = groupsPerLine ? groups / groupsPerLine : 0;
    if (!Allocate(out, groups * 4 + breaks * breakBytes, "toBase64"))
        return out;
    unsigned char* p = out.data;
    unsigned long long onLine = 0;
    unsigned i = 0;
    const auto lineBreak = [&] {
        if (groupsPerLine && ++onLine == groupsPerLine)
        {
            if (cr)
                *p++ = 13;
            if (lf)
                *p++ = 10;
            onLine = 0;
        }
    };
    for (; i + 3 <= count; i += 3)
    {
        const unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
        p[0] = (unsigned char)kBase64[v >> 18];
        p[1] = (unsigned char)kBase64[(v >> 12) & 63];
        p[2] = (unsigned char)kBase64[(v >> 6) & 63];
        p[3] = (unsigned char)kBase64[v & 63];
        p += 4;
        lineBreak();
    }
    if (i < count)
    {
        const unsigned rest = count - i;
        const unsigned v = unsigned(data[i]) << 16 | (rest > 1 ? unsigned(data[i + 1]) << 8 : 0);
        p[0] = (unsigned char)kBase64[v >> 18];
        p[1] = (unsigned char)kBase64[(v >> 12) & 63];
        p[2] = rest > 1 ? (unsigned char)kBase64[(v >> 6) & 63] : '=';
        p[3] = '=';
        p += 4;
        lineBreak();
    }
    out.count = unsigned(p - out.data);
    return out;
}

CByteArray CByteArray::toBase64Url() const
{
    CByteArray out = toBase64(false, false, 0);
    while (out.count && out.data[out.count - 1] == '=')
        --out.count;
    for (unsigned i = 0; i < out.count; ++i)
    {
        if (out.data[i] == '+')
            out.data[i] = '-';
        else if (out.data[i] == '/')
            out.data[i] = '_';
    }
    return out;
}

CByteArray& CByteArray::SetBase64(const CByteArray& text)
{
    if (&text == this)
    {
        const CByteArray copy(text);
        return SetBase64(copy);
    }
    const unsigned char* table = kBase64Values.value;
    count = 0;
    if (text.count == 0)
        return *this;
    Grow(unsigned((text.count + 3ull) / 4 * 3));
    const unsigned char* in = text.data;
    const unsigned n = text.count;
    unsigned char* p = data;
    for (unsigned i = 0; i < n; i += 4)
    {
        if (i + 4 <= n)
        {
            const unsigned a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
            if (((a | b | c | d) & 0x80) == 0)
            {
                const unsigned v = a << 18 | b << 12 | c << 6 | d;
                p[0] = (unsigned char)(v >> 16);
                p[1] = (unsigned char)(v >> 8);
                p[2] = (unsigned char)v;
                p += 3;
                continue;
            }
        }
        // A group with a character outside the alphabet (or cut by the end).
        const auto at = [&](unsigned k) -> unsigned { return i + k < n ? table[in[i + k]] : 0xFF; };
        const unsigned a = at(0);
        if (a == 0xFF)
            break;
        unsigned b = at(1);
        if (b == 0xFF)
            b = 0;
        *p++ = (unsigned char)(a << 2 | b >> 4);
        const unsigned c = at(2);
        if (c == 0xFF)
            break;
        *p++ = (unsigned char)((b & 15) << 4 | c >> 2);
        const unsigned d = at(3);
        if (d == 0xFF)
            break;
        *p++ = (unsigned char)((c & 3) << 6 | d);
    }
    count = unsigned(p - data);
    return *this;
}

CByteArray& CByteArray::SetBase64(const CString& text)
{
    CByteArray bytes = text.toByteArray(0);
    unsigned kept = 0;
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        if (bytes.data[i] != 10 && bytes.data[i] != 13)
            bytes.data[kept++] = bytes.data[i];
    }
    bytes.count = kept;
    return SetBase64(bytes);
}

CByteArray& CByteArray::SetBase64Url(const CByteArray& text)
{
    CByteArray copy(text);
    for (unsigned i = 0; i < copy.count; ++i)
    {
        if (copy.data[i] == '-')
            copy.data[i] = '+';
        else if (copy.data[i] == '_')
            copy.data[i] = '/';
    }
    switch (copy.count % 4)
    {
    case 2:
        copy.Append('=', 2);
        break;
    case 3:
        copy.Append('=', 1);
        break;
    case 1:
        LogGlobalError("Illegal base64url string!");
        break;
    default:
        break;
    }
    return SetBase64(copy);
}

CByteArray& CByteArray::SetBase64Url(const CString& text)
{
    return SetBase64Url(text.toByteArray(0));
}

CByteArray& CByteArray::SetPem(CStream& in)
{
    const CString dashes("-----");
    CString body;
    CString line;
    bool inBlock = false;
    while (in.ReadLine(line))
    {
        const bool marker = line.Left(5) == dashes;
        if (!inBlock)
        {
            inBlock = marker;
            continue;
        }
        if (marker)
            break;
        body += line;
    }
    return SetBase64(body);
}

CByteArray& CByteArray::SetPem(const CByteArray& text)
{
    CStream in(text, 0);
    count = 0;
    return SetPem(in);
}

// ---- percent encoding -----------------------------------------------------

namespace
{
bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

bool IsReserved(unsigned char c)
{
    return c != 0 && std::strchr(" !*'();:@&=+$,/?#[]", c) != nullptr;
}
} // namespace

CByteArray CByteArray::PercentEncode(bool keepReserved) const
{
    CByteArray out;
    if (!Allocate(out, 3ull * count, "PercentEncode"))
        return out;
    unsigned char* p = out.data;
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned char c = data[i];
        if (IsUnreserved(c) || (keepReserved && IsReserved(c)))
        {
            *p++ = c;
            continue;
        }
        *p++ = '%';
        *p++ = (unsigned char)kUpperHex[c >> 4];
        *p++ = (unsigned char)kUpperHex[c & 15];
    }
    out.count = unsigned(p - out.data);
    return out;
}

CByteArray CByteArray::PercentDecode() const
{
    CByteArray out;
    PercentDecode(data, count, false, out);
    return out;
}

void CByteArray::PercentDecode(const unsigned char* bytes, unsigned n, bool plusForSpace, CByteArray& out)
{
    if (!Allocate(out, n, "PercentDecode"))
        return;
    unsigned char* p = out.data;
    for (unsigned i = 0; i < n; ++i)
    {
        if (bytes[i] != '%')
        {
            *p++ = plusForSpace && bytes[i] == '+' ? ' ' : bytes[i];
            continue;
        }
        if (n - i - 1 < 2)
            break;
        // The two bytes as SetHex reads them: bytes below '0' are dropped, a
        // lone kept digit is the low nibble.
        unsigned value = 0;
        unsigned kept = 0;
        for (unsigned k = 1; k <= 2; ++k)
        {
            const unsigned char c = bytes[i + k];
            if (c < '0')
                continue;
            value = value << 4 | unsigned(HexDigitValue(c));
            ++kept;
        }
        if (kept)
            *p++ = (unsigned char)value;
        i += 2;
    }
    out.count = unsigned(p - out.data);
}

// ---- text -----------------------------------------------------------------

CString CByteArray::toPrintable() const
{
    CString out;
    out.Reserve(int(count));
    for (unsigned i = 0; i < count; ++i)
    {
        const CChar c(static_cast<unsigned>(data[i]));
        out += (c.IsAlpha() || c.IsDigit()) ? c : CChar('.');
    }
    return out;
}

bool CByteArray::IsPrintable(bool allowControls) const
{
    const unsigned char* pos = data;
    const unsigned char* end = data + count;
    while (pos < end)
    {
        CChar c;
        if (!c.ReadUtf8(pos, end) || !c.IsPrintable(allowControls, true, true))
            return false;
    }
    return true;
}

CString CByteArray::toBinary() const
{
    CString out;
    out.Reserve(int(8 * count));
    for (unsigned i = 0; i < count; ++i)
    {
        for (int bit = 7; bit >= 0; --bit)
            out += CChar((data[i] >> bit) & 1 ? '1' : '0');
    }
    return out;
}

// ---- bits -----------------------------------------------------------------

bool CByteArray::GetBit(int n) const
{
    if (n < 0 || unsigned(n / 8) >= count)
        return false;
    return (data[n / 8] >> (7 - n % 8)) & 1;
}

void CByteArray::SetBit(int n, bool value)
{
    if (n < 0)
        return;
    const unsigned index = unsigned(n / 8);
    if (index >= count)
    {
        const unsigned old = count;
        Grow(index + 1);
        std::memset(data + old, 0, index + 1 - old);
        count = index + 1;
    }
    const unsigned char mask = (unsigned char)(0x80 >> (n % 8));
    if (value)
        data[index] |= mask;
    else
        data[index] &= (unsigned char)~mask;
}

void CByteArray::ShiftRight()
{
    unsigned carry = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned next = data[i] & 1;
        data[i] = (unsigned char)(data[i] >> 1 | carry << 7);
        carry = next;
    }
}

// ---- slicing, filling, combining ------------------------------------------

CByteArray CByteArray::Left(unsigned n) const
{
    return CByteArray(data, n < count ? n : count);
}

CByteArray CByteArray::Right(unsigned n) const
{
    const unsigned m = n < count ? n : count;
    return CByteArray(data + (count - m), m);
}

CByteArray CByteArray::PadLeft(unsigned char fill, unsigned width) const
{
    if (count >= width)
        return *this;
    CByteArray out;
    out.Grow(width);
    std::memset(out.data, fill, width - count);
    if (count)
        std::memcpy(out.data + (width - count), data, count);
    out.count = width;
    return out;
}

CByteArray CByteArray::PadRight(unsigned char fill, unsigned width) const
{
    if (count >= width)
        return *this;
    CByteArray out;
    out.Grow(width);
    if (count)
        std::memcpy(out.data, data, count);
    std::memset(out.data + count, fill, width - count);
    out.count = width;
    return out;
}

CByteArray& CByteArray::Fill(unsigned char value, unsigned n)
{
    count = 0;
    if (n == 0)
        return *this;
    Grow(n);
    std::memset(data, value, n);
    count = n;
    return *this;
}

CByteArray& CByteArray::Random(unsigned n, bool nonZero)
{
    count = 0;
    if (n == 0)
        return *this;
    Grow(n);
    CRandom::GetRandom(data, n, nonZero);
    count = n;
    return *this;
}

CByteArray& CByteArray::Replace(unsigned char from, unsigned char to)
{
    for (unsigned i = 0; i < count; ++i)
    {
        if (data[i] == from)
            data[i] = to;
    }
    return *this;
}

CByteArray& CByteArray::operator^=(const CByteArray& other)
{
    if (&other == this)
    {
        // An empty array may have no storage at all.
        if (count)
            std::memset(data, 0, count);
        return *this;
    }
    if (other.count > count)
    {
        const unsigned old = count;
        Grow(other.count);
        std::memset(data + old, 0, other.count - old);
        count = other.count;
    }
    for (unsigned i = 0; i < other.count; ++i)
        data[i] ^= other.data[i];
    return *this;
}

CByteArray operator+(const CByteArray& first, const CByteArray& second)
{
    CByteArray joined(first);
    if (second.count)
        joined.Append(second, 0);
    return joined;
}

// ---- comparison -----------------------------------------------------------

bool CByteArray::operator==(const CString& text) const
{
    return *this == text.toByteArray(0);
}

bool CByteArray::operator<(const CByteArray& other) const
{
    if (count != other.count)
        return count < other.count;
    return count && std::memcmp(data, other.data, count) < 0;
}

// ---- streams --------------------------------------------------------------

unsigned CByteArray::Read(CStream& in, unsigned n)
{
    *this = in.ReadBytes(n);
    return count;
}

bool CByteArray::Write(CStream& out, unsigned n) const
{
    out.WriteBytes(*this, n);
    return true;
}

void CByteArray::CopyTo(void* dst, unsigned n) const
{
    const unsigned m = n < count ? n : count;
    if (m)
        std::memcpy(dst, data, m);
}

bool CByteArray::WriteTo(CStream& out) const
{
    return out.WriteArray(*this);
}

bool CByteArray::ReadFrom(CStream& in)
{
    const unsigned n = in.ReadWord32();
    if (in.Count() < n)
        return false;
    if (n == 0)
    {
        count = 0;
        return true;
    }
    return in.ReadBytes(*this, n);
}
