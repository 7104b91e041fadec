// The main window's one-second clock, its tick called on the test's clock: TIME ENDED once per
// timed run, the remaining display, the driver-change pit flags of a long final as logged rows
// that a replay gives back, the midnight stop, the web sessions on port 8080 read after curl,
// the published table flags and the simple-mode buttons.

#include "common/feeds/CRaceServer.h"
#include "common/web/CWebSession.h"
#include "tests/feeds/RMonitorFixture.h"
#include "tests/timing/RaceClockTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/web/Peers.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace raceclock;

namespace
{

// Drives the main window's tick by hand: a test sets a run type, presses buttons by name, moves
// the fake clock and ticks, then looks at widgets, the race state or the logged events. The
// fixture holds the helpers for this, and TimedRun and LongFinal build the run types. Time passes
// for the window only through that clock, so hours of racing take moments and limits can be hit to
// the second. Settings that a tick reads have to be in place before it, and the race state is
// changed under its lock.
CRunType TimedRun(const char* name, int type, unsigned minutes)
{
    CRunType runType;
    runType.name = name;
    runType.type = type;
    runType.durationType = CRunType::Minutes;
    runType.defaultValue = minutes;
    return runType;
}

class CRaceClockTest : public CClockTest
{
public:
    // Replaces the race state's run type under the state's lock. It changes only that copy, not
    // the list of run types, and may be called while a run is on, as the display and midnight
    // tests do.
    void SetRunType(const CRunType& runType)
    {
        CEnterScope lock(app().raceState, "test");
        app().raceState.runType = runType;
    }
    // Window and flag times in the tests are counted from this value, so it is read after the
    // click on start.
    unsigned long long RunClockStart()
    {
        CEnterScope lock(app().raceState, "test");
        return app().raceState.runClock.GetStartTime();
    }
    // Keeps the order of Logged(), so back() is the latest event of that type.
    std::vector<CEvent> LoggedOfType(int type)
    {
        std::vector<CEvent> found;
        for (const CEvent& event : Logged())
            if (event.type == type)
                found.push_back(event);
        return found;
    }
    // Ticks once a second of the test's clock up to the running time, in seconds.
    void TickUntil(unsigned long long start, unsigned seconds)
    {
        // The clock moves before the tick, so the last tick falls on the target or less than a
        // second after it, and a target already reached gives no tick at all. The ull factor makes
        // the product 64 bits wide.
        while (clock.NowMs() < start + seconds * 1000ull)
        {
            clock.Advance(1000);
            app().clockUpdate();
            // Events queued by a tick are handled before the clock moves on, so the next tick sees
            // their effect, such as a changed flag.
            if (g_decoderEvents.HasEvents())
                Pump();
        }
    }
};

TEST_F(CRaceClockTest, EachTimedRunQueuesOneTimeEndedAtItsStartPlusItsMinutes)
{
    // Ten minutes are 600000 ms. The tick at 599000 must log nothing, the next one reaches the
    // limit, and the four after it must not log a second end.
    SetRunType(TimedRun("Ten", CRunType::Practise, 10));
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        // The view shows the rows from the start on.
        Click("start");
        ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
        const unsigned long long start = RunClockStart();
        clock.Advance(599000);
        Tick();
        EXPECT_TRUE(LoggedOfType(CEvent::RunTimeEnded).empty());
        for (int second = 0; second < 5; ++second)
        {
            clock.Advance(1000);
            Tick();
        }
        const std::vector<CEvent> ended = LoggedOfType(CEvent::RunTimeEnded);
        ASSERT_EQ(1u, ended.size());
        // The event carries the moment the time ran out, start plus 600000, not the time of
        // whichever tick noticed it.
        EXPECT_EQ(start + 600000, ended.back().time);
        Click("endOfRun");
        Tick();
        // A minute passes so that the second run starts at a time of its own.
        clock.Advance(60000);
    }
    // The rows read by Python cover both runs, one end each, while the check inside the loop sees
    // just the current run.
    EXPECT_EQ(2, Count(LoggedTypesByPython(), CEvent::RunTimeEnded));
}

