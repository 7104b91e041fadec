// The relay publisher on its own thread, all on 127.0.0.1: WebSocket mode against a node-ws
// relay server (the frames' headers decoded by the Python live-protocol reader, not by ours),
// HTTP mode against Python's http.server (bodies checked with jq), the choice of mode by the
// address, the relay's commands with and without "publisherAcceptCommands", and deletion while
// the relay server stalls.
#include "common/base/CCriticalSection.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRelayClient.h"
#include "common/race/CEvents.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/feeds/FeedsTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each client test hands the fixture's race state, a run of three records, to a CRelayClient and
// starts a peer process that prints a line for what reaches it. LineStarting picks those lines out
// by their first word; Decoded, ReadPost and Jq turn them into text that can be compared. The test
// thread then changes the race state while the client reads it on its own thread, and looks at the
// next line, the captured log and IsPublishing(). Lines that do not match are lost, so a test must
// wait for them in the order the peer prints them. The ring g_guiCommands is global and outlives a
// test, so it is emptied around each one.
const std::string kData = std::string(LW_RESOURCES_DIR) + "/../tests/feeds/data";
// A fixed base instead of the clock, so that the expected race times can be written out exactly,
// such as T0 + 500.
const unsigned long long T0 = 1760000000000ULL;

// The next line starting with the text, or empty after the time-out.
std::string LineStarting(peers::CPeerProcess& peer, const std::string& start, int ms = 15000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
    {
        // The time left is worked out anew for each line, so skipped lines do not extend the
        // deadline. It can fall below zero between the loop's check and this one, hence the clamp
        // to 0 below.
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count());
        const std::string line = peer.ReadLine(left > 0 ? left : 0);
        if (line.compare(0, start.size(), start) == 0)
            return line;
        if (line.empty())
            break;
    }
    return std::string();
}

// The race-state header of a frame, as the Python reader of the live protocol reads it.
std::string Decoded(const std::string& hex)
{
    return peers::Python(
        "import sys\nsys.path.insert(0, '" + kData +
            "')\nimport live_client\nprint(live_client.race_state(bytes.fromhex(sys.argv[1])))\n",
        hex);
}

// With -e, jq also exits with an error when the last result is false or null or when there is no
// result, so those come back as "jq failed: ..." and cannot match a plain expected value. The
// filter stands between single quotes in the shell command and must not contain one itself.
std::string Jq(const std::string& json, const std::string& filter)
{
    const std::string path = peers::TempPath(".json");
    // The JSON goes through a file, so quotes inside a body never meet the shell.
    peers::WriteFile(path, json);
    int status = -1;
    std::string out = peers::Run("jq -e -c '" + filter + "' '" + path + "' 2>&1", &status);
    unlink(path.c_str());
    if (status != 0)
        out = "jq failed: " + out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

void DrainCommands()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
}

class CRelayClientTest : public ::testing::Test
{
protected:
    // No lock is taken here because no client thread exists yet; each test creates its client
    // later. All three records and the race time carry T0, so any later stamp marks a change.
    void SetUp() override
    {
        DrainCommands();
        raceState.name = "Final A";
        raceState.runNumber = 5;
        raceState.runState = CRaceState::Running;
        for (int i = 1; i <= 3; ++i)
        {
            CLapRecord record;
            record.ruid = unsigned(i);
            record.competitor.number = CString(std::to_string(i).c_str());
            record.lap = 1;
            record.onTrack = true;
            record.timestamp = T0;
            raceState.AppendLapRecord(record);
        }
        raceState.raceTime = T0;
    }

    void TearDown() override { DrainCommands(); }

    // One record changed at the time given, then the race time moved on to it.
    void ChangeRecord(unsigned index, unsigned long long stamp)
    {
        CLapRecord record;
        ASSERT_TRUE(raceState.GetLapRecord(index, record));
        record.lap += 1;
        record.timestamp = stamp;
        raceState.SetLapRecord(index, record);
        CEnterScope hold(raceState, "test");
        raceState.raceTime = stamp;
    }

    // Number and time change under one hold of the lock, so a thread that takes the same lock
    // cannot see the new run with the old time. The records keep their older stamps.
    void NewRun(unsigned number, unsigned long long stamp)
    {
        CEnterScope hold(raceState, "test");
        raceState.runNumber = number;
        raceState.raceTime = stamp;
    }

    static std::string Ws(int port) { return "ws://127.0.0.1:" + std::to_string(port) + "/relay"; }

