#pragma once
// Our TLS server for the tests, as a program runs one: a listener on a free 127.0.0.1 port
// (CSocket(0), SetServerOptions with credentials of the test kit, Listen, Accept) whose accept
// thread hands each connection to a thread of its own, which answers it: a page that names the
// version, the suite and the client certificate, or an echo of everything. And the openssl and
// gnutls clients run against it.

#include "common/base/CFile.h"
#include "common/base/CSocket.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TlsSockets.h"
#include "tests/base/TestBytes.h"
#include "tests/tls/TlsPeerKit.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The credentials of a certificate of the kit: its key, the certificate and its issuers;
// authorities: the kit's root is trusted for client certificates; request: they are asked for.
inline std::unique_ptr<CSecureSocketCredentials>
ServerCredentials(const std::string& name, bool request = false, bool authorities = true)
{
    const std::string der = certkit::Folder() + "/" + name + ".p8.der";
    std::system(("openssl pkcs8 -topk8 -nocrypt -in " + certkit::Path(name, ".key") + " -outform DER -out " +
                 der + " 2>/dev/null")
                    .c_str());
    CKeyPair key;
    key.Import(LoadFile(CString(der.c_str())));
    const CArray<CByteArray> own = certkit::Certificates(certkit::Path(name));
    std::unique_ptr<CSecureSocketCredentials> credentials(
        new CSecureSocketCredentials(key, own.count ? own.data[0] : CByteArray()));
    const CArray<CByteArray> issuers = certkit::Certificates(certkit::Path(name, ".issuers.pem"));
    for (unsigned k = 0; k < issuers.count; ++k)
        credentials->AddCertificate(issuers.data[k]);
    if (authorities)
    {
        const CArray<CByteArray> root = certkit::Certificates(certkit::Path("ca"));
        for (unsigned k = 0; k < root.count; ++k)
            credentials->AddAuthority(root.data[k]);
    }
    credentials->SetRequestClientCertificate(request);
    return credentials;
}

// What one accepted connection ended with.
struct SServerConnection
{
    bool handshake = false;
    int version = 0;
    std::string suite;
    std::string client; // the client certificate's subject, "none" without one
    std::string received;
};

class CTestTlsServer
{
public:
    enum EMode
    {
        Page,
        Echo
    };

    // credentials: not owned, may be null (a plain listener).
    explicit CTestTlsServer(CSecureSocketCredentials* credentials, EMode mode = Page, bool sessions = true)
        : m_credentials(credentials), m_mode(mode), m_sessions(sessions)
    {
    }
    ~CTestTlsServer() { Stop(); }

    bool Start()
    {
        RegisterTlsSockets();
        m_listener.reset(new CSocket(0));
        m_listener->SetServerOptions(m_credentials, m_sessions, 0);
        if (!m_listener->Listen(64))
            return false;
        m_running = true;
        m_accept = std::thread([this] { AcceptLoop(); });
        return true;
    }

    int Port() const { return m_listener ? m_listener->GetPort() : 0; }

    void Stop()
    {
        if (!m_running.exchange(false))
            return;
        m_listener->CloseSocket();
        if (m_accept.joinable())
            m_accept.join();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (CSocket* socket : m_open)
                socket->CloseSocket();
        }
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }

    // The connections that ended so far, in the order they ended.
    std::vector<SServerConnection> Connections()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_done;
    }

    // Waits until n connections ended; false after ms.
    bool WaitForConnections(size_t n, int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Connections().size() < n)
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    int Accepted() const { return m_accepted.load(); }

