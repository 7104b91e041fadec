/*
 * Turns symbol frequencies or code lengths into a binary tree, and encodes and decodes symbols
 * through it. The tree is the primary state; the code table used for encoding and the lookup table
 * used for fast decoding are both derived from it, so a change of tree has to invalidate both.
 * Frequencies go through a sorted list that is merged pairwise, while code lengths are placed
 * directly as numbered paths from the root. A two-pass encoder switches counting on, encodes once
 * to tally symbols, then builds from the counts and encodes again. The byte compressor at the end
 * uses the same tree but writes it into its own output ahead of the packed bits.
 */
#include "common/web/CHuffman.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"

CHuffman::CHuffman() {}

CHuffman::~CHuffman()
{
    delete m_root;
    m_root = nullptr;
}

// Takes ownership of root, which may be null. Entries of the lookup table hold raw pointers into
// the old tree, so m_tableReady has to fall together with the delete; otherwise the next fast
// decode would follow freed nodes.
void CHuffman::ReplaceTree(node* root)
{
    delete m_root;
    m_root = root;
    m_codes.count = 0;
    m_codesPending = false;
    m_tableReady = false;
}

void CHuffman::EnsureCodes() const
{
    if (!m_codesPending)
        return;
    // The flag is mutable, as is the code table, so const readers such as GetHeight can trigger
    // the fill. It is dropped first, and the fill then runs once per tree.
    m_codesPending = false;
    CByteArray prefix;
    const_cast<CHuffman*>(this)->BuildCodes(m_root, prefix);
}

void CHuffman::Clear()
{
    ReplaceTree(nullptr);
}

void CHuffman::FixedLiteralLengths(CByteArray& lengths)
{
    lengths.count = 0;
    // Append takes a value and a repeat count, so the position in the array is the symbol: 0 to
    // 143 get 8 bits, 144 to 255 get 9, 256 to 279 get 7 and 280 to 287 get 8.
    lengths.Append(8, 144);
    lengths.Append(9, 112);
    lengths.Append(7, 24);
    lengths.Append(8, 8);
}

void CHuffman::FixedDistanceLengths(CByteArray& lengths)
{
    lengths.count = 0;
    lengths.Append(5, 30);
}

// Walks the tree depth first with one shared prefix, holding one element per bit from the root
// down. Each branch appends its bit and takes it off again on return, so the caller gets prefix
// back as it was. Codes are added to the table without emptying it, so callers start from a count
// of 0.
void CHuffman::BuildCodes(node* n, CByteArray& prefix)
{
    if (!n)
        return;
    if (n->leaf)
    {
        if (n->symbol >= m_codes.count)
        {
            // Entries passed over are empty codes.
            const unsigned from = m_codes.count;
            m_codes.Grow(n->symbol + 1);
            // Resetting the table elsewhere only sets its count to 0, so slots coming back into
            // range are emptied here; a symbol without a leaf must read as having no code.
            for (unsigned k = from; k <= n->symbol; ++k)
                m_codes.data[k].count = 0;
            m_codes.count = n->symbol + 1;
        }
        m_codes.data[n->symbol] = prefix;
    }
    if (n->left)
    {
        prefix.Append(0, 1);
        BuildCodes(n->left, prefix);
        --prefix.count;
    }
    if (n->right)
    {
        prefix.Append(1, 1);
        BuildCodes(n->right, prefix);
        --prefix.count;
    }
}

