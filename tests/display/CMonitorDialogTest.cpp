// The display window with its panels: which panel each kind gets and with what,
// the splitter looks, the settings that place the window, the keys, the splitter positions kept
// from one window to the next, the footer, the collapsing of auto-hidden panels, and the window
// opened many times and through a restart of the main window.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CWSMonitorClient.h"
#include "common/feeds/RaceControl.h"
#include "common/widgets/CTableEditor.h"
#include "display/panels/CMonitorDialog.h"
#include "display/panels/CWidgetAutoStatus.h"
#include "display/panels/CWidgetAutoView.h"
#include "display/panels/CWidgetBanner.h"
#include "display/panels/CWidgetCarsOnTrack.h"
#include "display/panels/CWidgetClock.h"
#include "display/panels/CWidgetFlags.h"
#include "display/panels/CWidgetLights.h"
#include "display/panels/CWidgetPassing.h"
#include "display/panels/CWidgetRemaining.h"
#include "display/panels/CWidgetSchedule.h"
#include "display/panels/CWidgetTitle.h"
#include "display/panels/CWidgetTimerView.h"
#include "display/panels/CWidgetTop.h"
#include "display/panels/CWidgetTopOrFlags.h"
#include <QGraphicsView>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>

#include <cstdlib>

using namespace monitortest;

namespace
{

// These texts are compared with the window's style sheet character for character, so a space
// changed here or in the window fails the tests. The 3 pixel grey handles are expected when two
// panels share the window.
const char* const kGrey = "QSplitter::handle { background: #707070; }QSplitter::handle:horizontal { width: 3px; } "
                          "QSplitter::handle:vertical { height: 3px; }";
// The 1 pixel black handles are expected with a single panel and after CollapseAutohidePanels. As
// the two looks differ, the closing test can tell from the style sheet alone whether the folded
// view was restored.
const char* const kBlack = "QSplitter::handle { background: black; }QSplitter::handle:horizontal { width: 1px; } "
                           "QSplitter::handle:vertical { height: 1px; }";

// Waits for the condition, letting events run, for at most ms; whether it came.
bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
{
    // The deadline is fixed once, before the loop, so slow conditions use up the same allowance
    // instead of extending it.
    const long long until = MonotonicMs() + ms;
    while (!condition())
    {
        // The condition is tested before the clock, so one that already holds returns true without
        // running any events, and one that comes true during the last pause still counts.
        if (MonotonicMs() > until)
            return false;
        // The window lives in this same thread: qWait runs its timers, layouts and paints, where a
        // plain sleep would hold them up and the condition could never come true.
        QTest::qWait(10);
    }
    return true;
}

// Each pair is a place and the kind of panel for it: {3, 1} writes 1 under "panel3". Places not
// named keep what they had, so a test that loops over layouts clears the settings store first.
void SetPanels(const std::vector<std::pair<int, int>>& places)
{
    for (const auto& place : places)
        setSetting(QStringLiteral("panel%1").arg(place.first), place.second);
}

} // namespace

// The fixture owns the values that a main window would lend to the display window, and passes
// their addresses in. A test writes settings first and then calls Dialog(), because the window
// chooses its panels while it is being built; changing a panel setting afterwards would not reach
// these checks.
class CMonitorDialogTest : public CMonitorTest
{
protected:
    void TearDown() override
    {
        // The window goes before the base class takes down its part, and while the members it
        // points to still exist.
        dialog.reset();
        CMonitorTest::TearDown();
    }

    // A window over the test's own values, as the main window hands its own.
    CMonitorDialog& Dialog()
    {
        // The new window is built before reset() deletes the one it replaces. Deleting a window
        // leaves fullStateWanted false, so an old window deleted this late could wipe the wish the
        // new one has just set; tests therefore reset dialog themselves before opening another
        // window that matters.
        dialog.reset(new CMonitorDialog(&raceState, &folders, &handle, &remainingText, &counterText,
                                        &fullStateWanted, true, true, &carsOnTrackText, CUrl(CString("ws://10.0.0.5:8080/web/websocket.script")),
                                        &statusLock, nullptr));
        return *dialog;
    }

    // The place N was built from, found by its layout (the place takes its panel's name).
    QWidget* Place(int n)
    {
        // The index is the place number less one, and the names follow the form, not a numeric
        // order: place 3 reads index 2 and gets gridLayout_5. n must be from 1 to 5, as nothing
        // checks it.
        static const char* const layouts[] = {"gridLayout_9", "gridLayout_8", "gridLayout_5", "gridLayout_6",
                                              "gridLayout_4"};
        QGridLayout* layout = dialog->findChild<QGridLayout*>(QString::fromLatin1(layouts[n - 1]));
        return layout ? layout->parentWidget() : nullptr;
    }
    // The widget the place holds, null when none.
    QWidget* Held(int n)
    {
        QWidget* place = Place(n);
        // Only the first item of the layout counts. A widget that a test adds behind the panel, as
        // the font test does, does not change the answer.
        if (!place || place->layout()->count() == 0)
            return nullptr;
        return place->layout()->itemAt(0)->widget();
    }
    // The automated panel in place N, through its wrapper; else null.
    CWidgetAutoView* AutoView(int n)
    {
        // Held() may give null here; qobject_cast passes null through, so an empty place ends as
        // null without a check of its own.
        QWidget* held = Held(n);
        if (CWidgetAutoStatus* wrapper = qobject_cast<CWidgetAutoStatus*>(held))
            return wrapper->findChild<CWidgetAutoView*>();
        return qobject_cast<CWidgetAutoView*>(held);
    }
    // The clock, title, remaining or cars panel in place N, through its wrapper; else null.
    QWidget* TextPanel(int n)
    {
        QWidget* held = Held(n);
        if (!held)
            return nullptr;
        // findChildren looks through all levels below the held widget but leaves out the widget
        // itself. It is put in front, so an unwrapped panel is found as well as one inside a
        // wrapper.
        QList<QWidget*> widgets = held->findChildren<QWidget*>();
        widgets.prepend(held);
        for (QWidget* widget : widgets)
            if (qobject_cast<CWidgetClock*>(widget) || qobject_cast<CWidgetTitle*>(widget) ||
                qobject_cast<CWidgetRemaining*>(widget) || qobject_cast<CWidgetCarsOnTrack*>(widget))
                return widget;
        return nullptr;
    }
    QSplitter* Splitter(const char* name) { return dialog->findChild<QSplitter*>(QString::fromLatin1(name)); }

