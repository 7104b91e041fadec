// The live pages of the race web server (websocket.script, master.script and the companion
// pages) on a free port of 127.0.0.1, followed by Debian's python3-websockets as a display or a
// slave, node-ws as a browser and curl. The Python display decodes each race-state frame with
// its own reader, so the header and record count come from the bytes, not from our reader.
#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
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
// The folder of live_client.py and live_browser.js, reached from the resources folder, so the
// tests do not depend on the working directory.
const std::string kData = std::string(LW_RESOURCES_DIR) + "/../tests/feeds/data";
// Start stamp of the race state and its records. Changes are stamped T0 + 1000 and T0 + 2000, so a
// frame's raceTime tells which change it carries: 1760000001000 is the first.
const unsigned long long T0 = 1760000000000ULL;

// Builds the string from pointer and count, so zero bytes in the data are no problem. It gives the
// form in which the Python client prints a master frame after "M ".
std::string Hex(const CByteArray& bytes)
{
    const CByteArray hex = bytes.toHex();
    return std::string(reinterpret_cast<const char*>(hex.data), hex.count);
}

// compare clips the range to the text's length, so a line shorter than start, even an empty one,
// gives false and does not throw.
bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Each test gets its own race state with three records, its own server and a temporary home
// folder. A test starts a peer against port, changes raceState directly and checks the lines the
// peer prints. Those lines start with "B " for a binary race state, "T " for text and "M " for
// master events.
class LivePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/lw_livepages_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        // Copied into a string at once, because the setenv that follows may invalidate the pointer
        // getenv returned.
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
        // The reader, HOME and the filled race state are all in place before the server is made,
        // so it cannot start on half of them.
        SetResourceReader(&ReadRepositoryResource);
        raceState.name = "Final A";
        raceState.runNumber = 5;
        raceState.runState = CRaceState::Running;
        for (int i = 1; i <= 3; ++i)
            AddRecord(std::to_string(i), T0);
        raceState.raceTime = T0;
        server.reset(new CRaceServer(&raceState, CString(":"), CString(), CString(), CString(), 0));
        ASSERT_TRUE(server->IsRunning());
        // The port differs from run to run, so each client and each curl address must be built
        // from this value.
        port = server->GetPort();
        // The command ring is global and outlives a fixture. It is emptied here so that a command
        // left by an earlier test is not popped by a test that expects none.
        CGuiCommand command;
        while (g_guiCommands.Pop(command))
        {
        }
    }

    void TearDown() override
    {
        // The server goes first: it holds a pointer to raceState, and its pages should not run
        // while the reader and HOME are being put back.
        server.reset();
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    void AddRecord(const std::string& number, unsigned long long stamp)
    {
        // The tests rely on this shape: number "3" gives the surname "Driver 3", which the browser
        // test looks for. Records are added in number order, so index 0 is number "1".
        CLapRecord record;
        record.competitor.number = CString(number.c_str());
        record.competitor.surname = CString(("Driver " + number).c_str());
        record.lap = 1;
        record.timestamp = stamp;
        raceState.AppendLapRecord(record);
    }

    // One record changed at the time given, then the race time moved on to it: a page never
    // sees the new race time without the record's change.
    void ChangeRecord(unsigned index, unsigned long long stamp)
    {
        // The record is copied out, altered and written back. A bad index fails the assertion and
        // leaves only this method; the calling test goes on.
        CLapRecord record;
        ASSERT_TRUE(raceState.GetLapRecord(index, record));
        record.lap += 1;
        record.timestamp = stamp;
        raceState.SetLapRecord(index, record);
        // raceTime is a plain field that the server reads from other threads, so it is written
        // only while this scope holds the race state.
        CEnterScope hold(raceState, "test");
        raceState.raceTime = stamp;
    }

    // Runs live_client.py against one page. The second request is passed on only when after is
    // given; with an empty after it is dropped. The test owns the result as a local, so the client
    // is gone before TearDown stops the server.
    std::unique_ptr<peers::CPeerProcess> Python(const std::string& page, const std::string& encoding,
                                                const std::string& request, const std::string& after = "",
                                                const std::string& second = "")
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kData + "/live_client.py", std::to_string(port), page,
                                         encoding, request};
        if (!after.empty())
        {
            argv.push_back(after);
            argv.push_back(second);
        }
        return std::unique_ptr<peers::CPeerProcess>(new peers::CPeerProcess(argv, false));
    }

    std::string folder;
    std::string oldHome;
    CRaceState raceState;
    // Declared after raceState, so it is also destroyed before the state it points to.
    std::unique_ptr<CRaceServer> server;
    int port = 0;
};

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, before
// any client is started. SetUp has run by then, and TearDown still follows.
#define REQUIRE_PYTHON_WEBSOCKETS()                                                                   \
    if (!peers::HasPythonModule("websockets"))                                                        \
    GTEST_SKIP() << "python3-websockets is not installed (scripts/packages lists it)"

