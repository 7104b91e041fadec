#include "common/web/CUrl.h"

#include "common/base/CByteArray.h"
#include "common/base/CStringArray.h"

namespace
{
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

    const CStringArray schemeParts = text.Split(CString("://"), false);
    if (schemeParts.count == 2)
    {
        scheme = schemeParts[0];
        remainder = schemeParts[1];
    }
    else
        remainder = schemeParts[0];

    const CStringArray fragmentParts = remainder.Split(CString("#"), false);
    if (fragmentParts.count == 2)
    {
        fragment = fragmentParts[1].UrlDecode();
        remainder = fragmentParts[0];
    }

    const CStringArray queryParts = remainder.Split(CString("?"), false);
    if (queryParts.count == 2)
    {
        query.Parse(queryParts[1], false);
        remainder = queryParts[0];
    }

    path = CString("/");
    const CStringArray segments = remainder.Split(CString("/"), false);
    const unsigned n = segments.count;
    for (unsigned i = 1; i + 1 < n; ++i)
    {
        path += segments[i].UrlDecode();
        path += CString("/");
    }
    if (n > 1 && segments[n - 1].IsNotEmpty())
        file = segments[n - 1].UrlDecode();

    const CStringArray authority = segments[0].Split(CString(":"), false);
    host = authority[0].UrlDecode();
    if (authority.count == 2)
        port = int(authority[1].toInt64());
    return true;
}

CString CUrl::EncodedDirectories() const
{
    CString text;
    const CStringArray segments = path.Split(CString("/"), false);
    for (unsigned i = 0; i < segments.count; ++i)
    {
        if (segments[i].IsEmpty())
            continue;
        text += UrlEncoded(segments[i]);
        text += CString("/");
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
