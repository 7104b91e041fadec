#include "common/web/CWebServer.h"
#include "common/base/CDateTime.h"
#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CVariant.h"
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"
#include "tests/web/ByteText.h"
#include "tests/web/Peers.h"
#include "tests/web/WebServerFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

using webtest::CWebServerFixture;
using webtest::WaitFor;

namespace
{
const char* const kCurl = "/usr/bin/curl";

// An answer as curl -i prints it: the status of the last response, its headers (names lower
// case) and its body.
struct SAnswer
{
    int status = 0;
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::string Header(const std::string& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
};

SAnswer ParseAnswer(const std::string& text)
{
    SAnswer answer;
    size_t at = 0;
    // curl -i prints one head per response (a 100 Continue first, for instance).
    while (text.compare(at, 5, "HTTP/") == 0)
    {
        const size_t end = text.find("\r\n\r\n", at);
        const std::string head = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        answer.headers.clear();
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        answer.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
        while (std::getline(lines, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = char(std::tolower((unsigned char)c));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            answer.headers.emplace(name, value);
        }
        at = end == std::string::npos ? text.size() : end + 4;
    }
    answer.body = text.substr(at);
    return answer;
}

std::string SessionCookie(const SAnswer& answer)
{
    const std::string cookie = answer.Header("set-cookie");
    std::smatch match;
    static const std::regex form("^CCSessionId=([a-zA-Z0-9]{20});path=/;httpOnly;$");
    if (std::regex_match(cookie, match, form))
        return match[1];
    return std::string();
}

class CWebServerTest : public CWebServerFixture
{
protected:
    SAnswer Get(const std::string& target, const std::string& options = std::string())
    {
        return ParseAnswer(Curl("-i " + options + " '" + Url(target) + "'"));
    }
};

struct SStaticCase
{
    const char* target;
    const char* contentType; // "" for none
};

class CWebServerStaticTest : public CWebServerTest, public ::testing::WithParamInterface<SStaticCase>
{
};

TEST_P(CWebServerStaticTest, ServesTheFileWithItsContentType)
{
    LW_REQUIRE_PEER(kCurl);
    const SStaticCase& c = GetParam();
    const SAnswer answer = Get(c.target);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, peers::ReadFile(root + std::string(c.target).substr(1)));
    if (*c.contentType)
        EXPECT_EQ(answer.Header("content-type"), c.contentType);
    else
        // A text body over 512 bytes makes the content coding look for a type, which leaves an
        // empty one behind.
        EXPECT_EQ(answer.Header("content-type"), "");
}

const SStaticCase kStatic[] = {
    {"/web/a.css", "text/css"},
    {"/web/x.png", "image/png"},
    {"/web/X.PNG", ""},
    {"/web/pic.svg", "image/svg+xml"},
    {"/web/file.txt", "text/plain; charset=utf-8"},
    {"/web/page.html", "text/html; charset=utf-8"},
};
INSTANTIATE_TEST_SUITE_P(Files, CWebServerStaticTest, ::testing::ValuesIn(kStatic));

TEST_F(CWebServerTest, RootServesTheStartPageAsHtml)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8;");
    EXPECT_EQ(answer.body, "<!DOCTYPE html>\n<html><head></head><body>start page</body></html>");
    EXPECT_EQ(CWebServer::GetStartPage(), CString("index.script"));
}

TEST_F(CWebServerTest, FileNamedScriptInsideRunsAsScriptWithTheTypeOfItsExtension)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/a.script.txt");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ran as script");
    EXPECT_EQ(answer.Header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(CWebServerTest, TextFilesAreCompressedForAPeerThatAcceptsGzip)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/file.txt", "--compressed");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("content-encoding"), "gzip");
    EXPECT_EQ(answer.body, webtest::FourKilobytes());
}

TEST_F(CWebServerTest, MissingFileIsNotLookedUpInTheFileSystemRoot)
{
    LW_REQUIRE_PEER(kCurl);
    // A file in "/" is what an image path without image folder would name.
    const std::string name = "lw_root_probe_" + std::to_string(getpid()) + ".txt";
    peers::WriteFile("/" + name, "from the file system root\n");
    if (peers::ReadFile("/" + name).empty())
        GTEST_SKIP() << "the file system root is not writable here";
    CVariant::SetImageFolder(CString());
    const SAnswer answer = Get("/web/" + name);
    unlink(("/" + name).c_str());
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body.find("file system root"), std::string::npos);

    // With an image folder, a missing file is still looked up there.
    const std::string images = folder + "/images";
    mkdir(images.c_str(), 0700);
    peers::WriteFile(images + "/" + name, "from the image folder\n");
    CVariant::SetImageFolder(CString(images.c_str()));
    const SAnswer image = Get("/web/" + name);
    CVariant::SetImageFolder(CString());
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.body, "from the image folder\n");
}

