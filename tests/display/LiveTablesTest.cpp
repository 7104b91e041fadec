// The result table and the leaders' table fed as the display feeds them: by its WebSocket client
// from the timing program's race web server of this process (websocket.script from the
// resources), and by its RMonitor client from our own RMonitor server, both on 127.0.0.1. The
// panels run on this thread; each wait polls its condition with a generous bound.

#include "common/base/CCriticalSection.h"
#include "common/base/CFile.h"
#include "common/decoders/RemoteCommands.h"
#include "common/feeds/CGuiCommand.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CRMonitorClient.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "display/panels/CWidgetTimerView.h"
#include "display/panels/CWidgetTop.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/feeds/MonitorHostKit.h"
#include "tests/feeds/RMonitorFixture.h"
#include "tests/race/RaceTestKit.h"
#include "tests/widgets/QtApp.h"
#include "timing/window/TimingEntry.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{

// The display window's values, as a data client sees them.
struct SHost : SMonitorHostValues
{
    void WantFullState(bool on)
    {
        CEnterScope hold(statusLock, "test");
        fullStateWanted = on;
    }
};

// Runs the GUI thread's events and the given step until the condition holds.
bool Until(const std::function<bool()>& condition, const std::function<void()>& step, int ms = 30000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;)
    {
        step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void DrainQueues()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
    g_decoderEvents.Clear();
}

// ---------------------------------------------------------------------------------------------
// The result table over the WebSocket link, by every road a display comes to a running run.

class CSummaryLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        char pattern[] = "/tmp/lw_summary_link_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
        settingsStore().clear();
        // The web pages from the program's own resources.
        registerResources();
        DrainQueues();
        CWSMonitorClient::ResetModeRequests();
        kit.state.name = "Free practise";
        server.reset(new CRaceServer(&kit.state, CString(":"), CString(), CString(), CString(), 0));
        ASSERT_TRUE(server->IsRunning());
        port = server->GetPort();
    }

    void TearDown() override
    {
        panels.clear();
        clients.clear();
        hosts.clear();
        server.reset();
        DrainQueues();
        settingsStore().clear();
        setenv("HOME", oldHome.c_str(), 1);
        RemoveTree(folder);
    }

    SHost& NewHost()
    {
        hosts.emplace_back(new SHost);
        return *hosts.back();
    }
    // A client for the host, as the main window opens one.
    void Link(SHost& host)
    {
        const CUrl url(CString(("ws://127.0.0.1:" + std::to_string(port) + "/web/websocket.script").c_str()));
        clients.emplace_back(new CWSMonitorClient(url, host.Refs(), CString()));
    }
    void Unlink() { clients.clear(); }
    // A "Summary" place of a display window: the window asks for the whole state first.
    CWidgetTimerView& Open(SHost& host)
    {
        host.WantFullState(true);
        panels.emplace_back(new CWidgetTimerView(&host.raceState, &folders, true, nullptr));
        panels.back()->show();
        return *panels.back();
    }
    // The window goes: the place with it, and the wish for the whole state.
    void Close(SHost& host)
    {
        panels.clear();
        host.WantFullState(false);
    }

    // One lap for each kart, a second apart, a minute after the last round.
    void Round()
    {
        at += 60000;
        for (unsigned k = 1; k <= karts; ++k)
            kit.Pass(at + k * 1000, k);
    }
    void StartRun()
    {
        at += 1000;
        kit.Command(at, CEvent::RunStart);
        Round();
    }
    unsigned RunNumber()
    {
        CEnterScope hold(kit.state, "test");
        return kit.state.runNumber;
    }

    // The table shows the timing program's run: its title, and each kart's laps as Lapwright
    // has them now.
    bool ShowsTheRun(CWidgetTimerView& panel)
    {
        CTableEditor* editor = panel.tableEditor();
        if (Utf8(editor->GetModel().GetTitle()).find("Free practise") == std::string::npos)
            return false;
        if (editor->GetRowCount() != kit.state.GetLapRecordCount())
            return false;
        const CRow columns = editor->GetColumns();
        const int number = columns.IndexOf(CString("number"));
        const int lap = columns.IndexOf(CString("lap"));
        for (unsigned i = 0; i < editor->GetRowCount(); ++i)
        {
            const CRow row = editor->GetRow(i);
            const CLapRecord source = kit.state.FindLapRecord(row.GetValue(number).toString(CString()));
            if (source.competitor.number.IsEmpty() || row.GetValue(lap).toUInt() != source.lap)
                return false;
        }
        return editor->GetRowCount() > 0;
    }
    // Keeps the race going (a round every few seconds of the test) until the panel shows it.
    bool Follows(CWidgetTimerView& panel)
    {
        long long last = 0;
        return Until([&] { return ShowsTheRun(panel); },
                     [&] {
                         const long long now = MonotonicMs();
                         if (now - last > 3000)
                         {
                             Round();
                             last = now;
                         }
                         panel.UpdateView();
                     });
    }
    static std::string Title(CWidgetTimerView& panel) { return Utf8(panel.tableEditor()->GetModel().GetTitle()); }

    const unsigned karts = 4;
    long long at = 0;
    kit::CKit kit;
    std::unique_ptr<CRaceServer> server;
    int port = 0;
    std::string folder, oldHome;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    std::vector<std::unique_ptr<SHost>> hosts;
    std::vector<std::unique_ptr<CWSMonitorClient>> clients;
    std::vector<std::unique_ptr<CWidgetTimerView>> panels;
};

