#pragma once
// Helpers of the hash and cipher tests: hex text, the published vector files of Debian's
// python3-cryptography-vectors, temporary files and the outside reference
// programs (coreutils, openssl, Debian's python3) run as child processes.

#include "common/base/CByteArray.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CHashMD5.h"
#include "common/crypto/CHashSHA.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace hashkit
{
// One published vector file and the algorithm it is for; the test name is the
// file's stem.
struct SVectorFile
{
    const char* algorithm;
    const char* file;
};

inline void PrintTo(const SVectorFile& v, std::ostream* os)
{
    *os << v.file;
}

inline std::string VectorName(const testing::TestParamInfo<SVectorFile>& info)
{
    std::string name = info.param.file;
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

inline const char* VectorRoot()
{
    return "/usr/lib/python3/dist-packages/cryptography_vectors/";
}

inline CByteArray Hex(const std::string& text)
{
    CByteArray bytes;
    static const char* digits = "0123456789abcdef";
    for (size_t k = 0; k + 1 < text.size(); k += 2)
    {
        const char* hi = std::strchr(digits, std::tolower((unsigned char)text[k]));
        const char* lo = std::strchr(digits, std::tolower((unsigned char)text[k + 1]));
        bytes.Append((unsigned char)(((hi - digits) << 4) | (lo - digits)), 1);
    }
    return bytes;
}

inline std::string ToHex(const unsigned char* p, unsigned n)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned k = 0; k < n; ++k)
    {
        text += digits[p[k] >> 4];
        text += digits[p[k] & 15];
    }
    return text;
}

inline std::string ToHex(const CByteArray& bytes)
{
    return ToHex(bytes.data, bytes.count);
}

inline CByteArray Bytes(const std::vector<unsigned char>& v)
{
    return v.empty() ? CByteArray() : CByteArray(v.data(), unsigned(v.size()));
}

inline CByteArray Text(const std::string& s)
{
    return CByteArray(s.data(), unsigned(s.size()));
}

inline std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = (unsigned char)rng();
    return v;
}

// One "Name = value" group of a vector file, with the "[...]" header above it.
struct SRecord
{
    std::string section;
    std::map<std::string, std::string> fields;
    bool Has(const char* name) const { return fields.count(name) != 0; }
    const std::string& operator[](const char* name) const { return fields.at(name); }
};

// The groups of a file below the vector root, split at blank lines; comments
// ("#") are skipped. A missing file fails the test with the package to install.
inline std::vector<SRecord> ReadVectors(const std::string& relative)
{
    std::vector<SRecord> records;
    const std::string path = VectorRoot() + relative;
    std::ifstream in(path);
    if (!in)
    {
        ADD_FAILURE() << "missing vector file " << path << " (install the Debian package python3-cryptography-vectors)";
        return records;
    }
    std::string section;
    SRecord current;
    std::string line;
    auto flush = [&] {
        if (!current.fields.empty())
            records.push_back(current);
        current = SRecord();
    };
    while (std::getline(in, line))
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
        {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            flush();
            section = line;
            continue;
        }
        // "CT =" (trailing blank trimmed) is an empty value; a lone "FAIL"
        // marks a record that must not verify.
        if (line == "FAIL" || (line.size() > 2 && line.compare(line.size() - 2, 2, " =") == 0))
        {
            current.section = section;
            current.fields[line == "FAIL" ? line : line.substr(0, line.size() - 2)] = "";
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        current.section = section;
        current.fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return records;
}

// The message of a CAVP or RFC record: Len is in bits, and Len = 0 is the
// empty message (its Msg is a placeholder byte).
inline CByteArray Message(const SRecord& r)
{
    const unsigned long bits = std::stoul(r["Len"]);
    CByteArray msg = Hex(r["Msg"]);
    return msg.Left(unsigned(bits / 8));
}

// A directory under /tmp removed with its files at the end of the test.
class CTempDir
{
public:
    CTempDir()
    {
        char name[] = "/tmp/lw_hash_XXXXXX";
        const char* made = mkdtemp(name);
        if (made)
            m_path = made;
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        const std::string file = m_path + "/" + name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }

private:
    std::string m_path;
};

// The standard output of a shell command; the exit status must be 0.
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "failed: " << command;
    return output;
}

// The hex digests a "tool file..." command prints, one per line, in order:
// coreutils "digest  file" lines or openssl "NAME(file)= digest" lines.
inline std::vector<std::string> DigestsOf(const std::string& output)
{
    std::vector<std::string> digests;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t eq = line.find("= ");
        if (eq != std::string::npos)
            digests.push_back(line.substr(eq + 2));
        else
            digests.push_back(line.substr(0, line.find(' ')));
    }
    return digests;
}

// An algorithm of the framework: its class and an outside program that
// prints its digest of files.
struct SAlgorithm
{
    const char* name;
    std::function<CHashBase*()> make;
    const char* tool; // "sha1sum", "openssl dgst -md5-sha1", ...
};

inline void PrintTo(const SAlgorithm& algorithm, std::ostream* os)
{
    *os << algorithm.name;
}

inline const std::vector<SAlgorithm>& AllAlgorithms()
{
    static const std::vector<SAlgorithm> all = {
        {"SHA1", [] { return new CHashSHA1; }, "sha1sum"},
        {"SHA224", [] { return new CHashSHA224; }, "sha224sum"},
        {"SHA256", [] { return new CHashSHA256; }, "sha256sum"},
        {"SHA384", [] { return new CHashSHA384; }, "sha384sum"},
        {"SHA512", [] { return new CHashSHA512; }, "sha512sum"},
        {"MD5", [] { return new CHashMD5; }, "md5sum"},
        {"MD5SHA1", [] { return new CHashMD5SHA1; }, "openssl dgst -md5-sha1"},
    };
    return all;
}

inline const SAlgorithm& Algorithm(const std::string& name)
{
    for (const SAlgorithm& a : AllAlgorithms())
        if (name == a.name)
            return a;
    throw std::runtime_error("no algorithm " + name);
}

inline std::string AlgorithmName(const testing::TestParamInfo<SAlgorithm>& info)
{
    return info.param.name;
}

// Lengths 0 to 300 (every padding edge of both block sizes), the published
// one- and two-block examples, and a message of a few megabytes: each of our
// digests must equal the tool's for the same file.
inline void ExpectToolDigests(const SAlgorithm& algorithm, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<unsigned char>> messages;
    for (size_t n = 0; n <= 300; ++n)
        messages.push_back(RandomBytes(rng, n));
    auto text = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
    messages.push_back(text("abc"));
    messages.push_back(text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
    messages.push_back(text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                            "klmnopqrlmnopqrsmnopqrstnopqrstu"));
    messages.push_back(RandomBytes(rng, 3 * 1024 * 1024 + 77));

    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::string command = algorithm.tool;
    for (size_t k = 0; k < messages.size(); ++k)
        command += " " + dir.Write("m" + std::to_string(k), messages[k]);
    const std::vector<std::string> expected = DigestsOf(RunCommand(command));
    ASSERT_EQ(expected.size(), messages.size()) << command.substr(0, 80);

    std::unique_ptr<CHashBase> hash(algorithm.make());
    for (size_t k = 0; k < messages.size(); ++k)
        EXPECT_EQ(ToHex(hash->Compute(Bytes(messages[k]))), expected[k])
            << algorithm.name << ", message of " << messages[k].size() << " bytes, seed " << seed;
}
} // namespace hashkit