TEST_F(CWebServerTest, FirstRequestGetsASessionCookieThatTheNextOneKeeps)
{
    LW_REQUIRE_PEER(kCurl);
    const unsigned before = CWebSession::GetSessionCount();
    const SAnswer first = Get("/web/small.script");
    const std::string id = SessionCookie(first);
    ASSERT_EQ(id.size(), 20u) << first.Header("set-cookie");
    EXPECT_EQ(CWebSession::GetSessionCount(), before + 1);

    const SAnswer second = Get("/web/small.script", "-H 'Cookie: CCSessionId=" + id + "'");
    EXPECT_EQ(SessionCookie(second), id);
    EXPECT_EQ(CWebSession::GetSessionCount(), before + 1);
}

TEST_F(CWebServerTest, UnknownCookieBeforeAKnownOneFindsTheKnownSession)
{
    LW_REQUIRE_PEER(kCurl);
    const std::string id = SessionCookie(Get("/web/small.script"));
    ASSERT_FALSE(id.empty());
    const unsigned count = CWebSession::GetSessionCount();
    const SAnswer answer =
        Get("/web/small.script", "-H 'Cookie: CCSessionId=unknownunknownunkno1; CCSessionId=" + id + "'");
    EXPECT_EQ(SessionCookie(answer), id);
    EXPECT_EQ(CWebSession::GetSessionCount(), count);
}

TEST_F(CWebServerTest, UnknownCookieGetsANewSession)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/small.script", "-H 'Cookie: CCSessionId=unknownunknownunkno1'");
    const std::string id = SessionCookie(answer);
    ASSERT_EQ(id.size(), 20u);
    EXPECT_NE(id, "unknownunknownunkno1");
}

