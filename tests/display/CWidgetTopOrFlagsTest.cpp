// The switch between the table, the flags and the empty page: the race state's run, flag and
// lights set tick by tick and the page chosen read after each tick.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CCriticalSection.h"
#include "common/race/CEvent.h"
#include "display/panels/CMonitorDialog.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetTop.h"
#include "display/panels/CWidgetTopOrFlags.h"

#include <QGridLayout>
#include <QStackedWidget>

using namespace monitortest;

namespace
{

// Drives a real CWidgetTopOrFlags by hand, with no timer or event loop of its own: a test builds
// the panel, writes the run, flag, lights and remaining text it reads, then ticks it and compares
// the page name. The panel holds pointers to the fixture's members, so what a test writes after
// building it is seen at the next tick. State in display and remaining outlives a rebuilt panel,
// while the panel's own memory, such as a hold or the fixed table, starts afresh with each build.
class CWidgetTopOrFlagsTest : public CMonitorTest
{
protected:
    void TearDown() override
    {
        // The panel goes first, while the members it points to and the base fixture's set-up still
        // stand.
        panel.reset();
        panelCount = 0;
        CMonitorTest::TearDown();
    }

    CWidgetTopOrFlags& Panel(bool disableAutoCheckered = false, bool previous = false, int rows = 3)
    {
        // Replaces any earlier panel, so references and child pointers taken from the one before
        // are dead after this call.
        panel.reset(new CWidgetTopOrFlags(nullptr, &display, &folders, nullptr, &remaining, disableAutoCheckered,
                                          previous, rows, false, &lock));
        return *panel;
    }
    void Set(unsigned runState, int flag, int lights, unsigned minLapTime = 0)
    {
        // All four fields change under one hold, which ends with the function and so is released
        // before the next Tick. Leaving out minLapTime writes 0, it does not keep the earlier
        // value.
        CEnterScope hold(display, "test");
        display.runState = runState;
        display.flag = flag;
        display.lights = lights;
        display.minLapTime = minLapTime;
    }
    void Limit(int durationType, unsigned length)
    {
        CEnterScope hold(display, "test");
        display.runType.durationType = durationType;
        // A length of 0 stands for a run without a limit; the tests use 10 for a limited one.
        display.runType.defaultValue = length;
    }
    std::string Tick()
    {
        panel->updateView();
        return panel->currentPage().toStdString();
    }
    // Ticks until the page changes, at most limit; the ticks taken.
    int TicksOn(const std::string& page, int limit)
    {
        int ticks = 0;
        // The limit is tested first, so no tick is spent once it is reached. The tick that leaves
        // the page is made but not counted: if the page changes on the sixth tick, the result is
        // 5.
        while (ticks < limit && Tick() == page)
            ++ticks;
        return ticks;
    }

    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    CString remaining;
    CCriticalSection lock;
    // Declared last and therefore destroyed first, before the members whose addresses it was
    // given.
    std::unique_ptr<CWidgetTopOrFlags> panel;
};

TEST_F(CWidgetTopOrFlagsTest, TheFormStacksTheTableTheFlagsAndAnEmptyPage)
{
    Panel();
    EXPECT_EQ("CWidgetTopOrFlags", panel->objectName().toStdString());
    EXPECT_EQ("Form", panel->windowTitle().toStdString());
    EXPECT_EQ("CWidgetTopOrFlags", panel->accessibleName().toStdString());
    EXPECT_EQ(QSize(400, 300), panel->size());
    QGridLayout* grid = qobject_cast<QGridLayout*>(panel->layout());
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ("gridLayout", grid->objectName().toStdString());
    EXPECT_EQ(0, grid->spacing());
    QStackedWidget* stack = panel->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    ASSERT_NE(nullptr, stack);
    // With Ignored the layout disregards the stack's size hint, so a page's contents cannot
    // dictate the panel's size.
    EXPECT_EQ(QSizePolicy::Ignored, stack->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Ignored, stack->sizePolicy().verticalPolicy());
    ASSERT_EQ(3, stack->count());
    EXPECT_EQ("Top", stack->widget(0)->objectName().toStdString());
    EXPECT_EQ("Flags", stack->widget(1)->objectName().toStdString());
    EXPECT_EQ("page", stack->widget(2)->objectName().toStdString());
    // No tick has run yet: the table is the page a new panel starts on.
    EXPECT_EQ("Top", panel->currentPage().toStdString());
    EXPECT_EQ(stack->widget(0), panel->top()->parentWidget());
    EXPECT_EQ(stack->widget(1), panel->flags()->parentWidget());
    EXPECT_TRUE(panel->isSwitching());
}

TEST_F(CWidgetTopOrFlagsTest, ThreePanelsInTheWindowFixTheTableForGood)
{
    Panel();
    panelCount = 3;
    // A stopped run with a yellow flag and red lights gives a two-panel window every reason to
    // leave the table, so "Top" can only come from the count.
    Set(CRaceState::Stopped, CEvent::FlagYellow, CEvent::LightsRed);
    EXPECT_EQ("Top", Tick());
    EXPECT_FALSE(panel->isSwitching());
    // Dropping back to two panels must not bring the switching back.
    panelCount = 2;
    EXPECT_FALSE(panel->isSwitching());
}

TEST_F(CWidgetTopOrFlagsTest, ThePageFollowsTheRunAndTheFlag)
{
    // One panel runs through these in order, so a step also checks the way back from the page
    // before it. Flag 0 is not the clear flag: in a running run it shows the flags, where
    // FlagClear shows the table.
    const struct
    {
        unsigned runState;
        int flag;
        const char* page;
    } steps[] = {
        {0, CEvent::FlagClear, "Flags"},
        {CRaceState::Stopped, CEvent::FlagClear, "Flags"},
        {CRaceState::Running, CEvent::FlagClear, "Top"},
        {CRaceState::Running, CEvent::FlagYellow, "Flags"},
        {CRaceState::Running, CEvent::FlagClear, "Top"},
        {CRaceState::Running, CEvent::Notification, "Top"},
        {CRaceState::Running, 0, "Flags"},
        {CRaceState::Paused, CEvent::FlagClear, "Top"},
    };
    Panel();
    for (const auto& s : steps)
    {
        SCOPED_TRACE(std::to_string(s.runState) + " " + std::to_string(s.flag));
        Set(s.runState, s.flag, CEvent::LightsOff);
        EXPECT_EQ(s.page, Tick());
    }
}

TEST_F(CWidgetTopOrFlagsTest, LightsOffHoldTheEmptyPageForHalfTheMinimumLapTime)
{
    const struct
    {
        unsigned minLapTime;
        int ticks;
    } cases[] = {{40, 100}, {0, 50}, {1, 0}, {3, 5}};
    // Five ticks for each whole unit of the halved time, halved as an integer: 40 gives 20 and 100
    // ticks, 3 gives 1 and 5 ticks, 1 gives 0 and no hold. A minimum of 0 falls back to 50 ticks.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.minLapTime);
        Panel();
        Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsRed, c.minLapTime);
        // The red tick is what arms the hold; a panel that has only seen the lights off goes
        // straight to the table.
        EXPECT_EQ("page", Tick());
        Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsOff, c.minLapTime);
        EXPECT_EQ(c.ticks, TicksOn("page", 500));
        // Read without another tick, as the one that ended the count has already switched the
        // page.
        EXPECT_EQ("Top", panel->currentPage().toStdString());
    }
}

