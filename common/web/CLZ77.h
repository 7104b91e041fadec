#pragma once
// LZ77 string matching for the deflate encoder: at a stream's read position,
// the best earlier occurrence of the bytes that follow within a window, from
// a table of the positions of every three-byte string fed so far. Also a
// stand-alone coder with an escape-byte format. One object serves one stream
// on one thread; takes no lock.

#include "common/base/CByteArray.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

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
    static inline void CopyMatch(CByteArray& out, unsigned length, unsigned distance);

    // The deflate encoder's finder: the longest match at position R of the
    // buffer, nearest candidates first, over hash chains of every earlier
    // position within the window (distance 1 included). At most the chain
    // limit of candidates is compared (and no more than `chainCap`), a
    // quarter of that once a match reaches `good` bytes, and the search stops
    // at `nice` bytes. With insertLimit, the inner positions of a reported
    // match longer than that are left out of the chains (faster, fewer
    // candidates later); only for callers that take every match reported. Same window,
    // threshold and position-0 restart as FindMatch; positions may also go
    // back, which restarts the chains. Leaves distance and length untouched
    // when it finds nothing longer than the threshold.
    bool FindNearest(const CByteArray& buffer, unsigned R, unsigned& distance, unsigned& length);
    // The same with matches that end at end at the latest (end <= buffer.count).
    bool FindNearest(const CByteArray& buffer, unsigned R, unsigned end, unsigned& distance,
                     unsigned& length);
    // Empties the chains; the next search starts a buffer whose matches may
    // reach no further back than from.
    void Begin(unsigned from);
    void SetSearchLengths(unsigned good, unsigned nice, unsigned chainCap, unsigned insertLimit = 0);

    static unsigned char FindEscapeByte(const CByteArray& data);
    void WriteLiteral(CStream& out, unsigned char byte);
    void WriteMatch(CStream& out, unsigned length, unsigned distance);
    bool Compress(const CByteArray& in, CByteArray& out);
    bool Uncompress(const CByteArray& in, CByteArray& out);

    static const unsigned maxMatch = 258;

private:
    std::unordered_map<unsigned, std::deque<unsigned>> m_table;
    unsigned m_key = 0;
    unsigned m_fed = 0;
    unsigned m_windowSize;
    unsigned m_threshold;
    unsigned m_maxChain;
    unsigned char m_escape = 0;

    // Hash chains of FindNearest. Entries hold position + m_base, so that a
    // restart only raises m_base; 0 and anything below m_base are empty.
    void Restart(unsigned from, unsigned bufferCount);
    // CopyMatch where the room runs short or the distance is below eight.
    static void CopyMatchGrowing(CByteArray& out, unsigned length, unsigned distance);
    static const unsigned hashBits = 15;
    static const unsigned chainWindow = 32768;
    std::vector<uint32_t> m_head;
    std::vector<uint32_t> m_prev;
    uint32_t m_base = 1;
    unsigned m_chainFed = 0; // positions below this are in the chains
    unsigned m_good = 8;
    unsigned m_nice = 32;
    unsigned m_chainCap = 0xFFFFFFFFu;
    unsigned m_insertLimit = 0;
    unsigned m_skipFrom = 0; // positions after this and before m_skipTo are not fed
    unsigned m_skipTo = 0;
    unsigned m_floor = 0; // set by Begin: no chain reaches below it
};

inline void CLZ77::CopyMatch(CByteArray& out, unsigned length, unsigned distance)
{
    if (distance < 8 || (unsigned long long)out.capacity < (unsigned long long)out.count + length + 8)
    {
        CopyMatchGrowing(out, length, distance);
        return;
    }
    // Eight bytes at a time, up to seven beyond the end (within the capacity,
    // not counted): each word is read from bytes already there.
    unsigned char* to = out.data + out.count;
    const unsigned char* from = to - distance;
    for (unsigned i = 0; i < length; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, from + i, 8);
        std::memcpy(to + i, &word, 8);
    }
    out.count += length;
}