private:
    void AcceptLoop()
    {
        while (m_running)
        {
            const int ready = m_listener->Select(1);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            CSocket* accepted = m_listener->Accept();
            if (!accepted)
                continue;
            ++m_accepted;
            std::lock_guard<std::mutex> hold(m_lock);
            m_open.push_back(accepted);
            m_threads.emplace_back([this, accepted] { Serve(accepted); });
        }
    }

    void Serve(CSocket* socket)
    {
        SServerConnection result;
        socket->SetTimeOut(15000);
        char buffer[16384];
        if (m_mode == Page)
        {
            // The request: up to its blank line.
            bool described = false;
            while (result.received.find("\r\n\r\n") == std::string::npos && result.received.size() < 65536)
            {
                const int r = socket->ReceiveBytes(buffer, sizeof buffer);
                if (!described)
                    Describe(socket, result);
                described = true;
                if (r <= 0)
                    break;
                result.received.append(buffer, size_t(r));
            }
            if (result.handshake)
            {
                const std::string text = "version=" + std::to_string(result.version) +
                                         " suite=" + result.suite + " client=" + result.client + "\n";
                const std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                         std::to_string(text.size()) + "\r\n\r\n" + text;
                socket->SendBytes(page.data(), int(page.size()));
                socket->CloseSession();
            }
        }
        else
        {
            bool described = false;
            for (;;)
            {
                const int r = socket->ReceiveBytes(buffer, sizeof buffer);
                if (!described)
                    Describe(socket, result);
                described = true;
                if (r < 0)
                    break;
                if (r == 0)
                    continue;
                result.received.append(buffer, size_t(r));
                if (socket->SendBytes(buffer, r) != r)
                    break;
            }
        }
        socket->CloseSocket();
        std::lock_guard<std::mutex> hold(m_lock);
        m_done.push_back(result);
        for (size_t k = 0; k < m_open.size(); ++k)
            if (m_open[k] == socket)
                m_open.erase(m_open.begin() + long(k));
        delete socket;
    }

    static void Describe(CSocket* socket, SServerConnection& result)
    {
        CSecureSocket* secure = dynamic_cast<CSecureSocket*>(socket);
        if (!secure)
            return;
        const CByteArray peer = secure->GetPeerCertificate();
        CSecureSocketMessages::CCipherSpec& cipherSpec = secure->GetCipherSpec();
        // Asked after the first read: a failed handshake has closed the connection.
        result.handshake = secure->GetStatus() && cipherSpec.writerReady && cipherSpec.readerReady;
        result.version = cipherSpec.version.value;
        CString suite = cipherSpec.GetCipherSuiteName();
        result.suite = suite.c_str();
        if (peer.count == 0)
            result.client = "none";
        else
        {
            X509::CCertificate certificate(peer);
            CString subject = certificate.subject.toString();
            result.client = subject.c_str();
        }
    }

    CSecureSocketCredentials* m_credentials; // not owned
    EMode m_mode;
    bool m_sessions;
    std::unique_ptr<CSocket> m_listener;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_accepted{0};
    std::thread m_accept;
    std::mutex m_lock;
    std::vector<std::thread> m_threads;
    std::vector<CSocket*> m_open;
    std::vector<SServerConnection> m_done;
};

// s_client against the port with a request on its input, until the server closes: everything it
// printed. options: "-tls1_2 -cipher ...".
inline std::string OpensslClient(int port, const std::string& options,
                                 const std::string& request = "GET / HTTP/1.0\r\n\r\n")
{
    return CommandOutput("printf '" + request + "' | timeout 30 openssl s_client -connect 127.0.0.1:" +
                         std::to_string(port) + " -servername localhost -CAfile " + certkit::Path("ca") +
                         " -verify_return_error -ign_eof " + options + " 2>&1");
}

// gnutls-cli against the port with a request on its input: everything it printed once the
// text came or it ended. Its input stays open meanwhile: at its end gnutls-cli sends
// close_notify, which closes the connection before the answer.
inline std::string GnutlsClient(int port, const std::string& options,
                                const std::string& request = "GET / HTTP/1.0\r\n\r\n",
                                const std::string& until = "version=")
{
    CPeerProcess client;
    if (!client.Run(gnutlspeer::Environment() + "gnutls-cli --port {port} --x509cafile " + certkit::Path("ca") + " " + options +
                        " localhost",
                    port))
        return "gnutls-cli did not start";
    if (!request.empty())
        client.Send(request);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (client.Running() && client.Output().find(until) == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.WaitForExit(200);
    const std::string out = client.Output();
    client.Stop();
    return out;
}
