#pragma once
// An RSA key as nine big integers, 0 standing for an absent value, with key generation, the
// raw public and private operations and the PKCS #1 encodings over them (v1.5 blocks, OAEP,
// PSS). A plain record: copies are deep, no lock, one thread at a time. Compiled into lw_crypto.
// The encodings add no log line of their own: every failure gives the same 0, empty array or
// false.

#include "common/base/CByteArray.h"
#include "common/crypto/CLint.h"

class CHashBase;

// MGF1: hash(seed || counter) blocks, counter as 4 bytes big-endian from 0, cut to length bytes.
// The hash object is restarted for each block. False only for a hash that gives no bytes.
bool Mgf1(const CByteArray& seed, unsigned int length, CHashBase& hash, CByteArray& out);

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

    // Version 1.5 blocks work on numbers, so leading zero bytes of a message are lost. k is the
    // byte length of n.
    // 00, blockType, padding, 00, m as a k-byte number: padding 00 for type 0, FF for type 1,
    // random non-zero bytes for any other type. 0 when n = 0, m < 0 or m has over k - 11 bytes.
    CLint PadPkcs1(unsigned char blockType, const CLint& m) const;
    // The bytes below the first 00 under the block-type byte, the value itself when the
    // block-type byte is 00. Neither the type nor the padding is checked: the decryptions
    // below use stricter checks of their own.
    CLint UnpadPkcs1(const CLint& value) const;
    // Block type 2, then the public operation.
    CLint PublicEncrypt(const CLint& m) const;
    // Block type 1, then the private operation: a raw v1.5 signature.
    CLint PrivateEncrypt(const CLint& m) const;
    // The public operation; the message only from a block 00 01, at least eight FF, 00.
    CLint PublicDecrypt(const CLint& s) const;
    // The private operation; the message only from a block 00 02, at least eight non-zero
    // bytes, 00. Runs the same steps whichever check fails.
    CLint PrivateDecrypt(const CLint& c) const;

    // RSAES-OAEP with one hash for the label and MGF1. The ciphertext is always k bytes.
    CByteArray EncryptOaep(CHashBase& hash, const CByteArray& label, const CByteArray& message) const;
    // The ciphertext is read as a number. Empty on any failure; Y, the label hash and the 01 are
    // checked together, in one pass.
    CByteArray DecryptOaep(CHashBase& hash, const CByteArray& label, const CByteArray& ciphertext) const;

    // EMSA-PSS over a message hash whose length picks the hash (16 MD5, 20 SHA-1, 28 SHA-224,
    // 32 SHA-256, 36 MD5+SHA-1, 48 SHA-384, 64 SHA-512), then the private operation. A negative
    // saltLength means the hash length; the salt has no zero byte. 0 on failure.
    CLint SignPss(const CByteArray& messageHash, int saltLength) const;
    // Any salt length, found from the data; the bytes before the 01 must be zero.
    bool VerifyPss(const CByteArray& messageHash, const CLint& signature) const;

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
