// The global-variable, transaction-lock and mail built-ins: values every
// script sees, locks that keep scripts on two threads apart and are given
// back when a run ends, and mail through a fake mail client.
#include "common/database/CRows.h"
#include "common/script/CScript.h"
#include "common/script/ScriptMail.h"
#include "tests/base/LogCapture.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
template <class Condition> bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string Global(const char* name)
{
    const CVariant* value = CScript::GetGlobalVariables().Find(CElement(name, CTokens::STRING));
    return value ? Bytes(value->toByteArray()) : std::string();
}

bool GlobalIsSet(const char* name)
{
    return CScript::GetGlobalVariables().Find(CElement(name, CTokens::STRING));
}

// One script run on a thread of its own.
class CScriptOnThread
{
public:
    explicit CScriptOnThread(const std::string& text)
        : m_thread([this, text] { m_run = RunText(m_script, text); })
    {
    }
    ~CScriptOnThread() { Join(); }

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    CScript& Script() { return m_script; }
    // After Join.
    const SScriptRun& Result() const { return m_run; }

private:
    CScript m_script;
    SScriptRun m_run;
    std::thread m_thread;
};

// Puts the process-wide wait back after a test that changes it.
struct SWaitGuard
{
    unsigned saved = CScript::GetTransactionWait();
    ~SWaitGuard() { CScript::SetTransactionWait(saved); }
};

// ---- Global variables ----

TEST(CScriptGlobalTest, ValueSetIsSeenByEveryScript)
{
    EXPECT_EQ(RunText("'<' getGlobal(NeverSetGlobal) '>'").out, "<>");
    ASSERT_TRUE(RunText("setGlobal(SharedGlobal, 'abc')").ok);
    EXPECT_EQ(RunText("getGlobal(SharedGlobal)").out, "abc");
    EXPECT_EQ(RunText("getGlobal('SharedGlobal')").out, "abc");
    CScriptOnThread other("getGlobal(SharedGlobal)");
    other.Join();
    EXPECT_EQ(other.Result().out, "abc");
    // Kept as the value's bytes, apart from the script's own variables.
    EXPECT_EQ(Global("SharedGlobal"), "abc");
    EXPECT_EQ(RunText("$SharedGlobal").out, "");
}

TEST(CScriptGlobalTest, LaterValueReplacesAndEmptyValueIsStored)
{
    ASSERT_TRUE(RunText("setGlobal(ReplacedGlobal, 'first') setGlobal(ReplacedGlobal, 'second')").ok);
    EXPECT_EQ(RunText("getGlobal(ReplacedGlobal)").out, "second");
    ASSERT_TRUE(RunText("setGlobal(ReplacedGlobal, '')").ok);
    EXPECT_TRUE(GlobalIsSet("ReplacedGlobal"));
    EXPECT_EQ(RunText("'<' getGlobal(ReplacedGlobal) '>'").out, "<>");
    // Letter case counts in names.
    EXPECT_EQ(RunText("setGlobal(CaseGlobal, 'a') getGlobal(caseglobal)").out, "");
}

TEST(CScriptGlobalTest, BinaryValuesKeepTheirBytes)
{
    CScript script;
    script.GetVariables()[CElement("raw", CTokens::VARIABLE)] = CVariant(CByteArray("\x00\x01\xff", 3));
    ASSERT_TRUE(RunText(script, "setGlobal(BinaryGlobal, $raw)").ok);
    EXPECT_EQ(RunText("getGlobal(BinaryGlobal)").out, std::string("\x00\x01\xff", 3));
}

// ---- Transaction locks ----

