#pragma once
// The independent LLRP peers of the tests: llrpjs (under node) decoding and
// building messages, and python3 computing a tag's number. Each call runs the
// peer once over a batch of lines.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace LlrpPeers
{
// Runs the command with the lines on its stdin; its stdout lines.
inline std::vector<std::string> Run(const std::string& command, const std::vector<std::string>& lines)
{
    char path[] = "/tmp/lw_llrp_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream out(path);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    std::vector<std::string> result;
    if (FILE* pipe = popen((command + " < " + path).c_str(), "r"))
    {
        char buffer[1 << 16];
        while (fgets(buffer, sizeof buffer, pipe))
        {
            std::string line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            result.push_back(line);
        }
        pclose(pipe);
    }
    unlink(path);
    return result;
}

// llrpjs's answer to each "decode <hex>" or "encode <json>" line.
inline std::vector<std::string> Llrpjs(const std::vector<std::string>& lines)
{
    return Run("/usr/bin/node " LW_TEST_DATA_DIR "/llrp_tool.js", lines);
}

// python3's tag number of each EPC given in hex, from binascii's CRC-CCITT:
// over all but the last two bytes from 0x1D0F, then those two XORed in. This
// is the CRC16 whose register starts at 0xFFFF and takes each byte in at its
// low end, computed another way.
inline std::vector<unsigned long long> PythonTagNumbers(const std::vector<std::string>& epcs)
{
    const std::vector<std::string> lines =
        Run("/usr/bin/python3 -c 'import binascii,sys\n"
            "for l in sys.stdin:\n"
            "  e=bytes.fromhex(l.strip())\n"
            "  print(binascii.crc_hqx(e[:-2],0x1D0F)^int.from_bytes(e[-2:],\"big\"))'",
            epcs);
    std::vector<unsigned long long> numbers;
    for (const std::string& line : lines)
        numbers.push_back(strtoull(line.c_str(), nullptr, 10));
    return numbers;
}
} // namespace LlrpPeers
