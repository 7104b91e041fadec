// Session and FIFO built-ins in pages the web server serves to curl, each cookie jar one
// browser.
#include "tests/web/WebServerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using webtest::CWebServerFixture;

class CScriptHtmlPagesTest : public CWebServerFixture
{
protected:
    void SetUp() override
    {
        CWebServerFixture::SetUp();
        Write("web/set.script", "setSession($GET.n, $GET.v) 'set'");
        Write("web/unset.script", "setSession($GET.n) 'unset'");
        Write("web/get.script", "'[' getSession($GET.n) ']'");
        Write("web/id.script", "getSessionId()");
        Write("web/close.script", "closeSession() '[' getSession($GET.n) ']'");
        Write("web/count.script", "countSessionVariable($GET.n)");
        Write("web/push.script", "push($GET.f, $GET.d) 'pushed'");
        Write("web/pushpost.script", "push('bigfifo', $POST.d) 'pushed'");
        Write("web/pushmany.script", "for ($i = 1; $i <= $GET.n; $i++) { push($GET.f, 'e' + $i) } 'pushed'");
        Write("web/pop.script", "'[' pop($GET.f) ']'");
        Write("web/rawpop.script", "pop($GET.f)");
        // Bracketed: a page that writes nothing is answered as not found.
        Write("web/pushpop.script", "push($GET.f, $GET.d) '[' pop($GET.f) ']'");
        Write("web/drain.script", "for ($i = 0; $i < 100; $i++) { pop($GET.f) '|' }");
        jarFolder = folder;
    }

    // The page's answer for the browser whose cookies are in the jar named.
    std::string Page(const std::string& jar, const std::string& target)
    {
        const std::string path = jarFolder + "/" + jar + ".jar";
        return Curl("-b '" + path + "' -c '" + path + "' '" + Url(target) + "'");
    }

    std::string jarFolder;
};

// The text between the brackets of a bracketed answer; the answer itself when it has none.
std::string Unbracket(const std::string& answer)
{
    if (answer.size() >= 2 && answer.front() == '[' && answer.back() == ']')
        return answer.substr(1, answer.size() - 2);
    return answer;
}

struct SStep
{
    const char* jar;
    const char* target;
    const char* expected;
};

struct SScenario
{
    const char* name;
    std::vector<SStep> steps;
};

const SScenario kScenarios[] = {
    {"SessionVariableLivesAcrossRequests",
     {{"a", "/web/set.script?n=salt&v=abc", "set"},
      {"a", "/web/get.script?n=salt", "[abc]"},
      {"b", "/web/get.script?n=salt", "[]"}}},
    {"EmptyValueRemovesTheVariable",
     {{"a", "/web/set.script?n=salt&v=abc", "set"},
      {"a", "/web/set.script?n=salt&v=", "set"},
      {"a", "/web/get.script?n=salt", "[]"}}},
    {"MissingValueRemovesTheVariable",
     {{"a", "/web/set.script?n=mode&v=race", "set"},
      {"a", "/web/unset.script?n=mode", "unset"},
      {"a", "/web/get.script?n=mode", "[]"}}},
    {"CloseSessionStillWorksInItsRequest",
     {{"a", "/web/set.script?n=salt&v=abc", "set"}, {"a", "/web/close.script?n=salt", "[abc]"}}},
    {"FirstPopSeesNothingThenTheNextPush",
     {{"a", "/web/push.script?f={F}&d=a", "pushed"},
      {"a", "/web/pop.script?f={F}", "[a]"},
      {"a", "/web/pop.script?f={F}", "[]"},
      {"b", "/web/pop.script?f={F}", "[]"},
      {"a", "/web/push.script?f={F}&d=b", "pushed"},
      {"b", "/web/pop.script?f={F}", "[b]"},
      {"b", "/web/pop.script?f={F}", "[]"},
      {"a", "/web/pop.script?f={F}", "[b]"}}},
    {"The257thPushOverwritesTheFirstSlot",
     {{"b", "/web/push.script?f={F}&d=first", "pushed"},
      {"a", "/web/pop.script?f={F}", "[]"},
      {"b", "/web/pushmany.script?f={F}&n=256", "pushed"},
      // b stands at slot 0, where the 257th entry replaced the first.
      {"b", "/web/pop.script?f={F}", "[e256]"},
      // Exactly 256 entries behind: at the write index again, nothing new.
      {"a", "/web/pop.script?f={F}", "[]"},
      {"c", "/web/pop.script?f={F}", "[]"},
      {"c", "/web/set.script?n={F}_B&v=0", "set"},
      {"c", "/web/pop.script?f={F}", "[e256]"},
      {"c", "/web/pop.script?f={F}", "[]"}}},
    {"PopOfAnUnknownFifoIsEmpty", {{"a", "/web/pop.script?f={F}", "[]"}}},
};

class CScriptHtmlScenarioTest : public CScriptHtmlPagesTest, public ::testing::WithParamInterface<SScenario>
{
};