TEST(CScriptTransactionConcurrentTest, TwoScriptsOnTwoThreadsExcludeEachOther)
{
    ASSERT_TRUE(RunText("setGlobal(ExclusionCounter, 0)").ok);
    // Read, pause and write back: without the lock the two scripts lose each other's counts.
    const std::string body =
        "for ($i = 0; $i < 150; $i++) { beginTransaction(Exclusion); "
        "$v = getGlobal(ExclusionCounter); sleep(0); setGlobal(ExclusionCounter, $v + 1); "
        "endTransaction(Exclusion); }";
    CScriptOnThread first(body), second(body);
    first.Join();
    second.Join();
    EXPECT_TRUE(first.Result().ok);
    EXPECT_TRUE(second.Result().ok);
    EXPECT_EQ(Global("ExclusionCounter"), "300");
}

TEST(CScriptTransactionConcurrentTest, SecondScriptWaitsUntilTheFirstLeaves)
{
    CScriptOnThread holder("beginTransaction(Handover) setGlobal(HandoverIn, 1) sleep(200) "
                           "setGlobal(HandoverOut, 'left') endTransaction(Handover) sleep(60000)");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("HandoverIn"); }));
    CScriptOnThread waiter("beginTransaction(Handover) getGlobal(HandoverOut) endTransaction(Handover)");
    waiter.Join();
    holder.Script().Stop();
    holder.Join();
    EXPECT_TRUE(waiter.Result().ok);
    EXPECT_EQ(waiter.Result().out, "left");
}

TEST(CScriptTransactionConcurrentTest, UnnamedCallsShareOneLock)
{
    CScriptOnThread holder(
        "beginTransaction() setGlobal(UnnamedIn, 1) sleep(200) setGlobal(UnnamedOut, 'left') "
        "endTransaction('') sleep(60000)");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("UnnamedIn"); }));
    CScriptOnThread waiter("beginTransaction('') getGlobal(UnnamedOut) endTransaction()");
    waiter.Join();
    holder.Script().Stop();
    holder.Join();
    EXPECT_EQ(waiter.Result().out, "left");
}

TEST(CScriptTransactionConcurrentTest, EnteredTwiceIsHeldUntilLeftTwice)
{
    CScriptOnThread holder(
        "beginTransaction(Twice) beginTransaction(Twice) endTransaction(Twice) "
        "setGlobal(TwiceHalf, 1) sleep(200) setGlobal(TwiceOut, 'left') endTransaction(Twice) "
        "sleep(60000)");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("TwiceHalf"); }));
    CScriptOnThread waiter("beginTransaction(Twice) getGlobal(TwiceOut) endTransaction(Twice)");
    waiter.Join();
    holder.Script().Stop();
    holder.Join();
    EXPECT_EQ(waiter.Result().out, "left");
}

TEST(CScriptTransactionConcurrentTest, LeavingALockOfAnotherThreadChangesNothing)
{
    CScriptOnThread holder("beginTransaction(Foreign) setGlobal(ForeignIn, 1) sleep(200) "
                           "setGlobal(ForeignOut, 'left') endTransaction(Foreign) sleep(60000)");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("ForeignIn"); }));
    CScriptOnThread waiter("endTransaction(Foreign) endTransaction(NeverEntered) beginTransaction(Foreign) "
                           "getGlobal(ForeignOut) endTransaction(Foreign)");
    waiter.Join();
    holder.Script().Stop();
    holder.Join();
    EXPECT_TRUE(waiter.Result().ok);
    EXPECT_EQ(waiter.Result().out, "left");
}

TEST(CScriptTransactionConcurrentTest, FailingScriptLeavesTheLockFree)
{
    CLogCapture capture;
    SWaitGuard guard;
    CScript::SetTransactionWait(5000);
    CScriptOnThread failing("beginTransaction(Failing) 'inside' word = 1; endTransaction(Failing)");
    failing.Join();
    EXPECT_FALSE(failing.Result().ok);
    EXPECT_EQ(failing.Result().out, "inside");
    EXPECT_TRUE(CLogCapture::Contains("Transaction lock 'Failing' still held when the run ended: released"));
    CScriptOnThread next("beginTransaction(Failing) 'got it' endTransaction(Failing)");
    next.Join();
    EXPECT_TRUE(next.Result().ok);
    EXPECT_EQ(next.Result().out, "got it");
}

