// The encoding half of CDeflate: block choice, stored, fixed and dynamic
// blocks, the dynamic block header and the symbol writer.

#include "common/web/CDeflate.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Bits least significant first onto the end of a stream's buffer, through a
// 64-bit register; the stream's partly written last byte is taken over and
// given back. Without a stream every bit is dropped (counting passes).
class CDeflateSink
{
public:
    explicit CDeflateSink(CStream* out) : m_stream(out), m_buffer(out ? out->GetByteArray() : nullptr)
    {
        if (!m_buffer)
            return;
        const unsigned used = out->GetWriteBitCount();
        if (used && m_buffer->count)
        {
            m_register = m_buffer->data[--m_buffer->count] & ((1u << used) - 1);
            m_bits = used;
        }
    }
    ~CDeflateSink() { Unload(); }
    CDeflateSink(const CDeflateSink&) = delete;
    CDeflateSink& operator=(const CDeflateSink&) = delete;

    // value holds no bits above n; n is at most 32.
    void Put(uint32_t value, unsigned n)
    {
        if (!m_buffer)
            return;
        m_register |= uint64_t(value) << m_bits;
        m_bits += n;
        if (m_bits >= 32)
        {
            Room(4);
            unsigned char* at = m_buffer->data + m_buffer->count;
            at[0] = (unsigned char)m_register;
            at[1] = (unsigned char)(m_register >> 8);
            at[2] = (unsigned char)(m_register >> 16);
            at[3] = (unsigned char)(m_register >> 24);
            m_buffer->count += 4;
            m_register >>= 32;
            m_bits -= 32;
        }
    }
    // Zero bits up to the next byte boundary.
    void Align()
    {
        if (m_bits & 7)
            Put(0, 8 - (m_bits & 7));
    }
    // At a byte boundary only.
    void PutBytes(const unsigned char* bytes, unsigned n)
    {
        if (!m_buffer)
            return;
        Drain();
        if (!n)
            return;
        Room(n);
        std::memcpy(m_buffer->data + m_buffer->count, bytes, n);
        m_buffer->count += n;
    }
    // Hands the bits back to the stream: whole bytes, then the partial byte
    // as the stream's pending write bits.
    void Unload()
    {
        if (!m_buffer)
            return;
        Drain();
        if (m_bits)
        {
            Room(1);
            const unsigned char last = (unsigned char)m_register;
            m_buffer->data[m_buffer->count++] = last;
            m_stream->SetWriteBitState((unsigned char)m_bits, last);
        }
        else
            m_stream->SetWriteBitState(0, m_buffer->count ? m_buffer->data[m_buffer->count - 1] : 0);
        m_register = 0;
        m_bits = 0;
        m_buffer = nullptr;
    }

private:
    void Room(unsigned n)
    {
        const unsigned long long need = (unsigned long long)m_buffer->count + n;
        if (need > m_buffer->capacity)
        {
            unsigned long long grown = m_buffer->count + (m_buffer->count >> 1) + 4096;
            if (grown < need)
                grown = need;
            if (grown > 0xFFFFFFFFull)
                grown = 0xFFFFFFFFull;
            m_buffer->Grow(unsigned(grown));
        }
    }
    // Whole bytes of the register into the buffer.
    void Drain()
    {
        while (m_bits >= 8)
        {
            Room(1);
            m_buffer->data[m_buffer->count++] = (unsigned char)m_register;
            m_register >>= 8;
            m_bits -= 8;
        }
    }

    CStream* m_stream;    // not owned
    CByteArray* m_buffer; // the stream's buffer, not owned
    uint64_t m_register = 0;
    unsigned m_bits = 0;
};

