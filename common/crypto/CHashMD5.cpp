/*
 * Computes MD5, and the pair of MD5 and SHA-1 over the same data, on top of the hash framework's
 * base class. For MD5, Init sets the chaining state and Transform mixes the sixteen words of
 * m_block into m_state through the file-local compression function. The paired class has no
 * compression of its own: it passes each operation on to its two member hashes, and GetState and
 * SetState join or split their states as 16 bytes of MD5 followed by 20 of SHA-1. Init has to run
 * before data is fed in, since the constructors here load no chaining words.
 */
#include "common/crypto/CHashMD5.h"

#include <cstdint>

namespace
{
typedef std::uint32_t u32;

// n must lie in 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The steps below rotate by 4 to 23.
inline u32 Rol32(u32 x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice without a NOT: where x has a 1 the result takes y's bit, elsewhere z's. With x =
// 1100, y = 1010 and z = 0110 it gives 1010.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as the selector: x where z is 1, y where it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Changes only a; successive steps pass the letters in rotated order, so no values move between
// them. The x array is picked up by name from the enclosing function, and the macro brings its own
// semicolon.
#define MD5_STEP(F, a, b, c, d, k, s, t) a = b + Rol32(a + F(b, c, d) + x[k] + t, s);

void Md5Compress(u32* state, const u32* x)
{
    // The steps work on copies because the incoming state is added back at the end; without that
    // addition they could be run backwards from the output.
    u32 a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0xd76aa478)
    MD5_STEP(MD5_F, d, a, b, c, 1, 12, 0xe8c7b756)
    MD5_STEP(MD5_F, c, d, a, b, 2, 17, 0x242070db)
    MD5_STEP(MD5_F, b, c, d, a, 3, 22, 0xc1bdceee)
    MD5_STEP(MD5_F, a, b, c, d, 4, 7, 0xf57c0faf)
    MD5_STEP(MD5_F, d, a, b, c, 5, 12, 0x4787c62a)
    MD5_STEP(MD5_F, c, d, a, b, 6, 17, 0xa8304613)
    MD5_STEP(MD5_F, b, c, d, a, 7, 22, 0xfd469501)
    MD5_STEP(MD5_F, a, b, c, d, 8, 7, 0x698098d8)
    MD5_STEP(MD5_F, d, a, b, c, 9, 12, 0x8b44f7af)
    MD5_STEP(MD5_F, c, d, a, b, 10, 17, 0xffff5bb1)
    MD5_STEP(MD5_F, b, c, d, a, 11, 22, 0x895cd7be)
    MD5_STEP(MD5_F, a, b, c, d, 12, 7, 0x6b901122)
    MD5_STEP(MD5_F, d, a, b, c, 13, 12, 0xfd987193)
    MD5_STEP(MD5_F, c, d, a, b, 14, 17, 0xa679438e)
    MD5_STEP(MD5_F, b, c, d, a, 15, 22, 0x49b40821)

    MD5_STEP(MD5_G, a, b, c, d, 1, 5, 0xf61e2562)
    MD5_STEP(MD5_G, d, a, b, c, 6, 9, 0xc040b340)
    MD5_STEP(MD5_G, c, d, a, b, 11, 14, 0x265e5a51)
    MD5_STEP(MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aa)
    MD5_STEP(MD5_G, a, b, c, d, 5, 5, 0xd62f105d)
    MD5_STEP(MD5_G, d, a, b, c, 10, 9, 0x02441453)
    MD5_STEP(MD5_G, c, d, a, b, 15, 14, 0xd8a1e681)
    MD5_STEP(MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8)
    MD5_STEP(MD5_G, a, b, c, d, 9, 5, 0x21e1cde6)
    MD5_STEP(MD5_G, d, a, b, c, 14, 9, 0xc33707d6)
    MD5_STEP(MD5_G, c, d, a, b, 3, 14, 0xf4d50d87)
    MD5_STEP(MD5_G, b, c, d, a, 8, 20, 0x455a14ed)
    MD5_STEP(MD5_G, a, b, c, d, 13, 5, 0xa9e3e905)
    MD5_STEP(MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8)
    MD5_STEP(MD5_G, c, d, a, b, 7, 14, 0x676f02d9)
    MD5_STEP(MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8a)

    MD5_STEP(MD5_H, a, b, c, d, 5, 4, 0xfffa3942)
    MD5_STEP(MD5_H, d, a, b, c, 8, 11, 0x8771f681)
    MD5_STEP(MD5_H, c, d, a, b, 11, 16, 0x6d9d6122)
    MD5_STEP(MD5_H, b, c, d, a, 14, 23, 0xfde5380c)
    MD5_STEP(MD5_H, a, b, c, d, 1, 4, 0xa4beea44)
    MD5_STEP(MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9)
    MD5_STEP(MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60)
    MD5_STEP(MD5_H, b, c, d, a, 10, 23, 0xbebfbc70)
    MD5_STEP(MD5_H, a, b, c, d, 13, 4, 0x289b7ec6)
    MD5_STEP(MD5_H, d, a, b, c, 0, 11, 0xeaa127fa)
    MD5_STEP(MD5_H, c, d, a, b, 3, 16, 0xd4ef3085)
    MD5_STEP(MD5_H, b, c, d, a, 6, 23, 0x04881d05)
    MD5_STEP(MD5_H, a, b, c, d, 9, 4, 0xd9d4d039)
    MD5_STEP(MD5_H, d, a, b, c, 12, 11, 0xe6db99e5)
    MD5_STEP(MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8)
    MD5_STEP(MD5_H, b, c, d, a, 2, 23, 0xc4ac5665)

    MD5_STEP(MD5_I, a, b, c, d, 0, 6, 0xf4292244)
    MD5_STEP(MD5_I, d, a, b, c, 7, 10, 0x432aff97)
    MD5_STEP(MD5_I, c, d, a, b, 14, 15, 0xab9423a7)
    MD5_STEP(MD5_I, b, c, d, a, 5, 21, 0xfc93a039)
    MD5_STEP(MD5_I, a, b, c, d, 12, 6, 0x655b59c3)
    MD5_STEP(MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92)
    MD5_STEP(MD5_I, c, d, a, b, 10, 15, 0xffeff47d)
    MD5_STEP(MD5_I, b, c, d, a, 1, 21, 0x85845dd1)
    MD5_STEP(MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f)
    MD5_STEP(MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0)
    MD5_STEP(MD5_I, c, d, a, b, 6, 15, 0xa3014314)
    MD5_STEP(MD5_I, b, c, d, a, 13, 21, 0x4e0811a1)
    MD5_STEP(MD5_I, a, b, c, d, 4, 6, 0xf7537e82)
    MD5_STEP(MD5_I, d, a, b, c, 11, 10, 0xbd3af235)
    MD5_STEP(MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb)
    MD5_STEP(MD5_I, b, c, d, a, 9, 21, 0xeb86d391)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
} // namespace

CHashMD5::CHashMD5() : CHashBase32(64, 16, 64, false) {}

void CHashMD5::Init()
{
    // Reset comes before the chaining words are set, so nothing it clears can wipe them.
    Reset();
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
}

void CHashMD5::Transform()
{
    Md5Compress(m_state, m_block);
}

CHashMD5SHA1::CHashMD5SHA1() : CHashBase32(64, 36, 64, true) {}

void CHashMD5SHA1::Init()
{
    m_md5.Init();
    m_sha1.Init();
}

void CHashMD5SHA1::Process(const CByteArray& data)
{
    m_md5.Update(data);
    m_sha1.Update(data);
}

void CHashMD5SHA1::Final()
{
    m_md5.Final();
    m_sha1.Final();
}

void CHashMD5SHA1::SetFinished()
{
    m_md5.SetFinished();
    m_sha1.SetFinished();
}

bool CHashMD5SHA1::GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const
{
    // On entry *length is the room in out, on success it becomes 36; a failure leaves it as it
    // was.
    if (!out || !length || *length < 36)
        return false;
    unsigned md5Length = 16;
    unsigned sha1Length = 20;
    // Both members have been fed the same data, so one bit count serves for the two.
    if (!m_md5.GetState(out, &md5Length, bitCount) || !m_sha1.GetState(out + 16, &sha1Length, bitCount))
        return false;
    *length = 36;
    return true;
}

bool CHashMD5SHA1::SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount)
{
    if (!state || length != 36)
        return false;
    // The MD5 half is restored first, so a false from the SHA-1 half comes back with MD5 already
    // set.
    if (!m_md5.SetState(state, 16, bitCount))
        return false;
    return m_sha1.SetState(state + 16, 20, bitCount);
}
