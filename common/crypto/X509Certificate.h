#pragma once
// An X.509 certificate, version 3 or version 1: its parts from DER with the
// subject key as a usable key pair, the parts back to DER, the signed part on
// its own, and the making of new certificates of four kinds. Owns its members;
// no lock, one thread at a time. Built into lw_pki.

#include "common/base/CArray.h"
#include "common/base/CDateTime.h"
#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CKeyPair.h"
#include "common/crypto/CLint.h"
#include "common/crypto/X509Name.h"

#include <memory>

namespace X509
{
class CCertificate : public CAsn1Object
{
public:
    // The bit numbers of the KeyUsage extension.
    enum KeyUsage
    {
        digitalSignature = 0,
        nonRepudiation = 1,
        keyEncipherment = 2,
        dataEncipherment = 3,
        keyAgreement = 4,
        keyCertSign = 5,
        cRLSign = 6,
        encipherOnly = 7,
        decipherOnly = 8
    };

    CCertificate();
    // Decodes the bytes; a caller checks the members it needs (an empty subject,
    // a key pair that is not valid).
    explicit CCertificate(const CByteArray& der);
    CCertificate(int) = delete;
    ~CCertificate() override;

    // Back to a new version 3 certificate; issuer, subject and the signature
    // keep their contents until the next decoding replaces them.
    void Clear() override;

    // The DER of the TBSCertificate; empty when the certificate does not encode.
    CByteArray GetToBeSigned();
    // The serial number as a complete DER INTEGER.
    CByteArray GetSerialNumberDer() const;

    // Takes the first extension with the OID out of the list.
    bool RemoveExtension(const CString& oid);
    // Replaces KeyUsage (critical) with the usages as named bits.
    void SetKeyUsage(const CArray<KeyUsage>& usages);
    // Replaces ExtendedKeyUsage (not critical) when at least one purpose is set.
    void SetExtendedKeyUsage(bool serverAuth, bool clientAuth, bool codeSigning, bool emailProtection,
                             bool smartCardLogon, bool individualCodeSigning, bool commercialCodeSigning,
                             bool trustListSigning, bool enterprisePurpose);
    // Makes and signs a new certificate for keyPair, which the caller fills
    // first: kinds 1 and 2 sign certificates, 3 is a TLS server, 4 a client.
    // Signed by the issuer's key (which it must hold), or self-signed when
    // issuer is null. True when a signature was made.
    bool Create(CCertificate* issuer, unsigned kind, const CString& country, const CString& organisation,
                const CString& commonName, const CString& eMail, const CString& dnsName, int hashAlgorithm);

    unsigned char version; // 0 version 1, 2 version 3
    CLint serialNumber;
    CAsn1AlgorithmIdentifier toBeSignedAlgorithm;
    CDistinquistName issuer;
    CDistinquistName subject;
    CDateTime validFrom;
    CDateTime validTo;
    CExtensions extensions;
    CKeyPair keyPair;
    CAsn1AlgorithmIdentifier signatureAlgorithm;
    CAsn1BitString signature;

protected:
    bool setValues() override;
    bool getValues() override;
    bool checkDecoded(const CByteArray& bytes) override;

private:
    class CLayout;
    friend class CLayout;

    CCertificate(const CCertificate&) = delete;
    CCertificate& operator=(const CCertificate&) = delete;

    // The members into and out of a layout: this object's (version 3 with
    // extensions) or one of the others.
    bool Bind(CAsn1Object& layout, bool withVersion, bool withExtensions);
    bool Fetch(CAsn1Object& layout, bool withExtensions);

    std::unique_ptr<CLayout> m_version1;
    std::unique_ptr<CLayout> m_version3Bare;
};
} // namespace X509
