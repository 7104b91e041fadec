/*
 * Runs the X2 bridge against a simulated timing system and compares the SDK calls it makes, the
 * records it stores and the globals it changes with what is expected. Tests connect, clear the
 * recorded calls where only later ones matter, act, and read the simulator back. Posted
 * notifications are delivered by Process, so their effects are checked after it. X2ResumeTime,
 * X2LoopStates and X2ServerQueue outlive a test, so the fixture resets them before each one and
 * disconnects after it. The last test runs without a simulator.
 */
#include "common/decoders/X2Bridge.h"
#include "common/decoders/CMyLapsX2Decoder.h"
#include "common/decoders/MylapsSdk.h"
#include "common/race/CEvent.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/X2Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{
const char* kPassword = "pw-Secr3t";

// The calls without their arguments.
std::vector<std::string> Names(const std::vector<std::string>& calls)
{
    std::vector<std::string> names;
    // "mta_loop_delete(5, 3)" becomes "mta_loop_delete"; a call without a parenthesis is kept
    // whole, since substr then gets npos as its length.
    for (const std::string& call : calls)
        names.push_back(call.substr(0, call.find('(')));
    return names;
}

class X2BridgeTest : public ::testing::Test
{
protected:
    X2BridgeTest() : sim(kPassword)
    {
        // The wait is in microseconds, as the timing check of the last test shows.
        MdpSetIdleWait(2000);
        X2ResumeTime.store(0);
        X2LoopStates.Clear();
        X2ServerQueue.Clear();
        CX2Simulator::SLoop loop;
        loop.description = "Start";
        // Loop 3 is known before any connect, so tests that connect and process get a notification
        // for it as well as for loops of their own.
        sim.SetLoop(3, loop);
    }
    // The body runs before the members are destroyed, so the bridge disconnects while the
    // simulator and the log capture still exist.
    ~X2BridgeTest() override { X2Disconnect(); }

    // Delivers what is pending, as the server's loop would.
    void Process()
    {
        // A fixed number of rounds ends even when nothing is pending, which a loop waiting for a
        // message would not.
        for (int i = 0; i < 5; ++i)
            X2ProcessMessages();
    }

    // Declared before sim, so it captures from before the simulator is built until after it is
    // destroyed.
    CLogCapture log;
    CX2Simulator sim;
};

