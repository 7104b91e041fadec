#pragma once
// Runs Debian's python3 on a script of tests/database/data with a temporary input file, for
// the tests that check our text forms against Python's own readers and writers.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/base/TestBytes.h"

class CTempFile
{
public:
    explicit CTempFile(const std::string& content, const char* suffix = "")
    {
        char pattern[] = "/tmp/lw_rows_XXXXXX";
        const int fd = mkstemp(pattern);
        m_path = pattern;
        if (fd >= 0)
        {
            const ssize_t n = write(fd, content.data(), content.size());
            (void)n;
            close(fd);
        }
        if (*suffix)
        {
            const std::string renamed = m_path + suffix;
            rename(m_path.c_str(), renamed.c_str());
            m_path = renamed;
        }
    }
    ~CTempFile() { unlink(m_path.c_str()); }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The output of data/<script> run on a file holding input, with extra arguments.
inline std::string RunPython(const std::string& script, const std::string& input,
                             const std::string& arguments = std::string())
{
    CTempFile file(input);
    return CommandOutput("/usr/bin/python3 " + std::string(LW_TEST_DATA_DIR) + "/" + script + " " +
                         file.Path() + " " + arguments + " 2>&1");
}

// Bytes from lowercase hex digits.
inline std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Lines of space-separated hex fields, one record a line; "-" stands for an empty field.
inline std::vector<std::vector<std::string>> HexRecords(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> fields;
        const std::string line = text.substr(start, end - start);
        size_t p = 0;
        while (p <= line.size() && !line.empty())
        {
            size_t q = line.find(' ', p);
            if (q == std::string::npos)
                q = line.size();
            const std::string hex = line.substr(p, q - p);
            fields.push_back(hex == "-" ? std::string() : FromHex(hex));
            p = q + 1;
        }
        records.push_back(fields);
        start = end + 1;
    }
    return records;
}
