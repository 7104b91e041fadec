#pragma once
// Small helpers the base tests share: strings and byte arrays built from and
// turned into plain std values, the bytes an outside command prints or a file
// holds, and a monotonic clock in milliseconds for waits.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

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

// The whole content of a file; empty when it cannot be read.
inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline long long MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
