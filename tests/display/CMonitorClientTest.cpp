// The main window and its data client: the URL an opening makes, the server address rules, one
// client at a time through restarts, the closed state's clean-up every 200 ms, and the display
// window it opens (placement, cursor, flagging point, start at launch).

#include "tests/display/MonitorTestKit.h"

#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRMonitorClient.h"
#include "common/feeds/CRMonitorServer.h"
#include "common/race/CRaceState.h"
#include "common/race/CEvents.h"
#include "tests/widgets/PictureKit.h"

#include <QPixmap>

#include <chrono>
#include <tuple>

using namespace monitortest;

class CMonitorClientTest : public CMonitorTest
{
};

namespace
{

::testing::AssertionResult Shows(QLabel* label, const char* file)
{
    // The file name goes into the result, so a failed check tells which picture was expected.
    return picture::SamePicture(QImage(QString::fromLatin1(file)), label->pixmap(Qt::ReturnByValue).toImage())
           << " (" << file << ")";
}

} // namespace

TEST_F(CMonitorClientTest, OpeningMakesTheWebSocketUrlOfTheAddress)
{
    // Port, path and scheme are added to the bare address, and blanks around it are removed.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"127.0.0.5", "ws://127.0.0.5:8080/web/websocket.script"},
        {"localhost", "ws://localhost:8080/web/websocket.script"},
        {" 127.0.0.6 ", "ws://127.0.0.6:8080/web/websocket.script"},
    };
    CMonitor& w = Window();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        w.ui->address->setText(c.first);
        // Checking the button is what creates the client, so the address has to be entered first.
        w.ui->openClient->setChecked(true);
        ASSERT_NE(nullptr, w.client);
        // The same URL is checked in three places: what the client was given, what the window
        // stored and what the handle reports.
        EXPECT_EQ(c.second, CFakeClient::LastUrl());
        EXPECT_EQ(c.second, Utf8(w.serverUrl.toString(true)));
        EXPECT_EQ(c.second, Utf8(w.clientHandle().GetUrl().toString(true)));
        w.ui->closeClient->setChecked(true);
        EXPECT_EQ(nullptr, w.client);
    }
    // Catches a client that was taken out of the window but never destroyed.
    EXPECT_EQ(0, CFakeClient::Live());
}

TEST_F(CMonitorClientTest, HandleForwardsToTheCurrentClientAndAnswersWithoutOne)
{
    CMonitor& w = Window();
    // The same reference is used before, during and after the client's life, since code holding
    // the handle must not notice that clients come and go.
    CMonitorClientHandle& handle = w.clientHandle();
    EXPECT_FALSE(handle.isConnected());
    w.ui->address->setText("127.0.0.5");
    w.ui->openClient->setChecked(true);
    // An open client is not yet a connected one; the handle passes on the client's own answer.
    EXPECT_FALSE(handle.isConnected());
    CFakeClient::Connected() = true;
    EXPECT_TRUE(handle.isConnected());
    EXPECT_EQ("127.0.0.5", Utf8(handle.GetUrl().host));
    w.ui->closeClient->setChecked(true);
    EXPECT_FALSE(handle.isConnected());
    // Without a client the handle returns a URL with an empty host.
    EXPECT_TRUE(handle.GetUrl().host.IsEmpty());
}

TEST_F(CMonitorClientTest, ServerAddressWithOneColonIsAnRMonitorStream)
{
    struct SCase
    {
        const char* text;
        bool rmonitor;
        const char* address;
    };
    // A colon anywhere turns the stream on, with two colons or an empty host as well. The text
    // itself is kept unchanged in each case.
    const SCase cases[] = {
        {"10.0.0.5", false, "10.0.0.5"},
        {"10.0.0.5:50000", true, "10.0.0.5:50000"},
        {"", false, ""},
        {"host:1:2", true, "host:1:2"},
        {":50000", true, ":50000"},
    };
    CMonitor& w = Window();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        w.setServerAddress(CString(c.text));
        EXPECT_EQ(c.rmonitor, w.ui->RMonitorStream->isChecked());
        EXPECT_EQ(c.address, w.ui->address->text().toStdString());
        EXPECT_EQ(c.address, Utf8(w.getServerAddress()));
        // Saved at once.
        const QJsonObject saved = Dump(UserFile("settings/monitor.bin"));
        // A saved entry is an array with the value's text at index 1; switches are stored as
        // "TRUE" or "FALSE".
        EXPECT_EQ(c.address, saved.value("address").toArray().at(1).toString().toStdString());
        EXPECT_EQ(c.rmonitor ? "TRUE" : "FALSE", saved.value("RMonitorStream").toArray().at(1).toString().toStdString());
    }
    // Setting an address only edits and saves the options and does not open a client.
    EXPECT_EQ(0, CFakeClient::Made());
}

