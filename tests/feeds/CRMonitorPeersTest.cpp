// The RMonitor feed against an independent parser (tests/feeds/rmonitor, Debian's python3): the
// parser first reads two recorded sessions of other timing systems; then Python clients on
// 127.0.0.1 parse everything the feed sends while a race runs through the race engine, and
// check that each line ends CR LF, that every registration number and class was announced
// before it is used, and that each cycle keeps the records' order.
#include "tests/feeds/RMonitorFixture.h"

#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace rmon;

namespace
{
const std::string kParserDir = std::string(LW_TEST_DATA_DIR) + "/../rmonitor";
// The two recorded sessions of other timing systems, with their licence (data/rmonitor/README.md).
std::string Recordings()
{
    return std::string(LW_TEST_DATA_DIR) + "/rmonitor";
}

// A Python client; its first line ("connected") is read before the constructor returns.
class CPythonClient
{
public:
    CPythonClient(int port, const std::vector<std::string>& extra = {})
        : process(Arguments(port, extra))
    {
    }

    // Reads until the client has reported n cycles in all; false after the time-out.
    bool ReadCycles(size_t n, int ms = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (cycles.size() < n)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            const std::string line = process.ReadLine(static_cast<int>(left.count()));
            if (line.empty())
                continue;
            lines.push_back(line);
            if (StartsWith(line, "CYCLE "))
                cycles.push_back(line.substr(6));
            if (StartsWith(line, "ERROR "))
                errors.push_back(line);
        }
        return true;
    }

    // The records the client parsed, tab-separated fields, in order.
    std::vector<std::string> Records() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (StartsWith(line, "REC "))
                out.push_back(line.substr(4));
        return out;
    }

    std::vector<std::string> lines;
    std::vector<std::string> cycles;
    std::vector<std::string> errors;

private:
    static std::vector<std::string> Arguments(int port, const std::vector<std::string>& extra)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kParserDir + "/rmonitor_client.py",
                                         std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    peers::CPeerProcess process;
};

bool Has(const std::vector<std::string>& records, const std::string& record)
{
    return std::find(records.begin(), records.end(), record) != records.end();
}

size_t CountOf(const std::vector<std::string>& records, const std::string& head)
{
    return static_cast<size_t>(std::count_if(records.begin(), records.end(),
                                             [&](const std::string& r) { return StartsWith(r, head); }));
}

class RMonitorPeers : public CRMonitorFixture
{
protected:
    // Runs cycles without a raw client, then a heartbeat that lets the Python clients report
    // the last one (and that they report as a cycle of its own at the next call).
    void Cycles(int n)
    {
        for (int i = 0; i < n; ++i)
            server->RunCycle(feed);
        server->SendHeartbeat();
        heartbeats += static_cast<size_t>(n) + 1;
    }

    // The cycles a client connected from the start has reported after the last Cycles.
    size_t Reported() const { return heartbeats - 1; }

    size_t heartbeats = 0;

    void WaitForClients(unsigned n)
    {
        ASSERT_TRUE(WaitFor([&] { return server->Count() == n; }));
    }
};

TEST(RMonitorParser, ReadsBothRecordingsWithoutAnError)
{
    const std::string out = CommandOutput("/usr/bin/python3 " + kParserDir + "/rmonitor.py " + Recordings() +
                                          "/mock_session.txt " + Recordings() + "/endurance_session.txt");
    // The counts per record type as `cut -d, -f1 | sort | uniq -c` gives them.
    EXPECT_EQ(out, "mock_session.txt $A=6 $B=3 $C=1 $COMP=6 $E=2 $F=379 $G=68 $H=67 $J=52\n"
                   "endurance_session.txt $A=1518 $B=144 $C=429 $COMP=1518 $E=286 $F=7683 $G=1974 $H=1953 "
                   "$I=3 $J=374 unknown=529\n");
}

TEST(RMonitorParser, RejectsMalformedRecords)
{
    const std::string path = peers::TempPath(".txt");
    const char* bad[] = {"$A,\"1\",\"2\"\n", "$G,x,\"5\",,\"00:01:00.000\"\n", "$J,\"5\",\"1:00\",\"00:01:00.000\"\n",
                         "$COMP,\"1\"x,\"2\",1,\"a\",\"b\",\"c\",\"d\"\n", "$B,1,\"unterminated\n"};
    for (const char* line : bad)
    {
        peers::WriteFile(path, line);
        EXPECT_TRUE(StartsWith(CommandOutput("/usr/bin/python3 " + kParserDir + "/rmonitor.py " + path), "ERROR"))
            << line;
    }
    unlink(path.c_str());
}

