/*
 * Turns messages into padded integers for RSA and back again: PKCS #1 v1.5 blocks, OAEP encryption
 * and PSS signatures. An encoder builds a big-endian block sized from the modulus n and hands it
 * to PublicOperation or PrivateOperation as one integer. A decoder usually writes the result back
 * at a fixed width first, because byte positions mean nothing until the leading zeros are
 * restored. OAEP and PSS share Mgf1 for their masks. Failure comes back as a zero CLint, an empty
 * array or false, without a reason.
 */
#include "common/crypto/CRSAKey.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"

#include <memory>

namespace
{
// All-ones masks for the decryptions, so that neither a branch nor an early return tells which
// check failed or where the separator lay. Arguments stay below 2^31.
unsigned int MaskIfZero(unsigned int x)
{
    // For 0 the subtraction wraps to 0xFFFFFFFF, whose top bit 1 becomes all ones; for 5 it gives
    // 4, whose top bit 0 becomes 0.
    return 0u - ((x - 1u) >> 31);
}

unsigned int MaskIfEqual(unsigned int a, unsigned int b)
{
    return MaskIfZero(a ^ b);
}

unsigned int MaskIfAtLeast(unsigned int a, unsigned int b)
{
    // A difference below zero wraps and sets the top bit: 9 against 10 gives 1 - 1 = 0, while 12
    // against 10 gives 0 - 1, all ones.
    return ((a - b) >> 31) - 1u;
}

unsigned int Select(unsigned int mask, unsigned int a, unsigned int b)
{
    // The mask must be all ones or all zeros; a mixed one would blend the bits of a and b.
    return (a & mask) | (b & ~mask);
}

CByteArray Zeros(unsigned int n)
{
    CByteArray bytes;
    bytes.Fill(0, n);
    return bytes;
}

CByteArray Slice(const CByteArray& bytes, unsigned int start, unsigned int n)
{
    // A range that ends exactly at the end is allowed, so n = 0 there gives an empty array, as
    // does a range running past the end.
    return start + n <= bytes.count ? CByteArray(bytes.data + start, n) : CByteArray();
}

// Hash(00 x 8, mHash, salt), the value PSS signs and checks.
CByteArray PssHash(CHashBase& hash, const CByteArray& messageHash, const CByteArray& salt)
{
    hash.Init();
    hash.Update(Zeros(8));
    hash.Update(messageHash);
    hash.Update(salt);
    hash.Final();
    return hash.GetHash();
}

CHashBase* PssHashFor(const CByteArray& messageHash)
{
    // The digest's length alone selects the hash, which then serves both PssHash and Mgf1. An
    // unknown length gives null, which both callers refuse; otherwise the caller owns the object.
    const unsigned int id = GetHashAlgorithmBySize(messageHash.count);
    return id ? CreateHashFunction(id) : nullptr;
}
} // namespace

// Concatenates Hash(seed, 0), Hash(seed, 1) and so on, then cuts the result to length. With a
// 32-byte digest, a length of 50 takes two blocks, 64 bytes, of which 50 stay. The out array must
// not be the seed itself, since it is emptied before the seed is read.
bool Mgf1(const CByteArray& seed, unsigned int length, CHashBase& hash, CByteArray& out)
{
    out.count = 0;
    if (length == 0)
        return true;
    const unsigned int size = hash.GetDigestSize();
    // A hash without output would never fill the mask.
    if (size == 0)
        return false;
    // The last digest is appended whole and may overshoot length by up to size - 1 bytes.
    out.Grow(length + size);
    // seed || counter, the counter rewritten in place for each block.
    CByteArray input(seed);
    input.Append(static_cast<unsigned char>(0), 4);
    // Taken after the append, which can move the bytes.
    unsigned char* counter = input.data + seed.count;
    CByteArray digest;
    for (unsigned int block = 0; out.count < length; ++block)
    {
        counter[0] = static_cast<unsigned char>(block >> 24);
        counter[1] = static_cast<unsigned char>(block >> 16);
        counter[2] = static_cast<unsigned char>(block >> 8);
        counter[3] = static_cast<unsigned char>(block);
        hash.Init();
        hash.Update(input);
        hash.Final();
        hash.GetHash(digest);
        if (digest.count == 0)
        {
            out.count = 0;
            return false;
        }
        out.Append(digest, 0);
    }
    // Drops the surplus of the last digest.
    out.count = length;
    return true;
}

