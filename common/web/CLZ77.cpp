/*
 * Finds earlier repeats of the bytes at a position, and codes data as literals and back
 * references. Two separate finders share the window, threshold and chain settings: FindMatch looks
 * up three-byte strings in a table of position lists, while FindNearest walks hash chains from the
 * newest position back. Each first feeds the positions passed since its last search, so a result
 * depends on the calls before it. Compress drives FindMatch and marks matches with an escape byte;
 * Uncompress rebuilds the data through CopyMatch.
 */
#include "common/web/CLZ77.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/web/CDeflate.h"

#include <cstring>

CLZ77::CLZ77(unsigned windowSize, unsigned threshold, unsigned maxChain)
    : m_windowSize(windowSize), m_threshold(threshold), m_maxChain(maxChain)
{
}

CLZ77::~CLZ77() {}

// Leaves the table and chains as they are; the new values apply from the next search on.
void CLZ77::SetParameters(unsigned windowSize, unsigned threshold, unsigned maxChain)
{
    m_windowSize = windowSize;
    m_threshold = threshold;
    m_maxChain = maxChain;
}

// Both positions count from the window's start, so their difference is the distance. With a window
// of 4096 and R = 5000 the window starts at 904; a match at 4990 gives windowPos 4096, matchPos
// 4086 and distance 10. The early false returns set windowPos but leave matchPos and length alone.
bool CLZ77::FindMatch(CStream& in, unsigned& windowPos, unsigned& matchPos, unsigned& length)
{
    const unsigned R = in.GetPosition();
    const CByteArray& buffer = *in.GetByteArray();
    const unsigned N = buffer.count;
    const unsigned char* data = buffer.data;
    const unsigned U = R > m_windowSize ? R - m_windowSize : 0;
    windowPos = R - U;
    if (R == 0)
    {
        m_table.clear();
        m_fed = 0;
        m_key = 0;
    }
    while (m_fed < R)
    {
        if (m_fed >= N)
            return false;
        m_key = ((m_key << 8) | data[m_fed]) & 0xFFFFFF;
        ++m_fed;
        // A string is entered once its third byte is fed: feeding up to R = 5 enters position 2
        // last, so the nearest candidate is three bytes back.
        if (m_fed >= 3)
            m_table[m_key].push_back(m_fed - 3);
    }
    // The key of the (up to) three bytes at R, first byte most significant.
    unsigned key = 0;
    for (unsigned i = 0; i < 3 && R + i < N; ++i)
        key = (key << 8) | data[R + i];
    auto found = m_table.find(key);
    if (found == m_table.end())
        return false;
    std::deque<unsigned>& list = found->second;
    // Positions ascend in the list, so the front is the oldest: dropping there enforces both the
    // chain limit and the window.
    while (!list.empty() && (list.size() > m_maxChain || list.front() < U))
        list.pop_front();
    if (list.empty())
        return false;
    const unsigned limit = N - R < maxMatch ? N - R : maxMatch;
    unsigned best = 0;
    unsigned bestPos = 0;
    bool first = true;
    for (unsigned p : list)
    {
        const unsigned d = R - p;
        // Distances shrink along the list, so the search ends once one is no greater than the best
        // length.
        if (!first && (d == 0 || d <= best))
            break;
        first = false;
        unsigned i = 0;
        if (d >= limit)
        {
            while (i < limit && data[R + i] == data[p + i])
                ++i;
        }
        else
        {
            // Overlapping: byte p + (i mod d) is what the copy produces.
            while (i < limit && data[R + i] == data[p + (i % d)])
                ++i;
        }
        // Equal lengths replace the best, which favours the later and therefore nearer candidate.
        if (i > m_threshold && i >= best)
        {
            best = i;
            bestPos = p - U;
        }
        if (i == limit)
            break;
    }
    matchPos = bestPos;
    length = best;
    return best > m_threshold;
}

namespace
{
// Reads three bytes, so p needs two more behind it. The top 15 bits of the product index m_head,
// which has 2^15 slots.
inline uint32_t ChainHash(const unsigned char* p)
{
    const uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (key * 2654435761u) >> (32 - 15);
}

// Bytes that agree at a and b, at most limit.
inline unsigned CommonLength(const unsigned char* a, const unsigned char* b, unsigned limit)
{
    unsigned i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (i + 8 <= limit)
    {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // In little-endian order the lowest differing bit lies in the first differing byte: if
        // bytes 0 and 1 agree and byte 2 does not, the zero count is 16 to 23, and the shift gives
        // 2.
        if (x != y)
            return i + unsigned(__builtin_ctzll(x ^ y) >> 3);
        i += 8;
    }
#endif
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}
} // namespace

