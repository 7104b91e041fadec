#pragma once
// The elliptic-curve key pair: one EC key object (curve, private scalar, public point)
// with key generation, ECDSA signatures in DER, ECDH and x25519/x448 agreement, and the
// key's SubjectPublicKeyInfo, ECPrivateKey and PKCS #8 forms. A key with private scalar
// 0 is a public key. Owns its key object; no lock, one thread at a time. Built into lw_pki.
// The static members are the ECDSA, key-setting and point-encoding steps on a key object.

#include "common/crypto/CLint.h"
#include "common/crypto/IKeyPair.h"

class CEccCurvePoint;
class CEccKey;
class CKeyPairECCX509;
class CPkcs1ECC;

class IKeyPairECC : public IKeyPair
{
public:
    // Without a key object.
    IKeyPairECC() : m_key(nullptr) {}
    // With a key object for the curve id (an empty one for an id outside the table).
    explicit IKeyPairECC(int curveId);
    virtual ~IKeyPairECC();

    // Deletes the key object.
    void Clear() override;
    bool IsValid() override;
    int GetKeyType() override { return KeyTypeECC; }
    int GetAlgorithmId() override;
    int GetSignatureAlgorithm(int hashId) override;
    // The bit length of the field prime (255 for x25519).
    int GetKeySize() override;
    bool GenerateRSA(int, int) override { return false; }
    bool GenerateECC(int curveId) override;
    // PKCS #8 (id-ecPublicKey around an ECPrivateKey or a SubjectPublicKeyInfo), else an
    // ECPrivateKey, else a SubjectPublicKeyInfo.
    bool Import(const CByteArray& bytes) override;
    bool Export(CByteArray& out, int format, bool publicOnly) override;
    // ECDSA; the id only sets the digest length (0: any). Not on x25519 and x448.
    bool Sign(const CByteArray& digest, int algorithmId, CByteArray& signature) override;
    // Only the DER a signer writes: SEQUENCE { INTEGER r, INTEGER s } in shortest form.
    bool Verify(const CByteArray& digest, int algorithmId, const CByteArray& signature) override;
    bool Encrypt(const CByteArray&, CByteArray&, int) override { return false; }
    bool Decrypt(const CByteArray&, CByteArray&, int) override { return false; }
    // The x-coordinate (u on x25519 and x448) of d times the peer's validated point.
    bool ComputeSharedSecret(const CByteArray& peerPublicKey, CByteArray& out) override;
    CByteArray GetPublicKey() override;

    // The peer's key share: a point the curve accepts; false for any other.
    bool SetPublicKey(const CByteArray& encodedPoint);
    // Each fails (and clears) for a curve outside the table or a point the curve refuses.
    bool ImportPublic(const CKeyPairECCX509& spki);
    bool ImportPrivate(const CPkcs1ECC& container);

    // The held key object, null when none.
    CEccKey* GetEccKey() const { return m_key; }

    // 04 || X || Y (N bytes each, N = ceil(fieldBits / 8)) on short-Weierstrass curves,
    // N little-endian bytes of u on x25519 and x448, nothing on other kinds.
    static CByteArray toBytes(const CEccCurvePoint& point);
    // An ECDSA signature with the key's private scalar, nonce uniform in 1 .. n - 1.
    static void ECDSA_Sign(const CEccKey& key, const CByteArray& digest, CLint& r, CLint& s);
    // False when the signature is valid for the public point, true when it is not.
    static bool ECDSA_Verify(const CEccKey& key, const CByteArray& digest, const CLint& r, const CLint& s);
    // d and Q = d·G; on short-Weierstrass curves true when a signature self-test passes.
    static bool setPrivateKey(CEccKey& key, const CLint& d);
    static void generateKeyPair(CEccKey& key);

private:
    IKeyPairECC(const IKeyPairECC&) = delete;
    IKeyPairECC& operator=(const IKeyPairECC&) = delete;

    bool MakeKey(const CString& curveOID, const CByteArray& point);

    CEccKey* m_key; // owned
};
