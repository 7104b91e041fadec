// The display's RMonitor client: its thread drains the program's command ring and event queue into
// the host's race state while its reader thread fills them, and the host reads its values; then
// end to end against our own RMonitor server on a free port of 127.0.0.1.
#include "common/feeds/CRMonitorClient.h"

#include "common/base/CCriticalSection.h"
#include "common/decoders/RemoteCommands.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/feeds/MonitorHostKit.h"
#include "tests/feeds/RMonitorFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
using rmon::WaitFor;

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The display window's values, as the client sees them.
struct SHost : SMonitorHostValues
{
    int Status()
    {
        CEnterScope hold(statusLock, "test");
        return clientStatus;
    }
    unsigned RunState()
    {
        CEnterScope hold(raceState, "test");
        return raceState.runState;
    }
    int Lights()
    {
        CEnterScope hold(raceState, "test");
        return raceState.lights;
    }
};

CUrl Url(int port)
{
    CUrl url;
    url.host = CString("127.0.0.1");
    url.port = port;
    return url;
}

CRMonitorFeedReader::STimings Fast()
{
    CRMonitorFeedReader::STimings timings;
    timings.retryMs = 100;
    timings.clearPauseMs = 0;
    return timings;
}

class CRMonitorClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Drain();
        RegisterRemoteCommandSink();
    }
    void TearDown() override
    {
        client.reset();
        SetRemoteCommandSink(nullptr);
        Drain();
    }
    static void Drain()
    {
        g_decoderEvents.Clear();
        CGuiCommand command;
        while (g_guiCommands.Pop(command))
        {
        }
    }
    void Open(int port, const CRaceClock* clock = nullptr)
    {
        client.reset(new CRMonitorClient(Url(port), host.Refs(), Fast(), clock));
    }

    SHost host;
    std::unique_ptr<CRMonitorClient> client;
};

TEST_F(CRMonitorClientTest, ConcurrentCommandsApplyTheirEventsAndUnknownOnesAreDropped)
{
    Open(FreePort());
    g_guiCommands.Push(CGuiCommand(CGuiCommand::SetRunType));
    ASSERT_TRUE(WaitFor([&] { return g_guiCommands.IsEmpty(); }));
    EXPECT_EQ(host.RunState(), static_cast<unsigned>(CRaceState::Stopped));
    g_guiCommands.Push(CGuiCommand(CGuiCommand::CopyGroupToRun));
    ASSERT_TRUE(WaitFor([&] { return host.RunState() == CRaceState::Prepared; }));
    EXPECT_EQ(host.Lights(), static_cast<int>(CEvent::LightsRedWithYellow));
    // Lights off, then the start: a start first would leave the lights as they were.
    g_guiCommands.Push(CGuiCommand(CGuiCommand::Start));
    ASSERT_TRUE(WaitFor([&] { return host.RunState() == CRaceState::Running; }));
    EXPECT_EQ(host.Lights(), static_cast<int>(CEvent::LightsOff));
    // A remote command in the queue comes back as a command.
    CEvent remote(CEvent::RemoteCommand, 0, CGuiCommand::EndOfRun);
    g_decoderEvents.Push(remote);
    ASSERT_TRUE(WaitFor([&] { return host.RunState() == CRaceState::Stopped; }));
}

TEST_F(CRMonitorClientTest, ConcurrentPassingsCarryTheAnnouncedCompetitor)
{
    CLogCapture log;
    Open(FreePort());
    CEvent data(CEvent::CompetitorData, 0, 0);
    data.competitor.transponder_1 = CString("1234");
    data.competitor.number = CString("7");
    data.competitor.firstname = CString("Ann");
    data.competitor.surname = CString("Jones");
    g_decoderEvents.Push(data);
    CEvent nobody(CEvent::CompetitorData, 0, 0);
    nobody.competitor.surname = CString("Nobody");
    g_decoderEvents.Push(nobody);
    CEvent passing(CEvent::Passing, 0, 0);
    passing.decoderInfo.location = 8;
    passing.passing.transponder = 1234;
    g_decoderEvents.Push(passing);
    ASSERT_TRUE(WaitFor([&] { return host.raceState.FindLapRecord(CString("1234")).competitor.surname ==
                                     CString("Jones"); }));
    EXPECT_EQ(CLogCapture::Count("INFO: Add competitor 1234"), 1);
    EXPECT_EQ(CLogCapture::Count("INFO: Add competitor"), 1);
    // An unknown transponder gets a temporary entry once.
    passing.passing.transponder = 5678;
    g_decoderEvents.Push(passing);
    g_decoderEvents.Push(passing);
    ASSERT_TRUE(WaitFor([&] { return !g_decoderEvents.HasEvents() &&
                                     host.raceState.FindLapRecord(CString("5678")).competitor.transponder_1 ==
                                         CString("5678"); }));
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("INFO: Create temporary ID for") == 1; }));
    EXPECT_EQ(CLogCapture::Count("INFO: Create temporary ID for"), 1);
    // Its threads end before the capture that they log into.
    client.reset();
}

TEST_F(CRMonitorClientTest, ConcurrentWithoutASourceItWaitsUnconnectedAndIsDeletedWithinASecond)
{
    Open(FreePort());
    ASSERT_TRUE(WaitFor([&] { return host.Status() == 1; }));
    EXPECT_FALSE(client->isConnected());
    const auto begin = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count(),
              1000);
}

