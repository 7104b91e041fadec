// The session, counter, variable-dump and FIFO built-ins of the page layer, run straight on an
// interpreter with sessions of the test's own.
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/script/CScriptHtml.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
SScriptRun RunInSession(CWebSession* session, const std::string& text)
{
    CScriptHtml script;
    script.SetSession(session);
    return RunText(script, text);
}

// A FIFO name no other test uses: the rings live as long as the process.
std::string FreshFifo(const char* stem)
{
    static std::atomic<int> next(0);
    return std::string(stem) + std::to_string(next++);
}

std::string Cell(CRows& rows, int row, const char* column)
{
    CRow out;
    if (!rows.GetRow(row, out))
        return "<no row>";
    return out[column].toString().c_str();
}

struct SSessionCase
{
    const char* name;
    const char* script;
    const char* expected;
};

const SSessionCase kSessionCases[] = {
    {"SetThenGet", "setSession('salt', 'abc') getSession('salt')", "abc"},
    {"EmptyValueRemoves", "setSession('x', 'v') setSession('x', '') getSession('x')", ""},
    {"MissingValueRemoves", "setSession('x', 'v') setSession('x') getSession('x')", ""},
    {"MissingVariableIsEmpty", "getSession('never')", ""},
    {"NumbersKeepTheirText", "setSession('n', 42) getSession('n')", "42"},
    {"SessionIdIsTheSessions", "getSessionId()", "page-session"},
    {"CloseSessionKeepsWorkingInTheRequest", "setSession('a', 'b') closeSession() getSession('a')", "b"},
};

class CScriptHtmlSessionCaseTest : public ::testing::TestWithParam<SSessionCase>
{
};

TEST_P(CScriptHtmlSessionCaseTest, WritesTheExpectedText)
{
    CWebSession session(CString("page-session"));
    const SScriptRun run = RunInSession(&session, GetParam().script);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, CScriptHtmlSessionCaseTest, ::testing::ValuesIn(kSessionCases),
                         [](const ::testing::TestParamInfo<SSessionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CScriptHtmlSessionTest, RemovingAnAbsentVariableLeavesTheCountAlone)
{
    CWebSession session(CString("s"));
    RunInSession(&session, "setSession('kept', 1)");
    ASSERT_EQ(session.variables.GetCount(), 1u);
    RunInSession(&session, "setSession('never', '')");
    EXPECT_EQ(session.variables.GetCount(), 1u);
    RunInSession(&session, "setSession('kept', '')");
    EXPECT_EQ(session.variables.GetCount(), 0u);
}

TEST(CScriptHtmlSessionTest, CloseSessionMakesTheSessionLookIdleSinceTheEpoch)
{
    CWebSession session(CString("s"));
    ASSERT_NE(session.GetLastAccessMs(), 0);
    const SScriptRun run = RunInSession(&session, "closeSession()");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(session.GetLastAccessMs(), 0);
}

struct SNoSessionCase
{
    const char* name;
    const char* script;
};

const SNoSessionCase kNeedsSession[] = {
    {"setSession", "setSession('a', 'b')"}, {"getSession", "getSession('a')"},
    {"getSessionId", "getSessionId()"},     {"showAllVariables", "showAllVariables()"},
    {"push", "push('f', 'x')"},             {"pop", "pop('f')"},
};

class CScriptHtmlNoSessionTest : public ::testing::TestWithParam<SNoSessionCase>
{
};

TEST_P(CScriptHtmlNoSessionTest, ReportsNoWebSessionAndFailsTheCall)
{
    const SScriptRun run = RunInSession(nullptr, GetParam().script);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.HasErrorContaining("No web session")) << GetParam().script;
    EXPECT_TRUE(run.HasErrorContaining(std::string("Extermal function '") + GetParam().name + "' failed"));
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Sessions, CScriptHtmlNoSessionTest, ::testing::ValuesIn(kNeedsSession),
                         [](const ::testing::TestParamInfo<SNoSessionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CScriptHtmlSessionTest, CloseSessionWithoutSessionDoesNothingAndSucceeds)
{
    const SScriptRun run = RunInSession(nullptr, "closeSession() 'after'");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, "after");
}

TEST(CScriptHtmlSessionTest, CallsWithoutNameFailWithoutError)
{
    CWebSession session(CString("s"));
    for (const char* script : {"setSession()", "getSession()", "countSessionVariable()"})
    {
        const SScriptRun run = RunInSession(&session, script);
        EXPECT_TRUE(run.HasErrorContaining("failed")) << script;
        EXPECT_FALSE(run.HasErrorContaining("No web session")) << script;
    }
}

