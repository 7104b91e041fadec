// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CProcessingEvents.h"
#include "tests/base/LogCapture.h"
#include "tests/timing/ProgressWatchKit.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Tests two progress windows and the two helpers that decide when to open one, by reading the Qt
// widgets inside them. The windows are built directly and their labels and bars are compared after
// each call, while the helpers are fed counts and must open a window only above a threshold. Two
// local functions serve several tests: one tells whether a call processed events, the other picks
// the step lines out of the captured log. The fixture fetches the application before each test,
// since Qt widgets cannot be built without one.
class ProgressDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }
};

// True when an event posted before the call had run by its end.
template <class F> bool ProcessesPendingEvents(F call)
{
    bool ran = false;
    // Queued, so the lambda waits for event processing; a direct call would set the flag at once
    // and make every answer true.
    QMetaObject::invokeMethod(
        qApp, [&ran]() { ran = true; }, Qt::QueuedConnection);
    call();
    // Read before the clean-up below, which runs the lambda in any case.
    const bool before = ran;
    // The lambda refers to the local flag, so it must run before this function returns.
    QCoreApplication::processEvents(); // never leave the posted call behind
    return before;
}

// The "[step/maximum] text" lines logged so far.
std::vector<std::string> StepLines()
{
    std::vector<std::string> lines;
    // The empty check comes first, so text[0] is read only where a character exists.
    for (const std::string& text : CLogCapture::Texts())
        if (!text.empty() && text[0] == '[')
            lines.push_back(text);
    return lines;
}

} // namespace

