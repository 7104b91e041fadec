/*
 * Plugs TLS into the socket layer: RegisterTlsSockets hands CSocket a table of two functions, one
 * making client sockets and one wrapping accepted connections.
 */
#include "common/tls/TlsSockets.h"

#include "common/base/CSocket.h"
#include "common/tls/CSecureSocket.h"

namespace
{
CSocket* MakeClient(const CString& host, int port, CSecureSocketCredentials* credentials, bool sessionCache,
                    unsigned logLevel, int versionCode)
{
    return new CSecureSocket(host, port, credentials, sessionCache, logLevel, versionCode, 0, true);
}

// The handshake waits for the connection's first byte operation, on its owner's thread.
CSocket* MakeServer(int handle, int port, CSecureSocketCredentials* credentials, bool sessionCache,
                    unsigned logLevel)
{
    return new CSecureSocket(handle, port, credentials, sessionCache, logLevel);
}

// Has static storage because CSocket receives its address, which must outlive the registering
// call.
const SSecureSocketFactory kTlsSockets = {&MakeClient, &MakeServer};
} // namespace

void RegisterTlsSockets()
{
    CSocket::SetSecureSocketFactory(&kTlsSockets);
}
