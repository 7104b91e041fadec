#pragma once
// Reads the identifier, length and content octets of one DER item at a time
// from a stream (not owned) at its read position. One reader at a time.
// Built into lw_parser.

class CElement;
class CStream;

class CDERScanner
{
public:
    explicit CDERScanner(CStream* source) : m_source(source) {}
    virtual ~CDERScanner() {}

    // number: the low five bits (31 for the high-tag form, whose further
    // octets are not read); cls: 0 universal, 1 application, 2 context, 3
    // private. A byte of 00 or FF is no identifier: false, position kept.
    bool ReadTag(unsigned int& number, unsigned int& cls, bool& constructed);
    // -1 on error; the indefinite form gives 0.
    int ReadLength();
    // A length of 0 leaves the element alone; a length past the data fails
    // before anything is allocated.
    bool ReadValue(CElement& element, int length);
    bool AtEnd() const;
    bool IsAvailable(unsigned int count) const;
    unsigned int GetPosition() const;
    bool Seek(unsigned int position);
    bool ReadByte(unsigned char& byte);

private:
    CStream* m_source; // not owned
};
