#include "common/web/CUrl.h"

#include "tests/base/TestBytes.h"
#include "tests/web/MemoryHttp.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CUrlTest, ParsesParts)
{
    struct Case
    {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
        const char* file;
        const char* fragment;
        const char* target;
    } cases[] = {
        {"10.0.0.5:8080/web/live.script", "", "10.0.0.5", 8080, "/web/", "live.script", "", "/web/live.script"},
        {"ws://10.0.0.5:8080/web/websocket.script", "ws", "10.0.0.5", 8080, "/web/", "websocket.script", "",
         "/web/websocket.script"},
        {"http://h/a/b/", "http", "h", 0, "/a/b/", "", "", "/a/b/"},
        {"http://h", "http", "h", 0, "/", "", "", "/"},
        {"a://b://c", "", "a", 0, "/", "", "", "/"},
        {"h:80x/f", "", "h", 0, "/", "f", "", "/f"},
        {"h:/f", "", "h", 0, "/", "f", "", "/f"},
        {"h:1:2/f", "", "h", 0, "/", "f", "", "/f"},
        {"h/a#x#y", "", "h", 0, "/", "a#x#y", "", "/a%23x%23y"},
        {"h/a?x?y", "", "h", 0, "/", "a?x?y", "", "/a%3Fx%3Fy"},
        {"h/a//b/c", "", "h", 0, "/a//b/", "c", "", "/a/b/c"},
        {"h+x/d+e/f+g#fr+ag", "", "h x", 0, "/d e/", "f g", "fr ag", "/d+e/f+g"},
        {"/web/websocket.script", "", "", 0, "/web/", "websocket.script", "", "/web/websocket.script"},
        {"h/%2541", "", "h", 0, "/", "%41", "", "/%2541"},
        {"[::1]:8080/x", "", "[", 0, "/", "x", "", "/x"},
    };
    for (const auto& c : cases)
    {
        const CUrl url{CString(c.text)};
        EXPECT_EQ(Str(url.scheme), c.scheme) << c.text;
        EXPECT_EQ(Str(url.host), c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(Str(url.path), c.path) << c.text;
        EXPECT_EQ(Str(url.file), c.file) << c.text;
        EXPECT_EQ(Str(url.fragment), c.fragment) << c.text;
        EXPECT_EQ(Str(url.GetRequestTarget()), c.target) << c.text;
    }
}

TEST(CUrlTest, WritesTextForms)
{
    struct Case
    {
        const char* text;
        const char* plain;
        const char* full;
    } cases[] = {
        {"ws://10.0.0.5:8080/web/websocket.script", "ws://10.0.0.5:8080/web/websocket.script",
         "ws://10.0.0.5:8080/web/websocket.script"},
        {"http://h/a b/f?x=1 2&y#top here", "http://h/a+b/f", "http://h/a+b/f?x=1%202&y=#top+here"},
        {"http:///a/f", "http:///a/f", "http:///a/f"},
        {"h/a?q=a+b", "h/a", "h/a?q=a%2Bb"},
    };
    for (const auto& c : cases)
    {
        const CUrl url{CString(c.text)};
        EXPECT_EQ(Str(url.toString(false)), c.plain) << c.text;
        EXPECT_EQ(Str(url.toString(true)), c.full) << c.text;
    }
}

TEST(CUrlTest, QueryPairs)
{
    CUrl url{CString("h/p?a=1&a=2&flag&v=x+y")};
    EXPECT_EQ(url.query.Count(), 3u);
    EXPECT_EQ(Str(url.query.GetValue(CString("a"))), "2");
    EXPECT_EQ(Str(url.query.GetValue(CString("v"))), "x+y");
    EXPECT_EQ(Str(url.GetRequestTarget()), "/p?a=2&flag=&v=x%2By");
    url.Parse(CString("h/q"));
    EXPECT_EQ(url.query.Count(), 0u);
}

TEST(CUrlTest, EmptyTexts)
{
    const CUrl empty{CString()};
    EXPECT_EQ(Str(empty.path), "");
    const CUrl fromPointer("");
    EXPECT_EQ(Str(fromPointer.path), "/");
    CUrl parsed;
    parsed.Parse(CString());
    EXPECT_EQ(Str(parsed.path), "/");
    EXPECT_EQ(Str(parsed.GetRequestTarget()), "/");
}

TEST(CUrlTest, CopiesEveryPart)
{
    const CUrl url{CString("ws://h:9/a/b?x=1#f")};
    CUrl copy(url);
    CUrl assigned;
    assigned = url;
    for (const CUrl* u : {&copy, &assigned})
        EXPECT_EQ(Str(u->toString(true)), "ws://h:9/a/b?x=1#f");
}

namespace
{
// Every part of the URL, the directory path without its empty segments, which the
// written forms leave out.
std::string Parts(const CUrl& url)
{
    std::string path = Str(url.path);
    for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//"))
        path.erase(at, 1);
    return Str(url.scheme) + "|" + Str(url.host) + "|" + std::to_string(url.port) + "|" + path + "|" +
           Str(url.file) + "|" + Str(url.query.toString(false, true, true)) + "|" + Str(url.fragment);
}
} // namespace

// Inputs found by fuzzing the round trip, and their kin: the written URL reads back to the
// URL it was written from, and the request target to its path, file and query.
TEST(CUrlTest, WrittenFormsReadBackToTheSameUrl)
{
    struct Case
    {
        const char* text;
        const char* full;
        const char* target;
    } cases[] = {
        {"http://h/d+e.html", "http://h/d+e.html", "/d+e.html"},
        {"http://h/d%2Be.html", "http://h/d%2Be.html", "/d%2Be.html"},
        {"h/a%3Fb", "h/a%3Fb", "/a%3Fb"},
        {"h/a%23b/c", "h/a%23b/c", "/a%23b/c"},
        {"a:///d/f", "a:///d/f", "/d/f"},
        {"h/a%2Fb", "h/a%2Fb", "/a%2Fb"},
        {"h/%25zz/%", "h/%25zz/", "/%25zz/"},
        {"h%3A1%2Fx%3Fy%23z:8/f", "h%3A1%2Fx%3Fy%23z:8/f", "/f"},
        {"h/f#a%23b+c%2B:%2F/d", "h/f#a%23b+c%2B%3A//d", "/f"},
        // A "/" decoded inside a directory segment ends one more segment.
        {"h/a:%2F/b", "h/a:/b", "/a:/b"},
        {"h/f?x=%3F%23&y=a:%2F%2Fb", "h/f?x=%3F%23&y=a%3A%2F%2Fb", "/f?x=%3F%23&y=a%3A%2F%2Fb"},
        {"x:/://h/f", "x:/://h/f", "/f"},
        {"h//a//b", "h/a/b", "/a/b"},
        {"h/\xc3\xa4 b/%C3%A4", "h/%C3%A4+b/%C3%A4", "/%C3%A4+b/%C3%A4"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const CUrl url{CString(c.text)};
        const CString full = url.toString(true);
        EXPECT_EQ(Str(full), c.full);
        EXPECT_EQ(Str(url.GetRequestTarget()), c.target);
        const CUrl again{full};
        EXPECT_EQ(Parts(again), Parts(url));
        EXPECT_EQ(Str(again.toString(true)), c.full);
        // The request target as a server reads it: no host, the same path, file and query.
        CUrl target{url.GetRequestTarget()};
        EXPECT_EQ(Str(target.host), "");
        target.scheme = url.scheme;
        target.host = url.host;
        target.port = url.port;
        target.fragment = url.fragment;
        EXPECT_EQ(Parts(target), Parts(url));
    }
}

// A query read from bytes that hold an encoded surrogate or a code point past U+10FFFF: the URL
// written from it reads back to the same query pairs. The base's UTF-8 reader takes neither as
// a character, as the URL's reader of escaped bytes does not, and the URL keeps none that a
// more lenient reader let into its text.
TEST(CUrlTest, QueryWithASurrogateOrACodePointPastU10FFFFReadsBackToTheSamePairs)
{
    const char* const texts[] = {
        "h/f?a=\xED\xA9\xA9&b=1",         // a lone surrogate
        "h/f?a=\xED\xA0\x80\xED\xB0\x80", // a surrogate pair written one by one
        "h/f?\xED\xBF\xBF=x",
        "h/f?a=\xF4\x90\x80\x80",         // U+110000
        "h/f?a=\xF7\xBF\xBF\xBF&c=%ED%A9%A9",
        "h/f?a=\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", // U+D7FF, U+E000, U+10FFFF
        "h/\xED\xA9\xA9/\xF4\x90\x80\x80?a=1#\xED\xA0\x80", // in the other parts too
    };
    for (const char* text : texts)
    {
        const CByteArray bytes(text, unsigned(strlen(text)));
        // toString keeps the bytes of a refused sequence as Latin-1 characters; the constructors
        // drop it or end there, so no text read holds a code point that is no scalar value.
        const CString readings[] = {bytes.toString(), CString(bytes), CString(text)};
        for (const CString& read : readings)
        {
            SCOPED_TRACE(text);
            for (unsigned code : CodesOf(read))
                EXPECT_TRUE(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) << std::hex << code;
            const CUrl url{read};
            if (&read == &readings[0])
                ASSERT_FALSE(url.query.IsEmpty());
            for (unsigned i = 0; i < url.query.Count(); ++i)
                for (const CString& part : {url.query.GetName(i), url.query.GetValue(i)})
                    for (unsigned code : CodesOf(part))
                        EXPECT_TRUE(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) << std::hex << code;
            const CString written = url.toString(true);
            const CUrl again{written};
            EXPECT_EQ(Parts(again), Parts(url));
            ASSERT_EQ(again.query.Count(), url.query.Count());
            for (unsigned i = 0; i < url.query.Count(); ++i)
            {
                EXPECT_EQ(CodesOf(again.query.GetName(i)), CodesOf(url.query.GetName(i)));
                EXPECT_EQ(CodesOf(again.query.GetValue(i)), CodesOf(url.query.GetValue(i)));
            }
            EXPECT_EQ(Str(again.toString(true)), Str(written));
        }
    }
}
