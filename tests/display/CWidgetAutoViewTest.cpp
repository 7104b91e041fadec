// The automated panel update by update, offscreen: the page it picks for the lights, the flags,
// a run, its end and the time between runs, the wait after the lights go out, the log lines it
// writes, and the schedule's row count. The schedule's rows come from a small HTTP server on
// 127.0.0.1 (schedule_server.py); the 500 ms timer is stopped and the updates called by hand.

#include "tests/display/MonitorTestKit.h"
#include "tests/display/ScheduleServerKit.h"

#include "common/base/CCriticalSection.h"
#include "common/database/CRows.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "display/CMonitorClientHandle.h"
#include "display/panels/CWidgetAutoView.h"
#include "display/panels/CWidgetBanner.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetLights.h"
#include "display/panels/CWidgetRemaining.h"
#include "display/panels/CWidgetSchedule.h"
#include "tests/base/LogCapture.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QStackedWidget>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace monitortest;

namespace
{

// Waits without running the GUI's events (the fetcher is a thread of its own).
bool WaitFor(const std::function<bool()>& condition, int ms = 15000)
{
    return WaitUntil(condition, ms, false);
}

// The log lines that begin with the text, in order, trailing blanks cut.
std::vector<std::string> LinesStartingWith(const std::string& start)
{
    // Texts() is walked by value, so cutting the blanks works on a copy and leaves the captured
    // log as it was for later counts in the same test.
    std::vector<std::string> found;
    for (std::string text : CLogCapture::Texts())
    {
        // isspace() is undefined for negative values other than EOF, and a plain char may be
        // negative for the bytes of a non-ASCII letter, hence the cast.
        while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        if (text.compare(0, start.size(), start) == 0)
            found.push_back(text);
    }
    return found;
}

// Two schedule entries in the row-set form the timing program's page writes.
std::string TwoRows()
{
    // The header gives each column's name and type and is also the template the rows are copied
    // from. A row therefore has all five columns even though the loop leaves "pause" alone, which
    // stays an empty text.
    CRow header;
    header["start"] = CVariant(CString());
    header["duration"] = CVariant(0);
    header["pause"] = CVariant(CString());
    header["racinggroup"] = CVariant(CString());
    header["heat"] = CVariant(CString());
    CRows rows(header);
    for (const char* group : {"Junior A", "Senior B"})
    {
        CRow row = header;
        row["start"] = CVariant(CString("10:30"));
        row["duration"] = CVariant(10);
        row["racinggroup"] = CVariant(CString(group));
        row["heat"] = CVariant(CString("Heat 1"));
        rows.Append(row);
    }
    // The header goes out with the rows. The two entries made here are what the tests wait for in
    // the log as "New schedule rows received: 2".
    return Utf8(rows.toJson(header, true));
}

// The panel gets the addresses of the fixture's state, folders, handle, texts, URL and lock, so
// these must outlive it. It is declared after them and is also dropped first in TearDown(). The
// client stays null throughout, so the panel runs without a data client.
class CWidgetAutoViewTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        // A fatal failure inside Start() would only leave Start(). The macro makes SetUp() stop as
        // well, before the port of a server that did not come up is handed on in the next line.
        ASSERT_NO_FATAL_FAILURE(server.Start(root + "/server", false));
        // Port and step are static settings of CScheduleUpdate, not of one panel. They have to be
        // set before a panel is made, and they would leak into later tests if TearDown() did not
        // put both back to 0.
        CScheduleUpdate::setPort(server.port);
        CScheduleUpdate::setStepMs(20);
        remainingText = CString("05:00");
        counterText = CString("12");
    }
    void TearDown() override
    {
        // The panel goes while the server still answers and the fixture's members still exist,
        // because its schedule fetcher works in a thread of its own.
        panel.reset();
        CScheduleUpdate::setPort(0);
        CScheduleUpdate::setStepMs(0);
        server.Stop();
        CMonitorTest::TearDown();
    }

    // A shown panel with its five pages made at once and its timer stopped.
    CWidgetAutoView& Panel(bool withoutFlags = false, bool disableAutoCheckered = false, int height = 300)
    {
        // The new panel is built before reset() destroys the old one, so in a test that loops over
        // cases two panels exist for a moment. A reference returned by an earlier call is dangling
        // from here on.
        panel.reset(new CWidgetAutoView(&state, &folders, &handle, &remainingText, &counterText, true,
                                        disableAutoCheckered, withoutFlags, &serverUrl, nullptr, &textLock));
        panel->resize(400, height);
        panel->show();
        // Called directly, this saves the tests the 3 s delay. The size has to be set before it,
        // as the schedule takes its row count from the height at this point, and the pause has to
        // come after it, as making the panels starts the updates.
        panel->CreateAutoView();
        panel->pauseUpdates();
        return *panel;
    }

    // All four values change under one hold of the state, so a reader that enters it sees them
    // together. A call that leaves out minLapTime sets it back to 0 and does not keep the earlier
    // value.
    void Set(int lights, int flag, unsigned runState, unsigned minLapTime = 0)
    {
        CEnterScope hold(state, "test");
        state.lights = lights;
        state.flag = flag;
        state.runState = runState;
        state.minLapTime = minLapTime;
    }
    // This is the lock whose address the panel was given for its texts, not the one of the race
    // state.
    void SetRemaining(const char* text)
    {
        CEnterScope hold(textLock, "test");
        remainingText = CString(text);
    }

    // The page after each of n updates.
    std::vector<int> Pages(int n)
    {
        // With the timer stopped, the page can only move on through these calls, so a count of
        // updates in a test is exact. The page is read after each update, so the first element
        // already shows the effect of the last Set().
        std::vector<int> pages;
        for (int i = 0; i < n; ++i)
        {
            panel->UpdateView();
            pages.push_back(panel->currentPage());
        }
        return pages;
    }

    CLogCapture capture;
    CRaceState state;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    CMonitorClient* client = nullptr;
    CMonitorClientHandle handle{client};
    CString remainingText, counterText;
    CCriticalSection textLock;
    CUrl serverUrl{CString("ws://127.0.0.1:50000/")};
    std::unique_ptr<CWidgetAutoView> panel;
    CScheduleServer server;
};

} // namespace

