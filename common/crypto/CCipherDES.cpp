/*
 * Runs DES and two- or three-key triple DES through one routine, Transform, which applies 16
 * rounds per stage with subkeys that Schedule laid out beforehand. The direction lies wholly in
 * the order of those subkeys, so the same code encrypts and decrypts, and triple DES is three
 * schedules in a row. The S-box tables are built, and the bit exchanges checked, at compile time.
 * A block's result depends on the last successful ExpandKey, which must come first.
 */
#include "common/crypto/CCipherDES.h"

#include "common/crypto/SecureMemory.h"

namespace
{
typedef std::uint32_t u32;
typedef std::uint64_t u64;

constexpr unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3, 13, 4, 7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1, 5, 8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5, 1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0, 9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1, 13, 6, 4,  9,  8, 15, 3,  0,  11, 1, 2,  12,
     5,  10, 14, 7,  1,  10, 13, 0, 6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2, 12},
    {7,  13, 14, 3, 0,  6, 9, 10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1, 10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0, 6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2, 12, 4, 7,
     13, 1,  5, 0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9, 12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8, 0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3, 8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7,  5,  10, 6,  1,  13, 0, 11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1, 4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7, 1,  15, 13, 8, 10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0, 6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6, 11}};

// This table, kPC1, kPC2 and kIP number bits from 1 at the most significant end, hence shifts such
// as 32 - kP[i].
constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The multiples of 8, the key's parity bits, are absent, so keys that differ only there give the
// same schedule.
constexpr unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Read only by the compile-time check; blocks go through InitialPermutation instead.
constexpr unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The shifts add up to 28, the width of a half, so C and D end where they began.
constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The round tables: S-box j with the permutation P applied to its output,
// indexed by the 6-bit group.
struct SSpTables
{
    // P moves the four bits of each box to places of their own, so the eight lookups never overlap
    // and F can join them with OR.
    u32 sp[8][64];
};

constexpr SSpTables MakeSp()
{
    SSpTables t{};
    for (int j = 0; j < 8; ++j)
        for (int x = 0; x < 64; ++x)
        {
            // The outer two bits choose the row and the inner four the column. For j = 0, x = 37
            // (100101) gives row 3, column 2 and the value 8 in the top nibble; P then moves that
            // single bit to give 0x00800000.
            const int row = ((x >> 4) & 2) | (x & 1);
            const int column = (x >> 1) & 15;
            const u32 value = u32(kS[j][16 * row + column]) << (28 - 4 * j);
            u32 permuted = 0;
            for (int i = 0; i < 32; ++i)
                permuted |= ((value >> (32 - kP[i])) & 1u) << (31 - i);
            t.sp[j][x] = permuted;
        }
    return t;
}

constexpr SSpTables kSp = MakeSp();

