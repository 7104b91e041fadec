// The start-light gantry: lights set through the race engine on a timing-side state and handed to
// the display's state as the data client hands it; the slots driven tick by tick, and each lamp
// named by the picture its label holds, matched against the resource pictures scaled here.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CStream.h"
#include "common/feeds/CGuiCommandRing.h"
#include "display/panels/CWidgetLights.h"
#include "tests/base/LogCapture.h"
#include "tests/race/RaceTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

using namespace monitortest;

namespace
{

// Each name is both the stem of a resource picture and the word Lamp() returns. Lamp() tries them
// in this order and stops at the first match.
const char* const kColours[] = {"red", "orange", "yellow", "green", "off"};

// Empties the process's ring; how many commands of each code it held.
std::vector<int> DrainRing()
{
    std::vector<int> codes;
    CGuiCommand command;
    // The ring belongs to the process, not to a test, so a command left behind would be counted by
    // the next test. The loop ends when Pop finds nothing more, and the codes keep the order in
    // which they were popped.
    while (g_guiCommands.Pop(command))
        codes.push_back(command.command);
    return codes;
}

// Two race states are kept apart here: kit->state is what the timing program has, display is what
// the panel reads. A change on the timing side reaches the panel only through Hand().
class CWidgetLightsTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        DrainRing();
        remaining = CString("12:34");
        // A fixed draw keeps the length of the launch wait from depending on chance. It is set on
        // the class, not on a panel, so it outlives the panel and TearDown must put an empty
        // function back.
        CWidgetLights::setLaunchDraw([]() { return 0; });
    }
    void TearDown() override
    {
        // The panel holds pointers to members of this fixture and is set up on the base class's
        // ground, so it goes before anything else is undone.
        panel.reset();
        CWidgetLights::setLaunchDraw(std::function<int()>());
        DrainRing();
        CMonitorTest::TearDown();
    }

    CWidgetLights& Panel(bool wide = true, int width = 844, int height = 422)
    {
        // The new panel is built before reset() deletes the old one, so for a moment both exist.
        // Tests that loop over cases therefore drop the panel themselves at the end of each pass.
        panel.reset(new CWidgetLights(&display, &folders, &remaining, wide, nullptr, &lock));
        panel->resize(width, height);
        // Showing the form makes the layout give the labels their real sizes, which Expected()
        // reads.
        panel->show();
        return *panel;
    }

    // What the client does with a received state: stream form written, read, merged.
    void Hand()
    {
        CByteArray bytes = kit->state.toByteArray(0, false);
        CRaceState received;
        CStream in(&bytes, 0);
        // A failed ASSERT leaves only this helper, not the test: display then keeps its former
        // content and the caller goes on to look at that.
        ASSERT_TRUE(received.Read(in));
        display.UpdateDeltaState(received);
    }
    // The timing program sets the lights; the display takes the state and looks once.
    void Lights(int code)
    {
        // Lights() and StartRun() share this clock, so commands reach the engine in rising time:
        // the first after a Reset() comes at 1100, the next at 1200.
        at += 100;
        kit->Command(at, static_cast<CEvent::Type>(code));
        Hand();
        // The look is made by hand, so the tests need not wait for a timer of the panel.
        panel->updateView();
    }

    // Gives null for a name the form lacks. Lamp(), Expected() and Text() use the result directly,
    // so they must be called with names that the form test has in its table.
    QLabel* Label(const char* name) const { return panel->findChild<QLabel*>(QString::fromLatin1(name)); }

    // The resource picture as a lamp of the panel's size takes it, made here.
    QImage Expected(const char* colour) const
    {
        const QImage image(QStringLiteral(":/lights/light_%1.png").arg(QString::fromLatin1(colour)));
        // The size of row1_1 stands for all six lamps, so a match needs the other five labels to
        // be equally large. At 844 by 422, an even split into four columns and two rows gives 211
        // by 211.
        const QSize lamp = Label("row1_1")->size();
        // Width and height are judged separately, so the proportions may change. A side of the
        // picture that reaches the lamp's side becomes 80 percent of the lamp, cut to a whole
        // number; a shorter side stays as it is. In a lamp of 211, a side of 96 stays 96.
        const int w = image.width() >= lamp.width() ? int(lamp.width() * 0.8) : image.width();
        const int h = image.height() >= lamp.height() ? int(lamp.height() * 0.8) : image.height();
        return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The colour of the picture a label holds: "-" for none, "?" for one of no lamp.
    std::string Lamp(const char* name) const
    {
        // ReturnByValue selects the form of pixmap() that returns an object, null when the label
        // has none, so there is no pointer to check.
        const QPixmap pixmap = Label(name)->pixmap(Qt::ReturnByValue);
        if (pixmap.isNull())
            return "-";
        const QImage held = pixmap.toImage();
        for (const char* colour : kColours)
            if (picture::Same(Expected(colour), held))
                return colour;
        return "?";
    }
    // The six lamps: the top row, then the bottom row.
    std::string Lamps() const
    {
        return Lamp("row1_1") + " " + Lamp("row1_2") + " " + Lamp("row1_3") + " " + Lamp("row1_4") + " / " +
               Lamp("row2_1") + " " + Lamp("row2_2");
    }
    std::string Text() const { return Label("remaining")->text().toStdString(); }

    void StartRun()
    {
        // Nothing is handed over here. The display learns of the run at the next Hand(), normally
        // the one inside Lights().
        at += 100;
        kit->Command(at, CEvent::RunStart);
    }

    // A new run on both sides.
    void Reset()
    {
        // The kit is replaced as a whole, but display is cleared in place, because a panel may
        // still point to it. The clock goes back too, since the new engine starts from nothing.
        kit.reset(new kit::CKit);
        display.Clear();
        at = 1000;
    }

    std::unique_ptr<kit::CKit> kit{new kit::CKit};
    long long at = 1000;
    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    CString remaining;
    CCriticalSection lock;
    // Declared after everything it points to, so it is destroyed first even if TearDown did not
    // get to it.
    std::unique_ptr<CWidgetLights> panel;
};