TEST(CScriptHtmlSessionTest, CountSessionVariableCountsSessionsHoldingTheName)
{
    CWebSession::Sessions().Clear();
    const char* ids[] = {"count-1", "count-2", "count-3"};
    for (const char* id : ids)
        CWebSession::Create(CString(id))->Release();
    CWebSession* first = CWebSession::FindAndHold(CString("count-1"));
    CWebSession* second = CWebSession::FindAndHold(CString("count-2"));
    ASSERT_TRUE(first && second);
    first->variables[CString("mode")] = CVariant(CString("race"));
    // An empty value still counts: the name is there.
    second->variables[CString("mode")] = CVariant(CString(""));
    const SScriptRun run = RunInSession(first, "countSessionVariable('mode') ',' countSessionVariable('none')");
    EXPECT_EQ(run.out, "2,0");
    first->Release();
    second->Release();
    CWebSession::Sessions().Clear();
}

TEST(CScriptHtmlSessionTest, CountSessionVariableGivesNothingWhileTheMapIsWritten)
{
    CWebSession::Sessions().Clear();
    CWebSession::Create(CString("busy"))->Release();
    CRWLock& lock = CWebSession::Sessions().GetLock();
    std::atomic<bool> held(false);
    std::atomic<bool> done(false);
    std::thread writer([&] {
        lock.EnterRWLock();
        held = true;
        while (!done)
            std::this_thread::yield();
        lock.LeaveRWLock();
    });
    while (!held)
        std::this_thread::yield();
    CWebSession session(CString("s"));
    const SScriptRun run = RunInSession(&session, "'[' countSessionVariable('mode') ']'");
    done = true;
    writer.join();
    EXPECT_EQ(run.out, "[]");
    EXPECT_TRUE(run.errors.empty());
    CWebSession::Sessions().Clear();
}

TEST(CScriptHtmlSessionTest, CountersWriteDecimalNumbers)
{
    CWebSession::Sessions().Clear();
    CWebSession::Create(CString("one"))->Release();
    CWebSession session(CString("s"));
    const SScriptRun run = RunInSession(
        &session, "getSessionCount() ',' getWebSocketCount() ',' getWsReceivedCount() ',' getWsTransmittedCount() "
                  "',' getHttpDataCount()");
    EXPECT_EQ(run.out, "1,0,0,0,0");
    const SScriptRun threads = RunInSession(&session, "getThreadCount() ',' getSocketCount()");
    EXPECT_TRUE(threads.errors.empty());
    EXPECT_EQ(threads.out.find_first_not_of("0123456789,"), std::string::npos) << threads.out;
    CWebSession::Sessions().Clear();
}

