// The 100 ms event pump of the main window: its edge cases, every remote command, the progress
// window, the deferred save and the event log as Python's sqlite3 reads it.

#include "common/base/CFile.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CListEditor.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/dialogs/CProcessingEvents.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace eventpump;

namespace
{

// The name ends up in the GoogleTest name and so must be unique and free of spaces or punctuation.
// The function drives the fixture from outside, through its public members.
struct SPumpCase
{
    const char* name;
    std::function<void(CPumpTest&)> run;
};

// The expected event types become plain ints in a vector, the form in which they can be compared
// as a whole, order included, with LoggedTypes.
std::vector<int> Types(std::initializer_list<int> types)
{
    return std::vector<int>(types);
}

// The start event stays in the log, so expected lists after this call begin with RunStart. A
// failed ASSERT leaves only this helper: the test is marked as failed, but the calling case goes
// on.
void StartRun(CPumpTest& t)
{
    t.Queue(t.Control(CEvent::RunStart, kNow));
    t.Pump();
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), t.app().raceState.runState);
}

const SPumpCase kPumpCases[] = {
    {"BothQueuesEmptyOnlyMirror",
     [](CPumpTest& t)
     {
         // The state is set directly and no event is queued, so the buttons can only follow if the
         // pump mirrors the state even when it has nothing to apply.
         t.app().raceState.flag = CEvent::FlagRed;
         t.app().raceState.lights = CEvent::LightsRed;
         t.Pump();
         EXPECT_TRUE(t.ui().flagRed->isChecked());
         EXPECT_FALSE(t.ui().flagClear->isChecked());
         EXPECT_TRUE(t.ui().lightsRed->isChecked());
         EXPECT_TRUE(t.ui().endOfRun->isChecked());
         EXPECT_TRUE(t.Logged().empty());
         // The database is asked from outside as well. The output ends with a line break, so only
         // its first character is compared.
         EXPECT_EQ("0",
                   RunCommand("sqlite3 '" + t.EventDatabase() + "' 'SELECT count(*) FROM log'").substr(0, 1));
         EXPECT_TRUE(t.app().pumpIdle);
     }},
    {"SixHundredCommandsOnly511Fit",
     [](CPumpTest& t)
     {
         // Push answers true or false, so the sum counts the accepted commands: 511 of 600, the
         // other 89 are refused.
         int accepted = 0;
         for (int i = 0; i < 600; ++i)
             accepted += g_guiCommands.Push(CGuiCommand(CGuiCommand::FlagClear));
         EXPECT_EQ(511, accepted);
         EXPECT_FALSE(g_guiCommands.Push(CGuiCommand(CGuiCommand::FlagClear)));
         // One call works off the full queue: each accepted command leaves one FlagClear row, and
         // afterwards there is room again for a push.
         t.Pump();
         const std::vector<int> types = t.LoggedTypes();
         EXPECT_EQ(511u, types.size());
         EXPECT_EQ(511, std::count(types.begin(), types.end(), static_cast<int>(CEvent::FlagClear)));
         EXPECT_TRUE(g_guiCommands.IsEmpty());
         EXPECT_TRUE(g_guiCommands.Push(CGuiCommand(CGuiCommand::FlagClear)));
     }},
    {"RemoteCommandEventRunsAtTheNextCall",
     [](CPumpTest& t)
     {
         // A command that arrives as an event is only handed on by the first call and carried out
         // by the second. The wrapping event itself is not logged; the rows are those of the
         // start, which also switches the lights off.
         t.Queue(CGuiCommand(CGuiCommand::Start).toEvent());
         t.Pump();
         EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), t.app().raceState.runState);
         EXPECT_TRUE(t.Logged().empty());
         t.Pump();
         EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), t.app().raceState.runState);
         EXPECT_EQ(Types({CEvent::RunStart, CEvent::LightsOff}), t.LoggedTypes());
     }},
    {"RedFlagCommandGivesFlagThenPause",
     [](CPumpTest& t)
     {
         CGuiCommand red(CGuiCommand::FlagRed);
         red.flaggingPoint = 0x103; // only the low byte is a flag byte
         ASSERT_TRUE(g_guiCommands.Push(red));
         t.Pump();
         const std::vector<CEvent> events = t.Logged();
         ASSERT_EQ(2u, events.size());
         EXPECT_EQ(CEvent::FlagRed, events[0].type);
         EXPECT_EQ(3, events[0].flagPost);
         // The pause follows from the red flag and is stored after it. It does not take over the
         // flagging point, so its flagPost is 0.
         EXPECT_EQ(CEvent::RunPause, events[1].type);
         EXPECT_EQ(0, events[1].flagPost);
         EXPECT_EQ(kNow, events[0].time);
     }},
    {"RegistrationPassingOnlySetsTheTransponder",
     [](CPumpTest& t)
     {
         // The third argument, 6, makes this a registration passing. It is kept for the
         // registration and reaches neither the log nor the lap records.
         t.Queue(t.Passing(777001, kNow, 6));
         t.Pump();
         EXPECT_EQ(777001u, t.app().registrationTransponder);
         EXPECT_TRUE(t.Logged().empty());
         EXPECT_EQ(0u, t.app().raceState.GetLapRecordCount());
     }},
    {"LoopEventDroppedWithTwoDecodersLoggedWithOne",
     [](CPumpTest& t)
     {
         // The list's length decides: with two decoders the loop event is dropped, with one it is
         // logged. The decoders are deleted in between so that the count starts from zero again.
         decoderList.Append(new CQuietDecoder, 1);
         decoderList.Append(new CQuietDecoder, 1);
         t.Queue(t.Control(CEvent::Loop, kNow));
         t.Pump();
         EXPECT_TRUE(t.Logged().empty());
         DeleteDecoders();
         decoderList.Append(new CQuietDecoder, 1);
         t.Queue(t.Control(CEvent::Loop, kNow + 1));
         t.Pump();
         EXPECT_EQ(Types({CEvent::Loop}), t.LoggedTypes());
     }},
    {"CompetitorDataOnAMaster",
     [](CPumpTest& t)
     {
         CTableEditor* competitors = t.ui().competitors;
         ASSERT_TRUE(t.AddRow(competitors, {{"regid", "R-1"}, {"firstname", "Kept"}}));
         t.ui().syncCompetitorsWithDecoder->setChecked(true);
         // The regid R-1 is already in the table, so this event must neither change the row nor
         // appear in the log. R-2 is new: it gets a row and is the single event logged.
         CEvent known(CEvent::CompetitorData, kNow, 0);
         known.competitor.datasource = 1;
         known.competitor.uid = "1";
         known.competitor.regid = "R-1";
         known.competitor.firstname = "Changed";
         t.Queue(known);
         CEvent unknown(CEvent::CompetitorData, kNow + 1, 0);
         unknown.competitor.datasource = 1;
         unknown.competitor.regid = "R-2";
         unknown.competitor.firstname = "New";
         unknown.competitor.classname = "Rotax Junior";
         t.Queue(unknown);
         t.Pump();
         ASSERT_EQ(2u, competitors->GetRowCount());
         EXPECT_EQ(CString("Kept"), competitors->GetRow(0)["firstname"].toString());
         EXPECT_EQ(CString("New"), competitors->GetRow(1)["firstname"].toString());
         unsigned row = 0;
         // The class named by the new competitor has to be in the classes table afterwards, not
         // only in the competitor's row.
         EXPECT_TRUE(t.ui().classes->FindRow(CString("name"), CVariant(CString("Rotax Junior")), row));
         const std::vector<CEvent> events = t.Logged();
         ASSERT_EQ(1u, events.size());
         EXPECT_EQ(CString("R-2"), events[0].competitor.regid);
     }},
    {"CompetitorDataWithoutSyncIsDropped",
     [](CPumpTest& t)
     {
         CEvent data(CEvent::CompetitorData, kNow, 0);
         data.competitor.regid = "R-9";
         data.competitor.firstname = "Nobody";
         t.Queue(data);
         t.Pump();
         EXPECT_EQ(0u, t.ui().competitors->GetRowCount());
         EXPECT_TRUE(t.Logged().empty());
     }},
    {"EmptyRegidNeverOverwritesOnASlave",
     [](CPumpTest& t)
     {
         CTableEditor* competitors = t.ui().competitors;
         ASSERT_TRUE(t.AddRow(competitors, {{"firstname", "First"}}));
         // A slave takes over changes for a regid it knows. Here both the row and the event have
         // an empty one; treating these as equal would overwrite "First", so a second row is
         // expected.
         t.ui().slaveInstance->setChecked(true);
         CEvent data(CEvent::CompetitorData, kNow, 0);
         data.competitor.datasource = 1;
         data.competitor.firstname = "Other";
         data.competitor.number = "5";
         t.Queue(data);
         t.Pump();
         ASSERT_EQ(2u, competitors->GetRowCount());
         EXPECT_EQ(CString("First"), competitors->GetRow(0)["firstname"].toString());
         EXPECT_EQ(CString("Other"), competitors->GetRow(1)["firstname"].toString());
     }},
    {"AutostartGivesStartOneMillisecondBeforeThePassing",
     [](CPumpTest& t)
     {
         t.app().raceState.runType.autoStart = true;
         // The timer view is cleared first: a record of before is gone.
         ASSERT_TRUE(t.app().raceState.AppendLapRecord(CLapRecord(t.Passing(4141, kNow))));
         // The passing comes at kNow + 500 and the start made for it at kNow + 499, so the start
         // sorts before the passing and the passing belongs to the new run.
         t.Queue(t.Passing(4242, kNow + 500));
         t.Pump();
         const std::vector<CEvent> events = t.Logged();
         ASSERT_EQ(2u, events.size());
         EXPECT_EQ(CEvent::RunStart, events[0].type);
         EXPECT_EQ(kNow + 499, events[0].time);
         EXPECT_EQ(CEvent::Passing, events[1].type);
         EXPECT_EQ(kNow + 500, events[1].time);
         EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), t.app().raceState.runState);
         // A count of one means that the record of 4141 was cleared and that the passing which
         // caused the start was itself counted.
         ASSERT_EQ(1u, t.app().raceState.GetLapRecordCount());
         CLapRecord record;
         ASSERT_TRUE(t.app().raceState.GetLapRecord(0, record));
         EXPECT_EQ(CString("4242"), record.competitor.transponder_1);
         EXPECT_EQ(1, t.LinesHolding("Autostart"));
     }},
    {"RedLinePassingAfterTheFirstLapIsDropped",
     [](CPumpTest& t)
     {
         StartRun(t);
         t.Queue(t.Passing(11, kNow + 1000, 9)); // before any lap: counts
         // The passings at 5000 and 65000 give the run its first lap. The lap count is checked
         // before going on, because locations 9 and 10 are dropped only from then on.
         t.Queue(t.Passing(11, kNow + 5000));
         t.Queue(t.Passing(11, kNow + 65000));
         t.Pump();
         ASSERT_NE(0u, t.app().raceState.GetLapCount());
         t.Queue(t.Passing(11, kNow + 70000, 9));
         t.Queue(t.Passing(11, kNow + 71000, 10));
         t.Pump();
         // Four rows: the start, the early passing at location 9 and the two ordinary ones. The
         // last two passings left nothing.
         EXPECT_EQ(Types({CEvent::RunStart, CEvent::Passing, CEvent::Passing, CEvent::Passing}),
                   t.LoggedTypes());
     }},
    {"OtherGroupIgnoredWithAcceptSelectedGroupOnly",
     [](CPumpTest& t)
     {
         ASSERT_TRUE(t.AddRow(t.ui().competitors,
                              {{"transponder_1", "5501"}, {"racinggroup", "B"}, {"firstname", "Bea"}}));
         t.app().raceState.group = "A";
         t.ui().acceptSelectedGroupOnly->setChecked(true);
         t.Queue(t.Passing(5501, kNow + 7));
         t.Queue(t.Passing(5502, kNow + 8)); // no group at all, the run has one: ignored too
         // A second passing of the same transponder in the same run is ignored too, but without
         // another line in the log.
         t.Queue(t.Passing(5501, kNow + 60000));
         t.Pump();
         EXPECT_TRUE(t.Logged().empty());
         EXPECT_EQ(0u, t.app().raceState.GetLapRecordCount());
         // Once per run and transponder, with the reason.
         EXPECT_EQ(1, t.LinesHolding("Ignore " + std::to_string(kNow + 7) +
                                     " 5501: group \"B\" is not the run's group \"A\" "
                                     "(\"Ignore competitors from different group\" is on)"));
         EXPECT_EQ(1, t.LinesHolding("Ignore " + std::to_string(kNow + 8) + " 5502: group \"\""));
         EXPECT_EQ(0, t.LinesHolding("Ignore " + std::to_string(kNow + 60000)));
         // The next run says it again.
         StartRun(t);
         // A start makes the log speak again: the first passing of this run is reported, the one a
         // minute later is not. Neither is logged as an event.
         t.Queue(t.Passing(5501, kNow + 70000));
         t.Queue(t.Passing(5501, kNow + 130000));
         t.Pump();
         EXPECT_EQ(Types({CEvent::RunStart}), t.LoggedTypes());
         EXPECT_EQ(1, t.LinesHolding("Ignore " + std::to_string(kNow + 70000) + " 5501: group \"B\""));
         EXPECT_EQ(0, t.LinesHolding("Ignore " + std::to_string(kNow + 130000)));
     }},
    {"SimulatorPassingOfAnotherGroupIsDropped",
     [](CPumpTest& t)
     {
         // The two passings differ only in time and decoderType, so it is the simulator's type 1
         // that leaves one of them out. The setting for the selected group is not touched.
         ASSERT_TRUE(t.AddRow(t.ui().competitors, {{"transponder_1", "61"}, {"racinggroup", "B"}}));
         t.app().raceState.group = "A";
         CEvent passing = t.Passing(61, kNow);
         passing.decoderInfo.decoderType = 1;
         t.Queue(passing);
         t.Queue(t.Passing(61, kNow + 1)); // from a real decoder it counts
         t.Pump();
         EXPECT_EQ(Types({CEvent::Passing}), t.LoggedTypes());
     }},
    // With the setting off a competitor of another group takes part when a real decoder sees him;
    // the simulator's kart of another group is left out, and the log says so once per run.
    {"OtherGroupTakesPartWithTheSettingOff",
     [](CPumpTest& t)
     {
         ASSERT_TRUE(t.AddRow(t.ui().competitors,
                              {{"number", "3"}, {"transponder_1", "1002"}, {"racinggroup", "B"}}));
         t.app().raceState.group = "Senior";
         ASSERT_FALSE(t.ui().acceptSelectedGroupOnly->isChecked());
         StartRun(t);
         for (unsigned decoderType : {1u, 5u}) // the simulator, a real decoder
             for (unsigned lap = 0; lap < 3; ++lap)
             {
                 // The type shifts the times by 1000000 ms each, so the simulator's three passings
                 // (from 1001000) all lie before those of the real decoder (from 5001000) and no
                 // two times are equal.
                 CEvent passing = t.Passing(1002, kNow + 1000 + decoderType * 1000000 + lap * 40000);
                 passing.decoderInfo.decoderType = decoderType;
                 t.Queue(passing);
             }
         t.Pump();
         EXPECT_EQ(Types({CEvent::RunStart, CEvent::Passing, CEvent::Passing, CEvent::Passing}), t.LoggedTypes());
         ASSERT_EQ(1u, t.app().raceState.GetLapRecordCount());
         CLapRecord record;
         ASSERT_TRUE(t.app().raceState.GetLapRecord(0, record));
         EXPECT_EQ(CString("3"), record.competitor.number);
         // Three counted passings make two laps, as the first one only opens the lap. Simulator
         // passings that slipped through would raise this number.
         EXPECT_EQ(2u, record.lap);
         EXPECT_EQ(1, t.LinesHolding("Ignore " + std::to_string(kNow + 1000 + 1000000) +
                                     " 1002: a simulated kart of group \"B\", not of the run's group \"Senior\""));
         // The shorter text counts all ignored passings: one line for the simulator's three, none
         // for the real decoder.
         EXPECT_EQ(1, t.LinesHolding("Ignore "));
     }},
    {"SaveResultsScheduledOnceAfterTheStop",
     [](CPumpTest& t)
     {
         StartRun(t);
         // While the run goes on the pump keeps the request and only shows it on the button. It is
         // used up by the first call that finds the run stopped.
         t.app().saveAutoStop = true;
         t.Pump();
         EXPECT_TRUE(t.app().saveAutoStop);
         EXPECT_TRUE(t.ui().autoStop->isChecked());
         t.Queue(t.Control(CEvent::RunStop, kNow + 60000));
         t.Pump();
         EXPECT_FALSE(t.app().saveAutoStop);
         // This further call must not schedule a second save. It also comes before the delay is
         // over, so no save may have begun yet.
         t.Pump();
         EXPECT_EQ(0, t.LinesHolding("saveResults - IN")); // not at once: 100 ms later
         // The save hangs on a timer, which fires only while the event loop runs; a plain sleep
         // would never let it happen. The further 300 ms leave time for a wrong second save to
         // show itself.
         EXPECT_TRUE(QTest::qWaitFor([&t] { return t.LinesHolding("saveResults - IN") != 0; }, 10000));
         QTest::qWait(300);
         EXPECT_EQ(1, t.LinesHolding("saveResults - IN"));
         EXPECT_EQ(1, t.LinesHolding("saveAutoStop set -> saveResults"));
     }},
};

