#pragma once
// Debian's nginx-light run by a test or benchmark with a configuration of its own in a fresh
// temporary prefix, on a free loopback port: gzip on for text, a chosen keep-alive time, and
// three files (a text of laps, 10 MB and 1 KB of pattern bytes). Ended when the object goes.

#include "tests/web/PeerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace peers
{
// What the peers' /bytes/N and the nginx files hold.
inline std::string PatternBytes(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

struct SNginx
{
    // ssl: directives that make the server speak TLS ("ssl_certificate ...; ssl_protocols
    // ...;"); then each request is logged to logs/access.log as "connection protocol request".
    explicit SNginx(int keepAliveSeconds, const std::string& ssl = std::string()) : secure(!ssl.empty())
    {
        char pattern[] = "/tmp/lw_nginx_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        prefix = pattern;
        chmod(prefix.c_str(), 0755);
        mkdir((prefix + "/html").c_str(), 0755);
        mkdir((prefix + "/logs").c_str(), 0755);
        port = FreeLoopbackPort();
        for (int i = 0; i < 20000; ++i)
            text += "Lap " + std::to_string(i) + ": kart " + std::to_string(i % 40) + " 0:41." +
                    std::to_string(i % 1000) + "\n";
        Write("/html/laps.txt", text);
        big = PatternBytes(10u << 20);
        Write("/html/big.bin", big);
        small = PatternBytes(1024);
        Write("/html/small.bin", small);
        const std::string conf = "worker_processes 1;\ndaemon off;\nmaster_process off;\n"
                                 "pid " +
                                 prefix +
                                 "/nginx.pid;\n"
                                 "error_log " +
                                 prefix +
                                 "/logs/error.log;\n"
                                 "events { worker_connections 64; }\n"
                                 "http {\n"
                                 "  log_format requests '$connection $ssl_protocol $request';\n"
                                 "  access_log " +
                                 (secure ? prefix + "/logs/access.log requests" : std::string("off")) +
                                 ";\n"
                                 "  client_body_temp_path " +
                                 prefix +
                                 "/body;\n"
                                 "  proxy_temp_path " +
                                 prefix +
                                 "/proxy;\n"
                                 "  fastcgi_temp_path " +
                                 prefix +
                                 "/fastcgi;\n"
                                 "  uwsgi_temp_path " +
                                 prefix +
                                 "/uwsgi;\n"
                                 "  scgi_temp_path " +
                                 prefix +
                                 "/scgi;\n"
                                 "  types { text/plain txt; application/octet-stream bin; }\n"
                                 "  gzip on; gzip_types text/plain; gzip_min_length 20;\n"
                                 "  keepalive_timeout " +
                                 std::to_string(keepAliveSeconds) +
                                 "s;\n"
                                 "  keepalive_requests 1000000;\n"
                                 "  server { listen 127.0.0.1:" +
                                 std::to_string(port) + (secure ? " ssl; " + ssl : std::string(";")) +
                                 " root " + prefix +
                                 "/html; }\n"
                                 "}\n";
        Write("/nginx.conf", conf);
        process.reset(
            new CPeerProcess({"/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf"}, false));
        // Up once it accepts a connection.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!up && std::chrono::steady_clock::now() < end)
        {
            up = Accepts();
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SNginx()
    {
        process.reset();
        if (!prefix.empty())
            std::system(("rm -rf " + prefix).c_str());
    }
    std::string Url(const std::string& path) const
    {
        return (secure ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port) + path;
    }
    // What the TLS server logged so far, one request a line.
    std::string AccessLog() const
    {
        std::ifstream in(prefix + "/logs/access.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool secure;
    std::string prefix;
    int port = 0;
    bool up = false;
    std::string text;
    std::string big;
    std::string small;
    std::unique_ptr<CPeerProcess> process;

private:
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(prefix + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static int FreeLoopbackPort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }
    bool Accepts() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(port);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }
};
} // namespace peers
