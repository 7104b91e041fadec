// The coding, HTTP and nationality built-ins of the page layer, against Debian's python3
// (urllib.parse, http.server) and the country table.
#include "common/crypto/CountryCodes.h"
#include "common/database/Nationality.h"
#include "common/script/CScriptHtml.h"
#include "tests/base/LogCapture.h"
#include "tests/script/ScriptRun.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

// The value reaches the script as $t and is not pasted into its text, so quotes, percent signs and
// non-ASCII bytes need no escaping. A script that does not load gives an empty result, which fails
// the caller's comparison unless empty output is expected.
SScriptRun RunWith(const std::string& text, const std::string& value)
{
    CScriptHtml script;
    if (!script.Load(CString(text.c_str())))
        return SScriptRun();
    SetVariable(script.GetVariables(), "t", value);
    return RunLoaded(script);
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    // Two digits make one byte, so "c3a9" becomes the two bytes of one UTF-8 character. The bound
    // drops an odd last digit, and an empty text gives an empty result.
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out += char(std::stoi(hex.substr(k, 2), nullptr, 16));
    return out;
}

struct SCodingCase
{
    const char* script;
    const char* expected;
};

// The two pairs differ in the space, the plus and the reserved characters. percentEncode turns a
// space into %20 and a slash into %2F; urlEncode writes a plus and keeps the slash. As urlEncode
// also keeps a real plus, "1+1=2" stays as it is, and urlDecode would read it back as "1 1=2".
const SCodingCase kCodingCases[] = {
    {"percentEncode('a b/c')", "a%20b%2Fc"},
    {"urlEncode('a b/c')", "a+b/c"},
    {"urlDecode('a+b%2Fc')", "a b/c"},
    {"percentDecode('a+b')", "a+b"},
    {"percentEncode('\xC3\xA9')", "%C3%A9"},
    {"urlEncode('1+1=2')", "1+1=2"},
    {"percentEncode('-_.~')", "-_.~"},
    {"'[' percentEncode() ']'", "[]"},
};

class CScriptHtmlCodingCaseTest : public ::testing::TestWithParam<SCodingCase>
{
};

TEST_P(CScriptHtmlCodingCaseTest, WritesTheCodedText)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, GetParam().script);
    // The message behind << is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, GetParam().expected) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(Coding, CScriptHtmlCodingCaseTest, ::testing::ValuesIn(kCodingCases));

// Random texts and their forms from urllib.parse: hex of the UTF-8 text, quote with nothing
// safe, quote_plus keeping the reserved characters, and hex of what unquote_plus makes of that
// (a kept "+" comes back as a space).
const char* const kPythonCoding = R"(
import random, urllib.parse
random.seed(2026)
ranges = [(0x20, 0x7e), (0xa0, 0x17f), (0x370, 0x3ff), (0x4e00, 0x4fff), (0x1f300, 0x1f5ff)]
reserved = "!*'();:@&=+$,/?#[]"
for n in range(300):
    chars = []
    for _ in range(random.randint(0, 24)):
        lo, hi = random.choice(ranges)
        chars.append(chr(random.randint(lo, hi)))
    s = ''.join(chars)
    plus = urllib.parse.quote_plus(s, safe=reserved)
    print(s.encode('utf-8').hex(), urllib.parse.quote(s, safe=''), plus,
          urllib.parse.unquote_plus(plus).encode('utf-8').hex(), sep='\t')
)";

