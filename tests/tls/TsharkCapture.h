#pragma once
// tshark over TLS records: the records written as a text dump, turned into a capture by
// text2pcap (the client on port 50000, the server on 4433) and dissected by tshark as TLS; and
// tshark capturing a real exchange on the loopback.

#include "common/base/CByteArray.h"
#include "tests/tls/TlsTestKit.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

// tshark capturing one TCP port on the loopback into a folder of its own, from Start until
// Stop; Read then runs tshark over the capture, dissecting the port as TLS with a key log.
class CLoopbackCapture
{
public:
    CLoopbackCapture()
    {
        char pattern[] = "/tmp/lw_tls_capture_XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "";
    }
    ~CLoopbackCapture()
    {
        Stop();
        if (!m_dir.empty())
            std::system(("rm -rf " + m_dir).c_str());
    }
    CLoopbackCapture(const CLoopbackCapture&) = delete;
    CLoopbackCapture& operator=(const CLoopbackCapture&) = delete;

    const std::string& Dir() const { return m_dir; }

    // True once tshark takes packets of the port.
    bool Start(int port)
    {
        m_port = std::to_string(port);
        if (m_dir.empty() || std::system(("cd " + m_dir + " && (tshark -i lo -f 'tcp port " + m_port +
                                          "' -w cap.pcapng >tshark.txt 2>&1 & echo $! > tshark.pid)")
                                             .c_str()) != 0)
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Text(m_dir + "/tshark.txt").find("Capturing on") == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // It says so a moment before its filter takes packets.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        m_running = true;
        return true;
    }

    // tshark writes what it has when it is asked to stop.
    void Stop()
    {
        if (!m_running)
            return;
        m_running = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::system(("cd " + m_dir +
                     " && kill -INT $(cat tshark.pid) && while kill -0 $(cat tshark.pid) 2>/dev/null; "
                     "do sleep 0.05; done")
                        .c_str());
    }

    // tshark's output over the capture with the arguments ("-V", "-Y ...").
    std::string Read(const std::string& keyLog, const std::string& arguments) const
    {
        return CommandOutput("tshark -r " + m_dir + "/cap.pcapng -d tcp.port==" + m_port +
                             ",tls -o tls.keylog_file:" + keyLog + " " + arguments);
    }

private:
    static std::string Text(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_dir;
    std::string m_port;
    bool m_running = false;
};
