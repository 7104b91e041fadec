/*
 * Multiplies a point on a Montgomery curve by a scalar using the u-coordinate alone. multiply
 * clamps the scalar with decodeRfc788scalar, passes it with u to the field engine's ladder and
 * wraps the resulting u in a curve point; without an engine it returns a point built from the
 * curve alone.
 */
#include "common/crypto/CEccMontgomeryPoint.h"

#include "common/base/CLogger.h"
#include "common/crypto/CEccField.h"

CEccMontgomeryPoint::CEccMontgomeryPoint(const CEccCurvePoint& point) : X(point.X), curve(point.curve) {}

CLint CEccMontgomeryPoint::decodeRfc788scalar(const CLint& k) const
{
    CLint clamped(k);
    const unsigned length = 8 * k.ByteLength();
    if (curve->fieldBits == 255 && length <= 256)
    {
        // With bits 0 to 2 clear the scalar is a multiple of 8, and with bit 254 set its top bit
        // is fixed: k = 1 becomes 2^254.
        clamped.SetBit(0, false);
        clamped.SetBit(1, false);
        clamped.SetBit(2, false);
        clamped.SetBit(255, false);
        clamped.SetBit(254, true);
    }
    else if (curve->fieldBits == 448 && length <= 448)
    {
        clamped.SetBit(0, false);
        clamped.SetBit(1, false);
        clamped.SetBit(447, true);
    }
    else
    {
        CLogger log("decodeRfc788scalar");
        log.LogError(CString("Invalid scalar length: %").Arg(static_cast<int>(length)));
    }
    clamped.Normalize();
    return clamped;
}

void CEccMontgomeryPoint::conditionalSwap(bool swap, CModInt& a, CModInt& b)
{
    const unsigned bits =
        a.GetContext().GetK() > b.GetContext().GetK() ? a.GetContext().GetK() : b.GetContext().GetK();
    CByteArray x = a.GetMontgomery().toByteArray(true, bits);
    CByteArray y = b.GetMontgomery().toByteArray(true, bits);
    // A set swap gives 0 - 1 = 0xFF, so t is the full difference; otherwise the mask is 0 and both
    // values are written back unchanged.
    const unsigned char mask = static_cast<unsigned char>(0 - static_cast<unsigned char>(swap));
    for (unsigned i = 0; i < x.count && i < y.count; ++i)
    {
        const unsigned char t = static_cast<unsigned char>((x.data[i] ^ y.data[i]) & mask);
        x.data[i] ^= t;
        y.data[i] ^= t;
    }
    a.SetMontgomery(CLint(x, false));
    b.SetMontgomery(CLint(y, false));
}

CEccCurvePoint CEccMontgomeryPoint::multiply(const CLint& k) const
{
    const CEccField* engine = curve->getEngine();
    if (!engine)
        return CEccCurvePoint(curve);
    // On curve25519, a = 486662 gives (486662 - 2) / 4 = 121665.
    const CLint a24 = (curve->a.toLint() - CLint(2)) / CLint(4);
    const CLint u = engine->Ladder(decodeRfc788scalar(k), X.toLint(), a24, curve->p.BitLength());
    return CEccCurvePoint(curve, u, CLint());
}

CByteArray CEccMontgomeryPoint::toBytes() const
{
    return X.toLint().toByteArray(false, 8 * ((curve->fieldBits + 7) / 8));
}
