#pragma once
// The private-key structures inside PKCS #8 or standing alone: RSAPrivateKey
// (CPkcs1RSA on the versioned base CPkcs1) and the ECPrivateKey of an EC key
// (CPkcs1ECC). Each owns its values; short-lived locals of the key pairs' imports
// and exports, one thread at a time. Built into lw_pki.

#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CRSAKey.h"

class CElementNode;

// A version and the items after it.
class CPkcs1 : public CAsn1Object
{
public:
    CPkcs1();
    virtual ~CPkcs1();
    // Version 0, no items.
    void Clear() override;

    unsigned char version;
    CElementNode* keyMaterial; // owned chain: the items after the version

protected:
    bool setValues() override;
    bool getValues() override;

private:
    CPkcs1(const CPkcs1&) = delete;
    CPkcs1& operator=(const CPkcs1&) = delete;
};

// RSAPrivateKey: version 0, then n, e, d, p, q, dP, dQ, qInv. A key without d is
// written as the version with n and e alone, and read back as such.
class CPkcs1RSA : public CPkcs1
{
public:
    CPkcs1RSA() {}
    // The key alone.
    CPkcs1RSA& operator=(const CPkcs1RSA& other);
    // The private values 0; n, e, version and the items stay.
    void Clear() override;

    CRSAKey key; // p^-1 mod q is not in the structure and stays as it is

protected:
    // Fails for n or e zero, or a zero value after d when d is set.
    bool setValues() override;
    // Version 0 and 2, 3 or 8 values up to the end or the first zero.
    bool getValues() override;
};

// ECPrivateKey: version 1, the optional private scalar, the curve OID in [0] and
// the public point in [1]; both tagged items are required, so the same structure
// carries a public key alone. Inside a PKCS #8, where the AlgorithmIdentifier names
// the curve, the common writers leave [0] out: made with curveInAlgorithm it may be
// missing on reading (curveOID then stays empty).
class CPkcs1ECC : public CAsn1Object
{
public:
    explicit CPkcs1ECC(bool curveInAlgorithm = false);
    virtual ~CPkcs1ECC();
    // Version 1, no keys; the curve stays.
    void Clear() override;

    int version;
    CByteArray publicKey;  // the encoded point: the BIT STRING's octets after the unused-bits octet
    CByteArray privateKey; // the scalar's octets; empty for a public key
    CString curveOID;      // dotted

protected:
    bool setValues() override;
    // True for version 1 with a public key.
    bool getValues() override;

private:
    bool m_curveInAlgorithm;
};
