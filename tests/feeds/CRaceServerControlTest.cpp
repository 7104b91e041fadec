// The control rule end to end on a race web server of 127.0.0.1, with the loopback rule
// switched off so that a local client plays a remote one: curl with and without the Bearer
// key, the login page, Debian's python3-websockets and node-ws with and without the header and
// Origin, the failure delay, and a key that no page variable shows.
#include "common/base/CFile.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceControl.h"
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
#include <vector>

namespace
{
// Starts a CRaceServer on a port the system picks and lets child processes (curl, Python, Node, a
// browser) ask its pages for control. Small test pages written to the user folder call guiCommand
// and print hasControl, so a case can be judged by the answer text and by the codes that reach
// g_guiCommands. The key, the loopback rule, the failure delay, the peer records and that queue
// belong to the process, not to one server, so the fixture sets them before each test and resets
// them afterwards.
const char kKey[] = "pit-lane-key-0042";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Empties the process-wide queue and keeps just the command codes. Reading is destructive: a
// second call right after the first returns an empty list, which is how a test starts its next
// case from nothing.
std::vector<int> TakeCommandCodes()
{
    std::vector<int> codes;
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
        codes.push_back(command.command);
    return codes;
}

// The commands queued until none has come for a while, within a bound.
std::vector<int> WaitCommandCodes(size_t wanted)
{
    std::vector<int> codes;
    // The steady clock keeps the five-second bound independent of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends as soon as enough codes are in, or at the deadline with fewer, so a lost command shows
    // as a failed comparison and not as a hang.
    while (codes.size() < wanted && std::chrono::steady_clock::now() < until)
    {
        // One drain may bring more codes than wanted; they are all kept, so a surplus command that
        // is already queued shows in the result.
        for (int code : TakeCommandCodes())
            codes.push_back(code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return codes;
}

// Connects, optionally with Origin and the Bearer header, sends one text frame with the
// command code and prints the page's answer frame.
const char kPythonClient[] = R"(
import asyncio, sys, websockets
port, page, origin, key, code = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
async def main():
    headers = {'Authorization': 'Bearer ' + key} if key != '-' else {}
    kwargs = {'extra_headers': headers}
    if origin != '-':
        kwargs['origin'] = origin
    async with websockets.connect('ws://127.0.0.1:%s/%s' % (port, page), compression=None, **kwargs) as ws:
        await ws.send(code)
        print(await asyncio.wait_for(ws.recv(), 10), flush=True)
try:
    asyncio.run(main())
except Exception as e:
    print('error', type(e).__name__, e)
)";

// Takes port, page, origin, key and code in that order, where "-" means that the header is left
// out. Each outcome prints one line: the answer frame, "refused" with the HTTP status when the
// upgrade is turned down, "error" or "timeout". The timer is cleared on the answer, because a
// pending one would keep Node running for the rest of its ten seconds.
const char kNodeClient[] = R"(
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const [port, page, origin, key, code] = process.argv.slice(2);
const options = { perMessageDeflate: false, headers: {} };
if (key !== '-') options.headers.Authorization = 'Bearer ' + key;
if (origin !== '-') options.origin = origin;
const ws = new WebSocket('ws://127.0.0.1:' + port + '/' + page, options);
const timer = setTimeout(() => { console.log('timeout'); process.exit(1); }, 10000);
ws.on('open', () => ws.send(code));
ws.on('message', (data) => { console.log(data.toString()); clearTimeout(timer); ws.close(); });
ws.on('unexpected-response', (req, res) => { console.log('refused ' + res.statusCode); process.exit(0); });
ws.on('error', (e) => { console.log('error ' + e.message); process.exit(0); });
)";

// Gives each test a fresh HOME, a known key and a running server whose port the helpers put into
// their URLs. The server holds a pointer to raceState, which is therefore declared before it and
// outlives it.
class CRaceServerControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/lw_racecontrol_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned. A null result is kept as an empty string, since a std::string cannot be built
        // from null.
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
        SetResourceReader(&ReadRepositoryResource);
        racecontrol::ResetPeers();
        racecontrol::SetLoopbackRule(false);
        // Short enough that the cases with a wrong key cost little time; the tests that are about
        // the delay or the failure count set their own value.
        racecontrol::SetFailureDelayMs(100);
        CRaceServer::SetControlKey(CString(kKey));
        // Test pages: commands from the query or a form, and from WebSocket frames.
        WriteUserFile("documentRoot/web/cmd.script",
                      "if ($HTTPPOST) { guiCommand($POST.value, '', 0) } else { guiCommand($GET.value, '', 0) } "
                      "'sent rights:' hasControl()");
        // Answers a text frame with "rights:" followed by "true" when the connection has control
        // and by nothing when it has not. The clients wait for this frame, so it arrives for a
        // refused command too.
        WriteUserFile("documentRoot/web/ws.script", "if ($wsData) { guiCommand($wsData, '', 0) 'rights:' hasControl() }");
        // Dumps the variables in two ways, as a listing and as JSON, so that a key hidden in one
        // of them but present in the other is still found.
        WriteUserFile("documentRoot/web/vars.script", "showAllVariables() datasetToJson('variables')");
        // The root ":" stands for the program's resources, with the documentRoot folder below the
        // user folder filling in what they lack; that is where the test pages above are found.
        // Port 0 lets the system choose a free port, which is read back below.
        server.reset(new CRaceServer(&raceState, CString(":"), CString(), CString(), CString(), 0));
        ASSERT_TRUE(server->IsRunning());
        port = server->GetPort();
        // Drops codes that earlier code in this process may have left, so the first comparison of
        // a test sees its own commands.
        TakeCommandCodes();
    }

    void TearDown() override
    {
        // The server goes first: its connections use the key, the rules, the document root and the
        // resource reader that are reset below.
        server.reset();
        TakeCommandCodes();
        CRaceServer::SetControlKey(CString());
        racecontrol::SetLoopbackRule(true);
        // Back to the program's own delay of one second, as the setting outlives this fixture.
        racecontrol::SetFailureDelayMs(1000);
        racecontrol::ResetPeers();
        CWebServer::SetDocumentRoot(CString(), true);
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    // SetUp points HOME at the test folder, so a name such as "documentRoot/web/ws.script" lands
    // in lapwright/documentRoot/web below it, where the server looks. The name goes through the
    // shell in single quotes and must not contain one itself.
    void WriteUserFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/lapwright/" + name;
        peers::Run("mkdir -p \"$(dirname '" + path + "')\"");
        peers::WriteFile(path, bytes);
    }

    // Returns the response body without the status. The options reach the shell as they are, so
    // callers quote their own header values; the target is quoted here, which keeps an "&" in a
    // query away from the shell. The limit of 30 seconds has to stay above the longest failure
    // delay a test sets, now 5 seconds.
    std::string Curl(const std::string& options, const std::string& target)
    {
        return peers::Run("curl -s --max-time 30 " + options + " 'http://127.0.0.1:" + std::to_string(port) + target +
                          "'");
    }

    // Runs one connection of the Python client against ws.script and returns what it printed. "-"
    // for origin or key leaves that header out.
    std::string PythonWs(const std::string& origin, const std::string& key, const std::string& code)
    {
        return peers::Python(kPythonClient, std::to_string(port) + " web/ws.script '" + origin + "' '" + key + "' " + code);
    }

    // Writes the client to a temporary file for each call and removes it after the run. Standard
    // error is merged into the result, so a crash of Node appears in the failed comparison.
    std::string NodeWs(const std::string& origin, const std::string& key, const std::string& code)
    {
        const std::string path = peers::TempPath(".js");
        peers::WriteFile(path, kNodeClient);
        const std::string out = peers::Run("/usr/bin/node " + path + " " + std::to_string(port) + " web/ws.script '" +
                                           origin + "' '" + key + "' " + code + " 2>&1");
        unlink(path.c_str());
        return out;
    }

    // The server's own origin as a browser would send it. The port is part of an origin, so this
    // is valid only once SetUp has read the port.
    std::string Own() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::string folder;
    std::string oldHome;
    CRaceState raceState;
    std::unique_ptr<CRaceServer> server;
    int port = 0;
};