namespace
{
// Length code index (0-28) of every length 3-258.
struct SCodeIndex
{
    unsigned char length[259];
    unsigned char distance[512]; // distance - 1 below 256, then 256 + ((distance - 1) >> 7)
    SCodeIndex()
    {
        unsigned code = 0;
        for (unsigned n = 0; n < 259; ++n)
        {
            while (code < 28 && CDeflate::lengthBase[code + 1] <= n)
                ++code;
            length[n] = (unsigned char)code;
        }
        length[258] = 28;
        code = 0;
        for (unsigned d = 1; d <= 256; ++d)
        {
            while (code < 29 && CDeflate::distanceBase[code + 1] <= d)
                ++code;
            distance[d - 1] = (unsigned char)code;
        }
        for (unsigned k = 2; k < 256; ++k)
        {
            const unsigned d = (k << 7) + 1;
            while (code < 29 && CDeflate::distanceBase[code + 1] <= d)
                ++code;
            distance[256 + k] = (unsigned char)code;
        }
        distance[256] = distance[257] = 0; // never used: those distances are below 257
    }
};

// Made at start-up (the code tables it reads are constants), so that a look-up
// needs no check whether it exists yet.
const SCodeIndex codeIndex;

inline const SCodeIndex& CodeIndex()
{
    return codeIndex;
}

inline unsigned LengthCode(unsigned length)
{
    return CodeIndex().length[length >= 258 ? 258 : length];
}

inline unsigned DistanceCode(unsigned distance)
{
    if (distance > 24576)
        return 29;
    return distance <= 256 ? CodeIndex().distance[distance - 1]
                           : CodeIndex().distance[256 + ((distance - 1) >> 7)];
}

struct SLevel
{
    unsigned lookAhead;   // positions tried past a short match
    unsigned lazy;        // with lookAhead: a match shorter than this is looked past at any distance
    unsigned good, nice;  // match finder: shorter search past good, stop at nice
    unsigned chainCap;    // candidates compared at most
    unsigned insertLimit; // longer matches leave their inner positions out of the chains
};

const SLevel levels[5] = {
    {0, 0, 8, 16, 4, 4},   {0, 0, 4, 16, 4, 4},     {0, 0, 8, 64, 32, 0},
    {1, 0, 8, 128, 64, 0}, {1, 16, 8, 128, 128, 0},
};

// Symbols of one Dynamic block at most: each block gets codes of its own, so
// that they follow the data as it changes.
const unsigned blockTokens = 16384;
// Bytes of input coded in one go (one token list).
const unsigned rangeBytes = 1u << 20;
// A window shorter than this is stored.
const unsigned variedWindow = 256;

// Code lengths of at most limit bits for counts[0..n), zero for a count of 0:
// Huffman's tree, with lengths beyond the limit taken back as zlib does.
void BuildLengths(const unsigned* counts, unsigned n, unsigned limit, unsigned char* lengths)
{
    std::memset(lengths, 0, n);
    unsigned order[288];
    unsigned m = 0;
    for (unsigned s = 0; s < n; ++s)
        if (counts[s])
            order[m++] = s;
    if (m == 0)
        return;
    if (m == 1)
    {
        lengths[order[0]] = 1;
        return;
    }
    std::sort(order, order + m,
              [&](unsigned a, unsigned b) { return counts[a] != counts[b] ? counts[a] < counts[b] : a < b; });
    // Leaves 0..m-1 in rising count, inner nodes m.. in the order they are
    // made, which is rising weight too: two queues give the two lightest.
    unsigned long long weight[2 * 288];
    unsigned parent[2 * 288];
    for (unsigned i = 0; i < m; ++i)
        weight[i] = counts[order[i]];
    unsigned leaf = 0, inner = m, next = m;
    auto take = [&]()
    {
        if (leaf < m && (inner >= next || weight[leaf] <= weight[inner]))
            return leaf++;
        return inner++;
    };
    while (next < 2 * m - 1)
    {
        const unsigned a = take();
        const unsigned b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
        ++next;
    }
    unsigned depth[2 * 288];
    const unsigned root = 2 * m - 2;
    depth[root] = 0;
    unsigned count[16] = {0};
    int overflow = 0;
    // Parents stand above their children.
    for (unsigned i = root; i-- > 0;)
    {
        unsigned d = depth[parent[i]] + 1;
        if (d > limit)
        {
            d = limit;
            ++overflow;
        }
        depth[i] = d;
        if (i < m)
            ++count[d];
    }
    while (overflow > 0)
    {
        unsigned bits = limit - 1;
        while (count[bits] == 0)
            --bits;
        --count[bits];
        count[bits + 1] += 2;
        --count[limit];
        overflow -= 2;
    }
    // The longest codes go to the rarest symbols.
    unsigned i = 0;
    for (unsigned bits = limit; bits > 0; --bits)
        for (unsigned k = 0; k < count[bits]; ++k)
            lengths[order[i++]] = (unsigned char)bits;
}

// Run-length form of a code-length sequence: emit(symbol, extra, extra bits).
template <class Emit> void RunLengths(const unsigned char* lengths, unsigned n, Emit emit)
{
    int previous = -1;
    unsigned repeats = 0, zeros = 0;
    auto flushRepeats = [&]()
    {
        if (repeats >= 3)
            emit(16, repeats - 3, 2);
        else
            for (unsigned k = 0; k < repeats; ++k)
                emit(unsigned(previous), 0, 0);
        repeats = 0;
    };
    auto flushZeros = [&]()
    {
        if (zeros >= 11)
            emit(18, zeros - 11, 7);
        else if (zeros >= 3)
            emit(17, zeros - 3, 3);
        else
            for (unsigned k = 0; k < zeros; ++k)
                emit(0, 0, 0);
        zeros = 0;
    };
    for (unsigned i = 0; i < n; ++i)
    {
        const unsigned length = lengths[i];
        if (length == 0)
        {
            flushRepeats();
            if (zeros == 138)
            {
                // The zero after a full run repeats the previous, zero, length.
                flushZeros();
                previous = 0;
                repeats = 1;
                continue;
            }
            ++zeros;
            previous = 0;
            continue;
        }
        flushZeros();
        if (int(length) == previous && repeats < 6)
        {
            ++repeats;
            continue;
        }
        flushRepeats();
        emit(length, 0, 0);
        previous = int(length);
    }
    flushRepeats();
    flushZeros();
}

CStream& Discard()
{
    // Counting and refused symbols write nothing to it.
    thread_local CStream stream;
    return stream;
}
} // namespace

const unsigned CDeflate::chainLimit[5] = {10, 100, 500, 1000, 10000};

