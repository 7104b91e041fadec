#pragma once
// The RSA key pair: one key record with PKCS #1 v1.5 and PSS signatures, encryption
// without padding, with v1.5 padding or with OAEP, and the key's JSON Web Key, PKCS #8,
// PKCS #1 and SubjectPublicKeyInfo forms. A key of n and e alone is a public key.
// Owns its record; no lock, one thread at a time. Built into lw_pki.

#include "common/crypto/CRSAKey.h"
#include "common/crypto/IKeyPair.h"

class IKeyPairRSA : public IKeyPair
{
public:
    IKeyPairRSA() {}
    virtual ~IKeyPairRSA();

    // The seven private values 0; n and e stay.
    void Clear() override;
    bool IsValid() override;
    int GetKeyType() override { return KeyTypeRSA; }
    int GetAlgorithmId() override { return 1100; }
    int GetSignatureAlgorithm(int hashId) override;
    int GetKeySize() override;
    bool GenerateRSA(int bits, int exponent) override;
    bool GenerateECC(int) override { return false; }
    // A JSON Web Key ("{" first), else PKCS #8, RSAPrivateKey, SubjectPublicKeyInfo.
    bool Import(const CByteArray& bytes) override;
    bool Export(CByteArray& out, int format, bool publicOnly) override;
    // 512-517 PSS with a salt as long as the digest; otherwise v1.5 over the hash's
    // DigestInfo, or over the digest itself where the hash has no OID (500, 106).
    bool Sign(const CByteArray& digest, int algorithmId, CByteArray& signature) override;
    // Accepts exactly what a correct signer makes: a k-byte signature whose block is the
    // one Sign would write for this digest (the DigestInfo may name the hash or the
    // signature algorithm, with NULL or absent parameters).
    bool Verify(const CByteArray& digest, int algorithmId, const CByteArray& signature) override;
    bool Encrypt(const CByteArray& in, CByteArray& out, int padding) override;
    bool Decrypt(const CByteArray& in, CByteArray& out, int padding) override;
    bool ComputeSharedSecret(const CByteArray&, CByteArray&) override { return false; }
    CByteArray GetPublicKey() override;

    // e, and n from the modulus bytes (unsigned big-endian).
    bool SetPublicKey(const CLint& e, const CByteArray& modulus);

    CRSAKey key;

private:
    IKeyPairRSA(const IKeyPairRSA&) = delete;
    IKeyPairRSA& operator=(const IKeyPairRSA&) = delete;

    unsigned ByteLength() const { return key.n.ByteLength(); }
    bool ImportJwk(const CByteArray& text);
    // The v1.5 block 00 01 FF.. 00 T of k bytes; empty when T does not fit.
    CByteArray SignatureBlock(const CByteArray& T) const;
    // What Verify refused, for the log (public values only).
    void LogRefusal(const CByteArray& digest, int algorithmId, const CLint& signature) const;
};