// Rejects a length above 15, or a list with no used symbol, before touching the current tree, so
// those failures leave the old code in force. Later failures come after the tree has been
// replaced.
bool CHuffman::FromCodeLengths(const CByteArray& lengths)
{
    const unsigned n = lengths.count;
    unsigned counts[17] = {0};
    bool any = false;
    for (unsigned s = 0; s < n; ++s)
    {
        const unsigned char l = lengths.data[s];
        if (l > 15)
            return false;
        if (l)
            any = true;
        ++counts[l];
    }
    if (!any)
        return false;
    // Symbols of length 0 are unused and must not push up the first code of length 1.
    counts[0] = 0;
    unsigned next[17] = {0};
    unsigned code = 0;
    for (unsigned bits = 1; bits <= 16; ++bits)
    {
        // Gives the first code of each length. For lengths 2,1,3,3 the counts are one of length 1,
        // one of 2 and two of 3, so next[1]=0, next[2]=(0+1)<<1=2 and next[3]=(2+1)<<1=6. Symbols
        // 0 to 3 then get 10, 0, 110 and 111.
        code = (code + counts[bits - 1]) << 1;
        next[bits] = code;
    }
    ReplaceTree(new node());
    for (unsigned s = 0; s < n; ++s)
    {
        const unsigned l = lengths.data[s];
        if (!l)
            continue;
        // Symbols of equal length take consecutive values in symbol order, so lengths alone are
        // enough to reproduce the code.
        const unsigned value = next[l]++;
        node* at = m_root;
        // The highest of the l bits picks the branch at the root, and missing inner nodes are
        // created on the way down.
        for (int b = int(l) - 1; b >= 0; --b)
        {
            node*& branch = (value >> b) & 1 ? at->right : at->left;
            if (!branch)
                branch = new node();
            at = branch;
        }
        if (at->leaf || at->left || at->right)
            return false; // over-subscribed: the partial tree stays, no table
        at->leaf = true;
        at->symbol = s;
        at->weight = 0;
    }
    // The code table is filled when it is first asked for: a decoder never needs it.
    m_codesPending = true;
    return true;
}

// Keeps the list in ascending weight. A new node goes in front of those of equal weight: inserting
// 5 into 3,5,8 puts it at index 1. This tie rule affects the shape of the tree and so the code
// lengths.
void CHuffman::InsertSorted(CList<node*>& list, node* n)
{
    unsigned index = 0;
    for (node* at = list.GetFirst(); index < list.GetCount(); at = list.GetNext(), ++index)
        if (at->weight >= n->weight)
        {
            list.Insert(index, n);
            return;
        }
    list.AddTail(n);
}

// Narrows the spread of the frequencies so that the next tree comes out flatter. With 100, 5 and 1
// the result is 80, 4 and 1. Used symbols stay at 1 or more, because a 0 would remove them from
// the code.
void CHuffman::Flatten(CArray<unsigned>& frequencies)
{
    for (unsigned s = 0; s < frequencies.count; ++s)
    {
        unsigned& f = frequencies.data[s];
        if (f == 0)
            continue;
        const unsigned scaled = unsigned(f * 0.8);
        f = scaled < 1 ? 1 : scaled;
    }
}

// Repeats the whole construction with flatter frequencies until the longest code fits maxLength.
// The caller's array is changed in place by each retry. If all 51 attempts are too tall the result
// is false, yet the last tree and its codes remain installed.
bool CHuffman::Build(CArray<unsigned>& frequencies, unsigned maxLength)
{
    for (int attempt = 0; attempt < 51; ++attempt)
    {
        if (attempt > 0)
            Flatten(frequencies);
        CList<node*> list;
        for (unsigned s = 0; s < frequencies.count; ++s)
            if (frequencies.data[s])
                InsertSorted(list, new node(s, frequencies.data[s]));
        while (list.GetCount() > 1)
        {
            // The two lightest nodes sit at the head. Their merged node goes back by its summed
            // weight, so rare symbols end up deepest.
            node* a = list.RemoveHead();
            node* b = list.RemoveHead();
            const unsigned weight = (a ? a->weight : 0) + (b ? b->weight : 0);
            // The node with the smaller symbol becomes the 0 branch. Merged nodes carry symbol 0,
            // so one paired with a leaf of a higher symbol goes left.
            node* merged = a && b && a->symbol < b->symbol ? new node(a, b, weight) : new node(b, a, weight);
            InsertSorted(list, merged);
        }
        if (list.GetCount() == 0)
        {
            ReplaceTree(nullptr);
            return false;
        }
        // A single used symbol leaves just a leaf as root. Its code is empty and the height is 0,
        // so this counts as success, although encode refuses symbols with an empty code.
        ReplaceTree(list.RemoveHead());
        CByteArray prefix;
        // The codes must be filled now, because GetHeight measures them and ReplaceTree has just
        // emptied the table.
        BuildCodes(m_root, prefix);
        if (GetHeight() <= maxLength)
            return true;
    }
    return false;
}

