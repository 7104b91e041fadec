#pragma once
// The system's text: an array of 32-bit code points with a cached 8-bit copy.
// Equality is exact; the ordering ignores the case of Latin letters.
// Not locked: a string belongs to one thread at a time, and c_str changes the
// cached copy, so even a shared const string needs its owner's lock there.

#include "common/base/CArray.h"
#include "common/base/CChar.h"

class CByteArray;
class CElement;
class CElementNode;
class CStream;
class CStringArray;
class CVariant;

class CString
{
public:
    CString() : m_text(nullptr) {}
    CString(const CString& other);
    // Takes other's code points; other is left empty.
    CString(CString&& other) noexcept : m_text(nullptr) { m_chars.Swap(other.m_chars); }
    // UTF-8; invalid sequences are dropped. A null pointer gives "".
    CString(const char* utf8);
    // UTF-8 up to the first null character or invalid sequence.
    CString(const CByteArray& utf8);
    // One code point; the null code point gives "".
    CString(const CChar& c);
    // The value's display text (its toString with the default format). Explicit: a number would
    // otherwise convert both ways, to a value and to a one-character CChar.
    explicit CString(const CVariant& value);
    // The element's plain text (no quotes or marks). Built into lw_parser.
    explicit CString(const CElement& element);
    virtual ~CString();

    // Each byte as one code point 0-255.
    static CString fromLatin1(const unsigned char* text);
    // Each 16-bit unit as one code point; surrogate pairs are not joined.
    static CString fromUtf16(const unsigned short* text);

    // Leaves the cached 8-bit copy alone; the next c_str replaces it.
    CString& operator=(const CString& other);
    // As the copy, without copying: other is left empty (with this string's former storage).
    CString& operator=(CString&& other) noexcept
    {
        m_chars.Swap(other.m_chars);
        other.m_chars.count = 0;
        return *this;
    }
    // Empties the string, then takes the plain text of the element or node
    // when the pointer is not null. Built into lw_parser.
    CString& operator=(const CElement* element);
    CString& operator=(const CElementNode* node);

    int Length() const { return static_cast<int>(Size()); }
    int Count() const { return static_cast<int>(Size()); }
    bool IsEmpty() const { return Size() == 0; }
    bool IsNotEmpty() const { return Size() != 0; }
    // Length 0; the buffer stays.
    void Clear() { m_chars.count = 0; }
    void Reserve(int n);
    // The null code point for an index outside the text.
    CChar GetAt(int index) const;
    // An index at or past the end first extends the text with null code points.
    CChar& operator[](int index);
    // No code point below 0x20.
    bool IsPrintable() const;

    CString& operator+=(const CString& text);
    CString& Append(const CString& text) { return *this += text; }
    // Appends only to a non-empty string: separators between list items.
    CString& AppendSeparator(const CString& text);
    CString& operator+=(const CChar& c);
    CString& operator+=(unsigned int code);
    CString& operator+=(unsigned char byte);

    bool operator==(const CString& other) const;
    bool operator!=(const CString& other) const { return !(*this == other); }
    // Case-insensitive for A-Z and U+00C0-U+00DF against their lower forms.
    bool operator<(const CString& other) const { return CompareNoCase(other) < 0; }
    bool operator>(const CString& other) const { return CompareNoCase(other) > 0; }
    // <0, 0 or >0 in the order of < and >, from one pass over the texts.
    int CompareNoCase(const CString& other) const;
    // Ordering or exact equality: "ABC" is neither <= nor >= "abc".
    bool operator<=(const CString& other) const { return *this < other || *this == other; }
    bool operator>=(const CString& other) const { return *this > other || *this == other; }

    // -1 when not found; a negative start counts as 0.
    int Find(const CString& text, int start = 0) const;
    int Find(const char* text) const;
    int Find(const CChar& c) const;
    int Find(char c) const;
    bool Contains(const CString& text) const { return Find(text, 0) >= 0; }
    // The text after the first occurrence of separator; "" when it does not occur.
    CString After(const CString& separator) const;

