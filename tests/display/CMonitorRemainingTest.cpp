// The main window's remaining-laps and remaining-time texts: when a change is shown (at once, or
// on remainingTimer after a share of the best lap), the catching up of a display started in the
// middle of a run, and a recovery while a real client merges states. Race states come from the
// race engine and reach the display's state as the client hands them (stream form, merge). The
// tests read the timer and fire it; they never wait out a delay.
#include "tests/display/MonitorTestKit.h"

#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "tests/base/LogCapture.h"
// The race server's pages are read from the repository's resources.
#ifndef LW_RESOURCES_DIR
#define LW_RESOURCES_DIR LW_SOURCE_DIR "/resources"
#endif
#include "tests/feeds/FeedsTestKit.h"
#include "tests/race/RaceTestKit.h"

namespace
{
using monitortest::CMonitorTest;

const unsigned long long kBestLap = 60000;

// A laps run of 10 laps (TotalTime) started at 1 s whose kart 5 begins its first lap at 10 s.
struct SRun
{
    SRun(int durationType = CRunType::Laps, unsigned int length = 10)
    {
        kit.state.runType.sorting = CRunType::TotalTime;
        kit.state.runType.durationType = durationType;
        kit.state.runType.defaultValue = length;
        kit.Command(1000, CEvent::RunStart);
        kit.Pass(10000, 5);
    }
    // Kart 5's laps of 60 s after its start, from lap 'first' to lap 'last'.
    void Laps(int last, int first = 1)
    {
        for (int lap = first; lap <= last; ++lap)
            kit.Pass(10000 + lap * 60000, 5);
    }
    // The clock step the timing program runs, at the last event's time.
    void Settle() { kit.state.PauseCheck(); }