TEST_F(CMonitorClientTest, RMonitorStreamOpensTheRMonitorClientOnTheAddressAndPort)
{
    CRaceState source;
    CRMonitorServer server(&source, 0, 0);
    ASSERT_TRUE(server.IsListening());
    // The port is read back from the server, so the test needs no fixed port to be free.
    const std::string address = "127.0.0.1:" + std::to_string(server.GetPort());
    CMonitor& w = Window();
    w.setServerAddress(CString(address.c_str()));
    w.ui->openClient->setChecked(true);
    // The real RMonitor client is made here, so the fake's counter below has to stay at 0.
    ASSERT_NE(nullptr, dynamic_cast<CRMonitorClient*>(w.client));
    EXPECT_EQ(0, CFakeClient::Made());
    EXPECT_EQ("127.0.0.1", Utf8(w.clientHandle().GetUrl().host));
    EXPECT_EQ(server.GetPort(), w.clientHandle().GetUrl().port);
    // One deadline covers both waits. qWait keeps the event loop running, which a plain sleep
    // would block.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.Count() == 0 && std::chrono::steady_clock::now() < until)
        QTest::qWait(10);
    ASSERT_EQ(1u, server.Count());
    // Connected once a record arrives.
    while (!w.clientHandle().isConnected() && std::chrono::steady_clock::now() < until)
    {
        // Sent again on each pass, so the test does not depend on a single heartbeat reaching the
        // client at the right moment.
        server.SendHeartbeat();
        QTest::qWait(50);
    }
    EXPECT_TRUE(w.clientHandle().isConnected());
    w.ui->closeClient->setChecked(true);
    EXPECT_EQ(nullptr, w.client);
}

TEST_F(CMonitorClientTest, OneToggleMakesOneClientAndARestartLeavesOne)
{
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    w.ui->openClient->setChecked(true);
    EXPECT_EQ(1, CFakeClient::Live());
    EXPECT_EQ(1, CFakeClient::Made());
    // A restart while open, and one while closed.
    w.restartClient();
    // restartClient only leaves a request; the next messageLoop replaces the client and clears the
    // flag. The old client must be gone by then: two made, one alive.
    w.messageLoop();
    EXPECT_FALSE(w.restartRequested);
    EXPECT_EQ(1, CFakeClient::Live());
    EXPECT_EQ(2, CFakeClient::Made());
    w.ui->closeClient->setChecked(true);
    EXPECT_EQ(0, CFakeClient::Live());
    w.restartClient();
    w.messageLoop();
    // A restart of a closed window opens it, so the button has to follow.
    EXPECT_TRUE(w.ui->openClient->isChecked());
    EXPECT_EQ(1, CFakeClient::Live());
    EXPECT_EQ(3, CFakeClient::Made());
    // While open the address and the RMonitor switch are locked.
    EXPECT_FALSE(w.ui->address->isEnabled());
    EXPECT_FALSE(w.ui->RMonitorStream->isEnabled());
    EndWindow();
    // Ending the window while its client is open destroys the client too.
    EXPECT_EQ(0, CFakeClient::Live());
}