void CDeflate::STable::Load(const CHuffman& tree)
{
    const CArray<CByteArray> codes = tree.GetCodes();
    count = codes.count > 288 ? 288 : codes.count;
    for (unsigned s = 0; s < count; ++s)
    {
        const CByteArray& bits = codes.data[s];
        unsigned value = 0;
        const unsigned n = bits.count > 16 ? 0 : bits.count;
        for (unsigned i = 0; i < n; ++i)
            value |= unsigned(bits.data[i] & 1) << i;
        code[s] = (unsigned short)value;
        length[s] = (unsigned char)n;
    }
    for (unsigned s = count; s < 288; ++s)
    {
        code[s] = 0;
        length[s] = 0;
    }
}

void CDeflate::SetLevel(int level)
{
    const int clamped = level < 0 ? 0 : level > 4 ? 4 : level;
    if (clamped != level)
    {
        CLogger log("SetLevel");
        log.Log(CString("Level % is outside 0-4, using %").Arg(level).Arg(clamped));
    }
    m_level = clamped;
    m_lz77.SetSearchLengths(levels[m_level].good, levels[m_level].nice, levels[m_level].chainCap,
                            levels[m_level].insertLimit);
}

void CDeflate::LoadTables()
{
    m_literalTable.Load(m_literal);
    m_distanceTable.Load(m_distance);
}

unsigned CDeflate::measureWindow(CStream& in)
{
    const CByteArray& buffer = *in.GetByteArray();
    const unsigned start = in.GetPosition();
    bool seen[256] = {false};
    unsigned distinct = 0;
    unsigned i = start;
    while (i < buffer.count)
    {
        const unsigned char b = buffer.data[i++];
        if (!seen[b])
        {
            seen[b] = true;
            if (++distinct == 180)
                break;
        }
    }
    return i - start;
}

bool CDeflate::Compress(CStream& in, CStream& out, int level, bool final)
{
    SetLevel(level);
    return Compress(in, out, final);
}

bool CDeflate::Compress(CByteArray* in, CByteArray* out, int level, bool final)
{
    SetLevel(level);
    return Compress(in, out, final);
}

bool CDeflate::Compress(CByteArray* in, CByteArray* out, bool final)
{
    CStream input(in, 0);
    CStream output(out, 1);
    return Compress(input, output, final);
}

namespace
{
// Bytes from `from` up to and including the one that brings the distinct
// byte values to 180, or to end.
// True when none of the n bytes has its top bit set.
bool AllBelow128(const unsigned char* p, unsigned n)
{
    uint64_t any = 0;
    unsigned k = 0;
    for (; k + 8 <= n; k += 8)
    {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        any |= w;
    }
    for (; k < n; ++k)
        any |= p[k];
    return (any & 0x8080808080808080ull) == 0;
}

// Marks the values of n bytes; eight bytes per load, so that the marks
// written cannot stand for the input.
void MarkValues(unsigned char* marks, const unsigned char* p, unsigned n)
{
    unsigned k = 0;
    for (; k + 8 <= n; k += 8)
    {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        for (unsigned b = 0; b < 64; b += 8)
            marks[(w >> b) & 255] = 1;
    }
    for (; k < n; ++k)
        marks[p[k]] = 1;
}

unsigned CountMarks(const unsigned char* marks)
{
    unsigned count = 0;
    for (unsigned v = 0; v < 256; ++v)
        count += marks[v];
    return count;
}

// Bytes from `from` up to and including the one that brings the distinct
// byte values to 180, or to end.
unsigned WindowAt(const unsigned char* data, unsigned from, unsigned end)
{
    unsigned char marks[256] = {0};
    unsigned i = from;
    // Whole chunks are marked at once; the chunk in which the 180th value
    // turns up is gone through again byte by byte. Bytes below 128 alone
    // cannot make 180 values: such chunks are only looked at, and marked
    // once a byte of 128 or more turns up.
    const unsigned chunk = 4096;
    bool below128 = true;
    while (end - i > chunk)
    {
        if (below128)
        {
            if (AllBelow128(data + i, chunk))
            {
                i += chunk;
                continue;
            }
            MarkValues(marks, data + from, i - from);
            below128 = false;
        }
        unsigned char trial[256];
        std::memcpy(trial, marks, sizeof trial);
        MarkValues(trial, data + i, chunk);
        if (CountMarks(trial) >= 180)
            break;
        std::memcpy(marks, trial, sizeof marks);
        i += chunk;
    }
    if (below128)
    {
        if (AllBelow128(data + i, end - i))
            return end - from;
        MarkValues(marks, data + from, i - from);
    }
    unsigned distinct = CountMarks(marks);
    while (i < end)
    {
        const unsigned char b = data[i++];
        if (!marks[b])
        {
            marks[b] = 1;
            if (++distinct == 180)
                break;
        }
    }
    return i - from;
}
} // namespace