TEST_F(RMonitorPeers, AScriptedRaceKeepsEveryRuleOfTheStream)
{
    CRMonitorServer::transmitRaceInfo = true;
    StartServer();
    CPythonClient client(port);
    WaitForClients(1);

    // Nothing runs yet: heartbeats only.
    Cycles(2);
    StartLapRun(0, 5);
    state.group = "2";
    const CDriver karts[] = {Competitor("R1", "7", 1007, "Anna", "Alpha", "Junior"),
                             Competitor("", "9", 1009, "Bert", "Beta", "Senior"),
                             Competitor("R3", "12", 1012, "Cleo", "Gamma", "Junior")};
    for (int lap = 0; lap < 4; ++lap)
    {
        for (int k = 0; k < 3; ++k)
            PassAs(31000 + lap * 30000 + k * 400 + (lap == 2 && k == 0 ? 1200 : 0), karts[k], karts[k].transponder_1.toUInt64());
        Cycles(1);
        if (lap == 1)
        {
            Flag(100000, CEvent::FlagYellow, 0);
            Cycles(1);
        }
    }
    // A second run after a stop, with new competitors.
    Command(200000, CEvent::RunStop);
    Cycles(2);
    StartLapRun(210000, 3);
    PassAs(240000, Competitor("R8", "44", 1044, "Dora", "Delta", "Senior"), 1044);
    Cycles(2);
    ASSERT_TRUE(client.ReadCycles(Reported())) << client.lines.size();
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();

    const std::vector<std::string> records = client.Records();
    // Keyed by regid, and by the transponder where regid is empty.
    EXPECT_TRUE(Has(records, "$A\tR1\t7\t1007\tAnna\tAlpha\tFIN\t1")) << client.lines.size();
    EXPECT_TRUE(Has(records, "$A\t1009\t9\t1009\tBert\tBeta\tFIN\t2"));
    EXPECT_TRUE(Has(records, "$C\t1\tJunior"));
    EXPECT_TRUE(Has(records, "$C\t2\tSenior"));
    EXPECT_TRUE(Has(records, "$B\t1\tFinal / #2"));
    EXPECT_TRUE(Has(records, "$INFO\t0\t\t\t2\t\tFinal\tFinal\tLaps\tTrackLapStart\tTotalTime"));
    // The second run: three resets from its start, then its own number.
    EXPECT_EQ(CountOf(records, "$I\t"), 6u);
    // The start of the second run in local time, as date(1) writes it.
    std::string start = CommandOutput("LC_ALL=C date -d @1700000211 '+%H:%M:%S.000\t%d %b %y'");
    start.resize(start.size() - 1);
    EXPECT_EQ(CountOf(records, "$I\t" + start), 3u) << start;
    EXPECT_TRUE(Has(records, "$B\t2\tFinal / #2"));
    EXPECT_EQ(CountOf(records, "$B\t9999"), 1u);
    EXPECT_EQ(CountOf(records, "$A\tR8\t44\t1044\tDora\tDelta\tFIN\t"), 1u);
    EXPECT_GT(CountOf(records, "$F\t"), 0u);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string& r) {
        return StartsWith(r, "$F\t") && r.compare(r.size() - 7, 7, "\tYellow") == 0;
    }));
    // Cycles of the running run carry passings and positions; the first two only a heartbeat.
    EXPECT_EQ(client.cycles[0], "F");
    EXPECT_EQ(client.cycles[1], "F");
}

TEST_F(RMonitorPeers, ASecondClientMakesBothReceiveTheFullAnnouncementWithoutAReset)
{
    StartServer();
    CPythonClient first(port);
    WaitForClients(1);
    StartLapRun(0, 5);
    PassAs(31000, Competitor("R1", "7", 1007, "Anna", "Alpha", "Junior"), 1007);
    PassAs(31400, Competitor("R2", "8", 1008, "Bert", "Beta", "Senior"), 1008);
    Cycles(2);
    ASSERT_TRUE(first.ReadCycles(2));
    EXPECT_EQ(first.cycles[0], "FIIIBCPAGHCPAGHJGJGHH");
    EXPECT_EQ(first.cycles[1], "F");

    CPythonClient second(port);
    WaitForClients(2);
    Cycles(1);
    ASSERT_TRUE(first.ReadCycles(Reported()));
    ASSERT_TRUE(second.ReadCycles(1));
    // The class numbers stay: no reset came between.
    EXPECT_EQ(first.cycles.back(), "FBCPAGHCPAGH");
    EXPECT_EQ(second.cycles[0], "FBCPAGHCPAGH");
    EXPECT_TRUE(first.errors.empty()) << first.errors.front();
    // The second client saw no $I: it takes the competitors from the start of its connection.
    EXPECT_TRUE(second.errors.empty()) << second.errors.front();
    EXPECT_TRUE(Has(second.Records(), "$C\t2\tSenior"));
}

