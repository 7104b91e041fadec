// Built into lw_pki.
#include "common/crypto/X509Name.h"

#include "common/base/CLogger.h"
#include "common/crypto/CDerCodec.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

namespace
{
CElement Label(const CString& text)
{
    return CElement(text, CTokens::LABEL);
}

const bool* PrintableTable()
{
    static const struct STable
    {
        bool allowed[128];
        STable() : allowed()
        {
            const char* alphabet =
                "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz  '()+,-./:=?";
            for (const char* c = alphabet; *c; ++c)
                allowed[static_cast<unsigned char>(*c)] = true;
        }
    } table;
    return table.allowed;
}

struct SShortName
{
    CString oid;
    CString shortName;
};

const CArray<SShortName>& ShortNames()
{
    static const CArray<SShortName> table = []
    {
        static const char* const pairs[][2] = {{"2.5.4.6", "c"},
                                               {"2.5.4.8", "st"},
                                               {"2.5.4.7", "l"},
                                               {"2.5.4.10", "o"},
                                               {"2.5.4.11", "ou"},
                                               {"2.5.4.5", "serialNumber"},
                                               {"2.5.4.42", "g"},
                                               {"2.5.4.4", "sn"},
                                               {"1.2.840.113549.1.9.1", "em"},
                                               {"2.5.4.3", "cn"},
                                               {"2.5.4.12", "t"},
                                               {"2.5.4.65", "ps"},
                                               {"0.9.2342.19200300.100.1.25", "domainComponent"}};
        CArray<SShortName> made;
        for (const auto& pair : pairs)
            made.Append(SShortName{CString(pair[0]), CString(pair[1])}, 1);
        return made;
    }();
    return table;
}

const CString* ShortName(const CString& oid)
{
    const CArray<SShortName>& table = ShortNames();
    for (unsigned i = 0; i < table.count; ++i)
        if (table.data[i].oid == oid)
            return &table.data[i].shortName;
    return nullptr;
}

// A value in a one-line name: the separators and the escape itself get a
// backslash, control characters the backslash and two hex digits, so that no
// value can end a log line or pose as a further attribute.
void AppendEscaped(const CString& value, CString& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < value.Length(); ++i)
    {
        const unsigned c = value.GetAt(i).Value();
        if (c == ',' || c == '=' || c == '+' || c == '\\')
        {
            out.Append(CString("\\"));
            out.Append(CString(CChar(c)));
        }
        else if (c < 0x20 || c == 0x7F)
        {
            const char escaped[] = {'\\', hex[c >> 4], hex[c & 15], 0};
            out.Append(CString(escaped));
        }
        else
            out.Append(CString(CChar(c)));
    }
}

// The decoded children of a list, each into a new object appended to the array. A child
// that does not decode fails the list: kept with what its decoding left, it would be written
// back as something else than was read.
template <class T>
bool AppendChildren(CAsn1Object& list, const char* kind, const CElementNode* children, CArray<T>& into)
{
    int number = 0;
    for (const CElementNode* child = children; child; child = child->next)
    {
        ++number;
        CElementNode* alone = child->Clone(false);
        T item;
        const bool ok = item.DecodeNode(alone);
        delete alone;
        if (!ok)
        {
            list.NoteError(
                CString("% %: %")
                    .Arg(CString(kind))
                    .Arg(number)
                    .Arg(item.GetError().IsEmpty() ? CString("does not decode") : item.GetError()));
            return false;
        }
        into.Append(item, 1);
    }
    return true;
}
} // namespace

bool IsPrintableString(const CString& text)
{
    const bool* allowed = PrintableTable();
    for (int i = 0; i < text.Length(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c >= 128 || !allowed[c])
            return false;
    }
    return true;
}

