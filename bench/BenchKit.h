// Helpers shared by the benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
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

// What `openssl speed -mr` with the options measures in bytes per second (its "+F:" line ends
// with the figure); 0 when it gives none.
inline double OpensslSpeedRate(const std::string& options)
{
    const std::string output = Output("openssl speed -mr " + options + " 2>/dev/null");
    const size_t line = output.find("+F:");
    if (line == std::string::npos)
        return 0;
    const size_t end = output.find('\n', line);
    const std::string figures = output.substr(line, end - line);
    return std::atof(figures.substr(figures.rfind(':') + 1).c_str());
}

// The microseconds of one operation from the operations per second in the table `openssl speed`
// prints for the public-key algorithms: the row's last column, or the last two for a row of sign
// and verify (label: the row's start, such as "rsa 2048 bits"); 0 when the row is missing.
inline void OpensslSpeedTimes(const std::string& text, const std::string& label, bool two, double& first,
                              double& second)
{
    first = second = 0;
    const size_t at = text.rfind(label);
    if (at == std::string::npos)
        return;
    std::istringstream in(text.substr(at + label.size()));
    std::string t1, t2, r1, r2;
    if (two)
        in >> t1 >> t2 >> r1 >> r2;
    else
        in >> t1 >> r1;
    first = 1e6 / std::atof(r1.c_str());
    second = two ? 1e6 / std::atof(r2.c_str()) : 0;
}
} // namespace benchkit
