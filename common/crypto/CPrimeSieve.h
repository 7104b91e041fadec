#pragma once
// Random probable primes for RSA keys: a downward walk over odd numbers whose residues modulo
// the first 500 primes reject most composites without big-number division, then the exponent
// gcd, a base-2 Fermat test and Miller-Rabin. One search state per key generation, used by one
// thread. Compiled into lw_crypto.

#include "common/crypto/CLint.h"

// The first 500 primes, 2 to 3571, ascending.
extern const unsigned int kSmallPrimes[500];

class CPrimeSieve
{
public:
    CPrimeSieve();

    // A probable prime of exactly bits bits with its two top bits set; 0 for fewer than 2 bits.
    CLint GeneratePrime(unsigned int bits, unsigned int rounds);
    // Recomputes the residues of x; true when a table prime divides x.
    bool HasSmallFactor(const CLint& x);
    // False when x is found composite (every even number, and 1).
    bool MillerRabin(const CLint& x, unsigned int rounds);
    // One step of the walk: true when x (brought up to date) passed the tests.
    bool NextCandidate(CLint& x);
    bool IsPrime(CLint& x);
    // residue i = x mod prime i.
    void ComputeResidues(const CLint& x);
    void ClearResidues();
    // Every residue moved to that of the number 2 below.
    void StepResidues();
    // True when no residue is 0.
    bool PassesSieve();
    // gcd(x - 1, 3) = 1 and gcd(x - 1, 65537) = 1.
    bool CheckExponentGcd(const CLint& x);
    // 2^(x-1) mod x = 1.
    bool FermatBase2(const CLint& x);

    static CLint Gcd(const CLint& a, const CLint& b);
    static CLint ModExp(const CLint& base, const CLint& exponent, const CLint& modulus);
    static bool IsBelowTable(const CLint& x);
    // True when x is a table prime; otherwise x -= 2.
    static bool CheckSmallPrime(CLint& x);

    // Statistics; nothing reads them but tests.
    unsigned int sieveChecks;
    unsigned int fermatTests;
    unsigned int gcdTests;
    unsigned int millerRabinTests;
    // How far the walk has gone down since the candidate was last brought up to date.
    unsigned int pendingOffset;
    // residue i = (candidate - pendingOffset) mod prime i.
    int residues[500];
};
