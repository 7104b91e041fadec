#pragma once
// The system's text: a run of 32-bit code points with a cached 8-bit copy.
// Equality is exact; the ordering ignores the case of Latin letters.
// Storage: up to 16 code points that are all at most U+00FF live inside the
// string, one byte each, so short names, labels and numbers need no heap
// allocation. Longer texts, and texts with a higher code point, live in a heap
// buffer of 32-bit code points that grows to (n + 1) * 1.2 slots as an array
// does. A string that has a heap buffer keeps it (Clear, assignments) until it
// is destroyed or a move hands the buffer on. Which form a text has is invisible through the
// interface; every copy copies the code points, nothing is shared.
// Not locked: a string belongs to one thread at a time. Const members never
// change the string, except c_str, which replaces the cached copy, so a const
// string shared between threads needs its owner's lock there alone.

#include "common/base/CArray.h"
#include "common/base/CChar.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CByteArray;
class CElement;
class CElementNode;
class CStream;
class CStringArray;
class CVariant;

class CString
{
public:
    CString() {}
    CString(const CString& other) : m_count(other.m_count)
    {
        if (other.IsLocal())
            std::memcpy(m_local, other.m_local, kLocal);
        else
            CopyHeap(other);
    }
    // Takes other's code points; other is left empty.
    CString(CString&& other) noexcept : m_count(other.m_count), m_capacity(other.m_capacity)
    {
        std::memcpy(m_local, other.m_local, kLocal);
        other.m_count = 0;
        other.m_capacity = 0;
    }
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
    virtual ~CString()
    {
        delete[] m_text;
        if (!IsLocal())
            delete[] m_heap;
    }

    // Each byte as one code point 0-255.
    static CString fromLatin1(const unsigned char* text);
    // Each 16-bit unit as one code point; surrogate pairs are not joined.
    static CString fromUtf16(const unsigned short* text);

