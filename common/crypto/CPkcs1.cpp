// Built into lw_pki.
#include "common/crypto/CPkcs1.h"

#include "common/crypto/CDerCodec.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{
const char* kEcTemplate = "SEQUENCE{INTEGER{version},OCTET_STRING(OPTIONAL){privateKey},"
                          "CONTEXT_SPECIFIC[0]{OBJECT_IDENTIFIER{curveOID}},"
                          "CONTEXT_SPECIFIC[1]{BIT_STRING {#00,publicKey}}}";
const char* kEcTemplateCurveOptional = "SEQUENCE{INTEGER{version},OCTET_STRING(OPTIONAL){privateKey},"
                                       "CONTEXT_SPECIFIC(OPTIONAL)[0]{OBJECT_IDENTIFIER{curveOID}},"
                                       "CONTEXT_SPECIFIC[1]{BIT_STRING {#00,publicKey}}}";

// The DER of one INTEGER, bound as the other objects bind their numbers.
bool IntegerDer(const CLint& value, CByteArray& out)
{
    CParser item;
    item.SetMode(CParser::TEMPLATE);
    if (!item.LoadAscii(CString("INTEGER{i}")) ||
        !item.Replace(CElement("i", CTokens::LABEL), CElement(value.toSignedBytes(), CTokens::BINARY)))
        return false;
    return item.SaveDer(out);
}
// Whether the decoded SEQUENCE holds the context-specific item of that number.
bool HasContextItem(const CElementNode* root, unsigned char number)
{
    for (const CElementNode* item = root ? root->content : nullptr; item; item = item->next)
        if (DerKindOf(item->element) == CTokens::ASN1_CONTEXT && item->index &&
            item->index->element.IsNotEmpty() && item->index->element.Bytes()[0] == number)
            return true;
    return false;
}
} // namespace

// Version and items.

CPkcs1::CPkcs1() : CAsn1Object(CString("SEQUENCE{INTEGER{version},keyMaterial}")), version(0), keyMaterial(nullptr) {}

CPkcs1::~CPkcs1() { delete keyMaterial; }

void CPkcs1::Clear()
{
    version = 0;
    delete keyMaterial;
    keyMaterial = nullptr;
}

bool CPkcs1::setValues() { return SetByte("version", version) && SetNode("keyMaterial", keyMaterial); }

bool CPkcs1::getValues() { return GetByte("version", version) && GetNode("keyMaterial", &keyMaterial, true); }

// RSAPrivateKey.

CPkcs1RSA& CPkcs1RSA::operator=(const CPkcs1RSA& other)
{
    key = other.key;
    return *this;
}

void CPkcs1RSA::Clear()
{
    key.p = CLint();
    key.q = CLint();
    key.d = CLint();
    key.pInverse = CLint();
    key.qInverse = CLint();
    key.dP = CLint();
    key.dQ = CLint();
}

bool CPkcs1RSA::setValues()
{
    delete keyMaterial;
    keyMaterial = nullptr;
    const CLint* values[] = {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dP, &key.dQ, &key.qInverse};
    CElementNode* last = nullptr;
    for (const CLint* value : values)
    {
        if (value->IsZero())
        {
            if (value == &key.d)
                break;
            return false;
        }
        CByteArray der;
        if (!IntegerDer(*value, der))
            return false;
        CElementNode* node = new CElementNode(CElement(der, CTokens::BINARY));
        if (last)
            last = last->AppendSibling(node);
        else
            keyMaterial = last = node;
    }
    return CPkcs1::setValues();
}

bool CPkcs1RSA::getValues()
{
    if (!CPkcs1::getValues() || version != 0 || !keyMaterial)
        return false;
    CLint* values[] = {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dP, &key.dQ, &key.qInverse};
    unsigned count = 0;
    for (const CElementNode* item = keyMaterial; item; item = item->next)
    {
        const CLint value = item->content ? item->content->element.toLint() : CLint();
        if (value.IsZero())
            break;
        if (count < 8)
            *values[count] = value;
        ++count;
    }
    return count == 2 || count == 3 || count == 8;
}

// ECPrivateKey.

CPkcs1ECC::CPkcs1ECC(bool curveInAlgorithm)
    : CAsn1Object(CString(curveInAlgorithm ? kEcTemplateCurveOptional : kEcTemplate)), version(1),
      m_curveInAlgorithm(curveInAlgorithm)
{
    // The private key's octet string is the scalar and the bit string the point, never nested
    // DER, however their bytes look.
    SetExploreStrings(false);
}

CPkcs1ECC::~CPkcs1ECC() {}

void CPkcs1ECC::Clear()
{
    version = 1;
    publicKey = CByteArray();
    privateKey = CByteArray();
}

bool CPkcs1ECC::setValues()
{
    bool ok = SetByte("version", static_cast<unsigned char>(version)) && SetString("curveOID", curveOID) &&
              SetBytes("publicKey", publicKey);
    if (ok && privateKey.count)
        ok = SetBytes("privateKey", privateKey);
    return ok;
}

bool CPkcs1ECC::getValues()
{
    // Each step runs after the one before succeeded; the verdict is version and point.
    if (GetInt("version", version) && (GetString("curveOID", curveOID, false) || m_curveInAlgorithm) &&
        GetBytes("publicKey", publicKey, true))
        GetBytes("privateKey", privateKey, false);
    // The template lookup reads past an absent optional item into the next one.
    if (m_curveInAlgorithm && !HasContextItem(GetWorkingTree().GetRoot(), 0))
        curveOID.Clear();
    return version == 1 && publicKey.count != 0;
}
