#pragma once
// The x25519 and x448 functions: the Montgomery ladder on the u-coordinate with the scalar
// clamping, and the fixed-length little-endian form of u. A value; refers to its key object
// without owning it. Built into lw_pki.

#include "common/crypto/CEccKey.h"

class CEccMontgomeryPoint
{
public:
    explicit CEccMontgomeryPoint(const CEccCurvePoint& point);
    CEccMontgomeryPoint(const CEccMontgomeryPoint& other) = default;
    CEccMontgomeryPoint& operator=(const CEccMontgomeryPoint& other) = default;

    // k with the bits of the curve's scalar rule cleared and set; a number longer than the
    // curve's scalar logs "Invalid scalar length: %" (bits) and comes back as it was.
    CLint decodeRfc788scalar(const CLint& k) const;
    // Exchanges a and b when swap is set, without a branch on it.
    static void conditionalSwap(bool swap, CModInt& a, CModInt& b);
    // (u, 0) with u the u-coordinate of the clamped k times this point.
    CEccCurvePoint multiply(const CLint& k) const;
    // u as exactly 32 (x25519) or 56 (x448) little-endian bytes.
    CByteArray toBytes() const;

    CModInt X;
    const CEccKey* curve; // not owned
};
