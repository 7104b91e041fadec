// The board and race-control pages of the race web server on a free port of 127.0.0.1:
// served by the real server over the real race state, checked by Debian's tidy and node, and
// driven in Debian's headless chromium through playwright-core while the race engine takes
// passings, the server restarts and an official logs in.
#include "common/base/CCriticalSection.h"
#include "common/base/CFile.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/feeds/FeedsTestKit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string kTests = std::string(LW_RESOURCES_DIR) + "/../tests";
// Built from kTests, so it must stay below it: globals of one source file are initialised from top
// to bottom, and the other way round this would add to a string that is not built yet.
const std::string kData = kTests + "/feeds/data";
const char kKey[] = "pit-lane-key-0042";
// Holds a double quote, a space and a tag. A page that inserted it as markup would gain a real b
// element, which the browser driver's "b=" count and the raw "<b>" search in the starting-order
// test would show.
const char kTrickyName[] = "O\"Brien <b>";
// The zero point of the tests' race times, in milliseconds. Helpers and tests write a moment as an
// offset from it, so Start(1000) is a start at T0 + 1000, one second later.
const unsigned long long T0 = 1760000000000ULL;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Besides the two programs this needs a readable playwright-core under the repository's tests
// folder, since the driver scripts take it from there and not from a system path.
bool HasBrowser()
{
    return peers::HasProgram("/usr/bin/chromium") && peers::HasProgram("/usr/bin/node") &&
           access((kTests + "/node_modules/playwright-core/package.json").c_str(), R_OK) == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on. The text ends without a
// semicolon, which the caller adds.
#define REQUIRE_BROWSER()                                                                              \
    if (!HasBrowser())                                                                                 \
    GTEST_SKIP() << "chromium, node or playwright-core missing (scripts/setup installs them)"

// The latest line of each board that the browser driver printed ("NAME rest"), read on
// demand; every line read stays in seen.
class CBoardLines
{
public:
    explicit CBoardLines(std::unique_ptr<peers::CPeerProcess> driver) : m_driver(std::move(driver)) {}

    // Waits until the board's latest line satisfies the condition; that line (without its
    // name), or empty after the time-out or the driver's end.
    std::string Wait(const std::string& board, const std::function<bool(const std::string&)>& wanted,
                     int ms = 60000)
    {
        // One deadline covers the whole call. Lines of other boards that arrive meanwhile use up
        // the same time and do not start it afresh.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            // The remembered line is tested before anything is read: while one board was waited
            // for, the line wanted now may already have come in. It also means that an old line
            // can satisfy the condition, so a condition has to describe something that earlier
            // lines of the board did not show.
            const auto found = m_last.find(board);
            if (found != m_last.end() && wanted(found->second))
                return found->second;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            // Blocks at most for the time left. An empty result stands for the time-out or the
            // driver's end, and both end the wait with an empty string, which callers take as
            // failure.
            const std::string line = m_driver->ReadLine(int(left.count()));
            if (line.empty())
                return std::string();
            seen += line + "\n";
            // Splits at the first space only: "led state= b=0 rows=" becomes the name "led" and
            // the rest "state= b=0 rows=". A line without a space is a name with an empty rest, as
            // substr then takes the whole line.
            const size_t space = line.find(' ');
            // Overwrites the board's previous line, so a state that came and went while another
            // board was waited for can be found only in seen.
            m_last[line.substr(0, space)] = space == std::string::npos ? std::string() : line.substr(space + 1);
        }
    }

    std::string seen;

private:
    std::unique_ptr<peers::CPeerProcess> m_driver;
    std::map<std::string, std::string> m_last;
};

