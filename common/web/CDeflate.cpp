/*
 * Decodes deflate data from a stream's buffer onto the end of a byte array. Uncompress moves the
 * stream's bit position into a CInflateBits register, reads each block header, then copies stored
 * bytes or prepares the two trees and calls DecodeBlock. That loop lets DecodeFastRun take as many
 * symbols as it can and handles the symbol it stopped at with full checks. Errors and success
 * alike give the register back to the stream through Unload. The trees are shared by fixed and
 * dynamic blocks, with m_fixedInTrees telling whether they can be reused. The output limit travels
 * as stop, an absolute output size.
 */
#include "common/web/CDeflate.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace
{
// Atomic because the limit is shared by the whole process while decoders may run on several
// threads.
std::atomic<unsigned long long> g_outputLimit{CDeflate::defaultOutputLimit};

// Gives the register's unused bits back to the stream: position and pending bits.
void Unload(CInflateBits& bits, CStream& in)
{
    size_t position;
    unsigned pending, count;
    bits.Unload(position, pending, count);
    in.Seek(unsigned(position));
    in.SetReadBitState((unsigned char)pending, (unsigned char)count);
}

// Takes over reading from the stream, including the bits left of a partly read byte. Until Unload,
// the stream's own position is out of date.
CInflateBits Load(CStream& in)
{
    unsigned char pending, count;
    in.GetReadBitState(pending, count);
    const CByteArray& buffer = *in.GetByteArray();
    return CInflateBits(buffer.data, buffer.count, in.GetPosition(), pending, count);
}

// Room for n more bytes, growing by half of what is there but never past the stop, so that
// a stream cut off at the limit has cost no more than the limit.
inline void Reserve(CByteArray& out, unsigned n, unsigned long long stop)
{
    if (out.count + n > out.capacity)
    {
        unsigned long long grown = out.count + (out.count >> 1) + 1;
        const unsigned long long need = (unsigned long long)out.count + n;
        if (grown > stop)
            grown = stop;
        // The need wins even over the stop, so callers check the limit first. With 100 bytes in a
        // full buffer, n of 10 and a stop of 120, growth by half gives 151, is cut to 120 and
        // beats the need of 110.
        out.Grow(unsigned(grown > need ? grown : need));
    }
}

// Puts the first byte in memory into the lowest bits, the order in which deflate's bits are taken
// from the register.
inline uint64_t LittleEndian(uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
}

// The match of length bytes from distance bytes back, written at to; the
// room holds eight bytes past its end.
inline void CopyAt(unsigned char* to, unsigned distance, unsigned length)
{
    const unsigned char* from = to - distance;
    // From eight bytes back, each load covers only bytes already written. The last step may write
    // past the length, which the spare room absorbs. Nearer matches overlap themselves and must go
    // byte by byte: distance 3 and length 7 after "abc" gives "abcabca".
    if (distance >= 8)
        for (unsigned i = 0; i < length; i += 8)
        {
            uint64_t word;
            std::memcpy(&word, from + i, 8);
            std::memcpy(to + i, &word, 8);
        }
    else
        for (unsigned i = 0; i < length; ++i)
            to[i] = from[i];
}

// Sizes the output up front from the unread input, so that appends seldom
// reallocate: 1.2 x (2 x unread + 1) bytes, never beyond the stop.
void Presize(CByteArray& out, unsigned long long unread, unsigned long long stop)
{
    if (out.capacity < 2 * unread && out.count < 2 * unread)
    {
        // For 1000 unread bytes this asks for 2401. It is only a first guess; Reserve still grows
        // the buffer when data expands further.
        unsigned long long want = (unsigned long long)((2 * unread + 1) * 1.2);
        if (want > stop)
            want = stop;
        if (want > out.capacity && want <= 0xFFFFFFFFull)
            out.Grow(unsigned(want));
    }
}
} // namespace

// Indexed by symbol minus 257; the extra bits are added to the base. Symbol 266 has index 9, base
// 13 and one extra bit, so it stands for length 13 or 14.
const unsigned short CDeflate::lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                 15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char CDeflate::lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself: symbol 10 has base 33 and four extra bits, covering
// distances 33 to 48.
const unsigned short CDeflate::distanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned char CDeflate::distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header sends the lengths of its code-length code; those left off
// the end count as zero.
const unsigned char CDeflate::codeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

