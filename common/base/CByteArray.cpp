#include "common/base/CByteArray.h"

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

bool CByteArray::operator==(const CByteArray& other) const
{
    return count == other.count && (count == 0 || std::memcmp(data, other.data, count) == 0);
}