TEST_F(CWebServerTest, SessionKeepsTheRequestTextOfItsRequests)
{
    LW_REQUIRE_PEER(kCurl);
    const std::string id = SessionCookie(Get("/web/small.script?a=1"));
    // As the cookie's next request finds it.
    CWebSession* session = CWebSession::FindAndHold(CString(id.c_str()));
    ASSERT_NE(session, nullptr);
    CVariant* request = session->variables.Find(CString("request"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(std::string(request->toString().c_str()), "GET:localhost/web/small.script?a=1");
    CVariant* previous = session->variables.Find(CString("prevRequest"));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(std::string(previous->toString().c_str()), "GET:localhost/web/small.script?a=1");
    EXPECT_EQ(std::string(session->requestUrl.toString(true).c_str()),
              "http://127.0.0.1:" + std::to_string(port) + "/web/small.script?a=1");
    session->Release();
}

struct SFileSessionCase
{
    const char* options; // of curl, for the request without a cookie
    const char* target;
    int status;          // its answer
    const char* request; // the request text it leaves in its session
};

class CWebServerFileSessionTest : public CWebServerTest,
                                  public ::testing::WithParamInterface<SFileSessionCase>
{
};

// A file's session is made only when its cookie comes back; the answer carries the cookie all
// the same, the session counts at once, and it holds what the file's request left in it.
TEST_P(CWebServerFileSessionTest, FileAnswerCarriesACookieWhoseSessionTheNextRequestFinds)
{
    LW_REQUIRE_PEER(kCurl);
    const SFileSessionCase& c = GetParam();
    Write("web/previous.script", "'[' getSession('prevRequest') ']'");
    const unsigned before = CWebSession::GetSessionCount();
    const SAnswer first = Get(c.target, c.options);
    EXPECT_EQ(first.status, c.status);
    const std::string id = SessionCookie(first);
    ASSERT_EQ(id.size(), 20u) << first.Header("set-cookie");
    EXPECT_EQ(CWebSession::GetSessionCount(), before + 1);

    const SAnswer second = Get("/web/previous.script", "-H 'Cookie: CCSessionId=" + id + "'");
    EXPECT_EQ(SessionCookie(second), id);
    EXPECT_EQ(second.body, std::string("[") + c.request + "]");
    EXPECT_EQ(CWebSession::GetSessionCount(), before + 1);
    CWebSession* session = CWebSession::Sessions().Find(CString(id.c_str()));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(std::string(session->requestUrl.toString(false).c_str()),
              "http://127.0.0.1:" + std::to_string(port) + "/web/previous.script");
}

INSTANTIATE_TEST_SUITE_P(
    Files, CWebServerFileSessionTest,
    ::testing::Values(SFileSessionCase{"", "/web/a.css?v=2", 200, "GET:localhost/web/a.css?v=2"},
                      SFileSessionCase{"", "/web/missing.txt", 404, "GET:localhost/web/missing.txt"},
                      SFileSessionCase{"-I", "/web/file.txt", 200, "HEAD:localhost/web/file.txt"}));

struct SNewPageSessionCase
{
    const char* name;
    const char* page;  // the first page of a client without a cookie
    bool inMap;        // its session goes into the map (else it is kept as a deferred one)
    const char* after; // what the cookie's next request reads: getSession('x') in brackets
};

class CWebServerNewPageSessionTest : public CWebServerTest,
                                     public ::testing::WithParamInterface<SNewPageSessionCase>
{
};

// A new client's page session is kept like a file's when the page left nothing in it but its
// request; whatever else a page leaves keeps it whole in the map. Either way the cookie's next
// request finds what the first one left.
TEST_P(CWebServerNewPageSessionTest, CookieOfTheFirstPageFindsWhatThePageLeft)
{
    LW_REQUIRE_PEER(kCurl);
    const SNewPageSessionCase& c = GetParam();
    Write("web/first.script", c.page);
    Write("web/after.script", "'[' getSession('x') '|' getSession('prevRequest') ']'");
    const unsigned before = CWebSession::GetSessionCount();
    const unsigned deferred = CWebSession::GetDeferredCount();
    const SAnswer first = Get("/web/first.script?k=1");
    EXPECT_EQ(first.status, 200);
    const std::string id = SessionCookie(first);
    ASSERT_EQ(id.size(), 20u) << first.Header("set-cookie");
    EXPECT_EQ(CWebSession::GetSessionCount(), before + 1);
    EXPECT_EQ(CWebSession::GetDeferredCount(), deferred + (c.inMap ? 0u : 1u));
    EXPECT_EQ(CWebSession::Sessions().Find(CString(id.c_str())) != nullptr, c.inMap);

    const SAnswer second = Get("/web/after.script", "-H 'Cookie: CCSessionId=" + id + "'");
    EXPECT_EQ(SessionCookie(second), id);
    EXPECT_EQ(second.body, std::string("[") + c.after + "|GET:localhost/web/first.script?k=1]");
    EXPECT_EQ(CWebSession::GetSessionCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CWebServerNewPageSessionTest,
    ::testing::Values(SNewPageSessionCase{"PrintsOnly", "'hi'", false, ""},
                      SNewPageSessionCase{"ReadsItsRequest", "'hi' getSession('request')", false, ""},
                      SNewPageSessionCase{"SetsAVariable", "setSession('x', '7') 'hi'", true, "7"},
                      SNewPageSessionCase{"SetsAndRemovesAVariable", "setSession('x', '7') setSession('x') 'hi'",
                                          false, ""},
                      SNewPageSessionCase{"ChangesItsRequestText", "setSession('request', 'other') 'hi'", true,
                                          ""},
                      SNewPageSessionCase{"KeepsADataset", "showAllVariables() 'hi'", true, ""}),
    [](const ::testing::TestParamInfo<SNewPageSessionCase>& info) { return std::string(info.param.name); });

TEST_F(CWebServerTest, NewClientsPageClosingItsSessionLosesItAtTheNextCleanup)
{
    LW_REQUIRE_PEER(kCurl);
    Write("web/first.script", "setSession('x') closeSession() 'hi'");
    Write("web/id.script", "getSessionId()");
    const std::string id = SessionCookie(Get("/web/first.script"));
    ASSERT_EQ(id.size(), 20u);
    CWebSession::CleanOldSessions(5);
    const SAnswer next = Get("/web/id.script", "-H 'Cookie: CCSessionId=" + id + "'");
    EXPECT_EQ(next.body.size(), 20u);
    EXPECT_NE(next.body, id);
    EXPECT_EQ(SessionCookie(next), next.body);
}

// While a new client's first page runs, its session counts among the sessions and for
// countSessionVariable, as every other session does.
TEST_F(CWebServerTest, NewClientsFirstPageCountsItsOwnSession)
{
    LW_REQUIRE_PEER(kCurl);
    Write("web/count.script", "setSession('lap', '3') countSessionVariable('lap') ',' getSessionCount()");
    const unsigned before = CWebSession::GetSessionCount();
    const SAnswer answer = Get("/web/count.script");
    EXPECT_EQ(answer.body, "1," + std::to_string(before + 1));
    const SAnswer second = Get("/web/count.script");
    EXPECT_EQ(second.body, "2," + std::to_string(before + 2));
}

// Sessions kept with their request alone count for their request's two variables.
TEST_F(CWebServerTest, KeptSessionsCountForTheirRequestVariables)
{
    LW_REQUIRE_PEER(kCurl);
    Write("web/plain.script", "'plain'");
    Write("web/count.script", "countSessionVariable('request') ',' countSessionVariable('prevRequest') ',' "
                              "countSessionVariable('x')");
    ASSERT_EQ(Get("/web/plain.script").status, 200);
    ASSERT_EQ(Get("/web/a.css").status, 200);
    ASSERT_EQ(CWebSession::GetDeferredCount(), 2u);
    // The counting page's own session holds its request, not yet the one before.
    EXPECT_EQ(Get("/web/count.script").body, "3,2,0");
}

// Many new clients at once, some whose pages leave a variable and some whose pages leave only
// their request: each cookie finds its own session with its own first request and value.
TEST_F(CWebServerTest, ConcurrentNewClientsKeepTheirSessionsApart)
{
    Write("web/keep.script", "setSession('x', $GET.v) 'kept'");
    Write("web/plain.script", "'plain'");
    Write("web/after.script", "'[' getSession('x') '|' getSession('prevRequest') ']'");
    const std::string script = R"(
import re, socket, sys, threading
port = int(sys.argv[1])
def get(s, target, cookie=None):
    head = 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n' % target
    if cookie:
        head += 'Cookie: CCSessionId=%s\r\n' % cookie
    s.sendall((head + '\r\n').encode())
    data = b''
    while b'\r\n\r\n' not in data:
        piece = s.recv(65536)
        if not piece:
            raise Exception('closed')
        data += piece
    head, _, body = data.partition(b'\r\n\r\n')
    length = int(re.search(rb'(?i)content-length: *(\d+)', head).group(1))
    while len(body) < length:
        body += s.recv(65536)
    found = re.search(rb'(?i)set-cookie: *CCSessionId=([A-Za-z0-9]+)', head)
    return (found.group(1).decode() if found else None), body.decode()
wrong = []
ids = set()
lock = threading.Lock()
def client(n):
    s = socket.create_connection(('127.0.0.1', port), timeout=30)
    for k in range(15):
        tag = '%d_%d' % (n, k)
        keep = (n + k) % 2 == 0
        first = '/web/%s.script?v=%s' % ('keep' if keep else 'plain', tag)
        cookie, _ = get(s, first)
        _, body = get(s, '/web/after.script', cookie)
        expected = '[%s|GET:localhost%s]' % (tag if keep else '', first)
        with lock:
            ids.add(cookie)
            if body != expected:
                wrong.append('%s: %s' % (expected, body))
    s.close()
threads = [threading.Thread(target=client, args=(n,)) for n in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print('ids=%d wrong=%d %s' % (len(ids), len(wrong), ' '.join(wrong[:3])))
)";
    const std::string out = peers::Python(script, std::to_string(port));
    EXPECT_EQ(out, "ids=120 wrong=0 \n");
}

TEST_F(CWebServerTest, FileRequestWithAKnownCookieKeepsItsSessionAndLeavesItsRequest)
{
    LW_REQUIRE_PEER(kCurl);
    const std::string id = SessionCookie(Get("/web/small.script"));
    ASSERT_FALSE(id.empty());
    const unsigned count = CWebSession::GetSessionCount();
    const SAnswer file = Get("/web/a.css", "-H 'Cookie: CCSessionId=" + id + "'");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(SessionCookie(file), id);
    EXPECT_EQ(CWebSession::GetSessionCount(), count);
    CWebSession* session = CWebSession::Sessions().Find(CString(id.c_str()));
    ASSERT_NE(session, nullptr);
    CVariant* previous = session->variables.Find(CString("prevRequest"));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(std::string(previous->toString().c_str()), "GET:localhost/web/a.css");
}

TEST_F(CWebServerTest, DeferredSessionsAreEvictedFirstAndExpireAsOthers)
{
    LW_REQUIRE_PEER(kCurl);
    CLogCapture log;
    CWebSession::SetMaxSessions(10);
    const std::string visitor = SessionCookie(Get("/web/small.script"));
    ASSERT_FALSE(visitor.empty());
    ASSERT_NE(CWebSession::FindAndHold(CString(visitor.c_str())), nullptr);
    CWebSession::Sessions().Find(CString(visitor.c_str()))->Release();
    // Three times the cap of file requests without cookies, on one kept-alive connection.
    std::string command = "curl -s --max-time 60 -w '%{http_code}\\n'";
    for (int i = 0; i < 30; ++i)
        command += " -o /dev/null '" + Url("/web/a.css") + "'";
    const std::string codes = peers::Run(command);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), '\n'), 30) << codes;
    EXPECT_EQ(codes.find("503"), std::string::npos);
    EXPECT_LE(CWebSession::GetSessionCount(), 10u);
    EXPECT_GT(CWebSession::GetDeferredCount(), 0u);
    EXPECT_TRUE(CLogCapture::Contains("Evict session "));
    EXPECT_NE(CWebSession::Sessions().Find(CString(visitor.c_str())), nullptr);

    // Five minutes and a second later every session has gone, the deferred ones too.
    CWebSession::SetClock([]() -> long long { return CurrentDateTimeUtc().ToEpochMs() + 301000; });
    CWebSession::CleanOldSessions(5);
    CWebSession::SetClock(nullptr);
    EXPECT_EQ(CWebSession::GetSessionCount(), 0u);
    EXPECT_EQ(CWebSession::GetDeferredCount(), 0u);
    EXPECT_TRUE(CLogCapture::Contains("Remove old session "));
}