TEST_F(CRaceClockTest, LapRunsAndCountUpRunsQueueNoTimeEnded)
{
    // With a duration in laps the value 10 means ten laps, so no amount of time ends the run.
    CRunType laps = TimedRun("Laps", CRunType::Practise, 10);
    laps.durationType = CRunType::Laps;
    CRunType countUp = TimedRun("Up", CRunType::Practise, 10);
    countUp.countRemainingUp = true;
    for (const CRunType& runType : {laps, countUp})
    {
        SCOPED_TRACE(runType.name.c_str());
        SetRunType(runType);
        Click("start");
        for (int second = 0; second < 3; ++second)
        {
            // Three steps of ten minutes put the clock at 30 minutes, three times the nominal
            // length.
            clock.Advance(600000);
            Tick();
        }
        Click("endOfRun");
    }
    EXPECT_EQ(0, Count(LoggedTypesByPython(), CEvent::RunTimeEnded));
}

TEST_F(CRaceClockTest, RemainingDisplayShowsTheRemainingTextOrDashesOnceACountUpRunHasEnded)
{
    QLCDNumber* lcd = ui().lcdCounter;
    CRunType countUp = TimedRun("Up", CRunType::Practise, 10);
    countUp.countRemainingUp = true;
    SetRunType(countUp);
    Tick();
    // The digit count follows the text: five for a time such as 05:00, four for the dashes, one
    // for a single lap digit.
    EXPECT_EQ(5, lcd->digitCount());
    EXPECT_TRUE(Shows(lcd, "00:00"));

    Click("start");
    clock.Advance(300000);
    Tick();
    EXPECT_EQ(5, lcd->digitCount());
    EXPECT_TRUE(Shows(lcd, "05:00"));

    // The second five minutes bring the run to its full ten, where counting up gives way to
    // dashes.
    clock.Advance(300000);
    Tick();
    EXPECT_EQ(4, lcd->digitCount());
    EXPECT_TRUE(Shows(lcd, "----"));

    // Counting down, the same run shows its time left.
    countUp.countRemainingUp = false;
    // The run is still at its ten minutes, so counting down leaves 00:00 rather than dashes.
    SetRunType(countUp);
    Tick();
    EXPECT_EQ(5, lcd->digitCount());
    EXPECT_TRUE(Shows(lcd, "00:00"));

    // A lap run shows its laps left, one digit for one character.
    CRunType laps = countUp;
    laps.durationType = CRunType::Laps;
    // No lap has been driven, so all 7 are left.
    laps.defaultValue = 7;
    SetRunType(laps);
    Tick();
    EXPECT_EQ(1, lcd->digitCount());
    EXPECT_TRUE(Shows(lcd, "7"));
}

TEST_F(CRaceClockTest, ClockShowsTheTimeOfDayOfTheRaceStatesClock)
{
    // Built in local time, so the expected text holds in whatever time zone the test runs.
    const QDateTime when(QDate(2024, 5, 4), QTime(13, 7, 42), Qt::LocalTime);
    clock.Set(static_cast<unsigned long long>(when.toMSecsSinceEpoch()));
    Tick();
    EXPECT_TRUE(Shows(ui().lcdClock, "13:07:42"));
}

// 60 minutes, a change every 20 minutes, the flag 30 s before and 60 s after each.
CRunType LongFinal()
{
    // The changes fall at 20 and 40 minutes, which gives the windows 19:30 to 21:00 and 39:30 to
    // 41:00. Minute 60 is the end of the run and gets no window.
    CRunType final = TimedRun("Final", CRunType::Final, 60);
    final.autoChangeEnabled = true;
    final.autoChangeMinutes = 20;
    final.autoChangeBeforeSeconds = 30;
    final.autoChangeAfterSeconds = 60;
    return final;
}

