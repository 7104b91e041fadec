#pragma once
// A test peer (openssl s_server, gnutls-serv, a Python script) run as a child process on a
// free 127.0.0.1 port, or a client peer run against a port: started, waited for until it listens (a bounded
// wait that makes no connection, so a server that accepts only once keeps its one accept), its standard
// output and error collected in a file, its standard input writable ("k", "K", "R" for s_server), and stopped
// when the object goes. One thread drives an object.

#include "tests/tls/CertKit.h"
#include "tests/tls/GnutlsPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

class CPeerProcess
{
public:
    CPeerProcess() = default;
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;
    ~CPeerProcess() { Stop(); }

    // command: run by /bin/sh, every "{port}" replaced by the port. True once it listens;
    // false when it ended or did not listen within waitMs (Output tells why). A port another
    // program took meanwhile is tried again with a new one.
    bool Start(const std::string& command, int waitMs = 20000)
    {
        Stop();
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            m_port = FreePort();
            if (m_port <= 0 || !Launch(Replaced(command, std::to_string(m_port))))
                return false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            while (std::chrono::steady_clock::now() < until && Running())
            {
                if (Listening(m_port))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const bool ended = !Running();
            if (!ended || Output().find("in use") == std::string::npos)
                return false;
        }
        return false;
    }

    // A client (s_client, gnutls-cli): started without waiting for anything; "{port}" is
    // replaced by port.
    bool Run(const std::string& command, int port)
    {
        Stop();
        m_port = port;
        return Launch(Replaced(command, std::to_string(port)));
    }

    int Port() const { return m_port; }

    // Everything it wrote so far.
    std::string Output() const
    {
        std::ifstream in(m_outputPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits until its output holds the text; false after ms.
    bool WaitFor(const std::string& text, int ms = 20000) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do
        {
            if (Output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return Output().find(text) != std::string::npos;
    }

    // Writes to its standard input.
    bool Send(const std::string& text)
    {
        return m_input >= 0 && write(m_input, text.data(), text.size()) == ssize_t(text.size());
    }

    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_pid = -1;
            m_status = status;
            return false;
        }
        return true;
    }

    // Waits until it ends on its own; false when it still runs after ms.
    bool WaitForExit(int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Running())
        {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Its wait status once it ended.
    int ExitStatus() const { return m_status; }

    // Ends it (its process group), closes its input and removes its output file.
    void Stop()
    {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
        if (Running())
        {
            kill(-m_pid, SIGTERM);
            if (!WaitForExit(5000))
            {
                kill(-m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = -1;
        if (!m_outputPath.empty())
            unlink(m_outputPath.c_str());
        m_outputPath.clear();
    }

    // A port nothing listens on now.
    static int FreePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = -1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }

    // Whether a socket listens on the port (any address), as the kernel's tables say.
    static bool Listening(int port)
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, ":%04X", port);
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        {
            std::ifstream in(table);
            std::string line;
            while (std::getline(in, line))
            {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                if (fields >> slot >> local >> remote >> state && state == "0A" && local.size() > 5 &&
                    local.compare(local.size() - 5, 5, hex) == 0)
                    return true;
            }
        }
        return false;
    }

private:
    static std::string Replaced(std::string text, const std::string& port)
    {
        for (size_t at; (at = text.find("{port}")) != std::string::npos;)
            text.replace(at, 6, port);
        return text;
    }

    bool Launch(const std::string& command)
    {
        Stop();
        char pattern[] = "/tmp/lw_tls_peer_XXXXXX";
        const int output = mkstemp(pattern);
        if (output < 0)
            return false;
        m_outputPath = pattern;
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
        {
            close(output);
            return false;
        }
        // Made before the fork: the child of a process with threads must not allocate.
        const std::string shell = "exec " + command;
        const pid_t pid = fork();
        if (pid == 0)
        {
            setpgid(0, 0);
            dup2(pipeEnds[0], 0);
            dup2(output, 1);
            dup2(output, 2);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            close(output);
            execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[0]);
        close(output);
        if (pid < 0)
        {
            close(pipeEnds[1]);
            return false;
        }
        setpgid(pid, pid);
        fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
        m_pid = pid;
        m_input = pipeEnds[1];
        m_status = 0;
        return true;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
    int m_status = 0;
    std::string m_outputPath;
};

// s_server with a certificate of the kit (its key and issuers) on {port} of 127.0.0.1; options
// such as "-tls1_3 -msg" follow.
inline std::string OpensslServer(const std::string& certificate, const std::string& options = std::string())
{
    std::string command = "openssl s_server -accept 127.0.0.1:{port} -cert " + certkit::Path(certificate) +
                          " -key " + certkit::Path(certificate, ".key");
    struct stat issuers;
    if (stat(certkit::Path(certificate, ".issuers.pem").c_str(), &issuers) == 0 && issuers.st_size > 0)
        command += " -cert_chain " + certkit::Path(certificate, ".issuers.pem");
    return command + " " + options;
}

// gnutls-serv with a certificate of the kit and its issuers on {port}; options such as
// "--echo --priority NORMAL:-VERS-ALL:+VERS-TLS1.2" follow.
inline std::string GnutlsServer(const std::string& certificate, const std::string& options = std::string())
{
    return gnutlspeer::Environment() + "gnutls-serv -p {port} --x509certfile=" + certkit::Path(certificate, ".chain.pem") +
           " --x509keyfile=" + certkit::Path(certificate, ".key") + " " + options;
}
