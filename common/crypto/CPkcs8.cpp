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
    if (!GetBytes("keyAlgorithm", algorithm, false))
        return false;
    if (!GetBytes("keyMaterial", keyMaterial, true))
        return false;
    // Quiet: on bytes that are no PrivateKeyInfo this slot may hold a secret.
    return keyAlgorithm.DecodeQuiet(algorithm);
}
