// Built into lw_pki.
#include "common/crypto/CKeyPair.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/IKeyPairECC.h"
#include "common/crypto/IKeyPairRSA.h"

#include <memory>

namespace
{
const int kRsaEncryption = 1100;

// Both ends count: 1202 and 1216 are curves, 1201 and 1217 are not.
bool IsCurveId(int id) { return id >= 1202 && id <= 1216; }

// The digest of the data under the id's hash; false when the id names none.
bool Digest(const CByteArray& data, int id, CByteArray& digest)
{
    // The id may be a plain hash id, as from GetPublicKeyHash, or a signature algorithm id, as
    // from Sign and Verify. The object made for it is owned here and freed on return.
    std::unique_ptr<CHashBase> hash(CreateHashFunction(static_cast<unsigned>(id)));
    if (!hash)
        return false;
    hash->Init();
    hash->Update(data);
    hash->Final();
    hash->GetHash(digest);
    return true;
}
} // namespace

// m_key must be null before Import runs, because Import starts by deleting whatever it points to.
// A failed export or import leaves the copy empty, which IsValid reports.
CKeyPair::CKeyPair(const CKeyPair& other) : m_key(nullptr)
{
    CByteArray exported;
    if (other.Export(exported, KeyFormatPkcs8, false))
        Import(exported);
}

CKeyPair& CKeyPair::operator=(const CKeyPair& other)
{
    if (this == &other)
        return *this;
    // The export goes to a local before m_key is touched, which is how this holder can keep its
    // key when the export fails. Import clears first, so bytes it cannot read leave the holder
    // empty.
    CByteArray exported;
    if (other.Export(exported, KeyFormatPkcs8, false))
        Import(exported);
    return *this;
}

// Defined here, where IKeyPair is a complete type; the header only declares it.
CKeyPair::~CKeyPair() { delete m_key; }

// Takes ownership of key. It must not be the pointer already held, which is deleted first. Any
// pointer obtained earlier from GetKey dangles afterwards.
void CKeyPair::Replace(IKeyPair* key)
{
    delete m_key;
    m_key = key;
}

void CKeyPair::Clear() { Replace(nullptr); }

bool CKeyPair::IsValid() const { return m_key && m_key->IsValid(); }

int CKeyPair::GetKeyType() const { return m_key ? m_key->GetKeyType() : KeyTypeNone; }

int CKeyPair::GetAlgorithmId() const { return m_key ? m_key->GetAlgorithmId() : 0; }

int CKeyPair::GetSignatureAlgorithm(int hashId) const { return m_key ? m_key->GetSignatureAlgorithm(hashId) : 0; }

int CKeyPair::GetKeySize() const { return m_key ? m_key->GetKeySize() : 0; }

CByteArray CKeyPair::GetPublicKey() const { return m_key ? m_key->GetPublicKey() : CByteArray(); }

bool CKeyPair::Export(CByteArray& out, int format, bool publicOnly) const
{
    return m_key && m_key->Export(out, format, publicOnly);
}

CByteArray CKeyPair::Export(int format, bool publicOnly) const
{
    CByteArray out;
    // Whatever a failed export may have written is dropped, so the caller gets an empty array.
    if (!Export(out, format, publicOnly))
        out = CByteArray();
    return out;
}

CByteArray CKeyPair::GetPublicKeyHash(int hashId) const
{
    CByteArray digest;
    // For an empty holder this hashes zero bytes, so a known hash id still yields a full-length
    // digest.
    Digest(GetPublicKey(), hashId, digest);
    return digest;
}

bool CKeyPair::Sign(const CByteArray& data, int algorithmId, CByteArray& signature) const
{
    CByteArray digest;
    // algorithmId is used twice: it selects the hash, then goes to the key along with the digest.
    return Digest(data, algorithmId, digest) && SignDigest(digest, algorithmId, signature);
}

bool CKeyPair::Verify(const CByteArray& data, int algorithmId, const CByteArray& signature) const
{
    CByteArray digest;
    return Digest(data, algorithmId, digest) && VerifyDigest(digest, algorithmId, signature);
}

bool CKeyPair::Sign(CHashBase& hash, int algorithmId, CByteArray& signature) const
{
    CByteArray digest;
    // Nothing here compares the hash object's algorithm with algorithmId; the caller has to pair
    // them.
    hash.GetHash(digest);
    return SignDigest(digest, algorithmId, signature);
}

bool CKeyPair::Verify(CHashBase& hash, int algorithmId, const CByteArray& signature) const
{
    CByteArray digest;
    hash.GetHash(digest);
    return VerifyDigest(digest, algorithmId, signature);
}

bool CKeyPair::SignDigest(const CByteArray& digest, int algorithmId, CByteArray& signature) const
{
    return m_key && m_key->Sign(digest, algorithmId, signature);
}

bool CKeyPair::VerifyDigest(const CByteArray& digest, int algorithmId, const CByteArray& signature) const
{
    return m_key && m_key->Verify(digest, algorithmId, signature);
}

bool CKeyPair::Encrypt(const CByteArray& in, CByteArray& out, int padding) const
{
    return m_key && m_key->Encrypt(in, out, padding);
}

bool CKeyPair::Decrypt(const CByteArray& in, CByteArray& out, int padding) const
{
    return m_key && m_key->Decrypt(in, out, padding);
}

bool CKeyPair::ComputeSharedSecret(const CByteArray& peerPublicKey, CByteArray& out) const
{
    return m_key && m_key->ComputeSharedSecret(peerPublicKey, out);
}

bool CKeyPair::Import(const CByteArray& bytes)
{
    Clear();
    std::unique_ptr<IKeyPair> rsa(new IKeyPairRSA);
    if (rsa->Import(bytes))
    {
        m_key = rsa.release();
        return true;
    }
    // The EC attempt starts from a new object, so nothing of the failed RSA parse carries over.
    rsa.reset();
    std::unique_ptr<IKeyPair> ecc(new IKeyPairECC);
    if (ecc->Import(bytes))
    {
        m_key = ecc.release();
        return true;
    }
    return false;
}

bool CKeyPair::Import(int algorithmId, const CByteArray& bytes)
{
    Clear();
    if (algorithmId == kRsaEncryption)
    {
        IKeyPairRSA* rsa = new IKeyPairRSA;
        // The holder owns the object before the import runs, so it is freed with the holder
        // whatever the outcome.
        m_key = rsa;
        return rsa->Import(bytes);
    }
    if (IsCurveId(algorithmId))
    {
        IKeyPairECC* ecc = new IKeyPairECC(algorithmId);
        m_key = ecc;
        return ecc->SetPublicKey(bytes);
    }
    return false;
}

bool CKeyPair::GenerateRSA(int bits, int exponent)
{
    // The old key is gone before generation starts, so a failure does not bring it back.
    Replace(new IKeyPairRSA);
    return m_key->GenerateRSA(bits, exponent);
}

bool CKeyPair::GenerateECC(int curveId)
{
    Replace(new IKeyPairECC);
    return m_key->GenerateECC(curveId);
}