// Builds 00, block type, padding, 00, message, exactly k bytes in all. With k = 128 and a 20-byte
// m the padding is 128 - 3 - 20 = 105 bytes.
CLint CRSAKey::PadPkcs1(unsigned char blockType, const CLint& m) const
{
    const unsigned int k = n.ByteLength();
    const unsigned int length = m.ByteLength();
    // The order matters: k < 11 is ruled out before k - 11 is computed, which would otherwise
    // wrap. The 11 bytes are three fixed ones and at least eight of padding.
    if (n.IsZero() || m.IsNegative() || k < 11 || length > k - 11)
        return CLint();
    CByteArray block;
    block.Grow(k);
    block.Append(static_cast<unsigned char>(0), 1);
    block.Append(blockType, 1);
    const unsigned int padding = k - 3 - length;
    CByteArray fill;
    // Type 2 padding is random but free of zeros, because the decoder takes the first zero after
    // the type as the separator.
    if (blockType == 0)
        fill.Fill(0x00, padding);
    else if (blockType == 1)
        fill.Fill(0xFF, padding);
    else
        fill.Random(padding, true);
    block.Append(fill, 0);
    block.Append(static_cast<unsigned char>(0), 1);
    if (length)
        block.Append(m.toByteArray(true, 0), 0);
    const CLint result(block, false);
    SecureZero(block);
    return result;
}

// Works on the integer itself, with byte 0 the least significant. For k = 6 and the bytes 02 AA BB
// 00 07, the search starts at AA (index 3), meets the zero at index 1 and returns the value modulo
// 2^8, which is 7.
CLint CRSAKey::UnpadPkcs1(const CLint& value) const
{
    if (n.IsZero())
        return CLint();
    const unsigned int k = n.ByteLength();
    // A zero where the block type would stand means there is no padding to remove, so the value
    // goes back unchanged.
    if (k < 2 || value.GetByte(k - 2) == 0)
        return value;
    const unsigned int length = value.ByteLength();
    if (length <= 1)
        return CLint();
    for (unsigned int index = length - 1; index-- > 0;)
        if (value.GetByte(index) == 0)
        {
            CLint below(value);
            // The remainder is to be that of the magnitude, whatever sign the value carried.
            below.SetNegative(false);
            return below %= CLint::PowerOfTwo(8 * index);
        }
    return CLint();
}

CLint CRSAKey::PublicEncrypt(const CLint& m) const
{
    // A padded block contains the nonzero type byte 2 and so is never zero; zero here means that
    // PadPkcs1 refused m.
    const CLint block = PadPkcs1(2, m);
    return block.IsZero() ? CLint() : PublicOperation(block);
}

CLint CRSAKey::PrivateEncrypt(const CLint& m) const
{
    const CLint block = PadPkcs1(1, m);
    return block.IsZero() ? CLint() : PrivateOperation(block);
}

CLint CRSAKey::PublicDecrypt(const CLint& s) const
{
    const unsigned int k = n.ByteLength();
    if (n.IsZero() || k < 11)
        return CLint();
    CByteArray em;
    // The fixed width of 8 * k bits brings back the leading 00 that an integer drops, so the
    // checks can index from the front.
    PublicOperation(s).toByteArray(em, true, 8 * k);
    if (em.count != k || em.data[0] != 0x00 || em.data[1] != 0x01)
        return CLint();
    // Only FF may stand before the separator: other padding lets a block be forged for a small e.
    unsigned int index = 2;
    while (index < k && em.data[index] == 0xFF)
        ++index;
    // The padding starts at index 2, so a separator at 10 or later means at least eight FF bytes.
    // The test for index == k comes first to keep the read inside the block.
    if (index == k || em.data[index] != 0x00 || index < 10)
        return CLint();
    return CLint(Slice(em, index + 1, k - index - 1), false);
}

