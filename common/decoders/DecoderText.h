#pragma once

// Text fields of the line-based decoders (AMB-20, AMB P98).

#include <cstddef>
#include <string>

namespace decoders
{
// Hexadecimal digits of text[start .. start + count), big-endian; characters
// below '0' are dropped and any other character that is no digit counts as 0.
inline unsigned long long HexDigitsValue(const std::string& text, size_t start,
                                         size_t count = std::string::npos)
{
    unsigned long long value = 0;
    const size_t size = text.size();
    const size_t end = start >= size ? start : (count >= size - start ? size : start + count);
    for (size_t i = start; i < end; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '0')
            continue;
        unsigned digit = 0;
        if (c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        value = (value << 4) | digit;
    }
    return value;
}

// True when every character of the range is a hexadecimal digit. The lines
// carry no check, so anything else in a field is damage, also a character
// below '0' that HexDigitsValue would skip and so shift the digits after it.
inline bool HexDigitsValid(const std::string& text, size_t start, size_t count)
{
    for (size_t i = start; i < start + count && i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The same for decimal digits.
inline bool DecimalDigitsValid(const std::string& text, size_t start, size_t count)
{
    for (size_t i = start; i < start + count && i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}
} // namespace decoders