TEST(CScriptHtmlSessionTest, ShowAllVariablesListsFramesScriptSessionAndDatasets)
{
    CWebSession session(CString("s"));
    session.datasets.Add(CString("b"), CRows());
    session.datasets.Add(CString("a"), CRows());
    CScriptHtml script;
    script.SetSession(&session);
    const SScriptRun run =
        RunText(script, "$v = 'one'; setSession('mode', 'race'); setGlobal('dumpGlobal', 'g'); push('" +
                            FreshFifo("dump") + "', 'x'); showAllVariables()");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    CRows* rows = session.datasets.Find(CString("variables"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(run.out, std::to_string(rows->GetCount()));
    std::vector<std::string> names;
    std::map<std::string, std::string> data;
    for (unsigned k = 0; k < rows->GetCount(); ++k)
    {
        names.push_back(Cell(*rows, int(k), "variable"));
        data[names.back()] = Cell(*rows, int(k), "data");
    }
    // The root frame's variables are the script's: listed as LOCAL and again as SCRIPT.
    EXPECT_EQ(data["LOCAL(root):$v"], "one");
    EXPECT_EQ(data["SCRIPT:$v"], "one");
    // A global holds bytes, whose text form is their Base64.
    EXPECT_EQ(data["GLOBAL:\"dumpGlobal\""], "Zw==");
    EXPECT_EQ(data["SESSION:mode"], "race");
    EXPECT_EQ(data["DATASETS"], "a,b");
    EXPECT_EQ(names.back(), "DATASETS");
    bool position = false;
    for (const std::string& name : names)
        position = position || (name.rfind("SESSION:dump", 0) == 0 && name.size() > 2 &&
                                name.compare(name.size() - 2, 2, "_B") == 0);
    EXPECT_TRUE(position);
    const auto local = std::find(names.begin(), names.end(), "LOCAL(root):$v");
    const auto scriptRow = std::find(names.begin(), names.end(), "SCRIPT:$v");
    const auto globalRow = std::find(names.begin(), names.end(), "GLOBAL:\"dumpGlobal\"");
    const auto sessionRow = std::find(names.begin(), names.end(), "SESSION:mode");
    EXPECT_LT(local, scriptRow);
    EXPECT_LT(scriptRow, globalRow);
    EXPECT_LT(globalRow, sessionRow);
}

TEST(CScriptHtmlSessionTest, ShowAllVariablesListsTheParametersOfACallingFunction)
{
    CWebSession session(CString("s"));
    const SScriptRun run = RunInSession(&session, "f($p) { showAllVariables() } f('seven')");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    CRows* rows = session.datasets.Find(CString("variables"));
    ASSERT_NE(rows, nullptr);
    bool found = false;
    for (unsigned k = 0; k < rows->GetCount(); ++k)
    {
        const std::string name = Cell(*rows, int(k), "variable");
        if (name.rfind("CALL(", 0) == 0 && name.find("):p") != std::string::npos &&
            Cell(*rows, int(k), "data") == "seven")
            found = true;
    }
    EXPECT_TRUE(found);
}

// ---- FIFOs ----

TEST(CScriptHtmlFifoTest, ASessionReadsItsOwnPushOnce)
{
    CWebSession session(CString("s"));
    const std::string fifo = FreshFifo("news");
    const SScriptRun run = RunInSession(&session, "push('" + fifo + "', 'a') '[' pop('" + fifo + "') '][' pop('" +
                                                      fifo + "') ']'");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, "[a][]");
}

TEST(CScriptHtmlFifoTest, AnotherSessionStartsAtThePresent)
{
    CWebSession writer(CString("w"));
    CWebSession reader(CString("r"));
    const std::string fifo = FreshFifo("news");
    RunInSession(&writer, "push('" + fifo + "', 'a')");
    EXPECT_EQ(RunInSession(&reader, "pop('" + fifo + "')").out, "");
    RunInSession(&writer, "push('" + fifo + "', 'b')");
    EXPECT_EQ(RunInSession(&reader, "pop('" + fifo + "') pop('" + fifo + "')").out, "b");
}

TEST(CScriptHtmlFifoTest, PopOfAnUnknownFifoCreatesNothing)
{
    CWebSession session(CString("s"));
    const std::string fifo = FreshFifo("nosuch");
    const SScriptRun run = RunInSession(&session, "'[' pop('" + fifo + "') ']'");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.out, "[]");
    EXPECT_EQ(session.variables.GetCount(), 0u);
    // Still unknown: a later reader is not given a position in it.
    EXPECT_EQ(RunInSession(&session, "'[' pop('" + fifo + "') ']'").out, "[]");
    EXPECT_EQ(session.variables.GetCount(), 0u);
}

struct SFifoErrorCase
{
    const char* script;
    const char* error;
};

const SFifoErrorCase kFifoErrors[] = {
    {"push('x')", "push(<fifo_name>,<data>): Wrong number of parameters"},
    {"push('x', 1, 2)", "push(<fifo_name>,<data>): Wrong number of parameters"},
    {"push('', 1)", "push(<fifo_name>,<data>): Wrong number of parameters"},
    {"pop()", "pop(<fifo_name>): Wrong number of parameters"},
    {"pop('x', 1)", "pop(<fifo_name>): Wrong number of parameters"},
    {"pop('')", "pop(<fifo_name>): Wrong number of parameters"},
};

class CScriptHtmlFifoErrorTest : public ::testing::TestWithParam<SFifoErrorCase>
{
};

TEST_P(CScriptHtmlFifoErrorTest, ReportsTheUsageError)
{
    CWebSession session(CString("s"));
    const SScriptRun run = RunInSession(&session, GetParam().script);
    EXPECT_TRUE(run.HasErrorContaining(GetParam().error)) << GetParam().script;
    EXPECT_TRUE(run.HasErrorContaining("failed"));
}

INSTANTIATE_TEST_SUITE_P(Fifos, CScriptHtmlFifoErrorTest, ::testing::ValuesIn(kFifoErrors));

