#include "common/base/CByteArray.h"
#include "common/base/CChar.h"
#include "common/base/CString.h"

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

bool CByteArray::operator==(const CByteArray& other) const
{
    return count == other.count && (count == 0 || std::memcmp(data, other.data, count) == 0);
}