// The scoreboard the client keeps from the last $G and $H of each car, as it printed it after
// the last cycle it reported: "1:R1 2:R2 ...".
std::string Board(const CPythonClient& client, char tag)
{
    const std::string head = std::string("BOARD ") + tag;
    for (auto line = client.lines.rbegin(); line != client.lines.rend(); ++line)
        if (StartsWith(*line, head))
            return line->size() > head.size() ? line->substr(head.size() + 1) : std::string();
    return "no board";
}

// A qualify: R1's best lap takes it from third to first, which moves R22 and R24 down a place
// in the same passing (the engine stamps both alike); then R7 completes its second lap, which
// takes it past both of them in the race order while the best-lap order stays. Every car whose
// place moved must be told, or the scoreboard shows two cars on one place. The expected boards
// come from the script's laps and times, not from the feed's own sort.
TEST_F(RMonitorPeers, EveryCarWhosePlaceMovedIsSentItsNewPlace)
{
    StartServer();
    CPythonClient client(port);
    WaitForClients(1);
    state.runType.name = "Qualify";
    state.runType.type = CRunType::Qualify;
    state.runType.sorting = CRunType::BestLap;
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 10;
    Command(0, CEvent::RunPrepared);
    Command(1000, CEvent::RunStart);

    const CDriver karts[] = {Competitor("R1", "1", 1001, "Anna", "Alpha", "Junior"),
                             Competitor("R22", "22", 1022, "Bert", "Beta", "Junior"),
                             Competitor("R24", "24", 1024, "Cleo", "Gamma", "Junior"),
                             Competitor("R7", "7", 1007, "Dora", "Delta", "Junior")};
    const struct
    {
        long long at;
        size_t kart;
    } passings[] = {
        // Out on the track.
        {5000, 1}, {5100, 2}, {5200, 0}, {5300, 3},
        // First laps: 30.0, 30.2, 30.8 and 31.2 s.
        {35000, 1}, {35300, 2}, {36000, 0}, {36500, 3},
        // R1's 29.8 s: first by best lap, and a lap ahead.
        {65800, 0},
        // R7's second lap, 31.3 s: second in the race order, still fourth by best lap.
        {67800, 3},
    };
    // A cycle after every passing: the scoreboard must be whole after each one.
    for (const auto& passing : passings)
    {
        PassAs(passing.at, karts[passing.kart], karts[passing.kart].transponder_1.toUInt64());
        Cycles(1);
    }
    ASSERT_TRUE(client.ReadCycles(Reported())) << client.lines.size();
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
    // The race order: laps, then total time. The best-lap order: the best laps.
    EXPECT_EQ(Board(client, 'G'), "1:R1 2:R7 3:R22 4:R24");
    EXPECT_EQ(Board(client, 'H'), "1:R1 2:R22 3:R24 4:R7");

    // A client joining now gets the full announcement, whose $H carry the race order; the same
    // cycle puts the best-lap places right for both clients.
    CPythonClient second(port);
    WaitForClients(2);
    Cycles(1);
    ASSERT_TRUE(client.ReadCycles(Reported()));
    ASSERT_TRUE(second.ReadCycles(1));
    for (const CPythonClient* c : {&client, &second})
    {
        EXPECT_TRUE(c->errors.empty()) << c->errors.front();
        EXPECT_EQ(Board(*c, 'G'), "1:R1 2:R7 3:R22 4:R24");
        EXPECT_EQ(Board(*c, 'H'), "1:R1 2:R22 3:R24 4:R7");
    }
}

TEST_F(RMonitorPeers, NamesWithCommasQuotesAndCharactersBeyondLatin1ParseAsTheirSafeForm)
{
    StartServer();
    CPythonClient client(port);
    WaitForClients(1);
    StartLapRun(0, 5);
    state.runType.name = "Final, \"A\"";
    CDriver driver = Competitor("R1", "7", 1007, "", "", "Cadet, \"Mini\"");
    driver.firstname = CString("O\"Brien, Jr.");
    driver.surname = CString("J\xc3\xa4rvi \xe2\x82\xac\r\nX"); // a-umlaut stays Latin-1, the euro sign is beyond
    driver.team = CString("Team \"Fast\", Ltd");
    PassAs(31000, driver, 1007);
    Cycles(1);
    ASSERT_TRUE(client.ReadCycles(1));
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
    const std::vector<std::string> records = client.Records();
    // The client prints what it parsed as UTF-8: the a-umlaut came as one Latin-1 byte.
    EXPECT_TRUE(Has(records, "$A\tR1\t7\t1007\tO'Brien; Jr.\tJ\xc3\xa4rvi ?  X\tFIN\t1")) << records.size();
    EXPECT_TRUE(Has(records, "$COMP\tR1\t7\t1\tO'Brien; Jr.\tJ\xc3\xa4rvi ?  X\tFIN\tTeam 'Fast'; Ltd"));
    EXPECT_TRUE(Has(records, "$C\t1\tCadet; 'Mini'"));
    EXPECT_TRUE(Has(records, "$B\t1\tFinal; 'A'"));
}

