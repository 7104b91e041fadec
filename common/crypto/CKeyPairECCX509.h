#pragma once
// The DER form of an elliptic-curve public key: a SubjectPublicKeyInfo naming id-ecPublicKey
// with the curve's OID as its parameter and the encoded point in the bit string. It carries the
// two values and judges neither. Owns its values; one thread at a time. Built into lw_pki.

#include "common/crypto/CAsn1Object.h"

class CKeyPairECCX509 : public CAsn1Object
{
public:
    CKeyPairECCX509();
    void Clear() override;

    // Dotted text, "1.2.840.10045.3.1.7".
    CString curveOID;
    // 04 || X || Y on short-Weierstrass curves; the little-endian u of x25519 and x448.
    CByteArray publicKey;

protected:
    bool setValues() override;
    bool getValues() override;
};
