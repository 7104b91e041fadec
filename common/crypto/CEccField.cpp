#include "common/crypto/CEccField.h"

#include "common/base/CByteArray.h"
#include "common/crypto/CMontgomery.h"

#include <type_traits>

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

// The field operations for L limbs, unrolled by the compiler for each curve size.
template <unsigned L> struct CEccFieldOps
{
    typedef u64 E[CEccField::kMaxLimbs];
    const CEccField& f;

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
            const u64 m = t[0] * f.m_n0;
            s = u128(m) * f.m_p.v[0] + t[0];
            c = static_cast<u64>(s >> 64);
            for (unsigned j = 1; j < L; ++j)
            {
                s = u128(m) * f.m_p.v[j] + t[j] + c;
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
            const u128 s = u128(t[j]) - f.m_p.v[j] - borrow;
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
            const u128 s = u128(t[j]) + (f.m_p.v[j] & mask) + c;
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
    // a^(p - 2): the inverse, 0 for 0. The exponent is public.
    void invert(const u64* a, u64* out) const
    {
        E r, base;
        copy(f.m_one.v, r);
        copy(a, base);
        const u64* e = f.m_pMinus2.v;
        bool started = false;
        for (unsigned i = 64 * L; i-- > 0;)
        {
            if (started)
                sqr(r, r);
            if ((e[i / 64] >> (i % 64)) & 1)
            {
                mul(r, base, r);
                started = true;
            }
        }
        copy(r, out);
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

    void multiply(const signed char* digits, unsigned count, const u64* x, const u64* y, u64* rx,
                  u64* ry) const
    {
        // The accumulator starts at infinity (Z = 0); the digit -1 adds (x, -y).
        E X = {}, Y = {}, Z = {}, zero = {}, ny;
        sub(zero, y, ny);
        for (unsigned i = count; i-- > 0;)
        {
            dbl(X, Y, Z);
            if (digits[i] == 1)
                addMixed(X, Y, Z, x, y);
            else if (digits[i] == -1)
                addMixed(X, Y, Z, x, ny);
        }
        E zi, zi2;
        invert(Z, zi);
        sqr(zi, zi2);
        mul(X, zi2, rx);
        mul(zi2, zi, zi2);
        mul(Y, zi2, ry);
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
template <typename F> void Dispatch(unsigned limbs, const F& run)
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
    Dispatch(m_limbs, [&](auto l) { CEccFieldOps<decltype(l)::value>{*this}.mul(x.v, m_r2.v, out.v); });
}

CLint CEccField::Decode(const SElement& x) const
{
    SElement one{}, plain{};
    one.v[0] = 1;
    Dispatch(m_limbs, [&](auto l) { CEccFieldOps<decltype(l)::value>{*this}.mul(x.v, one.v, plain.v); });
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
    signed char digits[64 * kScalarLimbs + 1];
    const unsigned count = NafDigits(limbs, kScalarLimbs, digits, sizeof(digits));
    SElement ex, ey, ox{}, oy{};
    Encode(x, ex);
    Encode(y, ey);
    Dispatch(m_limbs, [&](auto l)
             { CEccFieldOps<decltype(l)::value>{*this}.multiply(digits, count, ex.v, ey.v, ox.v, oy.v); });
    rx = Decode(ox);
    ry = Decode(oy);
}

CLint CEccField::Ladder(const CLint& k, const CLint& u, const CLint& a24, unsigned bits) const
{
    if (m_limbs == 0 || bits > 64 * kMaxLimbs)
        return CLint();
    u64 limbs[kMaxLimbs];
    ToLimbs(k, limbs, kMaxLimbs);
    SElement eu, ea, out{};
    Encode(u, eu);
    Encode(a24, ea);
    Dispatch(m_limbs,
             [&](auto l) { CEccFieldOps<decltype(l)::value>{*this}.ladder(limbs, bits, eu.v, ea.v, out.v); });
    return Decode(out);
}
