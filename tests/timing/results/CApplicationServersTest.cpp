// The server and option switches of the main window, each server checked from outside the
// process: curl on the web server (127.0.0.1:8080), the RMonitor client of the feed tests
// (Debian's python3) on port 50000, a relay server on Debian's node-ws for the publisher, and
// Python's http.server holding port 8080. Also the address rule of the publisher, the document
// root, the script debugger opened twice, the language notice, the best-lap page and the target
// buttons. Tests on a fixed port carry "Port8080" or "Port50000" in their name and take its
// CTest lock.

#include "tests/timing/MasterEventsKit.h"
#include "tests/timing/SettingsWindowKit.h"

#include "common/base/CThread.h"
#include "common/feeds/CRMonitorServer.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CRaceClock.h"
#include "common/web/CWebServer.h"
#include "common/widgets/CScriptDebugger.h"
#include "tests/feeds/RMonitorFixture.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "timing/results/ServerSwitches.h"

#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Built on the steady clock, so a change of the system time during a test neither stretches nor
// cuts the waits and measurements made with it. Parts of a millisecond are dropped: 1.9 ms counts
// as 1.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits for the condition while the window's events run.
bool WaitFor(const std::function<bool()>& condition, int ms = 15000)
{
    // The condition is polled between runs of the event loop, so one that blocks, such as a call
    // of Curl(), holds up the window's events for as long as it takes.
    return QTest::qWaitFor(condition, ms);
}

// curl's reading of http://127.0.0.1:<port>/: its exit status (7: refused) and the headers.
struct SCurl
{
    // Stays -1 when curl did not end by itself, which matches neither the 0 of an answer nor the 7
    // of a refusal.
    int exit = -1;
    std::string headers;
    // Both halves count: curl ended without an error and what it printed begins with a status
    // line.
    bool Answered() const { return exit == 0 && headers.compare(0, 5, "HTTP/") == 0; }
};

// Returns after curl has ended. The headers go to standard output, where they are collected, and
// the body is thrown away; --max-time keeps a server that accepts but never answers from hanging
// the test for more than about ten seconds.
SCurl Curl(int port = 8080)
{
    int status = -1;
    SCurl result;
    result.headers = peers::Run("/usr/bin/curl -s -D - -o /dev/null --max-time 10 http://127.0.0.1:" +
                                    std::to_string(port) + "/ 2>/dev/null",
                                &status);
    // The status is in the form of wait(), not an exit code: on Linux curl's 7 arrives as 7 * 256
    // = 1792 and has to be unpacked. A negative status or a death by signal becomes -1.
    result.exit = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// "open" or "refused", as Python's socket module finds the port.
std::string PortState(int port)
{
    // The text keeps the line feed of print, so callers compare with "open\n" and "refused\n".
    // Another failure, a time-out for example, prints neither word and so fits neither comparison.
    // On an open port the probe is itself a short-lived client of the server.
    return peers::Python("import socket, sys\n"
                         "try:\n"
                         "    socket.create_connection(('127.0.0.1', int(sys.argv[1])), 5).close()\n"
                         "    print('open')\n"
                         "except ConnectionRefusedError:\n"
                         "    print('refused')\n",
                         std::to_string(port));
}

const std::string kRMonitorClient =
    std::string(LW_TEST_DATA_DIR) + "/../../feeds/rmonitor/rmonitor_client.py";

// The scoreboard-like client of the feed tests on port 50000, its records read as it prints
// them (tag, then the fields, tab-separated).
class CScoreboard
{
public:
    CScoreboard() : process({"/usr/bin/python3", kRMonitorClient, "50000"}, false)
    {
        // The client's first line decides, waited for up to 15 seconds. Tests check this flag
        // before they read records, so a client that never got through fails there and not as a
        // missing record.
        connected = process.ReadLine(15000) == "connected";
    }

    // Reads until a record begins with the head; false after the time-out.
    bool ReadUntil(const std::string& head, int ms = 15000)
    {
        // The limit covers the whole search: each read gets what is left of it, so a stream of
        // unrelated records cannot prolong the wait.
        const auto start = Clock::now();
        while (MsSince(start) < ms)
        {
            const std::string line = process.ReadLine(static_cast<int>(ms - MsSince(start)));
            // Lines that are not records are passed over, among them an empty one.
            if (line.compare(0, 4, "REC ") != 0)
                continue;
            // Records met on the way to the wanted one are kept as well, without their "REC ", so
            // that With() can look at them afterwards.
            records.push_back(line.substr(4));
            // A plain prefix match: "$G" would also accept a longer tag that begins so, "$G\t"
            // accepts that tag alone.
            if (records.back().compare(0, head.size(), head) == 0)
                return true;
        }
        return false;
    }

    // Picks the records whose complete tag matches, since the tab after it is compared too. It
    // sees what ReadUntil() has read so far and does not read from the client itself.
    std::vector<std::string> With(const std::string& tag) const
    {
        std::vector<std::string> found;
        for (const std::string& record : records)
            if (record.compare(0, tag.size() + 1, tag + "\t") == 0)
                found.push_back(record);
        return found;
    }

    bool connected = false;
    std::vector<std::string> records;

private:
    peers::CPeerProcess process;
};

// Splits at each tab and keeps empty fields, so n tabs give n + 1 entries with the tag at index 0:
// "$X\t\tb" becomes "$X", "" and "b".
std::vector<std::string> Fields(const std::string& record)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;)
    {
        const size_t tab = record.find('\t', from);
        // For the last field tab is npos, and the length npos - from is far larger than the rest
        // of the record; substr cuts it at the end.
        fields.push_back(record.substr(from, tab - from));
        if (tab == std::string::npos)
            return fields;
        from = tab + 1;
    }
}

