/*
 * Maps an RSA public key, modulus N and exponent e, to and from DER, with the algorithm identifier
 * encoded and decoded separately and placed in the template under aid.
 */
#include "common/crypto/CKeyPairRSAX509.h"

namespace
{
const int kRsaEncryption = 1100;
}

CKeyPairRSAX509::CKeyPairRSAX509()
    : CAsn1Object(CString("SEQUENCE[CONSTRUCTED]{aid,BIT_STRING{#00,SEQUENCE[CONSTRUCTED]{INTEGER{N},INTEGER{e}}}}"))
{
}

void CKeyPairRSAX509::Clear()
{
    N = CLint();
    e = CLint();
}

bool CKeyPairRSAX509::setValues()
{
    CAsn1AlgorithmIdentifier aid(true);
    if (!aid.SetAlgorithm(kRsaEncryption))
        return false;
    CByteArray der;
    if (!aid.Encode(der))
        return false;
    return SetBytes("aid", der) && SetInteger("N", N) && SetInteger("e", e);
}

bool CKeyPairRSAX509::getValues()
{
    CByteArray der;
    if (!GetBytes("aid", der, false))
        return false;
    CAsn1AlgorithmIdentifier aid(true);
    // An identifier that decodes but names another algorithm is refused before N and e are read.
    if (!aid.Decode(der) || aid.GetAlgorithmId() != kRsaEncryption)
        return false;
    return GetInteger("N", N) && GetInteger("e", e);
}