TEST_F(CWebServerTest, CachedFileChangedOnDiskIsServedFresh)
{
    LW_REQUIRE_PEER(kCurl);
    ClearFileCache();
    // At the default settle time a file written just now is read again on every request.
    Write("web/laps.txt", "lap 1: 41.2\n");
    unsigned long long hits = GetFileCacheHits();
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 1: 41.2\n");
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 1: 41.2\n");
    EXPECT_EQ(GetFileCacheHits(), hits);

    SetFileCacheSettleMs(0);
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 1: 41.2\n");
    hits = GetFileCacheHits();
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 1: 41.2\n");
    EXPECT_EQ(GetFileCacheHits(), hits + 1);

    // The same size written in place: once the change time has moved on, the new bytes go out.
    const std::string path = root + "web/laps.txt";
    struct stat cached;
    ASSERT_EQ(stat(path.c_str(), &cached), 0);
    EXPECT_TRUE(WaitFor(
        [&]
        {
            peers::WriteFile(path, "lap 2: 40.9\n");
            struct stat now;
            return stat(path.c_str(), &now) == 0 && (now.st_ctim.tv_sec != cached.st_ctim.tv_sec ||
                                                     now.st_ctim.tv_nsec != cached.st_ctim.tv_nsec);
        }));
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 2: 40.9\n");
    // Another size, another file under the name, and no file.
    Write("web/laps.txt", "lap 3: 40.5, best lap\n");
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 3: 40.5, best lap\n");
    peers::WriteFile(folder + "/other.txt", "lap 4: 40.1\n");
    ASSERT_EQ(rename((folder + "/other.txt").c_str(), path.c_str()), 0);
    EXPECT_EQ(Get("/web/laps.txt").body, "lap 4: 40.1\n");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(Get("/web/laps.txt").status, 404);
    SetFileCacheSettleMs(2000);
    ClearFileCache();
}