// Each test gets a race state, an event queue, a hand-set clock and a running server of its own.
// The control key, the peer rules, the command ring, the database container and HOME belong to the
// whole process, so SetUp puts them in a known state and TearDown puts them back for the tests
// that follow.
class BoardPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_boardpages_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        // getenv gives null for a variable that is not set, and a std::string must not be built
        // from null, hence the empty text in its place.
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
        SetResourceReader(&ReadRepositoryResource);
        racecontrol::ResetPeers();
        racecontrol::SetLoopbackRule(false);
        // With no delay the wrong-key cases cost no waiting time; TearDown sets 1000 ms again.
        racecontrol::SetFailureDelayMs(0);
        CRaceServer::SetControlKey(CString(kKey));
        clock.Set(T0);
        raceState.SetClock(&clock);
        StartServer(0);
        // The command ring is global, so what an earlier test left in it is dropped here;
        // otherwise the exact command counts below would be wrong.
        TakeCommands();
    }

    void TearDown() override
    {
        // The server goes first because it works on raceState and answers from the databases. Only
        // when it has ended are the key, the rules and the databases under it taken away.
        server.reset();
        TakeCommands();
        CRaceServer::SetControlKey(CString());
        racecontrol::SetLoopbackRule(true);
        racecontrol::SetFailureDelayMs(1000);
        racecontrol::ResetPeers();
        // The container is emptied before the databases are destroyed, so that its lookup by table
        // name does not outlive them.
        CDataBaseContainer::Clear();
        databases.reset();
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    void StartServer(int wanted)
    {
        // The new server is constructed before reset destroys the old one, so two would exist for
        // a moment. To start again on the same port a test must call server.reset() itself first.
        // A wanted port of 0 lets the system pick a free one, and GetPort then tells which.
        server.reset(new CRaceServer(&raceState, CString(":"), CString(), CString(), CString(), wanted));
        ASSERT_TRUE(server->IsRunning());
        port = server->GetPort();
    }

    // Empties the ring and gives the commands in the order they are popped. Calling it also ends
    // one case's commands, so the next case starts with an empty ring.
    std::vector<CGuiCommand> TakeCommands()
    {
        std::vector<CGuiCommand> commands;
        CGuiCommand command;
        while (g_guiCommands.Pop(command))
            commands.push_back(command);
        return commands;
    }

    CLapRecord Handle(CEvent event)
    {
        // The clock only moves forward: an event later than the clock takes it along, an earlier
        // one leaves it where it is. The event then goes straight into the race state and not
        // through queue.
        if (event.time > clock.NowMs())
            clock.Set(event.time);
        return raceState.handleEvent(event);
    }

    void Start(long long at)
    {
        // Only the name is set here. A test that needs a duration sets it in runType before
        // calling Start, as the chequered-flag test does.
        raceState.runType.name = "Final";
        Handle(CEvent(CEvent::RunStart, T0 + at, 0));
    }

    // A passing of the kart whose number is its transponder, as the race engine takes it.
    CLapRecord Pass(long long at, unsigned number, const std::string& surname)
    {
        // The competitor is filled in by hand, with the kart's number serving as transponder, uid
        // and start number, so no participants have to be stored. Pass(10000, 12, ...) is a
        // passing of transponder 12 by competitor "12" ten seconds after T0.
        CEvent event(CEvent::Passing, T0 + at, 0);
        event.passing.transponder = number;
        event.competitor.datasource = 1;
        event.competitor.uid = CString::fromUInt(number);
        event.competitor.number = CString::fromUInt(number);
        event.competitor.transponder_1 = CString::fromUInt(number);
        event.competitor.surname = CString(surname.c_str());
        event.decoderInfo.location = 7;
        return Handle(event);
    }

    std::string Url(const std::string& page) const { return "http://127.0.0.1:" + std::to_string(port) + page; }

    std::string Curl(const std::string& options, const std::string& page)
    {
        // The address is in single quotes because the shell would otherwise read the & of a query
        // as a command separator. The options go in as they are, so callers quote their own. The
        // time limit turns a server that does not answer into a failed check and not a hanging
        // test.
        return peers::Run("curl -s --max-time 30 " + options + " '" + Url(page) + "'");
    }

    // The saved starting order of run type 2, group A, heat 1.
    void SaveStartingOrder(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Lets go of tables from an earlier call before the databases object that holds them is
        // replaced, in the same order as TearDown.
        CDataBaseContainer::Clear();
        databases.reset(new CDatabases);
        ASSERT_TRUE(CDatabases::OpenDatabase("results", (folder + "/event.db").c_str(), databases->eventDatabase));
        CDataBaseHelper* orders = CDataBaseContainer::FindTable(CString("startingorders"));
        ASSERT_NE(orders, nullptr);
        // This row is the pattern for the table: its captions become the page's headings "No" and
        // "Driver", and each entry below starts as a copy of it so that the columns match.
        CRow header;
        header["number"] = CVariant(CString());
        header["name"] = CVariant(CString());
        header.GetColumn(0).SetCaption(CString("No"));
        header.GetColumn(1).SetCaption(CString("Driver"));
        CRows so(header);
        for (const auto& entry : entries)
        {
            CRow row = header;
            row["number"] = CVariant(CString(entry.first.c_str()));
            row["name"] = CVariant(CString(entry.second.c_str()));
            so.Append(row);
        }
        // Starts from the table's own columns, so the new row has every column the table expects,
        // and the fields that matter are then filled in by name.
        CRow order = orders->GetColumns();
        order["type"] = CVariant(CString("2"));
        order["racinggroup"] = CVariant(CString("A"));
        order["heat"] = CVariant(CString("1"));
        // The column description is stored apart from the rows, as bytes that the header writes
        // into a stream over this array; the rows go into "data".
        CByteArray columns;
        CStream columnsOut(&columns, 0);
        ASSERT_TRUE(header.Write(columnsOut, false));
        order["columns"] = CVariant(columns);
        order["data"] = CVariant(so.toByteArray());
        ASSERT_TRUE(orders->Insert(order));
    }

    // The port is handed over once, when the driver starts. A test that restarts the server under
    // open pages therefore has to use the same port again.
    std::unique_ptr<CBoardLines> Browser(const std::string& boards, int seconds = 180)
    {
        return std::unique_ptr<CBoardLines>(new CBoardLines(std::unique_ptr<peers::CPeerProcess>(new peers::CPeerProcess(
            {"/usr/bin/node", kData + "/boards_browser.js", std::to_string(port), boards, std::to_string(seconds)},
            false))));
    }

    std::string folder;
    std::string oldHome;
    // Declared before raceState, which is given its address: members are constructed in the order
    // of declaration and destroyed in reverse, so the queue and the clock both outlive the race
    // state that uses them.
    CEvents queue{64};
    CManualRaceClock clock;
    CRaceState raceState{&queue};
    std::unique_ptr<CDatabases> databases;
    std::unique_ptr<CRaceServer> server;
    int port = 0;
};

