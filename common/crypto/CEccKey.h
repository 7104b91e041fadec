#pragma once
// Elliptic-curve key object: the domain parameters of one of the fifteen named curves (ids
// 1202-1216) with the private scalar and the public point, and the point record on it. The key
// pair creates it with new and deletes it; it is never copied. Points refer to their key object
// without owning it. No lock; a loaded object may be read by several threads at once. Built
// into lw_pki.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CLint.h"
#include "common/crypto/CMontgomery.h"

class CAsn1AlgorithmIdentifier;
class CEccField;
class CEccKey;
class CHashFunction;

enum EccCurveKind : int
{
    EccKindNone = 0,
    EccKindWeierstrass = 1,
    EccKindMontgomery = 5
};

// A point in affine coordinates, Montgomery form of its curve's field; (0, 0) is the point at
// infinity. Montgomery-curve points carry u in X and 0 in Y.
class CEccCurvePoint
{
public:
    explicit CEccCurvePoint(const CEccKey* curve);
    CEccCurvePoint(const CEccKey* curve, const CLint& x, const CLint& y);
    CEccCurvePoint(const CEccCurvePoint& other) = default;
    CEccCurvePoint& operator=(const CEccCurvePoint& other) = default;
    ~CEccCurvePoint() = default;

    // Same curve object and equal coordinates.
    bool operator==(const CEccCurvePoint& other) const;
    bool operator!=(const CEccCurvePoint& other) const { return !(*this == other); }
    bool isInfinity() const;

    CLint getOrder() const;
    CLint getPrime() const;
    CModInt makeFieldElement(const CLint& value) const;

    // (X3, Y3) = (X1, Y1) + (X2, Y2) on a short-Weierstrass curve; other kinds leave them.
    void add(const CModInt& X1, const CModInt& Y1, const CModInt& X2, const CModInt& Y2, CModInt& X3,
             CModInt& Y3) const;
    CEccCurvePoint operator+(const CEccCurvePoint& other) const;
    // k times this point. On an unnamed curve a copy of the point.
    CEccCurvePoint scalarMultiply(const CLint& k) const;
    // The same product for a secret k: on short-Weierstrass curves k is multiplied as k + m*n
    // with a fresh random 64-bit m, so neither its length nor its digits show in the steps.
    // Only for points of order n (the generator and validated points).
    CEccCurvePoint scalarMultiplySecret(const CLint& k) const;

    const CEccKey* curve; // not owned
    CModInt X;
    CModInt Y;
};

CEccCurvePoint operator*(const CLint& k, const CEccCurvePoint& point);

class CEccKey
{
public:
    // Loads the curve of the id; test isValid.
    explicit CEccKey(int curveId);
    // Loads the named curve of an id-ecPublicKey identifier; any other algorithm leaves the
    // object empty.
    explicit CEccKey(const CAsn1AlgorithmIdentifier& identifier);
    ~CEccKey();
    CEccKey(const CEccKey&) = delete;
    CEccKey& operator=(const CEccKey&) = delete;

    // Records the id; false, parameters zero, for an id outside the table.
    bool setCurve(int id);
    // The namedCurve OID of the identifier's parameters.
    bool setCurve(const CAsn1AlgorithmIdentifier& identifier);
    // p, a, b, n and Gx non-zero, and Gy too except on Montgomery curves.
    bool isValid() const;
    // Explicit parameters, unsigned big-endian; such a curve cannot be multiplied.
    bool setParameters(const CByteArray& p, const CByteArray& a, const CByteArray& b, const CByteArray& n,
                       const CByteArray& Gx, const CByteArray& Gy);

    int getFieldBits() const;
    CLint getA() const;
    CEccCurvePoint getGenerator() const { return generator; }
    CEccCurvePoint zeroPoint() const { return CEccCurvePoint(this); }
    void setGenerator(const CEccCurvePoint& point);
    bool operator==(const CEccKey& other) const;
    bool operator!=(const CEccKey& other) const { return !(*this == other); }

    // A square root of x^3 + a*x + b; check the result, the value may have none.
    CLint computeY(const CLint& x) const;
    CEccCurvePoint makePoint(const CLint& x, const CLint& y) const;
    // The encoded point, validated: short-Weierstrass encodings of exactly 1 + 2N (04) or 1 + N
    // (02, 03) bytes, N = ceil(fieldBits / 8), on the curve and not at infinity; x25519 and
    // x448 u-coordinates of exactly 32 or 56 little-endian bytes (bit 255 of x25519 masked).
    // Anything else logs "Illegal point" and gives (0, 0).
    CEccCurvePoint setPoint(const CByteArray& bytes) const;
    // publicPoint from the bytes; false when the parameters are not loaded or the point is
    // refused.
    bool setPublicKey(const CByteArray& bytes);
    // ECDH: the x-coordinate of privateScalar times the peer's point, ceil(fieldBits / 8) bytes
    // (little-endian on x25519 and x448). Returns false on success; true, out unchanged, when
    // the point is refused or the secret is zero.
    bool computeSharedSecret(const CByteArray& peer, CByteArray& out) const;
    // One ECDSA signing attempt with the nonce; true when it must be repeated with another.
    bool signWithNonce(const CByteArray& nonce, const CByteArray& digest, CLint& r, CLint& s) const;
    // The hash of x(privateScalar * peer) as shortest big-endian bytes and the value as at least
    // 10 big-endian bytes; true when taking the digest fails.
    bool hashSharedSecret(const CEccCurvePoint& peer, CHashFunction& hash, const CLint& value,
                          CByteArray& out) const;

    // The word-level arithmetic of the named curve's field, null while none is loaded.
    const CEccField* getEngine() const { return engine; }
    // x^-1 mod n for 0 < x < n: on the word-level arithmetic of the order (its steps follow n
    // only) when the curve has one, else by Euclid.
    CLint inverseModOrder(const CLint& x) const;

    CMontgomery field;
    CString curveOID;
    CLint privateScalar;
    CEccCurvePoint publicPoint;
    bool aIsMinusThree;
    int fieldBits;
    CLint p;
    CLint n;
    CLint h;
    CLint seed;
    int curveId;
    EccCurveKind kind;
    CModInt a;
    CModInt b;
    CModInt constZero;
    CModInt constTwo;
    CModInt constThree;
    CModInt constFour;
    CModInt constEight;
    CEccCurvePoint generator;

private:
    void clearParameters();
    void setConstants();

    CEccField* engine;      // owned
    CEccField* orderEngine; // owned
};

// The id of the curve named exactly so; 0 when none.
int getCurveId(const CString& name);
// 112, 160, 192, 256, 384 or 521 for the ids 1202-1207; 0 otherwise.
int getSecpFieldBits(int curveId);