TEST_F(CWidgetLightsTest, TheFormHasFourLampsOverTwoAndTheTextBetween)
{
    // Built directly and not through Panel(), which would resize and show it: the size checked
    // below is the one the constructor gives, and the labels still hold the form's own texts.
    panel.reset(new CWidgetLights(&display, &folders, &remaining, true, nullptr, &lock));
    EXPECT_EQ("CWidgetLights", panel->objectName().toStdString());
    EXPECT_EQ("Form", panel->windowTitle().toStdString());
    EXPECT_EQ(QSize(844, 422), panel->size());
    QGridLayout* grid = qobject_cast<QGridLayout*>(panel->layout());
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ("gridLayout", grid->objectName().toStdString());
    EXPECT_EQ(0, grid->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), grid->contentsMargins());
    const struct
    {
        const char* name;
        int row, column, columnSpan;
        const char* text;
        bool scaled;
    } labels[] = {{"row1_1", 0, 0, 1, "L1", true}, {"row1_2", 0, 1, 1, "L2", true}, {"row1_3", 0, 2, 1, "L3", true},
                  {"row1_4", 0, 3, 1, "L4", true}, {"row2_1", 1, 0, 1, "L5", true}, {"row2_2", 1, 3, 1, "L6", true},
                  {"remaining", 1, 1, 2, "00:00", false}};
    for (const auto& l : labels)
    {
        SCOPED_TRACE(l.name);
        QLabel* label = Label(l.name);
        ASSERT_NE(nullptr, label);
        // The start values fit none of the cases, so a label that is not in the grid fails the
        // checks instead of passing by chance.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(l.row, row);
        EXPECT_EQ(l.column, column);
        EXPECT_EQ(1, rowSpan);
        EXPECT_EQ(l.columnSpan, columnSpan);
        EXPECT_EQ(l.text, label->text().toStdString());
        EXPECT_EQ(l.scaled, label->hasScaledContents());
        EXPECT_EQ(Qt::AlignCenter, label->alignment());
    }
    EXPECT_TRUE(Label("remaining")->font().bold());
    EXPECT_EQ(QFont::Bold, Label("remaining")->font().weight());
    EXPECT_FALSE(panel->countingDown());
}