    kit::CKit kit;
};

// What the client does with a received state: stream form written, read, merged.
void Hand(CMonitor& w, CRaceState& sent, bool headerOnly = false)
{
    CByteArray bytes = sent.toByteArray(0, headerOnly);
    CRaceState received;
    CStream in(&bytes, 0);
    ASSERT_TRUE(received.Read(in));
    w.raceState.UpdateDeltaState(received);
}

std::string Counter(CMonitor& w)
{
    CEnterScope hold(w.statusLock, "test");
    return w.counterText.c_str();
}

std::string Remaining(CMonitor& w)
{
    CEnterScope hold(w.statusLock, "test");
    return w.remainingText.c_str();
}

// The texts the display's state gives now.
std::string StateCounter(CMonitor& w)
{
    return w.raceState.GetRemaining(true, false, false, false, true).c_str();
}

std::string StateRemaining(CMonitor& w)
{
    return w.raceState.GetRemaining(false, false, false, true, false).c_str();
}

void Fire(CMonitor& w)
{
    ASSERT_TRUE(w.remainingTimer.isActive());
    w.remainingTimer.stop();
    w.showRemaining();
}

class CMonitorRemainingTest : public CMonitorTest
{
};

TEST_F(CMonitorRemainingTest, LapRunDelaysAChangeByAShareOfTheBestLapOrTheMinimumLapTime)
{
    struct SCase
    {
        const char* name;
        int laps;
        unsigned long long bestLap; // set on the sender when no lap gives one
        unsigned int minLapTime;
        int delay; // -1: at once
        const char* line;
    };
    const SCase cases[] = {
        {"three laps", 3, 0, 0, 48000, "UPDATE: Counter timer; 48000"},
        {"two laps", 2, 0, 0, 48000, "UPDATE: Counter timer; 48000"},
        {"one lap", 1, 0, 0, 42000, "UPDATE: 2nd timer; 42000"},
        {"no lap, minimum lap time 30 s", 0, kBestLap, 30, 30000, "UPDATE: 1st timer; 30000"},
        {"no lap, no minimum lap time", 0, kBestLap, 0, 15000, "Min. lap time not defined. Set timer to 15 sec"},
        {"no lap, no best lap", 0, 0, 0, -1, nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CMonitor& w = Window();
        w.ui->openClient->setChecked(true);
        // Shown first: the run before any lap, a 10-lap target (a smaller one, 12, for the
        // cases without laps, so that the remaining laps change).
        SRun before(CRunType::Laps, c.laps == 0 ? 12 : 10);
        before.kit.state.minLapTime = c.minLapTime;
        before.Settle();
        Hand(w, before.kit.state);
        w.updateRemaining();
        EXPECT_FALSE(w.remainingTimer.isActive());
        EXPECT_EQ(StateRemaining(w), Remaining(w));

        SRun run;
        run.kit.state.minLapTime = c.minLapTime;
        run.Laps(c.laps);
        if (c.bestLap)
            run.kit.state.bestLapTime = c.bestLap;
        run.Settle();
        const std::string shownCounter = Counter(w), shownRemaining = Remaining(w);
        Hand(w, run.kit.state);
        w.updateRemaining();
        if (c.delay < 0)
        {
            EXPECT_FALSE(w.remainingTimer.isActive());
            EXPECT_EQ(StateCounter(w), Counter(w));
            EXPECT_EQ(StateRemaining(w), Remaining(w));
            continue;
        }
        ASSERT_TRUE(w.remainingTimer.isActive());
        EXPECT_TRUE(w.remainingTimer.isSingleShot());
        EXPECT_EQ(c.delay, w.remainingTimer.interval());
        EXPECT_TRUE(CLogCapture::Contains(c.line));
        // Unchanged until the timer fires; further calls change nothing meanwhile.
        w.updateRemaining();
        EXPECT_EQ(shownCounter, Counter(w));
        EXPECT_EQ(shownRemaining, Remaining(w));
        Fire(w);
        EXPECT_EQ(StateCounter(w), Counter(w));
        EXPECT_EQ(StateRemaining(w), Remaining(w));
        EXPECT_NE(shownRemaining, Remaining(w));
        // The same state again: nothing more to show.
        w.updateRemaining();
        EXPECT_FALSE(w.remainingTimer.isActive());
        EndWindow();
    }
}

TEST_F(CMonitorRemainingTest, StoppedRunEmptiesBothTexts)
{
    CMonitor& w = Window();
    w.ui->openClient->setChecked(true);
    {
        CEnterScope hold(w.statusLock, "test");
        w.counterText = CString("7");
        w.remainingText = CString("8");
    }
    w.updateRemaining();
    EXPECT_EQ("", Counter(w));
    EXPECT_EQ("", Remaining(w));
    EXPECT_EQ(-1, w.lastShownLaps);
}

TEST_F(CMonitorRemainingTest, MinutesRunRefreshesAtEveryCall)
{
    CMonitor& w = Window();
    w.ui->openClient->setChecked(true);
    SRun run(CRunType::Minutes, 10);
    run.Laps(2);
    run.Settle();
    Hand(w, run.kit.state);
    w.updateRemaining();
    EXPECT_FALSE(w.remainingTimer.isActive());
    EXPECT_EQ(StateCounter(w), Counter(w));
    EXPECT_EQ(StateRemaining(w), Remaining(w));
    EXPECT_NE(std::string::npos, Counter(w).find(':'));
    // A text set in between is overwritten by the next call.
    {
        CEnterScope hold(w.statusLock, "test");
        w.remainingText = CString("x");
    }
    w.updateRemaining();
    EXPECT_EQ(StateRemaining(w), Remaining(w));
}

// The timing program gone (killed, its network lost): the client has put "--:--", and the main
// window's own count of a running timed run does not write over it until the link is back.
TEST_F(CMonitorRemainingTest, ALinkDownKeepsTheDashesOfTheClientUntilItIsBack)
{
    struct SCase
    {
        const char* name;
        int durationType;
    };
    for (const SCase& c : {SCase{"minutes", CRunType::Minutes}, SCase{"laps", CRunType::Laps}})
    {
        SCOPED_TRACE(c.name);
        CMonitor& w = Window();
        w.ui->openClient->setChecked(true);
        monitortest::CFakeClient::Connected() = true;
        SRun run(c.durationType, 10);
        run.Laps(2);
        run.Settle();
        Hand(w, run.kit.state);
        w.messageLoop();
        if (w.remainingTimer.isActive())
            Fire(w);
        ASSERT_EQ(StateRemaining(w), Remaining(w));

        monitortest::CFakeClient::Connected() = false;
        {
            CEnterScope hold(w.statusLock, "test");
            w.remainingText = CString("--:--");
        }
        w.messageLoop();
        EXPECT_EQ("--:--", Remaining(w));
        // A refresh that was pending when the link went down shows nothing either.
        w.remainingTimer.start(0);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return !w.remainingTimer.isActive(); }, 30000));
        EXPECT_EQ("--:--", Remaining(w));