TEST_F(CSummaryLinkTest, ConcurrentAWindowReopenedMidRunShowsTheRunningRun)
{
    SHost& host = NewHost();
    Link(host);
    StartRun();
    ASSERT_TRUE(Follows(Open(host))) << Title(*panels.back());
    for (int reopening = 1; reopening <= 3; ++reopening)
    {
        SCOPED_TRACE(reopening);
        Close(host);
        // The link asks for the header only meanwhile, and the race goes on.
        Until([] { return false; }, [] {}, 1500);
        Round();
        Until([] { return false; }, [] {}, 1500);
        CWidgetTimerView& panel = Open(host);
        EXPECT_TRUE(Follows(panel)) << Title(panel) << ", " << panel.tableEditor()->GetRowCount() << " rows";
    }
}

TEST_F(CSummaryLinkTest, ConcurrentASecondDisplayLinkedMidRunShowsTheRunningRun)
{
    SHost& first = NewHost();
    Link(first);
    StartRun();
    ASSERT_TRUE(Follows(Open(first)));
    Round();
    SHost& second = NewHost();
    Link(second);
    panels.emplace_back(new CWidgetTimerView(&second.raceState, &folders, true, nullptr));
    second.WantFullState(true);
    CWidgetTimerView& panel = *panels.back();
    EXPECT_TRUE(Follows(panel)) << Title(panel) << ", " << panel.tableEditor()->GetRowCount() << " rows";
}

TEST_F(CSummaryLinkTest, ConcurrentAReconnectedLinkShowsTheRunningRun)
{
    SHost& host = NewHost();
    Link(host);
    StartRun();
    CWidgetTimerView& panel = Open(host);
    ASSERT_TRUE(Follows(panel));
    // A saved configuration closes the link and opens a new one; the window is opened again.
    Close(host);
    Unlink();
    Round();
    Round();
    Link(host);
    CWidgetTimerView& again = Open(host);
    EXPECT_TRUE(Follows(again)) << Title(again) << ", " << again.tableEditor()->GetRowCount() << " rows";
}

TEST_F(CSummaryLinkTest, ConcurrentTheNextRunStartedWhileLinkedIsShown)
{
    SHost& host = NewHost();
    Link(host);
    StartRun();
    CWidgetTimerView& panel = Open(host);
    ASSERT_TRUE(Follows(panel));
    const unsigned first = RunNumber();
    at += 5000;
    kit.Command(at, CEvent::RunStop);
    Until([] { return false; }, [&] { panel.UpdateView(); }, 1500);
    kit.state.ClearLapRecords();
    at += 1000;
    kit.Command(at, CEvent::RunStart);
    {
        // The timing program numbers its runs; the engine alone does not.
        CEnterScope hold(kit.state, "test");
        kit.state.runNumber = first + 1;
    }
    Round();
    EXPECT_TRUE(Follows(panel)) << Title(panel) << ", " << panel.tableEditor()->GetRowCount() << " rows";
}