TEST_F(X2BridgeTest, ConnectsAndDisconnectsInTheirOrderWithoutThePassword)
{
    ASSERT_TRUE(X2Connect("10.1.2.3", "timer", kPassword, 0, true));
    // Each handler is registered before its subscription, and mta_connect comes last, so no data
    // can arrive before there is a handler for it.
    const std::vector<std::string> connect = {"mdp_sdk_alloc",
                                              "mta_handle_alloc",
                                              "mta_notify_competitor",
                                              "mta_objectdata_subscribe",
                                              "mta_notify_loop",
                                              "mta_objectdata_subscribe",
                                              "mta_eventdata_handle_alloc_live",
                                              "mta_notify_passing",
                                              "mta_eventdata_subscribe",
                                              "mta_connect"};
    const std::vector<std::string> calls = sim.Calls();
    EXPECT_EQ(Names(calls), connect);
    // Stops the test here if calls are missing, because the checks below index up to calls[9].
    ASSERT_EQ(calls.size(), connect.size());
    EXPECT_EQ(calls[0], "mdp_sdk_alloc(C: Lapwright V3)");
    EXPECT_NE(calls[3].find(", 16)"), std::string::npos);
    EXPECT_NE(calls[5].find(", 2)"), std::string::npos);
    EXPECT_NE(calls[8].find(", 4, 1000, 0)"), std::string::npos);
    EXPECT_NE(calls[9].find("10.1.2.3, timer, 1)"), std::string::npos);
    EXPECT_TRUE(X2IsConnected());

    sim.ClearCalls();
    X2Disconnect();
    // Teardown goes from the inside out: the connection, the event data handle, the handle, then
    // the SDK instance, so nothing is released while something made from it is still allocated.
    EXPECT_EQ(Names(sim.Calls()), (std::vector<std::string>{"mta_disconnect", "mta_eventdata_handle_dealloc",
                                                             "mta_handle_dealloc", "mdp_sdk_dealloc"}));
    EXPECT_FALSE(X2IsConnected());
    sim.ClearCalls();
    X2Disconnect(); // no instance: nothing is called
    EXPECT_TRUE(sim.Calls().empty());
    // Searched at the end so that the log of the connect and of both disconnects is covered.
    for (const std::string& line : CLogCapture::Lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(X2BridgeTest, ChoosesThePassingSubscriptionFromTheResumeTimes)
{
    struct SCase
    {
        unsigned long long before;
        unsigned long long given;
        const char* call;
        // The resume time expected in the SDK call and left in X2ResumeTime; 0 stands for a live
        // subscription without resend.
        unsigned long long after;
    };
    // A stored resume time wins over the given one, which counts only when the stored one is 0. In
    // the third case 42000000 is stored and 1765929600000123 given, and the subscription resends
    // from 42000000.
    const SCase cases[] = {
        {0, 0, "mta_eventdata_handle_alloc_live(", 0},
        {0, 1765929600000123ULL, "mta_eventdata_handle_alloc_live_with_resend(", 1765929600000123ULL},
        {42000000, 1765929600000123ULL, "mta_eventdata_handle_alloc_live_with_resend(", 42000000},
    };
    for (const SCase& c : cases)
    {
        X2ResumeTime.store(c.before);
        sim.ClearCalls();
        ASSERT_TRUE(X2Connect("x2", "u", kPassword, c.given, false));
        const std::vector<std::string> calls = sim.Calls();
        // The full connect makes ten calls; without the competitor handler and its subscription
        // eight remain, and the passing handle moves from index 6 to 4.
        ASSERT_EQ(calls.size(), 8u); // no competitor notifications
        // rfind from position 0 matches only a prefix. The parenthesis in the expected text keeps
        // the plain live call from matching the one with resend.
        EXPECT_EQ(calls[4].rfind(c.call, 0), 0u) << calls[4];
        if (c.after != 0)
        {
            EXPECT_NE(calls[4].find(", " + std::to_string(c.after) + ")"), std::string::npos) << calls[4];
        }
        EXPECT_EQ(X2ResumeTime.load(), c.after);
        EXPECT_EQ(sim.LastRequest().resend, c.after != 0);
        EXPECT_EQ(sim.LastRequest().competitors, false);
        X2Disconnect();
    }
}

TEST_F(X2BridgeTest, ARefusedPassingSubscriptionOpensNoConnection)
{
    sim.RefusePassingSubscription(true);
    EXPECT_FALSE(X2Connect("x2", "u", kPassword, 0, true));
    const std::vector<std::string> names = Names(sim.Calls());
    EXPECT_EQ(std::count(names.begin(), names.end(), "mta_connect"), 0);
    // The refused call is the last one, so the bridge tries neither the passing handler nor its
    // subscription afterwards.
    EXPECT_EQ(names.back(), "mta_eventdata_handle_alloc_live");
    EXPECT_FALSE(X2IsConnected());
    sim.ClearCalls();
    X2Disconnect(); // what was allocated is released
    // A failed connect keeps what it had allocated until X2Disconnect, which must therefore work
    // without a connection too.
    EXPECT_EQ(Names(sim.Calls()).back(), "mdp_sdk_dealloc");
}

TEST_F(X2BridgeTest, AWrongPasswordOpensNoConnection)
{
    EXPECT_FALSE(X2Connect("x2", "u", "guess", 0, true));
    EXPECT_FALSE(X2IsConnected());
    EXPECT_EQ(sim.Connections(), 0);
}

TEST_F(X2BridgeTest, ThreeRecordsGiveThreeCallsInOrderAndTheLastTime)
{
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, false));
    // Each record holds loop, transponder, hit count and time. The times fall from 3000000 to
    // 1000000, so keeping the latest time instead of the last record's would fail the check below.
    sim.PostPassings(MDP_PASSING_LIVE, {{5, 501, 1, 3000000}, {6, 602, 2, 2000000}, {5, 503, 3, 1000000}});
    Process();
    std::vector<std::string> ignored;
    for (const std::string& text : CLogCapture::Texts())
        if (text.rfind("Ignore: ", 0) == 0)
            ignored.push_back(text);
    EXPECT_EQ(ignored, (std::vector<std::string>{"Ignore: Loop=5, Transponder=501, hitCount=1",
                                                  "Ignore: Loop=6, Transponder=602, hitCount=2",
                                                  "Ignore: Loop=5, Transponder=503, hitCount=3"}));
    // The last record's time, although it was the earliest and nobody took it.
    EXPECT_EQ(X2ResumeTime.load(), 1000000u);
}