TEST(CScriptHtmlFifoTest, The257thPushOverwritesTheFirstSlot)
{
    CWebSession writer(CString("w"));
    CWebSession behind(CString("b"));
    CWebSession exact(CString("e"));
    const std::string fifo = FreshFifo("ring");
    RunInSession(&writer, "push('" + fifo + "', 'first')");
    // Stands at the write index, slot 1.
    RunInSession(&exact, "pop('" + fifo + "')");
    const SScriptRun run =
        RunInSession(&writer, "for ($i = 1; $i <= 256; $i++) { push('" + fifo + "', 'e' + $i) }");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    // A reader exactly 256 entries behind stands at the write index again: nothing new.
    EXPECT_EQ(RunInSession(&exact, "'[' pop('" + fifo + "') ']'").out, "[]");
    // 257 entries: slot 0 now holds the last one; a reader at slot 0 gets it and is then current.
    RunInSession(&behind, "setSession('" + fifo + "_B', '0')");
    EXPECT_EQ(RunInSession(&behind, "pop('" + fifo + "') '|' pop('" + fifo + "')").out, "e256|");
}

TEST(CScriptHtmlFifoTest, PositionOutsideTheRingReadsAsTheWriteIndex)
{
    CWebSession writer(CString("w"));
    const std::string fifo = FreshFifo("pos");
    RunInSession(&writer, "push('" + fifo + "', 'a') push('" + fifo + "', 'b')");
    for (const char* position : {"256", "4000000000", "-1", "'abc'", "'1.5'"})
    {
        CWebSession reader(CString("r"));
        RunInSession(&reader, std::string("setSession('") + fifo + "_B', " + position + ")");
        const SScriptRun run = RunInSession(&reader, "'[' pop('" + fifo + "') ']'");
        EXPECT_TRUE(run.errors.empty()) << position;
        EXPECT_EQ(run.out, "[]") << position;
        const CVariant* stored = reader.variables.Find(CString((fifo + "_B").c_str()));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->toString(), CString("2")) << position;
    }
    CWebSession reader(CString("r"));
    RunInSession(&reader, "setSession('" + fifo + "_B', 1)");
    EXPECT_EQ(RunInSession(&reader, "pop('" + fifo + "')").out, "b");
}

TEST(CScriptHtmlFifoTest, PositionIsASessionVariableHoldingANumber)
{
    CWebSession session(CString("s"));
    const std::string fifo = FreshFifo("vis");
    const CString name((fifo + "_B").c_str());
    RunInSession(&session, "push('" + fifo + "', 'a')");
    const CVariant* before = session.variables.Find(name);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->GetType(), unsigned(CVariant::number));
    EXPECT_EQ(before->toString(), CString("0"));
    EXPECT_EQ(RunInSession(&session, "pop('" + fifo + "')").out, "a");
    EXPECT_EQ(session.variables.Find(name)->toString(), CString("1"));
    // getSession writes the stored payload: the number's bytes.
    EXPECT_EQ(RunInSession(&session, "getSession('" + fifo + "_B')").out, "\x01");
}

TEST(CScriptHtmlFifoTest, KeepsAMegabyteEntryVerbatim)
{
    CWebSession session(CString("s"));
    const std::string fifo = FreshFifo("big");
    std::string big;
    for (int k = 0; big.size() < (1u << 20); ++k)
        big += char('!' + (k * 31) % 90);
    big.resize(1u << 20);
    CScriptHtml script;
    script.SetSession(&session);
    ASSERT_TRUE(script.Load(CString(("push('" + fifo + "', $data) pop('" + fifo + "')").c_str())));
    SetVariable(script.GetVariables(), "data", big);
    const SScriptRun run = RunLoaded(script);
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    ASSERT_EQ(run.out.size(), big.size());
    EXPECT_TRUE(run.out == big);
}

