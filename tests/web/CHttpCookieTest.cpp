#include "common/web/CHttpCookie.h"

#include "tests/base/TestBytes.h"
#include "tests/web/MemoryHttp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

CHttpCookie Made(const char* name, const char* value, const char* path = "", const char* host = "h")
{
    CHttpCookie cookie;
    cookie.url.Parse(CString(host));
    cookie.name = CString(name);
    cookie.value = CString(value);
    cookie.path = CString(path);
    return cookie;
}
} // namespace

TEST(CHttpCookieTest, ParsesAttributes)
{
    CHttpCookie cookie;
    ASSERT_TRUE(cookie.Parse(
        CUrl(CString("example")),
        CString("id=7; Path=/app; HttpOnly; Secure; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=60")));
    EXPECT_EQ(Str(cookie.name), "id");
    EXPECT_EQ(Str(cookie.value), "7");
    EXPECT_EQ(Str(cookie.path), "/app");
    EXPECT_EQ(Str(cookie.expires), "Wed, 21 Oct 2026 07:28:00 GMT");
    EXPECT_TRUE(cookie.secure);
    EXPECT_TRUE(cookie.httpOnly);
    EXPECT_EQ(Str(cookie.url.host), "example");

    CHttpCookie blank;
    EXPECT_FALSE(blank.Parse(CUrl(), CString("")));
    EXPECT_FALSE(blank.Parse(CUrl(), CString("  ;  ")));
}

// The cookie's own pair comes first; a cookie named as an attribute keeps its value, as curl's
// cookie engine reads the same texts.
TEST(CHttpCookieTest, CookieNamedAsAnAttributeReadsBackAsCurlReadsIt)
{
    std::vector<CHttpCookie> written = {Made("path", "."),       Made("Path", "a", "/p"), Made("domain", "x"),
                                        Made("expires", "7"),    Made("httponly", "1"),   Made("secure", "1"),
                                        Made("max-age", "5", "/m"), Made("a", "1", "/x")};
    written[2].domain = CString("127.0.0.1");
    written[3].expires = CString("Wed, 21 Oct 2037 07:28:00 GMT");
    written[5].secure = true;
    std::vector<std::string> texts;
    for (const CHttpCookie& cookie : written)
        texts.push_back(Str(cookie.toString(false)));
    EXPECT_EQ(texts[0], "path=.;path=/;httpOnly;");
    for (const char* raw : {"max-age=5; Max-Age=60; path=/", "max-age=5;max-age=60;path=/", "path=/a; path=/b",
                            " ; id=3;Path=/q"})
        texts.push_back(raw);

    const std::string input = "/tmp/curlcookies" + std::to_string(getpid());
    {
        std::ofstream out(input);
        for (const std::string& text : texts)
            out << text << "\n";
    }
    const std::string curl = CommandOutput("/usr/bin/python3 " + kData + "/curl_cookies.py < " + input + " 2>&1");
    std::remove(input.c_str());
    std::vector<std::string> readings;
    size_t from = 0;
    for (size_t end = curl.find('\n'); end != std::string::npos; from = end + 1, end = curl.find('\n', from))
        readings.push_back(curl.substr(from, end - from));
    ASSERT_EQ(readings.size(), texts.size()) << curl;

    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i]);
        CHttpCookie back;
        ASSERT_TRUE(back.Parse(CUrl(CString("127.0.0.1")), CString(texts[i].c_str())));
        const std::string path = back.path.IsEmpty() ? "/" : Str(back.path);
        EXPECT_EQ(Str(back.name) + "\t" + Str(back.value) + "\t" + path, readings[i]);
        if (i < written.size())
        {
            const CHttpCookie& cookie = written[i];
            EXPECT_EQ(Str(back.name), Str(cookie.name));
            EXPECT_EQ(Str(back.value), Str(cookie.value));
            EXPECT_EQ(Str(back.domain), Str(cookie.domain));
            EXPECT_EQ(path, cookie.path.IsEmpty() ? "/" : Str(cookie.path));
            EXPECT_EQ(Str(back.expires), Str(cookie.expires));
            EXPECT_EQ(back.secure, cookie.secure);
            EXPECT_EQ(back.httpOnly, cookie.httpOnly);
        }
    }
}