void CHuffman::Build(const CByteArray& data, unsigned maxLength)
{
    CArray<unsigned> frequencies;
    unsigned counts[256] = {0};
    unsigned top = 0;
    for (unsigned i = 0; i < data.count; ++i)
    {
        ++counts[data.data[i]];
        // top ends up one past the highest byte present, so the array stops there: bytes 3,7,7
        // give 8 entries, with 1 at index 3 and 2 at index 7. Empty data gives no entries and
        // leaves no tree.
        if (data.data[i] + 1u > top)
            top = data.data[i] + 1u;
    }
    frequencies.Grow(top);
    for (unsigned s = 0; s < top; ++s)
        frequencies.data[s] = counts[s];
    frequencies.count = top;
    Build(frequencies, maxLength);
}

// Keeps the length of each code but renumbers the codes canonically, so that a reader given only
// the lengths arrives at the same tree.
bool CHuffman::Rebuild()
{
    CByteArray lengths;
    EnsureCodes();
    lengths.Grow(m_codes.count);
    // Capping at 255 keeps a very long code from wrapping to a small length in the byte;
    // FromCodeLengths then rejects it as above 15.
    for (unsigned s = 0; s < m_codes.count; ++s)
        lengths.data[s] = (unsigned char)(m_codes.data[s].count > 255 ? 255 : m_codes.data[s].count);
    lengths.count = m_codes.count;
    return FromCodeLengths(lengths);
}

bool CHuffman::BuildFromCounts(unsigned maxLength)
{
    // Works on m_counts itself, so retries for the length bound leave flattened counts behind,
    // which GetCounts then returns.
    if (!Build(m_counts, maxLength))
        return false;
    return Rebuild();
}

// Switching counting off keeps the tallies for BuildFromCounts. Switching it on without reset adds
// to the earlier ones.
void CHuffman::SetCounting(bool on, bool reset)
{
    m_counting = on;
    if (on && reset)
        m_counts.count = 0;
}

unsigned CHuffman::GetHeight() const
{
    EnsureCodes();
    unsigned height = 0;
    for (unsigned s = 0; s < m_codes.count; ++s)
        if (m_codes.data[s].count > height)
            height = m_codes.data[s].count;
    return height;
}

unsigned CHuffman::GetCodeCount() const
{
    EnsureCodes();
    unsigned n = 0;
    for (unsigned s = 0; s < m_codes.count; ++s)
        if (m_codes.data[s].count)
            ++n;
    return n;
}

// While counting is on, this tallies the symbol and writes nothing to out. A symbol still needs a
// code in the current tree to be counted, so some code covering the symbols has to be built before
// the first pass.
bool CHuffman::encode(CStream& out, unsigned symbol)
{
    EnsureCodes();
    if (symbol >= m_codes.count)
        return false;
    const CByteArray& code = m_codes.data[symbol];
    if (code.count == 0)
    {
        CLogger log("encode");
        log.LogError(CString("No coding rule for %").Arg(symbol));
        return false;
    }
    if (m_counting)
    {
        if (symbol >= m_counts.count)
        {
            const unsigned from = m_counts.count;
            m_counts.Grow(symbol + 1);
            for (unsigned k = from; k <= symbol; ++k)
                m_counts.data[k] = 0;
            m_counts.count = symbol + 1;
        }
        ++m_counts.data[symbol];
        return true;
    }
    // Bits go out from the root downwards, the order in which decode walks. If the stream fails
    // midway, the bits before that point have already been written.
    for (unsigned i = 0; i < code.count; ++i)
        if (!out.WriteBits(code.data[i], 1))
            return false;
    return true;
}

