// The encoding half of CDeflate: block choice, stored, fixed and dynamic
// blocks, the dynamic block header and the symbol writer.

#include "common/web/CDeflate.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"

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

    CStream* m_stream;     // not owned
    CByteArray* m_buffer;  // the stream's buffer, not owned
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

const SCodeIndex& CodeIndex()
{
    static const SCodeIndex index;
    return index;
}

inline unsigned LengthCode(unsigned length)
{
    return CodeIndex().length[length >= 258 ? 258 : length];
}

inline unsigned DistanceCode(unsigned distance)
{
    if (distance > 24576)
        return 29;
    return distance <= 256 ? CodeIndex().distance[distance - 1] : CodeIndex().distance[256 + ((distance - 1) >> 7)];
}

struct SLevel
{
    unsigned lookAhead;   // positions tried past a short far match
    unsigned refinements; // counting passes of a Dynamic block
    unsigned good, nice;  // match finder: shorter search past good, stop at nice
    unsigned chainCap;    // candidates compared at most
    unsigned insertLimit; // longer matches leave their inner positions out of the chains
};

const SLevel levels[5] = {
    {0, 0, 8, 16, 4, 4}, {0, 0, 8, 32, 8, 4}, {0, 1, 8, 64, 32, 0}, {1, 1, 8, 128, 64, 0}, {2, 2, 16, 128, 128, 0},
};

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
    unsigned stored = 1024;
    do
    {
        const unsigned window = measureWindow(in);
        const unsigned unread = in.Count();
        unsigned size;
        if (window < 1024 && unread > 1024)
        {
            m_mode = Binary;
            size = stored < unread ? stored : unread;
            if (stored <= 65535)
                stored = 2 * stored < 65536 ? 2 * stored : 65536;
        }
        else
        {
            size = window;
            m_mode = Fixed;
            if (size > 512)
            {
                const CByteArray& buffer = *in.GetByteArray();
                const unsigned char* bytes = buffer.data + in.GetPosition();
                CArray<unsigned> frequencies;
                frequencies.Append(0, 286);
                unsigned highest = 0;
                for (unsigned i = 0; i < size; ++i)
                    ++frequencies.data[bytes[i]];
                for (unsigned v = 0; v < 256; ++v)
                    if (frequencies.data[v] > highest)
                        highest = frequencies.data[v];
                frequencies.data[256] = 1;
                for (unsigned s = 257; s < 286; ++s)
                    frequencies.data[s] = highest + 1;
                m_fixedInTrees = false;
                m_tablesFixed = false;
                if (!m_literal.Build(frequencies, 15))
                    return log.Return(false, "literal tree building failed");
                if (m_literal.Rebuild())
                {
                    m_mode = Dynamic;
                    log.Log(CString("Literal tree: height=%, codes=%")
                                .Arg(m_literal.GetHeight())
                                .Arg(m_literal.GetCodeCount()));
                }
                else
                    log.LogError("Failed to convert deflate tree?");
            }
        }
        CByteArray block;
        in.ReadBytes(block, size);
        log.Log(CString("Progress: windowSize=%,blockSize=%,pos=%/%, type=%")
                    .Arg(window)
                    .Arg(size)
                    .Arg(in.GetPosition())
                    .Arg(in.Count())
                    .Arg(m_mode));
        CStream piece(&block, 0);
        if (!CompressBlock(piece, out, final && !in.HasData(), true, false))
            return log.Return(false);
    } while (in.HasData());
    return true;
}

