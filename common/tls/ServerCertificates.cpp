// The client's check of the server's certificates: a path from the end entity to a trust
// anchor, valid now, naming the host the socket connected to, for a TLS server whose key may
// do what the negotiated suite needs of it.

#include "common/base/CDateTime.h"
#include "common/crypto/X509Certificate.h"
#include "common/crypto/X509Validate.h"
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/CertificateMessages.h"
#include "common/tls/TrustStore.h"

namespace
{
typedef CSecureSocketMessages::CMessage M;

int AlertFor(int reason)
{
    switch (reason)
    {
    case X509::ChainUnknownIssuer:
        return M::AlertUnknownCa;
    case X509::ChainExpired:
    case X509::ChainNotYetValid:
        return M::AlertCertificateExpired;
    default:
        return M::AlertBadCertificate;
    }
}
} // namespace

void CSecureSocket::SetTrustFolder(const CString& folder)
{
    CTrustStore::SetFolder(folder);
}

bool CSecureSocket::ValidateServerCertificates(const CArray<CByteArray>& chain, int& alert)
{
    const CString host = GetHost();
    if (host.IsEmpty())
    {
        // Without a name nothing says whose certificate it should be.
        logger.LogError(CString("Server certificate refused: no host name to check it against"));
        alert = M::AlertBadCertificate;
        return false;
    }
    // An RSA key transport suite decrypts with the key; the others sign with it.
    const bool keyTransport =
        cipherSpec.version.value < 5 && !CSecureSocketMessages::CServerKeyExchange::IsEcdheSuite(cipherSpec.cipherSuite);
    const unsigned keyUsage =
        1u << (keyTransport ? X509::CCertificate::keyEncipherment : X509::CCertificate::digitalSignature);
    const std::shared_ptr<const CArray<CByteArray>> anchors = CTrustStore::GetAnchors();
    X509::SChainResult result;
    if (X509::ValidateChain(chain, *anchors, CurrentDateTimeUtc(), 1, host, keyUsage,
                            CSecureSocketMessages::IsLegacy(), result))
    {
        if (logger.At(1))
            logger.Log(CString("Server certificate trusted for '%': %").Arg(host).Arg(result.subject));
        alert = 0;
        return true;
    }
    alert = AlertFor(result.reason);
    logger.LogError(CString("Server certificate of '%' not trusted: %, subject '%'")
                        .Arg(host)
                        .Arg(CString(X509::ChainReasonText(result.reason)))
                        .Arg(result.subject));
    return false;
}
