#include "common/tls/CSecureSocket.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/X509Certificate.h"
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

const CKeyPair& CSecureSocket::OwnKey()
{
    if (!m_ownKeyTaken && m_credentials)
        m_ownKey = m_credentials->GetKeyPair();
    m_ownKeyTaken = true;
    return m_ownKey;
}

const X509::CCertificate* CSecureSocket::PeerCertificate()
{
    if (spec.peerCertificate.count == 0)
        return nullptr;
    if (!m_peer || m_peerDer != spec.peerCertificate)
    {
        m_peerDer = spec.peerCertificate;
        m_peer.reset(new X509::CCertificate(m_peerDer));
    }
    return m_peer.get();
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