void CLZ77::SetSearchLengths(unsigned good, unsigned nice, unsigned chainCap, unsigned insertLimit)
{
    m_insertLimit = insertLimit;
    m_good = good;
    m_nice = nice;
    m_chainCap = chainCap;
}

void CLZ77::Restart(unsigned from, unsigned bufferCount)
{
    // Must be computed before m_chainFed is overwritten. With base 1 and 100 positions fed,
    // entries reach 100 and the new base is 102, so all of them read as empty without clearing the
    // arrays.
    const unsigned long long next = (unsigned long long)m_base + m_chainFed + 1;
    if (m_head.empty() || next + bufferCount > 0xFFFFFFFFull)
    {
        m_head.assign(size_t(1) << hashBits, 0);
        m_prev.assign(chainWindow, 0);
        m_base = 1;
    }
    else
        m_base = uint32_t(next);
    m_chainFed = from;
    m_skipFrom = m_skipTo = 0;
}

void CLZ77::Begin(unsigned from)
{
    // An empty m_head makes Restart zero both arrays and set the base back to 1.
    m_head.clear();
    m_floor = from;
    Restart(from, 0);
}

bool CLZ77::FindNearest(const CByteArray& buffer, unsigned R, unsigned& distance, unsigned& length)
{
    return FindNearest(buffer, R, buffer.count, distance, length);
}

bool CLZ77::FindNearest(const CByteArray& buffer, unsigned R, unsigned end, unsigned& distance,
                        unsigned& length)
{
    const unsigned N = buffer.count;
    const unsigned char* data = buffer.data;
    const unsigned window = m_windowSize < chainWindow ? m_windowSize : chainWindow;
    // Position 0 counts as a new buffer. The last test keeps position + m_base within 32 bits.
    if (m_head.empty() || R == 0 || R < m_chainFed || (unsigned long long)m_base + N > 0xFFFFFFFFull)
    {
        if (R < m_floor)
            m_floor = 0;
        const unsigned from = R > window ? R - window : 0;
        Restart(from > m_floor ? from : m_floor, N);
    }
    else if (R > window && m_chainFed < R - window)
        m_chainFed = R - window; // what lies before the window can never be reached
    {
        // The members in locals: the stores into the chains could otherwise
        // stand for them and make the compiler load them again at every step.
        unsigned fed = m_chainFed;
        uint32_t* heads = m_head.data();
        uint32_t* prev = m_prev.data();
        const uint32_t base = m_base;
        // The last position fed must have two bytes after it for the hash: with N = 10 feeding
        // stops before 8.
        const unsigned stop = N < 2 ? 0 : N - 2 < R ? N - 2 : R;
        auto feedTo = [&](unsigned to)
        {
            for (; fed < to; ++fed)
            {
                uint32_t& head = heads[ChainHash(data + fed)];
                prev[fed & (chainWindow - 1)] = head;
                head = fed + base;
            }
        };
        // The inner positions of the last long match are left out: feeding
        // jumps from the match's first position past its end.
        if (m_skipTo && fed <= m_skipFrom + 1 && m_skipFrom + 1 < stop)
        {
            feedTo(m_skipFrom + 1);
            if (m_skipTo > fed && m_skipTo <= R)
            {
                fed = m_skipTo;
                m_skipTo = 0;
            }
        }
        feedTo(stop);
        m_chainFed = fed;
    }
    if (end > N)
        end = N;
    if (R >= end || end - R < 3)
        return false;
    const unsigned limit = end - R < maxMatch ? end - R : maxMatch;
    if (limit <= m_threshold)
        return false;
    const unsigned char* here = data + R;
    uint32_t entry = m_head[ChainHash(here)];
    unsigned chain = m_maxChain < m_chainCap ? m_maxChain : m_chainCap;
    unsigned best = m_threshold;
    unsigned bestDistance = 0;
    bool shortened = false;
    while (entry >= m_base && chain)
    {
        const unsigned p = entry - m_base;
        // Chains run from new to old, so everything after a candidate outside the window is
        // farther still.
        if (p >= R || R - p > window)
            break;
        --chain;
        const unsigned char* there = data + p;
        // A longer match must agree at index best, so this cheap test rejects most losers before
        // the full comparison. best stays below limit here, because reaching limit ends the loop,
        // so the read stays inside the buffer.
        if (there[best] == here[best] && there[0] == here[0])
        {
            const unsigned n = CommonLength(there, here, limit);
            if (n > best)
            {
                best = n;
                bestDistance = R - p;
                if (n >= m_nice || n == limit)
                    break;
                // Cuts the remaining candidates to a quarter, once per search: 64 left become 16.
                if (n >= m_good && !shortened)
                {
                    chain >>= 2;
                    shortened = true;
                }
            }
        }
        // Links must lead strictly backwards, which guarantees that the walk ends.
        const uint32_t next = m_prev[p & (chainWindow - 1)];
        if (next < m_base || next - m_base >= p)
            break;
        entry = next;
    }
    if (best <= m_threshold)
        return false;
    distance = bestDistance;
    length = best;
    if (m_insertLimit && best > m_insertLimit)
    {
        m_skipFrom = R;
        m_skipTo = R + best;
    }
    return true;
}

