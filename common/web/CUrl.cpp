#include "common/web/CUrl.h"

#include "common/base/CByteArray.h"
#include "common/base/CStringArray.h"

namespace
{
// UrlDecode, skipped where it could change nothing.
CString UrlDecoded(const CString& text)
{
    for (int i = 0; i < text.Count(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c == '%' || c == '+' || c == 0)
            return text.UrlDecode();
    }
    return text;
}

CString UrlEncoded(const CString& text)
{
    return CString(text.UrlEncode(true));
}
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

bool CUrl::Parse(const CString& text)
{
    Clear();
    CString remainder = text;

    // Each separator splits only when it occurs exactly once; "://" several times leaves the
    // text before the first.
    int at = text.Find(CString("://"), 0);
    if (at >= 0)
    {
        if (text.Find(CString("://"), at + 3) < 0)
        {
            scheme = text.Left(at);
            remainder = text.Mid(at + 3);
        }
        else
            remainder = text.Left(at);
    }

    at = remainder.Find(CChar('#'));
    if (at >= 0 && remainder.Find(CString("#"), at + 1) < 0)
    {
        fragment = UrlDecoded(remainder.Mid(at + 1));
        remainder = remainder.Left(at);
    }

    at = remainder.Find(CChar('?'));
    if (at >= 0 && remainder.Find(CString("?"), at + 1) < 0)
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
        for (int next = remainder.Find(CString("/"), from); next >= 0; next = remainder.Find(CString("/"), from))
        {
            path += UrlDecoded(remainder.Mid(from, next - from));
            path += CString("/");
            from = next + 1;
        }
        if (from < remainder.Count())
            file = UrlDecoded(remainder.Mid(from));
    }

    at = authority.Find(CChar(':'));
    host = UrlDecoded(at < 0 ? authority : authority.Left(at));
    if (at >= 0 && authority.Find(CString(":"), at + 1) < 0)
        port = int(authority.Mid(at + 1).toInt64());
    return true;
}

CString CUrl::EncodedDirectories() const
{
    CString text;
    const int n = path.Count();
    for (int from = 0; from <= n;)
    {
        int next = path.Find(CString("/"), from);
        if (next < 0)
            next = n;
        if (next > from)
        {
            text += UrlEncoded(path.Mid(from, next - from));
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
    {
        target += file.UrlDecode();
        if (target.Count() > 1 && target.GetAt(target.Count() - 1) == CChar('/'))
            target = target.Left(target.Count() - 1);
    }
    target += QueryText();
    return target;
}

CString CUrl::toString(bool withQueryAndFragment) const
{
    CString text;
    if (scheme.IsNotEmpty())
    {
        text += scheme;
        text += CString("://");
    }
    text += UrlEncoded(host);
    if (port != 0)
    {
        text += CString(":");
        text += CString::fromUInt(unsigned(port));
    }
    text += CString("/");
    text += EncodedDirectories();
    if (file.IsNotEmpty())
        text += file.UrlDecode();
    if (withQueryAndFragment)
    {
        text += QueryText();
        if (fragment.IsNotEmpty())
        {
            text += CString("#");
            text += UrlEncoded(fragment);
        }
    }
    while (text.Contains(CString("///")))
        text = text.Replace(CString("///"), CString("//"));
    return text;
}
