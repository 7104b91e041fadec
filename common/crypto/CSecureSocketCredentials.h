#pragma once
// What a TLS endpoint presents about itself: its key pair, its certificate and
// the further certificates of its chain, and the certificates it trusts (all
// DER). Filled by its owner, then handed to sockets by pointer and only read:
// once a getter has run, additions are refused, so the connection threads of a
// server may read it at once without a lock. Each reader gets its own copy of
// the key pair. The sockets never own it. Built into lw_pki.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/crypto/CKeyPair.h"

#include <atomic>

class CSecureSocketCredentials
{
public:
    CSecureSocketCredentials(const CKeyPair& keyPair, const CByteArray& certificate);
    CSecureSocketCredentials(const CSecureSocketCredentials&) = delete;
    CSecureSocketCredentials& operator=(const CSecureSocketCredentials&) = delete;
    ~CSecureSocketCredentials();

    // A server asks its clients for a certificate when set.
    bool GetRequestClientCertificate() const;
    bool SetRequestClientCertificate(bool request);

    CByteArray GetCertificate() const;
    // A new copy on every call, for one connection's use.
    CKeyPair GetKeyPair() const;
    // 1 RSA, 2 ECC, 0 when no key is held.
    int GetKeyType() const;
    // The further certificates of the own chain, in the order added.
    bool GetCertificateList(CArray<CByteArray>& out) const;
    // The trusted certificates: the authorities a server names to its clients
    // and checks their chains against.
    bool GetTrustedCertificates(CArray<CByteArray>& out) const;

    // False, with a log line, once the credentials are in use.
    bool AddCertificate(const CByteArray& certificate);
    bool AddAuthority(const CByteArray& certificate);

private:
    bool Writable(const char* what) const;
    void InUse() const { m_inUse.store(true, std::memory_order_release); }

    bool m_requestClientCertificate;
    CKeyPair m_keyPair;
    CByteArray m_certificate;
    CArray<CByteArray> m_certificates;
    CArray<CByteArray> m_authorities;
    mutable std::atomic<bool> m_inUse;
};
