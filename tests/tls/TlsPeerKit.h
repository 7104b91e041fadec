#pragma once
// What the tests of our client against real servers share: the client made as the program
// makes it (blocking here, with a 10 s time-out once connected), trusting the test kit's root,
// a reader of everything a server sends, a clean slate of stored sessions and tickets, and the
// captured log for a failure's message.

#include "common/tls/CSecureSocket.h"
#include "common/tls/SessionCaches.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/CertKit.h"
#include "tests/tls/PeerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline void TrustTestRoot()
{
    CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
}

inline void ForgetSessions()
{
    ClientSessionCache().Clear();
    ClientTicketStore().Clear();
}

inline std::unique_ptr<CSecureSocket> ConnectTo(int port, int version,
                                                CSecureSocketCredentials* credentials = nullptr,
                                                unsigned short cipherSuite = 0,
                                                const char* host = "localhost")
{
    std::unique_ptr<CSecureSocket> socket(
        new CSecureSocket(CString(host), port, credentials, true, 0, version, cipherSuite, false));
    if (socket->GetStatus())
        socket->SetTimeOut(10000);
    return socket;
}

// Everything the peer sends until it closes, or until nothing more comes within the time-out.
inline std::string ReadAll(CSocket& socket, size_t until = std::string::npos)
{
    std::string all;
    char buffer[16384];
    while (all.size() < until)
    {
        const int r = socket.ReceiveBytes(buffer, sizeof buffer);
        if (r <= 0)
            break;
        all.append(buffer, size_t(r));
    }
    return all;
}

// The captured log, one line each.
inline std::string CapturedLog()
{
    std::string all;
    for (const std::string& line : CLogCapture::Texts())
        all += line + "\n";
    return all;
}

// The legacy switch for one test.
struct SLegacySwitch
{
    explicit SLegacySwitch(bool on) : was(CSecureSocketMessages::IsLegacy())
    {
        CSecureSocketMessages::SetLegacy(on);
    }
    ~SLegacySwitch() { CSecureSocketMessages::SetLegacy(was); }
    bool was;
};
