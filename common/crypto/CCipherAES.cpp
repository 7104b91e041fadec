/*
 * Computes AES on 16-byte blocks, either from lookup tables worked out at compile time or through
 * the processor's instructions when CipherAccelEnabled says so. ExpandKey turns the key into round
 * keys for one direction and stores them twice, as words for the tables and as byte rows for the
 * instructions, so both paths follow one schedule. The raw functions take the keys and the round
 * count from that state, so a successful ExpandKey for the wanted direction has to come first.
 */
#include "common/crypto/CCipherAES.h"

#include "common/crypto/CipherAccel.h"
#include "common/crypto/SecureMemory.h"

namespace
{
typedef std::uint32_t u32;

// The round tables, built at compile time from the S-box: Te0..Te3 combine
// SubBytes, ShiftRows and MixColumns, Td0..Td3 their inverses; Te4 and Td4
// hold the S-box and the inverse S-box in all four bytes of a word.
struct STables
{
    // te[n] is te[0] with its words rotated right by n bytes, one table for each byte position of
    // a column, so a round needs no rotation at run time.
    u32 te[4][256];
    u32 te4[256];
    u32 td[4][256];
    u32 td4[256];
};

// Doubles in GF(2^8): the cast drops bit 8, and 0x1B, the low byte of the polynomial 0x11B,
// reduces the result. 0x57 gives 0xAE, and 0xAE gives 0x5C ^ 0x1B = 0x47.
constexpr unsigned char Times2(unsigned char x)
{
    return static_cast<unsigned char>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr unsigned char Multiply(unsigned char a, unsigned char b)
{
    unsigned char product = 0;
    for (int k = 0; k < 8; ++k)
    {
        if (b & 1)
            product ^= a;
        a = Times2(a);
        b >>= 1;
    }
    return product;
}

constexpr u32 RotateRight8(u32 x, int n)
{
    // n counts bytes, 0 to 3. Zero is set apart because shifting a 32-bit word by 32 is undefined
    // and would stop the compile-time evaluation.
    return n == 0 ? x : (x >> (8 * n)) | (x << (32 - 8 * n));
}

constexpr STables MakeTables()
{
    STables t{};
    unsigned char sbox[256] = {};
    unsigned char inverse[256] = {};
    // The S-box: the multiplicative inverse in GF(2^8) (through powers of
    // the generator 3), then the affine map.
    unsigned char power[255] = {};
    unsigned char logarithm[256] = {};
    unsigned char g = 1;
    for (int k = 0; k < 255; ++k)
    {
        power[k] = g;
        logarithm[g] = static_cast<unsigned char>(k);
        // g times 3. Its powers run through all 255 non-zero bytes before they repeat, so only
        // logarithm[0] is left unfilled.
        g = static_cast<unsigned char>(g ^ Times2(g));
    }
    for (int x = 0; x < 256; ++x)
    {
        // The inverse of 3^k is 3^(255 - k). The modulo serves x = 1, whose logarithm 0 would
        // otherwise index power[255], one past the end; zero has no inverse and maps to itself.
        const unsigned char inv = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
        unsigned char s = inv;
        for (int r = 1; r <= 4; ++r)
            s ^= static_cast<unsigned char>((inv << r) | (inv >> (8 - r)));
        s ^= 0x63;
        sbox[x] = s;
        inverse[s] = static_cast<unsigned char>(x);
    }
    for (int x = 0; x < 256; ++x)
    {
        const unsigned char s = sbox[x];
        const unsigned char i = inverse[x];
        // The MixColumns column (2s, s, s, 3s), top byte first. For x = 0, s is 0x63 and e is
        // 0xC66363A5.
        const u32 e = u32(Multiply(s, 2)) << 24 | u32(s) << 16 | u32(s) << 8 | u32(Multiply(s, 3));
        const u32 d = u32(Multiply(i, 14)) << 24 | u32(Multiply(i, 9)) << 16 | u32(Multiply(i, 13)) << 8 |
                      u32(Multiply(i, 11));
        for (int n = 0; n < 4; ++n)
        {
            t.te[n][x] = RotateRight8(e, n);
            t.td[n][x] = RotateRight8(d, n);
        }
        t.te4[x] = u32(s) * 0x01010101u;
        t.td4[x] = u32(i) * 0x01010101u;
    }
    return t;
}

constexpr STables kTables = MakeTables();

static_assert(kTables.te4[0] == 0x63636363u && kTables.te4[0x53] == 0xEDEDEDEDu, "AES S-box");
static_assert(kTables.td4[0] == 0x52525252u, "AES inverse S-box");
static_assert(kTables.te[0][0] == 0xC66363A5u, "AES round table");

constexpr const u32 (&Te0)[256] = kTables.te[0];
constexpr const u32 (&Te1)[256] = kTables.te[1];
constexpr const u32 (&Te2)[256] = kTables.te[2];
constexpr const u32 (&Te3)[256] = kTables.te[3];
constexpr const u32 (&Te4)[256] = kTables.te4;
constexpr const u32 (&Td0)[256] = kTables.td[0];
constexpr const u32 (&Td1)[256] = kTables.td[1];
constexpr const u32 (&Td2)[256] = kTables.td[2];
constexpr const u32 (&Td3)[256] = kTables.td[3];
constexpr const u32 (&Td4)[256] = kTables.td4;

// Powers of 2 in the field, held in the top byte; doubling 0x80 wraps to 0x1B. Ten suffice: a
// 16-byte key last needs one at k = 40, index 40 / 4 - 1 = 9, and longer keys use fewer.
const u32 kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                       0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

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

inline u32 SubWord(u32 x)
{
    return (Te4[x >> 24] & 0xFF000000u) ^ (Te4[(x >> 16) & 0xFF] & 0x00FF0000u) ^
           (Te4[(x >> 8) & 0xFF] & 0x0000FF00u) ^ (Te4[x & 0xFF] & 0x000000FFu);
}

// InvMixColumns of a round-key word: S-box then the inverse tables.
inline u32 InvMixWord(u32 x)
{
    // The S-box lookup cancels the inverse S-box built into Td0..Td3, which leaves only the
    // InvMixColumns multiplication.
    return Td0[Te4[x >> 24] & 0xFF] ^ Td1[Te4[(x >> 16) & 0xFF] & 0xFF] ^ Td2[Te4[(x >> 8) & 0xFF] & 0xFF] ^
           Td3[Te4[x & 0xFF] & 0xFF];
}
} // namespace

CCipherAES::~CCipherAES()
{
    SecureZero(m_roundKeys, sizeof m_roundKeys);
    SecureZero(&m_rounds, sizeof m_rounds);
    SecureZero(m_keyRows, sizeof m_keyRows);
}

bool CCipherAES::ExpandKey(const CByteArray& key, bool decrypt)
{
    const unsigned nk = key.count / 4;
    // Refused before anything is written, so the former schedule stays whole. 16 bytes give nk 4,
    // 10 rounds and 44 words; 32 bytes give nk 8, 14 rounds and 60 words, which fills m_roundKeys
    // exactly.
    if (key.count != 16 && key.count != 24 && key.count != 32)
        return false;
    const int rounds = static_cast<int>(nk) + 6;
    const unsigned total = 4 * static_cast<unsigned>(rounds + 1);
    u32* rk = m_roundKeys;
    for (unsigned k = 0; k < nk; ++k)
        rk[k] = Load(key.data + 4 * k);
    for (unsigned k = nk; k < total; ++k)
    {
        u32 temp = rk[k - 1];
        // The first word of each group of nk is rotated by one byte, substituted and given a round
        // constant. With nk 8 the word halfway through the group is substituted too, without
        // rotation or constant.
        if (k % nk == 0)
            temp = SubWord(temp << 8 | temp >> 24) ^ kRcon[k / nk - 1];
        else if (nk > 6 && k % nk == 4)
            temp = SubWord(temp);
        rk[k] = rk[k - nk] ^ temp;
    }
    m_rounds = rounds;
    m_decrypting = decrypt;
    if (decrypt)
    {
        // The equivalent inverse cipher: round keys in reverse order of
        // rounds, InvMixColumns on all but the first and the last.
        for (unsigned i = 0, j = total - 4; i < j; i += 4, j -= 4)
            for (unsigned n = 0; n < 4; ++n)
            {
                const u32 t = rk[i + n];
                rk[i + n] = rk[j + n];
                rk[j + n] = t;
            }
        // With these keys mixed, DecryptRaw can XOR them in after its table lookups, which already
        // include InvMixColumns. The outer rows stay as they are because the opening XOR and the
        // last round do no mixing.
        for (unsigned k = 4; k < total - 4; ++k)
            rk[k] = InvMixWord(rk[k]);
    }
    for (unsigned k = 0; k < total; ++k)
        Store(m_keyRows + 4 * k, rk[k]);
    return true;
}

bool CCipherAES::EncryptBlock(const CByteArray& in, CByteArray& out)
{
    return RunBlock(in, out, false, false);
}

bool CCipherAES::DecryptBlock(const CByteArray& in, CByteArray& out)
{
    return RunBlock(in, out, true, false);
}

void CCipherAES::EncryptRaw(const unsigned char* in, unsigned char* out)
{
    if (CipherAccelEnabled())
        return AccelAesEncrypt(m_keyRows, m_rounds, in, out);
    const u32* rk = m_roundKeys;
    u32 s0 = Load(in) ^ rk[0];
    u32 s1 = Load(in + 4) ^ rk[1];
    u32 s2 = Load(in + 8) ^ rk[2];
    u32 s3 = Load(in + 12) ^ rk[3];
    u32 t0, t1, t2, t3;
    // Two rounds a pass; the last pass leaves the final round to the S-box.
    for (int r = m_rounds >> 1;;)
    {
        // Taking row 1 from the next column, row 2 from the one after and row 3 from the third
        // does ShiftRows; the tables do the rest of the round.
        t0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xFF] ^ Te2[(s2 >> 8) & 0xFF] ^ Te3[s3 & 0xFF] ^ rk[4];
        t1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xFF] ^ Te2[(s3 >> 8) & 0xFF] ^ Te3[s0 & 0xFF] ^ rk[5];
        t2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xFF] ^ Te2[(s0 >> 8) & 0xFF] ^ Te3[s1 & 0xFF] ^ rk[6];
        t3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xFF] ^ Te2[(s1 >> 8) & 0xFF] ^ Te3[s2 & 0xFF] ^ rk[7];
        rk += 8;
        // 10, 12 or 14 rounds make 5, 6 or 7 passes. For 10, five first halves and four second
        // halves do nine full rounds, and rk then points at word 40, the key of the final round.
        if (--r == 0)
            break;
        s0 = Te0[t0 >> 24] ^ Te1[(t1 >> 16) & 0xFF] ^ Te2[(t2 >> 8) & 0xFF] ^ Te3[t3 & 0xFF] ^ rk[0];
        s1 = Te0[t1 >> 24] ^ Te1[(t2 >> 16) & 0xFF] ^ Te2[(t3 >> 8) & 0xFF] ^ Te3[t0 & 0xFF] ^ rk[1];
        s2 = Te0[t2 >> 24] ^ Te1[(t3 >> 16) & 0xFF] ^ Te2[(t0 >> 8) & 0xFF] ^ Te3[t1 & 0xFF] ^ rk[2];
        s3 = Te0[t3 >> 24] ^ Te1[(t0 >> 16) & 0xFF] ^ Te2[(t1 >> 8) & 0xFF] ^ Te3[t2 & 0xFF] ^ rk[3];
    }
    // The final round has no MixColumns, so the plain S-box is used, each mask keeping one byte in
    // its place.
    s0 = (Te4[t0 >> 24] & 0xFF000000u) ^ (Te4[(t1 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Te4[(t2 >> 8) & 0xFF] & 0x0000FF00u) ^ (Te4[t3 & 0xFF] & 0x000000FFu) ^ rk[0];
    s1 = (Te4[t1 >> 24] & 0xFF000000u) ^ (Te4[(t2 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Te4[(t3 >> 8) & 0xFF] & 0x0000FF00u) ^ (Te4[t0 & 0xFF] & 0x000000FFu) ^ rk[1];
    s2 = (Te4[t2 >> 24] & 0xFF000000u) ^ (Te4[(t3 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Te4[(t0 >> 8) & 0xFF] & 0x0000FF00u) ^ (Te4[t1 & 0xFF] & 0x000000FFu) ^ rk[2];
    s3 = (Te4[t3 >> 24] & 0xFF000000u) ^ (Te4[(t0 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Te4[(t1 >> 8) & 0xFF] & 0x0000FF00u) ^ (Te4[t2 & 0xFF] & 0x000000FFu) ^ rk[3];
    Store(out, s0);
    Store(out + 4, s1);
    Store(out + 8, s2);
    Store(out + 12, s3);
}

void CCipherAES::EncryptRawBlocks(const unsigned char* in, unsigned char* out, unsigned blocks)
{
    if (CipherAccelEnabled())
        return AccelAesEncryptBlocks(m_keyRows, m_rounds, in, out, blocks);
    CBlockCipher::EncryptRawBlocks(in, out, blocks);
}

const unsigned char* CCipherAES::AccelRoundKeys(int& rounds) const
{
    rounds = m_rounds;
    // Withheld for a decryption schedule, whose rows are reversed and mixed, and before a key is
    // set, when m_rounds is still 0. The count is written even when null is returned.
    return CipherAccelEnabled() && m_rounds > 0 && !m_decrypting ? m_keyRows : nullptr;
}

void CCipherAES::DecryptRaw(const unsigned char* in, unsigned char* out)
{
    if (CipherAccelEnabled())
        return AccelAesDecrypt(m_keyRows, m_rounds, in, out);
    const u32* rk = m_roundKeys;
    u32 s0 = Load(in) ^ rk[0];
    u32 s1 = Load(in + 4) ^ rk[1];
    u32 s2 = Load(in + 8) ^ rk[2];
    u32 s3 = Load(in + 12) ^ rk[3];
    u32 t0, t1, t2, t3;
    for (int r = m_rounds >> 1;;)
    {
        // Columns are taken in the opposite order to EncryptRaw (s0, s3, s2, s1), which undoes
        // ShiftRows.
        t0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xFF] ^ Td2[(s2 >> 8) & 0xFF] ^ Td3[s1 & 0xFF] ^ rk[4];
        t1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xFF] ^ Td2[(s3 >> 8) & 0xFF] ^ Td3[s2 & 0xFF] ^ rk[5];
        t2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xFF] ^ Td2[(s0 >> 8) & 0xFF] ^ Td3[s3 & 0xFF] ^ rk[6];
        t3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xFF] ^ Td2[(s1 >> 8) & 0xFF] ^ Td3[s0 & 0xFF] ^ rk[7];
        rk += 8;
        if (--r == 0)
            break;
        s0 = Td0[t0 >> 24] ^ Td1[(t3 >> 16) & 0xFF] ^ Td2[(t2 >> 8) & 0xFF] ^ Td3[t1 & 0xFF] ^ rk[0];
        s1 = Td0[t1 >> 24] ^ Td1[(t0 >> 16) & 0xFF] ^ Td2[(t3 >> 8) & 0xFF] ^ Td3[t2 & 0xFF] ^ rk[1];
        s2 = Td0[t2 >> 24] ^ Td1[(t1 >> 16) & 0xFF] ^ Td2[(t0 >> 8) & 0xFF] ^ Td3[t3 & 0xFF] ^ rk[2];
        s3 = Td0[t3 >> 24] ^ Td1[(t2 >> 16) & 0xFF] ^ Td2[(t1 >> 8) & 0xFF] ^ Td3[t0 & 0xFF] ^ rk[3];
    }
    // Td4 undoes the S-box alone, as the last round has no InvMixColumns; rk is now at the last
    // row, which is the first row of the encryption schedule.
    s0 = (Td4[t0 >> 24] & 0xFF000000u) ^ (Td4[(t3 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Td4[(t2 >> 8) & 0xFF] & 0x0000FF00u) ^ (Td4[t1 & 0xFF] & 0x000000FFu) ^ rk[0];
    s1 = (Td4[t1 >> 24] & 0xFF000000u) ^ (Td4[(t0 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Td4[(t3 >> 8) & 0xFF] & 0x0000FF00u) ^ (Td4[t2 & 0xFF] & 0x000000FFu) ^ rk[1];
    s2 = (Td4[t2 >> 24] & 0xFF000000u) ^ (Td4[(t1 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Td4[(t0 >> 8) & 0xFF] & 0x0000FF00u) ^ (Td4[t3 & 0xFF] & 0x000000FFu) ^ rk[2];
    s3 = (Td4[t3 >> 24] & 0xFF000000u) ^ (Td4[(t2 >> 16) & 0xFF] & 0x00FF0000u) ^
         (Td4[(t1 >> 8) & 0xFF] & 0x0000FF00u) ^ (Td4[t0 & 0xFF] & 0x000000FFu) ^ rk[3];
    Store(out, s0);
    Store(out + 4, s1);
    Store(out + 8, s2);
    Store(out + 12, s3);
}