// A window opened on a link that carries the header only: the panel's first pass may come before
// the whole state does, and the whole state then comes with the race time the header already
// had. No passing follows (a quiet moment of the run, karts in the pits, a final on its grid):
// the table must still take the records it has been sent.
TEST_F(CSummaryLinkTest, ConcurrentTheWholeStateAfterTheFirstPassIsShownWithoutAnotherPassing)
{
    SHost& host = NewHost();
    Link(host);
    StartRun();
    const auto raceTime = [](CRaceState& state) {
        CEnterScope hold(state, "test");
        return state.raceTime;
    };
    ASSERT_TRUE(Until([&] { return raceTime(host.raceState) == raceTime(kit.state); }, [] {}));
    ASSERT_EQ(0u, host.raceState.GetLapRecordCount());
    panels.emplace_back(new CWidgetTimerView(&host.raceState, &folders, true, nullptr));
    CWidgetTimerView& panel = *panels.back();
    panel.show();
    panel.UpdateView();
    host.WantFullState(true);
    ASSERT_TRUE(Until([&] { return host.raceState.GetLapRecordCount() == kit.state.GetLapRecordCount(); }, [] {}));
    EXPECT_TRUE(Until([&] { return ShowsTheRun(panel); }, [&] { panel.UpdateView(); }, 3000))
        << Title(panel) << ", " << panel.tableEditor()->GetRowCount() << " rows";
}

// ---------------------------------------------------------------------------------------------
// The leaders' table on a display fed by an RMonitor stream.

class CTopRMonitorTest : public rmon::CRMonitorFixture
{
protected:
    void SetUp() override
    {
        TestApp();
        DrainQueues();
        RegisterRemoteCommandSink();
    }
    void TearDown() override
    {
        panel.reset();
        client.reset();
        SetRemoteCommandSink(nullptr);
        DrainQueues();
        rmon::CRMonitorFixture::TearDown();
    }

    // One feed cycle, then the wait until the display's reader has applied all of it.
    void Send()
    {
        if (clients.empty())
            Connect();
        sent += Cycle().size() + 1;
        ASSERT_TRUE(rmon::WaitFor([&] { return client->GetRecordCount() == sent && !g_decoderEvents.HasEvents(); },
                                  30000))
            << client->GetRecordCount() << " of " << sent;
    }

    bool Shows(const std::vector<std::string>& names)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (!panel->paintedName(int(i)).startsWith(QString::fromStdString(names[i])))
                return false;
        return true;
    }
    bool Until(const std::vector<std::string>& names)
    {
        return ::Until([&] { return Shows(names); }, [] {});
    }
    std::string Painted()
    {
        std::string out;
        for (int i = 0; i < 3; ++i)
            out += "[" + panel->paintedName(i).toStdString() + "]";
        return out;
    }

    SHost host;
    std::unique_ptr<CRMonitorClient> client;
    std::unique_ptr<CWidgetTop> panel;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    unsigned long long sent = 0;
};

TEST_F(CTopRMonitorTest, ConcurrentTheRowsFollowARaceFedByAnRMonitorStream)
{
    StartServer();
    host.raceState.SetClock(&clock);
    CRMonitorFeedReader::STimings timings;
    timings.retryMs = 100;
    timings.clearPauseMs = 0;
    CUrl url;
    url.host = CString("127.0.0.1");
    url.port = port;
    client.reset(new CRMonitorClient(url, host.Refs(), timings, &clock));
    ASSERT_TRUE(rmon::WaitFor([&] { return server->Count() == 1; }, 30000));

    panel.reset(new CWidgetTop(&folders, &host.raceState, 3, false, false, nullptr));
    panel->resize(1500, 150);
    panel->show();
    ASSERT_TRUE(QMetaObject::invokeMethod(panel.get(), "StartUpdate", Qt::DirectConnection));
    QCoreApplication::processEvents();

    const CDriver drivers[] = {rmon::Competitor("R1", "11", 1001, "Anna", "Alpha", "Senior"),
                               rmon::Competitor("R2", "22", 1002, "Bert", "Bravo", "Senior"),
                               rmon::Competitor("R3", "33", 1003, "Cecil", "Charlie", "Senior")};
    StartLapRun(0, 10);
    Send();
    // A first round in the order 1, 2, 3.
    for (int i = 0; i < 3; ++i)
        PassAs(60000 + i * 1000, drivers[i], 1001 + i);
    clock.Advance(1000);
    Send();
    EXPECT_TRUE(Until({"ALPHA", "BRAVO", "CHARLIE"})) << Painted();
    // The second round turns the order round: the rows follow without a resize.
    for (int i = 2; i >= 0; --i)
        PassAs(120000 - i * 20000, drivers[i], 1001 + i);
    clock.Advance(1000);
    Send();
    EXPECT_TRUE(Until({"CHARLIE", "BRAVO", "ALPHA"})) << Painted();
}

} // namespace