TEST(CScriptTransactionConcurrentTest, LockLeftOpenIsGivenBackWhenTheRunEnds)
{
    SWaitGuard guard;
    CScript::SetTransactionWait(5000);
    CScriptOnThread forgetful("beginTransaction(Forgotten) beginTransaction(Forgotten) 'done'");
    forgetful.Join();
    EXPECT_TRUE(forgetful.Result().ok);
    CScriptOnThread next("beginTransaction(Forgotten) 'got it'");
    next.Join();
    EXPECT_EQ(next.Result().out, "got it");
}

TEST(CScriptTransactionConcurrentTest, WaitEndsAfterTheSetTimeWithAnError)
{
    SWaitGuard guard;
    CScript::SetTransactionWait(100);
    CScriptOnThread holder("beginTransaction(Bounded) setGlobal(BoundedIn, 1) sleep(60000)");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("BoundedIn"); }));
    const auto start = std::chrono::steady_clock::now();
    CScriptOnThread waiter("'before' beginTransaction(Bounded) 'after'");
    waiter.Join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    holder.Script().Stop();
    holder.Join();
    EXPECT_FALSE(waiter.Result().ok);
    EXPECT_EQ(waiter.Result().out, "before");
    ASSERT_EQ(waiter.Result().errors.size(), 1u);
    EXPECT_EQ(waiter.Result().errors[0].rfind(
                  "beginTransaction(name); lock 'Bounded' still taken after 100 ms (row=", 0),
              0u)
        << waiter.Result().errors[0];
}

TEST(CScriptTransactionConcurrentTest, StopEndsAWaitingScript)
{
    CScriptOnThread holder("beginTransaction(Stopped) setGlobal(StoppedIn, 1) sleep(60000)");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("StoppedIn"); }));
    CScriptOnThread waiter("setGlobal(StoppedWaiting, 1) beginTransaction(Stopped) 'after'");
    ASSERT_TRUE(WaitFor([] { return GlobalIsSet("StoppedWaiting"); }));
    waiter.Script().Stop();
    waiter.Join();
    EXPECT_TRUE(waiter.Result().ok);
    EXPECT_EQ(waiter.Result().out, "");
    holder.Script().Stop();
    holder.Join();
}

TEST(CScriptTransactionTest, SameThreadEntersAgain)
{
    const SScriptRun run =
        RunText("beginTransaction(Again) beginTransaction(Again) 'in' endTransaction(Again) "
                "endTransaction(Again) endTransaction(Again) 'out'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "inout");
}

// ---- Argument failures ----

struct SGlobalFailure
{
    const char* script;
    const char* error;
};

const SGlobalFailure kGlobalFailures[] = {
    {"setGlobal(word = 1, 'x')", "setGlobal(type,XXX) evaluation failed"},
    {"setGlobal(FailedGlobal, word = 1)", "setGlobal(XXX,value) evaluation failed"},
    {"getGlobal(word = 1)", "getGlobal(XXX) evaluation failed"},
    {"beginTransaction(word = 1)", "beginTransaction(name); name evaluation failed"},
    {"endTransaction(word = 1)", "endTransaction(name); name evaluation failed"},
    {"sendMail(word = 1, 'f@x.org', 't@x.org', s, m)",
     "sendMail(mailServer,from,recipient(s),subject,message), mailServer evaluation failed"},
    {"sendMail('', 'f@x.org', 't@x.org', s, m)",
     "sendMail(mailServer,from,recipient(s),subject,message), mailServer evaluation failed"},
    {"sendMail(smtp, '', 't@x.org', s, m)",
     "sendMail(mailServer,from,recipient(s),subject,message), from evaluation failed"},
    {"sendMail(smtp, 'f@x.org', word = 1, s, m)",
     "sendMail(mailServer,from,recipient(s),subject,message), recipient(s) evaluation failed"},
    {"sendMail(smtp, 'f@x.org', '', s, m)",
     "sendMail(mailServer,from,recipient(s),subject,message), recipient(s) evaluation failed"},
    {"sendMail(smtp, 'f@x.org', 't@x.org', '', m)",
     "sendMail(mailServer,from,recipient(s),subject,message), subject evaluation failed"},
    {"sendMail(smtp, 'f@x.org', 't@x.org', s)",
     "sendMail(mailServer,from,recipient(s),subject,message), message evaluation failed"},
};

class CScriptGlobalFailureTest : public ::testing::TestWithParam<SGlobalFailure>
{
};

TEST_P(CScriptGlobalFailureTest, FailureAddsTheBuiltInsLine)
{
    const SScriptRun run = RunText(std::string("'a' ") + GetParam().script + " 'b'");
    EXPECT_FALSE(run.ok) << GetParam().script;
    EXPECT_EQ(run.out, "a");
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors.back().rfind(std::string(GetParam().error) + " (row=", 0), 0u) << run.errors.back();
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptGlobalFailureTest, ::testing::ValuesIn(kGlobalFailures));