// The relay server on node-ws; its lines as it prints them.
class CRelayServer
{
public:
    CRelayServer() : process({"/usr/bin/node", std::string(LW_TEST_DATA_DIR) + "/relay_server.js"}) {}

    std::string Address() const
    {
        // The port is the one the process object holds for this relay, so the address differs from
        // run to run if the port does.
        return "ws://127.0.0.1:" + std::to_string(process.port) + "/publish.script";
    }

    // Reads lines until one begins with the head; false after the time-out.
    bool ReadUntil(const std::string& head, int ms = 15000)
    {
        // One limit for the whole search, as in CScoreboard::ReadUntil().
        const auto start = Clock::now();
        while (MsSince(start) < ms)
        {
            const std::string line = process.ReadLine(static_cast<int>(ms - MsSince(start)));
            if (line.empty())
                continue;
            // Each line is taken from the process once. A line that an earlier call or Drain() has
            // already moved to this list is not matched again, so a second ReadUntil("connection
            // ") waits for a further connection.
            lines.push_back(line);
            if (line.compare(0, head.size(), head) == 0)
                return true;
        }
        return false;
    }

    // Counts among the lines read so far; call Drain() first where late lines matter, or they are
    // missing from the result.
    int Count(const std::string& head) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.compare(0, head.size(), head) == 0 ? 1 : 0;
        return n;
    }

    // Takes what came within the time without waiting for anything in particular.
    void Drain(int ms)
    {
        // Goes on until the time is over even when lines arrive early, so that a surplus
        // connection or close has a chance to show up before the tests count.
        const auto start = Clock::now();
        while (MsSince(start) < ms)
        {
            const std::string line = process.ReadLine(static_cast<int>(ms - MsSince(start)));
            if (!line.empty())
                lines.push_back(line);
        }
    }

    int Port() const { return process.port; }
    std::vector<std::string> lines;

private:
    peers::CPeerProcess process;
};

// Answers the window's dialogs: keeps every warning and notice, gives the folder it was told
// and runs the test's hand on each modal dialog.
class CSwitchDialogs : public CDialogHandler
{
public:
    // As a member of the fixture this object exists before SetUp() creates the window, so dialogs
    // raised while the window is built land here too.
    CSwitchDialogs() { setDialogHandler(this); }
    // Without this the handler would go on pointing to a destroyed object when the next dialog is
    // asked for.
    ~CSwitchDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        said.push_back("warning " + title.toStdString() + ": " + text.toStdString());
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        // Recorded before it is answered with No, so a test that expects an empty list also fails
        // on a question nobody foresaw.
        said.push_back("question " + title.toStdString() + ": " + text.toStdString());
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    QString existingDirectory(QWidget*, const QString& caption, const QString& start, int options) override
    {
        said.push_back("folder " + caption.toStdString() + " in " + start.toStdString() + " options " +
                       std::to_string(options));
        // An empty folder is what Qt returns for a cancelled folder dialog, so a test plays the
        // cancel by leaving this member empty.
        return folder;
    }
    int exec(QDialog* dialog) override
    {
        // Message boxes are recorded and answered here without being shown and never reach the
        // test's hand; other dialogs are not recorded.
        if (QMessageBox* box = qobject_cast<QMessageBox*>(dialog))
        {
            said.push_back(std::string(box->icon() == QMessageBox::Information ? "information " : "box ") +
                           box->windowTitle().toStdString() + ": " + box->text().toStdString());
            return QMessageBox::Ok;
        }
        // Runs inside the window's own call of exec, so the dialog is alive for just this time.
        // With no hand set the dialog counts as rejected at once.
        if (hand)
            hand(dialog);
        return QDialog::Rejected;
    }

    QString folder;
    // What it captures by reference has to live until the click that opens the dialog has
    // returned.
    std::function<void(QDialog*)> hand;
    // Each entry begins with its kind ("warning", "question", "folder", "information" or "box"),
    // in the order the dialogs came.
    std::vector<std::string> said;
};

// Gives each test a window of its own with the dialogs answered by the program. The servers are
// reached through the form's switches, and the results are read from the static members of the
// server classes or by a process outside.
class CServerSwitchTest : public settingswindow::CSettingsWindowTest
{
protected:
    void SetUp() override
    {
        CSettingsWindowTest::SetUp();
        // A failed ASSERT in the base class leaves only its own SetUp(), so the failure has to be
        // asked for here before a window is built on a half-made setup.
        if (HasFatalFailure())
            return;
        window = mainwindow::NewWindow();
        window->startingUp = false; // the display is final
    }

    void TearDown() override
    {
        CSettingsWindowTest::TearDown();
        // The two flags and the control key are static and outlive the window; left set, they
        // would reach the next test, and the one on record options expects both flags to be false
        // at its start.
        CRMonitorServer::transmitLicense = false;
        CRMonitorServer::transmitRaceInfo = false;
        CRaceServer::SetControlKey(CString());
    }