void CLZ77::CopyMatchGrowing(CByteArray& out, unsigned length, unsigned distance)
{
    const unsigned total = out.count + length;
    if (total > out.capacity)
    {
        const unsigned grown = unsigned(out.count * 1.5);
        out.Grow(grown > total ? grown : total);
    }
    // Taken after Grow, which may move the storage.
    unsigned char* to = out.data + out.count;
    const unsigned char* from = to - distance;
    // An overlapping copy must run byte by byte, as it reads bytes it has just written: "ab" with
    // distance 2 and length 5 appends "ababa".
    if (distance >= length)
        std::memcpy(to, from, length);
    else
        for (unsigned i = 0; i < length; ++i)
            to[i] = from[i];
    out.count = total;
}

bool CLZ77::CopyMatch(CStream& out, unsigned length, unsigned distance)
{
    CopyMatch(*out.GetByteArray(), length, distance);
    return true;
}

unsigned char CLZ77::FindEscapeByte(const CByteArray& data)
{
    unsigned counts[256] = {0};
    for (unsigned i = 0; i < data.count; ++i)
        ++counts[data.data[i]];
    unsigned best = 0;
    // Returns the lowest absent value, or else the rarest, the lower one on a tie. 255 is not
    // considered, and empty data gives 0.
    for (unsigned v = 0; v < 255; ++v)
    {
        if (counts[v] == 0)
            return (unsigned char)v;
        if (counts[v] < counts[best])
            best = v;
    }
    return (unsigned char)best;
}

void CLZ77::WriteLiteral(CStream& out, unsigned char byte)
{
    out.WriteByte(byte);
    // The zero stands where a match has its length. A match is longer than the threshold, so its
    // length is never zero and the two cannot be confused.
    if (byte == m_escape)
        out.WriteByte(0);
}

void CLZ77::WriteMatch(CStream& out, unsigned length, unsigned distance)
{
    out.WriteByte(m_escape);
    out.WriteLength(length);
    out.WriteLength(distance);
}

bool CLZ77::Compress(const CByteArray& in, CByteArray& out)
{
    if (in.count == 0)
        return false;
    out.count = 0;
    out.Grow(in.count);
    m_escape = FindEscapeByte(in);
    CStream writer(&out, 0);
    writer.WriteByte(m_escape);
    writer.WriteLength(m_windowSize);
    CStream reader(in, 0);
    while (reader.Count())
    {
        unsigned windowPos = 0, matchPos = 0, length = 0;
        if (FindMatch(reader, windowPos, matchPos, length))
        {
            WriteMatch(writer, length, windowPos - matchPos);
            reader.Skip(length);
        }
        else
            WriteLiteral(writer, reader.ReadByte());
    }
    return true;
}

bool CLZ77::Uncompress(const CByteArray& in, CByteArray& out)
{
    CLogger log("Uncompress");
    if (in.count == 0)
        return false;
    out.count = 0;
    // Doubling can wrap around in 32 bits; the result is then smaller than the input size, which
    // is used instead.
    out.Grow(2 * in.count < in.count ? in.count : 2 * in.count);
    const unsigned long long limit = CDeflate::GetOutputLimit();
    CStream reader(in, 0);
    m_escape = reader.ReadByte();
    // The window size is read just to move past it; distances are checked against the output
    // produced so far.
    reader.ReadLength();
    unsigned char byte;
    while (reader.ReadByte(byte))
    {
        if (byte != m_escape)
        {
            out.Append(byte, 1);
            continue;
        }
        unsigned long long length = 0, distance = 0;
        if (!reader.ReadLength(length, 0x7FFFFFFF))
            return log.Return(false, "match cut short");
        if (length == 0)
        {
            out.Append(m_escape, 1);
            continue;
        }
        if (!reader.ReadLength(distance, 0x7FFFFFFF))
            return log.Return(false, "match cut short");
        // CopyMatch relies on its caller for this check: a larger distance would read before the
        // start of the output.
        if (distance == 0 || distance > out.count)
            return log.Return(false, CString("invalid distance %").Arg(distance));
        // Tested before the copy, and in 64 bits so that the sum cannot wrap. On failure the bytes
        // decoded so far remain in out.
        if (out.count + length > limit)
            return log.Return(false, CString("output limit of % bytes reached").Arg(limit));
        CopyMatch(out, unsigned(length), unsigned(distance));
    }
    return true;
}
