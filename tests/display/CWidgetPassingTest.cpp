// The display's last passing: races played through the race engine on a timing-side state and
// handed to the display's state as the data client hands it; what the panel draws is read from
// its texts, its scene and, for the pictures themselves, by the OCR reader.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CStream.h"
#include "display/panels/CMonitorDialog.h"
#include "display/panels/CWidgetPassing.h"
#include "tests/display/OcrTestKit.h"
#include "tests/race/RaceTestKit.h"

#include <QGraphicsItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSplitter>

#include <set>

using namespace monitortest;

namespace
{

// Waits for the condition, letting events run, for at most ms; whether it came.
bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
{
    const long long until = MonotonicMs() + ms;
    // The condition is tested before the deadline, so one that already holds costs no wait, and
    // one that comes true during the last pause still counts.
    while (!condition())
    {
        if (MonotonicMs() > until)
            return false;
        QTest::qWait(10);
    }
    return true;
}

class CWidgetPassingTest : public CMonitorTest
{
protected:
    void TearDown() override
    {
        // The dialog must go here and not with the fixture: in the autohide tests it points to
        // members of the derived class, which are destroyed before this base class's own.
        dialog.reset();
        panel.reset();
        CMonitorTest::TearDown();
    }

    CWidgetPassing& Panel(int width = 300, int height = 150)
    {
        // The panel is sized but not shown; tests that depend on the drawn layout show it
        // themselves.
        panel.reset(new CWidgetPassing(&folders, &display, nullptr));
        panel->resize(width, height);
        return *panel;
    }

    // What the client does with a received state: stream form written, read, merged.
    void Hand()
    {
        CByteArray bytes = kit.state.toByteArray(0, false);
        CRaceState received;
        CStream in(&bytes, 0);
        ASSERT_TRUE(received.Read(in));
        display.UpdateDeltaState(received);
    }
    // The race goes on at 'at' ms; then the panel looks.
    void Pass(long long at, unsigned kart, unsigned timeline = 0)
    {
        kit.Pass(at, kart, timeline);
        Hand();
        panel->updateView();
    }
    // Karts cross the line once after the start: their first crossings, no lap yet.
    void Start(std::initializer_list<unsigned> karts, long long at = 2000)
    {
        // The first kart crosses at 2000 and each further one 100 ms later, so Start({1, 2}) puts
        // kart 2 at 2100. These are the times from which the first laps count. Nothing is handed
        // to the display here; the caller does that.
        kit.Command(1000, CEvent::RunStart);
        for (unsigned kart : karts)
        {
            kit.Pass(at, kart);
            at += 100;
        }
    }
    std::string Shown() const
    {
        // Joins the three texts as "A.Driver|12 |01:02:345". Tests that do not care about the name
        // compare from the first bar on.
        return (panel->nameShown() + "|" + panel->numberShown() + "|" + panel->lapTimeShown()).toStdString();
    }

    kit::CKit kit;
    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    std::unique_ptr<CWidgetPassing> panel;
    std::unique_ptr<CMonitorDialog> dialog;
};

TEST_F(CWidgetPassingTest, TheFormHasItsViewAndHidesTheOldTextLines)
{
    CWidgetPassing& p = Panel();
    EXPECT_EQ("CWidgetPassing", p.objectName().toStdString());
    QWidget* text = p.findChild<QWidget*>(QStringLiteral("textWidget"));
    ASSERT_NE(nullptr, text);
    // isHidden() tells whether the widget itself was hidden, so it means something even though the
    // panel is not on screen.
    EXPECT_TRUE(text->isHidden());
    QGraphicsView* view = p.view();
    EXPECT_EQ("background-color: rgb(0, 0, 0);", view->styleSheet().toStdString());
    EXPECT_EQ(QFrame::NoFrame, view->frameShape());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, view->horizontalScrollBarPolicy());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, view->verticalScrollBarPolicy());
    EXPECT_EQ(QSize(10, 10), view->minimumSize());
    EXPECT_EQ(QGraphicsScene::NoIndex, p.drawing()->itemIndexMethod());
    p.startUpdating();
    // The placeholders that stand until a lap is drawn.
    EXPECT_EQ("N.N||00:00:000", Shown());
}

TEST_F(CWidgetPassingTest, OfTwoKartsTwoSecondsApartOnlyTheFirstIsDrawnEver)
{
    Panel();
    Start({1, 2});
    Hand();
    panel->updateView();
    Pass(62000, 1);
    EXPECT_EQ("|1 |01:00:000", Shown().substr(Shown().find('|')));
    // Kart 2 comes 2.1 s after kart 1's drawn lap, so its lap of 62 s is dropped and the panel
    // stays as it was.
    Pass(64100, 2);
    EXPECT_EQ("|1 |01:00:000", Shown().substr(Shown().find('|')));
    // Kart 2's next lap is drawn, its dropped one never.
    Pass(122000, 1);
    Pass(130000, 2);
    // The lap is 130000 - 64100 = 65900 ms: the dropped passing still counts as the start of this
    // lap, although it was never drawn.
    EXPECT_EQ("|2 |01:05:900", Shown().substr(Shown().find('|')));
}

