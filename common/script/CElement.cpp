// Built into lw_parser.
#include "common/script/CElement.h"

#include "common/base/CStream.h"
#include "common/crypto/CLint.h"
#include "common/script/CElementNode.h"

#include <cstring>

namespace
{
const char* const kKeywordTexts[] = {
    "APPLICATION", "CONTEXT_SPECIFIC", "PRIVATE", "BOOLEAN", "INTEGER", "BIT_STRING", "OCTET_STRING", "NULL",
    "OBJECT_IDENTIFIER", "ObjectDescriptor", "EXTERNAL", "REAL", "ENUMERATED", "UTF8String", "SEQUENCE", "SET",
    "NumericString", "PrintableString", "TeletexString", "VideotexString", "IA5String", "UTCTime",
    "GeneralizedType", "GraphicsString", "VisibleString", "GeneralString", "UniversalStrin", "BMPString",
    "PRIMITIVE", "IMPLICIT", "EXPLICIT", "CONSTRUCTED", "OPTIONAL"};

// The texts KeywordType tests, in the order it tests them.
struct SKeyword
{
    const char* text;
    CTokens::Token type;
};
const SKeyword kKeywordOrder[] = {
    {"SEQUENCE", CTokens::DER_SEQUENCE},
    {"SET", CTokens::DER_SET},
    {"INTEGER", CTokens::DER_INTEGER},
    {"CONTEXT_SPECIFIC", CTokens::ASN1_CONTEXT},
    {"APPLICATION", CTokens::ASN1_APPLICATION},
    {"OBJECT_IDENTIFIER", CTokens::DER_OBJECT_IDENTIFIER},
    {"OCTET_STRING", CTokens::DER_OCTET_STRING},
    {"BIT_STRING", CTokens::DER_BIT_STRING},
    {"BOOLEAN", CTokens::DER_BOOLEAN},
    {"UTF8String", CTokens::DER_UTF8String},
    {"NULL", CTokens::DER_NULL},
    {"ObjectDescriptor", CTokens::DER_ObjectDescriptor},
    {"EXTERNAL", CTokens::DER_EXTERNAL},
    {"REAL", CTokens::DER_REAL},
    {"ENUMERATED", CTokens::DER_ENUMERATED},
    {"NumericString", CTokens::DER_NumericString},
    {"PrintableString", CTokens::DER_PrintableString},
    {"TeletexString", CTokens::DER_TeletexString},
    {"VideotexString", CTokens::DER_VideotexString},
    {"IA5String", CTokens::DER_IA5String},
    {"UTCTime", CTokens::DER_UTCTime},
    {"GeneralizedType", CTokens::DER_GeneralizedType},
    {"GraphicsString", CTokens::DER_GraphicsString},
    {"VisibleString", CTokens::DER_VisibleString},
    {"GeneralString", CTokens::DER_GeneralString},
    {"UniversalStrin", CTokens::DER_UniversalString},
    {"BMPString", CTokens::DER_BMPString},
    {"PRIMITIVE", CTokens::PRIMITIVE},
    {"IMPLICIT", CTokens::IMPLICIT},
    {"EXPLICIT", CTokens::EXPLICIT},
    {"CONSTRUCTED", CTokens::CONSTRUCTED},
    {"OPTIONAL", CTokens::OPTIONAL},
    {"LABEL", CTokens::XML_DATA},
    {"BINARY", CTokens::BINARY},
    {"BASE64", CTokens::BASE64},
    {"#include", CTokens::INCLUDE},
    {"PRIVATE", CTokens::ASN1_PRIVATE},
};

// The 22 to 50 symbols; SLASH and DIV are both "/".
const char* const kSymbols[] = {",", ".", ":", ";", "/", "\\", "=", "==", ">", ">=", "<", "<=", "{", "}", "[",
                                "]", "(", ")", "+", "++", "-", "--", "*", "/", "&&", "||", "!", "!=", "%"};

void Put(CByteArray& out, const char* text) { out.Append(CByteArray(text, TextLength(text)), 0); }
void Put(CByteArray& out, const CByteArray& bytes) { out.Append(bytes, 0); }

// The value bytes read as an unsigned big-endian number without leading zeros.
bool SameMagnitude(const CByteArray& a, const CByteArray& b)
{
    unsigned i = 0, j = 0;
    while (i < a.count && a.data[i] == 0)
        ++i;
    while (j < b.count && b.data[j] == 0)
        ++j;
    if (a.count - i != b.count - j)
        return false;
    return a.count - i == 0 || std::memcmp(a.data + i, b.data + j, a.count - i) == 0;
}

bool IsTextKind(CTokens::Token t) { return t == CTokens::LABEL || t == CTokens::STRING || t == CTokens::EXPRESSION; }
} // namespace

CElement::CElement(const CElement* other) : m_type(UNKNOWN), m_negative(false)
{
    if (other)
        *this = *other;
}

