#pragma once
// Cookies of HTTP messages: one cookie with its attributes, and a locked list of cookies as a
// connection keeps them for sending and as received. The list owns its cookies by value.
// Labelled operations of the list hold its recursive lock; GetCount, RemoveAll and the index
// operator take none.

#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/web/CUrl.h"

class CHttpCookie
{
public:
    CHttpCookie();
    // The fill value of cookie arrays; the same as the default.
    explicit CHttpCookie(int);
    CHttpCookie(const CHttpCookie& other) = default;
    CHttpCookie& operator=(const CHttpCookie& other) = default;

    // Reads one cookie text ("name=value; Path=/; HttpOnly"); true when a name was read.
    bool Parse(const CUrl& url, const CString& text);
    // The request form "a=1;" or the response form "a=1;path=/;httpOnly;".
    CString toString(bool forRequest) const;
    // expires = now (UTC) plus the hours, as "Mon, 14-Dec-2026 23:15:00 GMT".
    void SetExpires(int hours);
    // Name, domain and path equal, exactly.
    bool IsSameCookie(const CHttpCookie& other) const;
    bool IsIncomplete() const { return name.IsEmpty() || value.IsEmpty(); }
    // The UTF-8 bytes of toString appended to out.
    void AppendTo(CByteArray& out, bool forRequest) const;

    CUrl url;
    CString name;
    CString value;
    CString domain;
    CString path;
    CString expires;
    bool secure;
    bool httpOnly;
    CDateTime created;
};

class CHttpCookies
{
public:
    CHttpCookies() = default;
    CHttpCookies(const CHttpCookies& other);
    CHttpCookies& operator=(const CHttpCookies& other);

    void Enter() { lock.Enter("Enter"); }
    void Leave() { lock.Leave(); }
    unsigned GetCount() const { return cookies.count; }
    // Count 0; the storage stays.
    void RemoveAll() { cookies.count = 0; }
    // Grows the list with default cookies up to i.
    CHttpCookie& operator[](unsigned i) { return cookies.ElementAt(i); }

    // Removes every cookie of the same name, domain and path.
    void ClearCookie(const CHttpCookie& cookie);
    // Replaces a cookie of the same name, domain and path, moving it to the end; a cookie
    // without name or value only removes.
    void AddCookie(const CHttpCookie& cookie);
    void AddCookie(const CUrl& url, const CString& text);
    void AddCookies(const CHttpCookies& other);
    // Name and the URL's host compared ignoring case. Valid until the list changes.
    CHttpCookie* FindCookie(const CUrl& url, const CString& name);
    CArray<CHttpCookie> FindCookies(const CUrl& url, const CString& name);
    // "Cookie: a=1; b=2;" and CR LF; "" for an empty list.
    CString toRequestString();
    // One "Set-Cookie: " line per cookie, each with CR LF.
    CString toResponseString();
    // The UTF-8 bytes of toRequestString and toResponseString appended to out.
    void AppendRequestLine(CByteArray& out);
    void AppendResponseLines(CByteArray& out);
    CString toString();
    // Drops cookies created more than the minutes ago; returns the values of the dropped ones
    // named "session" or "set-session".
    CStringArray ClearOlderThan(int minutes);
    // Adds the cookies of the "cookie" and "set-cookie" entries and empties those entries.
    void SetFromHeaders(const CUrl& url, CAvlThreadSafeTree<CString, CString>& headers);

private:
    bool Holds(const CHttpCookie* cookie) const;

    CCriticalSection lock;
    CArray<CHttpCookie> cookies;
};
