#pragma once

// Helpers shared by the race tests: byte tables written by hand from the record layouts
// ("field hex" per line, in tests/race/data), and an independent CRC16 from Python.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"

using Bytes = std::vector<unsigned char>;

inline Bytes HexToBytes(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string BytesToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The bytes of a table in tests/race/data: every line is a field name and its bytes in hex,
// or "include" and the name of another table whose bytes stand there.
inline Bytes LoadGolden(const std::string& name)
{
    std::ifstream in(std::string(LW_TEST_DATA_DIR) + "/" + name);
    Bytes bytes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field, hex;
        if (fields >> field >> hex) {
            Bytes part = field == "include" ? LoadGolden(hex) : HexToBytes(hex);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
    }
    return bytes;
}

inline Bytes ToBytes(const CByteArray& array)
{
    return Bytes(array.data, array.data + array.count);
}

inline CByteArray ToByteArray(const Bytes& bytes)
{
    CByteArray array;
    for (unsigned char b : bytes)
        array.Append(b, 1);
    return array;
}

inline Bytes StreamBytes(CStream& stream)
{
    return ToBytes(stream.toByteArray());
}

inline void WriteInto(CStream& stream, const Bytes& bytes)
{
    for (unsigned char b : bytes)
        stream.WriteByte(b);
}

// CRC16 of the stored records as computed by Python's binascii: for a message M of two or
// more bytes, the record CRC of M equals crc_hqx(M[:-2], 0x1D0F) ^ (the last two bytes).
// One Python run for all messages; empty when Python cannot be run.
inline std::vector<int> PythonRecordCrcs(const std::vector<Bytes>& messages)
{
    std::string command =
        "/usr/bin/python3 -c \"import binascii,sys\n"
        "for h in sys.argv[1:]:\n"
        "    m=bytes.fromhex(h); print(binascii.crc_hqx(m[:-2], 0x1D0F) ^ ((m[-2] << 8) | m[-1]))\"";
    for (const Bytes& message : messages)
        command += " " + BytesToHex(message);
    std::vector<int> crcs;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return crcs;
    char buffer[64];
    while (fgets(buffer, sizeof buffer, pipe))
        crcs.push_back(std::stoi(buffer));
    if (pclose(pipe) != 0 || crcs.size() != messages.size())
        crcs.clear();
    return crcs;
}