TEST_F(CWidgetPassingTest, AnIntermediateLineChangesNothing)
{
    Panel();
    Start({1});
    Hand();
    panel->updateView();
    Pass(62000, 1);
    const std::string before = Shown();
    Pass(90000, 1, 1);
    EXPECT_EQ(before, Shown());
}

TEST_F(CWidgetPassingTest, AFirstCrossingIsNotDrawnAndBlocksTheNextThreeSeconds)
{
    Panel();
    kit.Command(1000, CEvent::RunStart);
    Pass(1100, 2);
    // 61100 - 1100 gives a lap of exactly one minute.
    Pass(61100, 2);
    EXPECT_EQ("|2 |01:00:000", Shown().substr(Shown().find('|')));
    // Kart 1's first crossing: no lap, nothing drawn ...
    Pass(70000, 1);
    EXPECT_EQ("|2 |01:00:000", Shown().substr(Shown().find('|')));
    // ... but kart 2's lap 1.5 s later is dropped for it, and the next one comes.
    Pass(71500, 2);
    EXPECT_EQ("|2 |01:00:000", Shown().substr(Shown().find('|')));
    Pass(80000, 2);
    // 80000 - 71500 = 8500 ms, and a lap under a minute is written without its minutes.
    EXPECT_EQ("|2 |08:500", Shown().substr(Shown().find('|')));
}

TEST_F(CWidgetPassingTest, NameOverNumberAndLapTimeReadBackFromThePictures)
{
    Panel(300, 150);
    panel->show();
    panel->showPassing(QStringLiteral("A.Driver"), QStringLiteral("12 "), QStringLiteral("01:02:345"));
    // Ascending order lists the items from the bottom of the stack up; the position check below
    // makes sure that the first is also the upper line.
    QList<QGraphicsItem*> items = panel->drawing()->items(Qt::AscendingOrder);
    ASSERT_EQ(2, items.size());
    const QImage top = static_cast<QGraphicsPixmapItem*>(items[0])->pixmap().toImage();
    const QImage bottom = static_cast<QGraphicsPixmapItem*>(items[1])->pixmap().toImage();
    EXPECT_LT(items[0]->pos().y(), items[1]->pos().y());
    // Skipped only here, so that the number of items and their places are checked even without a
    // reader.
    if (!ocr::HaveReader())
        GTEST_SKIP() << "no OCR reader";
    EXPECT_EQ("A.Driver", ocr::ReadLine(top, "ADrive."));
    // The reader folds the two spaces into one; the texts hold both.
    EXPECT_EQ("12 01:02:345", ocr::ReadLine(bottom, "0123456789: "));
}

