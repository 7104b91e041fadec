/*
 * Runs AES and GCM's hash on the x86 AES and carry-less multiply instructions, behind a switch
 * that callers consult before they use the Accel functions. Processor support is detected once
 * during static initialisation, and the switch can never be on without it. The AES functions work
 * from an already expanded key of rounds + 1 blocks. The hash functions sum unreduced products
 * with precomputed powers of H and reduce once per group. AccelGcm runs both together and leaves
 * the finished hash to its caller, which still has to encrypt it into a tag. On other
 * architectures the functions are empty.
 */
#include "common/crypto/CipherAccel.h"

#include "common/crypto/SecureMemory.h"

#include <atomic>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Says that the code can be compiled, not that it can run: the target attribute on each function
// admits the instructions there, and Detect asks the processor at run time.
#define LW_CIPHER_ACCEL 1
#endif

namespace
{
bool Detect()
{
#ifdef LW_CIPHER_ACCEL
    // Needed because Detect runs from a static initialiser, perhaps before the runtime has filled
    // in its processor data.
    __builtin_cpu_init();
    // SSE4.1 also covers the SSSE3 byte shuffle, since processors that have it have SSSE3 too.
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

// Must stay above g_enabled, which is initialised from it. Until both have run, static
// initialisers in other source files read false.
const bool kAvailable = Detect();
std::atomic<bool> g_enabled(kAvailable);
} // namespace

bool CipherAccelAvailable()
{
    return kAvailable;
}

bool CipherAccelEnabled()
{
    // Relaxed order is enough because the flag publishes no other data; another thread may notice
    // a change a little later.
    return g_enabled.load(std::memory_order_relaxed);
}

void SetCipherAccel(bool on)
{
    // Switching on where the instructions are missing leaves the switch off, without an error.
    g_enabled.store(on && kAvailable, std::memory_order_relaxed);
}

#ifdef LW_CIPHER_ACCEL
// Expects (rounds + 1) * 16 bytes of round keys, with rounds 10, 12 or 14 for the three AES key
// lengths. Loads and stores are unaligned, and the block is read before out is written, so in and
// out may be the same.
__attribute__((target("aes,sse2"))) void AccelAesEncrypt(const unsigned char* roundKeys, int rounds,
                                                          const unsigned char* in, unsigned char* out)
{
    const __m128i* keys = reinterpret_cast<const __m128i*>(roundKeys);
    __m128i state = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_loadu_si128(keys));
    for (int r = 1; r < rounds; ++r)
        state = _mm_aesenc_si128(state, _mm_loadu_si128(keys + r));
    // The last AES round has no column mixing and therefore its own instruction.
    state = _mm_aesenclast_si128(state, _mm_loadu_si128(keys + rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), state);
}

__attribute__((target("aes,sse2"))) void AccelAesEncryptBlocks(const unsigned char* roundKeys, int rounds,
                                                                const unsigned char* in, unsigned char* out,
                                                                unsigned blocks)
{
    const __m128i* keys = reinterpret_cast<const __m128i*>(roundKeys);
    const __m128i* src = reinterpret_cast<const __m128i*>(in);
    __m128i* dst = reinterpret_cast<__m128i*>(out);
    // Four blocks advance together because a new AES instruction can start before the previous one
    // has finished. Eleven blocks take two passes of four and three single calls. All four are
    // loaded before the first is stored, so encrypting in place works.
    for (; blocks >= 4; blocks -= 4, src += 4, dst += 4)
    {
        __m128i k = _mm_loadu_si128(keys);
        __m128i b0 = _mm_xor_si128(_mm_loadu_si128(src), k);
        __m128i b1 = _mm_xor_si128(_mm_loadu_si128(src + 1), k);
        __m128i b2 = _mm_xor_si128(_mm_loadu_si128(src + 2), k);
        __m128i b3 = _mm_xor_si128(_mm_loadu_si128(src + 3), k);
        for (int r = 1; r < rounds; ++r)
        {
            k = _mm_loadu_si128(keys + r);
            b0 = _mm_aesenc_si128(b0, k);
            b1 = _mm_aesenc_si128(b1, k);
            b2 = _mm_aesenc_si128(b2, k);
            b3 = _mm_aesenc_si128(b3, k);
        }
        k = _mm_loadu_si128(keys + rounds);
        _mm_storeu_si128(dst, _mm_aesenclast_si128(b0, k));
        _mm_storeu_si128(dst + 1, _mm_aesenclast_si128(b1, k));
        _mm_storeu_si128(dst + 2, _mm_aesenclast_si128(b2, k));
        _mm_storeu_si128(dst + 3, _mm_aesenclast_si128(b3, k));
    }
    for (; blocks > 0; --blocks, ++src, ++dst)
        AccelAesEncrypt(roundKeys, rounds, reinterpret_cast<const unsigned char*>(src),
                        reinterpret_cast<unsigned char*>(dst));
}

