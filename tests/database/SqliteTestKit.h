#pragma once
// Shared pieces of the database tests: a fresh temporary folder per test, and
// Debian's sqlite3 command-line program as the independent reader of the files
// the driver writes.

#include "common/base/CString.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// Deletes the folder and everything below it.
inline void RemoveTree(const std::string& path)
{
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat info;
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

class CTempFolder
{
public:
    CTempFolder()
    {
        char pattern[] = "/tmp/lw_db_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~CTempFolder() { RemoveTree(m_path); }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Single-quoted for the shell.
inline std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Output of a shell command (stdout), with its exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status)
        *status = rc;
    return output;
}

// What the sqlite3 CLI prints for the SQL on the file: one line per row,
// values joined by "|", the final line end removed.
inline std::string Cli(const std::string& file, const std::string& sql)
{
    std::string out = RunCommand("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql) + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::vector<std::string> CliLines(const std::string& file, const std::string& sql)
{
    std::vector<std::string> lines;
    const std::string out = Cli(file, sql);
    size_t start = 0;
    while (start <= out.size() && !out.empty())
    {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

inline std::string Str(const CString& text)
{
    return std::string(text.c_str(0));
}
