#pragma once
// One prefix code over unsigned symbols: a tree of nodes plus a code table,
// built from frequencies (with a length bound) or from code lengths (the
// canonical code of deflate), applied through CStream's bit reader and writer.
// Also a stand-alone byte compressor with its own format. Owns its tree.
// Belongs to one thread at a time; takes no lock.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CList.h"

#include <cstdint>
#include <vector>

class CStream;
class CInflateBits;

class CHuffman
{
public:
    class node
    {
    public:
        node() {}
        node(unsigned s, unsigned w) : leaf(true), symbol(s), weight(w) {}
        node(node* a, node* b, unsigned w) : weight(w), left(a), right(b) {}
        virtual ~node()
        {
            delete left;
            delete right;
        }
        node(const node&) = delete;
        node& operator=(const node&) = delete;

        // Pre-order record: flags (4 leaf, 2 left follows, 1 right follows),
        // a leaf's symbol byte, then the subtrees.
        bool Write(CStream& stream) const;
        bool Read(CStream& stream);
        static const unsigned maxDepth = 256;

        bool leaf = false;
        unsigned symbol = 0;
        unsigned weight = 0;
        node* left = nullptr;  // owned; the 0 branch
        node* right = nullptr; // owned; the 1 branch

    private:
        bool ReadAt(CStream& stream, unsigned depth);
    };

    CHuffman();
    virtual ~CHuffman();
    CHuffman(const CHuffman&) = delete;
    CHuffman& operator=(const CHuffman&) = delete;

    void Clear();

    static void FixedLiteralLengths(CByteArray& lengths);
    static void FixedDistanceLengths(CByteArray& lengths);

    bool FromCodeLengths(const CByteArray& lengths);
    bool Build(CArray<unsigned>& frequencies, unsigned maxLength);
    void Build(const CByteArray& data, unsigned maxLength);
    bool Rebuild();
    bool BuildFromCounts(unsigned maxLength);

    void SetCounting(bool on, bool reset);
    bool IsCounting() const { return m_counting; }
    const CArray<unsigned>& GetCounts() const { return m_counts; }

    bool encode(CStream& out, unsigned symbol);
    bool decode(CStream& in, unsigned& symbol);

    CArray<CByteArray> GetCodes() const
    {
        EnsureCodes();
        return m_codes;
    }
    unsigned GetHeight() const;
    unsigned GetCodeCount() const;
    const node* GetRoot() const { return m_root; }

    void DebugHuffmanCodes();
    void BuildCodes(node* n, CByteArray& prefix);
    static void InsertSorted(CList<node*>& list, node* n);
    static void Flatten(CArray<unsigned>& frequencies);

    // Stand-alone byte compressor.
    bool Compress(const CByteArray& in, CByteArray& out);
    bool Uncompress(const CByteArray& in, CByteArray& out);
    bool decode(const CByteArray& bits, int& position, unsigned char& symbol);
    bool DecodeBytes(const CByteArray& bits, unsigned count, CByteArray& out);
    static void FlushBits(CByteArray& pending, CByteArray& out, bool final);

    // The decoder's fast path: one symbol from a bit register through a lookup
    // table made from the tree, with the messages of decode on failure.
    inline bool DecodeFast(CInflateBits& bits, unsigned& symbol);

    // One entry of the decoder's lookup table, indexed by the next tableBits
    // bits of the stream (least significant first).
    struct SEntry
    {
        const node* next = nullptr; // for codes longer than the table: the node reached
        uint16_t symbol = 0;
        uint8_t length = 0; // bits a leaf's code takes; 0 = no code in the table
        uint8_t deeper = 0; // 1: go on walking from next after tableBits bits
    };
    static const unsigned tableBits = 10;
    // The lookup table (built when first asked for); codes longer than
    // tableBits and bits without a code have entries of length 0.
    const SEntry* Table();

private:
    void ReplaceTree(node* root);
    // Fills the code table when a build from code lengths left it for later.
    void EnsureCodes() const;
    void FillTable(const node* n, unsigned depth, unsigned reversed);
    bool DecodeSlow(CInflateBits& bits, unsigned& symbol);
    // DecodeFast past its first table look-up: the table's first build, long
    // codes and the end of the data.
    bool DecodeTable(CInflateBits& bits, unsigned& symbol);

    node* m_root = nullptr;
    mutable CArray<CByteArray> m_codes;
    mutable bool m_codesPending = false;
    CArray<unsigned> m_counts;
    bool m_counting = false;
    std::vector<SEntry> m_table; // built on the first fast decode of a tree
    bool m_tableReady = false;
};

