#pragma once
// This process's memory as the kernel counts it, for the tests that bound what a hostile peer
// can make the server hold.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace memtest
{
// A field of /proc/self/status in kB ("VmRSS" the resident memory, "VmHWM" its peak, which
// writing 5 to /proc/self/clear_refs resets); -1 when it cannot be read.
inline long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// ThreadSanitizer keeps shadow memory beside every page the program touches, so a resident
// bound is loosened in its builds; the other builds hold the tight one.
#if defined(__SANITIZE_THREAD__)
constexpr long kResidentScale = 4;
#else
constexpr long kResidentScale = 1;
#endif
} // namespace memtest
