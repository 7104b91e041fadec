#include "common/crypto/CEccField.h"

#include "common/base/CByteArray.h"
#include "common/crypto/CMontgomery.h"

#include <mutex>
#include <type_traits>
#include <vector>

namespace
{
typedef CEccField::Limb u64;
typedef unsigned __int128 u128;
using limbs::FromLimbs;
using limbs::ToLimbs;

// Scalars up to the largest field plus the 64 bits of blinding, with room to spare.
const unsigned kScalarLimbs = 2 * CEccField::kMaxLimbs + 2;

// Width-2 NAF of the limbs (destroyed), least significant first; returns the digit count.
unsigned NafDigits(u64* k, unsigned count, signed char* digits, unsigned capacity)
{
    unsigned n = 0;
    auto isZero = [&]()
    {
        for (unsigned j = 0; j < count; ++j)
            if (k[j])
                return false;
        return true;
    };
    while (!isZero() && n < capacity)
    {
        signed char d = 0;
        if (k[0] & 1)
        {
            if ((k[0] & 3) == 1)
            {
                d = 1;
                k[0] -= 1;
            }
            else
            {
                d = -1;
                for (unsigned j = 0; j < count && ++k[j] == 0; ++j)
                {
                }
            }
        }
        digits[n++] = d;
        for (unsigned j = 0; j + 1 < count; ++j)
            k[j] = (k[j] >> 1) | (k[j + 1] << 63);
        k[count - 1] >>= 1;
    }
    return n;
}
} // namespace

namespace
{
// The prime of P-256, 2^256 - 2^224 + 2^192 + 2^96 - 1, whose lowest limb makes the Montgomery
// factor 1.
const u64 kP256[4] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0, 0xFFFFFFFF00000001ull};
// 2^255 - 19.
const u64 kP25519[4] = {0xFFFFFFFFFFFFFFEDull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull};
// Its generator (plain numbers, least significant limb first).
const u64 kP256Gx[4] = {0xF4A13945D898C296ull, 0x77037D812DEB33A0ull, 0xF8BCE6E563A440F2ull, 0x6B17D1F2E12C4247ull};
const u64 kP256Gy[4] = {0xCBB6406837BF51F5ull, 0x2BCE33576B315ECEull, 0x8EE7EB4A7C0F9E16ull, 0x4FE342E2FE1A7F9Bull};

// The fixed-base table of P-256: for each 5-bit window j of a scalar of up to kBaseBits bits,
// the affine points e * 32^j * G for e = 1..16 (x then y, this engine's form); the windows' digits
// are signed, -16..16, so a negative one adds the point with -y. Built once.
const unsigned kBaseBits = 320; // the order's 256 bits and the 64 bits of blinding
const unsigned kBaseWindows = kBaseBits / 5 + 1;
const unsigned kBaseEntries = 16;
std::once_flag g_baseOnce;
std::vector<u64> g_baseTable;

// All ones when a == b, else 0, without a branch.
inline u64 EqualMask(u64 a, u64 b)
{
    const u64 x = a ^ b;
    return 0 - (((x | (0 - x)) >> 63) ^ 1);
}
} // namespace

