// The flag on show: flags set through the race engine on a timing-side state and handed to the
// display's state as the data client hands it; the slots driven tick by tick, and the picture
// the flag label holds matched against the resource picture scaled here.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CStream.h"
#include "display/panels/CWidgetFlags.h"
#include "tests/display/OcrTestKit.h"
#include "tests/race/RaceTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

using namespace monitortest;

namespace
{

// The panel is given pointers to display, folders, remaining and lock, so a test changes those
// objects and then drives the panel to see the effect. The kit's state stands apart from display:
// nothing set on it reaches the panel until Hand has run.
class CWidgetFlagsTest : public CMonitorTest
{
protected:
    void TearDown() override
    {
        // The panel goes first, while the state, text and lock it points at still exist and before
        // the base class takes down its own part.
        panel.reset();
        CMonitorTest::TearDown();
    }

    // shown false: no resize event runs an update of its own, so that a test counts them all.
    CWidgetFlags& Panel(bool disableAutoCheckered = false, int width = 678, int height = 339, bool shown = true)
    {
        // The new panel is built before reset deletes the old one, so for a moment both exist. A
        // test that needs the old one gone first calls panel.reset() itself. There is no parent
        // widget, so the unique_ptr is the sole owner.
        panel.reset(new CWidgetFlags(&display, &folders, &remaining, disableAutoCheckered, nullptr, &lock));
        panel->resize(width, height);
        if (shown)
            panel->show();
        return *panel;
    }
    CWidgetFlags& HiddenPanel() { return Panel(false, 678, 339, false); }
    void Reset()
    {
        // The panel is dropped before display is cleared, because it reads that state. The
        // remaining text and the settings are not reset here: a test that depends on them has to
        // set them again for each round.
        panel.reset();
        kit.reset(new kit::CKit);
        display.Clear();
        at = 1000;
    }

    // What the client does with a received state: stream form written, read, merged.
    void Hand()
    {
        CByteArray bytes = kit->state.toByteArray(0, false);
        CRaceState received;
        CStream in(&bytes, 0);
        // A failed ASSERT leaves only this helper, not the test that called it. The display then
        // keeps its former state and the checks after the call run against that.
        ASSERT_TRUE(received.Read(in));
        display.UpdateDeltaState(received);
    }
    void Event(CEvent::Type type)
    {
        // Time moves on before the event is put in, so no two events made through here share a
        // time.
        at += 100;
        kit->Flag(at, type, 0);
    }
    // The track's flag, with the text a flag aimed at one competitor carries.
    void TrackFlag(int type, const char* text = "")
    {
        // The text is written straight into the state and not through the event. It has to be
        // there before Hand, which sends the state as it stands at that moment. The empty default
        // also wipes the text of an earlier flag.
        Event(static_cast<CEvent::Type>(type));
        kit->state.flagCompetitorNumber = CString(text);
        Hand();
    }

    QLabel* Flag() const { return panel->findChild<QLabel*>(QStringLiteral("flag")); }
    QLabel* Number() const { return panel->findChild<QLabel*>(QStringLiteral("number")); }