CDeflate::CDeflate(int level) : m_lz77(32768, 6, 9999), m_level(0)
{
    SetLevel(level);
}

CDeflate::~CDeflate() {}

void CDeflate::SetOutputLimit(unsigned long long bytes)
{
    g_outputLimit = bytes;
}

unsigned long long CDeflate::GetOutputLimit()
{
    return g_outputLimit;
}

unsigned long long CDeflate::Limit() const
{
    // Read once, so that the comparison and the result use the same value even if another thread
    // sets the limit in between.
    const unsigned long long process = g_outputLimit;
    return m_maxOutput && m_maxOutput < process ? m_maxOutput : process;
}

bool CDeflate::buildFixedCodes()
{
    if (m_fixedInTrees)
        return true;
    CByteArray lengths;
    CHuffman::FixedLiteralLengths(lengths);
    if (!m_literal.FromCodeLengths(lengths))
        return false;
    CHuffman::FixedDistanceLengths(lengths);
    if (!m_distance.FromCodeLengths(lengths))
        return false;
    // Set only after both trees are built, so a failure halfway leads to a full rebuild next time.
    m_fixedInTrees = true;
    return true;
}

bool CDeflate::Uncompress(CStream& in, CStream& out, bool& final, bool oneBlock)
{
    CLogger log("Uncompress");
    final = false;
    m_limitReached = false;
    in.SetByteOrder(1);
    CByteArray& output = *out.GetByteArray();
    const unsigned long long limit = Limit();
    // Output already present does not count against the limit: with 1000 bytes there and a limit
    // of 500, decoding may go on to 1500.
    const unsigned long long stop = output.count + limit;
    CInflateBits bits = Load(in);
    for (;;)
    {
        unsigned value = 0;
        bits.Read(1, value);
        final = value != 0;
        unsigned type = 0;
        bits.Read(2, type);
        if (type == 1)
        {
            log.Log("Fixed");
            m_mode = Fixed;
            if (!buildFixedCodes())
            {
                Unload(bits, in);
                return log.Return(false);
            }
            if (!DecodeBlock(bits, output, stop))
            {
                Unload(bits, in);
                return log.Return(false, "while decoding data");
            }
        }
        else if (type == 2)
        {
            log.Log("Dynamic");
            m_mode = Dynamic;
            if (!ReadDynamic(bits))
            {
                Unload(bits, in);
                return log.Return(false, "while reading dynamic codes");
            }
            if (!DecodeBlock(bits, output, stop))
            {
                Unload(bits, in);
                return log.Return(false, "while decoding data");
            }
        }
        else if (type == 0)
        {
            log.Log("Binary");
            m_mode = Binary;
            // A stored block's lengths and data start on a byte boundary. The rest of the header's
            // last byte is skipped, and the block is then read straight from the array.
            bits.AlignToByte();
            size_t position = bits.BytePosition();
            bits.SetBytePosition(position);
            const unsigned char* data = bits.Data();
            const size_t end = bits.End();
            if (position < end)
            {
                if (end - position < 4)
                {
                    bits.SetBytePosition(end);
                    Unload(bits, in);
                    return log.Return(false, "data reading failed");
                }
                const unsigned len = data[position] | (data[position + 1] << 8);
                const unsigned nlen = data[position + 2] | (data[position + 3] << 8);
                position += 4;
                // The second length is the ones' complement of the first: 0x0005 must come with
                // 0xFFFA.
                if (len != (~nlen & 0xFFFF))
                {
                    bits.SetBytePosition(position);
                    Unload(bits, in);
                    return log.Return(false, "invalid complement length");
                }
                if (end - position < len)
                {
                    bits.SetBytePosition(position);
                    Unload(bits, in);
                    return log.Return(false, "data reading failed");
                }
                // Tested before any copying: a stored block that would cross the stop is refused
                // whole, and the output keeps what earlier blocks gave.
                if (output.count + (unsigned long long)len > stop)
                {
                    bits.SetBytePosition(position);
                    Unload(bits, in);
                    m_limitReached = true;
                    return log.Return(false, CString("output limit of % bytes reached").Arg(limit));
                }
                if (len)
                {
                    Presize(output, end - position, stop);
                    Reserve(output, len, stop);
                    std::memcpy(output.data + output.count, data + position, len);
                    output.count += len;
                }
                position += len;
                bits.SetBytePosition(position);
            }
            else if (final)
            {
                // Only a message payload may stop at a non-final block's header; a final block
                // without its lengths is a cut stream.
                Unload(bits, in);
                return log.Return(false, "data reading failed");
            }
        }
        else
        {
            // Type 3 is reserved in deflate and has no decoding.
            Unload(bits, in);
            return log.Return(false);
        }
        // Input that runs out after a non-final block also ends the call with success; final then
        // stays false for the caller to check.
        if (oneBlock || final || !bits.HasData())
            break;
    }
    Unload(bits, in);
    return true;
}

