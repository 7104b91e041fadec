// Splitting, replacing, whole-word replacement, wildcard matching and name
// capitalisation. All comparisons are exact.

#include "common/base/CString.h"
#include "common/base/CStringArray.h"

namespace
{
bool IsWildcardMatch(const CString& text, const CString& pattern)
{
    const int textLength = text.Length();
    const int patternLength = pattern.Length();
    const CChar star(static_cast<unsigned int>('*'));
    const CChar any(static_cast<unsigned int>('?'));
    int p = 0;
    int t = 0;
    int s = -1; // the star to fall back to
    while (t < textLength)
    {
        if (p >= patternLength)
        {
            if (s < 0)
                return false;
            p = s;
        }
        const CChar pc = pattern.GetAt(p);
        if (pc == any)
        {
            p++;
            t++;
            continue;
        }
        if (pc == star)
        {
            if (p == patternLength - 1)
                return true;
            if (text.GetAt(t) != pattern.GetAt(p + 1))
            {
                t++;
                continue;
            }
            s = p;
            p++;
        }
        if (pattern.GetAt(p) == text.GetAt(t))
        {
            p++;
            t++;
        }
        else
        {
            if (s < 0)
                return false;
            p = s;
            t++;
        }
    }
    return p >= patternLength || (p == patternLength - 1 && pattern.GetAt(p) == star);
}

// Upper-case first code point, lower-case rest.
CString CapitalizeWord(const CString& word)
{
    CString result = word.Left(1).toUpper();
    result += word.Mid(1).toLower();
    return result;
}
} // namespace

int CString::Split(const CString& separator, bool trim, CStringArray& list) const
{
    // The list may hold this very string; clearing it keeps the slots, but
    // filling them would overwrite the text while it is being read.
    if (list.data && this >= list.data && this < list.data + list.capacity)
    {
        const CString copy(*this);
        return copy.Split(separator, trim, list);
    }
    list.Clear(false);
    const int separatorLength = separator.Length();
    int start = 0;
    if (separatorLength > 0)
    {
        for (;;)
        {
            const int at = Find(separator, start);
            if (at < 0)
                break;
            const CString part = Range(static_cast<unsigned int>(start), static_cast<unsigned int>(at));
            list.Append(trim ? part.Trim() : part, 1);
            start = at + separatorLength;
        }
    }
    const CString rest = Mid(start);
    list.Append(trim ? rest.Trim() : rest, 1);
    return static_cast<int>(list.count);
}

CStringArray CString::Split(const CString& separator, bool trim) const
{
    CStringArray list;
    Split(separator, trim, list);
    return list;
}

CStringArray CString::SplitFirst(const CString& separator, bool trim) const
{
    CStringArray list;
    const int at = Find(separator);
    if (at < 0)
    {
        list.Append(trim ? Trim() : *this, 1);
        return list;
    }
    const CString before = Left(at);
    const CString after = Mid(at + separator.Length());
    list.Append(trim ? before.Trim() : before, 1);
    list.Append(trim ? after.Trim() : after, 1);
    return list;
}

CString CString::Replace(const CString& what, const CString& with) const
{
    const int whatLength = what.Length();
    if (whatLength == 0)
        return *this;
    int at = Find(what, 0);
    if (at < 0)
        return *this;
    CString result;
    result.Reserve(Length());
    int start = 0;
    while (at >= 0)
    {
        result += Range(static_cast<unsigned int>(start), static_cast<unsigned int>(at));
        result += with;
        start = at + whatLength;
        at = Find(what, start);
    }
    result += Mid(start);
    return result;
}

CString CString::ReplaceFirst(const CString& what, const CString& with) const
{
    const int at = Find(what);
    if (at < 0)
        return *this;
    CString result = Mid(0, at);
    result += with;
    result += Mid(at + what.Length());
    return result;
}

CString CString::ReplaceWord(const CString& word, const CString& with, bool firstOnly,
                             const CString& wordChars) const
{
    CString result;
    result.Reserve(Length());
    CString current;
    bool done = false;
    const int length = Length();
    int i = 0;
    for (; i < length && !done; i++)
    {
        const CChar c = GetAt(i);
        if (c.IsAlnum() || wordChars.Find(c) >= 0)
        {
            current += c;
            continue;
        }
        if (current == word)
        {
            result += with;
            done = firstOnly;
        }
        else
            result += current;
        if (!c.IsNull())
            result += c;
        current.Clear();
    }
    if (done)
        result += Mid(i);
    else if (current == word)
        result += with;
    else
        result += current;
    return result;
}

bool CString::Match(const CString& pattern, bool flag) const
{
    static const CString orSign("||");
    static const CString andSign("&&");
    int at = pattern.Find(orSign);
    if (at >= 0)
        return Match(pattern.Left(at), flag) || Match(pattern.Mid(at + 2), flag);
    at = pattern.Find(andSign);
    if (at >= 0)
        return Match(pattern.Left(at), flag) && Match(pattern.Mid(at + 2), flag);
    return IsWildcardMatch(*this, pattern);
}

CString& CString::CapitalizeName()
{
    const CString space(" ");
    const CString dash("-");
    CStringArray words = Split(space, true);
    for (unsigned int w = 0; w < words.count; w++)
    {
        CString& word = words.data[w];
        if (word.Contains(dash))
        {
            CStringArray parts = word.Split(dash, true);
            for (unsigned int k = 0; k < parts.count; k++)
                parts.data[k] = CapitalizeWord(parts.data[k]);
            word = parts.Join(dash, false, true);
        }
        else
        {
            const CString lower = word.toLower();
            word = lower == CString("von") ? lower : CapitalizeWord(word);
        }
    }
    *this = words.Join(space, true, true);
    return *this;
}