class CPumpEdgeTest : public CPumpTest, public ::testing::WithParamInterface<SPumpCase>
{
};

TEST_P(CPumpEdgeTest, Case)
{
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Pump, CPumpEdgeTest, ::testing::ValuesIn(kPumpCases),
                         [](const ::testing::TestParamInfo<SPumpCase>& info)
                         { return std::string(info.param.name); });

} // namespace

namespace
{

// The progress window exists only while the pump is at work, so it has to be observed from a timer
// that fires inside the call.
class CPumpCallTest : public CPumpTest
{
protected:
    // What a tick inside the call saw of the progress window.
    struct SSeen
    {
        // Both flags only ever go from false to true, so they still tell what was seen once the
        // window is gone.
        bool window = false;
        bool full = false;
    };

    // Queues n passings and pumps once, watching for the progress window from inside the call;
    // inside the first tick the pump's own timer fires too (a nested call) and one more event
    // comes in.
    SSeen PumpWatched(int n)
    {
        // The transponders run through 900 to 906 and the times rise by one second. The highest,
        // with 21 passings, is kNow + 20000, far below the time of the extra event.
        for (int i = 0; i < n; ++i)
            Queue(Passing(900 + static_cast<unsigned>(i % 7), kNow + 1000 * static_cast<unsigned>(i)));
        SSeen seen;
        bool pushed = false;
        QTimer watch;
        // The lambda holds the locals by reference. That works because the timer is stopped before
        // they go out of scope.
        QObject::connect(&watch, &QTimer::timeout,
                         [&]
                         {
                             for (CProcessingEvents* window : app().findChildren<CProcessingEvents*>())
                             {
                                 seen.window = true;
                                 QProgressBar* bar = window->progressBar();
                                 // A bar with value and maximum both 0 would look full by
                                 // comparison alone, hence the second condition. The earlier
                                 // result is kept, as a later tick may see other values.
                                 seen.full =
                                     seen.full || (bar->value() == bar->maximum() && bar->maximum() > 0);
                             }
                             if (!pushed)
                             {
                                 pushed = true;
                                 // The flag is set before the nested call, so a tick that came in
                                 // from there would not push a second event.
                                 g_decoderEvents.Push(Passing(999, kNow + 999999));
                                 app().flushDecoderEvents(); // returns at once: the outer call takes it
                             }
                         });
        // With an interval of 0 the timer fires at each turn of the event loop, so it cannot miss
        // a window that is open while the pump lets events through.
        watch.start(0);
        Pump();
        watch.stop();
        return seen;
    }
};

TEST_F(CPumpCallTest, TwentyWaitingOpenNoProgressWindow)
{
    // Twenty is the last number without a window. The log holds just the queued passings, without
    // the extra event that a tick inside the call would push.
    const SSeen seen = PumpWatched(20);
    EXPECT_FALSE(seen.window);
    EXPECT_EQ(20u, Logged().size());
}

TEST_F(CPumpCallTest, TwentyOneOpenItUntilTheEndOfTheCall)
{
    // 21 queued passings and the one pushed from the tick make 22 rows. The extra one has the
    // latest time and must come last, and only once, although two calls were under way.
    const SSeen seen = PumpWatched(21);
    EXPECT_TRUE(seen.window);
    EXPECT_TRUE(seen.full);
    // The window has to be gone when the call returns, not merely hidden: a hidden child would
    // still be found here.
    EXPECT_TRUE(app().findChildren<CProcessingEvents*>().isEmpty());
    // The event that came in during the call, once, after the others.
    const std::vector<CEvent> events = Logged();
    ASSERT_EQ(22u, events.size());
    EXPECT_EQ(999u, events.back().passing.transponder);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].time, events[i].time) << i;
    // The nested call that returned early must not leave the pump marked as busy, or later calls
    // would return at once too.
    EXPECT_TRUE(app().pumpIdle);
}

