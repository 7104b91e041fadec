// Built into lw_pki.
#include "common/crypto/IKeyPairECC.h"

#include "common/base/CLogger.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CEccField.h"
#include "common/crypto/CEccKey.h"
#include "common/crypto/CKeyPairECCX509.h"
#include "common/crypto/CPkcs1.h"
#include "common/crypto/CPkcs8.h"
#include "common/crypto/HashFactory.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{
// The algorithm id that marks an elliptic-curve key in a PKCS #8 container; Import demands it and
// Export writes it. The curve itself travels in the algorithm's parameters.
const int kEcPublicKey = 1200;
// The labels r and s are placeholders that SignatureDer replaces with the numbers.
const char* kSignatureTemplate = "SEQUENCE{INTEGER{r},INTEGER{s}}";

CElement Name(const char* text) { return CElement(text, CTokens::LABEL); }

// Keeps MakeKey from building a key for a registry name that is known but is no curve.
bool IsCurveId(int id) { return id >= 1202 && id <= 1216; }

// Rounds up to whole bytes: 256 bits give 32, 521 bits give 66.
unsigned CoordinateBytes(const CEccKey& key) { return (static_cast<unsigned>(key.getFieldBits()) + 7) / 8; }

// The digest as a number, cut to the order's bit length from the left.
CLint DigestNumber(const CByteArray& digest, const CLint& n)
{
    // ECDSA uses only the leftmost bits of a digest longer than the order. A 256-bit digest with a
    // 224-bit order is shifted right by 32; a 160-bit digest with a 256-bit order stays as it is.
    CLint e(digest, false);
    const unsigned bits = 8 * digest.count;
    if (bits > n.BitLength())
        e >>= bits - n.BitLength();
    return e;
}

CString Hex(const CByteArray& bytes) { return CString(bytes.toHex(false, false, false, false, 80)); }

CString Hex(const CLint& value) { return Hex(value.toByteArray(true, 0)); }

// The DER of the signature template with r and s bound; empty on failure.
CByteArray SignatureDer(const CLint& r, const CLint& s)
{
    // A DER INTEGER is signed, so r and s go in as signed bytes; a positive value with its top bit
    // set would otherwise read back as negative. Verify rebuilds signatures through this same
    // function, so a change here also changes what Verify accepts.
    CParser parser;
    parser.SetMode(CParser::TEMPLATE);
    CByteArray der;
    if (!parser.LoadAscii(CString(kSignatureTemplate)) ||
        !parser.Replace(Name("r"), CElement(r.toSignedBytes(), CTokens::BINARY)) ||
        !parser.Replace(Name("s"), CElement(s.toSignedBytes(), CTokens::BINARY)) || !parser.SaveDer(der))
        return CByteArray();
    return der;
}

// The value of a decoded INTEGER node.
CLint IntegerValue(const CElementNode* node)
{
    if (!node)
        return CLint();
    // The number may sit in a child node or in the node itself, depending on how the parser built
    // the tree.
    if (node->content)
        return node->content->element.toLint();
    return node->element.toLint();
}
} // namespace

IKeyPairECC::IKeyPairECC(int curveId) : m_key(new CEccKey(curveId)) {}

IKeyPairECC::~IKeyPairECC() { delete m_key; }

void IKeyPairECC::Clear()
{
    // The pointer must become null as well: the other methods test it to recognise an empty
    // holder, and the destructor deletes it again.
    delete m_key;
    m_key = nullptr;
}

bool IKeyPairECC::IsValid() { return m_key && m_key->isValid(); }

int IKeyPairECC::GetAlgorithmId() { return m_key ? m_key->curveId : 0; }

int IKeyPairECC::GetSignatureAlgorithm(int hashId)
{
    // These ids mirror the table in HashFactory.cpp, where 507 to 511 lead back to the same
    // hashes. They do not run in parallel: hash 105 belongs to 508, between 100 and 102.
    switch (hashId)
    {
    case 100:
        return 507;
    case 102:
        return 509;
    case 103:
        return 510;
    case 104:
        return 511;
    case 105:
        return 508;
    default:
        return 0;
    }
}

int IKeyPairECC::GetKeySize() { return m_key ? m_key->getFieldBits() : 0; }

// Key object operations.

