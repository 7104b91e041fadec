/*
 * Decides five times a second what the flag panel shows, in a fixed order: the automatic chequered
 * flag, then the race state's flag as listed in kFlagPictures, then the slide show of a stopped
 * run, else nothing. updateView copies the shared text and race state under their locks and paints
 * from the copies; blinkingFlag only flips the phase that the next updateView reads. shownImage
 * remembers what the label holds, so that a picture is loaded and scaled only when it changes or
 * after a resize has cleared the memory.
 */
#include "display/panels/CWidgetFlags.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CFile.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/AutoCheckered.h"
#include "ui_CWidgetFlags.h"

#include <QDirIterator>
#include <QImage>
#include <QPixmap>
#include <QVariant>

namespace
{
const char* const kChecker = ":/flags/checker.jpg";

// One row ties a flag code to its picture, to whether it alternates with black, and to whether the
// competitor's number may stand beside it. A code without a row falls through to the slide show or
// an empty panel.
struct SFlagPicture
{
    int flag;
    const char* picture;
    bool blinks;
    bool withText;
};

const SFlagPicture kFlagPictures[] = {
    {CEvent::FlagBlue, ":/flags/blue.jpg", true, true},
    {CEvent::FlagWhite, ":/flags/white.jpg", true, true},
    {CEvent::FlagToPit, ":/flags/pit.jpg", true, true},
    {CEvent::FlagCheckered, kChecker, true, true},
    {CEvent::FlagSlippery, ":/flags/oil.jpg", false, true},
    {CEvent::FlagYellow, ":/flags/yellow.jpg", false, true},
    {CEvent::FlagRed, ":/flags/red.jpg", false, true},
    {CEvent::FlagGreen, ":/flags/green.jpg", false, true},
    {CEvent::FlagStart, ":/flags/start.jpg", false, true},
    {CEvent::FlagWrongStart, ":/flags/wrongstart.jpg", false, true},
    {CEvent::FlagSlow, ":/flags/slow.jpg", true, false},
    {CEvent::FlagBlack, ":/flags/black.jpg", true, true},
    {CEvent::FlagBlackRemovable, ":/flags/black.jpg", true, true},
    {CEvent::FlagWarning, ":/flags/warning.jpg", true, true},
    {CEvent::FlagTechnical, ":/flags/technical.jpg", true, true},
    {CEvent::Penalty3Sec, ":/flags/3sek.jpg", false, true},
    {CEvent::Penalty5Sec, ":/flags/5sek.jpg", false, true},
    {CEvent::Penalty10Sec, ":/flags/10sek.jpg", false, true},
    {CEvent::Penalty30Sec, ":/flags/30sek.jpg", false, true},
};

// A slide is shown for 15 updates, then 7 updates without a picture.
const int kSlideEnd = 20;
// Compared with the counter after its step, whereas kSlideEnd is compared with the value before
// it. Counter 0 and 1 to 14 give the 15 updates with a picture, 15 to 21 the 7 without; at 200 ms
// that is 3 s and 1.4 s.
const int kSlideShown = 14;

// The logo for the theme: black on the white theme, white on the others; none for a theme
// outside the three.
QString logo()
{
    switch (getSetting(QStringLiteral("stylesheet")).toInt())
    {
    case 1:
        return QStringLiteral(":/pictures/Lapwright_21_black.png");
    case 0:
    case 2:
        return QStringLiteral(":/pictures/Lapwright_21_white.png");
    default:
        return QString();
    }
}
// Every picture of the resources below a "nationality/" folder, in the order of the walk.
QStringList nationalityFlags()
{
    QStringList flags;
    QDirIterator walk(QStringLiteral(":"), QDirIterator::Subdirectories);
    while (walk.hasNext())
    {
        const QString path = walk.next();
        if (path.contains(QLatin1String("nationality/")) && path.indexOf(QLatin1String(".png"), 1) > 0)
            flags.append(path);
    }
    return flags;
}
} // namespace

// The counter starts past kSlideEnd, so the first slide-show update moves straight to a slide; the
// index steps before it is used, so with several pictures the show opens with the second one.
CWidgetFlags::CWidgetFlags(CRaceState* raceState, CAppFolders* folders, CString* remainingText,
                           bool disableAutoCheckered, QWidget* parent, CCriticalSection* textLock)
    : CBaseWidget(folders, parent), resizing(false), rotationCounter(21), rotationIndex(0), blinking(false),
      blinkPhase(false), disableAutoCheckered(disableAutoCheckered), raceState(raceState),
      remainingText(remainingText), textLock(textLock), ui(nullptr)
{
    // The logo, then the sponsors' pictures; without any, the nationality flags of the resources.
    const CStringArray files = ListFolder(userFolderPath(CString("sponsors/")), CString("*"), false, true);
    if (files.count != 0)
    {
        const QString first = logo();
        if (!first.isEmpty())
            images.append(first);
        for (unsigned i = 0; i < files.count; ++i)
            images.append(toQString(files[i]));
    }
    else
        images = nationalityFlags();
    // A resource tree without them still shows the logo between runs.
    if (images.isEmpty())
    {
        const QString first = logo();
        if (!first.isEmpty())
            images.append(first);
    }

    ui = new Ui_CWidgetFlags;
    ui->setupUi(this);
    ui->number->hide();
    applyColorTheme(folders, this);
    connect(&blinkTimer, &QTimer::timeout, this, &CWidgetFlags::blinkingFlag);
    blinkTimer.start(500);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetFlags::updateView);
    updateTimer.start(200);
}

