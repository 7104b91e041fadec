#pragma once
// Runs the real peers of the web tests (Debian's python3, curl, nc, wrk, jq) as child processes
// and collects what they print. A missing peer makes the test skip with a message naming it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace peers
{
inline bool HasProgram(const char* path)
{
    return access(path, X_OK) == 0;
}

// A fresh temporary file path, removed by the caller when it is done.
inline std::string TempPath(const char* suffix)
{
    char pattern[] = "/tmp/lw_web_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    const std::string path = std::string(pattern) + suffix;
    if (*suffix)
        rename(pattern, path.c_str());
    return path;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The command's standard output; its exit status in status.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        const int rc = pclose(pipe);
        if (status)
            *status = rc;
    }
    else if (status)
        *status = -1;
    return output;
}

// Runs a Python script (Debian's interpreter) with the given arguments.
inline std::string Python(const std::string& script, const std::string& arguments = std::string(),
                          int* status = nullptr)
{
    const std::string path = TempPath(".py");
    WriteFile(path, script);
    const std::string output = Run("/usr/bin/python3 " + path + " " + arguments, status);
    unlink(path.c_str());
    return output;
}

// jq's compact output for the filter over the JSON text, without the last line end.
inline std::string Jq(const std::string& json, const std::string& filter)
{
    const std::string path = TempPath(".json");
    WriteFile(path, json);
    std::string out = Run("jq -c '" + filter + "' " + path + " 2>&1");
    unlink(path.c_str());
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Whether Debian's python3 can import the module (python3-websockets, python3-aiosmtpd).
inline bool HasPythonModule(const char* module)
{
    int status = -1;
    Run(std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null", &status);
    return status == 0;
}

// Whether node finds Debian's node-ws.
inline bool HasNodeWs()
{
    int status = -1;
    Run("/usr/bin/node -e \"require('/usr/share/nodejs/ws')\" 2>/dev/null", &status);
    return status == 0;
}
} // namespace peers

#define LW_REQUIRE_PEER(path)                                                                    \
    do                                                                                           \
    {                                                                                            \
        if (!peers::HasProgram(path))                                                            \
            GTEST_SKIP() << path << " is not installed (scripts/packages lists its package)";   \
    } while (0)