// ---- Served pages, without a browser ----

TEST_F(BoardPagesTest, EveryPageOfARaceWithoutRunsPassesTidyAndHasNoScriptError)
{
    if (!peers::HasProgram("/usr/bin/tidy"))
        GTEST_SKIP() << "tidy is not installed (scripts/packages lists it)";
    const char* pages[] = {"/web/monitor.script",     "/web/tv.script",          "/web/tv.script?view=grid",
                           "/web/tvselector.script",  "/web/led.script",         "/web/ledflags.script",
                           "/web/racecontrol.script", "/web/racecontrol.html",   "/web/manual.script",
                           "/web/startingorder.script"};
    const std::string path = peers::TempPath(".html");
    for (const char* page : pages)
    {
        // The page itself goes into the file, so what curl prints, and what is compared here, is
        // only the status code. One file serves all pages, as curl overwrites it each time.
        const std::string body = Curl("-o '" + path + "' -w '%{http_code}'", page);
        EXPECT_EQ(body, "200") << page;
        const std::string html = peers::ReadFile(path);
        // 15 is the length of the doctype text, so it has to be the very first thing in the page;
        // even a blank line before it fails.
        EXPECT_EQ(html.compare(0, 15, "<!DOCTYPE html>"), 0) << page << "\n" << html;
        EXPECT_FALSE(Contains(html, "List of execution errors")) << page << "\n" << html;
        int status = 0;
        const std::string report = peers::Run("tidy -e -q '" + path + "' 2>&1", &status);
        // tidy exits 1 for warnings (an empty table body, the page layer's closing input
        // tags) and 2 for errors.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << page << "\n" << report;
    }
    unlink(path.c_str());
}

