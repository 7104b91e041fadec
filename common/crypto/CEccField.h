#pragma once
// Word-level arithmetic of one curve's prime field and the loops that run on it inside the
// scalar multiplications: fixed-size limb arrays on the stack, so no step allocates. Values are
// kept multiplied by 2^(64 * limbs) modulo p, this engine's own form; plain numbers go in and
// come out at the edges. Set up once by its key object, read-only afterwards: any thread may
// use it. Built into lw_pki.

#include "common/crypto/CLint.h"

class CEccField
{
public:
    typedef unsigned long long Limb;
    static const unsigned kMaxLimbs = 9; // 521 bits

    // An odd prime of at most 576 bits; false (and unusable) otherwise.
    bool Setup(const CLint& p, const CLint& a, bool aIsMinusThree);

    // k times the affine point (x, y) on y^2 = x^3 + a*x + b, all plain numbers; the point at
    // infinity comes out as (0, 0). k must be non-negative.
    void MultiplyWeierstrass(const CLint& k, const CLint& x, const CLint& y, CLint& rx, CLint& ry) const;
    // k1 times (x1, y1) plus k2 times (x2, y2), both affine points on the curve, as above. Its
    // steps follow the scalars: for public ones only (a signature check).
    void MultiplyTwoWeierstrass(const CLint& k1, const CLint& x1, const CLint& y1, const CLint& k2, const CLint& x2,
                                const CLint& y2, CLint& rx, CLint& ry) const;
    // The u-coordinate of k times u on a Montgomery curve, over the low `bits` bits of k with
    // a24 = (A - 2) / 4; u = 0 gives 0.
    CLint Ladder(const CLint& k, const CLint& u, const CLint& a24, unsigned bits) const;

    // x^(p - 2) mod p: for a prime p the inverse of x (0 for a multiple of p). The steps follow
    // p only, not x.
    CLint Inverse(const CLint& x) const;

    unsigned Limbs() const { return m_limbs; }
    const CLint& Prime() const { return m_prime; }
    // Off: the field's dedicated code (2^255 - 19's ladder, P-256's inversion and generator
    // table) is left aside for the generic one, which gives the same numbers; for checking one
    // against the other.
    void SetDedicated(bool on) { m_dedicated = on; }

private:
    struct SElement
    {
        Limb v[kMaxLimbs];
    };
    template <unsigned L, unsigned Special> friend struct CEccFieldOps;

    // (x, y) is P-256's generator, whose multiples come from a table built once.
    static bool IsP256Generator(const CLint& x, const CLint& y);
    void Encode(const CLint& plain, SElement& out) const;
    CLint Decode(const SElement& x) const;

    unsigned m_limbs = 0;
    Limb m_n0 = 0;
    bool m_aIsMinusThree = false;
    bool m_isP256 = false; // the prime of P-256, whose operations have it built in
    bool m_is25519 = false; // 2^255 - 19, whose ladder has a field of its own
    bool m_dedicated = true;
    SElement m_p{};
    SElement m_pMinus2{};
    SElement m_r2{};  // 2^(128 * limbs) mod p
    SElement m_one{}; // 2^(64 * limbs) mod p
    SElement m_a{};
    CLint m_prime;
};
