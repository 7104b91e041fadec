// The display's WebSocket client on its own thread against the race web server of this process
// (websocket.script from the resources) and against node-ws stand-ins, all on 127.0.0.1: the
// mode requests, the merge into the host's race state, pings and pongs, a broken frame, the
// JSON of forwarded commands and events, the control key in the handshake and a quick delete.
#include "common/base/CCriticalSection.h"
#include "common/base/CFile.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/feeds/MonitorHostKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/feeds/FeedsTestKit.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
const std::string kData = std::string(LW_RESOURCES_DIR) + "/../tests/feeds/data";
const char kKey[] = "pit-lane-key-0042";
const unsigned long long T0 = 1760000000000ULL;

// The display window's values, as the client sees them.
struct SHost : SMonitorHostValues
{
    int Status()
    {
        // The client's thread writes this value under the same lock. Holding it makes the read
        // consistent with the text and update time kept beside it.
        CEnterScope hold(statusLock, "test");
        return clientStatus;
    }
    std::string Remaining()
    {
        CEnterScope hold(statusLock, "test");
        // The text is copied into a std::string before the lock is released, so the caller never
        // holds a pointer into a string the client may replace.
        return remainingText.c_str();
    }
    void WantFullState(bool on)
    {
        CEnterScope hold(statusLock, "test");
        fullStateWanted = on;
    }
};

CUrl Url(int port, const char* page = "web/websocket.script")
{
    return CUrl(CString(("ws://127.0.0.1:" + std::to_string(port) + "/" + page).c_str()));
}

// The first line starting with the text, or empty after the time-out.
std::string LineStarting(peers::CPeerProcess& peer, const std::string& start, int ms = 15000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Lines that do not match are read and dropped, so successive calls also check the order: a
    // line that came too early is gone. The deadline is tested between reads and each read may
    // take the full time, so the wait can last longer than ms.
    while (std::chrono::steady_clock::now() < until)
    {
        const std::string line = peer.ReadLine(ms);
        if (line.compare(0, start.size(), start) == 0)
            return line;
        // An empty line stands for a read that timed out or a peer with nothing more to say, so
        // waiting on is pointless.
        if (line.empty())
            break;
    }
    return std::string();
}

// The rings are global and outlive a test. Left-over items would be sent by the next client and
// upset its counts and order.
void DrainQueues()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
    CEvent event;
    while (g_decoderEvents.Pop(event))
    {
    }
}

// Returns the position of the first text that contains the part, or -1. Comparing two positions
// shows which was logged first.
int IndexOf(const std::vector<std::string>& texts, const std::string& part)
{
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].find(part) != std::string::npos)
            return int(i);
    return -1;
}

class CWSMonitorClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_wsmonitor_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        // Copied before setenv, because the pointer from getenv may no longer be valid once the
        // variable changes. A missing HOME is kept as empty text, since a string cannot be built
        // from null.
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
        // Set before any server starts, so that the pages it serves, websocket.script among them,
        // come from the repository.
        SetResourceReader(&ReadRepositoryResource);
        DrainQueues();
        // The requests are kept in static state, so without this a new client would start from
        // what the previous test left.
        CWSMonitorClient::ResetModeRequests();
        raceState.name = "Final A";
        raceState.runNumber = 5;
        raceState.runState = CRaceState::Running;
        // Three competitors with one lap each. The tests wait for a count of 3 to know that the
        // whole state has arrived.
        for (int i = 1; i <= 3; ++i)
        {
            CLapRecord record;
            record.competitor.number = CString(std::to_string(i).c_str());
            record.lap = 1;
            record.onTrack = true;
            record.timestamp = T0;
            raceState.AppendLapRecord(record);
        }
        // After the appends, so that exactly T0 is sent whatever they do to the race time. A test
        // compares the host's update time with it.
        raceState.raceTime = T0;
    }

    void TearDown() override
    {
        // First of all: the server works on raceState and the shared rings, and its threads must
        // be gone before the rings are drained and the settings put back.
        server.reset();
        DrainQueues();
        CRaceServer::SetControlKey(CString());
        // Puts the control settings back to a delay of 1000 ms and the loopback rule on, since the
        // key tests change them for the whole process.
        racecontrol::SetFailureDelayMs(1000);
        racecontrol::SetLoopbackRule(true);
        racecontrol::ResetPeers();
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    void StartServer()
    {
        server.reset(new CRaceServer(&raceState, CString(":"), CString(), CString(), CString(), 0));
        // ASSERT returns from this helper only; the calling test goes on and fails at its next
        // wait.
        ASSERT_TRUE(server->IsRunning());
        // The server reports the port it really got, and the tests build their URLs from it.
        port = server->GetPort();
    }

    std::string folder;
    std::string oldHome;
    CRaceState raceState;
    std::unique_ptr<CRaceServer> server;
    int port = 0;
};