TEST_F(LivePagesTest, ABinaryRaceStateRequestGetsTheWholeStateThenOneFramePerChange)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    auto client = Python("web/websocket.script", "binary", "{ 'mode': 'raceState' }");
    // Nothing may be changed before "open" is read, or the change could already be part of the
    // first frame. The longer limit leaves time for the interpreter to start.
    ASSERT_EQ(client->ReadLine(30000), "open");
    const std::string header = "B run=5 state=" + std::to_string(CRaceState::Running) + " name=Final A ";
    EXPECT_EQ(client->ReadLine(20000), header + "raceTime=" + std::to_string(T0) + " records=3 crc=ok");
    ChangeRecord(1, T0 + 1000);
    EXPECT_EQ(client->ReadLine(20000), header + "raceTime=" + std::to_string(T0 + 1000) + " records=1 crc=ok");
    // Two records with the same stamp are expected in one frame: records=2 at raceTime
    // 1760000002000. The record changed before, index 1, must not be counted again.
    ChangeRecord(0, T0 + 2000);
    ChangeRecord(2, T0 + 2000);
    EXPECT_EQ(client->ReadLine(20000), header + "raceTime=" + std::to_string(T0 + 2000) + " records=2 crc=ok");
    // "quiet" is the client's line when no further frame comes, so this shows that an unchanged
    // state is not sent again.
    EXPECT_EQ(client->ReadLine(20000), "quiet");
}

TEST_F(LivePagesTest, SwitchingToRaceStatusSendsTheHeaderAtOnceWithoutRecords)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    auto client = Python("web/websocket.script", "binary", "{ 'mode': 'raceState' }", "1", "{ 'mode': 'raceStatus' }");
    ASSERT_EQ(client->ReadLine(30000), "open");
    EXPECT_TRUE(StartsWith(client->ReadLine(20000), "B run=5")) ;
    // The test changes neither a record nor the race time, so this second frame can only be the
    // answer to the mode switch.
    const std::string status = client->ReadLine(20000);
    EXPECT_TRUE(StartsWith(status, "B run=5")) << status;
    EXPECT_NE(status.find(" records=0 crc=ok"), std::string::npos) << status;
    EXPECT_EQ(client->ReadLine(20000), "quiet");
}

TEST_F(LivePagesTest, ABrowserFollowsTextRecordsAndGetsTheHeaderAgainForANewRun)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node-ws is not installed (scripts/packages lists it)";
    peers::CPeerProcess client({"/usr/bin/node", kData + "/live_browser.js", std::to_string(port), "{ mode: textRecords }"},
                               false);
    ASSERT_EQ(client.ReadLine(30000), "open");
    const std::string first = client.ReadLine(20000);
    EXPECT_TRUE(StartsWith(first, "T H|5|")) << first;
    EXPECT_NE(first.find("<br>I|"), std::string::npos) << first;
    EXPECT_NE(first.find("|Driver 3|"), std::string::npos) << first;
    // The first frame held the header and all records joined by "<br>". After a change within the
    // same run the frame must start with the record, "I|", with no header before it.
    ChangeRecord(0, T0 + 1000);
    const std::string change = client.ReadLine(20000);
    EXPECT_TRUE(StartsWith(change, "T I|")) << change;
    {
        // The block releases the race state before ChangeRecord takes it again. The run number
        // alone does not move the race time; the change that follows does.
        CEnterScope hold(raceState, "test");
        raceState.runNumber = 6;
    }
    ChangeRecord(0, T0 + 2000);
    const std::string next = client.ReadLine(20000);
    EXPECT_TRUE(StartsWith(next, "T H|6|")) << next;
    EXPECT_EQ(client.ReadLine(20000), "quiet");
}