TEST(CScriptHtmlFifoTest, EntryLargerThanABodyIsRefusedWithALogLine)
{
    const CHttpProtocol::SLimits saved = CHttpProtocol::GetLimits();
    CHttpProtocol::SLimits limits = saved;
    limits.maxBody = 1000;
    CHttpProtocol::SetLimits(limits);
    CWebSession session(CString("s"));
    const std::string fifo = FreshFifo("limit");
    CScriptHtml script;
    script.SetSession(&session);
    ASSERT_TRUE(script.Load(CString(("push('" + fifo + "', $data) '[' pop('" + fifo + "') ']'").c_str())));
    CLogCapture log;
    const struct
    {
        size_t size;
        bool kept;
    } cases[] = {{1001, false}, {1000, true}, {100000, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        CLogCapture::ClearTexts();
        const std::string data(c.size, 'd');
        SetVariable(script.GetVariables(), "data", data);
        const SScriptRun run = RunLoaded(script);
        EXPECT_TRUE(run.errors.empty());
        EXPECT_EQ(run.out, c.kept ? "[" + data + "]" : std::string("[]"));
        EXPECT_EQ(CLogCapture::Contains("push(): entry of " + std::to_string(c.size) + " bytes for fifo '" + fifo +
                                        "' over the limit of 1000 bytes; refused"),
                  !c.kept);
    }
    CHttpProtocol::SetLimits(saved);
}

TEST(CScriptHtmlFifoTest, RingDropsItsOldestEntriesPastSixtyFourMegabytes)
{
    const std::string fifo = FreshFifo("bound");
    CWebSession reader(CString("reader"));
    CWebSession writer(CString("writer"));
    // The reader's position is set by its own push, before the writer's 70 entries of 1 MiB.
    RunInSession(&reader, "push('" + fifo + "', 'first')");
    CScriptHtml push;
    push.SetSession(&writer);
    ASSERT_TRUE(push.Load(CString(("push('" + fifo + "', $data)").c_str())));
    const int kEntries = 70;
    for (int i = 0; i < kEntries; ++i)
    {
        SetVariable(push.GetVariables(), "data", std::string(1u << 20, char('A' + i % 50)));
        ASSERT_TRUE(RunLoaded(push).errors.empty());
    }
    // 64 MiB stay: the first entry and the writer's oldest six give way, the rest read in order.
    CScriptHtml pop;
    pop.SetSession(&reader);
    ASSERT_TRUE(pop.Load(CString(("pop('" + fifo + "')").c_str())));
    std::string seen;
    for (int i = 0; i <= kEntries; ++i)
    {
        const SScriptRun run = RunLoaded(pop);
        if (run.out.empty())
            seen += '-';
        else
        {
            ASSERT_EQ(run.out.size(), 1u << 20);
            ASSERT_EQ(run.out.find_first_not_of(run.out[0]), std::string::npos);
            seen += run.out[0];
        }
    }
    std::string expected(7, '-');
    for (int i = 7 - 1; i < kEntries; ++i)
        expected += char('A' + i % 50);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(RunLoaded(pop).out, "");
}

TEST(CScriptHtmlFifoConcurrentTest, EightSessionsPushAndPopConsistently)
{
    const std::string fifo = FreshFifo("conc");
    const int kThreads = 8;
    const int kRounds = 25;
    std::vector<std::vector<std::string> > seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CWebSession session(CString(("c" + std::to_string(t)).c_str()));
            CScriptHtml script;
            script.SetSession(&session);
            for (int i = 0; i < kRounds; ++i)
            {
                const std::string entry = std::to_string(t) + ":" + std::to_string(i);
                const SScriptRun run =
                    RunText(script, "push('" + fifo + "', '" + entry + "') pop('" + fifo + "')");
                if (!run.out.empty())
                    seen[t].push_back(run.out);
            }
            for (int k = 0; k <= kThreads * kRounds; ++k)
            {
                const SScriptRun run = RunText(script, "pop('" + fifo + "')");
                if (run.out.empty())
                    break;
                seen[t].push_back(run.out);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 200 entries fit the ring: every session reads, in push order and each once, what was pushed
    // between its first push and its last pop, its own entries included.
    for (int t = 0; t < kThreads; ++t)
    {
        std::map<int, int> next;
        for (const std::string& entry : seen[t])
        {
            const int producer = std::stoi(entry.substr(0, entry.find(':')));
            const int round = std::stoi(entry.substr(entry.find(':') + 1));
            if (next.count(producer))
                EXPECT_EQ(round, next[producer]) << "reader " << t << " entry " << entry;
            next[producer] = round + 1;
        }
        EXPECT_EQ(next[t], kRounds) << "reader " << t;
        int own = 0;
        for (const std::string& entry : seen[t])
            if (entry.rfind(std::to_string(t) + ":", 0) == 0)
                EXPECT_EQ(entry, std::to_string(t) + ":" + std::to_string(own++));
        EXPECT_EQ(own, kRounds);
    }
}
} // namespace