TEST_F(CWidgetAutoViewTest, FormHoldsSixPagesAndShowsTheEmptyOneUntilThePanelsAreMade3sLater)
{
    // The banner reads the user folder's sponsors.
    RunCommand("mkdir -p '" + home + "/lapwright/sponsors'");
    // The picture only has to be readable and listed; its name turns up again below in the
    // banner's files, ahead of the logo.
    QImage sponsor(40, 20, QImage::Format_RGB32);
    sponsor.fill(Qt::red);
    ASSERT_TRUE(sponsor.save(QString::fromStdString(home + "/lapwright/sponsors/s.png")));
    CWidgetAutoView view(&state, &folders, &handle, &remainingText, &counterText, true, false, false, &serverUrl,
                         nullptr, &textLock);
    EXPECT_EQ("CWidgetAutoView", view.objectName().toStdString());
    EXPECT_EQ("Form", view.windowTitle().toStdString());
    EXPECT_EQ(QSize(400, 300), view.size());
    QGridLayout* grid = view.findChild<QGridLayout*>("gridLayout");
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(0, grid->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), grid->contentsMargins());
    QStackedWidget* pages = view.pages();
    EXPECT_EQ("autoView", pages->objectName().toStdString());
    EXPECT_EQ(0, pages->lineWidth());
    EXPECT_EQ(QSize(10, 10), pages->minimumSize());
    ASSERT_EQ(6, pages->count());
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ("mode_" + std::to_string(i), pages->widget(i)->objectName().toStdString());
        QGridLayout* layout = qobject_cast<QGridLayout*>(pages->widget(i)->layout());
        ASSERT_NE(nullptr, layout) << i;
        EXPECT_EQ(0, layout->spacing());
        EXPECT_EQ(QMargins(0, 0, 0, 0), layout->contentsMargins());
        EXPECT_EQ(0, layout->count());
    }
    EXPECT_EQ(5, view.currentPage());
    EXPECT_EQ(nullptr, view.bannerPanel());

    // The clock is read only after the form checks above, so the measured wait is a little shorter
    // than the real one. 3000 ms less 5 % is 2850 ms, and the lower bound of 2800 ms leaves 50 ms
    // more for that.
    const long long start = MonotonicMs();
    const long long until = start + 15000;
    // Unlike WaitFor(), qWait() runs the event loop. Without it the view's timer could not fire
    // and the panels would never be made.
    while (!view.bannerPanel() && MonotonicMs() < until)
        QTest::qWait(20);
    ASSERT_NE(nullptr, view.bannerPanel());
    // A timer this long is coarse: it may come up to 5 % early.
    EXPECT_GE(MonotonicMs() - start, 2800);
    EXPECT_TRUE(view.updating());
    EXPECT_TRUE(CLogCapture::Contains("CreateAutoView"));
    // The order here is the page number used in all the tests below: 0 banner, 1 lights, 2 flags,
    // 3 remaining time, 4 schedule. Page 5 gets no panel and is the empty one shown at the start.
    const char* const names[] = {"CWidgetBanner", "CWidgetLights", "CWidgetFlags", "CWidgetRemaining",
                                 "CWidgetSchedule"};
    QWidget* const panels[] = {view.bannerPanel(), view.lightsPanel(), view.flagsPanel(),
                               view.remainingTimePanel(), view.schedulePanel()};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(nullptr, panels[i]);
        EXPECT_EQ(names[i], panels[i]->objectName().toStdString());
        EXPECT_EQ(pages->widget(i), panels[i]->parentWidget());
        EXPECT_EQ(1, pages->widget(i)->layout()->count());
    }
    EXPECT_TRUE(view.bannerPanel()->clockShown());
    EXPECT_EQ((QStringList{QStringLiteral("s.png"), QStringLiteral(":/pictures/Lapwright_white.png")}),
              view.bannerPanel()->files());
    EXPECT_EQ("127.0.0.1", Utf8(view.schedulePanel()->scheduleFetcher().url().host));
    EXPECT_FALSE(view.flagsPanel()->autoCheckeredOff());
    EXPECT_TRUE(view.lightsPanel()->showsTextLine());
}