TEST_F(BoardPagesTest, StyleSheetsAndScriptsAreServedWithTheirTypes)
{
    // The files named .java hold the boards' browser code and have to arrive as text/javascript.
    // The whole content type is compared, so a charset added to it would fail too.
    const struct
    {
        const char* file;
        const char* type;
    } cases[] = {
        {"/web/board.java", "text/javascript"},       {"/web/monitor.java", "text/javascript"},
        {"/web/tv.java", "text/javascript"},          {"/web/led.java", "text/javascript"},
        {"/web/ledflags.java", "text/javascript"},    {"/web/racecontrol.java", "text/javascript"},
        {"/web/manual.java", "text/javascript"},      {"/web/monitor.css", "text/css"},
        {"/web/tv.css", "text/css"},                  {"/web/led.css", "text/css"},
        {"/web/racecontrol.css", "text/css"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Curl("-o /dev/null -w '%{http_code} %{content_type}'", c.file), std::string("200 ") + c.type) << c.file;
}

TEST_F(BoardPagesTest, StartingOrderShowsSavedNamesAsText)
{
    SaveStartingOrder({{"12", kTrickyName}, {"7", "Virtanen"}});
    const std::string page = Curl("", "/web/startingorder.script?type=2&group=A&heat=1");
    EXPECT_TRUE(Contains(page, "<th>No</th><th>Driver</th>")) << page;
    // The quote, the space and the angle brackets of the name arrive escaped, the space as &nbsp;.
    EXPECT_TRUE(Contains(page, "<tr><td>12</td><td>O&quot;Brien&nbsp;&lt;b&gt;</td></tr>")) << page;
    EXPECT_TRUE(Contains(page, "<tr><td>7</td><td>Virtanen</td></tr>")) << page;
    EXPECT_FALSE(Contains(page, "<b>")) << page;
    // The picked values go back into the form as text too.
    EXPECT_TRUE(Contains(page, "name=\"group\" value=\"A\"")) << page;
    if (peers::HasProgram("/usr/bin/tidy"))
    {
        const std::string path = peers::TempPath(".html");
        peers::WriteFile(path, page);
        int status = 0;
        const std::string report = peers::Run("tidy -e -q '" + path + "' 2>&1", &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << report;
        unlink(path.c_str());
    }

    // Only group A was saved, so the same query for group B has to give the message and no empty
    // table.
    const std::string none = Curl("", "/web/startingorder.script?type=2&group=B&heat=1");
    EXPECT_TRUE(Contains(none, "No starting order.")) << none;
    EXPECT_FALSE(Contains(none, "<table")) << none;
}

TEST_F(BoardPagesTest, FlagMapAnswersTheLightAndEachPointsFlag)
{
    // An answer holds the light, the start-finish flag and then one field for each flagging point.
    // With the yellow at point 2 and three points that is 300, 100 and 0, 106, 0. A count that is
    // left out, not a number or above 32 gives 8 points.
    Start(1000);
    CEvent yellow(CEvent::FlagYellow, T0 + 2000, 0);
    yellow.flagPost = 2;
    Handle(yellow);
    // The start-finish line shows the clear flag of the start.
    const struct
    {
        const char* query;
        const char* answer;
    } cases[] = {
        {"?data=1&points=3", "300|100|0|106|0"},
        {"?data=1&points=1", "300|100|0"},
        {"?data=1&points=32", nullptr},
        {"?data=1&points=x", "300|100|0|106|0|0|0|0|0|0"}, // 8 points
        {"?data=1&points=33", "300|100|0|106|0|0|0|0|0|0"},
        {"?data=1", "300|100|0|106|0|0|0|0|0|0"},
    };
    for (const auto& c : cases)
    {
        const std::string answer = Curl("", std::string("/web/ledflags.script") + c.query);
        // 32 points make 1 + 1 + 32 = 34 fields and so 33 bars between them.
        if (c.answer)
            EXPECT_EQ(answer, c.answer) << c.query;
        else
            EXPECT_EQ(std::count(answer.begin(), answer.end(), '|'), 33) << c.query << " " << answer;
    }
}

TEST_F(BoardPagesTest, ControlEventTakesAFormPostAsItTakesAQuery)
{
    // With -d curl sends a form post. A null answer marks the case whose text depends on the state
    // of the run, so only parts of it are looked for.
    const struct
    {
        const char* what;
        std::string options;
        const char* answer;
        bool queued;
    } cases[] = {
        {"a post without rights", "-d 'cmd=guiCommand&value=13&number=&info=2'", "Remote control not allowed", false},
        {"a post with the key", std::string("-H 'Authorization: Bearer ") + kKey + "' -d 'cmd=guiCommand&value=13&number=&info=2'",
         "GUI command sent", true},
        {"run information by post", "-d 'cmd=raceinfo'", nullptr, false},
    };
    for (const auto& c : cases)
    {
        const std::string answer = Curl(c.options, "/web/controlEvent.script");
        if (c.answer)
            EXPECT_EQ(answer, c.answer) << c.what;
        else
            EXPECT_TRUE(Contains(answer, "|stopped") || Contains(answer, "Unknown mode?")) << c.what << " " << answer;
        // Taken within the loop, so each case is judged by its own commands. The count is asserted
        // because the lines below index the first command.
        const std::vector<CGuiCommand> commands = TakeCommands();
        ASSERT_EQ(commands.size(), c.queued ? 1u : 0u) << c.what;
        if (c.queued)
        {
            // The form's value=13 comes out as the command and its info=2 as the flagging point.
            EXPECT_EQ(commands[0].command, 13);
            EXPECT_EQ(commands[0].flaggingPoint, 2);
        }
    }
}

// Opens the race-control panel's WebSocket, optionally with the key, sends one frame and
// prints the answer.
const char kPanelClient[] = R"(
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const [port, key, frame] = process.argv.slice(2);
const options = { perMessageDeflate: false, headers: {} };
if (key !== '-') options.headers.Authorization = 'Bearer ' + key;
const ws = new WebSocket('ws://127.0.0.1:' + port + '/web/racecontrol.script', options);
const timer = setTimeout(() => { console.log('timeout'); process.exit(1); }, 10000);
ws.on('open', () => ws.send(frame));
ws.on('message', (data) => { console.log(data.toString()); clearTimeout(timer); ws.close(); });
ws.on('error', (e) => { console.log('error ' + e.message); process.exit(0); });
)";

TEST_F(BoardPagesTest, RaceControlSocketCarriesCommandsOnlyWithRights)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node and node-ws are not installed (scripts/packages lists them)";
    const std::string client = peers::TempPath(".js");
    peers::WriteFile(client, kPanelClient);
    // The key "-" makes the client send no Authorization header. Each client gets an answer, also
    // without rights; what differs is its "control" field and whether a command reached the ring.
    // A right key with a mere question queues nothing.
    const struct
    {
        const char* what;
        const char* key;
        const char* frame;
        const char* control;
        std::vector<int> queued;
    } cases[] = {
        {"no rights", "-", "{\"cmd\":\"guiCommand\",\"value\":2,\"number\":\"\",\"info\":0}", "\"control\":false", {}},
        {"a wrong key", "wrong-pit-lane-key", "{\"cmd\":\"guiCommand\",\"value\":2}", "\"control\":false", {}},
        {"the key", kKey, "{\"cmd\":\"guiCommand\",\"value\":2,\"number\":\"\",\"info\":0}", "\"control\":true", {2}},
        {"a group by name", kKey, "{\"cmd\":\"selectGroup\",\"value\":\"Juniors\"}", "\"control\":true", {29}},
        {"only a question", kKey, "{\"status\":\"\"}", "\"control\":true", {}},
    };
    for (const auto& c : cases)
    {
        const std::string answer = peers::Run("/usr/bin/node " + client + " " + std::to_string(port) + " '" + c.key +
                                              "' '" + c.frame + "' 2>&1");
        EXPECT_TRUE(Contains(answer, c.control)) << c.what << "\n" << answer;
        std::vector<int> codes;
        // The ring is read once, without waiting, after the client has ended. This relies on the
        // server queueing a command before it sends the answer that lets the client close.
        for (const CGuiCommand& command : TakeCommands())
            codes.push_back(command.command);
        EXPECT_EQ(codes, c.queued) << c.what;
    }
    unlink(client.c_str());
}

