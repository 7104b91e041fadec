#pragma once
// The one interface behind which every asymmetric key lives, RSA or elliptic-curve,
// private or public only. IKeyPairRSA and IKeyPairECC implement it; the rest of the
// system holds keys through CKeyPair. An implementation owns its key; no lock, one
// thread at a time. An operation a key type does not have returns false (or 0) and
// changes nothing. Built into lw_pki.

#include "common/base/CByteArray.h"

// Results of GetKeyType; an empty holder reports KeyTypeNone.
enum
{
    KeyTypeNone = 0,
    KeyTypeRSA = 1,
    KeyTypeECC = 2
};

// The format argument of Export.
enum
{
    KeyFormatX509 = 0,  // SubjectPublicKeyInfo
    KeyFormatPkcs1 = 1, // RSAPrivateKey, or the ECPrivateKey of an EC key
    KeyFormatPkcs8 = 2, // PrivateKeyInfo around format 1 (a public EC key: around format 0)
    KeyFormatRaw = 3    // the modulus or point when public only, else d
};

class IKeyPair
{
public:
    virtual ~IKeyPair() {}

    // Drops the private part (RSA) or the whole key (EC).
    virtual void Clear() = 0;
    virtual bool IsValid() = 0;
    virtual int GetKeyType() = 0;
    // 1100 for RSA, the curve id for EC.
    virtual int GetAlgorithmId() = 0;
    // The signature id of this key type with the hash id; 0 when there is none.
    virtual int GetSignatureAlgorithm(int hashId) = 0;
    virtual int GetKeySize() = 0;
    virtual bool GenerateRSA(int bits, int exponent) = 0;
    virtual bool GenerateECC(int curveId) = 0;
    virtual bool Import(const CByteArray& bytes) = 0;
    virtual bool Export(CByteArray& out, int format, bool publicOnly) = 0;
    // The digest is the hash of the data under the algorithm id's hash.
    virtual bool Sign(const CByteArray& digest, int algorithmId, CByteArray& signature) = 0;
    virtual bool Verify(const CByteArray& digest, int algorithmId, const CByteArray& signature) = 0;
    // padding: 400 none, 401 PKCS #1 v1.5, 402 OAEP with SHA-1, 403 OAEP with SHA-256.
    virtual bool Encrypt(const CByteArray& in, CByteArray& out, int padding) = 0;
    virtual bool Decrypt(const CByteArray& in, CByteArray& out, int padding) = 0;
    virtual bool ComputeSharedSecret(const CByteArray& peerPublicKey, CByteArray& out) = 0;
    // The modulus (RSA) or the encoded public point (EC).
    virtual CByteArray GetPublicKey() = 0;
};
