// Built into lw_pki.
#include "common/crypto/CPkcs8.h"

CPkcs8::CPkcs8()
    : CAsn1Object(CString("SEQUENCE{INTEGER{0},keyAlgorithm,OCTET_STRING[PRIMITIVE]{keyMaterial}}")),
      keyAlgorithm(true)
{
}

CPkcs8::~CPkcs8() {}

bool CPkcs8::setValues()
{
    return SetBytes("keyAlgorithm", keyAlgorithm.toDer()) && SetBytes("keyMaterial", keyMaterial);
}

bool CPkcs8::getValues()
{
    CByteArray algorithm;
    // An AlgorithmIdentifier is a SEQUENCE. Checked first: on other structures (a bare
    // ECPrivateKey) this slot holds a secret, which must not reach a decoder that logs.
    if (!GetBytes("keyAlgorithm", algorithm, false) || algorithm.count == 0 || algorithm.data[0] != 0x30)
        return false;
    if (!GetBytes("keyMaterial", keyMaterial, true))
        return false;
    return keyAlgorithm.DecodeQuiet(algorithm);
}