// Goes through four requests to the same page that differ in the Authorization header alone. The
// page answers in each case; without control its text merely stops after "rights:" and the command
// is not queued.
TEST_F(CRaceServerControlTest, AQueryCommandQueuesOnlyWithTheRightBearerKey)
{
    CLogCapture log;
    const struct
    {
        const char* what;
        std::string options;
        bool queued;
    } cases[] = {
        {"no header", "", false},
        {"a wrong key", "-H 'Authorization: Bearer pit-lane-key-0043'", false},
        {"another scheme", std::string("-H 'Authorization: Basic ") + kKey + "'", false},
        {"the right key", std::string("-H 'Authorization: Bearer ") + kKey + "'", true},
    };
    for (const auto& c : cases)
    {
        const std::string body = Curl(c.options, "/web/cmd.script?cmd=guiCommand&value=2");
        EXPECT_EQ(body, c.queued ? "sent rights:true" : "sent rights:") << c.what;
        // No wait is needed: cmd.script calls guiCommand before it prints the rights, so the code
        // is in the queue by the time curl has the body.
        const std::vector<int> codes = TakeCommandCodes();
        EXPECT_EQ(codes, c.queued ? std::vector<int>{2} : std::vector<int>{}) << c.what;
    }
    EXPECT_TRUE(CLogCapture::Contains("Remote control refused: guiCommand from 127.0.0.1"));
    // The four requests together log one failed key check: the request without a header and the
    // one with the Basic scheme add no such line.
    EXPECT_EQ(CLogCapture::Count("Remote control key check failed from 127.0.0.1"), 1);
    // The part searched for is common to the right key ending in 0042 and the wrong one ending in
    // 0043, so this covers both.
    EXPECT_FALSE(CLogCapture::Contains("pit-lane-key-004"));
}