    // Leaves the cached 8-bit copy alone; the next c_str replaces it.
    CString& operator=(const CString& other)
    {
        if (IsLocal() && other.IsLocal())
        {
            if (&other != this)
                std::memcpy(m_local, other.m_local, kLocal);
            m_count = other.m_count;
        }
        else
            AssignSlow(other);
        return *this;
    }
    // As the copy, without copying: other is left empty (with this string's former storage).
    CString& operator=(CString&& other) noexcept
    {
        if (&other == this)
        {
            // Left empty too, as any moved-from string.
            m_count = 0;
            return *this;
        }
        unsigned char local[kLocal];
        std::memcpy(local, m_local, kLocal);
        std::memcpy(m_local, other.m_local, kLocal);
        std::memcpy(other.m_local, local, kLocal);
        const unsigned int capacity = m_capacity;
        m_capacity = other.m_capacity;
        other.m_capacity = capacity;
        m_count = other.m_count;
        other.m_count = 0;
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
    void Clear() { m_count = 0; }
    void Reserve(int n);
    // The null code point for an index outside the text.
    CChar GetAt(int index) const
    {
        if (index < 0 || static_cast<unsigned int>(index) >= m_count)
            return CChar();
        return IsLocal() ? CChar(static_cast<unsigned int>(m_local[index])) : m_heap[index];
    }
    // An index at or past the end first extends the text with null code points. The reference
    // may take any code point, so an inline text moves to the heap buffer first: reads use GetAt.
    CChar& operator[](int index);
    // No code point below 0x20.
    bool IsPrintable() const;

    CString& operator+=(const CString& text)
    {
        const unsigned int n = text.m_count;
        if (IsLocal() && text.IsLocal() && m_count + n <= kLocal && &text != this)
        {
            std::memcpy(m_local + m_count, text.m_local, n);
            m_count += n;
            return *this;
        }
        return AppendSlow(text);
    }
    CString& Append(const CString& text) { return *this += text; }
    // Appends only to a non-empty string: separators between list items.
    CString& AppendSeparator(const CString& text);
    CString& operator+=(const CChar& c)
    {
        const unsigned int code = c.Value();
        if (IsLocal() && m_count < kLocal && code <= 0xFF)
        {
            m_local[m_count++] = static_cast<unsigned char>(code);
            return *this;
        }
        return AppendSlow(CChar(code));
    }
    CString& operator+=(unsigned int code);
    CString& operator+=(unsigned char byte);

    bool operator==(const CString& other) const
    {
        const unsigned int n = m_count;
        if (n != other.m_count)
            return false;
        if (IsLocal() && other.IsLocal())
        {
#if defined(__SSE2__)
            const unsigned int text = (1u << n) - 1;
            return (EqualLocal(other) & text) == text;
#else
            return std::memcmp(m_local, other.m_local, n) == 0;
#endif
        }
        return EqualSlow(other);
    }
    bool operator!=(const CString& other) const { return !(*this == other); }
    // Case-insensitive for A-Z and U+00C0-U+00DF against their lower forms.
    bool operator<(const CString& other) const { return CompareNoCase(other) < 0; }
    bool operator>(const CString& other) const { return CompareNoCase(other) > 0; }
    // <0, 0 or >0 in the order of < and >, from one pass over the texts.
    int CompareNoCase(const CString& other) const
    {
        const unsigned int n = m_count;
        const unsigned int m = other.m_count;
#if defined(__SSE2__)
        if (IsLocal() && other.IsLocal())
        {
            // Exactly equal bytes are equal lowered too: the first exact difference mostly decides.
            const unsigned int common = n < m ? n : m;
            const unsigned int differing = ~EqualLocal(other) & ((1u << common) - 1);
            if (differing == 0)
                return n < m ? -1 : n > m ? 1 : 0;
            const unsigned int at = static_cast<unsigned int>(__builtin_ctz(differing));
            const unsigned char x = LowerByte(m_local[at]);
            const unsigned char y = LowerByte(other.m_local[at]);
            if (x != y)
                return x < y ? -1 : 1;
            return CompareNoCaseFrom(other, at + 1);
        }
#endif
        return CompareNoCaseFrom(other, 0);
    }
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

    // Every code point by CChar::Folded: the form to compare texts by without case, in every
    // script (toLower knows only Latin-1). Fold both sides.
    CString Folded() const;
    // Whether text occurs in this string with case ignored in every script.
    bool ContainsFolded(const CString& text) const { return Folded().Contains(text.Folded()); }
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
    // Code points kept inside the string (each at most U+00FF, one byte each).
    static constexpr unsigned int kLocal = 16;

    // The code points of a string as 32-bit values, for the paths that need no fast form: the
    // heap buffer itself, or the inline bytes widened into the reader. Reading never changes
    // the string.
    class CReader
    {
    public:
        explicit CReader(const CString& s)
        {
            if (s.IsLocal())
            {
                for (unsigned int i = 0; i < kLocal; i++)
                    m_scratch[i] = CChar(static_cast<unsigned int>(s.m_local[i]));
                chars = m_scratch;
            }
            else
                chars = s.m_heap;
        }
        CReader(const CReader&) = delete;
        CReader& operator=(const CReader&) = delete;
        const CChar* chars;

    private:
        CChar m_scratch[kLocal];
    };

    bool IsLocal() const { return m_capacity == 0; }
    unsigned int Size() const { return m_count; }
    void SetSize(unsigned int n) { m_count = n; }
    // The heap form with room for n code points, by the array's rule: below the capacity the
    // slots from the length up to n become null code points; otherwise a new buffer of
    // (n + 1) * 1.2 slots (and at least the length's), null past the text. Returns the buffer.
    CChar* Heap(unsigned int n);
    // The heap form with room for n code points and the length set to n; returns the buffer.
    CChar* Resize(unsigned int n);
    // Replaces the text with n code points that do not lie in this string.
    void SetCodes(const CChar* codes, unsigned int n);
    // Appends n code points that do not lie in this string.
    void AppendCodes(const CChar* codes, unsigned int n);
    void CopyHeap(const CString& other);
    void AssignSlow(const CString& other);
    CString& AppendSlow(const CString& text);
    CString& AppendSlow(CChar c);
    bool EqualSlow(const CString& other) const;
    // CompareNoCase from a position up to which both texts are known to be equal.
    int CompareNoCaseFrom(const CString& other, unsigned int from) const;
    // A-Z and U+00C0-U+00DF lowered, as CChar::ToLower.
    static unsigned char LowerByte(unsigned char b)
    {
        return ((b >= 'A' && b <= 'Z') || (b >= 192 && b <= 223)) ? static_cast<unsigned char>(b | 0x20) : b;
    }
#if defined(__SSE2__)
    // Bit i set when the inline bytes at i are equal (both strings inline).
    unsigned int EqualLocal(const CString& other) const
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_local));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other.m_local));
        return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    }
#endif
    // The code points from index from up to, not including, to.
    CString Range(unsigned int from, unsigned int to) const;
    // Appends the decoded bytes: invalid sequences dropped, nulls kept.
    void AppendUtf8(const unsigned char* bytes, unsigned int n);

    unsigned int m_count = 0;    // length in code points
    unsigned int m_capacity = 0; // slots of the heap buffer; 0 while the text is inline
    union
    {
        CChar* m_heap;                  // capacity slots, null past the text when grown
        unsigned char m_local[kLocal] = {}; // the text's code points, one byte each
    };
    mutable char* m_text = nullptr; // cached 8-bit copy, owned; null until c_str
};

CString operator+(const CString& left, const CString& right);
CString operator+(const char* left, const CString& right);
