#pragma once
// Small helpers the base tests share: strings and byte arrays built from and
// turned into plain std values, and the bytes an outside command prints.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// A string of the given code points, built without any decoder.
inline CString Codes(std::initializer_list<unsigned int> codes)
{
    CString s;
    for (unsigned int c : codes)
        s += c;
    return s;
}

inline std::vector<unsigned int> CodesOf(const CString& s)
{
    std::vector<unsigned int> v;
    for (int i = 0; i < s.Length(); i++)
        v.push_back(s.GetAt(i).Value());
    return v;
}

inline std::string Utf8(const CString& s)
{
    return std::string(s.c_str());
}

inline CByteArray ByteArray(std::initializer_list<unsigned char> bytes)
{
    return CByteArray(bytes.begin(), static_cast<unsigned int>(bytes.size()));
}

inline std::vector<unsigned char> BytesOf(const CByteArray& a)
{
    return std::vector<unsigned char>(a.data, a.data + a.count);
}

inline std::string TextOf(const CByteArray& a)
{
    return std::string(reinterpret_cast<const char*>(a.data), a.count);
}

// Everything the shell command prints on its standard output; empty when it
// cannot be started.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}
