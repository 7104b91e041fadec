#pragma once
// Asks Python's calendar and time-zone code (data/datetime_reference.py) for the answers the
// date-time tests compare with.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

// Answers of the Python reference (tests/base/data/datetime_reference.py),
// one line per request.
inline std::vector<std::string> AskPython(const std::vector<std::string>& requests)
{
    char path[] = "/tmp/lw_datetime_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string all;
    for (const std::string& r : requests)
        all += r + "\n";
    EXPECT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    close(fd);
    std::string command =
        std::string("/usr/bin/python3 ") + LW_TEST_DATA_DIR + "/datetime_reference.py < " + path;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe)
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
        {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        pclose(pipe);
    }
    unlink(path);
    EXPECT_EQ(lines.size(), requests.size());
    return lines;
}