// The round keys are read in the order of use, the last encryption key first. The instruction
// performs the equivalent inverse cipher, so the keys between the first and the last must already
// have gone through the inverse column mixing; plain reversed encryption keys give wrong output.
__attribute__((target("aes,sse2"))) void AccelAesDecrypt(const unsigned char* roundKeys, int rounds,
                                                          const unsigned char* in, unsigned char* out)
{
    const __m128i* keys = reinterpret_cast<const __m128i*>(roundKeys);
    __m128i state = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_loadu_si128(keys));
    for (int r = 1; r < rounds; ++r)
        state = _mm_aesdec_si128(state, _mm_loadu_si128(keys + r));
    state = _mm_aesdeclast_si128(state, _mm_loadu_si128(keys + rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), state);
}

namespace
{
// GCM's field in the bit-reflected form the instructions suit: a block read
// with its bytes reversed. The 256-bit carry-less product is shifted left by
// one, then reduced modulo x^128 + x^7 + x^2 + x + 1. Both steps are linear,
// so a sum of unreduced products is reduced once.
__attribute__((target("pclmul,sse2"))) inline __m128i Reduce(__m128i t3, __m128i t6)
{
    // There is no instruction that shifts 128 bits by one bit, so each 32-bit word shifts alone
    // and its lost top bit is carried: t7 and t8 move these bits up one word, and t9 takes the bit
    // leaving the low half t3 into the high half t6.
    __m128i t7 = _mm_srli_epi32(t3, 31);
    __m128i t8 = _mm_srli_epi32(t6, 31);
    t3 = _mm_slli_epi32(t3, 1);
    t6 = _mm_slli_epi32(t6, 1);
    __m128i t9 = _mm_srli_si128(t7, 12);
    t8 = _mm_slli_si128(t8, 4);
    t7 = _mm_slli_si128(t7, 4);
    t3 = _mm_or_si128(t3, t7);
    t6 = _mm_or_si128(t6, t8);
    t6 = _mm_or_si128(t6, t9);
    // The left shifts by 31, 30 and 25 gather the bits that the word-wise right shifts by 1, 2 and
    // 7 below would drop at a word's lower edge.
    t7 = _mm_slli_epi32(t3, 31);
    t8 = _mm_slli_epi32(t3, 30);
    t9 = _mm_slli_epi32(t3, 25);
    t7 = _mm_xor_si128(t7, t8);
    t7 = _mm_xor_si128(t7, t9);
    // The gathered bits of the upper three words go one word down and wait in t8. Those of the
    // lowest word fall off the end and are folded into the top word of t3, which must happen
    // before t3 is shifted right.
    t8 = _mm_srli_si128(t7, 4);
    t7 = _mm_slli_si128(t7, 12);
    t3 = _mm_xor_si128(t3, t7);
    __m128i t2 = _mm_srli_epi32(t3, 1);
    __m128i t4 = _mm_srli_epi32(t3, 2);
    __m128i t5 = _mm_srli_epi32(t3, 7);
    t2 = _mm_xor_si128(t2, t4);
    t2 = _mm_xor_si128(t2, t5);
    t2 = _mm_xor_si128(t2, t8);
    t3 = _mm_xor_si128(t3, t2);
    // The low half has now been folded down, and its XOR with the high half is the 128-bit result.
    return _mm_xor_si128(t6, t3);
}

__attribute__((target("pclmul,sse2"))) inline __m128i GfMultiply(__m128i a, __m128i b)
{
    // Four half-by-half products: low, two crossed, high. The crossed sum straddles the middle, so
    // its lower half joins the top of the low part and its upper half the bottom of the high part.
    __m128i t3 = _mm_clmulepi64_si128(a, b, 0x00);
    __m128i t4 = _mm_clmulepi64_si128(a, b, 0x10);
    __m128i t5 = _mm_clmulepi64_si128(a, b, 0x01);
    __m128i t6 = _mm_clmulepi64_si128(a, b, 0x11);
    t4 = _mm_xor_si128(t4, t5);
    t5 = _mm_slli_si128(t4, 8);
    t4 = _mm_srli_si128(t4, 8);
    return Reduce(_mm_xor_si128(t3, t5), _mm_xor_si128(t6, t4));
}

// H, H^2, ..., H^8, and for each the XOR of its halves in the low half (the
// middle product of Karatsuba), so up to eight blocks share one reduction.
struct SHashPowers
{
    // Entry k holds H^(k+1), and only the first count entries are set.
    __m128i power[8];
    __m128i fold[8];
    unsigned count;
};

__attribute__((target("pclmul,sse2"))) inline void MakePowers(SHashPowers& p, __m128i h, unsigned count)
{
    // The count must lie between 1 and 8: entry 0 is written regardless, and the arrays end at 8.
    p.count = count;
    p.power[0] = h;
    for (unsigned k = 1; k < count; ++k)
        p.power[k] = GfMultiply(p.power[k - 1], h);
    for (unsigned k = 0; k < count; ++k)
        p.fold[k] = _mm_xor_si128(p.power[k], _mm_srli_si128(p.power[k], 8));
}

// The unreduced product x times power (low, middle, high) added to the sums.
__attribute__((target("pclmul,sse2"))) inline void Accumulate(__m128i x, __m128i power, __m128i fold, __m128i& lo,
                                                              __m128i& mid, __m128i& hi)
{
    lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(x, power, 0x00));
    hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(x, power, 0x11));
    // One product of the folded halves replaces the two crossed ones. It also contains the low and
    // high products, which stay in the sum until Finish takes them out.
    mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(_mm_xor_si128(x, _mm_srli_si128(x, 8)), fold, 0x00));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Finish(__m128i lo, __m128i mid, __m128i hi)
{
    // Removes the low and high sums from the middle one. Since addition is XOR, doing this once
    // for the whole group equals doing it for each block.
    mid = _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
    return Reduce(_mm_xor_si128(lo, _mm_slli_si128(mid, 8)), _mm_xor_si128(hi, _mm_srli_si128(mid, 8)));
}