CElement::CElement(const CElementNode& node) : CElement(node.element) {}

CElement::CElement(const CElementNode* node) : m_type(UNKNOWN), m_negative(false)
{
    if (node)
        *this = node->element;
}

CElement::CElement(const char* text, Token type) : m_type(type), m_negative(false)
{
    if (text && *text)
        m_value = text;
}

CElement::CElement(const void* bytes, unsigned int length, Token type)
    : m_type(type), m_negative(false), m_value(bytes, length)
{
}

CElement::CElement(const CString& text, Token type) : m_type(type), m_negative(false), m_value(text.toByteArray(0)) {}

CElement::CElement(const CString* text) : m_type(STRING), m_negative(false)
{
    if (text)
        m_value = text->toByteArray(0);
}

CElement::CElement(const CStream& stream) : m_type(BINARY), m_negative(false), m_value(stream.toByteArray()) {}

CElement::CElement(char c) : m_type(STRING), m_negative(static_cast<unsigned char>(c) >= 0x80), m_value(&c, 1) {}

CElement::CElement(unsigned char c) : m_type(UNSIGNED), m_negative(false), m_value(&c, 1) {}

CElement::CElement(short value) : CElement(static_cast<long long>(value)) {}
CElement::CElement(int value) : CElement(static_cast<long long>(value)) {}

CElement::CElement(long long value) : m_type(INTEGER), m_negative(value < 0) { m_value.fromInt(value, true); }

CElement::CElement(unsigned short value) : CElement(static_cast<unsigned long long>(value)) {}
CElement::CElement(unsigned int value) : CElement(static_cast<unsigned long long>(value)) {}

CElement::CElement(unsigned long long value) : m_type(INTEGER), m_negative(false) { m_value.SetInt64(value, true); }

CElement& CElement::operator=(const CElement& other)
{
    if (this != &other)
    {
        m_type = other.m_type;
        m_negative = other.m_negative;
        m_value = other.m_value;
    }
    return *this;
}

CElement& CElement::operator=(const CString& text)
{
    m_type = STRING;
    m_value = text.toByteArray(0);
    return *this;
}

CElement& CElement::operator=(const CByteArray& bytes)
{
    m_type = BINARY;
    m_value = bytes;
    return *this;
}

CElement& CElement::operator=(long long value)
{
    m_type = INTEGER;
    m_negative = value < 0;
    // The magnitude of the most negative value is 2^63, which the unsigned form holds.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    m_value.SetInt64(magnitude, true);
    return *this;
}

void CElement::Clear()
{
    m_type = UNKNOWN;
    m_negative = false;
    m_value.count = 0;
}

unsigned char CElement::FirstByte()
{
    if (m_value.count == 0)
        m_value = CByteArray("", 1);
    return m_value.data[0];
}

unsigned char CElement::ByteAt(unsigned int index)
{
    if (index >= m_value.count)
        m_value.Append(0, index + 1 - m_value.count);
    return m_value.data[index];
}

long long CElement::toInt64() const
{
    if (m_type == LABEL || m_type == STRING)
        return CString(m_value).toInt64();
    const unsigned long long magnitude = m_value.toUInt64(true);
    return m_negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
}

CLint CElement::toLint() const { return CLint(m_value, false); }

double CElement::toDouble() const
{
    const CString text = toString(false);
    const int point = text.Find(".");
    const CString whole = point < 0 ? text : text.Left(point);
    const bool negative = whole.Length() > 0 && whole.GetAt(0) == CChar('-');
    double result = negative ? static_cast<double>(whole.Mid(1).toUInt()) : static_cast<double>(whole.toInt());
    if (point >= 0)
    {
        const CString fraction = text.Mid(point + 1);
        double part = static_cast<double>(fraction.toUInt());
        for (int i = 0; i < fraction.Length(); ++i)
            part /= 10.0;
        result += part;
    }
    return negative ? -result : result;
}

const char* CElement::KeywordText(int kind)
{
    if (!IsKeywordKind(kind))
        return nullptr;
    return kKeywordTexts[kind - ASN1_APPLICATION];
}

CTokens::Token CElement::KeywordType() const
{
    for (const SKeyword& k : kKeywordOrder)
        if (*this == k.text)
            return k.type;
    return UNKNOWN;
}

