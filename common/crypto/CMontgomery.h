#pragma once
// Arithmetic modulo one odd modulus n in Montgomery form, R = 2^k with k the bit length of n.
// CMontgomery holds n and its constants; CModInt is one residue that carries its own copy of a
// context. No lock: an object belongs to one thread at a time. Compiled into lw_crypto.
//
// Values in range go through 64-bit limbs a word at a time; negative or oversized operands,
// and the contexts of powers of two, take the bit-serial path, so every result is the same
// either way. An even modulus that is not a power of two, zero or a negative modulus gives an
// empty context in which every operation gives 0.

#include "common/crypto/CLint.h"

// 64-bit limbs, least significant first, as the word-level arithmetic here and in the
// elliptic-curve field keep their numbers.
namespace limbs
{
// The low 64 * count bits of x's magnitude.
void ToLimbs(const CLint& x, unsigned long long* out, unsigned count);
// The unsigned number of count limbs.
CLint FromLimbs(const unsigned long long* a, unsigned count);
// r[0..count) += a[0..count) * b; returns the word carried out. Uses the processor's two carry
// chains (BMI2 and ADX) where it has them, else the portable loop, with the same result.
unsigned long long AddMulRow(unsigned long long* r, const unsigned long long* a, unsigned count,
                             unsigned long long b);
unsigned long long AddMulRowPortable(unsigned long long* r, const unsigned long long* a, unsigned count,
                                     unsigned long long b);
bool HasWideCarries();
} // namespace limbs

class CMontgomery
{
public:
    CMontgomery();
    explicit CMontgomery(const CLint& modulus);

    void SetModulus(const CLint& n);

    // x*R mod n.
    CLint ToMontgomery(const CLint& x) const;
    // x*R^-1 mod n.
    CLint FromMontgomery(const CLint& t) const;
    // t*R^-1 mod n, in [0, n) for 0 <= t < n*R.
    CLint Reduce(const CLint& t) const;
    // a*b*R^-1 mod n in [0, n]: n stands for 0 when both operands are non-zero. Only the low k
    // bits of a are read.
    CLint Multiply(const CLint& a, const CLint& b) const;
    // a (Montgomery form) raised to e, in Montgomery form; e = 0 gives R - n. The time depends
    // on the bit length of e only, not on a or on e's bits.
    CLint Power(const CLint& a, const CLint& e) const;
    // The same result by plain square-and-multiply: quicker for short exponents, but its time
    // shows e, so only for public exponents.
    CLint PowerPublic(const CLint& a, const CLint& e) const;
    // x^-1*R mod n for a plain x; 0 when x has no inverse.
    CLint Inverse(const CLint& x) const;
    // a*b mod n for plain a and b.
    CLint MultiplyMod(const CLint& a, const CLint& b) const;
    // (a + b) mod n for plain a and b.
    CLint AddMod(const CLint& a, const CLint& b) const;

    // For secret operands (RSA private keys): x of any non-negative size raised to e, plain in
    // and out, the result in [0, n). Only e's bits below expBits are read, and the time depends
    // on x's word count and on expBits, not on the values.
    CLint PowerSecret(const CLint& x, const CLint& e, unsigned expBits) const;
    // a*b mod n for plain non-negative a and b of any size, in [0, n), in the same manner.
    CLint MultiplySecret(const CLint& a, const CLint& b) const;

    const CLint& GetModulus() const { return m_modulus; }
    const CLint& GetR() const { return m_R; }
    const CLint& GetRInverse() const { return m_RInverse; }
    const CLint& GetRSquared() const { return m_RSquared; }
    int GetK() const { return m_k; }
    bool IsEmpty() const { return m_modulus.IsZero(); }
    // n a power of two (1 included): conversions take the plain path.
    bool IsDegenerate() const { return !IsEmpty() && m_RSquared.IsZero(); }

private:
    bool Fast() const { return m_limbs != 0; }
    CLint ReduceBits(const CLint& t) const;
    CLint MultiplyBits(const CLint& a, const CLint& b) const;
    CLint PowerBits(const CLint& a, const CLint& e) const;
    CLint PowerLimbs(const CLint& a, const CLint& e, bool secret) const;
    CLint InverseLimbs(const CLint& x) const;

    CLint m_modulus;
    CLint m_R;
    CLint m_RInverse;
    CLint m_RSquared;
    int m_k;
    // Word-level form of an odd modulus above 1: limb count (0 otherwise), -n^-1 mod 2^64, and
    // n and R^2 mod n as limbs.
    unsigned m_limbs;
    unsigned long long m_n0;
    CArray<unsigned long long> m_n;
    CArray<unsigned long long> m_r2;
};

class CModInt
{
public:
    CModInt();
    explicit CModInt(const CLint& modulus);
    explicit CModInt(const CMontgomery& context);
    CModInt(const CMontgomery& context, const CLint& x);
    CModInt(const CModInt& other) = default;
    CModInt& operator=(const CModInt& other) = default;

    // A plain value; a negative x is first brought to (x mod n) + 2n.
    CModInt& operator=(const CLint& x);
    // x already in Montgomery form, stored reduced into [0, n).
    void SetMontgomery(const CLint& x);

    CLint toLint() const { return m_context.FromMontgomery(m_value); }
    CLint GetMontgomery() const { return m_value; }
    CLint GetModulus() const { return m_context.GetModulus(); }
    const CMontgomery& GetContext() const { return m_context; }
    // A random residue in [0, n).
    void Random();

    bool operator==(const CModInt& other) const { return m_value == other.m_value; }
    bool operator!=(const CModInt& other) const { return !(*this == other); }
    bool operator==(const CLint& x) const;
    bool operator!=(const CLint& x) const { return !(*this == x); }

    CModInt operator-(const CLint& x) const;
    CModInt operator-() const;
    CModInt& operator*=(const CModInt& x);

    CModInt Power(const CLint& e) const;
    CModInt& PowerInPlace(const CLint& e);
    CLint PowerMontgomery(const CLint& e) const { return m_context.Power(m_value, e); }

private:
    friend CModInt operator+(const CModInt& a, const CModInt& b);
    friend CModInt operator-(const CModInt& a, const CModInt& b);
    friend CModInt operator*(const CModInt& a, const CModInt& b);
    friend CModInt operator/(const CModInt& a, const CModInt& b);

    CMontgomery m_context;
    CLint m_value;
};

CModInt operator+(const CModInt& a, const CModInt& b);
CModInt operator+(const CModInt& a, const CLint& b);
CModInt operator+(const CLint& a, const CModInt& b);
CModInt operator-(const CModInt& a, const CModInt& b);
CModInt operator*(const CModInt& a, const CModInt& b);
CModInt operator*(const CLint& a, const CModInt& b);
// a times the inverse of b; 0 when b has none.
CModInt operator/(const CModInt& a, const CModInt& b);