TEST_F(CWidgetLightsTest, ALampTakesEightyPercentOnlyWhereThePictureReachesIt)
{
    const QImage red(QStringLiteral(":/lights/light_red.png"));
    // The expected sizes below are worked out from a picture of 96 by 96, so another picture size
    // stops the test here.
    ASSERT_EQ(QSize(96, 96), red.size());
    const struct
    {
        int w, h;
        int outW, outH;
    } cases[] = {{200, 200, 96, 96}, {96, 96, 76, 76}, {60, 60, 48, 48}, {200, 51, 96, 40}, {51, 200, 40, 96}};
    for (const auto& c : cases)
    {
        // Both sides are packed into one number for the trace: 200 by 51 reads 200051.
        SCOPED_TRACE(c.w * 1000 + c.h);
        const QPixmap lamp = CWidgetLights::scaledLight(QStringLiteral(":/lights/light_red.png"), QRect(0, 0, c.w, c.h));
        EXPECT_EQ(QSize(c.outW, c.outH), lamp.size());
    }
    EXPECT_TRUE(CWidgetLights::scaledLight(QStringLiteral(":/lights/none.png"), QRect(0, 0, 50, 50)).isNull());
    EXPECT_TRUE(CWidgetLights::scaledLight(QString(), QRect(0, 0, 50, 50)).isNull());
}

TEST_F(CWidgetLightsTest, EachLightsStateLightsItsLampsBlinksItsRowsAndShowsItsText)
{
    const struct
    {
        int code;
        bool running;
        const char* lamps;
        bool blinkTop, blinkBottom;
        bool text;
    } cases[] = {
        {CEvent::LightsRed, false, "red red red red / red red", false, false, false},
        {CEvent::LightsRed, true, "red red red red / off off", false, false, false},
        {CEvent::LightsRedBlinking, false, "red red red red / red red", true, true, false},
        {CEvent::LightsRedBlinking, true, "red red red red / off off", true, true, false},
        {CEvent::LightsRedWithYellow, true, "red red red red / orange orange", false, true, true},
        {CEvent::LightsGreen, true, "green green green green / green green", false, false, true},
        {CEvent::LightsGreenBlinking, true, "green green green green / green green", true, true, true},
        {CEvent::LightsYellow, true, "yellow yellow yellow yellow / yellow yellow", false, false, true},
        {CEvent::LightsYellowBlinking, true, "yellow yellow yellow yellow / yellow yellow", true, true, true},
        {CEvent::LightsOrange, true, "orange orange orange orange / orange orange", false, false, true},
        {CEvent::LightsOrangeBlinking, true, "orange orange orange orange / orange orange", true, true, true},
        {CEvent::LightsBlack, true, "off off off off / off off", false, false, false},
        {CEvent::LightsOff, true, "off off off off / off off", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.code) + (c.running ? " running" : " stopped"));
        Reset();
        Panel();
        // The run must start before the lights are set, so that the state handed over with the
        // lights already says running.
        if (c.running)
            StartRun();
        // From a lit state, so that Off and Black have something to put out.
        Lights(CEvent::LightsGreen);
        Lights(c.code);
        EXPECT_EQ(c.lamps, Lamps());
        EXPECT_EQ(c.text ? "12:34" : "", Text());
        // The first blink puts the blinking rows out, the second lights them again.
        panel->blinkingLight();
        // Cuts the top row out of the expected text: "red red red red / off off" gives "red red
        // red red". The bottom row below starts two characters after the slash's position, which
        // gives "off off".
        const std::string top = c.blinkTop ? "off off off off" : std::string(c.lamps).substr(0, std::string(c.lamps).find(" /"));
        const std::string lit = std::string(c.lamps);
        const std::string bottom = c.blinkBottom ? "off off" : lit.substr(lit.find("/ ") + 2);
        EXPECT_EQ(top + " / " + bottom, Lamps());
        panel->blinkingLight();
        EXPECT_EQ(c.lamps, Lamps());
        panel.reset();
    }
}

TEST_F(CWidgetLightsTest, CodesOutsideTheLightsDrawAsOff)
{
    for (int code : {0, 299, 312, 400, -1})
    {
        SCOPED_TRACE(code);
        Panel();
        Lights(CEvent::LightsRed);
        ASSERT_EQ("red red red red / red red", Lamps());
        // The code is written straight into the state, past the engine, and still travels through
        // the stream form, negative numbers included. The lamps were lit before, so leaving them
        // untouched would fail.
        kit->state.lights = code;
        Hand();
        panel->updateView();
        EXPECT_EQ("off off off off / off off", Lamps());
        EXPECT_EQ("", Text());
        panel.reset();
    }
}

