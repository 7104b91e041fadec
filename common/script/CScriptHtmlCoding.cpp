// The page built-ins of URL and percent coding, HTTP requests to other servers and the
// nationality selection list. Built into lw_web (they use the HTTP client).
#include "common/script/CScriptHtml.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/database/Nationality.h"
#include "common/web/CHttpClient.h"
#include "common/web/CUrl.h"

namespace
{
// The URL as it may go into the log: a query can carry keys and personal data.
CString WithoutQuery(const CString& url)
{
    const int query = url.Find('?');
    return query < 0 ? url : url.Left(query);
}

// A GET, or a POST of body, to the URL; false with nothing in response when it failed.
bool Fetch(const CString& address, bool post, const CByteArray& body, CByteArray& response)
{
    const char* method = post ? "httpPost" : "httpGet";
    LogGlobalLine(CString(method) + CString(": ") + WithoutQuery(address));
    CHttpClient client;
    bool ok = false;
    if (client.Open(CUrl(address), nullptr, 240, 0, false, 100, true, 5))
        ok = post ? client.HttpPost(body, response) : client.HttpGet(response);
    client.Close();
    if (ok)
        LogGlobalLine(CString("Received % bytes from httpClient").Arg(CString::fromUInt(response.count)));
    else
    {
        LogGlobalLine(CString(method) + CString(" failed"));
        response.count = 0;
    }
    return ok;
}
} // namespace

// ---- Text coding ----

void CScriptHtml::BuiltinUrlEncode(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("urlEncode(string); URL-encode given string (RFC 3986; Unreserved characters with space)"));
        return;
    }
    out.WriteBytes(call.GetParam(0).toString().UrlEncode(true));
    handled = true;
}

void CScriptHtml::BuiltinUrlDecode(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$decodedString = urlDecode(encodedString); URL-decode given string"));
        return;
    }
    out.Write(call.GetParam(0).toString().UrlDecode());
    handled = true;
}

void CScriptHtml::BuiltinPercentEncode(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("percentEncode(string); Percent-encode string"));
        return;
    }
    out.WriteBytes(call.GetParam(0).toString().PercentEncode(false));
    handled = true;
}

void CScriptHtml::BuiltinPercentDecode(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$string = percentDecode(encodedString); Percent-decode string"));
        return;
    }
    out.Write(call.GetParam(0).toString().PercentDecode());
    handled = true;
}

// ---- HTTP ----

void CScriptHtml::BuiltinHttpGet(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$respose = httpGet(url); Send HTTP-GET to given url."));
        return;
    }
    CByteArray response;
    if (Fetch(call.GetParam(0).toString(), false, CByteArray(), response))
        out.WriteBytes(response);
    handled = true;
}

void CScriptHtml::BuiltinHttpPost(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$respose = httpPost(url,data); POST data to given url."));
        return;
    }
    // The body is the third argument; the second is not read.
    CByteArray response;
    if (Fetch(call.GetParam(0).toString(), true, call.GetParam(2).toByteArray(), response))
        out.WriteBytes(response);
    handled = true;
}

// ---- Nationalities ----

void CScriptHtml::BuiltinSelectNationality(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Generate options-list of built-in nationalities. "
                              "selectNationality(name,defNationality,class,data-thumbnail);"));
        return;
    }
    const unsigned arguments = call.GetParamCount();
    out.Write(CString("<select name='"));
    out.WriteBytes(call.GetParam(0).toByteArray());
    out.Write(CString("' "));
    if (arguments > 2)
    {
        out.Write(CString("class='"));
        out.WriteBytes(call.GetParam(2).toByteArray());
        out.Write(CString("' "));
    }
    out.Write(CString(">"));
    CString selected = call.GetParam(1).toString();
    if (selected.IsEmpty())
        selected = GetDefaultNationality();
    const CString thumbnail = arguments > 3 ? call.GetParam(3).toString() : CString();
    CStringArray codes = GetNationalityCodes();
    codes.Sort();
    for (unsigned k = 0; k < codes.count; ++k)
    {
        const CString& code = codes.data[k];
        // Joined piece by piece: a "%" in a page's text must not take a later piece's place.
        CString line("<option ");
        if (arguments > 3)
            line += thumbnail + CString("='/nationality/") + code + CString(".png'");
        line += CString(" value='") + code + CString("' ");
        if (code == selected)
            line += CString("selected");
        line += CString(">") + code + CString("</option>");
        out.WriteLine(line);
    }
    out.WriteLine(CString("</select>"));
    handled = true;
}