TEST_F(CWebServerTest, GetQueryBecomesVariables)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/vars.script?a=1&b=");
    EXPECT_EQ(answer.status, 200);
    const std::string expected = "g=1;b=;hg=1;hp=;p=;r=get;peer=127.0.0.1;url=http://127.0.0.1:" +
                                 std::to_string(port) + "/web/vars.script;host=127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(answer.body, expected);
}

TEST_F(CWebServerTest, UrlEncodedPostBecomesVariablesButNotItsQuery)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = ParseAnswer(Curl("-i --data 'a=1' '" + Url("/web/vars.script?a=9") + "'"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.substr(0, answer.body.find(";r=")), "g=;b=;hg=;hp=1;p=1");
}

TEST_F(CWebServerTest, FormWithCharsetParameterIsNoForm)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = ParseAnswer(Curl(
        "-i -H 'Content-Type: application/x-www-form-urlencoded; charset=utf-8' --data 'a=1' '" +
        Url("/web/vars.script") + "'"));
    EXPECT_EQ(answer.body.substr(0, answer.body.find(";r=")), "g=;b=;hg=;hp=1;p=");
}

TEST_F(CWebServerTest, MultipartFileArrivesUnchanged)
{
    LW_REQUIRE_PEER(kCurl);
    const std::string upload = peers::TempPath(".bin");
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += char((i * 7919) >> 3);
    peers::WriteFile(upload, bytes);
    const std::string received = peers::TempPath(".out");
    Curl("-o '" + received + "' -F 'f=@" + upload + ";filename=x.bin' -F 'note=plain' '" +
         Url("/web/upload.script") + "'");
    const std::string sums = peers::Run("sha256sum '" + upload + "' '" + received + "' | cut -d' ' -f1");
    const size_t newline = sums.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(sums.substr(0, newline), sums.substr(newline + 1, newline));
    EXPECT_EQ(peers::ReadFile(received).size(), bytes.size());

    const SAnswer names = ParseAnswer(
        Curl("-i -F 'f=@" + upload + ";filename=x.bin' -F 'note=plain' '" + Url("/web/uploadnames.script") + "'"));
    EXPECT_EQ(names.body, "f,x.bin");
    unlink(upload.c_str());
    unlink(received.c_str());
}