    Ui::CApplication& Form() { return window->form(); }

    // Milliseconds the check box's change took on the GUI thread.
    static long long TimedSet(QAbstractButton* box, bool on)
    {
        // setChecked() runs the directly connected slots before it returns, so the time includes
        // the work of starting or stopping the server.
        const auto start = Clock::now();
        box->setChecked(on);
        return MsSince(start);
    }

    // Calls a slot of the window by its name, as the form's connection would.
    void Invoke(const char* slot, bool argument)
    {
        // invokeMethod returns false when no slot has this name and a bool argument, so a renamed
        // slot is reported instead of passing unnoticed. The ASSERT leaves this helper only; the
        // calling test goes on.
        ASSERT_TRUE(
            QMetaObject::invokeMethod(window.get(), slot, Qt::DirectConnection, Q_ARG(bool, argument)))
            << slot;
    }

    CSwitchDialogs dialogs;
};

// ---- Each server on and off, seen from outside ----

TEST_F(CServerSwitchTest, EachSwitchStartsAndStopsItsServerPort8080Port50000)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    LW_REQUIRE_PEER("/usr/bin/node");
    ASSERT_TRUE(peers::HasNodeWs());
    CRelayServer relay;
    ASSERT_GT(relay.Port(), 0);
    Form().checkPublishOnline->setChecked(true);
    Form().publisherUrl->setText(QString::fromStdString(relay.Address()));

    // The checks get the name for their failure messages. An ASSERT inside one of these functions
    // ends that function, not the test.
    struct SCase
    {
        const char* name;
        std::function<void()> on, off;
        std::function<void(const char*)> checkOn, checkOff;
    };
    const SCase cases[] = {
        {"web server", [&] { Form().checkWebServer->setChecked(true); },
         [&] { Form().checkWebServer->setChecked(false); },
         [&](const char* name)
         {
             const SCurl curl = Curl();
             EXPECT_TRUE(curl.Answered()) << name << ": curl exit " << curl.exit << "\n" << curl.headers;
         },
         [&](const char* name) { EXPECT_EQ(7, Curl().exit) << name << ": curl does not find it refused"; }},
        {"RMonitor server", [&] { Form().checkRMonitor->setChecked(true); },
         [&] { Form().checkRMonitor->setChecked(false); },
         [&](const char* name)
         {
             CScoreboard board;
             ASSERT_TRUE(board.connected) << name;
             EXPECT_TRUE(board.ReadUntil("$F")) << name << ": no heartbeat";
         },
         [&](const char* name) { EXPECT_EQ("refused\n", PortState(50000)) << name; }},
        {"publisher", [&] { Form().publisherRunning->click(); }, [&] { Form().publisherStopped->click(); },
         [&](const char* name)
         {
             // The order matters, because ReadUntil() takes lines off the relay's output:
             // searching for the frame first would swallow the connection line.
             EXPECT_TRUE(relay.ReadUntil("connection ")) << name;
             EXPECT_TRUE(relay.ReadUntil("frames 1 binary")) << name << ": no race state frame";
         },
         [&](const char* name) { EXPECT_TRUE(relay.ReadUntil("close ")) << name; }},
    };
    for (const SCase& c : cases)
    {
        // The check after switching on gives the check after switching off its meaning: a refused
        // port proves a stop only if something answered there before.
        c.on();
        c.checkOn(c.name);
        c.off();
        c.checkOff(c.name);
    }
    // Gives a second connection or close time to be printed; without it the counts below could be
    // taken too early and still look right.
    relay.Drain(500);
    EXPECT_EQ(1, relay.Count("connection ")) << "one publisher, one connection";
    EXPECT_EQ(1, relay.Count("close ")) << "and its close";
    EXPECT_EQ("connection /publish.script", relay.lines.front());
    // front() on an empty list is no danger here, since the message after << is evaluated only
    // when the expectation has failed.
    EXPECT_TRUE(dialogs.said.empty()) << dialogs.said.front();
}

// ---- Turning off blocks the GUI thread only briefly, whatever the clients do ----

TEST_F(CServerSwitchTest, OffReturnsSoonWithClientsThatSendNothingPort8080Port50000)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    Form().checkWebServer->setChecked(true);
    ASSERT_NE(nullptr, g_raceServer);
    ASSERT_TRUE(g_raceServer->IsRunning());
    Form().checkRMonitor->setChecked(true);

    // A browser that opened its connection and never asks, and scoreboards that never read.
    rmon::CRawClient idleBrowser(8080);
    ASSERT_TRUE(idleBrowser.connected);
    // A client is connected as soon as the system has accepted it, which may be before the server
    // has noticed. Waiting for the count makes sure that the stop below really meets a client the
    // server holds.
    ASSERT_TRUE(WaitFor([] { return g_raceServer->Count() == 1; }));
    peers::CPeerProcess stalled({"/usr/bin/python3", kRMonitorClient, "50000", "--no-read", "4096"}, false);
    rmon::CRawClient silent(50000);
    ASSERT_TRUE(silent.connected);
    // The stalled client too has to be connected before the switches go off, or the measurement
    // would be that of a server without it.
    ASSERT_EQ("connected", stalled.ReadLine(15000));

    const long long webMs = TimedSet(Form().checkWebServer, false);
    const long long feedMs = TimedSet(Form().checkRMonitor, false);
    EXPECT_EQ(nullptr, g_raceServer);
    // A generous bound for slow machines; the measured times are printed below even when the test
    // passes, so that a slow drift can be seen.
    EXPECT_LT(webMs, 5000) << "web server off";
    EXPECT_LT(feedMs, 5000) << "RMonitor server off";
    std::cout << "off with idle clients: web " << webMs << " ms, RMonitor " << feedMs << " ms\n";
    EXPECT_EQ(7, Curl().exit);
    EXPECT_EQ("refused\n", PortState(50000));
}

