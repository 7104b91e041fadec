// A received HTTP message of any bytes: HttpReceive must fail or succeed cleanly within its
// limits, and the URL, name/value and multipart readers must take the same bytes without fault;
// a URL read from them writes a text that reads back to the same URL.

#include "tests/fuzz/FuzzTarget.h"

#include "common/web/CMimeElement.h"
#include "common/web/CTypeValueList.h"
#include "common/web/CUrl.h"
#include "tests/web/MemoryHttp.h"

#include <string>

namespace
{
CString WithoutEmptySegments(const CString& path)
{
    CString out = path;
    while (out.Contains(CString("//")))
        out = out.Replace(CString("//"), CString("/"));
    return out;
}

bool SameUrl(const CUrl& a, const CUrl& b)
{
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port &&
           WithoutEmptySegments(a.path) == WithoutEmptySegments(b.path) && a.file == b.file &&
           a.query.toString(false, true, true) == b.query.toString(false, true, true) && a.fragment == b.fragment;
}
} // namespace

LW_FUZZ_TARGET(HttpMessage, data, size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (bool serverSide : {true, false})
    {
        CMemoryHttp http(serverSide, input);
        CByteArray body;
        const bool ok = http.HttpReceive(body);
        if (!ok && http.GetRefusalStatus() != 0 && http.GetRefusalStatus() != 400 && http.GetRefusalStatus() != 413 &&
            http.GetRefusalStatus() != 414)
            __builtin_trap();
        if (body.count > size)
            __builtin_trap();
        http.HttpTransmit(CString("HTTP/1.1 200 OK"), false, body);
    }
    const CByteArray bytes(data, unsigned(size));
    const CString text(bytes);
    CUrl url(text);
    if (text.IsNotEmpty())
    {
        // The written URL reads back to the same URL, and the request target to its path,
        // file and query; only empty directory segments are left out.
        const CString written = url.toString(true);
        CUrl again(written);
        if (!(again.toString(true) == written) || !SameUrl(url, again))
            __builtin_trap();
        CUrl target(url.GetRequestTarget());
        if (target.host.IsNotEmpty() || target.port != 0 || target.scheme.IsNotEmpty() ||
            target.fragment.IsNotEmpty())
            __builtin_trap();
        target.host = url.host;
        target.port = url.port;
        target.scheme = url.scheme;
        target.fragment = url.fragment;
        if (!SameUrl(url, target))
            __builtin_trap();
    }
    CTypeValueList form(CString("="), CString("&"), 2, false);
    form.Parse(text, true);
    form.toString(false, true, true);
    CArray<CMimeElement> parts;
    CMimeElement::ParseMultipart(parts, bytes, CString("b"));
    for (unsigned i = 0; i < parts.count; ++i)
    {
        if (parts.data[i].body.count > size)
            __builtin_trap();
        parts.data[i].ToString();
    }
}