    // The picture as the flag label should hold it for the panel's size, made here.
    QImage Expected(const QString& path, bool withText) const
    {
        // Each step cuts off its fraction. For 678 by 339 the width is 542.4, so 542, and the
        // height 271.2, so 271; with a text beside it the width becomes 542 * 0.75 = 406.5, so
        // 406. Rounding instead would give other sizes and fail the picture comparisons.
        int w = int(panel->width() * 0.8);
        const int h = int(panel->height() * 0.8);
        if (withText)
            w = int(w * 0.75);
        return QImage(path).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage Held() const
    {
        // A label without a picture gives a null pixmap, passed on as a null image, whose size is
        // zero by zero.
        const QPixmap pixmap = Flag()->pixmap(Qt::ReturnByValue);
        return pixmap.isNull() ? QImage() : pixmap.toImage();
    }
    static bool AllBlack(const QImage& image)
    {
        // The mask leaves out the alpha byte, so only red, green and blue count.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xffffff) != 0)
                    return false;
        // The loops do not run at all for a null image. Without this check a label with no picture
        // would count as a dark one.
        return !image.isNull();
    }

    std::unique_ptr<kit::CKit> kit{new kit::CKit};
    long long at = 1000;
    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    CString remaining;
    CCriticalSection lock;
    // Declared last and therefore destroyed first, ahead of the members it points at, even when
    // TearDown has not reset it.
    std::unique_ptr<CWidgetFlags> panel;
};

TEST_F(CWidgetFlagsTest, TheFormHasTheFlagAndTheHiddenNumber)
{
    // Made directly and not through Panel, which would resize it: the size checked below is the
    // form's own.
    panel.reset(new CWidgetFlags(&display, &folders, &remaining, false, nullptr, &lock));
    EXPECT_EQ("CWidgetFlags", panel->objectName().toStdString());
    EXPECT_EQ("Form", panel->windowTitle().toStdString());
    EXPECT_EQ(QSize(678, 339), panel->size());
    QHBoxLayout* line = qobject_cast<QHBoxLayout*>(panel->layout());
    ASSERT_NE(nullptr, line);
    EXPECT_EQ("horizontalLayout", line->objectName().toStdString());
    EXPECT_EQ(0, line->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), line->contentsMargins());
    ASSERT_EQ(2, line->count());
    EXPECT_EQ(Flag(), line->itemAt(0)->widget());
    EXPECT_EQ(Number(), line->itemAt(1)->widget());
    EXPECT_TRUE(Flag()->hasScaledContents());
    // No picture until it has looked at the race state: never a flag it was not told.
    EXPECT_TRUE(Flag()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(".SF NS Text", Number()->font().family().toStdString());
    EXPECT_TRUE(Number()->font().bold());
    EXPECT_EQ(QFont::Bold, Number()->font().weight());
    EXPECT_EQ(Qt::AlignCenter, Number()->alignment());
    EXPECT_EQ(QSizePolicy::Preferred, Number()->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Preferred, Number()->sizePolicy().verticalPolicy());
    // This is the form's own text. The table test below relies on it staying there for a flag that
    // shows no text.
    EXPECT_EQ("0123", Number()->text().toStdString());
    EXPECT_TRUE(Number()->isHidden());
}

TEST_F(CWidgetFlagsTest, EveryFlagOfTheTableGivesItsPictureBlinkAndText)
{
    const struct
    {
        int flag;
        const char* picture;
        bool blinks;
        // False means the number stays hidden although a text was handed over. For FlagSlow the
        // "12" is ignored and the label keeps "0123"; the picture then takes the full 542 wide
        // instead of 406.
        bool text;
    } rows[] = {
        {CEvent::FlagBlue, "blue", true, true},          {CEvent::FlagWhite, "white", true, true},
        {CEvent::FlagToPit, "pit", true, true},          {CEvent::FlagCheckered, "checker", true, true},
        {CEvent::FlagSlippery, "oil", false, true},      {CEvent::FlagYellow, "yellow", false, true},
        {CEvent::FlagRed, "red", false, true},           {CEvent::FlagGreen, "green", false, true},
        {CEvent::FlagStart, "start", false, true},       {CEvent::FlagWrongStart, "wrongstart", false, true},
        {CEvent::FlagSlow, "slow", true, false},         {CEvent::FlagBlack, "black", true, true},
        {CEvent::FlagBlackRemovable, "black", true, true}, {CEvent::FlagWarning, "warning", true, true},
        {CEvent::FlagTechnical, "technical", true, true}, {CEvent::Penalty3Sec, "3sek", false, true},
        {CEvent::Penalty5Sec, "5sek", false, true},      {CEvent::Penalty10Sec, "10sek", false, true},
        {CEvent::Penalty30Sec, "30sek", false, true},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.flag);
        Reset();
        Panel();
        at += 100;
        // A run that has not been started walks through the slides instead, so each round starts
        // one before it sets the flag.
        kit->Command(at, CEvent::RunStart);
        TrackFlag(r.flag, "12");
        // Proves that the flag survived the trip through the stream and the merge; otherwise the
        // picture checks below would be about another flag.
        ASSERT_EQ(r.flag, display.flag);
        const QString path = QStringLiteral(":/flags/%1.jpg").arg(QString::fromLatin1(r.picture));
        ASSERT_FALSE(QImage(path).isNull()) << r.picture;
        // In the lit half of a blink.
        panel->blinkingFlag();
        // The blink call only changes the phase. The label gets the matching picture at the next
        // update, so the two calls belong together in this order.
        panel->updateView();
        EXPECT_EQ(path.toStdString(), panel->pictureShown().toStdString());
        EXPECT_EQ(r.blinks, panel->isBlinking());
        EXPECT_EQ(!r.text, Number()->isHidden());
        EXPECT_EQ(r.text ? "12" : "0123", Number()->text().toStdString());
        EXPECT_TRUE(picture::SamePicture(Expected(path, r.text), Held()));
        // The next half: dark for a blinking flag, the same picture for the others.
        panel->blinkingFlag();
        panel->updateView();
        if (r.blinks)
        {
            // The dark half has no resource path; pictureShown gives "X" for it, which keeps it
            // apart from the empty string for no picture at all.
            EXPECT_EQ("X", panel->pictureShown().toStdString());
            EXPECT_TRUE(AllBlack(Held()));
        }
        else
            EXPECT_TRUE(picture::SamePicture(Expected(path, r.text), Held()));
    }
}

TEST_F(CWidgetFlagsTest, ThePenaltyPicturesReadTheirSeconds)
{
    LW_REQUIRE_OCR();
    for (const char* seconds : {"3", "5", "10", "30"})
    {
        SCOPED_TRACE(seconds);
        // The cut of 60 by 38 is enlarged four times each way, to 240 by 152, so that the reader
        // has larger characters to work on.
        const QImage picture(QStringLiteral(":/flags/%1sek.jpg").arg(QString::fromLatin1(seconds)));
        // The cloth only, without the pole and the frame.
        const QImage cloth = picture.copy(21, 17, 60, 38).scaled(240, 152, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The picture carries a plus before the number: 10sek.jpg has to read "+10".
        EXPECT_EQ(std::string("+") + seconds, ocr::ReadLine(cloth, "+0123456789"));
    }
}

TEST_F(CWidgetFlagsTest, TheOwnCheckeredFlagComesOnlyForAZeroRemainingTextOfALimitedRun)
{
    const struct
    {
        // Compared as exact text: "0" and "00:00" bring the flag, while " 0", "0:00", "00:01" and
        // the empty text do not. Yellow, slow and red from the track stay on top of it; green and
        // blue give way to it.
        const char* remaining;
        int flag;
        bool running;
        // Switches off the panel's own flag only. With it set, "00:00" under a clear flag shows
        // nothing, but a yellow from the track still appears.
        bool disabled;
        const char* picture; // empty: none
    } cases[] = {
        {"0", CEvent::FlagClear, true, false, ":/flags/checker.jpg"},
        {"00:00", CEvent::FlagClear, true, false, ":/flags/checker.jpg"},
        {"00:00", CEvent::FlagYellow, true, false, ":/flags/yellow.jpg"},
        {"0", CEvent::FlagSlow, true, false, ":/flags/slow.jpg"},
        {"0", CEvent::FlagGreen, true, false, ":/flags/checker.jpg"},
        {"0", CEvent::FlagBlue, true, false, ":/flags/checker.jpg"},
        {" 0", CEvent::FlagClear, true, false, ""},
        {"0:00", CEvent::FlagClear, true, false, ""},
        {"00:01", CEvent::FlagClear, true, false, ""},
        {"", CEvent::FlagClear, true, false, ""},
        {"0", CEvent::FlagRed, true, false, ":/flags/red.jpg"},
        {"00:00", CEvent::FlagClear, true, true, ""},
        {"0", CEvent::FlagYellow, true, true, ":/flags/yellow.jpg"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.remaining + "' " + std::to_string(c.flag) + (c.disabled ? " disabled" : ""));
        Reset();
        remaining = CString(c.remaining);
        Panel(c.disabled);
        // The run has a limit of ten laps and none is driven. The zero comes solely from the text
        // set above, which shows that the panel goes by that text.
        kit->state.runType.durationType = CRunType::Laps;
        kit->state.runType.defaultValue = 10;
        at += 100;
        kit->Command(at, CEvent::RunStart);
        TrackFlag(c.flag, "7");
        panel->blinkingFlag();
        panel->updateView();
        EXPECT_EQ(c.picture, panel->pictureShown().toStdString());
        // No row sets the chequered flag from the track, so a chequered picture here is the
        // panel's own.
        const bool own = std::string(c.picture) == ":/flags/checker.jpg";
        EXPECT_EQ(own || c.flag == CEvent::FlagSlow, panel->isBlinking());
        // The track flag carries the text "7" in each row. When the panel's own flag takes the
        // place of a green or blue one, that text must not appear beside it; for the other rows
        // this line checks nothing.
        EXPECT_TRUE(!own || Number()->isHidden());
    }
}

// The remaining text as the main window makes it from the display's state.
std::string RemainingOf(CRaceState& state)
{
    // The text is copied into the returned string before the temporary it points into is
    // destroyed.
    return state.GetRemaining(false, false, false, true, false).c_str();
}

TEST_F(CWidgetFlagsTest, AnUnlimitedPracticeShowsTheTrackFlagsAndNeverAChequeredFlagOfItsOwn)
{
    const struct
    {
        const char* name;
        int durationType;
        bool countUp;
    } practices[] = {{"laps without a limit", CRunType::Laps, false},
                     {"minutes without a limit", CRunType::Minutes, true}};
    const struct
    {
        int flag;
        const char* picture; // empty: none
    } steps[] = {{CEvent::FlagClear, ""},
                 {CEvent::FlagYellow, ":/flags/yellow.jpg"},
                 {CEvent::FlagRed, ":/flags/red.jpg"},
                 {CEvent::FlagGreen, ":/flags/green.jpg"},
                 {CEvent::FlagClear, ""}};
    for (const auto& practice : practices)
    {
        SCOPED_TRACE(practice.name);
        Reset();
        kit->state.runType.name = CString("Free practise");
        kit->state.runType.durationType = practice.durationType;
        // Zero stands for no limit here, for the laps as well as for the minutes.
        kit->state.runType.defaultValue = 0;
        kit->state.runType.countRemainingUp = practice.countUp;
        at += 100;
        kit->Command(at, CEvent::RunStart);
        kit->Pass(at += 100, 11);
        Hand();
        ASSERT_EQ(unsigned(CRaceState::Running), display.runState);
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.flag);
            TrackFlag(step.flag);
            {
                // The panel was given this same lock and its timers can fire while the test waits,
                // so the text is replaced under it. The scope ends before the panel is driven, so
                // the test does not hold the lock during updateView.
                CEnterScope hold(lock, "test");
                remaining = CString(RemainingOf(display).c_str());
            }
            // Made once, at the first step, when the state and the text are already in place. The
            // later steps change the flag under the same panel, and Reset drops it before the next
            // practice.
            if (!panel)
                Panel();
            // Both halves of a blink, the window's own timers running too.
            for (int half = 0; half < 4; ++half)
            {
                panel->blinkingFlag();
                panel->updateView();
                // Lets the event loop run, so the panel's timers may add blinks or updates of
                // their own. The checks hold in either phase because none of the flags in these
                // steps blinks.
                QTest::qWait(1);
                EXPECT_EQ(step.picture, panel->pictureShown().toStdString()) << "remaining '" << remaining.c_str() << "'";
                EXPECT_FALSE(panel->isBlinking());
            }
            if (*step.picture)
                EXPECT_TRUE(Held() == Expected(QString::fromLatin1(step.picture), false));
            else
                EXPECT_TRUE(Flag()->pixmap(Qt::ReturnByValue).isNull());
        }
    }
}

