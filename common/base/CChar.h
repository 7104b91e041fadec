#pragma once
// One character as an unsigned 32-bit code point: the element of CString.
// Case mapping and the letter test know only ASCII and Latin-1.
// A plain value without lock; copy it freely between threads.

class CByteArray;
class CStream;
class CString;

class CChar
{
public:
    CChar() : m_code(0) {}
    CChar(const CChar& other) = default;
    CChar(int code) : m_code(static_cast<unsigned int>(code)) {}
    CChar(unsigned int code) : m_code(code) {}
    CChar(unsigned long long code) : m_code(static_cast<unsigned int>(code)) {}
    // The first character of the UTF-8 text (Read). Explicit, so that a text
    // literal given to a CString operation is taken as a string.
    explicit CChar(const char* utf8);
    explicit CChar(const CByteArray& utf8);

    // The bytes the hexadecimal text spells, read as one big-endian number.
    static CChar fromHex(const CString& text);

    CChar& operator=(const CChar& other) = default;

    unsigned int Value() const { return m_code; }
    void Clear() { m_code = 0; }
    bool IsNull() const { return m_code == 0; }

    bool operator==(const CChar& other) const { return m_code == other.m_code; }
    bool operator!=(const CChar& other) const { return m_code != other.m_code; }
    bool operator<(const CChar& other) const { return m_code < other.m_code; }
    bool operator<=(const CChar& other) const { return m_code <= other.m_code; }
    bool operator>(const CChar& other) const { return m_code > other.m_code; }
    bool operator>=(const CChar& other) const { return m_code >= other.m_code; }

    // Reads one UTF-8 sequence from pos (never past end) and advances pos over
    // the bytes consumed. False at the end of the data (nothing consumed, the
    // code point unchanged), for a byte that cannot lead a sequence (consumed),
    // and for a sequence broken by a byte out of its range or the end of the
    // data (consumed up to and including the breaking byte; the code point
    // keeps the bits gathered so far). Only Unicode scalar values in their
    // shortest form are read (the rule of DecodeUtf8).
    bool ReadUtf8(const unsigned char*& pos, const unsigned char* end)
    {
        return DecodeUtf8([&pos, end](unsigned char& b) {
                   if (pos >= end)
                       return false;
                   b = *pos++;
                   return true;
               }) > 0;
    }
    // The sequence at pos by the same rule, without consuming it: its length
    // when well formed (the code point set), 0 at the end of the data, else
    // minus the length of its maximal ill-formed part (the lead and the
    // continuation bytes that fit, at least 1), which a replacing reader
    // turns into one U+FFFD.
    int ScanUtf8(const unsigned char* pos, const unsigned char* end)
    {
        return DecodeUtf8([&pos, end](unsigned char& b) {
            if (pos >= end)
                return false;
            b = *pos++;
            return true;
        });
    }
    // Clears the code point, then ReadUtf8.
    bool Read(const unsigned char*& pos, const unsigned char* end);
    // The same over a stream's unread bytes (false at its end, nothing read).
    bool ReadUtf8(CStream& in);
    bool Read(CStream& in);

    // One to four bytes by the bit length; a code point wider than 21 bits
    // gives its low byte alone.
    CByteArray toUtf8() const;
    // Appends toUtf8 to the stream.
    bool WriteUtf8(CStream& out) const;
    // Writes the UTF-8 form into out (room for 4 bytes) and returns its length.
    int WriteUtf8(unsigned char* out) const
    {
        const unsigned int c = m_code;
        if (c < 0x80)
        {
            out[0] = static_cast<unsigned char>(c);
            return 1;
        }
        if (c < 0x800)
        {
            out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000)
        {
            out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            return 3;
        }
        if (c < 0x200000)
        {
            out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            return 4;
        }
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    // Number of bytes WriteUtf8 writes.
    int Utf8Length() const
    {
        return m_code < 0x80 ? 1 : m_code < 0x800 ? 2 : m_code < 0x10000 ? 3 : m_code < 0x200000 ? 4 : 1;
    }

    unsigned char ToLatin1() const { return m_code < 256 ? static_cast<unsigned char>(m_code) : '?'; }
    int BitLength() const;

    CChar ToLower() const
    {
        return ((m_code >= 'A' && m_code <= 'Z') || (m_code >= 192 && m_code <= 223)) ? CChar(m_code | 0x20u)
                                                                                      : *this;
    }
    CChar ToUpper() const
    {
        return ((m_code >= 'a' && m_code <= 'z') || (m_code >= 224 && m_code <= 255)) ? CChar(m_code & ~0x20u)
                                                                                      : *this;
    }
    // Unicode's simple case folding, for comparing texts without case in any script: both
    // sides must be folded alike. Unlike ToLower it also folds Greek, Cyrillic and the rest.
    CChar Folded() const;
    // Everything that is not a lower-case Latin letter counts as upper case
    // (digits and punctuation too), and the mirror for IsLower.
    bool IsUpper() const { return !((m_code >= 'a' && m_code <= 'z') || (m_code >= 224 && m_code <= 255)); }
    bool IsLower() const { return !((m_code >= 'A' && m_code <= 'Z') || (m_code >= 192 && m_code <= 223)); }
    // Every code point above 192 counts as a letter.
    bool IsAlpha() const
    {
        return (m_code >= 'A' && m_code <= 'Z') || (m_code >= 'a' && m_code <= 'z') || m_code > 192;
    }
    bool IsDigit() const { return m_code >= '0' && m_code <= '9'; }
    bool IsAlnum() const { return IsAlpha() || IsDigit(); }
    bool IsHexDigit() const
    {
        return IsDigit() || (m_code >= 'a' && m_code <= 'f') || (m_code >= 'A' && m_code <= 'F');
    }
    bool IsBase64() const
    {
        return IsDigit() || (m_code >= 'a' && m_code <= 'z') || (m_code >= 'A' && m_code <= 'Z') ||
               m_code == '+' || m_code == '/' || m_code == '=';
    }
    bool IsBlank() const { return m_code == ' ' || m_code == '\t'; }
    bool IsCR() const { return m_code == 13; }
    bool IsLF() const { return m_code == 10; }
    // 33-126 and 128-165 always; 166-99999 with allowHigh; space with
    // allowSpace; TAB, LF and CR with allowControls.
    bool IsPrintable(bool allowControls, bool allowSpace, bool allowHigh) const;

private:
    // The one UTF-8 rule of the system (RFC 3629), behind every reader of
    // UTF-8: leads C2-F4 only, and the byte after E0, ED, F0 and F4 in the
    // narrower range that leaves out overlong forms, encoded surrogates and
    // code points past U+10FFFF. next(b) yields the next byte, false at the
    // end of the data. Returns the length of a well-formed sequence, 0 when
    // there is no byte at all, else minus the number of bytes that began the
    // broken sequence (the byte that broke it, when there is one, has been
    // taken from next too).
    template <class NextByte>
    int DecodeUtf8(NextByte next)
    {
        unsigned char lead;
        if (!next(lead))
            return 0;
        if (lead < 0x80)
        {
            m_code = lead;
            return 1;
        }
        int follow;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            m_code = lead & 0x1Fu;
            follow = 1;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            m_code = lead & 0x0Fu;
            follow = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            m_code = lead & 0x07u;
            follow = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return -1;
        for (int i = 1; i <= follow; ++i)
        {
            unsigned char b;
            if (!next(b) || b < low || b > high)
                return -i;
            m_code = (m_code << 6) | (b & 0x3Fu);
            low = 0x80;
            high = 0xBF;
        }
        return follow + 1;
    }

    unsigned int m_code;
};
