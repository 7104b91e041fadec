#pragma once
// Checks a JSON text of ours with independent readers: Debian's python3 (its strict json
// module, which also refuses a key given twice, through data/json_flat.py; and
// "python3 -m json.tool") and jq. The flat form lists every value in document order with
// its path and kind, so that tests can compare keys, kinds and values.

#include <stdlib.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "tests/database/PythonKit.h"

struct SJsonValue
{
    std::string path;
    std::string kind;  // object, array, str, int, float, bool, null
    std::string value; // key count, length, the string in JSON quoting, or the number
};

class CJsonCheck
{
public:
    explicit CJsonCheck(const std::string& text)
    {
        const std::string flat = RunPython("json_flat.py", text);
        size_t start = 0;
        while (start < flat.size())
        {
            size_t end = flat.find('\n', start);
            if (end == std::string::npos)
                end = flat.size();
            const std::string line = flat.substr(start, end - start);
            start = end + 1;
            const size_t a = line.find('\t');
            const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
            if (b == std::string::npos)
            {
                m_error += line;
                continue;
            }
            SJsonValue v{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)};
            if (v.path == "ERROR")
                m_error += v.kind;
            m_byPath[v.path] = m_values.size();
            m_values.push_back(v);
        }
        CTempFile file(text);
        m_jqOk = Status("jq -e . " + file.Path() + " >/dev/null 2>&1") == 0;
        m_toolOk = Status("/usr/bin/python3 -m json.tool " + file.Path() + " >/dev/null 2>&1") == 0;
    }

    // Both parsers took it and Python found no key twice.
    bool Valid() const { return m_error.empty() && m_jqOk && m_toolOk && !m_values.empty(); }
    std::string Error() const
    {
        return m_error + (m_jqOk ? "" : " [jq refused]") + (m_toolOk ? "" : " [json.tool refused]");
    }
    bool Has(const std::string& path) const { return m_byPath.count(path) != 0; }
    std::string Kind(const std::string& path) const { return Has(path) ? At(path).kind : "missing"; }
    std::string Value(const std::string& path) const { return Has(path) ? At(path).value : "missing"; }
    // The keys of the object at path, in document order.
    std::vector<std::string> Keys(const std::string& path) const
    {
        std::vector<std::string> keys;
        const std::string prefix = path + "/";
        for (const SJsonValue& v : m_values)
            if (v.path.compare(0, prefix.size(), prefix) == 0 &&
                v.path.find('/', prefix.size()) == std::string::npos &&
                v.path.find('[', prefix.size()) == std::string::npos)
                keys.push_back(v.path.substr(prefix.size()));
        return keys;
    }
    // "key:kind" of each member of the object at path.
    std::vector<std::string> KeyKinds(const std::string& path) const
    {
        std::vector<std::string> out;
        for (const std::string& key : Keys(path))
            out.push_back(key + ":" + Kind(path + "/" + key));
        return out;
    }
    const std::vector<SJsonValue>& Values() const { return m_values; }

private:
    const SJsonValue& At(const std::string& path) const { return m_values[m_byPath.at(path)]; }
    static int Status(const std::string& command)
    {
        const int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<SJsonValue> m_values;
    std::map<std::string, size_t> m_byPath;
    std::string m_error;
    bool m_jqOk = false;
    bool m_toolOk = false;
};

// A UTF-8 text as Python's json.dumps writes it (ensure_ascii): the form in which
// json_flat.py gives string values.
inline std::string PyQuoted(const std::string& utf8)
{
    std::string out = "\"";
    char buffer[16];
    auto escape = [&](unsigned unit) {
        snprintf(buffer, sizeof buffer, "\\u%04x", unit);
        out += buffer;
    };
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        unsigned cp = b;
        size_t n = 1;
        if (b >= 0xF0)
            cp = b & 0x07, n = 4;
        else if (b >= 0xE0)
            cp = b & 0x0F, n = 3;
        else if (b >= 0xC0)
            cp = b & 0x1F, n = 2;
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        switch (cp)
        {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (cp >= 0x20 && cp < 0x7F)
            out += static_cast<char>(cp);
        else if (cp < 0x10000)
            escape(cp);
        else
        {
            escape(0xD800 + ((cp - 0x10000) >> 10));
            escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out + "\"";
}
