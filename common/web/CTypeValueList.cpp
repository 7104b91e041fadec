/*
 * Reads name/value text into an ordered array of pairs and writes it back. Parsing cuts the text
 * at the item separator, cuts each piece at its first value separator, trims, decodes, and only
 * then merges the results into the array. Text input collects its pairs in a vector for Merge,
 * while byte input goes through ParseEach straight onto the end of the array and is settled by
 * MergeTail. Both merges leave a repeated name once, at the place of its last occurrence. Lookups
 * are linear scans in list order, so where Add without replace has stored equal names, the first
 * one answers.
 */
#include "common/web/CTypeValueList.h"

#include "common/base/CByteArray.h"
#include "common/base/CStringArray.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
// Fixed ASCII ranges, so the locale plays no part and every byte from 0x80 up fails; a multi-byte
// character is therefore escaped byte by byte.
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Percent encoding of the UTF-8 bytes; with plusForSpace a space becomes "+".
CString EncodeBytes(const CString& text, bool plusForSpace)
{
    static const char digits[] = "0123456789ABCDEF";
    const CByteArray bytes = text.toByteArray(0);
    std::string out;
    // Three characters per byte is the worst case, when everything is escaped.
    out.reserve(bytes.count * 3);
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        const unsigned char c = bytes.data[i];
        if (IsUnreserved(c))
            out += char(c);
        else if (plusForSpace && c == ' ')
            out += '+';
        else
        {
            out += '%';
            // High half first: byte 0xC3 gives digits[12] and digits[3], so "é" (C3 A9) becomes
            // "%C3%A9".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    // The output is pure ASCII and a zero byte would have been written as "%00", so c_str() cannot
    // end the text early.
    return CString(out.c_str());
}

// Whether decoding could change the text: an escape, a "+" or a null code point.
bool NeedsDecoding(const CString& text)
{
    // The coding is not looked at, so a "+" sends the text through the decoder under coding 1 as
    // well.
    for (int i = 0; i < text.Count(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c == '%' || c == '+' || c == 0)
            return true;
    }
    return false;
}

// Names compared exactly, through pointers to them.
struct SNameHash
{
    size_t operator()(const CString* name) const
    {
        // Xor and multiply per code point makes the order of characters count; the unsigned
        // product simply wraps. Names that SNameEqual finds equal must hash alike, so both have to
        // look at the characters exactly as they stand.
        size_t h = 1469598103934665603ull;
        for (int i = 0; i < name->Count(); ++i)
            h = (h ^ name->GetAt(i).Value()) * 1099511628211ull;
        return h;
    }
};

struct SNameEqual
{
    bool operator()(const CString* a, const CString* b) const { return *a == *b; }
};

// Narrows the half-open range [a, b) in place, dropping control characters as well as spaces. A
// blank range ends with a == b, which is what the callers test for.
void TrimRange(const CString& text, int& a, int& b)
{
    while (a < b && text.GetAt(a).Value() <= 0x20)
        ++a;
    while (b > a && text.GetAt(b - 1).Value() <= 0x20)
        --b;
}

// The first occurrence of what inside [a, b), or -1.
int FindIn(const CString& text, const CString& what, int a, int b)
{
    const int m = what.Count();
    // An empty separator matches nowhere, so a list without a value separator reads each whole
    // piece as a name.
    if (m == 0)
        return -1;
    const CChar first = what.GetAt(0);
    // The bound keeps a match wholly inside the range, so a separator can't reach into the next
    // piece.
    for (int i = a; i + m <= b; ++i)
    {
        if (text.GetAt(i) != first)
            continue;
        int k = 1;
        while (k < m && text.GetAt(i + k) == what.GetAt(k))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}
} // namespace

CTypeValueList::CTypeValueList(const CString& valueSeparator, const CString& itemSeparator, int coding,
                               bool quoted)
    : valueSeparator(valueSeparator), itemSeparator(itemSeparator), coding(coding), quoted(quoted)
{
}

CTypeValueList::CTypeValueList(const CTypeValueList& other)
    : pairs(other.pairs), valueSeparator(other.valueSeparator), itemSeparator(other.itemSeparator),
      coding(other.coding), quoted(other.quoted)
{
}

CTypeValueList& CTypeValueList::operator=(const CTypeValueList& other)
{
    if (this == &other)
        return *this;
    pairs = other.pairs;
    valueSeparator = other.valueSeparator;
    itemSeparator = other.itemSeparator;
    coding = other.coding;
    quoted = other.quoted;
    return *this;
}

void CTypeValueList::Clear()
{
    pairs.count = 0;
}

CString* CTypeValueList::Find(const CString& name)
{
    for (unsigned i = 0; i < pairs.count; ++i)
        if (pairs.data[i].key == name)
            return &pairs.data[i].value;
    return nullptr;
}

// An absent name and an empty value both give an empty string; Find tells them apart.
CString CTypeValueList::GetValue(const CString& name) const
{
    for (unsigned i = 0; i < pairs.count; ++i)
        if (pairs.data[i].key == name)
            return pairs.data[i].value;
    return CString();
}

CString& CTypeValueList::operator[](const CString& name)
{
    if (CString* found = Find(name))
        return *found;
    // Unlike Add, this accepts an empty name. The reference is taken after the append, because
    // growing may move the entries.
    pairs.Append(CTypeValue<CString, CString>(name, CString()), 1);
    return pairs.data[pairs.count - 1].value;
}

CString CTypeValueList::GetName(unsigned int index) const
{
    return index < pairs.count ? pairs.data[index].key : CString();
}

CString CTypeValueList::GetValue(unsigned int index) const
{
    return index < pairs.count ? pairs.data[index].value : CString();
}

// Not const, since reading here can lengthen the list; GetValue(index) is the read that leaves it
// alone.
CString CTypeValueList::ValueAt(unsigned int index)
{
    return pairs.ElementAt(index).value;
}

void CTypeValueList::RemoveAt(unsigned int index)
{
    for (unsigned k = index; k + 1 < pairs.count; ++k)
        pairs.data[k] = pairs.data[k + 1];
    --pairs.count;
}

void CTypeValueList::Remove(const CString& name)
{
    // One pass that closes every gap at once, so many equal names cost no more than one.
    unsigned kept = 0;
    for (unsigned i = 0; i < pairs.count; ++i)
    {
        if (pairs.data[i].key == name)
            continue;
        // Removing "a" from a, b, a, c moves b to place 0 and c to place 1, leaving a count of 2.
        // The name must not refer to a key inside the list, as these moves overwrite keys while it
        // is still being compared.
        if (kept != i)
            pairs.data[kept] = pairs.data[i];
        ++kept;
    }
    pairs.count = kept;
}

CString CTypeValueList::Unquote(const CString& value) const
{
    // The length test keeps a lone quote, which would otherwise count as both the opening and the
    // closing one. Only the outer pair goes, and two quotes alone give an empty value.
    if (quoted && value.Count() >= 2 && value.GetAt(0) == CChar('"') &&
        value.GetAt(value.Count() - 1) == CChar('"'))
        return value.Mid(1, value.Count() - 2);
    return value;
}

bool CTypeValueList::Add(const CString& name, const CString& value, bool replace)
{
    if (name.IsEmpty())
        return false;
    // Replacing removes and then appends, so the name moves to the end instead of keeping its old
    // place.
    if (replace)
        Remove(name);
    pairs.Append(CTypeValue<CString, CString>(name, Unquote(value)), 1);
    return true;
}

bool CTypeValueList::AddItem(const CString& item, bool replace)
{
    const CStringArray parts = item.Split(valueSeparator, true);
    // An item without a separator is stored with an empty value.
    return Add(parts[0], parts.count > 1 ? parts[1] : CString(), replace);
}

CString CTypeValueList::Decode(const CString& text) const
{
    if (coding == 0 || !NeedsDecoding(text))
        return text;
    // What the escapes spell is decoded strictly: an overlong form, a stray byte or a null
    // becomes U+FFFD, never a "." or the end of the text.
    switch (coding)
    {
    case 1:
        return text.toByteArray(0).PercentDecode().toStringReplacing();
    case 2:
        // "+" must be replaced before the escapes are decoded, or the plus spelled by "%2B" would
        // turn into a space too: "a+b%2Bc" reads as "a b+c".
        return text.Replace(CString("+"), CString(" ")).toByteArray(0).PercentDecode().toStringReplacing();
    default:
        return text;
    }
}

CString CTypeValueList::Encode(const CString& text) const
{
    switch (coding)
    {
    case 1:
        return EncodeBytes(text, false);
    case 2:
        // A real "+" is not unreserved and comes out as "%2B", so Decode can tell it from a space.
        return EncodeBytes(text, true);
    default:
        return text;
    }
}

bool CTypeValueList::Parse(const CString& text, bool clearFirst)
{
    if (clearFirst)
        Clear();
    const int n = text.Count();
    const int itemLength = itemSeparator.Count();
    const int valueLength = valueSeparator.Count();
    std::vector<CTypeValue<CString, CString> > parsed;
    if (itemLength)
    {
        // One more than the number of separators, an upper bound since blank pieces are dropped
        // later. An empty separator is kept out because the search would never advance.
        size_t pieces = 1;
        for (int at = text.Find(itemSeparator, 0); at >= 0; at = text.Find(itemSeparator, at + itemLength))
            ++pieces;
        parsed.reserve(pieces);
    }
    // Pieces, names and values are trimmed as ranges of the text, so that only what is kept is
    // copied out of it.
    for (int start = 0; start <= n;)
    {
        // Without an item separator the whole text is one piece.
        int end = itemLength ? text.Find(itemSeparator, start) : -1;
        if (end < 0)
            end = n;
        int a = start;
        int b = end;
        // The step is at least 1, so the last piece always ends the loop: in "a=1&b=2" start goes
        // 0, 4, 8, past the length of 7.
        start = end + (itemLength ? itemLength : 1);
        TrimRange(text, a, b);
        if (a == b)
            continue;
        // Only the first separator cuts, so "a=b=c" gives the name "a" and the value "b=c".
        const int at = FindIn(text, valueSeparator, a, b);
        int nameEnd = at < 0 ? b : at;
        int nameStart = a;
        // Trimming comes before decoding, so a space written as an escape survives in the name.
        TrimRange(text, nameStart, nameEnd);
        if (nameStart == nameEnd)
            continue;
        const CString name = Decode(text.Mid(nameStart, nameEnd - nameStart));
        if (name.IsEmpty())
            continue;
        CString value;
        if (at >= 0)
        {
            int valueStart = at + valueLength;
            int valueEnd = b;
            TrimRange(text, valueStart, valueEnd);
            // Quotes are taken off after decoding, so with quoting on, quotes spelled "%22" count
            // as well. Blanks inside the quotes stay, as trimming saw only the outside.
            if (valueEnd > valueStart)
                value = Unquote(Decode(text.Mid(valueStart, valueEnd - valueStart)));
        }
        parsed.emplace_back(name, value);
    }
    Merge(parsed);
    return true;
}

void CTypeValueList::DecodeBytes(const unsigned char* bytes, unsigned n, CByteArray& out) const
{
    bool escaped = false;
    for (unsigned i = 0; i < n && !escaped; ++i)
        escaped = bytes[i] == '%' || (coding == 2 && bytes[i] == '+');
    // Nothing to decode: the bytes are copied as they are into the storage out already has.
    if (coding == 0 || !escaped)
    {
        out.count = 0;
        out.Append(bytes, n);
    }
    else
        CByteArray::PercentDecode(bytes, n, coding == 2, out);
    // Runs last and on both paths, because escapes can spell ill-formed bytes and the input can
    // hold them unescaped.
    out.ReplaceIllFormedUtf8();
}

bool CTypeValueList::Parse(const CByteArray& text, bool clearFirst)
{
    if (clearFirst)
        Clear();
    // The entries are decoded into their places at the end of the list, which is allocated
    // once; names that repeat entries already there are merged afterwards.
    const unsigned old = pairs.count;
    const CByteArray item = itemSeparator.toByteArray(0);
    // Counted in 64 bits so that adding the old count below cannot wrap before it is compared.
    unsigned long long items = 1;
    if (item.count)
        for (unsigned i = 0; i + item.count <= text.count; ++i)
            if (memcmp(text.data + i, item.data, item.count) == 0)
            {
                ++items;
                // Together with the loop's own step this passes the whole separator, so matches
                // never overlap.
                i += item.count - 1;
            }
    if (old + items > pairs.capacity && old + items < 0xffffffffull)
        pairs.Grow(unsigned(old + items));
    ParseEach(text, [this](const CByteArray& name, CByteArray& value) {
        // Indexing at the count is what adds the entry; nothing else here raises it.
        CTypeValue<CString, CString>& slot = pairs[pairs.count];
        name.toStringReplacing(slot.key, nullptr);
        value.toStringReplacing(slot.value, nullptr);
    });
    // ParseEach has dropped repeats within the text, so this mainly settles new names against the
    // entries before old.
    MergeTail(old);
    return true;
}

// Works in two passes: the first decodes names only, the second decodes the value of each name's
// last occurrence. The second still reads from text, so visit must not change it.
void CTypeValueList::ParseEach(
    const CByteArray& text, const std::function<void(const CByteArray& name, CByteArray& value)>& visit) const
{
    const CByteArray item = itemSeparator.toByteArray(0);
    const CByteArray separator = valueSeparator.toByteArray(0);
    const unsigned char* data = text.data;
    const unsigned n = text.count;
    // The first occurrence of what inside [a, b), or b.
    auto find = [data](const CByteArray& what, unsigned a, unsigned b) {
        if (what.count == 0)
            return b;
        for (unsigned i = a; i + what.count <= b; ++i)
            if (data[i] == what.data[0] && memcmp(data + i, what.data, what.count) == 0)
                return i;
        // Not found is b, not -1, so the result serves directly as the end of the name.
        return b;
    };
    auto trim = [data](unsigned& a, unsigned& b) {
        while (a < b && data[a] <= 0x20)
            ++a;
        while (b > a && data[b - 1] <= 0x20)
            --b;
    };
    // First the decoded names, one after the other, and where each piece's value stands.
    struct SPiece
    {
        // Names are held as offsets, since the names buffer may move while it grows.
        unsigned nameAt;
        unsigned nameLength;
        unsigned valueStart;
        unsigned valueEnd;
    };
    std::vector<SPiece> pieces;
    CByteArray names;
    CByteArray name;
    for (unsigned start = 0; start <= n;)
    {
        const unsigned end = item.count ? find(item, start, n) : n;
        unsigned a = start;
        unsigned b = end;
        start = end + (item.count ? item.count : 1);
        trim(a, b);
        if (a == b)
            continue;
        const unsigned at = find(separator, a, b);
        unsigned nameStart = a;
        unsigned nameEnd = at;
        trim(nameStart, nameEnd);
        if (nameStart == nameEnd)
            continue;
        DecodeBytes(data + nameStart, nameEnd - nameStart, name);
        if (name.count == 0)
            continue;
        // Starts with an empty value range, which stands if the piece has no separator.
        SPiece piece = {names.count, name.count, b, b};
        if (at < b)
        {
            piece.valueStart = at + separator.count;
            trim(piece.valueStart, piece.valueEnd);
        }
        names.Append(name, 0);
        pieces.push_back(piece);
    }
    // The last occurrence of each name is the one kept.
    auto nameOf = [&names](const SPiece& piece) {
        // These views point into names, so they are made only once it is complete, and it must not
        // change while the map is in use.
        return std::string_view(reinterpret_cast<const char*>(names.data) + piece.nameAt, piece.nameLength);
    };
    std::unordered_map<std::string_view, size_t> last;
    last.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        last[nameOf(pieces[i])] = i;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const SPiece& piece = pieces[i];
        // For "a=1&b=2&a=3" the index holds a at 2 and b at 1, so visit gets b=2 and then a=3.
        if (last[nameOf(piece)] != i)
            continue;
        name.count = 0;
        name.Append(names.data + piece.nameAt, piece.nameLength);
        // A fresh array each round, since visit may take its storage; name is reused, so visit
        // must copy it to keep it.
        CByteArray value;
        if (piece.valueEnd > piece.valueStart)
        {
            DecodeBytes(data + piece.valueStart, piece.valueEnd - piece.valueStart, value);
            // One pair of double quotes around a value of at least two characters goes.
            if (quoted && value.count >= 2 && value.data[0] == '"' && value.data[value.count - 1] == '"')
            {
                CByteArray inner(value.data + 1, value.count - 2);
                value.Swap(inner);
            }
        }
        visit(name, value);
    }
}

