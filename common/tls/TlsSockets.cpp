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

const SSecureSocketFactory kTlsSockets = {&MakeClient, nullptr};
} // namespace

void RegisterTlsSockets()
{
    CSocket::SetSecureSocketFactory(&kTlsSockets);
}
