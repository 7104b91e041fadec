#pragma once
// What the tests of our client against real servers share: a free port, openssl's s_server and
// gnutls-serv as child processes with their stdin open (for s_server's commands) and their
// output kept, and a client socket that trusts every chain (the chains themselves are judged
// by the trust-store tests).

#include "common/tls/CSecureSocket.h"
#include "tests/base/LogCapture.h"
#include "tests/feeds/HostProcess.h"
#include "tests/tls/TlsMessageTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A port of 127.0.0.1 that was free a moment ago.
inline int FreeLocalPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A server of the identity's folder (c.pem, k.pem) on 127.0.0.1, ended with the object.
class CPeerServer
{
public:
    // openssl s_server with the options, or gnutls-serv with them.
    static std::string Openssl(int port, const std::string& options)
    {
        return "openssl s_server -accept 127.0.0.1:" + std::to_string(port) + " -key k.pem -cert c.pem " + options;
    }
    static std::string Gnutls(int port, const std::string& options)
    {
        return "gnutls-serv --x509certfile c.pem --x509keyfile k.pem -p " + std::to_string(port) + " " + options;
    }

    // command: made by Openssl or Gnutls with port; ready: what the output shows once it listens.
    CPeerServer(const std::string& dir, int port, const std::string& command, const std::string& ready)
        : m_port(port), m_process({"/bin/sh", "-c", "cd " + dir + " && exec " + command + " 2>&1"})
    {
        m_ready = !m_process.WaitFor(ready, 30000).empty();
    }
    bool Ready() const { return m_ready; }
    int Port() const { return m_port; }
    // A line to the server's stdin (s_server: "k", "K", "R", "Q" ...).
    void Send(const std::string& line) { m_process.Send(line); }
    // The first output line from the last one looked at on that holds text; empty after ms.
    std::string WaitFor(const std::string& text, int ms = 15000) { return m_process.WaitFor(text, m_seen, ms); }
    std::vector<std::string> Lines(const std::string& text) { return m_process.Lines(text); }

private:
    int m_port;
    CHostProcess m_process;
    size_t m_seen = 0;
    bool m_ready = false;
};

// A client that trusts every chain (counting its certificates) and runs its handshake in the
// constructor, blocking, with a 10 s time-out afterwards.
class CTrustingClient : public CSecureSocket
{
public:
    CTrustingClient(const std::string& host, int port, int version, CSecureSocketCredentials* credentials = nullptr,
                    unsigned short cipherSuite = 0, bool sessions = true)
        : CSecureSocket(CString(host.c_str()), port, credentials, sessions, 0, SNoHandshake())
    {
        StartClient(version, cipherSuite, false);
        SetTimeOut(10000);
    }

    bool ValidateServerCertificates(const CArray<CByteArray>& chain, int& alert) override
    {
        validated = chain.count;
        alert = 0;
        return true;
    }

    // Everything the server sends until it closes (or nothing more comes within the time-out).
    std::string ReadAll()
    {
        std::string all;
        char buffer[4096];
        for (;;)
        {
            const int r = ReceiveBytes(buffer, sizeof buffer);
            if (r <= 0)
                break;
            all.append(buffer, size_t(r));
        }
        return all;
    }

    unsigned validated = 0;
};

// The captured log, one line each, for a failure's message.
inline std::string CapturedLog()
{
    std::string all;
    for (const std::string& line : CLogCapture::Texts())
        all += line + "\n";
    return all;
}
