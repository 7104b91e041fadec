#include "common/tls/CSecureSocket.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/tls/CMessage.h"

#include <atomic>

namespace
{
// "Not available yet: %" once per run and name.
void LogNotAvailable(const char* name, std::atomic<bool>& logged)
{
    if (!logged.exchange(true))
        LogGlobalLine(CString("Not available yet: %").Arg(CString(name)));
}
} // namespace

CSecureSocket::CSecureSocket(CSecureSocketCredentials* credentials, bool client) : CSocket(), logger(&spec)
{
    m_credentials = credentials;
    m_client = client;
}

CSecureSocket::~CSecureSocket()
{
    logger.cipherState = nullptr;
}

bool CSecureSocket::DecryptTicket(const CByteArray&, unsigned short& cipherSuite, CByteArray& nonce,
                                  CByteArray& secret)
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("DecryptTicket", logged);
    cipherSuite = 0;
    nonce.count = 0;
    secret.count = 0;
    return false;
}

bool CSecureSocket::ValidateServerCertificates(const CArray<CByteArray>&, int& alert)
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("server certificate validation", logged);
    alert = CSecureSocketMessages::CMessage::AlertBadCertificate;
    return false;
}
