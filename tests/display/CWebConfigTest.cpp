// The display's configuration server against real clients (curl, Python) on 127.0.0.1: the
// status answer, where documents come from, refused paths, a held port, who may change the
// display, the sponsor gallery's checks, and the display script functions themselves.
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "display/CTrackboardScript.h"
#include "display/CWebConfig.h"
#include "tests/base/LogCapture.h"
#include "tests/display/MonitorTestKit.h"
#include "tests/script/ScriptRun.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace monitortest;

namespace
{
// Served(true) types this into the window and Bearer() sends it. Tests also search log lines and
// pages for it, so it has to be a text that can't turn up there by chance.
const char kKey[] = "display-key-123456";

// What one curl run gave. A code of 0 means that no HTTP answer came: curl then prints 000 as the
// status, which atoi turns into 0.
struct SAnswer
{
    std::string body;
    int code = 0;
};

// Runs the command on a thread while this (the GUI) thread keeps serving the main window, as
// the program's event loop would.
std::string Pumped(const std::string& command, int* status = nullptr)
{
    // The worker writes out and code, and this thread reads them only after the join, so they need
    // no lock. Only done is looked at while the worker runs, which is why it alone is atomic.
    std::string out;
    int code = -1;
    std::atomic<bool> done{false};
    std::thread worker([&]() {
        out = RunCommand(command, &code);
        done = true;
    });
    // A request that needs the window is answered on this thread. Running the command here
    // directly would leave the client waiting for the window and the window waiting for the
    // client.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The join comes even though done is already true: it makes the worker's writes visible here,
    // and destroying a thread that can still be joined ends the program.
    worker.join();
    if (status)
        *status = code;
    return out;
}

// Python's sha256 of a file, "" when it cannot be read.
std::string Sha256(const std::string& path)
{
    // The path stands between single quotes for the shell, so it must not hold one itself. Two
    // unreadable files give equal (empty) sums, so a test that compares sums has to know that the
    // file was there.
    return RunCommand("/usr/bin/python3 -c 'import hashlib,sys\ntry:\n print(hashlib.sha256(open(sys.argv[1],\"rb\")."
                      "read()).hexdigest())\nexcept OSError:\n pass' '" + path + "'");
}

// Every file and folder below the folder, one a line, sorted.
std::string Tree(const std::string& folder)
{
    // Only names are listed. A file whose content changes leaves the listing the same, so tests
    // that care about content take a Sha256 as well.
    return RunCommand("cd '" + folder + "' && find . | sort");
}

// The fixture of the tests that need a window. Served() has to run before Url(), Get(),
// PostSettings() or Upload(), because it finds out the port they build their addresses from. The
// helpers hand their text to a shell, so their arguments come already quoted.
class CWebConfigTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        racecontrol::ResetPeers();
        // Set through a free function and not through the window, so it holds until it is changed
        // again. TearDown puts 1000 ms back for whatever runs next in this process.
        racecontrol::SetFailureDelayMs(0);
        // The queue is global, and events left by an earlier test would be popped by tests that
        // expect none or exactly one. Pop returns false once it is empty, which ends the loop.
        CEvent drained;
        while (g_decoderEvents.Pop(drained))
        {
        }
    }
    void TearDown() override
    {
        CMonitorTest::TearDown();
        racecontrol::SetFailureDelayMs(1000);
        racecontrol::ResetPeers();
    }

    // The main window with its server up, the key saved when asked for.
    CMonitor& Served(bool withKey)
    {
        CMonitor& window = Window();
        // The text has to be in the field before saveSettings() below, or the key isn't part of
        // what is saved. The save happens without a key too, so settings/monitor.bin gets written
        // in both cases.
        if (withKey)
            window.ui->remoteControlKey->setText(QString::fromLatin1(kKey));
        window.saveSettings();
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method must return
        // a reference. After a failure the port is 0 and the requests that follow fail with code
        // 0.
        EXPECT_TRUE(webConfig && webConfig->IsRunning());
        port = webConfig ? webConfig->GetPort() : 0;
        EXPECT_GT(port, 0);
        return window;
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // curl with the arguments; the body and the status code.
    SAnswer Curl(const std::string& arguments)
    {
        // The -w option makes curl add a line break and the status code after the body. The
        // backslash is doubled because curl itself, not the compiler, turns \n into the line
        // break.
        const std::string out = Pumped("curl -s --max-time 30 -w '\\n%{http_code}' " + arguments + " 2>&1");
        SAnswer answer;
        // The last line break is the one -w added, whatever breaks the body holds. "own page\n200"
        // is cut at 8, which gives the body "own page" and the code 200.
        const size_t cut = out.rfind('\n');
        answer.body = cut == std::string::npos ? std::string() : out.substr(0, cut);
        answer.code = atoi(out.c_str() + (cut == std::string::npos ? 0 : cut + 1));
        return answer;
    }
    SAnswer Get(const std::string& path, const std::string& extra = std::string())
    {
        // Curl sends a GET unless the extra arguments say otherwise, for example with form data or
        // -X POST.
        return Curl(extra + " '" + Url(path) + "'");
    }
    SAnswer PostSettings(const std::string& extra)
    {
        // The form data makes this a POST, unless extra holds -G. No field for the automatic
        // checkered flag is sent, and the key test counts on that to see the flag switched off.
        return Curl(extra + " --data-urlencode action=settings --data-urlencode address=127.0.0.9 "
                            "--data-urlencode 'text=Welcome racers' --data-urlencode panel=14 '" +
                    Url("/config.script") + "'");
    }
    // The single quotes are part of the result: the header holds spaces and has to reach curl as
    // one argument.
    std::string Bearer() const { return std::string("-H 'Authorization: Bearer ") + kKey + "'"; }

    // A picture written by Qt's own encoders in Python, for the gallery.
    std::string Picture(const std::string& name, const char* format)
    {
        const std::string path = root + "/" + name;
        int status = -1;
        // QImage.save reports a failure by returning False, not by raising, so the Python code
        // turns it into exit status 1 for the check below.
        const std::string out = RunCommand(
            std::string("/usr/bin/python3 -c 'import sys\nfrom PyQt5.QtGui import QImage, QColor\n"
                        "image = QImage(8, 8, QImage.Format_RGB32)\nimage.fill(QColor(200, 30, 30))\n"
                        "sys.exit(0 if image.save(sys.argv[1], sys.argv[2]) else 1)' '") +
                path + "' " + format + " 2>&1",
            &status);
        EXPECT_EQ(0, status) << out;
        return path;
    }
    SAnswer Upload(const std::string& file, const std::string& sentName, bool withKey = true)
    {
        // The name sent is independent of the file read, so a good picture can be offered under a
        // bad name and a bad file under a good one.
        return Curl((withKey ? Bearer() : std::string()) + " -F 'picture=@" + file + ";filename=" + sentName + "' '" +
                    Url("/config.script") + "'");
    }

    // 0 until Served() fills it in. A test that opens the window without Served() has to set it
    // itself before it uses Url().
    int port = 0;
};