TEST_F(ProgressDialogsTest, ProcessingEventsForm)
{
    CFixedTranslator translator;
    translator.Add("CProcessingEvents", "Processing decoder events ...", QStringLiteral("Käsitellään ..."));
    // Installed only around the constructor: the label must fetch its text there and keep it once
    // the translator is gone.
    QCoreApplication::installTranslator(&translator);
    CProcessingEvents window;
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("CProcessingEvents", window.objectName().toStdString());
    EXPECT_EQ(QSize(731, 78), window.size());
    // No translation was added for the title, so the source text shows.
    EXPECT_EQ("Please wait ...", window.windowTitle().toStdString());
    ASSERT_NE(nullptr, window.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout")));
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ("Käsitellään ...", label->text().toStdString());
    EXPECT_EQ(Qt::AlignCenter, label->alignment());
    QProgressBar* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    ASSERT_EQ(window.progressBar(), bar);
    EXPECT_EQ(24, bar->value());
    EXPECT_EQ("%v / %m", bar->format().toStdString());
    // The bar starts at 24, so 7 of 40 can only come from this call, which must also process
    // events to let the window repaint during long work.
    EXPECT_TRUE(ProcessesPendingEvents([&]() { window.setProgress(7, 40); }));
    EXPECT_EQ(40, bar->maximum());
    EXPECT_EQ(7, bar->value());
    EXPECT_EQ("7 / 40", bar->text().toStdString());
    // The maximum goes first, so a value above the old maximum holds.
    window.setProgress(300, 500);
    // QProgressBar ignores a value outside its range: with the maximum still 40, 300 would be
    // dropped and the bar would stay at 7.
    EXPECT_EQ(300, bar->value());
}

TEST_F(ProgressDialogsTest, BacklogOpensTheWindowAboveTwentyWaiting)
{
    QWidget pump;
    CEventBacklogProgress progress(&pump);
    // Twenty waiting events are the most that open no window, and counting down to 0 must not open
    // one either.
    for (int waiting = 20; waiting >= 0; --waiting)
        progress.EventTaken(waiting);
    EXPECT_EQ(nullptr, progress.window());
    // Ending a pass that never opened a window must be harmless.
    progress.PassEnded();

    progress.EventTaken(21);
    CProcessingEvents* window = progress.window();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(&pump, window->parentWidget());
    EXPECT_TRUE(window->isVisible());
    // A plain window with a title bar only (Qt adds its system menu to a title hint).
    EXPECT_EQ(Qt::Window, window->windowType());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    // The first count above twenty becomes the maximum, and the value is maximum minus waiting: 21
    // - 21 = 0, then 21 - 15 = 6.
    EXPECT_EQ(21, window->progressBar()->maximum());
    EXPECT_EQ(0, window->progressBar()->value());
    progress.EventTaken(15);
    EXPECT_EQ(6, window->progressBar()->value());
    progress.PassEnded();
    EXPECT_EQ(nullptr, progress.window());
    // The window is gone from its parent too, not just hidden, so the local pointer must not be
    // used after PassEnded.
    EXPECT_EQ(nullptr, pump.findChild<CProcessingEvents*>());
}

TEST_F(ProgressDialogsTest, GrowingBacklogRaisesTheMaximum)
{
    // The maximum is the highest count of the pass so far and the value is maximum minus waiting.
    // A rise from 24 to 40 lifts the maximum to 40 and sends the bar back to 0; at 10 waiting it
    // stands at 40 - 10 = 30.
    struct Step
    {
        int waiting;
        int maximum;
        int value;
    } steps[] = {{25, 25, 0}, {24, 25, 1}, {40, 40, 0}, {39, 40, 1}, {10, 40, 30}, {45, 45, 0}, {0, 45, 45}};
    QWidget pump;
    CEventBacklogProgress progress(&pump);
    for (const Step& step : steps)
    {
        progress.EventTaken(step.waiting);
        // The threshold matters only for opening: at 10 and even at 0 waiting the window stays
        // until PassEnded.
        ASSERT_NE(nullptr, progress.window());
        EXPECT_EQ(step.maximum, progress.window()->progressBar()->maximum()) << step.waiting;
        EXPECT_EQ(step.value, progress.window()->progressBar()->value()) << step.waiting;
    }
    progress.PassEnded();
    // The next pass starts afresh.
    progress.EventTaken(20);
    // Twenty opens nothing again, so the window of the last pass has no effect on this one.
    EXPECT_EQ(nullptr, progress.window());
}

TEST_F(ProgressDialogsTest, PleaseWaitForm)
{
    CFixedTranslator translator;
    translator.Add("CPleaseWait", "Loading ...", QStringLiteral("Ladataan ..."));
    QCoreApplication::installTranslator(&translator);
    CPleaseWait window(nullptr, 37);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("CPleaseWait", window.objectName().toStdString());
    EXPECT_EQ(QSize(932, 256), window.size());
    EXPECT_EQ("Please wait ...", window.windowTitle().toStdString());
    EXPECT_TRUE(window.isModal());
    // With the window type masked out, the frameless hint must be the only flag left.
    EXPECT_EQ(Qt::FramelessWindowHint, window.windowFlags() & ~Qt::WindowType_Mask);
    QLabel* picture = window.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(picture->hasScaledContents());
    EXPECT_EQ(window.infoLabel(), window.findChild<QLabel*>(QStringLiteral("infotext")));
    EXPECT_EQ("Ladataan ...", window.infoLabel()->text().toStdString());
    EXPECT_EQ(Qt::AlignCenter, window.infoLabel()->alignment());
    QProgressBar* bar = window.progressBar();
    ASSERT_EQ(bar, window.findChild<QProgressBar*>(QStringLiteral("progressBar")));
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(37, bar->maximum());
    EXPECT_EQ(0, window.stepCount());
    window.setMaximum(100);
    EXPECT_EQ(100, bar->maximum());
}

TEST_F(ProgressDialogsTest, StepsAdvanceTheBarAndLogTheirCount)
{
    CLogCapture log;
    CPleaseWait window(nullptr, 37);
    QProgressBar* bar = window.progressBar();
    // The first step shows 0, not 1: the bar takes the count of steps finished before this one,
    // then the count goes up.
    EXPECT_TRUE(
        ProcessesPendingEvents([&]() { window.setInfoText(QStringLiteral("Setup styles..."), true); }));
    EXPECT_EQ(0, bar->value());
    EXPECT_EQ(1, window.stepCount());
    EXPECT_EQ("Setup styles...", window.infoLabel()->text().toStdString());
    window.setInfoText(QStringLiteral("Setup competitors..."), true);
    EXPECT_EQ(1, bar->value());
    EXPECT_EQ(2, window.stepCount());
    // Without a step only the text changes.
    window.setInfoText(QStringLiteral("Load settings..."), false);
    EXPECT_EQ(1, bar->value());
    EXPECT_EQ(2, window.stepCount());
    EXPECT_EQ("Load settings...", window.infoLabel()->text().toStdString());
    // Each line carries the count from before its own step, so the third reads 2 although the bar
    // still stands at 1.
    EXPECT_EQ((std::vector<std::string>{"[0/37] Setup styles...", "[1/37] Setup competitors...",
                                        "[2/37] Load settings..."}),
              StepLines());
}

TEST_F(ProgressDialogsTest, ImportProgressSetsValueAndMaximum)
{
    CLogCapture log;
    CPleaseWait window(nullptr, 100);
    window.setInfoText(QStringLiteral("Loading data from server..."), true);
    window.setMaximum(250);
    // setValue replaces the step count as well as the bar value: the count was 1 after the first
    // text and becomes 40, not 41, as the next log line shows.
    EXPECT_TRUE(ProcessesPendingEvents([&]() { window.setValue(40); }));
    window.setInfoText(QStringLiteral("40 competitors, 100% done"), false);
    EXPECT_EQ(40, window.progressBar()->value());
    EXPECT_EQ(40, window.stepCount());
    EXPECT_EQ((std::vector<std::string>{"[0/100] Loading data from server...",
                                        "[40/250] 40 competitors, 100% done"}),
              StepLines());
}

// No CLogCapture exists here, so label and count must change without anyone taking the log line.
TEST_F(ProgressDialogsTest, WithoutALoggerTheTextIsStillShown)
{
    CPleaseWait window(nullptr, 5);
    window.setInfoText(QStringLiteral("Setup styles..."), true);
    EXPECT_EQ("Setup styles...", window.infoLabel()->text().toStdString());
    EXPECT_EQ(1, window.stepCount());
}

TEST_F(ProgressDialogsTest, WorkProgressOpensAboveItsThresholdAndFollowsTheStepsDone)
{
    // The threshold is exclusive: 20 of 20 opens nothing, 21 does. Zero work with a zero threshold
    // stays closed as well.
    struct
    {
        unsigned total;
        unsigned openAbove;
        bool opens;
    } cases[] = {{20, 20, false}, {21, 20, true}, {1000, 20, true}, {0, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.total);
        // Declared outside the inner block, so it is still watching while the progress object is
        // destroyed.
        CProgressWatch watch;
        {
            CWorkProgress progress(QStringLiteral("Working ..."), c.total, c.openAbove);
            EXPECT_EQ(c.opens, progress.window() != nullptr);
            for (unsigned done = 1; done <= c.total; ++done)
                progress.Done(done);
        }
        EXPECT_TRUE(watch.Stop());
        if (!c.opens)
        {
            EXPECT_TRUE(watch.seen.empty());
            continue;
        }
        ASSERT_FALSE(watch.seen.empty());
        // The bar counts up to the whole work, moved at every hundredth, never back.
        int last = -1;
        for (const CProgressWatch::SSeen& seen : watch.seen)
        {
            EXPECT_EQ("Working ...", seen.text.toStdString());
            // The maximum is the full amount of work from the first sighting on.
            EXPECT_EQ(int(c.total), seen.maximum);
            EXPECT_GE(seen.value, last);
            last = seen.value;
        }
        EXPECT_EQ(int(c.total), last);
        // The limit is 204 sightings whatever the total, far fewer than the 1000 calls to Done in
        // the largest case.
        EXPECT_LE(watch.seen.size(), 2u * 102u);
    }
}
