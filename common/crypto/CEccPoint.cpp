/*
 * Adds, doubles and multiplies points on a short-Weierstrass curve. multiply gives the work to the
 * curve's field engine, or to multiplyAffine when there is none. The affine multiplications rest
 * on addAffine, whose first branches handle infinity, so their loops can start from (0, 0) without
 * a test of their own. The Jacobian routines keep a Z coordinate in place of a division per step.
 */
#include "common/crypto/CEccPoint.h"

#include "common/base/CLogger.h"
#include "common/crypto/CEccField.h"

CEccPoint::CEccPoint(const CEccCurvePoint& point) : X(point.X), Y(point.Y), curve(point.curve) {}

CEccCurvePoint CEccPoint::toCurvePoint() const
{
    CEccCurvePoint point(curve);
    point.X = X;
    point.Y = Y;
    return point;
}

void CEccPoint::addAffine(const CModInt& x1, const CModInt& y1, const CModInt& x2, const CModInt& y2,
                          CModInt& x3, CModInt& y3) const
{
    const CModInt& zero = curve->constZero;
    if (x1 == zero && y1 == zero)
    {
        x3 = x2;
        y3 = y2;
        return;
    }
    if (x2 == zero && y2 == zero)
    {
        x3 = x1;
        y3 = y1;
        return;
    }
    // On the curve, equal x leaves only y1 = y2 or y1 = -y2. Testing the opposite case first also
    // catches doubling a point with y = 0, which would make the divisor 2 * y1 zero.
    if (x1 == x2 && y1 == zero - y2)
    {
        x3 = zero;
        y3 = zero;
        return;
    }
    CModInt lambda(zero), x(zero);
    if (x1 == x2)
    {
        lambda = (curve->constThree * x1 * x1 + curve->a) / (curve->constTwo * y1);
        x = lambda * lambda - curve->constTwo * x1;
    }
    else
    {
        lambda = (y1 - y2) / (x1 - x2);
        x = lambda * lambda - x1 - x2;
    }
    y3 = lambda * (x1 - x) - y1;
    // Written last because multiplyAffine passes one variable as both x1 and x3, and the line for
    // y3 still needs the old x1.
    x3 = x;
}

void CEccPoint::doubleJacobian(const CModInt& X1, const CModInt& Y1, const CModInt& Z1, CModInt& X3,
                               CModInt& Y3, CModInt& Z3) const
{
    const CModInt yy = Y1 * Y1;
    const CModInt S = curve->constFour * X1 * yy;
    const CModInt y4 = yy * yy;
    const CModInt zz = Z1 * Z1;
    // M is 3 * X1^2 + a * Z1^4, which for a = -3 factors into a single product.
    const CModInt M = curve->aIsMinusThree ? curve->constThree * (X1 - zz) * (X1 + zz)
                                           : curve->constThree * X1 * X1 + curve->a * zz * zz;
    const CModInt x = M * M - curve->constTwo * S;
    Y3 = M * (S - x) - curve->constEight * y4;
    // Y1 is read after Y3 has been written, so the two must not be the same object.
    Z3 = curve->constTwo * Y1 * Z1;
    X3 = x;
}

void CEccPoint::addJacobian(const CModInt& X1, const CModInt& Y1, const CModInt& Z1, const CModInt& X2,
                            const CModInt& Y2, const CModInt& Z2, CModInt& X3, CModInt& Y3, CModInt& Z3) const
{
    const CModInt& zero = curve->constZero;
    if (Z1 == zero)
    {
        X3 = X2;
        Y3 = Y2;
        Z3 = Z2;
        return;
    }
    const bool mixed = curve->aIsMinusThree;
    const CModInt z1z1 = Z1 * Z1;
    const CModInt z2z2 = Z2 * Z2;
    const CModInt U1 = mixed ? X1 : X1 * z2z2;
    const CModInt S1 = mixed ? Y1 : Y1 * z2z2 * Z2;
    const CModInt U2 = X2 * z1z1;
    const CModInt S2 = Y2 * z1z1 * Z1;
    // Equal U means equal affine x. H would be 0 and the general formula would end in Z3 = 0, so
    // equal points are doubled and opposite ones give infinity as (1, 1, 0).
    if (U1 == U2)
    {
        if (S1 != S2)
        {
            const CModInt one(curve->field, CLint(1));
            X3 = one;
            Y3 = one;
            Z3 = zero;
            return;
        }
        doubleJacobian(X1, Y1, Z1, X3, Y3, Z3);
        return;
    }
    const CModInt H = U2 - U1;
    const CModInt R = S2 - S1;
    const CModInt HH = H * H;
    const CModInt HHH = HH * H;
    const CModInt V = U1 * HH;
    const CModInt x = R * R - HHH - curve->constTwo * V;
    Y3 = R * (V - x) - S1 * HHH;
    Z3 = mixed ? Z1 * H : Z1 * Z2 * H;
    X3 = x;
}

