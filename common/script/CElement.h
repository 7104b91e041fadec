#pragma once
// One typed value of the script language, settings text, JSON, ASN.1 templates
// and DER data: a kind, a sign flag and the value bytes (texts as UTF-8,
// integers as big-endian magnitudes). Owns its bytes; copies are deep. Not
// locked: an element belongs to whoever holds it. Built into lw_parser.

#include "common/base/CAvlTraits.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/script/CTokens.h"

class CElementNode;
class CLint;
class CStream;

class CElement : public CTokens
{
public:
    CElement() : m_type(UNKNOWN), m_negative(false) {}
    CElement(const CElement& other) : m_type(other.m_type), m_negative(other.m_negative), m_value(other.m_value) {}
    // Null gives an empty UNKNOWN element.
    CElement(const CElement* other);
    // The node's element; null gives an empty element.
    CElement(const CElementNode& node);
    CElement(const CElementNode* node);
    // The text's bytes without terminator; null or "" gives no bytes.
    CElement(const char* text, Token type);
    explicit CElement(Token type) : m_type(type), m_negative(false) {}
    CElement(const CByteArray& bytes, Token type) : m_type(type), m_negative(false), m_value(bytes) {}
    CElement(const void* bytes, unsigned int length, Token type);
    CElement(const CString& text, Token type);
    // STRING of the text's UTF-8; null gives no bytes.
    CElement(const CString* text);
    // BINARY of every byte the stream holds.
    explicit CElement(const CStream& stream);
    // STRING of one byte; the sign flag marks a byte of 0x80 or above.
    CElement(char c);
    // UNSIGNED of one byte.
    CElement(unsigned char c);
    // INTEGER: minimal big-endian magnitude, sign flag for negative values.
    CElement(short value);
    CElement(int value);
    CElement(long long value);
    CElement(unsigned short value);
    CElement(unsigned int value);
    CElement(unsigned long long value);
    virtual ~CElement() {}

    CElement& operator=(const CElement& other);
    // Changes the kind only.
    CElement& operator=(Token type)
    {
        m_type = type;
        return *this;
    }
    // STRING of the UTF-8; the sign flag stays.
    CElement& operator=(const CString& text);
    // BINARY of the bytes; the sign flag stays.
    CElement& operator=(const CByteArray& bytes);
    // INTEGER, minimal magnitude, sign flag exactly for negative values.
    CElement& operator=(long long value);

    Token GetType() const { return m_type; }
    void SetType(Token type) { m_type = type; }
    bool IsNegative() const { return m_negative; }
    void SetNegative(bool negative) { m_negative = negative; }
    unsigned int Length() const { return m_value.count; }
    bool IsEmpty() const { return m_value.count == 0; }
    bool IsNotEmpty() const { return m_value.count != 0; }
    bool IsKeyword() const { return IsKeywordKind(m_type); }
    void Clear();
    CByteArray toByteArray() const { return m_value; }
    // The value bytes in place (streams over an element read them directly).
    CByteArray& Bytes() { return m_value; }
    const CByteArray& Bytes() const { return m_value; }
    // An empty value first gets one zero byte.
    unsigned char FirstByte();
    // An index past the end first extends the value with zero bytes.
    unsigned char ByteAt(unsigned int index);

    long long toInt64() const;
    int toInt() const { return static_cast<int>(toInt64()); }
    unsigned int toUInt() const { return static_cast<unsigned int>(toInt64()); }
    // The low 64 bits of the magnitude; the sign flag is not applied.
    unsigned long long toUInt64() const { return m_value.toUInt64(true); }
    unsigned long long toULongLong() const { return toUInt64(); }
    unsigned int toUInt32() const { return static_cast<unsigned int>(toUInt64()); }
    CLint toLint() const;
    double toDouble() const;

    // With decorated, the kind's marks (quotes, "$", "#", "@", ...) too.
    CString toString(bool decorated) const;
    // The same text as UTF-8 bytes appended to out.
    void AppendText(CByteArray& out, bool decorated) const;

    // The key order of every map keyed by elements: sign, then bytes (shorter
    // first), and the kind only when one side has no bytes.
    bool operator<(const CElement& other) const;
    bool operator>(const CElement& other) const { return other < *this; }
    // The equality of tree searches: a label also equals the string,
    // expression or keyword it names, and integers compare by value.
    bool operator==(const CElement& other) const;
    bool operator!=(const CElement& other) const { return !(*this == other); }
    // Same bytes as the text, whatever the kind.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool SameTypeAndBytes(const CElement& other) const
    {
        return m_type == other.m_type && m_value == other.m_value;
    }
    // The keyword kind the text names (SEQUENCE, INTEGER, ...), else UNKNOWN.
    Token KeywordType() const;
    // The keyword text of a kind 58 to 90; null for any other kind.
    static const char* KeywordText(int kind);

private:
    Token m_type;
    // Printing an UNSIGNED clears it, as the text form ignores it.
    mutable bool m_negative;
    CByteArray m_value;
};

// Keys placed by <, found by ==. An integer with leading zero bytes and a
// label naming a keyword kind equal keys that the order puts elsewhere, so a
// lookup that misses on the ordered path looks at every key for those.
template <> struct CAvlKeyOrder<CElement>
{
    static const bool equalIsEquivalent = false;
    static int Compare(const CElement& a, const CElement& b) { return a < b ? -1 : (b < a ? 1 : 0); }
    static bool MayBeElsewhere(const CElement& key);
};
