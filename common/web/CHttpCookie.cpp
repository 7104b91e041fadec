#include "common/web/CHttpCookie.h"

#include "common/base/CByteArray.h"
#include "common/web/CTypeValueList.h"

#include <cstring>

namespace
{
// Cookie texts carry no coding and no quotes.
CTypeValueList CookieList()
{
    return CTypeValueList(CString("="), CString(";"), 0, false);
}

// Unlocks on every way out of a labelled operation.
class CHold
{
public:
    CHold(CCriticalSection& lock, const char* label) : m_lock(lock) { m_lock.Enter(label); }
    ~CHold() { m_lock.Leave(); }

private:
    CCriticalSection& m_lock;
};

// Code points below 0x20 would end the header line that carries the cookie.
CString LineSafe(const CString& text)
{
    if (text.IsPrintable())
        return text;
    CString out;
    for (int i = 0; i < text.Count(); ++i)
        if (text.GetAt(i).Value() >= 0x20)
            out += text.GetAt(i);
    return out;
}

// Not empty once LineSafe has dropped its control code points.
bool HasPrintable(const CString& text)
{
    for (int i = 0; i < text.Count(); ++i)
        if (text.GetAt(i).Value() >= 0x20)
            return true;
    return false;
}

void AppendAscii(CByteArray& out, const char* text)
{
    out.Append(reinterpret_cast<const unsigned char*>(text), unsigned(std::strlen(text)));
}

// The bytes of the cookie list's text: items joined and ended by ";", each value after "=", an
// empty value only with equalsForEmpty; a name that is empty once line-safe is no item.
class CCookieWriter
{
public:
    explicit CCookieWriter(CByteArray& out) : m_out(out) {}

    void Item(const CString& name, const CString& value, bool equalsForEmpty)
    {
        if (!HasPrintable(name))
            return;
        Separate();
        name.AppendUtf8To(m_out, true, false);
        Value(value, equalsForEmpty);
    }
    void Item(const char* name, const CString& value, bool equalsForEmpty)
    {
        Separate();
        AppendAscii(m_out, name);
        Value(value, equalsForEmpty);
    }
    void End()
    {
        if (m_any)
            m_out.Append(';', 1);
    }

private:
    void Separate()
    {
        if (m_any)
            m_out.Append(';', 1);
        m_any = true;
    }
    void Value(const CString& value, bool equalsForEmpty)
    {
        if (!equalsForEmpty && !HasPrintable(value))
            return;
        m_out.Append('=', 1);
        value.AppendUtf8To(m_out, true, false);
    }

    CByteArray& m_out;
    bool m_any = false;
};

void RemoveAt(CArray<CHttpCookie>& cookies, unsigned index)
{
    for (unsigned k = index; k + 1 < cookies.count; ++k)
        cookies.data[k] = cookies.data[k + 1];
    --cookies.count;
}
} // namespace

CHttpCookie::CHttpCookie() : secure(false), httpOnly(true), created(CurrentDateTime()) {}

CHttpCookie::CHttpCookie(int) : CHttpCookie() {}

bool CHttpCookie::Parse(const CUrl& url, const CString& text)
{
    this->url = url;
    secure = false;
    httpOnly = false;
    created = CurrentDateTime();
    // The first pair is the cookie and the rest its attributes, read apart: in one list a later
    // pair of the same name would replace the cookie's own, and a cookie named path would take
    // the path's value.
    static const CString separator(";");
    CTypeValueList pair = CookieList();
    int rest = text.Count();
    for (int from = 0; from <= text.Count() && pair.IsEmpty();)
    {
        int end = text.Find(separator, from);
        if (end < 0)
            end = text.Count();
        pair.Parse(text.Mid(from, end - from), false);
        from = end + 1;
        rest = from;
    }
    if (pair.IsEmpty())
        return false;
    name = pair.GetName(0u);
    value = pair.GetValue(0u);
    CTypeValueList list = CookieList();
    if (rest < text.Count())
        list.Parse(text.Mid(rest), false);
    for (unsigned i = 0; i < list.Count(); ++i)
    {
        const CString attribute = list.GetName(i).toLower();
        if (attribute == CString("domain"))
            domain = list.GetValue(i);
        else if (attribute == CString("path"))
            path = list.GetValue(i);
        else if (attribute == CString("expires"))
            expires = list.GetValue(i);
        else if (attribute == CString("secure"))
            secure = true;
        else if (attribute == CString("httponly"))
            httpOnly = true;
    }
    return name.IsNotEmpty();
}