        monitortest::CFakeClient::Connected() = true;
        w.messageLoop();
        if (w.remainingTimer.isActive())
            Fire(w);
        EXPECT_EQ(StateRemaining(w), Remaining(w));
        EndWindow();
    }
}

TEST_F(CMonitorRemainingTest, MinutesPlusLapsShowsAtOnceUntilTheFinalLapThenDelaysEachLapChange)
{
    CLogCapture log;
    CMonitor& w = Window();
    w.ui->openClient->setChecked(true);
    // One minute plus one lap: the time runs out during kart 5's first lap.
    SRun run(CRunType::MinutesPlusOneLap, 1);
    run.Settle();
    Hand(w, run.kit.state);
    ASSERT_EQ(0u, w.raceState.finishLap);
    w.updateRemaining();
    EXPECT_FALSE(w.remainingTimer.isActive());
    EXPECT_EQ(0, w.finalLapsPhase);
    EXPECT_EQ(StateRemaining(w), Remaining(w));

    run.Laps(1);
    run.Settle();
    Hand(w, run.kit.state);
    ASSERT_NE(0u, w.raceState.finishLap);
    // The first call of the final laps shows at once and remembers the lap count.
    w.updateRemaining();
    EXPECT_FALSE(w.remainingTimer.isActive());
    EXPECT_EQ(1, w.finalLapsPhase);
    EXPECT_EQ(1u, w.finalLapsLapCount);
    EXPECT_EQ(StateCounter(w), Counter(w));
    // The same lap count: nothing.
    w.updateRemaining();
    EXPECT_FALSE(w.remainingTimer.isActive());

    run.Laps(2, 2);
    run.Settle();
    Hand(w, run.kit.state);
    w.updateRemaining();
    ASSERT_TRUE(w.remainingTimer.isActive());
    EXPECT_EQ(48000, w.remainingTimer.interval());
    EXPECT_TRUE(CLogCapture::Contains("UPDATE: Counter timer; 48000"));
    EXPECT_EQ(2u, w.finalLapsLapCount);
    Fire(w);
    EXPECT_EQ(StateCounter(w), Counter(w));
    EXPECT_EQ(StateRemaining(w), Remaining(w));
}

// Kart 5 drives two laps of 60 s (last passing at 130 s); kart 6, behind, passes at 'laterAt'.
void RecoveringRun(SRun& run, long long laterAt)
{
    run.kit.Pass(10000, 6);
    run.Laps(2);
    run.kit.Pass(75000, 6);
    run.kit.Pass(laterAt, 6);
    run.Settle();
}

TEST_F(CMonitorRemainingTest, RecoveryShowsTheLapBeforeUntilTheLeadersRefreshIsDue)
{
    CLogCapture log;
    CMonitor& w = Window();
    w.ui->openClient->setChecked(true);
    SRun run;
    RecoveringRun(run, 150000);
    Hand(w, run.kit.state);
    ASSERT_EQ(kit::T0 + 150000, w.raceState.raceTime);
    CLapRecord leader;
    ASSERT_TRUE(w.raceState.GetLapRecord(0, leader));
    ASSERT_EQ(kit::T0 + 130000, leader.time);
    w.updateRemaining();
    ASSERT_TRUE(w.remainingTimer.isActive());
    EXPECT_EQ(28000, w.remainingTimer.interval());
    EXPECT_TRUE(CLogCapture::Contains("RECOVER: bestLapTime = 60000"));
    EXPECT_TRUE(CLogCapture::Contains("RECOVER: TimeSinceLastUpdate = 20000"));
    EXPECT_TRUE(CLogCapture::Contains("RECOVER: setTrigger = 28000"));
    // Meanwhile the texts of one more lap to go; the state itself is left as it came.
    const int counter = CString(StateCounter(w).c_str()).toInt();
    const int remaining = CString(StateRemaining(w).c_str()).toInt();
    EXPECT_EQ(std::to_string(counter + 1), Counter(w));
    EXPECT_EQ(std::to_string(remaining + 1), Remaining(w));
    EXPECT_EQ(8, remaining);
    w.updateRemaining();
    EXPECT_EQ(std::to_string(remaining + 1), Remaining(w));
    Fire(w);
    EXPECT_EQ(StateCounter(w), Counter(w));
    EXPECT_EQ(StateRemaining(w), Remaining(w));
    // Caught up: the same state starts no second recovery.
    w.updateRemaining();
    EXPECT_FALSE(w.remainingTimer.isActive());
    EXPECT_EQ(StateRemaining(w), Remaining(w));
}

