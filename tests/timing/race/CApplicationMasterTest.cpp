// Master and slave instances. In this process: the master ring that the operator's actions fill,
// what a slave forwards and what it keeps, the slave switch and the transmission of results. As
// two processes on 127.0.0.1 (tests/timing/hosts/instance_host.cpp, each window in its own home
// and lock folder, the master's web server on port 8080): what reaches the slave from the master
// and back, with the right and with a wrong control key, and that remote commands stay where
// they were executed. Tests that use port 8080 carry "Port8080" in their name.

#include "common/feeds/CSlaveClient.h"
#include "tests/feeds/HostProcess.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/MasterEventsKit.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace eventpump;

namespace
{

const QString kRed = QStringLiteral("#centralwidget { background-color: rgb(255, 0, 0); }");

// The number each marked command carries, in the order of the events.
std::vector<int> Marks(const std::vector<CSlaveEvent>& events)
{
    std::vector<int> marks;
    for (const CSlaveEvent& event : events)
        marks.push_back(event.command.info.toString().toInt());
    return marks;
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> range;
    for (int i = first; i <= last; ++i)
        range.push_back(i);
    return range;
}

int RedPixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixel(x, y) == qRgb(255, 0, 0);
    return red;
}

class CMasterTest : public CRunTest
{
public:
    QString StyleSheet() { return ui().centralwidget->styleSheet(); }
    void SetUp() override
    {
        CRunTest::SetUp();
        ASSERT_FALSE(CApplication::appliedSlaveState);
    }
    void TearDown() override
    {
        CRunTest::TearDown();
        CApplication::appliedSlaveState = false;
    }
    // A slave whose link was never started: what it forwards is dropped and counted.
    void UnlinkedSlave(bool forward)
    {
        ui().slaveInstance->setChecked(true);
        ui().slaveToMaster->setChecked(forward);
    }
    void AddResults(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
        {
            // A stored row holds its run: an inserted row is loaded as the shown run.
            CRaceState run;
            run.name = name;
            CRow row = ui().resultSummary->GetColumns();
            row["name"] = CVariant(CString(name));
            row["data"] = CVariant(run.toByteArray(0, false));
            ASSERT_TRUE(ui().resultSummary->Insert(row));
        }
    }
    void SelectResults(std::initializer_list<int> rows)
    {
        QTableView* view = ui().resultSummary->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(CMasterTest, SixHundredSendsLeaveTheLast512InOrder)
{
    CRaceState& state = app().raceState;
    const auto marked = [](int i)
    { return CSlaveEvent(CGuiCommand(CGuiCommand::ShowHeat, CString(std::to_string(i).c_str()))); };
    EXPECT_EQ(nullptr, state.masterEvents.load());
    for (int i = 1; i <= 599; ++i)
        app().sendSlaveEvent(marked(i));
    // A reader just past the write position sees every slot but the next one to be written.
    EXPECT_EQ(599u % 512u, masterevents::Position(state));
    EXPECT_EQ(Range(89, 599), Marks(masterevents::Since(state, 88)));
    app().sendSlaveEvent(marked(600));
    EXPECT_EQ(88u, masterevents::Position(state));
    EXPECT_EQ(std::vector<int>{600}, Marks(masterevents::Since(state, 87)));
    // The first 88 are gone: a reader that had read up to 512 gets 513 on.
    EXPECT_EQ(Range(513, 600), Marks(masterevents::Since(state, 0)));
    EXPECT_EQ(600, LinesHolding("MASTER: 2"));
}

TEST_F(CMasterTest, EveryKindGoesIntoTheRingOfAMaster)
{
    CEvent penalty(CEvent::FlagBlack, kNow, 0);
    penalty.competitorNumber = "12";
    app().sendSlaveEvent(CSlaveEvent(penalty));
    app().sendSlaveEvent(CSlaveEvent(CGuiCommand::Start));
    app().sendSlaveEvent(CSlaveEvent(app().raceState));
    const std::vector<CSlaveEvent> events = masterevents::Since(app().raceState, 0);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(CSlaveEvent::TimingEvent, events[0].kind);
    EXPECT_EQ(CString("12"), events[0].event.competitorNumber);
    EXPECT_EQ(CGuiCommand::Start, events[1].command.command);
    EXPECT_EQ(CSlaveEvent::RaceStateSnapshot, events[2].kind);
    for (const char* line : {"MASTER: 1", "MASTER: 2", "MASTER: 3"})
        EXPECT_EQ(1, LinesHolding(line)) << line;
}

TEST_F(CMasterTest, ARemoteStartOnASlaveSendsNothingBackButItsOwnActionsGoToTheMaster)
{
    UnlinkedSlave(true);
    CSlaveClient& link = app().slaveLink();
    Command(CGuiCommand::Start);
    Pump();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    Command(CGuiCommand::FlagYellow, "", 2);
    Pump();
    EXPECT_EQ(CEvent::FlagYellow, LoggedTypes().back());
    EXPECT_EQ(0u, link.GetDroppedCount());

    // The operator's own flag is forwarded (and, with the link down, dropped).
    Click("flagGreen");
    EXPECT_EQ(1u, link.GetDroppedCount());
    EXPECT_EQ(1, LinesHolding("Slave link down: 1 record(s) of kind 2 dropped"));
    // Not without slaveToMaster.
    ui().slaveToMaster->setChecked(false);
    Click("flagClear");
    EXPECT_EQ(1u, link.GetDroppedCount());
    // Only events, commands and snapshots are forwarded.
    ui().slaveToMaster->setChecked(true);
    app().sendSlaveEvent(CSlaveEvent());
    EXPECT_EQ(1, LinesHolding("Do not transmit 0"));
    EXPECT_EQ(1u, link.GetDroppedCount());
    // A slave keeps no ring.
    EXPECT_EQ(nullptr, app().raceState.masterEvents.load());
}

TEST_F(CMasterTest, SwitchingSlaveOnTwiceOnlyUpdatesTheTwoWidgetsPort8080)
{
    // Nothing listens on the master's port (its lock is held): the link keeps retrying.
    ui().primaryServer->setText("127.0.0.1");
    ui().remoteControlKey->setText("slave-and-master-key");
    ui().checkWebServer->setChecked(true);
    ASSERT_NE(nullptr, g_raceServer);
    CSlaveClient& link = app().slaveLink();
    const CString url("ws://127.0.0.1:8080/web/master.script");

    ui().slaveInstance->click();
    EXPECT_TRUE(CApplication::appliedSlaveState);
    EXPECT_FALSE(ui().transmitResultsToMaster->isHidden());
    EXPECT_TRUE(ui().primaryServer->isReadOnly());
    EXPECT_TRUE(StyleSheet().endsWith(kRed));
    // A slave runs no web server of its own.
    EXPECT_FALSE(ui().checkWebServer->isChecked());
    EXPECT_EQ(nullptr, g_raceServer);
    EXPECT_TRUE(link.IsRunning());
    EXPECT_EQ(url, link.GetUrl().toString(false));

    // What the first call did is changed behind its back; the second call mends the two
    // widgets only.
    app().setupWidgetStyles(false);
    ui().transmitResultsToMaster->hide();
    ui().primaryServer->setReadOnly(false);
    ui().primaryServer->setText("127.0.0.2");
    {
        QSignalBlocker quiet(ui().checkWebServer);
        ui().checkWebServer->setChecked(true);
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(&app(), "on_slaveInstance_clicked", Q_ARG(bool, true)));
    EXPECT_FALSE(ui().transmitResultsToMaster->isHidden());
    EXPECT_TRUE(ui().primaryServer->isReadOnly());
    EXPECT_FALSE(StyleSheet().contains(kRed));
    EXPECT_TRUE(ui().checkWebServer->isChecked());
    EXPECT_TRUE(link.IsRunning());
    EXPECT_EQ(url, link.GetUrl().toString(false));
    {
        QSignalBlocker quiet(ui().checkWebServer);
        ui().checkWebServer->setChecked(false);
    }

    // Off: a master again, without its link.
    app().setupWidgetStyles(true);
    ui().slaveInstance->click();
    EXPECT_FALSE(CApplication::appliedSlaveState);
    EXPECT_TRUE(ui().transmitResultsToMaster->isHidden());
    EXPECT_FALSE(ui().primaryServer->isReadOnly());
    EXPECT_FALSE(StyleSheet().contains(kRed));
    EXPECT_FALSE(link.IsRunning());
}

TEST_F(CMasterTest, ASlavesCentralWidgetIsRedPort8080)
{
    app().show();
    ui().primaryServer->setText("127.0.0.1");
    const int master = RedPixels(ui().centralwidget);
    ui().slaveInstance->click();
    const int slave = RedPixels(ui().centralwidget);
    const QSize size = ui().centralwidget->size();
    EXPECT_EQ(0, master);
    // The margins around the pages at least.
    EXPECT_GT(slave, size.width() + size.height()) << size.width() << "x" << size.height();
    ui().slaveInstance->click();
    EXPECT_EQ(0, RedPixels(ui().centralwidget));
}

TEST_F(CMasterTest, TransmittingResultsAsksFirstAndSendsTheSelectedRowsWhateverSlaveToMasterSays)
{
    UnlinkedSlave(false);
    AddResults({"Run A", "Run B", "Run C", "Run D"});
    CSlaveClient& link = app().slaveLink();
    QPushButton* transmit = ui().transmitResultsToMaster;

    // Nothing selected: no question, nothing sent.
    transmit->click();
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(0u, link.GetDroppedCount());

    SelectResults({3, 0, 2});
    answers.answer = QMessageBox::No;
    transmit->click();
    EXPECT_EQ(std::vector<std::string>{"question Question: Transmit selected results to server?"},
              answers.asked);
    EXPECT_EQ(0u, link.GetDroppedCount());

    answers.answer = QMessageBox::Yes;
    transmit->click();
    EXPECT_EQ(2u, answers.asked.size());
    EXPECT_EQ(3u, link.GetDroppedCount());
    EXPECT_EQ(3, LinesHolding("Slave link down: 1 record(s) of kind 2 dropped"));
    EXPECT_EQ(nullptr, app().raceState.masterEvents.load());
}

// ---- A master and a slave as two processes ----

const char* const kKey = "paddock-control-0042";

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One window host in its own home, lock and start folder below root.
std::unique_ptr<CHostProcess> StartHost(const std::string& root, const std::string& arguments)
{
    for (const char* folder : {"", "/home", "/config", "/lock", "/start"})
        mkdir((root + folder).c_str(), 0700);
    const std::string script = "cd '" + root + "/start' && HOME='" + root + "/home' XDG_CONFIG_HOME='" +
                               root + "/config' LAPWRIGHT_LOCK_DIR='" + root +
                               "/lock' QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 exec '" +
                               std::string(LW_INSTANCE_HOST) + "' " + arguments + " 2>>'" + root +
                               "/host.log'";
    return std::unique_ptr<CHostProcess>(new CHostProcess({"/bin/sh", "-c", script}));
}

class CInstancesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_instances_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
    }
    void TearDown() override
    {
        for (std::unique_ptr<CHostProcess>* host : {&slave, &master})
        {
            if (!*host)
                continue;
            (*host)->Send("quit");
            EXPECT_FALSE((*host)->WaitFor("bye", 30000).empty());
            host->reset();
        }
        RunCommand("rm -rf '" + root + "'");
    }

