// The text built-ins (left, right, substr, indexOf, count, replace, toupper,
// tolower, tocolor, match) and the argument helpers of the built-in families.
// Built into lw_script.
#include "common/script/CScript.h"

#include "common/base/CStringArray.h"

namespace
{
// Each argument is evaluated into a value of its own, not shared with another thread.
struct SValue : CByteArray
{
    CString Text() const { return CString(static_cast<const CByteArray&>(*this)); }
};

// Wildcard "?" and "*" over the whole text. A mismatch goes back to the last
// "*" and lets it take one more character, so every match is found in at
// most text length times pattern length steps.
bool MatchesWildcard(const CString& text, const CString& pattern)
{
    const CChar star(static_cast<unsigned int>('*'));
    const CChar any(static_cast<unsigned int>('?'));
    const int n = text.Length();
    const int m = pattern.Length();
    int t = 0;
    int p = 0;
    int lastStar = -1;
    int starText = 0; // where the text stood when lastStar was reached
    while (t < n)
    {
        const CChar pc = pattern.GetAt(p);
        if (p < m && pc == star)
        {
            lastStar = p++;
            starText = t;
        }
        else if (p < m && (pc == any || pc == text.GetAt(t)))
        {
            ++p;
            ++t;
        }
        else if (lastStar >= 0)
        {
            p = lastStar + 1;
            t = ++starText;
        }
        else
            return false;
    }
    while (p < m && pattern.GetAt(p) == star)
        ++p;
    return p == m;
}

// "a||b" matches when either side does, "a&&b" when both do; "||" binds
// loosest. Split in a loop rather than by recursion, so no pattern a page
// passes can exhaust the stack.
bool MatchesPattern(const CString& text, const CString& pattern)
{
    static const CString orSign("||");
    static const CString andSign("&&");
    const CStringArray alternatives = pattern.Split(orSign, false);
    for (unsigned a = 0; a < alternatives.count; ++a)
    {
        const CStringArray parts = alternatives.data[a].Split(andSign, false);
        bool all = true;
        for (unsigned k = 0; k < parts.count && all; ++k)
            all = MatchesWildcard(text, parts.data[k]);
        if (all)
            return true;
    }
    return false;
}

const char* const kWebColors[18] = {"black",  "white", "dimgray", "gray",  "silver", "red",
                                    "lime",   "blue",  "aqua",    "magenta", "yellow", "maroon",
                                    "green",  "navy",  "teal",    "purple", "olive",  "rgba(0,0,0,0)"};
} // namespace

bool CScript::WriteUsage(CStream& out, const char* text)
{
    out.WriteLine(CString(text));
    return true;
}

bool CScript::TakeArgument(CElementNode* node, int index, SFunction* call, int depth, CByteArray& value,
                           const char* error)
{
    if (EvaluateArgument(node, index, call, depth, value))
        return true;
    AddError(node, CString(error));
    return false;
}

bool CScript::BuiltinLeft(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$str = left(string,length)");
    SValue value, length;
    if (!TakeArgument(node, 0, call, depth, value, "left(value,length); value evaluation failed") ||
        !TakeArgument(node, 1, call, depth, length, "left(value,length); count evaluation failed"))
        return false;
    out.Write(value.Text().Left(length.Text().toInt()));
    return true;
}

bool CScript::BuiltinRight(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$str = right(string,length)");
    SValue value, length;
    if (!TakeArgument(node, 0, call, depth, value, "right(value,length); value evaluation failed") ||
        !TakeArgument(node, 1, call, depth, length, "right(value,length); count evaluation failed"))
        return false;
    out.Write(value.Text().Right(length.Text().toInt()));
    return true;
}

bool CScript::BuiltinSubstr(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$str = substr(string,pos[,count]); Return substring of string. If count is not "
                               "set, return string starting from pos.");
    SValue value, pos, count;
    if (!TakeArgument(node, 0, call, depth, value, "substr(value,length); value evaluation failed") ||
        !TakeArgument(node, 1, call, depth, pos, "substr(value,pos,count); pos evaluation failed") ||
        !TakeArgument(node, 2, call, depth, count, "substr(value,pos,count); count evaluation failed"))
        return false;
    const CString text = value.Text();
    const int start = pos.Text().toInt();
    out.Write(count.count == 0 ? text.Mid(start) : text.Mid(start, count.Text().toInt()));
    return true;
}

bool CScript::BuiltinIndexOf(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "indexOf($str,$subStr); Return index of substring. -1 = not found");
    static const char* const error = "indexOf($str,$subStr); paremeter evaluation failed";
    SValue text, part;
    if (!TakeArgument(node, 0, call, depth, text, error) || !TakeArgument(node, 1, call, depth, part, error))
        return false;
    out.Write(CString::fromInt(text.Text().Find(part.Text(), 0)));
    return true;
}

bool CScript::BuiltinCount(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$count = count($string); return length of string. Same than length();");
    SValue value;
    if (!TakeArgument(node, 0, call, depth, value, "count(value); value evaluation failed"))
        return false;
    out.Write(CString::fromUInt(value.count));
    return true;
}

bool CScript::BuiltinReplace(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$newStr = replace(string,oldSubString,newSubString)");
    SValue text, what, with;
    if (!TakeArgument(node, 0, call, depth, text, "replace(string,old,new); string evaluation failed") ||
        !TakeArgument(node, 1, call, depth, what, "replace(string,old,new); old evaluation failed") ||
        !TakeArgument(node, 2, call, depth, with, "replace(string,old,new); new evaluation failed"))
        return false;
    out.Write(text.Text().Replace(what.Text(), with.Text()));
    return true;
}

bool CScript::BuiltinToUpper(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "Convert string to uppercase");
    SValue value;
    if (!TakeArgument(node, 0, call, depth, value, "toupper(value); value evaluation failed"))
        return false;
    out.Write(value.Text().toUpper());
    return true;
}

bool CScript::BuiltinToLower(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "Convert string to lowercase");
    SValue value;
    if (!TakeArgument(node, 0, call, depth, value, "tolower(value); value evaluation failed"))
        return false;
    out.Write(value.Text().toLower());
    return true;
}

bool CScript::BuiltinToColor(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "Convert color number to color");
    SValue value;
    if (!TakeArgument(node, 0, call, depth, value, "tocolor(value); value evaluation failed"))
        return false;
    const unsigned index = value.Text().toUInt();
    if (index < sizeof kWebColors / sizeof kWebColors[0])
        out.Write(CString(kWebColors[index]));
    return true;
}

bool CScript::BuiltinMatch(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "match($haystack,$wildcardString); Find $wildcardString from $haystack.");
    SValue text, pattern;
    if (!TakeArgument(node, 0, call, depth, text, "match(haystack); value evaluation failed") ||
        !TakeArgument(node, 1, call, depth, pattern, "match(...,wildcardString); value evaluation failed"))
        return false;
    if (MatchesPattern(text.Text(), pattern.Text()))
        out.Write(CString("true"));
    return true;
}
