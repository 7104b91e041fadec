// The RMonitor stream reader on the two recorded sessions of other timing systems, first handed
// line by line and then over TCP from a Python replay server on 127.0.0.1 (partial lines, a
// malformed stretch and a reconnection on the way). What the mirrored run must hold comes from
// tests/feeds/rmonitor/rmonitor_expect.py, which works it out from rmonitor.py's parse.
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CRMonitorFeedReader.h"
#include "common/decoders/RemoteCommands.h"
#include "common/feeds/RMonitorRecord.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string kParserDir = std::string(LW_TEST_DATA_DIR) + "/../rmonitor";
const std::string kRecordings = std::string(LW_TEST_DATA_DIR) + "/rmonitor";
const unsigned long long kStart = 1700000000000ull;

std::mutex g_commandsMutex;
std::vector<std::string> g_commands;

bool Capture(int code, const CString& text)
{
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    g_commands.push_back(std::to_string(code) + (text.IsEmpty() ? "" : ":" + std::string(text.c_str())));
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// The facts rmonitor_expect.py gives for a recording.
struct SExpected
{
    struct SCompetitor
    {
        std::string number, first, last, regid;
    };
    std::map<unsigned long long, SCompetitor> competitors;
    std::set<unsigned long long> transponders;
    std::string trackName, trackLength;
    std::vector<int> flags;
    std::map<unsigned long long, unsigned long long> lastLaps;
    // The source's last place and lap count of each car that drove, in its order.
    struct SPlace
    {
        std::string registration;
        unsigned int laps;
    };
    std::vector<SPlace> places;
};

SExpected Expected(const std::string& file)
{
    SExpected expected;
    const std::string out =
        CommandOutput("/usr/bin/python3 " + kParserDir + "/rmonitor_expect.py " + kRecordings + "/" + file);
    for (const std::string& line : Split(out, '\n'))
    {
        const size_t blank = line.find(' ');
        const std::string kind = line.substr(0, blank);
        const std::vector<std::string> f = Split(line.substr(blank + 1), '\t');
        if (kind == "COMP" && f.size() == 5)
            expected.competitors[std::stoull(f[0])] = {f[1], f[2], f[3], f[4]};
        else if (kind == "TRACK" && f.size() == 2)
        {
            expected.trackName = f[0];
            expected.trackLength = f[1];
        }
        else if (kind == "TRANSPONDERS")
            for (const std::string& number : Split(line.substr(blank + 1), ' '))
                expected.transponders.insert(std::stoull(number));
        else if (kind == "FLAGS")
            for (const std::string& flag : Split(line.substr(blank + 1), ' '))
                expected.flags.push_back(std::stoi(flag));
        else if (kind == "LAST" && f.size() == 3)
            expected.lastLaps[std::stoull(f[0])] = std::stoull(f[2]);
        else if (kind == "PLACE" && f.size() == 3)
            expected.places.push_back({f[0], static_cast<unsigned int>(std::stoul(f[2]))});
    }
    return expected;
}

std::vector<std::string> RecordingLines(const std::string& file)
{
    std::ifstream in(kRecordings + "/" + file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The replay server with a pipe each way: a command out, its answer back.
class CReplay
{
public:
    explicit CReplay(const std::string& file)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        // Made before the fork: the child of a process with threads must not allocate.
        const std::string script = kParserDir + "/rmonitor_replay.py";
        const std::string path = kRecordings + "/" + file;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        port = std::atoi(ReadLine().c_str());
    }
    ~CReplay()
    {
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    CReplay(const CReplay&) = delete;
    CReplay& operator=(const CReplay&) = delete;

    std::string Command(const std::string& command)
    {
        const std::string line = command + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return std::string();
        return ReadLine();
    }

    int port = 0;

private:
    std::string ReadLine()
    {
        std::string line;
        for (;;)
        {
            pollfd p = {m_out, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0)
                return line;
            char c = 0;
            if (read(m_out, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// A port of 127.0.0.1 that nothing listens on.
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

bool WaitFor(const std::function<bool()>& condition, int ms = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A race state that a pump keeps current from the reader's events, as the timing program does.
class RMonitorRecordings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> hold(g_commandsMutex);
            g_commands.clear();
        }
        SetRemoteCommandSink(&Capture);
        clock.Set(kStart);
        raceState.SetClock(&clock);
        settings.type = DecoderRMonitorReader;
        settings.location = 1;
        settings.address = CString("127.0.0.1");
        timings.clearPauseMs = 0;
        timings.retryMs = 100;
        timings.clock = &clock;
    }
    void TearDown() override
    {
        reader.reset();
        SetRemoteCommandSink(nullptr);
    }

    void Pump()
    {
        CEvent event;
        while (queue.Pop(event))
        {
            events.push_back(event);
            raceState.handleEvent(event);
            CEnterScope hold(raceState, "test");
            if (event.type == CEvent::RunStart && !started)
            {
                runTypeAtStart = raceState.runType;
                started = true;
            }
            if (started && raceState.flag != lastFlag)
                flagsAfterStart.push_back(raceState.flag);
            lastFlag = raceState.flag;
        }
    }

    // The PC clock at a heartbeat: it follows the heartbeats' time of day, as the PC beside the
    // source would, a day further on after midnight.
    void ClockAt(const std::string& heartbeat)
    {
        const std::vector<std::string> fields = Split(heartbeat, ',');
        if (fields.size() < 4 || fields[3].size() < 10)
            return;
        const std::string text = fields[3].substr(1, 8);
        const unsigned long long ofDay =
            (std::stoull(text.substr(0, 2)) * 3600 + std::stoull(text.substr(3, 2)) * 60 + std::stoull(text.substr(6, 2))) *
            1000;
        if (firstOfDay == ~0ull)
            firstOfDay = ofDay;
        unsigned long long at = kStart + ofDay + days * 86400000ull - firstOfDay;
        if (at + 3600000 < clock.NowMs())
        {
            ++days;
            at += 86400000ull;
        }
        if (at > clock.NowMs())
            clock.Set(at);
    }

    // Every line by hand, the PC clock set at each heartbeat.
    void FeedDirectly(const std::string& file)
    {
        reader.reset(new CRMonitorFeedReader(&raceState, &queue, settings, 0, timings));
        reader->SetClock(&clock);
        for (const std::string& line : RecordingLines(file))
        {
            if (line.compare(0, 2, "$F") == 0)
                ClockAt(line);
            reader->HandleRecord(CString(line.c_str()));
            Pump();
        }
    }

    unsigned long long firstOfDay = ~0ull;
    unsigned long long days = 0;

    static std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> hold(g_commandsMutex);
        return g_commands;
    }

    // Every car that drove carries its last $A's data under its last $A's transponder, the
    // source's lap count and last lap, and stands where the source's last $G placed it.
    void CheckMirror(const SExpected& expected)
    {
        // Every car that drove laps carries its competitor's data.
        for (const auto& entry : expected.competitors)
        {
            if (!expected.lastLaps.count(entry.first))
                continue;
            SCOPED_TRACE(entry.first);
            const CLapRecord record = raceState.FindLapRecord(CString::fromUInt64(entry.first));
            EXPECT_STREQ(record.competitor.number.c_str(), entry.second.number.c_str());
            EXPECT_STREQ(record.competitor.firstname.c_str(), entry.second.first.c_str());
            EXPECT_STREQ(record.competitor.surname.c_str(), entry.second.last.c_str());
            EXPECT_STREQ(record.competitor.regid.c_str(), entry.second.regid.c_str());
        }
        {
            CEnterScope hold(raceState, "test");
            EXPECT_STREQ(raceState.track.c_str(), expected.trackName.c_str());
            EXPECT_STREQ(raceState.length.c_str(), expected.trackLength.c_str());
        }
        EXPECT_EQ(flagsAfterStart, expected.flags);
        CheckPlaces(expected);
        for (const auto& entry : expected.lastLaps)
        {
            SCOPED_TRACE(entry.first);
            const CLapRecord record = raceState.FindLapRecord(CString::fromUInt64(entry.first));
            ASSERT_GT(record.laptimes.count, 0u);
            EXPECT_EQ(record.laptimes[record.laptimes.count - 1], entry.second);
        }
        // Every passing is of a competitor announced before it, and each only once a run.
        std::set<unsigned long long> announced;
        for (const CEvent& event : events)
        {
            if (event.type != CEvent::Passing)
                continue;
            if (event.decoderInfo.location == LocationStartingOrder)
                EXPECT_TRUE(announced.insert(event.passing.transponder).second) << event.passing.transponder;
            else
                EXPECT_TRUE(announced.count(event.passing.transponder)) << event.passing.transponder;
            EXPECT_TRUE(expected.transponders.count(event.passing.transponder)) << event.passing.transponder;
        }
    }

    // The mirrored standings of the cars the source placed, in the mirror's order, and their laps.
    void CheckPlaces(const SExpected& expected)
    {
        std::set<std::string> placed;
        std::string wanted;
        for (const SExpected::SPlace& place : expected.places)
        {
            placed.insert(place.registration);
            wanted += place.registration + ":" + std::to_string(place.laps) + " ";
        }
        CArray<CLapRecord> records;
        raceState.GetLapRecords(records);
        std::string mirrored;
        for (unsigned int i = 0; i < records.count; ++i)
        {
            const std::string regid = records[i].competitor.regid.c_str();
            const std::string registration = regid.substr(regid.find('-') + 1);
            if (placed.count(registration))
                mirrored += registration + ":" + std::to_string(records[i].lap) + " ";
        }
        EXPECT_EQ(mirrored, wanted);
    }

    void CheckMock()
    {
        const std::vector<std::string> commands = Commands();
        const std::vector<std::string> start = {"39:Brands Hatch", "40:2760", "38", "30:Test Race"};
        ASSERT_GE(commands.size(), start.size());
        EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4), start);
        // The run is prepared at its run record and started at its first green flag, whose flag
        // is clear already.
        std::vector<int> head;
        for (const CEvent& event : events)
            if (event.type != CEvent::Passing && head.size() < 4)
                head.push_back(event.type);
        EXPECT_EQ(head, (std::vector<int>{403, 301, 300, 400}));
        EXPECT_EQ(runTypeAtStart.type, CRunType::Qualify);
        EXPECT_EQ(runTypeAtStart.sorting, CRunType::BestLap);
        EXPECT_EQ(runTypeAtStart.durationType, CRunType::Minutes);
        EXPECT_EQ(runTypeAtStart.defaultValue, 5u);
    }

    CManualRaceClock clock;
    CRaceState raceState;
    CEvents queue;
    CDecoderSettings settings;
    CRMonitorFeedReader::STimings timings;
    std::unique_ptr<CRMonitorFeedReader> reader;
    std::vector<CEvent> events;
    bool started = false;
    CRunType runTypeAtStart;
    // The mirrored run's flag at each change after the run started.
    std::vector<int> flagsAfterStart;
    int lastFlag = CEvent::FlagClear;
};

TEST_F(RMonitorRecordings, TheMockSessionMirrorsWhatTheParserReads)
{
    CLogCapture log;
    FeedDirectly("mock_session.txt");
    CheckMirror(Expected("mock_session.txt"));
    CheckMock();
    EXPECT_EQ(CLogCapture::Count("RMonitorFeedReader;"), 0);
}

TEST_F(RMonitorRecordings, TheEnduranceSessionMirrorsWhatTheParserReads)
{
    CLogCapture log;
    FeedDirectly("endurance_session.txt");
    CheckMirror(Expected("endurance_session.txt"));
    EXPECT_EQ(CLogCapture::Count("RMonitorFeedReader;"), 0);
    {
        std::lock_guard<std::mutex> hold(g_commandsMutex);
        EXPECT_NE(std::find(g_commands.begin(), g_commands.end(), "39:Sebring International Raceway"),
                  g_commands.end());
        EXPECT_NE(std::find(g_commands.begin(), g_commands.end(), "40:3700"), g_commands.end());
    }
    // The empty flag at its end ended the mirrored run.
    EXPECT_EQ(reader->GetState(), CRMonitorFeedReader::Idle);
}

// Over TCP, each cycle sent once the PC clock has moved on; after a while the server sends a
// malformed stretch and drops the connection, which the reader makes again without losing a record.
TEST_F(RMonitorRecordings, ConcurrentOverTcpWithPartialLinesJunkAndAReconnectNothingIsLost)
{
    CLogCapture log;
    const std::string file = "mock_session.txt";
    CReplay replay(file);
    ASSERT_GT(replay.port, 0);
    settings.port = replay.port;
    reader.reset(new CRMonitorFeedReader(&raceState, &queue, settings, CRMonitorFeedReader::Network, timings));
    reader->SetClock(&clock);
    const std::vector<std::string> lines = RecordingLines(file);
    const size_t total = lines.size();
    unsigned long long expectedRecords = 0;
    size_t cycles = 0;
    size_t sent = 0;
    for (;;)
    {
        for (size_t i = sent; i < lines.size(); ++i)
            if (lines[i].compare(0, 2, "$F") == 0)
            {
                ClockAt(lines[i]);
                break;
            }
        const std::string answer = replay.Command("next");
        if (answer == "end")
            break;
        ASSERT_FALSE(answer.empty());
        sent += std::stoull(answer);
        expectedRecords += std::stoull(answer);
        ASSERT_TRUE(WaitFor([&] { return reader->GetRecordCount() == expectedRecords; }))
            << reader->GetRecordCount() << " of " << expectedRecords;
        Pump();
        if (++cycles == 150)
        {
            ASSERT_EQ(replay.Command("junk"), "junk");
            ++expectedRecords; // the malformed $J is a record, though it makes no passing
            ASSERT_TRUE(WaitFor([&] { return reader->GetRecordCount() == expectedRecords; }));
            ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("line without a record tag dropped") == 1; }));
            ASSERT_EQ(replay.Command("drop"), "accepted");
            ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("socket client not alive") >= 1 ||
                                             reader->isConnected(); }));
        }
    }
    EXPECT_EQ(expectedRecords, total + 1);
    Pump();
    CheckMirror(Expected(file));
    CheckMock();
    EXPECT_EQ(CLogCapture::Count("passing without a total time dropped"), 1);
    EXPECT_EQ(CLogCapture::Count("line without a record tag dropped"), 1);
}

