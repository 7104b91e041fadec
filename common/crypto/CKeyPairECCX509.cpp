/*
 * Maps an elliptic-curve public key to and from DER: the constructor gives the base class a
 * template, and setValues and getValues tie its names curveOID and publicKey to the two members.
 */
#include "common/crypto/CKeyPairECCX509.h"

CKeyPairECCX509::CKeyPairECCX509()
    : CAsn1Object(
          CString("SEQUENCE[CONSTRUCTED]{SEQUENCE[CONSTRUCTED]{OBJECT_IDENTIFIER{\"1.2.840.10045.2.1\"},"
                  "OBJECT_IDENTIFIER{curveOID}},BIT_STRING{#00,publicKey}}"))
{
    // The bit string holds the encoded point, never nested DER.
    SetExploreStrings(false);
}

void CKeyPairECCX509::Clear()
{
    curveOID.Clear();
    publicKey.count = 0;
}

bool CKeyPairECCX509::setValues()
{
    return SetString("curveOID", curveOID) && SetBytes("publicKey", publicKey);
}

bool CKeyPairECCX509::getValues()
{
    return GetString("curveOID", curveOID, false) && GetBytes("publicKey", publicKey, false);
}
