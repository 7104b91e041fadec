#pragma once
// Helpers of the elliptic-curve tests: the curves with their names at the outside references,
// points as hex, the record files of the published vectors, and the reference script.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CEccKey.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ecckit
{
struct SCurveNames
{
    int id;
    const char* name;
    const char* openssl; // ecparam name
    const char* ecdsa;   // python3-ecdsa curve attribute
    const char* pyca;    // python3-cryptography class, empty when it lacks the curve
};

inline const std::vector<SCurveNames>& WeierstrassCurves()
{
    static const std::vector<SCurveNames> curves = {
        {1202, "secp112r1", "secp112r1", "SECP112r1", ""},
        {1203, "secp160r1", "secp160r1", "SECP160r1", ""},
        {1204, "secp192r1", "prime192v1", "NIST192p", "SECP192R1"},
        {1205, "secp256r1", "prime256v1", "NIST256p", "SECP256R1"},
        {1206, "secp384r1", "secp384r1", "NIST384p", "SECP384R1"},
        {1207, "secp521r1", "secp521r1", "NIST521p", "SECP521R1"},
        {1208, "brainpoolP160r1", "brainpoolP160r1", "BRAINPOOLP160r1", ""},
        {1209, "brainpoolP192r1", "brainpoolP192r1", "BRAINPOOLP192r1", ""},
        {1210, "brainpoolP224r1", "brainpoolP224r1", "BRAINPOOLP224r1", ""},
        {1211, "brainpoolP256r1", "brainpoolP256r1", "BRAINPOOLP256r1", "BrainpoolP256R1"},
        {1212, "brainpoolP320r1", "brainpoolP320r1", "BRAINPOOLP320r1", ""},
        {1213, "brainpoolP384r1", "brainpoolP384r1", "BRAINPOOLP384r1", "BrainpoolP384R1"},
        {1214, "brainpoolP512r1", "brainpoolP512r1", "BRAINPOOLP512r1", "BrainpoolP512R1"},
    };
    return curves;
}

inline std::string CurveName(const testing::TestParamInfo<SCurveNames>& info)
{
    return info.param.name;
}

inline CByteArray Bytes(const std::string& hex)
{
    CByteArray bytes;
    bytes.SetHex(CString(hex.c_str()));
    return bytes;
}

inline std::string Hex(const CByteArray& bytes)
{
    return std::string(CString(bytes.toHex(false, false, false, false, 0)).c_str());
}

// Plain coordinates as lower-case hex without leading zeros.
inline std::string PointHex(const CEccCurvePoint& point)
{
    return numkit::Hex(point.X.toLint()) + " " + numkit::Hex(point.Y.toLint());
}

// 04 || x || y with each coordinate of the curve's length.
inline CByteArray Uncompressed(const CEccKey& key, const CLint& x, const CLint& y)
{
    const unsigned bits = 8 * ((key.fieldBits + 7) / 8);
    CByteArray out;
    out.Append(static_cast<unsigned char>(4), 1);
    out = out + x.toByteArray(true, bits);
    out = out + y.toByteArray(true, bits);
    return out;
}

// The script's output without the final line end.
inline std::string Reference(const std::string& arguments)
{
    std::string out = CommandOutput("/usr/bin/python3 " LW_TEST_DATA_DIR "/ecc_reference.py " + arguments);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

inline std::vector<std::string> ReferenceLines(const std::string& arguments)
{
    return numkit::Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/ecc_reference.py " + arguments);
}

inline const char* Vectors()
{
    return "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";
}

// The "KEY = VALUE" records of a vector file, a record ending at a blank line; "[...]" lines
// set the field "section" of the records after them.
typedef std::map<std::string, std::string> SRecord;

inline std::vector<SRecord> ReadRecords(const std::string& path)
{
    std::vector<SRecord> records;
    std::ifstream in(path);
    std::string line, section;
    SRecord current;
    auto flush = [&]
    {
        if (!current.empty())
        {
            current["section"] = section;
            records.push_back(current);
            current.clear();
        }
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
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            current[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return records;
}

// A random scalar in [1, n).
inline CLint RandomScalar(const CLint& n)
{
    CLint k;
    do
        k.Random(n.BitLength(), false);
    while (k.IsZero() || k >= n);
    return k;
}
} // namespace ecckit