    // Declaration order matters from here on. Members are destroyed in reverse, so dialog, the
    // last one, goes before the values it was given, and handle comes after client because it is
    // initialised from it.
    CRaceState raceState;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    // Null in every test but the one with a real web server, which sets it before opening the
    // window and puts it back to null after deleting the client.
    CMonitorClient* client = nullptr;
    CMonitorClientHandle handle{client};
    CString remainingText, counterText, carsOnTrackText;
    bool fullStateWanted = false;
    CCriticalSection statusLock;
    std::unique_ptr<CMonitorDialog> dialog;
};

TEST_F(CMonitorDialogTest, FormHasTheThreeRowsOfSplittersTheFivePlacesAndTheFooter)
{
    // No panel setting is written here, so this is the bare form: any place that shows up or any
    // panel that is counted fails the test.
    CMonitorDialog& d = Dialog();
    EXPECT_EQ("CMonitorDialog", d.objectName().toStdString());
    EXPECT_EQ("Monitor View", d.windowTitle().toStdString());
    EXPECT_EQ(QSize(705, 529), d.size());
    QGridLayout* grid = d.findChild<QGridLayout*>("gridLayout");
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(grid, d.layout());
    EXPECT_EQ(0, grid->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), grid->contentsMargins());
    QSplitter* rows = Splitter("splitter_3");
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(Qt::Vertical, rows->orientation());
    ASSERT_EQ(3, rows->count());
    EXPECT_EQ(Splitter("splitter"), rows->widget(0));
    EXPECT_EQ(Splitter("splitter_2"), rows->widget(1));
    EXPECT_EQ(Place(5), rows->widget(2));
    EXPECT_EQ(Qt::Horizontal, Splitter("splitter")->orientation());
    EXPECT_EQ(Qt::Horizontal, Splitter("splitter_2")->orientation());
    EXPECT_EQ(Place(1), Splitter("splitter")->widget(0));
    EXPECT_EQ(Place(2), Splitter("splitter")->widget(1));
    EXPECT_EQ(Place(3), Splitter("splitter_2")->widget(0));
    EXPECT_EQ(Place(4), Splitter("splitter_2")->widget(1));
    // getItemPosition leaves its outputs alone when the index is not found. The -1 start values
    // make a missing splitter fail on the row, and a missing footer would keep row 0 from the
    // first call and fail against 1.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(rows), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(0, row);
    EXPECT_EQ(3, columnSpan);
    QWidget* footer = d.findChild<QWidget*>("footer");
    ASSERT_NE(nullptr, footer);
    grid->getItemPosition(grid->indexOf(footer), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(1, row);
    EXPECT_EQ(3, columnSpan);
    for (int n = 1; n <= 5; ++n)
    {
        ASSERT_NE(nullptr, Place(n)) << n;
        EXPECT_EQ(0, Place(n)->layout()->spacing()) << n;
        EXPECT_EQ(QMargins(0, 0, 0, 0), Place(n)->layout()->contentsMargins()) << n;
        // Nothing chosen: every place hidden.
        EXPECT_EQ("panel" + std::to_string(n), Place(n)->objectName().toStdString());
        // isHidden() tells whether the place itself was hidden. isVisible() would be false for
        // every place here, since the window was never shown, and would prove nothing.
        EXPECT_TRUE(Place(n)->isHidden()) << n;
    }
    QHBoxLayout* line = qobject_cast<QHBoxLayout*>(footer->layout());
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0, line->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), line->contentsMargins());
    const char* const labels[] = {"track", "label_2", "organizer"};
    const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter,
                                        Qt::AlignRight | Qt::AlignVCenter};
    for (int i = 0; i < 3; ++i)
    {
        QLabel* label = qobject_cast<QLabel*>(line->itemAt(i)->widget());
        ASSERT_NE(nullptr, label) << i;
        EXPECT_EQ(labels[i], label->objectName().toStdString());
        EXPECT_EQ(alignments[i], label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) << i;
    }
    EXPECT_TRUE(d.findChild<QLabel*>("track")->text().isEmpty());
    EXPECT_TRUE(d.findChild<QLabel*>("organizer")->text().isEmpty());
    EXPECT_EQ("Lapwright - Trackboard", d.findChild<QLabel*>("label_2")->text().toStdString());
    EXPECT_EQ(0, panelCount);
}

TEST_F(CMonitorDialogTest, OnlyPanelThreeGivesOnePanelBlackHairlineHandlesAndFourHiddenPlaces)
{
    // Place 3 shares its row with place 4 and has rows above and below, so all four other places
    // must give up their room.
    SetPanels({{3, 1}});
    CMonitorDialog& d = Dialog();
    EXPECT_EQ(1, panelCount);
    EXPECT_EQ(kBlack, d.styleSheet().toStdString());
    for (int n : {1, 2, 4, 5})
        EXPECT_TRUE(Place(n)->isHidden()) << n;
    EXPECT_FALSE(Place(3)->isHidden());
    EXPECT_EQ("CWidgetClock", Place(3)->objectName().toStdString());
    QWidget* clock = qobject_cast<CWidgetClock*>(Held(3));
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ("CWidgetClock", clock->objectName().toStdString());
    EXPECT_FALSE(fullStateWanted);
    // The one panel has the window's room.
    d.show();
    // The window is 705 by 529. If place 4 kept half the row, the clock would be about 350 wide,
    // and if the other rows kept their thirds it would be about 176 high, so 600 and 400 can be
    // passed only when the hidden places take nothing.
    ASSERT_TRUE(WaitFor([&]() { return clock->isVisible() && clock->width() > 600; }))
        << clock->width() << " x " << clock->height();
    EXPECT_GT(clock->height(), 400);
}