TEST_F(CMonitorRemainingTest, RecoveryShowsAtOnceWhenTheRefreshIsPastOrThereIsNoRecord)
{
    struct SCase
    {
        const char* name;
        long long laterAt;
        bool headerOnly;
    };
    const SCase cases[] = {
        {"leader passed 50 s ago", 180000, false},
        {"leader passed 48 s ago", 178000, false},
        {"no lap record", 150000, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CMonitor& w = Window();
        w.ui->openClient->setChecked(true);
        SRun run;
        RecoveringRun(run, c.laterAt);
        Hand(w, run.kit.state, c.headerOnly);
        ASSERT_NE(0u, w.raceState.GetLapCount());
        w.updateRemaining();
        EXPECT_FALSE(w.remainingTimer.isActive());
        EXPECT_EQ(StateCounter(w), Counter(w));
        EXPECT_EQ(StateRemaining(w), Remaining(w));
        EXPECT_EQ(w.raceState.remainingLaps, w.lastShownLaps);
        EXPECT_FALSE(CLogCapture::Contains("RECOVER: setTrigger"));
        EndWindow();
    }
}

TEST_F(CMonitorRemainingTest, WhileTheClientIsClosedTheTextsStayDashes)
{
    CMonitor& w = Window();
    SRun run;
    run.Laps(2);
    run.Settle();
    Hand(w, run.kit.state);
    w.messageLoop();
    w.messageLoop();
    EXPECT_FALSE(w.remainingTimer.isActive());
    EXPECT_EQ("----", Counter(w));
    EXPECT_EQ("----", Remaining(w));
}

// A real WebSocket client merging states from the race server of this process while the main
// window recovers on every loop pass: the loop returns and the client closes.
TEST_F(CMonitorRemainingTest, ConcurrentRecoveryWhileTheClientMergesReturnsAndTheClientCloses)
{
    SetResourceReader(&ReadRepositoryResource);
    SRun run;
    RecoveringRun(run, 150000);
    std::unique_ptr<CRaceServer> server(
        new CRaceServer(&run.kit.state, CString(":"), CString(), CString(), CString(), 0));
    ASSERT_TRUE(server->IsRunning());
    const int port = server->GetPort();
    CMonitor::setClientFactory([port](const CUrl&, const SMonitorHost& host, const CString&) {
        return new CWSMonitorClient(
            CUrl(CString(("ws://127.0.0.1:" + std::to_string(port) + "/web/websocket.script").c_str())), host);
    });
    CMonitor& w = Window();
    {
        CEnterScope hold(w.statusLock, "test");
        w.fullStateWanted = true;
    }
    w.ui->openClient->setChecked(true);
    ASSERT_NE(nullptr, w.client);
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return w.raceState.GetLapRecordCount() == 2;
    }));
    // The server's state keeps changing while the window recovers again and again.
    for (int i = 0; i < 50; ++i)
    {
        {
            CEnterScope hold(run.kit.state, "test");
            run.kit.state.raceTime += 10;
        }
        w.lastShownLaps = -1;
        w.remainingTimer.stop();
        w.messageLoop();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(WaitFor([&] {
        w.lastShownLaps = -1;
        w.remainingTimer.stop();
        w.messageLoop();
        return Remaining(w) == "9";
    }));
    w.ui->closeClient->setChecked(true);
    EXPECT_EQ(nullptr, w.client);
    w.messageLoop();
    EXPECT_EQ("----", Remaining(w));
    EndWindow();
    server.reset();
    SetResourceReader(nullptr);
}

} // namespace