TEST_F(CWSMonitorClientTest, ConcurrentRaceStatusFirstThenTheWholeStateWhenTheHostWantsIt)
{
    CLogCapture log;
    StartServer();
    SHost host;
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(port), host.Refs()));
    // Status 2 goes with the logged "Connected" and 1 with a link that is not up.
    ASSERT_TRUE(WaitFor([&] { return host.Status() == 2; }));
    EXPECT_EQ(std::string(host.raceState.name.c_str()), "Final A");
    // The name has arrived but no lap records: the first request asks for raceStatus, which brings
    // the header data alone.
    EXPECT_EQ(host.raceState.GetLapRecordCount(), 0u);
    {
        CEnterScope hold(host.statusLock, "test");
        EXPECT_EQ(host.updateTime, T0);
    }
    host.WantFullState(true);
    ASSERT_TRUE(WaitFor([&] { return host.raceState.GetLapRecordCount() == 3; }));
    // Set after the merge, from the merged state.
    const std::string cars = std::to_string(raceState.GetCarsOnTrack());
    EXPECT_TRUE(WaitFor([&] {
        CEnterScope hold(host.statusLock, "test");
        return std::string(host.carsOnTrackText.c_str()) == cars;
    }));
    const std::vector<std::string> texts = CLogCapture::Texts();
    const int status = IndexOf(texts, "Request raceStatus");
    const int state = IndexOf(texts, "Request raceState");
    ASSERT_GE(status, 0);
    // The host did not want the full state at first, so raceState must be asked for later than
    // raceStatus.
    EXPECT_GT(state, status);
    EXPECT_GE(IndexOf(texts, "clientStatus = WaitingToConnect"), 0);
    EXPECT_GE(IndexOf(texts, "clientStatus = Connected"), 0);
    EXPECT_GE(IndexOf(texts, "ReadState OK. Len="), 0);

    // A change on the server reaches the display's state.
    CLapRecord record;
    // Works on a copy that is then set back, so the change goes through the race state's own
    // interface while the server's threads may be reading.
    ASSERT_TRUE(raceState.GetLapRecord(2, record));
    record.lap = 7;
    record.timestamp = T0 + 500;
    raceState.SetLapRecord(2, record);
    {
        // The race state is itself the lock for its plain fields. Writing raceTime without it
        // would race with the server's threads.
        CEnterScope hold(raceState, "test");
        raceState.raceTime = T0 + 500;
    }
    ASSERT_TRUE(WaitFor([&] {
        CLapRecord merged;
        return host.raceState.GetLapRecord(2, merged) && merged.lap == 7;
    }));
}

TEST_F(CWSMonitorClientTest, ConcurrentAPingIsAnsweredByAMaskedPongWithItsPayload)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    CLogCapture log;
    peers::CPeerProcess peer({"/usr/bin/node", kData + "/display_server.js", "ping"});
    ASSERT_GT(peer.port, 0);
    SHost host;
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(peer.port), host.Refs()));
    // The peer prints the payload it got back. A pong without the ping's bytes 01 02 would not
    // match.
    EXPECT_EQ(LineStarting(peer, "pong "), "pong 0102");
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("WebSocket: Ping received, transmit Pong (elapsed="); }));
    // The client's own ping on every sixth pass gets node's pong.
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("WebSocket: Pong"); }));
}

TEST_F(CWSMonitorClientTest, ConcurrentABrokenRaceStateClosesTheLinkAndTheClientReconnects)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    CLogCapture log;
    peers::CPeerProcess peer({"/usr/bin/node", kData + "/display_server.js", "garbage"});
    ASSERT_GT(peer.port, 0);
    SHost host;
    {
        CEnterScope hold(host.statusLock, "test");
        // Any text other than "--:--" will do. It lets the check at the end show that the client
        // itself cleared the remaining time.
        host.remainingText = "12:00";
    }
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(peer.port), host.Refs()));
    EXPECT_EQ(LineStarting(peer, "connection "), "connection 1");
    EXPECT_EQ(LineStarting(peer, "message "), "message { 'mode': 'raceStatus' }");
    // A second connection to the same peer proves that the client dropped the link after the bad
    // frame and came back without help.
    EXPECT_EQ(LineStarting(peer, "connection "), "connection 2");
    EXPECT_TRUE(CLogCapture::Contains("Invalid data:"));
    EXPECT_TRUE(CLogCapture::Contains("Not alive..."));
    EXPECT_EQ(host.Remaining(), "--:--");
    EXPECT_EQ(host.Status(), 1);
    // Nothing of the broken frame may reach the host: no records and no name.
    EXPECT_EQ(host.raceState.GetLapRecordCount(), 0u);
    EXPECT_TRUE(std::string(host.raceState.name.c_str()).empty());
}

