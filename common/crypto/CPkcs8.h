#pragma once
// PrivateKeyInfo: the key type's AlgorithmIdentifier around the DER of the inner
// private-key structure (an RSAPrivateKey or an ECPrivateKey, or for a public EC key
// a SubjectPublicKeyInfo). Owns its values; a short-lived local of the key pairs'
// imports and exports, one thread at a time. Built into lw_pki.

#include "common/crypto/CAsn1Object.h"

class CPkcs8 : public CAsn1Object
{
public:
    CPkcs8();
    virtual ~CPkcs8();
    // The members keep their values: a decoding overwrites what it finds.
    void Clear() override {}

    // NULL parameters unless others are set (an EC key's curve).
    CAsn1AlgorithmIdentifier keyAlgorithm;
    // The inner structure's DER, given back as read.
    CByteArray keyMaterial;

protected:
    bool setValues() override;
    // The version is not looked at.
    bool getValues() override;
};