CLint CRSAKey::PrivateDecrypt(const CLint& c) const
{
    const unsigned int k = n.ByteLength();
    CByteArray em;
    PrivateOperation(c).toByteArray(em, true, 8 * k);
    const CByteArray& block = em; // reads past the end give 0 and never grow it
    unsigned int good = MaskIfAtLeast(k, 11) & MaskIfEqual(em.count, k);
    good &= MaskIfZero(block[0]) & MaskIfEqual(block[1], 0x02);
    // The first zero byte after the block type, found without leaving the loop early.
    unsigned int separator = 0;
    // All ones until the first zero byte has been seen. With zeros at 12 and 40, separator becomes
    // 12 and looking drops to 0, so the zero at 40 changes nothing.
    unsigned int looking = ~0u;
    for (unsigned int index = 2; index < em.count; ++index)
    {
        const unsigned int zero = MaskIfZero(em.data[index]);
        separator = Select(looking & zero, index, separator);
        looking &= ~zero;
    }
    // Requires that a zero was found and that at least eight padding bytes (indices 2 to 9) stand
    // before it.
    good &= ~looking & MaskIfAtLeast(separator, 10);
    CLint message;
    if (good)
        message = CLint(Slice(em, separator + 1, k - separator - 1), false);
    SecureZero(em);
    return message;
}

CByteArray CRSAKey::EncryptOaep(CHashBase& hash, const CByteArray& label, const CByteArray& message) const
{
    // The sizes are held in 64 bits so that 2 * hLen + message.count + 2 cannot wrap for a huge
    // message.
    const unsigned long long hLen = hash.GetDigestSize();
    const unsigned long long k = n.ByteLength();
    const CByteArray lHash = hash.Compute(label);
    if (hLen == 0 || lHash.count != hLen || k < 2 * hLen + message.count + 2)
        return CByteArray();
    // The data block is lHash, zeros, 01, message, k - hLen - 1 bytes long. For k = 256, hLen = 32
    // and a 100-byte message there are 90 zeros: 32 + 90 + 1 + 100 = 223.
    CByteArray db(lHash);
    db.Append(Zeros(unsigned(k - message.count - 2 * hLen - 2)), 0);
    db.Append(static_cast<unsigned char>(0x01), 1);
    db.Append(message, 0);
    CByteArray seed;
    seed.Random(unsigned(hLen), false);
    CByteArray mask;
    // The order is fixed: the plain seed masks db, then the masked db masks the seed. DecryptOaep
    // undoes the two steps in reverse.
    Mgf1(seed, unsigned(k - hLen - 1), hash, mask);
    db ^= mask;
    Mgf1(db, unsigned(hLen), hash, mask);
    seed ^= mask;
    CByteArray em;
    em.Append(static_cast<unsigned char>(0), 1);
    em.Append(seed, 0);
    em.Append(db, 0);
    // EM starts with 00, so it lies below n and only a missing e makes the power 0.
    const CLint c = PublicOperation(CLint(em, false));
    // Written at full width, so a ciphertext with leading zeros still has k bytes.
    return c.IsZero() ? CByteArray() : c.toByteArray(true, unsigned(8 * k));
}

CByteArray CRSAKey::DecryptOaep(CHashBase& hash, const CByteArray& label, const CByteArray& ciphertext) const
{
    const unsigned int hLen = hash.GetDigestSize();
    const unsigned int k = n.ByteLength();
    if (hLen == 0 || k < 2 * hLen + 2)
        return CByteArray();
    CByteArray em;
    PrivateOperation(CLint(ciphertext, false)).toByteArray(em, true, 8 * k);
    const CByteArray lHash = hash.Compute(label);
    if (lHash.count != hLen || em.count != k)
        return CByteArray();
    CByteArray seed = Slice(em, 1, hLen);
    CByteArray db = Slice(em, hLen + 1, k - hLen - 1);
    CByteArray mask;
    // The seed has to be unmasked first, from db as it arrived, because db's own mask grows out of
    // the plain seed.
    Mgf1(db, hLen, hash, mask);
    seed ^= mask;
    Mgf1(seed, k - hLen - 1, hash, mask);
    db ^= mask;

    unsigned int good = MaskIfZero(em.data[0]);
    // Subtracting the comparison's 1 from 0 gives all ones, its 0 gives 0, so the result joins the
    // other masks.
    good &= 0u - static_cast<unsigned int>(ConstantTimeEquals(Slice(db, 0, hLen), lHash));
    // After lHash: zero bytes, then 01; any other byte first, or none, fails.
    unsigned int separator = 0;
    unsigned int looking = ~0u;
    unsigned int bad = 0;
    for (unsigned int index = hLen; index < db.count; ++index)
    {
        const unsigned int zero = MaskIfZero(db.data[index]);
        const unsigned int one = MaskIfEqual(db.data[index], 0x01);
        separator = Select(looking & one, index, separator);
        bad |= looking & ~zero & ~one;
        // Stays set only across zero bytes. The 01 ends the search, and so does a wrong byte,
        // which the line before has already recorded in bad.
        looking &= zero;
    }
    good &= ~looking & ~bad;
    CByteArray result;
    // An empty message gives the same empty array as a failure.
    if (good)
        result = Slice(db, separator + 1, db.count - separator - 1);
    SecureZero(em);
    SecureZero(seed);
    SecureZero(db);
    SecureZero(mask);
    return result;
}