TEST_F(CWSMonitorClientTest, ConcurrentCommandsAndEventsLeaveAsTheWritersJsonInOrder)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    peers::CPeerProcess peer({"/usr/bin/node", kData + "/display_server.js", "echo"});
    ASSERT_GT(peer.port, 0);
    SHost host;
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(peer.port), host.Refs()));
    ASSERT_EQ(LineStarting(peer, "connection "), "connection 1");
    // Items taken from the rings while the link is down are lost, so nothing may be pushed before
    // the client is connected.
    ASSERT_TRUE(WaitFor([&] { return client->isConnected(); }));
    CGuiCommand flag(12);
    flag.flaggingPoint = 0;
    ASSERT_TRUE(g_guiCommands.Push(flag));
    CEvent yellow(CEvent::Type(106), 0, 0);
    // The type decides what number holds: event 106 sends its flag post as the number 3, event 11
    // its competitor as the text "42".
    yellow.flagPost = 3;
    ASSERT_TRUE(g_decoderEvents.Push(yellow));
    CEvent other(CEvent::Type(11), 0, 0);
    other.competitorNumber = "42";
    ASSERT_TRUE(g_decoderEvents.Push(other));

    // The prefix with the double quote skips the mode requests, which the client writes with
    // single quotes.
    const std::string command = LineStarting(peer, "message {\"");
    EXPECT_EQ(command, "message {\"cmd\":\"guiCommand\",\"value\":12,\"number\":\"\",\"info\":0}");
    // Dropping eight characters removes "message " and leaves the JSON. It can stand in single
    // quotes for the shell because it contains none itself.
    EXPECT_EQ(peers::Run("printf '%s' '" + command.substr(8) + "' | jq -e '.cmd == \"guiCommand\" and .value == 12 and "
                                                               ".number == \"\" and .info == 0'"),
              "true\n");
    EXPECT_EQ(LineStarting(peer, "message {\""), "message {\"cmd\":\"event\",\"value\":106,\"number\":3}");
    EXPECT_EQ(LineStarting(peer, "message {\""), "message {\"cmd\":\"event\",\"value\":11,\"number\":\"42\"}");
}

TEST_F(CWSMonitorClientTest, ConcurrentItemsTakenWhileTheLinkIsDownAreCountedAsLost)
{
    CLogCapture log;
    SHost host;
    // Nothing listens on port 1.
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(1), host.Refs()));
    // The counter is static and keeps growing over the tests, so only the increase is checked.
    const unsigned long long before = CWSMonitorClient::GetDroppedCount();
    ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(2)));
    ASSERT_TRUE(WaitFor([&] { return CWSMonitorClient::GetDroppedCount() == before + 1; }));
    EXPECT_TRUE(CLogCapture::Contains("Link down, command lost: {\"cmd\":\"guiCommand\",\"value\":2"));
    // The command is taken and dropped, not held back: sent after a later reconnect, an old start
    // command would act at the wrong moment.
    EXPECT_TRUE(g_guiCommands.IsEmpty());
}

// In one process the display's ring is the server's ring too: a command the server accepts
// comes back to the client and goes out again, a refused one is gone after one send.
struct SKeyCase
{
    const char* what;
    // Whether a client on the same machine may control without a key. Only the first of the two
    // tables uses it; the other test turns the rule off for all its cases.
    bool loopbackRule;
    const char* key;
    bool controls;
};

