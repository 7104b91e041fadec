#include "common/crypto/CipherAccel.h"

#include <atomic>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LW_CIPHER_ACCEL 1
#endif

namespace
{
bool Detect()
{
#ifdef LW_CIPHER_ACCEL
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

const bool kAvailable = Detect();
std::atomic<bool> g_enabled(kAvailable);
} // namespace

bool CipherAccelAvailable()
{
    return kAvailable;
}

bool CipherAccelEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void SetCipherAccel(bool on)
{
    g_enabled.store(on && kAvailable, std::memory_order_relaxed);
}

#ifdef LW_CIPHER_ACCEL
__attribute__((target("aes,sse2"))) void AccelAesEncrypt(const unsigned char* roundKeys, int rounds,
                                                          const unsigned char* in, unsigned char* out)
{
    const __m128i* keys = reinterpret_cast<const __m128i*>(roundKeys);
    __m128i state = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_loadu_si128(keys));
    for (int r = 1; r < rounds; ++r)
        state = _mm_aesenc_si128(state, _mm_loadu_si128(keys + r));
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

// The bit-reflected product: four carry-less products, the 256-bit result
// shifted left by one, then reduced modulo x^128 + x^7 + x^2 + x + 1.
__attribute__((target("pclmul,sse2"))) inline __m128i GfMultiply(__m128i a, __m128i b)
{
    __m128i t3 = _mm_clmulepi64_si128(a, b, 0x00);
    __m128i t4 = _mm_clmulepi64_si128(a, b, 0x10);
    __m128i t5 = _mm_clmulepi64_si128(a, b, 0x01);
    __m128i t6 = _mm_clmulepi64_si128(a, b, 0x11);
    t4 = _mm_xor_si128(t4, t5);
    t5 = _mm_slli_si128(t4, 8);
    t4 = _mm_srli_si128(t4, 8);
    t3 = _mm_xor_si128(t3, t5);
    t6 = _mm_xor_si128(t6, t4);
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
    t7 = _mm_slli_epi32(t3, 31);
    t8 = _mm_slli_epi32(t3, 30);
    t9 = _mm_slli_epi32(t3, 25);
    t7 = _mm_xor_si128(t7, t8);
    t7 = _mm_xor_si128(t7, t9);
    t8 = _mm_srli_si128(t7, 4);
    t7 = _mm_slli_si128(t7, 12);
    t3 = _mm_xor_si128(t3, t7);
    __m128i t2 = _mm_srli_epi32(t3, 1);
    t4 = _mm_srli_epi32(t3, 2);
    t5 = _mm_srli_epi32(t3, 7);
    t2 = _mm_xor_si128(t2, t4);
    t2 = _mm_xor_si128(t2, t5);
    t2 = _mm_xor_si128(t2, t8);
    t3 = _mm_xor_si128(t3, t2);
    return _mm_xor_si128(t6, t3);
}

__attribute__((target("pclmul,sse2"))) void AccelGhashMultiply(std::uint64_t xHi, std::uint64_t xLo,
                                                                std::uint64_t yHi, std::uint64_t yLo,
                                                                std::uint64_t* zHi, std::uint64_t* zLo)
{
    const __m128i z = GfMultiply(_mm_set_epi64x(static_cast<long long>(xHi), static_cast<long long>(xLo)),
                                 _mm_set_epi64x(static_cast<long long>(yHi), static_cast<long long>(yLo)));
    *zLo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(z));
    *zHi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(z, z)));
}

__attribute__((target("pclmul,ssse3"))) void AccelGhashBlocks(std::uint64_t* yHi, std::uint64_t* yLo,
                                                               std::uint64_t hHi, std::uint64_t hLo,
                                                               const unsigned char* p, unsigned blocks)
{
    // Blocks are read with their bytes reversed: the reflected form.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i h = _mm_set_epi64x(static_cast<long long>(hHi), static_cast<long long>(hLo));
    __m128i y = _mm_set_epi64x(static_cast<long long>(*yHi), static_cast<long long>(*yLo));
    for (unsigned b = 0; b < blocks; ++b, p += 16)
        y = GfMultiply(_mm_xor_si128(y, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                         reverse)),
                       h);
    *yLo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(y));
    *yHi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(y, y)));
}
#else
// Never called: the switch stays off without the instructions.
void AccelAesEncrypt(const unsigned char*, int, const unsigned char*, unsigned char*) {}
void AccelAesDecrypt(const unsigned char*, int, const unsigned char*, unsigned char*) {}
void AccelAesEncryptBlocks(const unsigned char*, int, const unsigned char*, unsigned char*, unsigned) {}
void AccelGhashMultiply(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t*, std::uint64_t*) {}
void AccelGhashBlocks(std::uint64_t*, std::uint64_t*, std::uint64_t, std::uint64_t, const unsigned char*, unsigned) {}
#endif
