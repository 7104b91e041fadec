// Built into lw_pki.
#include "common/crypto/X509Certificate.h"

#include "common/base/CLogger.h"
#include "common/crypto/CDerCodec.h"
#include "common/crypto/IKeyPair.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{
const char* const kVersion3Template =
    "SEQUENCE[CONSTRUCTED]{SEQUENCE[CONSTRUCTED]{CONTEXT_SPECIFIC[0] { INTEGER { version } },INTEGER { "
    "serialNumber },toBeSignedAlgorithm,issuer,validity,subject,publicKey,CONTEXT_SPECIFIC [ 3, CONSTRUCTED "
    "] { "
    "extensions }},signatureAlgorithm,signature }";
// Version 3 with an empty extension list: no [3], whose list may not be empty.
const char* const kVersion3BareTemplate =
    "SEQUENCE[CONSTRUCTED]{SEQUENCE[CONSTRUCTED]{CONTEXT_SPECIFIC[0] { INTEGER { version } },INTEGER { "
    "serialNumber },toBeSignedAlgorithm,issuer,validity,subject,publicKey},signatureAlgorithm,signature }";
const char* const kVersion1Template =
    "SEQUENCE[CONSTRUCTED] {SEQUENCE[CONSTRUCTED] {INTEGER { serialNumber "
    "},toBeSignedAlgorithm,issuer,validity,subject,publicKey},signatureAlgorithm,signature }";

CElement Label(const char* text)
{
    return CElement(text, CTokens::LABEL);
}

// The tag number of a context-specific element; -1 for any other.
long long ContextTag(const CElementNode* node)
{
    if (!node || node->GetType() != CTokens::ASN1_CONTEXT)
        return -1;
    return node->index ? node->index->element.toInt64() : 0;
}

unsigned Children(const CElementNode* node)
{
    unsigned n = 0;
    for (const CElementNode* child = node ? node->content : nullptr; child; child = child->next)
        ++n;
    return n;
}

const CElementNode* Child(const CElementNode* node, unsigned i)
{
    const CElementNode* child = node ? node->content : nullptr;
    while (child && i--)
        child = child->next;
    return child;
}

// Where the decoded tree lies outside both layouts. Unique identifiers ([1],
// [2]) are not kept, so such a certificate is refused rather than re-signed
// or compared without them.
enum class Layout
{
    version3,
    version1,
    uniqueIds,
    other
};

Layout LayoutOf(const CElementNode* root)
{
    if (!root || root->next || root->GetType() != CTokens::DER_SEQUENCE || Children(root) != 3)
        return Layout::other;
    const CElementNode* tbs = root->content;
    if (tbs->GetType() != CTokens::DER_SEQUENCE)
        return Layout::other;
    for (const CElementNode* child = tbs->content; child; child = child->next)
    {
        const long long tag = ContextTag(child);
        if (tag == 1 || tag == 2)
            return Layout::uniqueIds;
    }
    const unsigned n = Children(tbs);
    if (ContextTag(tbs->content) == 0)
    {
        if (n == 7)
            return Layout::version3;
        if (n == 8 && ContextTag(Child(tbs, 7)) == 3)
            return Layout::version3;
        return Layout::other;
    }
    return n == 6 ? Layout::version1 : Layout::other;
}

bool IsZeroTime(const CDateTime& t)
{
    return t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 && t.second == 0 &&
           t.millisecond == 0;
}

bool IsPlausibleTime(const CDateTime& t)
{
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 && t.minute < 60 &&
           t.second < 61;
}

// Digits where the form has them, the Z of UTC at the end, nothing else.
bool IsTimeText(const CString& text, bool utcTime)
{
    const int n = text.Length();
    const int digits = utcTime ? 12 : 14;
    if ((n != digits + 1 && (utcTime || n != digits + 5)) || text.GetAt(n - 1).Value() != 'Z')
        return false;
    for (int i = 0; i < n - 1; ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (i == digits ? c != '.' : c < '0' || c > '9')
            return false;
    }
    return true;
}

// A time element's text into the member, which takes the element's kind. The
// element's type and the text's form must agree, so that the time is written
// back as it was read.
bool ReadTime(const CElementNode* element, CDateTime& into)
{
    if (!element || !element->content)
        return false;
    const CTokens::Token kind = element->GetType();
    if (kind != CTokens::DER_UTCTime && kind != CTokens::DER_GeneralizedType)
        return false;
    const CString text = element->content->element.Bytes().toString();
    if (!IsTimeText(text, kind == CTokens::DER_UTCTime))
        return false;
    CString format;
    into.Parse(text, format);
    if (IsZeroTime(into) || !IsPlausibleTime(into))
        return false;
    const int read = into.GetAsn1Kind();
    return kind == CTokens::DER_UTCTime ? read == 1 : read == 2 || read == 3;
}

