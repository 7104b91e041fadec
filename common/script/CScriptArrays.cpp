// The array built-ins: split, explode, items, delete and json2array. An array
// is the family of variables name.0, name.1, ... or name.key below one name.
// Built into lw_script.
#include "common/script/CScript.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// The name's bytes followed by ".": what every member's name begins with.
CByteArray MemberPrefix(const CByteArray& name)
{
    CByteArray prefix(name);
    prefix.Append('.', 1);
    return prefix;
}

bool BeginsWith(const CByteArray& bytes, const CByteArray& prefix)
{
    return bytes.count >= prefix.count && std::equal(prefix.data, prefix.data + prefix.count, bytes.data);
}

// Removes name itself (when asked) and every name.* member. The name is
// taken literally: a "*" or "?" in it is no wildcard, so a page cannot widen
// a removal to other variables.
void RemoveFamily(CAvlThreadSafeTree<CElement, CVariant>* variables, const CByteArray& name, bool withName)
{
    if (!variables)
        return;
    const CByteArray prefix = MemberPrefix(name);
    CArray<CElement> keys;
    variables->GetKeys(keys);
    for (unsigned k = 0; k < keys.count; ++k)
    {
        const CByteArray& have = keys.data[k].Bytes();
        if (BeginsWith(have, prefix) || (withName && have == name))
            variables->Remove(keys.data[k]);
    }
}

// Writes the parts of a list as the members name.0, name.1, ... of a frame's
// variables, replacing what they held.
class CListWriter
{
public:
    CListWriter(CScript::SFunction* call, const CByteArray& name)
        : m_variables(call ? call->variables : nullptr), m_prefix(MemberPrefix(name))
    {
    }

    void Add(const CString& part) { Add(CVariant(part)); }
    // A part given as its UTF-8 bytes.
    void Add(const unsigned char* utf8, unsigned n)
    {
        CVariant value(CVariant::string);
        if (n)
            value.GetPayload() = CByteArray(utf8, n);
        Add(value);
    }
    unsigned Count() const { return m_count; }

private:
    void Add(const CVariant& value)
    {
        if (m_variables)
        {
            CByteArray key(m_prefix);
            char digits[16];
            const int n = std::snprintf(digits, sizeof digits, "%u", m_count);
            key.Append(CByteArray(digits, static_cast<unsigned>(n)), 0);
            (*m_variables)[CElement(key, CTokens::VARIABLE)] = value;
        }
        ++m_count;
    }

    CAvlThreadSafeTree<CElement, CVariant>* m_variables; // not owned; null writes nothing
    const CByteArray m_prefix;
    unsigned m_count = 0;
};

// The text, separator and array name of split and explode, each failure
// with its own line.
bool TakeListArguments(CScript& script, CElementNode* node, CScript::SFunction* call, int depth, const char* builtin,
                       CByteArray& text, CByteArray& separator, CByteArray& name)
{
    static const char* const kArguments[3] = {"string", "separator", "array"};
    CByteArray* const values[3] = {&text, &separator, &name};
    for (int k = 0; k < 3; ++k)
    {
        if (script.EvaluateArgument(node, k, call, depth, *values[k]))
            continue;
        script.AddError(node, CString("%(string,separator,array); % evaluation failed")
                                  .Arg(CString(builtin))
                                  .Arg(CString(kArguments[k])));
        return false;
    }
    return true;
}

// One line however the text is broken, so that it cannot pass for other log lines.
CString OneLine(const CString& text)
{
    return text.Replace(CString("\r"), CString("\\r")).Replace(CString("\n"), CString("\\n"));
}
} // namespace

bool CScript::BuiltinSplit(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$count = split(string,separator,array); split string into one or two pieces");
    CByteArray text, separator, name;
    if (!TakeListArguments(*this, node, call, depth, "split", text, separator, name))
        return false;
    const CStringArray parts = CString(text).SplitFirst(CString(separator), false);
    CListWriter list(call, name);
    for (unsigned k = 0; k < parts.count; ++k)
        list.Add(parts.data[k]);
    out.Write(CString::fromUInt(list.Count()));
    return true;
}

bool CScript::BuiltinExplode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out,
                          "$count = explode(string,separator,array); Explode string into one or multiple pieces.");
    CByteArray text, separator, name;
    if (!TakeListArguments(*this, node, call, depth, "explode", text, separator, name))
        return false;
    // Cut as CString::Split does (every part between separators, empty ones
    // too, and the rest after the last), each part stored as it is found.
    // Both texts are valid UTF-8 once they have been through CString, so a
    // separator's bytes only ever match at character boundaries.
    const CByteArray whole = CString(text).toByteArray(0);
    const CByteArray cut = CString(separator).Unescape().toByteArray(0);
    CListWriter list(call, name);
    const unsigned char* start = whole.data;
    const unsigned char* const end = whole.data + whole.count;
    while (cut.count && start && start < end)
    {
        const void* at = memmem(start, static_cast<size_t>(end - start), cut.data, cut.count);
        if (!at)
            break;
        const unsigned char* found = static_cast<const unsigned char*>(at);
        list.Add(start, static_cast<unsigned>(found - start));
        start = found + cut.count;
    }
    list.Add(start, static_cast<unsigned>(end - start));
    out.Write(CString::fromUInt(list.Count()));
    return true;
}

bool CScript::BuiltinItems(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "$count = items(array); return number of items in 'array'");
    CByteArray name;
    if (!TakeArgument(node, 0, call, depth, name, "items(array); array evaluation failed"))
        return false;
    unsigned count = 0;
    SFunction* frame = name.count ? FindVariableFrame(call, CElement(name, VARIABLE), false) : nullptr;
    if (frame && frame->variables)
    {
        const CByteArray prefix = MemberPrefix(name);
        CArray<CElement> keys;
        frame->variables->GetKeys(keys);
        for (unsigned k = 0; k < keys.count; ++k)
            if (BeginsWith(keys.data[k].Bytes(), prefix))
                ++count;
    }
    out.Write(CString::fromUInt(count));
    return true;
}

bool CScript::BuiltinDelete(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "delete(label); Delete label and label.* local and root variables");
    CByteArray name;
    if (!EvaluateArgument(node, 0, call, depth, name) || name.count == 0 || m_callStack.GetCount() == 0)
        return true;
    SStack* innermost = m_callStack.GetTail();
    if (innermost && innermost->frame)
        RemoveFamily(innermost->frame->variables, name, true);
    RemoveFamily(&m_variables, name, true);
    return true;
}

bool CScript::BuiltinJson2Array(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
        return WriteUsage(out, "json2array($json,'array'); Convert json encoded object into $array");
    CByteArray json, name;
    if (!TakeArgument(node, 0, call, depth, json, "json2array(data,XXX) evaluation failed") ||
        !TakeArgument(node, 1, call, depth, name, "json2array(XXX,label) evaluation failed"))
        return false;
    RemoveFamily(call->variables, name, false);
    if (json.count == 0)
    {
        LogGlobalLine(CString("json2array(XXX,label); Given data was empty?"));
        return true;
    }
    const CString text(json);
    CParser parser;
    if (!parser.LoadJson(text, false))
    {
        LogGlobalLine(OneLine(text));
        return true;
    }
    if (CElementNode* members = parser.Find(CString("{")))
        JsonToVariables(call, members, name, true, 0);
    return true;
}