// The initial permutation as five masked exchanges of bit groups between
// the halves, and the final permutation as the same in reverse.
constexpr void Exchange(u32& a, u32& b, int shift, u32 mask)
{
    // t marks the bits that differ, and XORing it into both sides swaps them. With a = 0xF0, b =
    // 0, shift 4 and mask 0x0F, t is 0x0F, b becomes 0x0F and a becomes 0. The same call again
    // restores both, which FinalPermutation relies on.
    const u32 t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

constexpr void InitialPermutation(u32& l, u32& r)
{
    Exchange(l, r, 4, 0x0F0F0F0Fu);
    Exchange(l, r, 16, 0x0000FFFFu);
    Exchange(r, l, 2, 0x33333333u);
    Exchange(r, l, 8, 0x00FF00FFu);
    Exchange(l, r, 1, 0x55555555u);
}

constexpr void FinalPermutation(u32& l, u32& r)
{
    Exchange(l, r, 1, 0x55555555u);
    Exchange(r, l, 8, 0x00FF00FFu);
    Exchange(r, l, 2, 0x33333333u);
    Exchange(l, r, 16, 0x0000FFFFu);
    Exchange(l, r, 4, 0x0F0F0F0Fu);
}

// The exchanges against the permutation table, bit by bit (each is a bit
// permutation, so the 64 single bits decide it).
constexpr bool ExchangesMatchTable()
{
    for (int bit = 0; bit < 64; ++bit)
    {
        // bit counts from the top of l. For bit 57 the input is r = 0x40; kIP[0] is 58, so the
        // expected result is the top bit of l alone.
        const u64 in = u64(1) << (63 - bit);
        u32 l = u32(in >> 32), r = u32(in);
        InitialPermutation(l, r);
        const u64 out = u64(l) << 32 | r;
        u64 expected = 0;
        for (int i = 0; i < 64; ++i)
            if (kIP[i] - 1 == bit)
                expected |= u64(1) << (63 - i);
        if (out != expected)
            return false;
        u32 fl = l, fr = r;
        FinalPermutation(fl, fr);
        if ((u64(fl) << 32 | fr) != in)
            return false;
    }
    return true;
}
static_assert(ExchangesMatchTable(), "DES initial permutation");

inline u32 Rotl(u32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The round function: the expansion's eight 6-bit groups of r are bits
// 4j - 1 .. 4j + 4 (wrapping), each XORed with its subkey group.
inline u32 F(u32 r, u32 k0, u32 k1)
{
    // k0 carries groups 0, 2, 4 and 6 and k1 the odd ones, a byte each, as Schedule packs them.
    // Each rotation brings its group to the top six bits: for r = 1, group 0 is 32 and group 7 is
    // 2, since the expansion uses that bit twice.
    return kSp.sp[0][((Rotl(r, 31) >> 26) ^ (k0 >> 24)) & 0x3F] | kSp.sp[2][((Rotl(r, 7) >> 26) ^ (k0 >> 16)) & 0x3F] |
           kSp.sp[4][((Rotl(r, 15) >> 26) ^ (k0 >> 8)) & 0x3F] | kSp.sp[6][((Rotl(r, 23) >> 26) ^ k0) & 0x3F] |
           kSp.sp[1][((Rotl(r, 3) >> 26) ^ (k1 >> 24)) & 0x3F] | kSp.sp[3][((Rotl(r, 11) >> 26) ^ (k1 >> 16)) & 0x3F] |
           kSp.sp[5][((Rotl(r, 19) >> 26) ^ (k1 >> 8)) & 0x3F] | kSp.sp[7][((Rotl(r, 27) >> 26) ^ k1) & 0x3F];
}

inline u32 Load(const unsigned char* p)
{
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

inline void Store(unsigned char* p, u32 x)
{
    p[0] = static_cast<unsigned char>(x >> 24);
    p[1] = static_cast<unsigned char>(x >> 16);
    p[2] = static_cast<unsigned char>(x >> 8);
    p[3] = static_cast<unsigned char>(x);
}
} // namespace

// ---------------------------------------------------------------- DES

void CCipherDES::Schedule(const unsigned char* key, bool decrypt, u32* schedule)
{
    u64 k = 0;
    for (int n = 0; n < 8; ++n)
        k = k << 8 | key[n];
    // Permuted choice 1 into the halves C (bits 0-27) and D (28-55).
    u64 cd = 0;
    for (int i = 0; i < 56; ++i)
        cd = cd << 1 | ((k >> (64 - kPC1[i])) & 1);
    u32 c = u32(cd >> 28) & 0x0FFFFFFFu;
    u32 d = u32(cd) & 0x0FFFFFFFu;
    for (int round = 0; round < 16; ++round)
    {
        // The rotations add up from round to round, so the subkeys must be worked out in this
        // order even for decryption.
        for (int s = 0; s < kShifts[round]; ++s)
        {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
        }
        const u64 joined = u64(c) << 28 | d;
        u32 groups[8] = {};
        for (int i = 0; i < 48; ++i)
        {
            // C fills the upper 28 bits, so entries 1 to 28 select from C and 29 to 56 from D. The
            // first entry, 14, becomes bit 5 of groups[0].
            const u32 bit = u32(joined >> (56 - kPC2[i])) & 1u;
            groups[i / 6] |= bit << (5 - i % 6);
        }
        // Decryption stores the same subkeys backwards: round 0 goes to slot 15, words 30 and 31.
        // Transform can then always read forwards.
        const int slot = decrypt ? 15 - round : round;
        schedule[2 * slot] = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
        schedule[2 * slot + 1] = groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
        SecureZero(groups, sizeof groups);
    }
    SecureZero(&k, sizeof k);
    SecureZero(&cd, sizeof cd);
    SecureZero(&c, sizeof c);
    SecureZero(&d, sizeof d);
}

void CCipherDES::Transform(const unsigned char* in, unsigned char* out, const u32* schedules, int count)
{
    u32 l = Load(in);
    u32 r = Load(in + 4);
    InitialPermutation(l, r);
    for (int n = 0; n < count; ++n)
    {
        const u32* ks = schedules + 32 * n;
        for (int round = 0; round < 16; round += 2, ks += 4)
        {
            // Two rounds a pass with l and r trading roles, which saves the swap after each round;
            // 16 is even, so they end as L16 and R16.
            l ^= F(r, ks[0], ks[1]);
            r ^= F(l, ks[2], ks[3]);
        }
        // The pre-output is (R16, L16); between stages the final and the
        // next initial permutation cancel.
        const u32 t = l;
        l = r;
        r = t;
    }
    FinalPermutation(l, r);
    Store(out, l);
    Store(out + 4, r);
}

CCipherDES::~CCipherDES()
{
    SecureZero(m_schedule, sizeof m_schedule);
}

bool CCipherDES::ExpandKey(const CByteArray& key, bool decrypt)
{
    // Checked first, so a refused key leaves the old schedule alone.
    if (key.count != 8)
        return false;
    Schedule(key.data, decrypt, m_schedule);
    return true;
}

bool CCipherDES::EncryptBlock(const CByteArray& in, CByteArray& out)
{
    // The last argument keeps the input's bytes past the first block in the output, unlike the AES
    // version, which returns one block.
    return RunBlock(in, out, false, true);
}

bool CCipherDES::DecryptBlock(const CByteArray& in, CByteArray& out)
{
    return RunBlock(in, out, true, true);
}

void CCipherDES::EncryptRaw(const unsigned char* in, unsigned char* out)
{
    Transform(in, out, m_schedule, 1);
}

// ---------------------------------------------------------------- triple DES

CCipherDES3::~CCipherDES3()
{
    SecureZero(m_schedule, sizeof m_schedule);
}

bool CCipherDES3::ExpandKey(const CByteArray& key, bool decrypt)
{
    if (key.count != 16 && key.count != 24)
        return false;
    const unsigned char* k1 = key.data;
    const unsigned char* k2 = key.data + 8;
    // A 16-byte key uses its first half again as the third key.
    const unsigned char* k3 = key.count == 24 ? key.data + 16 : key.data;
    if (!decrypt)
    {
        // Encrypt, decrypt, encrypt. With k1 equal to k2 the first two stages cancel, and the
        // result is single DES under k3.
        CCipherDES::Schedule(k1, false, m_schedule);
        CCipherDES::Schedule(k2, true, m_schedule + 32);
        CCipherDES::Schedule(k3, false, m_schedule + 64);
    }
    else
    {
        // The inverse: the stages in opposite order, each in the opposite direction, so the k3
        // stage is undone first.
        CCipherDES::Schedule(k3, true, m_schedule);
        CCipherDES::Schedule(k2, false, m_schedule + 32);
        CCipherDES::Schedule(k1, true, m_schedule + 64);
    }
    return true;
}

bool CCipherDES3::EncryptBlock(const CByteArray& in, CByteArray& out)
{
    return RunBlock(in, out, false, true);
}

bool CCipherDES3::DecryptBlock(const CByteArray& in, CByteArray& out)
{
    return RunBlock(in, out, true, true);
}

void CCipherDES3::EncryptRaw(const unsigned char* in, unsigned char* out)
{
    // Three stages make 48 rounds between one initial and one final permutation.
    CCipherDES::Transform(in, out, m_schedule, 3);
}