CString CHttpCookie::toString(bool forRequest) const
{
    CTypeValueList list = CookieList();
    list.Add(LineSafe(name), LineSafe(value), false);
    if (!forRequest)
    {
        if (domain.IsNotEmpty())
            list.Add(CString("domain"), LineSafe(domain), false);
        list.Add(CString("path"), path.IsNotEmpty() ? LineSafe(path) : CString("/"), false);
        if (expires.IsNotEmpty())
            list.Add(CString("expires"), LineSafe(expires), false);
        if (secure)
            list.Add(CString("secure"), CString(), false);
        if (httpOnly)
            list.Add(CString("httpOnly"), CString(), false);
    }
    return list.toString(true, true, forRequest);
}

void CHttpCookie::AppendTo(CByteArray& out, bool forRequest) const
{
    CCookieWriter writer(out);
    writer.Item(name, value, forRequest);
    if (!forRequest)
    {
        if (domain.IsNotEmpty())
            writer.Item("domain", domain, false);
        static const CString root("/");
        writer.Item("path", path.IsNotEmpty() ? path : root, false);
        if (expires.IsNotEmpty())
            writer.Item("expires", expires, false);
        if (secure)
            writer.Item("secure", CString(), false);
        if (httpOnly)
            writer.Item("httpOnly", CString(), false);
    }
    writer.End();
}

void CHttpCookie::SetExpires(int hours)
{
    CDateTime at;
    at.SetEpochSeconds(CurrentDateTimeUtc().ToEpochSeconds() + static_cast<long long>(hours) * 3600, false);
    expires = at.toString(CString("DAY, dd-MMM-yyyy hh:mm:ss")) + CString(" GMT");
}

bool CHttpCookie::IsSameCookie(const CHttpCookie& other) const
{
    return name == other.name && domain == other.domain && path == other.path;
}

bool CHttpCookies::Holds(const CHttpCookie* cookie) const
{
    return cookies.data && cookie >= cookies.data && cookie < cookies.data + cookies.capacity;
}

CHttpCookies::CHttpCookies(const CHttpCookies& other)
{
    *this = other;
}

CHttpCookies& CHttpCookies::operator=(const CHttpCookies& other)
{
    if (this == &other)
        return *this;
    CHold own(lock, "operator=");
    CHold theirs(const_cast<CCriticalSection&>(other.lock), "operator=");
    cookies = other.cookies;
    return *this;
}

void CHttpCookies::ClearCookie(const CHttpCookie& cookie)
{
    CHold hold(lock, "ClearCookie");
    // A cookie of this very list is copied first, as removing moves it.
    if (Holds(&cookie))
    {
        const CHttpCookie copy(cookie);
        ClearCookie(copy);
        return;
    }
    for (unsigned i = 0; i < cookies.count;)
    {
        if (cookies.data[i].IsSameCookie(cookie))
            RemoveAt(cookies, i);
        else
            ++i;
    }
}

void CHttpCookies::AddCookie(const CHttpCookie& cookie)
{
    CHold hold(lock, "AddCookie");
    if (Holds(&cookie))
    {
        const CHttpCookie copy(cookie);
        AddCookie(copy);
        return;
    }
    ClearCookie(cookie);
    if (!cookie.IsIncomplete())
        cookies.Append(cookie, 1);
}

void CHttpCookies::AddCookie(const CUrl& url, const CString& text)
{
    CHttpCookie cookie;
    cookie.Parse(url, text);
    AddCookie(cookie);
}

void CHttpCookies::AddCookies(const CHttpCookies& other)
{
    for (unsigned i = 0; i < other.cookies.count; ++i)
        AddCookie(other.cookies.data[i]);
}

CHttpCookie* CHttpCookies::FindCookie(const CUrl& url, const CString& name)
{
    CHold hold(lock, "FindCookie");
    if (cookies.count == 0)
        return nullptr;
    const CString wantedName = name.toLower();
    const CString wantedHost = url.host.toLower();
    for (unsigned i = 0; i < cookies.count; ++i)
        if (cookies.data[i].name.toLower() == wantedName && cookies.data[i].url.host.toLower() == wantedHost)
            return &cookies.data[i];
    return nullptr;
}

