/*
 * Runs the X2 server connection and its loop decoders against a simulator in the same process.
 * Passings enter through the one CMyLapsX2Server, are sorted by loop number into the global
 * X2LoopQueues, and are turned into events by the CMyLapsX2Decoder of that loop; these and the
 * server's own loop and competitor events end up in one CEvents queue. Commands travel the other
 * way through PushEvent, and the tests look for their effect in the simulator and the log. Results
 * arrive asynchronously, so they are polled for with WaitFor. Loop queues and counts are global,
 * so each test must leave them without decoders.
 */
#include "common/decoders/CMyLapsX2Decoder.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/MylapsSdk.h"
#include "common/decoders/X2Bridge.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "tests/base/LogCapture.h"
#include "tests/decoders/X2Simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace
{
// Given to both the simulator and the server settings; the two have to agree.
const char* kPassword = "x2-Pa55";
// Start of the manual clock, which stands still until a test advances it. That is why event times
// can be compared exactly.
const unsigned long long kPcStart = 1765929600000ULL; // ms

// Waits up to 30 s for the condition.
bool WaitFor(const std::function<bool()>& condition)
{
    // 6000 rounds of 5 ms. The condition may have side effects, such as popping events, because it
    // is not called again once it has returned true.
    for (int i = 0; i < 6000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

CDecoderSettings ServerSettings()
{
    CDecoderSettings s;
    s.type = 13;
    s.address = CString("x2.local");
    s.username = CString("timer");
    s.password = CString(kPassword);
    return s;
}

// A timeline of -1 stands for a loop without one. The msOffset is added to the event time, so -200
// makes passings 200 ms earlier.
CDecoderSettings LoopSettings(int loopId, int location, int timeline, long long msOffset = 0)
{
    CDecoderSettings s;
    s.type = 14;
    s.loopId = loopId;
    s.location = location;
    s.timeline = timeline;
    s.msOffset = msOffset;
    return s;
}

std::string Str(const CString& text) { return text.c_str(); }

// Shared set-up with one simulator, one event queue and one manual clock. The members are declared
// so that the clock exists before the simulator that takes its address, and the queue before the
// server and decoders that point to it.
class CMyLapsX2DecoderTest : public ::testing::Test
{
protected:
    CMyLapsX2DecoderTest() : clock(kPcStart), sim(kPassword, &clock, 5000)
    {
        MdpSetIdleWait(1000);
        // The resume time is global and would otherwise carry over from the test before, changing
        // what the server asks for when it connects.
        X2ResumeTime.store(0);
        CX2Simulator::SLoop loop;
        loop.description = "Start / Finish";
        sim.SetLoop(1, loop);
    }
    ~CMyLapsX2DecoderTest() override
    {
        // Decoders go first, then the server. The queue and the clock they were given pointers to
        // are members and live on until this body has finished.
        decoders.clear();
        server.reset();
    }

    // Returns once the connection is up, so passings sent afterwards arrive live. A failed ASSERT
    // leaves only this helper, not the test.
    void StartServer()
    {
        server.reset(new CMyLapsX2Server(&events, ServerSettings()));
        ASSERT_TRUE(WaitFor([this] { return server->isConnected(); }));
    }
    CMyLapsX2Decoder* AddDecoder(const CDecoderSettings& settings)
    {
        decoders.emplace_back(new CMyLapsX2Decoder(&events, settings));
        // Set before the test sends passings to this decoder, so that their times are mapped onto
        // the manual clock.
        decoders.back()->SetClock(&clock);
        // The fixture keeps ownership; the pointer is dead once the entry is removed from
        // decoders.
        return decoders.back().get();
    }
    // Pops events until one of the type arrives (others are kept).
    bool Next(CEvent::Type type, CEvent& out)
    {
        return WaitFor([&] {
            CEvent event;
            while (events.Pop(event))
            {
                if (event.type == type)
                {
                    out = event;
                    return true;
                }
                // Skipped events do not go back into the queue, so a later Next for their type
                // will not find them. Tests have to ask for types in the order they arrive.
                others.push_back(event);
            }
            return false;
        });
    }

    CLogCapture log;
    CManualRaceClock clock;
    CX2Simulator sim;
    CEvents events;
    std::vector<CEvent> others;
    std::unique_ptr<CMyLapsX2Server> server;
    std::vector<std::unique_ptr<CMyLapsX2Decoder> > decoders;
};

TEST_F(CMyLapsX2DecoderTest, APassingOfALoopWithoutDecoderIsIgnored)
{
    X2HandlePassing(7, 4711, 3, 123456789, false);
    EXPECT_EQ(CLogCapture::Count("Ignore: Loop=7, Transponder=4711, hitCount=3"), 1);
    EXPECT_EQ(X2LoopQueues.Find(7), nullptr);
    // An ignored passing must not leave an empty queue behind. The count of 0 also relies on
    // earlier tests having destroyed their decoders.
    EXPECT_EQ(X2LoopQueues.GetCount(), 0u);
    // The server's queue is no loop: loop 9999 without a decoder is ignored as well.
    StartServer();
    X2HandlePassing(9999, 12, 1, 123456789, false);
    EXPECT_EQ(CLogCapture::Count("Ignore: Loop=9999, Transponder=12, hitCount=1"), 1);
}

TEST_F(CMyLapsX2DecoderTest, PassingsOfTwoLoopsReachTheirDecoders)
{
    StartServer();
    AddDecoder(LoopSettings(1, 7, 0));
    AddDecoder(LoopSettings(2, 4, 0));
    AddDecoder(LoopSettings(9999, 7, 2)); // a real loop with the number 9999
    sim.Passing(1, 101, 5);
    sim.Passing(2, 202, 6);
    sim.Passing(9999, 303, 7);
    std::map<unsigned int, CEvent> byLoop;
    for (int i = 0; i < 3; ++i)
    {
        CEvent event;
        ASSERT_TRUE(Next(CEvent::Passing, event));
        // The key is the transponder, since passings of different loops may arrive in any order.
        byLoop[static_cast<unsigned int>(event.passing.transponder)] = event;
    }
    ASSERT_EQ(byLoop.size(), 3u);
    struct SWant
    {
        unsigned int transponder, hits, location, timeline;
    };
    for (const SWant& want : {SWant{101, 5, 7, 0}, SWant{202, 6, 4, 0}, SWant{303, 7, 7, 2}})
    {
        const CEvent& e = byLoop[want.transponder];
        EXPECT_EQ(e.passing.hitCount, want.hits);
        EXPECT_EQ(e.decoderInfo.decoderType, 14u);
        EXPECT_EQ(e.decoderInfo.location, want.location);
        EXPECT_EQ(e.decoderInfo.timeline, want.timeline);
        EXPECT_EQ(e.value, 0u);
        EXPECT_EQ(e.time, e.originalTime);
        EXPECT_EQ(e.time, kPcStart); // the first sample maps the X2 clock onto the PC clock
    }
    EXPECT_EQ(CLogCapture::Count("Accept: Loop=9999, Transponder=303, hitCount=7"), 1);
}

TEST_F(CMyLapsX2DecoderTest, TimesTruncateToMillisecondsAndTheOffsetApplies)
{
    StartServer();
    AddDecoder(LoopSettings(1, 7, 0));
    AddDecoder(LoopSettings(4, 7, 1, -200));
    // Live passings: clock samples with the PC clock 5 s ahead of the X2 clock.
    sim.Passing(1, 11, 1);
    sim.Passing(4, 41, 1);
    CEvent a, b;
    ASSERT_TRUE(Next(CEvent::Passing, a));
    ASSERT_TRUE(Next(CEvent::Passing, b));
    // The two decoders deliver independently, so either passing can come first; the transponder
    // tells them apart.
    const CEvent& onLoop1 = a.passing.transponder == 11 ? a : b;
    const CEvent& onLoop4 = a.passing.transponder == 11 ? b : a;
    EXPECT_EQ(onLoop1.time, kPcStart);
    EXPECT_EQ(onLoop4.time, kPcStart - 200); // 200 ms earlier than the clock fix alone
    // Resent passings are no clock samples: the offset of 5000 ms stays.
    sim.PostPassings(MDP_PASSING_RESENT, {{1, 12, 1, 999}, {1, 13, 1, 1000}, {1, 14, 1, 1999}});
    // The X2 times are in microseconds: 999 becomes 0 ms, 1000 and 1999 both become 1 ms, and then
    // 5000 is added. Rounding to the nearest would give 5001 for the first and 5002 for the last.
    const unsigned long long want[] = {5000, 5001, 5001};
    for (unsigned long long time : want)
    {
        CEvent event;
        ASSERT_TRUE(Next(CEvent::Passing, event));
        EXPECT_EQ(event.time, time) << event.passing.transponder;
    }
}

TEST_F(CMyLapsX2DecoderTest, TwoDecodersOfOneLoopDeliverEachPassingOnce)
{
    StartServer();
    AddDecoder(LoopSettings(41, 7, 0));
    // Both decoders take from the same loop queue, so a passing goes to whichever gets it first.
    AddDecoder(LoopSettings(41, 7, 0));
    EXPECT_EQ(CLogCapture::Count("WARNING: another X2 decoder has loop 41 already"), 1);
    for (unsigned int t = 1; t <= 50; ++t)
        sim.Passing(41, 1000 + t, 1);
    std::set<unsigned long long> seen;
    ASSERT_TRUE(WaitFor([&] {
        CEvent event;
        while (events.Pop(event))
        {
            if (event.type == CEvent::Passing)
            {
                // The insert reports false for a transponder seen before, which would mean that
                // both decoders delivered the same passing.
                EXPECT_TRUE(seen.insert(event.passing.transponder).second) << event.passing.transponder;
            }
        }
        return seen.size() == 50;
    }));
    EXPECT_EQ(X2LoopQueues[41].Count(), 0u);

    // Destroying one keeps the loop accepted for the other.
    decoders.erase(decoders.begin());
    EXPECT_EQ(X2LoopIdCount(41), 1);
    ASSERT_NE(X2LoopQueues.Find(41), nullptr);
    sim.Passing(41, 2000, 1);
    CEvent event;
    ASSERT_TRUE(Next(CEvent::Passing, event));
    EXPECT_EQ(event.passing.transponder, 2000u);
    decoders.clear();
    EXPECT_EQ(X2LoopIdCount(41), 0);
    EXPECT_EQ(X2LoopQueues.Find(41), nullptr); // the last one takes the queue with it
}

TEST_F(CMyLapsX2DecoderTest, TheLoopStatusDecidesTheConnection)
{
    StartServer();
    CMyLapsX2Decoder* decoder = AddDecoder(LoopSettings(51, 7, 0));
    CX2Simulator::SLoop loop;
    loop.status = 1;
    sim.SetLoop(51, loop);
    EXPECT_TRUE(WaitFor([&] { return decoder->isConnected(); }));
    loop.status = 256; // the low 8 bits are 0
    sim.SetLoop(51, loop);
    EXPECT_TRUE(WaitFor([&] { return !decoder->isConnected(); }));
    // Read atomically because the state can be written by another thread while the test looks at
    // it.
    EXPECT_EQ(__atomic_load_n(&X2LoopStates[51], __ATOMIC_RELAXED), 0);
    // Loop notifications reach the event queue through the server, as decoder type 14.
    CEvent event;
    ASSERT_TRUE(Next(CEvent::Loop, event));
    EXPECT_EQ(event.decoderInfo.decoderType, 14u);
}

TEST_F(CMyLapsX2DecoderTest, CompetitorChangesAreWrittenAndEchoed)
{
    StartServer();
    struct SCase
    {
        unsigned int datasource;
        bool present;
        unsigned int flags;
        const char* line;
    };
    // Datasources 1 and 2 both insert, but with flags 3 and 0; datasource 0 removes. The order
    // matters, as the second case updates the competitor of the first and the third needs one to
    // remove.
    const SCase cases[] = {
        {1, true, 3, "Insert competitor: R-100"},
        {2, true, 0, "Insert competitor: R-100"},
        {0, false, 0, "Remove competitor: R-100"},
    };
    for (const SCase& c : cases)
    {
        CEvent change(CEvent::CompetitorData, 0, 0);
        change.competitor.datasource = c.datasource;
        change.competitor.regid = CString("R-100");
        change.competitor.number = CString("123456789"); // 7 characters kept
        change.competitor.firstname = CString("Lena");
        change.competitor.surname = CString("Kuipers");
        change.competitor.transponder_1 = CString("4294967297"); // low 32 bits kept: 1
        change.competitor.transponder_2 = CString("8812");
        // The first two cases log the same line, so each waits for one more than it found instead
        // of for a fixed count.
        const int before = CLogCapture::Count(c.line);
        ASSERT_TRUE(server->PushEvent(change));
        ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count(c.line) == before + 1; }));
        CX2Simulator::SCompetitor stored;
        ASSERT_TRUE(WaitFor([&] { return sim.FindCompetitor("R-100", stored) == c.present; })) << c.datasource;
        if (!c.present)
            continue;
        // In the second case the competitor already exists from the first, so finding it proves
        // nothing yet. Waiting for the flags to go from 3 to 0 shows that the new write has
        // arrived.
        ASSERT_TRUE(WaitFor([&] { return sim.FindCompetitor("R-100", stored) && (stored.flags & 3u) == c.flags; }));
        EXPECT_EQ(stored.number, "1234567");
        EXPECT_EQ(stored.transponder1, 1u);
        EXPECT_EQ(stored.transponder2, 8812u);
        EXPECT_EQ(stored.name, "Lena Kuipers");
        // The echo comes back as competitor data, its name not taken for a class.
        CEvent echo;
        ASSERT_TRUE(Next(CEvent::CompetitorData, echo));
        EXPECT_EQ(Str(echo.competitor.regid), "R-100");
        EXPECT_EQ(Str(echo.competitor.firstname), "Lena");
        EXPECT_EQ(Str(echo.competitor.transponder_1), "1");
        EXPECT_EQ(Str(echo.competitor.classname), "");
        EXPECT_EQ(echo.decoderInfo.decoderType, 13u);
    }
    // A name set in the X2 system itself is the class.
    CX2Simulator::SCompetitor own;
    own.key = "R-200";
    own.firstName = "Tom";
    own.surname = "Vos";
    own.name = "Rotax Junior";
    sim.SetCompetitor(own);
    CEvent event;
    // The removal above waited for no echo, so this also requires that it left no competitor event
    // in the queue ahead of R-200.
    ASSERT_TRUE(Next(CEvent::CompetitorData, event));
    EXPECT_EQ(Str(event.competitor.regid), "R-200");
    EXPECT_EQ(Str(event.competitor.classname), "Rotax Junior");
    // A refused removal is logged.
    CEvent remove(CEvent::CompetitorData, 0, 0);
    // No competitor with this key was stored, so the simulator refuses. The datasource is left at
    // its default, which asks for a removal.
    remove.competitor.regid = CString("R-404");
    ASSERT_TRUE(server->PushEvent(remove));
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Count("ERROR: Failed to remove competitor?") == 1; }));
}

