/*
 * Turns a password and a salt into key bytes in two ways that share no state between calls. The
 * PBKDF2 path computes the first HMAC of each block with the hash's own Hmac and the repeated
 * ones, where the hash allows it, with a helper that restarts from saved chaining values. The PKCS
 * #12 path hashes an id block with the stretched salt and password, then adds each result back
 * into that input as 512-bit numbers. Both produce whole digests and cut the last one to length.
 */
#include "common/crypto/KeyDerivation.h"

#include "common/base/CByteArray.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/CLint.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"

#include <cstdint>
#include <memory>

namespace
{
// HMAC with the keyed inner and outer chaining values kept, so that one
// HMAC of a digest-sized message costs two compressions and no allocation.
// Only hashes whose chaining value is their digest can be restarted from it.
class CKeyedHmac
{
public:
    // Either hash may be null for an unknown id. SetKey tests that, so Compute may be called only
    // after SetKey has returned true.
    explicit CKeyedHmac(unsigned hashId) : m_inner(CreateHashFunction(hashId)), m_outer(CreateHashFunction(hashId))
    {
    }
    // The two saved states are enough to compute HMACs without the key, so they are wiped like the
    // key itself.
    ~CKeyedHmac()
    {
        SecureZero(m_innerState, sizeof m_innerState);
        SecureZero(m_outerState, sizeof m_outerState);
        SecureZero(m_digest);
    }

    static bool Restartable(unsigned hashId) { return hashId == 100 || hashId == 101 || hashId == 102 || hashId == 104; }

    bool SetKey(const CByteArray& key)
    {
        // A key longer than one block is refused, not hashed down first.
        if (!m_inner || !m_outer || key.count > m_inner->GetBlockSize())
            return false;
        return Prepare(*m_inner, key, 0x36, m_innerState) && Prepare(*m_outer, key, 0x5C, m_outerState);
    }

    // out = HMAC(key, data); out must not be data's own array.
    bool Compute(const CByteArray& data, CByteArray& out)
    {
        return Run(*m_inner, m_innerState, data, m_digest) && Run(*m_outer, m_outerState, m_digest, out);
    }

private:
    bool Prepare(CHashBase& hash, const CByteArray& key, unsigned char pad, unsigned char* state)
    {
        CByteArray block;
        block.Append(pad, hash.GetBlockSize());
        // Bytes past the key's end keep the bare pad value, which equals padding the key with
        // zeros as HMAC asks.
        for (unsigned k = 0; k < key.count; ++k)
            block.data[k] ^= key.data[k];
        hash.Init();
        hash.Update(block);
        SecureZero(block);
        // Holds the capacity going in and the state's real length coming out, so it is set again
        // for each call.
        m_stateLength = sizeof m_innerState;
        // Exactly one block must have been absorbed, 512 bits for a 64-byte block; otherwise the
        // state would leave out buffered input. Run hands the count back, so the final length
        // padding includes the key block.
        return hash.GetState(state, &m_stateLength, &m_bitCount) && m_bitCount == 8ull * hash.GetBlockSize();
    }

    bool Run(CHashBase& hash, const unsigned char* state, const CByteArray& data, CByteArray& out)
    {
        hash.Init();
        if (!hash.SetState(state, m_stateLength, m_bitCount))
            return false;
        hash.Update(data);
        hash.Final();
        return hash.GetHash(out);
    }

    std::unique_ptr<CHashBase> m_inner;
    std::unique_ptr<CHashBase> m_outer;
    unsigned char m_innerState[64] = {};
    unsigned char m_outerState[64] = {};
    unsigned m_stateLength = 0;
    std::uint64_t m_bitCount = 0;
    CByteArray m_digest;
};

void XorInto(CByteArray& t, const CByteArray& u)
{
    for (unsigned k = 0; k < t.count && k < u.count; ++k)
        t.data[k] ^= u.data[k];
}

// The input repeated and cut to 64 * ceil(length / 64) bytes.
CByteArray Stretch(const CByteArray& in)
{
    CByteArray out;
    if (in.count == 0)
        return out;
    // An 8-byte salt is repeated 8 times to fill 64 bytes; 65 bytes grow to 128. Empty input stays
    // empty and adds no block.
    const unsigned total = 64 * ((in.count + 63) / 64);
    out.Grow(total);
    for (unsigned k = 0; k < total; ++k)
        out.Append(in.data[k % in.count], 1);
    return out;
}
} // namespace