TEST_F(CPumpCallTest, RefusedPushesAreReportedOnceWithTheirCount)
{
    // The queue takes one event less than its Size, so the loop fills it exactly and the next two
    // pushes are refused.
    for (unsigned i = 0; i + 1 < g_decoderEvents.Size(); ++i)
        ASSERT_TRUE(g_decoderEvents.Push(Control(CEvent::Notification, kNow)));
    EXPECT_FALSE(g_decoderEvents.Push(Control(CEvent::Notification, kNow)));
    EXPECT_FALSE(g_decoderEvents.Push(Control(CEvent::Notification, kNow)));
    // The events go but the refusals stay counted, so the next call has only the report left to
    // make. The expected number is read from the queue because it may include refusals from before
    // this test.
    g_decoderEvents.Clear();
    settingswindow::LogLines().clear();
    const unsigned long long refused = g_decoderEvents.GetRefusedCount() + g_decoderEvents.GetDamagedCount();
    Pump();
    Pump();
    EXPECT_EQ(1, LinesHolding("ERROR: Event queue refused " + std::to_string(refused) + " events"));
    // The second call finds no new refusals and stays silent. The text without the number would
    // also show a report with another count.
    EXPECT_EQ(1, LinesHolding("Event queue refused"));
}

// A burst over two calls, read back by Python's sqlite3: one row per applied event in time order,
// stored as integers, no remote command among them, every CRC sound by binascii.
TEST_F(CPumpCallTest, LogAfterABurstReadsBackInPython)
{
    Queue(Control(CEvent::RunStart, kNow));
    // The variable keeps count of the rows the log should have: 1 start, 30 passings, the yellow
    // flag, the clear flag, 10 passings and the stop, 44 in all. The registration passing is left
    // out.
    int applied = 1;
    // Out of order within the call: the batch is stored sorted.
    for (int i = 29; i >= 0; --i, ++applied)
        Queue(Passing(5000 + static_cast<unsigned>(i % 5), kNow + 10000 + 3000 * static_cast<unsigned>(i)));
    // This command comes as an event and so waits for the second call, while the yellow flag below
    // goes straight into the command queue and is carried out in the first.
    Queue(CGuiCommand(CGuiCommand::FlagClear).toEvent());
    CGuiCommand yellow(CGuiCommand::FlagYellow);
    yellow.flaggingPoint = 2;
    g_guiCommands.Push(yellow);
    ++applied;
    Queue(Passing(7, kNow + 1, 6)); // registration: not logged
    Pump();
    // The command runs at the next call, its flag at that call's time.
    clock.Set(kNow + 150000);
    // Counted here is the clear flag sent as an event before the first call. Its time, 150000,
    // lies between the last passing of the first burst (97000) and the first of the second
    // (200000), so the log stays in order.
    ++applied;
    for (int i = 0; i < 10; ++i, ++applied)
        Queue(Passing(5100, kNow + 200000 + 5000 * static_cast<unsigned>(i)));
    Queue(Control(CEvent::RunStop, kNow + 300000));
    ++applied;
    Pump();

    const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                       "/log_check.py' '" + EventDatabase() + "'");
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    // Output that is no JSON gives an empty object. The test stops there and prints the raw
    // output, which would hold the script's error.
    ASSERT_FALSE(result.isEmpty()) << out;
    EXPECT_EQ(applied, result.value("rows").toInt()) << out;
    EXPECT_TRUE(result.value("ordered").toBool()) << out;
    // A single kind is allowed: one value stored as text or real would add a second entry to the
    // array.
    EXPECT_EQ(QJsonArray({"integer"}), result.value("kinds").toArray()) << out;
    EXPECT_EQ(applied, result.value("crcOk").toInt()) << out;
    EXPECT_FALSE(result.value("types").toArray().contains(500)) << out;
    EXPECT_TRUE(result.value("types").toArray().contains(CEvent::FlagYellow)) << out;
    EXPECT_TRUE(result.value("types").toArray().contains(CEvent::FlagClear)) << out;
}

} // namespace