    // Clients hold a pointer to this. They are locals of the test bodies, so they are gone before
    // the fixture is destroyed.
    CRaceState raceState;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would end
// only the helper and the test would run on.
#define REQUIRE_NODE_WS()                                                                                    \
    if (!peers::HasNodeWs())                                                                                 \
    GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)"

TEST(CRelayClientModeTest, OnlyAnAddressBeginningExactlyWsOrWssIsAWebSocket)
{
    const struct
    {
        const char* address;
        bool webSocket;
    } cases[] = {
        {"ws://relay.example/live", true}, {"wss://relay.example", true},
        {"WS://relay.example", false},     {"Wss://relay.example", false},
        {"https://relay.example", false},  {"http://relay.example/post", false},
        {"ws:/relay.example", false},      {"relay.example", false},
        {" ws://relay.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRelayClient::IsWebSocketAddress(CString(c.address)), c.webSocket) << c.address;
}

TEST_F(CRelayClientTest, ConcurrentWebSocketModeSendsTheWholeRunThenOnlyChangesAndNothingWhileIdle)
{
    REQUIRE_NODE_WS();
    // Declared before the relay and the client, so it is destroyed after them and also captures
    // what the client logs while it shuts down.
    CLogCapture log;
    peers::CPeerProcess relay({"/usr/bin/node", kData + "/relay_server.js", "record"});
    ASSERT_GT(relay.port, 0);
    std::unique_ptr<CRelayClient> client(new CRelayClient(&raceState, CString(Ws(relay.port).c_str())));
    EXPECT_EQ(LineStarting(relay, "connection "), "connection 1");
    std::string frame = LineStarting(relay, "frame ");
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(Decoded(frame.substr(6)),
              "run=5 state=4 name=Final A raceTime=" + std::to_string(T0) + " records=3 crc=ok\n");
    EXPECT_TRUE(CLogCapture::Contains("runNumber changed"));
    EXPECT_TRUE(CLogCapture::Contains("runState changed"));
    // Waited for, not read once: the relay can print the frame before the client's thread has
    // noted the success.
    ASSERT_TRUE(WaitFor([&] { return client->IsPublishing(); }));
    EXPECT_TRUE(CLogCapture::Contains("Previous update time " + std::to_string(T0)));

    // Unchanged: nothing goes out.
    EXPECT_EQ(LineStarting(relay, "frame ", 1500), "");

    // Only this record is newer than the T0 already sent, so the next frame holds 1 record instead
    // of 3.
    ChangeRecord(1, T0 + 500);
    frame = LineStarting(relay, "frame ");
    EXPECT_EQ(Decoded(frame.substr(6)),
              "run=5 state=4 name=Final A raceTime=" + std::to_string(T0 + 500) + " records=1 crc=ok\n");

    // A new run starts again from time 0.
    CLogCapture::ClearTexts();
    NewRun(6, T0 + 600);
    frame = LineStarting(relay, "frame ");
    // All three records are stamped T0 or T0 + 500, older than the new race time, and still go
    // out, because the run number changed.
    EXPECT_EQ(Decoded(frame.substr(6)),
              "run=6 state=4 name=Final A raceTime=" + std::to_string(T0 + 600) + " records=3 crc=ok\n");
    EXPECT_TRUE(CLogCapture::Contains("runNumber changed"));
    // The run is still Running, so only the number counts as changed. This holds only because the
    // log was cleared after the first frame, which had reported both.
    EXPECT_FALSE(CLogCapture::Contains("runState changed"));
}

struct SAcceptCase
{
    const char* what;
    bool accept;
};

TEST_F(CRelayClientTest, ConcurrentTheRelayMayStartTheRunOnlyWhenCommandsAreAccepted)
{
    REQUIRE_NODE_WS();
    const SAcceptCase cases[] = {{"publisherAcceptCommands on", true},
                                 {"publisherAcceptCommands off", false}};
    for (const SAcceptCase& c : cases)
    {
        CLogCapture log;
        DrainCommands();
        peers::CPeerProcess relay({"/usr/bin/node", kData + "/relay_server.js", "command"});
        ASSERT_GT(relay.port, 0);
        std::unique_ptr<CRelayClient> client(
            new CRelayClient(&raceState, CString(Ws(relay.port).c_str()), c.accept));
        // The first frame proves that the link is up before the test waits for the relay's
        // command.
        ASSERT_FALSE(LineStarting(relay, "frame ").empty()) << c.what;
        if (c.accept)
        {
            CGuiCommand command;
            ASSERT_TRUE(WaitFor([&] { return g_guiCommands.Pop(command); })) << c.what;
            EXPECT_EQ(command.command, CGuiCommand::Start) << c.what;
            EXPECT_TRUE(CLogCapture::Contains("SLAVE: 2")) << c.what;
        }
        else
        {
            // The log line has to come first: an empty ring means something only once the relay's
            // data has arrived and been handled.
            EXPECT_TRUE(WaitFor(
                [] {
                    return CLogCapture::Contains(
                        "Relay data dropped (publisherAcceptCommands is off): 10 bytes");
                }))
                << c.what;
            EXPECT_TRUE(g_guiCommands.IsEmpty()) << c.what;
        }
    }
}

TEST_F(CRelayClientTest, ConcurrentSlowARelayThatStopsAnsweringPingsIsDroppedAndReconnected)
{
    REQUIRE_NODE_WS();
    CLogCapture log;
    peers::CPeerProcess relay({"/usr/bin/node", kData + "/relay_server.js", "silent"});
    ASSERT_GT(relay.port, 0);
    std::unique_ptr<CRelayClient> client(new CRelayClient(&raceState, CString(Ws(relay.port).c_str())));
    EXPECT_EQ(LineStarting(relay, "connection "), "connection 1");
    const auto opened = std::chrono::steady_clock::now();
    // This wait also discards frames from the first link, so the frame read further down belongs
    // to the second connection.
    EXPECT_EQ(LineStarting(relay, "connection ", 30000), "connection 2");
    // A lower limit, so a client that gave up on the relay too early would fail as well.
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(14000));
    EXPECT_TRUE(CLogCapture::Contains("WebSocket: pingTimer triggered, transmit Ping"));
    EXPECT_TRUE(CLogCapture::Contains("WebSocket: Pong not received; Close connection"));
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("Reconnect succeeded"); }));
    // The new link starts with the whole run.
    const std::string frame = LineStarting(relay, "frame ");
    ASSERT_FALSE(frame.empty());
    EXPECT_NE(Decoded(frame.substr(6)).find("records=3 crc=ok"), std::string::npos);
}