// A port of the loopback that nothing listens on now.
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address carries port 0, so the system picks an unused port, and getsockname then tells
    // which one. The socket never listens and is closed before the return, so the number is chosen
    // but not held for the caller.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    // The port is stored in network byte order. Port 8081 is 0x1F91, which a little-endian machine
    // would read as 0x911F, that is 37151, without ntohs.
    return ntohs(address.sin_port);
}

} // namespace

// ---- Status and documents ----

TEST_F(CWebConfigTest, StatusQueryAnswersOnlyTheClientStateAsItChanges)
{
    CMonitor& window = Served(false);
    EXPECT_EQ("Not connected", Get("/?cmd=status").body);
    window.ui->address->setText(QStringLiteral("127.0.0.1"));
    window.on_openClient_toggled(true);
    // The open client has no connection yet, so the answer names the address it is trying.
    EXPECT_EQ("Trying to connect 127.0.0.1", Get("/?cmd=status").body);
    // The fake client takes its state from this static flag. Nothing in the window is touched, so
    // the new answer shows that the status is worked out for each request.
    CFakeClient::Connected() = true;
    EXPECT_EQ("Connected to 127.0.0.1", Get("/index.script?cmd=status").body);
    // The flag above is still true here, so "Not connected" can only come from the client being
    // closed.
    window.on_closeClient_toggled(true);
    EXPECT_EQ("Not connected", Get("/?cmd=status").body);
}

TEST_F(CWebConfigTest, StatusFollowsARealClientAsARaceServerComesUp)
{
    // The display's own WebSocket client, sent to the free port where the race server will be.
    const int racePort = FreePort();
    // The url arrives const, so a copy gets the new port. racePort is captured by value because
    // the window calls this function later, when it opens its client. It is set before Served()
    // creates the window.
    CMonitor::setClientFactory([racePort](const CUrl& url, const SMonitorHost& host, const CString& key) {
        CUrl moved(url);
        moved.port = racePort;
        return new CWSMonitorClient(moved, host, key);
    });
    CMonitor& window = Served(false);
    EXPECT_EQ("Not connected", Get("/?cmd=status").body);
    window.ui->address->setText(QStringLiteral("127.0.0.1"));
    window.ui->openClient->setChecked(true);
    // Nothing listens on racePort yet, so the client stays in this state until the race server
    // below comes up.
    EXPECT_EQ("Trying to connect 127.0.0.1", Get("/?cmd=status").body);

    // Declared before the server, which is given its address, so that it is destroyed after the
    // server also when an ASSERT leaves the test early.
    CRaceState timingRace;
    std::unique_ptr<CRaceServer> race(
        new CRaceServer(&timingRace, CString(":"), CString(), CString(), CString(), racePort));
    ASSERT_TRUE(race->IsRunning());
    std::string status;
    // The client needs time to try again, so the status is asked for up to 30 s. Each Get() also
    // runs the window's events, without which the client on this thread could make no progress.
    for (const long long until = MonotonicMs() + 30000; MonotonicMs() < until && status != "Connected to 127.0.0.1";)
        status = Get("/?cmd=status").body;
    EXPECT_EQ("Connected to 127.0.0.1", status);
    // The window's client goes before the server it talks to.
    window.ui->closeClient->setChecked(true);
    EXPECT_EQ("Not connected", Get("/?cmd=status").body);
    race.reset();
}

TEST_F(CWebConfigTest, StartPageShowsTheMenuAndItsOwnDocumentsComeFirst)
{
    Served(false);
    const SAnswer start = Get("/");
    EXPECT_EQ(200, start.code);
    // The page writes the status with &nbsp; between the words, while the bare cmd=status answer
    // has a plain space. A search for "Not connected" would not find it here.
    for (const char* part : {"/config.script", "/web/racecontrol.script", "/web/monitor.script", "id=\"status\"",
                             "/index.js", "/include/monitor.css", "Not&nbsp;connected"})
        EXPECT_NE(std::string::npos, start.body.find(part)) << part << "\n" << start.body;
    EXPECT_NE(std::string::npos, Get("/index.js").body.find("Monitor not running?"));
    EXPECT_NE(std::string::npos, Get("/include/monitor.css").body.find(".footer"));
    // The shared race pages and pictures are there too.
    EXPECT_NE(std::string::npos, Get("/web/login.script").body.find("Race control login"));
    EXPECT_EQ(200, Get("/pictures/thumb-up.png").code);
}