TEST_F(CWidgetFlagsTest, ALimitedRunShowsItsOwnChequeredFlagOnceItsLastLapIsDoneButNotOverYellow)
{
    kit->state.runType.name = CString("Heat");
    kit->state.runType.durationType = CRunType::Laps;
    kit->state.runType.defaultValue = 2;
    at += 100;
    kit->Command(at, CEvent::RunStart);
    Hand();
    Panel();
    // Each look renews the text from the display's state, moves the blink on by one and then
    // updates. It therefore changes the panel; calling it twice is not the same as calling it
    // once.
    const auto look = [&] {
        {
            CEnterScope hold(lock, "test");
            remaining = CString(RemainingOf(display).c_str());
        }
        panel->blinkingFlag();
        panel->updateView();
        return panel->pictureShown().toStdString();
    };
    int passings = 0;
    // The bound of ten ends the loop if the text never reaches "0"; the ASSERT after it then
    // reports that instead of the test hanging.
    while (RemainingOf(display) != "0" && passings < 10)
    {
        EXPECT_EQ("", look()) << "remaining " << RemainingOf(display);
        at += 60000;
        kit->Pass(at, 11);
        Hand();
        ++passings;
    }
    ASSERT_EQ("0", RemainingOf(display));
    // The run is still going at this point, so the flag comes from the remaining text and not from
    // the end of the run.
    ASSERT_EQ(unsigned(CRaceState::Running), display.runState);
    EXPECT_EQ(":/flags/checker.jpg", look());
    EXPECT_TRUE(panel->isBlinking());
    // The dark half follows.
    panel->blinkingFlag();
    panel->updateView();
    EXPECT_EQ("X", panel->pictureShown().toStdString());
    // Yellow out at the end: the track sees yellow.
    TrackFlag(CEvent::FlagYellow);
    EXPECT_EQ(":/flags/yellow.jpg", look());
    EXPECT_FALSE(panel->isBlinking());
    TrackFlag(CEvent::FlagClear);
    // The remaining text is still "0", so the panel's own flag returns as soon as yellow is gone,
    // and it starts in its lit half although the dark half was the last one seen before yellow.
    EXPECT_EQ(":/flags/checker.jpg", look());
}

