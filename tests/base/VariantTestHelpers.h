#pragma once
// Small helpers shared by the typed value's tests.

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "tests/base/ZoneScope.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace varianttest
{
inline std::string Str(const CString& s)
{
    CString copy(s);
    return copy.c_str(0);
}

inline std::string Hex(const CByteArray& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned k = 0; k < bytes.count; ++k)
    {
        std::snprintf(digits, sizeof digits, "%02x", bytes.data[k]);
        text += digits;
    }
    return text;
}

inline CByteArray Bytes(const char* hex)
{
    CByteArray bytes;
    bytes.SetHex(CString(hex));
    return bytes;
}

// The stream form of the value in byte order mode.
inline std::string StreamHex(const CVariant& value, int mode = 0)
{
    CByteArray buffer;
    CStream stream(&buffer, mode);
    value.WriteTo(stream);
    return Hex(buffer);
}

// A value of any type with the given payload and sign, built through its stream form.
inline CVariant Make(unsigned type, const CByteArray& payload, bool negative = false)
{
    CByteArray buffer;
    CStream stream(&buffer, 0);
    stream.WriteByte(static_cast<unsigned char>(type));
    stream.WriteByte(negative ? 1 : 0);
    payload.WriteTo(stream);
    CVariant value;
    value.ReadFrom(stream);
    return value;
}

inline CVariant MakeText(unsigned type, const char* text)
{
    return Make(type, CByteArray(text, unsigned(std::char_traits<char>::length(text))));
}

} // namespace varianttest