CByteArray IKeyPairECC::toBytes(const CEccCurvePoint& point)
{
    if (!point.curve)
        return CByteArray();
    const CEccKey& key = *point.curve;
    const unsigned N = CoordinateBytes(key);
    // A Montgomery public key is the X coordinate alone, in the opposite byte order to the
    // Weierstrass form below.
    if (key.kind == EccKindMontgomery)
        return point.X.toLint().toByteArray(false, N * 8);
    if (key.kind != EccKindWeierstrass)
        return CByteArray();
    // The uncompressed point: the byte 04, then X and Y, each at full coordinate width so that
    // leading zeros survive. A 256-bit curve gives 1 + 32 + 32 = 65 bytes, a 521-bit curve 133.
    CParser parser;
    parser.SetMode(CParser::TEMPLATE);
    CByteArray out;
    if (!parser.LoadAscii(CString("#04,X,Y")) ||
        !parser.Replace(Name("X"), CElement(point.X.toLint().toByteArray(true, N * 8), CTokens::BINARY)) ||
        !parser.Replace(Name("Y"), CElement(point.Y.toLint().toByteArray(true, N * 8), CTokens::BINARY)) ||
        !parser.SaveDer(out))
        return CByteArray();
    return out;
}

// Draws a fresh random nonce for each attempt and loops until signWithNonce returns false, its
// sign of success. A nonce must stay secret and must not serve two different digests, since either
// would reveal the private scalar.
void IKeyPairECC::ECDSA_Sign(const CEccKey& key, const CByteArray& digest, CLint& r, CLint& s)
{
    const unsigned bits = key.n.BitLength();
    for (;;)
    {
        CLint k;
        k.Random(bits, false);
        // Values outside 1 to n - 1 are drawn again and not reduced modulo n, which would make
        // some nonces likelier than others.
        if (k.IsZero() || k >= key.n)
            continue;
        if (!key.signWithNonce(k.toByteArray(true, 0), digest, r, s))
            return;
    }
}

// Returns true when the signature is refused and false when it holds, so callers negate the
// result. A mismatch of the final values is also logged; numbers out of range are refused without
// a log entry.
bool IKeyPairECC::ECDSA_Verify(const CEccKey& key, const CByteArray& digest, const CLint& r, const CLint& s)
{
    const CLint& n = key.n;
    // Both numbers must lie in 1 to n - 1. Zero has no inverse, so s has to be checked before
    // inverseModOrder.
    if (r.IsNegative() || s.IsNegative() || r.IsZero() || s.IsZero() || r >= n || s >= n)
        return true;
    const CLint e = DigestNumber(digest, n);
    // With w the inverse of s, u1 times the generator plus u2 times the public point gives back
    // the signer's nonce point, whose X modulo n is r.
    const CLint w = key.inverseModOrder(s);
    const CLint u1 = (e * w) % n;
    const CLint u2 = (r * w) % n;
    const CEccCurvePoint& G = key.getGenerator();
    const CEccField* engine = key.getEngine();
    CEccCurvePoint X(&key);
    // The combined multiplication needs the curve engine and two finite points; other cases take
    // the general point arithmetic below, which computes the same sum.
    if (engine && key.kind == EccKindWeierstrass && !G.isInfinity() && !key.publicPoint.isInfinity())
    {
        // Public values: both products in one pass of doublings.
        CLint x, y;
        engine->MultiplyTwoWeierstrass(u1, G.X.toLint(), G.Y.toLint(), u2, key.publicPoint.X.toLint(),
                                       key.publicPoint.Y.toLint(), x, y);
        X = CEccCurvePoint(&key, x, y);
    }
    else
        X = G.scalarMultiply(u1) + key.publicPoint.scalarMultiply(u2);
    // X is a field element and can be larger than the order, while r is already reduced, so X is
    // reduced before the comparison.
    const CLint v = X.isInfinity() ? CLint() : X.X.toLint() % n;
    if (v == r)
        return false;
    CLogger log("ECDSA_Verify");
    log.LogError(CString("INVALID ECDSA-SIGNATURE:"));
    log.LogError(CString("D = %").Arg(Hex(digest)));
    log.LogError(CString("R = %").Arg(Hex(r)));
    log.LogError(CString("S = %").Arg(Hex(s)));
    log.LogError(CString("V = %").Arg(Hex(v)));
    return true;
}

// Derives the public point and tests the pair by signing and verifying 20 random bytes. True means
// the pair works, the opposite sense to ECDSA_Verify. The key is already changed when this returns
// false.
bool IKeyPairECC::setPrivateKey(CEccKey& key, const CLint& d)
{
    key.privateScalar = d;
    key.publicPoint = key.getGenerator().scalarMultiplySecret(d);
    // ECDSA does not apply to Montgomery keys, so they get no trial signature.
    if (key.kind == EccKindMontgomery)
        return true;
    CByteArray digest;
    digest.Random(20, false);
    CLint r, s;
    ECDSA_Sign(key, digest, r, s);
    return !ECDSA_Verify(key, digest, r, s);
}