namespace X509
{
bool DecodeItem(CAsn1Object& from, const char* name, CAsn1Object& into)
{
    CElementNode* node = nullptr;
    if (!from.GetNode(name, node, false))
        return false;
    const bool ok = into.DecodeNode(node);
    delete node;
    if (!ok)
        from.NoteError(CString("'%': %")
                           .Arg(CString(name))
                           .Arg(into.GetError().IsEmpty() ? CString("does not decode") : into.GetError()));
    return ok;
}

// Name attribute.

static const char* const kNameTemplate = "SET{SEQUENCE[CONSTRUCTED]{OBJECT_IDENTIFIER{oid},type{value}}}";

CName::CName() : CAsn1Object(CString(kNameTemplate)) {}

CName::CName(const CByteArray& der) : CAsn1Object(CString(kNameTemplate))
{
    Decode(der);
}

CName::CName(const CString& oid, const CString& value)
    : CAsn1Object(CString(kNameTemplate)), oid(oid), value(value)
{
}

CName::CName(const CName& other)
    : CAsn1Object(other), oid(other.oid), type(other.type), value(other.value),
      m_decodedElement(other.m_decodedElement), m_decodedType(other.m_decodedType)
{
}

CName& CName::operator=(const CName& other)
{
    oid = other.oid;
    type = other.type;
    value = other.value;
    m_decodedElement = other.m_decodedElement;
    m_decodedType = other.m_decodedType;
    return *this;
}

CName::~CName() {}

void CName::Clear()
{
    oid.Clear();
    value.Clear();
    m_decodedElement = CByteArray();
    m_decodedType.Clear();
}

bool CName::setValues()
{
    if (!SetString("oid", oid))
        return false;
    CString keyword = type;
    if (keyword.IsNotEmpty())
    {
        if (keyword == CString("PrintableString") && !IsPrintableString(value))
        {
            CLogger log("setValues");
            log.LogError(CString("Encoding error; Illegal 'PrintableString': %").Arg(value));
        }
    }
    else
        keyword = IsPrintableString(value) ? CString("PrintableString") : CString("UTF8String");

    const CElement typeElement = Label(keyword);
    if (typeElement.KeywordType() == 0)
    {
        // No keyword: the text stands for a whole value element. The one this
        // name was decoded from goes back as it was read, whatever its bytes.
        const CByteArray raw =
            m_decodedElement.count && type == m_decodedType ? m_decodedElement : keyword.toByteArray(0);
        CElementNode node(CElement(raw, CTokens::BINARY));
        return SetNode("type", &node);
    }
    CElementNode node(typeElement);
    node.SetContent(CElement(value, CTokens::STRING));
    return SetNode("type", &node);
}

bool CName::getValues()
{
    CByteArray element;
    if (!GetString("oid", oid, false) || !GetBytes("type", element, false))
        return false;
    m_decodedElement = element;
    type = CString(element);
    m_decodedType = type;
    // An empty value element has no contents to find.
    if (!GetString("value", value, false))
        value.Clear();
    return true;
}

// Distinguished name.

CDistinquistName::CDistinquistName() {}

CDistinquistName::CDistinquistName(const CByteArray& der)
{
    Decode(der);
}

CDistinquistName::CDistinquistName(const CDistinquistName& other)
    : CAsn1SequenceOfObjects(), names(other.names)
{
}

CDistinquistName& CDistinquistName::operator=(const CDistinquistName& other)
{
    if (this != &other)
    {
        CAsn1ListOfObjects::Clear();
        names = other.names;
    }
    return *this;
}

CDistinquistName::~CDistinquistName() {}

void CDistinquistName::Clear()
{
    CAsn1ListOfObjects::Clear();
    names = CArray<CName>();
}

CString CDistinquistName::GetAttribute(const CString& oid) const
{
    for (unsigned i = 0; i < names.count; ++i)
        if (names.data[i].oid == oid)
            return names.data[i].value;
    return CString();
}

CString CDistinquistName::toString() const
{
    CString text;
    for (unsigned i = 0; i < names.count; ++i)
    {
        const CString* shortName = ShortName(names.data[i].oid);
        if (!shortName)
            continue;
        text.AppendSeparator(CString(","));
        text.Append(*shortName);
        text.Append(CString("="));
        AppendEscaped(names.data[i].value, text);
    }
    return text;
}

bool CDistinquistName::setValues()
{
    CAsn1ListOfObjects::Clear();
    for (unsigned i = 0; i < names.count; ++i)
    {
        CByteArray der;
        if (!names.data[i].Encode(der))
            return false;
        Add(CElement(der, CTokens::BINARY));
    }
    return CAsn1SequenceOfObjects::setValues();
}

bool CDistinquistName::getValues()
{
    if (!CAsn1SequenceOfObjects::getValues())
        return false;
    return AppendChildren(*this, "name", GetObjects(), names);
}

// Extension.

static const char* const kExtensionTemplate =
    "SEQUENCE[CONSTRUCTED]{oid,BOOLEAN(OPTIONAL){mandatory},OCTET_STRING[PRIMITIVE]{value}}";

CExtension::CExtension() : CAsn1Object(CString(kExtensionTemplate)), mandatory(false) {}

CExtension::CExtension(const CByteArray& der) : CAsn1Object(CString(kExtensionTemplate)), mandatory(false)
{
    Decode(der);
}

CExtension::CExtension(const CExtension& other)
    : CAsn1Object(other), identifier(other.identifier), mandatory(other.mandatory), value(other.value)
{
}

CExtension& CExtension::operator=(const CExtension& other)
{
    identifier = other.identifier;
    mandatory = other.mandatory;
    value = other.value;
    return *this;
}

CExtension::~CExtension() {}

void CExtension::Clear()
{
    identifier.Clear();
    mandatory = false;
    value = CByteArray();
}

bool CExtension::setValues()
{
    if (mandatory && !SetByte("mandatory", 255))
        return false;
    CByteArray oid;
    if (!identifier.Encode(oid))
        oid = CByteArray();
    return SetBytes("oid", oid) && SetBytes("value", value);
}

bool CExtension::getValues()
{
    CByteArray flag;
    mandatory = GetBytes("mandatory", flag, false) && flag.count == 1 && flag.data[0] == 0xFF;
    // The contents come back with their explored elements; none for an empty string.
    if (!GetBytes("value", value, true))
    {
        // Not found because another element stands where the OCTET STRING belongs.
        if (GetError().IsNotEmpty())
            return false;
        value = CByteArray();
    }
    return DecodeItem(*this, "oid", identifier);
}

// Extension list.

CExtensions::CExtensions() {}

CExtensions::CExtensions(const CByteArray& der)
{
    Decode(der);
}

CExtensions::CExtensions(const CExtensions& other) : CAsn1SequenceOfObjects(), extensions(other.extensions) {}

CExtensions& CExtensions::operator=(const CExtensions& other)
{
    if (this != &other)
    {
        CAsn1ListOfObjects::Clear();
        extensions = other.extensions;
    }
    return *this;
}

CExtensions::~CExtensions() {}

void CExtensions::Clear()
{
    CAsn1ListOfObjects::Clear();
    extensions = CArray<CExtension>();
}

CExtension* CExtensions::Find(const CString& oid)
{
    for (unsigned i = 0; i < extensions.count; ++i)
        if (extensions.data[i].GetOid() == oid)
            return &extensions.data[i];
    return nullptr;
}

const CExtension* CExtensions::Find(const CString& oid) const
{
    return const_cast<CExtensions*>(this)->Find(oid);
}

void CExtensions::Add(const CExtension& extension)
{
    extensions.Append(extension, 1);
}

bool CExtensions::setValues()
{
    CAsn1ListOfObjects::Clear();
    for (unsigned i = 0; i < extensions.count; ++i)
    {
        CByteArray der;
        if (!extensions.data[i].Encode(der))
            return false;
        CAsn1ListOfObjects::Add(CElement(der, CTokens::BINARY));
    }
    return CAsn1SequenceOfObjects::setValues();
}

bool CExtensions::getValues()
{
    if (!CAsn1SequenceOfObjects::getValues())
        return false;
    return AppendChildren(*this, "extension", GetObjects(), extensions);
}

// Issuer and serial number.

CIssuerAndSerialNumber::CIssuerAndSerialNumber()
    : CAsn1Object(CString("SEQUENCE[CONSTRUCTED]{issuer,INTEGER{serialNumber}}"))
{
}

CIssuerAndSerialNumber::~CIssuerAndSerialNumber() {}

void CIssuerAndSerialNumber::Clear()
{
    issuer.Clear();
    serialNumber = CLint(0);
}

bool CIssuerAndSerialNumber::setValues()
{
    CByteArray der;
    if (!issuer.Encode(der))
        return false;
    return SetBytes("issuer", der) && SetInteger("serialNumber", serialNumber);
}

bool CIssuerAndSerialNumber::getValues()
{
    return DecodeItem(*this, "issuer", issuer) && GetInteger("serialNumber", serialNumber);
}
} // namespace X509