bool CDeflate::Uncompress(CStream& in, CStream& out)
{
    bool final = false;
    // Success alone could mean that the input ended between blocks, so the final flag is required
    // too.
    return Uncompress(in, out, final, false) && final;
}

bool CDeflate::Uncompress(CByteArray* in, CByteArray* out, bool& final)
{
    CStream input(in, 1);
    CStream output(out, 1);
    return Uncompress(input, output, final, false);
}

// Fills the two trees from a dynamic header and leaves the stream at the first coded symbol, ready
// for decode.
bool CDeflate::readDynamicHuffmanCodes(CStream& in)
{
    in.SetByteOrder(1);
    CInflateBits bits = Load(in);
    const bool ok = ReadDynamic(bits);
    Unload(bits, in);
    return ok;
}

// Decodes one block body with the trees as they stand, so buildFixedCodes or
// readDynamicHuffmanCodes has to succeed first.
bool CDeflate::decode(CStream& in, CStream& out)
{
    in.SetByteOrder(1);
    CInflateBits bits = Load(in);
    CByteArray& output = *out.GetByteArray();
    m_limitReached = false;
    const bool ok = DecodeBlock(bits, output, output.count + Limit());
    Unload(bits, in);
    return ok;
}

bool CDeflate::ReadDynamic(CInflateBits& bits)
{
    CLogger log("readDynamicHuffmanCodes");
    // Cleared before either tree is touched, so that even a header failing halfway makes the next
    // fixed block rebuild its codes.
    m_fixedInTrees = false;
    m_tablesFixed = false;
    unsigned hlit = 0, hdist = 0, hclen = 0;
    bits.Read(5, hlit);
    bits.Read(5, hdist);
    bits.Read(4, hclen);
    // The fields are sent less their minimum: 257 to 288 literal and length codes, 1 to 32
    // distance codes of which 31 and 32 are refused, and 4 to 19 code-length codes.
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 288 || hdist > 30)
        return log.Return(false, "invalid length");
    CByteArray codeLengths;
    codeLengths.Append(0, 19);
    for (unsigned i = 0; i < hclen; ++i)
    {
        unsigned v = 0;
        bits.Read(3, v);
        codeLengths.data[codeLengthOrder[i]] = (unsigned char)v;
    }
    CHuffman lengthCoder;
    if (!lengthCoder.FromCodeLengths(codeLengths))
        return log.Return(false, "while generating deflate tree");
    // Both alphabets' lengths form one sequence, so a repeat may run from the literals on into the
    // distances.
    const unsigned total = hlit + hdist;
    CByteArray lengths;
    lengths.Append(0, total);
    unsigned index = 0;
    while (index < total)
    {
        unsigned symbol;
        if (!lengthCoder.DecodeFast(bits, symbol))
            return log.Return(false, "lencode.decode failed");
        if (symbol < 16)
        {
            lengths[index++] = (unsigned char)symbol;
        }
        else if (symbol == 16)
        {
            if (index == 0)
                return log.Return(false, "illegal index");
            // Repeats the previous length 3 to 6 times, which is why it cannot come first.
            unsigned v = 0;
            bits.Read(2, v);
            const unsigned char previous = lengths[index - 1];
            for (unsigned k = 0; k < 3 + v; ++k)
                lengths[index++] = previous;
        }
        else if (symbol == 17)
        {
            unsigned v = 0;
            bits.Read(3, v);
            // A run of 3 to 10 zeros; the list starts out zeroed, so stepping over the entries is
            // enough. Symbol 18 does the same for 11 to 138.
            index += 3 + v;
        }
        else if (symbol == 18)
        {
            unsigned v = 0;
            bits.Read(7, v);
            index += 11 + v;
        }
        else
            return log.Return(false, "invalid symbol");
    }
    // Symbol 256 ends a block; without a code for it the data could never be terminated.
    if (lengths.data[256] == 0)
        return log.Return(false, "EOF missing");
    CByteArray literal(lengths.data, hlit);
    if (!m_literal.FromCodeLengths(literal))
        return log.Return(false, "literal tree generation failed");
    // A run past the end lengthened the list: the distances are its last entries.
    CByteArray distance(lengths.data + lengths.count - hdist, hdist);
    bool any = false;
    for (unsigned i = 0; i < hdist; ++i)
        any = any || distance.data[i] != 0;
    if (!any)
        m_distance.Clear(); // literals only: a length symbol then fails
    else if (!m_distance.FromCodeLengths(distance))
        return log.Return(false, "distance tree generation failed");
    return true;
}