TEST_F(CWebServerTest, PathProbesStayInsideTheRoot)
{
    LW_REQUIRE_PEER(kCurl);
    const char* const probes[] = {
        "/web/../../etc/passwd", "/%2e%2e%2f%2e%2e%2fetc/passwd", "/....//....//etc/passwd",
        "/../secret.txt",        "/web/..%2f..%2fsecret.txt",      "//etc/passwd",
        "/etc/passwd",           "/web/.%2e/.%2e/secret.txt",
    };
    for (const char* probe : probes)
    {
        const SAnswer answer = Get(probe, "--path-as-is");
        EXPECT_EQ(answer.status, 404) << probe;
        EXPECT_EQ(answer.body.find("root:"), std::string::npos) << probe;
        EXPECT_EQ(answer.body.find("outside the root"), std::string::npos) << probe;
    }
    // A ".." inside the root is dropped, not followed.
    const SAnswer inside = Get("/web/../a.css", "--path-as-is");
    EXPECT_EQ(inside.status, 200);
    EXPECT_EQ(inside.body, "body { color: red }\n");
}

TEST_F(CWebServerTest, EmptyDocumentRootServesNothing)
{
    LW_REQUIRE_PEER(kCurl);
    CWebServer::SetDocumentRoot(CString(), false);
    const SAnswer answer = Get("/etc/passwd");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "Requested content not found from this server");
}

TEST_F(CWebServerTest, MissingScriptPageAnswers404WithItsText)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/missing.script");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "<!DOCTYPE html>\n<html><head></head><body>Code not found; " + root +
                               "web/missing.script ?</body></html>");
}

TEST_F(CWebServerTest, MissingFileAnswers404)
{
    LW_REQUIRE_PEER(kCurl);
    CLogCapture log;
    const SAnswer answer = Get("/web/missing.css");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "Requested content not found from this server");
    EXPECT_TRUE(CLogCapture::Contains("Path not found: " + root + "web/missing.css"));
    EXPECT_TRUE(CLogCapture::Contains("Illegal request: localhost/web/missing.css"));
}

TEST_F(CWebServerTest, PageThatPrintsNothingAnswers404)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/silent.script");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "Requested content not found from this server");
}

TEST_F(CWebServerTest, PageThatDoesNotParseAnswers500WithTheLoadingErrors)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/broken.script");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body.rfind("<b>List of script loading errors:</b><p><ul><li>", 0), 0u) << answer.body;
    EXPECT_EQ(answer.body.substr(answer.body.size() - 5), "</ul>");
}

TEST_F(CWebServerTest, PageThatFailsAnswers500WithTheExecutionErrors)
{
    LW_REQUIRE_PEER(kCurl);
    const SAnswer answer = Get("/web/fails.script");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body.rfind("<b>List of execution errors:</b><p><ul><li>", 0), 0u) << answer.body;
    EXPECT_NE(answer.body.find("Function 'nosuchfunction' not defined"), std::string::npos);
}

