// HTML entities, backslash and \u escapes. The entity passes run once over
// the text; the entities are "&", a name of letters and digits and ";", and
// no character put in or taken out can form or break another entity, so one
// pass gives what a chain of whole-text replacements would give.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

namespace
{
// HTML 4 names of U+00A1 to U+00FF.
const char* const latin1Names[95] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",
    "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34",
    "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
    "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve",
    "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",
    "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",
    "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

const unsigned int softHyphen = 0xAD;

struct SEntity
{
    const char* name;
    unsigned int code;
};

// The entities decoding knows besides the Latin-1 names; nbsp decodes to a
// plain space.
const SEntity asciiEntities[] = {{"quot", '"'}, {"apos", '\''}, {"lt", '<'},
                                 {"gt", '>'},   {"nbsp", ' '},  {"amp", '&'}};

const int longestName = 6;

void AppendAscii(CString& text, const char* ascii)
{
    for (; *ascii; ascii++)
        text += CChar(static_cast<unsigned int>(static_cast<unsigned char>(*ascii)));
}

void AppendEntity(CString& text, const char* name)
{
    text += CChar(static_cast<unsigned int>('&'));
    AppendAscii(text, name);
    text += CChar(static_cast<unsigned int>(';'));
}

bool NameEquals(const CString& text, int from, int length, const char* name)
{
    for (int k = 0; k < length; k++, name++)
        if (*name == 0 || text.GetAt(from + k).Value() != static_cast<unsigned char>(*name))
            return false;
    return *name == 0;
}

// The character of the entity name text[from, from + length), or 0.
unsigned int EntityCode(const CString& text, int from, int length)
{
    for (const SEntity& entity : asciiEntities)
        if (NameEquals(text, from, length, entity.name))
            return entity.code;
    for (unsigned int k = 0; k < 95; k++)
        if (NameEquals(text, from, length, latin1Names[k]))
            return 0xA1 + k;
    return 0;
}

bool IsAsciiAlnum(unsigned int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

CString CString::HtmlEncode(bool nbsp) const
{
    CString result;
    const int length = Length();
    result.Reserve(length);
    for (int i = 0; i < length; i++)
    {
        const CChar c = GetAt(i);
        const unsigned int v = c.Value();
        if (v == '&')
            AppendEntity(result, "amp");
        else if (v == ' ' && nbsp)
            AppendEntity(result, "nbsp");
        else if (v == '"')
            AppendEntity(result, "quot");
        else if (v == '\'')
            AppendEntity(result, "apos");
        else if (v == '<')
            AppendEntity(result, "lt");
        else if (v == '>')
            AppendEntity(result, "gt");
        else if (v >= 0xA1 && v <= 0xFF && v != softHyphen)
            AppendEntity(result, latin1Names[v - 0xA1]);
        else
            result += c;
    }
    return result;
}

CString CString::HtmlDecode() const
{
    CString result;
    const int length = Length();
    result.Reserve(length);
    for (int i = 0; i < length; i++)
    {
        const CChar c = GetAt(i);
        if (c.Value() == '&')
        {
            int end = i + 1;
            while (end < length && end - i - 1 <= longestName && IsAsciiAlnum(GetAt(end).Value()))
                end++;
            if (end < length && GetAt(end).Value() == ';')
            {
                const unsigned int code = EntityCode(*this, i + 1, end - i - 1);
                if (code)
                {
                    result += CChar(code);
                    i = end;
                    continue;
                }
            }
        }
        result += c;
    }
    return result;
}

CString CString::Unescape() const
{
    CString result;
    const int length = Length();
    result.Reserve(length);
    bool armed = false;
    for (int i = 0; i < length; i++)
    {
        const CChar c = GetAt(i);
        const unsigned int v = c.Value();
        if (!armed)
        {
            if (v == '\\')
                armed = true;
            else
                result += c;
            continue;
        }
        armed = false;
        unsigned int code;
        switch (v)
        {
        case 'a':
            code = 7;
            break;
        case 'b':
            code = 8;
            break;
        case 't':
            code = 9;
            break;
        case 'n':
            code = 10;
            break;
        case 'v':
            code = 11;
            break;
        case 'f':
            code = 12;
            break;
        case 'r':
            code = 13;
            break;
        case 'e':
            code = 27;
            break;
        case '"':
        case '\'':
        case '?':
        case '\\':
            code = v;
            break;
        default:
            // Not an escape: the backslash stays.
            result += CChar(static_cast<unsigned int>('\\'));
            code = v;
            break;
        }
        result += CChar(code);
    }
    return result;
}

CString CString::UnescapeUnicode(const CByteArray& utf8)
{
    CString result;
    result.Reserve(static_cast<int>(utf8.count));
    const unsigned char* pos = utf8.data;
    const unsigned char* const end = pos + utf8.count;
    bool armed = false;
    int wanted = 0; // hex digits still to come in an escape
    CString digits;
    CChar c;
    while (c.Read(pos, end))
    {
        if (wanted)
        {
            digits += c;
            if (digits.Length() < wanted)
                continue;
            CByteArray bytes;
            bytes.SetHex(digits);
            unsigned int value = 0;
            if (wanted == 4)
            {
                for (unsigned int k = 0; k < bytes.count && k < 2; k++)
                    value = (value << 8) | bytes.data[k];
            }
            else if (bytes.count >= 4)
            {
                for (unsigned int k = 0; k < 4; k++)
                    value = (value << 8) | bytes.data[k];
            }
            if (value)
                result += CChar(value);
            wanted = 0;
            digits.Clear();
            continue;
        }
        const unsigned int v = c.Value();
        if (armed)
        {
            armed = false;
            if (v == 'u')
                wanted = 4;
            else if (v == 'U')
                wanted = 8;
            else
            {
                result += CChar(static_cast<unsigned int>('\\'));
                if (v)
                    result += c;
            }
            continue;
        }
        if (v == '\\')
            armed = true;
        else if (v)
            result += c;
    }
    return result;
}

CString CString::UnescapeUnicode(const CString& text)
{
    return UnescapeUnicode(text.toByteArray(0));
}

CByteArray CString::PercentEncode(bool keepReserved) const
{
    return toByteArray(0).PercentEncode(keepReserved);
}

CString CString::PercentDecode() const
{
    return toByteArray(0).PercentDecode().toString();
}

CByteArray CString::UrlEncode(bool plusForSpace) const
{
    const CString encoded(PercentEncode(true).toString());
    return encoded.Replace(CString(" "), CString(plusForSpace ? "+" : "%20")).toByteArray(0);
}

CString CString::UrlDecode() const
{
    return Replace(CString("+"), CString(" ")).PercentDecode();
}

CString CString::toBase64(int encoding) const
{
    return toByteArray(encoding).toBase64(false, false, 76).toString();
}

CString CString::toJsonString() const
{
    CString result;
    AppendJsonString(result);
    return result;
}

void CString::AppendJsonString(CString& out) const
{
    static const char hex[] = "0123456789abcdef";
    const int length = Length();
    out.Reserve(out.Length() + length + 2);
    out += static_cast<unsigned int>('"');
    for (int i = 0; i < length; i++)
    {
        const unsigned int v = GetAt(i).Value();
        if (v == '"' || v == '\\')
        {
            out += static_cast<unsigned int>('\\');
            out += v;
            continue;
        }
        if (v >= 0x20)
        {
            out += v;
            continue;
        }
        out += static_cast<unsigned int>('\\');
        switch (v)
        {
        case '\b':
            out += static_cast<unsigned int>('b');
            break;
        case '\f':
            out += static_cast<unsigned int>('f');
            break;
        case '\n':
            out += static_cast<unsigned int>('n');
            break;
        case '\r':
            out += static_cast<unsigned int>('r');
            break;
        case '\t':
            out += static_cast<unsigned int>('t');
            break;
        default:
            out += static_cast<unsigned int>('u');
            out += static_cast<unsigned int>('0');
            out += static_cast<unsigned int>('0');
            out += static_cast<unsigned int>(hex[v >> 4]);
            out += static_cast<unsigned int>(hex[v & 15]);
            break;
        }
    }
    out += static_cast<unsigned int>('"');
}

void CString::AppendJsonString(CString& out, const char* utf8)
{
    CString(utf8).AppendJsonString(out);
}