TEST_F(CRaceClockTest, DriverChangeFlagsAreLoggedRowsAtEachWindowAndAReplayGivesThemBack)
{
    SetRunType(LongFinal());
    Click("start");
    const unsigned long long start = RunClockStart();
    // 3660 s is 61 minutes, far enough to show that neither 59:30 nor 61:00 brings a flag and that
    // the end of time is still logged.
    TickUntil(start, 3660);

    std::vector<std::pair<int, unsigned long long>> flags;
    for (const CEvent& event : Logged())
        if (event.type == CEvent::FlagToPit || event.type == CEvent::FlagClear)
            flags.emplace_back(event.type, (event.time - start) / 1000);
    const std::vector<std::pair<int, unsigned long long>> expected = {
        {CEvent::FlagToPit, 19 * 60 + 30},
        {CEvent::FlagClear, 21 * 60},
        {CEvent::FlagToPit, 39 * 60 + 30},
        {CEvent::FlagClear, 41 * 60},
    };
    EXPECT_EQ(expected, flags);
    EXPECT_EQ((std::vector<int>{CEvent::RunStart, CEvent::LightsOff, CEvent::FlagToPit, CEvent::FlagClear,
                                CEvent::FlagToPit, CEvent::FlagClear, CEvent::RunTimeEnded}),
              LoggedTypesByPython());

    // The log replayed into a state of its own gives the same flags, in the same order.
    CRaceState replay;
    // The replayed state is given the same run type first, then every logged event in order, not
    // just the flags; its flag is noted after each flag event.
    replay.runType = LongFinal();
    std::vector<int> replayed;
    for (const CEvent& event : Logged())
    {
        replay.ReplayEvent(event);
        if (event.type == CEvent::FlagToPit || event.type == CEvent::FlagClear)
            replayed.push_back(replay.flag);
    }
    EXPECT_EQ((std::vector<int>{CEvent::FlagToPit, CEvent::FlagClear, CEvent::FlagToPit, CEvent::FlagClear}),
              replayed);
    // Live and replayed state must also agree at the end.
    EXPECT_EQ(app().raceState.flag, replay.flag);
}

TEST_F(CRaceClockTest, AFlagTheOperatorGaveInsideTheWindowStays)
{
    SetRunType(LongFinal());
    Click("start");
    const unsigned long long start = RunClockStart();
    // 19:40 is ten seconds into the first window, so the pit flag is already up when the operator
    // gives yellow.
    TickUntil(start, 19 * 60 + 40);
    ASSERT_EQ(CEvent::FlagToPit, app().raceState.flag);
    Click("flagYellow");
    // 22:00 is a minute past the window's end at 21:00. The automatic clear takes back only a pit
    // flag that still stands, so yellow remains and no clear is logged.
    TickUntil(start, 22 * 60);
    EXPECT_EQ(CEvent::FlagYellow, app().raceState.flag);
    EXPECT_EQ(0, Count(LoggedTypes(), CEvent::FlagClear));
    // The next window flags again.
    TickUntil(start, 39 * 60 + 30);
    EXPECT_EQ(CEvent::FlagToPit, app().raceState.flag);
}

TEST_F(CRaceClockTest, NoDriverChangeOutsideALongFinalWithChangesOn)
{
    // Each variant differs from the long final in a single point: changes switched off, another
    // type, or a period of 0, which must mean no changes at all.
    CRunType off = LongFinal();
    off.autoChangeEnabled = false;
    CRunType heat = LongFinal();
    heat.type = CRunType::Heat;
    CRunType noPeriod = LongFinal();
    noPeriod.autoChangeMinutes = 0;
    for (const CRunType& runType : {off, heat, noPeriod})
    {
        SetRunType(runType);
        Click("start");
        // 25 minutes pass the whole first window, 19:30 to 21:00, where a flag would have shown.
        TickUntil(RunClockStart(), 25 * 60);
        Click("endOfRun");
    }
    EXPECT_EQ(0, Count(LoggedTypes(), CEvent::FlagToPit));
}