// A board's questions and answers as board.java asks them, on node-ws: prints the laps of
// every kart it holds ("NUMBER:LAP ..." by number) each time they change.
const char kBoardClient[] = R"(
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const [port, page] = process.argv.slice(2);
const ws = new WebSocket('ws://127.0.0.1:' + port + page, { perMessageDeflate: false });
let since = '', number = '', status = '', records = {}, last = '';
const ask = () => ws.send(JSON.stringify({ since, number, status }));
ws.on('open', () => { ask(); setInterval(ask, 50); });
ws.on('message', (data) => {
  const doc = JSON.parse(data.toString());
  status = doc.status; since = doc.time;
  if (doc.race) {
    if (doc.race.header.number !== undefined) number = String(doc.race.header.number);
    Object.assign(records, doc.race.records || {});
  }
  const laps = Object.values(records).map((r) => Number(r.number) * 1000 + r.lap).sort((a, b) => a - b)
    .map((v) => Math.floor(v / 1000) + ':' + v % 1000).join(' ');
  if (laps !== last) { last = laps; console.log(laps); }
});
ws.on('error', (e) => { console.log('error ' + e.message); process.exit(1); });
setTimeout(() => process.exit(0), 60000);
)";

TEST_F(BoardPagesTest, BoardClientsFollowPassingsTakenConcurrently)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node and node-ws are not installed (scripts/packages lists them)";
    const std::string client = peers::TempPath(".js");
    peers::WriteFile(client, kBoardClient);
    Start(1000);
    std::vector<std::unique_ptr<peers::CPeerProcess>> boards;
    // The boards are started before the first passing, so they ask while the race state is
    // changing under them.
    for (const char* page : {"/web/monitor.script", "/web/tv.script", "/web/led.script", "/web/manual.script"})
        boards.emplace_back(new peers::CPeerProcess({"/usr/bin/node", client, std::to_string(port), page}, false));
    // Four karts, ten laps each, taken while the boards ask.
    for (int lap = 0; lap <= 10; ++lap)
        for (unsigned kart = 1; kart <= 4; ++kart)
        {
            // Passings are 1 s apart within a lap and 30 s from lap to lap, so no two share a
            // time: kart 1 starts at 11000 and kart 4 ends at 314000. Eleven passings make ten
            // laps, since the first only starts the count.
            Pass(10000 + lap * 30000 + kart * 1000, kart, "Kart " + std::to_string(kart));
            // Spreads the 44 passings over at least 220 ms, while a connected client asks every 50
            // ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    for (auto& board : boards)
    {
        std::string line, seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Only the final state is required, as a board may skip steps between two questions. The
        // deadline is looked at between lines, and each board gets its own 20 s.
        while (line != "1:10 2:10 3:10 4:10" && std::chrono::steady_clock::now() < until)
        {
            line = board->ReadLine(20000);
            seen += line + "\n";
            if (line.empty() || Contains(line, "error"))
                break;
        }
        EXPECT_EQ(line, "1:10 2:10 3:10 4:10") << seen;
    }
    unlink(client.c_str());
}