TEST_F(CMonitorDialogTest, TheOnePanelFillsTheWindowInEveryPlace)
{
    for (int n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE(n);
        // Without this the place of the previous pass would still have its panel, and the splitter
        // positions left by the previous window would be applied to this one.
        settingsStore().clear();
        SetPanels({{n, 2}});
        CMonitorDialog& d = Dialog();
        d.show();
        QWidget* panel = TextPanel(n);
        ASSERT_NE(nullptr, panel);
        // The limits leave 55 pixels of the width and 79 of the height for handles, footer and
        // borders. The short limit of 3 seconds keeps a failing place from holding up the other
        // four for long.
        EXPECT_TRUE(WaitFor([&]() { return panel->width() > 650 && panel->height() > 450; }, 3000))
            << panel->width() << " x " << panel->height();
        dialog.reset();
    }
}

TEST_F(CMonitorDialogTest, TopFourAndPreviousThreeGiveTwoPanelsGreyHandlesTheFirstWrapped)
{
    // Kind 14 is a top table with 14 - 10 = 4 rows inside a status wrapper; kind 16 is a previous
    // table with 16 - 13 = 3 rows and no wrapper.
    SetPanels({{1, 14}, {2, 16}});
    CMonitorDialog& d = Dialog();
    EXPECT_EQ(2, panelCount);
    EXPECT_EQ(kGrey, d.styleSheet().toStdString());
    EXPECT_TRUE(fullStateWanted);
    ASSERT_NE(nullptr, qobject_cast<CWidgetAutoStatus*>(Held(1)));
    EXPECT_EQ("CWidgetAutoStatus", Place(1)->objectName().toStdString());
    EXPECT_EQ(nullptr, qobject_cast<CWidgetAutoStatus*>(Held(2)));
    EXPECT_EQ("CWidgetTopOrFlags", Place(2)->objectName().toStdString());
    // The table is a descendant of the wrapper in place 1 but is itself the held widget in place
    // 2, hence the search in one case and the plain cast in the other.
    CWidgetTopOrFlags* top = Held(1)->findChild<CWidgetTopOrFlags*>();
    CWidgetTopOrFlags* previous = qobject_cast<CWidgetTopOrFlags*>(Held(2));
    ASSERT_NE(nullptr, top);
    ASSERT_NE(nullptr, previous);
    EXPECT_EQ(4, top->top()->rows());
    EXPECT_FALSE(top->top()->isPreviousMode());
    EXPECT_EQ(3, previous->top()->rows());
    EXPECT_TRUE(previous->top()->isPreviousMode());
    for (CWidgetTopOrFlags* panel : {top, previous})
    {
        // Being inside a wrapper must not cut the panel off from the window: window() climbs the
        // parents to the top and has to end at the dialog.
        EXPECT_EQ(&d, panel->window());
        EXPECT_TRUE(panel->top()->numbersHidden());
        EXPECT_TRUE(panel->flags()->autoCheckeredOff());
    }
    for (int n : {3, 4, 5})
        EXPECT_TRUE(Place(n)->isHidden()) << n;
    // The window withdraws its wish when it goes. If the flag stayed true, the full state would
    // still be asked for with no panel left to show it.
    dialog.reset();
    EXPECT_FALSE(fullStateWanted);
}

