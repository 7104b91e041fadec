#pragma once
// Byte buffer: a CArray of bytes with byte-specific operations. Owns its
// bytes. Not locked: a byte array belongs to one thread at a time.

#include "common/base/CArray.h"

class CStream;
class CString;

// Length of a zero-terminated text; 0 for a null pointer.
unsigned int TextLength(const char* text);
// Value of one hexadecimal digit character; 0 for any other character.
int HexDigitValue(unsigned int c);

class CByteArray : public CArray<unsigned char>
{
public:
    CByteArray() {}
    CByteArray(const CByteArray& other) : CArray<unsigned char>(other) {}
    CByteArray(const void* bytes, unsigned int n);
    explicit CByteArray(const CByteArray* other);
    // Stays empty. Anything but 0 is a null pointer written as an integer and
    // is logged.
    CByteArray(int value);
    ~CByteArray() override {}

    CByteArray& operator=(const CByteArray& other)
    {
        CArray<unsigned char>::operator=(other);
        return *this;
    }
    // The bytes of the text without its terminator.
    CByteArray& operator=(const char* text);
    CByteArray& operator=(const CByteArray* other);

    // Replaces the contents with the bytes the hexadecimal text spells:
    // characters below '0' are dropped, an odd count gets a leading '0', and
    // a kept character that is no hex digit counts as 0.
    CByteArray& SetHex(const CString& text);

    // UTF-8 decoded up to the first null character (and, with stopAtLineEnd,
    // the first CR or LF); a byte that does not start a valid sequence stands
    // for the Latin-1 character of the same value. An overlong form, an
    // encoded surrogate or a code point past U+10FFFF is no valid sequence,
    // as in every UTF-8 reader (CChar::ReadUtf8).
    CString toString(bool stopAtLineEnd = false) const;
    // The same into out, except that invalid sequences (with the byte that
    // broke them) are left out. Returns the number of characters.
    int toString(CString& out) const;
    // Strict UTF-8: every ill-formed sequence (an overlong form, a surrogate, a code point past
    // U+10FFFF, a sequence cut short, a stray byte) and every null becomes U+FFFD, each
    // maximal ill-formed part once. valid, when given, tells whether nothing was replaced.
    CString toStringReplacing(bool* valid = nullptr) const;
    // The same into out, which is emptied first.
    void toStringReplacing(CString& out, bool* valid) const;
    // Strict UTF-8 without a null: toStringReplacing would replace nothing.
    bool IsStrictUtf8() const;
    // The UTF-8 bytes of toStringReplacing, without holding the text as code points: unchanged
    // when strict UTF-8 without a null.
    void ReplaceIllFormedUtf8();

    bool operator==(const CByteArray& other) const;
    bool operator!=(const CByteArray& other) const { return !(*this == other); }

    // Integers. The shortest byte form: 0 gives an empty array and no
    // leading zero byte is stored. fromInt logs a negative value and stores
    // its magnitude.
    CByteArray& fromInt(long long value, bool mostSignificantFirst);
    CByteArray& SetInt64(unsigned long long value, bool mostSignificantFirst);
    // Of a longer array the last 8 bytes (big-endian) or the first 8
    // (little-endian) count.
    unsigned long long toUInt64(bool mostSignificantFirst) const;
    int toInt(bool mostSignificantFirst = true) const { return int(toUInt64(mostSignificantFirst)); }
    unsigned toUInt(bool mostSignificantFirst = true) const { return unsigned(toUInt64(mostSignificantFirst)); }
    long long toInt64(bool mostSignificantFirst = true) const { return (long long)toUInt64(mostSignificantFirst); }

    // ASCII hexadecimal. A line break (LF) follows once more than lineLength
    // bytes stand on the line, so a line holds lineLength + 1 bytes; 0 never
    // breaks.
    CByteArray toHex(bool space = false, bool upperCase = false, bool comma = false, bool prefix = false,
                     unsigned lineLength = 80) const;

