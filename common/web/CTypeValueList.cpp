#include "common/web/CTypeValueList.h"

#include "common/base/CByteArray.h"
#include "common/base/CStringArray.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace
{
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
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return CString(out.c_str());
}

std::string KeyOf(const CString& name)
{
    const CByteArray bytes = name.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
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
        if (kept != i)
            pairs.data[kept] = pairs.data[i];
        ++kept;
    }
    pairs.count = kept;
}

CString CTypeValueList::Unquote(const CString& value) const
{
    if (quoted && value.Count() >= 2 && value.GetAt(0) == CChar('"') &&
        value.GetAt(value.Count() - 1) == CChar('"'))
        return value.Mid(1, value.Count() - 2);
    return value;
}

bool CTypeValueList::Add(const CString& name, const CString& value, bool replace)
{
    if (name.IsEmpty())
        return false;
    if (replace)
        Remove(name);
    pairs.Append(CTypeValue<CString, CString>(name, Unquote(value)), 1);
    return true;
}

bool CTypeValueList::AddItem(const CString& item, bool replace)
{
    const CStringArray parts = item.Split(valueSeparator, true);
    return Add(parts[0], parts.count > 1 ? parts[1] : CString(), replace);
}

CString CTypeValueList::Decode(const CString& text) const
{
    switch (coding)
    {
    case 1:
        return text.PercentDecode();
    case 2:
        return text.UrlDecode();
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
        return EncodeBytes(text, true);
    default:
        return text;
    }
}

bool CTypeValueList::Parse(const CString& text, bool clearFirst)
{
    if (clearFirst)
        Clear();
    // Adding each pair with replace would rescan the list for every pair. The same result in
    // one pass: the entries already there that no parsed name replaces, then the parsed pairs,
    // each name at the place of its last occurrence.
    const CStringArray pieces = text.Split(itemSeparator, true);
    std::vector<CTypeValue<CString, CString> > parsed;
    parsed.reserve(pieces.count);
    std::unordered_map<std::string, size_t> last; // name -> index in parsed of its last occurrence
    for (unsigned i = 0; i < pieces.count; ++i)
    {
        const CString& piece = pieces.data[i];
        if (piece.IsEmpty())
            continue;
        const CStringArray parts = piece.SplitFirst(valueSeparator, true);
        if (parts[0].IsEmpty())
            continue;
        const CString name = Decode(parts[0]);
        if (name.IsEmpty())
            continue;
        const CString value = Unquote(Decode(parts.count > 1 ? parts[1] : CString()));
        last[KeyOf(name)] = parsed.size();
        parsed.emplace_back(name, value);
    }
    if (parsed.empty())
        return true;
    if (pairs.count)
    {
        unsigned kept = 0;
        for (unsigned i = 0; i < pairs.count; ++i)
        {
            if (last.count(KeyOf(pairs.data[i].key)))
                continue;
            if (kept != i)
                pairs.data[kept] = pairs.data[i];
            ++kept;
        }
        pairs.count = kept;
    }
    pairs.Grow(pairs.count + unsigned(last.size()));
    for (size_t i = 0; i < parsed.size(); ++i)
    {
        if (last[KeyOf(parsed[i].key)] != i)
            continue;
        pairs.Append(parsed[i], 1);
    }
    return true;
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
        if (text.IsNotEmpty())
            text += itemSeparator;
        text += Encode(pair.key);
        if (pair.value.IsNotEmpty() || separatorForEmptyValues)
        {
            CString value = Encode(pair.value);
            text += valueSeparator;
            if (quoted)
            {
                text += CString("\"");
                text += value;
                text += CString("\"");
            }
            else
                text += value;
        }
    }
    if (trailingSeparator && text.IsNotEmpty())
        text += itemSeparator;
    return text;
}