// Y = (...((Y ^ X1) H ^ X2) H ... ^ Xn) H = (Y ^ X1) H^n ^ X2 H^(n-1) ^ ... ^ Xn H
// for n (at most the powers held) reflected blocks.
__attribute__((target("pclmul,sse2"))) inline __m128i HashGroup(__m128i y, const __m128i* x, unsigned n,
                                                                const SHashPowers& p)
{
    // For n = 3 the first block, with y mixed in, meets H^3 (entry 2), the second H^2 and the
    // third H (entry 0). The earlier hash thus takes part in the first block only.
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
    for (unsigned j = 0; j < n; ++j)
        Accumulate(j == 0 ? _mm_xor_si128(y, x[0]) : x[j], p.power[n - 1 - j], p.fold[n - 1 - j], lo, mid, hi);
    return Finish(lo, mid, hi);
}

// The blocks at q, the last one zero-padded, hashed into y.
__attribute__((target("pclmul,ssse3"))) __m128i HashBytes(__m128i y, const unsigned char* q, std::size_t n,
                                                          const SHashPowers& p, __m128i reverse)
{
    __m128i x[8];
    while (n > 0)
    {
        // A group is as large as the powers allow. With eight powers, 150 bytes go as 128 and then
        // 22, and the 22 make one full block and one of 6 bytes with ten zeros. Padding happens at
        // the end of each call, so data split over calls must be cut at multiples of 16.
        const std::size_t take = n < 16 * std::size_t(p.count) ? n : 16 * std::size_t(p.count);
        const unsigned blocks = unsigned((take + 15) / 16);
        for (unsigned j = 0; j < blocks; ++j)
        {
            const std::size_t left = take - 16 * j;
            __m128i b;
            if (left >= 16)
                b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * j));
            else
            {
                // A copy, so that nothing beyond the input's last byte is read.
                alignas(16) unsigned char last[16] = {};
                std::memcpy(last, q + 16 * j, left);
                b = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
            }
            x[j] = _mm_shuffle_epi8(b, reverse);
        }
        y = HashGroup(y, x, blocks, p);
        q += take;
        n -= take;
    }
    return y;
}