TEST_F(CWebConfigTest, UserDocumentIsServedButNotInPlaceOfAResource)
{
    Served(false);
    RunCommand("mkdir -p '" + UserFile("documentRoot/web") + "'");
    // The file holds 'own page' with its single quotes, which is a script that prints the text.
    // The body below comes without quotes, so the file was run and not just sent.
    RunCommand("printf \"'own page'\" > '" + UserFile("documentRoot/web/new.script") + "'");
    RunCommand("printf \"'replaced'\" > '" + UserFile("documentRoot/web/login.script") + "'");
    EXPECT_EQ("own page", Get("/web/new.script").body);
    // The user's file of the same name exists by now, so this shows which of the two places is
    // looked in first.
    const SAnswer login = Get("/web/login.script");
    EXPECT_EQ(std::string::npos, login.body.find("replaced"));
    EXPECT_NE(std::string::npos, login.body.find("Race control login"));
}

TEST_F(CWebConfigTest, ClimbingPathsGet404AndCreateNoFolder)
{
    Served(false);
    // What the window itself wrote, before any visitor came.
    Get("/?cmd=status");
    // Taken after one harmless request, so that a file or folder the server makes for any request
    // at all isn't blamed on the paths below.
    const std::string before = Tree(home);
    // %20 is a space, %2e a dot and %5c a backslash. "/%20../" thus decodes to a folder named
    // space-dot-dot, which becomes ".." if the name is trimmed after the check. The last path
    // doesn't climb; it just names nothing.
    for (const char* path : {"/%20../%20../etc/passwd", "/web/%20..%20/%20..%20/etc/passwd", "/x/%20../y/new.script",
                             "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/web/..%5c..%5cetc/passwd",
                             "/nothing/here.script"})
    {
        // Without --path-as-is curl itself removes "/../" before sending, and the server would
        // never see the plain climbing path.
        const SAnswer answer = Get(path, "--path-as-is");
        EXPECT_EQ(404, answer.code) << path;
        // /etc/passwd has a line that begins with "root:", so this text would show that its
        // content got out.
        EXPECT_EQ(std::string::npos, answer.body.find("root:")) << path;
    }
    EXPECT_EQ(before, Tree(home));
}

TEST_F(CWebConfigTest, OversizedBodyIsRefusedBeforeItIsRead)
{
    // The key is saved and sent, so the refusal can't be about rights. The request announces
    // 300000000 bytes but sends 33. A server that waited for the rest would run into the socket's
    // 10 s time-out, and no status line would be printed.
    CMonitor& window = Served(true);
    // Announced far past the limit: the answer comes without the body being sent.
    const std::string out = Pumped(
        "/usr/bin/python3 -c 'import socket,sys\n"
        "s = socket.create_connection((\"127.0.0.1\", int(sys.argv[1])), 10)\n"
        "s.sendall(b\"POST /config.script HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nAuthorization: Bearer " +
        std::string(kKey) +
        "\\r\\nContent-Type: application/x-www-form-urlencoded\\r\\nContent-Length: 300000000\\r\\n\\r\\n"
        "action=settings&address=127.0.0.9\")\n"
        "print(s.recv(4096).split(b\"\\r\\n\")[0].decode())' " +
        std::to_string(port) + " 2>&1");
    // The spaces on both sides tie the match to the status line's code, as in "HTTP/1.1 413 ...",
    // and not to digits inside another number.
    EXPECT_NE(std::string::npos, out.find(" 413 ")) << out;
    EXPECT_NE("127.0.0.9", window.ui->address->text().toStdString());
}