// ---- Toggle storms and switching on twice ----

TEST_F(CServerSwitchTest, AStormOfTogglesLeavesOneServerOrNoneAndNoThreadPort8080Port50000)
{
    LW_REQUIRE_PEER("/usr/bin/node");
    ASSERT_TRUE(peers::HasNodeWs());
    CRelayServer relay;
    Form().checkPublishOnline->setChecked(true);
    Form().publisherUrl->setText(QString::fromStdString(relay.Address()));
    // Taken before the first server starts but with the window already there, so the window's own
    // threads are part of this number.
    const int threadsBefore = CThread::GetThreadCount();

    // Nothing waits between on and off, so a stop may come while a server or the publisher is
    // still on its way up.
    for (int i = 0; i < 50; ++i)
    {
        Form().checkWebServer->setChecked(true);
        Form().checkRMonitor->setChecked(true);
        Form().publisherRunning->click();
        Form().checkWebServer->setChecked(false);
        Form().checkRMonitor->setChecked(false);
        Form().publisherStopped->click();
    }
    EXPECT_EQ(nullptr, g_raceServer);
    // Compared right after the last switch without waiting, so the threads must have ended by the
    // time the switches return, not some time later.
    EXPECT_EQ(threadsBefore, CThread::GetThreadCount()) << "a thread outlived its server";
    EXPECT_EQ(7, Curl().exit);
    EXPECT_EQ("refused\n", PortState(50000));

    // The storm's publishers may or may not have connected before they were stopped; each that
    // did has closed.
    relay.Drain(1500);
    EXPECT_EQ(relay.Count("connection "), relay.Count("close "));
    // The storm may have left any number of connections, so what follows is counted from here:
    // after 3 connections and 3 closes, the next publisher must bring them to 4 and 3.
    const int connectionsBefore = relay.Count("connection ");

    // On, then on again as a restore or a second click would: still one of each.
    Form().checkWebServer->setChecked(true);
    Form().checkRMonitor->setChecked(true);
    Form().publisherRunning->click();
    // Kept to be compared after the repeated calls: a different pointer would mean that the
    // running server had been replaced.
    CRaceServer* const web = g_raceServer;
    const int threadsOn = CThread::GetThreadCount();
    // Setting a checked box to checked again emits no signal, so the slots are called by name to
    // reach their handling of a server that already runs.
    Invoke("on_checkWebServer_toggled", true);
    Invoke("on_checkRMonitor_toggled", true);
    Invoke("on_publisherRunning_clicked", true);
    Form().publisherRunning->click();
    EXPECT_EQ(web, g_raceServer);
    EXPECT_EQ(threadsOn, CThread::GetThreadCount()) << "a second server started";
    EXPECT_TRUE(Curl().Answered());
    EXPECT_EQ("open\n", PortState(50000));
    EXPECT_TRUE(relay.ReadUntil("connection "));
    relay.Drain(1500);
    EXPECT_EQ(connectionsBefore + 1, relay.Count("connection ")) << "one publisher";
    EXPECT_EQ(relay.Count("connection ") - 1, relay.Count("close ")) << "connected now";

    // The window's end stops all three.
    window.reset();
    EXPECT_EQ(nullptr, g_raceServer);
    // The window's own threads (its slave link) went with it too.
    EXPECT_LE(CThread::GetThreadCount(), threadsBefore);
    EXPECT_EQ(7, Curl().exit);
    EXPECT_EQ("refused\n", PortState(50000));
    EXPECT_TRUE(relay.ReadUntil("close "));
    EXPECT_EQ(relay.Count("connection "), relay.Count("close "));
}

// ---- The web server's values and a port already taken ----