// at stays 0 when no post arrived in time; cookie is "-" when the request carried none.
struct SPost
{
    unsigned long long at;
    std::string contentType;
    std::string cookie;
    std::string body;
};

// The line is split at its first three spaces after "post ", and the rest is the body, which may
// hold spaces itself. For "post 1000 application/json - {...}" the spaces are at 9, 26 and 28, so
// at is 1000 and the body starts at 29.
SPost ReadPost(peers::CPeerProcess& relay, int ms = 15000)
{
    SPost post{0, "", "", ""};
    const std::string line = LineStarting(relay, "post ", ms);
    if (line.empty())
        return post;
    const size_t a = line.find(' ', 5);
    const size_t b = line.find(' ', a + 1);
    const size_t c = line.find(' ', b + 1);
    post.at = std::stoull(line.substr(5, a - 5));
    post.contentType = line.substr(a + 1, b - a - 1);
    post.cookie = line.substr(b + 1, c - b - 1);
    post.body = line.substr(c + 1);
    return post;
}

TEST_F(CRelayClientTest, ConcurrentHttpModePostsJsonAtMostOnceASecond)
{
    CLogCapture log;
    peers::CPeerProcess relay({"/usr/bin/python3", kData + "/relay_http.py"});
    ASSERT_GT(relay.port, 0);
    std::unique_ptr<CRelayClient> client(new CRelayClient(
        &raceState, CString(("http://127.0.0.1:" + std::to_string(relay.port) + "/relay").c_str())));
    SPost first = ReadPost(relay);
    ASSERT_FALSE(first.body.empty());
    EXPECT_EQ(first.contentType, "application/json");
    EXPECT_EQ(first.cookie, "-");
    EXPECT_EQ(Jq(first.body, ".records | length"), "3");
    ASSERT_TRUE(WaitFor([&] { return client->IsPublishing(); }));
    // The race state changes every 50 ms; the posts still come a second apart.
    std::vector<SPost> posts{first};
    unsigned long long stamp = T0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3200);
    while (std::chrono::steady_clock::now() < until)
    {
        // The 50 ms time-out of ReadPost below sets the pace of this loop; most passes find no
        // post and get at == 0.
        ChangeRecord(0, stamp += 50);
        const SPost post = ReadPost(relay, 50);
        if (post.at)
            posts.push_back(post);
    }
    // The first post is counted too: 3200 ms at one a second gives about three more, so four are
    // expected, with one either way allowed.
    ASSERT_GE(posts.size(), 3u);
    EXPECT_LE(posts.size(), 5u);
    for (size_t i = 1; i < posts.size(); ++i)
    {
        // Slightly under 1000, as the times are taken at the receiving end, where delays vary from
        // post to post.
        EXPECT_GE(posts[i].at - posts[i - 1].at, 990u) << i;
        EXPECT_EQ(Jq(posts[i].body, "type == \"object\""), "true") << posts[i].body;
        // The relay's cookies go back with every post after a success.
        EXPECT_EQ(posts[i].cookie, "relay=seen") << i;
    }
    // Dozens of changes were made, but all to record 0, so a post carries it once with its latest
    // state.
    EXPECT_EQ(Jq(posts.back().body, ".records | length"), "1");
}