TEST_F(CMonitorClientTest, RestartClosesTheDisplayWindowAndOpensItAgainASecondLater)
{
    setMonitorWindowFactory(&createPlaceholderMonitorWindow);
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    // 1: first window shown, restart asked; 2: it closed; 3: the second one shown.
    int phase = 0;
    // Starts at -1, so the lower bound below fails if the second window never showed.
    long long restartAt = 0, reopenedAfter = -1;
    // on_startMonitor_clicked does not return while the display window is open, so the steps are
    // driven by a timer that fires inside the window's event loop.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        const bool showing = w.monitorDialog && w.monitorDialog->isVisible();
        if (phase == 0 && showing)
        {
            // Moved on before the restart is asked for, so a further tick cannot ask a second
            // time.
            phase = 1;
            restartAt = MonotonicMs();
            w.restartClient();
        }
        else if (phase == 1 && !w.monitorDialog)
            phase = 2;
        else if (phase == 2 && showing)
        {
            phase = 3;
            reopenedAfter = MonotonicMs() - restartAt;
            // Escape closes the second window; otherwise the wait after the loop would run into
            // its limit.
            QTest::keyClick(w.monitorDialog, Qt::Key_Escape);
        }
    });
    watch.start();
    w.on_startMonitor_clicked();
    // The restart closed the first window; its single shot opens the second within a generous bound.
    for (const long long until = MonotonicMs() + 20000; phase < 3 && MonotonicMs() < until;)
        QTest::qWait(50);
    for (const long long until = MonotonicMs() + 20000; w.monitorDialog && MonotonicMs() < until;)
        QTest::qWait(50);
    EXPECT_EQ(3, phase);
    // Measured from the request for the restart, so it includes the time the first window took to
    // close.
    EXPECT_GE(reopenedAfter, 1000);
    EXPECT_EQ(nullptr, w.monitorDialog);
    EXPECT_EQ(1, CFakeClient::Live());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(CMonitorClientTest, QuickRestartsAndStartsKeepOneDisplayWindowAndLeakNone)
{
    // What follows a first restart while the window shows: a second restart before the window
    // is back, or a click on "Start monitor" once it is back.
    struct SCase
    {
        const char* what;
        // Counted from the first restart. At 500 ms the window is not yet back, since reopening
        // takes at least a second; at 1600 ms it should be, and the start also waits until it
        // shows.
        long long afterMs;
        bool restart;
    };
    const SCase cases[] = {
        {"a second restart half a second later", 500, true},
        {"a second restart in the same pass", 0, true},
        {"a start while the reopened window shows", 1600, false},
    };
    setMonitorWindowFactory(&createPlaceholderMonitorWindow);
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        int phase = 0;
        int mostShowing = 0;
        int aliveAtRest = -1;
        long long firstAt = 0;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            int showing = 0;
            QDialog* shown = nullptr;
            // Finds hidden dialogs too; only the visible ones are counted for the peak.
            for (QDialog* dialog : w.findChildren<QDialog*>())
                if (dialog->isVisible())
                {
                    ++showing;
                    shown = dialog;
                }
            // Keeps the highest count over all ticks, so two windows that overlap only briefly
            // between other checks are still noticed.
            mostShowing = std::max(mostShowing, showing);
            const long long now = MonotonicMs();
            if (phase == 0 && showing)
            {
                phase = 1;
                firstAt = now;
                w.restartClient();
            }
            // A separate condition and not an else branch: with afterMs 0 it holds in the same
            // tick that asked for the first restart, which is the case "in the same pass".
            if (phase == 1 && now - firstAt >= c.afterMs && (c.restart || showing))
            {
                phase = 2;
                if (c.restart)
                    w.restartClient();
                else
                    // Apart from the watch, which has to go on should a second window run its loop.
                    QTimer::singleShot(0, &w, &CMonitor::on_startMonitor_clicked);
            }
            // Well after every reopening due: the window that shows is the only one there is.
            if (phase == 2 && now - firstAt >= 4000)
            {
                phase = 3;
                // Counts every dialog the main window owns, visible or not, so an old window that
                // was hidden but not deleted makes this 2.
                aliveAtRest = w.findChildren<QDialog*>().size();
            }
            // Repeated on each tick while a window shows, so a window that opens late is closed as
            // well and the wait below can end.
            if (phase == 3 && shown)
                QTest::keyClick(shown, Qt::Key_Escape);
        });
        watch.start();
        w.on_startMonitor_clicked();
        // Ends when the phases are done and no dialog is left, or after 30 seconds, when the
        // checks below report what is missing.
        for (const long long until = MonotonicMs() + 30000;
             (phase < 3 || w.monitorDialog || !w.findChildren<QDialog*>().isEmpty()) && MonotonicMs() < until;)
            QTest::qWait(50);
        watch.stop();
        EXPECT_EQ(3, phase);
        EXPECT_EQ(1, mostShowing);
        EXPECT_EQ(1, aliveAtRest);
        EXPECT_EQ(nullptr, w.monitorDialog);
        EXPECT_TRUE(w.findChildren<QDialog*>().isEmpty());
        EXPECT_EQ(1, CFakeClient::Live());
    }
}