bool CHuffman::decode(CStream& in, unsigned& symbol)
{
    symbol = 0;
    const node* at = m_root;
    // A root that is itself a leaf ends the loop at once and yields its symbol without reading a
    // bit. An empty tree falls through to the error below.
    while (at && !at->leaf)
    {
        unsigned bit;
        if (!in.ReadBits(bit, 1))
        {
            CLogger log("decode");
            log.LogError("Unexpected EOF?");
            return false;
        }
        at = bit ? at->right : at->left;
    }
    if (!at)
    {
        CLogger log("decode");
        log.LogError(CString("Code not found, tree or buffer is broken! (pos=%)").Arg(in.GetPosition()));
        return false;
    }
    symbol = at->symbol;
    return true;
}

// Records in reversed the path taken so far, with the branch at depth d stored in bit d, since the
// stream delivers its first bit as the lowest bit of the index.
void CHuffman::FillTable(const node* n, unsigned depth, unsigned reversed)
{
    if (!n)
        return;
    if (n->leaf || depth == tableBits)
    {
        SEntry entry;
        if (n->leaf)
        {
            entry.symbol = (uint16_t)n->symbol;
            entry.length = (uint8_t)depth;
        }
        else
        {
            entry.next = n;
            entry.deeper = 1;
        }
        // The bits above a short code can be anything, so its entry is repeated at every index
        // sharing the low bits. Code 10 has depth 2 and reversed 1, so it fills 1, 5, 9 and so on
        // up to 1021, 256 entries in all.
        for (unsigned k = reversed; k < (1u << tableBits); k += 1u << depth)
            m_table[k] = entry;
        return;
    }
    FillTable(n->left, depth + 1, reversed);
    FillTable(n->right, depth + 1, reversed | (1u << depth));
}

// Reads one bit at a time and needs no table, so it handles the end of the data and gives the
// error messages for DecodeTable.
bool CHuffman::DecodeSlow(CInflateBits& bits, unsigned& symbol)
{
    symbol = 0;
    const node* at = m_root;
    while (at && !at->leaf)
    {
        unsigned bit;
        if (!bits.Read(1, bit))
        {
            CLogger log("decode");
            log.LogError("Unexpected EOF?");
            return false;
        }
        at = bit ? at->right : at->left;
    }
    if (!at)
    {
        CLogger log("decode");
        log.LogError(
            CString("Code not found, tree or buffer is broken! (pos=%)").Arg(unsigned(bits.BytePosition())));
        return false;
    }
    symbol = at->symbol;
    return true;
}

const CHuffman::SEntry* CHuffman::Table()
{
    if (!m_tableReady)
    {
        // Assigning fresh entries also wipes those of an earlier tree, so bit patterns without a
        // code end up with length 0 and deeper 0.
        m_table.assign(1u << tableBits, SEntry());
        // A tree that is only a root leaf decodes nothing: its entries stay empty.
        if (m_root && !m_root->leaf)
            FillTable(m_root, 0, 0);
        m_tableReady = true;
    }
    return m_table.data();
}

bool CHuffman::DecodeTable(CInflateBits& bits, unsigned& symbol)
{
    Table();
    const unsigned peek = bits.Peek(tableBits);
    const SEntry& e = m_table[peek];
    if (e.length)
    {
        // Peek pads with zeros past the end, so an entry can match on bits that do not exist. With
        // 3 real bits left and an entry of length 5, the match is refused and DecodeSlow reports
        // the end of the data.
        if (e.length <= bits.Available())
        {
            bits.Drop(e.length);
            symbol = e.symbol;
            return true;
        }
    }
    else if (e.deeper && bits.Available() >= tableBits)
    {
        // Walk the rest of a long code from the node the table reached; should
        // it fail, the whole code is read again bit by bit for the message.
        CInflateBits saved = bits;
        bits.Drop(tableBits);
        const node* at = e.next;
        while (at && !at->leaf)
        {
            unsigned bit;
            if (!bits.Read(1, bit))
                break;
            at = bit ? at->right : at->left;
        }
        if (at && at->leaf)
        {
            symbol = at->symbol;
            return true;
        }
        bits = saved;
    }
    return DecodeSlow(bits, symbol);
}