TEST_F(CRelayClientTest, ConcurrentAfterAPostTheServerCutOffTheNextCoversTheWholeRun)
{
    CLogCapture log;
    peers::CPeerProcess relay({"/usr/bin/python3", kData + "/relay_http.py", "2"});
    ASSERT_GT(relay.port, 0);
    std::unique_ptr<CRelayClient> client(new CRelayClient(
        &raceState, CString(("http://127.0.0.1:" + std::to_string(relay.port) + "/").c_str())));
    EXPECT_EQ(Jq(ReadPost(relay).body, ".records | length"), "3");
    // The first post must count as a success before the change is made; that is what lets the
    // second post carry 1 record only.
    ASSERT_TRUE(WaitFor([&] { return client->IsPublishing(); }));
    ChangeRecord(2, T0 + 700);
    EXPECT_EQ(Jq(ReadPost(relay).body, ".records | length"), "1");
    ASSERT_TRUE(
        WaitFor([] { return CLogCapture::Contains("Update failed at " + std::to_string(T0 + 700)); }));
    EXPECT_FALSE(client->IsPublishing());
    // Only one record has changed since the first post, yet all three are sent again after the
    // failure.
    EXPECT_EQ(Jq(ReadPost(relay).body, ".records | length"), "3");
    EXPECT_TRUE(WaitFor([&] { return client->IsPublishing(); }));
}

// The post arriving at all shows that the port is taken from the address even though its scheme is
// not an HTTP one.
TEST_F(CRelayClientTest, ConcurrentAnUpperCaseWsSchemeSelectsHttpModeOnThatPort)
{
    CLogCapture log;
    peers::CPeerProcess relay({"/usr/bin/python3", kData + "/relay_http.py"});
    ASSERT_GT(relay.port, 0);
    std::unique_ptr<CRelayClient> client(
        new CRelayClient(&raceState, CString(("WS://127.0.0.1:" + std::to_string(relay.port)).c_str())));
    const SPost post = ReadPost(relay);
    EXPECT_EQ(post.contentType, "application/json");
    EXPECT_EQ(Jq(post.body, ".records | length"), "3");
    EXPECT_TRUE(CLogCapture::Contains("httpPublisher"));
}

TEST_F(CRelayClientTest, ConcurrentDeletingWhileTheRelayServerStallsReturnsWithinSeconds)
{
    const char* const modes[] = {"http://127.0.0.1:%d/", "ws://127.0.0.1:%d/"};
    for (const char* mode : modes)
    {
        CLogCapture log;
        peers::CPeerProcess silent({"/usr/bin/python3", kData + "/silent_server.py"});
        ASSERT_GT(silent.port, 0);
        char address[64];
        snprintf(address, sizeof address, mode, silent.port);
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<CRelayClient> client(new CRelayClient(&raceState, CString(address)));
        // Not the handshake's or the post's wait: those run on the publisher's thread.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << address;
        // Into its first post or handshake, which gets no answer.
        EXPECT_TRUE(WaitFor(
            [] { return CLogCapture::Contains("HttpPost") || CLogCapture::Contains("openWebSocket"); }))
            << address;
        const auto before = std::chrono::steady_clock::now();
        // Runs the client's destructor on this thread, so the time around it is what a caller
        // would wait while the request is still unanswered.
        client.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(6000)) << address;
    }
}
} // namespace