TEST_F(CMonitorClientTest, WhileClosedEventsAndCommandsAreDroppedAndTheTextsReadDashes)
{
    CMonitor& w = Window();
    {
        // The lock is held for the two writes only and released before messageLoop runs. The
        // values are no dashes, so the change can be seen.
        CEnterScope hold(w.statusLock, "test");
        w.counterText = CString("12");
        w.remainingText = CString("03:00");
    }
    CEvent event(static_cast<CEvent::Type>(106), 0, 0);
    // The pushes are asserted, because empty queues afterwards prove nothing unless something was
    // in them.
    ASSERT_TRUE(g_decoderEvents.Push(event));
    ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(2)));
    w.messageLoop();
    EXPECT_EQ(0u, g_decoderEvents.Count());
    EXPECT_TRUE(g_guiCommands.IsEmpty());
    EXPECT_EQ("----", Utf8(w.counterText));
    EXPECT_EQ("----", Utf8(w.remainingText));
    EXPECT_TRUE(Shows(w.ui->clientStatus, ":/pictures/thumb-down.png"));
    EXPECT_TRUE(w.ui->address->isEnabled());
}

TEST_F(CMonitorClientTest, StatusPictureFollowsTheClientsStatusWhileOpen)
{
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    w.ui->openClient->setChecked(true);
    // Status 2 and status 7 are both shown as connected; only 1 reads as waiting.
    const std::vector<std::tuple<int, const char*, const char*>> cases = {
        {1, ":/pictures/thumb.png", "Waiting to connect"},
        {2, ":/pictures/thumb-up.png", "Connected"},
        {7, ":/pictures/thumb-up.png", "Connected"},
        {0, ":/pictures/thumb-down.png", "Not connected"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::get<0>(c));
        {
            CEnterScope hold(w.statusLock, "test");
            // Written directly in place of a client's report, so each status can be tried without
            // a server.
            w.clientStatus = std::get<0>(c);
        }
        w.messageLoop();
        EXPECT_TRUE(Shows(w.ui->clientStatus, std::get<1>(c)));
        // The accessible name tells in words what the picture shows.
        EXPECT_EQ(std::get<2>(c), w.ui->clientStatus->accessibleName().toStdString());
    }
    // Events and commands wait for the client while it is open.
    ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(2)));
    w.messageLoop();
    // While the client is open messageLoop leaves the queue alone; the same command is dropped on
    // the first pass after closing.
    EXPECT_FALSE(g_guiCommands.IsEmpty());
    w.ui->closeClient->setChecked(true);
    w.messageLoop();
    EXPECT_TRUE(g_guiCommands.IsEmpty());
}

TEST_F(CMonitorClientTest, FixedLocationPlacesTheDisplayWindowAtLeast63PixelsWide)
{
    setMonitorWindowFactory(&createPlaceholderMonitorWindow);
    struct SCase
    {
        const char* width;
        const char* height;
        bool fixed;
        QSize size;
    };
    // A width below 63 is raised to 63, and the height is then raised to at least 63 too. A width
    // that is large enough leaves the height as entered, so 800 x 20 stays. A width of 0 or one
    // that is not a number fixes nothing, and the window keeps Qt's unlimited maximum size.
    const SCase cases[] = {
        {"40", "20", true, QSize(63, 63)},
        {"40", "100", true, QSize(63, 100)},
        {"800", "20", true, QSize(800, 20)},
        {"0", "300", false, QSize()},
        {"wide", "300", false, QSize()},
    };
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    QWidget* main = &w;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.width);
        w.ui->fixedLocation->setChecked(true);
        w.ui->X->setText("10");
        w.ui->Y->setText("20");
        w.ui->width->setText(c.width);
        w.ui->height->setText(c.height);
        // Set up before the window opens, because the click handler returns only after the window
        // has closed.
        CEscapeAnswer answer(&main);
        w.on_startMonitor_clicked();
        ASSERT_TRUE(answer.seen.shown);
        // The main window is hidden while the display window shows, and comes back afterwards.
        EXPECT_FALSE(answer.seen.mainVisible);
        if (c.fixed)
        {
            // An equal minimum and maximum is what fixes the size.
            EXPECT_EQ(c.size, answer.seen.minimum);
            EXPECT_EQ(c.size, answer.seen.maximum);
        }
        else
            EXPECT_EQ(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), answer.seen.maximum);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(nullptr, w.monitorDialog);
    }
    // Opening the window opened the client once, and saved the options.
    EXPECT_EQ(1, CFakeClient::Made());
    EXPECT_TRUE(w.ui->openClient->isChecked());
    // The text is saved as typed, even when it is no usable width.
    EXPECT_EQ("wide", Dump(UserFile("settings/monitor.bin")).value("width").toArray().at(1).toString().toStdString());
}