    void StartMaster(bool loopbackRule = false)
    {
        master = StartHost(root + "/master", std::string("master ") + kKey);
        ASSERT_EQ("ready", master->WaitFor("ready", 40000)) << Log("master");
        if (!loopbackRule)
        {
            // A slave on 127.0.0.1 counts as one on the track's network: the key decides.
            master->Send("loopback off");
            ASSERT_FALSE(master->WaitFor("ok loopback").empty());
        }
    }
    void StartSlave(const std::string& key, bool forward)
    {
        slave = StartHost(root + "/slave", "slave '" + key + "' " + (forward ? "forward" : "keep"));
        ASSERT_EQ("ready", slave->WaitFor("ready", 40000)) << Log("slave");
        ASSERT_TRUE(Until(*slave, [](const QJsonObject& s) { return s.value("connected").toBool(); }));
    }
    // The slave's page on the master has taken its read position: a command of the master
    // reaches the slave.
    void Follow()
    {
        const long long until = NowMs() + 30000;
        while (NowMs() < until)
        {
            size_t from = slave->LineCount();
            master->Send("sync");
            if (!slave->WaitFor("Remote command 28 (4 bytes)", from, 1000).empty())
                return;
        }
        FAIL() << "the slave does not follow its master";
    }

    std::string Log(const char* host) { return RunCommand("cat '" + root + "/" + host + "/host.log'"); }