TEST_F(CWidgetTopOrFlagsTest, BlackLightsShowTheEmptyPageWithoutAHold)
{
    Panel();
    Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsBlack);
    EXPECT_EQ("page", Tick());
    // The minimum lap time is 0 here, which after red lights would hold the page for 50 ticks.
    Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsOff);
    EXPECT_EQ("Top", Tick());
}

TEST_F(CWidgetTopOrFlagsTest, ARedFlagAfterAutostartShowsTheFlagsAtTheNextTickWithoutAHold)
{
    Panel();
    Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsAutostart);
    EXPECT_EQ("page", Tick());
    // The lights stay on Autostart, so this shows the red flag winning over them.
    Set(CRaceState::Running, CEvent::FlagRed, CEvent::LightsAutostart);
    EXPECT_EQ("Flags", Tick());
    Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsOff);
    EXPECT_EQ("Top", Tick());
    EXPECT_EQ(0, panel->holdLeft());
}

TEST_F(CWidgetTopOrFlagsTest, AZeroRemainingTextOfALimitedRunShowsTheFlagsUnlessAutoCheckeredIsOff)
{
    Limit(CRunType::Laps, 10);
    for (bool disabled : {false, true})
        for (const char* text : {"00:00", "0"})
        {
            SCOPED_TRACE(std::string(text) + (disabled ? " disabled" : ""));
            Panel(disabled);
            // Set after the panel is built: it reads the text through its pointer at the tick.
            remaining = CString(text);
            Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsOff);
            EXPECT_EQ(disabled ? "Top" : "Flags", Tick());
            // Only a running run.
            Set(CRaceState::Paused, CEvent::FlagClear, CEvent::LightsOff);
            // The remaining text is still zero; only the run state has changed.
            EXPECT_EQ("Top", Tick());
        }
    // One second left is not zero, even with the limit counted in laps: the text decides.
    remaining = CString("00:01");
    Panel();
    Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsOff);
    EXPECT_EQ("Top", Tick());
}

