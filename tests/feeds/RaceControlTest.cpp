// Who may change the live race: the decision table over peer, headers, method, the session's
// login and the key; short keys; the failed-check count per peer on a manual clock; and the
// gated race functions of a connected script, refused and allowed.
#include "common/base/CSocket.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char kKey[] = "track-key-2024!";

std::atomic<long long> g_now{1000000};
long long ManualClock() { return g_now.load(); }

class CControlScope
{
public:
    CControlScope()
    {
        racecontrol::ResetPeers();
        racecontrol::SetClock(&ManualClock);
        racecontrol::SetFailureDelayMs(0);
    }
    ~CControlScope()
    {
        racecontrol::SetClock(nullptr);
        racecontrol::SetFailureDelayMs(1000);
        racecontrol::SetLoopbackRule(true);
        racecontrol::ResetPeers();
    }
};

SControlRequest Request(const char* peer, const char* method)
{
    SControlRequest r;
    r.peer = peer;
    r.method = method;
    r.host = "timing.local:8080";
    return r;
}

SControlRequest WithBearer(SControlRequest r, const char* key)
{
    r.hasAuthorization = true;
    r.authorization = CString("Bearer ") + CString(key);
    return r;
}

SControlRequest WithOrigin(SControlRequest r, const char* origin)
{
    r.hasOrigin = true;
    r.origin = origin;
    return r;
}

SControlRequest WithReferer(SControlRequest r, const char* referer)
{
    r.hasReferer = true;
    r.referer = referer;
    return r;
}

SControlRequest Upgrade(SControlRequest r)
{
    r.webSocket = true;
    return r;
}

struct SDecisionCase
{
    const char* what;
    SControlRequest request;
    bool loggedIn;
    bool control;
};

TEST(RaceControlDecision, FollowsTheKeyTheLoopbackUpgradeAndTheSessionLogin)
{
    CControlScope scope;
    CControlKey key;
    key.Set(CString(kKey));
    const SDecisionCase cases[] = {
        {"the right Bearer key", WithBearer(Request("10.0.0.5", "get"), kKey), false, true},
        {"the Bearer scheme in any case", [] { SControlRequest r = Request("10.0.0.5", "get"); r.hasAuthorization = true; r.authorization = CString("bEaReR ") + CString(kKey); return r; }(), false, true},
        {"a wrong Bearer key", WithBearer(Request("10.0.0.5", "get"), "track-key-2025!"), false, false},
        {"the key with a different case", WithBearer(Request("10.0.0.5", "get"), "TRACK-KEY-2024!"), false, false},
        {"another scheme", [] { SControlRequest r = Request("10.0.0.5", "get"); r.hasAuthorization = true; r.authorization = CString("Basic ") + CString(kKey); return r; }(), false, false},
        {"no header", Request("10.0.0.5", "get"), false, false},
        {"the right key on a remote upgrade", Upgrade(WithBearer(Request("10.0.0.5", "get"), kKey)), false, true},
        {"a loopback upgrade without Origin", Upgrade(Request("127.0.0.1", "get")), false, true},
        {"any of 127/8", Upgrade(Request("127.8.9.10", "get")), false, true},
        {"a loopback upgrade with Origin", Upgrade(WithOrigin(Request("127.0.0.1", "get"), "http://127.0.0.1:8080")), false, false},
        {"a loopback GET without upgrade", Request("127.0.0.1", "get"), false, false},
        {"a remote upgrade without Origin", Upgrade(Request("10.0.0.5", "get")), false, false},
        {"a logged-in WebSocket", Upgrade(WithOrigin(Request("10.0.0.5", "get"), "http://timing.local:8080")), true, true},
        {"a WebSocket not logged in", Upgrade(WithOrigin(Request("10.0.0.5", "get"), "http://timing.local:8080")), false, false},
        {"a logged-in same-origin POST", WithOrigin(Request("10.0.0.5", "post"), "http://timing.local:8080"), true, true},
        {"a same-origin POST by Referer", WithReferer(Request("10.0.0.5", "post"), "http://TIMING.local:8080/web/login.script?x=1"), true, true},
        {"Origin decides before Referer", WithReferer(WithOrigin(Request("10.0.0.5", "post"), "http://evil.example"), "http://timing.local:8080/"), true, false},
        {"a POST of another site", WithOrigin(Request("10.0.0.5", "post"), "http://evil.example"), true, false},
        {"a POST of another port", WithOrigin(Request("10.0.0.5", "post"), "http://timing.local:8081"), true, false},
        {"a POST whose Referer hides a user part", WithReferer(Request("10.0.0.5", "post"), "http://timing.local:8080@evil.example/"), true, false},
        {"a POST of origin null", WithOrigin(Request("10.0.0.5", "post"), "null"), true, false},
        {"a POST with neither Origin nor Referer", Request("10.0.0.5", "post"), true, false},
        {"a logged-in GET", WithOrigin(Request("10.0.0.5", "get"), "http://timing.local:8080"), true, false},
        {"a logged-in GET with a Referer", WithReferer(Request("10.0.0.5", "get"), "http://timing.local:8080/"), true, false},
        {"a same-origin POST not logged in", WithOrigin(Request("10.0.0.5", "post"), "http://timing.local:8080"), false, false},
    };
    for (const SDecisionCase& c : cases)
        EXPECT_EQ(racecontrol::DecideControl(c.request, c.loggedIn, key), c.control) << c.what;
}