// The keyword and text a time is written with. A UTCTime holds the years
// 1950 to 2049 only: any other year is written as GeneralizedTime.
void TimeForm(const CDateTime& t, CString& keyword, CString& text)
{
    const CDateTime utc = t.ToUtc();
    switch (t.GetAsn1Kind())
    {
    case 1:
        if (utc.year >= 1950 && utc.year <= 2049)
        {
            keyword = "UTCTime";
            text = t.toString(CString());
            return;
        }
        break;
    case 3:
        keyword = "GeneralizedType";
        text = utc.toString(CString("yyyyMMddHHmmss.zzzZ"));
        return;
    default:
        break;
    }
    keyword = "GeneralizedType";
    text = utc.toString(CString("yyyyMMddHHmmssZ"));
}

// SEQUENCE { notBefore, notAfter }.
class CValidity : public CAsn1Object
{
public:
    CValidity(const CDateTime& from, const CDateTime& to)
        : CAsn1Object(CString("SEQUENCE{fromType{from},toType{to}}")), m_from(from), m_to(to)
    {
    }

protected:
    bool setValues() override { return SetTime("fromType", m_from) && SetTime("toType", m_to); }
    bool getValues() override { return false; }

private:
    bool SetTime(const char* slot, const CDateTime& time)
    {
        CString keyword, text;
        TimeForm(time, keyword, text);
        CElementNode node(CElement(keyword, CTokens::LABEL));
        node.SetContent(CElement(text, CTokens::STRING));
        return SetNode(slot, &node);
    }

    const CDateTime& m_from; // not owned
    const CDateTime& m_to;   // not owned
};

class CSerialNumber : public CAsn1Object
{
public:
    explicit CSerialNumber(const CLint& number) : CAsn1Object(CString("INTEGER{sn}")), m_number(number) {}

protected:
    bool setValues() override { return SetInteger("sn", m_number); }
    bool getValues() override { return false; }

private:
    const CLint& m_number; // not owned
};
} // namespace