TEST_F(CWebServerTest, TwoRequestsOnOneConnectionAreAnsweredInOrder)
{
    LW_REQUIRE_PEER(kCurl);
    const std::string out = peers::Run("curl -sv --max-time 30 '" + Url("/web/a.css") + "' '" +
                                       Url("/web/small.script") + "' 2>&1");
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
    const size_t css = out.find("body { color: red }");
    const size_t page = out.find("<div id=\"1\">Hello</div>");
    ASSERT_NE(css, std::string::npos);
    ASSERT_NE(page, std::string::npos);
    EXPECT_LT(css, page);
}

// A raw exchange over one socket: sends the bytes, then reads until the peer closes or the
// bound runs out. closed tells which.
std::string Exchange(int port, const std::string& bytes, bool& closed, int boundMs = 10000)
{
    const std::string script = R"(
import socket, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
s.sendall(bytes.fromhex(sys.argv[2]))
s.settimeout(0.2)
got = b''
closed = False
end = time.time() + int(sys.argv[3]) / 1000.0
while time.time() < end:
    try:
        piece = s.recv(65536)
    except socket.timeout:
        continue
    except ConnectionResetError:
        closed = True
        break
    if not piece:
        closed = True
        break
    got += piece
sys.stdout.write(('closed\n' if closed else 'open\n') + got.decode('latin-1'))
)";
    const std::string hex = PlainHex(bytes);
    const std::string out = peers::Python(script, std::to_string(port) + " " + hex + " " + std::to_string(boundMs));
    closed = out.rfind("closed\n", 0) == 0;
    const size_t newline = out.find('\n');
    return newline == std::string::npos ? std::string() : out.substr(newline + 1);
}