void CTypeValueList::MergeTail(unsigned first)
{
    // At most one entry and none before it: nothing can repeat.
    if (pairs.count - first < 2 && first == 0)
        return;
    // The last place of each new name; an entry before first with a new name goes.
    std::unordered_map<const CString*, unsigned, SNameHash, SNameEqual> last;
    last.reserve(pairs.count - first);
    for (unsigned i = first; i < pairs.count; ++i)
        last[&pairs.data[i].key] = i;
    // All new names differ; if none of them matches an older entry either, the list is already
    // right and nothing moves.
    if (last.size() == pairs.count - first)
    {
        bool replaced = false;
        for (unsigned i = 0; i < first && !replaced; ++i)
            replaced = last.count(&pairs.data[i].key) != 0;
        if (!replaced)
            return;
    }
    // Decided before anything moves: the index points into the entries.
    std::vector<bool> keep(pairs.count);
    for (unsigned i = 0; i < pairs.count; ++i)
    {
        const auto found = last.find(&pairs.data[i].key);
        // With first = 2 and the names a, b, c, a, the old a goes and the result is b, c, a.
        keep[i] = i < first ? found == last.end() : found->second == i;
    }
    unsigned kept = 0;
    for (unsigned i = 0; i < pairs.count; ++i)
    {
        if (!keep[i])
            continue;
        if (kept != i)
            pairs.data[kept] = pairs.data[i];
        ++kept;
    }
    pairs.count = kept;
}