unsigned long long LocalMs(int year, int month, int day, int hour, int minute, int second)
{
    // Milliseconds since the epoch for a local date and time, the unit the test's clock is set in.
    // Midnight is thus the local one.
    return static_cast<unsigned long long>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toMSecsSinceEpoch());
}

TEST_F(CRaceClockTest, MidnightEndsTheRunOfAnAutoStopRunTypeAndNamesTheNewDay)
{
    CRunType night = TimedRun("Night", CRunType::Practise, 0);
    night.autoStop = true;
    SetRunType(night);
    clock.Set(LocalMs(2024, 5, 4, 23, 59, 58));
    // This tick and the one at 23:59:59 both belong to 4 May, so the next one, at 00:00:01, is the
    // first to see a new date.
    Tick();
    Click("start");
    clock.Advance(1000);
    Tick();
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    // A name of its own, so that the text checked below can only come from the midnight stop.
    ui().runName->setText("Before");

    clock.Set(LocalMs(2024, 5, 5, 0, 0, 1));
    Tick();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(QString("Night, 2024-05-05"), ui().runName->text());
    EXPECT_EQ(1, Count(LoggedTypesByPython(), CEvent::RunStop));
    // Later ticks of the same day do nothing more.
    ui().runName->setText("Kept");
    clock.Advance(60000);
    Tick();
    EXPECT_EQ(QString("Kept"), ui().runName->text());
}

TEST_F(CRaceClockTest, MidnightLeavesOtherRunsAndALaterAutoStopRunAlone)
{
    // Without autoStop the run goes on past midnight and its name is left alone.
    SetRunType(TimedRun("Day", CRunType::Practise, 0));
    clock.Set(LocalMs(2024, 5, 4, 23, 59, 58));
    Tick();
    Click("start");
    ui().runName->setText("Kept");
    clock.Set(LocalMs(2024, 5, 5, 0, 0, 1));
    Tick();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_EQ(QString("Kept"), ui().runName->text());

    // The stop switched on in the afternoon ends nothing before the next midnight.
    CRunType night = TimedRun("Night", CRunType::Practise, 0);
    night.autoStop = true;
    SetRunType(night);
    // The run began the day before, but the date has not changed since the last tick, so switching
    // autoStop on at 14:00 must not stop it.
    clock.Set(LocalMs(2024, 5, 5, 14, 0, 0));
    Tick();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Running), RunState());
    EXPECT_EQ(QString("Kept"), ui().runName->text());
    // Exactly 00:00:00 already counts as the new day.
    clock.Set(LocalMs(2024, 5, 6, 0, 0, 0));
    Tick();
    EXPECT_EQ(static_cast<unsigned>(CRaceState::Stopped), RunState());
    EXPECT_EQ(QString("Night, 2024-05-06"), ui().runName->text());
}