TEST_F(CWebServerTest, ConnectionCloseIsAnsweredAndClosed)
{
    bool closed = false;
    const std::string answer =
        Exchange(port, "GET /web/a.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(answer.find("body { color: red }"), std::string::npos);
}

TEST_F(CWebServerTest, Http10WithoutKeepAliveIsClosed)
{
    bool closed = false;
    const std::string answer = Exchange(port, "GET /web/a.css HTTP/1.0\r\n\r\n", closed);
    EXPECT_TRUE(closed);
    // The server answers in its own version.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

TEST_F(CWebServerTest, KeepAliveConnectionStaysOpen)
{
    bool closed = true;
    const std::string answer = Exchange(port, "GET /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n", closed, 1500);
    EXPECT_FALSE(closed);
    EXPECT_NE(answer.find("body { color: red }"), std::string::npos);
}

struct SLimitCase
{
    const char* name;
    std::string request;
    int status;
};

TEST_F(CWebServerTest, RequestsOverTheLimitsAreRefusedAndClosed)
{
    CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    CHttpProtocol::SLimits limits = saved;
    limits.maxBody = 1024 * 1024;
    CHttpProtocol::SetLimits(limits);
    const SLimitCase cases[] = {
        {"header line", "GET /web/a.css HTTP/1.1\r\nX-Big: " + std::string(20000, 'h') + "\r\n\r\n", 400},
        {"request line", "GET /" + std::string(20000, 'p') + " HTTP/1.1\r\n\r\n", 414},
        {"body", "POST /web/vars.script HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413},
    };
    for (const SLimitCase& c : cases)
    {
        bool closed = false;
        const std::string answer = Exchange(port, c.request, closed);
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.name << ": " << answer;
    }
    CHttpProtocol::SetLimits(saved);
    // curl with an oversize header gets the same.
    if (peers::HasProgram(kCurl))
    {
        const SAnswer answer = Get("/web/a.css", "-H 'X-Big: " + std::string(20000, 'c') + "'");
        EXPECT_EQ(answer.status, 400);
    }
}

TEST_F(CWebServerTest, SlowClientIsDroppedAtTheIdleTimeOut)
{
    Stop();
    Start(1500);
    const std::string script = R"(
import socket, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
start = time.time()
request = b'GET /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n'
closed = False
for b in request:
    try:
        s.sendall(bytes([b]))
    except OSError:
        closed = True
        break
    s.settimeout(1.0)
    try:
        if s.recv(1) == b'':
            closed = True
            break
    except socket.timeout:
        pass
    except OSError:
        closed = True
        break
    if time.time() - start > 20:
        break
print('closed' if closed else 'open', round(time.time() - start))
)";
    const std::string out = peers::Python(script, std::to_string(port));
    EXPECT_EQ(out.rfind("closed", 0), 0u) << out;
    const int seconds = std::atoi(out.substr(out.find(' ') + 1).c_str());
    EXPECT_LT(seconds, 15) << out;
}

TEST_F(CWebServerTest, ConnectionsOverTheHandlerCapGet503)
{
    server->SetMaxHandlers(1);
    const std::string script = R"(
import socket, sys, time
port = int(sys.argv[1])
first = socket.create_connection(('127.0.0.1', port))
first.sendall(b'GET /web/a.css HTTP/1.1\r\nHost: x\r\n\r\n')
first.settimeout(10)
print(first.recv(15).decode())
second = socket.create_connection(('127.0.0.1', port))
second.settimeout(10)
got = b''
while True:
    try:
        piece = second.recv(4096)
    except OSError:
        break
    if not piece:
        break
    got += piece
print(got.decode().split('\r\n')[0])
)";
    const std::string out = peers::Python(script, std::to_string(port));
    EXPECT_EQ(out, "HTTP/1.1 200 OK\nHTTP/1.1 503 Service Unavailable\n");
}

TEST_F(CWebServerTest, ManyClientsWithoutCookiesStayUnderTheSessionCap)
{
    LW_REQUIRE_PEER(kCurl);
    CWebSession::SetMaxSessions(100);
    // Five curls of 100 requests each, at once: every request makes a session.
    std::string command;
    for (int k = 0; k < 5; ++k)
    {
        command += "(curl -s --max-time 120 -w '%{http_code}\\n'";
        for (int i = 0; i < 100; ++i)
            command += " -o /dev/null '" + Url("/web/small.script") + "'";
        command += ") & ";
    }
    command += "wait";
    const std::string codes = peers::Run(command);
    int ok = 0;
    std::istringstream lines(codes);
    std::string line;
    while (std::getline(lines, line))
        ok += line == "200";
    EXPECT_EQ(ok, 500);
    EXPECT_LE(CWebSession::GetSessionCount(), 100u);
    EXPECT_GT(CWebSession::GetSessionCount(), 0u);
}

TEST_F(CWebServerTest, CookielessFloodLeavesAVisitorsSessionInPlace)
{
    LW_REQUIRE_PEER(kCurl);
    CWebSession::SetMaxSessions(40);
    Write("web/set.script", "setSession('lap', $GET.v) 'set'");
    Write("web/get.script", "'[' getSession('lap') ']'");
    const std::string jar = folder + "/visitor.txt";
    EXPECT_EQ(Curl("-c " + jar + " '" + Url("/web/set.script?v=42.117") + "'"), "set");
    EXPECT_EQ(Curl("-b " + jar + " '" + Url("/web/get.script") + "'"), "[42.117]");
    // Three times the cap of clients without cookies, on one kept-alive connection.
    std::string command = "curl -s --max-time 60 -w '%{http_code}\\n'";
    for (int i = 0; i < 120; ++i)
        command += " -o /dev/null '" + Url("/web/small.script") + "'";
    const std::string codes = peers::Run(command);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), '\n'), 120) << codes;
    EXPECT_EQ(codes.find("503"), std::string::npos);
    EXPECT_LE(CWebSession::GetSessionCount(), 40u);
    EXPECT_EQ(Curl("-b " + jar + " '" + Url("/web/get.script") + "'"), "[42.117]");
}

TEST_F(CWebServerTest, AsyncPartRunsAfterTheAnswerAndIsReaped)
{
    LW_REQUIRE_PEER(kCurl);
    CLogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const SAnswer answer = Get("/web/async.script");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "answered");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string id = SessionCookie(answer);
    CWebSession* session = CWebSession::Sessions().Find(CString(id.c_str()));
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(WaitFor([] { return CWebServer::GetBackgroundPageCount() == 1; }));
    EXPECT_TRUE(WaitFor([] {
        CWebServer::ReapBackgroundPages();
        return CWebServer::GetBackgroundPageCount() == 0;
    }));
    EXPECT_EQ(session->GetHolds(), 0);
    // The part's output goes to the log only.
    EXPECT_TRUE(CLogCapture::Contains("64 6F 6E 65") || CLogCapture::Contains("64 6f 6e 65") ||
                CLogCapture::Contains("done"));
}

TEST_F(CWebServerTest, RequestLineIsLoggedWithWebPrefix)
{
    LW_REQUIRE_PEER(kCurl);
    CLogCapture log;
    Get("/web/a.css?q=1");
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("WEB: GET /web/a.css?q=1"); }));
}
} // namespace