TEST_F(CWidgetLightsTest, AnUpdateWithoutChangeDrawsNothingNew)
{
    Panel();
    Lights(CEvent::LightsRed);
    // The cache key changes when a new pixmap is set even if it looks the same, so this catches a
    // needless redraw that Lamps() could not see.
    const qint64 drawn = Label("row1_1")->pixmap(Qt::ReturnByValue).cacheKey();
    panel->updateView();
    panel->updateView();
    EXPECT_EQ(drawn, Label("row1_1")->pixmap(Qt::ReturnByValue).cacheKey());
}

TEST_F(CWidgetLightsTest, AutostartLightsOneToFourLampsThenSendsOneStart)
{
    Panel();
    Lights(CEvent::LightsOff);
    Lights(CEvent::LightsAutostart);
    // The count starts at 5 with all lamps dark. Each trigger lowers it by one and lights one more
    // lamp, so four triggers leave it at 1.
    EXPECT_EQ(5, panel->countDown());
    EXPECT_TRUE(panel->countingDown());
    EXPECT_EQ("off off off off / off off", Lamps());
    EXPECT_EQ("", Text());
    const char* const steps[] = {"red off off off / off off", "red red off off / off off", "red red red off / off off",
                                 "red red red red / off off"};
    for (const char* step : steps)
    {
        SCOPED_TRACE(step);
        // An update between two steps must neither light a lamp, restart the count nor launch
        // early.
        panel->updateView();
        panel->autoStartTrigger();
        EXPECT_EQ(step, Lamps());
        EXPECT_TRUE(g_guiCommands.IsEmpty());
    }
    EXPECT_EQ(1, panel->countDown());
    // An update that comes during the wait finds the launch under way.
    QTimer::singleShot(150, panel.get(), &CWidgetLights::updateView);
    // With the count at 1 it is the update, not the trigger, that launches. The single shot above
    // is due while this call waits, so updateView may be entered a second time, and still one
    // Start must come out.
    panel->updateView();
    EXPECT_TRUE(panel->hasLaunched());
    EXPECT_EQ(std::vector<int>{CGuiCommand::Start}, DrainRing());
    // The red lamps stay; later updates and the sequence's last tick send nothing more.
    EXPECT_EQ("red red red red / off off", Lamps());
    for (int i = 0; i < 5; ++i)
        panel->updateView();
    // This fifth trigger is the one that ends the sequence.
    panel->autoStartTrigger();
    EXPECT_FALSE(panel->countingDown());
    EXPECT_TRUE(DrainRing().empty());
}

TEST_F(CWidgetLightsTest, AManualLaunchRunsTheSequenceButSendsNothing)
{
    const struct
    {
        const char* value;
        bool sent;
    } cases[] = {{"TRUE", false}, {"true", true}, {"FALSE", true}, {nullptr, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "unset");
        // Cleared on each pass so that the null case really runs with the setting absent and not
        // with the value of the case before.
        settingsStore().clear();
        if (c.value)
            setSetting(QStringLiteral("autoManualLaunch"), QString::fromLatin1(c.value));
        Panel();
        Lights(CEvent::LightsAutostart);
        for (int i = 0; i < 4; ++i)
            panel->autoStartTrigger();
        EXPECT_EQ("red red red red / off off", Lamps());
        panel->updateView();
        EXPECT_TRUE(panel->hasLaunched());
        // Only the exact text "TRUE" holds the command back; "true" counts like an absent setting.
        // The sequence and the launched mark are the same either way.
        EXPECT_EQ(c.sent ? 1u : 0u, DrainRing().size());
        panel.reset();
        Reset();
    }
}

TEST_F(CWidgetLightsTest, LeavingAutostartAfterTwoLampsStartsTheNextOneFromOneLamp)
{
    Panel();
    Lights(CEvent::LightsAutostart);
    panel->autoStartTrigger();
    panel->autoStartTrigger();
    EXPECT_EQ("red red off off / off off", Lamps());
    // Two triggers have brought the count from 5 to 3. Leaving autostart must drop it to 0, or the
    // next sequence would resume at the third lamp.
    Lights(CEvent::LightsOff);
    EXPECT_EQ(0, panel->countDown());
    EXPECT_FALSE(panel->countingDown());
    EXPECT_EQ("off off off off / off off", Lamps());
    Lights(CEvent::LightsAutostart);
    EXPECT_EQ(5, panel->countDown());
    EXPECT_TRUE(panel->countingDown());
    panel->autoStartTrigger();
    EXPECT_EQ("red off off off / off off", Lamps());
    EXPECT_TRUE(DrainRing().empty());
}