TEST_F(CWidgetTopOrFlagsTest, AnUnlimitedPracticeKeepsTheTableUnderAZeroRemainingTextAndShowsItsFlags)
{
    const struct
    {
        int durationType;
        const char* remaining;
    } practices[] = {{CRunType::Laps, "0"}, {CRunType::Minutes, "00:00"}};
    for (const auto& practice : practices)
    {
        SCOPED_TRACE(practice.remaining);
        // Same zero texts as in the limited run, but with length 0 they do not mean the end has
        // come.
        Limit(practice.durationType, 0);
        Panel();
        remaining = CString(practice.remaining);
        Set(CRaceState::Running, CEvent::FlagClear, CEvent::LightsOff);
        EXPECT_EQ("Top", Tick());
        const struct
        {
            int flag;
            const char* page;
        } steps[] = {{CEvent::FlagYellow, "Flags"}, {CEvent::FlagRed, "Flags"}, {CEvent::FlagGreen, "Flags"},
                     {CEvent::FlagClear, "Top"}};
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.flag);
            Set(CRaceState::Running, step.flag, CEvent::LightsOff);
            EXPECT_EQ(step.page, Tick());
            // The flags page holds the track's flag, never a chequered flag of its own.
            CWidgetFlags* flags = panel->findChild<CWidgetFlags*>();
            ASSERT_NE(nullptr, flags);
            // Checked on the clear step too, when the flags page is hidden behind the table.
            flags->updateView();
            EXPECT_NE(":/flags/checker.jpg", flags->pictureShown().toStdString());
        }
    }
}

TEST_F(CWidgetTopOrFlagsTest, ALimitedRunAtItsEndShowsTheChequeredFlagButYellowOrRedFirst)
{
    Limit(CRunType::Laps, 10);
    Panel();
    remaining = CString("0");
    CWidgetFlags* flags = panel->findChild<CWidgetFlags*>();
    ASSERT_NE(nullptr, flags);
    const struct
    {
        int flag;
        // At the end of the run clear and green give way to the chequered flag, while yellow and
        // red keep their own picture.
        const char* picture;
    } steps[] = {{CEvent::FlagClear, ":/flags/checker.jpg"},
                 {CEvent::FlagYellow, ":/flags/yellow.jpg"},
                 {CEvent::FlagRed, ":/flags/red.jpg"},
                 {CEvent::FlagGreen, ":/flags/checker.jpg"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.flag);
        Set(CRaceState::Running, step.flag, CEvent::LightsOff);
        EXPECT_EQ("Flags", Tick());
        flags->blinkingFlag();
        flags->updateView();
        // A blink can land on the phase whose picture reads "X"; one more brings the flag's
        // picture back, so the check does not depend on the phase the step began in.
        if (flags->pictureShown() == QStringLiteral("X"))
        {
            flags->blinkingFlag();
            flags->updateView();
        }
        EXPECT_EQ(step.picture, flags->pictureShown().toStdString());
    }
}

TEST_F(CWidgetTopOrFlagsTest, PreviousFiveBuildsAPreviousModeTableOfFiveRows)
{
    Panel(false, true, 5);
    EXPECT_TRUE(panel->top()->isPreviousMode());
    EXPECT_EQ(5, panel->top()->rows());
    // Rows count from zero: this is the fifth.
    EXPECT_FALSE(panel->top()->row(4)->isHidden());
    Panel(true, false, 3);
    EXPECT_FALSE(panel->top()->isPreviousMode());
    EXPECT_EQ(3, panel->top()->rows());
    EXPECT_TRUE(panel->flags()->autoCheckeredOff());
}

} // namespace
