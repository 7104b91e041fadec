#pragma once
// The TLS endpoint: a socket whose byte operations carry TLS records, holding the handshake
// state that its messages read and update. So far it is made without a connection, for
// building and reading messages offline; the record layer and the handshakes that connect it
// come with their own code. Belongs to the thread that runs its handshake.

#include "common/base/CArray.h"
#include "common/base/CSocket.h"
#include "common/crypto/CKeyPair.h"
#include "common/tls/CSecureSocketMessages.h"

#include <memory>

class CSecureSocketCredentials;
namespace X509
{
class CCertificate;
}

class CSecureSocket : public CSocket
{
public:
    // No connection. credentials: not owned, may be null; client: the outgoing side.
    explicit CSecureSocket(CSecureSocketCredentials* credentials = nullptr, bool client = true);
    ~CSecureSocket() override;

    CSecureSocketCredentials* GetCredentials() const { return m_credentials; }
    bool IsClient() const { return m_client; }

    // Opens a TLS 1.3 session ticket this server sealed into the suite, the ticket nonce and
    // the resumption master secret; false when it does not open. Not available yet: logs
    // once and opens nothing.
    virtual bool DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                               CByteArray& secret);
    // Whether a server's certificates (end entity first) may be trusted for this connection's
    // host and suite; alert: the description a refusal is answered with (0 when trusted):
    // unknown_ca, certificate_expired or bad_certificate. Each refusal is logged with its
    // reason and the certificate concerned.
    virtual bool ValidateServerCertificates(const CArray<CByteArray>& chain, int& alert);
    // The folder whose PEM certificates are trusted besides the system's (empty: none); the
    // program sets it at start from its setting.
    static void SetTrustFolder(const CString& folder);

    // The credentials' key pair, copied once for the connection; an empty holder without
    // credentials.
    const CKeyPair& OwnKey();
    // The handshake state's peer certificate decoded, once per certificate; null when there is none.
    const X509::CCertificate* PeerCertificate();

    CSecureSocketMessages::CCipherSpec spec;
    CSecureSocketLogger logger;

private:
    CKeyPair m_ownKey;
    bool m_ownKeyTaken = false;
    CByteArray m_peerDer;
    std::unique_ptr<X509::CCertificate> m_peer;
};