bool CDeflate::Compress(CStream& in, CStream& out, bool final)
{
    CLogger log("Compress");
    m_lz77.SetParameters(32768, 2, chainLimit[m_level]);
    out.SetByteOrder(1);
    {
        const unsigned long long want = (unsigned long long)out.BufferCount() + in.Count() / 2 + 64;
        if (want <= 0xFFFFFFFFull)
            out.Reserve(unsigned(want));
    }
    const CByteArray& buffer = *in.GetByteArray();
    const unsigned end = buffer.count;
    // Matches reach back into earlier blocks, never before the first unread byte.
    m_lz77.Begin(in.GetPosition());
    unsigned stored = 1024;
    do
    {
        const unsigned position = in.GetPosition();
        const unsigned window = WindowAt(buffer.data, position, end);
        const unsigned unread = end - position;
        unsigned size;
        // Data so varied that 180 byte values come within 256 bytes is taken as
        // incompressible; coded blocks that come out larger than their bytes are
        // stored too (below and in CompressRange).
        if (window < variedWindow && unread > 1024)
        {
            m_mode = Binary;
            size = stored < unread ? stored : unread;
            if (stored <= 65535)
                stored = 2 * stored < 65536 ? 2 * stored : 65536;
        }
        else
        {
            size = window;
            // The windows that follow and would be coded too join this block.
            while (position + size < end && size < rangeBytes)
            {
                const unsigned next = WindowAt(buffer.data, position + size, end);
                if ((next < variedWindow && end - (position + size) > 1024) || size + next > rangeBytes)
                    break;
                size += next;
            }
            m_mode = size > 512 ? Dynamic : Fixed;
            if (m_mode == Dynamic && IsGlobalLogOn())
            {
                // The codes that the block's byte counts alone would give.
                unsigned counts[286] = {0};
                unsigned highest = 0;
                for (unsigned i = 0; i < size; ++i)
                    ++counts[buffer.data[position + i]];
                for (unsigned v = 0; v < 256; ++v)
                    highest = counts[v] > highest ? counts[v] : highest;
                counts[256] = 1;
                for (unsigned c = 257; c < 286; ++c)
                    counts[c] = highest + 1;
                unsigned char lengths[286];
                BuildLengths(counts, 286, 15, lengths);
                unsigned height = 0, codes = 0;
                for (unsigned c = 0; c < 286; ++c)
                {
                    height = lengths[c] > height ? lengths[c] : height;
                    codes += lengths[c] ? 1 : 0;
                }
                log.Log(CString("Literal tree: height=%, codes=%").Arg(height).Arg(codes));
            }
        }
        log.Log(CString("Progress: windowSize=%,blockSize=%,pos=%/%, type=%")
                    .Arg(window)
                    .Arg(size)
                    .Arg(position + size)
                    .Arg(end - position - size)
                    .Arg(m_mode));
        if (!CompressRange(in, position + size, out, final && position + size == end, true, false))
            return log.Return(false);
    } while (in.GetPosition() < end);
    return true;
}

bool CDeflate::CompressBlock(CStream& in, CStream& out, bool final, bool fallback, bool sync)
{
    return CompressRange(in, in.GetByteArray()->count, out, final, fallback, sync);
}

bool CDeflate::CompressRange(CStream& in, unsigned end, CStream& out, bool final, bool fallback, bool sync)
{
    CLogger log("CompressBlock");
    out.SetByteOrder(1);
    for (;;)
    {
        const unsigned inPosition = in.GetPosition();
        unsigned char inBits, inBitCount;
        in.GetReadBitState(inBits, inBitCount);
        unsigned outCount;
        unsigned char outUsed, outLast;
        out.BufferCount(outCount, outUsed, outLast);
        {
            CDeflateSink sink(&out);
            if (m_mode == Fixed)
            {
                log.Log("Fixed");
                const bool ready = m_fixedInTrees && m_tablesFixed;
                if (!buildFixedCodes())
                    return log.Return(false, "building fixed codes failed");
                if (!ready)
                {
                    LoadTables();
                    m_tablesFixed = true;
                }
                sink.Put(final ? 1 : 0, 1);
                sink.Put(1, 2);
                if (!EncodeData(in, end, sink))
                    return log.Return(false, "encoding failed");
            }
            else if (m_mode == Dynamic)
            {
                log.Log("Dynamic");
                m_fixedInTrees = false;
                m_tablesFixed = false;
                if (!EncodeDynamic(in, end, sink, final))
                    return log.Return(false, "encoding failed");
            }
            else if (m_mode == Binary)
            {
                log.Log("Binary");
                const CByteArray& buffer = *in.GetByteArray();
                do
                {
                    const unsigned position = in.GetPosition();
                    const unsigned unread = end > position ? end - position : 0;
                    const unsigned n = unread < 65535 ? unread : 65535;
                    sink.Put(final && n == unread ? 1 : 0, 1);
                    sink.Put(0, 2);
                    sink.Align();
                    sink.Put(n, 16);
                    sink.Put(~n & 0xFFFF, 16);
                    sink.PutBytes(buffer.data + position, n);
                    if (!in.Skip(n))
                        return log.Return(false, "binary write failed");
                } while (in.GetPosition() < end);
            }
            else
                return log.Return(false, "invalid operating mode");
        }
        if (fallback && m_mode != Binary)
        {
            unsigned grown;
            unsigned char used, last;
            out.BufferCount(grown, used, last);
            if (grown - outCount > in.GetPosition() - inPosition)
            {
                in.Seek(inPosition);
                in.SetReadBitState(inBits, inBitCount);
                out.RestoreWriteState(outCount, outUsed, outLast);
                m_mode = Binary;
                continue;
            }
        }
        if (in.GetPosition() >= end)
            break;
    }
    if (sync)
    {
        CDeflateSink sink(&out);
        sink.Put(0, 3);
        sink.Align();
    }
    return true;
}