TEST_F(LivePagesTest, ABinaryModeAskedInTextGetsNoFrameButATrace)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    // Capturing starts before the client, so no trace is missed. The log is searched only after
    // "quiet", when the page has had time to handle the request.
    CLogCapture log;
    auto client = Python("web/websocket.script", "text", "{ mode: raceState }");
    ASSERT_EQ(client->ReadLine(30000), "open");
    EXPECT_EQ(client->ReadLine(20000), "quiet");
    EXPECT_TRUE(CLogCapture::Contains("TRACE: ERROR: Requesting raceState in text mode?"));
    EXPECT_TRUE(CLogCapture::Contains("TRACE: Set new mode: raceState"));
}

TEST_F(LivePagesTest, AClientThatSendsNoDataFrameGetsNothing)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    auto client = Python("web/websocket.script", "none", "-");
    ASSERT_EQ(client->ReadLine(30000), "open");
    // The same kind of change gives a frame to a client that has asked for a mode, so the silence
    // here comes from the missing request.
    ChangeRecord(0, T0 + 1000);
    EXPECT_EQ(client->ReadLine(20000), "quiet");
}

TEST_F(LivePagesTest, ATextSummaryLineForAnyOtherMode)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    auto client = Python("web/websocket.script", "text", "{ 'mode': 'summary' }");
    ASSERT_EQ(client->ReadLine(30000), "open");
    // With the fixture's values the line starts "T 5|1760000000000|", followed by the number of
    // the Running state: run, race time, state.
    const std::string line = client->ReadLine(20000);
    EXPECT_TRUE(StartsWith(line, "T 5|" + std::to_string(T0) + "|" + std::to_string(CRaceState::Running) + "|"))
        << line;
}

TEST_F(LivePagesTest, TheWebSocketPagesAnswerAPlainRequestWithTheRaceTime)
{
    for (const char* page : {"/web/websocket.script", "/web/master.script"})
        EXPECT_EQ(peers::Run("curl -s --max-time 30 'http://127.0.0.1:" + std::to_string(port) + page + "'"),
                  "This script is for websockets only; RaceTime = " + std::to_string(T0))
            << page;
}

TEST_F(LivePagesTest, RaceStatePageSendsTheBinaryFormOfTheWebSocketModes)
{
    const std::string path = peers::TempPath(".bin");
    // The single quote opened before the address is closed by each caller after its parameters.
    // Without the quotes the shell would take the & between parameters as its own operator.
    const std::string base = "curl -s --max-time 30 -o '" + path + "' 'http://127.0.0.1:" + std::to_string(port) +
                             "/web/raceState.script?cmd=";
    peers::Run(base + "getRaceState&baseTime=0'");
    std::string bytes = peers::ReadFile(path);
    CRaceState back;
    CStream stream(CByteArray(bytes.data(), unsigned(bytes.size())), 0);
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back.GetLapRecordCount(), 3u);
    EXPECT_EQ(back.raceTime, T0);

    peers::Run(base + "getRaceStatus&baseTime=1'");
    bytes = peers::ReadFile(path);
    // A fresh object, so the count of 0 comes from these bytes and not from the three records read
    // before.
    CRaceState status;
    CStream statusStream(CByteArray(bytes.data(), unsigned(bytes.size())), 0);
    ASSERT_TRUE(status.Read(statusStream));
    EXPECT_EQ(status.GetLapRecordCount(), 0u);
    unlink(path.c_str());
}

TEST_F(LivePagesTest, ControlEventAnswersRunInformationAndRefusesCommandsWithoutRights)
{
    const std::string base = "curl -s --max-time 30 'http://127.0.0.1:" + std::to_string(port) + "/web/controlEvent.script?cmd=";
    const std::string info = peers::Run(base + "raceinfo'");
    EXPECT_TRUE(StartsWith(info, "Final A|")) << info;
    EXPECT_NE(info.find("|running"), std::string::npos) << info;
    // curl is not a WebSocket of the timing PC: no rights without the key.
    EXPECT_EQ(peers::Run(base + "guiCommand&value=2'"), "Remote control not allowed");
    CGuiCommand command;
    // The refusal text alone would not prove it: the ring must also be empty, which holds only
    // because SetUp drained it.
    EXPECT_FALSE(g_guiCommands.Pop(command));
}