CArray<CHttpCookie> CHttpCookies::FindCookies(const CUrl& url, const CString& name)
{
    CHold hold(lock, "FindCookies");
    CArray<CHttpCookie> found;
    const CString wantedName = name.toLower();
    const CString wantedHost = url.host.toLower();
    for (unsigned i = 0; i < cookies.count; ++i)
        if (cookies.data[i].name.toLower() == wantedName && cookies.data[i].url.host.toLower() == wantedHost)
            found.Append(cookies.data[i], 1);
    return found;
}

CString CHttpCookies::toRequestString()
{
    if (cookies.count == 0)
        return CString();
    CHold hold(lock, "toRequestString");
    CString text("Cookie:");
    for (unsigned i = 0; i < cookies.count; ++i)
    {
        text += CString(" ");
        text += cookies.data[i].toString(true);
    }
    text += CString("\r\n");
    return text;
}

CString CHttpCookies::toResponseString()
{
    CHold hold(lock, "toResponseString");
    CString text;
    for (unsigned i = 0; i < cookies.count; ++i)
    {
        text += CString("Set-Cookie: ");
        text += cookies.data[i].toString(false);
        text += CString("\r\n");
    }
    return text;
}

void CHttpCookies::AppendRequestLine(CByteArray& out)
{
    if (cookies.count == 0)
        return;
    CHold hold(lock, "toRequestString");
    AppendAscii(out, "Cookie:");
    for (unsigned i = 0; i < cookies.count; ++i)
    {
        out.Append(' ', 1);
        cookies.data[i].AppendTo(out, true);
    }
    AppendAscii(out, "\r\n");
}

void CHttpCookies::AppendResponseLines(CByteArray& out)
{
    CHold hold(lock, "toResponseString");
    for (unsigned i = 0; i < cookies.count; ++i)
    {
        AppendAscii(out, "Set-Cookie: ");
        cookies.data[i].AppendTo(out, false);
        AppendAscii(out, "\r\n");
    }
}

CString CHttpCookies::toString()
{
    CHold hold(lock, "toString");
    CString text;
    for (unsigned i = 0; i < cookies.count; ++i)
    {
        text += cookies.data[i].toString(false);
        text += CString("\r\n");
    }
    return text;
}

CStringArray CHttpCookies::ClearOlderThan(int minutes)
{
    CHold hold(lock, "ClearOlderThan");
    CStringArray sessions;
    const long long now = CurrentDateTime().ToEpochSeconds();
    const long long limit = static_cast<long long>(minutes) * 60;
    for (unsigned i = 0; i < cookies.count;)
    {
        const CHttpCookie& cookie = cookies.data[i];
        if (now - cookie.created.ToEpochSeconds() > limit)
        {
            const CString name = cookie.name.toLower();
            if (name == CString("session") || name == CString("set-session"))
                sessions.Append(cookie.value, 1);
            RemoveAt(cookies, i);
        }
        else
            ++i;
    }
    return sessions;
}

void CHttpCookies::SetFromHeaders(const CUrl& url, CAvlThreadSafeTree<CString, CString>& headers)
{
    CHold hold(lock, "SetFromHeaders");
    CArray<CString> names;
    CArray<CString> values;
    headers.GetKeys(names);
    for (unsigned i = 0; i < names.count; ++i)
    {
        const CString* value = headers.Find(names.data[i]);
        values.Append(value ? *value : CString(), 1);
    }
    for (unsigned i = 0; i < names.count; ++i)
    {
        if (names.data[i] == CString("cookie"))
        {
            const CStringArray pieces = values.data[i].Split(CString(";"), false);
            for (unsigned k = 0; k < pieces.count; ++k)
                AddCookie(url, pieces.data[k]);
        }
        else if (names.data[i] == CString("set-cookie"))
            AddCookie(url, values.data[i]);
    }
    for (const char* name : {"cookie", "set-cookie"})
    {
        const CString key(name);
        while (headers.Find(key) && headers.Find(key)->IsNotEmpty())
            headers[key] = CString();
        headers[key];
    }
}