void CDeflate::STable::FromLengths(const unsigned char* lengths, unsigned n)
{
    unsigned counts[16] = {0};
    for (unsigned s = 0; s < n; ++s)
        ++counts[lengths[s]];
    counts[0] = 0;
    unsigned next[16] = {0};
    unsigned value = 0;
    for (unsigned bits = 1; bits < 16; ++bits)
    {
        value = (value + counts[bits - 1]) << 1;
        next[bits] = value;
    }
    count = n;
    for (unsigned s = 0; s < 288; ++s)
    {
        const unsigned bits = s < n ? lengths[s] : 0;
        length[s] = (unsigned char)bits;
        code[s] = 0;
        if (!bits)
            continue;
        // Most significant code bit first: reversed for the least-significant-first writer.
        const unsigned v = next[bits]++;
        unsigned reversed = 0;
        for (unsigned i = 0; i < bits; ++i)
            reversed |= ((v >> i) & 1) << (bits - 1 - i);
        code[s] = (unsigned short)reversed;
    }
}

// Dynamic blocks of the bytes up to end: matches first, then per stretch of
// tokens the codes of its own counts, the header and the symbols.
bool CDeflate::EncodeDynamic(CStream& in, unsigned end, CDeflateSink& out, bool final)
{
    const CByteArray& buffer = *in.GetByteArray();
    const unsigned start = in.GetPosition();
    m_tokens.clear();
    if (!Tokenize(buffer, start, end, m_tokens))
        return false;
    const unsigned char* data = buffer.data;
    unsigned position = start;
    size_t first = 0;
    do
    {
        const size_t last = m_tokens.size() - first > blockTokens ? first + blockTokens : m_tokens.size();
        unsigned literals[286] = {0};
        unsigned distances[30] = {0};
        // The length and distance codes of the matches, in order, for the writing below.
        m_matchCodes.clear();
        unsigned bytes = 0;
        for (size_t t = first; t < last; ++t)
        {
            const unsigned token = m_tokens[t];
            if (token < 256)
            {
                ++literals[token];
                ++bytes;
            }
            else
            {
                const unsigned lcode = LengthCode(token >> 16), dcode = DistanceCode(token & 0xFFFF);
                ++literals[257 + lcode];
                ++distances[dcode];
                m_matchCodes.push_back((unsigned short)(lcode | dcode << 5));
                bytes += token >> 16;
            }
        }
        literals[256] = 1;
        // Two distance codes at least, as every inflater takes them.
        unsigned usedDistances = 0;
        for (unsigned d = 0; d < 30; ++d)
            usedDistances += distances[d] ? 1 : 0;
        for (unsigned d = 0; d < 2 && usedDistances < 2; ++d)
            if (!distances[d])
            {
                distances[d] = 1;
                ++usedDistances;
            }
        unsigned char literalLengths[286], distanceLengths[30];
        BuildLengths(literals, 286, 15, literalLengths);
        BuildLengths(distances, 30, 15, distanceLengths);
        unsigned nl = 286, nd = 30;
        while (nl > 257 && !literalLengths[nl - 1])
            --nl;
        while (nd > 1 && !distanceLengths[nd - 1])
            --nd;
        m_literalTable.FromLengths(literalLengths, nl);
        m_distanceTable.FromLengths(distanceLengths, nd);
        const bool lastBlock = final && last == m_tokens.size();
        // The block's size in bits, beside the same bytes stored.
        unsigned long long bits = 3 + HeaderBits(literalLengths, nl, distanceLengths, nd);
        for (unsigned c = 0; c < 286; ++c)
            bits += (unsigned long long)literals[c] * literalLengths[c];
        for (unsigned c = 0; c < 29; ++c)
            bits += (unsigned long long)literals[257 + c] * lengthExtra[c];
        for (unsigned c = 0; c < 30; ++c)
            bits += (unsigned long long)distances[c] * (distanceLengths[c] + distanceExtra[c]);
        if (bits > (unsigned long long)bytes * 8 + 5 * 8 * ((bytes + 65534) / 65535 + 1))
        {
            // Stored pieces of at most 65535 bytes; BFINAL on the last one.
            unsigned done = 0;
            do
            {
                const unsigned n = bytes - done < 65535 ? bytes - done : 65535;
                out.Put(lastBlock && done + n == bytes ? 1 : 0, 1);
                out.Put(0, 2);
                out.Align();
                out.Put(n, 16);
                out.Put(~n & 0xFFFF, 16);
                out.PutBytes(data + position + done, n);
                done += n;
            } while (done < bytes);
            position += bytes;
            first = last;
            continue;
        }
        out.Put(lastBlock ? 1 : 0, 1);
        out.Put(2, 2);
        WriteHeader(literalLengths, nl, distanceLengths, nd, out);
        const STable& lit = m_literalTable;
        const STable& dist = m_distanceTable;
        const unsigned short* codes = m_matchCodes.data();
        for (size_t t = first; t < last; ++t)
        {
            const unsigned token = m_tokens[t];
            if (token < 256)
            {
                out.Put(lit.code[token], lit.length[token]);
                continue;
            }
            const unsigned length = token >> 16, distance = token & 0xFFFF;
            const unsigned lcode = *codes & 31, dcode = *codes++ >> 5;
            out.Put(lit.code[257 + lcode], lit.length[257 + lcode]);
            if (lengthExtra[lcode])
                out.Put(length - lengthBase[lcode], lengthExtra[lcode]);
            out.Put(dist.code[dcode], dist.length[dcode]);
            if (distanceExtra[dcode])
                out.Put(distance - distanceBase[dcode], distanceExtra[dcode]);
        }
        position += bytes;
        out.Put(lit.code[256], lit.length[256]);
        first = last;
    } while (first < m_tokens.size());
    in.Seek(position);
    m_tokens.clear();
    if (m_tokens.capacity() > (size_t(1) << 18))
        m_tokens.shrink_to_fit();
    return true;
}

