#pragma once
// Helpers of the JSON tests: temporary folders and files, shell commands with
// their exit status, and an independent JSON text of a tree's value (every
// string escaped as \uXXXX), which Python's json and jq compare with their
// own reading of the same document.

#include "common/script/CElementNode.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class CTempFolder
{
public:
    CTempFolder()
    {
        char pattern[] = "/tmp/lw_json_XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "/tmp";
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // Writes the bytes to name in the folder and returns the path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

struct SCommand
{
    int status = -1;
    std::string out;
};

inline SCommand RunShell(const std::string& command)
{
    SCommand result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string JsonQuoted(const CByteArray& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    auto unit = [&](unsigned u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 15];
    };
    for (unsigned i = 0; i < bytes.count;)
    {
        const unsigned char b = bytes.data[i];
        unsigned code = b;
        unsigned length = 1;
        if (b >= 0xF0)
            code = b & 7, length = 4;
        else if (b >= 0xE0)
            code = b & 15, length = 3;
        else if (b >= 0xC0)
            code = b & 31, length = 2;
        for (unsigned k = 1; k < length && i + k < bytes.count; ++k)
            code = (code << 6) | (bytes.data[i + k] & 63);
        i += length;
        if (code >= 0x10000)
        {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        }
        else if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\')
            out += static_cast<char>(code);
        else
            unit(code);
    }
    return out + "\"";
}

// The JSON value a node stands for: a content link is an object of key :
// value members, an index link an array; a LABEL is a number or a literal.
inline std::string JsonValueOf(const CElementNode* node)
{
    if (node->content)
    {
        std::string out = "{";
        for (const CElementNode* m = node->content; m; m = m->next)
        {
            if (m->IsBlank())
                continue;
            if (out.size() > 1)
                out += ",";
            out += JsonQuoted(m->element.Bytes()) + ":";
            out += m->op && m->op->content && !m->op->content->IsBlank() ? JsonValueOf(m->op->content) : "null";
        }
        return out + "}";
    }
    if (node->index)
    {
        std::string out = "[";
        for (const CElementNode* item = node->index; item; item = item->next)
        {
            if (item->IsBlank())
                continue;
            if (out.size() > 1)
                out += ",";
            out += JsonValueOf(item);
        }
        return out + "]";
    }
    switch (node->GetType())
    {
    case CTokens::STRING:
    case CTokens::ASTRING:
        return JsonQuoted(node->element.Bytes());
    case CTokens::INTEGER:
    case CTokens::LABEL:
    case CTokens::ERROR:
        return node->element.toString(false).c_str();
    default:
        return "\"unexpected kind " + std::to_string(node->GetType()) + "\"";
    }
}

// Each top-level value on a line of its own.
inline std::string JsonValuesOf(const CElementNode* root)
{
    std::string out;
    for (const CElementNode* n = root; n; n = n->next)
        out += JsonValueOf(n) + "\n";
    return out;
}

inline std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