TEST_F(RMonitorRecordings, ConcurrentANetworkReaderWithoutAPeerIsUnconnectedAndStopsAtOnce)
{
    CLogCapture log;
    settings.port = FreePort();
    // A pause before the next try that a loaded machine's slowness cannot pass for.
    timings.retryMs = 60000;
    reader.reset(new CRMonitorFeedReader(&raceState, &queue, settings, CRMonitorFeedReader::Network, timings));
    ASSERT_TRUE(WaitFor([&] { return CLogCapture::Count("RMonitorFeedClient; Failed to connect...") +
                                         CLogCapture::Count("socket client not alive") > 0; }));
    EXPECT_FALSE(reader->isConnected());
    const auto stop = std::chrono::steady_clock::now();
    reader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(timings.retryMs / 3));
}

// Our writer's Latin-1 bytes read back over TCP as the same characters: every character 1-255
// stands between "Ã" and "©", so a byte that a UTF-8 reading would join to its neighbour (as
// "Ã©" is c3 a9) shows. The writer's own replacements (",", double quote, CR, LF) stay.
TEST_F(RMonitorRecordings, ConcurrentEveryLatin1CharacterOurWriterSendsReadsBackOverTcp)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    CString name, expected;
    for (unsigned int code = 1; code < 256; ++code)
    {
        const unsigned int kept = code == ',' ? ';' : code == '"' ? '\'' : code == '\r' || code == '\n' ? ' ' : code;
        for (unsigned int c : {0xC3u, code, 0xA9u})
            name += CChar(c);
        for (unsigned int c : {0xC3u, kept, 0xA9u})
            expected += CChar(c);
    }
    CRMonitorRecord record;
    const CByteArray& bytes = record.Begin("$A")
                                  .Text(CString("1"))
                                  .Text(CString("7"))
                                  .Plain(CString("1001"))
                                  .Text(name)
                                  .Text(CString("Smith"))
                                  .Text(CString())
                                  .Number(1)
                                  .End();

    settings.port = ntohs(address.sin_port);
    settings.syncCompetitorData = true; // the competitor's data comes out as its own event
    reader.reset(new CRMonitorFeedReader(&raceState, &queue, settings, CRMonitorFeedReader::Network, timings));
    pollfd waiting = {listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 30000), 1);
    const int peer = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send(peer, bytes.data, bytes.count, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.count));
    CEvent data;
    ASSERT_TRUE(WaitFor([&] {
        CEvent event;
        while (queue.Pop(event))
            if (event.type == CEvent::CompetitorData)
                data = event;
        return data.type == CEvent::CompetitorData;
    }, 30000));
    close(peer);
    const CString& read = data.competitor.firstname;
    ASSERT_EQ(read.Length(), expected.Length());
    for (int i = 0; i < read.Length(); ++i)
        ASSERT_EQ(read.GetAt(i).Value(), expected.GetAt(i).Value()) << "character " << i / 3 + 1;
}
} // namespace
