#pragma once
// Helpers of the DER codec and ASN.1 object tests: hex in and out, a decode and
// encode through the parser, the published DER files and the outside readers
// and writers (openssl asn1parse, Debian's python3 with asn1crypto).

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/script/CParser.h"
#include "tests/crypto/CipherTestKit.h"
#include "tests/crypto/HashTestKit.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace derkit
{
using hashkit::Hex;
using hashkit::ToHex;

// Hex with blanks allowed, for readable tables.
inline CByteArray H(const std::string& spaced)
{
    std::string hex;
    for (char c : spaced)
        if (c != ' ')
            hex += c;
    return Hex(hex);
}

// Decodes as every caller does (exploration on, tolerant off) and encodes
// again; "fail" when the decoding fails.
inline std::string RoundTrip(const CByteArray& der)
{
    CParser parser;
    if (!parser.LoadDer(der, true, true, false))
        return "fail";
    return ToHex(parser.toDer());
}

inline std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The DER of a file: the bytes themselves, or the first PEM block of a text.
inline CByteArray DerOfFile(const std::string& path)
{
    const CByteArray bytes = hashkit::Bytes(FileBytes(path));
    const std::string head(reinterpret_cast<const char*>(bytes.data), std::min<unsigned>(bytes.count, 4096));
    if (head.find("-----BEGIN") == std::string::npos)
        return bytes;
    CByteArray der;
    der.SetPem(bytes);
    return der;
}

// Regular files of a folder with one of the endings, sorted, folder in front.
inline std::vector<std::string> FilesOf(const std::string& folder, const std::vector<std::string>& endings)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            const std::string path = folder + "/" + name;
            struct stat info;
            if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            for (const std::string& ending : endings)
                if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                    files.push_back(path);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What openssl asn1parse prints for DER bytes.
inline std::string Asn1Parse(const CByteArray& der)
{
    hashkit::CTempDir dir;
    const std::string file = dir.Write("in.der", std::vector<unsigned char>(der.data, der.data + der.count));
    return hashkit::RunCommand("openssl asn1parse -inform DER -in " + file);
}

// The DER openssl writes for an asn1parse -genconf configuration.
inline CByteArray GenConf(const std::string& config)
{
    hashkit::CTempDir dir;
    const std::string conf = dir.Write("in.cnf", std::vector<unsigned char>(config.begin(), config.end()));
    const std::string out = dir.Path() + "/out.der";
    hashkit::RunCommand("openssl asn1parse -genconf " + conf + " -out " + out + " -noout");
    return hashkit::Bytes(FileBytes(out));
}
} // namespace derkit