TEST_F(CMonitorDialogTest, EachKindGetsItsPanelItsWrapperAndItsWishForTheFullState)
{
    struct SKind
    {
        int kind;
        const char* panel; // null: none
        bool wrapped;
        bool fullState;
        bool inWindow; // built with the window as parent
    };
    // The values -1, 0 and 23 lie at or beyond the ends of the range and must give an empty place.
    // Among the tables, 13 to 15 are wrapped and show the current top, while 16 to 18 are
    // unwrapped and show the previous one; both groups want the full state.
    const SKind kinds[] = {
        {-1, nullptr, false, false, false},
        {0, nullptr, false, false, false},
        {1, "CWidgetClock", false, false, false},
        {2, "CWidgetTitle", false, false, false},
        {3, "CWidgetLights", false, false, false},
        {4, "CWidgetRemaining", true, false, false},
        {5, "CWidgetPassing", false, true, true},
        {6, "CWidgetCarsOnTrack", true, true, false},
        {7, "CWidgetFlags", false, false, false},
        {8, "CWidgetTimerView", false, true, false},
        {9, "CWidgetBanner", false, false, false},
        {10, "CWidgetBanner", false, false, false},
        {11, "CWidgetAutoView", true, false, false},
        {12, "CWidgetAutoView", true, false, false},
        {13, "CWidgetTopOrFlags", true, true, false},
        {14, "CWidgetTopOrFlags", true, true, false},
        {15, "CWidgetTopOrFlags", true, true, false},
        {16, "CWidgetTopOrFlags", false, true, false},
        {17, "CWidgetTopOrFlags", false, true, false},
        {18, "CWidgetTopOrFlags", false, true, false},
        {19, "CWidgetSchedule", false, false, true},
        {20, "CWidgetSchedule", false, false, true},
        {21, "CWidgetSchedule", false, false, true},
        {22, "CWidgetTimerView", false, true, false},
        {23, nullptr, false, false, false},
    };
    // The picture has to be on disk before kinds 9 and 10 are built, because the banner's list of
    // files is checked right after the window is made.
    RunCommand("mkdir -p '" + home + "/lapwright/sponsors'");
    QImage sponsor(40, 20, QImage::Format_RGB32);
    sponsor.fill(Qt::red);
    ASSERT_TRUE(sponsor.save(QString::fromStdString(home + "/lapwright/sponsors/sponsor.png")));
    for (const SKind& k : kinds)
    {
        SCOPED_TRACE(k.kind);
        settingsStore().clear();
        SetPanels({{4, k.kind}});
        // Cleared for every kind, so that a true value can come only from the window built next.
        fullStateWanted = false;
        CMonitorDialog& d = Dialog();
        EXPECT_EQ(k.fullState, fullStateWanted);
        if (!k.panel)
        {
            EXPECT_EQ(0, panelCount);
            EXPECT_TRUE(Place(4)->isHidden());
            EXPECT_EQ(nullptr, Held(4));
            continue;
        }
        EXPECT_EQ(1, panelCount);
        // The place takes its panel's name both as object name and as accessible name; for a
        // wrapped panel that is the wrapper's name.
        EXPECT_EQ(Place(4)->objectName().toStdString(), Place(4)->accessibleName().toStdString());
        EXPECT_EQ(k.wrapped, qobject_cast<CWidgetAutoStatus*>(Held(4)) != nullptr);
        // From here each branch recognises one class of panel, checks it, drops the window and
        // goes on to the next kind. A wrapped panel fails the casts on the held widget, because
        // the wrapper is what the place holds, and is looked for inside it further down.
        if (CWidgetTimerView* summary = qobject_cast<CWidgetTimerView*>(Held(4)))
        {
            EXPECT_EQ(k.panel, summary->objectName().toStdString());
            // Kinds 8 and 22 use the same class and differ only in this switch: 8 is live, 22 is
            // not.
            EXPECT_EQ(k.kind == 8, summary->isLive());
            EXPECT_EQ(k.panel, Place(4)->objectName().toStdString());
            dialog.reset();
            continue;
        }
        if (CWidgetPassing* passing = qobject_cast<CWidgetPassing*>(Held(4)))
        {
            EXPECT_EQ(k.panel, passing->objectName().toStdString());
            EXPECT_EQ(&d, passing->parentWidget()->window());
            EXPECT_EQ(k.panel, Place(4)->objectName().toStdString());
            dialog.reset();
            continue;
        }
        if (CWidgetLights* lights = qobject_cast<CWidgetLights*>(Held(4)))
        {
            EXPECT_EQ(k.panel, lights->objectName().toStdString());
            EXPECT_EQ(k.panel, Place(4)->objectName().toStdString());
            EXPECT_TRUE(lights->showsTextLine());
            dialog.reset();
            continue;
        }
        if (CWidgetTopOrFlags* table = k.wrapped ? Held(4)->findChild<CWidgetTopOrFlags*>()
                                                 : qobject_cast<CWidgetTopOrFlags*>(Held(4)))
        {
            EXPECT_EQ(k.panel, table->objectName().toStdString());
            EXPECT_EQ(k.wrapped ? "CWidgetAutoStatus" : k.panel, Place(4)->objectName().toStdString());
            // Both groups run from 3 to 5 rows: kind 15 gives 15 - 10 = 5 and kind 18 gives 18 -
            // 13 = 5.
            EXPECT_EQ(k.kind >= 16 ? k.kind - 13 : k.kind - 10, table->top()->rows());
            EXPECT_EQ(k.kind >= 16, table->top()->isPreviousMode());
            dialog.reset();
            continue;
        }
        if (CWidgetFlags* flags = qobject_cast<CWidgetFlags*>(Held(4)))
        {
            EXPECT_EQ(k.panel, flags->objectName().toStdString());
            EXPECT_EQ(k.panel, Place(4)->objectName().toStdString());
            EXPECT_TRUE(flags->autoCheckeredOff());
            dialog.reset();
            continue;
        }
        if (CWidgetSchedule* schedule = qobject_cast<CWidgetSchedule*>(Held(4)))
        {
            EXPECT_EQ(k.panel, schedule->objectName().toStdString());
            EXPECT_EQ(k.panel, Place(4)->objectName().toStdString());
            EXPECT_EQ(&d, schedule->parentWidget()->window());
            // The host must be the one in the address the window was given, which shows that the
            // schedule asks the same machine as the client.
            EXPECT_EQ("10.0.0.5", Utf8(schedule->scheduleFetcher().url().host));
            // Kinds 19, 20 and 21 show 3, 4 and 5 rows. For 19 the limit is 19 - 16 = 3, so rows 0
            // to 2 are shown and rows 3 and 4 exist but are hidden.
            for (int row = 0; row < 5; ++row)
                EXPECT_EQ(row < k.kind - 16, !schedule->row(row)->isHidden()) << row;
            dialog.reset();
            continue;
        }
        if (QWidget* own = TextPanel(4))
        {
            EXPECT_EQ(k.panel, own->objectName().toStdString());
            EXPECT_EQ(k.wrapped ? "CWidgetAutoStatus" : k.panel, Place(4)->objectName().toStdString());
            dialog.reset();
            // Kind 6 is the one kind in this branch that had set the flag, so for it this shows
            // the wish being withdrawn; for 1, 2 and 4 the flag was never set.
            EXPECT_FALSE(fullStateWanted);
            continue;
        }
        if (CWidgetBanner* banner = qobject_cast<CWidgetBanner*>(Held(4)))
        {
            EXPECT_EQ(k.panel, banner->objectName().toStdString());
            EXPECT_EQ(k.panel, Place(4)->objectName().toStdString());
            EXPECT_EQ(k.kind == 9, banner->clockShown());
            // Loaded from the user folder's sponsors, then the dark themes' logo.
            EXPECT_EQ((QStringList{QStringLiteral("sponsor.png"), QStringLiteral(":/pictures/Lapwright_white.png")}),
                      banner->files());
            EXPECT_NE(nullptr, banner->drawing());
            dialog.reset();
            EXPECT_FALSE(fullStateWanted);
            continue;
        }
        // Only kinds 11 and 12 get this far. A new kind whose class has no branch above would end
        // here too and fail on the null check.
        CWidgetAutoView* panel = AutoView(4);
        ASSERT_NE(nullptr, panel);
        EXPECT_EQ(k.panel, panel->objectName().toStdString());
        EXPECT_EQ(k.wrapped ? "CWidgetAutoStatus" : k.panel, Place(4)->objectName().toStdString());
        EXPECT_EQ(k.kind == 12, panel->isWithoutFlags());
        EXPECT_TRUE(panel->autoCheckeredOff());
        // The addresses are compared, not the contents: the panel must work on the very handle and
        // counter text the window was given, or later changes to them would not reach it.
        EXPECT_EQ(&handle, panel->clientHandle());
        EXPECT_EQ(&counterText, panel->counter());
        EXPECT_EQ("10.0.0.5", Utf8(panel->scheduleServer().host));
        dialog.reset();
        EXPECT_FALSE(fullStateWanted);
    }
}