// Symbols while the input holds at least 16 more bytes and the output room
// for the longest match with eight bytes to spare, below the stop: the bit
// register and the output position in locals, so that the bytes written
// cannot stand for them. Anything else (a code longer than the table, a
// missing code, the end of the data or of the room) is left to the general
// loop of DecodeBlock at the symbol where it turns up.
int CDeflate::DecodeFastRun(CInflateBits& bits, CByteArray& out, unsigned long long stop)
{
    const CHuffman::SEntry* literals = m_literal.Table();
    const CHuffman::SEntry* distances = m_distance.Table();
    const unsigned mask = (1u << CHuffman::tableBits) - 1;
    const unsigned char* in = bits.Data();
    const size_t end = bits.End();
    uint64_t reg;
    unsigned count;
    size_t position;
    // From here to Import the locals hold the true bit position, and bits itself is stale.
    bits.Export(reg, count, position);
    unsigned char* const base = out.data;
    unsigned char* at = base + out.count;
    unsigned long long room = out.capacity;
    if (room > stop)
        room = stop;
    // Room for a match of 258 bytes and the eight-byte steps past its end.
    const unsigned char* const limit = room > 266 ? base + (room - 266) : base;
    int result = RunGeneral;
    auto refill = [&]()
    {
        uint64_t word;
        std::memcpy(&word, in + position, 8);
        word = LittleEndian(word);
        // Tops the register up to at least 56 bits, advancing by whole bytes only. With 20 bits
        // held, the position moves (63 - 20) >> 3 = 5 bytes and 20 | 56 gives 60. Bits loaded
        // above the count are read again next time with equal values, so OR leaves them unchanged.
        reg |= word << count;
        position += (63 - count) >> 3;
        count |= 56;
    };
    // One pass advances at most 7 bytes in refill and may then load 8 more for the distance, 15 in
    // all, so 16 bytes of input cover both reads.
    while (at < limit && position + 16 <= end)
    {
        if (count < 32)
            refill();
        const CHuffman::SEntry& e = literals[reg & mask];
        // A zero length marks a code the table cannot resolve. Nothing has been consumed, so the
        // general loop meets the same symbol.
        if (!e.length)
            break;
        const unsigned symbol = e.symbol;
        if (symbol < 256)
        {
            reg >>= e.length;
            count -= e.length;
            *at++ = (unsigned char)symbol;
            continue;
        }
        if (symbol == 256)
        {
            reg >>= e.length;
            count -= e.length;
            result = RunEnd;
            break;
        }
        if (symbol > 285)
            break;
        // The length, then the distance code must be in the table, or the
        // general loop takes the whole match from the length code on.
        const unsigned code = symbol - 257;
        const unsigned lengthBits = lengthExtra[code];
        // The match is worked out in copies; reg, count and position change only once the distance
        // has proved usable.
        const uint64_t afterLength = reg >> e.length;
        const unsigned length = lengthBase[code] + unsigned(afterLength & ((1u << lengthBits) - 1));
        uint64_t rest = afterLength >> lengthBits;
        unsigned left = count - e.length - lengthBits;
        unsigned take = 0;
        // A distance code has at most 15 bits and its extra bits at most 13, so 32 bits are enough
        // for both.
        if (left < 32)
        {
            // Enough bits for the distance code and its extra bits, from the
            // bytes after; taken only when the match is decoded here.
            uint64_t word;
            std::memcpy(&word, in + position, 8);
            word = LittleEndian(word);
            rest |= word << left;
            take = (63 - left) >> 3;
        }
        const CHuffman::SEntry& d = distances[rest & mask];
        if (!d.length || d.symbol > 29)
            break;
        const unsigned distanceBits = distanceExtra[d.symbol];
        const unsigned distance =
            distanceBase[d.symbol] + unsigned((rest >> d.length) & ((1u << distanceBits) - 1));
        // The distance may reach back over all bytes in the output, earlier blocks included, but
        // not before its start.
        if (distance > unsigned(at - base))
        {
            result = RunDistanceOverflow;
            break;
        }
        position += take;
        reg = rest >> (d.length + distanceBits);
        // Commits the match: with 20 bits left, 5 bytes taken, a 5-bit code and 4 extra bits, 20 +
        // 40 - 9 = 51 bits remain.
        count = left + take * 8 - d.length - distanceBits;
        CopyAt(at, distance, length);
        at += length;
    }
    // The count and the register are written back on every way out, since the general loop and the
    // next run continue from them.
    out.count = unsigned(at - base);
    bits.Import(reg, count, position);
    return result;
}