// Our own feed of a scripted lap race of 40 karts, names with commas, quotes and "é", past a day.
class CRMonitorClientEndToEnd : public rmon::CRMonitorFixture
{
protected:
    void SetUp() override
    {
        CGuiCommand command;
        while (g_guiCommands.Pop(command))
        {
        }
        g_decoderEvents.Clear();
        RegisterRemoteCommandSink();
    }
    void TearDown() override
    {
        client.reset();
        SetRemoteCommandSink(nullptr);
        g_decoderEvents.Clear();
        rmon::CRMonitorFixture::TearDown();
    }

    // One feed cycle and its closing heartbeat, read by a raw client too; then the wait until
    // the display's reader has taken every record and the events are applied, so that the
    // reader sees each heartbeat at the PC time the feed sent it.
    void Send()
    {
        if (clients.empty())
            Connect();
        sent += Cycle().size() + 1; // the closing heartbeat ends the cycle the raw client read
        ASSERT_TRUE(WaitFor([&] { return client->GetRecordCount() == sent && !g_decoderEvents.HasEvents(); }))
            << client->GetRecordCount() << " of " << sent;
        ASSERT_TRUE(WaitFor([&] { return host.RunState() == state.runState; }));
    }

    unsigned long long sent = 0;

    // The mirror counts a kart's first crossing as the start of its first lap when the stream
    // announced the kart before it (the race engine then has it on the grid), as the feed's own
    // lap counts do; the timing side counted it as a lap for some karts. So a mirrored count may
    // be one short of the timing side's, never more.
    static bool LapsAgree(unsigned mirrored, unsigned source) { return mirrored == source || mirrored + 1 == source; }

    SHost host;
    std::unique_ptr<CRMonitorClient> client;
};

const unsigned long long kOffsetDriftMs = 60000;

// The feed's safe form of a text: its readers split at every comma and drop every quote.
std::string Safe(std::string text)
{
    for (char& c : text)
        if (c == ',')
            c = ';';
        else if (c == '"')
            c = '\'';
    return text;
}

TEST_F(CRMonitorClientEndToEnd, ConcurrentTheDisplayMirrorsOurFeedOfALongRace)
{
    StartServer();
    host.raceState.SetClock(&clock);
    client.reset(new CRMonitorClient(Url(port), host.Refs(), Fast(), &clock));
    ASSERT_TRUE(WaitFor([&] { return server->Count() == 1; }));

    const int karts = 40;
    std::vector<CDriver> drivers;
    for (int i = 0; i < karts; ++i)
    {
        const std::string first = i == 0 ? "Smith, Jr." : i == 1 ? "Ann \"Speedy\"" : i == 2 ? "Renée" : "Kart";
        const std::string last = "Driver " + std::to_string(i + 1);
        drivers.push_back(rmon::Competitor(("R" + std::to_string(i + 1)).c_str(), std::to_string(i + 1).c_str(),
                                           1000 + i, first.c_str(), last.c_str(), "Senior"));
    }
    StartLapRun(0, 5);
    Send();
    // Lap times of 25 h 0 min plus a second per kart: the run passes a day.
    const long long lap = 25LL * 3600 * 1000;
    for (int round = 1; round <= 3; ++round)
    {
        for (int i = 0; i < karts; ++i)
        {
            PassAs(1000 + round * lap + i * 1000, drivers[i], 1000 + i);
            if (i % 10 == 9)
            {
                clock.Advance(1000);
                Send();
            }
        }
        clock.Advance(1000);
        Send();
    }
    Send();

    for (int i = 0; i < karts; ++i)
    {
        SCOPED_TRACE(i);
        const CString transponder = CString::fromUInt64(1000 + i);
        CLapRecord source = state.FindLapRecord(transponder);
        ASSERT_GT(source.laptimes.count, 0u);
        const unsigned long long last = source.laptimes[source.laptimes.count - 1];
        // Passing times are the feed's totals after the PC time at which its heartbeat's race
        // time was zero; that offset moves with the heartbeats, by up to the spacing of the
        // cycles here, so a lap may come out some seconds off. A lap past a day read as a time
        // of day would be a day off.
        const auto near = [&](const CLapRecord& mirrored) {
            if (mirrored.laptimes.count == 0)
                return false;
            const unsigned long long lap = mirrored.laptimes[mirrored.laptimes.count - 1];
            return (lap > last ? lap - last : last - lap) <= kOffsetDriftMs;
        };
        EXPECT_TRUE(WaitFor([&] {
            const CLapRecord mirrored = host.raceState.FindLapRecord(transponder);
            return LapsAgree(mirrored.lap, source.lap) && near(mirrored);
        })) << host.raceState.FindLapRecord(transponder).lap << " laps of " << source.lap;
        const CLapRecord mirrored = host.raceState.FindLapRecord(transponder);
        EXPECT_STREQ(mirrored.competitor.firstname.c_str(), Safe(drivers[i].firstname.c_str()).c_str());
        EXPECT_STREQ(mirrored.competitor.surname.c_str(), drivers[i].surname.c_str());
        EXPECT_STREQ(mirrored.competitor.number.c_str(), drivers[i].number.c_str());
    }
    EXPECT_EQ(host.raceState.GetLapRecordCount(), static_cast<unsigned>(karts));
    EXPECT_TRUE(client->isConnected());
}
} // namespace