TEST_F(X2BridgeTest, UnknownKindsChangeNothing)
{
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, true));
    // Drains the notifications caused by the connect itself; the values set or read next then
    // change only through what this test posts.
    Process();
    X2ServerQueue.Clear();
    X2ResumeTime.store(77);
    const unsigned char before = X2LoopStates[3];
    CX2Simulator::SLoop changed;
    // Differs from the status 1 that loop 3 starts with, so a wrongly applied notification would
    // show in X2LoopStates.
    changed.status = 0;
    changed.description = "Changed";
    const CX2Simulator::Record loop = CX2Simulator::LoopRecord(3, changed);
    CX2Simulator::SCompetitor c;
    c.key = "K-1";
    c.name = "Class A";
    sim.PostPassings(2, {{3, 301, 1, 5000000}});
    sim.Post(MdpLoops, 1, {loop});
    sim.Post(MdpLoops, 4, {loop});
    // The capture spans Process, and the exact comparison allows the clear line as the only
    // output.
    testing::internal::CaptureStdout();
    sim.Post(MdpCompetitors, MDP_COMPETITOR_CLEAR, {CX2Simulator::CompetitorRecord(c)});
    Process();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[CLR] competitor info\n");
    EXPECT_EQ(X2ResumeTime.load(), 77u);
    EXPECT_EQ(X2LoopStates[3], before);
    EXPECT_EQ(X2ServerQueue.Count(), 0u);
    // A passing handled by mistake would log loop 3 here and also replace the 77 in X2ResumeTime
    // with 5000000.
    EXPECT_EQ(CLogCapture::Count("Loop=3"), 0);
}

TEST_F(X2BridgeTest, LoopNotificationsQueueALoopEventAndItsStatus)
{
    CX2Simulator::SLoop loop;
    loop.timeline = 2;
    loop.status = 0x1FF; // the low 8 bits
    loop.description = "Sector two";
    sim.SetLoop(8, loop);
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, false));
    Process();
    EXPECT_EQ(X2LoopStates[8], 0xFF);
    EXPECT_EQ(X2LoopStates[3], 1);
    CEvent event;
    bool found = false;
    // The queue holds events for loop 3 as well, so all are popped and loop 8 is picked out
    // without relying on their order. With no competitors subscribed and no passings posted, each
    // must be a loop event.
    while (X2ServerQueue.Pop(event))
    {
        ASSERT_EQ(event.type, CEvent::Loop);
        if (event.decoderInfo.loopId == 8)
        {
            found = true;
            EXPECT_EQ(event.decoderInfo.timeline, 2u);
            EXPECT_EQ(std::string(event.note.c_str()), "Sector two");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(X2BridgeTest, CompetitorsAreWrittenFieldByField)
{
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, false));
    struct SCase
    {
        std::string first, surname, name;
        bool transpondersSet;
        // The two low flag bits expected in the stored record: both set when transpondersSet is
        // true, neither when it is false.
        unsigned int flags;
    };
    // In the third case 30 letters and the space make 31 bytes, so the surname drops out but the
    // space stays. In the fourth, 5 bytes, a space and 24 letters make 30; the last character
    // needs two more, only one fits, and the name ends at 30 bytes.
    const SCase cases[] = {
        {"Ann", "Berg", "Ann Berg", true, 3},
        // 31 + 31 characters: the name keeps the first 31 bytes of the joined text.
        {std::string(31, 'f'), std::string(31, 's'), std::string(31, 'f'), false, 0},
        {std::string(30, 'f'), "Smith", std::string(30, 'f') + " ", true, 3},
        // A cut never leaves half a character: two-byte characters up to byte 31.
        {"\xC3\xA9t\xC3\xA9", std::string(24, 'x') + "\xC3\xA9", "\xC3\xA9t\xC3\xA9 " + std::string(24, 'x'), false,
         0},
    };
    int n = 0;
    for (const SCase& c : cases)
    {
        const std::string key = "REG-" + std::to_string(++n);
        // Zero filling ends each shorter text and leaves unset fields empty. No joined name is put
        // in, so the stored one has to come from the bridge.
        CX2Simulator::Record record(X2CompetitorSize, 0);
        CX2Simulator::Put(record, 4, 4, 1000 + n);
        CX2Simulator::Put(record, 8, 4, 2000 + n);
        CX2Simulator::PutText(record, 16, 8, "77");
        CX2Simulator::PutText(record, 24, 32, c.first);
        CX2Simulator::PutText(record, 56, 32, c.surname);
        CX2Simulator::PutText(record, 160, 40, key);
        ASSERT_TRUE(X2InsertCompetitor(record.data(), c.transpondersSet));
        CX2Simulator::SCompetitor stored;
        ASSERT_TRUE(sim.FindCompetitor(key, stored));
        EXPECT_EQ(stored.name, c.name);
        EXPECT_LE(stored.name.size(), 31u);
        EXPECT_EQ(stored.firstName, c.first);
        EXPECT_EQ(stored.number, "77");
        EXPECT_EQ(stored.transponder1, 1000u + n);
        EXPECT_EQ(stored.transponder2, 2000u + n);
        EXPECT_EQ(stored.flags & 3u, c.flags);
    }
    // raw[1] is the second case, whose 31-character names fill their 32-byte fields up to the
    // terminator. Each offset is a field's start plus its width less one, as 24 + 31 for the first
    // name.
    const std::vector<CX2Simulator::Record> raw = sim.CommittedCompetitors();
    ASSERT_FALSE(raw.empty());
    // Every text field ends with a zero byte.
    for (unsigned int offset : {16u + 7, 24u + 31, 56u + 31, 88u + 31, 120u + 39, 160u + 39})
        EXPECT_EQ(raw[1][offset], 0) << offset;
}