TEST(CHttpCookieTest, WritesBothForms)
{
    struct Case
    {
        CHttpCookie cookie;
        const char* response;
        const char* request;
    } cases[] = {
        {Made("a", "1"), "a=1;path=/;httpOnly;", "a=1;"},
        {Made("a", "1", "/x"), "a=1;path=/x;httpOnly;", "a=1;"},
    };
    for (Case& c : cases)
    {
        EXPECT_EQ(Str(c.cookie.toString(false)), c.response);
        EXPECT_EQ(Str(c.cookie.toString(true)), c.request);
    }
    CHttpCookie full = Made("s", "v", "/p");
    full.domain = CString("example.org");
    full.expires = CString("Mon, 14-Dec-2026 23:15:00 GMT");
    full.secure = true;
    full.httpOnly = false;
    EXPECT_EQ(Str(full.toString(false)),
              "s=v;domain=example.org;path=/p;expires=Mon, 14-Dec-2026 23:15:00 GMT;secure;");
}

TEST(CHttpCookieTest, ListTexts)
{
    CHttpCookies cookies;
    EXPECT_EQ(Str(cookies.toRequestString()), "");
    EXPECT_EQ(Str(cookies.toResponseString()), "");
    cookies.AddCookie(Made("a", "1"));
    EXPECT_EQ(Str(cookies.toRequestString()), "Cookie: a=1;\r\n");
    cookies.AddCookie(Made("b", "2"));
    EXPECT_EQ(Str(cookies.toRequestString()), "Cookie: a=1; b=2;\r\n");
    EXPECT_EQ(Str(cookies.toResponseString()),
              "Set-Cookie: a=1;path=/;httpOnly;\r\nSet-Cookie: b=2;path=/;httpOnly;\r\n");
    EXPECT_EQ(Str(cookies.toString()), "a=1;path=/;httpOnly;\r\nb=2;path=/;httpOnly;\r\n");
}

TEST(CHttpCookieTest, AddReplacesAndRemoves)
{
    CHttpCookies cookies;
    cookies.AddCookie(Made("a", "1"));
    cookies.AddCookie(Made("b", "2"));
    cookies.AddCookie(Made("a", "3"));
    ASSERT_EQ(cookies.GetCount(), 2u);
    EXPECT_EQ(Str(cookies[0].name), "b");
    EXPECT_EQ(Str(cookies[1].value), "3");
    cookies.AddCookie(Made("a", "1", "/other"));
    EXPECT_EQ(cookies.GetCount(), 3u);
    cookies.AddCookie(Made("b", ""));
    EXPECT_EQ(cookies.GetCount(), 2u);
    EXPECT_EQ(cookies.FindCookie(CUrl(CString("h")), CString("b")), nullptr);
}

TEST(CHttpCookieTest, FindsByNameAndHostIgnoringCase)
{
    CHttpCookies cookies;
    cookies.AddCookie(Made("ccsessionid", "s1", "", "Example.ORG"));
    cookies.AddCookie(Made("other", "o", "", "example.org"));
    CHttpCookie* found = cookies.FindCookie(CUrl(CString("example.org")), CString("CCSessionId"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Str(found->value), "s1");
    EXPECT_EQ(cookies.FindCookie(CUrl(CString("example.com")), CString("CCSessionId")), nullptr);
    EXPECT_EQ(cookies.FindCookies(CUrl(CString("EXAMPLE.org")), CString("OTHER")).count, 1u);
    // Clearing through the found pointer removes exactly the matching cookie.
    cookies.ClearCookie(*found);
    ASSERT_EQ(cookies.GetCount(), 1u);
    EXPECT_EQ(Str(cookies[0].name), "other");
}

TEST(CHttpCookieTest, ClearsOldCookies)
{
    // Clear of the five-minute line on both sides, so that the clock moving on while the
    // test runs cannot change the outcome.
    CHttpCookies cookies;
    CHttpCookie young = Made("keep", "1");
    young.created = CurrentDateTime().AddSeconds(-290);
    CHttpCookie old = Made("Session", "sid");
    old.created = CurrentDateTime().AddSeconds(-310);
    CHttpCookie oldOther = Made("x", "2");
    oldOther.created = CurrentDateTime().AddSeconds(-400);
    cookies.AddCookie(young);
    cookies.AddCookie(old);
    cookies.AddCookie(oldOther);
    const CStringArray dropped = cookies.ClearOlderThan(5);
    ASSERT_EQ(dropped.count, 1u);
    EXPECT_EQ(Str(dropped[0]), "sid");
    ASSERT_EQ(cookies.GetCount(), 1u);
    EXPECT_EQ(Str(cookies[0].name), "keep");
}

TEST(CHttpCookieTest, SetsExpiryInUtc)
{
    // The same instant as coreutils writes it, read before and after so that a minute
    // turning over in between cannot fail the test.
    auto utcInTwoHours = []
    {
        std::string text;
        if (FILE* pipe = popen("TZ=UTC date -d '+2 hours' '+%a, %d-%b-%Y %H:%M'", "r"))
        {
            char line[64] = {};
            if (fgets(line, sizeof line, pipe))
                text = std::string(line).substr(0, 22);
            pclose(pipe);
        }
        return text;
    };
    const std::string before = utcInTwoHours();
    CHttpCookie cookie;
    cookie.SetExpires(2);
    const std::string after = utcInTwoHours();
    const std::string text = Str(cookie.expires);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} "
                                          "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT")))
        << text;
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(text.substr(0, 22) == before || text.substr(0, 22) == after) << text << " / " << before;
}