// The same server object serves all four requests while the key changes under it. Replacing the
// key must also end the old one, which the second request proves.
TEST_F(CRaceServerControlTest, AChangedKeyHoldsForTheNextRequestWithoutARestart)
{
    // Leaves the single quote open; each use appends the key and the closing quote.
    const std::string bearer = "-H 'Authorization: Bearer ";
    const std::string target = "/web/cmd.script?value=2";
    EXPECT_EQ(Curl(bearer + kKey + "'", target), "sent rights:true");
    CRaceServer::SetControlKey(CString("a-new-key-for-the-day"));
    EXPECT_EQ(Curl(bearer + kKey + "'", target), "sent rights:");
    EXPECT_EQ(Curl(bearer + "a-new-key-for-the-day'", target), "sent rights:true");
    // Too short: no key at all, so nothing matches.
    CRaceServer::SetControlKey(CString("short-key"));
    // The nine characters are rejected when the key is set, and the key before it does not stay in
    // force either.
    EXPECT_FALSE(CRaceServer::GetControlKey().IsSet());
    EXPECT_EQ(Curl(bearer + "short-key'", target), "sent rights:");
    // The queue is read once for all four requests, so two codes mean that the first and third
    // were let through and the others left nothing.
    EXPECT_EQ(TakeCommandCodes(), (std::vector<int>{2, 2}));
}

// Measures whole curl runs, including the start of the process. The wrong key has to take at least
// the delay and the right one less than it, although a failure from the same address came just
// before.
TEST_F(CRaceServerControlTest, AWrongKeyIsAnsweredAfterTheDelay)
{
    // Longer than the second of the program's own: a curl started on a loaded machine answers
    // the right key well under it.
    const int delayMs = 5000;
    racecontrol::SetFailureDelayMs(delayMs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Curl("-H 'Authorization: Bearer not-the-pit-key'", "/web/cmd.script?value=2"), "sent rights:");
    const auto wrong = std::chrono::steady_clock::now() - start;
    // A lower bound holds on a slow machine as well, since load can only make the run longer.
    EXPECT_GE(wrong, std::chrono::milliseconds(delayMs));
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(Curl(std::string("-H 'Authorization: Bearer ") + kKey + "'", "/web/cmd.script?value=2"),
              "sent rights:true");
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(delayMs));
}

TEST_F(CRaceServerControlTest, TenWrongKeysRefuseThePeerAndTheKeyIsNotCheckedThen)
{
    // The delay would apply to each of the ten failures and add up.
    racecontrol::SetFailureDelayMs(0);
    for (int i = 0; i < 10; ++i)
        Curl("-H 'Authorization: Bearer not-the-pit-key'", "/web/cmd.script?value=2");
    EXPECT_EQ(Curl(std::string("-H 'Authorization: Bearer ") + kKey + "'", "/web/cmd.script?value=2"), "sent rights:");
    EXPECT_TRUE(TakeCommandCodes().empty());
}

