#pragma once
// Helpers of the cipher and key-derivation tests: the reference programs
// (openssl enc and kdf, Debian's python3 with python3-cryptography) run as
// child processes over hex text, and a block cipher driven one block at a time.

#include "common/crypto/CCipher.h"
#include "tests/crypto/HashTestKit.h"

#include <string>
#include <vector>

namespace cipherkit
{
using hashkit::Hex;
using hashkit::ToHex;

// The bytes openssl enc writes for the text under the cipher (hex key and IV;
// an empty IV is left out, as RC4 takes none).
inline std::string OpensslEnc(const std::string& cipher, const std::string& keyHex, const std::string& ivHex,
                              const std::vector<unsigned char>& text, bool nopad, bool decrypt = false)
{
    hashkit::CTempDir dir;
    const std::string file = dir.Write("in", text);
    std::string command = "openssl enc -" + cipher + (decrypt ? " -d" : "") + " -K " + keyHex;
    if (!ivHex.empty())
        command += " -iv " + ivHex;
    if (nopad)
        command += " -nopad";
    if (cipher.rfind("des", 0) == 0 || cipher == "rc4")
        command += " -provider legacy -provider default";
    command += " -in " + file;
    return hashkit::RunCommand(command);
}

inline std::string Raw(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// The lines a python3 program prints, run as Debian's own interpreter.
inline std::vector<std::string> PythonLines(const std::string& program)
{
    hashkit::CTempDir dir;
    const std::string file = dir.Write("peer.py", std::vector<unsigned char>(program.begin(), program.end()));
    const std::string output = hashkit::RunCommand("/usr/bin/python3 " + file);
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Space-separated fields of a line; "-" stands for an empty value.
inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field)
        fields.push_back(field == "-" ? std::string() : field);
    return fields;
}

// openssl kdf prints "AB:CD:..."; the same as lower-case hex without colons.
inline std::string KdfHex(const std::string& output)
{
    std::string hex;
    for (char c : output)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// A block cipher's schedule and block operation over several blocks
// (electronic code book), for the published ECB vectors.
inline std::string BlockByBlock(CBlockCipher& cipher, const CByteArray& key, const CByteArray& text, bool decrypt)
{
    if (!cipher.ExpandKey(key, decrypt))
        return "refused";
    const unsigned size = static_cast<unsigned>(cipher.GetBlockSize());
    std::string out;
    for (unsigned k = 0; k + size <= text.count; k += size)
    {
        CByteArray block;
        const CByteArray in(text.data + k, size);
        const bool ok = decrypt ? cipher.DecryptBlock(in, block) : cipher.EncryptBlock(in, block);
        if (!ok)
            return "failed";
        out += ToHex(block);
    }
    return out;
}
} // namespace cipherkit
