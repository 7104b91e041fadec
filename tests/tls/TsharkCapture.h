#pragma once
// tshark over TLS records: the records written as a text dump, turned into a capture by
// text2pcap (the client on port 50000, the server on 4433) and dissected by tshark as TLS.

#include "common/base/CByteArray.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// One TLS record, as one direction sent it.
struct SRecord
{
    bool fromClient;
    CByteArray bytes;        // the record's content, without the record header
    unsigned char type = 22; // the record's content type
};

// What tshark prints with the arguments for a capture of the records, one frame per record.
inline std::string TsharkOutput(const std::vector<SRecord>& records, const std::string& arguments)
{
    char pattern[] = "/tmp/lw_tls_tshark_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    {
        std::ofstream dump(dir + "/dump.txt");
        for (const SRecord& r : records)
        {
            // text2pcap takes an inbound packet as the client's.
            CByteArray record;
            record.Append(r.type, 1);
            record.Append(Hex("0303"), 0);
            record.Append((unsigned char)(r.bytes.count >> 8), 1);
            record.Append((unsigned char)r.bytes.count, 1);
            record.Append(r.bytes, 0);
            const std::string hex = ToHex(record);
            dump << (r.fromClient ? "I" : "O") << "\n000000";
            for (size_t k = 0; k < hex.size(); k += 2)
                dump << " " << hex.substr(k, 2);
            dump << "\n";
        }
    }
    const std::string out =
        CommandOutput("cd " + dir +
                      " && text2pcap -q -D -T 50000,4433 dump.txt dump.pcapng >/dev/null 2>&1"
                      " && tshark -r dump.pcapng -d tcp.port==4433,tls " +
                      arguments + " 2>/dev/null");
    std::system(("rm -rf " + dir).c_str());
    return out;
}

// tshark's fields for each frame of a capture of the records, one line per frame, fields split
// by tabs.
inline std::vector<std::vector<std::string>> Tshark(const std::vector<SRecord>& records,
                                                    const std::string& fields)
{
    const std::string out = TsharkOutput(records, "-T fields -E separator=/t " + fields);
    std::vector<std::vector<std::string>> frames;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::vector<std::string> values;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            values.push_back(cell);
        frames.push_back(values);
    }
    return frames;
}