TEST_F(CWidgetAutoViewTest, AfterTheLightsGoOutTheLightsStayForHalfTheMinimumLapTimeThenTheRemainingTime)
{
    // The wait is the minimum lap time divided by two in whole numbers: 40 and 41 both give 20, 3
    // gives 1. Only a lap time of 0 falls back to 10 updates; a lap time of 1 halves to 0 and
    // means no wait at all.
    const struct
    {
        unsigned minLapTime;
        int wait; // updates on the lights page after they go out
    } cases[] = {{0, 10}, {40, 20}, {1, 0}, {3, 1}, {41, 20}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.minLapTime);
        CLogCapture::ClearTexts();
        Panel();
        // The count is loaded while the lights are on. This one update with red lights is needed,
        // because otherwise there would be nothing to count down once they go out.
        Set(CEvent::LightsRed, CEvent::FlagClear, CRaceState::Running, c.minLapTime);
        EXPECT_EQ(std::vector<int>{1}, Pages(1));
        EXPECT_EQ(c.wait, panel->lightsOffCounter());
        // For a minimum lap time of 3 the pages are 1, 3, 3 and the only counter line is "Lights
        // off counter: 1". The line is written before the count goes down, so it runs from the
        // full wait to 1 and a 0 never appears.
        Set(CEvent::LightsOff, CEvent::FlagClear, CRaceState::Running, c.minLapTime);
        std::vector<int> expected(static_cast<size_t>(c.wait), 1);
        expected.push_back(3);
        expected.push_back(3);
        EXPECT_EQ(expected, Pages(c.wait + 2));
        std::vector<std::string> counted;
        for (int n = c.wait; n >= 1; --n)
            counted.push_back("Lights off counter: " + std::to_string(n));
        EXPECT_EQ(counted, LinesStartingWith("Lights off counter: "));
        EXPECT_EQ(1, CLogCapture::Count("AUTO: Remaining"));
        // The remaining panel drew the counter text at once.
        EXPECT_EQ("12", panel->remainingTimePanel()->textShown().toStdString());
    }
}

