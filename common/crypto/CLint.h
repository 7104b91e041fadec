#pragma once
// Signed big integer: a sign flag and a magnitude of 32-bit words, least significant word first.
// Zero words at the top are allowed everywhere and count as nothing, and a zero is never negative
// whatever its flag says. Owns its words. No lock: a value belongs to one thread at a time.
// Compiled into lw_base with the random source, since the typed value keeps its numbers this way.

#include "common/base/CArray.h"

class CByteArray;
class CString;

class CLint
{
public:
    CLint();
    CLint(long long value);
    CLint(const CLint& other);
    // Big-endian bytes; with twosComplement a set top bit of the first byte makes the value
    // negative. Leading zero bytes leave zero words at the top.
    CLint(const CByteArray& bytes, bool twosComplement);
    virtual ~CLint();

    CLint& operator=(const CLint& other);
    // Clears the sign flag. An int argument lands here too: -1 becomes 2^64 - 1.
    CLint& operator=(unsigned long long value);

    // value = value * 10 + (code - '0') for each character, Latin-1 codes, no sign, no checks.
    CLint& FromDecimal(const CString& text);
    static CLint PowerOfTwo(unsigned int n);
    // A value below 2^bits from the random source; the top bit is not forced. With
    // nonZeroBytes the whole bytes drawn are never 0.
    CLint& Random(unsigned int bits, bool nonZeroBytes);

    bool IsZero() const;
    bool IsOdd() const;
    bool IsEven() const { return !IsOdd(); }
    bool IsNegative() const { return m_negative && !IsZero(); }
    void SetNegative(bool negative) { m_negative = negative; }
    unsigned int BitLength() const;
    unsigned int ByteLength() const { return (BitLength() + 7) / 8; }
    // The bit length is a non-zero multiple of 8.
    bool HighBitSet() const;
    bool TestBit(unsigned int bit) const;
    void SetBit(unsigned int bit, bool value);
    // Byte index of the magnitude, 0 = least significant; 0 past the end.
    unsigned char GetByte(unsigned int index) const;
    void SetByte(unsigned int index, unsigned char value);
    // Drops zero words at the top; returns the word count left.
    unsigned int Normalize();
    unsigned int WordCount() const { return m_words.count; }
    unsigned int Word(unsigned int index) const { return m_words[index]; }

    // -1, 0 or +1; without useSign the magnitudes alone.
    int Compare(const CLint& other, bool useSign) const;
    bool operator==(const CLint& other) const;
    bool operator!=(const CLint& other) const { return !(*this == other); }

    CLint& operator+=(const CLint& x);
    CLint& operator-=(const CLint& x);
    CLint operator-() const;
    CLint& operator*=(const CLint& x);
    // Truncates toward zero; the sign flag is the exclusive or of both. A zero divisor gives 0.
    CLint& operator/=(const CLint& x);
    // Remainder of the magnitudes with this value's sign flag; a zero divisor gives 0.
    CLint& operator%=(const CLint& x);
    // On the magnitude: a negative value moves away from zero. Zero stays zero on decrement.
    // The postfix forms return the object itself, like the prefix forms.
    CLint& operator++();
    CLint& operator++(int);
    CLint& operator--();
    CLint& operator--(int);

    // Magnitude operations; the sign flag stays.
    CLint& AddMagnitude(const CLint& x);
    // |x| must not be the larger.
    CLint& SubtractMagnitude(const CLint& x);
    CLint& MultiplyMagnitude(const CLint& x);
    // Schoolbook product of two word arrays; out may be either operand.
    static void MultiplyWords(const CArray<unsigned int>& a, const CArray<unsigned int>& b,
                              CArray<unsigned int>& out);
    // Quotient of the magnitudes into this value, the remainder's magnitude into remainder. A
    // zero dividend or divisor makes this 0 and leaves remainder as it was.
    void Divide(const CLint& divisor, CLint& remainder);
    // As Divide, keeping only the remainder; this value is left as 0.
    void Remainder(const CLint& divisor, CLint& remainder);

    // On the magnitude; the sign flag stays.
    CLint& operator<<=(unsigned int n);
    CLint& operator>>=(unsigned int n);
    void ShiftLeftOne();
    // True when the bit shifted out was 1.
    bool ShiftRightOne();
    CLint& operator&=(const CLint& x);
    CLint& operator|=(const CLint& x);
    CLint& operator^=(const CLint& x);

    // x in [0, m) with this * x congruent to gcd(this, m) modulo m: the inverse when coprime.
    CLint ModInverse(const CLint& m) const;

    // The magnitude: at least ceil(minBits / 8) bytes, zero-padded; zero with minBits 0 is empty.
    CByteArray toByteArray(bool bigEndian, unsigned int minBits) const;
    // The same into out, replacing its content; returns the byte count.
    unsigned int toByteArray(CByteArray& out, bool bigEndian, unsigned int minBits) const;
    // DER INTEGER content: shortest two's complement, big-endian; zero is 00.
    CByteArray toSignedBytes() const;
    // Lower-case hex digits of the magnitude bytes, padded with 00 to minBytes.
    CString toHex(bool bigEndian, unsigned int minBytes) const;
    unsigned long long toUInt64() const;
    unsigned int toUInt() const { return static_cast<unsigned int>(toUInt64()); }
    // Low 32 bits, negated (wrapping) when the sign flag is set.
    int toInt() const;
    // Writes the label and the big-endian hex of the magnitude to standard output.
    void Dump(const char* label) const;

private:
    // Words in use once top zero words are ignored.
    unsigned int Top() const;
    // Sets the word count; new words are zero.
    void Resize(unsigned int n);
    void Swap(CLint& other);

    bool m_negative;
    CArray<unsigned int> m_words;
};

bool operator<(const CLint& a, const CLint& b);
bool operator<=(const CLint& a, const CLint& b);
bool operator>(const CLint& a, const CLint& b);
bool operator>=(const CLint& a, const CLint& b);
CLint operator+(const CLint& a, const CLint& b);
CLint operator-(const CLint& a, const CLint& b);
CLint operator*(const CLint& a, const CLint& b);
CLint operator/(const CLint& a, const CLint& b);
CLint operator%(const CLint& a, const CLint& b);
CLint operator<<(const CLint& a, unsigned int n);
CLint operator>>(const CLint& a, unsigned int n);
CLint operator&(const CLint& a, const CLint& b);
CLint operator|(const CLint& a, const CLint& b);
CLint operator^(const CLint& a, const CLint& b);
