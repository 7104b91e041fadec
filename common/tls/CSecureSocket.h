#pragma once
// The TLS endpoint: a socket whose byte operations carry TLS records, holding the handshake
// state that its messages read and update. So far it is made without a connection, for
// building and reading messages offline; the record layer and the handshakes that connect it
// come with their own code. Belongs to the thread that runs its handshake.

#include "common/base/CSocket.h"
#include "common/tls/CSecureSocketMessages.h"

class CSecureSocketCredentials;

class CSecureSocket : public CSocket
{
public:
    // No connection. credentials: not owned, may be null; client: the outgoing side.
    explicit CSecureSocket(CSecureSocketCredentials* credentials = nullptr, bool client = true);
    ~CSecureSocket() override;

    CSecureSocketCredentials* GetCredentials() const { return m_credentials; }
    bool IsClient() const { return m_client; }

    CSecureSocketMessages::CCipherSpec spec;
    CSecureSocketLogger logger;
};
