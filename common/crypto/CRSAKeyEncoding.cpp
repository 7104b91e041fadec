#include "common/crypto/CRSAKey.h"

#include "common/crypto/CHashBase.h"

bool Mgf1(const CByteArray&, unsigned int, CHashBase&, CByteArray& out)
{
    out = CByteArray();
    return false;
}

CLint CRSAKey::PadPkcs1(unsigned char, const CLint&) const { return CLint(); }
CLint CRSAKey::UnpadPkcs1(const CLint&) const { return CLint(); }
CLint CRSAKey::PublicEncrypt(const CLint&) const { return CLint(); }
CLint CRSAKey::PrivateEncrypt(const CLint&) const { return CLint(); }
CLint CRSAKey::PublicDecrypt(const CLint&) const { return CLint(); }
CLint CRSAKey::PrivateDecrypt(const CLint&) const { return CLint(); }
CByteArray CRSAKey::EncryptOaep(CHashBase&, const CByteArray&, const CByteArray&) const { return CByteArray(); }
CByteArray CRSAKey::DecryptOaep(CHashBase&, const CByteArray&, const CByteArray&) const { return CByteArray(); }
CLint CRSAKey::SignPss(const CByteArray&, int) const { return CLint(); }
bool CRSAKey::VerifyPss(const CByteArray&, const CLint&) const { return false; }
