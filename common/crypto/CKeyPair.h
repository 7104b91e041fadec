#pragma once
// The value-like holder through which the system uses every asymmetric key: at most one
// RSA or EC key behind IKeyPair, made by an algorithm id (1100 RSA, 1202-1216 a curve).
// It owns its key; a copy or an assignment is a new key built from a PKCS #8 export, so
// holders never share one. No lock, one thread at a time. Built into lw_pki.

#include "common/base/CByteArray.h"

class CHashBase;
class IKeyPair;

class CKeyPair
{
public:
    CKeyPair() : m_key(nullptr) {}
    CKeyPair(const CKeyPair& other);
    // From an empty source, or when its export fails, this holder keeps its key.
    CKeyPair& operator=(const CKeyPair& other);
    virtual ~CKeyPair();

    void Clear();
    // An empty holder answers false, 0 or no bytes to each of these.
    bool IsValid() const;
    int GetKeyType() const;
    int GetAlgorithmId() const;
    int GetSignatureAlgorithm(int hashId) const;
    int GetKeySize() const;
    CByteArray GetPublicKey() const;
    // The held key, still owned by the holder; null when empty.
    IKeyPair* GetKey() const { return m_key; }

    bool Export(CByteArray& out, int format, bool publicOnly) const;
    CByteArray Export(int format, bool publicOnly) const;
    // The digest of GetPublicKey's bytes; empty for an id without a hash.
    CByteArray GetPublicKeyHash(int hashId) const;

    // Hash the data with the algorithm id's hash, then sign or verify the digest.
    bool Sign(const CByteArray& data, int algorithmId, CByteArray& signature) const;
    bool Verify(const CByteArray& data, int algorithmId, const CByteArray& signature) const;
    // With a hash object the caller has fed and finished.
    bool Sign(CHashBase& hash, int algorithmId, CByteArray& signature) const;
    bool Verify(CHashBase& hash, int algorithmId, const CByteArray& signature) const;
    bool SignDigest(const CByteArray& digest, int algorithmId, CByteArray& signature) const;
    bool VerifyDigest(const CByteArray& digest, int algorithmId, const CByteArray& signature) const;

    bool Encrypt(const CByteArray& in, CByteArray& out, int padding) const;
    bool Decrypt(const CByteArray& in, CByteArray& out, int padding) const;
    bool ComputeSharedSecret(const CByteArray& peerPublicKey, CByteArray& out) const;

    // Each deletes the held key first. Bytes alone: RSA is tried, then EC; on failure the
    // holder is empty.
    bool Import(const CByteArray& bytes);
    // 1100: an RSA import of the bytes; a curve id: the encoded public point of that curve.
    // The new key stays even when that fails; any other id leaves the holder empty.
    bool Import(int algorithmId, const CByteArray& bytes);
    bool GenerateRSA(int bits, int exponent);
    bool GenerateECC(int curveId);

private:
    void Replace(IKeyPair* key);

    IKeyPair* m_key; // owned
};