bool CDeflate::DecodeBlock(CInflateBits& bits, CByteArray& out, unsigned long long stop)
{
    CLogger log("decode");
    Presize(out, bits.End() - bits.BytePosition(), stop);
    for (;;)
    {
        // Tried again after each symbol of the general loop, so one long code costs a single slow
        // step. Near the end of the data or room it returns at once and the checked path does the
        // work.
        switch (DecodeFastRun(bits, out, stop))
        {
        case RunEnd:
            return true;
        case RunDistanceOverflow:
            return log.Return(false, "distance overflow");
        default:
            break;
        }
        unsigned symbol;
        if (!m_literal.DecodeFast(bits, symbol))
            return log.Return(false);
        if (symbol < 256)
        {
            // Tested only when another literal has to be stored, so a block whose output ends
            // exactly at the stop can still read its end code and succeed.
            if (out.count >= stop)
            {
                m_limitReached = true;
                return log.Return(false, CString("output limit of % bytes reached").Arg(Limit()));
            }
            if (out.count == out.capacity)
                Reserve(out, 1, stop);
            out.data[out.count++] = (unsigned char)symbol;
            continue;
        }
        if (symbol == 256)
            return true;
        if (symbol > 285)
            return log.Return(false, "invalid symbol");
        const unsigned code = symbol - 257;
        unsigned extra = 0;
        if (!bits.Read(lengthExtra[code], extra))
            return log.Return(false, "length extra bits reading failed");
        const unsigned length = lengthBase[code] + extra;
        unsigned dsym;
        // A distance tree cleared for a literals-only block fails here, as do symbols 30 and 31,
        // which have no table entry.
        if (!m_distance.DecodeFast(bits, dsym) || dsym > 29)
            return log.Return(false, "distance decoding failed");
        if (!bits.Read(distanceExtra[dsym], extra))
            return log.Return(false, "distance extra bits reading failed");
        const unsigned distance = distanceBase[dsym] + extra;
        if (distance > out.count)
            return log.Return(false, "distance overflow");
        // A match that would cross the stop is not written in part: at 990 bytes with a stop of
        // 1000, length 20 fails and the output stays at 990.
        if (out.count + (unsigned long long)length > stop)
        {
            m_limitReached = true;
            return log.Return(false, CString("output limit of % bytes reached").Arg(Limit()));
        }
        // Must follow the limit test, because Reserve grants the need even beyond the stop.
        Reserve(out, length, stop);
        CLZ77::CopyMatch(out, length, distance);
    }
}