TEST_F(CWSMonitorClientTest, ConcurrentTheControlKeyInTheHandshakeLetsTheStartCommandThrough)
{
    // The key is set before the server starts, so no connection can be accepted without it.
    CRaceServer::SetControlKey(CString(kKey));
    StartServer();
    const SKeyCase cases[] = {
        {"the right key", false, kKey, true},
        {"no key", false, "", false},
        {"a wrong key", false, "pit-lane-key-0043", false},
        {"the timing PC's own display", true, "", true},
    };
    // A wrong key is answered at once here; the waiting is tested separately.
    racecontrol::SetFailureDelayMs(0);
    for (const SKeyCase& c : cases)
    {
        // A fresh capture for each case, so the counts of sent commands begin at zero.
        CLogCapture log;
        racecontrol::ResetPeers();
        racecontrol::SetLoopbackRule(c.loopbackRule);
        SHost host;
        // Needs no lock, as the client's thread does not exist yet.
        host.fullStateWanted = true;
        CWSMonitorClient::ResetModeRequests();
        std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(port), host.Refs(), CString(c.key)));
        // The race state flows either way.
        ASSERT_TRUE(WaitFor([&] { return host.raceState.GetLapRecordCount() == 3; })) << c.what;
        ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(2))) << c.what;
        const char* sent = "CMD to server:{\"cmd\":\"guiCommand\",\"value\":2,";
        // An accepted command comes back through the shared ring and is sent again, so two sends
        // prove acceptance. In the refused case the log line is awaited first, and only then is
        // the single send counted.
        if (c.controls)
            EXPECT_TRUE(WaitFor([&] { return CLogCapture::Count(sent) >= 2; })) << c.what;
        else
        {
            EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("Remote control refused: guiCommand from 127.0.0.1"); }))
                << c.what;
            EXPECT_EQ(CLogCapture::Count(sent), 1) << c.what;
        }
        // The client goes before the drain, as an accepted command may still be circulating and
        // would otherwise enter the next case.
        client.reset();
        DrainQueues();
    }
}

TEST_F(CWSMonitorClientTest, ConcurrentAWrongKeyAnsweredAfterTheFailureDelayStillLinksAndIsToldRefused)
{
    CRaceServer::SetControlKey(CString(kKey));
    StartServer();
    // The server's own delay for a wrong key, longer than a read of the client's loop.
    racecontrol::SetFailureDelayMs(1000);
    racecontrol::SetLoopbackRule(false);
    const SKeyCase cases[] = {
        {"a wrong key", false, "pit-lane-key-0043", false},
        {"the right key", false, kKey, true},
        {"no key", false, "", false},
    };
    for (const SKeyCase& c : cases)
    {
        CLogCapture log;
        racecontrol::ResetPeers();
        SHost host;
        host.fullStateWanted = true;
        CWSMonitorClient::ResetModeRequests();
        std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(port), host.Refs(), CString(c.key)));
        EXPECT_TRUE(WaitFor([&] { return host.raceState.GetLapRecordCount() == 3; }, 30000)) << c.what;
        EXPECT_EQ(host.Status(), 2) << c.what;
        // Only a key that was given and is wrong counts as refused. Without a key the display
        // simply watches, and neither the flag nor the log line may appear.
        const bool refused = !c.controls && *c.key != 0;
        EXPECT_EQ(client->isKeyRefused(), refused) << c.what;
        EXPECT_EQ(CLogCapture::Contains("Remote control key refused by 127.0.0.1"), refused) << c.what;
        // One handshake was enough: the link was not dropped and made again.
        EXPECT_FALSE(CLogCapture::Contains("No complete answer within")) << c.what;
        client.reset();
    }
}

TEST_F(CWSMonitorClientTest, ConcurrentDeletingDuringTheWaitForAWrongKeysAnswerReturnsWithinAboutASecond)
{
    CRaceServer::SetControlKey(CString(kKey));
    StartServer();
    // Far longer than the handshake may wait: only the stop ends the wait.
    racecontrol::SetFailureDelayMs(20000);
    racecontrol::SetLoopbackRule(false);
    CLogCapture log;
    SHost host;
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(port), host.Refs(), CString("pit-lane-key-0043")));
    // Waits until the server has found the key wrong and is in its delay. A delete before that
    // would not test the interrupted wait.
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("Remote control key check failed from 127.0.0.1"); }));
    const auto before = std::chrono::steady_clock::now();
    client.reset();
    // 1500 ms against a delay of 20000 ms: the bound holds only if the stop breaks into the wait
    // for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    server.reset();
}

TEST_F(CWSMonitorClientTest, ConcurrentDeletingWhileTheServerDoesNotAnswerReturnsWithinAboutASecond)
{
    peers::CPeerProcess silent({"/usr/bin/python3", kData + "/silent_server.py"});
    ASSERT_GT(silent.port, 0);
    SHost host;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CWSMonitorClient> client(new CWSMonitorClient(Url(silent.port), host.Refs()));
    // Opening on the caller's thread would wait at least the handshake's read time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CWSMonitorClient::kReadTimeOutMs * 9 / 10));
    const auto before = std::chrono::steady_clock::now();
    client.reset();
    // One read time-out and the loaded machine's slowness, well under the 10 s of silence or
    // idle time that a stop not heard would sit out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
    // The host outlives the client, so its status can still be read. It never became 2, because
    // the handshake had no answer.
    EXPECT_EQ(host.Status(), 1);
}
} // namespace