void CHuffman::DebugHuffmanCodes()
{
    CLogger log("DebugHuffmanCodes");
    // Emptied first because BuildCodes only overwrites the symbols it meets. The pending flag is
    // cleared since the table is filled right here.
    m_codes.count = 0;
    m_codesPending = false;
    CByteArray prefix;
    BuildCodes(m_root, prefix);
    for (unsigned s = 0; s < m_codes.count; ++s)
    {
        const CByteArray& code = m_codes.data[s];
        if (!code.count)
            continue;
        CString text;
        for (unsigned i = 0; i < code.count; ++i)
            text.Append(code.data[i] ? "1" : "0");
        log.Log(CString("% => %").Arg(s).Arg(text));
    }
}

// ---- Stand-alone byte compressor ----

bool CHuffman::node::Write(CStream& stream) const
{
    const unsigned char flags = (unsigned char)((left ? 2 : 0) | (right ? 1 : 0) | (leaf ? 4 : 0));
    // A leaf takes two bytes and an inner node one. A root with leaves 65 and 66 is written as 03
    // 04 41 04 42. Only the low byte of the symbol is kept, so the format suits byte alphabets.
    if (leaf)
        return stream.WriteByte(0x04) && stream.WriteByte((unsigned char)symbol);
    if (!stream.WriteByte(flags))
        return false;
    if (left && !left->Write(stream))
        return false;
    if (right && !right->Write(stream))
        return false;
    return true;
}

bool CHuffman::node::Read(CStream& stream)
{
    return ReadAt(stream, 0);
}

bool CHuffman::node::ReadAt(CStream& stream, unsigned depth)
{
    // No code over bytes is longer than 255 bits; a deeper record can only
    // come from damaged input and would otherwise recurse once per byte.
    if (depth > maxDepth)
        return false;
    const unsigned char flags = stream.ReadByte();
    if (flags & 4)
    {
        leaf = true;
        unsigned char s;
        const bool ok = stream.ReadByte(s);
        symbol = s;
        return ok;
    }
    if (flags & 2)
    {
        node* child = new node();
        // A child is attached only after its own record was read; until then it belongs to this
        // call, which deletes it on failure and leaves the branch null.
        if (child->ReadAt(stream, depth + 1))
            left = child;
        else
            delete child;
    }
    if (flags & 1)
    {
        node* child = new node();
        if (child->ReadAt(stream, depth + 1))
            right = child;
        else
            delete child;
    }
    return true;
}

// Packs pending, one element per bit, into bytes with the first bit highest. Without final,
// between 1 and 8 bits stay behind when there were any: 20 pending bits give two bytes and leave
// 4. With final the rest is padded with zeros, so 1,0,1 becomes 0xA0.
void CHuffman::FlushBits(CByteArray& pending, CByteArray& out, bool final)
{
    unsigned taken = 0;
    while (pending.count - taken > 8 || (final && pending.count > taken))
    {
        unsigned char byte = 0;
        for (unsigned i = 0; i < 8; ++i)
        {
            const unsigned at = taken + i;
            byte = (unsigned char)((byte << 1) | (at < pending.count && pending.data[at] ? 1 : 0));
        }
        out.Append(byte, 1);
        taken = taken + 8 < pending.count ? taken + 8 : pending.count;
    }
    // The bits not yet written move to the front.
    for (unsigned i = taken; i < pending.count; ++i)
        pending.data[i - taken] = pending.data[i];
    pending.count -= taken;
}