namespace
{
// The code-length code of a Dynamic block header: the joined length
// sequence, the code's lengths and how many of them the header lists.
struct SHeader
{
    unsigned char sequence[286 + 30];
    unsigned total;
    unsigned counts[19] = {0};
    unsigned char lengths[19];
    unsigned used = 4;

    SHeader(const unsigned char* literals, unsigned nl, const unsigned char* distances, unsigned nd)
    {
        std::memcpy(sequence, literals, nl);
        std::memcpy(sequence + nl, distances, nd);
        total = nl + nd;
        RunLengths(sequence, total, [&](unsigned symbol, unsigned, unsigned) { ++counts[symbol]; });
        // A code-length code of one symbol would be incomplete, which inflaters refuse.
        unsigned usedSymbols = 0;
        for (unsigned c = 0; c < 19; ++c)
            usedSymbols += counts[c] ? 1 : 0;
        unsigned weights[19];
        std::memcpy(weights, counts, sizeof weights);
        for (unsigned c = 0; c < 19 && usedSymbols < 2; ++c)
            if (!weights[c])
            {
                weights[c] = 1;
                ++usedSymbols;
            }
        BuildLengths(weights, 19, 7, lengths);
        for (unsigned i = 0; i < 19; ++i)
            if (lengths[CDeflate::codeLengthOrder[i]])
                used = i + 1 > used ? i + 1 : used;
    }

    unsigned long long Bits() const
    {
        unsigned long long bits = 14 + 3 * used;
        for (unsigned c = 0; c < 19; ++c)
            bits += (unsigned long long)counts[c] * lengths[c];
        return bits + 2 * counts[16] + 3 * counts[17] + 7 * counts[18];
    }
};
} // namespace

unsigned long long CDeflate::HeaderBits(const unsigned char* literals, unsigned nl,
                                        const unsigned char* distances, unsigned nd)
{
    return SHeader(literals, nl, distances, nd).Bits();
}

// HLIT, HDIST, HCLEN, the code-length code and the run-length coded lengths.
void CDeflate::WriteHeader(const unsigned char* literals, unsigned nl, const unsigned char* distances,
                           unsigned nd, CDeflateSink& out)
{
    const SHeader header(literals, nl, distances, nd);
    STable coder;
    coder.FromLengths(header.lengths, 19);
    out.Put(nl - 257, 5);
    out.Put(nd - 1, 5);
    out.Put(header.used - 4, 4);
    for (unsigned i = 0; i < header.used; ++i)
        out.Put(header.lengths[codeLengthOrder[i]], 3);
    RunLengths(header.sequence, header.total,
               [&](unsigned symbol, unsigned extra, unsigned bits)
               {
                   out.Put(coder.code[symbol], coder.length[symbol]);
                   if (bits)
                       out.Put(extra, bits);
               });
}

bool CDeflate::PutSymbol(CHuffman& tree, const STable& table, unsigned symbol, CDeflateSink& out)
{
    if (symbol < table.count && table.length[symbol] && !tree.IsCounting())
    {
        out.Put(table.code[symbol], table.length[symbol]);
        return true;
    }
    // Counting, or a symbol without code: the tree counts it or says why not.
    return tree.encode(Discard(), symbol);
}

bool CDeflate::EncodeLength(CDeflateSink& out, unsigned length)
{
    if (length < 3)
        return false;
    const unsigned code = LengthCode(length);
    if (!PutSymbol(m_literal, m_literalTable, 257 + code, out))
        return false;
    if (lengthExtra[code])
        out.Put(length - lengthBase[code], lengthExtra[code]);
    return true;
}

bool CDeflate::EncodeDistance(CDeflateSink& out, unsigned distance)
{
    if (distance == 0)
    {
        CLogger log("encodeDistance");
        log.LogError(CString("Distance (%) -> dists[%] encoding failed").Arg(distance).Arg(0));
        return false;
    }
    const unsigned code = DistanceCode(distance);
    if (!PutSymbol(m_distance, m_distanceTable, code, out))
    {
        CLogger log("encodeDistance");
        log.LogError(CString("Distance (%) -> dists[%] encoding failed").Arg(distance).Arg(code));
        return false;
    }
    const unsigned extra = distance - distanceBase[code];
    if (extra >> distanceExtra[code])
    {
        CLogger log("encodeDistance");
        log.LogError(CString("Distance (%) -> dext[%] writing failed").Arg(extra).Arg(code));
        return false;
    }
    if (distanceExtra[code])
        out.Put(extra, distanceExtra[code]);
    return true;
}