TEST_F(CMonitorDialogTest, ASmallFixedWidthMakesTheLightsAndAutomatedPanelsNarrow)
{
    // The limit lies between 63 and 64: 63 is narrow and 64 is wide. An unset width and "0" both
    // mean no fixed width and count as wide, so a plain test for less than 64 would be wrong for
    // them.
    const struct
    {
        const char* width; // null: never set
        bool wide;
    } cases[] = {{nullptr, true}, {"0", true}, {"40", false}, {"63", false}, {"64", true}, {"800", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width ? c.width : "unset");
        settingsStore().clear();
        if (c.width)
            setSetting(QStringLiteral("width"), QString::fromLatin1(c.width));
        // Both panels take the decision from the same setting, so one window with lights and an
        // automated panel checks that they agree.
        SetPanels({{1, 3}, {2, 11}});
        Dialog();
        CWidgetLights* lights = qobject_cast<CWidgetLights*>(Held(1));
        ASSERT_NE(nullptr, lights);
        ASSERT_NE(nullptr, AutoView(2));
        EXPECT_EQ(c.wide, lights->showsTextLine());
        EXPECT_EQ(c.wide, AutoView(2)->isWideWindow());
        dialog.reset();
    }
}

TEST_F(CMonitorDialogTest, OnlyTheExactTextTrueSetsFullScreenOnTopAndFrameless)
{
    // The comparison is exact: "true" and "True" count as off, just like "FALSE" and an empty
    // value.
    for (const char* value : {"TRUE", "true", "True", "FALSE", ""})
    {
        SCOPED_TRACE(value);
        settingsStore().clear();
        for (const char* key : {"fullscreen", "ontop", "frameless", "secondaryDisplay"})
            setSetting(QString::fromLatin1(key), QString::fromLatin1(value));
        // The window is never shown here. State and flags are read as the constructor left them,
        // before a window system could change them.
        CMonitorDialog& d = Dialog();
        const bool on = std::string(value) == "TRUE";
        EXPECT_EQ(on, d.windowState().testFlag(Qt::WindowFullScreen));
        EXPECT_EQ(on, d.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(on, d.windowFlags().testFlag(Qt::FramelessWindowHint));
        // One screen offscreen: the window keeps its own size.
        EXPECT_EQ(QSize(705, 529), d.size());
        dialog.reset();
    }
}

TEST_F(CMonitorDialogTest, EscapeClosesTheWindow)
{
    SetPanels({{1, 1}});
    CMonitorDialog& d = Dialog();
    // The window is shown without exec(), so keyClick returns here after the key has been handled
    // and the result can be read at once.
    d.show();
    ASSERT_TRUE(WaitFor([&]() { return d.isVisible(); }));
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(QDialog::Rejected, d.result());
}

TEST_F(CMonitorDialogTest, UpAndDownStepEveryTableFontAndGoNoFurther)
{
    SetPanels({{1, 1}, {2, 2}});
    CMonitorDialog& d = Dialog();
    // Table editors in two places, as the summary and top panels will bring them.
    CTableEditor* first = new CTableEditor(nullptr);
    CTableEditor* second = new CTableEditor(nullptr);
    // Adding the editors to the layouts makes them children of the places, so the window can find
    // them and deletes them with itself.
    Place(1)->layout()->addWidget(first);
    Place(2)->layout()->addWidget(second);
    // The two sizes differ on purpose. A key must move each table from its own size, 20 to 21 and
    // 31 to 32, and not bring them all to a common one.
    first->SetFontSize(20, false);
    second->SetFontSize(31, false);
    d.show();
    ASSERT_TRUE(WaitFor([&]() { return d.isVisible(); }));
    // The expected sizes carry over from step to step: two times Up takes 20 to 22, Down goes back
    // to 21, Left and A change nothing, and the last Down ends at 20, where it began.
    const struct
    {
        Qt::Key key;
        int first, second;
        bool accepted;
    } steps[] = {{Qt::Key_Up, 21, 32, true},  {Qt::Key_Up, 22, 33, true},    {Qt::Key_Down, 21, 32, true},
                 {Qt::Key_Left, 21, 32, false}, {Qt::Key_A, 21, 32, false}, {Qt::Key_Down, 20, 31, true}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.key);
        // The event is built by hand because its accepted flag is read afterwards, which
        // QTest::keyClick would not allow. A new key event starts out accepted, so false means
        // that a handler ignored it.
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(&d, &press);
        EXPECT_EQ(step.first, first->GetFontSize());
        EXPECT_EQ(step.second, second->GetFontSize());
        // The dialog's own handling ignores other keys, and they go on to the parent.
        EXPECT_EQ(step.accepted, press.isAccepted());
        EXPECT_TRUE(d.isVisible());
    }
}

TEST_F(CMonitorDialogTest, AFirstOpeningSharesTheHeightAndWidthAlikeAmongThePlacesWithPanels)
{
    // The usual screen: summary and passing in the top row, lights and remaining below, top-3 at
    // the bottom; then one with an empty middle row.
    const std::vector<std::vector<std::pair<int, int>>> layouts = {
        {{1, 8}, {2, 5}, {3, 3}, {4, 4}, {5, 13}},
        {{1, 8}, {2, 1}, {3, 0}, {4, 0}, {5, 5}},
    };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.back().second);
        // Splitter positions kept from the window before would count as a later opening and hide
        // the equal shares.
        settingsStore().clear();
        SetPanels(layout);
        CMonitorDialog& d = Dialog();
        d.resize(1280, 720);
        d.show();
        QSplitter* rows = Splitter("splitter_3");
        // The entry at index 2 is place 3. In the second layout places 3 and 4 are both 0, so the
        // whole middle row is empty.
        const bool middle = layout[2].second != 0;
        // Every shown row gets the same height, give or take the rounding.
        ASSERT_TRUE(WaitFor([&]() {
            const QList<int> sizes = rows->sizes();
            const int shown = middle ? 3 : 2;
            // The handles are taken off before dividing. For a splitter 700 high with 3 pixel
            // handles, three rows get (700 - 6) / 3 = 231 each and two rows get (700 - 3) / 2 =
            // 348.
            const int share = (rows->height() - (shown - 1) * rows->handleWidth()) / shown;
            // The count is tested first, so that sizes not yet there are never indexed. An empty
            // middle row must be exactly 0, while shown rows may be off by 2.
            return sizes.size() == 3 && std::abs(sizes[0] - share) <= 2 && std::abs(sizes[2] - share) <= 2 &&
                   (middle ? std::abs(sizes[1] - share) <= 2 : sizes[1] == 0);
        })) << rows->sizes()[0] << " " << rows->sizes()[1] << " " << rows->sizes()[2];
        const QList<int> top = Splitter("splitter")->sizes();
        EXPECT_LE(std::abs(top[0] - top[1]), 2) << top[0] << " " << top[1];
        dialog.reset();
    }
}