TEST(RaceControlDecision, AKeyOfElevenCharactersCountsAsNoKey)
{
    CControlScope scope;
    CLogCapture log;
    CControlKey key;
    key.Set(CString("eleven-char"));
    EXPECT_FALSE(key.IsSet());
    EXPECT_EQ(CLogCapture::Count("shorter than 12 characters"), 1);
    EXPECT_FALSE(racecontrol::DecideControl(WithBearer(Request("10.0.0.5", "get"), "eleven-char"), false, key));
    EXPECT_FALSE(key.Matches(CString("eleven-char")));
    // Empty says nothing: it is the default.
    key.Set(CString());
    EXPECT_EQ(CLogCapture::Count("shorter than 12 characters"), 1);
    key.Set(CString("twelve-chars"));
    EXPECT_TRUE(key.IsSet());
    EXPECT_TRUE(racecontrol::DecideControl(WithBearer(Request("10.0.0.5", "get"), "twelve-chars"), false, key));
    // With no key a loopback upgrade still has rights.
    key.Set(CString());
    EXPECT_TRUE(racecontrol::DecideControl(Upgrade(Request("127.0.0.1", "get")), false, key));
    EXPECT_FALSE(racecontrol::DecideControl(WithBearer(Request("10.0.0.5", "get"), ""), false, key));
}

TEST(RaceControlDecision, TheLoopbackSeamMakesALocalClientARemoteOne)
{
    CControlScope scope;
    CControlKey key;
    racecontrol::SetLoopbackRule(false);
    EXPECT_FALSE(racecontrol::DecideControl(Upgrade(Request("127.0.0.1", "get")), false, key));
}

TEST(RaceControlFailures, TenFailuresWithinAMinuteRefuseThePeerForTheNextMinute)
{
    CControlScope scope;
    CLogCapture log;
    CControlKey key;
    key.Set(CString(kKey));
    const SControlRequest wrong = WithBearer(Request("10.0.0.7", "get"), "not-the-key-at-all");
    const SControlRequest right = WithBearer(Request("10.0.0.7", "get"), kKey);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(racecontrol::CheckRequest(wrong, key).key, EKeyCheck::Failed);
        g_now += 1000;
    }
    EXPECT_EQ(racecontrol::CheckRequest(right, key).key, EKeyCheck::Matched) << "nine failures do not block";
    EXPECT_EQ(racecontrol::CheckRequest(wrong, key).key, EKeyCheck::Failed);
    EXPECT_TRUE(racecontrol::IsBlocked(CString("10.0.0.7")));
    EXPECT_EQ(CLogCapture::Count("Remote control key check failed from 10.0.0.7"), 10);
    EXPECT_EQ(CLogCapture::Count("Remote control checks from 10.0.0.7 refused for a minute"), 1);
    // The text tried is never logged.
    EXPECT_FALSE(CLogCapture::Contains("not-the-key-at-all"));
    EXPECT_FALSE(CLogCapture::Contains(kKey));

    // Refused without a check, and not counted: the right key is no better.
    g_now += 59000;
    EXPECT_EQ(racecontrol::CheckRequest(right, key).key, EKeyCheck::Failed);
    EXPECT_EQ(CLogCapture::Count("Remote control key check failed"), 10);
    bool failed = false;
    EXPECT_FALSE(racecontrol::CheckLogin(CString("10.0.0.7"), CString(kKey), key, failed));
    EXPECT_TRUE(failed);
    // Other peers are not affected.
    EXPECT_EQ(racecontrol::CheckRequest(WithBearer(Request("10.0.0.8", "get"), kKey), key).key, EKeyCheck::Matched);

    g_now += 1000;
    EXPECT_FALSE(racecontrol::IsBlocked(CString("10.0.0.7")));
    EXPECT_EQ(racecontrol::CheckRequest(right, key).key, EKeyCheck::Matched);
}