// bytes: the match's bytes at the read position.
bool CDeflate::EncodeShorter(const unsigned char* bytes, unsigned length, unsigned distance,
                             CDeflateSink& out)
{
    bool literals = false;
    if (m_mode != Dynamic && length >= 3)
    {
        const unsigned lcode = LengthCode(length);
        const unsigned dcode = distance ? DistanceCode(distance) : 0;
        const unsigned match = m_literalTable.length[257 + lcode] + lengthExtra[lcode] +
                               m_distanceTable.length[dcode] + distanceExtra[dcode];
        unsigned cost = 0;
        for (unsigned i = 0; i < length && cost <= match; ++i)
            cost += m_literalTable.length[bytes[i]];
        literals = cost <= match;
    }
    if (literals)
    {
        for (unsigned i = 0; i < length; ++i)
            if (!PutSymbol(m_literal, m_literalTable, bytes[i], out))
            {
                CLogger log("encodeShorter");
                return log.Return(false, "literal encoding failed");
            }
        return true;
    }
    if (!EncodeLength(out, length))
    {
        CLogger log("encodeShorter");
        return log.Return(false, "length encoding failed");
    }
    if (!EncodeDistance(out, distance))
    {
        CLogger log("encodeShorter");
        return log.Return(false, "distance encoding failed");
    }
    return true;
}

// The matches and literals of the bytes from position up to end, as the
// level finds them: emit.Literal(byte) and emit.Match(length, distance, bytes)
// take them in order. A failure of either ends the walk with false;
// position is then where it stopped.
template <class Emit>
bool CDeflate::Match(const CByteArray& buffer, unsigned& position, unsigned end, Emit& emit)
{
    const unsigned char* data = buffer.data;
    const SLevel& level = levels[m_level];
    while (position < end)
    {
        unsigned distance = 0, length = 0;
        if (!m_lz77.FindNearest(buffer, position, end, distance, length))
        {
            if (!emit.Literal(data[position]))
                return false;
            ++position;
            continue;
        }
        if (distance == 0 || distance > position || length > CLZ77::maxMatch)
        {
            CLogger log("encode");
            return log.Return(false, "invalid index");
        }
        if (level.lookAhead && (level.lazy ? length < level.lazy : distance > 128 && length <= 24))
        {
            unsigned bestLength = length, bestDistance = distance, bestStep = 0;
            for (unsigned step = 1; step <= level.lookAhead && position + step < end; ++step)
            {
                unsigned d = 0, n = 0;
                if (m_lz77.FindNearest(buffer, position + step, end, d, n) && n > bestLength)
                {
                    bestLength = n;
                    bestDistance = d;
                    bestStep = step;
                }
            }
            if (bestStep)
            {
                for (unsigned i = 0; i < bestStep; ++i)
                    if (!emit.Literal(data[position + i]))
                    {
                        position += i;
                        return false;
                    }
                position += bestStep;
                length = bestLength;
                distance = bestDistance;
            }
        }
        if (!emit.Match(length, distance, data + position))
            return false;
        position += length;
    }
    return true;
}

namespace
{
// Writes what the finder gives straight away (Fixed blocks).
struct SWriter
{
    CDeflate& deflate;
    CDeflateSink& out;
    bool (CDeflate::*literal)(unsigned, CDeflateSink&);
    bool (CDeflate::*match)(const unsigned char*, unsigned, unsigned, CDeflateSink&);
    bool Literal(unsigned char byte) { return (deflate.*literal)(byte, out); }
    bool Match(unsigned length, unsigned distance, const unsigned char* bytes)
    {
        return (deflate.*match)(bytes, length, distance, out);
    }
};

// Keeps what the finder gives as tokens: a literal byte (below 256) or a
// match, length << 16 | distance.
struct STokens
{
    std::vector<unsigned>& tokens;
    bool Literal(unsigned char byte)
    {
        tokens.push_back(byte);
        return true;
    }
    bool Match(unsigned length, unsigned distance, const unsigned char*)
    {
        tokens.push_back(length << 16 | (distance & 0xFFFF));
        return true;
    }
};
} // namespace

bool CDeflate::PutLiteral(unsigned byte, CDeflateSink& out)
{
    if (PutSymbol(m_literal, m_literalTable, byte, out))
        return true;
    CLogger log("encode");
    return log.Return(false, "literal encoding failed");
}

bool CDeflate::PutMatch(const unsigned char* bytes, unsigned length, unsigned distance, CDeflateSink& out)
{
    if (m_level == 0)
    {
        if (EncodeLength(out, length) && EncodeDistance(out, distance))
            return true;
        CLogger log("encode");
        return log.Return(false, "length or distance encoding failed");
    }
    if (EncodeShorter(bytes, length, distance, out))
        return true;
    CLogger log("encode");
    return log.Return(false, "encoding value failed");
}

bool CDeflate::Tokenize(const CByteArray& buffer, unsigned position, unsigned end,
                        std::vector<unsigned>& tokens)
{
    STokens keep{tokens};
    return Match(buffer, position, end, keep);
}

