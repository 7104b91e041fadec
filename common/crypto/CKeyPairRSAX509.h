#pragma once
// The DER form of an RSA public key: a SubjectPublicKeyInfo naming rsaEncryption with NULL
// parameters, holding the RSAPublicKey of the modulus N and the exponent e. Owns its values;
// one thread at a time. Built into lw_pki.

#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CLint.h"

class CKeyPairRSAX509 : public CAsn1Object
{
public:
    CKeyPairRSAX509();
    void Clear() override;

    CLint N;
    CLint e;

protected:
    bool setValues() override;
    // Refuses an AlgorithmIdentifier other than rsaEncryption (id 1100).
    bool getValues() override;
};
