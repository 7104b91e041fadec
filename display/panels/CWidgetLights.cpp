/*
 * Turns the race state's light code into six lamp pictures every 100 ms and runs the start
 * sequence when the code is Autostart. Three timers share the lamps: updateView draws the steady
 * state, blinkingLight lays dark phases over it, and autoStartTrigger lights the countdown, which
 * launch ends. drawnTop and drawnBottom hold what was last drawn, so that redraw can skip
 * unchanged updates; clearing them forces the next drawing. autoStartCount is 0 outside a
 * sequence, runs from 5 down to 1, and stays at 1 until the lights leave Autostart.
 */
#include "display/panels/CWidgetLights.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "ui_CWidgetLights.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <QVariant>

#include <stdlib.h>

#include <memory>

namespace
{
const char* const kRed = ":/lights/light_red.png";
const char* const kOrange = ":/lights/light_orange.png";
const char* const kYellow = ":/lights/light_yellow.png";
const char* const kGreen = ":/lights/light_green.png";
const char* const kOff = ":/lights/light_off.png";

// Updates that show green after a launch: 5 s at 100 ms.
const int kGreenUpdates = 50;
const int kSequenceStepMs = 1500;

std::function<int()>& launchDraw()
{
    static std::function<int()> draw;
    return draw;
}

// The comparison is exact and case-sensitive: "true" or "1" counts as not set.
bool settingIsTrue(const char* key)
{
    return getSetting(QString::fromLatin1(key)).toString() == QLatin1String("TRUE");
}
} // namespace

CWidgetLights::CWidgetLights(CRaceState* raceState, CAppFolders* folders, CString* remainingText, bool wideWindow,
                             QWidget* parent, CCriticalSection* textLock)
    : CBaseWidget(folders, parent), blinkTop(false), blinkBottom(false), drawnBlinkTop(true), drawnBlinkBottom(true),
      blinkDark(false), showsText(wideWindow), launched(false), autoStartCount(0), greenCount(0),
      raceState(raceState), text(remainingText), textLock(textLock), ui(new Ui_CWidgetLights)
{
    ui->setupUi(this);
    applyColorTheme(folders, this);
    autoFit();
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetLights::updateView);
    updateTimer.start(100);
    connect(&blinkTimer, &QTimer::timeout, this, &CWidgetLights::blinkingLight);
    blinkTimer.start(500);
    connect(&autoStartTimer, &QTimer::timeout, this, &CWidgetLights::autoStartTrigger);
}

CWidgetLights::~CWidgetLights()
{
    delete ui;
}

void CWidgetLights::setLaunchDraw(const std::function<int()>& draw)
{
    launchDraw() = draw;
}