void CTypeValueList::Merge(std::vector<CTypeValue<CString, CString> >& parsed)
{
    if (parsed.empty())
        return;
    // Each pair is added with replace, so the last occurrence of a name wins and takes the last
    // place. For many pairs the same result comes from one pass over a name index: the entries
    // already there that no parsed name replaces, then the parsed pairs, each name at the place
    // of its last occurrence.
    if (parsed.size() + pairs.count <= 32)
    {
        // For short lists the repeated scans are accepted instead of building an index.
        for (const auto& pair : parsed)
        {
            Remove(pair.key);
            pairs.Append(pair, 1);
        }
        return;
    }
    // The keys point into parsed, which stays unchanged here, so the list can be compacted while
    // the index is in use.
    std::unordered_map<const CString*, size_t, SNameHash, SNameEqual> last; // name -> its last index in parsed
    last.reserve(parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i)
        last[&parsed[i].key] = i;
    if (pairs.count)
    {
        unsigned kept = 0;
        for (unsigned i = 0; i < pairs.count; ++i)
        {
            if (last.count(&pairs.data[i].key))
                continue;
            if (kept != i)
                pairs.data[kept] = pairs.data[i];
            ++kept;
        }
        pairs.count = kept;
    }
    // Room for the surviving entries plus one for each distinct parsed name.
    const unsigned needed = pairs.count + unsigned(last.size());
    if (pairs.capacity <= needed)
        pairs.Grow(needed);
    for (size_t i = 0; i < parsed.size(); ++i)
        if (last[&parsed[i].key] == i)
            pairs.Append(parsed[i], 1);
}

CString CTypeValueList::toString(bool trailingSeparator, bool includeEmptyValues,
                                 bool separatorForEmptyValues) const
{
    CString text;
    for (unsigned i = 0; i < pairs.count; ++i)
    {
        const CTypeValue<CString, CString>& pair = pairs.data[i];
        if (!includeEmptyValues && pair.value.IsEmpty())
            continue;
        // Testing the text written so far, not the index, keeps skipped entries from leaving a
        // stray separator.
        if (text.IsNotEmpty())
            text += itemSeparator;
        text += Encode(pair.key);
        // An empty value gives "name" alone, or "name=" with separatorForEmptyValues when "=" is
        // the separator.
        if (pair.value.IsNotEmpty() || separatorForEmptyValues)
        {
            CString value = Encode(pair.value);
            text += valueSeparator;
            if (quoted)
            {
                // The quotes are added after encoding, so they are not escaped themselves.
                text += CString("\"");
                text += value;
                text += CString("\"");
            }
            else
                text += value;
        }
    }
    // An output with no entries gets no trailing separator.
    if (trailingSeparator && text.IsNotEmpty())
        text += itemSeparator;
    return text;
}