// Writes the original length, the tree record and then the packed bits. Empty input returns false
// and leaves out untouched. in and out must be different arrays, because out is emptied before in
// is read.
bool CHuffman::Compress(const CByteArray& in, CByteArray& out)
{
    CLogger log("Compress");
    if (in.count == 0)
        return false;
    out.count = 0;
    out.Grow(in.count);
    // A tree over 256 byte values is at most 255 high, so this bound never forces a retry.
    Build(in, 9999);
    CByteArray packed;
    CByteArray pending;
    for (unsigned i = 0; i < in.count; ++i)
    {
        const unsigned char b = in.data[i];
        // Input made of one repeated byte value ends here with false, since its only code is
        // empty.
        if (b >= m_codes.count || m_codes.data[b].count == 0)
        {
            if (IsGlobalLogOn())
                LogGlobalLine(CString("Encoding error; Code not found for % (%)")
                                  .Arg(unsigned(b))
                                  .Arg(CString(CChar(b))));
            out.count = 0;
            return false;
        }
        pending.Append(m_codes.data[b], 0);
        if (pending.count > 8)
            FlushBits(pending, packed, false);
    }
    FlushBits(pending, packed, true);
    CStream stream(&out, 0);
    stream.WriteLength(in.count);
    if (m_root)
        m_root->Write(stream);
    log.Log(CString("Overhead = %").Arg(out.count));
    log.Log(CString("Encoded length = %").Arg(packed.count));
    stream.WriteBytes(packed);
    return true;
}

// Advances position by one for each branch taken and does not compare it with the length of bits;
// DecodeBytes makes that check around each call.
bool CHuffman::decode(const CByteArray& bits, int& position, unsigned char& symbol)
{
    const node* at = m_root;
    while (at && !at->leaf)
    {
        at = bits.GetBit(position) ? at->right : at->left;
        ++position;
    }
    if (!at)
    {
        CLogger log("decode");
        log.LogError(CString("Code not found, tree or buffer is broken! (pos=%)").Arg(position));
        return false;
    }
    symbol = (unsigned char)at->symbol;
    return true;
}

// Decodes exactly count symbols, so padding bits after the last code are ignored. On failure out
// keeps the symbols decoded up to then.
bool CHuffman::DecodeBytes(const CByteArray& bits, unsigned count, CByteArray& out)
{
    out.count = 0;
    // Every code takes at least one bit, except a tree that is one leaf,
    // which decodes nothing; so the packed bits bound the output.
    const unsigned long long available = 8ull * bits.count;
    // count comes from the input, so the first reservation is also bounded by the packed size: 3
    // packed bytes with a claimed count of 1000000 reserve 7.
    out.Grow(count < 2 * bits.count + 1 ? count : 2 * bits.count + 1);
    int position = 0;
    while (out.count < count)
    {
        if ((unsigned long long)position >= available)
        {
            CLogger log("decode");
            log.LogError(CString("Code not found, tree or buffer is broken! (pos=%)").Arg(position));
            return false;
        }
        unsigned char symbol;
        const int before = position;
        if (!decode(bits, position, symbol))
            return false;
        if (position == before)
        {
            // A tree that is one leaf takes no bits: it would decode for ever.
            CLogger log("decode");
            log.LogError(CString("Code not found, tree or buffer is broken! (pos=%)").Arg(position));
            return false;
        }
        if ((unsigned long long)position > available)
        {
            // The code ran past the last packed bit.
            CLogger log("decode");
            log.LogError(CString("Code not found, tree or buffer is broken! (pos=%)").Arg(position));
            return false;
        }
        out.Append(symbol, 1);
    }
    return true;
}

// Reads the parts in the order Compress wrote them and leaves the tree from the input installed in
// this object. in and out must be different arrays, since out is emptied before in is read.
bool CHuffman::Uncompress(const CByteArray& in, CByteArray& out)
{
    CLogger log("Uncompress");
    ReplaceTree(nullptr);
    out.count = 0;
    // Set directly, because ReplaceTree has just cleared the derived tables and the node is filled
    // in place by Read.
    m_root = new node();
    CStream stream(in, 0);
    const unsigned expected = (unsigned)stream.ReadLength();
    if (!m_root->Read(stream))
    {
        ReplaceTree(nullptr);
        return false;
    }
    log.Log(CString("Overhead = %").Arg(stream.GetPosition()));
    log.Log(CString("Expected length = %").Arg(expected));
    const CByteArray packed = stream.ReadBytes(0);
    if (!DecodeBytes(packed, expected, out))
        return log.Return(false);
    return true;
}