TEST_F(CWidgetAutoViewTest, RedWithYellowKeepsTheCountOfTheLightsBeforeIt)
{
    Panel();
    Set(CEvent::LightsRed, CEvent::FlagClear, CRaceState::Running, 40);
    Pages(1);
    EXPECT_EQ(20, panel->lightsOffCounter());
    // The minimum lap time drops to 0 together with the change of lights. A fresh calculation
    // would give 10 here, so the 20 that stays proves that red with yellow does not touch the
    // count.
    Set(CEvent::LightsRedWithYellow, CEvent::FlagClear, CRaceState::Running, 0);
    EXPECT_EQ(std::vector<int>{1}, Pages(1));
    EXPECT_EQ(20, panel->lightsOffCounter());
    // Green does calculate again, and with the lap time still 0 the count becomes the default of
    // 10.
    Set(CEvent::LightsGreen, CEvent::FlagClear, CRaceState::Running, 0);
    Pages(1);
    EXPECT_EQ(10, panel->lightsOffCounter());
}

TEST_F(CWidgetAutoViewTest, RedOrSlowTakesOverAndWithTheLightsOffAnyFlagButClearAndNotification)
{
    // With lights on, only red and slow win over them; yellow does not. With the flags switched
    // off in the panel, the same flags leave the lights page or the remaining time in place.
    const struct
    {
        bool withoutFlags;
        int lights;
        int flag;
        int page;
    } cases[] = {
        {false, CEvent::LightsRed, CEvent::FlagRed, 2},
        {false, CEvent::LightsGreen, CEvent::FlagSlow, 2},
        {false, CEvent::LightsRed, CEvent::FlagYellow, 1},
        {true, CEvent::LightsRed, CEvent::FlagRed, 1},
        {true, CEvent::LightsRed, CEvent::FlagSlow, 1},
        {false, CEvent::LightsOff, CEvent::FlagYellow, 2},
        {false, CEvent::LightsOff, CEvent::FlagRed, 2},
        {false, CEvent::LightsOff, CEvent::FlagBlue, 2},
        {false, CEvent::LightsOff, CEvent::Notification, 3},
        {false, CEvent::LightsOff, CEvent::FlagClear, 3},
        {true, CEvent::LightsOff, CEvent::FlagRed, 3},
        {true, CEvent::LightsOff, CEvent::FlagYellow, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.withoutFlags) + " " + std::to_string(c.lights) + " " + std::to_string(c.flag));
        CLogCapture::ClearTexts();
        Panel(c.withoutFlags);
        // A minimum lap time of 1 halves to a wait of 0, so no pending count can keep the lights
        // page up and hide which page the flag alone would choose.
        Set(c.lights, c.flag, CRaceState::Running, 1);
        EXPECT_EQ(std::vector<int>(3, c.page), Pages(3));
        // Written once, when the page comes.
        EXPECT_EQ(c.page == 2 ? 1 : 0, CLogCapture::Count("AUTO: Flags"));
        if (c.page == 2)
        {
            EXPECT_EQ(0, panel->lightsOffCounter());
        }
    }
}