TEST_F(CRaceServerControlTest, TheKeyReachesNoPageVariable)
{
    const std::string dump = Curl(std::string("-H 'Authorization: Bearer ") + kKey + "'", "/web/vars.script");
    // Shows that the dump does list request headers; on an empty or failed page the two checks
    // below would pass without proving anything.
    EXPECT_TRUE(Contains(dump, "HEADER.host")) << dump;
    EXPECT_FALSE(Contains(dump, "HEADER.authorization")) << dump;
    EXPECT_FALSE(Contains(dump, kKey)) << dump;
}

// A session cookie is sent by a browser whichever site caused the request, so login alone must not
// be enough. The cases vary method, origin and cookie one by one after a single login.
TEST_F(CRaceServerControlTest, ALoggedInSessionControlsBySameOriginPostOnly)
{
    const std::string jar = folder + "/cookies";
    // Each curl is a new process; reading the jar with -b and writing it back with -c is what
    // makes the requests one session.
    const std::string session = "-b '" + jar + "' -c '" + jar + "' ";
    // Not logged in yet: the operator form is not shown.
    EXPECT_TRUE(Contains(Curl(session, "/addcompetitor.script"), "Race control needs a login"));

    // The data option turns the request into a POST, and the Origin header makes it one of the
    // server's own pages. A failed login leaves the session usable for the right key that follows.
    std::string page = Curl(session + "-H 'Origin: " + Own() + "' --data-urlencode 'key=wrong-pit-key'", "/web/login.script");
    EXPECT_TRUE(Contains(page, "Login failed.")) << page;
    page = Curl(session + "-H 'Origin: " + Own() + "' --data-urlencode 'key=" + kKey + "'", "/web/login.script");
    EXPECT_TRUE(Contains(page, "Logged in for race control.")) << page;
    EXPECT_TRUE(Contains(page, "This session may control the race.")) << page;

    const struct
    {
        const char* what;
        std::string options;
        std::string target;
        bool queued;
    } cases[] = {
        {"a GET", session, "/web/cmd.script?value=2", false},
        {"a GET naming its own origin", session + "-H 'Origin: " + Own() + "'", "/web/cmd.script?value=2", false},
        {"a same-origin POST", session + "-H 'Origin: " + Own() + "' -d value=2", "/web/cmd.script", true},
        {"a POST by Referer", session + "-H 'Referer: " + Own() + "/web/login.script' -d value=2", "/web/cmd.script", true},
        {"a POST of another site", session + "-H 'Origin: http://127.0.0.1:1' -d value=2", "/web/cmd.script", false},
        {"a POST without Origin or Referer", session + "-d value=2", "/web/cmd.script", false},
        {"a same-origin POST of another session", "-H 'Origin: " + Own() + "' -d value=2", "/web/cmd.script", false},
    };
    for (const auto& c : cases)
    {
        Curl(c.options, c.target);
        EXPECT_EQ(TakeCommandCodes(), c.queued ? std::vector<int>{2} : std::vector<int>{}) << c.what;
    }
    // The operator forms show to a same-origin POST of the session.
    for (const char* form : {"/addcompetitor.script", "/addfixed.script", "/transponders.script"})
    {
        // The body x=1 has no meaning to the forms; it is there to make curl send a POST.
        EXPECT_TRUE(Contains(Curl(session + "-H 'Origin: " + Own() + "' -d x=1", form), "type=\"submit\"")) << form;
        // The same logged-in session asking by GET is told to log in.
        EXPECT_TRUE(Contains(Curl(session, form), "Race control needs a login")) << form;
    }
}