// When the first kart completes the run's laps the flag map shows the chequered flag at the
// start-finish line, as long as the run is on.
TEST_F(BoardPagesTest, FlagMapShowsTheChequeredFlagOnceTheRunsLapsAreDone)
{
    // Set before Start, so that the run begins as one of two laps.
    raceState.runType.durationType = CRunType::Laps;
    raceState.runType.defaultValue = 2;
    Start(1000);
    Pass(10000, 1, "One");
    Pass(11000, 2, "Two");
    Pass(40000, 1, "One");
    Pass(41000, 2, "Two");
    // Both karts have one lap by now: the passings at 10000 and 11000 only started their counts.
    // The start-finish field still says 100; kart 1's second lap at 70000 turns it into 104.
    EXPECT_EQ(Curl("", "/web/ledflags.script?data=1&points=1"), "300|100|0");
    Pass(70000, 1, "One");
    EXPECT_EQ(Curl("", "/web/ledflags.script?data=1&points=1"), "300|104|0");
    Pass(71000, 2, "Two");
    Pass(100000, 2, "Two");
    // Kart 2 has done its two laps at 71000 and passes once more at 100000, which must not change
    // the flag.
    EXPECT_EQ(Curl("", "/web/ledflags.script?data=1&points=1"), "300|104|0");
}

// The LED board's answers as board.java asks for them: prints the race time and the flag of
// each answer.
const char kFlagClient[] = R"(
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const [port] = process.argv.slice(2);
const ws = new WebSocket('ws://127.0.0.1:' + port + '/web/led.script', { perMessageDeflate: false });
let since = '', number = '', status = '';
const ask = () => ws.send(JSON.stringify({ since, number, status }));
ws.on('open', () => { ask(); setInterval(ask, 50); });
ws.on('message', (data) => {
  const doc = JSON.parse(data.toString());
  status = doc.status; since = doc.time;
  if (doc.race && doc.race.header.number !== undefined) number = String(doc.race.header.number);
  console.log(doc.time + ' ' + doc.flag);
});
ws.on('error', (e) => { console.log('error ' + e.message); process.exit(1); });
setTimeout(() => process.exit(0), 60000);
)";

// A flag or penalty to one kart leaves the track's yellow on both boards' start-finish lamp.
TEST_F(BoardPagesTest, BoardsKeepTheTrackYellowWhileCompetitorsGetFlags)
{
    Start(1000);
    Pass(10000, 22, "Blue");
    Pass(11000, 24, "Black");
    // With no flagPost the yellow is for the whole track and shows in the start-finish field as
    // 106. It is given before the LED client starts, so even that client's first answer must say
    // 106.
    Handle(CEvent(CEvent::FlagYellow, T0 + 20000, 0));
    std::unique_ptr<peers::CPeerProcess> led;
    const std::string client = peers::TempPath(".js");
    if (peers::HasNodeWs())
    {
        peers::WriteFile(client, kFlagClient);
        led.reset(new peers::CPeerProcess({"/usr/bin/node", client, std::to_string(port)}, false));
    }
    const struct
    {
        CEvent::Type type;
        const char* number;
    } given[] = {{CEvent::FlagBlue, "22"}, {CEvent::FlagBlack, "24"}, {CEvent::Penalty5Sec, "22"}};
    unsigned long long at = T0 + 30000;
    for (const auto& g : given)
    {
        // The step happens in the call, so the three events come at T0 + 31000, 32000 and 33000,
        // and at ends as the time of the last one.
        CEvent event(g.type, at += 1000, 0);
        event.competitorNumber = g.number;
        Handle(event);
        EXPECT_EQ(Curl("", "/web/ledflags.script?data=1&points=1"), "300|106|0") << g.type;
    }
    // The HTTP checks above need no node-ws and have been made by now; only the WebSocket half is
    // skipped.
    if (!led)
    {
        unlink(client.c_str());
        GTEST_SKIP() << "node and node-ws are not installed (scripts/packages lists them); the LED board not asked";
    }
    // Every answer up to the last race time shows the yellow.
    const std::string last = std::to_string(at);
    std::string line, seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each line is "TIME FLAG", so the loop ends with the answer that carries the last event's
    // time. Answers before it are checked for 106 as they come.
    while (line.substr(0, last.size()) != last && std::chrono::steady_clock::now() < until)
    {
        line = led->ReadLine(20000);
        seen += line + "\n";
        if (line.empty() || Contains(line, "error"))
            break;
        EXPECT_EQ(line.substr(line.find(' ') + 1), "106") << line;
    }
    // Also catches a loop that ended by time-out, an error or the client's end before the last
    // race time was seen.
    EXPECT_EQ(line, last + " 106") << seen;
    unlink(client.c_str());
}

// ---- In the browser ----

