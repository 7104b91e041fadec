// Helpers shared by the benchmarks.
#pragma once

#include <cstdio>
#include <string>

namespace benchkit
{
// Everything a shell command writes to its standard output (the peers measured beside ours,
// such as "openssl speed"); empty when it cannot start.
inline std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}
} // namespace benchkit