TEST_F(CServerSwitchTest, TheWebServerGetsTheFormsValuesAndTheKeyPort8080)
{
    struct SCase
    {
        const char* documentRoot;
        const char* expectedRoot;
    };
    // Stays alive as long as the table below, whose last row points into this string.
    const std::string pages = home + "/pages/";
    ASSERT_EQ(0, mkdir((home + "/pages").c_str(), 0700));
    // The server keeps the root with its closing "/".
    const SCase cases[] = {{"", ":/"}, {":", ":/"}, {pages.c_str(), pages.c_str()}};
    for (const SCase& c : cases)
    {
        // Changes the text of the editable box without adding an entry to its list.
        Form().documentRoot->setEditText(QString::fromUtf8(c.documentRoot));
        Form().emailServer->setText("smtp.track.test");
        Form().authenticationServerUrl->setText("https://auth.track.test/check");
        Form().authenticationServerPassword->setText("shared secret 1");
        Form().remoteControlKey->setText("key of the track 2024");
        Form().checkWebServer->setChecked(true);
        ASSERT_NE(nullptr, g_raceServer) << c.documentRoot;
        EXPECT_TRUE(g_raceServer->IsRunning());
        EXPECT_EQ(8080, g_raceServer->GetPort());
        // The addresses are compared: the server works on the window's own race state, not on a
        // copy that could fall behind.
        EXPECT_EQ(&window->raceState, CRaceServer::GetRaceState());
        EXPECT_STREQ(c.expectedRoot, CWebServer::GetDocumentRoot().c_str()) << c.documentRoot;
        EXPECT_STREQ("smtp.track.test", CRaceServer::GetEmailServer()->c_str());
        EXPECT_STREQ("https://auth.track.test/check", CRaceServer::GetAuthenticationServer()->c_str());
        EXPECT_STREQ("shared secret 1", CRaceServer::GetSharedSecret()->c_str());
        // The expected key is built from the same text with the same class and compared by digest,
        // so the test does not depend on how the digest is formed.
        CControlKey expected;
        expected.Set(CString("key of the track 2024"));
        EXPECT_TRUE(CRaceServer::GetControlKey().IsSet());
        EXPECT_EQ(expected.Digest(), CRaceServer::GetControlKey().Digest());
        // Switched off in each round, so that the next row's values have to arrive through a fresh
        // start.
        Form().checkWebServer->setChecked(false);
        EXPECT_EQ(nullptr, g_raceServer);
    }
    EXPECT_TRUE(dialogs.said.empty()) << dialogs.said.front();
}

TEST_F(CServerSwitchTest, APortHeldByAnotherServerWarnsAndTheServerStartsOnceItIsFreePort8080)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    // Held by a pointer so that the process can be ended in the middle of the test to free the
    // port.
    auto held = std::make_unique<peers::CPeerProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "http.server", "8080", "--bind", "127.0.0.1",
                                 "--directory", home},
        false);
    // The port must be taken before the switch goes on, or the window's server could win it and no
    // warning would come.
    ASSERT_TRUE(WaitFor([] { return Curl().Answered(); })) << "Python's http.server did not come up";
    // Python's http.server names itself in its headers. This word tells below which of the two
    // servers gave an answer.
    ASSERT_NE(std::string::npos, Curl().headers.find("SimpleHTTP"));

    Form().checkWebServer->setChecked(true);
    // An ASSERT, because the next check reads the first entry.
    ASSERT_EQ(1u, dialogs.said.size());
    EXPECT_EQ(
        "warning Error: Couldn't start server at port 8080. The port might reserved by another program or "
        "service.",
        dialogs.said[0]);
    // Kept until the switch goes off, serving nothing; the window goes on.
    ASSERT_NE(nullptr, g_raceServer);
    EXPECT_FALSE(g_raceServer->IsRunning());
    EXPECT_TRUE(Form().checkWebServer->isChecked());
    QCoreApplication::processEvents();
    EXPECT_NE(std::string::npos, Curl().headers.find("SimpleHTTP"));

    held.reset();
    // Waits until the port is refused; a start before that could meet the old server once more and
    // warn again.
    ASSERT_TRUE(WaitFor([] { return Curl().exit == 7; }));
    // The box is still checked from the failed start, so it has to go off first: checking it again
    // would emit no signal and start nothing.
    Form().checkWebServer->setChecked(false);
    EXPECT_EQ(nullptr, g_raceServer);
    Form().checkWebServer->setChecked(true);
    ASSERT_NE(nullptr, g_raceServer);
    EXPECT_TRUE(g_raceServer->IsRunning());
    const SCurl curl = Curl();
    EXPECT_TRUE(curl.Answered()) << curl.exit;
    EXPECT_EQ(std::string::npos, curl.headers.find("SimpleHTTP")) << curl.headers;
    EXPECT_EQ(1u, dialogs.said.size()) << "no second warning";
}

// ---- RMonitor record options, read by a real client ----