bool DeriveKeyPbkdf2(unsigned hashId, const CByteArray& password, CByteArray& salt, unsigned iterations,
                     unsigned length, CByteArray& out)
{
    out.count = 0;
    std::unique_ptr<CHashBase> hash(CreateHashFunction(hashId));
    if (!hash)
        return false;
    if (salt.count == 0)
        salt.Random(8, false);
    const unsigned hLen = hash->GetDigestSize();
    // Keeps length + hLen - 1 within 32 bits for the rounding below.
    if (std::uint64_t(length) > (std::uint64_t(1) << 32) - hLen)
        return false;
    // Rounded up: 50 bytes from a 20-byte digest take 69 / 20 = 3 blocks, and the 60 bytes are cut
    // to 50 at the end.
    const unsigned blocks = (length + hLen - 1) / hLen;
    const unsigned hashOfId = hash->GetAlgorithm();
    std::unique_ptr<CKeyedHmac> keyed;
    // The saved states pay off from the second iteration on. If SetKey refuses the password, the
    // loop goes through Hmac instead.
    if (blocks > 0 && iterations > 1 && CKeyedHmac::Restartable(hashOfId))
    {
        keyed.reset(new CKeyedHmac(hashOfId));
        if (!keyed->SetKey(password))
            keyed.reset();
    }
    bool ok = true;
    CByteArray message, u, next, t;
    for (unsigned i = 1; ok && i <= blocks && iterations > 0; ++i)
    {
        message = salt;
        // The block number, counted from 1, follows the salt as four big-endian bytes: block 258
        // appends 00 00 01 02.
        const unsigned char index[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        message.Append(index, 4);
        ok = hash->Hmac(password, message, u);
        t = u;
        for (unsigned n = 1; ok && n < iterations; ++n)
        {
            // The result goes to next because Compute must not write into the array it reads; the
            // copy back into u feeds the following round.
            ok = keyed ? keyed->Compute(u, next) : hash->Hmac(password, u, next);
            u.count = 0;
            u.Append(next.data, next.count);
            XorInto(t, u);
        }
        out.Append(t.data, t.count);
    }
    SecureZero(u);
    SecureZero(next);
    SecureZero(t);
    if (!ok || out.count < length)
        return false;
    out.count = length;
    return true;
}

bool DeriveKeyPkcs12(unsigned char id, const CByteArray& password, const CByteArray& salt, unsigned iterations,
                     unsigned length, CByteArray& out)
{
    const unsigned u = 20;
    const unsigned v = 64;
    CByteArray d;
    d.Append(id, v);
    CByteArray i = Stretch(salt);
    const CByteArray p = Stretch(password);
    i.Append(p.data, p.count);

    const CLint modulus = CLint::PowerOfTwo(8 * v);
    CHashSHA1 sha;
    CByteArray result, a, b, piece;
    const unsigned blocks = (length + u - 1) / u;
    for (unsigned n = 0; n < blocks; ++n)
    {
        // This is the first hash, so the loop runs iterations - 1 times more.
        a = sha.Compute(d + i);
        for (unsigned k = 1; k < iterations; ++k)
            a = sha.Compute(a);
        b.count = 0;
        // The 20-byte digest is repeated to 64 bytes: three whole copies and its first four bytes.
        for (unsigned k = 0; k < v; ++k)
            b.Append(a.data[k % u], 1);
        const CLint addend = CLint(b, false) + CLint(1);
        // Each 64-byte block gets the same addend on its own, and a carry out of its top is
        // dropped by the modulus rather than passed to its neighbour. The changed input makes the
        // next digest differ.
        for (unsigned off = 0; off < i.count; off += v)
        {
            CLint sum(CByteArray(i.data + off, v), false);
            sum += addend;
            sum %= modulus;
            // Leading zero bytes stay: the block keeps its 64 bytes.
            sum.toByteArray(piece, true, 8 * v);
            for (unsigned k = 0; k < v; ++k)
                i.data[off + k] = piece.data[k];
        }
        result.Append(a.data, a.count);
    }
    out = result.Left(length);
    SecureZero(result);
    SecureZero(i);
    return out.count > 0;
}