CWidgetFlags::~CWidgetFlags()
{
    delete ui;
}

void CWidgetFlags::updateView()
{
    blinking = false;
    QString picture;
    CString remaining;
    if (textLock)
    {
        // The two locks are held one after the other and not nested, so this code sets no lock
        // order between them.
        CEnterScope hold(*textLock, "CWidgetFlags::updateView");
        remaining = *remainingText;
    }
    else
        remaining = *remainingText;

    int flag = 0;
    unsigned runState = 0;
    CString flagText;
    bool ownCheckered = false;
    {
        CEnterScope hold(*raceState, "CWidgetFlags::updateView");
        flag = raceState->flag;
        runState = raceState->runState;
        flagText = raceState->flagCompetitorNumber;
        ownCheckered = !disableAutoCheckered && AutoCheckeredDue(*raceState, remaining);
    }
    QString text = toQString(flagText);

    const SFlagPicture* row = nullptr;
    for (const SFlagPicture& candidate : kFlagPictures)
        if (candidate.flag == flag)
            row = &candidate;

    // Tested before the table, so it replaces whatever flag is set; AutoCheckeredDue has to rule
    // out the flags that must stay visible.
    if (ownCheckered)
    {
        picture = QString::fromLatin1(kChecker);
        blinking = true;
        text.clear();
    }
    else if (row)
    {
        picture = QString::fromLatin1(row->picture);
        blinking = row->blinks;
        if (!row->withText)
            text.clear();
    }
    else if (runState == CRaceState::Stopped)
    {
        text.clear();
        const int old = rotationCounter;
        rotationCounter = old + 1;
        if (images.isEmpty())
            picture.clear();
        else if (old > kSlideEnd)
        {
            rotationCounter = 0;
            rotationIndex = (rotationIndex + 1) % images.size();
            picture = images[rotationIndex];
        }
        else if (old + 1 <= kSlideShown)
            picture = images[rotationIndex];
    }
    else
        text.clear();

    int w = int(width() * 0.8);
    const int h = int(height() * 0.8);
    if (!text.isEmpty())
    {
        ui->number->setText(text);
        ui->number->show();
        // The number takes its share from the picture's width: a panel of 1000 by 500 gives a
        // picture of 800 by 400 alone and 600 by 400 beside a number.
        w = int(w * 0.75);
    }
    else
        ui->number->hide();

    if (blinking && !blinkPhase)
    {
        QPixmap dark(qMax(w, 1), qMax(h, 1));
        dark.fill(Qt::black);
        ui->flag->setPixmap(dark);
        // No picture has this path, so the next lit phase differs from shownImage and draws the
        // flag again.
        shownImage = QStringLiteral("X");
    }
    else if (picture != shownImage)
    {
        if (picture.isEmpty())
            ui->flag->clear();
        else
        {
            const QImage image(picture);
            ui->flag->setPixmap(image.isNull() ? QPixmap()
                                               : QPixmap::fromImage(image.scaled(qMax(w, 1), qMax(h, 1), Qt::IgnoreAspectRatio,
                                                                                 Qt::SmoothTransformation)));
        }
        // Stored even when the file did not load, so a broken picture is not read again at each
        // update.
        shownImage = picture;
    }
    fitNumber();
}

// A flag that does not blink leaves the phase lit, so the next blinking flag begins with its
// picture and not with black.
void CWidgetFlags::blinkingFlag()
{
    if (blinking)
        blinkPhase = !blinkPhase;
    else
        blinkPhase = true;
}

void CWidgetFlags::fitNumber()
{
    CAutoFit(0.95, 0.95).fitFont(ui->number, true);
}

void CWidgetFlags::resizeEvent(QResizeEvent*)
{
    if (resizing || !ui)
        return;
    // updateView changes the number's visibility and the label's pixmap, which can lead to another
    // resize; the guard ends such a recursion.
    resizing = true;
    shownImage.clear();
    updateView();
    fitNumber();
    resizing = false;
}