TEST_F(CMonitorDialogTest, SplitterSizesStoredByOneWindowComeBackInTheNext)
{
    SetPanels({{1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 8}});
    {
        CMonitorDialog& d = Dialog();
        d.show();
        ASSERT_TRUE(WaitFor([&]() { return Splitter("splitter")->sizes().value(0) > 0; }));
        // The restore of a window without stored positions leaves the form's.
        QTest::qWait(300);
        // Set only after the pause: the window still arranges its splitters for a moment after it
        // is shown, and that could overwrite sizes set earlier.
        Splitter("splitter")->setSizes({500, 205});
        Splitter("splitter_2")->setSizes({100, 605});
        Splitter("splitter_3")->setSizes({300, 100, 129});
    }
    // The sizes are read back because a splitter fits what it is asked for to its room and its
    // panels: 500 + 205 is already the full 705 and leaves nothing for the handle. The window is
    // still alive here, as the block above ended only the reference to it.
    const QList<int> rows = Splitter("splitter_3")->sizes();
    const QList<int> top = Splitter("splitter")->sizes();
    const QList<int> middle = Splitter("splitter_2")->sizes();
    // The positions are expected in the settings once the window is gone, so the keys are looked
    // up only after this.
    dialog.reset();
    for (const char* key : {"splitter", "splitter_2", "splitter_3"})
        EXPECT_FALSE(getSetting(QString::fromLatin1(key)).toByteArray().isEmpty()) << key;

    CMonitorDialog& d = Dialog();
    d.show();
    ASSERT_TRUE(WaitFor([&]() {
        return Splitter("splitter_3")->sizes() == rows && Splitter("splitter")->sizes() == top &&
               Splitter("splitter_2")->sizes() == middle;
    })) << Splitter("splitter")->sizes().value(0) << " " << Splitter("splitter_3")->sizes().value(0);
}

TEST_F(CMonitorDialogTest, AnAbsentSplitterKeyLeavesThatSplitterAlone)
{
    SetPanels({{1, 1}, {2, 2}, {3, 7}, {4, 3}});
    QList<int> formTop;
    {
        CMonitorDialog& d = Dialog();
        d.show();
        ASSERT_TRUE(WaitFor([&]() { return Splitter("splitter")->sizes().value(0) > 0; }));
        QTest::qWait(300);
        // Taken before the sizes are changed, this is the split that the second window must come
        // back to.
        formTop = Splitter("splitter")->sizes();
        Splitter("splitter")->setSizes({600, 105});
        Splitter("splitter_2")->setSizes({150, 555});
    }
    const QList<int> middle = Splitter("splitter_2")->sizes();
    dialog.reset();
    // The key is removed after the first window has gone, since that window would otherwise write
    // it again. The key of the middle splitter stays.
    settingsStore().remove(QStringLiteral("splitter"));
    CMonitorDialog& d = Dialog();
    d.show();
    // The middle splitter serves as the signal: once it has its stored sizes, the restore has run,
    // and the top one can be judged.
    ASSERT_TRUE(WaitFor([&]() { return Splitter("splitter_2")->sizes() == middle; }));
    // The form's split, not the 600 of the first window.
    QTest::qWait(100);
    EXPECT_EQ(formTop, Splitter("splitter")->sizes()) << Splitter("splitter")->sizes().value(0);
}

TEST_F(CMonitorDialogTest, FooterShowsTheTrackAndTheOrganizerOfAReceivedState)
{
    SetPanels({{1, 1}});
    CMonitorDialog& d = Dialog();
    // A state as the client receives it: written by a sender, read and merged under the lock.
    CRaceState sender;
    sender.track = CString("Kartbahn Nord");
    sender.organizer = CString("Kart-Club Nord e.V.");
    CStream stream;
    // Going through a stream takes the state along the same path as one from the network, so the
    // footer is tested with what Read and UpdateDeltaState make of it and not with fields set
    // directly.
    ASSERT_TRUE(sender.Write(stream, 0, true));
    CRaceState received;
    ASSERT_TRUE(received.Read(stream));
    {
        // The window uses the same state, so the merge is done while holding it. The scope ends
        // before the wait below; the test must not keep the state locked while it waits for the
        // window to read it.
        CEnterScope hold(raceState, "test");
        raceState.UpdateDeltaState(received);
    }
    QLabel* track = d.findChild<QLabel*>("track");
    // The test makes no call on the window after the merge; it only lets events run until the
    // window picks up the new text by itself. The organizer is then checked without a wait, so
    // both labels must be filled in the same turn.
    ASSERT_TRUE(WaitFor([&]() { return track->text() == QStringLiteral("Kartbahn Nord"); }, 5000))
        << track->text().toStdString();
    EXPECT_EQ("Kart-Club Nord e.V.", d.findChild<QLabel*>("organizer")->text().toStdString());
}

