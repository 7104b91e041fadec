#pragma once
// Arithmetic on short-Weierstrass points: affine addition, Jacobian doubling and addition, the
// width-2 NAF and the multiplication routines. A value; refers to its key object without owning
// it. Built into lw_pki.

#include "common/crypto/CEccKey.h"

class CEccPoint
{
public:
    explicit CEccPoint(const CEccCurvePoint& point);
    CEccPoint(const CEccPoint& other) = default;
    CEccPoint& operator=(const CEccPoint& other) = default;

    // (0, 0) is the point at infinity on either side and as the result.
    void addAffine(const CModInt& x1, const CModInt& y1, const CModInt& x2, const CModInt& y2, CModInt& x3,
                   CModInt& y3) const;
    // (X, Y, Z) stands for (X/Z^2, Y/Z^3); Z = 0 for the point at infinity.
    void doubleJacobian(const CModInt& X, const CModInt& Y, const CModInt& Z, CModInt& X3, CModInt& Y3,
                        CModInt& Z3) const;
    // The second operand is affine (Z2 = 1) whenever aIsMinusThree is set.
    void addJacobian(const CModInt& X1, const CModInt& Y1, const CModInt& Z1, const CModInt& X2,
                     const CModInt& Y2, const CModInt& Z2, CModInt& X3, CModInt& Y3, CModInt& Z3) const;
    // Width-2 non-adjacent form, least significant digit first: 1, 0 or 255 for -1. A zero or
    // negative k gives no digits.
    static void NAF(CLint k, CByteArray& digits, unsigned& count);

    // k times the point, from the most significant NAF digit.
    CEccCurvePoint multiply(const CLint& k) const;
    CEccPoint& operator+=(const CEccPoint& other);

    // Slower forms on affine points, kept as references for the fast one.
    CEccCurvePoint multiplyAffine(const CLint& k) const;
    CEccCurvePoint multiplyLadder(const CLint& k) const;
    // The point doubled k times; k <= 0 leaves it.
    CEccCurvePoint multiplyPowerOfTwo(int k) const;
    CEccCurvePoint multiplyRightToLeft(const CLint& k) const;
    CEccCurvePoint multiplyRecursive(const CLint& k) const;

    CModInt X;
    CModInt Y;
    const CEccKey* curve; // not owned

private:
    CEccCurvePoint toCurvePoint() const;
};