TEST_F(CServerSwitchTest, TheRecordOptionsShapeWhatTheClientReadsPort50000)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    EXPECT_FALSE(CRMonitorServer::transmitLicense.load()) << "false at start";
    EXPECT_FALSE(CRMonitorServer::transmitRaceInfo.load()) << "false at start";

    // A lap run with one licensed competitor on the line, on a clock of the test.
    CManualRaceClock clock(kit::T0);
    window->raceState.SetClock(&clock);
    CRaceState& state = window->raceState;
    state.runType.name = "Final";
    state.runType.type = CRunType::Final;
    state.runType.sorting = CRunType::TotalTime;
    state.runType.durationType = CRunType::Laps;
    state.runType.defaultValue = 10;
    // Prepared at T0 + 1000 and started at T0 + 2000. The passing further down comes 31000 later,
    // at T0 + 33000.
    for (CEvent::Type type : {CEvent::RunPrepared, CEvent::RunStart})
    {
        clock.Advance(1000);
        state.handleEvent(CEvent(type, clock.NowMs(), 0));
    }
    // The transponder number is the one the passing carries below. Club and licence get different
    // texts, so the last field of the record shows which of the two was sent.
    CDriver anna = rmon::Competitor("R1", "7", 1007, "Anna", "Alpha", "Junior");
    anna.comp_license = "L-123";
    anna.club = "Club K";
    clock.Advance(31000);
    CEvent passing(CEvent::Passing, clock.NowMs(), 0);
    passing.passing.transponder = 1007;
    passing.competitor = anna;
    passing.decoderInfo.location = 7;
    state.handleEvent(passing);

    struct SCase
    {
        bool licence, raceInfo;
        size_t compFields; // after the tag
    };
    // The licence adds one field to $COMP, 7 becoming 8; the race info leaves that record as it is
    // and shows up as an $INFO record of its own.
    const SCase cases[] = {{false, false, 7}, {true, false, 8}, {false, true, 7}, {true, true, 8}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string("licence ") + (c.licence ? "on" : "off") + ", race info " +
                     (c.raceInfo ? "on" : "off"));
        // Set while the server is off. Each row starts a new server and a new client, so no
        // records of an earlier row are mixed in.
        Form().checkRMonTransmitLicense->setChecked(c.licence);
        Form().checkRMonRaceInfo->setChecked(c.raceInfo);
        EXPECT_EQ(c.licence, CRMonitorServer::transmitLicense.load());
        EXPECT_EQ(c.raceInfo, CRMonitorServer::transmitRaceInfo.load());
        Form().checkRMonitor->setChecked(true);
        {
            CScoreboard board;
            ASSERT_TRUE(board.connected);
            // The announcement of the run ends with the competitor's $A; its $G follows.
            ASSERT_TRUE(board.ReadUntil("$G\t"));
            const std::vector<std::string> comps = board.With("$COMP");
            ASSERT_EQ(1u, comps.size());
            const std::vector<std::string> fields = Fields(comps[0]);
            // One more than the table says, because Fields() also returns the tag: 7 fields make 8
            // entries.
            ASSERT_EQ(c.compFields + 1, fields.size()) << comps[0];
            EXPECT_EQ("R1", fields[1]);
            EXPECT_EQ(c.licence ? "L-123" : "Club K", fields.back()) << comps[0];
            // Only records up to the first $G have been read, so the $INFO has to come before it
            // to be counted.
            EXPECT_EQ(c.raceInfo ? 1u : 0u, board.With("$INFO").size());
        }
        Form().checkRMonitor->setChecked(false);
    }
}

// ---- The publisher's address ----