TEST_P(CScriptHtmlScenarioTest, AnswersEveryStep)
{
    // The FIFOs outlive the server: every run gets a name of its own.
    static std::atomic<int> run(0);
    const std::string fifo = "fifo" + std::to_string(run++);
    for (const SStep& step : GetParam().steps)
    {
        std::string target = step.target;
        for (size_t at = target.find("{F}"); at != std::string::npos; at = target.find("{F}"))
            target.replace(at, 3, fifo);
        EXPECT_EQ(Page(step.jar, target), step.expected) << step.jar << " " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, CScriptHtmlScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<SScenario>& info) { return std::string(info.param.name); });

TEST_F(CScriptHtmlPagesTest, ClosedSessionIsGoneAfterTheNextCleanup)
{
    ASSERT_EQ(Page("a", "/web/set.script?n=salt&v=abc"), "set");
    const std::string id = Page("a", "/web/id.script");
    ASSERT_EQ(id.size(), 20u);
    ASSERT_TRUE(CWebSession::Sessions().Find(CString(id.c_str())));
    ASSERT_EQ(Page("a", "/web/close.script?n=salt"), "[abc]");
    // The connection lets go of the session once its answer is out.
    EXPECT_TRUE(webtest::WaitFor([&] {
        CWebSession::CleanOldSessions(5);
        return CWebSession::Sessions().Find(CString(id.c_str())) == nullptr;
    }));
    EXPECT_EQ(Page("a", "/web/get.script?n=salt"), "[]");
    EXPECT_NE(Page("a", "/web/id.script"), id);
}

TEST_F(CScriptHtmlPagesTest, CountsAVariableOverThreeSessions)
{
    ASSERT_EQ(Page("a", "/web/set.script?n=mode&v=race"), "set");
    ASSERT_EQ(Page("b", "/web/set.script?n=mode&v=x"), "set");
    ASSERT_EQ(Page("c", "/web/set.script?n=other&v=x"), "set");
    // A variable with an empty value still counts; a page cannot set one, so the test does.
    const std::string id = Page("b", "/web/id.script");
    CWebSession* b = CWebSession::FindAndHold(CString(id.c_str()));
    ASSERT_NE(b, nullptr);
    b->variables[CString("mode")] = CVariant(CString(""));
    b->Release();
    EXPECT_EQ(Page("c", "/web/count.script?n=mode"), "2");
    EXPECT_EQ(Page("c", "/web/count.script?n=other"), "1");
    EXPECT_EQ(Page("c", "/web/count.script?n=none"), "0");
}

TEST_F(CScriptHtmlPagesTest, KeepsAPostedMegabyteVerbatim)
{
    std::string big;
    for (int k = 0; big.size() < (1u << 20); ++k)
        big += char('a' + (k * 7) % 26);
    big.resize(1u << 20);
    const std::string upload = folder + "/big.txt";
    const std::string received = folder + "/big.out";
    peers::WriteFile(upload, big);
    const std::string jar = jarFolder + "/big.jar";
    ASSERT_EQ(Curl("-b '" + jar + "' -c '" + jar + "' --data-urlencode 'd@" + upload + "' '" +
                   Url("/web/pushpost.script") + "'"),
              "pushed");
    Curl("-b '" + jar + "' -c '" + jar + "' -o '" + received + "' '" + Url("/web/rawpop.script?f=bigfifo") + "'");
    const std::string back = peers::ReadFile(received);
    ASSERT_EQ(back.size(), big.size());
    EXPECT_TRUE(back == big);
}

TEST_F(CScriptHtmlPagesTest, EightConnectionsPushAndPopConcurrently)
{
    const int kClients = 8;
    const int kRounds = 10;
    std::vector<std::vector<std::string> > seen(kClients);
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            const std::string jar = "conc" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i)
            {
                const std::string got = Unbracket(
                    Page(jar, "/web/pushpop.script?f=concpages&d=" + std::to_string(t) + ":" + std::to_string(i)));
                if (!got.empty())
                    seen[t].push_back(got);
            }
            // One request reads up to 100 entries, each followed by a bar.
            std::istringstream rest(Page(jar, "/web/drain.script?f=concpages"));
            std::string entry;
            while (std::getline(rest, entry, '|'))
                if (!entry.empty())
                    seen[t].push_back(entry);
        });
    for (std::thread& client : clients)
        client.join();
    // Every browser reads each producer's entries in push order, each once, its own all.
    for (int t = 0; t < kClients; ++t)
    {
        std::map<int, int> next;
        for (const std::string& entry : seen[t])
        {
            const size_t colon = entry.find(':');
            ASSERT_NE(colon, std::string::npos) << entry.substr(0, 300);
            const int producer = std::stoi(entry.substr(0, colon));
            const int round = std::stoi(entry.substr(colon + 1));
            if (next.count(producer))
                EXPECT_EQ(round, next[producer]) << "browser " << t << " entry " << entry;
            next[producer] = round + 1;
        }
        EXPECT_EQ(next[t], kRounds) << "browser " << t;
    }
}
} // namespace