TEST_F(CMonitorDialogTest, FooterSaysWhenTheTimingProgramRefusesTheKeyWhileTheRaceStillComes)
{
    // The timing program's web server of this process, with its real delay for a wrong key.
    const char* const key = "pit-lane-key-0042";
    // The key, the loopback rule and the delay belong to the process and not to this server
    // object, so they outlast it and would reach later tests.
    CRaceServer::SetControlKey(CString(key));
    // The client connects from this same machine, so the rule for loopback connections is switched
    // off while keys are being tested, and on again at the end.
    racecontrol::SetLoopbackRule(false);
    racecontrol::SetFailureDelayMs(1000);
    CRaceState timingRace;
    timingRace.track = CString("Kartbahn Nord");
    timingRace.runNumber = 3;
    timingRace.raceTime = 1760000000000ULL;
    std::unique_ptr<CRaceServer> server(new CRaceServer(&timingRace, CString(":"), CString(), CString(), CString(), 0));
    ASSERT_TRUE(server->IsRunning());
    // The port is asked from the running server, so this line has to come after the check that it
    // runs.
    const CUrl url(CString(("ws://127.0.0.1:" + std::to_string(server->GetPort()) + "/web/websocket.script").c_str()));
    struct SCase
    {
        const char* what;
        const char* key;
        bool refused;
    };
    const SCase cases[] = {
        {"a wrong key", "pit-lane-key-0043", true},
        {"the right key", key, false},
        {"no key", "", false},
    };
    SetPanels({{1, 1}});
    int clientStatus = 1;
    unsigned long long stamp = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All cases connect from the same machine. What the server noted about that peer during
        // the wrong key is dropped, so it cannot affect the next case.
        racecontrol::ResetPeers();
        {
            // The name is emptied so that its return proves this case's client brought the race;
            // otherwise the name left by the previous case would satisfy the wait at once.
            CEnterScope hold(raceState, "test");
            raceState.track = CString();
        }
        SMonitorHost host{raceState,    fullStateWanted, carsOnTrackText, clientStatus,
                          stamp,        remainingText,   counterText,     statusLock};
        // The client fills the same raceState that the window reads its footer from, and it exists
        // before the window so that the window finds it from the start.
        client = new CWSMonitorClient(url, host, CString(c.key));
        CMonitorDialog& d = Dialog();
        d.show();
        QLabel* track = d.findChild<QLabel*>("track");
        QLabel* refused = d.findChild<QLabel*>("keyRefused");
        ASSERT_NE(nullptr, refused);
        // The race comes whatever the key; the handshake that brought it told of the key.
        EXPECT_TRUE(WaitFor([&]() { return track->text() == QStringLiteral("Kartbahn Nord"); }, 30000))
            << track->text().toStdString();
        EXPECT_TRUE(WaitFor([&]() { return refused->isVisible() == c.refused; }, 5000));
        // With a good key or none the label is hidden from the beginning and the wait above
        // returns at once. This pause gives a wrongly shown notice time to appear before the
        // second look.
        QTest::qWait(400);
        EXPECT_EQ(c.refused, refused->isVisible());
        if (c.refused)
            EXPECT_EQ("Remote control key refused: read only", refused->text().toStdString());
        // The window goes first, because its panels reach the client through the handle. The
        // pointer is then set to null, so that nothing built later meets a deleted client.
        dialog.reset();
        delete client;
        client = nullptr;
    }
    server.reset();
    CRaceServer::SetControlKey(CString());
    racecontrol::SetLoopbackRule(true);
    racecontrol::ResetPeers();
}

TEST_F(CMonitorDialogTest, CollapseAutohidePanelsEmptiesThePassingRowAndUnwrappedTopOrFlagsColumns)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<int, int>> panels;
        const char* splitter;
        int pane; // the pane that collapses; -1: none anywhere
    };
    // A passing panel folds its row only in place 5, which has the row to itself. An unwrapped
    // table folds its column in places 1 to 4: place 4 is pane 1 of splitter_2. A wrapped table
    // never folds, nor does an unwrapped one in place 5.
    const SCase cases[] = {
        {"passing in panel5", {{1, 1}, {3, 2}, {5, 5}}, "splitter_3", 2},
        {"passing in panel1", {{1, 5}, {2, 1}, {3, 2}, {5, 7}}, nullptr, -1},
        {"passing in panel4", {{1, 1}, {3, 2}, {4, 5}, {5, 7}}, nullptr, -1},
        {"prev-3 in panel1", {{1, 16}, {2, 1}, {3, 2}, {5, 7}}, "splitter", 0},
        {"prev-5 in panel4", {{1, 1}, {3, 2}, {4, 18}, {5, 7}}, "splitter_2", 1},
        {"top-3 in panel1", {{1, 13}, {2, 1}, {3, 2}, {5, 7}}, nullptr, -1},
        {"prev-3 in panel5", {{1, 1}, {3, 2}, {5, 16}}, nullptr, -1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsStore().clear();
        SetPanels(c.panels);
        CMonitorDialog& d = Dialog();
        d.show();
        ASSERT_TRUE(WaitFor([&]() { return Splitter("splitter_3")->sizes().value(0) > 0; }));
        // Lets the arranging after opening finish, so that the sizes noted below are settled and a
        // later change can only come from the collapse.
        QTest::qWait(250);
        std::map<std::string, QList<int>> before;
        for (const char* name : {"splitter", "splitter_2", "splitter_3"})
            before[name] = Splitter(name)->sizes();
        d.CollapseAutohidePanels();
        // The black look is set in all cases, also in those where no pane is emptied.
        EXPECT_EQ(kBlack, d.styleSheet().toStdString());
        for (const char* name : {"splitter", "splitter_2", "splitter_3"})
        {
            const QList<int> after = Splitter(name)->sizes();
            // The null test comes first because a std::string must not be built from a null
            // pointer. Cases without a splitter thus send all three to the other branch.
            if (c.splitter && std::string(c.splitter) == name)
            {
                // The pane must have had room before; a pane that was 0 all along would pass the
                // next check without anything having collapsed.
                EXPECT_GT(before[name].value(c.pane), 0) << name;
                EXPECT_EQ(0, after.value(c.pane)) << name;
            }
            else
            {
                // The thinner handles leave a pixel or two more, but every pane keeps its room.
                for (int i = 0; i < after.size(); ++i)
                    if (!Splitter(name)->widget(i)->isHidden())
                        EXPECT_GT(after.value(i), 0) << name << " " << i;
            }
        }
        dialog.reset();
    }
}

TEST_F(CMonitorDialogTest, ClosingWithAutohidePanelsRestoresEveryPassingPanelsView)
{
    for (const char* value : {"TRUE", "true", ""})
    {
        SCOPED_TRACE(value);
        settingsStore().clear();
        setSetting(QStringLiteral("autohidePanels"), QString::fromLatin1(value));
        SetPanels({{1, 5}, {5, 5}, {3, 1}});
        CMonitorDialog& d = Dialog();
        d.show();
        ASSERT_TRUE(WaitFor([&]() { return d.isVisible(); }));
        // Folded as a passing panel folds the window; only a restored view brings the grey
        // handles back.
        QList<CWidgetPassing*> passing = d.findChildren<CWidgetPassing*>();
        // Two passing panels are used so that a close that restores only the first one it finds
        // would fail.
        ASSERT_EQ(2, passing.size());
        for (CWidgetPassing* panel : passing)
            panel->view()->hide();
        d.CollapseAutohidePanels();
        // close() hides the window but keeps the object, so the style sheet and the panels can
        // still be looked at. Deleting it here would leave the list of panels pointing at nothing.
        EXPECT_TRUE(d.close());
        const bool restored = std::string(value) == "TRUE";
        EXPECT_EQ(restored ? kGrey : kBlack, d.styleSheet().toStdString());
        for (CWidgetPassing* panel : passing)
            EXPECT_EQ(restored, !panel->view()->isHidden());
        dialog.reset();
    }
}