bool CDeflate::CompressBlock(CStream& in, CStream& out, bool final, bool fallback, bool sync)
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
                if (!EncodeData(in, sink))
                    return log.Return(false, "encoding failed");
            }
            else if (m_mode == Dynamic)
            {
                log.Log("Dynamic");
                sink.Put(final ? 1 : 0, 1);
                sink.Put(2, 2);
                m_fixedInTrees = false;
                m_tablesFixed = false;
                CArray<unsigned> frequencies;
                frequencies.Append(1, 30);
                m_distance.Build(frequencies, 15);
                m_distance.Rebuild();
                for (unsigned pass = 0; pass < levels[m_level].refinements; ++pass)
                {
                    const unsigned position = in.GetPosition();
                    unsigned char bits, count;
                    in.GetReadBitState(bits, count);
                    m_literal.SetCounting(true, true);
                    m_distance.SetCounting(true, true);
                    LoadTables();
                    CDeflateSink scratch(nullptr);
                    if (pass == 0)
                        m_tokens.clear();
                    const bool counted = pass == 0 ? EncodeData(in, scratch, &m_tokens)
                                                   : EncodeData(in, scratch, nullptr, &m_tokens);
                    m_literal.SetCounting(false, false);
                    m_distance.SetCounting(false, false);
                    if (!counted)
                        return log.Return(false, "phase#1 encoding failed");
                    in.Seek(position);
                    in.SetReadBitState(bits, count);
                    if (!RebuildFromCounts(m_literal))
                        return log.Return(false, "literal tree rebuild failed");
                    if (!RebuildFromCounts(m_distance))
                        return log.Return(false, "distance tree rebuild failed");
                }
                LoadTables();
                if (!WriteDynamicHeader(sink))
                    return log.Return(false, "dynamic rules writing failed");
                const bool replay = levels[m_level].refinements > 0;
                const bool encoded = replay ? EncodeData(in, sink, nullptr, &m_tokens) : EncodeData(in, sink);
                m_tokens.clear();
                m_tokens.shrink_to_fit();
                if (!encoded)
                    return log.Return(false, "encoding failed");
            }
            else if (m_mode == Binary)
            {
                log.Log("Binary");
                const CByteArray& buffer = *in.GetByteArray();
                do
                {
                    const unsigned position = in.GetPosition();
                    const unsigned unread = in.Count();
                    const unsigned n = unread < 65535 ? unread : 65535;
                    sink.Put(final && n == unread ? 1 : 0, 1);
                    sink.Put(0, 2);
                    sink.Align();
                    sink.Put(n, 16);
                    sink.Put(~n & 0xFFFF, 16);
                    sink.PutBytes(buffer.data + position, n);
                    if (!in.Skip(n))
                        return log.Return(false, "binary write failed");
                } while (in.HasData());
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
        if (!in.HasData())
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

// A tree from the counts of a counting pass. One symbol used (or none) gets a
// code of one bit, which every inflater takes, where a build from counts
// would leave the tree without a code.
bool CDeflate::RebuildFromCounts(CHuffman& tree)
{
    const CArray<unsigned>& counts = tree.GetCounts();
    unsigned used = 0, symbol = 0;
    for (unsigned s = 0; s < counts.count; ++s)
        if (counts.data[s])
        {
            ++used;
            symbol = s;
        }
    if (used >= 2)
        return tree.BuildFromCounts(15);
    CByteArray lengths;
    lengths.Append(0, symbol + 1);
    lengths.data[symbol] = 1;
    return tree.FromCodeLengths(lengths);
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
bool CDeflate::EncodeShorter(const unsigned char* bytes, unsigned length, unsigned distance, CDeflateSink& out)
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

// A token is a literal byte (below 256) or a match, length << 16 | distance.
bool CDeflate::EncodeData(CStream& in, CDeflateSink& out, std::vector<unsigned>* tokens,
                          const std::vector<unsigned>* replay)
{
    CLogger log("encode");
    const CByteArray& buffer = *in.GetByteArray();
    const unsigned char* data = buffer.data;
    const unsigned end = buffer.count;
    unsigned position = in.GetPosition();
    const SLevel& level = levels[m_level];
    bool ok = true;
    if (replay)
    {
        for (unsigned token : *replay)
        {
            if (token < 256)
            {
                if (!PutSymbol(m_literal, m_literalTable, token, out))
                {
                    ok = log.Return(false, "literal encoding failed");
                    break;
                }
                ++position;
                continue;
            }
            const unsigned length = token >> 16;
            if (!EncodeShorter(data + position, length, token & 0xFFFF, out))
            {
                ok = log.Return(false, "encoding value failed");
                break;
            }
            position += length;
        }
        in.Seek(position);
        if (!ok)
            return false;
        if (!PutSymbol(m_literal, m_literalTable, 256, out))
            return log.Return(false, "EOF encoding failed");
        return true;
    }
    while (position < end)
    {
        unsigned distance = 0, length = 0;
        if (!m_lz77.FindNearest(buffer, position, distance, length))
        {
            if (!PutSymbol(m_literal, m_literalTable, data[position], out))
            {
                ok = log.Return(false, "literal encoding failed");
                break;
            }
            if (tokens)
                tokens->push_back(data[position]);
            ++position;
            continue;
        }
        if (distance == 0 || distance > position || length > CLZ77::maxMatch)
        {
            ok = log.Return(false, "invalid index");
            break;
        }
        if (m_level == 0)
        {
            if (!EncodeLength(out, length) || !EncodeDistance(out, distance))
            {
                ok = log.Return(false, "length or distance encoding failed");
                break;
            }
            if (tokens)
                tokens->push_back(length << 16 | (distance & 0xFFFF));
            position += length;
            continue;
        }
        if (level.lookAhead && distance > 128 && length <= 24)
        {
            unsigned bestLength = length, bestDistance = distance, bestStep = 0;
            for (unsigned step = 1; step <= level.lookAhead && position + step < end; ++step)
            {
                unsigned d = 0, n = 0;
                if (m_lz77.FindNearest(buffer, position + step, d, n) && n > bestLength)
                {
                    bestLength = n;
                    bestDistance = d;
                    bestStep = step;
                }
            }
            if (bestStep)
            {
                for (unsigned i = 0; i < bestStep && ok; ++i)
                {
                    if (!PutSymbol(m_literal, m_literalTable, data[position + i], out))
                        ok = log.Return(false, "literal encoding failed");
                    else if (tokens)
                        tokens->push_back(data[position + i]);
                }
                if (!ok)
                    break;
                position += bestStep;
                length = bestLength;
                distance = bestDistance;
            }
        }
        if (!EncodeShorter(data + position, length, distance, out))
        {
            ok = log.Return(false, "encoding value failed");
            break;
        }
        // Only Dynamic blocks replay, and there a match is always written as one.
        if (tokens)
            tokens->push_back(length << 16 | (distance & 0xFFFF));
        position += length;
    }
    in.Seek(position);
    if (!ok)
        return false;
    if (!PutSymbol(m_literal, m_literalTable, 256, out))
        return log.Return(false, "EOF encoding failed");
    return true;
}

bool CDeflate::encode(CStream& in, CStream& out)
{
    LoadTables();
    CDeflateSink sink(&out);
    return EncodeData(in, sink);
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

void CDeflate::WriteLengthSequence(CHuffman& coder, const unsigned char* lengths, unsigned n, CDeflateSink& out)
{
    STable table;
    table.Load(coder);
    auto put = [&](unsigned symbol) {
        if (symbol < table.count && table.length[symbol] && !coder.IsCounting())
            out.Put(table.code[symbol], table.length[symbol]);
        else
            coder.encode(Discard(), symbol);
    };
    int previous = -1;
    unsigned repeats = 0, zeros = 0;
    auto flushRepeats = [&]() {
        if (repeats >= 3)
        {
            put(16);
            out.Put(repeats - 3, 2);
        }
        else
            for (unsigned k = 0; k < repeats; ++k)
                put(unsigned(previous));
        repeats = 0;
    };
    auto flushZeros = [&]() {
        if (zeros >= 11)
        {
            put(18);
            out.Put(zeros - 11, 7);
        }
        else if (zeros >= 3)
        {
            put(17);
            out.Put(zeros - 3, 3);
        }
        else
            for (unsigned k = 0; k < zeros; ++k)
                put(0);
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
        put(length);
        previous = int(length);
    }
    flushRepeats();
    flushZeros();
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