TEST(CScriptHtmlCodingTest, MatchesPythonOnRandomUnicodeTexts)
{
    if (!peers::HasProgram("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    std::istringstream lines(peers::Python(kPythonCoding));
    std::string line;
    int cases = 0;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string hex, quoted, plus, unquotedPlus;
        // A text of length 0 leaves all four fields empty, and the tabs still keep them in place.
        std::getline(fields, hex, '\t');
        std::getline(fields, quoted, '\t');
        std::getline(fields, plus, '\t');
        std::getline(fields, unquotedPlus, '\t');
        const std::string text = FromHex(hex);
        EXPECT_EQ(RunWith("percentEncode($t)", text).out, quoted) << hex;
        EXPECT_EQ(RunWith("urlEncode($t)", text).out, plus) << hex;
        EXPECT_EQ(RunWith("percentDecode($t)", quoted).out, text) << hex;
        // Compared with Python's own decoding and not with the text, because a plus in the text
        // does not survive the round trip.
        EXPECT_EQ(RunWith("urlDecode($t)", plus).out, FromHex(unquotedPlus)) << hex;
        ++cases;
    }
    // Without this count the test would pass if Python printed nothing and the loop never ran.
    EXPECT_EQ(cases, 300);
}

// What unquote and unquote_plus make of texts with escapes in both cases and pluses. (A stray
// percent sign is where the two part: the decoder drops it and what it swallows.)
TEST(CScriptHtmlCodingTest, DecodesAsPythonUnquoteDoes)
{
    if (!peers::HasProgram("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    // The inputs go to the shell in single quotes below, so none of them may contain one.
    // "x+y%20z" shows the difference: percentDecode gives "x+y z" and urlDecode "x y z".
    const std::vector<std::string> inputs = {"a%2fb%2Fc", "x+y%20z", "%e2%82%ac+%E2%82%AC", "%41%42%43",
                                             "caf%C3%A9%20%2B%20"};
    for (const std::string& input : inputs)
    {
        // write() adds no newline, unlike print(), so the output can be compared as it is.
        const std::string unquote = peers::Python(
            "import sys, urllib.parse\nsys.stdout.write(urllib.parse.unquote(sys.argv[1]))", "'" + input + "'");
        const std::string unquotePlus = peers::Python(
            "import sys, urllib.parse\nsys.stdout.write(urllib.parse.unquote_plus(sys.argv[1]))", "'" + input + "'");
        EXPECT_EQ(RunWith("percentDecode($t)", input).out, unquote) << input;
        EXPECT_EQ(RunWith("urlDecode($t)", input).out, unquotePlus) << input;
    }
}

// ---- HTTP ----

class CHttpPeer : public peers::CPeerProcess
{
public:
    CHttpPeer() : peers::CPeerProcess({"/usr/bin/python3", kData + "/http_peer.py", "keepalive"}) {}
    // Usable once the peer has a port, which is why the tests assert that port is above 0 before
    // asking for an address.
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// Matches a whole log message, so an address logged with something extra behind it does not count.
bool Logged(const std::string& text)
{
    const std::vector<std::string> texts = CLogCapture::Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Matches any part of a message, which suits checks that a text was not logged anywhere.
bool LoggedContaining(const std::string& part)
{
    for (const std::string& text : CLogCapture::Texts())
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(CScriptHtmlHttpTest, GetWritesTheBodyAndLogsItsSize)
{
    CHttpPeer peer;
    ASSERT_GT(peer.port, 0);
    CLogCapture log;
    const SScriptRun run = RunWith("'[' httpGet($t) ']'", peer.Url("/hello"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    // The brackets come from the script and mark where the body starts and ends, so an empty or
    // padded body would show.
    EXPECT_EQ(run.out, "[hello]");
    EXPECT_TRUE(Logged("httpGet: " + peer.Url("/hello")));
    EXPECT_TRUE(Logged("Received 5 bytes from httpClient"));
}

struct SPostCase
{
    const char* name;
    const char* script;
    const char* expected;
};

// The body is the third argument; the second is accepted but not sent, so a call with two
// arguments posts an empty body and the echo is empty. Arguments after the third change nothing.
const SPostCase kPosts[] = {
    {"ThirdArgumentIsTheBody", "'[' httpPost($t, 0, 'lap=42') ']'", "[lap=42]"},
    {"SecondArgumentIsNotSent", "'[' httpPost($t, 'ignored') ']'", "[]"},
    {"ExtraArgumentsIgnored", "'[' httpPost($t, 0, 'b', 'extra') ']'", "[b]"},
};

class CScriptHtmlPostTest : public ::testing::TestWithParam<SPostCase>
{
};

TEST_P(CScriptHtmlPostTest, PostsTheBodyPythonEchoes)
{
    CHttpPeer peer;
    ASSERT_GT(peer.port, 0);
    const SScriptRun run = RunWith(GetParam().script, peer.Url("/echo"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Http, CScriptHtmlPostTest, ::testing::ValuesIn(kPosts),
                         [](const ::testing::TestParamInfo<SPostCase>& info) { return std::string(info.param.name); });

TEST(CScriptHtmlHttpTest, LogsTheUrlWithoutItsQuery)
{
    CHttpPeer peer;
    ASSERT_GT(peer.port, 0);
    CLogCapture log;
    // The echo still answers "x", so the request itself succeeds; the log has the address cut
    // before the question mark.
    const SScriptRun post = RunWith("httpPost($t, 0, 'x')", peer.Url("/echo?token=s3cret&id=7"));
    EXPECT_EQ(post.out, "x");
    EXPECT_TRUE(Logged("httpPost: " + peer.Url("/echo")));
    RunWith("httpGet($t)", peer.Url("/hello?token=s3cret"));
    EXPECT_TRUE(Logged("httpGet: " + peer.Url("/hello")));
    // One capture covers both calls, so neither the post nor the get may have logged the token.
    EXPECT_FALSE(LoggedContaining("s3cret"));
}

TEST(CScriptHtmlHttpTest, UnreachablePortGivesNothingAndLogsTheFailure)
{
    if (!peers::HasProgram("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    // A port that was free a moment ago, with nothing listening on it now.
    const int port = std::atoi(peers::Python("import socket\ns = socket.socket()\ns.bind(('127.0.0.1', 0))\n"
                                             "print(s.getsockname()[1])")
                                   .c_str());
    // atoi gives 0 for output that is not a number, so this also catches a failed Python run.
    ASSERT_GT(port, 0);
    CLogCapture log;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/hello";
    const SScriptRun get = RunWith("'[' httpGet($t) ']'", url);
    EXPECT_TRUE(get.errors.empty()) << get.errors.front();
    // A failed request is no script error: it writes nothing, and the script goes on to the
    // closing bracket.
    EXPECT_EQ(get.out, "[]");
    EXPECT_TRUE(Logged("httpGet failed"));
    const SScriptRun post = RunWith("'[' httpPost($t, 0, 'x') ']'", url);
    EXPECT_TRUE(post.errors.empty()) << post.errors.front();
    EXPECT_EQ(post.out, "[]");
    EXPECT_TRUE(Logged("httpPost failed"));
}

TEST(CScriptHtmlHttpTest, EmptyUrlGivesNothingAndSucceeds)
{
    CLogCapture log;
    CScriptHtml script;
    const SScriptRun run = RunText(script, "'[' httpGet('') ']'");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, "[]");
    // An empty address takes the same path as an unreachable one, with the same log message.
    EXPECT_TRUE(Logged("httpGet failed"));
}

// ---- Nationalities ----

// The option lines from the country table, sorted here and not by the list class.
std::string ExpectedOptions(const std::string& selected, const std::string& thumbnail)
{
    std::vector<std::string> codes;
    for (int k = 0; k < kCountryCount; ++k)
        codes.push_back(GetCountryAlpha2(k).c_str());
    std::sort(codes.begin(), codes.end());
    std::string out;
    for (const std::string& code : codes)
    {
        out += "<option ";
        if (!thumbnail.empty())
            out += thumbnail + "='/nationality/" + code + ".png'";
        // With a thumbnail of "data-thumbnail" the line begins <option
        // data-thumbnail='/nationality/SE.png' value='SE' selected>. Without one, two spaces stay
        // between "option" and "value", and an unselected line keeps a space before its closing
        // bracket; the comparison is exact, so these spaces count.
        out += " value='" + code + "' " + (code == selected ? "selected" : "") + ">" + code + "</option>\n";
    }
    return out;
}

TEST(CScriptHtmlNationalityTest, ListsEveryCodeInOrderWithTheDefaultSelected)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, "selectNationality('nat', 'FI')");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, "<select name='nat' >" + ExpectedOptions("FI", "") + "</select>\n");
}

TEST(CScriptHtmlNationalityTest, AddsClassAndThumbnailAndMarksTheProgramDefault)
{
    // Copied into a string of its own, because the default is shared by the whole program and has
    // to be put back after the run.
    const std::string before = GetDefaultNationality().c_str();
    SetDefaultNationality(CString("SE"));
    CScriptHtml script;
    // The empty second argument asks for the program default, here SE; the third gives the class
    // and the fourth the attribute that holds the picture path.
    const SScriptRun run = RunText(script, "selectNationality('nat', '', 'big', 'data-thumbnail')");
    SetDefaultNationality(CString(before.c_str()));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, "<select name='nat' class='big' >" + ExpectedOptions("SE", "data-thumbnail") + "</select>\n");
}

TEST(CScriptHtmlNationalityTest, SelectionIsCaseSensitive)
{
    CScriptHtml script;
    const SScriptRun run = RunText(script, "selectNationality('n', 'fi')");
    // A code that matches nothing does not fall back on the default as an empty one does, so no
    // option is marked.
    EXPECT_EQ(run.out.find("selected"), std::string::npos);
    EXPECT_EQ(run.out, "<select name='n' >" + ExpectedOptions("", "") + "</select>\n");
}
} // namespace