TEST_F(CWidgetAutoViewTest, OnlyZeroOrZeroMinutesOfALimitedRunEndTheRunWithTheChequeredFlagOrTheRemainingTime)
{
    // The fourth column is the page reached in the end. Switching off the flags does not suppress
    // the chequered flag at the end of a run, which still gives page 2; only disableAutoCheckered
    // does, and then page 3 comes instead.
    const struct
    {
        const char* remaining;
        bool withoutFlags;
        bool disableAutoCheckered;
        int page;
        unsigned limit;
    } cases[] = {
        {"0", false, false, 2, 10},      {"00:00", false, false, 2, 10}, {"0", true, false, 2, 10},
        {"00:00", true, false, 2, 10},   {"0", false, true, 3, 10},      {"00:00", true, true, 3, 10},
        {" 0", false, false, 3, 10},     {"0:00", false, false, 3, 10},  {"00:01", false, false, 3, 10},
        // A run without a limit, a free practice, never ends by itself.
        {"0", false, false, 3, 0},       {"00:00", true, false, 3, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.remaining + "' " + std::to_string(c.withoutFlags) + " " +
                     std::to_string(c.disableAutoCheckered) + " limit " + std::to_string(c.limit));
        CLogCapture::ClearTexts();
        {
            // Set() does not touch the run type, so it is written here under its own hold. The
            // block ends that hold before Panel() and Set() run.
            CEnterScope hold(state, "test");
            state.runType.durationType = CRunType::Laps;
            state.runType.defaultValue = c.limit;
        }
        Panel(c.withoutFlags, c.disableAutoCheckered);
        // One update with green lights and no minimum lap time loads the count of 10. An ending
        // run must then drop that count, while a run that goes on has to use it up.
        Set(CEvent::LightsGreen, CEvent::FlagClear, CRaceState::Running, 0);
        Pages(1);
        Set(CEvent::LightsOff, CEvent::FlagClear, CRaceState::Running, 0);
        SetRemaining(c.remaining);
        // The texts are compared exactly: " 0" with a blank and "0:00" with one digit do not count
        // as the end, and neither does any text when the limit is 0.
        const bool ended = c.limit != 0 && (std::string(c.remaining) == "0" || std::string(c.remaining) == "00:00");
        // A run going on waits its 10 updates on the lights first.
        std::vector<int> expected(ended ? 0 : 10, 1);
        // The resize fills up to 13 with the final page: an ended run gives 13 times that page, a
        // run going on gives ten times 1 and then three times 3.
        expected.resize(13, c.page);
        EXPECT_EQ(expected, Pages(13));
        EXPECT_EQ(0, panel->lightsOffCounter());
        EXPECT_EQ(ended && !c.disableAutoCheckered ? 1 : 0, CLogCapture::Count("AUTO: Checker"));
        // An ended run with the chequered flag disabled shows page 3 without writing "AUTO:
        // Remaining", so the page alone does not tell which way it was reached.
        EXPECT_EQ(ended ? 0 : 1, CLogCapture::Count("AUTO: Remaining"));
        // The text belongs to the fixture and outlives the panel. Left at "0", it would let the
        // next case's first update meet a run that has already ended.
        SetRemaining("05:00");
    }
}

TEST_F(CWidgetAutoViewTest, BetweenRunsTheBannerAndTheScheduleTakeTurnsOf33Updates)
{
    server.Reply(TwoRows());
    Set(CEvent::LightsOff, CEvent::FlagClear, CRaceState::Stopped);
    Panel();
    // The rows arrive in the fetcher's thread. They must be there before the first counted update,
    // since an empty schedule would never get its turn.
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("New schedule rows received: 2") >= 1; }));
    ASSERT_TRUE(panel->schedulePanel()->hasRows());
    std::vector<int> expected;
    // Four turns of 33 make the 132 updates below; at 500 ms each a turn lasts 16.5 s on a real
    // display.
    for (int page : {0, 4, 0, 4})
        expected.insert(expected.end(), 33, page);
    // The schedule may have been drawn before the rotation starts, so only the increase over this
    // number is checked.
    const int drawsBefore = panel->schedulePanel()->drawCount();
    EXPECT_EQ(expected, Pages(132));
    EXPECT_EQ(0, CLogCapture::Count("Schedule is empty"));
    // Drawn as its page comes, twice.
    EXPECT_GE(panel->schedulePanel()->drawCount(), drawsBefore + 2);
    EXPECT_EQ(0, CLogCapture::Count("AUTO: "));
}