// A WebSocket gets control from the right key, or from the loopback rule when it names no Origin.
// A wrong key does not end the connection: its frame is still answered, without rights.
TEST_F(CRaceServerControlTest, PythonWebsocketsGetsRightsByHeaderOrLoopbackOnly)
{
    if (!peers::HasPythonModule("websockets"))
        GTEST_SKIP() << "python3-websockets is not installed (scripts/packages lists it)";
    const struct
    {
        const char* what;
        std::string origin;
        std::string key;
        bool loopbackRule;
        const char* answer;
    } cases[] = {
        {"no header", "-", "-", false, "rights:"},
        {"the right key", "-", kKey, false, "rights:true"},
        {"a wrong key keeps the socket open", "-", "wrong-pit-lane-key", false, "rights:"},
        {"the right key with Origin", Own(), kKey, false, "rights:true"},
        {"the timing PC's own program", "-", "-", true, "rights:true"},
        {"a local browser page", Own(), "-", true, "rights:"},
    };
    for (const auto& c : cases)
    {
        // Switched while the server runs, and it applies to the connection opened next.
        racecontrol::SetLoopbackRule(c.loopbackRule);
        EXPECT_EQ(PythonWs(c.origin, c.key, "7"), std::string(c.answer) + "\n") << c.what;
        // "rights:" has seven characters, so index 7 is the closing zero for an answer without
        // rights and the "t" of "true" for one with them.
        EXPECT_EQ(WaitCommandCodes(c.answer[7] ? 1 : 0), c.answer[7] ? std::vector<int>{7} : std::vector<int>{})
            << c.what;
    }
}

TEST_F(CRaceServerControlTest, NodeWsGetsRightsByHeaderOrLoopbackOnly)
{
    if (!peers::HasNodeWs())
        GTEST_SKIP() << "node and node-ws are not installed (scripts/packages lists them)";
    // The last case is turned down during the upgrade, so no frame is exchanged and the client
    // prints the status; the loopback rule being on does not help a foreign Origin.
    const struct
    {
        const char* what;
        std::string origin;
        std::string key;
        bool loopbackRule;
        const char* answer;
    } cases[] = {
        {"no header", "-", "-", false, "rights:"},
        {"the right key", "-", kKey, false, "rights:true"},
        {"a wrong key", Own(), "wrong-pit-lane-key", false, "rights:"},
        {"the timing PC's own program", "-", "-", true, "rights:true"},
        {"another site's page", "http://evil.example", "-", true, "refused 403"},
    };
    for (const auto& c : cases)
    {
        racecontrol::SetLoopbackRule(c.loopbackRule);
        EXPECT_EQ(NodeWs(c.origin, c.key, "9"), std::string(c.answer) + "\n") << c.what;
        // The whole answer is compared here, because "refused 403" also has a character at index
        // 7.
        const bool queued = std::string(c.answer) == "rights:true";
        EXPECT_EQ(WaitCommandCodes(queued ? 1 : 0), queued ? std::vector<int>{9} : std::vector<int>{}) << c.what;
    }
}

// Serves the folder on a free port of 127.0.0.1 with Python's http.server; prints the port.
const char kOtherSite[] = R"(
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// A real browser logs in at the race server, then opens pages of a second server whose different
// port makes it another site. The script prints a line per step, and the checks below read that
// transcript.
TEST_F(CRaceServerControlTest, ABrowserLoggedInControlsFromTheServersPagesOnly)
{
    const std::string tests = std::string(LW_RESOURCES_DIR) + "/../tests";
    if (!peers::HasProgram("/usr/bin/chromium") || !peers::HasProgram("/usr/bin/node") ||
        access((tests + "/node_modules/playwright-core/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "chromium, node or playwright-core missing (scripts/setup installs them)";
    const std::string site = peers::TempPath(".py");
    peers::WriteFile(site, kOtherSite);
    peers::CPeerProcess other({"/usr/bin/python3", site, tests + "/feeds/data"});
    ASSERT_GT(other.port, 0);
    const std::string out = peers::Run("/usr/bin/node " + tests + "/feeds/data/control_browser.js " +
                                       std::to_string(port) + " " + std::to_string(other.port) + " " + kKey + " 2>&1");
    unlink(site.c_str());
    // The steps are matched together with their line breaks, so their order counts as well as
    // their text.
    EXPECT_TRUE(Contains(out, "login: ok\nown post: sent rights:true\n")) << out;
    EXPECT_TRUE(Contains(out, "picture answered")) << out;
    EXPECT_TRUE(Contains(out, "form answered")) << out;
    EXPECT_TRUE(Contains(out, "websocket refused")) << out;
    // Following a link from the other site opens the page without rights, and the session still
    // controls from its own page afterwards.
    EXPECT_TRUE(Contains(out, "link: sent rights:\nown post again: sent rights:true\n")) << out;
    // Only the two posts of the server's own page.
    EXPECT_EQ(WaitCommandCodes(2), (std::vector<int>{3, 7}));
    // The wait above stops at two codes; this catches a further one that came after them.
    EXPECT_TRUE(TakeCommandCodes().empty());
}
} // namespace