TEST_F(CMyLapsX2DecoderTest, LoopCommandsOnlyForTheirOwnLoop)
{
    StartServer();
    CX2Simulator::SLoop loop;
    sim.SetLoop(61, loop);
    CMyLapsX2Decoder* decoder = AddDecoder(LoopSettings(61, 7, 0));
    ASSERT_TRUE(WaitFor([&] { return decoder->isConnected(); }));
    CEvent other(CEvent::Loop, 0, 0);
    other.decoderInfo.loopId = 62;
    other.decoderInfo.location = 7;
    // PushEvent accepts commands for other loops and of other types too; they are dropped later,
    // when the decoder handles them.
    ASSERT_TRUE(decoder->PushEvent(other));
    ASSERT_TRUE(decoder->PushEvent(CEvent(CEvent::CompetitorData, 0, 0)));
    // Without a location the command removes the loop; with one, as in the next event, it inserts
    // it.
    CEvent remove(CEvent::Loop, 0, 0);
    remove.decoderInfo.loopId = 61;
    ASSERT_TRUE(decoder->PushEvent(remove));
    CEvent insert(CEvent::Loop, 0, 0);
    insert.decoderInfo.loopId = 61;
    insert.decoderInfo.location = 7;
    ASSERT_TRUE(decoder->PushEvent(insert));
    // The insert was pushed last, so once it is logged the earlier commands should have been
    // handled as well. Without this wait the check that loop 62 was left alone could pass too
    // early.
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("Insert loop: 61") == 1; }));
    ASSERT_TRUE(WaitFor([&] {
        CX2Simulator::SLoop stored;
        return sim.FindLoop(61, stored) && stored.shortName == "SF";
    }));
    EXPECT_EQ(CLogCapture::Count("Remove loop: 61"), 1);
    CX2Simulator::SLoop stored;
    ASSERT_TRUE(sim.FindLoop(61, stored));
    EXPECT_EQ(stored.description, "Start / Finish");
    EXPECT_EQ(stored.flags & 2u, 0u);
    EXPECT_EQ(CLogCapture::Count("loop: 62"), 0);
    for (const std::string& call : sim.Calls())
        EXPECT_EQ(call.find(", 62)"), std::string::npos) << call;
}

