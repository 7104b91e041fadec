#pragma once
// Byte buffer: a CArray of bytes with byte-specific operations. Owns its
// bytes. Not locked: a byte array belongs to one thread at a time.

#include "common/base/CArray.h"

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

    bool operator==(const CByteArray& other) const;
    bool operator!=(const CByteArray& other) const { return !(*this == other); }
};