TEST_F(BoardPagesTest, BoardsFollowPassingsAndShowNamesAsText)
{
    REQUIRE_BROWSER();
    Start(1000);
    auto boards = Browser("monitor,tv,marquee,grid,led,ledflags");
    // Each board shows the new kart with its name as text: no <b> element in any page.
    Pass(10000, 12, kTrickyName);
    // ledflags is left out because it shows lamps and no names. If the wait fails the line is
    // empty and the check for "b=0" fails with it.
    for (const char* board : {"monitor", "tv", "marquee", "grid", "led"})
    {
        const std::string line = boards->Wait(board, [](const std::string& l) { return Contains(l, "O\"Brien <b>"); });
        EXPECT_TRUE(Contains(line, " b=0 ")) << board << "\n" << boards->seen;
    }
    // The next passings reorder the field and count the laps.
    Pass(20000, 7, "Virtanen");
    // Kart 12 passes at 10000 and 40000: one lap of 30.000. Kart 7 passes at 20000, 45000 and
    // 70000: two laps of 25.000 each. Kart 7 therefore leads on laps although it came second at
    // first.
    Pass(40000, 12, kTrickyName);
    Pass(45000, 7, "Virtanen");
    Pass(70000, 7, "Virtanen");
    const struct
    {
        const char* board;
        const char* rows;
    } cases[] = {
        {"monitor", "rows=1|7|Virtanen|2|25.000|25.000;2|12|O\"Brien <b>|1|30.000|30.000"},
        {"tv", "rows=1|7|Virtanen|2|25.000|25.000;2|12|O\"Brien <b>|1|30.000|30.000"},
        {"marquee", "rows=1. #7 Virtanen 25.000   2. #12 O\"Brien <b> 30.000"},
        {"grid", "rows=1|7|Virtanen;2|12|O\"Brien <b>"},
        {"led", "rows=1|7|Virtanen|2|25.000;2|12|O\"Brien <b>|1|30.000"},
    };
    for (const auto& c : cases)
    {
        const std::string rows = c.rows;
        EXPECT_FALSE(boards->Wait(c.board, [&](const std::string& l) { return Contains(l, rows); }).empty())
            << c.board << "\n" << boards->seen;
    }
    // A yellow flag at the second flagging point lights that lamp only.
    CEvent yellow(CEvent::FlagYellow, T0 + 71000, 0);
    yellow.flagPost = 2;
    Handle(yellow);
    EXPECT_FALSE(boards->Wait("ledflags", [](const std::string& l) {
                     return Contains(l, "rows=lamp clear;lamp off;lamp yellow;lamp off");
                 }).empty())
        << boards->seen;
    // A kart taken out of the run leaves every board.
    raceState.RemoveLapRecord(1);
    {
        // The lock is held only inside this block: the server reads the race state while the test
        // writes to it, and the waits below need the server to go on answering.
        CEnterScope hold(raceState, "test");
        // Taking out a record is no event and brings no time of its own, so the race time is moved
        // past the last event at T0 + 71000 by hand. Boards send the time of their last answer
        // back with each question.
        raceState.raceTime = T0 + 80000;
    }
    for (const char* board : {"monitor", "led"})
        EXPECT_FALSE(boards->Wait(board, [](const std::string& l) {
                         // Virtanen has to be there as first, so a page that merely lost its rows
                         // does not pass for one with the kart removed.
                         return Contains(l, "rows=1|7|Virtanen|") && !Contains(l, "Brien");
                     }).empty())
            << board << "\n" << boards->seen;
    EXPECT_FALSE(Contains(boards->seen, "error ")) << boards->seen;
}

TEST_F(BoardPagesTest, BoardsReconnectAfterTheTimingServerRestarts)
{
    REQUIRE_BROWSER();
    Start(1000);
    Pass(10000, 12, "Nieminen");
    auto boards = Browser("monitor,led");
    // Makes sure that the LED page has had data from the first server before that server is
    // stopped.
    ASSERT_FALSE(boards->Wait("led", [](const std::string& l) { return Contains(l, "Nieminen"); }).empty())
        << boards->seen;
    const int was = port;
    // Ends the old server before StartServer builds the next one, which could not take the port
    // while the old one held it.
    server.reset();
    for (const char* board : {"monitor", "led"})
        ASSERT_FALSE(boards->Wait(board, [](const std::string& l) { return Contains(l, "No connection"); }).empty())
            << board << "\n" << boards->seen;
    // Taken while no server runs. The race state lives on without it, so after reconnecting the
    // boards have to show this kart as well as the one they knew.
    Pass(20000, 7, "Virtanen");
    StartServer(was);
    ASSERT_EQ(port, was);
    for (const char* board : {"monitor", "led"})
        EXPECT_FALSE(boards->Wait(board, [](const std::string& l) {
                         return Contains(l, "Virtanen") && Contains(l, "Nieminen") && !Contains(l, "No connection");
                     }).empty())
            << board << "\n" << boards->seen;
    EXPECT_FALSE(Contains(boards->seen, "error ")) << boards->seen;
}