TEST_F(CRaceClockTest, HeaderTextsAndTheRaceStatesTrackFollowTheForm)
{
    CRunType runType = TimedRun("Sprint", CRunType::Final, 10);
    runType.sorting = CRunType::BestLap;
    // The type goes into the list, which the selection box shows, and then into the race state,
    // which the tick reads.
    SetRunTypes({runType});
    SetRunType(runType);
    ui().runName->setText("Cup");
    ui().trackName->setEditText("Ring");
    ui().trackLength->setValue(1234);
    ui().minLapTime->setValue(17);
    Tick();
    // Holds only as long as the entries of the sorting box stand in the order of the enum's
    // values.
    EXPECT_EQ(static_cast<int>(CRunType::BestLap), ui().sortingMethod->currentIndex());
    EXPECT_EQ(CString("Ring"), app().raceState.track);
    // The state keeps the length as the box displays it, so the text is compared and not the
    // number 1234.
    EXPECT_EQ(toCString(ui().trackLength->text()), app().raceState.length);
    EXPECT_EQ(17u, app().raceState.minLapTime);
    const QString type = ui().selectedType->currentText();
    QLabel* title = ui().timer->findChild<QLabel*>("title");
    ASSERT_NE(nullptr, title);
    EXPECT_EQ(QStringLiteral("Cup / ") + type, title->text());
    // With an empty run name the title is the type alone, without the " / ".
    ui().runName->clear();
    Tick();
    EXPECT_EQ(type, title->text());

    // Copying a group to the run is offered only once the groups table has a row.
    EXPECT_TRUE(ui().copyGroupToRun->isHidden());
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "A"}}));
    Tick();
    EXPECT_FALSE(ui().copyGroupToRun->isHidden());
    EXPECT_FALSE(ui().runningGroupLayout->isHidden());
}

struct SShownCase
{
    // Object name of the switch; checking it takes the table out of publication, so the flag is
    // the reverse of the box.
    const char* box;
    EShownTable table;
};

TEST_F(CRaceClockTest, PublishedTableFlagsFollowTheSwitches)
{
    const SShownCase cases[] = {
        {"disableCompetitorDb", EShownTable::Competitors},
        {"disableTransponderDb", EShownTable::Transponders},
        {"disableFixedDb", EShownTable::Rentals},
        {"disableScheduleAndGrids", EShownTable::Schedule},
    };
    Tick();
    // The starting point: with no switch set, all four tables are shown.
    for (const SShownCase& c : cases)
        EXPECT_TRUE(IsTableShown(c.table)) << c.box;
    for (const SShownCase& c : cases)
    {
        SCOPED_TRACE(c.box);
        QAbstractButton* box = Button(c.box);
        box->setChecked(true);
        Tick();
        EXPECT_FALSE(IsTableShown(c.table));
        box->setChecked(false);
        Tick();
        EXPECT_TRUE(IsTableShown(c.table));
    }
    // An editor switched off by other means is not shown either.
    ui().transponders->setEnabled(false);
    Tick();
    EXPECT_FALSE(IsTableShown(EShownTable::Transponders));
}

TEST_F(CRaceClockTest, TheGreyedEventListSaysWhyWhileTheDecodersRun)
{
    const QString why = QStringLiteral("Stop the decoders to change the event");
    // Running comes twice so that the way back, from unlocked to locked, is covered as well.
    for (bool running : {true, false, true})
    {
        SCOPED_TRACE(running);
        (running ? ui().decodersRunning : ui().decodersStopped)->setChecked(true);
        Tick();
        EXPECT_EQ(!running, ui().dbResults->isEnabled());
        EXPECT_EQ(running ? why : QString(), ui().dbResults->toolTip());
        EXPECT_EQ(why, ui().dbResultsLocked->text());
        // isVisibleTo asks whether the label would show if that page were shown, so the result
        // does not depend on the page being open.
        EXPECT_EQ(running, ui().dbResultsLocked->isVisibleTo(ui().selectDatabases));
        // The line stays readable: it is not inside the greyed list.
        EXPECT_TRUE(ui().dbResultsLocked->isEnabled());
    }
}

