/*
 * Seals and opens data in GCM over a block cipher with 16-byte blocks, and offers GHASH on its own
 * with two known-answer tests. Encrypt and Decrypt share Run, which expands the key, derives the
 * hash subkey and the pre-counter block, XORs counter-mode pads over the input and hashes the
 * additional data and the ciphertext. FinishTag turns that hash into the tag. Key, nonce and
 * additional data must therefore be set before either call, and the tag is read after it.
 */
#include "common/crypto/CAeadCipher.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/crypto/CipherAccel.h"
#include "common/crypto/SecureMemory.h"

#include <cstdint>
#include <cstring>

namespace
{
typedef std::uint64_t u64;

// One block as an element of GF(2^128): hi holds bytes 0 to 7 and lo bytes 8 to 15, both
// big-endian. GCM counts bits from the left, so the top bit of hi is the coefficient of x^0 and
// the lowest bit of lo that of x^127.
struct SBlock
{
    u64 hi = 0;
    u64 lo = 0;
};

u64 LoadBig64(const unsigned char* p)
{
    u64 x;
    std::memcpy(&x, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

// Reads at most 16 bytes. A shorter block fills from the left and is padded with zeros: the bytes
// 01 02 03 give hi = 0x0102030000000000 and lo = 0. With n = 0 the pointer is not read, so it may
// be null.
SBlock LoadBlock(const unsigned char* p, unsigned n)
{
    if (n >= 16)
    {
        SBlock x;
        x.hi = LoadBig64(p);
        x.lo = LoadBig64(p + 8);
        return x;
    }
    unsigned char b[16] = {};
    if (n > 0)
        std::memcpy(b, p, n < 16 ? n : 16);
    SBlock x;
    for (int k = 0; k < 8; ++k)
    {
        x.hi = x.hi << 8 | b[k];
        x.lo = x.lo << 8 | b[8 + k];
    }
    return x;
}

void StoreBlock(const SBlock& x, unsigned char* p)
{
    for (int k = 0; k < 8; ++k)
    {
        p[k] = static_cast<unsigned char>(x.hi >> (56 - 8 * k));
        p[8 + k] = static_cast<unsigned char>(x.lo >> (56 - 8 * k));
    }
}

// Algorithm 1 of SP 800-38D, bit by bit: masks instead of branches, so the
// time does not depend on the bits of the operands. Carry-less multiply
// instead where the processor has it.
SBlock Multiply(const SBlock& x, const SBlock& y)
{
    SBlock z;
    if (CipherAccelEnabled())
    {
        AccelGhashMultiply(x.hi, x.lo, y.hi, y.lo, &z.hi, &z.lo);
        return z;
    }
    SBlock v = y;
    // v runs through y, y*x, y*x^2 and so on, and z sums the v of each set bit of x, beginning at
    // the top bit of hi.
    for (int i = 0; i < 128; ++i)
    {
        const u64 bit = (i < 64 ? x.hi >> (63 - i) : x.lo >> (127 - i)) & 1;
        const u64 mask = 0 - bit;
        z.hi ^= v.hi & mask;
        z.lo ^= v.lo & mask;
        // Multiplying by x is a right shift in this bit order. A bit leaving at x^127 comes back
        // as x^7 + x^2 + x + 1, which is 0xE1 in the top byte. lo is shifted before hi because it
        // takes hi's lowest bit.
        const u64 carry = 0 - (v.lo & 1);
        v.lo = v.lo >> 1 | v.hi << 63;
        v.hi = (v.hi >> 1) ^ (0xE100000000000000ull & carry);
    }
    return z;
}

// Y = (Y XOR block) * H over the bytes, the last block zero-padded.
void Absorb(SBlock& y, const SBlock& h, const unsigned char* p, unsigned n)
{
    unsigned k = 0;
    // Whole blocks go to the accelerated routine and the loop below takes the rest: of 70 bytes it
    // does 4 blocks, k becomes 64, and the last 6 bytes are padded and multiplied here.
    if (CipherAccelEnabled() && n >= 16)
    {
        AccelGhashBlocks(&y.hi, &y.lo, h.hi, h.lo, p, n / 16);
        k = n / 16 * 16;
    }
    for (; k < n; k += 16)
    {
        const SBlock b = LoadBlock(p + k, n - k);
        y.hi ^= b.hi;
        y.lo ^= b.lo;
        y = Multiply(y, h);
    }
}

SBlock GHashBlocks(const SBlock& h, const unsigned char* a, unsigned aLength, const unsigned char* c,
                   unsigned cLength)
{
    SBlock y;
    Absorb(y, h, a, aLength);
    Absorb(y, h, c, cLength);
    // The closing block holds both lengths in bits, A's in hi and C's in lo. They are widened to
    // 64 bits before the multiplication, so a 32-bit byte count cannot overflow.
    y.hi ^= u64(aLength) * 8;
    y.lo ^= u64(cLength) * 8;
    return Multiply(y, h);
}

CByteArray ToBytes(const SBlock& x)
{
    unsigned char b[16];
    StoreBlock(x, b);
    return CByteArray(b, 16);
}

bool CheckAnswer(const CByteArray& expected, const CByteArray& computed)
{
    if (expected == computed)
        return true;
    LogGlobalError(CString("GHash self test failed"));
    if (CLogger* logger = GetGlobalLogger())
    {
        logger->LogHex(expected);
        logger->LogHex(computed);
    }
    return false;
}

CByteArray FromHex(const char* text)
{
    CByteArray bytes;
    bytes.SetHex(CString(text));
    return bytes;
}
} // namespace

CByteArray GHash(const CByteArray& h, const CByteArray& a, const CByteArray& c)
{
    return ToBytes(GHashBlocks(LoadBlock(h.data, h.count), a.data, a.count, c.data, c.count));
}

CByteArray GHashMultiply(const CByteArray& x, const CByteArray& y)
{
    return ToBytes(Multiply(LoadBlock(x.data, x.count), LoadBlock(y.data, y.count)));
}

bool GHashSelfTest()
{
    // The ciphertext block of the GCM example with an all-zero key and
    // block, times its hash subkey: the first GHASH value of that example.
    const CByteArray h1 = FromHex("66e94bd4ef8a2c3b884cfa59ca342b2e");
    const CByteArray c1 = FromHex("0388dace60b6a392f328c2b971b2fe78");
    bool ok = CheckAnswer(FromHex("5e2ec746917062882c85b0685353deb7"), GHashMultiply(c1, h1));
    // GHASH over the 70 bytes of additional data of the IEEE 802.1AE
    // GCM-AES-128 authentication-only example, without ciphertext.
    const CByteArray h2 = FromHex("73a23d80121de2d5a850253fcf43120e");
    const CByteArray a2 = FromHex("d609b1f056637a0d46df998d88e5222ab2c2846512153524c0895e8108000f10"
                                  "1112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30"
                                  "313233340001");
    // The call stands left of && so that the second test runs, and logs its own failure, even when
    // the first has failed.
    ok = CheckAnswer(FromHex("1bda7db505d8a165264986a703a6920d"), GHash(h2, a2, CByteArray())) && ok;
    return ok;
}

// ---------------------------------------------------------------- GCM

CAeadCipher::CAeadCipher(CBlockCipher* inner) : m_inner(inner) {}

CAeadCipher::~CAeadCipher()
{
    delete m_inner;
    SecureZero(m_hashKey);
    SecureZero(m_encryptedJ0);
}

int CAeadCipher::GetBlockSize() const
{
    return m_inner ? m_inner->GetBlockSize() : 0;
}

bool CAeadCipher::Encrypt(const CByteArray& in, CByteArray& out)
{
    return Run(in, out, false);
}

bool CAeadCipher::Decrypt(const CByteArray& in, CByteArray& out)
{
    return Run(in, out, true);
}

bool CAeadCipher::Run(const CByteArray& input, CByteArray& out, bool decrypt)
{
    CByteArray copy;
    // With the same array as input and output, the text is copied first, because out is emptied
    // and perhaps regrown before it is read.
    const CByteArray& in = &input == &out ? (copy = input) : input;
    out.count = 0;
    if (!m_inner || m_inner->GetBlockSize() != 16 || !m_inner->ExpandKey(m_key, false))
        return false;

    // The hash subkey H is the encryption of a block of zeros. Opening also uses the forward block
    // operation only, since counter mode XORs the same pad in both directions.
    unsigned char block[16] = {};
    m_inner->EncryptRaw(block, block);
    m_hashKey = CByteArray(block, 16);
    const SBlock h = LoadBlock(block, 16);

    unsigned char counter[16] = {};
    // A 12-byte nonce is followed by the 32-bit number 1; any other length is hashed with GHASH
    // into the 16 bytes.
    if (m_iv.count == 12)
    {
        std::memcpy(counter, m_iv.data, 12);
        counter[15] = 1;
    }
    else
        StoreBlock(GHashBlocks(h, nullptr, 0, m_iv.data, m_iv.count), counter);
    // Encrypted before the counter moves on, because FinishTag needs the pad of the pre-counter
    // block itself.
    m_inner->EncryptRaw(counter, block);
    m_encryptedJ0 = CByteArray(block, 16);

    // Every byte up to the count is written below: growth's zero fill only
    // where the storage is too small.
    if (out.capacity < in.count)
        out.Grow(in.count);
    int rounds = 0;
    if (const unsigned char* keyRows = m_inner->AccelRoundKeys(rounds))
    {
        // Counter mode starts one past the pre-counter block.
        for (int k = 15; k >= 12 && ++counter[k] == 0; --k)
        {
        }
        AccelGcm(keyRows, rounds, h.hi, h.lo, counter, m_aad.data, m_aad.count, in.data, out.data, in.count, decrypt,
                 block);
        out.count = in.count;
        return FinishTag(block, counter);
    }
    // Only the last four bytes count, modulo 2^32, without a carry into the first twelve. n is
    // raised before use, so after a 12-byte nonce the first data block has counter 2.
    std::uint32_t n = std::uint32_t(counter[12]) << 24 | std::uint32_t(counter[13]) << 16 |
                      std::uint32_t(counter[14]) << 8 | counter[15];
    // Eight counter blocks a pass, so the block cipher may run them side by side.
    const unsigned kBatch = 8;
    unsigned char counters[16 * kBatch];
    unsigned char pads[16 * kBatch];
    for (unsigned b = 0; b < kBatch; ++b)
        std::memcpy(counters + 16 * b, counter, 12);
    for (unsigned k = 0; k < in.count; k += 16 * kBatch)
    {
        const unsigned left = in.count - k;
        // The last pass may be partial: 20 bytes left need 2 pads, of which two 8-byte words and 4
        // single bytes are used.
        const unsigned blocks = left >= 16 * kBatch ? kBatch : (left + 15) / 16;
        for (unsigned b = 0; b < blocks; ++b)
        {
            ++n;
            unsigned char* c = counters + 16 * b + 12;
            c[0] = static_cast<unsigned char>(n >> 24);
            c[1] = static_cast<unsigned char>(n >> 16);
            c[2] = static_cast<unsigned char>(n >> 8);
            c[3] = static_cast<unsigned char>(n);
        }
        m_inner->EncryptRawBlocks(counters, pads, blocks);
        const unsigned bytes = left < 16 * kBatch ? left : 16 * kBatch;
        unsigned b = 0;
        for (; b + 8 <= bytes; b += 8)
        {
            u64 word, pad;
            std::memcpy(&word, in.data + k + b, 8);
            std::memcpy(&pad, pads + b, 8);
            word ^= pad;
            std::memcpy(out.data + k + b, &word, 8);
        }
        for (; b < bytes; ++b)
            out.data[k + b] = in.data[k + b] ^ pads[b];
    }
    // A pad XORed with the ciphertext gives the text, so the pads must not stay on the stack.
    SecureZero(pads, sizeof pads);
    // Set before hashing: when sealing, ciphertext is out, and its count is the length hashed.
    out.count = in.count;

    // The tag also covers empty additional data: sealed tickets and stored
    // secrets carry none and rely on it.
    const CByteArray& ciphertext = decrypt ? in : out;
    StoreBlock(GHashBlocks(h, m_aad.data, m_aad.count, ciphertext.data, ciphertext.count), block);
    return FinishTag(block, counter);
}

// Tag = GHASH XOR the encrypted pre-counter block. The tag is copied before hash is wiped, so both
// blocks are zero for the caller afterwards. The result is true in each case; Run fails only at
// its start.
bool CAeadCipher::FinishTag(unsigned char* hash, unsigned char* counter)
{
    for (unsigned k = 0; k < 16; ++k)
        hash[k] ^= m_encryptedJ0.data[k];
    m_tag = CByteArray(hash, 16);
    SecureZero(hash, 16);
    SecureZero(counter, 16);
    return true;
}