TEST_F(CMonitorDialogTest, OpeningAndClosingFiftyTimesIsClean)
{
    setSetting(QStringLiteral("displayClientStatus"), QStringLiteral("TRUE"));
    setSetting(QStringLiteral("autohidePanels"), QStringLiteral("TRUE"));
    // Each window takes five kinds in a row, and 23 is the number of kinds from 0 to 22: window 0
    // gets 1 to 5, and window 4 gets 21, 22, 0, 1, 2. Over 50 windows that is 250 choices, so
    // every kind comes up at least ten times.
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        // A different set of kinds each time, every one of them in turn.
        for (int n = 1; n <= 5; ++n)
            setSetting(QStringLiteral("panel%1").arg(n), (i * 5 + n) % 23);
        CMonitorDialog& d = Dialog();
        d.show();
        // Armed before exec(), which does not return until the window closes. Every third window
        // stays open for 350 ms and the others for 20 ms, so windows are closed both early and
        // after they have had time to settle. With the window as context, the call is dropped if
        // the window goes first.
        QTimer::singleShot(i % 3 == 0 ? 350 : 20, &d, [&d]() { QTest::keyClick(&d, Qt::Key_Escape); });
        d.exec();
        EXPECT_FALSE(d.isVisible());
        dialog.reset();
        EXPECT_FALSE(fullStateWanted);
    }
}

TEST_F(CMonitorDialogTest, StartMonitorOpensTheDisplayWindow)
{
    // Makes the main window open the real display window, built by this function, when the monitor
    // is started.
    setMonitorWindowFactory(&createMonitorDialog);
    CMonitor& w = Window();
    // Two places chosen, the first start's other three cleared.
    for (QComboBox* place : {w.ui->panel1, w.ui->panel3, w.ui->panel4})
        place->setCurrentIndex(0);
    // The index in the list is the kind itself: 1 is the clock and 14 the top 4 table. That makes
    // two panels, and the second one wants the full state.
    w.ui->panel2->setCurrentIndex(1);
    w.ui->panel5->setCurrentIndex(14);
    std::string title;
    int count = -1;
    bool full = false;
    // The click below returns only after the window has closed, so everything about the open
    // window has to be read from this timer. If no window is there, the start values stay and fail
    // the checks.
    QTimer::singleShot(100, [&]() {
        QDialog* shown = w.monitorDialog;
        if (!shown)
            return;
        title = shown->windowTitle().toStdString();
        count = panelCount;
        // The flag is shared with the client's side, so it is read while holding the lock that
        // goes with it.
        CEnterScope hold(w.statusLock, "test");
        full = w.fullStateWanted;
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    w.on_startMonitor_clicked();
    EXPECT_EQ("Monitor View", title);
    EXPECT_EQ(2, count);
    EXPECT_TRUE(full);
    EXPECT_EQ(nullptr, w.monitorDialog);
    EXPECT_FALSE(w.fullStateWanted);
}

TEST_F(CMonitorDialogTest, RestartWhileAWrapperChecksAnUnconnectedClientIsClean)
{
    setMonitorWindowFactory(&createMonitorDialog);
    CMonitor& w = Window();
    w.ui->displayClientStatus->setChecked(true);
    // Kinds 4 and 14 both come inside a status wrapper, so each of the two windows has two
    // wrappers checking the client.
    w.ui->panel5->setCurrentIndex(4);
    w.ui->panel1->setCurrentIndex(14);
    // 1: first window's wrapper checked, restart asked; 2: it closed; 3: the second one checked.
    int phase = 0;
    long long shownAt = 0;
    QDialog* first = nullptr;
    std::string shownPage;
    // The test drives itself from this timer, because the click below blocks while a window is
    // open. It ticks every 20 ms and moves on at most one phase per tick.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        QDialog* now = w.monitorDialog;
        const bool showing = now && now->isVisible();
        // Noted once per window. Phase 2 sets it back to 0, so the second window gets its own 700
        // ms instead of counting from the first.
        if (showing && shownAt == 0)
            shownAt = MonotonicMs();
        // The wrappers check every 500 ms; after 700 they have, and show the connection panel.
        if (phase == 0 && showing && MonotonicMs() - shownAt > 700)
        {
            QStackedWidget* stack = now->findChild<QStackedWidget*>("stackedWidget");
            // Kept as text so that a missing stack reads "none" in the failure message instead of
            // crashing.
            shownPage = stack ? std::to_string(stack->currentIndex()) : "none";
            phase = 1;
            first = now;
            // The phase is moved on before the restart is asked for, so a tick that arrives during
            // the restart cannot ask a second time.
            w.restartClient();
        }
        else if (phase == 1 && !now)
        {
            phase = 2;
            shownAt = 0;
        }
        else if (phase == 2 && showing && now != nullptr && MonotonicMs() - shownAt > 700)
        {
            phase = 3;
            QTest::keyClick(now, Qt::Key_Escape);
        }
    });
    watch.start();
    w.on_startMonitor_clicked();
    // The click may return before the second window has come and gone, so the end is awaited here.
    // The phase is printed on failure and tells which step was not reached.
    ASSERT_TRUE(WaitFor([&]() { return phase == 3 && !w.monitorDialog; }, 20000)) << phase;
    watch.stop();
    EXPECT_EQ("1", shownPage);
    EXPECT_NE(nullptr, first);
    // Two clients made and one alive means that the restart built exactly one new client and
    // deleted the old one.
    EXPECT_EQ(1, CFakeClient::Live());
    EXPECT_EQ(2, CFakeClient::Made());
    EXPECT_FALSE(w.fullStateWanted);
}
