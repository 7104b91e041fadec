#include "common/crypto/CRSAKey.h"

#include "common/base/CArray.h"
#include "common/crypto/CMontgomery.h"
#include "common/crypto/CPrimeSieve.h"

namespace
{
unsigned int Larger(unsigned int a, unsigned int b)
{
    return a > b ? a : b;
}
} // namespace

CRSAKey::CRSAKey() : e(65537) {}

CLint CRSAKey::PublicOperation(const CLint& m) const
{
    if (m > n || m.IsNegative() || e.IsZero())
        return CLint();
    const CMontgomery context(n);
    return context.FromMontgomery(context.PowerPublic(context.ToMontgomery(m), e));
}

CLint CRSAKey::PrivateOperation(const CLint& c) const
{
    return Private(c, true);
}

CLint CRSAKey::Private(const CLint& c, bool logFailure) const
{
    if (n.IsZero() || d.IsZero() || c > n || c.IsNegative())
        return CLint();
    CLint m;
    if (!p.IsZero() && !q.IsZero() && !dP.IsZero() && !dQ.IsZero() && !qInverse.IsZero())
    {
        // Each half's power runs over as many exponent bits as its prime has, so that neither
        // the exponents nor the primes' sizes beyond that show in the time.
        const CMontgomery contextP(p), contextQ(q);
        const CLint m1 = contextP.PowerSecret(c, dP, Larger(p.BitLength(), dP.BitLength()));
        const CLint m2 = contextQ.PowerSecret(c, dQ, Larger(q.BitLength(), dQ.BitLength()));
        // m1 - m2 + p*q is congruent to m1 - m2 modulo p and never negative.
        const CLint h = contextP.MultiplySecret(qInverse, m1 + p * q - m2);
        m = m2 + h * q;
    }
    else
    {
        const CMontgomery context(n);
        m = context.PowerSecret(c, d, Larger(n.BitLength(), d.BitLength()));
    }
    // A fault in either half would release a value that factors n: check it with e.
    bool good = m < n && !e.IsZero();
    if (good)
    {
        const CMontgomery context(n);
        const CLint back = context.FromMontgomery(context.PowerPublic(context.ToMontgomery(m), e));
        good = back == (c == n ? CLint() : c);
    }
    if (!good)
    {
        if (logFailure)
            LogGlobalError("RSA private operation check failed");
        return CLint();
    }
    return m;
}

CLint CRSAKey::ModExp(const CLint& base, const CLint& exponent, const CLint& modulus)
{
    return CPrimeSieve::ModExp(base, exponent, modulus);
}

void CRSAKey::Generate(unsigned int bits)
{
    if (e.IsZero())
        e = CLint(65537);
    n = p = q = d = pInverse = qInverse = dP = dQ = CLint();
    // An even exponent shares the factor 2 with every (p - 1)(q - 1), and below 24 bits both
    // primes come from the table so n always has a small factor: either would try forever.
    if (e.IsEven() || e < CLint(3) || bits < 24)
        return;
    CPrimeSieve sieve;
    for (;;)
    {
        p = sieve.GeneratePrime(bits / 2, 10);
        q = sieve.GeneratePrime(bits - p.BitLength(), 10);
        if (p < q)
        {
            const CLint t(p);
            p = q;
            q = t;
        }
        DeriveFromPrimes();
        if (SelfTest(bits) && !sieve.HasSmallFactor(n))
            return;
    }
}

bool CRSAKey::CompleteFromPrimes()
{
    if (p < q)
    {
        const CLint t(p);
        p = q;
        q = t;
    }
    DeriveFromPrimes();
    return SelfTest(n.BitLength());
}

void CRSAKey::DeriveFromPrimes()
{
    const CLint one(1);
    const CLint p1 = p - one, q1 = q - one;
    n = p * q;
    d = e.ModInverse(p1 * q1);
    pInverse = p.ModInverse(q);
    qInverse = q.ModInverse(p);
    dP = d % p1;
    dQ = d % q1;
}

bool CRSAKey::SelfTest(unsigned int bits) const
{
    if (bits < 17)
        return false;
    // bits - 8 bits: far below n, yet with most of its bytes set.
    CLint x;
    x.Random(bits - 16, false);
    x.SetBit(bits - 9, true);
    return Private(PublicOperation(x), false) == x;
}