// Bits of a deflate stream, least significant first, held in a 64-bit
// register over a byte buffer that is not owned. Reads past the end give 0
// bits; Available tells how many real bits remain.
class CInflateBits
{
public:
    CInflateBits(const unsigned char* data, size_t end, size_t position, unsigned pending,
                 unsigned pendingCount)
        : m_data(data), m_end(end), m_pos(position),
          m_reg(pendingCount ? pending & ((1u << pendingCount) - 1) : 0), m_count(pendingCount)
    {
    }

    void Refill()
    {
        if (m_count > 56)
            return;
        if (m_pos + 8 <= m_end)
        {
            uint64_t word = 0;
            for (unsigned i = 0; i < 8; ++i)
                word |= uint64_t(m_data[m_pos + i]) << (8 * i);
            m_reg |= word << m_count;
            const unsigned take = (63 - m_count) >> 3;
            m_pos += take;
            m_count += take * 8;
            // Bits of the next byte already shifted in stay beyond m_count and
            // must not show: cut the register to m_count bits.
            m_reg &= m_count >= 64 ? ~uint64_t(0) : ((uint64_t(1) << m_count) - 1);
            return;
        }
        while (m_count <= 56 && m_pos < m_end)
        {
            m_reg |= uint64_t(m_data[m_pos++]) << m_count;
            m_count += 8;
        }
    }
    // The next n (at most 32) bits without taking them; missing bits are 0.
    unsigned Peek(unsigned n)
    {
        if (m_count < n)
            Refill();
        return unsigned(m_reg & ((uint64_t(1) << n) - 1));
    }
    unsigned Available()
    {
        Refill();
        return m_count;
    }
    // Bits in the register now, without a refill.
    unsigned Count() const { return m_count; }
    unsigned PeekLoaded(unsigned n) const { return unsigned(m_reg & ((uint64_t(1) << n) - 1)); }
    // The register, its bit count and the byte position, for a decoding loop
    // that keeps them in locals; Import takes them back (bits beyond count
    // are cut off).
    void Export(uint64_t& reg, unsigned& count, size_t& position) const
    {
        reg = m_reg;
        count = m_count;
        position = m_pos;
    }
    void Import(uint64_t reg, unsigned count, size_t position)
    {
        m_reg = count >= 64 ? reg : reg & ((uint64_t(1) << count) - 1);
        m_count = count;
        m_pos = position;
    }
    void Drop(unsigned n)
    {
        m_reg >>= n;
        m_count -= n;
    }
    // n bits; false (and the real bits there were) when the data ends first.
    bool Read(unsigned n, unsigned& value)
    {
        if (m_count < n)
            Refill();
        value = unsigned(m_reg & ((uint64_t(1) << n) - 1));
        if (m_count < n)
        {
            m_reg = 0;
            m_count = 0;
            return false;
        }
        Drop(n);
        return true;
    }
    bool HasData() const { return m_count > 0 || m_pos < m_end; }
    // Drops the bits of a partly read byte; the register then holds whole bytes.
    void AlignToByte() { Drop(m_count & 7); }
    // Byte index of the next unread whole byte, with the register given back.
    size_t BytePosition() const { return m_pos - m_count / 8; }
    // Empties the register back into the byte position (after AlignToByte,
    // or keeping the partial byte's bits as pending).
    void Unload(size_t& position, unsigned& pending, unsigned& pendingCount)
    {
        position = m_pos - m_count / 8;
        pendingCount = m_count & 7;
        pending = unsigned(m_reg & ((1u << pendingCount) - 1));
    }
    void SetBytePosition(size_t position)
    {
        m_pos = position;
        m_reg = 0;
        m_count = 0;
    }
    const unsigned char* Data() const { return m_data; }
    size_t End() const { return m_end; }

private:
    const unsigned char* m_data;
    size_t m_end;
    size_t m_pos;
    uint64_t m_reg;
    unsigned m_count;
};

inline bool CHuffman::DecodeFast(CInflateBits& bits, unsigned& symbol)
{
    if (m_tableReady)
    {
        if (bits.Count() < 16)
            bits.Refill();
        const SEntry& e = m_table[bits.PeekLoaded(tableBits)];
        if (e.length && e.length <= bits.Count())
        {
            bits.Drop(e.length);
            symbol = e.symbol;
            return true;
        }
    }
    return DecodeTable(bits, symbol);
}