// The field operations for L limbs, unrolled by the compiler for each curve size. Special 1 is
// P-256 with its prime built in, so the compiler drops the products by its zero and all-ones
// limbs.
template <unsigned L, unsigned Special> struct CEccFieldOps
{
    typedef u64 E[CEccField::kMaxLimbs];
    const CEccField& f;

    u64 prime(unsigned j) const { return Special == 1 ? kP256[j] : f.m_p.v[j]; }
    u64 factor(u64 t0) const { return Special == 1 ? t0 : t0 * f.m_n0; }

    // out = a*b/2^(64L) mod p, CIOS; out may be a or b.
    void mul(const u64* a, const u64* b, u64* out) const
    {
        u64 t[L + 2] = {};
        for (unsigned i = 0; i < L; ++i)
        {
            u64 c = 0;
            for (unsigned j = 0; j < L; ++j)
            {
                const u128 s = u128(a[j]) * b[i] + t[j] + c;
                t[j] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            u128 s = u128(t[L]) + c;
            t[L] = static_cast<u64>(s);
            t[L + 1] = static_cast<u64>(s >> 64);
            const u64 m = factor(t[0]);
            s = u128(m) * prime(0) + t[0];
            c = static_cast<u64>(s >> 64);
            for (unsigned j = 1; j < L; ++j)
            {
                s = u128(m) * prime(j) + t[j] + c;
                t[j - 1] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            s = u128(t[L]) + c;
            t[L - 1] = static_cast<u64>(s);
            t[L] = t[L + 1] + static_cast<u64>(s >> 64);
        }
        reduceOnce(t, t[L], out);
    }
    void sqr(const u64* a, u64* out) const { mul(a, a, out); }

    // out = t - p when t (with the extra top limb) >= p, chosen by mask.
    void reduceOnce(const u64* t, u64 top, u64* out) const
    {
        u64 d[L];
        u64 borrow = 0;
        for (unsigned j = 0; j < L; ++j)
        {
            const u128 s = u128(t[j]) - prime(j) - borrow;
            d[j] = static_cast<u64>(s);
            borrow = static_cast<u64>(s >> 64) & 1;
        }
        // Keep t when it was below p: the subtraction borrowed past the top limb.
        const u64 keep = 0 - (borrow & (top == 0 ? 1 : 0));
        for (unsigned j = 0; j < L; ++j)
            out[j] = (t[j] & keep) | (d[j] & ~keep);
    }
    void add(const u64* a, const u64* b, u64* out) const
    {
        u64 t[L];
        u64 c = 0;
        for (unsigned j = 0; j < L; ++j)
        {
            const u128 s = u128(a[j]) + b[j] + c;
            t[j] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
        reduceOnce(t, c, out);
    }
    void sub(const u64* a, const u64* b, u64* out) const
    {
        u64 borrow = 0;
        u64 t[L];
        for (unsigned j = 0; j < L; ++j)
        {
            const u128 s = u128(a[j]) - b[j] - borrow;
            t[j] = static_cast<u64>(s);
            borrow = static_cast<u64>(s >> 64) & 1;
        }
        const u64 mask = 0 - borrow;
        u64 c = 0;
        for (unsigned j = 0; j < L; ++j)
        {
            const u128 s = u128(t[j]) + (prime(j) & mask) + c;
            out[j] = static_cast<u64>(s);
            c = static_cast<u64>(s >> 64);
        }
    }
    static bool isZero(const u64* a)
    {
        u64 acc = 0;
        for (unsigned j = 0; j < L; ++j)
            acc |= a[j];
        return acc == 0;
    }
    static bool equal(const u64* a, const u64* b)
    {
        u64 acc = 0;
        for (unsigned j = 0; j < L; ++j)
            acc |= a[j] ^ b[j];
        return acc == 0;
    }
    static void copy(const u64* a, u64* out)
    {
        for (unsigned j = 0; j < L; ++j)
            out[j] = a[j];
    }
    static void cswap(u64 mask, u64* a, u64* b)
    {
        for (unsigned j = 0; j < L; ++j)
        {
            const u64 t = (a[j] ^ b[j]) & mask;
            a[j] ^= t;
            b[j] ^= t;
        }
    }
    // a^(p - 2): the inverse, 0 for 0. The exponent is public: fixed windows of 4 bits, a
    // product skipped for a zero window; P-256's prime by a chain of its own.
    void invert(const u64* a, u64* out) const
    {
        if (Special == 1 && f.m_dedicated)
        {
            invertP256(a, out);
            return;
        }
        E table[16], r;
        copy(f.m_one.v, table[0]);
        copy(a, table[1]);
        for (unsigned i = 2; i < 16; ++i)
            mul(table[i - 1], a, table[i]);
        const u64* e = f.m_pMinus2.v;
        copy(f.m_one.v, r);
        bool started = false;
        for (unsigned w = 16 * L; w-- > 0;)
        {
            const unsigned d = static_cast<unsigned>((e[w / 16] >> (4 * (w % 16))) & 15);
            if (started)
                for (unsigned i = 0; i < 4; ++i)
                    sqr(r, r);
            if (d)
            {
                mul(r, table[d], r);
                started = true;
            }
        }
        copy(r, out);
    }
    void sqrTimes(u64* a, unsigned times) const
    {
        for (unsigned i = 0; i < times; ++i)
            sqr(a, a);
    }
    // p - 2 = FFFFFFFF 00000001 00000000 00000000 00000000 FFFFFFFF FFFFFFFF FFFFFFFD: runs of
    // ones from x^(2^k - 1), then the words in turn.
    void invertP256(const u64* x, u64* out) const
    {
        E x2, x4, x6, x8, x14, x16, x30, x32, t;
        sqr(x, x2);
        mul(x2, x, x2);
        copy(x2, x4);
        sqrTimes(x4, 2);
        mul(x4, x2, x4);
        copy(x4, x6);
        sqrTimes(x6, 2);
        mul(x6, x2, x6);
        copy(x4, x8);
        sqrTimes(x8, 4);
        mul(x8, x4, x8);
        copy(x8, x14);
        sqrTimes(x14, 6);
        mul(x14, x6, x14);
        copy(x8, x16);
        sqrTimes(x16, 8);
        mul(x16, x8, x16);
        copy(x16, x30);
        sqrTimes(x30, 14);
        mul(x30, x14, x30);
        copy(x30, x32);
        sqrTimes(x32, 2);
        mul(x32, x2, x32);
        copy(x32, t);
        sqrTimes(t, 32);
        mul(t, x, t);
        sqrTimes(t, 96);
        sqrTimes(t, 32);
        mul(t, x32, t);
        sqrTimes(t, 32);
        mul(t, x32, t);
        sqrTimes(t, 32);
        sqrTimes(x30, 2);
        mul(x30, x, x30);
        mul(t, x30, out);
    }

    // The doubling of (X, Y, Z) in place: S = 4XY^2, M = 3(X - Z^2)(X + Z^2) or 3X^2 + aZ^4,
    // X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4, Z3 = 2YZ.
    void dbl(u64* X, u64* Y, u64* Z) const
    {
        E zz, yy, s, m, t;
        sqr(Z, zz);
        sqr(Y, yy);
        mul(X, yy, s);
        add(s, s, s);
        add(s, s, s);
        if (f.m_aIsMinusThree)
        {
            sub(X, zz, m);
            add(X, zz, t);
            mul(m, t, m);
            add(m, m, t);
            add(m, t, m);
        }
        else
        {
            sqr(X, m);
            add(m, m, t);
            add(m, t, m);
            sqr(zz, t);
            mul(t, f.m_a.v, t);
            add(m, t, m);
        }
        mul(Y, Z, Z);
        add(Z, Z, Z);
        sqr(m, t);
        sub(t, s, t);
        sub(t, s, X);
        sub(s, X, s);
        mul(m, s, s);
        sqr(yy, yy);
        add(yy, yy, yy);
        add(yy, yy, yy);
        add(yy, yy, yy);
        sub(s, yy, Y);
    }

    // (X, Y, Z) += (x, y, 1).
    void addMixed(u64* X, u64* Y, u64* Z, const u64* x, const u64* y) const
    {
        if (isZero(Z))
        {
            copy(x, X);
            copy(y, Y);
            copy(f.m_one.v, Z);
            return;
        }
        E zz, u2, s2, h, r, hh, hhh, v;
        sqr(Z, zz);
        mul(x, zz, u2);
        mul(Z, zz, s2);
        mul(y, s2, s2);
        sub(u2, X, h);
        sub(s2, Y, r);
        if (isZero(h))
        {
            if (isZero(r))
                dbl(X, Y, Z);
            else
            {
                copy(f.m_one.v, X);
                copy(f.m_one.v, Y);
                for (unsigned j = 0; j < L; ++j)
                    Z[j] = 0;
            }
            return;
        }
        sqr(h, hh);
        mul(h, hh, hhh);
        mul(X, hh, v);
        sqr(r, X);
        sub(X, hhh, X);
        sub(X, v, X);
        sub(X, v, X);
        sub(v, X, v);
        mul(r, v, v);
        mul(Y, hhh, hhh);
        sub(v, hhh, Y);
        mul(Z, h, Z);
    }

    // (X, Y, Z) += d (x, y) for a digit d of 1, 0 or -1; ny is -y.
    void addDigit(u64* X, u64* Y, u64* Z, signed char d, const u64* x, const u64* y, const u64* ny) const
    {
        if (d == 1)
            addMixed(X, Y, Z, x, y);
        else if (d == -1)
            addMixed(X, Y, Z, x, ny);
    }

    void multiply(const signed char* digits, unsigned count, const u64* x, const u64* y, u64* rx,
                  u64* ry) const
    {
        // The accumulator starts at infinity (Z = 0); the digit -1 adds (x, -y).
        E X = {}, Y = {}, Z = {}, zero = {}, ny;
        sub(zero, y, ny);
        for (unsigned i = count; i-- > 0;)
        {
            dbl(X, Y, Z);
            addDigit(X, Y, Z, digits[i], x, y, ny);
        }
        toAffine(X, Y, Z, rx, ry);
    }

    // d1 times (x1, y1) plus d2 times (x2, y2) in one pass of doublings, both digit strings
    // count long; steps follow the digits, so for public scalars only.
    void multiplyTwo(const signed char* d1, const u64* x1, const u64* y1, const signed char* d2, const u64* x2,
                     const u64* y2, unsigned count, u64* rx, u64* ry) const
    {
        E X = {}, Y = {}, Z = {}, zero = {}, ny1, ny2;
        sub(zero, y1, ny1);
        sub(zero, y2, ny2);
        for (unsigned i = count; i-- > 0;)
        {
            dbl(X, Y, Z);
            addDigit(X, Y, Z, d1[i], x1, y1, ny1);
            addDigit(X, Y, Z, d2[i], x2, y2, ny2);
        }
        toAffine(X, Y, Z, rx, ry);
    }

    void toAffine(const u64* X, const u64* Y, const u64* Z, u64* x, u64* y) const
    {
        E zi, zi2;
        invert(Z, zi);
        sqr(zi, zi2);
        mul(X, zi2, x);
        mul(zi2, zi, zi2);
        mul(Y, zi2, y);
    }

    // The fixed-base table (see g_baseTable) for the affine point (gx, gy).
    void buildBase(const u64* gx, const u64* gy, std::vector<u64>& table) const
    {
        table.assign(size_t(kBaseWindows) * kBaseEntries * 2 * L, 0);
        E bx, by, X, Y, Z;
        copy(gx, bx);
        copy(gy, by);
        for (unsigned j = 0; j < kBaseWindows; ++j)
        {
            copy(bx, X);
            copy(by, Y);
            copy(f.m_one.v, Z);
            for (unsigned e = 1; e <= kBaseEntries; ++e)
            {
                u64* at = &table[(size_t(j) * kBaseEntries + e - 1) * 2 * L];
                toAffine(X, Y, Z, at, at + L);
                addMixed(X, Y, Z, bx, by);
            }
            // 32 times this window's base: the sixteenth entry doubled.
            const u64* last = &table[(size_t(j) * kBaseEntries + kBaseEntries - 1) * 2 * L];
            copy(last, X);
            copy(last + L, Y);
            copy(f.m_one.v, Z);
            dbl(X, Y, Z);
            toAffine(X, Y, Z, bx, by);
        }
    }

    // The signed digit of window j: bits 5j - 1 .. 5j + 4 of k read as in Booth's recoding, a
    // magnitude 0..16 and a sign, computed without a branch.
    static void baseDigit(const u64* k, unsigned j, u64& magnitude, u64& negative)
    {
        u64 w = 0;
        for (unsigned b = 0; b < 6; ++b)
        {
            const int bit = int(5 * j) - 1 + int(b);
            if (bit >= 0 && unsigned(bit) < 64 * kScalarLimbs)
                w |= ((k[unsigned(bit) / 64] >> (unsigned(bit) % 64)) & 1) << b;
        }
        negative = w >> 5;
        const u64 flip = 0 - negative;
        const u64 d = ((63 - w) & flip) | (w & ~flip);
        magnitude = (d >> 1) + (d & 1);
    }

    // k (kScalarLimbs limbs, below 2^kBaseBits) times the table's point: one addition per
    // window of a table entry read by a full scan, its y negated by mask for a negative digit,
    // the sum kept unchanged for a zero digit by a mask, so the steps do not follow the
    // scalar's digits.
    void multiplyBase(const u64* k, const u64* table, u64* rx, u64* ry) const
    {
        E X = {}, Y = {}, Z = {}, zero = {};
        for (unsigned j = 0; j < kBaseWindows; ++j)
        {
            u64 d, negative;
            baseDigit(k, j, d, negative);
            E sx = {}, sy = {}, ny;
            for (unsigned e = 1; e <= kBaseEntries; ++e)
            {
                const u64 m = EqualMask(d, e);
                const u64* at = &table[(size_t(j) * kBaseEntries + e - 1) * 2 * L];
                for (unsigned i = 0; i < L; ++i)
                {
                    sx[i] |= at[i] & m;
                    sy[i] |= at[L + i] & m;
                }
            }
            sub(zero, sy, ny);
            const u64 flip = 0 - negative;
            for (unsigned i = 0; i < L; ++i)
                sy[i] = (ny[i] & flip) | (sy[i] & ~flip);
            E nx, nY, nz;
            copy(X, nx);
            copy(Y, nY);
            copy(Z, nz);
            addMixed(nx, nY, nz, sx, sy);
            const u64 keep = EqualMask(d, 0);
            for (unsigned i = 0; i < L; ++i)
            {
                X[i] = (X[i] & keep) | (nx[i] & ~keep);
                Y[i] = (Y[i] & keep) | (nY[i] & ~keep);
                Z[i] = (Z[i] & keep) | (nz[i] & ~keep);
            }
        }
        toAffine(X, Y, Z, rx, ry);
    }

    void ladder(const u64* k, unsigned bits, const u64* u, const u64* a24, u64* out) const
    {
        E x1, x2 = {}, z2 = {}, x3, z3, A, AA, B, BB, E_, C, D, DA, CB;
        copy(u, x1);
        copy(f.m_one.v, x2);
        copy(u, x3);
        copy(f.m_one.v, z3);
        u64 swap = 0;
        for (unsigned t = bits; t-- > 0;)
        {
            const u64 kt = (k[t / 64] >> (t % 64)) & 1;
            swap ^= kt;
            cswap(0 - swap, x2, x3);
            cswap(0 - swap, z2, z3);
            swap = kt;
            add(x2, z2, A);
            sqr(A, AA);
            sub(x2, z2, B);
            sqr(B, BB);
            sub(AA, BB, E_);
            add(x3, z3, C);
            sub(x3, z3, D);
            mul(D, A, DA);
            mul(C, B, CB);
            add(DA, CB, x3);
            sqr(x3, x3);
            sub(DA, CB, z3);
            sqr(z3, z3);
            mul(x1, z3, z3);
            mul(AA, BB, x2);
            mul(a24, E_, z2);
            add(AA, z2, z2);
            mul(E_, z2, z2);
        }
        cswap(0 - swap, x2, x3);
        cswap(0 - swap, z2, z3);
        invert(z2, z2);
        mul(x2, z2, out);
    }
};

namespace
{
// Runs run(std::integral_constant<unsigned, code>) with code = limbs + 16 * special.
template <typename F> void Dispatch(unsigned limbs, bool p256, const F& run)
{
    switch (limbs)
    {
    case 2:
        run(std::integral_constant<unsigned, 2>());
        break;
    case 3:
        run(std::integral_constant<unsigned, 3>());
        break;
    case 4:
        if (p256)
            run(std::integral_constant<unsigned, 4 + 16>());
        else
            run(std::integral_constant<unsigned, 4>());
        break;
    case 5:
        run(std::integral_constant<unsigned, 5>());
        break;
    case 6:
        run(std::integral_constant<unsigned, 6>());
        break;
    case 7:
        run(std::integral_constant<unsigned, 7>());
        break;
    case 8:
        run(std::integral_constant<unsigned, 8>());
        break;
    case 9:
        run(std::integral_constant<unsigned, 9>());
        break;
    default:
        break;
    }
}

template <typename C> using OpsFor = CEccFieldOps<C::value % 16, C::value / 16>;
} // namespace

bool CEccField::Setup(const CLint& p, const CLint& a, bool aIsMinusThree)
{
    m_limbs = 0;
    const unsigned limbs = (p.BitLength() + 63) / 64;
    if (!p.IsOdd() || p.IsNegative() || limbs < 2 || limbs > kMaxLimbs)
        return false;
    ToLimbs(p, m_p.v, kMaxLimbs);
    // -p^-1 mod 2^64 by Newton's iteration.
    u64 inv = 1;
    for (int i = 0; i < 7; ++i)
        inv *= 2 - m_p.v[0] * inv;
    m_n0 = 0 - inv;
    const CLint R = CLint::PowerOfTwo(64 * limbs) % p;
    ToLimbs(R, m_one.v, kMaxLimbs);
    ToLimbs((R * R) % p, m_r2.v, kMaxLimbs);
    ToLimbs(p - CLint(2), m_pMinus2.v, kMaxLimbs);
    m_aIsMinusThree = aIsMinusThree;
    m_prime = p;
    m_limbs = limbs;
    m_isP256 = limbs == 4;
    m_is25519 = limbs == 4;
    for (unsigned j = 0; j < 4 && (m_isP256 || m_is25519); ++j)
    {
        m_isP256 = m_isP256 && m_p.v[j] == kP256[j];
        m_is25519 = m_is25519 && m_p.v[j] == kP25519[j];
    }
    Encode(a, m_a);
    return true;
}

void CEccField::Encode(const CLint& plain, SElement& out) const
{
    CLint reduced = plain;
    if (reduced.IsNegative() || reduced >= m_prime)
    {
        reduced %= m_prime;
        if (reduced.IsNegative())
            reduced += m_prime;
    }
    SElement x{};
    ToLimbs(reduced, x.v, kMaxLimbs);
    out = SElement{};
    Dispatch(m_limbs, m_isP256, [&](auto l) { OpsFor<decltype(l)>{*this}.mul(x.v, m_r2.v, out.v); });
}

CLint CEccField::Decode(const SElement& x) const
{
    SElement one{}, plain{};
    one.v[0] = 1;
    Dispatch(m_limbs, m_isP256, [&](auto l) { OpsFor<decltype(l)>{*this}.mul(x.v, one.v, plain.v); });
    return FromLimbs(plain.v, m_limbs);
}

void CEccField::MultiplyWeierstrass(const CLint& k, const CLint& x, const CLint& y, CLint& rx,
                                    CLint& ry) const
{
    rx = CLint();
    ry = CLint();
    if (m_limbs == 0 || k.IsNegative() || k.BitLength() > 64 * kScalarLimbs - 1)
        return;
    u64 limbs[kScalarLimbs];
    ToLimbs(k, limbs, kScalarLimbs);
    if (m_isP256 && m_dedicated && m_aIsMinusThree && k.BitLength() <= kBaseBits && IsP256Generator(x, y))
    {
        CEccFieldOps<4, 1> ops{*this};
        std::call_once(g_baseOnce,
                       [&]()
                       {
                           SElement gx, gy;
                           Encode(x, gx);
                           Encode(y, gy);
                           ops.buildBase(gx.v, gy.v, g_baseTable);
                       });
        SElement ox{}, oy{};
        ops.multiplyBase(limbs, g_baseTable.data(), ox.v, oy.v);
        rx = Decode(ox);
        ry = Decode(oy);
        return;
    }
    signed char digits[64 * kScalarLimbs + 1];
    const unsigned count = NafDigits(limbs, kScalarLimbs, digits, sizeof(digits));
    SElement ex, ey, ox{}, oy{};
    Encode(x, ex);
    Encode(y, ey);
    Dispatch(m_limbs, m_isP256, [&](auto l)
             { OpsFor<decltype(l)>{*this}.multiply(digits, count, ex.v, ey.v, ox.v, oy.v); });
    rx = Decode(ox);
    ry = Decode(oy);
}

void CEccField::MultiplyTwoWeierstrass(const CLint& k1, const CLint& x1, const CLint& y1, const CLint& k2,
                                       const CLint& x2, const CLint& y2, CLint& rx, CLint& ry) const
{
    rx = CLint();
    ry = CLint();
    if (m_limbs == 0 || k1.IsNegative() || k2.IsNegative() || k1.BitLength() > 64 * kScalarLimbs - 1 ||
        k2.BitLength() > 64 * kScalarLimbs - 1)
        return;
    u64 limbs[kScalarLimbs];
    signed char d1[64 * kScalarLimbs + 1] = {}, d2[64 * kScalarLimbs + 1] = {};
    ToLimbs(k1, limbs, kScalarLimbs);
    const unsigned n1 = NafDigits(limbs, kScalarLimbs, d1, sizeof(d1));
    ToLimbs(k2, limbs, kScalarLimbs);
    const unsigned n2 = NafDigits(limbs, kScalarLimbs, d2, sizeof(d2));
    SElement ex1, ey1, ex2, ey2, ox{}, oy{};
    Encode(x1, ex1);
    Encode(y1, ey1);
    Encode(x2, ex2);
    Encode(y2, ey2);
    const unsigned count = n1 > n2 ? n1 : n2;
    Dispatch(m_limbs, m_isP256,
             [&](auto l)
             { OpsFor<decltype(l)>{*this}.multiplyTwo(d1, ex1.v, ey1.v, d2, ex2.v, ey2.v, count, ox.v, oy.v); });
    rx = Decode(ox);
    ry = Decode(oy);
}

CLint CEccField::Inverse(const CLint& x) const
{
    if (m_limbs == 0)
        return CLint();
    SElement ex, out{};
    Encode(x, ex);
    Dispatch(m_limbs, m_isP256, [&](auto l) { OpsFor<decltype(l)>{*this}.invert(ex.v, out.v); });
    return Decode(out);
}

bool CEccField::IsP256Generator(const CLint& x, const CLint& y)
{
    if (x.BitLength() > 256 || y.BitLength() > 256 || x.IsNegative() || y.IsNegative())
        return false;
    u64 lx[4], ly[4];
    ToLimbs(x, lx, 4);
    ToLimbs(y, ly, 4);
    for (unsigned j = 0; j < 4; ++j)
        if (lx[j] != kP256Gx[j] || ly[j] != kP256Gy[j])
            return false;
    return true;
}

namespace
{
// The field of 2^255 - 19 in five limbs of 51 bits (radix 2^51): a product's columns fit 128 bits
// with room, the wrap past 2^255 is a multiplication by 19, so no Montgomery step is needed.
// Limbs stay below 2^54 between operations; only the ladder's fixed sequence runs on them.
namespace f25519
{
typedef u64 Fe[5];
const u64 kMask = (u64(1) << 51) - 1;

inline void Carry(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4, u64* h)
{
    r1 += static_cast<u64>(r0 >> 51);
    r2 += static_cast<u64>(r1 >> 51);
    r3 += static_cast<u64>(r2 >> 51);
    r4 += static_cast<u64>(r3 >> 51);
    const u64 top = static_cast<u64>(r4 >> 51);
    u64 h0 = (static_cast<u64>(r0) & kMask) + top * 19;
    h[1] = (static_cast<u64>(r1) & kMask) + (h0 >> 51);
    h[0] = h0 & kMask;
    h[2] = static_cast<u64>(r2) & kMask;
    h[3] = static_cast<u64>(r3) & kMask;
    h[4] = static_cast<u64>(r4) & kMask;
}

inline __attribute__((always_inline)) void Mul(const u64* f, const u64* g, u64* h)
{
    const u64 g1 = 19 * g[1], g2 = 19 * g[2], g3 = 19 * g[3], g4 = 19 * g[4];
    const u128 r0 = u128(f[0]) * g[0] + u128(f[1]) * g4 + u128(f[2]) * g3 + u128(f[3]) * g2 + u128(f[4]) * g1;
    const u128 r1 = u128(f[0]) * g[1] + u128(f[1]) * g[0] + u128(f[2]) * g4 + u128(f[3]) * g3 + u128(f[4]) * g2;
    const u128 r2 = u128(f[0]) * g[2] + u128(f[1]) * g[1] + u128(f[2]) * g[0] + u128(f[3]) * g4 + u128(f[4]) * g3;
    const u128 r3 = u128(f[0]) * g[3] + u128(f[1]) * g[2] + u128(f[2]) * g[1] + u128(f[3]) * g[0] + u128(f[4]) * g4;
    const u128 r4 = u128(f[0]) * g[4] + u128(f[1]) * g[3] + u128(f[2]) * g[2] + u128(f[3]) * g[1] + u128(f[4]) * g[0];
    Carry(r0, r1, r2, r3, r4, h);
}

inline __attribute__((always_inline)) void Sqr(const u64* f, u64* h)
{
    const u64 d0 = 2 * f[0], d1 = 2 * f[1], d2 = 2 * f[2], f3_19 = 19 * f[3], f4_19 = 19 * f[4];
    const u128 r0 = u128(f[0]) * f[0] + u128(d1) * f4_19 + u128(d2) * f3_19;
    const u128 r1 = u128(d0) * f[1] + u128(d2) * f4_19 + u128(f[3]) * f3_19;
    const u128 r2 = u128(d0) * f[2] + u128(f[1]) * f[1] + u128(2 * f[3]) * f4_19;
    const u128 r3 = u128(d0) * f[3] + u128(d1) * f[2] + u128(f[4]) * f4_19;
    const u128 r4 = u128(d0) * f[4] + u128(d1) * f[3] + u128(f[2]) * f[2];
    Carry(r0, r1, r2, r3, r4, h);
}

inline void Sqr(const u64* f, u64* h, unsigned times)
{
    Sqr(f, h);
    for (unsigned i = 1; i < times; ++i)
        Sqr(h, h);
}

inline void MulSmall(const u64* f, u64 c, u64* h)
{
    Carry(u128(f[0]) * c, u128(f[1]) * c, u128(f[2]) * c, u128(f[3]) * c, u128(f[4]) * c, h);
}

inline void Add(const u64* f, const u64* g, u64* h)
{
    for (unsigned j = 0; j < 5; ++j)
        h[j] = f[j] + g[j];
}

// f - g + 4p, for g below 2^53 in every limb.
inline void Sub(const u64* f, const u64* g, u64* h)
{
    h[0] = f[0] + ((u64(1) << 53) - 76) - g[0];
    for (unsigned j = 1; j < 5; ++j)
        h[j] = f[j] + ((u64(1) << 53) - 4) - g[j];
}

inline void Swap(u64 mask, u64* a, u64* b)
{
    for (unsigned j = 0; j < 5; ++j)
    {
        const u64 t = (a[j] ^ b[j]) & mask;
        a[j] ^= t;
        b[j] ^= t;
    }
}

// z^(p - 2), 254 squarings and 11 products; 0 for 0.
void Invert(const u64* z, u64* out)
{
    Fe z2, z9, z11, z5, z10, z20, z40, z50, z100, t;
    Sqr(z, z2);
    Sqr(z2, t, 2);
    Mul(t, z, z9);
    Mul(z9, z2, z11);
    Sqr(z11, t);
    Mul(t, z9, z5); // z^(2^5 - 1)
    Sqr(z5, t, 5);
    Mul(t, z5, z10); // z^(2^10 - 1)
    Sqr(z10, t, 10);
    Mul(t, z10, z20);
    Sqr(z20, t, 20);
    Mul(t, z20, z40);
    Sqr(z40, t, 10);
    Mul(t, z10, z50);
    Sqr(z50, t, 50);
    Mul(t, z50, z100);
    Sqr(z100, t, 100);
    Mul(t, z100, t); // z^(2^200 - 1)
    Sqr(t, t, 50);
    Mul(t, z50, t); // z^(2^250 - 1)
    Sqr(t, t, 5);
    Mul(t, z11, out); // z^(2^255 - 21)
}

void FromLimbs64(const u64* a, u64* h)
{
    h[0] = a[0] & kMask;
    h[1] = ((a[0] >> 51) | (a[1] << 13)) & kMask;
    h[2] = ((a[1] >> 38) | (a[2] << 26)) & kMask;
    h[3] = ((a[2] >> 25) | (a[3] << 39)) & kMask;
    h[4] = (a[3] >> 12) & kMask;
}

// The value in [0, p) as four 64-bit limbs.
void ToLimbs64(const u64* f, u64* a)
{
    Fe h;
    Carry(f[0], f[1], f[2], f[3], f[4], h);
    Carry(h[0], h[1], h[2], h[3], h[4], h);
    // h < 2^255 + small: subtract p when h + 19 reaches 2^255.
    u64 q = (h[0] + 19) >> 51;
    q = (h[1] + q) >> 51;
    q = (h[2] + q) >> 51;
    q = (h[3] + q) >> 51;
    q = (h[4] + q) >> 51;
    h[0] += 19 * q;
    h[1] += h[0] >> 51;
    h[0] &= kMask;
    h[2] += h[1] >> 51;
    h[1] &= kMask;
    h[3] += h[2] >> 51;
    h[2] &= kMask;
    h[4] += h[3] >> 51;
    h[3] &= kMask;
    h[4] &= kMask;
    a[0] = h[0] | (h[1] << 51);
    a[1] = (h[1] >> 13) | (h[2] << 38);
    a[2] = (h[2] >> 26) | (h[3] << 25);
    a[3] = (h[3] >> 39) | (h[4] << 12);
}

// The same steps as the generic ladder, on this field: k over `bits` bits (at most 256), u below
// p as four limbs, the u-coordinate out as four limbs.
void Ladder(const u64* k, unsigned bits, const u64* u, u64 a24, u64* out)
{
    Fe x1, x2 = {1, 0, 0, 0, 0}, z2 = {}, x3, z3 = {1, 0, 0, 0, 0}, A, AA, B, BB, E, C, D, DA, CB;
    FromLimbs64(u, x1);
    for (unsigned j = 0; j < 5; ++j)
        x3[j] = x1[j];
    u64 swap = 0;
    for (unsigned t = bits; t-- > 0;)
    {
        const u64 kt = (k[t / 64] >> (t % 64)) & 1;
        swap ^= kt;
        Swap(0 - swap, x2, x3);
        Swap(0 - swap, z2, z3);
        swap = kt;
        Add(x2, z2, A);
        Sqr(A, AA);
        Sub(x2, z2, B);
        Sqr(B, BB);
        Sub(AA, BB, E);
        Add(x3, z3, C);
        Sub(x3, z3, D);
        Mul(D, A, DA);
        Mul(C, B, CB);
        Add(DA, CB, x3);
        Sqr(x3, x3);
        Sub(DA, CB, z3);
        Sqr(z3, z3);
        Mul(x1, z3, z3);
        Mul(AA, BB, x2);
        MulSmall(E, a24, z2);
        Add(AA, z2, z2);
        Mul(E, z2, z2);
    }
    Swap(0 - swap, x2, x3);
    Swap(0 - swap, z2, z3);
    Invert(z2, z2);
    Mul(x2, z2, x2);
    ToLimbs64(x2, out);
}
} // namespace f25519

} // namespace

CLint CEccField::Ladder(const CLint& k, const CLint& u, const CLint& a24, unsigned bits) const
{
    if (m_limbs == 0 || bits > 64 * kMaxLimbs)
        return CLint();
    u64 limbs[kMaxLimbs];
    ToLimbs(k, limbs, kMaxLimbs);
    if (m_is25519 && m_dedicated && bits <= 256 && !a24.IsNegative() && a24.BitLength() <= 20)
    {
        CLint reduced = u;
        if (reduced.IsNegative() || reduced >= m_prime)
        {
            reduced %= m_prime;
            if (reduced.IsNegative())
                reduced += m_prime;
        }
        u64 lu[4], out[4];
        ToLimbs(reduced, lu, 4);
        u64 small = 0;
        ToLimbs(a24, &small, 1);
        f25519::Ladder(limbs, bits, lu, small, out);
        return FromLimbs(out, 4);
    }
    SElement eu, ea, out{};
    Encode(u, eu);
    Encode(a24, ea);
    Dispatch(m_limbs, m_isP256,
             [&](auto l) { OpsFor<decltype(l)>{*this}.ladder(limbs, bits, eu.v, ea.v, out.v); });
    return Decode(out);
}