CLint CRSAKey::SignPss(const CByteArray& messageHash, int saltLength) const
{
    if (n.IsZero())
        return CLint();
    // One bit less than n, so the encoded number is smaller than n. A 2048-bit n gives emBits 2047
    // and emLen 256; a 1025-bit n gives 1024 and 128, one byte less than n itself takes.
    const unsigned int emBits = n.BitLength() - 1;
    const unsigned long long emLen = (emBits + 7) / 8;
    const unsigned long long hLen = messageHash.count;
    // A negative saltLength asks for a salt as long as the hash.
    const unsigned long long sLen = saltLength < 0 ? hLen : static_cast<unsigned long long>(saltLength);
    const std::unique_ptr<CHashBase> hash(PssHashFor(messageHash));
    if (!hash || emLen < hLen + sLen + 2)
        return CLint();
    CByteArray salt;
    salt.Random(unsigned(sLen), true);
    const CByteArray h = PssHash(*hash, messageHash, salt);
    CByteArray db = Zeros(unsigned(emLen - sLen - hLen - 2));
    db.Append(static_cast<unsigned char>(0x01), 1);
    db.Append(salt, 0);
    CByteArray mask;
    Mgf1(h, unsigned(emLen - hLen - 1), *hash, mask);
    db ^= mask;
    // Clears the bits above emBits that the mask may have set, so it must follow the XOR. For 2048
    // bits the shift is 2048 - 2047 = 1 and the byte keeps 0x7F.
    db.data[0] &= static_cast<unsigned char>(0xFF >> (8 * emLen - emBits));
    db.Append(h, 0);
    db.Append(static_cast<unsigned char>(0xBC), 1);
    return PrivateOperation(CLint(db, false));
}

bool CRSAKey::VerifyPss(const CByteArray& messageHash, const CLint& signature) const
{
    if (n.IsZero())
        return false;
    const unsigned int emBits = n.BitLength() - 1;
    const unsigned int emLen = (emBits + 7) / 8;
    const unsigned int hLen = messageHash.count;
    const CLint m = PublicOperation(signature);
    // When emLen is one byte less than n takes, the public operation can give a number too long
    // for the block, which is refused before it is laid out.
    if (m.ByteLength() > emLen)
        return false;
    const std::unique_ptr<CHashBase> hash(PssHashFor(messageHash));
    // A hash was found, so hLen is a known digest size and hLen + 2 cannot wrap.
    if (!hash || emLen < hLen + 2)
        return false;
    CByteArray em;
    m.toByteArray(em, true, 8 * emLen);
    const unsigned char top = static_cast<unsigned char>(0xFF >> (8 * emLen - emBits));
    if (em.data[emLen - 1] != 0xBC || (em.data[0] & ~top) != 0)
        return false;
    CByteArray db = Slice(em, 0, emLen - hLen - 1);
    const CByteArray h = Slice(em, emLen - hLen - 1, hLen);
    CByteArray mask;
    Mgf1(h, emLen - hLen - 1, *hash, mask);
    db ^= mask;
    // Repeats the signer's clearing: the top bits of the mask were never part of the signed block
    // and would look like nonzero padding.
    db.data[0] &= top;
    // The salt's length comes from where the 01 stands; everything before it must be zero.
    unsigned int index = 0;
    while (index < db.count && db.data[index] == 0)
        ++index;
    if (index == db.count || db.data[index] != 0x01)
        return false;
    const CByteArray salt = Slice(db, index + 1, db.count - index - 1);
    return ConstantTimeEquals(PssHash(*hash, messageHash, salt), h);
}