void IKeyPairECC::generateKeyPair(CEccKey& key)
{
    if (key.kind == EccKindMontgomery)
    {
        CByteArray bytes;
        // The scalar's length follows the curve: 56 bytes for id 1216, 32 for the other Montgomery
        // curves.
        bytes.Random(key.curveId == 1216 ? 56 : 32, false);
        key.privateScalar = CLint(bytes, false);
        key.publicPoint = key.getGenerator().scalarMultiplySecret(key.privateScalar);
        return;
    }
    const unsigned bits = static_cast<unsigned>(key.getFieldBits());
    for (;;)
    {
        CLint d;
        d.Random(bits, false);
        // The top bit is forced so that the scalar has full length. For a 256-bit field d starts
        // at 2^255, and a draw that reaches n is thrown away.
        d.SetBit(bits - 1, true);
        if (d >= key.n)
            continue;
        key.privateScalar = d;
        key.publicPoint = key.getGenerator().scalarMultiplySecret(d);
        // A public point with a zero coordinate is discarded and a new scalar drawn.
        if (key.publicPoint.X.toLint().IsZero() || key.publicPoint.Y.toLint().IsZero())
            continue;
        // The trial signature needs both halves of the key in place. False from ECDSA_Verify means
        // the pair works and ends the loop; otherwise a whole new pair is made.
        CByteArray digest;
        digest.Random(20, false);
        CLint r, s;
        ECDSA_Sign(key, digest, r, s);
        if (!ECDSA_Verify(key, digest, r, s))
            return;
        LogGlobalLine(CString("Key verify failed; generating new keypair..."));
    }
}

// The interface.

bool IKeyPairECC::GenerateECC(int curveId)
{
    // The old key is gone whatever follows. If the curve is not valid, the new key object stays in
    // the holder and IsValid reports false.
    Clear();
    m_key = new CEccKey(curveId);
    if (!m_key->isValid())
        return false;
    generateKeyPair(*m_key);
    return true;
}

bool IKeyPairECC::Sign(const CByteArray& digest, int algorithmId, CByteArray& signature)
{
    if (!m_key || !m_key->isValid() || m_key->kind != EccKindWeierstrass)
        return false;
    // A key that holds only the public point cannot sign: a zero scalar would give a
    // signature no one accepts.
    if (m_key->privateScalar.IsZero())
        return false;
    // Algorithm id 0 skips the size check, and an id without a hash passes it. Id 509, for
    // example, stands for hash 102 and demands 32 bytes.
    if (algorithmId != 0 && !CheckDigestSize(digest, static_cast<unsigned>(algorithmId)))
        return false;
    CLint r, s;
    ECDSA_Sign(*m_key, digest, r, s);
    signature = SignatureDer(r, s);
    return signature.count != 0;
}

bool IKeyPairECC::Verify(const CByteArray& digest, int algorithmId, const CByteArray& signature)
{
    if (!m_key || !m_key->isValid() || m_key->kind != EccKindWeierstrass)
        return false;
    if (algorithmId != 0 && !CheckDigestSize(digest, static_cast<unsigned>(algorithmId)))
        return false;
    CParser parser;
    if (!parser.LoadDer(signature, true, true, false))
        return false;
    // The signature is read as the first two INTEGER nodes found. The comparison with the rebuilt
    // encoding below is what rules out additional content.
    const CElement integer(CTokens::DER_INTEGER);
    const CElementNode* first = parser.Find(integer, CString());
    const CElementNode* second = first ? parser.FindNext(integer, CString()) : nullptr;
    if (!first || !second)
        return false;
    const CLint r = IntegerValue(first);
    const CLint s = IntegerValue(second);
    // Anything but the signer's own encoding of r and s (other wrapping, trailing or
    // negative integers, long forms) is refused.
    const CByteArray canonical = SignatureDer(r, s);
    if (canonical.count == 0 || canonical != signature)
        return false;
    return !ECDSA_Verify(*m_key, digest, r, s);
}

bool IKeyPairECC::ComputeSharedSecret(const CByteArray& peerPublicKey, CByteArray& out)
{
    // computeSharedSecret returns true on failure, hence the negation. There is no test for the
    // curve kind, so Montgomery keys, which Sign refuses, can be used here.
    return m_key && m_key->isValid() && !m_key->computeSharedSecret(peerPublicKey, out);
}

CByteArray IKeyPairECC::GetPublicKey() { return m_key ? toBytes(m_key->publicPoint) : CByteArray(); }

bool IKeyPairECC::SetPublicKey(const CByteArray& encodedPoint)
{
    // Replaces the point on the curve already held; MakeKey is the way to change the curve.
    return m_key && m_key->setPublicKey(encodedPoint) && m_key->isValid();
}