// ---- Mail ----

struct SSentMail
{
    std::string server, from, replyTo, recipient, subject, body;
};

std::mutex g_mailLock;
std::vector<SSentMail> g_sent;

// Refuses every recipient whose address holds "refused".
bool FakeSend(const CString& server, const CString& from, const CString& replyTo, const CString& recipient,
              const CString& subject, const CString& body, CString& error)
{
    std::lock_guard<std::mutex> hold(g_mailLock);
    g_sent.push_back(
        {server.c_str(), from.c_str(), replyTo.c_str(), recipient.c_str(), subject.c_str(), body.c_str()});
    if (recipient.Contains(CString("refused")))
    {
        error = CString("550 mailbox unavailable");
        return false;
    }
    return true;
}

const SScriptMailHook kFakeMail = {&FakeSend};

class CScriptMailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_sent.clear();
        SetScriptMailHook(&kFakeMail);
    }
    void TearDown() override { SetScriptMailHook(nullptr); }

    // Runs sendMail with the recipients text in $to.
    SScriptRun Send(const std::string& recipients, const std::string& from = "Timing <timing@track.org>")
    {
        CScript script;
        SetVariable(script.GetVariables(), "to", recipients);
        SetVariable(script.GetVariables(), "from", from);
        return RunText(script, "sendMail('smtp.track.org:25', $from, $to, 'Results', '<b>Heat 1</b>')");
    }
};

TEST_F(CScriptMailTest, OneRecipientGivesOk)
{
    const SScriptRun run = Send("driver@kart.org");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "OK\n");
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].server, "smtp.track.org:25");
    EXPECT_EQ(g_sent[0].from, "Timing <timing@track.org>");
    EXPECT_EQ(g_sent[0].replyTo, "");
    EXPECT_EQ(g_sent[0].recipient, "driver@kart.org");
    EXPECT_EQ(g_sent[0].subject, "Results");
    EXPECT_EQ(g_sent[0].body, "<b>Heat 1</b>");
}

TEST_F(CScriptMailTest, OneMessagePerRecipientLine)
{
    CLogCapture capture;
    const SScriptRun run = Send("  first@kart.org \nsecond@kart.org\r\n");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "Mail sent to 'first@kart.org'\nMail sent to 'second@kart.org'\n");
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].recipient, "first@kart.org");
    EXPECT_EQ(g_sent[1].recipient, "second@kart.org");
    EXPECT_TRUE(CLogCapture::Contains("function_sendMail - IN"));
    EXPECT_TRUE(CLogCapture::Contains("Send email to: second@kart.org"));
}

TEST_F(CScriptMailTest, LinesWithoutAnAddressAreSkipped)
{
    const SScriptRun run = Send("no address here\n@starts.with.at\n\nok@kart.org");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "Mail sent to 'ok@kart.org'\n");
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].recipient, "ok@kart.org");
}