TEST_F(CWidgetLightsTest, RedAgainAfterPartOfTheSequenceLightsEveryRedLamp)
{
    Panel();
    Lights(CEvent::LightsRed);
    ASSERT_EQ("red red red red / red red", Lamps());
    Lights(CEvent::LightsAutostart);
    panel->autoStartTrigger();
    panel->autoStartTrigger();
    ASSERT_EQ("red red off off / off off", Lamps());
    // The panel showed full red once before the sequence left two lamps lit. Red must be drawn
    // afresh here, not taken as still on the lamps.
    Lights(CEvent::LightsRed);
    EXPECT_EQ("red red red red / red red", Lamps());
}

TEST_F(CWidgetLightsTest, AfterALaunchWithGreenLightsFiftyOffUpdatesShowGreenThenDark)
{
    const struct
    {
        const char* value;
        int green;
    } cases[] = {{"TRUE", 50}, {"True", 0}, {nullptr, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "unset");
        settingsStore().clear();
        if (c.value)
            setSetting(QStringLiteral("startWithGreenLights"), QString::fromLatin1(c.value));
        Panel();
        Lights(CEvent::LightsAutostart);
        for (int i = 0; i < 4; ++i)
            panel->autoStartTrigger();
        panel->updateView();
        // The green updates are granted at the launch, before the timing program has put the
        // lights out.
        EXPECT_EQ(c.green, panel->greenLeft());
        EXPECT_EQ(1u, DrainRing().size());
        // The timing program starts the run and puts the lights out.
        StartRun();
        // Lights() already makes one update, which is number 0 of the loop below; hence the loop
        // calls updateView only from 1 on. Sixty rounds cover the 50 green ones and ten dark ones
        // after them.
        Lights(CEvent::LightsOff);
        int greenUpdates = 0;
        for (int i = 0; i < 60; ++i)
        {
            if (i > 0)
                panel->updateView();
            const std::string lamps = Lamps();
            if (lamps == "green green green green / green green")
            {
                // Holds only while the green updates run on without a gap from 0. A green at round
                // 55 after 50 green ones would compare 50 with 55 and fail.
                EXPECT_EQ(greenUpdates, i) << "green after dark";
                ++greenUpdates;
            }
            else
                EXPECT_EQ("off off off off / off off", lamps) << i;
        }
        EXPECT_EQ(c.green, greenUpdates);
        panel.reset();
        Reset();
    }
}

TEST_F(CWidgetLightsTest, ANarrowWindowKeepsTheTextEmptyInEveryState)
{
    Panel(false);
    EXPECT_FALSE(panel->showsTextLine());
    StartRun();
    for (int code = CEvent::LightsOff; code <= CEvent::LightsBlack; ++code)
    {
        // Autostart would begin a countdown, which the plain codes around it do not.
        if (code == CEvent::LightsAutostart)
            continue;
        SCOPED_TRACE(code);
        Lights(code);
        EXPECT_EQ("", Text());
    }
    panel.reset();
    // The run and the remaining time are unchanged, so the text that now appears shows that the
    // wide flag alone kept it away.
    Panel(true);
    Lights(CEvent::LightsGreen);
    EXPECT_EQ("12:34", Text());
}

TEST_F(CWidgetLightsTest, AFullRingDropsTheStartSilently)
{
    for (int i = 0; i < 511; ++i)
        ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(CGuiCommand::ReloadTable)));
    // SetUp left the ring empty, and it takes 511 commands before it refuses one. The Start pushed
    // at the launch meets the same refusal.
    ASSERT_FALSE(g_guiCommands.Push(CGuiCommand(CGuiCommand::ReloadTable)));
    Panel();
    Lights(CEvent::LightsOff);
    Lights(CEvent::LightsAutostart);
    for (int i = 0; i < 4; ++i)
        panel->autoStartTrigger();
    panel->updateView();
    EXPECT_TRUE(panel->hasLaunched());
    EXPECT_EQ("red red red red / off off", Lamps());
    const std::vector<int> codes = DrainRing();
    EXPECT_EQ(511u, codes.size());
    EXPECT_EQ(0, std::count(codes.begin(), codes.end(), static_cast<int>(CGuiCommand::Start)));
    // The lamps still follow the lights.
    Lights(CEvent::LightsGreen);
    EXPECT_EQ("green green green green / green green", Lamps());
}

