#pragma once
// Byte buffer: a CArray of bytes with byte-specific operations. Owns its
// bytes. Not locked: a byte array belongs to one thread at a time.

#include "common/base/CArray.h"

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
    // for the Latin-1 character of the same value.
    CString toString(bool stopAtLineEnd = false) const;
    // The same into out, except that invalid sequences (with the byte that
    // broke them) are left out. Returns the number of characters.
    int toString(CString& out) const;

    bool operator==(const CByteArray& other) const;
    bool operator!=(const CByteArray& other) const { return !(*this == other); }
};