// Counter blocks under the round keys: n (up to 8) of them from ctr (the
// counter block reversed, so its 32-bit count is the low lane), which moves on.
__attribute__((target("aes,sse4.1"))) inline void CounterBlocks(const __m128i* keys, int rounds, __m128i& ctr,
                                                               __m128i reverse, __m128i* b, unsigned n)
{
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    const __m128i k0 = _mm_loadu_si128(keys);
    for (unsigned j = 0; j < n; ++j)
    {
        b[j] = _mm_xor_si128(_mm_shuffle_epi8(ctr, reverse), k0);
        // Adds to the lowest 32-bit lane alone, which wraps without a carry into the other 96
        // bits, as GCM's counter requires. Afterwards ctr is the next unused counter.
        ctr = _mm_add_epi32(ctr, one);
    }
    // Rounds outside, blocks inside: each key is loaded once and the blocks advance side by side.
    for (int r = 1; r < rounds; ++r)
    {
        const __m128i k = _mm_loadu_si128(keys + r);
        for (unsigned j = 0; j < n; ++j)
            b[j] = _mm_aesenc_si128(b[j], k);
    }
    const __m128i k = _mm_loadu_si128(keys + rounds);
    for (unsigned j = 0; j < n; ++j)
        b[j] = _mm_aesenclast_si128(b[j], k);
}
} // namespace

__attribute__((target("pclmul,sse2"))) void AccelGhashMultiply(std::uint64_t xHi, std::uint64_t xLo,
                                                                std::uint64_t yHi, std::uint64_t yLo,
                                                                std::uint64_t* zHi, std::uint64_t* zLo)
{
    // The Hi half goes into the upper lane, so it stands for the first eight bytes of a block read
    // big-endian, the same form that the byte-reversed loads give.
    const __m128i z = GfMultiply(_mm_set_epi64x(static_cast<long long>(xHi), static_cast<long long>(xLo)),
                                 _mm_set_epi64x(static_cast<long long>(yHi), static_cast<long long>(yLo)));
    *zLo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(z));
    *zHi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(z, z)));
}

__attribute__((target("pclmul,ssse3"))) void AccelGhashBlocks(std::uint64_t* yHi, std::uint64_t* yLo,
                                                               std::uint64_t hHi, std::uint64_t hLo,
                                                               const unsigned char* p, unsigned blocks)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    SHashPowers powers;
    // Computes no more powers than there are blocks: three blocks need H to H^3. Zero blocks still
    // ask for one, the least MakePowers can make, and y then comes back unchanged.
    MakePowers(powers, _mm_set_epi64x(static_cast<long long>(hHi), static_cast<long long>(hLo)),
               blocks < 8 ? (blocks > 0 ? blocks : 1) : 8);
    __m128i y = _mm_set_epi64x(static_cast<long long>(*yHi), static_cast<long long>(*yLo));
    if (blocks > 0)
        y = HashBytes(y, p, 16 * std::size_t(blocks), powers, reverse);
    // The powers come straight from the hash key.
    SecureZero(&powers, sizeof powers);
    *yLo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(y));
    *yHi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(y, y)));
}