    // The first n code points; with a stop character, up to its last
    // occurrence within them.
    CString Left(int n, char stopAt = 0) const;
    CString Right(int n) const;
    CString Mid(int start) const;
    // Null code points inside the range are left out.
    CString Mid(int start, int count) const;
    CString Insert(int index, const CString& text) const;
    CString Remove(int index, int count) const;
    CString Elide(int length, const CString& suffix) const;
    CString Reverse() const;
    CString toString() const { return *this; }

    CString toLower() const;
    CString toUpper() const;
    void toLower(CString& out) const;
    int toUpper(CString& out) const;
    // Without the leading and trailing code points at or below 0x20.
    CString Trim() const;

    // 0 UTF-8; 1 Latin-1 with '?' for what does not fit; 2 Latin-1 without
    // control characters, unmappable code points and question marks.
    CByteArray toByteArray(int encoding) const;
    // Appends the UTF-8 bytes of toByteArray(0) to out, without a temporary; with dropControls
    // the code points below 0x20 are left out (the tab kept when keepTab).
    void AppendUtf8To(CByteArray& out, bool dropControls, bool keepTab) const;
    // Zero-terminated copy in a toByteArray encoding, valid until the next
    // c_str on this string or its destruction.
    const char* c_str(int encoding = 0) const;
    // Text whose UTF-8 bytes were read as Latin-1, decoded again; a string with
    // a code point above 255 stays as it is.
    CString DecodeUtf8() const;

    // Stream form: a 16-bit byte count in the stream's byte order, then the
    // UTF-8 bytes. A text of more than 65535 bytes is cut at the last whole
    // character that fits (logged, false).
    bool WriteTo(CStream& out) const;
    // False, leaving the string unchanged, when fewer bytes than the count
    // remain; the count's bytes are consumed even then.
    bool ReadFrom(CStream& in);

    // ---- Numbers, placeholders and padding (CStringFormat.cpp) ----

    // Decimal only, no locale, no exponent; text that breaks the rules gives 0
    // and overflow wraps. toInt64 stops at a full stop; toUInt64 skips a
    // leading "-" without applying it.
    int toInt() const;
    long long toInt64() const;
    unsigned int toUInt() const;
    unsigned long long toUInt64() const;
    // "." or "," separates the fraction; spaces are skipped.
    double toDouble() const;
    // The decimal digits of the text; every other byte is skipped.
    static unsigned long long ParseUInt64(const char* text);

