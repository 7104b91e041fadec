// The display's clock, title, remaining-time and cars-on-track panels: race states written by a
// sender on a clock of its own and handed to the display's state as the data client hands them
// (stream form written, read, merged under the lock); what the panels draw is read from their
// labels and scenes and, for the pictures themselves, by the OCR reader.

#include "tests/display/MonitorTestKit.h"

#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/CAutoFit.h"
#include "display/RaceClock.h"
#include "display/panels/CMonitorDialog.h"
#include "display/panels/CWidgetCarsOnTrack.h"
#include "display/panels/CWidgetClock.h"
#include "display/panels/CWidgetRemaining.h"
#include "display/panels/CWidgetTitle.h"
#include "tests/base/LogCapture.h"
#include "tests/display/OcrTestKit.h"

#include <QDateTime>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QRadioButton>
#include <QResizeEvent>

#include <cstdlib>

using namespace monitortest;

namespace
{

// Set only for the child process started by TheClockShowsTheSendersInstantInTheDisplaysZone.
// ZoneChild skips itself when it is absent, as in an ordinary run of all tests.
const char* const kZoneChild = "LW_TEXT_PANELS_ZONE_CHILD";

// Tests the condition about every 10 ms and runs the event loop in between, so the panels' own
// timers can bring it about. A condition that already holds returns at once, without any event
// being handled.
bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
{
    const long long until = MonotonicMs() + ms;
    while (!condition())
    {
        if (MonotonicMs() > until)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Epoch ms of a local time of day on a fixed date.
unsigned long long LocalMs(int hour, int minute, int second, int ms)
{
    // Built from local fields, so that expected texts such as "12:34" hold in whatever zone the
    // tests run.
    return static_cast<unsigned long long>(CDateTime(2026, 6, 1, hour, minute, second, ms, true).ToEpochMs());
}

std::string Self()
{
    // readlink writes no terminating zero. The zeroed buffer and the one byte held back supply it,
    // and a failed call gives an empty path.
    char self[4096] = {};
    return readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

class CTextPanelsTest : public CMonitorTest
{
protected:
    void TearDown() override
    {
        // The maker is set on the class and would carry over to later tests; null brings the
        // normal drawing back.
        CWidgetRemaining::setPictureMaker(nullptr);
        // The panels hold pointers to the state, the texts and the lock, and one test points its
        // panel into the window of the base class. They therefore go before the base TearDown.
        clock.reset();
        title.reset();
        remaining.reset();
        cars.reset();
        dialog.reset();
        CMonitorTest::TearDown();
    }

    // A state the sender writes at its clock's time, handed to the display.
    void Hand(unsigned long long senderMs, unsigned int runState, const char* name = "",
              const char* group = "")
    {
        // A clock that stands at the given time, so what the stream carries does not depend on
        // when the test runs.
        CManualRaceClock senderClock(senderMs);
        CRaceState sender;
        sender.SetClock(&senderClock);
        sender.runState = runState;
        sender.name = CString(name);
        sender.group = CString(group);
        CStream stream;
        // ASSERT leaves only this function, not the test that called it. After a failure here the
        // test goes on with the display's old state.
        ASSERT_TRUE(sender.Write(stream, 0, true));
        CRaceState received;
        ASSERT_TRUE(received.Read(stream));
        // Only the merge needs the display's lock; writing and reading work on objects local to
        // this call.
        CEnterScope hold(display, "test");
        display.UpdateDeltaState(received);
    }
    void SetCounter(const char* text)
    {
        // The panels are given this same lock together with the texts, so a text is changed only
        // while it is held.
        CEnterScope hold(textLock, "test");
        counterText = CString(text);
    }
    void SetCars(const char* text)
    {
        CEnterScope hold(textLock, "test");
        carsOnTrackText = CString(text);
    }

    CWidgetRemaining& Remaining(int width = 230, int height = 157)
    {
        // Replaces an earlier panel, so a test may call this again, for instance once for each
        // theme.
        remaining.reset(
            new CWidgetRemaining(&display, &folders, &remainingText, &counterText, &textLock, nullptr));
        remaining->resize(width, height);
        remaining->show();
        // The view gets its height from the layout only after show(), and pictures are drawn to
        // that height. For 157 pixels the wait ends once the view is higher than 125.6. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(WaitFor([&]() { return remaining->view()->height() > 0.8 * height; }));
        return *remaining;
    }
    CWidgetCarsOnTrack& Cars()
    {
        cars.reset(new CWidgetCarsOnTrack(&folders, &carsOnTrackText, &textLock, nullptr));
        cars->resize(160, 300);
        cars->show();
        EXPECT_TRUE(WaitFor([&]() { return cars->numberLabel()->height() > 200; }));
        return *cars;
    }
    // Null when the scene is empty, holds several items or holds something other than a picture,
    // so a non-null result also proves that no old picture was left behind. Needs a panel made
    // beforehand. An update may replace the item, so the tests fetch it anew each time.
    QGraphicsPixmapItem* Picture()
    {
        const QList<QGraphicsItem*> items = remaining->drawing()->items();
        return items.size() == 1 ? qgraphicsitem_cast<QGraphicsPixmapItem*>(items[0]) : nullptr;
    }
    // QFont answers -1 for a size set in points, so the tests compare sizes after a fit has been
    // made.
    int PixelSize(QLabel* label) { return label->font().pixelSize(); }

    // Declared ahead of the panels, as are the folders, the texts and the lock: members are
    // destroyed in reverse order, so what the panels point to outlives them.
    CRaceState display;
    CAppFolders folders{QStringLiteral("."), QStringLiteral("lapwright/")};
    CString remainingText, counterText, carsOnTrackText;
    CCriticalSection textLock;
    std::unique_ptr<CWidgetClock> clock;
    std::unique_ptr<CWidgetTitle> title;
    std::unique_ptr<CWidgetRemaining> remaining;
    std::unique_ptr<CWidgetCarsOnTrack> cars;
    std::unique_ptr<CMonitorDialog> dialog;
};

TEST_F(CTextPanelsTest, TheClockFormIsOneCentredArialBlackLabel)
{
    clock.reset(new CWidgetClock(&display, &folders, nullptr));
    EXPECT_EQ("CWidgetClock", clock->objectName().toStdString());
    EXPECT_EQ(QSize(400, 300), clock->size());
    EXPECT_EQ("Form", clock->windowTitle().toStdString());
    QLabel* label = clock->clockLabel();
    EXPECT_EQ("clock", label->objectName().toStdString());
    EXPECT_EQ("Arial Black", label->font().family().toStdString());
    // On the scale from 0 to 99, 50 is the normal weight; the 75 checked for the other panels is
    // bold.
    EXPECT_EQ(50, label->font().weight());
    // Qt::AlignHCenter is 4 and Qt::AlignVCenter is 128, together 132, centred both ways.
    EXPECT_EQ(132, static_cast<int>(label->alignment()));
    // The first time comes a second after construction.
    EXPECT_EQ("00:00", label->text().toStdString());
}

TEST_F(CTextPanelsTest, TheClockShowsTheSendersMinuteAndTurnsWithoutAnotherState)
{
    clock.reset(new CWidgetClock(&display, &folders, nullptr));
    // Half a second before the minute turns, so the next minute is due soon without a second state
    // being handed over.
    Hand(LocalMs(12, 34, 59, 500), 1);
    const long long handed = MonotonicMs();
    clock->UpdateClock();
    EXPECT_EQ("12:34", clock->clockLabel()->text().toStdString());
    // The panel's own timer shows the next minute once the sender's clock has run into it.
    ASSERT_TRUE(WaitFor([&]() { return clock->clockLabel()->text() == QStringLiteral("12:35"); }))
        << clock->clockLabel()->text().toStdString();
    // The sender's minute turns 500 ms after the time it wrote. The limit is 450 because some of
    // that had already passed inside Hand before the start was noted. An earlier turn would mean
    // the panel ran ahead of the sender.
    EXPECT_GE(MonotonicMs() - handed, 450);
}

TEST_F(CTextPanelsTest, ZoneChild)
{
    if (!std::getenv(kZoneChild))
        GTEST_SKIP() << "run by TheClockShowsTheSendersInstantInTheDisplaysZone";
    clock.reset(new CWidgetClock(&display, &folders, nullptr));
    // 03:04:30 UTC, written by a sender whose own zone is UTC: the instant is the same.
    const unsigned long long utc =
        static_cast<unsigned long long>(EpochSecondsFromUtcFields(2026, 6, 1, 3, 4, 30)) * 1000;
    Hand(utc, 1);
    clock->UpdateClock();
    // The brackets let the parent match the whole text, so a stray blank or an empty clock would
    // be noticed. The comparison is made there, not here.
    std::printf("clock=[%s]\n", clock->clockLabel()->text().toUtf8().constData());
}

TEST_F(CTextPanelsTest, TheClockShowsTheSendersInstantInTheDisplaysZone)
{
    // A process of its own, because the zone comes from the environment and may already have been
    // read and kept in this one. The start value of -1 counts as a failure if no status is
    // delivered.
    int status = -1;
    const std::string output =
        RunCommand(std::string("TZ=Asia/Tokyo ") + kZoneChild + "=1 ASAN_OPTIONS=detect_leaks=0 '" + Self() +
                       "' --gtest_filter=CTextPanelsTest.ZoneChild 2>&1",
                   &status);
    // A skipped test also ends with status 0, so this alone does not show that the child did its
    // work; the printed clock below does.
    ASSERT_EQ(0, status) << output;
    // Tokyo is nine hours ahead of UTC, so 03:04 becomes 12:04.
    EXPECT_NE(std::string::npos, output.find("clock=[12:04]")) << output;
}

TEST_F(CTextPanelsTest, WithoutAStateTheClockShowsThisComputersTime)
{
    // No state is handed over in this test, so the panel has no sender's time to show.
    clock.reset(new CWidgetClock(&display, &folders, nullptr));
    // Read twice around the panel, so that a minute turning in between is seen.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const QString before = QTime::currentTime().toString(QStringLiteral("hh:mm"));
        clock->UpdateClock();
        const QString after = QTime::currentTime().toString(QStringLiteral("hh:mm"));
        // If the minute turned, say from 10:59 to 11:00, either text could be right, so the
        // reading is repeated instead of judged.
        if (before != after)
            continue;
        EXPECT_EQ(before.toStdString(), clock->clockLabel()->text().toStdString());
        return;
    }
    FAIL() << "the minute kept turning";
}

TEST_F(CTextPanelsTest, TenResizesWithinTenMillisecondsGiveOneFit)
{
    clock.reset(new CWidgetClock(&display, &folders, nullptr));
    for (int i = 0; i < 10; ++i)
    {
        // sendEvent calls the handler directly and leaves the event to its owner, so the ten
        // events arrive before any timer can run. The widget itself keeps its size.
        QResizeEvent event(QSize(300 + i, 200 + i), QSize(300, 200));
        QApplication::sendEvent(clock.get(), &event);
    }
    QTest::qWait(300);
    // Ten requests have been joined into one fit. The 300 ms leave time for that one and end well
    // before the constructor's fit, which would otherwise be counted too.
    EXPECT_EQ(1, clock->fitsMade());
    // The constructor's own fit comes after two seconds.
    ASSERT_TRUE(WaitFor([&]() { return clock->fitsMade() == 2; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(2, clock->fitsMade());
}

TEST_F(CTextPanelsTest, TheClockReadsBackFromTheScreen)
{
    LW_REQUIRE_OCR();
    clock.reset(new CWidgetClock(&display, &folders, nullptr));
    clock->resize(400, 150);
    clock->show();
    Hand(LocalMs(9, 41, 10, 0), 1);
    clock->UpdateClock();
    // Until a fit has been made the label has the form's own font size, and the checks of size and
    // picture would look at that.
    ASSERT_TRUE(WaitFor([&]() { return clock->fitsMade() > 0; }));
    EXPECT_GT(PixelSize(clock->clockLabel()), 60);
    EXPECT_EQ("09:41", ocr::ReadLine(clock->grab().toImage()));
}

TEST_F(CTextPanelsTest, TheTitleWaitsForARunThatIsNotStoppedAndKeepsItsLastTitle)
{
    title.reset(new CWidgetTitle(&display, &folders, nullptr));
    EXPECT_EQ("CWidgetTitle", title->objectName().toStdString());
    EXPECT_EQ(QSize(626, 70), title->size());
    QLabel* label = title->titleLabel();
    EXPECT_EQ(75, label->font().weight());
    EXPECT_TRUE(label->font().italic());
    EXPECT_EQ(Qt::AlignCenter, label->alignment());
    const std::string waiting = "Waiting data from server ...";
    EXPECT_EQ(waiting, label->text().toStdString());

    // State 1 counts as stopped, so its name and group are ignored and the waiting text stays.
    Hand(LocalMs(10, 0, 0, 0), 1, "Practice", "Heat A");
    title->updateView();
    EXPECT_EQ(waiting, label->text().toStdString());
    Hand(LocalMs(10, 1, 0, 0), 2, "Final", "Heat A");
    title->updateView();
    EXPECT_EQ("Final / Heat A", label->text().toStdString());
    // A group that is a number is shown with a "#", so "3" becomes "#3", while "Heat A" was taken
    // as it stands.
    Hand(LocalMs(10, 2, 0, 0), 4, "Final", "3");
    // The panel's own timer brings it.
    ASSERT_TRUE(WaitFor([&]() { return label->text() == QStringLiteral("Final / #3"); }, 5000));
    // Stopped again, this time with a title on show: the new name is ignored, and the last title
    // stays instead of the waiting text returning.
    Hand(LocalMs(10, 9, 0, 0), 1, "Next run", "B");
    title->updateView();
    EXPECT_EQ("Final / #3", label->text().toStdString());
}

TEST_F(CTextPanelsTest, ANewTitleKeepsTheFontOfTheLastResize)
{
    title.reset(new CWidgetTitle(&display, &folders, nullptr));
    title->resize(626, 70);
    title->show();
    Hand(LocalMs(10, 1, 0, 0), 4, "Final", "A");
    title->updateView();
    title->resize(500, 90);
    // The layout passes the new height on only while events are handled, and the further 50 ms
    // give the fit time to follow it. Reading the size earlier could catch the old font.
    ASSERT_TRUE(WaitFor([&]() { return title->titleLabel()->height() > 80; }));
    QTest::qWait(50);
    const int fitted = PixelSize(title->titleLabel());
    EXPECT_GT(fitted, 40);
    // At a width of 500 pixels a fit would have to make this long name much smaller. The unchanged
    // size therefore shows that a new text alone makes no fit.
    Hand(LocalMs(10, 2, 0, 0), 4, "A much longer run name than the first one", "A");
    title->updateView();
    EXPECT_EQ(fitted, PixelSize(title->titleLabel()));
}

TEST_F(CTextPanelsTest, TheRemainingFormIsAFramelessBlackViewOverAHiddenLabel)
{
    remaining.reset(
        new CWidgetRemaining(&display, &folders, &remainingText, &counterText, &textLock, nullptr));
    EXPECT_EQ("CWidgetRemaining", remaining->objectName().toStdString());
    EXPECT_EQ(QSize(230, 157), remaining->size());
    QGraphicsView* view = remaining->view();
    EXPECT_EQ("background-color: rgb(0, 0, 0);", view->styleSheet().toStdString());
    EXPECT_EQ(QFrame::NoFrame, view->frameShape());
    EXPECT_EQ(0, view->lineWidth());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, view->horizontalScrollBarPolicy());
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, view->verticalScrollBarPolicy());
    EXPECT_EQ(QAbstractScrollArea::AdjustToContents, view->sizeAdjustPolicy());
    EXPECT_EQ(QGraphicsScene::NoIndex, remaining->drawing()->itemIndexMethod());
    // isHidden is true only for a widget hidden on its own account. Asking for visibility would
    // prove nothing, since the whole panel has not been shown yet.
    EXPECT_TRUE(remaining->fitLabel()->isHidden());
    EXPECT_EQ(75, remaining->fitLabel()->font().weight());
    // The dash stands for "nothing drawn yet"; it is there before the first update and stays when
    // a picture could not be made.
    EXPECT_EQ("-", remaining->textShown().toStdString());
}

TEST_F(CTextPanelsTest, BetweenRunsTheRemainingPanelShowsTheRaceClock)
{
    Remaining();
    // Set although it must not appear: if the panel took the counter between runs, "05:12" would
    // show instead of the clock.
    SetCounter("05:12");
    Hand(LocalMs(12, 30, 5, 0), 1);
    remaining->updateView();
    EXPECT_EQ("12:30", remaining->textShown().toStdString());
    ASSERT_NE(nullptr, Picture());
    if (!ocr::HaveReader())
        return;
    EXPECT_EQ("12:30", ocr::ReadLine(remaining->view()->grab().toImage()));
}

TEST_F(CTextPanelsTest, OneCharacterKeepsItsShapeLongerTextsAreStretched)
{
    Remaining();
    // State 4 is a run, so the panel shows the counter and not the clock.
    Hand(LocalMs(12, 0, 0, 0), 4);
    SetCounter("1");
    remaining->updateView();
    ASSERT_EQ("1", remaining->textShown().toStdString());
    ASSERT_NE(nullptr, Picture());
    const QTransform one = remaining->view()->transform();
    // m11 and m22 are the horizontal and vertical scales; equal values keep the shape of the
    // digit.
    EXPECT_NEAR(one.m11(), one.m22(), 1e-9);
    // The picture was drawn white on black at the view's height, in bold.
    const QImage picture = Picture()->pixmap().toImage();
    EXPECT_GT(picture.height(), remaining->view()->height() / 2);
    // Each comparison adds 0 or 1. At least a fifth of the area has to be nearly white, which asks
    // for a thick stroke that fills the picture.
    int white = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            white += qGray(picture.pixel(x, y)) > 200;
    EXPECT_GT(white, picture.width() * picture.height() / 5);

    SetCounter("12:30");
    remaining->updateView();
    ASSERT_EQ("12:30", remaining->textShown().toStdString());
    const QTransform longer = remaining->view()->transform();
    EXPECT_GT(std::abs(longer.m11() - longer.m22()), 0.05) << longer.m11() << " " << longer.m22();
    // Stretched over the whole view.
    const QRectF shown = remaining->view()->mapFromScene(remaining->drawing()->sceneRect()).boundingRect();
    // mapFromScene rounds to whole pixels, so the filled view may differ by a few of them.
    EXPECT_NEAR(remaining->view()->viewport()->width(), shown.width(), 3.0);
    EXPECT_NEAR(remaining->view()->viewport()->height(), shown.height(), 3.0);
    if (ocr::HaveReader())
        EXPECT_EQ("12:30", ocr::ReadLine(remaining->view()->grab().toImage()));
}

TEST_F(CTextPanelsTest, ThePictureIsWhiteOnBlackInEveryTheme)
{
    for (int theme : {0, 1, 2})
    {
        SCOPED_TRACE(theme);
        // Stored before the panel is built, so that a theme read at construction would take effect
        // as well as one read while drawing.
        setSetting(QStringLiteral("stylesheet"), theme);
        Remaining();
        Hand(LocalMs(12, 0, 0, 0), 4);
        SetCounter("12:30");
        remaining->updateView();
        ASSERT_NE(nullptr, Picture());
        const QImage picture = Picture()->pixmap().toImage();
        // Pixels with a gray from 25 to 230 are mostly the smoothed edges and count for neither
        // side. A tenth of the area for each rules out a picture of a single colour.
        int white = 0, black = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
            {
                const int gray = qGray(picture.pixel(x, y));
                white += gray > 230;
                black += gray < 25;
            }
        EXPECT_GT(white, picture.width() * picture.height() / 10);
        EXPECT_GT(black, picture.width() * picture.height() / 10);
    }
}

TEST_F(CTextPanelsTest, AnEmptyTextDuringARunLeavesTheViewBlack)
{
    Remaining();
    Hand(LocalMs(12, 0, 0, 0), 4);
    // A picture is drawn first, so the empty scene below shows that it was taken away and not
    // merely that none was ever made.
    SetCounter("3");
    remaining->updateView();
    ASSERT_NE(nullptr, Picture());
    SetCounter("");
    remaining->updateView();
    // The empty text counts as shown. It is not the dash, which would mean that nothing had been
    // drawn.
    EXPECT_EQ("", remaining->textShown().toStdString());
    EXPECT_TRUE(remaining->drawing()->items().isEmpty());
}

TEST_F(CTextPanelsTest, WhileTheClientIsClosedTheRunShowsFourDashes)
{
    CMonitor& w = Window();
    ASSERT_TRUE(w.findChild<QRadioButton*>(QStringLiteral("closeClient"))->isChecked());
    // This panel works on the window's own state, texts and lock, not on the fixture's, so the
    // dashes have to come from the window. TearDown deletes it before the base class takes the
    // window away.
    remaining.reset(new CWidgetRemaining(&w.raceState, &w.folders, &w.remainingText, &w.counterText,
                                         &w.statusLock, nullptr));
    remaining->resize(230, 157);
    remaining->show();
    {
        // The same path as Hand, which merges only into the fixture's state. The block ends before
        // the wait, so the window's lock is free again while the event loop runs.
        CManualRaceClock senderClock(LocalMs(12, 0, 0, 0));
        CRaceState sender;
        sender.SetClock(&senderClock);
        sender.runState = CRaceState::Running;
        CStream stream;
        ASSERT_TRUE(sender.Write(stream, 0, true));
        CRaceState received;
        ASSERT_TRUE(received.Read(stream));
        CEnterScope hold(w.raceState, "test");
        w.raceState.UpdateDeltaState(received);
    }
    // Nothing here calls updateView or sets a text: the timers of the window and the panel bring
    // the dashes.
    ASSERT_TRUE(WaitFor([&]() { return remaining->textShown() == QStringLiteral("----"); }))
        << remaining->textShown().toStdString();
    ASSERT_NE(nullptr, Picture());
}

TEST_F(CTextPanelsTest, AResizeAloneNeitherRebuildsNorRefitsThePicture)
{
    Remaining();
    Hand(LocalMs(12, 0, 0, 0), 4);
    SetCounter("12:30");
    remaining->updateView();
    ASSERT_NE(nullptr, Picture());
    // The key of a QPixmap changes when it is replaced or drawn on, so an equal key later proves
    // that the very same picture is still in use.
    const qint64 drawn = Picture()->pixmap().cacheKey();
    const QTransform fitted = remaining->view()->transform();
    remaining->resize(460, 100);
    ASSERT_TRUE(WaitFor([&]() { return remaining->view()->width() > 400; }));
    // The text is the one already shown, so the update leaves both picture and scale alone even
    // though the view has become wider and lower.
    remaining->updateView();
    ASSERT_NE(nullptr, Picture());
    EXPECT_EQ(drawn, Picture()->pixmap().cacheKey());
    EXPECT_EQ(fitted, remaining->view()->transform());
    // The next text is drawn at the new height.
    SetCounter("12:29");
    remaining->updateView();
    ASSERT_NE(nullptr, Picture());
    EXPECT_NE(drawn, Picture()->pixmap().cacheKey());
    EXPECT_NE(fitted, remaining->view()->transform());
    // The page switch of the automated panel draws the same text again.
    const qint64 second = Picture()->pixmap().cacheKey();
    // An update skips a text it has already drawn. Once that text is forgotten, "12:29" is drawn a
    // second time and the picture gets a new key.
    remaining->forgetShownText();
    remaining->updateView();
    EXPECT_NE(second, Picture()->pixmap().cacheKey());
}

// Has the signature setPictureMaker expects and ignores its arguments, so that each drawing fails.
QPixmap NoPicture(const QString&, int, bool, bool)
{
    return QPixmap();
}

TEST_F(CTextPanelsTest, ANullPictureIsLoggedAndDrawnAtTheNextUpdate)
{
    CLogCapture log;
    Remaining();
    Hand(LocalMs(12, 0, 0, 0), 4);
    SetCounter("12:30");
    // Set only after the panel is ready. No event is handled from here to the reset below, so the
    // panel's timer cannot add a second message to the count.
    CWidgetRemaining::setPictureMaker(&NoPicture);
    remaining->updateView();
    EXPECT_EQ(1, CLogCapture::Count("Remaining image was null; retry..."));
    // The failed text is not recorded as shown, which is what makes the retry work: had "12:30"
    // been stored, the next update would take it for drawn and leave the scene empty.
    EXPECT_EQ("-", remaining->textShown().toStdString());
    EXPECT_TRUE(remaining->drawing()->items().isEmpty());
    CWidgetRemaining::setPictureMaker(nullptr);
    remaining->updateView();
    EXPECT_EQ("12:30", remaining->textShown().toStdString());
    EXPECT_NE(nullptr, Picture());
    // Still one: the successful update logs nothing.
    EXPECT_EQ(1, CLogCapture::Count("Remaining image was null; retry..."));
}

TEST_F(CTextPanelsTest, TheCarsFontChangesOnlyWithTheNumberOfDigits)
{
    Cars();
    EXPECT_EQ("CWidgetCarsOnTrack", cars->objectName().toStdString());
    EXPECT_EQ("label", cars->numberLabel()->objectName().toStdString());
    EXPECT_EQ(75, cars->numberLabel()->font().weight());
    EXPECT_EQ(Qt::AlignCenter, cars->numberLabel()->alignment());
    SetCars("9");
    cars->updateDisplay();
    EXPECT_EQ("9", cars->numberLabel()->text().toStdString());
    const int one = PixelSize(cars->numberLabel());
    // Fits are compared with a count taken here, because showing the panel has already made some.
    int fits = cars->fitsMade();

    SetCars("10");
    cars->updateDisplay();
    // From "9" to "10" the number gains a digit, which calls for one new fit and, in the same
    // width, a smaller font.
    EXPECT_EQ(fits + 1, cars->fitsMade());
    const int two = PixelSize(cars->numberLabel());
    EXPECT_LT(two, one);
    fits = cars->fitsMade();
    // "11" and "18" differ in width in most fonts, but both have two digits, so neither the way
    // there nor the way back may change the font.
    for (const char* value : {"11", "18", "11"})
    {
        SetCars(value);
        cars->updateDisplay();
        EXPECT_EQ(value, cars->numberLabel()->text().toStdString());
        EXPECT_EQ(fits, cars->fitsMade()) << value;
        EXPECT_EQ(two, PixelSize(cars->numberLabel())) << value;
    }
    if (ocr::HaveReader())
        EXPECT_EQ("11", ocr::ReadLine(cars->grab().toImage()));
}

TEST_F(CTextPanelsTest, AnEmptyCarsTextIsFittedAsX)
{
    Cars();
    // Starts from two digits, so that the empty text is a change of length and leads to a new fit.
    SetCars("12");
    cars->updateDisplay();
    SetCars("");
    cars->updateDisplay();
    EXPECT_EQ("", cars->numberLabel()->text().toStdString());
    // The expected size is worked out rather than written down, as it depends on the installed
    // fonts: a label of the same font and geometry is fitted to an "X".
    QLabel reference;
    reference.setFont(cars->numberLabel()->font());
    reference.setGeometry(cars->numberLabel()->geometry());
    reference.setText(QStringLiteral("X"));
    CAutoFit(0.98, 0.98).fitFont(&reference, true);
    EXPECT_EQ(PixelSize(&reference), PixelSize(cars->numberLabel()));
}

TEST_F(CTextPanelsTest, TheDisplayWindowShowsTheFourPanelsReadBackFromTheScreen)
{
    LW_REQUIRE_OCR();
    // Stored before the dialog is built, since the four panels are looked up in it right
    // afterwards.
    setSetting(QStringLiteral("panel1"), 1);
    setSetting(QStringLiteral("panel2"), 4);
    setSetting(QStringLiteral("panel3"), 6);
    setSetting(QStringLiteral("panel5"), 2);
    CMonitorClient* client = nullptr;
    CMonitorClientHandle handle{client};
    bool fullStateWanted = false;
    dialog.reset(new CMonitorDialog(
        &display, &folders, &handle, &remainingText, &counterText, &fullStateWanted, false, false,
        &carsOnTrackText, CUrl(CString("ws://127.0.0.1:8080/web/websocket.script")), &textLock, nullptr));
    // Building the dialog is enough to ask for a full state; no event has been handled yet.
    EXPECT_TRUE(fullStateWanted);
    dialog->resize(900, 600);
    dialog->show();
    Hand(LocalMs(14, 32, 7, 0), 4, "Final", "Heat A");
    SetCounter("05:12");
    SetCars("8");
    CWidgetClock* shownClock = dialog->findChild<CWidgetClock*>();
    CWidgetRemaining* shownRemaining = dialog->findChild<CWidgetRemaining*>();
    CWidgetCarsOnTrack* shownCars = dialog->findChild<CWidgetCarsOnTrack*>();
    CWidgetTitle* shownTitle = dialog->findChild<CWidgetTitle*>();
    // Stops the test if one of the panels is missing, because the wait below dereferences all
    // four.
    ASSERT_TRUE(shownClock && shownRemaining && shownCars && shownTitle);
    // The wrapped panels show once the wrapper has looked at the (never connected) client,
    // which with "displayClientStatus" off is at once.
    ASSERT_TRUE(WaitFor(
        [&]()
        {
            return shownClock->clockLabel()->text() == QStringLiteral("14:32") &&
                   shownRemaining->textShown() == QStringLiteral("05:12") &&
                   shownCars->numberLabel()->text() == "8" &&
                   shownTitle->titleLabel()->text() == QStringLiteral("Final / Heat A") &&
                   shownClock->fitsMade() > 0;
        }))
        << shownClock->clockLabel()->text().toStdString() << " " << shownRemaining->textShown().toStdString();
    // A resize of the title fits its font.
    dialog->resize(901, 600);
    // Time for the title to take up the resize; a new title alone would have kept the font it had,
    // as ANewTitleKeepsTheFontOfTheLastResize shows.
    QTest::qWait(300);
    const QImage screen = dialog->grab().toImage();
    // The screen is saved only if the variable names a folder; otherwise getenv gives null and
    // nothing is written.
    if (const char* folder = std::getenv("LW_TEXT_PANELS_SHOT"))
        screen.save(QString::fromLocal8Bit(folder) + QStringLiteral("/text-panels.png"));
    // Each panel is grabbed by itself, so the reader gets one line of text at a time and not the
    // whole window.
    EXPECT_EQ("14:32", ocr::ReadLine(shownClock->grab().toImage()));
    // The reader wants lines some tens of pixels high, not the panel's few hundred.
    EXPECT_EQ("05:12",
              ocr::ReadLine(shownRemaining->grab().toImage().scaledToHeight(120, Qt::SmoothTransformation)));
    EXPECT_EQ("8", ocr::ReadLine(shownCars->grab().toImage().scaledToHeight(120, Qt::SmoothTransformation)));
    // The second argument holds the characters that occur in the expected title, each of them
    // once, with the slash and the blank.
    EXPECT_EQ("Final / Heat A", ocr::ReadLine(shownTitle->grab().toImage(), "FinalHeAt/ "));
}

} // namespace
