#pragma once
// Helpers of the big-number and RSA tests: numbers as hex text both ways, and the lines an
// outside reference (Debian's python3, openssl) prints.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CLint.h"
#include "tests/base/TestBytes.h"

#include <sstream>
#include <string>
#include <vector>

namespace numkit
{
// A non-negative number from big-endian hex digits.
inline CLint FromHex(const std::string& text)
{
    CByteArray bytes;
    bytes.SetHex(CString(text.c_str()));
    return CLint(bytes, false);
}

// Lower-case hex digits without leading zeros, "0" for zero (Python's format(x, 'x')).
inline std::string Hex(const CLint& value)
{
    std::string digits = value.toHex(true, 0).c_str();
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// The lines the shell command prints on its standard output.
inline std::vector<std::string> Lines(const std::string& command)
{
    std::vector<std::string> lines;
    std::istringstream in(CommandOutput(command));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
} // namespace numkit
