// A received HTTP message of any bytes: HttpReceive must fail or succeed cleanly within its
// limits, and the URL, name/value and multipart readers must take the same bytes without fault.

#include "tests/fuzz/FuzzTarget.h"

#include "common/web/CMimeElement.h"
#include "common/web/CTypeValueList.h"
#include "common/web/CUrl.h"
#include "tests/web/MemoryHttp.h"

#include <string>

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
    url.GetRequestTarget();
    url.toString(true);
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