    static CString fromInt(int value);
    static CString fromInt64(long long value);
    static CString fromUInt(unsigned int value);
    static CString fromUInt64(unsigned long long value);
    CString& operator=(int value);
    CString& operator=(long long value);
    CString& operator=(unsigned int value);
    CString& operator=(unsigned long long value);
    // Fixed point with the digits truncated, never rounded.
    static CString fromDouble(double value, int decimals);
    // printf conventions into a 1,024-byte buffer; longer results are cut
    // (and logged). A null format gives "". Numbers are written in the "C"
    // form ("2.50") whatever locale the program has set.
    static CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Fill the first "%" with the argument; without one, an unchanged copy.
    CString Arg(const CString& text) const;
    CString Arg(int value) const;
    CString Arg(unsigned int value) const;
    CString Arg(long long value) const;
    CString Arg(unsigned long long value) const;
    CString Arg(double value, int decimals) const;
    // Each value's display text into the next "%"; values left over once no "%" remains are
    // ignored.
    CString Arg(const CVariant& a, const CVariant& b) const;
    CString Arg(const CVariant& a, const CVariant& b, const CVariant& c) const;
    CString Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d) const;
    CString Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d,
                const CVariant& e) const;
    CString Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d, const CVariant& e,
                const CVariant& f) const;
    CString Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d, const CVariant& e,
                const CVariant& f, const CVariant& g) const;
    CString Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d, const CVariant& e,
                const CVariant& f, const CVariant& g, const CVariant& h) const;

    // n copies; "" for n <= 0 and for the null code point.
    static CString Repeat(const CChar& c, int n);
    CString PadLeft(const CChar& fill, int width) const;
    CString PadRight(const CChar& fill, int width) const;
    // The odd fill code point goes after the text.
    CString Center(const CChar& fill, int width) const;

    // Replaces the text with length random letters and digits (digits only
    // when asked) from the shared random source.
    CString& Random(int length, bool digitsOnly);

    // ---- Replacing, splitting and matching (CStringSplit.cpp) ----

    // One part more than there are separators; an empty separator gives the
    // whole text as the only part.
    CStringArray Split(const CString& separator, bool trim) const;
    // Empties the list first; returns the number of parts.
    int Split(const CString& separator, bool trim, CStringArray& list) const;
    // The whole text, or the text before and after the first separator.
    CStringArray SplitFirst(const CString& separator, bool trim) const;
    CString Replace(const CString& what, const CString& with) const;
    CString ReplaceFirst(const CString& what, const CString& with) const;
    // Replaces whole words: a word is a run of letters, digits and wordChars.
    CString ReplaceWord(const CString& word, const CString& with, bool firstOnly,
                        const CString& wordChars) const;
    // Wildcards "?" and "*", alternatives "||" and conjunctions "&&". The
    // matcher never moves back in the text: "*ab" does not match "aab".
    bool Match(const CString& pattern, bool flag = false) const;
    // "hans VON berg" becomes "Hans von Berg".
    CString& CapitalizeName();

    // ---- Escapes and web encodings (CStringEscape.cpp) ----

    // "&", quotes, "<", ">" and U+00A1-U+00FF (not the soft hyphen) as named
    // entities; with nbsp every space as "&nbsp;" too.
    CString HtmlEncode(bool nbsp) const;
    // The named entities back ("&nbsp;" as a plain space); numeric entities
    // and unknown names stay.
    CString HtmlDecode() const;
    // C escapes \a \b \t \n \v \f \r \e \" \' \? \\; any other character
    // keeps its backslash.
    CString Unescape() const;
    // UTF-8 (up to the first invalid sequence) with \uXXXX and \UXXXXXXXX
    // replaced; null code points are left out.
    static CString UnescapeUnicode(const CByteArray& utf8);
    static CString UnescapeUnicode(const CString& text);
    // The UTF-8 bytes with %XX escapes for all but A-Z a-z 0-9 - _ . ~ (and,
    // with keepReserved, the space and ! * ' ( ) ; : @ & = + $ , / ? # [ ]).
    CByteArray PercentEncode(bool keepReserved) const;
    // %XX escapes of the UTF-8 bytes decoded; bytes that are not valid UTF-8
    // stay single characters, and an escaped null ends the text.
    CString PercentDecode() const;
    // Percent encoding that keeps the reserved characters; a space becomes
    // "+" or "%20". A "+" of the text stays "+".
    CByteArray UrlEncode(bool plusForSpace) const;
    // "+" as a space, then PercentDecode.
    CString UrlDecode() const;
    // Base64 of the text's bytes in a toByteArray encoding, on one line.
    CString toBase64(int encoding) const;

    // ---- JSON string values (CStringEscape.cpp) ----
    // Every JSON text the system writes quotes its strings through these.

    // The text as one JSON string value: in double quotes, with the quote,
    // the backslash and the control characters below 0x20 escaped (\b \f \n
    // \r \t, the others as \u00XX); DEL and everything above stay as they are.
    CString toJsonString() const;
    // The same appended to out, without a temporary.
    void AppendJsonString(CString& out) const;
    // The same for UTF-8 bytes; invalid sequences are dropped as by CString.
    static void AppendJsonString(CString& out, const char* utf8);

private:
    unsigned int Size() const { return m_chars.count; }
    const CChar* Chars() const { return m_chars.data; }
    CChar* Chars() { return m_chars.data; }
    void SetSize(unsigned int n);
    // Room for n code points, and the count set to n; returns the buffer.
    CChar* Resize(unsigned int n);
    // The code points from index from up to, not including, to.
    CString Range(unsigned int from, unsigned int to) const;
    // Appends the decoded bytes: invalid sequences dropped, nulls kept.
    void AppendUtf8(const unsigned char* bytes, unsigned int n);

    CArray<CChar> m_chars;
    mutable char* m_text; // cached 8-bit copy, owned; null until c_str
};

CString operator+(const CString& left, const CString& right);
CString operator+(const char* left, const CString& right);