QPixmap CWidgetLights::scaledLight(const QString& path, const QRect& lamp)
{
    const QImage image(path);
    if (image.isNull())
        return QPixmap();
    // Each axis is decided on its own, so the proportions may change: a picture of 120 by 60 for a
    // lamp of 100 by 100 becomes 80 by 60.
    const int width = image.width() >= lamp.width() ? int(lamp.width() * 0.8) : image.width();
    const int height = image.height() >= lamp.height() ? int(lamp.height() * 0.8) : image.height();
    return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QRect CWidgetLights::lamp() const
{
    // The first lamp stands for all six, so one scaled picture serves a whole row.
    return ui->row1_1->geometry();
}

void CWidgetLights::showText(TextLine line)
{
    if (line == Emptied || !showsText)
    {
        ui->remaining->setText(QString());
        return;
    }
    CString copy;
    if (textLock)
    {
        CEnterScope hold(*textLock, "CWidgetLights::updateView");
        copy = *text;
    }
    else
        copy = *text;
    ui->remaining->setText(toQString(copy));
    CAutoFit(0.98, 0.98).fitFont(ui->remaining, false);
}

void CWidgetLights::updateView()
{
    // Cleared before the early returns below, so blinking stops as soon as a countdown begins.
    blinkTop = false;
    blinkBottom = false;
    int lights = CEvent::LightsOff;
    unsigned runState = 0;
    {
        CEnterScope hold(*raceState, "CWidgetLights::updateView");
        lights = raceState->lights;
        runState = raceState->runState;
    }

    if (lights == CEvent::LightsAutostart)
    {
        ui->remaining->setText(QString());
        if (autoStartCount == 0)
        {
            // The lamps keep their last pictures until the timer first fires, 1.5 s from now.
            autoStartCount = 5;
            autoStartTimer.start(kSequenceStepMs);
            launched = false;
            return;
        }
        // At 1 the four lamps are red and the launch is due; launched then blocks a second start
        // while Autostart stays set.
        if (autoStartCount > 1 || launched)
            return;
        launch();
        return;
    }

    // Leaving Autostart ends the countdown, and the count reset below lets the next Autostart
    // begin from the first lamp.
    autoStartTimer.stop();
    QString top = QString::fromLatin1(kOff);
    QString bottom = top;
    TextLine line = Emptied;
    switch (lights)
    {
    case CEvent::LightsRedBlinking:
        blinkTop = true;
        blinkBottom = true;
        [[fallthrough]]; // lit as red
    case CEvent::LightsRed:
        top = QString::fromLatin1(kRed);
        bottom = QString::fromLatin1(runState == CRaceState::Stopped ? kRed : kOff);
        break;
    case CEvent::LightsRedWithYellow:
        top = QString::fromLatin1(kRed);
        bottom = QString::fromLatin1(kOrange);
        blinkBottom = true;
        line = Shown;
        break;
    case CEvent::LightsGreenBlinking:
    case CEvent::LightsYellowBlinking:
    case CEvent::LightsOrangeBlinking:
        blinkTop = true;
        blinkBottom = true;
        [[fallthrough]]; // the colour as its steady form
    case CEvent::LightsGreen:
    case CEvent::LightsYellow:
    case CEvent::LightsOrange:
    {
        const char* colour = lights == CEvent::LightsGreen || lights == CEvent::LightsGreenBlinking ? kGreen
                             : lights == CEvent::LightsYellow || lights == CEvent::LightsYellowBlinking
                                 ? kYellow
                                 : kOrange;
        top = QString::fromLatin1(colour);
        bottom = top;
        line = Shown;
        break;
    }
    case CEvent::LightsBlack:
        break;
    default:
        // Off and every code outside the lights: green for a while after a launch.
        if (greenCount > 0)
        {
            // Only updates that reach this branch use up the green time, so other lights in
            // between postpone its end.
            --greenCount;
            top = QString::fromLatin1(kGreen);
            bottom = top;
        }
        break;
    }
    autoStartCount = 0;
    showText(line);
    redraw(top, bottom);
}

void CWidgetLights::launch()
{
    // First, so that the updates that run during the wait below do nothing.
    launched = true;
    if (!settingIsTrue("autoManualLaunch"))
    {
        LogGlobalLine(CString("Autostart after-sleep"));
        // With r from 0 to 9 the loop makes 5 to 14 pauses, about 0.5 to 1.4 s plus the time the
        // events take.
        const int r = launchDraw() ? launchDraw()() : rand() % 10;
        for (int i = 0; i < r + 5; ++i)
        {
            // The wait blocks the GUI thread, so pending events are handled between the pauses to
            // keep the timers and the window going.
            QCoreApplication::processEvents();
            QThread::msleep(100);
        }
        LogGlobalLine(CString("Transmit start-event"));
        // A full ring drops the start; the lamps still follow the lights.
        g_guiCommands.Push(CGuiCommand(CGuiCommand::Start));
    }
    blinkTop = false;
    blinkBottom = false;
    drawnTop.clear();
    drawnBottom.clear();
    if (settingIsTrue("startWithGreenLights"))
        greenCount = kGreenUpdates;
    showText(Emptied);
    redraw(QString(), QString());
}

void CWidgetLights::redraw(const QString& top, const QString& bottom)
{
    if (top == drawnTop && bottom == drawnBottom && blinkTop == drawnBlinkTop && blinkBottom == drawnBlinkBottom)
        return;
    const QRect size = lamp();
    const QPixmap topImage = scaledLight(top, size);
    const QPixmap bottomImage = scaledLight(bottom, size);
    for (QLabel* label : {ui->row1_1, ui->row1_2, ui->row1_3, ui->row1_4})
        label->setPixmap(topImage);
    ui->row2_1->setPixmap(bottomImage);
    ui->row2_2->setPixmap(bottomImage);
    // This goes on to autoFit, which clears drawnTop and drawnBottom; they must be set after it,
    // or each update would draw again.
    resizeEvent(nullptr);
    drawnTop = top;
    drawnBottom = bottom;
    drawnBlinkTop = blinkTop;
    drawnBlinkBottom = blinkBottom;
}

void CWidgetLights::blinkingLight()
{
    if (!blinkTop && !blinkBottom)
    {
        // Idle ticks leave the phase dark, so the first tick of a new blinking flips to lit and
        // the lamps stay on for a full period before they go out.
        blinkDark = true;
        return;
    }
    blinkDark = !blinkDark;
    const QPixmap off = scaledLight(QString::fromLatin1(kOff), lamp());
    // The dark phase leaves drawnTop and drawnBottom alone, so updateView sees no change and does
    // not relight the lamps before the next tick.
    if (blinkDark)
    {
        if (blinkTop)
            for (QLabel* label : {ui->row1_1, ui->row1_2, ui->row1_3, ui->row1_4})
                label->setPixmap(off);
        if (blinkBottom)
        {
            ui->row2_1->setPixmap(off);
            ui->row2_2->setPixmap(off);
        }
        return;
    }
    drawnTop.clear();
    drawnBottom.clear();
    updateView();
}

void CWidgetLights::autoStartTrigger()
{
    // Reached at the tick after the fourth lamp; the launch itself comes from updateView, not from
    // here.
    if (autoStartCount <= 1)
    {
        autoStartTimer.stop();
        return;
    }
    std::unique_ptr<CLogger> scope;
    if (GetGlobalLogger())
    {
        scope.reset(new CLogger("autoStartTrigger"));
        scope->Log(CString("autostart = %").Arg(autoStartCount));
    }
    const QRect size = lamp();
    const QPixmap red = scaledLight(QString::fromLatin1(kRed), size);
    const QPixmap off = scaledLight(QString::fromLatin1(kOff), size);
    if (scope)
        scope->Log(CString("Bitmaps scaled"));
    // Counts 5, 4, 3 and 2 light 1, 2, 3 and 4 lamps, at 1.5, 3, 4.5 and 6 s after the start of
    // the sequence.
    const int lit = 6 - autoStartCount;
    QLabel* const top[] = {ui->row1_1, ui->row1_2, ui->row1_3, ui->row1_4};
    for (int i = 0; i < 4; ++i)
        top[i]->setPixmap(i < lit ? red : off);
    ui->row2_1->setPixmap(off);
    ui->row2_2->setPixmap(off);
    // The lamps no longer show what was drawn last: a lights change back to it draws again.
    drawnTop.clear();
    drawnBottom.clear();
    ui->remaining->setText(QString());
    --autoStartCount;
}

void CWidgetLights::resizeEvent(QResizeEvent*)
{
    autoFit();
}

void CWidgetLights::autoFit()
{
    // Pictures scaled to the old lamp size count as undrawn, so the next update scales them anew.
    drawnBottom.clear();
    drawnTop.clear();
    CAutoFit(0.98, 0.98).fitFont(ui->remaining, false);
}