TEST(PublisherAddressTest, AnEmptyOrWebAddressBecomesTheRelayOfTheHost)
{
    struct SCase
    {
        const char* typed;
        const char* expected;
    };
    const SCase cases[] = {
        {"", "ws://relay.track.test:55000/publish.script"},
        {"http://a", "ws://relay.track.test:55000/publish.script"},
        {"https://a", "ws://relay.track.test:55000/publish.script"},
        {"httpx", "ws://relay.track.test:55000/publish.script"},
        {"ws://a", "ws://a"},
        {"wss://a", "wss://a"},
        {"HTTP://a", "HTTP://a"},
        {" http://a", " http://a"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(
            c.expected,
            serverswitches::publisherAddress(QString::fromUtf8(c.typed), "relay.track.test").toStdString())
            << '"' << c.typed << '"';
}

TEST_F(CServerSwitchTest, ThePublishSwitchShowsTheGroupAndMendsTheAddress)
{
    // The name is pinned because the host is stored under it; with another name a host that was
    // already saved would no longer be found.
    EXPECT_EQ("publisherHost", std::string(serverswitches::kPublisherHostKey));
    struct SCase
    {
        const char* host; // the setting; null leaves it out
        const char* typed;
        const char* expected;
    };
    const SCase cases[] = {
        {nullptr, "", "ws://relay.lapwright.example:55000/publish.script"},
        {"", "https://a", "ws://relay.lapwright.example:55000/publish.script"},
        {"relay.track.test", "http://a", "ws://relay.track.test:55000/publish.script"},
        {"relay.track.test", "wss://a", "wss://a"},
        {"relay.track.test", "HTTP://a", "HTTP://a"},
    };
    for (const SCase& c : cases)
    {
        // Removes the host of the row before, so that the row with a null host really runs without
        // the setting. A missing and an empty host both lead to the built-in one.
        settingsStore().remove(QString::fromLatin1(serverswitches::kPublisherHostKey));
        if (c.host)
            setSetting(QString::fromLatin1(serverswitches::kPublisherHostKey), QString::fromUtf8(c.host));
        for (bool checked : {true, false})
        {
            // Entered anew for each pass, since the first pass may have replaced the text already;
            // the rule has to work for switching off as well as on.
            Form().publisherUrl->setText(QString::fromUtf8(c.typed));
            Invoke("on_checkPublishOnline_toggled", checked);
            EXPECT_EQ(c.expected, Form().publisherUrl->text().toStdString()) << c.typed << " " << checked;
            // isVisibleTo() asks whether the group would show if the window did, so the check does
            // not need a window on the screen.
            EXPECT_EQ(checked, Form().publisherGroup->isVisibleTo(window.get()));
            EXPECT_EQ(checked, Form().publisherUrl->isEnabled());
        }
    }
    // The box itself runs the same rule.
    Form().publisherUrl->setText("https://results.track.test");
    // Set to the opposite of its present state, which guarantees a signal; the calls by name above
    // have not moved the box. The host of the last row is still stored and appears in the result.
    Form().checkPublishOnline->setChecked(!Form().checkPublishOnline->isChecked());
    EXPECT_EQ("ws://relay.track.test:55000/publish.script", Form().publisherUrl->text().toStdString());
}

// ---- Document root, language notice, best-lap page ----

TEST_F(CServerSwitchTest, TheDocumentRootComesFromTheFolderDialog)
{
    const std::string options =
        std::to_string(int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));
    const std::string ask =
        "folder Open Directory in " + startFolderPath(QString()).toStdString() + " options " + options;
    struct SCase
    {
        const char* chosen;
        const char* shown;
        int items; // in the choice afterwards
    };
    // Starting from one entry, a new folder adds one (2, then 3), a folder chosen before is shown
    // again without a second entry, and a cancelled dialog falls back to ":" and adds none.
    const SCase cases[] = {{"/srv/track pages", "/srv/track pages", 2},
                           {"/srv/other", "/srv/other", 3},
                           {"/srv/track pages", "/srv/track pages", 3},
                           {"", ":", 3}};
    ASSERT_EQ(1, Form().documentRoot->count());
    for (const SCase& c : cases)
    {
        dialogs.said.clear();
        dialogs.folder = QString::fromUtf8(c.chosen);
        Form().changeDocumentRoot->click();
        // The whole list is compared, so each click must open exactly one dialog, with this
        // caption, start folder and options.
        EXPECT_EQ(std::vector<std::string>{ask}, dialogs.said);
        EXPECT_EQ(c.shown, Form().documentRoot->currentText().toStdString());
        EXPECT_EQ(c.items, Form().documentRoot->count()) << c.chosen;
    }
}

TEST_F(CServerSwitchTest, TheLanguageNoticeWaitsForTheFinalDisplay)
{
    window->startingUp = true;
    Form().locale->setCurrentIndex(1);
    EXPECT_TRUE(dialogs.said.empty());
    window->startingUp = false;
    // Goes back to the first entry, because setting the index it already has would emit no signal
    // and give no notice.
    Form().locale->setCurrentIndex(0);
    EXPECT_EQ(
        std::vector<std::string>{"information Information: The changes will take effect when the application "
                                 "is started the next time"},
        dialogs.said);
}

TEST_F(CServerSwitchTest, TheBestLapPageFollowsItsSwitch)
{
    // Ties the page to the number 2 used below; if the pages were reordered, this line would fail
    // first and say why.
    EXPECT_EQ(Form().bestLapTimesTab, Form().logPanel->widget(2));
    // The box as the operator uses it, then the direct call the settings' load makes.
    for (bool checked : {true, false, true})
    {
        Form().collectBestLapTimes->setChecked(checked);
        EXPECT_EQ(checked, Form().logPanel->isTabEnabled(2));
    }
    // The box stays checked from the loop above, so the first call passes false against a checked
    // box: the page follows the argument of the slot.
    for (bool checked : {false, true})
    {
        Invoke("on_collectBestLapTimes_toggled", checked);
        EXPECT_EQ(checked, Form().logPanel->isTabEnabled(2));
    }
}

// ---- The target of the live run ----

TEST_F(CServerSwitchTest, TheTargetButtonsStepTheTargetAndStampTheChange)
{
    CManualRaceClock clock(kit::T0);
    CRaceState& state = window->raceState;
    state.SetClock(&clock);
    state.runType.defaultValue = 0;
    state.raceTime = 5;

    // "-" at 0: nothing changes and nothing goes to the slaves.
    Form().incDefault->click();
    EXPECT_EQ(0u, state.runType.defaultValue);
    EXPECT_EQ(5u, state.raceTime);
    EXPECT_EQ(0u, masterevents::Position(state));

    struct SStep
    {
        bool raise;
        long long advance;    // of the clock before the press
        long long raceTimeAt; // race time before the press relative to now; 0 leaves it
        unsigned target;
        // The race time after the press, counted from the clock; -1 stands for no change at all.
        long long expectedFromNow;
    };
    // With the clock at T0 + 1000, T0 + 1250, T0 + 1250, T0 + 1260 and T0 + 1270, the race time
    // becomes T0 + 1000, T0 + 1250, T0 + 1251 and T0 + 6261 and then stays. The fourth step puts
    // it 5000 ahead first, at T0 + 6260.
    const SStep steps[] = {
        {true, 1000, 0, 1, 0},      // "+": raised, the race time is now
        {true, 250, 0, 2, 0},       // again
        {false, 0, 0, 1, 1},        // at the same millisecond: one past, so clients see a change
        {false, 10, 5000, 0, 5001}, // event times ahead of the clock: one past, never back
        {false, 10, 0, 0, -1},      // at 0 again: nothing
    };
    int sent = 0;
    for (const SStep& s : steps)
    {
        clock.Advance(static_cast<unsigned long long>(s.advance));
        if (s.raceTimeAt)
            state.raceTime = clock.NowMs() + static_cast<unsigned long long>(s.raceTimeAt);
        // Read after the row has put its own race time in place, so it is the value the press
        // really meets.
        const unsigned long long before = state.raceTime;
        (s.raise ? Form().decDefault : Form().incDefault)->click();
        EXPECT_EQ(s.target, state.runType.defaultValue);
        if (s.expectedFromNow < 0)
        {
            EXPECT_EQ(before, state.raceTime);
        }
        else
        {
            EXPECT_EQ(clock.NowMs() + static_cast<unsigned long long>(s.expectedFromNow), state.raceTime);
            ++sent;
        }
        // A snapshot of the run for each change.
        EXPECT_EQ(static_cast<unsigned>(sent), masterevents::Position(state));
        if (s.expectedFromNow >= 0)
        {
            // Asks for what came after the position before this press, which must be one event: a
            // press sends a single snapshot that already carries the new target.
            const std::vector<CSlaveEvent> last = masterevents::Since(state, static_cast<unsigned>(sent - 1));
            ASSERT_EQ(1u, last.size());
            EXPECT_EQ(CSlaveEvent::RaceStateSnapshot, last[0].kind);
            EXPECT_EQ(s.target, last[0].raceState.runType.defaultValue);
        }
    }
}

// ---- The script debugger ----

TEST_F(CServerSwitchTest, TheDebuggerKeepsItsSessionFromOneOpeningToTheNext)
{
    Form().emailServer->setText("smtp.track.test");
    struct SOpening
    {
        const char* script;
        const char* output;
    };
    // The second script reads what the first one stored, though each runs in a debugger of its
    // own; "seven" can come out only if the session outlives the dialog.
    const SOpening openings[] = {{"setSession('lap', 'seven') 'set'", "set"}, {"getSession('lap')", "seven"}};
    int opened = 0;
    // Becomes null by itself when the debugger is deleted, which lets the test see the deletion
    // without touching a dead object.
    QPointer<CScriptDebugger> last;
    for (const SOpening& o : openings)
    {
        dialogs.hand = [&](QDialog* dialog)
        {
            // Counted before the first ASSERT, which would leave only this function, so the total
            // stays right even when a check here fails.
            ++opened;
            EXPECT_EQ(nullptr, dialog->parentWidget());
            EXPECT_TRUE(dialog->windowTitle().isEmpty());
            EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(dialog->isVisible());
            QGridLayout* grid = qobject_cast<QGridLayout*>(dialog->layout());
            ASSERT_NE(nullptr, grid);
            CScriptDebugger* debugger = qobject_cast<CScriptDebugger*>(grid->itemAtPosition(0, 0)->widget());
            ASSERT_NE(nullptr, debugger);
            last = debugger;
            debugger->setText(QString::fromUtf8(o.script));
            debugger->on_run_clicked();
            QPlainTextEdit* output = debugger->findChild<QPlainTextEdit*>("outputView");
            ASSERT_NE(nullptr, output);
            // The output may arrive after on_run_clicked() has returned, so it is awaited while
            // events run.
            EXPECT_TRUE(WaitFor([&] { return output->toPlainText() == QString::fromUtf8(o.output); }))
                << o.script << " wrote " << output->toPlainText().toStdString();
        };
        Form().scriptDebugger->click();
        EXPECT_TRUE(last.isNull()) << "the dialog and its debugger are gone when it closes";
    }
    // If the button opened no dialog, none of the checks in the hand would run and the pointer
    // would be null as well; this count makes that case fail.
    EXPECT_EQ(2, opened);
}

// ---- The program itself ----

TEST(LapwrightServersXvfbTest, BothServersOfTheSettingsAnswerAndEndWithTheWindowPort8080Port50000)
{
    // Missing tools skip the test, whereas a missing program further down fails it, as the program
    // is what is being tested.
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/curl"})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing";
    if (std::system("/usr/bin/python3 -c 'import Xlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-xlib is missing";
    const std::string program = LW_LAPWRIGHT;
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program << " is not built";

    TestApp();
    // A writable array, because mkdtemp puts the generated name into it.
    char pattern[] = "/tmp/lw_switches_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string root = pattern;
    for (const char* folder : {"/home", "/lock", "/config", "/start"})
        ASSERT_EQ(0, mkdir((root + folder).c_str(), 0700));

    // The settings file the program reads at its start, written by our own store.
    const QByteArray oldHome = qgetenv("HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    SetAppFolders(CString((root + "/start").c_str()), CString("lapwright/"));
    // Cleared before, so that the file holds just these three settings, and cleared again after
    // saving, so that they do not leak into later tests of the same process.
    settingsStore().clear();
    setSetting("locale", "en");
    setSetting("checkWebServer", "TRUE");
    setSetting("checkRMonitor", "TRUE");
    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    settingsStore().clear();
    qputenv("HOME", oldHome);

    // The paths are in single quotes for the shell, and error output is merged into the text so
    // that it appears in the failure messages.
    const std::string command = "/bin/sh '" LW_TEST_DATA_DIR "/xvfb_run.sh' '-screen 0 1920x1080x24' /bin/sh '" +
                                std::string(LW_TEST_DATA_DIR) + "/servers_xvfb.sh' '" + program + "' '" +
                                root + "' '" + std::string(LW_TEST_DATA_DIR) + "' 2>&1";
    const std::string output = RunCommand(command);
    std::cout << output;
    // Each line is looked for on its own, so their order is not checked. These are EXPECTs, so the
    // temporary folder is removed even when one of them fails.
    EXPECT_NE(std::string::npos, output.find("window ")) << output;
    EXPECT_NE(std::string::npos, output.find("web answers\n")) << output;
    EXPECT_NE(std::string::npos, output.find("rmonitor $F\n")) << output;
    EXPECT_NE(std::string::npos, output.find("program exit 0\n")) << output;
    EXPECT_NE(std::string::npos, output.find("web after: refused\n")) << output;
    EXPECT_NE(std::string::npos, output.find("rmonitor after: refused\n")) << output;
    RemoveTree(root);
}

} // namespace