TEST_F(CScriptMailTest, FailedSendIsReportedAndTheOthersGoOn)
{
    const SScriptRun run = Send("refused@kart.org\nfine@kart.org");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "Failed to send 'refused@kart.org'. Error code: 550 mailbox unavailable\n"
                       "Mail sent to 'fine@kart.org'\n");
    EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(CScriptMailTest, SenderSplitsIntoFromAndReplyTo)
{
    ASSERT_TRUE(Send("driver@kart.org", "Timing <timing@track.org>|Office <office@track.org>").ok);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].from, "Timing <timing@track.org>");
    EXPECT_EQ(g_sent[0].replyTo, "Office <office@track.org>");
}

TEST_F(CScriptMailTest, EmptySubjectFailsBeforeSending)
{
    const SScriptRun run = RunText("sendMail(smtp, 'from@track.org', 'to@kart.org', '', body)");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(CScriptMailTest, WithoutAMailClientEverySendFails)
{
    SetScriptMailHook(nullptr);
    const SScriptRun run = Send("driver@kart.org");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "Failed to send 'driver@kart.org'. Error code: No mail client\n");
}

// ---- Usage texts ----

TEST(CScriptUsageTest, EveryBuiltInOfTheFamilyWritesItsUsage)
{
    const STextCase usages[] = {
        {"base64encode", "$base64string = base64encode(data)"},
        {"base64decode", "$data = base64decode(base64string)"},
        {"base64urlEncode", "$base64string = base64urlEncode(data)"},
        {"base64urlDecode", "$data = base64urlDecode(base64string)"},
        {"htmlEncode", "$encodedString = htmlEncode(utf8string)"},
        {"htmlDecode", "$utf8string = htmlDecode(encodedString)"},
        {"hash", "hash(algorithm,data); Example: $digest = hash(sha256,$data);"},
        {"encrypt", "encrypt(algorithm,key,plaintext); Example: $cipherText=encrypt(aes,$key,$plainText);"},
        {"decrypt", "decrypt(algorithm,key,plaintext); Example: $plainText=decrypt(aes,$key,$cipherText);"},
        {"random", "random(length); Generate random data of given length."},
        {"load", "load($path); Load content from $path."},
        {"save", "save($path,$data); Save data to $path. Return true if succeeded"},
        {"erase", "erase($path); Erase file $path. Return true if succeeded"},
        {"files",
         "files($path,$wildcard,$array); List files of defined $path to $array. Return numner of items."},
        {"folders", "folders($path,$wildcard,$array); List subfolders of defined $path to $array. Return "
                    "numner of items."},
        {"stream", "stream([$label,]$data); Set $data to global stream $label for reading. If label is not "
                   "present, stream is local."},
        {"readln", "readln($label); Read data from stream $label."},
        {"streamCount", "streamCount([$label]); Stream count in bytes. Optional: $label = global stream."},
        {"print", "print(string); Print string to console."},
        {"println", "println(str); Print line with LF to console."},
        {"trace", "Write TRACE message into log file"},
        {"setGlobal", "setGlobal(type,value); Set value into global variable (=visible to all threads and "
                      "sessions)."},
        {"getGlobal", "$value = getGlobal(type); Get global variable."},
        {"beginTransaction", "beginTransaction(name); Enter into mutex of given name."},
        {"endTransaction", "endTransaction(name); Leave mutex of given name."},
        {"sendMail", "sendMail(mailServer,from,recipient(s),subject,message); Send html-mail to LF separated "
                     "recipients. From can be separated like from|replyAddress"},
    };
    CScript script;
    CRows rows;
    script.ListFunctions(rows);
    std::map<std::string, std::string> listed;
    for (unsigned k = 0; k < rows.count; ++k)
        listed[CString(rows.data[k]["function"]).c_str()] = CString(rows.data[k]["description"]).c_str();
    for (const STextCase& usage : usages)
        EXPECT_EQ(listed[usage.script], std::string(usage.expected) + "\n") << usage.script;
}
} // namespace
