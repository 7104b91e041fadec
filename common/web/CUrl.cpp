#include "common/web/CUrl.h"

#include "common/base/CByteArray.h"
#include "common/base/CStringArray.h"

#include <cstring>
#include <string>

namespace
{
// UrlDecode, skipped where it could change nothing.
CString UrlDecoded(CString text)
{
    for (int i = 0; i < text.Count(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c == '%' || c == '+' || c == 0)
            return text.UrlDecode();
    }
    return text;
}

// Percent coding of one part of a written URL: the UTF-8 bytes are escaped but
// for the unreserved and reserved characters, and a space becomes "+". "%",
// "+" and the characters of `split`, where the reading would cut this part,
// are escaped too, so that the text reads back to the same part; and no
// "://" is left in a part, since the reading ends the scheme at the first.
CString Escaped(const CString& text, const char* split)
{
    static const char kHex[] = "0123456789ABCDEF";
    const CByteArray bytes = text.toByteArray(0);
    const bool keepsSlash = !std::strchr(split, '/');
    std::string out;
    out.reserve(bytes.count);
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        const unsigned char c = bytes.data[i];
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        const bool reserved =
            c != 0 && c != '+' && std::strchr("!*'();:@&=$,/?#[]", c) && !std::strchr(split, c);
        if (c == ' ')
            out += '+';
        else if (unreserved || reserved)
        {
            if (c == ':' && keepsSlash && i + 2 < bytes.count && bytes.data[i + 1] == '/' &&
                bytes.data[i + 2] == '/')
                out += "%3A";
            else
                out += static_cast<char>(c);
        }
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return CString(CByteArray(out.data(), static_cast<unsigned>(out.size())));
}

bool IsUnreserved(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// Appends Escaped(part, split); a part of unreserved characters alone, as most are, goes as it is.
void AppendEscaped(CString& text, const CString& part, const char* split)
{
    const int n = part.Count();
    for (int i = 0; i < n; ++i)
        if (!IsUnreserved(part.GetAt(i).Value()))
        {
            text += Escaped(part, split);
            return;
        }
    text += part;
}

bool IsScalar(unsigned c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Whether the text holds a code point that is no Unicode scalar value (an encoded surrogate, or
// one past U+10FFFF, which a lenient UTF-8 reader may have let into it).
bool HoldsNonScalar(const CString& text)
{
    for (int i = 0; i < text.Count(); ++i)
        if (!IsScalar(text.GetAt(i).Value()))
            return true;
    return false;
}

// The text with each such code point as U+FFFD, which is what its escaped form reads back as.
CString ScalarsOnly(const CString& text)
{
    CString out;
    out.Reserve(text.Count());
    for (int i = 0; i < text.Count(); ++i)
        out += IsScalar(text.GetAt(i).Value()) ? text.GetAt(i) : CChar(0xFFFDu);
    return out;
}

const char kHostSplit[] = "/?#:";
const char kSegmentSplit[] = "/?#";
const char kFragmentSplit[] = "#";
} // namespace

CUrl::CUrl(const CString& text) : query(CString("="), CString("&"), 1, false), port(0)
{
    if (text.IsNotEmpty())
        Parse(text);
}

CUrl::CUrl(const char* text) : query(CString("="), CString("&"), 1, false), port(0)
{
    if (text)
        Parse(CString(text));
}

CUrl::CUrl(const CUrl& other)
    : query(other.query), scheme(other.scheme), host(other.host), path(other.path), file(other.file),
      fragment(other.fragment), port(other.port)
{
}

CUrl& CUrl::operator=(const CUrl& other)
{
    if (this == &other)
        return *this;
    query = other.query;
    scheme = other.scheme;
    host = other.host;
    path = other.path;
    file = other.file;
    fragment = other.fragment;
    port = other.port;
    return *this;
}

CUrl::~CUrl()
{
    Clear();
}

void CUrl::Clear()
{
    query.Clear();
    scheme.Clear();
    host.Clear();
    path.Clear();
    file.Clear();
    fragment.Clear();
    port = 0;
}

bool CUrl::Parse(const CString& given)
{
    Clear();
    // No part keeps a code point that the written URL could not carry back.
    CString cleaned;
    if (HoldsNonScalar(given))
        cleaned = ScalarsOnly(given);
    const CString& text = cleaned.IsEmpty() ? given : cleaned;
    CString remainder = text;

    // Each separator splits only when it occurs exactly once; "://" several times leaves the
    // text before the first.
    static const CString schemeEnd("://");
    int at = text.Find("://");
    if (at >= 0)
    {
        if (text.Find(schemeEnd, at + 3) < 0)
        {
            scheme = text.Left(at);
            remainder = text.Mid(at + 3);
        }
        else
            remainder = text.Left(at);
    }

    at = remainder.Find(CChar('#'));
    static const CString hash("#");
    if (at >= 0 && remainder.Find(hash, at + 1) < 0)
    {
        fragment = UrlDecoded(remainder.Mid(at + 1));
        remainder = remainder.Left(at);
    }

    at = remainder.Find(CChar('?'));
    static const CString question("?");
    if (at >= 0 && remainder.Find(question, at + 1) < 0)
    {
        query.Parse(remainder.Mid(at + 1), false);
        remainder = remainder.Left(at);
    }

    path = CString("/");
    const int firstSlash = remainder.Find(CChar('/'));
    const CString authority = firstSlash < 0 ? remainder : remainder.Left(firstSlash);
    if (firstSlash >= 0)
    {
        int from = firstSlash + 1;
        static const CString slash("/");
        for (int next = remainder.Find(slash, from); next >= 0; next = remainder.Find(slash, from))
        {
            path += UrlDecoded(remainder.Mid(from, next - from));
            path += slash;
            from = next + 1;
        }
        if (from < remainder.Count())
            file = UrlDecoded(remainder.Mid(from));
    }

    at = authority.Find(CChar(':'));
    host = UrlDecoded(at < 0 ? authority : authority.Left(at));
    static const CString colon(":");
    if (at >= 0 && authority.Find(colon, at + 1) < 0)
        port = int(authority.Mid(at + 1).toInt64());
    return true;
}

CString CUrl::EncodedDirectories() const
{
    CString text;
    const int n = path.Count();
    bool plain = true;
    for (int i = 0; i < n && plain; ++i)
    {
        const unsigned c = path.GetAt(i).Value();
        plain = c == '/' || IsUnreserved(c);
    }
    if (plain)
    {
        // Nothing to escape: each segment as it stands and a "/" after it, empty ones left out.
        bool inSegment = false;
        for (int i = 0; i < n; ++i)
        {
            const CChar c = path.GetAt(i);
            if (c.Value() != '/')
                text += c;
            else if (inSegment)
                text += c;
            inSegment = c.Value() != '/';
        }
        if (inSegment)
            text += CChar('/');
        return text;
    }
    for (int from = 0; from <= n;)
    {
        int next = path.Find(CString("/"), from);
        if (next < 0)
            next = n;
        if (next > from)
        {
            text += Escaped(path.Mid(from, next - from), kSegmentSplit);
            text += CString("/");
        }
        from = next + 1;
    }
    return text;
}

CString CUrl::QueryText() const
{
    if (query.IsEmpty())
        return CString();
    return CString("?") + query.toString(false, true, true);
}

CString CUrl::GetRequestTarget() const
{
    CString target("/");
    target += EncodedDirectories();
    if (file.IsNotEmpty())
        AppendEscaped(target, file, kSegmentSplit);
    target += QueryText();
    return target;
}

// Written as the parser reads it, so that parsing the text gives this URL back, with the
// empty directory segments left out.
CString CUrl::toString(bool withQueryAndFragment) const
{
    CString text;
    if (scheme.IsNotEmpty())
    {
        text += scheme;
        text += CString("://");
    }
    AppendEscaped(text, host, kHostSplit);
    if (port != 0)
    {
        text += CString(":");
        text += CString::fromUInt(unsigned(port));
    }
    text += CString("/");
    text += EncodedDirectories();
    if (file.IsNotEmpty())
        AppendEscaped(text, file, kSegmentSplit);
    if (withQueryAndFragment)
    {
        text += QueryText();
        if (fragment.IsNotEmpty())
        {
            text += CString("#");
            AppendEscaped(text, fragment, kFragmentSplit);
        }
    }
    return text;
}