TEST_F(CWidgetFlagsTest, AFreshlyOpenedPanelShowsTheCurrentFlagOrNothingAtOnce)
{
    for (bool disabled : {false, true})
    {
        SCOPED_TRACE(disabled ? "auto chequered off" : "auto chequered on");
        Reset();
        kit->state.runType.durationType = CRunType::Minutes;
        kit->state.runType.defaultValue = 0;
        at += 100;
        kit->Command(at, CEvent::RunStart);
        TrackFlag(CEvent::FlagClear);
        // No lock is needed here: Reset has dropped the panel and the next one is not made yet.
        remaining = CString(RemainingOf(display).c_str());
        // Made, not yet shown or ticked: an empty label.
        HiddenPanel();
        EXPECT_TRUE(Flag()->pixmap(Qt::ReturnByValue).isNull());
        panel.reset();
        // Opened under the clear flag: nothing, from its first picture on.
        Panel(disabled);
        QTest::qWait(1);
        EXPECT_TRUE(Flag()->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ("", panel->pictureShown().toStdString());
        panel.reset();
        // Opened under green: green as soon as it is on the screen, before its timer ticks.
        TrackFlag(CEvent::FlagGreen);
        Panel(disabled);
        // Nothing waits between showing the panel and this check. The picture has to come from the
        // update that the resize event runs on showing.
        EXPECT_EQ(":/flags/green.jpg", panel->pictureShown().toStdString());
        EXPECT_TRUE(Held() == Expected(QStringLiteral(":/flags/green.jpg"), false));
    }
}

TEST_F(CWidgetFlagsTest, ABlackFlagWithANumberBlinksEveryHalfSecondBesideIt)
{
    Panel();
    at += 100;
    kit->Command(at, CEvent::RunStart);
    TrackFlag(CEvent::FlagBlack, "12");
    // The real timers, sampled every 20 ms beside a half-second timer of the test's own in the
    // same event loop. On a loaded machine both tick late alike, so the panel's changes are
    // counted against that timer's ticks, not against the clock.
    int ticks = 0;
    QTimer reference;
    reference.setInterval(500);
    QObject::connect(&reference, &QTimer::timeout, [&ticks] { ++ticks; });
    reference.start();
    std::vector<std::string> phases;
    const long long begin = MonotonicMs();
    // Twelve phases take about six seconds at the right pace. The limit of a minute leaves room
    // for a slow machine and still ends the loop if the flag sticks.
    while (phases.size() < 12 && MonotonicMs() - begin < 60000)
    {
        QTest::qWait(20);
        const std::string shown = panel->pictureShown().toStdString();
        // Only a change is recorded, so many samples of the same half make one phase.
        if (phases.empty() || phases.back() != shown)
            phases.push_back(shown);
    }
    reference.stop();
    // The first phases may be cut short by the panel's start: the halves alternate from the
    // third on and none sticks. Each lasts one tick of a half-second timer; the picture follows
    // the blink at the panel's next update, so when a loaded machine runs two blinks before one
    // update a phase is never seen: the changes are at most the ticks, and well above half of
    // them (a blink every second would give half).
    ASSERT_EQ(phases.size(), 12u) << "the flag stuck";
    for (size_t i = 2; i < phases.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(phases[i] == "X" || phases[i] == ":/flags/black.jpg") << phases[i];
        EXPECT_NE(phases[i], phases[i - 1]);
    }
    const int changes = int(phases.size()) - 1;
    EXPECT_LE(changes, ticks + 2) << "half-second ticks: " << ticks;
    // Twelve phases are 11 changes. The two bounds then accept 9 to 18 ticks: 9 + 2 = 11 just
    // passes the first and 0.65 * 18 - 1 = 10.7 the second, while 19 ticks give 11.35 and fail. A
    // blink every second would need about 22 ticks.
    EXPECT_GE(changes, 0.65 * ticks - 1) << "half-second ticks: " << ticks;
    EXPECT_FALSE(Number()->isHidden());
    EXPECT_EQ("12", Number()->text().toStdString());
    // The size is the same in both halves, so it does not matter in which one the sampling
    // stopped.
    EXPECT_EQ(int(int(678 * 0.8) * 0.75), Held().width());
    EXPECT_EQ(int(339 * 0.8), Held().height());
    if (!ocr::HaveReader())
        return;
    EXPECT_EQ("12", ocr::ReadLine(Number()->grab().toImage(), "0123456789"));
}

TEST_F(CWidgetFlagsTest, APreparedOrPausedRunWithTheClearFlagShowsNothing)
{
    for (CEvent::Type state : {CEvent::RunPrepared, CEvent::RunPause})
    {
        SCOPED_TRACE(state);
        Reset();
        Panel();
        at += 100;
        kit->Command(at, CEvent::RunStart);
        at += 100;
        kit->Command(at, state);
        // The text "4" comes with a clear flag and must not bring up the number on its own.
        TrackFlag(CEvent::FlagClear, "4");
        ASSERT_NE(CRaceState::Stopped, display.runState);
        ASSERT_NE(CRaceState::Running, display.runState);
        // Thirty updates go beyond one whole slide of 15 shown and 7 empty. A stopped run would be
        // showing its second slide at the thirtieth, since that one lasts from update 23 to 37, so
        // an empty picture here shows that no slides are running.
        for (int i = 0; i < 30; ++i)
            panel->updateView();
        EXPECT_EQ("", panel->pictureShown().toStdString());
        EXPECT_TRUE(Flag()->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_TRUE(Number()->isHidden());
    }
}

// Sponsor pictures in the user folder, each one colour.
class CWidgetFlagsSlideTest : public CWidgetFlagsTest
{
protected:
    std::string Sponsor(const char* name, QColor colour)
    {
        RunCommand("mkdir -p '" + home + "/lapwright/sponsors'");
        const std::string path = home + "/lapwright/sponsors/" + name;
        QImage image(64, 32, QImage::Format_RGB32);
        // One plain colour stays the same under any scaling, so a single pixel of the held picture
        // is enough to tell the files apart.
        image.fill(colour);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    // The picture each of n updates of a stopped run shows.
    std::vector<std::string> Shows(int n)
    {
        std::vector<std::string> shown;
        for (int i = 0; i < n; ++i)
        {
            // The update comes before the reading, so entry 0 is the picture after the first
            // update and not the one before it.
            panel->updateView();
            shown.push_back(panel->pictureShown().toStdString());
        }
        return shown;
    }
    // Each picture for 15 updates, then 7 updates of none.
    static std::vector<std::string> Rhythm(const std::vector<std::string>& order)
    {
        std::vector<std::string> shown;
        for (const std::string& picture : order)
        {
            // One slide takes 22 entries. For {a, b} that gives a at 0 to 14, empty at 15 to 21, b
            // at 22 to 36 and empty at 37 to 43.
            shown.insert(shown.end(), 15, picture);
            shown.insert(shown.end(), 7, std::string());
        }
        return shown;
    }
};

TEST_F(CWidgetFlagsSlideTest, ThreeSponsorFilesFollowTheWhiteLogoOneAfterTheOther)
{
    const std::string a = Sponsor("a.png", Qt::red);
    const std::string b = Sponsor("b.png", Qt::green);
    const std::string c = Sponsor("c.png", Qt::blue);
    setSetting(QStringLiteral("stylesheet"), 0);
    // Hidden, since an update run by a resize event would shift the whole count by one.
    HiddenPanel();
    const std::string logo = ":/pictures/Lapwright_21_white.png";
    ASSERT_EQ((QStringList{QString::fromStdString(logo), QString::fromStdString(a), QString::fromStdString(b),
                           QString::fromStdString(c)}),
              panel->slides());
    // The walk starts at the second entry of the list, so the logo, although first in it, is shown
    // fourth.
    EXPECT_EQ(Rhythm({a, b, c, logo, a}), Shows(22 * 5));
    // The first file is drawn as itself: b, c and the logo, then a again.
    for (int i = 0; i < 22 * 3 + 1; ++i)
        panel->updateView();
    ASSERT_EQ(a, panel->pictureShown().toStdString());
    const QImage held = Held();
    EXPECT_EQ(QColor(Qt::red).rgb(), held.pixel(held.width() / 2, held.height() / 2));
    EXPECT_EQ(QSize(int(678 * 0.8), int(339 * 0.8)), held.size());
    EXPECT_TRUE(Number()->isHidden());
}

TEST_F(CWidgetFlagsSlideTest, TheThemeChoosesTheLogo)
{
    Sponsor("a.png", Qt::red);
    const struct
    {
        QVariant theme;
        const char* logo; // empty: none
    } cases[] = {{0, ":/pictures/Lapwright_21_white.png"}, {1, ":/pictures/Lapwright_21_black.png"},
                 {2, ":/pictures/Lapwright_21_white.png"}, {3, ""}, {-1, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.theme.toInt());
        // The theme of the round before must not remain in the store.
        settingsStore().clear();
        setSetting(QStringLiteral("stylesheet"), c.theme);
        HiddenPanel();
        const QStringList slides = panel->slides();
        ASSERT_EQ(std::string(c.logo).empty() ? 1 : 2, slides.size());
        // Without a logo the list has one entry, so first and last are the same file; the size
        // check above is what shows that the logo is absent.
        EXPECT_EQ(*c.logo ? c.logo : slides.last().toStdString(), slides.first().toStdString());
        EXPECT_EQ(home + "/lapwright/sponsors/a.png", slides.last().toStdString());
        EXPECT_FALSE(QImage(slides.first()).isNull());
        panel.reset();
    }
}

TEST_F(CWidgetFlagsSlideTest, WithoutSponsorFilesTheNationalityFlagsFollowOneAnotherWithoutTheLogo)
{
    // The flags the build copied into its resource tree, as the resources name them.
    std::vector<std::string> flags;
    QDir folder(QStringLiteral(LW_BUILD_DIR_OF_TESTS "/resources/nationality"));
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        flags.push_back(":/nationality/" + name.toStdString());
    ASSERT_FALSE(flags.empty());
    // The folder is there but holds no files, which is enough to bring the nationality flags.
    // Themes 0 and 1, which do have a logo, show none in this case.
    RunCommand("mkdir -p '" + home + "/lapwright/sponsors'");
    for (const QVariant& theme : {QVariant(0), QVariant(1), QVariant(9)})
    {
        SCOPED_TRACE(theme.toInt());
        setSetting(QStringLiteral("stylesheet"), theme);
        HiddenPanel();
        std::vector<std::string> slides;
        for (const QString& slide : panel->slides())
            slides.push_back(slide.toStdString());
        // Only the sorted copy is compared with the folder, as the test makes no demand on the
        // order of the walk. The unsorted list is kept because the rhythm below follows it.
        std::vector<std::string> sorted = slides;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(flags, sorted);
        for (const std::string& slide : slides)
            EXPECT_FALSE(QImage(QString::fromStdString(slide)).isNull()) << slide;
        // The second of the walk first, then on round.
        std::vector<std::string> order;
        // Runs one step beyond a full round. With three slides the indices are 1, 2, 0, 1, so the
        // turn back to the start is covered as well.
        for (size_t i = 1; i <= slides.size() + 1; ++i)
            order.push_back(slides[i % slides.size()]);
        EXPECT_EQ(Rhythm(order), Shows(22 * int(order.size())));
        panel.reset();
    }
}

TEST_F(CWidgetFlagsSlideTest, ASponsorFileThatIsNoPictureShowsNothingForItsSlide)
{
    const std::string bad = home + "/lapwright/sponsors/b.png";
    // Has to come before the next command, which writes into the folder that Sponsor creates.
    Sponsor("a.png", Qt::red);
    RunCommand("printf 'not a picture' > '" + bad + "'");
    HiddenPanel();
    // The logo and both files: a file that cannot be read as a picture still keeps its place in
    // the list.
    ASSERT_EQ(3, panel->slides().size());
    const std::vector<std::string> shown = Shows(22 * 2);
    EXPECT_EQ(home + "/lapwright/sponsors/a.png", shown.front());
    // Entry 22 is the first update of the second slide, after 15 of a.png and 7 empty ones. The
    // path is reported although the file gives no picture.
    EXPECT_EQ(bad, shown[22]);
    EXPECT_TRUE(Flag()->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(CWidgetFlagsTest, AResizeReloadsThePictureAtTheNewSize)
{
    Panel();
    at += 100;
    kit->Command(at, CEvent::RunStart);
    TrackFlag(CEvent::FlagYellow);
    panel->updateView();
    ASSERT_EQ(QSize(int(678 * 0.8), int(339 * 0.8)), Held().size());
    // The key changes when the label is given a newly loaded picture. An unchanged key after
    // another update shows that the same picture was kept and not loaded again.
    const qint64 before = Flag()->pixmap(Qt::ReturnByValue).cacheKey();
    panel->updateView();
    EXPECT_EQ(before, Flag()->pixmap(Qt::ReturnByValue).cacheKey());
    panel->resize(400, 200);
    // Delivers events already posted without waiting for the panel's timers, so the new picture
    // must come from the resize itself: 400 by 200 gives 320 by 160.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QSize(320, 160), Held().size());
    EXPECT_EQ(":/flags/yellow.jpg", panel->pictureShown().toStdString());
    EXPECT_TRUE(picture::SamePicture(Expected(QStringLiteral(":/flags/yellow.jpg"), false), Held()));
}

} // namespace
