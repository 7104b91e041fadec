#pragma once
// LZ77 string matching for the deflate encoder: at a stream's read position,
// the best earlier occurrence of the bytes that follow within a window, from
// a table of the positions of every three-byte string fed so far. Also a
// stand-alone coder with an escape-byte format. One object serves one stream
// on one thread; takes no lock.

#include "common/base/CByteArray.h"

#include <deque>
#include <unordered_map>

class CStream;

class CLZ77
{
public:
    CLZ77(unsigned windowSize, unsigned threshold, unsigned maxChain);
    virtual ~CLZ77();

    void SetParameters(unsigned windowSize, unsigned threshold, unsigned maxChain);
    unsigned GetWindowSize() const { return m_windowSize; }

    // Reported lengths never exceed 258, the longest a deflate match carries.
    bool FindMatch(CStream& in, unsigned& windowPos, unsigned& matchPos, unsigned& length);
    // Appends length bytes copied from distance bytes back; 1 <= distance <=
    // the bytes in the buffer is the caller's to check.
    static bool CopyMatch(CStream& out, unsigned length, unsigned distance);
    static void CopyMatch(CByteArray& out, unsigned length, unsigned distance);

    static unsigned char FindEscapeByte(const CByteArray& data);
    void WriteLiteral(CStream& out, unsigned char byte);
    void WriteMatch(CStream& out, unsigned length, unsigned distance);
    bool Compress(const CByteArray& in, CByteArray& out);
    bool Uncompress(const CByteArray& in, CByteArray& out);

    static const unsigned maxMatch = 258;

private:
    std::unordered_map<unsigned, std::deque<unsigned> > m_table;
    unsigned m_key = 0;
    unsigned m_fed = 0;
    unsigned m_windowSize;
    unsigned m_threshold;
    unsigned m_maxChain;
    unsigned char m_escape = 0;
};