    // Base64 (RFC 4648). A break (CR and/or LF as asked) follows each group
    // that brings the line to lineLength characters or more; with neither
    // flag nothing is written.
    CByteArray toBase64(bool cr = false, bool lf = false, unsigned lineLength = 76) const;
    // Without breaks and padding, "-" and "_" for "+" and "/".
    CByteArray toBase64Url() const;
    // Decodes four characters at a time and stops at the first character
    // outside the alphabet (padding, line ends and the end included), except
    // that a bad second character of a group counts as 0.
    CByteArray& SetBase64(const CByteArray& text);
    // Line ends removed first.
    CByteArray& SetBase64(const CString& text);
    // A length of 1 modulo 4 is logged and decoded all the same.
    CByteArray& SetBase64Url(const CByteArray& text);
    CByteArray& SetBase64Url(const CString& text);
    // The first "-----" block of the text; the stream is read up to its end
    // line (or to the end when none comes).
    CByteArray& SetPem(CStream& in);
    CByteArray& SetPem(const CByteArray& text);

    // Percent encoding: the unreserved characters (and, with keepReserved,
    // " !*'();:@&=+$,/?#[]") stay, every other byte becomes %XX.
    CByteArray PercentEncode(bool keepReserved) const;
    // "%" and the next two bytes read as SetHex reads them; a "%" with fewer
    // than two bytes after it ends the result.
    CByteArray PercentDecode() const;
    // The same over n bytes into out; with plusForSpace each "+" outside an escape becomes a
    // space first (form coding). bytes must not point into out.
    static void PercentDecode(const unsigned char* bytes, unsigned n, bool plusForSpace, CByteArray& out);

    // One character per byte: letters and digits as themselves, else ".".
    CString toPrintable() const;
    // Valid UTF-8 whose every character is printable (space and high code
    // points allowed; TAB, CR, LF with allowControls).
    bool IsPrintable(bool allowControls) const;
    // Eight "0"/"1" characters per byte, most significant bit first.
    CString toBinary() const;

    // Bit 0 is the most significant bit of the first byte.
    bool GetBit(int n) const;
    // Grows the array with zero bytes to reach the bit.
    void SetBit(int n, bool value);
    // The whole array read as one big-endian bit string, shifted right by one.
    void ShiftRight();

    CByteArray Left(unsigned n) const;
    CByteArray Right(unsigned n) const;
    CByteArray PadLeft(unsigned char fill, unsigned width) const;
    CByteArray PadRight(unsigned char fill, unsigned width) const;
    CByteArray& Fill(unsigned char value, unsigned n);
    // n bytes from the random source; with nonZero no byte is 0.
    CByteArray& Random(unsigned n, bool nonZero);
    CByteArray& Replace(unsigned char from, unsigned char to);
    // XOR with other's bytes, growing this array to other's length.
    CByteArray& operator^=(const CByteArray& other);

    // Against the UTF-8 bytes of the text.
    bool operator==(const CString& text) const;
    bool operator!=(const CString& text) const { return !(*this == text); }
    // Length first: a shorter array is smaller whatever its bytes (the key
    // order of maps keyed by byte arrays).
    bool operator<(const CByteArray& other) const;
    bool operator>(const CByteArray& other) const { return other < *this; }
    bool operator<=(const CByteArray& other) const { return !(other < *this); }
    bool operator>=(const CByteArray& other) const { return !(*this < other); }

    // Stream operations; counts in the stream's byte order.
    unsigned Read(CStream& in, unsigned n);
    bool Write(CStream& out, unsigned n) const;
    void CopyTo(void* dst, unsigned n) const;
    // 32-bit count, then the bytes.
    bool WriteTo(CStream& out) const;
    // False, leaving the array unchanged, when fewer bytes than the count remain.
    bool ReadFrom(CStream& in);
};

// The first array's bytes followed by the second's.
CByteArray operator+(const CByteArray& first, const CByteArray& second);
