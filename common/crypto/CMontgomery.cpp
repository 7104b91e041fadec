/*
 * Modular arithmetic in Montgomery form, where x is held as x * R mod n with R = 2^k, so that a
 * product is reduced by shifts instead of a division. SetModulus must come first: it fixes k and
 * the constants the other methods share, and without an accepted modulus the arithmetic returns 0.
 * Values in range are unpacked into 64-bit limbs and go through MultiplyLimbs or SquareLimbs, Redc
 * and SubtractMasked; the rest fall back to bit-by-bit forms on CLint. CModInt pairs a context
 * with a value kept in Montgomery form and brings results back below n through SetMontgomery.
 */
#include "common/crypto/CMontgomery.h"

#include "common/base/CByteArray.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

typedef unsigned long long u64;
typedef unsigned __int128 u128;

namespace
{
// The call returns 0 when the processor does not offer leaf 7, and then the plain C++ loops are
// used.
bool DetectWideCarries()
{
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    // BMI2 (mulx) and ADX (adcx, adox).
    return (b & (1u << 8)) && (b & (1u << 19));
#else
    return false;
#endif
}

// Set during start-up. Code that runs before then sees false and takes the portable loop, which
// gives the same numbers.
const bool g_wideCarries = DetectWideCarries();

#if defined(__x86_64__) && defined(__GNUC__)
// r[0..4k) += a[0..4k) * b + c, four limbs an asm block on two carry chains: adcx adds the
// previous high word, adox the row's limb, so neither waits for the other. Returns the carry.
#define LW_ROW_STEP(off, hin, hout)                                                                                   \
    "mulxq " #off "(%[a]), %[lo], %[" #hout "]\n\t"                                                                   \
    "adcxq %[" #hin "], %[lo]\n\t"                                                                                    \
    "adoxq " #off "(%[r]), %[lo]\n\t"                                                                                 \
    "movq %[lo], " #off "(%[r])\n\t"
inline __attribute__((always_inline)) u64 RowWide(u64* r, const u64* a, unsigned count, u64 b, u64 c)
{
    // Blocks of eight limbs, then at most one of four, then single limbs: a row of 15 runs as 8 +
    // 4 + 3. The carry c links the pieces, so they must run from the lowest limb up.
    unsigned j = 0;
    for (; j + 8 <= count; j += 8)
    {
        u64 lo, h0, h1, zero;
        // The xorl provides a zero register and clears both carry flags, which the two chains need
        // at their start. mulx takes its factor from rdx, hence the "d" constraint. The closing
        // adcx and adox fold both flags into the last high word, which becomes the carry. The
        // limbs of r are written through a pointer, so "memory" has to be listed.
        __asm__("xorl %k[z], %k[z]\n\t" LW_ROW_STEP(0, c, h0) LW_ROW_STEP(8, h0, h1) LW_ROW_STEP(16, h1, h0)
                    LW_ROW_STEP(24, h0, h1) LW_ROW_STEP(32, h1, h0) LW_ROW_STEP(40, h0, h1) LW_ROW_STEP(48, h1, h0)
                        LW_ROW_STEP(56, h0, h1) "adcxq %[z], %[h1]\n\t"
                                                "adoxq %[z], %[h1]\n\t"
                                                "movq %[h1], %[c]\n\t"
                : [c] "+&r"(c), [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [z] "=&r"(zero)
                : [a] "r"(a + j), [r] "r"(r + j), "d"(b)
                : "cc", "memory");
    }
    if (j + 4 <= count)
    {
        u64 lo, h0, h1, zero;
        __asm__("xorl %k[z], %k[z]\n\t" LW_ROW_STEP(0, c, h0) LW_ROW_STEP(8, h0, h1) LW_ROW_STEP(16, h1, h0)
                    LW_ROW_STEP(24, h0, h1) "adcxq %[z], %[h1]\n\t"
                                            "adoxq %[z], %[h1]\n\t"
                                            "movq %[h1], %[c]\n\t"
                : [c] "+&r"(c), [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [z] "=&r"(zero)
                : [a] "r"(a + j), [r] "r"(r + j), "d"(b)
                : "cc", "memory");
        j += 4;
    }
    for (; j < count; ++j)
    {
        // Cannot overflow 128 bits: (2^64 - 1)^2 plus two further limbs is at most 2^128 - 1.
        const u128 sum = u128(a[j]) * b + r[j] + c;
        r[j] = static_cast<u64>(sum);
        c = static_cast<u64>(sum >> 64);
    }
    return c;
}
#undef LW_ROW_STEP
#endif

inline __attribute__((always_inline)) u64 RowKernel(u64* r, const u64* a, unsigned count, u64 b)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Both ways compute r += a * b over count limbs and return the limb that belongs at r[count];
    // storing or adding it is left to the caller.
    if (g_wideCarries)
        return RowWide(r, a, count, b, 0);
#endif
    u64 c = 0;
    for (unsigned j = 0; j < count; ++j)
    {
        const u128 sum = u128(a[j]) * b + r[j] + c;
        r[j] = static_cast<u64>(sum);
        c = static_cast<u64>(sum >> 64);
    }
    return c;
}
} // namespace

namespace limbs
{
// The plain loop reachable by itself, whatever the processor offers; its result must match
// AddMulRow for the same input.
u64 AddMulRowPortable(u64* r, const u64* a, unsigned count, u64 b)
{
    u64 c = 0;
    for (unsigned j = 0; j < count; ++j)
    {
        const u128 sum = u128(a[j]) * b + r[j] + c;
        r[j] = static_cast<u64>(sum);
        c = static_cast<u64>(sum >> 64);
    }
    return c;
}

bool HasWideCarries()
{
    return g_wideCarries;
}

u64 AddMulRow(u64* r, const u64* a, unsigned count, u64 b)
{
    return RowKernel(r, a, count, b);
}
} // namespace limbs


namespace
{
using limbs::FromLimbs;
using limbs::ToLimbs;

// Powers keep their table and temporaries here; moduli up to 4096 bits fit on the stack, larger
// ones take one allocation before the loop.
class CLimbScratch
{
public:
    explicit CLimbScratch(unsigned n)
    {
        // The buffer is not cleared, so users must write a limb before reading it. data may point
        // into the object itself, so a copied object would still refer to the buffer of its
        // source.
        if (n <= kStack)
            data = m_stack;
        else
        {
            m_heap.Grow(n);
            m_heap.count = n;
            data = m_heap.data;
        }
    }
    u64* data;

private:
    // In limbs, about 20 KB of stack per object. PowerLimbs with a 4096-bit modulus and exponent
    // asks for 3 * 64 + 2 + 64 + 2308 = 2566, which fits.
    static const unsigned kStack = 2600;
    u64 m_stack[kStack];
    CArray<u64> m_heap;
};

void SetLimbs(CArray<u64>& a, unsigned n)
{
    a.count = 0;
    a.Grow(n);
    a.count = n;
    for (unsigned k = 0; k < n; ++k)
        a.data[k] = 0;
}

unsigned LimbCount(const CLint& x)
{
    return (x.BitLength() + 63) / 64;
}



// t = a * b, a and b of count limbs, t of 2 * count limbs.
inline __attribute__((always_inline)) void MultiplyLimbs(const u64* a, const u64* b, unsigned count, u64* t)
{
    // The rows add to what is in t, so it has to start at zero. t must not overlap a or b.
    for (unsigned w = 0; w < 2 * count; ++w)
        t[w] = 0;
    for (unsigned i = 0; i < count; ++i)
        t[i + count] = RowKernel(t + i, b, count, a[i]);
}

// t = a * a, a of count limbs, t of 2 * count limbs: each cross product once, doubled, then
// the squares of the limbs.
inline __attribute__((always_inline)) void SquareLimbs(const u64* a, unsigned count, u64* t)
{
    for (unsigned w = 0; w < 2 * count; ++w)
        t[w] = 0;
    for (unsigned i = 0; i + 1 < count; ++i)
        t[i + count] = RowKernel(t + 2 * i + 1, a + i + 1, count - i - 1, a[i]);
    // Doubling cannot push a bit out at the top, since twice the cross products is no more than
    // the full square. For limbs (3, 5) the cross product 15 becomes 30, and adding the squares 9
    // and 25 gives the limbs 9, 30, 25.
    u64 top = 0;
    for (unsigned w = 0; w < 2 * count; ++w)
    {
        const u64 next = t[w] >> 63;
        t[w] = (t[w] << 1) | top;
        top = next;
    }
    u128 c = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const u128 square = u128(a[i]) * a[i];
        c += u128(t[2 * i]) + static_cast<u64>(square);
        t[2 * i] = static_cast<u64>(c);
        c >>= 64;
        c += u128(t[2 * i + 1]) + static_cast<u64>(square >> 64);
        t[2 * i + 1] = static_cast<u64>(c);
        c >>= 64;
    }
}

// out (count + 1 limbs) = (t + M*n) / 2^s with M < 2^s chosen so that the sum is a multiple of
// 2^s: word steps, then one partial step of s mod 64 bits. t (tlen limbs) is overwritten and
// must leave room for the carries; for t < 2^s * n the result is below 2n.
inline __attribute__((always_inline)) void Redc(u64* t, unsigned tlen, unsigned s, const u64* n, unsigned count, u64 n0, u64* out)
{
    // Example with n = 5, s = 3 and t = 7: -1/5 modulo 8 is 3, so M = 7 * 3 mod 8 = 5, the sum is
    // 7 + 25 = 32 and the result 32 / 8 = 4. Indeed 4 * 8 = 32 is congruent to 7 modulo 5.
    const unsigned whole = s / 64, rest = s % 64;
    const unsigned steps = whole + (rest ? 1 : 0);
    u64 carry = 0; // owed to t[i + count + 1]
    for (unsigned i = 0; i < steps; ++i)
    {
        u64 m = t[i] * n0;
        // In the partial step just the low rest bits are to be cleared; the bits above them belong
        // to the result and stay.
        if (i == whole)
            m &= (u64(1) << rest) - 1;
        const u64 c = RowKernel(t + i, n, count, m);
        const u128 sum = u128(t[i + count]) + c + carry;
        t[i + count] = static_cast<u64>(sum);
        carry = static_cast<u64>(sum >> 64);
    }
    // The last carry can run on through the higher limbs, which the steps above have not touched.
    for (unsigned w = steps + count; w < tlen; ++w)
    {
        const u128 sum = u128(t[w]) + carry;
        t[w] = static_cast<u64>(sum);
        carry = static_cast<u64>(sum >> 64);
    }
    for (unsigned w = 0; w <= count; ++w)
    {
        const unsigned src = whole + w;
        // Limbs past the end of t read as zero. A rest of 0 is handled apart, because a shift by
        // 64 is undefined.
        const u64 lo = src < tlen ? t[src] : 0;
        const u64 hi = src + 1 < tlen ? t[src + 1] : 0;
        out[w] = rest ? (lo >> rest) | (hi << (64 - rest)) : lo;
    }
}

// r (count + 1 limbs) -= n when r >= n + above, decided by mask, not by a branch on the values.
inline __attribute__((always_inline)) void SubtractMasked(u64* r, const u64* n, unsigned count, u64 above)
{
    // The first pass finds just the borrow of r - n - above and stores nothing. With n = 5 and
    // above = 0, r = 5 becomes 0; with above = 1 it stays 5; r = 7 becomes 2 either way. n is
    // subtracted at most once, so r has to be below 2n to end up reduced.
    u64 borrow = above;
    for (unsigned w = 0; w < count; ++w)
        borrow = static_cast<u64>((u128(r[w]) - n[w] - borrow) >> 64) & 1;
    borrow = static_cast<u64>((u128(r[count]) - borrow) >> 64) & 1;
    // A borrow of 1 means r was too small and gives mask 0, so the second pass subtracts zeros; a
    // borrow of 0 gives all ones.
    const u64 mask = borrow - 1;
    borrow = 0;
    for (unsigned w = 0; w < count; ++w)
    {
        const u128 diff = u128(r[w]) - (n[w] & mask) - borrow;
        r[w] = static_cast<u64>(diff);
        borrow = static_cast<u64>(diff >> 64) & 1;
    }
    r[count] -= borrow;
}

// Everything a word-level product needs, for the limb routines below.
struct SLimbModulus
{
    // Borrowed from the CMontgomery object, which must outlive the call.
    const u64* n;
    unsigned count;
    // -1/n modulo 2^64, the factor with which Redc clears the lowest limb.
    u64 n0;
    // R is 2^k. k equals 64 * count only when the modulus fills its top limb.
    unsigned k;
};

// out (count + 1) = a*b*2^-k mod n, a and b of count limbs, fully reduced when b < n; t has
// 2 * count + 2 limbs. C = count and k = 64 * C known to the compiler, for the common sizes.
template <unsigned C> void MontMulFixed(const SLimbModulus& m, const u64* a, const u64* b, u64* t, u64* out)
{
    MultiplyLimbs(a, b, C, t);
    // Two spare limbs above the product give the carries of Redc room.
    t[2 * C] = 0;
    t[2 * C + 1] = 0;
    Redc(t, 2 * C + 2, 64 * C, m.n, C, m.n0, out);
    SubtractMasked(out, m.n, C, 0);
}

template <unsigned C> void MontSquareFixed(const SLimbModulus& m, const u64* a, u64* t, u64* out)
{
    SquareLimbs(a, C, t);
    t[2 * C] = 0;
    t[2 * C + 1] = 0;
    Redc(t, 2 * C + 2, 64 * C, m.n, C, m.n0, out);
    SubtractMasked(out, m.n, C, 0);
}

void MontMul(const SLimbModulus& m, const u64* a, const u64* b, u64* t, u64* out)
{
    // The fixed versions reduce by whole limbs, so they are valid only when k fills the top limb;
    // 16, 24 and 32 limbs are moduli of 1024, 1536 and 2048 bits. A modulus of 1023 bits also has
    // 16 limbs but takes the general path.
    if (m.k == 64 * m.count)
        switch (m.count)
        {
        case 16: return MontMulFixed<16>(m, a, b, t, out);
        case 24: return MontMulFixed<24>(m, a, b, t, out);
        case 32: return MontMulFixed<32>(m, a, b, t, out);
        default: break;
        }
    MultiplyLimbs(a, b, m.count, t);
    t[2 * m.count] = 0;
    t[2 * m.count + 1] = 0;
    // For a below R and b below n the product is below R * n, so Redc leaves less than 2n and the
    // one subtraction completes the reduction.
    Redc(t, 2 * m.count + 2, m.k, m.n, m.count, m.n0, out);
    SubtractMasked(out, m.n, m.count, 0);
}

void MontSquare(const SLimbModulus& m, const u64* a, u64* t, u64* out)
{
    if (m.k == 64 * m.count)
        switch (m.count)
        {
        case 16: return MontSquareFixed<16>(m, a, t, out);
        case 24: return MontSquareFixed<24>(m, a, t, out);
        case 32: return MontSquareFixed<32>(m, a, t, out);
        default: break;
        }
    SquareLimbs(a, m.count, t);
    t[2 * m.count] = 0;
    t[2 * m.count + 1] = 0;
    Redc(t, 2 * m.count + 2, m.k, m.n, m.count, m.n0, out);
    SubtractMasked(out, m.n, m.count, 0);
}

// out = table[index], every entry read so that the index leaves no trace in the memory access.
inline __attribute__((always_inline)) void SelectScan(const u64* table, unsigned entries, unsigned count,
                                                      unsigned index, u64* out)
{
    for (unsigned w = 0; w < count; ++w)
        out[w] = 0;
    for (unsigned i = 0; i < entries; ++i)
    {
        const u64 diff = i ^ index;
        // diff | -diff has its top bit set for any non-zero diff, so the mask is 0 there. For diff
        // = 0 the shift gives 0, and 0 - 1 is all ones, which lets just the wanted entry through.
        const u64 mask = ((diff | (0 - diff)) >> 63) - 1;
        const u64* entry = table + i * count;
        for (unsigned w = 0; w < count; ++w)
            out[w] |= entry[w] & mask;
    }
}

void SelectPortable(const u64* table, unsigned entries, unsigned count, unsigned index, u64* out)
{
    SelectScan(table, entries, count, index, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The scan is most of a power's work outside the products: 256-bit lanes where there are.
// Chosen at run time rather than by an ifunc, whose resolver runs before a sanitizer's runtime.
__attribute__((target("avx2"))) void SelectAvx2(const u64* table, unsigned entries, unsigned count,
                                                 unsigned index, u64* out)
{
    // The same inlined scan, built here for AVX2. It may be called only when g_avx2 is set, as
    // other processors would stop on the instructions.
    SelectScan(table, entries, count, index, out);
}

bool DetectAvx2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // OSXSAVE and AVX, and the system saves the 256-bit registers.
    if (!(c & (1u << 27)) || !(c & (1u << 28)))
        return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // Bits 1 and 2 say that the system saves the SSE and the AVX register state; both are needed.
    if ((lo & 6u) != 6u)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & (1u << 5)) != 0;
}

const bool g_avx2 = DetectAvx2();
#endif

void Select(const u64* table, unsigned entries, unsigned count, unsigned index, u64* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (g_avx2)
        return SelectAvx2(table, entries, count, index, out);
#endif
    SelectPortable(table, entries, count, index, out);
}

// A wider window saves products in the main loop but costs a larger table. At 512 bits, width 5
// takes 30 table products and 102 window products, against 14 and 127 at width 4.
unsigned WindowBits(unsigned bits)
{
    if (bits >= 512)
        return 5;
    if (bits >= 128)
        return 4;
    if (bits >= 32)
        return 3;
    if (bits >= 8)
        return 2;
    return 1;
}

unsigned ExponentBits(const u64* e, unsigned elimbs, unsigned pos, unsigned width)
{
    unsigned value = 0;
    for (unsigned b = 0; b < width; ++b)
    {
        const unsigned bit = pos + b;
        // The top window may reach past the exponent, and those bits count as 0: with 512 bits and
        // width 5 the last window covers bits 510 to 514.
        if (bit / 64 < elimbs)
            value |= static_cast<unsigned>((e[bit / 64] >> (bit % 64)) & 1) << b;
    }
    return value;
}

// acc (count + 1 limbs) = base^e in Montgomery form, base < n in Montgomery form, one = R mod n.
// With secret, fixed windows over ebits bits, every table entry read and a product made for
// every window; without it, square-and-multiply over e's bits.
void PowerLimbsCore(const SLimbModulus& m, const u64* base, const u64* one, const u64* e, unsigned elimbs,
                    unsigned ebits, bool secret, u64* scratch, u64* acc)
{
    const unsigned L = m.count;
    // The pieces lie one after another in scratch, and PowerScratchLimbs adds up the same sizes. A
    // change to either must be made in both.
    u64* t = scratch;             // 2L + 2
    u64* tmp = t + 2 * L + 2;     // L + 1
    u64* sel = tmp + L + 1;       // L + 1
    u64* table = sel + L + 1;     // 2^w * L
    for (unsigned w = 0; w <= L; ++w)
        acc[w] = w < L ? one[w] : 0;
    // An exponent of no bits leaves acc at one, the Montgomery form of 1.
    if (ebits == 0)
        return;
    if (!secret)
    {
        // Starting from base accounts for the top exponent bit, so ebits has to be the exact bit
        // length on this path. For e = 13, binary 1101, the powers run 1, 2, 3, 6, 12, 13.
        for (unsigned w = 0; w < L; ++w)
            acc[w] = base[w];
        for (unsigned bit = ebits - 1; bit-- > 0;)
        {
            MontSquare(m, acc, t, tmp);
            for (unsigned w = 0; w <= L; ++w)
                acc[w] = tmp[w];
            if ((e[bit / 64] >> (bit % 64)) & 1)
            {
                MontMul(m, acc, base, t, tmp);
                for (unsigned w = 0; w <= L; ++w)
                    acc[w] = tmp[w];
            }
        }
        return;
    }
    const unsigned width = WindowBits(ebits);
    const unsigned entries = 1u << width;
    // Entry i holds base^i. Entry 0 is one, so a window of zero bits still gets a real product
    // that changes nothing; this also lets ebits exceed the exponent's true length.
    for (unsigned w = 0; w < L; ++w)
    {
        table[w] = one[w];
        table[L + w] = base[w];
    }
    for (unsigned i = 2; i < entries; ++i)
    {
        // Each entry comes from the one before it. The result is below n, so its extra top limb is
        // 0 and L limbs are enough.
        MontMul(m, table + (i - 1) * L, base, t, tmp);
        for (unsigned w = 0; w < L; ++w)
            table[i * L + w] = tmp[w];
    }
    const unsigned windows = (ebits + width - 1) / width;
    for (unsigned win = windows; win-- > 0;)
    {
        const unsigned index = ExponentBits(e, elimbs, win * width, width);
        // The top window is loaded directly instead of squaring and multiplying one. With 8 bits
        // and width 2, e = 210 has the windows 3, 1, 0, 2 and the powers run 3, 13, 52, 210.
        if (win + 1 == windows)
        {
            Select(table, entries, L, index, acc);
            acc[L] = 0;
            continue;
        }
        for (unsigned s = 0; s < width; ++s)
        {
            MontSquare(m, acc, t, tmp);
            for (unsigned w = 0; w <= L; ++w)
                acc[w] = tmp[w];
        }
        Select(table, entries, L, index, sel);
        MontMul(m, acc, sel, t, tmp);
        for (unsigned w = 0; w <= L; ++w)
            acc[w] = tmp[w];
    }
}

// Plain helpers over equal widths, for the inverse.
void ShiftRightOne(u64* a, unsigned width)
{
    // Runs from the bottom up, so that a[w + 1] still has its old value when its low bit is taken.
    for (unsigned w = 0; w < width; ++w)
        a[w] = (a[w] >> 1) | (w + 1 < width ? a[w + 1] << 63 : 0);
}

void ShiftLeftOne(u64* a, unsigned width)
{
    // Runs from the top down for the same reason. The bit leaving the top limb is dropped, so
    // callers keep a spare limb.
    for (unsigned w = width; w-- > 0;)
        a[w] = (a[w] << 1) | (w ? a[w - 1] >> 63 : 0);
}

void AddLimbs(u64* a, const u64* b, unsigned width)
{
    u64 carry = 0;
    for (unsigned w = 0; w < width; ++w)
    {
        const u128 sum = u128(a[w]) + b[w] + carry;
        a[w] = static_cast<u64>(sum);
        carry = static_cast<u64>(sum >> 64);
    }
}

void SubtractLimbs(u64* a, const u64* b, unsigned width)
{
    u64 borrow = 0;
    for (unsigned w = 0; w < width; ++w)
    {
        const u128 diff = u128(a[w]) - b[w] - borrow;
        a[w] = static_cast<u64>(diff);
        borrow = static_cast<u64>(diff >> 64) & 1;
    }
}

int CompareLimbs(const u64* a, const u64* b, unsigned width)
{
    for (unsigned w = width; w-- > 0;)
        if (a[w] != b[w])
            return a[w] < b[w] ? -1 : 1;
    return 0;
}

bool IsZeroLimbs(const u64* a, unsigned width)
{
    u64 any = 0;
    for (unsigned w = 0; w < width; ++w)
        any |= a[w];
    return any == 0;
}

// Must cover the layout in PowerLimbsCore: 2L + 2 for the product, two buffers of L + 1 and, with
// secret, the table of 2^width entries.
unsigned PowerScratchLimbs(unsigned L, unsigned ebits, bool secret)
{
    const unsigned width = secret ? WindowBits(ebits) : 0;
    return 2 * L + 2 + 2 * (L + 1) + (secret ? (1u << width) * L : 0);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CMontgomery

CMontgomery::CMontgomery() : m_k(0), m_limbs(0), m_n0(0) {}

CMontgomery::CMontgomery(const CLint& modulus) : m_k(0), m_limbs(0), m_n0(0)
{
    SetModulus(modulus);
}

void CMontgomery::SetModulus(const CLint& n)
{
    // Everything is cleared first, so a refused modulus leaves an empty context and not a mixture
    // of old and new constants.
    m_modulus = CLint();
    m_R = CLint();
    m_RInverse = CLint();
    m_RSquared = CLint();
    m_k = 0;
    m_limbs = 0;
    m_n0 = 0;
    m_n.count = 0;
    m_r2.count = 0;
    if (n.IsNegative() || n.IsZero())
        return;
    CLint modulus(n);
    modulus.Normalize();
    const unsigned bits = modulus.BitLength();
    const bool powerOfTwo = modulus == CLint::PowerOfTwo(bits - 1);
    // The reduction needs n to have an inverse modulo 2^k, which holds for odd n. Powers of two
    // are kept but go their own way; other even moduli are refused.
    if (modulus.IsEven() && !powerOfTwo)
        return;
    m_modulus = modulus;
    // The smallest power of two not below n.
    m_k = static_cast<int>(powerOfTwo ? bits - 1 : bits);
    m_R = CLint::PowerOfTwo(static_cast<unsigned>(m_k));
    if (powerOfTwo)
    {
        m_RInverse = m_R.ModInverse(m_modulus);
        m_RSquared = (m_R * m_R) % m_modulus;
        return;
    }

    const unsigned L = (bits + 63) / 64;
    SetLimbs(m_n, L);
    ToLimbs(m_modulus, m_n.data, L);
    // -n^-1 mod 2^64 by Newton's iteration (each step doubles the correct low bits).
    u64 inverse = m_n.data[0];
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - m_n.data[0] * inverse;
    m_n0 = 0 - inverse;
    // R^2 mod n by one long division: its time depends on n alone, the same on every call.
    m_RSquared = (m_R * m_R) % m_modulus;
    SetLimbs(m_r2, L + 1);
    ToLimbs(m_RSquared, m_r2.data, L + 1);
    // Set once m_n, m_n0 and m_r2 are ready, because the Reduce call that follows works with them.
    // Reducing 1 gives 1/R mod n: for n = 5 and R = 8 it is (1 + 3 * 5) / 8 = 2.
    m_limbs = L;
    m_RInverse = Reduce(CLint(1));
}

CLint CMontgomery::ToMontgomery(const CLint& x) const
{
    if (IsEmpty())
        return CLint();
    if (IsDegenerate())
        return (x * m_R) % m_modulus;
    // x may be n or more here as long as it is below R, since x * R^2 mod n is then still below R
    // * n. With n = 5, R = 8 and R^2 mod n = 4, x = 3 gives 12 / 8 mod 5 = 4, the same as 3 * 8
    // mod 5.
    if (Fast() && !x.IsNegative() && x.BitLength() <= static_cast<unsigned>(m_k))
    {
        const unsigned L = m_limbs;
        CLimbScratch s(5 * L + 4);
        u64* a = s.data;
        u64* t = a + L;
        u64* out = t + 2 * L + 2;
        ToLimbs(x, a, L);
        const SLimbModulus m = {m_n.data, L, m_n0, static_cast<unsigned>(m_k)};
        MontMul(m, a, m_r2.data, t, out);
        return FromLimbs(out, L + 1);
    }
    return ReduceBits(x * m_RSquared);
}

CLint CMontgomery::FromMontgomery(const CLint& t) const
{
    if (IsEmpty())
        return CLint();
    if (IsDegenerate())
        return (t * m_RInverse) % m_modulus;
    // Dividing by R is a single reduction, so no product is needed to leave Montgomery form.
    return Reduce(t);
}

CLint CMontgomery::Reduce(const CLint& t) const
{
    if (IsEmpty())
        return CLint();
    // The limb count guards the buffer, not the result: a result below n needs t below R * n,
    // which a product of two values below n meets.
    if (Fast() && !t.IsNegative() && LimbCount(t) <= 2 * m_limbs)
    {
        const unsigned L = m_limbs;
        CLimbScratch s(3 * L + 3);
        u64* buffer = s.data;
        u64* out = buffer + 2 * L + 2;
        ToLimbs(t, buffer, 2 * L + 2);
        Redc(buffer, 2 * L + 2, static_cast<unsigned>(m_k), m_n.data, L, m_n0, out);
        SubtractMasked(out, m_n.data, L, 0);
        return FromLimbs(out, L + 1);
    }
    return ReduceBits(t);
}

CLint CMontgomery::Multiply(const CLint& a, const CLint& b) const
{
    if (IsEmpty())
        return CLint();
    if (Fast() && !a.IsNegative() && !b.IsNegative() && LimbCount(b) <= m_limbs)
    {
        const unsigned L = m_limbs;
        CLimbScratch s(5 * L + 4);
        u64* x = s.data;
        u64* y = x + L;
        u64* t = y + L;
        u64* out = t + 2 * L + 2;
        ToLimbs(a, x, L);
        // Keeps just the low k bits of a, as MultiplyBits does by testing bits 0 to k - 1, so both
        // paths agree on operands of R or more.
        if (m_k % 64)
            x[L - 1] &= (u64(1) << (m_k % 64)) - 1;
        ToLimbs(b, y, L);
        MultiplyLimbs(x, y, L, t);
        t[2 * L] = t[2 * L + 1] = 0;
        Redc(t, 2 * L + 2, static_cast<unsigned>(m_k), m_n.data, L, m_n0, out);
        // A result equal to n stays: it stands for 0.
        SubtractMasked(out, m_n.data, L, 1);
        return FromLimbs(out, L + 1);
    }
    return MultiplyBits(a, b);
}

// Takes a in Montgomery form and e as a plain number, and returns Montgomery form. The limb path
// uses the windowed form, so the number of products follows from the bit length of e and not from
// its pattern of ones.
CLint CMontgomery::Power(const CLint& a, const CLint& e) const
{
    if (IsEmpty())
        return CLint();
    if (Fast() && !a.IsNegative() && a < m_modulus)
        return PowerLimbs(a, e, true);
    return PowerBits(a, e);
}

// Same result as Power, but the work follows the exponent's bits, so it suits exponents that need
// no hiding. For 65537 it takes 16 squarings and one product.
CLint CMontgomery::PowerPublic(const CLint& a, const CLint& e) const
{
    if (IsEmpty())
        return CLint();
    if (Fast() && !a.IsNegative() && a < m_modulus)
        return PowerLimbs(a, e, false);
    return PowerBits(a, e);
}

CLint CMontgomery::PowerLimbs(const CLint& a, const CLint& e, bool secret) const
{
    const unsigned L = m_limbs;
    const unsigned ebits = e.BitLength();
    const unsigned elimbs = (ebits + 63) / 64;
    CLimbScratch s(3 * L + 2 + elimbs + PowerScratchLimbs(L, ebits, secret));
    u64* base = s.data;
    u64* one = base + L;
    u64* acc = one + L;
    u64* exponent = acc + L + 1;
    u64* work = exponent + elimbs;
    ToLimbs(a, base, L);
    // n has k bits, so R lies between n and 2n and R - n is R mod n without a division: 8 - 5 = 3.
    ToLimbs(m_R - m_modulus, one, L);
    ToLimbs(e, exponent, elimbs);
    const SLimbModulus m = {m_n.data, L, m_n0, static_cast<unsigned>(m_k)};
    PowerLimbsCore(m, base, one, exponent, elimbs, ebits, secret, work, acc);
    CLint result = FromLimbs(acc, L + 1);
    // The bit-serial chain never turns a non-zero operand into 0: a product that vanishes
    // modulo n comes out as n.
    if (ebits != 0 && !a.IsZero() && result.IsZero())
        return m_modulus;
    return result;
}

// Takes a plain x of any size and returns the plain power below n. Just the low expBits bits of e
// are used, and the number of windows follows from expBits, so leading zeros of e do not shorten
// the work.
CLint CMontgomery::PowerSecret(const CLint& x, const CLint& e, unsigned expBits) const
{
    if (IsEmpty() || x.IsNegative())
        return CLint();
    if (!Fast())
    {
        CLint bounded;
        for (unsigned bit = 0; bit < expBits; ++bit)
            if (e.TestBit(bit))
                bounded.SetBit(bit, true);
        return FromMontgomery(PowerBits(ToMontgomery(x % m_modulus), bounded));
    }
    const unsigned L = m_limbs;
    const unsigned k = static_cast<unsigned>(m_k);
    unsigned T = LimbCount(x);
    if (T < L)
        T = L;
    // t < 2^(64T) <= 2^s * n, so one reduction by 2^s lands below 2n.
    const unsigned s = 64 * T - k + 1;
    const unsigned elimbs = (expBits + 63) / 64;
    CLimbScratch scratch((T + 2) + 3 * (L + 1) + elimbs + (2 * L + 2) + PowerScratchLimbs(L, expBits, true));
    u64* wide = scratch.data;
    u64* c = wide + T + 2;
    u64* r = c + L + 1;
    u64* acc = r + L + 1;
    u64* exponent = acc + L + 1;
    u64* t = exponent + elimbs;
    u64* work = t + 2 * L + 2;
    const SLimbModulus m = {m_n.data, L, m_n0, k};

    // c = 2^s * R^2 mod n, so that a product with it undoes the 2^-s and gives x*R. It
    // depends on n and on x's word count only.
    ToLimbs(CLint::PowerOfTwo(s + 2 * k) % m_modulus, c, L + 1);
    ToLimbs(x, wide, T + 2);
    Redc(wide, T + 2, s, m_n.data, L, m_n0, r);
    SubtractMasked(r, m_n.data, L, 0);
    u64* base = wide; // free again, and at least L limbs
    // r holds x / 2^s and c holds 2^s * R^2, so the product divided by R is x * R mod n. The
    // output overwrites wide, whose contents are no longer needed.
    MontMul(m, r, c, t, base);

    // r is used again, now for the Montgomery form of 1.
    ToLimbs(m_R - m_modulus, r, L);
    ToLimbs(e, exponent, elimbs);
    // ToLimbs cuts the exponent at a limb boundary; this clears the bits from expBits up within
    // the last limb. The elimbs test covers expBits = 0, where there is no last limb.
    if (elimbs && expBits % 64)
        exponent[elimbs - 1] &= (u64(1) << (expBits % 64)) - 1;
    PowerLimbsCore(m, base, r, exponent, elimbs, expBits, true, work, acc);

    // acc is widened with zero limbs to the length Redc works on; reducing it divides by R and so
    // leaves Montgomery form.
    for (unsigned w = 0; w < 2 * L + 2; ++w)
        t[w] = w <= L ? acc[w] : 0;
    Redc(t, 2 * L + 2, k, m_n.data, L, m_n0, r);
    SubtractMasked(r, m_n.data, L, 0);
    return FromLimbs(r, L + 1);
}

CLint CMontgomery::MultiplySecret(const CLint& a, const CLint& b) const
{
    if (IsEmpty() || a.IsNegative() || b.IsNegative())
        return CLint();
    if (!Fast())
        return ((a % m_modulus) * (b % m_modulus)) % m_modulus;
    // Each operand reduced as a power's base is, the product reduced again.
    const CLint one(1);
    // Raising to the power 1 with one exponent bit is a plain reduction modulo n. Both factors are
    // then below n, so the product has at most twice the limbs of n.
    const CLint x = PowerSecret(a, one, 1);
    const CLint y = PowerSecret(b, one, 1);
    return PowerSecret(x * y, one, 1);
}

// Takes a plain x and returns 1/x in Montgomery form. For n = 5, k = 3 and x = 3 the loop ends
// with r = 4 after c = 3 rounds, so the result is 5 - 4 = 1, which is 2 * 8 mod 5 with 2 the
// inverse of 3.
CLint CMontgomery::Inverse(const CLint& x) const
{
    if (IsEmpty())
        return CLint();
    if (Fast() && !x.IsNegative() && x < m_modulus)
        return InverseLimbs(x);
    // The almost-inverse: x^-1 * 2^c, then c - k halvings modulo n.
    CLint u(m_modulus), v(x), r(0), s(1);
    unsigned c = 0;
    while (v > CLint(0))
    {
        if (u.IsEven())
        {
            u >>= 1;
            s <<= 1;
        }
        else if (v.IsEven())
        {
            v >>= 1;
            r <<= 1;
        }
        else if (u > v)
        {
            u -= v;
            u >>= 1;
            r += s;
            s <<= 1;
        }
        else
        {
            v -= u;
            v >>= 1;
            s += r;
            r <<= 1;
        }
        ++c;
    }
    // u is now the gcd of x and n. Anything but 1 means there is no inverse, which is reported as
    // 0; x = 0 also ends here for n above 1.
    if (u != CLint(1))
        return CLint();
    if (r >= m_modulus)
        r -= m_modulus;
    for (unsigned i = static_cast<unsigned>(m_k); i < c; ++i)
    {
        // An odd r cannot be halved exactly; adding the odd n makes it even without changing it
        // modulo n.
        if (r.IsOdd())
            r += m_modulus;
        r >>= 1;
    }
    return m_modulus - r;
}

CLint CMontgomery::MultiplyMod(const CLint& a, const CLint& b) const
{
    if (IsEmpty())
        return CLint();
    // Takes and returns plain values. With n = 5, 3 * 4 becomes 4 and 2 in Montgomery form, their
    // product is 1, and 1 * 2 mod 5 = 2. The final remainder also turns a product that came out as
    // n into 0.
    const CLint product = Multiply((a * m_R) % m_modulus, (b * m_R) % m_modulus);
    return (product * m_RInverse) % m_modulus;
}

CLint CMontgomery::AddMod(const CLint& a, const CLint& b) const
{
    if (IsEmpty())
        return CLint();
    // Going into Montgomery form and back is what reduces the sum: for n = 5, 3 + 4 = 7 becomes 7
    // * 8 mod 5 = 1 and then 1 * 2 mod 5 = 2.
    return Reduce(ToMontgomery(a + b));
}

// The bit-serial forms, for the contexts of powers of two and for operands out of range.

CLint CMontgomery::ReduceBits(const CLint& value) const
{
    CLint t(value);
    // With an odd n, adding n << i clears bit i and leaves the lower bits alone, so the shift
    // afterwards is exact. For n = 5, k = 3 and 7: 12, then 32, then 32 / 8 = 4. One subtraction
    // follows, so the value has to be below R * n for a result below n.
    for (int i = 0; i < m_k; ++i)
        if (t.TestBit(static_cast<unsigned>(i)))
            t += m_modulus << static_cast<unsigned>(i);
    t >>= static_cast<unsigned>(m_k);
    if (t >= m_modulus)
        t -= m_modulus;
    return t;
}

CLint CMontgomery::MultiplyBits(const CLint& a, const CLint& b) const
{
    CLint r;
    // Takes a from its lowest bit and halves after each one, which spreads the division by 2^k
    // over the loop; adding n first makes an odd r even.
    for (int i = 0; i < m_k; ++i)
    {
        if (a.TestBit(static_cast<unsigned>(i)))
            r += b;
        if (r.IsOdd())
            r += m_modulus;
        r >>= 1;
    }
    // The comparison is strict, so a result equal to n stays, matching the limb path of Multiply.
    if (r > m_modulus)
        r -= m_modulus;
    return r;
}

CLint CMontgomery::PowerBits(const CLint& a, const CLint& e) const
{
    // Works from the lowest exponent bit up, with p running through a, a^2, a^4 and so on; e = 5
    // multiplies in a and a^4. An exponent of 0 returns the start value R - n.
    CLint r = m_R - m_modulus;
    CLint p(a);
    const unsigned m = e.BitLength();
    for (unsigned i = 0; i < m; ++i)
    {
        if (e.TestBit(i))
            r = Multiply(r, p);
        // The square after the last bit would not be used, so it is not computed.
        if (i + 1 == m)
            break;
        p = Multiply(p, p);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// CModInt

CModInt::CModInt() {}

CModInt::CModInt(const CLint& modulus) : m_context(modulus) {}

CModInt::CModInt(const CMontgomery& context) : m_context(context) {}

CModInt::CModInt(const CMontgomery& context, const CLint& x) : m_context(context), m_value(context.ToMontgomery(x)) {}

// The remainder of a negative x is negative or zero, so 2n is added to make it positive before the
// conversion: with n = 5, -7 gives -2 + 10 = 8, which is congruent to 3.
CModInt& CModInt::operator=(const CLint& x)
{
    const CLint& n = m_context.GetModulus();
    if (x.IsNegative())
        m_value = m_context.ToMontgomery(x % n + n + n);
    else
        m_value = m_context.ToMontgomery(x);
    return *this;
}

// Takes a number already in Montgomery form and stores it reduced to [0, n), without converting.
// Sums, negative differences and a product that came out as n are brought into range here.
void CModInt::SetMontgomery(const CLint& x)
{
    const CLint& n = m_context.GetModulus();
    if (x.IsNegative())
        m_value = (x % n + n + n) % n;
    else
        m_value = x % n;
}

void CModInt::Random()
{
    CLint r;
    r.Random(m_context.GetModulus().BitLength(), true);
    // The drawn number is taken directly as the Montgomery form, so no conversion is made. Its bit
    // length can let it exceed n, hence the remainder.
    m_value = r % m_context.GetModulus();
}

bool CModInt::operator==(const CLint& x) const
{
    // Compares the Montgomery forms as numbers, so both must be reduced. ToMontgomery ensures that
    // for an x from 0 up to, but not including, R, when n is odd.
    return m_value == m_context.ToMontgomery(x);
}

CModInt CModInt::operator-(const CLint& x) const
{
    return *this - CModInt(m_context, x);
}

CModInt CModInt::operator-() const
{
    CModInt result(*this);
    result.SetMontgomery(CLint() - m_value);
    return result;
}

CModInt& CModInt::operator*=(const CModInt& x)
{
    SetMontgomery(m_context.Multiply(m_value, x.m_value));
    return *this;
}

CModInt CModInt::Power(const CLint& e) const
{
    CModInt result(*this);
    result.PowerInPlace(e);
    return result;
}

CModInt& CModInt::PowerInPlace(const CLint& e)
{
    // Power can return n in place of 0; SetMontgomery turns that into 0.
    SetMontgomery(m_context.Power(m_value, e));
    return *this;
}

CModInt operator+(const CModInt& a, const CModInt& b)
{
    CModInt result(a);
    // The factor R is common to both terms, so Montgomery forms add directly: aR + bR = (a + b)R.
    // Both operands must belong to the same modulus; the result takes the context of a.
    result.SetMontgomery(a.m_value + b.m_value);
    return result;
}

CModInt operator+(const CModInt& a, const CLint& b)
{
    return a + CModInt(a.GetContext(), b);
}

CModInt operator+(const CLint& a, const CModInt& b)
{
    return CModInt(b.GetContext(), a) + b;
}

CModInt operator-(const CModInt& a, const CModInt& b)
{
    CModInt result(a);
    result.SetMontgomery(a.m_value - b.m_value);
    return result;
}

CModInt operator*(const CModInt& a, const CModInt& b)
{
    CModInt result(a);
    result.SetMontgomery(a.m_context.Multiply(a.m_value, b.m_value));
    return result;
}

CModInt operator*(const CLint& a, const CModInt& b)
{
    return CModInt(b.GetContext(), a) * b;
}

CModInt operator/(const CModInt& a, const CModInt& b)
{
    CModInt inverse(b);
    // Inverse expects a plain value and returns Montgomery form, so b is converted on the way in
    // but not on the way out. A b without an inverse gives 0, and so does the quotient.
    inverse.SetMontgomery(b.m_context.Inverse(b.m_context.FromMontgomery(b.m_value)));
    return a * inverse;
}

// The same steps as Inverse on limbs: u, v <= n and r, s < 2n all fit count + 1 limbs.
CLint CMontgomery::InverseLimbs(const CLint& x) const
{
    // The extra limb takes the bit that doubling r or s can push past the width of n.
    const unsigned W = m_limbs + 1;
    CLimbScratch scratch(5 * W);
    u64* u = scratch.data;
    u64* v = u + W;
    u64* r = v + W;
    u64* s = r + W;
    u64* n = s + W;
    ToLimbs(m_modulus, n, W);
    ToLimbs(m_modulus, u, W);
    ToLimbs(x, v, W);
    ToLimbs(CLint(), r, W);
    ToLimbs(CLint(1), s, W);
    unsigned c = 0;
    while (!IsZeroLimbs(v, W))
    {
        if ((u[0] & 1) == 0)
        {
            ShiftRightOne(u, W);
            ShiftLeftOne(s, W);
        }
        else if ((v[0] & 1) == 0)
        {
            ShiftRightOne(v, W);
            ShiftLeftOne(r, W);
        }
        else if (CompareLimbs(u, v, W) > 0)
        {
            SubtractLimbs(u, v, W);
            ShiftRightOne(u, W);
            AddLimbs(r, s, W);
            ShiftLeftOne(s, W);
        }
        else
        {
            SubtractLimbs(v, u, W);
            ShiftRightOne(v, W);
            AddLimbs(s, r, W);
            ShiftLeftOne(r, W);
        }
        ++c;
    }
    // u must be exactly 1: the low limb is 1 and the limbs above it are 0.
    if (u[0] != 1 || !IsZeroLimbs(u + 1, W - 1))
        return CLint();
    if (CompareLimbs(r, n, W) >= 0)
        SubtractLimbs(r, n, W);
    for (unsigned i = static_cast<unsigned>(m_k); i < c; ++i)
    {
        if (r[0] & 1)
            AddLimbs(r, n, W);
        // r stays below n: half of r, or half of r + n, is below n whenever r is.
        ShiftRightOne(r, W);
    }
    // The difference replaces the local copy of n, which is not used after this.
    SubtractLimbs(n, r, W);
    return FromLimbs(n, W);
}

namespace limbs
{
// Packs two 32-bit words into one limb, the even word low: words w0, w1, w2 become w0 + w1 * 2^32
// and w2. Missing limbs are zero, words beyond count are dropped and the sign is ignored, so
// callers check the range first.
void ToLimbs(const CLint& x, u64* out, unsigned count)
{
    for (unsigned j = 0; j < count; ++j)
        out[j] = 0;
    const unsigned words = x.WordCount();
    for (unsigned i = 0; i < words && i / 2 < count; ++i)
        out[i / 2] |= u64(x.Word(i)) << (32 * (i & 1));
}

// Goes through big-endian bytes, the form CLint can be built from: with two limbs the lowest byte
// of a[0] lands at index 15. Normalize then drops the zero words that high zero limbs leave
// behind.
CLint FromLimbs(const u64* a, unsigned count)
{
    CByteArray bytes;
    if (count == 0)
        return CLint();
    const unsigned n = 8 * count;
    bytes.Grow(n);
    bytes.count = n;
    for (unsigned j = 0; j < count; ++j)
        for (unsigned b = 0; b < 8; ++b)
            bytes.data[n - 1 - (8 * j + b)] = static_cast<unsigned char>(a[j] >> (8 * b));
    CLint x(bytes, false);
    x.Normalize();
    return x;
}
} // namespace limbs