TEST(CHttpCookieTest, SetsFromHeaders)
{
    CHttpCookies cookies;
    CAvlThreadSafeTree<CString, CString> headers;
    headers[CString("cookie")] = CString("a=1; b=2");
    headers[CString("set-cookie")] = CString("c=3; Path=/x");
    headers[CString("host")] = CString("h");
    cookies.SetFromHeaders(CUrl(CString("h")), headers);
    ASSERT_EQ(cookies.GetCount(), 3u);
    EXPECT_EQ(Str(cookies[2].path), "/x");
    EXPECT_EQ(Str(headers[CString("cookie")]), "");
    EXPECT_EQ(Str(headers[CString("set-cookie")]), "");
    EXPECT_EQ(headers.GetCount(), 3u);
}

TEST(CHttpCookieTest, CopiesTheList)
{
    CHttpCookies cookies;
    cookies.AddCookie(Made("a", "1"));
    CHttpCookies copy;
    copy = cookies;
    CHttpCookies added;
    added.AddCookies(cookies);
    EXPECT_EQ(copy.GetCount(), 1u);
    EXPECT_EQ(added.GetCount(), 1u);
    EXPECT_EQ(Str(copy[0].name), "a");
    EXPECT_EQ(copy[3].httpOnly, true);
    EXPECT_EQ(copy.GetCount(), 4u);
}

TEST(CHttpCookieTest, ValuesCannotBreakTheHeaderLine)
{
    CHttpCookies cookies;
    cookies.AddCookie(Made("a", "1\r\nX-Evil: 1"));
    EXPECT_EQ(Str(cookies.toResponseString()), "Set-Cookie: a=1X-Evil: 1;path=/;httpOnly;\r\n");
}

TEST(CHttpCookieTest, AppendsTheBytesOfItsTexts)
{
    std::vector<CHttpCookie> cases = {Made("a", "1"), Made("a", ""), Made("", "1"), Made("s", "v", "/p")};
    CHttpCookie controls = Made("", "", "");
    controls.name = Codes({'n', 0x01, 0xE9});
    controls.value = Codes({'\t', 'v', 0x20AC});
    controls.domain = Codes({0x02});
    controls.path = Codes({0x03, '\t'});
    controls.expires = CString("Mon, 14-Dec-2026 23:15:00 GMT");
    controls.secure = true;
    cases.push_back(controls);
    CHttpCookie onlyControls = Made("", "");
    onlyControls.name = Codes({0x04});
    onlyControls.value = Codes({0x05});
    onlyControls.httpOnly = false;
    cases.push_back(onlyControls);
    CHttpCookies list;
    for (const CHttpCookie& cookie : cases)
    {
        for (bool forRequest : {false, true})
        {
            CByteArray bytes(">", 1);
            cookie.AppendTo(bytes, forRequest);
            EXPECT_EQ(Str(bytes), ">" + Str(cookie.toString(forRequest).toByteArray(0)));
        }
        list[list.GetCount()] = cookie;
    }
    CByteArray request;
    list.AppendRequestLine(request);
    EXPECT_EQ(Str(request), Str(list.toRequestString().toByteArray(0)));
    CByteArray response;
    list.AppendResponseLines(response);
    EXPECT_EQ(Str(response), Str(list.toResponseString().toByteArray(0)));
    CHttpCookies none;
    CByteArray nothing;
    none.AppendRequestLine(nothing);
    none.AppendResponseLines(nothing);
    EXPECT_EQ(nothing.count, 0u);
}
