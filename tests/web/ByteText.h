#pragma once
// Byte arrays from test text and their spaced lower-case hex form, as the
// compression tests write their expected bytes; the plain hex form of bytes
// handed to a python3 peer on its command line.

#include "common/base/CByteArray.h"

#include <string>

inline CByteArray Text(const std::string& s)
{
    return CByteArray(s.data(), unsigned(s.size()));
}

inline std::string Hex(const CByteArray& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < b.count; ++i)
    {
        if (i)
            s += ' ';
        s += digits[b.data[i] >> 4];
        s += digits[b.data[i] & 15];
    }
    return s;
}

inline std::string PlainHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes)
    {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