// Eight counter blocks a pass, their AES rounds interleaved with the GHASH of
// eight ciphertext blocks: the ones read in when opening, the ones written
// the pass before when sealing. The two units work side by side.
__attribute__((target("aes,pclmul,sse4.1"))) void AccelGcm(const unsigned char* roundKeys, int rounds,
                                                           std::uint64_t hHi, std::uint64_t hLo,
                                                           const unsigned char* counter, const unsigned char* aad,
                                                           std::size_t aadLength, const unsigned char* in,
                                                           unsigned char* out, std::size_t length, bool decrypt,
                                                           unsigned char* hash)
{
    const __m128i* keys = reinterpret_cast<const __m128i*>(roundKeys);
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i h = _mm_set_epi64x(static_cast<long long>(hHi), static_cast<long long>(hLo));
    // Enough powers for the longer of the two inputs: 20 bytes of aad and 40 of data give 40 / 16
    // + 1 = 3. The eight-block loop needs all eight and has them, since 128 bytes already give 9,
    // capped to 8.
    const std::size_t longer = (aadLength > length ? aadLength : length) / 16 + 1;
    SHashPowers powers;
    MakePowers(powers, h, longer < 8 ? unsigned(longer) : 8);

    __m128i y = _mm_setzero_si128();
    // The aad is padded to whole blocks on its own, so the data starts on a fresh block.
    if (aadLength > 0)
        y = HashBytes(y, aad, aadLength, powers, reverse);

    // The counter passed in encrypts the first data block itself; the one that covers the tag is
    // the caller's concern.
    __m128i ctr = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), reverse);
    const std::size_t whole = length / 16;
    std::size_t i = 0;
    __m128i b[8];
    if (whole >= 8)
    {
        const __m128i* src = reinterpret_cast<const __m128i*>(in);
        __m128i* dst = reinterpret_cast<__m128i*>(out);
        if (!decrypt)
        {
            // Sealing hashes ciphertext, which has to exist first. These eight blocks are written
            // ahead, and the hash then trails the encryption by eight blocks.
            CounterBlocks(keys, rounds, ctr, reverse, b, 8);
            for (unsigned j = 0; j < 8; ++j)
                _mm_storeu_si128(dst + j, _mm_xor_si128(b[j], _mm_loadu_si128(src + j)));
            i = 8;
        }
        const __m128i one = _mm_set_epi32(0, 0, 0, 1);
        // Sealing 20 whole blocks writes 0 to 7 above, then makes one pass that hashes 0 to 7 and
        // writes 8 to 15. The last four are left for the tail.
        for (; whole - i >= 8; i += 8)
        {
            // When opening, the blocks are hashed before this pass stores its output, so the
            // ciphertext may be overwritten in place.
            const __m128i* hashed = decrypt ? src + i : dst + i - 8;
            const __m128i k0 = _mm_loadu_si128(keys);
            // Its own blocks, so they stay in registers.
            __m128i c[8];
            for (unsigned j = 0; j < 8; ++j)
            {
                c[j] = _mm_xor_si128(_mm_shuffle_epi8(ctr, reverse), k0);
                ctr = _mm_add_epi32(ctr, one);
            }
            __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
            // Rounds 1 to 8 each take one block of the hash (every key
            // length has at least nine full rounds).
            for (int r = 1; r <= 8; ++r)
            {
                const __m128i k = _mm_loadu_si128(keys + r);
                for (unsigned j = 0; j < 8; ++j)
                    c[j] = _mm_aesenc_si128(c[j], k);
                __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(hashed + r - 1), reverse);
                if (r == 1)
                    x = _mm_xor_si128(x, y);
                // Block r - 1 of the group takes H^(9 - r): the first gets H^8, the last H.
                Accumulate(x, powers.power[8 - r], powers.fold[8 - r], lo, mid, hi);
            }
            // What remains depends on the key length: one more full round for 10 rounds, five for
            // 14.
            for (int r = 9; r < rounds; ++r)
            {
                const __m128i k = _mm_loadu_si128(keys + r);
                for (unsigned j = 0; j < 8; ++j)
                    c[j] = _mm_aesenc_si128(c[j], k);
            }
            y = Finish(lo, mid, hi);
            const __m128i k = _mm_loadu_si128(keys + rounds);
            for (unsigned j = 0; j < 8; ++j)
                _mm_storeu_si128(dst + i + j,
                                 _mm_xor_si128(_mm_aesenclast_si128(c[j], k), _mm_loadu_si128(src + i + j)));
        }
        // Catches up with the eight blocks written last, which no pass has hashed yet.
        if (!decrypt)
            y = HashBytes(y, out + 16 * (i - 8), 128, powers, reverse);
    }

    // Fewer than eight blocks left, the last maybe short.
    const std::size_t rest = length - 16 * i;
    if (rest > 0)
    {
        // At most 127 bytes are left, so n is at most 8 and fits the array b.
        const unsigned n = unsigned((rest + 15) / 16);
        CounterBlocks(keys, rounds, ctr, reverse, b, n);
        // Must come before the loop below, which may overwrite the ciphertext when in and out are
        // the same buffer.
        if (decrypt)
            y = HashBytes(y, in + 16 * i, rest, powers, reverse);
        for (unsigned j = 0; j < n; ++j)
        {
            const std::size_t at = 16 * (i + j);
            if (length - at >= 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                                 _mm_xor_si128(b[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
            else
            {
                // The short block goes through a local buffer, so neither in nor out is touched
                // beyond length and just the needed key stream bytes reach out.
                alignas(16) unsigned char last[16] = {};
                std::memcpy(last, in + at, length - at);
                _mm_store_si128(reinterpret_cast<__m128i*>(last),
                                _mm_xor_si128(b[j], _mm_load_si128(reinterpret_cast<const __m128i*>(last))));
                std::memcpy(out + at, last, length - at);
            }
        }
        // Hashes the ciphertext once it stands in out; HashBytes pads the short block with zeros,
        // not with leftover key stream.
        if (!decrypt)
            y = HashBytes(y, out + 16 * i, rest, powers, reverse);
    }

    // GCM closes the hash with both lengths in bits, the aad's in the upper half: 20 bytes count
    // as 160.
    const __m128i lengths = _mm_set_epi64x(static_cast<long long>(std::uint64_t(aadLength) * 8),
                                           static_cast<long long>(std::uint64_t(length) * 8));
    y = GfMultiply(_mm_xor_si128(y, lengths), h);
    // Gives 16 bytes in GCM's normal byte order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi8(y, reverse));
    // No key stream or hash key left on the stack.
    SecureZero(b, sizeof b);
    SecureZero(&powers, sizeof powers);
}
#else
// Never called: the switch stays off without the instructions.
void AccelAesEncrypt(const unsigned char*, int, const unsigned char*, unsigned char*) {}
void AccelAesDecrypt(const unsigned char*, int, const unsigned char*, unsigned char*) {}
void AccelAesEncryptBlocks(const unsigned char*, int, const unsigned char*, unsigned char*, unsigned) {}
void AccelGhashMultiply(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t*, std::uint64_t*) {}
void AccelGhashBlocks(std::uint64_t*, std::uint64_t*, std::uint64_t, std::uint64_t, const unsigned char*, unsigned) {}
// The empty versions leave out and hash as they were, so callers have to ask the switch first.
void AccelGcm(const unsigned char*, int, std::uint64_t, std::uint64_t, const unsigned char*, const unsigned char*,
              std::size_t, const unsigned char*, unsigned char*, std::size_t, bool, unsigned char*)
{
}
#endif