void CEccPoint::NAF(CLint k, CByteArray& digits, unsigned& count)
{
    count = 0;
    digits = CByteArray();
    if (k.IsNegative() || k.IsZero())
        return;
    // The form can be one digit longer than k in binary. Callers must go by count, not
    // digits.count: k = 5 writes three digits into four bytes.
    const unsigned size = k.BitLength() + 1;
    digits.Grow(size);
    digits.count = size;
    const CLint one(1);
    while (!k.IsZero())
    {
        unsigned char digit = 0;
        if (k.IsOdd())
        {
            // Either choice leaves k a multiple of 4, so the next digit is 0. For k = 7 the digit
            // is -1 and k becomes 8; then 4, 2 and 1 give 0, 0, 1, which is 8 - 1.
            if ((k.Word(0) & 3) == 1)
            {
                digit = 1;
                k -= one;
            }
            else
            {
                digit = 255;
                k += one;
            }
        }
        if (count >= size)
        {
            LogGlobalError("CEccPoint::NAF; buffer overflow");
            return;
        }
        digits.data[count++] = digit;
        k.ShiftRightOne();
    }
}

CEccCurvePoint CEccPoint::multiply(const CLint& k) const
{
    const CEccField* engine = curve->getEngine();
    if (!engine)
        return multiplyAffine(k);
    CLint x, y;
    // Far longer scalars than the digit buffer holds act as k mod n on the curve's points.
    if (k.BitLength() > 2 * curve->n.BitLength() + 64 && !k.IsNegative())
        engine->MultiplyWeierstrass(k % curve->n, X.toLint(), Y.toLint(), x, y);
    else
        engine->MultiplyWeierstrass(k, X.toLint(), Y.toLint(), x, y);
    return CEccCurvePoint(curve, x, y);
}

CEccPoint& CEccPoint::operator+=(const CEccPoint& other)
{
    CModInt x(X), y(Y);
    addAffine(X, Y, other.X, other.Y, x, y);
    X = x;
    Y = y;
    return *this;
}

CEccCurvePoint CEccPoint::multiplyAffine(const CLint& k) const
{
    CByteArray digits;
    unsigned count = 0;
    NAF(k, digits, count);
    CModInt x(curve->constZero), y(curve->constZero);
    const CModInt negY = curve->constZero - Y;
    for (unsigned i = count; i-- > 0;)
    {
        addAffine(x, y, x, y, x, y);
        if (digits.data[i] == 1)
            addAffine(x, y, X, Y, x, y);
        else if (digits.data[i] == 255)
            addAffine(x, y, X, negY, x, y);
    }
    CEccPoint result(*this);
    result.X = x;
    result.Y = y;
    return result.toCurvePoint();
}

CEccCurvePoint CEccPoint::multiplyLadder(const CLint& k) const
{
    CEccPoint r0(*this), r1(*this);
    r0.X = curve->constZero;
    r0.Y = curve->constZero;
    // r1 - r0 stays equal to the point, so each branch must add before it doubles. For k = 6 (110)
    // the pair goes from (0, 1) to (1, 2), (3, 4) and (6, 7) times the point.
    for (unsigned i = k.BitLength(); i-- > 0;)
    {
        if (k.TestBit(i))
        {
            r0 += r1;
            r1 += r1;
        }
        else
        {
            r1 += r0;
            r0 += r0;
        }
    }
    return r0.toCurvePoint();
}

CEccCurvePoint CEccPoint::multiplyPowerOfTwo(int k) const
{
    CEccPoint r(*this);
    for (int i = 0; i < k; ++i)
        r += r;
    return r.toCurvePoint();
}

CEccCurvePoint CEccPoint::multiplyRightToLeft(const CLint& k) const
{
    CEccPoint sum(*this), running(*this);
    sum.X = curve->constZero;
    sum.Y = curve->constZero;
    unsigned doubled = 0;
    for (unsigned i = 0; i < k.BitLength(); ++i)
    {
        if (!k.TestBit(i))
            continue;
        // running is 2^doubled times the point, and doublings wait until a set bit needs them. For
        // k = 10 it reaches 2P at bit 1 and 8P at bit 3, summing to 10P.
        for (; doubled < i; ++doubled)
            running += running;
        sum += running;
    }
    return sum.toCurvePoint();
}

CEccCurvePoint CEccPoint::multiplyRecursive(const CLint& k) const
{
    if (k.IsZero() || k.IsNegative())
        return CEccCurvePoint(curve);
    if (k.IsOdd())
    {
        CEccPoint r(multiplyRecursive(k - CLint(1)));
        r += *this;
        return r.toCurvePoint();
    }
    CEccPoint twice(*this);
    twice += *this;
    // An even k is halved while the point is doubled, so 6P becomes 3(2P); the odd branch then
    // takes one off and adds 2P back.
    return twice.multiplyRecursive(k >> 1);
}
