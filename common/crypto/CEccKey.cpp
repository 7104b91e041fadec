/*
 * Holds the table of named curves, turns one row into a working key object, and does point
 * decoding, ECDH and ECDSA signing on it. Loading a curve sets the field modulus first, then the
 * values kept in that field's Montgomery form, then two word-level engines, one modulo p and one
 * modulo n. Points hold a pointer to their key object and read its field, kind and order, so the
 * key must outlive them. Peer bytes go through setPoint, which gives (0, 0) for refused input, and
 * then into scalarMultiplySecret, which picks the arithmetic by curve kind.
 */
#include "common/crypto/CEccKey.h"

#include "common/base/CLogger.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CEccField.h"
#include "common/crypto/CEccMontgomeryPoint.h"
#include "common/crypto/CEccPoint.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CRandom.h"

namespace
{
// Registry id whose OID the identifier constructor compares with; it is not a curve id and has no
// row in the table.
const int kEcPublicKey = 1200;

// One table row. The numbers stay hex text until setCurve converts them, so the table is plain
// constant data.
struct SCurve
{
    // Must equal the id the algorithm registry gives for the row's OID, because setCurve passes
    // that result straight to FindCurve.
    int id;
    const char* name;
    const char* oid;
    EccCurveKind kind;
    // Bit length of p. It sets the byte length of the shared secret, and the value 255 also makes
    // setPoint mask the top bit of a u-coordinate.
    int fieldBits;
    // True only where a equals p - 3: secp112r1 has p ending in 8B and a ending in 88. The flag is
    // handed to CEccField::Setup together with a, so the two must agree.
    bool aIsMinusThree;
    const char* p;
    // On the Montgomery rows this is the coefficient A of the curve, for example 076D06 hex =
    // 486662 for x25519.
    const char* a;
    const char* b;
    // Stored in the key object but read by no arithmetic here; rows without a seed leave it empty.
    const char* seed;
    const char* n;
    const char* gx;
    const char* gy;
    int h;
};

// Rows: id, name, OID, kind, fieldBits, a = p - 3, then p, a, b, seed, n, Gx, Gy as hex texts
// (read through SetHex, which skips the blanks of the secp192r1 groups) and h.
const SCurve kCurves[] = {
    {1202, "secp112r1", "1.3.132.0.6", EccKindWeierstrass, 112, true, "DB7C2ABF62E35E668076BEAD208B",
     "DB7C2ABF62E35E668076BEAD2088", "659EF8BA043916EEDE8911702B22",
     "00F50B028E4D696E676875615175290472783FB1", "DB7C2ABF62E35E7628DFAC6561C5",
     "09487239995A5EE76B55F9C2F098", "A89CE5AF8724C0A23E0E0FF77500", 1},
    {1203, "secp160r1", "1.3.132.0.8", EccKindWeierstrass, 160, true,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFC",
     "1C97BEFC54BD7A8B65ACF89F81D4D4ADC565FA45", "1053CDE42C14D696E67687561517533BF3F83345",
     "100000000000000000001F4C8F927AED3CA752257", "4A96B5688EF573284664698968C38BB913CBFC82",
     "23A628553168947D59DCC912042351377AC5FB32", 1},
    {1204, "secp192r1", "1.2.840.10045.3.1.1", EccKindWeierstrass, 192, true,
     "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE FFFFFFFF FFFFFFFF",
     "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE FFFFFFFF FFFFFFFC",
     "64210519 E59C80E7 0FA7E9AB 72243049 FEB8DEEC C146B9B1", "3045AE6F C8422F64 ED579528 D38120EA E12196D5",
     "FFFFFFFF FFFFFFFF FFFFFFFF 99DEF836 146BC9B1 B4D22831",
     "188DA80E B03090F6 7CBF20EB 43A18800 F4FF0AFD 82FF1012",
     "07192B95 FFC8DA78 631011ED 6B24CDD5 73F977A1 1E794811", 1},
    {1205, "secp256r1", "1.2.840.10045.3.1.7", EccKindWeierstrass, 256, true,
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "C49D360886E704936A6678E1139D26B7819F7E90",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5", 1},
    {1206, "secp384r1", "1.3.132.0.34", EccKindWeierstrass, 384, true,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "A335926AA319A27A1D00896A6773A4827ACDAC73",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F", 1},
    {1207, "secp521r1", "1.3.132.0.35", EccKindWeierstrass, 521, true,
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF07357"
     "3DF883D2C34F1EF451FD46B503F00",
     "D09E8800291CB85396CC6717393284AAA0DA64BA",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5"
     "C9B8899C47AEBB6FB71E91386409",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE334"
     "8B3C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353"
     "C7086A272C24088BE94769FD16650",
     1},
    {1208, "brainpoolP160r1", "1.3.36.3.3.2.8.1.1.1", EccKindWeierstrass, 160, false,
     "E95E4A5F737059DC60DFC7AD95B3D8139515620F", "340E7BE2A280EB74E2BE61BADA745D97E8F7C300",
     "1E589A8595423412134FAA2DBDEC95C8D8675E58", "", "E95E4A5F737059DC60DF5991D45029409E60FC09",
     "BED5AF16EA3F6A4F62938C4631EB5AF7BDBCDBC3", "1667CB477A1A8EC338F94741669C976316DA6321", 1},
    {1209, "brainpoolP192r1", "1.3.36.3.3.2.8.1.1.3", EccKindWeierstrass, 192, false,
     "C302F41D932A36CDA7A3463093D18DB78FCE476DE1A86297", "6A91174076B1E0E19C39C031FE8685C1CAE040E5C69A28EF",
     "469A28EF7C28CCA3DC721D044F4496BCCA7EF4146FBF25C9", "",
     "C302F41D932A36CDA7A3462F9E9E916B5BE8F1029AC4ACC1", "C0A0647EAAB6A48753B033C56CB0F0900A2F5C4853375FD6",
     "14B690866ABD5BB88B5F4828C1490002E6773FA2FA299B8F", 1},
    {1210, "brainpoolP224r1", "1.3.36.3.3.2.8.1.1.5", EccKindWeierstrass, 224, false,
     "D7C134AA264366862A18302575D1D787B09F075797DA89F57EC8C0FF",
     "68A5E62CA9CE6C1C299803A6C1530B514E182AD8B0042A59CAD29F43",
     "2580F63CCFE44138870713B1A92369E33E2135D266DBB372386C400B", "",
     "D7C134AA264366862A18302575D0FB98D116BC4B6DDEBCA3A5A7939F",
     "0D9029AD2C7E5CF4340823B2A87DC68C9E4CE3174C1E6EFDEE12C07D",
     "58AA56F772C0726F24C6B89E4ECDAC24354B9E99CAA3F6D3761402CD", 1},
    {1211, "brainpoolP256r1", "1.3.36.3.3.2.8.1.1.7", EccKindWeierstrass, 256, false,
     "A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377",
     "7D5A0975FC2C3057EEF67530417AFFE7FB8055C126DC5C6CE94A4B44F330B5D9",
     "26DC5C6CE94A4B44F330B5D9BBD77CBF958416295CF7E1CE6BCCDC18FF8C07B6", "",
     "A9FB57DBA1EEA9BC3E660A909D838D718C397AA3B561A6F7901E0E82974856A7",
     "8BD2AEB9CB7E57CB2C4B482FFC81B7AFB9DE27E1E3BD23C23A4453BD9ACE3262",
     "547EF835C3DAC4FD97F8461A14611DC9C27745132DED8E545C1D54C72F046997", 1},
    {1212, "brainpoolP320r1", "1.3.36.3.3.2.8.1.1.9", EccKindWeierstrass, 320, false,
     "D35E472036BC4FB7E13C785ED201E065F98FCFA6F6F40DEF4F92B9EC7893EC28FCD412B1F1B32E27",
     "3EE30B568FBAB0F883CCEBD46D3F3BB8A2A73513F5EB79DA66190EB085FFA9F492F375A97D860EB4",
     "520883949DFDBC42D3AD198640688A6FE13F41349554B49ACC31DCCD884539816F5EB4AC8FB1F1A6", "",
     "D35E472036BC4FB7E13C785ED201E065F98FCFA5B68F12A32D482EC7EE8658E98691555B44C59311",
     "43BD7E9AFB53D8B85289BCC48EE5BFE6F20137D10A087EB6E7871E2A10A599C710AF8D0D39E20611",
     "14FDD05545EC1CC8AB4093247F77275E0743FFED117182EAA9C77877AAAC6AC7D35245D1692E8EE1", 1},
    {1213, "brainpoolP384r1", "1.3.36.3.3.2.8.1.1.11", EccKindWeierstrass, 384, false,
     "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B412B1DA197FB71123ACD3A729901D1A71874700133107EC53",
     "7BC382C63D8C150C3C72080ACE05AFA0C2BEA28E4FB22787139165EFBA91F90F8AA5814A503AD4EB04A8C7DD22CE2826",
     "04A8C7DD22CE28268B39B55416F0447C2FB77DE107DCD2A62E880EA53EEB62D57CB4390295DBC9943AB78696FA504C11", "",
     "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B31F166E6CAC0425A7CF3AB6AF6B7FC3103B883202E9046565",
     "1D1C64F068CF45FFA2A63A81B7C13F6B8847A3E77EF14FE3DB7FCAFE0CBD10E8E826E03436D646AAEF87B2E247D4AF1E",
     "8ABE1D7520F9C2A45CB1EB8E95CFD55262B70B29FEEC5864E19C054FF99129280E4646217791811142820341263C5315", 1},
    {1214, "brainpoolP512r1", "1.3.36.3.3.2.8.1.1.13", EccKindWeierstrass, 512, false,
     "AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA703308717D4D9B009BC66842AECDA12AE6A380E62881FF2"
     "F2D82C68528AA6056583A48F3",
     "7830A3318B603B89E2327145AC234CC594CBDD8D3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A"
     "72BF2C7B9E7C1AC4D77FC94CA",
     "3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CADC083E67984050B"
     "75EBAE5DD2809BD638016F723",
     "",
     "AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA70330870553E5C414CA92619418661197FAC10471DB1D38"
     "1085DDADDB58796829CA90069",
     "81AEE4BDD82ED9645A21322E9C4C6A9385ED9F70B5D916C1B43B62EEF4D0098EFF3B1F78E2D0D48D50D1687B93B97D5F7C6D504"
     "7406A5E688B352209BCB9F822",
     "7DDE385D566332ECC0EABFA9CF7822FDF209F70024A57B1AA000C55B881F8111B2DCDE494A5F485E5BCA4BD88A2763AED1CA2B2"
     "FA8F0540678CD1E0F3AD80892",
     1},
    {1215, "x25519", "1.3.101.110", EccKindMontgomery, 255, false,
     "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED", "076D06", "01", "",
     "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED", "09",
     "20AE19A1B8A086B4E01EDD2C7748D14C923D4D7E6D7C61B229E9C5A27ECED3D9", 8},
    {1216, "x448", "1.3.101.111", EccKindMontgomery, 448, false,
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffff",
     "0262A6", "01", "",
     "3fffffffffffffffffffffffffffffffffffffffffffffffffffffff7cca23e9c44edb49aed63690216cc2728dc58f552378c29"
     "2ab5844f3",
     "05",
     "7d235d1295f5b1f66c98ab6e58326fcecbae5d34f55545d060f75dc28df3f6edb8027e2346430d211312c4b150677af76fd7223"
     "d457b5b1a",
     4},
};

// Reads the bytes as unsigned. Many of these constants have their top bit set, as in DB7C..., and
// would turn negative if read as signed.
CLint FromHex(const char* text)
{
    CByteArray bytes;
    bytes.SetHex(CString(text));
    return CLint(bytes, false);
}

// The pointer refers to the static table, so it stays valid and must not be deleted. Null means
// the id has no row.
const SCurve* FindCurve(int id)
{
    for (const SCurve& curve : kCurves)
        if (curve.id == id)
            return &curve;
    return nullptr;
}
} // namespace

// ---- points

CEccCurvePoint::CEccCurvePoint(const CEccKey* curve_) : curve(curve_)
{
    // A null curve is allowed: the coordinates then stay default-constructed and belong to no
    // field, and the methods below test for it before they use the curve.
    if (curve)
    {
        X = CModInt(curve->field);
        Y = CModInt(curve->field);
    }
}

CEccCurvePoint::CEccCurvePoint(const CEccKey* curve_, const CLint& x, const CLint& y) : curve(curve_)
{
    if (curve)
    {
        // Takes plain numbers and stores them in Montgomery form. Whether the point lies on the
        // curve is not tested here; setPoint does that for outside input.
        X = CModInt(curve->field, x);
        Y = CModInt(curve->field, y);
    }
}

bool CEccCurvePoint::operator==(const CEccCurvePoint& other) const
{
    return curve == other.curve && X == other.X && Y == other.Y;
}

bool CEccCurvePoint::isInfinity() const
{
    // Zero is also zero in Montgomery form, so the raw values can be tested without converting
    // back. (0, 0) is free to mean infinity because it does not satisfy the Weierstrass equation
    // when b is non-zero. On a Montgomery curve, u = 0 counts as infinity too.
    return X.GetMontgomery().IsZero() && Y.GetMontgomery().IsZero();
}

CLint CEccCurvePoint::getOrder() const
{
    return curve ? curve->n : CLint();
}

CLint CEccCurvePoint::getPrime() const
{
    return curve ? curve->p : CLint();
}

CModInt CEccCurvePoint::makeFieldElement(const CLint& value) const
{
    return curve ? CModInt(curve->field, value) : CModInt();
}

void CEccCurvePoint::add(const CModInt& X1, const CModInt& Y1, const CModInt& X2, const CModInt& Y2,
                         CModInt& X3, CModInt& Y3) const
{
    if (!curve)
        return;
    if (curve->kind == EccKindWeierstrass)
    {
        CEccPoint(*this).addAffine(X1, Y1, X2, Y2, X3, Y3);
        return;
    }
    // A u-coordinate alone does not determine the sum of two points, so there is no addition for
    // Montgomery curves; X3 and Y3 keep what the caller put in them.
    if (curve->kind <= EccKindMontgomery)
    {
        CLogger log("add");
        log.LogError("Unsupported ECC-ADD operation");
    }
}

CEccCurvePoint CEccCurvePoint::operator+(const CEccCurvePoint& other) const
{
    // Starts as (0, 0), so where add does not support the curve kind the result is the point at
    // infinity.
    CEccCurvePoint sum(curve);
    add(X, Y, other.X, other.Y, sum.X, sum.Y);
    return sum;
}

CEccCurvePoint CEccCurvePoint::scalarMultiply(const CLint& k) const
{
    if (!curve)
        return *this;
    switch (curve->kind)
    {
    case EccKindWeierstrass:
        return CEccPoint(*this).multiply(k);
    case EccKindMontgomery:
        return CEccMontgomeryPoint(*this).multiply(k);
    default:
        if (curve->kind < EccKindMontgomery)
        {
            CLogger log("scalarMultiply");
            log.LogError("Unsupported ECC-scalarMultiply operation");
        }
        // Reached with kind EccKindNone, as after setParameters. The result is the unmultiplied
        // point, so a caller that needs a real product must check the kind first, as
        // computeSharedSecret does.
        return *this;
    }
}

CEccCurvePoint CEccCurvePoint::scalarMultiplySecret(const CLint& k) const
{
    // Only a positive k on a Weierstrass curve gets the added multiple of n. CEccField::Ladder
    // works on a set number of low bits of k, so a longer scalar would be cut off there.
    if (!curve || curve->kind != EccKindWeierstrass || k.IsNegative() || k.IsZero())
        return scalarMultiply(k);
    // n*P is the point at infinity, so the multiple m*n changes the steps and not the point.
    CLint m;
    m.Random(64, false);
    // With n = 7, k = 3 and m = 5 the multiplication runs on 38, and 38P = 5 * 7P + 3P = 3P. For a
    // point whose order does not divide n the added term would not vanish and the result would be
    // wrong.
    return CEccPoint(*this).multiply(k + m * curve->n);
}

CEccCurvePoint operator*(const CLint& k, const CEccCurvePoint& point)
{
    return point.scalarMultiply(k);
}

// ---- key object

CEccKey::CEccKey(int id)
    : privateScalar(), publicPoint(this), aIsMinusThree(false), fieldBits(0), curveId(0), kind(EccKindNone),
      generator(this), engine(nullptr), orderEngine(nullptr)
{
    // The field member is declared before publicPoint and generator, so it already exists when
    // their constructors read it through this. Both engine pointers must be null by now, because
    // setCurve begins by deleting them.
    setCurve(id);
}

CEccKey::CEccKey(const CAsn1AlgorithmIdentifier& identifier)
    : privateScalar(), publicPoint(this), aIsMinusThree(false), fieldBits(0), curveId(0), kind(EccKindNone),
      generator(this), engine(nullptr), orderEngine(nullptr)
{
    // With another algorithm the parameters stay zero, so isValid returns false.
    if (identifier.GetOid() == GetAlgorithmOid(kEcPublicKey))
        setCurve(identifier);
}

// CEccField is only forward-declared in the header, so the destructor has to be defined here,
// where the type is complete and delete can run its destructor.
CEccKey::~CEccKey()
{
    delete engine;
    delete orderEngine;
}

// Runs before a table row is loaded. With p, a, b and n zero, isValid fails until new values are
// in place.
void CEccKey::clearParameters()
{
    p = CLint();
    n = CLint();
    h = CLint();
    seed = CLint();
    a = CModInt(field);
    b = CModInt(field);
    generator = CEccCurvePoint(this);
    delete engine;
    // Nulled at once, because setCurve returns early for an unknown id and the destructor would
    // otherwise delete the same engine again.
    engine = nullptr;
    delete orderEngine;
    orderEngine = nullptr;
}

// The Montgomery form of a small number depends on the modulus, so this must run again after each
// change of the field's modulus.
void CEccKey::setConstants()
{
    constZero = CModInt(field, CLint(0));
    constTwo = CModInt(field, CLint(2));
    constThree = CModInt(field, CLint(3));
    constFour = CModInt(field, CLint(4));
    constEight = CModInt(field, CLint(8));
}

bool CEccKey::setCurve(int id)
{
    clearParameters();
    curveId = id;
    const SCurve* row = FindCurve(id);
    if (!row)
        return false;
    kind = row->kind;
    curveOID = CString(row->oid);
    p = FromHex(row->p);
    // The plain a is kept beside the member a, because the engine's Setup takes plain numbers
    // while the member is in Montgomery form.
    const CLint plainA = FromHex(row->a);
    const CLint plainB = FromHex(row->b);
    seed = FromHex(row->seed);
    n = FromHex(row->n);
    h = CLint(row->h);
    fieldBits = row->fieldBits;
    aIsMinusThree = row->aIsMinusThree;
    // Must come before the generator, a, b and the constants: each of them is converted with this
    // modulus when it is built.
    field.SetModulus(p);
    generator = CEccCurvePoint(this, FromHex(row->gx), FromHex(row->gy));
    a = CModInt(field, plainA);
    b = CModInt(field, plainB);
    setConstants();
    // An earlier public point belongs to the previous curve, so it is reset to infinity in the new
    // field.
    publicPoint = CEccCurvePoint(this);
    engine = new CEccField;
    if (!engine->Setup(p, plainA, aIsMinusThree))
    {
        // A refused prime leaves the pointer null, which is how getEngine reports that there is no
        // engine.
        delete engine;
        engine = nullptr;
    }
    orderEngine = new CEccField;
    // The order n is prime, so the same class serves for arithmetic modulo n. Only its inversion
    // is used, which needs no curve coefficient, hence the zero a.
    if (!orderEngine->Setup(n, CLint(), false))
    {
        delete orderEngine;
        orderEngine = nullptr;
    }
    return true;
}

bool CEccKey::setCurve(const CAsn1AlgorithmIdentifier& identifier)
{
    CAsn1ObjectIdentifier oid;
    // A failed decode returns before anything is changed, so a curve loaded earlier stays. An OID
    // that decodes but leads to no row clears the parameters through setCurve(int).
    if (!oid.Decode(identifier.GetParameters()))
        return false;
    // The registry lookup is given the dotted OID text, not a curve name.
    return setCurve(GetAlgorithmIdByName(oid.GetText()));
}

bool CEccKey::isValid() const
{
    // Zero stands for "not loaded", so a curve whose a or b really is 0 is also reported as
    // invalid.
    if (p.IsZero() || a.toLint().IsZero() || b.toLint().IsZero() || n.IsZero() ||
        generator.X.toLint().IsZero())
        return false;
    return kind == EccKindMontgomery || !generator.Y.toLint().IsZero();
}

bool CEccKey::setParameters(const CByteArray& p_, const CByteArray& a_, const CByteArray& b_,
                            const CByteArray& n_, const CByteArray& Gx, const CByteArray& Gy)
{
    // The engines were set up for the previous p and n and would give wrong results with the new
    // ones. With the kind at none, computeSharedSecret refuses the key and scalarMultiply does not
    // multiply.
    kind = EccKindNone;
    delete engine;
    engine = nullptr;
    delete orderEngine;
    orderEngine = nullptr;
    p = CLint(p_, false);
    // As in setCurve, the modulus has to be set before any value is converted into the field.
    field.SetModulus(p);
    n = CLint(n_, false);
    a = CModInt(field, CLint(a_, false));
    b = CModInt(field, CLint(b_, false));
    generator = CEccCurvePoint(this, CLint(Gx, false), CLint(Gy, false));
    h = CLint(1);
    // On failure the new values remain in the members; only the constants are left unset.
    if (!isValid())
        return false;
    setConstants();
    return true;
}

int CEccKey::getFieldBits() const
{
    // Counted from p itself, so it also holds for explicit parameters, where the fieldBits member
    // is not filled in.
    return static_cast<int>(p.BitLength());
}

CLint CEccKey::getA() const
{
    return a.toLint();
}

void CEccKey::setGenerator(const CEccCurvePoint& point)
{
    // n is left as it is, and scalarMultiplySecret adds multiples of n to the scalar, so the new
    // point must have order n. It also brings its own curve pointer, through which later
    // multiplications run, so it should be a point of this key.
    generator = point;
    if (kind == EccKindWeierstrass)
        aIsMinusThree = false;
    // The word-level loops follow the flag, so they keep the curve's own form of a.
    if (engine)
        engine->Setup(p, a.toLint(), aIsMinusThree);
}

bool CEccKey::operator==(const CEccKey& other) const
{
    return a.toLint() == other.a.toLint() && b.toLint() == other.b.toLint() && p == other.p &&
           seed == other.seed && n == other.n && h == other.h && generator == other.generator;
}

// For p = 3 mod 4 a root of a square f is f^((p + 1) / 4), and every Weierstrass prime in the
// table has that form. With p = 7 and f = 2 the exponent is 2, giving 4, and 4 * 4 = 16 = 2 mod 7.
// For the non-square f = 3 it gives 2, whose square is 4, so the caller has to check the result
// against the equation.
CLint CEccKey::computeY(const CLint& x) const
{
    const CModInt fx(field, x);
    const CModInt f = fx * fx * fx + a * fx + b;
    return f.Power((p + CLint(1)) >> 2).toLint();
}

CEccCurvePoint CEccKey::makePoint(const CLint& x, const CLint& y) const
{
    return CEccCurvePoint(this, x, y);
}

namespace
{
// Common exit for refused encodings: logs and returns (0, 0), which callers detect with
// isInfinity.
CEccCurvePoint Refused(const CEccKey* key)
{
    CLogger log("setPoint");
    LogGlobalError("Illegal point");
    return CEccCurvePoint(key);
}
} // namespace

CEccCurvePoint CEccKey::setPoint(const CByteArray& bytes) const
{
    // Rounded up to whole bytes: 521 bits give N = 66, so secp521r1 points take 133 bytes
    // uncompressed or 67 compressed.
    const unsigned N = (p.BitLength() + 7) / 8;
    const unsigned length = bytes.count;
    if (kind == EccKindMontgomery)
    {
        if (length != N)
            return Refused(this);
        // The u-coordinate arrives little-endian and CLint reads big-endian, so the bytes are
        // turned round first.
        CByteArray reversed;
        reversed.Grow(length);
        reversed.count = length;
        for (unsigned i = 0; i < length; ++i)
            reversed.data[i] = bytes.data[length - 1 - i];
        CLint u(reversed, false);
        // The bit has to be cleared before the reduction, since reducing with it still set would
        // give a different u.
        if (fieldBits == 255)
            u.SetBit(255, false);
        // Values from p upwards are reduced, not refused: on x25519 the input 2^255 - 10 equals p
        // + 9 and becomes 9. No curve equation is tested for u, and u = 0 comes out as (0, 0),
        // which callers treat like a refused point.
        u %= p;
        return CEccCurvePoint(this, u, CLint());
    }
    // Reading the form byte below needs at least one byte, and the field arithmetic needs a
    // modulus.
    if (p.IsZero() || length == 0)
        return Refused(this);
    const unsigned char form = bytes.data[0];
    CLint x, y;
    if (form == 4 && length == 1 + 2 * N)
    {
        x = CLint(CByteArray(bytes.data + 1, N), false);
        y = CLint(CByteArray(bytes.data + 1 + N, N), false);
        // Coordinates are refused, not reduced, so x and x + p are not both accepted for the same
        // point.
        if (x >= p || y >= p)
            return Refused(this);
    }
    else if ((form == 2 || form == 3) && length == 1 + N)
    {
        x = CLint(CByteArray(bytes.data + 1, N), false);
        if (x >= p)
            return Refused(this);
        y = computeY(x);
        // Form 2 asks for the even root and form 3 for the odd one. As p is odd, y and p - y
        // differ in parity: with p = 7, y = 4 and form 3 the result is 3.
        if (y.IsOdd() != (form == 3))
        {
            // Zero is its own negative and even, so form 3 has no matching root; p - y would give
            // p itself, which is out of range.
            if (y.IsZero())
                return Refused(this);
            y = p - y;
        }
    }
    else
        return Refused(this);
    // y^2 = x^3 + a*x + b, which also refuses a compressed x without a root.
    const CModInt fx(field, x), fy(field, y);
    // Both encodings pass this test. The Weierstrass curves in the table have h = 1, so a point
    // that passes has order n, as scalarMultiplySecret requires. The (0, 0) test matters when b is
    // 0, where the equation alone would let it through.
    if (fy * fy != fx * fx * fx + a * fx + b || (x.IsZero() && y.IsZero()))
        return Refused(this);
    return CEccCurvePoint(this, x, y);
}

bool CEccKey::setPublicKey(const CByteArray& bytes)
{
    // Assigned before the test, so a refused encoding replaces the previous public point with (0,
    // 0).
    publicPoint = setPoint(bytes);
    return isValid() && !publicPoint.isInfinity();
}

bool CEccKey::computeSharedSecret(const CByteArray& peer, CByteArray& out) const
{
    // The kind must be tested here: without a supported kind the multiplication returns the peer's
    // point unchanged, and the "secret" would be the peer's own x.
    if (!isValid() || (kind != EccKindWeierstrass && kind != EccKindMontgomery))
        return true;
    const CEccCurvePoint P = setPoint(peer);
    if (P.isInfinity())
        return true;
    const CLint x = P.scalarMultiplySecret(privateScalar).X.toLint();
    // On Montgomery curves setPoint does not test the order of u, and a u of small order can bring
    // the product to 0, a value that does not depend on the private scalar.
    if (x.IsZero())
        return true;
    // The width is fixed in whole bytes so that leading zeros are kept: 521 bits give 528, and 255
    // give 256.
    x.toByteArray(out, kind != EccKindMontgomery, 8 * ((fieldBits + 7) / 8));
    return false;
}

bool CEccKey::signWithNonce(const CByteArray& nonce, const CByteArray& digest, CLint& r, CLint& s) const
{
    if (n.IsZero())
        return true;
    CLint e(digest, false);
    const unsigned nBits = n.BitLength();
    // Keeps the leftmost nBits bits of the digest: 64 bytes with a 256-bit n are shifted right by
    // 256. A digest no longer than n is used whole.
    if (8 * digest.count > nBits)
        e >>= 8 * digest.count - nBits;
    const CLint k(nonce, false);
    // x is a residue modulo p, so it is taken out of the field as a plain number before it is
    // reduced modulo n.
    r = generator.scalarMultiplySecret(k).X.toLint() % n;
    if (r.IsZero())
        return true;
    // The inverse is taken of k times a random b, so its steps do not follow k.
    CLint blind;
    // Draws again until 0 < blind < n, so the blinding factor can be inverted modulo the prime n.
    do
        blind.Random(nBits, false);
    while (blind.IsZero() || blind >= n);
    const CLint kb = (k * blind) % n;
    // (k * b)^-1 * b = k^-1. With n = 7, k = 3 and b = 2, kb is 6, its inverse is 6, and 6 * 2 =
    // 12 = 5 mod 7; 3 * 5 = 15 = 1 confirms it.
    const CLint kInverse = (inverseModOrder(kb) * blind) % n;
    s = (kInverse * ((e + r * privateScalar) % n)) % n;
    return s.IsZero();
}

CLint CEccKey::inverseModOrder(const CLint& x) const
{
    // n is a public member, so the engine is used only while its modulus still matches.
    if (orderEngine && orderEngine->Prime() == n)
        return orderEngine->Inverse(x);
    return x.ModInverse(n);
}

bool CEccKey::hashSharedSecret(const CEccCurvePoint& peer, CHashFunction& hash, const CLint& value,
                               CByteArray& out) const
{
    hash.Init();
    // The multiplication runs on the peer's curve with this key's scalar, so the point must be a
    // validated one of this key. The hash input depends on the order of the two updates.
    hash.Update(peer.scalarMultiplySecret(privateScalar).X.toLint().toByteArray(true, 0));
    hash.Update(value.toByteArray(true, 80));
    hash.Final();
    // GetHash reports success as true, while this method returns true for failure.
    return !hash.GetHash(out);
}

int getCurveId(const CString& name)
{
    for (const SCurve& curve : kCurves)
        if (CString(curve.name) == name)
            return curve.id;
    return 0;
}

int getSecpFieldBits(int curveId)
{
    // The table has a row for each id from 1202 to 1207, so FindCurve cannot return null inside
    // this range. Removing one of those rows would break that.
    return curveId >= 1202 && curveId <= 1207 ? FindCurve(curveId)->fieldBits : 0;
}