TEST_F(CWebConfigTest, HeldPortLogsBothErrorLinesAndTheWindowGoesOn)
{
    // Has to exist before the window does, because the lines looked for are logged while the
    // server starts.
    CLogCapture capture;
    const int held = FreePort();
    // The child goes straight to nc. If execl fails, _exit ends it at once without running the
    // test program's exit handlers or flushing its buffers a second time.
    const pid_t holder = fork();
    if (holder == 0)
    {
        execl("/usr/bin/nc", "nc", "-l", "-p", std::to_string(held).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(holder, 0);
    // nc listens once the port refuses a second listener.
    const long long until = MonotonicMs() + 20000;
    // tail drops the heading that ss prints, so the output stays empty until a listener is there.
    // Without this wait the window could get the port first and the test would prove nothing.
    while (MonotonicMs() < until && RunCommand("ss -ltn 'sport = :" + std::to_string(held) + "' | tail -n +2").empty())
        usleep(20000);
    // The port has to be set before Window(), which starts the server.
    CWebConfig::SetListenPort(held);
    CMonitor& window = Window();
    // Once Window() has returned, its try at the port is over. Ending nc before the checks means
    // that none of them can leave it running, and waitpid clears up the ended child.
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
    // Passes both when there is no server object and when there is one that isn't running.
    EXPECT_EQ(nullptr, webConfig ? (webConfig->IsRunning() ? webConfig : nullptr) : nullptr);
    // The log texts are compared letter for letter, spelling included, so a change to the
    // program's wording has to be made here too.
    EXPECT_TRUE(CLogCapture::Contains("Faild to start listener?"));
    EXPECT_TRUE(CLogCapture::Contains("Socket server failed to start!"));
    EXPECT_FALSE(CLogCapture::Contains("CWebConfig server is up and running!"));
    // The window works without its web interface.
    window.setDisplayText(CString("still here"));
    EXPECT_EQ("still here", window.ui->fixedText->text().toStdString());
}

TEST_F(CWebConfigTest, ConnectionLinesCountTheNewConnection)
{
    CLogCapture capture;
    Served(false);
    Get("/?cmd=status");
    EXPECT_TRUE(CLogCapture::Contains("CWebConfig server is up and running!"));
    // The count includes the connection just accepted. It is 1 because Served() makes no request
    // of its own and this Get() is the first.
    EXPECT_TRUE(CLogCapture::Contains("New connection from 127.0.0.1, Open connections = 1"));
}

TEST_F(CWebConfigTest, SixtyFourSilentConnectionsThatComeBackDoNotKeepTheStatusPageAway)
{
    Served(false);
    // 64 connections from this address that send nothing, each opened again as soon as the
    // server closes it; beside them a GET of the status page once a second.
    const std::string script = R"(
import socket, sys, time
port = int(sys.argv[1])
def silent():
    s = socket.create_connection(('127.0.0.1', port))
    s.setblocking(False)
    return s
crowd = [silent() for _ in range(64)]
start = time.time()
time.sleep(0.5)
while time.time() - start < 40:
    for i, s in enumerate(crowd):
        try:
            if s.recv(4096) == b'':
                raise OSError()
        except BlockingIOError:
            continue
        except OSError:
            pass
        s.close()
        crowd[i] = silent()
    try:
        get = socket.create_connection(('127.0.0.1', port), timeout=5)
        get.sendall(b'GET /?cmd=status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
        got = b''
        while True:
            piece = get.recv(4096)
            if not piece:
                break
            got += piece
        get.close()
        if got.startswith(b'HTTP/1.1 200'):
            print('served', round(time.time() - start), got.split(b'\r\n\r\n', 1)[1].decode())
            sys.exit(0)
    except OSError:
        pass
    time.sleep(1)
print('never served')
)";
    // The script goes into a file because it is full of single quotes, which would end a quoted -c
    // argument in the shell.
    const std::string path = root + "/silent_crowd.py";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(nullptr, file);
        std::fputs(script.c_str(), file);
        std::fclose(file);
    }
    const std::string out = Pumped("/usr/bin/python3 '" + path + "' " + std::to_string(port) + " 2>&1");
    // rfind with position 0 is a starts-with check, so "never served" doesn't pass. "served " has
    // 7 characters, which is why atoi further down starts at 7: "served 3 Not connected" gives 3.
    ASSERT_EQ(0u, out.rfind("served ", 0)) << out;
    EXPECT_NE(std::string::npos, out.find("Not connected")) << out;
    // Well before the connections' own idle time-out of 20 s would have freed a place.
    EXPECT_LT(atoi(out.c_str() + 7), 15) << out;
}

// ---- Who may change the display ----

TEST_F(CWebConfigTest, PostWithoutTheKeyChangesNothingAndTheBearerKeySaves)
{
    CLogCapture capture;
    CMonitor& window = Served(true);
    const std::string file = UserFile("settings/monitor.bin");
    // The sum is taken after Served() has saved, so any later difference comes from a request.
    const std::string sum = Sha256(file);
    ASSERT_FALSE(sum.empty());

    const SAnswer refused = PostSettings("");
    EXPECT_EQ(std::string::npos, refused.body.find("New settings saved!"));
    EXPECT_NE(std::string::npos, refused.body.find("Remote control refused"));
    EXPECT_EQ(std::string::npos, refused.body.find("<form method=\"post\" action=\"/config.script\" class=\"settings\"")) << "no form without rights";
    EXPECT_NE(std::string::npos, refused.body.find("/web/login.script"));
    EXPECT_EQ(sum, Sha256(file));
    // A wrong key, and the right one on a GET, change nothing either.
    PostSettings("-H 'Authorization: Bearer wrong-key-wrong-key'");
    // -G moves the form data into the query of a GET. The key is right here, so the method alone
    // is what keeps the settings as they are.
    Curl(Bearer() + " -G --data-urlencode action=settings --data-urlencode address=127.0.0.9 "
                    "--data-urlencode panel=14 '" + Url("/config.script") + "'");
    EXPECT_EQ(sum, Sha256(file));
    EXPECT_NE("127.0.0.9", window.ui->address->text().toStdString());

    const SAnswer saved = PostSettings(Bearer());
    EXPECT_NE(std::string::npos, saved.body.find("New settings saved!")) << saved.body;
    EXPECT_NE(sum, Sha256(file));
    // Dump gives each setting as an array, with the value at index 1.
    const QJsonObject dump = Dump(file);
    EXPECT_EQ("127.0.0.9", dump.value("address").toArray().at(1).toString().toStdString());
    EXPECT_EQ("Welcome racers", dump.value("fixedText").toArray().at(1).toString().toStdString());
    EXPECT_EQ(14, dump.value("panel3").toArray().at(1).toInt());
    // The box was not sent: the automatic checkered flag is off, and a restart was asked for.
    EXPECT_TRUE(window.ui->disableAutoCheckered->isChecked());
    // Which of the two holds depends on timing: Pumped() runs the window's events, so the window
    // may already have acted on the request and made a new client.
    EXPECT_TRUE(window.restartRequested || CFakeClient::Made() > 0);

    // The key has to stay out of the log for refused and accepted requests alike, and out of the
    // page sent back.
    for (const std::string& line : CLogCapture::Lines())
        EXPECT_EQ(std::string::npos, line.find(kKey)) << line;
    EXPECT_EQ(std::string::npos, saved.body.find(kKey));
}

TEST_F(CWebConfigTest, WithoutAKeyNobodyMayChange)
{
    CMonitor& window = Served(false);
    // Bearer() sends the usual key, but none was saved. An unset key has to mean that nobody has
    // rights, not that any key will do.
    const SAnswer answer = PostSettings(Bearer());
    EXPECT_EQ(std::string::npos, answer.body.find("New settings saved!"));
    EXPECT_NE("127.0.0.9", window.ui->address->text().toStdString());
}

TEST_F(CWebConfigTest, LoginSessionOfASameOriginPostMayChange)
{
    CLogCapture capture;
    CMonitor& window = Served(true);
    // curl writes the cookies to this file with -c and reads them with -b, so the later calls
    // carry on the session of the login.
    const std::string jar = root + "/cookies";
    // With the port, as a browser sends it: the same host on another port is another origin.
    const std::string origin = "-H 'Origin: http://127.0.0.1:" + std::to_string(port) + "'";
    const SAnswer login = Curl("-c '" + jar + "' -b '" + jar + "' " + origin + " --data-urlencode key=" + kKey + " '" +
                               Url("/web/login.script") + "'");
    ASSERT_NE(std::string::npos, login.body.find("Logged in for race control.")) << login.body;
    // The session's form is shown; a post from elsewhere, or a plain GET, still has no rights.
    const std::string form = "<form method=\"post\" action=\"/config.script\" class=\"settings\"";
    EXPECT_EQ(std::string::npos, Curl("-b '" + jar + "' '" + Url("/config.script") + "'").body.find(form));
    // A POST without any fields has the rights but asks for no action, so it shows the form and
    // changes nothing.
    EXPECT_NE(std::string::npos, Curl("-b '" + jar + "' " + origin + " -X POST '" + Url("/config.script") + "'").body.find(form));
    // The cookie is the valid one; only the origin differs. This is the case of another site
    // making a logged-in browser post to the display.
    PostSettings("-b '" + jar + "' -H 'Origin: http://elsewhere.example'");
    EXPECT_NE("127.0.0.9", window.ui->address->text().toStdString());
    const SAnswer saved = PostSettings("-b '" + jar + "' " + origin);
    EXPECT_NE(std::string::npos, saved.body.find("New settings saved!")) << saved.body;
    EXPECT_EQ("127.0.0.9", window.ui->address->text().toStdString());
    for (const std::string& line : CLogCapture::Lines())
        EXPECT_EQ(std::string::npos, line.find(kKey)) << line;
}

TEST_F(CWebConfigTest, EventPageWithoutRightsQueuesNothing)
{
    CLogCapture capture;
    CMonitor& window = Served(true);
    // While the client is closed the window empties the event queue every 200 ms.
    window.ui->openClient->setChecked(true);
    // Were the client still closed, the window's timer could empty the queue during a request, and
    // an event that was wrongly queued would go unseen.
    ASSERT_FALSE(window.ui->closeClient->isChecked());
    RunCommand("mkdir -p '" + UserFile("documentRoot/web") + "'");
    RunCommand("printf \"event(11, '23') setDisplayText('x') 'done'\" > '" + UserFile("documentRoot/web/ev.script") + "'");
    // The script runs to its end and prints "done" even though event() and setDisplayText() are
    // refused, so the answer text doesn't tell whether anything was changed. The queue, the log
    // and the window do.
    EXPECT_EQ("done", Get("/web/ev.script").body);
    CEvent event;
    EXPECT_FALSE(g_decoderEvents.Pop(event));
    EXPECT_TRUE(CLogCapture::Contains("Remote control refused: event from 127.0.0.1"));
    EXPECT_NE("x", window.ui->fixedText->text().toStdString());
    // The same page with the key, and as a POST, since a key on a GET gives no rights. This shows
    // that the refusal above was about rights and not about the script.
    EXPECT_EQ("done", Curl("-X POST " + Bearer() + " '" + Url("/web/ev.script") + "'").body);
    ASSERT_TRUE(g_decoderEvents.Pop(event));
    EXPECT_EQ(CEvent::Passing, event.type);
    EXPECT_EQ("23", Bytes(event.competitorNumber.toByteArray(0)));
}

TEST_F(CWebConfigTest, LoopbackWebSocketWithoutAKeyHasNoRights)
{
    Served(true);
    RunCommand("mkdir -p '" + UserFile("documentRoot/web") + "'");
    RunCommand("printf \"if (hasControl()) { 'yes' } else { 'no' }\" > '" + UserFile("documentRoot/web/ws.script") + "'");
    // The frame sent is 0x81 (a final text frame) and 0x82 (masked, 2 bytes), then the mask 1 2 3
    // 4 and "hi" with its bytes XORed with 1 and 2. The answer's length is the low 7 bits of its
    // second byte. That is enough for answers under 126 bytes; "no" has 2, read from offset 2 to
    // 4.
    const std::string out = Pumped(
        "/usr/bin/python3 -c 'import socket,base64,os,sys\n"
        "s = socket.create_connection((\"127.0.0.1\", int(sys.argv[1])), 10)\n"
        "key = base64.b64encode(os.urandom(16)).decode()\n"
        "s.sendall((\"GET /web/ws.script HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n\"\n"
        "  \"Sec-WebSocket-Key: \" + key + \"\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n\").encode())\n"
        "data = b\"\"\n"
        "while b\"\\r\\n\\r\\n\" not in data:\n data += s.recv(4096)\n"
        "head, rest = data.split(b\"\\r\\n\\r\\n\", 1)\n"
        "print(head.split(b\"\\r\\n\")[0].decode())\n"
        "s.sendall(bytes([0x81, 0x82, 1, 2, 3, 4]) + bytes(a ^ b for a, b in zip(b\"hi\", [1, 2])))\n"
        "while len(rest) < 2:\n rest += s.recv(4096)\n"
        "n = rest[1] & 127\n"
        "while len(rest) < 2 + n:\n rest += s.recv(4096)\n"
        "print(rest[2:2 + n].decode())' " + std::to_string(port) + " 2>&1");
    EXPECT_NE(std::string::npos, out.find("101")) << out;
    EXPECT_NE(std::string::npos, out.find("no")) << out;
    EXPECT_EQ(std::string::npos, out.find("yes")) << out;
}

TEST_F(CWebConfigTest, BrowserLoggedInChangesTheDisplayFromItsOwnPagesOnly)
{
    const std::string tests = std::string(LW_SOURCE_DIR) + "/tests";
    if (access("/usr/bin/chromium", X_OK) != 0 || access("/usr/bin/node", X_OK) != 0 ||
        access((tests + "/node_modules/playwright-core/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "chromium, node or playwright-core missing (scripts/setup installs them)";
    CMonitor& window = Served(true);
    // While the client is closed the window empties the event queue every 200 ms.
    window.ui->openClient->setChecked(true);
    RunCommand("mkdir -p '" + UserFile("documentRoot/web") + "'");
    RunCommand("printf \"event(11, '23') 'done'\" > '" + UserFile("documentRoot/web/ev.script") + "'");

    // The other site: Python's http.server on the test pages.
    const int otherPort = FreePort();
    const pid_t other = fork();
    if (other == 0)
    {
        // The site's log lines would mix with the test's own output, so both output streams go to
        // /dev/null before the exec.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl("/usr/bin/python3", "python3", "-m", "http.server", std::to_string(otherPort).c_str(), "--bind",
              "127.0.0.1", "--directory", (tests + "/display/data").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    const std::string probe = "curl -s -o /dev/null --max-time 2 http://127.0.0.1:" + std::to_string(otherPort) + "/";
    // curl exits with 0 as soon as the site answers. The pause is the loop's step, so it comes
    // only after a failed try. RunCommand is enough here, as the window takes no part.
    for (const long long until = MonotonicMs() + 20000; MonotonicMs() < until; usleep(50000))
    {
        int status = -1;
        RunCommand(probe, &status);
        if (status == 0)
            break;
    }
    // Through Pumped(), since the browser talks to the display and the window has to keep
    // answering.
    const std::string out = Pumped("/usr/bin/node " + tests + "/display/data/display_browser.js " +
                                   std::to_string(port) + " " + std::to_string(otherPort) + " " + kKey + " 2>&1");
    kill(other, SIGTERM);
    waitpid(other, nullptr, 0);

    // The texts are what display_browser.js prints. The "answered" lines matter for the checks at
    // the end: the other site's requests did reach an answer, so an empty queue means they were
    // refused and not that they were never made.
    EXPECT_NE(std::string::npos, out.find("login: ok\n")) << out;
    EXPECT_NE(std::string::npos, out.find("form answered")) << out;
    EXPECT_NE(std::string::npos, out.find("frame answered")) << out;
    EXPECT_NE(std::string::npos, out.find("picture answered")) << out;
    EXPECT_NE(std::string::npos, out.find("link form: not shown\n")) << out;
    // Both lines in one search, so the post has to follow directly after the form was shown.
    EXPECT_NE(std::string::npos, out.find("own form: shown\nown post: saved\n")) << out;
    EXPECT_NE(std::string::npos, out.find("status: Trying to connect 127.0.0.7 thumb.png")) << out;
    // Only the display's own page changed it; the other site queued no event.
    EXPECT_EQ("127.0.0.7", window.ui->address->text().toStdString());
    EXPECT_EQ("From the browser", window.ui->fixedText->text().toStdString());
    EXPECT_EQ(14, window.ui->panel3->currentIndex());
    EXPECT_FALSE(window.ui->disableAutoCheckered->isChecked());
    CEvent event;
    EXPECT_FALSE(g_decoderEvents.Pop(event));
}

// ---- The sponsor gallery ----

TEST_F(CWebConfigTest, GalleryKeepsPicturesAndRefusesAnythingElse)
{
    Served(true);
    const std::string png = Picture("a.png", "PNG");
    const std::string jpeg = Picture("b.jpg", "JPEG");
    EXPECT_NE(std::string::npos, Upload(png, "red.png").body.find("Picture saved."));
    EXPECT_NE(std::string::npos, Upload(jpeg, "Red.JPEG").body.find("Picture saved."));
    // Equal sums show that the picture was stored byte for byte. The stored name keeps the
    // spelling it was sent with, so "Red.JPEG" and "red.png" stay apart.
    EXPECT_EQ(Sha256(png), Sha256(UserFile("sponsors/red.png")));
    EXPECT_EQ(Sha256(jpeg), Sha256(UserFile("sponsors/Red.JPEG")));

    const std::string html = root + "/page.html";
    RunCommand("printf '<html><script>alert(1)</script></html>' > '" + html + "'");
    // Taken after the two good uploads and the page file, so any name that comes or goes from here
    // on is due to a request that should have been refused.
    const std::string before = Tree(home);
    // Each entry breaks one rule: climbing, a folder, a backslash, nothing before the extension,
    // another extension, content that isn't a picture, and length. The last name has 101 + 4 = 105
    // characters.
    const struct
    {
        std::string file, name;
    } refused[] = {{png, "../x.png"}, {png, "a/b.png"}, {png, "..\\\\x.png"}, {png, ".png"},
                   {png, "x.script"},  {html, "x.png"},  {png, std::string(101, 'n') + ".png"}};
    for (const auto& upload : refused)
    {
        const SAnswer answer = Upload(upload.file, upload.name);
        EXPECT_NE(std::string::npos, answer.body.find("Picture refused")) << upload.name << "\n" << answer.body;
    }
    // Without the key nothing is written either.
    EXPECT_NE(std::string::npos, Upload(png, "green.png", false).body.find("Remote control refused"));
    EXPECT_EQ(before, Tree(home));

    const SAnswer list = Get("/config.script", Bearer());
    EXPECT_NE(std::string::npos, list.body.find("red.png"));
    EXPECT_NE(std::string::npos, list.body.find("Red.JPEG"));
    // Only a listed picture is deleted.
    const SAnswer unlisted = Curl(Bearer() + " --data-urlencode action=delete --data-urlencode remove=../settings/monitor.bin '" +
                                  Url("/config.script") + "'");
    // The name climbs to a file that does exist, so the refusal comes from it not being in the
    // gallery's list.
    EXPECT_NE(std::string::npos, unlisted.body.find("Delete refused"));
    EXPECT_EQ(before, Tree(home));
    const SAnswer noKey = Curl("--data-urlencode action=delete --data-urlencode remove=red.png '" + Url("/config.script") + "'");
    EXPECT_NE(std::string::npos, noKey.body.find("Remote control refused"));
    // Sha256 gives a sum only for a readable file, so this says the picture is still there; the
    // last check uses the empty answer to say it is gone.
    EXPECT_FALSE(Sha256(UserFile("sponsors/red.png")).empty());
    const SAnswer removed = Curl(Bearer() + " --data-urlencode action=delete --data-urlencode remove=red.png '" +
                                 Url("/config.script") + "'");
    EXPECT_NE(std::string::npos, removed.body.find("Picture deleted."));
    EXPECT_TRUE(Sha256(UserFile("sponsors/red.png")).empty());
}

TEST(CWebConfigPictureTest, NamesAndContentFollowTheGalleryRules)
{
    // Upper and lower case in the extension don't matter, the last extension counts
    // ("x.png.script" fails), and a name may not begin with a dot.
    const struct
    {
        const char* name;
        bool ok;
    } names[] = {{"a.png", true},   {"A.PNG", true},   {"b.jpg", true},   {"c.JpEg", true},  {"../x.png", false},
                 {"a/b.png", false}, {"a\\b.png", false}, {".png", false},  {".x.png", false}, {"x.script", false},
                 {"x.png.script", false}, {"x.gif", false}, {"", false}};
    for (const auto& c : names)
        EXPECT_EQ(c.ok, CWebConfigConnection::IsPictureName(CString(c.name))) << c.name;
    // The limit is 100 characters with the extension: 96 + 4 = 100 passes and 97 + 4 = 101
    // doesn't.
    EXPECT_TRUE(CWebConfigConnection::IsPictureName(CString((std::string(96, 'a') + ".png").c_str())));
    EXPECT_FALSE(CWebConfigConnection::IsPictureName(CString((std::string(97, 'a') + ".png").c_str())));
    // The PNG signature takes 8 bytes, and four dots make it 12. The lengths are given by hand
    // because these are bytes and not text.
    EXPECT_TRUE(CWebConfigConnection::IsPictureContent(CByteArray("\x89PNG\r\n\x1a\n....", 12)));
    EXPECT_TRUE(CWebConfigConnection::IsPictureContent(CByteArray("\xff\xd8\xff\xe0", 4)));
    EXPECT_FALSE(CWebConfigConnection::IsPictureContent(CByteArray("<html>", 6)));
    // The first 4 of the 8 signature bytes aren't enough.
    EXPECT_FALSE(CWebConfigConnection::IsPictureContent(CByteArray("\x89PNG", 4)));
}

// ---- The script functions ----

namespace
{
// The functions' usage texts, through their help form.
class CUsageProbe : public CTrackboardScript
{
public:
    // Null pointers will do because only the help form is called, which writes a text and needs no
    // race or window.
    CUsageProbe() : CTrackboardScript(nullptr, nullptr, nullptr, nullptr) {}
    std::vector<std::string> Usages()
    {
        typedef void (CUsageProbe::*F)(SFunction&, CStream&, bool&);
        // The order is that of the expected list in UsageTextsAreExact, so a function added here
        // needs its text at the same place there.
        const F functions[] = {&CUsageProbe::function_event,          &CUsageProbe::function_getServerAddress,
                               &CUsageProbe::function_setServerAddress, &CUsageProbe::function_getClientAddress,
                               &CUsageProbe::function_getDisplayText,  &CUsageProbe::function_setDisplayText,
                               &CUsageProbe::function_getSelectedPanel, &CUsageProbe::function_selectPanel,
                               &CUsageProbe::function_restartClient,   &CUsageProbe::function_getClientStatus,
                               &CUsageProbe::function_getAutoCheckered, &CUsageProbe::function_setAutoCheckered,
                               &CUsageProbe::function_getHomePath};
        std::vector<std::string> texts;
        for (F f : functions)
        {
            // A default-made SFunction is what asks for the usage text. The function must leave
            // handled false, as it did no work.
            SFunction help;
            CStream out;
            bool handled = false;
            (this->*f)(help, out, handled);
            EXPECT_FALSE(handled);
            texts.push_back(Bytes(out.toByteArray()));
        }
        return texts;
    }
};

std::string RunDisplayScript(CMonitor& window, const std::string& text)
{
    // Declared before the script, which is given its address, so that it outlives the script. Each
    // call makes a new script object, so what one call sets and the next reads has to have been
    // kept by the window.
    CString empty;
    CTrackboardScript script(nullptr, &window.raceState, &empty, &empty);
    const SScriptRun run = RunText(script, text);
    EXPECT_TRUE(run.ok) << text;
    return run.out;
}
} // namespace

TEST_F(CWebConfigTest, UsageTextsAreExact)
{
    const std::vector<std::string> expected = {
        "event(eventType,FP_or_compNo); Push new event into event queue.\n",
        "getServerAddress(); Get server address.\n",
        "setServerAddress(<addr>); Get server address. If port is present, mark as RMonitor stream reader\n",
        "getClientAddress(); Get client address.\n",
        "getDisplayText(); Get autopanel scroll text\n",
        "setDisplayText(<text>); Set autopanel scroll text\n",
        "getSelectedPanel(); Return selected panel index\n",
        "selectPanel(<number>); Select panel to display\n",
        "restartClient(); Reconnect and restart client\n",
        "getClientStatus(); Return status of monitor client\n",
        "getAutoCheckered(); Return status of automatically displayed checkered flag\n",
        "setAutoCheckered(); Set status of automatically displayed checkered flag\n",
        "getHomePath(path); Return full path under home path\n",
    };
    EXPECT_EQ(expected, CUsageProbe().Usages());
}

TEST_F(CWebConfigTest, ScriptFunctionsReadAndChangeTheMainWindow)
{
    CMonitor& window = Window();
    // The port in the address is what marks it as an RMonitor stream; the call without one below
    // clears the mark again.
    RunDisplayScript(window, "setServerAddress('10.0.0.5:50000')");
    EXPECT_TRUE(window.ui->RMonitorStream->isChecked());
    EXPECT_EQ("10.0.0.5:50000", window.ui->address->text().toStdString());
    RunDisplayScript(window, "setServerAddress('10.0.0.6')");
    EXPECT_FALSE(window.ui->RMonitorStream->isChecked());
    EXPECT_EQ("10.0.0.6", RunDisplayScript(window, "getServerAddress()"));

    RunDisplayScript(window, "setDisplayText('Hello track')");
    EXPECT_EQ("Hello track", RunDisplayScript(window, "getDisplayText()"));

    RunDisplayScript(window, "setAutoCheckered(true)");
    EXPECT_EQ("true", RunDisplayScript(window, "getAutoCheckered()"));
    // Without an argument the flag is set to false, which getAutoCheckered() gives as an empty
    // text and not as "false". The window's box means the opposite, so it is checked when the flag
    // is off.
    RunDisplayScript(window, "setAutoCheckered()");
    EXPECT_EQ("", RunDisplayScript(window, "getAutoCheckered()"));
    EXPECT_TRUE(window.ui->disableAutoCheckered->isChecked());

    // The sign is dropped: -14 selects panel 14.
    RunDisplayScript(window, "selectPanel(-14)");
    EXPECT_EQ(14, window.ui->panel3->currentIndex());
    EXPECT_EQ("14", RunDisplayScript(window, "getSelectedPanel()"));

    EXPECT_FALSE(window.restartRequested);
    RunDisplayScript(window, "restartClient()");
    EXPECT_TRUE(window.restartRequested);

    // A relative path is put under the home folder, and one that begins with a slash comes back as
    // it is.
    EXPECT_EQ(UserFile("sponsors/"), RunDisplayScript(window, "getHomePath('sponsors/')"));
    EXPECT_EQ("/abs/path", RunDisplayScript(window, "getHomePath('/abs/path')"));
    EXPECT_EQ("Not connected", RunDisplayScript(window, "getClientStatus()"));
    EXPECT_EQ(window.getClientAddress().c_str(), RunDisplayScript(window, "getClientAddress()"));
}

TEST_F(CWebConfigTest, EventQueuesPassingsWithANumberAndFlagsWithTheirByte)
{
    CMonitor& window = Window();
    // A passing (11) needs a number, so '0', '' and 'x7' queue nothing. For the types from 101 up
    // the argument is kept as one byte: 259 - 256 = 3.
    const struct
    {
        const char* call;
        bool queued;
        int type;
        int flagPost;
        const char* number;
    } cases[] = {
        {"event(11, '0')", false, 0, 0, ""},       {"event(11, '')", false, 0, 0, ""},
        {"event(11, 'x7')", false, 0, 0, ""},      {"event(11, '23')", true, 11, 0, "23"},
        {"event(101, 3)", true, 101, 3, ""},       {"event(122, 259)", true, 122, 3, ""},
        {"event(12, 'Smith')", true, 12, 0, "Smith"},
    };
    for (const auto& c : cases)
    {
        RunDisplayScript(window, c.call);
        CEvent event;
        // Popped right after the call with no processEvents here in between, because the window's
        // own timer empties the queue while the client is closed.
        ASSERT_EQ(c.queued, g_decoderEvents.Pop(event)) << c.call;
        if (!c.queued)
            continue;
        EXPECT_EQ(c.type, int(event.type)) << c.call;
        EXPECT_EQ(c.flagPost, int(event.flagPost)) << c.call;
        // Types below 100 carry a competitor number; for the others only flagPost is compared.
        if (c.type < 100)
            EXPECT_EQ(c.number, Bytes(event.competitorNumber.toByteArray(0))) << c.call;
        EXPECT_FALSE(g_decoderEvents.Pop(event)) << c.call;
    }
}

TEST_F(CWebConfigTest, TwentyConcurrentClientsAndClosingTheWindowDuringThemReturns)
{
    Served(true);
    std::string burst;
    // Each curl goes to the background with "&" and the final wait holds the shell until all
    // twenty have ended, so done means that no client is left.
    for (int i = 0; i < 20; ++i)
        burst += "curl -s --max-time 20 -o /dev/null " + Bearer() + " --data-urlencode action=settings "
                 "--data-urlencode text=t" + std::to_string(i) + " '" + Url("/config.script") + "' & ";
    burst += "wait";
    std::atomic<bool> done{false};
    // RunCommand and not Pumped(), because this thread has to stop running the window's events in
    // the middle of the requests.
    std::thread clients([&]() {
        RunCommand(burst);
        done = true;
    });
    // Serve some of them, then end the window while others wait for the GUI thread.
    for (const long long until = MonotonicMs() + 300; MonotonicMs() < until;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const long long start = MonotonicMs();
    // Requests may be waiting for this very thread now. Ending the window has to let them go
    // first, or both sides would wait for each other.
    EndWindow();
    // 15 s is less than the 20 s after which curl gives up, so the window can't pass by simply
    // outlasting its clients.
    EXPECT_LT(MonotonicMs() - start, 15000);
    EXPECT_EQ(nullptr, webConfig);
    clients.join();
    EXPECT_TRUE(done);
}

// ---- The fixed port ----

TEST_F(CWebConfigTest, ProgramsServerListensOnPort8081)
{
    // Set before Window(), as the server takes its port when it starts. The number is written out
    // below, so that a change of kPort fails here.
    CWebConfig::SetListenPort(CWebConfig::kPort);
    Window();
    ASSERT_TRUE(webConfig && webConfig->IsRunning());
    EXPECT_EQ(8081, webConfig->GetPort());
    // Served() isn't used in this test, so the port that Url() needs is filled in by hand.
    port = 8081;
    EXPECT_EQ("Not connected", Get("/?cmd=status").body);
}