TEST_F(CRaceClockTest, DatabaseWidgetsPublisherPictureAndSimpleButtonsFollowTheRun)
{
    Tick();
    EXPECT_TRUE(ui().dbRental->isEnabled());
    EXPECT_FALSE(ui().dbResults->isEnabled()); // the decoders run
    EXPECT_TRUE(ui().dbChampionships->isEnabled());
    EXPECT_TRUE(ui().decodersStopped->isEnabled());
    EXPECT_TRUE(picture::SamePicture(QImage(":/pictures/thumb-down.png"),
                                     ui().publisherStatus->pixmap(Qt::ReturnByValue).toImage()));
    // isHidden tells whether the button itself was hidden, whatever page it sits on. The three
    // start buttons and the stop button take turns: one kind is hidden while the other is offered.
    for (const char* name : {"simplePractise", "simpleQualify", "simpleRace"})
        EXPECT_FALSE(Button(name)->isHidden()) << name;
    EXPECT_TRUE(Button("simpleStop")->isHidden());

    Click("start");
    Tick();
    EXPECT_FALSE(ui().dbRental->isEnabled());
    // The decoders cannot be stopped during a run, nor the rental database changed.
    EXPECT_FALSE(ui().decodersStopped->isEnabled());
    for (const char* name : {"simplePractise", "simpleQualify", "simpleRace"})
        EXPECT_TRUE(Button(name)->isHidden()) << name;
    EXPECT_FALSE(Button("simpleStop")->isHidden());

    Click("flagRed"); // paused: still on
    Tick();
    EXPECT_FALSE(Button("simpleStop")->isHidden());

    Click("endOfRun");
    Click("lightsRed"); // prepared
    ASSERT_EQ(static_cast<unsigned>(CRaceState::Prepared), RunState());
    ui().decodersStopped->setChecked(true);
    Tick();
    EXPECT_TRUE(ui().dbResults->isEnabled());
    // A prepared run has not started yet, so the start buttons are offered and not the stop.
    EXPECT_FALSE(Button("simpleRace")->isHidden());
    EXPECT_TRUE(Button("simpleStop")->isHidden());
}

// ---- Web sessions, on port 8080 ----

TEST_F(CRaceClockTest, OpenConnectionsKeepsItsTextWithoutAWebServer)
{
    // The check makes sense only with no server; the tick must then leave the label's text as it
    // was.
    ASSERT_EQ(nullptr, g_raceServer);
    ui().openConnections->setText("untouched");
    Tick();
    EXPECT_EQ(QString("untouched"), ui().openConnections->text());
}

TEST_F(CRaceClockTest, OpenConnectionsShowsConnectionsAndSessionsPort8080)
{
    LW_REQUIRE_PEER("/usr/bin/curl");
    Button("checkWebServer")->setChecked(true);
    ASSERT_NE(nullptr, g_raceServer);
    ASSERT_TRUE(g_raceServer->IsRunning());
    // Counted before the requests, so sessions that already exist do not upset the expected
    // number.
    const unsigned before = CWebSession::GetSessionCount();
    for (int i = 0; i < 3; ++i)
    {
        // Starts at -1, so a status that was never filled in does not pass for curl's 0.
        int status = -1;
        peers::Run("/usr/bin/curl -s -o /dev/null --max-time 10 http://127.0.0.1:8080/ 2>/dev/null", &status);
        ASSERT_EQ(0, status) << i;
    }
    // Each curl process starts without cookies, so three requests make three sessions.
    const QString sessions = QString::number(before + 3);
    // The label changes only on a tick, so the wait calls clockUpdate itself on each try while Qt
    // goes on handling events. It gives up after 15 s, which leaves time for closed connections to
    // drop out of the count.
    const auto shows = [&](const QString& text)
    {
        return QTest::qWaitFor(
            [&]
            {
                app().clockUpdate();
                return ui().openConnections->text() == text;
            },
            15000);
    };
    EXPECT_TRUE(shows("0/" + sessions)) << ui().openConnections->text().toStdString();

    // A browser that holds its connection open and asks for nothing: a connection, no session.
    auto idle = std::make_unique<rmon::CRawClient>(8080);
    ASSERT_TRUE(idle->connected);
    EXPECT_TRUE(shows("1/" + sessions)) << ui().openConnections->text().toStdString();
    // Destroying the client closes its socket, and the count must fall back to 0.
    idle.reset();
    EXPECT_TRUE(shows("0/" + sessions)) << ui().openConnections->text().toStdString();
    Button("checkWebServer")->setChecked(false);
}

} // namespace