TEST(RaceControlFailures, FailuresSpreadOverMoreThanAMinuteDoNotBlock)
{
    CControlScope scope;
    CControlKey key;
    key.Set(CString(kKey));
    const SControlRequest wrong = WithBearer(Request("10.0.0.9", "get"), "wrong-key-here!");
    for (int i = 0; i < 30; ++i)
    {
        racecontrol::CheckRequest(wrong, key);
        g_now += 7000;
    }
    EXPECT_FALSE(racecontrol::IsBlocked(CString("10.0.0.9")));
    // Failed logins count as failed checks too.
    for (int i = 0; i < 10; ++i)
    {
        bool failed = false;
        EXPECT_FALSE(racecontrol::CheckLogin(CString("10.0.0.9"), CString("guess"), key, failed));
        EXPECT_TRUE(failed);
    }
    EXPECT_TRUE(racecontrol::IsBlocked(CString("10.0.0.9")));
}

TEST(RaceControlFailures, ConcurrentChecksOfManyPeersCountEachPeerApart)
{
    CControlScope scope;
    CControlKey key;
    key.Set(CString(kKey));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &key] {
            const std::string peer = "10.1.0." + std::to_string(t);
            for (int i = 0; i < 10; ++i)
                racecontrol::CheckRequest(WithBearer(Request(peer.c_str(), "get"), "wrong-key-here!"), key);
            for (int i = 0; i < 100; ++i)
                racecontrol::LogRefusal("guiCommand", CString(peer.c_str()));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(racecontrol::IsBlocked(CString(("10.1.0." + std::to_string(t)).c_str()))) << t;
    EXPECT_FALSE(racecontrol::IsBlocked(CString("10.1.0.8")));
}

TEST(RaceControlFailures, RefusalsAreLoggedAtMostOnceASecondPerPeer)
{
    CControlScope scope;
    CLogCapture log;
    for (int i = 0; i < 5; ++i)
        racecontrol::LogRefusal("guiCommand", CString("10.0.0.3"));
    racecontrol::LogRefusal("event", CString("10.0.0.4"));
    EXPECT_EQ(CLogCapture::Count("Remote control refused: guiCommand from 10.0.0.3"), 1);
    EXPECT_EQ(CLogCapture::Count("Remote control refused: event from 10.0.0.4"), 1);
    g_now += 1000;
    racecontrol::LogRefusal("setRaceState", CString("10.0.0.3"));
    EXPECT_EQ(CLogCapture::Count("Remote control refused: setRaceState from 10.0.0.3"), 1);
}

// ---- The gated race functions ----

void DrainGuiCommands()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
}

unsigned CountGuiCommands()
{
    unsigned n = 0;
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
        ++n;
    return n;
}

class RaceControlScriptTest : public ::testing::Test
{
protected:
    RaceControlScriptTest() : queue(64), state(&queue)
    {
        key.Set(CString(kKey));
        page.SetSession(&session);
        DrainGuiCommands();
    }
    ~RaceControlScriptTest() override { DrainGuiCommands(); }

    void Tell(const SControlRequest& request) { page.SetControl(racecontrol::AssessRequest(request, key), &key); }

    unsigned EventCount()
    {
        unsigned n = 0;
        CEvent event;
        while (queue.Pop(event))
            ++n;
        return n;
    }

    CControlScope scope;
    CControlKey key;
    CSocket connection; // never connected: the page only needs to have one
    CEvents queue;
    CRaceState state;
    CWebSession session{CString("controlsession")};
    CRaceScript page{&connection, &state, nullptr, nullptr};
};

const char kGatedCalls[] = "guiCommand(2); event(107, 3); selectSchedule('7'); setRunTypeName('Final'); "
                           "setRunningGroup('A'); handleSlaveEvent('x');";