TEST_F(CWidgetLightsTest, AResizeRedrawsTheLampsAtTheNewSizeAtTheNextUpdate)
{
    // Small enough that the pictures must be scaled: an even split gives lamps of 75 by 75, hence
    // pictures of 60 by 60. In the default size they would keep their 96 and a resize might not
    // show.
    Panel(true, 300, 150);
    Lights(CEvent::LightsRed);
    const QSize small = Label("row1_1")->pixmap(Qt::ReturnByValue).size();
    EXPECT_EQ(QSize(int(Label("row1_1")->width() * 0.8), int(Label("row1_1")->height() * 0.8)), small);
    panel->resize(200, 100);
    QCoreApplication::sendPostedEvents();
    // The labels must have their new sizes before the check, so that the old picture size below
    // proves that the resize alone redraws nothing.
    panel->layout()->activate();
    EXPECT_EQ(small, Label("row1_1")->pixmap(Qt::ReturnByValue).size());
    panel->updateView();
    EXPECT_EQ(QSize(int(Label("row1_1")->width() * 0.8), int(Label("row1_1")->height() * 0.8)),
              Label("row1_1")->pixmap(Qt::ReturnByValue).size());
    EXPECT_EQ("red red red red / red red", Lamps());
}

TEST_F(CWidgetLightsTest, TheRealTimersCountDownFromAutostartToOneStartAndLogEachStep)
{
    CLogCapture capture;
    CWidgetLights::setLaunchDraw([]() { return 9; });
    Panel();
    Lights(CEvent::LightsOff);
    const long long begin = MonotonicMs();
    // Only the state is handed over; no update is called, so the panel's own timers have to find
    // the autostart and carry it through.
    kit->Command(at + 100, CEvent::LightsAutostart);
    Hand();
    std::vector<std::string> seen;
    const long long until = begin + 20000;
    // Ends at the first command, or after 20 seconds if none comes, so a sequence that never
    // launches fails at the check below instead of hanging.
    while (g_guiCommands.IsEmpty() && MonotonicMs() < until)
    {
        QTest::qWait(20);
        const std::string lamps = Lamps();
        // A picture is noted only when it differs from the one before, so the list does not depend
        // on how many looks fall within a step.
        if (seen.empty() || seen.back() != lamps)
            seen.push_back(lamps);
    }
    const long long took = MonotonicMs() - begin;
    ASSERT_EQ(std::vector<int>{CGuiCommand::Start}, DrainRing());
    // Four steps of 1.5 s (a coarse timer may come 5 % early), then 14 pauses of 100 ms.
    EXPECT_GE(took, 4 * 1425 + 1400);
    // The nominal time is 4 * 1500 + 1400 = 7400 ms; the rest is room for a slow machine.
    EXPECT_LT(took, 12000);
    EXPECT_EQ((std::vector<std::string>{"off off off off / off off", "red off off off / off off", "red red off off / off off",
                                        "red red red off / off off", "red red red red / off off"}),
              seen);
    std::vector<std::string> steps;
    // Each kept entry starts at the searched text, which cuts off whatever the log puts before it.
    // The number logged is the count before the step lowers it: four steps log 5 to 2 and leave 1.
    for (const std::string& line : CLogCapture::Lines())
        for (const char* text : {"autostart = ", "Bitmaps scaled", "Autostart after-sleep", "Transmit start-event",
                                 "autoStartTrigger - IN"})
            if (line.find(text) != std::string::npos)
                steps.push_back(line.substr(line.find(text)));
    EXPECT_EQ((std::vector<std::string>{"autoStartTrigger - IN", "autostart = 5", "Bitmaps scaled",
                                        "autoStartTrigger - IN", "autostart = 4", "Bitmaps scaled",
                                        "autoStartTrigger - IN", "autostart = 3", "Bitmaps scaled",
                                        "autoStartTrigger - IN", "autostart = 2", "Bitmaps scaled",
                                        "Autostart after-sleep", "Transmit start-event"}),
              steps);
    // Longer than one step of 1.5 s, so the last tick, which ends the sequence, has time to come.
    QTest::qWait(1700);
    EXPECT_FALSE(panel->countingDown());
    EXPECT_TRUE(DrainRing().empty());
}

} // namespace