TEST_F(CMyLapsX2DecoderTest, ALoopWithoutATimelineIsNamedNotAvailable)
{
    StartServer();
    CX2Simulator::SLoop loop;
    sim.SetLoop(63, loop);
    CMyLapsX2Decoder* decoder = AddDecoder(LoopSettings(63, 7, -1));
    ASSERT_TRUE(WaitFor([&] { return decoder->isConnected(); }));
    CEvent insert(CEvent::Loop, 0, 0);
    insert.decoderInfo.loopId = 63;
    insert.decoderInfo.location = 7;
    ASSERT_TRUE(decoder->PushEvent(insert));
    CX2Simulator::SLoop stored;
    // The loop exists from the start with an empty short name, so the test waits for the name and
    // not just for the loop.
    ASSERT_TRUE(WaitFor([&] { return sim.FindLoop(63, stored) && !stored.shortName.empty(); }));
    EXPECT_EQ(stored.shortName, "N/A");
    EXPECT_EQ(stored.description, "N/A");
}

TEST_F(CMyLapsX2DecoderTest, AReconnectionNeitherSkipsNorRepeatsPassings)
{
    StartServer();
    AddDecoder(LoopSettings(1, 7, 0));
    const unsigned int kart = 4242;
    std::vector<unsigned long long> x2Ms;
    std::vector<CEvent> got;
    // Sends n passings one at a time and waits for each event before the clock moves on. A failed
    // ASSERT leaves only the lambda.
    auto live = [&](int n) {
        for (int i = 0; i < n; ++i)
        {
            // The size is read before push_back grows the list, so the hit counts run 1, 2, 3 and
            // so on across all phases. They serve as sequence numbers in the checks at the end.
            x2Ms.push_back(sim.Passing(1, kart, static_cast<unsigned short>(x2Ms.size() + 1)).timeUs / 1000);
            CEvent event;
            ASSERT_TRUE(Next(CEvent::Passing, event));
            got.push_back(event);
            clock.Advance(1000); // after the sample, so every offset is exactly 5 s
        }
    };
    live(3); // P1 to P3
    {
        // The layer's lock keeps the server from reconnecting before P7: a passing sent live
        // now would be a clock sample taken after the clock moved on.
        CMdpLock hold;
        sim.Drop();
        for (int i = 0; i < 4; ++i) // P4 to P7, while the connection is down
        {
            x2Ms.push_back(sim.Passing(1, kart, static_cast<unsigned short>(x2Ms.size() + 1)).timeUs / 1000);
            clock.Advance(1000);
        }
    }
    // Two connections mean that the dropped one has been replaced; isConnected alone could still
    // report the old link.
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 2 && server->isConnected(); }));
    // P4 to P7 were not received live and have to come from the resend, in their original order.
    for (int i = 0; i < 4; ++i)
    {
        CEvent event;
        ASSERT_TRUE(Next(CEvent::Passing, event));
        got.push_back(event);
    }
    live(3); // P8 to P10
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].passing.hitCount, i + 1) << i;
        // All ten must show the same offset of 5000 ms, whether they came live or were resent. A
        // clock sample taken from a resent passing would shift the later ones.
        EXPECT_EQ(got[i].time, x2Ms[i] + 5000) << i;
    }
    EXPECT_EQ(CLogCapture::Count("Connecting to X2 server x2.local ..."), 1);
    // The resend starts early enough to include P3 again. It is recognised and dropped, which is
    // how nothing is lost or doubled at the seam.
    EXPECT_EQ(CLogCapture::Count("Already delivered: Loop=1, Transponder=4242, hitCount=3"), 1);
    EXPECT_TRUE(sim.LastRequest().resend);
    EXPECT_TRUE(sim.LastRequest().competitors);
    // Ten passings have been taken already, so one more in the queue would be a repeat.
    CEvent extra;
    while (events.Pop(extra))
        EXPECT_NE(extra.type, CEvent::Passing) << extra.passing.hitCount;
    // Competitor changes go on arriving after the reconnection.
    CX2Simulator::SCompetitor c;
    c.key = "AFTER-1";
    sim.SetCompetitor(c);
    CEvent event;
    ASSERT_TRUE(Next(CEvent::CompetitorData, event));
    EXPECT_EQ(Str(event.competitor.regid), "AFTER-1");
}

