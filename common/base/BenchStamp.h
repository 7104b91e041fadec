#pragma once
// The timing benchmarks' trace: with LW_STAMP_FILE set, one line per call, "<what> <CLOCK_MONOTONIC
// ns> <detail>", appended to that file; with it unset nothing is opened or written. Each line is
// one write to a file opened for appending, so lines of several threads never mix.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

inline int BenchStampFile()
{
    static const int fd = []() {
        const char* path = getenv("LW_STAMP_FILE");
        return path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    return fd;
}

// Whether the trace is on: callers test it before they build a detail.
inline bool BenchStamping() { return BenchStampFile() >= 0; }

inline void BenchStamp(const char* what, const std::string& detail)
{
    const int fd = BenchStampFile();
    if (fd < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char head[64];
    const int length = snprintf(head, sizeof head, "%s %lld ", what,
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::string line(head, static_cast<size_t>(length > 0 ? length : 0));
    line += detail;
    line += '\n';
    if (write(fd, line.data(), line.size()) < 0)
        return;
}