TEST_F(CMonitorClientTest, BlankCursorOnlyWithHideCursorAndOnlyWhileTheWindowShows)
{
    setMonitorWindowFactory(&createPlaceholderMonitorWindow);
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    // The third round runs without the option again, to show that nothing is left over from the
    // blank cursor of the second.
    for (bool hide : {false, true, false})
    {
        SCOPED_TRACE(hide);
        w.ui->hidecursor->setChecked(hide);
        CEscapeAnswer answer;
        w.on_startMonitor_clicked();
        ASSERT_TRUE(answer.seen.shown);
        EXPECT_EQ(hide, answer.seen.blankCursor);
        // The application's override cursor has to be gone once the window has closed, or the
        // pointer would stay invisible over the main window.
        EXPECT_EQ(nullptr, QApplication::overrideCursor());
    }
}

TEST_F(CMonitorClientTest, FlaggingPointReachesTheRaceStateWhenTheWindowOpens)
{
    setMonitorWindowFactory(&createPlaceholderMonitorWindow);
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    // Ends with 0 after two other values, so going back to the first entry has to reach the race
    // state as well.
    for (int point : {7, 30, 0})
    {
        w.ui->flaggingPoint->setCurrentIndex(point);
        CEscapeAnswer answer;
        w.on_startMonitor_clicked();
        EXPECT_TRUE(answer.seen.shown);
        EXPECT_EQ(static_cast<unsigned>(point), w.raceState.GetFlaggingPoint());
    }
}

TEST_F(CMonitorClientTest, NoWindowFactoryShowsTheMainWindowAgain)
{
    CMonitor& w = Window();
    w.ui->address->setText("127.0.0.5");
    // With no factory set there is no window to wait for, so the call returns by itself and no
    // Escape is needed.
    w.on_startMonitor_clicked();
    EXPECT_EQ(nullptr, w.monitorDialog);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(CMonitorClientTest, AutoStartOpensClientAndWindowInsideTheConstructorUntilEscape)
{
    // Written before Window() is called, because the constructor reads the settings and starts at
    // once.
    WriteWithPython(UserFile("settings/monitor.bin"), {{"autoStart", "TRUE"}, {"address", "127.0.0.5"}});
    setMonitorWindowFactory(&createPlaceholderMonitorWindow);
    // Still null while the constructor runs, since no window can be named yet; the answer has to
    // be waiting all the same, as the display window opens and closes inside that constructor.
    QWidget* main = nullptr;
    CEscapeAnswer answer(&main);
    CMonitor& w = Window();
    main = &w;
    EXPECT_TRUE(answer.seen.shown);
    EXPECT_EQ(1, CFakeClient::Live());
    EXPECT_EQ("ws://127.0.0.5:8080/web/websocket.script", CFakeClient::LastUrl());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(nullptr, w.monitorDialog);
}

TEST_F(CMonitorClientTest, AutoStartIsOnlyTheExactText)
{
    // A different case or a trailing blank does not count as "TRUE".
    for (const char* text : {"true", "True", "TRUE "})
    {
        SCOPED_TRACE(text);
        // The store lives on between rounds, so values loaded for the previous text have to go
        // first.
        settingsStore().clear();
        WriteWithPython(UserFile("settings/monitor.bin"), {{"autoStart", text}, {"address", "127.0.0.5"}});
        // The factory is set so that the text alone can be the reason that nothing opens.
        setMonitorWindowFactory(&createPlaceholderMonitorWindow);
        CMonitor& w = Window();
        EXPECT_EQ(nullptr, w.client);
        EXPECT_EQ(0, CFakeClient::Made());
        // Ends the window inside the loop, so that the next round constructs a new one and reads
        // the new file.
        EndWindow();
    }
}