TEST_F(RMonitorPeers, ConcurrentClientThatNeverReadsIsClosedAtTheQueueBound)
{
    CLogCapture log;
    StartServer();
    CPythonClient reader(port, {"--quiet"});
    WaitForClients(1);
    CPythonClient stalled(port, {"--no-read", "4096"});
    WaitForClients(2);

    StartLapRun(0, 100000);
    PassAs(31000, Competitor("R1", "7", 1007, "Anna", "Alpha", "Junior"), 1007);
    Cycles(1);
    // Big cycles pile up fast: a heartbeat and a run record with a 4000-character title.
    const CString bulk(("$F,9999,\"00:00:00\",\"12:00:00\",\"00:00:00\",\"Green \"\r\n$B,1,\"" +
                        std::string(4000, 'T') + "\"\r\n")
                           .c_str());
    while (!log.Contains("bytes waiting") && heartbeats < 10000)
    {
        for (int i = 0; i < 20; ++i)
            server->Broadcast(bulk);
        heartbeats += 20;
        // The reader keeps up; only the stalled client piles up.
        ASSERT_TRUE(WaitFor([&] { return server->Waiting() < (1u << 20); }));
    }
    ASSERT_TRUE(log.Contains("Closed client 127.0.0.1: ")) << heartbeats;
    ASSERT_TRUE(WaitFor([&] { return server->Count() == 1; }));
    // The reader goes on: the next cycle announces everyone again for the changed count.
    Cycles(2);
    ASSERT_TRUE(reader.ReadCycles(Reported())) << reader.cycles.size();
    EXPECT_TRUE(reader.errors.empty()) << reader.errors.front();
    EXPECT_EQ(reader.cycles.back(), "F");
    EXPECT_EQ(reader.cycles[reader.cycles.size() - 2], "FBCPAGH");
}

TEST_F(RMonitorPeers, ConcurrentFeedThreadSendsOneHeartbeatPerCycleWhileTheEngineRuns)
{
    StartLapRun(0, 1000);
    server.reset(new CRMonitorServer(&state, 0, 40, 20));
    port = server->GetPort();
    CPythonClient client(port);
    WaitForClients(1);
    const CDriver karts[] = {Competitor("R1", "7", 1007, "Anna", "Alpha", "Junior"),
                             Competitor("R2", "8", 1008, "Bert", "Beta", "Senior")};
    // The engine changes the run on this thread while the feed reads it on its own.
    for (int lap = 0; lap < 20; ++lap)
    {
        for (int k = 0; k < 2; ++k)
            PassAs(31000 + lap * 30000 + k * 300, karts[k], 1007 + k);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The cycles that overlapped the passings carry them; once the feed has caught up, every
    // cycle is a single heartbeat.
    size_t quiet = 0;
    while (quiet < 3)
    {
        ASSERT_TRUE(client.ReadCycles(client.cycles.size() + 1));
        quiet = client.cycles.back() == "F" ? quiet + 1 : 0;
    }
    const size_t seen = client.cycles.size();
    ASSERT_TRUE(client.ReadCycles(seen + 3));
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
    for (size_t i = seen; i < seen + 3; ++i)
        EXPECT_EQ(client.cycles[i], "F");
    EXPECT_TRUE(std::any_of(client.cycles.begin(), client.cycles.end(),
                            [](const std::string& c) { return c.find("JG") != std::string::npos; }));
    server.reset();

    // Switching the feed off does not wait out its sleeps between cycles and polls: a minute
    // each here, so that a loaded machine's slowness cannot pass for them.
    for (int clientsConnected = 0; clientsConnected < 2; ++clientsConnected)
    {
        std::unique_ptr<CRMonitorServer> slow(new CRMonitorServer(&state, 0, 60000, 60000));
        std::unique_ptr<CRawClient> raw;
        if (clientsConnected)
        {
            raw.reset(new CRawClient(slow->GetPort()));
            ASSERT_TRUE(WaitFor([&] { return slow->Count() == 1; }));
        }
        const auto before = std::chrono::steady_clock::now();
        slow.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20)) << clientsConnected;
    }
}
} // namespace