void CElement::AppendText(CByteArray& out, bool decorated) const
{
    switch (m_type)
    {
    case UNKNOWN:
        return;
    case LABEL:
    case COMMENT:
    case XML_DATA:
    case EXPRESSION:
    case ERROR:
        Put(out, m_value);
        return;
    case VARIABLE:
        if (decorated)
            Put(out, "$");
        Put(out, m_value);
        return;
    case STRING:
        if (decorated)
            Put(out, "\"");
        Put(out, m_value);
        if (decorated)
            Put(out, "\"");
        return;
    case ASTRING:
        if (decorated)
            Put(out, "'");
        Put(out, m_value);
        if (decorated)
            Put(out, "'");
        return;
    case POINTER:
        if (decorated)
            Put(out, "*");
        Put(out, m_value);
        return;
    case REFERENCE:
        if (decorated)
            Put(out, "&");
        Put(out, m_value);
        return;
    case BOOLEAN:
        Put(out, m_value.count ? "TRUE" : "FALSE");
        return;
    case INTEGER:
    case UNSIGNED:
        if (m_value.count <= 8)
        {
            if (m_type == UNSIGNED)
                m_negative = false;
            const unsigned long long magnitude = m_value.toUInt64(true);
            if (m_negative && magnitude != 0)
                Put(out, "-");
            Put(out, CString::fromUInt64(magnitude).toByteArray(0));
            return;
        }
        if (decorated)
            Put(out, "#");
        if (m_type == INTEGER && m_negative && m_value.data[0] >= 0x80)
        {
            CByteArray padded("", 1);
            padded.Append(m_value, 0);
            Put(out, padded.toHex(false, false, false, false, 80));
        }
        else
            Put(out, m_value.toHex(false, false, false, false, 80));
        return;
    case BINARY:
        if (decorated)
            Put(out, "#");
        Put(out, m_value.toHex(false, false, false, false, 80));
        return;
    case BASE64:
        if (decorated)
            Put(out, "@");
        Put(out, m_value.toBase64(false, false, 76));
        return;
    case HASHTAG:
        Put(out, "#");
        return;
    case AT:
        Put(out, "@");
        return;
    case INCLUDE:
        Put(out, "#include");
        return;
    case TAB:
        Put(out, "\t");
        return;
    case SPACE:
        Put(out, " ");
        return;
    case CR:
        Put(out, "\r");
        return;
    case LF:
        Put(out, "\n");
        return;
    case XML_BEGIN:
        if (decorated)
            Put(out, "<");
        Put(out, m_value);
        if (decorated)
            Put(out, " ");
        return;
    case XML_BEGIN_TAG:
        if (decorated)
            Put(out, "<");
        Put(out, m_value);
        if (decorated)
            Put(out, ">");
        return;
    case XML_END:
        if (decorated)
            Put(out, ">");
        return;
    case XML_END_TAG:
        if (decorated)
            Put(out, "</");
        Put(out, m_value);
        if (decorated)
            Put(out, ">");
        return;
    case XML_DEF:
        if (decorated)
            Put(out, "<? ");
        Put(out, m_value);
        if (decorated)
            Put(out, " ?>");
        return;
    case XML_CDATA:
        if (decorated)
            Put(out, "<!CDATA[");
        Put(out, m_value);
        if (decorated)
            Put(out, "]]>");
        return;
    default:
        break;
    }
    if (m_type >= COMMA && m_type <= PERCENT)
        Put(out, kSymbols[m_type - COMMA]);
    else if (IsKeywordKind(m_type))
        Put(out, kKeywordTexts[m_type - ASN1_APPLICATION]);
    else
        Put(out, "UNIDENTIFIED TOKEN"); // LINE_COMMENT, LAST_TOKEN and anything past it
}

CString CElement::toString(bool decorated) const
{
    CByteArray text;
    AppendText(text, decorated);
    return CString(text);
}

bool CElement::operator<(const CElement& other) const
{
    if (m_negative != other.m_negative)
        return m_negative;
    if (m_value.count && other.m_value.count)
        return m_value < other.m_value;
    return m_type < other.m_type;
}

bool CElement::operator==(const CElement& other) const
{
    if (m_type == other.m_type && m_negative == other.m_negative && m_value == other.m_value)
        return true;
    if (m_type == LABEL && IsKeywordKind(other.m_type))
        return KeywordType() == other.m_type;
    if (other.m_type == LABEL && IsKeywordKind(m_type))
        return other.KeywordType() == m_type;
    if (m_type == LABEL && other.m_type != LABEL && IsTextKind(other.m_type))
        return m_value == other.m_value;
    if (other.m_type == LABEL && m_type != LABEL && IsTextKind(m_type))
        return m_value == other.m_value;
    if (m_type == INTEGER && other.m_type == INTEGER)
        return m_negative == other.m_negative && SameMagnitude(m_value, other.m_value);
    return false;
}

bool CElement::operator==(const char* text) const
{
    const unsigned n = TextLength(text);
    return n == m_value.count && (n == 0 || std::memcmp(m_value.data, text, n) == 0);
}

bool CAvlKeyOrder<CElement>::MayBeElsewhere(const CElement& key)
{
    const CTokens::Token type = key.GetType();
    if (type == CTokens::INTEGER || CTokens::IsKeywordKind(type))
        return true;
    return type == CTokens::LABEL && CTokens::IsKeywordKind(key.KeywordType());
}