    static QJsonObject State(CHostProcess& host)
    {
        size_t from = host.LineCount();
        host.Send("state");
        const std::string line = host.WaitFor("state {", from, 10000);
        return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(line.find('{')))).object();
    }
    static bool Until(CHostProcess& host, const std::function<bool(const QJsonObject&)>& holds,
                      int ms = 30000)
    {
        const long long until = NowMs() + ms;
        while (NowMs() < until)
        {
            if (holds(State(host)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static void Do(CHostProcess& host, const std::string& command)
    {
        size_t from = host.LineCount();
        host.Send(command);
        const std::string word = command.substr(0, command.find(' '));
        EXPECT_EQ("ok " + word, host.WaitFor(" " + word, from, 10000)) << command;
    }

    // The log rows of the type (and the competitor number, when given).
    static int Logged(const QJsonObject& state, int type, const char* number = nullptr, int fp = -1)
    {
        int n = 0;
        for (const QJsonValue& row : state.value("log").toArray())
        {
            const QJsonObject o = row.toObject();
            n += o.value("type").toInt() == type && (!number || o.value("number").toString() == number) &&
                 (fp < 0 || o.value("fp").toInt() == fp);
        }
        return n;
    }
    static int RunState(const QJsonObject& state) { return state.value("runState").toInt(); }

    std::string root;
    std::unique_ptr<CHostProcess> master;
    std::unique_ptr<CHostProcess> slave;
};

TEST_F(CInstancesTest, TheMastersControlsReachTheSlaveAndItsPassingsDoNotPort8080)
{
    StartMaster();
    StartSlave(kKey, false);
    Follow();
    QJsonObject state = State(*slave);
    EXPECT_TRUE(state.value("red").toBool());
    EXPECT_FALSE(state.value("webServerChecked").toBool());

    Do(*master, "click start");
    Do(*master, "click flagYellow");
    // The flag of a flagging point travels as the event itself; a command carries no point.
    Do(*master, "flag 106 3");
    Do(*master, "passing 4711");
    Do(*master, "text competitorNumber 12");
    Do(*master, "click eventBlack");
    ASSERT_TRUE(Until(*slave, [](const QJsonObject& s) { return Logged(s, CEvent::FlagBlack, "12") == 1; }))
        << Log("slave");
    state = State(*slave);
    EXPECT_EQ(CRaceState::Running, RunState(state));
    EXPECT_EQ(1, Logged(state, CEvent::RunStart));
    EXPECT_EQ(1, Logged(state, CEvent::FlagYellow, nullptr, 0));
    EXPECT_EQ(1, Logged(state, CEvent::FlagYellow, nullptr, 3));
    EXPECT_EQ(0, Logged(state, CEvent::Passing));

    const QJsonObject masterState = State(*master);
    EXPECT_EQ(CRaceState::Running, RunState(masterState));
    EXPECT_EQ(1, Logged(masterState, CEvent::Passing));
    EXPECT_EQ(1, Logged(masterState, CEvent::FlagBlack, "12"));
    for (const char* line : {"MASTER: 1", "MASTER: 2"})
        EXPECT_FALSE(master->Lines(line).empty()) << line;
}

// No warm-up from the master: the slave's own penalty shows that the master's page runs for it,
// and the master's very first event, its operator's start, must reach it.
TEST_F(CInstancesTest, ASlaveFollowsTheFirstStartOfAMasterThatHadSentNothingPort8080)
{
    StartMaster();
    StartSlave(kKey, true);
    Do(*slave, "text competitorNumber 5");
    Do(*slave, "click eventBlack");
    ASSERT_TRUE(Until(*master, [](const QJsonObject& s) { return Logged(s, CEvent::FlagBlack, "5") == 1; }))
        << Log("master");
    // Nothing sent yet: no ring (-1) or an empty one.
    EXPECT_GE(0, State(*master).value("ring").toInt());

    Do(*master, "click start");
    EXPECT_TRUE(Until(*slave, [](const QJsonObject& s) { return RunState(s) == CRaceState::Running; })) << Log("slave");
    EXPECT_EQ(1, Logged(State(*slave), CEvent::RunStart));
}

TEST_F(CInstancesTest, TheSlavesPenaltyReachesTheMasterOnlyWithSlaveToMasterButItsResultsAlwaysPort8080)
{
    StartMaster();
    Do(*master, "results Master");
    StartSlave(kKey, false);
    Follow();

    Do(*slave, "text competitorNumber 7");
    Do(*slave, "click eventBlack");
    Do(*slave, "results Run-A Run-B Run-C Run-D");
    Do(*slave, "select 3 0 2");
    Do(*slave, "click transmitResultsToMaster");
    const QJsonArray appended{"Master", "Run-A", "Run-C", "Run-D"};
    ASSERT_TRUE(
        Until(*master, [&](const QJsonObject& s) { return s.value("results").toArray().size() >= 4; }))
        << Log("master");
    EXPECT_EQ(appended, State(*master).value("results").toArray());

    Do(*slave, "check slaveToMaster 1");
    Do(*slave, "text competitorNumber 8");
    Do(*slave, "click eventBlack");
    ASSERT_TRUE(Until(*master, [](const QJsonObject& s) { return Logged(s, CEvent::FlagBlack, "8") == 1; }))
        << Log("master");
    EXPECT_EQ(0, Logged(State(*master), CEvent::FlagBlack, "7"));
    EXPECT_EQ(1, Logged(State(*slave), CEvent::FlagBlack, "7"));
}

TEST_F(CInstancesTest, AMasterIgnoresASlaveWithAWrongKeyWhileTheSlaveStillFollowsPort8080)
{
    StartMaster();
    StartSlave("another-pit-key-0043", true);
    Follow();

    bool refused = false;
    size_t at = master->LineCount();
    // The refusal is logged at most once a second for a peer: send until it is.
    for (int i = 0; i < 10 && !refused; ++i)
    {
        Do(*slave, "text competitorNumber 9");
        Do(*slave, "click eventBlack");
        refused =
            !master->WaitFor("Remote control refused: handleSlaveEvent from 127.0.0.1", at, 2000).empty();
    }
    EXPECT_TRUE(refused) << Log("master");

    Do(*master, "click start");
    EXPECT_TRUE(Until(*slave, [](const QJsonObject& s) { return RunState(s) == CRaceState::Running; }));
    EXPECT_EQ(0, Logged(State(*master), CEvent::FlagBlack));
}

TEST_F(CInstancesTest, ARemoteStartRunsTheMasterOnlyAndItsOperatorsF1RunsBothPort8080)
{
    if (access("/usr/bin/curl", X_OK) != 0)
        GTEST_SKIP() << "curl is missing";
    StartMaster();
    StartSlave(kKey, false);
    Follow();
    const int ring = State(*master).value("ring").toInt();

    const std::string answer =
        RunCommand(std::string("/usr/bin/curl -s -H 'Authorization: Bearer ") + kKey +
                   "' 'http://127.0.0.1:8080/web/controlEvent.script?cmd=guiCommand&value=2'");
    EXPECT_NE(std::string::npos, answer.find("GUI command sent")) << answer;
    ASSERT_TRUE(Until(*master, [](const QJsonObject& s) { return RunState(s) == CRaceState::Running; }));
    EXPECT_EQ(ring, State(*master).value("ring").toInt());

    // A later command of the master's operator has arrived; the start has not.
    Do(*master, "click flagYellow");
    ASSERT_TRUE(Until(*slave, [](const QJsonObject& s) { return Logged(s, CEvent::FlagYellow) == 1; }));
    EXPECT_EQ(CRaceState::Stopped, RunState(State(*slave)));

    Do(*master, "key F1");
    EXPECT_TRUE(Until(*slave, [](const QJsonObject& s) { return RunState(s) == CRaceState::Running; }));
    EXPECT_EQ(CRaceState::Running, RunState(State(*master)));
}

} // namespace
