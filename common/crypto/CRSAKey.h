#pragma once
// An RSA key as nine big integers, 0 standing for an absent value, with key generation and the
// raw public and private operations. A plain record: copies are deep, no lock, one thread at a
// time. Compiled into lw_crypto.

#include "common/crypto/CLint.h"

class CRSAKey
{
public:
    // n = 0, e = 65537, the rest 0.
    CRSAKey();

    // m^e mod n; 0 when m > n, m < 0 or e = 0.
    CLint PublicOperation(const CLint& m) const;
    // c^d mod n, through the primes when p, q, dP, dQ and qInverse are all there. The powers'
    // time shows neither c nor the secret values, and the result is checked against c with
    // the public exponent: a mismatch gives 0 and logs "RSA private operation check failed".
    // 0 too when n = 0, d = 0, c > n or c < 0.
    CLint PrivateOperation(const CLint& c) const;
    static CLint ModExp(const CLint& base, const CLint& exponent, const CLint& modulus);

    // A new key of bits bits with e as set (0 meaning 65537). An even e, an e below 3 and sizes
    // below 24 bits (where both primes would be table primes and no modulus could pass) leave
    // n = 0 and the other values but e cleared.
    void Generate(unsigned int bits);
    // n, d and the CRT values from p, q and e, then the self-test; true when it passes.
    bool CompleteFromPrimes();

    CLint n;
    CLint e;
    CLint p; // the larger prime after generation
    CLint q;
    CLint d;
    CLint pInverse; // p^-1 mod q, kept for the key containers
    CLint qInverse; // q^-1 mod p, the CRT coefficient
    CLint dP;       // d mod (p - 1)
    CLint dQ;       // d mod (q - 1)

private:
    CLint Private(const CLint& c, bool logFailure) const;
    // Values 5 to 9 from p, q and e.
    void DeriveFromPrimes();
    bool SelfTest(unsigned int bits) const;
};