TEST_F(LivePagesTest, ControlEventQueuesCommandsForARequestWithTheKey)
{
    // The key belongs to the class and not to this server, so it outlives the fixture; the last
    // line clears it for the tests that follow.
    CRaceServer::SetControlKey(CString("pit-lane-key-0042"));
    const std::string base = "curl -s --max-time 30 -H 'Authorization: Bearer pit-lane-key-0042' 'http://127.0.0.1:" +
                             std::to_string(port) + "/web/controlEvent.script?cmd=";
    // value becomes the command and info the flagging point, so 13 and 2 must come out of the
    // ring; number is left empty.
    EXPECT_EQ(peers::Run(base + "guiCommand&value=13&number=&info=2'"), "GUI command sent");
    CGuiCommand command;
    ASSERT_TRUE(g_guiCommands.Pop(command));
    EXPECT_EQ(command.command, 13);
    EXPECT_EQ(command.flaggingPoint, 2);
    EXPECT_EQ(peers::Run(base + "selectGroup&value=Juniors'"), "Group selected");
    // Selecting a group goes through the same ring. For the event request below only the answer is
    // checked.
    EXPECT_TRUE(g_guiCommands.Pop(command));
    EXPECT_EQ(peers::Run(base + "event&value=106&number=3'"), "Event set to queue");
    CRaceServer::SetControlKey(CString());
}

TEST_F(LivePagesTest, JsonRecordsInTextAreJson)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    auto client = Python("web/websocket.script", "text", "{ mode: jsonRecords }");
    ASSERT_EQ(client->ReadLine(30000), "open");
    const std::string line = client->ReadLine(20000);
    ASSERT_TRUE(StartsWith(line, "T {")) << line;
    const std::string path = peers::TempPath(".json");
    // The text goes to jq through a file, without the client's "T " in front, so quotes inside the
    // JSON never meet the shell. An array would give "false", and text that is not JSON no "true"
    // at all.
    peers::WriteFile(path, line.substr(2));
    EXPECT_EQ(peers::Run("jq -e 'type == \"object\"' '" + path + "'"), "true\n") << line;
    unlink(path.c_str());
}

TEST_F(LivePagesTest, ASlaveGetsOnlyTheMasterEventsPushedSinceItsFirstRun)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    CMasterEventRing* ring = CMasterEventRing::Of(raceState, true);
    ASSERT_NE(ring, nullptr);
    ring->Push(CSlaveEvent(2)); // before the slave: never sent
    CLogCapture log;
    auto client = Python("web/master.script", "binary", "x");
    ASSERT_EQ(client->ReadLine(30000), "open");
    // The slave's own frame ran the page: its read position is taken.
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Contains("Slave event: 1 bytes"); }));
    const CSlaveEvent first(12), second(13);
    ring->Push(first);
    ring->Push(second);
    // The expected frame is both events written one after the other, in the order they were
    // pushed.
    CByteArray expected;
    CStream out(&expected, 0);
    ASSERT_TRUE(first.Write(out));
    ASSERT_TRUE(second.Write(out));
    EXPECT_EQ(client->ReadLine(20000), "M " + Hex(expected));
    const CSlaveEvent third(14);
    ring->Push(third);
    // A new buffer with the third event alone: the slave's read position must have moved past the
    // first two.
    CByteArray last;
    CStream lastOut(&last, 0);
    ASSERT_TRUE(third.Write(lastOut));
    EXPECT_EQ(client->ReadLine(20000), "M " + Hex(last));
    EXPECT_EQ(client->ReadLine(20000), "quiet");
}

// A slave that follows the master before the master's operator has done anything: the first
// event the master sends (its F1 start) reaches it.
TEST_F(LivePagesTest, ASlaveConnectedBeforeTheMastersFirstEventReceivesIt)
{
    REQUIRE_PYTHON_WEBSOCKETS();
    CLogCapture log;
    auto client = Python("web/master.script", "binary", "x");
    ASSERT_EQ(client->ReadLine(30000), "open");
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Contains("Slave event: 1 bytes"); }));
    // As the main window's sendSlaveEvent pushes it.
    const CSlaveEvent start(CGuiCommand::Start);
    // Unlike the test above, the ring is not asked for here until the slave's own frame has been
    // handled.
    CMasterEventRing::Of(raceState, true)->Push(start);
    CByteArray expected;
    CStream out(&expected, 0);
    ASSERT_TRUE(start.Write(out));
    EXPECT_EQ(client->ReadLine(20000), "M " + Hex(expected));
}
} // namespace
