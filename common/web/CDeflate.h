#pragma once
// Deflate coding context (RFC 1951): the decoder of stored, fixed and dynamic
// blocks over CStream, built on CHuffman and CLZ77. Owns its two trees and its
// match finder, never the streams it is given. One object belongs to one
// thread (one gzip operation, HTTP body or WebSocket connection).

#include "common/web/CHuffman.h"
#include "common/web/CLZ77.h"

class CByteArray;
class CStream;
class CInflateBits;

class CDeflate
{
public:
    enum OperatingMode
    {
        None = 0,
        Binary = 1,
        Fixed = 2,
        Dynamic = 3
    };

    explicit CDeflate(int level);
    virtual ~CDeflate();
    CDeflate(const CDeflate&) = delete;
    CDeflate& operator=(const CDeflate&) = delete;

    void SetBlockType(int mode) { m_mode = mode; }
    int GetBlockType() const { return m_mode; }
    int GetLevel() const { return m_level; }

    bool buildFixedCodes();

    // Decodes blocks of in, appending to out; final tells whether the last
    // block read had BFINAL set. A back-reference may reach any byte of out's
    // buffer, earlier output included.
    bool Uncompress(CStream& in, CStream& out, bool& final, bool oneBlock);
    // All blocks; true only when a final block was read.
    bool Uncompress(CStream& in, CStream& out);
    bool Uncompress(CByteArray* in, CByteArray* out, bool& final);

    bool readDynamicHuffmanCodes(CStream& in);
    bool decode(CStream& in, CStream& out);

    // The most bytes one call may append to its output (process-wide); beyond
    // it decoding fails with what was decoded so far left in place.
    static void SetOutputLimit(unsigned long long bytes);
    static unsigned long long GetOutputLimit();
    static const unsigned long long defaultOutputLimit = 256ull << 20;

    // Length and distance code tables of deflate.
    static const unsigned short lengthBase[29];
    static const unsigned char lengthExtra[29];
    static const unsigned short distanceBase[30];
    static const unsigned char distanceExtra[30];
    static const unsigned char codeLengthOrder[19];

private:
    bool ReadDynamic(CInflateBits& bits);
    bool DecodeBlock(CInflateBits& bits, CByteArray& out, unsigned long long stop);

    CHuffman m_literal;
    CHuffman m_distance;
    CLZ77 m_lz77;
    int m_mode = None;
    int m_level;
    bool m_fixedInTrees = false; // the trees hold the fixed codes
};