TEST_F(CWidgetPassingTest, ARecordsNamesBecomeTheInitialAndSurname)
{
    const struct
    {
        const char* first;
        const char* surname;
        const char* shown;
    } cases[] = {{"Anna", "Driver", "A.Driver"}, {"", "Driver", "Driver"}, {"Anna", "", "Anna"}, {"", "", ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        kit::CKit race;
        CRaceState shown;
        // The panel points to a state that lives for this pass only, so it is dropped at the end
        // of the loop body, before that state goes.
        panel.reset(new CWidgetPassing(&folders, &shown, nullptr));
        race.Command(1000, CEvent::RunStart);
        // The event is built by hand to put the case's own names in place of those kit::Driver
        // gives. An initial is shown only when both names are there.
        CEvent event(CEvent::Passing, kit::T0 + 2000, 0);
        event.passing.transponder = 12;
        event.competitor = kit::Driver(12);
        event.competitor.firstname = c.first;
        event.competitor.surname = c.surname;
        event.decoderInfo.location = 7;
        race.Handle(event);
        // The same event is sent again 62345 ms later, which closes a lap of 01:02:345.
        event.time = kit::T0 + 2000 + 62345;
        race.Handle(event);
        CByteArray bytes = race.state.toByteArray(0, false);
        CRaceState received;
        CStream in(&bytes, 0);
        ASSERT_TRUE(received.Read(in));
        shown.UpdateDeltaState(received);
        panel->updateView();
        EXPECT_EQ(std::string(c.shown) + "|12 |01:02:345", Shown());
        panel.reset();
    }
}

TEST_F(CWidgetPassingTest, ALapOfAnHourDropsItsHours)
{
    Panel();
    Start({1});
    Hand();
    panel->updateView();
    // The lap lasts 3662345 ms, that is 1 h 1 min 2.345 s.
    Pass(2000 + 3600000 + 62345, 1);
    EXPECT_EQ("|1 |01:02:345", Shown().substr(Shown().find('|')));
}

TEST_F(CWidgetPassingTest, AWidePanelDrawsOneLineANarrowOneTwo)
{
    const struct
    {
        int width, height;
        int items;
        bool stretched;
    } cases[] = {{600, 150, 1, false}, {300, 150, 2, false}, {300, 19, 1, true}, {300, 20, 1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width * 1000 + c.height);
        Panel(c.width, c.height);
        panel->show();
        panel->showPassing(QStringLiteral("A.Driver"), QStringLiteral("12 "), QStringLiteral("01:02:345"));
        EXPECT_EQ(c.items, panel->drawing()->items().size());
        // The ratio of vertical to horizontal scale leaves out how far the whole scene was scaled
        // to fit. It is 1.3 at a height of 19 and 1 from 20 on.
        const QTransform t = panel->view()->transform();
        if (c.stretched)
            EXPECT_NEAR(1.3, t.m22() / t.m11(), 1e-6);
        else
            EXPECT_NEAR(1.0, t.m22() / t.m11(), 1e-6);
        panel.reset();
    }
}

TEST_F(CWidgetPassingTest, AfterAnOvertakingNoEarlierPassingComesAgain)
{
    Panel();
    Start({1, 2});
    Hand();
    panel->updateView();
    std::vector<std::string> drawn;
    // Notes a text only when it differs from the one before. A passing that came back later would
    // thus stand twice in the list, and the set below would be smaller.
    auto look = [&](long long at, unsigned kart) {
        Pass(at, kart);
        const std::string shown = Shown().substr(Shown().find('|'));
        if (drawn.empty() || drawn.back() != shown)
            drawn.push_back(shown);
    };
    look(62000, 1);
    look(66100, 2);  // kart 2 passes ... behind
    look(120000, 2); // kart 2 takes the lead: the records swap places
    look(126000, 1);
    const std::set<std::string> unique(drawn.begin(), drawn.end());
    EXPECT_EQ(unique.size(), drawn.size());
}

// The window's passing row in panel5 folds away while the run is not racing under a clear flag.
class CWidgetPassingAutohideTest : public CWidgetPassingTest
{
protected:
    void Open(const char* autohide)
    {
        // The settings are written before the dialog is built, so it finds them from the start.
        setSetting(QStringLiteral("autohidePanels"), QString::fromLatin1(autohide));
        setSetting(QStringLiteral("panel1"), 1);
        setSetting(QStringLiteral("panel5"), 5);
        dialog.reset(new CMonitorDialog(&display, &folders, &handle, &remainingText, &counterText, &fullStateWanted,
                                        false, false, &carsOnTrackText, CUrl(CString("ws://127.0.0.1:1/x")),
                                        &statusLock, nullptr));
        dialog->resize(800, 600);
        dialog->show();
    }
    // value(2) gives 0 when the splitter has fewer than three entries, so a missing row reads as a
    // folded one.
    int PassingRow() { return dialog->findChild<QSplitter*>(QStringLiteral("splitter_3"))->sizes().value(2); }

    CMonitorClient* noClient = nullptr;
    // Initialised from noClient, which therefore has to be declared before it.
    CMonitorClientHandle handle{noClient};
    CString remainingText, counterText, carsOnTrackText;
    bool fullStateWanted = false;
    CCriticalSection statusLock;
};

TEST_F(CWidgetPassingAutohideTest, FlagsAndStopsFoldTheRowAndTheRaceOpensIt)
{
    Open("TRUE");
    Start({1});
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return dialog->findChild<CWidgetPassing*>() != nullptr; }));
    // Running under the clear flag: open from the first look on.
    QTest::qWait(1500);
    EXPECT_GT(PassingRow(), 0);
    EXPECT_FALSE(dialog->findChild<CWidgetPassing*>()->isCollapsed());
    kit.Pass(62000, 1);
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return PassingRow() > 0; })) << PassingRow();
    kit.Flag(63000, CEvent::FlagYellow, 0);
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return PassingRow() == 0; })) << PassingRow();
    kit.Flag(64000, CEvent::FlagClear, 0);
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return PassingRow() > 0; })) << PassingRow();
    kit.Command(70000, CEvent::RunStop);
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return PassingRow() == 0; })) << PassingRow();
    // The next run under the clear flag: still folded until its first lap is drawn.
    kit.Command(80000, CEvent::RunStart);
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return display.runState == CRaceState::Running; }));
    // That nothing opens cannot be awaited as a condition, so the window gets a fixed time in
    // which to do it wrongly.
    QTest::qWait(600);
    EXPECT_EQ(0, PassingRow());
    kit.Pass(81000, 1);
    Hand();
    ASSERT_TRUE(WaitFor([&]() { return PassingRow() > 0; })) << PassingRow();
}

TEST_F(CWidgetPassingAutohideTest, WithoutTrueTheRowNeverFolds)
{
    // The setting is matched by its exact text, so lower case leaves the folding off. No run is
    // started here, a state in which "TRUE" would fold the row.
    Open("true");
    ASSERT_TRUE(WaitFor([&]() { return PassingRow() > 0; }));
    QTest::qWait(1600);
    EXPECT_GT(PassingRow(), 0);
    EXPECT_FALSE(dialog->findChild<CWidgetPassing*>()->view()->isHidden());
}

} // namespace