namespace
{

// These tests set the run's state directly and call the method that shows it, so neither the
// queues nor the pump take part.
class CMirrorTest : public CPumpTest
{
};

// Each flag of the run checks its own button and leaves the others unchecked.
TEST_F(CMirrorTest, FlagButtonsFollowTheRunsFlag)
{
    // The relation is not one to one: clear checks two buttons, both black flags share one, and
    // double yellow has none, so there every button must be off.
    const struct
    {
        int flag;
        std::vector<const char*> checked;
    } cases[] = {
        {CEvent::FlagClear, {"flagClear", "eventClear"}},
        {CEvent::FlagCheckered, {"flagChecker"}},
        {CEvent::FlagGreen, {"flagGreen"}},
        {CEvent::FlagRed, {"flagRed"}},
        {CEvent::FlagSlow, {"flagSlow"}},
        {CEvent::FlagSlippery, {"flagOil"}},
        {CEvent::FlagYellow, {"flagYellow"}},
        {CEvent::FlagBlack, {"eventBlack"}},
        {CEvent::FlagBlackRemovable, {"eventBlack"}},
        {CEvent::FlagBlue, {"eventBlueFlag"}},
        {CEvent::FlagTechnical, {"eventTechnical"}},
        {CEvent::FlagToPit, {"eventToPit"}},
        {CEvent::FlagWarning, {"eventWarning"}},
        {CEvent::FlagWhite, {"eventWhiteFlag"}},
        {CEvent::FlagDoubleYellow, {}},
    };
    const char* all[] = {"flagClear",      "eventClear", "flagChecker",  "flagGreen",     "flagRed",
                         "flagSlow",       "flagOil",    "flagYellow",   "eventBlack",    "eventBlueFlag",
                         "eventTechnical", "eventToPit", "eventWarning", "eventWhiteFlag"};
    for (const auto& c : cases)
    {
        // The cases run on the same window, so each one also has to undo the button of the flag
        // before it.
        app().raceState.flag = c.flag;
        app().showFlagState();
        for (const char* name : all)
        {
            // The names are compared as strings; comparing the two char pointers would compare
            // addresses.
            const bool expected =
                std::find_if(c.checked.begin(), c.checked.end(),
                             [&](const char* on) { return std::string(on) == name; }) != c.checked.end();
            QAbstractButton* button = mainwindow::Find<QAbstractButton>(app(), name);
            ASSERT_TRUE(button) << name;
            EXPECT_EQ(expected, button->isChecked()) << c.flag << " " << name;
        }
    }
}

TEST_F(CMirrorTest, RunButtonsFollowTheRunState)
{
    Ui::CApplication& f = ui();
    // State 1 stands for a stopped run and 4 for one that is going on. Each pair of buttons and
    // each group of widgets must be in opposite conditions in the two states.
    for (unsigned state : {1u, 4u})
    {
        const bool stopped = state == 1;
        app().raceState.runState = state;
        // With the lights off nothing but the run state decides which button is checked; the other
        // lights are tried below.
        app().raceState.lights = CEvent::LightsOff;
        app().showRunState();
        EXPECT_EQ(stopped, f.endOfRun->isChecked());
        EXPECT_EQ(!stopped, f.start->isChecked());
        // isVisibleTo asks whether the button would show if the main window did. isVisible would
        // be false for both buttons as long as the window itself is not shown.
        EXPECT_EQ(stopped, f.quickStart->isVisibleTo(&app()));
        EXPECT_EQ(!stopped, f.quickStop->isVisibleTo(&app()));
        for (QWidget* widget : {static_cast<QWidget*>(f.undoStart), static_cast<QWidget*>(f.autoStop),
                                static_cast<QWidget*>(f.addCompetitor)})
            EXPECT_EQ(!stopped, widget->isEnabled()) << widget->objectName().toStdString();
        for (QWidget* widget :
             {static_cast<QWidget*>(f.clearTimerView), static_cast<QWidget*>(f.copyGroupToRun),
              static_cast<QWidget*>(f.selectedGroup), static_cast<QWidget*>(f.selectedType),
              static_cast<QWidget*>(f.runningHeat)})
            EXPECT_EQ(stopped, widget->isEnabled()) << widget->objectName().toStdString();
        EXPECT_TRUE(f.runningHeatLayout->isHidden());
    }
    const struct
    {
        int lights;
        QAbstractButton* button;
    } lights[] = {{CEvent::LightsRed, f.lightsRed},
                  {CEvent::LightsRedWithYellow, f.lightsWrongStart},
                  {CEvent::LightsAutostart, f.lightsAutostart},
                  {CEvent::LightsBlack, f.lightsBlack}};
    // The run state is still 4 from the loop above, where start was checked. Each of these lights
    // takes the check away from it, and from the button of the light before.
    for (const auto& l : lights)
    {
        app().raceState.lights = l.lights;
        app().showRunState();
        EXPECT_TRUE(l.button->isChecked()) << l.lights;
        EXPECT_FALSE(f.start->isChecked());
        for (const auto& other : lights)
            if (other.button != l.button)
                EXPECT_FALSE(other.button->isChecked()) << l.lights;
    }
}

} // namespace