TEST_F(RaceControlScriptTest, AConnectedPageNeverToldHasNoRightsAndChangesNothing)
{
    CLogCapture log;
    const SScriptRun run = RunText(page, std::string(kGatedCalls) + " 'rights:' hasControl();");
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.out, "rights:");
    EXPECT_EQ(CountGuiCommands(), 0u);
    EXPECT_EQ(EventCount(), 0u);
    EXPECT_TRUE(CLogCapture::Contains("Remote control refused: guiCommand from"));
    // Paced per peer: one line for the burst.
    EXPECT_EQ(CLogCapture::Count("Remote control refused:"), 1);
    EXPECT_FALSE(CLogCapture::Contains("Slave event:"));
}

TEST_F(RaceControlScriptTest, RefusedReplacementsTakeTheirFailureForm)
{
    Tell(Request("10.0.0.5", "get"));
    for (const char* call : {"setMasterEvent('abc');", "setRaceState('abc');"})
    {
        const SScriptRun run = RunText(page, call);
        EXPECT_TRUE(run.HasErrorContaining("failed")) << call;
        EXPECT_FALSE(run.HasErrorContaining("Invalid number")) << call;
    }
}

TEST_F(RaceControlScriptTest, TheRightKeyOrALoggedInPostLetsThePageQueue)
{
    Tell(WithBearer(Request("10.0.0.5", "get"), kKey));
    EXPECT_EQ(RunText(page, std::string(kGatedCalls) + " hasControl();").out, "true");
    EXPECT_EQ(CountGuiCommands(), 4u);
    EXPECT_EQ(EventCount(), 1u);

    // A login needs a POST: a GET writes nothing and marks nothing.
    Tell(Request("10.0.0.5", "get"));
    EXPECT_EQ(RunText(page, std::string("controlLogin('") + kKey + "'); hasControl();").out, "");
    EXPECT_FALSE(session.IsControlLoggedIn(key.Digest()));

    Tell(WithOrigin(Request("10.0.0.5", "post"), "http://timing.local:8080"));
    EXPECT_EQ(RunText(page, "controlLogin('wrong-key-value');").out, "");
    EXPECT_EQ(RunText(page, std::string("controlLogin('") + kKey + "');").out, "true");
    EXPECT_EQ(RunText(page, "guiCommand(2); hasControl();").out, "true");
    EXPECT_EQ(CountGuiCommands(), 1u);
    // The login does not help a plain GET.
    Tell(Request("10.0.0.5", "get"));
    EXPECT_EQ(RunText(page, "guiCommand(2); hasControl();").out, "");
    EXPECT_EQ(CountGuiCommands(), 0u);
}

TEST_F(RaceControlScriptTest, ALoginEndsWithCloseSessionAndWithAChangedKey)
{
    Tell(WithOrigin(Request("10.0.0.5", "post"), "http://timing.local:8080"));
    ASSERT_EQ(RunText(page, std::string("controlLogin('") + kKey + "');").out, "true");
    EXPECT_EQ(RunText(page, "closeSession(); hasControl();").out, "");

    ASSERT_EQ(RunText(page, std::string("controlLogin('") + kKey + "');").out, "true");
    key.Set(CString("another-key-of-the-track"));
    EXPECT_EQ(RunText(page, "hasControl();").out, "");
    // No page can set the mark through the session's variables.
    EXPECT_EQ(RunText(page, "setSession('controlLogin', 'true'); hasControl();").out, "");
}

TEST_F(RaceControlScriptTest, AFailedLoginIsAnsweredAfterTheDelay)
{
    // A delay long enough that the right key's answer stays well under it on a loaded machine.
    const int delayMs = 5000;
    racecontrol::SetFailureDelayMs(delayMs);
    Tell(WithOrigin(Request("10.0.0.5", "post"), "http://timing.local:8080"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunText(page, "controlLogin('wrong-key-value');").out, "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(delayMs));
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(RunText(page, std::string("controlLogin('") + kKey + "');").out, "true");
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(delayMs));
}

TEST(RaceControlConsole, AScriptWithoutConnectionIsNeverRefused)
{
    CControlScope scope;
    DrainGuiCommands();
    CEvents queue(8);
    CRaceState state(&queue);
    CRaceScript console(nullptr, &state, nullptr, nullptr);
    EXPECT_EQ(RunText(console, "guiCommand(2); setRunTypeName('Final'); hasControl();").out, "true");
    EXPECT_EQ(CountGuiCommands(), 2u);
    // Nothing to log in: no request.
    EXPECT_EQ(RunText(console, std::string("controlLogin('") + kKey + "');").out, "");
}
} // namespace