bool CDeflate::EncodeData(CStream& in, unsigned end, CDeflateSink& out)
{
    const CByteArray& buffer = *in.GetByteArray();
    unsigned position = in.GetPosition();
    if (end > buffer.count)
        end = buffer.count;
    SWriter writer{*this, out, &CDeflate::PutLiteral, &CDeflate::PutMatch};
    const bool ok = Match(buffer, position, end, writer);
    in.Seek(position);
    if (!ok)
        return false;
    if (!PutSymbol(m_literal, m_literalTable, 256, out))
    {
        CLogger log("encode");
        return log.Return(false, "EOF encoding failed");
    }
    return true;
}

bool CDeflate::encode(CStream& in, CStream& out)
{
    LoadTables();
    CDeflateSink sink(&out);
    return EncodeData(in, in.GetByteArray()->count, sink);
}

bool CDeflate::encodeShorter(CStream& in, CStream& out, unsigned length, unsigned distance)
{
    LoadTables();
    const CByteArray& buffer = *in.GetByteArray();
    const unsigned position = in.GetPosition();
    if (length > buffer.count - position)
    {
        CLogger log("encodeShorter");
        return log.Return(false, "literal encoding failed");
    }
    bool ok;
    {
        CDeflateSink sink(&out);
        ok = EncodeShorter(buffer.data + position, length, distance, sink);
    }
    if (ok)
        in.Skip(length);
    return ok;
}

bool CDeflate::encodeLength(CStream& out, unsigned length)
{
    LoadTables();
    CDeflateSink sink(&out);
    return EncodeLength(sink, length);
}

bool CDeflate::encodeDistance(CStream& out, unsigned distance)
{
    LoadTables();
    CDeflateSink sink(&out);
    return EncodeDistance(sink, distance);
}

bool CDeflate::buildCodeLengthCoder(CHuffman& coder)
{
    CArray<unsigned> frequencies;
    frequencies.Append(1, 19);
    coder.Build(frequencies, 7);
    coder.Rebuild();
    return coder.GetHeight() <= 15;
}

void CDeflate::WriteLengthSequence(CHuffman& coder, const unsigned char* lengths, unsigned n,
                                   CDeflateSink& out)
{
    STable table;
    table.Load(coder);
    RunLengths(lengths, n,
               [&](unsigned symbol, unsigned extra, unsigned bits)
               {
                   if (symbol < table.count && table.length[symbol] && !coder.IsCounting())
                       out.Put(table.code[symbol], table.length[symbol]);
                   else
                       coder.encode(Discard(), symbol);
                   if (bits)
                       out.Put(extra, bits);
               });
}

bool CDeflate::writeCodeLengths(CHuffman& coder, const CArray<CByteArray>& codes, CStream& out)
{
    CByteArray lengths;
    lengths.Append(0, codes.count);
    for (unsigned i = 0; i < codes.count; ++i)
        lengths.data[i] = (unsigned char)(codes.data[i].count > 255 ? 255 : codes.data[i].count);
    CDeflateSink sink(&out);
    WriteLengthSequence(coder, lengths.data, lengths.count, sink);
    return true;
}

bool CDeflate::writeDynamicHuffmanCodes(CStream& out)
{
    LoadTables();
    CDeflateSink sink(&out);
    return WriteDynamicHeader(sink);
}

bool CDeflate::WriteDynamicHeader(CDeflateSink& out)
{
    CLogger log("writeDynamicHuffmanCodes");
    const unsigned literals = m_literalTable.count;
    const unsigned distances = m_distanceTable.count;
    // Fewer than 257 literal/length entries leave no room for HLIT.
    if (literals < 257 || literals > 288 || distances < 1 || distances > 30)
        return log.Return(false, "Invalid literals or distances");
    unsigned char sequence[288 + 30];
    for (unsigned s = 0; s < literals; ++s)
        sequence[s] = m_literalTable.length[s];
    for (unsigned s = 0; s < distances; ++s)
        sequence[literals + s] = m_distanceTable.length[s];
    const unsigned total = literals + distances;
    CHuffman coder;
    buildCodeLengthCoder(coder);
    if (m_level > 0)
    {
        coder.SetCounting(true, true);
        CDeflateSink scratch(nullptr);
        WriteLengthSequence(coder, sequence, total, scratch);
        coder.SetCounting(false, false);
        // A refined coder that came out without usable codes gives way to the plain one.
        if (!coder.BuildFromCounts(7) || coder.GetHeight() > 7 || coder.GetHeight() == 0)
            buildCodeLengthCoder(coder);
    }
    STable table;
    table.Load(coder);
    unsigned char ordered[19];
    unsigned used = 0;
    for (unsigned i = 0; i < 19; ++i)
    {
        const unsigned symbol = codeLengthOrder[i];
        ordered[i] = symbol < table.count ? table.length[symbol] : 0;
        if (ordered[i] > 7)
            return log.Return(false, "ordered value too long");
        if (ordered[i])
            used = i + 1;
    }
    if (used <= 3)
        return log.Return(false, "too few length codes");
    out.Put(literals - 257, 5);
    out.Put(distances - 1, 5);
    out.Put(used - 4, 4);
    for (unsigned i = 0; i < used; ++i)
        out.Put(ordered[i], 3);
    WriteLengthSequence(coder, sequence, total, out);
    return true;
}
