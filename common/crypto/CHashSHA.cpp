/*
 * Computes SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 as compression functions plugged into the
 * hash base classes. Each class's Init resets the base and loads its own initial chaining words,
 * and its Transform then folds the block in m_block into m_state. SHA-224 shares its compression
 * with SHA-256, and SHA-384 shares one with SHA-512, so within a pair the initial words, the
 * digest length and the algorithm id make the difference. The compression functions copy the block
 * into a window of sixteen words and extend it in place, so their rounds must run in order.
 */
#include "common/crypto/CHashSHA.h"

#include <cstdint>

namespace
{
typedef std::uint32_t u32;
typedef std::uint64_t u64;

// These rotations need n strictly between 0 and the word width, since a shift by the full width is
// undefined. The macros below use 1 to 30 for 32-bit words and 1 to 61 for 64-bit ones.
inline u32 Rol32(u32 x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline u32 Ror32(u32 x, unsigned n) { return (x >> n) | (x << (32 - n)); }
inline u64 Ror64(u64 x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// One constant per round, in round order. Sha256Compress walks the table in steps of 16, so the
// length must stay a multiple of 16.
const u32 kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The upper halves of the first 64 entries are the entries of kSha256Rounds, for example
// 0x428a2f98d728ae22 and 0x428a2f98, so the two tables can be checked against each other.
const u64 kSha512Rounds[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// ------------------------------------------------------------------- SHA-1

#define SHA1_SCHED(i) (w[(i)&15] = Rol32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// For rounds 0 to 15, which take the block words as they are. (b & (c ^ d)) ^ d picks c's bit
// where b is 1 and d's where it is 0. The round's result lands in e and b is rotated; the next
// round passes the letters one place on instead of moving five values.
#define SHA1_R0(a, b, c, d, e, i)                                                                        \
    e += ((b & (c ^ d)) ^ d) + w[i] + 0x5a827999 + Rol32(a, 5);                                          \
    b = Rol32(b, 30);
// The same mixing as SHA1_R0, but with an extended word. SHA1_SCHED overwrites the word from 16
// rounds back; modulo 16, its offsets 13, 8 and 2 reach 3, 8 and 14 rounds back. Round 16 thus
// sets w[0] from w[13], w[8], w[2] and the old w[0]. Because it writes, it must be expanded
// exactly once per round, in ascending order.
#define SHA1_R1(a, b, c, d, e, i)                                                                        \
    e += ((b & (c ^ d)) ^ d) + SHA1_SCHED(i) + 0x5a827999 + Rol32(a, 5);                                 \
    b = Rol32(b, 30);
#define SHA1_R2(a, b, c, d, e, i)                                                                        \
    e += (b ^ c ^ d) + SHA1_SCHED(i) + 0x6ed9eba1 + Rol32(a, 5);                                         \
    b = Rol32(b, 30);
// Majority: a result bit is 1 when at least two of b, c and d have it set. With b = 1100, c = 1010
// and d = 0110 it gives 1110.
#define SHA1_R3(a, b, c, d, e, i)                                                                        \
    e += (((b | c) & d) | (b & c)) + SHA1_SCHED(i) + 0x8f1bbcdc + Rol32(a, 5);                           \
    b = Rol32(b, 30);
#define SHA1_R4(a, b, c, d, e, i)                                                                        \
    e += (b ^ c ^ d) + SHA1_SCHED(i) + 0xca62c1d6 + Rol32(a, 5);                                         \
    b = Rol32(b, 30);
// Round i leaves its result in e, so round i + 1 names e first, as its a. After five rounds each
// letter is back in its starting role, which lets these groups be chained with i going up by 5.
#define SHA1_FIVE(R, i)                                                                                  \
    R(a, b, c, d, e, i) R(e, a, b, c, d, i + 1) R(d, e, a, b, c, i + 2) R(c, d, e, a, b, i + 3)          \
        R(b, c, d, e, a, i + 4)

void Sha1Compress(u32* state, const u32* block)
{
    // A private copy, because the schedule overwrites its words while the caller's block is const.
    u32 w[16];
    for (unsigned k = 0; k < 16; ++k)
        w[k] = block[k];
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Rounds 15 to 19 are written out singly further down: round 15 still reads a block word,
    // while 16 to 19 need the schedule, so one SHA1_FIVE cannot cover them. Their letters follow
    // the same rotation.
    SHA1_FIVE(SHA1_R0, 0)
    SHA1_FIVE(SHA1_R0, 5)
    SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(a, b, c, d, e, 15)
    SHA1_R1(e, a, b, c, d, 16)
    SHA1_R1(d, e, a, b, c, 17)
    SHA1_R1(c, d, e, a, b, 18)
    SHA1_R1(b, c, d, e, a, 19)
    SHA1_FIVE(SHA1_R2, 20)
    SHA1_FIVE(SHA1_R2, 25)
    SHA1_FIVE(SHA1_R2, 30)
    SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40)
    SHA1_FIVE(SHA1_R3, 45)
    SHA1_FIVE(SHA1_R3, 50)
    SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60)
    SHA1_FIVE(SHA1_R4, 65)
    SHA1_FIVE(SHA1_R4, 70)
    SHA1_FIVE(SHA1_R4, 75)
    state[0] += a;
    // Adding the incoming state to the round result chains this block to the ones before it and
    // keeps the compression from being run backwards.
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// ------------------------------------------------------------ SHA-224/256

#define S256_BIG0(x) (Ror32(x, 2) ^ Ror32(x, 13) ^ Ror32(x, 22))
// The two BIG mixes work on the running letters a and e; the two SMALL ones work on schedule
// words.
#define S256_BIG1(x) (Ror32(x, 6) ^ Ror32(x, 11) ^ Ror32(x, 25))
// The last term is a plain shift that drops the low bits, not a third rotation; the same holds for
// S256_SMALL1.
#define S256_SMALL0(x) (Ror32(x, 7) ^ Ror32(x, 18) ^ ((x) >> 3))
#define S256_SMALL1(x) (Ror32(x, 17) ^ Ror32(x, 19) ^ ((x) >> 10))
// Rounds 16 on: the schedule word replaces the one 16 rounds back in place.
#define S256_SCHED(i)                                                                                    \
    (w[i] += S256_SMALL1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S256_SMALL0(w[((i) + 1) & 15]))
// Takes the same argument as S256_SCHED, so that either name can be handed to S256_R as W: this
// one for the first sixteen rounds, the schedule for the rest.
#define S256_PLAIN(i) w[i]
// W(i) appears once, since the scheduled form changes w[i] on each expansion. Only d and h are
// written: under the next round's shifted letters they become e and a. The braces let t1 and t2 be
// declared again in every round, while k and w come from the enclosing function.
#define S256_R(a, b, c, d, e, f, g, h, W, i)                                                             \
    {                                                                                                    \
        const u32 t1 = h + S256_BIG1(e) + (g ^ (e & (f ^ g))) + k[i] + W(i);                             \
        const u32 t2 = S256_BIG0(a) + ((a & b) | (c & (a | b)));                                         \
        d += t1;                                                                                         \
        h = t1 + t2;                                                                                     \
    }
// Two full turns of the eight letters, so every value ends under the name it started with. The
// loops that repeat this macro depend on that. Indices stay at 0 to 15 because k is moved on
// rather than i.
#define S256_SIXTEEN(W)                                                                                  \
    S256_R(a, b, c, d, e, f, g, h, W, 0) S256_R(h, a, b, c, d, e, f, g, W, 1)                            \
    S256_R(g, h, a, b, c, d, e, f, W, 2) S256_R(f, g, h, a, b, c, d, e, W, 3)                            \
    S256_R(e, f, g, h, a, b, c, d, W, 4) S256_R(d, e, f, g, h, a, b, c, W, 5)                            \
    S256_R(c, d, e, f, g, h, a, b, W, 6) S256_R(b, c, d, e, f, g, h, a, W, 7)                            \
    S256_R(a, b, c, d, e, f, g, h, W, 8) S256_R(h, a, b, c, d, e, f, g, W, 9)                            \
    S256_R(g, h, a, b, c, d, e, f, W, 10) S256_R(f, g, h, a, b, c, d, e, W, 11)                          \
    S256_R(e, f, g, h, a, b, c, d, W, 12) S256_R(d, e, f, g, h, a, b, c, W, 13)                          \
    S256_R(c, d, e, f, g, h, a, b, W, 14) S256_R(b, c, d, e, f, g, h, a, W, 15)

void Sha256Compress(u32* state, const u32* block)
{
    u32 w[16];
    for (unsigned n = 0; n < 16; ++n)
        w[n] = block[n];
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    u32 e = state[4], f = state[5], g = state[6], h = state[7];
    const u32* k = kSha256Rounds;
    // The plain pass does rounds 0 to 15 and the loop does three more, with k at offsets 16, 32
    // and 48, for 64 rounds. In the pass at offset 32, i = 3 is round 35. In the schedule, i = 2
    // reads w[0], which that pass has already renewed, so the order of rounds matters.
    S256_SIXTEEN(S256_PLAIN)
    for (k += 16; k < kSha256Rounds + 64; k += 16)
    {
        S256_SIXTEEN(S256_SCHED)
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// ------------------------------------------------------------ SHA-384/512

#define S512_BIG0(x) (Ror64(x, 28) ^ Ror64(x, 34) ^ Ror64(x, 39))
// Same shape as the 32-bit mixes, but with rotation counts of its own; the two sets are not
// interchangeable.
#define S512_BIG1(x) (Ror64(x, 14) ^ Ror64(x, 18) ^ Ror64(x, 41))
#define S512_SMALL0(x) (Ror64(x, 1) ^ Ror64(x, 8) ^ ((x) >> 7))
#define S512_SMALL1(x) (Ror64(x, 19) ^ Ror64(x, 61) ^ ((x) >> 6))
#define S512_SCHED(i)                                                                                    \
    (w[i] += S512_SMALL1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S512_SMALL0(w[((i) + 1) & 15]))
#define S512_PLAIN(i) w[i]
// The round of S256_R on 64-bit words: (g ^ (e & (f ^ g))) chooses between f and g by e, and ((a &
// b) | (c & (a | b))) is the majority of a, b and c.
#define S512_R(a, b, c, d, e, f, g, h, W, i)                                                             \
    {                                                                                                    \
        const u64 t1 = h + S512_BIG1(e) + (g ^ (e & (f ^ g))) + k[i] + W(i);                             \
        const u64 t2 = S512_BIG0(a) + ((a & b) | (c & (a | b)));                                         \
        d += t1;                                                                                         \
        h = t1 + t2;                                                                                     \
    }
#define S512_SIXTEEN(W)                                                                                  \
    S512_R(a, b, c, d, e, f, g, h, W, 0) S512_R(h, a, b, c, d, e, f, g, W, 1)                            \
    S512_R(g, h, a, b, c, d, e, f, W, 2) S512_R(f, g, h, a, b, c, d, e, W, 3)                            \
    S512_R(e, f, g, h, a, b, c, d, W, 4) S512_R(d, e, f, g, h, a, b, c, W, 5)                            \
    S512_R(c, d, e, f, g, h, a, b, W, 6) S512_R(b, c, d, e, f, g, h, a, W, 7)                            \
    S512_R(a, b, c, d, e, f, g, h, W, 8) S512_R(h, a, b, c, d, e, f, g, W, 9)                            \
    S512_R(g, h, a, b, c, d, e, f, W, 10) S512_R(f, g, h, a, b, c, d, e, W, 11)                          \
    S512_R(e, f, g, h, a, b, c, d, W, 12) S512_R(d, e, f, g, h, a, b, c, W, 13)                          \
    S512_R(c, d, e, f, g, h, a, b, W, 14) S512_R(b, c, d, e, f, g, h, a, W, 15)

void Sha512Compress(u64* state, const u64* block)
{
    u64 w[16];
    for (unsigned n = 0; n < 16; ++n)
        w[n] = block[n];
    u64 a = state[0], b = state[1], c = state[2], d = state[3];
    u64 e = state[4], f = state[5], g = state[6], h = state[7];
    const u64* k = kSha512Rounds;
    // One plain pass and four scheduled ones, with k at offsets 16, 32, 48 and 64, make 80 rounds.
    S512_SIXTEEN(S512_PLAIN)
    for (k += 16; k < kSha512Rounds + 80; k += 16)
    {
        S512_SIXTEEN(S512_SCHED)
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// N is deduced from the table, so exactly as many words are copied as it holds; state must have
// room for them.
template <class T, unsigned N> void Load(T* state, const T (&initial)[N])
{
    for (unsigned n = 0; n < N; ++n)
        state[n] = initial[n];
}
} // namespace

// 20 is the digest length in bytes, the five 32-bit words that Init loads.
CHashSHA1::CHashSHA1() : CHashBase32(64, 20, 64, true) {}

void CHashSHA1::Init()
{
    static const u32 kInitial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    // The reset goes first, so that it cannot disturb the words loaded next; the other Init
    // methods keep this order too.
    Reset();
    Load(m_state, kInitial);
}

void CHashSHA1::Transform()
{
    Sha1Compress(m_state, m_block);
}

CHashSHA224::CHashSHA224() : CHashBase32(64, 28, 64, true) {}

void CHashSHA224::Init()
{
    // These are the lower halves of the SHA-384 initial words: 0xcbbb9d5dc1059ed8 ends in
    // 0xc1059ed8. Being different from SHA-256's, they make the digest more than a shortened
    // SHA-256.
    static const u32 kInitial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                    0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
    Reset();
    Load(m_state, kInitial);
}

void CHashSHA224::Transform()
{
    Sha256Compress(m_state, m_block);
}

CHashSHA256::CHashSHA256() : CHashBase32(64, 32, 64, true) {}

void CHashSHA256::Init()
{
    // These are the upper halves of the SHA-512 initial words, as 0x6a09e667 is of
    // 0x6a09e667f3bcc908.
    static const u32 kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Reset();
    Load(m_state, kInitial);
}

void CHashSHA256::Transform()
{
    Sha256Compress(m_state, m_block);
}

// A block is 128 bytes here, sixteen 64-bit words, against 64 bytes for the 32-bit hashes.
CHashSHA384::CHashSHA384() : CHashBase64(128, 48, 128, true) {}

void CHashSHA384::Init()
{
    static const u64 kInitial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                    0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                    0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    Reset();
    Load(m_state, kInitial);
}

void CHashSHA384::Transform()
{
    Sha512Compress(m_state, m_block);
}

CHashSHA512::CHashSHA512() : CHashBase64(128, 64, 128, true) {}

void CHashSHA512::Init()
{
    static const u64 kInitial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                    0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                    0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    Reset();
    Load(m_state, kInitial);
}

void CHashSHA512::Transform()
{
    Sha512Compress(m_state, m_block);
}
