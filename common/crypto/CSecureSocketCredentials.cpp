// Built into lw_pki.
#include "common/crypto/CSecureSocketCredentials.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"

CSecureSocketCredentials::CSecureSocketCredentials(const CKeyPair& keyPair, const CByteArray& certificate)
    : m_requestClientCertificate(false), m_keyPair(keyPair), m_certificate(certificate), m_inUse(false)
{
}

CSecureSocketCredentials::~CSecureSocketCredentials() {}

bool CSecureSocketCredentials::GetRequestClientCertificate() const
{
    // Even this query freezes the object: an owner that calls a getter while still filling it has
    // its later changes refused.
    InUse();
    return m_requestClientCertificate;
}

bool CSecureSocketCredentials::SetRequestClientCertificate(bool request)
{
    // The name passed here goes into the log line when the change is refused.
    if (!Writable("SetRequestClientCertificate"))
        return false;
    m_requestClientCertificate = request;
    return true;
}

CByteArray CSecureSocketCredentials::GetCertificate() const
{
    InUse();
    return m_certificate;
}

CKeyPair CSecureSocketCredentials::GetKeyPair() const
{
    InUse();
    return m_keyPair;
}

int CSecureSocketCredentials::GetKeyType() const
{
    InUse();
    return m_keyPair.GetKeyType();
}

bool CSecureSocketCredentials::GetCertificateList(CArray<CByteArray>& out) const
{
    InUse();
    // Replaces whatever out held; an empty chain gives an empty list and still true.
    out = m_certificates;
    return true;
}

bool CSecureSocketCredentials::GetTrustedCertificates(CArray<CByteArray>& out) const
{
    InUse();
    out = m_authorities;
    return true;
}

bool CSecureSocketCredentials::AddCertificate(const CByteArray& certificate)
{
    if (!Writable("AddCertificate"))
        return false;
    // Neither content nor duplicates are checked here.
    m_certificates.Append(certificate, 1);
    return true;
}

bool CSecureSocketCredentials::AddAuthority(const CByteArray& certificate)
{
    if (!Writable("AddAuthority"))
        return false;
    m_authorities.Append(certificate, 1);
    return true;
}

bool CSecureSocketCredentials::Writable(const char* what) const
{
    // The acquire load pairs with the release store in InUse. Nothing sets the flag back, so a
    // refusal is final. The flag is tested before the change but not held during it, so filling
    // must be finished before other threads get the pointer.
    if (!m_inUse.load(std::memory_order_acquire))
        return true;
    LogGlobalError(CString("%: the credentials are in use and stay as they are").Arg(CString(what)));
    return false;
}