TEST_F(CWidgetAutoViewTest, BetweenRunsAnEmptyScheduleKeepsTheBannerAndSaysSoEvery34Updates)
{
    Set(CEvent::LightsOff, CEvent::FlagClear, CRaceState::Stopped);
    Panel();
    // Waiting for the request shows that the server has really been asked, so the missing rows are
    // not just a fetch that has yet to begin.
    ASSERT_TRUE(WaitFor([&] { return server.RequestLog().find("schedule.script") != std::string::npos; }));
    ASSERT_FALSE(panel->schedulePanel()->hasRows());
    // The first 33 updates are the banner's turn. On the 34th the schedule would come, is found
    // empty, and the banner begins again, so 102 updates write the line at 34, 68 and 102.
    const std::vector<int> pages = Pages(34 * 3);
    EXPECT_EQ(std::vector<int>(34 * 3, 0), pages);
    EXPECT_EQ(3, CLogCapture::Count("Schedule is empty"));
    CLogCapture::ClearTexts();
    // The count starts anew after each such line: 33 more updates stay silent and the next one
    // writes it.
    Pages(33);
    EXPECT_EQ(0, CLogCapture::Count("Schedule is empty"));
    Pages(1);
    EXPECT_EQ(1, CLogCapture::Count("Schedule is empty"));
}

TEST_F(CWidgetAutoViewTest, AFlagOrTheLightsInterruptTheRotationWhichThenStartsWithTheBanner)
{
    server.Reply(TwoRows());
    Set(CEvent::LightsOff, CEvent::FlagClear, CRaceState::Stopped);
    Panel();
    ASSERT_TRUE(WaitFor([] { return CLogCapture::Count("New schedule rows received: 2") >= 1; }));
    // 33 updates on the banner and 7 on the schedule, so the flag comes in the middle of the
    // schedule's turn.
    Pages(40);
    EXPECT_EQ(4, panel->currentPage());
    Set(CEvent::LightsOff, CEvent::FlagYellow, CRaceState::Stopped);
    EXPECT_EQ(std::vector<int>{2}, Pages(1));
    Set(CEvent::LightsOff, CEvent::FlagClear, CRaceState::Stopped);
    // After the flag the schedule does not get its remaining 26 updates. The banner starts a full
    // turn of 33 and the schedule follows on the 34th.
    std::vector<int> expected(33, 0);
    expected.push_back(4);
    EXPECT_EQ(expected, Pages(34));
}

TEST_F(CWidgetAutoViewTest, TheScheduleGetsFourRowsOnlyWhenThePanelIsTallerThan500PixelsWhenMade)
{
    // The limit itself still gives three rows: 500 is not enough, 501 is.
    const struct
    {
        int height;
        int rows;
    } cases[] = {{300, 3}, {500, 3}, {501, 4}, {700, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        Panel(false, false, c.height);
        // isHidden() looks at the row's own state. isVisible() would be false for each row here,
        // because the schedule's page is not the one on show. The fifth row, index 4, stays hidden
        // in all cases.
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(row < c.rows, !panel->schedulePanel()->row(row)->isHidden()) << row;
        // A later resize keeps the count.
        panel->resize(400, c.height > 500 ? 300 : 700);
        // The resize crosses the 500 pixel limit in the other direction, 300 to 700 or 700 to 300.
        // Running the events gives a late reaction the chance to show before the rows are checked
        // again.
        QTest::qWait(10);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(row < c.rows, !panel->schedulePanel()->row(row)->isHidden()) << row;
    }
}
