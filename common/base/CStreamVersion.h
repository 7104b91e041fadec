#pragma once

class CStream;

// Format version at the head of a versioned record: the 32-bit marker 0xF00F, then the
// value in the stream's length form. A reader that finds no marker takes version 0 and
// reads the record from the same place in its old layout. Plain value, no lock.
class CStreamVersion {
public:
    static const unsigned int Marker = 0xF00F;

    CStreamVersion() : value(0) {}

    void Clear() { value = 0; }
    unsigned long long Set(unsigned long long newValue) { return value = newValue; }
    unsigned long long Get() const { return value; }

    bool Write(CStream& stream) const;
    // False, with the version 0 and the read position unchanged, when no marker (or
    // nothing after it) is found.
    bool Read(CStream& stream);
    bool Load(CStream& stream);

    unsigned long long value;
};