// Creates and destroys loop decoders while one thread sends passings and another asks for the
// connection state. How many passings get through depends on timing, so only uniqueness, type and
// clean-up are checked.
TEST(CMyLapsX2ConcurrentTest, LoopDecodersComeAndGoWhileTheServerPushes)
{
    MdpSetIdleWait(1000);
    CX2Simulator sim(kPassword);
    for (unsigned int id = 1; id <= 4; ++id)
        sim.SetLoop(id, CX2Simulator::SLoop());
    CEvents events;
    CMyLapsX2Server server(&events, ServerSettings());
    ASSERT_TRUE(WaitFor([&] { return server.isConnected(); }));
    std::atomic<bool> stop(false);
    std::atomic<unsigned int> sent(0);
    std::thread pusher([&] {
        unsigned int n = 0;
        while (!stop.load())
        {
            // Loops 1 to 4 take turns and each transponder is used once, so a repeated one in the
            // results means a double delivery.
            sim.Passing(1 + n % 4, 10000 + n, 1);
            // Every 50th passing also sends a loop status: n = 50 gives loop 2 status 1, n = 100
            // gives loop 3 status 0.
            if (n % 50 == 0)
            {
                CX2Simulator::SLoop loop;
                loop.status = (n / 50) % 2;
                sim.SetLoop(1 + (n / 50) % 4, loop);
            }
            ++n;
            sent.store(n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread asker([&] {
        while (!stop.load())
        {
            server.isConnected();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int round = 0; round < 12; ++round)
    {
        std::vector<std::unique_ptr<CMyLapsX2Decoder> > list;
        for (int id = 1; id <= 4; ++id)
            list.emplace_back(new CMyLapsX2Decoder(&events, LoopSettings(id, 7, 0)));
        // Every third round puts a second decoder on loop 2, so shared queues are set up and torn
        // down under load as well.
        if (round % 3 == 0)
            list.emplace_back(new CMyLapsX2Decoder(&events, LoopSettings(2, 7, 0)));
        const unsigned int mark = sent.load();
        // At least 21 more passings must have been sent, which is five or more for each loop,
        // before the round ends and its decoders are destroyed.
        ASSERT_TRUE(WaitFor([&] { return sent.load() > mark + 20; }));
        list[round % 4]->isConnected();
    }
    // Both threads are joined before the queue is read, and the decoders went with the last round,
    // so no new passing events can appear while counting.
    stop.store(true);
    pusher.join();
    asker.join();
    CEvent event;
    unsigned int passings = 0;
    std::set<unsigned long long> seen;
    while (events.Pop(event))
    {
        if (event.type != CEvent::Passing)
            continue;
        ++passings;
        EXPECT_TRUE(seen.insert(event.passing.transponder).second);
        EXPECT_EQ(event.decoderInfo.decoderType, 14u);
    }
    EXPECT_GT(passings, 0u);
    // The server is still running here, so the counts and queues must have been cleared by the
    // decoders' own destruction.
    for (unsigned int id = 1; id <= 4; ++id)
    {
        EXPECT_EQ(X2LoopIdCount(id), 0);
        EXPECT_EQ(X2LoopQueues.Find(id), nullptr);
    }
}
} // namespace