bool IKeyPairECC::MakeKey(const CString& curveOID, const CByteArray& point)
{
    // Clearing comes first, so every failure leaves the holder empty and not with the previous
    // key.
    Clear();
    const int id = GetAlgorithmIdByName(curveOID);
    if (!IsCurveId(id))
        return false;
    m_key = new CEccKey(id);
    if (!m_key->isValid() || !m_key->setPublicKey(point))
    {
        Clear();
        return false;
    }
    return true;
}

bool IKeyPairECC::ImportPublic(const CKeyPairECCX509& spki) { return MakeKey(spki.curveOID, spki.publicKey); }

bool IKeyPairECC::ImportPrivate(const CPkcs1ECC& container)
{
    // MakeKey has to run first: it replaces the whole key object, and a scalar stored earlier
    // would be lost with it.
    if (!MakeKey(container.curveOID, container.publicKey))
        return false;
    m_key->privateScalar = CLint(container.privateKey, false);
    return true;
}

bool IKeyPairECC::Import(const CByteArray& bytes)
{
    Clear();
    CPkcs8 outer;
    // The outermost container is tried first. Once the bytes decode as PKCS #8 the answer is
    // final, and the bare forms further down are not tried.
    if (outer.DecodeQuiet(bytes))
    {
        if (outer.keyAlgorithm != kEcPublicKey)
            return false;
        // The curve of the AlgorithmIdentifier; the inner structure may leave it out.
        CAsn1ObjectIdentifier named;
        if (!named.DecodeQuiet(outer.keyAlgorithm.GetParameters()))
            return false;
        CPkcs1ECC inner(true);
        if (inner.DecodeQuiet(outer.keyMaterial))
        {
            // An inner curve name is optional but must agree with the outer one, which is then
            // filled in because MakeKey needs a curve.
            if (inner.curveOID.IsNotEmpty() && inner.curveOID != named.GetText())
                return false;
            inner.curveOID = named.GetText();
            return ImportPrivate(inner);
        }
        // A public key exported as PKCS #8 carries a SubjectPublicKeyInfo inside, so that form is
        // tried second.
        CKeyPairECCX509 spki;
        if (spki.DecodeQuiet(outer.keyMaterial))
            return ImportPublic(spki);
        return false;
    }
    CPkcs1ECC inner;
    if (inner.DecodeQuiet(bytes))
        return ImportPrivate(inner);
    CKeyPairECCX509 spki;
    if (spki.DecodeQuiet(bytes))
        return ImportPublic(spki);
    return false;
}

bool IKeyPairECC::Export(CByteArray& out, int format, bool publicOnly)
{
    if (!m_key)
        return false;
    switch (format)
    {
    case KeyFormatX509:
    {
        // This format has no place for a private scalar, so a request for one fails instead of
        // quietly giving the public half.
        if (!publicOnly)
        {
            LogGlobalError(CString("Can't export private key in x509 format"));
            return false;
        }
        CKeyPairECCX509 spki;
        spki.curveOID = m_key->curveOID;
        spki.publicKey = toBytes(m_key->publicPoint);
        return spki.Encode(out);
    }
    case KeyFormatPkcs1:
    {
        CPkcs1ECC container;
        container.curveOID = m_key->curveOID;
        container.publicKey = toBytes(m_key->publicPoint);
        // The scalar is written at the order's full byte length, 66 bytes for a 521-bit order, so
        // its size does not show leading zeros. A zero scalar means the key is public only, and
        // the field stays unset.
        if (!publicOnly && !m_key->privateScalar.IsZero())
            container.privateKey = m_key->privateScalar.toByteArray(true, m_key->n.ByteLength() * 8);
        return container.Encode(out);
    }
    case KeyFormatPkcs8:
    {
        CPkcs8 outer;
        outer.keyAlgorithm = kEcPublicKey;
        // Calls itself for the inner structure, in one of the two forms Import looks for. The
        // curve goes into the algorithm parameters, from which Import takes it.
        if (!outer.keyAlgorithm.SetParameters(CString("OBJECT_IDENTIFIER{\"%\"}").Arg(m_key->curveOID)) ||
            !Export(outer.keyMaterial, publicOnly ? KeyFormatX509 : KeyFormatPkcs1, publicOnly))
        {
            // The caller gets an empty array on this failure, not leftover content.
            out = CByteArray();
            return false;
        }
        return outer.Encode(out);
    }
    case KeyFormatRaw:
        out = publicOnly ? toBytes(m_key->publicPoint) : m_key->privateScalar.toByteArray(true, 0);
        return out.count != 0;
    default:
        return false;
    }
}