namespace X509
{
// A further layout (version 1, or version 3 without [3]), reading and writing
// the certificate's members.
class CCertificate::CLayout : public CAsn1Object
{
public:
    CLayout(CCertificate& owner, const char* templateText, bool withVersion)
        : CAsn1Object(CString(templateText)), m_owner(owner), m_withVersion(withVersion)
    {
    }

protected:
    bool setValues() override { return m_owner.Bind(*this, m_withVersion, false); }
    bool getValues() override { return m_owner.Fetch(*this, false); }

private:
    CCertificate& m_owner; // not owned: the certificate that holds this layout
    bool m_withVersion;
};

CCertificate::CCertificate()
    : CAsn1Object(CString(kVersion3Template)), version(2), toBeSignedAlgorithm(true),
      signatureAlgorithm(true), m_version1(new CLayout(*this, kVersion1Template, false)),
      m_version3Bare(new CLayout(*this, kVersion3BareTemplate, true))
{
}

CCertificate::CCertificate(const CByteArray& der) : CCertificate()
{
    Decode(der);
}

CCertificate::~CCertificate()
{
    Clear();
}

void CCertificate::Clear()
{
    keyPair.Clear();
    toBeSignedAlgorithm.Clear();
    version = 2;
    serialNumber = CLint(0);
    validFrom.Clear();
    validTo.Clear();
    extensions.Clear();
}

bool CCertificate::getValues()
{
    const Layout layout = LayoutOf(GetWorkingTree().GetRoot());
    if (layout == Layout::uniqueIds)
    {
        LogGlobalError(CString("Unsupported certificate format"));
        return false;
    }
    if (layout == Layout::other)
    {
        NoteError(
            CString("no certificate: a SEQUENCE of the TBSCertificate, the algorithm and the signature"));
        return false;
    }
    if (layout == Layout::version1)
    {
        version = 0;
        if (m_version1->DecodeNode(GetWorkingTree().GetRoot()))
            return true;
        NoteError(m_version1->GetError());
        return false;
    }
    CByteArray number;
    if (!GetBytes("version", number, false) || number.count != 1)
    {
        NoteError(CString("'version': no one-octet INTEGER"));
        return false;
    }
    version = number.data[0];
    if (version != 0 && version != 2)
    {
        LogGlobalError(CString("Unsupported certificate format"));
        return false;
    }
    return Fetch(*this, version == 2);
}

// The signature is over the DER bytes: an encoding of the same fields in any other form is
// another text, which a reader might take apart otherwise than the signer did.
bool CCertificate::checkDecoded(const CByteArray& bytes)
{
    CString why;
    if (!CheckStrictDer(bytes, why))
    {
        NoteError(CString("no DER certificate: %").Arg(why));
        return false;
    }
    // The value of a standard extension (2.5.29.n) is the DER of its type; any other's is opaque.
    const CString standard("2.5.29.");
    for (unsigned i = 0; i < extensions.extensions.count; ++i)
    {
        const CExtension& extension = extensions.extensions[i];
        const CString oid = extension.GetOid();
        if (oid.Left(standard.Length()) == standard && oid.Mid(standard.Length()).Find(CString(".")) < 0 &&
            !CheckStrictDer(extension.value, why))
        {
            NoteError(CString("'extensions': the value of % is no DER: %").Arg(extension.GetOid()).Arg(why));
            return false;
        }
    }
    // What the walk cannot see: a default written out (version 1 as [0] 0, an extension
    // marked not critical). The members written again must be the bytes read.
    CByteArray again;
    if (!Encode(again) || !(again == bytes))
    {
        NoteError(CString("no DER certificate: a field in another form than its own (a default written out)"));
        return false;
    }
    return true;
}

bool CCertificate::Fetch(CAsn1Object& layout, bool withExtensions)
{
    CElementNode* validity = nullptr;
    if (!layout.GetNode("validity", validity, false))
        return false;
    const bool times = validity->GetType() == CTokens::DER_SEQUENCE && Children(validity) == 2 &&
                       ReadTime(Child(validity, 0), validFrom) && ReadTime(Child(validity, 1), validTo);
    delete validity;
    if (!times)
    {
        layout.NoteError(CString("'validity': not a SEQUENCE of two times (UTCTime or GeneralizedTime)"));
        return false;
    }

    // As two's complement, so that the few negative serial numbers in use
    // are written back as they came.
    CByteArray serial;
    if (!layout.GetBytes("serialNumber", serial, false))
        return false;
    serialNumber = CLint(serial, true);
    CByteArray publicKey;
    if (!DecodeItem(layout, "toBeSignedAlgorithm", toBeSignedAlgorithm) ||
        !DecodeItem(layout, "issuer", issuer) || !DecodeItem(layout, "subject", subject))
        return false;
    // Extensions are optional: a version 3 certificate may come without [3].
    CElementNode* list = nullptr;
    if (withExtensions && layout.GetNode("extensions", list, false))
    {
        const bool ok = extensions.DecodeNode(list);
        delete list;
        if (!ok)
        {
            layout.NoteError(CString("'extensions': %").Arg(extensions.GetError()));
            return false;
        }
    }
    if (!layout.GetBytes("publicKey", publicKey, false))
        return false;
    if (!keyPair.Import(publicKey))
    {
        layout.NoteError(CString("'publicKey': neither an RSA nor an EC public key"));
        return false;
    }
    return DecodeItem(layout, "signatureAlgorithm", signatureAlgorithm) &&
           DecodeItem(layout, "signature", signature);
}

bool CCertificate::setValues()
{
    if (version == 2 && extensions.extensions.count)
        return Bind(*this, true, true);
    if (version != 0 && version != 2)
        return false;
    // The other layout's DER takes the place of this whole tree.
    CByteArray der;
    CLayout& layout = version == 2 ? *m_version3Bare : *m_version1;
    return layout.Encode(der) && SetBytes(Label("SEQUENCE"), der);
}

bool CCertificate::Bind(CAsn1Object& layout, bool withVersion, bool withExtensions)
{
    CByteArray validity, algorithm, issuerDer, subjectDer, outerAlgorithm, signatureDer, extensionsDer;
    CValidity times(validFrom, validTo);
    if (!times.Encode(validity) || !toBeSignedAlgorithm.Encode(algorithm) || !issuer.Encode(issuerDer) ||
        !subject.Encode(subjectDer) || !signatureAlgorithm.Encode(outerAlgorithm) ||
        !signature.Encode(signatureDer))
        return false;
    if (withExtensions && !extensions.Encode(extensionsDer))
        return false;
    if (withVersion && !layout.SetByte("version", version))
        return false;
    if (!layout.SetInteger("serialNumber", serialNumber) ||
        !layout.SetBytes("toBeSignedAlgorithm", algorithm) || !layout.SetBytes("issuer", issuerDer) ||
        !layout.SetBytes("validity", validity) || !layout.SetBytes("subject", subjectDer) ||
        !layout.SetBytes("publicKey", keyPair.Export(KeyFormatX509, true)))
        return false;
    if (withExtensions && !layout.SetBytes("extensions", extensionsDer))
        return false;
    return layout.SetBytes("signatureAlgorithm", outerAlgorithm) &&
           layout.SetBytes("signature", signatureDer);
}

CByteArray CCertificate::GetToBeSigned()
{
    CByteArray der;
    if (!Encode(der))
        return CByteArray();
    CParser tree;
    if (!tree.LoadDer(der, false, false, false) || !tree.GetRoot() || !tree.GetRoot()->content)
        return CByteArray();
    CByteArray tbs;
    AppendDerElement(tree.GetRoot()->content, tbs);
    return tbs;
}

CByteArray CCertificate::GetSerialNumberDer() const
{
    CSerialNumber number(serialNumber);
    return number.toDer();
}
} // namespace X509