TEST_F(BoardPagesTest, PagesOfARaceWithoutRunsShowTheirEmptyFormWithoutScriptErrors)
{
    REQUIRE_BROWSER();
    const struct
    {
        const char* board;
        // Compared with the end of the line, so "rows=" as the last characters means that no row
        // is shown. An empty "state=" belongs to pages that show no connection state here.
        const char* shows; // once the page has its first answer
    } cases[] = {
        {"monitor", "b=0 rows="},     {"tv", "b=0 rows="},           {"marquee", "b=0 rows="},
        {"grid", "b=0 rows="},        {"led", "b=0 rows="},           {"manual", "b=0 rows="},
        {"racecontrol", "b=0 rows="}, {"racecontrolhtml", "b=0 rows="}, {"startingorder", "state= b=0 rows="},
        {"ledflags", "state= b=0 rows=lamp clear;lamp off;lamp off;lamp off"},
    };
    std::string list;
    for (const auto& c : cases)
        list += std::string(list.empty() ? "" : ",") + c.board;
    auto boards = Browser(list);
    for (const auto& c : cases)
    {
        const std::string shows = c.shows;
        // A board's state line leaves "Connecting" with the server's first answer.
        const std::string line = boards->Wait(c.board, [&](const std::string& l) {
            // The length is checked first because the subtraction is unsigned: for a shorter line
            // it would wrap to a huge position and compare would throw.
            return !Contains(l, "state=Connecting") && l.size() >= shows.size() &&
                   l.compare(l.size() - shows.size(), shows.size(), shows) == 0;
        });
        EXPECT_FALSE(line.empty()) << c.board << "\n" << boards->seen;
        // A page that lost its connection has no rows either and would meet the condition above,
        // so that state is ruled out separately.
        EXPECT_FALSE(Contains(line, "No connection")) << c.board << " " << line;
    }
    EXPECT_FALSE(Contains(boards->seen, "error ")) << boards->seen;
}

TEST_F(BoardPagesTest, RaceControlShowsButtonsOnlyAfterLoginAndItsStartReachesTheCommandRing)
{
    REQUIRE_BROWSER();
    Start(1000);
    Pass(10000, 12, kTrickyName);
    // Runs the driver to its end, so the whole course from the pages before login to the passing
    // sent after it is in the text before the first check.
    const std::string out = peers::Run("/usr/bin/node " + kData + "/racecontrol_browser.js " + std::to_string(port) +
                                       " " + kKey + " 2>&1");
    EXPECT_TRUE(Contains(out, "before script buttons=0 login=shown title=Race control\n")) << out;
    EXPECT_TRUE(Contains(out, "before html buttons=0 login=shown title=Race control\n")) << out;
    EXPECT_TRUE(Contains(out, "before manual rights=false buttons=0 login=shown\n")) << out;
    EXPECT_TRUE(Contains(out, "login: ok\n")) << out;
    // Posted from the login page, the panel is drawn without its login link at all.
    EXPECT_TRUE(Contains(out, "from login buttons=19 login=none\n")) << out;
    EXPECT_TRUE(Contains(out, "after html buttons=19 login=hidden")) << out;
    EXPECT_TRUE(Contains(out, "after script buttons=19 login=hidden")) << out;
    EXPECT_TRUE(Contains(out, "start: Sent: Start\n")) << out;
    EXPECT_TRUE(Contains(out, "after manual rights=true buttons=3 login=hidden\n")) << out;
    EXPECT_TRUE(Contains(out, "competitors: 12O\"Brien <b>\n")) << out;
    EXPECT_TRUE(Contains(out, "passing: Passing #7: Event set to queue\n")) << out;
    EXPECT_FALSE(Contains(out, "error")) << out;

    // The start went over the panel's WebSocket, the passing as a POST.
    std::vector<int> codes;
    // The driver can be gone before the server has handled the socket frame, so the ring is asked
    // again for up to 5 s, until something comes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (codes.empty() && std::chrono::steady_clock::now() < until)
    {
        for (const CGuiCommand& command : TakeCommands())
            codes.push_back(command.command);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one command, the start, with the same code 2 that the socket test sends as its
    // value.
    EXPECT_EQ(codes, std::vector<int>{2});
    CEvent event;
    // The passing arrives in the event queue and not in the command ring. No waiting is needed, as
    // the page has already shown the server's answer to the post. The test's own Start and Pass
    // bypass this queue, so the first event is the page's.
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.type, CEvent::Passing);
    EXPECT_EQ(std::string(event.competitorNumber.c_str()), "7");
    // A second event would mean that the passing was sent or queued twice.
    EXPECT_FALSE(queue.Pop(event));
}
} // namespace