TEST_F(X2BridgeTest, UpdatingAnUnknownKeyInsertsIt)
{
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, false));
    CX2Simulator::Record record(X2CompetitorSize, 0);
    CX2Simulator::PutText(record, 160, 40, "NEW-7");
    CX2Simulator::PutText(record, 24, 32, "Eva");
    sim.ClearCalls();
    // The update is tried first and refused for the unknown key; the insert follows, and one
    // commit ends the sequence.
    ASSERT_TRUE(X2UpdateCompetitor(record.data(), true));
    EXPECT_EQ(Names(sim.Calls()),
              (std::vector<std::string>{"mta_competitor_update", "mta_competitor_insert", "mta_changes_commit"}));
    CX2Simulator::SCompetitor stored;
    ASSERT_TRUE(sim.FindCompetitor("NEW-7", stored));
    EXPECT_EQ(stored.firstName, "Eva");
    sim.ClearCalls();
    ASSERT_TRUE(X2UpdateCompetitor(record.data(), true)); // now known: updated
    EXPECT_EQ(Names(sim.Calls()), (std::vector<std::string>{"mta_competitor_update", "mta_changes_commit"}));
    ASSERT_TRUE(X2DeleteCompetitor(record.data()));
    EXPECT_FALSE(sim.FindCompetitor("NEW-7", stored));
    sim.ClearCalls();
    EXPECT_FALSE(X2DeleteCompetitor(record.data())); // refused: nothing committed
    EXPECT_EQ(Names(sim.Calls()), (std::vector<std::string>{"mta_competitor_delete"}));
}

TEST_F(X2BridgeTest, LoopsAreInsertedWithNamesAndPitFlag)
{
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, false));
    ASSERT_TRUE(X2InsertLoop(12, "PitIN", "A description longer than the fifty-one bytes of its field", true));
    CX2Simulator::SLoop loop;
    ASSERT_TRUE(sim.FindLoop(12, loop));
    EXPECT_EQ(loop.shortName, "PitIN");
    // The text has 58 characters; the 51 that are kept end in "of it".
    EXPECT_EQ(loop.description, std::string("A description longer than the fifty-one bytes of its field").substr(0, 51));
    EXPECT_EQ(loop.flags & 2u, 2u);
    // Inserting an existing id again replaces the loop, and the pit bit must go with the old
    // values.
    ASSERT_TRUE(X2InsertLoop(12, "SF", "Start / Finish", false));
    ASSERT_TRUE(sim.FindLoop(12, loop));
    EXPECT_EQ(loop.flags & 2u, 0u);
    EXPECT_TRUE(X2DeleteLoop(12));
    EXPECT_FALSE(sim.FindLoop(12, loop));
    sim.ClearCalls();
    EXPECT_FALSE(X2DeleteLoop(12));
    // A refused delete ends the sequence, so no commit follows it.
    EXPECT_EQ(Names(sim.Calls()), (std::vector<std::string>{"mta_loop_delete"}));
}

TEST_F(X2BridgeTest, StaleHandlesGiveNothing)
{
    ASSERT_TRUE(X2Connect("x2", "u", kPassword, 0, false));
    X2Disconnect();
    EXPECT_FALSE(X2IsConnected());
    EXPECT_FALSE(X2InsertLoop(3, "SF", "Start / Finish", false));
    EXPECT_FALSE(X2DeleteLoop(3));
    // These calls go straight to the SDK functions with handles this test never obtained; they
    // must fail by their return value.
    EXPECT_EQ(mta_loop_insert(12345, 1), nullptr);
    EXPECT_EQ(mta_handle_alloc(999999, nullptr), 0u);
    EXPECT_FALSE(mta_is_connected(0));
}

// Uses no fixture, so no simulator exists and the connect has nothing to reach.
TEST(X2BridgeWithoutSystemTest, ConnectFailsWithOneLineAndProcessingStillWaits)
{
    CLogCapture log;
    MdpSetIdleWait(3000);
    EXPECT_FALSE(X2Connect("192.0.2.1", "u", "hidden-pw", 0, true));
    EXPECT_EQ(CLogCapture::Count("no X2 system can be reached"), 1);
    EXPECT_EQ(CLogCapture::Count("hidden-pw"), 0);
    const auto start = std::chrono::steady_clock::now();
    X2ProcessMessages();
    X2Disconnect();
    X2ProcessMessages(); // no instance at all
    // Two calls of 3000 microseconds each give at least 6000, so neither may return at once; a
    // loop that calls X2ProcessMessages without a connection would otherwise spin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(6000));
}
} // namespace
